// Guest addresses of the player slots and the values the player camera chooses itself.
#pragma once
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"  // PAD_RECORDS_ADDR, PAD_RECORD_STRIDE
#include "game/object_framework/entity_base.h"  // flag bits
#include "game/object_framework/object_framework_constants.h"  // SCREEN_GROUP
#include "game/object_framework/object_group_ids.h"
#include "game/render_front_end/view_constants.h"  // SECOND_PLAYER_HANDLE_ADDR, PLAYER_COUNT_ADDR
#include "runtime/guest_memory.h"

// Values the game image holds at known addresses, read there at each use: the follow camera's
// half turn (added on a half-turn request and the upper bound of its turn angle) and the aiming
// mode's charge step per update.
constexpr uint32_t HALF_TURN_ADDR = 0x0018F548;
constexpr uint32_t AIM_CHARGE_STEP_ADDR = 0x00190078;
inline float K_HALF_TURN() { return guest_read<float>(HALF_TURN_ADDR); }
inline float K_AIM_CHARGE_STEP() { return guest_read<float>(AIM_CHARGE_STEP_ADDR); }

// Every projection of a player view uses this field of view unless a mode routine sets another.
constexpr float DEFAULT_FOV_DEGREES = 65.0f;
// The pad and vibration tables hold one entry per controller port.
constexpr uint32_t CONTROLLER_PORTS = 4;
// Levels with a world store the port raised by this amount in the controller's port word.
constexpr uint32_t WORLD_PORT_OFFSET = 4;
// Class slot of the entity created for a player when the level data names none.
constexpr uint32_t DEFAULT_SPAWN_CLASS = 28;
constexpr float INITIAL_AIM_ZOOM = 0.3f;

// Classes of the objects a view owns: the panel (in ELEMENT_GROUP) and the screens.
constexpr uint32_t PANEL_CLASS = 0;
constexpr uint32_t MODE3_SCREEN_CLASS = 3, STATUS_SCREEN_CLASS = 10;  // in SCREEN_GROUP
constexpr int32_t PANEL_WIDTH = 300, PANEL_HEIGHT = 230, PANEL_STYLE = 15;

// Command input: the request window of the latched modes, the stick repeat delay and the
// shortest interval between automatic target updates.
constexpr uint32_t REQUEST_WINDOW_MS = 500, STICK_REPEAT_MS = 500, AWARENESS_INTERVAL_MS = 200;
// A stick axis counts as deflected past this magnitude (the game image's value is not located
// yet; half travel is the dead zone chosen here).
constexpr float COMBO_THRESHOLD = 0.5f;
constexpr uint32_t CMD_BITS_A = 0x14, CMD_BITS_B = 0x18, CMD_BITS_ACTION = 0x20;
constexpr uint32_t LATCHED_MODE_A = 6, LATCHED_MODE_B = 8;

// Tuning of the aiming mode (the charge step is the image's, above). The game image holds these
// values at addresses not located yet; until they are read from there, these are chosen so that
// a full stick or trigger moves the zoom, pitch and turn across their range in about half a
// second of 33 ms steps.
struct AimTuning {
  float full_press = 1.0f;          // upper limit of zoom, pitch and turn
  float combo_factor = -1.0f;       // lower limit of pitch and turn
  float press_threshold = 0.001f;   // rates, kicks and turns below it become 0
  float fall_margin = 30.0f;        // pitch to view tilt; height margin of the fall check
  float zoom_gain = 0.02f;
  float zoom_falloff = 0.5f;
  float zoom_rate_min = -0.1f, zoom_rate_max = 0.1f;
  float fov_wide = 65.0f, fov_zoom_span = 50.0f;
  float rate_damping = 0.8f;
  float pitch_gain = 0.02f;
  float turn_falloff = 0.7f;
  float pitch_rate_min = -0.1f, pitch_rate_max = 0.1f;
  float yaw_gain = 0.05f;
  float yaw_rate_min = -0.5f;
  float yaw_damping = 0.8f;
  float vibration_scale = 100.0f;
  float pitch_kick_base = 0.02f, yaw_kick_base = 0.02f, yaw_kick_gain = 0.1f;
  float kick_falloff = 0.5f;
  float kick_decay_base = 0.6f;
};
inline constexpr AimTuning AIM_TUNING{};
constexpr uint32_t AIM_VIBRATION_EFFECT = 15;
// The follow camera logs when the entity of a view sets off (it has gone this far across the
// ground from where it stood) and when it comes to rest again (it has moved less than the still
// step at this many computations in a row, about half a second of 33 ms steps): one line for each,
// never one per frame. Its view's first rest is told once too, after the same count of
// computations with the view's pose exactly the same.
constexpr float FOLLOW_SET_OFF_DISTANCE = 1.0f, FOLLOW_STILL_STEP = 0.001f;
constexpr uint32_t FOLLOW_STILL_COUNT = 15;
// Likewise when the entity has turned on the spot or on the move (its heading has gone this many
// degrees from where it last faced) and turns no more (less than the still turn at the same count
// of computations in a row): one line at the end of each turn, with the heading it faces.
constexpr float FOLLOW_TURN_START_DEG = 0.5f, FOLLOW_STILL_TURN_DEG = 0.01f;
// The camera class's level box until a level sets it.
constexpr float CAMERA_BOUNDS_EXTENT = 50000.0f;

