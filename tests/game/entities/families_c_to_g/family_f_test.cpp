// The armed movers with three modes (entity classes 55 and 41): their class data and its load and
// unload, the set-up from a level record, the mode changes with their effects and camera codes,
// the weapon-mode cycle, the aim of the three aim nodes, the fire routines, the lost-target rule,
// the wreck and the collapse, and one mover through the real frame loop.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entities/families_c_to_g/action_channel_check.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

std::vector<std::string> g_loads;

// Recording class loads and unloads of the group-4 classes the movers and their weapons acquire.
#define MOVER_TEST_EFFECTS(X) X(58) X(65) X(53) X(54) X(56) X(47) X(41) X(31) X(36) X(37) X(66) X(71) X(0) X(16) X(26) X(86)
#define MOVER_TEST_RECORDER(s)                                  \
  void mover_fx##s##_load() { g_loads.push_back("load " #s); }  \
  void mover_fx##s##_unload() { g_loads.push_back("unload " #s); }
MOVER_TEST_EFFECTS(MOVER_TEST_RECORDER)
#undef MOVER_TEST_RECORDER

// The camera codes the player object received in MSG_LINK.
std::vector<uint32_t> g_codes;

}  // namespace

#define MOVER_TEST_WORDS(s)                            \
  GUEST_ROUTINE_SYNTHETIC(mover_fx##s##_load, cdecl);  \
  GUEST_ROUTINE_SYNTHETIC(mover_fx##s##_unload, cdecl);
MOVER_TEST_EFFECTS(MOVER_TEST_WORDS)
#undef MOVER_TEST_WORDS

namespace {

using namespace weapon_test;
using model_test::translation;

constexpr uint32_t TARGET_CLASS = 60;
constexpr uint32_t FX = 4;
// The pose nodes of both classes' models, by index: the root, three aim poses, then the named
// nodes the class load looks up.
struct Pose {
  Vec3 at;
  const char* name;
};
const Pose POSES[] = {
    {{0, 1, 0}, "root"},           {{0, 2, 0}, "aim0 pose"},      {{0, 2, 1}, "aim1 pose"},
    {{1, 2, 0}, "aim2 pose"},      {{0, 0, 0}, "reference"},      {{0, 1, 1}, "mover_damage0"},
    {{0, 1, -1}, "mover_damage1"}, {{1, 1, 0}, "mover_weapon0"},  {{-1, 1, 0}, "mover_weapon1"},
    {{0, 3, 0}, "mover_weapon2"},  {{1, 0, 1}, "mover_effect0"},  {{-1, 0, 1}, "mover_effect1"},
    {{1, 0, -1}, "mover_effect2"}, {{-1, 0, -1}, "mover_effect3"}, {{2, 0, 0}, "mover_effect4"},
    {{-2, 0, 0}, "mover_effect5"}, {{0, 0, 2}, "mover_effect6"},  {{0, 0, -2}, "mover_effect7"},
    {{0, 4, 0}, "mover_effect8"},
};
constexpr int32_t REFERENCE = 4, DAMAGE_A = 5, DAMAGE_B = 6, WEAPON_NODE_0 = 7, EFFECT_NODE_0 = 10;
constexpr int32_t POSE_COUNT = static_cast<int32_t>(std::size(POSES));

class Movers : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    plant(FLOAT_FOUR_ADDR, 4.0f);            // the lead solve
    plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);   // the wreck's timer damage passes its last stage
    g_loads.clear();
    g_codes.clear();
    for (uint32_t cls : {31u, 36u, 37u, 66u, 71u, 0u, 16u, 26u, 86u, 58u, 65u, 47u}) add_effect_class(cls);
#define MOVER_TEST_ADD(s)                                                          \
  {                                                                                \
    ClassTraits t;                                                                 \
    t.handler = desc(FX, s).handler;                                               \
    t.class_load = mover_fx##s##_load_routine_word();                              \
    t.class_unload = mover_fx##s##_unload_routine_word();                          \
    add_class(FX, s, desc(FX, s).body_size, t);                                    \
  }
    MOVER_TEST_EFFECTS(MOVER_TEST_ADD)
#undef MOVER_TEST_ADD
    const uint32_t registry = group_table_entry(ENTITY_GROUP);
    register_family_f(registry);
    install_class_registry(ENTITY_GROUP, registry);
    for (uint32_t slot : {55u, 41u}) make_class_model(slot);
    add_test_class(TARGET_CLASS, {});
    add_class(PLAYER_GROUP, 0, 64);
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK && data) g_codes.push_back(guest_read<uint32_t>(data));
      return 1;
    };
    player_ = create(PLAYER_GROUP, 0);
  }
  void TearDown() override {
    g_handler_behaviour = nullptr;
    WeaponTest::TearDown();
  }

  static uint32_t ix(uint32_t slot) { return slot == 55 ? 0 : 1; }
  std::string name(const char* format, uint32_t slot, uint32_t k = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, slot, k);
    return buf;
  }
  void make_class_model(uint32_t slot) {
    std::vector<model_test::NodeShape> nodes;
    for (int32_t i = 0; i < POSE_COUNT; ++i) nodes.push_back({i ? 0 : -1, translation(POSES[i].at.x, POSES[i].at.y, POSES[i].at.z)});
    const uint32_t def = models_.definition(name("mover%02u", slot), nodes);
    ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
    for (int32_t i = 1; i < POSE_COUNT; ++i) {
      PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
      std::snprintf(n.pose_name, sizeof n.pose_name, "%s", POSES[i].name);
    }
    // The items the aim records drive: items 1 to 3 on pose nodes 1 to 3 (item 0 is none of them).
    d.node_count = 4;
    std::snprintf(d.node_list[0].node_name, 32, "pad");
    for (int32_t k = 1; k <= 3; ++k) {
      std::snprintf(d.node_list[k].node_name, 32, "mover%02u_aim%d", slot, k - 1);
      d.node_list[k].parent = k;
    }
    for (uint32_t k = 0; k < FAMILY_F_ANIMS; ++k) anims_[ix(slot)][k] = clip(name("mover%02u_anim%02u", slot, k), 31);
    deploy_[ix(slot)] = clip(name("mover%02u_deploy", slot), 11);
    for (uint32_t k = 0; k < FAMILY_F_DEATH_ANIMS; ++k) deaths_[ix(slot)][k] = clip(name("mover%02u_death%u", slot, k), 13 + 2 * static_cast<int32_t>(k));
  }
  uint32_t clip(const std::string& n, int32_t frames) {
    std::vector<int32_t> map(POSE_COUNT, -1);
    std::vector<model_test::Key> keys;
    for (const Pose& p : POSES) keys.push_back({{0, 0, 0, 1}, {p.at.x, p.at.y, p.at.z}});
    return models_.clip(n, frames, 30.0f, map, keys);
  }
  FamilyFClassData& data(uint32_t slot) { return guest_ref<FamilyFClassData>(family_f_class_data(slot)); }
  FamilyFBody& mover(uint32_t h) { return guest_ref<FamilyFBody>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)); }
  ModelInstance& model_of(uint32_t h) { return models_.inst(body(h).model); }
  uint32_t from_level(uint32_t slot, const Vec3& at, uint32_t mode) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = at, .initial_state = mode, .side = 1}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  uint32_t send(uint32_t id, uint32_t to, uint32_t word) { return send_message_word(id, 0, to, word); }
  void damage(uint32_t target, float amount, uint32_t attacker = 0) {
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(DamagePayload));
    guest_write(p, DamagePayload{0, attacker, amount, 0, {}, {}});
    send_message(MSG_DAMAGE, 0, target, p, sizeof(DamagePayload));
  }
  uint32_t class_data_of(uint32_t weapon) { return guest_read<uint32_t>(resolve_handle(weapon)); }
  std::vector<std::string> log(const char* what, std::initializer_list<int> classes) {
    std::vector<std::string> out;
    for (int c : classes) out.push_back(std::string(what) + " " + std::to_string(c));
    return out;
  }
  void link_to_target(uint32_t m, uint32_t t) { link_set_target(m, resolve_handle(m), t, 0); }
  bool aim_on(uint32_t h, int i) { return (model_of(h).aims[i].flags & AIM_ACTIVE) != 0; }

  uint32_t player_ = 0;
  uint32_t anims_[2][FAMILY_F_ANIMS] = {};
  uint32_t deploy_[2] = {};
  uint32_t deaths_[2][FAMILY_F_DEATH_ANIMS] = {};
};

