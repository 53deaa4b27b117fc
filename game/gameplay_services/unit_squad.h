// Unit squads: UnitSquad (also: UnitGroup), the 176-byte record that binds up to 20 unit records
// under one leader (the member in the lowest occupied slot), and the 38 squads of the squad table
// (one per unit record). The slot operations, joining and removing members, allocation and
// release (unit_squads.cpp), the set-up with its routine sets and roles (squad_setup.cpp), the
// squad step with recruiting, target sharing and placement (squad_step.cpp) and the formation
// placement and flocking of the followers (squad_formations.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "runtime/chosen_value.h"

constexpr uint32_t SQUAD_SLOTS = 20;

struct UnitSquad {
  uint32_t independent;       // 1: leads itself; 0: its leader has joined the parent squad
  uint32_t routine_set;       // 0 none, 1 or 2
  uint32_t slots[SQUAD_SLOTS];  // ActorInfoRecord addresses, 0 = empty
  int32_t current;            // written by every slot selection; -1 after clearing
  int32_t count;              // inserts minus removals, never derived from the slots
  Vec3 direction;             // the leader's direction of travel
  uint32_t word_6c;
  float recruit_radius;
  float leash;
  uint32_t assign_roles;      // routine (squad)
  uint32_t role_routines[8];  // routine (squad, unit) of role k; roles 1..7 are called
  uint32_t in_use;
  uint32_t placement_kind;     // also: formation_mode; 0 none, 1, 2, 3, 4 or 6
  uint32_t placement_routine;  // routine (squad, slot, position)
  uint32_t parent;             // the squad the leader joined, 0 none
  uint32_t state;              // 1 normal, 2 a follower failed to face its target
};
static_assert(sizeof(UnitSquad) == 176);
static_assert(offsetof(UnitSquad, slots) == 0x08 && offsetof(UnitSquad, current) == 0x58);
static_assert(offsetof(UnitSquad, count) == 0x5C && offsetof(UnitSquad, direction) == 0x60);
static_assert(offsetof(UnitSquad, recruit_radius) == 0x70 && offsetof(UnitSquad, leash) == 0x74);
static_assert(offsetof(UnitSquad, assign_roles) == 0x78 && offsetof(UnitSquad, role_routines) == 0x7C);
static_assert(offsetof(UnitSquad, in_use) == 0x9C && offsetof(UnitSquad, placement_kind) == 0xA0);
static_assert(offsetof(UnitSquad, placement_routine) == 0xA4 && offsetof(UnitSquad, parent) == 0xA8);
static_assert(offsetof(UnitSquad, state) == 0xAC);

constexpr uint32_t UNIT_SQUAD_TABLE_ADDR = 0x002734C0;  // 38 squads
constexpr uint32_t UNIT_SQUADS = 38;
constexpr float SQUAD_LEASH = 50000.0f, SQUAD_RECRUIT_RADIUS = 5000.0f;
constexpr uint32_t SQUAD_PLACEMENT_PERIOD_MS = 660;
constexpr int32_t SQUAD_RECRUIT_MAX = 10;
constexpr uint32_t SQUAD_STATE_NORMAL = 1, SQUAD_STATE_FACING_FAILED = 2;

// Unit record flag word B (ActorInfoRecord::status) bits the squads use.
constexpr uint32_t UNIT_FOLLOWS_SQUAD = 0x01, UNIT_NO_PLACED_GOAL = 0x10, UNIT_SQUAD_MEMBER = 0x80;
constexpr uint32_t UNIT_FACING_FAILED = 0x80000;
// Flag word A (ActorInfoRecord::flags) bit copied from the leader to each follower.
constexpr uint32_t UNIT_LEADER_COPIED_FLAG = 0x02;
// What a placed goal sets in the movement words (+0x18) and (+0x1C).
constexpr uint32_t PLACED_GOAL_MOVEMENT_FLAGS = 0x1078, PLACED_GOAL_INSTALLER_FLAG = 0x10;

// Which case each placement selector 1..6 picks (the image's jump table at 0x9DB80, whose case
// addresses we are not given): the cases in the order the game's code lays them out, so that a
// made-up level reads plainly. Cases: 0 kind 1 without routine, 1..4 kinds 2, 3, 4, 6 with their
// routines, 5 none.
constexpr uint32_t PLACEMENT_KIND_TABLE_ADDR = 0x0009DB80;
struct PlacementKindCases {
  uint8_t selector_case[6];
};
inline constexpr ChosenValue<PlacementKindCases> PLACEMENT_KIND_CASES{{{0, 1, 2, 3, 4, 5}}};

// Which placement behaviour each kind 1..6 runs (the image's table at 0x9E178): kind 1, which has
// no placement routine, follows the leader's movement (A); the kinds with a routine place the
// followers in formation (B); kind 5, never set, does nothing.
enum class SquadPlacement : uint8_t { follow = 0, formation = 1, none = 2 };
struct PlacementBehaviourCases {
  SquadPlacement kind_case[6];
};
inline constexpr ChosenValue<PlacementBehaviourCases> PLACEMENT_BEHAVIOUR_CASES{
    {{SquadPlacement::follow, SquadPlacement::formation, SquadPlacement::formation, SquadPlacement::formation,
      SquadPlacement::none, SquadPlacement::formation}}};

