// Nodes, attach points and aim records of a model instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/models/model_constants.h"
#include "game/models/model_instance.h"
#include "runtime/guest_cpu.h"
#include "tests/game/models/model_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace model_test {
namespace {

class Nodes : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    BoxShape grip{1, {{-1, -2, -3}, {1, 2, 3}}, translation(0, 0, 2)};
    def_ = definition("rig", {{-1, translation(1, 0, 0)}, {0, translation(0, 1, 0)}, {1, translation(0, 0, 1)}});
    ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def_));
    d.node_count = 2;
    std::snprintf(d.node_list[0].node_name, 32, "grip");
    d.node_list[0].parent = grip.node;
    d.node_list[0].node_bounds = grip.box;
    std::memcpy(d.node_list[0].node_matrix, &grip.local, 64);
    std::snprintf(d.node_list[1].node_name, 32, "free");
    d.node_list[1].parent = -1;
    const Mat4 up = translation(0, 7, 0);
    std::memcpy(d.node_list[1].node_matrix, &up, 64);
    m_ = model("rig");
    inst(m_).head.position = {10, 0, 0};
  }
  uint32_t def_ = 0, m_ = 0;
};

TEST_F(Nodes, LookupsAndWorldTransforms) {
  EXPECT_EQ(model_find_node(m_, text("node2")), 2);
  EXPECT_EQ(model_find_node(m_, text("node")), -1);
  EXPECT_EQ(model_find_attach_point(m_, text("free")), 1);
  EXPECT_EQ(model_find_attach_point(m_, text("grip")), 0);
  EXPECT_EQ(model_find_attach_point(m_, text("none")), -1);
  // The search ends at the list's count: a named entry lying just past it is not found.
  std::snprintf(guest_ref<ModelDefinition>(resource_record(def_)).node_list[2].node_name, 32, "stale");
  EXPECT_EQ(model_find_attach_point(m_, text("stale")), -1);
  EXPECT_EQ(model_get_attach_node(m_, 0), 1);
  // Each node's parent index from the definition; an index past the nodes, a negative one and a
  // handle that is no model give -1, as the root's stored parent does.
  struct Parent {
    uint32_t model;
    int32_t index, want;
  };
  for (const Parent& c : {Parent{m_, 2, 1}, Parent{m_, 1, 0}, Parent{m_, 0, -1}, Parent{m_, 3, -1}, Parent{m_, -2, -1},
                          Parent{(MODEL_TYPE << 16) | 200, 1, -1}})
    EXPECT_EQ(model_get_node_parent(c.model, c.index), c.want) << c.index;
  // Index 0 is a node like any other: its stored parent comes back, whatever the stored value is
  // (the -1 above cannot tell a read from a refusal).
  ModelDefinition& rig = guest_ref<ModelDefinition>(resource_record(def_));
  guest_ref<PoseNode>(rig.pose_nodes).pose_parent = 2;
  EXPECT_EQ(model_get_node_parent(m_, 0), 2);
  guest_ref<PoseNode>(rig.pose_nodes).pose_parent = -1;
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>(), box = f.alloc<Box>();
  struct Case {
    int32_t index;
    Vec3 want;
  };
  // Grip: (0, 0, 2) on node 1 at (1, 1, 0), placed at (10, 0, 0); free: (0, 7, 0) on the placement.
  for (const Case& c : {Case{0, {11, 1, 2}}, Case{1, {10, 7, 0}}, Case{-1, {10, 0, 0}}, Case{2, {10, 0, 0}}}) {
    model_get_attach_transform(m_, c.index, r, p);
    EXPECT_EQ(guest_ref<Vec3>(p).x, c.want.x) << c.index;
    EXPECT_EQ(guest_ref<Vec3>(p).y, c.want.y) << c.index;
    EXPECT_EQ(guest_ref<Vec3>(p).z, c.want.z) << c.index;
  }
  model_get_node_world(m_, 2, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).z, 1.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 11.0f);
  // Node 0, the root, is a pose node like the others: its (1, 0, 0) on the placement.
  guest_ref<Vec3>(p) = {-7, -7, -7};
  model_get_node_world(m_, 0, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 11.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).y, 0.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).z, 0.0f);
  // Node -1, a name not found, stands for the instance's placement.
  model_get_node_world(m_, -1, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 10.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).z, 0.0f);
  guest_ref<Box>(box) = {{9, 9, 9}, {9, 9, 9}};
  model_get_attach_box(m_, 2, box);
  EXPECT_EQ(guest_ref<Box>(box).min[0], 9.0f);
  model_get_attach_box(m_, 0, box);
  EXPECT_EQ(guest_ref<Box>(box).min[2], -3.0f);
}

