// The followers that run a steering engine as their child: behaviour 13 re-aims it every update
// at a point beside a moving target and passes its reports on; behaviour 14 leads it along open,
// closed and back-and-forth paths, joining at the nearest segment when told no start. The owner
// is put onto each target in turn (it has no motion routine), so that every tick is an arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/game/entity_motion/motion_class_block.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;


class Followers : public OwnerTest {
 protected:
  void SetUp() override {
    OwnerTest::SetUp();
    plant(PASS_DISTANCE_FACTOR_ADDR, 2.0f);
  }
  // A path of the given points, pass distance 0.5.
  static uint32_t path(const std::vector<Vec3>& points) {
    const uint32_t p = crt_calloc(static_cast<uint32_t>(points.size()), sizeof(FollowPathPoint));
    for (size_t i = 0; i < points.size(); ++i) guest_ref<FollowPathPoint>(p + 32 * static_cast<uint32_t>(i)).position = points[i];
    FollowPathRecord r{};
    r.point_count = static_cast<int32_t>(points.size());
    r.points = p;
    r.pass_distance = 0.5f;
    return guest_copy(r);
  }
  Behaviour14InitRecord follow(uint32_t path_record, uint32_t flags, int32_t start, int32_t steps, int32_t direction) {
    Behaviour14InitRecord r{};
    r.head = {owner_, 0};
    r.seek_weight = 1;
    r.flags = flags;
    r.path = path_record;
    r.start_index = start;
    r.steps = steps;
    r.direction = direction;
    r.arrival_radius = 1;
    r.max_speed = 1;
    return r;
  }
  uint32_t child_of14(uint32_t h) { return guest_ref<Behaviour14Body>(resolve_handle(h)).child; }
  // The indices of the points the child is sent to, the owner put onto each in turn, for at most
  // `moves` moves or until the follower ends.
  std::vector<int> targets(uint32_t h, const std::vector<Vec3>& points, int moves) {
    std::vector<int> seen;
    for (int m = 0; m < moves && resolve_handle(h); ++m) {
      const Vec3 t = b10(child_of14(h)).target;
      int index = -1;
      for (size_t i = 0; i < points.size(); ++i)
        if (points[i].x == t.x && points[i].y == t.y && points[i].z == t.z) index = static_cast<int>(i);
      seen.push_back(index);
      body(owner_).position = t;
      tick();
    }
    return seen;
  }
};

