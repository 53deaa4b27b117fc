// Screens II: the routines by guest address, the register conventions of the chooser's internal
// routines (the body, and the create record or the own handle, travel in registers), the guest
// data they own, and the documented entries nothing calls.
//
// The numbered prefixes name these classes: screen2_ the catalogue chooser screen.
#pragma once
#include <cstdint>

#include "game/math/shared_floats.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

inline constexpr GuestConv guest_conv_esi_eax_chooser = guest_conv_regs<GuestReg::esi, GuestReg::eax>;
inline constexpr GuestConv guest_conv_esi_edi = guest_conv_regs<GuestReg::esi, GuestReg::edi>;
// The volume screen's row steps: the up flag, the body and the own handle in registers.
inline constexpr GuestConv guest_conv_eax_esi_edi = guest_conv_regs<GuestReg::eax, GuestReg::esi, GuestReg::edi>;

#define CHOOSER_MENUS_ROUTINES(X)                             \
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
  X(0x000A5350, set_panel_opening_enabled, cdecl)       \
  X(0x000A54E0, message_log_handler, cdecl)             \
  X(0x000A5670, message_log_add, cdecl)                 \
  X(0x000A5730, message_log_send_draw, cdecl)           \
  X(0x000A5750, message_log_build_frame, cdecl)         \
  X(0x000A57A0, message_log_send_update, cdecl)         \
  X(0x000AD920, match_options_select_row, eax_esi_edi)  \
  X(0x000ADA30, match_options_row0_step, eax_esi_edi)   \
  X(0x000ADC40, match_options_row3_step, eax_esi_edi)   \
  X(0x000ADD70, match_options_row4_step, eax_esi_edi)   \
  X(0x000ADE50, match_options_row5_step, eax_esi_edi)   \
  X(0x000ADFA0, match_options_row1_step, eax_esi_edi)   \
  X(0x000AE080, match_options_row2_step, eax_esi_edi)   \
  X(0x000AE1B0, match_options_setup, esi)               \
  X(0x000AF020, match_options_teardown, esi_edi)        \
  X(0x000AF1B0, match_options_draw, esi_edi)            \
  X(0x000AF200, match_options_update, cdecl)            \
  X(0x000AFE50, match_options_handler, cdecl)           \
  X(0x000AFF80, movie_list_setup, esi_eax_chooser)     \
  X(0x000B0160, movie_list_update, esi_edi)             \
  X(0x000B02E0, movie_list_handler, cdecl)              \
  X(0x000B0430, difficulty_screen_setup, esi)           \
  X(0x000B0630, difficulty_screen_update, esi_edi)      \
  X(0x000B0720, difficulty_screen_handler, cdecl)       \
  X(0x000B0870, difficulty_screen_backed_out, cdecl)    \
  X(0x000B08A0, difficulty_screen_accepted, cdecl)      \
  X(0x000B08D0, difficulty_screen_reset, cdecl)         \
  X(0x000B0910, text_box_option_pick, eax_esi_edi)     \
  X(0x000B0970, text_box_option_setup, esi)             \
  X(0x000B0D60, text_box_option_teardown, esi_edi)      \
  X(0x000B0DE0, text_box_option_update, eax)            \
  X(0x000B19E0, text_box_option_handler, cdecl)         \
  X(0x000B1AB0, text_box_option_class_load, cdecl)      \
  X(0x000B1AD0, text_box_option_class_unload, cdecl)    \
  X(0x000B1B30, screen_word_328, cdecl)                 \
  X(0x000B1B60, screen_clear_324_328, cdecl)            \
  X(0x000B1BA0, volume_screen_step_music, eax_esi_edi)  \
  X(0x000B1C40, volume_screen_step_sound, eax_esi_edi)  \
  X(0x000B1CE0, volume_screen_setup, esi)               \
  X(0x000B2000, volume_screen_teardown, esi_edi)        \
  X(0x000B2070, volume_screen_draw, esi_edi)            \
  X(0x000B2670, volume_screen_update, eax)              \
  X(0x000B33D0, volume_screen_handler, cdecl)           \
  X(0x000B34B0, volume_screen_class_load, cdecl)        \
  X(0x000B35E0, volume_screen_class_unload, cdecl)
GUEST_ROUTINE_ADDRESSES(CHOOSER_MENUS_ROUTINES)

