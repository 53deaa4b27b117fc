// Zoom-view overlay screen
// Screen class 3: the 2-D overlay of a player's view in the zoom camera mode. A faint strip (the
// scan line) moves down the view on every object tick and starts again at the top; a centre piece
// and six frame pieces from four textures cover the view (with two players the frame takes the
// middle half of the view and two side pieces the quarters beside it); a dial at the view's centre
// turns with the camera's zoom level. While the level's end runs, its draw also runs the end check
// for its camera's view.
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t STRIP_COLOUR = 0x11111111;
constexpr float STRIP_WIDTH = 640.0f, STRIP_HEIGHT = 3.0f;
constexpr int32_t DIAL_RECT[4] = {0, 0, 255, 256}, SIDE_RECT[4] = {1, 1, 3, 3};

ZoomOverlayScreen& overlay(uint32_t body) { return guest_ref<ZoomOverlayScreen>(body); }
uint32_t texture(uint32_t i) { return guest_read<uint32_t>(ZOOM_TEXTURES_ADDR + 4 * i); }
bool one_player() { return player_count() == 1; }
SpriteRecord& piece() { return guest_ref<SpriteRecord>(ZOOM_PIECE_SPRITE_ADDR); }

// The piece sprite given texture `t`, the pixel rectangle and mirrored in u when `flip`, then its
// size; `rect` is a guest rectangle to fill.
void set_piece(uint32_t rect, uint32_t t, const int32_t r[4], uint32_t flip, F87 width, F87 height) {
  set_rect(rect, r[0], r[1], r[2], r[3]);
  sprite_set_texture_rect(ZOOM_PIECE_SPRITE_ADDR, texture(t), rect, flip, 0);
  piece().width = static_cast<float>(width);
  piece().height = static_cast<float>(height);
}

}  // namespace

void zoom_overlay_tick(uint32_t, uint32_t body) {
  ZoomOverlayScreen& s = overlay(body);
  const F87 step(one_player() ? K_FLOAT_FOUR() : guest_read<float>(ROLL_ARRIVE_MARGIN_ADDR));
  s.scan_y = static_cast<float>(F87(s.scan_y) + step);
  // Equal to the bottom stays for this tick.
  if (F87(s.scan_y) > F87(static_cast<float>(s.head.rect.bottom))) s.scan_y = static_cast<float>(s.head.rect.top);
}

void zoom_overlay_draw(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  const ZoomOverlayScreen s = overlay(body);
  const F87 w(static_cast<float>(s.head.rect.right - s.head.rect.left));
  const F87 h(static_cast<float>(s.head.rect.bottom - s.head.rect.top));
  const F87 t(static_cast<float>(s.head.rect.top));
  const F87 a(K_FLOAT_HALF()), b(guest_read<float>(AIM_SCATTER_FACTOR_ADDR)), c(K_LERP_CORR_B());
  const bool single = one_player();
  const F87 k = single ? a : b;
  const F87 xo = single ? F87(0.0f) : w * a - w * b;
  const F87 wk = w * k, wka = w * k * a, ha = h * a, haa = h * a * a;
  sprite_draw(ZOOM_STRIP_SPRITE_ADDR, 0.0f, s.scan_y);

  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  struct Piece {
    uint32_t texture;
    int32_t rect[4];
    uint32_t flip;
    F87 width, height, x, y;
  };
  const int32_t wide[4] = {1, 1, 255, 128}, tall[4] = {1, 1, 128, 256};
  const Piece pieces[7] = {
      {3, {1, 1, 255, 256}, 0, wk, ha, w * a, t + ha},
      {0, {wide[0], wide[1], wide[2], wide[3]}, 0, wk, haa, xo, t},
      {2, {tall[0], tall[1], tall[2], tall[3]}, 0, wka, ha, xo, t + haa},
      {1, {wide[0], wide[1], wide[2], wide[3]}, 0, wk, haa, xo, t + haa + ha},
      {0, {wide[0], wide[1], wide[2], wide[3]}, 1, wk, haa, xo + wk, t},
      {2, {tall[0], tall[1], tall[2], tall[3]}, 1, wka, ha, xo + (wk + wka), t + haa},
      {1, {wide[0], wide[1], wide[2], wide[3]}, 1, wk, haa, xo + wk, t + haa + ha},
  };
  for (uint32_t i = 0; i < 7; ++i) {
    const Piece& p = pieces[i];
    set_piece(rect, p.texture, p.rect, p.flip, p.width, p.height);
    if (i == 0) sprite_center_origin(ZOOM_PIECE_SPRITE_ADDR);  // the centre piece is centred
    sprite_draw(ZOOM_PIECE_SPRITE_ADDR, static_cast<float>(p.x), static_cast<float>(p.y));
  }
  // A camera gone before its overlay (it should outlive it) turns no dial and ends nothing.
  uint32_t camera = resolve_cached(s.camera);
  SpriteRecord& dial = guest_ref<SpriteRecord>(ZOOM_DIAL_SPRITE_ADDR);
  dial.width = static_cast<float>(wk);
  dial.height = static_cast<float>(ha);
  sprite_center_origin(ZOOM_DIAL_SPRITE_ADDR);
  if (camera) {
    const F87 angle = F87(guest_ref<CameraController>(camera).aim_zoom) * F87(guest_read<float>(HALF_TURN_ADDR));
    sprite_draw_rotated(ZOOM_DIAL_SPRITE_ADDR, static_cast<float>(w * a), static_cast<float>(t + ha),
                        static_cast<float>(angle));
  }
  if (!single) {
    set_piece(rect, 0, SIDE_RECT, 0, wk, ha + ha);
    sprite_draw(ZOOM_PIECE_SPRITE_ADDR, 0.0f, static_cast<float>(t));
    sprite_draw(ZOOM_PIECE_SPRITE_ADDR, static_cast<float>(w * k * c), static_cast<float>(t));
  }
  screen_draw_elements(handle);
  if (guest_read<uint32_t>(LEVEL_END_STATE_ADDR) != 0 && (camera = resolve_cached(s.camera)))
    level_end_update(camera + offsetof(CameraController, view));
}

