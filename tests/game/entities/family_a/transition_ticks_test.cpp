// The players' entity family's transition ticks: the timed transitions' hold and end steps, the
// levelling turns' wait and turn, and state 10's heading turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/math/mat3.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

std::vector<std::string> g_calls;
uint32_t g_body = 0;
void note_slot(uint32_t) { g_calls.push_back("entity update"); }
// The effects' release ends with the mount's: which release it was shows in the effect words it
// destroyed (+0x26C for the first form, +0x270 for the second).
uint32_t g_mount_effect = 0;  // the effect object the mount holds: the mount's release destroys it
void note_release() {
  const FamilyABody& b = guest_ref<FamilyABody>(g_body);
  g_calls.push_back(b.effects[1] ? "release" : b.effects[0] ? "release b" : "release of both words");
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(note_slot, cdecl);
namespace {

class FamilyATransitions : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, 16);
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK) g_calls.push_back("link " + std::to_string(guest_read<uint32_t>(data)));
      if (m.id == MSG_DESTROY && g_mount_effect && guest_read<InstanceHeader>(record).handle == g_mount_effect) note_release();
      return 1;
    };
    // The entity update shows through the routine it calls after the motion.
    // The mount's release shows through the effect object it destroys.
    add_class(3, 12, sizeof(WeaponMountBody));
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    header_ = body_ - INSTANCE_HEADER_SIZE;
    b().base.player_object = create(1, 5);
    b().base.after_motion_routine = note_slot_routine_word();
    b().base.motion_routine = 0;
    g_body = body_;
    b().weapon_mount = create(3, 12);
    set_effects();
    guest_write<float>(0x18F440, 57.29578f);  // radians to degrees
    guest_write<float>(0x18F43C, 0.01745329f);
    g_calls.clear();
  }
  void set_effects() {
    b().effects[0] = create(1, 5);
    b().effects[1] = create(1, 5);
    g_mount_effect = create(1, 5);
    guest_ref<WeaponMountBody>(resolve_handle(b().weapon_mount)).effects[0] = g_mount_effect;
  }
  void TearDown() override {
    pending_routines_reset();
    ObjectWorldTest::TearDown();
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(header_); }
  void clear_request() {
    h().next_state = -1;
    h().flags &= ~INSTANCE_STATE_PENDING;
  }
  int16_t requested() { return (h().flags & INSTANCE_STATE_PENDING) ? h().next_state : int16_t{-1}; }
  float second_angle() {
    const uint32_t o = body_ + static_cast<uint32_t>(offsetof(EntityBase, orientation));
    return std::asin(guest_read<float>(o + 0x14)) * 57.29578f;
  }
  uint32_t entity_ = 0, body_ = 0, header_ = 0;
};

using Tick = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, float);

}  // namespace

