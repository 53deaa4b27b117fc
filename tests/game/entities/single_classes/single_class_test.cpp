// Single entity classes over their rows: each built class registers its descriptor and 65-word
// block, loads and unloads its class data in its own order (the class loads and unloads of the
// classes it acquires are logged), and, created from a level record, deploys, aims at the lead
// point, fires its weapon, takes damage through its damage table, dies, fades and is destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/object_framework/behaviours.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/object_update.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/math_constants.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/group_type.h"
#include "game/scene_objects/scene_records.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/decoy.h"
#include "game/terrain/collision_box_type.h"
#include "game/control_pipelines/control_pipelines.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_state.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

std::vector<std::string> g_class_log;

// Recording class loads and unloads of the group-4 classes the single classes and their weapons
// acquire.
#define SINGLE_TEST_EFFECT_SLOTS(X) \
  X(58) X(65) X(53) X(54) X(56) X(41) X(48) X(1) X(11) X(66) X(68) X(0) X(13) X(86) X(87) X(32) X(31) X(26) X(52) X(40) X(16) X(82) X(10) X(38) X(19) X(69) X(6) X(17) X(57) X(43) X(44) X(34) X(84) X(70) X(2) X(3) X(22) X(49) X(33) X(42) X(18) X(51) X(27) X(24) X(39) X(47) X(71) X(45) X(50) X(72) X(67)
#define SINGLE_TEST_RECORDER(s)                                                     \
  void effect##s##_load() { g_class_log.push_back("load 4/" #s); }                  \
  void effect##s##_unload() { g_class_log.push_back("unload 4/" #s); }
SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_RECORDER)
#undef SINGLE_TEST_RECORDER

}  // namespace

#define SINGLE_TEST_WORDS(s)                        \
  GUEST_ROUTINE_SYNTHETIC(effect##s##_load, cdecl); \
  GUEST_ROUTINE_SYNTHETIC(effect##s##_unload, cdecl);
SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_WORDS)
#undef SINGLE_TEST_WORDS

namespace {

using namespace weapon_test;
using model_test::translation;

// The unit's model: root 1 up; the two aim nodes 2 up (the second also 1 ahead); the mount node
// 1 to the side; the reference node at the root.
constexpr Vec3 AIM0_AT = {0, 3, 0}, MOUNT_AT = {1, 1, 0};

class SingleClasses : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    g_class_log.clear();
#define SINGLE_TEST_ADD(s)                                                              \
  {                                                                                     \
    ClassTraits t;                                                                      \
    t.handler = desc(EFFECT_GROUP_ID, s).handler;                                       \
    t.class_load = effect##s##_load_routine_word();                                     \
    t.class_unload = effect##s##_unload_routine_word();                                 \
    add_class(EFFECT_GROUP_ID, s, desc(EFFECT_GROUP_ID, s).body_size, t);               \
  }
    for (uint32_t cls : {58u, 65u, 48u, 11u, 66u, 68u, 0u, 13u, 86u, 87u, 32u, 31u, 26u, 52u, 40u, 16u, 82u, 10u, 38u, 19u, 69u, 6u, 17u, 57u, 34u, 84u, 70u, 2u, 3u, 22u, 33u, 18u, 51u, 27u, 24u, 39u, 47u, 71u, 45u}) add_effect_class(cls);
    SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_ADD)
#undef SINGLE_TEST_ADD
    const uint32_t registry = group_table_entry(ENTITY_GROUP);
    register_single_classes(registry);
    install_class_registry(ENTITY_GROUP, registry);
    for (const SingleClassRow* s = single_class_rows_begin(); s != single_class_rows_end(); ++s) make_class_data(*s);
    // The targets are test entities of a slot no single class takes (the entity tests' own slot
    // is class 5's).
    add_test_class(TARGET_CLASS, {});
  }

  static constexpr uint32_t TARGET_CLASS = 60;
  uint32_t spawn(const entity_test::Spawn& s = {}) { return WeaponTest::spawn(s, TARGET_CLASS); }

  static constexpr uint32_t EFFECT_GROUP_ID = 4;

  std::string name(const char* format, uint32_t slot, uint32_t k = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, slot, k);
    return buf;
  }

  // The unit's pose nodes: parent 0 for all but the root, local translation, name (by slot).
  struct PoseShape {
    Vec3 at;
    const char* name;
  };
  static constexpr PoseShape POSES[] = {
      {{0, 1, 0}, "root"},
      {{0, 2, 0}, "aim0 pose"},
      {{0, 2, 1}, "aim1 pose"},
      {{1, 0, 0}, "unit%02u_mount"},
      {{0, 0, 0}, "reference"},
      {{1, 1, 0}, "unit%02u_barrel0"},
      {{-1, 1, 0}, "unit%02u_barrel1"},
      {{0, 1, 1}, "unit%02u_launcher0"},
      {{0, 0, 1}, "unit%02u_effect0"},
      {{0, 0, -1}, "unit%02u_effect1"},
      {{0, 1, -1}, "unit%02u_launcher1"},
      {{1, 0, 1}, "unit%02u_attach0"},
      {{-1, 0, 1}, "unit%02u_attach1"},
      {{1, 0, -1}, "unit%02u_attach2"},
      {{-1, 0, -1}, "unit%02u_attach3"},
      {{0, 3, 0}, "unit%02u_attach4"},
      {{2, 1, 0}, "unit%02u_switch"},
      {{0, 1, 2}, "unit%02u_effect2"},
      // The named nodes 0-11, one unit apart along x, four up, two ahead.
      {{0, 4, 2}, "unit%02u_node0"},
      {{1, 4, 2}, "unit%02u_node1"},
      {{2, 4, 2}, "unit%02u_node2"},
      {{3, 4, 2}, "unit%02u_node3"},
      {{4, 4, 2}, "unit%02u_node4"},
      {{5, 4, 2}, "unit%02u_node5"},
      {{6, 4, 2}, "unit%02u_node6"},
      {{7, 4, 2}, "unit%02u_node7"},
      {{8, 4, 2}, "unit%02u_node8"},
      {{9, 4, 2}, "unit%02u_node9"},
      {{10, 4, 2}, "unit%02u_node10"},
      {{11, 4, 2}, "unit%02u_node11"},
  };
  // The pose index of named node k.
  static constexpr int32_t NAMED_NODE_POSE = 18;
  static constexpr int32_t POSE_COUNT = static_cast<int32_t>(std::size(POSES));

  // The class's model definition and its 36 + 3 animations, by the class's names.
  void make_class_data(const SingleClassRow& s) {
    std::vector<model_test::NodeShape> nodes;
    for (int32_t i = 0; i < POSE_COUNT; ++i)
      nodes.push_back({i ? 0 : -1, translation(POSES[i].at.x, POSES[i].at.y, POSES[i].at.z)});
    const uint32_t def = models_.definition(name("unit%02u", s.slot), nodes);
    ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
    for (int32_t i = 3; i < POSE_COUNT; ++i) {
      PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
      std::snprintf(n.pose_name, sizeof n.pose_name, POSES[i].name, s.slot);
    }
    // The joints the node-override records drive: items 1 to 5, on pose nodes 1 to 5.
    d.node_count = 6;
    std::snprintf(d.node_list[0].node_name, 32, "pad");
    for (int32_t k = 1; k <= 5; ++k) {
      std::snprintf(d.node_list[k].node_name, 32, "unit%02u_aim%d", s.slot, k - 1);
      d.node_list[k].parent = k;
    }
    for (uint32_t k = 0; k < 36; ++k) anims_[s.slot][k] = clip(name("unit%02u_anim%02u", s.slot, k), 31);
    deploy_[s.slot] = clip(name("unit%02u_deploy", s.slot), 11);
    for (uint32_t k = 0; k < 2; ++k) death_[s.slot][k] = clip(name("unit%02u_death%u", s.slot, k), 31);
    for (uint32_t k = 0; k < SINGLE_EXTRA_ANIMS_MAX; ++k)
      extra_[s.slot][k] = clip(name("unit%02u_extra%u", s.slot, k), 7 + 4 * static_cast<int32_t>(k));
  }
  uint32_t clip(const std::string& n, int32_t frames) {
    // The bind pose, held (frame-0 keys only).
    std::vector<int32_t> map(POSE_COUNT, -1);
    std::vector<model_test::Key> keys;
    for (const PoseShape& p : POSES) keys.push_back({{0, 0, 0, 1}, {p.at.x, p.at.y, p.at.z}});
    return models_.clip(n, frames, 30.0f, map, keys);
  }
  SingleClassData& data(uint32_t slot) { return single_data(single_class_data(slot)); }
  // A vxo list (class 15's piece set by default) with n pieces (model instances); the pieces.
  std::vector<uint32_t> piece_set(int32_t n, const char* list_name = "unit15") {
    register_vxo_type();
    const uint32_t list = alloc_resource_slot(VXO_TYPE);
    set_resource_name(list, models_.text(list_name));
    std::vector<uint32_t> pieces;
    GuestStackFrame f;
    const uint32_t members = f.alloc(sizeof(GroupMember) * static_cast<uint32_t>(n > 0 ? n : 1));
    for (int32_t i = 0; i < n; ++i) {
      pieces.push_back(models_.model(i % 2 ? "unit14" : "unit17"));
      guest_write(members + sizeof(GroupMember) * static_cast<uint32_t>(i), GroupMember{pieces.back(), 0});
    }
    vxo_set_members(list, n, members);
    return pieces;
  }
  // The guest address of own word k of a class's data.
  static uint32_t own_address(uint32_t slot, uint32_t k) {
    return single_class_data(slot) + static_cast<uint32_t>(offsetof(SingleClassData, own_words)) + 4 * k;
  }
  uint32_t first_of(uint32_t cls) {
    const uint32_t d = class_descriptor_of(ENTITY_GROUP, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
  // An entity of `slot` made from its level record.
  uint32_t from_level(uint32_t slot, const Vec3& at, uint32_t initial_state = 0) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = at, .initial_state = initial_state, .side = 1}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  InstanceHeader& header(uint32_t handle) { return guest_ref<InstanceHeader>(instance_header_of(handle)); }
  static uint32_t instance_header_of(uint32_t handle) {
    const ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(handle_group(handle), handle_class(handle)));
    return instance_record(d, handle_index(handle));
  }
  // Runs the wreck's timer out: true when it then took the timer damage (destroyed by it, or left
  // in the wreck state with no timer) rather than starting the fade.
  bool wreck_took_timer_damage(uint32_t u) {
    for (int steps = 0; resolve_handle(u) && header(u).timer_ms >= 0 && steps < 200; ++steps) tick(33);
    return !resolve_handle(u) || (header(u).state == 1 && header(u).timer_ms < 0);
  }
  ModelInstance& model_of(uint32_t handle) { return models_.inst(body(handle).model); }
  // The callback slots of an unarmed unit: its motion routine and surface routine, no aim, no fire.
  void expect_unarmed_slots(uint32_t u, uint32_t motion, uint32_t surface) {
    EXPECT_EQ(body(u).motion_routine, motion);
    EXPECT_EQ(body(u).after_motion_routine, surface);
    EXPECT_EQ(body(u).flagged_routine, 0u);
    EXPECT_EQ(body(u).fire_routine, 0u);
  }

  uint32_t anims_[128][36] = {};
  uint32_t deploy_[128] = {};
  uint32_t death_[128][2] = {};
  uint32_t extra_[128][SINGLE_EXTRA_ANIMS_MAX] = {};
};

