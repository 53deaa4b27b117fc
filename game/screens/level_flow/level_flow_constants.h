// The level-flow screens: the guest globals of the level-end, loading and results screens, the
// in-game display and the status notices, and the constants of the game image their routines
// read at their guest addresses. (The level type's are in game/level/level_constants.h.)
#pragma once
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/level/level_constants.h"
#include "game/math/shared_floats.h"
#include "game/render_front_end/view_constants.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- the level-end screen (class 27)
// The class-wide pictures and sounds: the header strip and the title (SpriteRecords), the two
// move sounds played in turn (a 72-byte ResourceHandleList) and the press sound (a SoundSet).
constexpr uint32_t LEVEL_END_HEADER_SPRITE_ADDR = 0x001E63E4;
constexpr uint32_t LEVEL_END_TITLE_SPRITE_ADDR = 0x001E6420;
constexpr uint32_t LEVEL_END_MOVE_SOUNDS_ADDR = 0x001E6460;
constexpr uint32_t LEVEL_END_PRESS_SOUND_ADDR = 0x001E64A8;
// The names of the title picture, the press sound and the move sound (the header strip's picture
// is the list menus' strip texture).
constexpr uint32_t LEVEL_END_TITLE_NAME_ADDR = 0x0018F800;
constexpr uint32_t LEVEL_END_PRESS_NAME_ADDR = 0x0018F760;
constexpr uint32_t LEVEL_END_MOVE_NAME_ADDR = 0x0018F7A0;
// The header strip's first offset (C0); its other two (C4, C8) are the image's floats at the
// roll margin and the strip inset, the height addend its interpolation constant.
constexpr uint32_t LEVEL_END_HEADER_X_ADDR = 0x0018F7E0;
inline float K_LEVEL_END_HEADER_X() { return guest_read<float>(LEVEL_END_HEADER_X_ADDR); }

// ---------------------------------------------------------------- the loading screen (class 13)
constexpr uint32_t LOADING_SCREEN_HANDLE_ADDR = 0x001EA854;
constexpr uint32_t LOADING_DONE_ADDR = 0x001EA9C4;
constexpr uint32_t LOADING_TITLE_SHEET_ADDR = 0x001EA9C0;
// The screen's backdrop, and the five class-wide sprites: two cut from picture A, three from B.
constexpr uint32_t LOADING_BACKDROP_ADDR = 0x001EA984;
constexpr uint32_t LOADING_SPRITE_BAR_ADDR = 0x001EA948;
constexpr uint32_t LOADING_SPRITE_SMALL_ADDR = 0x001EA90C;
constexpr uint32_t LOADING_SPRITE_HUB_ADDR = 0x001EA8D0;
constexpr uint32_t LOADING_SPRITE_SPIN_A_ADDR = 0x001EA894;
constexpr uint32_t LOADING_SPRITE_SPIN_B_ADDR = 0x001EA858;
// 25 UI text indices of the hints.
constexpr uint32_t LOADING_HINT_TEXTS_ADDR = 0x001B0A90;
constexpr uint32_t LOADING_HINT_COUNT = 25;
// Picture A (also the sixth title sheet); picture B is the overlay texture of the render views.
constexpr uint32_t LOADING_PICTURE_A_NAME_ADDR = 0x0018FA30;
// The per-entry records of the loading and results screens.
constexpr uint32_t ENTRY_SCREEN_RECORDS_ADDR = 0x001B0AF8;
// The group backdrops' names: groups 1 to 6, and the fallback (group 7 and any other value).
constexpr uint32_t BACKDROP_NAME_ADDRS[6] = {0x0018FAF0, 0x0018FAD4, 0x0018FAB8, 0x0018FA9C, 0x0018FA80, 0x0018FA64};
constexpr uint32_t BACKDROP_FALLBACK_NAME_ADDR = 0x0018FA4C;
// The title sheets' names, kinds 0 to 6 (kind 5 is picture A; kind 7 has no sheet).
constexpr uint32_t TITLE_SHEET_NAME_ADDRS[7] = {0x0018FB98, 0x0018FB7C, 0x0018FB60, 0x0018FB44,
                                                0x0018FB28, LOADING_PICTURE_A_NAME_ADDR, 0x0018FB0C};
