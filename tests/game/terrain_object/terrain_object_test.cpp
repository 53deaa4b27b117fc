// The early classes beside the terrain object: the line-of-sight cache over the scene's ray casts
// (clear and blocked answers, its 58 indices), point lists loaded from level data with their
// sampling (the point and direction at a fraction of the length) and object placement, and key
// paths with their cyclic time counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "game/drawable_kinds/paths.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/world_class.h"
#include "game/resources/path_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stack_frame_guard.h"
#include "tools/package_writer.h"

namespace {

using world_test::LinePoint;
using world_test::WorldDrawTest;
using world_test::WorldTest;

class TerrainObjectTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    line_of_sight_cache_clear();
  }
  // An entity-sized block whose reference point (where the cache's rays start and end) is `at`.
  uint32_t entity_at(const Vec3& at) {
    const uint32_t e = crt_calloc(1, sizeof(EntityBase));
    guest_ref<EntityBase>(e).reference_point = at;
    guest_ref<EntityBase>(e).los_cache_index = -1;
    return e;
  }
  int32_t index_of(uint32_t e) { return guest_ref<EntityBase>(e).los_cache_index; }
  uint32_t refreshes() { return guest_read<uint32_t>(LOS_REFRESH_COUNTER_ADDR); }
  Vec3 read_vec(uint32_t at) { return guest_read<Vec3>(at); }
  // A key path marked in editing over a definition of `keys` keys: key i at x = 3i - 7 with its
  // handles 1 before (y 2) and 1 after (y -2, z 1).
  uint32_t load_marked_key_path(int32_t keys) {
    const level::Resource definition = [keys](LevelStreamWriter& w) {
      std::vector<SplPointData> points(static_cast<size_t>(keys));
      for (int32_t i = 0; i < keys; ++i) {
        SplPointData& p = points[static_cast<size_t>(i)];
        p.position[0] = 3.0f * static_cast<float>(i) - 7;
        p.control_in[0] = p.position[0] - 1, p.control_in[1] = 2;  // the handles on either side
        p.control_out[0] = p.position[0] + 1, p.control_out[1] = -2, p.control_out[2] = 1;
      }
      const float box[6] = {-7, 0, 0, 3.0f * static_cast<float>(keys) - 10, 0, 0};
      const size_t r = w.begin_record(SPL_TYPE, "keys", 1);
      write_spl_body(w, keys, static_cast<uint32_t>(keys - 1), 0, 0, box, points);
      w.end_record(r);
    };
    const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
    return load_object(
        level::key_path({.name = "marked"}, {.range_max = 10, .instance = track, .definition = definition}));
  }
};

// ---------------------------------------------------------------- line-of-sight cache
TEST_F(TerrainObjectTest, TheCacheAnswersClearInsideTheWorldAndBlockedThroughItsWalls) {
  // A level whose world box is walled by collision slabs at 20 units from the origin.
  level::Level l;
  l.name = "yard";
  l.box_min = {-20, -20, -20}, l.box_max = {20, 20, 20};
  ASSERT_NE(load_level(l), 0u);
  const uint32_t eye = entity_at({4, 5, 4}), near = entity_at({12, 5, 4}), outside = entity_at({4, 5, 60});
  for (const uint32_t e : {eye, near, outside}) ASSERT_EQ(line_of_sight_cache_assign(0x100 + e, e), 1u);
  EXPECT_EQ(index_of(eye), 0);
  EXPECT_EQ(index_of(near), 1);
  EXPECT_EQ(index_of(outside), 2);

  EXPECT_EQ(line_of_sight_cached(1, eye, 2, near, 0, 0), 1u);
  EXPECT_EQ(line_of_sight_cached(1, eye, 3, outside, 0, 0), 0u);  // the ray meets the far wall
  // The ray test itself sees nothing from or to a missing entity, where a clear ray sees.
  EXPECT_EQ(line_of_sight_ray_test(1, eye, 2, near, 0), 1u);
  // Its query ignores the two entities' own models, and the owner mask only for a group-1 handle.
  guest_ref<EntityBase>(eye).model = 0x8123A001;
  guest_ref<EntityBase>(near).model = 0x8045C002;
  for (const auto& [handle_b, mask] : {std::pair{0x800u, LOS_IGNORE_MASK_OWNER}, std::pair{0x1000u, LOS_IGNORE_MASK}}) {
    EXPECT_EQ(line_of_sight_ray_test(1, eye, handle_b, near, 0), 1u);
    const RayHit& q = guest_ref<RayHit>(LOS_QUERY_ADDR);
    EXPECT_EQ(q.ignore_handle_a, 0x8123A001u);
    EXPECT_EQ(q.ignore_handle_b, 0x8045C002u);
    EXPECT_EQ(q.ignore_categories, mask) << handle_b;
  }
  guest_ref<EntityBase>(eye).model = guest_ref<EntityBase>(near).model = 0;
  EXPECT_EQ(line_of_sight_ray_test(1, 0, 2, near, 0), 0u);
  EXPECT_EQ(line_of_sight_ray_test(1, eye, 2, 0, 0), 0u);
  // The distances are kept with the answers, truncated; the pair reads the same either way round.
  EXPECT_EQ(line_of_sight_cached_distance(1, eye, 2, near), 8u);
  EXPECT_EQ(line_of_sight_cached_distance(3, outside, 1, eye), 56u);
  EXPECT_EQ(refreshes(), 2u);
  // Within 300 ms the answer comes from the cache, in either order.
  EXPECT_EQ(line_of_sight_cached(3, outside, 1, eye, 0, 0), 0u);
  EXPECT_EQ(refreshes(), 2u);
  // line_of_sight_distance refreshes a pair it has no answer for, and answers the rest from the cache.
  const uint32_t expiry = scratch_;
  EXPECT_EQ(line_of_sight_distance(2, near, 3, outside, expiry), 56u);  // sqrt(8^2 + 56^2) = 56.57
  EXPECT_EQ(refreshes(), 3u);
  EXPECT_EQ(line_of_sight_distance(2, near, 1, eye, expiry), 8u);
  EXPECT_EQ(guest_read<uint32_t>(expiry), static_cast<uint32_t>(game_clock_ms()) + LOS_EXPIRY_MS);
  EXPECT_EQ(refreshes(), 3u);
  // At its expiry time the answer still stands; a millisecond later it is refreshed.
  game_clock_ms() += LOS_EXPIRY_MS;
  EXPECT_EQ(line_of_sight_distance(2, near, 1, eye, expiry), 8u);
  EXPECT_EQ(refreshes(), 3u);
  game_clock_ms() += 1;
  EXPECT_EQ(line_of_sight_distance(2, near, 1, eye, expiry), 8u);
  EXPECT_EQ(refreshes(), 4u);
}

TEST_F(TerrainObjectTest, TheCacheHolds58EntitiesAndAReleasedIndexIsTheNextGiven) {
  std::vector<uint32_t> entities;
  for (int32_t i = 0; i < LOS_ENTRIES; ++i) {
    entities.push_back(entity_at({static_cast<float>(i), 0, 0}));
    ASSERT_EQ(line_of_sight_cache_assign(0x200 + static_cast<uint32_t>(i), entities.back()), 1u) << i;
    EXPECT_EQ(index_of(entities.back()), i);
  }
  EXPECT_EQ(guest_read<int32_t>(LOS_NEXT_INDEX_ADDR), -1);  // the word that says the cache is full
  const uint32_t late = entity_at({});
  EXPECT_EQ(line_of_sight_cache_assign(0x300, late), 0u);  // full: the entity keeps no index
  EXPECT_EQ(index_of(late), -1);
  // An entity without an index has no answer and costs no ray.
  EXPECT_EQ(line_of_sight_cached(0x300, late, 0x200, entities[0], 0, 0), 0u);
  EXPECT_EQ(line_of_sight_cached_distance(0x300, late, 0x200, entities[0]), 0u);
  const uint32_t expiry = scratch_;
  guest_write<uint32_t>(expiry, 0x5A5A5A5Au);
  for (const auto& [a, b] : {std::pair{late, entities[3]}, std::pair{entities[3], late}}) {
    EXPECT_EQ(line_of_sight_distance(0x300, a, 0x203, b, expiry), 0u);
    EXPECT_EQ(guest_read<uint32_t>(expiry), 0x5A5A5A5Au);  // no expiry written either
  }
  EXPECT_EQ(refreshes(), 0u);

  // A pair's answer, then one of its entities gone: its index is the next one given, with no
  // answer left of the old pair.
  EXPECT_EQ(line_of_sight_cached(0x200, entities[0], 0x229, entities[41], 0, 0), 1u);
  EXPECT_EQ(line_of_sight_cached_distance(0x200, entities[0], 0x229, entities[41]), 41u);
  EXPECT_EQ(line_of_sight_cache_release(0x229, entities[41]), 1u);
  ASSERT_EQ(line_of_sight_cache_assign(0x300, late), 1u);
  EXPECT_EQ(index_of(late), 41);
  EXPECT_EQ(line_of_sight_cached_distance(0x200, entities[0], 0x300, late), 0u);
  // Releasing an entity that holds no index changes nothing.
  const uint32_t none = entity_at({});
  EXPECT_EQ(line_of_sight_cache_release(0x400, none), 1u);
  EXPECT_EQ(index_of(late), 41);
  // An index word past the cache (a damaged one) holds none either: no answer, and its release
  // writes nothing past the cache's last row.
  const uint32_t past = los_word_address(LOS_ENTRIES, 0), kept = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, 0x6B6B6B6Bu);
  guest_write<int32_t>(none + offsetof(EntityBase, los_cache_index), LOS_ENTRIES);
  EXPECT_EQ(line_of_sight_cached_distance(0x400, none, 0x200, entities[0]), 0u);
  EXPECT_EQ(line_of_sight_cache_release(0x400, none), 1u);
  EXPECT_EQ(guest_read<uint32_t>(past), 0x6B6B6B6Bu);
  guest_write<uint32_t>(past, kept);
}

