// Math library: Mat3 and Mat43 in guest layout and the routines on orientation
// matrices: products and transforms, set-up, the inverse, Euler
// angles, directions, axis rotations and direction frames.
//
// A Mat3 acts on column vectors (its columns are the local axes); m[r][c] lies at +12r + 4c.
// Conventions of the math routines: see vec3.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "runtime/x87.h"

struct Mat3 {
  float m[3][3];
};
static_assert(sizeof(Mat3) == 36);

// A rotation followed by a position: maps a local point p to R p + t.
struct Mat43 {
  Mat3 rot;
  Vec3 pos;
};
static_assert(sizeof(Mat43) == 48 && offsetof(Mat43, pos) == 36);

// ---------------------------------------------------------------- (result: out)
// The transforms read every input first: out may be v or p.
uint32_t mat3_transform_vec3(uint32_t out, uint32_t m, uint32_t v);  // M v
uint32_t mat3_transform_vec3_t(uint32_t out, uint32_t m, uint32_t v);  // M^T v
uint32_t mat43_transform_point(uint32_t out, uint32_t r, uint32_t p, uint32_t t);
// Row by row: out may be A, not B (mat3_mul_c: neither).
uint32_t mat3_mul(uint32_t out, uint32_t a, uint32_t b);  // A B
uint32_t mat3_mul_b(uint32_t out, uint32_t a, uint32_t b);  // A B^T
uint32_t mat3_mul_c(uint32_t out, uint32_t a, uint32_t b);  // A^T B

// ---------------------------------------------------------------- set-up
uint32_t mat3_identity(uint32_t out);
void mat3_transpose(uint32_t out, uint32_t m);  // out must differ from m

// ---------------------------------------------------------------- inverse
// Identity when |det| < INVERSE_EPSILON. out must differ from m.
uint32_t mat3_inverse(uint32_t out, uint32_t m);

// ---------------------------------------------------------------- (angles in degrees)
uint32_t mat3_from_euler(uint32_t out, float a, float b, float c);
uint32_t mat3_rotation_b(uint32_t out, float a, float b);
void mat3_to_euler(uint32_t m, uint32_t pa, uint32_t pb, uint32_t pc);
void mat3_to_euler_b(uint32_t m, uint32_t pa, uint32_t pb);
F87 mat3_heading(uint32_t m);

// ---------------------------------------------------------------- directions and frames
uint32_t dir_from_angles(uint32_t out, float heading, float pitch);
void dir_to_angles(uint32_t v, uint32_t heading_out, uint32_t pitch_out);
F87 dir_to_heading(uint32_t v);
// Rotations about a local axis by a (radians), in place; result m.
uint32_t mat3_rotate_x(uint32_t m, float a);
uint32_t mat3_rotate_y(uint32_t m, float a);
uint32_t mat3_rotate_z(uint32_t m, float a);
void mat3_column0(uint32_t out, uint32_t m);
void mat3_column1(uint32_t out, uint32_t m);
void mat3_column2(uint32_t out, uint32_t m);
// up must not overlap dir.
void dir_basis_vectors(uint32_t dir, uint32_t up, uint32_t side);
// out must not overlap dir.
uint32_t mat3_from_direction(uint32_t out, uint32_t dir);
// The basis of a billboard at `point` facing `eye` (Vec3 addresses): column 2 f = the unit vector
// from the eye to the point, column 0 = normalise((0, 1, 0) x f), column 1 = normalise(f x column 0).
// The inputs are read before out is written.
uint32_t billboard_basis(uint32_t out, uint32_t point, uint32_t eye);
