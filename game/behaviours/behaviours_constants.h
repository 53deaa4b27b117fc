// Behaviours: the game-data values the behaviour classes read at their guest addresses (read at
// every use), and the values of the classes' own that are fixed numbers of the code.
//
// The shared float pool serves most thresholds: the math library's K_FLOAT_ZERO (the behaviours'
// "first shared float", a lower bound and sign test), K_FLOAT_MINUS_ONE (lower clamp),
// K_FLOAT_ONE (upper clamp and normalisation numerator), K_FLOAT_EPSILON (least seek weight,
// pace tolerance), K_FLOAT_HALF (cosine and margin factor) and K_FLOAT_FOUR (the squared speed
// below which an arriving owner counts as stopped). Words that other folders already name are
// read through their names; the accessors below say which.
#pragma once
#include <cstdint>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/rotation_constants.h"
#include "game/math/shared_floats.h"
#include "game/object_framework/object_group_ids.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- game data
constexpr uint32_t HISTORY_SAMPLES_PER_SECOND_ADDR = POOL_FLOAT_18FE54_ADDR;
constexpr uint32_t STOP_TIME_FACTOR_ADDR = POOL_FLOAT_18FA1C_ADDR;
constexpr uint32_t AVOID_NEAR_FRACTION_ADDR = 0x001A5C0C;
constexpr uint32_t SPEED_RATIO_ADDR = POOL_FLOAT_18F448_ADDR;
constexpr uint32_t BOOST_PURSUIT_COS_ADDR = 0x00193DB4;
constexpr uint32_t ARRIVE_NEAR_DISTANCE_ADDR = 0x001A391C;
constexpr uint32_t PASS_DISTANCE_FACTOR_ADDR = POOL_FLOAT_18F430_ADDR;
constexpr uint32_t VEC3_MATCH_TOLERANCE_ADDR = 0x001A8600;
constexpr uint32_t FACE_MATCH_TOLERANCE_ADDR = 0x001A5C18;

// Converts a window in seconds into samples, and a target's movement per tick into a speed.
inline float K_HISTORY_SAMPLES_PER_SECOND() { return guest_read<float>(HISTORY_SAMPLES_PER_SECOND_ADDR); }
// The seek term's stopping time: STOP_TIME_BIAS + STOP_TIME_FACTOR x mass x speed / force limit.
inline float K_STOP_TIME_FACTOR() { return guest_read<float>(STOP_TIME_FACTOR_ADDR); }
inline float K_STOP_TIME_BIAS() { return guest_read<float>(TXR_TIME_SCALE_ADDR); }  // the same word
// The avoidance sweep: start raised by factor x class size + bias for planar owners, sphere
// radius factor x class size, a contact within the near fraction of the sweep counts as near,
// and the braking force's factor.
inline float K_AVOID_LIFT_FACTOR() { return guest_read<float>(AIM_SCATTER_FACTOR_ADDR); }      // the same word
inline float K_AVOID_LIFT_BIAS() { return guest_read<float>(KIND_SCALE_ADDR); }                // the same word
inline float K_AVOID_RADIUS_FACTOR() { return guest_read<float>(PITCH_INVERT_SCALE_ADDR); }    // the same word
inline float K_AVOID_NEAR_FRACTION() { return guest_read<float>(AVOID_NEAR_FRACTION_ADDR); }
inline float K_AVOID_BRAKE_FACTOR() { return guest_read<float>(TURN_WITH_ADDR); }              // the same word
// Times a speed: an entity ahead moving at least this fast along the path is ignored; a target
// faster than this part of the owner's forward limit may be chased with boost.
inline float K_SPEED_RATIO() { return guest_read<float>(SPEED_RATIO_ADDR); }
// Least cosine between the owner's forward axis and the target's direction of travel for boost.
inline float K_BOOST_PURSUIT_COS() { return guest_read<float>(BOOST_PURSUIT_COS_ADDR); }
// The arriving mover (class 16): arrival radius, desired speed per unit of distance, the distance
// inside which the velocity is set rather than eased, and the cruise-speed tolerance.
inline float K_ARRIVE_RADIUS() { return guest_read<float>(FOLLOW_B_FAR_STEP_ADDR); }          // the same word
inline float K_ARRIVE_SPEED_GAIN() { return guest_read<float>(FOLLOW_C_NEAR_STEP_ADDR); }     // the same word
inline float K_ARRIVE_NEAR_DISTANCE() { return guest_read<float>(ARRIVE_NEAR_DISTANCE_ADDR); }
inline float K_ARRIVE_SPEED_TOLERANCE() { return guest_read<float>(FOLLOW_B_NEAR_STEP_ADDR); }  // the same word

// The follower of a moving target: times the arrival radius, the length of its child's pass vector.
inline float K_PASS_DISTANCE_FACTOR() { return guest_read<float>(PASS_DISTANCE_FACTOR_ADDR); }

// The largest per-component difference at which two directions count as the same.
inline float K_VEC3_MATCH_TOLERANCE() { return guest_read<float>(VEC3_MATCH_TOLERANCE_ADDR); }

