// World objects: the guest globals of the camera point, and the values of the game's data that
// the world-object classes read (sound and resource names, label formats, tuning factors); where
// the game's own value is not known, the value chosen and why.
#pragma once
#include <cstdint>

#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- the camera point's globals
// 1 while a camera point is active; its placement: the eye, then the rotation.
constexpr uint32_t CAMERA_POINT_ACTIVE_ADDR = 0x0020FAB8;
constexpr uint32_t CAMERA_POINT_EYE_ADDR = 0x0024EC00;
constexpr uint32_t CAMERA_POINT_ROTATION_ADDR = 0x0024EC0C;

// ---------------------------------------------------------------- classes and fixed values
constexpr uint32_t WORLD_CLASS_SLOTS = 26;
constexpr uint32_t LABEL_CLASS = 0, ENTITY_OWNER_CLASS = 1, LIGHT_CLASS = 2, ARTICULATED_CLASS = 3,
                   NODE_ANCHOR_CLASS = 4, ANIM_SELECTOR_CLASS = 5, COMPOUND_CLASS = 6, PLACED_CLASS = 7,
                   CAMERA_POINT_CLASS = 8, PROXY_CLASS = 10, EFFECT_CLASS = 12, SKY_CLASS = 13, SCENE_EFFECT_CLASS = 16,
                   SOUND_EMITTER_CLASS = 19, EDIT_BOX_CLASS = 20, COLLISION_BOX_CLASS = 21, FRAME_CLASS = 22,
                   DATA_BLOCK_CLASS = 23, WANDER_CLASS = 24, COUNTER_WATCH_CLASS = 25,
                   UNIT_SPAWNER_CLASS = 15;
constexpr uint32_t SKY_TYPE_SKY = 17, SKY_TYPE_SPC = 21, SKY_TYPE_LAYERS = 23;
constexpr uint32_t PLACED_PART_TYPE = 7, COMPOUND_TYPE = 8, SOUND_SET_RESOURCE_TYPE = 29;
constexpr uint32_t COLLISION_DEFAULT_MASK = 8;
constexpr uint32_t WATER_CATEGORY_MASK = 4;
constexpr uint32_t FLARE_WORD = 0x1CFE1;  // written into a lens flare's record (its meaning is the type's)
constexpr uint32_t SPC_KIND_AMBIENT = 1;  // an spc record of this kind plays the ambient sound
constexpr float LIGHT_DEFAULT_RADIUS = 1000.0f;
constexpr float CAMERA_POINT_FOV_DEGREES = 65.0f;
constexpr uint32_t COUNTER_PUBLISH_FIRST = 60;  // watched slot i publishes into value slot 60 + i
constexpr int32_t COUNTER_TIMER_MS = 150;
constexpr uint32_t TEXT_SLOTS = 30;
// The entity owner: its stored data version, the flag bit an owner made from a spawn code carries,
// the two values closing a group-5 object's creation record, and the name an owner made at run
// time without a spawn code carries until level data names it (22 characters; our choice).
constexpr int32_t ENTITY_OWNER_DATA_VERSION = 1;
constexpr uint32_t OWNER_FLAG_FROM_CODE = 0x10000000;
constexpr float OWNER_GROUP5_VALUE = 100.0f;
constexpr const char* OWNER_DEFAULT_NAME = "entity owner (no name)";

// ---------------------------------------------------------------- names of the game's data
// The scene effect's sounds (three splash sets, one surface set, the ambience) and the two default
// water effects; the spc backdrop's material; the names of proxies made at run time; the entity
// owner's fixed name is its own class's.
constexpr const char* SPLASH_SOUND_NAMES[3] = {"splash_small", "splash_medium", "splash_large"};
constexpr const char* SURFACE_SOUND_NAME = "water_surface";
constexpr const char* AMBIENT_SOUND_NAME = "ambience_far";
constexpr const char* WATER_EFFECT_DEFAULT_A = "water_ripple";
constexpr const char* WATER_EFFECT_DEFAULT_B = "water_spray";
constexpr const char* SPC_MATERIAL_NAME = "backdrop";
constexpr const char* EDIT_PROXY_NAMES[2] = {"corner_low", "corner_high"};
constexpr const char* FRAME_PROXY_NAME = "frame";
// The label formats: the projected label's, and the proxies' number and name formats.
constexpr const char* LABEL_FORMAT = "%s";
constexpr const char* PROXY_NUMBER_FORMAT = "%d";
constexpr const char* PROXY_NAME_FORMAT = "%s";

