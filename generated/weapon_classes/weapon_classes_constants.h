// Weapon classes: the values that are game data on the console and ours to choose here. The
// real game's per-class tuning records, resource names and sound names are not available, so
// each class is registered with its kind's default tuning below (tests set the values they need
// per case through the class data's references) and names made from its slot.
#pragma once
#include <cstdint>

#include "generated/weapon_classes/weapon_records.h"

namespace weapon_k {

inline constexpr uint32_t EFFECT_GROUP = 4;  // the spawned effects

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

// The particle system of a kind-A weapon (fixed by the kind, not by the class).
inline constexpr uint32_t KIND_A_PARTICLE_FLAGS = 0x93;
inline constexpr uint32_t KIND_A_FADE_MS = 250;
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

}  // namespace weapon_k