// Second entries: the chooser's class load, its update's mid-routine entries, its register routine
// (the framework's table registers the screen classes).
#define CHOOSER_MENUS_UNCALLED(X)                          \
  X(0x000A2455, chooser_class_load_after_prologue)     \
  X(0x000A2E84, chooser_update_right_port3)            \
  X(0x000A2EE8, chooser_update_left_stick_port0)       \
  X(0x000A2F18, chooser_update_left_stick_port1)       \
  X(0x000A2F48, chooser_update_left_stick_port3)       \
  X(0x000A2FC4, chooser_update_held_tests)             \
  X(0x000A3124, chooser_update_held_left)              \
  X(0x000A35E0, register_screen2)                     \
  X(0x000A5620, register_screen20)                    \
  X(0x000AFF30, register_screen35)                    \
  X(0x000B03E0, register_screen36)                    \
  X(0x000B0820, register_screen34)                    \
  X(0x000B1AE0, register_screen32)                    \
  X(0x000B3620, register_screen33)
GUEST_UNCALLED_ENTRY_WORDS(CHOOSER_MENUS_UNCALLED)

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
constexpr uint32_t CHOOSER_PICTURE_OFFSET_ADDR = POOL_FLOAT_190048_ADDR;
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

// The match options screen (class 35): three of the match globals (the score limit, the damage
// option and the fog end have theirs with the code that reads them), the frame panel's offset from
// the centre, and the image's case tables: the offered-fog byte per catalogue index 59..69 and its
// two cases, the row-label cases by row, and the update's row switch.
constexpr uint32_t MATCH_UNITS_OFF_ADDR = 0x001BC6B0;
constexpr uint32_t MATCH_OPTION_WEAPON_ADDR = 0x001BC6B4;
constexpr uint32_t MATCH_OPTION_HEALTH_ADDR = 0x001BC6BC;
constexpr uint32_t MATCH_PANEL_OFFSET_X_ADDR = 0x001A2A44;
constexpr uint32_t MATCH_PANEL_OFFSET_Y_ADDR = POOL_FLOAT_18FA24_ADDR;
constexpr uint32_t MATCH_FOG_ROW_BYTES_ADDR = 0x000AF008;
constexpr uint32_t MATCH_FOG_ROW_CASES_ADDR = 0x000AF000;
constexpr uint32_t MATCH_LABEL_CASES_ADDR = 0x000ADA0C;
constexpr uint32_t MATCH_ROW_CASES_ADDR = 0x000AFE2C;

// The movie list (class 36) and the difficulty screen (class 34): their caption tables, the
// catalogue entries that offer movie rows 1 to 6, the seven movie names and the update's jump
// table that picks one.
constexpr uint32_t MOVIE_LIST_TEXTS_ADDR = 0x001B1D38;
constexpr uint32_t MOVIE_LIST_UNLOCKS_ADDR = 0x001B1D54;
constexpr uint32_t DIFFICULTY_TEXTS_ADDR = 0x001B1D6C;
constexpr uint32_t MOVIE_NAMES_ADDRS[7] = {0x001A2AB4, 0x001A2AA0, 0x001A2A90, 0x001A2A7C,
                                           0x001A2A6C, 0x001A2A58, 0x001A2A48};
constexpr uint32_t MOVIE_LIST_CASES_ADDR = 0x000B02C0;

// The text box option page (class 32): the value being edited, its paused-update count and its
// sound set (the saved option is the front end's TEXT_BOX_OPTION_ADDR).
constexpr uint32_t TEXT_BOX_OPTION_EDIT_ADDR = 0x0020FBE0;
constexpr uint32_t TEXT_BOX_PAUSED_UPDATES_ADDR = 0x0020FBE4;
constexpr uint32_t TEXT_BOX_SOUND_ADDR = 0x0020FBDC;

// The volume screen (class 33): the steps being edited, its paused-update count, its step sound,
// its four sprites (filled slot, empty slot, minus and plus markers), the bar style, the two
// floats that place the plus marker (the step sound's name is the list box's).
constexpr uint32_t MUSIC_LEVEL_EDIT_ADDR = 0x0020FD20;
constexpr uint32_t SOUND_LEVEL_EDIT_ADDR = 0x0020FD24;
constexpr uint32_t VOLUME_PAUSED_UPDATES_ADDR = 0x0020FD28;
constexpr uint32_t VOLUME_SOUND_ADDR = 0x0020FC2C;
constexpr uint32_t VOLUME_FILL_SPRITE_ADDR = 0x0020FC30;
constexpr uint32_t VOLUME_FRAME_SPRITE_ADDR = 0x0020FC6C;
constexpr uint32_t VOLUME_MINUS_SPRITE_ADDR = 0x0020FCA8;
constexpr uint32_t VOLUME_PLUS_SPRITE_ADDR = 0x0020FCE4;
constexpr uint32_t VOLUME_BAR_STYLE_ADDR = 0x001B1D80;
constexpr uint32_t VOLUME_PLUS_FACTOR_ADDR = 0x001A2ACC;
constexpr uint32_t VOLUME_PLUS_OFFSET_ADDR = 0x001A2AC8;
// The live message log screen (screen class 20), 0 none.
constexpr uint32_t MESSAGE_LOG_SCREEN_ADDR = 0x0020F7DC;
