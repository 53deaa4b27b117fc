// Weapon kind A: fire patterns
// The five ways a kind-A shot leaves the owner's model (one muzzle node; a volley of the current
// node's barrels; one barrel of the current node; every barrel of both nodes; one barrel of each
// node), each shot aimed at the owner's linked target and carrying the owner's velocity, with its
// muzzle effect and one sound per call; and the hit callback of the weapon's particles.
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/effect_kinds/decal_set.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

WeaponABody& body_at(uint32_t body) { return guest_ref<WeaponABody>(body); }
const WeaponAClassData& data_of(uint32_t body) { return guest_ref<WeaponAClassData>(body_at(body).class_data); }
float float_at(uint32_t reference) { return guest_read<float>(reference); }

// One pattern call: the owner resolved once, free fire as it was when the call began, and the
// guest locals the shots share.
struct PatternCall {
  uint32_t body;
  uint32_t owner_body;
  uint32_t free_fire;
  bool abandoned = false;
  GuestStackFrame frame;
  uint32_t rotation, position, muzzle, direction, velocity, forward, orientation;

  explicit PatternCall(uint32_t b)
      : body(b), owner_body(resolve_cached(body_at(b).head.owner)), free_fire(body_at(b).free_fire) {
    rotation = frame.alloc(sizeof(Mat3));
    position = frame.alloc(12);
    muzzle = frame.alloc(12);
    direction = frame.alloc(12);
    velocity = frame.alloc(12);
    forward = frame.alloc(12);
    orientation = frame.alloc(sizeof(Mat3));
    // Without its owner (or guest stack) the call fires nothing and changes nothing.
    if (!owner_body || frame.refused()) abandoned = true;
  }

  // (R, P) of a muzzle node of the weapon's model.
  void transform(int32_t node) { model_get_node_world(body_at(body).head.model, node, rotation, position); }

  // M = P + R o, the muzzle point of a barrel offset in the node's frame.
  void place(const Vec3& o) {
    const Mat3 r = guest_read<Mat3>(rotation);
    const Vec3 p = guest_read<Vec3>(position);
    const F87 c[3] = {F87(p.x), F87(p.y), F87(p.z)};
    Vec3 m;
    float* out[3] = {&m.x, &m.y, &m.z};
    for (int i = 0; i < 3; ++i)
      *out[i] = (c[i] + (F87(r.m[i][0]) * F87(o.x) + F87(r.m[i][1]) * F87(o.y) + F87(r.m[i][2]) * F87(o.z))).to_float();
    guest_write(muzzle, m);
  }
  void place_at_node() { guest_write(muzzle, guest_read<Vec3>(position)); }

  // One barrel's shot from node n; false when the aim is refused without free fire (the call is
  // abandoned).
  bool shot(int32_t node) {
    if (abandoned) return false;
    const uint32_t owner = body_at(body).head.owner;
    const uint32_t target = linked_object_lookup(owner, owner_body);
    const WeaponAClassData& d = data_of(body);
    const uint32_t go = weapon_aim_direction(body, target, rotation, muzzle, float_at(d.main[0]),
                                             body_at(body).scatter, direction);
    if (!go && !free_fire) {
      abandoned = true;
      return false;
    }
    const uint32_t ob = resolve_cached(owner);
    const Vec3 ov = ob ? guest_ref<EntityBase>(ob).velocity : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 dir = guest_read<Vec3>(direction);
    const F87 speed(float_at(d.common[5]));
    guest_write(velocity, Vec3{(F87(ov.x) + speed * F87(dir.x)).to_float(), (F87(ov.y) + speed * F87(dir.y)).to_float(),
                               (F87(ov.z) + speed * F87(dir.z)).to_float()});
    bps_emit(body_at(body).particles, 1, muzzle, velocity, float_at(data_of(body).main[10]));
    vec3_normalized_copy(forward, velocity);
    mat3_from_direction(orientation, forward);
    spawn_with_params(data_of(body).muzzle_class, body_at(body).head.model, node, 0, muzzle, orientation, 0);
    return true;
  }

  // The end of a call that was not abandoned: one sound of the class at the node, free fire on.
  void close() {
    if (abandoned) return;
    const uint32_t sounds = body_at(body).class_data + static_cast<uint32_t>(offsetof(WeaponAClassData, sounds));
    play_sound_set(round_robin_pick(sounds), position);
    body_at(body).free_fire = 1;
  }
};

// The barrel count of node m, the barrel cursor after b, and the muzzle cursor after c (a count
// of 0 or less, which no owner writes, keeps the cursor at 0 rather than dividing by it).
int32_t next_of(int32_t value, int32_t count) { return count > 0 ? (value + 1) % count : 0; }
// Muzzle and barrel indices read from the layout, kept inside it (the owner writes them; a
// value outside the two nodes and three barrels is read as the first).
int32_t muzzle_index(int32_t c) { return c >= 0 && c < WEAPON_A_MUZZLES ? c : 0; }
int32_t barrel_index(int32_t b) { return b >= 0 && b < WEAPON_A_BARRELS ? b : 0; }
int32_t barrel_limit(int32_t n) { return n < WEAPON_A_BARRELS ? n : WEAPON_A_BARRELS; }

// Patterns 4 and 5 visit both muzzle nodes, passing over one that is -1: f(m, node) fires at a
// transformed node and answers false when the call is abandoned.
template <class F>
bool each_node(PatternCall& call, F f) {
  if (call.abandoned) return false;
  for (int32_t m = 0; m < WEAPON_A_MUZZLES; ++m) {
    const int32_t node = body_at(call.body).muzzle_nodes[m];
    if (node == -1) continue;
    call.transform(node);
    if (!f(m, node)) return false;
  }
  return true;
}

}  // namespace

