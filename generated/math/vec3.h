// Math library: the vector records Vec2, Vec3, Vec4 in guest layout, the two sets of
// vector routines and the length and normalisation variants.
//
// Conventions of every math routine: guest cdecl; pointers are guest addresses; the output
// pointer comes first; a routine that fills an output and returns it gives it back in eax; a
// float result is left on the x87 stack (a routine returning `float` passes it through a 32-bit
// float word first, one returning F87 leaves the x87 value as computed). An output may coincide
// with an input only where the routine's comment says so.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/x87.h"

struct Vec2 {
  float x, y;
};
static_assert(sizeof(Vec2) == 8);

struct Vec3 {
  float x, y, z;
};
static_assert(sizeof(Vec3) == 12);
static_assert(offsetof(Vec3, y) == 4 && offsetof(Vec3, z) == 8);

struct Vec4 {
  float x, y, z, w;
};
static_assert(sizeof(Vec4) == 16);

// ---------------------------------------------------------------- main set
// Each reads every input before its first store: out may be the same Vec3 as a or b.
float vec3_dot(uint32_t a, uint32_t b);
uint32_t vec3_cross(uint32_t out, uint32_t a, uint32_t b);
uint32_t vec3_add(uint32_t out, uint32_t a, uint32_t b);
uint32_t vec3_sub(uint32_t out, uint32_t a, uint32_t b);
uint32_t vec3_scale(uint32_t out, uint32_t a, float s);
void empty_routine_b();
uint32_t vec3_scale_add(uint32_t out, uint32_t a, uint32_t b, float s);  // a + s b
uint32_t vec3_lerp(uint32_t out, uint32_t a, uint32_t b, float t);
float vec3_normalize(uint32_t v);  // the length
float vec3_distance(uint32_t a, uint32_t b);
float vec3_length(uint32_t v);

// ---------------------------------------------------------------- render set
void vec3_copy(uint32_t dst, uint32_t src);
uint32_t vec3_set(uint32_t out, float x, float y, float z);
uint32_t vec4_set(uint32_t out, float x, float y, float z, float w);
void vec2_copy(uint32_t dst, uint32_t src);
F87 vec3_dot_b(uint32_t a, uint32_t b);  // z + y + x, not stored
// out must not overlap a or b: each component is stored before the next is computed.
void vec3_cross_b(uint32_t out, uint32_t a, uint32_t b);
// vec3_add_b, vec3_sub_b, vec3_scale_b and vec3_scale_add_b (MATH_ROUTINE_COPIES in
// math_routines.h) compute per component exactly what the main set's vec3_add,
// vec3_sub, vec3_scale and vec3_scale_add compute (a.i + b.i x s is the same product as
// a.i + s x b.i), and component i reads only component i, so overlapping outputs behave alike.
// They differ only in leaving eax undefined where the main set returns out: one function serves
// both names.
inline constexpr auto* vec3_add_b = &vec3_add;
inline constexpr auto* vec3_sub_b = &vec3_sub;
inline constexpr auto* vec3_scale_b = &vec3_scale;
inline constexpr auto* vec3_scale_add_b = &vec3_scale_add;
void vec3_clamp(uint32_t v, float lo, float hi);

// ---------------------------------------------------------------- lengths
// The length, or FLOAT_ZERO when v is shorter than FLOAT_EPSILON (then left unchanged).
F87 vec3_normalize_eps(uint32_t v);
// out = in normalised (out may be in); the length, or FLOAT_ZERO with out zeroed. The guest
// entry also returns out in eax.
F87 vec3_normalized_copy(uint32_t out, uint32_t in);
// The guest entry of vec3_normalized_copy: it also returns out in eax.
F87 vec3_normalized_copy_entry(uint32_t out, uint32_t in);
F87 vec3_distance_b(uint32_t a, uint32_t b);
F87 vec3_distance_sq(uint32_t a, uint32_t b);
F87 vec3_length_b(uint32_t v);

// Host forms for routines of the library that keep a vector in a local of their own.
float vec3_normalize_host(float* v);
F87 vec3_normalize_eps_host(float* v);
