// Animation clips: record versions 5 to 7, damaged records, length, frame count and the pose
// of a frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

constexpr const char* FOLDER = "clips";
constexpr GuestConv QUAT_CONV{false, 3, {GuestReg::eax, GuestReg::ecx, GuestReg::edx}};

// The model type's routine: rotation rows from the quaternion, the position in row 3.
uint32_t quat_to_matrix_stand_in(uint32_t out, uint32_t quat, uint32_t pos) {
  float q[4], p[3], m[16];
  std::memcpy(q, g2h(quat), sizeof q);
  std::memcpy(p, g2h(pos), sizeof p);
  const float x = q[0], y = q[1], z = q[2], w = q[3], x2 = x + x, y2 = y + y, z2 = z + z;
  const float rows[16] = {1 - (y * y2 + z * z2), x * y2 + w * z2, x * z2 - w * y2, 0,
                          x * y2 - w * z2, 1 - (x * x2 + z * z2), y * z2 + w * x2, 0,
                          x * z2 + w * y2, y * z2 - w * x2, 1 - (x * x2 + y * y2), 0,
                          p[0], p[1], p[2], 1};
  std::memcpy(m, rows, sizeof m);
  std::memcpy(g2h(out), m, sizeof m);
  return out;
}

using Key = std::array<float, 8>;
Key still(float px, float py = 0, float pz = 0) { return {0, 0, 0, 1, px, py, pz, 0}; }

class Clips : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    std::memcpy(g2h(VMF_FOLDER_TEXT_ADDR), FOLDER, std::strlen(FOLDER) + 1);
    guest_write<float>(ANIM_TIME_SCALE_ADDR, 1000.0f);
    dispatch_register(0x0011D5C0u /* quat_to_matrix */, &guest_adapter<&quat_to_matrix_stand_in, QUAT_CONV>,
                      "quat_to_matrix (test)");
    register_vmf_type();
  }
  uint32_t load(const std::string& name, uint32_t version, const VmfClip& c) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(VMF_TYPE, name, version);
    write_vmf_body(w, version, c);
    w.end_record(r);
    w.trailer();
    put_package(FOLDER, name, "vmf", w);
    return find_or_load_resource(VMF_TYPE, text(name));
  }
  const AnimClip& clip(uint32_t h) { return guest_ref<AnimClip>(resource_payload(h)); }
  std::vector<Key> keys(uint32_t h) {
    std::vector<Key> v(static_cast<size_t>(clip(h).key_count));
    if (!v.empty()) std::memcpy(v.data(), g2h(clip(h).keys), 32 * v.size());
    return v;
  }
  std::vector<int32_t> node_map(uint32_t h) {
    std::vector<int32_t> v(static_cast<size_t>(clip(h).node_count));
    if (!v.empty()) std::memcpy(v.data(), g2h(clip(h).node_map), 4 * v.size());
    return v;
  }
  // Three nodes, node 1 still; nodes 2 and 0 move (listed in that order in old versions).
  static VmfClip three_nodes() {
    VmfClip c;
    c.frame_count = 3;
    c.node_count = 3;
    c.frame_rate = 30;
    c.clip_word = 0xC11B;
    c.animated_count = 2;
    c.node_map = {1, -1, 0};
    c.animated_nodes = {2, 0};
    c.keys = {still(1), still(2), still(3), still(10), still(30), still(100), still(300)};
    c.keys[0][0] = 0.5f;  // a rotation x that differs from z, to show the version 5 exchange
    return c;
  }
};

TEST_F(Clips, VersionsFiveToSevenGiveTheSameClip) {
  const VmfClip c = three_nodes();
  for (uint32_t v : {5u, 6u, 7u}) {
    SCOPED_TRACE(v);
    const uint32_t h = load("c" + std::to_string(v), v, c);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(clip(h).frame_count, 3);
    EXPECT_EQ(clip(h).node_count, 3);
    EXPECT_EQ(clip(h).animated_count, 2);
    EXPECT_EQ(clip(h).key_count, 7);
    EXPECT_EQ(clip(h).clip_word, 0xC11Bu);
    EXPECT_EQ(keys(h), c.keys);
    // Old versions map each animated node to its list position, the same map version 7 stores.
    EXPECT_EQ(node_map(h), (std::vector<int32_t>{1, -1, 0}));
    EXPECT_EQ(vmf_frame_count(h), 3);
    EXPECT_EQ(vmf_duration(h), 100);  // 3 x 1000 / 30
    release_resource(h);
  }
  EXPECT_EQ(live(VMF_TYPE), 0);
}

