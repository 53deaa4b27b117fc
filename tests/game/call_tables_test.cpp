// The call tables through which lower game folders reach the routines of higher ones: every row
// holds the routine of its name, filled at start-up and kept when a guest window is released.
#include <gtest/gtest.h>

#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/paths.h"
#include "game/drawable_kinds/render_state_stacks.h"
#include "game/drawable_kinds/trails.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_upper_calls.h"
#include "game/entities/entity_classes.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/motion_routine.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/device_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/shell_upper_calls.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level/level.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/script_upper_calls.h"
#include "game/models/model_instance.h"
#include "game/object_framework/upper_calls.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "game/resources/resource_upper_calls.h"
#include "game/scene_objects/scene_objects.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/system_library/system_upper_calls.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/sky_type.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/water_type.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_upper_calls.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_upper_calls.h"
#include "tests/support/guest_fixture.h"

namespace {

// Checks function-pointer tables row by row against the global routines they are named after. Each
// table comes with a list macro that applies another macro to its rows; the test hands it
// EXPECT_CALL_ROW, which turns every row into one comparison. The fixture adds nothing to
// GuestTest and serves to give the test a guest window that it can release and set up again before
// looking at the tables.
class CallTables : public GuestTest {};

// The routine of the row's own signature (a name may have other overloads where every header is seen).
#define EXPECT_CALL_ROW(ret, name, ...) \
  EXPECT_TRUE(table.name == static_cast<decltype(table.name)>(&::name)) << #name;

// Two rows with the same signature can be swapped and still compile, so the addresses themselves
// are compared; a null row fails the same way. The checks are EXPECT, not ASSERT: one wrong row
// prints its name and the remaining rows and tables are still checked.
TEST_F(CallTables, EveryRowHoldsItsRoutineAfterAWindowIsReleased) {
  // A second window: every folder's state has forgotten what it made in the first one.
  TearDown();
  // Needed after the explicit TearDown because the test framework calls TearDown once more when
  // the body ends, and that call must find a window set up.
  SetUp();
  {
    // The local has to be called table, since EXPECT_CALL_ROW refers to it by that name; the
    // braces around each block let the next one reuse it.
    const auto& table = gameplay_calls();
    // The row's return type and parameters are ignored here: the cast takes its type from the
    // table's member, which picks the matching overload. If no overload fits, the file does not
    // compile.
    ENTITY_BASE_GAMEPLAY_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = entity_upper_calls();
    // No semicolon follows, as each expanded row already ends in its own.
    ENTITY_BASE_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = upper_calls();
    OBJECT_FRAMEWORK_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = screen_calls();
    FRONT_END_SCREEN_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = render_upper_calls();
    RENDER_FRONT_END_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = camera_upper_calls();
    PLAYER_CAMERA_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = shell_upper_calls();
    // Every routine named in a list must be declared by a header included above, or its row does
    // not compile; a new row may therefore need a new include.
    GAME_SHELL_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = gameplay_upper_calls();
    GAMEPLAY_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = terrain_object_upper_calls();
    TERRAIN_OBJECT_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = script_upper_calls();
    LEVEL_SCRIPT_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = pipeline_upper_calls();
    CONTROL_PIPELINES_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = world_upper_calls();
    WORLD_OBJECTS_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = resource_upper_calls();
    RESOURCES_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    const auto& table = effect_upper_calls();
    EFFECT_KINDS_UPPER_CALLS(EXPECT_CALL_ROW)
  }
  {
    // Tables are not discovered: a new row in a listed table is checked without any edit to the
    // blocks, but a new table needs a block of its own like this one.
    const auto& table = system_upper_calls();
    SYSTEM_LIBRARY_UPPER_CALLS(EXPECT_CALL_ROW)
  }
}

}  // namespace
