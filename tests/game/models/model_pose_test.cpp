// The pose update (positions, loops, weights, removals) and the channel evaluation (which
// channels are seen, blending, clip sampling, the pose matrices).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/models/anim_channel.h"
#include "game/models/model_constants.h"
#include "game/models/model_instance.h"
#include "runtime/guest_cpu.h"
#include "tests/game/models/model_fixture.h"

namespace model_test {
namespace {

const Key STILL{{0, 0, 0, 1}, {0, 0, 0}};
Key at(float x, float y = 0, float z = 0) { return {{0, 0, 0, 1}, {x, y, z}}; }

class Pose : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    definition("two", {{-1, translation(9, 9, 9)}, {0, translation(0, 1, 0)}});
    m_ = model("two");
  }
  AnimChannel& start(uint32_t clip_handle, uint32_t flags, uint32_t priority = 0) {
    AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(m_, priority));
    c.animation = clip_handle;
    c.flags = flags;
    c.weight = 1.0f;
    return c;
  }
  uint32_t m_ = 0;
};

// One channel advanced by one update of `ms` at 10 frames a second.
TEST_F(Pose, PositionsClampLoopAndCountLoops) {
  struct Case {
    const char* what;
    int32_t frames;
    float rate;
    uint32_t flags;
    float position;
    uint32_t loops;
    int32_t ms;
    float want;
    uint32_t want_flags;
    uint32_t want_loops;
  };
  const Case cases[] = {
      {"clamped at the last frame", 10, 10, 0, 8.5f, 0, 100, 9.0f, 0, 0},
      {"wraps at the frame count", 10, 10, 0x20, 9.5f, 0, 100, 0.5f, 0x20, 0},
      {"landing on the frame count wraps to 0 and counts a loop", 10, 10, 0xA0, 9.0f, 2, 100, 0.0f, 0xA0, 1},
      {"last counted loop ends looping", 10, 10, 0xA0, 9.5f, 1, 100, 0.5f, 0, 0},
      {"count of 0 wraps to all ones", 10, 10, 0xA0, 9.5f, 0, 100, 0.5f, 0xA0, 0xFFFFFFFFu},
      {"backward stops at 0", 10, -10, 0, 0.3f, 0, 50, 0.0f, 0, 0},
      {"backward loop lands before the end", 10, -10, 0x20, 0.3f, 0, 50, 9.8f, 0x20, 0},
      {"backward counted loop landing on 0 does not wrap", 10, -1, 0xA0, SECONDS_PER_MS * 1024, 2, 1024, 0.0f, 0xA0, 2},
      {"a still clip stays", 10, 0, 0x20, 3.0f, 0, 50, 3.0f, 0x20, 0},
      {"a still clip stays before its start", 10, 0, 0xA0, -2.0f, 1, 50, -2.0f, 0xA0, 1},
  };
  for (const Case& c : cases) {
    model_reset_anims(m_);
    const uint32_t h = clip(c.what, c.frames, c.rate, {-1, -1}, {STILL, STILL});
    inst(m_).animation_time = 1000;
    set_clock(1000 + c.ms);
    AnimChannel& ch = start(h, c.flags | CHANNEL_BASE);
    ch.position = c.position;
    ch.loop_count = c.loops;
    model_update_pose(m_);
    EXPECT_NEAR(ch.position, c.want, 1e-5) << c.what;
    EXPECT_EQ(ch.previous_position, c.position) << c.what;
    EXPECT_EQ(ch.flags & ~CHANNEL_BASE, c.want_flags) << c.what;
    EXPECT_EQ(ch.loop_count, c.want_loops) << c.what;
    EXPECT_NE(inst(m_).mode_flags & MODEL_POSE_EVALUATED, 0u);
  }
}

