// Entity base behaviour: the guest globals its routines read and write, the image constants
// they read at a guest address (the float pool's shared values come from the math library's
// accessors: ZERO_LEVEL = NEUTRAL_VALUE is FLOAT_ZERO, BASE_FACTOR and the aim solve's K1 are
// FLOAT_ONE, RANGE_LOW and RANGE_HIGH are FLOAT_NEG_EPSILON and FLOAT_EPSILON, EPS is
// FLOAT_EPSILON, STEP and HIT_SIDE_CHANCE are FLOAT_HALF, C2 is LERP_CORR_B, the factor of a.c in the aim solve's discriminant is FLOAT_FOUR), and the values that
// are ours to choose.
#pragma once
#include <cstdint>

#include "game/object_framework/object_group_ids.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
// The game's difficulty 0..2 (the difficulty screen writes it; 1 is neutral).
constexpr uint32_t DIFFICULTY_LEVEL_ADDR = 0x001AEC80;
// The two-player match options the damage rules read: the score limit of the kill tally, and
// the switch that doubles damage between the players.
constexpr uint32_t MATCH_SCORE_LIMIT_ADDR = 0x001AEC88;  // also: kill_tally_limit
constexpr uint32_t MATCH_OPTION_DAMAGE_ADDR = 0x001BC6C0;  // also: two_player_damage_flag
// The sound cue: non-zero lets new cues start; the cue's state (-1 idle, 0 requested, 1 playing).
constexpr uint32_t SOUND_CUE_ENABLED_ADDR = 0x001AECA8;
constexpr uint32_t SOUND_CUE_STATE_ADDR = 0x001AECAC;
// The routine called with an ActorInfoRecord that belongs to a unit group when the record is
// released (also: the record-freed hook, unit_release_hook); 0 until the gameplay services' unit
// set-up installs theirs.
constexpr uint32_t ACTOR_INFO_FREE_HOOK_ADDR = 0x0020DCE8;

// ---------------------------------------------------------------- image constants
constexpr uint32_t ALLIED_DAMAGE_FACTOR_ADDR = 0x0018F3F8;
constexpr uint32_t DAMAGE_FACTOR_LEVEL0_ADDR = 0x0018F424;
constexpr uint32_t DAMAGE_FACTOR_LEVEL2_ADDR = 0x0018F428;
constexpr uint32_t TIMER_DAMAGE_FACTOR_ADDR = 0x0018F42C;
// The hit-force reaction's switch: one byte per damage kind 4..64 indexing the reactions.
constexpr uint32_t HIT_REACTION_BYTES_ADDR = 0x0001B1A4;
// The aim solve: the first factor of the drawn B.
constexpr uint32_t AIM_SCATTER_FACTOR_ADDR = 0x0018F418;

// The collision effects: the damage amounts' mass factor (IMPACT_MASS_FACTOR, also
// COLLISION_DAMAGE_FACTOR; the other factor, IMPACT_DAMAGE_FACTOR = TICK_SCALE, is the float pool's
// step word 0x18F400), the speed above which a contact pushes the entity and the push's speed
// scale (its sign factor AUX_FACTOR = KNOCKBACK_FACTOR is the pool's minus one).
constexpr uint32_t COLLISION_MASS_FACTOR_ADDR = 0x0018F3B4;
constexpr uint32_t COLLISION_PUSH_MIN_SPEED_ADDR = 0x0018F3E0;
constexpr uint32_t COLLISION_PUSH_SPEED_SCALE_ADDR = 0x0018F3DC;
// Twelve script switch words the level start clears; word 5 (the level option that a level-placed
// world object sets) silences the collision feedback to the player's camera.
constexpr uint32_t SCRIPT_SWITCH_WORDS_ADDR = 0x002AEB20;
constexpr uint32_t SCRIPT_SWITCH_NO_COLLISION_FEEDBACK = 5;

