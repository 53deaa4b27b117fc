// Entity motion callbacks: the routine table of the two general per-tick motion routines and
// their stages, with the guest conventions of the stages that take inputs in registers. The
// routines themselves are not written yet.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The turning-torque stages (motion_pre_stage_small, motion_pre_stage_main): esi = entity body,
// edi = class block, ebx = the output torque Vec3, then (handle, start axes, mass) on the stack.
inline constexpr GuestConv guest_conv_motion_pre = guest_conv_regs<GuestReg::esi, GuestReg::edi, GuestReg::ebx>;
// The main animation stage (motion_anim_stage_main): edi = entity body, then (handle, class
// block, frame matrix) on the stack.
inline constexpr GuestConv guest_conv_motion_anim_main = guest_conv_edi;

// Documented entries nothing calls: the small turning-torque stage's second entry, nine bytes
// in, after its frame set-up (no documented address of its own).
#define ENTITY_MOTION_UNCALLED_ENTRIES(X) X(0, motion_pre_stage_small_entry2)
GUEST_UNCALLED_ENTRY_WORDS(ENTITY_MOTION_UNCALLED_ENTRIES)