// Releasing an entity's index clears that index's row only: the answer of a pair of two other
// indices, kept in the next row, stays.
TEST_F(TerrainObjectTest, ReleasingAnIndexKeepsTheAnswersOfOtherPairs) {
  const uint32_t e[3] = {entity_at({0, 0, 0}), entity_at({5, 0, 0}), entity_at({9, 0, 0})};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(line_of_sight_cache_assign(0x200 + i, e[i]), 1u);
  ASSERT_EQ(line_of_sight_cached(0x200, e[0], 0x202, e[2], 0, 0), 1u);
  ASSERT_EQ(line_of_sight_cached(0x201, e[1], 0x200, e[0], 0, 0), 1u);
  EXPECT_EQ(line_of_sight_cache_release(0x201, e[1]), 1u);
  EXPECT_EQ(line_of_sight_cached_distance(0x200, e[0], 0x202, e[2]), 9u);
  EXPECT_EQ(guest_read<uint32_t>(los_word_address(2, 2)), 0x202u);  // the owner word of index 2
}

// ---------------------------------------------------------------- point lists
TEST_F(TerrainObjectTest, APointListFromLevelDataSamplesItsPointsByFractionOfItsLength) {
  const uint32_t route = load_object(level::point_list(
      {.name = "route"}, {.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, .capacity = 8, .width = 30}));
  ASSERT_NE(body(route), 0u);
  const PointListObject& l = at<PointListObject>(route);
  EXPECT_EQ(l.count, 3);
  EXPECT_EQ(l.capacity, 8);
  EXPECT_EQ(l.width, 30.0f);
  const uint32_t out = scratch_;
  struct Case {
    float u;
    Vec3 point, direction;
  };
  for (const Case& c : {Case{0.0f, {0, 0, 0}, {1, 0, 0}}, Case{0.25f, {5, 0, 0}, {1, 0, 0}},
                        Case{0.75f, {10, 0, 5}, {0, 0, 1}}}) {
    SCOPED_TRACE(c.u);
    pointlist_point_at(route, out, c.u);
    EXPECT_EQ(read_vec(out).x, c.point.x);
    EXPECT_EQ(read_vec(out).z, c.point.z);
    pointlist_direction_at(route, out, c.u);
    EXPECT_EQ(read_vec(out).x, c.direction.x);
    EXPECT_EQ(read_vec(out).z, c.direction.z);
  }
  // At or past the end there is no segment: the output is left as it was.
  guest_write(out, Vec3{-7, -7, -7});
  pointlist_point_at(route, out, 1.0f);
  EXPECT_EQ(read_vec(out).x, -7.0f);

  // An object placed along the list stands at the point.
  const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
  pointlist_place_object(route, crate, 0.75f);
  EXPECT_EQ(head(crate).position[0], 10.0f);
  EXPECT_EQ(head(crate).position[2], 5.0f);
}

// A point list answers the messages it knows and leaves any other unanswered, so its sender can
// tell the message was not taken.
TEST_F(TerrainObjectTest, APointListLeavesAMessageItDoesNotKnowUnanswered) {
  const uint32_t h = load_object(level::point_list({.name = "loop"}, {.points = {{0, 0, 0}, {4, 0, 0}}}));
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(send_message(MSG_WORLD_TRANSFORM, 0, h, 0, 0), 1u);
  EXPECT_EQ(send_message(0x7A5Du, 0, h, 0, 0), 0u);
}

// One step of a point list's parameter wraps it once it is above 1 or below 0: a step that lands
// on 0 or 1 exactly stays there. The switched-on list's tick takes the same step.
TEST_F(TerrainObjectTest, APointListsParameterWrapsOnlyPastItsEnds) {
  const uint32_t h = load_object(level::point_list({.name = "loop"}, {.points = {{0, 0, 0}, {4, 0, 0}}}));
  ASSERT_NE(body(h), 0u);
  const struct {
    float value, step, next;
  } cases[] = {
      {0.25f, -0.25f, 0.0f},   {0.125f, -0.375f, 0.75f}, {0.75f, 0.25f, 1.0f},
      {0.875f, 0.25f, 0.125f}, {0.5f, 0.125f, 0.625f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.step);
    at<PointListObject>(h).step = c.step;
    EXPECT_EQ(pointlist_next_param(h, c.value), c.next);
    at<PointListObject>(h).current = c.value;
    at<PointListObject>(h).head.switch_state = 1;
    world14_tick(0, body(h));
    EXPECT_EQ(at<PointListObject>(h).current, c.next);
  }
}

TEST_F(TerrainObjectTest, APointListWhoseCountsDoNotFitItsRecordLoadsWithoutPoints) {
  // More points claimed than the record holds, and a negative count: no points.
  for (const uint32_t count_word : {5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count_word);
    const uint32_t h = load_object(level::world_object(
        {.cls = POINT_LIST_CLASS, .class_version = 4, .name = "bad", .tail = [count_word](LevelStreamWriter& w) {
           w.words({count_word, 3});
           w.floats({0, 0, 0, 1, 0, 0});
         }}));
    ASSERT_NE(body(h), 0u);
    EXPECT_EQ(at<PointListObject>(h).count, 0);
    EXPECT_EQ(at<PointListObject>(h).points, 0u);
    const uint32_t out = scratch_;
    guest_write(out, Vec3{-7, -7, -7});
    pointlist_point_at(h, out, 0.5f);
    EXPECT_EQ(read_vec(out).x, -7.0f);
    destroy_now(h);
  }
  // The largest list a record may hold, 999 points, loads whole; one more loads none.
  for (const int32_t n : {POINT_LIST_MAX_POINTS, POINT_LIST_MAX_POINTS + 1}) {
    SCOPED_TRACE(n);
    std::vector<Vec3> points;
    for (int32_t i = 0; i < n; ++i) points.push_back({static_cast<float>(i), 0, 0});
    const uint32_t big = load_object(level::point_list({.name = "big"}, {.points = points}));
    ASSERT_NE(body(big), 0u);
    const int32_t loaded = n <= POINT_LIST_MAX_POINTS ? n : 0;
    EXPECT_EQ(at<PointListObject>(big).count, loaded);
    if (loaded) {
      EXPECT_EQ(guest_ref<ListPoint>(at<PointListObject>(big).points + (n - 1) * POINT_LIST_POINT_BYTES).position[0],
                static_cast<float>(n - 1));
    }
    destroy_now(big);
  }
  // A capacity far past any list is cut to the largest; the points load.
  const uint32_t h = load_object(
      level::point_list({.name = "wide"}, {.points = {{0, 0, 0}, {1, 0, 0}}, .capacity = 0x7FFFFFFF}));
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(at<PointListObject>(h).count, 2);
  EXPECT_EQ(at<PointListObject>(h).capacity, POINT_LIST_MAX_POINTS);
  // A record that ends with its last point still holds its points: they load.
  const uint32_t cut = load_object(level::world_object(
      {.cls = POINT_LIST_CLASS, .class_version = 4, .name = "cut", .tail = [](LevelStreamWriter& w) {
         w.words({2, 2});
         w.floats({0, 0, 0, 5, -1, 2});
       }}));
  ASSERT_NE(body(cut), 0u);
  ASSERT_EQ(at<PointListObject>(cut).count, 2);
  EXPECT_EQ(guest_ref<ListPoint>(at<PointListObject>(cut).points + POINT_LIST_POINT_BYTES).position[0], 5.0f);
}

// A point list whose block cannot be had loads without points: none of its record's points are
// read into the bottom of the address space, and it names no room it does not hold.
TEST_F(TerrainObjectTest, APointListWithoutABlockLoadsNoPoints) {
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    fill_low_guest_page();
    const uint32_t h =
        load_object(level::point_list({.name = "short"}, {.points = {{3, 1, 2}, {7, 1, 2}, {7, 4, 2}}, .capacity = 6}));
    EXPECT_TRUE(low_guest_page_kept());
    if (!h || !body(h)) return;
    const PointListObject& l = at<PointListObject>(h);
    if (!l.points) {
      EXPECT_EQ(l.count, 0);
      EXPECT_EQ(l.capacity, 0);
    }
    destroy_now(h);
  });
}

