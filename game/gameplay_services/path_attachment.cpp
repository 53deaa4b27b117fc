// Path attachment and owner link
//
// A unit patrols a path object's points: attaching it at the nearest point a clear segment
// reaches (forward, backward or keeping its direction, with the walk mode bits of the request),
// the end rule that loops, bounces or gives the path up at either end, releasing it, and the
// owner link that every transition runs: the owner's movement behaviour goes and the unit's goal
// is where its entity stands.
#include <cmath>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

// Maps a unit's guest address straight onto its record with no null test, so each entry point
// below tests the unit itself or relies on a caller that did.
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
uint32_t status_word(uint32_t unit) { return guest_field(unit, &ActorInfoRecord::status); }

// The same bit values serve in the status word and in the mode argument of attach_to_nearest,
// which lets path_reverse_direction pass a status as a mode.
constexpr uint32_t MOVING = 0x4, NO_PLACED_GOAL = 0x10, RELINKED = 0x100, REVERSE = 0x200;
constexpr uint32_t MODE_400 = 0x400, BOUNCE = 0x800, LOOP = 0x1000, HOLD = 0x20000, FACING = 0x40000;
constexpr uint32_t MODE_800000 = 0x800000, MODE_1000000 = 0x1000000;
constexpr float NO_POINT_DISTANCE = 1.0e10f;

int32_t point_count(uint32_t list) { return guest_read<int32_t>(list + PATH_POINT_COUNT_OFFSET); }
Vec3 point(uint32_t list, int32_t i) {
  return guest_read<Vec3>(guest_read<uint32_t>(list + PATH_POINT_ARRAY_OFFSET) + static_cast<uint32_t>(i) * PATH_POINT_BYTES);
}

}  // namespace

// An owner that doesn't resolve leaves the unit entirely untouched, status bits included.
void link_to_owner(uint32_t unit) {
  if (!unit) return;
  const uint32_t owner = rec(unit).owner;
  const uint32_t body = resolve_handle(owner);
  if (!body) return;
  clssys_destroy_link(owner, 0, 1);
  // The handle is resolved afresh because the body found above may be gone once the link is
  // destroyed; in that case the old placement point stays.
  if (const uint32_t b = resolve_handle(owner)) rec(unit).placement_point = guest_ref<EntityBase>(b).position;
  rec(unit).status = (rec(unit).status & ~(FACING | MOVING)) | NO_PLACED_GOAL;
  actor_def_invoke(unit, 0);
  rec(unit).status |= RELINKED;
}

// BOUNCE, LOOP and REVERSE survive a release; only HOLD and MODE_400 go. With no route set, this
// would overwrite previous_route with 0.
void release_attachment(uint32_t unit) {
  if (!unit) return;
  if (const uint32_t list = handle_field_d0_ptr(rec(unit).route)) locked_sub32(list + PATH_USERS_OFFSET, 1);
  rec(unit).previous_route = rec(unit).route;
  rec(unit).route = 0;
  rec(unit).status &= ~(HOLD | MODE_400);
  link_to_owner(unit);
}

// Returns 1 while the unit keeps its path and 0 once it has been released. LOOP wins over BOUNCE.
// With 5 points, index 5 becomes 0 under LOOP, or 4 if REVERSE is set; under BOUNCE it becomes 4
// and REVERSE is set, so the end point itself comes up again.
uint32_t path_index_check(uint32_t unit, uint32_t list) {
  ActorInfoRecord& r = rec(unit);
  const int32_t count = point_count(list);
  if (r.route_point >= 0 && r.route_point < count) return 1;
  if (r.status & LOOP) {
    r.route_point = (r.status & REVERSE) ? count - 1 : 0;
    return 1;
  }
  if (r.status & BOUNCE) {
    if (r.route_point >= count) {
      r.status |= REVERSE;
      r.route_point = count - 1;
    } else {
      r.status &= ~REVERSE;
      r.route_point = 0;
    }
    return 1;
  }
  // The give-up step leaves the goal as it is when the owner no longer resolves.
  if (const uint32_t body = resolve_handle(r.owner)) r.placement_point = guest_ref<EntityBase>(body).position;
  release_attachment(unit);
  return 0;
}

