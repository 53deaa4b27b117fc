// Behaviour base routines and steering controllers.
#include "game/object_framework/behaviours.h"

#include <cstring>

#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/guest_cpu.h"

using math87::ld;
using math87::st;

namespace {
uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }

// A class parameter: the float a class block entry points to.
F87 param(uint32_t entity, uint32_t EntityClassBlock::*entry) {
  // The class block entry holds a guest address, not the number itself, so the value is reached in
  // two steps: entity to class block, then entry to float. An entity whose block names the same
  // float reads the same limit.
  return ld(guest_ref<EntityClassBlock>(guest_ref<EntityBase>(entity).class_block).*entry);
}

// Writes a rate below RATE_EPSILON back as exactly zero; returns the rate.
F87 settle_rate(uint32_t addr) {
  // This changes the entity, not just the returned value. The steering below compares the rate
  // with exact zero to choose its at-rest branch, so a tiny leftover spin has to become a true
  // zero first.
  if (abs87(ld(addr)) < F87(K_FLOAT_EPSILON())) st(addr, F87(0));
  return ld(addr);
}
}  // namespace

// ---------------------------------------------------------------- base routines
void clssys_destroy_link(uint32_t owner, uint32_t drop_slot1, uint32_t drop_slot0) {
  if (!resolve_cached(owner)) return;
  const uint32_t drops[2] = {drop_slot1, drop_slot0};
  // Slot 1 is handled before slot 0: i = 0 takes drop_slot1 and offset 4, i = 1 takes drop_slot0
  // and offset 0.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t slot = offsetof(EntityBase, behaviour_handles) + 4 * (1 - i);
    // The owner is resolved again on each pass because destroying the first behaviour may have run
    // code that removed or moved it; a body address kept from before the call could be stale.
    const uint32_t body = resolve_cached(owner);
    if (!body) return;
    if (drops[i] && word(body + slot)) {
      const uint32_t behaviour = word(body + slot);
      // The slot is emptied before the destruction, so code that runs during it no longer finds
      // the dying behaviour in its owner.
      guest_write<uint32_t>(body + slot, 0);
      destroy_object(behaviour);
    }
  }
  if (const uint32_t body = resolve_cached(owner)) {
    // The drive and turning commands are zeroed even if neither slot was dropped. Otherwise the
    // owner would go on obeying the last command a removed behaviour wrote.
    std::memset(g2h(body + offsetof(EntityBase, drive_forward)), 0, 16);
    std::memset(g2h(body + offsetof(EntityBase, angular_demand)), 0, 12);
  }
}

uint32_t clssys_update_link(uint32_t self, uint32_t link, uint32_t code, uint32_t value, uint32_t destroy_self) {
  // The receiver is taken before the destruction: MSG_DESTROY clears report_to.
  const BehaviourHead l = guest_read<BehaviourHead>(link);
  const uint32_t target = l.report_to ? l.report_to : l.owner;
  // When the stack allocation below fails, the function returns 0 without sending a report, but
  // self has already been destroyed by then.
  if (destroy_self) destroy_object(self);
  GuestStackFrame frame;
  const uint32_t report = frame.alloc(sizeof(BehaviourReport));
  if (!report) return 0;
  guest_write(report, BehaviourReport{code, value});
  return send_message(MSG_BEHAVIOUR_REPORT, self, target, report, sizeof(BehaviourReport));
}

void clssys_clear_ref(uint32_t, uint32_t link, uint32_t slot) {
  // The word at link + 4 is report_to. A behaviour that has a report target loses only that target
  // here and the owner's slot stays as it is; the slot is cleared only when report_to is already
  // 0.
  if (word(link + 4)) {
    guest_write<uint32_t>(link + 4, 0);
    return;
  }
  const uint32_t body = resolve_cached(word(link));
  // The slot index comes from the behaviour's own data: only the behaviour array's words are cleared.
  if (body && slot < 2) guest_write<uint32_t>(body + offsetof(EntityBase, behaviour_handles) + 4 * slot, 0);
}

