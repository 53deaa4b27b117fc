// Guest addresses of the player slots and the values the player camera chooses itself.
#pragma once
#include <cstdint>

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
constexpr uint32_t SCREEN_GROUP = 13, MODE3_SCREEN_CLASS = 3, STATUS_SCREEN_CLASS = 10;
constexpr int32_t PANEL_WIDTH = 300, PANEL_HEIGHT = 230, PANEL_STYLE = 15;

// The four per-port pad records.
constexpr uint32_t PAD_RECORDS_ADDR = 0x002BE140;
constexpr uint32_t PAD_RECORD_STRIDE = 0x210;

// Command input: the request window of the latched modes, the stick repeat delay and the
// shortest interval between automatic target updates.
constexpr uint32_t REQUEST_WINDOW_MS = 500, STICK_REPEAT_MS = 500, AWARENESS_INTERVAL_MS = 200;
// A stick axis counts as deflected past this magnitude (the game image's value is not located
// yet; half travel is the dead zone chosen here).
constexpr float COMBO_THRESHOLD = 0.5f;
constexpr uint32_t MSG_REQUEST = 1005;
constexpr uint32_t CMD_BITS_A = 0x14, CMD_BITS_B = 0x18, CMD_BITS_ACTION = 0x20;
constexpr uint32_t LATCHED_MODE_A = 6, LATCHED_MODE_B = 8;
