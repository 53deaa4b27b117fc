// Routes over the marker graph: nearest markers, the depth-first search with its back-off and
// its shortcuts, the route limit, and a unit walking its route one marker per idle call.
#include <gtest/gtest.h>

#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t SIZED = 11;  // a class of size 1.5: reach 2 x 1.5 = 3

struct Node {
  Vec3 at;
  std::vector<int32_t> links;
};

class MarkerRoutes : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();
    plant(FLOAT_FOUR_ADDR, 2.0f);
    plant(ROUTE_REPLAN_DISTANCE_ADDR, 10.0f);
    plant(ROUTE_FAR_DISTANCE_ADDR, -1.0f);
    add_test_class(SIZED, ClassRole{make_class_block({.collision_radius = 1.5f})});
  }
  MarkerRecord& m(int32_t n) { return guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + n * sizeof(MarkerRecord)); }
  void graph(const std::vector<Node>& nodes) {
    marker_table_clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
      MarkerRecord& r = m(static_cast<int32_t>(i));
      r.position = nodes[i].at;
      r.link_count = static_cast<int32_t>(nodes[i].links.size());
      for (size_t j = 0; j < nodes[i].links.size(); ++j) r.links[j] = nodes[i].links[j];
    }
    guest_write<int32_t>(MARKER_COUNT_ADDR, static_cast<int32_t>(nodes.size()));
  }
  uint32_t at(Vec3 p) {
    const uint32_t a = frame_.alloc(sizeof(Vec3));
    guest_write(a, p);
    return a;
  }
  // Searches from start to goal: the result and the route.
  std::pair<uint32_t, std::vector<int32_t>> find(int32_t start, int32_t goal, int32_t found = 0) {
    GuestStackFrame f;
    const uint32_t s = f.alloc<RouteSearch>();
    guest_ref<RouteSearch>(s).found = found;
    const uint32_t ok = route_search(s, start, goal);
    const RouteSearch& r = guest_ref<RouteSearch>(s);
    return {ok, {r.route, r.route + r.count}};
  }
  // A unit of the sized class standing by marker 0 (flag 0x8: it walks the markers) that has
  // planned its route to `to`; then made idle, its orders removed, so that the next call walks on.
  struct Walker {
    uint32_t entity, unit;
  };
  Walker routed_unit(Vec3 to) {
    const uint32_t e = spawn({.position = {1, 0, 1}}, SIZED);
    const uint32_t u = unit(e);
    guest_ref<ActorInfoRecord>(u).flags = 0x8;
    route_follow_position(u, resolve_handle(e), at(to));
    return {e, u};
  }
  void make_idle(const Walker& w) {
    for (uint32_t& slot : body(w.entity).behaviour_handles) destroy_object(slot), slot = 0;
    guest_ref<ActorInfoRecord>(w.unit).status &= ~0x4u;
  }
  GuestStackFrame frame_;
};

TEST_F(MarkerRoutes, NearestMarkersInThePlane) {
  // Plane distance: the larger of the x and z differences, y ignored.
  graph({{{10, 0, 0}, {}}, {{0, 50, 4}, {}}, {{-4, 0, 0}, {}}, {{0, 0, 9}, {}}});
  EXPECT_EQ(marker_plane_distance(3, at({1, -20, 2})), 7.0f);
  EXPECT_EQ(marker_plane_distance(4, at({0, 0, 0})), -1.0f);  // outside the table: the far distance
  EXPECT_EQ(marker_plane_distance(-1, at({0, 0, 0})), -1.0f);
  EXPECT_EQ(marker_nearest(at({0, 0, 0})), 1);                  // 4 beats 4 later (marker 2), 9, 10
  EXPECT_EQ(marker_nearest_beyond(at({0, 0, 0}), 5.0f), 3);
  EXPECT_EQ(marker_nearest_beyond(at({0, 0, 0}), 11.0f), -1);
  guest_write<int32_t>(MARKER_COUNT_ADDR, 0);
  EXPECT_EQ(marker_nearest(at({0, 0, 0})), -1);
}