TEST_F(Followers, TheTargetFollowerReaimsItsChildAndPassesItsReportsOn) {
  const uint32_t target = another({0, 0, 30});
  body(target).velocity = {};
  Behaviour13InitRecord r{};
  r.head = {owner_, 0};
  r.seek_weight = 1;
  r.flags = B10_PASS_CHECK;
  r.target = target;
  r.offset = {2, 0, 0};
  r.arrival_radius = 1.5f;
  r.max_speed = 1;
  const uint32_t h = behaviour13_attach(0, guest_copy(r));
  ASSERT_NE(resolve_handle(h), 0u);
  body(owner_).behaviour_handles[0] = h;
  const uint32_t child = guest_ref<Behaviour13Body>(resolve_handle(h)).child;
  // Messages neither has a use for (the fire command) go unanswered, by the follower and its child.
  EXPECT_EQ(send_message(MSG_LINK, 0, h, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_LINK, 0, child, 0, 0), 0u);
  // The child works for the follower, survives its reports and (a non-planar owner) probes its way.
  EXPECT_EQ(b10(child).head.report_to, h);
  EXPECT_EQ(b10(child).flags, B10_PASS_CHECK | B10_KEEP_ALIVE | B10_PROBE_BLOCKED);
  EXPECT_EQ(b10(child).target.x, 2.0f);
  EXPECT_EQ(b10(child).target.z, 30.0f);
  // Pass vector: towards the aim point, arrival radius x factor 2 = 3 long.
  EXPECT_NEAR(std::hypot(b10(child).pass_vector.x, b10(child).pass_vector.z), 3.0f, 1e-5f);
  // The target moves: the child's target follows at the next update.
  body(target).position = {10, 0, 20};
  tick();
  EXPECT_EQ(b10(child).target.x, 12.0f);
  EXPECT_EQ(b10(child).target.z, 20.0f);
  // The owner reaches the aim point: the child's arrival goes on to the owner as {0, 1}, from
  // the follower, which stays.
  body(owner_).position = {12, 0, 20};
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, h);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  tick();  // the target stands still: no repeated arrival
  EXPECT_EQ(g_reports.size(), 1u);
  // The target dies: {0, 0}, and the follower takes its child with it, its slot keeping no
  // handle of the child.
  const uint32_t follower_body = resolve_handle(h);
  destroy_object(target);
  tick();
  EXPECT_EQ(guest_read<uint32_t>(follower_body + CHILD_RUNNER_CHILD_OFFSET), 0u);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[1].kind, 0u);
  EXPECT_EQ(g_reports[1].outcome, 0u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(resolve_handle(child), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
  // The owner gone, the target still there: the same end, told to the report target.
  const uint32_t watcher = another({0, 0, 0}), gone = another({0, 0, 0}), still = another({5, 0, 5});
  destroy_object(gone);
  r.head.report_to = watcher;
  r.target = still;
  const uint32_t again = behaviour13_attach(0, guest_copy(r));
  ASSERT_NE(resolve_handle(again), 0u);
  const uint32_t second = guest_ref<Behaviour13Body>(resolve_handle(again)).child;
  guest_ref<Behaviour13Body>(resolve_handle(again)).head.owner = gone;
  g_reports.clear();
  tick();
  EXPECT_EQ(resolve_handle(again), 0u);
  EXPECT_EQ(resolve_handle(second), 0u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].receiver, watcher);
  EXPECT_EQ(g_reports[0].outcome, 0u);
}

TEST_F(Followers, APlanarOwnersTargetFollowerDoesNotProbeAndOneWithoutATargetEndsAtSetUp) {
  const uint32_t flat = mover({5, 0, 0}, motion_test::motion_class_block({.class_value = 1}));
  const uint32_t target = another({-4, 0, 30});
  body(target).velocity = {};
  Behaviour13InitRecord r{};
  r.head = {flat, 0};
  r.seek_weight = 1;
  r.target = target;
  r.offset = {0, 0, -2};
  r.arrival_radius = 1.5f;
  r.max_speed = 1;
  const uint32_t h = behaviour13_attach(0, guest_copy(r));
  ASSERT_NE(resolve_handle(h), 0u);
  const uint32_t child = guest_ref<Behaviour13Body>(resolve_handle(h)).child;
  EXPECT_EQ(b10(child).flags, B10_KEEP_ALIVE);  // planar: no probing; no pass check asked
  EXPECT_EQ(b10(child).target.x, -4.0f);
  EXPECT_EQ(b10(child).target.z, 28.0f);
  EXPECT_EQ(b10(child).pass_vector.x, 0.0f);
  EXPECT_EQ(b10(child).pass_vector.z, 0.0f);
  // A target already gone: the follower ends at set-up, telling its owner {0, 0}, and makes no child.
  destroy_object(target);
  g_reports.clear();
  const uint32_t gone = behaviour13_attach(0, guest_copy(r));
  EXPECT_EQ(resolve_handle(gone), 0u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].receiver, flat);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
}

