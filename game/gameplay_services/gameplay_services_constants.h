// Gameplay services: the guest globals of the module (timed lists, event slots, the target
// lists and the request flags), the image constants its routines read at a guest address, and
// the values that are ours to choose.
#pragma once
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/shared_floats.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
// The timed event lists: per list the count of TimedEvent records handed out, the 38 pools of 50
// TimedEvent (UnitEvent) records, the cursor and the entry count of each list, the 38 arrays of
// 50 TimedEntry records, then the clock the lists compare with.
constexpr uint32_t TIMED_EVENT_COUNTS_ADDR = 0x001BE650;
constexpr uint32_t TIMED_EVENT_POOLS_ADDR = 0x001BE6E8;
constexpr uint32_t TIMED_LIST_CURSORS_ADDR = 0x001D68D8;
constexpr uint32_t TIMED_ENTRY_COUNTS_ADDR = 0x001D6970;
constexpr uint32_t TIMED_ENTRY_ARRAYS_ADDR = 0x001D6A08;
constexpr uint32_t GLOBAL_CLOCK_ADDR = 0x001E5788;  // also: global_clock_ms
// The 80 event slots (24 bytes each).
constexpr uint32_t EVENT_SLOTS_ADDR = 0x001E5838;
// Non-zero: the next gameplay update rebuilds the target lists.
constexpr uint32_t TARGET_REBUILD_REQUEST_ADDR = 0x001E5FC0;
// The unit range limit (f32) that the level set-up fixes and the awareness routine reads.
constexpr uint32_t UNIT_RANGE_LIMIT_ADDR = 0x001E5FC4;
// The two target lists: side +1 (plus) and side -1 (minus), each a count and 30 handles.
constexpr uint32_t TARGET_PLUS_COUNT_ADDR = 0x001E6BD0;
constexpr uint32_t TARGET_LIST_PLUS_ADDR = 0x001E6BD8;
constexpr uint32_t TARGET_MINUS_COUNT_ADDR = 0x001E6C50;
constexpr uint32_t TARGET_LIST_MINUS_ADDR = 0x001E6C58;
// The three pattern anchors (one per pattern kind): an ObjectHandle and a created word each.
constexpr uint32_t PATTERN_ANCHORS_ADDR = 0x0020F7EC;
// Per pattern kind the use counts of its six slots (the number of unit records holding each).
constexpr uint32_t PATTERN_SLOT_COUNTS_0_ADDR = 0x0026E300;
constexpr uint32_t PATTERN_SLOT_COUNTS_1_ADDR = 0x0026E2C0;
constexpr uint32_t PATTERN_SLOT_COUNTS_2_ADDR = 0x0026E280;
constexpr uint32_t PATTERN_SLOTS = 6, PATTERN_STEPS = 8;  // per kind (PATTERN_KINDS kinds)
// The image's names of the three pattern anchors (kind 0, 1, 2).
constexpr uint32_t PATTERN_ANCHOR_NAME_ADDRS[3] = {0x001A2A04, 0x001A29EC, 0x001A29D4};
// The image's pattern rotations: per kind six angle triples (72 bytes per kind).
constexpr uint32_t PATTERN_ROTATIONS_ADDR = 0x001B1AE0;
constexpr uint32_t PATTERN_ROTATIONS_KIND_BYTES = 72;
// The three words cleared with a kind's slot counts: kind 0, 1, 2.
constexpr uint32_t PATTERN_EXTRA_WORDS_ADDRS[3] = {0x0026E2E0, 0x0026E2A0, 0x0026E270};
constexpr uint32_t PATTERN_EXTRA_WORDS = 3;
// A pick starts its running minimum here: slots used this often or more are never chosen.
constexpr int32_t PICK_START_MIN = 10000000;
// The level's far clip value (f32), set by the level loader; the unit range limit follows it.
constexpr uint32_t LEVEL_FAR_CLIP_ADDR = 0x001AEC74;

