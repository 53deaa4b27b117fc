// Path attachment: the nearest clear point, the directions and walk mode bits, the no-op
// re-attach, the end rule (loop, bounce, give up), release and the owner link.
#include <gtest/gtest.h>

#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/marker_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class PathAttachment : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_registry(WORLD_GROUP, 32);
    add_class(WORLD_GROUP, PATH_OBJECT_CLASS, 0x200);
    Spawn s;
    s.position = {0, 0, 0};
    e_ = spawn(s);
    u_ = unit(e_);
  }
  uint32_t path(const std::vector<Vec3>& points, uint8_t flags = 0) {
    const uint32_t h = create_object(WORLD_GROUP, PATH_OBJECT_CLASS, 0, 0);
    list_ = resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET;
    const uint32_t array = crt_calloc(static_cast<uint32_t>(points.size()) + 1, PATH_POINT_BYTES);
    for (size_t i = 0; i < points.size(); ++i) guest_write<Vec3>(array + static_cast<uint32_t>(i) * PATH_POINT_BYTES, points[i]);
    guest_write<int32_t>(list_ + PATH_POINT_COUNT_OFFSET, static_cast<int32_t>(points.size()));
    guest_write<uint32_t>(list_ + PATH_POINT_ARRAY_OFFSET, array);
    guest_write<uint8_t>(list_ + PATH_FLAGS_OFFSET, flags);
    return h;
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  int32_t users() { return guest_read<int32_t>(list_ + PATH_USERS_OFFSET); }
  uint32_t e_ = 0, u_ = 0, list_ = 0;
};

TEST_F(PathAttachment, AttachingTakesTheNearestClearPoint) {
  const uint32_t p = path({{30, 0, 0}, {5, 0, 0}, {-5, 0, 0}, {20, 0, 0}});
  attach_to_nearest(u_, p, 1, 0x800 | 0x800000);
  EXPECT_EQ(r().route, p);
  EXPECT_EQ(r().route_point, 1);  // 5 and -5 tie: the lower index
  EXPECT_EQ(r().goal.x, 5.0f);
  EXPECT_EQ(r().status & (0x200 | 0x800 | 0x800000 | 0x100), 0x800u | 0x800000u | 0x100u);
  EXPECT_EQ(users(), 1);
  // The same path, direction and mode again: nothing at all changes.
  r().path.entry_count = 7;
  attach_to_nearest(u_, p, 1, 0x800);
  EXPECT_EQ(r().path.entry_count, 7u);
  EXPECT_EQ(users(), 1);
  // Backward: reverse set; a path whose flag forces the hold bit sets it.
  const uint32_t q = path({{1, 0, 0}, {9, 0, 0}}, PATH_FORCES_HOLD);
  attach_to_nearest(u_, q, -1, 0);
  EXPECT_EQ(r().path.entry_count, 0u);  // the route block cleared
  EXPECT_EQ(r().previous_route, p);     // the first path released
  EXPECT_EQ(r().route_point, 0);
  EXPECT_EQ(r().status & (0x200 | 0x20000 | 0x800), 0x200u | 0x20000u);
  // The same path backward again with the mode it holds: nothing changes either.
  r().path.entry_count = 7;
  attach_to_nearest(u_, q, -1, 0x20000);
  EXPECT_EQ(r().path.entry_count, 7u);
  EXPECT_EQ(users(), 1);
  EXPECT_EQ(r().previous_route, p);
  // Detaching: the goal is where the entity stands, the path's user count drops.
  body(e_).position = {3, 4, 5};
  attach_to_nearest(u_, 0, 1, 0);
  EXPECT_EQ(r().route, 0u);
  EXPECT_EQ(r().placement_point.z, 5.0f);
  EXPECT_EQ(users(), 0);
  EXPECT_EQ(r().status & (0x20000 | 0x10), 0x10u);
}

