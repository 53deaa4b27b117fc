// The scene module's start with each guest allocation it makes (the trees' square in a stack
// frame, each tree's header, nodes and entries) refused in turn: the module gets its two trees,
// each spanning the scene's square at its own depth, or goes without, and stores nothing at guest
// page 0 whichever allocation finds no room.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_records.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/scene_objects/scene_fixture.h"

namespace scene_test {
namespace {

using RefusedSceneStart = SceneTest;

// Whether `tree` is a tree of `depth` levels whose root spans the scene's square about the origin.
bool spans_the_scene(uint32_t tree, int32_t depth) {
  const SceneQuadtree t = guest_read<SceneQuadtree>(tree);
  const BoundSphere root = guest_read<QuadtreeNode>(t.nodes).bounds;
  return t.depth == static_cast<uint32_t>(depth) && root.x == 0.0f && root.y == 0.0f && root.z == 0.0f &&
         root.radius == SCENE_TREE_EXTENT;
}

// Started from a shut-down module, the start answers its draw tree: each tree it made spans the
// scene, and without room for the trees' square it makes none (nothing written at guest 0).
TEST_F(RefusedSceneStart, TheStartMakesWholeTreesOrNoneWhicheverAllocationIsRefused) {
  const refused_loads::Tally t = refused_loads::each_allocation_refused(
      {.prepare =
           [] {
             shutdown_scene_objects();
             return 0u;
           },
       .run =
           [](uint32_t) {
             init_scene_objects();
             return scene_state().draw_tree;
           },
       .live =
           [](uint32_t draw) {
             const uint32_t query = scene_state().query_tree;
             return spans_the_scene(draw, DRAW_TREE_DEPTH) && (query == 0 || spans_the_scene(query, QUERY_TREE_DEPTH));
           },
       .clear = [](uint32_t, uint32_t) { shutdown_scene_objects(); }});
  EXPECT_GT(t.allocations, 6u);  // the frame and three blocks a tree
  EXPECT_GT(t.empty, 0u);
}

}  // namespace
}  // namespace scene_test
