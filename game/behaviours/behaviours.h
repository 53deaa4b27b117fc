// Behaviours: the small objects of object group 10 that an entity keeps in its two behaviour
// slots (EntityBase::behaviour_handles). Each steers its owner by writing the owner's control
// values from its tick callback, and tells the owner (or the behaviour that runs it, `report_to`)
// how it went with MSG_BEHAVIOUR_REPORT, through the group base's clssys_update_link.
//
// Built here: the family frame (the attach routines of the replace and re-init kinds, the clean-up
// on destroy), the steering engine of class 10 (seek and avoidance terms averaged by weight, the
// arrival test, the smoothed target history, the per-tick update with its world-box and
// blocked-path reports and boost) with the accessors other behaviours steer it through, the
// followers of a moving target (class 13) and of a path (class 14) that run an engine as their
// child, the holder on an anchor's point (class 15), the arriving mover of class 16, the timed
// control pulse (class 7), the side-stepper facing a target (class 5), the wanderer (class 6),
// the followers through a driver (classes 8 and 4), the stepper-aside from a close unit (class
// 9), the turn to face a direction (class 11), the facing behaviours of slot 1 (classes 3 and 2),
// the driver to a point in the plane (class 0) and the seeker of a point in three dimensions
// (class 1), and the random scatter of effect objects in a box.
// Class 12 of the group has no behaviour: its slot stays empty, and the registry says so when it
// is made.
#pragma once
#include <cstdint>

#include "game/behaviours/behaviour_records.h"
#include "game/behaviours/behaviours_constants.h"
#include "game/behaviours/behaviours_routines.h"
#include "runtime/guest_cpu.h"

// ---------------------------------------------------------------- the family frame
// The replace kind of attach routine: when the record's owner is dead, 0 and nothing changes;
// otherwise the held behaviour is destroyed and a new one of `cls` is made from the record.
uint32_t behaviour_attach_replace(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size);
// The re-init kind: the record is built by the caller (owner first). With a dead owner, 0 and
// nothing changes; a live held behaviour of the same class is set up again in place (MSG_INIT
// from sender 0) and its handle returned; anything else is destroyed and a new one made.
uint32_t behaviour_attach_reinit(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size);
// The re-init kind from a record built on the host: it goes to the guest stack for the call (0
// when the stack has no room).
template <class Record>
uint32_t behaviour_attach_reinit_from(uint32_t cls, uint32_t held, const Record& r) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(Record));
  if (!record) return 0;
  guest_write(record, r);
  return behaviour_attach_reinit(cls, held, record, sizeof(Record));
}

// The message handling of a behaviour that runs another as its child (a handle word at body
// +0x08), in DEFAULT_STATE only: set-up on MSG_INIT, the child's reports to `on_report`, and on
// MSG_DESTROY the child destroyed with it and the owner's slot (or report_to) cleared.
constexpr uint32_t CHILD_RUNNER_CHILD_OFFSET = 0x08;
struct ChildRunner {
  void (*setup)(uint32_t header, uint32_t body, uint32_t record);
  void (*on_report)(uint32_t self, uint32_t body, uint32_t report);
};
uint32_t behaviour_child_runner_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                       const ChildRunner& runner);
// The report of a child passed on as kind 0 with the child's outcome; the behaviour stays.
void behaviour_pass_report_on(uint32_t self, uint32_t body, uint32_t report);

// The message handling of the seeker (class 1) and the driver (class 0): set-up on MSG_INIT,
// which requests state 0; entering state 0 runs `enter` and installs the first tick callback,
// states 1 and 2 install theirs; the state-0 timer requests state 1; MSG_DESTROY clears
// report_to, or else the owner's slot 0.
struct SteeredClass {
  void (*init)(uint32_t header, uint32_t body, uint32_t record);
  void (*enter)(uint32_t header, uint32_t body);
  uint32_t (*ticks[3])();  // the routine words of the tick callbacks of states 0, 1 and 2
};
uint32_t behaviour_steered_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   const SteeredClass& cls);
// The DEFAULT_STATE messages of a behaviour kept in its owner's slot 0: construct and destruct
// with nothing to do, MSG_INIT's record (when there is one) to `init`, MSG_DESTROY clearing
// report_to or else the owner's slot 0. Anything else is not handled (0).
uint32_t behaviour_slot0_default_message(uint32_t header, uint32_t body, uint32_t id, uint32_t data,
                                         void (*init)(uint32_t header, uint32_t body, uint32_t record));
// Sets the owner's side, up and boost controls to 0, and its forward control too when asked (an
// owner that no longer resolves gets nothing written).
void behaviour_still_owner(uint32_t owner_handle, bool forward_too);
// Requests state `next` of the instance (taken at the framework's next state change).
void behaviour_request_state(uint32_t header, int16_t next);

