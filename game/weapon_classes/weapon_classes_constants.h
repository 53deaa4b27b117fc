// Weapon classes: the values that are game data on the console and ours to choose here. The
// real game's per-class tuning records, resource names and sound names are not available, so
// each class is registered with its kind's default tuning below (tests set the values they need
// per case through the class data's references) and names made from its slot.
#pragma once
#include <bit>
#include <cstdint>

#include "game/object_framework/object_group_ids.h"
#include "game/weapon_classes/weapon_records.h"

namespace weapon_k {

// Names of a class's material (resource type 2) and of its sound, from the slot number.
inline constexpr const char* MATERIAL_NAME = "weapon%02u";
inline constexpr const char* SOUND_NAME = "weapon%02u_shot";
inline constexpr uint32_t NAME_BYTES = 32;
inline constexpr int32_t SOUND_VOICES = 8;  // voices of the class's sound in its sound list

// The default tuning of a kind-A class: a short burst of three fast, lightly scattered shots
// with a rest of half a second, drawn as small orange particles.
inline constexpr WeaponATuning KIND_A_TUNING = {
    {1.0f, 0, 0, 0, 10.0f, 100.0f, 50.0f},
    10.0f, {}, 50, 2000, 0, 0.05f, 0.5f, {255.0f, 160.0f, 64.0f},
    0, 100, 20, 500, 100, 3, 1};

// The default tuning of a kind-E class: quick, cheap bolts.
inline constexpr WeaponETuning KIND_E_TUNING = {{0.5f, 0, 0, 150, 8.0f, 200.0f, 40.0f}, 5.0f, 1.0f, 30, 1500, 0.05f, 0.4f};
// The kind-E classes: their particle colours (the others 0x00BE2D00), their muzzle and impact
// effects, and the ones whose hit mask follows the owner's side.
inline constexpr uint32_t KIND_E_COLOUR = 0x00BE2D00;
inline constexpr uint32_t KIND_E_COLOUR_23 = 0x0000EF40;
inline constexpr uint32_t KIND_E_COLOUR_24 = 0x0000EFDA;
inline constexpr uint32_t KIND_E_DIRECTED_SLOT = 2;
inline constexpr uint32_t KIND_E_DIRECTED_MUZZLE = 39, KIND_E_DIRECTED_IMPACT = 52;
inline constexpr uint32_t KIND_E_FIXED_MASK = 0x180C0;
inline constexpr uint32_t KIND_E_SIDED = 0x40, KIND_E_NO_SIDE = 0x80;
inline constexpr uint32_t KIND_E_ALT_SIDED = 0x8000, KIND_E_ALT_NO_SIDE = 0x10000;
// Damage flags of the two fires, and the amount a cheat flag gives a player's hits.
inline constexpr uint32_t KIND_E_AIMED_FLAGS = 0x4, KIND_E_DIRECTED_FLAGS = 0x1;
inline constexpr float KIND_E_CHEAT_DAMAGE = 100000.0f;
inline constexpr uint32_t GAME_FLAG_HIT_CHEAT = 0x400, GAME_FLAG_DIRECTED_CHEAT = 0x800;
// The two-player damage rule of the directed shot: a shot at or above twice the class's damage
// less the margin does the capped amount (a full charge does not one-shot the other player), and
// the two entity classes of family F take a share of it.
inline constexpr float KIND_E_TWO_PLAYER_MARGIN = 10.0f;
inline constexpr float KIND_E_TWO_PLAYER_DAMAGE = 25.0f;
inline constexpr float KIND_E_TARGET_FACTOR = 0.5f;
inline constexpr uint32_t KIND_E_FACTOR_CLASS_A = 41, KIND_E_FACTOR_CLASS_B = 55;
// Terrain-impact decal kinds asked for by the aimed and the directed hits.
inline constexpr int32_t KIND_E_AIMED_MARK = 0, KIND_E_DIRECTED_MARK = 2;

// The default tuning of a stream class: a steady stream of heavy drops.
inline constexpr WeaponDTuning KIND_D_TUNING = {
    {1.0f, 0, 0, 50, 4.0f, 60.0f, 30.0f}, 8.0f, 1500, 40, 1200, 0.05f, 0.6f, {90.0f, 200.0f, 255.0f}};
inline constexpr uint32_t KIND_D_PARTICLE_FLAGS = 0xD3;
inline constexpr uint32_t KIND_D_HIT_MASK = 0x1CFC1;
inline constexpr uint32_t KIND_D_DAMAGE_FLAGS = 0x10;
// The owner class whose stream weapons keep their anchored particles on the muzzle.
inline constexpr uint32_t KIND_D_TRACKING_OWNER = 25;
// The scale of a stream drop's damage (damage x scale x speed / step): the step makes a drop's
// share of a stream, so a stream does about its class's damage per second of hits.
inline constexpr float KIND_D_DAMAGE_SCALE = 0.001f;

// The players' entity launcher (slot 4), whose class data is a launcher's.
inline constexpr uint32_t ENTITY_LAUNCHER_SLOT = 4;

// The default tuning of a launcher: a salvo a second.
inline constexpr WeaponCommonTuning KIND_B_TUNING = {5.0f, 0, 0, 1000, 0.0f, 0.0f, 0.0f};
// The launcher the players' family's units carry (slot 5, their volley weapon): the distance band
// in which the unit rules choose its row over the primary weapon's, the class data's second and
// third values as floats (nearest, farthest; the other classes keep none, and the rules choose
// their primary rows). Ours: salvos at targets beyond the reach of the units' bolts.
inline constexpr uint32_t UNIT_LAUNCHER_SLOT = 5;
inline constexpr float UNIT_LAUNCHER_NEAREST = 22.0f, UNIT_LAUNCHER_FARTHEST = 100.0f;
// The owner class whose launchers show launch flashes (effect class 45) at launcher nodes 0 and 1.
inline constexpr uint32_t KIND_B_FLASH_OWNER = 40;
inline constexpr uint32_t KIND_B_FLASH_CLASS = 45;

// The particle system of a particle weapon (fixed by the kinds, not by the class).
inline constexpr uint32_t PARTICLE_FLAGS = 0x93;
inline constexpr uint32_t PARTICLE_FADE_MS = 250;
inline constexpr uint32_t OPAQUE = 0xFF000000;
// Hit masks of the kind-A particles: the owner's side picks the first part; every class but the
// one in KIND_A_OWN_SIDE_SLOT adds KIND_A_HIT_SIDE_BIT, all add KIND_A_HIT_BASE.
inline constexpr uint32_t KIND_A_HIT_NO_SIDE = 0x80;
inline constexpr uint32_t KIND_A_HIT_SIDED = 0x8040;
inline constexpr uint32_t KIND_A_HIT_SIDE_BIT = 0x8000;
inline constexpr uint32_t KIND_A_HIT_BASE = 0x4F01;
inline constexpr uint32_t KIND_A_OWN_SIDE_SLOT = 26;

// Effect classes every impact on terrain spawns, in order.
inline constexpr uint32_t TERRAIN_IMPACT_A = 54;
inline constexpr uint32_t TERRAIN_IMPACT_B = 56;

// The particle gun (slot 33): its default tuning, the particle system it sets up (at most 20
// particles of 4 s falling with GUN_FALL unless the global motion factor is the energy floor's
// value), the hit mask of its particles, its muzzle and impact effect classes, and the last-shot
// time a new gun starts from (so its first request is never held back).
inline constexpr uint32_t GUN_SLOT = 33;
inline constexpr Weapon33Tuning GUN_TUNING = {{1.0f, 0, 0, 250, 20.0f, 300.0f, 60.0f}, 5.0f, {255.0f, 200.0f, 64.0f},
                                              0.05f, 0.5f, 4.0f, 12.0f};
inline constexpr uint32_t GUN_PARTICLE_FLAGS = 0xD3;
inline constexpr float GUN_FALL = -50.0f;
inline constexpr int32_t GUN_PARTICLE_LIFE_MS = 4000;
inline constexpr int32_t GUN_MAX_PARTICLES = 20;
inline constexpr uint32_t GUN_HIT_MASK = 0x1CFC1;
inline constexpr uint32_t GUN_MUZZLE_CLASS = 43;
inline constexpr uint32_t GUN_IMPACT_CLASS = 1;
inline constexpr uint32_t GUN_FIRST_LAST_SHOT = static_cast<uint32_t>(-100000);

// The default tuning of a ray class: a beam of 300 units every 600 ms, 30 ms after its command,
// leaving a pale blue trail that fades in 400 ms.
inline constexpr WeaponCTuning KIND_C_TUNING = {
    {2.0f, 0, std::bit_cast<uint32_t>(300.0f), 600, 15.0f, 1000.0f, 80.0f}, 4.0f, 400, 100, 30, 0x3F800000,
    {160.0f, 200.0f, 255.0f}};
// The ray's trail: shown by clearing 0x4 of these flags, a point every 1 ms once it has moved 5.0,
// two points; the hit masks of the ray by the owner's side (none: -1).
inline constexpr uint32_t KIND_C_TRAIL_FLAGS = 0x12006;
inline constexpr uint32_t KIND_C_TRAIL_INTERVAL_MS = 1;
inline constexpr float KIND_C_TRAIL_SPACING = 5.0f;
inline constexpr int32_t KIND_C_TRAIL_POINTS = 2;
inline constexpr uint32_t KIND_C_RAY_MASK_SIDED = 0xCF41, KIND_C_RAY_MASK_NO_SIDE = 0xCF81;
inline constexpr uint32_t KIND_C_DAMAGE_FLAGS = 0x1;
inline constexpr int16_t KIND_C_READY = 0, KIND_C_PENDING = 1;

// ---------------------------------------------------------------- the mount set (slots 12, 13)
// Names of its models and nodes, from the slot and an index: the piece models, the owner's model
// the class load binds the owner nodes on, the owner nodes (one a piece), the four launch nodes of
// slot 12's blocks 0 and 2 on the owner's model, the nodes on the pieces and the two effect nodes
// on model copy 0.
inline constexpr const char* MOUNT_PIECE_MODEL = "mount%02u_piece%02u";
inline constexpr const char* MOUNT_OWNER_MODEL = "mount_owner";
inline constexpr const char* MOUNT_OWNER_NODE = "mount%02u_at%02u";
inline constexpr const char* MOUNT_LAUNCH_NODE = "mount%02u_launch%02u";
inline constexpr const char* MOUNT_PIECE_NODE = "mount%02u_node%02u";
inline constexpr const char* MOUNT_EFFECT_NODE = "mount%02u_effect%02u";
inline constexpr uint32_t MOUNT_SLOT_A = 12, MOUNT_SLOT_B = 13;
// The level kind in which the class loads acquire only the node effect, and the bit of the level
// kind that keeps launchers off an owner whose class does not always mount them.
inline constexpr uint32_t MOUNT_KIND_ONLY_EFFECT = 8;
inline constexpr uint32_t MOUNT_KIND_NO_LAUNCHERS = 0x8;
inline constexpr uint32_t MOUNT_NODE_EFFECT = 27;  // the two effect objects a set carries
inline constexpr uint32_t MOUNT_BURST_EFFECT = 57;  // one burst a piece at break-up
// Scene flags: hidden 0x4, out of the query tree 0x10; the category mask of a worn piece.
inline constexpr uint32_t MOUNT_HIDDEN = 0x4, MOUNT_UNQUERIED = 0x10;
inline constexpr uint32_t MOUNT_PIECE_CATEGORIES = 0x1010;
// The salvo counts: the slot-13 salvo's per-target and second counts, the slot-12 pairs'.
inline constexpr int32_t MOUNT_B_PER_TARGET = 8, MOUNT_B_SECOND = 4;
inline constexpr int32_t MOUNT_A_PER_TARGET = 6, MOUNT_A_SECOND = 2;
inline constexpr int32_t MOUNT_B_TARGETS = 4;  // the slot-13 salvo's target list
// The debris: its tick, the fade's start and length after the break-up and the teardown.
inline constexpr float MOUNT_TICK_SECONDS = 0.033f;
inline constexpr uint32_t MOUNT_FADE_AFTER_MS = 500, MOUNT_FADE_MS = 1500, MOUNT_DEBRIS_MS = 2000;
inline constexpr float MOUNT_UPRIGHT_ANGLE = 90.0f;
// The debris values of the game data, chosen here: a piece leaves along its own axis at 20-30
// units a second and outwards at 10-12, spins up to a few degrees a tick, falls by 0.3 units a
// tick per tick at full motion factor; its burst takes a fifth of its speed; a forward axis
// within 0.999 of vertical counts as upright.
inline constexpr float MOUNT_AXIS_SPEED = 20.0f;     // base along the piece's axis
inline constexpr float MOUNT_AXIS_SPREAD = 10.0f;    // random span along it
inline constexpr float MOUNT_OUT_SPEED = 10.0f;      // base outwards from the owner
inline constexpr float MOUNT_SPIN_A = 6.0f, MOUNT_SPIN_B = 4.0f, MOUNT_SPIN_C = 5.0f;
inline constexpr float MOUNT_BURST_SCALE = 0.5f, MOUNT_BURST_FACTOR = 0.4f;
inline constexpr float MOUNT_FALL = -0.3f;
inline constexpr float MOUNT_UPRIGHT_LIMIT = 0.999f;

}  // namespace weapon_k
