// The players' entity family's slot routines: the fire routines (which weapon gets which request:
// target, spread, power, direction; the volley's size and cone; the vibrations on the player's
// pad), the timed phase actions (the mode-2 exit, the carry of a prop, the phase shot) and the
// motion-flag effects.
#include <gtest/gtest.h>

#include <cfloat>
#include <tuple>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/vibration.h"
#include "game/level_script/prop_records.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/weapons.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/system_library/game_clock.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entities/family_a/fire_fixture.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"

using namespace family_a_fire_test;

// State 0's fire routine: the primary request takes the step; the secondary goes to weapon 1 at
// the locked target, or in mode 2 with a mount to the slot-13 set's salvo (its two targets split
// over its launchers 1 and 2); vibration 14 or 7 only for a shot the weapon accepted and a player
// object of group 1 (none for the salvo).
TEST_F(FamilyAFire, FireServesOneRequestPerStep) {
  const uint32_t set = mount(13);
  const uint32_t second = b().base.link.entries[1];
  struct Case {
    const char* name;
    uint32_t flags, mode, mount, locked, accept;
    bool player;
    std::vector<uint32_t> weapons;  // indexes of the weapons that got a shot
    uint32_t target, spread_bits, vibration;
    bool salvo;  // the set's launchers 1 and 2 got one target each
  };
  const uint32_t p = std::bit_cast<uint32_t>(0.25f), s = std::bit_cast<uint32_t>(0.75f);
  const Case cases[] = {
      {"primary", 0x4, 0, 0, 0, 1, true, {0}, 1, p, 14, false},
      {"both, mode 0", 0xC, 0, 0, 0, 1, true, {0}, 1, p, 14, false},
      {"both, mode 2 mount", 0xC, 2, set, 0, 1, true, {0}, 1, p, 14, true},
      {"secondary, mode 2 mount", 0x8, 2, set, 0, 1, true, {}, 0, 0, 0, true},
      {"secondary, mode 1 mount", 0x8, 1, set, 0, 1, true, {1}, 1, s, 7, false},
      {"secondary locked", 0x8, 0, 0, 1, 1, true, {1}, 2, s, 7, false},
      {"secondary refused", 0x8, 0, 0, 0, 0, true, {1}, 1, s, 0, false},
      {"primary, no player", 0x4, 0, 0, 0, 1, false, {0}, 1, p, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_got.clear();
    g_accept = c.accept;
    b().base.flags = c.flags;
    b().base.mode = c.mode;
    b().base.link.count = 6;  // the salvo's query resets the link record
    b().base.link.entries[1] = second;
    b().base.secondary_count_max = 2;
    b().weapon_mount = c.mount;
    b().locked_target = c.locked ? locked_ : 0;
    b().base.player_object = c.player ? player_ : 0;
    family_a_fire(entity_);
    ASSERT_EQ(g_got.size(), c.weapons.size() + (c.salvo ? 2 : 0));
    for (size_t i = 0; i < c.weapons.size(); ++i) {
      EXPECT_EQ(g_got[i].id, MSG_LINK);
      EXPECT_EQ(g_got[i].to, b().weapons[c.weapons[i]]);
      EXPECT_EQ(g_got[i].target, c.target == 2 ? locked_ : target_);
      EXPECT_EQ(g_got[i].value, c.spread_bits);
      EXPECT_EQ(g_got[i].count, 1);
    }
    if (c.salvo) {
      const Got& first = g_got[c.weapons.size()];
      const Got& next = g_got[c.weapons.size() + 1];
      EXPECT_EQ(first.id, MSG_SALVO_REQUEST);
      EXPECT_EQ(launcher(first), 1);
      EXPECT_EQ(first.target, target_);
      EXPECT_EQ(launcher(next), 2);
      EXPECT_EQ(next.target, second);
      EXPECT_EQ(first.count + next.count, 2);
    }
    EXPECT_EQ(vibration(), c.vibration);
  }
  // The secondary shot names no direction of its own: none is read from a stray address (the
  // filled low page would show as its direction).
  fill_low_guest_page();
  g_got.clear();
  b().base.flags = 0x8;
  b().base.mode = 0;
  b().weapon_mount = 0;
  b().locked_target = 0;
  family_a_fire(entity_);
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_NE(std::bit_cast<uint32_t>(g_got[0].dx), 0xC7C7C7C7u);
  // Driven by unit record 0, the entity shoots only along a clear line of sight: none here.
  g_got.clear();
  b().base.flags = 0x4;
  b().base.mode = 0;
  b().weapon_mount = 0;
  b().locked_target = 0;
  b().base.actor_info_index = 0;
  guest_ref<EntityBase>(resolve_handle(target_)).los_cache_index = -1;  // no cache pair: no sight
  family_a_fire(entity_);
  EXPECT_TRUE(g_got.empty());
}

// A locked target that has gone is ignored: the secondary shot goes to the linked target.
TEST_F(FamilyAFire, StaleLockedTargetFallsBackToLinkedTarget) {
  b().base.flags = 0x8;
  b().locked_target = locked_;
  destroy_object(locked_);
  g_got.clear();
  family_a_fire(entity_);
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].target, target_);
}