// A point list of no points fits its record: it keeps the room the record names and reads the
// words after its points.
TEST_F(TerrainObjectTest, AnEmptyPointListKeepsItsRoomAndReadsTheRestOfItsRecord) {
  const uint32_t h =
      load_object(level::point_list({.name = "empty"}, {.points = {}, .capacity = 3, .step = 0.375f, .start = 0.25f}));
  ASSERT_NE(body(h), 0u);
  const PointListObject& l = at<PointListObject>(h);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.capacity, 3);
  EXPECT_NE(l.points, 0u);
  EXPECT_EQ(l.step, 0.375f);
  EXPECT_EQ(l.start, 0.25f);
}

// A list whose record names no room holds no block (its pointer 0, not an address); the first
// point added gets a block of five, and the list's destroy gives that block back without a word.
TEST_F(TerrainObjectTest, AListWithoutRoomHoldsNoBlockUntilAPointIsAdded) {
  LogCapture log;
  const uint32_t h = load_object(level::point_list({.name = "none"}, {.points = {}, .capacity = 0}));
  ASSERT_NE(body(h), 0u);
  const PointListObject& l = at<PointListObject>(h);
  EXPECT_EQ(l.points, 0u);
  EXPECT_EQ(l.capacity, 0);
  world14_add_point(h, vec(-6, 1, 3));
  EXPECT_EQ(l.capacity, POINT_LIST_GROWTH);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(guest_read<ListPoint>(l.points).position[0], -6.0f);
  destroy_now(h);
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
}

// A point list of class version 0 drops the children its record brought; from version 1 it keeps
// them.
TEST_F(TerrainObjectTest, APointListOfTheOldestVersionDropsItsChildren) {
  for (const int32_t version : {0, 1, 4}) {
    SCOPED_TRACE(version);
    const uint32_t h = load_object(level::world_object({.cls = POINT_LIST_CLASS,
                                                        .class_version = version,
                                                        .name = "rail",
                                                        .children = {level::label_object({.name = "tag"}, 5)},
                                                        .tail = [version](LevelStreamWriter& w) {
                                                          w.words({2, 2});
                                                          w.floats({1, 2, 3, 7, 2, 3});
                                                          w.words({0, 0});
                                                          w.floats({0.25f, 0.5f, 0, 0.75f});
                                                          w.i32(1);
                                                          if (version >= 2) w.u32(0);
                                                          if (version >= 3) w.i32(0);
                                                          if (version >= 4) w.floats({30, 1, 1, 1, 1});
                                                        }}));
    ASSERT_NE(body(h), 0u);
    EXPECT_EQ(at<PointListObject>(h).count, 2);
    EXPECT_EQ(head(h).first_child != 0, version != 0);
    destroy_now(h);
  }
}

// The record's words by class version: the flags word from version 2, the marker word from 3, the
// width and each point's two values from 4; a word the record does not carry takes its default.
// A record of a later version than 4 is stepped over whole: no list is made.
TEST_F(TerrainObjectTest, APointListReadsTheWordsOfItsRecordsVersion) {
  for (const int32_t version : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(version);
    const uint32_t h = load_object(level::world_object(
        {.cls = POINT_LIST_CLASS, .class_version = version, .name = "rail", .tail = [version](LevelStreamWriter& w) {
           w.words({2, 2});
           w.floats({1, 2, 3, 7, 2, 3});
           w.words({0, 0});
           w.floats({0.25f, 0.5f, 0, 0.75f});
           w.i32(-1);
           if (version >= 2) w.u32(0x30);
           if (version >= 3) w.i32(44);
           if (version >= 4) w.floats({30, 0.5f, 2, 3, 4});
         }}));
    if (version == 5) {
      EXPECT_EQ(h, 0u);
      EXPECT_TRUE(live_objects(POINT_LIST_CLASS).empty());
      continue;
    }
    ASSERT_NE(body(h), 0u);
    const PointListObject& l = at<PointListObject>(h);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.start, 0.5f);
    EXPECT_EQ(l.current, 0.75f);
    EXPECT_EQ(l.direction, -1);
    EXPECT_EQ(l.flags, version >= 2 ? 0x30u : 0u);
    EXPECT_EQ(l.marker_word, version >= 3 ? 44 : POINT_LIST_DEFAULT_MARKER_WORD);
    EXPECT_EQ(l.width, version >= 4 ? 30.0f : POINT_LIST_DEFAULT_WIDTH);
    const ListPoint& first = guest_ref<ListPoint>(l.points);
    EXPECT_EQ(first.value_a, version >= 4 ? 0.5f : 1.0f);
    EXPECT_EQ(first.value_b, version >= 4 ? 2.0f : 1.0f);
    const ListPoint& second = guest_ref<ListPoint>(l.points + POINT_LIST_POINT_BYTES);
    EXPECT_EQ(second.position[0], 7.0f);
    EXPECT_EQ(second.value_a, version >= 4 ? 3.0f : 1.0f);
    EXPECT_EQ(second.value_b, version >= 4 ? 4.0f : 1.0f);
    destroy_now(h);
  }
}

// A list loaded without points takes added points into a block of its own; a destroyed list gives
// its block back, and the next list in its slot loads its own.
TEST_F(TerrainObjectTest, PointsAddedToAListWithoutPointsGetABlockAndADestroyedListsSlotLoadsAgain) {
  const uint32_t bad = load_object(level::world_object(
      {.cls = POINT_LIST_CLASS, .class_version = 4, .name = "bad", .tail = [](LevelStreamWriter& w) {
         w.words({5, 3});
         w.floats({0, 0, 0, 1, 0, 0});
       }}));
  ASSERT_NE(body(bad), 0u);
  EXPECT_EQ(at<PointListObject>(bad).capacity, 0);
  world14_add_point(bad, vec(4, -2, 9));
  const PointListObject& l = at<PointListObject>(bad);
  EXPECT_EQ(l.count, 1);
  ASSERT_NE(l.points, 0u);
  EXPECT_EQ(guest_read<ListPoint>(l.points).position[0], 4.0f);
  EXPECT_EQ(guest_read<ListPoint>(l.points).position[2], 9.0f);
  destroy_now(bad);

  LogCapture log;
  const uint32_t next = load_object(level::point_list({.name = "next"}, {.points = {{1, 2, 3}, {6, 5, 4}}}));
  ASSERT_NE(body(next), 0u);
  EXPECT_EQ(at<PointListObject>(next).count, 2);
  EXPECT_EQ(guest_read<ListPoint>(at<PointListObject>(next).points + POINT_LIST_POINT_BYTES).position[0], 6.0f);
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
}

// A point's marker is named by the image's format for its number's digits: one for 1 to 9, one
// for 10 to 99, a third from 100.
TEST_F(TerrainObjectTest, AMarkersNameTakesTheFormatForItsNumbersDigits) {
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_1_ADDR), "p%d", 4);
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_2_ADDR), "q%d", 4);
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_ADDR), "r%d", 4);
  const uint32_t route = load_object(level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {4, 0, 0}}}));
  ASSERT_NE(body(route), 0u);
  const uint32_t marker = head(route).first_child;
  ASSERT_NE(marker, 0u);
  EXPECT_EQ(std::string(head(marker).name), "p1");
  const std::pair<int32_t, const char*> cases[] = {{8, "p9"}, {9, "q10"}, {98, "q99"}, {99, "r100"}};
  for (const auto& [index, name] : cases) {
    world14_name_marker(marker, index);
    EXPECT_EQ(std::string(head(marker).name), name);
  }
}

TEST_F(TerrainObjectTest, InEditingAPointListsPointsAreMarkersThatMoveThem) {
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_1_ADDR), "point %d", 9);  // the image's format for 1 to 9
  const uint32_t route = load_object(
      level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, .capacity = 10}));
  ASSERT_NE(body(route), 0u);
  std::vector<uint32_t> markers;
  for (uint32_t c = head(route).first_child; c; c = head(c).next_sibling) markers.push_back(c);
  ASSERT_EQ(markers.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(world10_get_mode(markers[i]), 2);
    EXPECT_EQ(at<ProxyObject>(markers[i]).item_index, i);
    EXPECT_EQ(std::string(head(markers[i]).name), "point " + std::to_string(i + 1));  // numbered from 1
  }
  EXPECT_EQ(head(markers[2]).position[2], 10.0f);
  // A marker moved: its point follows; the others stay.
  group11_move_to_position(markers[1], vec(20, 1, -5));
  const ListPoint p1 = guest_read<ListPoint>(at<PointListObject>(route).points + POINT_LIST_POINT_BYTES);
  EXPECT_EQ(p1.position[0], 20.0f);
  EXPECT_EQ(p1.position[2], -5.0f);
  EXPECT_EQ(guest_read<ListPoint>(at<PointListObject>(route).points).position[0], 0.0f);
  // Out of editing a marker's move hands nothing back.
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  group11_move_to_position(markers[1], vec(30, 0, 0));
  EXPECT_EQ(guest_read<ListPoint>(at<PointListObject>(route).points + POINT_LIST_POINT_BYTES).position[0], 20.0f);
  // Nor does a marker whose index is past the list's points (within its room for more).
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  at<ProxyObject>(markers[2]).item_index = 7;
  group11_move_to_position(markers[2], vec(1, 1, 1));
  EXPECT_EQ(guest_read<ListPoint>(at<PointListObject>(route).points + 2 * POINT_LIST_POINT_BYTES).position[2], 10.0f);
  EXPECT_EQ(guest_read<ListPoint>(at<PointListObject>(route).points + 7 * POINT_LIST_POINT_BYTES).position[0], 0.0f);
}

