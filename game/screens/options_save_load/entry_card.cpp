// Entry card panel
// Screen class 30: a card for one of the progress record's 18 ranked entries. The picture is a
// dark silhouette at rank 0 and lit (with a shadow) above it; ranks 2 and 3 light one and two rank
// icons. The name and a description built from the UI texts stand in two frames, hidden at set-up
// and shown from the first draw on. The layout's corners are class-wide: each card's set-up keeps
// them inside the screen and the clamped values stay for later cards.
#include <algorithm>
#include <cstring>
#include <string>

#include "game/front_end_flow/front_end_flow.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(ENTRY_CARD_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1, FRAME_ELEMENT_CLASS = 2;
enum Corner { NAME = 0, PICTURE = 1, DESCRIPTION = 2, ICONS = 3 };
constexpr int32_t NAME_W = 194, NAME_H = 40, DESC_W = 190, DESC_H = 80, PIC_W = 90, PIC_H = 135;
constexpr int32_t CELL_W = 85, CELL_STEP_H = 128, CELL_H = 127, ICON_STEP = 39;
constexpr float ICON_SIZE = 26.0f, DESCRIPTION_SIZE = 14.0f, NAME_SIZE = 12.0f;
constexpr uint32_t LIT = 0xFFFFFFFF, SHADOW = 0x7F000000, DARK = 0xDD000000;
constexpr uint32_t TEXT_SHADOW = 0xFF000000, TEXT_COLOUR = 0xFFC4CAD0, WRAP_CENTRED = 3;

// The table texts of each description recipe (1 to 14) and its format text.
struct Recipe {
  int32_t format;
  int32_t texts[2];  // -1: no text
};
constexpr Recipe RECIPES[15] = {
    {-1, {-1, -1}},      {1, {0x4FA, -1}},    {1, {0x4FB, -1}},    {0, {-1, -1}},      {2, {0x4F0, 0x4FC}},
    {3, {0x4F1, -1}},    {4, {0x359, -1}},    {5, {0x35E, 0x4F2}}, {6, {0x4FD, 0x4F3}}, {3, {0x4F4, -1}},
    {6, {0x4FE, 0x4F5}}, {1, {0x4FF, -1}},    {7, {0x35C, 0x500}}, {4, {0x5AB, -1}},   {6, {0x501, 0x4F6}},
};

EntryCardScreen& card_of(uint32_t body) { return guest_ref<EntryCardScreen>(body); }
uint32_t picture_sprite(uint32_t body) { return body + static_cast<uint32_t>(offsetof(EntryCardScreen, picture)); }
int32_t (&corner(Corner c))[2] { return options_save_load_state().card_pos[c]; }
// A corner word read as an unsigned number when it becomes a float, as the game does.
float coord(int32_t v) { return static_cast<float>(static_cast<uint32_t>(v)); }

std::string guest_text(uint32_t text) {
  return text ? std::string(reinterpret_cast<const char*>(g2h(text))) : std::string();
}

// `format` with each "%s" replaced by the next of `args` (a missing text reads as empty), cut to
// the description buffer's 255 characters.
std::string fill_format(const char* format, const std::string args[2]) {
  std::string out;
  int next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < 2) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  if (out.size() >= ENTRY_CARD_TEXT_BYTES) out.resize(ENTRY_CARD_TEXT_BYTES - 1);
  return out;
}

// A frame of `w` x `h` at corner `c`, added to the card and hidden; 0 when none was made.
uint32_t make_frame(uint32_t handle, uint32_t record, Corner c, int32_t w, int32_t h) {
  const int32_t rect[4] = {corner(c)[0], corner(c)[1], corner(c)[0] + w, corner(c)[1] + h};
  const uint32_t e = screen_make_element(handle, record, FRAME_ELEMENT_CLASS, rect, 0, 0);
  if (!e) return 0;
  screen_add_element(handle, e);
  element_set_width(e, static_cast<float>(w));
  element_set_height(e, static_cast<float>(h));
  set_instance_flag2(e, 0);
  return e;
}

void card_setup(uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  sprite_init(picture_sprite(body), 0, 0.0f, 0.0f);
  EntryCardScreen& c = card_of(body);
  c.entry = c.unlocked = 0;
  c.lit_icons = c.name = c.description = 0;
  GuestStackFrame frame;
  const uint32_t record28 = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (record28) {
    const uint32_t name = make_frame(handle, record28, NAME, NAME_W, NAME_H);
    if (!(body = resolve_cached(handle))) return;
    card_of(body).name_frame = name;
    const uint32_t description = make_frame(handle, record28, DESCRIPTION, DESC_W, DESC_H);
    if (!(body = resolve_cached(handle))) return;
    card_of(body).description_frame = description;
  }
  screen30_clamp_layout(handle);
  screen30_set_entry(handle, 0);
  guest_ref<InstanceHeader>(handle_record(handle)).timer_ms = -1;
}

