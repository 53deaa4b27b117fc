// Model instances from a definition: bind pose, parts and slots, the material list, the boxes,
// the loaded record's versions, copies and destruction.
#include "game/models/model_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace model_test {
namespace {

// Three nodes in a chain, each local matrix moving by (1, 0, 0).
std::vector<NodeShape> chain3() {
  const Mat4 step = translation(1, 0, 0);
  return {{-1, step}, {0, step}, {1, step}};
}

TEST_F(ModelTest, ChainPosesAndNodeOriginsFillTheDrawBox) {
  definition("three", chain3());
  const uint32_t m = model("three");
  ASSERT_NE(m, 0u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(pose(m, n).m[3][0], float(n + 1)) << n;
    EXPECT_EQ(pose(m, n).m[3][1], 0.0f);
    EXPECT_EQ(pose(m, n).m[0][0], 1.0f);
  }
  const Box& b = inst(m).head.draw_box;
  EXPECT_EQ(b.min[0], 1.0f);
  EXPECT_EQ(b.max[0], 3.0f);
  EXPECT_EQ(b.min[1], 0.0f);
  EXPECT_NE(inst(m).mode_flags & MODEL_COLLISION_STALE, 0u);
  // No collision radius: the collision box is the draw box.
  EXPECT_EQ(inst(m).head.query_box.max[0], 3.0f);
  EXPECT_EQ(model_instance_create(text("missing")), 0u);
}

TEST_F(ModelTest, MaterialListHoldsDistinctSlotMaterialsInFirstOrder) {
  const uint32_t a = material("A"), b = material("B"), c = material("C");
  const uint32_t m1 = mesh("m1", 2, 2), m2 = mesh("m2", 2, 2);
  definition("two", chain3(), {{m1, 0, {a, b}}, {m2, 1, {b, c}}});
  const uint32_t m = model("two");
  const ModelInstance& mi = inst(m);
  ASSERT_EQ(mi.material_count, 3);
  EXPECT_EQ(mi.materials[0].material, a);
  EXPECT_EQ(mi.materials[1].material, b);
  EXPECT_EQ(mi.materials[2].material, c);
  EXPECT_EQ(part_at(mi, 1).slots[0].material, b);
  // Definition and instance slots hold one reference each; the list holds none.
  EXPECT_EQ(resource_ref_count(b), 1 + 2 + 2);
  release_resource(m);
  EXPECT_EQ(resource_ref_count(b), 1 + 2);
}

TEST_F(ModelTest, SeventeenthDistinctMaterialIsLeftOutOfTheList) {
  std::vector<PartShape> parts;
  std::vector<uint32_t> mats;
  for (int i = 0; i < 17; ++i) {
    mats.push_back(material("mat" + std::to_string(i)));
    parts.push_back({mesh("mesh" + std::to_string(i), 1, 1), 0, {mats.back()}});
  }
  definition("many", chain3(), parts);
  LogCapture log;
  const uint32_t m = model("many");
  const ModelInstance& mi = inst(m);
  EXPECT_EQ(mi.material_count, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mi.materials[i].material, mats[i]);
  EXPECT_TRUE(log.contains("more than 16 distinct materials"));
}

// An instance takes the definition's slot handles below the part's slot count only: a handle
// left in the definition's record past the count is neither bound nor referenced.
TEST_F(ModelTest, APartTakesTheSlotsBelowItsCountOnly) {
  const uint32_t four = mesh("four", 4, 4);
  const uint32_t a = material("a"), b = material("b"), stray = material("stray");
  const uint32_t def = definition("two slots", chain3(), {{four, 1, {a, b}}});
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
  guest_ref<ModelPart>(d.model_parts).slot_resources[2] = stray;
  const uint32_t m = model("two slots");
  ASSERT_NE(m, 0u);
  const InstancePart& p = part_at(inst(m), 0);
  EXPECT_EQ(p.slots[0].material, a);
  EXPECT_EQ(p.slots[1].material, b);
  EXPECT_EQ(p.slots[2].material, 0u);
  EXPECT_EQ(resource_ref_count(stray), 1);
}

TEST_F(ModelTest, SlotsAreLimitedToEightAndTheRestTakeNoReference) {
  const uint32_t big = mesh("big", 12, 12);
  std::vector<uint32_t> slots;
  for (int i = 0; i < 8; ++i) slots.push_back(material("s" + std::to_string(i)));
  definition("wide", chain3(), {{big, 2, slots}});
  const uint32_t m = model("wide");
  const InstancePart& p = part_at(inst(m), 0);
  EXPECT_EQ(p.slot_count, 8);
  EXPECT_EQ(p.node, 2);
  // Setting slot 8 does nothing.
  const uint32_t extra = material("extra");
  model_part_set_handle(m, 0, 8, extra);
  EXPECT_EQ(resource_ref_count(extra), 1);
  model_part_set_handle(m, 0, 7, extra);
  EXPECT_EQ(resource_ref_count(extra), 2);
  EXPECT_EQ(resource_ref_count(slots[7]), 2);
}

TEST_F(ModelTest, FootprintCountsRecordsPartsAndMatrices) {
  const Box unit{{-1, -1, -1}, {1, 1, 1}};
  definition("sized", chain3(), {{mesh("p1", 1, 1), 0, {}}, {mesh("p2", 1, 1), 1, {}}}, {{0, unit, identity4()}});
  const uint32_t m = model("sized");
  EXPECT_EQ(model_type_footprint(m, model_resolve(m), 0), sizeof(ModelInstance) + 2 * sizeof(InstancePart) + 4 * 64);
  // With the flag the definition's and each part's mesh memory are added, and only the instance's
  // own parts count: a live mesh named in the word after the part array is not one of them.
  const uint32_t base = model_type_footprint(m, model_resolve(m), 0);
  ModelInstance& mi = inst(m);
  const uint32_t p1 = part_at(mi, 0).mesh, p2 = part_at(mi, 1).mesh;
  const uint32_t with_memory =
      base + resource_memory_size(mi.definition, 1) + resource_memory_size(p1, 1) + resource_memory_size(p2, 1);
  EXPECT_GT(resource_memory_size(p1, 1), 0u);
  EXPECT_EQ(model_type_footprint(m, model_resolve(m), 1), with_memory);
  const uint32_t own = mi.parts, wider = crt_calloc(3, sizeof(InstancePart));
  std::memcpy(g2h(wider), g2h(own), 2 * sizeof(InstancePart));
  guest_write<uint32_t>(wider + 2 * sizeof(InstancePart) + offsetof(InstancePart, mesh), p1);
  mi.parts = wider;
  EXPECT_EQ(model_type_footprint(m, model_resolve(m), 1), with_memory);
  mi.parts = own;
  crt_free(wider);
}

TEST_F(ModelTest, CollisionRadiusWidensTheCollisionBox) {
  const Mat4 up = translation(0, 3, 0);
  definition("post", {{-1, translation(-1, 0, -1)}, {-1, translation(1, 0, 1)}, {-1, up}});
  const uint32_t m = model("post");
  inst(m).collision_radius = 2.0f;
  model_compute_bounds(m);
  const Box& c = inst(m).head.query_box;
  EXPECT_EQ(c.min[0], -2.0f);
  EXPECT_EQ(c.min[1], -2.0f);
  EXPECT_EQ(c.max[1], 3.0f);
  EXPECT_EQ(c.max[2], 2.0f);
}

// The draw box takes the box of every counted part, through its node's pose, with every node
// origin. Not counted: a hidden part, a skinned mesh, a part on a node past the pose nodes and a
// part without a mesh.
class PartBoxes : public ModelTest {
 protected:
  uint32_t make() {
    const uint32_t counted = mesh("counted", 1, 1), hidden = mesh("hidden", 1, 1), skinned = mesh("skinned", 1, 1),
                   stray = mesh("stray", 1, 1);
    mesh_of(counted).bounds = {{-1, -2, -3}, {1, 2, 3}};
    mesh_of(hidden).bounds = {{0, 0, 0}, {40, 4, 4}};
    mesh_of(skinned).bounds = {{-50, -50, -50}, {0, 0, 0}};
    mesh_of(skinned).mesh_flags = 1;
    mesh_of(stray).bounds = {{0, 0, 0}, {0, 60, 0}};
    definition("rig", {{-1, translation(10, 0, 0)}, {0, translation(0, 5, 0)}},
               {{hidden, 0, {}}, {counted, 1, {}}, {skinned, 0, {}}, {stray, 2, {}}, {0, 0, {}}});
    const uint32_t m = model("rig");
    part_at(inst(m), 0).part_flags |= PART_HIDDEN;
    return m;
  }
  static void expect_box(const Box& b, Vec3 lo, Vec3 hi) {
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(b.min[a], l[a]) << "axis " << a;
      EXPECT_EQ(b.max[a], h[a]) << "axis " << a;
    }
  }
};

