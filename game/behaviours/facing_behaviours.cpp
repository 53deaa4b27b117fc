// Behaviours 3 and 2: facing an object or a direction. Both turn the owner's heading from behaviour
// slot 1, beside a slot-0 behaviour that moves it: 3 keeps facing a target for as long as it is
// held, 2 turns once to a direction and reports {1, 1}.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t FACING_SLOT = 1;
constexpr uint32_t TURNING_KIND = 1;  // the report kind of the slot-1 behaviours

// The message handling both share: set-up copies the record, stills the owner and enters state
// 0, whose entry installs the tick.
uint32_t facing_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t size,
                        uint32_t tick_word) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  if (static_cast<int16_t>(state) == 0) {
    if (id != MSG_STATE_ENTER) return 0;
    h.tick = tick_word;
    return 1;
  }
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      if (data) std::memcpy(g2h(body), g2h(data), size);
      behaviour_still_owner(guest_read<BehaviourHead>(body).owner, true);
      guest_ref<InstanceHeader>(header).next_state = 0;
      guest_ref<InstanceHeader>(header).flags |= INSTANCE_STATE_PENDING;
      return 1;
    }
    case MSG_DESTROY: clssys_clear_ref(h.handle, body, FACING_SLOT); return 1;
    default: return 0;
  }
}

}  // namespace

uint32_t behaviour3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  return facing_message(header, body, state, message, data, sizeof(Behaviour3Body), behaviour3_tick_routine_word());
}

uint32_t behaviour2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  return facing_message(header, body, state, message, data, sizeof(Behaviour2Body), behaviour2_tick_routine_word());
}

void behaviour3_tick(uint32_t, uint32_t body) {
  const Behaviour3Body b = guest_read<Behaviour3Body>(body);
  behaviour_turn_to_face(b.head.owner, b.target);
}

void behaviour2_tick(uint32_t header, uint32_t body) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner_handle = guest_ref<Behaviour2Body>(body).head.owner;
  const uint32_t owner = resolve_handle(owner_handle);
  if (!owner) return;
  GuestStackFrame frame;
  const uint32_t f = frame.alloc(sizeof(Vec3));
  if (!f) return;
  const uint32_t facing = body + offsetof(Behaviour2Body, facing);
  const float current = mat3_heading(owner + offsetof(EntityBase, orientation)).to_float();
  const float desired = dir_to_heading(facing).to_float();
  guest_write(f, Vec3{});
  object_forward_vector(owner_handle, f);
  if (vec3_differs(f, facing) && !steer_heading(resolve_handle(owner_handle), current, desired)) return;
  clssys_update_link(self, body, TURNING_KIND, 1, 1);
}