// Over a terrain a new mover hangs a drop shadow under its model: the shape starts at the mover's
// position lowered by the class's height value.
TEST_F(Movers, TheDropShadowStartsBelowTheMoverByTheClassHeight) {
  register_ssh_type();
  ASSERT_NE(make_flat_terrain_object(0.0f), 0u);
  ASSERT_NE(terrain_resource(), 0u);
  const uint32_t height_at = data(55).record.block_0.collision_radius;
  ASSERT_NE(height_at, 0u);
  guest_write(height_at, 3.0f);
  const uint32_t m = from_level(55, {1, 7, 2}, 0xFFFFFFFFu);
  ASSERT_NE(resolve_handle(m), 0u);
  std::vector<Vec3> shapes;
  for (uint32_t i = 0; i < static_cast<uint32_t>(SSH_SLOTS); ++i)
    if (const uint32_t p = resource_record((SSH_TYPE << 16) | i);
        p && guest_ref<AttachedShape>(p).parent == body(m).model)
      shapes.push_back(guest_ref<AttachedShape>(p).head.position);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].x, 1.0f);
  EXPECT_EQ(shapes[0].y, 4.0f);
  EXPECT_EQ(shapes[0].z, 2.0f);
}

// Both classes register the shared handler over one record each, with one block per mode over the
// mode's own values (the reference node, the animation record and the plain 1 shared, the damage
// table the mode's own). The class load binds the template, the three aim records, the animation
// record, six damage stages and the death animations of each mode, and acquires the classes the
// entities make, the class's own first weapon first; the unload gives them back in the same order
// and zeroes the death animations (counts kept), and a second load builds the same tables again.
TEST_F(Movers, ClassesRegisterLoadAndUnloadTheirClassData) {
  struct Case {
    uint32_t slot, weapon_a, other_weapon_a;
  };
  for (const Case c : {Case{55, 42, 39}, Case{41, 39, 42}}) {
    SCOPED_TRACE(c.slot);
    g_loads.clear();
    const uint32_t at = family_f_class_data(c.slot);
    ASSERT_NE(at, 0u);
    EXPECT_EQ(desc(ENTITY_GROUP, c.slot).body_size, sizeof(FamilyFBody));
    EXPECT_EQ(desc(ENTITY_GROUP, c.slot).handler, family_f_handle_message_routine_word());
    for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) {
      const EntityClassBlock& b = guest_ref<EntityClassBlock>(at + family_f_block_offset(m));
      EXPECT_EQ(b.reference_node, at + offsetof(FamilyFClassRecord, reference_node_index));
      EXPECT_EQ(b.motion_anim_set, at + offsetof(FamilyFClassRecord, anim_record));
      EXPECT_EQ(b.damage_effects, at + family_f_damage_offset(m));
      EXPECT_EQ(b.actor_info_word, 1u);
      EXPECT_EQ(b.hit_points_max, at + offsetof(FamilyFClassData, values) + 65 * 4 * m);  // the mode's own value
      EXPECT_EQ(b.timed_mode_ms, at + offsetof(FamilyFClassData, values) + 65 * 4 * m + 62 * 4);
      // The mode's motion record starts with the mass; the rest of it is 0.
      ASSERT_EQ(b.motion_params, at + offsetof(FamilyFClassData, motion_params) + 16 * 4 * m);
      EXPECT_EQ(guest_read<float>(b.motion_params), family_f_k::MASS);
      EXPECT_EQ(guest_read<float>(b.motion_params + 4), 0.0f);
    }
    const auto anim_refs = [&] {
      std::vector<int32_t> out;
      for (uint32_t k = 0; k < FAMILY_F_ANIMS; ++k)
        out.push_back(guest_ref<ResourceSlot>(resource_slot(anims_[ix(c.slot)][k])).ref_count);
      return out;
    };
    const std::vector<int32_t> refs_before = anim_refs();
    data(c.slot).override_vectors[0][0] = {-20.0f, 35.0f, 80.0f};
    acquire_class(ENTITY_GROUP, c.slot);
    EXPECT_EQ(g_loads, log("load", {58, 65, 53, 54, 56, 47, 41, 31, 36, 37, 66, 71, 0, 16, 26, 86}));
    EXPECT_EQ(desc(WEAPON_GROUP, c.weapon_a).acquire_count, 1);
    EXPECT_EQ(desc(WEAPON_GROUP, c.other_weapon_a).acquire_count, 0);
    const FamilyFClassRecord& r = data(c.slot).record;
    ASSERT_NE(r.model_resource, 0u);
    const ModelInstance& t = models_.inst(r.model_resource);
    ASSERT_EQ(t.aim_count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.aims[i].node, i + 1);
    EXPECT_EQ(t.aims[0].flags, 4u);
    EXPECT_EQ(t.aims[1].flags | t.aims[2].flags, 0u);
    EXPECT_EQ(t.aims[0].heading_max, 35.0f);
    for (int i = 0; i < 3; ++i) {  // the pitch limits and rate of every node: -30 to 30, at 90
      EXPECT_EQ(t.aims[i].pitch_min, -30.0f) << i;
      EXPECT_EQ(t.aims[i].pitch_max, 30.0f) << i;
      EXPECT_EQ(t.aims[i].pitch_rate, 90.0f) << i;
    }
    EXPECT_EQ(r.aim_cone_limit, 35.0f);
    EXPECT_EQ(r.reference_node_index, REFERENCE);
    for (uint32_t k = 0; k < FAMILY_F_ANIMS; ++k)
      EXPECT_EQ(guest_read<uint32_t>(family_f_class_data(c.slot) + offsetof(FamilyFClassRecord, anim_record) +
                                     motion_anim_slot_offset(k)),
                anims_[ix(c.slot)][k]);
    // The 36 handles and no more: the word after them, the footstep list's first, stays empty.
    EXPECT_EQ(r.anim_record.footstep_sounds.handles[0], 0u);
    EXPECT_EQ(r.deploy_anim, deploy_[ix(c.slot)]);
    // The animation record's four speed words point at the class's four values, in order.
    const uint32_t* speeds = &r.anim_record.walk_speed_top;
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(speeds[k], family_f_class_data(c.slot) + offsetof(FamilyFClassData, anim_values) + 4 * k) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.weapon_nodes[k], WEAPON_NODE_0 + k);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r.effect_nodes[k], EFFECT_NODE_0 + k);
    EXPECT_EQ(r.effect_nodes[9], REFERENCE);
    const auto tables_hold_their_stages = [&] {
      const int16_t nodes[] = {DAMAGE_A, DAMAGE_A, DAMAGE_B, REFERENCE, REFERENCE, REFERENCE};
      const int16_t classes[] = {66, 86, 71, 0, 0, 16}, counts[] = {1, 1, 1, 2, 4, 1};
      const float fractions[] = {0.5f, 0.5f, 0.3f, 0.0f, -0.2f, -0.2f};
      for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) {
        const DamageEffectList& d = guest_ref<DamageEffectList>(family_f_class_data(c.slot) + family_f_damage_offset(m));
        ASSERT_EQ(d.entry_count, 6);
        for (int i = 0; i < 6; ++i) {
          EXPECT_EQ(d.entries[i].threshold, fractions[i]);
          EXPECT_EQ(d.entries[i].effect_class, classes[i]);
          EXPECT_EQ(d.entries[i].effect_count, counts[i]);
          EXPECT_EQ(d.entries[i].node, nodes[i]);
        }
      }
    };
    tables_hold_their_stages();
    const DamageEffectList* d[3];
    for (uint32_t m = 0; m < 3; ++m) d[m] = &guest_ref<DamageEffectList>(family_f_class_data(c.slot) + family_f_damage_offset(m));
    EXPECT_EQ(d[0]->death_anim_count, 2);
    EXPECT_EQ(d[0]->alt_death_anim_count, 1);
    EXPECT_EQ(d[0]->death_anims[0].animation, deaths_[ix(c.slot)][0]);
    EXPECT_EQ(d[0]->death_anims[1].animation, deaths_[ix(c.slot)][1]);
    EXPECT_EQ(d[0]->alt_death_anims[0].animation, deaths_[ix(c.slot)][2]);
    for (const DeathAnimEntry& e : {d[0]->death_anims[0], d[0]->death_anims[1], d[0]->alt_death_anims[0]})
      EXPECT_EQ(e.repeats, 1);  // each played once
    for (uint32_t m = 1; m < 3; ++m) {
      EXPECT_EQ(d[m]->death_anim_count, 1);
      EXPECT_EQ(d[m]->alt_death_anim_count, 0);
      EXPECT_EQ(d[m]->death_anims[0].animation, deaths_[ix(c.slot)][m + 2]);
    }

    g_loads.clear();
    release_class(ENTITY_GROUP, c.slot);
    // Not reversed: the first weapon's own effect class goes with it, the shared ones with the last.
    EXPECT_EQ(g_loads, log("unload", {58, 65, 47, 53, 54, 56, 41, 31, 36, 37, 66, 71, 0, 16, 26, 86}));
    EXPECT_EQ(desc(WEAPON_GROUP, c.weapon_a).acquire_count, 0);
    EXPECT_EQ(d[0]->death_anim_count, 2);
    EXPECT_EQ(d[0]->death_anims[0].animation | d[0]->death_anims[1].animation | d[0]->alt_death_anims[0].animation, 0u);
    EXPECT_EQ(d[2]->death_anims[0].animation, 0u);
    EXPECT_EQ(data(c.slot).record.anim_record.stand, 0u);
    EXPECT_EQ(anim_refs(), refs_before);  // each of the 36 animations given back once, the first among them
    acquire_class(ENTITY_GROUP, c.slot);
    tables_hold_their_stages();
    EXPECT_EQ(d[0]->death_anim_count, 2);
    release_class(ENTITY_GROUP, c.slot);
  }
}

