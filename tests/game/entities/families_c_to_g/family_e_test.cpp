// The second player-controlled kind and its sister class: class records and loads, the five
// states, set-up and modes, the installed callbacks, the tick and the point-defence choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/behaviours/behaviour_records.h"
#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_class_records.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entities/family_b/family_b.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/weapons.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entities/families_c_to_g/family_e_assets.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace weapon_test;
using family_e_test::ClassAssets;

constexpr uint32_t P = FAMILY_E_PLAYER_SLOT, S = FAMILY_E_SISTER_SLOT;
constexpr uint32_t TARGET = 60;
constexpr uint32_t PROJECTILE = 71;  // a guided projectile's class slot (a recording stand-in)
constexpr uint32_t BEHAVIOUR_GROUP = 10, BEHAVIOUR_SLOT = 11;
constexpr uint32_t EFFECT_GROUP_ID = 4;
constexpr uint32_t LISTENER = 62;
constexpr int32_t POSE_COUNT_OUTSIDE = 5000;  // far past the class model's pose nodes

class FamilyE : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    for (uint32_t cls : {58u, 65u, 35u, 0u, 10u, 26u, 66u, 71u, 86u}) add_effect_class(cls);
    register_family_e(group_table_entry(ENTITY_GROUP));
    add_test_class(TARGET, {});  // installs the registry
    // Recording classes (each install empties the entity pools: all before any entity is made):
    // a player object's stand-in, the guided projectiles' stand-in with their body layout, and
    // objects with a facing behaviour's body.
    add_class(ENTITY_GROUP, LISTENER, 64);
    add_class(ENTITY_GROUP, PROJECTILE, sizeof(FamilyBBody));
    add_registry(BEHAVIOUR_GROUP, 32, 0);
    add_class(BEHAVIOUR_GROUP, BEHAVIOUR_SLOT, sizeof(Behaviour11Body));
    assets_[0] = family_e_test::make_class_assets(models_, P);
    assets_[1] = family_e_test::make_class_assets(models_, S);
    game_clock_ms() = 1000;
  }
  const ClassAssets& assets(uint32_t slot) const { return assets_[slot == P ? 0 : 1]; }
  FamilyEClassRecord& record(uint32_t slot) { return guest_ref<FamilyEClassRecord>(family_e_class_record(slot)); }
  // An entity of the class from a level record, in `initial` (its mode requested, not entered).
  uint32_t from_level(uint32_t slot, uint32_t initial, int32_t side = 1, Vec3 at = {3, 0, 4}) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = at, .initial_state = initial, .side = side}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  // One in its mode, entered.
  uint32_t in_mode(uint32_t slot, uint32_t mode, int32_t side = 1) {
    const uint32_t h = from_level(slot, mode, side);
    tick(33);
    return h;
  }
  FamilyEBody& fe(uint32_t h) { return guest_ref<FamilyEBody>(resolve_handle(h)); }
  InstanceHeader& hdr(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)); }
  int16_t state(uint32_t h) { return hdr(h).state; }
  uint32_t word(uint32_t id, uint32_t target, uint32_t value, uint32_t sender = 0) {
    return send_message_word(id, sender, target, value);
  }
  uint32_t message(uint32_t id, uint32_t target, uint32_t sender = 0) { return send_message(id, sender, target, 0, 0); }
  ModelInstance& model_of(uint32_t h) { return models_.inst(fe(h).head.model); }
  uint32_t channel_of(uint32_t h, uint32_t anim) { return model_find_anim_channel(fe(h).head.model, anim); }
  uint32_t projectile(int32_t side, Vec3 at) {
    const uint32_t h = create(ENTITY_GROUP, PROJECTILE);
    FamilyBBody& g = guest_ref<FamilyBBody>(resolve_handle(h));
    g.side = side;
    g.head.position = at;
    return h;
  }
  // An object with the body of a facing behaviour, for the behaviour words.
  uint32_t behaviour_object() {
    const uint32_t h = create(BEHAVIOUR_GROUP, BEHAVIOUR_SLOT);
    guest_ref<Behaviour11Body>(resolve_handle(h)).target = 0;
    return h;
  }
  void link(uint32_t h, uint32_t target) {
    EntityLinkRecord& l = fe(h).head.link;
    l.active = 1;
    l.count = 1;
    l.current = target;
  }
  // A recording object whose MSG_LINK codes land in codes_ (a player object's stand-in).
  uint32_t listener() {
    g_handler_behaviour = [this](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK && data && m.length == 4) codes_.push_back(guest_read<uint32_t>(data));
      return 1;
    };
    return create(ENTITY_GROUP, LISTENER);
  }
  ClassAssets assets_[2];
  std::vector<uint32_t> codes_;
};

