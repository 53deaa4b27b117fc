// The path followers (entity classes 48, 37, 36 and 33): entities of the level data that walk the
// path their record names on the third control pipeline and stand in the side target lists.
// Classes 37 and 33 go at the killing hit; 48 and 36 become wrecks that are thrown with a spin and
// burst one to three seconds later.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

struct FamilyGBody {
  EntityBase head;
  uint32_t path_holder;  // the object whose path block the path behaviour follows, 0 = none
  int32_t level_side;    // the side the level record gave
  uint32_t family_block;       // guest address of the class's FamilyGClassBlock
  uint32_t family_block_copy;  // the same, read by nothing
};
static_assert(offsetof(FamilyGBody, path_holder) == 0x26C && offsetof(FamilyGBody, level_side) == 0x270);
static_assert(offsetof(FamilyGBody, family_block) == 0x274 && offsetof(FamilyGBody, family_block_copy) == 0x278);
static_assert(sizeof(FamilyGBody) == 0x27C);

// One per class (guest heap): the block the classes' code reads, then the values and names behind it.
struct FamilyGClassBlock {
  uint32_t class_constant;  // a class value's address, read by nothing
  uint32_t motion_params;   // the same as block.motion_params
  EntityClassBlock block;
  DamageEffectList damage;  // also: DamageResponseTable
  MotionAnimSet anims;      // also: AnimSet; written by nothing
  int32_t reference_node_index;
  uint32_t template_model;  // the class model (ResourceHandle), each entity gets a copy
};
static_assert(offsetof(FamilyGClassBlock, block) == 8 && offsetof(FamilyGClassBlock, damage) == 8 + 65 * 4);
static_assert(sizeof(FamilyGClassBlock) == 8 + 65 * 4 + 41 * 4 + 85 * 4 + 8);

struct FamilyGClassData {
  FamilyGClassBlock b;
  uint32_t values[65];      // the class values the block's words point to
  float motion_params[16];  // the record block word 11 points to: its first float is the mass
  char model_name[24];
  char death_name[24];
  char reference_name[24];
};

#define FAMILY_G_CLASSES(X) X(48) X(37) X(36) X(33)

FAMILY_G_CLASSES(ENTITY_FAMILY_CLASS_DECLARE)

uint32_t family_g_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t family_g_handle_message_routine_word();
void family_g_construct(uint32_t handle, uint32_t body);
void family_g_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void family_g_death_throw(uint32_t body);
void family_g_final_burst(uint32_t body);
// The classes' level record reader: the common entity record, then (class data version 2) the
// path holder's nested record and the side; attaches the path and turning behaviours.
uint32_t family_g_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t family_g_load_routine_word();
// 1 for a handle of class slot 33, 36, 37 or 48 (of any group), else 0.
uint32_t is_family_g_entity(uint32_t handle);
// The class's record (0 before its registration).
uint32_t family_g_class_data(uint32_t slot);
// The damage stages the class's table is built from (all on the reference node, code 0); all zero
// for a slot not of the family.
constexpr size_t FAMILY_G_STAGES = 4;
std::array<DamageStage, FAMILY_G_STAGES> family_g_damage_stages(uint32_t slot);
void register_family_g(uint32_t registry);
