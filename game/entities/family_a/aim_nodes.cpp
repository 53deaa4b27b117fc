// Family A aim-node routines: once per think step they store the target points of the model's
// node-override records: state 0's records 0 and 2 (the predicted target point, bent back into
// the cone or straight ahead when outside it, and the target's reference node), state 1's record
// 1 (switched on and off by the cone), and record 0 for the turns of states 10 and 11.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/shared_floats.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/player_camera/player_camera_constants.h"
#include "runtime/guest_cpu.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_AIM_NODES)

namespace {

// The speed below which an aim outside the cone is bent back into it: the image's f32 that the
// screens read as their row-height factor.
float aim_speed_limit() { return guest_read<float>(POOL_FLOAT_191D58_ADDR); }

uint32_t field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }
uint32_t position(uint32_t body) { return field(body, offsetof(EntityBase, position)); }
uint32_t orientation(uint32_t body) { return field(body, offsetof(EntityBase, orientation)); }


// The lead speed: the f32 word +0x14 of weapon 0's class data points to.
float lead_speed(uint32_t body) {
  const uint32_t data = family_a_body(body).base.primary_supply_word;
  const uint32_t at = data ? guest_read<uint32_t>(data + 0x14) : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

// The facing axis and the point 1000 along it.
Vec3 facing(uint32_t body) {
  const Mat3& m = family_a_body(body).base.orientation;
  return {m.m[0][2], m.m[1][2], m.m[2][2]};
}
void look_ahead(uint32_t body, uint32_t out) {
  GuestStackFrame frame;
  const uint32_t f = frame.alloc<Vec3>();
  if (!f) return;
  guest_write(f, facing(body));
  vec3_scale_add(out, position(body), f, FAMILY_A_LOOK_AHEAD);
}

bool aim_record_on(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  return p && (model_at(p).aims[i].flags & AIM_ACTIVE);
}

// An aim outside the cone of half-angle m, bent back: the angle off the facing falls linearly
// from m at the cone's edge to 0 at the half turn (and changes sign beyond it).
void bend_into_cone(uint32_t body, float m, uint32_t aim) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>(), local = frame.alloc<Vec3>(), n = frame.alloc<Vec3>();
  const uint32_t dm = frame.alloc<Mat3>(), e = frame.alloc<Mat3>(), p = frame.alloc<Mat3>();
  const uint32_t a = frame.alloc<float>(), b = frame.alloc<float>(), col = frame.alloc<Vec3>();
  // Without room for every block the aim is left as it was.
  if (frame.refused()) return;
  vec3_sub(d, aim, position(body));
  mat3_transform_vec3_t(local, orientation(body), d);
  vec3_normalized_copy(n, local);
  mat3_from_direction(dm, n);
  mat3_to_euler_b(dm, a, b);
  const F87 fa = F87(guest_read<float>(a)), fm = F87(m);
  F87 bent = fm - fm * (abs87(fa) - fm) / (F87(K_HALF_TURN()) - fm);
  if (fa < F87(K_FLOAT_ZERO())) bent = -bent;
  mat3_from_euler(e, bent.to_float(), guest_read<float>(b), 0.0f);
  mat3_mul(p, orientation(body), e);
  const Mat3 pm = guest_read<Mat3>(p);
  guest_write(col, Vec3{pm.m[0][2], pm.m[1][2], pm.m[2][2]});
  vec3_scale_add(aim, position(body), col, FAMILY_A_LOOK_AHEAD);
}

// The body of the entity's live linked target, or 0.
uint32_t linked_body(uint32_t handle, uint32_t body) {
  const uint32_t linked = linked_object_lookup(handle, body);
  return linked ? resolve_handle(linked) : 0;
}

}  // namespace

void family_a_aim_nodes(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t linked = linked_body(handle, body);
  FamilyABody& fb = family_a_body(body);
  uint32_t target = fb.locked_target ? resolve_handle(fb.locked_target) : 0;
  if (!target) {
    fb.locked_target = 0;
    target = linked;
    if (!target) return;
  }
  const uint32_t model = fb.base.model;
  if (!model_resolve(model)) return;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc<Vec3>(), ref = frame.alloc<Vec3>();
  if (frame.refused()) return;
  entity_compute_aim_point(body, target, lead_speed(body), aim);
  guest_write(ref, guest_ref<EntityBase>(target).reference_point);
  const FamilyABody& b = family_a_body(body);
  const float cone = family_a_set_param(body, FAMILY_A_PARAM_CONE_A);
  if (!(b.base.flags & ENTITY_FLAG_ANIM_HOLD) && !entity_angle_to_point(handle, body, aim, cone)) {
    const bool locked = family_a_body(body).locked_target != 0;
    if (F87(family_a_body(body).base.drive_forward) < F87(aim_speed_limit())) {
      if (!locked) bend_into_cone(body, cone, aim);
    } else if (!locked && aim_record_on(model, 0)) {
      look_ahead(body, aim);
      guest_write(ref, guest_read<Vec3>(aim));
    }
  }
  model_set_aim_target(model, 0, aim);
  model_set_aim_target(model, 2, ref);
}

void family_a_aim_node1(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_body(handle, body);
  const uint32_t model = family_a_body(body).base.model;
  if (!target || !model_resolve(model)) return;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc<Vec3>();
  if (!aim) return;
  entity_compute_aim_point(body, target, lead_speed(body), aim);
  if (!(family_a_body(body).base.flags & ENTITY_FLAG_ANIM_HOLD)) {
    const bool inside = entity_angle_to_point(handle, body, aim, family_a_set_param(body, FAMILY_A_PARAM_CONE_B)) != 0;
    const bool on = aim_record_on(model, 1);
    if (!inside && on) family_a_nodes_b_off(body);
    else if (inside && !on) family_a_nodes_b_on(body);
  }
  model_set_aim_target(model, 1, aim);
}

void family_a_aim_node0(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_body(handle, body);
  const uint32_t model = family_a_body(body).base.model;
  if (!model_resolve(model)) return;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc<Vec3>();
  if (!aim) return;
  if (!target) {
    look_ahead(body, aim);
    model_set_aim_target(model, 0, aim);
    return;
  }
  entity_compute_aim_point(body, target, lead_speed(body), aim);
  if (entity_angle_to_point(handle, body, aim, family_a_set_param(body, FAMILY_A_PARAM_CONE_A)) &&
      F87(family_a_body(body).base.drive_forward) < F87(aim_speed_limit())) {
    model_set_aim_target(model, 0, aim);
    return;
  }
  look_ahead(body, aim);
  if (const uint32_t f = frame.alloc<Vec3>()) {
    guest_write(f, facing(body));
    family_a_body(body).turn_rate = 0.0f;
    family_a_body(body).turn_goal = dir_to_heading(f).to_float();
  }
  model_set_aim_target(model, 0, aim);
}
