// The armed units: their class data by class, the set-up with three weapons, the aim rig's pose
// and the weapon modes, the fire routine of each mode under the live projectile budget, the road
// from alive through dying and sinking, and, through the real frame loop, a unit of a level that
// aims its rig at its target and fires.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/sound_cue.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/sound_layer.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/object_framework/weapons.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entities/families_c_to_g/action_channel_check.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace weapon_test;
using model_test::translation;

constexpr uint32_t SLOTS[] = {64, 31, 54, 12};
constexpr uint32_t TARGET_CLASS = 60;
constexpr uint32_t RECORDER_CLASS = 62;

// The unit's pose nodes (parent the root) and their names; the rig items drive nodes 1 to 3.
struct PoseShape {
  Vec3 at;
  const char* name;
};
constexpr PoseShape POSES[] = {
    {{0, 1, 0}, "root"},           {{0, 2, 0}, "rig pose 0"},    {{0, 2, 1}, "rig pose 1"},
    {{0, 3, 0}, "rig pose 2"},     {{0, 0, 0}, "reference"},     {{1, 1, 0}, "armed%02u_damage0"},
    {{-1, 1, 0}, "armed%02u_damage1"}, {{1, 2, 1}, "armed%02u_muzzle0"}, {{-1, 2, 1}, "armed%02u_muzzle1"},
    {{1, 1, 1}, "armed%02u_launch0"}, {{-1, 1, 1}, "armed%02u_launch1"}, {{0, 1, 1}, "armed%02u_launch2"},
};
constexpr int32_t POSE_COUNT = static_cast<int32_t>(sizeof POSES / sizeof POSES[0]);
constexpr int16_t REFERENCE = 4, DAMAGE0 = 5, DAMAGE1 = 6, MUZZLE0 = 7, LAUNCH0 = 9, LAUNCH2 = 11;

class ArmedUnits : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    for (const uint32_t cls : {66u, 68u, 0u, 10u, 86u, 87u}) add_effect_class(cls);
    plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);  // the fire cone
    plant(TIMER_DAMAGE_FACTOR_ADDR, 0.1f);
    register_family_c(group_table_entry(ENTITY_GROUP));
    for (const uint32_t cls : {70u, 71u}) add_test_class(cls, {});  // what the launchers launch
    add_test_class(TARGET_CLASS, {});  // installs the registry
    add_class(ENTITY_GROUP, RECORDER_CLASS, 64);  // records the messages it gets (before any entity is made)
    for (const uint32_t slot : SLOTS) make_models(slot);
    for (const uint32_t w : {5u, 6u}) guest_ref<WeaponCommonTuning>(weapon_tuning(w)).interval = 0;
    a_tuning(27).common.cost = 3.0f;
    a_tuning(27).common.interval = 0;
    init_counter_limits();
  }
  std::string name(const char* format, uint32_t slot, uint32_t k = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, slot, k);
    return buf;
  }
  void make_models(uint32_t slot) {
    std::vector<model_test::NodeShape> nodes;
    for (int32_t i = 0; i < POSE_COUNT; ++i) nodes.push_back({i ? 0 : -1, translation(POSES[i].at.x, POSES[i].at.y, POSES[i].at.z)});
    const uint32_t def = models_.definition(name("armed%02u", slot), nodes);
    ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
    for (int32_t i = 4; i < POSE_COUNT; ++i) {
      PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
      std::snprintf(n.pose_name, sizeof n.pose_name, POSES[i].name, slot);
    }
    d.node_count = 4;
    std::snprintf(d.node_list[0].node_name, 32, "pad");
    for (int32_t k = 1; k <= 3; ++k) {
      std::snprintf(d.node_list[k].node_name, 32, "armed%02u_rig%d", slot, k - 1);
      d.node_list[k].parent = k;
    }
    std::vector<int32_t> map(POSE_COUNT, -1);
    std::vector<model_test::Key> keys;
    for (const PoseShape& p : POSES) keys.push_back({{0, 0, 0, 1}, {p.at.x, p.at.y, p.at.z}});
    for (uint32_t k = 0; k < 36; ++k) anims_[slot][k] = models_.clip(name("armed%02u_anim%02u", slot, k), 31, 30.0f, map, keys);
    pose_[slot] = models_.clip(name("armed%02u_aim", slot), 11, 30.0f, map, keys);
    for (uint32_t k = 0; k < 2; ++k) death_[slot][k] = models_.clip(name("armed%02u_death%u", slot, k), 31, 30.0f, map, keys);
  }
  FamilyCClassData& data(uint32_t slot) { return guest_ref<FamilyCClassData>(family_c_class_data(slot)); }
  FamilyCBody& unit(uint32_t h) { return guest_ref<FamilyCBody>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  ModelInstance& model_of(uint32_t h) { return models_.inst(unit(h).head.model); }
  uint32_t acquired(uint32_t group, uint32_t cls) {
    return static_cast<uint32_t>(guest_ref<ClassDescriptor>(class_descriptor_of(group, cls)).acquire_count);
  }
  uint32_t from_level(uint32_t slot, const Vec3& at) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = at, .side = 1}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  // Channels of the unit's model that play its class's pose animation, and those of them fading.
  int pose_channels(uint32_t h, bool fading = false) {
    int n = 0;
    for (int32_t i = 0; i < model_of(h).channel_count; ++i) {
      const AnimChannel& c = model_of(h).channels[i];
      if (c.animation == pose_[handle_class(h)] && (!fading || (c.flags & 0x50) == 0x50)) ++n;
    }
    return n;
  }
  uint32_t anims_[128][36] = {};
  uint32_t pose_[128] = {};
  uint32_t death_[128][2] = {};
};

