// The game's message ids: one table for the whole game, each id with one number and one name.
//
// The rows are grouped by the families that define them (the system messages of the object
// framework, the game-wide block, the entity block, and the blocks of the script conditions and
// actions, the world objects, the screen elements and the screens). A message is sent to one
// object and handled by that object's class; where one id means different things to different
// receivers, the handler of each receiver says what it means there, and the lines above each
// group list the meanings known. Where other texts name an id differently, the other names are
// given after "also:"; the name in the row is the one its receivers' handling is written under.
//
// GAME_MESSAGES(X) lists every row as X(number, name); scripts/check-names.py checks that each
// number and each name appears once and that no message id is written anywhere else.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- system messages
// Sent by the object framework itself.
//   0xFFF9 MSG_INIT         a new object is set up; data = its creation record
//   0xFFFA MSG_DESTROY      the object is being destroyed; data = a 32-bit allow word (0 refuses)
//   0xFFFB MSG_TIMER        the object's instance timer ran out
//   0xFFFC MSG_STATE_EXIT   delivered in the old state when a state change is applied
//   0xFFFD MSG_STATE_ENTER  delivered in the new state right after MSG_STATE_EXIT
//   0xFFFE MSG_DESTRUCT     the slot is released with its pool (in DEFAULT_STATE)
//   0xFFFF MSG_CONSTRUCT    a never-used slot is constructed; data = the creation record
#define SYSTEM_MESSAGES(X) \
  X(0xFFF9, MSG_INIT)      \
  X(0xFFFA, MSG_DESTROY)   \
  X(0xFFFB, MSG_TIMER)     \
  X(0xFFFC, MSG_STATE_EXIT) \
  X(0xFFFD, MSG_STATE_ENTER) \
  X(0xFFFE, MSG_DESTRUCT)  \
  X(0xFFFF, MSG_CONSTRUCT)

// ---------------------------------------------------------------- game-wide messages (0xF000-0xF00B)
//   0xF000 MSG_SET_PLACEMENT     take over a placement (orientation and position)
//   0xF001 MSG_DAMAGE            damage; data = the DamagePayload
//   0xF002 MSG_CONTACT           a collision contact
//   0xF003 MSG_GET_PLACEMENT     the receiver fills a 48-byte placement record
//   0xF004 MSG_CLONE             the receiver makes a copy of itself and writes the copy's handle
//                                into the second word of the 8-byte data record
//   0xF005 MSG_BEHAVIOUR_REPORT  a behaviour object reports to the entity it steers (8 bytes: kind,
//                                outcome); the entity updates its unit record's flag words.
//                                also: MSG_UNIT_FLAGS
//   0xF006 MSG_GET_INSTANCE      the receiver writes the ResourceHandle of its scene instance (an
//                                entity's or a player object's: its model) into the data word.
//                                also: MSG_GET_MODEL, MSG_INSTANCE_QUERY, MSG_GET_SCENE_INSTANCE
//   0xF007 MSG_ROUTE_POINT       data = a point index: the entity copies that point of its unit's
//                                route into its unit record. also: MSG_SELECT_POINT, MSG_PATH_POINT
//   0xF009 MSG_REPLACE_HANDLES   a 16-byte record of two (old handle, new handle) pairs: script
//                                conditions and actions replace their references; the level script
//                                passes it on to its conditions and actions.
//                                also: MSG_ACTION_REBIND, MSG_REMAP_HANDLES
//   0xF00A MSG_PAD_CONNECTION    a controller came or went (12-byte record: time, change code, port)
//   0xF00B MSG_ANIM_START        data = an animation handle the receiver starts on its model
#define GAME_WIDE_MESSAGES(X)     \
  X(0xF000, MSG_SET_PLACEMENT)    \
  X(0xF001, MSG_DAMAGE)           \
  X(0xF002, MSG_CONTACT)          \
  X(0xF003, MSG_GET_PLACEMENT)    \
  X(0xF004, MSG_CLONE)            \
  X(0xF005, MSG_BEHAVIOUR_REPORT) \
  X(0xF006, MSG_GET_INSTANCE)     \
  X(0xF007, MSG_ROUTE_POINT)      \
  X(0xF009, MSG_REPLACE_HANDLES)  \
  X(0xF00A, MSG_PAD_CONNECTION)   \
  X(0xF00B, MSG_ANIM_START)

