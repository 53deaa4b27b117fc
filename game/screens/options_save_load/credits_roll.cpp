// Credits roll screen
// The credits' 130 lines roll upwards one pixel per update step through a text area under the
// title, each in a 30-pixel band, fading in over the 100 pixels above the area's bottom margin and
// out over the 100 below its top; the menu backdrop turns behind them. The screen never closes
// itself: its creator reads the finished flag, raised once the last line has rolled past.
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/backdrop.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_math.h"

// Class load allocates the line buffer and the title sprite that the screen's instances share, and
// set-up then fills the buffer from a fixed layout table and installs the tick. From then on the
// tick alone moves the scroll position, while drawing derives each line's height and alpha from
// that position and changes neither. The lines, their count and the finished flag live outside the
// screen's body, so a new set-up resets them for whoever reads them. Class load has to come before
// set-up, because without the line buffer no line can be appended.
GUEST_SYNTHETIC_ROUTINE_ROWS(CREDITS_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1, WRAP_CENTRED = 3, TITLE_COLOUR = 0xFFC4CAD0u;
constexpr uint32_t ROLL_STEP_MS = 10;
// Drawing has no case for this style, so a slot that carries it is skipped.
constexpr uint8_t EMPTY_STYLE = 5;

CreditsRollScreen& roll(uint32_t body) { return guest_ref<CreditsRollScreen>(body); }
int32_t& finished() { return guest_ref<int32_t>(CREDITS_FINISHED_ADDR); }

// The order of the lines: a run of `count` fixed texts, the spacer, or text-table entry `text`.
struct LinePart {
  enum Kind : uint8_t { FIXED, SPACER, TABLE } kind;
  // A run length for FIXED and a text id for TABLE; set-up does not read it for SPACER.
  int32_t count_or_text;
  // Selects the colour and is also passed on as the text size, so a new value needs its own case
  // in screen28_draw or its lines stay invisible.
  uint8_t style;
};
constexpr LinePart F(int32_t n, uint8_t style = 15) { return {LinePart::FIXED, n, style}; }
constexpr LinePart S{LinePart::SPACER, 1, 15};
constexpr LinePart T(int32_t text, uint8_t style = 15) { return {LinePart::TABLE, text, style}; }
// Fixed texts have no ids here: they are numbered in order of appearance. The first F(1) takes the
// base id, the F(11) after it takes base + 1 to base + 11, and so on over 95 texts. Changing a
// count therefore shifts the text of every later fixed line, so the text table has to change with
// it.
constexpr LinePart LINES[] = {
    F(1, 25), S, T(0x4A6, 25), F(11), S, F(1, 25), F(14), S, F(1, 25), F(5), S, F(1, 25), F(5), T(0x4AF, 20),
    F(5), S, T(0x4A5, 25), S, T(0x4A6, 25), F(3), S, T(0x4A7, 25), F(1), S, T(0x4A8, 25), F(2), S,
    T(0x4A9, 25), F(10), S, T(0x4AA, 25), F(11), S, T(0x4AB, 25), F(2), S, T(0x4AC, 25), S, F(3), S,
    T(0x4AD, 25), S, F(1), S, T(0x4AE, 25), F(7), S, T(0x4AF, 25), F(10), S, T(0x7B7, 25), F(1), S, T(0x7B8),
    S};

// Appends a line (a text of none is an empty line; one longer than 254 characters is cut there).
void append(const char* text, uint8_t style) {
  OptionsSaveLoadState& st = options_save_load_state();
  const uint32_t line = screen28_line(st.credits_line_count);
  // With the buffer full or not allocated the line is dropped and the count stays as it is, so the
  // count never exceeds the slots that exist.
  if (!line) return;
  CreditLine& l = guest_ref<CreditLine>(line);
  std::memset(l.text, 0, sizeof l.text);
  // strncpy writes no terminator when it cuts a text; the zeroed last byte provides it.
  if (text) std::strncpy(l.text, text, sizeof l.text - 1);
  l.style = style;
  ++st.credits_line_count;
}

// A missing entry gives null, which append turns into an empty line, so the lines after it keep
// their places.
const char* table_text(uint32_t table, int32_t id) {
  const uint32_t t = table_resource_entry(table, static_cast<uint32_t>(id));
  return t ? reinterpret_cast<const char*>(g2h(t)) : nullptr;
}

}  // namespace

// Returns 0 for an index outside the buffer or before class load, so callers that may pass either
// have to test the result.
uint32_t screen28_line(int32_t i) {
  const uint32_t lines = options_save_load_state().credits_lines;
  return lines && i >= 0 && i < CREDITS_LINES ? lines + static_cast<uint32_t>(i) * sizeof(CreditLine) : 0;
}
int32_t screen28_line_count() { return options_save_load_state().credits_line_count; }