TEST_F(MarkerRoutes, SearchesTakeTheLinkNearestTheGoalBackOffAndShortenTheRoute) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    int32_t start, goal;
    uint32_t ok;
    std::vector<int32_t> route;
  };
  const Case cases[] = {
      {"a chain: the start itself is not stored",
       {{{0, 0, 0}, {1}}, {{10, 0, 0}, {2}}, {{20, 0, 0}, {}}}, 0, 2, 1, {1, 2}},
      // B (1) links C (2, nearer the goal) and E (3); C links E, E the goal F (4): [B, C, E, F]
      // shortened to [B, E, F] (B links E).
      {"a shortcut",
       {{{-10, 0, 0}, {1}}, {{0, 0, 0}, {3, 2}}, {{25, 0, -5}, {3}}, {{20, 0, 10}, {4}}, {{30, 0, 0}, {}}}, 0, 4, 1,
       {1, 3, 4}},
      // B links a dead end D (2, nearest the goal) and C (3): D is left, C taken.
      {"a dead end backed off",
       {{{-10, 0, 0}, {1}}, {{0, 0, 0}, {2, 3}}, {{29, 0, 0}, {}}, {{10, 0, 9}, {4}}, {{30, 0, 0}, {}}}, 0, 4, 1,
       {1, 3, 4}},
      // Links at the same distance from the goal keep their slot order (the same route on every build).
      {"a tie", {{{0, 0, 0}, {2, 1}}, {{20, 0, 5}, {3}}, {{20, 0, -5}, {3}}, {{30, 0, 0}, {}}}, 0, 3, 1, {2, 3}},
      // The start's nearest link is a dead end: once the route is empty again the search ends,
      // without trying the start's other link.
      {"an emptied route", {{{0, 0, 0}, {1, 2}}, {{29, 0, 0}, {}}, {{10, 0, 9}, {3}}, {{30, 0, 0}, {}}}, 0, 3, 0, {}},
      // B links back to the start A (nearer the goal than C): the expanded start is closed, so C
      // is taken.
      {"an expanded marker is closed",
       {{{0, 0, 0}, {1}}, {{-20, 0, 0}, {0, 2}}, {{-20, 0, -5}, {3}}, {{0, 0, 30}, {}}}, 0, 3, 1, {1, 2, 3}},
      // B (2) links D (3, above the goal: as near it in the plane, and first by slot) and the goal
      // (marker 0); D is a dead end, so once it is backed off the goal is the only open marker
      // left, and the search still goes on to it.
      {"a goal that is the last open marker",
       {{{30, 0, 0}, {}}, {{0, 0, 0}, {2}}, {{10, 0, 0}, {3, 0}}, {{30, 8, 0}, {2}}}, 1, 0, 1, {2, 0}},
      {"an unreachable goal", {{{0, 0, 0}, {1}}, {{10, 0, 0}, {0}}, {{20, 0, 0}, {}}}, 0, 2, 0, {}},
      {"a start with no links", {{{0, 0, 0}, {}}, {{10, 0, 0}, {}}}, 0, 1, 0, {}},
      {"a goal outside the table", {{{0, 0, 0}, {1}}, {{10, 0, 0}, {}}}, 0, 2, 0, {}},
      // A link outside the table (damaged data) is never taken.
      {"a broken link", {{{0, 0, 0}, {7, 1}}, {{10, 0, 0}, {2}}, {{20, 0, 0}, {}}}, 0, 2, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    graph(c.nodes);
    const auto [ok, route] = find(c.start, c.goal);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) { EXPECT_EQ(route, c.route) << c.what; }
  }
}

