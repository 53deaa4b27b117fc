// Player HUD screen
// Screen class 10: the in-game display of one player view. The camera's view set-up makes one per
// player view (the player object in the creation record's class word); it owns twenty elements of
// group 12, an overlay screen of class 20 and the rectangles of four class sprites that it draws
// under its elements. The class load takes the five sprites and the two sound sets that every
// display shares. The layout update and the draw are player_hud_draw.cpp, the accessors
// player_hud_accessors.cpp.
#include <cstring>
#include <iterator>

#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/player_hud_layout.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/screen_messages.h"
#include "runtime/guest_cpu.h"

namespace {

// Messages enter through class10_handle_message, which passes creation, drawing and destruction on
// to class10_setup, class10_draw and class10_teardown. The set-up walks ELEMENT_ROWS, turns each
// placement into a rectangle with hud_place_rect and stores the new handle at the row's offset in
// the body; the teardown reads the handles back through TEARDOWN_ORDER. The sprites and sound sets
// live at fixed addresses outside the body, so the class load must come before
// class10_layout_sprites, which takes its sizes from those sprite records. After creating an
// object the set-up resolves the body again from the handle and stops if it is gone.
constexpr uint32_t TEXTURE_TYPE = 1, SOUND_SET_TYPE = 29, SOUND_TYPE = 15;
constexpr uint32_t DIVIDER_COLOUR = 0xFF000000u;
constexpr float DIVIDER_WIDTH = 640.0f, DIVIDER_HEIGHT = 5.0f;

// `rect` is left, top, right, bottom in the shared texture, so {10, 195, 110, 251} is a patch 100
// wide and 56 high. The position in the table counts too: class10_layout_sprites pairs entry i
// with its own offset i and with rectangle i in the body.
struct ClassSprite {
  uint32_t sprite;
  int32_t rect[4];
};
// In the order the class load cuts them.
constexpr ClassSprite CLASS_SPRITES[] = {
    {HUD_SPRITE_A_ADDR, {10, 195, 110, 251}},
    {HUD_SPRITE_B_ADDR, {48, 3, 122, 68}},
    {HUD_SPRITE_C_ADDR, {128, 3, 134, 64}},
    {HUD_SPRITE_D_ADDR, {138, 3, 149, 64}},
};

// The set-up's elements in the order it makes them, with their placement on the screen rectangle
// and what it does with each one made.
enum class Extra : uint8_t { none, hide, show, resolve_first, text_box };
// `field` is a byte offset into PlayerHudBody, where the handle is written, and `cls` is the
// element's class within ELEMENT_GROUP.
struct ElementRow {
  uint32_t field;
  uint32_t cls;
  HudPlace place;
  Extra extra;
};
// A row added here needs its field in TEARDOWN_ORDER as well, which lists these fields plus
// elem_extra and child_screen.
constexpr ElementRow ELEMENT_ROWS[] = {
    {offsetof(PlayerHudBody, elem_c4), 4, HUD_PLACE_COUNTER, Extra::none},
    {offsetof(PlayerHudBody, elem_c5), 5, HUD_PLACE_GAUGE, Extra::none},
    {offsetof(PlayerHudBody, elem_c6), 6, HUD_PLACE_GAUGE, Extra::hide},
    {offsetof(PlayerHudBody, elem_c7), 7, HUD_PLACE_HIT_GAUGE, Extra::none},
    {offsetof(PlayerHudBody, elem_c26), 26, HUD_PLACE_HIT_GAUGE, Extra::none},
    {offsetof(PlayerHudBody, elem_c8), 8, HUD_PLACE_STATUS_BAR, Extra::none},
    {offsetof(PlayerHudBody, elem_c10), 10, HUD_PLACE_TOP_LINE, Extra::hide},
    {offsetof(PlayerHudBody, elem_c27), 27, HUD_PLACE_TOP_LINE, Extra::show},
    {offsetof(PlayerHudBody, elem_c23), 23, HUD_PLACE_PICTURE, Extra::none},
    {offsetof(PlayerHudBody, elem_c25), 25, HUD_PLACE_SUBTITLE, Extra::none},
    {offsetof(PlayerHudBody, elem_c9), 9, HUD_PLACE_COUNTER_LABEL, Extra::none},
    {offsetof(PlayerHudBody, elem_c11), 11, HUD_PLACE_CAPTION, Extra::none},
    {offsetof(PlayerHudBody, elem_c16), 16, HUD_PLACE_COUNTER_LABEL, Extra::none},
    {offsetof(PlayerHudBody, elem_c13), 13, HUD_PLACE_WHOLE, Extra::none},
    {offsetof(PlayerHudBody, elem_c14), 14, HUD_PLACE_WHOLE, Extra::none},
    {offsetof(PlayerHudBody, elem_c15), 15, HUD_PLACE_WHOLE, Extra::none},
    {offsetof(PlayerHudBody, elem_c17), 17, HUD_PLACE_WHOLE, Extra::hide},
    {offsetof(PlayerHudBody, elem_c20), 20, HUD_PLACE_WHOLE, Extra::none},
    {offsetof(PlayerHudBody, elem_c19), 19, HUD_PLACE_WHOLE, Extra::resolve_first},
    {offsetof(PlayerHudBody, elem_c2), 2, HUD_PLACE_TEXT_BOX, Extra::text_box},
};

// The teardown's destroy order (what the screen's own child teardown left alive goes here).
constexpr uint32_t TEARDOWN_ORDER[] = {
    offsetof(PlayerHudBody, elem_c26), offsetof(PlayerHudBody, elem_c4),  offsetof(PlayerHudBody, elem_c5),
    offsetof(PlayerHudBody, elem_c7),  offsetof(PlayerHudBody, elem_c8),  offsetof(PlayerHudBody, elem_c9),
    offsetof(PlayerHudBody, elem_extra), offsetof(PlayerHudBody, elem_c13), offsetof(PlayerHudBody, elem_c14),
    offsetof(PlayerHudBody, elem_c15), offsetof(PlayerHudBody, elem_c19), offsetof(PlayerHudBody, elem_c20),
    offsetof(PlayerHudBody, elem_c16), offsetof(PlayerHudBody, elem_c17), offsetof(PlayerHudBody, elem_c2),
    offsetof(PlayerHudBody, elem_c11), offsetof(PlayerHudBody, elem_c10), offsetof(PlayerHudBody, elem_c23),
    offsetof(PlayerHudBody, elem_c25), offsetof(PlayerHudBody, child_screen), offsetof(PlayerHudBody, elem_c27),
    offsetof(PlayerHudBody, elem_c6),
};

// The texture goes into the sprite record before the scratch rectangle is allocated, so the class
// unload finds it there even when the allocation fails and the cut is skipped. Each call looks the
// texture up anew: five sprites make five lookups, matched by the five releases in the unload.
void cut_sprite(uint32_t sprite, const int32_t (&r)[4]) {
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, HUD_TEXTURE_NAME_ADDR);
  guest_ref<SpriteRecord>(sprite).texture = texture;
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  set_rect(rect, r[0], r[1], r[2], r[3]);
  sprite_set_texture_rect(sprite, texture, rect, 0, 0);
}

