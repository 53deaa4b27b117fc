// Family B ignition
//
// Entering ignition a group leaves its launcher: it stands at its tube's launch node with that
// node's rotation, one update step of the owner's velocity back, moving with the owner plus the
// tube's ejection velocity (and, while the owner rolls slowly enough, the speed its roll carries
// the tube with); each sub-projectile is armed with its random swirl values and shows its first
// part. With an ignition time it then plays the ignition sound and falls until its timer runs
// out; without one it launches at once.
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {

// The speed the owner's roll about its forward axis carries the launch point with, added to L
// when the owner rolls slowly against its class's roll rate (A x u).
V carried_speed(uint32_t owner_body, const V& launch_point) {
  const EntityBase& o = guest_ref<EntityBase>(owner_body);
  const uint32_t roll_word = o.class_block ? guest_ref<EntityClassBlock>(o.class_block).roll_rate_max : 0;
  const F87 A = F87(roll_word ? guest_read<float>(roll_word) : 0.0f);
  const F87 w = F87(o.angular_velocity.z), u = F87(o.angular_demand.z);
  const F87 a = abs87(single(A * u)), b = single(F87(TURN_TEST_FACTOR) * abs87(w));
  const V none{F87(0.0f), F87(0.0f), F87(0.0f)};
  if (!(b < a)) return none;
  const V d = round(sub(launch_point, load(o.position)));
  const V f = load(forward(o.orientation));
  V c = round(V{f.y * d.z - f.z * d.y, f.z * d.x - f.x * d.z, f.x * d.y - f.y * d.x});
  const F87 c2 = dot(c, c);
  F87 len = F87(0.0f);
  if (c2 > F87(0.0f)) {
    len = single(sqrt87(c2));
    c = round(scale(c, single(F87(1.0f) / len)));
  }
  const F87 s = w > F87(K_FLOAT_EPSILON())        ? F87(K_FLOAT_ONE())
                : w < F87(K_FLOAT_NEG_EPSILON()) ? F87(TURN_SIGN_NEGATIVE)
                                                  : F87(K_FLOAT_ZERO());
  const F87 k = -single(s * single(F87(ROTATION_CARRY_FACTOR) * single(len * single(F87(SPIN_ANGLE_SCALE) * abs87(w)))));
  return round(scale(c, k));
}

void arm(uint32_t body, uint32_t k) {
  const F87 one = F87(K_FLOAT_ONE());
  SubProjectile& s = group(body).subs[k];
  s.armed_position = s.shown_position = group(body).head.position;
  s.swell_period = (F87(SWELL_PERIOD_BASE) +
                    F87(SWELL_PERIOD_SCALE) * single(F87(family_b_param(body, 13)) * single(one + random_float())))
                       .to_float();
  s.swirl_radius = (F87(family_b_param(body, 12)) * single(F87(SPLIT_VALUE) * single(one + random_float()))).to_float();
  const float sense = random_float() < F87(SPLIT_VALUE) ? -1.0f : 1.0f;
  s.spin_period =
      (F87(sense) * single(F87(family_b_param(body, 14)) + F87(SPIN_PERIOD_SPREAD) * random_float_b())).to_float();
  s.spin_phase = (F87(SPIN_PHASE_SPREAD) * random_float()).to_float();
  s.active = 1;
  for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j)
    scene_instance_set_transform(s.parts[j], group(body).head.orientation, group(body).head.position);
  instance_modify_flags(s.parts[0], 0, SCENE_NOT_DRAWN);
}

}  // namespace

void family_b_ignite(uint32_t header, uint32_t handle, uint32_t now) {
  uint32_t body = header + INSTANCE_HEADER_SIZE;
  const uint32_t owner_body = resolve_cached(group(body).head.player_object);
  const uint32_t launcher = resolve_cached(group(body).launch.weapon);
  // The owner carries the tubes: a group whose owner has gone ends as one whose launcher has.
  if (!launcher || !owner_body) {
    destroy_object(handle);
    return;
  }
  const int32_t tube = group(body).launch.launcher;
  const WeaponBParams& p = guest_ref<WeaponBBody>(launcher).params;
  const uint32_t i = tube >= 0 && tube < WEAPON_B_LAUNCHERS ? static_cast<uint32_t>(tube) : 0;
  const uint32_t model = p.launcher_models[i] ? p.launcher_models[i] : guest_ref<EntityBase>(owner_body).model;
  const Vec3 ejection = p.offsets[i * (WEAPON_B_ENTRIES / WEAPON_B_LAUNCHERS)];
  GuestStackFrame frame;
  const uint32_t point = frame.alloc(sizeof(Vec3));
  if (!point) return;
  model_get_node_world(model, p.launcher_nodes[i], at(body, offsetof(EntityBase, orientation)), point);
  const Mat3 m = group(body).head.orientation;
  const V e = load(ejection);
  V L = round(V{F87(m.m[0][0]) * e.x + F87(m.m[0][1]) * e.y + F87(m.m[0][2]) * e.z,
                F87(m.m[1][0]) * e.x + F87(m.m[1][1]) * e.y + F87(m.m[1][2]) * e.z,
                F87(m.m[2][0]) * e.x + F87(m.m[2][1]) * e.y + F87(m.m[2][2]) * e.z});
  const V P = load(guest_read<Vec3>(point));
  L = round(add(L, carried_speed(owner_body, P)));
  const V ov = load(guest_ref<EntityBase>(owner_body).velocity);
  FamilyBBody& b = group(body);
  b.head.velocity = store(add(ov, L));
  b.head.position = store(add(P, round(scale(ov, F87(-STEP_SECONDS)))));
  b.path_position = b.head.position;
  scene_instance_set_transform(b.head.model, b.head.orientation, b.head.position);
  for (uint32_t k = 0; static_cast<int32_t>(k) < group(body).live_sub_projectiles && k < FAMILY_B_SUBS; ++k) arm(body, k);
  if (group(body).ignition_ms) {
    const uint32_t sounds = group(body).class_block ? at(group(body).class_block, offsetof(FamilyBClassBlock, ignition_sounds)) : 0;
    if (sounds) play_sound_set(round_robin_pick(sounds), at(body, offsetof(EntityBase, position)));
    guest_ref<InstanceHeader>(header).tick = family_b_tick_ignition_routine_word();
    guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(group(body).ignition_ms);
  } else {
    family_b_launch(header, handle, now);
  }
}