TEST_F(PartBoxes, OnlyCountedPartsWidenTheDrawBox) {
  const uint32_t m = make();
  ASSERT_NE(m, 0u);
  model_compute_bounds(m);
  expect_box(inst(m).head.draw_box, {9, 0, -3}, {11, 7, 3});
  expect_box(inst(m).head.query_box, {9, 0, -3}, {11, 7, 3});
}

// The first part of the list counts as any other: alone on node 1, or on the root node 0, it
// widens the node origins' box by its own placed there.
TEST_F(PartBoxes, TheFirstPartWidensTheDrawBox) {
  const uint32_t counted = mesh("counted", 1, 1);
  mesh_of(counted).bounds = {{-1, -2, -3}, {1, 2, 3}};
  const struct {
    int32_t node;
    Vec3 lo, hi;
  } cases[] = {{1, {9, 0, -3}, {11, 7, 3}}, {0, {9, -2, -3}, {11, 5, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    const std::string name = "one" + std::to_string(c.node);
    definition(name, {{-1, translation(10, 0, 0)}, {0, translation(0, 5, 0)}}, {{counted, c.node, {}}});
    const uint32_t m = model(name);
    model_compute_bounds(m);
    expect_box(inst(m).head.draw_box, c.lo, c.hi);
  }
}

// With no guest stack room for the pose's rotation, position or box the parts are left out and
// nothing is written at guest 0: the draw box holds the node origins.
TEST_F(PartBoxes, WithNoStackRoomOnlyTheNodeOriginsFillTheDrawBox) {
  const uint32_t m = make();
  ASSERT_NE(m, 0u);
  std::vector<uint8_t> low(256, 0xA5);
  plant_bytes(0, low.data(), low.size());
  for (uint32_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      model_compute_bounds(m);
      EXPECT_EQ(fail.failed(), 1u);
    }
    expect_box(inst(m).head.draw_box, {10, 0, 0}, {10, 5, 0});
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  }
  model_compute_bounds(m);
  expect_box(inst(m).head.draw_box, {9, 0, -3}, {11, 7, 3});
}

// A model without pose nodes has no poses: its draw box is emptied and its collision box (and
// so its place in the scene trees) stays as it was.
TEST_F(ModelTest, WithoutPoseNodesTheCollisionBoxIsLeftAsItWas) {
  const uint32_t piece = mesh("piece", 1, 1);
  mesh_of(piece).bounds = {{-1, -1, -1}, {1, 1, 1}};
  definition("bare", {}, {{piece, 0, {}}});
  const uint32_t m = model("bare");
  ASSERT_NE(m, 0u);
  inst(m).collision_radius = 2.0f;
  inst(m).head.query_box = {{3, 4, 5}, {6, 7, 8}};
  model_compute_bounds(m);
  EXPECT_GT(inst(m).head.draw_box.min[0], inst(m).head.draw_box.max[0]) << "empty";
  const Box& c = inst(m).head.query_box;
  EXPECT_EQ(c.min[1], 4.0f);
  EXPECT_EQ(c.max[2], 8.0f);
}

TEST_F(ModelTest, BoxMergeRules) {
  struct Case {
    Box src, dst, want;
  };
  const float F = 3.40282347e38f;
  const Box empty{{F, F, F}, {-F, -F, -F}};
  const Box unit{{0, 0, 0}, {1, 1, 1}};
  const Box half_inverted{{2, 0, 0}, {1, 1, 1}};  // inverted on one axis only: not empty
  const Case cases[] = {
      {empty, unit, unit},
      {unit, empty, unit},
      {Box{{-1, 0, 0}, {0.5f, 2, 0.5f}}, unit, Box{{-1, 0, 0}, {1, 2, 1}}},
      {half_inverted, unit, Box{{0, 0, 0}, {1, 1, 1}}},
  };
  GuestStackFrame f;
  const uint32_t s = f.alloc<Box>(), d = f.alloc<Box>();
  for (const Case& c : cases) {
    guest_ref<Box>(s) = c.src;
    guest_ref<Box>(d) = c.dst;
    model_box_merge(s, d);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(guest_ref<Box>(d).min[a], c.want.min[a]);
      EXPECT_EQ(guest_ref<Box>(d).max[a], c.want.max[a]);
    }
  }
}