// The volley routines: primary shot first, then the volley (sized by +0xB0 within the limit) to
// the launcher or the mount; a target outside the class's cone stops the volley of a unit's
// entity, not of a player's (flag 0x8000).
TEST_F(FamilyAFire, VolleysOfStatesOneAndTwo) {
  struct Case {
    const char* name;
    void (*routine)(uint32_t);
    uint32_t flags;
    Vec3 target;
    float size;
    int32_t limit;
    uint32_t primary, launcher;
    int32_t count;  // -1: no volley
    uint32_t vibration;
  };
  // Off the entity's +z axis by 8, 29.5, 30.3 and 90 degrees; the cone's half-angle is 30.
  const Vec3 inside{3, 1, 13}, edge_in{2, 6.8f, 15}, edge{2, 7, 15}, outside{9, 0, 3};
  const Case cases[] = {
      {"a both", &family_a_fire_multi_a, 0x200C, inside, 7.9f, 5, 0, 4, 5, 7},
      {"b both", &family_a_fire_multi_b, 0x200C, inside, 3.5f, 5, 3, 5, 3, 7},
      {"a small size", &family_a_fire_multi_a, 0x2008, inside, 1.5f, 5, 0, 4, 1, 7},
      {"a negative size", &family_a_fire_multi_a, 0x2008, inside, -4.0f, 5, 0, 4, 1, 7},
      {"a size below the integers", &family_a_fire_multi_a, 0x2008, inside, -3e9f, 5, 0, 4, 1, 7},
      {"a NaN size", &family_a_fire_multi_a, 0x2008, inside, NAN, 5, 0, 4, 5, 7},
      {"a just inside cone", &family_a_fire_multi_a, 0x2008, edge_in, 3.0f, 5, 0, 4, 3, 7},
      {"a just outside cone", &family_a_fire_multi_a, 0x2008, edge, 3.0f, 5, 0, 4, -1, 0},
      {"a outside cone", &family_a_fire_multi_a, 0x2008, outside, 3.0f, 5, 0, 4, -1, 0},
      {"a outside cone, player", &family_a_fire_multi_a, 0xA008, outside, 3.0f, 5, 0, 4, 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_got.clear();
    place(target_, c.target);
    b().base.link.count = 6;  // a volley's query resets the link record
    b().base.flags = c.flags;
    b().base.secondary_supply = c.size;
    b().base.secondary_count_max = c.limit;
    c.routine(entity_);
    size_t i = 0;
    if (c.flags & 0x4) {
      ASSERT_GE(g_got.size(), 1u);
      EXPECT_EQ(g_got[0].id, MSG_LINK);
      EXPECT_EQ(g_got[0].to, b().weapons[c.primary]);
      i = 1;
    }
    if (c.count < 0) {
      EXPECT_EQ(g_got.size(), i);
      EXPECT_EQ(b().base.flags & ENTITY_FLAG_FIRE_ACCEPTED, ENTITY_FLAG_FIRE_ACCEPTED);
    } else {
      ASSERT_EQ(g_got.size(), i + 1);
      EXPECT_EQ(g_got[i].id, MSG_SALVO_REQUEST);
      EXPECT_EQ(g_got[i].to, b().weapons[c.launcher]);
      EXPECT_EQ(g_got[i].count, c.count);
      EXPECT_EQ(g_got[i].target, target_);
      EXPECT_EQ(b().base.flags & ENTITY_FLAG_FIRE_ACCEPTED, 0u);
    }
    EXPECT_EQ(vibration(), c.vibration);
  }
  // With a slot-12 mount the volley goes to its second pair of launchers (state 2) or its first
  // (state 1), the four targets split two and two.
  place(target_, inside);
  struct MountCase {
    void (*routine)(uint32_t);
    int first;
  };
  for (const MountCase& c : {MountCase{&family_a_fire_multi_b, 2}, MountCase{&family_a_fire_multi_a, 0}}) {
    SCOPED_TRACE(c.first);
    g_got.clear();
    b().weapon_mount = mount(12);
    b().base.link.count = 6;
    b().base.flags = 0x2008;
    b().base.secondary_supply = 4.0f;
    c.routine(entity_);
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(launcher(g_got[0]), c.first);
    EXPECT_EQ(launcher(g_got[1]), c.first + 1);
    EXPECT_EQ(g_got[0].count, 2);
    EXPECT_EQ(g_got[1].count, 2);
    EXPECT_EQ(g_got[0].target, target_);
    EXPECT_EQ(b().base.flags & ENTITY_FLAG_FIRE_ACCEPTED, 0u);
    EXPECT_EQ(vibration(), 7u);
  }
}

// The charged shot: weapon 2 along the view's facing column (normalised) with the charge over the
// weapon's full charge as both factors; the charge is spent and the pad shakes with 14 whatever
// the weapon answers. No player object, or a weapon 2 gone: nothing, the charge kept.
TEST_F(FamilyAFire, ChargedShotAlongTheView) {
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  guest_ref<RenderView>(view).orientation.m[0][2] = 3.0f;
  guest_ref<RenderView>(view).orientation.m[2][2] = 4.0f;
  guest_ref<CameraController>(resolve_handle(player_)).view.view = view;
  const uint32_t full = crt_calloc(2, 4);
  guest_write<float>(full, 8.0f);
  guest_write<uint32_t>(full + 4, full);
  guest_write<uint32_t>(resolve_handle(b().weapons[2]), full + 4);
  g_accept = 0;
  b().base.charge = 6.0f;
  family_a_fire_charged(entity_);
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].to, b().weapons[2]);
  EXPECT_EQ(g_got[0].count, 0);
  EXPECT_FLOAT_EQ(g_got[0].factor, 0.75f);
  EXPECT_FLOAT_EQ(g_got[0].dx, 0.6f);
  EXPECT_EQ(g_got[0].value, std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(b().base.charge, 0.0f);
  EXPECT_EQ(vibration(), 14u);

  // A full charge of 0 is bad class data: power 0, not an infinity.
  g_got.clear();
  guest_write<float>(full, 0.0f);
  b().base.charge = 6.0f;
  {
    LogCapture log;
    family_a_fire_charged(entity_);
    EXPECT_TRUE(log.contains("has no full charge"));
  }
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].factor, 0.0f);
  EXPECT_EQ(vibration(), 14u);

  g_got.clear();
  b().base.charge = 5.0f;
  b().base.player_object = 0;
  family_a_fire_charged(entity_);
  b().base.player_object = player_;
  destroy_object(b().weapons[2]);
  g_got.clear();
  family_a_fire_charged(entity_);
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(b().base.charge, 5.0f);
  EXPECT_EQ(vibration(), 0u);
}

