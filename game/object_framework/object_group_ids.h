// The game's object groups: one table for the whole game, each group with one number and one
// name. A group's classes share one class registry (class_registration.h); a handle's group bits
// say which group its object is of.
//
//    1 PLAYER_GROUP       the player objects (the camera controllers)
//    2 ENTITY_GROUP       the entities (every entity family's classes)
//    3 WEAPON_GROUP       the weapon classes entities mount
//    4 EFFECT_GROUP       the spawned effect classes
//    5 GROUP5             the level's large and destructible objects (group5_records.h)
//    6 PROP_GROUP         the props
//    7 LEVELSCRIPT_GROUP  the level script
//    8 CONDITION_GROUP    the script conditions
//    9 ACTION_GROUP       the script actions
//   10 BEHAVIOUR_GROUP    the behaviours an entity owns
//   11 WORLD_GROUP        the level-placed world objects
//   12 ELEMENT_GROUP      the screen elements
//   13 SCREEN_GROUP       the screens
//
// OBJECT_GROUPS(X) lists every row as X(number, name); scripts/check-names.py checks that each
// number and each name appears once and that no group constant is defined anywhere else.
#pragma once
#include <cstdint>

#define OBJECT_GROUPS(X)      \
  X(1, PLAYER_GROUP)          \
  X(2, ENTITY_GROUP)          \
  X(3, WEAPON_GROUP)          \
  X(4, EFFECT_GROUP)          \
  X(5, GROUP5)                \
  X(6, PROP_GROUP)            \
  X(7, LEVELSCRIPT_GROUP)     \
  X(8, CONDITION_GROUP)       \
  X(9, ACTION_GROUP)          \
  X(10, BEHAVIOUR_GROUP)      \
  X(11, WORLD_GROUP)          \
  X(12, ELEMENT_GROUP)        \
  X(13, SCREEN_GROUP)

#define VEXLIN_OBJECT_GROUP_ID(number, name) inline constexpr uint32_t name = (number);
OBJECT_GROUPS(VEXLIN_OBJECT_GROUP_ID)
#undef VEXLIN_OBJECT_GROUP_ID
