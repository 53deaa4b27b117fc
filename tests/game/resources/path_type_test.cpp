// Paths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/resources/package_records.h"
#include "game/resources/path_type.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

// Checks how spl path records are read into guest memory, copied, measured and released, and what
// is left when the input is damaged or memory runs out. A test builds its points, has put() write
// them as a one-record package, then loads that package by name and reads the result through
// def(). A fresh slot or an instance is examined the same way. Tests end by comparing the count of
// live spl resources with what they still hold, so each handle must be released before that check.
constexpr float BOX[6] = {-1, -2, -3, 4, 5, 6};

// Derives each coordinate from base, so a value read back shows its field and axis: base 900 gives
// position[2] 902, control_in[0] 910 and control_out[1] 921. The fraction of base is dropped in
// point_word.
SplPointData point(float base, uint32_t kind) {
  SplPointData p;
  for (int i = 0; i < 3; ++i) {
    p.position[i] = base + i;
    p.control_in[i] = base + 10 + i;
    p.control_out[i] = base + 20 + i;
  }
  p.segment_kind = kind;
  p.point_word = 0xA000u + static_cast<uint32_t>(base);
  return p;
}

class Paths : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    install_resource_type_extras();
    register_spl_type();
  }
  // One spl record; `claimed` is the point count the record states, `trim` bytes are cut off the end.
  void put(const std::string& name, int32_t claimed, const std::vector<SplPointData>& points, size_t trim = 0) {
    // The stated count and the points written are independent, so a record can promise more points
    // than it carries. The constants 7, 1 and 0xFEED come back as segment_count, closed and
    // path_word.
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(SPL_TYPE, name, 1);
    write_spl_body(w, claimed, 7, 1, 0xFEEDu, BOX, points);
    w.end_record(r);
    w.trailer();
    if (trim) {
      w.truncate(w.size() - trim);
      // The record's word at r is set to the shortened size, so it agrees with the cut file and
      // the load gets as far as the missing data.
      w.patch(r, static_cast<uint32_t>(w.size()));
    }
    put_package(P_FOLDER_SPL, name, "spl", w);
  }
  // Refers to the payload itself, so the result must not be used after the handle is released.
  const PathDef& def(uint32_t h) { return guest_ref<PathDef>(resource_payload(h)); }
};

TEST_F(Paths, LoadsHeaderBoxAndPointsAndInstancesOwnTheirArray) {
  std::vector<SplPointData> pts;
  for (int i = 0; i < 10; ++i) pts.push_back(point(100.0f * i, i % 2));
  put("route", 10, pts);
  const uint32_t h = find_or_load_resource(SPL_TYPE, text("route"));
  ASSERT_NE(h, 0u);
  const PathDef& d = def(h);
  EXPECT_EQ(d.point_count, 10);
  EXPECT_EQ(d.segment_count, 7u);
  EXPECT_EQ(d.closed, 1u);
  EXPECT_EQ(d.path_word, 0xFEEDu);
  EXPECT_EQ(std::memcmp(d.box_min, BOX, 24), 0);
  ASSERT_NE(d.points, 0u);
  // Points lie 44 bytes apart, so the last of ten starts at byte 396.
  const PathPoint& p9 = guest_ref<PathPoint>(d.points + 9 * 44);
  EXPECT_EQ(p9.position[2], 902.0f);
  EXPECT_EQ(p9.control_in[0], 910.0f);
  EXPECT_EQ(p9.control_out[1], 921.0f);
  EXPECT_EQ(p9.segment_kind, 1u);
  EXPECT_EQ(p9.point_word, 0xA000u + 900);
  // 44 bytes for the path plus 10 * 44 for its points.
  EXPECT_EQ(spl_memory_size(h, resource_payload(h), 0), 484u);  // 10 points

  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  // The addresses must differ while the 440 bytes match: a shared array would be released twice
  // below.
  EXPECT_NE(def(copy).points, d.points);
  EXPECT_EQ(std::memcmp(g2h(def(copy).points), g2h(d.points), 440), 0);
  release_resource(copy);
  release_resource(h);
  EXPECT_EQ(live(SPL_TYPE), 0);
}

