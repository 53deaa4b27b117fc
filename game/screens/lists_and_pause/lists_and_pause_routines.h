// Screens IV: the routines by guest address, the register conventions of the list box's class
// routines, the guest data they own, and the documented entries nothing calls.
//
// The numbered prefixes name these classes: screen7_ the picture screen, screen11_ a list menu,
// screen12_ the catalogue picture panel, screen14_ the fixed-text screen, screen26_ a list menu.
#pragma once
#include <cstdint>

#include "game/math/shared_floats.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

inline constexpr GuestConv guest_conv_eax_esi_listbox = guest_conv_regs<GuestReg::eax, GuestReg::esi>;
inline constexpr GuestConv guest_conv_esi_edi_listbox = guest_conv_regs<GuestReg::esi, GuestReg::edi>;

#define LISTS_AND_PAUSE_ROUTINES(X)                               \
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
  X(0x000C3650, status_list_handle_message, cdecl)          \
  X(0x000C37D0, pause_screen_set_page, cdecl)               \
  X(0x000C49A0, pause_screen_handle_message, cdecl)         \
  X(0x000C4AC0, pause_screen_class_load, cdecl)             \
  X(0x000C4BD0, pause_screen_class_unload, cdecl)           \
  X(0x000C4C80, zoom_overlay_tick, cdecl)                   \
  X(0x000C4CD0, zoom_overlay_draw, eax)                     \
  X(0x000C54F0, zoom_overlay_handle_message, cdecl)         \
  X(0x000C5600, zoom_overlay_class_load, cdecl)             \
  X(0x000C5710, zoom_overlay_class_unload, cdecl)           \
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
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_ROUTINES)

// The on-screen keyboard's accessors (screen class 15), by which its owner seeds it, learns that
// the player has finished, takes the typed text and empties it.
#define LISTS_AND_PAUSE_KEYBOARD_ROUTINES(X)          \
  X(0x000C1E40, keyboard_is_finished, cdecl)    \
  X(0x000C1E70, keyboard_text, cdecl)           \
  X(0x000C1EA0, keyboard_set_text, cdecl)       \
  X(0x000C1F20, keyboard_clear, cdecl)
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_KEYBOARD_ROUTINES)

// The on-screen keyboard's class routines (screen class 15): its set-up takes the body in esi and
// the creation record in ecx, its teardown the body in ecx and its own handle in eax, its update
// the body in esi.
inline constexpr GuestConv guest_conv_esi_ecx_keyboard = guest_conv_regs<GuestReg::esi, GuestReg::ecx>;
inline constexpr GuestConv guest_conv_ecx_eax_keyboard = guest_conv_regs<GuestReg::ecx, GuestReg::eax>;
#define LISTS_AND_PAUSE_KEYBOARD_CLASS_ROUTINES(X)             \
  X(0x000C0780, text_entry_setup, esi_ecx_keyboard)      \
  X(0x000C0C70, text_entry_teardown, ecx_eax_keyboard)   \
  X(0x000C0CF0, text_entry_draw, cdecl)                  \
  X(0x000C0F10, text_entry_update, esi)                  \
  X(0x000C1BD0, text_entry_handle_message, cdecl)        \
  X(0x000C1CE0, text_entry_class_load, cdecl)            \
  X(0x000C1DC0, text_entry_class_unload, cdecl)
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_KEYBOARD_CLASS_ROUTINES)

// The keyboard's entries inside its own routines that nothing calls: in the update (after the held
// up test, the held down test, its one-port branch), in the handler (the set-up case, a return),
// in the class load (from each sprite's rectangle step) and in the registration (from the flags).
#define LISTS_AND_PAUSE_KEYBOARD_UNCALLED(X)            \
  X(0x000C133B, text_entry_update_after_held_up)  \
  X(0x000C1345, text_entry_update_held_down)      \
  X(0x000C135B, text_entry_update_held_down_port) \
  X(0x000C1C06, text_entry_handle_init)           \
  X(0x000C1C85, text_entry_handle_return)         \
  X(0x000C1D20, text_entry_load_strip_rect)       \
  X(0x000C1D5C, text_entry_load_key_rect)         \
  X(0x000C1D93, text_entry_load_caret_rect)       \
  X(0x000C1DF0, register_screen15)                \
  X(0x000C1E01, register_screen15_flags)
