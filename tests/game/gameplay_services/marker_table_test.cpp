// The marker table: markers made from the points of the flagged path objects only, links within
// each marker's range (exactly at the range too) and a clear line, the ten-link limit with the
// farthest link replaced by a nearer candidate, lookups, and the route blocks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/marker_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class MarkerTable : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_registry(WORLD_GROUP, 32);
    add_class(WORLD_GROUP, PATH_OBJECT_CLASS, 0x200);
  }
  // A path object with its points, its flags byte and its link range.
  uint32_t path(const std::vector<Vec3>& points, uint8_t flags, int32_t range) {
    const uint32_t h = create_object(WORLD_GROUP, PATH_OBJECT_CLASS, 0, 0);
    EXPECT_NE(h, 0u);
    const uint32_t rec = resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET;
    const uint32_t array = crt_calloc(static_cast<uint32_t>(points.size()) + 1, PATH_POINT_BYTES);
    for (size_t i = 0; i < points.size(); ++i) guest_write<Vec3>(array + static_cast<uint32_t>(i) * PATH_POINT_BYTES, points[i]);
    guest_write<int32_t>(rec + PATH_POINT_COUNT_OFFSET, static_cast<int32_t>(points.size()));
    guest_write<uint32_t>(rec + PATH_POINT_ARRAY_OFFSET, array);
    guest_write<uint8_t>(rec + PATH_FLAGS_OFFSET, flags);
    guest_write<int32_t>(rec + PATH_LINK_RANGE_OFFSET, range);
    return h;
  }
  MarkerRecord& m(uint32_t n) { return guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + n * sizeof(MarkerRecord)); }
  int32_t count() { return guest_read<int32_t>(MARKER_COUNT_ADDR); }
  std::vector<int32_t> links(uint32_t n) { return {m(n).links, m(n).links + m(n).link_count}; }
};

TEST_F(MarkerTable, FlaggedPathsGiveMarkersLinkedWithinTheirRange) {
  const uint32_t a = path({{0, 0, 0}, {10, 0, 0}, {21, 0, 0}}, 0x01, 10);
  path({{5, 0, 0}}, 0x02, 100);  // not a marker source
  const uint32_t b = path({{0, 0, 5}}, 0x03, 0);  // range 0: links to nothing
  build_marker_table();
  ASSERT_EQ(count(), 4);
  EXPECT_EQ(m(2).owner, a);
  EXPECT_EQ(m(2).point, 2);
  EXPECT_EQ(m(3).owner, b);
  EXPECT_EQ(m(0).route_a, 1);
  EXPECT_EQ(links(0), (std::vector<int32_t>{1, 3}));  // exactly 10 away, and 5 away
  EXPECT_EQ(links(1), (std::vector<int32_t>{0}));     // 11 to the third point: too far
  EXPECT_EQ(links(2), std::vector<int32_t>{});
  EXPECT_EQ(links(3), std::vector<int32_t>{});
  EXPECT_EQ(m(4).owner, 0u);
  EXPECT_EQ(m(999).route_a, 1);  // every record reset, not only the valid ones

  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(Vec3));
  EXPECT_EQ(marker_position(2, out), 1u);
  EXPECT_EQ(guest_read<Vec3>(out).x, 21.0f);
  guest_write<Vec3>(out, Vec3{7, 7, 7});
  EXPECT_EQ(marker_position(4, out), 0u);
  EXPECT_EQ(marker_position(-1, out), 0u);
  EXPECT_EQ(guest_read<Vec3>(out).x, 7.0f);
  EXPECT_EQ(marker_find(a, 0), MARKER_TABLE_ADDR);  // the table's first record is searched too
  EXPECT_EQ(marker_find(a, 1), MARKER_TABLE_ADDR + sizeof(MarkerRecord));
  EXPECT_EQ(marker_find(b, 1), 0u);
  EXPECT_EQ(marker_exists(b, 0), 1u);
  EXPECT_EQ(marker_exists(a, 3), 0u);
}