// Per class: the block's words, the damage table's seven records in falling order on their
// nodes with two dying animations, both launcher blocks, the nine classes acquired once for two
// acquires; class 54's cue counters start again at each load and only its units carry the table.
// The last release empties the animation set and the dying handles while the records and the
// launcher blocks stay; the next load builds the table again from zero.
TEST_F(ArmedUnits, EachClassLoadsItsTablesAndLauncherBlocks) {
  for (const uint32_t slot : SLOTS) {
    SCOPED_TRACE(slot);
    const ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, slot));
    EXPECT_EQ(d.body_size, sizeof(FamilyCBody));
    EXPECT_EQ(d.handler, family_c_handle_message_routine_word());
    if (slot == 54) data(54).cues[1].count = 2;
    // The nine classes the load takes (the three weapons, then six effect classes), once each.
    constexpr uint32_t TAKEN[][2] = {{3, 27}, {3, 5}, {3, 6}, {4, 66}, {4, 68}, {4, 0}, {4, 10}, {4, 86}, {4, 87}};
    uint32_t before[9];
    for (int i = 0; i < 9; ++i) before[i] = acquired(TAKEN[i][0], TAKEN[i][1]);
    ASSERT_EQ(acquired(ENTITY_GROUP, slot), 0u);
    data(slot).b.anims.footstep_sounds.cursor = 5;  // left over: the load starts the set from zero
    acquire_class(ENTITY_GROUP, slot);
    acquire_class(ENTITY_GROUP, slot);
    const FamilyCClassBlock& b = data(slot).b;
    // The class has no landing or footstep sounds.
    for (const ResourceHandleList* l : {&b.anims.landing_sounds, &b.anims.footstep_sounds}) {
      EXPECT_EQ(l->count, 0);
      EXPECT_EQ(l->cursor, 0);
      EXPECT_EQ(l->handles[15], 0u);
    }
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(acquired(TAKEN[i][0], TAKEN[i][1]), before[i] + 1) << TAKEN[i][0] << " " << TAKEN[i][1];
    EXPECT_EQ(b.block.damage_effects, family_c_class_data(slot) + offsetof(FamilyCClassBlock, damage));
    EXPECT_EQ(b.block.motion_anim_set, family_c_class_data(slot) + offsetof(FamilyCClassBlock, anims));
    EXPECT_EQ(b.block.actor_info_word, 1u);
    EXPECT_EQ(b.anims.slot_30, anims_[slot][30]);
    EXPECT_EQ(b.aim_pose_anim, pose_[slot]);
    struct Stage {
      float threshold;
      int16_t cls, count, node;
    };
    const Stage stages[] = {{0.5f, 66, 1, DAMAGE0},   {0.5f, 86, 1, DAMAGE0},   {0.3f, 68, 1, DAMAGE1},
                            {0.0f, 0, 2, REFERENCE},  {-0.2f, 0, 4, REFERENCE}, {-0.2f, 10, 1, REFERENCE},
                            {-0.2f, 87, 1, REFERENCE}};
    ASSERT_EQ(b.damage.entry_count, 7);
    for (int i = 0; i < 7; ++i) {
      EXPECT_FLOAT_EQ(b.damage.entries[i].threshold, stages[i].threshold) << i;
      EXPECT_EQ(b.damage.entries[i].effect_class, stages[i].cls) << i;
      EXPECT_EQ(b.damage.entries[i].effect_count, stages[i].count) << i;
      EXPECT_EQ(b.damage.entries[i].node, stages[i].node) << i;
    }
    EXPECT_EQ(b.damage.death_anim_count, 2);
    EXPECT_EQ(b.damage.alt_death_anim_count, 0);
    EXPECT_EQ(b.damage.death_anims[1].animation, death_[slot][1]);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(b.damage.death_anims[k].repeats, 1) << k;  // each plays once
    EXPECT_EQ(b.primary_muzzle_nodes[0], MUZZLE0);
    EXPECT_EQ(b.launcher_a_nodes[1], LAUNCH0 + 1);
    const WeaponBParams& a = b.launcher_a_params;
    const WeaponBParams& p = b.launcher_b_params;
    EXPECT_EQ(a.launcher_count, 2);
    EXPECT_EQ(a.second_count, 4);
    EXPECT_EQ(a.launcher_nodes[0], LAUNCH0);
    EXPECT_EQ(a.launcher_nodes[2], -1);
    EXPECT_FLOAT_EQ(a.offsets[1].x, 0.33f);
    EXPECT_FLOAT_EQ(a.offsets[4].x, -1.0f);
    EXPECT_FLOAT_EQ(a.offsets[7].x, 1.0f);
    EXPECT_EQ(p.launcher_count, 1);
    EXPECT_EQ(p.second_count, 3);
    EXPECT_EQ(p.launcher_nodes[0], LAUNCH2);
    EXPECT_EQ(p.launcher_nodes[1], -1);
    EXPECT_FLOAT_EQ(p.offsets[2].x, -0.33f);
    EXPECT_EQ(p.offsets[3].x, 0.0f);  // the single node's fourth point stays at the origin
    EXPECT_EQ(p.directions[15].z, 1.0f);
    // Every point's offset along x, in point order: the first launcher's eight, the second's three.
    const float a_offsets[8] = {1.0f, 0.33f, -0.33f, -1.0f, -1.0f, -0.33f, 0.33f, 1.0f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(a.offsets[k].x, a_offsets[k]) << k;
    const float b_offsets[3] = {1.0f, 0.33f, -0.33f};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p.offsets[k].x, b_offsets[k]) << k;
    for (int k = 8; k < WEAPON_B_ENTRIES; ++k) EXPECT_EQ(a.offsets[k].x, 0.0f) << k;  // past its eight points
    if (slot == 54) {
      EXPECT_EQ(data(54).cues[1].count, 0);
    }

    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    EXPECT_EQ(unit(u).head.speech_table, slot == 54 ? entity_slot54_cue_table() : 0u);
    destroy_object(u);
    tick(33);

    release_class(ENTITY_GROUP, slot);
    release_class(ENTITY_GROUP, slot);
    const uint32_t held = acquired(3, 27);  // the gun the unit made holds its class too
    int32_t anim_refs[36];
    for (uint32_t k = 0; k < 36; ++k) anim_refs[k] = resource_ref_count(anims_[slot][k]);
    const int32_t pose_refs = resource_ref_count(pose_[slot]);
    // A footstep sound (the pose clip, found once more) is given back once, by its list alone.
    const uint32_t step = find_or_load_resource(VMF_TYPE, models_.text(name("armed%02u_aim", slot)));
    ASSERT_EQ(step, pose_[slot]);
    data(slot).b.anims.footstep_sounds.handles[0] = step;
    data(slot).b.anims.footstep_sounds.count = 1;
    release_class(ENTITY_GROUP, slot);  // the unit's own acquire
    for (uint32_t k = 0; k < 36; ++k) EXPECT_EQ(resource_ref_count(anims_[slot][k]), anim_refs[k] - 1) << k;
    EXPECT_EQ(resource_ref_count(pose_[slot]), pose_refs - 1);
    EXPECT_EQ(data(slot).b.anims.slot_30, 0u);
    EXPECT_EQ(data(slot).b.anims.walk_speed_top, 0u);
    EXPECT_EQ(data(slot).b.damage.death_anims[0].animation, 0u);
    EXPECT_EQ(data(slot).b.damage.entry_count, 7);
    EXPECT_EQ(data(slot).b.launcher_b_params.launcher_count, 1);
    EXPECT_EQ(acquired(3, 27), held - 1);
    acquire_class(ENTITY_GROUP, slot);
    EXPECT_EQ(data(slot).b.damage.entry_count, 7);
    release_class(ENTITY_GROUP, slot);
  }
}

