// Unit definitions and the level's unit behaviour data: the live definition of each unit record
// (its kind, the kind requested next, its order code and one action group per kind), the 100
// templates the level data fills, the level's unit actions with their conditions and the action
// groups that list them. The layouts are binding: use the fields, never raw offsets.
//
// Names. The unit records call the action group a unit works through its "current group"; the
// level data calls the conditions "tests".
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/chosen_value.h"

constexpr uint32_t ACTOR_DEF_KINDS = 14;
constexpr uint32_t ACTOR_DEF_NAME_BYTES = 100;

struct ActorDefinition {
  uint32_t kind;            // current kind 0..13
  uint32_t requested_kind;  // taken over by actor_def_apply_kind
  uint32_t previous_kind;
  uint32_t order_code;  // 0..16 in use; changed through actor_def_invoke
  int32_t template_index;  // a template's own index; -1 after initialisation
  char name[ACTOR_DEF_NAME_BYTES];
  uint32_t groups[ACTOR_DEF_KINDS];  // UnitActionGroup per kind, 0 = none
  uint32_t current_group;            // UnitActionGroup of the current kind, 0 = none
  uint32_t in_use;                   // 1 while a live entry is allocated
};
static_assert(sizeof(ActorDefinition) == 184);
static_assert(offsetof(ActorDefinition, order_code) == 0x0C && offsetof(ActorDefinition, template_index) == 0x10);
static_assert(offsetof(ActorDefinition, name) == 0x14 && offsetof(ActorDefinition, groups) == 0x78);
static_assert(offsetof(ActorDefinition, current_group) == 0xB0 && offsetof(ActorDefinition, in_use) == 0xB4);

constexpr uint32_t UNIT_ACTION_CONDITION_SLOTS = 10;
// Only nine of the ten condition slots are ever filled.
constexpr int32_t UNIT_ACTION_MAX_CONDITIONS = 9;
constexpr uint32_t UNIT_ACTION_NAME_BYTES = 100, LEVEL_DATA_NAME_BYTES = 50;

struct UnitAction {
  uint32_t kind;  // 0..47 accepted
  uint32_t value_04;
  int32_t own_index;  // set at commit; -1 after reset
  uint32_t value_0c;
  uint32_t duration;  // update steps
  uint32_t routine;   // entry `kind` of the image's action routines
  uint32_t conditions[UNIT_ACTION_CONDITION_SLOTS];
  int32_t condition_count;
  int32_t current_condition;
  uint32_t argument;
  char name[UNIT_ACTION_NAME_BYTES];
};
static_assert(sizeof(UnitAction) == 176);
static_assert(offsetof(UnitAction, routine) == 0x14 && offsetof(UnitAction, conditions) == 0x18);
static_assert(offsetof(UnitAction, condition_count) == 0x40 && offsetof(UnitAction, current_condition) == 0x44);
static_assert(offsetof(UnitAction, argument) == 0x48 && offsetof(UnitAction, name) == 0x4C);

struct UnitCondition {
  uint32_t value;     // read from the level data, not interpreted
  uint32_t expected;  // 1 or 0
  uint32_t argument;
  uint32_t routine;  // entry `kind` of the image's condition routines; 0 marks a free pool slot
  int32_t kind;      // 0..36 accepted; -1 after clearing
};
static_assert(sizeof(UnitCondition) == 20);
static_assert(offsetof(UnitCondition, routine) == 0x0C && offsetof(UnitCondition, kind) == 0x10);

constexpr uint32_t UNIT_ACTION_GROUP_MEMBERS = 30;
struct UnitActionGroup {
  int32_t id;  // -1 after reset
  uint32_t members[UNIT_ACTION_GROUP_MEMBERS];
  int32_t current_member;
  int32_t member_count;
  char name[52];
};
static_assert(sizeof(UnitActionGroup) == 184);
static_assert(offsetof(UnitActionGroup, current_member) == 0x7C && offsetof(UnitActionGroup, member_count) == 0x80);
static_assert(offsetof(UnitActionGroup, name) == 0x84);

// ---------------------------------------------------------------- guest globals
constexpr uint32_t ACTOR_DEFINITION_TABLE_ADDR = 0x002A87C0;      // 38 live entries
constexpr uint32_t ACTOR_DEFINITION_TEMPLATES_ADDR = 0x002AA320;  // 100 templates
constexpr uint32_t ACTOR_DEF_USED_COUNT_ADDR = 0x001EA620;
constexpr uint32_t ACTOR_DEF_TEMPLATE_COUNT_ADDR = 0x001EA61C;
constexpr uint32_t LEVEL_DATA_RESOURCE_ADDR = 0x001EA618;
constexpr uint32_t UNIT_ACTION_TABLE_ADDR = 0x002510C0;  // 200 actions
constexpr uint32_t UNIT_ACTION_COUNT_ADDR = 0x0020F804;
constexpr uint32_t UNIT_CONDITION_POOL_ADDR = 0x0026E320;  // 1000 conditions
constexpr uint32_t UNIT_CONDITION_COUNT_ADDR = 0x0020F7E8;
constexpr uint32_t UNIT_ACTION_GROUP_TABLE_ADDR = 0x002A7220;  // 30 groups
constexpr uint32_t UNIT_ACTION_GROUP_COUNT_ADDR = 0x001EA624;

