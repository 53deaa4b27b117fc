// Family A transition tick routines: the tick callbacks of the eight transition states (each counts
// the state timer down by one update step, holds the control values of its transition, turns the
// orientation where the transition needs it, keeps the reference node current and runs the entity
// update; once the timer has run out it tidies up and asks for the steady state it leads to), and
// the entry of state 10, which sets up that state's heading turn.
#include <cmath>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/shared_floats.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_TRANSITION_TICKS)

namespace {

// The heading bound of the levelling turns' wait: the image float the loading screen also reads.
inline float K_TRANSITION_HEADING_LIMIT() { return guest_read<float>(POOL_FLOAT_18F53C_ADDR); }

uint32_t orientation_of(uint32_t body) { return body + static_cast<uint32_t>(offsetof(EntityBase, orientation)); }

// The two angles of the orientation (first: heading, second: from the arcsine).
struct Angles {
  float a, b;
};
Angles angles(uint32_t body) {
  GuestStackFrame frame;
  const uint32_t a = frame.alloc<float>(), b = frame.alloc<float>();
  mat3_to_euler_b(orientation_of(body), a, b);
  return {guest_read<float>(a), guest_read<float>(b)};
}

// The reference node's world position and its offset from the position, for a Model only.
void reference_node(uint32_t body) {
  const FamilyABody& b = family_a_body(body);
  if ((b.base.model >> 16) != MODEL_TYPE) return;
  const uint32_t entry = b.base.class_block ? guest_ref<EntityClassBlock>(b.base.class_block).reference_node : 0;
  GuestStackFrame frame;
  const uint32_t scratch = frame.alloc<Mat3>();
  model_get_node_world(b.base.model, entry ? guest_read<int32_t>(entry) : 0, scratch,
                       body + static_cast<uint32_t>(offsetof(EntityBase, reference_point)));
  EntityBase& e = family_a_body(body).base;
  e.reference_offset = {(F87(e.reference_point.x) - F87(e.position.x)).to_float(),
                        (F87(e.reference_point.y) - F87(e.position.y)).to_float(),
                        (F87(e.reference_point.z) - F87(e.position.z)).to_float()};
}

// The four control values the motion routines read: +0x28, +0x20, +0x24, +0x2C.
void controls(uint32_t body, float vertical, float forward, float lateral, float full) {
  EntityBase& e = family_a_body(body).base;
  e.drive_vertical = vertical;
  e.drive_forward = forward;
  e.drive_lateral = lateral;
  e.full_drive = full;
}

// The frame of the timed transitions (states 4-7 and 11): the hold step, the reference node and the
// entity update while the timer runs; the end step on the tick it runs out.
template <class Hold, class End>
void timed_transition(uint32_t header, uint32_t body, Hold hold, End end) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const int32_t timer = family_a_body(body).state_timer_ms - STEP_MS;
  family_a_body(body).state_timer_ms = timer;
  if (timer > 0) {
    hold(handle);
    reference_node(body);
    entity_base_tick(handle);
  } else {
    end(handle);
  }
}

// The end of the transitions 4-7: the state's effects go, the transition flag clears, the steady
// state is asked for.
void end_transition(uint32_t header, uint32_t handle, uint32_t body, int16_t state) {
  family_a_release_effects(handle, body);
  family_a_body(body).base.flags &= ~ENTITY_FLAG_ANIM_HOLD;
  family_a_request_state(header, state);
}

// States 8 and 9: wait for a level heading, then turn the second angle to 0 over the duration.
void levelling_turn(uint32_t header, uint32_t body, bool to_state1) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  FamilyABody& b = family_a_body(body);
  if (b.transition_wait) {
    const F87 heading = F87(b.base.bank);
    // A NaN in either test keeps the wait.
    if (F87(b.base.angular_velocity.z) * heading <= F87(K_FLOAT_ZERO()) &&
        abs87(heading) <= F87(K_TRANSITION_HEADING_LIMIT())) {
      const FamilyAClassRecord* r = b.record ? &guest_ref<FamilyAClassRecord>(b.record) : nullptr;
      const uint32_t clip = !r ? 0 : to_state1 ? r->set_asset_2[0] : r->set_asset_0.clips[21];
      family_a_transition_enter(body, handle, clip);
      family_a_body(body).transition_wait = 0;
    }
    if (to_state1) family_a_body(body).base.drive_forward = family_a_body(body).transition_drive;
    entity_base_tick(handle);
    return;
  }
  b.base.angular_demand.z = 0.0f;
  const int32_t timer = b.state_timer_ms - STEP_MS;
  b.state_timer_ms = timer;
  const Angles an = angles(body);
  const float turned = (F87(an.b) + F87(family_a_body(body).transition_angle_rate)).to_float();
  if (timer > 0) {
    mat3_rotation_b(orientation_of(body), an.a, turned);
    EntityBase& e = family_a_body(body).base;
    e.drive_vertical = 0.0f;
    if (!to_state1) e.drive_forward = 1.0f;
    e.drive_lateral = 0.0f;
    e.full_drive = 0.0f;
    reference_node(body);
    if (!to_state1) reset_link_record(handle, body);
    entity_base_tick(handle);
    return;
  }
  family_a_release_effects_b(handle, body);
  family_a_body(body).base.flags &= ~ENTITY_FLAG_ANIM_HOLD;
  family_a_request_state(header, to_state1 ? 1 : 0);
  mat3_rotation_b(orientation_of(body), an.a, 0.0f);
}

}  // namespace