// Layout floats of the loading screen's draw: the text block's shift left of the centre, the
// loaded share that finishes loading, the spinners' turn per frame, the text block's x offset
// and the bar's y offset, and the headings' rows.
constexpr uint32_t LOADING_BLOCK_SHIFT_ADDR = 0x0018FA2C;  // also the message log list's left of the centre
constexpr uint32_t LOADING_DONE_SHARE_ADDR = POOL_FLOAT_18F53C_ADDR;
constexpr uint32_t LOADING_SPIN_STEP_ADDR = POOL_FLOAT_18FA1C_ADDR;
constexpr uint32_t LOADING_BLOCK_X_ADDR = 0x0018FA18;
constexpr uint32_t LOADING_BAR_Y_ADDR = 0x0018FA14;
constexpr uint32_t HEADING_SHADOW_Y_ADDR = 0x0018F9C4;
constexpr uint32_t HEADING_TEXT_Y_ADDR = POOL_FLOAT_18F430_ADDR;
constexpr uint32_t STRIP_SHADOW_Y_ADDR = POOL_FLOAT_18F9C0_ADDR;
constexpr uint32_t STRIP_Y_ADDR = 0x0018F9C8;
constexpr uint32_t PAIR_HEADING_SHADOW_Y_ADDR = 0x0018FA28;
constexpr uint32_t PAIR_HEADING_TEXT_Y_ADDR = POOL_FLOAT_18FA24_ADDR;
constexpr uint32_t LONE_STRIP_SHADOW_Y_ADDR = 0x0018FA20;
inline float K_LOADING(uint32_t addr) { return guest_read<float>(addr); }

