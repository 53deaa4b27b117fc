// Model definitions: pose nodes, parts holding references, named-node lists and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "game/resources/byte_stream.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

constexpr const char* FOLDER = "models";

uint32_t read_bounds_stand_in(uint32_t stream, uint32_t box) { return stream_read_bytes(stream, box, 24); }

class Definitions : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    std::memcpy(g2h(VMO_FOLDER_TEXT_ADDR), FOLDER, std::strlen(FOLDER) + 1);
    dispatch_register(guest_addr::stream_read_bounds, &guest_adapter<&read_bounds_stand_in, guest_conv_cdecl>,
                      "bounds (test)");
    register_probe();
    register_vmo_type();
  }
  // Part `i` of `parts`: a probe resource (or none) and `slots` slot probes.
  struct PartPlan {
    bool resource;
    uint32_t value;
    uint32_t slots;
  };
  uint32_t load(const std::vector<PartPlan>& parts, int32_t nodes, int32_t second, int32_t nodes_written,
                std::vector<VmoPose> poses = {{"root", -1, {}}, {"arm", 0, {}}}) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    write_definition(w, parts, nodes, second, nodes_written, poses);
    w.trailer();
    put_package(FOLDER, "d", "vmo", w);
    return find_or_load_resource(VMO_TYPE, text("d"));
  }
  // The record of definition "d" (its parts' probes valued 100 + i, slot j of part i 10 i + j).
  static void write_definition(PackageWriter& w, const std::vector<PartPlan>& parts, int32_t nodes, int32_t second,
                               int32_t nodes_written, const std::vector<VmoPose>& poses) {
    const size_t r = w.begin_record(VMO_TYPE, "d", 1);
    write_vmo_head(w, static_cast<int32_t>(parts.size()), nodes, second, poses);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].resource) probe_record(w, "part" + std::to_string(i), 100 + static_cast<uint32_t>(i));
      else w.absent();
      w.u32(parts[i].value);
      w.u32(parts[i].slots);
      for (uint32_t j = 0; j < parts[i].slots; ++j)
        probe_record(w, "slot" + std::to_string(i) + "_" + std::to_string(j), 10 * static_cast<uint32_t>(i) + j);
    }
    std::vector<MshNode> list(static_cast<size_t>(nodes_written));
    for (size_t i = 0; i < list.size(); ++i) list[i].parent = static_cast<int32_t>(i % 2);
    write_model_nodes(w, list);
    w.end_record(r);
  }
  ModelDefinition& d(uint32_t h) { return guest_ref<ModelDefinition>(resource_payload(h)); }
  ModelPart& part(uint32_t h, int32_t i) { return guest_ref<ModelPart>(d(h).model_parts + 44u * static_cast<uint32_t>(i)); }
};

TEST_F(Definitions, PartsHoldOneReferenceEachAndNodeListsAreLimited) {
  // Node count 60 is cut to 48 (60 records in the file); a negative second count gives 0. The
  // last part has no resource and keeps no slots.
  // Each pose node keeps its own matrix (the arm's is moved off the origin).
  std::vector<VmoPose> poses = {{"root", -1, {}}, {"arm", 0, {}}};
  for (int k = 0; k < 16; ++k) poses[0].matrix[k] = 0.5f + static_cast<float>(k);
  poses[1].matrix[12] = 3.0f;
  poses[1].matrix[13] = -4.0f;
  const uint32_t h = load({{true, 7, 3}, {false, 9, 0}}, 60, -3, 60, poses);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(d(h).pose_node_count, 2);
  EXPECT_EQ(guest_ref<PoseNode>(d(h).pose_nodes + 128).pose_parent, 0);
  EXPECT_STREQ(guest_ref<PoseNode>(d(h).pose_nodes + 128).pose_name, "arm");
  for (int n = 0; n < 2; ++n)
    EXPECT_EQ(std::memcmp(guest_ref<PoseNode>(d(h).pose_nodes + 128u * n).pose_matrix, poses[n].matrix, 64), 0) << n;
  EXPECT_EQ(d(h).node_count, 48);
  EXPECT_EQ(d(h).second_node_count, 0);
  EXPECT_EQ(d(h).node_list[47].parent, 1);
  EXPECT_EQ(part(h, 0).part_value, 7u);
  EXPECT_EQ(part(h, 0).slot_count, 3);
  EXPECT_EQ(refs(part(h, 0).part_resource), 1);
  EXPECT_EQ(probe_value(part(h, 0).part_resource), 100u);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(refs(part(h, 0).slot_resources[j]), 1);
    EXPECT_EQ(probe_value(part(h, 0).slot_resources[j]), static_cast<uint32_t>(j));
  }
  EXPECT_EQ(part(h, 1).part_resource, 0u);
  EXPECT_EQ(part(h, 1).slot_count, 0);
  EXPECT_EQ(live(), 4);
  EXPECT_EQ(vmo_memory_size(h, resource_payload(h), 0), 12312u + 256 + 8);
  release_resource(h);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(VMO_TYPE), 0);
}