// A registration again (the class data kept) writes the names anew inside each class's data and
// nothing past its end. The bytes after a block's end belong to whatever the heap put there; a
// pattern planted there survives, except where another class's data (written anew itself) lies.
TEST_F(ArmedUnits, RegisteringAgainWritesNothingPastTheClassData) {
  constexpr uint32_t SIZE = sizeof(FamilyCClassData), SPAN = 2 * FAMILY_C_NAME_BYTES;
  const auto inside_class_data = [](uint32_t from, uint32_t to) {
    for (const uint32_t slot : SLOTS) {
      const uint32_t d = family_c_class_data(slot);
      if (from < d + SIZE && d < to) return true;
    }
    return false;
  };
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
  for (const uint32_t slot : SLOTS) {
    const uint32_t end = family_c_class_data(slot) + SIZE;
    if (inside_class_data(end, end + SPAN)) continue;
    const uint8_t* at = static_cast<const uint8_t*>(g2h(end));
    kept.emplace_back(end, std::vector<uint8_t>(at, at + SPAN));
    std::memset(g2h(end), 0x5A, SPAN);
  }
  ASSERT_FALSE(kept.empty());  // the block highest in memory has none after it
  register_family_c(group_table_entry(ENTITY_GROUP));
  for (const auto& [end, bytes] : kept) {
    const uint8_t* at = static_cast<const uint8_t*>(g2h(end));
    EXPECT_EQ(std::count(at, at + SPAN, 0x5A), static_cast<std::ptrdiff_t>(SPAN)) << std::hex << end;
    std::memcpy(g2h(end), bytes.data(), SPAN);
  }
  for (const uint32_t slot : SLOTS) {
    char name[FAMILY_C_NAME_BYTES];
    std::snprintf(name, sizeof name, FAMILY_C_LAUNCH_NAME, slot, 2u);
    EXPECT_STREQ(data(slot).launch[2], name) << slot;
  }
}