// A mover made from its level record: the class's own first weapon (42 in slot 55, 39 in slot 41)
// on the second reserve, weapons 35 and 22 on the first, their class data in the two data words,
// the muzzle state reset, the routines of the set-up, and the record's mode requested (any other
// word leaves it in DEFAULT_STATE with no surface or phase routine). Modes 1 and 2 make the ten
// effects, the tenth at the reference node; mode 2 alone is not engaged.
TEST_F(Movers, SetUpMakesThreeWeaponsAndRequestsTheRecordsMode) {
  struct Case {
    uint32_t slot, mode, weapon_a;
  };
  // The modeless cases first: their pool slots are new (a reused slot keeps the phase routine of
  // the mover before, which no flag calls).
  for (const Case c : {Case{41, 3, 39}, Case{55, 0xFFFFFFFFu, 42}, Case{55, 0, 42}, Case{41, 1, 39}, Case{55, 2, 42}}) {
    SCOPED_TRACE(testing::Message() << c.slot << " mode " << static_cast<int32_t>(c.mode));
    entity_test::g_spawned.clear();
    const uint32_t m = from_level(c.slot, {1, 0, 2}, c.mode);
    ASSERT_NE(resolve_handle(m), 0u);
    const FamilyFBody& f = mover(m);
    EXPECT_EQ(f.class_record, family_f_class_data(c.slot));
    EXPECT_EQ(handle_class(f.weapon_a), c.weapon_a);
    EXPECT_EQ(handle_class(f.weapon_b), 35u);
    EXPECT_EQ(handle_class(f.weapon_c), 22u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(f.weapon_a)).energy, guest_field(resolve_handle(m), &EntityBase::secondary_supply));
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(f.weapon_c)).energy, guest_field(resolve_handle(m), &EntityBase::primary_supply));
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(f.weapon_a)).muzzle_node, WEAPON_NODE_0);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(f.weapon_c)).muzzle_node, WEAPON_NODE_0 + 2);
    EXPECT_EQ(f.base.primary_supply_word, class_data_of(f.weapon_b));
    EXPECT_EQ(f.base.secondary_supply_word, class_data_of(f.weapon_a));
    EXPECT_NE(f.base.primary_supply_word, f.base.secondary_supply_word);
    for (uint32_t w : {f.weapon_b, f.weapon_c}) {
      const WeaponABody& a = a_body(w);
      EXPECT_EQ(a.muzzle_count, 1);
      EXPECT_EQ(a.muzzle_nodes[0], -1);
      EXPECT_EQ(a.barrel_counts[1], 1);
    }
    EXPECT_EQ(f.base.motion_routine, guest_addr::motion_update_callback);
    EXPECT_EQ(f.base.flagged_routine, family_f_aim_nodes_track_routine_word());
    EXPECT_EQ(f.base.fire_routine, family_f_fire_tick_a_routine_word());
    EXPECT_EQ(header(m).tick, family_f_tick_routine_word());
    EXPECT_EQ(f.weapon_mode, 0);
    if (c.mode > 2) {
      EXPECT_EQ(header(m).state, DEFAULT_STATE);
      EXPECT_EQ(f.base.class_block, family_f_class_data(c.slot) + family_f_block_offset(0));  // from the set-up
      EXPECT_EQ(f.base.after_motion_routine, 0u);
      EXPECT_EQ(f.base.phase_routine, 0u);
      EXPECT_EQ(f.engaged, 0);
      EXPECT_EQ(send(MSG_MODE_REQUEST, m, 1), 0u);  // a mover without a mode answers no mode request
      destroy_object(m);
      tick(33);
      continue;
    }
    EXPECT_EQ(header(m).state, static_cast<int16_t>(c.mode));
    EXPECT_EQ(f.base.class_block, family_f_class_data(c.slot) + family_f_block_offset(c.mode));
    EXPECT_EQ(f.base.phase_routine, family_f_cycle_weapon_mode_routine_word());
    EXPECT_EQ(f.base.after_motion_routine,
              c.mode == 0 ? family_f_motion_effects_routine_word() : guest_addr::empty_routine);
    EXPECT_EQ((f.base.flags & 0x10400u), 0x10400u);
    EXPECT_EQ((f.base.flags & ENTITY_FLAG_NO_GRAVITY) != 0, c.mode != 0);
    EXPECT_EQ(f.engaged, c.mode == 2 ? 0 : 1);
    if (c.mode == 0) {
      for (uint32_t e : f.effects) EXPECT_EQ(e, 0u);
    } else {
      const uint32_t classes[] = {31, 31, 36, 37, 37, 37, 37, 37, 37, 26};
      for (int i = 0; i < 10; ++i) {
        ASSERT_NE(resolve_handle(f.effects[i]), 0u) << i;
        EXPECT_EQ(handle_class(f.effects[i]), classes[i]);
      }
      const auto tenth = spawned(26);
      ASSERT_EQ(tenth.size(), 1u);
      EXPECT_EQ(tenth[0].record.parent_model, body(m).model);
      EXPECT_EQ(tenth[0].record.parent_node, REFERENCE);
      EXPECT_EQ(spawned(37)[5].record.parent_node, EFFECT_NODE_0 + 8);
      // Each effect stands on its node alone: no place, turn or amount of its own is given.
      for (const entity_test::SpawnedEffect& e : entity_test::g_spawned) {
        SCOPED_TRACE(e.cls);
        EXPECT_EQ(e.record.position.x, 0.0f);
        EXPECT_EQ(e.record.position.y, 0.0f);
        EXPECT_EQ(e.record.position.z, 0.0f);
        EXPECT_EQ(e.record.magnitude, 0.0f);
        EXPECT_EQ(e.record.orientation.m[0][0], 1.0f);
        EXPECT_EQ(e.record.orientation.m[0][1], 0.0f);
      }
    }
    const uint32_t weapons[] = {f.weapon_a, f.weapon_b, f.weapon_c}, effect9 = f.effects[9];
    destroy_object(m);
    for (uint32_t w : weapons) EXPECT_EQ(resolve_handle(w), 0u);
    EXPECT_EQ(resolve_handle(effect9), 0u);
    tick(33);
  }
}

