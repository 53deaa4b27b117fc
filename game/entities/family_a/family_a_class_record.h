// The players' entity family: the per-class record that lies in guest .data directly behind each
// of the thirteen class descriptors, with its ten class blocks (three modes by four motion sets),
// the set records the class load fills, the count limits and the full-load flag.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/entity_class_block.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_records.h"

// The weapon parameter block a weapon copies into its body is the weapons' WeaponBParams (the
// launchers' block: node slots with up to four entries of three vectors each, and three values);
// a family record holds two.

// The set asset record of motion sets 0 and 1: four addresses of image constants, two sound-set
// lists (filled for set 0 only), 36 clip slots, and the five clip values the motion code computes
// once for set 0.
struct FamilyASetAsset {
  uint32_t constants[4];
  ResourceHandleList sounds_a;
  uint32_t clips[36];
  ResourceHandleList sounds_b;
  uint32_t values_ready;
  float clip_values[5];
  uint32_t reserved[3];
};
static_assert(offsetof(FamilyASetAsset, sounds_a) == 0x10);
static_assert(offsetof(FamilyASetAsset, clips) == 0x58);
static_assert(offsetof(FamilyASetAsset, sounds_b) == 0xE8);
static_assert(offsetof(FamilyASetAsset, values_ready) == 0x130);
static_assert(offsetof(FamilyASetAsset, clip_values) == 0x134);
static_assert(sizeof(FamilyASetAsset) == 0x154);

// A set list record: three lists. The first (count at +0x0, entries from +0xC) is the damage list
// the entity base reads through block entry +0x100; the other two hold up to two 8-byte entries
// each whose first word is a resource handle, released by the class unload.
struct FamilyASetListEntry {
  uint32_t handle;
  uint32_t value;
};
struct FamilyASetListRecord {
  uint32_t first_count;
  uint32_t second_count;
  uint32_t third_count;
  uint8_t first_entries[0x78];
  FamilyASetListEntry second[2];
  FamilyASetListEntry third[2];
};
static_assert(offsetof(FamilyASetListRecord, first_entries) == 0xC);
static_assert(offsetof(FamilyASetListRecord, second) == 0x84);
static_assert(offsetof(FamilyASetListRecord, third) == 0x94);
static_assert(sizeof(FamilyASetListRecord) == 0xA4);

// The per-set parameter record the instance body points to at +0x2C8: eleven words, each 0 or the
// guest address of a 4-byte constant of the image (filled by the class load).
struct FamilyASetParams {
  uint32_t words[11];
};
static_assert(sizeof(FamilyASetParams) == 0x2C);

// The part of the record the class load fills: five class clips, the node index table (its last
// word, record +0xFE8, is the reference node that block entry +0x34 points to), two weapon
// parameter blocks and nine sound-set lists.
struct FamilyAClassLoadPart {
  uint32_t class_clips[5];
  int32_t nodes[14];  // record +0xFB0 ..
  int32_t reference_node;
  WeaponBParams weapon_params[2];
  ResourceHandleList sound_lists[9];
  uint32_t tail;
};
static_assert(offsetof(FamilyAClassLoadPart, nodes) == 0x14);
static_assert(offsetof(FamilyAClassLoadPart, reference_node) == 0x4C);
static_assert(offsetof(FamilyAClassLoadPart, weapon_params) == 0x50);
static_assert(offsetof(FamilyAClassLoadPart, sound_lists) == 0x540);
static_assert(sizeof(FamilyAClassLoadPart) == 0x7CC);

struct FamilyAClassRecord {
  uint32_t class_model;  // model instance handle (resource type 12), made by the class-load stub
  EntityClassBlock block_m0_s0;
  FamilyASetAsset set_asset_0;
  FamilyASetListRecord set_list_01;  // sets 0 and 1 share it
  EntityClassBlock block_m0_s1;
  FamilyASetAsset set_asset_1;
  EntityClassBlock block_m0_s2;
  uint32_t set_asset_2[12];  // clip slots of set 2
  FamilyASetListRecord set_list_2;
  EntityClassBlock block_m0_s3;
  uint32_t set_asset_3[7];   // clip slots of set 3
  FamilyASetListRecord set_list_3;
  FamilyASetParams set_params[3];  // sets 0 and 1, set 2, set 3
  EntityClassBlock block_m2_s0;
  EntityClassBlock block_m2_s1;
  EntityClassBlock block_m1_s0;
  EntityClassBlock block_m1_s1;
  EntityClassBlock block_m1_s2;
  EntityClassBlock block_m1_s3;
  int32_t count_limit;        // copied into EntityBase +0x264 at set-up and when a mode mount goes
  int32_t mode2_count_limit;  // copied there on entering mode 2
  uint32_t full_load;         // 1: the class always loads its full set
  FamilyAClassLoadPart load;
};
static_assert(offsetof(FamilyAClassRecord, block_m0_s0) == 0x4);
static_assert(offsetof(FamilyAClassRecord, set_asset_0) == 0x108);
static_assert(offsetof(FamilyAClassRecord, set_list_01) == 0x25C);
static_assert(offsetof(FamilyAClassRecord, block_m0_s1) == 0x300);
static_assert(offsetof(FamilyAClassRecord, set_asset_1) == 0x404);
static_assert(offsetof(FamilyAClassRecord, block_m0_s2) == 0x558);
static_assert(offsetof(FamilyAClassRecord, set_asset_2) == 0x65C);
static_assert(offsetof(FamilyAClassRecord, set_list_2) == 0x68C);
static_assert(offsetof(FamilyAClassRecord, block_m0_s3) == 0x730);
static_assert(offsetof(FamilyAClassRecord, set_asset_3) == 0x834);
static_assert(offsetof(FamilyAClassRecord, set_list_3) == 0x850);
static_assert(offsetof(FamilyAClassRecord, set_params) == 0x8F4);
static_assert(offsetof(FamilyAClassRecord, block_m2_s0) == 0x978);
static_assert(offsetof(FamilyAClassRecord, block_m2_s1) == 0xA7C);
static_assert(offsetof(FamilyAClassRecord, block_m1_s0) == 0xB80);
static_assert(offsetof(FamilyAClassRecord, block_m1_s1) == 0xC84);
static_assert(offsetof(FamilyAClassRecord, block_m1_s2) == 0xD88);
static_assert(offsetof(FamilyAClassRecord, block_m1_s3) == 0xE8C);
static_assert(offsetof(FamilyAClassRecord, count_limit) == 0xF90);
static_assert(offsetof(FamilyAClassRecord, mode2_count_limit) == 0xF94);
static_assert(offsetof(FamilyAClassRecord, full_load) == 0xF98);
static_assert(offsetof(FamilyAClassRecord, load) == 0xF9C);
static_assert(offsetof(FamilyAClassRecord, load.reference_node) == 0xFE8);
static_assert(sizeof(FamilyAClassRecord) == 0x1768);
static_assert(offsetof(FamilyAClassRecord, load.nodes) == 0xFB0);
static_assert(offsetof(FamilyAClassRecord, load.weapon_params) == 0xFEC);
static_assert(offsetof(FamilyAClassRecord, load.sound_lists) == 0x14DC);