// ---------------------------------------------------------------- classes and class data
// Each class registers its descriptor over one handler; its first acquire binds the model, the
// animation set (and class 24's small set and halt animation), three damage tables, the eleven
// nodes and the launcher block, and holds the classes its entities make until the last release.
TEST_F(FamilyE, EachClassLoadsItsRecordAndHoldsItsClassesWhileAcquired) {
  struct Case {
    uint32_t slot;
    std::vector<uint32_t> weapons, effects;
    int32_t stages;
  };
  for (const Case& c : {Case{P, {23, 24, 11}, {35, 0, 10, 26}, 3}, Case{S, {26, 25, 11}, {35, 66, 71, 0, 10, 26, 86}, 6}}) {
    SCOPED_TRACE(c.slot);
    ASSERT_NE(class_descriptor_of(ENTITY_GROUP, c.slot), 0u);
    EXPECT_EQ(desc(ENTITY_GROUP, c.slot).body_size, sizeof(FamilyEBody));
    EXPECT_EQ(desc(ENTITY_GROUP, c.slot).handler, family_e_handle_message_routine_word());
    std::vector<int32_t> before;
    for (uint32_t w : c.weapons) before.push_back(desc(WEAPON_GROUP, w).acquire_count);
    for (uint32_t e : c.effects) before.push_back(desc(EFFECT_GROUP_ID, e).acquire_count);
    const auto held = [&](int32_t more) {
      size_t i = 0;
      for (uint32_t w : c.weapons) EXPECT_EQ(desc(WEAPON_GROUP, w).acquire_count, before[i++] + more) << "weapon " << w;
      for (uint32_t e : c.effects) EXPECT_EQ(desc(EFFECT_GROUP_ID, e).acquire_count, before[i++] + more) << "effect " << e;
    };
    for (int round = 0; round < 2; ++round) {  // a second load rebinds the same contents
      acquire_class(ENTITY_GROUP, c.slot);
      held(1);
      FamilyEClassRecord& r = record(c.slot);
      EXPECT_NE(r.template_model, 0u);
      EXPECT_EQ(r.reference_node_index, 14);
      for (uint32_t mode = 0; mode < 3; ++mode) {
        const EntityClassBlock& b = family_e_mode_block(r, mode);
        EXPECT_EQ(b.reference_node, family_e_class_record(c.slot) + offsetof(FamilyEClassRecord, reference_node_index));
        const bool small = c.slot == P && mode == 2;
        EXPECT_EQ(b.motion_anim_set, family_e_class_record(c.slot) + (small ? offsetof(FamilyEClassRecord, small_motion_anims)
                                                                             : offsetof(FamilyEClassRecord, anims)));
        EXPECT_EQ(b.actor_info_word, 1u);
        EXPECT_EQ(b.damage_effects, h2g(&family_e_mode_damage(r, mode)));
        // The mode's own value words and motion record, each mode's apart from the others'.
        const uint32_t at = family_e_class_record(c.slot);
        EXPECT_EQ(b.hit_points_max, at + offsetof(FamilyEClassData, values) + 65 * 4 * mode);
        EXPECT_EQ(b.motion_params, at + offsetof(FamilyEClassData, motion_params) + 16 * 4 * mode);
        // The value defaults stay inside the three value blocks: the motion records after them
        // hold only what the registration cleared.
        for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(guest_read<uint32_t>(b.motion_params + 4 * w), 0u) << w;
        // The speed words the mode effects' level is measured by.
        EXPECT_EQ(guest_read<float>(b.full_drive_speed_scale), FAMILY_E_SPEED_FACTOR);
        EXPECT_EQ(guest_read<float>(b.forward_speed_max), FAMILY_E_SPEED_REFERENCE);
        const DamageEffectList& t = family_e_mode_damage(r, mode);
        ASSERT_EQ(t.entry_count, c.stages) << "mode " << mode;  // rebuilt from zero on the second load
        // (threshold, effect class, count) of the six records; class 24 has the last three only.
        constexpr struct {
          float threshold;
          int32_t cls, count;
        } RECORDS[] = {{0.5f, 66, 1}, {0.5f, 86, 1}, {0.3f, 71, 1}, {0.0f, 0, 2}, {-0.2f, 0, 4}, {-0.2f, 10, 1}};
        for (int32_t i = 0; i < c.stages; ++i) {
          const auto& want = RECORDS[6 - c.stages + i];
          EXPECT_EQ(t.entries[i].threshold, want.threshold) << i;
          EXPECT_EQ(t.entries[i].effect_class, want.cls) << i;
          EXPECT_EQ(t.entries[i].effect_count, want.count) << i;
        }
        const DamageEffectEntry& last = t.entries[c.stages - 1];
        EXPECT_EQ(last.threshold, -0.2f);
        EXPECT_EQ(last.effect_class, 10);
        EXPECT_EQ(last.node, 14);
        EXPECT_EQ(t.entries[c.stages - 3].effect_count, 2);
        EXPECT_EQ(t.death_anim_count, 1);
        EXPECT_EQ(t.alt_death_anim_count, mode == 0 ? 1 : 0);
        EXPECT_EQ(t.death_anims[0].animation, assets(c.slot).dying[mode == 0 ? 0 : mode + 1]);
        EXPECT_EQ(t.death_anims[0].repeats, 1);  // each dying animation plays once
      }
      if (c.slot == S) {
        const DamageEffectEntry& first = r.mode1_damage.entries[0];
        EXPECT_EQ(first.effect_class, 66);
        EXPECT_EQ(first.node, 15);
        EXPECT_EQ(r.mode1_damage.entries[2].threshold, 0.3f);
        EXPECT_EQ(r.mode1_damage.entries[2].node, 16);
      }
      EXPECT_EQ(r.mode0_damage.alt_death_anims[0].animation, assets(c.slot).dying[1]);
      EXPECT_EQ(r.mode0_damage.alt_death_anims[0].repeats, 1);
      EXPECT_EQ(guest_read<uint32_t>(family_e_class_record(c.slot) + offsetof(FamilyEClassRecord, anims) +
                                     motion_anim_slot_offset(30)),
                assets(c.slot).anims[30]);
      EXPECT_EQ(r.small_motion_anims[11], c.slot == P ? assets(c.slot).small[11] : 0u);
      // The animation set's four speed words point at the class's four values, in order.
      const uint32_t values = family_e_class_record(c.slot) + offsetof(FamilyEClassData, anim_values);
      const uint32_t* speeds = &r.anims.walk_speed_top;
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(speeds[k], values + 4 * k) << "speed word " << k;
      EXPECT_EQ(r.aim_anim, assets(c.slot).aim);
      EXPECT_EQ(r.halt_anim, c.slot == P ? assets(c.slot).halt : 0u);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.weapon_nodes[i], 4 + i);
        EXPECT_EQ(r.launcher_nodes[i], 8 + i);
        EXPECT_EQ(r.launcher_params.launcher_nodes[i], 8 + i);
      }
      EXPECT_EQ(r.effect_nodes[0], 12);
      EXPECT_EQ(r.effect_nodes[1], 13);
      EXPECT_EQ(r.effect_nodes[2], 14);
      // The launcher block: four tubes of four, the first two spread across, every direction ahead.
      const WeaponBParams& lp = r.launcher_params;
      EXPECT_EQ(lp.launcher_count, 4);
      EXPECT_EQ(lp.second_count, 4);
      EXPECT_EQ(lp.offsets[1].x, 0.33f);
      EXPECT_EQ(lp.offsets[3].x, -1.0f);
      EXPECT_EQ(lp.offsets[4].x, -1.0f);
      EXPECT_EQ(lp.offsets[6].x, 0.33f);
      EXPECT_EQ(lp.offsets[9].x, 0.0f);
      EXPECT_EQ(lp.directions[15].z, 1.0f);
      EXPECT_EQ(lp.third_vectors[0].z, 0.0f);
      // The template's rig: three records on the named joints, the first with flags 4.
      const ModelInstance& t = models_.inst(r.template_model);
      ASSERT_EQ(t.aim_count, 3);
      EXPECT_EQ(t.aims[0].node, 1);
      EXPECT_EQ(t.aims[2].node, 3);
      EXPECT_EQ(t.aims[0].flags, 4u);
      EXPECT_EQ(t.aims[1].flags, 0u);
      EXPECT_EQ(t.aims[0].heading_min, FAMILY_E_RIG_LIMITS[0]);
      EXPECT_EQ(t.aims[0].pitch_min, FAMILY_E_RIG_LIMITS[3]);
      EXPECT_EQ(t.aims[0].heading_max, FAMILY_E_RIG_LIMITS[1]);
      EXPECT_EQ(t.aims[2].pitch_max, FAMILY_E_RIG_LIMITS[4]);
      EXPECT_EQ(t.aims[2].heading_rate, FAMILY_E_RIG_LIMITS[2]);
      EXPECT_EQ(t.aims[2].pitch_rate, FAMILY_E_RIG_LIMITS[5]);
      EXPECT_EQ(t.aims[0].release_time, 250u);
      EXPECT_EQ(models_.inst(r.template_model).head.flags & 0x14, 0x14u);
      int32_t anim_refs[36];
      for (uint32_t k = 0; k < 36; ++k) anim_refs[k] = resource_ref_count(assets(c.slot).anims[k]);
      const int32_t aim_refs = resource_ref_count(assets(c.slot).aim);
      int32_t small_refs[FAMILY_E_SMALL_ANIMS] = {};
      if (c.slot == P)
        for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k) small_refs[k] = resource_ref_count(assets(P).small[k]);
      // Sounds held in the set's landing and footstep lists (each with a reference of its own).
      const uint32_t landing = assets(c.slot).anims[3], footstep = assets(c.slot).anims[7];
      add_ref_resource(landing);
      add_ref_resource(footstep);
      r.anims.landing_sounds.count = 1;
      r.anims.landing_sounds.handles[0] = landing;
      r.anims.footstep_sounds.count = 1;
      r.anims.footstep_sounds.handles[0] = footstep;
      anim_refs[3] += 1;
      anim_refs[7] += 1;
      release_class(ENTITY_GROUP, c.slot);
      held(0);
      // The last release gives back one reference of each animation of the set and of the aim,
      // and the player kind one of each of its small set's animations too; the two sound lists
      // give back theirs.
      for (uint32_t k = 0; k < 36; ++k)
        EXPECT_EQ(resource_ref_count(assets(c.slot).anims[k]), anim_refs[k] - (k == 3 || k == 7 ? 2 : 1)) << k;
      EXPECT_EQ(resource_ref_count(assets(c.slot).aim), aim_refs - 1);
      if (c.slot == P) {
        for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k)
          EXPECT_EQ(resource_ref_count(assets(P).small[k]), small_refs[k] - 1) << k;
      }
      EXPECT_EQ(r.halt_anim, 0u);
      for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k) EXPECT_EQ(r.small_motion_anims[k], 0u) << k;
      // The animation set is cleared whole: its animations, sound lists and speed words.
      for (uint32_t k = 0; k < 36; ++k)
        EXPECT_EQ(guest_read<uint32_t>(family_e_class_record(c.slot) + offsetof(FamilyEClassRecord, anims) +
                                       motion_anim_slot_offset(k)),
                  0u)
            << k;
      EXPECT_EQ(r.anims.landing_sounds.count, 0);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(speeds[k], 0u) << "speed word " << k;
      EXPECT_EQ(r.mode0_damage.death_anims[0].animation, 0u);
      EXPECT_EQ(r.mode0_damage.death_anim_count, 1);  // the counts stay
    }
  }
}

// ---------------------------------------------------------------- set-up and modes
// The set-up makes each class's weapons: class 24 two pairs on its four weapon nodes, class 35
// two two-muzzle guns; both a launcher carrying the class's launcher block.
// A first weapon or a launcher that cannot be made (its class's pool full and fixed) leaves the
// supply word it would give at 0.
TEST_F(FamilyE, AWeaponThatCannotBeMadeLeavesItsSupplyWordZero) {
  const RefusedClasses refused(WEAPON_GROUP, {23, 26, 11});
  for (const uint32_t slot : {P, S}) {
    SCOPED_TRACE(slot);
    const uint32_t h = from_level(slot, 0);
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(slot == P ? fe(h).set0_weapon_pair[0] : fe(h).set0_weapon, 0u);
    EXPECT_EQ(fe(h).launcher, 0u);
    EXPECT_EQ(fe(h).head.primary_supply_word, 0u);
    EXPECT_EQ(fe(h).head.secondary_supply_word, 0u);
    destroy_object(h);
    tick(33);
  }
}

