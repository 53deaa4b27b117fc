// Class registration and acquisition.
#include <gtest/gtest.h>

#include "runtime/guest_abi.h"
#include "tests/generated/object_framework/object_world_fixture.h"

using ClassRegistration = ObjectWorldTest;

namespace {
void register_group3_test_classes(uint32_t registry) {
  ClassSpec spec;
  spec.body_size = 40;
  spec.class_load = count_routine_word(1);
  spec.class_unload = count_routine_word(2);
  spec.handler = recording_handler_routine_word();
  register_class(registry, 0, class_descriptor_storage(3, 0), spec);
  register_class(registry, 45, class_descriptor_storage(3, 45), spec);
}
int g_teardowns = 0;
void count_teardown() { ++g_teardowns; }
}  // namespace

TEST_F(ClassRegistration, RegisterAllClassesBuildsThirteenRegistriesWithTheirShapes) {
  GroupClassSeam& seam3 = group_class_seam(3);
  seam3.register_classes = &register_group3_test_classes;
  seam3.group_load = count_routine_word(3);
  seam3.group_unload = count_routine_word(4);
  group_class_seam(7).teardown = &count_teardown;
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
    EXPECT_NE(r.name, 0u);
  }
  for (uint32_t g = 14; g < 32; ++g) EXPECT_EQ(group_table_entry(g), 0u);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(2)).slot_count, 78);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(2)).accepted_version, 10);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(5)).classes[9], 0u);
  // Twelve groups whose classes are not built yet say so.
  EXPECT_EQ(log.count("are not built yet"), 12u);
  // The registered classes have an empty run-time part.
  const ClassDescriptor& d = desc(3, 45);
  EXPECT_EQ(d.body_size, 40u);
  EXPECT_EQ(d.instances, 0u);
  EXPECT_EQ(d.next_serial, 1);
  EXPECT_EQ(d.pool_limit, -1);
  EXPECT_EQ(d.free_head, -1);
  EXPECT_EQ(d.live_head, -1);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(3)).group_load, count_routine_word(3));

  // The first acquisition runs the group hook and then the class load; the second neither.
  acquire_class(3, 0);
  acquire_class(3, 0);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1}));
  acquire_class(3, 45);  // another class of the loaded group: only its own load
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1, 1}));
  g_routine_calls.clear();
  release_class(3, 45);
  release_class(3, 0);
  release_class(3, 0);  // the last: group unload before class unload
  EXPECT_EQ(g_routine_calls, (std::vector<int>{2, 4, 2}));
  release_class(3, 0);  // without a matching acquisition: counts stay 0
  EXPECT_EQ(desc(3, 0).acquire_count, 0);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(3)).acquire_count, 0);
  EXPECT_EQ(g_routine_calls.size(), 3u);

  // Tear-down: the group teardowns, then every pool destructed and the table cleared.
  const uint32_t a = create(3, 0);
  ASSERT_NE(a, 0u);
  g_deliveries.clear();
  unregister_all_classes();
  EXPECT_EQ(g_teardowns, 1);
  EXPECT_EQ(ids_for(a), (std::vector<uint32_t>{MSG_DESTRUCT}));
  for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(group_table_entry(g), 0u);
}

TEST_F(ClassRegistration, BadGroupsAndClassesAreRefusedWithALogLine) {
  add_class(2, 0, 4);
  LogCapture log;
  acquire_class(2, 5);
  acquire_class(20, 0);
  release_class(2, 126);
  EXPECT_EQ(log.count("has no class"), 3u);
  EXPECT_EQ(desc(2, 0).acquire_count, 0);
}

TEST_F(ClassRegistration, SlotTablesOfGroups4And10And13KeepTheirEmptySlots) {
  size_t g4 = 0, g10 = 0, g13 = 0;
  for (uint16_t s : GROUP4_BODY_SIZES) g4 += s != 0;
  for (uint16_t s : GROUP10_BODY_SIZES) g10 += s != 0;
  for (const ScreenClassShape& s : GROUP13_SHAPES) g13 += s.body_size != 0;
  EXPECT_EQ(g4, 87u);
  EXPECT_EQ(g10, 16u);
  EXPECT_EQ(g13, 36u);
  EXPECT_EQ(GROUP4_BODY_SIZES[85], 0u);
  EXPECT_EQ(GROUP10_BODY_SIZES[12], 0u);
  EXPECT_EQ(GROUP10_BODY_SIZES[10], 1328u);
  EXPECT_EQ(GROUP13_SHAPES[9].body_size, 0u);
  EXPECT_EQ(GROUP13_SHAPES[2].data_version, 2u);
  EXPECT_EQ(GROUP13_SHAPES[17].body_size, 960u);
}
