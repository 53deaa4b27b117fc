// Control pipelines: the image constants the motion stages read at their guest addresses, and the
// few values that are ours to choose. Words of the float pool that other folders already name
// are read through their accessors (the same word of the image serves both):
//   ZERO 0x18EEB8 = K_FLOAT_ZERO, N_MASS 0x18F408 = K_FLOAT_ONE, SIGN_NEG 0x18EEBC =
//   K_FLOAT_MINUS_ONE, DZ_HI 0x18F414 = K_FLOAT_EPSILON, DZ_LO 0x18F420 = K_FLOAT_NEG_EPSILON,
//   the support factor 0x18F41C = K_FLOAT_HALF, ANGLE_SCALE 0x18F43C = K_DEG_TO_RAD,
//   STEP 0x18F400 (also the texture animation's time scale), PERIOD 0x18F544 (also the cone
//   azimuth scale), WRAP_HI 0x18F548 (also the follow camera's half turn), LEVEL_GAIN 0x18F510
//   (also the follow camera's far step).
#pragma once
#include <cstdint>

#include "game/math/random_constants.h"
#include "game/math/shared_floats.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "runtime/guest_memory.h"

constexpr uint32_t ANGLE_WRAP_LOW_ADDR = 0x0018F540;
constexpr uint32_t ROLL_ARRIVE_MARGIN_ADDR = POOL_FLOAT_18F7E4_ADDR;
constexpr uint32_t TURN_BANK_ADDR = 0x00190054;
constexpr uint32_t YAW_STEP_SCALE_ADDR = 0x00191DB4;  // turn rate -> radians of one step

inline float K_RATE_STEP() { return K_TXR_TIME_SCALE(); }
inline float K_ANGLE_WRAP_LOW() { return guest_read<float>(ANGLE_WRAP_LOW_ADDR); }
inline float K_ANGLE_WRAP_PERIOD() { return K_CONE_AZIMUTH_SCALE(); }
inline float K_ANGLE_WRAP_HIGH() { return K_HALF_TURN(); }
inline float K_ROLL_LEVEL_GAIN() { return guest_read<float>(FOLLOW_B_FAR_STEP_ADDR); }
inline float K_ROLL_ARRIVE_MARGIN() { return guest_read<float>(ROLL_ARRIVE_MARGIN_ADDR); }
inline float K_TURN_BANK() { return guest_read<float>(TURN_BANK_ADDR); }
inline float K_YAW_STEP_SCALE() { return guest_read<float>(YAW_STEP_SCALE_ADDR); }

// The collision stages' ignore masks: the base categories plus the player-linked or the other
// bit; stage a adds the extra categories for bit 17 of the flag word; stage d ignores all.
constexpr uint32_t COLLISION_BASE_MASK = 0x1CCC4;
constexpr uint32_t COLLISION_PLAYER_LINKED = 0x100, COLLISION_NOT_PLAYER_LINKED = 0x200;
constexpr uint32_t COLLISION_EXTRA_CATEGORIES = 0x200A;
constexpr uint32_t COLLISION_IGNORE_ALL = 0xFFFFFFFF;
constexpr int COLLISION_SWEEPS_MAX = 4;
// The bank targets of a player's roll demand (immediates of the roll torque stage).
constexpr float ROLL_TARGET_FULL = 90.0f;
constexpr uint32_t MOTION_FLAG_ROLL_NEGATIVE = 0x10, MOTION_FLAG_ROLL_POSITIVE = 0x20;
// The roll torque stage's mode that asks for the player branch.
constexpr uint32_t ROLL_MODE_PLAYER = 2;

#include <bit>

#include "game/control_pipelines/motion_frame.h"
#include "runtime/chosen_value.h"

// The step length and its reciprocal as the code holds them (motion_frame.h has their bits).
inline float motion_step_length() { return std::bit_cast<float>(MOTION_STEP_BITS); }
inline float motion_step_reciprocal() { return std::bit_cast<float>(MOTION_STEP_RECIPROCAL_BITS); }

// The limit stage's loop has no count of its own; one pass per face is the ordinary case, so
// sixteen passes only cut off a pathological velocity (denormals that never reach the face).
inline constexpr ChosenValue<int32_t> MOTION_LIMIT_PASSES_MAX{16};

// ---------------------------------------------------------------- the pipelines' own stages
constexpr uint32_t STEER_A_BOOST_SIDE_ADDR = 0x0018F404;  // steering stage A: the side target's boost factor
constexpr uint32_t STEER_C_HORIZONTAL_SCALE_ADDR = 0x001A67DC;
constexpr uint32_t TURN_WITH_ADDR = POOL_FLOAT_191D5C_ADDR;      // the turn factor along a player's roll
constexpr uint32_t TURN_AGAINST_ADDR = POOL_FLOAT_1A67B8_ADDR;   // the turn factor against it
constexpr uint32_t PITCH_INVERT_SCALE_ADDR = 0x001A5C10;
constexpr uint32_t TURN_FLOOR_C_ADDR = 0x001A67E0, TURN_FLOOR_D_ADDR = 0x001A67E4;
// The pitch limits of orientation stages a and b (lower, upper).
constexpr uint32_t PITCH_LIMITS_A_ADDR = 0x001A67CC, PITCH_LIMITS_B_ADDR = 0x001A67D4;
// The gravity vectors of pipelines 1, 2 and 4 and the shared motion gravity of pipeline 3.
constexpr uint32_t PIPELINE_1_GRAVITY_ADDR = 0x0022456C, PIPELINE_2_GRAVITY_ADDR = 0x00224578;
constexpr uint32_t PIPELINE_4_GRAVITY_ADDR = 0x002245CC, MOTION_GRAVITY_ADDR = 0x001B77E4;
// The animation stages' vibration strength per unit of boost (stage d's fast factor is the
// follow camera's far step word FOLLOW_C_FAR_STEP_ADDR, one float of the image serving both).
constexpr uint32_t RUMBLE_SCALE_ADDR = 0x0018FED4;

inline float K_STEER_A_BOOST_SIDE() { return guest_read<float>(STEER_A_BOOST_SIDE_ADDR); }
inline float K_STEER_C_HORIZONTAL_SCALE() { return guest_read<float>(STEER_C_HORIZONTAL_SCALE_ADDR); }
inline float K_TURN_WITH() { return guest_read<float>(TURN_WITH_ADDR); }
inline float K_TURN_AGAINST() { return guest_read<float>(TURN_AGAINST_ADDR); }
inline float K_PITCH_INVERT_SCALE() { return guest_read<float>(PITCH_INVERT_SCALE_ADDR); }
inline float K_ANIM_FAST_FACTOR() { return guest_read<float>(FOLLOW_C_FAR_STEP_ADDR); }
inline float K_RUMBLE_SCALE() { return guest_read<float>(RUMBLE_SCALE_ADDR); }