TEST_F(Followers, PathsRunOpenClosedAndBackAndForth) {
  const std::vector<Vec3> line{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
  const std::vector<Vec3> square{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  const struct {
    const char* what;
    const std::vector<Vec3>* points;
    uint32_t flags;
    int32_t start, steps, direction;
    Vec3 owner_at;
    std::vector<int> targets;
    int reports;  // -1: still running
  } cases[] = {
      {"open forward", &line, 0, 1, -1, 1, {10, 0, 0}, {2, 3, 4}, 1},
      {"open backward", &line, 0, 3, -1, -1, {30, 0, 0}, {3, 2, 1}, 1},
      {"open, steps cut at the end", &line, 0, 3, 10, 1, {30, 0, 0}, {4}, 1},
      {"open, no direction: the start point alone", &line, 0, 2, -1, 0, {20, 0, 0}, {2}, 1},
      // -1 x INT32_MIN wraps to INT32_MIN in 32 bits: the end lies below the first point.
      {"open backward, a step count whose product wraps", &line, 0, 3, INT32_MIN, -1, {30, 0, 0}, {3, 2, 1}, 1},
      {"closed wraps", &square, B14_CLOSED_PATH, 0, -1, 1, {0, 0, 0}, {1, 2, 3, 0, 1, 2}, -1},
      {"back and forth, unlimited", &line, B14_PING_PONG, 0, -1, 1, {0, 0, 0}, {1, 2, 3, 4, 3, 2, 1, 0, 1}, -1},
      {"back and forth from the middle: whole legs",
       &line,
       B14_PING_PONG,
       2,
       -1,
       1,
       {20, 0, 0},
       {3, 4, 3, 2, 1, 0, 1},
       -1},
      {"back and forth, legs of two", &line, B14_PING_PONG, 0, 2, 1, {0, 0, 0}, {1, 2, 1, 0, 1, 2}, -1},
      {"nearest segment, from behind its start", &line, 0, -1, -1, 1, {-5, 0, 1}, {0, 1, 2, 3, 4}, 1},
      // Level with the first point, square to the path: that counts as before it.
      {"nearest segment, level with its start", &line, 0, -1, -1, 1, {0, 0, 3}, {0, 1, 2, 3, 4}, 1},
      {"nearest segment, alongside", &line, 0, -1, -1, 1, {24, 0, 3}, {3, 4}, 1},
      {"nearest segment, alongside the last", &line, 0, -1, -1, 1, {34, 0, 3}, {4}, 1},
      {"nearest segment, the closing side of a closed path",
       &square,
       B14_CLOSED_PATH,
       -1,
       -1,
       1,
       {-1, 0, 4},
       {0, 1, 2},
       -1},
      // As far from the end of segment 1 as from the start of segment 2: the lower one, joined
      // from beyond its end going backwards.
      {"nearest segment, a tie", &line, 0, -1, -1, -1, {20, 0, 5}, {2, 1, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    body(owner_).position = c.owner_at;
    const uint32_t h = behaviour14_attach(slot0(owner_), guest_copy(follow(path(*c.points), c.flags, c.start, c.steps, c.direction)));
    ASSERT_NE(resolve_handle(h), 0u);
    // A path without an end (closed, back and forth) counts as finished from the start.
    EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).finished, c.reports < 0 ? 1u : 0u);
    body(owner_).behaviour_handles[0] = h;
    EXPECT_EQ(targets(h, *c.points, static_cast<int>(c.targets.size())), c.targets);
    if (c.reports < 0) {
      EXPECT_TRUE(g_reports.empty());
      EXPECT_NE(resolve_handle(h), 0u);
    } else {
      // The path is done: one report {0, 1} from the follower, which has gone with its child.
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].sender, h);
      EXPECT_EQ(g_reports[0].outcome, 1u);
      EXPECT_EQ(resolve_handle(h), 0u);
      EXPECT_EQ(slot0(owner_), 0u);
    }
  }
}

