// The players' entity family's state routines: the steady states' entries (class block of the
// motion set, routine set, flags, attached effects, camera-mode code), the hit routine of state 2,
// the state-3 exit, the aim-node switches, the transition entry and the stop state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/players.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "game/weapon_classes/weapon_records.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

std::vector<uint32_t> g_codes;
// The node each effect object was made on, by its handle.
std::vector<std::pair<uint32_t, int32_t>> g_effect_nodes;

class FamilyAStates : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, 16);
    add_class(3, 12, sizeof(WeaponMountBody));
    add_class(3, 13, sizeof(WeaponMountBody));
    for (uint32_t c : {27u, 28u, 29u, 30u}) add_class(4, c, 16);
    player_ = create(1, 5);
    g_codes.clear();
    g_effect_nodes.clear();
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK) g_codes.push_back(guest_read<uint32_t>(data));
      const uint32_t handle = guest_read<InstanceHeader>(record).handle;
      if (m.id == MSG_INIT && data && handle_group(handle) == 4)
        g_effect_nodes.push_back({handle, guest_read<CreationRecord>(data).parent_node});
      return 1;
    };
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    header_ = body_ - INSTANCE_HEADER_SIZE;
    h().next_state = -1;
    h().flags &= ~INSTANCE_STATE_PENDING;
    b().base.player_object = player_;
    ASSERT_EQ(b().record, RECORD);
    // Node-table entries 6-8 numbered so that each effect's node shows.
    for (int32_t k = 6; k <= 8; ++k) rec().load.nodes[k] = 40 + k;
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(header_); }
  FamilyAClassRecord& rec() { return guest_ref<FamilyAClassRecord>(RECORD); }
  // The class and node of an effect object (0, -1 for none).
  std::pair<uint32_t, int32_t> effect(uint32_t k) {
    const uint32_t e = b().effects[k];
    if (!e) return {0, -1};
    for (const auto& [handle, node] : g_effect_nodes)
      if (handle == e) return {handle_class(e), node};
    return {handle_class(e), -2};
  }
  static constexpr uint32_t RECORD = 0x1FC338;
  uint32_t player_ = 0, entity_ = 0, body_ = 0, header_ = 0;
};

}  // namespace

