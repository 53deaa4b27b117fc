// Behaviour 10 steering terms: seek and avoidance. Each writes the force of its own steering
// term and says whether the force is to be used.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/players.h"
#include "runtime/guest_cpu.h"

using namespace steer;

// Each routine works out one steering force for a body and stores it in that body's term list: the
// pull to the target in terms[0], the push round an obstacle in terms[1]. The first subtracts the
// present velocity from a wanted one; the second sweeps a sphere along the velocity and steers by
// the contact it finds. Both resolve the body, then its owner, and return 0 without writing if
// either is gone. They share the owner's preferred_direction: the first overwrites it and the
// second blends into what it finds there, so their order matters.
uint32_t behaviour10_motion_a(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return 0;
  const uint32_t owner = resolve_handle(guest_ref<Behaviour10Body>(body).head.owner);
  if (!owner) return 0;
  Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 zero = F87(K_FLOAT_ZERO()), eps = F87(K_FLOAT_EPSILON());
  const bool flat = planar(e) != 0;

  Vec3 d = sub(b.target, e.position);
  if (flat) d.y = 0;
  const F87 dist = normalize(d);
  d = scale(d, class_f32(e, &EntityClassBlock::forward_speed_max));
  if (F87(e.full_drive) > zero) d = scale(d, class_f32(e, &EntityClassBlock::full_drive_speed_scale));

  const uint32_t mode = b.flags & (B10_ARRIVE | B10_STOP);
  if (mode == B10_ARRIVE && dist < F87(b.arrival_radius)) {
    // The wanted speed falls in proportion to the distance: 2 units away with a radius of 8 leaves
    // a quarter of it.
    d = scale(d, F87((dist / F87(b.arrival_radius)).to_float()));
    // Keep pace with a target that moves faster along the desired direction than the desired speed.
    const Vec3 moved = sub(b.target, b.previous_target);
    Vec3 dn = d;
    const F87 len = normalize(dn);
    const F87 along = dot(dn, moved);
    // With a wanted speed of 5 and a target step of 8 along it, d grows by 8 / 5 to length 8. The
    // len test keeps the division off zero.
    if (along > len + eps && len > zero) d = scale(d, F87((along / len).to_float()));
  }
  if (mode == (B10_ARRIVE | B10_STOP)) {
    // Once set, braking holds on later calls: this function never clears it, only a new set-up
    // does.
    if (b.braking) {
      b.terms[0].force = scale(e.velocity, F87(-1.0f));
      return 1;
    }
    Vec3 u = e.velocity;
    if (flat) u.y = 0;
    const F87 speed = length(u);
    if (speed > eps) {
      const F87 size = class_f32(e, &EntityClassBlock::collision_radius);
      // Time left at the present speed to a point half a collision radius short of the target; it
      // turns negative inside that margin.
      const F87 to_stop_point = (dist - F87(K_FLOAT_HALF()) * size) / speed;
      const F87 mass = class_f32(e, &EntityClassBlock::motion_params);
      const F87 needed = F87(K_STOP_TIME_BIAS()) + F87(K_STOP_TIME_FACTOR()) * mass * speed /
                                                        class_f32(e, &EntityClassBlock::forward_brake_limit);
      if (needed > to_stop_point) {
        // A zero wanted velocity makes the force below exactly minus the velocity, the same as the
        // braking branch gives on later calls.
        d = {};
        b.braking = 1;
      }
    }
  }
  if (b.flags & B10_FLEE) d = scale(d, F87(-1.0f));
  e.preferred_direction = normalized(d);
  b.terms[0].force = sub(d, e.velocity);
  return 1;
}

