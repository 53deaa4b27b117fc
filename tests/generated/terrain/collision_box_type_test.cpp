// Collision boxes: the package record places the head and its box; the ray test hands the loaded
// box and placement to the scene's oriented box test (a stand-in from the published slab method).
#include <gtest/gtest.h>

#include "generated/resources/package_records.h"
#include "generated/resources/resource_types.h"
#include "generated/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "tests/generated/resources/resource_fixture.h"
#include "tests/support/scene_ray_stand_ins.h"

namespace terrain_test {
namespace {

// The segment taken into the box's frame (rotation rows, position), then the slab test.
uint32_t box_raycast(uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t ray, uint32_t hit) {
  // The query is copied out of guest memory, so turning it into the box's frame leaves the
  // caller's ray as it was.
  RayQuery q = guest_read<RayQuery>(ray);
  const float* r = reinterpret_cast<const float*>(g2h(rotation));
  const Vec3 p = guest_read<Vec3>(position), o = scene_ray_stand_ins::sub(q.origin, p), d = q.direction;
  // Dotting with the columns applies the transposed matrix, which undoes a pure rotation. The
  // origin has the box's position taken off first, while the direction is only turned.
  q.origin = {r[0] * o.x + r[3] * o.y + r[6] * o.z, r[1] * o.x + r[4] * o.y + r[7] * o.z, r[2] * o.x + r[5] * o.y + r[8] * o.z};
  q.direction = {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
                 r[2] * d.x + r[5] * d.y + r[8] * d.z};
  float t0, t1;
  // The lower corner is at byte 0 and the upper at byte 12. An entry at or before the origin
  // counts as a miss, so a ray starting inside the box returns 0 and leaves the hit record
  // unwritten.
  if (!scene_ray_stand_ins::slab(q, guest_read<Vec3>(box), guest_read<Vec3>(box + 12), t0, t1) || t0 <= 0) return 0;
  RayHit& h = guest_ref<RayHit>(hit);
  h.hit_handle = handle;
  h.distance = t0;
  return 1;
}

class CollisionBoxes : public res_test::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    pending_stand_in("oriented_box_raycast", &guest_adapter<&box_raycast, guest_conv_cdecl>);
    register_type_26();
  }
  // A non-zero `cut` drops that many bytes from the end of the finished package, after the trailer
  // is written.
  uint32_t load(const std::string& name, size_t cut = 0) {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(COLLISION_BOX_TYPE, name, 1);
    // Position (3), rotation (9), lower corner (3), upper corner (3): an unturned cube from -1 to
    // 1 at the origin.
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    w.end_record(r);
    w.trailer();
    if (cut) w.truncate(w.size() - cut);
    put_package("", name, "", w);
    return find_or_load_resource(COLLISION_BOX_TYPE, text(name));
  }
  uint32_t cast(uint32_t h, float length) {
    GuestStackFrame frame;
    const uint32_t ray = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
    // From x = -5 towards +x the near face at x = -1 is 4 away, so length 10 hits and length 3
    // falls short.
    guest_ref<RayQuery>(ray) = {{-5, 0, 0}, {1, 0, 0}, length};
    const uint32_t r = water_ray_test(h, ray, 0, hit);
    if (r) {
      EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, h);
    }
    return r;
  }
};

TEST_F(CollisionBoxes, LoadedBoxIsHitWithinTheRayLength) {
  const uint32_t h = load("crate");
  ASSERT_NE(h, 0u);
  const SceneInstance& head = guest_ref<SceneInstance>(default_instance_resolver(h));
  EXPECT_EQ(head.rotation[4], 1.0f);
  EXPECT_EQ(head.query_box_min.x, -1.0f);
  EXPECT_EQ(head.query_box_max.z, 1.0f);
  EXPECT_EQ(cast(h, 10), 1u);
  EXPECT_EQ(cast(h, 3), 0u);
  EXPECT_EQ(resource_memory_size(h, 0), sizeof(SceneInstance));
  EXPECT_EQ(resource_memory_size(h, 1), sizeof(SceneInstance));
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(cast(copy, 10), 1u);
  release_resource(h);
  // The copy must keep working once the first handle is released; the live count reaches 0 only
  // after both are.
  EXPECT_EQ(cast(copy, 10), 1u);
  release_resource(copy);
  EXPECT_EQ(live(COLLISION_BOX_TYPE), 0);
  EXPECT_EQ(default_instance_resolver(0), 0u);
  EXPECT_EQ(default_instance_resolver(0x01000000u | (COLLISION_BOX_TYPE << 16)), 0u);
}

TEST_F(CollisionBoxes, RecordCutShortIsRefused) {
  EXPECT_EQ(load("short", 12), 0u);
  EXPECT_EQ(live(COLLISION_BOX_TYPE), 0);
}

}  // namespace
}  // namespace terrain_test
