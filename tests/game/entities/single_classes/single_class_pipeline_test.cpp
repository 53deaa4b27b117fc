// The single classes on the control pipelines whose weapons follow their mode or speed: the
// gun-and-launcher and two-gun pipeline units, the three-weapon, drive-effect and weapon-mode
// units.
#include <gtest/gtest.h>

#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_class_records.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/math/float_pool.h"
#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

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
    // Driven by a unit record (index 0 too), it fires neither weapon while its target is out of
    // sight, and both once it sees it.
    body(u).actor_info_index = 0;
    const int32_t sight = body(ahead).los_cache_index;
    body(ahead).los_cache_index = -1;  // no cache pair: no sight
    for (int i = 0; i < 3; ++i) {
      body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
      tick(33);
    }
    EXPECT_EQ(body(u).primary_supply, supply);
    EXPECT_EQ(first_of(c.projectile), 0u);
    body(ahead).los_cache_index = sight;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    for (int i = 0; i < 10; ++i) tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
    EXPECT_NE(first_of(c.projectile), 0u);
    body(u).actor_info_index = -1;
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
    // Deployed, all five aim records are up; undeployed, all five go down.
    for (int32_t k = 0; k < 5; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u) << k;
    send_message(MSG_DEACTIVATE, 0, u, 0, 0);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u) << k;
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    tick(33);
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

