// Behaviour 15: holding the owner on a point of another object. The point is the anchor's
// position plus an offset turned by the anchor's orientation; the owner is put there at set-up and
// given, every update, the velocity that reaches the point's current place in one motion step.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/object_framework/object_store.h"

using namespace steer;

namespace {

// The hold point: anchor position + anchor orientation x offset (row i dotted with the offset).
Vec3 hold_point(uint32_t anchor, const Vec3& offset) {
  const EntityBase& a = guest_ref<EntityBase>(anchor);
  const Mat3& m = a.orientation;
  const Vec3 rows[3] = {{m.m[0][0], m.m[0][1], m.m[0][2]}, {m.m[1][0], m.m[1][1], m.m[1][2]}, {m.m[2][0], m.m[2][1], m.m[2][2]}};
  return add(a.position, vec(dot(rows[0], offset), dot(rows[1], offset), dot(rows[2], offset)));
}

// The owner's and the anchor's bodies; when either is gone the behaviour reports {0, 0}, ends,
// and the result is false.
bool owner_and_anchor(uint32_t self, uint32_t body, uint32_t owner_handle, uint32_t anchor_handle, uint32_t& owner,
                      uint32_t& anchor) {
  owner = resolve_handle(owner_handle);
  anchor = owner ? resolve_handle(anchor_handle) : 0;
  if (anchor) return true;
  clssys_update_link(self, body, 0, 0, 1);
  return false;
}

void setup(uint32_t header, uint32_t body, uint32_t data) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const Behaviour15InitRecord r = guest_read<Behaviour15InitRecord>(data);
  guest_ref<Behaviour15Body>(body).head = r.head;
  uint32_t owner, anchor;
  if (!owner_and_anchor(self, body, r.head.owner, r.anchor, owner, anchor)) return;
  Behaviour15Body& b = guest_ref<Behaviour15Body>(body);
  b.flags = r.flags | B15_FLAG_ALWAYS;
  b.anchor = r.anchor;
  b.offset = r.offset;
  b.child = 0;
  guest_ref<EntityBase>(owner).position = hold_point(anchor, r.offset);
  guest_ref<InstanceHeader>(header).tick = behaviour15_tick_routine_word();
}

}  // namespace

uint32_t behaviour15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  return behaviour_child_runner_message(header, body, state, message, data, {&setup, &behaviour_pass_report_on});
}

void behaviour15_tick(uint32_t header, uint32_t body) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const Behaviour15Body b = guest_read<Behaviour15Body>(body);
  uint32_t owner, anchor;
  if (!owner_and_anchor(self, body, b.head.owner, b.anchor, owner, anchor)) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  e.velocity = scale(sub(hold_point(anchor, b.offset), e.position), F87(B15_STEPS_PER_SECOND));
}
