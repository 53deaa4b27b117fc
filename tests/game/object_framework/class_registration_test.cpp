// Class registration and acquisition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "game/effect_classes/effect_classes.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/failing_allocation.h"

using ClassRegistration = ObjectWorldTest;

namespace {
// Makes a registered group's hooks and two of its classes' load routines counting routines, so
// the order acquisition and release run them in shows; the classes record what they are sent.
void count_hooks(uint32_t group, uint32_t a, uint32_t b) {
  ClassRegistry& r = guest_ref<ClassRegistry>(group_table_entry(group));
  r.group_load = count_routine_word(3);
  r.group_unload = count_routine_word(4);
  for (const uint32_t cls : {a, b}) {
    guest_ref<ClassDescriptor>(r.classes[cls]).class_load = count_routine_word(1);
    guest_ref<ClassDescriptor>(r.classes[cls]).class_unload = count_routine_word(2);
    guest_ref<ClassDescriptor>(r.classes[cls]).handler = recording_handler_routine_word();
  }
}
}  // namespace

TEST_F(ClassRegistration, RegisterAllClassesBuildsThirteenRegistriesWithTheirShapes) {
  // A registry left over from earlier runs is emptied first.
  guest_ref<ClassRegistry>(group_registry_storage(5)).classes[9] = 0x1234;
  LogCapture log;
  register_all_classes();
  EXPECT_EQ(group_table_entry(0), 0u);
  for (uint32_t g = 1; g <= 13; ++g) {
    const uint32_t reg = group_table_entry(g);
    ASSERT_NE(reg, 0u) << g;
    const ClassRegistry& r = guest_ref<ClassRegistry>(reg);
    EXPECT_EQ(r.slot_count, GROUP_REGISTRY_SHAPES[g].slot_count) << g;
    EXPECT_EQ(r.accepted_version, GROUP_REGISTRY_SHAPES[g].accepted_version) << g;
    EXPECT_EQ(r.acquire_count, 0);
    ASSERT_NE(r.name, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(r.name)), GROUP_NAMES[g]) << g;
  }
  for (uint32_t g = 14; g < 32; ++g) EXPECT_EQ(group_table_entry(g), 0u);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(2)).slot_count, 78);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(2)).accepted_version, 10);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(5)).classes[9], 0u);
  // Every group's classes are built: no group says some are not (the empty slots of the
  // element and behaviour groups are the game's own, not classes to come).
  EXPECT_EQ(log.count("are not built yet"), 0u);
  EXPECT_TRUE(log.contains("[OBJ] class registries built: 370 classes in 13 groups"));
  EXPECT_FALSE(log.contains("group 12 (element)"));
  const ClassRegistry& elements = guest_ref<ClassRegistry>(group_table_entry(ELEMENT_GROUP));
  for (int32_t slot = 0; slot < elements.slot_count; ++slot)
    EXPECT_EQ(elements.classes[slot] == 0, slot == 12) << "element slot " << slot;
  EXPECT_FALSE(log.contains("group 7 ("));
  EXPECT_FALSE(log.contains("group 8 ("));
  EXPECT_FALSE(log.contains("group 13 (screen)"));
  EXPECT_FALSE(log.contains("group 10 (behaviour)"));
  EXPECT_FALSE(log.contains("group 4 (spawnfx)"));
  EXPECT_FALSE(log.contains("group 3 (weapon)"));
  EXPECT_FALSE(log.contains("group 2 (entity): its classes are not built yet"));
  // The registered classes have an empty run-time part; group 9's come from its own line.
  const ClassDescriptor& d = desc(9, 8);
  EXPECT_EQ(d.body_size, 104u);
  EXPECT_EQ(d.instances, 0u);
  EXPECT_EQ(d.next_serial, 1);
  EXPECT_EQ(d.pool_limit, -1);
  EXPECT_EQ(d.free_head, -1);
  EXPECT_EQ(d.live_head, -1);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(9)).group_load, 0u);
  count_hooks(9, 8, 10);

  // The first acquisition runs the group hook and then the class load; the second neither.
  acquire_class(9, 8);
  acquire_class(9, 8);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1}));
  acquire_class(9, 10);  // another class of the loaded group: only its own load
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1, 1}));
  g_routine_calls.clear();
  release_class(9, 10);
  release_class(9, 8);
  release_class(9, 8);  // the last: group unload before class unload
  EXPECT_EQ(g_routine_calls, (std::vector<int>{2, 4, 2}));
  release_class(9, 8);  // without a matching acquisition: counts stay 0
  EXPECT_EQ(desc(9, 8).acquire_count, 0);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(9)).acquire_count, 0);
  EXPECT_EQ(g_routine_calls.size(), 3u);

  // Tear-down: the group teardowns, then every pool destructed and the table cleared.
  const uint32_t a = create(9, 8);
  ASSERT_NE(a, 0u);
  g_deliveries.clear();
  unregister_all_classes();
  EXPECT_EQ(ids_for(a), (std::vector<uint32_t>{MSG_DESTRUCT}));
  for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(group_table_entry(g), 0u);
}

