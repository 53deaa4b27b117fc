// The scene's queries on a model: the lazy collision matrices, the sphere and ray tests through
// the scene's shape routines, and the attach transform.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "game/models/model_instance.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace model_test {
namespace {

constexpr float FAR = 3.4028235e38f;

// The model's three unit collision boxes: box 0 about (10, 2, 3), boxes 1 and 2 about (10, 0, 0)
// (box 2 names node 2, past the model's two, and hangs on the placement as box 1 does).
class SceneQueries : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    const Box unit{{-1, -1, -1}, {1, 1, 1}};
    definition("boxed", {{-1, identity4()}, {0, translation(0, 2, 0)}}, {},
               {{1, unit, translation(0, 0, 3)}, {-1, unit, identity4()}, {2, unit, identity4()}});
    m_ = model("boxed");
    inst(m_).head.position = {10, 0, 0};
  }
  const Mat4& box_matrix(int k) { return guest_ref<Mat4>(inst(m_).collision_matrices + 64u * k); }
  // The model's sphere test on a sphere of radius 0.5 moving 40 down z from (10, y, 20): the
  // touched handle and the distance to the contact.
  std::pair<uint32_t, float> sweep_down(float y) {
    GuestStackFrame f;
    const uint32_t at = f.alloc<SphereSweepQuery>();
    guest_ref<SphereSweepQuery>(at) = down_z_sweep({10, y, 20}, 0.5f, 40);
    model_sphere_test(m_, at, 0);
    return {guest_ref<SphereSweepQuery>(at).hit_handle, guest_ref<SphereSweepQuery>(at).best_distance};
  }
  // The model's ray test: the hit's distance, or FAR.
  float cast(const Vec3& origin, const Vec3& direction, uint32_t flags) {
    return ray_hit_distance(model_ray_test, m_, origin, direction, flags);
  }
  uint32_t m_ = 0;
};

TEST_F(SceneQueries, CollisionMatricesAreRebuiltOnlyAfterAChange) {
  ASSERT_NE(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
  model_update_collision_matrices(m_);
  EXPECT_EQ(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
  // Box 0: (0, 0, 3) on node 1 at (0, 2, 0), placed at (10, 0, 0); box 1 hangs on the placement.
  EXPECT_EQ(box_matrix(0).m[3][0], 10.0f);
  EXPECT_EQ(box_matrix(0).m[3][1], 2.0f);
  EXPECT_EQ(box_matrix(0).m[3][2], 3.0f);
  for (int k : {1, 2}) {
    EXPECT_EQ(box_matrix(k).m[3][0], 10.0f) << k;
    EXPECT_EQ(box_matrix(k).m[3][1], 0.0f) << k;
    EXPECT_EQ(box_matrix(k).m[3][2], 0.0f) << k;
  }
  // A move without the hook leaves the matrices as they were; the hook marks them stale.
  inst(m_).head.position = {20, 0, 0};
  model_update_collision_matrices(m_);
  EXPECT_EQ(box_matrix(1).m[3][0], 10.0f);
  model_transform_changed(m_, 0, 0);
  model_update_collision_matrices(m_);
  EXPECT_EQ(box_matrix(1).m[3][0], 20.0f);
  EXPECT_EQ(box_matrix(2).m[3][0], 20.0f);
  // A box on node 0, the root, hangs on that node's pose: (1, 0, 0) on the root at (0, 0, 4),
  // placed at (5, 0, 0).
  definition("rooted", {{-1, translation(0, 0, 4)}}, {}, {{0, {{-1, -1, -1}, {1, 1, 1}}, translation(1, 0, 0)}});
  const uint32_t rooted = model("rooted");
  inst(rooted).head.position = {5, 0, 0};
  model_update_collision_matrices(rooted);
  const Mat4& root_box = guest_ref<Mat4>(inst(rooted).collision_matrices);
  EXPECT_EQ(root_box.m[3][0], 6.0f);
  EXPECT_EQ(root_box.m[3][1], 0.0f);
  EXPECT_EQ(root_box.m[3][2], 4.0f);
}

// A model whose collision matrices found no room keeps none: rebuilding them writes nothing, not
// at guest 0 either.
TEST_F(SceneQueries, AModelWithoutRoomForItsCollisionMatricesWritesNone) {
  std::vector<uint8_t> low(256, 0xA5);
  plant_bytes(0, low.data(), low.size());
  uint32_t allocations = 0;
  {
    FailingGuestAllocation count(0, FailingGuestAllocation::Kind::Heap);
    release_resource(model("boxed"));
    allocations = count.seen();
  }
  int without = 0;
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    uint32_t h = 0;
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
      h = model("boxed");
    }
    if (!model_resolve(h) || inst(h).collision_matrices) {
      release_resource(h);
      continue;
    }
    ++without;
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0) << "made";
    inst(h).mode_flags |= MODEL_COLLISION_STALE;
    model_update_collision_matrices(h);
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
    release_resource(h);
  }
  EXPECT_GT(without, 0) << "one of the allocations is the matrices'";
}