TEST_F(MarkerRoutes, AStartAtTheGoalAndTheRouteLimit) {
  graph({{{0, 0, 0}, {1, 2}}, {{10, 0, 0}, {}}, {{3, 0, 0}, {}}});
  route_reset_markers();
  // A start or goal outside the table measures nothing.
  for (const auto& [start, goal] : {std::pair{0, 3}, std::pair{-1, 1}}) {
    route_prepare_distances(start, goal);
    EXPECT_EQ(m(1).route_c, 0.0f) << start << " " << goal;
    EXPECT_EQ(m(1).route_d, 0.0f) << start << " " << goal;
  }
  route_prepare_distances(0, 0);
  EXPECT_EQ(find(0, 0), (std::pair<uint32_t, std::vector<int32_t>>{1, {2}}));  // its best link
  EXPECT_EQ(find(0, 0, 1).second, std::vector<int32_t>{});                    // already found
  // A closed marker sorts after the open ones: the open link is taken, however near the closed
  // one; with every link closed nothing is.
  m(2).route_a = 0;
  EXPECT_EQ(find(0, 0), (std::pair<uint32_t, std::vector<int32_t>>{1, {1}}));
  m(1).route_a = m(2).route_a = 0;
  EXPECT_EQ(find(0, 0), (std::pair<uint32_t, std::vector<int32_t>>{1, {}}));
  route_reset_markers();
  route_prepare_distances(0, 0);
  // A table of one marker: it is start and goal, found with nothing to walk.
  graph({{{5, 0, 5}, {}}});
  EXPECT_EQ(find(0, 0), (std::pair<uint32_t, std::vector<int32_t>>{1, {}}));
  // A chain of 102 markers needs 101 entries: the search gives up at 100.
  std::vector<Node> chain;
  for (int32_t i = 0; i < 102; ++i) chain.push_back({{static_cast<float>(10 * i), 0, 0}, {i + 1}});
  chain.back().links.clear();
  graph(chain);
  EXPECT_EQ(find(0, 101).first, 0u);
  EXPECT_EQ(find(1, 101).first, 1u);
  EXPECT_EQ(find(1, 101).second.size(), 100u);
}

// The route's plane length: the first marker's start distance, then at each push the plane
// distance from the new marker back to the one pushed before it.
TEST_F(MarkerRoutes, EachPushAddsThePlaneDistanceFromThePreviousMarker) {
  graph({{{5, 0, 5}, {}}, {{15, 0, 9}, {}}, {{9, 0, 30}, {}}});
  m(0).route_d = 3.5f;
  GuestStackFrame f;
  const uint32_t s = f.alloc<RouteSearch>();
  const RouteSearch& r = guest_ref<RouteSearch>(s);
  ASSERT_EQ(route_push(s, 0), 1u);
  EXPECT_EQ(r.length, 3.5f);
  ASSERT_EQ(route_push(s, 1), 1u);
  EXPECT_EQ(r.length, 13.5f);  // + the larger of 10 (x) and 4 (z)
  ASSERT_EQ(route_push(s, 2), 1u);
  EXPECT_EQ(r.length, 34.5f);  // + the larger of 6 (x) and 21 (z), from marker 1, not marker 0 (25)
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(std::vector<int32_t>(r.route, r.route + 3), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(MarkerRoutes, AUnitWalksItsRouteOneMarkerPerIdleCall) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {}}, {{500, 0, 500}, {}}});
  const uint32_t e = spawn({.position = {1, 0, 1}}, SIZED);
  const uint32_t u = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
  r.flags = 0x8;
  const uint32_t b = resolve_handle(e);
  auto steered = [&]() -> float {
    const uint32_t h = body(e).behaviour_handles[0];
    return h ? guest_ref<Behaviour10Body>(resolve_handle(h)).target.x : -1.0f;
  };
  auto idle = [&]() {
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    r.status &= ~0x4u;
    r.movement_flags = 0x6;
  };
  const uint32_t dest = at({79, 0, 2});
  route_follow_position(u, b, dest);
  EXPECT_EQ(r.path.found, 1u);
  ASSERT_EQ(r.path.entry_count, 2u);
  EXPECT_EQ(r.path.current, 0u);
  EXPECT_EQ(steered(), 40.0f);
  EXPECT_EQ(r.placement_point.x, 40.0f);
  EXPECT_EQ(r.status & 0x4, 0x4u);
  // Moving: the walk waits.
  route_follow_position(u, b, dest);
  EXPECT_EQ(r.path.current, 0u);
  // Idle: on to the last marker; the approach bits are kept for it.
  idle();
  route_follow_position(u, b, dest);
  EXPECT_EQ(r.path.current, 1u);
  EXPECT_EQ(steered(), 80.0f);
  EXPECT_EQ(r.movement_flags, 0x6u);
  // At the last marker the route already leads to the destination: it stays there.
  idle();
  route_follow_position(u, b, dest);
  EXPECT_EQ(r.path.current, 1u);
  EXPECT_EQ(steered(), 80.0f);
  // A destination with no route: found 0, no move.
  idle();
  route_follow_position(u, b, at({490, 0, 490}));
  EXPECT_EQ(r.path.found, 0u);
  EXPECT_EQ(steered(), -1.0f);
  // What a failed search left on its route is not walked either.
  r.path.destination = {79, 0, 2};
  r.path.entries[0] = 1, r.path.entries[1] = 2, r.path.entry_count = 2, r.path.current = 0;
  idle();
  route_follow_position(u, b, dest);
  EXPECT_EQ(r.path.current, 1u);
  EXPECT_EQ(steered(), -1.0f);
}