// ---------------------------------------------------------------- tuning values (game data, chosen)
// The splash and surface sound sets' distance pairs, the ambience's, and the range of its random
// position across the level.
constexpr float SPLASH_NEAR = 20.0f, SPLASH_FAR = 180.0f, SURFACE_NEAR = 100.0f, SURFACE_FAR = 1000.0f;
constexpr float AMBIENT_NEAR = 2000.0f, AMBIENT_FAR = 20000.0f, AMBIENT_HEIGHT = 1000.0f;
// The ambience plays somewhere over a square as wide as the largest level box in use.
inline constexpr ChosenValue<float> AMBIENT_RANGE{20000.0f};
// Text centring: half the width or the size is taken off (a centred line).
inline constexpr ChosenValue<float> TEXT_CENTRE_FACTOR{0.5f};
// The light's debug colour: 255 keeps each channel in 0..255. The directional light's line runs
// from 2 to 10 times the draw scale along the direction, with a cube of half size one scale at
// its start.
inline constexpr ChosenValue<float> LIGHT_CHANNEL_SCALE{255.0f};
inline constexpr ChosenValue<float> LIGHT_LINE_FROM{2.0f};
inline constexpr ChosenValue<float> LIGHT_LINE_TO{10.0f};
inline constexpr ChosenValue<float> LIGHT_CUBE_HALF{1.0f};
constexpr float LIGHT_CONE_STEP_DEGREES = 50.0f;
// A sound emitter's range shorter than this draws no cones (0 draws every positive range).
inline constexpr ChosenValue<float> SOUND_CONE_THRESHOLD{0.0f};
// Debug labels: the font slot, the projected label's size, its width per character and margin.
inline constexpr ChosenValue<uint32_t> DEBUG_LABEL_FONT{0};
constexpr float LABEL_TEXT_SIZE = 9.0f, PROXY_LABEL_SIZE = 16.0f;
inline constexpr ChosenValue<float> LABEL_CHAR_WIDTH{6.0f};  // about the width of a 9.0 glyph
inline constexpr ChosenValue<float> LABEL_MARGIN{1.0f};
// The proxy labels' screen offsets (shadow one pixel down and right of the text).
inline constexpr ChosenValue<float> LABEL_OFFSET_A{5.0f};
inline constexpr ChosenValue<float> LABEL_OFFSET_B{4.0f};
inline constexpr ChosenValue<float> LABEL_OFFSET_C{3.0f};
// The open band around 0 in which a direction component counts as zero, the ray's length per half
// diagonal, and the half factor of the box diagonal (shared with the wander volume).
inline constexpr ChosenValue<float> NEAR_ZERO_LO{-0.0001f};
inline constexpr ChosenValue<float> NEAR_ZERO_HI{0.0001f};
inline constexpr ChosenValue<float> RAY_LENGTH_FACTOR{1.0f};
inline constexpr ChosenValue<float> C_HALF{0.5f};
// The effect object's emission box runs from -half to +half its extent.
inline constexpr ChosenValue<float> EMISSION_BOX_LOW{-0.5f};

// ---------------------------------------------------------------- articulated models (slots 3-5)
constexpr int32_t ARTICULATED_DATA_VERSION = 4;
constexpr uint32_t ANCHOR_FLAGS = 0x80100;
constexpr uint32_t MODEL_TYPE_TAG = 12;  // a ModelInstance handle's type (its high 16 bits)
constexpr uint32_t ANIM_TYPE = 9;        // clips ("vmf")
// A selector's clip plays on one channel blended in over 300 ms, at priority 10; a stopped clip
// fades out at once.
constexpr uint32_t SELECTOR_BLEND_MS = 300, SELECTOR_CHANNEL_FLAGS = 0x21, SELECTOR_PRIORITY = 10;
constexpr uint32_t CHANNEL_STOP_FLAGS = 0x50;
// The weapon mount sets spawned on a player's model copy for modes 1 and 2.
constexpr uint32_t MOUNT_SET_MODE1_CLASS = 12, MOUNT_SET_MODE2_CLASS = 13;
// Names of the game's data: the text before a node's own name in its anchor's name, and the name
// an articulated model made without one carries (at most 19 characters).
constexpr const char* NODE_NAME_PREFIX = "node_";
constexpr const char* ARTICULATED_DEFAULT_NAME = "articulated model";
// The placeholder figure's heights (game data, chosen): the top of its upper box, the y range of
// the thin front box and of the two small boxes.
inline constexpr ChosenValue<float> PLACEHOLDER_TOP{9.0f};
inline constexpr ChosenValue<float> PLACEHOLDER_FRONT_LOW{6.5f};
inline constexpr ChosenValue<float> PLACEHOLDER_FRONT_HIGH{7.0f};
inline constexpr ChosenValue<float> PLACEHOLDER_EYE_LOW{7.5f};
inline constexpr ChosenValue<float> PLACEHOLDER_EYE_HIGH{8.0f};