uint32_t screen28_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  ScreenMessage m;
  // A result of zero or more is already the final answer; only a negative one leaves the message,
  // unpacked into m, to the switch below.
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT: screen28_setup(header, m.handle, body, data, time); return 1;
    case MSG_DESTROY:
      backdrop_model_release();
      screen_destroy_elements(m.handle);
      // The header must not keep the roll's tick once the screen is being destroyed.
      guest_ref<InstanceHeader>(header).tick = 0;
      return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(m.handle); return 1;
    case MSG_SCREEN_SCENE_END:
      screen_broadcast_12001(m.handle);
      backdrop_model_draw();
      return 1;
    case MSG_SCREEN_DRAW: screen28_draw(m.handle, body); return 1;
    case MSG_SCREEN_UPDATE: return 1;  // the roll is the tick's
    default: return 0;
  }
}

void screen28_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record, uint32_t time) {
  const uint32_t table = text_table_handle();
  screen_object_create_view(handle, record);
  backdrop_model_create();
  // The body address is looked up again by handle after the view and backdrop are made, replacing
  // the one passed in. If it is gone, set-up ends with no tick installed.
  if (!(body = resolve_cached(handle))) return;
  CreditsRollScreen& c = roll(body);
  const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const uint32_t title = options_save_load_state().credits_title;
  c.text_rect[0] = e.left;
  c.text_rect[1] = e.top + (title ? static_cast<int32_t>(crt_truncate(guest_ref<SpriteRecord>(title).height)) : 0);
  c.text_rect[2] = e.right;
  c.text_rect[3] = e.bottom - 3;
  c.scroll = -c.text_rect[3];
  c.step_time = time;
  screen28_clear_lines();
  // Runs on across all FIXED parts; table and spacer parts do not advance it.
  int32_t fixed = CREDITS_FIXED_TEXT_BASE;
  for (const LinePart& p : LINES) {
    switch (p.kind) {
      case LinePart::FIXED:
        for (int32_t k = 0; k < p.count_or_text; ++k) append(table_text(table, fixed++), p.style);
        break;
      case LinePart::SPACER: append(CREDITS_SPACER_TEXT, p.style); break;
      case LinePart::TABLE: append(table_text(table, p.count_or_text), p.style); break;
    }
  }
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.timer_ms = -1;
  // Installed last, when the lines and the start position are ready for the first tick.
  h.tick = screen28_tick_routine_word();
}

// Also lowers the finished flag, so a flag left raised by an earlier roll does not end the new one
// at once.
void screen28_clear_lines() {
  for (int32_t i = 0; i < CREDITS_LINES; ++i)
    if (const uint32_t line = screen28_line(i)) {
      std::memset(g2h(line), 0, sizeof(CreditLine));
      guest_ref<CreditLine>(line).style = EMPTY_STYLE;
    }
  options_save_load_state().credits_line_count = 0;
  finished() = 0;
}

void screen28_tick(uint32_t, uint32_t body, uint32_t now) {
  CreditsRollScreen& c = roll(body);
  // At most one pixel is rolled per call, and the step time is set to now rather than advanced by
  // 10, so a slow frame delays the roll instead of making it jump.
  if (static_cast<uint32_t>(game_clock_ms()) <= c.step_time + ROLL_STEP_MS) return;
  ++c.scroll;
  c.step_time = now;
  // With 130 lines the limit is 3900. At scroll 3901 the last line, number 129, stands at 3870 -
  // 3901 = -31, so its 30-pixel band is wholly above zero. The scroll goes on counting and the
  // flag stays up until the next clear.
  if (c.scroll > CREDITS_LINE_PITCH * options_save_load_state().credits_line_count) finished() = 1;
}

// Returns -1 for a line that must not be drawn, kept apart from a computed alpha of 0. The whole
// band has to lie inside the limits, so a line is dropped as soon as its upper edge reaches the
// top.
int32_t screen28_line_alpha(int32_t y, int32_t top, int32_t bottom) {
  if (!(top < y && y + CREDITS_LINE_PITCH < bottom - 48)) return -1;
  double t;
  // t grows from 0 at the inner edge of a fade zone towards 1 at its outer edge. With bottom 477
  // and y = 349 the band ends at 379, 50 pixels past 329, so t is 0.5. In an area short enough for
  // the zones to overlap, the lower one wins.
  if (y + CREDITS_LINE_PITCH > bottom - 148) t = ((y + CREDITS_LINE_PITCH) - (bottom - 148)) / 100.0;
  else if (y < top + 100) t = (top + 100 - y) / 100.0;
  else return 255;
  const F87 a = F87(CREDITS_FADE_BASE) - F87(CREDITS_FADE_SCALE) * F87(t);
  // The mask wraps instead of clamping: a result of 256 would become 0 and -1 would become 255, so
  // the fade constants have to keep the value within a byte.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(crt_truncate(a.v))) & 0xFF);
}

