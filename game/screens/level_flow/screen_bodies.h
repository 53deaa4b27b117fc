// Screens I: the instance bodies of the screens that frame a level, each the ScreenObject head of
// group 13 followed by the class's own words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/screen_view_records.h"

// The level-end screen (screen class 27, 360 bytes): a title, two choice panels and the
// information screen of class 5 above them.
struct LevelEndScreenBody {
  ScreenObject head;
  uint32_t info_screen;   // the class-5 information screen while open, else 0
  uint32_t info_open;     // 1 once the information panel has been (re)opened
  int32_t panel_mode;     // mode of the last panel call; -1 while it runs (written only)
  uint32_t show_title;    // non-zero: draw the title sprite
  uint32_t show_header;   // non-zero: draw the header sprite
  uint32_t saved_vibration;  // the vibration setting found at set-up (not read)
  int32_t panel_rect[4];  // the 330 x 260 panel area
  uint32_t option_frames[2];  // frame elements (class 2) of the two choices
  uint32_t option_texts[2];   // text elements (class 1) of the two choices
  uint32_t hint_icon_a;       // picture label (class 22) at 381,374
  uint32_t hint_icon_b;       // picture label (class 22) at 290,374
  int32_t selected_choice;    // 0 or 1
};
static_assert(sizeof(LevelEndScreenBody) == 0x168);
static_assert(offsetof(LevelEndScreenBody, info_screen) == 0x124 && offsetof(LevelEndScreenBody, show_title) == 0x130);
static_assert(offsetof(LevelEndScreenBody, saved_vibration) == 0x138 && offsetof(LevelEndScreenBody, panel_rect) == 0x13C);
static_assert(offsetof(LevelEndScreenBody, option_frames) == 0x14C && offsetof(LevelEndScreenBody, option_texts) == 0x154);
static_assert(offsetof(LevelEndScreenBody, hint_icon_a) == 0x15C && offsetof(LevelEndScreenBody, selected_choice) == 0x164);

// The loading screen (screen class 13, 408 bytes): the entry's backdrop, title strip and texts,
// a hint, two spinners and, once loading has finished, the prompt to go on.
struct LoadingScreenBody {
  ScreenObject head;
  int32_t load_entry_index;  // the catalogue entry being loaded (creation record +0x20)
  int32_t load_entry_group;  // its group word
  uint32_t title_text;       // UI texts of the entry's title, second line and hint (0 none)
  uint32_t subtitle_text;
  uint32_t hint_text;
  float spin_angle_a, spin_angle_b;
  uint32_t box_element;  // the frame behind the texts (groups 0 to 4 only)
  int32_t box_rect[4];
  uint32_t prompt_element;  // shown once loading has finished
  SpriteRecord title_strip;  // the entry's 256 x 28 strip, origin centred
  uint32_t continue_flag;    // 1 after a confirm press once loading has finished
};
static_assert(sizeof(LoadingScreenBody) == 0x198);
static_assert(offsetof(LoadingScreenBody, load_entry_index) == 0x124 && offsetof(LoadingScreenBody, hint_text) == 0x134);
static_assert(offsetof(LoadingScreenBody, box_element) == 0x140 && offsetof(LoadingScreenBody, prompt_element) == 0x154);
static_assert(offsetof(LoadingScreenBody, title_strip) == 0x158 && offsetof(LoadingScreenBody, continue_flag) == 0x194);

// The per-entry texts and picture choices of the loading and results screens (20 bytes per
// catalogue entry, image data).
struct EntryScreenRecord {
  int32_t subtitle;     // UI text index of the entry's second line
  int32_t title;        // UI text index of its title line
  int32_t sheet_kind;   // title sheet 0 to 7
  int32_t row;          // row of the entry's strip in its sheet
  int32_t hint;         // -1: a random hint text
};
static_assert(sizeof(EntryScreenRecord) == 20);

// The in-game display of one player view (screen class 10, 448 bytes): the child elements it
// shows over that view, the overlay screen of class 20, the player object it belongs to and the
// screen rectangles of its four class sprites.
struct PlayerHudBody {
  ScreenObject head;
  uint32_t elem_c4;   // counter column
  uint32_t elem_c5;   // single gauge
  uint32_t elem_c7;   // hit-point gauge
  uint32_t elem_c26;  // shield gauge
  uint32_t elem_c8;   // target status bar
  uint32_t elem_c9;
  uint32_t elem_c10;
  uint32_t elem_c11;  // top caption
  uint32_t elem_c16;  // player counter label
  uint32_t elem_c23;  // picture panel
  uint32_t elem_extra;  // never written here; laid over the whole screen when set
  uint32_t elem_c13;  // prop marker
  uint32_t elem_c14;  // aim marker
  uint32_t elem_c15;  // linked-target marker
  uint32_t elem_c17;  // lead marker
  uint32_t elem_c19;  // lock marker
  uint32_t elem_c20;  // target marker
  uint32_t elem_c25;  // subtitle strip
  uint32_t elem_c27;  // flashing warning line
  uint32_t elem_c6;   // double gauge
  uint32_t child_screen;  // overlay screen of class 20
  uint32_t elem_c2;       // text box
  uint32_t player_object;
  Rect sprite_rect[4];  // a, b, c, d
};
static_assert(sizeof(PlayerHudBody) == 0x1C0);
static_assert(offsetof(PlayerHudBody, elem_c4) == 0x124 && offsetof(PlayerHudBody, elem_c26) == 0x130);
static_assert(offsetof(PlayerHudBody, elem_c8) == 0x134 && offsetof(PlayerHudBody, elem_c11) == 0x140);
static_assert(offsetof(PlayerHudBody, elem_extra) == 0x14C && offsetof(PlayerHudBody, elem_c13) == 0x150);
static_assert(offsetof(PlayerHudBody, elem_c20) == 0x164 && offsetof(PlayerHudBody, elem_c27) == 0x16C);
static_assert(offsetof(PlayerHudBody, elem_c6) == 0x170 && offsetof(PlayerHudBody, child_screen) == 0x174);
static_assert(offsetof(PlayerHudBody, player_object) == 0x17C && offsetof(PlayerHudBody, sprite_rect) == 0x180);

// The status box (screen class 6, 312 bytes): one framed panel over its rectangle, ended by its
// instance timer.
struct StatusBoxBody {
  ScreenObject head;
  int32_t unused;      // cleared by the set-up
  Rect inner;          // the rectangle inset by 10 left and right, 5 top and bottom
};
static_assert(sizeof(StatusBoxBody) == 0x138 && offsetof(StatusBoxBody, inner) == 296);
