// The players' entity family's name-set step: which image name each clip slot, class clip and set
// list entry binds, in both name sets, and the shields it copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "game/entities/family_a/entity_family_a.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"

namespace {

class FamilyANameSet : public model_test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    record_ = crt_calloc(1, sizeof(FamilyAClassRecord));
  }
  // Plants `name` at the image address and makes a clip of that name; returns its handle.
  uint32_t clip_at(uint32_t addr, const std::string& name) {
    std::memcpy(g2h(addr), name.c_str(), name.size() + 1);
    const uint32_t h = alloc_resource_slot(VMF_TYPE);
    set_resource_name(h, text(name));
    return h;
  }
  FamilyAClassRecord& rec() { return guest_ref<FamilyAClassRecord>(record_); }
  uint32_t record_ = 0;
};

}  // namespace

// Name set 0: set asset record 0 binds slot 19 from its own name though slot 20 is bound first,
// class clip +0xFA4 shares slot 35's name, set asset record 1 leaves slots 14 and 15 empty, class
// clip +0xFAC stays 0, and set 3's slots 2 and 5 bind two tails of one string.
TEST_F(FamilyANameSet, NameSetZeroBindsEachSlotFromItsName) {
  const uint32_t s19 = clip_at(0x190538, "s19"), s20 = clip_at(0x190518, "s20");
  const uint32_t s35 = clip_at(0x190754, "s35"), f9c = clip_at(0x19069C, "f9c");
  const uint32_t r1s13 = clip_at(0x1908F4, "r1s13"), b2s6 = clip_at(0x190C28, "b2s6");
  const uint32_t tail2 = clip_at(0x190D1D, "wxyz"), tail5 = clip_at(0x190D20, "z");
  const uint32_t l1 = clip_at(0x190608, "l1b"), l2 = clip_at(0x190620, "l2");
  // Names the step must not bind here: name set 1's clip +0xFAC, set 0's slot-14 name for record 1.
  clip_at(0x191C78, "fac");
  const uint32_t s14 = clip_at(0x190478, "s14");
  clip_at(0x1, "low");  // a name at guest 1: an empty table entry names no clip, not that one
  rec().set_asset_1.clips[14] = 0x55;
  rec().load.class_clips[4] = 0x66;
  family_a_bind_name_set(record_, 0);
  EXPECT_EQ(rec().set_asset_0.clips[19], s19);
  EXPECT_EQ(rec().set_asset_0.clips[20], s20);
  EXPECT_EQ(rec().set_asset_0.clips[35], s35);
  EXPECT_EQ(rec().set_asset_0.constants[3], 0x1902D4u);
  EXPECT_EQ(rec().set_asset_1.constants[0], 0x190768u);
  EXPECT_EQ(rec().load.class_clips[0], f9c);
  EXPECT_EQ(rec().load.class_clips[2], s35);
  EXPECT_EQ(rec().load.class_clips[4], 0u);
  EXPECT_EQ(rec().set_asset_1.clips[13], r1s13);
  EXPECT_EQ(rec().set_asset_0.clips[14], s14);
  EXPECT_EQ(rec().set_asset_1.clips[14], 0u);
  EXPECT_EQ(rec().set_asset_2[6], b2s6);
  EXPECT_EQ(rec().set_asset_3[2], tail2);
  EXPECT_EQ(rec().set_asset_3[5], tail5);
  // Sets 0 and 1's list: three node entries (no model: node -1), two clips of list 1, one of list 2.
  const FamilyASetListRecord& list = rec().set_list_01;
  EXPECT_EQ(list.first_count, 3u);
  EXPECT_EQ(list.second_count, 2u);
  EXPECT_EQ(list.third_count, 1u);
  EXPECT_EQ(list.second[1].handle, l1);
  EXPECT_EQ(list.second[1].value, 1u);
  EXPECT_EQ(list.third[0].handle, l2);
  float threshold;
  std::memcpy(&threshold, &list.first_entries[12], 4);
  EXPECT_EQ(threshold, -0.5f);
  int16_t effect_class, node;
  std::memcpy(&effect_class, &list.first_entries[24 + 4], 2);
  std::memcpy(&node, &list.first_entries[24 + 8], 2);
  EXPECT_EQ(effect_class, 10);
  EXPECT_EQ(node, -1);
  for (const auto& [entry, count] : {std::pair{0, 2}, std::pair{1, 4}, std::pair{2, 1}}) {  // each entry's effect count
    int16_t n;
    std::memcpy(&n, &list.first_entries[12 * entry + 6], 2);
    EXPECT_EQ(n, count) << entry;
  }
  EXPECT_EQ(rec().set_list_2.second_count, 1u);
  EXPECT_EQ(rec().set_list_2.third_count, 0u);
  // Set 3's list likewise has one clip of list 1 and none of list 2.
  EXPECT_EQ(rec().set_list_3.second_count, 1u);
  EXPECT_EQ(rec().set_list_3.third_count, 0u);
}