TEST_F(FamilyE, EachClassIsSetUpWithItsWeaponsAndLauncher) {
  const uint32_t p = from_level(P, 0), s = from_level(S, 0);
  ASSERT_NE(resolve_handle(p), 0u);
  ASSERT_NE(resolve_handle(s), 0u);
  EXPECT_EQ(fe(p).set0_weapon, 0u);
  EXPECT_EQ(fe(p).set1_weapon, 0u);
  EXPECT_EQ(fe(s).set0_weapon_pair[0] | fe(s).set0_weapon_pair[1] | fe(s).set1_weapon_pair[0] | fe(s).set1_weapon_pair[1], 0u);
  const uint32_t pair[4] = {fe(p).set0_weapon_pair[0], fe(p).set0_weapon_pair[1], fe(p).set1_weapon_pair[0],
                            fe(p).set1_weapon_pair[1]};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(resolve_handle(pair[i]), 0u) << i;
    EXPECT_EQ(handle_class(pair[i]), i < 2 ? 23u : 24u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(pair[i])).muzzle_node, 4 + i);
  }
  EXPECT_EQ(fe(p).head.primary_supply_word, guest_read<uint32_t>(resolve_handle(pair[0])));
  EXPECT_EQ(handle_class(fe(s).set0_weapon), 26u);
  EXPECT_EQ(handle_class(fe(s).set1_weapon), 25u);
  EXPECT_EQ(fe(s).head.primary_supply_word, guest_read<uint32_t>(resolve_handle(fe(s).set0_weapon)));
  // Class 35's guns fire from their muzzle entries: the weapon itself sits on no node.
  for (const uint32_t w : {fe(s).set0_weapon, fe(s).set1_weapon})
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(w)).muzzle_node, -1) << handle_class(w);
  const WeaponABody& g0 = a_body(fe(s).set0_weapon);
  const WeaponABody& g1 = a_body(fe(s).set1_weapon);
  EXPECT_EQ(g0.fire_pattern, 3);
  EXPECT_EQ(g1.fire_pattern, 1);
  EXPECT_EQ(g0.muzzle_count, 2);
  EXPECT_EQ(g0.muzzle_nodes[0], 4);
  EXPECT_EQ(g0.muzzle_nodes[1], 5);
  EXPECT_EQ(g1.muzzle_nodes[0], 6);
  EXPECT_EQ(g1.muzzle_nodes[1], 7);
  EXPECT_EQ(g1.muzzle_cursor, 0);
  for (uint32_t h : {p, s}) {
    const uint32_t lb = resolve_handle(fe(h).launcher);
    ASSERT_NE(lb, 0u);
    EXPECT_EQ(handle_class(fe(h).launcher), 11u);
    EXPECT_EQ(std::memcmp(g2h(lb + offsetof(WeaponBBody, params)), &record(handle_class(h)).launcher_params,
                          sizeof(WeaponBParams)),
              0);
    EXPECT_EQ(fe(h).head.secondary_supply_word, guest_read<uint32_t>(lb));
    // The launcher sits on no node and shows no flash: its tubes are its own block's nodes.
    EXPECT_EQ(guest_ref<WeaponHead>(lb).muzzle_node, -1);
    EXPECT_EQ(guest_ref<WeaponHead>(lb).flash_node, -1);
    EXPECT_EQ(fe(h).head.fire_routine, family_e_fire_set0_routine_word());
    EXPECT_EQ(fe(h).weapon_set, 0);
    EXPECT_EQ(hdr(h).tick, family_e_tick_routine_word());
  }
  // Their tear-down destroys every weapon.
  destroy_object(p);
  for (uint32_t w : pair) EXPECT_EQ(resolve_handle(w), 0u);
  // The destroy request on its own (the object stays live) clears the weapon words and the tick.
  const uint32_t guns[] = {fe(s).set0_weapon, fe(s).set1_weapon, fe(s).launcher};
  send_message(MSG_DESTROY, 0, s, 0, 0);
  ASSERT_NE(resolve_handle(s), 0u);
  EXPECT_EQ(hdr(s).tick, 0u);
  EXPECT_EQ(fe(s).set0_weapon | fe(s).set1_weapon | fe(s).launcher, 0u);
  for (uint32_t w : guns) EXPECT_EQ(resolve_handle(w), 0u);
  destroy_object(s);
}

// A sister unit whose class holds no record (its class data could not be made) still arms its two
// guns, on no muzzle node: each gun's two muzzles stay at -1, the node a firing pattern passes over.
TEST_F(FamilyE, ASisterWithoutItsClassRecordArmsItsGunsOnNoNode) {
  uint32_t& data = entity_families_state().family_e_data[1];
  const uint32_t kept = data;
  data = 0;
  const uint32_t s = from_level(S, 0);
  data = kept;
  ASSERT_NE(resolve_handle(s), 0u);
  ASSERT_EQ(fe(s).class_record, 0u);
  for (const uint32_t w : {fe(s).set0_weapon, fe(s).set1_weapon}) {
    ASSERT_NE(resolve_handle(w), 0u);
    EXPECT_EQ(a_body(w).muzzle_count, 2);
    EXPECT_EQ(a_body(w).muzzle_nodes[0], -1);
    EXPECT_EQ(a_body(w).muzzle_nodes[1], -1);
  }
}

// The initial mode of the level record: 0, 1 and 2 are entered with the set-up (class 24 too
// takes mode 1 this way), anything else leaves the entity in DEFAULT_STATE with the set-up's
// routines and no target tracking. Entering a mode installs its block, routines and effects and
// tells the player object its camera code.
TEST_F(FamilyE, EachModeInstallsItsBlockRoutinesEffectsAndCameraCode) {
  struct Case {
    uint32_t slot, from, to;
    uint32_t motion, surface, code;
    bool effects, no_gravity;
    uint32_t track;
  };
  const Case cases[] = {
      {P, 1, 0, guest_addr::motion_update_callback, family_e_surface_callback_routine_word(), 1, false, false, 1},
      {S, 0, 1, guest_addr::motion_update_callback, entity_surface_callback_mode1_routine_word(), 7, true, true, 1},
      {P, 0, 2, guest_addr::motion_update_callback_small, guest_addr::entity_surface_callback_mode2, 3, true, true, 0},
      {S, 1, 2, guest_addr::motion_update_callback, guest_addr::entity_surface_callback_mode2, 3, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << " mode " << c.from << " to " << c.to);
    const uint32_t h = from_level(c.slot, c.from);
    EXPECT_EQ(state(h), static_cast<int16_t>(c.from));
    fe(h).head.player_object = listener();
    fe(h).head.flags |= 0x60;
    fe(h).head.motion_flags |= MOTION_FLAG_FULL_DRIVE;
    // The low page's pattern: a stray orientation or box word read from just past guest 0 shows.
    fill_low_guest_page();
    EXPECT_EQ(word(MSG_MODE_REQUEST, h, c.to), 1u);
    tick(33);
    EXPECT_EQ(state(h), static_cast<int16_t>(c.to));
    const EntityBase& e = fe(h).head;
    EXPECT_EQ(e.class_block, family_e_mode_block_addr(family_e_class_record(c.slot), c.to));
    EXPECT_EQ(e.motion_routine, c.motion);
    EXPECT_EQ(e.after_motion_routine, c.surface);
    EXPECT_EQ(e.flagged_routine, family_e_aim_routine_word());
    EXPECT_EQ(e.phase_routine, family_e_weapon_set_cycle_routine_word());
    EXPECT_EQ(e.flags & 0x60, 0u);
    EXPECT_EQ(e.flags & 0x10400, 0x10400u);
    EXPECT_EQ((e.flags & ENTITY_FLAG_NO_GRAVITY) != 0, c.no_gravity);
    EXPECT_EQ(fe(h).track_target, c.track);
    EXPECT_EQ(codes_, std::vector<uint32_t>{c.code});
    codes_.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fe(h).mode_effects[i] != 0, c.effects) << i;
    if (c.effects) {
      EXPECT_EQ(handle_class(fe(h).mode_effects[0]), 35u);
      EXPECT_EQ(handle_class(fe(h).mode_effects[1]), 35u);
      EXPECT_EQ(handle_class(fe(h).mode_effects[2]), 26u);
      const auto made = spawned(26);
      ASSERT_FALSE(made.empty());
      EXPECT_EQ(made.back().record.parent_node, 14);
      EXPECT_EQ(made.back().record.parent_model, fe(h).head.model);
      // The mode's effects are made at no magnitude, position, orientation or box of their own.
      for (const uint32_t cls : {35u, 26u})
        for (const auto& m : spawned(cls)) {
          EXPECT_EQ(m.record.magnitude, 0.0f) << cls;
          EXPECT_EQ(m.record.position.x, 0.0f) << cls;
          EXPECT_EQ(m.record.orientation.m[0][0], 1.0f) << cls;
          EXPECT_EQ(m.record.orientation.m[0][1], 0.0f) << cls;
          EXPECT_EQ(fbits(m.record.box_min.x), 0x7F7FFFFFu) << cls;
        }
    }
    destroy_object(h);
  }
  const uint32_t none = from_level(S, 3);
  tick(33);
  EXPECT_EQ(state(none), DEFAULT_STATE);
  EXPECT_EQ(fe(none).head.class_block, family_e_mode_block_addr(family_e_class_record(S), 0));  // the set-up's
  EXPECT_EQ(hdr(none).tick, family_e_tick_routine_word());
  EXPECT_EQ(fe(none).head.fire_routine, family_e_fire_set0_routine_word());
  EXPECT_EQ(fe(none).track_target, 0u);  // aims within the cone
  const uint32_t p1 = from_level(P, 1);
  EXPECT_EQ(state(p1), FAMILY_E_MODE1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the handler and its states
// Mode requests: class 35 moves between all three modes, class 24 only between 0 and 2 (from 0
// a request for 1 takes it to 2); a request for the current mode or an unlisted one changes
// nothing. A change destroys the modes' effects before the next mode makes its own.
TEST_F(FamilyE, ModeRequestsMoveEachClassBetweenTheModesItReaches) {
  struct Case {
    uint32_t slot, from;
    int32_t request;
    int16_t to;
  };
  const Case cases[] = {
      {S, 0, 1, 1}, {S, 0, 2, 2}, {P, 0, 1, 2}, {P, 0, 2, 2}, {P, 0, 0, 0}, {S, 0, 7, 0}, {S, 1, 0, 0}, {S, 1, 2, 2},
      {P, 1, 2, 2}, {P, 1, 1, 1}, {P, 2, 0, 0}, {S, 2, 1, 1}, {P, 2, 1, 2}, {S, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << ": " << c.from << " asked for " << c.request);
    const uint32_t h = from_level(c.slot, c.from);
    uint32_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = fe(h).mode_effects[i];
    EXPECT_EQ(word(MSG_MODE_REQUEST, h, static_cast<uint32_t>(c.request)), 1u);
    tick(33);
    EXPECT_EQ(state(h), c.to);
    if (c.to != static_cast<int16_t>(c.from)) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resolve_handle(before[i]), 0u) << "old effect " << i;
        EXPECT_NE(fe(h).mode_effects[i], before[i]);
      }
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(fe(h).mode_effects[i], before[i]);
    }
    destroy_object(h);
  }
}

