// Level script, props and large objects: fixed values of the code.
#pragma once
#include <cstdint>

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

// ---------------------------------------------------------------- the spt resource type
constexpr uint32_t SPT_TYPE = 34;
constexpr uint32_t SPT_TAG = 0x00747073;  // "spt"
constexpr uint32_t SPT_TYPE_FLAGS = 1;
constexpr uint32_t SPT_TYPE_SLOTS = 4;
// The type's file-extension text: the game keeps it at an address we are not given, so ours is
// chosen; the level builder writes its gameplay data under it.
constexpr char SPT_FOLDER_TEXT[] = "spt";
constexpr uint32_t SPT_FOLDER_TEXT_BYTES = 9;