TEST_F(Clips, MemorySizeAndKeyCountOfTheWorkedExample) {
  VmfClip c;
  c.frame_count = 30;
  c.node_count = 20;
  c.animated_count = 10;
  c.node_map.assign(20, -1);
  for (int i = 0; i < 10; ++i) c.node_map[2 * i] = i;
  c.keys.assign(20 + 29 * 10, still(0));
  const uint32_t h = load("big", 7, c);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(clip(h).key_count, 310);
  EXPECT_EQ(vmf_memory_size(h, resource_payload(h), 0), 10032u);
  release_resource(h);
}

TEST_F(Clips, LengthAndFrameCountOfBadHandlesAndZeroRate) {
  // Whatever lies at guest 0, a handle that names no clip has no length and no frames.
  const std::vector<uint8_t> low(g2h(0), g2h(0) + sizeof(AnimClip));
  AnimClip plausible{};
  plausible.frame_count = 3;
  plausible.frame_rate = 30;
  plant(0, plausible);
  EXPECT_EQ(vmf_duration(0), 0);
  EXPECT_EQ(vmf_duration((VMF_TYPE << 16) | 5), 0);  // no such slot
  EXPECT_EQ(vmf_frame_count(0x01000000), 0);
  EXPECT_EQ(vmf_frame_count((VMF_TYPE << 16) | 5), 0);
  plant_bytes(0, low.data(), low.size());
  VmfClip c = three_nodes();
  c.frame_rate = 0;
  const uint32_t h = load("still", 7, c);
  EXPECT_EQ(vmf_duration(h), 0);
  release_resource(h);
}

class ClipPoses : public Clips {
 protected:
  void SetUp() override {
    Clips::SetUp();
    register_probe(TYPE_UNIQUE_NAMES, 8, false, 10);  // stands for the model definition type
    def_ = alloc_resource_slot(10);
    // A definition payload of our own: pose node count, pose nodes at +20 (parents at +60).
    payload_ = crt_calloc(1, 24);
    nodes_ = crt_calloc(3, 128);
    guest_write<int32_t>(payload_, 3);
    guest_write<uint32_t>(payload_ + 20, nodes_);
    set_parents({-1, 0, 1});
    probe_payload_ = guest_read<uint32_t>(resource_slot(def_));
    guest_write<uint32_t>(resource_slot(def_), payload_);
  }
  void TearDown() override {
    guest_write<uint32_t>(resource_slot(def_), probe_payload_);
    release_resource(def_);
    Clips::TearDown();
  }
  void set_parents(std::vector<int32_t> p) {
    for (size_t k = 0; k < p.size(); ++k) guest_write<int32_t>(nodes_ + 128 * static_cast<uint32_t>(k) + 60, p[k]);
  }
  // Translation x of each of three output matrices.
  std::vector<float> pose(uint32_t h, int32_t frame) {
    const uint32_t out = crt_calloc(3, 64);
    vmf_evaluate(h, def_, out, frame);
    std::vector<float> x;
    for (uint32_t k = 0; k < 3; ++k) x.push_back(guest_read<float>(out + 64 * k + 48));
    crt_free(out);
    return x;
  }
  uint32_t def_ = 0, payload_ = 0, nodes_ = 0, probe_payload_ = 0;
};

TEST_F(ClipPoses, FramesTakeLaterKeysInNodeOrderAndComposeWithParents) {
  VmfClip c = three_nodes();
  c.keys[0][0] = 0;
  for (uint32_t v : {6u, 7u}) {
    SCOPED_TRACE(v);
    const uint32_t h = load("p" + std::to_string(v), v, c);
    LogCapture log;  // a root's parent index (-1) and parents before their children say nothing
    // Chain 0 <- 1 <- 2: positions add up along it.
    EXPECT_EQ(pose(h, 0), (std::vector<float>{1, 3, 6}));
    // Frame 1: node 0 takes key 3, node 1 keeps key 1, node 2 takes key 4.
    EXPECT_EQ(pose(h, 1), (std::vector<float>{10, 12, 42}));
    EXPECT_EQ(pose(h, 2), (std::vector<float>{100, 102, 402}));
    EXPECT_EQ(log.count("[RES]"), 0u);
    release_resource(h);
  }
}