// A non-zero word means the set is already loaded, and the call then does nothing. Otherwise the
// sound is looked up, added to the new set and released here, which leaves the set's handle as the
// one thing for the class unload to release.
void load_sound_set(uint32_t word, uint32_t name) {
  if (guest_read<uint32_t>(word)) return;
  const uint32_t set = alloc_resource_slot(SOUND_SET_TYPE);
  guest_write<uint32_t>(word, set);
  const uint32_t part = find_or_load_resource(SOUND_TYPE, name);
  sound_set_add_part(set, part);
  release_resource(part);
}

}  // namespace

void class10_class_load() {
  for (const ClassSprite& c : CLASS_SPRITES) cut_sprite(c.sprite, c.rect);
  // The divider is a 6 by 4 patch tinted opaque black. Its size is then written over as 640 by 5,
  // so those two assignments have to stay after the cut.
  cut_sprite(HUD_DIVIDER_SPRITE_ADDR, {179, 236, 185, 240});
  sprite_set_color(HUD_DIVIDER_SPRITE_ADDR, DIVIDER_COLOUR);
  SpriteRecord& divider = guest_ref<SpriteRecord>(HUD_DIVIDER_SPRITE_ADDR);
  divider.height = DIVIDER_HEIGHT;
  divider.width = DIVIDER_WIDTH;
  load_sound_set(HUD_SOUND_A_ADDR, HUD_SOUND_A_NAME_ADDR);
  load_sound_set(HUD_SOUND_B_ADDR, HUD_SOUND_B_NAME_ADDR);
}

