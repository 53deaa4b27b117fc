// Script conditions (group 8): the head every condition body starts with, and the creation record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_memory.h"

// options: the evaluator counts the condition as passing when its result bit is clear.
constexpr uint32_t CONDITION_NEGATE = 0x2;
// state: the condition's current result.
constexpr uint32_t CONDITION_RESULT = 0x2;

struct ScriptConditionHead {
  char name[32];
  uint32_t options;
  uint32_t aux_word_1;
  uint32_t aux_word_2;
  uint32_t state;         // the whole word is what the condition answers
  uint32_t parent;        // a compound condition, the level script, or 0
  uint32_t first_child;   // child conditions, a doubly linked list of handles
  uint32_t next_sibling;
  uint32_t prev_sibling;
};
static_assert(sizeof(ScriptConditionHead) == 64);
static_assert(offsetof(ScriptConditionHead, options) == 0x20 && offsetof(ScriptConditionHead, state) == 0x2C);
static_assert(offsetof(ScriptConditionHead, parent) == 0x30 && offsetof(ScriptConditionHead, prev_sibling) == 0x3C);

struct ConditionCreationRecord {
  uint32_t options;
  uint32_t aux_1;
  uint32_t aux_2;
  uint32_t parent;  // non-zero: the new condition becomes that condition's last child
};
static_assert(sizeof(ConditionCreationRecord) == 16);

// The child list of a condition. Appends at the tail (0 when either handle is dead); unlinks
// (the child's own links always end cleared); and moves a condition under a level script: out of
// a compound parent's list, and under `parent` when that is not 0.
uint32_t condition_add_child(uint32_t parent, uint32_t child);
// Whether linking `child` under `parent` would close a loop in the condition tree: the child is the
// parent itself or one of the conditions above it (looked up to CONDITION_TREE_DEPTH_LIMIT levels).
constexpr uint32_t CONDITION_TREE_DEPTH_LIMIT = 64;
bool condition_closes_loop(uint32_t parent, uint32_t child);
uint32_t condition_remove_child(uint32_t parent, uint32_t child);
uint32_t condition_link_script(uint32_t condition, uint32_t parent);

// ---------------------------------------------------------------- the condition classes
// One row per class: its slot, body, accepted record version, default name (a text of the game
// image), the reader of its own record fields after the common part, and its test, which writes
// the answer word itself (before or after testing, as the class does).
struct ConditionClassRow {
  uint32_t slot = 0;
  uint32_t body_size = 0;
  int32_t data_version = 0;
  uint32_t default_name_addr = 0;
  uint32_t default_name_bytes = 0;
  void (*read_fields)(uint32_t stream, uint32_t handle, uint32_t class_version) = nullptr;
  void (*evaluate)(uint32_t handle, uint32_t body, uint32_t answer) = nullptr;
  void (*init_fields)(uint32_t body) = nullptr;  // the class's own values after MSG_INIT (zero when null)
  // MSG_REPLACE_HANDLES with its record; null: the class leaves the message unhandled.
  void (*replace_handles)(uint32_t handle, uint32_t body, uint32_t record) = nullptr;
  void (*construct)(uint32_t body) = nullptr;  // MSG_CONSTRUCT's own work (none when null)
  bool visits_object = false;  // the visit also reaches the object named at +0x40 (condition_link_b)
  // A class with entries of its own: its register routine (run by the group's registry in place of
  // the frame's registration), the guest address of its descriptor, its handler and its
  // stream-load hook (0: the frame's).
  void (*register_class)(uint32_t registry) = nullptr;
  uint32_t descriptor = 0, handler = 0, stream_load = 0;
};
// The row of a class slot, or null for a slot not built yet.
const ConditionClassRow* condition_class_row(uint32_t slot);