// Message 1005 in each mode: another mode tears down the effects the old mode holds at once (the
// first nine from mode 0, all ten from modes 1 and 2), then the change runs: the new mode's block,
// routines and camera code (1 in mode 0, 7 in modes 1 and 2) to the linked player object, and in
// modes 1 and 2 ten new effects. The current mode or a word outside 0-2 changes nothing.
TEST_F(Movers, ModeRequestsTearDownTheEffectsAndChangeMode) {
  struct Case {
    uint32_t from;
    int32_t to;
  };
  const Case cases[] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {0, 0}, {1, -1}, {2, 3}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const uint32_t m = from_level(55, {0, 0, 0}, c.from);
    mover(m).base.player_object = player_;
    // Mode 0 holds only motion effects; a stand-in in the tenth place shows it is left alone.
    std::vector<uint32_t> old;
    for (int i = 0; i < 10; ++i) {
      if (c.from == 0) mover(m).effects[i] = spawn_with_params(31, 0, -1, 0, 0, 0, 0);
      old.push_back(mover(m).effects[i]);
    }
    // A last sighting: entering mode 0 forgets it, entering modes 1 and 2 keeps it.
    mover(m).seen_point = {3.0f, -4.0f, 5.0f};
    mover(m).seen_time = 2500;
    g_codes.clear();
    EXPECT_EQ(send(MSG_MODE_REQUEST, m, static_cast<uint32_t>(c.to)), 1u);
    const bool changes = c.to >= 0 && c.to <= 2 && static_cast<uint32_t>(c.to) != c.from;
    const bool forgets = changes && c.to == 0;
    EXPECT_EQ(mover(m).seen_time, forgets ? 0u : 2500u);
    EXPECT_EQ(mover(m).seen_point.x, forgets ? 0.0f : 3.0f);
    EXPECT_EQ(mover(m).seen_point.y, forgets ? 0.0f : -4.0f);
    if (!changes) {
      EXPECT_EQ(header(m).state, static_cast<int16_t>(c.from));
      for (int i = 0; i < 10; ++i) EXPECT_NE(resolve_handle(old[i]), 0u) << i;
      EXPECT_TRUE(g_codes.empty());
    } else {
      EXPECT_EQ(header(m).state, c.to);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(resolve_handle(old[i]), 0u) << i;
      EXPECT_EQ(resolve_handle(old[9]) != 0, c.from == 0);
      EXPECT_EQ(mover(m).base.class_block, family_f_class_data(55) + family_f_block_offset(c.to));
      EXPECT_EQ(g_codes, std::vector<uint32_t>{c.to == 0 ? 1u : 7u});
      for (int i = 0; i < 10; ++i) EXPECT_EQ(resolve_handle(mover(m).effects[i]) != 0, c.to != 0) << i;
      EXPECT_EQ(mover(m).engaged, c.to == 2 ? 0 : 1);
    }
    // A player object linking itself gets the camera code of the mode.
    g_codes.clear();
    send_message(MSG_LINK, player_, m, 0, 0);
    EXPECT_EQ(g_codes, std::vector<uint32_t>{header(m).state == 0 ? 1u : 7u});
    if (c.from == 0) destroy_object(old[9]);
    destroy_object(m);
    tick(33);
  }
}

// The weapon mode cycles 0, 1, 2, 0 on the phase request (flag 0x40 asks every tick): mode 0's
// fire routine and the first weapon's class data, mode 1's with the third weapon's, mode 2 keeping
// those of mode 1; with the pose on, each change plays the deploy animation again and switches the
// overrides of the new mode on (0 and 2, then 0, then none). 1009 with the mode it has does
// nothing; an unknown word is kept as the mode.
// 1008 plays the class's action animation (its animation 30) once over the others, as a
// partial channel blended in over 250 ms at priority 5.
TEST_F(Movers, TheActionAnimationPlaysOnceAsAPartialChannelAtPriorityFive) {
  for (const uint32_t slot : {41u, 55u}) {
    SCOPED_TRACE(slot);
    const uint32_t m = from_level(slot, {0, 0, 0}, 0);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(send(MSG_PLAY_ACTION_ANIM, m, 0), 1u);
    families_test::expect_action_channel(body(m).model, anims_[ix(slot)][30]);
    destroy_object(m);
    tick(33);
  }
}

// 1003 with an animation word starts that animation on the mover's model blended in over 250 ms
// (answered by DEFAULT_STATE in any mode); the next start fades the one before over 250 ms.
TEST_F(Movers, AnAnimationStartBlendsInAndTheNextOneFadesIt) {
  const uint32_t m = from_level(55, {0, 0, 0}, 1);
  const uint32_t first = anims_[ix(55)][3], second = anims_[ix(55)][7];
  EXPECT_EQ(send(MSG_ANIM_START, m, first), 1u);
  const uint32_t a = model_find_anim_channel(body(m).model, first);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(a).blend_in, 250u);
  EXPECT_EQ(guest_ref<AnimChannel>(a).flags & 0x50u, 0u);
  game_clock_ms() += 11;
  EXPECT_EQ(send(MSG_ANIM_START, m, second), 1u);
  ASSERT_NE(model_find_anim_channel(body(m).model, second), 0u);
  const uint32_t faded = model_find_anim_channel(body(m).model, first);
  ASSERT_NE(faded, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).flags & 0x50u, 0x50u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).blend_out, 250u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).end_time, static_cast<uint32_t>(game_clock_ms()) + 250);
  destroy_object(m);
  tick(33);
}

// The primary fire request carries the class block's fire value (no unit record: as it is); an
// entity without a class block sends 0, whatever low guest memory holds. The request is one shot
// at factors 1 with the linked target as its one list entry.
TEST_F(Movers, ThePrimaryRequestCarriesTheClassBlocksFireValueAndZeroWithoutABlock) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  ASSERT_NE(m, 0u);
  const uint32_t t = spawn({{0, 0, 30}});
  link_to_target(m, t);
  std::vector<uint32_t> values;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& msg, uint32_t data) -> uint32_t {
    if (msg.id == MSG_LINK && msg.length == sizeof(FireRequestRecord)) {
      const FireRequestRecord r = guest_read<FireRequestRecord>(data);
      values.push_back(r.extra);
      EXPECT_EQ(r.quantity, 1);
      EXPECT_EQ(r.count, 1);
      EXPECT_EQ(r.list[0], t);
      EXPECT_EQ(r.factor_a, 1.0f);
      EXPECT_EQ(r.factor_b, 1.0f);
    }
    return 1;
  };
  mover(m).weapon_b = create(PLAYER_GROUP, 0);  // records the request in place of the weapon
  uint8_t low[8];
  for (uint32_t i = 0; i < 8; ++i) {
    low[i] = guest_read<uint8_t>(i);
    guest_write<uint8_t>(i, static_cast<uint8_t>(0x3F + i));
  }
  const uint32_t block = body(m).class_block;
  const uint32_t value_at = guest_ref<EntityClassBlock>(block).primary_fire_value;
  ASSERT_NE(value_at, 0u);
  guest_write<float>(value_at, 2.5f);
  for (const uint32_t b : {block, 0u}) {
    SCOPED_TRACE(b);
    values.clear();
    body(m).class_block = b;
    body(m).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    family_f_fire_tick_a(m);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], std::bit_cast<uint32_t>(b ? 2.5f : 0.0f));
  }
  for (uint32_t i = 0; i < 8; ++i) guest_write<uint8_t>(i, low[i]);
  body(m).class_block = block;
}

// A weapon mode whose weapon no longer resolves leaves no class data in the second data word (0,
// not a stale reference) and still installs its fire routine.
TEST_F(Movers, AModeWhoseWeaponIsGoneLeavesTheSecondDataWordZero) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  ASSERT_NE(m, 0u);
  ASSERT_NE(resolve_handle(mover(m).weapon_c), 0u);
  body(m).secondary_supply_word = 0x1234;
  destroy_object(mover(m).weapon_c);
  send(MSG_SET_WEAPON_MODE, m, 1);
  EXPECT_EQ(body(m).secondary_supply_word, 0u);
  EXPECT_EQ(body(m).fire_routine, family_f_fire_tick_b_routine_word());
}

