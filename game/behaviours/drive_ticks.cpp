// Behaviour 0: the per-tick turning, pivoting and driving, and the arrival test they share.
// Every direction is flattened: the distance is the horizontal one.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/mat3.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace steer;

namespace {

// Each tick resolves the owner, sets or refreshes the inputs of its state, measures the horizontal
// way to the destination and runs the arrival test, which ends the tick if it succeeds. Otherwise
// turning and pivoting steer the heading and request state 2 once it is reached, while driving
// runs the stopping controller and the heading together and reports the end itself. The states
// share the behaviour body and the owner's control fields.
enum class Drive { Turn, Pivot, Drive };

void drive_tick(uint32_t header, uint32_t body, uint32_t now, Drive state) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner_handle = guest_ref<Behaviour0Body>(body).head.owner;
  const uint32_t owner = resolve_handle(owner_handle);
  if (!owner) return;
  uint32_t unit = 0;
  if (state == Drive::Drive) {
    unit = actor_info_record(owner_handle, owner);
    if (!unit) return;
    // Refreshed every tick, as it decides below whether the weave step runs. An owner without a
    // unit record leaves before the arrival test.
    guest_ref<Behaviour0Body>(body).engaged = unit_process_commands(unit);
  } else {
    // Written before the arrival test, whose stopping branch may zero it again.
    guest_ref<EntityBase>(owner).drive_forward =
        state == Drive::Turn ? guest_ref<Behaviour0Body>(body).entry_speed : 0.0f;
  }
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(sizeof(Vec3));
  const uint32_t f = frame.alloc(sizeof(Vec3));
  if (!f) return;
  Vec3 to = sub(guest_ref<Behaviour0Body>(body).destination, guest_ref<EntityBase>(owner).position);
  to.y = 0;
  const F87 distance = normalize(to);
  guest_write(d, to);
  if (behaviour0_check_arrival(self, body, distance.to_float())) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 size = class_f32(e, &EntityClassBlock::collision_radius);
  const uint32_t orientation = owner + offsetof(EntityBase, orientation);
  if (state == Drive::Turn) {
    if (!(distance > size)) return;
    const float current = mat3_heading(orientation).to_float();
    const float desired = dir_to_heading(d).to_float();
    guest_write(f, Vec3{});
    object_forward_vector(owner_handle, f);
    // A forward vector that already matches ends the turn without calling steer_heading.
    if (!vec3_differs(f, d) || steer_heading(owner, current, desired)) behaviour_request_state(header, 2);
    return;
  }
  if (state == Drive::Pivot) {
    if (steer_heading(owner, mat3_heading(orientation).to_float(), dir_to_heading(d).to_float()))
      behaviour_request_state(header, 2);
    return;
  }
  const Vec3 facing = column(e.orientation, 2);
  const F87 forward = dot(e.velocity, facing);
  // Signed distance along the facing axis: a point 20 away at 60 degrees to the side gives 10, one
  // behind gives a negative value.
  const F87 ahead = dot(facing, to) * distance;
  const uint32_t stopped =
      steer_approach(owner, forward.to_float(), ahead.to_float(), guest_ref<Behaviour0Body>(body).speed_fraction);
  const float current = mat3_heading(orientation).to_float();
  uint32_t turned;
  if (ahead < size) {
    // Close, or behind: no turning.
    turned = 1;
    guest_ref<EntityBase>(owner).angular_demand.x = 0.0f;
  } else {
    turned = steer_heading(owner, current, dir_to_heading(d).to_float());
  }
  if (guest_ref<Behaviour0Body>(body).engaged) behaviour_weave_step(body, now, BEHAVIOUR0_WEAVE);
  // Both must hold in the same tick; a stopped owner still turning carries on.
  if (stopped && turned) clssys_update_link(self, body, 0, 1, 1);
}

}  // namespace

// Returns 1 after reporting arrival, 0 if still under way or the owner is gone. With size 10 and
// arrive_factor 1, an owner 15 away arrives only if nearly stopped, but one 9 away arrives at any
// speed.
uint32_t behaviour0_check_arrival(uint32_t self, uint32_t body, float distance) {
  const Behaviour0Body& b = guest_ref<Behaviour0Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return 0;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 size = class_f32(e, &EntityClassBlock::collision_radius);
  const F87 d = F87(distance);
  if (d < F87(2.0f) * size && dot(e.velocity, e.velocity) < F87(K_STOPPED_SPEED_SQ())) {
    // Only a nearly stopped owner has its controls cleared; a faster one arrives with them
    // unchanged.
    e.angular_demand.x = 0.0f;
    e.drive_forward = e.drive_lateral = e.drive_vertical = 0.0f;
  } else if (!(d < F87(b.arrive_factor) * size)) {
    return 0;
  }
  clssys_update_link(self, body, 0, 1, 1);
  return 1;
}

void behaviour0_tick_turn(uint32_t header, uint32_t body, uint32_t now) { drive_tick(header, body, now, Drive::Turn); }
void behaviour0_tick_pivot(uint32_t header, uint32_t body, uint32_t now) { drive_tick(header, body, now, Drive::Pivot); }
void behaviour0_tick_drive(uint32_t header, uint32_t body, uint32_t now) { drive_tick(header, body, now, Drive::Drive); }
