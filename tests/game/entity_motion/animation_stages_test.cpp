// The small animation stage: the locomotion channel with its base and side-step pair, the turn,
// vertical and full-drive overlays (created, reused across a sign change, retired), and the
// full-drive vibration of a player's entity.
#include <gtest/gtest.h>

#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/vibration.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/players.h"
#include "game/entity_base/entity_base_constants.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"

namespace {

using namespace motion_test;

// Fake animation handles: the stage only stores and compares them.
constexpr SmallMotionAnimSet SET{0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A};

class SmallAnimation : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    const uint32_t set = crt_calloc(1, sizeof(SmallMotionAnimSet));
    guest_write(set, SET);
    guest_ref<EntityClassBlock>(block()).motion_anim_set = set;
    e_ = mover({0, 0, 0});
    b_ = resolve_handle(e_);
    axes_ = frame_.alloc<Mat3>();
    guest_write(axes_, identity3());
    game_clock_ms() = 1000;
  }
  EntityBase& e() { return guest_ref<EntityBase>(b_); }
  void tick() {
    motion_anim_stage_small(b_, e_, block(), axes_);
    e().motion_flags_prev = e().motion_flags;
    e().motion_flags = 0;
  }
  const AnimChannel* find(uint32_t anim) {
    const uint32_t c = model_find_anim_channel(e().model, anim);
    return c ? &guest_ref<AnimChannel>(c) : nullptr;
  }
  const AnimChannel* base() {
    const uint32_t c = model_get_base_channel(e().model);
    return c ? &guest_ref<AnimChannel>(c) : nullptr;
  }
  GuestStackFrame frame_;
  uint32_t e_ = 0, b_ = 0, axes_ = 0;
};

TEST_F(SmallAnimation, TheLocomotionChannelBlendsItsBaseWithTheSideSteps) {
  e().drive_forward = 0;
  e().velocity = {0, 0, 0.5f};  // slow: the stand animation
  tick();
  ASSERT_NE(base(), nullptr);
  EXPECT_EQ(base()->animation, SET.stand_anim);
  EXPECT_EQ(base()->second_animation, SET.stand_anim);
  EXPECT_EQ(base()->flags & 0xFF, LOCOMOTION_CHANNEL_FLAGS);
  EXPECT_EQ(base()->weight, 1.0f);
  // Moving forward with a side speed to the right: the same channel pairs move with side_pos.
  e().drive_forward = 1;
  e().velocity = {3, 0, 5};
  tick();  // (stand, stand) gives way to a new (move, side_pos)
  guest_ref<AnimChannel>(model_get_base_channel(e().model)).start_time = 12345;  // marks this channel
  tick();
  EXPECT_EQ(base()->start_time, 12345u);
  EXPECT_EQ(base()->animation, SET.move_anim);
  EXPECT_EQ(base()->second_animation, SET.side_pos_anim);
  EXPECT_FLOAT_EQ(base()->mix, 0.5f);  // 3 / lateral 6
  EXPECT_EQ(base()->speed, 1.0f);
  // To the left: the pair (side_neg, move) with the blend 1 + s / L.
  e().velocity = {-1.5f, 0, 5};
  tick();
  EXPECT_EQ(base()->start_time, 12345u);
  EXPECT_EQ(base()->animation, SET.side_neg_anim);
  EXPECT_EQ(base()->second_animation, SET.move_anim);
  EXPECT_FLOAT_EQ(base()->mix, 0.75f);
  // And back to the right: side_pos pushed in second on the same channel.
  e().velocity = {3, 0, 5};
  tick();
  EXPECT_EQ(base()->start_time, 12345u);
  EXPECT_EQ(base()->animation, SET.move_anim);
  EXPECT_EQ(base()->second_animation, SET.side_pos_anim);
  // Coasting faster than the top speed without forward control: the coast animation.
  e().drive_forward = 0;
  e().velocity = {0, 0, 50};
  tick();
  EXPECT_EQ(base()->animation, SET.coast_anim);
}

