// Frame publication's writer side over a fake device: target choice, the shared texture's life
// (creation, retirement on a size change, withdrawal), the window holding the keyed mutex, drop
// mode and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/frame_publish.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint64_t kFreq = 600'000;  // 10'000 ticks per 60 Hz period

// Stands in for the graphics device. A test sets the clock and the results the callbacks will
// return, then reads `calls`, where the logged operations appear in the order they were made, so
// an expected list checks sequence as well as presence.
struct FakeDevice {
  uint64_t now = 1'000'000;
  bool create_ok = true, release_ok = true;
  uint32_t acquire_result = 0;
  std::vector<std::string> calls;
};
// The callbacks in `fake_ops` capture nothing and ignore their `void*`, so this one global is how
// a test reaches them.
FakeDevice d;

std::string sized(const char* what, uint32_t w, uint32_t h) { return std::string(what) + " " + std::to_string(w) + "x" + std::to_string(h); }

PublishOps fake_ops() {
  PublishOps o{};
  // Time stands still unless a test moves `now`, which keeps the pacing results exact. Reading the
  // clock is not logged, so it never shows up in an expected call list.
  o.counter = [](void*) { return d.now; };
  o.frequency = kFreq;
  // `retire` is recorded in the call's name, which lets a test tell a first creation from one that
  // must keep the previous texture alive.
  o.create = [](void*, uint32_t w, uint32_t h, bool retire) {
    d.calls.push_back(sized(retire ? "create+retire" : "create", w, h));
    return d.create_ok;
  };
  o.acquire = [](void*) {
    d.calls.push_back("acquire");
    return d.acquire_result;
  };
  // With an empty name `sized` yields " 640x480"; `substr(1)` drops that leading space, giving
  // "write 0 640x480".
  o.write = [](void*, uint32_t slot, uint32_t w, uint32_t h) { d.calls.push_back("write " + std::to_string(slot) + " " + sized("", w, h).substr(1)); };
  o.release = [](void*) {
    d.calls.push_back("release");
    return d.release_ok;
  };
  o.publish_handle = [](void*, bool none, uint32_t w, uint32_t h) { d.calls.push_back(none ? "withdraw" : sized("announce", w, h)); };
  o.release_retired = [](void*) { d.calls.push_back("release retired"); };
  o.release_all = [](void*) { d.calls.push_back("release all"); };
  o.bump_serial = [](void*) { d.calls.push_back("serial"); };
  o.set_source = [](void*, uint32_t w, uint32_t h) { d.calls.push_back(sized("source", w, h)); };
  return o;
}

constexpr uint32_t kFlip = 0x03C00000;

// A textured, drawn slot with both antialiasing factors 1, so its source size is simply its own
// size times the scale.
PublishCandidate target(uint32_t address, uint32_t w, uint32_t h, uint32_t last_use = 1) {
  return {true, address, w, h, last_use, 1, 1, true};
}

class PublishTest : public ::testing::Test {
 protected:
  // The fake device is global, so it is made anew for each test; otherwise a failure or clock
  // value set by one test would carry into the next.
  void SetUp() override { d = FakeDevice{}; }
  // Runs one flip and returns the device calls it made.
  std::vector<std::string> flip(uint32_t limit = 0, uint32_t scale = 1) {
    // Clearing first limits the returned list to this flip. The publish state and the slots are
    // kept, so successive flips in a test build on each other, including the `drawn` flags the
    // publisher changes.
    d.calls.clear();
    last = publish_frame(s, ops, config, slots.data(), uint32_t(slots.size()), {kFlip, 7, scale, limit});
    return d.calls;
  }
  PublishState s;
  PublishOps ops = fake_ops();
  PublishConfig config;
  std::vector<PublishCandidate> slots;
  // Starts at a value that is neither a slot index nor the -1 of a flip that published nothing.
  int32_t last = -2;
};

using Calls = std::vector<std::string>;