// Every group is registered by at most one GROUP_CLASSES line (otherwise the build's link order
// picks one of the two silently).
// When the registries' memory cannot be had, the group asking for it is left without a registry
// (its table word stays 0, naming nothing) with one line; the groups after it, asking again once
// memory is there, are installed, and the build's line counts only what was installed.
TEST_F(ClassRegistration, AGroupWithoutMemoryForTheRegistriesIsNotInstalled) {
  uint32_t refused = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    crt_free(object_framework_state().registry_storage);  // each run builds its registries afresh
    object_framework_state().registry_storage = 0;
    LogCapture log;
    register_all_classes();
    const bool no_memory = log.contains("[OBJ] no memory for the class registries");
    if (no_memory) ++refused;
    EXPECT_EQ(group_table_entry(1) == 0, no_memory) << nth;
    for (uint32_t g = 2; g <= 13; ++g) EXPECT_NE(group_table_entry(g), 0u) << nth << " " << g;
    EXPECT_TRUE(log.contains(no_memory ? "class registries built: 369 classes in 12 groups"
                                       : "class registries built: 370 classes in 13 groups"))
        << nth;
  });
  EXPECT_EQ(refused, 1u);
}

TEST_F(ClassRegistration, NoGroupIsRegisteredByTwoLines) {
  for (uint32_t g = 1; g <= 13; ++g) EXPECT_LE(group_classes_lines(g), 1u) << "group " << g;
  EXPECT_EQ(group_classes_lines(1), 1u);  // the first group is counted like the others
  EXPECT_EQ(group_classes_lines(9), 1u);
  EXPECT_EQ(group_classes_lines(2), 1u);
  EXPECT_EQ(group_classes_lines(0), 0u);
  EXPECT_EQ(group_classes_lines(99), 0u);
  // A group outside 1 to 13 has no registration to read.
  EXPECT_NE(group_classes(9), nullptr);
  for (uint32_t g : {0u, 14u, 99u, 0x10000u}) EXPECT_EQ(group_classes(g), nullptr) << "group " << g;
}

// The table-made groups' shapes end at their tables' ends: the last slot has its body, the slot
// past it none, as has a group without a table.
TEST_F(ClassRegistration, TableClassShapesEndAtTheirTables) {
  for (const auto& [group, slots] : {std::pair{EFFECT_GROUP, 88u}, {BEHAVIOUR_GROUP, 17u}, {SCREEN_GROUP, 37u}}) {
    SCOPED_TRACE(group);
    EXPECT_NE(table_class_shape(group, slots - 1).body_size, 0u);
    for (const uint32_t past : {slots, slots + 1, 126u}) {
      const TableClassShape none = table_class_shape(group, past);
      EXPECT_EQ(none.body_size, 0u) << past;
      EXPECT_EQ(none.data_version, 0) << past;
      EXPECT_FALSE(none.empty_load) << past;
    }
  }
  EXPECT_EQ(table_class_shape(ENTITY_GROUP, 3).body_size, 0u);
}

