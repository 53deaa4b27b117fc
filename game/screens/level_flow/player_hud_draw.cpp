// Player HUD layout update and drawing
// The in-game display's two per-level routines: class10_display_update moves the display and its
// elements to a player view's new rectangle (the two-player split), and class10_draw, its answer
// to 13002 after the view's scene, decides which elements show this frame, draws the four class
// sprites under them and, with two players, the black divider between the views.
#include "game/front_end_flow/front_end_flow.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/player_hud_layout.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/guest_cpu.h"

namespace {

// The layout update's elements in its order; the elements of the markers, the subtitle strip and
// the overlay screen keep their rectangles.
struct UpdateRow {
  uint32_t field;
  HudPlace place;
};
constexpr UpdateRow UPDATE_ROWS[] = {
    {offsetof(PlayerHudBody, elem_c6), HUD_PLACE_GAUGE},
    {offsetof(PlayerHudBody, elem_c4), HUD_PLACE_COUNTER},
    {offsetof(PlayerHudBody, elem_c5), HUD_PLACE_GAUGE},
    {offsetof(PlayerHudBody, elem_c7), HUD_PLACE_HIT_GAUGE},
    {offsetof(PlayerHudBody, elem_c26), HUD_PLACE_HIT_GAUGE},
    {offsetof(PlayerHudBody, elem_c8), HUD_PLACE_STATUS_BAR},
    {offsetof(PlayerHudBody, elem_c9), HUD_PLACE_COUNTER_LABEL},
    {offsetof(PlayerHudBody, elem_c10), HUD_PLACE_TOP_LINE},
    {offsetof(PlayerHudBody, elem_c11), HUD_PLACE_CAPTION},
    {offsetof(PlayerHudBody, elem_extra), HUD_PLACE_WHOLE},
    {offsetof(PlayerHudBody, elem_c16), HUD_PLACE_COUNTER_LABEL},
    {offsetof(PlayerHudBody, elem_c27), HUD_PLACE_TOP_LINE},
    {offsetof(PlayerHudBody, elem_c23), HUD_PLACE_PICTURE},
    {offsetof(PlayerHudBody, elem_c2), HUD_PLACE_TEXT_BOX},
};

constexpr uint32_t CLASS_SPRITES[4] = {HUD_SPRITE_A_ADDR, HUD_SPRITE_B_ADDR, HUD_SPRITE_C_ADDR, HUD_SPRITE_D_ADDR};
constexpr int32_t DIVIDER_THICKNESS = 5;
constexpr int32_t FIRST_PLAYER_DROP = 10;  // the first player's elements sit lower by the extent top less this

uint32_t player_slot(uint32_t i) { return guest_read<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 4 * i); }
int32_t player_count_word() { return guest_read<int32_t>(PLAYER_COUNT_ADDR); }
PlayerHudBody& hud(uint32_t body) { return guest_ref<PlayerHudBody>(body); }

}  // namespace

void class10_display_update(uint32_t handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(Rect), 4), t = frame.alloc(sizeof(Rect), 4);
  if (!r || !t) return;
  set_rect(body, left, top, right, bottom);
  set_rect(r, left, top, right, bottom);
  if (hud(body).player_object == player_slot(0))
    offset_rect(r, 0, guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).top - FIRST_PLAYER_DROP);
  anchor_rect(r, HUD_PLACED_IN_EXTENT);
  const Rect s = hud(body).head.rect, moved = guest_read<Rect>(r);
  const int32_t cx = s.left + (s.right - s.left) / 2, cy = s.top + (s.bottom - s.top) / 2;
  for (const UpdateRow& row : UPDATE_ROWS) {
    const uint32_t h = guest_read<uint32_t>(body + row.field);
    const uint32_t e = resolve_handle(h);
    if (!e) continue;
    hud_place_rect(t, row.place, moved, cx, cy, s);
    copy_rect(e + offsetof(ScreenElement, rect), t);
    if (row.field == offsetof(PlayerHudBody, elem_c23)) element23_layout(h);
  }
  class10_layout_sprites(body, moved.left, moved.top, moved.right, moved.bottom);
  if (const uint32_t p = resolve_handle(hud(body).player_object)) {
    const uint32_t mode3_screen = guest_ref<CameraController>(p).view.draw_object_a;
    if (const uint32_t other = resolve_handle(mode3_screen)) copy_rect(other, body);
  }
}

void class10_draw(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  if (level_end_active())
    if (const uint32_t p = resolve_handle(hud(body).player_object)) {
      level_end_update(p + offsetof(CameraController, view));
      if (!(body = resolve_cached(handle))) return;
    }
  if (!guest_read<uint32_t>(HUD_VISIBLE_ADDR)) {
    if (guest_read<uint32_t>(HUD_SEQUENCE_WORD_ADDR)) {
      send_msg_12002(hud(body).elem_c23, handle);
      if (!(body = resolve_cached(handle))) return;
      send_msg_12002(hud(body).elem_c25, handle);
    }
    return;
  }
  uint32_t entity = 0;
  if (const uint32_t player = hud(body).player_object)
    if (const uint32_t p = resolve_handle(player)) entity = guest_ref<CameraController>(p).entity;
  const PlayerHudBody b = hud(body);
  set_instance_flag2(b.elem_c17, entity && object_state_in_triple(entity, 2) == 1 ? 1 : 0);
  const int32_t players = player_count_word();
  if (players <= 1) {
    set_instance_flag2(b.elem_c16, 0);
  } else {
    set_instance_flag2(b.elem_c8, 0);
    set_instance_flag2(b.elem_c10, 0);
    set_instance_flag2(b.elem_c16, 1);
  }
  const uint32_t single = guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR) ? 1 : 0;
  set_instance_flag2(b.elem_c5, single);
  set_instance_flag2(b.elem_c6, single ^ 1);
  if (players > 1 && !entity)
    for (uint32_t h : {b.elem_c5, b.elem_c6, b.elem_c7, b.elem_c4}) set_instance_flag2(h, 0);
  for (uint32_t i = 0; i < 4; ++i)
    sprite_draw(CLASS_SPRITES[i], static_cast<float>(b.sprite_rect[i].left), static_cast<float>(b.sprite_rect[i].top));
  screen_draw_elements(handle);
  if (player_slot(1)) {
    if (!(body = resolve_cached(handle))) return;
    const Rect s = hud(body).head.rect;
    const int32_t y = hud(body).player_object == player_slot(0) ? s.bottom - DIVIDER_THICKNESS : s.top;
    sprite_draw(HUD_DIVIDER_SPRITE_ADDR, static_cast<float>(s.left), static_cast<float>(y));
  }
}
