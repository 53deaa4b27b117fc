// Point sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/point_set_type.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

class PointSets : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    guest_write<uint32_t>(RANDOM_A_ADDR, 15731);
    guest_write<uint32_t>(RANDOM_B_ADDR, 789221);
    guest_write<uint32_t>(RANDOM_K_ADDR, 1376312589);
    guest_write<float>(RANDOM_SCALE_ADDR, 0x1p-32f);
    random_reset();
    register_probe();
    register_lne_type();
  }
  // A point set record: a nested probe, parameter 7, the floats 1, 2, 3 and the extent, the
  // count and an upward vector.
  static void record(PackageWriter& w, const std::string& name, uint32_t count, float extent, uint32_t param = 7) {
    const size_t r = w.begin_record(LNE_TYPE, name, 0);
    probe_record(w, name + "_nested", 5);
    w.words({param});
    w.floats({1, 2, 3, extent});
    w.u32(count);
    w.floats({0, 0, 1});
    w.end_record(r);
  }
  void put(const std::string& name, uint32_t count, float extent) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    record(w, name, count, extent);
    w.trailer();
    put_package(P_FOLDER_LNE, name, "lne", w);
  }
  std::vector<float> points(uint32_t h) {
    const LneSet& s = guest_ref<LneSet>(resource_payload(h));
    std::vector<float> v(3 * static_cast<size_t>(std::max(0, s.point_count)));
    if (!v.empty()) std::memcpy(v.data(), g2h(s.points), 4 * v.size());
    return v;
  }
};

TEST_F(PointSets, CountsAreCutAt500AndPointsFollowTheRandomStream) {
  put("big", 1000, 10.0f);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  const uint32_t a = find_or_load_resource(LNE_TYPE, text("big"));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), counter + 3 * 500);  // one draw a coordinate
  const LneSet& s = guest_ref<LneSet>(resource_payload(a));
  EXPECT_EQ(s.point_count, 500);
  EXPECT_EQ(s.param0, 7u);
  EXPECT_EQ(s.vector[2], 1.0f);
  EXPECT_EQ(probe_value(s.resource), 5u);
  EXPECT_EQ(refs(s.resource), 1);
  EXPECT_EQ(lne_memory_size(a, resource_payload(a), 1), 68u);
  const std::vector<float> first = points(a);
  for (float f : first) EXPECT_LE(std::fabs(f), 10.0f);  // extent x a value of magnitude below 1
  release_resource(a);
  EXPECT_EQ(live(), 0);

  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);  // the second stream as it was
  const uint32_t b = find_or_load_resource(LNE_TYPE, text("big"));
  EXPECT_EQ(points(b), first);  // same stream state, same points
  lne_build_points(b, 500);
  EXPECT_NE(points(b), first);  // later draws differ
  release_resource(b);
}