// A visit collects each part's resource and slot resources (none for a part without them); the
// size with an argument adds theirs to the definition's own; new parts give the old ones back,
// and a count of none leaves no array.
TEST_F(Definitions, VisitsAndSizesReachEveryPartsResourcesAndNewPartsReleaseThem) {
  const uint32_t h = load({{true, 7, 2}, {false, 9, 0}, {true, 3, 1}}, 0, 0, 0);
  ASSERT_NE(h, 0u);
  const std::set<uint32_t> held = {part(h, 0).part_resource, part(h, 0).slot_resources[0], part(h, 0).slot_resources[1],
                                   part(h, 2).part_resource, part(h, 2).slot_resources[0]};
  ASSERT_EQ(held.size(), 5u);
  const uint32_t record = crt_calloc(1, 8 + 4 * 16);
  guest_write<uint32_t>(record, 1);  // collect every resource reached
  vmo_visit(h, resource_payload(h), 0, record);
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < guest_read<uint32_t>(record + 4); ++i) seen.insert(guest_read<uint32_t>(record + 8 + 4 * i));
  EXPECT_EQ(seen, held);
  crt_free(record);
  const uint32_t own = vmo_memory_size(h, resource_payload(h), 0);
  EXPECT_EQ(vmo_memory_size(h, resource_payload(h), 1), own + 5 * resource_memory_size(*held.begin(), 1));
  EXPECT_EQ(live(PROBE_TYPE), 5);
  // A part set again gives back its resource and slots and keeps no slot word of them.
  const uint32_t kept = part(h, 2).slot_resources[0];
  vmo_set_part(h, 0, 11, 0, kept);
  EXPECT_EQ(part(h, 0).part_resource, kept);
  EXPECT_EQ(part(h, 0).part_value, 11u);
  EXPECT_EQ(part(h, 0).slot_count, 0);
  for (const uint32_t s : part(h, 0).slot_resources) EXPECT_EQ(s, 0u);
  EXPECT_EQ(live(PROBE_TYPE), 2);
  EXPECT_EQ(refs(kept), 2);
  // A negative slot count (damaged data) is no slot.
  vmo_set_part(h, 0, 12, -3, kept);
  EXPECT_EQ(part(h, 0).slot_count, 0);
  EXPECT_EQ(refs(kept), 2);
  vmo_set_parts(h, 1, 0);
  EXPECT_EQ(live(PROBE_TYPE), 0);
  EXPECT_EQ(d(h).part_count, 1);
  EXPECT_EQ(part(h, 0).part_resource, 0u);
  // No parts at all: the array goes and none is left to read.
  vmo_set_parts(h, 0, 0);
  EXPECT_EQ(d(h).model_parts, 0u);
  EXPECT_EQ(d(h).part_count, 0);
  release_resource(h);
  EXPECT_EQ(live(), 0);
  // A handle that names no definition any more changes nothing, the low guest words included.
  std::vector<uint8_t> low(g2h(0), g2h(0) + 256);
  vmo_set_pose_nodes(h, 2, 0);
  vmo_set_parts(h, 2, 0);
  vmo_set_pose_nodes(0, 2, 0);
  vmo_set_parts(0, 2, 0);
  EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + 256), low);
}