// Rebuilding writes the definition's boxes only: a matrix lying past them keeps its value.
TEST_F(SceneQueries, RebuildingWritesNoMatrixPastTheBoxes) {
  ModelInstance& m = inst(m_);
  crt_free(m.collision_matrices);
  m.collision_matrices = crt_malloc(4 * 64);
  for (uint32_t i = 0; i < 64; ++i) guest_write<float>(m.collision_matrices + 4 * i, -7.0f);
  m.mode_flags |= MODEL_COLLISION_STALE;
  model_update_collision_matrices(m_);
  EXPECT_EQ(box_matrix(2).m[3][0], 10.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(box_matrix(3).m[r][c], -7.0f) << r << c;
}

// Only the definition's boxes are tested: a fourth box record and a matrix lying past the three
// (about (0, 0, 0), in the ray's way) are never read.
TEST_F(SceneQueries, NoBoxPastTheDefinitionsIsHit) {
  ModelInstance& m = inst(m_);
  crt_free(m.collision_matrices);
  m.collision_matrices = crt_calloc(4, 64);
  guest_ref<ModelDefinition>(resource_record(m.definition)).second_node_list[3].node_bounds = {{-1, -1, -1}, {1, 1, 1}};
  model_update_collision_matrices(m_);
  guest_ref<Mat4>(m.collision_matrices + 3 * 64) = identity4();
  EXPECT_EQ(cast({0, 0, 20}, {0, 0, -1}, 0), FAR);
  EXPECT_LT(cast({10, 0, 20}, {0, 0, -1}, 0), FAR) << "the boxes about (10, 0, 0) are hit";
}

// A model built without room for its poses or its collision matrices: without poses a box on
// node 0 hangs on the placement alone, (1, 0, 0) placed at (5, 0, 0); without matrices no box is
// there for a ray. Neither reads guest 0, where a missing record would lie.
TEST_F(SceneQueries, AModelMissingPosesOrMatricesReadsNoneOfThem) {
  definition("rooted", {{-1, translation(0, 0, 4)}}, {}, {{0, {{-1, -1, -1}, {1, 1, 1}}, translation(1, 0, 0)}});
  fill_low_guest_page();
  int without_poses = 0, without_matrices = 0;
  for (uint32_t nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    uint32_t h = 0;
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
      h = model("rooted");
    }
    if (!model_resolve(h)) continue;
    inst(h).head.position = {5, 0, 0};
    inst(h).mode_flags |= MODEL_COLLISION_STALE;
    if (!inst(h).poses && inst(h).collision_matrices) {
      ++without_poses;
      model_update_collision_matrices(h);
      const Mat4& box = guest_ref<Mat4>(inst(h).collision_matrices);
      EXPECT_EQ(box.m[3][0], 6.0f);
      EXPECT_EQ(box.m[3][1], 0.0f);
      EXPECT_EQ(box.m[3][2], 0.0f);
    } else if (inst(h).poses && !inst(h).collision_matrices) {
      ++without_matrices;
      // A box matrix at guest 0 would put the box about the origin, in the ray's way.
      const Mat4 at_origin = identity4();
      plant_bytes(0, &at_origin, sizeof at_origin);
      EXPECT_EQ(ray_hit_distance(model_ray_test, h, {0, 0, 20}, {0, 0, -1}, 0), FAR);
      fill_low_guest_page();
    }
    EXPECT_TRUE(low_guest_page_kept());
    release_resource(h);
  }
  EXPECT_GT(without_poses, 0);
  EXPECT_GT(without_matrices, 0);
}

TEST_F(SceneQueries, SpheresSweepTheRadiusOrEveryBox) {
  // Without a collision radius every box is swept: the first one (y = 2) and the later ones (y = 0).
  EXPECT_EQ(sweep_down(2), std::make_pair(m_, 15.5f));
  EXPECT_EQ(sweep_down(0), std::make_pair(m_, 18.5f));
  // With one, only the sphere of that radius about the position: box 0 is no longer there.
  inst(m_).collision_radius = 1.5f;
  EXPECT_EQ(sweep_down(0), std::make_pair(m_, 18.0f));
  EXPECT_EQ(sweep_down(3).first, 0u);
}

TEST_F(SceneQueries, RaysStopAtTheFirstHitOnlyWhenAsked) {
  inst(m_).collision_radius = 1.5f;  // rays use the boxes all the same
  // Up the line through both box centres: box 1 is entered first (s = 2/3 of (0, 2, 3)), box 0,
  // tested first, later (s = 5/3).
  const Vec3 from{10, -2, -3};
  const float k = std::sqrt(13.0f);
  const Vec3 up{0, 2 / k, 3 / k};
  EXPECT_NEAR(cast(from, up, 0), 2.0f / 3.0f * k, 1e-4f);
  EXPECT_NEAR(cast(from, up, RAY_FIRST_HIT), 5.0f / 3.0f * k, 1e-4f);
  // A ray that misses box 0 goes on to the later boxes even when the first hit is wanted.
  EXPECT_NEAR(cast({10, 0, -20}, {0, 0, 1}, RAY_FIRST_HIT), 19.0f, 1e-4f);
}