void weapon_a_fire_pattern_1(uint32_t, uint32_t body) {
  PatternCall call(body);
  if (call.abandoned) return;
  const int32_t node = body_at(body).head.muzzle_node;
  call.transform(node);
  call.place_at_node();
  call.shot(node);
  call.close();
}

void weapon_a_fire_pattern_2(uint32_t, uint32_t body) {
  PatternCall call(body);
  if (call.abandoned) return;
  const int32_t c = muzzle_index(body_at(body).muzzle_cursor);
  const int32_t node = body_at(body).muzzle_nodes[c];
  call.transform(node);
  const int32_t barrels = barrel_limit(body_at(body).barrel_counts[c]);
  for (int32_t b = 0; b < barrels; ++b) {
    call.place(body_at(body).barrel_offsets[c][b]);
    if (!call.shot(node)) return;
  }
  body_at(body).muzzle_cursor = next_of(c, body_at(body).muzzle_count);
  call.close();
}

void weapon_a_fire_pattern_3(uint32_t, uint32_t body) {
  PatternCall call(body);
  if (call.abandoned) return;
  const int32_t c = muzzle_index(body_at(body).muzzle_cursor);
  const int32_t node = body_at(body).muzzle_nodes[c];
  call.transform(node);
  const int32_t b = barrel_index(body_at(body).barrel_cursors[c]);
  call.place(body_at(body).barrel_offsets[c][b]);
  if (!call.shot(node)) return;
  body_at(body).barrel_cursors[c] = next_of(b, body_at(body).barrel_counts[c]);
  body_at(body).muzzle_cursor = next_of(c, body_at(body).muzzle_count);
  call.close();
}

void weapon_a_fire_pattern_4(uint32_t, uint32_t body) {
  PatternCall call(body);
  const bool fired = each_node(call, [&](int32_t m, int32_t node) {
    const int32_t barrels = barrel_limit(body_at(body).barrel_counts[m]);
    for (int32_t b = 0; b < barrels; ++b) {
      call.place(body_at(body).barrel_offsets[m][b]);
      if (!call.shot(node)) return false;
    }
    return true;
  });
  if (fired) call.close();
}

void weapon_a_fire_pattern_5(uint32_t, uint32_t body) {
  PatternCall call(body);
  const bool fired = each_node(call, [&](int32_t m, int32_t node) {
    const int32_t b = barrel_index(body_at(body).barrel_cursors[m]);
    call.place(body_at(body).barrel_offsets[m][b]);
    if (!call.shot(node)) return false;
    body_at(body).barrel_cursors[m] = next_of(b, body_at(body).barrel_counts[m]);
    return true;
  });
  if (fired) call.close();
}

void weapon_send_damage(uint32_t object, uint32_t flags, uint32_t attacker, float amount, uint32_t instance,
                        uint32_t point, uint32_t normal) {
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc(sizeof(DamagePayload));
  if (!payload) return;
  DamagePayload& dp = guest_ref<DamagePayload>(payload);
  dp.flags = flags;
  dp.attacker = attacker;
  dp.amount = amount;
  dp.hit_instance = instance;
  dp.hit_point = guest_read<Vec3>(point);
  if (normal) {
    const Vec3 n = guest_read<Vec3>(normal);
    dp.hit_vector = {(-F87(n.x)).to_float(), (-F87(n.y)).to_float(), (-F87(n.z)).to_float()};
  }
  send_message(MSG_DAMAGE, 0, object, payload, sizeof(DamagePayload));
}

uint32_t weapon_surface_impact(uint32_t instance, uint32_t point, uint32_t normal, uint32_t hit_class, int32_t mark,
                               bool splash) {
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3));
  if (!rotation) return 0;
  mat3_from_direction(rotation, normal);
  switch (instance >> 16) {
    case VHM_TYPE:
      if (mark >= 0)
        if (const uint32_t grid = resource_record(instance)) decal_queue_request(guest_ref<TerrainGrid>(grid).dcm, point, mark);
      spawn_with_params(weapon_k::TERRAIN_IMPACT_A, 0, -1, 0, point, rotation, 0);
      spawn_with_params(weapon_k::TERRAIN_IMPACT_B, 0, -1, 0, point, rotation, 0);
      return 0;
    case WAT_TYPE:
      if (splash) wat_impact_effects(instance, point);
      return 1;  // the particle flies on through the water surface
    default:
      spawn_with_params(hit_class, 0, -1, 0, point, rotation, 0);
      return 0;
  }
}

uint32_t weapon_a_particle_callback(uint32_t, uint32_t hit, uint32_t point, uint32_t normal, float, uint32_t weapon) {
  const uint32_t body = resolve_cached(weapon);
  if (!body) return 0;
  const uint32_t instance = guest_read<RayHit>(hit).hit_handle;
  const uint32_t owner = body_at(body).head.owner;
  const WeaponAClassData& d = data_of(body);
  const uint32_t hit_class = d.hit_class;
  const float alert_radius = float_at(d.common[6]);
  if (const uint32_t object = scene_instance_get_user_word(instance))
    weapon_send_damage(object, 0, owner, float_at(d.common[4]), instance, point, normal);
  alert_units_in_radius(weapon, owner, point, alert_radius);
  return weapon_surface_impact(instance, point, normal, hit_class, -1);
}