void class10_class_unload() {
  // The texture words keep their values; the next class load overwrites them.
  for (uint32_t s : {HUD_SPRITE_A_ADDR, HUD_SPRITE_B_ADDR, HUD_SPRITE_C_ADDR, HUD_SPRITE_D_ADDR, HUD_DIVIDER_SPRITE_ADDR})
    release_resource(guest_read<SpriteRecord>(s).texture);
  // Clearing the word matters: load_sound_set takes a non-zero word as loaded, and a stale handle
  // would keep the next class load from making the set.
  for (uint32_t w : {HUD_SOUND_A_ADDR, HUD_SOUND_B_ADDR})
    if (const uint32_t set = guest_read<uint32_t>(w)) {
      release_resource(set);
      guest_write<uint32_t>(w, 0);
    }
}

// The rectangle is built at the origin and then moved. HUD_PLACE_COUNTER on a base with left 0 and
// bottom 480 gives x 42 to 52 and y 197 to 329 (480 - 283, then 132 down). Negative dy values
// count up from the bottom edge.
void hud_place_rect(uint32_t rect, const HudPlace& p, const Rect& base, int32_t cx, int32_t cy, const Rect& whole) {
  if (p.from == HudPlace::whole) {
    set_rect(rect, whole.left, whole.top, whole.right, whole.bottom);
    return;
  }
  // HUD_EXTENT_WIDTH is a marker, not a size: the right edge is read from the safe rectangle at
  // each call, so a later change of that rectangle shows at the next placement.
  set_rect(rect, 0, 0, p.w == HUD_EXTENT_WIDTH ? guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).right : p.w, p.h);
  // Only the centre placement uses cx and cy. With the centre at (320, 240) the text box covers x
  // 195 to 445 and y 115 to 315: centred across, but 25 above the middle.
  const int32_t x = p.from == HudPlace::centre ? cx : base.left;
  const int32_t y = p.from == HudPlace::centre ? cy : p.from == HudPlace::left_bottom ? base.bottom : base.top;
  offset_rect(rect, x + p.dx, y + p.dy);
}

// Only the left and bottom edges matter here. Each size is the sprite record's width and height
// cut to whole numbers; with bottom 480 the first sprite's top lands at 337 and those of the other
// three at 341.
void class10_layout_sprites(uint32_t body, int32_t left, int32_t, int32_t, int32_t bottom) {
  constexpr int32_t AT[4][2] = {{3, -143}, {7, -139}, {80, -139}, {83, -139}};
  for (uint32_t i = 0; i < 4; ++i) {
    const SpriteRecord& s = guest_ref<SpriteRecord>(CLASS_SPRITES[i].sprite);
    const uint32_t r = body + offsetof(PlayerHudBody, sprite_rect) + sizeof(Rect) * i;
    set_rect(r, 0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height));
    offset_rect(r, left + AT[i][0], bottom + AT[i][1]);
  }
}