UnitSquad& unit_squad(uint32_t index);

// ---------------------------------------------------------------- slots, members, lifecycle
uint32_t select_slot20(uint32_t squad, uint32_t i);
uint32_t select_first_slot20(uint32_t squad);
uint32_t select_next_slot20(uint32_t squad);
uint32_t insert_slot20(uint32_t squad, uint32_t unit);
uint32_t squad_join(uint32_t squad, uint32_t unit);
uint32_t squad_reseat_followers(uint32_t unit, uint32_t squad);
uint32_t squad_remove_member(uint32_t squad, uint32_t unit);
void squad_clear_members(uint32_t squad);
void squad_init(uint32_t squad);
uint32_t squad_alloc(uint32_t unit);
void squad_release(uint32_t unit);
uint32_t unit_count_above_one(uint32_t squad);
uint32_t unit_is_idle(uint32_t squad);
uint32_t squad_forget_member(uint32_t squad, uint32_t handle);
void squads_forget_unit(uint32_t handle);

// ---------------------------------------------------------------- member order checks
struct SquadSortEntry {
  float key;  // distance from the reference unit's entity; 1.0e10 for an empty slot
  int32_t slot;
};
static_assert(sizeof(SquadSortEntry) == 8);
constexpr float SQUAD_EMPTY_SLOT_KEY = 1.0e10f;
void unit_position_check_a(uint32_t squad);
int32_t compare_distance_key(uint32_t a, uint32_t b);
int32_t unit_position_check_b(uint32_t squad, uint32_t i);

// ---------------------------------------------------------------- set-up, routine sets, roles
void install_unit_mode_routines(uint32_t unit);
void install_squad_routines_1(uint32_t squad, uint32_t unit);
void install_squad_routines_2(uint32_t squad, uint32_t unit);
void squad_set_placement(uint32_t squad, uint32_t unit);
void squad_assign_roles_1(uint32_t squad);
void squad_assign_roles_2(uint32_t squad);
void squad_leader_step(uint32_t squad, uint32_t unit);
void squad_follower_step(uint32_t squad, uint32_t unit);

// ---------------------------------------------------------------- the squad step
void unit_dispatch_by_mode(uint32_t squad);
void squad_recruit_nearby(uint32_t squad);
void squad_recruit_by_id(uint32_t squad);
void unit_step_targets(uint32_t squad);
void squad_sync_member(uint32_t squad, uint32_t unit);
void squad_share_link_targets(uint32_t squad);

// ---------------------------------------------------------------- formations and flocking
// FormationTable: ten offsets, entry k for the follower of ordinal k; the image's twenty tables.
struct FormationTable {
  Vec3 offsets[10];
};
static_assert(sizeof(FormationTable) == 120);
constexpr uint32_t FORMATION_TABLES = 20;
constexpr float FLOCK_REACH = 100.0f;
// Which tables each mode 1..6 selects (a table of the image's data we are not given): mode 2
// the count family A (tables 0..8 by member count 2..10), 3 and 4 the single tables 9 and 10, 6
// the count family B (tables 11..19); modes 1 and 5 have no placement routine and select none.
enum class FormationFamily : uint8_t { count_a, single_1, single_2, count_b, none };
struct FormationModeTables {
  FormationFamily mode_case[6];
};
inline constexpr ChosenValue<FormationModeTables> FORMATION_MODE_TABLES{
    {{FormationFamily::none, FormationFamily::count_a, FormationFamily::single_1, FormationFamily::single_2,
      FormationFamily::none, FormationFamily::count_b}}};
// The formation tables' offsets are game data we are not given: the folder's host state holds
// the chosen ones (formation_tables_default) and tests write their own there.
void formation_tables_default(FormationTable (&tables)[FORMATION_TABLES]);
void copy_formation_table(uint32_t destination, uint32_t source);
void select_formation_table(uint32_t squad, uint32_t destination, int32_t mode);
void place_in_formation(uint32_t squad, uint32_t i, uint32_t k, int32_t mode);
// The placement routines of the modes with a formation (also: place_in_shape_2 .. _6).
void place_in_formation_mode2(uint32_t squad, uint32_t i, uint32_t k);
void place_in_formation_mode3(uint32_t squad, uint32_t i, uint32_t k);
void place_in_formation_mode4(uint32_t squad, uint32_t i, uint32_t k);
void place_in_formation_mode6(uint32_t squad, uint32_t i, uint32_t k);
void flock_spacing_term(uint32_t squad, uint32_t k, float d, uint32_t partner);
void flock_alignment_term(uint32_t squad, uint32_t k);
void flock_cohesion_term(uint32_t squad, uint32_t k, uint32_t sum);
void unit_slot20_update(uint32_t squad);