// The side-step weave of classes 1 and 0 on their body layouts (owner first, speed fraction at
// +0x18): where the mode and its due time lie, and how long a side spell lasts.
struct WeaveLayout {
  uint32_t mode_offset, next_offset;
  uint32_t spell_base_ms, spell_span_ms;
};
// Draws the next weave mode from percentile `r` (0..99) and its due time.
void behaviour_pick_weave(uint32_t body, uint32_t now, uint32_t r, const WeaveLayout& layout);
// The owner's side control from the weave mode (a mode not drawn yet leaves it).
void behaviour_apply_weave(uint32_t body, const WeaveLayout& layout);
// A draw when the due time has passed (unsigned compare), then the application.
void behaviour_weave_step(uint32_t body, uint32_t now, const WeaveLayout& layout);
extern const WeaveLayout BEHAVIOUR1_WEAVE, BEHAVIOUR0_WEAVE;

// ---------------------------------------------------------------- class 1: seeking in three dimensions
uint32_t behaviour1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour1_init(uint32_t header, uint32_t body, uint32_t record);
void behaviour1_enter_turn_in(uint32_t header, uint32_t body);
void behaviour1_tick_turn_in(uint32_t header, uint32_t body, uint32_t now);
void behaviour1_tick_run_out(uint32_t header, uint32_t body, uint32_t now);
void behaviour1_tick_approach(uint32_t header, uint32_t body, uint32_t now);
uint32_t behaviour1_check_arrival(uint32_t self, uint32_t body, float distance);

// ---------------------------------------------------------------- class 0: driving to a point
// Creates, retargets or replaces the owner's driver (see behaviour0_assign's body).
uint32_t behaviour0_assign(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t point, float speed_fraction,
                           float arrive_factor);
uint32_t behaviour0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour0_init(uint32_t header, uint32_t body, uint32_t record);
void behaviour0_enter_turn(uint32_t header, uint32_t body);
void behaviour0_tick_turn(uint32_t header, uint32_t body, uint32_t now);
void behaviour0_tick_pivot(uint32_t header, uint32_t body, uint32_t now);
void behaviour0_tick_drive(uint32_t header, uint32_t body, uint32_t now);
uint32_t behaviour0_check_arrival(uint32_t self, uint32_t body, float distance);

// ---------------------------------------------------------------- facing helpers
// Turns the owner's heading one tick's worth towards the target, in the horizontal plane.
void behaviour_turn_to_face(uint32_t owner, uint32_t target);
// 1 when the vectors differ by more than the match tolerance in some component (a difference
// that is not a number counts as matching).
uint32_t vec3_differs(uint32_t a, uint32_t b);