// Each steady state's entry: the class block of its motion set (by mode, or the set's substitute
// block), its set parameters, its routine set and tick, the flags it changes and its code.
TEST_F(FamilyAStates, SteadyEntriesChooseBlockRoutinesAndCode) {
  using Enter = void (*)(uint32_t, uint32_t, uint32_t);
  struct Case {
    const char* name;
    Enter enter;
    uint8_t load_mode;
    uint32_t mode, flags, substitute;
    uint32_t block, params;
    uint32_t motion, after, aim, fire, phase, tick;
    uint32_t flags_after, code;
  };
  const uint32_t small = guest_addr::motion_update_callback_small;
  namespace ga = guest_addr;
  const Case cases[] = {
      {"0 terrain mode 1", family_a_enter_state0, 1, 1, 0x60, 0, RECORD + 0xB80, RECORD + 0x8F4, ga::motion_update_callback,
       ga::family_a_flag_effects, ga::family_a_aim_nodes, ga::family_a_fire, ga::family_a_phase_mode2_exit, ga::family_a_tick, 0x10402, 1},
      {"0 no terrain mode 0", family_a_enter_state0, 0, 0, 0, 0, RECORD + 0x300, RECORD + 0x8F4, ga::motion_update_callback,
       ga::family_a_flag_effects, ga::family_a_aim_nodes, ga::family_a_fire, ga::family_a_phase_mode2_exit, ga::family_a_tick, 0x14402, 7},
      {"0 substitute mode 2", family_a_enter_state0, 1, 2, 0, 1, 0x1EB740, RECORD + 0x8F4, ga::motion_update_callback,
       ga::family_a_flag_effects, ga::family_a_aim_nodes, ga::family_a_fire, ga::family_a_phase_mode2_exit, ga::family_a_tick, 0x10402, 1},
      {"1 mode 2", family_a_enter_state1, 0, 2, 0x62, 0, RECORD + 0x558, RECORD + 0x920, small,
       ga::family_a_flag_effects_b, ga::family_a_aim_node1, ga::family_a_fire_multi_a, ga::family_a_phase_carry, ga::family_a_tick, 0, 3},
      {"1 mode 1", family_a_enter_state1, 0, 1, 0, 0, RECORD + 0xD88, RECORD + 0x920, small, ga::family_a_flag_effects_b,
       ga::family_a_aim_node1, ga::family_a_fire_multi_a, ga::family_a_phase_carry, ga::family_a_tick, 0, 3},
      {"2 mode 2 player", family_a_enter_state2, 0, 2, 0x8002, 0, RECORD + 0x730, RECORD + 0x94C, ga::control_pipeline_2,
       ga::entity_surface_callback_mode2, 0, ga::family_a_fire_multi_b, ga::family_a_phase_fire, ga::family_a_tick, 0x8000, 4},
      {"2 substitute", family_a_enter_state2, 0, 1, 0x40, 1, 0x1EB428, RECORD + 0x94C, ga::control_pipeline_1,
       ga::entity_surface_callback_mode2, 0, ga::family_a_fire_multi_b, ga::family_a_phase_fire, ga::family_a_tick, 0, 4},
      {"3 mode 1", family_a_enter_state3, 0, 1, 0x20, 0, RECORD + 0xB80, RECORD + 0x8F4, ga::motion_update_callback,
       ga::family_a_flag_effects, 0, ga::family_a_fire_charged, ga::family_a_phase_request_state, ga::family_a_tick_b, 0x2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_codes.clear();
    guest_write<uint8_t>(0x1EB888, c.load_mode);
    b().base.mode = c.mode;
    b().base.flags = c.flags;
    b().base.motion_flags = 0x9;
    b().substitute_block = c.substitute;
    b().base.flagged_routine = 0x77;
    c.enter(entity_, body_, header_);
    EXPECT_EQ(b().base.class_block, c.block);
    EXPECT_EQ(b().set_params, c.params);
    EXPECT_EQ(b().base.motion_routine, c.motion);
    EXPECT_EQ(b().base.after_motion_routine, c.after);
    EXPECT_EQ(b().base.flagged_routine, c.aim);
    EXPECT_EQ(b().base.fire_routine, c.fire);
    EXPECT_EQ(b().base.phase_routine, c.phase);
    EXPECT_EQ(h().tick, c.tick);
    EXPECT_EQ(b().base.flags, c.flags_after);
    EXPECT_EQ(b().base.motion_flags, c.enter == family_a_enter_state3 ? 0x9u : 0x1u);
    EXPECT_EQ(g_codes, std::vector<uint32_t>{c.code});
  }
}

// Each steady entry takes the family tick's sound from its own list of the record (state 0 from
// list 8, state 1 from 7, state 2 from 6); an empty list leaves the sound as it was.
TEST_F(FamilyAStates, SteadyEntriesPickTheirTickSound) {
  for (uint32_t k = 6; k <= 8; ++k) {
    rec().load.sound_lists[k].handles[0] = 0x4100 + k;
    rec().load.sound_lists[k].count = 1;
  }
  using Enter = void (*)(uint32_t, uint32_t, uint32_t);
  const std::pair<Enter, uint32_t> cases[] = {
      {family_a_enter_state0, 0x4108}, {family_a_enter_state1, 0x4107}, {family_a_enter_state2, 0x4106}};
  for (const auto& [enter, sound] : cases) {
    SCOPED_TRACE(sound);
    b().sound_c = 0;
    enter(entity_, body_, header_);
    EXPECT_EQ(b().sound_c, sound);
  }
  rec().load.sound_lists[8].count = 0;
  b().sound_c = 0x77;
  family_a_enter_state0(entity_, body_, header_);
  EXPECT_EQ(b().sound_c, 0x77u);
}

// States 1 and 2 take their moving sound from lists 5 and 2 of the record; a class whose list is
// empty (the reduced load) takes none, not a stale or made-up handle.
TEST_F(FamilyAStates, StatesOneAndTwoTakeTheirMovingSoundOrNone) {
  rec().load.sound_lists[5].handles[0] = 0x4305;
  rec().load.sound_lists[2].handles[0] = 0x4302;
  for (const uint32_t count : {1u, 0u}) {
    SCOPED_TRACE(count);
    rec().load.sound_lists[5].count = rec().load.sound_lists[2].count = static_cast<int32_t>(count);
    b().sound_b = b().sound_a = 0x77;
    family_a_enter_state1(entity_, body_, header_);
    EXPECT_EQ(b().sound_b, count ? 0x4305u : 0u);
    family_a_enter_state2(entity_, body_, header_);
    EXPECT_EQ(b().sound_a, count ? 0x4302u : 0u);
  }
}

// State 0 in mode 2 with a mount sends 6 (8 with the second pair) and clears flag 0x2; on a level
// of the second kind (no terrain, record word set) it makes its three effects and leaves +0x90
// empty; with the keep-nodes word it only clears the word.
TEST_F(FamilyAStates, StateZeroCodesEffectsAndKeptNodes) {
  b().weapon_mount = create(3, 13);
  b().base.mode = 2;
  guest_write<uint8_t>(0x1EB888, 1);
  b().base.flags = 0x2;
  family_a_enter_state0(entity_, body_, header_);
  EXPECT_EQ(b().base.flags & 0x2, 0u);
  guest_write<uint8_t>(0x1EB888, 2);
  b().keep_nodes = 1;
  family_a_enter_state0(entity_, body_, header_);
  EXPECT_EQ(g_codes, (std::vector<uint32_t>{6, 8}));
  EXPECT_EQ(b().keep_nodes, 0u);
  EXPECT_EQ(b().base.after_motion_routine, 0u);
  EXPECT_EQ(effect(3), (std::pair<uint32_t, int32_t>{30, 47}));
  EXPECT_EQ(effect(4), (std::pair<uint32_t, int32_t>{30, 48}));
  EXPECT_EQ(effect(0), (std::pair<uint32_t, int32_t>{29, 46}));
  // States 1 and 2 put their own effect class on the two nodes.
  family_a_enter_state1(entity_, body_, header_);
  EXPECT_EQ(effect(3), (std::pair<uint32_t, int32_t>{28, 47}));
  // State 2 also starts the mount's two node effects (class 27) on its first piece's effect nodes.
  const uint32_t data = crt_calloc(1, sizeof(WeaponMountClassData));
  guest_ref<WeaponMountClassData>(data).effect_nodes[0] = 61;
  guest_ref<WeaponMountClassData>(data).effect_nodes[1] = 62;
  WeaponMountBody& mount = guest_ref<WeaponMountBody>(resolve_handle(b().weapon_mount));
  mount.class_data = data;
  mount.pieces[0] = 0x000C0456;
  g_effect_nodes.clear();
  family_a_enter_state2(entity_, body_, header_);
  EXPECT_EQ(effect(4), (std::pair<uint32_t, int32_t>{27, 48}));
  const WeaponMountBody& after = guest_ref<WeaponMountBody>(resolve_handle(b().weapon_mount));
  for (uint32_t e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    ASSERT_NE(after.effects[e], 0u);
    EXPECT_EQ(handle_class(after.effects[e]), 27u);
    bool seen = false;
    for (const auto& [handle, node] : g_effect_nodes)
      if (handle == after.effects[e]) seen = node == static_cast<int32_t>(61 + e);
    EXPECT_TRUE(seen);
  }
  crt_free(data);
}

// Entering state 1 refills the fifth weapon's launcher, entering state 2 the sixth's (its first
// counter the launchers times their salvo, the rest 0); the next weapon's is left alone.
TEST_F(FamilyAStates, StatesOneAndTwoRefillTheirOwnWeaponsLauncher) {
  add_class(3, 7, sizeof(WeaponBBody));
  using Enter = void (*)(uint32_t, uint32_t, uint32_t);
  const struct {
    Enter enter;
    uint32_t refilled;
  } cases[] = {{family_a_enter_state1, 4}, {family_a_enter_state2, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refilled);
    for (const uint32_t k : {c.refilled, c.refilled + 1}) {
      b().weapons[k] = create(3, 7);
      WeaponBBody& w = guest_ref<WeaponBBody>(resolve_handle(b().weapons[k]));
      w.params.launcher_count = 2;
      w.params.second_count = 3;
      for (int32_t& n : w.counters) n = 7;
    }
    c.enter(entity_, body_, header_);
    const WeaponBBody& own = guest_ref<WeaponBBody>(resolve_handle(b().weapons[c.refilled]));
    EXPECT_EQ(own.counters[0], 6);
    for (int i = 1; i < WEAPON_B_COUNTERS; ++i) EXPECT_EQ(own.counters[i], 0) << i;
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(b().weapons[c.refilled + 1])).counters[0], 7);
  }
}

