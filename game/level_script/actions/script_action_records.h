// Script actions (group 9): the per-class rows of the family and the bodies of the built classes.
// Every body starts with the ScriptActionHead of the object framework.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_memory.h"

// One row per built class: its slot, body, accepted record version, default name, the reader of
// its own record fields after the common part, its defaults after MSG_INIT, what executing does,
// what MSG_DESTROY releases, and whether it follows MSG_REPLACE_HANDLES; then what MSG_ACTION_UNDO
// does (null: accepted without effect, unless the class does not answer it at all), what
// MSG_ACTION_DESCRIBE writes (null: not answered), the class load and unload routine words (null:
// the empty routine).
struct ActionClassRow {
  uint32_t slot;
  uint32_t body_size;
  int32_t data_version;
  const char* default_name;
  void (*read_fields)(uint32_t stream, uint32_t handle, uint32_t class_version) = nullptr;
  void (*init_fields)(uint32_t body) = nullptr;
  void (*execute)(uint32_t handle, uint32_t body);
  void (*release)(uint32_t handle, uint32_t body) = nullptr;
  bool retarget = false;
  void (*undo)(uint32_t handle, uint32_t body) = nullptr;
  bool answers_undo = true;
  void (*describe)(uint32_t handle, uint32_t body, uint32_t buffer) = nullptr;
  uint32_t (*class_load)() = nullptr;
  uint32_t (*class_unload)() = nullptr;
};
// The row of a class slot, or null for a slot not built yet.
const ActionClassRow* action_class_row(uint32_t slot);

void register_group9_body(uint32_t registry);
uint32_t action_class_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t action_class_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);

// Shared readers of the class fields: `param` always present, or present from record version 1 on
// (an older record keeps MSG_INIT's value).
void action_read_param(uint32_t stream, uint32_t handle, uint32_t class_version);
void action_read_param_from_v1(uint32_t stream, uint32_t handle, uint32_t class_version);
// Marks the action done, when it still resolves (its work may have moved the pool).
void action_set_done(uint32_t handle);
// The entity a player object controls, 0 when the player object is gone.
uint32_t action_controlled_entity(uint32_t player);
// Writes one line of description into the caller's buffer (at most ACTION_DESCRIBE_BYTES).
void action_describe_line(uint32_t buffer, const char* format, ...);
// The text a description shows for a target: its formatted name, or a fixed text for none.
const char* action_target_text(uint32_t target);
// An old record's literal text of `n` bytes bound to the UI text table: the index of the entry
// holding that text, made under a fresh key when no entry does. False for an empty text (the
// field keeps its value).
bool legacy_text_reference(uint32_t stream, uint32_t n, int32_t& index);
// Reads a resource record into a body field (released again when the action is gone).
void action_read_resource(uint32_t stream, uint32_t handle, size_t field_offset);

// The actions whose only class field is one word: `param` (the damage amount, the switch mode,
// the music track, the player block bits, the hit points, an entity message's value).
struct ParamActionBody {
  ScriptActionHead head;
  uint32_t param;
};
static_assert(sizeof(ParamActionBody) == 84);
inline ParamActionBody& param_action(uint32_t body) { return guest_ref<ParamActionBody>(body); }

// The event-slot action (slot 8): sets or clears one event slot.
struct EventSlotActionBody {
  ScriptActionHead head;
  int32_t slot_index;         // an event slot 0..79, or a place 0..15 of the owning script's list
  uint32_t value_c;           // the slot's show word
  uint32_t value_b;           // the slot's rate
  uint32_t value_a;           // the slot's value
  uint32_t set_slot;          // 0: clear the slot
  uint32_t use_script_table;  // non-zero: `slot_index` is a place of the owning script's list
};
static_assert(sizeof(EventSlotActionBody) == 104 && offsetof(EventSlotActionBody, use_script_table) == 100);
void action8_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action8_init_fields(uint32_t body);
void action8_execute(uint32_t handle, uint32_t body);
void action8_release(uint32_t handle, uint32_t body);

// The level-end action (slot 10): starts the end of the level.
struct LevelEndActionBody {
  ScriptActionHead head;
  char note[64];  // read from the level data; nothing reads it
};
static_assert(sizeof(LevelEndActionBody) == 144);
void action10_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action10_execute(uint32_t handle, uint32_t body);

