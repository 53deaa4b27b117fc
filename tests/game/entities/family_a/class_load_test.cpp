// The players' entity family's class load: the reduced or the full load by the level's load mode
// and the class's full-load flag, and what the full load writes into the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/resources/model_definition_type.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

using Ref = std::pair<uint32_t, uint32_t>;
const std::vector<Ref> REDUCED = {{4, 27}, {4, 30}, {4, 28}, {3, 12}, {3, 13}};
const std::vector<Ref> FULL = {{4, 58}, {4, 65}, {4, 10}, {4, 24}, {4, 27}, {4, 29}, {4, 30}, {4, 28}, {4, 0},  {3, 4},
                               {3, 0},  {3, 1},  {3, 2},  {3, 34}, {3, 10}, {3, 9},  {3, 6},  {3, 5},  {3, 12}, {3, 13}};

class FamilyAClassLoad : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    // Every class the family acquires, so that its references can be counted.
    for (const Ref& r : FULL) add_class(r.first, r.second, 16);
    // The mode-1 shield of each name set, which the name-set step copies.
    guest_write<float>(0x1900D8, 1.5f);
    guest_write<float>(0x1900E0, 2.5f);
  }
  // The references the class load took, as (group, class) pairs with a count of 1.
  std::set<Ref> acquired() {
    std::set<Ref> out;
    for (const Ref& r : FULL) {
      const int32_t n = desc(r.first, r.second).acquire_count;
      EXPECT_LE(n, 1);
      if (n) out.insert(r);
    }
    return out;
  }
  // No current level: the load mode is the kind kept from the last level.
  void set_level_kind(uint32_t flags) {
    guest_write<uint32_t>(0x1E64F8, 0);
    guest_write<uint32_t>(0x1E64F4, flags);
  }
};

constexpr uint32_t RECORD_28 = 0x1FC338, RECORD_63 = 0x1EEE08;

}  // namespace