// The turn-to-face behaviour's tolerance per component between forward vector and wanted direction.
inline float K_FACE_MATCH_TOLERANCE() { return guest_read<float>(FACE_MATCH_TOLERANCE_ADDR); }

// The seekers and drivers (classes 1 and 0). Upper clamp of their speed values: K_FLOAT_ONE;
// factor of the speed fraction in weave mode 2: K_FLOAT_MINUS_ONE; the seeker's arrival reach
// candidate: K_STOP_TIME_BIAS x forward limit.
constexpr uint32_t WEAVE_MIN_DISTANCE_ADDR = K_BUTTON_SHIFT_ADDR;  // the same word
// Turning times in seconds into the state timer's milliseconds.
inline float K_MANOEUVRE_TIME_SCALE() { return K_ANIM_TIME_SCALE(); }  // the same word
// The angle whose turning time enters the seeker's turn-in time.
inline float K_TURN_IN_ANGLE() { return guest_read<float>(POOL_FLOAT_18F9C0_ADDR); }
// One full turn in angle units: numerator of the seeker's run-out distance.
inline float K_FULL_TURN_ANGLE() { return K_CONE_AZIMUTH_SCALE(); }  // the same word
// The seeker weaves only while its destination is farther than this.
inline float K_WEAVE_MIN_DISTANCE() { return guest_read<float>(WEAVE_MIN_DISTANCE_ADDR); }
// Squared speed below which the driver's arrival test counts its owner as stopped.
inline float K_STOPPED_SPEED_SQ() { return K_INVERSE_EPSILON(); }  // the same word
// The driver's entry speed below this becomes 0.
inline float K_SPEED_FRACTION_FLOOR() { return K_ALLIED_DAMAGE_FACTOR(); }  // the same word
// An arrive factor below this is replaced by 2.0 when a driver is assigned.
inline float K_ARRIVE_FACTOR_MIN() { return K_ROLL_ARRIVE_MARGIN(); }  // the same word

// The stepper-aside (class 9): times the owner's class size, the distance within which the threat
// keeps it going; the second goal distance's factor (also the sign of the side control towards
// the third goal).
inline float K_FLANK_SIZE_FACTOR() { return K_LERP_CORR_B(); }     // the same word
inline float K_FLANK_SECOND_FACTOR() { return K_FLOAT_MINUS_ONE(); }  // the same word

// The side-stepper (class 5): its side control in states 0 and 4 is this factor times its side
// amount. Its patterns: an eight-entry table of code words, each naming one of eight sequence
// tables (or a state requested at every expiry); a sequence table's entries name states.
inline float K_SIDE_LOW_FACTOR() { return K_FLOAT_MINUS_ONE(); }  // the same word
constexpr uint32_t B5_PATTERN_TABLE_ADDR = 0x000D4D50;
constexpr uint32_t B5_PATTERNS = 8;
struct Behaviour5Sequence {
  uint32_t code_word;  // the word of the pattern table that names this sequence
  uint32_t table;      // guest address of its entries
  uint32_t length;
};
inline constexpr Behaviour5Sequence B5_SEQUENCES[B5_PATTERNS] = {
    {0x000D4C76, 0x000D4D70, 8},  {0x000D4C89, 0x000D4D90, 8},  {0x000D4C9C, 0x000D4DB0, 8},
    {0x000D4CB7, 0x000D4DD0, 8},  {0x000D4CCA, 0x000D4DF0, 12}, {0x000D4CD9, 0x000D4E20, 12},
    {0x000D4D03, 0x000D4E50, 13}, {0x000D4D12, 0x000D4E84, 13}};
// The code words that name states 0 to 4, in state order.
constexpr uint32_t B5_STATES = 5;
inline constexpr uint32_t B5_STATE_WORDS[B5_STATES] = {0x000D4D31, 0x000D4CE8, 0x000D4CAF, 0x000D4D21, 0x000D4D29};

