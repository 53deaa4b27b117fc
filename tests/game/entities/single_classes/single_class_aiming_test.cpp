// The deploying single classes that aim their nodes at the target and fire their guns and
// launchers: the three-node, one-node, two-gun and aiming units, the two-weapon walkers and the
// salvo launcher.
#include <gtest/gtest.h>

#include <utility>

#include "tests/game/entities/single_classes/single_class_fixture.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/math/float_pool.h"

using namespace single_class_test;

namespace {
// A particle gun's three barrel offsets on muzzle m, as x, y, z in turn.
std::vector<float> barrels_of(const WeaponABody& w, uint32_t m) {
  std::vector<float> out;
  for (const Vec3& v : w.barrel_offsets[m]) out.insert(out.end(), {v.x, v.y, v.z});
  return out;
}
}  // namespace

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
  const Vec3 second = model_of(u).aims[1].target;
  tick(33);
  EXPECT_EQ(model_of(u).aims[0].target.x, 2.0f);
  EXPECT_EQ(model_of(u).aims[0].target.y, 3.0f);
  const Vec3 second_now = model_of(u).aims[1].target;  // its one node only
  EXPECT_EQ(std::memcmp(&second_now, &second, sizeof second), 0);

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
    for (uint32_t m = 0; m < 2; ++m) {
      EXPECT_EQ(a_body(gun).barrel_counts[m], 2) << m;
      EXPECT_EQ(barrels_of(a_body(gun), m), (std::vector<float>{0, 0, 0, 0, 1.8f, -0.5f, 0, 0, 0})) << m;
    }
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
    // The first request alone leaves the second weapon (which needs no reload) silent.
    const float still = body(u).secondary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(body(u).secondary_supply, still);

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
      for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(a_body(weapon).barrel_counts[m], 2) << m;
        EXPECT_EQ(barrels_of(a_body(weapon), m), (std::vector<float>{0, 0.5f, 0, 0, -0.5f, 0, 0, 0, 0})) << m;
      }
    }
    EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
    tick(33);
    link_set_target(u, resolve_handle(u), ahead, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
    tick(33);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].target.z, 40.0f);
    // With no target linked the aim records keep their points.
    link_set_target(u, resolve_handle(u), 0, 0);
    tick(33);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(model_of(u).aims[k].target.z, 40.0f) << "unlinked";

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
    const uint32_t budget = projectile_budget().live;
    tick(33);
    if (slot == 40) {
      EXPECT_GT(desc(ENTITY_GROUP, 70).live_count, launched);
      EXPECT_EQ(projectile_budget().live - budget, 8u);  // one target, a salvo of cost 8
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

// The fire callback of the two-gun classes given a unit that is gone (destroyed since its tick
// began) reads and asks nothing, whatever the low guest page holds.
TEST_F(SingleClasses, TwoGunFireOfAUnitThatIsGoneAsksNothing) {
  record_requests();
  for (const auto& [cls, fire] :
       {std::pair{4u, &entity_slot4_fire_callback}, std::pair{9u, &entity_slot9_fire_callback}}) {
    SCOPED_TRACE(cls);
    const uint32_t u = from_level(cls, {0, 0, 0});
    ASSERT_NE(u, 0u);
    destroy_object(u);
    requests_.clear();
    fill_low_guest_page();
    fire(u);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_TRUE(requests_.empty());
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
  // Each cluster's three barrels: one on its node's side of the centre line, two across it,
  // above and below.
  const std::vector<float> CLUSTERS[2] = {{-0.75f, 0, 0, 0.75f, 1.25f, 0, 0.75f, -1.25f, 0},
                                          {0.75f, 0, 0, -0.75f, 1.25f, 0, -0.75f, -1.25f, 0}};
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(a_body(gun).barrel_counts[c], 3) << c;
    EXPECT_EQ(barrels_of(a_body(gun), c), CLUSTERS[c]) << "cluster " << c;
  }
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
  {
    const uint32_t salvo_anim = model_find_anim_channel(body(u).model, extra_[38][0]);
    ASSERT_NE(salvo_anim, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(salvo_anim).priority, 5u);
    EXPECT_EQ(guest_ref<AnimChannel>(salvo_anim).blend_in, 250u);
  }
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
  // Each launcher took its shot in turn, 16 ticks apart: the second to the fourth in this salvo,
  // the first again as the next one starts 17 ticks after the fourth.
  {
    const auto shot = [&](uint32_t n) {
      return guest_ref<WeaponHead>(resolve_handle(guest_read<uint32_t>(b + 0x26C + 4 * n))).last_shot;
    };
    EXPECT_EQ(shot(2) - shot(1), 16u * 33u);
    EXPECT_EQ(shot(3) - shot(2), 16u * 33u);
    EXPECT_EQ(shot(0) - shot(3), 17u * 33u);
  }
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

// The launchers the fire ticks ask for a salvo: class 40's on the primary flag (cost 8, value 4),
// classes 43's and 47's on the secondary flag (cost 6, value 3); each only on its own flag and for
// a linked target inside the forward cone, passing the entity's option bit and the one target.
TEST_F(SingleClasses, LaunchersAskTheirSalvoOnTheirOwnFlagWithTheirCostAndValue) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  record_requests();
  struct Case {
    uint32_t slot, field, flag;
    int32_t cost;
    uint32_t value;
  };
  const Case cases[] = {
      {40, 0x26C, ENTITY_FLAG_FIRE_PRIMARY, 8, 4},
      {43, offsetof(DriveUnitBody, weapon_b), ENTITY_FLAG_FIRE_SECONDARY, 6, 3},
      {47, offsetof(ThreeWeaponBody, weapons) + 8, ENTITY_FLAG_FIRE_SECONDARY, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    const uint32_t w = stand_in(u, c.field);
    body(u).player_object = create(PLAYER_GROUP, 0);
    const auto salvos = [&] {
      std::vector<Request> out;
      for (const Request& r : requests_)
        if (r.weapon == w && r.id == MSG_SALVO_REQUEST) out.push_back(r);
      requests_.clear();
      return out;
    };
    const uint32_t other = (ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY) & ~c.flag;
    link_set_target(u, resolve_handle(u), ahead, 0);
    body(u).flags |= other;
    tick(33);
    EXPECT_TRUE(salvos().empty()) << "the other flag alone";
    link_set_target(u, resolve_handle(u), behind, 0);
    body(u).flags |= c.flag;
    tick(33);
    EXPECT_TRUE(salvos().empty()) << "a target behind";
    link_set_target(u, resolve_handle(u), ahead, 0);
    body(u).flags |= c.flag | ENTITY_FLAG_FIRE_OPTION;
    tick(33);
    const std::vector<Request> got = salvos();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].quantity, c.cost);
    EXPECT_EQ(got[0].value, c.value);
    EXPECT_EQ(got[0].mode, ENTITY_FLAG_FIRE_OPTION);
    EXPECT_EQ(got[0].targets, std::vector<uint32_t>{ahead});
    body(u).player_object = 0;
    destroy_object(u);
    destroy_object(ahead);
    destroy_object(behind);
    tick(33);
  }
}