void print_twice(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t text) {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  set_rect(rect, x0, y0, x1, y1);
  text_print_wrapped(rect, TEXT_SHADOW, text, WRAP_CENTRED, 0.0f);
  text_print_wrapped(rect, TEXT_COLOUR, text, WRAP_CENTRED, 0.0f);
}

}  // namespace

void screen30_draw(uint32_t handle, uint32_t body) {
  screen_draw_elements(handle);
  const float s = ENTRY_CARD_SHADOW;
  const uint32_t picture = picture_sprite(body);
  const float px = coord(corner(PICTURE)[0]), py = coord(corner(PICTURE)[1]);
  if (!card_of(body).unlocked) {
    sprite_set_color(picture, DARK);
    sprite_draw(picture, px, py);
  } else {
    sprite_set_color(picture, SHADOW);
    sprite_draw(picture, px + s, py + s);
    sprite_set_color(picture, LIT);
    sprite_draw(picture, px, py);
  }
  if (const uint32_t icon = options_save_load_state().card_icon)
    for (uint32_t i = 0; i < 2; ++i) {
      const float qx = coord(corner(ICONS)[0] + ICON_STEP * static_cast<int32_t>(i)), qy = coord(corner(ICONS)[1]);
      if (i < card_of(body).lit_icons) {
        sprite_set_color(icon, SHADOW);
        sprite_draw(icon, qx + s, qy + s);
        sprite_set_color(icon, LIT);
        sprite_draw(icon, qx, qy);
      } else {
        sprite_set_color(icon, DARK);
        sprite_draw(icon, qx, qy);
      }
    }
  for (const uint32_t frame : {card_of(body).description_frame, card_of(body).name_frame})
    if (frame) set_instance_flag2(frame, 1);
  if (const uint32_t description = card_of(body).description) {
    text_set_param(DESCRIPTION_SIZE);
    const int32_t x = corner(DESCRIPTION)[0], y = corner(DESCRIPTION)[1];
    print_twice(x + 8, y, x + 182, y + DESC_H, description);
  }
  // The name is looked up again by the entry when drawn: interning a UI text can move the table's
  // text storage, so the address kept from the choice could point into freed memory.
  if (const uint32_t name = current_table_entry(static_cast<uint32_t>(screen30_text_id(card_of(body).entry)))) {
    text_set_param(NAME_SIZE);
    const int32_t x = corner(NAME)[0], y = corner(NAME)[1];
    print_twice(x + 8, y, x + 186, y + NAME_H, name);
  }
}

namespace {

void card_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // A frame left out of the children (all child slots taken) is destroyed here.
  for (const uint32_t frame : {card_of(body).description_frame, card_of(body).name_frame})
    if (frame && resolve_handle(frame)) destroy_object(frame);
  if (!(body = resolve_cached(handle))) return;
  release_and_clear_handle(picture_sprite(body));
  // The description copy is the card's own; it goes with the card.
  crt_free(card_of(body).description);
  card_of(body).description = 0;
}

}  // namespace

int32_t screen30_text_id(int32_t n) {
  if (n < 4) return 0x502 + n;
  return n == 4 ? 0x528 : 0x501 + n;
}

void screen30_clamp_layout(uint32_t card) {
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const auto clamp = [](int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); };
  const struct {
    Corner c;
    int32_t w, h;
  } boxes[] = {{DESCRIPTION, DESC_W, DESC_H}, {PICTURE, PIC_W, PIC_H}, {NAME, NAME_W, NAME_H}};
  for (const auto& b : boxes) {
    corner(b.c)[0] = clamp(corner(b.c)[0], ext.left, ext.right - b.w);
    corner(b.c)[1] = clamp(corner(b.c)[1], ext.top, ext.bottom - b.h);
  }
  const uint32_t body = resolve_cached(card);
  if (!body) return;
  const uint32_t frames[2] = {card_of(body).description_frame, card_of(body).name_frame};
  const Corner at[2] = {DESCRIPTION, NAME};
  GuestStackFrame frame;
  // The element's move reads a vector: x, an unread middle float, y.
  const uint32_t pos = frame.alloc(12, 4);
  if (!pos) return;
  for (int i = 0; i < 2; ++i) {
    if (!frames[i]) continue;
    guest_write<float>(pos, static_cast<float>(corner(at[i])[0]));
    guest_write<float>(pos + 4, 0.0f);
    guest_write<float>(pos + 8, static_cast<float>(corner(at[i])[1]));
    element_move_to(frames[i], pos);
  }
}

