// Guest addresses of the player slots and the values the player camera chooses itself.
#pragma once
#include <cstdint>

#include "generated/game_shell/game_shell_constants.h"  // PAD_RECORDS_ADDR, PAD_RECORD_STRIDE
#include "generated/object_framework/object_framework_constants.h"  // SCREEN_GROUP
#include "generated/render_front_end/view_constants.h"  // SECOND_PLAYER_HANDLE_ADDR, PLAYER_COUNT_ADDR

constexpr uint32_t FIRST_PLAYER_HANDLE_ADDR = 0x001BC980;

// Every projection of a player view uses this field of view unless a mode routine sets another.
constexpr float DEFAULT_FOV_DEGREES = 65.0f;
// The pad and vibration tables hold one entry per controller port.
constexpr uint32_t CONTROLLER_PORTS = 4;
// Levels with a world store the port raised by this amount in the controller's port word.
constexpr uint32_t WORLD_PORT_OFFSET = 4;
// Class slot of the entity created for a player when the level data names none.
constexpr uint32_t DEFAULT_SPAWN_CLASS = 28;
constexpr float INITIAL_AIM_ZOOM = 0.3f;

// Object groups and classes of the objects a view owns.
constexpr uint32_t PANEL_GROUP = 12, PANEL_CLASS = 0;
constexpr uint32_t MODE3_SCREEN_CLASS = 3, STATUS_SCREEN_CLASS = 10;  // in SCREEN_GROUP
constexpr int32_t PANEL_WIDTH = 300, PANEL_HEIGHT = 230, PANEL_STYLE = 15;

// Command input: the request window of the latched modes, the stick repeat delay and the
// shortest interval between automatic target updates.
constexpr uint32_t REQUEST_WINDOW_MS = 500, STICK_REPEAT_MS = 500, AWARENESS_INTERVAL_MS = 200;
// A stick axis counts as deflected past this magnitude (the game image's value is not located
// yet; half travel is the dead zone chosen here).
constexpr float COMBO_THRESHOLD = 0.5f;
constexpr uint32_t MSG_REQUEST = 1005;
constexpr uint32_t CMD_BITS_A = 0x14, CMD_BITS_B = 0x18, CMD_BITS_ACTION = 0x20;
constexpr uint32_t LATCHED_MODE_A = 6, LATCHED_MODE_B = 8;

// Tuning of the aiming mode. The game image holds these values at addresses not located yet;
// until they are read from there, these are chosen so that a full stick or trigger moves the
// zoom, pitch and turn across their range in about half a second of 33 ms steps.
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
  float charge_step = 0.05f;
  float vibration_scale = 100.0f;
  float pitch_kick_base = 0.02f, yaw_kick_base = 0.02f, yaw_kick_gain = 0.1f;
  float kick_falloff = 0.5f;
  float kick_decay_base = 0.6f;
};
inline constexpr AimTuning AIM_TUNING{};
constexpr uint32_t AIM_VIBRATION_EFFECT = 15;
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

// The message asking an object for its model handle; the placement answer's size.
constexpr uint32_t MSG_GET_MODEL = 0xF006;
constexpr uint32_t PLACEMENT_LENGTH = 48;

// A player without an entity waits this long in game time before it respawns.
constexpr uint32_t RESPAWN_DELAY_MS = 3000;