// A timed transition holds its control values and runs the entity update while the timer is above
// 0; on the tick it runs out it releases the effects, clears flag 0x80 and asks for its steady
// state, without the entity update.
TEST_F(FamilyATransitions, TimedTransitionsHoldThenEnd) {
  struct Case {
    const char* name;
    Tick tick;
    uint32_t motion_flags_prev;
    Vec3 held;  // +0x28, +0x20, +0x24 while held (+0x2C alongside)
    float full_held;
    int16_t next;
    bool releases;
    float forward_after, full_after;
    bool resets_links = false;  // held, the link record keeps its first entry only
  };
  const Case cases[] = {
      {"4 contact", family_a_tick_state4, 1, {1.0f, 0.0f, 0.0f}, 1.0f, 2, true, 1.0f, 1.0f},
      {"4 airborne", family_a_tick_state4, 0, {0.3f, 0.4f, 0.5f}, 0.6f, 2, true, 1.0f, 1.0f},
      {"5", family_a_tick_state5, 1, {0.3f, 0.4f, 0.5f}, 0.6f, 1, true, 0.75f, 0.6f},
      {"6", family_a_tick_state6, 1, {0.3f, 0.4f, 0.5f}, 0.6f, 0, true, 0.4f, 0.6f, true},
      {"7", family_a_tick_state7, 0, {0.0f, 1.0f, 0.0f}, 1.0f, 2, true, 1.0f, 1.0f},
      {"11", family_a_tick_state11, 1, {0.3f, 0.4f, 0.5f}, 0.6f, 0, false, 0.4f, 0.6f},
  };
  // From 66 the second tick brings the timer to exactly 0, which ends the transition; from 34 the
  // first leaves exactly 1, which still holds.
  for (const int32_t start : {66, 34})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << start);
      set_effects();
      g_calls.clear();
      clear_request();
      EntityBase& e = b().base;
      e.drive_vertical = 0.3f;
      e.drive_forward = 0.4f;
      e.drive_lateral = 0.5f;
      e.full_drive = 0.6f;
      e.motion_flags_prev = c.motion_flags_prev;
      e.flags = ENTITY_FLAG_ANIM_HOLD;
      b().transition_drive = 0.75f;
      b().state_timer_ms = start;
      e.link.count = 3;
      e.link.entries[1] = entity_;
      c.tick(header_, body_, 0, 33, 0.033f);
      EXPECT_EQ(b().state_timer_ms, start - 33);
      EXPECT_EQ(b().base.link.count, c.resets_links ? 1 : 3);
      EXPECT_EQ(b().base.link.entries[1], c.resets_links ? 0u : entity_);
      EXPECT_EQ(b().base.drive_vertical, c.held.x);
      EXPECT_EQ(b().base.drive_forward, c.held.y);
      EXPECT_EQ(b().base.drive_lateral, c.held.z);
      EXPECT_EQ(b().base.full_drive, c.full_held);
      EXPECT_EQ(requested(), -1);
      c.tick(header_, body_, 0, 33, 0.033f);
      EXPECT_EQ(requested(), c.next);
      EXPECT_EQ(b().base.flags, c.releases ? 0u : ENTITY_FLAG_ANIM_HOLD);
      EXPECT_EQ(b().base.drive_forward, c.forward_after);
      EXPECT_EQ(b().base.full_drive, c.full_after);
      std::vector<std::string> expected{"entity update"};
      if (c.releases) expected.push_back("release");
      EXPECT_EQ(g_calls, expected);
    }
}

// State 9 waits (restoring +0x20 each tick) until the product of +0x5C and the heading is at or
// below the floor and the heading within its bound; then the turn brings the second angle to
// exactly 0 over the set's duration and asks for state 1.
TEST_F(FamilyATransitions, LevellingTurnWaitsThenLevels) {
  guest_write<float>(0x18F53C, 5.0f);   // heading bound
  guest_write<float>(0x18F400, 33.0f);  // rate step
  guest_write<float>(0x18F48C, 1.0f);
  const uint32_t duration = crt_calloc(1, 4);
  guest_write<uint32_t>(duration, 99);
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(b().record);
  r.set_params[2].words[10] = duration;
  b().set_params = b().record + 0x94C;
  mat3_rotation_b(body_ + static_cast<uint32_t>(offsetof(EntityBase, orientation)), 30.0f, 12.0f);
  b().transition_wait = 1;
  b().transition_drive = 0.25f;
  clear_request();
  struct Wait {
    float angular_z, heading;
    bool starts;
  };
  for (const Wait w : {Wait{1.0f, 2.0f, false}, Wait{-1.0f, 6.0f, false}, Wait{std::nanf(""), 1.0f, false},
                       Wait{-1.0f, -4.0f, false}, Wait{0.0f, -4.0f, true}}) {
    SCOPED_TRACE(testing::Message() << w.angular_z << " " << w.heading);
    g_calls.clear();
    b().base.angular_velocity.z = w.angular_z;
    b().base.bank = w.heading;
    b().base.drive_forward = 0.9f;
    family_a_tick_state9(header_, body_, 0, 33, 0.033f);
    EXPECT_EQ(b().transition_wait, w.starts ? 0u : 1u);
    EXPECT_EQ(b().base.drive_forward, 0.25f);
    EXPECT_EQ(g_calls.back(), "entity update");
    EXPECT_EQ(g_calls.size(), w.starts ? 2u : 1u);  // the start sends code 0 first
  }
  EXPECT_EQ(b().state_timer_ms, 99);
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_ANIM_HOLD, ENTITY_FLAG_ANIM_HOLD);
  // Three ticks: two turning ones (the angle falls towards 0, +0x20 stays), then the end.
  b().base.drive_forward = 0.6f;
  family_a_tick_state9(header_, body_, 0, 33, 0.033f);
  EXPECT_NEAR(second_angle(), 8.0f, 0.01f);
  family_a_tick_state9(header_, body_, 0, 33, 0.033f);
  EXPECT_NEAR(second_angle(), 4.0f, 0.01f);
  EXPECT_EQ(b().base.drive_forward, 0.6f);
  EXPECT_EQ(requested(), -1);
  set_effects();
  g_calls.clear();
  family_a_tick_state9(header_, body_, 0, 33, 0.033f);
  EXPECT_EQ(second_angle(), 0.0f);
  EXPECT_EQ(requested(), 1);
  EXPECT_EQ(b().base.flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(g_calls, std::vector<std::string>{"release b"});
}