// The level-end action (slot 10) shares its file with the damage action (slot 5: MSG_DAMAGE with
// `param` as the amount to the first target) and the switch action (slot 0: `param` as the mode,
// 0 over, 1 on, 2 off, sent as message 11002 to the first target).
void action5_init_fields(uint32_t body);
void action5_execute(uint32_t handle, uint32_t body);
void action5_describe(uint32_t handle, uint32_t body, uint32_t buffer);
void action0_execute(uint32_t handle, uint32_t body);
void action0_undo(uint32_t handle, uint32_t body);
void action0_describe(uint32_t handle, uint32_t body, uint32_t buffer);

// The objective result action (slot 7): records an objective's result, shows its notice, and may
// end and win the level.
struct ObjectiveResultActionBody {
  ScriptActionHead head;
  int32_t objective_index;
  uint32_t show_message;
  uint32_t result;  // 0 failed, other achieved
  uint32_t end_level;
  uint32_t level_success;
  int32_t text_id;
  char speech_name[260];
  uint32_t resource;
  uint32_t extra;  // read from version-4 records; nothing reads it
};
static_assert(sizeof(ObjectiveResultActionBody) == 372 && offsetof(ObjectiveResultActionBody, speech_name) == 104);
static_assert(offsetof(ObjectiveResultActionBody, resource) == 364);
void action7_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action7_init_fields(uint32_t body);
void action7_execute(uint32_t handle, uint32_t body);
void action7_release(uint32_t handle, uint32_t body);
void action7_describe(uint32_t handle, uint32_t body, uint32_t buffer);
void action7_load();
void action7_unload();

// The objective set-up action (slot 6): fills one objective entry and may announce it.
struct ObjectiveSetupActionBody {
  ScriptActionHead head;
  int32_t objective_index;
  int32_t text_id;
  int32_t second_text_id;
  uint32_t announce;
  uint32_t required;
  char speech_name[260];
  uint32_t resource;
  uint32_t extra;  // read from version-5 records; nothing reads it
};
static_assert(sizeof(ObjectiveSetupActionBody) == 368 && offsetof(ObjectiveSetupActionBody, speech_name) == 100);
static_assert(offsetof(ObjectiveSetupActionBody, resource) == 360);
void action6_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action6_init_fields(uint32_t body);
void action6_execute(uint32_t handle, uint32_t body);
void action6_release(uint32_t handle, uint32_t body);

// The HUD message action (slot 3): queues one status notice each time it runs (never done).
struct HudMessageActionBody {
  ScriptActionHead head;
  int32_t text_id;  // -1: no message
  char speech_name[260];
  uint32_t resource;
  uint32_t duration_ms;
};
static_assert(sizeof(HudMessageActionBody) == 352 && offsetof(HudMessageActionBody, resource) == 344);
void action3_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action3_init_fields(uint32_t body);
void action3_execute(uint32_t handle, uint32_t body);
void action3_release(uint32_t handle, uint32_t body);
// Replaces one of the listed text ids by the id shown instead, and its speech by the fixed one.
void hud_text_remap(uint32_t name, int32_t& text_id);

// Shared by the three bodies that hold a resource: it is released when the action goes.
void action_release_resource(uint32_t body, size_t field_offset);

// The global switch actions: the player block bits (slot 35) and the level music track (slot 28).
void action35_execute(uint32_t handle, uint32_t body);
void action28_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action28_execute(uint32_t handle, uint32_t body);

// The entity message actions: 1004 to an owned entity of class 25 (slot 36), 1009 with `param`
// to a spawner or an owned entity (slot 30).
void action36_init_fields(uint32_t body);
void action36_execute(uint32_t handle, uint32_t body);
void action36_describe(uint32_t handle, uint32_t body, uint32_t buffer);
void action30_execute(uint32_t handle, uint32_t body);
// The entity mode action (slot 23): message 1005 with `param` to a spawner, an owned entity or a
// held player object's entity; the entity flag action (slot 11): sets flag 0x20 of one entity.
void action23_execute(uint32_t handle, uint32_t body);
void action11_execute(uint32_t handle, uint32_t body);

// The set hit points action (slot 31): writes `param` as the raw hit-point word of an entity, a
// player's entity, a group-5 object, every listed unit of a spawner or a prop.
void action31_execute(uint32_t handle, uint32_t body);

// The display switch (slot 29): stores `param` in the gameplay display word on every execution;
// its undo stores the opposite, and its destruction 1.
void action29_execute(uint32_t handle, uint32_t body);
void action29_undo(uint32_t handle, uint32_t body);
void action29_release(uint32_t handle, uint32_t body);

