// The large object (group 5, slot 0): loaded from a level record, its model's nodes are sorted
// into stage groups by name (plus a wreck and a turn node), preset stages are destroyed at load,
// hits destroy the stage at their height and show the next, and once its hit points are gone it
// steps through its groups, collapses, shows its wreck and removes itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/behaviours/behaviours_constants.h"
#include "game/control_pipelines/control_pipelines.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_state.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_stream_writer.h"

namespace {

using entity_test::g_spawned;

struct Node {
  std::string name;
  float y;
  Vec3 lean{};  // Euler angles of the node's rest rotation (mat3_from_euler's order)
};

struct Record {
  int32_t class_version = 6;
  int32_t group_version = 1;
  Vec3 position{10, 2, -4};
  Mat3 orientation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  float hit_points = 1, node_hp = 20;
  std::string model = "tower";
  int8_t presets[8] = {};
  uint32_t load_flags = 0;
  uint32_t old_effect = 0;
  int32_t turn = 1;
  uint32_t effects[4] = {1, 1, 1, 1};
  uint32_t link = 7;
};

// mat3_from_euler of three angles.
Mat3 euler(Vec3 a) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(sizeof(Mat3));
  mat3_from_euler(m, a.x, a.y, a.z);
  return guest_read<Mat3>(m);
}
Vec3 times(const Mat3& m, Vec3 v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

// The model the tests load: a tower of three stages, a roof above it, a wreck and a turn node.
const std::vector<Node> TOWER = {
    {"st0tower", 0}, {"st1tower", 0.5f}, {"st2tower", 1}, {"st0roof", 6}, {"x_wreck", 3}, {"x_turn", 1}};

class LargeObjectTest : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    scripted_frames_start();
    for (uint32_t c : LARGE_EFFECT_CLASSES) add_effect_class(c);
    registry_ = add_registry(GROUP5, 2, 1);
    g5class0_register(registry_);
    g5class1_register(registry_);
    install_class_registry(GROUP5, registry_);
    define("tower", TOWER);
  }
  void TearDown() override {
    scripted_frames_stop();
    EntityTest::TearDown();
  }
  // A model whose node i has the given name and rests at height y, with one part per node whose
  // mesh box is 4 wide in x and 2 deep in z.
  void define(const std::string& name, const std::vector<Node>& nodes) {
    std::vector<model_test::NodeShape> node_list;
    std::vector<model_test::PartShape> parts;
    for (size_t i = 0; i < nodes.size(); ++i) {
      Mat4 local = model_test::translation(0, nodes[i].y, 0);
      const Mat3 lean = euler(nodes[i].lean);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) local.m[r][c] = lean.m[r][c];
      node_list.push_back({-1, local});
      const uint32_t mesh = models_.mesh(name + std::to_string(i), 1, 1);
      models_.mesh_of(mesh).bounds = {{-2, 0, -1}, {2, 1, 1}};
      parts.push_back({mesh, static_cast<int32_t>(i), {}});
    }
    const uint32_t d = models_.definition(name, node_list, parts);
    const ModelDefinition& def = guest_ref<ModelDefinition>(resource_record(d));
    for (size_t i = 0; i < nodes.size(); ++i) {
      PoseNode& n = guest_ref<PoseNode>(def.pose_nodes + static_cast<uint32_t>(i * sizeof(PoseNode)));
      std::memset(n.pose_name, 0, sizeof n.pose_name);
      nodes[i].name.copy(n.pose_name, sizeof n.pose_name - 1);
    }
  }
  static void write(LevelStreamWriter& w, const Record& r) {
    const size_t t = w.begin_record(GROUP5, G5_LARGE_CLASS, r.group_version, r.class_version);
    w.floats({r.position.x, r.position.y, r.position.z});
    for (const auto& row : r.orientation.m) w.floats({row[0], row[1], row[2]});
    w.f32(r.hit_points);
    w.f32(r.node_hp);
    if (r.group_version >= 1) w.u32(0x5151);
    char name[LARGE_OBJECT_NAME_BYTES] = {};
    r.model.copy(name, sizeof name);
    w.bytes(name, sizeof name);
    w.bytes(r.presets, sizeof r.presets);
    if (r.class_version >= 1) w.u32(r.load_flags);
    if (r.class_version >= 2 && r.class_version <= 4) w.u32(r.old_effect);
    if (r.class_version >= 4) w.u32(static_cast<uint32_t>(r.turn));
    if (r.class_version >= 3) {
      // The nested object: a destructible object without models or effects.
      const size_t n = w.begin_record(GROUP5, G5_DESTRUCTIBLE_CLASS, 1, 0);
      w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0});
      w.u32(0);
      w.u32(100);
      w.u32(100);
      w.zeros(4 * DESTRUCTIBLE_NAME_BYTES);
      w.end_record(n);
    }
    if (r.class_version >= 5)
      for (uint32_t e : r.effects) w.u32(e);
    if (r.class_version >= 6) w.u32(r.link);
    w.end_record(t);
  }
  uint32_t load(const Record& r) {
    LevelStreamWriter w;
    write(w, r);
    const uint32_t stream = make_memory_stream(w.bytes());
    // Byte runs are read only from a stream with a file behind it, as level streams have; the
    // window holds the whole record, so the handle is never read from.
    guest_ref<ByteStream>(stream).handle = 1;
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    return h;
  }
  LargeObject& lo(uint32_t h) { return guest_ref<LargeObject>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  LargeObjectModelEntry& entry(uint32_t h) {
    const LargeObjectClassData& c = guest_ref<LargeObjectClassData>(level_script_state().large_class);
    return guest_ref<LargeObjectModelEntry>(c.model_table + static_cast<uint32_t>(lo(h).model_entry) * sizeof(LargeObjectModelEntry));
  }
  bool hidden(uint32_t h, int32_t node) {
    return (part_at(models_.inst(lo(h).model), node).part_flags & LARGE_PART_HIDDEN_BITS) == LARGE_PART_HIDDEN_BITS;
  }
  void hit(uint32_t h, float amount, float height) {
    DamagePayload p{};
    p.amount = amount;
    p.hit_point = {0, height, 0};
    const uint32_t data = crt_calloc(1, sizeof p);
    guest_write(data, p);
    send_message(MSG_DAMAGE, 0, h, data, sizeof p);
    crt_free(data);
  }
  size_t spawned(uint32_t cls) {
    size_t n = 0;
    for (const auto& s : g_spawned) n += s.cls == cls;
    return n;
  }

  uint32_t registry_ = 0;
};