TEST(PublishTarget, ChoosesTheLargestMatchTheLastUsedOnEqualAreasOrTheFirstWhenAsked) {
  struct Case {
    const char* name;
    std::vector<PublishCandidate> slots;
    bool first;
    int32_t chosen;
    uint32_t matches;
  };
  // Larger than the slot it competes with, so it would win on area if the missing texture were
  // overlooked.
  PublishCandidate no_texture = target(kFlip, 1280, 960);
  no_texture.has_texture = false;
  // The 2000x2000 slot has another address, which shows that area counts only among matches.
  // 640x480 and 480x640 both cover 307200 pixels, so there the last use decides. When the first
  // match is asked for, the count ends at 1 although a second slot matches, because the search
  // stops there.
  const Case cases[] = {
      {"none", {target(0x100, 640, 480)}, false, -1, 0},
      {"untextured slot ignored", {no_texture, target(kFlip, 320, 240)}, false, 1, 1},
      {"larger wins", {target(kFlip, 320, 240), target(0x100, 2000, 2000), target(kFlip, 640, 480)}, false, 2, 2},
      {"larger first stays", {target(kFlip, 640, 480), target(kFlip, 320, 240)}, false, 0, 2},
      {"first when asked", {target(0x100, 640, 480), target(kFlip, 320, 240), target(kFlip, 640, 480)}, true, 1, 1},
      {"equal area: used later", {target(kFlip, 640, 480, 5), target(kFlip, 480, 640, 9)}, false, 1, 2},
      {"equal area: used earlier loses", {target(kFlip, 640, 480, 9), target(kFlip, 480, 640, 5)}, false, 0, 2},
      {"full tie: earlier slot", {target(kFlip, 640, 480, 5), target(kFlip, 640, 480, 5)}, false, 0, 2},
  };
  for (const Case& c : cases) {
    // A value no case expects, so the count must be written even when nothing matches.
    uint32_t matches = 99;
    EXPECT_EQ(publish_choose_target(c.slots.data(), uint32_t(c.slots.size()), kFlip, c.first, &matches), c.chosen)
        << c.name;
    EXPECT_EQ(matches, c.matches) << c.name;
  }
}

TEST(PublishTarget, SourceSizeDividesByTheAntialiasingFactorsAndFallsBackTo640x480) {
  uint32_t w = 0, h = 0;
  // Width is 1280 * 2 / 2 = 1280 and height 960 * 2 / 1 = 1920: each factor divides its own axis
  // after the scale is applied.
  publish_source_size({true, 0, 1280, 960, 0, 2, 1, true}, 2, &w, &h);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 1920u);
  // A width of 1 halved is 0 in whole numbers, and the height is 0 with a factor of 0, so neither
  // axis gives a usable size.
  publish_source_size({true, 0, 1, 0, 0, 2, 0, true}, 1, &w, &h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
}

TEST(PublishTarget, ConfigurationFromTheEnvironmentTexts) {
  PublishConfig c = publish_config_from(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(c.first_match);
  EXPECT_EQ(c.no_target_limit, 3u);
  EXPECT_FALSE(c.drop_mode);
  EXPECT_FALSE(c.trace);
  c = publish_config_from("", "0", "", "1yes");
  EXPECT_TRUE(c.first_match);
  // A limit of 0 is raised to 1: a frame is withdrawn after one flip without a target at the
  // earliest.
  EXPECT_EQ(c.no_target_limit, 1u);
  EXPECT_TRUE(c.drop_mode);
  EXPECT_TRUE(c.trace);
  EXPECT_EQ(publish_config_from(nullptr, "5", nullptr, "0").no_target_limit, 5u);
  EXPECT_FALSE(publish_config_from(nullptr, "5", nullptr, "0").trace);
}

TEST_F(PublishTest, FirstFrameIsWrittenBeforeItsTextureIsAnnouncedAndAnUndrawnTargetIsNotCopiedAgain) {
  slots = {target(0x100, 640, 480), {true, kFlip, 1280, 480, 1, 2, 1, true}};
  // The texture keeps the target's full 1280x480, while the source size is halved across by the
  // factor of 2. The announcement follows the release, so the window is never told of a texture
  // that holds no frame yet.
  EXPECT_EQ(flip(), (Calls{"create 1280x480", "source 640x480", "acquire", "write 1 1280x480", "release",
                           "announce 1280x480", "serial"}));
  EXPECT_EQ(last, 1);
  EXPECT_FALSE(slots[1].drawn);
  EXPECT_TRUE(slots[0].drawn);  // not published, keeps its flag
  EXPECT_EQ(s.pub, 1u);
  EXPECT_TRUE(flip().empty());  // nothing drawn since: the window keeps the last frame
  EXPECT_EQ(last, -1);
  slots[1].drawn = true;
  // The size is unchanged, so the existing texture is written again with no creation or
  // announcement; the serial alone marks the new frame.
  EXPECT_EQ(flip(), (Calls{"source 640x480", "acquire", "write 1 1280x480", "release", "serial"}));
  EXPECT_EQ(s.pub, 2u);
}

TEST_F(PublishTest, TwoMatchingTargetsCountAsMultiAndTheLargerIsPublished) {
  slots = {target(kFlip, 320, 240), target(kFlip, 640, 480)};
  flip();
  EXPECT_EQ(last, 1);
  EXPECT_EQ(s.pub_multi, 1u);
  config.first_match = true;
  slots[0].drawn = true;
  EXPECT_EQ(flip()[0], "create+retire 320x240");  // the larger one was shown: kept until this holds a frame
  EXPECT_EQ(last, 0);
}

TEST_F(PublishTest, FlipsWithoutATargetWithdrawTheFrameAtTheLimitAndATargetBringsItBack) {
  slots = {target(kFlip, 640, 480)};
  flip();
  slots = {target(0x100, 640, 480)};
  // The first two misses leave the old frame showing; the third reaches the default limit of 3 and
  // withdraws it.
  EXPECT_TRUE(flip().empty());
  EXPECT_TRUE(flip().empty());
  EXPECT_EQ(flip(), (Calls{"withdraw", "release all"}));
  EXPECT_EQ(s.pub_nort, 3u);
  EXPECT_FALSE(s.exists);
  EXPECT_EQ(flip(), (Calls{"release all"}));  // nothing announced any more: no second withdrawal
  slots = {target(kFlip, 640, 480)};
  slots[0].drawn = false;  // even an undrawn target is shown again once the frame was withdrawn
  const Calls back = flip();
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), "create 640x480");
  // Index 5 follows create, source, acquire, write and release: a texture made after a withdrawal
  // has to be announced again.
  EXPECT_EQ(back[5], "announce 640x480");
  EXPECT_EQ(s.no_target_flips, 0u);
}

