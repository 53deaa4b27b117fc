// The players' entity family: the guest addresses of its class data (descriptors, class units,
// model names, sound cue tables) and the numbers its registration writes.
#pragma once
#include <array>
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_class_kit.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_group_ids.h"
#include "runtime/guest_memory.h"

// The instance body size of every class of the family (its classes are of ENTITY_GROUP).
constexpr uint32_t FAMILY_A_BODY_SIZE = 0x308;
// Class flags of every family descriptor: bit 0 set, the frozen bit clear; data version 0.
constexpr uint32_t FAMILY_A_CLASS_FLAGS = 1;
constexpr int32_t FAMILY_A_DATA_VERSION = 0;
// The class record lies this far behind its descriptor.
constexpr uint32_t FAMILY_A_RECORD_OFFSET = 0x48;
// Each class unit's data: the block data areas lie at these offsets from the unit base, in the
// record order of the ten blocks.
constexpr uint32_t FAMILY_A_UNIT_SIZE = 0xE20;
constexpr uint32_t FAMILY_A_BLOCK_AREA_SIZE = 0xF4;
// Count limit on entering mode 2, the same in every unit.
constexpr int32_t FAMILY_A_MODE2_COUNT_LIMIT = 4;

// Sound cue tables the construction step stores for its classes: one shared by slots 0 and 26-29,
// one of slot 58's own.
constexpr uint32_t FAMILY_A_SHARED_CUE_TABLE_ADDR = 0x001B11C0;
constexpr uint32_t FAMILY_A_SLOT58_CUE_TABLE_ADDR = 0x001B16D8;

// The shared resource tables of the family: eleven variant packages, with six further handle words
// directly before them.
constexpr uint32_t FAMILY_A_SECOND_SHARED_TABLE_ADDR = 0x001EB844;
constexpr uint32_t FAMILY_A_VARIANT_PACKAGES_ADDR = 0x001EB85C;
constexpr uint32_t FAMILY_A_SECOND_SHARED_COUNT = 6;
constexpr uint32_t FAMILY_A_VARIANT_PACKAGE_COUNT = 11;

// The class load's globals: the load-mode word (its low byte's bit 3 asks for the reduced load of
// the classes without the full-load flag), the five clips shared by every reduced load, and the
// full shield of each mode.
constexpr uint32_t FAMILY_A_LOAD_MODE_ADDR = 0x001EB888;
constexpr uint8_t FAMILY_A_REDUCED_LOAD_BIT = 0x8;
// Load-mode bits the state-0 entry reads: 0x1 a level with a terrain (the driving set), 0x2 one
// without whose level record word +0x88 is set.
constexpr uint8_t FAMILY_A_TERRAIN_LOAD_BIT = 0x1, FAMILY_A_RECORD_WORD_LOAD_BIT = 0x2;
constexpr uint32_t FAMILY_A_SHARED_CLIPS_ADDR = 0x001EB410;
constexpr uint32_t FAMILY_A_SHARED_CLIP_COUNT = 5;
constexpr uint32_t FAMILY_A_MODE_SHIELDS_ADDR = 0x002A7200;
// The image's full shields of modes 1 and 2 for each name set: set s's pair at +8 s, mode 1's
// word first; the asset binding copies its set's pair into the mode shields.
constexpr uint32_t FAMILY_A_SET_SHIELDS_ADDR = 0x001900D8;

// The set-up's globals: the four substitute blocks (sets 0-3, in .bss), their shared entry +0x0
// and the start of each one's data area in the image; player 0's chosen material variant.
inline constexpr std::array<uint32_t, 4> FAMILY_A_SUBSTITUTE_BLOCKS_ADDR{0x001EB740, 0x001EB638, 0x001EB530,
                                                                         0x001EB428};
inline constexpr std::array<uint32_t, 4> FAMILY_A_SUBSTITUTE_AREAS_ADDR{0x001917F4, 0x001918E8, 0x001919DC,
                                                                        0x00191AD0};
constexpr uint32_t FAMILY_A_SUBSTITUTE_BASE_ADDR = 0x001917D8;
constexpr uint32_t FAMILY_A_PLAYER0_VARIANT_ADDR = 0x001B13F8;

