// Family A class registration and class records: the thirteen classes' rows, the five class units,
// the block map that fills a record's ten class blocks from its unit's data, and the per-class
// register routines, class-load and class-unload stubs and record accessors over shared bodies.
#include <array>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entity_base/entity_services.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Slot, descriptor, unit, model name, entry +0x0 override, cue table. The descriptors lie 0x17B0
// apart, slot 63's lowest.
constexpr std::array<FamilyAClassRow, 13> CLASS_ROWS{{
    {63, 0x001EEDC0, 63, 0x00193DCC, 0x00193DD4, 0},
    {62, 0x001F0570, 62, 0x00193DD8, 0x00193DE0, 0},
    {61, 0x001F1D20, 61, 0x00193DE4, 0x00193DEC, 0},
    {60, 0x001F34D0, 60, 0x00193DF0, 0x00193DF8, 0},
    {59, 0x001F4C80, 59, 0x00193DFC, 0x00193E04, 0},
    {58, 0x001F6430, 60, 0x00193E08, 0, FAMILY_A_SLOT58_CUE_TABLE_ADDR},
    {57, 0x001F7BE0, 63, 0x00193E10, 0, 0},
    {56, 0x001F9390, 63, 0x00193E18, 0, 0},
    {29, 0x001FAB40, 63, 0x00193E20, 0, FAMILY_A_SHARED_CUE_TABLE_ADDR},
    {28, 0x001FC2F0, 62, 0x00194C40, 0, FAMILY_A_SHARED_CUE_TABLE_ADDR},
    {27, 0x001FDAA0, 61, 0x00195A60, 0, FAMILY_A_SHARED_CUE_TABLE_ADDR},
    {26, 0x001FF250, 60, 0x00196880, 0, FAMILY_A_SHARED_CUE_TABLE_ADDR},
    {0, 0x00200A00, 59, 0x001976A0, 0, FAMILY_A_SHARED_CUE_TABLE_ADDR},
}};

constexpr std::array<FamilyAUnitRow, 5> UNIT_ROWS{{
    {63, 0x00193E28, 5},
    {62, 0x00194C48, 4},
    {61, 0x00195A68, 5},
    {60, 0x00196888, 4},
    {59, 0x001976A8, 3},
}};

// The ten blocks in record order.
constexpr std::array<FamilyABlockPlace, FAMILY_A_BLOCKS> BLOCKS{{
    {offsetof(FamilyAClassRecord, block_m0_s0), 0, 0x20},
    {offsetof(FamilyAClassRecord, block_m0_s1), 1, 0x114},
    {offsetof(FamilyAClassRecord, block_m0_s2), 2, 0x208},
    {offsetof(FamilyAClassRecord, block_m0_s3), 3, 0x2FC},
    {offsetof(FamilyAClassRecord, block_m2_s0), 0, 0x860},
    {offsetof(FamilyAClassRecord, block_m2_s1), 1, 0x954},
    {offsetof(FamilyAClassRecord, block_m1_s0), 0, 0xA48},
    {offsetof(FamilyAClassRecord, block_m1_s1), 1, 0xB3C},
    {offsetof(FamilyAClassRecord, block_m1_s2), 2, 0xC30},
    {offsetof(FamilyAClassRecord, block_m1_s3), 3, 0xD24},
}};

// The set asset and set list record of each motion set (sets 0 and 1 share their list).
constexpr std::array<uint32_t, 4> SET_ASSETS{offsetof(FamilyAClassRecord, set_asset_0),
                                             offsetof(FamilyAClassRecord, set_asset_1),
                                             offsetof(FamilyAClassRecord, set_asset_2),
                                             offsetof(FamilyAClassRecord, set_asset_3)};
constexpr std::array<uint32_t, 4> SET_LISTS{offsetof(FamilyAClassRecord, set_list_01),
                                            offsetof(FamilyAClassRecord, set_list_01),
                                            offsetof(FamilyAClassRecord, set_list_2),
                                            offsetof(FamilyAClassRecord, set_list_3)};

constexpr FamilyABlockMapEntry D(uint8_t offset) { return {FamilyABlockEntry::data, offset}; }
constexpr FamilyABlockMapEntry F(FamilyABlockEntry kind) { return {kind, 0}; }

