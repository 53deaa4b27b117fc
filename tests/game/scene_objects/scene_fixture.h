// Fixture of the scene tests: a guest window at single precision with the scene state fresh and
// the two scene trees made, and instances of test types whose heads live in guest memory and
// whose slots are host routines registered in the dispatch table.
#pragma once
#include <cstdint>
#include <vector>

#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "tests/game/math/math_fixture.h"

namespace scene_test {

constexpr uint32_t BOX_TYPE = 19;       // sphere and ray tests against the query box
constexpr uint32_t TRIANGLE_TYPE = 7;   // sphere and ray tests against the instance's triangles
constexpr uint32_t PLAIN_TYPE = 5;      // resolver only

// The world box of an instance of BOX_TYPE or the triangles of one of TRIANGLE_TYPE.
struct TestInstance {
  uint32_t handle = 0;
  uint32_t head = 0;
  uint32_t triangles = 0;  // CollisionTriangle array (TRIANGLE_TYPE)
  int32_t triangle_count = 0;
};

class SceneTest : public math_test::MathTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new instance of `type` (registered with its slots on first use) with `flags`, its query
  // and draw boxes `box`, category mask 1, placed at `position` with the identity rotation.
  TestInstance& add(uint32_t type, const Box& box, const Vec3& position, uint32_t flags = 0);
  // A TRIANGLE_TYPE instance holding `triangles` (in its own frame).
  TestInstance& add_mesh(const std::vector<CollisionTriangle>& triangles, const Vec3& position, uint32_t flags = 0);
  SceneInstance& head(const TestInstance& i) { return guest_ref<SceneInstance>(i.head); }

 public:
  std::vector<TestInstance> instances_;  // read by the slots' resolver
  std::vector<uint32_t> box_sweeps_;     // the handle of each box a sphere sweep tested, in order
};

// A collision triangle with its planes, edge directions and lengths prepared from its corners
// (the normal is (b - a) x (c - a) normalised).
CollisionTriangle make_triangle(const Vec3& a, const Vec3& b, const Vec3& c);
// The twelve outward-facing triangles of the box.
std::vector<CollisionTriangle> box_triangles(const Box& box);

}  // namespace scene_test
