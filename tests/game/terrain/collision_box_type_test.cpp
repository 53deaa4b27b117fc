// Collision boxes: the package record places the head and its box; the ray test hands the loaded
// box and placement to the scene's oriented box test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <utility>

#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

class CollisionBoxes : public res_test::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_type_26();
  }
  uint32_t load(const std::string& name, size_t cut = 0) {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(COLLISION_BOX_TYPE, name, 1);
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
    guest_ref<RayQuery>(ray) = {{-5, 0, 0}, {1, 0, 0}, length};
    guest_ref<RayHit>(hit).distance = length;  // the scene's cast starts the hit at the ray's end
    const uint32_t r = water_ray_test(h, ray, 0, hit);
    if (r) {
      EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, h);
      EXPECT_FLOAT_EQ(guest_read<RayHit>(hit).distance, 4.0f);
    }
    return r;
  }
  // Sweeps a sphere of radius 0.5 from (-5, y, 0) along +x by `length` against `h`; the hit handle
  // and the distance the sweep recorded.
  std::pair<uint32_t, float> sweep(uint32_t h, float y, float length) {
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<SphereSweepQuery>();
    SphereSweepQuery& s = guest_ref<SphereSweepQuery>(q);
    s = {};
    s.start = {-5, y, 0};
    s.radius = 0.5f;
    s.motion = {length, 0, 0};
    s.direction = {1, 0, 0};
    s.length = length;
    s.best_distance = FLT_MAX;
    s.overlap_depth = -1;
    s.excluded_surface = -1;
    water_sphere_test(h, q, q);
    return {s.hit_handle, s.best_distance};
  }
};

TEST_F(CollisionBoxes, LoadedBoxIsHitWithinTheRayLength) {
  const uint32_t h = load("crate");
  ASSERT_NE(h, 0u);
  const SceneInstance& head = guest_ref<SceneInstance>(default_instance_resolver(h));
  EXPECT_EQ(head.rotation.m[1][1], 1.0f);
  EXPECT_EQ(head.query_box.min[0], -1.0f);
  EXPECT_EQ(head.query_box.max[2], 1.0f);
  EXPECT_EQ(cast(h, 10), 1u);
  EXPECT_EQ(cast(h, 3), 0u);
  EXPECT_EQ(resource_memory_size(h, 0), sizeof(SceneInstance));
  EXPECT_EQ(resource_memory_size(h, 1), sizeof(SceneInstance));
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(cast(copy, 10), 1u);
  release_resource(h);
  EXPECT_EQ(cast(copy, 10), 1u);
  release_resource(copy);
  EXPECT_EQ(live(COLLISION_BOX_TYPE), 0);
  EXPECT_EQ(default_instance_resolver(0), 0u);
  EXPECT_EQ(default_instance_resolver(0x01000000u | (COLLISION_BOX_TYPE << 16)), 0u);
}

// The sphere test hands the loaded box to the scene's box sweep: a sphere moving into the box
// meets its face (x = -1) after 3.5 of its 10, one that passes above the box or falls short
// meets nothing, and a handle that names no box leaves the sweep as it was.
TEST_F(CollisionBoxes, ASphereMovingIntoTheBoxMeetsItsFace) {
  const uint32_t h = load("crate");
  ASSERT_NE(h, 0u);
  const auto [hit, distance] = sweep(h, 0, 10);
  EXPECT_EQ(hit, h);
  EXPECT_NEAR(distance, 3.5f, 1e-4f);
  EXPECT_EQ(sweep(h, 2, 10).first, 0u);  // above the box
  EXPECT_EQ(sweep(h, 0, 3).first, 0u);   // short of it
  // A box read from guest 0 would be this one, planted there: neither test reads it.
  plant(0, guest_read<SceneInstance>(default_instance_resolver(h)));
  for (const uint32_t none : {0u, 0x01000000u | h}) {
    EXPECT_EQ(sweep(none, 0, 10).first, 0u) << none;
    EXPECT_EQ(cast(none, 10), 0u) << none;
  }
  fill_low_guest_page();
}

