// Family B sub-projectile step
//
// Each tick of flight every sub-projectile still flying is placed on a swirl round the group's
// path (opening a fixed delay after launch, swelling and turning with the time, narrowing as the
// group closes in), tests the stretch it has just covered with a ray, and on a hit detonates:
// the entity hit takes the direct damage, the explosion is spawned, everything round the point is
// damaged and alerted, its unit goes back to the live projectile budget, and the last one tells
// its group that the salvo is spent. A water surface only splashes; the sub-projectile flies on.
#include <bit>

#include "game/effect_kinds/decal_set.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/family_b/guided_projectiles_state.h"
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {

// Where sub-projectile k of the group should stand this tick.
V swirl_point(uint32_t body, const SubProjectile& s, F87 elapsed, F87 q) {
  // Times are in milliseconds since launch. Up to SWIRL_DELAY_MS, and when the frame has no room
  // for the matrix, the answer is the group's own position, so the sub-projectiles travel as one
  // until the swirl opens.
  V p = load(group(body).head.position);
  if (elapsed < F87(static_cast<float>(SWIRL_DELAY_MS))) return p;
  const F87 t = single(elapsed - F87(static_cast<float>(SWIRL_DELAY_MS)));
  GuestStackFrame frame;
  const uint32_t n = frame.alloc(sizeof(Vec3)), m = frame.alloc(sizeof(Mat3));
  if (!m) return p;
  vec3_normalized_copy(n, at(body, offsetof(EntityBase, velocity)));
  mat3_from_direction(m, n);
  const Mat3 M = guest_read<Mat3>(m);
  // The radius follows a sine of the time since the delay. It starts at zero, so the swirl opens
  // without a jump. With a swell period of 200 it is full at t = 100, back to zero at t = 200 and
  // negative after that, which puts the sub-projectile on the opposite side of the path.
  F87 r = single(F87(s.swirl_radius) * sin87(F87(SWELL_ANGLE_SCALE) * (t / F87(s.swell_period))));
  const F87 reach = single(F87(family_b_param(body, 0)) * F87(CONVERGE_TIME));
  const F87 dist = F87(group(body).target_distance);
  // Narrowing needs a target that still resolves and lies nearer than CONVERGE_TIME of flight. The
  // larger of the two factors wins: 30 units away at speed 60 the ratio is 0.5, and with unit kind
  // 3 (q = 0.3) k is 0.35, so the radius halves.
  if (reach > dist && resolve_cached(group(body).target_handle)) {
    const F87 ratio = single(dist / reach);
    const F87 k = single(ratio * (F87(K_FLOAT_ONE()) - q));
    r = single(ratio < k ? r * k : r * ratio);
  }
  // The phase counts in whole turns: 0.25 starts a quarter turn round, and each spin period adds
  // one more turn.
  const F87 theta =
      single(F87(SPIN_ANGLE_SCALE) * (F87(s.spin_phase) + F87(SPIN_PHASE_SPREAD) * (t / F87(s.spin_period))));
  const V local{single(r * cos87(theta)), single(r * sin87(theta)), F87(0.0f)};
  const V off{M.m[0][0] * local.x + M.m[0][1] * local.y + M.m[0][2] * local.z,
              M.m[1][0] * local.x + M.m[1][1] * local.y + M.m[1][2] * local.z,
              M.m[2][0] * local.x + M.m[2][1] * local.y + M.m[2][2] * local.z};
  return round(add(p, round(off)));
}

// That guided projectiles strike: the first hits of a run on an object, then at the powers of two.
void log_hit(uint32_t handle, uint32_t victim, float amount) {
  RateLimit& hits = guided_projectiles_state().hits;
  if (rate_first_then_pow2(hits, 2))
    log_line("[ENTITY] a guided sub-projectile of %08X strikes %08X for %.1f of damage (%llu hits so far)", handle,
             victim, static_cast<double>(amount), static_cast<unsigned long long>(hits.count.load(std::memory_order_relaxed)));
}

// The detonation of sub-projectile k at `point` after a hit on `hit` (victim 0: no object).
void detonate(uint32_t handle, uint32_t body, uint32_t k, uint32_t hit, uint32_t victim, uint32_t point) {
  SubProjectile& s = group(body).subs[k];
  // Cleared first, so that whatever the calls below set off finds this record spent, and the step
  // skips it from the next tick on.
  s.active = 0;
  destroy_object(s.effect_object);
  // The destruction may run handlers that remove the group, so the body is looked up again here
  // and after the later calls. The reference s is not to be used beyond this point.
  if (!(body = resolve_cached(handle))) return;
  group(body).subs[k].effect_object = 0;
  for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j)
    instance_modify_flags(group(body).subs[k].parts[j], SCENE_NOT_DRAWN, 0);
  if (hit >> 16 == VHM_TYPE)
    if (const uint32_t grid = resource_record(hit)) decal_queue_request(guest_ref<TerrainGrid>(grid).dcm, point, TERRAIN_EFFECT_SET);
  const V v = load(group(body).head.velocity);
  const float speed = sqrt87(dot(v, v)).to_float();
  spawn_with_params(EXPLOSION_EFFECT, 0, -1, std::bit_cast<uint32_t>(speed), point,
                    at(body, offsetof(EntityBase, orientation)), 0);
  if (!(body = resolve_cached(handle))) return;
  const uint32_t owner = group(body).head.player_object;
  GuestStackFrame frame;
  const uint32_t excluded = frame.alloc(3 * sizeof(uint32_t));
  if (!excluded) return;
  // The victim has already had its direct damage by message, so it is listed with the group and
  // the owner to keep the blast from hitting it again. Without an object the first entry is 0, and
  // the length passed below stays 3.
  guest_write<uint32_t>(excluded, victim);
  guest_write<uint32_t>(excluded + 4, handle);
  guest_write<uint32_t>(excluded + 8, owner);
  const float amount = family_b_param(body, 4), inner = family_b_param(body, 15), outer = family_b_param(body, 16);
  const float alert = family_b_param(body, 18);
  damage_entities_in_radius(owner, resolve_cached(owner), point, amount, inner, outer, excluded, 3, 0);
  alert_units_in_radius(handle, owner, point, alert);
  counter_limit_give_back();
  if (!(body = resolve_cached(handle))) return;
  // A salvo of three counts 2, 1, 0, and the third detonation sends the message. Nothing touches
  // the body afterwards, as the message may end the group.
  if (--group(body).live_sub_projectiles <= 0) send_message(MSG_SALVO_SPENT, handle, handle, 0, 0);
}

}  // namespace