// State 10 without the aim nodes keeps its heading for its 500 ms, then asks for state 3 with the
// heading exactly at its goal.
TEST_F(FamilyATransitions, StateTenTurnLastsItsTime) {
  mat3_rotation_b(body_ + static_cast<uint32_t>(offsetof(EntityBase, orientation)), 40.0f, 5.0f);
  b().base.flags = 0;
  family_a_enter_state10(entity_, body_);
  EXPECT_EQ(g_calls, std::vector<std::string>{"link 9"});
  EXPECT_EQ(b().state_timer_ms, 500);
  EXPECT_EQ(b().base.fire_routine, guest_addr::family_a_fire);
  EXPECT_EQ(b().turn_rate, 0.0f);
  EXPECT_NEAR(b().turn_goal, 40.0f, 1e-3f);
  b().turn_goal = 41.0f;  // the end step lands on the goal, whatever the turn did
  clear_request();
  int ticks = 0;
  while (requested() == -1 && ticks < 30) {
    family_a_tick_state10(header_, body_, 0, 33, 0.033f);
    ++ticks;
  }
  EXPECT_EQ(ticks, 16);  // 500 ms: the 16th step runs the timer out
  EXPECT_EQ(requested(), 3);
  const uint32_t o = body_ + static_cast<uint32_t>(offsetof(EntityBase, orientation));
  EXPECT_NEAR(mat3_heading(o).to_float(), 41.0f, 1e-3f);
  EXPECT_NEAR(second_angle(), 5.0f, 1e-3f);

  // With the aim nodes but no model to aim with it keeps its heading too, and says so.
  mat3_rotation_b(o, -25.0f, 5.0f);
  b().base.flags = ENTITY_FLAG_RUN_FLAGGED;
  b().turn_rate = 3.0f;
  g_calls.clear();
  LogCapture log;
  family_a_enter_state10(entity_, body_);
  EXPECT_TRUE(log.contains("has no model; it keeps its heading"));
  EXPECT_EQ(g_calls, std::vector<std::string>{"link 9"});
  EXPECT_EQ(b().turn_rate, 0.0f);
  EXPECT_NEAR(b().turn_goal, -25.0f, 1e-3f);
}

// State 10 keeps turning while one millisecond of its time is left after the step, and asks for
// state 3 on the step that leaves none.
TEST_F(FamilyATransitions, StateTenTurnsWhileOneMillisecondIsLeft) {
  b().base.flags = 0;
  family_a_enter_state10(entity_, body_);
  b().state_timer_ms = FAMILY_A_STEP_MS + 1;
  clear_request();
  family_a_tick_state10(header_, body_, 0, 33, 0.033f);
  EXPECT_EQ(b().state_timer_ms, 1);
  EXPECT_EQ(requested(), -1);
  family_a_tick_state10(header_, body_, 0, 33, 0.033f);
  EXPECT_EQ(requested(), 3);
}

