// Behaviour 14: path following. Each move gives a steering engine (the child) the next point of a
// path as its target; the child's arrival report starts the following move on the same child.
// Open paths end, closed paths wrap, back-and-forth paths reverse at the end of every leg.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/wrapping_int.h"

using namespace steer;

namespace {

Behaviour14Body& b14(uint32_t body) { return guest_ref<Behaviour14Body>(body); }
FollowPathRecord& path_of(uint32_t body) { return guest_ref<FollowPathRecord>(b14(body).path); }
uint32_t point_addr(uint32_t body, int32_t i) { return path_of(body).points + sizeof(FollowPathPoint) * static_cast<uint32_t>(i); }
FollowPathPoint& point(uint32_t body, int32_t i) { return guest_ref<FollowPathPoint>(point_addr(body, i)); }

// An index of the path: clamped on an open path, wrapped on a closed one.
int32_t path_index(uint32_t body, int32_t i) {
  const int32_t n = path_of(body).point_count;
  if (b14(body).flags & B14_CLOSED_PATH) return (i + n) % n;
  return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
}

// What a move hands the child: its target, pass vector and flags.
struct Move {
  Vec3 target{};
  Vec3 pass{};
};

// Steps 1 to 7 of a move to the point after `index` (or to `index` itself for a single move);
// false when the behaviour, its owner or its path is missing.
bool plan_move(uint32_t handle, uint32_t owner, int32_t index, bool first, Move& m) {
  const uint32_t body = resolve_handle(handle);
  if (!body || !b14(body).head.owner || !b14(body).path || !path_of(body).points || path_of(body).point_count < 1) return false;
  Behaviour14Body& b = b14(body);
  int32_t i1, i2 = -1;
  if (b.steps_left == 0) {
    i1 = index;
    b.steps_left = 1;
  } else {
    if (first && b.behind_start) {
      index -= b.direction;
      b.current_index -= b.direction;
      if (b.steps_left > 0) {
        if (b.direction >= 0) {
          b.steps_left += 1;
        } else {
          b.steps_left += 2;
          b.leg_steps += 1;
        }
      }
    }
    i1 = path_index(body, index + b.direction);
    i2 = path_index(body, index + 2 * b.direction);
  }
  const Vec3 p1 = point(body, i1).position;
  m.target = p1;
  if (const uint32_t ref = resolve_handle(b.reference)) {
    GuestStackFrame frame;
    const uint32_t out = frame.alloc(sizeof(Vec3));
    if (out) {
      entity_offset_point(b.flags & B14_ROTATE_WITH_REFERENCE, 0, ref, point_addr(body, i1), out);
      m.target = guest_read<Vec3>(out);
    }
  }
  Behaviour14Body& c = b14(body);
  if (c.flags & B10_PASS_CHECK) {
    // From the untransformed points: on the final move from the owner towards the point.
    Vec3 dir = (c.steps_left == 1 || i2 < 0) ? sub(p1, guest_ref<EntityBase>(owner).position)
                                             : sub(point(body, i2).position, p1);
    normalize(dir);
    m.pass = scale(dir, F87(path_of(body).pass_distance));
  }
  if (c.steps_left == 1) c.flags |= (c.final_arrive ? B10_ARRIVE : 0) | (c.final_stop ? B10_STOP : 0);
  return true;
}

void start_move(uint32_t handle, uint32_t owner, int32_t index) {
  Move m;
  if (!plan_move(handle, owner, index, true, m)) return;
  const uint32_t body = resolve_handle(handle);
  const Behaviour14Body& b = b14(body);
  Behaviour10InitRecord r{};
  r.head = {b.head.owner, handle};
  r.seek_weight = b.seek_weight;
  r.avoid_weight = b.avoid_weight;
  r.reserved_10 = b.child_word_10;
  r.reserved_14 = b.child_word_14;
  r.flags = b.flags;
  r.target = m.target;
  r.arrival_radius = b.arrival_radius;
  r.max_speed = b.max_speed;
  r.pass_vector = m.pass;
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof r);
  if (!rec) return;
  guest_write(rec, r);
  const uint32_t child = behaviour10_attach(b.child, rec);
  if (const uint32_t again = resolve_handle(handle)) {
    b14(again).child = child;
    if (b14(again).steps_left > 0) b14(again).steps_left -= 1;
  }
}

void next_move(uint32_t handle, uint32_t owner, int32_t index) {
  Move m;
  if (!plan_move(handle, owner, index, false, m)) return;
  GuestStackFrame frame;
  const uint32_t target = frame.alloc(sizeof(Vec3));
  const uint32_t pass = frame.alloc(sizeof(Vec3));
  if (!pass) return;
  guest_write(target, m.target);
  guest_write(pass, m.pass);
  const uint32_t body = resolve_handle(handle);
  const uint32_t child = b14(body).child;
  behaviour10_set_target(child, target);
  behaviour10_set_pass_vector(child, pass);
  behaviour10_set_flags(child, b14(body).flags);
  if (b14(body).steps_left > 0) b14(body).steps_left -= 1;
}

void fail(uint32_t handle, uint32_t body) { clssys_update_link(handle, body, 0, 0, 1); }

