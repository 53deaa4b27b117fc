// Transforms, linear fog and the ambient colour.
#include <cmath>
#include <cstring>

#include "game/math/mat4.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_constants.h"
#include "game/render_front_end/render_globals.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d.h"

namespace {

// Hands transforms, fog and ambient light to the device. The plain transform setters share one
// helper that supplies an identity for a null matrix, while the frame setter first builds its
// matrix from a rotation and a position. set_fog writes the fog flag in the render globals, the
// fog render states and a vertex shader constant together; shader_constant_reset clears only the
// flag and the constant.
constexpr uint32_t KIND_VIEW = 0, KIND_PROJECTION = 1, KIND_TEXTURE0 = 2, KIND_WORLD = 6;
constexpr uint32_t FOG_CONSTANT = 0x6A;
constexpr uint32_t STATE_FOG_TABLE_MODE = 93, STATE_FOG_START = 94, STATE_FOG_END = 95, STATE_RANGE_FOG = 97,
                   STATE_AMBIENT = 115, STATE_FOG_COLOUR = 138;
constexpr uint32_t FOG_LINEAR = 3;

// Render states take 32-bit words, so a float travels as its bit pattern: 1.0f becomes 0x3F800000,
// not 1.
uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Sets transform `kind` from `matrix`, or from the kind's default (the identity) when it is 0.
void set_transform(uint32_t kind, uint32_t matrix) {
  if (matrix) {
    d3d_set_transform(kind, matrix);
    return;
  }
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(64);
  if (!m) return;
  // A row is 16 bytes, so steps of 20 land on bytes 0, 20, 40 and 60, the diagonal.
  for (uint32_t i = 0; i < 4; ++i) guest_write<float>(m + 20 * i, 1.0f);
  d3d_set_transform(kind, m);
}

void set_fog_constant(float x, float y) {
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(16);
  if (!v) return;
  guest_write<float>(v, x);
  guest_write<float>(v + 4, y);
  d3d_set_vertex_shader_constant4(FOG_CONSTANT, v);
}

}  // namespace

void set_world_transform(uint32_t matrix) { set_transform(KIND_WORLD, matrix); }
void set_view_transform(uint32_t matrix) { set_transform(KIND_VIEW, matrix); }
void set_projection_transform(uint32_t matrix) { set_transform(KIND_PROJECTION, matrix); }
void set_texture_transform(uint32_t matrix, uint32_t stage) {
  // Stages 0 to 3 map to kinds 2 to 5; stage 4 would give kind 6 and overwrite the world
  // transform.
  if (stage < 4) set_transform(KIND_TEXTURE0 + stage, matrix);
}

void set_world_transform_frame(uint32_t rotation, uint32_t position) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(64);
  if (!m) return;
  mat4_from_mat3_pos(m, rotation, position);
  d3d_set_transform(KIND_WORLD, m);
}

void set_fog(float start, float end, uint32_t colour) {
  render_globals().fog_active = 1;
  if (start < static_cast<float>(RECIPROCAL_ONE)) start = 1.0f;
  // Capping after the raise to 1 keeps the range from going negative: start 0 with end 0.5 becomes
  // 1, then 0.5, which leaves a range of 0.
  if (start > end) start = end;
  render_state_set(STATE_FOG_COLOUR, colour);
  render_state_set(STATE_FOG_START, float_bits(start));
  render_state_set(STATE_FOG_END, float_bits(end));
  render_state_set(STATE_FOG_TABLE_MODE, FOG_LINEAR);
  render_state_set(STATE_RANGE_FOG, 0);
  // With end equal to start the fog is a step at that distance: the scale is left at 0 so
  // nothing divides by zero (the vector then holds no fog).
  const float range = end - start;
  const float x = range != 0.0f ? static_cast<float>(RECIPROCAL_ONE) / range : 0.0f;
  set_fog_constant(static_cast<float>(FOG_SIGN) * x, end * x);
}

void shader_constant_reset() {
  render_globals().fog_active = 0;
  set_fog_constant(0.0f, 0.0f);
}

void set_ambient_color(uint32_t rgb) {
  auto channel = [&](uint32_t i) {
    // The mask keeps the low eight bits and does not clamp, so a rounded product of 256 gives 0.
    return static_cast<uint32_t>(std::lround(BYTE_SCALE * guest_read<float>(rgb + 4 * i))) & 0xFF;
  };
  const uint32_t a = static_cast<uint32_t>(255.0);
  // Each factor of 256 shifts by one byte: channels 1, 2 and 3 pack to 0xFF010203.
  const uint32_t value = ((a * 256 + channel(0)) * 256 + channel(1)) * 256 + channel(2);
  render_state_set(STATE_AMBIENT, value);
}
