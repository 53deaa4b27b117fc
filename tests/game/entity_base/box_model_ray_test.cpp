// The test helper's box model as the scene's ray query sees it: a wall blocks every ray that
// crosses it, on its axis and off it, from either side.
#include <gtest/gtest.h>

#include <cmath>

#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

TEST_F(EntityTest, ABoxModelWallBlocksRaysOffItsAxisAsOnIt) {
  const uint32_t wall = box_model({{-0.5f, -5, -5}, {0.5f, 5, 5}}, {4.9f, 0, 0});
  instance_modify_flags(wall, 0, 0x14);
  scene_instance_set_category_mask(wall, 1);
  struct Case {
    Vec3 from, to;
    float entry_x;  // the face the ray enters by
  };
  const Case cases[] = {
      {{0, 0, 0}, {9, 0, 0}, 4.4f},        {{0, 0, 0}, {9, 1.5f, 0}, 4.4f},  {{0, 0, 0}, {9, -0.7f, 0}, 4.4f},
      {{0, 0, 0}, {9, 0, 2}, 4.4f},        {{0, 0, 0}, {9, 0, -0.1f}, 4.4f}, {{0, 0, 0}, {9, 1.2f, -1.9f}, 4.4f},
      {{9, 0, 0}, {0, 0.3f, -0.4f}, 5.4f}, {{9, -2, 1}, {0, 0, 0}, 5.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to " << c.to.x << "," << c.to.y << "," << c.to.z);
    GuestStackFrame f;
    const uint32_t ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
    const Vec3 d{c.to.x - c.from.x, c.to.y - c.from.y, c.to.z - c.from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    guest_ref<RayQuery>(ray) = {c.from, {d.x / length, d.y / length, d.z / length}, length};
    guest_ref<RayHit>(hit) = {};
    ASSERT_EQ(scene_raycast(ray, 0, hit), 1);
    const RayHit& h = guest_ref<RayHit>(hit);
    EXPECT_EQ(h.hit_handle, wall);
    EXPECT_NEAR(h.point.x, c.entry_x, 1e-4f);
    EXPECT_EQ(h.normal.x, c.from.x < c.entry_x ? -1.0f : 1.0f);
    // A ray that stops short of the face is not blocked.
    guest_ref<RayQuery>(ray) = {
        c.from, {d.x / length, d.y / length, d.z / length}, std::fabs(c.entry_x - c.from.x) * 0.9f};
    EXPECT_EQ(scene_raycast(ray, 0, hit), 0);
  }
}

}  // namespace
