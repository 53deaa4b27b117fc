// Animation channels: where a new channel goes, the start variants, the finders and the swaps of
// a two-animation channel.
#include "game/models/anim_channel.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/models/model_instance.h"
#include "tests/game/models/model_fixture.h"
#include "tests/support/guest_fixture.h"

namespace model_test {
namespace {

class Channels : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    definition("one", {{-1, identity4()}});
    m_ = model("one");
  }
  std::vector<uint32_t> priorities() {
    std::vector<uint32_t> p;
    for (int32_t k = 0; k < inst(m_).channel_count; ++k) p.push_back(inst(m_).channels[k].priority);
    return p;
  }
  uint32_t m_ = 0;
};

TEST_F(Channels, NewChannelsGoByPriority) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t added;
    int32_t index;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      {{}, 7, 0, {7}},
      {{50, 10, 10}, 10, 1, {50, 10, 10, 10}},
      {{100, 100, 100, 100, 100, 100}, 5, 5, {100, 100, 100, 100, 100, 5}},
      {{60, 50, 40, 30, 20, 10}, 45, 2, {60, 50, 45, 40, 30, 20}},
      {{60, 50}, 70, 0, {70, 60, 50}},
  };
  for (const Case& c : cases) {
    model_reset_anims(m_);
    // Oldest first: each equal priority goes in front of the older ones.
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) model_play_anim(m_, *it);
    ASSERT_EQ(priorities(), c.before);
    // Mark the existing channels so their moves can be followed.
    for (int32_t k = 0; k < inst(m_).channel_count; ++k) inst(m_).channels[k].loop_count = 100 + k;
    // The aims follow the channels in the instance: a claim in a full list touches nothing past it.
    inst(m_).aim_count = 3;
    std::memset(inst(m_).aims, 0x5C, sizeof inst(m_).aims);
    const uint32_t ch = model_play_anim(m_, c.added);
    EXPECT_EQ(inst(m_).aim_count, 3);
    const auto* aim_bytes = reinterpret_cast<const uint8_t*>(inst(m_).aims);
    for (size_t i = 0; i < sizeof inst(m_).aims; ++i) ASSERT_EQ(aim_bytes[i], 0x5C) << "aim byte " << i;
    EXPECT_EQ(ch, h2g(&inst(m_).channels[c.index])) << c.added;
    EXPECT_EQ(priorities(), c.after) << c.added;
    const AnimChannel& fresh = inst(m_).channels[c.index];
    EXPECT_EQ(fresh.speed, 1.0f);
    EXPECT_EQ(fresh.weight_scale, 1.0f);
    EXPECT_EQ(fresh.loop_count, 0u);
    if (c.index + 1 < inst(m_).channel_count && c.before.size() > size_t(c.index)) {
      EXPECT_EQ(inst(m_).channels[c.index + 1].loop_count, 100u + c.index) << "the channel behind moves down";
    }
  }
}

TEST_F(Channels, DemotedFirstChannelYieldsToPriorityZero) {
  model_play_anim(m_, 30);
  model_demote_first_channel(m_);
  model_play_anim(m_, 0);
  EXPECT_EQ(inst(m_).channels[0].start_time, inst(m_).channels[1].start_time);
  EXPECT_EQ(priorities(), (std::vector<uint32_t>{0, 0}));
}

// Holding the pose empties the channels and demotes the first one's priority, no other's.
TEST_F(Channels, HoldingThePoseDemotesTheFirstChannelOnly) {
  model_play_anim(m_, 30);
  model_play_anim(m_, 20);
  model_stop_anims_hold_pose(m_);
  EXPECT_EQ(inst(m_).channel_count, 0);
  EXPECT_EQ(inst(m_).channels[0].priority, 0u);
  EXPECT_EQ(inst(m_).channels[1].priority, 20u);
}

TEST_F(Channels, StartVariantsFillTheirFields) {
  const uint32_t a = clip("a", 11, 10.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});  // 1000 ms at 10 frames/s
  const uint32_t b = clip("b", 5, 10.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  set_clock(4000);
  model_play_anim_once(m_, a, 250, 5);
  const AnimChannel& once = inst(m_).channels[0];
  EXPECT_EQ(once.end_time, 4000u + 1100u);
  EXPECT_EQ(once.blend_in, 250u);
  EXPECT_EQ(once.blend_out, 250u);
  EXPECT_EQ(once.flags, 0x58u);
  EXPECT_EQ(once.second_animation, 0u);  // a one-pass channel has no second animation
  model_play_anim_pair(m_, a, b, 0.25f, 100, 9);
  EXPECT_EQ(inst(m_).channels[0].flags, 0x5Cu);
  EXPECT_EQ(inst(m_).channels[0].mix, 0.25f);
  model_play_anim_once_partial(m_, b, 100, 1);
  EXPECT_EQ(inst(m_).channels[2].flags, 0x5Au);
  EXPECT_EQ(inst(m_).channels[2].second_animation, 0u);
  EXPECT_EQ(inst(m_).channels[2].mix, 0.0f);
  EXPECT_EQ(model_base_channel_index(m_), -1);  // three channels, none of them the base
  const uint32_t ex = model_play_anim_ex(m_, a, 0, 250, 0x21, 50);
  EXPECT_EQ(guest_ref<AnimChannel>(ex).flags, 0x29u);
  EXPECT_EQ(model_base_channel_index(m_), 0);
  EXPECT_EQ(model_get_base_channel(m_), ex);
  // The pair channel (index 1) answers for its second animation; a channel without 0x04 does not.
  EXPECT_EQ(model_find_anim_channel(m_, b), h2g(&inst(m_).channels[1]));
  inst(m_).channels[1].flags &= ~CHANNEL_TWO_ANIMATIONS;
  EXPECT_EQ(model_find_anim_channel(m_, b), h2g(&inst(m_).channels[3]));
  // Emptied channels keep their bytes, but the finders look at live channels only.
  model_reset_anims(m_);
  EXPECT_EQ(model_find_anim_channel(m_, a), 0u);
  EXPECT_EQ(model_base_channel_index(m_), -1);
}