// ---------------------------------------------------------------- the results screen's globals
constexpr uint32_t RESULTS_PANEL_MODE_ADDR = 0x001EA6D8;   // two-player outcome: -1, 0 or 1
constexpr uint32_t RESULTS_COUNT_B_ADDR = 0x001EA6DC;      // int32[2], per player column
constexpr uint32_t RESULTS_TOTAL_B_ADDR = 0x001EA6E4;      // int32[2]
constexpr uint32_t RESULTS_COUNT_A_ADDR = 0x001EA6EC;      // int32[2]
constexpr uint32_t RESULTS_TOTAL_A_ADDR = 0x001EA6F4;      // int32[2]
constexpr uint32_t RESULTS_PERCENT_A_ADDR = 0x001EA7FC;    // float[2]
constexpr uint32_t RESULTS_PERCENT_B_ADDR = 0x001EA804;    // float[2]
constexpr uint32_t RESULTS_SUBTITLE_TEXT_ADDR = 0x001B0A74;  // text index of the panel's second heading
constexpr uint32_t RESULTS_PULSE_ALPHA_ADDR = 0x001B0A60;  // 55..255
constexpr uint32_t RESULTS_FADE_ALPHA_ADDR = 0x001B0A64;   // 0..255
constexpr uint32_t RESULTS_PULSE_STEP_ADDR = 0x001B0A68;   // +1 or -1
constexpr uint32_t RESULTS_FADE_STEP_ADDR = 0x001B0A6C;    // +5, -5 or 0
constexpr uint32_t RESULTS_FADE_HOLD_ADDR = 0x001B0A70;    // frames left at the top or bottom of the fade
// Image floats the totals compare with, under the names their first readers gave them: the share
// scale, the share both first columns must pass for an even match, the largest gap between the
// two columns' shares of that match (a double), and the share below which a winner is called
// one-sided.
constexpr uint32_t RESULTS_SHARE_SCALE_ADDR = TIMER_DAMAGE_FACTOR_ADDR;
constexpr uint32_t RESULTS_EVEN_SHARE_ADDR = AIM_SCATTER_FACTOR_ADDR;
constexpr uint32_t RESULTS_EVEN_GAP_ADDR = FOLLOW_B_FAR_THRESHOLD_ADDR;
constexpr uint32_t RESULTS_LOW_SHARE_ADDR = KIND_SCALE_ADDR;
// The subtitle texts of the two-player panel.
constexpr int32_t RESULTS_TEXT_SWEEP_FAST = 0x73D, RESULTS_TEXT_SWEEP = 0x73C;
constexpr int32_t RESULTS_TEXT_EVEN_LONG = 0x73F, RESULTS_TEXT_EVEN = 0x73E;
constexpr int32_t RESULTS_TEXT_LEADING = 0x740, RESULTS_TEXT_ONE_SIDED = 0x741, RESULTS_TEXT_PLAIN = 0x74B;
// The two match counters' slots of the slot table.
constexpr int32_t RESULTS_MATCH_SLOT_A = 0x41, RESULTS_MATCH_SLOT_B = 0x42;
// The formats of the play time's parts: hours (and minutes of 10 or more), minutes below 10,
// seconds of 10 or more and seconds below 10; each takes one integer.
constexpr uint32_t RESULTS_TIME_HOURS_FORMAT_ADDR = 0x0018F980;
constexpr uint32_t RESULTS_TIME_MINUTES_LOW_FORMAT_ADDR = 0x0018F978;
constexpr uint32_t RESULTS_TIME_SECONDS_FORMAT_ADDR = 0x0018F970;
constexpr uint32_t RESULTS_TIME_SECONDS_LOW_FORMAT_ADDR = 0x0018F974;
// The text cursor of the results screen's line routines, and the seven states of its result
// sections (the sixth is the status line's switch between its two values).
constexpr uint32_t RESULTS_CURSOR_Y_ADDR = 0x001EA7F4;
constexpr uint32_t RESULTS_CURSOR_X_ADDR = 0x001EA7F8;
constexpr uint32_t RESULTS_SECTION_STATE_ADDR = 0x001EA7D0;
constexpr int RESULTS_STATUS_SECTION = 5;
// Texts of the play-time line (a format taking the time text), the status heading and the two
// status values (formats taking an int32 and a double).
constexpr uint32_t RESULTS_TEXT_PLAY_TIME = 0x79C, RESULTS_TEXT_STATUS = 0x739;
constexpr uint32_t RESULTS_TEXT_STATUS_A = 0x79D, RESULTS_TEXT_STATUS_B = 0x7AC;
constexpr uint32_t RESULTS_LINE_COLOUR = 0xFFC4CAD0, RESULTS_VALUE_RGB = 0x0092BAE2;

// ---------------------------------------------------------------- the in-game display (class 10)
constexpr uint32_t PLAYER_HUD_CLASS = 10;
constexpr uint32_t HUD_OVERLAY_SCREEN_CLASS = 20;
// Every element and the overlay screen are placed relative to the screen extent's top-left corner.
constexpr uint32_t HUD_PLACED_IN_EXTENT = 15;
// The class sprites: the split-screen divider, then d, c, b, a; the two sound sets.
constexpr uint32_t HUD_DIVIDER_SPRITE_ADDR = 0x001E6A9C;
constexpr uint32_t HUD_SPRITE_D_ADDR = 0x001E6AD8;
constexpr uint32_t HUD_SPRITE_C_ADDR = 0x001E6B14;
constexpr uint32_t HUD_SPRITE_B_ADDR = 0x001E6B50;
constexpr uint32_t HUD_SPRITE_A_ADDR = 0x001E6B8C;
constexpr uint32_t HUD_SOUND_A_ADDR = 0x001E6BC8;
constexpr uint32_t HUD_SOUND_B_ADDR = 0x001E6BCC;
// The name of the display's picture sheet (its two sounds' names are the resource system's).
constexpr uint32_t HUD_TEXTURE_NAME_ADDR = 0x0018F8D0;
// The UI text of the display's text box.
constexpr uint32_t HUD_TEXT_BOX_TEXT = 876;
constexpr uint32_t HUD_TEXT_BOX_EXTENT = 0x96000000u;

