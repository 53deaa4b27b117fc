// The package resource type: members, progress, sizes, visits and re-reading in place.
#include <gtest/gtest.h>

#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"

namespace res_test {
namespace {

std::vector<std::pair<int32_t, int32_t>>& progress_calls() {
  static std::vector<std::pair<int32_t, int32_t>> v;
  return v;
}
void progress(int32_t index, int32_t count) { progress_calls().emplace_back(index, count); }

class PackageType : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_probe();
    register_pak_type();
    progress_calls().clear();
  }
  // A package "p" of n probe members m0..m(n-1) with values 100 + i.
  uint32_t load(int n, int32_t version = 1) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(PAK_TYPE, "p", static_cast<uint32_t>(version));
    w.i32(n);
    for (int i = 0; i < n; ++i) probe_record(w, "m" + std::to_string(i), 100 + i);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_PAK, "p", "pak", w);
    return find_or_load_resource(PAK_TYPE, text("p"));
  }
  Package& pak(uint32_t h) { return guest_ref<Package>(resource_payload(h)); }
};

TEST_F(PackageType, MemberCountsProgressAndSizes) {
  struct Case {
    int members;
    std::vector<std::pair<int32_t, int32_t>> progress;
    uint32_t size0;
  } cases[] = {
      {0, {}, 12},
      {5, {}, 32},
      {20, {{7, 20}, {15, 20}}, 92},
  };
  const uint32_t routine = dispatch_register_synthetic(&guest_adapter<&progress, guest_conv_cdecl>, "progress");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    set_pak_progress_callback(routine);
    progress_calls().clear();
    const uint32_t h = load(c.members);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(pak(h).member_count, c.members);
    EXPECT_EQ(pak(h).member_capacity, c.members);
    EXPECT_EQ(progress_calls(), c.progress);
    EXPECT_EQ(pak_memory_size(h, resource_payload(h), 0), c.size0);
    EXPECT_EQ(resource_memory_size(h, 1), c.size0 + sizeof(Probe) * c.members);
    release_resource(h);
    EXPECT_EQ(live(), 0);
  }
  set_pak_progress_callback(0);
}

TEST_F(PackageType, NegativeCountLoadsNoMember) {
  const uint32_t h = load(-3);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pak(h).member_count, 0);
  release_resource(h);
}

TEST_F(PackageType, VisitOrsTheMembersResults) {
  const uint32_t h = load(2);
  const uint32_t rec = crt_calloc(1, 64);
  const uint32_t m0 = guest_read<uint32_t>(pak(h).members);
  resource_mark_flag0(m0);  // the probe's visit answers with its flags
  EXPECT_EQ(pak_visit(h, resource_payload(h), 0x40, rec), 0x40u | 0u);  // unique-name members answer 0 unless collected
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 1u);  // m0 collected through its marked flag
  release_resource(h);
}

TEST_F(PackageType, RecordNamingALivePackageRereadsItsMembersInPlace) {
  const uint32_t h = load(3);
  const uint32_t members = pak(h).members;
  // A second package whose member record names "p" again (package reuse: pak_reload).
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(PAK_TYPE, "outer", 1);
  w.u32(1);
  const size_t inner = w.begin_record(PAK_TYPE, "p", 1);
  w.u32(3);
  for (int i = 0; i < 3; ++i) probe_record(w, "m" + std::to_string(i), 7);
  w.end_record(inner);
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_PAK, "outer", "pak", w);
  const uint32_t outer = find_or_load_resource(PAK_TYPE, text("outer"));
  ASSERT_NE(outer, 0u);
  EXPECT_EQ(pak(h).members, members);
  EXPECT_EQ(pak(h).member_count, 3);
  for (int i = 0; i < 3; ++i) {
    const uint32_t m = guest_read<uint32_t>(members + 4 * i);
    EXPECT_EQ(guest_ref<Probe>(resource_payload(m)).reloads, 1u);
    EXPECT_EQ(refs(m), 1);
  }
  EXPECT_EQ(refs(h), 2);
  release_resource(outer);
  release_resource(h);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(PAK_TYPE), 0);
}

}  // namespace
}  // namespace res_test