// What each class's load logs of the classes it acquires, in order: the single-weapon units take
// the base types (58, 65) first and their kind-A weapon last (its effects 53, 54, 56, 41); the
// opening gun unit takes no base types, its kind-D weapon (53, 54, 56, 48), then 1 and 11; the
// three-node unit the base types, its gun (53, 54, 56, 41), its launcher (which takes no effect
// class) and six effect classes; the two units on the control pipeline the same with their
// launcher (7 or 8) and eight effect classes; the one-node unit its gun of class 28 (52, 54,
// 56, 40), its launcher and six effect classes; the unarmed unit nine effect classes; the
// walking unit with the switched effect the base types, then its effect classes from 82.
struct LoadExpect {
  uint32_t slot;
  std::vector<uint32_t> acquired;  // group-4 classes whose loads run, in order
  // Their unloads, in order, where two weapons share effect classes (the first weapon's release
  // leaves the shared ones to the second's); empty: those of the loads.
  std::vector<uint32_t> released = {};
};
const LoadExpect LOADS[] = {
    {14, {58, 65, 53, 54, 56, 41}},
    {17, {58, 65, 53, 54, 56, 41}},
    {16, {58, 65, 53, 54, 56, 41}},
    {30, {53, 54, 56, 48, 1, 11}},
    {18, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {21, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    {20, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    {22, {58, 65, 52, 54, 56, 40, 66, 68, 0, 16, 86, 87}},
    {23, {58, 65, 82, 32, 31, 66, 68, 0, 10, 26, 86}},
    {5, {58, 65, 82, 66, 68, 0, 10, 86, 87}},
    {8, {58, 65, 53, 54, 56, 41}},
    {6, {58, 65, 38, 66, 68, 0, 19, 26, 86}},
    {7, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {4, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {9, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    // The salvo launcher's two weapon classes share two effect classes: those go with the second.
    {38,
     {58, 65, 53, 54, 56, 43, 1, 52, 44, 66, 69, 0, 6, 17, 57, 86, 87},
     {58, 65, 53, 43, 1, 52, 54, 56, 44, 66, 69, 0, 6, 17, 57, 86, 87}},
    // The docking mobile unit: the base types, then seven effect classes.
    {13, {58, 65, 17, 33, 66, 69, 1, 26, 86}},
    // The coupling launcher unit: the base types, its launcher (no effect class), five effect
    // classes.
    {10, {58, 65, 66, 68, 0, 13, 86}},
    // The opening unit of weapon class 36 (kind D: 53, 54, 56, 42), then 0 and 16.
    {11, {53, 54, 56, 42, 0, 16}},
    // The hidden object acquires nothing.
    {1, {}},
    // The multi-piece object acquires nothing.
    {15, {}},
    // The stationary launcher takes no base types; its launcher (7) takes no effect class.
    {19, {0, 16}},
    // The docking unit acquires its effect classes before its weapons, and releases 1 and 2 last.
    {25,
     {58, 65, 34, 84, 66, 70, 0, 1, 2, 3, 22, 26, 53, 54, 56, 49},
     {58, 65, 34, 84, 66, 70, 0, 3, 22, 26, 53, 54, 56, 49, 1, 2}},
    {32, {58, 65, 18, 66, 70, 1, 2, 86}},
    {44, {53, 54, 56, 51, 0, 16, 87}},
    {53, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {52, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {2, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {47, {58, 65, 53, 54, 56, 41, 47, 32, 66, 71, 0, 11, 26}, {58, 65, 41, 53, 54, 56, 47, 32, 66, 71, 0, 11, 26}},
    {40, {58, 65, 66, 68, 0, 10, 45, 86, 87}},
    {39, {58, 65, 52, 54, 56, 40, 66, 68, 0, 10, 86, 87}},
    {43, {58, 65, 52, 54, 56, 39, 27, 0, 19, 24}},
    {42, {58, 65, 52, 54, 56, 39, 27, 0, 19, 24}},
    {46, {0, 13, 87}},
    {45, {0, 13, 87}},
    // The weapon-mode unit: the base types, its gun of class 21 (53, 54, 56, 50), its launcher
    // (no effect class), then six effect classes.
    {3, {58, 65, 53, 54, 56, 50, 32, 72, 67, 0, 16, 26}},
};
std::vector<std::string> log_of(const char* what, const std::vector<uint32_t>& classes) {
  std::vector<std::string> out;
  for (uint32_t c : classes) out.push_back(std::string(what) + " 4/" + std::to_string(c));
  return out;
}

}  // namespace

// Registration, class load and class unload of every row: the descriptor and the block as the
// layout gives them; the load acquires in the class's own order; the unload releases in the
// same order, not reversed, and zeroes the death animations' handles while their counts stay.
TEST_F(SingleClasses, EveryRowRegistersLoadsAndUnloadsInItsOwnOrder) {
  ASSERT_EQ(single_class_rows_end() - single_class_rows_begin(), static_cast<std::ptrdiff_t>(std::size(LOADS)));
  for (const LoadExpect& e : LOADS) {
    const SingleClassRow* s = single_class_row(e.slot);
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(testing::Message() << "class " << unsigned(s->slot));
    const ClassDescriptor& d = desc(ENTITY_GROUP, s->slot);
    EXPECT_EQ(d.body_size, s->body_size);
    EXPECT_EQ(d.handler, s->routines.handler());
    EXPECT_EQ(d.class_load, s->routines.class_load());
    EXPECT_EQ(d.stream_load, guest_addr::entity_base_load);
    EXPECT_EQ(d.visit, entity_visit_routine_word());
    EXPECT_EQ(d.data_version, 0);
    EXPECT_EQ(d.class_flags, 1u);
    const uint32_t at = single_class_data(s->slot);
    const uint32_t* block = &guest_ref<uint32_t>(at + static_cast<uint32_t>(offsetof(SingleClassData, block)));
    if (s->slot == 1) {
      // Its template is the first resource of its vxo list, out of both trees, with a reference
      // of its own; the unload releases it.
      const uint32_t first = piece_set(2, "unit01")[0];
      const int32_t refs = resource_ref_count(first);
      g_class_log.clear();
      acquire_class(ENTITY_GROUP, 1);
      EXPECT_TRUE(g_class_log.empty());
      EXPECT_EQ(data(1).template_model, first);
      EXPECT_EQ(resource_ref_count(first), refs + 1);
      EXPECT_EQ(head(first).flags & 0x14u, 0x14u);
      EXPECT_EQ(data(1).damage.entry_count, 0);
      release_class(ENTITY_GROUP, 1);
      EXPECT_EQ(data(1).template_model, 0u);
      EXPECT_EQ(resource_ref_count(first), refs);
      continue;
    }
    if (s->slot == 15) {
      // No model and no animation set: the piece set's templates leave both trees; one damage
      // stage at -1.0 with no effect and no node; the unload releases the set and keeps its handle.
      EXPECT_EQ(block[48], 0u);
      EXPECT_EQ(block[63], 1u);
      const std::vector<uint32_t> pieces = piece_set(2);
      g_class_log.clear();
      acquire_class(ENTITY_GROUP, 15);
      EXPECT_TRUE(g_class_log.empty());
      const SingleClassData& c = data(15);
      EXPECT_EQ(c.template_model, 0u);
      ASSERT_NE(c.piece_set, 0u);
      for (uint32_t p : pieces) EXPECT_EQ(head(p).flags & 0x14u, 0x14u);
      EXPECT_EQ(c.damage.entry_count, 1);
      EXPECT_EQ(c.damage.entries[0].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, -1);
      EXPECT_EQ(c.damage.entries[0].node, -1);
      EXPECT_EQ(c.damage.death_anim_count, 0);
      const int32_t refs = resource_ref_count(c.piece_set);
      release_class(ENTITY_GROUP, 15);
      EXPECT_EQ(resource_ref_count(data(15).piece_set), refs - 1);
      continue;
    }
    EXPECT_EQ(block[0], at);
    EXPECT_EQ(block[12], at + 48);
    EXPECT_EQ(guest_read<float>(block[12]), 2.0f);  // the class size
    EXPECT_EQ(block[13], at + offsetof(SingleClassData, reference_node));
    EXPECT_EQ(block[48], at + offsetof(SingleClassData, anim_table));
    EXPECT_EQ(block[63], 1u);
    EXPECT_EQ(block[64], at + offsetof(SingleClassData, damage));

    g_class_log.clear();
    acquire_class(ENTITY_GROUP, s->slot);
    EXPECT_EQ(g_class_log, log_of("load", e.acquired));
    SingleClassData& c = data(s->slot);
    EXPECT_NE(c.template_model, 0u);
    EXPECT_EQ(models_.inst(c.template_model).head.flags & 0x14, 0x14u);
    EXPECT_EQ(c.reference_node, 4);
    const bool three_nodes = s->slot == 18 || s->slot == 21 || s->slot == 20 || s->slot == 7;
    // Only the single-weapon, one-node and opening units have a mount node.
    const bool turret = s->slot == 46 || s->slot == 45;
    const bool drive = s->slot == 43 || s->slot == 42;
    const bool unarmed = s->slot == 23 || s->slot == 5 || s->slot == 6 || s->slot == 13 || s->slot == 10 ||
                         s->slot == 32 || turret;
    const bool no_aims = unarmed || drive || s->slot == 3;  // no node-override records (3: the weapon-mode unit aims no node)
    const bool cone = s->slot == 40 || s->slot == 39;
    EXPECT_EQ(c.mount_node, three_nodes || unarmed || cone || s->slot == 4 || s->slot == 9 || s->slot == 38 ||
                                    s->slot == 25 || s->slot == 19
                                ? 0
                                : 3);
    const bool dual = s->slot == 53 || s->slot == 52 || s->slot == 2;
    const bool three_weapons = s->slot == 47;
    const int32_t aims = s->slot == 4 || s->slot == 9 ? 5
                         : s->slot == 25   ? 4
                         : s->slot == 19   ? 1
                         : (three_nodes || dual || three_weapons || cone) ? 3
                         : s->slot == 22   ? 1
                         : no_aims         ? 0
                                           : 2;
    EXPECT_EQ(models_.inst(c.template_model).aim_count, aims);
    if (!no_aims) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].node, 1);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].release_time, 250u);
    }
    if (s->slot != 22 && s->slot != 19 && !no_aims) {  // the one-node unit has a single record, the unarmed none
      EXPECT_EQ(models_.inst(c.template_model).aims[1].node, 2);
      EXPECT_EQ(models_.inst(c.template_model).aims[1].flags, dual || three_weapons ? 6u : 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[1].release_time, 250u);
    }
    EXPECT_EQ(c.damage.death_anims[0].animation, s->death_anims ? death_[s->slot][0] : 0u);
    EXPECT_EQ(c.damage.death_anims[0].repeats, s->death_anims ? (s->slot == 3 ? 3 : 1) : 0);
    if (s->weapon_class != SINGLE_NO_WEAPON) {
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 1);
    }
    // The clip's own and the class's (class 32 binds its free death animation once more).
    EXPECT_EQ(resource_ref_count(death_[s->slot][0]), s->slot == 32 ? 3 : (s->death_anims ? 2 : 1));
    if (s->slot == 30) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      // Opening, closing, open, closed in the table's place; two entries at 0.0, one death animation.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[30][k]);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 1);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 11);
      EXPECT_EQ(c.damage.entries[1].effect_count, 1);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
    } else if (cone) {
      // Record 0 flagged 4; the 36 animations; seven damage entries and two death animations;
      // class 40's launcher block from its two launch nodes, class 39's gun nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.3f);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[6].effect_class, 87);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      if (s->slot == 40) {
        EXPECT_EQ(c.param_block.second_count, 4);
        EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
        EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
        EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
        EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
        EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
        EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
      } else {
        EXPECT_EQ(c.barrel_nodes[1], 6);
        EXPECT_EQ(desc(WEAPON_GROUP, 30).acquire_count, 1);
      }
    } else if (three_weapons) {
      // Records 1 and 2 flagged 6; seven animations; six damage entries, the first three on the
      // attached effects' nodes (effect nodes 3, 1 and 2: attach nodes 2, 0 and 1, not the
      // damage-effect nodes); the launcher's nodes are the gun's muzzle nodes; its block's third
      // vectors and closing words zero.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].flags, 6u);
      EXPECT_EQ(single_state_anim(at, 4), anims_[47][2]);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].node, 13);
      EXPECT_EQ(c.damage.entries[1].effect_class, 71);
      EXPECT_EQ(c.damage.entries[1].node, 11);
      EXPECT_EQ(c.damage.entries[2].node, 12);
      EXPECT_EQ(c.damage.entries[5].effect_class, 11);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 5);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 6);
      EXPECT_EQ(c.param_block.offsets[6].x, 1.0f);
      EXPECT_EQ(c.param_block.third_vectors[0].y, 0.0f);
      EXPECT_EQ(c.param_block.random_base, 0);
      EXPECT_EQ(c.attach_nodes[3], 14);
      for (uint32_t w : {31u, 44u, 14u}) EXPECT_EQ(desc(WEAPON_GROUP, w).acquire_count, 1);
    } else if (dual) {
      // Three records (the first two flagged 6), the 36 animations, nine damage entries on the
      // three damage nodes and the reference node, the gun's two muzzles and the mount node.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 6u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].flags, 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.damage.entry_count, 9);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.75f);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].node, s->slot == 2 ? 9 : 8);  // class 2's on the second damage node
      EXPECT_EQ(c.damage.entries[3].effect_class, 86);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.damage.entries[4].threshold, 0.25f);
      EXPECT_EQ(c.damage.entries[4].node, 17);
      EXPECT_EQ(c.damage.entries[5].effect_count, 2);
      EXPECT_EQ(c.damage.entries[7].effect_class, 10);
      EXPECT_EQ(c.damage.entries[8].effect_class, 87);
      EXPECT_EQ(c.damage.entries[8].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(desc(WEAPON_GROUP, 31).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, s->slot == 2 ? 40 : 43).acquire_count, 1);
      EXPECT_EQ(c.death_sounds.count, s->slot == 2 ? 3 : 0);
      EXPECT_EQ(c.running_sounds.count, s->slot == 2 ? 3 : 0);
    } else if (drive) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; three damage entries and one death
      // animation; the launcher's block with its offsets, third vectors and closing words.
      EXPECT_EQ(single_state_anim(at, 4), anims_[s->slot][2]);
      EXPECT_EQ(single_state_anim(at, 3), anims_[s->slot][5]);
      EXPECT_EQ(single_state_anim(at, 6), anims_[s->slot][6]);
      EXPECT_EQ(c.damage.entry_count, 3);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[0].effect_count, 2);
      EXPECT_EQ(c.damage.entries[1].threshold, -0.5f);
      EXPECT_EQ(c.damage.entries[2].effect_class, 19);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[0].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[2].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
      EXPECT_EQ(c.param_block.third_vectors[0].x, 0.4f);
      EXPECT_EQ(c.param_block.third_vectors[2].x, -0.4f);
      EXPECT_EQ(c.param_block.third_vectors[4].x, -0.4f);
      EXPECT_EQ(c.param_block.third_vectors[5].y, -3.0f);
      EXPECT_EQ(c.param_block.third_vectors[6].z, -2.0f);
      EXPECT_EQ(c.param_block.third_vectors[3].y, 0.0f);
      EXPECT_EQ(c.param_block.random_base, 350);
      EXPECT_EQ(c.param_block.random_span, 100);
      EXPECT_EQ(c.param_block.target_stagger, 200);
      EXPECT_EQ(desc(WEAPON_GROUP, 34).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 6).acquire_count, 1);
    } else if (s->slot == 44) {
      // Four animations in the table's place, three entries at 0.0 on the reference node.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[44][k]);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.damage.entry_count, 3);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[2].effect_class, 87);
      EXPECT_EQ(c.damage.entries[2].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 0);
      EXPECT_EQ(desc(WEAPON_GROUP, 37).acquire_count, 1);
    } else if (turret) {
      // Three entries at 0.0 on the reference node and no death animation; the launcher's block
      // with both launch nodes; the turret (the mount node), its rest rotation and turn steps.
      EXPECT_EQ(c.damage.entry_count, 3);
      const int16_t classes[] = {0, 13, 87}, counts[] = {4, 1, 1};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.damage.entries[k].threshold, 0.0f);
        EXPECT_EQ(c.damage.entries[k].effect_class, classes[k]);
        EXPECT_EQ(c.damage.entries[k].effect_count, counts[k]);
        EXPECT_EQ(c.damage.entries[k].node, 4);
      }
      EXPECT_EQ(c.damage.death_anim_count, 0);
      EXPECT_EQ(c.param_block.launch_mode, 0);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      EXPECT_EQ(c.param_block.offsets[3].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[6].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[7].x, 0.0f);
      EXPECT_EQ(c.param_block.directions[9].z, 1.0f);
      EXPECT_EQ(static_cast<int32_t>(c.own_words[TURRET_NODE]), 3);
      Mat3 rest, plus, minus, expect_plus, expect_minus;
      std::memcpy(&rest, &c.own_words[TURRET_REST], sizeof rest);
      std::memcpy(&plus, &c.own_words[TURRET_STEP_PLUS], sizeof plus);
      std::memcpy(&minus, &c.own_words[TURRET_STEP_MINUS], sizeof minus);
      GuestStackFrame f;
      const uint32_t m = f.alloc<Mat3>();
      mat3_rotation_b(m, 1.0f, 0.0f);
      expect_plus = guest_read<Mat3>(m);
      mat3_rotation_b(m, -1.0f, 0.0f);
      expect_minus = guest_read<Mat3>(m);
      EXPECT_EQ(std::memcmp(&plus, &expect_plus, sizeof plus), 0);
      EXPECT_EQ(std::memcmp(&minus, &expect_minus, sizeof minus), 0);
      EXPECT_NE(plus.m[0][2], minus.m[0][2]);
      EXPECT_EQ(rest.m[0][0], 1.0f);  // the fixture's nodes are not rotated
      EXPECT_EQ(rest.m[0][2], 0.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 1);
    } else if (s->slot == 32) {
      // Twelve animations in the record and nothing after them; its own five animations (three
      // named after the twelve, then the joined and the free death) and four burst nodes; six
      // damage entries, the first two on the first effect node, the third on the second.
      for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(guest_read<uint32_t>(block[48] + 4 * k), anims_[32][k]);
      EXPECT_EQ(guest_read<uint32_t>(block[48] + 48), 0u);
      const uint32_t own[] = {anims_[32][12], anims_[32][13], anims_[32][14], death_[32][1], death_[32][0]};
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(c.own_words[k], own[k]);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(c.own_words[5 + k], 11 + k);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.35f);
      EXPECT_EQ(c.damage.entries[2].effect_class, 70);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[3].effect_count, 2);
      EXPECT_EQ(c.damage.entries[4].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 18);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
    } else if (s->slot == 23) {
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[23][k]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[6].effect_class, 10);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.attach_nodes[4], 15);
      EXPECT_EQ(c.death_sounds.count, 4);
    } else if (s->slot == 3) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; five damage entries, the first two on
      // the first damage node; the launcher's block on two launch nodes of three points, the
      // second node's offsets mirrored.
      EXPECT_EQ(single_state_anim(at, 1), anims_[3][1]);
      EXPECT_EQ(single_state_anim(at, 5), anims_[3][3]);
      EXPECT_EQ(single_state_anim(at, 2), anims_[3][4]);
      EXPECT_EQ(c.damage.entry_count, 5);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 72);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[1].effect_class, 67);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].effect_count, 2);
      EXPECT_EQ(c.damage.entries[3].threshold, -0.2f);
      EXPECT_EQ(c.damage.entries[3].effect_count, 4);
      EXPECT_EQ(c.damage.entries[4].effect_class, 16);
      EXPECT_EQ(c.damage.entries[4].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      const float xs[8] = {1.0f, 0.33f, -0.33f, 0.0f, -1.0f, -0.33f, 0.33f, 0.0f};
      for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(c.param_block.offsets[k].x, xs[k]) << k;
      EXPECT_EQ(c.param_block.directions[9].z, 1.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, 21).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
    } else if (s->slot == 6) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; six damage entries, the first two on
      // the third damage node, the third on the first.
      EXPECT_EQ(single_state_anim(at, 4), anims_[6][2]);
      EXPECT_EQ(single_state_anim(at, 3), anims_[6][5]);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.75f);
      EXPECT_EQ(c.damage.entries[0].node, 17);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 8);
      EXPECT_EQ(c.damage.entries[5].effect_class, 19);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
      EXPECT_EQ(c.attach_nodes[3], 14);
    } else if (s->slot == 5) {
      // The 36 animations, eight damage entries (two per effect node, four on the reference
      // node), the switched effect's node, and its two sound lists, the running one first.
      EXPECT_EQ(c.anim_table.reverse_fast, anims_[5][0]);
      EXPECT_EQ(c.anim_table.slot_30, anims_[5][30]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[6].effect_class, 10);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[7].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.switch_node, 16);
      EXPECT_EQ(c.running_sounds.count, 4);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_NE(c.running_sounds.handles[0], c.death_sounds.handles[0]);
    } else if (s->slot == 22) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[22][30]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 16);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[2].x, -0.33f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[7].x, 1.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
    } else if (s->slot == 21 || s->slot == 20) {
      // Seven animations in the table's place: names 0-6 into entries 0, 1, 4, 5, 2, 3, 6.
      EXPECT_EQ(single_state_anim(at, 0), anims_[s->slot][0]);
      EXPECT_EQ(single_state_anim(at, 4), anims_[s->slot][2]);
      EXPECT_EQ(single_state_anim(at, 2), anims_[s->slot][4]);
      EXPECT_EQ(single_state_anim(at, 6), anims_[s->slot][6]);
      EXPECT_EQ(single_state_anim(at, 7), 0u);
      EXPECT_EQ(c.deploy_anim, deploy_[s->slot]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[6].effect_class, 13);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
      EXPECT_EQ(c.attach_nodes[3], 14);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      if (s->slot == 20) {
        EXPECT_EQ(c.param_block.launcher_count, 2);
        EXPECT_EQ(c.param_block.second_count, 3);
        EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
        EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);  // entry 2 stays zero
        EXPECT_EQ(c.param_block.offsets[4].x, 1.0f);
        EXPECT_EQ(c.param_block.offsets[6].x, 0.33f);
        EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
      } else {
        EXPECT_EQ(c.param_block.launcher_count, 1);
        EXPECT_EQ(c.param_block.second_count, 4);
        EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
        EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
        EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
      }
    } else if (s->slot == 9) {
      // Seven animations in table order, the aiming animation, seven damage entries, the attach
      // nodes, both guns' node pairs.
      EXPECT_EQ(models_.inst(c.template_model).aims[4].node, 5);
      EXPECT_EQ(single_state_anim(at, 2), anims_[9][2]);
      EXPECT_EQ(single_state_anim(at, 6), anims_[9][6]);
      EXPECT_EQ(c.deploy_anim, deploy_[9]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[6].effect_class, 13);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.launcher_nodes[1], 10);
      EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 1);
    } else if (s->slot == 4) {
      // Five records on items 1-5; class 18's damage table; both guns' node pairs; the second
      // gun acquired after the first.
      EXPECT_EQ(models_.inst(c.template_model).aims[3].node, 4);
      EXPECT_EQ(models_.inst(c.template_model).aims[4].node, 5);
      EXPECT_EQ(models_.inst(c.template_model).aims[4].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[4][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[4]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.launcher_nodes[0], 7);
      EXPECT_EQ(c.launcher_nodes[1], 10);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 15).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 1);
    } else if (s->slot == 7) {
      // Class 18's tables, with the launcher of class 7 on two launch nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(c.anim_table.slot_30, anims_[7][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[7]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[6].effect_class, 13);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[5].x, 0.33f);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
    } else if (s->slot == 10) {
      // The launcher's block on the two launch nodes with two and two points, the second node's
      // first offset to the other side; six damage entries; five engine sounds.
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 2);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[0].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 8);
      EXPECT_EQ(c.damage.entries[5].effect_class, 13);
      EXPECT_EQ(single_second_anim(at, 11), anims_[10][19]);
      EXPECT_EQ(c.extra_anims[2], extra_[10][2]);
      EXPECT_EQ(c.death_sounds.count, 5);
      EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
    } else if (s->slot == 11) {
      // Class 30's tables with two entries at 0.0 of classes 0 and 16.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[11][k]);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].effect_class, 0);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 36).acquire_count, 1);
    } else if (s->slot == 13) {
      // Seven and twelve animations, three single ones, six damage entries on the first two
      // damage-effect nodes and the reference node.
      EXPECT_EQ(single_state_anim(at, 6), anims_[13][6]);
      EXPECT_EQ(single_second_anim(at, 11), anims_[13][19]);
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(c.extra_anims[k], extra_[13][k]);
      EXPECT_EQ(c.extra_anims[3], 0u);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.35f);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 17);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
    } else if (s->slot == 19) {
      // Four posture animations; two entries at 0.0 on the reference node; the launcher's block
      // on the reference node with three points and the offsets 1, 0.33, (entry 2 zero), 0.33.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[19][k]);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[1].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.param_block.launcher_count, 1);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 4);
      EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);
      EXPECT_EQ(c.param_block.offsets[3].x, 0.33f);
      EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
    } else if (s->slot == 25) {
      // Four records; seven animations in the first array, twelve in the second (names 8-19),
      // the five single animations; six damage entries on attach nodes 0 and 1 and the
      // reference node; the launcher's block on the two launch nodes; the guns' named nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[3].node, 4);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(single_state_anim(at, 6), anims_[25][6]);
      EXPECT_EQ(single_state_anim(at, 7), 0u);
      EXPECT_EQ(single_second_anim(at, 0), anims_[25][8]);
      EXPECT_EQ(single_second_anim(at, 11), anims_[25][19]);
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(c.extra_anims[k], extra_[25][k]);
      EXPECT_EQ(c.deploy_anim, 0u);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.6f);
      EXPECT_EQ(c.damage.entries[0].node, 11);
      EXPECT_EQ(c.damage.entries[2].effect_class, 70);
      EXPECT_EQ(c.damage.entries[2].node, 12);
      EXPECT_EQ(c.damage.entries[3].effect_class, 3);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 22);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 1);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      EXPECT_EQ(c.nodes[0], NAMED_NODE_POSE);
      EXPECT_EQ(c.nodes[1], NAMED_NODE_POSE + 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 38).acquire_count, 1);
    } else if (s->slot == 38) {
      // The 36 animations, the deploy and salvo animations, seven damage entries (pod A is named
      // node 8, pod B named node 9), the twelve named nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[38][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[38]);
      EXPECT_EQ(c.extra_anims[0], extra_[38][0]);
      EXPECT_EQ(c.extra_anims[1], 0u);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, NAMED_NODE_POSE + 8);
      EXPECT_EQ(c.damage.entries[2].effect_class, 69);
      EXPECT_EQ(c.damage.entries[2].node, NAMED_NODE_POSE + 9);
      EXPECT_EQ(c.damage.entries[3].effect_count, 2);
      EXPECT_EQ(c.damage.entries[3].node, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 17);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(c.nodes[k], NAMED_NODE_POSE + k);
      EXPECT_EQ(desc(WEAPON_GROUP, 29).acquire_count, 1);
    } else if (s->slot == 18) {
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[18][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[18]);
      // Eight entries: two on the first effect node, two on the second, four on the reference node.
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 66);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[3].effect_class, 68);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.damage.entries[5].threshold, -0.2f);
      EXPECT_EQ(c.damage.entries[5].effect_count, 4);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[7].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_count, 1);
      EXPECT_EQ(c.param_block.second_count, 4);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
      EXPECT_EQ(c.param_block.directions[15].z, 1.0f);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
    } else {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.reverse_fast, anims_[s->slot][0]);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.anim_table.slot_35, anims_[s->slot][35]);
      EXPECT_EQ(c.deploy_anim, deploy_[s->slot]);
      EXPECT_EQ(c.damage.entry_count, 1);
      EXPECT_EQ(c.damage.entries[0].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, -1);
      EXPECT_EQ(c.damage.entries[0].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.damage.death_anims[1].animation, death_[s->slot][1]);
    }

    g_class_log.clear();
    release_class(ENTITY_GROUP, s->slot);
    EXPECT_EQ(g_class_log, log_of("unload", e.released.empty() ? e.acquired : e.released));
    EXPECT_EQ(data(s->slot).template_model, 0u);
    EXPECT_EQ(single_state_anim(at, 0), 0u);
    EXPECT_EQ(data(s->slot).anim_table.slot_30, 0u);
    EXPECT_EQ(data(s->slot).damage.death_anims[0].animation, 0u);
    EXPECT_EQ(data(s->slot).damage.death_anim_count, s->death_anims);
    EXPECT_EQ(resource_ref_count(death_[s->slot][0]), 1);
    EXPECT_EQ(resource_ref_count(anims_[s->slot][11]), 1);
    EXPECT_EQ(resource_ref_count(anims_[s->slot][13]), 1);
    if (s->slot == 32) {
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(data(s->slot).own_words[k], 0u);  // its own animations
    }
    if (s->weapon_class != SINGLE_NO_WEAPON) {
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 0);
    }
    EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 0);
    // The lists keep their counts.
    const bool sounds = s->slot == 18 || s->slot == 7 || s->slot == 4 || s->slot == 23 || s->slot == 5;
    EXPECT_EQ(data(s->slot).death_sounds.count, sounds ? 4 : (s->slot == 10 ? 5 : (s->slot == 2 ? 3 : 0)));
    EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 29).acquire_count, 0);
    EXPECT_EQ(data(s->slot).extra_anims[0], 0u);
    EXPECT_EQ(single_second_anim(at, 0), 0u);
    EXPECT_EQ(resource_ref_count(extra_[s->slot][0]), 1);
    EXPECT_EQ(data(s->slot).running_sounds.count, s->slot == 5 ? 4 : (s->slot == 2 ? 3 : 0));
  }
}