GUEST_UNCALLED_ENTRY_WORDS(LISTS_AND_PAUSE_KEYBOARD_UNCALLED)

// The keyboard's guest data: its sound set, its key, caret and strip sprites, its paused-update
// count, the key texts (50 text indices, row by row), its textures' names (its sound's name is
// the list box's), and the shift taken off its left edge (f32). The left edge's share of the width is the image's half
// (K_FLOAT_HALF); the caret's step per text unit is the image's float that the damage code calls
// DAMAGE_FACTOR_LEVEL2.
constexpr uint32_t TEXT_ENTRY_SOUND_SET_ADDR = 0x0021C66C;
constexpr uint32_t TEXT_ENTRY_KEY_SPRITE_ADDR = 0x0021C670;
constexpr uint32_t TEXT_ENTRY_CARET_SPRITE_ADDR = 0x0021C6AC;
constexpr uint32_t TEXT_ENTRY_STRIP_SPRITE_ADDR = 0x0021C6E8;
constexpr uint32_t TEXT_ENTRY_PAUSED_FRAMES_ADDR = 0x0021C724;
constexpr uint32_t TEXT_ENTRY_KEY_TEXTS_ADDR = 0x001B28A0;
constexpr uint32_t TEXT_ENTRY_KEY_TEXTURE_NAME_ADDR = 0x001A2BD0;
constexpr uint32_t TEXT_ENTRY_STRIP_TEXTURE_NAME_ADDR = 0x001A3708;
constexpr uint32_t TEXT_ENTRY_LEFT_SHIFT_ADDR = 0x001A3780;

// The menu hub (screen class 1): its set-up takes the body in ecx, the creation record in eax and
// its handle in edi; its mode change the body in esi; its draw the body in esi and its handle in
// edi; its update the body in eax and its handle in ebx.
inline constexpr GuestConv guest_conv_ecx_eax_edi_hub = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::edi>;
inline constexpr GuestConv guest_conv_esi_edi_hub = guest_conv_regs<GuestReg::esi, GuestReg::edi>;
inline constexpr GuestConv guest_conv_eax_ebx_hub = guest_conv_regs<GuestReg::eax, GuestReg::ebx>;
#define LISTS_AND_PAUSE_MENU_HUB_ROUTINES(X)                \
  X(0x000C57C0, menu_hub_set_mode, esi)               \
  X(0x000C5A50, menu_hub_setup, ecx_eax_edi_hub)      \
  X(0x000C5A90, menu_hub_draw, esi_edi_hub)           \
  X(0x000C5BA0, menu_hub_update, eax_ebx_hub)         \
  X(0x000C5FA0, menu_hub_handle_message, cdecl)       \
  X(0x000C60F0, menu_hub_class_load, cdecl)           \
  X(0x000C61A0, menu_hub_class_unload, cdecl)
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_MENU_HUB_ROUTINES)
#define LISTS_AND_PAUSE_MENU_HUB_UNCALLED(X) X(0x000C61C0, register_screen1)
GUEST_UNCALLED_ENTRY_WORDS(LISTS_AND_PAUSE_MENU_HUB_UNCALLED)
// The hub's bar and title sprites, its list box and the item confirmed last, the list's four text
// indices, the title's drop below the safe area's top (f32), and the jump tables of its mode
// change, of its update and of the list's items. Its title texture is named where the chooser's
// is (CHOOSER_TITLE_TEXTURE_ADDR), its bar's where the list menus' strip is.
constexpr uint32_t MENU_HUB_BAR_SPRITE_ADDR = 0x0021CD0C;
constexpr uint32_t MENU_HUB_TITLE_SPRITE_ADDR = 0x0021CD48;
constexpr uint32_t MENU_HUB_LIST_ADDR = 0x0021CD84;
constexpr uint32_t MENU_HUB_LIST_INDEX_ADDR = 0x0021CD88;
constexpr uint32_t MENU_HUB_ITEMS_ADDR = 0x001B76F4;
constexpr uint32_t MENU_HUB_TITLE_DROP_ADDR = POOL_FLOAT_18F994_ADDR;
constexpr uint32_t MENU_HUB_MODE_CASES_ADDR = 0x000C5A2C;
constexpr uint32_t MENU_HUB_UPDATE_CASES_ADDR = 0x000C5F68;
constexpr uint32_t MENU_HUB_ITEM_CASES_ADDR = 0x000C5F80;

