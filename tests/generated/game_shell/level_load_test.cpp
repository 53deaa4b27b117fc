// A level made by the level builder and loaded by the outer flow's own level load: game_run finds
// the level resource by name, the level type reads the level record and makes its root object,
// a player controller object, through the camera class's level-record reader, which takes the
// creation record through the object framework's reader and then reads the class's own fields.
#include <gtest/gtest.h>

#include <cstring>

#include "generated/game_shell/game_main.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "generated/player_camera/player_camera.h"
#include "generated/resources/resource_types.h"
#include "generated/screens_1/screens_1.h"
#include "generated/terrain/collision_box_type.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "tests/generated/game_shell/outer_flow_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

// What the level held while gameplay ran.
struct Seen {
  uint32_t root = 0, group = 0, cls = 0;
  int32_t players = -1, class_acquired = -1;
  CameraController controller{};
};

class LevelLoad : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    // The start-up step that registers the late types registers the level type (the other types
    // of that step are not built). The level type takes six collision boxes at registration.
    register_type_26();
    level::plant_level_constants();
    pending_stand_in("register_late_types_a", &guest_adapter<&register_level_type, guest_conv_cdecl>);
  }
  // Runs the flow straight into the level of that name (the direct start) and reports what the
  // level held during its gameplay.
  Seen play(const std::string& name) {
    Seen seen;
    g_at_level_end = [&seen] {
      const uint32_t record = resource_record(guest_read<uint32_t>(PLAYED_LEVEL_ADDR));
      if (!record) return;
      seen.root = guest_ref<LevelRecord>(record).root_object;
      seen.group = handle_group(seen.root);
      seen.cls = handle_class(seen.root);
      seen.players = player_count();
      if (const uint32_t d = class_descriptor_of(PLAYER_GROUP, 0))
        seen.class_acquired = guest_ref<ClassDescriptor>(d).acquire_count;
      if (const uint32_t body = resolve_handle(seen.root)) seen.controller = guest_read<CameraController>(body);
    };
    g_script.front_ends_before_exit = 1;
    outer_flow_state().direct_start_enabled = 1;
    std::strcpy(outer_flow_state().direct_start_level_name, name.c_str());
    EXPECT_EQ(joined(run()), "L56:" + name + " A56* F10");
    return seen;
  }
};

TEST_F(LevelLoad, TheOuterFlowsLevelLoadMakesThePlayerObjectThroughTheCameraClassReader) {
  level::Level l;
  l.name = "castle";
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 2,
                                 .block_fill = 0x5A,
                                 .record_word = 0x68,
                                 .start_item = 7,
                                 .spawn_class = 40,
                                 .record_word_2 = 0x55,
                                 .start_value = 2.5f});
  res_test::put_file(level::package_path(l.name), level::package(l));

  const Seen seen = play(l.name);
  ASSERT_NE(seen.root, 0u) << "the level's root object was not made";
  EXPECT_EQ(seen.group, PLAYER_GROUP);
  EXPECT_EQ(seen.cls, 0u);
  EXPECT_EQ(seen.players, 1);         // counted by the object framework's reader
  EXPECT_EQ(seen.class_acquired, 2);  // by the object's new pool slot, and by the level's class row
  // The creation record, through the camera class's MSG_INIT.
  EXPECT_EQ(seen.controller.port, 2u);
  EXPECT_EQ(seen.controller.record_word, 0x68u);
  EXPECT_EQ(seen.controller.record_block[0], 0x5A);
  EXPECT_EQ(seen.controller.record_block[63], 0x5A);
  // The fields only the camera class's own reader reads, after the creation record.
  EXPECT_EQ(seen.controller.start_item_value, 7u);
  EXPECT_EQ(seen.controller.spawn_class, 40u);
  EXPECT_EQ(seen.controller.record_word_2, 0x55u);
  EXPECT_EQ(seen.controller.start_value, 2.5f);
}

}  // namespace