// Image data the class load names more than once: the reference node's name, the two effect
// nodes' names, the snd name of three sound lists, the last word of every set parameter record,
// and vector A of the first two node-override records (whose x and y the set parameters name).
constexpr uint32_t FAMILY_A_REFERENCE_NODE_NAME_ADDR = 0x00191C70;
constexpr uint32_t FAMILY_A_EFFECT_NODE_A_NAME_ADDR = 0x00191CB0;
constexpr uint32_t FAMILY_A_EFFECT_NODE_B_NAME_ADDR = 0x00191C98;
constexpr uint32_t FAMILY_A_SHARED_SOUND_NAME_ADDR = 0x00190258;
constexpr uint32_t FAMILY_A_SET_PARAM_LAST_ADDR = 0x001900B4;
// The name of the node the first four weapons fire from (the node index table's word +0xFB0).
constexpr uint32_t FAMILY_A_WEAPON_NODE_NAME_ADDR = 0x0019005C;
constexpr uint32_t FAMILY_A_OVERRIDE0_A_ADDR = 0x0019010C;
constexpr uint32_t FAMILY_A_OVERRIDE1_A_ADDR = 0x001901A4;
// Every node-override record: flags 4 and a 300 ms release.
constexpr uint32_t FAMILY_A_OVERRIDE_FLAGS = 4;
constexpr uint32_t FAMILY_A_OVERRIDE_RELEASE_MS = 300;
// The three values of both weapon parameter blocks.
constexpr uint32_t FAMILY_A_WEAPON_VALUE_A = 350, FAMILY_A_WEAPON_VALUE_B = 100, FAMILY_A_WEAPON_VALUE_C = 200;
// The name of set asset record 0's clip slot 35, which class clip +0xFA4 binds again, by name set.
constexpr uint32_t FAMILY_A_SLOT35_CLIP_NAME_0 = 0x00190754;
constexpr uint32_t FAMILY_A_SLOT35_CLIP_NAME_1 = 0x001911D8;

// The weapon and effect classes each kind of class load takes, in the order it takes them; the
// unload releases them in the same order, not the reverse.
inline constexpr std::array<ClassRef, 5> FAMILY_A_REDUCED_CLASSES{
    {{EFFECT_GROUP, 27}, {EFFECT_GROUP, 30}, {EFFECT_GROUP, 28}, {WEAPON_GROUP, 12}, {WEAPON_GROUP, 13}}};
inline constexpr std::array<ClassRef, 18> FAMILY_A_FULL_CLASSES{
    {{EFFECT_GROUP, 10}, {EFFECT_GROUP, 24}, {EFFECT_GROUP, 27}, {EFFECT_GROUP, 29}, {EFFECT_GROUP, 30},
     {EFFECT_GROUP, 28}, {EFFECT_GROUP, 0}, {WEAPON_GROUP, 4}, {WEAPON_GROUP, 0}, {WEAPON_GROUP, 1},
     {WEAPON_GROUP, 2}, {WEAPON_GROUP, 34}, {WEAPON_GROUP, 10}, {WEAPON_GROUP, 9}, {WEAPON_GROUP, 6},
     {WEAPON_GROUP, 5}, {WEAPON_GROUP, 12}, {WEAPON_GROUP, 13}}};

// Camera-mode codes the handler sends or answers (the player camera's mode selection attaches the
// camera routine of each): state 0 in modes 0 and 1 (7 with the second pair), state 0 in mode 2 (8
// with the second pair), states 1, 2 and 3.
constexpr uint32_t FAMILY_A_CODE_STATE0 = 1, FAMILY_A_CODE_STATE0_SECOND = 7;
constexpr uint32_t FAMILY_A_CODE_MODE2 = 6, FAMILY_A_CODE_MODE2_SECOND = 8;
constexpr uint32_t FAMILY_A_CODE_STATE1 = 3, FAMILY_A_CODE_STATE2 = 4, FAMILY_A_CODE_STATE3 = 5;
// Body flag that selects the second pair of codes.
constexpr uint32_t FAMILY_A_FLAG_SECOND_CODES = 0x4000;
// The stop state's timer. (The rise of its entry is the image float the control pipelines read as
// the turn factor along a player's roll, K_TURN_WITH.)
constexpr int32_t FAMILY_A_STOP_TIMER_MS = 500;
// Block entry (+0xF4) pointing to the death states' extra time, and the blend of a started animation.
constexpr uint32_t FAMILY_A_DEATH_TIME_ENTRY = 0xF4 / 4;
constexpr uint32_t FAMILY_A_ANIM_BLEND_MS = 250;
// The weapon mounts of modes 1 and 2 (group-3 classes), the effect classes the front end's
// attachments spawn for kinds 1 and 2, and the scene flag (the draw tree) that stops them.
constexpr uint32_t FAMILY_A_MODE1_MOUNT_CLASS = 12, FAMILY_A_MODE2_MOUNT_CLASS = 13;
constexpr uint32_t FAMILY_A_ATTACHMENT_CLASS_1 = 28, FAMILY_A_ATTACHMENT_CLASS_2 = 27;
constexpr uint32_t FAMILY_A_DRAW_TREE_FLAG = 0x4;
// The drop shadow of a new slot: its range, its projector's field angle and its distance.
constexpr float FAMILY_A_SSH_RANGE = 150.0f, FAMILY_A_SSH_ANGLE = 45.0f, FAMILY_A_SSH_DISTANCE = 40.0f;

