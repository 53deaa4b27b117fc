// Top caption element (class 11)
// One line of text handed over by the caller, centred on the 640-pixel screen near its top with a
// black drop shadow; the element's own rectangle plays no part. The in-game display makes one per
// player view; the event slots show their countdown in the first player's.
#include <cstring>

#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/text.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr int32_t SCREEN_CENTRE_X = 320;
constexpr float CAPTION_Y = 40.0f, SHADOW_Y = 41.0f;
constexpr uint32_t SHADOW_COLOUR = 0xFF000000u;

CaptionElement& caption(uint32_t body) { return guest_ref<CaptionElement>(body); }

void element11_draw(uint32_t body) {
  const uint32_t text = body + offsetof(CaptionElement, text);
  const CaptionElement c = caption(body);
  if (!c.shown) return;
  const F87 saved = text_get_size();
  text_set_param(c.size);
  const F87 w = text_width(text);
  const int32_t x = SCREEN_CENTRE_X - static_cast<int32_t>(crt_truncate((w * F87(K_FLOAT_HALF())).v));
  const F87 fx = F87(static_cast<float>(x));
  text_draw_at((fx + F87(CAPTION_SHADOW_OFFSET())).to_float(), SHADOW_Y, SHADOW_COLOUR, text);
  text_draw_at(fx.to_float(), CAPTION_Y, c.colour, text);
  text_set_param(saved.to_float());
}

void element11_init(uint32_t body, uint32_t record, uint32_t) {
  CaptionElement& c = caption(body);
  c.text[0] = 0;
  c.colour = 0;
  c.size = 0.0f;
  c.shown = 0;
  c.init_value = guest_ref<ElementInitRecord>(record).class_word;
}

}  // namespace

void register_element11(uint32_t registry) {
  register_plain_element(registry, 11, sizeof(CaptionElement), element11_handle_message_routine_word());
}

uint32_t element11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element11_init, [](uint32_t b, uint32_t) { element11_draw(b); }};
  return element_message(header, body, state, message, data, time, routines);
}

// A stale handle changes nothing.
void element11_set_caption(uint32_t element, uint32_t text, int32_t colour, float size, int32_t shown) {
  const uint32_t body = resolve_cached(element);
  if (!body || !text) return;
  const size_t length = strnlen(reinterpret_cast<const char*>(g2h(text)), CAPTION_TEXT_BYTES);
  if (length + 1 >= CAPTION_TEXT_BYTES) return;
  CaptionElement& c = caption(body);
  std::memcpy(c.text, g2h(text), length + 1);
  c.shown = static_cast<uint32_t>(shown);
  c.colour = static_cast<uint32_t>(colour);
  c.size = size;
}

void element11_set_shown(uint32_t element, int32_t value) {
  if (const uint32_t body = resolve_cached(element)) caption(body).shown = static_cast<uint32_t>(value);
}

ELEMENT_CLASS(11, &register_element11, nullptr);