// The phase shot: one shot of weapon 6 per request (no target, spread 1), vibration 8; phase 0
// does nothing.
TEST_F(FamilyAFire, PhaseShotOncePerRequest) {
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  family_a_phase_fire(entity_, 0);
  EXPECT_TRUE(g_got.empty());
  family_a_phase_fire(entity_, 1);
  family_a_phase_fire(entity_, 1);
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].to, b().weapons[6]);
  EXPECT_EQ(g_got[0].count, 0);
  EXPECT_EQ(vibration(), 8u);
  EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER), 0u);
  // After the shot the busy flag holds while the countdown lasts, 33 ms a step, and goes at 0.
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  b().countdown_b_ms = 99;
  family_a_phase_fire(entity_, 1);  // the shot: 66
  EXPECT_EQ(b().countdown_b_ms, 66);
  family_a_phase_fire(entity_, 1);  // 33
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, ENTITY_FLAG_PHASE_AFTER);
  family_a_phase_fire(entity_, 1);  // 0: the end
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
  EXPECT_EQ(g_got.size(), 2u);
  // A countdown off the step's multiples holds the flag through 1 ms and drops it below 0.
  b().base.flags = ENTITY_FLAG_PHASE_AFTER;
  b().countdown_b_ms = 34;
  family_a_phase_fire(entity_, 1);
  EXPECT_EQ(b().countdown_b_ms, 1);
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, ENTITY_FLAG_PHASE_AFTER);
  family_a_phase_fire(entity_, 1);
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
}