// State 10's turn is wrapped into the image's range: a difference of exactly the upper bound stays,
// one just above it loses a step; a NaN leaves both loops; one that overflows f32 turns by nothing
// instead of wrapping for ever.
TEST_F(FamilyATransitions, StateTenTurnWraps) {
  guest_write<float>(0x18F540, -180.0f);
  guest_write<float>(0x18F544, 360.0f);
  guest_write<float>(0x18F548, 180.0f);
  struct Case {
    float goal, heading, turn;
  };
  for (const Case c : {Case{190.0f, 10.0f, 180.0f}, Case{191.0f, 10.0f, -179.0f}, Case{-170.0f, 20.0f, 170.0f},
                       Case{30.0f, -40.0f, 70.0f}}) {
    SCOPED_TRACE(testing::Message() << c.goal << " " << c.heading);
    EXPECT_EQ(family_a_turn_difference(F87(c.goal), F87(c.heading)).to_float(), c.turn);
  }
  EXPECT_TRUE(std::isnan(family_a_turn_difference(F87(std::nanf("")), F87(0.0f)).to_float()));
  guest_write<float>(0x18F544, 3.4e38f);
  EXPECT_EQ(family_a_turn_difference(F87(3.0e37f), F87(0.0f)).to_float(), 0.0f);
}

namespace {

// The entity on a model whose instance stands at (10, 20, 30) and the entity at (3, -2, 5): the
// reference node (the root, with no class block naming another) and the entity's position differ
// on every axis.
class FamilyATransitionsOnAModel : public FamilyATransitions, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    FamilyATransitions::SetUp();
    start();
    definition("transition_rig", {{-1, model_test::translation(0, 0, 0)}});
    model_ = model("transition_rig");
    head(model_).position = {10, 20, 30};
    b().base.model = model_;
    b().base.position = {3, -2, 5};
  }
  void TearDown() override {
    stop();
    FamilyATransitions::TearDown();
  }
  uint32_t model_ = 0;
};

}  // namespace

// While a timed transition holds, each tick takes the reference node's world point and its offset
// from the entity's position (the point less the position, axis by axis).
TEST_F(FamilyATransitionsOnAModel, AHeldTransitionTakesTheReferencePointAndItsOffset) {
  b().state_timer_ms = 99;
  family_a_tick_state5(header_, body_, 0, 33, 0.033f);
  ASSERT_EQ(b().state_timer_ms, 66);
  const EntityBase& e = b().base;
  EXPECT_FLOAT_EQ(e.reference_point.x, 10.0f);
  EXPECT_FLOAT_EQ(e.reference_point.y, 20.0f);
  EXPECT_FLOAT_EQ(e.reference_point.z, 30.0f);
  EXPECT_FLOAT_EQ(e.reference_offset.x, 7.0f);
  EXPECT_FLOAT_EQ(e.reference_offset.y, 22.0f);
  EXPECT_FLOAT_EQ(e.reference_offset.z, 25.0f);
}

// The reference node, whose point and offset a held transition takes, is the one the class block's
// word names, the root when the entity has no class block: on a model whose node 1 stands at
// (1, 2, 3) from the root, the two differ.
TEST_F(FamilyATransitionsOnAModel, TheReferenceNodeIsTheClassBlocksOrTheRoot) {
  definition("two_node_rig", {{-1, model_test::translation(0, 0, 0)}, {0, model_test::translation(1, 2, 3)}});
  b().base.model = model("two_node_rig");
  head(b().base.model).position = {10, 20, 30};
  const uint32_t node = crt_calloc(1, 4), block = crt_calloc(1, sizeof(EntityClassBlock));
  guest_write<int32_t>(node, 1);
  guest_ref<EntityClassBlock>(block).reference_node = node;
  struct Case {
    uint32_t block;
    Vec3 point;
  };
  for (const Case& c : {Case{0, {10, 20, 30}}, Case{block, {11, 22, 33}}}) {
    SCOPED_TRACE(c.block);
    b().base.class_block = c.block;
    b().state_timer_ms = 99;
    family_a_tick_state5(header_, body_, 0, 33, 0.033f);
    EXPECT_FLOAT_EQ(b().base.reference_point.x, c.point.x);
    EXPECT_FLOAT_EQ(b().base.reference_point.y, c.point.y);
    EXPECT_FLOAT_EQ(b().base.reference_point.z, c.point.z);
    // The offset from the entity's position (3, -2, 5) is taken from the same node.
    EXPECT_FLOAT_EQ(b().base.reference_offset.x, c.point.x - 3.0f);
    EXPECT_FLOAT_EQ(b().base.reference_offset.y, c.point.y + 2.0f);
    EXPECT_FLOAT_EQ(b().base.reference_offset.z, c.point.z - 5.0f);
  }
}

