// Behaviour 5: side-step sequencer facing a target. The owner keeps turning towards the target
// while it is moved sideways and paused in timed states 0-4; each expired timer takes the next
// state from a pattern drawn at random, read from the game's sequence tables. The behaviour ends
// itself, reporting {0, 1}, once the target is no longer alive.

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
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t NO_STATE = 0xFFFFFFFFu;

uint32_t state_named(uint32_t word) {
  for (uint32_t s = 0; s < B5_STATES; ++s)
    if (B5_STATE_WORDS[s] == word) return s;
  return NO_STATE;
}

// The state the pattern asks for at entry `step`, or NO_STATE once its sequence is done (or
// the game data names nothing this class knows, which is logged).
uint32_t next_state_of(uint32_t pattern, uint32_t step) {
  if (pattern < 1 || pattern > B5_PATTERNS) return NO_STATE;
  const uint32_t word = guest_read<uint32_t>(B5_PATTERN_TABLE_ADDR + 4 * (pattern - 1));
  const uint32_t direct = state_named(word);
  if (direct != NO_STATE) return direct;  // one state at every expiry, no length
  for (const Behaviour5Sequence& seq : B5_SEQUENCES) {
    if (seq.code_word != word) continue;
    if (step >= seq.length) return NO_STATE;
    const uint32_t entry = guest_read<uint32_t>(seq.table + 4 * step);
    const uint32_t s = state_named(entry);
    if (s == NO_STATE)
      log_line("[OBJ] behaviour 5: pattern %u entry %u names no state (0x%08X); a new pattern is drawn", pattern, step,
               entry);
    return s;
  }
  log_line("[OBJ] behaviour 5: pattern %u names no sequence (0x%08X); a new pattern is drawn", pattern, word);
  return NO_STATE;
}

int32_t state_ms(uint32_t body, uint32_t state) {
  if (state != B5_PAUSE_STATE) return B5_STATE_MS[state];
  const uint32_t owner_handle = guest_read<BehaviourHead>(body).owner;
  const uint32_t owner = resolve_handle(owner_handle);
  const uint32_t unit = owner ? actor_info_record(owner_handle, owner) : 0;
  if (!unit) return B5_PAUSE_WITHOUT_UNIT_MS;
  return math87::x87_to_int_trunc(F87(random_command_a(unit)));
}

uint32_t tick_word(uint32_t state) {
  switch (state) {
    case 0:
    case 4: return behaviour5_tick_side_low_routine_word();
    case 2: return behaviour5_tick_still_routine_word();
    default: return behaviour5_tick_side_routine_word();
  }
}

// The owner resolved for a tick, or 0 when the tick has nothing to do (the owner gone, or the
// target gone and the behaviour ended).
uint32_t tick_owner(uint32_t header, uint32_t body) {
  const Behaviour5Body b = guest_read<Behaviour5Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return 0;
  if (!is_object_alive(b.face_target)) {
    clssys_update_link(guest_ref<InstanceHeader>(header).handle, body, 0, 1, 1);
    return 0;
  }
  return owner;
}

void side_tick(uint32_t header, uint32_t body, float factor) {
  const uint32_t owner = tick_owner(header, body);
  if (!owner) return;
  const Behaviour5Body b = guest_read<Behaviour5Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  e.drive_forward = 0.0f;
  e.drive_lateral = static_cast<float>(F87(factor) * F87(b.side_amount));
  behaviour_turn_to_face(b.head.owner, b.face_target);
}

}  // namespace

uint32_t behaviour5_attach(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t face_target, float side_amount,
                           uint32_t pattern_set) {
  return behaviour_attach_reinit_from(B5_CLASS, held,
                                      Behaviour5InitRecord{{owner, report_to}, face_target, side_amount, pattern_set});
}

void behaviour5_init(uint32_t header, uint32_t body, uint32_t record) {
  const Behaviour5InitRecord r = guest_read<Behaviour5InitRecord>(record);
  Behaviour5Body& b = guest_ref<Behaviour5Body>(body);
  b.head = r.head;
  b.side_amount = r.side_amount;
  b.face_target = r.face_target;
  b.pattern_set = r.pattern_set;
  behaviour_still_owner(r.head.owner, false);  // forward is left as it is
  behaviour5_pick_pattern(header, body);
}

void behaviour5_pick_pattern(uint32_t header, uint32_t body) {
  Behaviour5Body& b = guest_ref<Behaviour5Body>(body);
  if (b.pattern_set == B5_PATTERNS_ALL) b.pattern = (random_int() & 7) + 1;
  else if (b.pattern_set == B5_PATTERNS_FIRST) b.pattern = (random_int() & 3) + 1;
  else return;
  b.step = 0;
  behaviour_request_state(header, B5_PAUSE_STATE);
}

void behaviour5_advance(uint32_t header, uint32_t body) {
  Behaviour5Body& b = guest_ref<Behaviour5Body>(body);
  const uint32_t next = next_state_of(b.pattern, b.step);
  if (next == NO_STATE) {
    behaviour5_pick_pattern(header, body);
    return;
  }
  behaviour_request_state(header, static_cast<int16_t>(next));
  ++b.step;
}

uint32_t behaviour5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  const int16_t s = static_cast<int16_t>(state);
  if (s >= 0 && s < static_cast<int16_t>(B5_STATES)) {
    if (id == MSG_STATE_ENTER) {
      h.tick = tick_word(static_cast<uint32_t>(s));
      h.timer_ms = state_ms(body, static_cast<uint32_t>(s));
      return 1;
    }
    if (id == MSG_TIMER) {
      behaviour5_advance(header, body);
      return 1;
    }
    return 0;
  }
  if (s != DEFAULT_STATE) return 0;
  return behaviour_slot0_default_message(header, body, id, data, &behaviour5_init);
}

void behaviour5_tick_side_low(uint32_t header, uint32_t body) { side_tick(header, body, K_SIDE_LOW_FACTOR()); }

void behaviour5_tick_side(uint32_t header, uint32_t body) { side_tick(header, body, K_FLOAT_ONE()); }

void behaviour5_tick_still(uint32_t header, uint32_t body) {
  const uint32_t owner = tick_owner(header, body);
  if (!owner) return;
  const Behaviour5Body b = guest_read<Behaviour5Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  e.drive_lateral = e.drive_vertical = e.drive_forward = e.full_drive = 0.0f;
  behaviour_turn_to_face(b.head.owner, b.face_target);
}