void setup(uint32_t header, uint32_t body, uint32_t data) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const Behaviour14InitRecord r = guest_read<Behaviour14InitRecord>(data);
  // The head first, so that a failure reports to the record's receiver.
  b14(body).head = r.head;
  const uint32_t owner = resolve_handle(r.head.owner);
  if (!owner || !r.path || !guest_ref<FollowPathRecord>(r.path).points || (r.reference && !resolve_handle(r.reference)))
    return fail(self, body);
  Behaviour14Body& b = b14(body);
  b.flags = r.flags | B10_KEEP_ALIVE | B10_PASS_CHECK;
  b.path = r.path;
  b.start_index = r.start_index;
  b.steps_left = r.steps;
  b.direction = r.direction;
  b.reference = r.reference;
  b.seek_weight = r.seek_weight;
  b.avoid_weight = r.avoid_weight;
  b.child_word_10 = r.child_word_10;
  b.child_word_14 = r.child_word_14;
  b.arrival_radius = r.arrival_radius;
  b.max_speed = r.max_speed;
  b.behind_start = 0;
  const bool unlimited_ping_pong = (b.flags & B14_PING_PONG) && b.steps_left == -1;
  const int32_t n = path_of(body).point_count;
  // A damaged path (no points) fails like a missing one.
  if (n < 1) return fail(self, body);
  for (int32_t i = 0; i + 1 < n; ++i)
    point(body, i).segment_length = length(sub(point(body, i + 1).position, point(body, i).position)).to_float();
  if (b.flags & B14_CLOSED_PATH)
    point(body, n - 1).segment_length = length(sub(point(body, 0).position, point(body, n - 1).position)).to_float();
  b.final_arrive = b.flags & B10_ARRIVE;
  b.final_stop = b.flags & B10_STOP;
  b.flags &= ~(B10_ARRIVE | B10_STOP);
  if (n == 1) b.start_index = 0;
  if (b.start_index == -1) {
    GuestStackFrame frame;
    const uint32_t p = frame.alloc(sizeof(Vec3));
    if (!p) return fail(self, body);
    guest_write(p, guest_ref<EntityBase>(owner).position);
    const int32_t nearest = behaviour14_find_nearest_segment(self, p);
    b14(body).start_index = nearest;
  }
  Behaviour14Body& s = b14(body);
  s.current_index = s.start_index;
  if (s.start_index < 0 || s.start_index > n - 1) return fail(self, body);
  const bool closed = s.flags & B14_CLOSED_PATH;
  if (!closed && s.steps_left != -1) {
    // The direction and the step count come from the caller's record unchecked: 32-bit wrapping
    // arithmetic, as the guest's.
    const int32_t end = wrap_add(s.start_index, wrap_mul(s.direction, s.steps_left));
    if (end > n - 1) s.steps_left = n - 1 - s.start_index;
    else if (end < 0) s.steps_left = s.start_index;
  }
  if (!closed && s.steps_left == -1)
    s.steps_left = s.direction > 0 ? n - 1 - s.start_index : s.direction < 0 ? s.start_index : 0;
  s.leg_steps = unlimited_ping_pong ? n - 1 : s.steps_left;
  if (s.leg_steps == 0) s.direction = 0;
  s.finished = (s.flags & (B14_CLOSED_PATH | B14_PING_PONG)) ? 1 : 0;
  if (s.direction >= 0) {
    start_move(self, owner, s.start_index);
  } else {
    s.current_index = s.start_index + 1;
    start_move(self, owner, s.start_index + 1);
  }
}

// The end of a path: the owner's unit learns the point reached and gives up its path, then the
// report (which destroys the behaviour).
void finish(uint32_t self, uint32_t body, uint32_t unit, int32_t next, uint32_t outcome) {
  const uint32_t owner = b14(body).head.owner;
  if (unit) {
    send_message_word(MSG_ROUTE_POINT, self, owner, static_cast<uint32_t>(next));
    release_attachment(unit);
  }
  clssys_update_link(self, body, 0, outcome, 1);
}

void on_report(uint32_t self, uint32_t body, uint32_t data) {
  const uint32_t outcome = data ? guest_read<BehaviourReport>(data).outcome : 0;
  const uint32_t owner_handle = b14(body).head.owner;
  const uint32_t owner = resolve_handle(owner_handle);
  const uint32_t unit = owner ? actor_info_record(owner_handle, owner) : 0;
  const int32_t n = b14(body).path ? path_of(body).point_count : 0;
  // A count changed to 0 under a running follower cannot be divided by: the point is the current one.
  const int32_t next = n > 0 ? (b14(body).current_index + n + b14(body).direction) % n : b14(body).current_index;
  if (!outcome) {
    b14(body).finished = 0;
    if (unit) release_attachment(unit);
    clssys_update_link(self, body, 0, 0, 1);
    return;
  }
  Behaviour14Body& b = b14(body);
  if (b.steps_left == 0) {
    if (!(b.flags & B14_PING_PONG)) {
      b.finished = 1;
      return finish(self, body, unit, next, 1);
    }
    b.flags &= ~(B10_ARRIVE | B10_STOP);
    b.direction = -b.direction;
    b.steps_left = b.leg_steps;
  }
  if (n < 1) return finish(self, body, unit, next, 0);
  // `next` is the point just reached (taken with the direction before a reversal): the next move
  // starts there, so a reversal sends the owner back the way it came.
  b.current_index = next;
  if (owner) next_move(self, owner, next);
}

}  // namespace

uint32_t behaviour14_attach(uint32_t held, uint32_t record) {
  return behaviour_attach_replace(B14_CLASS, held, record, sizeof(Behaviour14InitRecord));
}

uint32_t behaviour14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  return behaviour_child_runner_message(header, body, state, message, data, {&setup, &on_report});
}
