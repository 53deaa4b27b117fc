// Entity families B, C, D, G: the folder's constants.
#pragma once
#include <cstdint>

// The number of guided sub-projectiles in the air past which computer-steered shooters are refused.
inline constexpr uint32_t FAMILY_B_LIVE_LIMIT = 130;

// The name of a partner-switched proxy class's part list (a vxo list) by its class slot: the game's
// names are data of its image; ours follow the other classes' pattern.
inline constexpr const char* FAMILY_D_PART_LIST_NAME = "proxy%02u";
// The proxies' fixed reference-node index, which their class block refers to.
inline constexpr int32_t FAMILY_D_REFERENCE_NODE = 0;

// The armed movers with three modes (classes 55 and 41): the room of each name in their class
// data, and their names, which are data of the game's image; ours follow the other classes'
// pattern (by class slot where each class has its own, one text where both share it).
inline constexpr uint32_t FAMILY_F_NAME_BYTES = 32;
namespace family_f_k {
inline constexpr const char* MODEL_NAME = "mover%02u";
inline constexpr const char* AIM_ITEM_NAME = "mover%02u_aim%u";
inline constexpr const char* ANIM_NAME = "mover%02u_anim%02u";
inline constexpr const char* DEPLOY_NAME = "mover%02u_deploy";
inline constexpr const char* DEATH_NAME = "mover%02u_death%u";
inline constexpr const char* DAMAGE_NODE_NAME = "mover_damage%u";
inline constexpr const char* WEAPON_NODE_NAME = "mover_weapon%u";
inline constexpr const char* EFFECT_NODE_NAME = "mover_effect%u";
// Their class values, which the game's data would hold, chosen to keep the shared motion and death
// routines finite (each class and mode starts from them at registration; tests set their own).
inline constexpr float HIT_POINTS = 100.0f;
inline constexpr float SUPPLY = 100.0f;
inline constexpr float FIRE_VALUE = 0.05f;
inline constexpr float MODEL_SCALE = 2.0f;
inline constexpr float FORWARD_SPEED = 10.0f;
inline constexpr float MASS = 1.0f;
inline constexpr float COLLAPSE_THRESHOLD = 0.5f;
inline constexpr int32_t DEATH_DELAY_MS = 500;
inline constexpr int32_t COLLAPSE_MS = 500;
// Aim node limits (u, v interleaved per axis); u.y of aim node 0 is also its cone limit.
inline constexpr float AIM_U[3] = {-60.0f, 60.0f, 90.0f};
inline constexpr float AIM_V[3] = {-30.0f, 30.0f, 90.0f};
// The mode-0 fire routine's secondary value from the unit's kind: scale x kind + base.
inline constexpr float SECONDARY_SCALE = 0.1f;
inline constexpr float SECONDARY_BASE = 0.5f;
}  // namespace family_f_k