inline float K_COLLISION_MASS_FACTOR() { return guest_read<float>(COLLISION_MASS_FACTOR_ADDR); }
inline float K_COLLISION_PUSH_MIN_SPEED() { return guest_read<float>(COLLISION_PUSH_MIN_SPEED_ADDR); }
inline float K_COLLISION_PUSH_SPEED_SCALE() { return guest_read<float>(COLLISION_PUSH_SPEED_SCALE_ADDR); }
inline uint32_t script_switch_word(uint32_t k) { return guest_read<uint32_t>(SCRIPT_SWITCH_WORDS_ADDR + 4 * k); }
inline float K_ALLIED_DAMAGE_FACTOR() { return guest_read<float>(ALLIED_DAMAGE_FACTOR_ADDR); }
inline float K_DAMAGE_FACTOR_LEVEL0() { return guest_read<float>(DAMAGE_FACTOR_LEVEL0_ADDR); }
inline float K_DAMAGE_FACTOR_LEVEL2() { return guest_read<float>(DAMAGE_FACTOR_LEVEL2_ADDR); }
inline float K_TIMER_DAMAGE_FACTOR() { return guest_read<float>(TIMER_DAMAGE_FACTOR_ADDR); }
// The reaction index of damage kind k (4..64).
inline uint8_t K_HIT_REACTION(uint32_t kind) { return guest_read<uint8_t>(HIT_REACTION_BYTES_ADDR + (kind - 4)); }
inline float K_AIM_SCATTER_FACTOR() { return guest_read<float>(AIM_SCATTER_FACTOR_ADDR); }

// ---------------------------------------------------------------- fixed values of the routines
constexpr uint32_t MODEL_RESOURCE_TYPE = 12;
constexpr uint32_t SCENE_CATEGORY_PLAYER_CLASS = 0x3010, SCENE_CATEGORY_ENTITY = 0x1010;
constexpr uint32_t SCENE_FLAGS_CLEARED_AT_SETUP = 0x14;
// The game time of one update step: a unit's next think and a link's change time count in these.
constexpr uint32_t MS_PER_TICK = 33;
// The hit-force reactions by the switch's index: A..E (the rows of its address table, in that
// order); any other index is the switch's exit, F (nothing).
struct HitReaction {
  float scale;
  uint32_t ticks;
  bool side_push;
};
inline constexpr HitReaction HIT_REACTIONS[5] = {
    {20000.0f, 0, true}, {35000.0f, 0, true}, {25000.0f, 2, false}, {1000.0f, 1, false}, {20000.0f, 3, false}};
// Damage-stage handles: ten stages of four in EntityBase::damage_effect_handles.
constexpr int32_t DAMAGE_STAGES_MAX = 10, DAMAGE_STAGE_OBJECTS_MAX = 4;
// Statistics of the slot table that the damage rules keep.
constexpr int32_t STAT_INVULNERABLE = 1, STAT_KILLS_BY_CLASS = 10, STAT_SPECIAL_KILLS = 44;
constexpr int32_t STAT_KILLS_PLAYER_1 = 65, STAT_KILLS_PLAYER_2 = 66;
constexpr int32_t KILL_STAT_CLASS_MAX = 46;
// The sound cue's collection arrays hold 30 entries each; a table with more available entries
// than that collects the first 30 (the game's walk does not check).
constexpr uint32_t SOUND_CUE_CANDIDATES = 30;
constexpr float NO_WATER_LEVEL = -9999.0f;
// Radius damage: the family-B class slots that the blast passes over.
constexpr uint32_t FAMILY_B_FIRST_SLOT = 70, FAMILY_B_LAST_SLOT = 77;
constexpr uint32_t RADIUS_RAY_IGNORE_MASK = 0xF00;
// Spawned effect classes of the surface effects.
constexpr uint32_t SURFACE_EFFECT_CLASS = 58, WAKE_EFFECT_CLASS = 65;
constexpr int32_t CATALOGUE_ENTRY_NO_GROUND_EFFECTS = 49;

