// The players' entity family's registration: the thirteen descriptors and records, the ten class
// blocks of each record filled from its class unit's data, the block grid, and the class-load and
// class-unload stubs.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "tests/game/object_framework/object_world_fixture.h"

using FamilyARegistration = ObjectWorldTest;

namespace {

// Entry n of the block at `offset` of a record.
uint32_t entry(uint32_t record, uint32_t offset, uint32_t n) { return guest_read<uint32_t>(record + offset + 4 * n); }

// The ten blocks in record order with their motion set and data area (from the unit base).
struct Block {
  uint32_t offset, set, area;
};
const Block BLOCKS[] = {{0x4, 0, 0x20},    {0x300, 1, 0x114}, {0x558, 2, 0x208}, {0x730, 3, 0x2FC},
                        {0x978, 0, 0x860}, {0xA7C, 1, 0x954}, {0xB80, 0, 0xA48}, {0xC84, 1, 0xB3C},
                        {0xD88, 2, 0xC30}, {0xE8C, 3, 0xD24}};
const uint32_t SET_ASSET[] = {0x108, 0x404, 0x65C, 0x834};
const uint32_t SET_LIST[] = {0x25C, 0x25C, 0x68C, 0x850};


}  // namespace

// Every class of the family registers its descriptor in its slot with the family's routines, and
// its record's ten blocks point into its unit's data: the unit base (or the class's own word) at
// +0x0, the reference node, the set records of the block's own set, and the data words, which the
// blocks of set 3 give with +0x80 and +0x84 swapped.
TEST_F(FamilyARegistration, EveryClassRegistersItsDescriptorAndBlocks) {
  register_all_classes();
  const ClassRegistry& reg = guest_ref<ClassRegistry>(group_table_entry(2));
  struct Expect {
    uint32_t slot, descriptor, unit_base, word0, full_load;
    int32_t count_limit;
  };
  const Expect classes[] = {
      {63, 0x1EEDC0, 0x193E28, 0x193DD4, 1, 5}, {62, 0x1F0570, 0x194C48, 0x193DE0, 1, 4},
      {61, 0x1F1D20, 0x195A68, 0x193DEC, 1, 5}, {60, 0x1F34D0, 0x196888, 0x193DF8, 1, 4},
      {59, 0x1F4C80, 0x1976A8, 0x193E04, 1, 3}, {58, 0x1F6430, 0x196888, 0x196888, 0, 4},
      {57, 0x1F7BE0, 0x193E28, 0x193E28, 0, 5}, {56, 0x1F9390, 0x193E28, 0x193E28, 0, 5},
      {29, 0x1FAB40, 0x193E28, 0x193E28, 0, 5}, {28, 0x1FC2F0, 0x194C48, 0x194C48, 0, 4},
      {27, 0x1FDAA0, 0x195A68, 0x195A68, 0, 5}, {26, 0x1FF250, 0x196888, 0x196888, 0, 4},
      {0, 0x200A00, 0x1976A8, 0x1976A8, 0, 3},
  };
  std::set<uint32_t> load_words;
  for (const Expect& c : classes) {
    SCOPED_TRACE(c.slot);
    ASSERT_EQ(reg.classes[c.slot], c.descriptor);
    const ClassDescriptor& d = guest_ref<ClassDescriptor>(c.descriptor);
    EXPECT_EQ(d.body_size, 0x308u);
    EXPECT_EQ(d.handler, 0x484B0u);
    EXPECT_EQ(d.stream_load, guest_addr::entity_base_load);
    EXPECT_EQ(d.visit, entity_visit_routine_word());
    EXPECT_EQ(d.data_version, 0);
    EXPECT_EQ(d.class_flags, 1u);
    load_words.insert(d.class_load);
    load_words.insert(d.class_unload);
    const uint32_t record = c.descriptor + 0x48;
    const FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
    EXPECT_EQ(r.full_load, c.full_load);
    EXPECT_EQ(r.count_limit, c.count_limit);
    EXPECT_EQ(r.mode2_count_limit, 4);
    for (const Block& b : BLOCKS) {
      SCOPED_TRACE(b.offset);
      const uint32_t area = c.unit_base + b.area;
      EXPECT_EQ(entry(record, b.offset, 0), c.word0);
      EXPECT_EQ(entry(record, b.offset, 0x34 / 4), record + 0xFE8);
      EXPECT_EQ(entry(record, b.offset, 0xC0 / 4), record + SET_ASSET[b.set]);
      EXPECT_EQ(entry(record, b.offset, 0xFC / 4), 1u);
      EXPECT_EQ(entry(record, b.offset, 0x100 / 4), record + SET_LIST[b.set]);
      EXPECT_EQ(entry(record, b.offset, 0x4 / 4), area + 0xC);
      EXPECT_EQ(entry(record, b.offset, 0x2C / 4), area + 0x0);
      EXPECT_EQ(entry(record, b.offset, 0xF4 / 4), area + 0xEC);
      EXPECT_EQ(entry(record, b.offset, 0x80 / 4), area + (b.set == 3 ? 0x78u : 0x74u));
      EXPECT_EQ(entry(record, b.offset, 0x84 / 4), area + (b.set == 3 ? 0x74u : 0x78u));
    }
  }
  EXPECT_EQ(load_words.size(), 26u);  // each class its own load and unload stub
}