TEST_F(Paths, EmptyPathsAndTheEmptyBox) {
  const uint32_t fresh = alloc_resource_slot(SPL_TYPE);
  const PathDef& f = def(fresh);
  for (int i = 0; i < 3; ++i) {
    // The minimum starts at the largest finite float and the maximum at the lowest, an inverted
    // box that any finite point would replace.
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(fresh) + 16 + 4 * i), 0x7F7FFFFFu);
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(fresh) + 28 + 4 * i), 0xFF7FFFFFu);
  }
  EXPECT_EQ(f.points, 0u);
  release_resource(fresh);
  // Without memory for its record a path slot holds no payload, and nothing of the empty box is
  // written (guest memory from 0, where the record would have been, stays as it was).
  {
    // 64 bytes cover the 44-byte path record, including its box at offsets 16 to 39.
    const std::vector<uint8_t> low(g2h(0), g2h(0) + 64);
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    const uint32_t none = alloc_resource_slot(SPL_TYPE);
    // Proves that the failure really happened; otherwise the checks below would say nothing about
    // it.
    EXPECT_EQ(fail.failed(), 1u);
    EXPECT_EQ(resource_payload(none), 0u);
    EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + 64), low);
    release_resource(none);
  }

  for (int32_t count : {0, -5}) {
    // Negating the count gives each case its own package, none0 and none5.
    const std::string name = "none" + std::to_string(-count);
    put(name, count, {});
    const uint32_t h = find_or_load_resource(SPL_TYPE, text(name));
    ASSERT_NE(h, 0u) << count;
    EXPECT_EQ(def(h).points, 0u);
    // A negative count must add nothing: the size stays at the bare 44 bytes.
    EXPECT_EQ(spl_memory_size(h, resource_payload(h), 1), 44u);
    if (count == 0) {
      const uint32_t copy = instantiate_resource(h);
      EXPECT_EQ(def(copy).points, 0u);
      EXPECT_EQ(def(copy).segment_count, 7u);
      release_resource(copy);
    }
    release_resource(h);
  }
  // One point is counted with the path: the smallest count that has an array.
  put("one", 1, {point(5.0f, 0)});
  const uint32_t one = find_or_load_resource(SPL_TYPE, text("one"));
  ASSERT_NE(one, 0u);
  EXPECT_EQ(spl_memory_size(one, resource_payload(one), 0), 88u);
  ASSERT_NE(def(one).points, 0u);
  EXPECT_EQ(guest_ref<PathPoint>(def(one).points).position[1], 6.0f);
  EXPECT_EQ(guest_ref<PathPoint>(def(one).points).point_word, 0xA005u);
  release_resource(one);
  EXPECT_EQ(live(SPL_TYPE), 0);
}

TEST_F(Paths, DamagedRecordsFailWithOneLogLine) {
  struct Case {
    const char* name;
    int32_t claimed;
    size_t points;
    size_t trim;
    const char* logged;
  } cases[] = {
      {"huge", 0x7FFFFFFF, 2, 0, "spl points"},   // count far beyond the record
      {"three", 3, 2, 0, "spl points"},           // one point missing
      {"short", 0, 0, 16, "spl box"},             // the box cut short
  };
  for (const Case& c : cases) {
    std::vector<SplPointData> pts(c.points, point(1, 1));
    put(c.name, c.claimed, pts, c.trim);
    // A new capture for each case keeps the "spl points" line of one case from satisfying the
    // next.
    LogCapture log;
    EXPECT_EQ(find_or_load_resource(SPL_TYPE, text(c.name)), 0u) << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << c.name;
    EXPECT_EQ(live(SPL_TYPE), 0) << c.name;
  }
}

}  // namespace
// With any allocation failing, a path loads with all its points or not at all, and an instance
// either copies the points or, without memory for them, is a path of no points.
TEST_F(Paths, AnAllocationThatFailsLeavesWholePathsOrNone) {
  std::vector<SplPointData> pts;
  for (int i = 0; i < 3; ++i) pts.push_back(point(10.0f * (i + 1), 1));
  put("route", 3, pts);
  const uint32_t name = text("route");
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(SPL_TYPE, name);
    // Only the pass with nth 0 must produce a path; in the others a handle of 0 is accepted.
    EXPECT_TRUE(nth != 0 || h != 0);
    if (h != 0) {
      EXPECT_EQ(def(h).point_count, 3);
      ASSERT_NE(def(h).points, 0u);
      EXPECT_EQ(guest_ref<PathPoint>(def(h).points + 2 * 44).position[0], 30.0f);
      release_resource(h);
    }
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_EQ(live(SPL_TYPE), 0);
  });
  // Loaded outside the failing passes, so every instance below starts from a complete path.
  const uint32_t h = find_or_load_resource(SPL_TYPE, name);
  ASSERT_NE(h, 0u);
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t copy = instantiate_resource(h);
    EXPECT_TRUE(nth != 0 || copy != 0);
    // An instance may come back without a payload, so its fields are read only when there is one.
    if (resource_payload(copy) != 0) {
      EXPECT_EQ(def(copy).segment_count, 7u);
      if (def(copy).points != 0) {
        EXPECT_EQ(def(copy).point_count, 3);
        EXPECT_EQ(guest_ref<PathPoint>(def(copy).points + 44).position[1], 21.0f);
      } else {
        // The count must fall to 0 along with the array, or a reader would walk three points from
        // address 0.
        EXPECT_EQ(def(copy).point_count, 0);
      }
    }
    release_resource(copy);
    EXPECT_TRUE(low_guest_page_kept());
    // The source path stays loaded through all passes, so one live resource is expected here, not
    // none.
    EXPECT_EQ(live(SPL_TYPE), 1);
  });
  release_resource(h);
}

}  // namespace res_test