// Without stack room for the three matrices the world placement is made in, a node's world
// placement writes nothing: the outputs keep what they held and the guest's first page is untouched.
TEST_F(Nodes, ANodesWorldPlacementWithoutStackRoomWritesNothing) {
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    guest_ref<Vec3>(p) = {-7, -7, -7};
    fill_low_guest_page();
    model_get_node_world(m_, 2, r, p);
    EXPECT_TRUE(low_guest_page_kept()) << nth;
    EXPECT_EQ(guest_ref<Vec3>(p).x, nth == 0 ? 11.0f : -7.0f) << nth;
    EXPECT_EQ(guest_ref<Vec3>(p).z, nth == 0 ? 1.0f : -7.0f) << nth;
  });
}

// A definition that counts more attach points than its list holds has none past the list's end:
// the record after the list (the first collision box, here named and placed like a grip) is no
// attach point, while the list's last entry still is.
TEST_F(Nodes, NoAttachPointPastTheListWhateverTheCount) {
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def_));
  d.node_count = MODEL_NODE_LIST_MAX + 1;
  ModelNode& last = d.node_list[MODEL_NODE_LIST_MAX - 1];
  std::snprintf(last.node_name, 32, "last");
  last.parent = 2;
  last.node_bounds = {{-4, -5, -6}, {4, 5, 6}};
  d.second_node_count = 1;
  ModelNode& after = d.second_node_list[0];
  std::snprintf(after.node_name, 32, "after");
  after.parent = 1;
  after.node_bounds = {{-7, -8, -9}, {7, 8, 9}};
  const Mat4 shift = translation(0, 0, 3);
  std::memcpy(after.node_matrix, &shift, 64);
  GuestStackFrame f;
  const uint32_t box = f.alloc(sizeof(Box)), r = f.alloc(sizeof(Mat3)), p = f.alloc(sizeof(Vec3));
  EXPECT_EQ(model_get_attach_node(m_, MODEL_NODE_LIST_MAX - 1), 2);
  EXPECT_EQ(model_get_attach_node(m_, MODEL_NODE_LIST_MAX), -1);
  EXPECT_EQ(model_find_attach_point(m_, text("last")), MODEL_NODE_LIST_MAX - 1);
  EXPECT_EQ(model_find_attach_point(m_, text("after")), -1);
  guest_ref<Box>(box) = {{9, 9, 9}, {9, 9, 9}};
  model_get_attach_box(m_, MODEL_NODE_LIST_MAX, box);
  EXPECT_EQ(guest_ref<Box>(box).min[0], 9.0f);
  model_get_attach_box(m_, MODEL_NODE_LIST_MAX - 1, box);
  EXPECT_EQ(guest_ref<Box>(box).min[2], -6.0f);
  model_get_attach_transform(m_, MODEL_NODE_LIST_MAX, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 10.0f) << "the placement";
  EXPECT_EQ(guest_ref<Vec3>(p).z, 0.0f);
}

// A part is found by the name of the node it hangs on: parts on nodes 2 and 1 answer to those
// nodes' names, a node without a part and a part on no node answer nothing.
TEST_F(Nodes, PartsAreFoundByTheirNodesName) {
  definition("parts", {{-1, identity4()}, {0, identity4()}, {1, identity4()}},
             {{mesh("p2", 1, 1), 2, {}}, {mesh("p1", 1, 1), 1, {}}, {mesh("pn", 1, 1), 7, {}}});
  const uint32_t m = model("parts");
  EXPECT_EQ(model_find_part(m, text("node2")), 0);
  EXPECT_EQ(model_find_part(m, text("node1")), 1);
  EXPECT_EQ(model_find_part(m, text("node0")), -1);
  EXPECT_EQ(model_find_part(0, text("node1")), -1);
}