constexpr uint32_t ACTOR_DEFINITIONS = 38, ACTOR_DEF_TEMPLATES = 100;
constexpr uint32_t UNIT_ACTIONS = 200, UNIT_CONDITIONS = 1000, UNIT_ACTION_GROUPS = 30;
constexpr uint32_t UNIT_ACTION_KINDS = 48, UNIT_CONDITION_KINDS = 37;
constexpr uint32_t ORDER_CODES = 17;

// ---------------------------------------------------------------- image data
// The level data resource's name, and the routine tables indexed by action and condition kind.
constexpr uint32_t LEVEL_DATA_NAME_ADDR = 0x0018F968;
constexpr uint32_t UNIT_ACTION_ROUTINES_ADDR = 0x001B1BB8;
constexpr uint32_t UNIT_CONDITION_ROUTINES_ADDR = 0x001B1A48;
constexpr uint32_t LEVEL_DATA_RESOURCE_TYPE = 34;

// The image's case tables these routines switch through sit at addresses we are not given, so
// their contents are chosen values; a case byte outside the listed results (0xFF) is an image
// case we cannot resolve: it logs and takes the neutral result.
constexpr uint8_t IMAGE_CASE_UNRESOLVED = 0xFF;

// The unit action block's tags 200..213: which of the five operations each selects. Tags 200..204
// in the operations' own order, the rest end the block, so a made-up level can be written plainly.
enum class UnitActionOp : uint8_t { begin = 0, commit = 1, read_condition = 2, attach_condition = 3, end = 4 };
struct UnitActionTagTable {
  uint8_t op[14];
};
inline constexpr ChosenValue<UnitActionTagTable> UNIT_ACTION_TAG_OPS{{{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}};

// actor_def_kind_check: per kind 0..13 a case 0..3 of the results {0, 2, 3, 1}; case 0 (result 0)
// for every kind, the neutral result.
struct KindCheckCases {
  uint8_t result_case[14];
};
inline constexpr ChosenValue<KindCheckCases> KIND_CHECK_CASES{{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
constexpr uint32_t KIND_CHECK_RESULTS[4] = {0, 2, 3, 1};

// actor_def_kind_value: per kind 1..13 a case 0..3 of the think intervals {10, 5, 8, 3} (update
// steps); case 3 (3 steps, the interval of a unit without a definition) for every kind.
struct KindValueCases {
  uint8_t value_case[13];
};
inline constexpr ChosenValue<KindValueCases> KIND_VALUE_CASES{{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}};
constexpr uint32_t KIND_VALUE_RESULTS[4] = {10, 5, 8, 3};

// The order-code transition rules A..K, and which rule each new order code 0..16 obeys (one rule
// a nibble, code 0 in the low nibble of byte 0). Rule K (always allowed) for every code.
enum class OrderRule : uint8_t { A, B, C, D, E, F, G, H, I, J, K };
struct OrderRuleCases {
  uint8_t nibbles[9];
};
inline constexpr ChosenValue<OrderRuleCases> ORDER_RULE_CASES{
    {{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x0A}}};
// Builds the packed table from one rule per code (tests and level fixtures).
OrderRuleCases order_rule_cases(const OrderRule (&rules)[ORDER_CODES]);

// ---------------------------------------------------------------- unit definitions
ActorDefinition& actor_definition(uint32_t index);  // live entry 0..37
ActorDefinition& actor_def_template(uint32_t index);  // template 0..99
void actor_def_table_init(uint32_t table, int32_t count);
void release_actor_definitions();
uint32_t actor_def_alloc(uint32_t record);
uint32_t actor_def_entry(uint32_t record);
uint32_t actor_def_value_8(uint32_t record);
uint32_t actor_def_value_12(uint32_t record);
void actor_def_set_value_12(uint32_t record, uint32_t code);
uint32_t actor_def_value_12_allowed(uint32_t record, uint32_t code);
uint32_t actor_def_invoke(uint32_t record, uint32_t code);
void actor_def_flags(uint32_t record, uint32_t kind);
void actor_def_apply_kind(uint32_t definition);
uint32_t actor_def_kind_check(uint32_t record);
void actor_def_copy(uint32_t destination, uint32_t source);
// Also declared by their callers' neighbour headers (the game shell, the object framework).
void load_actor_definitions();
void load_unit_tables();

// ---------------------------------------------------------------- level unit actions
UnitAction& unit_action(uint32_t index);
UnitCondition& unit_condition_slot(uint32_t index);
void load_tagged_records(uint32_t stream);
void reset_unit_actions();
void unit_action_clear_conditions(uint32_t action);
int32_t find_unit_action(uint32_t name);
uint32_t unit_condition_clear(uint32_t condition);
void unit_condition_copy(uint32_t destination, uint32_t source);
int32_t unit_condition_find_free();
int32_t unit_condition_pool_add(uint32_t condition);
uint32_t unit_action_add_condition(uint32_t action, uint32_t condition);
uint32_t unit_action_condition_at(uint32_t action, int32_t index);

// ---------------------------------------------------------------- action groups and templates
UnitActionGroup& unit_action_group(uint32_t index);
void reset_group_table();
void load_group_records(uint32_t stream);
void read_group_records(uint32_t stream);
void unit_action_group_clear(uint32_t group);
int32_t find_unit_action_group(uint32_t name);
uint32_t unit_action_group_add(uint32_t group, uint32_t action);
uint32_t unit_action_group_member_at(uint32_t group, int32_t index);