// Each slot of the table-made groups has its own routine row; a slot past a group's table has
// none, so what is written for it reaches no slot of the next group.
TEST_F(ClassRegistration, TableRowsPastAGroupsTableBelongToNoOtherSlot) {
  const std::pair<uint32_t, uint32_t> groups[] = {{EFFECT_GROUP, 88u}, {BEHAVIOUR_GROUP, 17u}, {SCREEN_GROUP, 37u}};
  uint32_t mark = 0x1000;
  for (const auto& [group, slots] : groups)
    for (uint32_t slot = 0; slot < slots; ++slot) table_class_routines_for_tests(group, slot) = {++mark, 0, 0};
  for (const auto& [group, slots] : groups)
    for (const uint32_t past : {slots, slots + 1, 126u}) table_class_routines_for_tests(group, past) = {0xDEAD, 0, 0};
  table_class_routines_for_tests(ENTITY_GROUP, 0) = {0xDEAD, 0, 0};
  mark = 0x1000;
  for (const auto& [group, slots] : groups)
    for (uint32_t slot = 0; slot < slots; ++slot)
      EXPECT_EQ(table_class_routines_for_tests(group, slot).handler, ++mark) << group << " " << slot;
}

// Every class slot of every group has a descriptor of its own, apart from the registries.
TEST_F(ClassRegistration, EveryClassSlotHasItsOwnDescriptorStorage) {
  std::vector<uint32_t> at;
  for (uint32_t g = 0; g <= 13; ++g)
    for (uint32_t slot = 0; slot < 127; ++slot) {
      at.push_back(class_descriptor_storage(g, slot));
      ASSERT_NE(at.back(), 0u) << g << " " << slot;
    }
  EXPECT_EQ(class_descriptor_storage(14, 0), 0u);
  EXPECT_EQ(class_descriptor_storage(1, 127), 0u);
  std::sort(at.begin(), at.end());
  for (size_t i = 1; i < at.size(); ++i) ASSERT_GE(at[i] - at[i - 1], sizeof(ClassDescriptor)) << i;
  EXPECT_GE(at.front(), group_registry_storage(13) + sizeof(ClassRegistry));
  // The registries, names and descriptors are one block of the heap: a block allocated after it
  // lies outside all of them.
  const uint32_t first = group_registry_storage(0), end = at.back() + sizeof(ClassDescriptor);
  const uint32_t later = crt_calloc(64, 1);
  ASSERT_NE(later, 0u);
  EXPECT_TRUE(later + 64 <= first || later >= end) << std::hex << later << " in " << first << ".." << end;
  crt_free(later);
}

// A table row for a slot outside its group's table, or one without a handler, is refused with
// one log line each and changes no slot's routines.
uint32_t stray_handler() { return 0x1234; }

TEST_F(ClassRegistration, TableRowsOutsideTheTablesOrWithoutAHandlerAreRefused) {
  const ClassRoutineWords before = table_class_routines(EFFECT_GROUP, 0);
  LogCapture log;
  const TableClass rows[] = {
      {EFFECT_GROUP, 88, &stray_handler},
      {ENTITY_GROUP, 0, &stray_handler},
      {EFFECT_GROUP, 0, nullptr},
  };
  for (const TableClass& row : rows) TableClassRegistration{row};
  EXPECT_EQ(log.count("is no class slot of a table-driven group, or has no handler; not registered"), 3u);
  const ClassRoutineWords after = table_class_routines(EFFECT_GROUP, 0);
  EXPECT_EQ(after.handler, before.handler);
  EXPECT_EQ(after.class_load, before.class_load);
  EXPECT_EQ(after.class_unload, before.class_unload);
}

