#include "nv2a/cpu_backend/nv2a_depth.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/pixels/nv2a_lanes.h"
#include "runtime/log.h"

namespace {

// The cells and bounds of one buffer, on a cache line (DEPTH_BUFFER_ALIGN).
struct AlignedFloatsDelete {
  void operator()(float* p) const { ::operator delete[](p, std::align_val_t{DEPTH_BUFFER_ALIGN}); }
};
float* new_depth_buffer() {
  return static_cast<float*>(::operator new[]((DEPTH_BUFFER_CELLS + DEPTH_BOUNDS) * sizeof(float) +
                                                  DEPTH_TILE_MARKS * sizeof(uint64_t),
                                              std::align_val_t{DEPTH_BUFFER_ALIGN}, std::nothrow));
}

struct DepthBuffersState {
  struct Slot {
    uint32_t key = 0;
    std::unique_ptr<float[], AlignedFloatsDelete> buffer;
  } slots[4];
  uint32_t counter = 0;
};
DepthBuffersState g_depth;

uint64_t owed_mark(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return DEPTH_OWED | bits;
}

// The slot of the zeta surface, or a new one (its tiles all owing the far value) when `create`.
float* find_depth_buffer(bool create) {
  const uint32_t key = nv2a_state().zeta_offset;
  for (auto& d : g_depth.slots)
    if (d.key == key && d.buffer) return d.buffer.get();
  if (!create) return nullptr;
  // The slot taken may hold the buffer of triangles still queued: they are drawn first.
  raster_flush_queue();
  auto& slot = g_depth.slots[g_depth.counter & 3];
  ++g_depth.counter;
  if (!slot.buffer) {
    slot.buffer.reset(new_depth_buffer());
    if (!slot.buffer) {
      static RateLimit rl;
      if (rate_first(rl, 4)) log_line("  [GPU] host depth buffer allocation failed; depth testing skipped");
      return nullptr;
    }
  }
  slot.key = key;
  float far_value;
  const uint32_t bits = DEPTH_FAR_BITS;
  std::memcpy(&far_value, &bits, 4);
  std::fill(depth_tile_marks(slot.buffer.get()), depth_tile_marks(slot.buffer.get()) + DEPTH_TILE_MARKS,
            owed_mark(far_value));
  return slot.buffer.get();
}

}  // namespace

void depth_tile_fill(float* buffer, uint32_t tile, uint64_t mark) {
  const uint32_t bits = static_cast<uint32_t>(mark);
  float v;
  std::memcpy(&v, &bits, 4);
  const uint32_t x0 = tile % DEPTH_TILES_X * DEPTH_TILE, y0 = tile / DEPTH_TILES_X * DEPTH_TILE;
  const __m128 lanes = _mm_set1_ps(v);
  for (uint32_t y = y0; y < y0 + DEPTH_TILE; ++y) {
    float* row = buffer + size_t{y} * DEPTH_BUFFER_WIDTH + x0;
    for (uint32_t x = 0; x < DEPTH_TILE; x += 4) _mm_storeu_ps(row + x, lanes);
  }
  // Every cell holds the value, which is each block's bound as depth_block_max would take it.
  float* bounds = depth_block_bounds(buffer);
  for (uint32_t by = y0 / DEPTH_BLOCK; by < (y0 + DEPTH_TILE) / DEPTH_BLOCK; ++by)
    std::fill_n(bounds + depth_bound_index(x0 / DEPTH_BLOCK, by), DEPTH_BOUND_GROUP, v);
  depth_tile_marks(buffer)[tile] = 0;
}

void depth_box_settle(float* buffer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  for (uint32_t ty = y0 / DEPTH_TILE; ty <= (y1 - 1) / DEPTH_TILE; ++ty)
    for (uint32_t tx = x0 / DEPTH_TILE; tx <= (x1 - 1) / DEPTH_TILE; ++tx) depth_tile_settle(buffer, ty * DEPTH_TILES_X + tx);
}

float* depth_buffer_to_draw() { return find_depth_buffer(true); }

void depth_buffers_reset() { g_depth = DepthBuffersState{}; }

float* depth_buffer_for_zeta(bool create) {
  float* p = find_depth_buffer(create);
  if (p) depth_box_settle(p, 0, 0, DEPTH_BUFFER_WIDTH, DEPTH_BUFFER_HEIGHT);
  return p;
}