// ---------------------------------------------------------------- values that are ours to choose
// (runtime/chosen_value.h says how they are read and how a test sets one.)
// Radius damage: the fall-off factor at the inner radius, so that the amount falls linearly from
// whole at the inner radius to nothing at the outer one.
inline constexpr ChosenValue<float> FULL_FACTOR{1.0f};
// Radius damage in line-of-sight mode: entities count up to the outer radius itself.
inline constexpr ChosenValue<float> LOS_REACH_FACTOR{1.0f};
// Surface effects: "fast" is above half the class's top speeds; one unit of jitter and of the
// vertical speed that counts as fast; half the model height as the ground depth in mode 0; a wake
// from ten units per second.
inline constexpr ChosenValue<float> FAST_FRACTION{0.5f};
inline constexpr ChosenValue<float> MINOR_FACTOR{1.0f};
inline constexpr ChosenValue<float> TIMED_LENGTH_SCALE{0.5f};
inline constexpr ChosenValue<float> WAKE_MIN_SPEED{10.0f};
// The collision effects (their words of the image are not located). Angles in degrees: full
// impact within 30 degrees of head-on, none beyond 80; full self damage within 20, none beyond 70;
// the camera feedback's strong and weak cones 25 and 60; a sweep within 30 degrees of the downward
// axis counts as a descent. Impacts count from 5 units per second; impact objects from 10 units
// of excess; a hostile object takes half again, the entity itself half; a cue from 1 point.
inline constexpr ChosenValue<float> IMPACT_ANGLE_FULL{30.0f};
inline constexpr ChosenValue<float> IMPACT_ANGLE_ZERO{80.0f};
inline constexpr ChosenValue<float> SELF_ANGLE_FULL{20.0f};
inline constexpr ChosenValue<float> SELF_ANGLE_ZERO{70.0f};
inline constexpr ChosenValue<float> FEEDBACK_ANGLE_A{25.0f};
inline constexpr ChosenValue<float> FEEDBACK_ANGLE_B{60.0f};
inline constexpr ChosenValue<float> DESCENT_ANGLE{30.0f};
inline constexpr ChosenValue<float> IMPACT_MIN_SPEED{5.0f};
inline constexpr ChosenValue<float> IMPACT_EFFECT_MIN_EXCESS{10.0f};
inline constexpr ChosenValue<float> HOSTILE_IMPACT_SCALE{1.5f};
inline constexpr ChosenValue<float> SELF_HOSTILE_SCALE{0.5f};
inline constexpr ChosenValue<float> DAMAGE_SOUND_MIN{1.0f};
// The friendly-impact factor of a player's entity (a literal of the routine).
constexpr float PLAYER_IMPACT_FACTOR = 0.3f;
constexpr uint32_t IMPACT_EFFECT_CLASS = 58, HOSTILE_MARKER_CLASS = 0;
constexpr uint32_t COLLISION_DAMAGE_KIND = 0x20;
constexpr uint32_t COLLISION_PUSH_TICKS = 3;
constexpr uint32_t COLLISION_SOUND_CUE = 0x10;
constexpr uint32_t IMPACT_FEEDBACK_FILTER = 4;
// Scene instance categories: no effects at all, and impact objects allowed.
constexpr uint32_t SCENE_CATEGORY_NO_EFFECTS = 0x1, SCENE_CATEGORY_IMPACT_EFFECT = 0x2;
// The world-object class whose instances take no collision effects.
constexpr uint32_t COLLISION_EXEMPT_WORLD_SLOT = 21;
// The six-entry case table of the unit kind index (kinds 0..5): kinds 1..5 take the indices 0..4
// in order, kind 0 the first.
struct KindIndexCases {
  int8_t index[6];
};
inline constexpr ChosenValue<KindIndexCases> KIND_INDEX_CASES{{{0, 0, 1, 2, 3, 4}}};