// MSG_LINK takes the sender as the player object and answers with the mode's code (7 in mode 2,
// not the 3 of its entry); message 1008 plays class 35's animation 30 and is taken by class 24
// without effect; placement and the model word are answered in every state.
TEST_F(FamilyE, LinkCodesClassAnimationAndDefaultCasesByState) {
  for (const uint32_t mode : {0u, 1u, 2u}) {
    const uint32_t h = in_mode(S, mode);
    const uint32_t player = listener();
    codes_.clear();
    EXPECT_EQ(message(MSG_LINK, h, player), 1u);
    EXPECT_EQ(fe(h).head.player_object, player);
    EXPECT_EQ(codes_, std::vector<uint32_t>{mode == 0 ? 1u : 7u}) << "mode " << mode;
    GuestStackFrame f;
    const uint32_t w = f.alloc(4);
    guest_write<uint32_t>(w, 0);
    EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, h, w, 4), 1u);
    EXPECT_EQ(guest_read<uint32_t>(w), fe(h).head.model);
  }
  const uint32_t p = in_mode(P, 0), s = in_mode(S, 0);
  EXPECT_EQ(message(MSG_PLAY_ACTION_ANIM, p), 1u);
  EXPECT_EQ(channel_of(p, assets(P).anims[30]), 0u);
  EXPECT_EQ(message(MSG_PLAY_ACTION_ANIM, s), 1u);
  EXPECT_NE(channel_of(s, assets(S).anims[30]), 0u);
}

// A kill in mode 1 leaves the mode (its exit lowers the raised rig) for the dying state, whose
// timer is the mode's dying animation less 66 ms plus the class's extra dying time; it still
// takes hits and answers no live message; the timer's end deals the timer damage.
TEST_F(FamilyE, AKillLowersTheRigAndDiesOnTheModesDyingAnimation) {
  const uint32_t h = in_mode(S, 1);
  EXPECT_EQ(message(MSG_ACTIVATE, h), 1u);
  ASSERT_NE(channel_of(h, assets(S).aim), 0u);
  damage(h, 650.0f);  // 600 hit points: below 0, not past the last stage at -0.2
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(state(h), FAMILY_E_DYING);  // the change is applied once the message returns
  const uint32_t aim = channel_of(h, assets(S).aim);
  ASSERT_NE(aim, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(aim).flags & FAMILY_E_CHANNEL_FADE, FAMILY_E_CHANNEL_FADE);
  EXPECT_EQ(model_of(h).aims[0].flags & 1u, 0u);
  const int32_t expected = vmf_duration(assets(S).dying[2]) - 66 + FAMILY_E_DYING_EXTRA_MS;
  EXPECT_GT(vmf_duration(assets(S).dying[2]), vmf_duration(assets(S).dying[0]));
  EXPECT_EQ(hdr(h).timer_ms, expected);
  EXPECT_NE(fe(h).head.flags & ENTITY_FLAG_DEAD, 0u);
  EXPECT_EQ(fe(h).head.fire_routine, 0u);
  // Dying, it still takes hits (the timer runs on), and the live messages go unanswered.
  const float hp = fe(h).head.hit_points;
  {
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(DamagePayload));
    guest_write(p, DamagePayload{0, 0, 30.0f, 0, {}, {}});
    EXPECT_EQ(send_message(MSG_DAMAGE, 0, h, p, sizeof(DamagePayload)), 1u);
  }
  EXPECT_EQ(fe(h).head.hit_points, hp - 30.0f);
  EXPECT_EQ(state(h), FAMILY_E_DYING);
  EXPECT_EQ(hdr(h).timer_ms, expected);
  for (const uint32_t id : {uint32_t{MSG_ACTIVATE}, uint32_t{MSG_SET_WEAPON_MODE}, uint32_t{MSG_BEHAVIOUR_REPORT}})
    EXPECT_EQ(message(id, h), 0u) << id;
  tick(expected);
  if (resolve_handle(h)) {
    EXPECT_EQ(hdr(h).timer_ms, -1);
  }
  // A block that references no extra dying time adds nothing to the animation's time.
  const uint32_t g = in_mode(S, 1);
  EntityClassBlock& block = guest_ref<EntityClassBlock>(fe(g).head.class_block);
  const uint32_t extra = block.state_timer_ms;
  block.state_timer_ms = 0;
  damage(g, 650.0f);
  EXPECT_EQ(state(g), FAMILY_E_DYING);
  EXPECT_EQ(hdr(g).timer_ms, vmf_duration(assets(S).dying[2]) - 66);
  block.state_timer_ms = extra;
  // An entity without a class block has neither a dying animation nor extra time (and reads
  // nothing from the low guest page for it).
  const uint32_t n = in_mode(S, 1);
  fe(n).head.class_block = 0;
  fill_low_guest_page();
  damage(n, 650.0f);
  EXPECT_EQ(state(n), FAMILY_E_DYING);
  EXPECT_EQ(hdr(n).timer_ms, 0);
}

// A stop from outside halts a player's entity of class 24: no speed, no push left, the global
// motion factor 0, and on its next tick the halt state with the common tick, the mode-0 block, no
// aim and no phase routine, camera code 0 and the halt animation; there damage and links do
// nothing. Class 35 is not touched at all, and its halt entry goes straight back to mode 0.
TEST_F(FamilyE, AStopHaltsClass24AndLeavesClass35Untouched) {
  set_global_factor(5.0f);
  const uint32_t s = in_mode(S, 2);
  fe(s).head.velocity = {1, 2, 3};
  family_e_stop_motion(s);
  EXPECT_EQ(get_global_factor(), 5.0f);
  EXPECT_EQ(fe(s).stop_requested, 0u);
  EXPECT_EQ(fe(s).head.velocity.y, 2.0f);
  const uint32_t callbacks = fe(s).head.after_motion_routine;
  family_e_halt_enter(handle_record(s), s, resolve_handle(s));
  EXPECT_EQ(hdr(s).next_state, FAMILY_E_MODE0);
  EXPECT_NE(hdr(s).flags & INSTANCE_STATE_PENDING, 0u);
  EXPECT_EQ(fe(s).head.after_motion_routine, callbacks);

  const uint32_t p = in_mode(P, 2);
  fe(p).head.player_object = listener();
  fe(p).head.velocity = {4, -2, 5};
  fe(p).head.angular_velocity = {0.5f, -1, 2};
  fe(p).head.push_ticks = 3;
  fe(p).head.flags |= ENTITY_FLAG_NO_GRAVITY | 0x60;
  family_e_stop_motion(p);
  EXPECT_EQ(get_global_factor(), 0.0f);
  for (const Vec3& v : {fe(p).head.velocity, fe(p).head.angular_velocity})
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) << v.x << " " << v.y << " " << v.z;
  EXPECT_EQ(fe(p).head.push_ticks, 0u);
  EXPECT_EQ(fe(p).stop_requested, 1u);
  codes_.clear();
  tick(33);
  ASSERT_EQ(state(p), FAMILY_E_HALT);
  const EntityBase& e = fe(p).head;
  EXPECT_EQ(hdr(p).tick, entity_tick_callback_routine_word());
  EXPECT_EQ(e.class_block, family_e_mode_block_addr(family_e_class_record(P), 0));
  EXPECT_EQ(e.motion_routine, guest_addr::motion_update_callback);
  EXPECT_EQ(e.after_motion_routine, family_e_surface_callback_routine_word());
  EXPECT_EQ(e.flagged_routine, 0u);
  EXPECT_EQ(e.phase_routine, 0u);
  EXPECT_EQ(e.flags & (0x60 | ENTITY_FLAG_NO_GRAVITY), 0u);
  EXPECT_EQ(e.flags & 0x10400, 0x10400u);
  EXPECT_EQ(fe(p).track_target, 0u);
  EXPECT_EQ(codes_, std::vector<uint32_t>{0});
  EXPECT_NE(channel_of(p, assets(P).halt), 0u);
  const float hp = e.hit_points;
  damage(p, 50.0f);
  EXPECT_EQ(fe(p).head.hit_points, hp);
  EXPECT_EQ(message(MSG_LINK, p, listener()), 0u);
  tick(33);
  EXPECT_EQ(state(p), FAMILY_E_HALT);  // no way out
  // Its tear-down fades the halt animation.
  const uint32_t halt = channel_of(p, assets(P).halt);
  const uint32_t launcher = fe(p).launcher;
  destroy_object(p);
  EXPECT_EQ(guest_ref<AnimChannel>(halt).flags & FAMILY_E_CHANNEL_FADE, FAMILY_E_CHANNEL_FADE);
  EXPECT_EQ(resolve_handle(launcher), 0u);
}