// Made without memory at any one of the load's heap allocations, the box is refused or loaded
// whole: never a live box with no head.
TEST_F(CollisionBoxes, ABoxMadeWithoutMemoryIsRefused) {
  uint32_t allocations = 0;
  {
    FailingGuestAllocation count(0, FailingGuestAllocation::Kind::Heap);
    const uint32_t h = load("counted");
    ASSERT_NE(h, 0u);
    allocations = count.seen();
    release_resource(h);
  }
  ASSERT_GT(allocations, 0u);
  uint32_t refused = 0;
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    uint32_t h = 0;
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
      h = load("crate" + std::to_string(nth));
    }
    if (h == 0) {
      ++refused;
      EXPECT_EQ(live(COLLISION_BOX_TYPE), 0);
      continue;
    }
    EXPECT_NE(default_instance_resolver(h), 0u);
    EXPECT_EQ(cast(h, 10), 1u);
    release_resource(h);
  }
  EXPECT_GT(refused, 0u);
}

// A copy of a box made without memory at any one of its allocations writes nothing outside a
// block of its own: the low guest page keeps its pattern.
TEST_F(CollisionBoxes, ACopyMadeWithoutMemoryWritesNothing) {
  const uint32_t h = load("crate");
  ASSERT_NE(h, 0u);
  expect_copies_without_memory_write_nothing(h);
}

// The visit routine of the instance types whose definition handle follows their scene head goes
// on to that definition, adding what it answers to the slot's flags; a payload of none answers
// the slot's flags alone.
TEST_F(CollisionBoxes, AVisitGoesOnToTheDefinitionAfterTheHead) {
  register_probe();
  const uint32_t definition = alloc_resource_slot(res_test::PROBE_TYPE);
  ASSERT_NE(definition, 0u);
  const uint32_t payload = crt_calloc(1, sizeof(SceneInstance) + 4);
  const uint32_t visit = crt_calloc(1, sizeof(VisitRecord) + 8);
  ASSERT_NE(payload, 0u);
  ASSERT_NE(visit, 0u);
  guest_write<uint32_t>(payload + sizeof(SceneInstance), definition);
  guest_write<VisitRecord>(visit, {1, 0});
  const uint32_t flags = definition_op60_forward(0, payload, 0x40, visit);
  EXPECT_EQ(flags & 0x40, 0x40u);
  ASSERT_EQ(guest_read<VisitRecord>(visit).count, 1u);
  EXPECT_EQ(guest_read<uint32_t>(visit + sizeof(VisitRecord)), definition);
  // The definition planted where a payload at guest 0 would hold its handle is not visited.
  plant(static_cast<uint32_t>(sizeof(SceneInstance)), definition);
  EXPECT_EQ(definition_op60_forward(0, 0, 0x40, visit), 0x40u);
  EXPECT_EQ(guest_read<VisitRecord>(visit).count, 1u);
  fill_low_guest_page();
  crt_free(visit);
  crt_free(payload);
  release_resource(definition);
}

TEST_F(CollisionBoxes, RecordCutShortIsRefused) {
  EXPECT_EQ(load("short", 12), 0u);
  EXPECT_EQ(live(COLLISION_BOX_TYPE), 0);
}

// The terrain folder's five resource types register the descriptors the resource system works
// from: the record version each accepts, whether names are shared, their slots, and which
// routines they go without (R re-use, D reload of data, T timed update: a routine where there is
// none would be called).
using TerrainResourceTypes = res_test::ResourceTest;
TEST_F(TerrainResourceTypes, EachRegistersItsDescriptor) {
  struct Case {
    void (*reg)();
    uint32_t type;
    const char* tag;
    uint32_t record_version, flags;
    int32_t slots;
    const char* absent;
  } cases[] = {
      {&register_terrain_type, 14, "vhm", 9, TYPE_UNIQUE_NAMES, 2, "D"},
      {&register_type_16, 16, "", 1, TYPE_INSTANCED, 64, "D"},
      {&register_sky_type, 17, "sky", 1, TYPE_UNIQUE_NAMES, 8, "DT"},
      {&register_water_type, 19, "wat", 6, TYPE_INSTANCED, 64, "DT"},
      {&register_type_26, 26, "", 1, TYPE_INSTANCED, 128, "RDT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fill_low_guest_page();  // a folder text read from near guest 0 would show its pattern
    c.reg();
    res_test::expect_type_descriptor({c.type, c.tag, c.record_version, 0, c.flags, c.slots, c.absent});
    // None of them names a folder of its own.
    EXPECT_EQ(guest_ref<ResourceTypeEntry>(resource_type_entry(c.type)).desc.folder[0], 0);
  }
}

}  // namespace
}  // namespace terrain_test