// Non-zero: the player's lock cycling clears the locks, and the stick choice takes the stick's
// direction as it comes (no zero test, no normalisation).
constexpr uint32_t PLAYER_LOCK_RAW_STICK_ADDR = 0x002AEB2C;

// ---------------------------------------------------------------- image constants
// The text with which an event slot's value is shown as minutes and seconds (two integers).
constexpr uint32_t EVENT_SLOT_TIME_FORMAT_ADDR = 0x0018F490;
// The level far clip value below which the unit range limit is the far clip itself.
constexpr uint32_t UNIT_RANGE_THRESHOLD_ADDR = 0x0018F49C;
// K1 of scaled_actor_info_value: the factor per unit kind.
constexpr uint32_t KIND_SCALE_ADDR = 0x0018F918;
// The fixed cone angle (a double) of target_in_fixed_cone.
constexpr uint32_t FIXED_CONE_ANGLE_ADDR = 0x0018F8E0;

// The player's further locks: the squared world distance below which one is possible, and the
// squared distance below which it needs no line of sight.
constexpr uint32_t FURTHER_LOCK_RANGE_SQ_ADDR = 0x0018F8EC;
constexpr uint32_t FURTHER_LOCK_NEAR_SQ_ADDR = 0x0018F8E8;

inline float K_FURTHER_LOCK_RANGE_SQ() { return guest_read<float>(FURTHER_LOCK_RANGE_SQ_ADDR); }
inline float K_FURTHER_LOCK_NEAR_SQ() { return guest_read<float>(FURTHER_LOCK_NEAR_SQ_ADDR); }
inline uint32_t K_EVENT_SLOT_TIME_FORMAT() { return EVENT_SLOT_TIME_FORMAT_ADDR; }
inline float K_UNIT_RANGE_THRESHOLD() { return guest_read<float>(UNIT_RANGE_THRESHOLD_ADDR); }
inline float K_KIND_SCALE() { return guest_read<float>(KIND_SCALE_ADDR); }
inline double K_FIXED_CONE_ANGLE() { return guest_read<double>(FIXED_CONE_ANGLE_ADDR); }

// ---------------------------------------------------------------- unit presets and chances
// The preset floats: the one of the kinds outside 1..5, then the five case values.
constexpr uint32_t UNIT_PRESETS_ADDR = 0x001A29B8;
// The difficulty adjustments of a preset: added at difficulty 0, taken off at difficulty 2.
constexpr uint32_t PRESET_EASY_BONUS_ADDR = K_BUTTON_SHIFT_ADDR;  // the same pool word
constexpr uint32_t PRESET_HARD_MALUS_ADDR = POOL_FLOAT_18F430_ADDR;
// random_command_a's result for no unit (the pool's 1.0).
constexpr uint32_t COMMAND_A_NO_UNIT_ADDR = FLOAT_ONE_ADDR;
// random_command_b's four scale factors of its case values (the fifth leaves x unchanged).
constexpr uint32_t COMMAND_B_SCALE_1_ADDR = 0x00191DD0;
constexpr uint32_t COMMAND_B_SCALE_2_ADDR = 0x0019009C;
constexpr uint32_t COMMAND_B_SCALE_3_ADDR = POOL_FLOAT_18F448_ADDR;
constexpr uint32_t COMMAND_B_SCALE_4_ADDR = 0x001A29D0;
// The sequence choice's factors by the unit's factor selector 1..4 (the last one also for others).
constexpr uint32_t SEQUENCE_FACTOR_1_ADDR = ALLIED_DAMAGE_FACTOR_ADDR;  // the same pool word
constexpr uint32_t SEQUENCE_FACTOR_2_ADDR = POOL_FLOAT_18F448_ADDR;
constexpr uint32_t SEQUENCE_FACTOR_3_ADDR = 0x00190068;
constexpr uint32_t SEQUENCE_FACTOR_4_ADDR = DAMAGE_FACTOR_LEVEL0_ADDR;

