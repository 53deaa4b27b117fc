// Behaviour 0: driving to a point and stopping there. The driver works in the horizontal plane:
// it turns its owner's heading towards the destination holding the forward speed the owner had
// (state 0), pivots in place when that turn takes too long (state 1), then hands the forward
// control to the stopping controller (state 2), which brings the owner to rest at the point.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/object_store.h"

using namespace steer;

namespace {

uint32_t b0_turn_word() { return behaviour0_tick_turn_routine_word(); }
uint32_t b0_pivot_word() { return behaviour0_tick_pivot_routine_word(); }
uint32_t b0_drive_word() { return behaviour0_tick_drive_routine_word(); }
const SteeredClass BEHAVIOUR0{&behaviour0_init, &behaviour0_enter_turn, {&b0_turn_word, &b0_pivot_word, &b0_drive_word}};

}  // namespace

uint32_t behaviour0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  return behaviour_steered_message(header, body, state, message, data, BEHAVIOUR0);
}

void behaviour0_init(uint32_t header, uint32_t body, uint32_t record) {
  const Behaviour0InitRecord r = guest_read<Behaviour0InitRecord>(record);
  Behaviour0Body& b = guest_ref<Behaviour0Body>(body);
  b.head = r.head;
  b.speed_fraction = r.speed_fraction;
  b.arrive_factor = r.arrive_factor;
  b.engaged = r.engaged;
  b.destination = r.destination;
  b.weave_mode = r.weave_mode;
  b.next_weave_ms = r.next_weave_ms;
  behaviour_still_owner(r.head.owner, false);  // a dead owner's ticks then do nothing
  behaviour_request_state(header, 0);
}

void behaviour0_enter_turn(uint32_t header, uint32_t body) {
  Behaviour0Body& b = guest_ref<Behaviour0Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 seconds = F87(K_HALF_TURN()) / class_f32(e, &EntityClassBlock::yaw_rate_max);
  guest_ref<InstanceHeader>(header).timer_ms = math87::x87_to_int_trunc(seconds * F87(K_MANOEUVRE_TIME_SCALE()));
  // The owner's speed along its facing axis as a part of its limit (either way), capped.
  const F87 forward = dot(e.velocity, column(e.orientation, 2));
  F87 ratio = abs87(forward / class_f32(e, &EntityClassBlock::forward_speed_max));
  if (ratio > F87(K_FLOAT_ONE())) ratio = F87(K_FLOAT_ONE());
  F87 entry = F87(b.speed_fraction) * ratio;
  if (entry < F87(K_SPEED_FRACTION_FLOOR())) entry = F87(0.0f);
  b.entry_speed = entry.to_float();
  e.drive_forward = b.entry_speed;
}