// Every row end to end on a unit made from a level record: 1006 deploys it (the deploy animation
// at priority 10, flags 0x2A, blend 250; both aim nodes on), a second 1006 changes nothing; while
// deployed each tick points both aim nodes at the lead point shifted by the offset from the mount
// node to the first aim node; a fire request lasts one tick and costs the weapon's energy once;
// a hit that leaves hit points above 0 keeps it alive, the killing one starts the wreck, whose
// timer (the death animation's length times its repeats less 66 ms, plus the death delay) starts
// the fade; damage during the fade changes nothing; the fade's timer (fade time + 33 ms)
// destroys the unit and its weapon. A single hit past the damage table's last threshold (-1.0
// of full hit points) destroys a unit at once.
TEST_F(SingleClasses, ALevelUnitDeploysAimsFiresDiesFadesAndIsDestroyed) {
  for (uint32_t slot : {14u, 17u, 16u, 8u}) {
    const SingleClassRow* s = single_class_row(slot);
    SCOPED_TRACE(testing::Message() << "class " << unsigned(s->slot));
    const uint32_t target = spawn({{3, 4, 40}});
    body(target).reference_point = {3, 5, 40};
    const uint32_t u = from_level(s->slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t weapon = guest_read<uint32_t>(resolve_handle(u) + SINGLE_WEAPON_FIELD);
    ASSERT_NE(resolve_handle(weapon), 0u);
    EXPECT_EQ(handle_class(weapon), s->weapon_class);
    EXPECT_EQ(body(u).class_block, single_class_data(s->slot) + offsetof(SingleClassData, block));
    EXPECT_EQ(body(u).motion_routine, guest_addr::motion_update_callback);
    EXPECT_EQ(body(u).after_motion_routine, entity_surface_callback_routine_word());
    EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
    EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(weapon)));
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    link_set_target(u, resolve_handle(u), target, 0);

    // Deploy.
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    const uint32_t deploy = data(s->slot).deploy_anim;
    const uint32_t ch = model_find_anim_channel(body(u).model, deploy);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).priority, 10u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).flags & 0x2Au, 0x2Au);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).blend_in, 250u);
    int channels = 0;
    for (int32_t i = 0; i < model_of(u).channel_count; ++i) channels += model_of(u).channels[i].animation == deploy;
    EXPECT_EQ(channels, 1);  // the second 1006 played nothing
    EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
    EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);

    // Aim: the target stands still, so the lead point is its reference point.
    tick(33);
    const Vec3 ref = body(target).reference_point;
    // Class 8 adds the offset from the mount node to the first aim node, the others take it off.
    const float sign = s->slot == 8 ? 1.0f : -1.0f;
    const Vec3 expect{ref.x + sign * (AIM0_AT.x - MOUNT_AT.x), ref.y + sign * (AIM0_AT.y - MOUNT_AT.y),
                      ref.z + sign * (AIM0_AT.z - MOUNT_AT.z)};
    for (int32_t k = 0; k < 2; ++k) {
      const Vec3 t = model_of(u).aims[k].target;
      EXPECT_NEAR(t.x, expect.x, 1e-4);
      EXPECT_NEAR(t.y, expect.y, 1e-4);
      EXPECT_NEAR(t.z, expect.z, 1e-4);
    }

    // Fire: one request, one tick.
    a_tuning(s->weapon_class).common.cost = 4.0f;
    const float supply = body(u).primary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_FIRE_PRIMARY, 0u);
    EXPECT_EQ(supply - body(u).primary_supply, 4.0f);
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 4.0f);

    // Damage: 100 hit points; 60 keeps it alive, 60 more kills it.
    damage(u, 60.0f);
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    EXPECT_EQ(body(u).hit_points, 40.0f);
    damage(u, 60.0f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    // Leaving the alive state undeployed the unit: the aim nodes are off, the deploy fades.
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    EXPECT_EQ(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
    // The death animation plays at priority 50 (the entity base's death routine).
    const uint32_t death = model_find_anim_channel(body(u).model, death_[s->slot][0])
                               ? model_find_anim_channel(body(u).model, death_[s->slot][0])
                               : model_find_anim_channel(body(u).model, death_[s->slot][1]);
    ASSERT_NE(death, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(death).priority, 50u);
    const int32_t wreck_ms = vmf_duration(death_[s->slot][0]) - 66 + 500;
    int steps = 0;
    while (header(u).state == 1 && steps < 200) {
      tick(33);
      ++steps;
    }
    // The timer started in the update that entered the state and runs out in this one.
    EXPECT_EQ(steps, (wreck_ms + 32) / 33 - 1);
    ASSERT_EQ(header(u).state, 2);
    EXPECT_NE(model_of(u).mode_flags & 0x8u, 0u);       // fading
    EXPECT_NE(model_of(u).head.flags & 0x10u, 0u);      // out of the query tree
    EXPECT_EQ(header(u).timer_ms, 500 + 33);
    const float hp = body(u).hit_points;
    damage(u, 500.0f);
    EXPECT_EQ(body(u).hit_points, hp);
    steps = 0;
    while (resolve_handle(u) && steps < 100) {
      tick(33);
      ++steps;
    }
    EXPECT_EQ(steps, (533 + 32) / 33);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(resolve_handle(weapon), 0u);

    // One hit from 100 to -100 or below: destroyed at once.
    const uint32_t v = from_level(s->slot, {5, 0, 0});
    ASSERT_NE(v, 0u);
    tick(33);
    damage(v, 200.0f);
    EXPECT_EQ(resolve_handle(v), 0u);
    destroy_object(target);
    tick(33);
  }
}

// The opening gun unit: it starts opening and is open when the opening animation ends (aim
// nodes on); a fire request while open fires its weapon once and makes it busy for the weapon's
// reload time, during which further requests reach no weapon; a close asked for while busy
// waits in state 4 for the rest of the busy time, then closes (nodes off, closed); an open
// request reopens it; a killing hit passes both damage entries at 0.0 (four objects of effect
// class 1, one of class 11) and destroys it at once.
TEST_F(SingleClasses, OpeningGunFiresWhileOpenAndClosesAfterItsShot) {
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {0, 1, 40};
  guest_ref<WeaponDTuning>(weapon_tuning(45)).burst_ms = 300;
  guest_ref<WeaponDTuning>(weapon_tuning(45)).common.cost = 2.0f;
  const uint32_t u = from_level(30, {0, 0, 0});
  ASSERT_NE(u, 0u);
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(header(u).tick, entity_slot30_tick_routine_word());
  tick(33);
  EXPECT_EQ(header(u).state, 2);
  EXPECT_EQ(model_find_anim_channel(body(u).model, anims_[30][0]) != 0, true);  // opening
  int steps = 0;
  while (header(u).state == 2 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(steps, (vmf_duration(anims_[30][0]) + 32) / 33 - 1);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(guest_read<int32_t>(resolve_handle(u) + 0x278), 1);  // open
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  link_set_target(u, resolve_handle(u), target, 0);

  // One shot, then busy for the reload time.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(guest_read<int32_t>(b + 0x274), 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), static_cast<uint32_t>(game_clock_ms()) + 300);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);  // busy: no request reached the weapon

  // Close while busy: state 4 for the rest of the busy time, then closing, then closed.
  const uint32_t busy_until = guest_read<uint32_t>(b + 0x270);
  send_message_word(2, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, static_cast<int32_t>(busy_until - static_cast<uint32_t>(game_clock_ms())));
  steps = 0;
  while (header(u).state == 4 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(header(u).state, 3);
  EXPECT_EQ(guest_read<int32_t>(b + 0x274), 0);  // the busy time is over
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  while (header(u).state == 3 && steps < 200) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(header(u).state, 1);
  EXPECT_EQ(guest_read<int32_t>(b + 0x278), 0);
  EXPECT_EQ(send_message_word(2, 0, u, 0), 0u);  // closing a closed unit is not handled
  send_message_word(1, 0, u, 0);
  tick(33);
  EXPECT_EQ(header(u).state, 2);

  // A close that finds the busy flag still set after the busy time is over waits no longer.
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  guest_write<int32_t>(b + 0x274, 1);
  guest_write<uint32_t>(b + 0x270, static_cast<uint32_t>(game_clock_ms()) - 100);
  send_message_word(2, 0, u, 0);
  update_all_objects();  // the state change, at the same time
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, 0);
  tick(33);
  EXPECT_EQ(header(u).state, 3);

  // A killing hit passes both entries at 0.0: destroyed at once, with its five effect objects.
  entity_test::g_spawned.clear();
  damage(u, 150.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(spawned(1).size(), 4u);
  EXPECT_EQ(spawned(11).size(), 1u);
}

// The shared routines: the seven-child tear-down destroys +0x280, +0x284, then +0x26C..+0x27C
// and zeroes all seven; switching the model parts on twice and off twice switches them once
// each way (the second switch-off stamps no second return blend); the fade-out's timer is the
// fade time plus one update step, for a fade of 0 too.
TEST_F(SingleClasses, SharedTearDownPartSwitchingAndFade) {
  static_assert(entity_test::TEST_ENTITY_BODY >= 0x288);
  add_class(9, 0, 16);
  const uint32_t e = spawn();
  const uint32_t b = resolve_handle(e);
  std::vector<uint32_t> children;
  constexpr uint32_t FIELDS[] = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284};
  for (uint32_t f : FIELDS) {
    children.push_back(create(9, 0));
    guest_write<uint32_t>(b + f, children.back());
  }
  g_deliveries.clear();
  entity_destroy_seven_children(instance_header_of(e), e, b);
  std::vector<uint32_t> destroyed;
  for (const Delivery& d : g_deliveries)
    if (d.id == MSG_DESTROY && handle_group(d.handle) == 9) destroyed.push_back(d.handle);
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{children[5], children[6], children[0], children[1], children[2],
                                              children[3], children[4]}));
  for (uint32_t f : FIELDS) EXPECT_EQ(guest_read<uint32_t>(b + f), 0u);
  EXPECT_EQ(header(e).tick, 0u);

  acquire_class(ENTITY_GROUP, 14);
  const uint32_t u = from_level(14, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t ub = resolve_handle(u);
  entity_enable_model_parts(ub);
  entity_enable_model_parts(ub);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  game_clock_ms() = 1000;
  entity_disable_model_parts(ub);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_RELEASING, 0u);
  EXPECT_EQ(model_of(u).aims[0].release_start, 1000u);
  game_clock_ms() = 2000;
  entity_disable_model_parts(ub);
  EXPECT_EQ(model_of(u).aims[0].release_start, 1000u);
  EXPECT_EQ(entity_actor_info_callback(ub, 0), 0u);  // no unit record: nothing called

  for (int32_t fade : {0, 500}) {
    guest_write<int32_t>(single_class_data(14) + 4 * 62, fade);
    entity_start_model_timed_mode(instance_header_of(u), ub);
    EXPECT_EQ(header(u).timer_ms, fade + 33);
    EXPECT_EQ(model_of(u).fade_duration, static_cast<uint32_t>(fade));
  }
  EXPECT_NE(model_of(u).head.flags & 0x10u, 0u);
}

// The units with three aim nodes (class 18, and class 7 with its launcher on two launch
// nodes): the gun fires from the two barrel nodes in turn and the launcher holds the class's
// parameter block; deployed, it points record 0 at the target and
// records 1 and 2 at the lead point; a request for both weapons fires the gun, and launches a
// salvo only for a target inside the fire cone; its wreck, with a wreck chance above every draw,
// takes the timer damage instead of fading (destroyed by it, or left in the wreck state with no
// timer).
TEST_F(SingleClasses, ThreeNodeUnitAimsBothWaysFiresGunAndSalvoAndItsWreckTakesTimerDamage) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);  // the fire cone's angle
  add_class(PLAYER_GROUP, 0, 1024);
  // Class 18's launcher (8) launches class 75 from one launch node, class 7's (7) class 74 from two.
  struct Case {
    uint32_t slot, launcher, projectile;
    int32_t second_launch_node;
  };
  for (const Case c : {Case{18, 8, 75, -1}, Case{7, 7, 74, 10}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    add_test_class(c.projectile, {});
    guest_ref<WeaponCommonTuning>(weapon_tuning(c.launcher)).interval = 0;
    a_tuning(15).common.cost = 3.0f;
    const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
    body(ahead).reference_point = {1, 2, 40};
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t gun = guest_read<uint32_t>(resolve_handle(u) + 0x26C);
    const uint32_t launcher = guest_read<uint32_t>(resolve_handle(u) + 0x270);
    EXPECT_EQ(handle_class(gun), 15u);
    EXPECT_EQ(handle_class(launcher), c.launcher);
    EXPECT_EQ(a_body(gun).fire_pattern, 3);
    EXPECT_EQ(a_body(gun).muzzle_nodes[0], 5);
    EXPECT_EQ(a_body(gun).muzzle_nodes[1], 6);
    EXPECT_EQ(a_body(gun).muzzle_count, 2);
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[0], 7);
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], c.second_launch_node);
    EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(launcher)));
    tick(33);
    link_set_target(u, resolve_handle(u), ahead, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
    tick(33);
    const Vec3 at = body(ahead).position, lead = body(ahead).reference_point;
    EXPECT_EQ(model_of(u).aims[0].target.z, at.z);
    EXPECT_EQ(model_of(u).aims[0].target.y, at.y);
    for (int32_t k = 1; k < 3; ++k) {
      EXPECT_EQ(model_of(u).aims[k].target.x, lead.x);
      EXPECT_EQ(model_of(u).aims[k].target.y, lead.y);
    }

    // Both weapons: the salvo's budget is not a player's entity's concern.
    body(u).player_object = create(PLAYER_GROUP, 0);
    const float supply = body(u).primary_supply;
    link_set_target(u, resolve_handle(u), behind, 0);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    for (int i = 0; i < 10; ++i) tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
    EXPECT_EQ(first_of(c.projectile), 0u);  // behind: no salvo
    link_set_target(u, resolve_handle(u), ahead, 0);
    body(u).flags |= ENTITY_FLAG_FIRE_SECONDARY;
    for (int i = 0; i < 10; ++i) tick(33);
    EXPECT_NE(first_of(c.projectile), 0u);
    body(u).player_object = 0;

    // The wreck: every draw is at or below a chance of 2.
    guest_write<float>(single_class_data(c.slot) + 4 * 60, 2.0f);
    damage(u, 110.0f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_TRUE(wreck_took_timer_damage(u));
    destroy_object(u);
    destroy_object(ahead);
    destroy_object(behind);
    tick(33);
  }
}

// The two gun-and-launcher units on the first control pipeline: set up with their five effects on
// their attach nodes and the reference node, the two-barrel gun at +0x280 and the launcher at
// +0x284; a request for both weapons fires the gun and launches the launcher's projectile; the
// kill starts the two-state death, whose timer deals the timer damage instead of fading; a
// destruction takes the seven children with it.
TEST_F(SingleClasses, ControlPipelineUnitsCarryTheirEffectsFireBothWeaponsAndDieInTwoStates) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  struct Case {
    uint32_t slot, launcher, projectile;
  };
  for (const Case c : {Case{21, 8, 75}, Case{20, 7, 74}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    add_test_class(c.projectile, {});
    guest_ref<WeaponCommonTuning>(weapon_tuning(c.launcher)).interval = 0;
    a_tuning(15).common.cost = 3.0f;
    entity_test::g_spawned.clear();
    const uint32_t ahead = spawn({{0, 0, 40}});
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t b = resolve_handle(u);
    EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
    EXPECT_EQ(body(u).after_motion_routine, 0u);
    ASSERT_EQ(spawned(32).size(), 2u);
    EXPECT_EQ(spawned(32)[0].record.parent_node, 11);
    EXPECT_EQ(spawned(32)[1].record.parent_node, 12);
    ASSERT_EQ(spawned(31).size(), 2u);
    EXPECT_EQ(spawned(31)[1].record.parent_node, 14);
    ASSERT_EQ(spawned(26).size(), 1u);
    EXPECT_EQ(spawned(26)[0].record.parent_node, 4);
    EXPECT_EQ(spawned(26)[0].record.parent_model, body(u).model);
    EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(26)[0].handle);
    const uint32_t gun = guest_read<uint32_t>(b + 0x280), launcher = guest_read<uint32_t>(b + 0x284);
    EXPECT_EQ(handle_class(gun), 15u);
    EXPECT_EQ(handle_class(launcher), c.launcher);
    EXPECT_EQ(a_body(gun).fire_pattern, 3);
    EXPECT_EQ(a_body(gun).muzzle_nodes[1], 6);
    tick(33);

    link_set_target(u, resolve_handle(u), ahead, 0);
    body(u).player_object = create(PLAYER_GROUP, 0);
    const float supply = body(u).primary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    for (int i = 0; i < 10; ++i) tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
    EXPECT_NE(first_of(c.projectile), 0u);
    body(u).player_object = 0;

    damage(u, 110.0f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_TRUE(wreck_took_timer_damage(u));  // the two-state death never fades
    destroy_object(u);
    tick(33);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(resolve_handle(gun), 0u);
    EXPECT_EQ(resolve_handle(launcher), 0u);
    EXPECT_EQ(resolve_handle(spawned(32)[0].handle), 0u);
    destroy_object(ahead);
    tick(33);
  }
}

// The unit with one aim node: its plain gun sits on the mount node and its launcher holds the
// two launch nodes; deployed, its one node points at the lead point; a request for both weapons
// fires the gun and launches the launcher's projectile at a target inside the fire cone; with a
// wreck chance below every draw its wreck fades and is destroyed.
TEST_F(SingleClasses, OneNodeUnitAimsAtTheLeadPointFiresBothWeaponsAndItsWreckFades) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(70, {});  // what launcher class 5 launches
  guest_ref<WeaponCommonTuning>(weapon_tuning(5)).interval = 0;
  a_tuning(28).common.cost = 5.0f;
  const uint32_t ahead = spawn({{0, 0, 40}});
  body(ahead).reference_point = {2, 3, 40};
  const uint32_t u = from_level(22, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t gun = guest_read<uint32_t>(resolve_handle(u) + 0x26C);
  const uint32_t launcher = guest_read<uint32_t>(resolve_handle(u) + 0x270);
  EXPECT_EQ(handle_class(gun), 28u);
  EXPECT_EQ(a_body(gun).head.muzzle_node, 3);  // the mount node
  EXPECT_EQ(a_body(gun).fire_pattern, 0);
  EXPECT_EQ(handle_class(launcher), 5u);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], 10);
  tick(33);
  link_set_target(u, resolve_handle(u), ahead, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  tick(33);
  EXPECT_EQ(model_of(u).aims[0].target.x, 2.0f);
  EXPECT_EQ(model_of(u).aims[0].target.y, 3.0f);

  body(u).player_object = create(PLAYER_GROUP, 0);
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
  for (int i = 0; i < 10; ++i) tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 5.0f);
  EXPECT_NE(first_of(70), 0u);
  body(u).player_object = 0;

  guest_write<float>(single_class_data(22) + 4 * 60, -1.0f);  // no draw is at or below it
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  for (int steps = 0; header(u).state == 1 && steps < 200; ++steps) tick(33);
  EXPECT_EQ(header(u).state, 2);
  for (int steps = 0; resolve_handle(u) && steps < 100; ++steps) tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(gun), 0u);
}

// The unarmed effect unit: set up with its five effects (the reference node's in +0x280); 1004
// with 1 switches the sixth effect on at the fifth attach node (again: the first one goes and a
// new one takes its place), 1004 with 0 switches it off, other words change nothing; 1006 is
// swallowed without deploying; a destruction while switched on takes the switched effect too.
TEST_F(SingleClasses, UnarmedUnitSwitchesItsEffectAndTakesItAlongWhenDestroyed) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(23, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::control_pipeline_1, 0);
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x280), spawned(26)[0].handle);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), 0u);
  EXPECT_EQ(spawned(31)[1].record.parent_node, 14);
  tick(33);
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 1u);
  EXPECT_EQ(spawned(82)[0].record.parent_node, 15);
  const uint32_t first = guest_read<uint32_t>(b + 0x27C);
  EXPECT_EQ(first, spawned(82)[0].handle);
  send_message_word(1004, 0, u, 1);
  EXPECT_EQ(resolve_handle(first), 0u);
  ASSERT_EQ(spawned(82).size(), 2u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 7);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), 0u);
  EXPECT_EQ(resolve_handle(spawned(82)[1].handle), 0u);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  send_message_word(1004, 0, u, 1);
  const uint32_t on = guest_read<uint32_t>(b + 0x27C);
  ASSERT_NE(on, 0u);
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(on), 0u);
  EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
}

