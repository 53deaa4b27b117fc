// The engine start-up and shut-down lists: the real lists with the real registration routines of
// every type and the scene's and model type's start-up.
#include "game/resources/engine_lists.h"

#include <gtest/gtest.h>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/game_shell/device_services.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/vibration.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/models/model_instance.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

class EngineLists : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    save_layer_reset();
    install_resource_type_extras();  // the sound layer, the quadtree and the types' folder texts
  }
};

TEST_F(EngineLists, StartUpRegistersExactlyTheListedTypesInOrderAndShutDownTakesThemDown) {
  guest_write<uint32_t>(vibration_port_addr(2) + 8, 5);  // a stale countdown
  vibration_enabled_flag() = 0;
  register_all_resource_types(text(P_BASE));
  // The vibration ports were reset and enabled; shut-down stops them all (countdown -1).
  EXPECT_EQ(vibration_enabled_flag(), 1u);
  EXPECT_EQ(vibration_port(2).countdown, 0);
  std::map<uint32_t, int32_t> expected;
  for (const StartupType& t : STARTUP_TYPES) expected[t.type] = t.slots;
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    const uint32_t e = resource_type_entry(type);
    ASSERT_EQ(e != 0, expected.count(type) == 1);
    if (e) {
      EXPECT_EQ(guest_ref<ResourceTypeEntry>(e).capacity, expected[type]);
    }
  }
  EXPECT_EQ(expected.size(), 32u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(RESOURCE_BASE_FOLDER_ADDR)), P_BASE);
  EXPECT_NE(save_layer_state().devices, 0u);  // the save layer started with the list
  EXPECT_NE(guest_read<uint32_t>(SOUND_TREE_ADDR), 0u);  // made by the sound sets' registration
  // The scene started before any type registered (its trees exist) and the model type registered
  // its instance routines with it.
  EXPECT_NE(scene_state().draw_tree, 0u);
  EXPECT_NE(scene_state().query_tree, 0u);
  EXPECT_NE(scene_state().table[MODEL_TYPE].draw_submit, 0u);
  EXPECT_NE(light_tree(), 0u);  // made by the lights' registration
  EXPECT_NE(scene_state().table[EFFECT_TYPE].draw_submit, 0u);  // the two effect types' instance routines
  EXPECT_NE(scene_state().table[BPS_TYPE].draw_submit, 0u);
  EXPECT_NE(scene_state().table[SSH_TYPE].transform_hook, 0u);  // the drop shadows keep level

  // A resource that only the timed list holds is destroyed by the last pass, while its type
  // still exists; the sound sets' module lets its tree go; then every type is gone.
  register_probe(0, 4, true);
  const uint32_t h = alloc_resource_slot(PROBE_TYPE);
  register_timed_resource(h, 0);
  release_resource(h);
  shutdown_engine_services();
  EXPECT_EQ(probe_log().destroyed, std::vector<uint32_t>{h});
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) EXPECT_EQ(resource_type_entry(type), 0u);
  EXPECT_EQ(save_layer_state().devices, 0u);
  EXPECT_EQ(light_tree(), 0u);
  for (uint32_t port = 0; port < 4; ++port) EXPECT_EQ(vibration_port(port).countdown, -1) << port;
  EXPECT_EQ(guest_read<uint32_t>(SOUND_TREE_ADDR), 0u);
  EXPECT_EQ(scene_state().draw_tree, 0u);  // the scene shut down with the list
  EXPECT_EQ(scene_state().query_tree, 0u);
}

}  // namespace
}  // namespace res_test
