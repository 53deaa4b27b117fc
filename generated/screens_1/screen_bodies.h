// Screens I: the instance bodies of the screens that frame a level, each the ScreenObject head of
// group 13 followed by the class's own words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/render_front_end/screen_view_records.h"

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