// Which of the five case values each unit kind 1..5 takes in the preset, interval, scale, kind
// value and chance routines (the image's jump tables, whose case addresses we are not given):
// kind k takes case k - 1, the order the image lays the cases out in; the kind value has four
// cases and kind 5 repeats the last.
struct KindCases {
  uint8_t kind_case[5];
};
inline constexpr ChosenValue<KindCases> UNIT_KIND_CASES{{{0, 1, 2, 3, 4}}};
inline constexpr ChosenValue<KindCases> UNIT_KIND_VALUE_CASES{{{0, 1, 2, 3, 3}}};

// Which of the six command actions each unit event kind 2..8 selects (the image's jump table of
// seven entries, whose case addresses we are not given), chosen from what the posters write: the
// engage event (8) refreshes the target, the alert (3, a vector towards the source) sets a goal
// point, the damage event (4, the attacker) engages it, the group-member event (6, the member
// index) runs the next member; kinds 2, 5 and 7 carry an order.
enum class CommandAction : uint8_t {
  refresh_target, run_group_member, set_order_1, engage_target, set_goal_point, set_order_code
};
struct CommandEventActions {
  CommandAction action[7];
};
inline constexpr ChosenValue<CommandEventActions> COMMAND_EVENT_ACTIONS{
    {{CommandAction::set_order_1, CommandAction::set_goal_point, CommandAction::engage_target,
      CommandAction::set_order_code, CommandAction::run_group_member, CommandAction::set_order_code,
      CommandAction::refresh_target}}};

// The follower order's arrival radius per class size: for a class with an order word, and
// for one without (shared pool words).
constexpr uint32_t FOLLOW_REACH_ORDERED_ADDR = LERP_CORR_B_ADDR;
constexpr uint32_t FOLLOW_REACH_ADDR = REST_SPEED_ADDR;
inline float K_FOLLOW_REACH_ORDERED() { return guest_read<float>(FOLLOW_REACH_ORDERED_ADDR); }
inline float K_FOLLOW_REACH() { return guest_read<float>(FOLLOW_REACH_ADDR); }

// Which of the six branches of the kind routines each requested kind 0..9 takes (the image's
// jump table, whose case addresses we are not given): kinds 1..6 the branches in the order the
// image lays them out (kind 1 re-attaches the remembered path, 2 announces the switch from kind 1,
// 3 leaves the path and faces the linked object, 4 marks a linked owner, 6 is not applied), the
// others the branch that does nothing before the kind is applied.
enum class KindBranch : uint8_t { reattach_path, announce_switch, leave_path_and_face, mark_linked, none, refuse };
struct KindBranchCases {
  KindBranch branch[10];
};
inline constexpr ChosenValue<KindBranchCases> KIND_REQUEST_BRANCHES{
    {{KindBranch::none, KindBranch::reattach_path, KindBranch::announce_switch, KindBranch::leave_path_and_face,
      KindBranch::mark_linked, KindBranch::none, KindBranch::refuse, KindBranch::none, KindBranch::none,
      KindBranch::none}}};

// The distance of a marker outside the table and the distance a route's destination must move
// before the route is planned again (shared pool words).
constexpr uint32_t ROUTE_FAR_DISTANCE_ADDR = FLOAT_MINUS_ONE_ADDR;
constexpr uint32_t ROUTE_REPLAN_DISTANCE_ADDR = POOL_FLOAT_18F430_ADDR;
inline float K_ROUTE_FAR_DISTANCE() { return guest_read<float>(ROUTE_FAR_DISTANCE_ADDR); }
inline float K_ROUTE_REPLAN_DISTANCE() { return guest_read<float>(ROUTE_REPLAN_DISTANCE_ADDR); }

