// The single classes that open, activate or switch on before they fire: the opening guns, the
// stationary launcher, the switched gun emplacement and the turret launchers.
#include <gtest/gtest.h>

#include <utility>

#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/math/float_pool.h"
#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

namespace {
// A salvo request (a recorded Request) to weapon w with the entity's option bit: its cost and
// value, the one target.
template <typename Recorded>
void expect_salvo(const Recorded& r, uint32_t w, int32_t cost, uint32_t value, uint32_t target) {
  EXPECT_EQ(r.weapon, w);
  EXPECT_EQ(r.id, static_cast<uint32_t>(MSG_SALVO_REQUEST));
  EXPECT_EQ(r.quantity, cost);
  EXPECT_EQ(r.value, value);
  EXPECT_EQ(r.mode, ENTITY_FLAG_FIRE_OPTION);
  EXPECT_EQ(r.targets, std::vector<uint32_t>{target});
}
}  // namespace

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
  const uint32_t opening = model_find_anim_channel(body(u).model, anims_[30][0]);
  ASSERT_NE(opening, 0u);
  // A posture plays on the whole model (not a partial channel) at priority 0 over a 250 ms blend.
  EXPECT_EQ(guest_ref<AnimChannel>(opening).flags & (CHANNEL_BASE | CHANNEL_PARTIAL), CHANNEL_BASE);
  EXPECT_EQ(guest_ref<AnimChannel>(opening).blend_in, 250u);
  EXPECT_EQ(guest_ref<AnimChannel>(opening).priority, 0u);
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

  // One shot, then busy for the reload time. The shot is the first weapon's, by its own index:
  // nothing is logged about a weapon index.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  {
    LogCapture log;
    tick(33);
    EXPECT_EQ(log.count("weapon index"), 0u);
  }
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(guest_read<int32_t>(b + 0x274), 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), static_cast<uint32_t>(game_clock_ms()) + 300);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);  // busy: no request reached the weapon
  {                                                  // busy: the aim stays where it was while the target moves on
    const float aimed_x = model_of(u).aims[0].target.x, aimed_z = model_of(u).aims[1].target.z;
    body(target).position = {6, 0, 30};
    body(target).reference_point = {6, 1, 30};
    entity_slot30_aim(u);
    EXPECT_EQ(model_of(u).aims[0].target.x, aimed_x);
    EXPECT_EQ(model_of(u).aims[1].target.z, aimed_z);
    body(target).position = {0, 0, 40};
    body(target).reference_point = {0, 1, 40};
  }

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
  // Closing it is no longer open: a fire request while closing reaches no weapon.
  EXPECT_EQ(guest_read<int32_t>(b + 0x278), 0);
  {
    const float closing_supply = body(u).primary_supply;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    ++steps;
    EXPECT_EQ(body(u).primary_supply, closing_supply);
  }
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  // Each posture plays its own animation: opening 0, closing 1, open 2, closed 3.
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[30][1]), 0u);
  EXPECT_EQ(model_find_anim_channel(body(u).model, anims_[30][3]), 0u);
  while (header(u).state == 3 && steps < 200) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(header(u).state, 1);
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[30][3]), 0u);
  EXPECT_EQ(guest_read<int32_t>(b + 0x278), 0);
  const float closed_supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(body(u).primary_supply, closed_supply);  // closed: a fire request reaches no weapon
  EXPECT_EQ(send_message_word(2, 0, u, 0), 0u);  // closing a closed unit is not handled
  send_message_word(1, 0, u, 0);
  tick(33);
  EXPECT_EQ(header(u).state, 2);

  // A close that finds the busy flag still set after the busy time is over waits no longer.
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  // Busy until the very time of the next update: still busy in it, free in the one after.
  guest_write<int32_t>(b + 0x274, 1);
  guest_write<uint32_t>(b + 0x270, static_cast<uint32_t>(game_clock_ms()) + 33);
  tick(33);
  EXPECT_EQ(guest_read<int32_t>(b + 0x274), 1);
  tick(33);
  EXPECT_EQ(guest_read<int32_t>(b + 0x274), 0);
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