// A key turning a quarter about one axis (0 x, 1 y, 2 z), at a position.
Key quarter_turn(int axis, float px, float py, float pz) {
  Key k = still(px, py, pz);
  k[static_cast<size_t>(axis)] = std::sqrt(0.5f);
  k[3] = std::sqrt(0.5f);
  return k;
}

TEST_F(ClipPoses, RotatedParentsTurnTheirChildrenOnTheParentsAxes) {
  // Root: a quarter turn about z at (1, 0, 0); its child a quarter turn about x at (0, 2, 0); the
  // grandchild unturned at (0, 3, 0). Matrices take row vectors (v' = v R + t), so a child's
  // matrix is its own followed by its parent's. With row vectors a quarter turn about z takes
  // x to y and y to -x; about x it takes y to z and z to -y. Worked by hand:
  //   node 1: rotation Rx Rz, rows x -> y, y -> z, z -> x; origin (0,2,0) Rz + (1,0,0) = (-1,0,0)
  //   node 2: rotation as node 1; origin (0,3,0) Rx Rz + (-1,0,0) = (0,0,3) + (-1,0,0) = (-1,0,3)
  // Composing the other way round (parent first) puts node 1 at (1,2,0) and node 2 elsewhere.
  VmfClip c;
  c.frame_count = 1;
  c.node_count = 3;
  c.node_map = {-1, -1, -1};
  c.keys = {quarter_turn(2, 1, 0, 0), quarter_turn(0, 0, 2, 0), still(0, 3, 0)};
  const uint32_t h = load("turned", 7, c);
  ASSERT_NE(h, 0u);
  const uint32_t out = crt_calloc(3, 64);
  vmf_evaluate(h, def_, out, 0);
  using Rows = std::array<float, 16>;
  const Rows expect[3] = {
      {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1},
      {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, -1, 0, 0, 1},
      {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, -1, 0, 3, 1},
  };
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t e = 0; e < 16; ++e)
      EXPECT_NEAR(guest_read<float>(out + 64 * k + 4 * e), expect[k][e], 1e-6f) << "node " << k << " element " << e;
  }
  crt_free(out);
  release_resource(h);
}

TEST_F(ClipPoses, StillClipsOneFrameClipsAndBadCalls) {
  VmfClip c;
  c.frame_count = 4;
  c.node_count = 3;
  c.node_map = {-1, -1, -1};
  c.keys = {still(1), still(2), still(3)};
  const uint32_t h = load("still", 7, c);
  ASSERT_NE(h, 0u);
  for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(pose(h, f), (std::vector<float>{1, 3, 6}));
  // A frame outside the clip and a parent that does not come first leave or root the pose.
  EXPECT_EQ(pose(h, 4), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(pose(h, -1), (std::vector<float>{0, 0, 0}));
  set_parents({-1, 2, 0});
  EXPECT_EQ(pose(h, 0), (std::vector<float>{1, 2, 4}));
  release_resource(h);

  c.frame_count = 1;
  const uint32_t one = load("one", 7, c);
  EXPECT_EQ(clip(one).key_count, 3);
  set_parents({-1, 0, 1});
  EXPECT_EQ(pose(one, 0), (std::vector<float>{1, 3, 6}));
  EXPECT_EQ(pose(one, 1), (std::vector<float>{0, 0, 0}));  // past a one-frame clip's only frame
  release_resource(one);
}

// A clip of a single node is posed like any other: its one node takes its key of each frame, and
// the definition's other output matrices are left alone.
TEST_F(ClipPoses, AOneNodeClipPosesItsNodeFrameByFrame) {
  VmfClip c;
  c.frame_count = 3;
  c.node_count = 1;
  c.animated_count = 1;
  c.node_map = {0};
  c.animated_nodes = {0};
  c.keys = {still(4), still(-7), still(25)};
  const uint32_t h = load("single", 7, c);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(clip(h).node_count, 1);
  EXPECT_EQ(pose(h, 0), (std::vector<float>{4, 0, 0}));
  EXPECT_EQ(pose(h, 1), (std::vector<float>{-7, 0, 0}));
  EXPECT_EQ(pose(h, 2), (std::vector<float>{25, 0, 0}));
  release_resource(h);
}

// Without guest stack room for its scratch matrix the pose is left as it was: nothing is
// composed through guest address 0.
TEST_F(ClipPoses, NoStackRoomLeavesThePoseAndWritesNothing) {
  VmfClip c = three_nodes();
  c.keys[0][0] = 0;
  const uint32_t h = load("tight", 7, c);
  ASSERT_NE(h, 0u);
  const uint32_t out = crt_calloc(3, 64);
  ASSERT_TRUE(low_guest_page_kept(64));
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    std::memset(g2h(out), 0, 3 * 64);
    vmf_evaluate(h, def_, out, 1);
    EXPECT_TRUE(low_guest_page_kept(64));
    const float x2 = guest_read<float>(out + 2 * 64 + 48);
    EXPECT_TRUE(x2 == 0.0f || (nth == 0 && x2 == 42.0f)) << x2;
  });
  crt_free(out);
  release_resource(h);
}

