// The players' entity family: the per-class record that lies in guest .data directly behind each
// of the thirteen class descriptors, with its ten class blocks (three modes by four motion sets),
// the set records the class load fills, the count limits and the full-load flag.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/object_framework/entity_class_block.h"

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

// The per-set parameter record the instance body points to at +0x2C8 (filled by the class load).
struct FamilyASetParams {
  uint8_t bytes[0x2C];
};
static_assert(sizeof(FamilyASetParams) == 0x2C);

// The part of the record the class load fills (resource handles, handle lists, node words). Its
// word at +0x4C (record +0xFE8) is the reference node that block entry +0x34 points to.
struct FamilyAClassLoadPart {
  uint8_t head[0x4C];
  uint32_t reference_node;
  uint8_t rest[0x7CC - 0x50];
};
static_assert(offsetof(FamilyAClassLoadPart, reference_node) == 0x4C);
static_assert(sizeof(FamilyAClassLoadPart) == 0x7CC);

struct FamilyAClassRecord {
  uint32_t class_model;  // model instance handle (resource type 12), made by the class-load stub
  EntityClassBlock block_m0_s0;
  uint8_t set_asset_0[0x154];
  FamilyASetListRecord set_list_01;  // sets 0 and 1 share it
  EntityClassBlock block_m0_s1;
  uint8_t set_asset_1[0x154];
  EntityClassBlock block_m0_s2;
  uint8_t set_asset_2[0x30];
  FamilyASetListRecord set_list_2;
  EntityClassBlock block_m0_s3;
  uint8_t set_asset_3[0x1C];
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