// ---------------------------------------------------------------- weapon sets and the aim rig
// Message 1009 switches the weapons' class data and the fire routine (a set outside 0 and 1
// fires nothing and keeps the data words; a gone weapon gives none); the same set again changes
// nothing, not even the rig. The phase routine's second call steps class 24 through 0, 1 and
// class 35 through 0, 1, 2.
TEST_F(FamilyE, WeaponSetsSwitchTheFireRoutineAndCycleByClass) {
  const uint32_t p = in_mode(P, 0);
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 1), 1u);
  EXPECT_EQ(fe(p).weapon_set, 1);
  EXPECT_EQ(fe(p).head.primary_supply_word, guest_read<uint32_t>(resolve_handle(fe(p).set1_weapon_pair[0])));
  EXPECT_EQ(fe(p).head.secondary_supply_word, guest_read<uint32_t>(resolve_handle(fe(p).launcher)));
  EXPECT_EQ(fe(p).head.fire_routine, family_e_fire_set1_routine_word());
  const uint32_t set1_data = fe(p).head.primary_supply_word;
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 2), 1u);
  EXPECT_EQ(fe(p).head.fire_routine, 0u);
  EXPECT_EQ(fe(p).head.primary_supply_word, set1_data);
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 0), 1u);
  EXPECT_EQ(fe(p).head.fire_routine, family_e_fire_set0_routine_word());
  // With the rig raised, a change rebuilds it; the current set again leaves it.
  EXPECT_EQ(message(MSG_ACTIVATE, p), 1u);
  const int32_t channels = model_of(p).channel_count;
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 0), 1u);
  EXPECT_EQ(model_of(p).channel_count, channels);
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 1), 1u);
  EXPECT_EQ(model_of(p).aims[0].flags & 1u, 1u);
  EXPECT_EQ(model_of(p).aims[1].flags & 1u, 0u);  // set 1 raises the aim joint alone
  // A set whose weapon and launcher are gone takes no class data from them (0).
  destroy_object(fe(p).set0_weapon_pair[0]);
  destroy_object(fe(p).launcher);
  EXPECT_EQ(word(MSG_SET_WEAPON_MODE, p, 0), 1u);
  EXPECT_EQ(fe(p).head.primary_supply_word, 0u);
  EXPECT_EQ(fe(p).head.secondary_supply_word, 0u);
  EXPECT_EQ(fe(p).head.fire_routine, family_e_fire_set0_routine_word());

  struct Cycle {
    uint32_t slot;
    int32_t from, to;
  };
  for (const Cycle& c : {Cycle{P, 0, 1}, Cycle{P, 1, 0}, Cycle{S, 1, 2}, Cycle{S, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.slot << " from set " << c.from);
    const uint32_t h = in_mode(c.slot, 0);
    word(MSG_SET_WEAPON_MODE, h, static_cast<uint32_t>(c.from));
    fe(h).head.flags |= ENTITY_FLAG_PHASE_BOTH;
    family_e_weapon_set_cycle(h, 0);
    EXPECT_EQ(fe(h).weapon_set, c.from);
    family_e_weapon_set_cycle(h, 1);
    EXPECT_EQ(fe(h).weapon_set, c.to);
    EXPECT_EQ(fe(h).head.flags & ENTITY_FLAG_PHASE_BOTH, 0u);
  }
}

// Message 1006 raises the rig once (one aim channel, the three joints of set 0 on), 1007 lowers
// it (the channel fades, every joint off); a mode change lowers and raises it again.
TEST_F(FamilyE, EngageRaisesTheRigOnceAndAModeChangeRaisesItAgain) {
  const uint32_t h = in_mode(S, 0);
  const int32_t channels = model_of(h).channel_count;
  EXPECT_EQ(message(MSG_ACTIVATE, h), 1u);
  EXPECT_EQ(message(MSG_ACTIVATE, h), 1u);
  EXPECT_EQ(model_of(h).channel_count, channels + 1);
  EXPECT_NE(fe(h).head.flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model_of(h).aims[i].flags & 1u, 1u) << i;
  EXPECT_EQ(model_of(h).aims[3].flags & 1u, 0u);  // the three of set 0 and no more
  const uint32_t first = channel_of(h, assets(S).aim);
  EXPECT_EQ(guest_ref<AnimChannel>(first).blend_in, 250u);
  word(MSG_MODE_REQUEST, h, 1);
  tick(33);
  EXPECT_EQ(state(h), FAMILY_E_MODE1);
  EXPECT_NE(fe(h).head.flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model_of(h).aims[i].flags & 1u, 1u) << i;
  EXPECT_EQ(message(MSG_DEACTIVATE, h), 1u);
  EXPECT_EQ(fe(h).head.flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model_of(h).aims[i].flags & 1u, 0u) << i;
  const AnimChannel& c = guest_ref<AnimChannel>(channel_of(h, assets(S).aim));
  EXPECT_EQ(c.flags & FAMILY_E_CHANNEL_FADE, FAMILY_E_CHANNEL_FADE);
  EXPECT_EQ(c.end_time, static_cast<uint32_t>(game_clock_ms()) + 250);
  // Lowered, a mode change does not raise it.
  word(MSG_MODE_REQUEST, h, 0);
  tick(33);
  EXPECT_EQ(model_of(h).aims[0].flags & 1u, 0u);
  // A unit without its class record (damaged class data) raises the rig on a channel of no
  // animation.
  const uint32_t record = fe(h).class_record;
  fe(h).class_record = 0;
  const int32_t before = model_of(h).channel_count;
  EXPECT_EQ(message(MSG_ACTIVATE, h), 1u);
  ASSERT_EQ(model_of(h).channel_count, before + 1);
  int unnamed = 0;
  for (int32_t i = 0; i < model_of(h).channel_count; ++i)
    unnamed += model_of(h).channels[i].priority == FAMILY_E_AIM_PRIORITY && model_of(h).channels[i].animation == 0;
  EXPECT_EQ(unnamed, 1);
  fe(h).class_record = record;
}

// ---------------------------------------------------------------- installed callbacks
// Mode 0's surface routine makes the two node effects on the rising edge of motion bit 8 (a
// filled slot is kept), and destroys both on the falling edge (the reference node's effect
// stays). The effects sit on their nodes alone: no amount, position, orientation or box is given
// (not even the bytes just past the guest's first). Without the class record they sit on no node.
TEST_F(FamilyE, TheModeZeroSurfaceRoutineFollowsTheEdgesOfTheMotionBit) {
  const uint32_t h = in_mode(P, 0);
  const size_t made = spawned(35).size();
  const auto set = [&](uint32_t before, uint32_t now) {
    fe(h).head.motion_flags_prev = before;
    fe(h).head.motion_flags = now;
    family_e_surface_callback(h);
  };
  std::vector<uint8_t> low(64);
  std::memcpy(low.data(), g2h(0), low.size());
  for (uint32_t i = 0; i < 15; ++i) guest_write(1 + 4 * i, 2.5f + static_cast<float>(i));
  set(0, MOTION_FLAG_FULL_DRIVE);
  std::memcpy(g2h(0), low.data(), low.size());
  const uint32_t a = fe(h).mode_effects[0], b = fe(h).mode_effects[1];
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(spawned(35).size(), made + 2);
  EXPECT_EQ(spawned(35)[made].record.parent_node, 12);
  EXPECT_EQ(spawned(35)[made + 1].record.parent_node, 13);
  for (size_t k = made; k < made + 2; ++k) {
    const CreationRecord r = spawned(35)[k].record;
    EXPECT_EQ(r.parent_model, fe(h).head.model);
    EXPECT_EQ(fbits(r.magnitude), 0u);
    EXPECT_EQ(r.position.x, 0.0f);
    EXPECT_EQ(r.position.z, 0.0f);
    EXPECT_EQ(r.orientation.m[0][0], 1.0f);
    EXPECT_EQ(r.orientation.m[0][1], 0.0f);
    EXPECT_EQ(fbits(r.box_min.x), 0x7F7FFFFFu);
    EXPECT_EQ(fbits(r.box_max.y), 0xFF7FFFFFu);
  }
  set(MOTION_FLAG_FULL_DRIVE, MOTION_FLAG_FULL_DRIVE);  // held: nothing new
  fe(h).mode_effects[1] = 0;
  set(0, MOTION_FLAG_FULL_DRIVE);  // a new rising edge refills the empty slot only
  EXPECT_EQ(fe(h).mode_effects[0], a);
  EXPECT_NE(fe(h).mode_effects[1], 0u);
  EXPECT_EQ(spawned(35).size(), made + 3);
  const uint32_t c = fe(h).mode_effects[1];
  fe(h).mode_effects[2] = b;  // a live effect in the reference node's slot
  set(MOTION_FLAG_FULL_DRIVE, 0);
  EXPECT_EQ(fe(h).mode_effects[0], 0u);
  EXPECT_EQ(fe(h).mode_effects[1], 0u);
  EXPECT_EQ(fe(h).mode_effects[2], b);  // the reference node's slot is not the edge's
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_EQ(resolve_handle(c), 0u);
  EXPECT_NE(resolve_handle(b), 0u);  // it had left its slot: not the routine's any more
  // Without its class record, the next rising edge puts both effects on no node.
  const uint32_t record = fe(h).class_record;
  fe(h).class_record = 0;
  const size_t before = spawned(35).size();
  set(0, MOTION_FLAG_FULL_DRIVE);
  fe(h).class_record = record;
  ASSERT_EQ(spawned(35).size(), before + 2);
  for (size_t k = before; k < before + 2; ++k) EXPECT_EQ(spawned(35)[k].record.parent_node, -1) << k;
}

