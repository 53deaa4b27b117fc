// List box record and item operations
// What owner screens call on a list box (screen class 17): fill it with up to 32 items, select,
// refresh its 15 rows and two marks, read and clear the confirmed item, and hand words on to its
// frame. The selection window: rows show items first_visible .. first_visible + visible_rows - 1,
// and the selected item is kept inside it.
#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"

namespace {

// Keeps a list's items and selection apart from the row elements that show them. An operation
// whose handle does not resolve does nothing or returns a neutral value, 0 or -1; listbox_refresh
// instead takes a body its caller has already resolved. listbox_layout stores the text words and
// the count that the item range checks rely on, so it must come before listbox_select.
// listbox_refresh then carries the items in the window to the rows and sets the highlight and
// marks. The item words a and b go only into their arrays and reach the rows at the next fill.
ListBoxScreen* list_of(uint32_t list) {
  const uint32_t body = resolve_cached(list);
  return body ? &guest_ref<ListBoxScreen>(body) : nullptr;
}

uint32_t list_body(uint32_t list) { return resolve_cached(list); }

// Fills row r with item i (text, both words; the whole text shown at once).
void fill_row(const ListBoxScreen& l, uint32_t r, uint32_t i) {
  const uint32_t row = l.rows[r];
  text_element_set_text(row, static_cast<int32_t>(l.item_text[i]), static_cast<int32_t>(l.row_style));
  text_element_set_word64(row, l.item_a[i]);
  text_element_set_word68(row, l.item_b[i]);
  text_element_set_shown_length(row, 0);
}

// Writes all 32 slots of the array the member pointer names: n = 3 copies slots 0 to 2 and zeroes
// 3 to 31, and a negative n clears it. At most 32 words are read.
void copy_words(uint32_t list, uint32_t (ListBoxScreen::*field)[LISTBOX_ITEMS], uint32_t words, int32_t n) {
  ListBoxScreen* l = list_of(list);
  if (!l) return;
  uint32_t* to = l->*field;
  for (uint32_t i = 0; i < LISTBOX_ITEMS; ++i)
    to[i] = static_cast<int32_t>(i) < n ? guest_read<uint32_t>(words + 4 * i) : 0;
}

}  // namespace

void listbox_refresh(uint32_t list, uint32_t body) {
  ListBoxScreen& l = guest_ref<ListBoxScreen>(body);
  // With no items the row loop is skipped and rows keep their state, which is why
  // listbox_clear_items switches them off itself.
  if (l.count > 0) {
    for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
      // Each row first gets 12004 and the selected one then gets 12003, so a highlight left on
      // another row does not stay.
      send_msg_12004(list, l.rows[r]);
      const int32_t i = l.first_visible + static_cast<int32_t>(r);
      // With first_visible 4, 3 visible rows and 6 items, rows 0 and 1 take items 4 and 5; row 2
      // would need item 6 and is switched off.
      if (static_cast<int32_t>(r) < l.visible_rows && i >= 0 && i < l.count) {
        set_instance_flag2(l.rows[r], 1);
        fill_row(l, r, static_cast<uint32_t>(i));
        text_element_set_word72(l.rows[r], static_cast<int32_t>(l.selectable[r]));
      } else {
        set_instance_flag2(l.rows[r], 0);
      }
    }
    const int32_t sr = l.selected - l.first_visible;
    if (sr >= 0 && sr < static_cast<int32_t>(LISTBOX_ROWS)) {
      const uint32_t row = l.rows[sr];
      send_msg_12003(list, row);
      const uint32_t row_body = resolve_cached(row);
      const bool highlighted = row_body && (guest_ref<ScreenElement>(row_body).flags & ELEMENT_ACTIVE);
      text_element_set_shown_length(row, highlighted ? 0 : 1);
    }
  }
  set_instance_flag2(l.up_mark, l.first_visible > 0 ? 1 : 0);
  set_instance_flag2(l.down_mark, l.first_visible + l.visible_rows < l.count ? 1 : 0);
}