// Points past the table's 1000 records make no markers: the table keeps the first 1000, and the
// count and the words behind it are not written over.
TEST_F(MarkerTable, PointsPastTheTableMakeNoMarkers) {
  for (uint32_t k = 1; k <= 21; ++k) guest_write<uint32_t>(MARKER_COUNT_ADDR + 4 * k, 0xA5A50000u + k);
  std::vector<Vec3> points;
  for (int i = 0; i < 1003; ++i) points.push_back({static_cast<float>(i), 0, 3});
  const uint32_t a = path(points, 0x01, 0);  // range 0: no links, so no sight tests
  build_marker_table();
  ASSERT_EQ(count(), 1000);
  EXPECT_EQ(m(999).owner, a);
  EXPECT_EQ(m(999).point, 999);
  EXPECT_EQ(m(999).position.x, 999.0f);
  for (uint32_t k = 1; k <= 21; ++k) EXPECT_EQ(guest_read<uint32_t>(MARKER_COUNT_ADDR + 4 * k), 0xA5A50000u + k) << k;
}

// The link range is a distance in all three axes: a marker 8 up and 6 across is exactly 10 away.
// The markers stand at a common height of 40, so a sum of heights would count too.
TEST_F(MarkerTable, TheLinkRangeCountsHeightToo) {
  path({{0, 40, 0}, {0, 48, 6}, {0, 49, -6}}, 0x01, 10);
  build_marker_table();
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(links(0), (std::vector<int32_t>{1}));  // the third is sqrt(117) away
  EXPECT_EQ(links(1), (std::vector<int32_t>{0}));
  EXPECT_EQ(links(2), std::vector<int32_t>{});
}

// The clear resets all 1000 records and stops there: the count right behind the table reads 0,
// the words behind the count keep their values.
TEST_F(MarkerTable, TheClearResetsEveryRecordAndNothingBehindTheTable) {
  for (uint32_t k = 1; k <= 21; ++k) guest_write<uint32_t>(MARKER_COUNT_ADDR + 4 * k, 0xA5A50000u + k);
  guest_write<int32_t>(MARKER_COUNT_ADDR, 12);
  m(0).owner = 7, m(999).link_count = 3, m(999).route_a = 0;
  marker_table_clear();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(m(0).owner, 0u);
  EXPECT_EQ(m(999).link_count, 0);
  EXPECT_EQ(m(999).route_a, 1);
  for (uint32_t k = 1; k <= 21; ++k) EXPECT_EQ(guest_read<uint32_t>(MARKER_COUNT_ADDR + 4 * k), 0xA5A50000u + k) << k;
}