// In the debug pass a point list draws each segment in green with the two sides of its corridor:
// the segment moved half the list's width along the segment's side vector, first one way, then
// the other. A list of no width draws its segments only; one set as a marker draws nothing.
float distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class DebugPass : public WorldDrawTest {
 protected:
  std::vector<std::vector<LinePoint>> pass(uint32_t object, uint32_t context) {
    mark();
    send_message(MSG_WORLD_RELAY, 0, object, context, 20);
    return lines();
  }
  std::vector<std::vector<LinePoint>> pass(uint32_t object) { return pass(object, context_); }
  // The side vector of the segment from a to b, as the math library's basis gives it.
  Vec3 side_of(const Vec3& a, const Vec3& b) {
    const uint32_t d = scratch_, up = scratch_ + 12, side = scratch_ + 24;
    guest_write(d, Vec3{a.x - b.x, a.y - b.y, a.z - b.z});
    dir_basis_vectors(d, up, side);
    return guest_read<Vec3>(side);
  }
};

TEST_F(DebugPass, APointListDrawsItsSegmentsAndTheSidesOfItsCorridor) {
  const std::vector<Vec3> pts = {{3, 1, -2}, {11, 4, 5}, {-6, 2.5f, 9}};
  const uint32_t route = load_object(level::point_list({.name = "route"}, {.points = pts, .capacity = 6, .width = 3}));
  ASSERT_NE(body(route), 0u);
  const auto d = pass(route);
  ASSERT_EQ(d.size(), 6u);
  constexpr float NEAR = 2e-3f;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vec3 side = side_of(pts[i], pts[i + 1]);
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(3 * i + k);
      const float out = k == 0 ? 0.0f : k == 1 ? 1.5f : -1.5f;
      const std::vector<LinePoint>& line = d[3 * i + k];
      ASSERT_EQ(line.size(), 2u);
      for (size_t e = 0; e < 2; ++e) {
        const Vec3& p = pts[i + e];
        EXPECT_EQ(line[e].colour, POINT_LIST_LINE_COLOUR);
        EXPECT_NEAR(line[e].at.x, p.x + out * side.x, NEAR);
        EXPECT_NEAR(line[e].at.y, p.y + out * side.y, NEAR);
        EXPECT_NEAR(line[e].at.z, p.z + out * side.z, NEAR);
      }
    }
  }
  // The side is across the segment, not along it.
  const Vec3 side = side_of(pts[0], pts[1]);
  EXPECT_NEAR(side.x * 8 + side.y * 3 + side.z * 7, 0.0f, 1e-4f);
  EXPECT_NEAR(std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z), 1.0f, 1e-4f);

  const uint32_t thin = load_object(level::point_list({.name = "thin"}, {.points = pts, .width = 0}));
  const auto t = pass(thin);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[1].size(), 2u);
  EXPECT_NEAR(t[1][0].at.x, pts[1].x, NEAR);
  EXPECT_NEAR(t[1][1].at.z, pts[2].z, NEAR);
  const uint32_t marker =
      load_object(level::point_list({.name = "marker"}, {.points = pts, .flags = POINT_LIST_MARKER_SET, .width = 3}));
  EXPECT_EQ(pass(marker).size(), 0u);
}

// A key path outlines its instance's draw box in red, turned and placed as the key path stands,
// and colours its path blue; without a draw context it draws nothing and leaves the colour.
TEST_F(DebugPass, AKeyPathOutlinesItsInstancesDrawBoxWhereItStands) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const Mat3 turn = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // a quarter turn about y
  const Vec3 spot{5, -3, 12};
  const uint32_t h = load_object(level::key_path({.name = "rail", .head_position = spot, .head_orientation = turn},
                                                 {.range_max = 10, .instance = track}));
  ASSERT_NE(body(h), 0u);
  const uint32_t instance = at<KeyPathObject>(h).instance;
  ASSERT_NE(resource_record(instance), 0u);
  PathInstance& path = guest_ref<PathInstance>(resource_record(instance));
  path.head.draw_box = {{-1, -2, -3}, {4, 5, 6}};
  path.colour[0] = path.colour[1] = path.colour[2] = 0.5f;
  EXPECT_EQ(pass(h, 0).size(), 0u);
  EXPECT_EQ(path.colour[2], 0.5f);

  const auto d = pass(h);
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].size(), 24u);
  const float* m = head(h).orientation;  // m[3 r + c]
  ASSERT_EQ(m[2], 1.0f);                 // turned as placed
  const Vec3 where{head(h).position[0], head(h).position[1], head(h).position[2]};
  std::vector<Vec3> corners;
  for (int c = 0; c < 8; ++c) {
    const float x = c & 1 ? 4.0f : -1.0f, y = c & 2 ? 5.0f : -2.0f, z = c & 4 ? 6.0f : -3.0f;
    corners.push_back({where.x + m[0] * x + m[1] * y + m[2] * z, where.y + m[3] * x + m[4] * y + m[5] * z,
                       where.z + m[6] * x + m[7] * y + m[8] * z});
  }
  std::vector<int> reached(8, 0);
  for (const LinePoint& v : d[0]) {
    EXPECT_EQ(v.colour, KEY_PATH_LINE_COLOUR);
    int found = -1;
    for (int c = 0; c < 8; ++c)
      if (distance(v.at, corners[static_cast<size_t>(c)]) < 2e-3f) found = c;
    EXPECT_GE(found, 0) << v.at.x << " " << v.at.y << " " << v.at.z;
    if (found >= 0) reached[static_cast<size_t>(found)] = 1;
  }
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 8);
  EXPECT_EQ(path.colour[0], 0.0f);
  EXPECT_EQ(path.colour[1], 0.0f);
  EXPECT_EQ(path.colour[2], 1.0f);
}

// ---------------------------------------------------------------- key paths
TEST_F(TerrainObjectTest, AKeyPathCountsItsTimeRoundItsRangeWhileOn) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t h = load_object(level::key_path(
      {.name = "rail"},
      {.range_min = 100, .range_max = 1000, .start_time = 200, .current_time = 950, .step = 100, .instance = track}));
  ASSERT_NE(body(h), 0u);
  const KeyPathObject& k = at<KeyPathObject>(h);
  EXPECT_EQ(k.range_max, 1000);
  ASSERT_EQ(k.instance >> 16, PATH_INSTANCE_TYPE);
  guest_write<uint32_t>(scratch_, 0);
  send_message(MSG_GET_INSTANCE, 0, h, scratch_, 4);
  EXPECT_EQ(guest_read<uint32_t>(scratch_), k.instance);
  // Past the end the count comes round from the start of the range; a backward step from below
  // the start comes round from the end.
  EXPECT_EQ(keypath_next_time(h, 950), 150);
  EXPECT_EQ(keypath_next_time(h, 150), 250);
  at<KeyPathObject>(h).step = -100;
  EXPECT_EQ(keypath_next_time(h, 150), 950);
  at<KeyPathObject>(h).step = 100;
  // The tick steps the counter while the object is on, not while it is off.
  world9_tick(0, body(h));
  EXPECT_EQ(at<KeyPathObject>(h).current_time, 150);
  send_msg_11002(h, 2);
  world9_tick(0, body(h));
  EXPECT_EQ(at<KeyPathObject>(h).current_time, 150);
  world9_reset_time(h);
  EXPECT_EQ(at<KeyPathObject>(h).current_time, 200);
}

// The resource visit of a key path (the pass that gathers what a level still uses) reaches its
// path instance and its definition after its children; asked for everything, the definition is gathered.
TEST_F(TerrainObjectTest, AKeyPathsVisitGathersItsInstanceAndDefinition) {
  const uint32_t h = load_marked_key_path(3);
  ASSERT_NE(body(h), 0u);
  const KeyPathObject& k = at<KeyPathObject>(h);
  ASSERT_NE(k.instance, 0u);
  ASSERT_NE(k.definition, 0u);
  const uint32_t rec = crt_calloc(1, 64);
  guest_write<uint32_t>(rec, 1);  // collect all
  EXPECT_EQ(world9_link(h, rec), 1u);
  std::vector<uint32_t> gathered;
  for (uint32_t i = 0; i < guest_read<uint32_t>(rec + 4); ++i)
    gathered.push_back(guest_read<uint32_t>(rec + 8 + 4 * i));
  // Only the definition's type gathers by name; the instance answers the visit without being gathered.
  EXPECT_EQ(gathered, std::vector<uint32_t>{k.definition});
  // The address of its look-ahead time, or 0 for an object that is gone.
  EXPECT_EQ(keypath_field_d8_ptr(h), body(h) + offsetof(KeyPathObject, look_ahead));
  EXPECT_EQ(keypath_field_d8_ptr(0), 0u);
  crt_free(rec);
}

