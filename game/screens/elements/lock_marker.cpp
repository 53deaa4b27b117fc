// Lock marker element (class 19)
// Over one player's view, one marker on the object the player's entity is linked to. When the
// link changes, or after a draw without one, the marker flies in from below the bottom centre of
// the view toward the object's projected point, 80 pixels a draw, then follows it. The element
// keeps itself only for entities of the classes that carry such a link.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t MARKER_COLOUR = 0xFAF2FE28u;
constexpr float FLY_START_X = 320.0f, FLY_STEP = 80.0f;
constexpr int32_t FLY_START_BELOW = 10;
constexpr uint32_t LAST_CLASS = 58;

LockMarkerElement& lock(uint32_t body) { return guest_ref<LockMarkerElement>(body); }

void element19_init(uint32_t body, uint32_t record, uint32_t) {
  LockMarkerElement& m = lock(body);
  m.player = guest_ref<ElementInitRecord>(record).class_word;
  m.slot.target = 0;
  // The set-up makes the element for a live player with an entity; without one it has no class
  // to keep the marker for, and the element goes as for a class that keeps none.
  const uint32_t controller = resolve_handle(m.player);
  const uint32_t c = controller ? handle_class(guest_ref<CameraController>(controller).entity) : LAST_CLASS + 1;
  if (c > LAST_CLASS || !(E19_KEEP_CLASSES() >> c & 1))
    destroy_object(guest_read<uint32_t>(body - INSTANCE_HEADER_SIZE));
}

void draw_marker(uint32_t view, const Vec3& w, uint32_t entity, const Vec3& q) {
  const int32_t sx = static_cast<int32_t>(crt_truncate(q.x)), sy = static_cast<int32_t>(crt_truncate(q.z));
  const uint32_t sprite = class_sprite(ClassSprite::lock_marker);
  if (!marker_on_viewport(view, sx, sy) || !sprite) return;
  marker_sprite_ready(sprite, entity, w, MARKER_COLOUR);
  sprite_draw_rotated(sprite, static_cast<float>(sx), static_cast<float>(sy), 0.0f);
}

void element19_draw(uint32_t body, uint32_t) {
  MarkerViewer v;
  if (!marker_viewer(lock(body).player, v)) return;
  const uint32_t linked = family_a_get_linked(v.entity_handle);
  MarkerSlot& m = lock(body).slot;
  if (!linked) {
    m.state |= MARKER_STATE_RESTART;
    return;
  }
  const RenderView& view = guest_ref<RenderView>(v.view);
  if ((m.state & MARKER_STATE_RESTART) || m.target != linked) {
    m.state = (m.state & ~MARKER_STATE_RESTART) | MARKER_STATE_FLYING;
    m.point = {FLY_START_X, 0.0f, static_cast<float>(view.viewport[3] + FLY_START_BELOW)};
  }
  m.target = linked;
  const Vec3 w = marker_object_point(&object_get_position, linked);
  const ScreenPoint p = marker_project(v.view, w);
  Vec3 q{static_cast<float>(p.x), 0.0f, static_cast<float>(p.y)};
  if (m.state & MARKER_STATE_FLYING) {
    if (p.x < 0 || p.x > view.viewport[2] || p.y < 0 || p.y > view.viewport[3]) {
      m.state &= ~MARKER_STATE_FLYING;
    } else {
      const F87 dx = F87(q.x) - F87(m.point.x), dz = F87(q.z) - F87(m.point.z);
      const F87 d = sqrt87((dx * dx + dz * dz).to_float()).to_float();
      if (!(d <= F87(E19_ARRIVE()))) {
        q = element_point_approach(m.point, q, FLY_STEP);
        m.point = q;
      } else {
        m.state &= ~MARKER_STATE_FLYING;
      }
    }
  }
  draw_marker(v.view, w, v.entity, q);
}

}  // namespace

void register_element19(uint32_t registry) {
  register_element(registry, 19, sizeof(LockMarkerElement), element19_class_load_routine_word(),
                   element19_class_unload_routine_word(), element19_handle_message_routine_word());
}

void element19_class_load() { marker_sprite_load(class_sprite(ClassSprite::lock_marker), LOCK_MARKER_TEXTURE, {1, 1, 64, 64}, false); }
void element19_class_unload() { marker_sprite_release(class_sprite(ClassSprite::lock_marker)); }

uint32_t element19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element19_init, &element19_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(19, &register_element19, nullptr);
