// Preparing the node-mounted views: view mode 3 takes its tilt from the camera node's pitch and
// starts zoomed at 0.3; view modes 4 and 5 start a 500 ms transition.
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {

// The target's body, or 0 with a line.
uint32_t node_view_target(uint32_t camera, const char* who) {
  const uint32_t handle = controller_at(camera).entity;
  const uint32_t entity = handle ? resolve_handle(handle) : 0;
  if (!entity && rate_first_then_pow2(player_camera_state().logs.no_target, 8))
    log_line("[CAMERA] %s: the controller's target %08X does not resolve; the view is left as it was", who, handle);
  return entity;
}

// The camera node's index, looked up on first use and kept.
int32_t camera_node(uint32_t camera, uint32_t model) {
  CameraViewRecord& v = controller_at(camera).view;
  if (v.node == -1) {
    const int32_t node = model_node_named(model, CAMERA_NODE_NAME);
    controller_at(camera).view.node = node;
  }
  return controller_at(camera).view.node;
}
}  // namespace

void camera_node_view_enter(uint32_t camera) {
  const uint32_t entity = node_view_target(camera, "camera_node_view_enter");
  if (!entity) return;
  controller_at(camera).aim_zoom = NODE_VIEW_ZOOM;
  const uint32_t model = guest_read<uint32_t>(entity + ENTITY_MODEL);
  const int32_t node = camera_node(camera, model);
  float pitch;
  {
    GuestStackFrame frame;
    const uint32_t rotation = frame.alloc<Mat3>(), position = frame.alloc<Vec3>();
    const uint32_t heading_out = frame.alloc(4), pitch_out = frame.alloc(4);
    model_get_node_world(model, node, rotation, position);
    mat3_to_euler_b(rotation, heading_out, pitch_out);
    pitch = guest_read<float>(pitch_out);
  }
  if (pitch < NODE_VIEW_PITCH_LOW) pitch = -NODE_VIEW_PITCH_CLAMP;
  else if (pitch > NODE_VIEW_PITCH_HIGH) pitch = NODE_VIEW_PITCH_CLAMP;
  controller_at(camera).aim_pitch = (F87(NODE_VIEW_PITCH_SCALE) * F87(pitch)).to_float();
  sound_set_play_plain(camera_sound_a());
  const uint32_t view = controller_view(camera);
  camera_set_projection_default(
      view, (F87(NODE_VIEW_FOV_BASE) - F87(NODE_VIEW_FOV_SLOPE) * F87(controller_at(camera).aim_zoom)).to_float());
  camera_set_tilt(view, pitch);
  CameraController& c = controller_at(camera);
  c.aim_zoom_rate = c.aim_pitch_rate = c.aim_yaw_rate = 0.0f;
}

void camera_node_view_prepare(uint32_t camera) {
  const uint32_t entity = node_view_target(camera, "camera_node_view_prepare");
  if (!entity) return;
  camera_node(camera, guest_read<uint32_t>(entity + ENTITY_MODEL));
  CameraViewRecord& v = controller_at(camera).view;
  v.transition_start = static_cast<uint32_t>(game_clock_ms());
  v.transition_duration = NODE_VIEW_BLEND_MS;
}