void class10_setup(uint32_t record, uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  guest_ref<PlayerHudBody>(body).player_object = guest_read<uint32_t>(record + offsetof(ScreenInitRecord, class_word));
  const PlayerHudBody& b = guest_ref<PlayerHudBody>(body);
  // Rectangle and player are copied out because `b` must not be used once create_object has run;
  // the loop below works from these copies.
  const Rect s = b.head.rect;
  const uint32_t player = b.player_object;
  const int32_t cx = s.left + (s.right - s.left) / 2, cy = s.top + (s.bottom - s.top) / 2;

  GuestStackFrame frame;
  const uint32_t child = frame.alloc(SCREEN_RECORD_BYTES, 4);
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  const uint32_t local = frame.alloc(sizeof(Rect), 4);
  if (!child || !element || !local) return;
  std::memset(g2h(child), 0, SCREEN_RECORD_BYTES);
  // The body's own address serves as the address of its rectangle, and likewise for the records,
  // so the rectangle has to stay the first member of each.
  copy_rect(child, body);
  {
    ScreenInitRecord& c = guest_ref<ScreenInitRecord>(child);
    c.scale = HUD_PLACED_IN_EXTENT;
    c.pad = b.head.pad;
    c.owner = handle;
  }
  const uint32_t overlay = create_object(SCREEN_GROUP, HUD_OVERLAY_SCREEN_CLASS, child, SCREEN_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  guest_ref<PlayerHudBody>(body).child_screen = overlay;

  // One record serves all the rows: scale, owner and player are set once, and each pass rewrites
  // only the rectangle at its start.
  std::memset(g2h(element), 0, ELEMENT_RECORD_BYTES);
  {
    ElementInitRecord& e = guest_ref<ElementInitRecord>(element);
    e.scale = HUD_PLACED_IN_EXTENT;
    e.owner = handle;
    e.class_word = player;
  }
  for (const ElementRow& row : ELEMENT_ROWS) {
    hud_place_rect(element, row.place, s, cx, cy, s);
    // Panel opening is switched off just for the creation of the text box. It must be on again
    // before the early return below, or it would stay off for later panels.
    if (row.extra == Extra::text_box) set_panel_opening_enabled(0);
    uint32_t h = create_object(ELEMENT_GROUP, row.cls, element, ELEMENT_RECORD_BYTES);
    if (row.extra == Extra::text_box) set_panel_opening_enabled(1);
    // A handle that no longer resolves is stored as 0, so it is neither joined to the screen nor
    // destroyed in the teardown.
    if (row.extra == Extra::resolve_first && !resolve_handle(h)) h = 0;
    if (!(body = resolve_cached(handle))) return;
    guest_write<uint32_t>(body + row.field, h);
    // An element that could not be made leaves 0 in its field, and the rows after it are still
    // made.
    if (!h) continue;
    screen_add_element(handle, h);
    switch (row.extra) {
      case Extra::hide: set_instance_flag2(h, 0); break;
      case Extra::show: set_instance_flag2(h, 1); break;
      case Extra::text_box:
        element_set_word40(h, HUD_TEXT_BOX_TEXT);
        element_set_word52_56(h, HUD_TEXT_BOX_EXTENT, 1);
        set_instance_flag2(h, 0);
        break;
      default: break;
    }
  }

  if (!(body = resolve_cached(handle))) return;
  // Elements carry HUD_PLACED_IN_EXTENT in their record, but the sprite rectangles have no record,
  // so the anchoring is applied here. It works on a copy, which leaves the screen's own rectangle
  // as it was.
  copy_rect(local, body);
  anchor_rect(local, HUD_PLACED_IN_EXTENT);
  const Rect q = guest_read<Rect>(local);
  class10_layout_sprites(body, q.left, q.top, q.right, q.bottom);
}

// All handles are read before screen_destroy_elements runs, and the body is not touched after it.
void class10_teardown(uint32_t handle, uint32_t body, uint32_t, uint32_t, uint32_t, uint32_t) {
  uint32_t handles[std::size(TEARDOWN_ORDER)];
  for (size_t i = 0; i < std::size(TEARDOWN_ORDER); ++i) handles[i] = guest_read<uint32_t>(body + TEARDOWN_ORDER[i]);
  screen_destroy_elements(handle);
  // A handle the child teardown already destroyed is no longer live and is skipped.
  for (uint32_t h : handles)
    if (h) destroy_object(h);
}

uint32_t class10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  ScreenMessage m;
  // Any answer from 0 up, 0 included, ends the message here; only a negative one leaves `m` to the
  // switch.
  if (const int32_t answered = screen_message(header, state, message, m); answered >= 0)
    return static_cast<uint32_t>(answered);
  switch (m.id) {
    case MSG_INIT: class10_setup(data, body, header, m.handle, time, m.sender); return 1;
    case MSG_SCREEN_DRAW: class10_draw(body, header, m.handle, data, time, m.sender); return 1;
    case MSG_DESTROY: class10_teardown(m.handle, body, header, data, time, m.sender); return 1;
    default: return 0;
  }
}

namespace {
uint32_t class10_handler_word() { return guest_addr::class10_handle_message; }
uint32_t class10_load_word() { return guest_addr::class10_class_load; }
uint32_t class10_unload_word() { return guest_addr::class10_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, PLAYER_HUD_CLASS, &class10_handler_word, &class10_load_word, &class10_unload_word);