// The distance to each point counts all three axes from where the entity stands: here, off the
// origin, the nearest point is 5 away along one axis and the other 20 away across and 200 along
// the same axis on its other side (the nearer one were that axis's offset added, not taken).
TEST_F(PathAttachment, TheNearestPointCountsEachAxisFromTheEntity) {
  struct Case {
    Vec3 at, far_point, near_point;
  };
  const Case cases[] = {
      {{100, 10, -20}, {-100, 30, -20}, {105, 10, -20}},
      {{10, 100, -20}, {30, -100, -20}, {10, 105, -20}},
      {{10, -20, 100}, {30, -20, -100}, {10, -20, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
    attach_to_nearest(u_, 0, 1, 0);
    body(e_).position = c.at;
    const uint32_t p = path({c.far_point, c.near_point});
    attach_to_nearest(u_, p, 1, 0);
    EXPECT_EQ(r().route, p);
    EXPECT_EQ(r().route_point, 1);
  }
}

TEST_F(PathAttachment, ReversingReattachesToTheSamePathTurnedAndKeepsTheModeBits) {
  const uint32_t p = path({{30, 0, 0}, {-5, 0, 0}, {6, 0, 0}});
  attach_to_nearest(u_, p, 1, 0x800 | 0x1000000);
  ASSERT_EQ(r().status & 0x200, 0u);
  const uint32_t b = resolve_handle(e_);
  for (const uint32_t reverse_after : {0x200u, 0u, 0x200u}) {
    body(e_).position = reverse_after ? Vec3{7, 0, 0} : Vec3{-4, 0, 0};  // another point nearest each time
    path_reverse_direction(u_, b);
    EXPECT_EQ(r().route, p);
    EXPECT_EQ(r().status & (0x200 | 0x800 | 0x1000000), reverse_after | 0x800u | 0x1000000u);
    EXPECT_EQ(r().route_point, reverse_after ? 2 : 1);
    EXPECT_EQ(users(), 1);  // released and taken again
  }
  // Without a body, or without an attached path, nothing turns.
  path_reverse_direction(u_, 0);
  EXPECT_EQ(r().status & 0x200, 0x200u);
  attach_to_nearest(u_, 0, 1, 0);
  path_reverse_direction(u_, b);
  EXPECT_EQ(r().route, 0u);
  EXPECT_EQ(r().status & 0x200, 0x200u);  // a detach leaves the bit as it was
}

TEST_F(PathAttachment, APointIsClearOnlyWhenNothingLiesOnTheWholeWayToIt) {
  // A wall whose face lies 0.6 before the point at x = 5 hides it (the sight reaches the whole
  // way, not one unit short): the farther point behind is taken.
  const uint32_t wall = box_model({{-0.5f, -5, -5}, {0.5f, 5, 5}}, {4.9f, 0, 0});
  instance_modify_flags(wall, 0, 0x14);
  head(wall).category_mask = 1;
  scene_instance_set_user_word(wall, spawn());  // a wall of its own, neither the unit nor its goal
  const uint32_t p = path({{-20, 0, 0}, {5, 0, 0}});
  attach_to_nearest(u_, p, 1, 0);
  EXPECT_EQ(r().route_point, 0);
  EXPECT_EQ(r().goal.x, -20.0f);
  // Out of the query tree the wall hides nothing: the nearer point wins.
  instance_modify_flags(wall, 0x10, 0);
  attach_to_nearest(u_, 0, 1, 0);
  attach_to_nearest(u_, p, 1, 0);
  EXPECT_EQ(r().route_point, 1);
  EXPECT_EQ(r().goal.x, 5.0f);
  // With every point hidden the first is taken, whatever the direction.
  instance_modify_flags(wall, 0, 0x10);
  for (const int32_t direction : {1, -1}) {
    SCOPED_TRACE(direction);
    attach_to_nearest(u_, 0, 1, 0);
    attach_to_nearest(u_, path({{8, 0, 0}, {5, 0, 0}, {9, 0, 0}}), direction, 0);
    EXPECT_EQ(r().route_point, 0);
    EXPECT_EQ(r().goal.x, 8.0f);
  }
}

// A path with no points attaches but sets no goal: the point index is where the direction starts,
// 0 going forwards, one before the first point going backwards (from a unit at a point of an
// earlier path).
TEST_F(PathAttachment, AnEmptyPathLeavesTheIndexWhereTheDirectionStarts) {
  for (const auto& [direction, index] : {std::pair{1, 0}, std::pair{-1, -1}}) {
    attach_to_nearest(u_, 0, 1, 0);
    r().route_point = 3;
    r().goal = {7, 0, 7};
    const uint32_t p = path({});
    attach_to_nearest(u_, p, direction, 0);
    EXPECT_EQ(r().route, p) << direction;
    EXPECT_EQ(r().route_point, index) << direction;
    EXPECT_EQ(r().goal.x, 7.0f) << direction;
    EXPECT_EQ(users(), 1) << direction;
  }
}

TEST_F(PathAttachment, TheEndRule) {
  const uint32_t p = path({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  struct Case {
    uint32_t mode;
    int32_t index;
    uint32_t result;
    int32_t index_after;
    bool reverse_after;
  };
  for (const Case c : {Case{0x800, 3, 1, 2, true}, Case{0x800 | 0x200, -1, 1, 0, false}, Case{0x1000 | 0x200, 3, 1, 2, true},
                       Case{0x1000, -1, 1, 0, false}, Case{0, 1, 1, 1, false}}) {
    attach_to_nearest(u_, p, 0, c.mode & ~0x200u);
    r().status = (r().status & ~0x200u) | (c.mode & 0x200u);
    r().route_point = c.index;
    EXPECT_EQ(path_index_check(u_, list_), c.result) << c.mode << " " << c.index;
    EXPECT_EQ(r().route_point, c.index_after) << c.mode << " " << c.index;
    EXPECT_EQ((r().status & 0x200) != 0, c.reverse_after) << c.mode << " " << c.index;
  }
  // Neither mode: the unit gives the path up.
  attach_to_nearest(u_, p, 1, 0);
  body(e_).position = {8, 8, 8};
  path_set_index(u_, list_, 3);
  EXPECT_EQ(r().route, 0u);
  EXPECT_EQ(r().previous_route, p);
  EXPECT_EQ(r().placement_point.x, 8.0f);
  EXPECT_EQ(users(), 0);
}

// A looping path that has lost its points: the end rule keeps the unit on it at index 0, but no
// point is copied to the goal, since index 0 is not below a count of none (the word the array
// holds there is past the list's end).
TEST_F(PathAttachment, SettingTheIndexOnAnEmptyLoopingPathLeavesTheGoal) {
  path({});
  guest_write<Vec3>(guest_read<uint32_t>(list_ + PATH_POINT_ARRAY_OFFSET), Vec3{99, 98, 97});
  r().status |= 0x1000;
  r().goal = {4, 5, 6};
  path_set_index(u_, list_, 2);
  EXPECT_EQ(r().route_point, 0);
  EXPECT_EQ(r().goal.x, 4.0f);
  EXPECT_EQ(r().goal.z, 6.0f);
}

}  // namespace