void zoom_overlay_class_load() {
  for (uint32_t i = 0; i < 4; ++i)
    guest_write<uint32_t>(ZOOM_TEXTURES_ADDR + 4 * i, find_or_load_resource(TEXTURE_TYPE, ZOOM_TEXTURE_NAMES_ADDR[i]));
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  screen_rect_full(rect);
  const Rect r = guest_read<Rect>(rect);
  sprite_init(ZOOM_PIECE_SPRITE_ADDR, 0, static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
  const uint32_t dial = find_or_load_resource(TEXTURE_TYPE, ZOOM_DIAL_NAME_ADDR);
  guest_ref<SpriteRecord>(ZOOM_DIAL_SPRITE_ADDR).texture = dial;
  set_rect(rect, DIAL_RECT[0], DIAL_RECT[1], DIAL_RECT[2], DIAL_RECT[3]);
  sprite_set_texture_rect(ZOOM_DIAL_SPRITE_ADDR, dial, rect, 0, 0);
  sprite_center_origin(ZOOM_DIAL_SPRITE_ADDR);
  sprite_init(ZOOM_STRIP_SPRITE_ADDR, 0, STRIP_WIDTH, STRIP_HEIGHT);
  sprite_set_color(ZOOM_STRIP_SPRITE_ADDR, STRIP_COLOUR);
}

void zoom_overlay_class_unload() {
  for (uint32_t i = 0; i < 4; ++i) {
    release_resource(texture(i));
    guest_write<uint32_t>(ZOOM_TEXTURES_ADDR + 4 * i, 0);
  }
  release_and_clear_handle(ZOOM_PIECE_SPRITE_ADDR);
  release_and_clear_handle(ZOOM_DIAL_SPRITE_ADDR);
}

uint32_t zoom_overlay_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t time) {
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) {
        screen_object_create_view(c.handle, c.data);
        const uint32_t body = resolve_cached(c.handle);
        if (!body) return;
        ZoomOverlayScreen& s = overlay(body);
        s.head.flags &= SCREEN_MAY_HAND_FOCUS;
        s.scan_y = static_cast<float>(s.head.rect.top);
        s.camera = guest_ref<ScreenInitRecord>(c.data).class_word;
        guest_ref<InstanceHeader>(c.header).tick = guest_addr::zoom_overlay_tick;
      },
      [](const ScreenCall& c) { zoom_overlay_draw(c.body, c.header, c.handle, c.data, c.time, c.sender); },
      [](const ScreenCall&) { empty_routine(); },
      [](const ScreenCall& c) { screen_destroy_elements(c.handle); }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t zoom_handler_word() { return guest_addr::zoom_overlay_handle_message; }
uint32_t zoom_load_word() { return guest_addr::zoom_overlay_class_load; }
uint32_t zoom_unload_word() { return guest_addr::zoom_overlay_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, ZOOM_OVERLAY_CLASS, &zoom_handler_word, &zoom_load_word, &zoom_unload_word);