// Stepped drive mode: one step of the drive value (the image uses one constant for this and the
// stick dead zone), its ceiling, the repeat delay of a held button, the floor value of the
// analog input, and the fall request sent under mode code 3.
constexpr float STEP_SIZE = COMBO_THRESHOLD;
constexpr float STEP_MAX = 1.0f;
constexpr uint32_t STEP_REPEAT_MS = 1000;
constexpr uint32_t FLOOR_VALUE_BITS = 0x3DCCCCCD;  // 0.1f
constexpr uint32_t FALL_REQUEST_VALUE = 2, FALL_REQUEST_MODE = 3;

// Node-mounted views: the zoom word on entry, the transition length of view modes 4 and 5, and
// the pitch clamp. The pitch bounds, pitch scale and field-of-view line are image constants not
// located yet; these values keep the entry view at the default 65 degrees at zoom 0.
constexpr float NODE_VIEW_ZOOM = 0.3f;
constexpr int32_t NODE_VIEW_BLEND_MS = 500;
constexpr float NODE_VIEW_PITCH_CLAMP = 60.0f;
constexpr float NODE_VIEW_PITCH_LOW = -60.0f, NODE_VIEW_PITCH_HIGH = 60.0f, NODE_VIEW_PITCH_SCALE = 1.0f / 60.0f;
constexpr float NODE_VIEW_FOV_BASE = 65.0f, NODE_VIEW_FOV_SLOPE = 50.0f;

// The placement answer's size.
constexpr uint32_t PLACEMENT_LENGTH = 48;

// A player without an entity waits this long in game time before it respawns.
constexpr uint32_t RESPAWN_DELAY_MS = 3000;

// Follow camera. Angles are in the camera's angle unit (degrees): the full turn, the lowest
// turn kept (the half turn is the image's, above), the angle scale into radians. The anchor ray
// reaches this far above the anchor height so a ceiling just above it still shortens the
// anchor; the turn eases back at a rate that shrinks with the angle and snaps to 0 below a few
// degrees. The game image keeps these at addresses not located yet; these are the values chosen
// here.
struct FollowTuning {
  float full_turn = 360.0f, turn_min = -180.0f;
  float anchor_clearance = 2.0f;
  float backoff_limit = 90.0f, backoff_base = 1.0f;
  float ease_freq = 0.0174532925f, ease_rate = 12.0f;
  float ease_bias = AIM_TUNING.yaw_gain;  // one image constant with the aiming yaw gain
  float snap = AIM_TUNING.full_press;     // one image constant with the full press
};
inline constexpr FollowTuning FOLLOW_TUNING{};
constexpr float FOLLOW_SWEEP_RADIUS = 4.0f;
constexpr uint32_t FOLLOW_RAY_IGNORE_MASK = 0x19FD5, FOLLOW_SWEEP_IGNORE_MASK = 0x19FD1;
// The edge word of a pad record that resets the follow camera's user angles and offsets.
constexpr uint32_t PAD_CAMERA_RESET = 0x16C;

// The camera class's sounds: the sound names of the image (not located yet; these are the names
// the project's sound data uses), the two lists' sizes and distances.
inline constexpr const char* CAMERA_SOUND_A_NAME = "camera_view";
inline constexpr const char* ACTION_REFUSED_SOUND_NAME = "action_refused";
inline constexpr const char* LOCKED_CONTROL_SOUND_NAME = "control_locked";
inline constexpr const char* LINK_SOUND_NAME = "unit_link";
constexpr int32_t LOCKED_CONTROL_SOUNDS = 8, LINK_SOUNDS = 2;
constexpr float LOCKED_CONTROL_NEAR = 100.0f, LOCKED_CONTROL_FAR = 200.0f;
constexpr float LINK_SOUND_NEAR = 500.0f, LINK_SOUND_FAR = 1000.0f;
constexpr uint32_t CAMERA_CLASS_DATA_VERSION = 3, CAMERA_CLASS_FLAGS = 1;