TEST_F(LargeObjectTest, LoadingSortsTheNodesIntoStagesAndDestroysThePresetStages) {
  Record r;
  r.presets[0] = 1;  // the tower (group 0) loses its first stage
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const LargeObject& o = lo(h);
  EXPECT_EQ(o.record_word, 0x5151u);
  EXPECT_EQ(entry(h).group_count, 2);
  EXPECT_EQ(o.wreck_node, 4);
  EXPECT_EQ(o.turn_node, 5);
  EXPECT_EQ(o.turn_index, 1);
  EXPECT_EQ(o.damageable_nodes, 4);
  // Four nodes of 20, one destroyed at load.
  EXPECT_FLOAT_EQ(o.hit_points, 60.0f);
  EXPECT_EQ(o.nodes[0].next_stage, 1);
  EXPECT_EQ(o.nodes[1].next_stage, 2);
  EXPECT_EQ(o.nodes[2].next_stage, LARGE_OBJECT_NO_STAGE);
  EXPECT_EQ(o.nodes[3].group, 1);
  EXPECT_EQ(o.group_stage_node[0], 1);
  EXPECT_EQ(o.group_stage_node[1], 3);
  EXPECT_FLOAT_EQ(o.nodes[0].node_hp, -1.0f);
  EXPECT_EQ(o.nodes[0].intact, 0);
  EXPECT_EQ(o.nodes[1].intact, 1);
  EXPECT_EQ(o.nodes[1].inactive, 0);
  // Stage 0 hidden, stage 1 shown, stage 2 waiting; the roof shown; the wreck hidden.
  EXPECT_TRUE(hidden(h, 0));
  EXPECT_FALSE(hidden(h, 1));
  EXPECT_TRUE(hidden(h, 2));
  EXPECT_FALSE(hidden(h, 3));
  EXPECT_TRUE(hidden(h, 4));
  // Every tower stage carries stage 0's height; the roof bounds the tower from above.
  const LargeObjectModelEntry& e = entry(h);
  EXPECT_FLOAT_EQ(e.shapes[2].base_height, 0.0f);
  EXPECT_FLOAT_EQ(e.shapes[0].top_height, 6.0f);
  EXPECT_FLOAT_EQ(e.shapes[3].top_height, LARGE_NO_TOP);
  // Contact points of the 4 x 2 box: inset, on and outset from the -x side, and the +z side.
  EXPECT_FLOAT_EQ(e.shapes[0].contact_points[0].x, -2 + LARGE_INSET * 4);
  EXPECT_FLOAT_EQ(e.shapes[0].contact_points[4].x, -2.0f);
  EXPECT_FLOAT_EQ(e.shapes[0].contact_points[8].x, -2 - LARGE_OUTSET * 4);
  EXPECT_FLOAT_EQ(e.shapes[0].contact_points[7].z, 1.0f);
  EXPECT_FLOAT_EQ(e.shapes[0].contact_points[7].y, LARGE_CONTACT_HEIGHT);
  EXPECT_EQ(header(h).timer_ms, -1);
  // The nested object is linked; the link word only reaches entities.
  EXPECT_EQ(handle_class(o.linked_object), G5_DESTRUCTIBLE_CLASS);
  EXPECT_EQ(o.link_word, 7u);
}

