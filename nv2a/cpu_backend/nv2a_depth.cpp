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
  return static_cast<float*>(::operator new[]((DEPTH_BUFFER_CELLS + DEPTH_BOUNDS) * sizeof(float),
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

void fill_floats(float* p, float v) {
  std::fill(p, p + DEPTH_BUFFER_CELLS, v);
  std::fill(depth_block_bounds(p), depth_block_bounds(p) + DEPTH_BOUNDS, v);
}

}  // namespace

void depth_buffers_reset() { g_depth = DepthBuffersState{}; }

float* depth_buffer_for_zeta(bool create) {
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
  fill_floats(slot.buffer.get(), far_value);
  return slot.buffer.get();
}

float zeta_clear_depth() {
  const Nv2aState& s = nv2a_state();
  if (((s.surface_format >> 4) & 0xF) == 1) return static_cast<float>(s.zstencil_clear_value & 0xFFFF);
  return static_cast<float>(s.zstencil_clear_value >> 8);
}

void clear_depth_buffer() {
  raster_flush_queue();  // queued triangles test against the cells before the clear
  float* p = depth_buffer_for_zeta(true);
  if (!p) return;
  const float v = zeta_clear_depth();
  // Only the cells the clear covers: the rasteriser reads no cell outside the clip box, and a
  // clear of one part of the screen leaves the rest of it.
  const ClearBox b = clear_box(true);
  const uint32_t x1 = std::min(b.x1, DEPTH_BUFFER_WIDTH), y1 = std::min(b.y1, DEPTH_BUFFER_HEIGHT);
  if (b.x0 >= x1 || b.y0 >= y1) return;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (uint32_t y = b.y0; y < y1; ++y) lanes_fill32(p + size_t{y} * DEPTH_BUFFER_WIDTH + b.x0, x1 - b.x0, bits);
  // A block the clear covers whole holds the value in every cell, which is its bound as
  // depth_block_max would take it from them; one it covers in part is marked.
  float* bounds = depth_block_bounds(p);
  for (uint32_t by = b.y0 / DEPTH_BLOCK; by <= (y1 - 1) / DEPTH_BLOCK; ++by) {
    const bool rows_whole = by * DEPTH_BLOCK >= b.y0 && (by + 1) * DEPTH_BLOCK <= y1;
    for (uint32_t bx = b.x0 / DEPTH_BLOCK; bx <= (x1 - 1) / DEPTH_BLOCK; ++bx) {
      const bool whole = rows_whole && bx * DEPTH_BLOCK >= b.x0 && (bx + 1) * DEPTH_BLOCK <= x1;
      bounds[depth_bound_index(bx, by)] = whole ? v : __builtin_nanf("");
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