// Weapons that cannot be made (their classes' pools full and fixed) give no class data: the set-up
// and every weapon mode leave both supply words at 0.
TEST_F(ArmedUnits, WeaponsThatCannotBeMadeLeaveTheSupplyWordsZero) {
  const RefusedClasses refused(WEAPON_GROUP, {27, 5, 6});
  const uint32_t u = from_level(64, {0, 0, 0});
  ASSERT_NE(u, 0u);
  EXPECT_EQ(resolve_handle(unit(u).primary_weapon), 0u);
  EXPECT_EQ(unit(u).head.primary_supply_word, 0u);
  EXPECT_EQ(unit(u).head.secondary_supply_word, 0u);
  for (const int32_t mode : {1, 2, 0}) {
    SCOPED_TRACE(mode);
    family_c_set_mode(resolve_handle(u), mode);
    EXPECT_EQ(unit(u).head.primary_supply_word, 0u);
    EXPECT_EQ(unit(u).head.secondary_supply_word, 0u);
  }
  destroy_object(u);
  tick(33);
}

// A class whose first registration found no memory for its data has no record: its units (of
// class 54 too) carry neither a record nor a cue table, so no cue is ever read from a stray word.
TEST_F(ArmedUnits, AClassRegisteredWithoutMemoryMakesUnitsWithoutRecordOrCueTable) {
  entity_families_state().family_c_data[54] = 0;  // as before its first registration
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  {
    const FailingGuestAllocation refused(1, FailingGuestAllocation::Kind::Heap);
    entity_slot54_register(registry);
  }
  install_class_registry(ENTITY_GROUP, registry);  // the registered class starts with an empty pool
  ASSERT_EQ(family_c_class_data(54), 0u);
  EXPECT_EQ(entity_slot54_cue_table(), 0u);
  const uint32_t u = from_level(54, {0, 0, 0});
  ASSERT_NE(u, 0u);
  EXPECT_EQ(unit(u).family_block, 0u);
  EXPECT_EQ(unit(u).head.speech_table, 0u);
  EXPECT_EQ(unit(u).head.model, 0u);
  destroy_object(u);
  tick(33);
}

