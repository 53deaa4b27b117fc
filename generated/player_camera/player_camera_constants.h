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