// Over the ground, mode 0's surface routine leaves the ground effect only while the unit moves
// fast: a unit at rest on the ground leaves none (a forced ground effect would leave one on
// every second step), and one driven far past its top speed leaves one.
TEST_F(FamilyE, TheModeZeroSurfaceRoutineLeavesAGroundEffectOnlyWhenFast) {
  const uint32_t h = in_mode(P, 0);
  ASSERT_NE(make_flat_terrain_object(-0.25f), 0u);  // just below the unit
  fe(h).head.flags |= ENTITY_FLAG_GROUND_EFFECTS;
  fe(h).head.motion_flags = fe(h).head.motion_flags_prev = 0;
  game_clock_ms() = 66 * 20;  // an even step
  const size_t before = spawned(SURFACE_EFFECT_CLASS).size();
  fe(h).head.velocity = {0, 0, 0};
  family_e_surface_callback(h);
  EXPECT_EQ(spawned(SURFACE_EFFECT_CLASS).size(), before);
  fe(h).head.velocity = {0, 0, 1000};
  family_e_surface_callback(h);
  ASSERT_EQ(spawned(SURFACE_EFFECT_CLASS).size(), before + 1);
  EXPECT_EQ(spawned(SURFACE_EFFECT_CLASS)[before].record.position.y, -0.25f);  // on the ground
}

// The aim: in set 0 the gun joints take the lead point and the aim joint the target's reference
// point, unless (without tracking and without a point-defence target) the lead point lies
// outside the aim cone: then the aim joint looks straight on. Set 1 aims the aim joint alone.
// A point-defence target is preferred over the linked one.
TEST_F(FamilyE, TheRigAimsAtTheLeadPointOrStraightOn) {
  struct Case {
    int32_t set;
    uint32_t track;
    Vec3 target_at;
    bool pd_target;
    bool ahead;  // the aim joint's point is the straight-ahead one
  };
  const Case cases[] = {
      {0, 0, {3, 0, 40}, false, false}, {0, 0, {3, 0, -40}, false, true}, {0, 1, {3, 0, -40}, false, false},
      {1, 0, {3, 0, -40}, false, true}, {1, 0, {13, 0, 30}, false, false}, {0, 0, {3, 0, -40}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set << " track " << c.track << " at z " << c.target_at.z);
    const uint32_t h = in_mode(S, 0);
    const uint32_t t = spawn({c.target_at}, TARGET);
    body(t).reference_point = c.target_at;
    link(h, t);
    word(MSG_SET_WEAPON_MODE, h, static_cast<uint32_t>(c.set));
    fe(h).track_target = c.track;
    Vec3 marker{-7, -7, -7};
    for (int i = 0; i < 3; ++i) model_of(h).aims[i].target = marker;
    uint32_t aim_at = t;
    if (c.pd_target) {
      aim_at = spawn({{3, 0, -60}}, TARGET);
      body(aim_at).reference_point = {3, 0, -60};
      fe(h).aim_object = aim_at;
    }
    family_e_aim(h);
    const Vec3 target = body(aim_at).reference_point;
    const Vec3 joint = model_of(h).aims[0].target;
    if (c.ahead) {
      EXPECT_EQ(joint.z, fe(h).head.position.z + 1000.0f);
      EXPECT_EQ(joint.x, fe(h).head.position.x);
      EXPECT_EQ(joint.y, fe(h).head.position.y);
    } else {
      EXPECT_EQ(joint.z, target.z);
      EXPECT_EQ(joint.x, target.x);
    }
    for (int i = 1; i < 3; ++i) {
      const Vec3 gun = model_of(h).aims[i].target;
      if (c.set == 1) {
        EXPECT_EQ(gun.x, marker.x) << i;
      } else {
        EXPECT_EQ(gun.z, target.z) << i;  // the target stands still: its lead point is its own
      }
    }
    destroy_object(h);
  }
  // Neither an aim object nor a target: nothing changes, and a gone aim object is dropped.
  const uint32_t h = in_mode(S, 0);
  const uint32_t gone = spawn({}, TARGET);
  destroy_object(gone);
  fe(h).aim_object = gone;
  model_of(h).aims[0].target = {5, 5, 5};
  family_e_aim(h);
  EXPECT_EQ(fe(h).aim_object, 0u);
  EXPECT_EQ(model_of(h).aims[0].target.x, 5.0f);
}

}  // namespace