TEST_F(LargeObjectTest, ARecordOfEachVersionReadsItsOwnFields) {
  struct Case {
    int32_t version;
    int8_t first_preset;
    uint32_t load_flags, old_effect;
    uint32_t want_flags;
    int8_t want_effect;
    int32_t want_turn;
    bool linked;
    uint32_t want_link;
  };
  const Case cases[] = {
      {0, -1, 0, 0, LARGE_LOAD_WRECKED, 1, -1, false, 1},  // a first preset of 0xFF: wrecked
      {0, 2, 0, 0, 0, 1, -1, false, 1},
      {1, -1, 0, 0, 0, 1, -1, false, 1},  // read from the stream
      {2, 0, 0, 2, 0, 3, -1, false, 1},
      {3, 0, 0, 255, 0, 0, -1, true, 1},
      {4, 0, 0, 0, 0, 1, 2, true, 1},
      {5, 0, 0, 0, 0, 2, 2, true, 1},
      {6, 0, 0, 0, 0, 2, 2, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Record r;
    r.class_version = c.version;
    r.presets[0] = c.first_preset;
    r.load_flags = c.load_flags;
    r.old_effect = c.old_effect;
    r.turn = 2;
    r.effects[0] = r.effects[3] = 0x102;  // only the low byte counts
    r.effects[1] = r.effects[2] = 2;
    r.link = 9;
    const uint32_t h = load(r);
    ASSERT_NE(h, 0u);
    const LargeObject& o = lo(h);
    EXPECT_EQ(o.load_flags, c.want_flags);
    EXPECT_EQ(o.effect_level[1], c.want_effect);
    EXPECT_EQ(o.turn_index, c.want_turn);
    EXPECT_EQ(o.linked_object != 0, c.linked);
    EXPECT_EQ(o.link_word, c.want_link);
    EXPECT_EQ(o.finished, c.want_flags ? 1u : 0u);
  }
}

TEST_F(LargeObjectTest, AWreckedLoadHidesEveryStageAndLowersTheObject) {
  Record r;
  r.load_flags = LARGE_LOAD_WRECKED | LARGE_LOAD_LOCKED;
  r.presets[0] = 2;  // ignored in the wrecked form
  const uint32_t h = load(r);
  const LargeObject& o = lo(h);
  for (int32_t i : {0, 1, 2, 3, 5}) EXPECT_TRUE(hidden(h, i)) << i;
  EXPECT_FALSE(hidden(h, 4));
  EXPECT_EQ(o.wreck_shown, 1u);
  EXPECT_FLOAT_EQ(o.hit_points, -1.0f);
  EXPECT_FLOAT_EQ(o.position.y, r.position.y - LARGE_WRECK_DROP);
  EXPECT_FLOAT_EQ(models_.inst(o.model).head.position.y, r.position.y - LARGE_WRECK_DROP);
  // The wreck node is raised by the drop, so it keeps its height in the world.
  EXPECT_FLOAT_EQ(models_.pose(o.model, 4).m[3][1], 3 + LARGE_WRECK_DROP);
  // Damage is ignored from now on.
  hit(h, 100, 2.5f);
  EXPECT_FLOAT_EQ(lo(h).hit_points, -1.0f);
  EXPECT_EQ(header(h).next_state, -1);
}

// Presets that bring a group to its last stage show that stage already broken: it takes no more
// damage of its own.
TEST_F(LargeObjectTest, PresetsReachingTheLastStageShowItBroken) {
  Record r;
  r.presets[0] = 2;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const LargeObject& o = lo(h);
  EXPECT_EQ(o.group_stage_node[0], 2);
  EXPECT_FALSE(hidden(h, 2));
  EXPECT_TRUE(hidden(h, 1));
  EXPECT_EQ(o.nodes[2].intact, 0);
  EXPECT_EQ(o.nodes[1].inactive, 1);
  EXPECT_FLOAT_EQ(o.hit_points, 40.0f);
}

TEST_F(LargeObjectTest, PresetsBeyondTheLastStageKeepCostingHitPointsUpToFour) {
  for (int8_t preset : {3, 6}) {
    SCOPED_TRACE(preset);
    Record r;
    r.presets[1] = preset;  // the roof has one stage only
    const uint32_t h = load(r);
    EXPECT_FLOAT_EQ(lo(h).hit_points, 80.0f - 20.0f * std::min<int8_t>(preset, 4));
    EXPECT_EQ(lo(h).nodes[3].intact, 0);
    EXPECT_FALSE(hidden(h, 3));
  }
}

TEST_F(LargeObjectTest, HitsBreakStagesByHeightThenTheObjectCollapsesAndRemovesItselfInTheFrameLoop) {
  Record r;
  r.presets[0] = 1;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const uint32_t linked = lo(h).linked_object;
  const uint32_t model = lo(h).model;
  set_global_factor(1.0f);  // the world moves: the collapse drifts
  struct Mark {
    int frame = 0;
    uint32_t ms = 0;
  };
  Mark chain, collapse, wreck, gone;
  // The game clock at a mark: it runs up from 0, so it fits the mark's unsigned milliseconds.
  const auto clock_at_mark = [] {
    EXPECT_GE(game_clock_ms(), 0);
    return static_cast<uint32_t>(game_clock_ms());
  };
  size_t after_stage = 0, box_effects = 0, drift_checks = 0;
  Vec3 drifted{};
  run_scripted_frames([&](int frame) {
    if (frame == 2) {
      // Above the roof's base: only the roof takes damage (it has no next stage: no effects).
      hit(h, 25, r.position.y + 6.5f);
      EXPECT_EQ(lo(h).nodes[3].intact, 0);
      EXPECT_EQ(g_spawned.size(), 0u);
      // In the tower's band: the current stage (1) breaks and the last stage shows.
      hit(h, 20, r.position.y + 0.25f);
      EXPECT_TRUE(hidden(h, 1));
      EXPECT_FALSE(hidden(h, 2));
      EXPECT_EQ(lo(h).group_stage_node[0], 2);
      EXPECT_EQ(lo(h).nodes[2].intact, 0);
      // One box effect, four on the sides, four outset and four inset.
      EXPECT_EQ(spawned(7), 1u);
      EXPECT_EQ(spawned(76), 4u);
      EXPECT_EQ(spawned(79), 4u);
      EXPECT_EQ(spawned(73), 4u);
      after_stage = g_spawned.size();
      EXPECT_FLOAT_EQ(lo(h).hit_points, 15.0f);
      EXPECT_EQ(header(h).next_state, -1);
      // The last 15 bring it down: the chain starts.
      hit(h, 15, r.position.y + 9);
    }
    const int16_t state = resolve_handle(h) ? header(h).state : -1;
    if (!chain.frame && state == 2) chain = {frame, clock_at_mark()};
    if (!collapse.frame && state == 1) {
      collapse = {frame, clock_at_mark()};
      box_effects = spawned(7);
    }
    // While it collapses the wreck node moves against the model's drift.
    if (state == 1) {
      const Vec3 at = models_.inst(model).head.position;
      const Vec3 drift{at.x - r.position.x, at.y - r.position.y, at.z - r.position.z};
      const Mat4& wreck_pose = models_.pose(model, 4);
      if (drift.y != 0.0f) ++drift_checks;
      EXPECT_NEAR(wreck_pose.m[3][0], -drift.x, 1e-3f);
      EXPECT_NEAR(wreck_pose.m[3][1], 3 - drift.y, 1e-3f);
      EXPECT_NEAR(wreck_pose.m[3][2], -drift.z, 1e-3f);
    }
    if (collapse.frame && !wreck.frame && resolve_handle(h) && lo(h).wreck_shown) {
      wreck = {frame, clock_at_mark()};
      drifted = models_.inst(model).head.position;
    }
    if (wreck.frame && !gone.frame && !resolve_handle(h)) gone = {frame, clock_at_mark()};
    return gone.frame || frame == 400;
  });

  ASSERT_NE(chain.frame, 0);
  ASSERT_NE(collapse.frame, 0);
  ASSERT_NE(wreck.frame, 0);
  ASSERT_NE(gone.frame, 0);
  // Two groups: chain steps 30 ms after the hit and 250 ms later, then the collapse.
  EXPECT_GE(collapse.ms - chain.ms, 30u + 250u);
  EXPECT_LT(collapse.ms - chain.ms, 30u + 2 * 250u + 2 * 33u);
  // The collapse lasts 300 ms a group, the wreck 4000 ms.
  EXPECT_GE(wreck.ms - collapse.ms, 600u);
  EXPECT_LT(wreck.ms - collapse.ms, 600u + 2 * 33u);
  EXPECT_GE(gone.ms - wreck.ms, 4000u);
  // The collapse made its box effect; the model drifted down from the object's place.
  EXPECT_EQ(box_effects, 2u);
  // Its box is the model's box at the object's place: the parts reach 2 to either side in x and
  // 1 in z, and stand on the base.
  const entity_test::SpawnedEffect* collapse_box = nullptr;
  for (const auto& e : g_spawned)
    if (e.cls == 7) collapse_box = &e;
  ASSERT_NE(collapse_box, nullptr);
  EXPECT_NEAR(collapse_box->record.box_min.x, r.position.x - 2, 1e-4f);
  EXPECT_NEAR(collapse_box->record.box_min.z, r.position.z - 1, 1e-4f);
  EXPECT_NEAR(collapse_box->record.box_max.x, r.position.x + 2, 1e-4f);
  EXPECT_NEAR(collapse_box->record.box_max.z, r.position.z + 1, 1e-4f);
  EXPECT_NEAR(collapse_box->record.box_min.y, r.position.y, 1e-4f);
  EXPECT_NEAR(collapse_box->record.box_max.y, r.position.y + 7, 1e-4f);  // up to the roof's top
  EXPECT_GT(g_spawned.size(), after_stage);
  EXPECT_LT(drifted.y, r.position.y);
  EXPECT_GT(drift_checks, 3u);
  EXPECT_EQ(spawned(LARGE_WRECK_EFFECT_CLASS), 1u);
  // The linked object went with it.
  EXPECT_EQ(resolve_handle(linked), 0u);
}

TEST_F(LargeObjectTest, TheTurnNodeTakesAQuarterTurnOrHides) {
  const uint32_t h = load({});
  const uint32_t m = lo(h).model;
  GuestStackFrame frame;
  const uint32_t want = frame.alloc(sizeof(Mat3));
  struct Case {
    int32_t value, stored;
    float angle;
  };
  for (const Case c : {Case{2, 2, 180}, Case{-1, -1, 0}, Case{7, 3, 270}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.value);
    g5class0_apply_turn(h, static_cast<uint32_t>(c.value));
    EXPECT_EQ(lo(h).turn_index, c.stored);
    EXPECT_EQ((part_at(models_.inst(m), 5).part_flags & PART_HIDDEN) != 0, c.value < 0);
    if (c.value < 0) continue;
    mat3_from_euler(want, c.angle, 0, 0);
    const Mat4& pose = models_.pose(m, 5);
    // The pose keeps its position (height 1) and takes the turn's rotation.
    EXPECT_FLOAT_EQ(pose.m[3][1], 1.0f);
    GuestStackFrame inner;
    const uint32_t got = inner.alloc(sizeof(Mat3)), at = inner.alloc(sizeof(Vec3));
    model_get_node_matrix(m, 5, got, at);
    const Mat3 r = guest_read<Mat3>(got);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[i][j], guest_read<Mat3>(want).m[i][j], 1e-6f);
  }
}