// A backward loop keeps the position on the clip, so the sampler reads keys of the clip only:
// frame 9 of a moving track, never a block before frame 1.
TEST_F(Pose, BackwardLoopSamplesInsideTheClip) {
  std::vector<Key> keys = {STILL, at(0)};
  for (int f = 1; f < 10; ++f) keys.insert(keys.end(), {at(float(f))});
  const uint32_t h = clip("back", 10, -10, {-1, 0}, keys);
  inst(m_).animation_time = 1000;
  set_clock(1150);
  AnimChannel& ch = start(h, CHANNEL_BASE | CHANNEL_LOOPING);
  ch.position = 1.0f;
  model_update_pose(m_);
  EXPECT_NEAR(ch.position, 9.5f, 1e-5);
  // Node 1 sits between frames 9 and 0 (x 9 to 0), below node 0 (at the origin).
  EXPECT_NEAR(pose(m_, 1).m[3][0], 4.5f, 1e-5);
  // The sampler brings a negative position into the clip on its own.
  AnimSample s;
  anim_sample_begin(h, s, -0.5f);
  EXPECT_EQ(s.frame, 9);
  EXPECT_EQ(s.next_frame, 0);
  EXPECT_NEAR(s.fraction, 0.5f, 1e-6);
}

TEST_F(Pose, BlendInAndOutWeights) {
  const uint32_t h = clip("w", 100, 10, {-1, -1}, {STILL, STILL});
  set_clock(10000);
  model_play_anim_ex(m_, h, 0, 250, CHANNEL_BASE, 0);
  const AnimChannel& c = inst(m_).channels[0];
  set_clock(10100);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(c.weight, 0.4f);
  EXPECT_NE(c.flags & CHANNEL_BLEND_IN, 0u);
  set_clock(10250);
  model_update_pose(m_);
  EXPECT_EQ(c.weight, 1.0f);
  EXPECT_EQ(c.flags & CHANNEL_BLEND_IN, 0u);

  // A timed channel in front: weight 0.4 at 100 ms before its end, removed at its end.
  model_play_anim_once(m_, h, 250, 5);
  AnimChannel& timed = inst(m_).channels[0];
  timed.end_time = 20000;
  set_clock(19900);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(timed.weight, 0.4f);
  set_clock(20000);
  model_update_pose(m_);
  EXPECT_EQ(inst(m_).channel_count, 1);
  EXPECT_EQ(inst(m_).channels[0].flags & CHANNEL_TIMED, 0u);
}

TEST_F(Pose, SameMillisecondDoesNothingButClearTheEvaluatedFlag) {
  const uint32_t h = clip("s", 100, 10, {-1, -1}, {STILL, STILL});
  set_clock(500);
  start(h, CHANNEL_BASE | CHANNEL_LOOPING).position = 2.0f;
  model_update_pose(m_);
  const float p = inst(m_).channels[0].position;
  EXPECT_NE(inst(m_).mode_flags & MODEL_POSE_EVALUATED, 0u);
  model_update_pose(m_);
  EXPECT_EQ(inst(m_).mode_flags & MODEL_POSE_EVALUATED, 0u);
  EXPECT_EQ(inst(m_).channels[0].position, p);
}

TEST_F(Pose, LoopingBaseThatBlendsInDropsTheChannelsBehindIt) {
  const uint32_t h = clip("b", 100, 10, {-1, -1}, {STILL, STILL});
  set_clock(0);
  model_play_anim(m_, 1);
  model_play_anim(m_, 1);
  model_play_anim_ex(m_, h, 0, 0, CHANNEL_BASE | CHANNEL_LOOPING, 9);
  set_clock(10);
  model_update_pose(m_);
  EXPECT_EQ(inst(m_).channel_count, 1);
}