// Each of set asset record 0's first twelve slots binds its own name once, in name set 0.
TEST_F(FamilyANameSet, EachSlotTakesOneReferenceToItsOwnClip) {
  const uint32_t names[12] = {0x1902D8, 0x1902F4, 0x190310, 0x190330, 0x190350, 0x190368,
                              0x19037C, 0x19039C, 0x1903B8, 0x1903D4, 0x1903F0, 0x19040C};
  uint32_t clips[12];
  for (uint32_t k = 0; k < 12; ++k) clips[k] = clip_at(names[k], "slot" + std::to_string(k));
  family_a_bind_name_set(record_, 0);
  for (uint32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(rec().set_asset_0.clips[k], clips[k]) << k;
    EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(clips[k])).ref_count, 2) << k;  // creation and the slot
  }
}

// Name set 1 binds its own names (class clip +0xFAC among them) and its thresholds, and each
// name set copies its own shields of modes 1 and 2, the later load's values holding.
TEST_F(FamilyANameSet, NameSetOneAndTheShields) {
  guest_write<float>(0x1900D8, 10.0f);
  guest_write<float>(0x1900DC, 20.0f);
  guest_write<float>(0x1900E0, 30.0f);
  guest_write<float>(0x1900E4, 40.0f);
  const uint32_t fac = clip_at(0x191C78, "fac"), s0 = clip_at(0x190D5C, "n1s0");
  family_a_bind_name_set(record_, 1);
  EXPECT_EQ(rec().load.class_clips[4], fac);
  EXPECT_EQ(rec().set_asset_0.clips[0], s0);
  EXPECT_EQ(rec().set_asset_0.constants[0], 0x190D4Cu);
  float threshold;
  std::memcpy(&threshold, &rec().set_list_3.first_entries[12], 4);
  EXPECT_EQ(threshold, -1.5f);
  EXPECT_EQ(guest_read<float>(0x2A7204), 30.0f);
  EXPECT_EQ(guest_read<float>(0x2A7208), 40.0f);
  family_a_bind_name_set(record_, 0);
  EXPECT_EQ(guest_read<float>(0x2A7204), 10.0f);
  EXPECT_EQ(guest_read<float>(0x2A7208), 20.0f);
}

namespace {
int32_t refs(uint32_t handle) { return guest_ref<ResourceSlot>(resource_slot(handle)).ref_count; }
}  // namespace

