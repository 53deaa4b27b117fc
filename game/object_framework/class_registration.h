// Object framework: class registration and acquisition. At start-up the thirteen
// group registries are built (one registry routine per group, one class register routine per
// class); between start-up and tear-down classes are acquired and released by count, the first
// acquisition running the class load routine and the last release the class unload routine (and
// likewise one level up for the group).
#pragma once
#include <cstdint>
#include <span>

#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"

constexpr uint32_t OBJECT_GROUPS_USED = 13;

void acquire_class(uint32_t group, uint32_t cls);
void release_class(uint32_t group, uint32_t cls);

// One class a class load takes: its group (object_group_ids.h) and its slot.
struct ClassRef {
  uint32_t group = 0, cls = 0;
};
// A class load takes its classes in list order; its unload lets them go in the same order (not
// reversed), as every class load of the game does.
void acquire_classes(std::span<const ClassRef> classes);
void release_classes(std::span<const ClassRef> classes);
void empty_routine();

// init_object_store, then the thirteen registry routines in group order.
void register_all_classes();
// The thirteen group teardowns, then release_every_class_pool.
void unregister_all_classes();

// The registry routines, one per group.
void register_group1_classes();
void register_entity_classes();
void register_group3_classes();
void register_typelist_classes();
void register_group5_classes();
void register_prop_classes();
void register_levelscript_classes();
void register_family_8000();
void register_group9_classes();
void register_clssys_classes();
void register_group11_classes();
void register_screen_element_classes();
void register_group13_classes();

// The fixed shape of each group's registry: slot count and accepted group record version.
struct GroupRegistryShape {
  int32_t slot_count;
  int32_t accepted_version;
};
inline constexpr GroupRegistryShape GROUP_REGISTRY_SHAPES[OBJECT_GROUPS_USED + 1] = {
    {0, 0},  {1, 0},  {78, 10}, {46, 0}, {88, 0},  {2, 1},  {6, 0},
    {1, 3},  {16, 0}, {37, 0},  {17, 0}, {26, 0},  {28, 0}, {37, 0}};

// ---------------------------------------------------------------- classes of each group
// What a group's own subsystem contributes to its registry: the class register routines (one
// call that runs them all on the registry), the group's teardown routine and, for group 3, the
// group load and unload routine words. Each class subsystem writes one GROUP_CLASSES line per
// group it owns; a group without one registers with no classes, and says so in one line.
struct GroupClasses {
  uint32_t group = 0;  // 1..13
  void (*register_classes)(uint32_t registry) = nullptr;
  void (*teardown)() = nullptr;
  // Functions giving the routine words (synthetic words are made at their first use).
  uint32_t (*group_load)() = nullptr;
  uint32_t (*group_unload)() = nullptr;
};
// The registry of group classes, keyed by group; written only by GROUP_CLASSES.
struct GroupClassesRegistration {
  explicit GroupClassesRegistration(const GroupClasses& classes);
};
// The registered classes of a group, or null.
const GroupClasses* group_classes(uint32_t group);
// How many GROUP_CLASSES lines named the group. More than one is a fault: which of them holds
// depends on the order the linker runs the static registrations in.
uint32_t group_classes_lines(uint32_t group);
// GROUP_CLASSES(WEAPON_GROUP, &register_weapon_classes, &weapon_teardown, &weapon_group_load_word,
//               &weapon_group_unload_word); any entry may be nullptr.
#define GROUP_CLASSES(group, register_classes, teardown, group_load, group_unload)                          \
  static const GroupClassesRegistration VEXLIN_CONCAT(group_classes_reg_, __COUNTER__)(                    \
      GroupClasses{(group), (register_classes), (teardown), (group_load), (group_unload)})

// The static part of a class descriptor, as a class register routine writes it.
struct ClassTraits {
  uint32_t body_size = 0;
  uint32_t class_load = 0;
  uint32_t class_unload = 0;
  uint32_t handler = 0;
  uint32_t stream_load = 0;
  uint32_t visit = 0;
  int32_t data_version = 0;
  uint32_t class_flags = 0;
  uint32_t pool_reset = 0;
};
// The body of every class register routine: writes the static part of `descriptor` (the rest of
// it zero) and stores the descriptor in class slot `slot` of the registry. Returns the registry.
uint32_t register_class(uint32_t registry, uint32_t slot, uint32_t descriptor, const ClassTraits& traits);
// Guest storage for the static records of the registries and descriptors (the image's data
// on the console): the registry of a group and the descriptor of a group's class slot. Made on
// first use; 0 when the heap cannot serve it.
uint32_t group_registry_storage(uint32_t group);
uint32_t class_descriptor_storage(uint32_t group, uint32_t slot);

// Forgets the static storage and the deferred queue (the guest window they lived in is gone):
// tests run it before building a new window's object world.
void object_framework_reset();

