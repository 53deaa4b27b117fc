// Screens II: the routines by guest address, the register conventions of the chooser's internal
// routines (the body, and the create record or the own handle, travel in registers), the guest
// data they own, and the documented entries nothing calls.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

inline constexpr GuestConv guest_conv_esi_eax_chooser = guest_conv_regs<GuestReg::esi, GuestReg::eax>;
inline constexpr GuestConv guest_conv_esi_edi = guest_conv_regs<GuestReg::esi, GuestReg::edi>;

#define SCREENS_2_ROUTINES(X)                             \
  X(0x000A16D0, catalogue_first_open_entry, cdecl)        \
  X(0x000A1700, screen2_set_word, cdecl)                  \
  X(0x000A1710, screen2_word, cdecl)                      \
  X(0x000A1720, chooser_select_position, esi_edi)         \
  X(0x000A17A0, chooser_populate, esi)                    \
  X(0x000A1B10, chooser_setup, esi_eax_chooser)           \
  X(0x000A2160, chooser_teardown, esi)                    \
  X(0x000A2220, chooser_draw, esi_edi)                    \
  X(0x000A2450, chooser_class_load, cdecl)                \
  X(0x000A2500, chooser_class_unload, cdecl)              \
  X(0x000A2540, chooser_navigate, cdecl)                  \
  X(0x000A27D0, chooser_switch_group, cdecl)              \
  X(0x000A28D0, screen2_word_544, cdecl)                  \
  X(0x000A2900, screen2_word_548, cdecl)                  \
  X(0x000A2930, screen2_word_552, cdecl)                  \
  X(0x000A2960, screen2_catalogue_sync, cdecl)            \
  X(0x000A2A20, chooser_update, esi)                      \
  X(0x000A34D0, chooser_handle_message, cdecl)            \
  X(0x000A5050, element_set_word40, cdecl)                \
  X(0x000A5080, element_set_word44_b, cdecl)              \
  X(0x000A50B0, element_set_word52_56, cdecl)             \
  X(0x000A50F0, panel_set_edges, cdecl)                   \
  X(0x000A5130, element_set_rect, cdecl)                  \
  X(0x000A5170, element_set_height, cdecl)                \
  X(0x000A51B0, element_set_width, cdecl)                 \
  X(0x000A51F0, element_word_80, cdecl)                   \
  X(0x000A5220, element_move_to, cdecl)                   \
  X(0x000A5290, element_word_84_set, cdecl)               \
  X(0x000A52C0, panel_load_open_sound, cdecl)             \
  X(0x000A52E0, panel_release_open_sound, cdecl)          \
  X(0x000A5300, panel_open_at_once, cdecl)                \
  X(0x000A5330, panel_draw_screen_shade, cdecl)           \
  X(0x000A5350, set_panel_opening_enabled, cdecl)         \
  X(0x000A54E0, message_log_handler, cdecl)               \
  X(0x000A5670, message_log_add, cdecl)                   \
  X(0x000A5730, message_log_send_draw, cdecl)             \
  X(0x000A5750, message_log_build_frame, cdecl)           \
  X(0x000A57A0, message_log_send_update, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREENS_2_ROUTINES)

// Second entries: the chooser's class load, its update's mid-routine entries, its register routine
// (the framework's table registers the screen classes).
#define SCREENS_2_UNCALLED(X)                          \
  X(0x000A2455, chooser_class_load_after_prologue)     \
  X(0x000A2E84, chooser_update_right_port3)            \
  X(0x000A2EE8, chooser_update_left_stick_port0)       \
  X(0x000A2F18, chooser_update_left_stick_port1)       \
  X(0x000A2F48, chooser_update_left_stick_port3)       \
  X(0x000A2FC4, chooser_update_held_tests)             \
  X(0x000A3124, chooser_update_held_left)              \
  X(0x000A35E0, register_screen2)                      \
  X(0x000A5620, register_screen20)
GUEST_UNCALLED_ENTRY_WORDS(SCREENS_2_UNCALLED)

// ---------------------------------------------------------------- guest data
constexpr uint32_t CHOOSER_GROUP_TABLE_ADDR = 0x001B1900;  // 8 rows {first, count}
constexpr uint32_t CHOOSER_TILE_OFFSETS_ADDR = 0x001B1940;  // 9 rows {dx, dy}
constexpr uint32_t CHOOSER_TILE_NEIGHBOURS_ADDR = 0x001B1988;  // 9 rows {up, down, left, right}
constexpr uint32_t CHOOSER_GROUP_LABELS_ADDR = 0x001B1A18;  // 8 text indices
constexpr uint32_t CHOOSER_GROUP_LOW_ADDR = 0x001B1A38;
constexpr uint32_t CHOOSER_GROUP_HIGH_ADDR = 0x001B1A3C;
constexpr uint32_t CHOOSER_ENTRY_CELLS_ADDR = 0x001B05A8;  // 75 rows {column, row}
constexpr uint32_t CHOOSER_TITLE_SPRITE_ADDR = 0x0020DFE4;
constexpr uint32_t CHOOSER_SOUNDS_ADDR = 0x0020E020;
constexpr uint32_t CHOOSER_ENTRY_SPRITES_ADDR = 0x0020E068;  // 75 SpriteRecords
constexpr uint32_t CHOOSER_MODE_ADDR = 0x0020F1FC;
constexpr uint32_t CHOOSER_SOUND_NAME_ADDR = 0x001A27B0;
constexpr uint32_t CHOOSER_TITLE_TEXTURE_ADDR = 0x00191D80;
constexpr uint32_t CHOOSER_TITLE_TEXTURE_B_ADDR = 0x001A27F0;
constexpr uint32_t CHOOSER_PICTURE_OFFSET_ADDR = 0x00190048;
constexpr uint32_t CHOOSER_AREA_STRING_ADDR = 0x001A280C;
constexpr uint32_t CENTRING_FACTOR_NEG_ADDR = 0x00190084;
constexpr uint32_t CHOOSER_START_CASES_ADDR = 0x000A2130;  // five case addresses, one per mode
constexpr uint32_t CHOOSER_STRIP_CASES_ADDR = 0x000A2144;
// The panels' words: the opening switch, the opening sound and its latch, the screen shade sprite,
// and the opening sound's name.
constexpr uint32_t PANEL_OPENING_ENABLED_ADDR = 0x001B1A40;
constexpr uint32_t PANEL_OPEN_SOUND_ADDR = 0x0020F78C;
constexpr uint32_t PANEL_OPEN_SOUND_PLAYED_ADDR = 0x0020F790;
constexpr uint32_t PANEL_SCREEN_SHADE_ADDR = 0x0020F568;
// The live message log screen (screen class 20), 0 none.
constexpr uint32_t MESSAGE_LOG_SCREEN_ADDR = 0x0020F7DC;