TEST_F(MarkerTable, PastTenLinksANearerCandidateReplacesTheFarthest) {
  // Marker 0 at the origin; candidates 1..12 at distances 5, 9, 3, 9, 4, 6, 7, 8, 2, 2.5, then 1
  // and 8.5.
  const float d[] = {5, 9, 3, 9, 4, 6, 7, 8, 2, 2.5f, 1, 8.5f};
  std::vector<Vec3> points{{0, 0, 0}};
  for (float x : d) points.push_back({x, 0, 0});
  path(points, 0x01, 0);  // range 0: the builder itself links nothing
  build_marker_table();
  for (int32_t n = 1; n <= 12; ++n) marker_add_link(0, n);
  // Candidate 11 (at 1) replaces the first of the two links at 9 (candidate 2); candidate 12 (at
  // 8.5) then replaces the other one (candidate 4).
  EXPECT_EQ(links(0), (std::vector<int32_t>{1, 11, 3, 12, 5, 6, 7, 8, 9, 10}));
  // A marker outside the table's valid ones is neither linked (its cleared record sits at the
  // origin, nearer than every link) nor given links; a marker with room takes none either.
  for (const auto& [from, to] :
       {std::pair{0, 13}, std::pair{0, -1}, std::pair{-1, 2}, std::pair{13, 2}, std::pair{1, 13}, std::pair{1, -2}})
    marker_add_link(from, to);
  EXPECT_EQ(links(0), (std::vector<int32_t>{1, 11, 3, 12, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(links(1), std::vector<int32_t>{});
  EXPECT_EQ(m(13).link_count, 0);
}

TEST_F(MarkerTable, AFarthestFirstLinkIsReplacedAndAFartherCandidateChangesNothing) {
  // Marker 0 at the origin, linked to 1..9 and 11; marker 10 (at 30) is not linked.
  const float d[] = {9, 1, 2, 3, 4, 5, 6, 7, 8.5f, 30, 8, 0.5f, -8.5f};
  std::vector<Vec3> points{{0, 0, 0}};
  for (float x : d) points.push_back({0, 0, x});
  path(points, 0x01, 0);
  build_marker_table();
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) marker_add_link(0, n);
  marker_add_link(0, 12);  // at 0.5: replaces the link in the first slot (at 9)
  EXPECT_EQ(links(0), (std::vector<int32_t>{12, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
  marker_add_link(0, 10);  // at 30: farther than every link
  marker_add_link(0, 9);   // at 8.5: as far as the farthest link, not nearer
  marker_add_link(0, 13);  // at 8.5 on the other side: as far as the farthest link (9), not nearer
  EXPECT_EQ(links(0), (std::vector<int32_t>{12, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
  EXPECT_EQ(m(0).link_count, 10);
}

// A marker copy takes the owner through route-search word B; the destination keeps words C and D.
TEST_F(MarkerTable, AMarkerCopyKeepsTheDestinationsLastTwoRouteWords) {
  MarkerRecord& from = m(5);
  MarkerRecord& to = m(6);
  from = MarkerRecord{0x80C00005u, 3, {1.5f, -2, 7}, 12, {4, 9, 2, 7, 1, 0, 8, 3, 6, 5}, 4, 11, -13, 0.25f, 0.5f};
  to.route_c = 6.0f;
  to.route_d = -7.0f;
  marker_copy(marker_address(6), marker_address(5));
  EXPECT_EQ(to.owner, 0x80C00005u);
  EXPECT_EQ(to.point, 3);
  EXPECT_EQ(to.position.y, -2.0f);
  EXPECT_EQ(to.position.z, 7.0f);
  EXPECT_EQ(to.link_range, 12);
  EXPECT_EQ(to.links[0], 4);
  EXPECT_EQ(to.links[9], 5);
  EXPECT_EQ(to.link_count, 4);
  EXPECT_EQ(to.route_a, 11);
  EXPECT_EQ(to.route_b, -13);
  EXPECT_EQ(to.route_c, 6.0f);
  EXPECT_EQ(to.route_d, -7.0f);
}

// A marker number is read only inside both the count and the table: a damaged count past the
// table's 1000 markers gives no position for marker 1000 and on (the words after the table).
TEST_F(MarkerTable, PositionsAreReadOnlyInsideTheCountAndTheTable) {
  guest_write<int32_t>(MARKER_COUNT_ADDR, 3);
  m(2).position = {4, -5, 6};
  const uint32_t out = crt_calloc(1, sizeof(Vec3));
  struct Case {
    int32_t count, n;
    uint32_t found;
  };
  for (const Case c : {Case{3, 2, 1}, Case{3, 3, 0}, Case{3, -1, 0}, Case{1005, 999, 1}, Case{1005, 1000, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.n);
    guest_write<int32_t>(MARKER_COUNT_ADDR, c.count);
    guest_write<Vec3>(out, {9, 9, 9});
    EXPECT_EQ(marker_position(c.n, out), c.found);
    if (c.n == 2) {
      EXPECT_EQ(guest_read<Vec3>(out).y, -5.0f);
    }
    if (!c.found) {
      EXPECT_EQ(guest_read<Vec3>(out).x, 9.0f);
    }
  }
  guest_write<int32_t>(MARKER_COUNT_ADDR, 0);
  crt_free(out);
}

TEST_F(MarkerTable, RouteBlocksAreClearedAndCopiedWhole) {
  ActorInfoRecord& a = guest_ref<ActorInfoRecord>(ACTOR_INFO_TABLE_ADDR);
  ActorInfoRecord& b = guest_ref<ActorInfoRecord>(ACTOR_INFO_TABLE_ADDR + sizeof(ActorInfoRecord));
  a.path.entries[99] = 42;
  a.path.found = 7;
  a.definition = 3;
  copy_marker_block(h2g(&b.path), h2g(&a.path));
  EXPECT_EQ(b.path.entries[99], 42u);
  EXPECT_EQ(b.path.found, 7u);
  clear_marker_block(h2g(&a.path));
  EXPECT_EQ(a.path.entries[99], 0u);
  EXPECT_EQ(a.path.found, 0u);
  EXPECT_EQ(a.definition, 3);  // the word after the block stays
}

}  // namespace