// One collapse tick on an object whose stage nodes all lean: each group's current stage node takes
// the rotation B x A, B the rest rotation of the node at the group's index (the shape record the
// group reads, not that of the stage node) and A the node's spin so far, keeps its position, and
// its spin grows by the time since the collapse began times its rates. Every lean and spin has
// three different angles, so a swapped angle, a swapped product or the stage node's own rest
// rotation shows.
TEST_F(LargeObjectTest, ACollapseTickTurnsEachStageByItsGroupsRestRotationThenItsSpin) {
  define("leaning", {{"st0tower", 0, {20, 35, -15}},
                     {"st1tower", 0.5f, {-40, 10, 25}},
                     {"st2tower", 1},
                     {"st0roof", 6, {60, -20, 5}},
                     {"x_wreck", 3},
                     {"x_turn", 1}});
  Record r;
  r.model = "leaning";
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  LargeObject& o = lo(h);
  ASSERT_EQ(o.group_stage_node[0], 0);
  ASSERT_EQ(o.group_stage_node[1], 3);
  GuestStackFrame frame;
  const uint32_t rot = frame.alloc(sizeof(Mat3)), at = frame.alloc(sizeof(Vec3));
  auto node = [&](int32_t n) {
    model_get_node_matrix(o.model, n, rot, at);
    return guest_read<Mat3>(rot);
  };
  // The rest rotations of nodes 0 and 1, read before any tick: groups 0 and 1 turn by them.
  const Mat3 rest[2] = {node(0), node(1)};
  struct Spin {
    int32_t node;
    Vec3 angles, rates;
  };
  const Spin spins[2] = {{0, {15, -25, 40}, {2, 3, 5}}, {3, {-30, 45, 10}, {7, -1, 4}}};
  for (const Spin& s : spins) {
    LargeObjectNodeState& st = o.nodes[s.node];
    std::memcpy(st.spin_angles, &s.angles, sizeof st.spin_angles);
    std::memcpy(st.spin_rates, &s.rates, sizeof st.spin_rates);
  }
  o.collapse_start_ms = 1000;
  set_global_factor(LARGE_MOTION_STILL);
  g5class0_collapse_tick(0, resolve_handle(h), 3000, 33, 0.033f);  // two seconds into the collapse
  const float heights[2] = {0, 6};
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const Spin& s = spins[g];
    const Mat3 a = euler(s.angles), got = node(s.node);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        float want = 0;
        for (int k = 0; k < 3; ++k) want += rest[g].m[i][k] * a.m[k][j];
        EXPECT_NEAR(got.m[i][j], want, 1e-4f) << i << j;
      }
    EXPECT_FLOAT_EQ(guest_read<Vec3>(at).y, heights[g]);
    const LargeObjectNodeState& st = o.nodes[s.node];
    EXPECT_FLOAT_EQ(st.spin_angles[0], s.angles.x + 2 * s.rates.x);
    EXPECT_FLOAT_EQ(st.spin_angles[1], s.angles.y + 2 * s.rates.y);
    EXPECT_FLOAT_EQ(st.spin_angles[2], s.angles.z + 2 * s.rates.z);
  }
}

TEST_F(LargeObjectTest, ACloneHasItsOwnModelOfTheSameNameAndTheCurrentHitPoints) {
  Record r;
  r.presets[0] = 2;
  const uint32_t h = load(r);
  const uint32_t data = crt_calloc(1, 8);
  ASSERT_EQ(send_message(MSG_CLONE, 0, h, data, 8), 1u);
  const uint32_t copy = guest_read<uint32_t>(data + 4);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, h);
  const LargeObject& c = lo(copy);
  EXPECT_EQ(c.model_entry, lo(h).model_entry);
  EXPECT_NE(c.model, lo(h).model);
  // Matched afresh (every stage intact, the node sum), with the original's current hit points
  // replaced by that sum; nothing of the record (presets, link word, nested object) came along.
  EXPECT_FLOAT_EQ(c.hit_points, 80.0f);
  EXPECT_EQ(c.group_stage_node[0], 0);
  EXPECT_EQ(c.linked_object, 0u);
  EXPECT_EQ(c.link_word, 1u);
  EXPECT_FALSE(hidden(copy, 0));
  // The model query answers with the copy's own model.
  ASSERT_EQ(send_message(MSG_GET_INSTANCE, 0, copy, data, 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(data), c.model);
  crt_free(data);
}

TEST_F(LargeObjectTest, TheModelTableHoldsThirtyOneNamesAndFindsThoseItHas) {
  const uint32_t name = crt_calloc(1, LARGE_OBJECT_NAME_BYTES);
  auto find = [&](const std::string& s) {
    std::memset(g2h(name), 0, LARGE_OBJECT_NAME_BYTES);
    s.copy(reinterpret_cast<char*>(g2h(name)), LARGE_OBJECT_NAME_BYTES - 1);
    return g5class0_find_model_entry(name);
  };
  {
    // A registration the heap could not serve leaves no table; with no memory for it at the
    // look-up either, the name is refused as a full table refuses it, and the table is made at
    // the next look-up.
    g5class0_free_model_table();
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(find("m0"), -1);
    EXPECT_EQ(fail.failed(), 1u);
  }
  for (int i = 0; i < 31; ++i) EXPECT_EQ(find("m" + std::to_string(i)), i);
  EXPECT_EQ(find("another"), -1);
  EXPECT_EQ(find("m7"), 7);
  EXPECT_EQ(find("M7"), -1);  // names compare case and all
  g5class0_unload();
  EXPECT_EQ(find("another"), 0);
  // The longest name (63 letters) is kept whole: it is found again in its own entry.
  std::string longest(LARGE_OBJECT_NAME_BYTES - 1, 'q');
  longest.back() = 'z';
  EXPECT_EQ(find(longest), 1);
  EXPECT_EQ(find(longest), 1);
  const LargeObjectClassData& c = guest_ref<LargeObjectClassData>(level_script_state().large_class);
  EXPECT_EQ(std::string(guest_ref<LargeObjectModelEntry>(c.model_table + sizeof(LargeObjectModelEntry)).model_name),
            longest);
  crt_free(name);
}

// A stage break spawns its side effects while the live effects of the three side classes,
// counted together, are within the budget (each one spawned counts too); its other effects do
// not count against it.
TEST_F(LargeObjectTest, AStageBreaksSideEffectsStopOnceTheLiveSideEffectsPassTheBudget) {
  struct Case {
    int32_t live[3];  // of effect classes 76, 77 and 78
    size_t sides;
  };
  const Case cases[] = {{{3, 3, 2}, 1}, {{0, 0, 7}, 2}, {{3, 3, 3}, 0}, {{0, 9, 0}, 0}, {{0, 0, 0}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.live[0] << " " << c.live[1] << " " << c.live[2]);
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t d = class_descriptor_of(EFFECT_GROUP, 76 + k);
      ASSERT_NE(d, 0u);
      guest_ref<ClassDescriptor>(d).live_count = c.live[k];
    }
    Record r;
    const uint32_t h = load(r);
    ASSERT_NE(h, 0u);
    g_spawned.clear();
    hit(h, 20, r.position.y + 0.25f);  // stage 0 breaks
    EXPECT_EQ(spawned(76), c.sides);
    EXPECT_EQ(spawned(79), 4u);
    EXPECT_EQ(spawned(73), 4u);
  }
  for (uint32_t k = 0; k < 3; ++k) guest_ref<ClassDescriptor>(class_descriptor_of(EFFECT_GROUP, 76 + k)).live_count = 0;
}

