// Radar drawing
// The radar's draw message: the alert level from the nearest entities of two classes, the cleared
// corner, the markers below the player's entity, the arrows toward the guide point and the linked
// object, the centre model (steady, or blinking under the alert overlay), the markers level with
// or above the player, and the arrows toward the player's guided projectiles. Every mesh is drawn
// at once through the radar's own view with an opacity written into its shared material for the
// draw and put back after it.
#include "game/entities/family_b/family_b.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// The controller's angle that the arrows add to the entity's heading (its view block's word).
constexpr uint32_t CONTROLLER_ARROW_ANGLE_OFFSET = 0x388;
constexpr uint32_t BLINK_STEP_MS = 33, BLINK_CYCLE = 6, BLINK_ON_FROM = 3;

float k_far_closeness() { return guest_read<float>(FLOAT_ZERO_ADDR); }
float k_near_closeness() { return guest_read<float>(FLOAT_ONE_ADDR); }

enum class ArrowTurn { euler, rotation_b };

// The arrow scheme: the direction from the player's entity to `aim`, turned into the entity's
// heading plus the controller's angle and flattened, gives the arrow mesh's basis at the centre.
void draw_arrow(uint32_t handle, const RadarViewer& r, const Vec3& aim, ArrowTurn turn, int32_t mesh, float alert) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc<Mat3>(), basis = frame.alloc<Mat3>(), d = frame.alloc<Vec3>(),
                 v = frame.alloc<Vec3>(), origin = frame.alloc<Vec3>();
  if (!m || !basis || !d || !v || !origin) return;
  const EntityBase& e = guest_ref<EntityBase>(r.entity);
  guest_write(d, Vec3{(F87(aim.x) - F87(e.position.x)).to_float(), (F87(aim.y) - F87(e.position.y)).to_float(),
                      (F87(aim.z) - F87(e.position.z)).to_float()});
  const F87 heading = mat3_heading(r.entity + static_cast<uint32_t>(offsetof(EntityBase, orientation)));
  const float angle = (F87(guest_read<float>(r.controller + CONTROLLER_ARROW_ANGLE_OFFSET)) + heading).to_float();
  if (turn == ArrowTurn::euler) {
    mat3_from_euler(m, angle, 0.0f, 0.0f);
  } else {
    mat3_identity(m);
    mat3_rotation_b(m, angle, 0.0f);
  }
  mat3_transform_vec3_t(v, m, d);
  guest_ref<Vec3>(v).y = 0.0f;
  vec3_normalize(v);
  mat3_from_direction(basis, v);
  radar_draw_mesh(handle, guest_ref<RadarElementBody>(r.body).meshes[mesh], basis, origin,
                  (F87(k_near_closeness()) - F87(alert)).to_float());
}

// Draws a mesh with the identity rotation at the centre.
void draw_centred(uint32_t handle, uint32_t body, int32_t mesh, float opacity) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc<Mat3>(), origin = frame.alloc<Vec3>();
  if (!m || !origin) return;
  mat3_identity(m);
  radar_draw_mesh(handle, guest_ref<RadarElementBody>(body).meshes[mesh], m, origin, opacity);
}

}  // namespace

bool radar_viewer(uint32_t handle, RadarViewer& out) {
  out.body = resolve_cached(handle);
  if (!out.body) return false;
  out.controller = resolve_cached(guest_ref<RadarElementBody>(out.body).controller);
  if (!out.controller) return false;
  out.entity_handle = guest_ref<CameraController>(out.controller).entity;
  out.entity = resolve_cached(out.entity_handle);
  return out.entity != 0;
}

void radar_draw(uint32_t handle, uint32_t body) {
  if (guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR) == 0) return;
  if (is_object_alive(guest_ref<RadarElementBody>(body).controller) == 0) return;
  const float a = radar_proximity(handle, 5, 0.0f, guest_read<float>(RADAR_ALERT5_NEAR_ADDR),
                                  guest_read<float>(RADAR_ALERT5_FAR_ADDR));
  const float alert = radar_proximity(handle, 23, a, guest_read<float>(RADAR_ALERT23_NEAR_ADDR),
                                      guest_read<float>(RADAR_ALERT23_FAR_ADDR));
  const uint32_t view = guest_ref<RadarElementBody>(body).head.view;
  if (!view) return;
  render_view_apply(view);
  display_clear_rect(view + static_cast<uint32_t>(offsetof(RenderView, viewport)), 1.0f);
  radar_draw_markers(handle, 0, alert);
  radar_draw_guide_arrow(handle, alert);
  radar_draw_target_arrow(handle, alert);
  if (F87(alert) > F87(k_far_closeness()))
    radar_draw_alert(handle, alert);
  else
    draw_centred(handle, body, RADAR_CENTRE, (F87(k_near_closeness()) - F87(alert)).to_float());
  radar_draw_markers(handle, 1, alert);
  radar_draw_projectile_arrows(handle, alert);
}