// The set-up: the gun of class 27 on the model with its two muzzles (pattern 3), both launchers
// drawing on the second reserve with their blocks, the slots of mode 0. Engaging twice plays the
// pose once; the weapon modes step 0, 1, 2, 0 on the step request only, each with its fire
// routine and launcher data; the current mode again changes nothing (not even the pose); a mode
// change while the rig is raised restarts the pose; an unknown mode is stored and keeps the
// routines, and the next step goes to mode 0.
TEST_F(ArmedUnits, TheRigAndTheWeaponModesFollowTheirMessages) {
  const uint32_t u = from_level(64, {0, 0, 0});
  ASSERT_NE(u, 0u);
  tick(33);
  FamilyCBody& b = unit(u);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(handle_class(b.primary_weapon), 27u);
  EXPECT_EQ(handle_class(b.launcher_a), 5u);
  EXPECT_EQ(handle_class(b.launcher_b), 6u);
  const WeaponABody& gun = a_body(b.primary_weapon);
  EXPECT_EQ(gun.fire_pattern, 3);
  EXPECT_EQ(gun.muzzle_count, 2);
  EXPECT_EQ(gun.muzzle_nodes[1], MUZZLE0 + 1);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(b.launcher_b)).params.launcher_nodes[0], LAUNCH2);
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(b.launcher_a)).model, 0u);
  // No weapon of the three sits on a node of its own or shows a muzzle flash: the gun fires from
  // its muzzle entries and the launchers from their blocks' nodes.
  for (const uint32_t w : {b.primary_weapon, b.launcher_a, b.launcher_b}) {
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(w)).muzzle_node, -1) << handle_class(w);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(w)).flash_node, -1) << handle_class(w);
  }
  EXPECT_EQ(b.head.motion_routine, guest_addr::motion_update_callback);
  EXPECT_EQ(b.head.flagged_routine, entity_aim_nodes_track_single_routine_word());
  EXPECT_EQ(b.head.flags & 0x10400u, 0x10400u);
  const uint32_t launcher_a_data = guest_read<uint32_t>(resolve_handle(b.launcher_a));
  const uint32_t launcher_b_data = guest_read<uint32_t>(resolve_handle(b.launcher_b));

  // The alive state answers 1 to each message it handles.
  EXPECT_EQ(send_message(MSG_DEACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(pose_channels(u), 0);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(pose_channels(u), 1);
  for (int32_t k = 0; k < 3; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u) << k;
  // The class's rig as loaded: only its first record leaves the pitch out, and none is on. Records
  // 0, 1 and 2 drive the items of the first, third and second rig name (items 1, 3 and 2).
  const ModelInstance& rig = models_.inst(data(64).b.template_model);
  ASSERT_EQ(rig.aim_count, 3);
  constexpr int32_t RIG_ITEM[] = {1, 3, 2};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rig.aims[k].flags, k == 0 ? AIM_DROP_PITCH : 0u) << k;
    EXPECT_EQ(rig.aims[k].node, RIG_ITEM[k]) << k;
  }

  struct Step {
    uint32_t message, word;
    int32_t mode;
    uint32_t fire, launcher_data;
    int poses, fading;  // pose channels afterwards, and of them fading
  };
  const Step steps[] = {
      {MSG_MODE_REQUEST, 1, 0, entity_slot22_fire_routine_word(), launcher_a_data, 1, 0},  // not the step word
      {MSG_MODE_REQUEST, 2, 1, fire_primary_and_launcher_b_routine_word(), launcher_b_data, 2, 1},
      {MSG_MODE_REQUEST, 2, 2, entity_weapon_fire_callback_routine_word(), 0, 3, 2},
      {MSG_SET_WEAPON_MODE, 2, 2, entity_weapon_fire_callback_routine_word(), 0, 3, 2},  // the same mode
      {MSG_SET_WEAPON_MODE, 5, 5, entity_weapon_fire_callback_routine_word(), 0, 4, 3},
      {MSG_MODE_REQUEST, 2, 0, entity_slot22_fire_routine_word(), launcher_a_data, 5, 4},
      // The first word past the last mode is unknown too: mode 0's routine and launcher stay.
      {MSG_SET_WEAPON_MODE, 3, 3, entity_slot22_fire_routine_word(), launcher_a_data, 6, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.message << " " << s.word);
    EXPECT_EQ(send_message_word(s.message, 0, u, s.word), 1u);
    EXPECT_EQ(unit(u).weapon_mode, s.mode);
    EXPECT_EQ(unit(u).head.fire_routine, s.fire);
    EXPECT_EQ(unit(u).head.secondary_supply_word, s.launcher_data);
    EXPECT_EQ(pose_channels(u), s.poses);
    EXPECT_EQ(pose_channels(u, true), s.fading);
  }
  // A mode past the three has no fire routine of its own.
  for (const int32_t mode : {-1, 3, 5}) EXPECT_EQ(family_c_fire_routine(mode), 0u) << mode;
  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  EXPECT_EQ(unit(u).head.flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u) << k;
  const int poses = pose_channels(u);
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);  // lowered: the mode changes, no pose plays
  EXPECT_EQ(unit(u).weapon_mode, 1);
  EXPECT_EQ(pose_channels(u), poses);
  // The model query is answered in any state (by DEFAULT_STATE).
  GuestStackFrame f;
  const uint32_t word = f.alloc<uint32_t>();
  send_message(MSG_GET_INSTANCE, 0, u, word, 4);
  EXPECT_EQ(guest_read<uint32_t>(word), unit(u).head.model);
}