TEST_F(ClassRegistration, BadGroupsAndClassesAreRefusedWithALogLine) {
  add_class(2, 0, 4);
  LogCapture log;
  acquire_class(2, 5);
  acquire_class(20, 0);
  release_class(2, 126);
  EXPECT_EQ(log.count("has no class"), 3u);
  EXPECT_EQ(desc(2, 0).acquire_count, 0);
  // A class registered without a registry or a descriptor, or past the 127 slots, is refused: no
  // slot of the registry changes and the descriptor is not written.
  const uint32_t registry = group_table_entry(2), descriptor = class_descriptor_storage(2, 9);
  ClassTraits traits;
  traits.body_size = 44;
  std::memset(g2h(descriptor), 0x5C, sizeof(ClassDescriptor));
  const ClassRegistry before = guest_ref<ClassRegistry>(registry);
  for (const auto& [reg, slot, d] : {std::tuple{registry, 127u, descriptor}, {0u, 9u, descriptor}, {registry, 9u, 0u}})
    EXPECT_EQ(register_class(reg, slot, d, traits), reg) << slot;
  EXPECT_EQ(log.count("register_class: bad registry"), 3u);
  EXPECT_EQ(std::memcmp(g2h(registry), &before, sizeof before), 0);
  EXPECT_EQ(guest_read<uint8_t>(descriptor), 0x5Cu);
  EXPECT_EQ(guest_read<uint8_t>(descriptor + sizeof(ClassDescriptor) - 1), 0x5Cu);
}

TEST_F(ClassRegistration, Groups4And10And13RegisterFromTheirSlotTablesWithTheRoutinesTheirRowsHold) {
  // Every row of the three groups holds the test's routines (the built classes keep their own).
  const uint32_t handler = recording_handler_routine_word();
  for (uint32_t slot = 0; slot < 88; ++slot)
    if (slot != 85) table_class_routines_for_tests(4, slot) = {handler, count_routine_word(1), count_routine_word(2)};
  for (uint32_t slot = 0; slot < 17; ++slot) table_class_routines_for_tests(10, slot) = {handler, 0, 0};
  for (uint32_t slot = 0; slot < 37; ++slot)
    table_class_routines_for_tests(13, slot) = {handler, count_routine_word(1), count_routine_word(2)};
  LogCapture log;
  register_all_classes();
  EXPECT_FALSE(log.contains("group 4 ("));
  EXPECT_FALSE(log.contains("group 10 ("));
  EXPECT_FALSE(log.contains("group 13 ("));

  const struct {
    uint32_t group, slot, body_size;
    int32_t data_version;
    uint32_t load;  // expected class_load word
  } rows[] = {
      {4, 7, 3436, 0, count_routine_word(1)},   {4, 22, 3436, 0, count_routine_word(1)},
      {4, 84, 112, 0, count_routine_word(1)},   {4, 87, 112, 0, count_routine_word(1)},
      {10, 9, 32, 0, 0},                         {10, 4, 44, 0, 0},
      {10, 8, 32, 0, 0},
      {13, 6, 312, 0, guest_addr::empty_routine},
      {13, 25, 316, 0, guest_addr::empty_routine},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "group " << r.group << " slot " << r.slot);
    ASSERT_NE(class_descriptor_of(r.group, r.slot), 0u);
    const ClassDescriptor& d = desc(r.group, r.slot);
    EXPECT_EQ(d.body_size, r.body_size);
    EXPECT_EQ(d.data_version, r.data_version);
    // Built classes register their own routines over the test's row (screen class 6 is built with
    // empty load routines; the effect classes of group 4 their own load routines).
    const ClassRoutineWords own = table_class_routines(r.group, r.slot);
    EXPECT_NE(own.handler, 0u);
    EXPECT_EQ(d.handler, own.handler);
    const bool effect = r.group == 4 && effect_row(r.slot);
    const uint32_t load = effect ? own.class_load : r.load;
    const uint32_t unload = effect ? own.class_unload : r.load == count_routine_word(1) ? count_routine_word(2) : r.load;
    EXPECT_EQ(d.class_load, load);
    EXPECT_EQ(d.class_unload, unload);
    EXPECT_EQ(d.stream_load, 0u);
    EXPECT_EQ(d.visit, 0u);
    EXPECT_EQ(d.class_flags, 0u);
    EXPECT_EQ(d.next_serial, 1);
    EXPECT_EQ(d.pool_limit, -1);
  }
  // The empty slots read 0, and so does the row without routines.
  const std::pair<uint32_t, uint32_t> empty_slots[] = {{4, 85}, {10, 12}, {12, 12}, {13, 9}};
  for (const auto& [group, slot] : empty_slots)
    EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(group)).classes[slot], 0u) << group << " " << slot;
  size_t filled4 = 0, filled10 = 0, filled13 = 0;
  for (uint32_t c : guest_ref<ClassRegistry>(group_table_entry(4)).classes) filled4 += c != 0;
  for (uint32_t c : guest_ref<ClassRegistry>(group_table_entry(10)).classes) filled10 += c != 0;
  for (uint32_t c : guest_ref<ClassRegistry>(group_table_entry(13)).classes) filled13 += c != 0;
  EXPECT_EQ(filled4, 87u);
  EXPECT_EQ(filled10, 16u);
  EXPECT_EQ(filled13, 36u);
  // Effect slots 0 and 23 took their routines from their TABLE_CLASS lines.
  EXPECT_EQ(desc(4, 23).body_size, 96u);
  EXPECT_EQ(desc(4, 23).handler, spawnfx_f_handle_message_routine_word());
  EXPECT_EQ(desc(4, 0).body_size, 92u);
  EXPECT_EQ(desc(4, 0).handler, spawnfx_g_handle_message_routine_word());
  EXPECT_EQ(desc(4, 0).class_load, spawnfx0_load_routine_word());

  // A screen whose load is empty_routine is created through the dispatcher like any other.
  const uint32_t screen = create(13, 5, 0x5C);
  ASSERT_NE(screen, 0u);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(screen)), 0x5Cu);
  EXPECT_TRUE(g_routine_calls.empty());
  // A built screen class runs its own load, not the test row's.
  EXPECT_NE(desc(13, 28).handler, handler);
  ASSERT_NE(create(13, 28), 0u);
  EXPECT_TRUE(g_routine_calls.empty());
}