TEST_F(SceneQueries, AttachTransformIsTheNodesWorldTransform) {
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  model_attach_transform(m_, 1, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 10.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).y, 2.0f);
  EXPECT_EQ(guest_ref<Mat3>(r).m[1][1], 1.0f);
  // The scene reaches the same transform through the model's attach slot.
  Mat3 rotation{};
  Vec3 position{};
  attach_point_transform(m_, 1, rotation, position);
  EXPECT_EQ(position.x, 10.0f);
  EXPECT_EQ(position.y, 2.0f);
  uint32_t list = 0;
  const uint32_t out = f.alloc(4);
  EXPECT_EQ(model_light_list(m_, out), 3u);
  list = guest_read<uint32_t>(out);
  EXPECT_EQ(list, guest_addr_of(inst(m_).lights_a));
  // A handle that resolves to no model stores a null list, and still answers the list's capacity.
  guest_write<uint32_t>(out, 0xA5A5A5A5u);
  EXPECT_EQ(model_light_list(0, out), 3u);
  EXPECT_EQ(guest_read<uint32_t>(out), 0u);
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

constexpr uint32_t LIGHT_TYPE = 3;
uint32_t light_create(uint32_t) { return crt_calloc(1, sizeof(Light)); }
void light_destroy(uint32_t, uint32_t payload) { crt_free(payload); }

class Lights : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResourceTypeDescriptor d{};
    d.type_index = LIGHT_TYPE;
    d.create = dispatch_register_synthetic(&guest_adapter<&light_create, guest_conv_cdecl>, "light_create (test)");
    d.destroy = dispatch_register_synthetic(&guest_adapter<&light_destroy, guest_conv_cdecl>, "light_destroy (test)");
    GuestStackFrame f;
    const uint32_t at = f.alloc<ResourceTypeDescriptor>();
    guest_ref<ResourceTypeDescriptor>(at) = d;
    register_resource_type(at, 8);
    definition("lit", {{-1, identity4()}});
    m_ = model("lit");
  }
  // A light that announces itself to models (a second-list light) or not.
  uint32_t light(bool announces = true) {
    const uint32_t h = alloc_resource_slot(LIGHT_TYPE);
    guest_ref<Light>(resource_record(h)).list_flags = announces ? LIGHT_FLAG_SECOND_LIST : 0;
    return h;
  }
  uint32_t m_ = 0;
};

TEST_F(Lights, AnnouncedLightsFillListBOnce) {
  const uint32_t a = light(), b = light(), c = light(), d = light(), quiet = light(false);
  model_light_touch(m_, 1, 0, a);
  model_light_touch(m_, 1, 0, a);
  model_light_touch(m_, 1, 0, quiet);
  EXPECT_EQ(resource_ref_count(a), 2);
  EXPECT_EQ(resource_ref_count(quiet), 1);
  model_light_touch(m_, 1, 0, b);
  model_light_touch(m_, 1, 0, c);
  model_light_touch(m_, 1, 0, d);
  const ModelInstance& mi = inst(m_);
  EXPECT_EQ(mi.lights_b[0], a);
  EXPECT_EQ(mi.lights_b[1], b);
  EXPECT_EQ(mi.lights_b[2], c);
  EXPECT_EQ(resource_ref_count(d), 1) << "a fourth light is ignored";
  EXPECT_EQ(mi.lights_a[0], 0u);
  // Destroying the model gives the references back.
  release_resource(m_);
  EXPECT_EQ(resource_ref_count(a), 1);
}

// The scene's light walk over the draw tree reaches a model standing in it through its slot.
TEST_F(Lights, TheScenesLightWalkAnnouncesToPlacedModels) {
  const uint32_t a = light();
  lightlist_collect(a);
  EXPECT_EQ(inst(m_).lights_b[0], 0u) << "not yet in the draw tree";
  instance_modify_flags(m_, 0, SCENE_NOT_DRAWN);
  lightlist_collect(a);
  EXPECT_EQ(inst(m_).lights_b[0], a);
}

// A model in the draw tree gathers its lights (as it does when it comes into the tree); with a
// guest stack frame refused at any point of that, nothing is written at guest 0 (neither the
// list's address nor the light query's two counts).
TEST_F(Lights, GatheringLightsWithoutStackRoomWritesNothingAtGuestZero) {
  instance_modify_flags(m_, 0, SCENE_NOT_DRAWN);
  ASSERT_NE(inst(m_).head.draw_entry, 0u);
  uint32_t runs = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    scene_instance_gather_lights(m_);
    EXPECT_TRUE(low_guest_page_kept()) << nth;
    ++runs;
  });
  EXPECT_GE(runs, 4u) << "each list's word and the counts' frame";
}

TEST_F(Lights, ModelsThatTakeNoLightsIgnoreAnnouncements) {
  inst(m_).head.flags |= 0x2;
  const uint32_t a = light();
  model_light_touch(m_, 1, 0, a);
  EXPECT_EQ(inst(m_).lights_b[0], 0u);
}

}  // namespace
}  // namespace model_test
