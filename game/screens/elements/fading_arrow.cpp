// Fading arrow element (class 3)
// A small arrow mark that lights up when its owner sends it message 12003 and then fades to a dim
// steady level: lists show a pair beside their rows for the directions they can scroll in, the
// entity selection a pair beside each choice. One picture of the interface sheet serves four
// directions: as drawn, mirrored left-right, and turned by +90 or -90 degrees. State 0 is the fade
// (the instance timer steps it every 25 ms), state 1 the steady dim arrow.
#include <cstring>

#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr int16_t FADING = 0, STEADY = 1;
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr int32_t PICTURE[4] = {181, 84, 191, 96};
constexpr int32_t FADE_STEP_MS = 25, ALPHA_FULL = 255, ALPHA_STEADY = 64, ALPHA_STEP = 6;
constexpr uint32_t ARROW_COLOUR = 0xC4CAD0u;
// By direction: the class's sprite and the angle it is drawn at.
struct Direction {
  uint32_t sprite;
  float angle;
};
constexpr Direction DIRECTIONS[4] = {{ARROW_SPRITE_ADDR, 0.0f},
                                     {ARROW_MIRRORED_SPRITE_ADDR, 0.0f},
                                     {ARROW_UP_SPRITE_ADDR, 90.0f},
                                     {ARROW_DOWN_SPRITE_ADDR, -90.0f}};

FadingArrowElement& arrow(uint32_t body) { return guest_ref<FadingArrowElement>(body); }
InstanceHeader& header_at(uint32_t header) { return guest_ref<InstanceHeader>(header); }

}  // namespace

void register_element3(uint32_t registry) {
  register_element(registry, 3, sizeof(FadingArrowElement), guest_addr::element3_load, guest_addr::element3_unload,
                   guest_addr::element3_handle_message);
}

void element3_load() {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  std::memcpy(g2h(rect), PICTURE, sizeof PICTURE);
  // The first sprite holds the loaded reference; each further one takes a reference of its own.
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, LIST_MENU_STRIP_TEXTURE_ADDR);
  guest_ref<SpriteRecord>(DIRECTIONS[0].sprite).texture = texture;
  sprite_set_texture_rect(DIRECTIONS[0].sprite, texture, rect, 0, 0);
  for (uint32_t d = 1; d < 4; ++d) sprite_set_texture_rect(DIRECTIONS[d].sprite, texture, rect, d == 1 ? 1 : 0, 0);
}

void element3_unload() {
  for (const Direction& d : DIRECTIONS) release_and_clear_handle(d.sprite);
}

void element3_draw(uint32_t body) {
  const FadingArrowElement& a = arrow(body);
  if (a.direction >= 4) return;
  const Direction& d = DIRECTIONS[a.direction];
  // The sprites are the class's: each arrow colours them with its own alpha before it draws.
  sprite_set_color(d.sprite, (a.alpha & 0xFFu) << 24 | ARROW_COLOUR);
  sprite_draw_rotated(d.sprite, static_cast<float>(a.head.rect[0]), static_cast<float>(a.head.rect[1]), d.angle);
}

uint32_t element3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const uint32_t id = guest_read<uint32_t>(message);
  const uint32_t handle = header_at(header).handle;
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) {
    switch (id) {
      case MSG_CONSTRUCT:
      case MSG_DESTRUCT:
      case MSG_ELEMENT_SCENE_BEGIN:
      case MSG_ELEMENT_SCENE_END: return 1;
      case MSG_INIT:
        element_init(handle, data, 0);
        if (const uint32_t b = resolve_cached(handle)) {
          arrow(b).unused = 0;
          arrow(b).direction = 0;
        }
        element_request_state(header, FADING);
        return 1;
      case MSG_ELEMENT_DRAW: element3_draw(body); return 1;
      case MSG_DESTROY: element_destroy_view(handle); return 1;
      default: return 0;
    }
  }
  if (s != FADING && s != STEADY) return 0;
  switch (id) {
    case MSG_STATE_ENTER:
      if (s == FADING) {
        arrow(body).alpha = ALPHA_FULL;
        header_at(header).timer_ms = FADE_STEP_MS;
      } else {
        header_at(header).timer_ms = -1;
      }
      return 1;
    case MSG_TIMER:
      if (s != FADING) return 0;
      arrow(body).alpha -= ALPHA_STEP;
      if (arrow(body).alpha <= ALPHA_STEADY) {
        arrow(body).alpha = ALPHA_STEADY;
        element_request_state(header, STEADY);
      }
      header_at(header).timer_ms = FADE_STEP_MS;
      return 1;
    // A select starts the fade again from full strength when the change is applied, also from state 0.
    default: return element_answer_selection(header, handle, id, FADING) ? 1 : 0;
  }
}

ELEMENT_CLASS(3, &register_element3, nullptr);