void register_family_8000_body(uint32_t registry);
// The class's descriptor from its row: in its own place when the row names one (else the group
// storage), with the row's handler and stream-load hook (else the frame's), into registry slot `slot`.
void condition_register_class(uint32_t registry, uint32_t slot);
// MSG_INIT's work for the class of the header's object: the head from the creation record (none:
// the head creation leaves), the default name and the class's own values; the timer off.
void condition_class_init(uint32_t header, uint32_t body, uint32_t record);
void condition_init_head(uint32_t handle, uint32_t body, uint32_t record);
// Creates the condition from the common part of its record, with its child records under it;
// 0 when the creation or a child fails.
uint32_t condition_base_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The common part of MSG_DESTROY: the children first, then out of the parent's list or the
// level script's events.
uint32_t condition_base_message(uint32_t handle);
void condition_set_result(uint32_t handle, uint32_t body);
void condition_clear_result(uint32_t handle, uint32_t body);
// The condition's state word (its result bit among its flags) into the asker's answer word.
inline void condition_answer_state(uint32_t body, uint32_t answer) {
  guest_write<uint32_t>(answer, guest_ref<ScriptConditionHead>(body).state);
}
// The level script above a condition (0 when the chain meets a dead handle first).
uint32_t condition_find_script(uint32_t handle);
uint32_t condition_link(uint32_t handle, uint32_t argument);
// A class field from the level stream: an object record whose handle (0 when it fails) is stored at
// `offset` of the condition's body (resolved after the load, which may move the pool), or one word.
void condition_read_object(uint32_t stream, uint32_t handle, uint32_t offset);
void condition_read_word(uint32_t stream, uint32_t handle, uint32_t offset);
// The visit of the classes that name one object of their own at +0x40: the children, then that object.
uint32_t condition_link_b(uint32_t handle, uint32_t argument);
uint32_t condition_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
uint32_t condition_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// Asks a condition as every evaluator does: 1 when it answered and passed (its answer's result
// bit differs from its negate bit), 0 when it failed, -1 when it did not answer.
int32_t condition_ask(uint32_t sender, uint32_t condition);

// The classes' tests.
void condition0_test_all(uint32_t handle, uint32_t body, uint32_t answer);
void condition7_test_any(uint32_t handle, uint32_t body, uint32_t answer);
void condition14_evaluate(uint32_t handle, uint32_t body, uint32_t answer);
void condition14_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition4_test_event_slot(uint32_t handle, uint32_t body, uint32_t answer);
void condition4_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition4_init_fields(uint32_t body);

// The random-chance condition's body.
struct Condition14Body {
  ScriptConditionHead head;
  int32_t chance_percent;
};
static_assert(sizeof(Condition14Body) == 68);

// The event-slot condition's body.
struct Condition4Body {
  ScriptConditionHead head;
  int32_t slot;               // an event slot, or a place 0..15 of the level script's slot list
  int32_t value;
  uint32_t mode;              // 0: the slot's value at most `value`; other: at least
  uint32_t use_script_slots;  // non-zero: `slot` is a place of the owning script's list
};
static_assert(sizeof(Condition4Body) == 80 && offsetof(Condition4Body, use_script_slots) == 0x4C);

// ---------------------------------------------------------------- objects the classes name
// The world-object slots that conditions tell apart by the bits of a handle (of WORLD_GROUP; the
// groups are object_group_ids.h's).
namespace condition_groups {
constexpr uint32_t MANAGER_CLASS = 1, SPAWNER_CLASS = UNIT_SPAWNER_CLASS;
}  // namespace condition_groups
inline bool condition_is_manager(uint32_t h) {
  return handle_group(h) == WORLD_GROUP && handle_class(h) == condition_groups::MANAGER_CLASS;
}
inline bool condition_is_spawner(uint32_t h) {
  return handle_group(h) == WORLD_GROUP && handle_class(h) == condition_groups::SPAWNER_CLASS;
}

// The data of MSG_REPLACE_HANDLES: an entity and the world object that manages one, each with
// its replacement.
struct HandleReplacementRecord {
  uint32_t old_entity = 0;
  uint32_t new_entity = 0;
  uint32_t old_manager = 0;
  uint32_t new_manager = 0;
};
static_assert(sizeof(HandleReplacementRecord) == 16 && offsetof(HandleReplacementRecord, old_manager) == 8);

