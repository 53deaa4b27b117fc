// Weapon classes: the records of the mount set (slots 12 and 13): the class data shared by every
// set of a class (piece templates, the node indices on pieces and on the owner's model, and the
// launchers' parameter blocks) and the 680-byte instance body.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/weapon_classes/weapon_records.h"

constexpr int32_t MOUNT_PIECES = 15;
constexpr int32_t MOUNT_LAUNCHERS = 7;
constexpr int32_t MOUNT_EFFECTS = 2;
constexpr int32_t MOUNT_PIECE_NODES = 12;
constexpr int32_t MOUNT_PARAM_BLOCKS = 4;

// The five values the register step references; nothing of the mount set reads them.
struct WeaponMountTuning {
  uint32_t values[5];
};

// The head is seven words like every weapon's class data (the register step zeroes seven and
// stores the five tuning references in the first five), so the effect nodes sit at +0x5C/+0x60,
// where the players' family reads them.
struct WeaponMountClassData {
  uint32_t head[7];
  int32_t piece_count;                      // 5 (slot 12) or 15 (slot 13)
  uint32_t piece_templates[MOUNT_PIECES];   // model instances, never drawn nor queried
  int32_t effect_nodes[MOUNT_EFFECTS];      // on model copy 0: where the two effect objects sit
  int32_t piece_nodes[MOUNT_PIECE_NODES];   // on the pieces: only the parameter blocks use them
  int32_t owner_nodes[MOUNT_PIECES];        // on the owner's model: piece i is fixed at owner_nodes[i]
  WeaponBParams param_blocks[MOUNT_PARAM_BLOCKS];  // launcher k receives block k
};
static_assert(offsetof(WeaponMountClassData, piece_count) == 0x1C);
static_assert(offsetof(WeaponMountClassData, piece_templates) == 0x20);
static_assert(offsetof(WeaponMountClassData, effect_nodes) == 0x5C);
static_assert(offsetof(WeaponMountClassData, piece_nodes) == 0x64);
static_assert(offsetof(WeaponMountClassData, owner_nodes) == 0x94);
static_assert(offsetof(WeaponMountClassData, param_blocks) == 0xD0);
static_assert(sizeof(WeaponMountClassData) == 0xD0 + 4 * 632);

struct WeaponMountBody {
  WeaponHead head;
  uint32_t class_data;                 // the same block as head.class_data
  uint32_t effects[MOUNT_EFFECTS];     // the two effect objects, 0 = none
  uint32_t launchers[MOUNT_LAUNCHERS]; // kind-B weapons, 0 = none
  uint32_t pieces[MOUNT_PIECES];       // the set's own copies of the templates
  uint32_t fade_time;                  // game ms at which the debris starts to fade
  int32_t fade_started;
  Vec3 piece_velocity[MOUNT_PIECES];   // per-tick displacement of the debris
  Vec3 piece_spin[MOUNT_PIECES];       // per-tick rotation angles of the debris
  Vec3 piece_angles[MOUNT_PIECES];     // orientation at break-up (nothing reads it)
  int32_t salvo_toggle;                // which member of a launcher pair fires next
};
static_assert(offsetof(WeaponMountBody, class_data) == 0x1C);
static_assert(offsetof(WeaponMountBody, effects) == 0x20);
static_assert(offsetof(WeaponMountBody, launchers) == 0x28);
static_assert(offsetof(WeaponMountBody, pieces) == 0x44);
static_assert(offsetof(WeaponMountBody, fade_time) == 0x80);
static_assert(offsetof(WeaponMountBody, piece_velocity) == 0x88);
static_assert(offsetof(WeaponMountBody, salvo_toggle) == 676);
static_assert(sizeof(WeaponMountBody) == 680);

// The set's state while its pieces fly apart.
constexpr int16_t MOUNT_STATE_DEBRIS = 1;