TEST_F(PublishTest, ASizeChangeKeepsTheOldTextureUntilTheNewOneHoldsAFrame) {
  slots = {target(kFlip, 640, 480)};
  flip();
  slots[0].drawn = true;
  EXPECT_EQ(flip(0, 2), (Calls{"create+retire 1280x960", "source 1280x960", "acquire", "write 0 1280x960", "release",
                               "announce 1280x960", "release retired", "serial"}));
  // The window holds the new texture at the next change: the old one stays announced and alive.
  slots[0].drawn = true;
  d.acquire_result = 0x102;
  // The new texture exists but was never written, so the flip ends at the failed acquire and the
  // retired one must stay.
  EXPECT_EQ(flip(0, 3), (Calls{"create+retire 1920x1440", "source 1920x1440", "acquire"}));
  EXPECT_TRUE(s.retired);
  d.acquire_result = 0;
  // No second creation: the waiting 1920x1440 texture is filled, and only after its announcement
  // is the retired one released. The slot was still marked drawn, since the skipped flip had not
  // published it.
  EXPECT_EQ(flip(0, 3), (Calls{"source 1920x1440", "acquire", "write 0 1920x1440", "release", "announce 1920x1440",
                               "release retired", "serial"}));
  EXPECT_FALSE(s.retired);
}

TEST_F(PublishTest, TheWindowHoldingTheMutexSkipsTheFrameAndAnAbandonedMutexRebuildsIt) {
  slots = {target(kFlip, 640, 480)};
  flip();
  slots[0].drawn = true;
  d.acquire_result = 0x102;  // timeout: the window is presenting
  EXPECT_EQ(flip(), (Calls{"source 640x480", "acquire"}));
  // A skipped frame keeps its flag, so the next flip tries it again.
  EXPECT_TRUE(slots[0].drawn);
  EXPECT_EQ(s.pub, 1u);
  EXPECT_TRUE(s.published);
  d.acquire_result = 0x80;  // abandoned on this side
  EXPECT_EQ(flip(), (Calls{"source 640x480", "acquire", "withdraw", "release all"}));
  d.acquire_result = 0;
  EXPECT_EQ(flip().front(), "create 640x480");
  EXPECT_EQ(s.pub, 2u);
  // The window saw it abandoned: the next flip withdraws and rebuilds before writing.
  note_keyed_mutex_abandoned(s);
  slots[0].drawn = true;
  const Calls rebuilt = flip();
  ASSERT_GE(rebuilt.size(), 3u);
  EXPECT_EQ(rebuilt[0], "withdraw");
  EXPECT_EQ(rebuilt[1], "release all");
  EXPECT_EQ(rebuilt[2], "create 640x480");
  // The request is used up by the rebuild; left set, it would tear the texture down on every flip.
  EXPECT_FALSE(s.abandoned.load());
}