// The opening unit's weapon is a particle stream, whose body has no barrel layout: setting one
// up for a reused weapon slot must leave the neighbouring live weapon alone.
TEST_F(SingleClasses, OpeningUnitsLeaveTheirNeighboursWeaponIntact) {
  const uint32_t a = from_level(30, {0, 0, 0});
  ASSERT_NE(a, 0u);
  LevelStreamWriter w;
  level::write_entry(w, level::entity({.cls = 30, .position = {5, 0, 0}, .side = 1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  load_object_record(stream);
  free_memory_stream(stream);
  const ClassDescriptor& d = desc(ENTITY_GROUP, 30);
  ASSERT_EQ(d.live_count, 2);
  const uint32_t b = guest_read<uint32_t>(instance_record(d, 1));
  const uint32_t b_weapon = guest_read<uint32_t>(resolve_handle(b) + 0x26C);
  ASSERT_NE(resolve_handle(b_weapon), 0u);
  destroy_object(a);
  tick(33);
  const uint32_t c = from_level(30, {9, 0, 0});  // its weapon takes the first weapon's slot
  ASSERT_NE(c, 0u);
  EXPECT_NE(resolve_handle(b_weapon), 0u);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(b) + 0x26C), b_weapon);
}

// The two-weapon walking units, each made from its level record: the particle gun fires from the
// two barrel nodes by pattern 4 with two barrels each, the ray gun (class 2's of class 40) sits on
// the mount node; classes 52 and 2 make surface effects. 1006 switches the three aim nodes on; both of the first two
// point at the lead point of the gun, the third at that of the ray gun; a request for both fires
// each once. A kill past 0.0 spawns the stages above it and leaves a wreck (1006 no longer
// handled; class 2 plays its wreck sound) whose timer damage passes the last stages and destroys
// it; class 2's wreck that misses its collapse chance fades, drops damage and goes.
TEST_F(SingleClasses, TwoWeaponWalkersAimThreeNodesFireBothWeaponsAndBurstAsWrecks) {
  plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);  // one dose of timer damage finishes a wreck
  plant(FLOAT_FOUR_ADDR, 4.0f);  // the lead solve's discriminant factor
  a_tuning(31).common.speed = 20.0f;
  a_tuning(31).common.cost = 3.0f;
  a_tuning(31).common.interval = 0;
  for (const uint32_t ray_class : {43u, 40u}) {
    guest_ref<WeaponCTuning>(weapon_tuning(ray_class)).common.speed = 80.0f;
    guest_ref<WeaponCTuning>(weapon_tuning(ray_class)).common.cost = 5.0f;
    guest_ref<WeaponCTuning>(weapon_tuning(ray_class)).common.interval = 0;
  }
  guest_write<float>(single_class_data(2) + 4 * 60, 2.0f);  // class 2's wreck: every draw takes the damage
  for (const uint32_t slot : {53u, 52u, 2u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    entity_test::g_spawned.clear();
    const uint32_t target = spawn({{0, 0, 40}});
    body(target).reference_point = {2, 1, 40};
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t b = resolve_handle(u);
    const uint32_t gun = guest_read<uint32_t>(b + 0x26C), ray = guest_read<uint32_t>(b + 0x270);
    ASSERT_NE(resolve_handle(gun), 0u);
    ASSERT_NE(resolve_handle(ray), 0u);
    EXPECT_EQ(a_body(gun).fire_pattern, 4);
    EXPECT_EQ(a_body(gun).muzzle_nodes[0], 5);
    EXPECT_EQ(a_body(gun).muzzle_nodes[1], 6);
    EXPECT_EQ(a_body(gun).muzzle_count, 2);
    EXPECT_EQ(a_body(gun).barrel_counts[1], 2);
    EXPECT_EQ(a_body(gun).barrel_offsets[1][1].y, 1.8f);
    EXPECT_EQ(a_body(gun).barrel_offsets[0][1].z, -0.5f);
    EXPECT_EQ(a_body(gun).barrel_offsets[0][2].y, 0.0f);
    EXPECT_EQ(handle_class(ray), slot == 2 ? 40u : 43u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(ray)).muzzle_node, 3);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(ray)).model, body(u).model);
    EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(ray)));
    EXPECT_EQ(body(u).after_motion_routine, slot != 53 ? entity_surface_callback_routine_word() : 0u);
    EXPECT_EQ((body(u).flags & 0x10400u) != 0, slot != 53);
    tick(33);
    link_set_target(u, resolve_handle(u), target, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
    tick(33);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].target.x, 2.0f);  // a target at rest
    // Moving across, the target is led by each weapon's own speed.
    body(target).velocity = {5, 0, 0};
    tick(33);
    EXPECT_GT(model_of(u).aims[0].target.x, 2.0f);
    EXPECT_EQ(model_of(u).aims[1].target.x, model_of(u).aims[0].target.x);
    EXPECT_LT(model_of(u).aims[2].target.x, model_of(u).aims[0].target.x);  // the faster ray leads less
    body(target).velocity = {};

    const float first = body(u).primary_supply, second = body(u).secondary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(first - body(u).primary_supply, 3.0f);
    EXPECT_EQ(second - body(u).secondary_supply, 5.0f);

    const int32_t cursor = data(slot).death_sounds.cursor;
    damage(u, 110.0f);
    EXPECT_EQ(spawned(66).size(), 2u);
    EXPECT_EQ(spawned(86).size(), 2u);
    EXPECT_EQ(spawned(68).size(), 1u);
    EXPECT_EQ(spawned(0).size(), 2u);
    EXPECT_TRUE(spawned(10).empty());
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_EQ(data(slot).death_sounds.cursor != cursor, slot == 2);  // class 2's wreck sound
    EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 0u);
    EXPECT_EQ(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
    for (int steps = 0; resolve_handle(u) && steps < 200; ++steps) tick(33);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(spawned(0).size(), 6u);
    EXPECT_EQ(spawned(10).size(), 1u);
    EXPECT_EQ(spawned(87).size(), 1u);
    EXPECT_EQ(resolve_handle(ray), 0u);
    destroy_object(target);
    tick(33);
  }

  // Class 2's wreck above its collapse chance collapses: it fades, drops damage, and goes when its
  // fade's timer runs out.
  guest_write<float>(single_class_data(2) + 4 * 60, -1.0f);
  const uint32_t w = from_level(2, {0, 0, 0});
  ASSERT_NE(w, 0u);
  tick(33);
  damage(w, 110.0f);
  for (int steps = 0; header(w).state != 2 && steps < 200; ++steps) tick(33);
  ASSERT_EQ(header(w).state, 2);
  EXPECT_EQ(header(w).timer_ms, 500 + 33);
  const float hp = body(w).hit_points;
  damage(w, 500.0f);
  EXPECT_EQ(body(w).hit_points, hp);
  for (int steps = 0; resolve_handle(w) && steps < 100; ++steps) tick(33);
  EXPECT_EQ(resolve_handle(w), 0u);
}

// The three-weapon unit from its level record: the particle gun on its two muzzle nodes, the
// cannon on the mount node drawing on the first reserve, the launcher from the gun's muzzle
// nodes, its five effects. In mode 0 1006 switches record 0 on (once), which points at the
// target's reference point without lead, and a request fires the cannon; 1005 with word 2 toggles
// the mode (other words do nothing), switching record 0 off and records 1 and 2 on; in mode 1 a
// request fires the particle gun and launches a salvo. 1009 with the current mode changes nothing;
// after 1007 a mode change switches no record on. A destruction takes all eight children.
TEST_F(SingleClasses, ThreeWeaponUnitSwitchesItsWeaponModeWithItsAimNodes) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(77, {});  // the launcher's projectiles
  a_tuning(31).common.cost = 3.0f;
  a_tuning(31).common.interval = 0;
  guest_ref<WeaponCTuning>(weapon_tuning(44)).common.cost = 7.0f;
  guest_ref<WeaponCTuning>(weapon_tuning(44)).common.interval = 0;
  guest_ref<WeaponCTuning>(weapon_tuning(44)).common.speed = 20.0f;  // a lead would move the point
  plant(FLOAT_FOUR_ADDR, 4.0f);
  guest_ref<WeaponCommonTuning>(weapon_tuning(14)).interval = 0;
  entity_test::g_spawned.clear();
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {0, 1, 40};
  body(target).velocity = {5, 0, 0};
  const int32_t weapons_before = desc(WEAPON_GROUP, 31).live_count + desc(WEAPON_GROUP, 44).live_count +
                                 desc(WEAPON_GROUP, 14).live_count;
  const uint32_t u = from_level(47, {0, 0, 0});
  ASSERT_NE(u, 0u);
  ThreeWeaponBody& t = guest_ref<ThreeWeaponBody>(resolve_handle(u));
  EXPECT_EQ(handle_class(t.weapons[0]), 31u);
  EXPECT_EQ(handle_class(t.weapons[1]), 44u);
  EXPECT_EQ(handle_class(t.weapons[2]), 14u);
  const WeaponHead& cannon = guest_ref<WeaponHead>(resolve_handle(t.weapons[1]));
  EXPECT_EQ(cannon.muzzle_node, 3);
  EXPECT_EQ(cannon.energy, guest_field(resolve_handle(u), &EntityBase::primary_supply));
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(t.weapons[2])).params.launcher_nodes[1], 6);
  EXPECT_EQ(a_body(t.weapons[0]).muzzle_nodes[1], 6);
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(t.weapons[1])));
  EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(t.weapons[2])));
  ASSERT_EQ(spawned(32).size(), 4u);
  EXPECT_EQ(spawned(32)[3].record.parent_node, 14);
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(t.effects[4], spawned(26)[0].handle);
  // The effects are made after the three weapons.
  EXPECT_EQ(spawned(32)[0].weapons_live, weapons_before + 3);
  EXPECT_EQ(body(u).fire_routine, entity_slot47_fire_tick_a_routine_word());
  tick(33);
  link_set_target(u, resolve_handle(u), target, 0);

  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  EXPECT_EQ(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  tick(33);
  EXPECT_EQ(model_of(u).aims[0].target.x, body(target).reference_point.x);
  EXPECT_EQ(model_of(u).aims[0].target.z, 40.0f);
  float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 7.0f);

  send_message_word(MSG_MODE_REQUEST, 0, u, 3);
  EXPECT_EQ(t.weapon_mode, 0);
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 2), 1u);
  EXPECT_EQ(t.weapon_mode, 1);
  EXPECT_EQ(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  EXPECT_NE(model_of(u).aims[2].flags & AIM_ACTIVE, 0u);
  EXPECT_EQ(body(u).fire_routine, entity_slot47_fire_tick_b_routine_word());
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(t.weapons[0])));
  body(u).player_object = create(PLAYER_GROUP, 0);
  supply = body(u).primary_supply;
  const int32_t launched = desc(ENTITY_GROUP, 77).live_count;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
  EXPECT_GT(desc(ENTITY_GROUP, 77).live_count, launched);
  body(u).player_object = 0;

  send_message_word(MSG_SET_WEAPON_MODE, 0, u, 1);  // the same mode: nothing
  EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  send_message_word(MSG_SET_WEAPON_MODE, 0, u, 0);
  EXPECT_EQ(t.weapon_mode, 0);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);

  std::vector<uint32_t> children(std::begin(t.weapons), std::end(t.weapons));
  children.insert(children.end(), std::begin(t.effects), std::end(t.effects));
  destroy_object(u);
  tick(33);
  for (uint32_t c : children) EXPECT_EQ(resolve_handle(c), 0u);
  destroy_object(target);
  tick(33);
}

// The aiming units from their level records: class 40's launcher on no model with its block, class
// 39's gun on its two muzzle nodes by pattern 2 with two barrels each. 1006 switches the three aim
// records on; all three take one aim point. Class 40 launches on a fire request only at a target
// inside its aim cone; class 39 fires its gun at a target behind it too. The wreck that misses its collapse chance fades,
// drops damage and goes when the fade's timer runs out.
TEST_F(SingleClasses, AimingUnitsLaunchInsideTheirConeOrFireAndCollapse) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(70, {});  // class 40's projectiles
  guest_ref<WeaponCommonTuning>(weapon_tuning(5)).interval = 0;
  a_tuning(30).common.cost = 3.0f;
  a_tuning(30).common.interval = 0;
  for (const uint32_t slot : {40u, 39u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    guest_write<float>(single_class_data(slot) + 4 * 60, -1.0f);  // every draw misses: the wreck collapses
    const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
    body(ahead).reference_point = {0, 1, 40};
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t weapon = guest_read<uint32_t>(resolve_handle(u) + 0x26C);
    ASSERT_NE(resolve_handle(weapon), 0u);
    EXPECT_EQ(handle_class(weapon), slot == 40 ? 5u : 30u);
    if (slot == 40) {
      EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(weapon)).model, 0u);
      EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(weapon)).params.launcher_nodes[1], 10);
    } else {
      EXPECT_EQ(a_body(weapon).fire_pattern, 2);
      EXPECT_EQ(a_body(weapon).muzzle_nodes[0], 5);
      EXPECT_EQ(a_body(weapon).barrel_counts[0], 2);
      EXPECT_EQ(a_body(weapon).barrel_offsets[1][1].y, -0.5f);
    }
    EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
    tick(33);
    link_set_target(u, resolve_handle(u), ahead, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
    tick(33);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].target.z, 40.0f);

    body(u).player_object = create(PLAYER_GROUP, 0);
    const float supply = body(u).primary_supply;
    const int32_t launched = desc(ENTITY_GROUP, 70).live_count;
    link_set_target(u, resolve_handle(u), behind, 0);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(desc(ENTITY_GROUP, 70).live_count, launched);  // behind: no salvo
    if (slot == 39) {
      EXPECT_EQ(supply - body(u).primary_supply, 3.0f);  // the gun fires without turning
    }
    link_set_target(u, resolve_handle(u), ahead, 0);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    if (slot == 40) {
      EXPECT_GT(desc(ENTITY_GROUP, 70).live_count, launched);
    }
    body(u).player_object = 0;

    damage(u, 110.0f);
    for (int steps = 0; header(u).state != 2 && steps < 200; ++steps) tick(33);
    ASSERT_EQ(header(u).state, 2);
    const float hp = body(u).hit_points;
    damage(u, 500.0f);
    EXPECT_EQ(body(u).hit_points, hp);
    for (int steps = 0; resolve_handle(u) && steps < 100; ++steps) tick(33);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(resolve_handle(weapon), 0u);
    destroy_object(ahead);
    destroy_object(behind);
    tick(33);
  }
}

// The drive-effect units, each made from its level record: two drive effects of class 27 on their
// first two attach nodes, the bolt gun on the mount node, the launcher with its block, the
// pipeline's surface routine of mode 2 and the surface flags. The high-speed effects (class 24 on
// the third and fourth attach nodes) appear at the first tick at or above the threshold (1.5 times
// the base speed), stay at it, and go at the first tick below it. Weapon mode 1 fires the gun only
// and clears the launcher's data word, the same mode again changes nothing, mode 2 leaves no fire
// routine and the data words as they were, mode 0 both weapons again; a request for both fires
// the gun and launches the launcher's projectiles at a target ahead. The kill starts the two-state
// death, in which 1009 is no longer handled.
TEST_F(SingleClasses, DriveEffectUnitsFollowTheirSpeedSwitchWeaponModesAndFire) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);  // the launcher's cone
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(71, {});  // the launcher's projectiles
  guest_ref<WeaponCommonTuning>(weapon_tuning(6)).interval = 0;
  guest_ref<WeaponCommonTuning>(weapon_tuning(34)).interval = 0;
  guest_ref<WeaponCommonTuning>(weapon_tuning(34)).cost = 3.0f;
  for (const uint32_t slot : {43u, 42u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    entity_test::g_spawned.clear();
    const uint32_t target = spawn({{0, 0, 40}});
    body(target).reference_point = {0, 1, 40};
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    DriveUnitBody& d = guest_ref<DriveUnitBody>(resolve_handle(u));
    EXPECT_EQ(handle_class(d.weapon_a), 34u);
    EXPECT_EQ(handle_class(d.weapon_b), 6u);
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(d.weapon_b)).params.random_base, 350);
    EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(d.weapon_a)));
    EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(d.weapon_b)));
    ASSERT_EQ(spawned(27).size(), 2u);
    EXPECT_EQ(spawned(27)[0].record.parent_node, 11);
    EXPECT_EQ(spawned(27)[1].record.parent_node, 12);
    EXPECT_EQ(d.drive[1], spawned(27)[1].handle);
    EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
    EXPECT_EQ(body(u).after_motion_routine, guest_addr::entity_surface_callback_mode2);
    EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
    EXPECT_EQ(body(u).fire_routine, entity_slot43_fire_tick_routine_word());
    EXPECT_EQ(header(u).tick, slot == 43 ? entity_slot43_tick_routine_word() : entity_slot42_tick_routine_word());

    // The high-speed effects by the speed at the start of each tick (base 10, threshold 15).
    const auto at_speed = [&](float v) {
      body(u).velocity = {0, 0, v};
      tick(33);
    };
    at_speed(14.9f);
    EXPECT_EQ(d.high_speed[0], 0u);
    at_speed(15.0f);
    ASSERT_EQ(spawned(24).size(), 2u);
    EXPECT_EQ(spawned(24)[0].record.parent_node, 13);
    EXPECT_EQ(spawned(24)[1].record.parent_node, 14);
    EXPECT_EQ(d.high_speed[1], spawned(24)[1].handle);
    at_speed(15.0f);
    EXPECT_EQ(spawned(24).size(), 2u);
    EXPECT_NE(resolve_handle(spawned(24)[0].handle), 0u);
    at_speed(14.0f);
    EXPECT_EQ(d.high_speed[0], 0u);
    EXPECT_EQ(d.high_speed[1], 0u);
    EXPECT_EQ(resolve_handle(spawned(24)[1].handle), 0u);
    body(u).velocity = {};

    // Weapon modes.
    const uint32_t first = body(u).primary_supply_word, second = body(u).secondary_supply_word;
    send_message_word(MSG_SET_WEAPON_MODE, 0, u, 1);
    EXPECT_EQ(body(u).fire_routine, entity_slot42_fire_primary_tick_routine_word());
    EXPECT_EQ(body(u).secondary_supply_word, 0u);
    EXPECT_EQ(d.weapon_mode, 1);
    body(u).secondary_supply_word = 77;
    EXPECT_EQ(send_message_word(MSG_SET_WEAPON_MODE, 0, u, 1), 1u);  // the same mode: nothing
    EXPECT_EQ(body(u).secondary_supply_word, 77u);
    send_message_word(MSG_SET_WEAPON_MODE, 0, u, 2);
    EXPECT_EQ(body(u).fire_routine, 0u);
    EXPECT_EQ(body(u).secondary_supply_word, 77u);
    send_message_word(MSG_SET_WEAPON_MODE, 0, u, 0);
    EXPECT_EQ(body(u).fire_routine, entity_slot43_fire_tick_routine_word());
    EXPECT_EQ(body(u).primary_supply_word, first);
    EXPECT_EQ(body(u).secondary_supply_word, second);

    // Both weapons at a target ahead.
    link_set_target(u, resolve_handle(u), target, 0);
    body(u).player_object = create(PLAYER_GROUP, 0);
    const float supply = body(u).primary_supply;
    const int32_t launched = desc(ENTITY_GROUP, 71).live_count;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
    EXPECT_GT(desc(ENTITY_GROUP, 71).live_count, launched);
    body(u).player_object = 0;

    damage(u, 110.0f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_EQ(send_message_word(MSG_SET_WEAPON_MODE, 0, u, 1), 0u);
    destroy_object(u);
    destroy_object(target);
    tick(33);
    EXPECT_EQ(resolve_handle(spawned(27)[0].handle), 0u);
  }
}

