// Subtitle strip element (class 25)
// A text of the UI text table, word-wrapped and shown two lines a page on a strip that opens from
// the left once the streamed sound that goes with it is ready and closes when the sound stops; the
// pages share the caller's duration by their line counts, the last page staying until the sound
// ends. Drawn only while the subtitle option is on or the caller forces it. While the level's text
// display shows its text the strip gives way to a fixed layout at the bottom of the screen.
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/screens/level_flow/level_flow.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t WRAP_BYTES = 1024;
constexpr int32_t OPEN_WIDTH = 330, OPEN_STEP = 30, DRAW_SHIFT = 25;
constexpr uint32_t OPEN_DELAY_MS = 99;
constexpr int32_t LINES_PER_PAGE = 2;
constexpr float TEXT_SIZE = 16.0f;
constexpr uint32_t TEXT_COLOUR = 0xFFC4CAD0u, TEXT_FLAGS = 3;
constexpr int32_t FIXED_MARGIN = 16, FIXED_HEIGHT = 60, COUNT_LEFT_MARGIN = 32, RIGHT_MARGIN = 16;

SubtitleStripElement& strip(uint32_t body) { return guest_ref<SubtitleStripElement>(body); }
uint32_t sprite(ClassSprite s) { return class_sprite(s); }
F87 sprite_width(ClassSprite s) {
  const uint32_t at = sprite(s);
  return at ? F87(guest_ref<SpriteRecord>(at).width) : F87(0.0f);
}
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }
uint32_t subtitles_option() { return guest_read<uint32_t>(TEXT_BOX_OPTION_ADDR); }
uint32_t text_of(int32_t index) { return table_resource_entry(text_table_handle(), static_cast<uint32_t>(index)); }

// The fixed layout's rectangle: a 60-pixel band at the bottom of the screen extents, 16 pixels in.
Rect fixed_rect() {
  const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  return {e.left + FIXED_MARGIN, e.bottom - FIXED_HEIGHT, e.right - FIXED_MARGIN, e.bottom};
}

// The text wrapped for a width of `width` pixels at the current text size into the host buffer
// (the text layer's rule: a line too wide breaks at its last space, or after the character that
// made it too wide; a line feed breaks too, carriage returns are dropped); the line count, 0 for
// no text.
int32_t wrap(char (&out)[WRAP_BYTES], uint32_t text, int32_t width) {
  if (!text) return 0;
  return text_wrap(reinterpret_cast<const char*>(g2h(text)), static_cast<float>(width), 0.0f, out);
}

uint32_t page_end(const SubtitleStripElement& s) {
  const int32_t step = std::min(LINES_PER_PAGE, s.line_count - s.first_line);
  if (s.line_count <= 0) return static_cast<uint32_t>(game_clock_ms());
  const F87 share = F87(static_cast<double>(s.duration)) * F87(step) / F87(s.line_count);
  return static_cast<uint32_t>(game_clock_ms()) + static_cast<uint32_t>(crt_truncate(share.v));
}

void element25_draw(uint32_t body) {
  SubtitleStripElement& s = strip(body);
  if ((!subtitles_option() && !s.force_shown) || !s.text_index || s.strip_width <= 0) return;
  const uint32_t text = text_of(s.text_index);
  const Rect r{s.head.rect[0] + DRAW_SHIFT, s.head.rect[1], s.head.rect[2] + DRAW_SHIFT, s.head.rect[3]};
  const F87 left_w = sprite_width(ClassSprite::strip_left);
  if (!s.fixed_layout && sprite(ClassSprite::strip_left)) {
    const F87 l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    sprite_draw(sprite(ClassSprite::strip_left), l.to_float(), t.to_float());
    guest_ref<SpriteRecord>(sprite(ClassSprite::strip_middle)).width = static_cast<float>(s.strip_width);
    sprite_draw(sprite(ClassSprite::strip_middle), (l + left_w).to_float(), t.to_float());
    sprite_draw(sprite(ClassSprite::strip_right), (l + left_w + F87(s.strip_width)).to_float(), t.to_float());
  }
  if (s.strip_width < OPEN_WIDTH || !text) return;
  text_set_param(TEXT_SIZE);
  const F87 offset = SUBTITLE_TEXT_OFFSET();
  const Rect at = s.fixed_layout ? fixed_rect()
                                 : Rect{r.left, trunc32(F87(static_cast<float>(r.top)) + left_w + offset),
                                        r.right - RIGHT_MARGIN, trunc32(F87(static_cast<float>(r.bottom)) - left_w + offset)};
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(sizeof(Rect), 4);
  if (!rect) return;
  guest_write(rect, at);
  element25_draw_lines(rect, TEXT_COLOUR, text, s.first_line, s.first_line + 1, TEXT_FLAGS);
}

// What the first text update sets starts at 0 too, so that a reused slot pages nothing of its
// previous strip.
void element25_init(uint32_t body, uint32_t record, uint32_t) {
  std::memset(g2h(body + sizeof(ScreenElement)), 0, sizeof(SubtitleStripElement) - sizeof(ScreenElement));
  strip(body).init_value = guest_ref<ElementInitRecord>(record).class_word;
}

}  // namespace

