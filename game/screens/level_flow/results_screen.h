// Results screen (screen class 22): what the outer flow shows after a level. Over the group's
// backdrop, a heading, a frame, a list of choices (go on, save, leave) and two button prompts,
// and right of the list a column of lines: the play time, the status lines and the result
// sections, or for the two-player group the two-column statistics panel. Its one output is its
// result word: 0 goes on to the next catalogue entry, -1 back to the front end. The values its
// panel and lines show are computed once as it is set up; its lines fade and pulse.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"  // played_entry_was_done
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "runtime/guest_memory.h"

// The screen's body (0x150 bytes): the screen head, then the class's words.
struct ResultsScreenBody {
  ScreenObject head;
  uint32_t frame_element;   // frame (element class 2), 0 when it could not be made
  uint32_t save_screen;     // the save screen (class 18) while open, else 0
  uint32_t icon_element_a;  // button prompt (element class 22) at the bottom right
  uint32_t icon_element_b;  // button prompt left of it, shown only while the save screen is open
  uint32_t menu_list;       // the list box of choices (screen class 17)
  int32_t save_open;        // 1 while the save screen is open
  int32_t entry_index;      // the selected catalogue entry at set-up
  int32_t entry_group;      // its group; 7 is the two-player variant
  int32_t reserved_144;
  int32_t input_locked;     // non-zero: no input, and only the backdrop is drawn
  int32_t result;           // 0 next entry, -1 front end
};
static_assert(sizeof(ResultsScreenBody) == 0x150);
static_assert(offsetof(ResultsScreenBody, frame_element) == 0x124 && offsetof(ResultsScreenBody, menu_list) == 0x134);
static_assert(offsetof(ResultsScreenBody, save_open) == 0x138 && offsetof(ResultsScreenBody, entry_group) == 0x140);
static_assert(offsetof(ResultsScreenBody, input_locked) == 0x148 && offsetof(ResultsScreenBody, result) == 0x14C);
constexpr uint32_t RESULTS_SCREEN_CLASS = 22;
constexpr int32_t RESULTS_TWO_PLAYER_GROUP = 7;

inline int32_t& results_panel_mode() { return guest_ref<int32_t>(RESULTS_PANEL_MODE_ADDR); }
inline int32_t& results_subtitle_text() { return guest_ref<int32_t>(RESULTS_SUBTITLE_TEXT_ADDR); }
inline int32_t& results_total_a(int column) { return guest_ref<int32_t>(RESULTS_TOTAL_A_ADDR + 4 * column); }
inline int32_t& results_count_a(int column) { return guest_ref<int32_t>(RESULTS_COUNT_A_ADDR + 4 * column); }
inline int32_t& results_total_b(int column) { return guest_ref<int32_t>(RESULTS_TOTAL_B_ADDR + 4 * column); }
inline int32_t& results_count_b(int column) { return guest_ref<int32_t>(RESULTS_COUNT_B_ADDR + 4 * column); }
inline float& results_percent_a(int column) { return guest_ref<float>(RESULTS_PERCENT_A_ADDR + 4 * column); }
inline float& results_percent_b(int column) { return guest_ref<float>(RESULTS_PERCENT_B_ADDR + 4 * column); }

inline float& results_cursor_x() { return guest_ref<float>(RESULTS_CURSOR_X_ADDR); }
inline float& results_cursor_y() { return guest_ref<float>(RESULTS_CURSOR_Y_ADDR); }
inline int32_t& results_section_state(int section) { return guest_ref<int32_t>(RESULTS_SECTION_STATE_ADDR + 4 * section); }
inline int32_t& results_section_count(int section) { return guest_ref<int32_t>(RESULTS_SECTION_COUNT_ADDR + 4 * section); }
inline uint32_t& results_screen_handle() { return guest_ref<uint32_t>(RESULTS_SCREEN_HANDLE_ADDR); }
// The section-0 list: the entries the played one made available, and the next group (0 none).
inline int32_t& results_new_entry_count() { return guest_ref<int32_t>(RESULTS_NEW_ENTRY_COUNT_ADDR); }
inline int32_t& results_new_entry(int i) { return guest_ref<int32_t>(RESULTS_NEW_ENTRIES_ADDR + 4 * i); }
inline int32_t& results_next_group() { return guest_ref<int32_t>(RESULTS_NEXT_GROUP_ADDR); }
// Section states: not drawn, one still line, several lines from the first, the section's extra
// line (section 0's next group, section 4's level line).
constexpr int32_t SECTION_EMPTY = -101, SECTION_STILL = -100, SECTION_FIRST = -1, SECTION_EXTRA = -2;