TEST_F(Nodes, AimRecordCountIsBoundedByTheArray) {
  GuestStackFrame f;
  const uint32_t recs = f.alloc(sizeof(NodeAimRecord) * 9);
  for (int i = 0; i < 9; ++i) guest_ref<NodeAimRecord>(recs + 60u * i).node = i;
  const uint32_t fade_start = 0x12345;
  inst(m_).fade_start = fade_start;
  LogCapture log;
  model_set_aim_records(m_, 9, recs);
  EXPECT_EQ(inst(m_).aim_count, 0);
  EXPECT_EQ(inst(m_).fade_start, fade_start) << "the fade behind the records is untouched";
  EXPECT_TRUE(log.contains("aim records refused"));
  model_set_aim_records(m_, 8, recs);
  EXPECT_EQ(inst(m_).aim_count, 8);
  EXPECT_EQ(inst(m_).aims[7].node, 7);
  model_set_aim_records(m_, 0, recs + 60);
  EXPECT_EQ(inst(m_).aims[0].node, 0);
  model_set_aim_records(m_, 3, 0);
  EXPECT_EQ(inst(m_).aim_count, 3);
  EXPECT_EQ(inst(m_).aims[1].node, 1);
}

TEST_F(Nodes, AimSwitchingAndRelease) {
  GuestStackFrame f;
  const uint32_t rec = f.alloc<NodeAimRecord>();
  guest_ref<NodeAimRecord>(rec).node = 2;
  model_set_aim_records(m_, 1, rec);
  NodeAimRecord& a = inst(m_).aims[0];
  set_clock(100);
  model_set_aim_active(m_, 0, 0);
  EXPECT_EQ(a.flags, 0u) << "an idle record stays idle";
  model_set_aim_active(m_, 0, 1);
  EXPECT_EQ(a.flags, AIM_ACTIVE);
  a.heading = 12.0f;
  model_set_aim_active(m_, 0, 1);
  EXPECT_EQ(a.heading, 12.0f) << "switching an active record on keeps its angles";
  model_set_aim_active(m_, 0, 0);
  EXPECT_EQ(a.flags, AIM_RELEASING);
  EXPECT_EQ(a.release_start, 100u);
  set_clock(300);
  model_set_aim_active(m_, 0, 0);
  EXPECT_EQ(a.release_start, 100u);
  model_fade_out(m_, 50);
  EXPECT_EQ(inst(m_).mode_flags & (MODEL_FADING_OUT | MODEL_FADING_IN), MODEL_FADING_OUT);
  model_fade_in(m_, 50);
  EXPECT_EQ(inst(m_).mode_flags & (MODEL_FADING_OUT | MODEL_FADING_IN), MODEL_FADING_IN);
  model_cancel_fade(m_);
  EXPECT_EQ(inst(m_).mode_flags & (MODEL_FADING_OUT | MODEL_FADING_IN), 0u);
  // Releasing every aim lets each active record go.
  const uint32_t two = f.alloc(2 * sizeof(NodeAimRecord));
  guest_ref<NodeAimRecord>(two).node = 1;
  guest_ref<NodeAimRecord>(two + sizeof(NodeAimRecord)).node = 2;
  model_set_aim_records(m_, 2, two);
  model_set_aim_active(m_, 0, 1);
  model_set_aim_active(m_, 1, 1);
  model_set_aim_active(m_, 2, 1);  // a record past the count, switched on by its index
  model_aims_release_all(m_);
  for (const int i : {0, 1}) EXPECT_EQ(inst(m_).aims[i].flags, AIM_RELEASING) << i;
  EXPECT_EQ(inst(m_).aims[2].flags, AIM_ACTIVE) << "only the counted records are let go";
}