// The state-request phase routine: phase 0 does nothing; a phase drops both phase flags.
TEST_F(FamilyAFire, PhaseRequestStateDropsThePhaseFlags) {
  b().base.flags = ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PLAYER;
  family_a_phase_request_state(entity_, 0);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PLAYER);
  family_a_phase_request_state(entity_, 2);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_PLAYER);
}

// The mode-2 exit: the clip and a 550 ms countdown, then mode 0 after 17 more calls and the kept
// request carried out (code 0: the player object is told 1, or 7 with flag 0x4000, and flag 0x2
// is set; 1 and 2: a request to itself). Without a mount the phase asks for state 10.
TEST_F(FamilyAFire, ModeTwoExitAfterItsCountdown) {
  struct Case {
    uint32_t kept, flags;
    uint32_t to_player;  // the code the player object gets last (after the mode's own), 0 = none
    int16_t state;
  };
  // Kept codes 1 and 2 are answered by state 0 with states 5 and 4; any other code does nothing.
  const Case cases[] = {{0, 0, 1, 0}, {0, ENTITY_FLAG_NO_GRAVITY, 7, 0}, {1, 0, 0, 5}, {2, 0, 0, 4}, {9, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    g_got.clear();
    b().base.mode = 2;
    b().weapon_mount = create(3, 12);
    b().mode2_request = c.kept;
    b().base.flags = ENTITY_FLAG_PHASE_BOTH | c.flags;
    h().state = 0;
    family_a_phase_mode2_exit(entity_, 0);
    EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
    family_a_phase_mode2_exit(entity_, 1);
    EXPECT_EQ(b().countdown_a_ms, 550);
    for (int i = 0; i < 16; ++i) family_a_phase_mode2_exit(entity_, 1);
    EXPECT_EQ(b().base.mode, 2u);
    family_a_phase_mode2_exit(entity_, 1);
    EXPECT_EQ(b().base.mode, 0u);
    EXPECT_EQ(h().state, c.state);
    if (c.to_player) {
      EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER), 0u);
      EXPECT_EQ(b().base.flags & ENTITY_FLAG_FAMILY_A_STATE, ENTITY_FLAG_FAMILY_A_STATE);
      ASSERT_FALSE(g_got.empty());
      EXPECT_EQ(g_got.back().to, player_);
      EXPECT_EQ(g_got.back().value, c.to_player);
    }
  }
  // Without a mount: state 0 answers the request code 3 with state 10.
  h().state = 0;
  b().weapon_mount = 0;
  b().base.mode = 0;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  family_a_phase_mode2_exit(entity_, 1);
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_BOTH, 0u);
  EXPECT_EQ(h().state, 10);
}

