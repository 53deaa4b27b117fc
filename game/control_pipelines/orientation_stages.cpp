// Orientation stages
//
// The pipelines' orientation: stages a, b and d take yaw and pitch from the orientation, add the
// rates and rebuild an unrolled orientation (a and b within pitch limits, with the loop-over into
// and out of the inverted state, each half turn signalled to the camera); stage c turns the body
// basis about its up axis. Every stage advances and wraps the roll.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "runtime/guest_cpu.h"

namespace {

// Turns one tick's torque into a body's next yaw, pitch and roll. Stages a, b and d share
// euler_stage and differ only in the pitch limits they pass, while stage c leaves the whole step
// to motion_basis_rotation. Roll never enters the rebuilt matrix: it starts from the entity's bank
// and leaves through its own output address.
F87 wrap(F87 v) {
  const F87 lo(K_ANGLE_WRAP_LOW()), hi(K_ANGLE_WRAP_HIGH()), period(K_ANGLE_WRAP_PERIOD());
  while (v < lo) v = v + period;
  while (v > hi) v = v - period;
  return v;
}

// Stages a, b, d. `limits` is the address of the two pitch limits, 0 for stage d.
void euler_stage(uint32_t body, uint32_t torque, float mass, uint32_t new_orientation, uint32_t new_axes,
                 uint32_t new_angular_velocity, uint32_t roll, uint32_t limits) {
  EntityBase& e = guest_ref<EntityBase>(body);
  Vec3 w = pipeline_upper_calls().motion_new_rates(body, torque, mass, true);
  GuestStackFrame frame;
  const uint32_t angles = frame.alloc(8);
  // Without the eight scratch bytes the stage ends before it writes any output or touches the
  // entity's flags.
  if (!angles) return;
  mat3_to_euler_b(body + offsetof(EntityBase, orientation), angles, angles + 4);
  F87 yaw(guest_read<float>(angles)), pitch(guest_read<float>(angles + 4));
  F87 h(e.bank);
  const F87 zero(K_FLOAT_ZERO()), step(K_RATE_STEP()), half(K_ANGLE_WRAP_HIGH()), margin(K_FLOAT_EPSILON());
  F87 p;
  bool inverted = false;
  if (limits) {
    const F87 p_lo(guest_read<float>(limits)), p_hi(guest_read<float>(limits + 4));
    const F87 demand(e.angular_demand.y), boost(e.full_drive);
    // The inverted state subtracts the pitch rate and the upright one adds it, so the sign flips
    // together with the flag: a pitch falling by 0.02 a step goes on falling by 0.02.
    if ((e.flags & ENTITY_FLAG_BANK_WRAP) && demand <= zero) {
      e.flags &= ~ENTITY_FLAG_BANK_WRAP;
      w.x = (F87(w.x) * F87(K_FLOAT_MINUS_ONE())).to_float();
    }
    if (demand > zero) {
      // Going over the top needs drive, a pitch already within the margin of the upper limit and a
      // step that would pass it. Pitch then runs back down: at a limit of 1.5, a step of 0.02
      // gives 1.48.
      if (boost > zero && (p_hi - pitch) < margin && pitch + step * F87(w.x) > p_hi) {
        e.flags |= ENTITY_FLAG_BANK_WRAP;
        yaw = yaw + half;
        h = h + half;
        e.orient_word = 1;
      }
      if ((e.flags & ENTITY_FLAG_BANK_WRAP) && (p_lo - pitch) < margin && pitch - step * F87(w.x) < p_lo) {
        e.flags &= ~ENTITY_FLAG_BANK_WRAP;
        yaw = yaw + half;
        h = h + half;
        e.orient_word = 1;
      }
    }
    inverted = e.flags & ENTITY_FLAG_BANK_WRAP;
    if (!inverted) {
      p = pitch + step * F87(w.x);
      // At a limit the demand and rate are dropped, so the velocity written below has no pitch
      // part. With drive, passing the upper limit only clamps the pitch and keeps the rate, which
      // lets a later tick starting at the limit go over.
      if (p < p_lo || (p > p_hi && boost == zero)) {
        e.angular_demand.y = 0.0f;
        w.x = 0.0f;
      }
      if (p < p_lo) p = p_lo;
      else if (p > p_hi) p = p_hi;
    } else {
      p = wrap(pitch - step * F87(w.x));
    }
  } else {
    p = pitch + step * F87(w.x);
  }
  const F87 new_yaw = inverted ? yaw - step * F87(w.y) : yaw + step * F87(w.y);
  // Written only now, because the branches above may have negated or zeroed the pitch rate.
  guest_write(new_angular_velocity, w);
  mat3_rotation_b(new_orientation, new_yaw.to_float(), p.to_float());
  // Reads the matrix back from new_orientation, so it must follow the rebuild.
  mat3_inverse(new_axes, new_orientation);
  guest_write<float>(roll, wrap(h + step * F87(w.z)).to_float());
}

}  // namespace

void motion_orient_stage_a(uint32_t body, uint32_t, uint32_t, uint32_t, uint32_t torque, float mass,
                           uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity, uint32_t roll) {
  euler_stage(body, torque, mass, new_orientation, new_axes, new_angular_velocity, roll, PITCH_LIMITS_A_ADDR);
}

void motion_orient_stage_b(uint32_t body, uint32_t, uint32_t, uint32_t, uint32_t torque, float mass,
                           uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity, uint32_t roll) {
  euler_stage(body, torque, mass, new_orientation, new_axes, new_angular_velocity, roll, PITCH_LIMITS_B_ADDR);
}

// With no limits the pitch is neither clamped nor wrapped, and the inverted flag is neither read
// nor changed.
void motion_orient_stage_d(uint32_t body, uint32_t, uint32_t, uint32_t, uint32_t torque, float mass,
                           uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity, uint32_t roll) {
  euler_stage(body, torque, mass, new_orientation, new_axes, new_angular_velocity, roll, 0);
}

void motion_orient_stage_c(uint32_t, uint32_t body, uint32_t, uint32_t basis, uint32_t torque, float mass,
                           uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity, uint32_t roll) {
  pipeline_upper_calls().motion_basis_rotation(body, basis, torque, mass, new_orientation, new_axes,
                                               new_angular_velocity, roll, false, false);
}
