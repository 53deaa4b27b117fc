// Global light colours and colour helpers
#include <cmath>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lights.h"
#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// Copies the triple and clamps each value in order: below the low bound 0.0, above the high bound
// 1.0; a NaN fails both tests and stays.
void set_clamped(Vec3& into, uint32_t rgb) {
  into = guest_read<Vec3>(rgb);
  for (float* c : {&into.x, &into.y, &into.z}) {
    if (F87(*c) < F87(K_ZERO()))
      *c = 0.0f;
    else if (F87(*c) > F87(BOUND_HIGH()))
      *c = 1.0f;
  }
}

uint32_t copy_out(const Vec3& v, uint32_t out) {
  guest_write<Vec3>(out, v);
  return out;
}

// The normalised first three floats, or the fallback axis for a vector of no length.
void set_direction(Vec3& into, uint32_t v) {
  Vec3 d = guest_read<Vec3>(v);
  const F87 sq = F87(d.x) * F87(d.x) + F87(d.y) * F87(d.y) + F87(d.z) * F87(d.z);
  if (!(sq > F87(K_ZERO()))) {
    into = LIGHT_DIRECTION_FALLBACK();
    return;
  }
  const F87 k = F87(K_ONE()) / sqrt87(sq);
  into = {(F87(d.x) * k).to_float(), (F87(d.y) * k).to_float(), (F87(d.z) * k).to_float()};
}

// A channel times the byte scale, truncated toward zero as the C runtime's conversion does.
uint32_t truncated_channel(float c) {
  return static_cast<uint32_t>(math87::x87_to_int_trunc(F87(K_ALPHA()) * F87(c)));
}

LightColours& colours() { return drawable_kinds_state().colours; }

}  // namespace

void set_model_light_color(uint32_t rgb) { set_clamped(colours().model_light_color, rgb); }
uint32_t get_model_light_color(uint32_t out) { return copy_out(colours().model_light_color, out); }
void set_light_color(uint32_t rgb) { set_clamped(colours().light_color, rgb); }

void set_ambient_light_color(uint32_t rgb) {
  set_clamped(colours().ambient_light_color, rgb);
  GuestStackFrame frame;
  const uint32_t stored = frame.alloc<Vec3>();
  guest_write<Vec3>(stored, colours().ambient_light_color);
  set_ambient_color(stored);  // the render front end's ambient state, written when it differs
}

uint32_t get_ambient_light_color(uint32_t out) { return copy_out(colours().ambient_light_color, out); }

void set_light_direction(uint32_t v) { set_direction(colours().light_direction, v); }
void set_light_direction_b(uint32_t v) { set_direction(colours().light_direction_b, v); }
void get_light_direction(uint32_t out) { copy_out(colours().light_direction, out); }

Vec3 light_color_now() { return colours().light_color; }
Vec3 ambient_light_color_now() { return colours().ambient_light_color; }

void light_colours_reset() { colours() = LightColours{}; }

uint32_t color_pack_rgb() {
  const Vec3& c = colours().light_color;
  return ((truncated_channel(c.x) << 8 | truncated_channel(c.y)) << 8) | truncated_channel(c.z);
}

uint32_t color_average(uint32_t a, uint32_t b) {
  const uint32_t x = a >> 1, y = b >> 1;
  uint32_t out = 0;
  for (uint32_t m : {0x7Fu, 0x7F00u, 0x7F0000u, 0x7F000000u}) out |= (x & m) + (y & m);
  return out;
}

void material_light_terms(uint32_t material, uint32_t base_out, uint32_t scale_out) {
  const uint32_t mp = (material >> 16) == MTL_TYPE ? resource_record(material) : 0;
  if (mp == 0) return;  // not a material: the outputs stay as the caller set them
  const MaterialResource& m = guest_ref<MaterialResource>(mp);
  const Vec3& a = colours().ambient_light_color;
  const float ambient[3] = {a.x, a.y, a.z};
  Vec3 base{}, scale{};
  float* b[3] = {&base.x, &base.y, &base.z};
  float* s[3] = {&scale.x, &scale.y, &scale.z};
  for (int i = 0; i < 3; ++i) {
    *b[i] = (F87(m.emissive[i]) + F87(m.diffuse[i]) * F87(ambient[i])).to_float();
    *s[i] = m.diffuse[i];
  }
  guest_write<Vec3>(base_out, base);
  guest_write<Vec3>(scale_out, scale);
}