// A type-12 record read from a stream, with the definition named by an external record.
class ModelLoad : public ModelTest {
 protected:
  uint32_t load(uint32_t version, bool valid_definition = true) {
    PackageWriter w;
    const size_t r = w.begin_record(MODEL_TYPE, "placed", version);
    w.floats({5, 6, 7});
    w.floats({1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.u32(0x20);
    if (version < 8) w.floats({-9, -9, -9, 9, 9, 9});
    w.external(VMO_TYPE, valid_definition ? "three" : "nowhere");
    w.end_record(r);
    w.u32(0xC0FFEE);
    res_test::put_file("D:/placed", w.data());
    stream_ = crt_calloc(1, sizeof(ByteStream));
    EXPECT_EQ(stream_open_read(stream_, text("D:/placed")), 1u);
    return load_resource(stream_);
  }
  void TearDown() override {
    if (stream_) {
      stream_free_object_list(stream_);
      stream_close(stream_);
    }
    ModelTest::TearDown();
  }
  uint32_t stream_ = 0;
};

TEST_F(ModelLoad, BothVersionsScaleTheComputedBoxes) {
  definition("three", chain3());
  for (uint32_t version : {7u, 8u}) {
    const uint32_t m = load(version);
    ASSERT_NE(m, 0u) << version;
    const ModelInstance& mi = inst(m);
    EXPECT_EQ(mi.head.position.z, 7.0f);
    EXPECT_EQ(mi.mode_flags, 0x20u | MODEL_COLLISION_STALE);
    EXPECT_EQ(mi.head.draw_box.min[0], 1.75f);
    EXPECT_EQ(mi.head.draw_box.max[0], 5.25f);
    EXPECT_EQ(mi.head.query_box.min[0], 1.25f);
    EXPECT_EQ(mi.head.query_box.max[0], 3.75f);
    // The whole record was read: the word after it comes next.
    uint32_t next = 0;
    GuestStackFrame f;
    const uint32_t at = f.alloc(4);
    stream_read_u32(stream_, at);
    next = guest_read<uint32_t>(at);
    EXPECT_EQ(next, 0xC0FFEEu) << version;
    stream_free_object_list(stream_);
    stream_close(stream_);
    stream_ = 0;
  }
}

TEST_F(ModelLoad, OldVersionsAndMissingDefinitionsAreRefused) {
  definition("three", chain3());
  EXPECT_EQ(load(6), 0u);
  EXPECT_EQ(load(8, false), 0u);
}

TEST_F(ModelLoad, ReuseStepsOverTheWholeRecordInBothVersions) {
  definition("three", chain3());
  const uint32_t m = model("three");
  for (uint32_t version : {7u, 8u}) {
    PackageWriter w;
    w.zeros(version < 8 ? 76 : 52);
    w.external(VMO_TYPE, "three");
    w.u32(0xC0FFEE);
    res_test::put_file("D:/body", w.data());
    const uint32_t s = crt_calloc(1, sizeof(ByteStream));
    ASSERT_EQ(stream_open_read(s, text("D:/body")), 1u);
    EXPECT_EQ(model_type_reuse(m, s, version, model_resolve(m)), 1u);
    GuestStackFrame f;
    const uint32_t at = f.alloc(4);
    stream_read_u32(s, at);
    EXPECT_EQ(guest_read<uint32_t>(at), 0xC0FFEEu) << version;
    EXPECT_EQ(inst(m).head.position.x, 0.0f) << "the fixed fields are skipped, not read";
    stream_free_object_list(s);
    stream_close(s);
  }
}

// Reading the record again into the loaded instance reads its definition record through: the
// instance keeps its definition, and every reference the re-read took is given back.
TEST_F(ModelLoad, RereadingTheRecordInPlaceKeepsTheDefinitionAndLeavesNoReference) {
  const uint32_t def = definition("three", chain3());
  for (uint32_t version : {7u, 8u}) {
    SCOPED_TRACE(version);
    const int32_t def_refs = resource_ref_count(def);
    PackageWriter w;
    const size_t r = w.begin_record(MODEL_TYPE, "placed", version);
    w.zeros(version < 8 ? 76 : 52);
    w.external(VMO_TYPE, "three");
    w.end_record(r);
    const uint32_t m = model("three");
    ASSERT_NE(m, 0u);
    const uint32_t held = inst(m).definition;
    inst(m).head.position.x = 5.0f;
    const int32_t own = resource_ref_count(m);
    EXPECT_EQ(res_test::reread_in_place(m, w.data()), "");
    EXPECT_EQ(inst(m).definition, held);
    EXPECT_EQ(inst(m).head.position.x, 5.0f) << "the placement is passed over";
    EXPECT_EQ(resource_ref_count(m), own);
    release_resource(m);
    EXPECT_EQ(resource_ref_count(def), def_refs);
  }
}

TEST_F(ModelTest, CopyTakesPlacementMaterialsAndAimsButNotChannels) {
  const uint32_t a = material("A"), b = material("B");
  definition("one", chain3(), {{mesh("m", 1, 1), 1, {a}}});
  const uint32_t src = model("one");
  model_part_set_handle(src, 0, 0, b);
  NodeAimRecord rec{};
  rec.node = 2;
  GuestStackFrame f;
  const uint32_t at = f.alloc<NodeAimRecord>();
  guest_ref<NodeAimRecord>(at) = rec;
  model_set_aim_records(src, 1, at);
  inst(src).collision_radius = 4.0f;
  inst(src).channel_count = 2;
  const uint32_t light = material("L");
  add_ref_resource(light);
  add_ref_resource(light);
  inst(src).lights_a[0] = light;
  inst(src).lights_b[1] = light;
  const uint32_t copy = instantiate_resource(src);
  ASSERT_NE(copy, 0u);
  for (int k = 0; k < MODEL_LIGHTS; ++k) {
    EXPECT_EQ(inst(copy).lights_a[k], 0u) << "a copy takes no lights: " << k;
    EXPECT_EQ(inst(copy).lights_b[k], 0u) << k;
  }
  EXPECT_EQ(resource_ref_count(light), 3);
  EXPECT_EQ(part_at(inst(copy), 0).slots[0].material, b);
  EXPECT_EQ(inst(copy).aim_count, 1);
  EXPECT_EQ(inst(copy).aims[0].node, 2);
  EXPECT_EQ(inst(copy).collision_radius, 4.0f);
  EXPECT_EQ(inst(copy).channel_count, 0);
  EXPECT_EQ(pose(copy, 2).m[3][0], 3.0f);
  // A visit of the copy reaches its definition (and the mesh it holds) and the material in its
  // part's slot (b, which only the copy holds).
  const std::vector<uint32_t> reached = visited(copy);
  for (uint32_t h : {inst(copy).definition, part_at(inst(copy), 0).mesh, b})
    EXPECT_NE(std::find(reached.begin(), reached.end(), h), reached.end()) << h;
}

// A copy whose own parts find no room has none: the source's part materials are not carried into
// parts it lacks, so a part-shaped record at guest 0 (one slot) is neither read nor written in
// their place, whichever allocation of the copy is refused.
TEST_F(ModelTest, ACopyWithoutRoomForItsPartsTakesNoPartMaterials) {
  const uint32_t a = material("A"), b = material("B");
  definition("one", chain3(), {{mesh("m", 1, 1), 1, {a}}});
  const uint32_t src = model("one");
  model_part_set_handle(src, 0, 0, b);
  const int32_t b_refs = resource_ref_count(b);
  uint32_t refused = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    fill_low_guest_page();
    InstancePart planted{};
    planted.slot_count = 1;
    std::memcpy(g2h(0), &planted, sizeof planted);
    const std::vector<uint8_t> low(g2h(0), g2h(0) + LOW_PAGE_SIZE);
    const uint32_t copy = instantiate_resource(src);
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
    fill_low_guest_page();
    if (copy && model_resolve(copy)) {
      if (inst(copy).part_count == 0) ++refused;
      else EXPECT_EQ(part_at(inst(copy), 0).slots[0].material, b);
    }
    if (copy) release_resource(copy);
    update_timed_resources();
    EXPECT_EQ(resource_ref_count(b), b_refs);
  });
  EXPECT_GE(refused, 1u);  // one refusal left a copy without parts
}

}  // namespace
}  // namespace model_test