// ---------------------------------------------------------------- wander volumes (slot 24)
constexpr uint32_t WANDER_BOX_STEER = 0x1;    // items that leave head for a random point of the box
constexpr uint32_t WANDER_BOX_HEADING = 0x4;  // items face the box direction, move, and turn round
constexpr int32_t WANDER_DEFAULT_CAPACITY = 30;
constexpr float WANDER_DEFAULT_RADIUS = 250.0f;
constexpr uint32_t WANDER_SPAWN_INTERVAL_MS = 100;
constexpr uint32_t WANDER_SCENE_FLAGS = 0x1014;
constexpr uint32_t WANDER_SPEED_VARIANTS = 5;
constexpr uint32_t WANDER_TARGET_COLOUR = 0xFF004080, WANDER_SWEEP_COLOUR = 0xFFFFFF00;
constexpr uint32_t WANDER_SWEEP_PERIOD = 200;
// Item timers after a change of state (the game's milliseconds).
constexpr uint32_t WANDER_SLOW_TO_FAST_MS = 2000, WANDER_SLOW_TO_REST_MS = 1500, WANDER_FAST_TO_SLOW_MS = 2500;
// The class's resources (game data, chosen names): four meshes, four materials, the clips of item
// states 0 to 3, and the model whose definition every field draws over.
constexpr const char* WANDER_MESH_NAMES[4] = {"wanderer_a", "wanderer_b", "wanderer_c", "wanderer_d"};
constexpr const char* WANDER_MATERIAL_NAMES[4] = {"wanderer_red", "wanderer_green", "wanderer_blue", "wanderer_grey"};
constexpr const char* WANDER_CLIP_NAMES[4] = {"wanderer_rest", "wanderer_walk", "wanderer_run", "wanderer_gone"};
constexpr const char* WANDER_MODEL_NAME = "wanderer";
constexpr const char* WANDER_PROXY_NAME_FORMAT = "box %u";
// Tuning values (game data, chosen). Speeds are distances an update step: state 1 walks 0.5 to
// 1.0, state 2 runs 1.5 to 2.5; the shared factor U also scales the debug sweep (200 steps of
// 0.01 from -1 to 1).
inline constexpr ChosenValue<float> SPEED1_BASE{0.5f};
inline constexpr ChosenValue<float> SPEED1_SPREAD{50.0f};
inline constexpr ChosenValue<float> SPEED2_BASE{1.5f};
inline constexpr ChosenValue<float> SPEED2_SPREAD{100.0f};
inline constexpr ChosenValue<float> SHARED_FACTOR_U{0.01f};
inline constexpr ChosenValue<float> SHARED_FACTOR_S{1.0f};
inline constexpr ChosenValue<float> SWEEP_OFFSET{1.0f};
inline constexpr ChosenValue<float> C_ONE{1.0f};
// The crowd's two parameters: items fade out between these depths.
inline constexpr ChosenValue<float> FIELD_PARAM_1{300.0f};
inline constexpr ChosenValue<float> FIELD_PARAM_2{600.0f};
// Chances, per test, of a resting item waking, a walking one changing, a running one slowing.
inline constexpr ChosenValue<float> P_REST_WAKE{0.3f};
inline constexpr ChosenValue<float> P_SLOW_CHANGE{0.2f};
inline constexpr ChosenValue<float> P_FAST_TO_SLOW{0.3f};
inline constexpr ChosenValue<float> QUADRANT_T1{0.25f};
inline constexpr ChosenValue<float> QUADRANT_T3{0.75f};
// A new item's heading: a full turn (the rotation's angle is in degrees); the mesh and the speed
// variant are picked over their ranges.
inline constexpr ChosenValue<float> HEADING_RANGE{360.0f};
inline constexpr ChosenValue<float> MSH_PICK_SCALE{4.0f};
inline constexpr ChosenValue<float> VARIANT_PICK_SCALE{5.0f};