// The controller's tick: the link sound's shortest spacing, the hold check's delay and its
// damage message, and the scene flag that marks a respawned entity.
constexpr uint32_t LINK_SOUND_SPACING_MS = 165, HOLD_CHECK_MS = 250;
// The link sound plays while the entity's fire-accepted bit is set.
constexpr uint32_t ENTITY_LINK_SOUND = ENTITY_FLAG_FIRE_ACCEPTED, HOLD_CHECK_GAME_FLAG = 0x4000;
constexpr float HOLD_DAMAGE_AMOUNT = 100000.0f;
constexpr uint32_t SPAWN_MARK_FLAG = 0x10;
constexpr uint32_t PAD_HOLD_TRIGGER = 0x38;

// Respawn: the entity group and its default class, the spawn mark's length, the class that is
// neither remapped nor given a weapon-mount mark, the push of the other player's entity, the world-object classes of
// player starts and spawn points and the mode of a spawn point.
constexpr uint32_t WORLD_START_CLASS = 1, SPAWN_POINT_CLASS = 10, SPAWN_POINT_MODE = 7;
constexpr uint32_t SPAWN_MARK_MS = 4000, SPAWN_MARK_TICK_MS = 3000, NO_MOUNT_MARK_CLASS = 24;
constexpr float PUSH_RADIUS = 60.0f, PUSH_SCATTER = 0.5f, PUSH_STRENGTH = 125000.0f;
constexpr uint32_t PUSH_STEPS = 25;

// Ground test of the action button: the entity must be nearly still and stand on ground of the
// two categories below its ground-test node. The speeds, ray length and node name are image
// values not located yet.
constexpr float GROUND_TEST_MAX_SPEED = 1.0f, GROUND_TEST_MAX_VSPEED = 1.0f, GROUND_TEST_RAY_LENGTH = 20.0f;
constexpr float GROUND_TEST_RAISE = 3.5f;
constexpr uint32_t GROUND_TEST_MASK = 0xFFFF8FE1, GROUND_TEST_MASK_FLAGGED = 0xFFFF8FE5;
constexpr uint32_t GROUND_TEST_HIT_CATEGORIES = 0x4002, GROUND_TEST_CATALOGUE_FLAG = 0x100;
inline constexpr const char* GROUND_TEST_NODE_NAME = "ground";
// The model node the node-mounted views look from (a text of the game image; chosen here as the
// other node and sound names are, until they are read from there).
inline constexpr const char* CAMERA_NODE_NAME = "camera";
// The slot-table entries that carry a player's 22 button words.
constexpr int32_t PAD_WORD_SLOT_FIRST = 70, PAD_WORD_SLOTS = 22;
constexpr uint32_t PAD_BUTTON_WORDS = 0x60;

// Level bounds limiter: band depth thresholds and steering factors (image values not located
// yet; chosen so a face turns the entity away within the band).
// The low-side enter and stay values and the low steering limit are the image constants the
// aiming mode also uses (yaw gain, kick falloff, the combination factor).
struct BoundsTuning {
  float enter_high = 0.1f, stay_high = 0.0f;
  float enter_low = AIM_TUNING.yaw_gain, stay_low = AIM_TUNING.kick_falloff;
  float reverse_threshold = -0.001f;
  float steer_low_limit = AIM_TUNING.combo_factor, steer_low_factor = -1.0f, steer_high_factor = 1.0f;
  float input_2c_limit = 1.0f;
};
inline constexpr BoundsTuning BOUNDS_TUNING{};

// Target selection: the shortest spacing of selection steps.
constexpr uint32_t SELECT_REPEAT_MS = 200;

// Pad-mapping modes: the request of the fall check and the mode code it is sent under.
constexpr uint32_t BASIC_FALL_REQUEST_MODE = 1;
// Combination mode: the factor applied once to the entity's +0x54 and the entity's mark.
constexpr float COMBO_FACTOR = AIM_TUNING.combo_factor;
constexpr uint32_t ENTITY_COMBO_MARK = ENTITY_FLAG_BANK_WRAP;
