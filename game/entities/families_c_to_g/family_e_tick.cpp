// Family E tick and point-defence targeting: the family's tick around the common entity tick (a
// pending stop, the aim object, the speed level of the mode effects, the behaviour's target),
// and the choice of the guided projectile the aim rig turns toward.
#include <cmath>

#include "game/behaviours/behaviours.h"
#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/entities/family_b/family_b.h"
#include "game/math/float_pool.h"
#include "game/math/mat4.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "game/entities/single_classes/single_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"

namespace {

EntityBase& head_of(uint32_t body) { return family_e_body(body).head; }

F87 block_float(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = head_of(body).class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return F87(at ? guest_read<float>(at) : 0.0f);
}

// The aim node's axis in the world: the instance's rotation times the upper-left block of the
// node's pose, third column. A node the model does not have leaves the instance's own axis; an
// entity without a model instance looks along its own facing axis.
void aim_axis(uint32_t body, F87 axis[3]) {
  const uint32_t p = model_resolve(head_of(body).model);
  if (!p) {
    const Mat3& o = head_of(body).orientation;
    for (int i = 0; i < 3; ++i) axis[i] = F87(o.m[i][2]);
    return;
  }
  const ModelInstance& m = model_at(p);
  const Mat3& r = m.head.rotation;
  const ModelDefinition* d = model_definition_of(m);
  const int32_t node = m.aim_count > 0 ? m.aims[0].node : -1;
  if (!d || node < 0 || node >= d->pose_node_count || !m.poses) {
    for (int i = 0; i < 3; ++i) axis[i] = F87(r.m[i][2]);
    return;
  }
  const Mat4& pose = guest_ref<Mat4>(pose_addr(m, node));
  for (int i = 0; i < 3; ++i)
    axis[i] = F87(r.m[i][0]) * F87(pose.m[0][2]) + F87(r.m[i][1]) * F87(pose.m[1][2]) + F87(r.m[i][2]) * F87(pose.m[2][2]);
}

}  // namespace

uint32_t family_e_search_projectile(uint32_t body) {
  F87 axis[3];
  aim_axis(body, axis);
  const F87 cone = cos87(F87(FAMILY_E_SEARCH_CONE_DEGREES) * F87(K_DEG_TO_RAD()));
  F87 best_distance = F87(FAMILY_E_SEARCH_RANGE), best_alignment = cone;
  uint32_t best = 0;
  const Vec3 at = head_of(body).position;
  const int32_t own_side = head_of(body).side;
  for (uint32_t cls = FAMILY_E_PROJECTILE_FIRST; cls <= FAMILY_E_PROJECTILE_LAST; ++cls)
    for_each_live_instance(ENTITY_GROUP, cls, [&](uint32_t handle) {
      const uint32_t pb = resolve_handle(handle);
      if (!pb) return;
      const FamilyBBody& g = guest_ref<FamilyBBody>(pb);
      if (g.side == own_side) return;
      F87 v[3] = {F87(g.head.position.x) - F87(at.x), F87(g.head.position.y) - F87(at.y),
                  F87(g.head.position.z) - F87(at.z)};
      const F87 dist = sqrt87(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (dist > F87(0.0f))
        for (F87& c : v) c = c / dist;
      const F87 c = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
      const bool outright = best_distance - F87(FAMILY_E_SEARCH_MARGIN) > dist && c > cone;
      if (outright || (dist < best_distance && c > best_alignment)) {
        best_distance = dist;
        best_alignment = c;
        best = handle;
      }
    });
  return best;
}

void family_e_update_aim_object(uint32_t body) {
  FamilyEBody& b = family_e_body(body);
  if (b.aim_object) {
    if (!resolve_handle(b.aim_object)) family_e_body(body).aim_object = family_e_search_projectile(body);
    return;
  }
  // The oldest projectile homing on the entity first (the earliest slot on a tie); a time of
  // 0xFFFFFFFF is never taken.
  uint32_t best_time = 0xFFFFFFFFu, chosen = 0;
  const EntityBase& e = head_of(body);
  for (int i = 0; i < 4; ++i)
    if (e.attacker_handles[i] && e.attacker_values[i] < best_time) {
      best_time = e.attacker_values[i];
      chosen = e.attacker_handles[i];
    }
  family_e_body(body).aim_object = chosen ? chosen : family_e_search_projectile(body);
}

float family_e_speed_level(uint32_t body) {
  const Vec3 v = head_of(body).velocity;
  const F87 speed = sqrt87(F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z));
  const F87 base = block_float(body, &EntityClassBlock::forward_speed_max);
  const F87 factor = block_float(body, &EntityClassBlock::full_drive_speed_scale);
  const F87 level = (speed - base) / (base * factor - base);
  return level < F87(K_FLOAT_EPSILON()) ? 0.0f : level.to_float();
}

uint32_t family_e_tick(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  if (family_e_body(body).stop_requested) single_class_request_state(header, FAMILY_E_HALT);
  family_e_update_aim_object(body);
  const float l = family_e_speed_level(body);
  if (!std::isnan(l)) {
    spawnfx_set_node_params(family_e_body(body).mode_effects[0], l);
    spawnfx_set_node_params(family_e_body(body).mode_effects[1], l);
  }
  entity_base_tick(handle);
  if (!(body = resolve_handle(handle))) return 0;
  const uint32_t behaviour = head_of(body).behaviour_handles[1];
  if (!behaviour) return 0;
  if (family_e_body(body).track_target) behaviour11_set_target(behaviour, linked_object_lookup(handle, body), 1);
  else behaviour11_set_target(behaviour, 0, 0);
  return 0;
}