// An open path of three points whose point array holds a fourth beside the owner: the search for
// the nearest segment keeps to the path's own two segments.
TEST_F(Followers, TheNearestSegmentOfAnOpenPathIsOneOfItsOwn) {
  const std::vector<Vec3> points{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 10}};
  const uint32_t p = path(points);
  guest_ref<FollowPathRecord>(p).point_count = 3;
  body(owner_).position = {21, 0, 9};
  const uint32_t h = behaviour14_attach(0, guest_copy(follow(p, 0, -1, -1, 1)));
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).start_index, 1);
  EXPECT_EQ(b10(child_of14(h)).target.x, 20.0f);
  EXPECT_EQ(b10(child_of14(h)).target.z, 0.0f);
  // The same three points once run as a closed path keep the closing side's length in their last
  // point; open again, that side still does not count, though the owner stands beside it.
  const uint32_t square = path({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
  guest_ref<FollowPathPoint>(guest_ref<FollowPathRecord>(square).points + 2 * sizeof(FollowPathPoint)).segment_length =
      std::sqrt(200.0f);
  body(owner_).position = {3, 0, 6};  // 2.1 from the closing side, 6 from the first, 7 from the second
  const uint32_t open = behaviour14_attach(h, guest_copy(follow(square, 0, -1, -1, 1)));
  ASSERT_NE(resolve_handle(open), 0u);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(open)).start_index, 0);
  EXPECT_EQ(b10(child_of14(open)).target.x, 10.0f);
  // Searched again once the owner is gone: no segment, and not behind a start.
  const uint32_t at = guest_copy(Vec3{3, 0, 6});
  EXPECT_EQ(behaviour14_find_nearest_segment(open, at), 0);
  // A path record that has lost its point array has no segment, whatever its count says (the low
  // page, holding its pattern, is not taken for the points).
  const uint32_t square_points = guest_ref<FollowPathRecord>(square).points;
  guest_ref<FollowPathRecord>(square).points = 0;
  fill_low_guest_page();
  EXPECT_EQ(behaviour14_find_nearest_segment(open, at), -1);
  guest_ref<FollowPathRecord>(square).points = square_points;
  // Without stack for the scratch point of a moved path, no segment either.
  guest_ref<Behaviour14Body>(resolve_handle(open)).behind_start = 1;
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::StackFrame; });
  const int32_t without_stack = behaviour14_find_nearest_segment(open, at);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(without_stack, -1);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(open)).behind_start, 0u);
  destroy_object(owner_);
  ASSERT_NE(resolve_handle(open), 0u);
  guest_ref<Behaviour14Body>(resolve_handle(open)).behind_start = 1;
  EXPECT_EQ(behaviour14_find_nearest_segment(open, at), -1);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(open)).behind_start, 0u);
}

TEST_F(Followers, TheClosingSideOfAClosedPathRunsFromItsLastPointBackToItsFirst) {
  // Beside the closing side of a square off the origin (from point 3 back to point 0), 1 from it
  // and more than 5 from any other side: the follower joins the path there.
  const uint32_t square = path({{20, 0, -30}, {30, 0, -30}, {30, 0, -20}, {20, 0, -20}});
  body(owner_).position = {19, 0, -25};
  const uint32_t h = behaviour14_attach(0, guest_copy(follow(square, B14_CLOSED_PATH, -1, -1, 1)));
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).start_index, 3);
  // Set-up stored the closing side's length (10) in the last point.
  const uint32_t points = guest_ref<FollowPathRecord>(square).points;
  EXPECT_EQ(guest_ref<FollowPathPoint>(points + 3 * sizeof(FollowPathPoint)).segment_length, 10.0f);
  // Cut to its first point, the closed path keeps one side, from that point back to itself, with
  // the length stored there (10): a point anywhere lies before it.
  guest_ref<FollowPathRecord>(square).point_count = 1;
  EXPECT_EQ(behaviour14_find_nearest_segment(h, guest_copy(Vec3{40, 0, 5})), 0);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).behind_start, 1u);
  // A follower already gone has no segment.
  destroy_object(h);
  EXPECT_EQ(behaviour14_find_nearest_segment(h, guest_copy(Vec3{19, 0, -25})), -1);
}

TEST_F(Followers, AnOpenPathsMoveCountIsHeldToThePointsThereAre) {
  // Four points: a count that would end past the last point is cut to the moves up to it, one
  // that would end before the first to the moves back to it; one that ends on the last point
  // (a stride of three, or a follower standing still on it) is kept; -1 takes all there are.
  const uint32_t p = path({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
  const struct {
    int32_t start, steps, direction, leg_steps;
  } cases[] = {
      {0, 1, 3, 1}, {3, 2, 0, 2}, {0, 5, 1, 3}, {1, 2, 1, 2}, {2, 4, -1, 2}, {1, -1, -1, 1}, {1, -1, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.steps << " " << c.direction);
    body(owner_).position = {-5, 0, 7};
    const uint32_t h = behaviour14_attach(0, guest_copy(follow(p, 0, c.start, c.steps, c.direction)));
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).leg_steps, c.leg_steps);
    destroy_object(h);
  }
}

