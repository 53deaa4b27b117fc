// The players' entity family's tick callbacks: the stop request, the removal of a dead entity in
// a two-player game, state 2's speed effects, the effect ratio, and state 3's aim point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_class_records.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

std::vector<std::string> g_calls;
void note_update(uint32_t) { g_calls.push_back("entity update"); }

}  // namespace
GUEST_ROUTINE_SYNTHETIC(note_update, cdecl);
namespace {

class FamilyATicks : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, sizeof(CameraController));
    add_class(3, 12, 16);
    add_class(4, 24, 16);
    g_calls.clear();
    // The entity update shows through the routine it calls after the motion.
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    header_ = body_ - INSTANCE_HEADER_SIZE;
    player_ = create(1, 5);
    b().base.player_object = player_;
    b().base.after_motion_routine = note_update_routine_word();
    b().base.hit_points = 10.0f;
    // A class block whose base speed (+0x68) is 10 and speed factor (+0x50) 2; speed effects from
    // 1.5 times the base speed.
    const uint32_t values = crt_calloc(2, 4);
    guest_write<float>(values, 10.0f);
    guest_write<float>(values + 4, 2.0f);
    block_ = crt_calloc(1, sizeof(EntityClassBlock));
    guest_ref<EntityClassBlock>(block_).forward_speed_max = values;
    guest_ref<EntityClassBlock>(block_).full_drive_speed_scale = values + 4;
    b().base.class_block = block_;
    guest_write<float>(0x1900D4, 1.5f);
    guest_write<float>(0x18F414, 0.001f);
    guest_ref<FamilyAClassRecord>(b().record).load.nodes[9] = 71;
    guest_ref<FamilyAClassRecord>(b().record).load.nodes[10] = 72;
  }
  void TearDown() override {
    pending_routines_reset();
    ObjectWorldTest::TearDown();
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(header_); }
  using Tick = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, float);
  void run(Tick tick, int16_t state, uint32_t now = 0) {
    h().state = state;
    tick(header_, body_, now, 33, 0.033f);
  }
  uint32_t entity_ = 0, body_ = 0, header_ = 0, player_ = 0, block_ = 0;
};

}  // namespace

// A stop request leads states 0, 1 and 2 to 16, 6 and 8 and any other state nowhere; the tick
// then does nothing but the entity update (state 1's locked target stays).
TEST_F(FamilyATicks, StopRequestOnlyRequestsAndUpdates) {
  b().stop_request = 1;
  for (auto [state, next] : {std::pair<int16_t, int16_t>{0, 16}, {1, 6}, {2, 8}, {12, -1}, {16, -1}}) {
    SCOPED_TRACE(state);
    g_calls.clear();
    h().next_state = -1;
    h().flags &= ~INSTANCE_STATE_PENDING;
    b().locked_target = 0x99;
    run(family_a_tick, state);
    EXPECT_EQ((h().flags & INSTANCE_STATE_PENDING) ? h().next_state : -1, next);
    EXPECT_EQ(b().locked_target, 0x99u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"entity update"});
  }
}

// In a two-player game a dead entity arms its removal 1500 ms ahead and is destroyed on the first
// tick past that time (its player object lets go of it first), without the entity update; in a
// one-player game nothing is armed.
TEST_F(FamilyATicks, DeadEntityOfTwoPlayerGameIsRemovedLater) {
  b().base.hit_points = 0.0f;
  player_count() = 1;
  run(family_a_tick, 3, 1000);
  EXPECT_EQ(b().removal_time, 0u);
  player_count() = 2;
  player_object_handle(1) = player_;
  guest_ref<CameraController>(resolve_handle(player_)).entity = entity_;
  run(family_a_tick, 3, 1000);
  EXPECT_EQ(b().removal_time, 2500u);
  run(family_a_tick, 3, 2500);
  EXPECT_NE(resolve_handle(entity_), 0u);
  EXPECT_EQ(g_calls, std::vector<std::string>(3, "entity update"));
  run(family_a_tick, 3, 2501);
  EXPECT_EQ(resolve_handle(entity_), 0u);
  EXPECT_EQ(guest_ref<CameraController>(resolve_handle(player_)).entity, 0u);
  EXPECT_EQ(g_calls.size(), 3u);
}