// Entry n of every block (+4n). Data offset +0x8 of an area is not pointed to.
constexpr std::array<FamilyABlockMapEntry, 65> BLOCK_MAP{{
    F(FamilyABlockEntry::unit_base), D(0x0C), D(0x10), D(0x14), D(0x18), D(0x1C), D(0x20), D(0x24),
    D(0x28), D(0x2C), D(0x30), D(0x00), D(0x04), F(FamilyABlockEntry::reference_node), D(0x34), D(0x38),
    D(0x44), D(0x48), D(0x3C), D(0x40), D(0x7C), D(0x80), D(0x4C), D(0x50),
    D(0x54), D(0x58), D(0x5C), D(0x60), D(0x68), D(0x64), D(0x6C), D(0x70),
    D(0x74), D(0x78), D(0x88), D(0x94), D(0x8C), D(0x98), D(0xA0), D(0xA4),
    D(0xAC), D(0xB0), D(0xB4), D(0xB8), D(0x84), D(0x90), D(0x9C), D(0xA8),
    F(FamilyABlockEntry::set_asset), D(0xBC), D(0xC0), D(0xC4), D(0xC8), D(0xCC), D(0xD0), D(0xD4),
    D(0xD8), D(0xDC), D(0xE4), D(0xE0), D(0xE8), D(0xEC), D(0xF0), F(FamilyABlockEntry::one),
    F(FamilyABlockEntry::set_list),
}};
// Entries +0x80 and +0x84, whose data words the blocks of set 3 swap.
constexpr uint32_t SWAPPED_ENTRY_A = 0x80 / 4, SWAPPED_ENTRY_B = 0x84 / 4;

const FamilyAClassRow& row_of(uint32_t slot) {
  const FamilyAClassRow* row = family_a_class_row(slot);
  return row ? *row : CLASS_ROWS[0];  // every caller is a per-class entry point of a listed slot
}

uint32_t record_of(uint32_t slot) { return family_a_record_address(row_of(slot)); }

}  // namespace

const FamilyAClassRow* family_a_class_row(uint32_t slot) {
  for (const FamilyAClassRow& r : CLASS_ROWS)
    if (r.slot == slot) return &r;
  return nullptr;
}

const FamilyAUnitRow* family_a_unit_row(uint32_t unit) {
  for (const FamilyAUnitRow& u : UNIT_ROWS)
    if (u.unit == unit) return &u;
  return nullptr;
}

uint32_t family_a_record_address(const FamilyAClassRow& row) { return row.descriptor + FAMILY_A_RECORD_OFFSET; }

const FamilyABlockPlace& family_a_block_place(uint32_t block) { return BLOCKS[block < BLOCKS.size() ? block : 0]; }

const FamilyABlockMapEntry& family_a_block_map(uint32_t entry) { return BLOCK_MAP[entry < 65 ? entry : 0]; }

uint32_t family_a_block_data_offset(uint32_t entry, uint32_t set) {
  if (set == 3 && entry == SWAPPED_ENTRY_A) entry = SWAPPED_ENTRY_B;
  else if (set == 3 && entry == SWAPPED_ENTRY_B) entry = SWAPPED_ENTRY_A;
  return family_a_block_map(entry).data;
}

uint32_t family_a_block_offset(uint32_t mode, uint32_t set) {
  if (mode > 2 || set > 3) return 0;
  if (mode == 2 && set >= 2) mode = 0;
  static constexpr uint32_t GRID[3][4] = {{0, 1, 2, 3}, {6, 7, 8, 9}, {4, 5, 0, 0}};
  return BLOCKS[GRID[mode][set]].offset;
}

void family_a_fill_block(uint32_t block, uint32_t base, uint32_t area, uint32_t set, uint32_t record) {
  uint32_t* words = &guest_ref<uint32_t>(block);
  for (uint32_t i = 0; i < 65; ++i) words[i] = 0;
  for (uint32_t i = 0; i < 65; ++i)
    if (BLOCK_MAP[i].kind == FamilyABlockEntry::data) words[i] = area + family_a_block_data_offset(i, set);
  for (uint32_t i = 0; i < 65; ++i) {
    switch (BLOCK_MAP[i].kind) {
      case FamilyABlockEntry::reference_node:
        words[i] = record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, load.reference_node));
        break;
      case FamilyABlockEntry::set_asset: words[i] = record + SET_ASSETS[set]; break;
      case FamilyABlockEntry::one: words[i] = 1; break;
      case FamilyABlockEntry::set_list: words[i] = record + SET_LISTS[set]; break;
      default: break;
    }
  }
  words[0] = base;  // written last
}

void family_a_fill_block_tables(uint32_t unit, uint32_t record) {
  const FamilyAUnitRow* u = family_a_unit_row(unit);
  if (!u || !record) return;
  for (const FamilyABlockPlace& b : BLOCKS) family_a_fill_block(record + b.offset, u->base, u->base + b.area, b.set, record);
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
  r.count_limit = u->count_limit;
  r.mode2_count_limit = FAMILY_A_MODE2_COUNT_LIMIT;
  r.full_load = 0;
}