// ---------------------------------------------------------------- entity messages (1, 2, 1000-1011)
//   1    MSG_SALVO_SPENT     a guided-projectile group's note to itself: its last sub-projectile
//                            has detonated; to an opening entity class: open
//   2    MSG_CLOSE           to an opening entity class: close
//   1000 MSG_LINK            between an entity and its player object: the player object links
//                            itself, the entity answers with a camera-mode code; to a weapon, its
//                            fire request (the FireRequestRecord); to a prop, a pick-up
//   1001 MSG_SALVO_REQUEST   to a launcher weapon, the salvo request under the shared launch
//                            budget (the 60-byte request record); to a prop being carried, its
//                            release
//   1003 MSG_UNIT_CALLBACK   the entity hands the data (a timed entry) to its unit record's
//                            routine. also: MSG_UNIT_COMMAND
//   1004 MSG_UNIT_SIGNAL     data = one word, 1 signal on, 0 off; the owner entity sends it to itself
//   1005 MSG_MODE_REQUEST    a one-word request whose meaning is the receiver's: a steady state
//                            (the players' entities), idle or active, a weapon-mode step (data 2)
//                            or a movement mode (the smaller families), the mode of a single class.
//                            also: MSG_REQUEST, MSG_SET_MODE
//   1006 MSG_ACTIVATE        from the player object to the entity it takes: deploy, raise the aim
//                            rig, switch the aim nodes on; from the unit layer to its owner: a
//                            live target was gained. also: MSG_ENGAGE, MSG_TARGET_GAINED
//   1007 MSG_DEACTIVATE      the counterpart of 1006: undeploy, lower the aim rig, aim nodes off;
//                            from the unit layer: the target was lost.
//                            also: MSG_DISENGAGE, MSG_TARGET_LOST
//   1008 MSG_PLAY_ACTION_ANIM  a class animation (the single classes' action animation, a slot of
//                            the smaller families' animation set); from the unit layer to its
//                            owner: switch its kind. also: MSG_CLASS_ANIM, MSG_KIND_SWITCH
//   1009 MSG_SET_WEAPON_MODE data = the weapon mode (or weapon set) to take. also: MSG_SET_WEAPON_SET
//   1011 MSG_SUSPENDED       the object has just been suspended by a level-script action; the
//                            players' entities go back to their first state
#define ENTITY_MESSAGES(X)         \
  X(1, MSG_SALVO_SPENT)            \
  X(2, MSG_CLOSE)                  \
  X(1000, MSG_LINK)                \
  X(1001, MSG_SALVO_REQUEST)       \
  X(1003, MSG_UNIT_CALLBACK)       \
  X(1004, MSG_UNIT_SIGNAL)         \
  X(1005, MSG_MODE_REQUEST)        \
  X(1006, MSG_ACTIVATE)            \
  X(1007, MSG_DEACTIVATE)          \
  X(1008, MSG_PLAY_ACTION_ANIM)    \
  X(1009, MSG_SET_WEAPON_MODE)     \
  X(1011, MSG_SUSPENDED)

// ---------------------------------------------------------------- script conditions and actions
//   8000 MSG_EVALUATE         the level script asks a condition; data = a reply word that the
//                             condition fills with its flag word (bit 1: the result).
//                             also: MSG_CONDITION_EVALUATE
//   9000 MSG_ACTION_EXECUTE   a script action performs its action
//   9001 MSG_ACTION_UNDO      a script action undoes what it did
//   9002 MSG_ACTION_DESCRIBE  a script action describes itself
#define SCRIPT_MESSAGES(X)        \
  X(8000, MSG_EVALUATE)           \
  X(9000, MSG_ACTION_EXECUTE)     \
  X(9001, MSG_ACTION_UNDO)        \
  X(9002, MSG_ACTION_DESCRIBE)