TEST_F(Channels, PushKeepsThePhase) {
  const uint32_t forty = clip("forty", 40, 30.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  const uint32_t sixty = clip("sixty", 60, 30.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(m_, 0));
  c.second_animation = forty;
  c.second_position = 10.0f;
  c.previous_second_position = 9.0f;
  anim_channel_push_second(h2g(&c), sixty);
  EXPECT_EQ(c.animation, forty);
  EXPECT_EQ(c.position, 10.0f);
  EXPECT_EQ(c.previous_position, 9.0f);
  EXPECT_EQ(c.second_animation, sixty);
  EXPECT_EQ(c.second_position, 15.0f);
  EXPECT_EQ(c.previous_second_position, 15.0f);
  anim_channel_push_first(h2g(&c), sixty);
  EXPECT_EQ(c.second_animation, forty);
  EXPECT_EQ(c.position, 15.0f);
  anim_channel_push_first(h2g(&c), 0);
  EXPECT_EQ(c.animation, sixty);
  // A handle that names no clip has no frames: it starts at position 0, whatever the phase.
  const uint32_t no_clip = (VMF_TYPE << 16) | 77u;
  ASSERT_EQ(resource_record(no_clip), 0u);
  anim_channel_push_second(h2g(&c), no_clip);
  EXPECT_EQ(c.animation, forty);
  EXPECT_EQ(c.position, 10.0f);
  EXPECT_EQ(c.second_animation, no_clip);
  EXPECT_EQ(c.second_position, 0.0f);
  EXPECT_EQ(c.previous_second_position, 0.0f);
}

// A handle that resolves to no instance (an entity class without a model) starts nothing; the
// callers ask every frame, so its line is written once, then at the powers of two.
TEST_F(Channels, CallsOnAHandleWithoutAnInstanceDoNothingAndLogAtPowersOfTwo) {
  LogCapture log;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(model_play_anim(0x80000123u, 5), 0u);
    model_play_anim_once(0x80000123u, 0, 100, 5);
  }
  EXPECT_EQ(inst(m_).channel_count, 0);
  EXPECT_EQ(log.count("80000123 is no model instance"), 6u);  // calls 1, 2, 4, 8, 16, 32
  EXPECT_EQ(log.count("instance (32 times)"), 1u);
  EXPECT_EQ(log.count("instance (5 times)"), 0u);
  EXPECT_EQ(model_play_anim_ex(0x80000123u, 0, 0, 100, CHANNEL_BASE, 5), 0u) << "no channel either";
}

// A level file can name a resource of any type where a model belongs: a mesh's handle given to
// the channel calls is no instance, and its record is neither read as one nor written.
TEST_F(Channels, AHandleOfAnotherResourceTypeIsNoInstance) {
  const uint32_t other = mesh("plate", 1, 2, {}, 4);
  ASSERT_NE(other >> 16, m_ >> 16);
  std::vector<uint8_t> before(sizeof(MeshResource));
  std::memcpy(before.data(), &mesh_of(other), before.size());
  LogCapture log;
  EXPECT_EQ(model_play_anim(other, 5), 0u);
  model_play_anim_once(other, 0, 100, 5);
  EXPECT_EQ(model_base_channel_index(other), -1);
  EXPECT_EQ(model_get_base_channel(other), 0u);
  EXPECT_EQ(std::memcmp(before.data(), &mesh_of(other), before.size()), 0);
  EXPECT_EQ(log.count("is no model instance"), 3u);  // calls 1, 2 and 4 of the shared count
  EXPECT_EQ(inst(m_).channel_count, 0);
}

TEST_F(Channels, BaseLoopCount) {
  AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(m_, 0));
  c.flags = CHANNEL_BASE;
  model_set_base_loops(m_, 3);
  EXPECT_EQ(c.loop_count, 2u);
  EXPECT_EQ(c.flags, CHANNEL_BASE | CHANNEL_LOOPING | CHANNEL_COUNTED);
  model_set_base_loops(m_, 1);
  EXPECT_EQ(c.flags, CHANNEL_BASE);
  EXPECT_EQ(c.loop_count, 2u);
}

}  // namespace
}  // namespace model_test
