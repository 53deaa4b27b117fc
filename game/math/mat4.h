// Math library: Mat4 in guest layout and its routines: the main set's products and
// transform, set-up and copies, the render side's products and point
// transforms, the inverse and determinant.
//
// A Mat4 is used with row vectors: (p, 1) x M, rows 0-2 the local axes, row 3 the translation;
// m[r][c] lies at +16r + 4c. Conventions of the math routines: see vec3.h.
#pragma once
#include <cstdint>

#include "runtime/x87.h"

struct Mat4 {
  float m[4][4];
};
static_assert(sizeof(Mat4) == 64);

// ---------------------------------------------------------------- (result: out)
uint32_t mat4_mul(uint32_t out, uint32_t a, uint32_t b);  // out may be A, not B
uint32_t mat_compose(uint32_t out, uint32_t a, uint32_t b);  // affine A then B
// Note the order: the vector before the matrix. out may be v.
uint32_t mat43_transform_vec3(uint32_t out, uint32_t v, uint32_t m);

// ---------------------------------------------------------------- set-up and copies
uint32_t mat4_identity(uint32_t out);
uint32_t mat4_from_mat3_pos(uint32_t out, uint32_t m, uint32_t pos);
void mat4_copy(uint32_t dst, uint32_t src);

// ---------------------------------------------------------------- render side
// Each stores every element right after computing it: out must not overlap an input.
void mat4_mul_b(uint32_t out, uint32_t a, uint32_t b);
void mat4_mul_transposed(uint32_t out, uint32_t a, uint32_t b);
void mat4_mul_affine(uint32_t out, uint32_t a, uint32_t b);
void mat4_transform_point(uint32_t out, uint32_t v, uint32_t m);
// Leaves w (when it equals FLOAT_ZERO) or 1 / w on the x87 stack.
F87 mat4_project_point(uint32_t out, uint32_t v, uint32_t m);
void mat4_rows_dot_vec3(uint32_t out, uint32_t v, uint32_t m);

// ---------------------------------------------------------------- inverses and determinants
void mat4_inverse(uint32_t out, uint32_t m);  // out differs from M
F87 mat4_determinant(uint32_t m);
// out (a Mat3) = M without that row and column; row and col outside 0..3 are rejected
// (nothing is written).
void mat4_minor(uint32_t m, uint32_t out, int32_t row, int32_t col);