// A package whose member record names the live definition again re-reads it in place: each part's
// resource and each of its slot resources once, over the definition's own pose nodes and part words,
// leaving the stream at the next member (here a probe after it); the definition keeps its parts.
TEST_F(Definitions, ARecordNamingALiveDefinitionRereadsEachPartsResourcesInPlace) {
  register_pak_type();
  const std::vector<PartPlan> parts = {{true, 7, 2}, {false, 9, 0}, {true, 3, 3}};
  const std::vector<VmoPose> poses = {{"root", -1, {}}, {"arm", 0, {}}, {"hand", 1, {}}};
  const uint32_t h = load(parts, 0, 0, 0, poses);
  ASSERT_NE(h, 0u);
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(PAK_TYPE, "outer", 1);
  w.u32(2);
  write_definition(w, parts, 0, 0, 0, poses);
  probe_record(w, "after", 77);
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_PAK, "outer", "pak", w);
  const uint32_t outer = find_or_load_resource(PAK_TYPE, text("outer"));
  ASSERT_NE(outer, 0u);
  const uint32_t after = find_resource_by_name(PROBE_TYPE, text("after"), 0);
  ASSERT_NE(after, 0u) << "the stream reached the member after the definition";
  EXPECT_EQ(probe_value(after), 77u);
  EXPECT_EQ(d(h).part_count, 3);
  for (int32_t i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guest_ref<Probe>(resource_payload(part(h, i).part_resource)).reloads, 1u);
    EXPECT_EQ(probe_value(part(h, i).part_resource), 100u + static_cast<uint32_t>(i));
    ASSERT_EQ(part(h, i).slot_count, static_cast<int32_t>(parts[static_cast<size_t>(i)].slots));
    for (int32_t j = 0; j < part(h, i).slot_count; ++j)
      EXPECT_EQ(guest_ref<Probe>(resource_payload(part(h, i).slot_resources[j])).reloads, 1u) << j;
  }
  EXPECT_EQ(part(h, 1).part_resource, 0u);
  release_resource(outer);
  release_resource(h);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(VMO_TYPE), 0);
}

TEST_F(Definitions, MemorySizeOfTheWorkedExample) {
  const uint32_t p = vmo_create(0);
  guest_ref<ModelDefinition>(p).pose_node_count = 10;
  guest_ref<ModelDefinition>(p).part_count = 3;
  EXPECT_EQ(vmo_memory_size(0, p, 0), 13604u);
  guest_ref<ModelDefinition>(p).part_count = 0;
  vmo_destroy(0, p);
}

// Parts without a resource or slots take 12 bytes each in the file: a definition of them alone,
// ending the file, fits and loads.
TEST_F(Definitions, PartsAtTheirSmallestFitTheFile) {
  const uint32_t h = load(std::vector<PartPlan>(8, {false, 5, 0}), 0, 0, 0, {});
  ASSERT_NE(h, 0u);
  EXPECT_EQ(d(h).part_count, 8);
  EXPECT_EQ(part(h, 7).part_resource, 0u);
  release_resource(h);
}

// A definition of pose nodes and named nodes alone (no parts) loads: it keeps its nodes and no
// part array.
TEST_F(Definitions, ADefinitionWithoutPartsKeepsItsNodes) {
  const uint32_t h = load({}, 3, 1, 4);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(d(h).part_count, 0);
  EXPECT_EQ(d(h).model_parts, 0u);
  EXPECT_EQ(d(h).pose_node_count, 2);
  EXPECT_STREQ(guest_ref<PoseNode>(d(h).pose_nodes + 128).pose_name, "arm");
  EXPECT_EQ(d(h).node_count, 3);
  EXPECT_EQ(d(h).second_node_count, 1);
  EXPECT_EQ(d(h).node_list[1].parent, 1);
  EXPECT_EQ(d(h).second_node_list[0].parent, 1);
  EXPECT_EQ(vmo_memory_size(h, resource_payload(h), 1), 12312u + 256);
  release_resource(h);
  EXPECT_EQ(live(VMO_TYPE), 0);
}