// State 2 makes its two speed effects (class 24 on node-table entries 9 and 10) from a speed of
// exactly the threshold and destroys them below it; it drops the locked target.
TEST_F(FamilyATicks, SpeedEffectsFollowTheThreshold) {
  b().locked_target = 0x99;
  b().base.velocity = {9.0f, 0.0f, 12.0f};  // 15: exactly 1.5 x 10
  run(family_a_tick, 2);
  const uint32_t a = b().effects[1], c = b().effects[2];
  EXPECT_EQ(handle_class(a), 24u);
  EXPECT_EQ(handle_class(c), 24u);
  EXPECT_EQ(b().locked_target, 0u);
  b().base.velocity = {0.0f, 15.0f, 0.0f};
  run(family_a_tick, 2);
  EXPECT_EQ(b().effects[1], a);  // kept while at the threshold
  b().base.velocity = {0.0f, 14.9f, 0.0f};
  b().sound_c_playing = 7;
  run(family_a_tick, 2);
  EXPECT_EQ(b().effects[1], 0u);
  EXPECT_EQ(b().effects[2], 0u);
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_EQ(b().sound_c_playing, 7u);  // no sound: its word is not touched
}

// States 0 and 1 start the running sound while the entity drives and pause it while it is idle;
// state 2 leaves it alone.
TEST_F(FamilyATicks, TheRunningSoundFollowsTheDriveInStatesZeroAndOne) {
  b().sound_c = 0x00150007;  // a handle that names no live sound set: starting and pausing only mark it
  for (const int16_t state : {int16_t{0}, int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(state);
    b().base.full_drive = 1.0f;
    b().sound_c_playing = 0;
    run(family_a_tick, state);
    EXPECT_EQ(b().sound_c_playing, state == 2 ? 0u : 1u);
    run(family_a_tick, state);  // driving and playing: it keeps playing
    EXPECT_EQ(b().sound_c_playing, state == 2 ? 0u : 1u);
    b().base.full_drive = 0.0f;
    b().sound_c_playing = 1;
    run(family_a_tick, state);
    EXPECT_EQ(b().sound_c_playing, state == 2 ? 1u : 0u);
    run(family_a_tick, state);  // idle and paused: it stays paused
    EXPECT_EQ(b().sound_c_playing, state == 2 ? 1u : 0u);
  }
}

// State 1 carries its second sound set along with the entity and state 2 its first: each moves to
// where the entity stands (off the origin here), not to a neighbouring field.
TEST_F(FamilyATicks, TheMovingSoundsFollowTheEntitysPosition) {
  register_sound_set_type();
  const uint32_t set = alloc_resource_slot(SOUND_SET_TYPE);
  ASSERT_NE(set, 0u);
  SoundSet& sound = guest_ref<SoundSet>(resource_record(set));
  sound.flags = SOUND_SET_POSITIONAL;
  sound.far_distance = 1;
  b().base.position = {12.5f, -3.25f, 40.75f};
  for (const int16_t state : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(state);
    b().sound_a = state == 2 ? set : 0;
    b().sound_b = state == 1 ? set : 0;
    sound.position[0] = sound.position[1] = sound.position[2] = 0.0f;
    run(family_a_tick, state);
    EXPECT_EQ(sound.position[0], 12.5f);
    EXPECT_EQ(sound.position[1], -3.25f);
    EXPECT_EQ(sound.position[2], 40.75f);
  }
  b().sound_a = b().sound_b = 0;
  sound_set_module_shutdown();  // the sound tree the type's registration made
}

// Every state but 0 hands the effect ratio (0.5 at speed 15) to the entity's two node effects:
// each part of both takes it as its blend. State 0 leaves them alone.
TEST_F(FamilyATicks, TheNodeEffectsTakeTheRatioOutsideStateZero) {
  add_class(EFFECT_GROUP, 27, sizeof(PartListBody));
  register_type_7();
  uint32_t parts[2];
  for (int32_t e = 0; e < 2; ++e) {
    b().effects[FAMILY_A_EFFECT_NODE_A + e] = create(EFFECT_GROUP, 27);
    PartListBody& fx = guest_ref<PartListBody>(resolve_handle(b().effects[FAMILY_A_EFFECT_NODE_A + e]));
    parts[e] = alloc_resource_slot(MESH_INSTANCE_TYPE);
    ASSERT_NE(parts[e], 0u);
    fx.parts[0] = parts[e];
    fx.part_count = 1;
  }
  const auto blend = [](uint32_t part) -> float& { return guest_ref<MeshInstance>(resource_record(part)).anim_blend; };
  for (const int16_t state : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{3}}) {
    SCOPED_TRACE(state);
    b().base.velocity = {9.0f, 0.0f, 12.0f};  // the tick's motion slows the entity: set afresh
    blend(parts[0]) = blend(parts[1]) = -1.0f;
    run(family_a_tick, state);
    EXPECT_EQ(blend(parts[0]), state == 0 ? -1.0f : 0.5f);
    EXPECT_EQ(blend(parts[1]), state == 0 ? -1.0f : 0.5f);
  }
}