// A stage broken on a turned object: the box effect takes the stage node's rest rotation and
// the model's box around the node, and the side, outset and inset effects stand on the stage's
// contact points carried through the node's rest matrix and the object's placement, each facing
// its side's normal turned with the object.
TEST_F(LargeObjectTest, AStageBreakPlacesItsEffectsThroughTheNodeAndTheObjectsPlacement) {
  const Vec3 lean{15, 25, 35};
  define("leaning", {{"st0tower", 0}, {"st1tower", 0.5f, lean}, {"st2tower", 1}, {"x_wreck", 3}});
  Record r;
  r.model = "leaning";
  r.position = {30, -5, 12};
  r.orientation = euler({40, -20, 10});
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const LargeObjectModelEntry& e = entry(h);
  // Contact points on the 4 x 2 box's z sides: inset, on and outset (x sides checked elsewhere).
  EXPECT_FLOAT_EQ(e.shapes[1].contact_points[2].z, -1 + LARGE_INSET * 2);
  EXPECT_FLOAT_EQ(e.shapes[1].contact_points[3].z, 1 - LARGE_INSET * 2);
  EXPECT_FLOAT_EQ(e.shapes[1].contact_points[10].z, -1 - LARGE_OUTSET * 2);
  EXPECT_FLOAT_EQ(e.shapes[1].contact_points[11].z, 1 + LARGE_OUTSET * 2);
  hit(h, 20, r.position.y + 0.25f);  // stage 0 breaks: its effects are spawned
  hit(h, 20, r.position.y + 0.25f);  // stage 1 breaks
  ASSERT_EQ(lo(h).group_stage_node[0], 2);
  const Mat3 bind = euler(lean);
  // The contact point through the rest matrix (its rows), then turned and moved with the object.
  const auto placed = [&](Vec3 c) {
    const Vec3 q{c.x * bind.m[0][0] + c.y * bind.m[1][0] + c.z * bind.m[2][0],
                 c.x * bind.m[0][1] + c.y * bind.m[1][1] + c.z * bind.m[2][1] + 0.5f,
                 c.x * bind.m[0][2] + c.y * bind.m[1][2] + c.z * bind.m[2][2]};
    const Vec3 t = times(r.orientation, q);
    return Vec3{t.x + r.position.x, t.y + r.position.y, t.z + r.position.z};
  };
  const Vec3 normals[4] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  std::vector<const entity_test::SpawnedEffect*> box, side, outset, inset;
  for (size_t i = g_spawned.size() - 13; i < g_spawned.size(); ++i) {
    const auto& s = g_spawned[i];
    (s.cls == 7 ? box : s.cls == 76 ? side : s.cls == 79 ? outset : inset).push_back(&s);
  }
  ASSERT_EQ(box.size(), 1u);
  ASSERT_EQ(side.size(), 4u);
  ASSERT_EQ(outset.size(), 4u);
  ASSERT_EQ(inset.size(), 4u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(box[0]->record.orientation.m[i][j], bind.m[i][j], 1e-6f) << i << j;
  // The box: the model's box around the node's rest point (0, 0.5, 0) in the world, on no parent.
  const Box& draw = reinterpret_cast<const Box&>(models_.inst(lo(h).model).head.draw_box);
  const Vec3 rest{r.position.x, r.position.y + 0.5f, r.position.z};
  EXPECT_FLOAT_EQ(box[0]->record.box_min.x, draw.min[0] + rest.x);
  EXPECT_FLOAT_EQ(box[0]->record.box_min.y, draw.min[1] + rest.y);
  EXPECT_FLOAT_EQ(box[0]->record.box_min.z, draw.min[2] + rest.z);
  EXPECT_FLOAT_EQ(box[0]->record.box_max.z, draw.max[2] + rest.z);
  EXPECT_EQ(box[0]->record.parent_model, 0u);
  EXPECT_EQ(box[0]->record.parent_node, -1);
  GuestStackFrame frame;
  const uint32_t dir = frame.alloc(sizeof(Vec3)), facing = frame.alloc(sizeof(Mat3));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    guest_write(dir, times(r.orientation, normals[k]));
    mat3_from_direction(facing, dir);
    const Mat3 want_facing = guest_read<Mat3>(facing);
    const struct {
      const entity_test::SpawnedEffect* effect;
      int point;
    } made[] = {{side[k], 4 + k}, {outset[k], 8 + k}, {inset[k], k}};
    for (const auto& m : made) {
      const Vec3 want = placed(e.shapes[1].contact_points[m.point]);
      EXPECT_NEAR(m.effect->record.position.x, want.x, 1e-4f) << m.point;
      EXPECT_NEAR(m.effect->record.position.y, want.y, 1e-4f) << m.point;
      EXPECT_NEAR(m.effect->record.position.z, want.z, 1e-4f) << m.point;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(m.effect->record.orientation.m[i][j], want_facing.m[i][j], 1e-5f) << m.point << i << j;
    }
  }
}

// Names of a one-letter group count, and a wreck node may come first.
TEST_F(LargeObjectTest, OneLetterGroupNamesAndAWreckNodeFirst) {
  define("short", {{"x_wreck", 3}, {"st0a", 0}, {"st1a", 1}});
  Record r;
  r.model = "short";
  r.load_flags = LARGE_LOAD_WRECKED;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_NE(lo(h).model, 0u);
  EXPECT_EQ(entry(h).group_count, 1);
  EXPECT_EQ(lo(h).wreck_node, 0);
  EXPECT_EQ(lo(h).nodes[1].next_stage, 2);
  // The wrecked form raises the wreck node by the drop and shows it alone.
  EXPECT_FLOAT_EQ(models_.pose(lo(h).model, 0).m[3][1], 3 + LARGE_WRECK_DROP);
  EXPECT_FALSE(hidden(h, 0));
  EXPECT_TRUE(hidden(h, 1));
}

// A group is named by at most its first 29 letters: stages whose longer names differ only after
// them belong to one group; a name that differs within them makes another group.
TEST_F(LargeObjectTest, AGroupIsNamedByItsFirstTwentyNineLetters) {
  const std::string stem(29, 'g');
  define("long", {{"st0" + stem + "b", 0}, {"st1" + stem + "c", 1}, {"st0" + std::string(28, 'g') + "hb", 2}});
  Record r;
  r.model = "long";
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_NE(lo(h).model, 0u);
  EXPECT_EQ(entry(h).group_count, 2);
  EXPECT_EQ(lo(h).nodes[0].group, lo(h).nodes[1].group);
  EXPECT_EQ(lo(h).nodes[0].next_stage, 1);
  EXPECT_NE(lo(h).nodes[2].group, lo(h).nodes[0].group);
}