void path_set_index(uint32_t unit, uint32_t list, int32_t index) {
  rec(unit).route_point = index;
  if (!path_index_check(unit, list)) return;
  // Read back because the check may have moved the index. An empty list under LOOP or BOUNCE still
  // passes the check with index 0 or -1, hence the second range test before the point is read.
  const int32_t i = rec(unit).route_point;
  if (i >= 0 && i < point_count(list)) rec(unit).goal = point(list, i);
}

// Direction 1 is forward and -1 backward; other values keep the current REVERSE bit and never take
// the early return.
void attach_to_nearest(uint32_t unit, uint32_t path, int32_t direction, uint32_t mode) {
  if (!unit) return;
  ActorInfoRecord& r = rec(unit);
  const uint32_t owner = r.owner;
  // MODE_800000 and MODE_1000000 are not compared, so a request that differs only in them returns
  // early and leaves them unchanged.
  constexpr uint32_t COMPARED = MODE_400 | BOUNCE | LOOP | HOLD;
  if (r.route == path && ((direction == 1 && !(r.status & REVERSE)) || (direction == -1 && (r.status & REVERSE))) &&
      (r.status & COMPARED) == (mode & COMPARED))
    return;
  clear_marker_block(guest_field(unit, &ActorInfoRecord::path));
  link_to_owner(unit);
  // Must run before the new route is stored, since it lowers the user count of the old path and
  // saves that path as previous_route.
  if (r.route) release_attachment(unit);
  if (!path) return;
  const uint32_t list = handle_field_d0_ptr(path);
  r.route = path;
  if (!list) return;  // a path without its points record: attached, nowhere to go
  if (direction == 1) {
    r.route_point = 0;
    r.status &= ~REVERSE;
  } else if (direction == -1) {
    r.route_point = point_count(list) - 1;
    r.status |= REVERSE;
  }
  // Balanced by the subtraction in release_attachment.
  guest_ref<int32_t>(list + PATH_USERS_OFFSET) += 1;
  const uint32_t flags = guest_field(unit, &ActorInfoRecord::status);
  // REVERSE is not taken from the mode; direction alone has settled it above.
  for (const uint32_t bit : {MODE_400, BOUNCE, LOOP, MODE_800000, MODE_1000000}) set_or_clear_bits(flags, bit, mode & bit);
  set_or_clear_bits(flags, HOLD, (mode & HOLD) || (guest_read<uint8_t>(list + PATH_FLAGS_OFFSET) & PATH_FORCES_HOLD));
  const int32_t count = point_count(list);
  // Point 0 is the fallback, even for direction -1, when the owner doesn't resolve or no point is
  // in clear sight.
  int32_t chosen = 0;
  if (const uint32_t body = resolve_handle(owner)) {
    GuestStackFrame frame;
    const uint32_t from = frame.alloc(2 * sizeof(Vec3));
    if (from) {
      const uint32_t to = from + sizeof(Vec3);
      const Vec3 p = guest_ref<EntityBase>(body).position;
      guest_write<Vec3>(from, p);
      float best = NO_POINT_DISTANCE;
      for (int32_t i = 0; i < count; ++i) {
        const Vec3 q = point(list, i);
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        guest_write<Vec3>(to, q);
        // The strict comparison keeps the lower index when two points are equally near.
        if (object_sight_test(from, to, owner, 0, (F87(d) + F87(K_FLOAT_ONE())).to_float(), 0) && d < best) {
          best = d;
          chosen = i;
        }
      }
    }
  }
  // An empty list fails this test, so the goal stays as it was.
  if (chosen < count) path_set_index(unit, list, chosen);
  // link_to_owner sets this bit only for an owner that resolves; here a changed route sets it
  // regardless.
  if (r.route != r.previous_route) locked_or32(status_word(unit), RELINKED);
}

void path_reverse_direction(uint32_t unit, uint32_t body) {
  if (!unit || !body || !rec(unit).route) return;
  link_to_owner(unit);
  // Route and status are passed by value, so HOLD and MODE_400 outlive the release inside. The
  // flipped direction can't match the current one, so the early return is never taken and the unit
  // restarts from the nearest visible point.
  attach_to_nearest(unit, rec(unit).route, (rec(unit).status & REVERSE) ? 1 : -1, rec(unit).status);
}
