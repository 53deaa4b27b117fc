// Entity motion callbacks: the routine table of the two general per-tick motion routines and
// their stages, with the guest conventions of the stages that take inputs in registers.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The turning-torque stages (motion_pre_stage_small, motion_pre_stage_main): esi = entity body,
// edi = class block, ebx = the output torque Vec3, then (handle, start axes, mass) on the stack.
inline constexpr GuestConv guest_conv_motion_pre = guest_conv_regs<GuestReg::esi, GuestReg::edi, GuestReg::ebx>;
// The main steering stage: eax = class block, ecx = entity body, then (handle, body axes, force).
inline constexpr GuestConv guest_conv_motion_steer_main = guest_conv_regs<GuestReg::eax, GuestReg::ecx>;
// The animation stages (motion_anim_stage_main, motion_anim_stage_small): edi = entity body,
// then (handle, class block, frame matrix) on the stack.
inline constexpr GuestConv guest_conv_motion_anim_main = guest_conv_edi;

#define ENTITY_MOTION_ROUTINES(X)                                  \
  X(0x0004E070, motion_collision_stage_b, cdecl)                   \
  X(0x0004E8F0, motion_update_callback_small, cdecl)               \
  X(0x0004EDB0, motion_steer_stage_main, motion_steer_main)        \
  X(0x0004F510, motion_pre_stage_main, motion_pre)                 \
  X(0x0004F740, motion_orient_stage_main, cdecl)                   \
  X(0x0004FB50, motion_anim_stage_main, motion_anim_main)          \
  X(0x00050EF0, motion_update_callback, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_MOTION_ROUTINES)

// Routines without a documented address: the words guest data stores for them.
#define ENTITY_MOTION_ROUTINE_WORDS(X)       \
  X(motion_pre_stage_small, motion_pre)      \
  X(motion_orient_stage_small, cdecl)        \
  X(motion_anim_stage_small, motion_anim_main) \
  X(entity_surface_callback, cdecl)            \
  X(entity_surface_callback_mode1, cdecl)      \
  X(family_a_init_parts, cdecl)                \
  X(footstep_anim_index, cdecl)                \
  X(play_footstep_sound, cdecl)
GUEST_ROUTINE_WORDS(ENTITY_MOTION_ROUTINE_WORDS)

// Documented entries nothing calls: the small turning-torque stage's second entry, nine bytes
// in, after its frame set-up (no documented address of its own); and the six entries inside the
// general motion callback, each continuing the routine from the middle with its frame and
// registers: after the steering stage, the two cases of the class-slot gravity switch (the
// switch's table names them; the callback handles both inline), inside the force sum, after the
// push clamp, and while the orientation stage's arguments are pushed; and the surface callback's
// closing return.
#define ENTITY_MOTION_UNCALLED_ENTRIES(X)                         \
  X(0, motion_pre_stage_small_entry2)                              \
  X(0x00050FC0, motion_update_callback_after_steer)                \
  X(0x00051036, motion_update_callback_class_gravity)              \
  X(0x00051041, motion_update_callback_factor_gravity)             \
  X(0x0005109D, motion_update_callback_force_sum)                  \
  X(0x00051124, motion_update_callback_after_clamp)                \
  X(0x00051172, motion_update_callback_orient_arguments)          \
  X(0, entity_surface_callback_tail)
GUEST_UNCALLED_ENTRY_WORDS(ENTITY_MOTION_UNCALLED_ENTRIES)