// Under the reduced-load bit a class without the full-load flag binds only the two effect nodes and
// takes five references; a full-load class under the same bit, and any class without the bit, take
// the full load and bind the name set of their flag.
TEST_F(FamilyAClassLoad, ReducedOrFullByLoadModeAndFlag) {
  struct Case {
    uint32_t kind, record;
    bool reduced;
    uint32_t name_set;
  };
  for (const Case c : {Case{0x9, RECORD_28, true, 0}, Case{0x9, RECORD_63, false, 1}, Case{0x1, RECORD_28, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.record);
    for (const Ref& r : FULL) desc(r.first, r.second).acquire_count = 0;
    guest_write<float>(0x2A7204, -1.0f);
    FamilyAClassRecord& rec = guest_ref<FamilyAClassRecord>(c.record);
    rec.set_params[0].words[0] = 0x77;
    rec.load.nodes[7] = rec.load.nodes[0] = 0x55;
    set_level_kind(c.kind);
    family_a_class_load(c.record);
    EXPECT_EQ(guest_read<uint32_t>(0x1EB888), c.kind);
    EXPECT_EQ(rec.load.nodes[7], -1);  // an effect node of both loads (no model: not found)
    if (c.reduced) {
      EXPECT_EQ(acquired(), std::set<Ref>(REDUCED.begin(), REDUCED.end()));
      EXPECT_EQ(guest_read<float>(0x2A7204), -1.0f);  // no name set bound
      EXPECT_EQ(rec.set_params[0].words[0], 0x77u);
      EXPECT_EQ(rec.load.nodes[0], 0x55);
    } else {
      EXPECT_EQ(acquired(), std::set<Ref>(FULL.begin(), FULL.end()));
      EXPECT_EQ(guest_read<float>(0x2A7204), c.name_set ? 2.5f : 1.5f);
      EXPECT_EQ(rec.set_params[0].words[0], 0x19010Cu);
      EXPECT_EQ(rec.load.nodes[0], -1);
    }
  }
}

// The full load fills the set parameter records, both weapon parameter blocks, the mode-0 shield and
// the shared clips' words, and the motion code's clip values of set 0.
TEST_F(FamilyAClassLoad, FullLoadFillsTheRecord) {
  set_level_kind(0x1);
  for (uint32_t a = 0x1EB410; a <= 0x1EB420; a += 4) guest_write<uint32_t>(a, 0x1234);
  guest_write<float>(0x2A7200, 5.0f);
  FamilyAClassRecord& rec = guest_ref<FamilyAClassRecord>(RECORD_63);
  rec.set_params[1].words[0] = 0x99;
  family_a_class_load(RECORD_63);
  for (uint32_t a = 0x1EB410; a <= 0x1EB420; a += 4) EXPECT_EQ(guest_read<uint32_t>(a), 0u);
  EXPECT_EQ(guest_read<uint32_t>(0x2A7200), 0u);
  const uint32_t params[3][11] = {
      {0x19010C, 0x190110, 0, 0, 0, 0, 0, 0x1900E8, 0x1900EC, 0x1900F0, 0x1900B4},
      {0, 0, 0x1901A4, 0x1901A8, 0x1900C4, 0x1900C8, 0x1900CC, 0, 0, 0, 0x1900B4},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1900B4},
  };
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 0; w < 11; ++w) EXPECT_EQ(rec.set_params[k].words[w], params[k][w]) << k << "," << w;
  const WeaponBParams& a = rec.load.weapon_params[0];
  const WeaponBParams& b = rec.load.weapon_params[1];
  EXPECT_EQ(a.launcher_count, 2);
  EXPECT_EQ(a.second_count, 4);
  EXPECT_EQ(b.second_count, 3);
  EXPECT_EQ(a.random_base, 350);
  EXPECT_EQ(a.random_span, 100);
  EXPECT_EQ(b.target_stagger, 200);
  for (int32_t n : a.launcher_nodes) EXPECT_EQ(n, -1);
  // Slot 0 runs right to left and slot 1 left to right (entries 0-3 and 4-7); the second block has
  // three entries a slot, which sit lower, and leaves entry 3 of each slot zero.
  struct Entry {
    float first_x;
    Vec3 third;
  };
  const Entry want[2][8] = {{{1, {0.4f, -3, 0}},
                             {0.33f, {0.15f, -3, 0}},
                             {-0.33f, {-0.15f, -3, 0}},
                             {-1, {-0.4f, -3, 0}},
                             {-1, {-0.4f, -3, 0}},
                             {-0.33f, {-0.15f, -3, 0}},
                             {0.33f, {0.15f, -3, 0}},
                             {1, {0.4f, -3, 0}}},
                            {{1, {0.4f, -3, -2}},
                             {0, {0, -3, -2}},
                             {-1, {-0.4f, -3, -2}},
                             {0, {0, 0, 0}},
                             {-1, {-0.4f, -3, -2}},
                             {0, {0, -3, -2}},
                             {1, {0.4f, -3, -2}},
                             {0, {0, 0, 0}}}};
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t e = 0; e < 8; ++e) {
      SCOPED_TRACE(testing::Message() << "block " << k << " entry " << e);
      const WeaponBParams& w = k ? b : a;
      EXPECT_EQ(w.offsets[e].x, want[k][e].first_x);
      EXPECT_EQ(w.offsets[e].y, 0.0f);
      EXPECT_EQ(w.offsets[e].z, 0.0f);
      EXPECT_EQ(w.third_vectors[e].x, want[k][e].third.x);
      EXPECT_EQ(w.third_vectors[e].y, want[k][e].third.y);
      EXPECT_EQ(w.third_vectors[e].z, want[k][e].third.z);
    }
  EXPECT_EQ(a.directions[15].z, 1.0f);
  EXPECT_EQ(rec.set_asset_0.values_ready, 1u);
  EXPECT_EQ(rec.set_asset_1.values_ready, 0u);
  // Each of the eleven sound lists is loaded into its own place with its own count.
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(rec.load.sound_lists[k].count, 4) << "list " << k;
  EXPECT_EQ(rec.set_asset_0.sounds_a.count, 4);
  EXPECT_EQ(rec.set_asset_0.sounds_b.count, 6);
  // The unload gives each of the nine lists back, which clears its words (the fixture's sound
  // sets are not made: words outside the handle range stand in for them, which the release skips).
  for (uint32_t k = 0; k < 9; ++k)
    for (uint32_t h = 0; h < 4; ++h) rec.load.sound_lists[k].handles[h] = 0x02000000u + 4 * k + h;
  // A damaged clip count of 3 in a two-entry list releases two entries, not the next list's first.
  rec.set_list_01.second_count = 3;
  rec.set_list_01.third_count = 0;
  rec.set_list_01.third[0].handle = 0x02000100u;
  // Each of the five class clips is given back and its word cleared.
  for (uint32_t k = 0; k < 5; ++k) rec.load.class_clips[k] = 0x02000200u + 4 * k;
  // The next class's record follows this one: the unload stops at the ninth list, before it.
  const uint32_t after = RECORD_63 + static_cast<uint32_t>(sizeof(FamilyAClassRecord));
  for (uint32_t k = 0; k < 18; ++k) guest_write<uint32_t>(after + 4 * k, 0x5A5A0000u + k);
  LogCapture log;
  family_a_class_unload(RECORD_63);
  for (uint32_t k = 0; k < 18; ++k) EXPECT_EQ(guest_read<uint32_t>(after + 4 * k), 0x5A5A0000u + k) << "word " << k;
  for (uint32_t k = 0; k < 9; ++k)
    for (uint32_t h = 0; h < 4; ++h) EXPECT_EQ(rec.load.sound_lists[k].handles[h], 0u) << "list " << k;
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(rec.load.class_clips[k], 0u) << "clip " << k;
  EXPECT_EQ(rec.set_list_01.third[0].handle, 0x02000100u);
  EXPECT_TRUE(log.contains("clip count 3 past its two entries; two released"));
}

