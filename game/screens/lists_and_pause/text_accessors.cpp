// Text-element accessors
// The small routines through which menu screens change what a text element (element class 1)
// shows: its UI text and layout style, its text size, how much of the text is revealed, its
// icons, its enabled look, the width of part of its text, and a text given as a literal string
// (interned into the UI text table, so equal strings share one entry). A handle that no longer
// resolves changes nothing; an index that names no text counts as an empty text.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"

namespace {

TextElement* text_element(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body ? &guest_ref<TextElement>(body) : nullptr;
}

void set_word(uint32_t element, uint32_t offset, uint32_t value) {
  if (const uint32_t body = resolve_cached(element)) guest_write<uint32_t>(body + offset, value);
}

uint32_t ui_table_text(int32_t index) {
  return index < 0 ? 0 : table_resource_entry(text_table_handle(), static_cast<uint32_t>(index));
}

}  // namespace

void text_element_set_text(uint32_t element, int32_t index, int32_t style) {
  if (TextElement* t = text_element(element)) {
    t->text_index = index;
    t->style = style;
    t->shown_length = 0;
  }
}

int32_t element_word_40(uint32_t element) {
  const TextElement* t = text_element(element);
  return t ? t->text_index : 0;
}

F87 element_set_word44(uint32_t element, float size) {
  TextElement* t = text_element(element);
  if (!t) return F87(0.0f);
  const float previous = t->text_size;
  t->text_size = size;
  return F87(previous);
}

void text_element_set_shown_length(uint32_t element, int32_t restart) {
  TextElement* t = text_element(element);
  if (!t) return;
  if (restart) {
    t->shown_length = 0;
    return;
  }
  if (t->text_index < 0) return;
  const uint32_t text = ui_table_text(t->text_index);
  t = text_element(element);
  if (!t) return;
  t->shown_length = text ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(g2h(text)))) : 0;
  t->fade = 255;
}

void text_element_set_word64(uint32_t element, uint32_t sprite) { set_word(element, 64, sprite); }
void text_element_set_word68(uint32_t element, uint32_t sprite) { set_word(element, 68, sprite); }
void text_element_set_word56(uint32_t element, int32_t kind) { set_word(element, 56, static_cast<uint32_t>(kind)); }
void text_element_set_word72(uint32_t element, int32_t enabled) { set_word(element, 72, static_cast<uint32_t>(enabled)); }

F87 text_element_text_width(uint32_t element, int32_t n) {
  const TextElement* t = text_element(element);
  if (!t) return F87(0.0f);
  const uint32_t text = ui_table_text(t->text_index);
  return text ? text_width_n(text, static_cast<uint32_t>(n)) : F87(0.0f);
}

void text_element_set_literal(uint32_t element, uint32_t text, int32_t style) {
  const uint32_t table = text_table_handle();
  int32_t i = table_find_text(table, text);
  if (i == -1) i = table_add_entry(table, table_unique_key(table), text);
  text_element_set_text(element, i, style);
}
