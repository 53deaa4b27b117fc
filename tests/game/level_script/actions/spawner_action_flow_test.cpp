// End to end through the outer flow: a level made by the level builder is played frame by frame;
// its script's event, once the player's entity is in a region and a unit has taken three hits,
// shows its message, sets an event slot, spawns an ambush ahead of the player and records the
// objective that ends and wins the level, and the results screen then opens on going on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/game_main.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/screens/level_flow/results_screen.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/status_notice.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/world_objects/ambush_script.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

struct MathPool : math_test::MathTest {
  using MathTest::plant_constants;
};

uint32_t g_block = 0;

void register_unit_class(uint32_t registry) { entity_test::register_test_entity_class(registry, ambush::UNIT); }

class SpawnAheadFlow : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    MathPool::plant_constants();
    level::prepare_level_type_start_up();
    plug_scripted_pad(0);  // the player's port: without a pad the level pauses for it
    entity_classes_for_tests(&register_unit_class);
    entity_test::reset_roles();
    // The entities live on their class block's hit points (made in the level's heap, at the
    // first entity): a player's entity without them would end the level at once.
    g_block = 0;
    entity_test::set_role(ambush::UNIT, {.before_init = [](uint32_t body) {
                                           if (!g_block) g_block = entity_test::make_class_block({});
                                           guest_ref<EntityBase>(body).class_block = g_block;
                                         }});
  }
  void TearDown() override {
    entity_test::reset_roles();
    table_class_routines_reset_for_tests();
    OuterFlowTest::TearDown();
  }
};

TEST_F(SpawnAheadFlow, TheScriptsEventSpawnsAheadAndWinsTheLevelAndTheResultsOpenOnGoingOn) {
  level::Level l;
  l.name = "ambush";
  l.class_rows = ambush::class_rows();
  l.class_rows.insert(l.class_rows.begin(), {PLAYER_GROUP, 0});
  l.root = level::player_object({.port = 0});
  res_test::put_file(level::package_path(l.name), level::package(l));

  ambush::Run run;
  int frame = 0;
  g_level_frame = [&] {
    ++frame;
    if (frame == 1) {
      const uint32_t d = class_descriptor_of(PLAYER_GROUP, 0);
      if (d && guest_ref<ClassDescriptor>(d).used_slots)
        player_object_handle(0) = guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
      if (!ambush::load(run)) return true;
    }
    ambush::step(run, frame);
    // What the event did is seen while the level still stands (its end takes the objects away).
    if (level_end_state().started && !run.end_frame) {
      run.end_frame = frame;
      ambush::expect_sprung(run);
      ambush::expect_notice_shown();
    }
    return run.end_frame != 0 || frame >= 150;
  };
  std::vector<int32_t> selected;
  g_results_frame = [&](uint32_t screen) {
    const ResultsScreenBody& b = guest_ref<ResultsScreenBody>(resolve_handle(screen));
    selected.push_back(guest_ref<ListBoxScreen>(resolve_handle(b.menu_list)).selected);
    // Down to leaving (going on would load the catalogue's next level), then the confirm.
    if (selected.size() == 2 || selected.size() == 3) pad_record_ref(0).pressed[PAD_DPAD_DOWN] = 1;
    if (selected.size() == 5)
      for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  const std::vector<std::string> events = run_outer_flow();

  ASSERT_NE(run.spawner, 0u) << "the level's script was not made";
  EXPECT_NE(run.end_frame, 0) << "the level did not end";
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("L", 0), 0u);
  EXPECT_EQ(events[1].rfind("A", 0), 0u);
  ASSERT_GE(selected.size(), 2u);
  EXPECT_EQ(selected[1], 0);  // a won level's results open on going on
}
}  // namespace
