// Entry gallery screen
// The 18 ranked entries browsed in a list box: each row the entry's name and its icon, lit when
// the entry has a rank and dark otherwise; the entry card beside it follows the selection in the
// update the list moved it, and a header bar above the list names the highest level reached. The
// screen answers only B and BACK itself: it hands the focus back to its owner and raises its back
// word, and the list gets no update in that frame.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// Builds and runs a list screen whose sprites live in one block shared by the class, not in each
// screen. Class load cuts the icons and the title into that block; set-up then makes three
// sub-screens and fills the list from the block and the progress record. An update goes to the
// header first, then either gives control to the owner or lets the list move and passes its
// selection to the card. The body keeps sub-screens as handles, zero meaning not made. Its address
// is resolved again after calls that create, message or activate objects, and a zero result stops
// further use of it.
GUEST_SYNTHETIC_ROUTINE_ROWS(ENTRY_GALLERY_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t LIT = 0xFFFFFFFFu, DARK = 0xDD000000u, ICON_TINT = 0xFFC4CAD0u;
constexpr int32_t ICON_CELL = 64, HEADER_TEXT_BASE = 0x5AC;
// One record per entry plus a last one for the title, so 18 entries need 19 records.
constexpr uint32_t BLOCK_BYTES = (GALLERY_ENTRIES + 1) * sizeof(SpriteRecord);

EntryGalleryScreen& gallery(uint32_t body) { return guest_ref<EntryGalleryScreen>(body); }
// The title's record follows the last icon, at index GALLERY_ENTRIES; the result is 0 while the
// block has not been allocated.
uint32_t title_sprite() {
  const uint32_t block = options_save_load_state().gallery_block;
  return block ? block + GALLERY_ENTRIES * static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}

// A sub-screen of class `cls` owned by the gallery over `rect` moved by (dx, dy).
uint32_t make_sub_screen(uint32_t handle, uint32_t record, uint32_t cls, const Rect& rect, uint32_t scale,
                         uint32_t class_word) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  // The common fields are filled first and the rectangle, scale and class word written over them,
  // so one record buffer can serve several sub-screens in turn.
  child_screen_record(record, gallery(body).head.pad, handle);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.rect = rect;
  r.scale = scale;
  r.class_word = class_word;
  return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
}

}  // namespace

// Text ids run in step with the entries except at 5 and 15. Entry 4 gives 0x51A and entry 6 gives
// 0x51C; entry 5 takes 0x514, which leaves 0x51B free for entry 15.
int32_t screen29_item_text(int32_t n) { return n == 5 ? 0x514 : n == 15 ? 0x51B : 0x516 + n; }

// Gives 0 for an entry out of range or a missing block, so callers must be ready for a row without
// a picture.
uint32_t screen29_icon_sprite(int32_t n) {
  const uint32_t block = options_save_load_state().gallery_block;
  return block && n >= 0 && n < GALLERY_ENTRIES ? block + static_cast<uint32_t>(n) * sizeof(SpriteRecord) : 0;
}

