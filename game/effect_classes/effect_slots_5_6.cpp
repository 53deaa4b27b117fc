// Effect slots 5 and 6: the riser and the fragment
// A fragment (slot 6) flies a ballistic path from its creation record for the run time of its own
// copy of the class's effect, laying one point on the path every 50 ms, and destroys itself once
// the last points have had time to die out; spawnfx6_spawn_fragments throws them. A riser (slot 5)
// lifts the scene instance its record names at a fixed speed and turn for one second. Both paths
// are evaluated in closed form from the elapsed time, so a late step loses no distance.
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

namespace {

// The references returned here point into guest memory, so a write through them changes the object
// itself. The step functions copy the instance by value instead and work from one snapshot.
FragmentInstance& fragment_at(uint32_t body) { return guest_ref<FragmentInstance>(body); }
RiserInstance& riser_at(uint32_t body) { return guest_ref<RiserInstance>(body); }
void set_timer(uint32_t header, int32_t ms) { guest_ref<InstanceHeader>(header).timer_ms = ms; }

// p = start + v t (+ a t t while the world moves): the closed form both classes follow.
Vec3 flight_point(const Vec3& start, const Vec3& v, const Vec3& a, uint32_t elapsed) {
  // A uint32_t fits a double exactly, and the sum stays in F87 until to_float, so each component
  // is converted to float only once.
  const F87 t = F87(static_cast<double>(elapsed)) * F87(effect_k::FLIGHT_TIME_SCALE());
  // When the global factor is zero the a term is dropped and the path is a straight line. The term
  // has no factor of one half, so speed changes by 2 a t: with a.y = -1 and t = 0.5 the point lies
  // 0.25 lower and its upward speed is 1 less.
  const bool moving = F87(get_global_factor()) != F87(K_FLOAT_ZERO());
  const F87 s[3] = {F87(start.x), F87(start.y), F87(start.z)};
  const F87 vv[3] = {F87(v.x), F87(v.y), F87(v.z)};
  const F87 aa[3] = {F87(a.x), F87(a.y), F87(a.z)};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    F87 p = s[i] + vv[i] * t;
    if (moving) p = p + aa[i] * t * t;
    out[i] = p.to_float();
  }
  return {out[0], out[1], out[2]};
}

void fragment_construct(uint32_t body) {
  // A 0 from any of these lookups passes down the chain and leaves effect_instance at 0, a state
  // the other handlers test for. The copy belongs to this fragment until MSG_DESTRUCT releases it.
  const uint32_t data = spawnfx_class_data(effect_k::FRAGMENT_SLOT);
  const uint32_t effect = data ? guest_ref<FragmentClassData>(data).effect : 0;
  const uint32_t copy = effect ? instantiate_resource(effect) : 0;
  fragment_at(body).effect_instance = copy;
  if (const uint32_t record = effect_of(copy)) guest_ref<EffectInstance>(record).flags |= EFFECT_TRACK_BOUNDS | EFFECT_EXTERNAL;
}

void fragment_init(uint32_t header, uint32_t body, uint32_t record, uint32_t now) {
  // The body must begin with the same layout as the record up to box_min. The copy carries the
  // record's magnitude into head.value, which fragment_step uses as the speed.
  if (record) std::memcpy(g2h(body), g2h(record), offsetof(CreationRecord, box_min));  // position, orientation, value
  fragment_at(body).head.created_ms = now;
  // The timer is set before the early return below, because a fragment without an effect needs
  // that first step to destroy itself.
  set_timer(header, effect_k::FRAGMENT_STEP_MS);
  const uint32_t copy = fragment_at(body).effect_instance;
  if (!effect_of(copy)) return;
  effect_reset_points(copy);
  instance_modify_flags(copy, 0, SCENE_NOT_DRAWN);
}

// A fragment whose class has no effect flies nothing and is gone at its first step.
void fragment_step(uint32_t header, uint32_t handle, uint32_t body, uint32_t now) {
  const FragmentInstance f = fragment_at(body);
  const uint32_t record = effect_of(f.effect_instance);
  if (!record) return destroy_object(handle);
  const EffectInstance& e = guest_ref<EffectInstance>(record);
  const uint32_t run = e.emit_duration_ms, life = static_cast<uint32_t>(e.life_base_ms);
  // Unsigned subtraction stays right when the clock wraps: created at 0xFFFFFFF0 and stepped at
  // 0x10 gives 32 ms.
  const uint32_t elapsed = now - f.head.created_ms;
  // There are three phases. With run 1000 and life 500, points are laid while elapsed is below
  // 1000, nothing is laid from 1000 to 1500 while the last points age, and the first step after
  // 1500 destroys the fragment.
  if (elapsed < run) {
    const F87 speed(f.head.value);
    // The third column of the orientation is the flight direction. It must have unit length for
    // head.value to be the true speed.
    const Vec3 v{(F87(f.head.orientation.m[0][2]) * speed).to_float(), (F87(f.head.orientation.m[1][2]) * speed).to_float(),
                 (F87(f.head.orientation.m[2][2]) * speed).to_float()};
    const Vec3 p = flight_point(f.head.position, v, {0.0f, effect_k::FRAGMENT_GRAVITY_Y, 0.0f}, elapsed);
    const float size = (F87(effect_k::FRAGMENT_POINT_SCALE()) *
                        (F87(effect_k::FRAGMENT_POINT_BASE()) + F87(effect_k::FRAGMENT_POINT_SPREAD()) * random_float_b()))
                           .to_float();
    // effect_emit takes guest addresses, so both vectors are placed on the guest stack. If either
    // allocation fails this point is skipped, but the timer is still set again and the flight goes
    // on.
    GuestStackFrame frame;
    const uint32_t at = frame.alloc(12), zero = frame.alloc(12);
    if (at && zero) {
      guest_write(at, p);
      guest_write(zero, Vec3{0.0f, 0.0f, 0.0f});
      effect_emit(f.effect_instance, 0, at, zero, size);
    }
  } else if (elapsed > run + life) {
    return destroy_object(handle);
  }
  set_timer(header, effect_k::FRAGMENT_STEP_MS);
}