namespace {

// The fire requests that reach recording weapons in place of the entity's own.
struct Shot {
  uint32_t weapon, id;
  int32_t quantity;
  uint32_t value, mode, target;
  float first, second;
  int32_t targets;       // the request's target count
  Vec3 from{}, along{};  // a primary request's position and direction words
};

class FamilyEFire : public FamilyE {
 protected:
  // Replaces the entity's weapons (of every set) and launcher by recording objects.
  void record_weapons(uint32_t h) {
    g_handler_behaviour = [this](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t weapon = guest_read<uint32_t>(record);
      if (m.id == MSG_LINK && m.length == sizeof(FireRequestRecord)) {
        const FireRequestRecord r = guest_read<FireRequestRecord>(data);
        shots_.push_back({weapon,
                          m.id,
                          r.quantity,
                          r.extra,
                          r.mode,
                          r.list[0],
                          r.factor_a,
                          r.factor_b,
                          r.count,
                          {r.position[0], r.position[1], r.position[2]},
                          {r.direction[0], r.direction[1], r.direction[2]}});
      } else if (m.id == MSG_SALVO_REQUEST && m.length == sizeof(LimitedFireRequestRecord)) {
        const LimitedFireRequestRecord r = guest_read<LimitedFireRequestRecord>(data);
        shots_.push_back({weapon, m.id, r.quantity, r.value, r.mode, r.list[0], r.factor_b, r.factor_a, r.count});
      }
      return 1;
    };
    FamilyEBody& b = fe(h);
    for (uint32_t* w : {&b.set0_weapon, &b.set1_weapon, &b.launcher, &b.set0_weapon_pair[0], &b.set0_weapon_pair[1],
                        &b.set1_weapon_pair[0], &b.set1_weapon_pair[1]})
      *w = create(ENTITY_GROUP, LISTENER);
  }
  // A box across the line ahead of the entity, found by the line-of-sight rays.
  void wall(const Vec3& at) {
    register_type_26();
    const uint32_t m = alloc_resource_slot(COLLISION_BOX_TYPE);
    scene_instance_set_query_box(m, Box{{-20, -20, -1}, {20, 20, 1}});
    scene_instance_set_transform(m, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, at);
    scene_instance_set_flags(m, 0);
    scene_instance_set_category_mask(m, 0x1);
  }
  std::vector<Shot> shots_;
};

// Without a class block the primary request carries the value 0, whatever low guest memory holds.
TEST_F(FamilyEFire, WithoutAClassBlockThePrimaryRequestCarriesZero) {
  const uint32_t h = in_mode(S, 0);
  record_weapons(h);
  const uint32_t t = spawn({{3, 0, 40}}, TARGET);
  link(h, t);
  body(t).reference_point = {3, 0, 40};
  const uint32_t block = fe(h).head.class_block;
  fe(h).head.class_block = 0;
  fill_low_guest_page();
  shots_.clear();
  fe(h).head.flags |= ENTITY_FLAG_FIRE_PRIMARY;
  family_e_fire_set0(h);
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_EQ(shots_[0].value, 0u);
  EXPECT_TRUE(low_guest_page_kept());
  fe(h).head.class_block = block;
  g_handler_behaviour = nullptr;
}

// The fire routines: the primary request goes to the current set's weapons (class 24's pair,
// class 35's single gun) at cost factor 1 (set 0) or 0.5 (set 1), carrying the linked target and
// the fire-option bit; the launcher request (16 shots, word 4) only for a target inside the fire
// cone, or anywhere for a player's entity. A unit's entity without a line to its target fires
// neither; one without a unit record fires regardless. A primary request starts at the entity's
// velocity word and names no direction (not even the bytes just past the guest's first).
TEST_F(FamilyEFire, EachSetFiresItsWeaponsAndTheLauncherByTheCone) {
  std::vector<uint8_t> low(16);
  std::memcpy(low.data(), g2h(0), low.size());
  guest_write(1, Vec3{7, -8, 9});
  struct Case {
    uint32_t slot;
    int32_t set;
    uint32_t flags;
    Vec3 target_at;
    bool unit;
    std::vector<int> primaries;  // indexes into the fields: 0 set0, 1 set1, 3..6 the pairs
    bool launch;
    float factor;
  };
  const uint32_t F1 = ENTITY_FLAG_FIRE_PRIMARY, F2 = ENTITY_FLAG_FIRE_SECONDARY;
  const Case cases[] = {
      {S, 0, F1 | F2 | ENTITY_FLAG_FIRE_OPTION, {3, 0, 40}, false, {0}, true, 1.0f},
      {S, 1, F1, {3, 0, 40}, false, {1}, false, 0.5f},
      {P, 0, F1 | F2, {3, 0, -40}, false, {3, 4}, false, 1.0f},            // behind: no launch
      {P, 1, F1 | F2 | ENTITY_FLAG_PLAYER, {3, 0, -40}, false, {5, 6}, true, 0.5f},  // a player's: any direction
      {S, 0, F1 | F2, {3, 0, 40}, true, {}, false, 1.0f},                  // a unit without a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << " set " << c.set << " flags " << c.flags);
    const uint32_t h = in_mode(c.slot, 0);
    word(MSG_SET_WEAPON_MODE, h, static_cast<uint32_t>(c.set));
    record_weapons(h);
    const uint32_t t = spawn({c.target_at}, TARGET);
    link(h, t);
    body(t).reference_point = c.target_at;
    if (c.unit) {
      unit(h);
      wall({3, 0, 20});
    }
    fe(h).head.flags |= c.flags;
    fe(h).head.velocity = {c.target_at.x, -2, 5};
    shots_.clear();
    (c.set == 1 ? family_e_fire_set1 : family_e_fire_set0)(h);
    const uint32_t fields[7] = {fe(h).set0_weapon,         fe(h).set1_weapon,         fe(h).launcher,
                                fe(h).set0_weapon_pair[0], fe(h).set0_weapon_pair[1], fe(h).set1_weapon_pair[0],
                                fe(h).set1_weapon_pair[1]};
    size_t n = 0;
    for (const int i : c.primaries) {
      ASSERT_LT(n, shots_.size());
      const Shot& s = shots_[n++];
      EXPECT_EQ(s.weapon, fields[i]);
      EXPECT_EQ(s.id, static_cast<uint32_t>(MSG_LINK));
      EXPECT_EQ(s.quantity, 1);
      EXPECT_EQ(s.first, c.factor);
      EXPECT_EQ(s.second, 1.0f);
      EXPECT_EQ(s.target, t);
      EXPECT_EQ(s.targets, 1);
      EXPECT_EQ(s.mode, c.flags & ENTITY_FLAG_FIRE_OPTION);
      EXPECT_EQ(s.value, fbits(FAMILY_E_FIRE_VALUE));  // no unit: the class's value as it is
      EXPECT_EQ(s.from.x, c.target_at.x);
      EXPECT_EQ(s.from.y, -2.0f);
      EXPECT_EQ(s.from.z, 5.0f);
      EXPECT_EQ(s.along.x, 0.0f);
      EXPECT_EQ(s.along.y, 0.0f);
      EXPECT_EQ(s.along.z, 0.0f);
    }
    if (c.launch) {
      ASSERT_LT(n, shots_.size());
      const Shot& s = shots_[n++];
      EXPECT_EQ(s.weapon, fields[2]);
      EXPECT_EQ(s.id, static_cast<uint32_t>(MSG_SALVO_REQUEST));
      EXPECT_EQ(s.quantity, FAMILY_E_LAUNCH_SHOTS);
      EXPECT_EQ(s.value, static_cast<uint32_t>(FAMILY_E_LAUNCH_SECOND));
      EXPECT_EQ(s.first, c.factor);
      EXPECT_EQ(s.target, t);
      EXPECT_EQ(s.targets, 1);
    }
    EXPECT_EQ(shots_.size(), n);
    destroy_object(h);
  }
  std::memcpy(g2h(0), low.data(), low.size());
}

// ---------------------------------------------------------------- tick and point defence
// The aim object: a live one is kept; otherwise the oldest projectile of the incoming table
// (strictly earlier, so the lower slot wins a tie; a time of 0xFFFFFFFF is never taken), taken
// unchecked; with none there, the search.
TEST_F(FamilyE, TheAimObjectIsTheOldestIncomingProjectileElseTheSearchs) {
  const uint32_t h = in_mode(S, 0, 1);
  const uint32_t seen = projectile(-1, {3, 0, 54});  // what the search finds ahead
  struct Case {
    uint32_t handles[4];
    uint32_t times[4];
    uint32_t chosen;
  };
  const uint32_t a = 0x80401234, b = 0x80405678, c = 0x80409ABC;  // handles of nothing
  const Case cases[] = {
      {{0, a, b, c}, {100, 500, 300, 300}, b},
      {{c, 0, a, 0}, {900, 1, 800, 2}, a},
      {{a, 0, 0, 0}, {0xFFFFFFFFu, 0, 0, 0}, seen},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, seen},
  };
  for (const Case& k : cases) {
    for (int i = 0; i < 4; ++i) {
      fe(h).head.attacker_handles[i] = k.handles[i];
      fe(h).head.attacker_values[i] = k.times[i];
    }
    fe(h).aim_object = 0;
    family_e_update_aim_object(resolve_handle(h));
    EXPECT_EQ(fe(h).aim_object, k.chosen);
  }
  // A stale aim object gives way to the search; a live one stays.
  fe(h).aim_object = a;
  family_e_update_aim_object(resolve_handle(h));
  EXPECT_EQ(fe(h).aim_object, seen);
  const uint32_t other = projectile(-1, {3, 0, 20});
  fe(h).head.attacker_handles[0] = other;
  fe(h).head.attacker_values[0] = 1;
  family_e_update_aim_object(resolve_handle(h));
  EXPECT_EQ(fe(h).aim_object, seen);
}