// The picture screen (class 14) and the fixed-text screen (class 7): their handlers; their
// registrations and the picture screen's second entry into its draw case nothing calls.
#define LISTS_AND_PAUSE_STILL_SCREEN_ROUTINES(X)      \
  X(0x000C1FD0, screen14_handle_message, cdecl) \
  X(0x000C30C0, screen7_handle_message, cdecl)
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_STILL_SCREEN_ROUTINES)
#define LISTS_AND_PAUSE_STILL_SCREEN_UNCALLED(X) \
  X(0x000C2078, screen14_handle_draw)     \
  X(0x000C20D0, register_screen14)        \
  X(0x000C31A0, register_screen7)
GUEST_UNCALLED_ENTRY_WORDS(LISTS_AND_PAUSE_STILL_SCREEN_UNCALLED)
// The picture screen's class-wide sprite, its texture's handle and name; the fixed text.
constexpr uint32_t PICTURE_SCREEN_SPRITE_ADDR = 0x0021C76C;
constexpr uint32_t PICTURE_SCREEN_TEXTURE_ADDR = 0x0021C7A8;
constexpr uint32_t PICTURE_SCREEN_NAME_ADDR = 0x001A3784;
constexpr uint32_t FIXED_TEXT_ADDR = 0x001A37C0;

// The catalogue picture panel (screen class 12): its handler, class load and unload, and the four
// routines its owners call.
#define LISTS_AND_PAUSE_PICTURE_PANEL_ROUTINES(X)        \
  X(0x000C2380, screen12_handle_message, cdecl)    \
  X(0x000C2460, screen12_class_load, cdecl)        \
  X(0x000C2510, screen12_class_unload, cdecl)      \
  X(0x000C25A0, catalogue_picture_setup, cdecl)    \
  X(0x000C26A0, catalogue_panel_place, cdecl)      \
  X(0x000C27C0, element_set_flag_360, cdecl)       \
  X(0x000C2800, catalogue_panel_width, cdecl)
GUEST_ROUTINE_ADDRESSES(LISTS_AND_PAUSE_PICTURE_PANEL_ROUTINES)

// The panel's second entry into its handler's set-up case, and its registration.
#define LISTS_AND_PAUSE_PICTURE_PANEL_UNCALLED(X) \
  X(0x000C23BB, screen12_handle_init)      \
  X(0x000C2550, register_screen12)
GUEST_UNCALLED_ENTRY_WORDS(LISTS_AND_PAUSE_PICTURE_PANEL_UNCALLED)

// The panel's guest data: the frame sprite (its width and height words give the panel's size), the
// 75 picture textures, the picture table (a texture name and a 128-pixel cell per entry), the
// description's extra height and its frame's drop (f32), and the frame texture's name.
constexpr uint32_t CATALOGUE_FRAME_SPRITE_ADDR = 0x0021C924;
constexpr uint32_t CATALOGUE_PICTURE_TEXTURES_ADDR = 0x0021C7F8;
constexpr uint32_t CATALOGUE_PICTURE_TABLE_ADDR = 0x001B2968;
constexpr uint32_t CATALOGUE_DESCRIPTION_HEIGHT_ADDR = 0x001A379C;
constexpr uint32_t CATALOGUE_DESCRIPTION_DROP_ADDR = 0x001A37BC;
constexpr uint32_t CATALOGUE_FRAME_NAME_ADDR = 0x001A37A0;

// The list box's set-up entry past its prologue, and the register routines (the framework's
// table registers the screen classes).
#define LISTS_AND_PAUSE_UNCALLED(X)              \
  X(0x000BEF88, listbox_setup_after_prologue) \
  X(0x000C0610, register_screen17)         \
  X(0x000C3750, register_screen5)          \
  X(0x000C4C30, register_screen4)          \
  X(0x000C5770, register_screen3)          \
  X(0x000C2BC0, register_screen26)         \
  X(0x000C3030, register_screen11)