// ---------------------------------------------------------------- classes 3 and 2: facing (slot 1)
uint32_t behaviour3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
uint32_t behaviour2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour3_tick(uint32_t header, uint32_t body);
void behaviour2_tick(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 5: side-steps facing a target
// Sets up a live behaviour 5 in `held` again, or replaces `held` with a new one (0 when the owner
// is dead).
uint32_t behaviour5_attach(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t face_target, float side_amount,
                           uint32_t pattern_set);
uint32_t behaviour5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour5_init(uint32_t header, uint32_t body, uint32_t record);
void behaviour5_tick_side_low(uint32_t header, uint32_t body);
void behaviour5_tick_side(uint32_t header, uint32_t body);
void behaviour5_tick_still(uint32_t header, uint32_t body);
// Draws a new pattern from the body's pattern set and requests the pause (no change for a set
// that runs no sequence).
void behaviour5_pick_pattern(uint32_t header, uint32_t body);
// On an expired timer: the next state of the sequence, or a new pattern once it is done.
void behaviour5_advance(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 6: wandering turns
// Sets up a live behaviour 6 in `held` again, or replaces `held` with a new one (0 when the owner
// is dead).
uint32_t behaviour6_attach(uint32_t held, uint32_t owner, uint32_t report_to);
uint32_t behaviour6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour6_setup(uint32_t header, uint32_t body, uint32_t record);
// On an expired timer: the next step of the current pattern, or a new pattern.
void behaviour6_next_step(uint32_t header);
// A new random pattern, starting with the pause.
void behaviour6_restart(uint32_t header, uint32_t body);
// Rays of `distance` along both directions of the owner's side axis: 2 when the side along the
// axis is blocked, 1 when the other side is (both blocked: a coin), 0 when neither is.
uint32_t behaviour6_probe_sides(uint32_t owner, float distance);
void behaviour6_tick_state0(uint32_t header, uint32_t body);
void behaviour6_tick_state1(uint32_t header, uint32_t body);
void behaviour6_tick_state2(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- classes 8 and 4: following through a driver
// Every 500 ms a goal from the target's place, handed to a driver (class 0) run as the child
// once it has moved more than the owner's class size; class 8 closes in to a stand-off distance
// and stops the owner within it, class 4 keeps an offset from the target. Both end with {0, 1}
// once the target is gone.
uint32_t behaviour8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
uint32_t behaviour4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour8_step(uint32_t header, uint32_t body);
void behaviour4_step(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 9: stepping aside from a close unit
// Sets up a live behaviour 9 in `held` again with the new threat and speed, or replaces `held`
// with a new one (0 when the owner is dead).
uint32_t behaviour9_attach(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t threat, float side_speed);
uint32_t behaviour9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour9_setup(uint32_t header, uint32_t body, uint32_t record);
// Chooses the goal and its side, or ends the behaviour `self` (the threat far enough, or no goal clear).
void behaviour9_pick_goal(uint32_t self, uint32_t body);
// 1 (and the candidate kept as the goal) when the lines from the candidate to the owner's
// position and to the threat at the owner's height are clear.
uint32_t behaviour9_point_clear(uint32_t candidate, uint32_t owner_position, uint32_t body);
// 1 (the owner stilled, the behaviour ended with {0, 1}) when the owner stands at its goal.
uint32_t behaviour9_check_arrived(uint32_t self, uint32_t body, float distance, uint32_t owner);
void behaviour9_tick(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 7: timed control pulse
uint32_t behaviour7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void behaviour7_tick(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 10: steering engine
uint32_t behaviour10_attach(uint32_t held, uint32_t record);
uint32_t behaviour10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void behaviour10_clear_terms(uint32_t handle);
// The seek (a) and avoidance (b) terms, run by behaviour10_sum_terms as routine(handle).
uint32_t behaviour10_motion_a(uint32_t handle);
uint32_t behaviour10_motion_b(uint32_t handle);
// The tick callback.
void behaviour10_motion_c(uint32_t header, uint32_t body, uint32_t now_ms);
// The weighted mean of the active terms' forces into `out` (a Vec3), and the owner's forward,
// side and up control values from its velocity plus that change.
void behaviour10_sum_terms(uint32_t handle, uint32_t out);
void behaviour10_apply_controls(uint32_t handle, uint32_t orientation, uint32_t steer);
// 1 when the owner counts as having reached the target (it reports once per arrival).
uint32_t behaviour10_check_arrival(uint32_t handle);
uint32_t point_outside_world_bounds(uint32_t point, float margin);
uint32_t behaviour10_probe_blocked(uint32_t handle, uint32_t now_ms);
// Accessors for the behaviours that run a steering engine as a child.
void behaviour10_set_target(uint32_t handle, uint32_t point);
void behaviour10_set_pass_vector(uint32_t handle, uint32_t vector);
void behaviour10_set_flags(uint32_t handle, uint32_t flags);
float behaviour10_get_arrival_radius(uint32_t handle);

// ---------------------------------------------------------------- sample history
void sample_history_init(uint32_t history, uint32_t kind, float decay, float window_seconds, uint32_t capacity);
void sample_history_release(uint32_t history);
void sample_history_push(uint32_t history, uint32_t sample);
void sample_history_average(uint32_t history, uint32_t out);
void sample_history_average_scalar(uint32_t history);
void sample_history_average_vec3(uint32_t history);

// ---------------------------------------------------------------- class 11: turning to face (slot 1)
uint32_t behaviour11_attach(uint32_t held, uint32_t record);
uint32_t behaviour11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void behaviour11_tick(uint32_t header, uint32_t body);
// Points a running behaviour at another object for a while (enable non-zero), or restores the
// flags it had (enable 0).
void behaviour11_set_target(uint32_t handle, uint32_t target, uint32_t enable);

// ---------------------------------------------------------------- class 13: follow a moving target
uint32_t behaviour13_attach(uint32_t held, uint32_t record);
uint32_t behaviour13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void behaviour13_tick(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- class 14: path following
uint32_t behaviour14_attach(uint32_t held, uint32_t record);
uint32_t behaviour14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
// The index of the path segment nearest to `point` (-1 when there is none); writes behind_start.
int32_t behaviour14_find_nearest_segment(uint32_t handle, uint32_t point);

// ---------------------------------------------------------------- class 15: hold on an anchor
uint32_t behaviour15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void behaviour15_tick(uint32_t header, uint32_t body);

// ---------------------------------------------------------------- random scatter of effects
// `count` spawned effects of class 0 at random points of the box from a to b (three draws each).
void spawn_object_random_offset(uint32_t a, uint32_t b, int32_t count);

// ---------------------------------------------------------------- class 16: arrive at a point
uint32_t respawn_system_object16(uint32_t held, uint32_t record);
uint32_t behaviour16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void behaviour16_update(uint32_t header, uint32_t body);
uint32_t behaviour16_arrival_test(uint32_t handle, uint32_t owner, uint32_t body);
