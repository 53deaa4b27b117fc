// Backdrops: records of the three versions (colour, then the default material by name or a
// nested material record), a record that re-uses a backdrop of its name, the material setter on
// a handle that does not resolve, and what destruction gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/resources/refused_slot.h"
#include "tests/game/terrain/environment_fixture.h"

namespace backdrop_test {
namespace {

class BackdropTest : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    register_spc_type();
    named_ = material();
    GuestStackFrame f;
    const uint32_t name = f.alloc(16);
    std::strcpy(reinterpret_cast<char*>(g2h(name)), SPC_DEFAULT_MATERIAL_NAME);
    set_resource_name(named_, name);
    other_ = material();
    const uint32_t night = f.alloc(16);
    std::strcpy(reinterpret_cast<char*>(g2h(night)), "night");
    set_resource_name(other_, night);
  }
  const SpcPayload& of(uint32_t h) { return guest_ref<SpcPayload>(resource_record(h)); }
  int32_t refs(uint32_t h) { return guest_ref<ResourceSlot>(resource_slot(h)).ref_count; }
  // One backdrop record of the version (colour 0xFF203040; version 2 names the "night" material).
  static void write(PackageWriter& w, const std::string& name, uint32_t version, uint32_t colour = 0xFF203040u) {
    const size_t r = w.begin_record(SPC_TYPE, name, version);
    if (version >= 1) w.u32(colour);
    if (version >= 2) w.external(MTL_TYPE, "night");
    w.end_record(r);
  }
  uint32_t named_ = 0, other_ = 0;
};

TEST_F(BackdropTest, RecordsGiveTheColourAndTheMaterialByVersion) {
  struct Case {
    uint32_t version, colour;
    bool named, other;
  };
  for (const Case& c : {Case{0, 0xFF000000u, false, false}, Case{1, 0xFF203040u, true, false},
                        Case{2, 0xFF203040u, false, true}}) {
    SCOPED_TRACE(c.version);
    const int32_t named_refs = refs(named_), other_refs = refs(other_);
    const uint32_t h = load_with_probe([&](PackageWriter& w) { write(w, "sky", c.version); });
    ASSERT_NE(h, 0u);
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(after_)), 0x5EEDu);
    EXPECT_EQ(of(h).clear_colour, c.colour);
    EXPECT_EQ(of(h).material, c.named ? named_ : c.other ? other_ : 0u);
    EXPECT_NE(of(h).vertex_buffer, 0u) << "the field is made at creation";
    EXPECT_EQ(refs(named_), named_refs + (c.named ? 1 : 0));
    EXPECT_EQ(refs(other_), other_refs + (c.other ? 1 : 0));
    EXPECT_EQ(spc_memory_size(h, resource_record(h), 1), sizeof(SpcPayload));
    release_resource(package_);
    package_ = 0;
    EXPECT_EQ(refs(named_), named_refs) << "the destroy gave the material back";
    EXPECT_EQ(refs(other_), other_refs);
  }
}

TEST_F(BackdropTest, ARecordOfAnExistingNameReusesItsBackdropAndKeepsItsColour) {
  const uint32_t h = load_with_probe([&](PackageWriter& w) {
    write(w, "sky", 1);
    write(w, "sky", 2, 0xFF0000FFu);
  });
  ASSERT_NE(h, 0u);
  const uint32_t second = guest_read<uint32_t>(guest_ref<Package>(resource_payload(package_)).members + 4);
  EXPECT_EQ(second, h) << "one backdrop";
  EXPECT_EQ(of(h).clear_colour, 0xFF203040u);
  EXPECT_EQ(of(h).material, named_);
  // A handle that does not resolve takes no material.
  GuestStackFrame f;
  const uint32_t name = f.alloc(16);
  std::strcpy(reinterpret_cast<char*>(g2h(name)), "night");
  const int32_t before = refs(other_);
  EXPECT_EQ(spc_load_material(0x01000015u, name), 0u);
  EXPECT_EQ(refs(other_), before);
}

// Reading a version-2 record again into the loaded backdrop reads its material record through:
// the backdrop keeps its colour and material, and every reference the re-read took is given back.
TEST_F(BackdropTest, RereadingTheRecordInPlaceKeepsTheBackdropAndLeavesNoReference) {
  const int32_t before = refs(other_);
  const uint32_t h = load_with_probe([&](PackageWriter& w) { write(w, "sky", 2); });
  ASSERT_NE(h, 0u);
  const int32_t own = refs(h);
  PackageWriter w;
  write(w, "sky", 2, 0xFF0000FFu);
  EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
  EXPECT_EQ(of(h).clear_colour, 0xFF203040u);
  EXPECT_EQ(of(h).material, other_);
  EXPECT_EQ(refs(other_), before + 1) << "the backdrop's reference only";
  EXPECT_EQ(refs(h), own);
  release_resource(package_);
  package_ = 0;
  EXPECT_EQ(live(SPC_TYPE), 0);
  EXPECT_EQ(refs(other_), before);
}

// A re-read steps over exactly the fields of its record's version: none at version 0 (the record
// ends there), the colour at 1, the colour and then the material's record at 2, which the re-read
// lists.
TEST_F(BackdropTest, ARereadStepsOverTheFieldsOfItsRecordsVersion) {
  for (const uint32_t version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    const std::string name = "sky" + std::to_string(version);
    const uint32_t h = load_with_probe([&](PackageWriter& w) { write(w, name, version); });
    ASSERT_NE(h, 0u);
    PackageWriter w;
    write(w, name, version);
    std::vector<uint32_t> listed;
    EXPECT_EQ(res_test::reread_in_place(h, w.data(), &listed), "");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), other_), version == 2 ? 1 : 0);
    release_resource(package_);
    package_ = 0;
  }
}

// A backdrop whose block finds no memory leaves its slot without a record (the create answers no
// block, never a small address); one that gets its block starts without a material.
TEST_F(BackdropTest, ACreateThatFindsNoMemoryGivesASlotWithoutARecord) {
  const uint32_t refused =
      res_test::slots_under_heap_refusal(SPC_TYPE, [&](uint32_t h) { EXPECT_EQ(of(h).material, 0u); });
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace backdrop_test