GUEST_UNCALLED_ENTRY_WORDS(LISTS_AND_PAUSE_UNCALLED)

// ---------------------------------------------------------------- guest data
constexpr uint32_t LISTBOX_SOUND_SET_ADDR = 0x0021C61C;
constexpr uint32_t LISTBOX_PAUSED_FRAMES_ADDR = 0x0021C620;
constexpr uint32_t ROW_TEXT_FACTOR_ADDR = 0x001A377C;  // the text size's share of the row pitch
constexpr uint32_t ROW_HEIGHT_FACTOR_ADDR = POOL_FLOAT_191D58_ADDR;
constexpr uint32_t GAME_MENU_ITEMS_ADDR = 0x001B76C0;  // six text indices
constexpr uint32_t MAIN_LIST_ITEMS_ADDR = 0x001B76D8;  // three text indices
constexpr uint32_t LIST_MENU_STRIP_TEXTURE_ADDR = 0x0018F7EC;
constexpr uint32_t LIST_MENU_STRIP_INSET_ADDR = 0x0018F7E8;
constexpr uint32_t GAME_MENU_STRIP_ADDR = 0x0021C9A4;
constexpr uint32_t MAIN_LIST_STRIP_ADDR = 0x0021CA24;

// The status list page (screen class 5).
constexpr uint32_t STATUS_MARKER_TEXT_ADDR = 0x001A37CC;  // the string drawn beside a marked entry
constexpr uint32_t STATUS_MARKER_DROP_ADDR = 0x001A37C8;  // the marker's drop below the entry's top (f32)
constexpr uint32_t STATUS_TITLE_ADVANCE_ADDR = 0x0018F984;  // the entries' start below the title (f32)

// The one-player pause screen (screen class 4).
constexpr uint32_t PAUSE_HEADER_SPRITE_ADDR = 0x0021CB34;
constexpr uint32_t PAUSE_BANNER_SPRITE_ADDR = 0x0021CB70;
constexpr uint32_t PAUSE_SOUNDS_ADDR = 0x0021CBAC;  // move, back, confirm sound sets
constexpr uint32_t PAUSE_LIST_BOX_ADDR = 0x0021CBB8;
constexpr uint32_t PAUSE_BANNER_NAME_ADDR = 0x001A3894;
constexpr uint32_t PAUSE_CONFIRM_SOUND_NAME_ADDR = 0x001A3810;
constexpr uint32_t PAUSE_BACK_SOUND_NAME_ADDR = 0x001A37D0;
constexpr uint32_t PAUSE_MOVE_SOUND_NAME_ADDR = 0x001A3850;
constexpr uint32_t PAUSE_LIST_SHIFT_ADDR = 0x001A3890;  // the menu list's left of the centre (f32)
constexpr uint32_t PAUSE_MENU_ITEMS_ADDR = 0x001B76E4;  // four text indices
constexpr uint32_t PAUSE_LOG_RISE_ADDR = POOL_FLOAT_18F444_ADDR;    // the message log's rise above the panel (f32)
// The jump tables of the page builder, of the page input and of the menu items.
constexpr uint32_t PAUSE_PAGE_CASES_ADDR = 0x000C3ACC;
constexpr uint32_t PAUSE_INPUT_CASES_ADDR = 0x000C4978;
constexpr uint32_t PAUSE_ITEM_CASES_ADDR = 0x000C4990;

// The zoom view's overlay (screen class 3): its scan line strip, dial and frame piece sprites, its
// four frame textures and their names, and the dial's name.
constexpr uint32_t ZOOM_STRIP_SPRITE_ADDR = 0x0021CC04;
constexpr uint32_t ZOOM_DIAL_SPRITE_ADDR = 0x0021CC40;
constexpr uint32_t ZOOM_PIECE_SPRITE_ADDR = 0x0021CC7C;
constexpr uint32_t ZOOM_TEXTURES_ADDR = 0x0021CCB8;
constexpr uint32_t ZOOM_TEXTURE_NAMES_ADDR[4] = {0x001A3904, 0x001A38EC, 0x001A38D4, 0x001A38C0};
constexpr uint32_t ZOOM_DIAL_NAME_ADDR = 0x001A38AC;