// 1008 plays the class's action animation (its animation 30) once over the others, as a partial
// channel blended in over 250 ms at priority 5.
TEST_F(ArmedUnits, TheActionAnimationPlaysOnceAsAPartialChannelAtPriorityFive) {
  for (const uint32_t slot : {12u, 54u}) {
    SCOPED_TRACE(slot);
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    ASSERT_EQ(model_find_anim_channel(unit(u).head.model, anims_[slot][30]), 0u);
    EXPECT_EQ(send_message(MSG_PLAY_ACTION_ANIM, 0, u, 0, 0), 1u);
    families_test::expect_action_channel(unit(u).head.model, anims_[slot][30]);
    destroy_object(u);
    tick(33);
  }
}

// A link from a player object makes the sender the unit's player object and is answered with
// link code 1.
TEST_F(ArmedUnits, ALinkIsAnsweredWithCodeOne) {
  std::vector<uint32_t> codes;
  g_handler_behaviour = [&codes](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK && data && m.length == 4) codes.push_back(guest_read<uint32_t>(data));
    return 1;
  };
  const uint32_t player = create(ENTITY_GROUP, RECORDER_CLASS);
  const uint32_t u = from_level(31, {2, 0, -3});
  tick(33);
  EXPECT_EQ(send_message(MSG_LINK, player, u, 0, 0), 1u);
  EXPECT_EQ(unit(u).head.player_object, player);
  EXPECT_EQ(codes, std::vector<uint32_t>{1});
  g_handler_behaviour = nullptr;
}

// Each mode's fire routine with both requests and a target ahead: the gun fires in every mode;
// mode 0 asks the first launcher for eight at its one target, mode 1 the second for four, mode 2
// no launcher. The budget counts the launches; a target behind the unit gets no launch.
TEST_F(ArmedUnits, EachWeaponModeFiresItsOwnLauncherInsideTheCone) {
  const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
  body(ahead).reference_point = {0, 1, 40};
  body(behind).reference_point = {0, 1, -40};
  struct Case {
    int32_t mode;
    uint32_t target;
    uint32_t launched;  // budget units
    uint32_t cls;       // the class that appears
  };
  const Case cases[] = {{0, ahead, 8, 70}, {1, ahead, 4, 71}, {2, ahead, 0, 0}, {1, behind, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.target == behind ? " behind" : ""));
    const uint32_t u = from_level(31, {0, 0, 0});  // fresh weapons for each case
    ASSERT_NE(u, 0u);
    tick(33);
    init_counter_limits();
    family_c_set_mode(resolve_handle(u), c.mode);
    link_set_target(u, resolve_handle(u), c.target, 0);
    const int32_t made70 = desc(ENTITY_GROUP, 70).live_count, made71 = desc(ENTITY_GROUP, 71).live_count;
    unit(u).head.primary_supply = 50.0f;
    unit(u).head.secondary_supply = 50.0f;
    message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
    unit(u).head.flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(50.0f - unit(u).head.primary_supply, 3.0f);  // the gun, one shot
    EXPECT_EQ(projectile_budget().live, c.launched);
    EXPECT_EQ(desc(ENTITY_GROUP, 70).live_count > made70, c.cls == 70);
    EXPECT_EQ(desc(ENTITY_GROUP, 71).live_count > made71, c.cls == 71);
    destroy_object(u);
    tick(33);
  }
}