// The switched gun emplacement, made from its level record: on at once (aim nodes on, its third
// animation), the tick shared with class 30, no scatter in its aim. Its aim solves the lead with
// the target's own velocity as the origin's, so both nodes point at the moving target's reference
// point itself. A fire request fires once and starts the weapon's delay; a switch-off meanwhile
// waits for the rest of it in state 2 (still on) and then switches off (nodes off, the fourth
// animation); switched off it fires nothing, 2 is not handled and 1 switches it on; a switch-off
// with no shot pending is immediate, and one whose delay is already over leaves it in state 2
// (a negative timer is off) until 11002 switches it. A kill passes its three entries at once.
TEST_F(SingleClasses, SwitchedGunEmplacementAimsWithoutLeadAndWaitsForItsWeaponToSwitchOff) {
  guest_ref<WeaponDTuning>(weapon_tuning(37)).burst_ms = 300;
  guest_ref<WeaponDTuning>(weapon_tuning(37)).common.cost = 2.0f;
  guest_ref<WeaponDTuning>(weapon_tuning(37)).common.speed = 20.0f;  // a lead would move the point
  plant(FLOAT_FOUR_ADDR, 4.0f);  // the lead solve's discriminant factor
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {0, 1, 40};
  body(target).velocity = {5, 0, 0};
  const uint32_t u = from_level(44, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  EmplacementBody& g = guest_ref<EmplacementBody>(b);
  EXPECT_EQ(header(u).state, 0);
  EXPECT_EQ(g.switched_on, 1);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_AIM_EXCLUSION, 0u);
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[44][2]), 0u);
  EXPECT_EQ(header(u).tick, entity_slot30_tick_routine_word());
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(handle_class(g.weapon), 37u);
  link_set_target(u, b, target, 0);
  EXPECT_EQ(entity_weapon_speed(b), 20.0f);
  tick(33);
  ASSERT_EQ(body(target).velocity.x, 5.0f);
  for (int32_t k = 0; k < 2; ++k) {
    const Vec3 t = model_of(u).aims[k].target, r = body(target).reference_point;
    EXPECT_EQ(t.x, r.x);
    EXPECT_EQ(t.y, r.y);
    EXPECT_EQ(t.z, r.z);
  }

  // One shot, then the delay.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);
  EXPECT_EQ(g.shot_pending, 1);
  EXPECT_EQ(g.ready_time, static_cast<uint32_t>(game_clock_ms()) + 300);
  send_message_word(2, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(header(u).timer_ms, static_cast<int32_t>(g.ready_time - static_cast<uint32_t>(game_clock_ms())));
  EXPECT_EQ(g.switched_on, 1);
  int steps = 0;
  while (header(u).state == 2 && steps < 100) {
    tick(33);
    ++steps;
  }
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(g.shot_pending, 0);
  EXPECT_EQ(g.switched_on, 0);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[44][3]), 0u);
  const float off_supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(body(u).primary_supply, off_supply);
  EXPECT_EQ(send_message_word(2, 0, u, 0), 0u);
  send_message_word(1, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(send_message_word(1, 0, u, 0), 0u);
  send_message_word(2, 0, u, 0);  // nothing pending: off at once
  tick(33);
  ASSERT_EQ(header(u).state, 1);

  // A delay already over when the switch-off comes: state 2 with its timer off.
  send_message_word(1, 0, u, 0);
  tick(33);
  g.shot_pending = 1;
  g.ready_time = static_cast<uint32_t>(game_clock_ms()) - 100;
  send_message_word(2, 0, u, 0);
  update_all_objects();
  ASSERT_EQ(header(u).state, 2);
  EXPECT_LT(header(u).timer_ms, 0);
  for (int i = 0; i < 5; ++i) tick(33);
  EXPECT_EQ(header(u).state, 2);
  EXPECT_EQ(send_message_word(MSG_WORLD_SWITCH, 0, u, 1), 1u);  // on already: nothing
  tick(33);
  EXPECT_EQ(header(u).state, 2);
  send_message_word(MSG_WORLD_SWITCH, 0, u, 0);
  tick(33);
  EXPECT_EQ(header(u).state, 1);

  entity_test::g_spawned.clear();
  const uint32_t weapon = g.weapon;
  damage(u, 110.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(spawned(0).size(), 4u);
  EXPECT_EQ(spawned(16).size(), 1u);
  EXPECT_EQ(spawned(87).size(), 1u);
  tick(33);
  EXPECT_EQ(resolve_handle(weapon), 0u);
}

// The turret launchers, each made from its level record: the launcher on no model with the
// class's block, state 0 on with the aim flag set. A target straight ahead holds the turret;
// class 46 then sets its own fire bit and launches, class 45 launches only on a fire request. A
// target behind turns the turret one step the minus way (one on the side the plus way), and class 46's turret clears a fire
// request the unit logic set (no launch). Switched off (message 2), the turret still turns (to a
// target on the plus side) but nothing launches; message 2 is then not handled, 1 switches back
// on; 11002 switches by its word (1 while on, or another word while off, changes nothing). Only
// class 46 answers 1006 and 1007 with its aim flag. A kill passes all three entries at once.
TEST_F(SingleClasses, TurretLaunchersTurnTowardsTheTargetAndLaunchWhileSwitchedOn) {
  add_class(PLAYER_GROUP, 0, 1024);
  struct Case {
    uint32_t slot, launcher, projectile;
    bool sets_fire_bit;
    uint32_t switched_field;
  };
  for (const Case c : {Case{46, 8, 75, true, 0x270}, Case{45, 7, 74, false, 0x274}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    add_test_class(c.projectile, {});
    guest_ref<WeaponCommonTuning>(weapon_tuning(c.launcher)).interval = 0;
    guest_write<float>(single_class_data(c.slot) + 4 * 59, 0.2f);  // class 46's aim tolerance
    const uint32_t target = spawn({{1, 0, 40}});
    body(target).reference_point = {1, 5, 40};  // straight ahead of the turret node at (1, 1, 0)
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t b = resolve_handle(u);
    const uint32_t weapon = guest_read<uint32_t>(b + 0x26C);
    ASSERT_NE(resolve_handle(weapon), 0u);
    EXPECT_EQ(handle_class(weapon), c.launcher);
    EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(weapon)));
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(weapon)).params.launcher_nodes[1], 10);
    EXPECT_EQ(body(u).motion_routine, 0u);
    tick(33);
    ASSERT_EQ(header(u).state, 0);
    EXPECT_EQ(guest_read<int32_t>(b + c.switched_field), 1);
    EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    link_set_target(u, b, target, 0);
    body(u).player_object = create(PLAYER_GROUP, 0);
    const auto launched = [&] { return desc(ENTITY_GROUP, c.projectile).live_count; };
    GuestStackFrame f;
    const uint32_t rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>(), expect = f.alloc<Mat3>();
    const auto turret = [&] {
      model_get_node_matrix(body(u).model, 3, rot, pos);
      return guest_read<Mat3>(rot);
    };
    const auto turned = [&](uint32_t step) {  // the turret's rotation after one more step
      turret();
      mat3_mul(expect, own_address(c.slot, step), rot);
      return guest_read<Mat3>(expect);
    };
    const Mat3 rest = turret();

    // Ahead: the turret holds.
    tick(33);
    Mat3 now = turret();
    EXPECT_EQ(std::memcmp(&rest, &now, sizeof now), 0);
    const int32_t own_bit = launched();
    EXPECT_EQ(own_bit > 0, c.sets_fire_bit);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_GT(launched(), own_bit);

    // Behind: one step the minus way; class 46 clears the request.
    body(target).reference_point = {1, 5, -40};
    const int32_t before = launched();
    Mat3 next = turned(TURRET_STEP_MINUS);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    now = turret();
    EXPECT_EQ(std::memcmp(&next, &now, sizeof now), 0);
    EXPECT_EQ(launched() > before, !c.sets_fire_bit);

    // On the plus side: one step the plus way.
    body(target).reference_point = {40, 5, 0};
    next = turned(TURRET_STEP_PLUS);
    tick(33);
    now = turret();
    EXPECT_EQ(std::memcmp(&next, &now, sizeof now), 0);

    // Off: the aim flag is off, so the turret no longer turns, and nothing launches.
    EXPECT_EQ(send_message_word(2, 0, u, 0), 1u);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_EQ(guest_read<int32_t>(b + c.switched_field), 0);
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    body(target).reference_point = {1, 5, -40};
    next = turret();
    const int32_t off = launched();
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    now = turret();
    EXPECT_EQ(std::memcmp(&next, &now, sizeof now), 0);
    EXPECT_EQ(launched(), off);
    EXPECT_EQ(send_message_word(2, 0, u, 0), 0u);
    EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 0u);
    send_message_word(1, 0, u, 0);
    tick(33);
    EXPECT_EQ(header(u).state, 0);

    // 11002 by its word.
    send_message_word(MSG_WORLD_SWITCH, 0, u, 1);
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    EXPECT_EQ(send_message_word(MSG_WORLD_SWITCH, 0, u, 5), 1u);
    tick(33);
    EXPECT_EQ(header(u).state, 1);
    send_message_word(MSG_WORLD_SWITCH, 0, u, 0);
    tick(33);
    EXPECT_EQ(header(u).state, 1);
    send_message_word(MSG_WORLD_SWITCH, 0, u, 1);
    tick(33);
    ASSERT_EQ(header(u).state, 0);

    EXPECT_EQ(send_message(MSG_DEACTIVATE, 0, u, 0, 0), 1u);
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, c.sets_fire_bit ? 0u : ENTITY_FLAG_RUN_FLAGGED);
    EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
    EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

    // A kill passes the three entries at 0.0: destroyed at once, with the launcher.
    entity_test::g_spawned.clear();
    damage(u, 110.0f);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(spawned(0).size(), 4u);
    EXPECT_EQ(spawned(13).size(), 1u);
    EXPECT_EQ(spawned(87).size(), 1u);
    tick(33);
    EXPECT_EQ(resolve_handle(weapon), 0u);
    destroy_object(target);
    tick(33);
  }
}

// What the partner-joining unit's tests record: the words of the camera codes and mode requests
// the recording classes receive, and the creation records of the behaviours.
struct Heard {
  uint32_t id, target, word;
  bool operator==(const Heard&) const = default;
};
class PartnerJoiningUnit : public SingleClasses {
 protected:
  void SetUp() override {
    SingleClasses::SetUp();
    add_class(PLAYER_GROUP, 0, 1024);
    add_class(BEHAVIOUR_GROUP, 11, 64);
    add_class(BEHAVIOUR_GROUP, 16, 64);
    // The partner class: recording, so its entities hear their requests (registered before any
    // unit is made: a class added to the registry makes its pools again).
    add_class(ENTITY_GROUP, 34, entity_test::TEST_ENTITY_BODY);
    g_handler_behaviour = [this](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t target = guest_read<uint32_t>(record);
      if ((m.id == MSG_LINK || m.id == MSG_MODE_REQUEST) && data)
        heard_.push_back({m.id, target, guest_read<uint32_t>(data)});
      if (m.id == MSG_INIT && handle_group(target) == BEHAVIOUR_GROUP && data) {
        if (handle_class(target) == 11) turn_ = guest_read<Behaviour11InitRecord>(data);
        else drive_ = guest_read<Behaviour16InitRecord>(data);
      }
      return 1;
    };
  }
  static constexpr uint32_t BEHAVIOUR_GROUP = 10;
  // A live entity of the partner class at `at`.
  uint32_t partner_at(const Vec3& at) {
    const uint32_t p = create(ENTITY_GROUP, 34);
    guest_ref<EntityBase>(resolve_handle(p)).position = at;
    return p;
  }
  void report(uint32_t u, uint32_t kind, uint32_t outcome) {
    GuestStackFrame f;
    const uint32_t p = f.alloc<BehaviourReport>();
    guest_write(p, BehaviourReport{kind, outcome});
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, p, sizeof(BehaviourReport));
  }
  JoiningUnitBody& unit_body(uint32_t u) { return guest_ref<JoiningUnitBody>(resolve_handle(u)); }
  float& own_float(uint32_t k) { return guest_ref<float>(own_address(32, k)); }
  void tick_while(uint32_t u, int16_t state, int& steps) {
    for (steps = 0; resolve_handle(u) && header(u).state == state && steps < 200; ++steps) tick(33);
  }
  std::vector<Heard> heard_;
  Behaviour11InitRecord turn_{};
  Behaviour16InitRecord drive_{};
};

// Made free from its level record, the unit runs the fourth control pipeline; a join request (word 1) with no live partner, or with another word, leaves
// it free with no partner; with partners it takes the nearest live one (the first of two equally
// near, a destroyed nearer one skipped), hands the turning behaviour the partner and the driving
// behaviour the point its partner height above it, and approaches; the arrival starts only when
// both behaviours have reported success, plays its transition (camera code 0) for its length and
// joins: no routine runs, the pose plays, camera code 3, the partner hears 1, the model is drawn
// but out of the query tree. A leave word other than 0 changes nothing; 0 tells the partner 0,
// plays the leaving transition and frees the unit again (camera code 3).
TEST_F(PartnerJoiningUnit, JoinsTheNearestPartnerAfterBothReportsAndLeavesAgain) {
  const uint32_t player = create(PLAYER_GROUP, 0);
  const uint32_t u = from_level(32, {0, 0, 0});
  ASSERT_NE(u, 0u);
  body(u).player_object = player;
  EXPECT_NE(body(u).flags & ENTITY_FLAG_PIPELINE_4_CLASS, 0u);
  EXPECT_EQ(body(u).primary_supply_word, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  expect_unarmed_slots(u, guest_addr::control_pipeline_4, 0);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());

  unit_body(u).partner = 77;
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 1), 1u);  // no partner yet
  EXPECT_EQ(unit_body(u).partner, 0u);
  const uint32_t far = partner_at({0, 0, 50}), gone = partner_at({1, 0, 0}), near = partner_at({3, 1, 4});
  partner_at({1, 5, 0});  // as near: the first stays
  destroy_object(gone);
  unit_body(u).partner = 77;
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(unit_body(u).partner, 0u);
  tick(33);
  EXPECT_EQ(header(u).state, 0);

  own_float(JOINING_PARTNER_HEIGHT) = 2.5f;
  own_float(JOINING_APPROACH_VALUE) = 0.75f;
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(unit_body(u).partner, near);
  const uint32_t turning = body(u).behaviour_handles[1], driving = body(u).behaviour_handles[0];
  EXPECT_EQ(handle_class(turning), 11u);
  EXPECT_EQ(handle_class(driving), 16u);
  EXPECT_EQ(turn_.head.owner, u);
  EXPECT_EQ(turn_.face_flags, 4u);
  EXPECT_EQ(turn_.target, near);
  EXPECT_EQ(drive_.head.owner, u);
  EXPECT_EQ(drive_.target.x, 3.0f);
  EXPECT_EQ(drive_.target.y, 3.5f);
  EXPECT_EQ(drive_.target.z, 4.0f);
  EXPECT_EQ(drive_.max_speed_factor, 0.75f);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 0), 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, player, u, 0), 0u);

  // The reports: a failure counts for nothing; one success does not start the arrival.
  heard_.clear();
  report(u, 1, 0);
  report(u, 0, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  report(u, 0, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  report(u, 1, 1);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(header(u).tick, entity_slot32_tick_to_joined_routine_word());
  const int32_t arrival = vmf_duration(anims_[32][13]);
  EXPECT_EQ(unit_body(u).transition_ms, arrival);
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[32][13]), 0u);
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_LINK, player, 0}}));
  heard_.clear();
  int steps = 0;
  tick_while(u, 2, steps);
  EXPECT_EQ(steps, (arrival + 32) / 33);
  ASSERT_EQ(header(u).state, 1);
  expect_unarmed_slots(u, 0, 0);
  EXPECT_EQ(body(u).phase_routine, 0u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[32][12]), 0u);
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_LINK, player, 3}, {MSG_MODE_REQUEST, near, 1}}));
  EXPECT_EQ(model_of(u).head.flags & 0x14u, 0x10u);

  heard_.clear();
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 5), 1u);
  tick(33);
  EXPECT_EQ(header(u).state, 1);
  EXPECT_TRUE(heard_.empty());
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  EXPECT_EQ(model_of(u).head.flags & 0x14u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(header(u).tick, entity_slot32_tick_to_free_routine_word());
  EXPECT_EQ(unit_body(u).transition_ms, vmf_duration(anims_[32][14]) - 33);
  tick_while(u, 3, steps);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_MODE_REQUEST, near, 0}, {MSG_LINK, player, 0}, {MSG_LINK, player, 3}}));
  destroy_object(far);
}

// Its death: a kill while joined blasts once in the attacker's name (never again), plays the
// joined death animation and, as a wreck, bursts effect 2 from its four nodes (lifted above
// them) at each timer, 650, 650 and 450 ms apart, until the fourth timer finishes it;
// a kill in the free state with no attacker plays the free death animation and leaves the blast
// to the first hit of the wreck from a live attacker. A level record of another first mode keeps
// the unit in DEFAULT_STATE, where a kill still makes it a wreck.
TEST_F(PartnerJoiningUnit, DiesByItsStateBlastsOnceAndBurstsUntilItsFourthTimer) {
  plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);  // one dose of timer damage finishes a wreck
  const uint32_t attacker = spawn({.position = {0, 0, 30}, .side = -1});  // hostile: full damage
  const uint32_t u = from_level(32, {0, 0, 0}, 1);
  ASSERT_NE(u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(DamagePayload));
  guest_write(hit, DamagePayload{0, attacker, 110.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, u, hit, sizeof(DamagePayload));
  EXPECT_EQ(unit_body(u).blast_done, 1);
  EXPECT_EQ(unit_body(u).joined_kill, 1);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_NE(model_find_anim_channel(body(u).model, death_[32][1]), 0u);
  EXPECT_EQ(model_find_anim_channel(body(u).model, death_[32][0]), 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, 0, u, 0), 0u);
  std::vector<int32_t> timers;
  entity_test::g_spawned.clear();
  for (int steps = 0; resolve_handle(u) && header(u).timer_ms >= 0 && steps < 400; ++steps) {
    const int32_t before = header(u).timer_ms;
    tick(33);
    if (resolve_handle(u) && header(u).timer_ms > before) timers.push_back(header(u).timer_ms);
  }
  EXPECT_EQ(timers, (std::vector<int32_t>{650, 650, 450}));
  EXPECT_EQ(resolve_handle(u), 0u);  // the fourth timer's damage took it past the last entry
  // The bursts: each at one of the four nodes (x and z +-1 from the unit, y its root's 1) plus the lift.
  const auto bursts = spawned(2);
  EXPECT_FALSE(bursts.empty());
  for (const auto& b : bursts) {
    EXPECT_EQ(std::abs(b.record.position.x), 1.0f);
    EXPECT_EQ(std::abs(b.record.position.z), 1.0f);
    EXPECT_EQ(b.record.position.y, 1.0f + single_k::BURST_LIFT);
    EXPECT_EQ(b.record.parent_node, -1);
  }
  destroy_object(u);
  tick(33);

  const uint32_t v = from_level(32, {0, 0, 0});
  ASSERT_NE(v, 0u);
  tick(33);
  guest_write(hit, DamagePayload{0, 0, 110.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, v, hit, sizeof(DamagePayload));
  tick(33);
  ASSERT_EQ(header(v).state, 4);
  EXPECT_NE(model_find_anim_channel(body(v).model, death_[32][0]), 0u);
  EXPECT_EQ(unit_body(v).blast_done, 0);
  guest_write(hit, DamagePayload{0, attacker, 1.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, v, hit, sizeof(DamagePayload));
  EXPECT_EQ(unit_body(v).blast_done, 1);
  EXPECT_EQ(body(v).hit_points, -11.0f);
  destroy_object(v);
  tick(33);

  const uint32_t w = from_level(32, {0, 0, 0}, 7);
  ASSERT_NE(w, 0u);
  tick(33);
  EXPECT_EQ(header(w).state, DEFAULT_STATE);
  damage(w, 110.0f);
  tick(33);
  EXPECT_EQ(header(w).state, 4);
}

// The walking unit with the switched effect: it walks on the shared motion routine with its own
// tick and no aim or fire routine, swallows deploy requests, switches effect 82 on its own node
// with a running sound from its running list (a switch-on while on replaces the effect; a word
// other than 0 and 1 changes nothing), keeps effect and sound while it dies, and its wreck fades
// when the wreck chance is missed; the destruction takes the effect along.
TEST_F(SingleClasses, WalkingUnitSwitchesItsEffectKeepsItWhileDyingAndItsWreckFades) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(5, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::motion_update_callback, entity_surface_callback_routine_word());
  EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  EXPECT_EQ(header(u).tick, entity_slot5_tick_routine_word());
  tick(33);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  send_message_word(1004, 0, u, 0);  // off while off: nothing
  EXPECT_TRUE(spawned(82).empty());
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), 0u);
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 1u);
  EXPECT_EQ(spawned(82)[0].record.parent_node, 16);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), spawned(82)[0].handle);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), data(5).running_sounds.handles[0]);
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 2u);
  EXPECT_EQ(resolve_handle(spawned(82)[0].handle), 0u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), data(5).running_sounds.handles[1]);
  send_message_word(1004, 0, u, 2);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), 0u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), 0u);
  EXPECT_EQ(resolve_handle(spawned(82)[1].handle), 0u);

  // Dying with the effect on: it stays; the dying state takes no switch.
  send_message_word(1004, 0, u, 1);
  const uint32_t on = guest_read<uint32_t>(b + 0x26C);
  ASSERT_NE(resolve_handle(on), 0u);
  const uint32_t death_cursor = static_cast<uint32_t>(data(5).death_sounds.cursor);
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_NE(static_cast<uint32_t>(data(5).death_sounds.cursor), death_cursor);  // a death sound was picked
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), on);
  EXPECT_NE(resolve_handle(on), 0u);

  // Every draw is above a wreck chance of -1: the wreck fades, takes no damage, and goes.
  guest_write<float>(single_class_data(5) + 4 * 60, -1.0f);
  for (int steps = 0; resolve_handle(u) && header(u).state == 1 && steps < 200; ++steps) tick(33);
  ASSERT_NE(resolve_handle(u), 0u);
  EXPECT_EQ(header(u).state, 2);
  const float hp = body(u).hit_points;
  EXPECT_EQ(send_message(MSG_DAMAGE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).hit_points, hp);
  for (int steps = 0; resolve_handle(u) && steps < 200; ++steps) tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(on), 0u);
}

// The unit with four effects: the effects of class 38 on its four attach nodes and of class 26
// on its reference node live from its set-up through its dying state; it stands on a ground
// shape, keeps its flags, answers a link with code 4, swallows deploy requests; a hit from full
// hit points to half spawns the effects of the first three entries at once; its dying timer
// damages it once and it stays until destroyed, which takes the five effects along.
TEST_F(SingleClasses, FourEffectUnitKeepsItsEffectsThroughItsDeathAndTakesThemAlong) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(6, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::control_pipeline_1, 0);
  EXPECT_EQ(body(u).flags & 0x10400u, 0u);
  ASSERT_EQ(spawned(38).size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(spawned(38)[k].record.parent_node, static_cast<int32_t>(11 + k));
    EXPECT_EQ(guest_read<uint32_t>(b + 0x26C + 4 * k), spawned(38)[k].handle);
  }
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(spawned(26)[0].record.parent_node, 4);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(26)[0].handle);
  tick(33);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  damage(u, 50.0f);  // past 0.75 and 0.5 of full hit points in one hit
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(86).size(), 1u);
  EXPECT_EQ(spawned(68).size(), 1u);
  EXPECT_TRUE(spawned(19).empty());
  damage(u, 60.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  for (const auto& e : spawned(38)) EXPECT_NE(resolve_handle(e.handle), 0u);
  EXPECT_TRUE(wreck_took_timer_damage(u));  // the two-state death never fades
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  for (const auto& e : spawned(38)) EXPECT_EQ(resolve_handle(e.handle), 0u);
  EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
}