TEST_F(SmallAnimation, OverlaysFollowTheTurnAndTheVerticalSpeedAndRetireWhenTheyStop) {
  e().drive_forward = 0;
  e().angular_velocity.y = 1.5f;  // of the top yaw rate 3
  e().velocity = {0, -2.5f, 0};   // of the top vertical speed 5
  tick();
  const AnimChannel* turn = find(SET.turn_pos_anim);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->priority, MOTION_OVERLAY_PRIORITY);
  EXPECT_EQ(turn->blend_in, OVERLAY_FADE_MS);
  // The strength goes to the overlay strength word (+0x40), not to the rate (+0x1C).
  EXPECT_EQ(turn->weight_scale, 0.5f);
  EXPECT_EQ(turn->weight, 1.0f);
  const AnimChannel* down = find(SET.descend_anim);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->weight_scale, 0.5f);
  // A sign change reuses the channel and swaps its animation; the strength stays within [0, 1].
  e().angular_velocity.y = -6.0f;
  tick();
  EXPECT_EQ(find(SET.turn_pos_anim), nullptr);
  EXPECT_EQ(find(SET.turn_neg_anim), turn);
  EXPECT_EQ(turn->weight_scale, 1.0f);
  // A neutral rate retires it over 200 ms; a rate that comes back keeps it.
  e().angular_velocity.y = 0;
  tick();
  EXPECT_EQ(turn->flags & CHANNEL_FADE_OUT_BITS, CHANNEL_FADE_OUT_BITS);
  EXPECT_EQ(turn->blend_out, OVERLAY_FADE_MS);
  EXPECT_EQ(turn->end_time, 1200u);
  e().angular_velocity.y = 1.0f;
  tick();
  EXPECT_EQ(turn->flags & CHANNEL_FADE_OUT_BITS, 0u);
  EXPECT_EQ(find(SET.turn_pos_anim), turn);
}

TEST_F(SmallAnimation, FullDriveFadesItsOverlayInAndOutAndRumblesAPlayersPad) {
  vibration_enabled_flag() = 1;
  e().player_object = make_handle(1, PLAYER_GROUP, 0, 0);  // port 0
  e().drive_forward = 0;
  e().full_drive = 0.8f;
  tick();
  const AnimChannel* over = find(SET.full_drive_anim);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->priority, FULL_DRIVE_OVERLAY_PRIORITY);
  EXPECT_EQ(over->blend_in, FULL_DRIVE_FADE_MS);
  EXPECT_EQ(e().motion_flags_prev & MOTION_FLAG_FULL_DRIVE, MOTION_FLAG_FULL_DRIVE);
  EXPECT_EQ(vibration_current_effect(0), VIBRATION_EFFECT_FULL_DRIVE);
  EXPECT_EQ(vibration_port(0).scale, 80u);
  // Still under full drive: no second overlay.
  tick();
  EXPECT_EQ(find(SET.full_drive_anim), over);
  // Full drive ends: the overlay fades out over 300 ms and the pad stops.
  e().full_drive = 0;
  tick();
  EXPECT_EQ(over->flags & CHANNEL_FADE_OUT_BITS, CHANNEL_FADE_OUT_BITS);
  EXPECT_EQ(over->end_time, 1300u);
  EXPECT_EQ(vibration_current_effect(0), 0u);
  // Under the animation hold nothing changes, but the full-drive bit is still kept.
  e().flags |= ENTITY_FLAG_ANIM_HOLD;
  e().full_drive = 1;
  e().angular_velocity.y = 2;
  tick();
  EXPECT_EQ(find(SET.turn_pos_anim), nullptr);
  EXPECT_EQ(e().motion_flags_prev & MOTION_FLAG_FULL_DRIVE, MOTION_FLAG_FULL_DRIVE);
}

}  // namespace