// ---------------------------------------------------------------- steering
uint32_t steer_heading(uint32_t entity, float current, float desired) {
  // Returns 1 once the entity is at rest and close to the desired heading, 0 while it still has to
  // turn. The result is left in the first word of angular_demand as a signed push, to be renewed
  // on each call.
  const F87 zero = F87(K_FLOAT_ZERO()), unit = F87(K_FLOAT_ONE());
  F87 d = F87(desired) - F87(current);
  while (d < F87(ANGLE_WRAP_LOW)) d = d + F87(ANGLE_WRAP_STEP);
  while (d > F87(ANGLE_WRAP_HIGH)) d = d - F87(ANGLE_WRAP_STEP);
  const F87 w = settle_rate(entity + offsetof(EntityBase, angular_velocity.y));
  const uint32_t command = entity + offsetof(EntityBase, angular_demand);
  // The command starts at zero, so each return below that stores nothing more means letting go.
  st(command, zero);
  if (w == zero && abs87(d) <= F87(K_FLOAT_HALF())) return abs87(d) < unit ? 1 : 0;
  const F87 m = param(entity, &EntityClassBlock::motion_params);
  F87 torque = param(entity, &EntityClassBlock::yaw_brake_limit);
  // The floor keeps the division in t_stop away from a zero or tiny limit.
  if (torque < F87(TORQUE_FLOOR)) torque = F87(TORQUE_FLOOR);
  F87 gain = F87(TURN_GAIN) * abs87(d);
  if (gain > unit) gain = F87(1.0f);
  if (w == zero) {
    st(command, gain * (d >= zero ? unit : F87(K_FLOAT_MINUS_ONE())));
    return 0;
  }
  const F87 s = w < zero ? F87(-1.0f) : F87(1.0f);
  const F87 t_stop = m * (abs87(w) / torque);
  const F87 inv = unit / abs87(w);
  // Spinning away from the goal can still be the shorter way: once d crosses its wrap bound, the
  // goal lies ahead. With w = 2 and d 6 above ANGLE_WRAP_LOW, the bound is 6 / 2 = 3 time units
  // off; if stopping takes longer than 3, the push goes on in the direction of the spin.
  if (inv * abs87(F87(ANGLE_WRAP_LOW) * s - d) < t_stop) {
    st(command, s);
    return 0;
  }
  if (s * d <= zero) return 0;
  const F87 t_reach = inv * (abs87(d) - F87(ARRIVAL_MARGIN));
  // Pushing is allowed only while there is more time to the goal than needed to stop. With m = 1,
  // w = 4 and torque 2, t_stop is 2, so the push ends when the remaining angle less ARRIVAL_MARGIN
  // falls to 8.
  if (t_reach > t_stop) st(command, gain * s);
  return 0;
}

uint32_t steer_pitch(uint32_t entity, float current, float desired) {
  const F87 zero = F87(K_FLOAT_ZERO()), unit = F87(K_FLOAT_ONE());
  auto clamp = [](F87 a) {
    if (a < F87(PITCH_MIN)) return F87(PITCH_MIN);
    if (a > F87(PITCH_MAX)) return F87(PITCH_MAX);
    return a;
  };
  // Both angles are limited before the subtraction, so a desired pitch outside the range aims at
  // the limit itself. Pitch has no wrap-around, hence no loop as in steer_heading.
  const F87 d = clamp(F87(desired)) - clamp(F87(current));
  const F87 w = settle_rate(entity + offsetof(EntityBase, angular_velocity.x));
  // Mind the axes: the pitch rate is angular_velocity.x but its command is angular_demand.y, while
  // heading reads .y and writes the first word.
  const uint32_t command = entity + offsetof(EntityBase, angular_demand.y);
  st(command, zero);
  if (w == zero && abs87(d) <= F87(K_FLOAT_HALF())) return abs87(d) < F87(TORQUE_FLOOR) ? 1 : 0;
  const F87 m = param(entity, &EntityClassBlock::motion_params);
  F87 torque = param(entity, &EntityClassBlock::entry_9c);
  if (torque < F87(TORQUE_FLOOR)) torque = F87(0.1f);
  F87 gain = F87(TURN_GAIN) * abs87(d);
  if (gain > unit) gain = unit;
  if (w == zero) {
    st(command, gain * (d >= zero ? unit : F87(K_FLOAT_MINUS_ONE())));
    return 0;
  }
  const F87 s = w >= zero ? unit : F87(K_FLOAT_MINUS_ONE());
  if (d * s <= zero) return 0;
  const F87 t_reach = (abs87(d) - F87(ARRIVAL_MARGIN)) / abs87(w);
  const F87 t_stop = m * (abs87(w) / torque);
  if (t_stop < t_reach) st(command, gain * s);
  return 0;
}