// In weapon mode 0 the second request goes to the first weapon with 1 for an entity without a unit
// record, else with the class's scale times the unit's kind plus the class's base.
TEST_F(Movers, TheModeZeroSecondRequestCarriesTheUnitsKindScaledPlusTheBase) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  ASSERT_NE(m, 0u);
  const uint32_t t = spawn({{0, 0, 30}});
  body(t).reference_point = {0, 1, 30};
  link_to_target(m, t);
  std::vector<float> values;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& msg, uint32_t data) -> uint32_t {
    if (msg.id == MSG_LINK && msg.length == sizeof(FireRequestRecord))
      values.push_back(std::bit_cast<float>(guest_read<FireRequestRecord>(data).extra));
    return 1;
  };
  mover(m).weapon_a = create(PLAYER_GROUP, 0);  // records the request in place of the weapon
  const auto fire = [&] {
    values.clear();
    body(m).flags |= ENTITY_FLAG_FIRE_SECONDARY;
    family_f_fire_tick_a(m);
    return values.size() == 1 ? values[0] : -1.0f;
  };
  EXPECT_EQ(fire(), 1.0f);
  FamilyFClassData& d = guest_ref<FamilyFClassData>(mover(m).class_record);
  const float scale = d.secondary_scale, base = d.secondary_base;
  d.secondary_scale = 0.25f;
  d.secondary_base = 2.0f;
  const uint32_t rec = unit(m);
  for (const int32_t kind : {1, 3, 5}) {
    guest_ref<ActorInfoRecord>(rec).kind = kind;
    EXPECT_EQ(fire(), 0.25f * static_cast<float>(kind) + 2.0f) << kind;
  }
  d.secondary_scale = scale;
  d.secondary_base = base;
  g_handler_behaviour = nullptr;
}

TEST_F(Movers, WeaponModeCyclesOnRequestWithTheDeployPose) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  EXPECT_EQ(send(MSG_ACTIVATE, m, 0), 1u);
  EXPECT_TRUE(aim_on(m, 0) && !aim_on(m, 1) && aim_on(m, 2));
  const uint32_t data_a = class_data_of(mover(m).weapon_a), data_c = class_data_of(mover(m).weapon_c);
  struct Step {
    int32_t mode;
    uint32_t fire, data;
    bool aims[3];
  };
  const Step steps[] = {
      {1, family_f_fire_tick_b_routine_word(), data_c, {true, false, false}},
      {2, family_f_fire_tick_b_routine_word(), data_c, {false, false, false}},
      {0, family_f_fire_tick_a_routine_word(), data_a, {true, false, true}},
      {1, family_f_fire_tick_b_routine_word(), data_c, {true, false, false}},
  };
  body(m).flags |= ENTITY_FLAG_PHASE_AFTER;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    tick(33);
    EXPECT_EQ(mover(m).weapon_mode, s.mode);
    EXPECT_EQ(body(m).fire_routine, s.fire);
    EXPECT_EQ(body(m).secondary_supply_word, s.data);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(aim_on(m, i), s.aims[i]) << i;
    const uint32_t pose = model_find_anim_channel(body(m).model, deploy_[ix(41)]);
    ASSERT_NE(pose, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(pose).priority, 10u);
    EXPECT_EQ(guest_ref<AnimChannel>(pose).flags, 0x2Au);
    EXPECT_EQ(guest_ref<AnimChannel>(pose).blend_in, 250u);
  }
  body(m).flags &= ~ENTITY_FLAG_PHASE_AFTER;
  // Flag 0x20 asks once: the routine clears it.
  body(m).flags |= ENTITY_FLAG_PHASE_BOTH;
  tick(33);
  EXPECT_EQ(mover(m).weapon_mode, 2);
  EXPECT_EQ(body(m).flags & ENTITY_FLAG_PHASE_BOTH, 0u);
  tick(33);
  EXPECT_EQ(mover(m).weapon_mode, 2);
  // Deactivated, the pose fades out over 250 ms, a change switches no override on; 1009 with
  // the current mode does nothing.
  game_clock_ms() += 7;
  EXPECT_EQ(send(MSG_DEACTIVATE, m, 0), 1u);
  const uint32_t fading = model_find_anim_channel(body(m).model, deploy_[ix(41)]);
  ASSERT_NE(fading, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(fading).flags & 0x50u, 0x50u);
  EXPECT_EQ(guest_ref<AnimChannel>(fading).blend_out, 250u);
  EXPECT_EQ(guest_ref<AnimChannel>(fading).end_time, static_cast<uint32_t>(game_clock_ms()) + 250);
  EXPECT_EQ(send(MSG_SET_WEAPON_MODE, m, 0), 1u);
  EXPECT_FALSE(aim_on(m, 0) || aim_on(m, 2));
  EXPECT_EQ(body(m).fire_routine, family_f_fire_tick_a_routine_word());
  body(m).fire_routine = 0;
  EXPECT_EQ(send(MSG_SET_WEAPON_MODE, m, 0), 1u);
  EXPECT_EQ(body(m).fire_routine, 0u);
  EXPECT_EQ(send(MSG_SET_WEAPON_MODE, m, 7), 1u);
  EXPECT_EQ(mover(m).weapon_mode, 7);
  EXPECT_EQ(body(m).fire_routine, 0u);
  // Weapon mode 2 straight from mode 0 keeps mode 0's routine and class data.
  send(MSG_SET_WEAPON_MODE, m, 0);
  EXPECT_EQ(send(MSG_SET_WEAPON_MODE, m, 2), 1u);
  EXPECT_EQ(body(m).fire_routine, family_f_fire_tick_a_routine_word());
  EXPECT_EQ(body(m).secondary_supply_word, data_a);
}

// A class whose deploy animation did not load plays its pose channel on animation 0; lowering
// the rig then fades no channel (one of animation 0 is not the pose).
TEST_F(Movers, WithoutADeployAnimationLoweringTheRigFadesNoChannel) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  FamilyFClassRecord& r = guest_ref<FamilyFClassRecord>(mover(m).class_record);
  const uint32_t deploy = r.deploy_anim;
  r.deploy_anim = 0;
  EXPECT_EQ(send(MSG_ACTIVATE, m, 0), 1u);
  const ModelInstance& model = models_.inst(body(m).model);
  std::vector<uint32_t> flags;
  for (int32_t k = 0; k < model.channel_count; ++k) flags.push_back(model.channels[k].flags);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(send(MSG_DEACTIVATE, m, 0), 1u);
  ASSERT_EQ(model.channel_count, static_cast<int32_t>(flags.size()));
  for (int32_t k = 0; k < model.channel_count; ++k) EXPECT_EQ(model.channels[k].flags, flags[k]) << k;
  r.deploy_anim = deploy;
  destroy_object(m);
  tick(33);
}

// A mover without its class record plays its pose channel on animation 0.
TEST_F(Movers, WithoutItsClassRecordThePosePlaysAnimationZero) {
  const uint32_t m = from_level(41, {0, 0, 0}, 0);
  const uint32_t record = mover(m).class_record;
  mover(m).class_record = 0;
  EXPECT_EQ(send(MSG_ACTIVATE, m, 0), 1u);
  mover(m).class_record = record;
  const ModelInstance& model = models_.inst(body(m).model);
  int poses = 0;
  for (int32_t k = 0; k < model.channel_count; ++k)
    if (model.channels[k].priority == 10u && model.channels[k].flags == 0x2Au) {
      EXPECT_EQ(model.channels[k].animation, 0u);
      ++poses;
    }
  EXPECT_EQ(poses, 1);
}

