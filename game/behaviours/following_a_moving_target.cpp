// Behaviour 13: following a moving target through a steering child. Every update the aim point
// (the target's position plus an offset, optionally turned with the target) becomes the target
// of a steering engine this behaviour owns; the child's reports are passed on to the owner.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace steer;

namespace {

// The aim point into `out`: the target's position (confined to the level's box) plus the offset.
void aim_point(uint32_t body, uint32_t target_body, uint32_t out) {
  const Behaviour13Body& b = guest_ref<Behaviour13Body>(body);
  entity_offset_point(b.follow_flags & B13_OFFSET_ROTATES, 1, target_body, body + offsetof(Behaviour13Body, offset), out);
}

// The child's pass vector: towards the aim point from the owner, `length` long.
Vec3 pass_vector(uint32_t aim, uint32_t owner, F87 length) {
  return scale(normalized(sub(guest_read<Vec3>(aim), guest_ref<EntityBase>(owner).position)), length);
}

void setup(uint32_t header, uint32_t body, uint32_t data) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const Behaviour13InitRecord r = guest_read<Behaviour13InitRecord>(data);
  guest_ref<Behaviour13Body>(body).head = r.head;
  const uint32_t owner = resolve_handle(r.head.owner);
  const uint32_t target = owner ? resolve_handle(r.target) : 0;
  if (!owner || !target) {
    clssys_update_link(self, body, 0, 0, 1);
    return;
  }
  Behaviour13Body& b = guest_ref<Behaviour13Body>(body);
  // The child survives its reports; a non-planar owner also has its way probed.
  b.follow_flags = r.flags | B10_KEEP_ALIVE | (planar(guest_ref<EntityBase>(owner)) ? 0 : B10_PROBE_BLOCKED);
  b.target = r.target;
  b.offset = r.offset;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc(sizeof(Vec3));
  const uint32_t rec = frame.alloc(sizeof(Behaviour10InitRecord));
  if (!rec) return;
  aim_point(body, target, aim);
  Behaviour10InitRecord c{};
  c.head = {r.head.owner, self};
  c.seek_weight = r.seek_weight;
  c.avoid_weight = r.avoid_weight;
  c.reserved_10 = r.child_word_10;
  c.reserved_14 = r.child_word_14;
  c.flags = b.follow_flags;
  c.target = guest_read<Vec3>(aim);
  c.arrival_radius = r.arrival_radius;
  c.max_speed = r.max_speed;
  if (b.follow_flags & B10_PASS_CHECK)
    c.pass_vector = pass_vector(aim, owner, F87(r.arrival_radius) * F87(K_PASS_DISTANCE_FACTOR()));
  c.history_seconds = r.history_seconds;
  c.history_decay = r.history_decay;
  guest_write(rec, c);
  const uint32_t child = behaviour10_attach(guest_ref<Behaviour13Body>(body).child, rec);
  guest_ref<Behaviour13Body>(body).child = child;
  guest_ref<InstanceHeader>(header).tick = behaviour13_tick_routine_word();
}

}  // namespace

uint32_t behaviour13_attach(uint32_t held, uint32_t record) {
  return behaviour_attach_replace(B13_CLASS, held, record, sizeof(Behaviour13InitRecord));
}

uint32_t behaviour13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  return behaviour_child_runner_message(header, body, state, message, data, {&setup, &behaviour_pass_report_on});
}

void behaviour13_tick(uint32_t header, uint32_t body) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner = resolve_handle(guest_ref<Behaviour13Body>(body).head.owner);
  const uint32_t target = owner ? resolve_handle(guest_ref<Behaviour13Body>(body).target) : 0;
  if (!owner || !target) {
    clssys_update_link(self, body, 0, 0, 1);
    return;
  }
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc(sizeof(Vec3));
  const uint32_t pass = frame.alloc(sizeof(Vec3));
  if (!pass) return;
  aim_point(body, target, aim);
  const uint32_t child = guest_ref<Behaviour13Body>(body).child;
  behaviour10_set_target(child, aim);
  if (guest_ref<Behaviour13Body>(body).follow_flags & B10_PASS_CHECK) {
    const F87 length = F87(behaviour10_get_arrival_radius(child)) * F87(K_PASS_DISTANCE_FACTOR());
    guest_write(pass, pass_vector(aim, resolve_handle(guest_ref<Behaviour13Body>(body).head.owner), length));
    behaviour10_set_pass_vector(child, pass);
  }
}
