// Aim marker element (class 14)
// Over one player's view, two yellow sprites at the point 1500 units ahead along the camera node
// of the followed camera's target model, unless the camera is in its node view (mode 5). The
// text size is handed back as the draw found it.
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"

namespace {

// Connects an element class to the shared message handling by giving element_message one routine
// for set-up and one for drawing. Set-up stores a camera controller's handle, and each draw
// follows it afresh to the camera, then to the entity that camera follows and that entity's model,
// so a link that no longer resolves simply leaves the marker out. The two sprites belong to the
// class rather than to an element: class load cuts them, every draw recolours and uses the same
// pair, and class unload releases them.
constexpr uint32_t MARKER_COLOUR = 0xFFF2FE28u;
constexpr float AHEAD = 1500.0f;
constexpr int32_t SPRITE_A_DX = 29, SPRITE_A_DY = 13;
constexpr uint32_t MODEL_TYPE = 12;

AimMarkerElement& aim(uint32_t body) { return guest_ref<AimMarkerElement>(body); }

void element14_init(uint32_t body, uint32_t record, uint32_t) {
  aim(body).class_value = guest_ref<ElementInitRecord>(record).class_word;
}

// The screen point ahead of the target's camera node, false when there is none to mark.
bool aim_point(const CameraController& camera, uint32_t target, ScreenPoint& out) {
  const uint32_t model = guest_ref<EntityBase>(target).model;
  // The upper 16 bits of the model handle are its type, so 0x000C0005 passes as type 12. This has
  // to hold before the value goes to the model calls below.
  if (camera.mode_code == AIM_MARKER_HIDDEN_MODE || model >> 16 != MODEL_TYPE || !camera.view.view) return false;
  const int32_t node = model_node_named(model, CAMERA_NODE_NAME);
  if (node == -1) return false;
  // The node's transform is written through guest addresses, so both results need room in guest
  // memory; without it there is no marker.
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc<Mat3>(), position = frame.alloc<Vec3>();
  if (!rotation || !position) return false;
  model_get_node_world(model, node, rotation, position);
  const Mat3 r = guest_read<Mat3>(rotation);
  const Vec3 at = guest_read<Vec3>(position);
  // The third column of the rotation serves as the forward direction. A node at (10, 0, 20) with
  // third column (0, 0, 1) gives the point (10, 0, 1520).
  const Vec3 p{(F87(r.m[0][2]) * F87(AHEAD) + F87(at.x)).to_float(), (F87(r.m[1][2]) * F87(AHEAD) + F87(at.y)).to_float(),
               (F87(r.m[2][2]) * F87(AHEAD) + F87(at.z)).to_float()};
  out = marker_project(camera.view.view, p);
  // An x of -1 from the projection means there is no screen point to mark.
  return out.x != -1;
}

void element14_draw(uint32_t body, uint32_t) {
  const float size = text_get_size().to_float();
  const uint32_t camera = resolve_handle(aim(body).class_value);
  if (!camera) return;
  const uint32_t target = resolve_handle(guest_ref<CameraController>(camera).entity);
  if (!target) return;
  ScreenPoint p;
  const uint32_t a = class_sprite(ClassSprite::aim_marker_a), b = class_sprite(ClassSprite::aim_marker_b);
  if (a && aim_point(guest_ref<CameraController>(camera), target, p)) {
    // Moves from the marked point to the first sprite's top-left corner: a point at (320, 240)
    // draws it at (291, 227). The second sprite is offset from this corner, not from the point.
    const float x = static_cast<float>(p.x - SPRITE_A_DX), y = static_cast<float>(p.y - SPRITE_A_DY);
    sprite_set_color(a, MARKER_COLOUR);
    sprite_draw(a, x, y);
    sprite_set_color(b, MARKER_COLOUR);
    sprite_draw(b, (F87(x) + F87(AIM_MARKER_B_DX())).to_float(), (F87(y) + F87(AIM_MARKER_B_DY())).to_float());
  }
  text_set_param(size);
}

}  // namespace

void register_element14(uint32_t registry) {
  register_element(registry, 14, sizeof(AimMarkerElement), element14_class_load_routine_word(),
                   element14_class_unload_routine_word(), element14_handler_routine_word());
}

// Each sprite holds its own reference to the one texture.
void element14_class_load() {
  marker_sprite_load(class_sprite(ClassSprite::aim_marker_a), AIM_MARKER_TEXTURE, {65, 1, 127, 63}, false);
  marker_sprite_load(class_sprite(ClassSprite::aim_marker_b), AIM_MARKER_TEXTURE, {41, 103, 127, 127}, false);
}

void element14_class_unload() {
  marker_sprite_release(class_sprite(ClassSprite::aim_marker_a));
  marker_sprite_release(class_sprite(ClassSprite::aim_marker_b));
}

uint32_t element14_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                           uint32_t time) {
  static constexpr PlainElementRoutines routines{&element14_init, &element14_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(14, &register_element14, nullptr);
