// The package resource type: members, progress, sizes, visits and re-reading in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "game/resources/anim_clip_type.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/group_type.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "runtime/dispatch.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"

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
  // A package "outer" whose one member record names the package "p" again, with `n` probe
  // members m0..m(n-1) of value 7 (package reuse: re-read in place).
  void put_outer(int n) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(PAK_TYPE, "outer", 1);
    w.u32(1);
    const size_t inner = w.begin_record(PAK_TYPE, "p", 1);
    w.i32(n);
    for (int i = 0; i < n; ++i) probe_record(w, "m" + std::to_string(i), 7);
    w.end_record(inner);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_PAK, "outer", "pak", w);
  }
};

// Members at their smallest (an absent record's one word each) fit the file: the count is
// checked against four bytes a member.
TEST_F(PackageType, AbsentMembersAtTheirSmallestFitTheFile) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(PAK_TYPE, "p", 1);
  w.i32(16);
  for (int i = 0; i < 16; ++i) w.absent();
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_PAK, "p", "pak", w);
  const uint32_t h = find_or_load_resource(PAK_TYPE, text("p"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pak(h).member_count, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(guest_read<uint32_t>(pak(h).members + 4 * i), 0u) << i;
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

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

// A package of no members, or of a negative count, holds no member array, and its end frees
// nothing the heap did not hand out.
TEST_F(PackageType, NegativeCountLoadsNoMember) {
  for (const int count : {-3, 0}) {
    SCOPED_TRACE(count);
    const uint32_t bad_frees = guest_heap_stats().bad_frees;
    const uint32_t h = load(count);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(pak(h).member_count, 0);
    EXPECT_EQ(pak(h).members, 0u);
    release_resource(h);
    EXPECT_EQ(guest_heap_stats().bad_frees, bad_frees);
  }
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
  put_outer(3);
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

// Re-reading a live package's members reports progress as loading does: after every eighth
// member, with its index and the member count.
TEST_F(PackageType, RereadingMembersInPlaceReportsProgressEveryEighthMember) {
  const uint32_t h = load(17);
  ASSERT_NE(h, 0u);
  put_outer(17);
  set_pak_progress_callback(dispatch_register_synthetic(&guest_adapter<&progress, guest_conv_cdecl>, "progress"));
  const uint32_t outer = find_or_load_resource(PAK_TYPE, text("outer"));
  set_pak_progress_callback(0);
  ASSERT_NE(outer, 0u);
  EXPECT_EQ(progress_calls(), (std::vector<std::pair<int32_t, int32_t>>{{7, 17}, {15, 17}}));
  release_resource(outer);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

// Every resource type registers the tag, highest record and data-block versions, flags, initial
// slot count and routines of its descriptor (records above the version are refused before the
// type's load runs; a routine the type has none of is 0, never called).
TEST_F(PackageType, EveryTypeRegistersItsVersionsFlagsAndInitialSlots) {
  install_resource_type_extras();
  struct Case {
    void (*reg)();
    uint32_t type;
    const char* tag;  // null: the table's letters from the game data
    uint32_t record_version, data_version, flags;
    int32_t slots;
    const char* absent;  // the routines the type has none of: R reload, D read_data, T timed_update
  } cases[] = {
      {&register_txr_type, 1, "txr", 7, 1, TYPE_UNIQUE_NAMES, 256, "T"},
      {&register_mtl_type, 2, "mtl", 10, 0, TYPE_UNIQUE_NAMES, 256, "DT"},
      {&register_spl_type, 4, "spl", 1, 0, TYPE_UNIQUE_NAMES, 32, "RDT"},
      {&register_msh_type, 6, "msh", 18, 3, TYPE_UNIQUE_NAMES, 512, "RT"},
      {&register_vxo_type, 8, "vxo", 2, 0, TYPE_UNIQUE_NAMES, 256, "DT"},
      {&register_vmf_type, 9, "vmf", 7, 0, TYPE_UNIQUE_NAMES, 256, "RDT"},
      {&register_vmo_type, 10, "vmo", 1, 0, TYPE_UNIQUE_NAMES, 64, "DT"},
      {&register_table_type, 18, nullptr, 1, 0, TYPE_INSTANCED, 4, "RDT"},
      {&register_lne_type, 22, "lne", 0, 0, TYPE_UNIQUE_NAMES, 4, "DT"},
      {&register_skc_type, 23, "skc", 2, 0, TYPE_INSTANCED, 8, "DT"},
      {&register_mus_type, 27, "mus", 1, 4, TYPE_UNIQUE_NAMES, 2, "R"},
      {&register_pak_type, 28, "pak", 1, 0, TYPE_UNIQUE_NAMES, 16, "DT"},
      {&register_sound_set_type, 29, "", 0, 0, 0, 512, "RD"},
      {&register_dcm_type, 31, "dcm", 0, 0, TYPE_INSTANCED, 4, "RD"},
      {&register_sfb_type, 49, "sfb", 1, 1, 0, 16, "RT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    c.reg();
    const std::string tag = c.tag ? c.tag : std::string(reinterpret_cast<const char*>(g2h(TABLE_TAG_TEXT_ADDR)), 3);
    expect_type_descriptor({c.type, tag, c.record_version, c.data_version, c.flags, c.slots, c.absent});
  }
}

}  // namespace
}  // namespace res_test