// Switched on, a record takes its starting angles from its node's current pose, the root node's
// too: two records on nodes 0 and 2 posed alike start alike, turned away from straight ahead.
TEST_F(Nodes, AnAimSwitchedOnStartsFromItsNodesPoseTheRootsToo) {
  GuestStackFrame f;
  const uint32_t two = f.alloc(2 * sizeof(NodeAimRecord));
  guest_ref<NodeAimRecord>(two).node = 0;
  guest_ref<NodeAimRecord>(two + sizeof(NodeAimRecord)).node = 2;
  model_set_aim_records(m_, 2, two);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const Mat4 turned{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {3, 4, 5, 1}}};
  for (const int32_t node : {0, 2}) guest_ref<Mat4>(pose_addr(inst(m_), node)) = turned;
  for (const int32_t i : {0, 1}) model_set_aim_active(m_, i, 1);
  const NodeAimRecord* a = inst(m_).aims;
  EXPECT_NE(a[1].heading, 0.0f);
  EXPECT_EQ(a[0].heading, a[1].heading);
  EXPECT_EQ(a[0].pitch, a[1].pitch);
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

// The aim step inside the channel evaluation: records are consumed in node order.
class Aims : public Nodes {
 protected:
  void SetUp() override {
    Nodes::SetUp();
    const Key still{{0, 0, 0, 1}, {0, 1, 0}};
    AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(m_, 0));
    c.animation = clip("still", 1, 10, {-1, -1, -1}, {still, still, still});
    c.flags = CHANNEL_BASE;
    c.weight = 1.0f;
  }
  NodeAimRecord aiming(int32_t node) {
    NodeAimRecord a{};
    a.node = node;
    a.flags = AIM_ACTIVE;
    a.target = {100, 50, 0};
    a.heading_min = a.pitch_min = -1000;
    a.heading_max = a.pitch_max = 1000;
    a.heading_rate = a.pitch_rate = 1000;
    return a;
  }
  void set_records(std::vector<NodeAimRecord> records) {
    GuestStackFrame f;
    const uint32_t at = f.alloc(static_cast<uint32_t>(records.size() * sizeof(NodeAimRecord)));
    std::memcpy(g2h(at), records.data(), records.size() * sizeof(NodeAimRecord));
    model_set_aim_records(m_, static_cast<int32_t>(records.size()), at);
  }
  void update(int32_t ms) {
    set_clock(ms);
    model_update_pose(m_);
  }
  // Node n's world rotation and position.
  std::pair<Mat3, Vec3> node_world(int32_t n) {
    GuestStackFrame f;
    const uint32_t rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>();
    model_get_node_world(m_, n, rot, pos);
    return {guest_read<Mat3>(rot), guest_read<Vec3>(pos)};
  }
};

TEST_F(Aims, OutOfOrderRecordsBlockTheOnesBehind) {
  set_records({aiming(2), aiming(1)});
  update(10);
  EXPECT_NE(inst(m_).aims[0].heading, 0.0f) << "the record for node 2 is applied at node 2";
  EXPECT_EQ(inst(m_).aims[1].heading, 0.0f) << "the record for node 1 is never reached";
  EXPECT_EQ(inst(m_).aims[1].pitch, 0.0f);
}

// Only the records below the count are applied: with a count of 0 an active record for node 2
// left in the first place leaves node 2 as the animation has it.
TEST_F(Aims, ARecordPastTheCountIsNotApplied) {
  update(10);
  const Mat4 animated = pose(m_, 2);
  set_records({aiming(2)});
  inst(m_).aim_count = 0;
  update(20);
  EXPECT_EQ(inst(m_).aims[0].heading, 0.0f);
  EXPECT_EQ(inst(m_).aims[0].pitch, 0.0f);
  EXPECT_EQ(std::memcmp(&animated, &pose(m_, 2), sizeof animated), 0);
  inst(m_).aim_count = 1;
  update(30);
  EXPECT_NE(inst(m_).aims[0].heading, 0.0f) << "counted, the same record is applied";
}