// When any allocation fails, a definition either fails, saying so when its pose node or part
// array has no room, or loads with all its pose nodes and parts (a nested record that then gives
// no resource leaves 0 in its place); nothing is left live.
TEST_F(Definitions, AnAllocationThatFailsFailsTheLoadWhole) {
  int said_no_memory = 0;  // once for the pose node array, once for the part array
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    LogCapture log;
    const uint32_t h = load({{true, 7, 1}}, 0, 0, 0, {{"root", -1, {}}});
    EXPECT_TRUE(nth != 0 || h != 0);
    if (h != 0) {
      EXPECT_EQ(d(h).pose_node_count, 1);
      EXPECT_EQ(d(h).part_count, 1);
      if (part(h, 0).part_resource != 0) {
        EXPECT_EQ(part(h, 0).part_value, 7u);
      }
      release_resource(h);
    }
    said_no_memory += log.contains("vmo: no memory for 1 pose nodes and 1 parts") ? 1 : 0;
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(live(VMO_TYPE), 0);
  });
  EXPECT_EQ(said_no_memory, 2);
}

TEST_F(Definitions, DamagedRecordsFailAndGiveBackWhatTheyLoaded) {
  struct Case {
    const char* what;
    std::vector<PartPlan> parts;
    std::vector<VmoPose> poses;
    int32_t nodes, nodes_written;
  };
  const std::vector<VmoPose> good = {{"root", -1, {}}, {"arm", 0, {}}};
  const Case cases[] = {
      {"nine slot resources", {{true, 1, 2}, {true, 1, 9}}, good, 0, 0},
      {"pose parent beyond the pose nodes", {{true, 1, 1}}, {{"root", -1, {}}, {"arm", 2, {}}}, 0, 0},
      {"pose parent below -1", {{true, 1, 1}}, {{"root", -1, {}}, {"arm", -2, {}}}, 0, 0},
      {"named nodes cut short", {{true, 1, 1}}, good, 3, 2},
      // Named node 1's parent is pose node 1, of a definition with one pose node.
      {"named node parent beyond the pose nodes", {{true, 1, 1}}, {{"root", -1, {}}}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.parts, c.nodes, 0, c.nodes_written, c.poses), 0u);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(live(VMO_TYPE), 0);
  }
}

// The end, visit and size of a definition walk its parts and nothing past them. Three parts take
// 132 bytes of a 144-byte block: the test plants the handle of a resource it holds in the padding
// where a fourth part's resource would be.
TEST_F(Definitions, WalksStopAtTheLastPart) {
  put_probe_package("held", probe_package("held", 3));
  const uint32_t held = find_or_load_resource(PROBE_TYPE, text("held"));
  const uint32_t h = load({{true, 1, 0}, {true, 2, 1}, {true, 3, 0}}, 0, 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_GE(xbox_HeapSize(d(h).model_parts), 3u * 44 + 12);
  guest_write<uint32_t>(d(h).model_parts + 3 * 44, held);
  const uint32_t rec = crt_calloc(1, 8 + 4 * 16);
  guest_write<uint32_t>(rec, 1);  // collect all
  vmo_visit(h, resource_payload(h), 0, rec);
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 4u);  // three parts' resources and one slot's
  crt_free(rec);
  uint32_t parts_size = 0;
  for (int32_t i = 0; i < 3; ++i) parts_size += resource_memory_size(part(h, i).part_resource, 1);
  parts_size += resource_memory_size(part(h, 1).slot_resources[0], 1);
  EXPECT_EQ(vmo_memory_size(h, resource_payload(h), 1), vmo_memory_size(h, resource_payload(h), 0) + parts_size);
  release_resource(h);
  EXPECT_EQ(refs(held), 1);
  release_resource(held);
  EXPECT_EQ(live(), 0);
}

}  // namespace
}  // namespace res_test
