// Control pipelines: the routine table of the four pipeline drivers and their stages, with the
// guest conventions of the stages that take inputs in registers (the drivers set them before each
// call; every driver also keeps the entity body in esi for its whole call, which a stage that
// reads it adds to its convention).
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
// handle in ecx. Stages b, c and d read the body from the driver's esi.
inline constexpr GuestConv guest_conv_pre_a = guest_conv_regs<GuestReg::ecx, GuestReg::edx, GuestReg::edi>;
inline constexpr GuestConv guest_conv_pre_b = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::ebx, GuestReg::esi>;
inline constexpr GuestConv guest_conv_pre_c = guest_conv_regs<GuestReg::ebx, GuestReg::edi, GuestReg::esi>;
inline constexpr GuestConv guest_conv_pre_d = guest_conv_regs<GuestReg::ebx, GuestReg::edi, GuestReg::esi>;
// Orientation stages a, b and d: the body in eax (a, b) or edi (d), the nine arguments on the stack.
inline constexpr GuestConv guest_conv_orient_ab = guest_conv_eax;
inline constexpr GuestConv guest_conv_orient_d = guest_conv_edi;
// Integration: the class block in eax and the body in esi, (handle, total force, new position,
// new velocity).
inline constexpr GuestConv guest_conv_integrate = guest_conv_regs<GuestReg::eax, GuestReg::esi>;
// Animation stages: a takes the body in esi; b the body in edi and the class block in eax; c the
// body in eax; d the class block in eax and the body in the driver's esi.
inline constexpr GuestConv guest_conv_anim_a = guest_conv_esi;
inline constexpr GuestConv guest_conv_anim_b = guest_conv_regs<GuestReg::edi, GuestReg::eax>;
inline constexpr GuestConv guest_conv_anim_c = guest_conv_eax;
inline constexpr GuestConv guest_conv_anim_d = guest_conv_regs<GuestReg::eax, GuestReg::esi>;

// The routines other game code calls by guest address: X(guest address, routine, convention).
#define CONTROL_PIPELINES_ROUTINES(X)           \
  X(0x000C75B0, send_contact_message, cdecl)    \
  X(0x000C7630, store_vec3_pair_global, cdecl)  \
  X(0x000C7AC0, set_global_factor, cdecl)       \
  X(0x000C7AD0, get_global_factor, cdecl)
GUEST_ROUTINE_ADDRESSES(CONTROL_PIPELINES_ROUTINES)

// The shared motion stages that the pipelines and the general motion routines call.
#define CONTROL_PIPELINES_STAGE_ROUTINES(X)         \
  X(0x000C7670, motion_stage_players, cdecl)        \
  X(0x000C7AE0, motion_stage_velocity, cdecl)       \
  X(0x000C7E30, motion_limit_stage, cdecl)          \
  X(0x000EF880, motion_pre_stage_a, pre_a)          \
  X(0x000EFEF0, motion_orient_stage_a, orient_ab)   \
  X(0x000F02C0, motion_collision_stage_a, cdecl)    \
  X(0x000F0530, motion_anim_stage_a, anim_a)        \
  X(0x000F0760, control_pipeline_1, cdecl)          \
  X(0x000F0AC0, motion_pre_stage_b, pre_b)          \
  X(0x000F0D10, motion_steer_stage_b, steer_b)      \
  X(0x000F11E0, motion_orient_stage_b, orient_ab)   \
  X(0x000F15B0, motion_anim_stage_b, anim_b)        \
  X(0x000F1810, control_pipeline_2, cdecl)          \
  X(0x000F1B70, motion_steer_stage_c, steer_c)      \
  X(0x000F2290, motion_anim_stage_c, anim_c)        \
  X(0x000F2320, motion_pre_stage_c, pre_c)          \
  X(0x000F2550, motion_orient_stage_c, cdecl)       \
  X(0x000F2810, motion_collision_stage_c, cdecl)    \
  X(0x000F2AA0, control_pipeline_3, cdecl)          \
  X(0x000F44E0, motion_steer_stage_d, steer_d)      \
  X(0x000F48E0, motion_pre_stage_d, pre_d)          \
  X(0x000F4B30, motion_integrate, integrate)        \
  X(0x000F4C40, motion_orient_stage_d, orient_d)    \
  X(0x000F4E20, motion_collision_stage_d, cdecl)    \
  X(0x000F5050, motion_anim_stage_d, anim_d)        \
  X(0x000F5240, control_pipeline_4, cdecl)
GUEST_ROUTINE_ADDRESSES(CONTROL_PIPELINES_STAGE_ROUTINES)

// Documented entries nothing calls: control_pipeline_3's second entry inside its tail, which
// expects the driver's own frame and registers, and pre stage d's inside its pitch servo.
#define CONTROL_PIPELINES_UNCALLED_ENTRIES(X) \
  X(0x000F2E58, control_pipeline_3_entry2)    \
  X(0x000F4A78, motion_pre_stage_d_entry2)
GUEST_UNCALLED_ENTRY_WORDS(CONTROL_PIPELINES_UNCALLED_ENTRIES)