TEST_F(ClipPoses, DefinitionsWithFewerPoseNodesThanTheClipLeaveThePose) {
  const uint32_t h = load("three", 7, three_nodes());
  ASSERT_NE(h, 0u);
  // Count 2 with nodes present, and count 3 with no nodes: each refused, the output left zero.
  const struct {
    int32_t count;
    bool nodes;
  } cases[] = {{2, true}, {3, false}, {0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.count);
    guest_write<int32_t>(payload_, k.count);
    guest_write<uint32_t>(payload_ + 20, k.nodes ? nodes_ : 0);
    EXPECT_EQ(pose(h, 0), (std::vector<float>{0, 0, 0}));
  }
  // The same clip against a definition with enough nodes does pose.
  guest_write<int32_t>(payload_, 3);
  guest_write<uint32_t>(payload_ + 20, nodes_);
  EXPECT_NE(pose(h, 0), (std::vector<float>{0, 0, 0}));
  release_resource(h);
}

// A clip or definition handle of no clip or definition is refused with a log line naming which,
// and the output is left as it was.
TEST_F(ClipPoses, HandlesOfTheWrongTypeAreRefusedAndLogged) {
  const uint32_t h = load("three", 7, three_nodes());
  ASSERT_NE(h, 0u);
  LogCapture log;
  const uint32_t out = crt_calloc(3, 64);
  vmf_evaluate(0, def_, out, 0);
  vmf_evaluate(def_, def_, out, 0);  // a definition handle in the clip's place
  EXPECT_EQ(log.count("no animation clip"), 2u);
  vmf_evaluate(h, 0, out, 0);
  vmf_evaluate(h, h, out, 0);  // a clip handle in the definition's place
  EXPECT_EQ(log.count("no model definition"), 2u);
  for (uint32_t i = 0; i < 3 * 64; i += 4) EXPECT_EQ(guest_read<uint32_t>(out + i), 0u) << i;
  // No output at all: nothing is posed, guest address 0 and what follows stay as they were.
  std::vector<uint32_t> low(3 * 16);
  std::memcpy(low.data(), g2h(0), 3 * 64);
  vmf_evaluate(h, def_, 0, 0);
  std::vector<uint32_t> after(3 * 16);
  std::memcpy(after.data(), g2h(0), 3 * 64);
  EXPECT_EQ(after, low);
  crt_free(out);
  release_resource(h);
}