// The unload gives back, on the path its load took, every class reference that load took.
TEST_F(FamilyAClassLoad, UnloadReleasesTheClassesTheLoadTook) {
  for (const std::pair<uint32_t, uint32_t>& c : {std::pair{0x9u, RECORD_28}, std::pair{0x9u, RECORD_63}}) {
    set_level_kind(c.first);
    family_a_class_load(c.second);
    EXPECT_FALSE(acquired().empty());
    family_a_class_unload(c.second);
    EXPECT_TRUE(acquired().empty()) << std::hex << c.second;
  }
}

namespace {

// The class load on a class model whose pose nodes carry names: node n is called "p<n>", and each
// name the load looks up names a node of its own (the reference node's name, looked up for index
// 14 and index 5, node 1; index i's name node 15 - i).
class FamilyAClassLoadOnAModel : public FamilyAClassLoad, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    FamilyAClassLoad::SetUp();
    start();
    std::vector<model_test::NodeShape> nodes(16, {-1, model_test::identity4()});
    definition("class_rig", nodes);
    model_ = model("class_rig");
    const ModelDefinition* d = model_definition_of(inst(model_));
    ASSERT_NE(d, nullptr);
    for (int32_t n = 0; n < 16; ++n) {
      PoseNode& node = guest_ref<PoseNode>(d->pose_nodes + static_cast<uint32_t>(n) * sizeof(PoseNode));
      std::snprintf(node.pose_name, sizeof node.pose_name, "p%d", n);
    }
    const uint32_t names[14] = {0x19005C, 0x191C58, 0x191C40, 0x191C30, 0x191C20, 0x191C70, 0x191C10,
                                0x191CB0, 0x191C98, 0x191BFC, 0x191BE4, 0x191BD4, 0x1900A0, 0x191BC4};
    for (int32_t i = 0; i < 14; ++i) {
      const std::string name = "p" + std::to_string(i == 5 ? 1 : 15 - i);
      std::memcpy(g2h(names[i]), name.c_str(), name.size() + 1);
    }
  }
  void TearDown() override {
    stop();
    FamilyAClassLoad::TearDown();
  }
  uint32_t model_ = 0;
};

}  // namespace

// The full load binds each index of the node table to its own name's node, and each weapon block's
// two launcher nodes to the table's entries 1 and 2 (block 0) and 3 and 4 (block 1).
TEST_F(FamilyAClassLoadOnAModel, FullLoadBindsTheNodeTableAndTheLauncherNodes) {
  set_level_kind(0x1);
  FamilyAClassRecord& rec = guest_ref<FamilyAClassRecord>(RECORD_63);
  rec.class_model = model_;
  family_a_class_load(RECORD_63);
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(rec.load.nodes[i], i == 5 ? 1 : 15 - i) << i;
  EXPECT_EQ(rec.load.reference_node, 1);
  EXPECT_EQ(rec.load.weapon_params[0].launcher_nodes[0], 14);
  EXPECT_EQ(rec.load.weapon_params[0].launcher_nodes[1], 13);
  EXPECT_EQ(rec.load.weapon_params[1].launcher_nodes[0], 12);
  EXPECT_EQ(rec.load.weapon_params[1].launcher_nodes[1], 11);
  rec.class_model = 0;
}

// The full load gives the class model its three override aim records, each with the overrides'
// flags and release time (a record built outside the list the model copies would leave the later
// rows without them).
TEST_F(FamilyAClassLoadOnAModel, FullLoadGivesTheModelItsThreeOverrideAims) {
  set_level_kind(0x1);
  FamilyAClassRecord& rec = guest_ref<FamilyAClassRecord>(RECORD_63);
  rec.class_model = model_;
  const uint32_t payload = model_resolve(model_);
  ASSERT_NE(payload, 0u);
  for (NodeAimRecord& a : model_at(payload).aims) a = NodeAimRecord{};
  family_a_class_load(RECORD_63);
  const ModelInstance& m = model_at(payload);
  ASSERT_EQ(m.aim_count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.aims[i].flags, FAMILY_A_OVERRIDE_FLAGS) << i;
    EXPECT_EQ(m.aims[i].release_time, FAMILY_A_OVERRIDE_RELEASE_MS) << i;
  }
  rec.class_model = 0;
}
