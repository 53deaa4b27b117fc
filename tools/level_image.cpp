#include "tools/level_image.h"

#include <cstdio>
#include <cstring>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level_script/conditions/script_condition_rows.h"
#include "game/object_framework/object_framework_constants.h"
#include "tests/support/vxo_writer.h"

namespace {
// The slots of the players' family: each names its model in the image.
constexpr uint32_t FAMILY_A_SLOTS[] = {0, 26, 27, 28, 29, 56, 57, 58, 59, 60, 61, 62, 63};
// Each class's name word has eight bytes before the data that follows it.
constexpr size_t MODEL_NAME_BYTES = 8;

template <class T>
ImageBytes word_at(uint32_t address, const T& value) {
  ImageBytes b{address, std::vector<uint8_t>(sizeof value)};
  std::memcpy(b.bytes.data(), &value, sizeof value);
  return b;
}
// A text and its terminating zero, nothing after it.
ImageBytes text_at(uint32_t address, const char* text) {
  return {address, std::vector<uint8_t>(text, text + std::strlen(text) + 1)};
}

// A class's unit: its full hit points (the unit's first word).
void class_hit_points(std::vector<ImageBytes>& out, uint32_t slot, float hit_points) {
  const FamilyAClassRow* row = family_a_class_row(slot);
  const FamilyAUnitRow* unit = row ? family_a_unit_row(row->unit) : nullptr;
  if (unit) out.push_back(word_at(unit->base, hit_points));
}

// The general motion callback's class-slot switch (a table of two case addresses and a byte per
// class slot choosing one): every slot takes the level's motion factor for its gravity.
#define LEVEL_IMAGE_ENTRY_ADDRESS(addr, name) [[maybe_unused]] constexpr uint32_t name##_address = addr;
ENTITY_MOTION_UNCALLED_ENTRIES(LEVEL_IMAGE_ENTRY_ADDRESS)
#undef LEVEL_IMAGE_ENTRY_ADDRESS
// A vehicle class's unit material table (see level_image.h). The first row's names stand 20 bytes
// apart, room for a model name of five characters and its parts' names.
void vehicle_material_table(std::vector<ImageBytes>& out, uint32_t slot) {
  const FamilyAClassRow* row = family_a_class_row(slot);
  const uint32_t unit = row ? row->unit : 0, entries = family_a_material_row_entries(unit);
  if (!entries) return;
  uint32_t words[FAMILY_A_VARIANT_PACKAGE_COUNT];
  for (uint32_t& w : words) w = family_a_material_row_entry(unit, 0);
  out.push_back(word_at(entries, words));
  char model[MODEL_NAME_BYTES] = {};
  std::snprintf(model, sizeof model, title_levels::MODEL_NAME_FORMAT, slot);
  constexpr uint32_t PART_OF_ENTRY[6] = {0, 1, 2, 0, 1, 2};
  for (uint32_t k = 0; k < 6; ++k) {
    if (k == 4) continue;  // entry 1's name
    const std::string name = vxo_files::mesh_material_name(model + std::string(title_levels::VEHICLE_PARTS[PART_OF_ENTRY[k]]));
    out.push_back(text_at(family_a_material_name(unit, 0, k), name.c_str()));
  }
}

void spawn_class_packages(std::vector<ImageBytes>& out) {
  std::vector<uint8_t> table(SPAWN_PACKAGE_CLASSES, 0xFF);
  table[title_levels::PLAYER_CLASS] = 0;
  out.push_back({SPAWN_CLASS_PACKAGE_ADDR, table});
  out.push_back(text_at(SPAWN_PACKAGE_NAMES_ADDR, title_levels::player_package_name().c_str()));
}

void gravity_switch(std::vector<ImageBytes>& out) {
  const uint32_t cases[2] = {motion_update_callback_factor_gravity_address, motion_update_callback_class_gravity_address};
  out.push_back(word_at(GRAVITY_SWITCH_TABLE_ADDR, cases));
  out.push_back({GRAVITY_SWITCH_BYTES_ADDR, std::vector<uint8_t>(GRAVITY_SWITCH_SLOTS, 0)});
}
}  // namespace

std::vector<ImageBytes> level_content_image_bytes() {
  std::vector<ImageBytes> out;
  for (uint32_t slot : FAMILY_A_SLOTS) {
    const FamilyAClassRow* row = family_a_class_row(slot);
    if (!row || !row->model_name) continue;
    char name[MODEL_NAME_BYTES] = {};
    std::snprintf(name, sizeof name, title_levels::MODEL_NAME_FORMAT, slot);
    out.push_back({row->model_name, std::vector<uint8_t>(name, name + sizeof name)});
  }
  out.push_back(text_at(FAMILY_A_WEAPON_NODE_NAME_ADDR, title_levels::MUZZLE_NODE));
  out.push_back(text_at(FAMILY_A_REFERENCE_NODE_NAME_ADDR, title_levels::REFERENCE_NODE));
  out.push_back(text_at(FAMILY_A_CARRY_NODE_NAME_ADDR, title_levels::CARRY_NODE));
  class_hit_points(out, title_levels::TARGET_CLASS, title_levels::TARGET_HIT_POINTS);
  class_hit_points(out, title_levels::GUN_CLASS, title_levels::GUN_HIT_POINTS);
  class_hit_points(out, title_levels::LAUNCHER_CLASS, title_levels::LAUNCHER_HIT_POINTS);
  if (const FamilyAClassRow* launcher = family_a_class_row(title_levels::LAUNCHER_CLASS))
    for (ImageBytes& area :
         family_a_unit_areas(launcher->unit, {{offsetof(EntityClassBlock, primary_supply_max), 0.0f},
                                              {offsetof(EntityClassBlock, secondary_supply_max),
                                               title_levels::LAUNCHER_SECONDARY_SUPPLY},
                                              {offsetof(EntityClassBlock, orient_value), title_levels::LAUNCHER_FIRE_CONE}}))
      out.push_back(std::move(area));
  for (uint32_t slot : title_levels::VEHICLE_CLASSES) vehicle_material_table(out, slot);
  out.push_back(text_at(LEVEL_DATA_NAME_ADDR, title_levels::UNIT_DATA_NAME));
  gravity_switch(out);
  spawn_class_packages(out);
  out.push_back(word_at(CONDITION_PERCENT_FACTOR_ADDR, title_levels::CONDITION_PERCENT_FACTOR));
  return out;
}

namespace title_levels {

std::string player_package_name() {
  char name[SPAWN_PACKAGE_NAME_BYTES] = {};
  std::snprintf(name, sizeof name, PLAYER_PACKAGE_FORMAT, PLAYER_CLASS);
  return name;
}

}  // namespace title_levels