// The unit with two guns: the first gun fires from the two barrel nodes in turn (pattern 3), the
// second from its two further nodes by pattern 1, both on the unit's model; 1006 switches the
// five aim nodes on, a second 1006 nothing; deployed, aim node 0 takes the target's position and
// nodes 1 to 4 the lead point; each gun fires only while its own flag is set; 1007 switches the
// nodes off; the wreck with a chance above every draw takes the timer damage.
TEST_F(SingleClasses, TwoGunUnitAimsFiveNodesAndFiresEachGunOnItsFlag) {
  a_tuning(15).common.cost = 3.0f;
  a_tuning(16).common.cost = 5.0f;
  const uint32_t ahead = spawn({{0, 0, 40}});
  body(ahead).reference_point = {1, 2, 40};
  const uint32_t u = from_level(4, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t first = guest_read<uint32_t>(resolve_handle(u) + 0x26C);
  const uint32_t second = guest_read<uint32_t>(resolve_handle(u) + 0x270);
  EXPECT_EQ(handle_class(first), 15u);
  EXPECT_EQ(handle_class(second), 16u);
  EXPECT_EQ(a_body(first).fire_pattern, 3);
  EXPECT_EQ(a_body(first).muzzle_nodes[1], 6);
  EXPECT_EQ(a_body(second).fire_pattern, 1);
  EXPECT_EQ(a_body(second).muzzle_nodes[0], 7);
  EXPECT_EQ(a_body(second).muzzle_nodes[1], 10);
  EXPECT_EQ(a_body(second).muzzle_count, 2);
  EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(second)));
  tick(33);
  link_set_target(u, resolve_handle(u), ahead, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  for (int32_t k = 0; k < 5; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
  tick(33);
  const Vec3 at = body(ahead).position, lead = body(ahead).reference_point;
  EXPECT_EQ(model_of(u).aims[0].target.y, at.y);
  for (int32_t k = 1; k < 5; ++k) {
    EXPECT_EQ(model_of(u).aims[k].target.x, lead.x);
    EXPECT_EQ(model_of(u).aims[k].target.y, lead.y);
  }

  const float primary = body(u).primary_supply, secondary = body(u).secondary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_SECONDARY;
  tick(33);
  EXPECT_EQ(primary - body(u).primary_supply, 0.0f);
  EXPECT_EQ(secondary - body(u).secondary_supply, 5.0f);
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(primary - body(u).primary_supply, 3.0f);
  EXPECT_EQ(secondary - body(u).secondary_supply, 5.0f);

  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
  guest_write<float>(single_class_data(4) + 4 * 60, 2.0f);
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_TRUE(wreck_took_timer_damage(u));
}

// Class 9: class 4's guns at +0x280 and +0x284 and its aim, on the first control pipeline with
// five effects on its attach nodes and reference node; each gun fires on its own flag; a
// destruction in the alive state lowers the aim and takes the seven children along; the
// two-state death deals the timer damage instead of fading.
TEST_F(SingleClasses, TwoGunPipelineUnitCarriesItsEffectsAimsFiresAndDiesInTwoStates) {
  a_tuning(15).common.cost = 3.0f;
  a_tuning(16).common.cost = 5.0f;
  for (bool destroy_alive : {true, false}) {
    SCOPED_TRACE(testing::Message() << (destroy_alive ? "destroyed alive" : "dies"));
    entity_test::g_spawned.clear();
    const uint32_t ahead = spawn({{0, 0, 40}});
    body(ahead).reference_point = {1, 2, 40};
    const uint32_t u = from_level(9, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t b = resolve_handle(u);
    EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
    EXPECT_EQ(body(u).flagged_routine, entity_slot4_aim_callback_routine_word());
    EXPECT_EQ(body(u).fire_routine, entity_slot9_fire_callback_routine_word());
    ASSERT_EQ(spawned(31).size(), 2u);
    EXPECT_EQ(spawned(31)[1].record.parent_node, 14);
    ASSERT_EQ(spawned(26).size(), 1u);
    EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(26)[0].handle);
    const uint32_t first = guest_read<uint32_t>(b + 0x280), second = guest_read<uint32_t>(b + 0x284);
    EXPECT_EQ(handle_class(first), 15u);
    EXPECT_EQ(handle_class(second), 16u);
    EXPECT_EQ(a_body(first).fire_pattern, 3);
    EXPECT_EQ(a_body(second).fire_pattern, 1);
    EXPECT_EQ(a_body(second).muzzle_nodes[1], 10);
    tick(33);
    link_set_target(u, resolve_handle(u), ahead, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    tick(33);
    EXPECT_EQ(model_of(u).aims[3].target.x, body(ahead).reference_point.x);
    const float primary = body(u).primary_supply, secondary = body(u).secondary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(primary - body(u).primary_supply, 3.0f);
    EXPECT_EQ(secondary - body(u).secondary_supply, 0.0f);

    if (destroy_alive) {
      destroy_object(u);
      tick(33);
      EXPECT_EQ(resolve_handle(u), 0u);
      EXPECT_EQ(resolve_handle(first), 0u);
      EXPECT_EQ(resolve_handle(second), 0u);
      EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
      EXPECT_EQ(resolve_handle(spawned(31)[0].handle), 0u);
    } else {
      damage(u, 110.0f);
      tick(33);
      ASSERT_EQ(header(u).state, 1);
      EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);  // leaving the alive state lowered the aim
      EXPECT_TRUE(wreck_took_timer_damage(u));
      destroy_object(u);
    }
    destroy_object(ahead);
    tick(33);
  }
}

// The salvo launcher unit: four launchers on named nodes 0-3 and the secondary gun's two
// clusters of three barrels on named nodes 10 and 11; deployed, both aim nodes take the lead
// point. A primary request starts a salvo whose launchers fire one tick, 17, 33 and 49 ticks
// later, each shot with one burst object (at pod A for the first two launchers, pod B for the
// others) and eight chain objects: four along the muzzle's axis, 2.0 apart first and further
// apart each time, and four at the launcher's second node, each smaller than the one before; the
// first launcher's shot plays the salvo animation. Requests during the salvo or its pause are
// dropped; one on the tick the pause ends starts the next salvo at once. A first launcher that
// does not fire leaves the others one tick earlier; a salvo goes on after the unit's death. A
// secondary request fires the secondary gun in the same tick.
TEST_F(SingleClasses, SalvoLauncherFiresItsLaunchersInTurnWithTheirBurstsAndChains) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);  // draws in [0, 1) and (-1, 1]
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {2, 3, 40};
  const uint32_t u = from_level(38, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(header(u).tick, entity_slot38_tick_routine_word());
  EXPECT_EQ(guest_read<int32_t>(b + 0x280), -1);
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t l = guest_read<uint32_t>(b + 0x26C + 4 * k);
    ASSERT_NE(resolve_handle(l), 0u);
    EXPECT_EQ(handle_class(l), 33u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(l)).muzzle_node, NAMED_NODE_POSE + static_cast<int32_t>(k));
  }
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(guest_read<uint32_t>(b + 0x26C))));
  const uint32_t gun = guest_read<uint32_t>(b + 0x27C);
  ASSERT_NE(resolve_handle(gun), 0u);
  EXPECT_EQ(handle_class(gun), 29u);
  EXPECT_EQ(a_body(gun).fire_pattern, 4);
  EXPECT_EQ(a_body(gun).muzzle_count, 2);
  EXPECT_EQ(a_body(gun).muzzle_nodes[0], NAMED_NODE_POSE + 10);
  EXPECT_EQ(a_body(gun).muzzle_nodes[1], NAMED_NODE_POSE + 11);
  EXPECT_EQ(a_body(gun).barrel_counts[1], 3);
  EXPECT_EQ(a_body(gun).barrel_offsets[0][0].x, -0.75f);
  EXPECT_EQ(a_body(gun).barrel_offsets[0][2].y, -1.25f);
  EXPECT_EQ(a_body(gun).barrel_offsets[1][1].x, -0.75f);
  EXPECT_EQ(a_body(gun).barrel_offsets[1][1].y, 1.25f);
  EXPECT_EQ(a_body(gun).muzzle_cursor, 0);
  tick(33);
  link_set_target(u, resolve_handle(u), target, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  tick(33);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(model_of(u).aims[k].target.x, 2.0f);
    EXPECT_EQ(model_of(u).aims[k].target.z, 40.0f);
  }

  const auto node_at = [&](int32_t k) {
    GuestStackFrame f;
    const uint32_t rot = f.alloc(36), at = f.alloc<Vec3>();
    model_get_node_world(body(u).model, NAMED_NODE_POSE + k, rot, at);
    return guest_read<Vec3>(at);
  };
  // Runs `ticks` ticks, asking for a salvo before the ticks listed; the ticks in which bursts
  // were made (counted from 1).
  const auto run = [&](int ticks, std::vector<int> asks) {
    std::vector<int> bursts;
    for (int t = 1; t <= ticks; ++t) {
      for (int a : asks)
        if (a == t && resolve_handle(u)) body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
      const size_t before = spawned(6).size();
      tick(33);
      if (spawned(6).size() != before) bursts.push_back(t);
    }
    return bursts;
  };
  entity_test::g_spawned.clear();
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);  // T
  EXPECT_EQ(run(1, {}), std::vector<int>{1});
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[38][0]), 0u);  // the salvo animation
  ASSERT_EQ(spawned(6).size(), 1u);
  ASSERT_EQ(spawned(57).size(), 8u);
  const Vec3 pod_a = node_at(8), muzzle = node_at(0), second = node_at(4);
  const std::vector<entity_test::SpawnedEffect> first_burst = spawned(6);
  EXPECT_NEAR(first_burst[0].record.position.x, pod_a.x, 1e-5);
  EXPECT_NEAR(first_burst[0].record.position.y, pod_a.y, 1e-5);
  float gap = 0.0f;
  const std::vector<entity_test::SpawnedEffect> chains = spawned(57);
  for (int k = 0; k < 4; ++k) {
    const CreationRecord& r = chains[k].record;
    EXPECT_NEAR(r.position.x, muzzle.x, 1e-4);
    EXPECT_NEAR(r.position.y, muzzle.y, 1e-4);
    if (k == 0) {
      EXPECT_NEAR(r.position.z, muzzle.z, 1e-4);
    }
    if (k > 0) {
      const float g = r.position.z - chains[k - 1].record.position.z;
      if (k == 1) {
        EXPECT_NEAR(g, 2.0f, 1e-4);
      } else {
        EXPECT_GT(g, gap * 1.25f - 1e-4f);
        EXPECT_LE(g, gap * 1.5f + 1e-4f);
      }
      gap = g;
      // Each value the one before times a factor in (0.6, 1.0].
      const float ratio = r.magnitude / chains[k - 1].record.magnitude;
      EXPECT_GT(ratio, 0.6f - 1e-5f);
      EXPECT_LE(ratio, 1.0f + 1e-5f);
      const float cluster = chains[4 + k].record.magnitude / chains[3 + k].record.magnitude;
      EXPECT_GT(cluster, 0.6f - 1e-5f);
      EXPECT_LE(cluster, 1.0f + 1e-5f);
    }
    const CreationRecord& c = chains[4 + k].record;
    EXPECT_NEAR(c.position.x, second.x, 1e-4);
    EXPECT_NEAR(c.position.z, second.z, 1e-4);
  }
  // The other three launchers 16 ticks apart, the last two bursts at pod B; a request during
  // the salvo is dropped, one on the tick the pause ends starts the next salvo.
  EXPECT_EQ(run(65, {5, 64}), (std::vector<int>{16, 32, 48, 65}));
  const std::vector<entity_test::SpawnedEffect> bursts = spawned(6);
  ASSERT_EQ(bursts.size(), 5u);
  EXPECT_NEAR(bursts[1].record.position.x, pod_a.x, 1e-5);
  EXPECT_NEAR(bursts[2].record.position.x, node_at(9).x, 1e-5);
  EXPECT_NEAR(bursts[3].record.position.x, node_at(9).x, 1e-5);
  EXPECT_EQ(run(63, {}), (std::vector<int>{16, 32, 48}));
  EXPECT_EQ(guest_read<int32_t>(b + 0x280), 0);  // the pause
  EXPECT_EQ(run(1, {1}), (std::vector<int>{}));
  EXPECT_EQ(guest_read<int32_t>(b + 0x280), 4);

  // The first launcher gone: no burst for it, the others one tick earlier each.
  destroy_object(guest_read<uint32_t>(b + 0x26C));
  EXPECT_EQ(run(66, {}), (std::vector<int>{2, 18, 34}));

  // The secondary gun fires in the tick of its request.
  a_tuning(29).common.cost = 5.0f;
  const float supply = body(u).secondary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_SECONDARY;
  tick(33);
  EXPECT_EQ(supply - body(u).secondary_supply, 5.0f);

  // A salvo running at the unit's death goes on to its end.
  guest_write<uint32_t>(b + 0x26C, guest_read<uint32_t>(b + 0x270));  // the first launcher's place
  EXPECT_EQ(run(1, {1}), (std::vector<int>{}));
  damage(u, 110.0f);
  EXPECT_EQ(run(60, {}), (std::vector<int>{1, 17, 33, 49}));
  EXPECT_GE(header(u).state, 1);  // dying, or fading by now
}

// The docking armed unit: set up with its five effects, two guns on its named nodes and the
// launcher on its launch nodes; 1006 turns its four parts on once and they take the lead point;
// a primary request fires both guns from the one supply, each noting when it is ready again;
// message 1004 cross-fades its two loops. Message 1005 with 1 takes the nearest live class-51
// entity as holder (of two at one distance, the earlier slot) and travels there on the fourth
// pipeline with the second animation set; both arrival notes (in any order, each with a non-zero
// second word) start the arrival sequence, whose end holds it (no motion, out of the query tree,
// 1005 sent to the holder); 1005 with 0 releases it through the release sequence back to the
// first pipeline and set. A first-state value of 1 starts it held, any value but 0 and 1 leaves
// it in DEFAULT_STATE. The kill starts the dying state, whose timer bursts effects and damages it
// until the damage table destroys it with its children; a hit from full to -0.3 spawns every
// entry's effects and destroys it at once.
TEST_F(SingleClasses, DockingUnitSeeksItsHolderIsHeldAndReleasedAndDiesByItsOwnBursts) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  guest_ref<WeaponDTuning>(weapon_tuning(38)).burst_ms = 300;
  guest_ref<WeaponDTuning>(weapon_tuning(38)).common.cost = 2.0f;
  add_class(ENTITY_GROUP, 51, 0x270);
  const auto holder_at = [&](const Vec3& p) {
    const uint32_t h = create(ENTITY_GROUP, 51);
    guest_ref<EntityBase>(resolve_handle(h)).position = p;
    return h;
  };
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {2, 3, 40};
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(25, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t set_a = single_class_data(25) + offsetof(SingleClassData, anim_table);
  const uint32_t block = body(u).class_block;
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, set_a);
  EXPECT_NE(body(u).flags & 0x20000u, 0u);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_EQ(spawned(34).size(), 2u);
  EXPECT_EQ(spawned(84).size(), 2u);
  EXPECT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(spawned(84)[1].record.parent_node, 14);  // attach node 3
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t g = guest_read<uint32_t>(b + 0x280 + 4 * k);
    EXPECT_EQ(handle_class(g), 38u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(g)).muzzle_node, NAMED_NODE_POSE + static_cast<int32_t>(k));
  }
  const uint32_t launcher = guest_read<uint32_t>(b + 0x288);
  EXPECT_EQ(handle_class(launcher), 8u);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], 10);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  link_set_target(u, resolve_handle(u), target, 0);

  // Tracking and aim.
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
  tick(33);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(model_of(u).aims[k].target.x, 2.0f);

  // Both guns from the one supply.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 4.0f);
  for (uint32_t k = 0; k < 2; ++k)
    EXPECT_EQ(guest_read<uint32_t>(b + 0x2AC + 4 * k), static_cast<uint32_t>(game_clock_ms()) + 300);
  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  EXPECT_EQ(model_of(u).aims[2].flags & AIM_ACTIVE, 0u);

  // The loops: 1 starts the first, 0 fades it and starts the second.
  const uint32_t loop_a = extra_[25][3], loop_b = extra_[25][4];
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 1);
  const uint32_t ca = model_find_anim_channel(body(u).model, loop_a);
  ASSERT_NE(ca, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).priority, 10u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).flags, 10u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).blend_in, 100u);
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 0);
  const uint32_t faded = model_find_anim_channel(body(u).model, loop_a);
  ASSERT_NE(faded, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).flags & 0x50u, 0x50u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).blend_out, 100u);
  const uint32_t cb = model_find_anim_channel(body(u).model, loop_b);
  ASSERT_NE(cb, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(cb).flags, 10u);

  // The holder search: the nearer of two, the earlier of two at one distance.
  const uint32_t far = holder_at({0, 0, 30}), near_a = holder_at({0, 0, -10}), near_b = holder_at({0, 0, 10});
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x290), 0u);
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x290), near_a);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, single_second_anims(single_class_data(25)));
  const auto report = [&](uint32_t w0, uint32_t w1) {
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, w1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  };
  report(1, 0);
  report(0, 5);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());  // one note only
  report(1, 7);
  EXPECT_EQ(header(u).tick, entity_slot25_sequence_tick_to_held_routine_word());
  EXPECT_NE(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  const int32_t arrival = vmf_duration(extra_[25][1]);
  EXPECT_EQ(guest_read<int32_t>(b + 0x294), arrival);
  int steps = 0;
  while (header(u).state == 2 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(steps, (arrival + 32) / 33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[25][0]), 0u);  // the held loop
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0x10u);
  const auto count = [&](uint32_t h, uint32_t id) {
    const std::vector<uint32_t> ids = ids_for(h);
    return std::count(ids.begin(), ids.end(), id);
  };
  EXPECT_EQ(count(near_a, MSG_MODE_REQUEST), 1);
  EXPECT_EQ(count(near_b, MSG_MODE_REQUEST) + count(far, MSG_MODE_REQUEST), 0);

  // The release.
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);  // not a release
  tick(33);
  EXPECT_EQ(header(u).state, 1);
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  EXPECT_EQ(count(near_a, MSG_MODE_REQUEST), 2);
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(header(u).tick, entity_slot25_sequence_tick_to_active_routine_word());
  for (steps = 0; header(u).state == 3 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, set_a);

  // First-state values from the record.
  const uint32_t held = from_level(25, {20, 0, 0}, 1), idle = from_level(25, {-20, 0, 0}, 2);
  tick(33);
  EXPECT_EQ(header(held).state, 1);
  EXPECT_EQ(header(idle).state, DEFAULT_STATE);
  const float hp = body(idle).hit_points;
  damage(idle, 10.0f);
  EXPECT_EQ(body(idle).hit_points, hp);  // DEFAULT_STATE takes no damage

  // Death: the dying timer's bursts and self-damage (a hundredth of the full hit points) end
  // it, its children with it.
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 0.01f);
  entity_test::g_spawned.clear();
  const uint32_t gun = guest_read<uint32_t>(b + 0x280);
  damage(u, 105.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(70).size(), 1u);
  EXPECT_EQ(spawned(3).size(), 2u);
  EXPECT_EQ(spawned(22).size(), 0u);
  damage(u, 5.0f);
  tick(33);
  EXPECT_EQ(header(u).state, 4);  // damage in the dying state requests nothing
  // Each timer: bit k of its draw places an effect at node k (class 2 at the first, class 1 at
  // the others); a draw of 192 or more as a signed number damages it.
  bool damaged = false;
  for (steps = 0; resolve_handle(u) && steps < 200; ++steps) {
    const uint32_t r = random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR));
    const size_t ones = spawned(1).size(), twos = spawned(2).size();
    const float before = body(u).hit_points;
    send_message(MSG_TIMER, 0, u, 0, 0);
    EXPECT_EQ(spawned(2).size() - twos, r & 1u);
    EXPECT_EQ(spawned(1).size() - ones, static_cast<size_t>(__builtin_popcount(r & 0xFEu)));
    const bool hurts = static_cast<int32_t>(r) >= 192;
    damaged |= hurts;
    if (resolve_handle(u)) {
      EXPECT_EQ(body(u).hit_points < before, hurts);
      EXPECT_GE(header(u).timer_ms, 0);
      EXPECT_LT(header(u).timer_ms, 400);
    }
  }
  EXPECT_TRUE(damaged);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(gun), 0u);
  EXPECT_EQ(spawned(3).size(), 6u);
  EXPECT_EQ(spawned(22).size(), 1u);

  // One hit from full to -0.3: every entry at once, then destroyed.
  entity_test::g_spawned.clear();
  const uint32_t v = from_level(25, {0, 0, 5});
  tick(33);
  damage(v, 130.0f);
  EXPECT_EQ(resolve_handle(v), 0u);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(0).size(), 1u);
  EXPECT_EQ(spawned(70).size(), 1u);
  EXPECT_EQ(spawned(3).size(), 6u);
  EXPECT_EQ(spawned(22).size(), 1u);
}

