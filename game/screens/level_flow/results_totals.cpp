// Results screen totals: the two-player match outcome, the players' counter pairs and shares, the
// panel's subtitle, and the pulse and fade of the screen's lines.
#include <cstdlib>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/game_tables.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/scratch_string.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_format.h"

namespace {

// count / total × scale, stored as 100.0 when it comes out above the scale; 0.0 when either is 0.
float share(int32_t count, int32_t total, F87 scale) {
  if (count == 0 || total == 0) return 0.0f;
  // With a scale of 100, 3 out of 4 gives 75, while 5 out of 4 gives 125, which the next line
  // stores as 100. The zero test above keeps this division from having a zero divisor.
  const F87 p = F87(count) / F87(total) * scale;
  return p > scale ? 100.0f : p.to_float();
}

// The absolute difference, taken in F87 so that the operands are not rounded to float again before
// the comparison with the gap limit.
F87 gap(float a, float b) {
  const F87 d = F87(a) - F87(b);
  return d < F87(0) ? -d : d;
}

// The first test that matches decides the text, so the order is the priority: sweep, even match,
// leading, one-sided, plain. It reads the stored shares and panel mode, so both must be up to date
// before the call.
int32_t subtitle_text(int32_t a, int32_t b, uint32_t leading) {
  const uint32_t limit = static_cast<uint32_t>(guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR));
  const uint32_t t = play_time_ms();
  const int32_t mode = results_panel_mode();
  const F87 even_share(guest_read<float>(RESULTS_EVEN_SHARE_ADDR));
  const F87 even_gap(guest_read<double>(RESULTS_EVEN_GAP_ADDR));
  const F87 low_share(guest_read<float>(RESULTS_LOW_SHARE_ADDR));
  // Widened to 64 bits before the subtraction, so two scores far apart cannot overflow.
  const uint32_t difference = static_cast<uint32_t>(std::abs(static_cast<int64_t>(a) - b));
  // A sweep is a score gap equal to the whole limit, such as 5 to 0 with a limit of 5. The fast
  // text then needs a play time under 5 x 30000 = 150000 ms.
  if (difference == limit) return t < limit * 30000u ? RESULTS_TEXT_SWEEP_FAST : RESULTS_TEXT_SWEEP;
  // An even match needs both shares of column 0 above the threshold and each within the gap of its
  // column 1 counterpart. With a limit of 5, the long variant starts above 300000 ms.
  if (F87(results_percent_a(0)) > even_share && F87(results_percent_b(0)) > even_share &&
      gap(results_percent_a(0), results_percent_a(1)) < even_gap &&
      gap(results_percent_b(0), results_percent_b(1)) < even_gap)
    return limit * 60000u < t ? RESULTS_TEXT_EVEN_LONG : RESULTS_TEXT_EVEN;
  if (leading) return RESULTS_TEXT_LEADING;
  // The mode is used as a column index below, so -1 (no winner) has to leave here.
  if (mode < 0 || t <= limit * 60000u) return RESULTS_TEXT_PLAIN;
  return F87(results_percent_a(mode)) < low_share && F87(results_percent_b(mode)) < low_share ? RESULTS_TEXT_ONE_SIDED
                                                                                               : RESULTS_TEXT_PLAIN;
}

// One integer through a format, appended to the text at `buffer`. The part is formatted into a
// scratch text of its own first, as the game does, with more room than the few characters a
// part's format gives.
void append_part(uint32_t buffer, uint32_t format, uint32_t value) {
  // Bounds the copy below: at most 63 characters and the terminator are appended, and the caller's
  // buffer must have room for them.
  constexpr uint32_t PART_BYTES = 64;
  GuestStackFrame frame;
  const uint32_t part = frame.alloc(PART_BYTES);
  const uint32_t arg = frame.alloc(4);
  if (!part || !arg) return;
  // The formatter takes the address of its arguments, so the single value is placed in guest
  // memory and its address passed as the list.
  guest_write<uint32_t>(arg, value);
  crt_vsprintf(part, format, arg);
  // The search for the end has no practical bound, so the buffer must already hold a terminated
  // text, even if an empty one.
  const uint32_t end = buffer + guest_text_length(buffer, 0xFFFFFFFFu);
  guest_text_copy(end, part, guest_text_length(part, PART_BYTES - 1) + 1);
}

