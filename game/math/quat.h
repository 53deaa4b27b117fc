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

uint32_t quat_to_mat3(uint32_t out, uint32_t q);  // out may overlap q
void mat3_to_quat(uint32_t out, uint32_t m);
F87 quat_lerp_correction(float t, float c);
// out may be q0 or q1.
void quat_slerp(uint32_t out, uint32_t q0, uint32_t q1, float t);

// The output matrix, the quaternion and the position arrive in eax, ecx and edx.
inline constexpr GuestConv guest_conv_eax_ecx_edx = guest_conv_regs<GuestReg::eax, GuestReg::ecx, GuestReg::edx>;
// A 4x4 matrix from a rotation quaternion and a position (written with the model code).
uint32_t quat_to_matrix(uint32_t out, uint32_t quat, uint32_t position);