void riser_init(uint32_t header, uint32_t body, uint32_t record, uint32_t now) {
  RiserInstance& r = riser_at(body);
  if (record) {
    // The copy stops before magnitude because the speed comes from a constant below, not from the
    // record.
    std::memcpy(g2h(body), g2h(record), offsetof(CreationRecord, magnitude));  // position, orientation
    r.head.parent = guest_read<CreationRecord>(record).parent_model;
  }
  r.head.created_ms = now;
  r.head.value = effect_k::RISER_SPEED;
  r.direction = {0.0f, 1.0f, 0.0f};
  // These angles are not changed after this, so the instance is held at one fixed turn and does
  // not spin.
  r.euler_angles = {0.0f, 0.0f, effect_k::RISER_ROLL};
  r.accel = {0.0f, -1.0f, 0.0f};
  set_timer(header, effect_k::RISER_STEP_MS);
}

void riser_step(uint32_t header, uint32_t handle, uint32_t body, uint32_t now) {
  const RiserInstance r = riser_at(body);
  const uint32_t elapsed = now - r.head.created_ms;
  // No timer is set on this path. The scene instance is left with the last transform it was given.
  if (elapsed >= effect_k::RISER_LIFE_MS) return destroy_object(handle);
  const F87 speed(r.head.value);
  const Vec3 v{(F87(r.direction.x) * speed).to_float(), (F87(r.direction.y) * speed).to_float(),
               (F87(r.direction.z) * speed).to_float()};
  const Vec3 p = flight_point(r.head.position, v, r.accel, elapsed);
  if (r.head.parent) {
    // mat3_from_euler writes to a guest address, so the matrix is built in the body's own
    // orientation field, over the one copied from the record. It is then read back from the body,
    // since the local copy r still holds the old matrix.
    const uint32_t orientation = body + static_cast<uint32_t>(offsetof(EffectHead, orientation));
    mat3_from_euler(orientation, r.euler_angles.x, r.euler_angles.y, r.euler_angles.z);
    scene_instance_set_transform(r.head.parent, guest_read<Mat3>(orientation), p);
  }
  set_timer(header, effect_k::RISER_STEP_MS);
}

}  // namespace

// One record on the guest stack serves all the fragments: each turn rewrites position, orientation
// and magnitude, and the other fields keep their initial values. A count of zero or less spawns
// nothing, as does a refused frame.
void spawnfx6_spawn_fragments(int32_t count, uint32_t position) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(CreationRecord));
  const uint32_t direction = frame.alloc(12);
  if (frame.refused()) return;
  guest_write(record, CreationRecord{});
  for (int32_t i = 0; i < count; ++i) {
    CreationRecord& r = guest_ref<CreationRecord>(record);
    r.position = guest_read<Vec3>(position);
    // Three draws in this order; the upward part is never negative.
    const F87 x = random_float_b();
    const F87 y = F87(2.0) * random_float();
    const F87 z = random_float_b();
    guest_write(direction, Vec3{x.to_float(), y.to_float(), z.to_float()});
    vec3_normalize(direction);  // a zero vector stays as it is
    // This must follow the normalising, since fragment_step multiplies a column of this matrix by
    // the speed.
    mat3_from_direction(record + static_cast<uint32_t>(offsetof(CreationRecord, orientation)), direction);
    guest_ref<CreationRecord>(record).magnitude =
        (F87(effect_k::FRAGMENT_SPEED_BASE()) + F87(effect_k::FRAGMENT_SPEED_SPREAD()) * random_float_b()).to_float();
    create_object(EFFECT_GROUP, effect_k::FRAGMENT_SLOT, record, sizeof(CreationRecord));
  }
}

uint32_t spawnfx6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  // Only the low 16 bits of the state count: 0x00010005 compares as 5.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  const uint32_t copy = fragment_at(body).effect_instance;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: fragment_construct(body); return 1;
    case MSG_INIT: fragment_init(header, body, data, now); return 1;
    case MSG_TIMER: fragment_step(header, handle, body, now); return 1;
    // The copy is hidden here but not released, and fragment_init clears the same not-drawn flag
    // to show it again.
    case MSG_DESTROY:
      if (effect_of(copy)) {
        effect_set_flag20(copy);
        instance_modify_flags(copy, SCENE_NOT_DRAWN, 0);
      }
      return 1;
    case MSG_DESTRUCT:
      // Clearing the field after the release keeps a second MSG_DESTRUCT from releasing the copy
      // twice.
      if (copy) release_resource(copy);
      fragment_at(body).effect_instance = 0;
      return 1;
    default: return 0;
  }
}

uint32_t spawnfx5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    // A riser owns no resource, so construction and destruction of it need no work beyond the
    // reply.
    case MSG_CONSTRUCT: return 1;
    case MSG_INIT: riser_init(header, body, data, now); return 1;
    case MSG_TIMER: riser_step(header, handle, body, now); return 1;
    case MSG_DESTROY: return 1;
    default: return 0;
  }
}
