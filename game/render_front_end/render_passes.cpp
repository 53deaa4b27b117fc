// The fixed state set-ups that bracket a frame's passes (the re-send before a 3-D pass, the 2-D
// state, the return to 3-D) and the debug line list of a line, a ray and a box's twelve edges,
// written into vertex stream 2.
#include <cstring>

#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_passes.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t LINE_LIST = 2, DEBUG_STREAM = 2, DEBUG_VERTEX_BYTES = 24;
constexpr uint32_t OPAQUE = 0xFF000000u;

// Box corners: bit 0 of the index takes the maximum x, bit 1 the maximum y, bit 2 the maximum z.
// The edge table lists the twelve edges as corner pairs in that numbering.
constexpr uint16_t BOX_EDGES[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};

struct DebugVertex {
  float x, y, z;
  uint32_t colour;
};

// Unbinds the texture, reserves `n` vertices in stream 2, writes them and draws a line list.
void draw_debug_lines(const DebugVertex* v, uint32_t n) {
  render_state_set_texture_stage(0, 0);
  d3d_bind_resource(0, 0);
  GuestStackFrame frame;
  const uint32_t first = frame.alloc(4);
  uint32_t at = vertex_stream_alloc(DEBUG_STREAM, n, first);
  if (!at) return;
  for (uint32_t i = 0; i < n; ++i, at += DEBUG_VERTEX_BYTES) {
    std::memcpy(g2h(at), &v[i], 16);
    guest_write<float>(at + 16, 0.0f);
    guest_write<float>(at + 20, 0.0f);
  }
  select_vertex_format(DEBUG_STREAM);
  bind_draw_resource(0, 0);
  d3d_draw_vertices(LINE_LIST, guest_read<uint32_t>(first), n);
}

DebugVertex at_point(uint32_t p, uint32_t colour) {
  return {guest_read<float>(p), guest_read<float>(p + 4), guest_read<float>(p + 8), colour};
}

}  // namespace

void render_state_resync() {
  const RenderGlobals& g = render_globals();
  render_state_set(92, g.fog_active ? 1u : 0u);
  for (uint32_t state : {139u, 140u, 147u, 65u, 60u, 59u, 92u, 151u, 144u, 102u, 153u, 150u, 67u, 160u, 103u, 149u})
    render_state_resend(state);
  texture_stage_state_resync(0, 12);
  texture_stage_state_resync(0, 14);
  texture_stage_state_resync(0, 16);
  texture_stage_state_resync(0, 28);
  for (uint32_t state : {0u, 1u, 9u, 10u, 11u, 4u, 3u}) texture_stage_state_resync(0, state);
  lights_forget_cache();
}

void render_2d_begin() {
  render_state_set(59, 1);
  render_state_set(64, 0);
  render_state_set(57, 0x207);
  render_state_set(92, 0);
  render_state_set(102, 0);
  texture_stage_state_set(0, 12, 4);
  texture_stage_state_set(0, 28, 0);
  texture_stage_state_set(1, 28, 1);
  set_vertex_shader_cached(0x144);
  d3d_bind_resource(0, 0);
}

void render_2d_end() {
  render_state_set(64, 1);
  render_state_set(59, 0);
  render_state_set(57, 0x203);
}

void draw_line_vertices(uint32_t start, uint32_t end, uint32_t colour) {
  const DebugVertex v[2] = {at_point(start, colour | OPAQUE), at_point(end, colour | OPAQUE)};
  draw_debug_lines(v, 2);
}

void draw_ray_vertices(uint32_t ray, uint32_t start_colour, uint32_t end_colour) {
  const DebugVertex o = at_point(ray, start_colour | OPAQUE);
  const DebugVertex d = at_point(ray + 12, 0);
  const float length = guest_read<float>(ray + 24);
  const DebugVertex v[2] = {o, {o.x + length * d.x, o.y + length * d.y, o.z + length * d.z, end_colour | OPAQUE}};
  draw_debug_lines(v, 2);
}

void draw_box_vertices(uint32_t box, uint32_t colour) {
  float b[6];
  std::memcpy(b, g2h(box), sizeof b);
  DebugVertex corners[8];
  for (uint32_t i = 0; i < 8; ++i) corners[i] = {b[(i & 1) ? 3 : 0], b[(i & 2) ? 4 : 1], b[(i & 4) ? 5 : 2], colour};
  DebugVertex v[24];
  for (uint32_t i = 0; i < 24; ++i) v[i] = corners[BOX_EDGES[i]];
  draw_debug_lines(v, 24);
}