// The key allocation the game's other code calls: a clip's keys and node map replaced by fresh
// arrays of nodes + (frames - 1) x animated keys, copied from a source when one is given; a handle
// that names no clip, or counts that make no keys, leave everything as it was and answer 0.
TEST_F(Clips, KeyAllocationReplacesTheArraysOrRefusesBadCalls) {
  const uint32_t h = load("src", 7, three_nodes());
  ASSERT_NE(h, 0u);
  const std::vector<Key> old_keys = keys(h);
  const uint32_t source = crt_calloc(9, sizeof(AnimKey));
  for (uint32_t k = 0; k < 9; ++k)
    guest_write<float>(source + sizeof(AnimKey) * k + 16, 1.5f * static_cast<float>(k + 1));
  constexpr uint32_t CLIP = 1;  // stands for the loaded clip's handle
  const struct {
    const char* what;
    uint32_t handle;
    int32_t nodes, animated, frames;
  } refused[] = {{"no handle", 0, 3, 2, 4},
                 {"a free slot", (VMF_TYPE << 16) | 9, 3, 2, 4},
                 {"no keys", CLIP, 0, 0, 1},
                 {"negative nodes", CLIP, -2, 1, 3},
                 {"a negative total", CLIP, 1, 2, -1}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const uint32_t handle = c.handle == CLIP ? h : c.handle;
    const uint32_t before = guest_read<uint32_t>(0);
    EXPECT_EQ(vmf_alloc_keys_routine(handle, c.nodes, c.animated, c.frames, source), 0u);
    EXPECT_EQ(guest_read<uint32_t>(0), before);
    EXPECT_EQ(clip(h).key_count, 7);
    EXPECT_EQ(keys(h), old_keys);
  }
  // Three nodes, two animated, four frames: 3 + 3 x 2 = 9 keys from the source.
  EXPECT_EQ(vmf_alloc_keys_routine(h, 3, 2, 4, source), 1u);
  EXPECT_EQ(clip(h).key_count, 9);
  EXPECT_EQ(clip(h).frame_count, 4);
  EXPECT_EQ(clip(h).node_count, 3);
  EXPECT_EQ(clip(h).animated_count, 2);
  const std::vector<Key> now = keys(h);
  ASSERT_EQ(now.size(), 9u);
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(now[k][4], 1.5f * static_cast<float>(k + 1)) << k;
  // No nodes of its own but animated keys: 0 + 2 x 2 = 4 keys, an empty node map.
  EXPECT_EQ(vmf_alloc_keys_routine(h, 0, 2, 3, source), 1u);
  EXPECT_EQ(clip(h).key_count, 4);
  EXPECT_EQ(clip(h).frame_count, 3);
  EXPECT_EQ(clip(h).node_count, 0);
  EXPECT_EQ(clip(h).animated_count, 2);
  EXPECT_EQ(keys(h).size(), 4u);
  crt_free(source);
  release_resource(h);
  EXPECT_EQ(live(VMF_TYPE), 0);
}

TEST_F(Clips, InstancesOwnTheirArrays) {
  const uint32_t h = load("src", 7, three_nodes());
  const uint32_t fresh = alloc_resource_slot(VMF_TYPE);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(vmf_instantiate(fresh, resource_payload(h)), resource_payload(fresh));
  EXPECT_NE(clip(fresh).keys, clip(h).keys);
  EXPECT_NE(clip(fresh).node_map, clip(h).node_map);
  EXPECT_EQ(keys(fresh), keys(h));
  EXPECT_EQ(node_map(fresh), node_map(h));
  release_resource(h);
  release_resource(fresh);
  EXPECT_EQ(live(VMF_TYPE), 0);
}

// With any allocation failing, a clip loads whole (for every version's node map) or not at all,
// and an instance copies both arrays or, without memory for either, is an empty clip sharing
// nothing with its source.
TEST_F(Clips, AnAllocationThatFailsLeavesWholeClipsOrEmptyOnes) {
  const VmfClip c = three_nodes();
  for (uint32_t v : {6u, 7u}) {
    SCOPED_TRACE(v);
    const std::string name = "a" + std::to_string(v);
    load(name, v, c);
    release_resource(find_resource_by_name(VMF_TYPE, text(name), 0));
    const uint32_t guest_name = text(name);
    with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      const uint32_t h = find_or_load_resource(VMF_TYPE, guest_name);
      EXPECT_TRUE(nth != 0 || h != 0);
      if (h != 0) {
        EXPECT_EQ(keys(h), c.keys);
        EXPECT_EQ(node_map(h), (std::vector<int32_t>{1, -1, 0}));
        release_resource(h);
      }
      EXPECT_TRUE(low_guest_page_kept());
      EXPECT_EQ(live(VMF_TYPE), 0);
    });
  }
  const uint32_t h = load("src", 7, c);
  ASSERT_NE(h, 0u);
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t fresh = instantiate_resource(h);
    EXPECT_TRUE(nth != 0 || fresh != 0);
    if (resource_payload(fresh) != 0) {
      if (clip(fresh).keys != 0) {
        EXPECT_EQ(keys(fresh), c.keys);
        EXPECT_EQ(node_map(fresh), (std::vector<int32_t>{1, -1, 0}));
      } else {
        EXPECT_EQ(clip(fresh).node_map, 0u);
        EXPECT_EQ(clip(fresh).key_count + clip(fresh).node_count + clip(fresh).frame_count, 0);
      }
    }
    release_resource(fresh);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_EQ(keys(h), c.keys);
  });
  release_resource(h);
  EXPECT_EQ(live(VMF_TYPE), 0);
}