// The carry: both countdowns start together; at countdown 1's end the nearest prop within reach
// of the carrying node (an entity without a model: its own position) is offered the pick-up at
// the carrying node (the node of entry 13 for a prop of class slot 1) and kept when it answers;
// countdown 2 ends the action. A carried prop is put down.
TEST_F(FamilyAFire, CarryPicksUpAndPutsDown) {
  const uint32_t words = carry_params();
  guest_ref<FamilyAClassRecord>(b().record).load.nodes[12] = 41;
  guest_ref<FamilyAClassRecord>(b().record).load.nodes[13] = 42;
  // The entity stands at (30, 0, 0); a farther prop within reach and one out of reach stay.
  b().base.position = {30, 0, 0};
  const uint32_t farther = prop_at(3, {30, 0, 33}), beyond = prop_at(1, {30 - 45, 0, 0});
  struct Case {
    uint32_t prop_class;
    Vec3 at;
    uint32_t node;
    bool kept;
  };
  uint32_t prop = 0;
  for (const Case& c : {Case{3, {30, 20, 0}, 41, false}, Case{1, {18, 0, 10}, 42, true}}) {
    SCOPED_TRACE(c.prop_class);
    g_got.clear();
    prop = prop_at(c.prop_class, c.at);
    b().base.notify_target = 0;
    b().base.flags = ENTITY_FLAG_PHASE_BOTH;
    family_a_phase_carry(entity_, 1);
    EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
    family_a_phase_carry(entity_, 0);  // start
    family_a_phase_carry(entity_, 0);  // 37
    family_a_phase_carry(entity_, 0);  // 4
    EXPECT_TRUE(g_got.empty());
    family_a_phase_carry(entity_, 0);  // -29: the moment
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].id, MSG_LINK);
    EXPECT_EQ(g_got[0].to, prop);
    EXPECT_EQ(g_got[0].target, entity_);
    EXPECT_EQ(g_got[0].value, c.node);
    EXPECT_EQ(b().base.notify_target, c.kept ? prop : 0u);
    family_a_phase_carry(entity_, 0);  // countdown 2 at -2: the end
    EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER), 0u);
    if (!c.kept) destroy_object(prop);
  }
  // Carrying: the put-down goes to the carried prop (the recording handler answers no put-down).
  g_got.clear();
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  for (int i = 0; i < 4; ++i) family_a_phase_carry(entity_, 0);
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].id, MSG_SALVO_REQUEST);
  EXPECT_EQ(g_got[0].to, prop);
  EXPECT_EQ(b().base.notify_target, prop);

  // Nothing within reach: nothing is sent and the entity carries nothing.
  destroy_object(farther);
  destroy_object(prop);
  ASSERT_NE(resolve_handle(beyond), 0u);
  g_got.clear();
  b().base.notify_target = 0;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  for (int i = 0; i < 5; ++i) family_a_phase_carry(entity_, 0);
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(b().base.notify_target, 0u);

  // Countdown 2 shorter than countdown 1: the action ends before its moment.
  guest_write<int32_t>(words + 4, 50);
  g_got.clear();
  b().base.notify_target = 0;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  for (int i = 0; i < 3; ++i) family_a_phase_carry(entity_, 0);
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);

  // A countdown 1 of 1 ms runs out at the first step after the start.
  guest_write<int32_t>(words, 1);
  guest_write<int32_t>(words + 4, 130);
  const uint32_t near = prop_at(1, {18, 0, 10});
  g_got.clear();
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  family_a_phase_carry(entity_, 0);  // start
  EXPECT_TRUE(g_got.empty());
  family_a_phase_carry(entity_, 0);  // -32: the moment
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].to, near);

  // A motion set without set parameters starts both countdowns at 0.
  b().set_params = 0;
  b().countdown_a_ms = b().countdown_b_ms = 77;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  family_a_phase_carry(entity_, 0);  // start
  EXPECT_EQ(b().countdown_a_ms, 0);
  EXPECT_EQ(b().countdown_b_ms, 0);
}