// A key path from an old level file counts in tenths: its end, start and step are scaled up on
// load (the current time and range start are not); the oldest version also drops its children.
TEST_F(TerrainObjectTest, AKeyPathOfAnOldClassVersionScalesItsTimesAndTheOldestDropsItsChildren) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  for (const int32_t version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    const uint32_t h = load_object(level::key_path(
        {.name = "rail", .children = {level::label_object({.name = "tag"}, 5)}}, {.range_min = 3,
                                                                                  .range_max = 40,
                                                                                  .start_time = 7,
                                                                                  .current_time = 11,
                                                                                  .step = -2,
                                                                                  .instance = track,
                                                                                  .class_version = version}));
    ASSERT_NE(body(h), 0u);
    const KeyPathObject& k = at<KeyPathObject>(h);
    const int32_t scale = version <= 1 ? KEY_PATH_OLD_TIME_SCALE : 1;
    EXPECT_EQ(k.range_min, 3);
    EXPECT_EQ(k.range_max, 40 * scale);
    EXPECT_EQ(k.start_time, 7 * scale);
    EXPECT_EQ(k.current_time, 11);
    EXPECT_EQ(k.step, -2 * scale);
    EXPECT_EQ(head(h).first_child != 0, version != 0);
    destroy_now(h);
  }
}

// A key path made on an existing path instance shares it and its definition and counts over the
// copy range from 0 in steps of 10, forward.
TEST_F(TerrainObjectTest, AKeyPathMadeOnAnInstanceCountsOverTheCopyRange) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t original = load_object(level::key_path({.name = "rail"}, {.range_min = 100,
                                                                           .range_max = 1000,
                                                                           .start_time = 200,
                                                                           .step = 30,
                                                                           .direction = -1,
                                                                           .place_flags = 3,
                                                                           .instance = track}));
  ASSERT_NE(body(original), 0u);
  const uint32_t instance = at<KeyPathObject>(original).instance;
  const uint32_t copy = make(KEY_PATH_CLASS, "copy", {}, static_cast<int32_t>(instance));
  ASSERT_NE(body(copy), 0u);
  at<KeyPathObject>(copy).current_time = 77;
  world9_reset_time(copy);
  const KeyPathObject& k = at<KeyPathObject>(copy);
  EXPECT_EQ(k.instance, instance);
  EXPECT_EQ(k.definition, at<KeyPathObject>(original).definition);
  EXPECT_EQ(k.range_min, 0);
  EXPECT_EQ(k.range_max, KEY_PATH_COPY_RANGE_END);
  EXPECT_EQ(k.start_time, 0);
  EXPECT_EQ(k.current_time, 0);
  EXPECT_EQ(k.step, KEY_PATH_COPY_STEP);
  EXPECT_EQ(k.direction, 1);
  EXPECT_EQ(k.place_flags, 0u);
  EXPECT_EQ(keypath_next_time(copy, KEY_PATH_COPY_RANGE_END - 4), 6);
  // Made, it is on: its tick steps the count.
  world9_tick(0, body(copy));
  EXPECT_EQ(k.current_time, KEY_PATH_COPY_STEP);
}

// A key path made from a record without a resource word makes a path instance of its own and
// looks for its definition; with none to be found it stays off: no tick.
TEST_F(TerrainObjectTest, AKeyPathMadeWithoutAResourceMakesItsOwnInstanceAndStaysOffWithoutADefinition) {
  const uint32_t h = make(KEY_PATH_CLASS, "unlisted", {}, 0);
  ASSERT_NE(body(h), 0u);
  const KeyPathObject& k = at<KeyPathObject>(h);
  EXPECT_EQ(k.instance >> 16, PATH_INSTANCE_TYPE);
  EXPECT_EQ(k.definition, 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(body(h) - INSTANCE_HEADER_SIZE).tick, 0u);
}

// A key path's instance is drawn only while the world is paused: one from level data is hidden,
// and a key path made on an existing instance shows it when made during the pause and leaves it
// as it was otherwise.
TEST_F(TerrainObjectTest, AKeyPathShowsItsInstanceOnlyDuringThePause) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t original = load_object(level::key_path({.name = "rail"}, {.range_max = 10, .instance = track}));
  ASSERT_NE(body(original), 0u);
  const uint32_t instance = at<KeyPathObject>(original).instance;
  const auto hidden = [&] { return (scene_instance_get_flags(instance) & SCENE_NOT_DRAWN) != 0; };
  EXPECT_TRUE(hidden());
  const uint32_t flags = scene_instance_get_flags(instance);
  ASSERT_NE(body(make(KEY_PATH_CLASS, "copy", {}, static_cast<int32_t>(instance))), 0u);
  EXPECT_EQ(scene_instance_get_flags(instance), flags);
  const uint32_t pause = world_pause_word();
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  ASSERT_NE(body(make(KEY_PATH_CLASS, "paused copy", {}, static_cast<int32_t>(instance))), 0u);
  EXPECT_EQ(scene_instance_get_flags(instance), flags & ~SCENE_NOT_DRAWN);  // no other flag changes
  // One loaded from level data during the pause is shown, its other flags as the hidden one's.
  const uint32_t shown = load_object(level::key_path({.name = "edited"}, {.range_max = 10, .instance = track}));
  ASSERT_NE(body(shown), 0u);
  EXPECT_EQ(scene_instance_get_flags(at<KeyPathObject>(shown).instance), flags & ~SCENE_NOT_DRAWN);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, pause);
}

// A key path marked while the guest stack has no room at any one of the load's frames writes
// nothing outside them: the low guest page keeps its pattern.
TEST_F(TerrainObjectTest, AKeyPathMarkedWithoutStackRoomWritesNothingOutsideIt) {
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_ADDR), "key %d", 7);
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    fill_low_guest_page();
    const uint32_t h = load_marked_key_path(2);
    EXPECT_TRUE(low_guest_page_kept());
    if (h && body(h)) destroy_now(h);
  });
}

// A key path from level data makes a marker for each key of its definition, each with two
// markers of its own (the key's two controls); a definition of more keys than a key path takes
// makes none.
TEST_F(TerrainObjectTest, AKeyPathMarksEachKeyOfItsDefinitionUpToItsLimit) {
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_ADDR), "key %d", 7);  // the image's format for a key's number
  for (const int32_t keys : {2, KEY_PATH_MAX_KEYS, KEY_PATH_MAX_KEYS + 1}) {
    SCOPED_TRACE(keys);
    const uint32_t h = load_marked_key_path(keys);
    ASSERT_NE(body(h), 0u);
    ASSERT_NE(resource_record(at<KeyPathObject>(h).definition), 0u);
    std::vector<uint32_t> markers;
    for (uint32_t c = head(h).first_child; c; c = head(c).next_sibling) markers.push_back(c);
    ASSERT_EQ(markers.size(), keys <= KEY_PATH_MAX_KEYS ? static_cast<size_t>(keys) : 0u);
    for (size_t i = 0; i < markers.size(); ++i)  // named by the key's number, from 1
      EXPECT_EQ(std::string(head(markers[i]).name), "key " + std::to_string(i + 1));
    for (const uint32_t m : markers) {
      size_t controls = 0;
      for (uint32_t c = head(m).first_child; c; c = head(c).next_sibling) ++controls;
      EXPECT_EQ(controls, 2u);
    }
    if (!markers.empty()) {
      EXPECT_EQ(head(markers[1]).position[0], -4.0f);
      // The key's two handle markers under it, told apart by their part: 0 the incoming handle,
      // 1 the outgoing one.
      std::vector<Vec3> handles(2, Vec3{99, 99, 99});
      for (uint32_t c = head(markers[1]).first_child; c; c = head(c).next_sibling)
        if (at<ProxyObject>(c).item_part < 2)
          handles[at<ProxyObject>(c).item_part] = {head(c).position[0], head(c).position[1], head(c).position[2]};
      EXPECT_EQ(handles[0].x, -5.0f);
      EXPECT_EQ(handles[0].y, 2.0f);
      EXPECT_EQ(handles[1].x, -3.0f);
      EXPECT_EQ(handles[1].y, -2.0f);
      EXPECT_EQ(handles[1].z, 1.0f);
      // Moving a handle marker moves its own handle of the key, each to where its marker went.
      const Vec3 moved[2] = {{-6, 3, -1}, {-2, -4, 5}};
      for (uint32_t c = head(markers[1]).first_child; c; c = head(c).next_sibling)
        if (const uint32_t part = at<ProxyObject>(c).item_part; part < 2) {
          group11_move_to_position(c, vec(moved[part].x, moved[part].y, moved[part].z));
        }
      const PathDef& d = guest_ref<PathDef>(resource_record(at<KeyPathObject>(h).definition));
      const PathPoint& key = guest_ref<PathPoint>(d.points + static_cast<uint32_t>(sizeof(PathPoint)));
      for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(key.control_in[a], (&moved[0].x)[a]) << a;
        EXPECT_FLOAT_EQ(key.control_out[a], (&moved[1].x)[a]) << a;
      }
    }
    destroy_now(h);
  }
}

