// Catalogue picture panel
// Screen class 12: a child panel that shows one catalogue entry's picture, its 128-pixel cell of a
// texture stretched over a decorative frame, and, when its owner asks, the entry's description in
// a frame element under it. Every entry's picture is loaded with the class, so choosing another
// entry loads nothing. No update and no pad: the owner chooses, places, shows and draws it.
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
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
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_PICTURE_PANEL_ROUTINES)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1, FRAME_ELEMENT_CLASS = 2;
constexpr int32_t FRAME_RECT[4] = {1, 143, 189, 256};  // 188 x 113
constexpr int32_t CELL = 128;
constexpr int32_t RIGHT_MARGIN = 88;  // the panel's x stays this far left of the safe area's right
constexpr int32_t TEXT_DROP = 5;
constexpr float TEXT_SIZE = 16.0f;
constexpr uint32_t SHADOW_COLOUR = 0xFF000000, TEXT_COLOUR = 0xFFC4CAD0, WRAP_LAYOUT = 3;

CataloguePanel& panel_of(uint32_t body) { return guest_ref<CataloguePanel>(body); }
uint32_t picture_sprite(uint32_t body) { return body + static_cast<uint32_t>(offsetof(CataloguePanel, picture)); }
const SpriteRecord& frame_sprite() { return guest_ref<SpriteRecord>(CATALOGUE_FRAME_SPRITE_ADDR); }
uint32_t& picture_texture(uint32_t i) { return guest_ref<uint32_t>(CATALOGUE_PICTURE_TEXTURES_ADDR + 4 * i); }
F87 description_height() { return F87(guest_read<float>(CATALOGUE_DESCRIPTION_HEIGHT_ADDR)); }
int32_t trunc_int(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// The UI text of catalogue entry `n`'s description; 0 when the entry or its text is missing.
uint32_t description_of(int32_t n) {
  const uint32_t entry = catalogue_entry(n);
  return entry ? current_table_entry(guest_read<CatalogueEntry>(entry).text_id) : 0;
}

void panel_setup(uint32_t handle, uint32_t body, uint32_t record) {
  const int32_t class_word = static_cast<int32_t>(guest_ref<ScreenInitRecord>(record).class_word);
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  sprite_init(picture_sprite(body), 0, 0.0f, 0.0f);
  CataloguePanel& p = panel_of(body);
  p.class_word = class_word;
  p.show_description = p.entry = 0;
  p.description = 0;
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const float x0 = static_cast<float>(std::max(p.head.rect.left, ext.left));
  const float y0 = static_cast<float>(std::max(p.head.rect.top, ext.top));
  GuestStackFrame frame;
  const uint32_t record28 = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (record28) {
    static constexpr int32_t NONE[4] = {0, 0, 0, 0};
    const uint32_t e = screen_make_element(handle, record28, FRAME_ELEMENT_CLASS, NONE, 0, 0);
    if (!(body = resolve_cached(handle))) return;
    panel_of(body).description_frame = e;
    if (e) {
      screen_add_element(handle, e);
      element_set_height(e, static_cast<float>(F87(frame_sprite().height) + description_height()));
      element_set_width(e, frame_sprite().width);
      set_instance_flag2(e, 0);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  panel_of(body).position[0] = x0;
  panel_of(body).position[1] = 0.0f;
  panel_of(body).position[2] = y0;
  guest_ref<InstanceHeader>(handle_record(handle)).timer_ms = -1;
}

void panel_draw(uint32_t handle, uint32_t body) {
  screen_draw_elements(handle);
  const CataloguePanel p = panel_of(body);
  const float x = p.position[0], y = p.position[2];
  if (guest_read<uint32_t>(picture_sprite(body))) {
    sprite_draw(picture_sprite(body), x, y);
    sprite_draw(CATALOGUE_FRAME_SPRITE_ADDR, x, y);
  }
  if (!p.show_description || !p.description) return;
  // The text is looked up again by the entry: interning a new UI text can move the table's text
  // storage, and the address taken when the entry was chosen would then point into freed memory.
  const uint32_t text = description_of(p.entry);
  if (!text) return;
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  const F87 h(frame_sprite().height), w(frame_sprite().width);
  text_set_param(TEXT_SIZE);
  set_rect(rect, trunc_int(F87(x)), trunc_int(F87(y) + h) + TEXT_DROP, trunc_int(F87(x) + w),
           trunc_int(F87(y) + h + description_height()));
  text_print_wrapped(rect, SHADOW_COLOUR, text, WRAP_LAYOUT, 0.0f);
  text_print_wrapped(rect, TEXT_COLOUR, text, WRAP_LAYOUT, 0.0f);
}

}  // namespace

void screen12_class_load() {
  screen_load_sprite(CATALOGUE_FRAME_SPRITE_ADDR, CATALOGUE_FRAME_NAME_ADDR, FRAME_RECT, 0);
  const int32_t count = catalogue_count();
  for (uint32_t i = 0; i < CATALOGUE_PICTURES; ++i)
    picture_texture(i) = static_cast<int32_t>(i) >= count
                             ? 0
                             : find_or_load_resource(TEXTURE_TYPE, CATALOGUE_PICTURE_TABLE_ADDR +
                                                                       i * static_cast<uint32_t>(sizeof(CataloguePictureRecord)));
}

void screen12_class_unload() {
  // The frame sprite keeps its handle word; the next class load writes it again.
  release_resource(frame_sprite().texture);
  for (uint32_t i = 0; i < CATALOGUE_PICTURES; ++i)
    if (picture_texture(i)) {
      release_resource(picture_texture(i));
      picture_texture(i) = 0;
    }
}

void catalogue_picture_setup(uint32_t panel, uint32_t n) {
  const uint32_t body = resolve_cached(panel);
  if (!body) return;
  CataloguePanel& p = panel_of(body);
  // A number past the table keeps the entry shown, and its description.
  if (n < CATALOGUE_PICTURES) p.entry = static_cast<int32_t>(n);
  p.description = p.show_description ? description_of(p.entry) : 0;
  const uint32_t e = static_cast<uint32_t>(p.entry) < CATALOGUE_PICTURES ? static_cast<uint32_t>(p.entry) : 0;
  const uint32_t texture = picture_texture(e);
  sprite_set_texture(picture_sprite(body), texture);
  const CataloguePictureRecord cell =
      guest_read<CataloguePictureRecord>(CATALOGUE_PICTURE_TABLE_ADDR + e * static_cast<uint32_t>(sizeof(CataloguePictureRecord)));
  GuestStackFrame frame;
  if (const uint32_t rect = frame.alloc(16, 4)) {
    set_rect(rect, CELL * cell.column, CELL * cell.row, CELL * cell.column + CELL, CELL * cell.row + CELL);
    sprite_set_texture_rect(picture_sprite(body), texture, rect, 0, 0);
  }
  // The cell is stretched over the frame's area.
  SpriteRecord& s = guest_ref<SpriteRecord>(picture_sprite(body));
  s.width = frame_sprite().width;
  s.height = frame_sprite().height;
}

void catalogue_panel_place(uint32_t panel, uint32_t position) {
  const uint32_t body = resolve_cached(panel);
  if (!body) return;
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  CataloguePanel& p = panel_of(body);
  F87 x(guest_read<float>(position)), y(guest_read<float>(position + 8));
  p.position[1] = guest_read<float>(position + 4);
  x = std::min(std::max(x, F87(ext.left)), F87(ext.right - RIGHT_MARGIN));
  // The bottom limit keeps the description's area (the frame's height and the extra) on screen.
  y = std::min(std::max(y, F87(ext.top)), F87(ext.bottom) - (F87(frame_sprite().height) + description_height()));
  p.position[0] = static_cast<float>(x);
  p.position[2] = static_cast<float>(y);
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(12, 4);
  if (!at) return;
  guest_write<float>(at, p.position[0]);
  guest_write<float>(at + 4, p.position[1]);
  guest_write<float>(at + 8, static_cast<float>(F87(p.position[2]) + F87(guest_read<float>(CATALOGUE_DESCRIPTION_DROP_ADDR))));
  element_move_to(p.description_frame, at);
}

void element_set_flag_360(uint32_t panel, uint32_t flag) {
  const uint32_t body = resolve_cached(panel);
  if (!body) return;
  panel_of(body).show_description = static_cast<int32_t>(flag);
  set_instance_flag2(panel_of(body).description_frame, flag);
}

float catalogue_panel_width(uint32_t) { return frame_sprite().width; }

uint32_t screen12_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { panel_setup(c.handle, c.body, c.data); },
      [](const ScreenCall& c) { panel_draw(c.handle, c.body); }, nullptr,
      [](const ScreenCall& c) {
        screen_destroy_elements(c.handle);
        release_and_clear_handle(picture_sprite(c.body));
      }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t panel_handler_word() { return guest_addr::screen12_handle_message; }
uint32_t panel_load_word() { return guest_addr::screen12_class_load; }
uint32_t panel_unload_word() { return guest_addr::screen12_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, CATALOGUE_PANEL_CLASS, &panel_handler_word, &panel_load_word, &panel_unload_word);