// The opening unit's weapon is a particle stream, whose body has no barrel layout: setting one
// up for a reused weapon slot must leave the neighbouring live weapon alone; the unit that takes a
// reused unit slot starts not busy, on its first weapon.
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
  guest_write<int32_t>(resolve_handle(a) + 0x274, 1);  // the first unit was reloading
  guest_write<int32_t>(resolve_handle(a) + 0x27C, 1);  // and held another weapon index
  destroy_object(a);
  tick(33);
  const uint32_t c = from_level(30, {9, 0, 0});  // its weapon takes the first weapon's slot
  ASSERT_NE(c, 0u);
  EXPECT_NE(resolve_handle(b_weapon), 0u);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(b) + 0x26C), b_weapon);
  // The unit in the first unit's slot starts with no reload of its own.
  ASSERT_EQ(handle_index(c), handle_index(a));
  EXPECT_EQ(guest_read<int32_t>(resolve_handle(c) + 0x274), 0);
  EXPECT_EQ(guest_read<int32_t>(resolve_handle(c) + 0x27C), 0);  // it fires its first weapon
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
  guest_ref<AnimClip>(resource_record(anims_[19][1])).frame_rate = 15.0f;  // deactivating lasts twice as long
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
  {  // the active posture, played alone over 250 ms
    const uint32_t posture = model_find_anim_channel(body(u).model, anims_[19][2]);
    ASSERT_NE(posture, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(posture).second_animation, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(posture).blend_in, 250u);
  }
  EXPECT_EQ(model_find_anim_channel(body(u).model, anims_[19][3]), 0u);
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
  EXPECT_EQ(run_until(1), (vmf_duration(anims_[19][1]) + 32) / 33 - 1);  // the deactivating animation
  ASSERT_EQ(header(u).state, 1);
  EXPECT_NE(model_find_anim_channel(body(u).model, anims_[19][3]), 0u);  // the inactive posture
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
  EXPECT_EQ(g.shot_pending, 0);  // a new emplacement has fired nothing
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_AIM_EXCLUSION, 0u);
  const uint32_t on_anim = model_find_anim_channel(body(u).model, anims_[44][2]);
  ASSERT_NE(on_anim, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(on_anim).blend_in, 250u);  // a base channel blended in over 250 ms, priority 0
  EXPECT_EQ(guest_ref<AnimChannel>(on_anim).flags, CHANNEL_BASE | CHANNEL_BLEND_IN);
  EXPECT_EQ(guest_ref<AnimChannel>(on_anim).priority, 0u);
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

  // A request the weapon refuses (less supply than its cost) leaves no shot pending.
  const float full = body(u).primary_supply;
  body(u).primary_supply = 1.0f;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(body(u).primary_supply, 1.0f);
  EXPECT_EQ(g.shot_pending, 0);
  body(u).primary_supply = full;
  body(u).flags &= ~ENTITY_FLAG_FIRE_PRIMARY;

  // One shot, then the delay.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 2.0f);
  EXPECT_EQ(g.shot_pending, 1);
  EXPECT_EQ(g.ready_time, static_cast<uint32_t>(game_clock_ms()) + 300);
  EXPECT_EQ(send_message_word(2, 0, u, 0), 1u);  // handled: it answers 1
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
    void (*switch_entry)(uint32_t header, uint32_t body, uint32_t data);
    uint32_t salvo_cost;  // of a salvo at one target
  };
  for (const Case c : {Case{46, 8, 75, true, 0x270, entity_slot46_switch, 2},
                       Case{45, 7, 74, false, 0x274, entity_slot45_switch, 8}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    add_test_class(c.projectile, {});
    guest_ref<WeaponCommonTuning>(weapon_tuning(c.launcher)).interval = 0;
    guest_write<float>(single_class_data(c.slot) + 4 * 59, 0.2f);  // class 46's aim tolerance
    const uint32_t target = spawn({{31, 0, 60}});
    body(target).reference_point = {31, 5, 60};  // straight ahead of the turret node at (31, 1, 20)
    // Off the origin: the aim is taken from the node.
    const uint32_t u = from_level(c.slot, {30, 0, 20});
    ASSERT_NE(u, 0u);
    const uint32_t b = resolve_handle(u);
    const uint32_t weapon = guest_read<uint32_t>(b + 0x26C);
    ASSERT_NE(resolve_handle(weapon), 0u);
    EXPECT_EQ(handle_class(weapon), c.launcher);
    EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(weapon)));
    EXPECT_EQ(body(u).secondary_supply_word, 0u);  // one weapon
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(weapon)).params.launcher_nodes[1], 10);
    EXPECT_EQ(body(u).motion_routine, 0u);
    tick(33);
    ASSERT_EQ(header(u).state, 0);
    EXPECT_EQ(guest_read<int32_t>(b + c.switched_field), 1);
    EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    {  // with no target linked the turret holds
      GuestStackFrame g;
      const uint32_t r = g.alloc<Mat3>(), p = g.alloc<Vec3>();
      model_get_node_matrix(body(u).model, 3, r, p);
      const Mat3 unlinked = guest_read<Mat3>(r);
      tick(33);
      model_get_node_matrix(body(u).model, 3, r, p);
      const Mat3 after = guest_read<Mat3>(r);
      EXPECT_EQ(std::memcmp(&unlinked, &after, sizeof after), 0);
    }
    link_set_target(u, b, target, 0);
    const uint32_t player = create(PLAYER_GROUP, 0);
    EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{1});  // its camera code
    EXPECT_EQ(body(u).player_object, player);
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
    const uint32_t budget = projectile_budget().live;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_GT(launched(), own_bit);
    EXPECT_EQ(projectile_budget().live - budget, c.salvo_cost);
    // Not driven by a unit record, it launches whatever its sight: a blocked one too.
    ASSERT_LT(body(u).actor_info_index, 0);
    const int32_t sight = body(target).los_cache_index, seen = launched();
    body(target).los_cache_index = -1;  // no cache pair: no sight
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_GT(launched(), seen);
    // Driven by a unit record (index 0 too), it launches only while it sees its target.
    body(u).actor_info_index = 0;
    const int32_t blind = launched();
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(launched(), blind);
    body(target).los_cache_index = sight;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_GT(launched(), blind);
    body(u).actor_info_index = -1;

    // Behind: one step the minus way; class 46 clears the request.
    body(target).reference_point = {31, 5, -20};
    const int32_t before = launched();
    Mat3 next = turned(TURRET_STEP_MINUS);
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    now = turret();
    EXPECT_EQ(std::memcmp(&next, &now, sizeof now), 0);
    EXPECT_EQ(launched() > before, !c.sets_fire_bit);

    // On the plus side: one step the plus way.
    body(target).reference_point = {32, 5, 20};  // level with the node: wholly to the side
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
    body(target).reference_point = {31, 5, -20};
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
    {  // The class's switch entry reads the same word and the same switched field.
      GuestStackFrame g;
      const uint32_t word = g.alloc(4);
      guest_write<uint32_t>(word, 0);
      c.switch_entry(instance_header_of(u), b, word);
      tick(33);
      EXPECT_EQ(header(u).state, 1);
      EXPECT_EQ(guest_read<int32_t>(b + c.switched_field), 0);
      guest_write<uint32_t>(word, 1);
      c.switch_entry(instance_header_of(u), b, word);
      tick(33);
      ASSERT_EQ(header(u).state, 0);
      EXPECT_EQ(guest_read<int32_t>(b + c.switched_field), 1);
    }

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