// State 3 of a player's entity enters the model into its player's table (the second player's
// table for any player object but the first); leaving it takes the model out again.
TEST_F(FamilyAStates, StateThreeKeepsThePlayersModelTable) {
  b().base.model = 0x000C0123;
  b().base.flags = ENTITY_FLAG_PLAYER;
  for (uint32_t first : {1u, 0u}) {
    SCOPED_TRACE(first);
    player_object_handle(0) = first ? player_ : 0;
    const uint32_t list = player_model_list(first ? 0 : 1), other = player_model_list(first ? 1 : 0);
    guest_write<uint32_t>(list, 0x55);
    family_a_enter_state3(entity_, body_, header_);
    EXPECT_EQ(guest_read<uint32_t>(list + 4), 0x000C0123u);
    EXPECT_EQ(guest_read<uint32_t>(other + 4), 0u);
    family_a_exit_state3(body_);
    EXPECT_EQ(guest_read<uint32_t>(list), 0x55u);
    EXPECT_EQ(guest_read<uint32_t>(list + 4), 0u);
    guest_write<uint32_t>(list, 0);
  }
}

// A hit in state 2: while phase busy, entities of classes 72 and 73 pass through; any other hit
// that leaves the shield at the floor drops modes 1 and 2 to mode 0.
TEST_F(FamilyAStates, StateTwoHitsSparedWhileBusy) {
  struct Case {
    uint32_t flags, sender_class, mode;
    float shield;
    uint32_t mode_after;
  };
  const Case cases[] = {{0x40, 72, 1, 0.0f, 1}, {0x40, 73, 2, 0.0f, 2}, {0x40, 71, 1, 0.0f, 0},
                        {0x00, 72, 2, 0.0f, 0}, {0x00, 72, 1, 1.0f, 1}, {0x00, 72, 1, std::nanf(""), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.sender_class << " " << c.mode);
    b().base.mode = c.mode;
    b().weapon_mount = create(3, c.mode == 2 ? 13 : 12);
    b().base.flags = c.flags;
    b().base.shield = c.shield;
    const uint32_t sender = (ENTITY_GROUP << 18) | (c.sender_class << 11) | 1;
    family_a_damage_state2(entity_, body_, header_, sender, 0);
    EXPECT_EQ(b().base.mode, c.mode_after);
    EXPECT_EQ(h().flags & INSTANCE_STATE_PENDING, 0u);
  }
}