// A heading at its bound exactly ends the wait (the bound is inclusive).
TEST_F(FamilyATransitions, LevellingWaitEndsAtTheHeadingBound) {
  guest_write<float>(0x18F53C, 5.0f);  // heading bound
  for (const float heading : {-5.0f, 5.0f}) {
    SCOPED_TRACE(heading);
    b().transition_wait = 1;
    b().base.angular_velocity.z = 0.0f;
    b().base.bank = heading;
    family_a_tick_state9(header_, body_, 0, 33, 0.033f);
    EXPECT_EQ(b().transition_wait, 0u);
  }
}

// Entering state 10 with the aim nodes on a model switches aim record 2 off and leaves record 0 on.
TEST_F(FamilyATransitionsOnAModel, StateTenWithTheAimNodesSwitchesRecordTwoOff) {
  b().base.flags = ENTITY_FLAG_RUN_FLAGGED;
  b().base.flagged_routine = 0x1234;
  for (int i = 0; i < 3; ++i) inst(model_).aims[i].flags = AIM_ACTIVE;
  family_a_enter_state10(entity_, body_);
  EXPECT_EQ(b().base.flagged_routine, 0u);  // the state drops the flagged routine
  EXPECT_EQ(inst(model_).aims[2].flags & AIM_ACTIVE, 0u);
  EXPECT_EQ(inst(model_).aims[0].flags & AIM_ACTIVE, AIM_ACTIVE);
}

namespace {

// The two levelling turns: state 9 plays set asset record 2's first slot and ends in state 1,
// state 8 record 0's slot 21 and ends in state 0 (the clip words are those the tests plant).
struct LevellingTurn {
  Tick tick;
  uint32_t clip;
  int16_t next;
};
const LevellingTurn LEVELLING_TURNS[] = {{family_a_tick_state9, 0x1201, 1}, {family_a_tick_state8, 0x1321, 0}};

}  // namespace

// The end of the wait plays the turn's clip, neither the slot beside it nor the other state's.
TEST_F(FamilyATransitionsOnAModel, LevellingWaitPlaysItsSetsClip) {
  guest_write<float>(0x18F53C, 5.0f);  // heading bound
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(b().record);
  r.set_asset_2[0] = 0x1201;
  r.set_asset_2[1] = 0x1202;
  r.set_asset_0.clips[20] = 0x1320;
  r.set_asset_0.clips[21] = 0x1321;
  r.set_asset_0.clips[22] = 0x1322;
  for (const LevellingTurn& c : LEVELLING_TURNS) {
    SCOPED_TRACE(c.clip);
    b().transition_wait = 1;
    b().base.angular_velocity.z = 0.0f;
    b().base.bank = 1.0f;
    c.tick(header_, body_, 0, 33, 0.033f);
    ASSERT_EQ(b().transition_wait, 0u);
    EXPECT_NE(model_find_anim_channel(model_, c.clip), 0u);
    for (const uint32_t other : {0x1201u, 0x1202u, 0x1320u, 0x1321u, 0x1322u})
      if (other != c.clip) {
        EXPECT_EQ(model_find_anim_channel(model_, other), 0u) << other;
      }
    inst(model_).channel_count = 0;  // the next case starts with no clip playing
  }
}

// A levelling turn keeps turning while one millisecond of its time is left after the step, and
// asks for its next state (1 from state 9, 0 from state 8) on the step that leaves none.
TEST_F(FamilyATransitions, LevellingTurnGoesOnWhileOneMillisecondIsLeft) {
  for (const LevellingTurn& c : LEVELLING_TURNS) {
    SCOPED_TRACE(c.next);
    b().transition_wait = 0;
    b().state_timer_ms = FAMILY_A_STEP_MS + 1;
    clear_request();
    c.tick(header_, body_, 0, 33, 0.033f);
    EXPECT_EQ(b().state_timer_ms, 1);
    EXPECT_EQ(requested(), -1);
    c.tick(header_, body_, 0, 33, 0.033f);
    EXPECT_EQ(requested(), c.next);
    set_effects();
  }
}