// A destination that moves on but stays nearest the route's last marker keeps the route: the
// unit steps on to the next marker, not past it.
TEST_F(MarkerRoutes, ADestinationMovedNearTheSameLastMarkerStepsOnToTheNextMarker) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {3}}, {{120, 0, 0}, {}}});
  const Walker w = routed_unit({119, 0, 2});
  const uint32_t e = w.entity;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(w.unit);
  ASSERT_EQ(r.path.entry_count, 3u);
  ASSERT_EQ(r.path.current, 0u);
  make_idle(w);
  route_follow_position(w.unit, resolve_handle(e), at({134, 0, 2}));
  EXPECT_EQ(r.path.entry_count, 3u);
  EXPECT_EQ(r.path.current, 1u);
  const uint32_t h = body(e).behaviour_handles[0];
  ASSERT_NE(h, 0u);
  EXPECT_EQ(guest_ref<Behaviour10Body>(resolve_handle(h)).target.x, 80.0f);
}

// A destination moved by less than the replan distance keeps the route even when its nearest
// marker is now another one: the unit steps on along the old route, no new search is made.
TEST_F(MarkerRoutes, ADestinationMovedLessThanTheReplanDistanceKeepsTheRoute) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {3}}, {{88, 0, 0}, {}}});
  const Walker w = routed_unit({81, 0, 2});
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(w.unit);
  const std::vector<uint32_t> planned(r.path.entries, r.path.entries + r.path.entry_count);
  ASSERT_GE(planned.size(), 2u);
  ASSERT_EQ(planned.back(), 2u);
  ASSERT_EQ(r.path.current, 0u);
  make_idle(w);
  route_follow_position(w.unit, resolve_handle(w.entity), at({87, 0, 2}));  // 6 away, by marker 3
  EXPECT_EQ(std::vector<uint32_t>(r.path.entries, r.path.entries + r.path.entry_count), planned);
  EXPECT_EQ(r.path.current, 1u);
  EXPECT_EQ(r.path.destination.x, 81.0f);
}

// A new plan starts from the route's current marker while the route is a found one of at most the
// route limit, wherever the unit stands; a route longer than the limit (damaged) is not trusted and
// the plan starts from the marker nearest the unit.
TEST_F(MarkerRoutes, AReplanStartsFromTheCurrentMarkerOfAFullRoute) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {}}});
  const uint32_t e = spawn({.position = {1, 0, 1}}, SIZED);
  const uint32_t u = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
  r.flags = 0x8;
  struct Case {
    uint32_t length;
    std::vector<uint32_t> route;
  };
  // The current entry is the route's fifth or its very first.
  for (const uint32_t current : {5u, 0u}) {
    for (const Case& c : {Case{100, {2}}, Case{101, {1, 2}}, Case{99, {2}}}) {
      for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
      r.status &= ~0x4u;  // idle: the route is walked
      r.path = {};
      r.path.found = 1;
      r.path.entry_count = c.length;
      r.path.current = current;
      r.path.entries[current] = 1;  // at marker 1, though the unit stands at marker 0
      route_follow_position(u, resolve_handle(e), at({81, 0, 2}));
      EXPECT_EQ(r.path.found, 1u) << c.length << " " << current;
      EXPECT_EQ(std::vector<uint32_t>(r.path.entries, r.path.entries + r.path.entry_count), c.route)
          << c.length << " " << current;
    }
  }
}