// The decoy: registered with its own four-entry block, its load takes the first member of its
// piece list and acquires the burn-out effect class. Launched from a live owner, it takes the
// owner's side mask on its hit box, flies for 400-600 ms (the piece drawn, the hit box out of the
// query tree) stepping by its velocity each tick, then ignites (speed times 0.8, the piece hidden,
// the hit box queried) and drifts, its speed falling by 0.95 a tick until it stands still and is
// no longer ticked. Its third hit burns it out at once, spawning class 6 with its speed; an
// untouched one burns out when its burn time ends. One whose owner is gone ends on launch
// without any effect. Projectiles read its side (0 once it is gone) and the lure range.
TEST_F(SingleClasses, DecoyFliesIgnitesDriftsAndBurnsOutByHitsOrTime) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  register_type_26();
  register_vxo_type();
  const uint32_t list = alloc_resource_slot(VXO_TYPE);
  set_resource_name(list, models_.text("unit69_piece"));
  const uint32_t piece = models_.model("unit38");
  GuestStackFrame f;
  const uint32_t members = f.alloc(sizeof(GroupMember));
  guest_write(members, GroupMember{piece, 0});
  vxo_set_members(list, 1, members);
  const ClassDescriptor& d = desc(ENTITY_GROUP, 69);
  EXPECT_EQ(d.body_size, 0x2A4u);
  EXPECT_EQ(d.handler, entity_slot69_handle_message_routine_word());
  EXPECT_EQ(d.stream_load, guest_addr::entity_base_load);
  g_class_log.clear();
  const int32_t refs_before_load = resource_ref_count(piece);
  acquire_class(ENTITY_GROUP, 69);
  EXPECT_EQ(g_class_log, std::vector<std::string>{"load 4/6"});
  EXPECT_EQ(guest_ref<DecoyClassData>(single_classes_state().decoy_data).piece_template, piece);
  EXPECT_EQ(resource_ref_count(piece), refs_before_load + 1);  // its own reference
  EXPECT_EQ(slot69_float_constant(), 2500.0f);

  const uint32_t owner = spawn({{0, 0, 0}});
  body(owner).side = 1;
  body(owner).velocity = {0, 0, 3};
  const auto launch = [&](uint32_t from) {
    GuestStackFrame g;
    const uint32_t r = g.alloc(sizeof(EntityInitRecord));
    EntityInitRecord& rec = guest_ref<EntityInitRecord>(r);
    rec = EntityInitRecord{};
    rec.position = {0, 10, 0};
    rec.owner = from;
    guest_write(r + offsetof(EntityInitRecord, cleared_18), Vec3{1, 0, 0});
    return create_object(ENTITY_GROUP, 69, r, sizeof(EntityInitRecord));
  };
  const uint32_t u = launch(owner);
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const DecoyBody& dec = guest_ref<DecoyBody>(b);
  EXPECT_EQ(body(u).class_block, 0u);
  EXPECT_EQ(body(u).hit_points, 0.0f);
  EXPECT_EQ(dec.hits_left, 3);
  EXPECT_GE(dec.flight_ms, 400);
  EXPECT_LE(dec.flight_ms, 600);
  EXPECT_EQ(entity_slot69_value(u), 1);
  const uint32_t box = body(u).model;
  EXPECT_EQ(box >> 16, COLLISION_BOX_TYPE);
  const SceneInstance& hb = guest_ref<SceneInstance>(scene_instance_resolve(box));
  EXPECT_EQ(hb.category_mask, 0x8040u);
  EXPECT_EQ(hb.user_word, u);
  EXPECT_EQ(hb.query_box.max[1], 1.0f);
  EXPECT_NE(dec.piece, 0u);
  {
    GuestStackFrame g;
    const uint32_t out = g.alloc(4);
    send_message(MSG_GET_INSTANCE, 0, u, out, 4);
    EXPECT_EQ(guest_read<uint32_t>(out), box);
  }

  tick(33);  // the launch: a kick of 10 ahead, moved back by one step of the owner's velocity
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(header(u).tick, entity_slot69_flight_tick_routine_word());
  EXPECT_NEAR(body(u).velocity.z, 10.0f, 1e-5);
  EXPECT_EQ(head(dec.piece).flags & SCENE_NOT_DRAWN, 0u);
  EXPECT_NE(hb.flags & SCENE_NOT_QUERIED, 0u);
  const Vec3 before = body(u).position, v = body(u).velocity;
  tick(33);
  EXPECT_NEAR(body(u).position.z, before.z + v.z * 0.033f, 1e-4);
  EXPECT_NEAR(body(u).position.x, before.x + v.x * 0.033f, 1e-4);
  EXPECT_EQ(body(u).reference_point.z, body(u).position.z);
  int steps = 0;
  while (header(u).state == 0 && steps < 40) {
    tick(33);
    ++steps;
  }
  ASSERT_EQ(header(u).state, 1);
  const Vec3 lit = body(u).velocity;
  // 0.8 of its flight speed ahead (gravity acts on y only), then one drift step of 0.95 in the
  // update that entered the burning state.
  EXPECT_NEAR(lit.z, 10.0f * 0.8f * 0.95f, 1e-4);
  EXPECT_NE(head(dec.piece).flags & SCENE_NOT_DRAWN, 0u);
  EXPECT_EQ(hb.flags & SCENE_NOT_QUERIED, 0u);
  EXPECT_EQ(header(u).tick, entity_slot69_drift_tick_routine_word());
  tick(33);
  EXPECT_NEAR(body(u).velocity.z, lit.z * 0.95f, 1e-4);

  // Three hits: the third burns it out with its speed.
  entity_test::g_spawned.clear();
  damage(u, 0.0f);
  damage(u, 500.0f);
  EXPECT_NE(resolve_handle(u), 0u);
  const Vec3 w = body(u).velocity;
  damage(u, 1.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
  ASSERT_EQ(spawned(6).size(), 1u);
  EXPECT_NEAR(spawned(6)[0].record.magnitude, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 1e-4);
  EXPECT_EQ(entity_slot69_value(u), 0);
  EXPECT_NE(hb.flags & SCENE_NOT_QUERIED, 0u);  // the slot's box is out of the tree again

  // Untouched: its drift stops, then its burn time ends it.
  const uint32_t t = launch(owner);
  tick(33);
  for (steps = 0; header(t).state == 0 && steps < 40; ++steps) tick(33);
  ASSERT_EQ(header(t).state, 1);
  for (steps = 0; header(t).tick && steps < 200; ++steps) tick(33);
  EXPECT_EQ(header(t).tick, 0u);
  EXPECT_EQ(body(t).velocity.z, 0.0f);
  const int32_t left = header(t).timer_ms;
  EXPECT_GT(left, 0);
  entity_test::g_spawned.clear();
  for (steps = 0; resolve_handle(t) && steps < 200; ++steps) tick(33);
  EXPECT_EQ(steps, (left + 32) / 33);
  ASSERT_EQ(spawned(6).size(), 1u);
  EXPECT_EQ(spawned(6)[0].record.magnitude, 0.0f);

  // Its owner gone: ended on launch, with nothing spawned.
  destroy_object(owner);
  tick(33);
  const uint32_t orphan = launch(owner);
  ASSERT_NE(orphan, 0u);
  EXPECT_EQ(entity_slot69_value(orphan), 0);  // no side without its owner
  tick(33);
  EXPECT_EQ(resolve_handle(orphan), 0u);
  EXPECT_EQ(spawned(6).size(), 1u);
  // The unload gives back its hold on the burn-out class (its live objects keep theirs).
  const int32_t held = desc(EFFECT_GROUP_ID, 6).acquire_count;
  while (desc(ENTITY_GROUP, 69).acquire_count > 0) release_class(ENTITY_GROUP, 69);
  EXPECT_EQ(desc(EFFECT_GROUP_ID, 6).acquire_count, held - 1);
  EXPECT_EQ(guest_ref<DecoyClassData>(single_classes_state().decoy_data).piece_template, 0u);
  EXPECT_EQ(resource_ref_count(piece), refs_before_load);
}

// The stationary launcher unit: it starts activating and is active when the activating
// animation ends (its aim node on, taking the lead point); a fire request launches from its
// launcher only while active; message 2 deactivates it through the deactivating animation (node
// off), message 1 activates it again, message 2 while activating goes straight to
// deactivating, and message 1 while active is not handled; the killing hit passes both entries
// at 0.0 (four objects of effect class 0, one of class 16) and destroys it at once.
TEST_F(SingleClasses, StationaryLauncherSwitchesPosturesAndLaunchesOnlyWhileActive) {
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(74, {});
  guest_ref<WeaponCommonTuning>(weapon_tuning(7)).interval = 0;
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {1, 2, 40};
  const uint32_t u = from_level(19, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t launcher = guest_read<uint32_t>(b + 0x26C);
  EXPECT_EQ(handle_class(launcher), 7u);
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(launcher)).model, 0u);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[0], 4);
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(launcher)));
  EXPECT_EQ(body(u).motion_routine, 0u);
  body(u).player_object = create(PLAYER_GROUP, 0);  // no launch budget
  link_set_target(u, b, target, 0);
  const auto launched = [&] {
    size_t n = 0;
    const uint32_t d = class_descriptor_of(ENTITY_GROUP, 74);
    for (int32_t i = 0; d && i < guest_ref<ClassDescriptor>(d).used_slots; ++i)
      n += (guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), static_cast<uint32_t>(i))) &
            HANDLE_SERIAL_MASK) != 0;
    return n;
  };
  // Runs to `state`, asking to fire in every tick but the one that reaches it.
  const auto run_until = [&](int16_t state) {
    int steps = 0;
    for (; header(u).state != state && steps < 100; ++steps) {
      if (header(u).timer_ms > 33) body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
      tick(33);
    }
    return steps;
  };
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(run_until(0), (vmf_duration(anims_[19][0]) + 32) / 33 - 1);
  EXPECT_EQ(launched(), 0u);  // nothing while activating
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  EXPECT_EQ(send_message_word(1, 0, u, 0), 0u);  // activating an active unit is not handled
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(model_of(u).aims[0].target.x, 1.0f);
  EXPECT_GT(launched(), 0u);

  // Deactivate: node off, no launches while deactivating or inactive.
  send_message_word(2, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
  const size_t before = launched();
  run_until(1);
  ASSERT_EQ(header(u).state, 1);
  for (int i = 0; i < 5; ++i) {
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
  }
  EXPECT_EQ(launched(), before);
  EXPECT_EQ(send_message_word(2, 0, u, 0), 0u);
  send_message_word(1, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  send_message_word(2, 0, u, 0);
  tick(33);
  EXPECT_EQ(header(u).state, 3);

  // The killing hit destroys it at once.
  entity_test::g_spawned.clear();
  damage(u, 150.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(launcher), 0u);
  EXPECT_EQ(spawned(0).size(), 4u);
  EXPECT_EQ(spawned(16).size(), 1u);
}

// The multi-piece object: its bare scene node (type 26) carries a copy of each piece of the
// set, in category 8 and naming the entity; message 0xF006 answers the node. The kill starts the
// dying state, whose timer is the dying delay alone (no death animation) and deals the timer
// damage once; it is destroyed when its hit points reach -1.0 of the full. A new entity in the
// reused slot keeps the slot's node and pieces.
TEST_F(SingleClasses, MultiPieceObjectCarriesItsPiecesAndDiesByItsOneStage) {
  register_type_26();
  piece_set(3);
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 0.5f);
  const uint32_t u = from_level(15, {4, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t node = body(u).model;
  EXPECT_EQ(node >> 16, COLLISION_BOX_TYPE);
  ASSERT_EQ(guest_read<int32_t>(b + 0x30C), 3);
  std::vector<uint32_t> pieces;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t p = guest_read<uint32_t>(b + 0x26C + 4 * i);
    pieces.push_back(p);
    ASSERT_NE(p, 0u);
    const SceneInstance& h = head(p);
    EXPECT_EQ(h.category_mask, 8u);
    EXPECT_EQ(h.user_word, u);
    EXPECT_EQ(h.parent, node);
  }
  EXPECT_EQ(guest_read<uint32_t>(b + 0x278), 0u);  // no fourth piece
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(body(u).after_motion_routine, entity_surface_callback_routine_word());
  EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
  {
    GuestStackFrame g;
    const uint32_t out = g.alloc(4);
    send_message(MSG_GET_INSTANCE, 0, u, out, 4);
    EXPECT_EQ(guest_read<uint32_t>(out), node);
  }
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  damage(u, 60.0f);
  tick(33);
  EXPECT_EQ(header(u).state, 0);
  damage(u, 50.0f);  // to -0.1
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(header(u).timer_ms, 500 - 33);  // the dying delay, counted once in the entering update
  EXPECT_EQ(send_message(MSG_LINK, 0, u, 0, 0), 0u);  // not answered while dying
  int steps = 0;
  while (header(u).timer_ms >= 0 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_NEAR(body(u).hit_points, -60.0f, 1e-4);  // one dose of half the full hit points
  EXPECT_NE(resolve_handle(u), 0u);
  damage(u, 45.0f);
  EXPECT_EQ(resolve_handle(u), 0u);  // past -1.0
  tick(33);

  const uint32_t v = from_level(15, {8, 0, 0});
  ASSERT_NE(v, 0u);
  EXPECT_EQ(body(v).model, node);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(v) + 0x26C), pieces[0]);
}

// The docking mobile unit: set up with its two effects on the first pipeline; 1006 and 1007
// are answered and do nothing; 1005 with 1 takes the nearer live class-50 entity as holder
// (none of class 51) and travels there on the fourth pipeline; both arrival notes start the
// arrival sequence, whose end holds it out of the query tree and tells the holder; 1005 with 0
// releases it back to the first pipeline. Killed, its dying timer is its death animation's time
// less 66 ms with no delay added; a hit from full to -0.3 spawns every stage's effects and
// destroys it with its effects.
TEST_F(SingleClasses, DockingMobileUnitIsHeldAndReleasedAndDiesByItsDeathAnimation) {
  add_class(ENTITY_GROUP, 50, 0x270);
  add_class(ENTITY_GROUP, 51, 0x270);
  const auto holder_at = [&](uint32_t cls, const Vec3& p) {
    const uint32_t h = create(ENTITY_GROUP, cls);
    guest_ref<EntityBase>(resolve_handle(h)).position = p;
    return h;
  };
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(13, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(spawned(33).size(), 1u);
  EXPECT_EQ(spawned(33)[0].record.parent_node, 11);
  EXPECT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_NE(body(u).flags & 0x20000u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  const uint32_t nearer_other = holder_at(51, {0, 0, 2}), far = holder_at(50, {0, 0, 20}),
                 near = holder_at(50, {0, 0, -5});
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x274), near);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  const auto report = [&](uint32_t w0, uint32_t w1) {
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, w1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  };
  report(0, 1);
  report(1, 1);
  EXPECT_EQ(header(u).tick, entity_slot13_sequence_tick_to_held_routine_word());
  for (int steps = 0; header(u).state == 2 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0x10u);
  const auto count = [&](uint32_t h) {
    const std::vector<uint32_t> ids = ids_for(h);
    return std::count(ids.begin(), ids.end(), MSG_MODE_REQUEST);
  };
  EXPECT_EQ(count(near), 1);
  EXPECT_EQ(count(far) + count(nearer_other), 0);
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  EXPECT_EQ(count(near), 2);
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);

  // The kill: the death animation's time less 66 ms, no delay.
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, vmf_duration(death_[13][0]) - 66 - 33);
  const uint32_t effect = guest_read<uint32_t>(b + 0x26C);
  entity_test::g_spawned.clear();
  damage(u, 20.0f);  // to -0.3
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(effect), 0u);
  EXPECT_EQ(spawned(1).size(), 4u);
  EXPECT_EQ(spawned(17).size(), 1u);

  // From full to -0.3 in one hit.
  const uint32_t v = from_level(13, {5, 0, 0});
  tick(33);
  entity_test::g_spawned.clear();
  damage(v, 130.0f);
  EXPECT_EQ(resolve_handle(v), 0u);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(86).size(), 1u);
  EXPECT_EQ(spawned(69).size(), 1u);
  EXPECT_EQ(spawned(1).size(), 6u);
  EXPECT_EQ(spawned(17).size(), 1u);
}

// The hidden object: its own copy of the template, out of both trees; an empty tick; its
// reference point at its position; placement, 1003 and 0xF007 are not taken. Its damage table is
// empty, and the entity base's damage routine counts an empty table as passed at once: any hit,
// even one that does not kill it, destroys it.
TEST_F(SingleClasses, HiddenObjectTakesNoPlacementAndGoesAtItsFirstHit) {
  const uint32_t first = piece_set(1, "unit01")[0];
  const uint32_t u = from_level(1, {3, 1, 2});
  ASSERT_NE(u, 0u);
  EXPECT_NE(body(u).model, 0u);
  EXPECT_NE(body(u).model, first);
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0x14u);
  EXPECT_EQ(header(u).tick, guest_addr::empty_routine);
  EXPECT_EQ(body(u).reference_point.x, 3.0f);
  EXPECT_EQ(body(u).reference_point.z, 2.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  {
    GuestStackFrame g;
    const uint32_t place = g.alloc(64);
    std::memset(g2h(place), 0, 64);
    EXPECT_EQ(send_message(MSG_SET_PLACEMENT, 0, u, place, 64), 0u);
    EXPECT_EQ(body(u).position.x, 3.0f);
  }
  EXPECT_EQ(send_message(MSG_UNIT_CALLBACK, 0, u, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_ROUTE_POINT, 0, u, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  damage(u, 1.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
}

// The two opening units with a weapon always ready: both open after their opening animation;
// a fire request while open fires and starts the reload; a second request during the reload
// fires again for class 11 (its weapon decides) and restarts the reload, while class 30 asks its
// weapon nothing until the reload is over. A close during the reload waits in state 4 for it.
TEST_F(SingleClasses, OpeningUnitsDifferInWhetherTheyAskTheirWeaponDuringTheReload) {
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {0, 1, 40};
  struct Case {
    uint32_t slot, weapon;
    bool fires_while_busy;
  };
  for (const Case c : {Case{11, 36, true}, Case{30, 45, false}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    guest_ref<WeaponDTuning>(weapon_tuning(c.weapon)).burst_ms = 300;
    guest_ref<WeaponDTuning>(weapon_tuning(c.weapon)).common.cost = 2.0f;
    guest_ref<WeaponCommonTuning>(weapon_tuning(c.weapon)).interval = 0;
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    EXPECT_EQ(header(u).tick, entity_slot30_tick_routine_word());
    for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
    ASSERT_EQ(header(u).state, 0);
    link_set_target(u, resolve_handle(u), target, 0);
    const uint32_t b = resolve_handle(u);
    const float supply = body(u).primary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 2.0f);
    EXPECT_EQ(guest_read<int32_t>(b + 0x274), 1);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, c.fires_while_busy ? 4.0f : 2.0f);
    if (c.fires_while_busy) {
      EXPECT_EQ(guest_read<uint32_t>(b + 0x270), static_cast<uint32_t>(game_clock_ms()) + 300);
    }
    send_message_word(2, 0, u, 0);
    tick(33);
    EXPECT_EQ(header(u).state, 4);
    destroy_object(u);
    tick(33);
  }
}

// The coupling launcher unit: its launcher of class 5 on no model with the class's block; its
// engine sound plays while its model is drawn and stops once it is hidden (one flag for the
// class); it couples to the nearest live class-49 entity through the approach sequence, and
// while coupled its aim and fire slots are empty; released, it leaves and is free again. Killed,
// its timer is its death animation's time less 66 ms plus the dying time; its destruction takes
// the launcher along.
TEST_F(SingleClasses, CouplingLauncherUnitCouplesPlaysItsEngineSoundAndTakesItsLauncherAlong) {
  add_class(ENTITY_GROUP, 49, 0x270);
  const uint32_t u = from_level(10, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t launcher = guest_read<uint32_t>(b + 0x26C);
  EXPECT_EQ(handle_class(launcher), 5u);
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(launcher)).model, 0u);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], 10);
  EXPECT_NE(guest_read<uint32_t>(b + 0x280), 0u);  // the engine sound
  EXPECT_EQ(header(u).tick, entity_slot10_tick_routine_word());
  // The fire slot of the set-up serves only an entity left in DEFAULT_STATE; entering the free
  // state empties it.
  const uint32_t idle = from_level(10, {30, 0, 0}, 2);
  EXPECT_EQ(body(idle).fire_routine, entity_slot10_fire_routine_word());
  const uint32_t& playing = data(10).sound_playing;
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(header(idle).state, DEFAULT_STATE);
  EXPECT_EQ(body(u).fire_routine, 0u);
  destroy_object(idle);  // the playing flag is the class's: one entity is watched
  tick(33);
  EXPECT_EQ(playing, 1u);
  instance_modify_flags(body(u).model, 0x4, 0);
  tick(33);
  EXPECT_EQ(playing, 0u);
  instance_modify_flags(body(u).model, 0, 0x4);
  tick(33);
  EXPECT_EQ(playing, 1u);

  const uint32_t partner = create(ENTITY_GROUP, 49);
  guest_ref<EntityBase>(resolve_handle(partner)).position = {0, 0, 6};
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), partner);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  for (uint32_t w0 : {1u, 0u}) {
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, 1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  }
  EXPECT_EQ(header(u).tick, entity_slot10_approach_tick_routine_word());
  for (int steps = 0; header(u).state == 2 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(body(u).fire_routine, 0u);
  EXPECT_EQ(header(u).tick, entity_slot10_tick_routine_word());
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(header(u).tick, entity_slot10_leave_tick_routine_word());
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);

  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, vmf_duration(death_[10][0]) - 66 + 500 - 33);
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(launcher), 0u);
}