TEST_F(Followers, AReportAfterTheOwnersDeathEndsTheFollowerWithoutAUnitToRelease) {
  // A follower kept outside the owner's slots outlives the owner; its child's failure report then
  // ends it, with no unit record to give a path up (nothing written anywhere).
  const uint32_t h = behaviour14_attach(0, guest_copy(follow(path({{3, 0, 4}, {13, 0, 4}}), 0, 0, -1, 1)));
  ASSERT_NE(resolve_handle(h), 0u);
  const uint32_t child = child_of14(h);
  destroy_object(owner_);
  ASSERT_NE(resolve_handle(h), 0u);
  fill_low_guest_page();
  send_message(MSG_BEHAVIOUR_REPORT, child, h, guest_copy(BehaviourReport{0, 0}), sizeof(BehaviourReport));
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_TRUE(low_guest_page_kept());
}

// The followers and the movers live in the default state alone: called in any other state their
// handlers take nothing (not even MSG_DESTROY, so the framework falls back to the default state),
// and the object, its tick and a follower's child stay.
TEST_F(Followers, OutsideTheDefaultStateTheHandlersTakeNothing) {
  Behaviour13InitRecord r13{};
  r13.head = {owner_, 0};
  r13.target = another({0, 0, 30});
  r13.arrival_radius = 1;
  const struct {
    const char* what;
    uint32_t h;
    uint32_t (*handler)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  } cases[] = {
      {"target follower", behaviour13_attach(0, guest_copy(r13)), &behaviour13_handle_message},
      {"path follower", behaviour14_attach(0, guest_copy(follow(path({{3, 0, 4}, {13, 0, 4}}), 0, 0, -1, 1))),
       &behaviour14_handle_message},
      {"steering engine", behaviour10_attach(0, guest_copy(seek(owner_, {0, 0, 9}))), &behaviour10_handle_message},
      {"arriving mover", respawn_system_object16(0, guest_copy(Behaviour16InitRecord{{owner_, 0}, 0, {0, 0, 9}, 1})),
       &behaviour16_handle_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t b = resolve_handle(c.h);
    ASSERT_NE(b, 0u);
    const uint32_t child = guest_read<uint32_t>(b + CHILD_RUNNER_CHILD_OFFSET);
    const uint32_t tick_word = header(c.h).tick;
    MessageRecord m{};
    m.id = MSG_DESTROY;
    m.target = c.h;
    EXPECT_EQ(c.handler(b - INSTANCE_HEADER_SIZE, b, 2, guest_copy(m), 0, 0), 0u);
    EXPECT_EQ(resolve_handle(c.h), b);
    EXPECT_EQ(header(c.h).tick, tick_word);
    if (c.handler == &behaviour13_handle_message || c.handler == &behaviour14_handle_message) {
      EXPECT_NE(resolve_handle(child), 0u);
      EXPECT_EQ(guest_read<uint32_t>(b + CHILD_RUNNER_CHILD_OFFSET), child);
    }
    destroy_object(c.h);
  }
}

// Off the path's one segment, before its start or beyond its end: the follower is behind its
// start only when it would run on into the segment from there (forwards before the start,
// backwards beyond the end); a follower that does not move along the path (direction 0) never is.
TEST_F(Followers, BehindTheStartFollowsTheSideOfTheSegmentAndTheDirection) {
  const uint32_t p = path({{5, 0, 3}, {15, 0, 3}});
  body(owner_).position = {7, 0, 4};
  const struct {
    int32_t direction;
    Vec3 point;
    uint32_t behind;
  } cases[] = {
      {1, {2, 0, 3}, 1},  {0, {2, 0, 3}, 0},  {-1, {2, 0, 3}, 0},
      {-1, {18, 0, 3}, 1}, {0, {18, 0, 3}, 0}, {1, {18, 0, 3}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << ", x " << c.point.x);
    // Started at the end it runs from (backwards from the last point), so it has a step to go.
    const uint32_t h = behaviour14_attach(0, guest_copy(follow(p, 0, c.direction < 0 ? 1 : 0, -1, c.direction)));
    ASSERT_NE(resolve_handle(h), 0u);
    guest_ref<Behaviour14Body>(resolve_handle(h)).behind_start = 1 - c.behind;
    EXPECT_EQ(behaviour14_find_nearest_segment(h, guest_copy(c.point)), 0);
    EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).behind_start, c.behind);
    destroy_object(h);
  }
}