// The pulse swings between 55 and 255; the fade climbs to 255 by 5 a frame, holds, falls to 0 and
// holds again. One fade cycle ends in the one frame where fade and hold are both 0.
struct ResultsPulseFade {
  int32_t pulse_alpha, fade_alpha, pulse_step, fade_step, fade_hold;
};
static_assert(sizeof(ResultsPulseFade) == 20);
inline ResultsPulseFade& results_pulse_fade() { return guest_ref<ResultsPulseFade>(RESULTS_PULSE_ALPHA_ADDR); }

// Fills the panel values: the four counter pairs of the players, the two shares per column (at
// most 100.0, 0.0 where a count or total is 0) and, for the two-player variant (two_player
// non-zero), the match outcome and the panel's subtitle text. Without two_player those two keep
// their values.
void screen22_compute_totals(int32_t two_player);
// Writes the time text of `ms` milliseconds into the guest text at `buffer`: hours (left out when 0),
// minutes and seconds, each part through the image's format for its size.
void screen22_format_time(uint32_t buffer, uint32_t ms);
// The play-time line at the text cursor (leaves the text size at 16), then the status heading
// and the line that shows the first or the second status value in the fading colour, switching
// between them once per fade cycle (restores the text size). Each moves the cursor down.
void screen22_draw_time_line();
void screen22_draw_status_lines();
// Moves the pulse and the fade one frame on; run after every complete draw of the screen.
void screen22_step_pulse_fade();
// The two-player panel: header by the outcome, the play time and four rows of two columns.
void screen22_draw_stats_panel();

// The line routines' shared steps: a rectangle at the text cursor to 5 short of the screen's
// right edge, `height` tall; the cursor moved down by the image float at `advance_addr`.
void results_cursor_rect(uint32_t rect, int32_t height);
void results_advance_cursor(uint32_t advance_addr);

// ---------------------------------------------------------------- the class
uint32_t screen22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen22_class_load();
void screen22_class_unload();
void screen22_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void screen22_update(uint32_t handle, uint32_t body);
void screen22_draw(uint32_t handle, uint32_t body);
void screen22_teardown(uint32_t handle, uint32_t body);
// The tick callback: runs the pending save-game operation; its answer.
uint32_t screen22_tick(uint32_t header, uint32_t body);
// The backdrop behind the save screen's message boxes; the argument is not read.
void screen22_draw_backdrop(uint32_t argument);
// One whole frame of the screen outside the screen loop: 1, or 0 when the handle is stale.
uint32_t screen22_render_frame(uint32_t screen);
// The result word and the input lock by handle (a stale handle reads -1, the front end, and
// writes nothing).
int32_t screen22_result(uint32_t screen);
void screen22_set_input_lock(uint32_t screen, int32_t value);

// ---------------------------------------------------------------- the result sections
// Set-up: each counts its section's lines in the level's award list and gives the section its
// starting state.
void screen22_count_bonus_entries(uint32_t body);
void screen22_collect_new_entries(uint32_t body);
void screen22_count_flag_gains(uint32_t body);
void screen22_count_special_gains(uint32_t body);
void screen22_count_rank_gains(uint32_t body);
// Draw: each draws its heading and its current line at the text cursor and moves it down; a
// section with several lines moves on to the next at the end of each fade cycle.
void screen22_draw_new_entries(uint32_t body);
void screen22_draw_bonus_entries(uint32_t body);
void screen22_draw_flag_gains(uint32_t body);
void screen22_draw_special_gains(uint32_t body);
void screen22_draw_rank_gains(uint32_t body);
void screen22_draw_entry_note(uint32_t body);