// Camera-mode codes of the transitions: 0 as a transition starts (and in the stop state), 9 and 10
// on entering states 10 and 11.
constexpr uint32_t FAMILY_A_CODE_TRANSITION = 0, FAMILY_A_CODE_STATE10 = 9, FAMILY_A_CODE_STATE11 = 10;
// The turns of states 10 and 11 last 500 ms.
constexpr int32_t FAMILY_A_TURN_TIMER_MS = 500;
// A player's entity shakes its pad with effect 6 at 0x80 as a transition starts.
constexpr uint32_t FAMILY_A_VIBRATION_EFFECT = 6;
constexpr int32_t FAMILY_A_VIBRATION_SCALE = 0x80;
// The class clips (record +0xF9C on): the aim-node clips of sets a and b, the state-3 clip, the stop
// clip; the priorities and times they start with.
constexpr uint32_t FAMILY_A_CLIP_NODES_A = 0, FAMILY_A_CLIP_NODES_B = 1, FAMILY_A_CLIP_STATE3 = 3, FAMILY_A_CLIP_STOP = 4;
constexpr uint32_t FAMILY_A_NODE_CLIP_PRIORITY = 10;
constexpr uint32_t FAMILY_A_STOP_CLIP_PRIORITY = 1, FAMILY_A_STOP_CLIP_TIME = 100;
constexpr uint32_t FAMILY_A_STATE10_CLIP_PRIORITY = 15;
// The two node effects (body +0x278 and +0x27C, effect words 3 and 4) sit on the nodes of node-table
// entries 7 and 8 (record +0xFCC, +0xFD0); the state-0 effect (+0x26C, word 0) on entry 6 (+0xFC8).
constexpr uint32_t FAMILY_A_EFFECT_NODE_A = 3, FAMILY_A_EFFECT_NODE_B = 4, FAMILY_A_EFFECT_STATE0 = 0;
constexpr uint32_t FAMILY_A_NODE_OF_EFFECT = 4;  // node-table entry = effect word + 4
constexpr uint32_t FAMILY_A_STATE0_EFFECT_NODE = 6;
// The node effects of the stop state and of motion flag 0x8 are of effect class 30; the effect of
// motion flags 0x2 and 0x8 (+0x26C) of class 29.
constexpr uint32_t FAMILY_A_STOP_EFFECT_CLASS = 30, FAMILY_A_FLAG_EFFECT_CLASS = 29;
// The set parameter record of each motion set (sets 0 and 1 share one), and its entry pointing to
// the transition duration.
inline constexpr std::array<uint32_t, 4> FAMILY_A_SET_PARAMS_OFFSET{0x8F4, 0x8F4, 0x920, 0x94C};
constexpr uint32_t FAMILY_A_SET_PARAM_DURATION = 0x28 / 4;
// A dead entity of a two-player game goes 1500 ms after the tick that first finds it dead.
constexpr uint32_t FAMILY_A_REMOVAL_DELAY_MS = 1500;
// State 2's speed effects (body +0x270, +0x274: effect words 1 and 2, on node-table entries 9 and
// 10, record +0xFD4 and +0xFD8) are of effect class 24; their speed threshold is the class block's
// base speed times the image float at 0x1900D4.
constexpr uint32_t FAMILY_A_SPEED_EFFECT_A = 1, FAMILY_A_SPEED_EFFECT_B = 2;
constexpr uint32_t FAMILY_A_SPEED_EFFECT_CLASS = 24;
constexpr uint32_t FAMILY_A_SPEED_EFFECT_SCALE_ADDR = 0x001900D4;
inline float K_SPEED_EFFECT_SCALE() { return guest_read<float>(FAMILY_A_SPEED_EFFECT_SCALE_ADDR); }
// State 3's aim point lies this far along the view's pitch from the eye.
constexpr float FAMILY_A_AIM_REACH = 1000.0f;
// A class unit's material names lie this far from its unit base.
constexpr uint32_t FAMILY_A_MATERIAL_NAMES_OFFSET = 0x3F0;