// A stride of two on an open path of three points whose point array holds two more: the second
// move would pass the end and is held to the last point instead. That is the point the owner
// stands on, so no new arrival comes: the follower waits there, still running.
TEST_F(Followers, AStridePastTheEndOfAnOpenPathIsHeldToItsLastPoint) {
  const std::vector<Vec3> points{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
  const uint32_t p = path(points);
  guest_ref<FollowPathRecord>(p).point_count = 3;
  const uint32_t h = behaviour14_attach(0, guest_copy(follow(p, 0, 0, -1, 2)));
  ASSERT_NE(resolve_handle(h), 0u);
  body(owner_).behaviour_handles[0] = h;
  EXPECT_EQ(targets(h, points, 3), (std::vector<int>{2, 2, 2}));
  EXPECT_TRUE(g_reports.empty());
  EXPECT_NE(resolve_handle(h), 0u);
}

// The mirror case: a stride of minus two from point 3 of an open path of five points. Run
// backwards the first move counts from the point after the start (4 - 2 = 2), the next goes to
// 0, and the one after would pass the start (-2) and is held to the first point.
TEST_F(Followers, AStrideBackPastTheStartOfAnOpenPathIsHeldToItsFirstPoint) {
  const std::vector<Vec3> points{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
  body(owner_).position = points[3];
  const uint32_t h = behaviour14_attach(0, guest_copy(follow(path(points), 0, 3, -1, -2)));
  ASSERT_NE(resolve_handle(h), 0u);
  body(owner_).behaviour_handles[0] = h;
  EXPECT_EQ(targets(h, points, 3), (std::vector<int>{2, 0, 0}));
  EXPECT_TRUE(g_reports.empty());
  EXPECT_NE(resolve_handle(h), 0u);
}

TEST_F(Followers, TheFinalMoveArrivesAndStopsAndAFailureOrABadPathEndsTheFollower) {
  const uint32_t rec = unit(owner_);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
  r.route = 0x1234;  // the unit's path (a handle that names no object)
  // The pass test points along the leg after the target: a path bent at each point.
  const std::vector<Vec3> bent{{0, 0, 0}, {10, 0, 0}, {10, 0, 20}, {30, 0, 20}};
  const uint32_t along = behaviour14_attach(0, guest_copy(follow(path(bent), 0, 0, -1, 1)));
  EXPECT_EQ(b10(child_of14(along)).pass_vector.x, 0.0f);
  EXPECT_EQ(b10(child_of14(along)).pass_vector.z, 0.5f);
  destroy_object(along);
  const std::vector<Vec3> line{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  body(owner_).position = {0, 0, 0};
  uint32_t h = behaviour14_attach(0, guest_copy(follow(path(line), B10_ARRIVE | B10_STOP, 0, -1, 1)));
  body(owner_).behaviour_handles[0] = h;
  // Only the final move carries arrive and stop; every move carries keep-alive and the pass test.
  EXPECT_EQ(b10(child_of14(h)).flags, B10_KEEP_ALIVE | B10_PASS_CHECK);
  EXPECT_EQ(b10(child_of14(h)).pass_vector.x, 0.5f);  // along the path, pass distance long
  targets(h, line, 1);
  EXPECT_EQ(b10(child_of14(h)).flags, B10_KEEP_ALIVE | B10_PASS_CHECK | B10_ARRIVE | B10_STOP);
  targets(h, line, 1);
  EXPECT_EQ(r.route, 0u);  // the unit gave its path up
  EXPECT_EQ(r.previous_route, 0x1234u);
  r.route = 0x1235;
  // The child fails (its target outside the world): {0, 0}, the unit gives up its path.
  g_reports.clear();
  h = behaviour14_attach(0, guest_copy(follow(path(line), 0, 0, -1, 1)));
  set_world_bounds({-5, -5, -5}, {5, 5, 5});
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(r.previous_route, 0x1235u);
  // Bad paths from level data: no points, a count below 1, a start outside the path.
  FollowPathRecord empty{};
  empty.points = crt_calloc(1, sizeof(FollowPathPoint));
  const uint32_t bad[] = {guest_copy(FollowPathRecord{}), guest_copy(empty), path(line)};
  for (const uint32_t p : bad) {
    g_reports.clear();
    const uint32_t b = behaviour14_attach(0, guest_copy(follow(p, 0, p == bad[2] ? 3 : 0, -1, 1)));
    EXPECT_EQ(resolve_handle(b), 0u);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].kind, 0u);
    EXPECT_EQ(g_reports[0].outcome, 0u);
  }
}

TEST_F(Followers, APathRelativeToAReferenceMovesAndTurnsWithIt) {
  const uint32_t ref = another({100, 0, 0});
  // A quarter turn: the reference's forward axis (column 2) points along +x.
  body(ref).orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  const std::vector<Vec3> line{{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
  Behaviour14InitRecord r = follow(path(line), 0, 0, -1, 1);
  r.reference = ref;
  const uint32_t moved = behaviour14_attach(0, guest_copy(r));
  EXPECT_EQ(b10(child_of14(moved)).target.x, 100.0f);
  EXPECT_EQ(b10(child_of14(moved)).target.z, 10.0f);
  r.flags = B14_ROTATE_WITH_REFERENCE;
  const uint32_t turned = behaviour14_attach(moved, guest_copy(r));
  EXPECT_EQ(b10(child_of14(turned)).target.x, 110.0f);
  EXPECT_EQ(b10(child_of14(turned)).target.z, 0.0f);
}

// Without a start segment, a path relative to a reference is joined at the segment nearest the
// owner in world coordinates: the path's points moved (and turned) with the reference first.
TEST_F(Followers, TheNearestSegmentOfAPathRelativeToAReferenceIsFoundInTheWorld) {
  // The references stand outside the level's box: the points move with the reference's own
  // position, not with one confined to the box.
  set_level_box({-50, -50, -50}, {50, 50, 50});
  const std::vector<Vec3> line{{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
  const struct {
    const char* what;
    uint32_t flags;
    Vec3 reference_at;
    Mat3 turn;
    Vec3 owner_at;
    int32_t segment;
    Vec3 first_target;
  } cases[] = {
      // Beside the moved first segment (in the path's own frame it would be nearer the second).
      {"moved", 0, {0, 0, 100}, motion_test::identity3(), {1, 0, 103}, 0, {0, 0, 110}},
      // Beside the turned second segment (unturned, the first lies nearest).
      {"turned",
       B14_ROTATE_WITH_REFERENCE,
       {100, 0, 0},
       Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
       {117, 0, 1},
       1,
       {120, 0, 0}},
  };
  uint32_t h = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t ref = another(c.reference_at);
    body(ref).orientation = c.turn;
    body(owner_).position = c.owner_at;
    Behaviour14InitRecord r = follow(path(line), c.flags, -1, -1, 1);
    r.reference = ref;
    h = behaviour14_attach(h, guest_copy(r));
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(h)).start_index, c.segment);
    const Vec3 t = b10(child_of14(h)).target;
    EXPECT_EQ(t.x, c.first_target.x);
    EXPECT_EQ(t.z, c.first_target.z);
  }
}

}  // namespace