float radar_proximity(uint32_t handle, int32_t slot, float start, float near, float far) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return k_far_closeness();
  F87 x = start;
  const Vec3 at = guest_ref<EntityBase>(r.entity).position;
  for_each_live_instance(ENTITY_GROUP, static_cast<uint32_t>(slot), [&](uint32_t h) {
    const uint32_t b = resolve_cached(h);
    if (!b) return;
    const Vec3 p = guest_ref<EntityBase>(b).position;
    const F87 dx = F87(p.x) - F87(at.x), dy = F87(p.y) - F87(at.y), dz = F87(p.z) - F87(at.z);
    const F87 d = sqrt87(dx * dx + dy * dy + dz * dz);
    F87 v;
    if (d >= F87(far))
      v = k_far_closeness();
    else if (d <= F87(near))
      v = k_near_closeness();
    else
      v = F87(k_near_closeness()) - (d - F87(near)) / (F87(far) - F87(near));
    if (v > x) x = v;
  });
  return x.to_float();
}

void radar_draw_mesh(uint32_t handle, uint32_t mesh, uint32_t rotation, uint32_t position, float opacity) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !mesh) return;
  const uint32_t record = lit_mesh_of(mesh);
  if (!record) return;
  // A mesh whose material does not resolve is not drawn: there is nowhere for its opacity.
  const uint32_t material_handle = guest_ref<LitMesh>(record).materials[0].material;
  const uint32_t material = (material_handle >> 16) == MTL_TYPE ? resource_record(material_handle) : 0;
  if (!material) return;
  float& alpha = guest_ref<MaterialResource>(material).opacity;
  const float saved = alpha;
  alpha = opacity;
  lit_mesh_draw_pass(mesh, guest_ref<RadarElementBody>(body).head.view, rotation, position);
  guest_ref<MaterialResource>(material).opacity = saved;
}

void radar_draw_guide_arrow(uint32_t handle, float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>(), object = frame.alloc(4);
  if (!point || !object || focus_point_get(point, object) == 0) return;
  draw_arrow(handle, r, guest_read<Vec3>(point), ArrowTurn::euler, RADAR_GUIDE_ARROW, alert);
}

void radar_draw_target_arrow(uint32_t handle, float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return;
  const uint32_t linked = linked_object_lookup(r.entity_handle, r.entity);
  if (!linked || !resolve_cached(linked)) return;
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc<Mat43>();
  // A linked object that gives no placement gets no arrow (there is no point to aim at).
  if (!placement || send_message(MSG_GET_PLACEMENT, handle, linked, placement, sizeof(Mat43)) == 0) return;
  draw_arrow(handle, r, guest_ref<Mat43>(placement).pos, ArrowTurn::euler, RADAR_TARGET_ARROW, alert);
}

void radar_draw_projectile_arrows(uint32_t handle, float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return;
  if (family_b_oldest_incoming(r.entity_handle, r.entity) < 0) return;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = guest_ref<EntityBase>(r.entity).attacker_handles[i];
    if (!h) continue;
    const uint32_t b = resolve_cached(h);
    if (!b) continue;
    draw_arrow(handle, r, guest_ref<EntityBase>(b).position, ArrowTurn::rotation_b, RADAR_PROJECTILE_ARROW, alert);
  }
}

void radar_draw_alert(uint32_t handle, float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r) || !(F87(alert) > F87(k_far_closeness()))) return;
  const uint32_t n = guest_read<uint32_t>(GAME_CLOCK_MS_ADDR) / BLINK_STEP_MS;
  if (n % BLINK_CYCLE >= BLINK_ON_FROM)
    draw_centred(handle, r.body, RADAR_CENTRE, (F87(k_near_closeness()) - F87(alert)).to_float());
  draw_centred(handle, r.body, RADAR_ALERT, alert);
}
