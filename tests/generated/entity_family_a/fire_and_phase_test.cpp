// The players' entity family's slot routines: the fire routines (which weapon gets which request:
// target, spread, power, direction; the volley's size and cone; the vibrations on the player's
// pad), the timed phase actions (the mode-2 exit, the carry of a prop, the phase shot) and the
// motion-flag effects.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "generated/entity_family_a/entity_family_a.h"
#include "generated/entity_family_a/family_a_body.h"
#include "generated/weapon_classes/weapon_mount_records.h"
#include "generated/game_shell/vibration.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/weapons.h"
#include "generated/player_camera/player_camera.h"
#include "generated/render_front_end/render_view.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/object_framework/object_world_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

// What an object other than the entity received: a weapon's shot (target, spread bits, factor,
// direction), a launcher's volley (count, first two targets), a word message (code).
struct Got {
  uint32_t id;
  uint32_t to;
  uint32_t target;
  uint32_t value;
  float factor;
  int32_t count;
  float dx;
};
std::vector<Got> g_got;
uint32_t g_accept = 1;  // the weapons' reply
std::vector<std::string> g_calls;
uint32_t g_cone = 1, g_prop = 0;

void mount_aim(uint32_t) { g_calls.push_back("aim"); }
uint32_t mount_update(uint32_t, int32_t count, uint32_t) {
  g_calls.push_back("mount volley " + std::to_string(count));
  return g_accept;
}
uint32_t cone(uint32_t, uint32_t, uint32_t) { return g_cone; }
uint32_t prop_search(uint32_t, float reach) {
  g_calls.push_back("search " + std::to_string(static_cast<int>(reach)));
  return g_prop;
}

class FamilyAFire : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, sizeof(CameraController));
    add_class(3, 12, 16);
    add_class(4, 1, 16);
    add_class(4, 9, 16);
    add_class(4, 29, 16);
    add_class(4, 30, 16);
    g_got.clear();
    g_calls.clear();
    g_accept = 1;
    g_cone = 1;
    g_prop = 0;
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK && m.length == sizeof(FireRequestRecord)) {
        FireRequestRecord& r = guest_ref<FireRequestRecord>(data);
        g_got.push_back({m.id, m.target, r.count ? r.list[0] : 0, r.extra, r.factor_a, r.count, r.direction[0]});
        r.reply = g_accept;
      } else if (m.id == MSG_SALVO_REQUEST && m.length == sizeof(LimitedFireRequestRecord)) {
        LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(data);
        g_got.push_back({m.id, m.target, r.list[0], r.list[1], 0.0f, r.count, 0.0f});
        r.reply = g_accept;
      } else if (m.length == 4 && (m.id == MSG_LINK || m.id == MSG_SALVO_REQUEST)) {
        g_got.push_back({m.id, m.target, 0, guest_read<uint32_t>(data), 0.0f, 0, 0.0f});
      } else if (m.length == 12) {  // a pick-up: the node, answered when the prop is of class 1
        g_got.push_back({m.id, m.target, guest_read<uint32_t>(data), guest_read<uint32_t>(data + 4), 0.0f, 0, 0.0f});
        guest_write<uint32_t>(data + 8, handle_class(m.target) == 1 ? 1 : 0);
      }
      return 1;
    };
    pending_stand_in("weapon_mount_aim", &guest_adapter<&mount_aim, guest_conv_cdecl>);
    pending_stand_in("weapon_mount_update_a", &guest_adapter<&mount_update, guest_conv_cdecl>);
    pending_stand_in("weapon_mount_update_b", &guest_adapter<&mount_update, guest_conv_cdecl>);
    pending_stand_in("orient_to_target", &guest_adapter<&cone, guest_conv_cdecl>);
    pending_stand_in("prop_anim_state", &guest_adapter<&prop_search, guest_conv_cdecl>);
    // A mount set with a mount body: its node effects show its start and stop.
    add_class(3, 12, sizeof(WeaponMountBody));
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    player_ = create(1, 5);
    guest_ref<CameraController>(resolve_handle(player_)).port = 2;
    b().base.player_object = player_;
    b().base.actor_info_index = -1;
    // The weapons belong to the entity (so a volley of a player's entity is never refused).
    for (uint32_t& w : b().weapons) {
      w = create(3, 12);
      guest_write<uint32_t>(resolve_handle(w) + weapon_field::OWNER, entity_);
    }
    target_ = create(3, 12);
    locked_ = create(3, 12);
    // The linked targets: the current one first, then five more.
    b().base.link.active = 1;
    b().base.link.current = target_;
    b().base.link.count = 6;
    b().base.link.entries[0] = target_;
    for (int i = 1; i < 6; ++i) b().base.link.entries[i] = create(3, 12);
    // Spreads 0.25 (primary) and 0.75 (secondary).
    const uint32_t values = crt_calloc(2, 4);
    guest_write<float>(values, 0.25f);
    guest_write<float>(values + 4, 0.75f);
    block_ = crt_calloc(1, sizeof(EntityClassBlock));
    guest_ref<EntityClassBlock>(block_).primary_fire_value = values;
    guest_ref<EntityClassBlock>(block_).secondary_fire_value = values + 4;
    b().base.class_block = block_;
    vibration_enabled_flag() = 1;
    vibration_port(2).effect = 0;
    g_got.clear();
  }
  void TearDown() override {
    pending_routines_reset();
    ObjectWorldTest::TearDown();
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(body_ - INSTANCE_HEADER_SIZE); }
  uint32_t vibration() {
    const uint32_t e = vibration_port(2).effect;
    vibration_port(2).effect = 0;
    return e;
  }
  uint32_t entity_ = 0, body_ = 0, player_ = 0, block_ = 0, target_ = 0, locked_ = 0;
};

}  // namespace