// ---------------------------------------------------------------- fire and phase routines
// Only a player object (object group 1) gets the vibrations of the fire routines: effect 14 for
// an accepted primary shot and for every charged shot, 7 for an accepted secondary shot or volley,
// 8 for the phase shot of state 2.
constexpr uint32_t FAMILY_A_SHOT_VIBRATION = 14, FAMILY_A_SECONDARY_VIBRATION = 7, FAMILY_A_VOLLEY_VIBRATION = 7;
constexpr uint32_t FAMILY_A_PHASE_SHOT_VIBRATION = 8;
// A unit record scales the class's spread with weight 0.3.
constexpr float FAMILY_A_SPREAD_WEIGHT = 0.3f;
// A volley goes to at most eight targets, six shots and second word 2 each.
constexpr uint32_t FAMILY_A_VOLLEY_TARGETS = 8;
constexpr int32_t FAMILY_A_VOLLEY_QUANTITY = 6;
constexpr uint32_t FAMILY_A_VOLLEY_VALUE = 2;
// Phase countdowns go down by one update step's milliseconds per call.
constexpr int32_t FAMILY_A_STEP_MS = 33;
// State 0's exit from mode 2: class clip 2 (record +0xFA4), blended in over 100 ms, for 550 ms;
// without a mount the phase asks for the turn of state 10 (request code 3).
constexpr uint32_t FAMILY_A_CLIP_MODE2_EXIT = 2;
constexpr uint32_t FAMILY_A_MODE2_EXIT_BLEND = 100;
constexpr int32_t FAMILY_A_MODE2_EXIT_MS = 550;
constexpr uint32_t FAMILY_A_REQUEST_TURN = 3;
constexpr uint32_t FAMILY_A_PHASE_CLIP_PRIORITY = 5;
// State 1's carry: the set asset record's clips (+0x28 to pick up, +0x2C to put down) blended in
// over 150 ms; the set parameter words of the moment and the length of the action (ms) and of the
// reach of the prop search; the carrying node (node-table entry 12, record +0xFE0, also the search
// point) and the node for a prop of class slot 1 (entry 13, +0xFE4).
constexpr uint32_t FAMILY_A_CARRY_CLIP_UP = 0x28, FAMILY_A_CARRY_CLIP_DOWN = 0x2C;
constexpr uint32_t FAMILY_A_CARRY_BLEND = 150;
constexpr uint32_t FAMILY_A_PARAM_CARRY_MOMENT = 0x10 / 4, FAMILY_A_PARAM_CARRY_LENGTH = 0x14 / 4;
constexpr uint32_t FAMILY_A_PARAM_CARRY_REACH = 0x18 / 4;
constexpr uint32_t FAMILY_A_NODE_CARRY = 12, FAMILY_A_NODE_CARRY_SLOT1 = 13;
// The image words motion set 2's parameter record points to for the carry: its moment and length
// (ms, whole words) and its reach (a float), read by no other code; and the carrying node's name.
constexpr uint32_t FAMILY_A_CARRY_MOMENT_ADDR = 0x001900C4, FAMILY_A_CARRY_LENGTH_ADDR = 0x001900C8;
constexpr uint32_t FAMILY_A_CARRY_REACH_ADDR = 0x001900CC;
constexpr uint32_t FAMILY_A_CARRY_NODE_NAME_ADDR = 0x001900A0;

// ---------------------------------------------------------------- aim nodes
// The aim points lie 1000 units out.
constexpr float FAMILY_A_LOOK_AHEAD = 1000.0f;
// The set parameter words of the cone limits: records 0 and 2 (+0x4), record 1 (+0xC).
constexpr uint32_t FAMILY_A_PARAM_CONE_A = 0x4 / 4, FAMILY_A_PARAM_CONE_B = 0xC / 4;

// ---------------------------------------------------------------- target lock
// Lock candidates are the entities of class slots 70..77, the guided projectile groups; the lock
// compares the side each group took from the entity that launched it.
constexpr uint32_t FAMILY_A_LOCK_FIRST_SLOT = FAMILY_B_FIRST_SLOT, FAMILY_A_LOCK_LAST_SLOT = FAMILY_B_LAST_SLOT;
// The set parameter words of the lock's margin, range and cone half-angle.
constexpr uint32_t FAMILY_A_PARAM_LOCK_MARGIN = 0x1C / 4, FAMILY_A_PARAM_LOCK_RANGE = 0x20 / 4;
constexpr uint32_t FAMILY_A_PARAM_LOCK_CONE = 0x24 / 4;
