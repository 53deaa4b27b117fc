// Behaviour 1: seeking a point in three dimensions. The seeker turns its owner in heading and
// pitch towards the destination while holding the least forward control, for at most the time
// such a turn takes (the turn-in), runs straight out when the point lies too close to turn onto,
// and then approaches it at its cruise value; it never brakes. This file holds its set-up and
// the message handling it shares with the driver (class 0).
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"

using namespace steer;

static_assert(offsetof(EntityClassBlock, motion_params) == 0x2C && offsetof(EntityClassBlock, collision_radius) == 0x30);
static_assert(offsetof(EntityClassBlock, forward_speed_max) == 0x68 && offsetof(EntityClassBlock, base_drive_speed) == 0x78);
static_assert(offsetof(EntityClassBlock, yaw_drive_limit) == 0x88 && offsetof(EntityClassBlock, yaw_rate_max) == 0xB0);
static_assert(offsetof(EntityClassBlock, turn_rate_limit) == 0xB8);

void behaviour_request_state(uint32_t header, int16_t next) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = next;
  h.flags |= INSTANCE_STATE_PENDING;
}

uint32_t behaviour_steered_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   const SteeredClass& cls) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const int16_t s = static_cast<int16_t>(state);
  if (s >= 0 && s <= 2) {
    if (id == MSG_STATE_ENTER) {
      if (s == 0) cls.enter(header, body);
      guest_ref<InstanceHeader>(header).tick = cls.ticks[s]();
      return 1;
    }
    if (s == 0 && id == MSG_TIMER) {
      behaviour_request_state(header, 1);
      return 1;
    }
    return 0;
  }
  if (s != DEFAULT_STATE) return 0;
  return behaviour_slot0_default_message(header, body, id, data, cls.init);
}

namespace {

uint32_t b1_turn_in_word() { return behaviour1_tick_turn_in_routine_word(); }
uint32_t b1_run_out_word() { return behaviour1_tick_run_out_routine_word(); }
uint32_t b1_approach_word() { return behaviour1_tick_approach_routine_word(); }
const SteeredClass BEHAVIOUR1{&behaviour1_init, &behaviour1_enter_turn_in,
                              {&b1_turn_in_word, &b1_run_out_word, &b1_approach_word}};

}  // namespace

uint32_t behaviour1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  return behaviour_steered_message(header, body, state, message, data, BEHAVIOUR1);
}

void behaviour1_init(uint32_t header, uint32_t body, uint32_t record) {
  const Behaviour1InitRecord r = guest_read<Behaviour1InitRecord>(record);
  Behaviour1Body& b = guest_ref<Behaviour1Body>(body);
  const uint32_t owner = resolve_handle(r.head.owner);
  b.head = r.head;
  // The least fraction bounds the cruise value from below first; it wins over the upper clamp.
  // An owner that no longer resolves has no class values: the requested value is only clamped
  // from above then.
  const F87 wanted = F87(r.speed_fraction), upper = F87(K_FLOAT_ONE());
  F87 fraction = wanted > upper ? upper : wanted;
  if (owner) {
    const EntityBase& e = guest_ref<EntityBase>(owner);
    const F87 least = class_f32(e, &EntityClassBlock::base_drive_speed) / class_f32(e, &EntityClassBlock::forward_speed_max);
    if (least > wanted) fraction = least;
  }
  b.speed_fraction = fraction.to_float();
  b.destination = r.destination;
  b.engaged = r.engaged;
  b.weave_mode = r.weave_mode;
  b.next_weave_ms = r.next_weave_ms;
  behaviour_still_owner(r.head.owner, false);
  behaviour_request_state(header, 0);
}

void behaviour1_enter_turn_in(uint32_t header, uint32_t body) {
  const uint32_t owner = resolve_handle(guest_ref<Behaviour1Body>(body).head.owner);
  if (!owner) return;
  const EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 turn_rate = class_f32(e, &EntityClassBlock::yaw_rate_max);
  const F87 pitch_rate = class_f32(e, &EntityClassBlock::turn_rate_limit);
  const F87 a = turn_rate * class_f32(e, &EntityClassBlock::motion_params) / class_f32(e, &EntityClassBlock::yaw_drive_limit);
  const F87 slower = turn_rate < pitch_rate ? turn_rate : pitch_rate;
  const F87 seconds = F87(2.0f) * a + F87(K_TURN_IN_ANGLE()) / slower;
  guest_ref<InstanceHeader>(header).timer_ms = math87::x87_to_int_trunc(seconds * F87(K_MANOEUVRE_TIME_SCALE()));
}