// The motion-flag effects: a rising flag 0x8 makes the class-29 effect and the two class-30 node
// effects (into empty words only) and the mount's; a steady flag makes nothing; flag 0x8 falling
// while 0x2 rises keeps the class-29 effect, destroys the node effects and the mount's, and stops
// the running sound (its set kept for the tick to start again). State 1's form replaces its
// effect on every rising edge.
TEST_F(FamilyAFire, MotionFlagEdgesMakeAndDestroyEffects) {
  b().weapon_mount = create(3, 12);
  const auto mount_effect = [&] { return guest_ref<WeaponMountBody>(resolve_handle(b().weapon_mount)).effects[0]; };
  // The effects' creation records: each on the entity's model at its own node-table entry (the
  // class-29 effect at entry 6, the node effects at entries 7 and 8), with no amount, position,
  // orientation or box of its own.
  std::vector<std::tuple<uint32_t, uint32_t, int32_t>> made;
  const HandlerBehaviour weapons = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && handle_group(m.target) == 4 && m.length == sizeof(CreationRecord)) {
      const CreationRecord r = guest_read<CreationRecord>(data);
      made.emplace_back(handle_class(m.target), r.parent_model, r.parent_node);
      EXPECT_EQ(r.magnitude, 0.0f);
      EXPECT_EQ(r.position.x + r.position.y + r.position.z, 0.0f);
      EXPECT_EQ(r.orientation.m[0][0] + r.orientation.m[1][1] + r.orientation.m[2][2], 3.0f);
      EXPECT_EQ(r.box_min.x, FLT_MAX);
      EXPECT_EQ(r.box_max.z, -FLT_MAX);
    }
    return weapons(record, state, m, data);
  };
  FamilyAClassRecord& record = guest_ref<FamilyAClassRecord>(b().record);
  record.load.nodes[6] = 61;
  record.load.nodes[7] = 71;
  record.load.nodes[8] = 81;
  b().base.model = 0x00C0FFEE;  // passed on, never resolved
  b().sound_c_playing = 1;
  b().base.motion_flags = 0x8;
  family_a_flag_effects(entity_);
  using Made = std::tuple<uint32_t, uint32_t, int32_t>;
  EXPECT_EQ(made, (std::vector<Made>{{29, 0x00C0FFEE, 61}, {30, 0x00C0FFEE, 71}, {30, 0x00C0FFEE, 81}}));
  const uint32_t flag_effect = b().effects[0], a = b().effects[3], c = b().effects[4];
  ASSERT_NE(flag_effect, 0u);
  EXPECT_EQ(handle_class(flag_effect), 29u);
  EXPECT_EQ(handle_class(a), 30u);
  EXPECT_EQ(handle_class(c), 30u);
  EXPECT_NE(a, c);
  const uint32_t mounted = mount_effect();  // the mount's effects started
  EXPECT_NE(mounted, 0u);
  b().base.motion_flags_prev = 0x8;
  family_a_flag_effects(entity_);
  EXPECT_EQ(b().effects[0], flag_effect);
  EXPECT_EQ(b().effects[3], a);
  EXPECT_EQ(mount_effect(), mounted);
  // 0x8 falls, 0x2 rises.
  b().base.motion_flags = 0x2;
  b().sound_c = 0;
  family_a_flag_effects(entity_);
  EXPECT_EQ(b().effects[0], flag_effect);
  EXPECT_EQ(b().effects[3], 0u);
  EXPECT_EQ(b().effects[4], 0u);
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_NE(resolve_handle(flag_effect), 0u);
  EXPECT_EQ(mount_effect(), 0u);  // the mount's effects stopped
  EXPECT_EQ(resolve_handle(mounted), 0u);
  EXPECT_EQ(b().sound_c_playing, 1u);  // no sound set: nothing stopped
  // 0x2 falls: the class-29 effect goes.
  b().base.motion_flags_prev = 0x2;
  b().base.motion_flags = 0;
  family_a_flag_effects(entity_);
  EXPECT_EQ(b().effects[0], 0u);
  EXPECT_EQ(resolve_handle(flag_effect), 0u);

  // State 1's form: a second rising edge stores a new effect over the old one.
  b().base.motion_flags_prev = 0;
  b().base.motion_flags = 0x8;
  family_a_flag_effects_b(entity_);
  const uint32_t first = b().effects[0];
  ASSERT_NE(first, 0u);
  EXPECT_NE(mount_effect(), 0u);
  family_a_flag_effects_b(entity_);
  EXPECT_NE(b().effects[0], first);
  EXPECT_EQ(b().effects[3], 0u);
  EXPECT_NE(mount_effect(), 0u);
  b().base.motion_flags_prev = 0x8;
  b().base.motion_flags = 0;
  family_a_flag_effects_b(entity_);
  EXPECT_EQ(b().effects[0], 0u);
  EXPECT_EQ(mount_effect(), 0u);

  // A running sound stops on the falling edge and its set stays for the tick to start again.
  b().sound_c = 0x00350001;
  b().sound_c_playing = 1;
  b().base.motion_flags_prev = 0x8;
  family_a_flag_effects(entity_);
  EXPECT_EQ(b().sound_c_playing, 0u);
  EXPECT_EQ(b().sound_c, 0x00350001u);
}

