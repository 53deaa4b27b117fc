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
static_assert(DEPTH_BUFFER_WIDTH * sizeof(float) % DEPTH_BUFFER_ALIGN == 0 && DEPTH_BLOCKS_X % DEPTH_BOUND_GROUP == 0,
              "rows of cells and of bounds are whole cache lines");
float* depth_buffer_for_zeta(bool create);
inline float* depth_block_bounds(float* buffer) { return buffer + DEPTH_BUFFER_CELLS; }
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
