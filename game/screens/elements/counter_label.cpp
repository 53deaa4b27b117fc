// Player counter label element (class 16)
// One number for one player: the count of the player's entry of the game-value table (entry 65
// for the first player object, 66 for any other), in red with a black shadow two pixels right and
// down, centred in the element two pixels below its centre line, at text size 16.
#include <cstdio>
#include <cstring>

#include "game/game_shell/slot_table.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/players.h"
#include "game/render_front_end/text.h"
#include "game/screens/elements/screen_elements.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr int32_t ENTRY_FIRST = 'A', ENTRY_OTHER = 'B';
constexpr float TEXT_SIZE = 16.0f;
constexpr uint32_t SHADOW = 0xFF000000u, TEXT = 0xFFFF0000u, CENTRED = 3;
constexpr int32_t SHADOW_OFFSET = 2, TEXT_DROP = 2;

CounterLabelElement& label(uint32_t body) { return guest_ref<CounterLabelElement>(body); }

void element16_init(uint32_t body, uint32_t record, uint32_t) {
  label(body).player = guest_ref<ElementInitRecord>(record).class_word;
}

void element16_draw(uint32_t body, uint32_t) {
  const int32_t entry = label(body).player == player_object_handle(0) ? ENTRY_FIRST : ENTRY_OTHER;
  // A table too short for the entry reads 0 (the value reader's answer) instead of a word past it.
  const int32_t value = slot_table_int_value(entry);
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(12), r = frame.alloc(16, 4);
  if (!text || !r) return;
  std::snprintf(reinterpret_cast<char*>(g2h(text)), 12, "%d", value);
  const F87 size = text_get_size();
  text_set_param(TEXT_SIZE);
  int32_t rect[4];
  std::memcpy(rect, label(body).head.rect, sizeof rect);
  const auto put = [&](int32_t dx, int32_t dy) {
    const int32_t moved[4] = {rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy};
    std::memcpy(g2h(r), moved, sizeof moved);
  };
  put(SHADOW_OFFSET, TEXT_DROP + SHADOW_OFFSET);
  text_print_wrapped(r, SHADOW, text, CENTRED, 0.0f);
  put(0, TEXT_DROP);
  text_print_wrapped(r, TEXT, text, CENTRED, 0.0f);
  text_set_param(size.to_float());
}

}  // namespace

void register_element16(uint32_t registry) {
  register_plain_element(registry, 16, sizeof(CounterLabelElement), element16_handle_message_routine_word());
}

uint32_t element16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element16_init, &element16_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(16, &register_element16, nullptr);