// Removing a channel from a full list moves the ones after it down by one and touches nothing
// past the list (the aims follow it in the instance).
TEST_F(Pose, RemovingAChannelFromAFullListMovesTheRestDownAndLeavesTheAims) {
  for (const int32_t gone : {0, 2, 5}) {
    SCOPED_TRACE(gone);
    ModelInstance& m = inst(m_);
    m.channel_count = 0;
    for (uint32_t p = 60; p > 0; p -= 10) model_play_anim(m_, p);  // priorities 60 down to 10
    ASSERT_EQ(m.channel_count, MODEL_CHANNELS);
    m.aim_count = 3;
    std::memset(m.aims, 0x5C, sizeof m.aims);
    model_remove_channel(model_resolve(m_), gone);
    ASSERT_EQ(m.channel_count, MODEL_CHANNELS - 1);
    for (int32_t k = 0, p = 60; k < m.channel_count; ++k, p -= 10) {
      if (k == gone) p -= 10;
      EXPECT_EQ(m.channels[k].priority, static_cast<uint32_t>(p)) << k;
    }
    EXPECT_EQ(m.aim_count, 3);
    const auto* a = reinterpret_cast<const uint8_t*>(m.aims);
    for (size_t i = 0; i < sizeof m.aims; ++i) ASSERT_EQ(a[i], 0x5C) << "aim byte " << i;
  }
  model_remove_channel(model_resolve(m_), MODEL_CHANNELS - 1);  // past the list: nothing
  EXPECT_EQ(inst(m_).channel_count, MODEL_CHANNELS - 1);
  // An update of the full list advances its six channels and nothing after them.
  for (uint32_t p = 10; inst(m_).channel_count < MODEL_CHANNELS; p += 10) model_play_anim(m_, p);
  set_clock(777);
  model_update_pose(m_);
  const auto* aims = reinterpret_cast<const uint8_t*>(inst(m_).aims);
  for (size_t i = 0; i < sizeof inst(m_).aims; ++i) ASSERT_EQ(aims[i], 0x5C) << "aim byte " << i << " after an update";
}

// Evaluation: which channels lay the base and who pulls how far.
TEST_F(Pose, BlendingLaysTheLowestAndPullsByWeight) {
  const uint32_t low = clip("low", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  const uint32_t high = clip("high", 1, 10, {-1, -1}, {at(6), at(0, 8)});
  set_clock(1);
  AnimChannel& base = start(low, CHANNEL_BASE, 1);
  AnimChannel& top = start(high, 0, 9);
  (void)base;
  top.weight = 0.5f;
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 4.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 6.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][0], 4.0f) << "node 1 follows its parent's pose";

  // No base flag in view: the poses stay as they were, and the evaluation leaves the collision
  // matrices current (the update's re-placing in the scene marks them through the transform hook).
  model_reset_anims(m_);
  start(high, 0, 9).weight = 0.5f;
  start(low, 0, 1);
  set_clock(2);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 4.0f);
  EXPECT_NE(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
  inst(m_).mode_flags &= ~MODEL_COLLISION_STALE;
  model_evaluate_channels(model_resolve(m_));
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 4.0f);
  EXPECT_EQ(inst(m_).mode_flags & MODEL_COLLISION_STALE, 0u);
}

// Clearing the channels leaves their records behind: a base channel past the count is out of
// view, so channels without a base flag of their own write no pose.
TEST_F(Pose, ABaseChannelLeftPastTheCountIsOutOfView) {
  const uint32_t low = clip("low", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  const uint32_t high = clip("high", 1, 10, {-1, -1}, {at(6), at(0, 8)});
  const uint32_t other = clip("other", 1, 10, {-1, -1}, {at(3), at(0, 5)});
  set_clock(1);
  start(high, 0, 9);
  start(low, 0, 5);
  start(low, CHANNEL_BASE, 1);
  model_update_pose(m_);
  ASSERT_EQ(inst(m_).channel_count, 3);
  ASSERT_FLOAT_EQ(pose(m_, 0).m[3][0], 6.0f) << "the base behind lays, the front one replaces";
  model_reset_anims(m_);
  start(other, 0, 9);
  start(other, 0, 5);
  set_clock(2);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 6.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 8.0f);
}