void family_a_register(uint32_t slot, uint32_t registry);

// ---------------------------------------------------------------- per-class entry points
#define FAMILY_A_UNIT_ENTRY(u) \
  void family_a_block_tables_##u(uint32_t record) { family_a_fill_block_tables(u, record); }
FAMILY_A_UNIT_SLOTS(FAMILY_A_UNIT_ENTRY)
#undef FAMILY_A_UNIT_ENTRY

#define FAMILY_A_CLASS_ENTRY(s)                                                  \
  void entity_slot##s##_register(uint32_t registry) { family_a_register(s, registry); } \
  void entity_slot##s##_class_load() { family_a_class_load_stub(s); }           \
  void entity_slot##s##_class_unload() { family_a_class_unload_stub(s); }       \
  uint32_t entity_slot##s##_get_record() { return record_of(s); }
FAMILY_A_CLASS_SLOTS(FAMILY_A_CLASS_ENTRY)
#undef FAMILY_A_CLASS_ENTRY

uint32_t entity_slot58_get_cue_table() { return FAMILY_A_SLOT58_CUE_TABLE_ADDR; }

#define FAMILY_A_CLASS_WORDS(s)                           \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_register, cdecl);     \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);   \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl); \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_get_record, cdecl);
FAMILY_A_CLASS_SLOTS(FAMILY_A_CLASS_WORDS)
#undef FAMILY_A_CLASS_WORDS
#define FAMILY_A_UNIT_WORDS(u) GUEST_ROUTINE_SYNTHETIC(family_a_block_tables_##u, cdecl);
FAMILY_A_UNIT_SLOTS(FAMILY_A_UNIT_WORDS)
#undef FAMILY_A_UNIT_WORDS
GUEST_ROUTINE_SYNTHETIC(entity_slot58_get_cue_table, cdecl);

namespace {
// The routine words of a slot's stubs, by slot.
struct ClassWords {
  uint32_t slot;
  uint32_t (*class_load)();
  uint32_t (*class_unload)();
};
#define FAMILY_A_WORD_ROW(s) {s, &entity_slot##s##_class_load_routine_word, &entity_slot##s##_class_unload_routine_word},
constexpr ClassWords CLASS_WORDS[] = {FAMILY_A_CLASS_SLOTS(FAMILY_A_WORD_ROW)};
#undef FAMILY_A_WORD_ROW
}  // namespace

// ---------------------------------------------------------------- shared bodies
void family_a_register(uint32_t slot, uint32_t registry) {
  const FamilyAClassRow& row = row_of(slot);
  const ClassWords* words = nullptr;
  for (const ClassWords& w : CLASS_WORDS)
    if (w.slot == row.slot) words = &w;
  ClassTraits t;
  t.body_size = FAMILY_A_BODY_SIZE;
  t.class_load = words->class_load();
  t.class_unload = words->class_unload();
  t.handler = guest_addr::family_a_handle_message;
  t.stream_load = guest_addr::entity_base_load;
  t.visit = entity_visit_routine_word();
  t.data_version = FAMILY_A_DATA_VERSION;
  t.class_flags = FAMILY_A_CLASS_FLAGS;
  register_class(registry, row.slot, row.descriptor, t);
  const uint32_t record = family_a_record_address(row);
  family_a_fill_block_tables(row.unit, record);
  if (!row.base_override) return;
  for (const FamilyABlockPlace& b : BLOCKS) guest_ref<EntityClassBlock>(record + b.offset).hit_points_max = row.base_override;
  guest_ref<FamilyAClassRecord>(record).full_load = 1;
}

void family_a_class_load_stub(uint32_t slot) {
  const FamilyAClassRow& row = row_of(slot);
  const uint32_t record = family_a_record_address(row);
  const uint32_t model = model_instance_create(row.model_name);
  guest_ref<FamilyAClassRecord>(record).class_model = model;
  // A class whose model cannot be made keeps handle 0: its instances have no model to copy, and the
  // class load goes on so that its other resources stay balanced with the unload.
  if (model) instance_modify_flags(model, 0x14, 0);
  else log_line("[FAMILY_A] class %u: its model could not be made", row.slot);
  if (row.cue_table == FAMILY_A_SLOT58_CUE_TABLE_ADDR) sound_cue_table_reset(row.cue_table);
  family_a_class_load(record);
}

void family_a_class_unload_stub(uint32_t slot) {
  const uint32_t record = record_of(slot);
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
  if (r.class_model) release_resource(r.class_model);
  family_a_class_unload(record);
}