// ---------------------------------------------------------------- unit spawners (slot 15)
constexpr int32_t UNIT_SPAWNER_DATA_VERSION = 14;
constexpr uint32_t SPAWN_LINE_COLOUR = 0xFF00B400;  // the debug line between consecutive spawn points
constexpr uint32_t SPAWNER_ROUTE_REVERSE = 0x200;   // route_flags bit: attach walking backwards
constexpr uint32_t SPAWNER_UNIT_FLAG_BITS = 0x8 | 0x10 | 0x20 | 0x100;
constexpr uint32_t SPAWNED_UNIT_FLAG = 0x4;           // set in every spawned unit's record flag word
constexpr uint32_t OWNED_UNIT_COLLISION_MASK = 0x1010;
constexpr int32_t SPAWNER_NO_SIDE = 2;  // the spawner's side value that stands for none (-1)
constexpr int32_t SPAWNER_DEFAULT_SECOND_RANGE = 1000;
// An owner's spawned entity's unit record: its two ranges and float range.
constexpr int32_t OWNER_UNIT_FIRST_RANGE = 2000, OWNER_UNIT_SECOND_RANGE = 1000;
constexpr float OWNER_UNIT_FLOAT_RANGE = 1000.0f;
// The room for spawn points a level record may ask for beyond its count: a bound on damaged data
// (level spawners use a handful; the spawner never grows the array).
constexpr int32_t SPAWN_POINTS_MAX = 256;
// Names of the game's data (chosen): the owner model's node that carries an owned spawner's point
// (a model without it gives the model's own placement), and the names of the point proxies.
constexpr const char* SPAWN_POINT_NODE_NAME = "spawn_point";
constexpr const char* SPAWN_PROXY_NAME_FORMAT = "spawn point %d";
// The average the spawner queries answer before any unit is made (an image float).
constexpr uint32_t NO_UNITS_AVERAGE_ADDR = 0x001A2744;
inline float NO_UNITS_AVERAGE() { return guest_read<float>(NO_UNITS_AVERAGE_ADDR); }
// Game-data value (chosen): the height value of a unit without a class block when it is lifted
// onto the terrain (its position itself stands on the ground).
inline constexpr ChosenValue<float> UNIT_DEFAULT_HEIGHT{0.0f};

// ---------------------------------------------------------------- script actions
// The classes' default names (texts of the game data; any text serves, the level record
// overwrites it).
constexpr const char* ACTION8_DEFAULT_NAME = "Set event slot.";   // 15 characters
constexpr const char* ACTION10_DEFAULT_NAME = "LevelEnd";         // 8 characters
constexpr const char* ACTION7_DEFAULT_NAME = "Objective result.";  // 18 with the stop
constexpr const char* ACTION6_DEFAULT_NAME = "Set objective.";     // 14 characters
constexpr const char* ACTION5_DEFAULT_NAME = "Damage it...";       // 12 characters
constexpr const char* ACTION3_DEFAULT_NAME = "HUD text";           // 8 characters
constexpr const char* ACTION0_DEFAULT_NAME = "Switch it.";         // 10 characters
constexpr const char* ACTION35_DEFAULT_NAME = "Player block flags.";
constexpr const char* ACTION28_DEFAULT_NAME = "Level music.";
constexpr const char* ACTION36_DEFAULT_NAME = "Switch entity";
constexpr const char* ACTION30_DEFAULT_NAME = "Send entity message.";
constexpr const char* ACTION26_DEFAULT_NAME = "Variable..";     // 10 characters
constexpr const char* ACTION12_DEFAULT_NAME = "Navigation marker";  // 17 characters
constexpr const char* ACTION9_DEFAULT_NAME = "Freeze object";  // 13 characters
constexpr const char* ACTION34_DEFAULT_NAME = "Rumble";
constexpr const char* ACTION32_DEFAULT_NAME = "Place it...";  // 11 characters
constexpr const char* ACTION23_DEFAULT_NAME = "Entity mode set.";  // 16 characters
constexpr const char* ACTION11_DEFAULT_NAME = "Mark entity..";  // 13 characters
constexpr const char* ACTION29_DEFAULT_NAME = "Display switch...";  // 17 characters
constexpr const char* ACTION20_DEFAULT_NAME = "Show or hide..";     // 14 characters
constexpr const char* ACTION21_DEFAULT_NAME = "Collide or not";     // 14 characters
constexpr const char* ACTION31_DEFAULT_NAME = "Hit points";         // 10 characters
constexpr const char* ACTION19_DEFAULT_NAME = "Unit template";      // 13 characters
constexpr const char* ACTION18_DEFAULT_NAME = "Lock commands..";    // 15 characters
constexpr const char* ACTION16_DEFAULT_NAME = "Command mode..";     // 14 characters
constexpr const char* ACTION15_DEFAULT_NAME = "Give an order";      // 13 characters
constexpr const char* ACTION25_DEFAULT_NAME = "Force order";        // 11 characters
constexpr const char* ACTION22_DEFAULT_NAME = "Command";            // 7 characters
constexpr const char* ACTION14_DEFAULT_NAME = "Kill unit group";    // 15 characters
constexpr const char* ACTION13_DEFAULT_NAME = "Switch unit group";  // 17 characters
constexpr const char* ACTION1_DEFAULT_NAME = "Unit awake";         // 10 characters
constexpr const char* ACTION2_DEFAULT_NAME = "Follow a route";     // 14 characters
constexpr const char* ACTION24_DEFAULT_NAME = "Reset units";        // 11 characters
constexpr const char* ACTION17_DEFAULT_NAME = "Spawn";              // 5 characters
constexpr const char* ACTION4_DEFAULT_NAME = "Spawn ahead.";        // 12 characters
// The player object's mode in which a mode-0 request marks its entity instead.
constexpr uint32_t PLAYER_MARK_MODE = 5;
// What the actions' descriptions write (the caller's buffer holds at least this much; ours).
constexpr uint32_t ACTION_DESCRIBE_BYTES = 256;
constexpr const char* ACTION_NO_TARGET_TEXT = "<none>";
// The key an old record's literal text is added to the UI text table under: a number below
// 100000 in a format of at most 7 characters (the keys fit the table's 16-byte key field).
constexpr const char* ACTION_TEXT_KEY_FORMAT = "LT%05u";
// How many fresh keys are drawn before a taken one is used again (the table would have to hold
// nearly all of them; only damaged data gets there).
constexpr uint32_t ACTION_TEXT_KEY_TRIES = 100000;
// The objective result's notice: 12000 ms (shown at once when the level ends).
constexpr int32_t OBJECTIVE_RESULT_NOTICE_MS = 12000;
constexpr const char* ACTION7_SOUND_NAME = "objective_sound";
// The HUD message's listed text ids and the ids shown instead (searched in this order), and the
// speech that replaces the listed ones' own (21 characters).
struct HudTextRemap {
  int32_t text_id, shown;
};
constexpr HudTextRemap HUD_TEXT_REMAP[] = {{1329, 1979}, {1341, 1982}, {1348, 1985}, {1349, 1988},
                                           {1350, 1991}, {1355, 1994}, {1356, 1997}, {1373, 2000},
                                           {1378, 2003}, {1379, 2012}, {1380, 2006}, {1383, 2009}};
