// Entity motion callbacks: the image constants the general motion routines read at their guest
// addresses (the shared float pool comes through the math library's and the control pipelines'
// accessors, motion_stage_constants.h), and the values that are ours to choose.
#pragma once
#include <cstdint>

#include "game/control_pipelines/control_pipelines_constants.h"  // the animation channels' words
#include "game/math/vec3.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// The main turning-torque stage's floor of the turn factor.
constexpr uint32_t MAIN_TURN_FLOOR_ADDR = 0x00191DC0;
// The general motion callback: the vertical acceleration of the classes its class-slot switch
// sends to their own gravity, and the rest test's speed and rise bounds.
constexpr uint32_t CLASS_GRAVITY_ADDR = 0x00191DC4;
constexpr uint32_t REST_SPEED_ADDR = 0x0018F538;
constexpr uint32_t REST_RISE_ADDR = 0x00191DD4;
// The class-slot switch of the general motion callback: one byte per class slot 0..63 choosing
// one of two case addresses.
constexpr uint32_t GRAVITY_SWITCH_BYTES_ADDR = 0x00051368;
constexpr uint32_t GRAVITY_SWITCH_TABLE_ADDR = 0x00051360;
constexpr uint32_t GRAVITY_SWITCH_SLOTS = 64;

inline float K_MAIN_TURN_FLOOR() { return guest_read<float>(MAIN_TURN_FLOOR_ADDR); }
inline float K_CLASS_GRAVITY() { return guest_read<float>(CLASS_GRAVITY_ADDR); }
inline float K_REST_SPEED() { return guest_read<float>(REST_SPEED_ADDR); }
inline float K_REST_RISE() { return guest_read<float>(REST_RISE_ADDR); }

// ---------------------------------------------------------------- values that are ours to choose
// The small turning-torque stage's floor of the turn factor (its word of the image is not
// located): a quarter, so that a fast entity still turns at a quarter of its top rate.
inline constexpr ChosenValue<float> SMALL_TURN_FLOOR{0.25f};
// The small motion routine's gravity vector (its word of the image is not located): straight
// down at 9.8 units per second squared, the usual pull of a level.
inline constexpr ChosenValue<Vec3> SMALL_MOTION_GRAVITY{Vec3{0.0f, -9.8f, 0.0f}};
// The main steering stage (their words of the image are not located): under full drive while
// rising, the lateral limits shrink to half (braking carries the factor twice), and without
// ground contact the forward and lateral steering keep a third of their force, so that an
// airborne entity still steers a little.
inline constexpr ChosenValue<float> RISING_LATERAL_FACTOR{0.5f};
inline constexpr ChosenValue<float> AIRBORNE_DRIVE_FACTOR{0.33f};

// ---------------------------------------------------------------- the animation stages
// The channels' flag words, priorities and fade times are the control pipelines' (control_pipelines_constants.h).
// The full-drive vibration's strength per unit of full-drive input is the pipelines' boost
// vibration scale, K_RUMBLE_SCALE (motion_stage_constants.h): one constant of the image.
// The main animation stage (their words of the image are not located). Speeds are fractions of
// the class's vertical animation scale: below -0.5 the airborne set runs, above 0.5 the rise
// plays, a touch-down from 0.3 lands, with the full landing weight at 1.0; a landing below a
// quarter of the top speeds counts as slow; the forward axis dominates while the side speed is
// under half the forward speed. Vibration strengths: 4 per unit of reverse or side speed, and a
// landing weight of 1 takes 40 off the landing effect's 55.
inline constexpr ChosenValue<float> AIR_BLEND_LEVEL{-0.5f};
inline constexpr ChosenValue<float> RISE_LEVEL{0.5f};
inline constexpr ChosenValue<float> LANDING_SPEED_LOW{0.3f};
inline constexpr ChosenValue<float> LANDING_SPEED_HIGH{1.0f};
inline constexpr ChosenValue<float> LANDING_SLOW_FRACTION{0.25f};
inline constexpr ChosenValue<float> DOMINANCE_FACTOR{2.0f};
inline constexpr ChosenValue<float> RUMBLE_REVERSE_SCALE{-4.0f};
inline constexpr ChosenValue<float> LANDING_RUMBLE_SCALE{40.0f};
constexpr uint32_t VIBRATION_EFFECT_LANDING = 2, VIBRATION_EFFECT_FAST = 11;
constexpr uint32_t LANDING_PRIORITY = 5, LANDING_FADE_MS = 150, LANDING_RUMBLE_BASE = 55;
constexpr uint32_t CLIMB_FADE_MS = 500, SWITCH_AGE_MS = 250, AIR_SWITCH_AGE_MS = 500, LANDING_TICK_MS = 33;