// With rates and limits wide enough for one step, an aimed node's forward axis (column 2 of its
// world rotation) points from the node's world position at the target, wherever the target
// lies and however the instance is turned; with a small rate the angle moves toward the target
// by at most the rate.
TEST_F(Aims, AnAimedNodeFacesItsTarget) {
  const float c = std::cos(0.7f), sn = std::sin(0.7f);
  const Mat3 turned{{{c, 0, sn}, {0, 1, 0}, {-sn, 0, c}}};  // the instance turned about y
  const Mat3 upright{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  struct Case {
    Vec3 target;
    Mat3 placement;
  } cases[] = {{{100, 50, 0}, upright}, {{-30, 4, 80}, upright},  {{0, -40, -60}, upright},
               {{25, 10, -5}, turned},  {{-80, -20, 30}, turned}, {{3, 90, 4}, upright}};  // the last steeply above
  int32_t now = 10;
  for (const Case& k : cases) {
    inst(m_).head.rotation = k.placement;
    NodeAimRecord a = aiming(2);
    a.target = k.target;
    set_records({a});
    update(now += 10);
    const auto [r, p] = node_world(2);
    Vec3 d{k.target.x - p.x, k.target.y - p.y, k.target.z - p.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / len, d.y / len, d.z / len};
    EXPECT_NEAR(r.m[0][2], d.x, 1e-4) << k.target.x << " " << k.target.y << " " << k.target.z;
    EXPECT_NEAR(r.m[1][2], d.y, 1e-4) << k.target.x << " " << k.target.y << " " << k.target.z;
    EXPECT_NEAR(r.m[2][2], d.z, 1e-4) << k.target.x << " " << k.target.y << " " << k.target.z;
    // The whole aimed rotation is taken, not only its forward axis: its columns stay unit and
    // square to each other, and aimed by heading and pitch alone (the placements turn about y only)
    // its side axis stays level.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const float dot = r.m[0][i] * r.m[0][j] + r.m[1][i] * r.m[1][j] + r.m[2][i] * r.m[2][j];
        EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-4) << "columns " << i << ", " << j << " at " << k.target.x;
      }
    EXPECT_NEAR(r.m[1][0], 0.0f, 1e-4) << "side axis level at " << k.target.x;
  }
  // The aimed node's parent turned by the animation (0.9 about y): its angles are taken under
  // that parent, so held to no heading of its own the node keeps its parent's. Node 2 under
  // node 1, then node 1 under the root node 0.
  const Key still{{0, 0, 0, 1}, {0, 1, 0}}, bent{{0, std::sin(0.45f), 0, std::cos(0.45f)}, {0, 1, 0}};
  for (const int32_t aimed : {2, 1}) {
    std::vector<Key> keys{still, still, still};
    keys[aimed - 1] = bent;
    inst(m_).channels[0].animation = clip("bent" + std::to_string(aimed), 1, 10, {-1, -1, -1}, keys);
    inst(m_).head.rotation = upright;
    NodeAimRecord level = aiming(aimed);
    level.target = {-40, 10, 30};
    level.heading_min = level.heading_max = 0;
    set_records({level});
    update(now += 10);
    const Mat3 held = node_world(aimed).first;
    EXPECT_NEAR(std::atan2(held.m[0][2], held.m[2][2]), 0.9f, 1e-3f) << aimed;
  }
  // A limited rate: the heading and pitch step toward the target's angles by the rate.
  inst(m_).head.rotation = upright;
  for (const Vec3 target : {Vec3{100, 50, 0}, Vec3{-100, -50, 0}}) {
    NodeAimRecord a = aiming(2);
    a.target = target;
    a.heading_rate = a.pitch_rate = 2.0f;
    set_records({a});
    update(now += 10);
    const float sign = target.x > 0 ? 1.0f : -1.0f;
    EXPECT_EQ(inst(m_).aims[0].heading, sign * 2.0f * AIM_STEP_MAX) << target.x;
    EXPECT_EQ(inst(m_).aims[0].pitch, sign * 2.0f * AIM_STEP_MAX) << target.x;
  }
  // From a heading and pitch already turned (-2 each), a free rate reaches the target's angles
  // exactly: the step is the target less the current angle.
  NodeAimRecord fresh = aiming(2);
  fresh.target = {-100, -50, 0};
  set_records({fresh});
  update(now += 10);
  const float heading = inst(m_).aims[0].heading, pitch = inst(m_).aims[0].pitch;
  fresh.heading = fresh.pitch = -2.0f;
  set_records({fresh});
  update(now += 10);
  EXPECT_EQ(inst(m_).aims[0].heading, heading);
  EXPECT_EQ(inst(m_).aims[0].pitch, pitch);
}