constexpr char HUD_REMAP_SPEECH[] = "speech_common_alert_1";
static_assert(sizeof(HUD_REMAP_SPEECH) == 22);
// The player block holds twelve flags set from the low bits of the action's word.
constexpr uint32_t PLAYER_BLOCK_FLAGS = 12;
// A world object's activation state (its head's switch state) as message 11002 requests it.
constexpr uint32_t WORLD_STATE_ON = 1, WORLD_STATE_OFF = 2;
// The entity class the entity switch action reaches.
constexpr uint32_t SWITCHED_ENTITY_CLASS = 25;
// The unit route action's routes; a first weight of exactly this picks the first route without a
// draw; the route flag of a route walked backwards; the event a bound unit's behaviour is offered.
constexpr uint32_t UNIT_ROUTES = 5;
constexpr int32_t ROUTE_SURE_WEIGHT = 100;
constexpr uint32_t ROUTE_FLAG_BACKWARDS = 0x200;
constexpr uint32_t ROUTE_BOUND_EVENT = 6;
// The entries of a unit spawner's list of units.
constexpr uint32_t ACTION_SPAWNER_UNITS = 100;
// The spawn-ahead action: the spawner goes this far ahead of the first player's entity unless the
// record says otherwise, and stays this far inside every face of the level's box (a value of the
// game data whose place is not known: a small distance, so that the units do not spawn against
// the box's walls).
constexpr float SPAWN_AHEAD_DISTANCE = 2000.0f;
inline constexpr ChosenValue<float> SPAWN_AHEAD_BOUNDS_MARGIN{50.0f};
// The unit record flags the unit record actions set or clear: the command lock and the choice
// between the two command set-ups.
constexpr uint32_t UNIT_FLAG_COMMAND_LOCK = 0x40, UNIT_FLAG_COMMAND_MODE = 0x08;
// An order word with this bit clears an entity's order.
constexpr uint32_t ORDER_WORD_CLEAR = 0x10;
// The unit group kill: flags 2 and an amount no unit survives (10000000.0, 0x4B189680).
constexpr uint32_t UNIT_KILL_DAMAGE_FLAGS = 2;
constexpr float UNIT_KILL_DAMAGE = 10000000.0f;