// One of the two status values: its count and its share (a double: two words, low first).
uint32_t format_status_value(uint32_t text, int32_t count, float share) {
  uint32_t words[2];
  const double d = share;
  // A share of 75.0 becomes the words 0 and 0x4052C000, which the format reads back as one double
  // after the count.
  std::memcpy(words, &d, sizeof d);
  return format_scratch_string(current_table_entry(text), {static_cast<uint32_t>(count), words[0], words[1]});
}

}  // namespace

void results_cursor_rect(uint32_t rect, int32_t height) {
  const int32_t left = static_cast<int32_t>(results_cursor_x()), top = static_cast<int32_t>(results_cursor_y());
  // The right edge stays 5 inside the safe area whatever the cursor's x; only the height is the
  // caller's choice.
  set_rect(rect, left, top, guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).right - 5, top + height);
}

void results_advance_cursor(uint32_t advance_addr) {
  results_cursor_y() = (F87(results_cursor_y()) + F87(guest_read<float>(advance_addr))).to_float();
}

void screen22_draw_time_line() {
  GuestStackFrame frame;
  const uint32_t time = frame.alloc(256);
  const uint32_t rect = frame.alloc(16);
  // Without both allocations the line is skipped and the cursor does not move.
  if (!time || !rect) return;
  screen22_format_time(time, play_time_ms());
  // The formatted time is itself an argument here: its guest address goes into the play-time text,
  // so it has to be complete before this call.
  format_scratch_string(current_table_entry(RESULTS_TEXT_PLAY_TIME), {time});
  results_cursor_rect(rect, 18);
  text_set_param(16.0f);
  text_print_wrapped(rect, RESULTS_LINE_COLOUR, current_scratch_string(), 7, 0.0f);
  results_advance_cursor(STATUS_TITLE_ADVANCE_ADDR);
}

void screen22_draw_status_lines() {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16);
  if (!rect) return;
  // Kept so that the caller's text size can be put back at the end; the early return above comes
  // before any change to it.
  const float previous = text_set_param(16.0f).to_float();
  results_cursor_rect(rect, 18);
  format_scratch_string(current_table_entry(RESULTS_TEXT_STATUS), {});
  text_set_param(16.0f);
  text_print_wrapped(rect, RESULTS_LINE_COLOUR, current_scratch_string(), 7, 0.0f);
  results_advance_cursor(LIST_MENU_STRIP_INSET_ADDR);
  results_cursor_rect(rect, 16);
  // A reference, so the switch below is stored and the next draw shows the other value.
  int32_t& state = results_section_state(RESULTS_STATUS_SECTION);
  const ResultsPulseFade& fade = results_pulse_fade();
  const bool first = state == 0 || state == -1;
  if (first)
    format_status_value(RESULTS_TEXT_STATUS_A, results_total_a(0), results_percent_a(0));
  else
    format_status_value(RESULTS_TEXT_STATUS_B, results_total_b(0), results_percent_b(0));
  text_set_param(14.0f);
  // The alpha fills the top byte, which relies on the fade staying within 0 to 255, as
  // screen22_step_pulse_fade keeps it.
  const uint32_t colour = static_cast<uint32_t>(fade.fade_alpha) << 24 | RESULTS_VALUE_RGB;
  text_print_wrapped(rect, colour, current_scratch_string(), 3, 0.0f);
  // The values swap only while the line is fully transparent, so the change is not seen. The hold
  // passes through 0 for one fade step per dark period; drawing twice within that step would swap
  // the value back.
  if (fade.fade_alpha == 0 && fade.fade_hold == 0) state = first ? 1 : 0;
  results_advance_cursor(RESULTS_STATUS_ADVANCE_ADDR);
  text_set_param(previous);
}

