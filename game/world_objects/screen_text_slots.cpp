// Screen text slots: 30 one-frame lines of screen text. A line put into a slot is drawn once by
// the frame's text pass, which empties the slot at the same time; a line that should stay on
// screen is written again every frame.
#include "game/render_front_end/text.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "runtime/x87.h"

uint32_t text_slot(uint32_t i) {
  if (i >= TEXT_SLOTS || !world_class_data()) return 0;
  return class_data_field(offsetof(WorldClassData, text_slots) + i * sizeof(TextSlot));
}

void text_slot_draw(uint32_t, uint32_t slot) {
  const TextSlot s = guest_read<TextSlot>(slot);
  if (s.view_word != -1) return;
  text_set_param(s.size);
  const uint32_t text = slot + static_cast<uint32_t>(offsetof(TextSlot, text));
  float x = s.x, y = s.y;
  if (s.align & 1) x = (F87(s.x) - F87(TEXT_CENTRE_FACTOR()) * text_width(text)).to_float();
  if (s.align & 2) y = (F87(s.y) - F87(TEXT_CENTRE_FACTOR()) * text_get_size()).to_float();
  text_draw_at(x, y, s.colour, text);
  text_set_param(-1.0f);
}

void world13_clear_text_slots(uint32_t view) {
  for (uint32_t i = 0; i < TEXT_SLOTS; ++i) {
    const uint32_t slot = text_slot(i);
    if (!slot || guest_read<uint8_t>(slot) == 0) continue;
    guest_write<uint8_t>(slot + sizeof(TextSlot::text) - 1, 0);  // a line that fills its slot ends there
    text_slot_draw(view, slot);
    guest_write<uint8_t>(slot, 0);
  }
}