// Aim nodes in weapon mode 0: node 1 at the lead point of the second weapon, node 2 at the
// intercept point of the first weapon's slower projectile (further ahead of the moving target),
// node 0 at the target's reference node inside the cone, else 1000 straight ahead (but at the
// target whatever the angle while engaged); in weapon mode 1 node 0 takes the intercept point of
// the third weapon. Without a target nothing moves; the target in sight is noted.
TEST_F(Movers, AimNodesFollowTheTargetWithLeadOrLookStraightAhead) {
  a_tuning(35).common.speed = 200.0f;
  guest_ref<WeaponCommonTuning>(weapon_tuning(42)).speed = 50.0f;
  a_tuning(22).common.speed = 100.0f;
  const uint32_t m = from_level(55, {0, 0, 0}, 2);  // mode 2: not engaged
  send(MSG_ACTIVATE, m, 0);
  tick(33);  // no target: the nodes keep their (zero) targets
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model_of(m).aims[i].target.z, 0.0f);
  const uint32_t t = spawn({{0, 0, 50}});
  body(t).reference_point = {0, 1, 50};
  body(t).velocity = {10, 0, 0};
  link_to_target(m, t);
  game_clock_ms() = 2000;
  family_f_aim_nodes_track(m);
  // Weapon mode 0, target ahead inside the cone.
  const NodeAimRecord* a = model_of(m).aims;
  EXPECT_EQ(a[0].target.x, 0.0f);
  EXPECT_EQ(a[0].target.z, 50.0f);
  EXPECT_GT(a[1].target.x, 0.0f);
  EXPECT_GT(a[2].target.x, a[1].target.x);  // the slower projectile leads further
  EXPECT_EQ(a[2].target.y, 1.0f);
  EXPECT_EQ(mover(m).seen_time, 2000u);
  EXPECT_EQ(mover(m).seen_point.z, 50.0f);
  // Behind the mover: node 0 looks 1000 ahead along the facing axis, unless engaged.
  body(t).reference_point = {0, 1, -50};
  family_f_aim_nodes_track(m);
  EXPECT_EQ(a[0].target.z, 1000.0f);
  EXPECT_EQ(a[0].target.x, 0.0f);
  // Turned and pitched, the mover looks along its own facing axis, each part from its own row.
  const Mat3 facing = body(m).orientation;
  body(m).orientation = Mat3{{{0.8f, -0.36f, 0.48f}, {0.0f, 0.8f, 0.6f}, {-0.6f, -0.48f, 0.64f}}};
  family_f_aim_nodes_track(m);
  EXPECT_NEAR(a[0].target.x, 480.0f, 1e-3f);
  EXPECT_NEAR(a[0].target.y, 600.0f, 1e-3f);
  EXPECT_NEAR(a[0].target.z, 640.0f, 1e-3f);
  body(m).orientation = facing;
  mover(m).engaged = 1;
  family_f_aim_nodes_track(m);
  EXPECT_EQ(a[0].target.z, -50.0f);
  // Weapon mode 1: node 0 at the third weapon's intercept point, node 2 left where it was.
  mover(m).engaged = 0;
  body(t).reference_point = {0, 1, 50};
  send(MSG_SET_WEAPON_MODE, m, 1);
  const Vec3 node2 = a[2].target;
  family_f_aim_nodes_track(m);
  EXPECT_GT(a[0].target.x, a[1].target.x);
  EXPECT_LT(a[0].target.x, node2.x);
  EXPECT_EQ(a[2].target.x, node2.x);
}

// The fire routines: the first request to the second weapon and, in weapon mode 0, the second to
// the first weapon (mode 1: the third). An entity with a unit record and no line of sight to its
// target fires neither; both request bits are gone after the tick either way.
TEST_F(Movers, FireRoutinesAskTheirWeaponsUnlessTheSightIsBlocked) {
  for (uint32_t w : {35u, 22u}) a_tuning(w).common.cost = 3.0f;
  guest_ref<WeaponCommonTuning>(weapon_tuning(42)).cost = 5.0f;
  for (uint32_t w : {35u, 22u, 42u}) guest_ref<WeaponCommonTuning>(weapon_tuning(w)).interval = 0;
  struct Case {
    int32_t weapon_mode;
    bool unit, blocked;
    float primary_spent, secondary_spent;
  };
  // Only both together stop the shots: a unit in sight, or a blocked sight without a unit, fires.
  const Case cases[] = {{0, false, false, 3.0f, 5.0f},
                        {1, false, false, 6.0f, 0.0f},
                        {0, true, true, 0.0f, 0.0f},
                        {0, true, false, 3.0f, 5.0f},
                        {0, false, true, 3.0f, 5.0f}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.weapon_mode << (c.unit ? " unit" : "") << (c.blocked ? " blocked" : ""));
    const uint32_t m = from_level(55, {0, 0, 0}, 0);
    const uint32_t t = spawn({{0, 0, 30}});
    body(t).reference_point = {0, 1, 30};
    link_to_target(m, t);
    if (c.unit) unit(m);
    if (c.blocked) body(t).los_cache_index = -1;  // no cache pair: no sight
    send(MSG_SET_WEAPON_MODE, m, static_cast<uint32_t>(c.weapon_mode));
    const float p = body(m).primary_supply, s = body(m).secondary_supply;
    message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
    body(m).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(body(m).flags & (ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY), 0u);
    EXPECT_EQ(p - body(m).primary_supply, c.primary_spent);
    EXPECT_EQ(s - body(m).secondary_supply, c.secondary_spent);
    destroy_object(m);
    destroy_object(t);
    tick(33);
  }
}

// Mode 0's motion effects follow the drive bit: on its rise the nine are made in the slots that
// are empty (one still there is not made twice), on its fall all nine go; steady, nothing changes.
TEST_F(Movers, MotionEffectsFollowTheRiseAndFallOfTheDriveBit) {
  const uint32_t m = from_level(55, {0, 0, 0}, 0);
  EXPECT_EQ(body(m).after_motion_routine, family_f_motion_effects_routine_word());
  const uint32_t kept = spawn_with_params(36, 0, -1, 0, 0, 0, 0);
  mover(m).effects[2] = kept;
  entity_test::g_spawned.clear();
  body(m).motion_flags = MOTION_FLAG_FULL_DRIVE;
  body(m).motion_flags_prev = 0;
  family_f_motion_effects(m);
  EXPECT_EQ(mover(m).effects[2], kept);
  EXPECT_EQ(spawned(31).size(), 2u);
  EXPECT_EQ(spawned(36).size(), 0u);
  EXPECT_EQ(spawned(37).size(), 6u);
  ASSERT_EQ(spawned(31).size(), 2u);
  EXPECT_EQ(spawned(31)[1].record.parent_node, EFFECT_NODE_0 + 1);
  EXPECT_EQ(spawned(31)[1].record.parent_model, body(m).model);
  for (const auto& e : entity_test::g_spawned) {
    EXPECT_EQ(e.record.magnitude, 0.0f) << e.cls;     // none of their own
    EXPECT_EQ(e.record.box_min.x, FLT_MAX) << e.cls;  // and no bounds
    EXPECT_EQ(e.record.box_max.y, -FLT_MAX) << e.cls;
    for (int r = 0; r < 3; ++r)  // and no turn of their own against the node
      for (int k = 0; k < 3; ++k) EXPECT_EQ(e.record.orientation.m[r][k], r == k ? 1.0f : 0.0f) << e.cls;
  }
  std::vector<uint32_t> made(std::begin(mover(m).effects), std::begin(mover(m).effects) + 9);
  body(m).motion_flags_prev = MOTION_FLAG_FULL_DRIVE;  // steady: nothing more
  family_f_motion_effects(m);
  EXPECT_EQ(entity_test::g_spawned.size(), 8u);
  for (int i = 0; i < 9; ++i) {  // and the nine stay
    EXPECT_EQ(mover(m).effects[i], made[i]) << i;
    EXPECT_NE(resolve_handle(made[i]), 0u) << i;
  }
  body(m).motion_flags = 0;  // the fall
  family_f_motion_effects(m);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(resolve_handle(made[i]), 0u) << i;
    EXPECT_EQ(mover(m).effects[i], 0u) << i;
  }
}

// A mover without its class record still makes its nine motion effects on the drive's rise, each
// on no node of its model.
TEST_F(Movers, MotionEffectsOfAMoverWithoutItsClassRecordSitOnNoNode) {
  const uint32_t m = from_level(55, {0, 0, 0}, 0);
  const uint32_t record = mover(m).class_record;
  mover(m).class_record = 0;
  entity_test::g_spawned.clear();
  body(m).motion_flags = MOTION_FLAG_FULL_DRIVE;
  body(m).motion_flags_prev = 0;
  family_f_motion_effects(m);
  mover(m).class_record = record;
  ASSERT_EQ(entity_test::g_spawned.size(), 9u);
  for (const auto& e : entity_test::g_spawned) EXPECT_EQ(e.record.parent_node, -1) << e.cls;
}

// After its motion effects the mover leaves ground marks as a moving unit does: every second
// step, standing on the ground it leaves none, going fast one at its feet.
TEST_F(Movers, OnTheGroundOnlyAFastMoverLeavesAGroundMark) {
  ASSERT_NE(make_flat_terrain_object(0.0f), 0u);
  const uint32_t m = from_level(55, {1, -0.25f, 2}, 0);
  body(m).flags |= ENTITY_FLAG_GROUND_EFFECTS;
  game_clock_ms() = 66;
  entity_test::g_spawned.clear();
  family_f_motion_effects(m);
  EXPECT_TRUE(spawned(SURFACE_EFFECT_CLASS).empty());
  body(m).velocity = {0, 0, 1000};
  family_f_motion_effects(m);
  ASSERT_EQ(spawned(SURFACE_EFFECT_CLASS).size(), 1u);
  EXPECT_EQ(spawned(SURFACE_EFFECT_CLASS)[0].record.position.y, 0.0f);
  EXPECT_EQ(entity_test::g_spawned.size(), 1u);  // the drive bit steady: no motion effect
}