// Calls f(unit handle, unit body) for the spawner's list entries in order whose listed word and
// unit handle are non-zero and whose unit is a live entity (another handle there is skipped),
// until f answers true (then true). `all`: all 100 entries; else the entries of the units made so
// far. The spawner is resolved again at each entry (f may move its pool); one that is not a live
// spawner, or goes, lists nothing more.
template <class F>
bool condition_for_each_unit(uint32_t spawner, bool all, F f);
// What a managing world object stands for: the entity it manages, the entity a player object it
// names controls (`camera_dead` when that player object does not resolve, the result then 0), a
// group-5 object when `keep_group5`, else 0.
uint32_t condition_manager_stands_for(uint32_t manager, bool keep_group5, bool& camera_dead);
// Replaces each of two handle fields that names a managing world object by what it stands for;
// a player object that does not resolve sets that field to 0 and leaves the second as it is.
void condition_resolve_managers(uint32_t first_field, uint32_t second_field);
// The target of an entity: its actor record's, else its link's while the link is active, else 0.
uint32_t condition_entity_target(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- the classes' bodies
// (Zero by default, so that a body written whole starts from a clear one.)
struct Condition2Body {
  ScriptConditionHead head{};
  int32_t entry = 0;         // completion-table entry
  uint32_t legacy_flag = 0;  // a version-0 record's mode: 0 = completed with a zero outcome
  uint32_t mode = 0;         // 0 completed with a non-zero outcome, 1 with a zero one, 2 not completed
};
static_assert(sizeof(Condition2Body) == 76 && offsetof(Condition2Body, mode) == 0x48);

struct Condition5Body {
  ScriptConditionHead head{};
  uint32_t spawner = 0;
  int32_t count = 0;  // mode 3: the most units that may still be listed
  uint32_t mode = 0;  // 0 started, 1 limit reached, 2 and no unit left, 3 and at most `count` left
};
static_assert(sizeof(Condition5Body) == 76 && offsetof(Condition5Body, mode) == 0x48);

struct Condition6Body {
  ScriptConditionHead head{};
  uint32_t subject = 0;
  int32_t percent = 0;
  uint32_t mode = 0;  // 0: true above the percentage; other: below it or destroyed
};
static_assert(sizeof(Condition6Body) == 76 && offsetof(Condition6Body, mode) == 0x48);

struct Condition8Body {
  ScriptConditionHead head{};
  uint32_t prop = 0;  // the prop that must be held, 0 = any
};
static_assert(sizeof(Condition8Body) == 68);

struct Condition9Body {
  ScriptConditionHead head{};
  uint32_t object = 0;  // reached by the visit only
  int32_t threshold = 0;
};
static_assert(sizeof(Condition9Body) == 72 && offsetof(Condition9Body, threshold) == 0x44);

struct Condition10Body {
  ScriptConditionHead head{};
  int32_t left_index = 0;
  int32_t right_value = 0;  // an index or the value itself (bank_flags)
  uint32_t op = 0;          // 1 ==, 2 <, 3 >, 4 !=, 5 <=, 6 >=
  uint32_t bank_flags = 0;  // 0x1 left from the upper bank; 0x4 right from the lower, else 0x2 from the upper
};
static_assert(sizeof(Condition10Body) == 80 && offsetof(Condition10Body, bank_flags) == 0x4C);

struct Condition11Body {
  ScriptConditionHead head{};
  uint32_t watched = 0;     // an entity or a spawner (a managing object until resolved)
  uint32_t target_ref = 0;  // the object the target must be, or a spawner whose units it may be
  uint32_t resolved = 0;
  int32_t target_class = 0;  // the class slot the target's handle must carry, -1 none
};
static_assert(sizeof(Condition11Body) == 80 && offsetof(Condition11Body, target_class) == 0x4C);

struct Condition12Body {
  ScriptConditionHead head{};
  uint32_t watched = 0;
  int32_t damage_kind = 0;  // 1..4
  int32_t hit_threshold = 0;
  uint32_t watch_registered = 0;
  int32_t hit_count = 0;
};
static_assert(sizeof(Condition12Body) == 84 && offsetof(Condition12Body, hit_count) == 0x50);

struct Condition13Body {
  ScriptConditionHead head{};
  uint32_t object_a = 0;
  uint32_t object_b = 0;
  float distance = 0;
  uint32_t classified = 0;
  uint32_t pair_kind = 0;  // 0 none, 1 entities, 2 entity and group-5 object, 3 entity and spawner,
                       // 4 group-5 object and spawner, 5 two spawners
};
static_assert(sizeof(Condition13Body) == 84 && offsetof(Condition13Body, pair_kind) == 0x50);

struct Condition15Body {
  ScriptConditionHead head{};
  uint32_t viewer = 0;
  uint32_t target = 0;
  uint32_t refs_resolved = 0;
};
static_assert(sizeof(Condition15Body) == 76 && offsetof(Condition15Body, refs_resolved) == 0x48);

// The view-cone condition's body: the first player's entity near a point (and facing it within
// an angle), or inside a box that may be turned about its centre.
struct Condition1Body {
  ScriptConditionHead head{};
  Vec3 target_point{};
  float radius = 0;
  float angle_limit = 0;  // below zero: no angle test
  uint32_t flat_flag = 0;  // non-zero: the angle is taken without the height components
  uint32_t box_mode = 0;
  Vec3 box_min{}, box_max{};
  float angle_a = 0, angle_b = 0;
  Vec3 box_centre{};
};
static_assert(sizeof(Condition1Body) == 136 && offsetof(Condition1Body, box_min) == 0x5C);
static_assert(offsetof(Condition1Body, angle_a) == 0x74 && offsetof(Condition1Body, box_centre) == 0x7C);

// The region condition's body: a watched object (0: any entity of side -1 with hit points left)
// inside a sphere or a box that may be turned about its centre.
struct Condition3Body {
  ScriptConditionHead head{};
  uint32_t watched = 0;
  Vec3 target_point{};
  float radius = 0;
  Vec3 box_min{}, box_max{};
  float angle_a = 0, angle_b = 0;
  uint32_t box_mode = 0;
  Vec3 box_centre{};
};
static_assert(sizeof(Condition3Body) == 132 && offsetof(Condition3Body, radius) == 0x50);
static_assert(offsetof(Condition3Body, box_mode) == 0x74 && offsetof(Condition3Body, box_centre) == 0x78);

// ---------------------------------------------------------------- the classes' own routines
void condition1_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition1_init_fields(uint32_t body);
void condition1_view_cone_result(uint32_t handle, uint32_t body, uint32_t answer);
void condition3_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition3_init_fields(uint32_t body);
void condition3_region_result(uint32_t handle, uint32_t body, uint32_t answer);
void condition3_replace_handle(uint32_t handle, uint32_t body, uint32_t record);
// The two classes' own entries: registration (descriptor, handler, stream-load hook and link
// hook of the class), the stream-load hook and handler, and the set-up and test their handler
// runs (creation record in eax and body in esi for the set-up, the body in esi for the test).
void condition1_register(uint32_t registry);
uint32_t condition1_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t condition1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void condition1_init(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t time);
void condition1_test_view_cone(uint32_t body, uint32_t header, uint32_t handle, uint32_t answer, uint32_t time);
void condition3_register(uint32_t registry);
uint32_t condition3_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t condition3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void condition3_init(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t time);
void condition3_test_region(uint32_t body, uint32_t header, uint32_t handle, uint32_t answer, uint32_t time);
// 1 when v.v < r x r (a NaN or equality: 0); no square root is taken.
uint32_t vec3_shorter_than(uint32_t v, float r);
void condition2_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition2_init_fields(uint32_t body);
void condition2_test_completion(uint32_t handle, uint32_t body, uint32_t answer);
void condition10_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition10_init_fields(uint32_t body);
void condition10_test_compare(uint32_t handle, uint32_t body, uint32_t answer);
void condition5_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition5_init_fields(uint32_t body);
void condition5_test_spawner(uint32_t handle, uint32_t body, uint32_t answer);
void condition9_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition9_test_spawned_total(uint32_t handle, uint32_t body, uint32_t answer);
void condition6_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition6_init_fields(uint32_t body);
void condition6_test_health(uint32_t handle, uint32_t body, uint32_t answer);
void condition6_replace_handle(uint32_t handle, uint32_t body, uint32_t record);
void condition8_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition8_test_player_prop(uint32_t handle, uint32_t body, uint32_t answer);
void condition11_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition11_init_fields(uint32_t body);
void condition11_construct(uint32_t body);
void condition11_test_targeting(uint32_t handle, uint32_t body, uint32_t answer);
void condition11_replace_handles(uint32_t handle, uint32_t body, uint32_t record);
void condition12_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition12_init_fields(uint32_t body);
void condition12_evaluate(uint32_t handle, uint32_t body, uint32_t answer);
void condition12_replace_handles(uint32_t handle, uint32_t body, uint32_t record);
// Counts one hit on a damage counter: `flags` is the hit's damage-kind word.
void condition12_signal(uint32_t counter, uint32_t flags);
void condition13_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition13_init_fields(uint32_t body);
void condition13_evaluate(uint32_t handle, uint32_t body, uint32_t answer);
void condition15_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition15_construct(uint32_t body);
void condition15_evaluate(uint32_t handle, uint32_t body, uint32_t answer);
void condition15_replace_handles(uint32_t handle, uint32_t body, uint32_t record);

// ---------------------------------------------------------------- template bodies
template <class F>
bool condition_for_each_unit(uint32_t spawner, bool all, F f) {
  for (uint32_t i = 0; i < SPAWNER_UNIT_SLOTS; ++i) {
    const UnitSpawner* s = world15_spawner(spawner);
    if (!s || (!all && i >= world15_used_entries(*s))) return false;
    const uint32_t unit = s->units[i];
    if (!s->unit_listed[i] || !unit || handle_group(unit) != ENTITY_GROUP) continue;
    const uint32_t body = resolve_handle(unit);
    if (body && f(unit, body)) return true;
  }
  return false;
}