// A visit of a set reaches its nested resource. A record naming a live set re-reads the set's
// nested resource in place and draws its points again (same count, new values), and the stream
// goes on after it: the outer set holding it reads its own words.
TEST_F(PointSets, AVisitReachesTheNestedResourceAndARecordNamingALiveSetRedrawsItsPoints) {
  put("big", 6, 10.0f);
  const uint32_t h = find_or_load_resource(LNE_TYPE, text("big"));
  ASSERT_NE(h, 0u);
  const LneSet& s = guest_ref<LneSet>(resource_payload(h));
  const uint32_t nested = s.resource;
  const uint32_t visit = crt_calloc(1, 8 + 4 * 4);
  guest_write<uint32_t>(visit, 1);  // collect every resource reached
  EXPECT_EQ(lne_visit(h, resource_payload(h), 0x10, visit), 0x11u) << "the flags given, and the nested one's answer";
  ASSERT_EQ(guest_read<uint32_t>(visit + 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(visit + 8), nested);
  crt_free(visit);

  const std::vector<float> first = points(h);
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(LNE_TYPE, "outer", 0);
  record(w, "big", 6, 10.0f, 99);
  w.words({8});
  w.floats({4, 5, 6, 2.0f});
  w.u32(3);
  w.floats({1, 0, 0});
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_LNE, "outer", "lne", w);
  const uint32_t outer = find_or_load_resource(LNE_TYPE, text("outer"));
  ASSERT_NE(outer, 0u);
  const LneSet& o = guest_ref<LneSet>(resource_payload(outer));
  EXPECT_EQ(o.resource, h);
  EXPECT_EQ(o.param0, 8u);
  EXPECT_EQ(o.extent, 2.0f);
  EXPECT_EQ(o.point_count, 3);
  EXPECT_EQ(o.vector[0], 1.0f);
  EXPECT_EQ(s.param0, 7u) << "the live set keeps its words";
  EXPECT_EQ(s.resource, nested);
  EXPECT_EQ(guest_ref<Probe>(resource_payload(nested)).reloads, 1u);
  EXPECT_EQ(s.point_count, 6);
  const std::vector<float> again = points(h);
  ASSERT_EQ(again.size(), first.size());
  EXPECT_NE(again, first);
  release_resource(outer);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

// A set made without a record holds the defaults: its parameters, extent and an upward vector.
TEST_F(PointSets, ASetMadeWithoutARecordHoldsTheDefaults) {
  const uint32_t h = alloc_resource_slot(LNE_TYPE);
  ASSERT_NE(resource_payload(h), 0u);
  const LneSet& s = guest_ref<LneSet>(resource_payload(h));
  // The three parameters, the extent and the vector.
  EXPECT_EQ((std::vector<float>{s.param1, s.param2, s.param3, s.extent, s.vector[0], s.vector[1], s.vector[2]}),
            (std::vector<float>{12, 0.5f, 1, 1000, 0, 1, 0}));
  EXPECT_EQ(s.point_count, 0);
  EXPECT_EQ(s.points, 0u);
  release_resource(h);
}

// A set whose create finds no memory has no payload: its slot names none and nothing of the
// defaults is written at guest 0.
TEST_F(PointSets, ASetWithoutMemoryForItsPayloadHasNone) {
  const uint32_t h = slot_without_payload(LNE_TYPE);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(low_guest_page_kept());
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(lne_create(h), 0u);
  }
  release_resource(h);
  EXPECT_EQ(live(LNE_TYPE), 0);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(PointSets, ZeroExtentAndCountsOfZeroOrBelow) {
  put("flat", 4, 0.0f);
  const uint32_t h = find_or_load_resource(LNE_TYPE, text("flat"));
  EXPECT_EQ(points(h), std::vector<float>(12, 0.0f));
  for (const int32_t count : {-3, 0}) {
    lne_build_points(h, count);
    EXPECT_EQ(guest_ref<LneSet>(resource_payload(h)).point_count, count);
    EXPECT_EQ(guest_ref<LneSet>(resource_payload(h)).points, 0u) << count;
  }
  // Without memory for the points a set has none, and nothing is drawn through a null array.
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    lne_build_points(h, 5);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(guest_ref<LneSet>(resource_payload(h)).point_count, 0);
  EXPECT_EQ(guest_ref<LneSet>(resource_payload(h)).points, 0u);
  EXPECT_TRUE(low_guest_page_kept());
  // What is not a point set gets no points and no resource: nothing is written (guest memory
  // from 0, where a set without a payload would be, stays as it was) and no reference is taken.
  const std::vector<uint8_t> low(g2h(0), g2h(0) + sizeof(LneSet));
  LogCapture log;
  lne_build_points((PROBE_TYPE << 16), 3);
  EXPECT_TRUE(log.contains("no point set"));
  const uint32_t probe = alloc_resource_slot(PROBE_TYPE);
  lne_set_resource(probe, probe);
  EXPECT_EQ(refs(probe), 1);
  EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + sizeof(LneSet)), low);
  release_resource(probe);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

}  // namespace
}  // namespace res_test
