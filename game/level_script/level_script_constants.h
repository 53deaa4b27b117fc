// Level script, props and large objects: fixed values of the code.
#pragma once
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

// The world class whose children the visibility switches change: the placed instance.
constexpr uint32_t CHILD_SWITCH_CLASS = 7;

// Group 5: the floor of the hit points (an object is alive while its hit points are above it).
// The game keeps the value in its data at a place not known here; zero is what "no hit points
// left" means everywhere else in the game.
constexpr float GROUP5_HIT_POINT_FLOOR = 0.0f;
// The destructible object: the phase lengths before a record sets them, the effect table's size,
// and the scene flags and collision category of its instances.
constexpr uint32_t DESTRUCTIBLE_PHASE_MS = 1000;
constexpr uint32_t DESTRUCTIBLE_EFFECT_ENTRIES = 20;
constexpr uint32_t DESTRUCTIBLE_HIDDEN_FLAGS = 0x14;
constexpr uint32_t DESTRUCTIBLE_CATEGORY = 8;

// The large object. The game keeps its names and tuning values in its data at places not known
// here; these are chosen to match the level builder's models and a plausible scale.
constexpr uint32_t LARGE_DATA_VERSION = 6;
constexpr uint32_t LARGE_EFFECT_CLASSES[] = {0, 1, 2, 7, 8, 9, 73, 74, 75, 76, 77, 78, 79, 80, 81, 83, 87};
constexpr uint32_t LARGE_WRECK_EFFECT_CLASS = 87, LARGE_SIDE_PAIR_CLASS = 83;
constexpr int32_t LARGE_COLLAPSE_SOUNDS = 4;
constexpr float LARGE_SOUND_NEAR = 600.0f, LARGE_SOUND_FAR = 3000.0f;
constexpr const char* LARGE_COLLAPSE_SOUND = "collapse";
constexpr const char* LARGE_WRECK_TAG = "wreck";      // in a node name: the wreck node
constexpr const char* LARGE_TURN_TAG = "turn";        // in a node name: the turn node
constexpr const char* LARGE_HIDDEN_MODEL = "hidden";  // a model kept out of the scene's trees
constexpr float LARGE_INSET = 0.25f, LARGE_OUTSET = 0.25f, LARGE_CENTRE = 0.5f;
constexpr float LARGE_CONTACT_HEIGHT = 10.0f;
constexpr float LARGE_NO_TOP = 1000000.0f;
constexpr float LARGE_WRECK_DROP = 2.0f;             // how far a shown wreck lowers the object
constexpr float LARGE_SPIN_SCALE_A = 90.0f, LARGE_SPIN_SCALE_B = 45.0f;  // degrees a second
constexpr float LARGE_DRIFT[3] = {0.0f, -4.0f, 0.0f};                    // a second squared
constexpr float LARGE_MS_TO_S = 0.001f;
constexpr float LARGE_MOTION_STILL = 0.0f;  // the global motion factor that holds the drift
constexpr int32_t LARGE_CHAIN_FIRST_MS = 30, LARGE_CHAIN_STEP_MS = 250, LARGE_COLLAPSE_MS_PER_GROUP = 300;
constexpr int32_t LARGE_WRECK_MS = 4000;
constexpr uint32_t LARGE_PART_HIDDEN_BITS = 0x14;
constexpr uint32_t LARGE_CATEGORY = 0x2000;
constexpr int32_t LARGE_BREAK_EFFECT_BUDGET = 8;
constexpr uint32_t LARGE_CUE_DOWN = 0x40, LARGE_CUE_STAGE = 8;
constexpr int32_t LARGE_KILL_STAT = 3;

// Props. The game keeps the class values, names and fall tuning in its data at places not known
// here; these are chosen to match the level builder's models and a plausible scale.
constexpr const char* PROP_MODEL_NAMES[6] = {"crate", "lamp", "barrel", "fuel_drum", "beast", "sack"};
constexpr const char* PROP_GRAB_NODE = "grip";
constexpr const char* PROP_ANIMATION_NAMES[3] = {"rest", "carried", "falling"};  // in anim_set order
constexpr float PROP_HIT_POINTS[6] = {10, 10, 10, 20, 10, 10};
constexpr float PROP_REACH[6] = {1.0f, 1.5f, 1.0f, 1.0f, 2.0f, 1.0f};
constexpr float PROP_THROW_SPEED[6] = {2.0f, 1.0f, 2.0f, 2.0f, 1.0f, 0.0f};
constexpr float PROP_EXPLOSION_DAMAGE = 25.0f, PROP_EXPLOSION_INNER = 2.0f, PROP_EXPLOSION_OUTER = 8.0f;
constexpr uint32_t PROP_EXPLOSION_EFFECT_CLASS = 4;  // of the effects' group
constexpr float PROP_HIT_POINT_FLOOR = 0.0f;
constexpr float PROP_GRAVITY = -9.8f;                // y of the gravity vector, per second squared
constexpr float PROP_TIME_FACTOR = 0.001f;           // milliseconds to the fall clock (seconds)
constexpr float PROP_LANDING_TOLERANCE = 0.1f;
constexpr float PROP_RAY_LIFT = 0.5f;                // the hanging class's ray start above its origin
constexpr uint32_t PROP_CATEGORY = 0x20;
constexpr uint32_t PROP_RAY_CATEGORIES = 0xF04;
constexpr uint32_t PROP_TEMPLATE_FLAGS = 0x1014, PROP_CARRIED_FLAGS = 0x1010, PROP_GONE_FLAGS = 0x14;
constexpr uint32_t PROP_ANIM_FLAGS = 0x25, PROP_ANIM_BLEND_MS = 250;

// ---------------------------------------------------------------- the spt resource type
constexpr uint32_t SPT_TYPE = 34;
constexpr uint32_t SPT_TAG = 0x00747073;  // "spt"
constexpr uint32_t SPT_TYPE_FLAGS = 1;
constexpr uint32_t SPT_TYPE_SLOTS = 4;
// The type's file-extension text: the game keeps it at an address we are not given, so ours is
// chosen; the level builder writes its gameplay data under it.
constexpr char SPT_FOLDER_TEXT[] = "spt";
constexpr uint32_t SPT_FOLDER_TEXT_BYTES = 9;

// ---------------------------------------------------------------- the cmp resource type
constexpr uint32_t CMP_TYPE = 33;
constexpr uint32_t CMP_TAG = 0x00706D63;  // "cmp"
constexpr uint32_t CMP_TYPE_FLAGS = 1;
constexpr uint32_t CMP_TYPE_SLOTS = 64;
// Its file-extension text, chosen like the spt type's (at most 12 bytes).
constexpr char CMP_FOLDER_TEXT[] = "cmp";
constexpr uint32_t CMP_FOLDER_TEXT_BYTES = 12;

// ---------------------------------------------------------------- the level script
constexpr int32_t LEVELSCRIPT_PERIOD_MS = 250;       // between two evaluations
constexpr int32_t LEVELSCRIPT_STAGGER_STEP_MS = 65;  // first evaluations of successive scripts
constexpr int32_t LEVELSCRIPT_STAGGER_MS = 500;