void screen28_draw(uint32_t handle, uint32_t body) {
  // A copy, so the scroll and the area stay the same for every line of this frame.
  const CreditsRollScreen c = roll(body);
  const int32_t top = c.text_rect[1], bottom = c.text_rect[3];
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  // If the stack frame has no room for the rectangle, the lines are skipped but the title and
  // elements are still drawn.
  for (int32_t i = 0; rect && i < options_save_load_state().credits_line_count; ++i) {
    const CreditLine& line = guest_ref<CreditLine>(screen28_line(i));
    const int32_t y = CREDITS_LINE_PITCH * i - c.scroll;
    const int32_t shown = screen28_line_alpha(y, top, bottom);
    if (shown < 0) continue;
    const uint32_t alpha = static_cast<uint32_t>(shown);
    uint32_t rgb;
    switch (line.style) {
      case 15: rgb = 0xC4CAD0; break;
      case 20: rgb = 0xC4CAD0; break;
      case 25: rgb = 0xC9C7A0; break;
      default: continue;
    }
    const uint32_t text = screen28_line(i) + static_cast<uint32_t>(offsetof(CreditLine, text));
    text_set_param(static_cast<float>(line.style));
    // Styles 20 and 25 get a black copy 3 pixels right and down, drawn first so that the coloured
    // text covers it and with the same alpha so that both fade together.
    if (line.style != 15) {
      set_rect(rect, c.text_rect[0] + 3, y + 3, c.text_rect[2] + 3, y + CREDITS_LINE_PITCH + 3);
      text_print_wrapped(rect, alpha << 24, text, WRAP_CENTRED, 0.0f);
    }
    set_rect(rect, c.text_rect[0], y, c.text_rect[2], y + CREDITS_LINE_PITCH);
    text_print_wrapped(rect, alpha << 24 | rgb, text, WRAP_CENTRED, 0.0f);
  }
  if (const uint32_t title = options_save_load_state().credits_title) {
    sprite_set_color(title, TITLE_COLOUR);
    // Read afresh each frame, unlike the text area, which keeps the rectangle found at set-up.
    const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    const F87 k(BANNER_CENTRE_FACTOR);
    const F87 x = k * F87(e.left + e.right) - k * F87(guest_ref<SpriteRecord>(title).width);
    sprite_draw(title, static_cast<float>(x.v), static_cast<float>(e.top));
  }
  screen_draw_elements(handle);
}

void screen28_class_load() {
  OptionsSaveLoadState& st = options_save_load_state();
  // Class unload does not free this buffer, so a later load finds the address set and reuses it.
  if (!st.credits_lines) st.credits_lines = crt_calloc(CREDITS_LINES, sizeof(CreditLine));
  if (!st.credits_title) st.credits_title = crt_calloc(1, sizeof(SpriteRecord));
  if (st.credits_title) {
    // The title's size is its cell's also when its texture is missing: the text area starts below it.
    sprite_init(st.credits_title, 0, 256.0f, 32.0f);
    static constexpr int32_t TITLE_CELL[4] = {0, 0, 256, 32};
    screen_cut_sprites(st.credits_title, 0, CREDITS_TITLE_TEXTURE, TITLE_CELL);
  }
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(64, 4);
  if (!name) return;
  std::strncpy(reinterpret_cast<char*>(g2h(name)), BACKDROP_MODEL_NAME, 63);
  st.credits_backdrop_hold = model_instance_create(name);
  // strncpy fills the rest of its 63 bytes with zeros, so no tail of the model name is left behind
  // a shorter texture name.
  std::strncpy(reinterpret_cast<char*>(g2h(name)), BACKDROP_TEXTURE_NAME, 63);
  st.credits_backdrop_texture = find_or_load_resource(TEXTURE_TYPE, name);
}

void screen28_class_unload() {
  OptionsSaveLoadState& st = options_save_load_state();
  if (st.credits_title) release_and_clear_handle(st.credits_title);
  release_resource(st.credits_backdrop_hold);
  release_resource(st.credits_backdrop_texture);
  // Cleared because a later load can return before setting these two, and the next unload would
  // then release the old handles again.
  st.credits_backdrop_hold = st.credits_backdrop_texture = 0;
}

TABLE_CLASS(SCREEN_GROUP, CREDITS_CLASS, &screen28_handle_message_routine_word, &screen28_class_load_routine_word,
            &screen28_class_unload_routine_word);
