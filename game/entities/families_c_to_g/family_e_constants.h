// The second player-controlled kind's constants: values its routines fix, and the class values
// and resource names that are data of the game's image, for which these are defaults of ours.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- fixed by the routines
inline constexpr uint32_t FAMILY_E_MSG_PARAMETER = 4;       // the one-word messages' size
inline constexpr uint32_t FAMILY_E_CHANNEL_START = 0x2A;    // a channel started with a blend
inline constexpr uint32_t FAMILY_E_CHANNEL_FADE = 0x50;     // added to fade a channel out
inline constexpr uint32_t FAMILY_E_BLEND_MS = 250;
inline constexpr uint32_t FAMILY_E_AIM_PRIORITY = 10;
inline constexpr uint32_t FAMILY_E_HALT_PRIORITY = 15;
inline constexpr uint32_t FAMILY_E_CLASS_ANIM = 30;         // message 1008 plays animation 30 of the set
inline constexpr uint32_t FAMILY_E_CLASS_ANIM_PRIORITY = 5;
inline constexpr uint32_t FAMILY_E_CAMERA_CODES[3] = {1, 7, 3};  // told on entering modes 0, 1, 2
inline constexpr uint32_t FAMILY_E_LINK_CODES[3] = {1, 7, 7};    // the answers to MSG_LINK in modes 0, 1, 2
inline constexpr uint32_t FAMILY_E_MODE_FLAGS_SET = 0x10400;     // surface effects on
inline constexpr uint32_t FAMILY_E_HALT_FLAGS_SET = 0x10400;     // 0x400 and 0x10000
inline constexpr uint32_t FAMILY_E_SURFACE_SCENE_FLAGS = 0x14;   // the template out of both trees
inline constexpr float FAMILY_E_SSH_RANGE = 400.0f;
inline constexpr float FAMILY_E_SSH_ANGLE = 45.0f;
inline constexpr float FAMILY_E_SSH_SECOND_ANGLE = 67.5f;
inline constexpr float FAMILY_E_AIM_STRAIGHT_DISTANCE = 1000.0f;
inline constexpr float FAMILY_E_FIRE_AIM_WEIGHT = 0.3f;
inline constexpr int32_t FAMILY_E_LAUNCH_SHOTS = 16;
inline constexpr int32_t FAMILY_E_LAUNCH_SECOND = 4;
inline constexpr uint32_t FAMILY_E_PROJECTILE_FIRST = 70;  // the guided projectiles' class slots
inline constexpr uint32_t FAMILY_E_PROJECTILE_LAST = 77;
inline constexpr uint32_t FAMILY_E_MUZZLE_PATTERN_SET0 = 3;
inline constexpr uint32_t FAMILY_E_MUZZLE_PATTERN_SET1 = 1;

// ---------------------------------------------------------------- data of the game's image
// The point-defence search: its range, the margin by which a nearer candidate wins outright,
// and the half-angle (degrees) of the aim node's cone. Chosen so that a projectile homing from
// a few hundred units is picked up well before it arrives.
inline constexpr float FAMILY_E_SEARCH_RANGE = 300.0f;
inline constexpr float FAMILY_E_SEARCH_MARGIN = 20.0f;
inline constexpr float FAMILY_E_SEARCH_CONE_DEGREES = 40.0f;
// The aim cone (degrees) outside which, without target tracking, the aim node looks straight on.
inline constexpr float FAMILY_E_AIM_CONE_LIMIT = 60.0f;
// Class values of each mode, per class (24, 35): the words the family's own routines read. The
// others are 0 until a level or a test sets them.
inline constexpr float FAMILY_E_HIT_POINTS[2] = {400.0f, 600.0f};
inline constexpr float FAMILY_E_SUPPLY[2] = {100.0f, 100.0f};      // both weapon reserves at set-up
inline constexpr float FAMILY_E_FIRE_VALUE = 1.0f;                 // the primary shots' scatter base
inline constexpr float FAMILY_E_MODEL_HEIGHT = 2.0f;
inline constexpr float FAMILY_E_SPEED_REFERENCE = 10.0f;           // speed level 0 at this speed
inline constexpr float FAMILY_E_SPEED_FACTOR = 2.0f;               // speed level 1 at twice it
inline constexpr float FAMILY_E_FIRE_CONE_DEGREES = 30.0f;
inline constexpr int32_t FAMILY_E_DYING_EXTRA_MS = 500;
// The aim rig's limits c0..c5 (low heading, pitch, roll; high heading, pitch, roll).
inline constexpr float FAMILY_E_RIG_LIMITS[6] = {-60.0f, -30.0f, 0.0f, 60.0f, 30.0f, 0.0f};
// Resource and node names by class slot; the game's are texts of its image.
inline constexpr const char* FAMILY_E_MODEL_NAME = "strider%02u";
inline constexpr const char* FAMILY_E_ANIM_NAME = "strider%02u_a%02u";
inline constexpr const char* FAMILY_E_SMALL_ANIM_NAME = "strider%02u_s%02u";
inline constexpr const char* FAMILY_E_AIM_ANIM_NAME = "strider%02u_aim";
inline constexpr const char* FAMILY_E_HALT_ANIM_NAME = "strider%02u_halt";
inline constexpr const char* FAMILY_E_DYING_NAME = "strider%02u_die%u";
inline constexpr const char* FAMILY_E_RIG_ITEMS[3] = {"aim", "gun_l", "gun_r"};
inline constexpr const char* FAMILY_E_WEAPON_NODE_NAME = "gun%u";
inline constexpr const char* FAMILY_E_LAUNCHER_NODE_NAME = "launch%u";
inline constexpr const char* FAMILY_E_EFFECT_NODE_NAME = "fx%u";
inline constexpr const char* FAMILY_E_REFERENCE_NODE = "ref";
inline constexpr const char* FAMILY_E_DAMAGE_NODES[2] = {"hurt_a", "hurt_b"};