// ---------------------------------------------------------------- classes of the table-driven groups
// Groups 4 (spawned effects), 10 (behaviours) and 13 (screens) register from the slot tables
// below: the framework writes each descriptor's body size, data version and (for the screens
// that load nothing) empty_routine as class load and unload. The classes' routines belong to
// their own subsystems, which write one TABLE_CLASS line per class. A slot without a handler is
// a class not built yet: its slot stays empty and the group's registry routine says how many
// are missing in one line. A group with GROUP_CLASSES register routines registers through those
// instead.
struct TableClass {
  uint32_t group = 0;  // 4, 10 or 13
  uint32_t slot = 0;
  // Functions giving the routine words (synthetic words are made at their first use).
  uint32_t (*handler)() = nullptr;
  uint32_t (*class_load)() = nullptr;    // group 4 and the screens that load something
  uint32_t (*class_unload)() = nullptr;  // likewise
};
// The registry of the table-driven groups' classes, keyed by group and slot; written only by
// TABLE_CLASS.
struct TableClassRegistration {
  explicit TableClassRegistration(const TableClass& row);
};
// TABLE_CLASS(SCREEN_GROUP, 2, &title_screen_handler_routine_word, &title_screen_load_routine_word,
//             &title_screen_unload_routine_word); the load and unload entries may be nullptr.
#define TABLE_CLASS(group, slot, handler, class_load, class_unload)                   \
  static const TableClassRegistration VEXLIN_CONCAT(table_class_reg_, __COUNTER__)( \
      TableClass{(group), (slot), (handler), (class_load), (class_unload)})

// The routine words a table-driven group's class slot registers with: its TABLE_CLASS line's,
// else the row a test set (all zero for other groups and slots).
struct ClassRoutineWords {
  uint32_t handler = 0;
  uint32_t class_load = 0;
  uint32_t class_unload = 0;
};
ClassRoutineWords table_class_routines(uint32_t group, uint32_t slot);
// Tests: the row read for a slot without a TABLE_CLASS line (other groups and slots give a row
// nothing reads), and the emptying of every such row.
ClassRoutineWords& table_class_routines_for_tests(uint32_t group, uint32_t slot);
void table_class_routines_reset_for_tests();
// The static part a table-driven group's slot gets: body size 0 for the group's empty slots.
struct TableClassShape {
  uint32_t body_size = 0;
  int32_t data_version = 0;
  bool empty_load = false;  // class load and unload are empty_routine
};
TableClassShape table_class_shape(uint32_t group, uint32_t slot);

// ---------------------------------------------------------------- slot tables of groups 4, 10, 13
// Body sizes of the spawned-effect classes by slot (0 = empty slot 85).
inline constexpr uint16_t GROUP4_BODY_SIZES[88] = {
    92,   92,   92,   92,   92,   128,  92,   3436, 3436, 3436, 3436, 3436, 3436, 3436, 3436, 3436, 3436, 3436,
    3436, 3436, 3436, 3436, 3436, 96,   96,   96,   96,   112,  112,  112,  112,  112,  112,  112,  112,  112,
    112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  112,  92,   92,
    92,   92,   92,   92,   92,   92,   92,   92,   92,   92,   92,   92,   96,   96,   96,   96,   96,   96,
    96,   96,   96,   96,   96,   96,   96,   96,   96,   96,   96,   96,   112,  0,    112,  112};
// Body sizes of the behaviour classes by slot (0 = empty slot 12).
inline constexpr uint16_t GROUP10_BODY_SIZES[17] = {44, 40, 20, 12, 44, 28, 16, 24, 32, 32, 1328, 52, 0, 32, 84, 32, 36};
// Screen classes by slot: body size, data version, and whether class load and unload are
// empty_routine (body size 0 = empty slot 9).
struct ScreenClassShape {
  uint16_t body_size;
  uint8_t data_version;
  uint8_t empty_load;
};
inline constexpr ScreenClassShape GROUP13_SHAPES[37] = {
    {320, 0, 0}, {320, 0, 0}, {560, 2, 0}, {300, 0, 0}, {376, 0, 0}, {308, 0, 1}, {312, 0, 1}, {312, 0, 1},
    {444, 0, 0}, {0, 0, 0},   {448, 0, 0}, {324, 0, 0}, {384, 0, 0}, {408, 0, 0}, {312, 0, 1}, {860, 0, 0},
    {368, 0, 1}, {960, 0, 0}, {532, 1, 0}, {516, 1, 0}, {428, 0, 1}, {396, 0, 1}, {336, 0, 0}, {360, 0, 0},
    {348, 1, 0}, {316, 0, 1}, {324, 0, 0}, {360, 0, 0}, {324, 0, 0}, {324, 1, 0}, {380, 0, 0}, {364, 0, 0},
    {340, 0, 0}, {336, 0, 0}, {304, 0, 1}, {404, 0, 1}, {300, 0, 1}};
