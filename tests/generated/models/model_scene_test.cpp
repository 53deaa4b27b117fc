// The scene's queries on a model: the lazy collision matrices, the sphere and ray tests through
// the scene's shape routines (stand-ins here), and the attach transform.
#include <gtest/gtest.h>

#include "generated/models/model_instance.h"
#include "generated/resources/resource_types.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/models/model_fixture.h"

namespace model_test {
namespace {

struct ShapeCalls {
  int boxes = 0, spheres = 0, rays = 0;
  float sphere_radius = 0;
  uint32_t ray_result = 1;
};
ShapeCalls& calls() {
  static ShapeCalls c;
  return c;
}

void sweep_box(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { ++calls().boxes; }
void sweep_sphere(uint32_t sphere, uint32_t, uint32_t, uint32_t) {
  ++calls().spheres;
  // The radius is the fourth float of the sphere record, at byte 12.
  calls().sphere_radius = guest_read<float>(sphere + 12);
}
uint32_t raycast(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++calls().rays;
  return calls().ray_result;
}

class SceneQueries : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The tally outlives a test, so it is cleared here; this also sets ray_result back to 1.
    calls() = {};
    // The first routine is counted once per box, the second once per sweep that uses the model's
    // own radius.
    pending_stand_in("mesh_sweep_sphere", &guest_adapter<&sweep_box, guest_conv_cdecl>);
    pending_stand_in("mesh_sweep_sphere_model", &guest_adapter<&sweep_sphere, guest_conv_cdecl>);
    pending_stand_in("mesh_raycast", &guest_adapter<&raycast, guest_conv_cdecl>);
    const Box unit{{-1, -1, -1}, {1, 1, 1}};
    // Node 1 sits 2 up in y from the root. The three boxes hang on node 1, on no node (-1) and on
    // the root, in that order.
    definition("boxed", {{-1, identity4()}, {0, translation(0, 2, 0)}}, {},
               {{1, unit, translation(0, 0, 3)}, {-1, unit, identity4()}, {0, unit, identity4()}});
    m_ = model("boxed");
    inst(m_).head.position = {10, 0, 0};
  }
  // Matrices lie back to back, 64 bytes (16 floats) each; row m[3] holds the translation.
  const Mat4& box_matrix(int k) { return guest_ref<Mat4>(inst(m_).collision_matrices + 64u * k); }
  uint32_t m_ = 0;
};

TEST_F(SceneQueries, CollisionMatricesAreRebuiltOnlyAfterAChange) {
  // A new model starts out stale, so the first update really builds the matrices.
  ASSERT_NE(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
  model_update_collision_matrices(m_);
  EXPECT_EQ(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
  // Box 0: (0, 0, 3) on node 1 at (0, 2, 0), placed at (10, 0, 0); box 1 hangs on the placement.
  EXPECT_EQ(box_matrix(0).m[3][0], 10.0f);
  EXPECT_EQ(box_matrix(0).m[3][1], 2.0f);
  EXPECT_EQ(box_matrix(0).m[3][2], 3.0f);
  EXPECT_EQ(box_matrix(1).m[3][0], 10.0f);
  // A move without the hook leaves the matrices as they were; the hook marks them stale.
  inst(m_).head.position = {20, 0, 0};
  model_update_collision_matrices(m_);
  EXPECT_EQ(box_matrix(1).m[3][0], 10.0f);
  model_transform_changed(m_, 0, 0);
  model_update_collision_matrices(m_);
  EXPECT_EQ(box_matrix(1).m[3][0], 20.0f);
}

// While no radius is set, each of the three boxes is swept. With a radius of 1.5 a single sphere
// sweep replaces them, so the box count stays at 3.
TEST_F(SceneQueries, SpheresSweepTheRadiusOrEveryBox) {
  model_sphere_test(m_, 0, 0);
  EXPECT_EQ(calls().boxes, 3);
  EXPECT_EQ(calls().spheres, 0);
  inst(m_).collision_radius = 1.5f;
  model_sphere_test(m_, 0, 0);
  EXPECT_EQ(calls().boxes, 3);
  EXPECT_EQ(calls().spheres, 1);
  EXPECT_EQ(calls().sphere_radius, 1.5f);
}

// The count adds up over the calls: 3 without the stop argument although each box reports a hit,
// then 1 more (4) because the first hit ends the search, then 3 more (7) because misses let it go
// through all the boxes.
TEST_F(SceneQueries, RaysStopAtTheFirstHitOnlyWhenAsked) {
  inst(m_).collision_radius = 1.5f;  // rays use the boxes all the same
  model_ray_test(m_, 0, 0, 0);
  EXPECT_EQ(calls().rays, 3);
  model_ray_test(m_, 0, 1, 0);
  EXPECT_EQ(calls().rays, 4);
  calls().ray_result = 0;
  model_ray_test(m_, 0, 1, 0);
  EXPECT_EQ(calls().rays, 7);
}

// Node 1 at (0, 2, 0) on a model placed at (10, 0, 0) gives (10, 2, 0), and the rotation stays the
// identity. The light list call returns 3 and writes the guest address of lights_a through its out
// argument.
TEST_F(SceneQueries, AttachTransformIsTheNodesWorldTransform) {
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  model_attach_transform(m_, 1, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 10.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).y, 2.0f);
  EXPECT_EQ(guest_ref<Mat3>(r).m[1][1], 1.0f);
  uint32_t list = 0;
  const uint32_t out = f.alloc(4);
  EXPECT_EQ(model_light_list(m_, out), 3u);
  list = guest_read<uint32_t>(out);
  EXPECT_EQ(list, guest_addr_of(inst(m_).lights_a));
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

constexpr uint32_t LIGHT_TYPE = 3;
// The payload is a zeroed block from the guest heap, which light_destroy gives back.
uint32_t light_create(uint32_t) { return crt_calloc(1, 64); }
void light_destroy(uint32_t, uint32_t payload) { crt_free(payload); }

class Lights : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResourceTypeDescriptor d{};
    d.type_index = LIGHT_TYPE;
    d.create = dispatch_register_synthetic(&guest_adapter<&light_create, guest_conv_cdecl>, "light_create (test)");
    d.destroy = dispatch_register_synthetic(&guest_adapter<&light_destroy, guest_conv_cdecl>, "light_destroy (test)");
    // Registration takes a guest address, so the host descriptor is first copied into a guest
    // stack frame that lasts until the end of this set-up.
    GuestStackFrame f;
    const uint32_t at = f.alloc<ResourceTypeDescriptor>();
    guest_ref<ResourceTypeDescriptor>(at) = d;
    register_resource_type(at, 8);
    definition("lit", {{-1, identity4()}});
    m_ = model("lit");
  }
  // A light that may announce itself (flag bit 0) or not.
  uint32_t light(bool announces = true) {
    const uint32_t h = alloc_resource_slot(LIGHT_TYPE);
    guest_write<uint8_t>(resource_record(h) + 28, announces ? 1 : 0);
    return h;
  }
  uint32_t m_ = 0;
};

// Each light starts with one reference, held by the test. Touching a twice adds just one, giving
// 2, because a light already listed is not taken again. The quiet light stays at 1. Then b and c
// fill the remaining two slots, so d finds no room and also stays at 1.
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
  // Announcements go to list B; list A stays empty.
  EXPECT_EQ(mi.lights_a[0], 0u);
  // Destroying the model gives the references back.
  release_resource(m_);
  EXPECT_EQ(resource_ref_count(a), 1);
}

TEST_F(Lights, ModelsThatTakeNoLightsIgnoreAnnouncements) {
  // Flag 0x2 must be set before the touch; with it even an announcing light leaves the first slot
  // at 0.
  inst(m_).head.flags |= 0x2;
  const uint32_t a = light();
  model_light_touch(m_, 1, 0, a);
  EXPECT_EQ(inst(m_).lights_b[0], 0u);
}

}  // namespace
}  // namespace model_test