void register_element25(uint32_t registry) {
  register_element(registry, 25, sizeof(SubtitleStripElement), element25_class_load_routine_word(),
                   element25_class_unload_routine_word(), element25_handle_message_routine_word());
}

void element25_class_load() {
  cut_class_sprite(sprite(ClassSprite::strip_left), SUBTITLE_STRIP_TEXTURE, {1, 4, 23, 122});
  cut_class_sprite(sprite(ClassSprite::strip_middle), SUBTITLE_STRIP_TEXTURE, {23, 4, 25, 122});
  cut_class_sprite(sprite(ClassSprite::strip_right), SUBTITLE_STRIP_TEXTURE, {40, 4, 63, 122});
}

void element25_class_unload() {
  for (ClassSprite s : {ClassSprite::strip_left, ClassSprite::strip_right, ClassSprite::strip_middle})
    if (const uint32_t at = sprite(s)) release_and_clear_handle(at);
}

uint32_t element25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element25_init, [](uint32_t b, uint32_t) { element25_draw(b); },
                                                 &element25_tick_routine_word};
  return element_message(header, body, state, message, data, time, routines);
}

void element25_tick(uint32_t, uint32_t body, uint32_t now, uint32_t) {
  SubtitleStripElement& s = strip(body);
  if (active_text_display()) s.fixed_layout = 1;
  if (static_cast<uint32_t>(game_clock_ms()) > s.next_page_time && s.first_line + LINES_PER_PAGE < s.line_count) {
    s.first_line += LINES_PER_PAGE;
    s.next_page_time = page_end(s);
  }
  if (!s.text_index) {
    s.strip_width = std::max(s.strip_width - OPEN_STEP, 0);
    return;
  }
  if (!s.stream_ready) {
    s.stream_ready = stream_ready_forward();
    s.open_time = now + OPEN_DELAY_MS;
  }
  if (s.open_time > now) return;
  s.strip_width = std::min(s.strip_width + OPEN_STEP, OPEN_WIDTH);
  if (!stream_playing_forward()) {
    s.text_index = 0;
    s.stream_ready = 0;
  }
}

// A stale handle changes nothing.
void element25_text_update(uint32_t element, int32_t text, int32_t duration, int32_t force) {
  const uint32_t body = resolve_cached(element);
  if (!body || text < 0) return;
  SubtitleStripElement& s = strip(body);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  s.text_index = text;
  s.open_time = s.reserved = now + static_cast<uint32_t>(duration);
  s.stream_ready = 0;
  s.fixed_layout = active_text_display() ? 1 : 0;
  s.duration = static_cast<uint32_t>(duration);
  const F87 left_w = sprite_width(ClassSprite::strip_left);
  const Rect r{s.head.rect[0], s.head.rect[1], s.head.rect[2], s.head.rect[3]};
  const Rect count = s.fixed_layout ? fixed_rect()
                                    : Rect{r.left + COUNT_LEFT_MARGIN, trunc32(F87(static_cast<float>(r.top)) + left_w),
                                           r.right - RIGHT_MARGIN, trunc32(F87(static_cast<float>(r.bottom)) - left_w)};
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(sizeof(Rect), 4);
  if (!rect) return;
  guest_write(rect, count);
  s.first_line = 0;
  s.line_count = element25_count_lines(rect, text_of(text));
  s.next_page_time = page_end(s);
  s.force_shown = static_cast<uint32_t>(force);
}

uint32_t element25_is_active(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body && strip(body).text_index ? 1 : 0;
}

int32_t element25_count_lines(uint32_t rect, uint32_t text) {
  text_set_param(TEXT_SIZE);
  const Rect r = guest_read<Rect>(rect);
  char wrapped[WRAP_BYTES];
  return wrap(wrapped, text, r.right - r.left);
}

int32_t element25_draw_lines(uint32_t rect, uint32_t colour, uint32_t text, int32_t first, int32_t last, uint32_t flags) {
  const F87 h = text_get_size();
  const Rect r = guest_read<Rect>(rect);
  char wrapped[WRAP_BYTES];
  const int32_t lines = wrap(wrapped, text, r.right - r.left);
  GuestStackFrame frame;
  const uint32_t line = frame.alloc(WRAP_BYTES);
  if (!line) return lines;
  const int32_t x = flags & 1 ? r.left + ((r.right - r.left) >> 1) : r.left;
  F87 y = static_cast<float>(r.top);
  if (flags & 2)
    y = F87(static_cast<float>(r.top + ((r.bottom - r.top) >> 1))) -
        F87(last - first + 1) * h * F87(SUBTITLE_CENTRING());
  const char* at = wrapped;
  for (int32_t i = 0; i < lines; ++i) {
    const size_t n = strcspn(at, "\n");
    std::memcpy(g2h(line), at, n);
    guest_write<uint8_t>(line + static_cast<uint32_t>(n), 0);
    at += n + (at[n] == '\n' ? 1 : 0);
    if (i >= first && i <= last) {
      text_print_aligned(static_cast<float>(x), y.to_float(), colour, line, flags);
      y = y + h;
    }
  }
  return lines;
}

ELEMENT_CLASS(25, &register_element25, nullptr);
