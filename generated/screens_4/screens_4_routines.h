// Screens IV: the routines by guest address, the register conventions of the list box's class
// routines, the guest data they own, and the documented entries nothing calls.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The conventions here and the address table below work together. The table's third column names a
// convention without the guest_conv_ prefix, so the eax_esi_listbox row of listbox_setup
// corresponds to this constant. It lists two registers, eax then esi, and their order is part of
// the convention.
inline constexpr GuestConv guest_conv_eax_esi_listbox = guest_conv_regs<GuestReg::eax, GuestReg::esi>;
// Differs from the pair above in both registers and positions: esi comes first here and second
// there. listbox_draw is the table's one row that uses it, so swapping the two names would
// mismatch that routine's arguments.
inline constexpr GuestConv guest_conv_esi_edi_listbox = guest_conv_regs<GuestReg::esi, GuestReg::edi>;

// Each row gives the guest address, the routine name and the convention, and the rows rise by
// address. The jump from 0x000C0660 to 0x000C2810 leaves room for the pending routines listed
// further down, which must not appear here as well. A row added at the end needs a continuation
// backslash on the row before it, or the macro stops early.
#define SCREENS_4_ROUTINES(X)                               \
  X(0x000BEF80, listbox_setup, eax_esi_listbox)             \
  X(0x000BF2C0, listbox_teardown, eax)                      \
  X(0x000BF360, listbox_class_load, cdecl)                  \
  X(0x000BF380, listbox_class_unload, cdecl)                \
  X(0x000BF390, listbox_build_frame, cdecl)                 \
  X(0x000BF750, listbox_clear_items, cdecl)                 \
  X(0x000BF7D0, listbox_word_944, cdecl)                    \
  X(0x000BF800, listbox_refresh, cdecl)                     \
  X(0x000BF9C0, listbox_forward_864, cdecl)                 \
  X(0x000BF9F0, listbox_select_and_layout, cdecl)           \
  X(0x000BFA50, listbox_word_948, cdecl)                    \
  X(0x000BFA80, listbox_item_text, cdecl)                   \
  X(0x000BFAE0, listbox_frame_rect, cdecl)                  \
  X(0x000BFB10, listbox_frame_set_word84, cdecl)            \
  X(0x000BFB50, listbox_copy_items_a, cdecl)                \
  X(0x000BFBA0, listbox_copy_items_b, cdecl)                \
  X(0x000BFBF0, listbox_selected, cdecl)                    \
  X(0x000BFC20, listbox_clear_confirmed, cdecl)             \
  X(0x000BFC50, listbox_row_height, cdecl)                  \
  X(0x000BFC90, listbox_select, cdecl)                      \
  X(0x000BFCF0, listbox_set_item_selectable, cdecl)         \
  X(0x000BFD80, listbox_draw, esi_edi_listbox)              \
  X(0x000BFDE0, listbox_update, esi)                        \
  X(0x000C0510, listbox_handle_message, cdecl)              \
  X(0x000C0660, listbox_layout, cdecl)                      \
  X(0x000C2810, screen26_tick, cdecl)                       \
  X(0x000C2850, screen26_setup, cdecl)                      \
  X(0x000C29B0, screen26_draw, cdecl)                       \
  X(0x000C2A40, screen26_handle_message, cdecl)             \
  X(0x000C2B60, screen26_class_load, cdecl)                 \
  X(0x000C2BB0, screen26_class_unload, cdecl)               \
  X(0x000C2C10, list_menu_reset, cdecl)                     \
  X(0x000C2C50, screen11_setup, cdecl)                      \
  X(0x000C2D80, screen11_draw, cdecl)                       \
  X(0x000C2E10, list_menu_update, cdecl)                    \
  X(0x000C2EB0, screen11_handle_message, cdecl)             \
  X(0x000C2FD0, screen11_class_load, cdecl)                 \
  X(0x000C3020, screen11_class_unload, cdecl)               \
  X(0x000C3080, listbox_word_944_of_316, cdecl)             \
  X(0x000C7330, text_element_set_text, cdecl)               \
  X(0x000C7370, element_word_40, cdecl)                     \
  X(0x000C73A0, element_set_word44, cdecl)                  \
  X(0x000C73D0, text_element_set_shown_length, cdecl)       \
  X(0x000C7440, text_element_set_word64, cdecl)             \
  X(0x000C7470, text_element_set_word68, cdecl)             \
  X(0x000C74A0, text_element_set_word56, cdecl)             \
  X(0x000C74D0, text_element_set_word72, cdecl)             \
  X(0x000C7500, text_element_text_width, cdecl)             \
  X(0x000C7540, text_element_set_literal, cdecl)
// Passes the table by name, so the helper macro supplies its own X and applies it to every row.
// The pending table goes through the same helper and must therefore keep the same three columns.
GUEST_ROUTINE_ADDRESSES(SCREENS_4_ROUTINES)

// The catalogue picture panel's routines (screen class 12), not written yet; not registered: the
// rows at these addresses belong to the panel's code.
#define SCREENS_4_PENDING_ROUTINES(X)              \
  X(0x000C25A0, catalogue_picture_setup, cdecl)    \
  X(0x000C26A0, catalogue_panel_place, cdecl)      \
  X(0x000C27C0, element_set_flag_360, cdecl)       \
  X(0x000C2800, catalogue_panel_width, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREENS_4_PENDING_ROUTINES)

// The list box's set-up entry past its prologue, and the register routines (the framework's
// table registers the screen classes).
#define SCREENS_4_UNCALLED(X)              \
  X(0x000BEF88, listbox_setup_after_prologue) \
  X(0x000C0610, register_screen17)         \
  X(0x000C2BC0, register_screen26)         \
  X(0x000C3030, register_screen11)
GUEST_UNCALLED_ENTRY_WORDS(SCREENS_4_UNCALLED)

// ---------------------------------------------------------------- guest data
constexpr uint32_t LISTBOX_SOUND_SET_ADDR = 0x0021C61C;
// A guest address like its neighbours, not a host pointer. It lies four bytes after the sound
// set's address, so that item has a single 32-bit word of room.
constexpr uint32_t LISTBOX_PAUSED_FRAMES_ADDR = 0x0021C620;
constexpr uint32_t ROW_TEXT_FACTOR_ADDR = 0x001A377C;  // the text size's share of the row pitch
constexpr uint32_t ROW_HEIGHT_FACTOR_ADDR = 0x00191D58;
// Six indices of four bytes fill 24 bytes (0x18), and 0x001B76C0 + 0x18 is exactly 0x001B76D8,
// where the next table starts. A seventh entry would overlap it.
constexpr uint32_t GAME_MENU_ITEMS_ADDR = 0x001B76C0;  // six text indices
constexpr uint32_t MAIN_LIST_ITEMS_ADDR = 0x001B76D8;  // three text indices
constexpr uint32_t LIST_MENU_STRIP_TEXTURE_ADDR = 0x0018F7EC;
// Lies directly below the texture's address: 0x0018F7E8 + 4 is 0x0018F7EC.
constexpr uint32_t LIST_MENU_STRIP_INSET_ADDR = 0x0018F7E8;
constexpr uint32_t GAME_MENU_STRIP_ADDR = 0x0021C9A4;
// Starts 0x80 (128) bytes after the game menu's strip, which bounds how much that strip can
// occupy.
constexpr uint32_t MAIN_LIST_STRIP_ADDR = 0x0021CA24;