// A full unload gives back every reference the name-set step took (slot 35's clip twice, as it was
// bound twice) and leaves the set records, the class clips and the released list entries empty; the
// shared tables are released with it.
TEST_F(FamilyANameSet, FullUnloadReleasesWhatTheBindingTook) {
  guest_write<uint32_t>(0x1EB888, 0);  // no reduced-load bit: the full path
  const uint32_t s35 = clip_at(0x1911D8, "s35"), fac = clip_at(0x191C78, "fac");
  const uint32_t r1s20 = clip_at(0x19143C, "r1s20"), b3s6 = clip_at(0x1917C0, "b3s6");
  const uint32_t l1 = clip_at(0x191074, "l1"), l2 = clip_at(0x1910A4, "l2"), l3 = clip_at(0x1917A8, "l3");
  const uint32_t package = clip_at(0x191D00, "pkg"), second = clip_at(0x191D01, "kg");
  guest_write<uint32_t>(0x1EB85C + 4 * 7, package);
  guest_write<uint32_t>(0x1EB844 + 4 * 2, second);
  rec().full_load = 1;
  family_a_bind_name_set(record_, 1);
  EXPECT_EQ(refs(s35), 3);
  EXPECT_EQ(refs(fac), 2);
  family_a_class_unload(record_);
  for (uint32_t h : {s35, fac, r1s20, b3s6, l1, l2, l3}) EXPECT_EQ(refs(h), 1) << std::hex << h;
  EXPECT_EQ(refs(package), 0);
  EXPECT_EQ(refs(second), 0);
  EXPECT_EQ(guest_read<uint32_t>(0x1EB85C + 4 * 7), 0u);
  EXPECT_EQ(rec().set_asset_0.clips[35], 0u);
  EXPECT_EQ(rec().set_asset_1.clips[20], 0u);
  EXPECT_EQ(rec().set_asset_3[6], 0u);
  EXPECT_EQ(rec().load.class_clips[2], 0u);
  EXPECT_EQ(rec().load.class_clips[4], 0u);
  EXPECT_EQ(rec().set_list_01.second[0].handle, 0u);
  EXPECT_EQ(rec().set_list_3.second[0].handle, 0u);
}

// A damaged set list count past the list's two entries releases only those two, with a log line.
TEST_F(FamilyANameSet, DamagedListCountReleasesOnlyItsEntries) {
  guest_write<uint32_t>(0x1EB888, 0);
  const uint32_t l1 = clip_at(0x1905F0, "l1"), l1b = clip_at(0x190608, "l1b");
  family_a_bind_name_set(record_, 0);
  rec().set_list_01.second_count = 40;
  rec().set_list_01.third[0].handle = 0;
  rec().set_list_01.third_count = 0x80000000u;  // negative: nothing
  LogCapture log;
  family_a_class_unload(record_);
  EXPECT_EQ(refs(l1), 1);
  EXPECT_EQ(refs(l1b), 1);
  EXPECT_TRUE(log.contains("clip count 40 past its two entries"));
}

// Variant packages load on demand, one reference per entry however often they are asked for: one
// variant alone, then all the others; an index out of range loads nothing.
TEST_F(FamilyANameSet, VariantPackagesLoadOnceEach) {
  register_pak_type();
  family_a_clear_shared_resources();
  const uint32_t names[11] = {0x191D48, 0x191D38, 0x191D2C, 0x191D20, 0x191D14, 0x191D08,
                              0x191CFC, 0x191CEC, 0x191CDC, 0x191CD0, 0x191CC4};
  uint32_t packages[11];
  for (uint32_t i = 0; i < 11; ++i) {
    const std::string name = "v" + std::to_string(i);
    std::memcpy(g2h(names[i]), name.c_str(), name.size() + 1);
    packages[i] = alloc_resource_slot(PAK_TYPE);
    ASSERT_NE(packages[i], 0u);
    set_resource_name(packages[i], text(name));
  }
  family_a_load_shared_resources(3);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(guest_read<uint32_t>(0x1EB85C + 4 * i), i == 3 ? packages[3] : 0u) << i;
  family_a_load_shared_resources(-1);
  family_a_load_shared_resources(-1);
  LogCapture log;
  family_a_load_shared_resources(11);
  EXPECT_TRUE(log.contains("no variant 11"));
  family_a_load_shared_resources(-2);  // below -1 (every variant) is no variant either
  EXPECT_TRUE(log.contains("no variant -2"));
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(guest_read<uint32_t>(0x1EB85C + 4 * i), packages[i]) << i;
    EXPECT_EQ(refs(packages[i]), 2) << i;
  }
  family_a_release_shared_resources();
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(refs(packages[i]), 1) << i;
}