void screen30_build_description(uint32_t body, int32_t n) {
  // The copy of the previous entry's text is freed, not left behind at each change of entry.
  crt_free(card_of(body).description);
  card_of(body).description = 0;
  if (n < 0 || n >= ENTRY_CARD_ENTRIES) return;
  const int32_t r = ENTRY_CARD_RECIPES[n];
  if (r <= 0 || r >= static_cast<int32_t>(std::size(RECIPES))) return;
  const Recipe& recipe = RECIPES[r];
  std::string args[2];
  for (int i = 0; i < 2; ++i)
    if (recipe.texts[i] >= 0) args[i] = guest_text(current_table_entry(static_cast<uint32_t>(recipe.texts[i])));
  std::string text = fill_format(ENTRY_CARD_FORMATS[recipe.format], args);
  // Every recipe but the fixed text is shown upper-cased.
  if (recipe.format != 0)
    for (char& ch : text)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  const uint32_t copy = crt_malloc(static_cast<uint32_t>(text.size() + 1));
  if (!copy) return;
  std::memcpy(g2h(copy), text.c_str(), text.size() + 1);
  card_of(body).description = copy;
}

void screen30_set_entry(uint32_t card, uint32_t n) {
  const uint32_t body = resolve_cached(card);
  if (!body) return;
  EntryCardScreen& c = card_of(body);
  if (n < static_cast<uint32_t>(ENTRY_CARD_ENTRIES)) c.entry = static_cast<int32_t>(n);
  const uint32_t e = static_cast<uint32_t>(c.entry) < static_cast<uint32_t>(ENTRY_CARD_ENTRIES) ? static_cast<uint32_t>(c.entry) : 0;
  c.name = current_table_entry(static_cast<uint32_t>(screen30_text_id(c.entry)));
  const uint32_t texture = options_save_load_state().card_textures[e];
  sprite_set_texture(picture_sprite(body), texture);
  const int32_t column = static_cast<int32_t>(e) % ENTRY_CARD_COLUMNS, row = static_cast<int32_t>(e) / ENTRY_CARD_COLUMNS;
  GuestStackFrame frame;
  if (const uint32_t rect = frame.alloc(16, 4)) {
    set_rect(rect, CELL_W * column, CELL_STEP_H * row, CELL_W * column + CELL_W, CELL_STEP_H * row + CELL_H);
    sprite_set_texture_rect(picture_sprite(body), texture, rect, 0, 0);
  }
  sprite_set_color(picture_sprite(body), LIT);
  SpriteRecord& s = guest_ref<SpriteRecord>(picture_sprite(body));
  s.width = static_cast<float>(PIC_W);
  s.height = static_cast<float>(PIC_H);
  const int16_t rank = static_cast<int16_t>(progress_rank_get(c.entry));
  c.unlocked = rank > 0 ? 1 : 0;
  c.lit_icons = c.unlocked ? static_cast<uint32_t>(rank - 1) : 0;
  screen30_build_description(body, c.entry);
}

void screen30_class_load() {
  OptionsSaveLoadState& st = options_save_load_state();
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(64, 4), rect = frame.alloc(16, 4);
  if (!name || !rect) return;
  std::strncpy(reinterpret_cast<char*>(g2h(name)), ENTRY_CARD_TEXTURE, 63);
  for (uint32_t& t : st.card_textures) t = find_or_load_resource(TEXTURE_TYPE, name);
  if (!st.card_icon) st.card_icon = crt_calloc(1, sizeof(SpriteRecord));
  if (!st.card_icon) return;
  std::strncpy(reinterpret_cast<char*>(g2h(name)), ENTRY_CARD_ICON_TEXTURE, 63);
  const uint32_t icon = find_or_load_resource(TEXTURE_TYPE, name);
  sprite_init(st.card_icon, 0, 0.0f, 0.0f);
  if (icon) {
    txr_get_rect(icon, rect);
    sprite_set_texture_rect(st.card_icon, icon, rect, 0, 0);
    // The sprite took its own reference; the load's reference is the class's, dropped here.
    release_resource(icon);
  }
  guest_ref<SpriteRecord>(st.card_icon).width = ICON_SIZE;
  guest_ref<SpriteRecord>(st.card_icon).height = ICON_SIZE;
}

void screen30_class_unload() {
  OptionsSaveLoadState& st = options_save_load_state();
  for (uint32_t& t : st.card_textures)
    if (t) {
      release_resource(t);
      t = 0;
    }
  if (st.card_icon) release_and_clear_handle(st.card_icon);
}

uint32_t screen30_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr ScreenClassRoutines ROUTINES{[](const ScreenCall& c) { card_setup(c.handle, c.body, c.data); },
                                                [](const ScreenCall& c) { screen30_draw(c.handle, c.body); }, nullptr,
                                                [](const ScreenCall& c) { card_teardown(c.handle, c.body); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

TABLE_CLASS(SCREEN_GROUP, ENTRY_CARD_CLASS, &screen30_handle_message_routine_word, &screen30_class_load_routine_word,
            &screen30_class_unload_routine_word);