// A base channel behind the first base channel goes once its weight is zero, also when it is the
// only channel behind; a zero-weight channel that is no base stays.
TEST_F(Pose, AZeroWeightBaseBehindTheFirstBaseIsRemoved) {
  const uint32_t h = clip("z", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  struct Case {
    const char* what;
    uint32_t behind_flags;
    int32_t want_count;
  } cases[] = {{"a base behind", CHANNEL_BASE, 1}, {"no base behind", 0, 2}};
  int32_t now = 1;
  for (const Case& k : cases) {
    model_reset_anims(m_);
    start(h, CHANNEL_BASE, 9);
    start(h, k.behind_flags, 1).weight = 0.0f;
    set_clock(now += 10);
    LogCapture log;
    model_update_pose(m_);
    EXPECT_EQ(inst(m_).channel_count, k.want_count) << k.what;
    EXPECT_FALSE(log.contains("does not cover")) << "clips that cover the nodes are not reported";
  }
}

// A base channel at full weight in front hides the one channel behind it: the front channel is
// partial and keeps node 0 still, so node 0 keeps its own local matrix rather than the pose of
// the channel behind.
TEST_F(Pose, AFullWeightBaseInFrontHidesTheChannelBehind) {
  const uint32_t front = clip("front", 1, 10, {-1, 0}, {at(5), at(7)});
  const uint32_t behind = clip("behind", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  set_clock(1);
  start(front, CHANNEL_BASE | CHANNEL_PARTIAL, 9);
  start(behind, 0, 1);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 9.0f);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][1], 9.0f);
  // Node 1 takes the front clip's key (7, 0, 0) under node 0.
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][0], 16.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 9.0f);
}

// Only a base channel at full weight hides the channels behind it: at half weight the one behind
// is laid first and the front one pulls half way.
TEST_F(Pose, ABaseChannelBelowFullWeightHidesNothingBehindIt) {
  const uint32_t low = clip("low", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  const uint32_t high = clip("high", 1, 10, {-1, -1}, {at(6), at(0, 8)});
  set_clock(1);
  start(low, CHANNEL_BASE, 1);
  start(high, CHANNEL_BASE, 9).weight = 0.5f;
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 4.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 6.0f);
}

// A zero-weight base in front still brings its base flag into view: the range reaches down to
// the channel before the full-weight one behind it, which is laid as the base; the front channel
// itself, at weight zero, is passed over.
TEST_F(Pose, AZeroWeightBaseInFrontLetsTheChannelBehindLayThePose) {
  const uint32_t front = clip("front", 1, 10, {-1, -1}, {at(6), at(0, 8)});
  const uint32_t behind = clip("behind", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  set_clock(1);
  start(behind, 0, 1);
  start(front, CHANNEL_BASE, 9).weight = 0.0f;
  model_update_pose(m_);
  ASSERT_EQ(inst(m_).channel_count, 2);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 4.0f);
}

// A node that names itself (or a later node) as its parent is placed as a root: its pose is its
// own blended transform, not composed with any pose.
TEST_F(Pose, ANodeNamingItselfAsParentIsPlacedAsARoot) {
  definition("self", {{-1, translation(9, 9, 9)}, {1, translation(0, 1, 0)}});
  m_ = model("self");
  const uint32_t low = clip("low", 1, 10, {-1, -1}, {at(2), at(0, 4)});
  set_clock(1);
  start(low, CHANNEL_BASE, 1);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][0], 0.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 4.0f);
}

// A partial channel whose clip keeps a node still leaves that node to the channels below; when no
// visible channel moves it, the node takes its own local matrix, not the previous node's sample.
TEST_F(Pose, NodeNoChannelMovesKeepsItsLocalMatrix) {
  const uint32_t partial = clip("p", 1, 10, {0, -1}, {at(5), at(7)});
  set_clock(1);
  start(partial, CHANNEL_BASE | CHANNEL_PARTIAL);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 5.0f);
  // Node 1: local (0, 1, 0) under node 0 at (5, 0, 0).
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][0], 5.0f);
  EXPECT_FLOAT_EQ(pose(m_, 1).m[3][1], 1.0f);
}

