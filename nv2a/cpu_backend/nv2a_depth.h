// The CPU back end's host depth buffers: 4 slots of 1280 x 1024 floats keyed by the raw zeta
// offset, which the rasteriser tests against and CLEAR_SURFACE clears.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t DEPTH_BUFFER_WIDTH = 1280;
constexpr uint32_t DEPTH_BUFFER_HEIGHT = 1024;
constexpr uint32_t DEPTH_FAR_BITS = 0x7F7FC99Eu;
// Each buffer is followed by one float per 8x8 block of cells: an upper bound of the block's
// cells (NaN cells left out), or NaN when a cell may have changed since it was taken. Whoever
// writes a cell marks its block (depth_block_touch); the bound is taken again when next asked.
// A block lies inside one raster tile, so only the thread drawing that tile reads or marks it.
// The buffer starts on a cache line and a row of cells is a whole number of lines, as are a
// tile's cells in a row; each tile's bounds in a row of blocks fill a line of their own
// (DEPTH_BOUND_GROUP of them, the rest unused): the threads drawing neighbouring tiles share no
// line of either.
constexpr uint32_t DEPTH_BLOCK = 8;
constexpr uint32_t DEPTH_BLOCKS_X = DEPTH_BUFFER_WIDTH / DEPTH_BLOCK;
constexpr uint32_t DEPTH_BLOCKS_Y = DEPTH_BUFFER_HEIGHT / DEPTH_BLOCK;
constexpr size_t DEPTH_BUFFER_CELLS = size_t{DEPTH_BUFFER_WIDTH} * DEPTH_BUFFER_HEIGHT;
constexpr size_t DEPTH_BUFFER_ALIGN = 64;
constexpr uint32_t DEPTH_BOUND_GROUP = 8;    // the blocks of a 64-pixel tile's width
constexpr uint32_t DEPTH_BOUND_STRIDE = 16;  // floats per group: one cache line
constexpr size_t DEPTH_BOUNDS = size_t{DEPTH_BLOCKS_X / DEPTH_BOUND_GROUP} * DEPTH_BOUND_STRIDE * DEPTH_BLOCKS_Y;
static_assert(DEPTH_BOUNDS % 2 == 0, "the tile marks after the bounds are 8-byte aligned");
static_assert(DEPTH_BUFFER_WIDTH * sizeof(float) % DEPTH_BUFFER_ALIGN == 0 && DEPTH_BLOCKS_X % DEPTH_BOUND_GROUP == 0,
              "rows of cells and of bounds are whole cache lines");
// A clear that covers whole tiles (the raster's 64-pixel squares) fills none of their cells: it
// marks each tile with the value it owes, and whoever draws into a tile next settles it (fills its
// cells and bounds with that value) first. A tile a later clear covers whole before anything drew
// into it is never filled for the earlier one, nor is a tile nothing draws into. The marks follow
// the bounds (one word per tile: 0 when settled, else the owed value's bits with DEPTH_OWED set);
// only the thread drawing a tile reads or settles its mark, and only between runs is one set.
constexpr uint32_t DEPTH_TILE = DEPTH_BOUND_GROUP * DEPTH_BLOCK;
constexpr uint32_t DEPTH_TILES_X = DEPTH_BUFFER_WIDTH / DEPTH_TILE;
constexpr uint32_t DEPTH_TILES_Y = DEPTH_BUFFER_HEIGHT / DEPTH_TILE;
constexpr size_t DEPTH_TILE_MARKS = size_t{DEPTH_TILES_X} * DEPTH_TILES_Y;
static_assert(DEPTH_BUFFER_WIDTH % DEPTH_TILE == 0 && DEPTH_BUFFER_HEIGHT % DEPTH_TILE == 0, "tiles cover the buffer");
// The buffer of the zeta surface with every cell settled (for a reader of the cells outside the
// raster), made when `create`.
float* depth_buffer_for_zeta(bool create);
// The same with tiles perhaps still owing a clear: the raster settles each tile before it draws
// into it (depth_tile_settle, depth_box_settle).
float* depth_buffer_to_draw();
inline float* depth_block_bounds(float* buffer) { return buffer + DEPTH_BUFFER_CELLS; }
inline uint64_t* depth_tile_marks(float* buffer) {
  return reinterpret_cast<uint64_t*>(depth_block_bounds(buffer) + DEPTH_BOUNDS);
}
constexpr uint64_t DEPTH_OWED = uint64_t{1} << 32;
void depth_tile_fill(float* buffer, uint32_t tile, uint64_t mark);
// Settles tile `tile` (row-major, DEPTH_TILES_X a row) when it owes a clear.
inline void depth_tile_settle(float* buffer, uint32_t tile) {
  uint64_t& mark = depth_tile_marks(buffer)[tile];
  if (mark) depth_tile_fill(buffer, tile, mark);
}
// Settles every tile of cells [x0, x1) x [y0, y1) (inside the buffer).
void depth_box_settle(float* buffer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// Where the bound of block (bx, by) lies among the bounds.
inline size_t depth_bound_index(uint32_t bx, uint32_t by) {
  return (size_t{by} * (DEPTH_BLOCKS_X / DEPTH_BOUND_GROUP) + bx / DEPTH_BOUND_GROUP) * DEPTH_BOUND_STRIDE +
         bx % DEPTH_BOUND_GROUP;
}
inline void depth_block_touch(float* buffer, uint32_t x, uint32_t y) {
  depth_block_bounds(buffer)[depth_bound_index(x / DEPTH_BLOCK, y / DEPTH_BLOCK)] = __builtin_nanf("");
}
// Marks every block of cells [x0, x1) x [y0, y1).
void depth_blocks_touch(float* buffer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// The upper bound of block (bx, by), taken from its cells when marked.
float depth_block_max(float* buffer, uint32_t bx, uint32_t by);
void clear_depth_buffer();
float zeta_clear_depth();

// Frees the buffers (the CPU back end's reset).
void depth_buffers_reset();