// Dropping an angle of the reference frame: held at no heading or pitch of its own, the aimed
// node takes its parent's rotation rebuilt without the dropped angle. A parent only pitched keeps
// its pitch when the heading is dropped; a parent turned and pitched keeps its heading but lies
// flat when the pitch is dropped. The target lies low and to the side, so its angles are neither.
TEST_F(Aims, DroppedAnglesOfTheParentFrame) {
  StackFrameGuard guard;  // the dropped angle is cleared inside the angles' scratch, nothing past it
  const float h = 0.9f, p = 0.5f;
  const Quat pitched{std::sin(p / 2), 0, 0, std::cos(p / 2)};
  const Quat heading{0, std::sin(h / 2), 0, std::cos(h / 2)};
  // The heading about y applied after the pitch about x.
  const Quat both{heading.w * pitched.x, heading.y * pitched.w, -heading.y * pitched.x, heading.w * pitched.w};
  struct Case {
    const char* what;
    Quat parent;
    uint32_t drop;
  } cases[] = {{"pitched, heading dropped", pitched, AIM_DROP_HEADING},
               {"turned and pitched, pitch dropped", both, AIM_DROP_PITCH}};
  int32_t now = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Key still{{0, 0, 0, 1}, {0, 1, 0}}, bent{{k.parent.x, k.parent.y, k.parent.z, k.parent.w}, {0, 1, 0}};
    inst(m_).channels[0].animation = clip(k.what, 1, 10, {-1, -1, -1}, {still, bent, still});
    NodeAimRecord a = aiming(2);
    a.flags |= k.drop;
    a.target = {-60, -90, 20};
    a.heading_min = a.heading_max = a.pitch_min = a.pitch_max = 0;
    set_records({a});
    update(now += 10);
    const Mat3 parent = node_world(1).first, node = node_world(2).first;
    if (k.drop == AIM_DROP_HEADING) {
      ASSERT_GT(std::fabs(parent.m[1][2]), 0.3f);
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(node.m[r][2], parent.m[r][2], 1e-4f) << r;
    } else {
      EXPECT_NEAR(node.m[1][2], 0.0f, 1e-4f) << "no pitch is left";
      EXPECT_NEAR(std::atan2(node.m[0][2], node.m[2][2]), std::atan2(parent.m[0][2], parent.m[2][2]), 1e-3f);
      EXPECT_GT(std::fabs(std::atan2(node.m[0][2], node.m[2][2])), 0.3f) << "the heading is kept";
    }
  }
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
}

TEST_F(Aims, ZeroRateHoldsAndAReleaseAtOnceShowsTheAnimation) {
  NodeAimRecord held = aiming(2);
  held.heading_rate = held.pitch_rate = 0;
  held.heading = 5.0f;
  set_records({held});
  update(10);
  EXPECT_EQ(inst(m_).aims[0].heading, 5.0f);
  const Mat4 turned = pose(m_, 2);

  NodeAimRecord releasing = aiming(2);
  releasing.flags = AIM_RELEASING | AIM_RELEASE_AT_ONCE;
  set_records({releasing});
  update(20);
  EXPECT_EQ(inst(m_).aims[0].flags, 0u);
  // The node shows its animated rotation (the identity) again.
  EXPECT_EQ(pose(m_, 2).m[0][0], 1.0f);
  EXPECT_EQ(pose(m_, 2).m[0][1], 0.0f);
  EXPECT_NE(std::memcmp(&turned, &pose(m_, 2), sizeof turned), 0);

  // A timed release lasts until its time is up and ends exactly then: released at 100 over 40 ms,
  // it is still releasing at 139 and done at 140.
  NodeAimRecord fading = held;
  fading.flags = AIM_RELEASING;
  fading.release_start = 100;
  fading.release_time = 40;
  set_records({fading});
  update(139);
  EXPECT_EQ(inst(m_).aims[0].flags, AIM_RELEASING);
  update(140);
  EXPECT_EQ(inst(m_).aims[0].flags, 0u);
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

// A model without pose nodes has no poses, yet an attach point on no node still hangs on the
// placement: local (0, 7, 0) placed at (10, 0, 0). One on a node gives nothing: there is no pose.
TEST_F(Nodes, AttachPointsOfAModelWithoutPoses) {
  definition("bare", {});
  const uint32_t bare = model("bare");
  ASSERT_EQ(inst(bare).poses, 0u);
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(inst(bare).definition));
  d.node_count = 2;
  d.node_list[0] = guest_ref<ModelDefinition>(resource_record(def_)).node_list[1];  // "free", on no node
  d.node_list[1] = guest_ref<ModelDefinition>(resource_record(def_)).node_list[0];  // "grip", on node 1
  d.node_list[1].parent = 0;
  inst(bare).head.position = {10, 0, 0};
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  guest_ref<Vec3>(p) = {-3, -3, -3};
  model_get_attach_transform(bare, 0, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, 10.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).y, 7.0f);
  EXPECT_EQ(guest_ref<Vec3>(p).z, 0.0f);
  // A point on node 0 gives nothing, even where the definition counts pose nodes the instance
  // has no array for.
  d.pose_node_count = 3;
  guest_ref<Vec3>(p) = {-3, -3, -3};
  model_get_attach_transform(bare, 1, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, -3.0f) << "a point on a node of a model without poses";
}

