// Behaviour 7: timed control pulse. The owner's control values are held at fixed settings for one
// 100 ms timer period, then the behaviour ends itself with a success report.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

// In the default state, MSG_INIT fills the body and asks for state 0; entering state 0 installs
// the tick routine and starts the timer, and the timer message sends the report. In between, each
// tick resolves the owner and writes its four drive values again, from the mode bits or, with mode
// 0, from the stored direction.
uint32_t behaviour7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  if (static_cast<int16_t>(state) == 0) {
    if (id == MSG_STATE_ENTER) {
      h.tick = behaviour7_tick_routine_word();
      h.timer_ms = B7_PULSE_MS;
      return 1;
    }
    if (id == MSG_TIMER) {
      clssys_update_link(h.handle, body, 0, 1, 1);
      return 1;
    }
    return 0;
  }
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      // The init record has the same layout as the body, so it is copied whole; without data the
      // body keeps its contents.
      if (data) std::memcpy(g2h(body), g2h(data), sizeof(Behaviour7Body));
      // Needs the owner handle that the copy has just brought in.
      behaviour_still_owner(guest_ref<Behaviour7Body>(body).head.owner, true);
      h.next_state = 0;
      // The state change is only marked here; the state 0 branch does its work when
      // MSG_STATE_ENTER arrives.
      h.flags |= INSTANCE_STATE_PENDING;
      return 1;
    case MSG_DESTROY: clssys_clear_ref(h.handle, body, 0); return 1;
    default: return 0;
  }
}

void behaviour7_tick(uint32_t, uint32_t body) {
  const Behaviour7Body b = guest_read<Behaviour7Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return;
  float forward, side;
  if (b.mode == 0) {
    // The headings of the direction and of the side vector perpendicular to it.
    GuestStackFrame frame;
    // Only across is used; up is there because dir_basis_vectors writes both.
    const uint32_t up = frame.alloc(sizeof(Vec3));
    const uint32_t across = frame.alloc(sizeof(Vec3));
    if (!across) return;
    const uint32_t direction = body + offsetof(Behaviour7Body, direction);
    forward = dir_to_heading(direction).to_float();
    dir_basis_vectors(direction, up, across);
    side = dir_to_heading(across).to_float();
  } else {
    // Forward wins if both bits are set, and neither gives 0; the side bits below follow the same
    // rule, with plus first.
    forward = (b.mode & B7_FORWARD) ? 1.0f : (b.mode & B7_BACKWARD) ? -1.0f : 0.0f;
    side = (b.mode & B7_SIDE_PLUS) ? K_FLOAT_ONE() : (b.mode & B7_SIDE_MINUS) ? K_FLOAT_MINUS_ONE() : K_FLOAT_ZERO();
  }
  EntityBase& e = guest_ref<EntityBase>(resolve_handle(b.head.owner));
  e.drive_lateral = side;
  e.drive_vertical = 1.0f;
  e.full_drive = 1.0f;
  e.drive_forward = forward;
}