// The world switches: show or hide a world object and its children (slot 20), or take them in or
// out of the scene queries (slot 21); `param` non-zero switches on, the undo switches back.
void action20_execute(uint32_t handle, uint32_t body);
void action20_undo(uint32_t handle, uint32_t body);
void action21_execute(uint32_t handle, uint32_t body);
void action21_undo(uint32_t handle, uint32_t body);

// Calls `visit` (unit handle, unit body) for each listed unit of `spawner` that resolves, in list
// order, until it returns false. False when the spawner has no class fields (it is gone).
template <class Visit>
bool action_each_spawner_unit(uint32_t spawner, Visit visit) {
  if (!handle_field_d0_ptr(spawner)) return false;
  for (uint32_t i = 0; i < ACTION_SPAWNER_UNITS; ++i) {
    const uint32_t unit = world15_listed_unit(spawner, i);
    const uint32_t body = unit ? resolve_handle(unit) : 0;
    if (body && !visit(unit, body)) break;
  }
  return true;
}
inline bool is_spawner(uint32_t handle) {
  return handle_group(handle) == WORLD_GROUP && handle_class(handle) == UNIT_SPAWNER_CLASS;
}

// How a walk over unit records ended: on one entity's record, over a spawner's listed units,
// with nothing to change (a target gone: the action is done all the same), or waiting (a unit
// without a record, or a target of another kind: not done).
enum class UnitWalk : uint8_t { entity, spawner, nothing, waiting };
// Runs `work` (record, unit handle, unit body) on the unit record of `entity` when it is an
// entity, else on the record of every listed unit of `spawner` when it is a unit spawner; a unit
// without a record stops the walk (waiting), leaving the units before it changed.
template <class Work>
UnitWalk action_walk_units(uint32_t entity, uint32_t spawner, Work work) {
  if (handle_group(entity) == ENTITY_GROUP) {
    const uint32_t body = resolve_handle(entity);
    if (!body) return UnitWalk::nothing;
    const uint32_t record = actor_info_record(entity, body);
    if (!record) return UnitWalk::waiting;
    work(record, entity, body);
    return UnitWalk::entity;
  }
  if (!is_spawner(spawner)) return UnitWalk::waiting;
  bool stopped = false;
  const bool walked = action_each_spawner_unit(spawner, [&](uint32_t unit, uint32_t body) {
    const uint32_t record = actor_info_record(unit, body);
    if (!record) return !(stopped = true);
    work(record, unit, body);
    return true;
  });
  if (!walked) return UnitWalk::nothing;
  return stopped ? UnitWalk::waiting : UnitWalk::spawner;
}
// The object an action's first target stands for: an entity owner's owned object, else itself.
uint32_t action_owned_or_self(uint32_t target_a);

// The unit record actions: a unit template (slot 19, `param` the template, -1 none), the command
// lock flag 0x40 (slot 18) and the command set-up flag 0x08 (slot 16), `param` setting or clearing.
void action19_init_fields(uint32_t body);
void action19_execute(uint32_t handle, uint32_t body);
void action18_execute(uint32_t handle, uint32_t body);
void action16_execute(uint32_t handle, uint32_t body);

// The unit order action (slot 15): an order object, word and parameter for the units.
struct UnitOrderActionBody {
  ScriptActionHead head;
  uint32_t order_object;
  uint32_t order_word;  // bit 0x10: clear the order (an entity target only)
  int32_t order_param;
};
static_assert(sizeof(UnitOrderActionBody) == 92 && offsetof(UnitOrderActionBody, order_param) == 88);
void action15_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action15_init_fields(uint32_t body);
void action15_execute(uint32_t handle, uint32_t body);

// The unit command actions: the command a world object's fields describe, given unless the unit
// is command-locked (slot 22) or overriding the lock (slot 25).
struct UnitCommandActionBody {
  ScriptActionHead head;
  uint32_t command_object;
};
static_assert(sizeof(UnitCommandActionBody) == 84);
void action_read_command_object(uint32_t stream, uint32_t handle, uint32_t class_version);
void action22_execute(uint32_t handle, uint32_t body);
void action25_execute(uint32_t handle, uint32_t body);

// The unit group actions: kill the live units of the groups of a mask (slot 14, `param` the
// mask), or switch the groups of a mask on or off (slot 13).
struct UnitGroupSwitchActionBody {
  ScriptActionHead head;
  uint32_t group_mask;
  uint32_t switch_on;
};
static_assert(sizeof(UnitGroupSwitchActionBody) == 88);
void action14_execute(uint32_t handle, uint32_t body);
void action13_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action13_init_fields(uint32_t body);
void action13_execute(uint32_t handle, uint32_t body);