// Mode 1's launcher request as the second launcher receives it: four shots of value 2 at the one
// target, with the unit's fire-option bit.
TEST_F(ArmedUnits, TheSecondLauncherIsAskedForFourShotsOfValueTwo) {
  const uint32_t ahead = spawn({{0, 0, 40}});
  body(ahead).reference_point = {0, 1, 40};
  const uint32_t u = from_level(31, {0, 0, 0});
  ASSERT_NE(u, 0u);
  tick(33);
  init_counter_limits();
  family_c_set_mode(resolve_handle(u), 1);
  link_set_target(u, resolve_handle(u), ahead, 0);
  std::vector<LimitedFireRequestRecord> asked;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_SALVO_REQUEST && m.length == sizeof(LimitedFireRequestRecord))
      asked.push_back(guest_read<LimitedFireRequestRecord>(data));
    return 1;
  };
  const uint32_t launcher = unit(u).launcher_b;
  unit(u).launcher_b = create(ENTITY_GROUP, RECORDER_CLASS);  // in place of the launcher
  unit(u).head.secondary_supply = 50.0f;
  message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
  unit(u).head.flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY | ENTITY_FLAG_FIRE_OPTION;
  tick(33);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].quantity, 4);
  EXPECT_EQ(asked[0].value, 2u);
  EXPECT_EQ(asked[0].count, 1);
  EXPECT_EQ(asked[0].list[0], ahead);
  EXPECT_EQ(asked[0].mode, ENTITY_FLAG_FIRE_OPTION);
  g_handler_behaviour = nullptr;
  destroy_object(unit(u).launcher_b);
  unit(u).launcher_b = launcher;
  destroy_object(u);
}