// The class registration's clearing of the shared tables zeroes the six words of the second table
// and the eleven variant packages after it, and neither word around them (the load mode byte's
// word follows the packages).
TEST_F(FamilyANameSet, ClearingTheSharedTablesKeepsTheirNeighbours) {
  for (uint32_t a = 0x1EB840; a <= 0x1EB888; a += 4) guest_write<uint32_t>(a, 0x500 + a);
  family_a_clear_shared_resources();
  EXPECT_EQ(guest_read<uint32_t>(0x1EB840), 0x500u + 0x1EB840);
  for (uint32_t a = 0x1EB844; a < 0x1EB888; a += 4) EXPECT_EQ(guest_read<uint32_t>(a), 0u) << std::hex << a;
  EXPECT_EQ(guest_read<uint32_t>(0x1EB888), 0x500u + 0x1EB888);
}

// Set asset records 2 and 3 bind every slot from its own name, in either name set, with one
// reference each (a slot bound twice or never would show in its handle or its count).
TEST_F(FamilyANameSet, SetsTwoAndThreeBindEachSlotOnce) {
  const uint32_t set2[2][12] = {{0x190B9C, 0x190BB4, 0x190BCC, 0x190BE4, 0x190BFC, 0x190C14, 0x190C28, 0x190C44,
                                 0x190C64, 0x190C80, 0x190C9C, 0x190CB4},
                                {0x191620, 0x191638, 0x191650, 0x191668, 0x191680, 0x191698, 0x1916AC, 0x1916C8,
                                 0x1916E8, 0x191704, 0x191720, 0x191738}};
  // Set 3's slots 2-5 are tails of one string, so each name is one letter longer than the next.
  const uint32_t set3[2][7] = {{0x190CF8, 0x190D08, 0x190D1D, 0x190D1E, 0x190D1F, 0x190D20, 0x190D3C},
                               {0x19177C, 0x19178C, 0x1917A1, 0x1917A2, 0x1917A3, 0x1917A4, 0x1917C0}};
  for (uint32_t set = 0; set < 2; ++set) {
    SCOPED_TRACE(set);
    uint32_t clips2[12], clips3[7];
    for (uint32_t k = 0; k < 12; ++k)
      clips2[k] = clip_at(set2[set][k], "b" + std::to_string(set) + "s" + std::to_string(k));
    const std::string tails = set ? "__klmn" : "__wxyz";
    for (uint32_t k = 0; k < 7; ++k) {
      const std::string name = k >= 2 && k <= 5 ? tails.substr(k) : "c" + std::to_string(set) + "s" + std::to_string(k);
      clips3[k] = clip_at(set3[set][k], name);
    }
    family_a_bind_name_set(record_, set);
    for (uint32_t k = 0; k < 12; ++k) {
      EXPECT_EQ(rec().set_asset_2[k], clips2[k]) << k;
      EXPECT_EQ(refs(clips2[k]), 2) << k;  // creation and the slot
    }
    for (uint32_t k = 0; k < 7; ++k) {
      EXPECT_EQ(rec().set_asset_3[k], clips3[k]) << k;
      EXPECT_EQ(refs(clips3[k]), 2) << k;
    }
  }
}

// A full unload gives back the words of its own tables only: the load-mode word after the variant
// packages is the level's, and a class loaded in full on a reduced level keeps it.
TEST_F(FamilyANameSet, FullUnloadLeavesTheLoadModeWord) {
  guest_write<uint32_t>(0x1EB888, 0x8 | 0x40);
  rec().full_load = 1;
  const uint32_t last_package = clip_at(0x191CC4, "v10");
  guest_write<uint32_t>(0x1EB85C + 4 * 10, last_package);
  family_a_bind_name_set(record_, 0);
  family_a_class_unload(record_);
  EXPECT_EQ(guest_read<uint32_t>(0x1EB888), 0x48u);
  EXPECT_EQ(refs(last_package), 0);
}

