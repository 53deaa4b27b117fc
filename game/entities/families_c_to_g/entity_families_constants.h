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

// ---------------------------------------------------------------- path followers (classes 48, 37, 36, 33)
// Their resource names are data of the game's image; ours follow the other classes' pattern
// (the reference node's name is the one most entity classes share).
inline constexpr const char* FAMILY_G_MODEL_NAME = "path%02u";
inline constexpr const char* FAMILY_G_DEATH_NAME = "path%02u_death";
// The wreck's throw: the upward push, the random sideways pushes' centre (r mod 100 less it) and
// the base of its first turn rate; the centre puts the sideways pushes on both sides of zero.
inline constexpr float FAMILY_G_THROW_FORCE = 55000.0f;
inline constexpr float FAMILY_G_THROW_CENTRE = 50.0f;
inline constexpr float FAMILY_G_SPIN_BASE = 25.0f;
inline constexpr uint32_t FAMILY_G_WRECK_DELAY_MIN_MS = 1000;
inline constexpr uint32_t FAMILY_G_WRECK_DELAY_SPAN_MS = 2000;
// The path behaviour's arrival radius is the class's model height times this.
inline constexpr float FAMILY_G_PATH_HEIGHT_FACTOR = 1.5f;
// Class values where the image's would stand: hit points, model height, mass, the push limit the
// third pipeline clamps the throw to (above the throw, so that it is felt whole), the dying delay.
inline constexpr float FAMILY_G_HIT_POINTS = 100.0f;
inline constexpr float FAMILY_G_MODEL_HEIGHT = 2.0f;
inline constexpr float FAMILY_G_MASS = 50.0f;
inline constexpr float FAMILY_G_PUSH_LIMIT = 60000.0f;
inline constexpr int32_t FAMILY_G_DYING_EXTRA_MS = 500;

// ---------------------------------------------------------------- armed units (classes 64, 31, 54, 12)
// Their resource names are data of the game's image; ours follow the other classes' pattern.
inline constexpr const char* FAMILY_C_MODEL_NAME = "armed%02u";
inline constexpr const char* FAMILY_C_ANIM_NAME = "armed%02u_anim%02u";
inline constexpr const char* FAMILY_C_POSE_NAME = "armed%02u_aim";
inline constexpr const char* FAMILY_C_DEATH_NAME = "armed%02u_death%u";
inline constexpr const char* FAMILY_C_RIG_NAME = "armed%02u_rig%u";        // the three rig items
inline constexpr const char* FAMILY_C_DAMAGE_NODE_NAME = "armed%02u_damage%u";  // the two damage nodes
inline constexpr const char* FAMILY_C_MUZZLE_NAME = "armed%02u_muzzle%u";
inline constexpr const char* FAMILY_C_LAUNCH_NAME = "armed%02u_launch%u";  // 0 and 1 the first launcher's, 2 the second's
// Class values where the image's would stand (tests set their own per case).
inline constexpr float FAMILY_C_HIT_POINTS = 100.0f;
inline constexpr float FAMILY_C_RESERVE = 100.0f;      // both shot reserves' start
inline constexpr float FAMILY_C_FIRE_VALUE = 0.5f;     // the primary weapon's base scatter
inline constexpr float FAMILY_C_MODEL_HEIGHT = 2.0f;
inline constexpr float FAMILY_C_FIRE_CONE = 30.0f;     // degrees either side of the forward axis
inline constexpr float FAMILY_C_SINK_CHANCE = 0.5f;
inline constexpr int32_t FAMILY_C_DYING_EXTRA_MS = 500;
inline constexpr int32_t FAMILY_C_SINK_MS = 1500;
inline constexpr float FAMILY_C_MASS = 50.0f;
// The rig's turn limits and rates (first and second triple of each of its three records).
inline constexpr float FAMILY_C_RIG_LIMIT = 60.0f, FAMILY_C_RIG_RATE = 90.0f;