// The pattern moves: the scale of kind 0's two random angles, the vertical scale of the pass
// order, and the squared target speeds above which the mode move takes pattern kind 2 (fast)
// or kind 1 (medium).
constexpr uint32_t PATTERN_RANDOM_ANGLE_SCALE_ADDR = POOL_FLOAT_18F430_ADDR;
constexpr uint32_t PASS_VERTICAL_SCALE_ADDR = 0x0018F438;
constexpr uint32_t PATTERN_SPEED_FAST_SQ_ADDR = FURTHER_LOCK_NEAR_SQ_ADDR;
constexpr uint32_t PATTERN_SPEED_MEDIUM_SQ_ADDR = 0x001A2A1C;
inline float K_PATTERN_RANDOM_ANGLE_SCALE() { return guest_read<float>(PATTERN_RANDOM_ANGLE_SCALE_ADDR); }
inline float K_PASS_VERTICAL_SCALE() { return guest_read<float>(PASS_VERTICAL_SCALE_ADDR); }
inline float K_PATTERN_SPEED_FAST_SQ() { return guest_read<float>(PATTERN_SPEED_FAST_SQ_ADDR); }
inline float K_PATTERN_SPEED_MEDIUM_SQ() { return guest_read<float>(PATTERN_SPEED_MEDIUM_SQ_ADDR); }

// The path follower's reach scale for a unit in the path-follow variant (a shared pool word);
// otherwise the reach scale is the shared four.
constexpr uint32_t PATH_FOLLOW_REACH_VARIANT_ADDR = FOLLOW_A_STEP_ADDR;
inline float K_PATH_FOLLOW_REACH_VARIANT() { return guest_read<float>(PATH_FOLLOW_REACH_VARIANT_ADDR); }

// The link distance below which a unit follows its linked object.
constexpr uint32_t UNIT_FOLLOW_LIMIT_ADDR = 0x0019275C;
inline float K_UNIT_FOLLOW_LIMIT() { return guest_read<float>(UNIT_FOLLOW_LIMIT_ADDR); }

// The engagement stand-offs' range scale (a shared pool word).
constexpr uint32_t UNIT_RANGE_SCALE_ADDR = AIM_SCATTER_FACTOR_ADDR;
inline float K_UNIT_RANGE_SCALE() { return guest_read<float>(UNIT_RANGE_SCALE_ADDR); }

// The two sequence tables (ten command rows each) and their row counts.
constexpr uint32_t SEQUENCE_TABLE_B_ADDR = 0x00273140;
constexpr uint32_t SEQUENCE_TABLE_A_ADDR = 0x00273300;
constexpr uint32_t SEQUENCE_ROWS_A_ADDR = 0x0020F7E0;
constexpr uint32_t SEQUENCE_ROWS_B_ADDR = 0x0020F7E4;
// Which factor each factor selector 1..4 takes (the image's table): the factors in address order.
struct SequenceFactorCases {
  uint8_t factor_case[4];
};
inline constexpr ChosenValue<SequenceFactorCases> SEQUENCE_FACTOR_CASES{{{0, 1, 2, 3}}};

// The unit condition routines: the time factor that turns the milliseconds since the unit's
// timer stamp into counts (the pool's step word), the counter factor that scales a timer's
// threshold, and the margin factor that scales the class size (the pool's four; shared words).
constexpr uint32_t UNIT_TIMER_TIME_FACTOR_ADDR = TXR_TIME_SCALE_ADDR;
constexpr uint32_t UNIT_TIMER_COUNTER_FACTOR_ADDR = POOL_FLOAT_18FE54_ADDR;
constexpr uint32_t UNIT_MARGIN_FACTOR_ADDR = FLOAT_FOUR_ADDR;
inline float K_UNIT_TIMER_TIME_FACTOR() { return guest_read<float>(UNIT_TIMER_TIME_FACTOR_ADDR); }
inline float K_UNIT_TIMER_COUNTER_FACTOR() { return guest_read<float>(UNIT_TIMER_COUNTER_FACTOR_ADDR); }
inline float K_UNIT_MARGIN_FACTOR() { return guest_read<float>(UNIT_MARGIN_FACTOR_ADDR); }

