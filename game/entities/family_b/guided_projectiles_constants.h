// Guided projectiles: the values the game keeps in its data and leaves to us. Each is one of the
// family's own constants; the shared game constants (zero, one, the small value, four) are read
// from the image through the math library's accessors.
#pragma once
#include <cstdint>

namespace family_b_k {

// ---------------------------------------------------------------- class values (one row for all
// eight classes: the game's rows differ per class, ours need only behave plausibly)
// P0..P18: flight speed 60 units/s; mass 1; steering limit 200; P3 unused; hit damage 4 (a
// salvo's six sub-projectiles take a quarter of a player's hit points); flight time 8 s; re-aim
// every 100 ms; launch speed 0.5 x P0 plus up to 2; P9-P11 unused; swirl spreads; blast radii 2
// and 6; steering weight 1; alert radius 30.
inline constexpr float PARAM_FLOATS[19] = {60.0f, 1.0f, 200.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f,
                                           0.0f,  0.0f, 0.5f,   400.0f, 300.0f, 2.0f, 6.0f, 1.0f, 30.0f};
inline constexpr int32_t FLIGHT_MS = 8000;  // P5
inline constexpr int32_t REAIM_MS = 100;    // P6
// Class-block words 0 (timer damage), 1, 12 (the collision box's half-size factor), 58.
inline constexpr float BLOCK_VALUES[4] = {1.0f, 0.0f, 1.0f, 0.0f};
// The family's size constant and box factor: a group's box is a cube of half-size 0.5 at rest.
inline constexpr float SIZE = 1.0f, BOX_FACTOR = 0.5f;
inline constexpr float HIT_POINTS = 1.0f;  // only read by "is it alive" queries
// Resource names by class slot: the part list (a vxo list) and the two sound sets.
inline constexpr const char* NAME_FORMATS[3] = {"gproj%02u", "gproj%02u_ign", "gproj%02u_go"};
inline constexpr float IGNITION_NEAR = 200.0f, IGNITION_FAR = 1000.0f;
inline constexpr float LAUNCH_NEAR = 300.0f, LAUNCH_FAR = 1500.0f;
inline constexpr int32_t SOUNDS_PER_LIST = 4;

// ---------------------------------------------------------------- effect classes (group 4)
inline constexpr uint32_t FOLLOW_EFFECT = 25, FOLLOW_EFFECT_ALT = 23;
inline constexpr uint32_t EXPLOSION_EFFECT = 0, SMOKE_EFFECT = 57, BURN_OUT_EFFECT = 6;
inline constexpr uint32_t SCENE_INSTANCE_TYPE = 26;

// ---------------------------------------------------------------- guidance
inline constexpr float STEER_GAIN_SCALE = 10.0f;  // velocity error to force; the cap does the rest
inline constexpr float SIDE_BIAS_COS = 0.0f;      // bend when the aim lies more than 90 degrees off

// ---------------------------------------------------------------- motion
// The fall term's scale: the level's motion factor is itself the signed acceleration along world y
// (negative: down), as the entities' motion takes it, so a group igniting in a level falls with them.
inline constexpr float GRAVITY_ACCEL = 1.0f;
inline constexpr float FORCE_SCALE = 0.033f;  // a force acts for one update step
inline constexpr float STEP_SECONDS = 0.033f;

// ---------------------------------------------------------------- sub-projectiles
inline constexpr uint32_t SWIRL_DELAY_MS = 300;      // the swirl opens once clear of the launcher
inline constexpr float SWELL_ANGLE_SCALE = 3.14159265f;
inline constexpr float SPIN_ANGLE_SCALE = 6.28318531f;
inline constexpr float SPIN_PHASE_SPREAD = 1.0f;
inline constexpr float CONVERGE_TIME = 1.0f;  // narrow over the last second of flight
inline constexpr float KIND_CONVERGE_FACTOR = 0.1f;
inline constexpr int32_t DEFAULT_UNIT_KIND = 3;
inline constexpr uint32_t RAY_MASK_SIDE_1 = 0xCF41, RAY_MASK_OTHER = 0x14F81;
inline constexpr uint32_t DAMAGE_FLAGS = 8;
inline constexpr int32_t TERRAIN_EFFECT_SET = 1;
inline constexpr int32_t KILL_STAT_ENTRY = 4;  // player 1's kills of guided projectiles

// ---------------------------------------------------------------- ignition and launch
// TURN_TEST_FACTOR is also the smoke row's growth base, SWELL_PERIOD_SCALE its step factor.
inline constexpr float TURN_TEST_FACTOR = 1.0f;
inline constexpr float TURN_SIGN_NEGATIVE = -1.0f;
inline constexpr float ROTATION_CARRY_FACTOR = 1.0f;
inline constexpr float SWELL_PERIOD_BASE = 200.0f, SWELL_PERIOD_SCALE = 1.0f;
inline constexpr float SPLIT_VALUE = 0.5f;
inline constexpr float SPIN_PERIOD_SPREAD = 100.0f;
inline constexpr float SMOKE_ROW_START = 1.0f;
inline constexpr float SMOKE_GROWTH_SPREAD = 0.2f, SMOKE_SPACING_SHRINK = 0.1f;
inline constexpr uint32_t CATEGORY_SIDE_1 = 0x40, CATEGORY_SIDE_MINUS_1 = 0x80;
inline constexpr uint32_t CATEGORY_WIDE = 0x8000, CATEGORY_WIDE_VERSUS = 0x10000;  // classes 72 and 73

}  // namespace family_b_k