// States 1 and 2 drop the locked target; state 3 keeps it.
TEST_F(FamilyATicks, StatesOneAndTwoDropTheLock) {
  for (const auto& [state, kept] : {std::pair<int16_t, uint32_t>{1, 0u}, {2, 0u}, {3, 0x99u}}) {
    SCOPED_TRACE(state);
    b().locked_target = 0x99;
    run(family_a_tick, state);
    EXPECT_EQ(b().locked_target, kept);
  }
}

// The effect ratio (s - B) / (F x B - B) that the node effects and the mount take; one below the
// smallest ratio becomes 0.
TEST_F(FamilyATicks, EffectRatioFollowsTheSpeed) {
  const struct {
    float speed, value;
  } cases[] = {{15.0f, 0.5f}, {17.5f, 0.75f}, {10.005f, 0.0f}, {5.0f, 0.0f}, {30.0f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    b().base.velocity = {0.0f, 0.0f, c.speed};
    bool to_effects = false;
    EXPECT_NEAR(family_a_effect_ratio(body_, to_effects), c.value, 1e-5f);
    EXPECT_TRUE(to_effects);
  }
}

// State 3's tick aims node-override record 0 1000 units along the entity's facing turned by the
// view's pitch, from the view's eye; a stop request sets the phase request, which state 3's phase
// routine answers in the same entity update by asking for state 11.
TEST_F(FamilyATicks, StateThreeAimsAlongTheViewPitch) {
  guest_write<float>(0x18F440, 57.29578f);
  guest_write<float>(0x18F43C, 0.01745329f);
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  RenderView& v = guest_ref<RenderView>(view);
  v.eye = {1.0f, 2.0f, 3.0f};
  mat3_rotation_b(view + static_cast<uint32_t>(offsetof(RenderView, orientation)), 0.0f, 30.0f);
  guest_ref<CameraController>(resolve_handle(player_)).view.view = view;
  mat3_rotation_b(body_ + static_cast<uint32_t>(offsetof(EntityBase, orientation)), 90.0f, 0.0f);
  b().base.flags = ENTITY_FLAG_PLAYER;
  b().stop_request = 1;
  b().base.phase_routine = guest_addr::family_a_phase_request_state;
  const Mat3 m = b().base.orientation;  // as the tick reads it, before the entity update
  run(family_a_tick_b, 3);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_PLAYER);
  EXPECT_EQ(h().state, 11);
  // The facing column of the orientation with every row turned about x by the pitch: (0.87, 0.5, 0).
  const float angle = 30.0f * 0.01745329f;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = m.m[i][1] * std::sin(angle) + m.m[i][2] * std::cos(angle);
  EXPECT_NEAR(b().aim_point.x, 1.0f + 1000.0f * d[0], 1e-2f);
  EXPECT_NEAR(b().aim_point.y, 2.0f + 1000.0f * d[1], 1e-2f);
  EXPECT_NEAR(b().aim_point.z, 3.0f + 1000.0f * d[2], 1e-2f);
  EXPECT_GT(std::fabs(d[1]), 0.4f);  // the pitch shows
  EXPECT_EQ(g_calls, std::vector<std::string>{"entity update"});
  // Without flag 0x8000 the aim point stays.
  b().base.flags = 0;
  b().aim_point = {7.0f, 7.0f, 7.0f};
  run(family_a_tick_b, 3);
  EXPECT_EQ(b().aim_point.x, 7.0f);
}