// ---------------------------------------------------------------- fixed numbers of the code
constexpr uint32_t B0_CLASS = 0;
constexpr uint32_t B1_CLASS = 1;
constexpr float B0_ARRIVE_FACTOR_DEFAULT = 2.0f;
constexpr uint32_t WEAVE_NOT_DRAWN = 0xFFFFFFFFu;
// Length of a side spell (weave modes 1 and 2): base + (random_int() mod span) milliseconds.
constexpr uint32_t B1_WEAVE_SPELL_BASE_MS = 1500, B1_WEAVE_SPELL_SPAN_MS = 300;
constexpr uint32_t B0_WEAVE_SPELL_BASE_MS = 100, B0_WEAVE_SPELL_SPAN_MS = 400;
constexpr uint32_t B2_CLASS = 2;
constexpr uint32_t B3_CLASS = 3;
constexpr uint32_t B5_CLASS = 5;
constexpr uint32_t B5_PATTERNS_ALL = 0;    // patterns 1-8 are drawn
constexpr uint32_t B5_PATTERNS_FIRST = 1;  // patterns 1-4; any other set runs no sequence
constexpr uint32_t B5_PAUSE_STATE = 2;     // every new pattern starts with this pause
// State timers in ms (state 2's is drawn from the owner's unit, this when it has none).
inline constexpr int32_t B5_STATE_MS[B5_STATES] = {1000, 1000, 0, 3000, 3000};
constexpr int32_t B5_PAUSE_WITHOUT_UNIT_MS = 2400;
constexpr uint32_t B6_CLASS = 6;
constexpr uint32_t B6_PATTERNS = 6;
constexpr uint32_t B6_PAUSE_STATE = 2;
// Turn states 0 and 1 last 1000 + (r mod 200) ms; the pause of an owner without a unit record
// 2400 + (r mod 800) ms.
constexpr uint32_t B6_TURN_BASE_MS = 1000, B6_TURN_SPAN_MS = 200;
constexpr uint32_t B6_PAUSE_BASE_MS = 2400, B6_PAUSE_SPAN_MS = 800;
// The pause probes both sides of the owner this far; instances with no category outside the
// mask are not tested.
constexpr float B6_PROBE_DISTANCE = 150.0f;
constexpr uint32_t B6_PROBE_IGNORE_MASK = 0x9BF0;
// The patterns the probe picks: the owner's side-axis side blocked, the other side blocked.
constexpr uint32_t B6_PATTERN_AWAY_FROM_SIDE = 5, B6_PATTERN_AWAY_FROM_OTHER_SIDE = 6;
// The eight-step sequences of patterns 1-4 (the game keeps them in switch tables of its code
// whose contents are not known): each alternates turns of about a second with pauses, two
// leaning each way, so the wanderer drifts without circling. Patterns 5 and 6 are two steps:
// a turn away from the blocked side (state 0 for pattern 5, state 1 for 6), then a pause.
constexpr uint32_t B6_TABLE_STEPS = 8, B6_SHORT_STEPS = 2;
inline constexpr uint8_t B6_SEQUENCES[4][B6_TABLE_STEPS] = {
    {0, 2, 1, 2, 0, 2, 1, 2}, {1, 2, 0, 2, 1, 2, 0, 2}, {0, 0, 2, 1, 1, 2, 0, 2}, {1, 1, 2, 0, 0, 2, 1, 2}};
inline constexpr uint8_t B6_SHORT_SEQUENCES[2][B6_SHORT_STEPS] = {{0, 2}, {1, 2}};
constexpr uint32_t B4_CLASS = 4;
constexpr uint32_t B8_CLASS = 8;
constexpr int32_t B8_STEP_MS = 500;  // classes 8 and 4 work out a new goal this often
constexpr uint32_t B7_CLASS = 7;
constexpr int32_t B7_PULSE_MS = 100;
constexpr uint32_t B9_CLASS = 9;
constexpr int32_t B9_SIDE_AHEAD = 0;   // the goal along the facing axis (reached with the forward controller)
constexpr int32_t B9_SIDE_ACROSS = 1;  // across the facing axis at the reaction distance
constexpr int32_t B9_SIDE_OTHER = -1;  // across the facing axis at the second distance
constexpr int32_t B9_TIMER_MS = 5;     // shorter than a frame: the goal is chosen again every step
constexpr uint32_t B10_CLASS = 10;
constexpr uint32_t B11_CLASS = 11;
constexpr uint32_t B11_HEADING_ONLY_CLASS = 32;  // an owner of this entity class turns its heading only
constexpr uint32_t B13_CLASS = 13;
constexpr uint32_t B14_CLASS = 14;
constexpr uint32_t B15_CLASS = 15;
constexpr uint32_t B16_CLASS = 16;
constexpr float B15_STEPS_PER_SECOND = 30.30303f;  // the float nearest 1 / 0.033 s, one motion step
// The effect class the random scatter makes (spawned effects, class 0).
constexpr uint32_t SCATTER_EFFECT_CLASS = 0;
constexpr uint32_t B10_PROBE_INTERVAL_MS = 250;
constexpr uint32_t B10_BLOCKED_AFTER_MS = 750;
constexpr float B10_WORLD_MARGIN_DISTANCE = 400.0f;
// Look-ahead of the avoidance sweep in seconds (planar owners look half as far).
constexpr float B10_AVOID_LOOK_AHEAD = 3.0f;
constexpr float B10_AVOID_LOOK_AHEAD_PLANAR = 1.5f;
constexpr float B10_AVOID_PUSH = 1.5f;        // factor of the push away from a near contact
constexpr float B10_AVOID_DIRECTION_MIX = 0.3f;  // share of the away direction in desired_direction
// Category masks the avoidance sweep leaves out: instances with no category outside them are not
// tested (a player's entity passes through other categories than a unit's).
constexpr uint32_t B10_AVOID_MASK_PLAYER = 0x8DE6;
constexpr uint32_t B10_AVOID_MASK_UNIT = 0x8EE6;
constexpr uint32_t B10_PROBE_IGNORE_MASK = 0x1CBE4;
constexpr float B16_EASE = 0.075f;  // share of the velocity difference closed per tick
