// Fading arrow element (class 3)
// A small arrow that lights up when its owner screen selects it (message 12003) and fades over
// about 0.8 s to a dim steady level: state 0 is the fade, stepped by the instance timer, state 1
// the steady arrow. One picture serves four directions (as drawn, mirrored left-right, turned by
// +90 or -90 degrees); the four class sprites are shared by every arrow, so each draw sets its
// own arrow's alpha first. The arrow answers its owner's select with 13004 and a deselect
// (12004) with 13005.
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"

namespace {

// The class load cuts one arrow picture into four shared sprites, and each draw picks one by the
// body's direction, colours it and draws it at that direction's angle. Init and select both
// request the fading state. Entering it sets full alpha and arms the timer, and each timer message
// then lowers the alpha until the floor is reached and the steady state is requested. The draw
// reads only the body, so alpha is the link between the timer steps and the picture.
constexpr int16_t FADING = 0, STEADY = 1;
// 255 less 31 steps of 6 is 69, and the 32nd step gives 63, which is raised to 64. At 25 ms a step
// the fade takes 32 * 25 = 800 ms.
constexpr int32_t LIT_ALPHA = 255, STEADY_ALPHA = 64, FADE_STEP = 6;
constexpr int32_t FADE_PERIOD_MS = 25;
// The top byte is left zero so that the draw can or the alpha into it.
constexpr uint32_t ARROW_RGB = 0x00C4CAD0u;
constexpr uint32_t TEXTURE_RESOURCE_TYPE = 1;
constexpr int32_t ARROW_TEXELS[4] = {181, 84, 191, 96};

struct Direction {
  uint32_t sprite;
  float angle;
};
// Indexed by the body's direction. The second entry needs no angle because its mirroring is
// already in the sprite's texture coordinates, set at load.
constexpr Direction DIRECTIONS[ARROW_DIRECTIONS] = {{ARROW_SPRITE_ADDR, 0.0f},
                                                    {ARROW_SPRITE_MIRRORED_ADDR, 0.0f},
                                                    {ARROW_SPRITE_UP_ADDR, 90.0f},
                                                    {ARROW_SPRITE_DOWN_ADDR, -90.0f}};

FadingArrowElement& arrow(uint32_t body) { return guest_ref<FadingArrowElement>(body); }
InstanceHeader& header_at(uint32_t header) { return guest_ref<InstanceHeader>(header); }

}  // namespace

void register_element3(uint32_t registry) {
  register_element_at(registry, FADING_ARROW_CLASS, ARROW_DESCRIPTOR_ADDR, sizeof(FadingArrowElement),
                      guest_addr::element3_load, guest_addr::element3_unload, guest_addr::element3_handle_message);
}

void element3_load() {
  const uint32_t texture = find_or_load_resource(TEXTURE_RESOURCE_TYPE, LIST_MENU_STRIP_TEXTURE_ADDR);
  guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).texture = texture;
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(sizeof(Rect), 4);
  if (!rect) return;
  set_rect(rect, ARROW_TEXELS[0], ARROW_TEXELS[1], ARROW_TEXELS[2], ARROW_TEXELS[3]);
  // All four sprites get the same texels; only index 1 has the mirror argument set. The turns of
  // the last two are applied at draw time.
  for (uint32_t d = 0; d < ARROW_DIRECTIONS; ++d)
    sprite_set_texture_rect(DIRECTIONS[d].sprite, texture, rect, d == 1 ? 1 : 0, 0);
}

void element3_unload() {
  // The handle sits inside the sprite record, so the address passed is that of its texture field.
  for (const Direction& d : DIRECTIONS) release_and_clear_handle(d.sprite + offsetof(SpriteRecord, texture));
}

void element3_draw(uint32_t body) {
  const FadingArrowElement a = arrow(body);
  // The direction indexes DIRECTIONS below, so a value of 4 or more draws nothing.
  if (a.direction >= ARROW_DIRECTIONS) return;
  const Direction& d = DIRECTIONS[a.direction];
  // Alpha goes in the top byte: the steady 64 gives 0x40C4CAD0. The mask keeps a stray higher bit
  // out of the shift.
  sprite_set_color(d.sprite, (a.alpha & 0xFFu) << 24 | ARROW_RGB);
  sprite_draw_rotated(d.sprite, static_cast<float>(a.head.rect[0]), static_cast<float>(a.head.rect[1]), d.angle);
}

// The default state answers creation, drawing and destruction; the two named states answer entry,
// timer and selection. Drawing is not handled under FADING or STEADY, where it returns 0.
uint32_t element3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const uint32_t handle = header_at(header).handle;
  const uint32_t id = guest_read<uint32_t>(message);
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
          // A new arrow points as the picture is drawn; another direction has to be written after
          // init.
          arrow(b).direction = 0;
        }
        // A new arrow therefore starts lit and fades without having been selected.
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
        arrow(body).alpha = LIT_ALPHA;
        header_at(header).timer_ms = FADE_PERIOD_MS;
      } else {
        // Replaces the period that the last fade step armed again.
        header_at(header).timer_ms = -1;
      }
      return 1;
    case MSG_TIMER: {
      if (s != FADING) return 0;
      FadingArrowElement& a = arrow(body);
      a.alpha -= FADE_STEP;
      // The step can pass the floor, so the value is clamped before anything draws it.
      if (a.alpha <= STEADY_ALPHA) {
        a.alpha = STEADY_ALPHA;
        element_request_state(header, STEADY);
      }
      header_at(header).timer_ms = FADE_PERIOD_MS;
      return 1;
    }
    case MSG_ELEMENT_SELECT:
      // The alpha is not touched here; it returns to 255 when the fading state is entered.
      element_request_state(header, FADING);
      element_send_13004(handle);
      return 1;
    // Only the answer is sent: a fade in progress runs on and the alpha stays as it is.
    case MSG_ELEMENT_DESELECT: element_send_13005(handle); return 1;
    default: return 0;
  }
}

ELEMENT_CLASS(FADING_ARROW_CLASS, &register_element3, nullptr);
