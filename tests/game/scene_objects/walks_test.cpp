// The light walk of the draw tree and the rebuild of both scene trees.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/scene_objects/scene_fixture.h"

namespace scene_test {
namespace {

constexpr Box UNIT = {{-1, -1, -1}, {1, 1, 1}};
constexpr uint32_t LIGHT_TYPE = 3;

std::vector<std::pair<uint32_t, uint32_t>> g_touched;  // handle, inside flag
void note_touch(uint32_t handle, uint32_t inside, uint32_t, uint32_t) { g_touched.emplace_back(handle, inside); }

class WalksTest : public SceneTest {
 protected:
  // Light records (colour, position, radius, flag byte) behind handles of type 3, slot by slot.
  uint32_t plant_light(const Vec3& at, float radius, uint32_t kind) {
    if (lights_ == 0) {
      lights_ = crt_calloc(1, sizeof(ResourceTypeEntry));
      guest_ref<ResourceTypeEntry>(lights_).capacity = 8;
      guest_ref<ResourceTypeEntry>(lights_).slots = crt_calloc(8, sizeof(ResourceSlot));
      guest_write<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * LIGHT_TYPE, lights_);
    }
    const uint32_t payload = crt_calloc(1, sizeof(Light));
    Light& l = guest_ref<Light>(payload);
    l.position = at;
    l.radius = radius;
    l.kind = kind;
    const uint32_t index = next_light_++;
    guest_ref<ResourceSlot>(guest_ref<ResourceTypeEntry>(lights_).slots + sizeof(ResourceSlot) * index) = {
        payload, 1, 0, {}};
    return LIGHT_TYPE << 16 | index;
  }
  uint32_t lights_ = 0, next_light_ = 0;
};

TEST_F(WalksTest, LightsReachTheDrawnInstancesTheyTouch) {
  InstanceInterface r = scene_state().table[PLAIN_TYPE];
  r.light_touch = dispatch_register_synthetic(&guest_adapter<&note_touch, guest_conv_cdecl>, "touch");
  register_instance_interface(PLAIN_TYPE, r);
  const TestInstance& near_one = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  const TestInstance& far_one = add(PLAIN_TYPE, UNIT, {5000, 0, 0});
  add(PLAIN_TYPE, UNIT, {1, 0, 0}, SCENE_NO_LIGHTS);
  add(PLAIN_TYPE, UNIT, {2, 0, 0}, SCENE_NOT_DRAWN);
  // Limited to its sphere: only the instance inside it, wholly inside.
  g_touched.clear();
  lightlist_collect(plant_light({0, 0, 0}, 10.0f, 0x4));
  ASSERT_EQ(g_touched.size(), 1u);
  EXPECT_EQ(g_touched[0], std::make_pair(near_one.handle, 1u));
  // Reaching everything: every drawn instance that takes lights, however far.
  g_touched.clear();
  lightlist_collect(plant_light({0, 0, 0}, 10.0f, 0));
  std::set<std::pair<uint32_t, uint32_t>> got(g_touched.begin(), g_touched.end());
  EXPECT_EQ(got, (std::set<std::pair<uint32_t, uint32_t>>{{near_one.handle, 1u}, {far_one.handle, 1u}}));
  EXPECT_EQ(g_touched.size(), 2u);
  // A handle whose slot holds no light reaches nothing, though a zeroed low page would read as a
  // light that reaches everything.
  plant_light({0, 0, 0}, 10.0f, 0);
  g_touched.clear();
  std::memset(g2h(0), 0, sizeof(Light));
  lightlist_collect(LIGHT_TYPE << 16 | 7);
  fill_low_guest_page();
  EXPECT_TRUE(g_touched.empty());
  // Without a draw tree (the scene shut down) a light reaches nothing and reads nothing.
  const uint32_t everywhere = plant_light({0, 0, 0}, 10.0f, 0);
  shutdown_scene_objects();
  fill_low_guest_page();
  lightlist_collect(everywhere);
  EXPECT_TRUE(g_touched.empty());
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(WalksTest, RebuildingTheTreesKeepsEveryMembership) {
  std::vector<uint32_t> handles;
  for (int k = 0; k < 40; ++k) handles.push_back(add(PLAIN_TYPE, UNIT, {k * 100.0f - 2000, 0, k * 37.0f}).handle);
  const TestInstance& hidden = add(PLAIN_TYPE, UNIT, {0, 0, 0}, SCENE_NOT_DRAWN);
  const uint32_t old_draw = scene_state().draw_tree;
  scene_trees_rebuild(50000.0f, 6, 7);
  EXPECT_NE(scene_state().draw_tree, old_draw);
  for (const TestInstance& i : instances_) {
    const SceneInstance& h = head(i);
    if (i.handle == hidden.handle) {
      EXPECT_EQ(h.draw_entry, 0u);
      EXPECT_NE(h.query_entry, 0u);
      continue;
    }
    ASSERT_NE(h.draw_entry, 0u);
    ASSERT_NE(h.query_entry, 0u);
    const QuadtreeEntry& e = guest_ref<QuadtreeEntry>(h.draw_entry);
    EXPECT_EQ(e.user, i.head);
    EXPECT_EQ(e.sphere.x, h.position.x);  // centred on the position until the next refresh
  }
  const SceneQuadtree& draw = guest_ref<SceneQuadtree>(scene_state().draw_tree);
  EXPECT_EQ(guest_ref<QuadtreeNode>(draw.nodes).count, 40);
  EXPECT_EQ(guest_ref<QuadtreeNode>(draw.nodes).bounds.radius, 50000.0f);
  const SceneQuadtree& query = guest_ref<SceneQuadtree>(scene_state().query_tree);
  EXPECT_EQ(guest_ref<QuadtreeNode>(query.nodes).count, 41);
  // Trees that cannot be made leave the old ones in place.
  LogCapture log;
  scene_trees_rebuild(50000.0f, 6, 99);
  EXPECT_TRUE(log.contains("the old ones stay"));
  EXPECT_EQ(guest_ref<QuadtreeNode>(guest_ref<SceneQuadtree>(scene_state().query_tree).nodes).count, 41);
}

TEST_F(WalksTest, ACopyStartsOutsideTheTreesAndTheHierarchy) {
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  TestInstance& child = add(PLAIN_TYPE, UNIT, {3, 0, 0}, 0x40);
  ASSERT_EQ(scene_instance_attach(child.handle, parent.handle, -1), 1);
  scene_instance_set_user_word(child.handle, 99);
  TestInstance& copy = add(PLAIN_TYPE, {{5, 5, 5}, {-5, -5, -5}}, {0, 0, 0});
  scene_instance_copy(copy.handle, child.head);
  const SceneInstance& h = head(copy);
  EXPECT_EQ(h.handle, copy.handle);
  EXPECT_EQ(h.parent, 0u);
  EXPECT_EQ(h.next_sibling | h.prev_sibling | h.first_child | h.user_word, 0u);
  EXPECT_EQ(h.draw_entry | h.query_entry, 0u);
  EXPECT_EQ(h.attach_point, -1);
  EXPECT_EQ(h.position.x, 3.0f);
  EXPECT_EQ(h.flags, head(child).flags);
  // A copy into a handle that names no instance writes nothing, not even at the window's start.
  fill_low_guest_page();
  scene_instance_copy(PLAIN_TYPE << 16 | 900u, child.head);
  EXPECT_TRUE(low_guest_page_kept());
}

}  // namespace
}  // namespace scene_test
