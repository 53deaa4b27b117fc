// Player status indicators (classes 10 and 9)
// Class 9: a 31 x 31 icon at the top-left of the element while the player's entity has its status
// word set (the word after its player-object link). Class 10: a flashing red warning at the
// top-right while one of the entity's guided-projectile slots holds a projectile that names it.
#include <cstring>

#include "game/entities/family_b/family_b.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/scratch_string.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"

namespace {

StatusIconElement& indicator(uint32_t body) { return guest_ref<StatusIconElement>(body); }

void element9_init(uint32_t body, uint32_t record, uint32_t) {
  indicator(body).player = guest_ref<ElementInitRecord>(record).class_word;
}

// The viewer is filled by hand instead of through marker_viewer, which also fails when the
// controller has no view. The icon sits at a fixed screen place and projects nothing, so a
// controller and its entity are enough.
void element9_draw(uint32_t body, uint32_t) {
  MarkerViewer v;
  v.controller = resolve_handle(indicator(body).player);
  if (!v.controller) return;
  v.entity = resolve_handle(guest_ref<CameraController>(v.controller).entity);
  const uint32_t icon = class_sprite(ClassSprite::status_indicator);
  // The icon address is 0 when the sprite block could not be made, so it is tested along with the
  // entity before anything is drawn.
  if (!v.entity || !icon || !guest_ref<EntityBase>(v.entity).notify_target) return;
  const ScreenElement& h = indicator(body).head;
  // Only the left and top of the rectangle are used; the element's width and height neither scale
  // nor clip the icon here.
  sprite_draw(icon, static_cast<float>(h.rect[0]), static_cast<float>(h.rect[1]));
}

ProjectileWarningElement& warning(uint32_t body) { return guest_ref<ProjectileWarningElement>(body); }

// Starts with the warning off and its alpha full, so the first draw can only look for a projectile
// and not print.
void element10_init(uint32_t body, uint32_t record, uint32_t time) {
  ProjectileWarningElement& w = warning(body);
  w.player = guest_ref<ElementInitRecord>(record).class_word;
  w.warning_on = 0;
  w.warning_alpha = 255;
  w.next_blink_ms = time;
}

void element10_draw(uint32_t body, uint32_t now) {
  const uint32_t controller = resolve_handle(warning(body).player);
  if (!controller) return;
  const uint32_t entity_handle = guest_ref<CameraController>(controller).entity;
  const uint32_t entity = resolve_handle(entity_handle);
  if (!entity) return;
  // The text is drawn from the flag the previous draw left, before the slots are checked again
  // below. The warning therefore first shows one draw after a projectile is found, and shows once
  // more on the draw that finds it gone.
  if (warning(body).warning_on) {
    GuestStackFrame frame;
    // The length counts the terminating zero, so the copy in guest memory is a complete string for
    // the formatter, which takes a guest address.
    const uint32_t length = static_cast<uint32_t>(std::strlen(PROJECTILE_WARNING_TEXT)) + 1;
    if (const uint32_t format = frame.alloc(length)) {
      std::memcpy(g2h(format), PROJECTILE_WARNING_TEXT, length);
      clear_scratch_string();
      format_scratch_string(format, {});
      // The alpha and the blink time are passed as guest addresses within the element, so the
      // flash state lives in the body from one draw to the next.
      draw_flashing_warning(body, current_scratch_string(), body + offsetof(ProjectileWarningElement, warning_alpha),
                            body + offsetof(ProjectileWarningElement, next_blink_ms), now);
    }
  }
  ProjectileWarningElement& w = warning(body);
  // A negative result means that no slot holds a projectile naming this entity. The call needs
  // both the handle and the resolved body.
  if (family_b_oldest_incoming(entity_handle, entity) >= 0) {
    w.warning_on = 1;
  } else {
    // Clearing the blink state here makes the next warning start from full alpha instead of
    // wherever the last flash stopped.
    w.warning_on = 0;
    w.warning_alpha = 255;
    w.next_blink_ms = 0;
  }
}

}  // namespace

void register_element10(uint32_t registry) {
  // Class 10 prints text and owns no sprite, so it registers without load and unload routines,
  // unlike class 9 below.
  register_plain_element(registry, 10, sizeof(ProjectileWarningElement), element10_handle_message_routine_word());
}

uint32_t element10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element10_init, &element10_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(10, &register_element10, nullptr);

void register_element9(uint32_t registry) {
  register_element(registry, 9, sizeof(StatusIconElement), element9_class_load_routine_word(),
                   element9_class_unload_routine_word(), element9_handle_message_routine_word());
}

void element9_class_load() {
  // The last argument leaves the sprite's origin uncentred, which is why element9_draw can pass
  // the rectangle's corner directly.
  marker_sprite_load(class_sprite(ClassSprite::status_indicator), STATUS_INDICATOR_TEXTURE, {0, 0, 31, 31}, false);
}
void element9_class_unload() { marker_sprite_release(class_sprite(ClassSprite::status_indicator)); }

uint32_t element9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr PlainElementRoutines routines{&element9_init, &element9_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(9, &register_element9, nullptr);