// The aim-node messages switch only on a change of the flag.
TEST_F(FamilyAStates, AimNodeSwitchesRunOncePerChange) {
  b().base.flags = 0;
  family_a_on_1006_a(body_);
  family_a_on_1006_a(body_);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_RUN_FLAGGED);
  family_a_on_1007_b(body_);
  EXPECT_EQ(b().base.flags, 0u);
  family_a_on_1007_a(body_);
  EXPECT_EQ(b().base.flags, 0u);
}

// The transition entry: flag 0x80, code 0, the set's duration as the timer and the rate that
// brings the second angle to 0 over it (-b x k1 / (k2 x D)).
TEST_F(FamilyAStates, TransitionEntryTimesTheLevellingTurn) {
  guest_write<float>(0x18F440, 57.29578f);  // radians to degrees
  guest_write<float>(0x18F400, 0.03f);
  guest_write<float>(0x18F48C, 2.0f);
  const uint32_t duration = crt_calloc(1, 4);
  guest_write<uint32_t>(duration, 600);
  rec().set_params[1].words[10] = duration;
  b().set_params = RECORD + 0x920;
  // An orientation pitched by 0.3 radians about the lateral axis: element +0x14 is sin(0.3).
  Mat3& m = b().base.orientation;
  m = Mat3{};
  m.m[0][0] = 1.0f;
  m.m[1][1] = std::cos(0.3f);
  m.m[1][2] = std::sin(0.3f);
  m.m[2][1] = -std::sin(0.3f);
  m.m[2][2] = std::cos(0.3f);
  b().base.flags = ENTITY_FLAG_PLAYER;
  family_a_transition_enter(body_, entity_, 0);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_PLAYER | ENTITY_FLAG_ANIM_HOLD);
  EXPECT_EQ(g_codes, std::vector<uint32_t>{0});
  EXPECT_EQ(b().state_timer_ms, 600);
  const double degrees = 0.3 * 57.29578;
  EXPECT_NEAR(b().transition_angle_rate, -degrees * 0.03 / (2.0 * 600.0), 1e-6);
  EXPECT_LT(b().transition_angle_rate, 0.0f);
}