// Each of the salvo launcher unit's four launchers asks one shot at the linked target, in turn:
// the first with the entity's own option bit, the other three always with it; none gives a
// direction (nothing is read from low guest memory for one).
TEST_F(SingleClasses, SalvoLaunchersEachAskOneShotAtTheTargetAndOnlyTheFirstTakesTheEntitysOption) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  fill_low_guest_page();
  record_requests();
  const uint32_t target = spawn({{0, 0, 40}});
  uint32_t launchers[4];
  const uint32_t u = salvo_unit_on(target, launchers);
  ASSERT_NE(u, 0u);
  body(u).flags = (body(u).flags & ~ENTITY_FLAG_FIRE_OPTION) | ENTITY_FLAG_FIRE_PRIMARY;
  for (int t = 0; t < 60; ++t) tick(33);
  std::vector<uint32_t> order;
  for (const Request& r : requests_) {
    order.push_back(r.weapon);
    EXPECT_EQ(r.id, static_cast<uint32_t>(MSG_LINK));
    EXPECT_EQ(r.quantity, 1);
    EXPECT_EQ(r.targets, std::vector<uint32_t>{target});
    EXPECT_EQ(r.mode, r.weapon == launchers[0] ? 0u : ENTITY_FLAG_FIRE_OPTION);
    EXPECT_EQ(r.direction, std::vector<float>(3, 0.0f));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{launchers[0], launchers[1], launchers[2], launchers[3]}));
}

