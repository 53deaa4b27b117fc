// The engine start-up and shut-down lists: the real lists with the real registration routines of
// this folder and the scene's and model type's start-up; the steps whose routines are not written
// yet (their owners' pending routines) are served by stand-ins at those routines' rows.
#include "generated/resources/engine_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "generated/drawable_kinds/drawable_kinds.h"
#include "generated/effect_kinds/effect_kinds.h"
#include "generated/effect_kinds/effect_kinds_constants.h"
#include "generated/game_shell/device_services.h"
#include "generated/game_shell/save_devices.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/game_shell/sound_records.h"
#include "generated/game_shell/vibration.h"
#include "generated/models/model_instance.h"
#include "generated/resources/package_records.h"
#include "generated/resources/resource_constants.h"
#include "generated/scene_objects/scene_instances.h"
#include "generated/scene_objects/scene_objects.h"
#include "generated/terrain/terrain.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

// The pending steps of the lists, in the lists' order: a stand-in registers the step's type with
// its slot count. `before` is how many of the start-up list's types come before the step (for
// the steps without a type).
struct Pending {
  uint32_t address;
  uint32_t type, slots;
  size_t before;
};
constexpr Pending STARTUP_PENDING[] = {
    {guest_addr::register_ssh_type, 20, 128, 0},
};

// Each call of a stand-in: its routine and the types registered when it ran.
struct Call {
  uint32_t address;
  std::set<uint32_t> registered;
};
std::vector<Call>& calls() {
  static std::vector<Call> v;
  return v;
}

std::set<uint32_t> registered_types() {
  std::set<uint32_t> types;
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type)
    if (resource_type_entry(type)) types.insert(type);
  return types;
}

void register_plain(uint32_t type, uint32_t slots) {
  ResourceTypeDescriptor d{};
  d.type_index = type;
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, static_cast<int32_t>(slots));
  crt_free(g);
}

template <const Pending* List, size_t I>
void pending_stand_in() {
  const Pending& p = List[I];
  calls().push_back({p.address, registered_types()});
  if (p.type) register_plain(p.type, p.slots);
  guest_regs().esp += 4;
}

template <const Pending* List, size_t... I>
void install(std::index_sequence<I...>) {
  (dispatch_register(List[I].address, &pending_stand_in<List, I>, "engine list step (test)"), ...);
}

// The start-up list's types before the one a step registers, or `before` of them.
std::set<uint32_t> types_before(const Pending& p) {
  size_t n = p.before;
  if (p.type) {
    const auto* at = std::find_if(std::begin(STARTUP_TYPES), std::end(STARTUP_TYPES),
                                  [&](const StartupType& t) { return t.type == p.type; });
    n = static_cast<size_t>(at - std::begin(STARTUP_TYPES));
  }
  std::set<uint32_t> types;
  for (size_t i = 0; i < n; ++i) types.insert(STARTUP_TYPES[i].type);
  return types;
}

class EngineLists : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    save_layer_reset();
    install_resource_type_extras();  // the sound layer, the quadtree and the types' folder texts
    calls().clear();
    install<STARTUP_PENDING>(std::make_index_sequence<std::size(STARTUP_PENDING)>());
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
  // The pending steps ran once each in the list's order, and each found exactly the types the
  // list registers before it: the real registration routines ran in their places between them.
  ASSERT_EQ(calls().size(), std::size(STARTUP_PENDING));
  for (size_t i = 0; i < calls().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls()[i].address, STARTUP_PENDING[i].address);
    EXPECT_EQ(calls()[i].registered, types_before(STARTUP_PENDING[i]));
  }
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

  // A resource that only the timed list holds is destroyed by the last pass, while its type
  // still exists; the sound sets' module lets its tree go; then every type is gone.
  register_probe(0, 4, true);
  const uint32_t h = alloc_resource_slot(PROBE_TYPE);
  register_timed_resource(h, 0);
  release_resource(h);
  calls().clear();
  shutdown_engine_services();
  EXPECT_EQ(probe_log().destroyed, std::vector<uint32_t>{h});
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) EXPECT_EQ(resource_type_entry(type), 0u);
  EXPECT_EQ(save_layer_state().devices, 0u);
  EXPECT_TRUE(calls().empty());  // every step of the shut-down list is written
  EXPECT_EQ(light_tree(), 0u);
  for (uint32_t port = 0; port < 4; ++port) EXPECT_EQ(vibration_port(port).countdown, -1) << port;
  EXPECT_EQ(guest_read<uint32_t>(SOUND_TREE_ADDR), 0u);
  EXPECT_EQ(scene_state().draw_tree, 0u);  // the scene shut down with the list
  EXPECT_EQ(scene_state().query_tree, 0u);
}

}  // namespace
}  // namespace res_test