void listbox_layout(uint32_t list, uint32_t texts, int32_t n, uint32_t style_flags, uint32_t) {
  const uint32_t body = list_body(list);
  if (!body) return;
  ListBoxScreen& l = guest_ref<ListBoxScreen>(body);
  const uint8_t flags = static_cast<uint8_t>(style_flags);
  if (flags & 1) l.row_style = 8;
  // Bits 2 and 4 win over bit 1, so flags 3 give style 16; with none of them set the earlier style
  // stays.
  if (flags & 6) l.row_style = 16;
  l.count = 0;
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(LISTBOX_ITEMS); ++i) {
    l.item_text[i] = guest_read<uint32_t>(texts + 4 * static_cast<uint32_t>(i));
    ++l.count;
    const int32_t r = i - l.first_visible;
    if (r >= 0 && r < l.visible_rows && r < static_cast<int32_t>(LISTBOX_ROWS))
      fill_row(l, static_cast<uint32_t>(r), static_cast<uint32_t>(i));
  }
  // Before the frame has opened the refresh is left to listbox_draw, which runs it when it sets
  // rows_shown.
  if (l.rows_shown) listbox_refresh(list, body);
}

void listbox_select(uint32_t list, int32_t item) {
  const uint32_t body = list_body(list);
  if (!body) return;
  ListBoxScreen& l = guest_ref<ListBoxScreen>(body);
  if (item < 0 || item >= l.count) return;
  l.selected = item;
  // An item outside the window becomes its top row: with 3 rows showing items 0 to 2, selecting 5
  // sets first_visible to 5.
  if (item < l.first_visible || item >= l.first_visible + l.visible_rows) l.first_visible = item;
  listbox_refresh(list, body);
}

void listbox_select_and_layout(uint32_t list, int32_t item) { listbox_select(list, item); }

void listbox_set_item_selectable(uint32_t list, int32_t item, uint32_t flag) {
  const uint32_t body = list_body(list);
  if (!body) return;
  ListBoxScreen& l = guest_ref<ListBoxScreen>(body);
  // An unchanged flag returns early, so a caller may repeat the same setting each tick without
  // touching the rows.
  if (item < 0 || item >= l.count || l.selectable[item] == flag) return;
  l.selectable[item] = flag;
  // The item index also picks the row element; items past the rows have none.
  if (item < static_cast<int32_t>(LISTBOX_ROWS)) text_element_set_word72(l.rows[item], static_cast<int32_t>(flag));
  if (l.selected == item) {
    l.selected = l.selected > 0 ? l.selected - 1 : l.selected + 1;
    listbox_refresh(list, body);
  }
}

void listbox_clear_items(uint32_t list) {
  ListBoxScreen* l = list_of(list);
  if (!l) return;
  l->selected = l->first_visible = l->count = 0;
  l->confirmed = -1;
  for (uint32_t i = 0; i < LISTBOX_ITEMS; ++i) l->item_text[i] = l->item_a[i] = l->item_b[i] = 0;
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) set_instance_flag2(l->rows[r], 0);
}

int32_t listbox_word_944(uint32_t list) {
  const ListBoxScreen* l = list_of(list);
  return l ? l->confirmed : -1;
}

void listbox_forward_864(uint32_t list, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  const ListBoxScreen* l = list_of(list);
  if (l && l->frame) panel_set_edges(l->frame, w1, w2, w3, w4);
}

uint32_t listbox_word_948(uint32_t list) {
  const ListBoxScreen* l = list_of(list);
  return l ? l->rows_shown : 0;
}

// The stored word is an index into the text table; the caller gets the table's entry and, if
// asked, the index. For a bad item the result is 0 and index_out is left unwritten.
uint32_t listbox_item_text(uint32_t list, int32_t item, uint32_t index_out) {
  const ListBoxScreen* l = list_of(list);
  if (!l || item < 0 || item >= l->count) return 0;
  const uint32_t index = l->item_text[item];
  if (index_out) guest_write<uint32_t>(index_out, index);
  return table_resource_entry(text_table_handle(), index);
}

uint32_t listbox_frame_rect(uint32_t list) {
  const uint32_t body = list_body(list);
  return body ? body + static_cast<uint32_t>(offsetof(ListBoxScreen, frame_rect)) : 0;
}

void listbox_frame_set_word84(uint32_t list, uint32_t value) {
  if (const ListBoxScreen* l = list_of(list)) element_word_84_set(l->frame, value);
}

void listbox_copy_items_a(uint32_t list, uint32_t words, int32_t n) { copy_words(list, &ListBoxScreen::item_a, words, n); }
void listbox_copy_items_b(uint32_t list, uint32_t words, int32_t n) { copy_words(list, &ListBoxScreen::item_b, words, n); }

int32_t listbox_selected(uint32_t list) {
  const ListBoxScreen* l = list_of(list);
  return l ? l->selected : 0;
}

// listbox_update records a confirmation only while this is -1, so the owner must clear it to get
// the next one.
void listbox_clear_confirmed(uint32_t list) {
  if (ListBoxScreen* l = list_of(list)) l->confirmed = -1;
}
