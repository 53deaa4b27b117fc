// Behaviour 11: turning to face a direction. From behaviour slot 1 it turns the owner's heading
// (and, for classes that pitch, its pitch) until its forward axis points along the wanted
// direction and it has stopped turning, then reports {1, 1}: once per alignment when kept.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace steer;

namespace {

// Each tick picks a wanted direction, compares it with the owner's forward vector and steers until
// the two agree. The reported flag links the ticks: it is set when the success report goes out and
// cleared when steering finds the owner off again, so a steady alignment reports once. A target
// can be switched in from outside, with the earlier flags put by for the return.
constexpr uint32_t TURNING_SLOT = 1;
// Sent as the first value of both the success and the failure report.
constexpr uint32_t TURNING_KIND = 1;

Behaviour11Body& b11(uint32_t body) { return guest_ref<Behaviour11Body>(body); }

}  // namespace

uint32_t behaviour11_attach(uint32_t held, uint32_t record) {
  return behaviour_attach_replace(B11_CLASS, held, record, sizeof(Behaviour11InitRecord));
}

uint32_t behaviour11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      const Behaviour11InitRecord r = guest_read<Behaviour11InitRecord>(data);
      Behaviour11Body& b = b11(body);
      b.head = r.head;
      b.face_flags = r.face_flags;
      b.target = r.target;
      b.point = r.point;
      b.vector = r.vector;
      // Starts clear, so an owner that already faces the right way is reported on the first tick.
      b.reported = 0;
      h.tick = behaviour11_tick_routine_word();
      return 1;
    }
    case MSG_DESTROY:
      h.tick = 0;
      // One working for another behaviour keeps its report target (and leaves the owner's slot).
      if (!b11(body).head.report_to) clssys_clear_ref(h.handle, body, TURNING_SLOT);
      return 1;
    default: return 0;
  }
}

void behaviour11_tick(uint32_t header, uint32_t body) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  // A copy for reading; the reported flag is changed through b11(body), since a write to b would
  // be lost.
  const Behaviour11Body b = b11(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return;
  const EntityBase& e = guest_ref<EntityBase>(owner);
  Vec3 d{};
  // The sources are tried in a fixed order: the desired direction and the velocity win over a
  // target, and the vector or point counts only without one.
  if (b.face_flags & B11_FACE_DESIRED) {
    d = e.preferred_direction;
  } else if (b.face_flags & B11_FACE_VELOCITY) {
    d = normalized(e.velocity);
  } else if (!b.target) {
    d = (b.face_flags & B11_FACE_VECTOR) ? b.vector : sub(b.point, e.position);
  } else if (const uint32_t t = resolve_handle(b.target)) {
    const EntityBase& te = guest_ref<EntityBase>(t);
    d = (b.face_flags & B11_FACE_TARGET_HEADING) ? column(te.orientation, 2) : sub(te.position, e.position);
  } else {
    // A target that no longer resolves ends the turning with a failure report, even with B11_KEEP
    // set.
    clssys_update_link(self, body, TURNING_KIND, 0, 1);
    return;
  }
  if (b.face_flags & B11_FACE_AWAY) d = scale(d, F87(-1.0f));
  // The comparison below goes component by component, so d must have unit length like the forward
  // vector.
  normalize(d);
  GuestStackFrame frame;
  const uint32_t f = frame.alloc(sizeof(Vec3));
  const uint32_t wanted = frame.alloc(sizeof(Vec3));
  const uint32_t angles = frame.alloc(16);
  if (!angles) return;
  guest_write(f, Vec3{});
  object_forward_vector(b.head.owner, f);
  const Vec3 fv = guest_read<Vec3>(f);
  const F87 tolerance = F87(K_FACE_MATCH_TOLERANCE()), still = F87(K_FLOAT_EPSILON());
  // Every component must be within tolerance: at 0.01, a forward of (0, 0, 1) does not match
  // (0.02, 0, 0.9998), as x is off by 0.02.
  const bool faces = !(abs87(F87(fv.x) - F87(d.x)) > tolerance) && !(abs87(F87(fv.y) - F87(d.y)) > tolerance) &&
                     !(abs87(F87(fv.z) - F87(d.z)) > tolerance);
  // Facing the right way is not enough while the owner still rotates, as it would swing past.
  const bool turning = abs87(F87(e.angular_velocity.x)) > still || abs87(F87(e.angular_velocity.y)) > still;
  if (!faces || turning) {
    guest_write(wanted, d);
    mat3_to_euler_b(owner + offsetof(EntityBase, orientation), angles, angles + 4);
    dir_to_angles(wanted, angles + 8, angles + 12);
    const float heading = guest_read<float>(angles), pitch = guest_read<float>(angles + 4);
    const float want_heading = guest_read<float>(angles + 8), want_pitch = guest_read<float>(angles + 12);
    uint32_t aligned;
    // These owners turn by heading alone; waiting for their pitch could keep them from ever
    // counting as aligned.
    if (planar(e) || handle_class(b.head.owner) == B11_HEADING_ONLY_CLASS) {
      aligned = steer_heading(owner, heading, want_heading);
    } else {
      const uint32_t a = steer_heading(owner, heading, want_heading);
      const uint32_t c = steer_pitch(owner, pitch, want_pitch);  // always driven
      aligned = a && c;
    }
    if (!aligned) {
      // Allows a kept behaviour to report again at its next alignment.
      b11(body).reported = 0;
      return;
    }
  }
  if (!b11(body).reported) {
    b11(body).reported = 1;  // set before the report, which may destroy the behaviour
    // With B11_KEEP the last value is 0, which lets the behaviour go on after its report.
    clssys_update_link(self, body, TURNING_KIND, 1, (b.face_flags & B11_KEEP) ? 0 : 1);
  }
}

// Switches between facing a target's position and the earlier flags. With flags at 0, the tick
// takes the direction from the owner to the target.
void behaviour11_set_target(uint32_t handle, uint32_t target, uint32_t enable) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  Behaviour11Body& b = b11(body);
  if (target && enable) {
    b.target = target;
    // Only nonzero flags are saved. With flags 4, the first call saves 4 and sets 0; a second
    // target finds 0 and leaves the saved 4 intact for the later switch back.
    if (b.face_flags) {
      b.saved_flags = b.face_flags;
      b.face_flags = 0;
    }
  } else {
    b.face_flags = b.saved_flags;
  }
}