uint32_t behaviour10_motion_b(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return 0;
  const uint32_t owner = resolve_handle(guest_ref<Behaviour10Body>(body).head.owner);
  if (!owner) return 0;
  // A copy, because the sweep may run other code; the query and the size are built from it, and
  // live references are taken only afterwards.
  const EntityBase e0 = guest_read<EntityBase>(owner);
  const F87 zero = F87(K_FLOAT_ZERO());
  const bool flat = planar(e0) != 0;
  const F87 size = class_f32(e0, &EntityClassBlock::collision_radius);

  GuestStackFrame frame;
  const uint32_t q = frame.alloc(sizeof(SphereSweepQuery));
  if (!q) return 0;
  SphereSweepQuery query{};
  query.start = e0.position;
  if (flat)
    query.start.y = (F87(query.start.y) + F87(K_AVOID_LIFT_FACTOR()) * size + F87(K_AVOID_LIFT_BIAS())).to_float();
  query.radius = (F87(K_AVOID_RADIUS_FACTOR()) * size).to_float();
  // The sweep grows with speed, so a faster owner looks further ahead.
  query.motion = scale(e0.velocity, F87(flat ? B10_AVOID_LOOK_AHEAD_PLANAR : B10_AVOID_LOOK_AHEAD));
  query.ignore_handle = e0.model;
  query.ignore_categories =
      handle_group(e0.player_object) == PLAYER_GROUP ? B10_AVOID_MASK_PLAYER : B10_AVOID_MASK_UNIT;
  query.excluded_surface = -1;
  query.excluded_handle = 0;
  query.push_out = {};
  guest_write(q, query);
  const int32_t hit = scene_sweep_sphere(q, 0);
  // The sweep may have run other code: the behaviour and its owner are looked up again.
  const uint32_t b2 = resolve_handle(handle);
  const uint32_t o2 = b2 ? resolve_handle(guest_ref<Behaviour10Body>(b2).head.owner) : 0;
  if (!o2) return 0;
  Behaviour10Body& b = guest_ref<Behaviour10Body>(b2);
  EntityBase& e = guest_ref<EntityBase>(o2);
  if (!hit) {
    b.terms[1].force = {};
    return 0;
  }
  const SphereSweepQuery r = guest_read<SphereSweepQuery>(q);
  const uint32_t other = scene_instance_get_user_word(r.hit_handle);
  if (handle_group(other) == ENTITY_GROUP) {
    if (const uint32_t ob = resolve_handle(other); ob && is_object_alive(other)) {
      const EntityBase& o = guest_ref<EntityBase>(ob);
      const F87 speed = length(e.velocity);
      const Vec3 vn = normalized(e.velocity);
      const Vec3 side = cross(vn, Vec3{0, 1, 0});
      const F87 frac = F87(r.best_distance) / F87(r.length);
      const F87 lateral = dot(side, o.velocity);
      const F87 other_size = o.class_block ? class_f32(o, &EntityClassBlock::collision_radius) : zero;
      // No avoidance if the other will have crossed the path by then, or moves ahead fast enough:
      // lateral 6 at frac 0.5 gives 3, which clears sizes 1 + 1.
      if (lateral * frac > size + other_size || dot(vn, o.velocity) >= F87(K_SPEED_RATIO()) * speed) {
        b.terms[1].force = {};
        return 0;
      }
    }
  }
  const Vec3 away = sub(r.start, r.contact);
  Vec3 force;
  if (b.flags & B10_AVOID_BRAKE) {
    // With the contact ahead the dot product is negative, so a positive factor turns the force
    // against the travel.
    force = scale(normalized(e.velocity), F87(K_AVOID_BRAKE_FACTOR()) * dot(away, e.velocity));
  } else if (F87(r.best_distance) <= F87(K_AVOID_NEAR_FRACTION()) * F87(r.length) &&
             F87(r.best_distance) >= F87(2.0f) * size) {
    force = scale(away, F87(B10_AVOID_PUSH));
  } else {
    const Vec3 side = normalized(cross(e.velocity, Vec3{0, 1, 0}));
    const F87 strength = class_f32(e, &EntityClassBlock::lateral_speed_max);
    // Sidesteps toward the side that away leans to; a contact dead ahead gives 0 and takes the
    // plus side.
    force = scale(side, dot(side, away) >= zero ? strength : -strength);
  }
  b.terms[1].force = force;
  e.preferred_direction = lerp(e.preferred_direction, normalized(away), F87(B10_AVOID_DIRECTION_MIX));
  return static_cast<uint32_t>(hit);
}