// State 0's fire routine: the primary request takes the step; the secondary goes to weapon 1 at
// the locked target, or in mode 2 with a mount to the mount's aim; vibration 14 or 7 only for a
// shot the weapon accepted and a player object of group 1.
TEST_F(FamilyAFire, FireServesOneRequestPerStep) {
  struct Case {
    const char* name;
    uint32_t flags, mode, mount, locked, accept;
    bool player;
    std::vector<uint32_t> weapons;  // indexes of the weapons that got a shot
    uint32_t target, spread_bits, vibration;
    std::vector<std::string> calls;
  };
  const uint32_t p = std::bit_cast<uint32_t>(0.25f), s = std::bit_cast<uint32_t>(0.75f);
  const Case cases[] = {
      {"primary", 0x4, 0, 0, 0, 1, true, {0}, 1, p, 14, {}},
      {"both, mode 0", 0xC, 0, 0, 0, 1, true, {0}, 1, p, 14, {}},
      {"both, mode 2 mount", 0xC, 2, 0x77, 0, 1, true, {0}, 1, p, 14, {"aim"}},
      {"secondary, mode 2 mount", 0x8, 2, 0x77, 0, 1, true, {}, 0, 0, 0, {"aim"}},
      {"secondary, mode 1 mount", 0x8, 1, 0x77, 0, 1, true, {1}, 1, s, 7, {}},
      {"secondary locked", 0x8, 0, 0, 1, 1, true, {1}, 2, s, 7, {}},
      {"secondary refused", 0x8, 0, 0, 0, 0, true, {1}, 1, s, 0, {}},
      {"primary, no player", 0x4, 0, 0, 0, 1, false, {0}, 1, p, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_got.clear();
    g_calls.clear();
    g_accept = c.accept;
    b().base.flags = c.flags;
    b().base.mode = c.mode;
    b().weapon_mount = c.mount;
    b().locked_target = c.locked ? locked_ : 0;
    b().base.player_object = c.player ? player_ : 0;
    family_a_fire(entity_);
    ASSERT_EQ(g_got.size(), c.weapons.size());
    for (size_t i = 0; i < g_got.size(); ++i) {
      EXPECT_EQ(g_got[i].to, b().weapons[c.weapons[i]]);
      EXPECT_EQ(g_got[i].target, c.target == 2 ? locked_ : target_);
      EXPECT_EQ(g_got[i].value, c.spread_bits);
      EXPECT_EQ(g_got[i].count, 1);
    }
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(vibration(), c.vibration);
  }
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
// the launcher or the mount; the cone test is skipped for a player's entity (flag 0x8000).
TEST_F(FamilyAFire, VolleysOfStatesOneAndTwo) {
  struct Case {
    const char* name;
    void (*routine)(uint32_t);
    uint32_t flags, mount, cone;
    float size;
    int32_t limit;
    uint32_t primary, launcher;
    int32_t count;  // -1: no volley
    uint32_t vibration;
  };
  const Case cases[] = {
      {"a both", &family_a_fire_multi_a, 0x200C, 0, 1, 7.9f, 5, 0, 4, 5, 7},
      {"b both", &family_a_fire_multi_b, 0x200C, 0, 1, 3.5f, 5, 3, 5, 3, 7},
      {"a small size", &family_a_fire_multi_a, 0x2008, 0, 1, 1.5f, 5, 0, 4, 1, 7},
      {"a negative size", &family_a_fire_multi_a, 0x2008, 0, 1, -4.0f, 5, 0, 4, 1, 7},
      {"a outside cone", &family_a_fire_multi_a, 0x2008, 0, 0, 3.0f, 5, 0, 4, -1, 0},
      {"a outside cone, player", &family_a_fire_multi_a, 0xA008, 0, 0, 3.0f, 5, 0, 4, 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_got.clear();
    g_cone = c.cone;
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
  // With a mount the volley goes to it.
  g_got.clear();
  b().weapon_mount = 0x77;
  b().base.link.count = 6;
  g_cone = 1;
  b().base.flags = 0x8;
  b().base.secondary_supply = 4.0f;
  family_a_fire_multi_b(entity_);
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(g_calls, std::vector<std::string>{"mount volley 4"});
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
// is offered the pick-up at the carrying node (the node of entry 13 for a prop of class slot 1)
// and kept when it answers; countdown 2 ends the action. A carried prop is put down.
TEST_F(FamilyAFire, CarryPicksUpAndPutsDown) {
  const uint32_t words = crt_calloc(3, 4);
  guest_write<int32_t>(words, 70);        // countdown 1
  guest_write<int32_t>(words + 4, 130);   // countdown 2
  guest_write<float>(words + 8, 40.0f);   // reach
  const uint32_t params = crt_calloc(11, 4);
  guest_write<uint32_t>(params + 0x10, words);
  guest_write<uint32_t>(params + 0x14, words + 4);
  guest_write<uint32_t>(params + 0x18, words + 8);
  b().set_params = params;
  guest_ref<FamilyAClassRecord>(b().record).load.nodes[12] = 41;
  guest_ref<FamilyAClassRecord>(b().record).load.nodes[13] = 42;
  struct Case {
    uint32_t prop_class;
    uint32_t node;
    bool kept;
  };
  for (const Case& c : {Case{9, 41, false}, Case{1, 42, true}}) {
    SCOPED_TRACE(c.prop_class);
    g_got.clear();
    g_calls.clear();
    g_prop = create(4, c.prop_class);
    b().base.notify_target = 0;
    b().base.flags = ENTITY_FLAG_PHASE_BOTH;
    family_a_phase_carry(entity_, 1);
    EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
    family_a_phase_carry(entity_, 0);  // start
    family_a_phase_carry(entity_, 0);  // 37
    family_a_phase_carry(entity_, 0);  // 4
    EXPECT_TRUE(g_calls.empty());
    family_a_phase_carry(entity_, 0);  // -29: the moment
    EXPECT_EQ(g_calls, std::vector<std::string>{"search 40"});
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].to, g_prop);
    EXPECT_EQ(g_got[0].target, entity_);
    EXPECT_EQ(g_got[0].value, c.node);
    EXPECT_EQ(b().base.notify_target, c.kept ? g_prop : 0u);
    family_a_phase_carry(entity_, 0);  // countdown 2 at -2: the end
    EXPECT_EQ(b().base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER), 0u);
  }
  // Carrying: the put-down goes to the carried prop (the recording handler answers no put-down).
  g_got.clear();
  g_calls.clear();
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  for (int i = 0; i < 4; ++i) family_a_phase_carry(entity_, 0);
  EXPECT_TRUE(g_calls.empty());
  ASSERT_EQ(g_got.size(), 1u);
  EXPECT_EQ(g_got[0].id, MSG_SALVO_REQUEST);
  EXPECT_EQ(g_got[0].to, g_prop);
  EXPECT_EQ(b().base.notify_target, g_prop);

  // Countdown 2 shorter than countdown 1: the action ends before its moment.
  guest_write<int32_t>(words + 4, 50);
  g_got.clear();
  b().base.notify_target = 0;
  b().base.flags = ENTITY_FLAG_PHASE_BOTH;
  for (int i = 0; i < 3; ++i) family_a_phase_carry(entity_, 0);
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_PHASE_AFTER, 0u);
}

// The motion-flag effects: a rising flag 0x8 makes the class-29 effect and the two class-30 node
// effects (into empty words only) and the mount's; a steady flag makes nothing; flag 0x8 falling
// while 0x2 rises keeps the class-29 effect, destroys the node effects and the mount's, and stops
// the running sound (its set kept for the tick to start again). State 1's form replaces its
// effect on every rising edge.
TEST_F(FamilyAFire, MotionFlagEdgesMakeAndDestroyEffects) {
  b().weapon_mount = create(3, 12);
  const auto mount_effect = [&] { return guest_ref<WeaponMountBody>(resolve_handle(b().weapon_mount)).effects[0]; };
  b().sound_c_playing = 1;
  b().base.motion_flags = 0x8;
  family_a_flag_effects(entity_);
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
  g_calls.clear();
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