// A kill sends the unit dying with its class's dying time added; a draw above its sink chance
// sinks it (hits swallowed, out of the query tree), and its timer destroys it with its weapons.
// A draw at or below the chance damages it instead and it stays dying with its timer stopped.
TEST_F(ArmedUnits, DyingUnitsSinkAboveTheirChanceOrDamageThemselves) {
  for (const float chance : {-1.0f, 2.0f}) {
    SCOPED_TRACE(chance);
    std::memcpy(&data(12).values[60], &chance, 4);
    const uint32_t u = from_level(12, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    const uint32_t weapons[3] = {unit(u).primary_weapon, unit(u).launcher_a, unit(u).launcher_b};
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    damage(u, 100.5f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    EXPECT_EQ(unit(u).head.flags & ENTITY_FLAG_RUN_FLAGGED, 0u);  // leaving the alive state lowered the rig
    EXPECT_GT(header(u).timer_ms, 500 - 33);
    for (int i = 0; i < 200 && header(u).state == 1 && header(u).timer_ms >= 0; ++i) tick(33);
    if (chance > 1.0f) {
      EXPECT_EQ(header(u).state, 1);
      EXPECT_LT(header(u).timer_ms, 0);
      EXPECT_LT(unit(u).head.hit_points, -0.5f);  // the timer damage
      destroy_object(u);
      tick(33);
      continue;
    }
    ASSERT_EQ(header(u).state, 2);
    const float hp = unit(u).head.hit_points;
    damage(u, 50.0f);
    EXPECT_EQ(unit(u).head.hit_points, hp);
    const uint32_t body = resolve_handle(u);
    for (int i = 0; i < 200 && resolve_handle(u); ++i) tick(33);
    EXPECT_EQ(resolve_handle(u), 0u);
    for (const uint32_t w : weapons) EXPECT_EQ(resolve_handle(w), 0u);
    // The destroy cleared each weapon's word in the body (the pool slot keeps its memory).
    for (const size_t at :
         {offsetof(FamilyCBody, primary_weapon), offsetof(FamilyCBody, launcher_a), offsetof(FamilyCBody, launcher_b)})
      EXPECT_EQ(guest_read<uint32_t>(body + static_cast<uint32_t>(at)), 0u) << at;
  }
}

// Class 54's two hit cues serve the kill occasion: a unit of it that kills two enemies speaks
// each cue once (the least played is chosen each time); each cue is spoken twice at most, so a
// fifth kill is silent.
TEST_F(ArmedUnits, AClass54KillerSpeaksEachOfItsHitCuesInTurnTwiceAtMost) {
  set_sound_off(1);  // the sound layer does nothing and reports ready
  sound_cue_set_enabled(1);
  const uint32_t u = from_level(54, {0, 0, 0});
  ASSERT_NE(u, 0u);
  tick(33);
  for (int kill = 0; kill < 5; ++kill) {
    SCOPED_TRACE(kill);
    plant<int32_t>(SOUND_CUE_STATE_ADDR, SOUND_CUE_IDLE);
    const uint32_t t = spawn({.position = {4.0f + kill, 0, -3}, .hit_points = 10, .side = 2}, TARGET_CLASS);
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(DamagePayload));
    guest_write(p, DamagePayload{0, u, 50.0f, 0, {}, {}});
    send_message(MSG_DAMAGE, 0, t, p, sizeof(DamagePayload));
    const int played = data(54).cues[0].count + data(54).cues[1].count;
    EXPECT_EQ(played, std::min(kill + 1, 4));
    EXPECT_LE(std::abs(data(54).cues[0].count - data(54).cues[1].count), 1);
    EXPECT_EQ(guest_read<int32_t>(SOUND_CUE_STATE_ADDR), kill < 4 ? SOUND_CUE_REQUESTED : SOUND_CUE_IDLE);
  }
  set_sound_off(0);
}

class ArmedUnitLevel : public ArmedUnits {
 protected:
  void SetUp() override {
    ArmedUnits::SetUp();
    scripted_frames_start();
  }
  void TearDown() override {
    scripted_frames_stop();
    ArmedUnits::TearDown();
  }
};

// A level stream from the level builder holds a target and an armed unit. Through the real frame
// loop the unit is engaged, points its three rig records at its target's reference point, and
// fires: the gun once and the first launcher's salvo of eight, counted in the live budget.
TEST_F(ArmedUnitLevel, AUnitAimsItsRigAtItsTargetAndFiresThroughTheFrameLoop) {
  LevelStreamWriter w;
  level::write_entry(w, level::entity({.cls = TARGET_CLASS, .position = {6, 0, 50}, .side = -1}));
  level::write_entry(w, level::entity({.cls = 64, .position = {0, 0, 0}, .side = 1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t target = load_object_record(stream), u = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(resolve_handle(target), 0u);
  ASSERT_NE(resolve_handle(u), 0u);
  body(target).reference_point = {6, 1, 50};
  struct Seen {
    Vec3 aims[3]{};
    float spent = 0;
    uint32_t budget = 0;
    int32_t launched = 0;
  } seen;
  constexpr int ENGAGE = 2, FIRE = 5, FRAMES = 12;
  int frames = 0;
  run_scripted_frames([&](int frame) {
    frames = frame;
    if (frame == ENGAGE) {
      link_set_target(u, resolve_handle(u), target, 0);
      send_message(MSG_ACTIVATE, 0, u, 0, 0);
    }
    if (frame == FIRE) {
      message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
      unit(u).head.primary_supply = 50.0f;
      unit(u).head.flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    }
    if (frame == FIRE + 2) {
      for (int k = 0; k < 3; ++k) seen.aims[k] = model_of(u).aims[k].target;
      seen.spent = 50.0f - unit(u).head.primary_supply;
      seen.budget = projectile_budget().live;
      seen.launched = desc(ENTITY_GROUP, 70).live_count;
    }
    return frame == FRAMES;
  });
  ASSERT_EQ(frames, FRAMES);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(seen.aims[k].x, 6.0f, 1e-3);
    EXPECT_NEAR(seen.aims[k].y, 1.0f, 1e-3);
    EXPECT_NEAR(seen.aims[k].z, 50.0f, 1e-3);
  }
  EXPECT_EQ(seen.spent, 3.0f);
  EXPECT_EQ(seen.budget, 8u);
  EXPECT_GT(seen.launched, 0);
}

}  // namespace
