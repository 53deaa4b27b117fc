// Behaviours 8 and 4: following a target through behaviour 0. Neither drives its owner: every
// 500 ms each works out a goal from the target's place and, once the goal has moved more than the
// owner's class size since the last one, hands it to a driver (class 0) that it runs as its child
// (the driver's reports come here and are ignored). Class 8 closes in to a stand-off distance and
// stops the owner within it; class 4 keeps an offset from the target.
#include <cfloat>
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {

using namespace steer;

// Where a class keeps its fields, and how it finds its goal: `goal` writes the goal and answers
// whether the owner is to be stopped instead of driven there.
struct FollowerClass {
  uint32_t record_size, last_goal_offset, child_offset;
  bool (*goal)(uint32_t body, const EntityBase& owner, const EntityBase& target, Vec3& out);
};

bool stand_off_goal(uint32_t body, const EntityBase& owner, const EntityBase& target, Vec3& out) {
  const float stand_off = guest_read<Behaviour8Body>(body).stand_off;
  Vec3 d = sub(target.position, owner.position);
  const F87 dist = normalize(d);  // a zero vector stays zero
  out = sub(target.position, scale(d, F87(stand_off)));
  return !(dist > F87(stand_off));
}

bool offset_goal(uint32_t body, const EntityBase&, const EntityBase& target, Vec3& out) {
  const Behaviour4Body b = guest_read<Behaviour4Body>(body);
  if (!b.local) {
    out = add(target.position, b.offset);
    return false;
  }
  const Mat3& m = target.orientation;
  out = vec(F87(m.m[0][0]) * F87(b.offset.x) + F87(m.m[0][1]) * F87(b.offset.y) + F87(m.m[0][2]) * F87(b.offset.z) +
                F87(target.position.x),
            F87(m.m[1][0]) * F87(b.offset.x) + F87(m.m[1][1]) * F87(b.offset.y) + F87(m.m[1][2]) * F87(b.offset.z) +
                F87(target.position.y),
            F87(m.m[2][0]) * F87(b.offset.x) + F87(m.m[2][1]) * F87(b.offset.y) + F87(m.m[2][2]) * F87(b.offset.z) +
                F87(target.position.z));
  return false;
}

const FollowerClass BEHAVIOUR8{BEHAVIOUR8_RECORD_SIZE, offsetof(Behaviour8Body, last_goal), offsetof(Behaviour8Body, child),
                               &stand_off_goal};
const FollowerClass BEHAVIOUR4{BEHAVIOUR4_RECORD_SIZE, offsetof(Behaviour4Body, last_goal), offsetof(Behaviour4Body, child),
                               &offset_goal};

void step(uint32_t header, uint32_t body, const FollowerClass& cls) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner_handle = guest_read<BehaviourHead>(body).owner;
  const uint32_t owner = resolve_handle(owner_handle);
  if (!owner) return;  // the timer is not armed again
  const uint32_t target = resolve_handle(guest_read<uint32_t>(body + offsetof(Behaviour8Body, target)));
  if (!target) {
    clssys_update_link(self, body, 0, 1, 1);
    return;
  }
  Vec3 goal{};
  const bool stop = cls.goal(body, guest_ref<EntityBase>(owner), guest_ref<EntityBase>(target), goal);
  const Vec3 last = guest_read<Vec3>(body + cls.last_goal_offset);
  const F87 size = class_f32(guest_ref<EntityBase>(owner), &EntityClassBlock::collision_radius);
  // Measured in extended precision, a goal against the set-up's FLT_MAX is far beyond any size.
  const F87 dx = F87(goal.x) - F87(last.x), dy = F87(goal.y) - F87(last.y), dz = F87(goal.z) - F87(last.z);
  if (size * size < dx * dx + dy * dy + dz * dz) {
    const uint32_t child_at = body + cls.child_offset;
    if (stop) {
      destroy_object(guest_read<uint32_t>(child_at));
      guest_write<uint32_t>(child_at, 0);
      EntityBase& e = guest_ref<EntityBase>(owner);
      e.drive_forward = 0.0f;
      e.angular_demand.x = 0.0f;
    } else {
      GuestStackFrame frame;
      const uint32_t point = frame.alloc(sizeof(Vec3));
      if (point) {
        guest_write(point, goal);
        const uint32_t child = behaviour0_assign(guest_read<uint32_t>(child_at), owner_handle, self, point, 1.0f, 0.0f);
        guest_write<uint32_t>(body + cls.child_offset, child);
        guest_write(body + cls.last_goal_offset, goal);
      }
    }
  }
  guest_ref<InstanceHeader>(header).timer_ms = B8_STEP_MS;
}

uint32_t message(uint32_t header, uint32_t body, uint32_t state, uint32_t msg, uint32_t data, const FollowerClass& cls) {
  const uint32_t id = guest_read<MessageRecord>(msg).id;
  const int16_t s = static_cast<int16_t>(state);
  if (s == 0) {
    if (id != MSG_STATE_ENTER && id != MSG_TIMER) return 0;
    step(header, body, cls);
    return 1;
  }
  if (s != DEFAULT_STATE) return 0;
  switch (id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      if (data) std::memcpy(g2h(body), g2h(data), cls.record_size);
      guest_write(body + cls.last_goal_offset, Vec3{FLT_MAX, FLT_MAX, FLT_MAX});
      guest_write<uint32_t>(body + cls.child_offset, 0);
      behaviour_request_state(header, 0);
      return 1;
    case MSG_DESTROY:
      destroy_object(guest_read<uint32_t>(body + cls.child_offset));
      guest_write<uint32_t>(body + cls.child_offset, 0);
      clssys_clear_ref(guest_ref<InstanceHeader>(header).handle, body, 0);
      return 1;
    default: return 0;  // the driver's reports among them
  }
}

}  // namespace

uint32_t behaviour8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t msg, uint32_t data,
                                   uint32_t) {
  return message(header, body, state, msg, data, BEHAVIOUR8);
}

uint32_t behaviour4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t msg, uint32_t data,
                                   uint32_t) {
  return message(header, body, state, msg, data, BEHAVIOUR4);
}

void behaviour8_step(uint32_t header, uint32_t body) { step(header, body, BEHAVIOUR8); }
void behaviour4_step(uint32_t header, uint32_t body) { step(header, body, BEHAVIOUR4); }