namespace {

using namespace motion_test;

class Footsteps : public MotionTest {};

TEST_F(Footsteps, TheFiveFootstepSlotsMapTheirAnimationsAndTakeTheirFrameCounts) {
  const std::vector<model_test::Key> still{{{0, 0, 0, 1}, {0, 0, 0}}};
  const uint32_t walk = models_.clip("walk", 24, 30, {-1}, still), run = models_.clip("run", 16, 30, {-1}, still);
  const uint32_t set_addr = crt_calloc(1, sizeof(MotionAnimSet));
  MotionAnimSet& set = guest_ref<MotionAnimSet>(set_addr);
  set.walk = walk;
  set.run = run;
  set.side_pos = walk;  // the same handle twice: the first slot in order wins
  set.footstep_frames[1] = 7.0f;  // reverse_walk has no animation: its entry stays
  guest_ref<EntityClassBlock>(block()).motion_anim_set = set_addr;
  const ScopedChosenValue scale(TIMED_LENGTH_SCALE, 0.5f);
  family_a_init_parts(block());
  EXPECT_EQ(set.footsteps_enabled, 1u);
  EXPECT_EQ(set.footstep_frames[0], 12.0f);
  EXPECT_EQ(set.footstep_frames[1], 7.0f);
  EXPECT_EQ(set.footstep_frames[2], 8.0f);
  EXPECT_EQ(set.footstep_frames[4], 12.0f);
  EXPECT_EQ(footstep_anim_index(set_addr, walk), 0);
  EXPECT_EQ(footstep_anim_index(set_addr, run), 2);
  EXPECT_EQ(footstep_anim_index(set_addr, 0), -1);  // even though reverse_walk holds 0
  EXPECT_EQ(footstep_anim_index(set_addr, 0x1234), -1);
}

}  // namespace

namespace {

using namespace motion_test;

// Fake animation handles 0x400 + slot, and speed levels behind their own floats.
class MainAnimation : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    set_ = crt_calloc(1, sizeof(MotionAnimSet));
    for (uint32_t k = 0; k < MOTION_ANIM_SLOTS; ++k) guest_write<uint32_t>(set_ + motion_anim_slot_offset(k), 0x400 + k);
    const uint32_t levels = crt_calloc(4, 4);
    const float values[4] = {2, 6, 0.5f, 2};  // walk top, run top, run rate gain, reverse walk speed
    for (uint32_t i = 0; i < 4; ++i) {
      guest_write(levels + 4 * i, values[i]);
      guest_write<uint32_t>(set_ + 4 * i, levels + 4 * i);
    }
    guest_ref<EntityClassBlock>(block()).motion_anim_set = set_;
    e_ = mover({0, 0, 0});
    b_ = resolve_handle(e_);
    axes_ = frame_.alloc<Mat3>();
    guest_write(axes_, identity3());
    game_clock_ms() = 1000;
    e().drive_forward = 0;
  }
  EntityBase& e() { return guest_ref<EntityBase>(b_); }
  const MotionAnimSet& set() { return guest_ref<MotionAnimSet>(set_); }
  void tick(uint32_t ground = MOTION_FLAG_GROUND_CONTACT) {
    e().motion_flags |= ground;
    motion_anim_stage_main(b_, e_, block(), axes_);
    e().motion_flags_prev = e().motion_flags;
    e().motion_flags = 0;
  }
  const AnimChannel& base() { return guest_ref<AnimChannel>(model_get_base_channel(e().model)); }
  GuestStackFrame frame_;
  uint32_t set_ = 0, e_ = 0, b_ = 0, axes_ = 0;
};

TEST_F(MainAnimation, WalkingIntoARunKeepsTheChannelAndItsPhase) {
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  tick();
  EXPECT_EQ(base().animation, set().stand);
  e().velocity = {0, 0, 1};  // half the walk top
  tick();
  EXPECT_EQ(base().second_animation, set().walk);
  EXPECT_FLOAT_EQ(base().mix, 0.5f);
  guest_ref<AnimChannel>(model_get_base_channel(e().model)).start_time = 12345;  // marks this channel
  e().velocity = {0, 0, 4};  // half way from walk to run: the same channel, pushed to (walk, run)
  tick();
  EXPECT_EQ(base().start_time, 12345u);
  EXPECT_EQ(base().animation, set().walk);
  EXPECT_EQ(base().second_animation, set().run);
  EXPECT_FLOAT_EQ(base().mix, 0.5f);
  EXPECT_FLOAT_EQ(base().speed, 1.25f);  // 0.5 x 0.5 + 1
  e().velocity = {0, 0, 1};  // and back to (stand, walk)
  tick();
  EXPECT_EQ(base().animation, set().stand);
  EXPECT_EQ(base().second_animation, set().walk);
  e().velocity = {0, 0, 9};  // above the run top: (run, sprint), fully sprinting
  tick();
  EXPECT_EQ(base().second_animation, set().sprint);
  EXPECT_EQ(base().mix, 1.0f);
}