// A route whose last marker is already the one nearest the destination is kept as it is, a route
// of a single marker too: no new search, the stored destination and found word stay, and the
// current entry steps on only while it is before the last.
TEST_F(MarkerRoutes, ARouteEndingAtTheDestinationsMarkerIsKept) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {}}});
  const uint32_t e = spawn({.position = {1, 0, 1}}, SIZED);
  const uint32_t u = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
  struct Case {
    std::vector<uint32_t> route;
    uint32_t current, after;
  };
  for (const Case& c : {Case{{2}, 0, 0}, Case{{1, 2}, 0, 1}, Case{{1, 2}, 1, 1}}) {
    r.path = {};
    r.path.destination = {77, 0, 5};
    r.path.entry_count = static_cast<uint32_t>(c.route.size());
    r.path.current = c.current;
    for (size_t k = 0; k < c.route.size(); ++k) r.path.entries[k] = c.route[k];
    route_plan(u, at({81, 0, 2}));
    EXPECT_EQ(r.path.found, 0u) << c.route.size() << " " << c.current;
    EXPECT_EQ(r.path.destination.x, 77.0f) << c.route.size() << " " << c.current;
    EXPECT_EQ(std::vector<uint32_t>(r.path.entries, r.path.entries + r.path.entry_count), c.route);
    EXPECT_EQ(r.path.current, c.after) << c.route.size() << " " << c.current;
  }
}

TEST_F(MarkerRoutes, TheDestinationMovesByTheReachAndTheReplanDistance) {
  graph({{{0, 0, 0}, {}}});
  const uint32_t e = spawn({}, SIZED);
  const uint32_t u = unit(e);
  guest_ref<ActorInfoRecord>(u).path.destination = {0, 0, 0};
  // Reach 3 (the owner's class), replan distance 10: the larger one counts.
  EXPECT_EQ(route_target_moved(u, resolve_handle(e), at({0, 0, 9.5f})), 0u);
  EXPECT_EQ(route_target_moved(u, resolve_handle(e), at({0, 6, 8})), 1u);
  plant(ROUTE_REPLAN_DISTANCE_ADDR, 1.0f);
  EXPECT_EQ(route_target_moved(u, resolve_handle(e), at({2.5f, 0, 0})), 0u);
  EXPECT_EQ(route_target_moved(u, resolve_handle(e), at({3, 0, 0})), 1u);
  EXPECT_EQ(route_target_moved(u, 0, at({2.5f, 0, 0})), 1u);  // no owner: no reach
}

TEST_F(MarkerRoutes, ATargetPastTheRouteEndIsNotFollowedUntilItsMarkerChanges) {
  graph({{{0, 0, 0}, {1}}, {{40, 0, 0}, {2}}, {{80, 0, 0}, {}}});
  const uint32_t e = spawn({.position = {1, 0, 1}}, SIZED);
  const uint32_t t = spawn({.position = {80, 0, 1}, .side = -1});
  const uint32_t u = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
  r.flags = 0x8;
  const uint32_t b = resolve_handle(e);
  for (uint32_t expected : {0u, 1u, 2u, 3u}) {
    r.status &= ~0x4u;
    route_follow_target(u, b, t);
    EXPECT_EQ(r.path.current, expected);
  }
  EXPECT_EQ(r.path.entry_count, 2u);
  // Past the end: no move was ordered by the last two calls.
  for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
  r.status &= ~0x4u;
  route_follow_target(u, b, t);
  EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  // A dead target is not followed.
  destroy_object(t);
  r.path.current = 0;
  route_follow_target(u, b, t);
  EXPECT_EQ(r.path.current, 0u);
}

// The link comparison answers -1, 0 or 1: unused entries (index -1) after all others, closed after
// open, open ones by ascending key; each pair is checked both ways round.
TEST(MarkerRoutesLinkOrder, TheComparisonOrdersUnusedThenClosedThenByKey) {
  const RouteLinkEntry unused{1000000.0f, -1, 1, 4}, unused2{1000000.0f, -1, 1, 7};
  const RouteLinkEntry closed{2.5f, 3, 1, 0}, closed2{-8.0f, 6, 1, 1};
  const RouteLinkEntry near{-1.5f, 2, 0, 2}, far{40.0f, 5, 0, 3}, same_key{-1.5f, 9, 0, 5};
  struct Case {
    RouteLinkEntry a, b;
    int32_t order;
  } cases[] = {
      {closed, unused, -1}, {near, unused, -1},   {unused, unused2, 0}, {near, closed, -1},
      {far, closed2, -1},   {closed, closed2, 0}, {near, far, -1},      {near, same_key, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_link_compare(c.a, c.b), c.order) << c.a.index << " " << c.b.index;
    EXPECT_EQ(route_link_compare(c.b, c.a), -c.order) << c.b.index << " " << c.a.index;
  }
}

}  // namespace