// Set asset record 0's later slots, 12 to 34, each bind their own name once too (slots 19 and 20,
// and 24 and 25, bound in swapped order, among them).
TEST_F(FamilyANameSet, LaterSlotsTakeOneReferenceToTheirOwnClip) {
  const uint32_t names[23] = {0x190430, 0x190454, 0x190478, 0x190498, 0x1904B0, 0x1904D4, 0x1904F8, 0x190538,
                              0x190518, 0x190558, 0x190570, 0x190590, 0x1905D0, 0x1905B0, 0x190640, 0x190654,
                              0x190674, 0x190688, 0x1906D4, 0x1906EC, 0x190704, 0x190724, 0x190748};
  uint32_t clips[23];
  for (uint32_t k = 0; k < 23; ++k) clips[k] = clip_at(names[k], "late" + std::to_string(k));
  family_a_bind_name_set(record_, 0);
  for (uint32_t k = 0; k < 23; ++k) {
    EXPECT_EQ(rec().set_asset_0.clips[12 + k], clips[k]) << 12 + k;
    EXPECT_EQ(refs(clips[k]), 2) << 12 + k;
  }
}

// The name-set step writes only the clip slots and lists: each class block around the set asset
// records (block 2, which starts where set asset record 1 ends, among them) keeps every word, in
// either name set.
TEST_F(FamilyANameSet, BindingLeavesTheClassBlocks) {
  const size_t blocks[] = {offsetof(FamilyAClassRecord, block_m0_s0), offsetof(FamilyAClassRecord, block_m0_s1),
                           offsetof(FamilyAClassRecord, block_m0_s2), offsetof(FamilyAClassRecord, block_m0_s3),
                           offsetof(FamilyAClassRecord, block_m2_s0)};
  for (uint32_t set = 0; set < 2; ++set) {
    SCOPED_TRACE(set);
    for (const size_t at : blocks)
      for (uint32_t w = 0; w < sizeof(EntityClassBlock) / 4; ++w)
        guest_write<uint32_t>(record_ + at + 4 * w, 0xB100 + w);
    family_a_bind_name_set(record_, set);
    for (const size_t at : blocks)
      for (uint32_t w = 0; w < sizeof(EntityClassBlock) / 4; ++w)
        EXPECT_EQ(guest_read<uint32_t>(record_ + at + 4 * w), 0xB100 + w) << std::hex << at << " " << w;
  }
}

// A full unload gives back set asset record 1's clip slots 0 to 13 and 16 to 35, each once (slots 14
// and 15 are never bound), and releases nothing past the record's last slot.
TEST_F(FamilyANameSet, FullUnloadReleasesSetOneSlotsOnce) {
  guest_write<uint32_t>(0x1EB888, 0);
  rec().full_load = 1;
  uint32_t clips[36];
  for (uint32_t k = 0; k < 36; ++k) {
    clips[k] = alloc_resource_slot(VMF_TYPE);
    ASSERT_NE(clips[k], 0u);
    add_ref_resource(clips[k]);  // the slot's reference beside the creation's
    rec().set_asset_1.clips[k] = clips[k];
  }
  const uint32_t after = alloc_resource_slot(VMF_TYPE);
  guest_write<uint32_t>(record_ + offsetof(FamilyAClassRecord, set_asset_1.sounds_b), after);
  family_a_class_unload(record_);
  for (uint32_t k = 0; k < 36; ++k) EXPECT_EQ(refs(clips[k]), k == 14 || k == 15 ? 2 : 1) << k;
  EXPECT_EQ(refs(after), 1);
  EXPECT_EQ(rec().set_asset_1.clips[20], 0u);
}