// The class load takes the rest rotation from the template model's mount node even when that
// node is the root (node 0): a root named as the mount still gets its rest rotation loaded.
TEST_F(SingleClasses, TurretLoadTakesTheRestRotationFromARootMountNode) {
  const Mat3 stale{{{0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f}}};
  for (const uint32_t slot : {46u, 45u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    const uint32_t first = from_level(slot, {0, 0, 0});
    ASSERT_NE(first, 0u);
    const uint32_t model = model_resolve(data(slot).template_model);
    ASSERT_NE(model, 0u);
    const ModelDefinition* def = model_definition_of(model_at(model));
    ASSERT_NE(def, nullptr);
    PoseNode& root = guest_ref<PoseNode>(def->pose_nodes);
    std::snprintf(root.pose_name, sizeof root.pose_name, "unit%02u_mount", slot);
    guest_write(own_address(slot, TURRET_REST), stale);
    single_class_turret_load_statics(single_class_data(slot));
    EXPECT_EQ(guest_read<int32_t>(own_address(slot, TURRET_NODE)), 0);
    const Mat3 rest = guest_read<Mat3>(own_address(slot, TURRET_REST));
    EXPECT_EQ(rest.m[0][0], 1.0f);  // the fixture's root is not rotated
    EXPECT_EQ(rest.m[0][2], 0.0f);
    EXPECT_EQ(rest.m[2][0], 0.0f);
    destroy_object(first);
    tick(33);
  }
}

// Each new turret launcher starts with its turret at the class's rest rotation, the node keeping
// its own position; the set-up takes node 0 (the root) as an ordinary turret node, though the
// tracking leaves a root turret as it is. The rest rotation here is a quarter of a turn away from
// the model's, so a skipped reset shows.
TEST_F(SingleClasses, TurretLaunchersStartAtTheRestRotationOnAnyTurretNode) {
  const Mat3 rest{{{0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f}}};
  for (const uint32_t slot : {46u, 45u})
    for (const int32_t node : {3, 0}) {
      SCOPED_TRACE(testing::Message() << "class " << slot << " node " << node);
      const uint32_t first = from_level(slot, {0, 0, 0});
      ASSERT_NE(first, 0u);
      guest_write<int32_t>(own_address(slot, TURRET_NODE), node);
      guest_write(own_address(slot, TURRET_REST), rest);
      const uint32_t u = from_level(slot, {5, 0, 2});
      ASSERT_NE(u, 0u);
      GuestStackFrame f;
      const uint32_t rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>();
      model_get_node_matrix(body(u).model, node, rot, pos);
      const Mat3 now = guest_read<Mat3>(rot);
      EXPECT_EQ(std::memcmp(&now, &rest, sizeof now), 0);
      // In the model's frame: node 3 hangs on the root.
      const Vec3 at = guest_read<Vec3>(pos), pose = POSES[node].at, root = node ? POSES[0].at : Vec3{};
      EXPECT_EQ(at.x, pose.x + root.x);
      EXPECT_EQ(at.y, pose.y + root.y);
      EXPECT_EQ(at.z, pose.z + root.z);
      if (node == 0) {  // the root is no turret node: a target to the side turns nothing
        const uint32_t side = spawn({{45, 0, 2}});
        body(side).reference_point = {45, 1, 2};
        link_set_target(u, resolve_handle(u), side, 0);
        tick(33);
        tick(33);
        model_get_node_matrix(body(u).model, 0, rot, pos);
        const Mat3 held = guest_read<Mat3>(rot);
        EXPECT_EQ(std::memcmp(&held, &rest, sizeof held), 0);
        destroy_object(side);
      }
      destroy_object(u);
      destroy_object(first);
      tick(33);
    }
}

// Once open, active or on, the opening gun and each switched emplacement answer the common
// messages: 1007 switches its aim node off and 1006 on again (the turret that aims without a fire
// bit, class 45, leaves its node as it is), a link takes the player and answers camera code 1,
// and a behaviour report or a route point is handled and leaves it in that state.
TEST_F(SingleClasses, SwitchedEmplacementsAnswerTheCommonMessagesWhileOn) {
  add_class(PLAYER_GROUP, 0, 1024);
  const struct {
    uint32_t slot;
    bool switches_node;
  } cases[] = {{30, true}, {19, true}, {44, true}, {46, true}, {45, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    const uint32_t u = from_level(c.slot, {2, 0, -3});
    ASSERT_NE(u, 0u);
    tick(33);
    for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
    ASSERT_EQ(header(u).state, 0);
    ASSERT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    EXPECT_EQ(send_message_word(MSG_DEACTIVATE, 0, u, 0), 1u);
    EXPECT_EQ((body(u).flags & ENTITY_FLAG_RUN_FLAGGED) == 0, c.switches_node);
    body(u).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
    EXPECT_EQ(send_message_word(MSG_ACTIVATE, 0, u, 0), 1u);
    EXPECT_EQ((body(u).flags & ENTITY_FLAG_RUN_FLAGGED) != 0, c.switches_node);
    body(u).flags |= ENTITY_FLAG_RUN_FLAGGED;
    const uint32_t player = create(PLAYER_GROUP, 0);
    EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{1});
    EXPECT_EQ(body(u).player_object, player);
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, 0);
    guest_write<uint32_t>(d + 4, 1);
    EXPECT_EQ(send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8), 1u);
    EXPECT_EQ(send_message(MSG_ROUTE_POINT, 0, u, d, 4), 1u);
    // The shared cases answer 1 too: a unit-record hand-over without a record, a light hit.
    EXPECT_EQ(send_message_word(MSG_UNIT_CALLBACK, 0, u, 0), 1u);
    const uint32_t hit = f.alloc<DamagePayload>();
    guest_ref<DamagePayload>(hit) = {};
    guest_ref<DamagePayload>(hit).amount = 0.5f;
    EXPECT_EQ(send_message(MSG_DAMAGE, 0, u, hit, sizeof(DamagePayload)), 1u);
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    destroy_object(u);
    destroy_object(player);
    tick(33);
  }
}