void screen22_format_time(uint32_t buffer, uint32_t ms) {
  // append_part looks for the end of the text, so the buffer has to start as an empty one.
  guest_write<uint8_t>(buffer, 0);
  // For example, 3725000 ms gives 1 hour, 2 minutes and 5 seconds. Part seconds are dropped.
  const uint32_t hours = ms / 3600000u, minutes = ms / 60000u % 60u, seconds = ms / 1000u % 60u;
  if (hours != 0) append_part(buffer, RESULTS_TIME_HOURS_FORMAT_ADDR, hours);  // into the empty text
  append_part(buffer, minutes < 10 ? RESULTS_TIME_MINUTES_LOW_FORMAT_ADDR : RESULTS_TIME_HOURS_FORMAT_ADDR, minutes);
  append_part(buffer, seconds < 10 ? RESULTS_TIME_SECONDS_LOW_FORMAT_ADDR : RESULTS_TIME_SECONDS_FORMAT_ADDR, seconds);
}

// Fills the results in dependency order: scores and mode, counters, shares, then the subtitle that
// reads them. Outside a two-player match the panel mode and subtitle keep their values.
void screen22_compute_totals(int32_t two_player) {
  int32_t a = 0, b = 0;
  if (two_player) {
    a = slot_table_int_value(RESULTS_MATCH_SLOT_A);
    b = slot_table_int_value(RESULTS_MATCH_SLOT_B);
    const int32_t limit = guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR);
    // With a limit of 5, 5 to 3 gives 0, 3 to 5 gives 1 and 4 to 3 gives -1. Equal scores at the
    // limit give 0.
    results_panel_mode() = a < limit && b < limit ? -1 : (a < b ? 1 : 0);
    // One line per two-player results screen: what the match ended at.
    static constexpr const char* OUTCOMES[3] = {"no winner", "player 1 wins", "player 2 wins"};
    // Adding 1 turns the modes -1, 0 and 1 into the indices 0, 1 and 2.
    log_line("[FRONT] the match ends %d to %d (score limit %d): %s", a, b, limit, OUTCOMES[results_panel_mode() + 1]);
  }
  const uint32_t leading =
      player_stats_read(RESULTS_TOTAL_A_ADDR, RESULTS_COUNT_A_ADDR, RESULTS_TOTAL_B_ADDR, RESULTS_COUNT_B_ADDR);
  const F87 scale(guest_read<float>(RESULTS_SHARE_SCALE_ADDR));
  for (int column = 0; column < 2; ++column)
    results_percent_a(column) = share(results_count_a(column), results_total_a(column), scale);
  for (int column = 0; column < 2; ++column)
    results_percent_b(column) = share(results_count_b(column), results_total_b(column), scale);
  if (two_player) results_subtitle_text() = subtitle_text(a, b, leading);
}

void screen22_step_pulse_fade() {
  ResultsPulseFade& s = results_pulse_fade();
  // Runs between 55 and 255 by 1 a step, so each way takes 200 steps. Clamping at the ends also
  // sets the direction.
  s.pulse_alpha += s.pulse_step;
  if (s.pulse_alpha >= 255) {
    s.pulse_alpha = 255;
    s.pulse_step = -1;
  } else if (s.pulse_alpha <= 55) {
    s.pulse_alpha = 55;
    s.pulse_step = 1;
  }
  s.fade_alpha += s.fade_step;
  if (s.fade_alpha >= 255) {
    s.fade_alpha = 255;
    s.fade_step = 0;
    // The hold counts down only at the ends of the fade. From 30, the line stays at 255 for 31
    // steps, then falls by 5 a step.
    if (--s.fade_hold < 0) {
      s.fade_step = -5;
      s.fade_hold = 5;
    }
  } else if (s.fade_alpha <= 0) {
    s.fade_alpha = 0;
    s.fade_step = 0;
    // From 5, the hold keeps the line at 0 for 6 steps before it rises again, reaching 255 after
    // 51 steps.
    if (--s.fade_hold < 0) {
      s.fade_step = 5;
      s.fade_hold = 30;
    }
  }
}