// The second form's motion callback, below the ground's level on an even step, leaves the ground
// effect (class 58), not the wake (class 65) of the mode-2 callback.
TEST_F(FamilyAFire, SecondFormMotionCallbackLeavesTheGroundEffect) {
  add_class(4, 58, 16);
  add_class(4, 65, 16);
  std::vector<uint32_t> made;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == MSG_INIT && handle_group(m.target) == 4) made.push_back(handle_class(m.target));
    return 1;
  };
  ASSERT_NE(make_flat_terrain_object(2.5f), 0u);
  set_current_catalogue_index(0);
  game_clock_ms() = 66;
  b().base.model = 0;
  b().base.position = {1, 2, -1};
  b().base.velocity = {0, 0, 0.5f};
  b().base.flags |= ENTITY_FLAG_GROUND_EFFECTS;
  family_a_flag_effects_b(entity_);
  EXPECT_EQ(made, std::vector<uint32_t>{58});
  entity_surface_callback_mode2(entity_);
  EXPECT_EQ(made, (std::vector<uint32_t>{58, 65}));
}

// A carry countdown runs out only when it passes below 0: one that lands on 0 exactly has not run
// out, and once at 0 it counts no further, so the action keeps its flags.
TEST_F(FamilyAFire, ACarryCountdownLandingOnZeroHasNotRunOut) {
  b().base.flags = ENTITY_FLAG_PHASE_AFTER | ENTITY_FLAG_PHASE_BOTH;
  b().countdown_a_ms = 0;
  b().countdown_b_ms = 66;
  for (int step = 0; step < 3; ++step) family_a_phase_carry(entity_, 2);
  EXPECT_EQ(b().countdown_b_ms, 0);
  EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_AFTER | ENTITY_FLAG_PHASE_BOTH),
            ENTITY_FLAG_PHASE_AFTER | ENTITY_FLAG_PHASE_BOTH);
  b().countdown_b_ms = 20;  // 20 - 33 passes below 0
  family_a_phase_carry(entity_, 2);
  EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_AFTER | ENTITY_FLAG_PHASE_BOTH), 0u);
}

namespace {

// The entity on one-node models, so that the clips its phases play show as the model's channels.
class FamilyAFireOnAModel : public FamilyAFire, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    FamilyAFire::SetUp();
    start();
    definition("carry_rig", {{-1, model_test::translation(0, 0, 0)}});
  }
  void TearDown() override {
    stop();
    FamilyAFire::TearDown();
  }
};

}  // namespace

// The carry's start plays the motion set's pick-up clip (word +0x28) when the entity carries
// nothing and its put-down clip (word +0x2C) when it carries a prop. Without a class block there
// is no motion set: no clip, and nothing is read from low memory for one.
TEST_F(FamilyAFireOnAModel, TheCarryPlaysTheMotionSetsClipForWhatItCarries) {
  const uint32_t set = crt_calloc(16, 4);
  guest_write<uint32_t>(set + 0x28, 0x201);
  guest_write<uint32_t>(set + 0x2C, 0x202);
  const uint32_t block = crt_calloc(1, sizeof(EntityClassBlock));
  guest_ref<EntityClassBlock>(block).motion_anim_set = set;
  b().base.class_block = block;
  for (const auto& [carried, clip, other] :
       {std::tuple<uint32_t, uint32_t, uint32_t>{0, 0x201, 0x202}, {prop_at(1, {18, 0, 10}), 0x202, 0x201}}) {
    SCOPED_TRACE(carried);
    const uint32_t m = b().base.model = model("carry_rig");  // a model of its own: no channel yet
    b().base.notify_target = carried;
    b().base.flags = ENTITY_FLAG_PHASE_BOTH;
    family_a_phase_carry(entity_, 0);
    EXPECT_NE(model_find_anim_channel(m, clip), 0u);
    EXPECT_EQ(model_find_anim_channel(m, other), 0u);
  }
  const uint32_t m = b().base.model = model("carry_rig");
  fill_low_guest_page();
  b().base.class_block = 0;
  b().base.notify_target = 0;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  family_a_phase_carry(entity_, 0);
  EXPECT_EQ(model_find_anim_channel(m, 0xC7C7C7C7u), 0u);
  EXPECT_TRUE(low_guest_page_kept());
}