// Every entity class load takes the same two spawned-effect classes (58 and 65) and its unload
// lets them go: no other effect class is acquired, and the release brings both counts back to 0.
TEST_F(ClassRegistration, TheEntityBaseTypesAreEffectClasses58And65) {
  register_all_classes();
  ClassRegistry& effects = guest_ref<ClassRegistry>(group_table_entry(EFFECT_GROUP));
  effects.group_load = count_routine_word(3);
  effects.group_unload = count_routine_word(4);
  for (int32_t cls = 0; cls < effects.slot_count; ++cls) {
    if (!effects.classes[cls]) continue;
    guest_ref<ClassDescriptor>(effects.classes[cls]).class_load = count_routine_word(1);
    guest_ref<ClassDescriptor>(effects.classes[cls]).class_unload = count_routine_word(2);
  }
  acquire_entity_base_types();
  acquire_entity_base_types();  // a second entity class: counts rise, no second load
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1, 1}));
  for (int32_t cls = 0; cls < effects.slot_count; ++cls) {
    if (!effects.classes[cls]) continue;
    EXPECT_EQ(desc(EFFECT_GROUP, cls).acquire_count, cls == 58 || cls == 65 ? 2 : 0) << cls;
  }
  release_entity_base_types();
  release_entity_base_types();
  for (const uint32_t cls : {58u, 65u}) EXPECT_EQ(desc(EFFECT_GROUP, cls).acquire_count, 0) << cls;
  EXPECT_EQ(effects.acquire_count, 0);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1, 1, 2, 4, 2}));
}