float zeta_clear_depth() {
  const Nv2aState& s = nv2a_state();
  if (((s.surface_format >> 4) & 0xF) == 1) return static_cast<float>(s.zstencil_clear_value & 0xFFFF);
  return static_cast<float>(s.zstencil_clear_value >> 8);
}

void clear_depth_buffer() {
  raster_flush_queue();  // queued triangles test against the cells before the clear
  float* p = find_depth_buffer(true);
  if (!p) return;
  const float v = zeta_clear_depth();
  // Only the cells the clear covers: the rasteriser reads no cell outside the clip box, and a
  // clear of one part of the screen leaves the rest of it.
  const ClearBox b = clear_box(true);
  const uint32_t x1 = std::min(b.x1, DEPTH_BUFFER_WIDTH), y1 = std::min(b.y1, DEPTH_BUFFER_HEIGHT);
  if (b.x0 >= x1 || b.y0 >= y1) return;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  float* bounds = depth_block_bounds(p);
  uint64_t* marks = depth_tile_marks(p);
  for (uint32_t ty = b.y0 / DEPTH_TILE; ty <= (y1 - 1) / DEPTH_TILE; ++ty) {
    const uint32_t ty0 = ty * DEPTH_TILE, cy0 = std::max(b.y0, ty0), cy1 = std::min(y1, ty0 + DEPTH_TILE);
    for (uint32_t tx = b.x0 / DEPTH_TILE; tx <= (x1 - 1) / DEPTH_TILE; ++tx) {
      const uint32_t tile = ty * DEPTH_TILES_X + tx;
      const uint32_t tx0 = tx * DEPTH_TILE, cx0 = std::max(b.x0, tx0), cx1 = std::min(x1, tx0 + DEPTH_TILE);
      if (cx1 - cx0 == DEPTH_TILE && cy1 - cy0 == DEPTH_TILE) {
        marks[tile] = owed_mark(v);  // covered whole: filled when next drawn into, if ever
        continue;
      }
      // Covered in part: the tile's other cells keep what they owe or hold.
      depth_tile_settle(p, tile);
      for (uint32_t y = cy0; y < cy1; ++y) lanes_fill32(p + size_t{y} * DEPTH_BUFFER_WIDTH + cx0, cx1 - cx0, bits);
      // A block the clear covers whole holds the value in every cell, which is its bound as
      // depth_block_max would take it from them; one it covers in part is marked.
      for (uint32_t by = cy0 / DEPTH_BLOCK; by <= (cy1 - 1) / DEPTH_BLOCK; ++by) {
        const bool rows_whole = by * DEPTH_BLOCK >= cy0 && (by + 1) * DEPTH_BLOCK <= cy1;
        for (uint32_t bx = cx0 / DEPTH_BLOCK; bx <= (cx1 - 1) / DEPTH_BLOCK; ++bx) {
          const bool whole = rows_whole && bx * DEPTH_BLOCK >= cx0 && (bx + 1) * DEPTH_BLOCK <= cx1;
          bounds[depth_bound_index(bx, by)] = whole ? v : __builtin_nanf("");
        }
      }
    }
  }
}

void depth_blocks_touch(float* buffer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  float* bounds = depth_block_bounds(buffer);
  for (uint32_t by = y0 / DEPTH_BLOCK; by <= (y1 - 1) / DEPTH_BLOCK; ++by)
    for (uint32_t bx = x0 / DEPTH_BLOCK; bx <= (x1 - 1) / DEPTH_BLOCK; ++bx)
      bounds[depth_bound_index(bx, by)] = __builtin_nanf("");
}

float depth_block_max(float* buffer, uint32_t bx, uint32_t by) {
  float& bound = depth_block_bounds(buffer)[depth_bound_index(bx, by)];
  if (!std::isnan(bound)) return bound;
  // maxps gives its second operand when either is NaN, so NaN cells are left out: they fail
  // every test the bound is used for.
  const float* p = buffer + size_t{by} * DEPTH_BLOCK * DEPTH_BUFFER_WIDTH + size_t{bx} * DEPTH_BLOCK;
  __m128 m = _mm_set1_ps(-INFINITY);
  for (uint32_t y = 0; y < DEPTH_BLOCK; ++y, p += DEPTH_BUFFER_WIDTH)
    m = _mm_max_ps(_mm_loadu_ps(p + 4), _mm_max_ps(_mm_loadu_ps(p), m));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  bound = _mm_cvtss_f32(m);
  return bound;
}