// A cannon or launcher of the three-weapon unit that cannot be made leaves the supply word it
// would give at 0.
TEST_F(SingleClasses, ThreeWeaponUnitWithoutItsCannonOrLauncherHasNoSupplyWords) {
  const RefusedClasses refused(WEAPON_GROUP, {44, 14});
  const uint32_t u = from_level(47, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const ThreeWeaponBody& t = guest_ref<ThreeWeaponBody>(resolve_handle(u));
  EXPECT_EQ(t.weapons[1], 0u);
  EXPECT_EQ(t.weapons[2], 0u);
  EXPECT_EQ(body(u).primary_supply_word, 0u);
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  destroy_object(u);
  tick(33);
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
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(t.weapons[2])).model, 0u);  // the launcher is on no model
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(t.weapons[2])).muzzle_node, -1);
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
  // A model with a fourth aim record of its own (a copy of the third, switched on): the switch
  // turns the unit's three off and leaves the fourth as it was.
  const int32_t aims = model_of(u).aim_count;
  ASSERT_EQ(aims, 3);
  model_of(u).aims[3] = model_of(u).aims[2];
  model_of(u).aims[3].flags |= AIM_ACTIVE;
  model_of(u).aim_count = 4;
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 2), 1u);
  EXPECT_EQ(t.weapon_mode, 1);
  EXPECT_NE(model_of(u).aims[3].flags & AIM_ACTIVE, 0u);
  model_of(u).aim_count = aims;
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
  // Both launcher nodes take the lead point, ahead of the target along its velocity.
  EXPECT_GT(model_of(u).aims[1].target.x, body(target).position.x);
  EXPECT_EQ(model_of(u).aims[1].target.x, model_of(u).aims[2].target.x);
  EXPECT_EQ(model_of(u).aims[1].target.z, model_of(u).aims[2].target.z);
  body(u).player_object = 0;

  send_message_word(MSG_SET_WEAPON_MODE, 0, u, 1);  // the same mode: nothing
  EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  send_message_word(MSG_SET_WEAPON_MODE, 0, u, 0);
  EXPECT_EQ(t.weapon_mode, 0);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
  // Back in mode 0 the cannon fires again: its fire routine and its supply word, the launcher's
  // kept as the secondary.
  EXPECT_EQ(body(u).fire_routine, entity_slot47_fire_tick_a_routine_word());
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(t.weapons[1])));
  EXPECT_EQ(body(u).secondary_supply_word, guest_read<uint32_t>(resolve_handle(t.weapons[2])));
  // The toggle goes between the two modes only.
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(t.weapon_mode, 1);
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(t.weapon_mode, 0);

  std::vector<uint32_t> children(std::begin(t.weapons), std::end(t.weapons));
  children.insert(children.end(), std::begin(t.effects), std::end(t.effects));
  destroy_object(u);
  tick(33);
  for (uint32_t c : children) EXPECT_EQ(resolve_handle(c), 0u);
  destroy_object(target);
  tick(33);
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
  // The drive effects are part lists: room in their bodies for the parts, so that the speed
  // parameter lands on a mesh copy the test reads back.
  guest_ref<ClassDescriptor>(class_descriptor_of(EFFECT_GROUP_ID, 27)).body_size = sizeof(PartListBody);
  register_type_7();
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
    EXPECT_EQ(d.high_speed[0] | d.high_speed[1], 0u);  // no high-speed effects yet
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
    // Both drive effects' parameter: t = (speed - 10) / (10 * 2 - 10), 0 while t is below 0.25.
    uint32_t copies[2];
    for (uint32_t k = 0; k < 2; ++k) {
      copies[k] = alloc_resource_slot(MESH_INSTANCE_TYPE);
      ASSERT_NE(copies[k], 0u);
      PartListBody& e = guest_ref<PartListBody>(resolve_handle(d.drive[k]));
      e.parts[0] = copies[k];
      e.part_count = 1;
    }
    const auto param = [&](uint32_t k) { return guest_ref<MeshInstance>(resource_record(copies[k])).anim_blend; };
    struct SpeedCase {
      Vec3 velocity;
      float param;
    };
    for (const SpeedCase& c :
         {SpeedCase{{0, 0, 14}, 0.4f}, SpeedCase{{3, 0, 4}, 0.0f}, SpeedCase{{0, 12, 5}, 0.3f},
          SpeedCase{{0, 0, 12}, 0.0f}, SpeedCase{{0, 0, 12.5f}, 0.25f}, SpeedCase{{0, 0, 0}, 0.0f}}) {
      SCOPED_TRACE(testing::Message() << "speed " << std::hypot(c.velocity.x, c.velocity.y, c.velocity.z));
      guest_ref<MeshInstance>(resource_record(copies[0])).anim_blend = -7.0f;
      guest_ref<MeshInstance>(resource_record(copies[1])).anim_blend = -7.0f;
      body(u).velocity = c.velocity;
      tick(33);
      for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(param(k), c.param, 1e-5f);
        EXPECT_EQ(guest_ref<MeshInstance>(resource_record(copies[k])).anim_mode, 8u);
      }
    }
    for (uint32_t k = 0; k < 2; ++k) {
      guest_ref<PartListBody>(resolve_handle(d.drive[k])).part_count = 0;
      release_resource(copies[k]);
    }
    at_speed(14.9f);
    EXPECT_EQ(d.high_speed[0], 0u);
    at_speed(15.0f);
    ASSERT_EQ(spawned(24).size(), 2u);
    EXPECT_EQ(spawned(24)[0].record.parent_node, 13);
    EXPECT_EQ(spawned(24)[1].record.parent_node, 14);
    for (const auto& e : spawned(24)) {
      EXPECT_EQ(e.record.parent_model, body(u).model);
      expect_nothing_of_its_own(e.record);
    }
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
    const uint32_t budget = projectile_budget().live;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 3.0f);
    EXPECT_GT(desc(ENTITY_GROUP, 71).live_count, launched);
    EXPECT_EQ(projectile_budget().live - budget, 6u);  // one target, a salvo of cost 6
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

// A weapon gone by the time the weapon-mode unit takes a mode leaves that supply word 0 (the
// other weapon's class word still taken).
TEST_F(SingleClasses, WeaponModeUnitTakesNoSupplyWordFromAWeaponThatIsGone) {
  const uint32_t u = from_level(3, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t gun = guest_read<uint32_t>(b + 0x27C);
  ASSERT_NE(resolve_handle(gun), 0u);
  tick(33);
  EXPECT_EQ(send_message_word(MSG_SET_WEAPON_MODE, 0, u, 2), 1u);  // no firing
  destroy_object(guest_read<uint32_t>(b + 0x280));
  tick(33);
  body(u).secondary_supply_word = 0x1234;
  EXPECT_EQ(send_message_word(MSG_SET_WEAPON_MODE, 0, u, 0), 1u);  // both weapons
  EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(gun)));
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  EXPECT_EQ(body(u).fire_routine, entity_slot3_fire_both_routine_word());
}
