// Control pipelines: the routine table of the four pipeline drivers and their stages, with the
// guest conventions of the stages that take inputs in registers (the drivers set them before each
// call; every driver also keeps the entity body in esi for its whole call, which a stage that
// reads it adds to its convention). Of the routines, the shared global factor, world bounds and
// contact message are written; the drivers and their stages are not yet.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// Steering stages: (handle, body basis, steering force) on the stack.
inline constexpr GuestConv guest_conv_steer_a = guest_conv_regs<GuestReg::edi, GuestReg::edx, GuestReg::ecx>;
inline constexpr GuestConv guest_conv_steer_b = guest_conv_regs<GuestReg::edi, GuestReg::eax, GuestReg::ecx>;
inline constexpr GuestConv guest_conv_steer_c = guest_conv_regs<GuestReg::eax, GuestReg::edx, GuestReg::ecx>;
inline constexpr GuestConv guest_conv_steer_d = guest_conv_regs<GuestReg::edi, GuestReg::edx, GuestReg::ecx>;
// Pre stages: (handle, body basis, mass) on the stack; stage b takes (body basis, mass) and the
// handle in ecx.
inline constexpr GuestConv guest_conv_pre_a = guest_conv_regs<GuestReg::ecx, GuestReg::edx, GuestReg::edi>;
inline constexpr GuestConv guest_conv_pre_b = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::ebx>;
inline constexpr GuestConv guest_conv_pre_c = guest_conv_regs<GuestReg::ebx, GuestReg::edi>;
inline constexpr GuestConv guest_conv_pre_d = guest_conv_regs<GuestReg::ebx, GuestReg::edi>;
// Orientation stages a, b and d: the body in eax (a, b) or edi (d), the nine arguments on the stack.
inline constexpr GuestConv guest_conv_orient_ab = guest_conv_eax;
inline constexpr GuestConv guest_conv_orient_d = guest_conv_edi;
// Integration: the class block in eax, (handle, total force, new position, new velocity).
inline constexpr GuestConv guest_conv_integrate = guest_conv_eax;
// Animation stages: b takes the body in edi and the class block in eax; c the body in eax; d the
// class block in eax.
inline constexpr GuestConv guest_conv_anim_b = guest_conv_regs<GuestReg::edi, GuestReg::eax>;
inline constexpr GuestConv guest_conv_anim_c = guest_conv_eax;
inline constexpr GuestConv guest_conv_anim_d = guest_conv_eax;

// The routines other game code calls by guest address: X(guest address, routine, convention).
#define CONTROL_PIPELINES_ROUTINES(X)           \
  X(0x000C75B0, send_contact_message, cdecl)    \
  X(0x000C7630, store_vec3_pair_global, cdecl)  \
  X(0x000C7AC0, set_global_factor, cdecl)       \
  X(0x000C7AD0, get_global_factor, cdecl)
GUEST_ROUTINE_ADDRESSES(CONTROL_PIPELINES_ROUTINES)

// Documented entries nothing calls: control_pipeline_3's second entry inside its tail, which
// expects the driver's own frame and registers.
#define CONTROL_PIPELINES_UNCALLED_ENTRIES(X) X(0x000F2E58, control_pipeline_3_entry2)
GUEST_UNCALLED_ENTRY_WORDS(CONTROL_PIPELINES_UNCALLED_ENTRIES)
