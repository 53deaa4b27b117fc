// Results screen (screen class 22): the values its panel and status lines show, computed once
// as it is set up, and the pulse and fade that its lines are drawn with.
#pragma once
#include <cstdint>

#include "generated/screens_1/screens_1_constants.h"
#include "runtime/guest_memory.h"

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