// A key marker or a handle marker whose index names no key (-1) moves nothing when it is moved:
// neither the keys nor guest memory at the bottom of the address space, where a key at a small
// address would lie. The same key marker with its own index moves its key.
TEST_F(TerrainObjectTest, AMarkerWithoutAKeyMovesNothing) {
  const uint32_t h = load_marked_key_path(2);
  ASSERT_NE(body(h), 0u);
  const PathDef& d = guest_ref<PathDef>(resource_record(at<KeyPathObject>(h).definition));
  ASSERT_EQ(d.point_count, 2);
  const uint32_t key_marker = head(h).first_child ? head(head(h).first_child).next_sibling : 0;
  ASSERT_NE(key_marker, 0u);
  const uint32_t handle_marker = head(key_marker).first_child;
  ASSERT_NE(handle_marker, 0u);
  const std::vector<uint8_t> keys(g2h(d.points), g2h(d.points) + 2 * sizeof(PathPoint));
  const std::vector<uint8_t> low(0x40, 0);
  std::memcpy(g2h(0), low.data(), low.size());
  for (const uint32_t marker : {key_marker, handle_marker}) {
    const uint32_t index = at<ProxyObject>(marker).item_index;
    at<ProxyObject>(marker).item_index = static_cast<uint32_t>(-1);
    head(marker).position[0] += 5.0f;
    world10_notify_parent(marker, body(marker));
    at<ProxyObject>(marker).item_index = index;
  }
  EXPECT_EQ(std::memcmp(g2h(d.points), keys.data(), keys.size()), 0);
  EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  // Asked directly, with a marker or a key path that no longer resolves, the key stays too.
  const uint32_t stale = 0x00800000u;
  for (const auto& [path, marker] : {std::pair{h, key_marker ^ stale}, std::pair{h ^ stale, key_marker}}) {
    keypath_key_from_marker(path, marker, 1);
    EXPECT_EQ(std::memcmp(g2h(d.points), keys.data(), keys.size()), 0) << std::hex << path << " " << marker;
  }
  world10_notify_parent(key_marker, body(key_marker));
  const PathPoint& moved = guest_ref<PathPoint>(d.points + sizeof(PathPoint));
  EXPECT_EQ(moved.position[0], 1.0f);  // -4 moved by 5
  // Its handles move with it, keeping their offsets from the key.
  const float in[3] = {0, 2, 0}, out[3] = {2, -2, 1};
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(moved.control_in[a], in[a]) << a;
    EXPECT_FLOAT_EQ(moved.control_out[a], out[a]) << a;
  }
}

// A key path without a definition has no keys: a handle marker moved hands nothing back, even
// when the bottom of the address space holds what would read as a definition with keys.
TEST_F(TerrainObjectTest, AHandleMarkerOfAKeyPathWithoutADefinitionMovesNothing) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t h = load_object(level::key_path({.name = "bare"}, {.range_max = 10, .instance = track}));
  ASSERT_NE(body(h), 0u);
  ASSERT_EQ(resource_record(at<KeyPathObject>(h).definition), 0u);
  const uint32_t marker = load_object(level::label_object({.name = "grip", .head_position = {4, -2, 6}}, 0));
  ASSERT_NE(body(marker), 0u);
  const uint32_t keys = crt_calloc(3, sizeof(PathPoint));
  PathDef lure{};
  lure.point_count = 3;
  lure.points = keys;
  guest_write(0, lure);
  for (const int32_t point : {0, 1}) keypath_key_point_from_marker(h, marker, 1, point);
  const std::vector<uint8_t> zero(3 * sizeof(PathPoint), 0);
  EXPECT_EQ(std::memcmp(g2h(keys), zero.data(), zero.size()), 0);
  guest_write(0, PathDef{});
  crt_free(keys);
}

// An object placed along an orienting key path takes the path's point and the angles of its
// direction, but for the angles the key path's flags keep (0x10 the first, 0x20 the second, 0x40
// the third).
TEST_F(TerrainObjectTest, AnObjectPlacedAlongAKeyPathKeepsTheAnglesItsFlagsName) {
  const level::Resource track = [](LevelStreamWriter& w) {
    level::PathInstanceData d;
    d.definition = [](LevelStreamWriter& dw) {
      std::vector<SplPointData> points(2);
      points[0].position[0] = -7, points[1].position[0] = -4, points[1].position[1] = 1, points[1].position[2] = 2;
      const float box[6] = {-7, 0, 0, -4, 1, 2};
      const size_t r = dw.begin_record(SPL_TYPE, "line", 1);
      write_spl_body(dw, 2, 1, 0, 0, box, points);
      dw.end_record(r);
    };
    level::write_path_instance(w, "track", 1, d);
  };
  std::vector<Vec3> placed;
  for (const uint32_t keep : {0x00u, 0x10u, 0x20u, 0x40u}) {
    SCOPED_TRACE(keep);
    const uint32_t path = load_object(level::key_path({.name = "line", .flags = 0x09008000 | keep},
                                                      {.range_max = 10, .place_flags = 1, .instance = track}));
    ASSERT_NE(body(path), 0u);
    const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
    WorldObjectHead& c = head(crate);
    c.angles[0] = 33, c.angles[1] = -21, c.angles[2] = 14.3f;  // 14.3: every byte of the change counts
    keypath_place_object(path, crate, 0);
    placed.push_back({c.angles[0], c.angles[1], c.angles[2]});
    EXPECT_NEAR(c.position[0], -7.0f, 1e-4f);
    destroy_now(crate);
    destroy_now(path);
  }
  const Vec3 free = placed[0];
  EXPECT_NE(free.x, 33.0f);
  EXPECT_NE(free.y, -21.0f);
  EXPECT_EQ(placed[1].x, 33.0f);
  EXPECT_EQ(placed[1].y, free.y);
  EXPECT_EQ(placed[1].z, free.z);
  EXPECT_EQ(placed[2].x, free.x);
  EXPECT_EQ(placed[2].y, -21.0f);
  EXPECT_EQ(placed[2].z, free.z);
  EXPECT_EQ(placed[3].x, free.x);
  EXPECT_EQ(placed[3].y, free.y);
  EXPECT_EQ(placed[3].z, 14.3f);
  // Forward along the path (its direction 1) the object faces the path's direction (3, 1, 2);
  // backward (-1) it faces (-3, -1, -2).
  const double degrees = 180.0 / std::numbers::pi;
  for (const double direction : {1.0, -1.0}) {
    SCOPED_TRACE(direction);
    const uint32_t path = load_object(level::key_path(
        {.name = "line"},
        {.range_max = 10, .direction = static_cast<int32_t>(direction), .place_flags = 1, .instance = track}));
    const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
    keypath_place_object(path, crate, 0);
    EXPECT_NEAR(head(crate).angles[0], std::atan2(3 * direction, 2 * direction) * degrees, 1e-3);
    EXPECT_NEAR(head(crate).angles[1], std::asin(direction / std::sqrt(14.0)) * degrees, 1e-3);
    destroy_now(crate);
    destroy_now(path);
  }
}

// The range and the step are level data: sums past the ends of the 32-bit range wrap as the
// guest's processor wraps them, through the object update and through the successor routine.
TEST_F(TerrainObjectTest, AKeyPathsCounterWrapsIn32BitsAtTheEndsOfItsRange) {
  const uint32_t h = load_object(level::key_path(
      {.name = "far"}, {.range_min = 0, .range_max = 0x7FFFFFFF, .current_time = 0x3F000000, .step = 0x7B000000}));
  ASSERT_NE(body(h), 0u);
  // 0x3F000000 + 0x7B000000 wraps below the start, which adds the whole range back.
  for (const int32_t expected : {0x39FFFFFF, 0x34FFFFFE}) {
    game_clock_ms() += 1;
    update_all_objects();
    EXPECT_EQ(at<KeyPathObject>(h).current_time, expected);
  }
  struct Case {
    int32_t min, max, step, value, next;
  } const cases[] = {
      // the sum wraps past the top and lands inside the range
      {-2000000000, 2000000000, 500000000, 1900000000, -1894967296},
      // the range's length itself wraps: below the start by 100000000, round from the end
      {-2000000000, 2000000000, -200000000, -1900000000, 1900000000},
      // above the end, round from a start far below zero
      {INT32_MIN, 1000, 1000, 1000, INT32_MIN + 1000},
      // the sum and the length both wrap
      {-100, INT32_MAX, 10, INT32_MAX - 1, 107},
      // the ends themselves are inside the range
      {100, 1000, 10, 990, 1000},
      {100, 1000, -100, 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " + " << c.step);
    at<KeyPathObject>(h).range_min = c.min;
    at<KeyPathObject>(h).range_max = c.max;
    at<KeyPathObject>(h).step = c.step;
    EXPECT_EQ(keypath_next_time(h, c.value), c.next);
  }
}