TEST_F(PublishTest, DropModeAtSixtyPublishesOncePerPeriodAndRestartsAfterALateFrame) {
  config.drop_mode = true;
  slots = {target(kFlip, 640, 480)};
  // Marks the slot drawn each time, so a false result can come only from the pacing and not from
  // an undrawn target.
  auto at = [&](uint64_t now) {
    d.now = now;
    slots[0].drawn = true;
    flip(60);
    return last >= 0;
  };
  const uint64_t t0 = 1'000'000, p = kFreq / 60;
  EXPECT_TRUE(at(t0));
  EXPECT_FALSE(at(t0 + p - 1));  // less than a period after: dropped
  // Published at 1,010,300, yet the next deadline is 1,020,000 and not 1,020,300: small delays do
  // not add up and lower the rate.
  EXPECT_TRUE(at(t0 + p + 300));  // deadline t0 + p met; the next is t0 + 2p
  EXPECT_FALSE(at(t0 + 2 * p - 1));
  EXPECT_TRUE(at(t0 + 2 * p));
  EXPECT_EQ(s.drop_deadline, t0 + 3 * p);
  // The deadline was 1,030,000 and the time is 1,050,000. Stepping on by one period would leave it
  // in the past and let a burst of frames through, so it becomes 1,060,000.
  EXPECT_TRUE(at(t0 + 5 * p));  // late by more than a period: the schedule restarts from here
  EXPECT_EQ(s.drop_deadline, t0 + 6 * p);
  EXPECT_FALSE(at(t0 + 6 * p - 1));
  // Uncapped, nothing is dropped and the deadline is forgotten.
  d.now = t0 + 6 * p - 2;
  slots[0].drawn = true;
  flip(0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(s.drop_deadline, 0u);  // the limit changed: no deadline
}

TEST_F(PublishTest, ACreationFailureLogsOnceAndStopsPublicationForTheRun) {
  LogCapture log;
  d.create_ok = false;
  slots = {target(kFlip, 640, 480)};
  // Nothing had been announced, so the clean-up has no withdrawal.
  EXPECT_EQ(flip(), (Calls{"create 640x480", "release all"}));
  EXPECT_TRUE(s.failed);
  d.create_ok = true;
  slots[0].drawn = true;
  // Creation would succeed now, but the failure is remembered and no device call is made.
  EXPECT_TRUE(flip().empty());
  EXPECT_EQ(log.count("shared frame texture failed: the window shows guest memory"), 1u);
  EXPECT_FALSE(publish_announced(s));
}

TEST_F(PublishTest, ATextureIsAnnouncedOnlyWhileItHoldsAFrameAndPublicationWorks) {
  slots = {target(kFlip, 640, 480)};
  EXPECT_FALSE(publish_announced(s));
  flip();
  EXPECT_TRUE(publish_announced(s));
  // A new size whose texture cannot be made: the frame is withdrawn for the rest of the run.
  d.create_ok = false;
  slots = {target(kFlip, 800, 600)};
  flip();
  EXPECT_TRUE(s.failed);
  EXPECT_FALSE(publish_announced(s));
}

TEST_F(PublishTest, AFailedReleaseWithdrawsTheFrameAndTheNextFlipRebuildsIt) {
  slots = {target(kFlip, 640, 480)};
  d.release_ok = false;
  // The write went through but the release did not, so the frame is neither announced nor counted,
  // and its slot stays drawn for the next flip.
  EXPECT_EQ(flip(), (Calls{"create 640x480", "source 640x480", "acquire", "write 0 640x480", "release", "release all"}));
  EXPECT_EQ(s.pub, 0u);
  EXPECT_TRUE(slots[0].drawn);
  EXPECT_FALSE(publish_announced(s));
  d.release_ok = true;
  EXPECT_EQ(flip().front(), "create 640x480");
  EXPECT_EQ(s.pub, 1u);
  EXPECT_TRUE(publish_announced(s));
}

TEST_F(PublishTest, TraceLinesNameTheSkippedAndTheWrittenFrames) {
  LogCapture log;
  config.trace = true;
  slots = {target(kFlip, 640, 480)};
  // The first flip fails to acquire and must trace the result code as eight hex digits; the second
  // succeeds and traces serial 1 with the texture size.
  d.acquire_result = 0x102;
  flip();
  d.acquire_result = 0;
  flip();
  EXPECT_TRUE(log.contains("[QVX PRESENT] write va=03C00000 frame=7 acquire=00000102"));
  EXPECT_TRUE(log.contains("[QVX PRESENT] write serial=1 va=03C00000 frame=7 tex=640x480"));
}

}  // namespace