// A launcher's shot whose stack frame cannot be had (room for the target list but not the
// creation record) asks nothing and leaves the salvo where it was; with the room back, the same
// launcher fires on the next tick.
TEST_F(SingleClasses, SalvoShotWithoutRoomForItsRecordAsksNothingAndWaits) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  record_requests();
  const uint32_t target = spawn({{0, 0, 40}});
  uint32_t launchers[4];
  const uint32_t u = salvo_unit_on(target, launchers);
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  guest_write<int32_t>(b + 0x280, 3);  // the second launcher is next
  guest_write<int32_t>(b + 0x284, 0);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc<uint32_t>();  // the tick's record: the unit's handle
  guest_write<uint32_t>(record, u);
  // The unit's tick with `room` bytes of stack left below the caller's frame (all of it for 0).
  const auto tick_with_room = [&](uint32_t room) {
    GuestStackFrame hog;
    const uint32_t floor = guest_cpu().stack_base ? guest_cpu().stack_base : GUEST_PAGE_FLOOR;
    if (room) {
      ASSERT_NE(hog.alloc(guest_regs().esp - floor - room), 0u);
    }
    entity_slot38_tick(record, b, 0, 33, 0.033f);
  };
  tick_with_room(8);  // the list's four bytes, not the record
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(guest_read<int32_t>(b + 0x280), 3);
  tick_with_room(0);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].weapon, launchers[1]);
  EXPECT_EQ(guest_read<int32_t>(b + 0x280), 2);
}

// The gun-then-salvo fire of classes 43 and 47 (mode 0): driven by a unit record (index 0 too), a
// unit that does not see its target asks neither its gun nor its launcher; seeing it, both.
TEST_F(SingleClasses, GunThenSalvoUnitsDrivenByAUnitRecordFireOnlyWhileTheySeeTheTarget) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  add_class(PLAYER_GROUP, 0, 1024);
  record_requests();
  struct Case {
    uint32_t slot, gun_field, launcher_field;
  };
  const Case cases[] = {
      {43, offsetof(DriveUnitBody, weapon_a), offsetof(DriveUnitBody, weapon_b)},
      {47, offsetof(ThreeWeaponBody, weapons) + 4, offsetof(ThreeWeaponBody, weapons) + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    const uint32_t target = spawn({{0, 0, 40}});
    const uint32_t u = from_level(c.slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    const uint32_t gun = stand_in(u, c.gun_field), launcher = stand_in(u, c.launcher_field);
    body(u).player_object = create(PLAYER_GROUP, 0);
    link_set_target(u, resolve_handle(u), target, 0);
    const auto asked = [&] {
      std::vector<uint32_t> out;
      for (const Request& r : requests_) out.push_back(r.weapon);
      requests_.clear();
      return out;
    };
    body(u).actor_info_index = 0;
    const int32_t sight = body(target).los_cache_index;
    body(target).los_cache_index = -1;  // no cache pair: no sight
    requests_.clear();
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_TRUE(asked().empty()) << "unseen";
    body(target).los_cache_index = sight;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY;
    tick(33);
    EXPECT_EQ(asked(), (std::vector<uint32_t>{gun, launcher})) << "seen";
    body(u).actor_info_index = -1;
    body(u).player_object = 0;
    destroy_object(u);
    destroy_object(target);
    tick(33);
  }
}

// A single-weapon unit whose model holds one aim record still aims: the mount aim needs record
// 0 only, so record 0 turns to the lead point shifted by the mount-to-aim-node offset (taken off
// for class 14, added for class 8) with nothing behind it.
TEST_F(SingleClasses, SingleWeaponUnitWithOneAimRecordStillAimsItsFirstRecord) {
  for (const auto& [slot, sign] : {std::pair{14u, -1.0f}, std::pair{8u, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    const uint32_t target = spawn({{3, 4, 40}});
    body(target).reference_point = {3, 5, 40};
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    link_set_target(u, resolve_handle(u), target, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    model_set_aim_records(body(u).model, 1, 0);  // keeps record 0, drops record 1
    ASSERT_EQ(model_of(u).aim_count, 1);
    tick(33);
    const Vec3 t = model_of(u).aims[0].target;
    EXPECT_NEAR(t.x, 3 + sign * (AIM0_AT.x - MOUNT_AT.x), 1e-4);
    EXPECT_NEAR(t.y, 5 + sign * (AIM0_AT.y - MOUNT_AT.y), 1e-4);
    EXPECT_NEAR(t.z, 40 + sign * (AIM0_AT.z - MOUNT_AT.z), 1e-4);
    destroy_object(u);
    destroy_object(target);
    tick(33);
  }
}