// The block map points sixty entries at sixty different words of a data area, every word from
// +0x0 to +0xF0 except +0x8; the five others are the fixed words.
TEST_F(FamilyARegistration, BlockMapCoversEachDataWordOnce) {
  for (uint32_t set : {0u, 3u}) {
    std::set<uint32_t> offsets;
    uint32_t fixed = 0;
    for (uint32_t i = 0; i < 65; ++i) {
      if (family_a_block_map(i).kind != FamilyABlockEntry::data) {
        ++fixed;
        continue;
      }
      EXPECT_TRUE(offsets.insert(family_a_block_data_offset(i, set)).second) << i;
    }
    EXPECT_EQ(fixed, 5u);
    std::set<uint32_t> expected;
    for (uint32_t o = 0; o <= 0xF0; o += 4)
      if (o != 0x8) expected.insert(o);
    EXPECT_EQ(offsets, expected);
  }
}

// The grid gives each mode and set its block; mode 2 uses the mode-0 blocks of sets 2 and 3, and
// nothing answers a mode or set out of range.
TEST_F(FamilyARegistration, BlockGridByModeAndSet) {
  const uint32_t grid[3][4] = {{0x4, 0x300, 0x558, 0x730}, {0xB80, 0xC84, 0xD88, 0xE8C}, {0x978, 0xA7C, 0x558, 0x730}};
  for (uint32_t m = 0; m < 3; ++m)
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(family_a_block_offset(m, s), grid[m][s]) << m << "," << s;
  EXPECT_EQ(family_a_block_offset(3, 0), 0u);
  EXPECT_EQ(family_a_block_offset(0, 4), 0u);
}

// A block-table routine called again through its guest word rebuilds the ten blocks from scratch
// and clears the full-load flag, which the class's register routine sets again.
TEST_F(FamilyARegistration, BlockTablesRebuildFromScratch) {
  register_all_classes();
  const uint32_t record = 0x1EEDC0 + 0x48;
  std::vector<uint32_t> before(0x1768 / 4);
  for (uint32_t i = 0; i < before.size(); ++i) before[i] = guest_read<uint32_t>(record + 4 * i);
  for (const Block& b : BLOCKS)
    for (uint32_t n = 0; n < 65; ++n) guest_write<uint32_t>(record + b.offset + 4 * n, 0xDEAD0000 + n);
  guest_call<void>(family_a_block_tables_63_routine_word(), guest_conv_cdecl, record);
  const FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
  EXPECT_EQ(r.full_load, 0u);
  EXPECT_EQ(entry(record, 0x978, 0), 0x193E28u);  // the unit base: the class's own word is gone
  EXPECT_EQ(entry(record, 0x978, 0x10 / 4), 0x193E28u + 0x860 + 0x18);
  entity_slot63_register(group_table_entry(2));
  for (uint32_t i = 0; i < before.size(); ++i) ASSERT_EQ(guest_read<uint32_t>(record + 4 * i), before[i]) << i;
}

// The first acquire of a class runs its load stub (the class model, slot 58's cue counts, the
// shared class load on the class's record); the last release its unload stub.
TEST_F(FamilyARegistration, LoadAndUnloadStubsHandTheirRecordOn) {
  register_all_classes();
  // Slot 58's cue table with a used entry; slot 28's shared table is left to the class load.
  plant_bytes(0x1B16D8, "cue", 4);
  guest_write<uint8_t>(0x1B16D8 + 0xF, 3);
  guest_write<uint8_t>(0x1B16D8 + 17, 0);
  plant_bytes(0x1B11C0, "cue", 4);
  guest_write<uint8_t>(0x1B11C0 + 0xF, 2);
  LogCapture log;
  acquire_class(2, 58);
  acquire_class(2, 28);
  // The shared load ran on each record (its set parameters are filled) and reset the shared cue
  // table as well.
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1F6478).set_params[2].words[10], 0x1900B4u);
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1FC338).set_params[2].words[10], 0x1900B4u);
  EXPECT_EQ(guest_read<uint8_t>(0x1B16D8 + 0xF), 0u);
  EXPECT_EQ(guest_read<uint8_t>(0x1B11C0 + 0xF), 0u);
  // No model definition under the class's name: the record keeps handle 0 and the log says so.
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1F6478).class_model, 0u);
  EXPECT_TRUE(log.contains("[FAMILY_A] class 58: its model could not be made"));
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1FC338).set_asset_0.values_ready, 1u);
  // The last release runs the shared unload on the class's own record only.
  release_class(2, 28);
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1FC338).set_asset_0.values_ready, 0u);
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1F6478).set_asset_0.values_ready, 1u);
  release_class(2, 58);
  EXPECT_EQ(guest_ref<FamilyAClassRecord>(0x1F6478).set_asset_0.values_ready, 0u);
  EXPECT_EQ(entity_slot0_get_record(), 0x200A48u);
  EXPECT_EQ(guest_call<uint32_t>(entity_slot58_get_cue_table_routine_word(), guest_conv_cdecl), 0x1B16D8u);
}

// Registration clears both shared handle tables without releasing what they held.
TEST_F(FamilyARegistration, RegistrationClearsTheSharedTables) {
  for (uint32_t a = 0x1EB844; a < 0x1EB888; a += 4) guest_write<uint32_t>(a, a);
  register_all_classes();
  for (uint32_t a = 0x1EB844; a < 0x1EB888; a += 4) EXPECT_EQ(guest_read<uint32_t>(a), 0u) << std::hex << a;
}