// Names the stage table cannot hold (a stage outside 0..3, a name too short to carry a group, no
// group name, a ninth group) leave their nodes hidden, in no stage of any group; they take no
// place in the table, so the groups around them keep their stages and heights. The stage past
// the last comes after the last row is taken, where a place beyond the table would be a name.
TEST_F(LargeObjectTest, NodesNamingNoStageOfAGroupStayHiddenOutsideTheTable) {
  std::vector<Node> nodes = {{"st0a", 0}};     // node 0
  for (const char g : std::string("bcdefgh"))  // nodes 1 to 7
    nodes.push_back({std::string("st0") + g, 2.0f + static_cast<float>(g - 'b')});
  const std::vector<Node> rest = {{"st4h", 9}, {"st1a", 0.5f}, {"st", 9},   {"st2a", 1},
                                  {"st0", 9},  {"st3a", 1.5f}, {"st/a", 9}, {"st0i", 9}};  // nodes 8 to 15
  nodes.insert(nodes.end(), rest.begin(), rest.end());
  define("odd", nodes);
  Record r;
  r.model = "odd";
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_NE(lo(h).model, 0u);
  const LargeObject& o = lo(h);
  EXPECT_EQ(entry(h).group_count, 8);
  // Group a: stages 0 to 3 in nodes 0, 9, 11 and 13, each at stage 0's height.
  for (const int i : {0, 9, 11, 13}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o.nodes[i].group, 0);
    EXPECT_EQ(o.nodes[i].inactive, i == 0 ? 0 : 1);
    EXPECT_EQ(hidden(h, i), i != 0);
    EXPECT_FLOAT_EQ(entry(h).shapes[i].base_height, 0.0f);
  }
  EXPECT_EQ(o.nodes[0].next_stage, 9);
  EXPECT_EQ(o.nodes[9].next_stage, 11);
  EXPECT_EQ(o.nodes[11].next_stage, 13);
  EXPECT_EQ(o.nodes[13].next_stage, LARGE_OBJECT_NO_STAGE);
  EXPECT_EQ(o.group_stage_node[0], 0);
  // Groups b to h: one shown stage each, in rows 1 to 7.
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o.nodes[i].group, i);
    EXPECT_EQ(o.group_stage_node[i], i);
    EXPECT_EQ(o.nodes[i].inactive, 0);
    EXPECT_FALSE(hidden(h, i));
    EXPECT_EQ(o.nodes[i].next_stage, LARGE_OBJECT_NO_STAGE);
  }
  for (const int i : {8, 10, 12, 14, 15}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(hidden(h, i));
    EXPECT_EQ(o.nodes[i].inactive, 1);
    EXPECT_EQ(o.nodes[i].group, 0);
    EXPECT_EQ(o.nodes[i].next_stage, LARGE_OBJECT_NO_STAGE);
  }
  // Group a's top is the lowest base above it: group b's.
  EXPECT_FLOAT_EQ(entry(h).shapes[0].top_height, 2.0f);
}

// A collapse tick a second in: the model, kept in the object's own turn, sinks by the drift from
// the object's place, and the wreck node (wherever it sits among the nodes, first or later) moves
// against the drift from its rest, so the wreck stays put in the world.
TEST_F(LargeObjectTest, ACollapseTickSinksTheModelAndHoldsTheWreckNodeInPlace) {
  define("short", {{"x_wreck", 3}, {"st0a", 0}, {"st1a", 1}});
  struct Case {
    const char* model;
    int32_t wreck;
  } cases[] = {{"tower", 4}, {"short", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Record r;
    r.model = c.model;
    r.position = {-7, 5, 12};
    r.orientation = euler({0, 30, 0});
    const uint32_t h = load(r);
    ASSERT_NE(h, 0u);
    LargeObject& o = lo(h);
    ASSERT_EQ(o.wreck_node, c.wreck);
    o.collapse_start_ms = 1000;
    set_global_factor(1.0f);
    g5class0_collapse_tick(0, resolve_handle(h), 2000, 33, 0.033f);
    Mat3 rot;
    Vec3 at;
    scene_instance_get_transform(o.model, rot, at);
    EXPECT_NEAR(at.x, r.position.x + LARGE_DRIFT[0], 1e-4f);
    EXPECT_NEAR(at.y, r.position.y + LARGE_DRIFT[1], 1e-4f);
    EXPECT_NEAR(at.z, r.position.z + LARGE_DRIFT[2], 1e-4f);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rot.m[i][j], r.orientation.m[i][j], 1e-6f) << i << j;
    const Mat4& wreck_pose = models_.pose(o.model, c.wreck);
    EXPECT_NEAR(wreck_pose.m[3][0], -LARGE_DRIFT[0], 1e-4f);
    EXPECT_NEAR(wreck_pose.m[3][1], 3 - LARGE_DRIFT[1], 1e-4f);
    EXPECT_NEAR(wreck_pose.m[3][2], -LARGE_DRIFT[2], 1e-4f);
    destroy_object(h);
  }
}

// A locked object (not wrecked) keeps its stages shown, but none of them breaks any more.
TEST_F(LargeObjectTest, ALockedLoadKeepsEveryGroupsStageFromBreaking) {
  Record r;
  r.load_flags = LARGE_LOAD_LOCKED;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(lo(h).finished, 1u);
  for (const int32_t n : {0, 3}) {
    EXPECT_EQ(lo(h).nodes[n].intact, 0) << n;
    EXPECT_FALSE(hidden(h, n)) << n;
  }
  hit(h, 50, r.position.y + 0.25f);
  EXPECT_EQ(lo(h).group_stage_node[0], 0);
  EXPECT_TRUE(g_spawned.empty());
}

// An object whose model name the full model table refused takes its hits on the whole only;
// a message the class does not know is not answered.
TEST_F(LargeObjectTest, AnObjectWithoutAModelEntryLosesHitPointsButBreaksNoStage) {
  const uint32_t name = crt_calloc(1, LARGE_OBJECT_NAME_BYTES);
  for (int i = 0; i < 31; ++i) {
    std::memset(g2h(name), 0, LARGE_OBJECT_NAME_BYTES);
    ("m" + std::to_string(i)).copy(reinterpret_cast<char*>(g2h(name)), LARGE_OBJECT_NAME_BYTES - 1);
    ASSERT_EQ(g5class0_find_model_entry(name), i);
  }
  crt_free(name);
  Record r;
  r.hit_points = 100;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_NE(lo(h).model, 0u);
  EXPECT_EQ(lo(h).model_entry, -1);
  const float before = lo(h).hit_points;
  hit(h, 30, r.position.y + 0.25f);
  EXPECT_FLOAT_EQ(lo(h).hit_points, before - 30);
  EXPECT_TRUE(g_spawned.empty());
  EXPECT_EQ(send_message(MSG_ACTION_EXECUTE, 0, h, 0, 0), 0u);
  // A state the class has no case for leaves every message to the default state's cases.
  const uint32_t data = crt_calloc(1, 4);
  header(h).state = 3;
  EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, h, data, 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(data), lo(h).model);
  header(h).state = DEFAULT_STATE;
  crt_free(data);
}