TEST_F(Pose, ClipsWithTooFewTracksTakeNoPart) {
  const uint32_t short_clip = clip("short", 1, 10, {-1}, {at(3)});
  set_clock(1);
  start(short_clip, CHANNEL_BASE);
  LogCapture log;
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 9.0f) << "the node keeps its local matrix";
  EXPECT_TRUE(log.contains("does not cover"));
}

// Only the counted channels are evaluated: a short clip left in the slot past the count by a reset
// is not looked at (no line about it) while the live channel lays the pose.
TEST_F(Pose, AChannelSlotPastTheCountIsNotEvaluated) {
  const uint32_t short_clip = clip("short", 1, 10, {-1}, {at(3)});
  const uint32_t full = clip("full", 1, 10, {-1, -1}, {at(6), at(0, 8)});
  set_clock(1);
  start(full, CHANNEL_BASE, 9);
  start(short_clip, CHANNEL_BASE, 1);
  model_reset_anims(m_);
  start(full, CHANNEL_BASE, 9);
  ASSERT_EQ(inst(m_).channel_count, 1);
  ASSERT_EQ(inst(m_).channels[1].animation, short_clip);
  LogCapture log;
  set_clock(2);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 6.0f);
  EXPECT_FALSE(log.contains("does not cover"));
}