// A point on a node past the model's poses (the node at their count) gives nothing.
TEST_F(Nodes, AnAttachPointPastThePosesGivesNothing) {
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def_));
  ASSERT_NE(inst(m_).poses, 0u);
  const int32_t kept = d.node_list[0].parent;
  d.node_list[0].parent = static_cast<int32_t>(d.pose_node_count);
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  guest_ref<Vec3>(p) = {-3, -3, -3};
  model_get_attach_transform(m_, 0, r, p);
  EXPECT_EQ(guest_ref<Vec3>(p).x, -3.0f);
  d.node_list[0].parent = kept;
  model_get_attach_transform(m_, 0, r, p);
  EXPECT_NE(guest_ref<Vec3>(p).x, -3.0f) << "on its own node it is placed";
}

// Handles that name no instance, and nodes or records outside an instance, give defined results
// and write nothing (guest memory at 0, where an unresolved record would lie, stays as it was).
TEST_F(Nodes, BadHandlesAndIndicesWriteNothing) {
  constexpr uint32_t NO_MODEL = (MODEL_TYPE << 16) | 200;
  std::vector<uint8_t> before(sizeof(ModelInstance), 0xA5);
  std::memcpy(g2h(0), before.data(), before.size());
  GuestStackFrame f;
  const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
  guest_ref<Vec3>(p) = {4, 5, 6};
  LogCapture log;
  EXPECT_EQ(model_play_anim(NO_MODEL, 3), 0u);
  EXPECT_EQ(model_base_channel_index(NO_MODEL), -1);
  EXPECT_EQ(model_find_anim_channel(NO_MODEL, 1), 0u);
  model_reset_anims(NO_MODEL);
  model_demote_first_channel(NO_MODEL);
  model_set_node_matrix(NO_MODEL, 0, r, p);
  model_set_node_matrix(m_, 3, r, p);
  model_set_aim_active(m_, 8, 1);
  model_set_aim_target(NO_MODEL, 0, p);
  model_fade_in(NO_MODEL, 10);
  model_update_pose(NO_MODEL);
  EXPECT_EQ(model_get_attach_node(m_, 48), -1);
  EXPECT_EQ(model_get_attach_node(m_, 2), -1) << "the first index past the model's two points";
  EXPECT_EQ(model_find_node(NO_MODEL, text("node2")), -1);
  EXPECT_EQ(model_find_attach_point(NO_MODEL, text("grip")), -1);
  EXPECT_EQ(model_find_part(NO_MODEL, text("node2")), -1);
  EXPECT_EQ(std::memcmp(g2h(0), before.data(), before.size()), 0);
  EXPECT_TRUE(log.contains("has no pose node 3"));
  EXPECT_EQ(inst(m_).aims[0].flags, 0u);
}

}  // namespace
}  // namespace model_test