// A hit that leaves the hit points exactly at the floor brings the object down; the hits after it
// find it down and bring it down no more (no second chain, kill or down line), at the floor or
// below it.
TEST_F(LargeObjectTest, HitPointsLeftAtTheFloorBringTheObjectDownOnce) {
  Record r;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const float all = lo(h).hit_points;
  EXPECT_EQ(is_object_alive(h), 1u);
  LogCapture log;
  hit(h, all, r.position.y - 5);  // below every stage: only the object's own hit points fall
  EXPECT_EQ(lo(h).hit_points, GROUP5_HIT_POINT_FLOOR);
  EXPECT_EQ(is_object_alive(h), 0u);  // alive only above the floor
  EXPECT_EQ(header(h).state, 2);
  header(h).state = DEFAULT_STATE;  // a second request would enter the chain again
  hit(h, 1, r.position.y - 5);
  hit(h, 1, r.position.y - 5);
  EXPECT_FLOAT_EQ(lo(h).hit_points, GROUP5_HIT_POINT_FLOOR - 2);
  EXPECT_EQ(header(h).state, DEFAULT_STATE);
  EXPECT_EQ(log.count("(group 5 class 0) is brought down by"), 1u);
  lo(h).hit_points = 1.0f;
  EXPECT_EQ(is_object_alive(h), 1u);
  // Hit points that are not a number compare with nothing: the object counts as alive.
  lo(h).hit_points = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(is_object_alive(h), 1u);
  destroy_object(h);
  EXPECT_EQ(is_object_alive(h), 0u);  // gone
}

// The kill count is the first player's entity's alone: with no first player object a hit that
// brings the object down counts none, even from the attacker a null player's target word would
// name (the low guest page's pattern).
TEST_F(LargeObjectTest, WithNoFirstPlayerBringingTheObjectDownCountsNoKill) {
  slot_table_init(128, 0);
  player_object_handle(0) = 0;
  Record r;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  DamagePayload p{};
  p.amount = lo(h).hit_points;
  p.hit_point = {0, r.position.y - 5, 0};
  p.attacker = guest_read<uint32_t>(player_field::TARGET);
  const uint32_t data = crt_calloc(1, sizeof p);
  guest_write(data, p);
  send_message(MSG_DAMAGE, 0, h, data, sizeof p);
  crt_free(data);
  EXPECT_EQ(header(h).state, 2);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(LARGE_KILL_STAT)).count, 0);
  EXPECT_TRUE(low_guest_page_kept());
  slot_table_free();
}

}  // namespace

// The collapse's effects follow the record's effect levels: each of the four contact points gets
// the side effect of the second level (three classes from 73) and the side pair, and the third
// level scatters three effects a level through the model's box; a level outside 1..3 gives none.
TEST_F(LargeObjectTest, ACollapseSpawnsTheSideAndScatterEffectsOfItsLevels) {
  const struct {
    uint32_t side_level, scatter_level;
    int32_t side_class;
    size_t scattered;
  } cases[] = {{2, 4, 74, 0}, {3, 3, 75, 9}, {1, 2, 73, 6}, {4, 0, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side_level * 10 + c.scatter_level);
    scripted_frames_start();  // each case's loop from its first frame
    Record r;
    r.effects[1] = c.side_level;
    r.effects[3] = c.scatter_level;
    const uint32_t h = load(r);
    ASSERT_NE(h, 0u);
    g_spawned.clear();
    size_t before_collapse = 0;
    bool collapsed = false;
    run_scripted_frames([&](int f) {
      if (f == 2) hit(h, 1000, r.position.y + 9);  // every hit point gone at once: the chain starts
      collapsed = resolve_handle(h) && header(h).state == 1;
      if (!collapsed) before_collapse = g_spawned.size();
      return collapsed || f == 300;
    });
    ASSERT_TRUE(collapsed);
    std::map<uint32_t, size_t> made;
    for (size_t i = before_collapse; i < g_spawned.size(); ++i) ++made[g_spawned[i].cls];
    EXPECT_EQ(made[SCATTER_EFFECT_CLASS], c.scattered);
    for (uint32_t cls : {73u, 74u, 75u})
      EXPECT_EQ(made[cls], static_cast<int32_t>(cls) == c.side_class ? 4u : 0u) << cls;
    EXPECT_EQ(made[LARGE_SIDE_PAIR_CLASS], c.side_class < 0 ? 0u : 4u);
    destroy_object(h);
  }
}

// A turned object brought down and collapsing in the frame loop: every group's stage node spins
// (its rates drawn at the collapse's start, its angles growing each tick), and the collapse's box
// effect faces the object's up axis.
TEST_F(LargeObjectTest, ACollapseSpinsEveryGroupsStageAndFacesItsBoxUp) {
  Record r;
  r.position = {-7, 3, 9};
  r.orientation = euler({25, -50, 15});
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(lo(h).group_stage_node[0], 0);
  ASSERT_EQ(lo(h).group_stage_node[1], 3);
  set_global_factor(1.0f);
  int checked = 0;
  size_t before_collapse = 0;
  float last_angle[2] = {};
  run_scripted_frames([&](int f) {
    if (f == 2) hit(h, 1000, r.position.y + 9);  // every hit point gone at once: the chain starts
    if (!resolve_handle(h) || header(h).state != 1) {
      if (!checked) before_collapse = g_spawned.size();
      return checked > 0 || f == 300;
    }
    for (const int32_t g : {0, 1}) {
      SCOPED_TRACE(g);
      const LargeObjectNodeState& s = lo(h).nodes[lo(h).group_stage_node[g]];
      EXPECT_GT(s.spin_rates[0], 0.0f);
      EXPECT_GT(s.spin_rates[1], 0.0f);
      EXPECT_GT(s.spin_rates[2], 0.0f);
      if (checked > 1) { EXPECT_GT(s.spin_angles[1], last_angle[g]); }
      last_angle[g] = s.spin_angles[1];
    }
    ++checked;
    return false;
  });
  EXPECT_GT(checked, 3);
  // The first box effect the collapse made.
  size_t box_index = before_collapse;
  while (box_index < g_spawned.size() && g_spawned[box_index].cls != 7) ++box_index;
  ASSERT_LT(box_index, g_spawned.size());
  const auto& box = g_spawned[box_index];
  GuestStackFrame frame;
  const uint32_t up = frame.alloc(sizeof(Vec3)), facing = frame.alloc(sizeof(Mat3));
  guest_write(up, Vec3{r.orientation.m[0][1], r.orientation.m[1][1], r.orientation.m[2][1]});
  mat3_from_direction(facing, up);
  const Mat3 want = guest_read<Mat3>(facing);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(box.record.orientation.m[i][j], want.m[i][j], 1e-5f) << i << j;
}

// The class load fills the class's collapse-sound list with four instances of one sound set;
// bringing the object down enters the chain, which takes the first of them in turn.
TEST_F(LargeObjectTest, TheClassLoadFillsTheCollapseSoundsTheChainTakesInTurn) {
  register_sound_set_type();
  Record r;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  const uint32_t list = level_script_state().large_class + offsetof(LargeObjectClassData, collapse_sounds);
  const ResourceHandleList& sounds = guest_ref<ResourceHandleList>(list);
  ASSERT_EQ(sounds.count, LARGE_COLLAPSE_SOUNDS);
  EXPECT_EQ(sounds.cursor, 0);
  for (int32_t i = 0; i < LARGE_COLLAPSE_SOUNDS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(sounds.handles[i], 0u);
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(sounds.handles[i], sounds.handles[j]);  // each its own instance
  }
  for (int32_t i = LARGE_COLLAPSE_SOUNDS; i < 16; ++i) EXPECT_EQ(sounds.handles[i], 0u);
  hit(h, lo(h).hit_points, r.position.y - 5);
  EXPECT_EQ(header(h).state, 2);
  EXPECT_EQ(sounds.cursor, 1);
}