TEST_F(MainAnimation, AHardTouchDownLandsOnceWhileItsTimerRuns) {
  class_float(block(), &EntityClassBlock::vertical_anim_scale) = 10;  // landing from 3, weight 1 at 10
  e().velocity = {0, -6.5f, 0};
  tick();  // touched down (no contact the tick before), slowly: the landing starts
  EXPECT_EQ(e().flags & ENTITY_FLAG_LANDING, ENTITY_FLAG_LANDING);
  const uint32_t landing = model_find_anim_channel(e().model, set().land_light);
  ASSERT_NE(landing, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(landing).priority, LANDING_PRIORITY);
  EXPECT_FLOAT_EQ(guest_ref<AnimChannel>(landing).mix, 0.5f);  // (6.5 - 3) / (10 - 3)
  // The fake animation has no length: the timer runs out on the next tick and the flag clears.
  e().velocity = {};
  tick();
  EXPECT_EQ(e().flags & ENTITY_FLAG_LANDING, 0u);
  // A second hard touch-down while a landing runs starts nothing.
  guest_ref<EntityBase>(b_).landing_timer_ms = 1000;
  e().flags |= ENTITY_FLAG_LANDING;
  e().velocity = {0, -6.5f, 0};
  e().motion_flags_prev = 0;
  model_reset_anims(e().model);
  tick();
  EXPECT_EQ(model_find_anim_channel(e().model, set().land_light), 0u);
  EXPECT_EQ(e().landing_timer_ms, 1000 - 33);
  // Under the animation hold a climb input only marks the vertical drive.
  e().flags |= ENTITY_FLAG_ANIM_HOLD;
  e().drive_vertical = 1;
  const uint32_t before = base().animation;
  motion_anim_stage_main(b_, e_, block(), axes_);
  EXPECT_EQ(e().motion_flags & MOTION_FLAG_VERTICAL_DRIVE, MOTION_FLAG_VERTICAL_DRIVE);
  EXPECT_EQ(base().animation, before);
}

// A player's entity standing on the ground stops an effect of the marked set on its pad and lets
// any other play on.
TEST_F(MainAnimation, StandingStillStopsAMarkedVibrationEffectOnlyOnAPlayersPad) {
  vibration_enabled_flag() = 1;
  e().player_object = make_handle(1, PLAYER_GROUP, 0, 0);  // port 0
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  for (uint32_t effect = 1; effect <= 11; ++effect) {
    SCOPED_TRACE(effect);
    vibration_play(0, effect, 100);
    ASSERT_EQ(vibration_current_effect(0), effect);
    tick();
    EXPECT_EQ(vibration_current_effect(0), vibration_effect_marked(effect) ? 0u : effect);
    vibration_stop(0);
  }
  EXPECT_EQ(vibration_effect_marked(3) + vibration_effect_marked(2), 1u) << "the set marks some effects, not all";
}

// Backing up out of a walk pushes the reverse walk in first on the same channel (its mix from
// the reverse walk speed); side-stepping from a stand puts the side step first on the same channel
// and marks the side step.
TEST_F(MainAnimation, BackingUpAndSideSteppingKeepTheChannel) {
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  tick();
  e().velocity = {0, 0, 1};
  tick();
  ASSERT_EQ(base().second_animation, set().walk);
  guest_ref<AnimChannel>(model_get_base_channel(e().model)).start_time = 12345;
  e().velocity = {0, 0, -1};
  tick();
  EXPECT_EQ(base().start_time, 12345u);
  EXPECT_EQ(base().animation, set().reverse_walk);
  EXPECT_EQ(base().second_animation, set().stand);  // pushed along: the walk's place taken
  EXPECT_FLOAT_EQ(base().mix, 0.5f);                // -1 / 2 + 1

  model_reset_anims(e().model);
  e().velocity = {};
  tick();
  ASSERT_EQ(base().animation, set().stand);
  guest_ref<AnimChannel>(model_get_base_channel(e().model)).start_time = 23456;
  e().velocity = {-0.5f, 0, 0};
  e().motion_flags |= MOTION_FLAG_GROUND_CONTACT;
  motion_anim_stage_main(b_, e_, block(), axes_);
  EXPECT_EQ(e().motion_flags & MOTION_FLAG_SIDESTEP, MOTION_FLAG_SIDESTEP);
  EXPECT_EQ(base().start_time, 23456u);
  EXPECT_EQ(base().animation, set().side_neg);
}

}  // namespace
