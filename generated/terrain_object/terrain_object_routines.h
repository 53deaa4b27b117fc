// Terrain object and other early classes: the routines by guest address, their register
// conventions, and the documented entries nothing calls.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The fade element's set-up takes the own handle in ecx, the init record in eax, the body in esi
// and the instance header in edi.
inline constexpr GuestConv guest_conv_fade_init = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::esi, GuestReg::edi>;

#define TERRAIN_OBJECT_ROUTINES(X)                 \
  X(0x0003CD40, mat3_look_at, cdecl)               \
  X(0x0003CEB0, element24_tick, cdecl)             \
  X(0x0003CF50, element24_init, fade_init)         \
  X(0x0003CF90, element24_draw, eax)               \
  X(0x0003D010, element24_handle_message, cdecl)   \
  X(0x0003D0B0, element24_register, cdecl)         \
  X(0x0003D120, element24_release_shared, cdecl)   \
  X(0x0003D130, element24_start_fade, cdecl)
GUEST_ROUTINE_ADDRESSES(TERRAIN_OBJECT_ROUTINES)

// The fade element's second entries: the end-of-fade-out path of its tick, and the MSG_DESTROY
// case of its handler (message id in eax).
#define TERRAIN_OBJECT_UNCALLED(X)         \
  X(0x0003CF3F, element24_tick_fade_out_end) \
  X(0x0003D086, element24_handler_destroy)
GUEST_UNCALLED_ENTRY_WORDS(TERRAIN_OBJECT_UNCALLED)

// ---------------------------------------------------------------- guest data
constexpr uint32_t FADE_SPRITE_ADDR = 0x001EB2AC;  // the SpriteRecord all fade elements share
constexpr uint32_t FADE_STEP_FACTOR_A_ADDR = 0x0018FED4;
constexpr uint32_t FADE_STEP_FACTOR_B_ADDR = 0x0018FED8;