// The link word is the object's own; only a linked entity takes it too. The nested destructible
// object the record links is no entity: nothing of it, nor past it, is written.
TEST_F(LargeObjectTest, TheLinkWordReachesALinkedEntityOnly) {
  const uint32_t h = load(Record{});
  ASSERT_NE(h, 0u);
  const uint32_t linked = lo(h).linked_object;
  ASSERT_EQ(handle_group(linked), GROUP5);
  const uint32_t at = resolve_handle(linked);
  ASSERT_NE(at, 0u);
  constexpr uint32_t SPAN = sizeof(EntityBase);
  std::vector<uint8_t> before(SPAN);
  std::memcpy(before.data(), g2h(at), SPAN);
  g5class0_set_link_word(h, 0x5150);
  EXPECT_EQ(lo(h).link_word, 0x5150u);
  EXPECT_EQ(std::memcmp(before.data(), g2h(at), SPAN), 0);
}

// An object set up in a reused slot with a model that has no wreck node releases the slot's old
// model, parts and all; bringing it down to its wreck must leave that freed memory alone (here
// taken again by a block of our own), and it shows no wreck part of its own.
TEST_F(LargeObjectTest, AReusedSlotsNewModelWithoutAWreckNodeForgetsTheOldWreckPart) {
  define("plain", {{"st0block", 0}, {"st1block", 1}});
  Record r;
  const uint32_t first = load(r);
  ASSERT_NE(first, 0u);
  const uint32_t old_part = lo(first).wreck_part;
  ASSERT_NE(old_part, 0u);
  destroy_object(first);
  game_clock_ms() += 33;
  update_all_objects();
  r.model = "plain";
  r.position = {-3, 1, 8};
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(handle_index(h), handle_index(first));
  EXPECT_EQ(lo(h).wreck_node, -1);
  EXPECT_EQ(lo(h).wreck_part, 0u);
  // The old model's part array (six parts) is free again: claim it and mark every byte.
  const uint32_t size = static_cast<uint32_t>(TOWER.size() * sizeof(InstancePart));
  std::vector<uint32_t> others;
  uint32_t claim = 0;
  while (!claim && others.size() < 64) {
    const uint32_t b = crt_malloc(size);
    ASSERT_NE(b, 0u);
    if (b <= old_part && old_part < b + size) claim = b;
    else others.push_back(b);
  }
  for (uint32_t b : others) crt_free(b);
  ASSERT_NE(claim, 0u);
  std::memset(g2h(claim), 0xA5, size);
  hit(h, lo(h).hit_points, r.position.y - 5);
  run_scripted_frames([&](int frame) { return !resolve_handle(h) || frame == 400; });
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(spawned(LARGE_WRECK_EFFECT_CLASS), 1u);
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(guest_read<uint8_t>(claim + i), 0xA5u) << "byte " << i;
  crt_free(claim);
}

// The set-up puts the new model where the record places it, files it in the large objects'
// category with the object's handle as its user word, and clears the two out-of-the-trees bits a
// fresh instance starts with; only a model named "hidden" (in any case, nothing longer) keeps them.
TEST_F(LargeObjectTest, TheModelsSetUpFilesItUnderTheObjectAndHidesOnlyTheHiddenModel) {
  const struct {
    const char* model;
    bool kept_out;
  } cases[] = {{"tower", false}, {"Hidden", true}, {"hiddenx", false}, {"HIDDEN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    define(c.model, TOWER);
    // A fresh instance of the model, to learn the flag word the set-up starts from (both bits set).
    const uint32_t fresh = model_instance_create(models_.text(c.model));
    ASSERT_NE(fresh, 0u);
    const uint32_t start = scene_instance_get_flags(fresh);
    release_resource(fresh);
    ASSERT_EQ(start & LARGE_PART_HIDDEN_BITS, LARGE_PART_HIDDEN_BITS);
    Record r;
    r.model = c.model;
    r.position = {-6, 3, 11};
    const uint32_t h = load(r);
    ASSERT_NE(h, 0u);
    const uint32_t m = lo(h).model;
    ASSERT_NE(m, 0u);
    const uint32_t expected = c.kept_out ? start | LARGE_PART_HIDDEN_BITS : start & ~LARGE_PART_HIDDEN_BITS;
    const SceneInstance& head = guest_ref<SceneInstance>(scene_instance_resolve(m));
    EXPECT_EQ(head.flags, expected) << std::hex << start;
    EXPECT_EQ(head.category_mask, LARGE_CATEGORY);
    EXPECT_EQ(head.user_word, h);
    EXPECT_EQ(head.position.x, r.position.x);
    EXPECT_EQ(head.position.z, r.position.z);
    destroy_object(h);
    game_clock_ms() += 33;
    update_all_objects();
  }
}

// The set-up answers 1 once the model stands in the model table and 0 when the table refuses its
// name (the model is made and kept all the same, with no table entry).
TEST_F(LargeObjectTest, TheModelsSetUpAnswersWhetherTheTableTookItsName) {
  Record r;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(g5class0_setup_model(h, models_.text("tower")), 1u);
  EXPECT_GE(lo(h).model_entry, 0);
  for (int i = 0; i < 40; ++i) g5class0_find_model_entry(models_.text("m" + std::to_string(i)));
  define("extra", TOWER);
  EXPECT_EQ(g5class0_setup_model(h, models_.text("extra")), 0u);
  EXPECT_NE(lo(h).model, 0u);
  EXPECT_LT(lo(h).model_entry, 0);
}

// The load (its node shapes), a turn, the collapse's effects, a collapse tick, the wrecked form, a
// clone and the timer that shows the wreck, each with each of its stack blocks refused in turn,
// store nothing at guest 0; with nothing refused the collapse spawns its side and scatter effects
// and the wreck its effect.
TEST_F(LargeObjectTest, EachStepWithEachStackBlockRefusedStoresNothingAtGuestZero) {
  Record r;
  r.effects[1] = 3;
  r.effects[3] = 3;
  const uint32_t h = load(r);
  ASSERT_NE(h, 0u);
  set_global_factor(1.0f);
  const uint32_t head = resolve_handle(h) - INSTANCE_HEADER_SIZE;
  const uint32_t clone_answer = crt_calloc(1, 8);
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"load", [&] { load(r); }},
      {"turn", [&] { g5class0_apply_turn(h, 2); }},
      {"collapse effects", [&] { g5class0_spawn_parts(head, resolve_handle(h), 1000); }},
      {"collapse tick", [&] { g5class0_collapse_tick(0, resolve_handle(h), 2000, 33, 0.033f); }},
      {"wrecked form", [&] { g5class0_apply_wrecked_form(h); }},
      {"clone", [&] { send_message(MSG_CLONE, 0, h, clone_answer, 8); }},
      {"wreck shown",
       [&] {
         header(h).state = 1;
         lo(h).wreck_shown = 0;
         send_message(MSG_TIMER, 0, h, 0, 0);
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
      const size_t spawned = g_spawned.size();
      fill_low_guest_page();
      step();
      EXPECT_TRUE(low_guest_page_kept()) << "refused " << nth;
      if (nth == 0 && (std::string(what) == "collapse effects" || std::string(what) == "wreck shown")) {
        EXPECT_GT(g_spawned.size(), spawned);
      }
    });
  }
}