// ---------------------------------------------------------------- world objects (11000-11004, 11150)
//   11000 MSG_WORLD_RELAY      a 20-byte record that travels down a subtree of world objects
//   11001 MSG_WORLD_TRANSFORM  the object's position or orientation changed
//   11002 MSG_WORLD_SWITCH     one word: the switch state (1 on, 0 toggle, other values off); the
//                              level script switches itself and its children with it.
//                              also: MSG_SET_ENABLED
//   11003 MSG_WORLD_QUERY      the receiver writes the handle it holds (its light, sky instance,
//                              compound) into the data word
//   11004 MSG_WORLD_COPY_INTO  data = the handle of another object of the class to copy into
//   11150 MSG_SPAWN_REQUEST    a unit spawner runs one spawn step
#define WORLD_OBJECT_MESSAGES(X)    \
  X(11000, MSG_WORLD_RELAY)         \
  X(11001, MSG_WORLD_TRANSFORM)     \
  X(11002, MSG_WORLD_SWITCH)        \
  X(11003, MSG_WORLD_QUERY)         \
  X(11004, MSG_WORLD_COPY_INTO)     \
  X(11150, MSG_SPAWN_REQUEST)

// ---------------------------------------------------------------- screen elements and screens
//   12000 MSG_ELEMENT_SCENE_BEGIN  forwarded form of 13000, from a screen to its elements
//   12001 MSG_ELEMENT_SCENE_END    forwarded form of 13001; the camera view sends it to its panel
//                                  element after the view's scene lists are drawn
//   12002 MSG_ELEMENT_DRAW         draw the element; data = the address of the sending screen's handle
//   12003 MSG_ELEMENT_SELECT       from a screen to an element. also: MSG_ELEMENT_HIGHLIGHT
//   12004 MSG_ELEMENT_DESELECT     the counterpart. also: MSG_ELEMENT_UNHIGHLIGHT
//   13000 MSG_SCREEN_SCENE_BEGIN   the 3-D view has started drawing
//   13001 MSG_SCREEN_SCENE_END     the scene lists are drawn; the view is about to end
//   13002 MSG_SCREEN_DRAW          draw the screen in 2-D
//   13003 MSG_SCREEN_UPDATE        one update step
//   13004 MSG_SCREEN_ELEMENT_ACTIVE    an element to its owner screen: it became active.
//                                  also: MSG_ELEMENT_SELECTED
//   13005 MSG_SCREEN_ELEMENT_INACTIVE  the counterpart. also: MSG_ELEMENT_DESELECTED
//   13006 MSG_SCREEN_FOCUS         to the screen that screen_activate makes current
//   13007 MSG_SCREEN_FOCUS_BACK    to the current screen when another is activated with flag 0
//   13008 MSG_SCREEN_CHILD_CLOSED  from a closing screen to its owner
#define SCREEN_MESSAGES(X)                 \
  X(12000, MSG_ELEMENT_SCENE_BEGIN)        \
  X(12001, MSG_ELEMENT_SCENE_END)          \
  X(12002, MSG_ELEMENT_DRAW)               \
  X(12003, MSG_ELEMENT_SELECT)             \
  X(12004, MSG_ELEMENT_DESELECT)           \
  X(13000, MSG_SCREEN_SCENE_BEGIN)         \
  X(13001, MSG_SCREEN_SCENE_END)           \
  X(13002, MSG_SCREEN_DRAW)                \
  X(13003, MSG_SCREEN_UPDATE)              \
  X(13004, MSG_SCREEN_ELEMENT_ACTIVE)      \
  X(13005, MSG_SCREEN_ELEMENT_INACTIVE)    \
  X(13006, MSG_SCREEN_FOCUS)               \
  X(13007, MSG_SCREEN_FOCUS_BACK)          \
  X(13008, MSG_SCREEN_CHILD_CLOSED)

#define GAME_MESSAGES(X)   \
  SYSTEM_MESSAGES(X)       \
  GAME_WIDE_MESSAGES(X)    \
  ENTITY_MESSAGES(X)       \
  SCRIPT_MESSAGES(X)       \
  WORLD_OBJECT_MESSAGES(X) \
  SCREEN_MESSAGES(X)

#define VEXLIN_MESSAGE_ID(number, name) inline constexpr uint32_t name = (number);
GAME_MESSAGES(VEXLIN_MESSAGE_ID)
#undef VEXLIN_MESSAGE_ID