// The weapon-mode unit: made from its level record it carries three effects on its effect nodes
// and one on its reference node, its gun (class 21) and its launcher (class 8, on no model) with
// their class-data words; in mode 0 the gun fires on its flag wherever its target stands, the
// launcher only at a target inside its fire cone; message 1009 with the current mode changes
// nothing, mode 1 drops the launcher's word and fires the gun alone, mode 0 restores the word,
// mode 2 removes the fire routine and keeps both words; dying it damages itself once and stays
// (1009 is no longer handled) until it is destroyed from outside, its weapons and effects with it.
TEST_F(SingleClasses, WeaponModeUnitSwitchesWeaponsByModeAndStaysAsAWreck) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  add_test_class(75, {});
  guest_ref<WeaponCommonTuning>(weapon_tuning(8)).interval = 0;
  a_tuning(21).common.cost = 3.0f;
  a_tuning(21).common.interval = 0;
  entity_test::g_spawned.clear();
  const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
  const uint32_t u = from_level(3, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_EQ(body(u).after_motion_routine, guest_addr::entity_surface_callback_mode2);
  EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
  EXPECT_EQ(body(u).flagged_routine, 0u);
  EXPECT_EQ(body(u).fire_routine, entity_slot3_fire_both_routine_word());
  ASSERT_EQ(spawned(32).size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(spawned(32)[k].record.parent_node, static_cast<int32_t>(11 + k));
    EXPECT_EQ(guest_read<uint32_t>(b + 0x26C + 4 * k), spawned(32)[k].handle);
  }
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(spawned(26)[0].record.parent_node, 4);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x278), spawned(26)[0].handle);
  const uint32_t gun = guest_read<uint32_t>(b + 0x27C), launcher = guest_read<uint32_t>(b + 0x280);
  ASSERT_EQ(handle_class(gun), 21u);
  ASSERT_EQ(handle_class(launcher), 8u);
  const uint32_t gun_word = guest_read<uint32_t>(resolve_handle(gun));
  const uint32_t launcher_word = guest_read<uint32_t>(resolve_handle(launcher));
  EXPECT_NE(gun_word, launcher_word);
  EXPECT_EQ(body(u).primary_supply_word, gun_word);
  EXPECT_EQ(body(u).secondary_supply_word, launcher_word);
  EXPECT_EQ(a_body(gun).fire_pattern, 0);
  EXPECT_EQ(a_body(gun).muzzle_count, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x284), 0u);
  tick(33);

  link_set_target(u, resolve_handle(u), behind, 0);
  body(u).player_object = create(PLAYER_GROUP, 0);
  // A fire request lasts one tick: each phase asks both weapons again.
  const auto ask = [&] { body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY; };
  const auto mode = [&](uint32_t m) {
    GuestStackFrame f;
    const uint32_t w = f.alloc<uint32_t>();
    guest_write(w, m);
    return send_message(MSG_SET_WEAPON_MODE, 0, u, w, 4);
  };
  // Mode 0, the target behind: the gun fires, the launcher does not.
  ask();
  float supply = body(u).primary_supply;
  for (int i = 0; i < 3; ++i) tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
  EXPECT_EQ(first_of(75), 0u);
  // Mode 1, the target ahead: the gun alone.
  link_set_target(u, resolve_handle(u), ahead, 0);
  EXPECT_EQ(mode(1), 1u);
  EXPECT_EQ(body(u).fire_routine, entity_slot3_fire_first_routine_word());
  EXPECT_EQ(body(u).primary_supply_word, gun_word);
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  for (int i = 0; i < 100; ++i) tick(33);  // the gun is ready again
  ask();
  supply = body(u).primary_supply;
  for (int i = 0; i < 3; ++i) tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
  EXPECT_EQ(first_of(75), 0u);
  // The current mode again changes nothing, not even a fire routine cleared by hand.
  body(u).fire_routine = 0;
  EXPECT_EQ(mode(1), 1u);
  EXPECT_EQ(body(u).fire_routine, 0u);
  // Mode 0 restores the launcher's word, and the launcher launches at the target ahead.
  EXPECT_EQ(mode(0), 1u);
  EXPECT_EQ(body(u).fire_routine, entity_slot3_fire_both_routine_word());
  EXPECT_EQ(body(u).secondary_supply_word, launcher_word);
  ask();
  for (int i = 0; i < 3; ++i) tick(33);
  EXPECT_NE(first_of(75), 0u);
  // Mode 2: nothing fires, both words stay.
  EXPECT_EQ(mode(2), 1u);
  EXPECT_EQ(body(u).fire_routine, 0u);
  EXPECT_EQ(body(u).primary_supply_word, gun_word);
  EXPECT_EQ(body(u).secondary_supply_word, launcher_word);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x284), 2u);
  ask();
  supply = body(u).primary_supply;
  for (int i = 0; i < 3; ++i) tick(33);
  EXPECT_EQ(body(u).primary_supply, supply);
  body(u).player_object = 0;

  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(mode(0), 0u);  // not handled while dying
  EXPECT_EQ(guest_read<uint32_t>(b + 0x284), 2u);
  EXPECT_TRUE(wreck_took_timer_damage(u));
  for (int i = 0; i < 10; ++i) tick(33);
  ASSERT_NE(resolve_handle(u), 0u);  // it never removes itself
  EXPECT_EQ(header(u).state, 1);
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(gun), 0u);
  EXPECT_EQ(resolve_handle(launcher), 0u);
  for (const auto& e : spawned(32)) EXPECT_EQ(resolve_handle(e.handle), 0u);
  EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
  destroy_object(ahead);
  destroy_object(behind);
  tick(33);
}

// ---------------------------------------------------------------- every class through the frame loop
namespace {

uint64_t g_level_reads = 0;
uint64_t level_counter() {
  return g_level_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
std::function<bool(int)> g_level_script;
int g_level_frame_count = 0;
void single_level_update() { update_all_objects(); }
void single_level_frame() {
  if (g_level_script(++g_level_frame_count)) quit_requested() = 1;
}
void single_level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(single_level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(single_level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(single_level_render, cdecl);

namespace {

// What one class's level shows through the frame loop. The level stream holds one entity
// record of the class (the decoy's with its launcher as the nested record) and the target
// stands 40 ahead of it; the frame loop then runs the level's frames:
//   frame 1       the target is linked, the player owns the unit (no launch budget), `start`
//                 is sent (deploy, open, switch on);
//   `fire`        the fire flags are asked once;
//   `kill` - 1    what it did is read: its aim records, the energy its guns drew from each
//                 supply, what its launcher launched, the effect objects it made;
//   `kill`        the killing hit;
//   FRAMES        whether it is still there, and in which state.
enum class Death {
  AT_ONCE,    // the killing hit destroys it
  FADES,      // its wreck (state 1) fades (state 2) and is destroyed
  WRECKED,    // its wreck (state 1) takes the timer damage, which destroys it without a fade
  GOES,       // it dies by its own states (bursts, timers) and is destroyed
  BURNS_OUT,  // it ends by itself before the kill frame
  LIVES,      // no killing hit: it is still there at the end
};
struct ClassCase {
  uint32_t slot;
  uint32_t start = 0, start_word = 0;  // the message of frame 1 (0: none) and its word
  int32_t aims = 0;                    // aim records that point beside the target's reference point
  uint32_t fire = 0;                   // fire flags asked at the fire frame
  uint32_t guns[2] = {};               // gun classes: the first's shot costs 3, the second's 5
  float spent[2] = {};                 // energy drawn from the primary and secondary supply (a
                                       // launcher's launch costs 7)
  bool one_request = true;             // false: it fires by itself, its draw is not one request's
  uint32_t launched = 0;               // the recording class its launcher launches (0: no launcher)
  bool launches = true;                // whether it launches one by the kill frame
  uint32_t effect = 0;                 // an effect class it makes (0: none checked) ...
  size_t effects = 0;                  // ... and how many of them live at the kill frame
  float ahead = 0;                     // how far ahead of its start one of them must be made at
                                       // least (0: not checked)
  Death death = Death::FADES;
  float kill = 110.0f;                 // the killing hit (0: none)
  int fire_frame = 5, kill_frame = 80;
  Vec3 aim_at = {0, 1, 40};            // the target's reference point
  float wreck_chance = -1.0f;          // class data word 60 where the class draws against it (-1: every
                                       // draw misses it, the wreck fades or collapses; 2: every draw
                                       // is below it, the wreck takes the timer damage)
  uint32_t first_state = 0;            // the record's first state
  int16_t state = 0;                   // its state at the kill frame
  uint32_t partner = 0;                // the class of a plain entity standing 10 ahead (its holder or
                                       // partner), made before the level
  const char* variant = "";            // the case's name beside the class's
  bool owned = false;                  // the record nests its launcher's record
};
constexpr uint32_t P = ENTITY_FLAG_FIRE_PRIMARY, S = ENTITY_FLAG_FIRE_SECONDARY;
constexpr uint32_t DEPLOY = MSG_ACTIVATE, SWITCH_EFFECT = 1004, OPEN = 1, JOIN = MSG_MODE_REQUEST;

const ClassCase CLASS_CASES[] = {
    // The single-weapon units: deployed, both aim nodes on the target, one shot of their kind-A
    // gun, a wreck that fades.
    {.slot = 14, .start = DEPLOY, .aims = 2, .fire = P, .guns = {20}, .spent = {3}},
    {.slot = 17, .start = DEPLOY, .aims = 2, .fire = P, .guns = {18}, .spent = {3}},
    {.slot = 16, .start = DEPLOY, .aims = 2, .fire = P, .guns = {17}, .spent = {3}},
    {.slot = 8, .start = DEPLOY, .aims = 2, .fire = P, .guns = {19}, .spent = {3}},
    // The gun-and-launcher units: three aim nodes (one for 22), the gun's shot from the primary
    // supply, the launch from the secondary; 18 and 22 fade, 7's wreck takes the timer damage by
    // its chance, the two on the first control pipeline (21, 20) by their two-state death.
    {.slot = 18, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 75},
    {.slot = 7, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 74,
     .death = Death::WRECKED, .wreck_chance = 2.0f},
    {.slot = 21, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 75,
     .death = Death::WRECKED},
    {.slot = 20, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 74,
     .death = Death::WRECKED},
    {.slot = 22, .start = DEPLOY, .aims = 1, .fire = P | S, .guns = {28}, .spent = {3, 7}, .launched = 70},
    // The unarmed units: 23 and 5 switch their effect of class 82 on by message 1004, 6 keeps its
    // four effects of class 38 live; 23 and 6 die in two states, 5's wreck fades.
    {.slot = 23, .start = SWITCH_EFFECT, .start_word = 1, .effect = 82, .effects = 1, .death = Death::WRECKED},
    {.slot = 5, .start = SWITCH_EFFECT, .start_word = 1, .effect = 82, .effects = 1},
    {.slot = 6, .effect = 38, .effects = 4, .death = Death::WRECKED},
    // The two-gun units: five aim nodes, each gun on its own flag and supply.
    {.slot = 4, .start = DEPLOY, .aims = 5, .fire = P | S, .guns = {15, 16}, .spent = {3, 5}, .death = Death::WRECKED,
     .wreck_chance = 2.0f},
    {.slot = 9, .start = DEPLOY, .aims = 5, .fire = P | S, .guns = {15, 16}, .spent = {3, 5}, .death = Death::WRECKED},
    // The salvo launcher: one request fires its four launchers in turn (four shots, four bursts of
    // class 6).
    {.slot = 38, .start = DEPLOY, .aims = 2, .fire = P, .guns = {33}, .spent = {12}, .effect = 6, .effects = 4},
    // The docking units. 25 aims its four parts and fires both guns from one supply, and dies by
    // its bursts and their self-damage. Free (state 0), 10 runs no fire routine, so a request
    // launches nothing; left in DEFAULT_STATE by its record it keeps the set-up's fire routine and
    // launches. 13 is unarmed and dies by its death animation and damage stages. Asked to dock
    // (1005 with 1), each takes the holder class's entity and is on its way (state 2) at the
    // kill; the arrival waits for the behaviours' reports, which no behaviour class of this level
    // sends, and a kill on the way still ends it.
    {.slot = 25, .start = DEPLOY, .aims = 4, .fire = P, .guns = {38}, .spent = {6}, .death = Death::GOES},
    {.slot = 13, .death = Death::GOES},
    {.slot = 10, .fire = P, .launched = 70, .launches = false, .death = Death::GOES},
    {.slot = 10, .fire = P, .spent = {7}, .launched = 70, .death = Death::LIVES, .kill = 0,
     .first_state = DEFAULT_STATE, .state = DEFAULT_STATE, .variant = "LeftInDefaultState"},
    {.slot = 25, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 51,
     .variant = "ApproachesItsHolder"},
    {.slot = 13, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 50,
     .variant = "ApproachesItsHolder"},
    {.slot = 10, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 49,
     .variant = "ApproachesItsHolder"},
    // The partner-joining unit: it bursts until its fourth timer finishes it; asked to join, it
    // takes the partner class's entity and approaches (state 2), its arrival waiting as 13's.
    {.slot = 32, .death = Death::GOES},
    {.slot = 32, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 34,
     .variant = "ApproachesItsPartner"},
    // The opening units open by themselves (their aim nodes on once open) and fire only then; the
    // killing hit passes both damage stages at once.
    {.slot = 30, .aims = 2, .fire = P, .guns = {45}, .spent = {3}, .death = Death::AT_ONCE, .fire_frame = 45},
    {.slot = 11, .aims = 2, .fire = P, .guns = {36}, .spent = {3}, .death = Death::AT_ONCE, .fire_frame = 45},
    // The hidden object goes at its first hit; the multi-piece object waits out its dying delay
    // and its self-damage finishes it.
    {.slot = 1, .death = Death::AT_ONCE, .kill = 1.0f},
    {.slot = 15, .death = Death::GOES},
    // The stationary launcher, switched active by message 1, launches from its primary supply.
    {.slot = 19, .start = OPEN, .aims = 1, .fire = P, .spent = {7}, .launched = 74, .death = Death::AT_ONCE,
     .fire_frame = 45},
    // The switched gun emplacement is on from its set-up: both aim nodes, one shot.
    {.slot = 44, .aims = 2, .fire = P, .guns = {37}, .spent = {3}, .death = Death::AT_ONCE},
    // The turret launchers, their target straight ahead of the turret: 46 launches by itself
    // (every tick, so its draw is no one request's), 45 on the request.
    {.slot = 46, .one_request = false, .launched = 75, .death = Death::AT_ONCE, .aim_at = {1, 5, 40}},
    {.slot = 45, .fire = P, .spent = {7}, .launched = 74, .death = Death::AT_ONCE, .aim_at = {1, 5, 40}},
    // The three-weapon unit in mode 0: one aim record on the target, the cannon's shot.
    {.slot = 47, .start = DEPLOY, .aims = 1, .fire = P, .guns = {44}, .spent = {3}, .death = Death::WRECKED},
    // The aiming units: three aim records; 40 launches inside its cone, 39 fires its gun; both
    // miss their collapse chance and fade.
    {.slot = 40, .start = DEPLOY, .aims = 3, .fire = P, .spent = {7}, .launched = 70},
    {.slot = 39, .start = DEPLOY, .aims = 3, .fire = P, .guns = {30}, .spent = {3}},
    // The two-weapon walkers: three aim nodes, the particle gun and the ray gun each on its supply;
    // 53 and 52 die in two states, 2 misses its collapse chance and fades.
    {.slot = 53, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 43}, .spent = {3, 5}, .death = Death::WRECKED},
    {.slot = 52, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 43}, .spent = {3, 5}, .death = Death::WRECKED},
    {.slot = 2, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 40}, .spent = {3, 5}},
    // The drive-effect units: their two drive effects of class 27 live, the bolt gun's shot and
    // the launch in weapon mode 0, a two-state death.
    {.slot = 43, .fire = P | S, .guns = {34}, .spent = {3, 7}, .launched = 71, .effect = 27, .effects = 2,
     .death = Death::WRECKED},
    {.slot = 42, .fire = P | S, .guns = {34}, .spent = {3, 7}, .launched = 71, .effect = 27, .effects = 2,
     .death = Death::WRECKED},
    // The weapon-mode unit in mode 0: its gun's shot and, the target inside its fire cone, the
    // launch; a two-state death.
    {.slot = 3, .fire = P | S, .guns = {21}, .spent = {3, 7}, .launched = 75, .death = Death::WRECKED},
    // The decoy, launched by the entity its record nests: it flies off ahead, ignites and burns
    // out by itself, leaving its effect of class 6 where it went.
    {.slot = 69, .effect = 6, .effects = 1, .ahead = 5.0f, .death = Death::BURNS_OUT, .kill = 0, .kill_frame = 200, .owned = true},
};

// A failing case names its class, not the bytes of its row.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << "class " << c.slot << ' ' << c.variant; }

class SingleClassLevel : public SingleClasses, public testing::WithParamInterface<ClassCase> {
 protected:
  void SetUp() override {
    SingleClasses::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&level_counter);
    init_system_services();
    g_level_reads = 0;
    g_level_frame_count = 0;
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    SingleClasses::TearDown();
  }
};

TEST_P(SingleClassLevel, ALevelRecordMakesTheClassAndTheFrameLoopRunsItsDesign) {
  const ClassCase& c = GetParam();
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  plant(FLOAT_FOUR_ADDR, 4.0f);
  plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);  // one dose of timer damage finishes a wreck
  add_class(PLAYER_GROUP, 0, 1024);
  for (uint32_t projectile : {70u, 71u, 74u, 75u, 77u}) add_test_class(projectile, {});
  for (uint32_t launcher : {5u, 6u, 7u, 8u, 14u}) {
    guest_ref<WeaponCommonTuning>(weapon_tuning(launcher)).interval = 0;
    guest_ref<WeaponCommonTuning>(weapon_tuning(launcher)).cost = 7.0f;
  }
  const float costs[2] = {3.0f, 5.0f};
  for (size_t k = 0; k < 2; ++k)
    if (c.guns[k]) {
      guest_ref<WeaponCommonTuning>(weapon_tuning(c.guns[k])).cost = costs[k];
      guest_ref<WeaponCommonTuning>(weapon_tuning(c.guns[k])).interval = 0;
    }
  if (single_class_row(c.slot)) guest_write<float>(single_class_data(c.slot) + 4 * 60, c.wreck_chance);
  if (c.partner) {
    add_class(ENTITY_GROUP, c.partner, entity_test::TEST_ENTITY_BODY);
    body(create(ENTITY_GROUP, c.partner)).position = {0, 0, 10};
  }
  entity_test::g_spawned.clear();

  const uint32_t target = spawn({{c.aim_at.x, 0, 40}});
  body(target).reference_point = c.aim_at;
  LevelStreamWriter w;
  level::Entity record{.cls = c.slot, .position = {0, 0, 0}, .initial_state = c.first_state, .side = 1};
  if (c.owned) record.owner = level::entity({.cls = TARGET_CLASS, .position = {0, 0, 0}, .side = 1});
  level::write_entry(w, level::entity(record));
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t u = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(resolve_handle(u), 0u);
  ASSERT_EQ(handle_class(u), c.slot);
  // The children it made at its set-up, which go with it.
  std::vector<uint32_t> children;
  if (const SingleClassRow* row = single_class_row(c.slot))
    for (uint32_t k = 0; k < row->child_count; ++k)
      if (const uint32_t h = guest_read<uint32_t>(resolve_handle(u) + row->destroy_order[k])) children.push_back(h);

  struct Seen {
    std::vector<Vec3> aims;
    float spent[2] = {};
    bool launched = false;
    size_t effects = 0;
    float effect_z = -1e9f;  // the furthest ahead its effects were made
    bool alive_at_kill = false, alive_after_kill = false, alive = false;
    uint32_t states = 0;  // the states it was seen in after the kill, a bit each
    int16_t state = -1, state_at_kill = -1;
  } seen;
  constexpr int FRAMES = 240;
  float before[2] = {};
  g_level_script = [&](int frame) {
    const bool live = resolve_handle(u) != 0;
    if (frame == 1 && live) {
      link_set_target(u, resolve_handle(u), target, 0);
      body(u).player_object = create(PLAYER_GROUP, 0);
      if (c.start == DEPLOY) send_message(DEPLOY, 0, u, 0, 0);
      else if (c.start) send_message_word(c.start, 0, u, c.start_word);
    }
    if (frame == c.fire_frame && live) {
      before[0] = body(u).primary_supply;
      before[1] = body(u).secondary_supply;
      body(u).flags |= c.fire;
    }
    if (frame == c.kill_frame - 1 && live) {
      for (int32_t k = 0; k < c.aims; ++k) seen.aims.push_back(model_of(u).aims[k].target);
      seen.spent[0] = before[0] - body(u).primary_supply;
      seen.spent[1] = before[1] - body(u).secondary_supply;
      seen.state_at_kill = header(u).state;
      body(u).player_object = 0;
    }
    if (frame == c.kill_frame - 1) {
      seen.launched = c.launched && first_of(c.launched) != 0;
      for (const entity_test::SpawnedEffect& e : spawned(c.effect)) {
        seen.effects += resolve_handle(e.handle) != 0;
        seen.effect_z = std::max(seen.effect_z, e.record.position.z);
      }
    }
    if (frame == c.kill_frame) {
      seen.alive_at_kill = live;
      if (live && c.kill > 0) damage(u, c.kill);
      seen.alive_after_kill = resolve_handle(u) != 0;
    }
    if (frame > c.kill_frame && live && header(u).state < 32) seen.states |= 1u << header(u).state;
    if (frame == FRAMES) {
      seen.alive = live;
      seen.state = live ? header(u).state : -1;
    }
    return frame == FRAMES;
  };
  run_frame_loop(single_level_update_routine_word(), single_level_frame_routine_word(),
                 single_level_render_routine_word());
  ASSERT_EQ(g_level_frame_count, FRAMES);

  for (size_t k = 0; k < seen.aims.size(); ++k) {
    const Vec3 d{seen.aims[k].x - c.aim_at.x, seen.aims[k].y - c.aim_at.y, seen.aims[k].z - c.aim_at.z};
    EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 3.5f) << "aim record " << k;
  }
  if (c.one_request) {
    EXPECT_EQ(seen.spent[0], c.spent[0]);
    EXPECT_EQ(seen.spent[1], c.spent[1]);
  }
  EXPECT_EQ(seen.launched, c.launched && c.launches);
  if (c.effect) {
    EXPECT_EQ(seen.effects, c.effects);
    if (c.ahead > 0) {
      EXPECT_GT(seen.effect_z, c.ahead);
    }
  }
  if (c.death != Death::BURNS_OUT) {
    EXPECT_EQ(seen.state_at_kill, c.state);
  }
  switch (c.death) {
    case Death::AT_ONCE:
      EXPECT_TRUE(seen.alive_at_kill);
      EXPECT_FALSE(seen.alive_after_kill);
      break;
    case Death::FADES:
    case Death::WRECKED:
      EXPECT_TRUE(seen.alive_after_kill);
      EXPECT_FALSE(seen.alive);
      EXPECT_EQ(seen.states, c.death == Death::FADES ? 0b110u : 0b10u);
      break;
    case Death::GOES:
      EXPECT_TRUE(seen.alive_after_kill);
      EXPECT_FALSE(seen.alive);
      break;
    case Death::BURNS_OUT:
      EXPECT_FALSE(seen.alive_at_kill);
      break;
    case Death::LIVES:
      EXPECT_TRUE(seen.alive);
      EXPECT_EQ(seen.state, c.state);
      break;
  }
  destroy_object(u);
  destroy_object(target);
  tick(33);
  for (uint32_t h : children) EXPECT_EQ(resolve_handle(h), 0u) << "a child of class " << c.slot;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, SingleClassLevel, testing::ValuesIn(CLASS_CASES),
                         [](const testing::TestParamInfo<ClassCase>& i) {
                           return "Class" + std::to_string(i.param.slot) + i.param.variant;
                         });

}  // namespace