void family_b_sub_projectile_step(uint32_t handle, int32_t count, uint32_t now) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t owner = group(body).head.player_object;
  const uint32_t owner_body = resolve_cached(owner);
  const F87 elapsed = F87(static_cast<float>(now - group(body).launch_time_ms));
  // -1 means the kind has not been looked up yet. The result is kept for the group's later ticks,
  // including the default 3 stored when the owner is gone or has no record.
  if (group(body).owner_unit_kind == -1) {
    const uint32_t record = owner_body ? actor_info_record(owner, owner_body) : 0;
    group(body).owner_unit_kind = record ? guest_ref<ActorInfoRecord>(record).kind : DEFAULT_UNIT_KIND;
  }
  const F87 q = single(F87(KIND_CONVERGE_FACTOR) * F87(group(body).owner_unit_kind));
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(FAMILY_B_SUBS); ++k) {
    if (!(body = resolve_cached(handle))) return;
    if (!group(body).subs[k].active) continue;
    const uint32_t record = at(body, offsetof(FamilyBBody, subs) + static_cast<uint32_t>(k) * sizeof(SubProjectile));
    const V target = swirl_point(body, group(body).subs[k], elapsed, q);
    V d = round(sub(target, load(group(body).subs[k].shown_position)));
    F87 len = dot(d, d);
    // Without movement, d and len stay zero and the division is skipped.
    if (len > F87(0.0f)) {
      len = single(sqrt87(len));
      d = round(scale(d, single(F87(1.0f) / len)));
    }
    // Stored before the ray test, so a miss leaves the sub-projectile at its new place; a hit
    // replaces this with the impact point.
    group(body).subs[k].shown_position = store(target);
    GuestStackFrame frame;
    const uint32_t ray = frame.alloc(sizeof(RayQuery)), hit = frame.alloc(sizeof(RayHit));
    if (!hit) return;
    guest_write(ray, RayQuery{store(target), store(d), len.to_float()});
    RayHit h{};
    // The owner's model is excluded so that a sub-projectile does not strike its own launcher.
    h.ignore_handle_a = owner_body ? guest_ref<EntityBase>(owner_body).model : 0;
    h.ignore_categories = group(body).side == 1 ? RAY_MASK_SIDE_1 : RAY_MASK_OTHER;  // the query's third word
    guest_write(hit, h);
    if (scene_raycast(ray, 0, hit)) {
      const uint32_t instance = guest_ref<RayHit>(hit).hit_handle;
      group(body).subs[k].shown_position = guest_ref<RayHit>(hit).point;
      const uint32_t point = record + static_cast<uint32_t>(offsetof(SubProjectile, shown_position));
      if (instance >> 16 == WAT_TYPE) {
        wat_impact_effects(instance, point);
      } else {
        // The user word holds the handle of the object an instance belongs to, as the decoy sets
        // it on its hit box. With 0 there is an explosion but no damage message.
        const uint32_t victim = scene_instance_get_user_word(instance);
        if (victim) {
          const uint32_t payload = frame.alloc(sizeof(DamagePayload));
          if (!payload) return;
          guest_write(payload, DamagePayload{DAMAGE_FLAGS, owner, family_b_param(body, 4), instance,
                                             guest_ref<RayHit>(hit).point, {0.0f, 0.0f, 0.0f}});
          log_hit(handle, victim, family_b_param(body, 4));
          send_message(MSG_DAMAGE, handle, victim, payload, sizeof(DamagePayload));
          if (!(body = resolve_cached(handle))) return;
        }
        // The point is copied to the frame because detonate uses its address after calls that may
        // remove the group and its records.
        const uint32_t hit_point = frame.alloc(sizeof(Vec3));
        if (!hit_point) return;
        guest_write(hit_point, group(body).subs[k].shown_position);
        detonate(handle, body, static_cast<uint32_t>(k), instance, victim, hit_point);
        if (!(body = resolve_cached(handle))) body = handle_record(handle) + INSTANCE_HEADER_SIZE;
      }
    }
    // This runs after a hit too, so the parts end at the impact point. Unlike
    // family_b_place_parts, it turns them along this tick's own movement, not the group's
    // orientation.
    GuestStackFrame placement;
    const uint32_t dir = placement.alloc(sizeof(Vec3)), m = placement.alloc(sizeof(Mat3));
    if (!m) return;
    guest_write(dir, store(d));
    mat3_from_direction(m, dir);
    for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j)
      scene_instance_set_transform(group(body).subs[k].parts[j], guest_read<Mat3>(m), group(body).subs[k].shown_position);
  }
}
