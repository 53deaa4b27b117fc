// Family A material variant tables: each class unit's table of eleven rows of six material names,
// the routine that dresses a model instance in one variant (the variant's package, then the row's
// materials in place of the model's first six distinct materials), and its entry for an entity.
#include <array>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/models/model_instance.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"

namespace {

// The names of a row lie at the unit's name base plus these offsets, for entries 0, 1 (and 4, the
// same name), 2, 3 and 5; rows in the order of their entry points.
struct RowNames {
  uint16_t e0, e1, e2, e3, e5;
};
constexpr std::array<RowNames, FAMILY_A_VARIANT_PACKAGE_COUNT> ROW_NAMES{{
    {0x6C, 0xC4, 0x80, 0x94, 0xA8},      {0xD8, 0x130, 0xEC, 0x100, 0x114},  {0x334, 0x394, 0x348, 0x35C, 0x370},
    {0x3A4, 0x3FC, 0x3B8, 0x3CC, 0x3E0}, {0x1A4, 0x1F0, 0x1B4, 0x1C4, 0x1D4}, {0x410, 0x45C, 0x420, 0x430, 0x440},
    {0x144, 0x190, 0x154, 0x164, 0x174}, {0x264, 0x2B4, 0x274, 0x284, 0x298}, {0x204, 0x250, 0x214, 0x224, 0x234},
    {0x2C8, 0x320, 0x2DC, 0x2F0, 0x304}, {0x0, 0x58, 0x14, 0x28, 0x3C},
}};

// Each unit's table routine and the image table of its rows' entry points (one word per variant).
struct UnitTable {
  uint32_t unit, routine, row_entries;
};
constexpr UnitTable UNIT_TABLES[] = {
    {63, guest_addr::family_a_material_tables_63, 0x0005E0DC}, {62, guest_addr::family_a_material_tables_62, 0x0005FFBC},
    {61, guest_addr::family_a_material_tables_61, 0x00061E9C}, {60, guest_addr::family_a_material_tables_60, 0x00063D7C},
    {59, guest_addr::family_a_material_tables_59, 0x00065C5C},
};

const UnitTable* unit_table(uint32_t unit) {
  for (const UnitTable& t : UNIT_TABLES)
    if (t.unit == unit) return &t;
  return nullptr;
}

// A row's first byte lies this far after its table routine's entry, and the rows this far apart.
constexpr uint32_t ROW_FIRST = 0x15, ROW_STRIDE = 0x62;

}  // namespace

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_MATERIAL_TABLES)

uint32_t family_a_material_row_entries(uint32_t unit) {
  const UnitTable* t = unit_table(unit);
  return t ? t->row_entries : 0;
}

uint32_t family_a_material_row_entry(uint32_t unit, uint32_t row) {
  const UnitTable* t = unit_table(unit);
  return t && row < ROW_NAMES.size() ? t->routine + ROW_FIRST + ROW_STRIDE * row : 0;
}

uint32_t family_a_material_name(uint32_t unit, uint32_t row, uint32_t entry) {
  const FamilyAUnitRow* u = family_a_unit_row(unit);
  if (!unit_table(unit) || !u || row >= ROW_NAMES.size() || entry > 5) return 0;
  const RowNames& r = ROW_NAMES[row];
  const uint16_t offsets[6] = {r.e0, r.e1, r.e2, r.e3, r.e1, r.e5};
  return u->base + FAMILY_A_MATERIAL_NAMES_OFFSET + offsets[entry];
}

bool family_a_material_tables(uint32_t unit, uint32_t out, int32_t variant) {
  if (static_cast<uint32_t>(variant) > 10) return false;
  const UnitTable* t = unit_table(unit);
  const FamilyAUnitRow* u = family_a_unit_row(unit);
  if (!t || !u) return false;
  // The image's word names the row's entry point; one that is no row's leaves the words as they are.
  const uint32_t word = guest_read<uint32_t>(t->row_entries + 4 * static_cast<uint32_t>(variant));
  const uint32_t from = word - (t->routine + ROW_FIRST);
  if (word < t->routine + ROW_FIRST || from % ROW_STRIDE || from / ROW_STRIDE >= ROW_NAMES.size()) {
    log_line("[FAMILY_A] material table of unit %u: variant %d names no row (%08X); nothing bound", unit, variant, word);
    return false;
  }
  // Loaded in the game's order: entries 0, 2, 3, 1, 5, 4.
  for (uint32_t k : {0u, 2u, 3u, 1u, 5u, 4u}) {
    const uint32_t handle = find_or_load_resource(MTL_TYPE, family_a_material_name(unit, from / ROW_STRIDE, k));
    guest_write<uint32_t>(out + 4 * k, handle);
  }
  return true;
}

#define FAMILY_A_MATERIAL_ENTRY(u) \
  void family_a_material_tables_##u(uint32_t out, int32_t variant) { family_a_material_tables(u, out, variant); }
FAMILY_A_UNIT_SLOTS(FAMILY_A_MATERIAL_ENTRY)
#undef FAMILY_A_MATERIAL_ENTRY

void family_a_dispatch_table_routine(uint32_t model, uint32_t slot, int32_t variant) {
  const uint32_t instance = model_resolve(model);
  family_a_load_shared_resources(variant);
  if (!instance) {
    log_line("[FAMILY_A] family_a_dispatch_table_routine: class %u variant %d: %08X is no model instance; only the "
             "package is loaded",
             slot, variant, model);
    return;
  }
  uint32_t snapshot[6];
  for (uint32_t k = 0; k < 6; ++k) snapshot[k] = model_at(instance).materials[k].material;
  const FamilyAClassRow* row = slot <= 63 ? family_a_class_row(slot) : nullptr;
  if (!row) return;
  // A variant the table binds nothing for (outside 0..10, or a row word the image does not know)
  // leaves the model as it is: no handle that no load gave is stored or released.
  GuestStackFrame frame;
  const uint32_t loaded = frame.alloc(6 * 4);
  if (frame.refused()) return;  // no room for the loaded words (logged): the model keeps its materials
  for (uint32_t k = 0; k < 6; ++k) guest_write<uint32_t>(loaded + 4 * k, 0);
  if (!family_a_material_tables(row->unit, loaded, variant)) return;
  auto at = [loaded](uint32_t k) { return guest_read<uint32_t>(loaded + 4 * k); };
  if (model_at(model_resolve(model)).material_count < 6) {
    if (at(5)) add_ref_resource(at(5));
    if (at(4)) release_resource(at(4));
    guest_write<uint32_t>(loaded + 16, at(5));
  }
  for (int32_t i = 0; i < model_at(model_resolve(model)).part_count; ++i) {
    for (int32_t j = 0;; ++j) {
      const ModelInstance& m = model_at(model_resolve(model));
      const InstancePart& part = guest_ref<InstancePart>(m.parts + static_cast<uint32_t>(i) * sizeof(InstancePart));
      if (j >= part.slot_count || j >= PART_SLOTS) break;
      const uint32_t h = part.slots[j].material;
      for (uint32_t k = 0; k < 6; ++k)
        if (snapshot[k] == h) {
          model_part_set_handle(model, i, j, at(k));
          break;
        }
    }
  }
  model_collect_materials(model);
  for (uint32_t k = 0; k < 6; ++k)
    if (at(k)) release_resource(at(k));
}

uint32_t family_a_table_dispatch(uint32_t entity, uint32_t variant) {
  const uint32_t body = entity ? resolve_cached(entity) : 0;
  if (!body) return 0;
  family_a_dispatch_table_routine(family_a_body(body).base.model, handle_class(entity), static_cast<int32_t>(variant));
  return 0;
}