TEST_F(Clips, DamagedRecordsFailTheLoad) {
  struct Case {
    const char* what;
    uint32_t version;
    void (*damage)(VmfClip&);
  };
  const Case cases[] = {
      {"version below 5", 4, [](VmfClip&) {}},
      {"negative node count", 7, [](VmfClip& c) { c.node_count = -2; }},
      {"more animated than nodes", 7, [](VmfClip& c) { c.animated_count = 4; }},
      {"no frames but animated nodes", 7, [](VmfClip& c) { c.frame_count = 0; }},
      {"frame count beyond the file", 7, [](VmfClip& c) { c.frame_count = 0x40000000; }},
      {"animated index outside the nodes", 6, [](VmfClip& c) { c.animated_nodes = {2, 3}; }},
      {"more moving nodes than keys per frame", 7, [](VmfClip& c) { c.node_map = {0, 1, 0}; }},
      {"keys cut short", 7, [](VmfClip& c) { c.keys.pop_back(); }},
      {"node map cut short", 7, [](VmfClip& c) { c.node_map.clear(); c.keys.clear(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    VmfClip c = three_nodes();
    k.damage(c);
    EXPECT_EQ(load("bad", k.version, c), 0u);
    EXPECT_EQ(live(VMF_TYPE), 0);
  }
  // The counts' bounds, each at the bound and one past it: no frames (only the frame-0 keys), one
  // frame, every node animated, one frame below none, one animated node more than the nodes.
  const struct {
    int32_t frames, nodes, animated;
    bool loads;
  } bounds[] = {{0, 3, 0, true}, {1, 3, 3, true}, {2, 3, 3, true}, {-1, 3, 0, false}, {2, 3, 4, false}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(testing::Message() << b.frames << " frames, " << b.nodes << " nodes, " << b.animated << " animated");
    VmfClip c;
    c.frame_count = b.frames;
    c.node_count = b.nodes;
    c.animated_count = b.animated;
    c.frame_rate = 25;
    for (int32_t k = 0; k < b.nodes; ++k) c.node_map.push_back(k < b.animated ? k : -1);
    const int32_t total = b.nodes + (b.frames > 0 ? b.frames - 1 : 0) * b.animated;
    for (int32_t k = 0; k < total; ++k) c.keys.push_back(still(static_cast<float>(k + 1)));
    LogCapture log;
    const uint32_t h = load("bound", 7, c);
    if (!b.loads) {
      EXPECT_EQ(h, 0u);
      EXPECT_TRUE(log.contains("make no clip"));
      continue;
    }
    ASSERT_NE(h, 0u);
    EXPECT_EQ(log.count("[RES]"), 0u);
    EXPECT_EQ(clip(h).key_count, total);
    EXPECT_EQ(keys(h), c.keys);
    EXPECT_EQ(vmf_frame_count(h), b.frames);
    EXPECT_EQ(vmf_duration(h), b.frames * 40);  // frames x 1000 / 25
    release_resource(h);
  }
  EXPECT_EQ(live(VMF_TYPE), 0);

  // A clip without nodes loads empty.
  VmfClip empty;
  const uint32_t h = load("empty", 7, empty);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(clip(h).key_count, 0);
  EXPECT_EQ(clip(h).keys, 0u);
  release_resource(h);
}

}  // namespace
}  // namespace res_test
