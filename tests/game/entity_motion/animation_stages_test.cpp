// The small animation stage: the locomotion channel with its base and side-step pair, the turn,
// vertical and full-drive overlays (created, reused across a sign change, retired), and the
// full-drive vibration of a player's entity.
#include <gtest/gtest.h>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/vibration.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/players.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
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

// The base animation by the forward speed (stand up to 1, then move, or coast past the class's
// forward top 10 without forward control) and the side-step pair from a given channel: pushed
// when the channel shares the base on the right side, played anew otherwise, kept while the
// side speed is within the dead band and the channel still holds the base.
TEST_F(SmallAnimation, TheBaseAndSideStepPairFollowTheSpeedsFromAnyChannel) {
  using A = uint32_t SmallMotionAnimSet::*;
  using M = SmallMotionAnimSet;
  struct Case {
    const char* what;
    float side, forward, drive_f;
    A a0, b0;
    A a, b;
    bool fresh;
    float mix;
  } cases[] = {
      {"forward 1 is still standing", 0, 1, 1, &M::move_anim, &M::move_anim, &M::stand_anim, &M::stand_anim, true, 0},
      {"past 1 it moves", 0, 1.5f, 1, &M::stand_anim, &M::stand_anim, &M::move_anim, &M::move_anim, true, 0},
      {"at the top without control it still moves", 0, 10, 0, &M::stand_anim, &M::stand_anim, &M::move_anim,
       &M::move_anim, true, 0},
      {"past the top without control it coasts", 0, 10.5f, 0, &M::stand_anim, &M::stand_anim, &M::coast_anim,
       &M::coast_anim, true, 0},
      {"no side speed keeps a channel that holds the base", 0, 0, 0, &M::stand_anim, &M::side_pos_anim,
       &M::stand_anim, &M::side_pos_anim, false, 0.3f},
      {"right from (coast, stand): played", 3, 0, 0, &M::coast_anim, &M::stand_anim, &M::stand_anim,
       &M::side_pos_anim, true, 0.5f},
      {"right from (side_neg, stand): pushed", 3, 0, 0, &M::side_neg_anim, &M::stand_anim, &M::stand_anim,
       &M::side_pos_anim, false, 0.5f},
      {"left from (stand, coast): played", -1.5f, 0, 0, &M::stand_anim, &M::coast_anim, &M::side_neg_anim,
       &M::stand_anim, true, 0.75f},
      {"left from (stand, side_pos): pushed", -1.5f, 0, 0, &M::stand_anim, &M::side_pos_anim, &M::side_neg_anim,
       &M::stand_anim, false, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_reset_anims(e().model);
    const uint32_t ch0 = model_play_anim_ex(e().model, SET.*c.a0, SET.*c.b0, 0, LOCOMOTION_CHANNEL_FLAGS, 0);
    ASSERT_NE(ch0, 0u);
    guest_ref<AnimChannel>(ch0).start_time = 12345;
    guest_ref<AnimChannel>(ch0).mix = 0.3f;
    e().velocity = {c.side, 0, c.forward};
    e().drive_forward = c.drive_f;
    tick();
    EXPECT_EQ(base()->animation, SET.*c.a);
    EXPECT_EQ(base()->second_animation, SET.*c.b);
    EXPECT_EQ(base()->start_time != 12345u, c.fresh);
    EXPECT_FLOAT_EQ(base()->mix, c.mix);
    EXPECT_EQ(base()->priority, 0u);  // a pair played anew stays at the locomotion priority
  }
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
  // A second neutral tick leaves an overlay that is already going as it is: no later end time.
  game_clock_ms() = 1050;
  tick();
  EXPECT_EQ(turn->end_time, 1200u);
  EXPECT_EQ(turn->blend_out, OVERLAY_FADE_MS);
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

namespace {

using namespace motion_test;

// One tick of the main stage from a given locomotion channel, case by case: the pair it ends on,
// whether it kept the channel or played a new one (and over which fade), the blend and rate, the
// vibration it started and the motion bits it set. The fake handles are 0x400 + slot; the class
// has forward 10, reverse 4, lateral 6, yaw 3 and vertical scale 40; the levels are walk 2, run 6.
class MainAnimationCases : public MainAnimation {
 protected:
  using Anim = uint32_t MotionAnimSet::*;
  static constexpr uint32_t CLOCK = 10000;
  static constexpr float KEEP = 0.3f;  // the blend and rate of the starting channel: unchanged
  struct Case {
    const char* what;
    Vec3 v;            // velocity on identity axes: x side, y vertical, z forward
    float yaw = 0;
    float drive_f = 0, drive_l = 0, drive_v = 0, full = 0;
    uint32_t flags = 0, mode = 0;
    uint32_t ground = MOTION_FLAG_GROUND_CONTACT, prev = MOTION_FLAG_GROUND_CONTACT;
    float g = -9.8f;   // the global factor
    Anim a0, b0;       // the starting channel
    uint32_t age = 1000;
    Anim a, b;         // the channel after the tick
    bool fresh;        // a new channel was played
    uint32_t fade = 0;  // its fade-in
    float mix = KEEP, speed = KEEP;
    uint32_t effect = 0;
    int32_t strength = 0;
    uint32_t bits = 0;  // motion bits set by the tick
  };
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    model_reset_anims(e().model);
    vibration_stop(0);
    set_global_factor(c.g);
    e().velocity = c.v;
    e().angular_velocity = {0, c.yaw, 0};
    e().drive_forward = c.drive_f;
    e().drive_lateral = c.drive_l;
    e().drive_vertical = c.drive_v;
    e().full_drive = c.full;
    e().flags = (e().flags & ~(ENTITY_FLAG_ANIM_HOLD | ENTITY_FLAG_RUN_FLAGGED | ENTITY_FLAG_ALT_STANCE |
                               ENTITY_FLAG_LANDING | ENTITY_FLAG_NO_GRAVITY)) |
                c.flags;
    e().mode = c.mode;
    e().motion_flags = c.ground;
    e().motion_flags_prev = c.prev;
    game_clock_ms() = CLOCK;
    const uint32_t ch0 =
        model_play_anim_ex(e().model, set().*c.a0, set().*c.b0, 0, LOCOMOTION_CHANNEL_FLAGS, LOCOMOTION_PRIORITY);
    ASSERT_NE(ch0, 0u);
    AnimChannel& start = guest_ref<AnimChannel>(ch0);
    start.start_time = CLOCK - c.age;
    start.mix = start.speed = KEEP;
    motion_anim_stage_main(b_, e_, block(), axes_);
    const AnimChannel& ch = base();
    EXPECT_EQ(ch.animation, set().*c.a);
    EXPECT_EQ(ch.second_animation, set().*c.b);
    EXPECT_EQ(ch.start_time == CLOCK - c.age, !c.fresh);
    if (c.fresh) {
      EXPECT_EQ(ch.blend_in, c.fade);
    }
    EXPECT_NEAR(ch.mix, c.mix, 1e-6f);
    EXPECT_NEAR(ch.speed, c.speed, 1e-6f);
    EXPECT_EQ(vibration_current_effect(0), c.effect);
    if (c.effect) {
      EXPECT_EQ(static_cast<int32_t>(vibration_port(0).scale), c.strength);
    }
    EXPECT_EQ(e().motion_flags & ~MOTION_FLAG_GROUND_CONTACT, c.bits);
  }
  void SetUp() override {
    MainAnimation::SetUp();
    guest_write<float>(RUMBLE_SCALE_ADDR, 20.0f);  // strengths below the pad's 255
    vibration_enabled_flag() = 1;
    e().player_object = make_handle(1, PLAYER_GROUP, 0, 0);  // port 0
  }
};

using S = MotionAnimSet;

TEST_F(MainAnimationCases, OnTheGroundTheSpeedsPickTheLocomotionPair) {
  const Case cases[] = {
      // Forward-dominant.
      {.what = "fast reverse plays at once and rumbles", .v = {0, 0, -5}, .a0 = &S::stand, .b0 = &S::stand, .age = 1,
       .a = &S::reverse_fast, .b = &S::reverse_walk, .fresh = true, .fade = 250, .mix = 0, .speed = 1,
       .effect = 11, .strength = 20},
      {.what = "fast reverse kept", .v = {0, 0, -5}, .a0 = &S::reverse_fast, .b0 = &S::reverse_walk, .a = &S::reverse_fast,
       .b = &S::reverse_walk, .fresh = false, .mix = 0, .speed = 1},
      {.what = "reverse walk from a run", .v = {0, 0, -1}, .a0 = &S::walk, .b0 = &S::run, .a = &S::reverse_walk, .b = &S::stand,
       .fresh = true, .fade = 250, .mix = 0.5f, .speed = 1},
      {.what = "reverse walk to walk: pushed", .v = {0, 0, 1}, .a0 = &S::reverse_walk, .b0 = &S::stand, .a = &S::stand,
       .b = &S::walk, .fresh = false, .mix = 0.5f, .speed = 1},
      {.what = "run to walk: pushed", .v = {0, 0, 1.5f}, .a0 = &S::walk, .b0 = &S::run, .a = &S::stand, .b = &S::walk,
       .fresh = false, .mix = 0.75f, .speed = 1},
      {.what = "walk from a side step", .v = {0, 0, 1.5f}, .a0 = &S::side_neg, .b0 = &S::stand, .a = &S::stand, .b = &S::walk,
       .fresh = true, .fade = 250, .mix = 0.75f, .speed = 1},
      {.what = "the second walk in mode 2", .v = {0, 0, 1}, .mode = 2, .a0 = &S::stand, .b0 = &S::stand, .a = &S::stand,
       .b = &S::walk_mode2, .fresh = true, .fade = 250, .mix = 0.5f, .speed = 1},
      {.what = "run from a stand", .v = {0, 0, 5}, .a0 = &S::stand, .b0 = &S::stand, .a = &S::walk, .b = &S::run, .fresh = true,
       .fade = 250, .mix = 0.75f, .speed = 1.375f},
      {.what = "at the run top still running", .v = {0, 0, 6}, .drive_f = 1, .a0 = &S::walk, .b0 = &S::run, .a = &S::walk,
       .b = &S::run, .fresh = false, .mix = 1, .speed = 1.5f},
      {.what = "sprint rumbles when it starts", .v = {0, 0, 9}, .a0 = &S::walk, .b0 = &S::run, .a = &S::run, .b = &S::sprint,
       .fresh = true, .fade = 250, .mix = 1, .speed = 1, .effect = 11, .strength = 180},
      {.what = "sprint kept, no rumble", .v = {0, 0, 9}, .a0 = &S::run, .b0 = &S::sprint, .a = &S::run, .b = &S::sprint,
       .fresh = false, .mix = 1, .speed = 1},
      // Side-dominant.
      {.what = "fast side left after 250 ms", .v = {-7, 0, 0}, .a0 = &S::stand, .b0 = &S::stand, .age = 251,
       .a = &S::side_fast_neg, .b = &S::side_neg, .fresh = true, .fade = 250, .mix = 0, .speed = 1, .effect = 11,
       .strength = 28},
      {.what = "fast side left waits 250 ms", .v = {-7, 0, 0}, .a0 = &S::stand, .b0 = &S::stand, .age = 250, .a = &S::stand,
       .b = &S::stand, .fresh = false},
      {.what = "fast side left kept", .v = {-7, 0, 0}, .a0 = &S::side_fast_neg, .b0 = &S::side_neg, .a = &S::side_fast_neg,
       .b = &S::side_neg, .fresh = false},
      {.what = "side step left from (stand, side_pos): pushed", .v = {-3, 0, 1}, .a0 = &S::stand, .b0 = &S::side_pos,
       .a = &S::side_neg, .b = &S::stand, .fresh = false, .mix = 0.5f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "side step left from a walk", .v = {-3, 0, 1}, .a0 = &S::walk, .b0 = &S::stand, .a = &S::side_neg, .b = &S::stand,
       .fresh = true, .fade = 250, .mix = 0.5f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "side step left from (stand, walk)", .v = {-3, 0, 1}, .a0 = &S::stand, .b0 = &S::walk, .a = &S::side_neg,
       .b = &S::stand, .fresh = true, .fade = 250, .mix = 0.5f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "side step right from (side_neg, stand): pushed", .v = {4.5f, 0, 0}, .a0 = &S::side_neg, .b0 = &S::stand,
       .a = &S::stand, .b = &S::side_pos, .fresh = false, .mix = 0.75f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "side step right from (walk, stand)", .v = {4.5f, 0, 0}, .a0 = &S::walk, .b0 = &S::stand, .a = &S::stand,
       .b = &S::side_pos, .fresh = true, .fade = 250, .mix = 0.75f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "side step right from (stand, walk)", .v = {4.5f, 0, 0}, .a0 = &S::stand, .b0 = &S::walk, .a = &S::stand,
       .b = &S::side_pos, .fresh = true, .fade = 250, .mix = 0.75f, .speed = 1, .bits = MOTION_FLAG_SIDESTEP},
      {.what = "fast side right after 250 ms", .v = {7, 0, 0}, .a0 = &S::stand, .b0 = &S::stand, .age = 251, .a = &S::side_pos,
       .b = &S::side_fast_pos, .fresh = true, .fade = 250, .mix = 1, .speed = 1, .effect = 11, .strength = 140},
      {.what = "at the side top a fast side move", .v = {6, 0, 0}, .a0 = &S::stand, .b0 = &S::stand, .age = 251,
       .a = &S::side_pos, .b = &S::side_fast_pos, .fresh = true, .fade = 250, .mix = 1, .speed = 1, .effect = 11,
       .strength = 120},
      {.what = "fast side right kept", .v = {7, 0, 0}, .a0 = &S::side_pos, .b0 = &S::side_fast_pos, .a = &S::side_pos,
       .b = &S::side_fast_pos, .fresh = false},
      // Neither: turning on the spot and settling.
      {.what = "turn left from a stand: pushed", .v = {}, .yaw = -1.5f, .a0 = &S::stand, .b0 = &S::stand, .a = &S::turn_neg,
       .b = &S::stand, .fresh = false, .mix = 0.5f, .speed = 1},
      {.what = "turn left from (stand, walk)", .v = {}, .yaw = -0.75f, .a0 = &S::stand, .b0 = &S::walk, .a = &S::turn_neg,
       .b = &S::stand, .fresh = true, .fade = 250, .mix = 0.75f, .speed = 1},
      {.what = "turn left kept", .v = {}, .yaw = -0.75f, .a0 = &S::turn_neg, .b0 = &S::stand, .a = &S::turn_neg, .b = &S::stand,
       .fresh = false, .mix = 0.75f, .speed = 1},
      {.what = "turn right from a stand: pushed", .v = {}, .yaw = 0.75f, .a0 = &S::stand, .b0 = &S::stand, .a = &S::stand,
       .b = &S::turn_pos, .fresh = false, .mix = 0.25f, .speed = 1},
      {.what = "turn right from (walk, stand)", .v = {}, .yaw = 0.75f, .a0 = &S::walk, .b0 = &S::stand, .a = &S::stand,
       .b = &S::turn_pos, .fresh = true, .fade = 250, .mix = 0.25f, .speed = 1},
      {.what = "turn right in the other stance", .v = {}, .yaw = 0.75f, .flags = ENTITY_FLAG_ALT_STANCE, .a0 = &S::stand_alt,
       .b0 = &S::stand_alt, .a = &S::stand_alt, .b = &S::turn_pos_alt, .fresh = false, .mix = 0.25f, .speed = 1},
      {.what = "turn left in the other stance", .v = {}, .yaw = -0.75f, .flags = ENTITY_FLAG_ALT_STANCE, .a0 = &S::stand,
       .b0 = &S::stand, .a = &S::turn_neg_alt, .b = &S::stand_alt, .fresh = true, .fade = 250, .mix = 0.75f,
       .speed = 1},
      {.what = "settle from (stand, walk): pushed", .v = {}, .a0 = &S::stand, .b0 = &S::walk, .a = &S::stand, .b = &S::stand,
       .fresh = false, .mix = 0, .speed = 1},
      {.what = "settle from (walk, stand): pushed", .v = {}, .a0 = &S::walk, .b0 = &S::stand, .a = &S::stand, .b = &S::stand,
       .fresh = false, .mix = 0, .speed = 1},
      {.what = "settle from a run", .v = {}, .a0 = &S::walk, .b0 = &S::run, .a = &S::stand, .b = &S::stand, .fresh = true,
       .fade = 250, .mix = 0, .speed = 1},
      {.what = "settle on the flagged stand, which wins over the other stance", .v = {},
       .flags = ENTITY_FLAG_RUN_FLAGGED | ENTITY_FLAG_ALT_STANCE, .a0 = &S::walk, .b0 = &S::run, .a = &S::stand_b,
       .b = &S::stand_b, .fresh = true, .fade = 250, .mix = 0, .speed = 1},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(MainAnimationCases, ClimbingFullDriveAndTheAirHaveTheirOwnSets) {
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 2;  // climbing side scale 12
  const Case cases[] = {
      // Climbing: the pair step over (reverse, centre, forward), fade 500.
      {.what = "climb forward", .v = {1, 0, 5}, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand, .a = &S::climb_centre,
       .b = &S::climb_forward, .fresh = true, .fade = 500, .mix = 0.5f, .speed = 1, .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb backward", .v = {0, 0, -2.5f}, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand, .a = &S::climb_reverse,
       .b = &S::climb_centre, .fresh = true, .fade = 500, .mix = 0.75f, .speed = 1,
       .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb forward to backward: pushed", .v = {0, 0, -2.5f}, .drive_v = 1, .a0 = &S::climb_centre,
       .b0 = &S::climb_forward, .a = &S::climb_reverse, .b = &S::climb_centre, .fresh = false, .mix = 0.75f,
       .speed = 1, .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb backward to forward: pushed", .v = {0, 0, 2.5f}, .drive_v = 1, .a0 = &S::climb_reverse,
       .b0 = &S::climb_centre, .a = &S::climb_centre, .b = &S::climb_forward, .fresh = false, .mix = 0.25f,
       .speed = 1, .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb sideways over the full-drive side scale", .v = {3, 0, 3}, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::climb_centre, .b = &S::climb_side_pos, .fresh = true, .fade = 500, .mix = 0.25f, .speed = 1,
       .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb turning", .v = {}, .yaw = -1.5f, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand, .a = &S::climb_side_neg,
       .b = &S::climb_centre, .fresh = true, .fade = 500, .mix = 0.5f, .speed = 1,
       .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb still", .v = {}, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand, .a = &S::climb_centre,
       .b = &S::climb_centre, .fresh = true, .fade = 250, .mix = 0, .speed = 1, .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb still kept", .v = {}, .drive_v = 1, .a0 = &S::climb_centre, .b0 = &S::climb_forward, .a = &S::climb_centre,
       .b = &S::climb_forward, .fresh = false, .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb too fast: the blend held to 1", .v = {0, 0, 15}, .drive_v = 1, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::climb_centre, .b = &S::climb_forward, .fresh = true, .fade = 500, .mix = 1, .speed = 1,
       .bits = MOTION_FLAG_VERTICAL_DRIVE},
      {.what = "climb under full drive rumbles", .v = {0, 0, -15}, .drive_v = 1, .full = 0.5f, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::climb_reverse, .b = &S::climb_centre, .fresh = true, .fade = 500, .mix = 0, .speed = 1, .effect = 5,
       .strength = 10, .bits = MOTION_FLAG_VERTICAL_DRIVE | MOTION_FLAG_FULL_DRIVE},
      // Full drive with a drive input: one animation by the dominant axis, after 250 ms.
      {.what = "full drive forward", .v = {1, 0, 5}, .drive_f = 1, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand, .age = 251,
       .a = &S::full_drive_forward, .b = &S::full_drive_forward, .fresh = true, .fade = 250, .mix = 0, .speed = 1,
       .effect = 5, .strength = 16, .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive reverse", .v = {1, 0, -5}, .drive_l = -1, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::full_drive_reverse, .b = &S::full_drive_reverse, .fresh = true, .fade = 250, .mix = 0, .speed = 1,
       .effect = 5, .strength = 16, .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive left", .v = {-5, 0, 5}, .drive_f = 1, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::full_drive_side_neg, .b = &S::full_drive_side_neg, .fresh = true, .fade = 250, .mix = 0, .speed = 1,
       .effect = 5, .strength = 16, .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive right", .v = {5, 0, 1}, .drive_f = 1, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::full_drive_side_pos, .b = &S::full_drive_side_pos, .fresh = true, .fade = 250, .mix = 0, .speed = 1,
       .effect = 5, .strength = 16, .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive waits 250 ms", .v = {0, 0, 5}, .drive_f = 1, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand,
       .age = 250, .a = &S::stand, .b = &S::stand, .fresh = false, .effect = 5, .strength = 16,
       .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive kept", .v = {0, 0, 5}, .drive_f = 1, .full = 0.8f, .a0 = &S::full_drive_forward,
       .b0 = &S::full_drive_forward, .a = &S::full_drive_forward, .b = &S::full_drive_forward, .fresh = false,
       .effect = 5, .strength = 16, .bits = MOTION_FLAG_FULL_DRIVE},
      {.what = "full drive without a drive input walks", .v = {0, 0, 1}, .full = 0.8f, .a0 = &S::stand, .b0 = &S::stand,
       .a = &S::stand, .b = &S::walk, .fresh = true, .fade = 250, .mix = 0.5f, .speed = 1,
       .bits = MOTION_FLAG_FULL_DRIVE},
      // Falling: no gravity factor (or the no-gravity flag) and not rising.
      {.what = "falling left", .v = {0, -1, 0}, .drive_l = -0.5f, .ground = 0, .g = 0, .a0 = &S::stand, .b0 = &S::stand,
       .age = 251, .a = &S::full_drive_side_neg, .b = &S::full_drive_side_neg, .fresh = true, .fade = 250, .mix = 0,
       .speed = 1},
      {.what = "falling left waits 250 ms", .v = {0, -1, 0}, .drive_l = -0.5f, .ground = 0, .g = 0, .a0 = &S::stand,
       .b0 = &S::stand, .age = 250, .a = &S::stand, .b = &S::stand, .fresh = false},
      {.what = "falling right, no gravity flag", .v = {0, -1, 0}, .drive_l = 0.5f, .flags = ENTITY_FLAG_NO_GRAVITY, .ground = 0,
       .a0 = &S::stand, .b0 = &S::stand, .age = 251, .a = &S::full_drive_side_pos, .b = &S::full_drive_side_pos,
       .fresh = true, .fade = 250, .mix = 0, .speed = 1},
      {.what = "falling straight at once", .v = {0, 0, 0}, .drive_l = 1e-5f, .ground = 0, .g = 0, .a0 = &S::stand,
       .b0 = &S::stand, .age = 1, .a = &S::full_drive_forward, .b = &S::full_drive_forward, .fresh = true,
       .fade = 250, .mix = 0, .speed = 1},
      {.what = "falling left at the dead band's edge is straight", .v = {0, 0, 0}, .drive_l = -1e-5f, .ground = 0, .g = 0,
       .a0 = &S::stand, .b0 = &S::stand, .age = 1, .a = &S::full_drive_forward, .b = &S::full_drive_forward,
       .fresh = true, .fade = 250, .mix = 0, .speed = 1},
      {.what = "rising at the dead band's edge is not falling", .v = {0, 1e-5f, 0}, .ground = 0, .g = 0, .a0 = &S::stand,
       .b0 = &S::stand, .age = 1, .a = &S::stand, .b = &S::stand, .fresh = false},
      // In the air with gravity: the airborne set (scales a third), the rise, or nothing.
      {.what = "airborne forward", .v = {0, -25, 1.65f}, .ground = 0, .a0 = &S::stand, .b0 = &S::stand, .a = &S::air_centre,
       .b = &S::air_forward, .fresh = true, .fade = 500, .mix = 0.5f, .speed = 1},
      {.what = "airborne left", .v = {-0.99f, -25, 0}, .ground = 0, .a0 = &S::stand, .b0 = &S::stand, .a = &S::air_side_neg,
       .b = &S::air_centre, .fresh = true, .fade = 500, .mix = 0.5f, .speed = 1},
      {.what = "airborne still after 500 ms", .v = {0, -25, 0}, .ground = 0, .a0 = &S::stand, .b0 = &S::stand, .age = 501,
       .a = &S::air_centre, .b = &S::air_centre, .fresh = true, .fade = 500, .mix = 0, .speed = 1},
      {.what = "airborne still waits 500 ms", .v = {0, -25, 0}, .ground = 0, .a0 = &S::stand, .b0 = &S::stand, .age = 500,
       .a = &S::stand, .b = &S::stand, .fresh = false},
      {.what = "airborne still kept", .v = {0, -25, 0}, .ground = 0, .a0 = &S::air_centre, .b0 = &S::air_forward,
       .a = &S::air_centre, .b = &S::air_forward, .fresh = false},
      {.what = "rising after 500 ms", .v = {0, 25, 0}, .ground = 0, .a0 = &S::stand, .b0 = &S::stand, .age = 501, .a = &S::rise,
       .b = &S::rise, .fresh = true, .fade = 250, .mix = 0, .speed = 1},
      {.what = "rising kept", .v = {0, 25, 0}, .ground = 0, .a0 = &S::rise, .b0 = &S::stand, .a = &S::rise, .b = &S::stand,
       .fresh = false},
      {.what = "rising exactly at the rise level is not yet rising", .v = {0, 20, 0}, .ground = 0, .a0 = &S::walk,
       .b0 = &S::run, .a = &S::walk, .b = &S::run, .fresh = false},
      {.what = "under the animation hold without a climb input nothing is marked", .v = {0, 0, 9},
       .flags = ENTITY_FLAG_ANIM_HOLD, .a0 = &S::walk, .b0 = &S::run, .a = &S::walk, .b = &S::run, .fresh = false},
      {.what = "between falling and rising nothing changes", .v = {0, 10, 0}, .ground = 0, .a0 = &S::walk, .b0 = &S::run,
       .a = &S::walk, .b = &S::run, .fresh = false},
  };
  for (const Case& c : cases) run(c);
}

// The landing rule: a touch-down faster than 0.3 of the vertical scale (40) lands when it is slow
// (under a quarter of the top speeds) or within the top speeds with both drives under the rise
// level; its vibration is 55 less the truncated weight times 40; a landing sound is picked from a
// list that holds one.
TEST_F(MainAnimationCases, ATouchDownLandsWhenSlowOrUndriven) {
  struct Landing {
    const char* what;
    Vec3 v;
    float drive_f, drive_l;
    bool lands;
  } cases[] = {
      {"slow", {1.4f, -19, 2.4f}, 1, 1, true},
      {"at a quarter of the forward top: not slow, driven", {0, -19, 2.5f}, 0.6f, 0, false},
      {"at a quarter of the side top: not slow, driven", {1.5f, -19, 0}, 0, 0.6f, false},
      {"undriven at the top speeds", {6, -19, 10}, 0.4f, 0.4f, true},
      {"forward drive at the rise level: driven", {6, -19, 10}, 0.5f, 0.4f, false},
      {"side drive at the rise level: driven", {6, -19, 10}, 0.4f, 0.5f, false},
      {"undriven above the forward top", {0, -19, 10.5f}, 0, 0, false},
      {"undriven above the side top", {6.5f, -19, 0}, 0, 0, false},
      {"too soft", {0, -12, 0}, 0, 0, false},
  };
  MotionAnimSet& s = guest_ref<MotionAnimSet>(set_);
  s.landing_sounds.count = 1;
  s.landing_sounds.handles[0] = 0x1234;  // a handle that names no sound: nothing plays
  for (const Landing& c : cases) {
    SCOPED_TRACE(c.what);
    model_reset_anims(e().model);
    vibration_stop(0);
    s.landing_sounds.cursor = 0;
    e().flags &= ~ENTITY_FLAG_LANDING;
    e().velocity = c.v;
    e().drive_forward = c.drive_f;
    e().drive_lateral = c.drive_l;
    e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
    e().motion_flags_prev = 0;
    motion_anim_stage_main(b_, e_, block(), axes_);
    const uint32_t landing = model_find_anim_channel(e().model, set().land_light);
    EXPECT_EQ(landing != 0, c.lands);
    EXPECT_EQ(e().flags & ENTITY_FLAG_LANDING, c.lands ? ENTITY_FLAG_LANDING : 0u);
    EXPECT_EQ(s.landing_sounds.cursor, c.lands ? 1 : 0);
    if (!c.lands) continue;
    // (19 - 12) / (40 - 12) = 0.25: the vibration 55 - 10.
    EXPECT_FLOAT_EQ(guest_ref<AnimChannel>(landing).mix, 0.25f);
    EXPECT_EQ(vibration_current_effect(0), VIBRATION_EFFECT_LANDING);
    EXPECT_EQ(vibration_port(0).scale, 45u);
  }
  // The landing timer counts down by 33 a tick and the landing ends once it goes below 0.
  model_reset_anims(e().model);
  e().velocity = {};
  e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  e().flags |= ENTITY_FLAG_LANDING;
  e().landing_timer_ms = 66;
  for (const int32_t left : {33, 0, -33}) {
    motion_anim_stage_main(b_, e_, block(), axes_);
    EXPECT_EQ(e().landing_timer_ms, left);
    EXPECT_EQ(e().flags & ENTITY_FLAG_LANDING, left < 0 ? 0u : ENTITY_FLAG_LANDING) << left;
  }
  // An empty list picks nothing; weights past the ends are held to 0 and 1.
  s.landing_sounds.count = 0;
  for (const float down : {-12.5f, -60.0f}) {
    SCOPED_TRACE(down);
    model_reset_anims(e().model);
    s.landing_sounds.cursor = 0;
    e().flags &= ~ENTITY_FLAG_LANDING;
    e().velocity = {0, down, 0};
    e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
    e().motion_flags_prev = 0;
    motion_anim_stage_main(b_, e_, block(), axes_);
    const uint32_t landing = model_find_anim_channel(e().model, set().land_light);
    ASSERT_NE(landing, 0u);
    EXPECT_NEAR(guest_ref<AnimChannel>(landing).mix, down < -40 ? 1.0f : 0.5f / 28, 1e-6f);
    EXPECT_EQ(s.landing_sounds.cursor, 0);
  }
}

// A player's footstep: the dominant animation (B once the blend passes the timed length scale,
// 0.5) sounds when its frame position crossed its footstep frame this tick or wrapped round.
TEST_F(MainAnimationCases, FootstepsSoundWhenTheDominantAnimationCrossesItsFrame) {
  MotionAnimSet& s = guest_ref<MotionAnimSet>(set_);
  s.footsteps_enabled = 1;
  s.footstep_sounds.count = 1;
  s.footstep_sounds.handles[0] = 0x1234;
  s.footstep_frames[0] = 10;  // walk
  s.footstep_frames[2] = 4;   // run
  struct Step {
    const char* what;
    float mix, prev_a, pos_a, prev_b, pos_b;
    bool sounds;
  } cases[] = {
      {"walk dominant, crossed", 0.5f, 9, 11, 0, 1, true},
      {"walk dominant, reached the frame", 0.2f, 9, 10, 0, 1, true},
      {"walk dominant, from the frame", 0.2f, 10, 12, 0, 1, true},
      {"walk dominant, before the frame", 0.2f, 8, 9.5f, 3, 5, false},
      {"walk dominant, wrapped round", 0.2f, 20, 1, 0, 1, true},
      {"walk dominant, standing still past the frame", 0.2f, 12, 12, 0, 1, false},
      {"run dominant, crossed", 0.6f, 0, 1, 3, 5, true},
      {"run dominant, not crossed", 0.6f, 9, 11, 5, 6, false},
  };
  const uint32_t ch = model_play_anim_ex(e().model, set().walk, set().run, 0, LOCOMOTION_CHANNEL_FLAGS, 0);
  for (const Step& c : cases) {
    SCOPED_TRACE(c.what);
    AnimChannel& a = guest_ref<AnimChannel>(ch);
    a.mix = c.mix;
    a.previous_position = c.prev_a;
    a.position = c.pos_a;
    a.previous_second_position = c.prev_b;
    a.second_position = c.pos_b;
    s.footstep_sounds.cursor = 0;
    play_footstep_sound(b_, ch, set_);
    EXPECT_EQ(s.footstep_sounds.cursor, c.sounds ? 1 : 0);
  }
  // Switched off, on no channel, with an empty list or on an animation without a footstep: none.
  const auto none = [&](const char* what) {
    SCOPED_TRACE(what);
    s.footstep_sounds.cursor = 0;
    play_footstep_sound(b_, ch, set_);
    EXPECT_EQ(s.footstep_sounds.cursor, 0);
  };
  guest_ref<AnimChannel>(ch).mix = 0.2f;
  guest_ref<AnimChannel>(ch).previous_position = 9;
  guest_ref<AnimChannel>(ch).position = 11;
  s.footsteps_enabled = 0;
  none("switched off");
  s.footsteps_enabled = 1;
  s.footstep_sounds.cursor = 0;
  play_footstep_sound(b_, 0, set_);
  EXPECT_EQ(s.footstep_sounds.cursor, 0);
  s.footstep_sounds.count = 0;
  none("empty list");
  s.footstep_sounds.count = 1;
  guest_ref<AnimChannel>(ch).animation = set().sprint;
  none("no footstep animation");
}

// The footstep and landing sounds of a positional sound set sound where the entity stands: the
// sound layer takes the entity's own position (off the origin here), not a neighbouring field's.
class SoundPositions : public MainAnimationCases {
 protected:
  void SetUp() override {
    MainAnimationCases::SetUp();
    register_sound_set_type();
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
    sound_ = alloc_resource_slot(SOUND_SET_TYPE);
    SoundSet& s = played();
    s.flags = SOUND_SET_POSITIONAL;
    s.far_distance = 1;
    e().position = {12.5f, -3.25f, 40.75f};
  }
  void TearDown() override {
    sound_set_module_shutdown();  // the sound tree the type's registration made
    MainAnimationCases::TearDown();
  }
  SoundSet& played() { return guest_ref<SoundSet>(resource_record(sound_)); }
  void expect_played_at_the_entity() {
    EXPECT_EQ(played().position[0], 12.5f);
    EXPECT_EQ(played().position[1], -3.25f);
    EXPECT_EQ(played().position[2], 40.75f);
  }
  uint32_t sound_ = 0;
};

TEST_F(SoundPositions, AFootstepSoundsAtTheEntitysPosition) {
  ASSERT_NE(sound_, 0u);
  MotionAnimSet& s = guest_ref<MotionAnimSet>(set_);
  s.footsteps_enabled = 1;
  s.footstep_sounds.count = 1;
  s.footstep_sounds.handles[0] = sound_;
  s.footstep_frames[0] = 10;  // walk
  const uint32_t ch = model_play_anim_ex(e().model, set().walk, set().run, 0, LOCOMOTION_CHANNEL_FLAGS, 0);
  AnimChannel& a = guest_ref<AnimChannel>(ch);
  a.mix = 0.2f;
  a.previous_position = 9;
  a.position = 11;
  play_footstep_sound(b_, ch, set_);
  expect_played_at_the_entity();
}

TEST_F(SoundPositions, ALandingSoundsAtTheEntitysPosition) {
  ASSERT_NE(sound_, 0u);
  MotionAnimSet& s = guest_ref<MotionAnimSet>(set_);
  s.landing_sounds.count = 1;
  s.landing_sounds.handles[0] = sound_;
  e().velocity = {1.4f, -19, 2.4f};  // a slow, hard touch-down
  e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
  e().motion_flags_prev = 0;
  motion_anim_stage_main(b_, e_, block(), axes_);
  ASSERT_NE(model_find_anim_channel(e().model, set().land_light), 0u);
  expect_played_at_the_entity();
}

}  // namespace