// A model whose definition has no pose nodes has no pose storage: evaluating its channels writes
// nothing, not even at the bottom of the guest space.
TEST_F(Pose, AModelWithoutPoseNodesIsPosedNowhere) {
  definition("bare", {});
  const uint32_t bare = model("bare");
  ASSERT_EQ(inst(bare).poses, 0u);
  AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(bare, 0));
  c.animation = clip("one", 1, 10, {-1}, {at(3)});
  c.flags = CHANNEL_BASE;
  c.weight = 1.0f;
  fill_low_guest_page();
  set_clock(1);
  model_update_pose(bare);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(Pose, SamplerFramesAndInterpolation) {
  // Four frames, track 0 moving (x = frame), track 1 still.
  std::vector<Key> keys = {at(0), at(50)};
  for (int f = 1; f < 4; ++f) keys.push_back(at(float(f)));
  const uint32_t h = clip("four", 4, 10, {0, -1}, keys);
  GuestStackFrame frame;
  Quat& q = guest_ref<Quat>(frame.alloc<Quat>());
  Vec3& p = guest_ref<Vec3>(frame.alloc<Vec3>());
  struct Case {
    float position;
    int32_t frame, next;
    float x0, x1;
  };
  const Case cases[] = {
      {0.0f, 0, 1, 0.0f, 50.0f},
      {0.5f, 0, 1, 0.5f, 50.0f},
      {2.25f, 2, 3, 2.25f, 50.0f},
      {3.5f, 3, 0, 1.5f, 50.0f},
      {4.0f, 0, 1, 0.0f, 50.0f}};  // the clip's end is read as its start, not as a frame past the keys
  for (const Case& c : cases) {
    AnimSample s;
    anim_sample_begin(h, s, c.position);
    EXPECT_EQ(s.frame, c.frame);
    EXPECT_EQ(s.next_frame, c.next);
    anim_sample_track(s, q, p);
    EXPECT_FLOAT_EQ(p.x, c.x0) << c.position;
    anim_sample_track(s, q, p);
    EXPECT_FLOAT_EQ(p.x, c.x1) << c.position;
  }
  // A fraction at the threshold: the plain reader takes the first key, the partial one interpolates.
  const float eps = 1e-5f;
  AnimSample s;
  anim_sample_begin(h, s, 1.0f + eps);
  s.fraction = eps;
  anim_sample_track(s, q, p);
  EXPECT_EQ(p.x, 1.0f);
  anim_sample_begin(h, s, 1.0f);
  s.fraction = eps;
  ASSERT_EQ(anim_sample_track_partial(s, q, p), 1u);
  EXPECT_GT(p.x, 1.0f);
  EXPECT_EQ(anim_sample_track_partial(s, q, p), 0u) << "a still track";

  // A damaged clip of no frames, or of a negative count, is read at its frame 0 whatever the
  // position.
  for (const int32_t frames : {0, -3}) {
    AnimClip& c = guest_ref<AnimClip>(resource_record(h));
    const int32_t kept = c.frame_count;
    c.frame_count = frames;
    for (const float position : {5.0f, -5.0f}) {
      AnimSample bad;
      anim_sample_begin(h, bad, position);
      EXPECT_EQ(bad.frame, 0) << frames << " " << position;
      EXPECT_EQ(bad.fraction, 0.0f) << frames << " " << position;
    }
    c.frame_count = kept;
  }
  // A clip of a single frame wraps like any other: 2.25 is read a quarter on from its frame 0.
  {
    AnimClip& c = guest_ref<AnimClip>(resource_record(h));
    const int32_t kept = c.frame_count;
    c.frame_count = 1;
    AnimSample one;
    anim_sample_begin(h, one, 2.25f);
    EXPECT_EQ(one.frame, 0);
    EXPECT_EQ(one.fraction, 0.25f);
    c.frame_count = kept;
  }

  // A zero handle (a two-animation channel without its second clip) gives an all-zero sample
  // whatever the position: a sample left from another clip keeps none of its cursors.
  AnimSample none;
  anim_sample_begin(h, none, 2.25f);
  ASSERT_NE(none.clip, 0u);
  anim_sample_begin(0, none, 2.25f);
  const AnimSample zero{};
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof zero), 0);

  // quat_to_matrix of the identity rotation.
  const uint32_t out = frame.alloc<Mat4>(), qi = frame.alloc<Quat>(), pi = frame.alloc<Vec3>();
  guest_ref<Quat>(qi) = {0, 0, 0, 1};
  guest_ref<Vec3>(pi) = {1, 2, 3};
  quat_to_matrix(out, qi, pi);
  const Mat4& m = guest_ref<Mat4>(out);
  EXPECT_EQ(m.m[0][0], 1.0f);
  EXPECT_EQ(m.m[0][1], 0.0f);
  EXPECT_EQ(m.m[3][2], 3.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  // The matrix is sixteen floats: the word after it keeps its value.
  const uint32_t guarded = frame.alloc(17 * 4);
  guest_write<float>(guarded + 64, -7.0f);
  quat_to_matrix(guarded, qi, pi);
  EXPECT_EQ(guest_read<float>(guarded + 64), -7.0f);
  // Quarter turns about x, y and z: the rotation in row-vector form, every entry.
  const float half = std::sqrt(0.5f);
  struct Turn {
    Quat q;
    float rows[3][3];
  } turns[] = {{{half, 0, 0, half}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
               {{0, half, 0, half}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
               {{0, 0, half, half}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}};
  for (const Turn& t : turns) {
    guest_ref<Quat>(qi) = t.q;
    quat_to_matrix(out, qi, pi);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], t.rows[r][c], 1e-6f) << r << c << " of " << t.q.x << t.q.y;
    EXPECT_EQ(m.m[3][1], 2.0f);
  }
}

TEST_F(Pose, MixedSampleBlendsTwoClips) {
  const uint32_t a = clip("ma", 1, 10, {-1, -1}, {at(0), at(0)});
  const uint32_t b = clip("mb", 1, 10, {-1, -1}, {at(8, -4, 12), at(0)});
  set_clock(1);
  AnimChannel& c = start(a, CHANNEL_BASE | CHANNEL_TWO_ANIMATIONS);
  c.second_animation = b;
  c.mix = 0.25f;
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][1], -1.0f);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][2], 3.0f);
  // Without a second clip the mix is not applied: the first clip alone, not pulled to the origin.
  const uint32_t lone = clip("ml", 1, 10, {-1, -1}, {at(4, 8, -6), at(0)});
  c.animation = lone;
  c.second_animation = 0;
  set_clock(2);
  model_update_pose(m_);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][0], 4.0f);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][1], 8.0f);
  EXPECT_FLOAT_EQ(pose(m_, 0).m[3][2], -6.0f);
}

}  // namespace
}  // namespace model_test