// The steering behaviour is the slot-11 behaviour in the entity's second behaviour word (+0xA4):
// while engaged each tick points it at the current target (its facing flags put aside), while not
// engaged it gets its own course back.
TEST_F(Movers, TheSteeringBehaviourFollowsTheTargetWhileEngaged) {
  add_class(10, 11, sizeof(Behaviour11Body));
  const uint32_t m = from_level(55, {0, 0, 0}, 0);
  const uint32_t t = spawn({{0, 0, 30}});
  link_to_target(m, t);
  const uint32_t steer = create(10, 11);
  const uint32_t other = create(10, 11);
  body(m).behaviour_handles[1] = steer;
  body(m).behaviour_handles[0] = other;
  guest_ref<Behaviour11Body>(resolve_handle(steer)).face_flags = 5;
  tick(33);
  const Behaviour11Body& b = guest_ref<Behaviour11Body>(resolve_handle(steer));
  EXPECT_EQ(b.target, t);
  EXPECT_EQ(b.face_flags, 0u);
  EXPECT_EQ(b.saved_flags, 5u);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(other)).target, 0u);
  send(MSG_MODE_REQUEST, m, 2);  // mode 2 is not engaged
  tick(33);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(steer)).face_flags, 5u);
}

// Weapon mode 0 forgets a target unseen for more than 5000 ms: the time is cleared and the unit's
// target with it, and the unit turns to the point last seen with its order flag clear (its
// installer flags stay as they were); exactly 5000 ms, no time at all, or another weapon mode
// keep them.
TEST_F(Movers, ALostTargetIsForgottenAfterFiveSecondsInWeaponModeZero) {
  struct Case {
    uint32_t seen_ago;
    bool zero_time;
    int32_t weapon_mode;
    bool forgotten;
  };
  const Case cases[] = {{5001, false, 0, true}, {5000, false, 0, false}, {9000, true, 0, false}, {9000, false, 1, false}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.seen_ago << " mode " << c.weapon_mode);
    const uint32_t m = from_level(55, {0, 0, 0}, 0);
    const uint32_t rec = unit(m);
    guest_ref<ActorInfoRecord>(rec).target = 0x1234;
    guest_ref<ActorInfoRecord>(rec).next_think_ms = 0xFFFFFFFFu;  // no think step moves the target
    guest_ref<ActorInfoRecord>(rec).installer_flags = 0x40;
    mover(m).weapon_mode = c.weapon_mode;
    game_clock_ms() = 20000;
    const uint32_t now = 20000 + 33;
    mover(m).seen_time = c.zero_time ? 0 : now - c.seen_ago;
    tick(33);
    EXPECT_EQ(mover(m).seen_time == 0, c.forgotten || c.zero_time);
    EXPECT_EQ(guest_ref<ActorInfoRecord>(rec).target == 0, c.forgotten);
    EXPECT_EQ(guest_ref<ActorInfoRecord>(rec).installer_flags, 0x40u);
    destroy_object(m);
    tick(33);
  }
}

// Damage in mode 0 from the current target in sight notes where it was (modes 1 and 2 do not; nor
// does damage from a gone attacker or from none); a kill leads to the wreck, whose timer draws
// against the collapse threshold: a draw equal to it takes the timer damage (the wreck stays, its
// timer off), a greater one starts the collapse, which ignores damage and destroys the mover
// collapse_ms + 33 ms later. In the dying states the live messages go unanswered, and destruction
// is answered in DEFAULT_STATE.
TEST_F(Movers, DamageWreckAndCollapse) {
  guest_write<float>(RANDOM_SCALE_ADDR, 0.0f);  // every draw is 0
  for (const int32_t mode : {0, 1}) {
    const uint32_t m = from_level(41, {0, 0, 0}, static_cast<uint32_t>(mode));
    const uint32_t t = spawn({{0, 0, 20}});
    body(t).reference_point = {3, 1, 20};
    link_to_target(m, t);
    mover(m).seen_time = 0;  // the pool slot may hold the last mover's
    mover(m).seen_point = {};
    game_clock_ms() = 4000;
    damage(m, 10.0f, t);
    EXPECT_EQ(mover(m).seen_time, mode == 0 ? 4000u : 0u);
    EXPECT_EQ(mover(m).seen_point.x, mode == 0 ? 3.0f : 0.0f);
    // Neither the linked attacker once gone nor damage from no one is noted.
    mover(m).seen_time = 0;
    destroy_object(t);
    damage(m, 10.0f, t);
    link_to_target(m, 0);
    damage(m, 10.0f);
    EXPECT_EQ(mover(m).seen_time, 0u);
    destroy_object(m);
    tick(33);
  }
  struct Case {
    float threshold;
    bool collapses;
  };
  for (const Case c : {Case{0.0f, false}, Case{-0.1f, true}}) {
    SCOPED_TRACE(c.threshold);
    const uint32_t m = from_level(41, {0, 0, 0}, 1);
    uint32_t* values = data(41).values[1];
    std::memcpy(&values[60], &c.threshold, 4);
    const int32_t collapse_ms = 400;
    std::memcpy(&values[62], &collapse_ms, 4);
    damage(m, 110.0f);  // killed, short of the last stage
    ASSERT_EQ(header(m).state, FAMILY_F_WRECK);
    EXPECT_EQ(body(m).class_block, family_f_class_data(41) + family_f_block_offset(1));  // the block it died in
    EXPECT_GT(header(m).timer_ms, 500);  // the death animation and the death delay
    const uint32_t weapon = mover(m).weapon_a;
    for (const uint32_t id : {uint32_t{MSG_LINK}, uint32_t{MSG_MODE_REQUEST}, uint32_t{MSG_BEHAVIOUR_REPORT}})
      EXPECT_EQ(send(id, m, 0), 0u) << id;
    GuestStackFrame f;
    const uint32_t word = f.alloc(4);
    EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, m, word, 4), 1u);
    EXPECT_EQ(guest_read<uint32_t>(word), body(m).model);
    header(m).timer_ms = 0;
    tick(33);
    if (!c.collapses) {
      // The timer damage passes the last stage from above: the wreck is destroyed by it.
      EXPECT_EQ(resolve_handle(m), 0u);
      EXPECT_EQ(resolve_handle(weapon), 0u);
      continue;
    }
    ASSERT_EQ(header(m).state, FAMILY_F_COLLAPSE);
    EXPECT_EQ(header(m).timer_ms, collapse_ms + 33);
    const float hp = body(m).hit_points;
    damage(m, 500.0f);
    EXPECT_EQ(body(m).hit_points, hp);
    EXPECT_EQ(header(m).state, FAMILY_F_COLLAPSE);
    for (int i = 0; i < 13; ++i) tick(33);
    EXPECT_NE(resolve_handle(m), 0u);
    tick(33);
    EXPECT_EQ(resolve_handle(m), 0u);
    EXPECT_EQ(resolve_handle(weapon), 0u);
  }
}

// A mode, weapon-mode or damage message without its data word (a script's or a damaged level's)
// is answered and does nothing: no word is read from address 0.
TEST_F(Movers, MessagesWithoutTheirDataWordChangeNothing) {
  const uint32_t at_zero = guest_read<uint32_t>(0);
  guest_write<uint32_t>(0, 0);  // what a read of address 0 would find: mode 0
  const uint32_t m = from_level(55, {0, 0, 0}, 1);
  send(MSG_SET_WEAPON_MODE, m, 1);
  const float hp = body(m).hit_points;
  for (const uint32_t id : {uint32_t{MSG_MODE_REQUEST}, uint32_t{MSG_SET_WEAPON_MODE}, uint32_t{MSG_DAMAGE}})
    EXPECT_EQ(send_message(id, 0, m, 0, 4), 1u) << id;
  EXPECT_EQ(header(m).state, FAMILY_F_MODE_1);
  EXPECT_EQ(mover(m).weapon_mode, 1);
  EXPECT_EQ(body(m).hit_points, hp);
  guest_write<uint32_t>(0, at_zero);
}