TEST_F(TerrainObjectTest, AnOldKeyPathRecordCountsInTenths) {
  // Class version 1: the range end, the start and the step are read in tenths of the later unit.
  const uint32_t h = load_object(level::world_object(
      {.cls = KEY_PATH_CLASS, .class_version = 1, .name = "old", .tail = [](LevelStreamWriter& w) {
         for (const int32_t v : {0, 5, 40, 3, 0, 2, 1}) w.i32(v);  // look-ahead, range, start, now, step, direction
         w.u32(0);                                                 // place flags
         w.absent();                                               // no instance
         w.absent();                                               // no definition
       }}));
  ASSERT_NE(body(h), 0u);
  const KeyPathObject& k = at<KeyPathObject>(h);
  EXPECT_EQ(k.range_min, 5);
  EXPECT_EQ(k.range_max, 400);
  EXPECT_EQ(k.start_time, 30);
  EXPECT_EQ(k.step, 20);
  EXPECT_EQ(k.instance, 0u);
}

}  // namespace

// An object placed with the look-ahead faces along the path at the time plus the look-ahead; a sum
// outside the copy range (below 0 or past its end) falls back to the time itself, and a sum of
// exactly 0 is inside. The path bends, so the direction tells the times apart.
TEST_F(TerrainObjectTest, ThePlacingLookAheadFallsBackToTheTimeOutsideTheCopyRange) {
  const level::Resource bend = [](LevelStreamWriter& w) {
    level::PathInstanceData d;
    d.definition = [](LevelStreamWriter& dw) {
      std::vector<SplPointData> points(3);
      points[1].position[0] = 10, points[2].position[0] = 10, points[2].position[2] = 10;
      const float box[6] = {0, 0, 0, 10, 0, 10};
      const size_t r = dw.begin_record(SPL_TYPE, "bend", 1);
      write_spl_body(dw, 3, 2, 0, 0, box, points);
      dw.end_record(r);
    };
    level::write_path_instance(w, "bend", 1, d);
  };
  // The crate's angles placed at `time` with `look_ahead`.
  auto facing = [&](int32_t time, int32_t look_ahead) {
    const uint32_t path = load_object(level::key_path(
        {.name = "bend"}, {.look_ahead = look_ahead, .range_max = 20000, .place_flags = 1, .instance = bend}));
    const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
    keypath_place_object(path, crate, time);
    const Vec3 a{head(crate).angles[0], head(crate).angles[1], head(crate).angles[2]};
    destroy_now(crate);
    destroy_now(path);
    return a;
  };
  // The path's time runs far past the copy range: 600000 stands on the second leg.
  constexpr int32_t LATE = 600000;
  const Vec3 first_leg = facing(0, 0), second_leg = facing(LATE, 0);
  ASSERT_GT(std::fabs(first_leg.x - second_leg.x) + std::fabs(first_leg.y - second_leg.y), 1.0f)
      << "the legs face apart";
  const struct {
    int32_t time, look_ahead;
    bool on_first_leg;
  } cases[] = {
      {LATE, -LATE, true},                                 // a sum of 0: the path's start
      {LATE, -LATE - 1, false},                            // below 0: the time
      {LATE, -LATE + KEY_PATH_COPY_RANGE_END, true},       // the range's end: inside
      {LATE, -LATE + KEY_PATH_COPY_RANGE_END + 1, false},  // past it: the time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " + " << c.look_ahead);
    const Vec3 got = facing(c.time, c.look_ahead), want = c.on_first_leg ? first_leg : second_leg;
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
  }
}

// A point list made at run time is on. With the marker word set (creation word 1) it stands at the
// world's origin, keeps the turn it was made with and holds the marker word; without it, it stands
// where it was made and holds none.
TEST_F(TerrainObjectTest, APointListMadeAsAMarkerSetStandsAtTheOriginWithItsTurn) {
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  const float turn[9] = {c, 0, -s, 0, 1, 0, s, 0, c};  // about y: no entry with an empty low byte
  struct Made {
    uint32_t flags, switch_state;
    int32_t marker_word;
    Vec3 position;
    float orientation[9];
    uint32_t on_terrain, orient;
    int32_t direction, count, attached;
    float step, width;
  };
  auto made = [&](int32_t word, uint32_t marker_word) {
    GuestStackFrame frame;
    const uint32_t place = frame.alloc(12), rotation = frame.alloc(36);
    guest_write(place, Vec3{5, -3, 7});
    std::memcpy(g2h(rotation), turn, sizeof turn);
    const uint32_t record = world_creation_record(frame, "anchor", 0, 0, place, rotation, word, marker_word);
    const uint32_t h = create_object(WORLD_GROUP, POINT_LIST_CLASS, record, sizeof(WorldObjectInitRecord));
    const PointListObject& l = at<PointListObject>(h);
    Made m{l.flags & POINT_LIST_MARKER_SET,
           l.head.switch_state,
           l.marker_word,
           {l.head.position[0], l.head.position[1], l.head.position[2]},
           {},
           l.on_terrain,
           l.orient,
           l.direction,
           l.count,
           l.attached,
           l.step,
           l.width};
    std::memcpy(m.orientation, l.head.orientation, sizeof m.orientation);
    destroy_now(h);
    return m;
  };
  const Made plain = made(0, 42), marker = made(1, 42);
  EXPECT_EQ(plain.flags, 0u);
  EXPECT_EQ(plain.switch_state, 1u);
  EXPECT_EQ(marker.switch_state, 1u);
  EXPECT_EQ(plain.marker_word, 0);
  EXPECT_EQ(plain.position.x, 5.0f);
  EXPECT_EQ(plain.position.z, 7.0f);
  EXPECT_EQ(marker.flags, POINT_LIST_MARKER_SET);
  EXPECT_EQ(marker.marker_word, 42);
  EXPECT_EQ(marker.position.x, 0.0f);
  EXPECT_EQ(marker.position.y, 0.0f);
  EXPECT_EQ(marker.position.z, 0.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(marker.orientation[i], plain.orientation[i]) << i;
  EXPECT_NE(std::bit_cast<uint32_t>(marker.orientation[0]) & 0xFF, 0u) << "the turn's first entry tells a cleared byte";
  // Either way it starts empty with no unit attached, oriented, forwards and off the terrain, with
  // its made width and step.
  for (const Made& m : {plain, marker}) {
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.attached, 0);
    EXPECT_EQ(m.on_terrain, 0u);
    EXPECT_EQ(m.orient, 1u);
    EXPECT_EQ(m.direction, 1);
    EXPECT_EQ(m.step, 0.005f);
    EXPECT_EQ(m.width, POINT_LIST_MADE_WIDTH);
  }
}
// An object placed along an oriented point list faces along the segment it stands on: up a ramp
// along z it is pitched up, across the top along x it is turned a quarter, down the far ramp back
// along -z it is turned a half and pitched down. All three angles are written.
TEST_F(TerrainObjectTest, AnObjectPlacedAlongAnOrientedPointListFacesAlongItsSegment) {
  const uint32_t ramp = load_object(
      level::point_list({.name = "ramp"}, {.points = {{0, 0, 0}, {0, 5, 5}, {10, 5, 5}, {10, 0, 0}}, .orient = 1}));
  const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
  const struct {
    float u;
    Vec3 angles;
  } cases[] = {{0.1f, {0, 45, 0}}, {0.5f, {90, 0, 0}}, {0.9f, {180, -45, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    head(crate).angles[0] = head(crate).angles[1] = head(crate).angles[2] = 77;
    StackFrameGuard guard;  // the place, direction, angles and turn are worked out in stack frames
    pointlist_place_object(ramp, crate, c.u);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
    EXPECT_NEAR(head(crate).angles[0], c.angles.x, 1e-3f);
    EXPECT_NEAR(head(crate).angles[1], c.angles.y, 1e-3f);
    EXPECT_NEAR(head(crate).angles[2], c.angles.z, 1e-3f);
  }
  // Switched off (2) the list places nothing, but for a world paused for editing.
  at<PointListObject>(ramp).head.switch_state = 2;
  head(crate).angles[0] = 77;
  pointlist_place_object(ramp, crate, 0.5f);
  EXPECT_EQ(head(crate).angles[0], 77.0f);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  pointlist_place_object(ramp, crate, 0.5f);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  EXPECT_NEAR(head(crate).angles[0], 90.0f, 1e-3f);
}

// A list that stands objects on the terrain gives them the terrain's height under the point (none
// without a terrain: the point's own); one running backwards (-1) faces them back along it.
TEST_F(TerrainObjectTest, AnObjectPlacedOnTheTerrainTakesItsHeightAndABackwardListFacesBack) {
  const uint32_t rail = load_object(level::point_list(
      {.name = "rail"}, {.points = {{2, 5, 3}, {12, 5, 3}}, .orient = 1, .on_terrain = 1, .direction = -1}));
  const uint32_t crate = make(DATA_BLOCK_CLASS, "crate");
  pointlist_place_object(rail, crate, 0.5f);
  EXPECT_EQ(head(crate).position[0], 7.0f);
  EXPECT_EQ(head(crate).position[1], 5.0f);
  EXPECT_EQ(head(crate).position[2], 3.0f);
  EXPECT_NEAR(head(crate).angles[0], -90.0f, 1e-3f);
  EXPECT_NEAR(head(crate).angles[1], 0.0f, 1e-3f);
  // Backward along a slanted rail an object faces as it does forward along the reversed rail, and
  // not as it does forward along the rail itself: every component of the direction turns round.
  const Vec3 a{-3, 1, 4}, b{5, 7, -2};
  auto facing = [&](const Vec3& from, const Vec3& to, int32_t direction) {
    const uint32_t r =
        load_object(level::point_list({.name = "slant"}, {.points = {from, to}, .orient = 1, .direction = direction}));
    const uint32_t box = make(DATA_BLOCK_CLASS, "box");
    pointlist_place_object(r, box, 0.25f);
    const Vec3 angles{head(box).angles[0], head(box).angles[1], head(box).angles[2]};
    destroy_now(box);
    destroy_now(r);
    return angles;
  };
  const Vec3 back = facing(a, b, -1), reversed = facing(b, a, 1), forward = facing(a, b, 1);
  EXPECT_EQ(back.x, reversed.x);
  EXPECT_EQ(back.y, reversed.y);
  EXPECT_EQ(back.z, reversed.z);
  EXPECT_TRUE(back.x != forward.x || back.y != forward.y || back.z != forward.z);
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, terrain_test::flat(9, 40)));
  ASSERT_NE(body(ground), 0u);
  const float h = terrain_height_or_default(vec(7, 5, 3));
  ASSERT_NE(h, 5.0f);
  ASSERT_NE(h, -1.0f);
  pointlist_place_object(rail, crate, 0.5f);
  EXPECT_EQ(head(crate).position[0], 7.0f);
  EXPECT_EQ(head(crate).position[1], h);
  EXPECT_EQ(head(crate).position[2], 3.0f);
}