// The stop state: without a stop clip its entry goes back to state 0; with one it takes the set-0
// block and the stop routine set and sends code 0; its timer makes the two class-30 node effects
// where none stands.
TEST_F(FamilyAStates, StopStateEntryAndTimer) {
  rec().load.class_clips[4] = 0;
  b().base.class_block = 0x1234;
  family_a_enter_state16(header_, body_, entity_);
  EXPECT_EQ(h().next_state, 0);
  EXPECT_EQ(b().base.class_block, 0x1234u);
  EXPECT_TRUE(g_codes.empty());

  h().flags &= ~INSTANCE_STATE_PENDING;
  h().next_state = -1;
  rec().load.class_clips[4] = 0x00090001;
  b().base.mode = 2;
  b().base.flags = 0x60;
  b().base.flagged_routine = b().base.fire_routine = b().base.phase_routine = 0x99;
  family_a_enter_state16(header_, body_, entity_);
  EXPECT_EQ(h().next_state, -1);
  EXPECT_EQ(b().base.class_block, RECORD + 0x978);
  EXPECT_EQ(b().set_params, RECORD + 0x8F4);
  EXPECT_EQ(b().base.flags, 0x2u);
  EXPECT_EQ(b().base.motion_routine, guest_addr::motion_update_callback);
  EXPECT_EQ(b().base.after_motion_routine, guest_addr::family_a_flag_effects);
  EXPECT_EQ(b().base.flagged_routine | b().base.fire_routine | b().base.phase_routine, 0u);
  EXPECT_EQ(g_codes, std::vector<uint32_t>{0});

  const uint32_t kept = create(4, 27);
  b().effects[3] = kept;
  family_a_timer_state16(body_);
  EXPECT_EQ(b().effects[3], kept);
  EXPECT_EQ(effect(4), (std::pair<uint32_t, int32_t>{30, 48}));
}