uint32_t family_a_tick_state4(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  timed_transition(
      header, body,
      [body](uint32_t) {
        if (family_a_body(body).base.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) controls(body, 1.0f, 0.0f, 0.0f, 1.0f);
      },
      [header, body](uint32_t handle) {
        end_transition(header, handle, body, 2);
        family_a_body(body).base.drive_forward = 1.0f;
        family_a_body(body).base.full_drive = 1.0f;
      });
  return 0;
}

uint32_t family_a_tick_state5(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  timed_transition(
      header, body, [](uint32_t) {},
      [header, body](uint32_t handle) {
        end_transition(header, handle, body, 1);
        family_a_body(body).base.drive_forward = family_a_body(body).transition_drive;
      });
  return 0;
}

uint32_t family_a_tick_state6(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  timed_transition(
      header, body, [body](uint32_t handle) { reset_link_record(handle, body); },
      [header, body](uint32_t handle) { end_transition(header, handle, body, 0); });
  return 0;
}

uint32_t family_a_tick_state7(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  timed_transition(
      header, body, [body](uint32_t) { controls(body, 0.0f, 1.0f, 0.0f, 1.0f); },
      [header, body](uint32_t handle) { end_transition(header, handle, body, 2); });
  return 0;
}

uint32_t family_a_tick_state8(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  levelling_turn(header, body, false);
  return 0;
}

uint32_t family_a_tick_state9(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  levelling_turn(header, body, true);
  return 0;
}

uint32_t family_a_tick_state10(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  family_a_aim_node0(handle);
  const Angles an = angles(body);
  const float turned = (F87(an.a) + F87(family_a_body(body).turn_rate)).to_float();
  const int32_t timer = family_a_body(body).state_timer_ms - STEP_MS;
  family_a_body(body).state_timer_ms = timer;
  if (timer > 0) {
    mat3_rotation_b(orientation_of(body), turned, an.b);
    reference_node(body);
    entity_base_tick(handle);
  } else {
    mat3_rotation_b(orientation_of(body), family_a_body(body).turn_goal, an.b);
    family_a_request_state(header, 3);
  }
  return 0;
}

uint32_t family_a_tick_state11(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  timed_transition(
      header, body,
      [body](uint32_t handle) {
        if (family_a_body(body).base.flags & ENTITY_FLAG_RUN_FLAGGED) family_a_aim_node0(handle);
      },
      [header](uint32_t) { family_a_request_state(header, 0); });
  return 0;
}

F87 family_a_turn_difference(F87 goal, F87 heading) {
  const F87 step = F87(K_ANGLE_WRAP_PERIOD());
  F87 d = F87((goal + step).to_float()) - (heading + step);
  // An infinite difference (a goal that overflows f32 once the step is added) would never leave
  // the wrap loops: it turns by nothing.
  if (std::isinf(d.v)) return F87(0.0f);
  while (d < F87(K_ANGLE_WRAP_LOW())) d = d + step;
  while (d > F87(K_ANGLE_WRAP_HIGH())) d = d - step;
  return d;
}

void family_a_enter_state10(uint32_t handle, uint32_t body) {
  family_a_send_link(handle, body, FAMILY_A_CODE_STATE10);
  FamilyABody& b = family_a_body(body);
  b.state_timer_ms = FAMILY_A_TURN_TIMER_MS;
  b.base.flagged_routine = 0;
  b.base.fire_routine = guest_addr::family_a_fire;
  const uint32_t model = b.base.model;
  const uint32_t instance = model_resolve(model);
  if (!(b.base.flags & ENTITY_FLAG_RUN_FLAGGED) || !instance) {
    // Without the aim nodes (or without a model to aim with) the entity keeps its heading.
    if (!(b.base.flags & ENTITY_FLAG_RUN_FLAGGED)) family_a_nodes_a_on(body);
    else log_line("[FAMILY_A] family_a_enter_state10: entity %08X has no model; it keeps its heading", handle);
    family_a_body(body).turn_goal = mat3_heading(orientation_of(body)).to_float();
    family_a_body(body).turn_rate = 0.0f;
  } else {
    // Turn towards the heading of aim record 0's node over the state's time.
    GuestStackFrame frame;
    const uint32_t m = frame.alloc<Mat3>(), scratch = frame.alloc<Vec3>();
    model_get_node_world(model, model_at(instance).aims[0].node, m, scratch);
    const F87 goal = mat3_heading(m);
    family_a_body(body).turn_goal = goal.to_float();
    const F87 d = family_a_turn_difference(goal, mat3_heading(orientation_of(body)));
    family_a_body(body).turn_rate =
        (d * F87(K_RATE_STEP()) / (F87(FAMILY_A_TURN_TIMER_MS) * F87(K_INVERSE_EPSILON()))).to_float();
  }
  model_set_aim_active(model, 2, 0);
  family_a_start_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_STATE3), FAMILY_A_STATE10_CLIP_PRIORITY,
                      FAMILY_A_ANIM_BLEND_MS);
  family_a_vibrate(body);
}