// The turret launchers' salvo request: class 46's of cost 2 and value 2, class 45's of cost 8 and
// value 4, each at the linked target with the entity's option bit.
TEST_F(SingleClasses, TurretLaunchersAskTheirSalvoWithTheirOwnCostAndValue) {
  add_class(PLAYER_GROUP, 0, 1024);
  record_requests();
  struct Case {
    uint32_t slot;
    int32_t cost;
    uint32_t value;
  };
  for (const Case c : {Case{46, 2, 2}, Case{45, 8, 4}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    guest_write<float>(single_class_data(c.slot) + 4 * 59, 0.2f);  // class 46's aim tolerance
    const uint32_t target = spawn({{31, 0, 60}});
    body(target).reference_point = {31, 5, 60};  // straight ahead of the turret node
    const uint32_t u = from_level(c.slot, {30, 0, 20});
    ASSERT_NE(u, 0u);
    const uint32_t w = stand_in(u, 0x26C);
    tick(33);
    link_set_target(u, resolve_handle(u), target, 0);
    body(u).player_object = create(PLAYER_GROUP, 0);
    requests_.clear();
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_OPTION;
    tick(33);
    ASSERT_FALSE(requests_.empty());
    expect_salvo(requests_.back(), w, c.cost, c.value, target);
    body(u).player_object = 0;
    destroy_object(u);
    destroy_object(target);
    tick(33);
  }
}

// The stationary launcher, once active, asks its launcher for a salvo of cost 3 and value 3 at
// the linked target, with the entity's option bit.
TEST_F(SingleClasses, StationaryLauncherAsksItsSalvoWithItsOwnCostAndValue) {
  add_class(PLAYER_GROUP, 0, 1024);
  record_requests();
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {1, 2, 40};
  const uint32_t u = from_level(19, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t w = stand_in(u, 0x26C);
  tick(33);
  link_set_target(u, resolve_handle(u), target, 0);
  send_message_word(MSG_SALVO_SPENT, 0, u, 0);  // activate
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  body(u).player_object = create(PLAYER_GROUP, 0);
  requests_.clear();
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_OPTION;
  tick(33);
  ASSERT_EQ(requests_.size(), 1u);
  expect_salvo(requests_.back(), w, 3, 3, target);
  body(u).player_object = 0;
  destroy_object(u);
  destroy_object(target);
  tick(33);
}

// A launcher on no model that cannot be made (its pool full) leaves the unit with no supply words:
// the stationary launcher (class 19, launcher class 7) and the coupling launcher unit (class 10,
// launcher class 5).
TEST_F(SingleClasses, UnitsWhoseLauncherCannotBeMadeHaveNoSupplyWords) {
  for (const auto& [slot, launcher] : {std::pair{19u, 7u}, std::pair{10u, 5u}}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    const RefusedClasses refused(WEAPON_GROUP, {launcher});
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    EXPECT_EQ(resolve_handle(guest_read<uint32_t>(resolve_handle(u) + 0x26C)), 0u);
    EXPECT_EQ(body(u).primary_supply_word, 0u);
    EXPECT_EQ(body(u).secondary_supply_word, 0u);
    destroy_object(u);
    tick(33);
  }
}