// ---------------------------------------------------------------- status notices and the status box
constexpr uint32_t STATUS_NOTICES_ADDR = 0x001BCC00;  // 24 StatusNotice entries
constexpr uint32_t STATUS_NOTICE_COUNT = 24;
constexpr uint32_t STATUS_STREAM_PENDING_ADDR = 0x001BE644;
constexpr uint32_t STATUS_SCREEN_HANDLE_ADDR = 0x001BE648;
// Non-zero while gameplay runs held with its sound muted: notices are logged but not shown.
constexpr uint32_t GAMEPLAY_HOLD_WORD_ADDR = 0x001BC470;
// The queue's selection starts above every post time it takes as the oldest.
constexpr uint32_t STATUS_NOTICE_NO_TIME = 999999;
constexpr uint32_t STATUS_BOX_CLASS = 6;
constexpr uint32_t STATUS_BOX_PANEL_EXTENT = 0xFF232396u;
constexpr int32_t STATUS_BOX_INSET_X = 10, STATUS_BOX_INSET_Y = 5;
// The class's other globals: the live screen, its three class pictures (caption, the entry's
// title strip, the group's backdrop; SpriteRecords), its two sound sets and the counts of the
// seven result sections.
constexpr uint32_t RESULTS_SCREEN_HANDLE_ADDR = 0x001EA6FC;
constexpr uint32_t RESULTS_CAPTION_SPRITE_ADDR = 0x001EA700;
constexpr uint32_t RESULTS_BANNER_SPRITE_ADDR = 0x001EA73C;
constexpr uint32_t RESULTS_BACKDROP_SPRITE_ADDR = 0x001EA778;
constexpr uint32_t RESULTS_SECTION_COUNT_ADDR = 0x001EA7B4;
constexpr uint32_t RESULTS_SOUND_MOVE_ADDR = 0x001EA7EC;
constexpr uint32_t RESULTS_SOUND_PRESS_ADDR = 0x001EA7F0;
// The list's item texts: three for ordinary entries, two for the two-player group.
constexpr uint32_t RESULTS_LIST_TEXTS_ADDR = 0x001B0A78;
constexpr uint32_t RESULTS_TWO_PLAYER_LIST_TEXTS_ADDR = 0x001B0A84;
// Section 0's list of entries made available (up to 16), their number and the next group.
constexpr uint32_t RESULTS_NEXT_GROUP_ADDR = 0x001EA68C;
constexpr uint32_t RESULTS_NEW_ENTRY_COUNT_ADDR = 0x001EA690;
constexpr uint32_t RESULTS_NEW_ENTRIES_ADDR = 0x001EA698;
constexpr int32_t RESULTS_NEW_ENTRIES_MAX = 16;
// The name of the caption picture (the press and move sounds' are among the sound table's names).
constexpr uint32_t RESULTS_CAPTION_NAME_ADDR = 0x0018F9EC;
// Image floats of the line routines: the advance after a heading or label line, after the
// panel's play time, after a panel row, the gap after a section, and the list box's drop below
// the screen's top.
constexpr uint32_t RESULTS_HEADING_ADVANCE_ADDR = 0x0018F9A8;
constexpr uint32_t RESULTS_PANEL_TIME_ADVANCE_ADDR = 0x0018F9A4;
constexpr uint32_t RESULTS_ROW_ADVANCE_ADDR = POOL_FLOAT_18F994_ADDR;
constexpr uint32_t RESULTS_SECTION_GAP_ADDR = 0x0018F9AC;
// The advance after the status value line (the first section's heading stands below it).
constexpr uint32_t RESULTS_STATUS_ADVANCE_ADDR = POOL_FLOAT_18F444_ADDR;
constexpr uint32_t RESULTS_LIST_DROP_ADDR = 0x0018FA10;
// Format strings: a heading with its count, a heading of two texts, a panel value after its
// column prefix (an int32, a double).
constexpr uint32_t RESULTS_COUNT_HEADING_FORMAT_ADDR = 0x0018F9B0;
constexpr uint32_t RESULTS_PAIR_HEADING_FORMAT_ADDR = 0x0018F9B8;
constexpr uint32_t RESULTS_ROW_INT_FORMAT_ADDR = 0x0018F998;
constexpr uint32_t RESULTS_ROW_SHARE_FORMAT_ADDR = 0x0018F988;