uint32_t steer_approach(uint32_t entity, float speed, float distance, float drive) {
  const F87 zero = F87(K_FLOAT_ZERO());
  const F87 v = F87(speed), d = F87(distance);
  const uint32_t command = entity + offsetof(EntityBase, drive_forward);
  // Arrival needs both conditions: within the collision radius and practically standing still.
  // Passing the goal at speed does not count.
  if (abs87(d) <= param(entity, &EntityClassBlock::collision_radius) && abs87(v) < F87(K_FLOAT_EPSILON())) {
    st(command, zero);
    return 1;
  }
  using C = EntityClassBlock;
  const F87 m = param(entity, &C::motion_params), fd = param(entity, &C::forward_drive_limit),
            fb = param(entity, &C::forward_brake_limit);
  F87 t_speed, t_stop;
  if (d > zero) {
    t_speed = m * (param(entity, &EntityClassBlock::forward_speed_max) - v) / fd;
    t_stop = m * v / fb;
  } else {
    // Backward speed is negative, so adding v gives what is left to the reverse limit: limit 5 and
    // v = -3 leave 2. The sign change in t_stop likewise makes its time positive.
    t_speed = m * (param(entity, &EntityClassBlock::reverse_speed_max) + v) / fd;
    t_stop = -(m * v) / fb;
  }
  st(command, zero);
  if (t_speed > zero) st(command, d > zero ? F87(drive) : -F87(drive));
  // At standstill the push chosen above stands, and the division by v below is avoided.
  if (abs87(v) <= zero) return 0;
  if (d / v < F87(APPROACH_TIME_MARGIN) + t_stop) st(command, zero);
  return 0;
}

uint32_t entity_offset_point(uint32_t use_orientation, uint32_t confine, uint32_t entity, uint32_t offset,
                             uint32_t out) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(12);
  const uint32_t box = frame.alloc(24);
  const uint32_t margins = frame.alloc(8);
  if (!margins) return out;
  // Confinement works on this scratch copy; the entity's own position is not changed.
  std::memcpy(g2h(p), g2h(entity + offsetof(EntityBase, position)), 12);
  if (confine) {
    const uint32_t level = guest_read<uint32_t>(PLAYED_LEVEL_ADDR);
    upper_calls().level_get_world_box(level, box);
    upper_calls().level_get_select_values(level, margins, margins + 4);
    const F87 margin = ld(margins) + ld(margins + 4);
    for (uint32_t i = 0; i < 3; ++i) {
      // The box is read as three minima followed by three maxima. For 0..100 and a margin of 10,
      // centre is 50 and extent 40, so a position of 95 is pulled back to 90.
      const F87 half = F87(0.5f) * (ld(box + 12 + 4 * i) - ld(box + 4 * i));
      const F87 centre = ld(box + 4 * i) + half;
      const F87 extent = half - margin;
      F87 r = ld(p + 4 * i) - centre;
      if (r < -extent) r = -extent;
      else if (r > extent) r = extent;
      st(p + 4 * i, centre + r);
    }
  }
  if (!use_orientation) {
    // The offset is added along the world axes and after the confinement, so the resulting point
    // itself may lie outside the box.
    for (uint32_t i = 0; i < 3; ++i) st(out + 4 * i, ld(p + 4 * i) + ld(offset + 4 * i));
  } else {
    mat43_transform_point(out, entity + offsetof(EntityBase, orientation), offset, p);
  }
  return out;
}
