// Math library: Quat in guest layout and the quaternion routines.
// Conventions of the math routines: see vec3.h.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/x87.h"

// x, y, z, w; w is the scalar part.
struct Quat {
  float x, y, z, w;
};
static_assert(sizeof(Quat) == 16);

uint32_t quat_to_mat3(uint32_t out, uint32_t q);  // 0x00115130 (out may overlap q)
void mat3_to_quat(uint32_t out, uint32_t m);      // 0x00115210
F87 quat_lerp_correction(float t, float c);       // 0x00115350
// out may be q0 or q1.
void quat_slerp(uint32_t out, uint32_t q0, uint32_t q1, float t);  // 0x00115960

// The rotation-and-position matrix of the quaternion at `q` and the Vec3 at `t`, into the Mat4 at
// `out` (out in eax, q in ecx, t in edx). Not written yet: a pending routine (pending.cpp).
inline constexpr GuestConv guest_conv_eax_ecx_edx{false, 3, {GuestReg::eax, GuestReg::ecx, GuestReg::edx}};
uint32_t quat_to_matrix(uint32_t out, uint32_t q, uint32_t t);  // guest 0x0011D5C0
