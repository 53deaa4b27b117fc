// Flashing warning line element (class 27)
// One fixed line of the UI text table, right-aligned at the top of the element in red whose alpha
// rises in steps and falls back to almost transparent, drawn while either of its two show flags
// is set. The in-game display makes one per player view and writes the flags for the camera
// (leaving the level's bounds horizontally or vertically).
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/text.h"
#include "game/resources/scratch_string.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t WARNING_TEXT = 1186;
constexpr float WARNING_TEXT_SIZE = 14.0f;
constexpr uint32_t WARNING_RED = 0x00FF0000u;
constexpr uint32_t FLASH_STEP_MS = 10;
constexpr int32_t FLASH_ALPHA_STEP = 32, FLASH_ALPHA_CYCLE = 255;

WarningLineElement& line(uint32_t body) { return guest_ref<WarningLineElement>(body); }

void element27_init(uint32_t body, uint32_t record, uint32_t time) {
  WarningLineElement& w = line(body);
  // A text longer than the field is cut to its 51 characters.
  std::memset(w.text, 0, sizeof w.text);
  if (const uint32_t text = ui_text(WARNING_TEXT))
    std::memcpy(w.text, g2h(text), strnlen(reinterpret_cast<const char*>(g2h(text)), sizeof w.text - 1));
  w.flash_alpha = 0;
  w.next_flash_time = time;
  w.init_value = guest_ref<ElementInitRecord>(record).class_word;
  w.show[0] = w.show[1] = 0;
}

void element27_draw(uint32_t body, uint32_t now) {
  const WarningLineElement w = line(body);
  if (!w.show[0] && !w.show[1]) return;
  // The line empties the scratch string before it prints; the projectile warning prints from it.
  clear_scratch_string();
  draw_flashing_warning(body, body + offsetof(WarningLineElement, text),
                        body + offsetof(WarningLineElement, flash_alpha),
                        body + offsetof(WarningLineElement, next_flash_time), now);
}

}  // namespace

void draw_flashing_warning(uint32_t element, uint32_t text, uint32_t alpha, uint32_t next_step, uint32_t now) {
  text_set_param(WARNING_TEXT_SIZE);
  const int32_t a = guest_read<int32_t>(alpha);
  const uint32_t colour = static_cast<uint32_t>(a) << 24 | WARNING_RED;
  const F87 width = text_width(text);
  const ScreenElement& head = guest_ref<ScreenElement>(element);
  const F87 x = F87(static_cast<float>(head.rect[2])) - width - F87(WARNING_RIGHT_MARGIN());
  const F87 y = F87(static_cast<float>(head.rect[1])) + F87(WARNING_TOP_MARGIN());
  text_draw_at(x.to_float(), y.to_float(), colour, text);
  if (guest_read<uint32_t>(next_step) < now) {
    guest_write<uint32_t>(next_step, now + FLASH_STEP_MS);
    guest_write<int32_t>(alpha, (a + FLASH_ALPHA_STEP) % FLASH_ALPHA_CYCLE);
  }
}

void register_element27(uint32_t registry) {
  register_plain_element(registry, 27, sizeof(WarningLineElement), element27_handle_message_routine_word());
}

uint32_t element27_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element27_init, &element27_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(27, &register_element27, nullptr);