// A wreck without a class block adds no dying time of its own on entering: no word is read from
// low guest memory.
TEST_F(Movers, AWreckWithoutAClassBlockAddsNoDyingTime) {
  const uint32_t m = from_level(55, {0, 0, 0}, 1);
  uint8_t low[8];
  for (uint32_t i = 0; i < 8; ++i) {
    low[i] = guest_read<uint8_t>(i);
    guest_write<uint8_t>(i, static_cast<uint8_t>(0x11 + i));
  }
  body(m).class_block = 0;
  header(m).state = FAMILY_F_WRECK;
  header(m).timer_ms = 77;
  EXPECT_EQ(send_message(MSG_STATE_ENTER, 0, m, 0, 0), 1u);
  EXPECT_EQ(header(m).timer_ms, 0);
  for (uint32_t i = 0; i < 8; ++i) guest_write<uint8_t>(i, low[i]);
  destroy_object(m);
  tick(33);
}

// The pool slot keeps its model: MSG_DESTRUCT releases it and clears the field; MSG_DESTROY in a
// dying state is not answered there (DEFAULT_STATE destroys the children without the pose release).
TEST_F(Movers, DestroyAndDestructAnsweredWhereTheirStatesSay) {
  const uint32_t m = from_level(55, {0, 0, 0}, 0);
  const uint32_t hdr = handle_record(m), b = resolve_handle(m);
  GuestStackFrame f;
  const uint32_t rec = f.alloc(sizeof(MessageRecord));
  guest_ref<MessageRecord>(rec).id = MSG_DESTROY;
  EXPECT_EQ(family_f_handle_message(hdr, b, FAMILY_F_WRECK, rec, 0, 0), 0u);
  EXPECT_EQ(family_f_handle_message(hdr, b, FAMILY_F_COLLAPSE, rec, 0, 0), 0u);
  EXPECT_NE(resolve_handle(mover(m).weapon_b), 0u);
  guest_ref<MessageRecord>(rec).id = MSG_DESTRUCT;
  EXPECT_EQ(family_f_handle_message(hdr, b, DEFAULT_STATE, rec, 0, 0), 1u);
  EXPECT_EQ(mover(m).base.model, 0u);
}

class MoverLevel : public Movers {
 protected:
  void SetUp() override {
    Movers::SetUp();
    scripted_frames_start();
  }
  void TearDown() override {
    scripted_frames_stop();
    Movers::TearDown();
  }
};

// A level stream made by the level builder holds a target and a mover of class 55 in mode 0. The
// real frame loop runs it: the player object links itself (camera code 1), the mover is activated
// and aims its nodes at the target, fires both weapons of weapon mode 0, is asked into mode 1 (ten
// effects, camera code 7), cycles to weapon mode 1 and fires its third weapon, then takes a
// killing hit, lies as a wreck and collapses until it is gone with its weapons and effects.
TEST_F(MoverLevel, AMoverFromALevelRunsItsModesFiresAndDiesThroughTheFrameLoop) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  guest_write<float>(RANDOM_SCALE_ADDR, 0.0f);
  uint32_t* values = data(55).values[1];
  const float never = -1.0f;  // the wreck always collapses
  std::memcpy(&values[60], &never, 4);
  for (uint32_t w : {35u, 22u}) a_tuning(w).common.cost = 3.0f;
  guest_ref<WeaponCommonTuning>(weapon_tuning(42)).cost = 5.0f;
  for (uint32_t w : {35u, 22u, 42u}) guest_ref<WeaponCommonTuning>(weapon_tuning(w)).interval = 0;

  LevelStreamWriter w;
  level::write_entry(w, level::entity({.cls = TARGET_CLASS, .position = {0, 0, 40}, .side = -1}));
  level::write_entry(w, level::entity({.cls = 55, .position = {0, 0, 0}, .initial_state = 0, .side = 1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t target = load_object_record(stream);
  const uint32_t m = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(resolve_handle(target), 0u);
  ASSERT_NE(resolve_handle(m), 0u);
  ASSERT_EQ(handle_class(m), 55u);
  body(target).reference_point = {0, 1, 40};
  const uint32_t weapons[] = {mover(m).weapon_a, mover(m).weapon_b, mover(m).weapon_c};

  struct Seen {
    int16_t state_at_start = -1, state_after_request = -1;
    std::vector<uint32_t> codes;
    Vec3 aim0{};
    float spent_primary = 0, spent_secondary = 0, spent_mode_1 = 0;
    uint32_t effects_in_mode_1 = 0, fire_in_mode_1 = 0;
    bool wreck = false, collapse = false;
    int gone_frame = -1;
    std::vector<uint32_t> effects;
  } seen;
  float before[2] = {};
  constexpr int LINK = 2, FIRE = 4, MODE = 8, CYCLE = 10, FIRE_2 = 12, KILL = 16, FRAMES = 120;
  g_codes.clear();
  int frames = 0;
  run_scripted_frames([&](int frame) {
    frames = frame;
    message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
    if (frame == 1) seen.state_at_start = header(m).state;
    if (frame == LINK) {
      send_message(MSG_LINK, player_, m, 0, 0);
      link_to_target(m, target);
      send(MSG_ACTIVATE, m, 0);
    }
    if (frame == FIRE) {
      seen.aim0 = model_of(m).aims[0].target;
      before[0] = body(m).primary_supply;
      before[1] = body(m).secondary_supply;
      body(m).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    }
    if (frame == FIRE + 2) {
      seen.spent_primary = before[0] - body(m).primary_supply;
      seen.spent_secondary = before[1] - body(m).secondary_supply;
    }
    if (frame == MODE) {
      send(MSG_MODE_REQUEST, m, 1);
      seen.state_after_request = header(m).state;
      for (uint32_t e : mover(m).effects) seen.effects_in_mode_1 += resolve_handle(e) != 0;
      seen.effects.assign(std::begin(mover(m).effects), std::end(mover(m).effects));
    }
    if (frame == CYCLE) body(m).flags |= ENTITY_FLAG_PHASE_BOTH;
    if (frame == FIRE_2) {
      seen.fire_in_mode_1 = body(m).fire_routine;
      before[0] = body(m).primary_supply;
      body(m).flags |= ENTITY_FLAG_FIRE_SECONDARY;
    }
    if (frame == FIRE_2 + 2) seen.spent_mode_1 = before[0] - body(m).primary_supply;
    if (frame == KILL) damage(m, 110.0f);
    if (resolve_handle(m)) {
      seen.wreck |= header(m).state == FAMILY_F_WRECK;
      seen.collapse |= header(m).state == FAMILY_F_COLLAPSE;
    } else if (seen.gone_frame < 0) {
      seen.gone_frame = frame;
    }
    return frame == FRAMES;
  });
  ASSERT_EQ(frames, FRAMES);

  EXPECT_EQ(seen.state_at_start, FAMILY_F_MODE_0);
  EXPECT_EQ(seen.aim0.z, 40.0f);  // aim node 0 at the target's reference node
  EXPECT_EQ(seen.spent_primary, 3.0f);    // the second weapon, once
  EXPECT_EQ(seen.spent_secondary, 5.0f);  // the first weapon, once
  EXPECT_EQ(seen.state_after_request, FAMILY_F_MODE_1);
  EXPECT_EQ(seen.effects_in_mode_1, 10u);
  EXPECT_EQ(seen.fire_in_mode_1, family_f_fire_tick_b_routine_word());
  EXPECT_EQ(seen.spent_mode_1, 3.0f);  // the third weapon draws on the first reserve
  ASSERT_GE(g_codes.size(), 2u);
  EXPECT_EQ(g_codes[0], 1u);  // the link in mode 0
  EXPECT_EQ(g_codes[1], 7u);  // mode 1 tells the linked player object
  EXPECT_TRUE(seen.wreck);
  EXPECT_TRUE(seen.collapse);
  EXPECT_GT(seen.gone_frame, KILL);
  for (uint32_t wpn : weapons) EXPECT_EQ(resolve_handle(wpn), 0u);
  for (uint32_t e : seen.effects) EXPECT_EQ(resolve_handle(e), 0u);
  destroy_object(target);
  tick(33);
}

}  // namespace