// The unit route action (slot 2): up to five routes with their flags and weights; executing picks
// one and binds one unit, or every listed unit of a spawner, to it.
struct RouteChoice {
  uint32_t route;        // a route object, 0 none
  uint32_t route_flags;  // bit 0x200: walked backwards; passed on whole
  int32_t weight;
};
static_assert(sizeof(RouteChoice) == 12);
struct UnitRouteActionBody {
  ScriptActionHead head;
  RouteChoice routes[UNIT_ROUTES];
  int32_t chosen;  // the route the last execution picked
};
static_assert(sizeof(UnitRouteActionBody) == 144 && offsetof(UnitRouteActionBody, chosen) == 140);
void action2_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action2_init_fields(uint32_t body);
void action2_execute(uint32_t handle, uint32_t body);

// The unit activity toggle (slot 1): flips the active bit of one unit (the second target) or of
// every listed unit of a spawner first target.
void action1_execute(uint32_t handle, uint32_t body);

// The variable action (slot 26): sets, steps or randomises one entry of the game variable table.
struct VariableActionBody {
  ScriptActionHead head;
  int32_t var_index;
  int32_t int_value;  // also the range of the random number
  float float_value;
  int32_t int_step;
  float float_step;
  uint32_t set_mode;    // 0: add the steps
  uint32_t randomise;   // in set mode: a random number in 1..int_value
  uint32_t level_part;  // non-zero: the index counts from the level part's first entry
};
static_assert(sizeof(VariableActionBody) == 112 && offsetof(VariableActionBody, level_part) == 108);
void action26_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action26_init_fields(uint32_t body);
void action26_execute(uint32_t handle, uint32_t body);
void action26_describe(uint32_t handle, uint32_t body, uint32_t buffer);

// The navigation marker action (slot 12): the one marker's mode, fixed point and object (the
// action's first target).
struct NavigationMarkerActionBody {
  ScriptActionHead head;
  uint32_t marker_mode;  // 0: no marker
  float marker_point[3];
};
static_assert(sizeof(NavigationMarkerActionBody) == 96);
void action12_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action12_init_fields(uint32_t body);
void action12_execute(uint32_t handle, uint32_t body);

// The freeze action (slot 9): `param` as `suspend` (0 resumes) for one entity, an owner's object
// or the players' entities.
void action9_init_fields(uint32_t body);
void action9_execute(uint32_t handle, uint32_t body);

// The vibration action (slot 34): switches vibration off, or on with one effect on its port.
struct VibrationActionBody {
  ScriptActionHead head;
  uint32_t enabled;  // 0: switch vibration off
  uint32_t effect;   // 0: none
  uint32_t effect_param;
  int32_t port;  // no record sets it
};
static_assert(sizeof(VibrationActionBody) == 96);
void action34_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action34_init_fields(uint32_t body);
void action34_execute(uint32_t handle, uint32_t body);
void action34_describe(uint32_t handle, uint32_t body, uint32_t buffer);

// The place entity action (slot 32): puts an entity on a stored ground point with a stored heading
// and stops it.
struct PlaceEntityActionBody {
  ScriptActionHead head;
  float place_position[3];
  float place_heading;  // radians
};
static_assert(sizeof(PlaceEntityActionBody) == 96);
void action32_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action32_execute(uint32_t handle, uint32_t body);

// The spawner actions: forget every unit a spawner made and let it spawn again at once (slot 24),
// make it spawn now (slot 17), or move it ahead of the first player's entity and make it spawn
// there (slot 4). Each waits (not done) while its first target is no live unit spawner.
void action24_execute(uint32_t handle, uint32_t body);
void action17_execute(uint32_t handle, uint32_t body);
// The body of the live unit spawner `handle` names, 0 for anything else.
uint32_t action_spawner_body(uint32_t handle);
// One spawn step of a spawner with its spawning enabled and, when its state word is set, switched
// on for the step; it is left with spawning disabled and, with a state word, switched off.
void action_spawn_once(uint32_t spawner);

// The spawn-ahead action (slot 4): the turn added to the player entity's heading and the distance
// ahead of it.
struct SpawnAheadActionBody {
  ScriptActionHead head;
  float angle_offset;
  float distance;
};
static_assert(sizeof(SpawnAheadActionBody) == 88 && offsetof(SpawnAheadActionBody, distance) == 84);
void action4_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action4_init_fields(uint32_t body);
void action4_execute(uint32_t handle, uint32_t body);