// The world's terrain handle names the terrain object loaded last; destroying another terrain
// object leaves it, destroying that one clears it.
TEST_F(TerrainObjectTest, DestroyingTheCurrentTerrainObjectClearsTheWorldsTerrainHandle) {
  const VhmTerrain t = terrain_test::flat(9, 40);
  const uint32_t old_ground = load_object(level::terrain_object({.name = "old"}, t));
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, t));
  ASSERT_NE(body(old_ground), 0u);
  ASSERT_EQ(terrain_object_handle(), ground);
  destroy_now(old_ground);
  EXPECT_EQ(terrain_object_handle(), ground);
  destroy_now(ground);
  EXPECT_EQ(terrain_object_handle(), 0u);
}

// The resource visit of a terrain object reaches its terrain: asked for everything, the terrain
// is gathered; a visit of an object that is gone gathers nothing.
TEST_F(TerrainObjectTest, ALoadedTerrainJoinsBothTreesAndItsObjectsVisitGathersIt) {
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, terrain_test::flat(9, 40)));
  ASSERT_NE(body(ground), 0u);
  const uint32_t terrain = terrain_resource();
  ASSERT_NE(terrain, 0u);
  // The terrain is made hidden and out of the query tree; its object's load puts it in both and
  // sets no other flag.
  EXPECT_EQ(scene_instance_get_flags(terrain), 0u);
  const uint32_t rec = crt_calloc(1, 64);
  guest_write<uint32_t>(rec, 1);  // collect all
  EXPECT_EQ(world_link_resource(ground, rec), 1u);
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(rec + 8), terrain);
  destroy_now(ground);
  guest_write<uint32_t>(rec + 4, 0);
  EXPECT_EQ(world_link_resource(ground, rec), 0u);
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 0u);
  crt_free(rec);
}

// A point list of one point keeps it: its storage has room for exactly that point.
TEST_F(TerrainObjectTest, APointListOfOnePointKeepsIt) {
  const uint32_t h = load_object(level::point_list({.name = "spot"}, {.points = {{-3, 2.5f, 7}}}));
  ASSERT_NE(body(h), 0u);
  const PointListObject& l = at<PointListObject>(h);
  ASSERT_NE(l.points, 0u);
  EXPECT_EQ(l.capacity, 1);
  EXPECT_EQ(l.count, 1);
  const ListPoint p = guest_read<ListPoint>(l.points);
  EXPECT_EQ(p.position[0], -3.0f);
  EXPECT_EQ(p.position[1], 2.5f);
  EXPECT_EQ(p.position[2], 7.0f);
  // A point added to the full list grows its block by five points and copies the one it held.
  world14_add_point(h, vec(8, -1, 4));
  EXPECT_EQ(l.capacity, 1 + POINT_LIST_GROWTH);
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(guest_read<ListPoint>(l.points).position[0], -3.0f);
  EXPECT_EQ(guest_read<ListPoint>(l.points).position[2], 7.0f);
  EXPECT_EQ(guest_read<ListPoint>(l.points + POINT_LIST_POINT_BYTES).position[0], 8.0f);
}

// A key path the class's pool has no room for loads as no object (0).
TEST_F(TerrainObjectTest, AKeyPathWithoutRoomLoadsAsNone) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const weapon_test::RefusedClasses full(WORLD_GROUP, {KEY_PATH_CLASS});
  EXPECT_EQ(load_object(level::key_path({.name = "rail"}, {.range_max = 10, .instance = track})), 0u);
}

// A terrain object the class's pool has no room for loads as no object (0), and the world's
// terrain handle stays with the terrain object it names.
TEST_F(TerrainObjectTest, ATerrainObjectWithoutRoomLoadsAsNoneAndLeavesTheTerrainHandle) {
  const VhmTerrain t = terrain_test::flat(9, 40);
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, t));
  ASSERT_NE(body(ground), 0u);
  const weapon_test::RefusedClasses full(WORLD_GROUP, {TERRAIN_OBJECT_CLASS});
  EXPECT_EQ(load_object(level::terrain_object({.name = "second"}, t)), 0u);
  EXPECT_EQ(terrain_object_handle(), ground);
}

// A terrain object made from a creation record takes the record's resource word as its terrain,
// and the world's terrain handle, only when the word is above zero as a signed number: from 1 up
// (a handle that names no resource is still kept), never at 0 or a word with its top bit set.
TEST_F(TerrainObjectTest, AMadeTerrainObjectTakesOnlyAResourceWordAboveZero) {
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, terrain_test::flat(9, 40)));
  ASSERT_NE(body(ground), 0u);
  const uint32_t terrain = terrain_resource();
  ASSERT_NE(terrain, 0u);
  const struct {
    int32_t word;
    bool taken;
  } cases[] = {{0, false}, {-1, false}, {static_cast<int32_t>(0x80000001u), false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const uint32_t made = make(TERRAIN_OBJECT_CLASS, "made", {}, c.word);
    ASSERT_NE(body(made), 0u);
    EXPECT_EQ(at<TerrainObject>(made).terrain, c.taken ? static_cast<uint32_t>(c.word) : 0u);
    EXPECT_EQ(terrain_object_handle(), c.taken ? made : ground);
    EXPECT_EQ(terrain_resource(), c.taken ? static_cast<uint32_t>(c.word) : terrain);
    terrain_object_handle() = ground;
    destroy_now(made);
  }
}

namespace {

// The terrain object's handler answers 1 to each message it knows (the second set-up with a
// record without a terrain keeps the terrain it has) and 0 to others; the queries write its
// terrain's handle.
TEST_F(TerrainObjectTest, TheTerrainObjectAnswersTheMessagesItKnows) {
  const uint32_t ground = load_object(level::terrain_object({.name = "ground"}, terrain_test::flat(9, 40)));
  ASSERT_NE(body(ground), 0u);
  const uint32_t terrain = terrain_resource();
  ASSERT_NE(terrain, 0u);
  const uint32_t record = crt_calloc(1, sizeof(WorldObjectInitRecord));
  const struct {
    uint32_t id, data, length, result;
  } cases[] = {
      {MSG_CONSTRUCT, 0, 0, 1},
      {MSG_INIT, 0, 0, 1},
      {MSG_DESTRUCT, 0, 0, 1},
      {MSG_INIT, record, 128, 1},
      {MSG_WORLD_QUERY, scratch_, 4, 1},
      {MSG_GET_INSTANCE, scratch_, 4, 1},
      {MSG_TIMER, 0, 0, 0},
      {MSG_WORLD_QUERY + 7, scratch_, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    guest_write<uint32_t>(scratch_, 0xDEAD);
    EXPECT_EQ(send_message(c.id, 0, ground, c.data, c.length), c.result);
    EXPECT_EQ(guest_read<uint32_t>(scratch_), c.data == scratch_ && c.result ? terrain : 0xDEADu);
    EXPECT_EQ(terrain_resource(), terrain);
  }
  crt_free(record);
}

}  // namespace