uint32_t screen29_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  // The adapters cut the common call down to what each routine takes; set-up alone also gets the
  // message data, which is its creation record.
  static constexpr ScreenClassRoutines ROUTINES{[](const ScreenCall& c) { screen29_setup(c.handle, c.body, c.data); },
                                                [](const ScreenCall& c) { screen29_draw(c.handle, c.body); },
                                                [](const ScreenCall& c) { screen29_update(c.handle, c.body); },
                                                [](const ScreenCall& c) { screen29_teardown(c.handle, c.body); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

void screen29_setup(uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  {
    EntryGalleryScreen& g = gallery(body);
    g.shown_entry = 0;
    g.back_requested = 0;
    // Zeroed before anything can fail, so that after an early return draw and teardown find no
    // sub-screens to act on.
    g.card_panel = g.list = g.header_panel = 0;
  }
  // A copy, not a reference, because the sub-screens made below may leave the body at another
  // address.
  const Rect r = gallery(body).head.rect;
  GuestStackFrame frame;
  const uint32_t sub = frame.alloc(SCREEN_RECORD_BYTES, 4), origin = frame.alloc(12, 4);
  if (!sub || !origin) return;
  const uint32_t card = make_sub_screen(handle, sub, ENTRY_CARD_CLASS, r, 0, 0);
  if (card) screen30_set_entry(card, 0);
  // The bar is 420 by 24 and ends at top + 82, exactly where the list begins. For a screen at left
  // 100, top 50 it covers 94 to 514 across and 108 to 132 down, and the list covers 94 to 448 and
  // 132 to 418.
  const Rect header_rect{r.left - 6, r.top + 58, r.left - 6 + 420, r.top + 58 + 24};
  const uint32_t header = make_sub_screen(handle, sub, SELECTOR_BAR_CLASS, header_rect, 0, 0);
  screen24_set_active(header, 0);
  const Rect list_rect{r.left - 6, r.top + 82, r.left - 6 + 354, r.top + 82 + 286};
  const uint32_t list = make_sub_screen(handle, sub, LISTBOX_CLASS, list_rect, 15, 69);
  if (!(body = resolve_cached(handle))) return;
  gallery(body).card_panel = card;
  gallery(body).header_panel = header;
  gallery(body).list = list;
  if (list) {
    // The frame's origin is three floats, x, 0 and y, and repeats the corner of list_rect; the 354
    // by 286 size passed below repeats its extent. Change them together.
    guest_write<float>(origin, static_cast<float>(r.left - 6));
    guest_write<float>(origin + 4, 0.0f);
    guest_write<float>(origin + 8, static_cast<float>(r.top + 82));
    listbox_build_frame(list, origin, 9, 354, 286, 18, 2);
    listbox_forward_864(list, 1, 0, 1, 1);
    listbox_layout(list, 0, 0, 1, 1);
    // Row 0 agrees with shown_entry and with the entry given to the card above, so the card needs
    // no refresh until the selection moves.
    listbox_select_and_layout(list, 0);
    // Filling reads the list handle from the body, so it has to come after the handle is stored
    // there.
    if ((body = resolve_cached(handle))) screen29_fill_list(body);
  }
  if (header) {
    // Only the low 16 bits count, taken as signed. Level 3 picks text 0x5AF.
    const int32_t level = static_cast<int16_t>(progress_max_level_get());
    const uint32_t text = table_resource_entry(text_table_handle(), static_cast<uint32_t>(HEADER_TEXT_BASE + level));
    screen24_set_label_string(header, text, 1);
    screen24_set_arrows(header, 0, 0);
  }
}

// Builds two parallel arrays in guest memory, text ids and sprite addresses, both indexed by
// entry, so a row number is also an entry number.
void screen29_fill_list(uint32_t body) {
  const uint32_t list = gallery(body).list;
  GuestStackFrame frame;
  const uint32_t texts = frame.alloc(4 * GALLERY_ENTRIES, 4), words = frame.alloc(4 * GALLERY_ENTRIES, 4);
  if (!texts || !words) return;
  for (int32_t n = 0; n < GALLERY_ENTRIES; ++n) {
    const uint32_t icon = screen29_icon_sprite(n);
    guest_write<int32_t>(texts + 4 * static_cast<uint32_t>(n), screen29_item_text(n));
    guest_write<uint32_t>(words + 4 * static_cast<uint32_t>(n), icon);
    // The colour is written into the shared sprite record, replacing the tint from class load, and
    // shows the rank as it stood at this fill.
    if (icon) sprite_set_color(icon, progress_rank_get(n) > 0 ? LIT : DARK);
  }
  // The row pictures go in before the layout that gives the rows their sprites (after it, the
  // rows would show them only from the next layout on).
  listbox_clear_items(list);
  listbox_copy_items_a(list, words, GALLERY_ENTRIES);
  listbox_copy_items_b(list, 0, 0);
  listbox_layout(list, texts, GALLERY_ENTRIES, 2, 0);
}

void screen29_follow_selection(uint32_t handle, uint32_t body) {
  const uint32_t list = gallery(body).list;
  if (list) {
    // The list moves first, so the selection read below already belongs to this frame.
    send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  // Without a list there is no selection to follow; the card keeps its entry.
  if (!list) return;
  const int32_t s = listbox_selected(list);
  // The card is touched only on a change. Moving from row 0 to row 3 stores 3 and sets the card
  // once; later updates on row 3 stop here.
  if (s == gallery(body).shown_entry) return;
  gallery(body).shown_entry = s;
  screen30_set_entry(gallery(body).card_panel, static_cast<uint32_t>(s));
}

void screen29_update(uint32_t handle, uint32_t body) {
  if (const uint32_t header = gallery(body).header_panel) {
    send_message(MSG_SCREEN_UPDATE, handle, header, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t port = static_cast<int32_t>(gallery(body).head.pad);
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    // This screen gives up the focus before the owner takes it. The owner's handle is read from
    // the body, hence the second look-up in between.
    screen_activate(handle, 0);
    if (!(body = resolve_cached(handle))) return;
    screen_activate(gallery(body).head.owner, 1);
    if (!(body = resolve_cached(handle))) return;
    gallery(body).back_requested = 1;
    sound_requests().back = 1;
    return;
  }
  screen29_follow_selection(handle, body);
}

void screen29_draw(uint32_t handle, uint32_t body) {
  // Works from a copy, so the handles stay readable whatever the draw messages do to the body.
  const EntryGalleryScreen g = gallery(body);
  for (const uint32_t sub : {g.card_panel, g.header_panel, g.list})
    if (sub) send_message(MSG_SCREEN_DRAW, handle, sub, 0, 0);
  screen_draw_elements(handle);
  if (const uint32_t title = title_sprite()) {
    const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    const float k = BANNER_CENTRE_FACTOR, w = guest_ref<SpriteRecord>(title).width;
    const float left = static_cast<float>(e.left), right = static_cast<float>(e.right);
    // Lines up the same fraction of the sprite and of the safe rectangle. With a factor of 0.5, a
    // rectangle from 64 to 576 and a title 256 wide, the left edge is 64 + 256 - 128 = 192.
    sprite_draw(title, left + k * (right - left) - k * w, static_cast<float>(e.top) + BANNER_TOP_OFFSET);
  }
}

void screen29_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  const EntryGalleryScreen g = gallery(body);
  for (const uint32_t sub : {g.card_panel, g.header_panel, g.list})
    if (sub) destroy_object(sub);
}

void screen29_class_load() {
  OptionsSaveLoadState& st = options_save_load_state();
  // Allocated once and kept through class unload, so a later load cuts new sprites into the same
  // records. If it fails, the screen still works but has no icons or title.
  if (!st.gallery_block) st.gallery_block = crt_calloc(1, BLOCK_BYTES);
  if (!st.gallery_block) return;
  for (int32_t n = 0; n < GALLERY_ENTRIES; ++n) {
    // Entries fill the icon sheet row by row. If the sheet had 4 columns, entry 6 would fall in
    // column 2, row 1, giving the cell 128, 64, 192, 128.
    const int32_t x = ICON_CELL * (n % GALLERY_ICON_COLUMNS), y = ICON_CELL * (n / GALLERY_ICON_COLUMNS);
    const int32_t cell[4] = {x, y, x + ICON_CELL, y + ICON_CELL};
    screen_cut_sprites(screen29_icon_sprite(n), 0, GALLERY_ICON_TEXTURE, cell);
    sprite_set_color(screen29_icon_sprite(n), ICON_TINT);
  }
  static constexpr int32_t TITLE_CELL[4] = {0, 0, 255, 31};
  screen_cut_sprites(title_sprite(), 0, GALLERY_TITLE_TEXTURE, TITLE_CELL);
}

// Releases what the records hold but not the block itself, which the pointer in the shared state
// goes on naming.
void screen29_class_unload() {
  if (!options_save_load_state().gallery_block) return;
  for (int32_t n = 0; n < GALLERY_ENTRIES; ++n) release_and_clear_handle(screen29_icon_sprite(n));
  release_and_clear_handle(title_sprite());
}

TABLE_CLASS(SCREEN_GROUP, ENTRY_GALLERY_CLASS, &screen29_handle_message_routine_word, &screen29_class_load_routine_word,
            &screen29_class_unload_routine_word);