// The search over the projectile pools: only other sides, inside the aim joint's cone and
// nearer than the range; a candidate nearer by more than the margin wins outright, one nearer
// by less only when it also lies closer to the axis. Both tests are strict. The distance is
// the straight one, its height part included (above or below the axis alike).
TEST_F(FamilyE, TheSearchPicksTheNearestOtherSideProjectileInTheCone) {
  const float R = FAMILY_E_SEARCH_RANGE, M = FAMILY_E_SEARCH_MARGIN;
  const float tan_cone = std::tan(FAMILY_E_SEARCH_CONE_DEGREES * 3.14159265f / 180.0f);
  const Vec3 o{3, 0, 4};
  const auto ahead = [&](float d, float off) { return Vec3{o.x + off, o.y, o.z + d}; };
  // At `dist` from the entity, raised (lowered for k < 0) by k of the cone's half-width.
  const auto raised = [&](float dist, float k) {
    const float z = dist / std::sqrt(1 + k * k * tan_cone * tan_cone);
    return Vec3{o.x, o.y + k * z * tan_cone, o.z + z};
  };
  struct Placed {
    int32_t side;
    Vec3 at;
  };
  struct Case {
    const char* what;
    std::vector<Placed> projectiles;
    int chosen;  // index, -1 none
  };
  const Case cases[] = {
      {"own side, however near", {{1, ahead(5, 0)}}, -1},
      {"exactly at the range", {{-1, ahead(R, 0)}}, -1},
      {"behind", {{-1, ahead(-50, 0)}}, -1},
      {"outside the cone", {{-1, ahead(50, 50 * tan_cone * 1.2f)}}, -1},
      {"inside the cone", {{-1, ahead(50, 50 * tan_cone * 0.8f)}}, 0},
      {"just inside the cone to the right", {{-1, ahead(50, 50 * tan_cone * 0.95f)}}, 0},
      {"just inside the cone to the left", {{-1, ahead(50, -50 * tan_cone * 0.95f)}}, 0},
      {"above the axis, just inside the range", {{-1, raised(R - 10, 0.5f)}}, 0},
      {"below the axis, just outside the range", {{-1, raised(R + 10, -0.5f)}}, -1},
      {"nearer within the margin but off the axis", {{-1, ahead(100, 0)}, {-1, ahead(100 - M / 2, 10)}}, 0},
      {"nearer beyond the margin though off the axis", {{-1, ahead(100, 0)}, {-1, ahead(100 - 2 * M, 10)}}, 1},
      {"nearer within the margin and closer to the axis", {{-1, ahead(100, 10)}, {-1, ahead(100 - M / 2, 0)}}, 1},
      {"the same distance again", {{-1, ahead(100, 0)}, {-1, ahead(100, 0)}}, 0},
      {"exactly the margin nearer on the same axis", {{-1, ahead(100, 0)}, {-1, ahead(100 - M, 0)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = in_mode(S, 0, 1);
    ASSERT_EQ(fe(h).head.position.z, o.z);
    // Placed in pool order (a freed slot is taken again first): the table's order is the walk's.
    std::vector<uint32_t> made;
    for (const Placed& p : c.projectiles) made.push_back(projectile(p.side, p.at));
    std::sort(made.begin(), made.end(), [](uint32_t x, uint32_t y) { return handle_index(x) < handle_index(y); });
    for (size_t i = 0; i < made.size(); ++i) {
      FamilyBBody& g = guest_ref<FamilyBBody>(resolve_handle(made[i]));
      g.side = c.projectiles[i].side;
      g.head.position = c.projectiles[i].at;
    }
    EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), c.chosen < 0 ? 0u : made[static_cast<size_t>(c.chosen)]);
    for (uint32_t m : made) destroy_object(m);
    destroy_object(h);
  }
  // The axis is the aim joint's: a turned joint pose turns the cone.
  const uint32_t h = in_mode(S, 0, 1);
  const uint32_t right = projectile(-1, {o.x + 60, o.y, o.z});
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), 0u);
  Mat4& pose = guest_ref<Mat4>(pose_addr(model_of(h), family_e_test::AIM_JOINT));
  pose.m[0][2] = 1;  // the joint's third column now points along +x
  pose.m[2][2] = 0;
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), right);
  pose.m[0][2] = 0;  // and now straight up: only what is above is in the cone
  pose.m[1][2] = 1;
  const uint32_t above = projectile(-1, {o.x, o.y + 60, o.z});
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), above);
  destroy_object(above);
  // The way to a projectile is its place less the entity's: from an entity 80 below the origin's
  // height, one 60 above that height still lies straight up.
  destroy_object(right);
  fe(h).head.position.y = o.y - 80;
  const uint32_t above_low = projectile(-1, {o.x, o.y + 60, o.z});
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), above_low);
  destroy_object(above_low);
  fe(h).head.position.y = o.y;
  // A rig record naming no node of the skeleton (damaged class data) reads no pose: the
  // instance's own axis serves, every row of it (turned to +x, what lies along z is outside).
  const int32_t pose_count = model_definition_of(model_of(h))->pose_node_count;  // the first past the end
  for (const int32_t bad : {-1, pose_count, POSE_COUNT_OUTSIDE}) {
    model_of(h).aims[0].node = bad;
    EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), 0u) << bad;
    const uint32_t ahead_of_it = projectile(-1, {o.x, o.y, o.z + 60});
    EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), ahead_of_it) << bad;
    Mat3& turned = model_of(h).head.rotation;
    const Mat3 upright = turned;
    turned = Mat3{};
    turned.m[0][2] = 1;
    turned.m[1][1] = 1;
    turned.m[2][0] = -1;
    EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), 0u) << bad;
    const uint32_t along_x = projectile(-1, {o.x + 60, o.y, o.z});
    EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), along_x) << bad;
    turned = upright;
    destroy_object(ahead_of_it);
    destroy_object(along_x);
  }
  // Without a model instance the entity's own facing axis serves: turned to +x, it finds what
  // lies along +x and not what lies ahead along z.
  const uint32_t model = fe(h).head.model;
  fe(h).head.model = 0;
  Mat3& facing = fe(h).head.orientation;
  const Mat3 kept = facing;
  facing = Mat3{};
  facing.m[0][2] = 1;  // the third column along +x
  facing.m[1][1] = 1;
  facing.m[2][0] = -1;
  const uint32_t along_z = projectile(-1, {o.x, o.y, o.z + 60});
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), 0u);
  const uint32_t along_x = projectile(-1, {o.x + 60, o.y, o.z});
  EXPECT_EQ(family_e_search_projectile(resolve_handle(h)), along_x);
  destroy_object(along_z);
  destroy_object(along_x);
  fe(h).head.orientation = kept;
  fe(h).head.model = model;
}

// The speed level the mode effects get: 0 at the reference speed B, 1 at B times the factor K,
// 0 below the small threshold (a level equal to it stands); without a range it is not a number (and then not sent).
TEST_F(FamilyE, TheSpeedLevelRunsFromTheReferenceSpeedToItsMultiple) {
  const uint32_t h = in_mode(S, 0);
  FamilyEClassData& d = guest_ref<FamilyEClassData>(family_e_class_record(S));
  struct Case {
    float b, k, speed, level;
  };
  const Case cases[] = {{10, 2, 10, 0}, {10, 2, 20, 1}, {10, 2, 15, 0.5f}, {10, 2, 5, 0}, {8, 3, 24, 1}, {8, 3, 12, 0.25f}};
  for (const Case& c : cases) {
    std::memcpy(&d.values[0][26], &c.b, 4);
    std::memcpy(&d.values[0][20], &c.k, 4);
    fe(h).head.velocity = {0.6f * c.speed, 0, 0.8f * c.speed};
    EXPECT_NEAR(family_e_speed_level(resolve_handle(h)), c.level, 1e-6f) << c.b << " " << c.k << " " << c.speed;
  }
  // The threshold is the pool's epsilon: a level equal to it stands, one below it is 0.
  plant(FLOAT_EPSILON_ADDR, 0.125f);
  for (const Case& c : {Case{8, 2, 9, 0.125f}, Case{8, 2, 8.5f, 0}, Case{8, 2, 10, 0.25f}}) {
    std::memcpy(&d.values[0][26], &c.b, 4);
    std::memcpy(&d.values[0][20], &c.k, 4);
    fe(h).head.velocity = {0, c.speed, 0};
    EXPECT_EQ(family_e_speed_level(resolve_handle(h)), c.level) << c.speed;
  }
  const float one = 1.0f, speed = 10.0f;
  std::memcpy(&d.values[0][20], &one, 4);
  std::memcpy(&d.values[0][26], &speed, 4);
  fe(h).head.velocity = {10, 0, 0};
  EXPECT_TRUE(std::isnan(family_e_speed_level(resolve_handle(h))));
  // Without a class block both values read as 0 (whatever low guest memory holds): a moving entity's
  // level has no range and is infinite.
  const uint32_t block = fe(h).head.class_block;
  fe(h).head.class_block = 0;
  fill_low_guest_page();
  EXPECT_EQ(family_e_speed_level(resolve_handle(h)), INFINITY);
  EXPECT_TRUE(low_guest_page_kept());
  fe(h).head.class_block = block;
}

// Each tick gives the speed level to the parts of the first two mode effects (as their blend
// between two frames); the third effect is left alone. Stand-ins with a part-list body and one
// mesh instance each take the effects' places.
TEST_F(FamilyE, TheTickGivesTheSpeedLevelToTheFirstTwoModeEffectsOnly) {
  register_type_7();  // the parts' mesh instances
  const uint32_t h = in_mode(S, 1);
  ASSERT_EQ(state(h), FAMILY_E_MODE1);
  FamilyEClassData& d = guest_ref<FamilyEClassData>(family_e_class_record(S));
  const float b = 10.0f, k = 2.0f;
  for (auto& values : d.values) {
    std::memcpy(&values[26], &b, 4);
    std::memcpy(&values[20], &k, 4);
  }
  uint32_t kept[3], stand_ins[3], parts[3];
  for (int i = 0; i < 3; ++i) {
    kept[i] = fe(h).mode_effects[i];
    ASSERT_NE(kept[i], 0u) << i;
    stand_ins[i] = projectile(1, {0, 500, 0});  // on the entity's own side: no search picks it
    parts[i] = alloc_resource_slot(MESH_INSTANCE_TYPE);
    ASSERT_NE(parts[i], 0u);
    guest_ref<MeshInstance>(resource_record(parts[i])).anim_blend = -1.0f;
    PartListBody& list = guest_ref<PartListBody>(resolve_handle(stand_ins[i]));
    list.parts[0] = parts[i];
    list.part_count = 1;
    fe(h).mode_effects[i] = stand_ins[i];
  }
  fe(h).head.velocity = {0.6f * 15.0f, 0, 0.8f * 15.0f};  // half way from B to B times K
  tick(33);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(guest_ref<MeshInstance>(resource_record(parts[i])).anim_blend, i < 2 ? 0.5f : -1.0f) << i;
  for (int i = 0; i < 3; ++i) {
    fe(h).mode_effects[i] = kept[i];
    destroy_object(stand_ins[i]);
    release_resource(parts[i]);
  }
  destroy_object(h);
}

// The tick: a stop request turns into the halt state; the behaviour in the second behaviour word
// (+0xA4) follows the linked target while tracking and lets it go otherwise; the word after the
// player-object word is no behaviour word and is left alone.
TEST_F(FamilyE, TheTickPointsTheSecondBehaviourWordAtTheTarget) {
  const uint32_t h = in_mode(S, 0);
  const uint32_t t = spawn({{3, 0, 40}}, TARGET);
  link(h, t);
  const uint32_t b = behaviour_object(), other = behaviour_object();
  fe(h).head.behaviour_handles[1] = b;
  fe(h).head.notify_target = other;
  guest_ref<Behaviour11Body>(resolve_handle(b)).face_flags = 6;
  tick(33);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(b)).target, t);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(b)).face_flags, 0u);  // moved aside while it follows
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(other)).target, 0u);
  fe(h).track_target = 0;
  tick(33);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(b)).face_flags, 6u);  // given back
  fe(h).stop_requested = 1;
  tick(33);
  EXPECT_EQ(state(h), FAMILY_E_MODE0);  // class 35 has no halt: straight back
}

}  // namespace
