// Picture screen and fixed-text screen
// Screen class 14: one picture named by the game's data, stretched over the screen extents, with
// the screen's children drawn over it; the picture's sprite and texture are class-wide. Screen
// class 7: one fixed string of the game's data wrapped in the screen's rectangle over its
// children. Neither has an update: they read no pad and never close themselves.
#include <cstring>

#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"

GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_STILL_SCREEN_ROUTINES)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr float FIXED_TEXT_SIZE = 20.0f;
constexpr uint32_t FIXED_TEXT_COLOUR = 0xFFC4CAD0, WRAP_LAYOUT = 3;

StillScreen& still(uint32_t body) { return guest_ref<StillScreen>(body); }

void picture_setup(const ScreenCall& c) {
  screen_object_create_view(c.handle, c.data);
  const uint32_t body = resolve_cached(c.handle);
  if (!body) return;
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const int32_t r[4] = {ext.left, ext.top, ext.right, ext.bottom};
  std::memcpy(still(body).rect, r, sizeof r);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, PICTURE_SCREEN_NAME_ADDR);
  guest_write<uint32_t>(PICTURE_SCREEN_TEXTURE_ADDR, texture);
  sprite_init(PICTURE_SCREEN_SPRITE_ADDR, texture, static_cast<float>(r[2] - r[0]), static_cast<float>(r[3] - r[1]));
}

void picture_draw(const ScreenCall& c) {
  // Drawn at the start-up screen words the extents are first filled from.
  sprite_draw(PICTURE_SCREEN_SPRITE_ADDR, static_cast<float>(guest_read<int32_t>(SCREEN_SAFE_RECT_DEFAULT_ADDR)),
              static_cast<float>(guest_read<int32_t>(SCREEN_SAFE_RECT_DEFAULT_ADDR + 4)));
  screen_draw_elements(c.handle);
}

void picture_teardown(const ScreenCall& c) {
  screen_destroy_elements(c.handle);
  release_and_clear_handle(PICTURE_SCREEN_SPRITE_ADDR);
  // The handle word keeps its value; the next set-up writes it again.
  if (const uint32_t texture = guest_read<uint32_t>(PICTURE_SCREEN_TEXTURE_ADDR)) release_resource(texture);
}

void text_setup(const ScreenCall& c) {
  screen_object_create_view(c.handle, c.data);
  const uint32_t body = resolve_cached(c.handle);
  if (!body) return;
  const Rect r = still(body).head.rect;
  const int32_t copy[4] = {r.left, r.top, r.right, r.bottom};
  std::memcpy(still(body).rect, copy, sizeof copy);
}

void text_draw(const ScreenCall& c) {
  screen_draw_elements(c.handle);
  // The size stays set after the draw.
  text_set_param(FIXED_TEXT_SIZE);
  text_print_wrapped(c.body + static_cast<uint32_t>(offsetof(StillScreen, rect)), FIXED_TEXT_COLOUR, FIXED_TEXT_ADDR,
                     WRAP_LAYOUT, 0.0f);
}

}  // namespace

uint32_t screen14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr ScreenClassRoutines routines{picture_setup, picture_draw, nullptr, picture_teardown};
  return screen_class_message(header, body, state, message, data, time, routines);
}

uint32_t screen7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  static constexpr ScreenClassRoutines routines{text_setup, text_draw, nullptr,
                                                [](const ScreenCall& c) { screen_destroy_elements(c.handle); }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t picture_handler_word() { return guest_addr::screen14_handle_message; }
uint32_t text_handler_word() { return guest_addr::screen7_handle_message; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, FULL_PICTURE_CLASS, &picture_handler_word, nullptr, nullptr);
TABLE_CLASS(SCREEN_GROUP, FIXED_TEXT_SCREEN_CLASS, &text_handler_word, nullptr, nullptr);