// ---------------------------------------------------------------- fixed values of the routines
constexpr uint32_t TIMED_LISTS = 38;
constexpr uint32_t TIMED_LIST_CAPACITY = 50;
constexpr uint32_t EVENT_SLOTS = 80;
constexpr uint32_t FIRST_DYNAMIC_EVENT_SLOT = 16;  // event_slot_scan hands out slots 16..79
constexpr uint32_t TARGET_LIST_CAPACITY = 30;
// The player's stick choice ignores a candidate this far apart or more (the sight cache's
// separation); the lock cycling starts from this squared distance.
constexpr int32_t PLAYER_LOCK_SEPARATION_LIMIT = 10000;
constexpr float PLAYER_LOCK_CYCLE_START = 100000000.0f;
// The speaker's voice cue kind of a fresh primary lock.
constexpr uint32_t PLAYER_LOCK_VOICE_CUE = 4;
constexpr uint32_t PATTERN_KINDS = 3;
constexpr uint32_t LINK_LOCK_WINDOW_MS = 4950;
constexpr int32_t TARGET_DISTANCE_DEFAULT = 10001;
constexpr float UNIT_RANGE_FAR = 4000.0f;
// The collision categories that every sight ray tests.
constexpr uint32_t SIGHT_RAY_MASK = 0x1CBE4;
// The group field and class-slot field of an ObjectHandle as the target tests compare them.
constexpr uint32_t HANDLE_GROUP_FIELD = 0x7C0000, HANDLE_GROUP_ENTITY = 0x80000;
constexpr uint32_t HANDLE_CLASS_FIELD = 0x3F800, HANDLE_CLASS_SLOT_1 = 0x800;
// Scene-instance flag of a model that keeps its entity out of the target lists.
constexpr uint32_t TARGET_MODEL_FLAG = 0x4;
// ActorInfoRecord flag bits: targetable (bit 0 set, bit 7 clear).
constexpr uint32_t UNIT_FLAG_ACTIVE = 0x1, UNIT_FLAG_UNTARGETABLE = 0x80;
// ActorInfoRecord status bit: a kind change is pending (set by a kind request, cleared by the
// kind routines; the think step's callback runs only while it is set).
constexpr uint32_t UNIT_STATUS_KIND_PENDING = 1u << 21;
// ActorInfoRecord status bits the unit routines share: the unit follows its squad; a movement
// behaviour is installed; no goal point is placed; the target is in range; the unit is engaged
// on it; the unit holds where it is.
constexpr uint32_t UNIT_STATUS_FOLLOWS_SQUAD = 0x1, UNIT_STATUS_MOVING = 0x4, UNIT_STATUS_NO_PLACED_GOAL = 0x10;
constexpr uint32_t UNIT_STATUS_IN_RANGE = 0x2000, UNIT_STATUS_ENGAGED = 0x4000, UNIT_STATUS_HOLD = 0x20000;
// The state triples of object_state_in_triple, by mode.
constexpr int16_t STATE_TRIPLES[3][3] = {{0, 7, 9}, {1, 6, 10}, {2, 5, 8}};

// ---------------------------------------------------------------- unit rules
// The rule phase of each unit action kind, one u32 per kind in the game image.
constexpr uint32_t UNIT_RULE_PHASES_ADDR = 0x001B1C78;
// The extra delay (ms) of a unit's self-scheduled rule-repeat (code 6) and wake-up (code 8)
// events by awareness state 0..4. The image keeps these as case tables inside the two routines;
// which state adds which of 100, 50, 10 or 0 ms is not given, so the values are chosen: the less
// aware the unit, the later it acts (state 0 and 1 idle, 2 alerted, 3 engaged, 4 far away).
struct StateExtraDelays {
  uint8_t ms[5];
};
inline constexpr ChosenValue<StateExtraDelays> RULE_REPEAT_EXTRA_MS{{{100, 100, 10, 0, 50}}};
inline constexpr ChosenValue<StateExtraDelays> WAKE_UP_EXTRA_MS{{{100, 100, 10, 0, 50}}};
