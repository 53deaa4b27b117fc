// Behaviour 6: random turning with side probes. A planar owner wanders: it turns one way, the
// other way or goes straight for random stretches of about a second, following one of six turn
// patterns, with a pause between patterns. Each pause casts a ray to both sides of the owner and,
// with a side blocked, switches to the pattern that turns away from it. It never reports and
// never ends by itself.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"

namespace {

void write_turn(uint32_t body, float turn) {
  if (const uint32_t owner = resolve_handle(guest_read<BehaviourHead>(body).owner))
    guest_ref<EntityBase>(owner).angular_demand.x = turn;
}

uint32_t tick_word(int16_t state) {
  if (state == 0) return behaviour6_tick_state0_routine_word();
  if (state == 1) return behaviour6_tick_state1_routine_word();
  return behaviour6_tick_state2_routine_word();
}

// The pause: its time from the owner's unit and the probe of both sides, or the fixed random
// pause when the owner is gone or has no unit record.
int32_t enter_pause(uint32_t body) {
  const uint32_t owner_handle = guest_read<BehaviourHead>(body).owner;
  const uint32_t owner = resolve_handle(owner_handle);
  const uint32_t unit = owner ? actor_info_record(owner_handle, owner) : 0;
  if (!unit) return static_cast<int32_t>(B6_PAUSE_BASE_MS + random_int() % B6_PAUSE_SPAN_MS);
  const int32_t ms = math87::x87_to_int_trunc(F87(random_command_c(unit)));
  const uint32_t side = behaviour6_probe_sides(owner, B6_PROBE_DISTANCE);
  Behaviour6Body& b = guest_ref<Behaviour6Body>(body);
  if (side == 1) {
    b.pattern = B6_PATTERN_AWAY_FROM_OTHER_SIDE;
    b.step = 0;
  } else if (side == 2) {
    b.pattern = B6_PATTERN_AWAY_FROM_SIDE;
    b.step = 0;
  }
  return ms;
}

uint32_t ray_hits(const EntityBase& e, Vec3 direction, float distance) {
  GuestStackFrame frame;
  const uint32_t ray = frame.alloc(sizeof(RayQuery));
  const uint32_t hit = frame.alloc(sizeof(RayHit));
  if (!hit) return 0;
  guest_write(ray, RayQuery{e.position, direction, distance});
  RayHit h{};
  h.ignore_handle_a = e.model;
  h.ignore_categories = B6_PROBE_IGNORE_MASK;
  guest_write(hit, h);
  return scene_raycast(ray, RAY_FIRST_HIT, hit) != 0 ? 1 : 0;
}

}  // namespace

uint32_t behaviour6_attach(uint32_t held, uint32_t owner, uint32_t report_to) {
  return behaviour_attach_reinit_from(B6_CLASS, held, BehaviourHead{owner, report_to});
}

void behaviour6_setup(uint32_t header, uint32_t body, uint32_t record) {
  Behaviour6Body& b = guest_ref<Behaviour6Body>(body);
  b.head = guest_read<BehaviourHead>(record);
  b.step = 0;
  b.pattern = 1 + random_int() % B6_PATTERNS;
  behaviour_still_owner(b.head.owner, false);  // turn and forward are left as they are
  behaviour_request_state(header, B6_PAUSE_STATE);
}

void behaviour6_restart(uint32_t header, uint32_t body) {
  Behaviour6Body& b = guest_ref<Behaviour6Body>(body);
  b.pattern = 1 + random_int() % B6_PATTERNS;
  b.step = 0;
  behaviour_request_state(header, B6_PAUSE_STATE);
}

void behaviour6_next_step(uint32_t header) {
  const uint32_t body = resolve_handle(guest_ref<InstanceHeader>(header).handle);
  if (!body) return;
  Behaviour6Body& b = guest_ref<Behaviour6Body>(body);
  if (b.pattern < 1 || b.pattern > B6_PATTERNS) {
    behaviour6_restart(header, body);
    return;
  }
  const bool table = b.pattern <= 4;
  const uint32_t steps = table ? B6_TABLE_STEPS : B6_SHORT_STEPS;
  if (b.step >= steps) {
    behaviour6_restart(header, body);
    return;
  }
  const uint8_t state = table ? B6_SEQUENCES[b.pattern - 1][b.step] : B6_SHORT_SEQUENCES[b.pattern - 5][b.step];
  behaviour_request_state(header, state);
  ++b.step;
}

uint32_t behaviour6_probe_sides(uint32_t owner, float distance) {
  if (!owner) return 0;
  const EntityBase& e = guest_ref<EntityBase>(owner);
  if (e.actor_info_index < 0) return 0;
  const Vec3 side = steer::column(e.orientation, 0);
  uint32_t result = ray_hits(e, side, distance) ? 2 : 0;
  const Vec3 other = {static_cast<float>(F87(side.x) * F87(K_FLOAT_MINUS_ONE())),
                      static_cast<float>(F87(side.y) * F87(K_FLOAT_MINUS_ONE())),
                      static_cast<float>(F87(side.z) * F87(K_FLOAT_MINUS_ONE()))};
  if (ray_hits(guest_ref<EntityBase>(owner), other, distance)) {
    if (result == 0) result = 1;
    else if ((random_int() & 1) == 0) result = 1;  // both sides blocked: a coin
  }
  return result;
}

uint32_t behaviour6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const int16_t s = static_cast<int16_t>(state);
  if (s >= 0 && s <= static_cast<int16_t>(B6_PAUSE_STATE)) {
    InstanceHeader& h = guest_ref<InstanceHeader>(header);
    if (id == MSG_STATE_ENTER) {
      h.tick = tick_word(s);
      const int32_t ms =
          s == B6_PAUSE_STATE ? enter_pause(body) : static_cast<int32_t>(B6_TURN_BASE_MS + random_int() % B6_TURN_SPAN_MS);
      guest_ref<InstanceHeader>(header).timer_ms = ms;
      return 1;
    }
    if (id == MSG_TIMER) {
      behaviour6_next_step(header);
      return 1;
    }
    return 0;
  }
  if (s != DEFAULT_STATE) return 0;
  return behaviour_slot0_default_message(header, body, id, data, &behaviour6_setup);
}

void behaviour6_tick_state0(uint32_t, uint32_t body) { write_turn(body, K_FLOAT_MINUS_ONE()); }
void behaviour6_tick_state1(uint32_t, uint32_t body) { write_turn(body, K_FLOAT_ONE()); }
void behaviour6_tick_state2(uint32_t, uint32_t body) { write_turn(body, K_FLOAT_ZERO()); }
