// The renderer's video settings: caps, widescreen factors, automatic switching and what a changed
// settings word releases.
#include <gtest/gtest.h>

#include "renderer/video_state.h"
#include "tests/support/guest_fixture.h"

namespace {

// The tests write the window, clock and custom aspect text here, fake_ops hands them to the code
// under test, and its release calls come back as counters. interp_bit starts at -1, so a setting
// never passed on differs from both 0 and 1.
struct Fake {
  int32_t w = 0, h = 0;
  bool window = false;
  uint32_t now = 1000;
  const char* custom = nullptr;
  int flushes = 0, samplers = 0, discards = 0, interp_bit = -1;
};
Fake g;

VideoStateOps fake_ops() {
  VideoStateOps o{};
  o.client_size = [](int32_t* w, int32_t* h) {
    *w = g.w;
    *h = g.h;
    return g.window;
  };
  o.tick_ms = [] { return g.now; };
  o.custom_aspect_text = [] { return g.custom; };
  o.flush_textures = [] { ++g.flushes; };
  o.reset_samplers = [] { ++g.samplers; };
  o.discard_targets = [] { ++g.discards; };
  o.set_interp_setting = [](uint32_t on) { g.interp_bit = int(on); };
  return o;
}

class VideoStateTest : public ::testing::Test {
 protected:
  // g outlives a test, so its counters and window are cleared here; s and ops are members of a
  // fixture that gtest builds anew for every test.
  void SetUp() override { g = Fake{}; }
  RendererVideoState s;
  VideoStateOps ops = fake_ops();
};

// Nothing is masked, so a value too wide for its field would spill into the next one. word(1, 2,
// 3, 1, 3, 2, 0) is 1 + 16 + 96 + 256 + 1536 + 8192 = 0x2771.
uint32_t word(uint32_t scale, uint32_t smaa, uint32_t aniso, uint32_t hires, uint32_t rate, uint32_t wide, uint32_t interp) {
  return scale | smaa << 3 | aniso << 5 | hires << 8 | rate << 9 | wide << 12 | interp << 15;
}

TEST_F(VideoStateTest, FactorsAreRoundedToSteps256AndCapped) {
  struct Case {
    uint32_t index;
    float factor;
  };
  // A factor is the aspect over 4:3 in whole 256ths: 16:9 gives 1.3333 x 256 = 341.33, so 341.
  // Such fractions are exact in a float, hence EXPECT_EQ. Index 1 is left out because it depends
  // on the window and the clock.
  const Case cases[] = {{0, 1.0f}, {2, 341.0f / 256}, {3, 307.0f / 256}, {4, 455.0f / 256}, {5, 1.0f}, {7, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(widescreen_for_index(s, ops, c.index), c.factor) << c.index;
  EXPECT_EQ(widescreen_factor_of_aspect(3.9f), 691.0f / 256);  // capped at 2.7
  EXPECT_EQ(widescreen_factor_of_aspect(1.0f), 1.0f);
  // The result is half the added width: (341/256 - 1) x 640 / 2 = 106.25, so 106; at 1280 wide,
  // 212.5 becomes 212.
  EXPECT_EQ(widescreen_extension(341.0f / 256, 640, 480, 1, 1), 106u);
  EXPECT_EQ(widescreen_extension(341.0f / 256, 1280, 960, 2, 2), 212u);
  EXPECT_EQ(widescreen_extension(341.0f / 256, 1280, 480, 0, 0), 0u);  // not the 640 x 480 surface
  EXPECT_EQ(widescreen_extension(1.0f, 640, 480, 1, 1), 0u);
}

TEST_F(VideoStateTest, CustomAspectParsing) {
  EXPECT_EQ(parse_custom_aspect("16:9"), 0.0f);  // the settings' own 16:9
  EXPECT_EQ(parse_custom_aspect("16:10"), 0.0f);
  EXPECT_EQ(parse_custom_aspect("2.335"), 0.0f);
  EXPECT_FLOAT_EQ(parse_custom_aspect("2.0"), 2.0f);
  EXPECT_FLOAT_EQ(parse_custom_aspect("32:9"), 32.0f / 9);
  EXPECT_EQ(parse_custom_aspect("1.2"), 0.0f);   // a bare number must be above 1.34
  EXPECT_EQ(parse_custom_aspect("4.5"), 0.0f);   // and at most 4
  EXPECT_EQ(parse_custom_aspect("-4:3"), 0.0f);
  EXPECT_EQ(parse_custom_aspect("wide"), 0.0f);
  EXPECT_EQ(parse_custom_aspect(nullptr), 0.0f);

  LogCapture log;
  g.custom = "2.0";
  // 2.0 over 4:3 is 1.5, exactly 384/256, so rounding to 256ths changes nothing.
  EXPECT_EQ(widescreen_for_index(s, ops, 0), 1.5f);  // replaces every setting
  EXPECT_EQ(widescreen_for_index(s, ops, 2), 1.5f);
  EXPECT_EQ(log.count("custom aspect 2.0000 from VEXLIN_QVX_WIDESCREEN"), 1u);
}

TEST_F(VideoStateTest, AutomaticFollowsTheWindowAfter300Ms) {
  s.widescreen = 1.0f;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 1.0f);  // no window: the current factor
  g.window = true;
  g.w = 1920;
  g.h = 1080;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 1.0f);  // new aspect: wait
  g.now += 299;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 1.0f);
  g.now += 1;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 341.0f / 256);
  // The lookup returns a factor without storing it, so the test stores it. The last check relies
  // on this: 455/256 was returned but not stored, and the current factor is still 341/256.
  s.widescreen = 341.0f / 256;
  // 1920 / 1081 is 1.7761 against 1.7778, a difference of 0.0017.
  g.h = 1081;  // within 0.002 of the seen aspect: no new wait
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 341.0f / 256);
  g.h = 1080;
  g.w = 2560;  // resized again: the factor holds for another 300 ms
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 341.0f / 256);
  g.now += 300;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 455.0f / 256);
  g.h = 0;
  EXPECT_EQ(widescreen_for_index(s, ops, 1), 341.0f / 256);  // unreadable: the current factor
}

TEST_F(VideoStateTest, ApplyReleasesOnlyWhatChanged) {
  LogCapture log;
  apply_video_settings(s, ops, word(0, 0, 0, 0, 1, 0, 1));
  EXPECT_EQ(s.fps_cap, 60u);
  EXPECT_EQ(g.interp_bit, 1);
  EXPECT_EQ(g.discards, 0);  // scale 1x, 4:3: as at start
  EXPECT_EQ(g.flushes + g.samplers, 0);

  // The counters run on through the whole test, so the expected values include the earlier steps.
  // Leaving anisotropy 1 costs a texture flush besides the sampler reset; the later step from 4 to
  // 8 does not.
  apply_video_settings(s, ops, word(0, 0, 2, 0, 6, 0, 0));  // anisotropy 1 -> 4
  EXPECT_EQ(s.fps_cap, 0u);
  EXPECT_EQ(g.interp_bit, 0);
  EXPECT_EQ(s.anisotropy, 4u);
  EXPECT_EQ(g.flushes, 1);
  EXPECT_EQ(g.samplers, 1);
  apply_video_settings(s, ops, word(0, 0, 3, 0, 6, 0, 0));  // 4 -> 8: samplers only
  EXPECT_EQ(g.flushes, 1);
  EXPECT_EQ(g.samplers, 2);
  apply_video_settings(s, ops, word(0, 0, 3, 1, 6, 0, 0));  // texture pack on
  EXPECT_EQ(g.flushes, 2);
  EXPECT_EQ(s.hires, 1u);
  EXPECT_EQ(g.discards, 0);

  apply_video_settings(s, ops, word(1, 2, 3, 1, 3, 2, 0));
  EXPECT_EQ(s.fps_cap, 144u);
  EXPECT_EQ(s.render_scale, 2u);
  EXPECT_EQ(s.widescreen, 341.0f / 256);
  EXPECT_EQ(s.smaa_on, 1u);
  EXPECT_EQ(g.discards, 1);
  EXPECT_EQ(s.targets_discarded, 1u);
  EXPECT_TRUE(log.contains("[QVX DX11] video: anti-aliasing SMAA Ultra"));
  EXPECT_TRUE(log.contains("[QVX DX11] video: render scale 2x, widescreen 1.332 (aspect 1.776)"));
  apply_video_settings(s, ops, word(1, 2, 3, 1, 3, 2, 0));
  EXPECT_EQ(g.discards, 1);  // unchanged word: nothing released
}

TEST_F(VideoStateTest, ScaleIndexBeyondTheTableIsFiveTimes) {
  for (uint32_t index : {4u, 5u, 7u}) {
    // A fresh state per index: with a shared one, the 5x left by index 4 would satisfy the later
    // checks.
    RendererVideoState t;
    apply_video_settings(t, ops, word(index, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(t.render_scale, 5u) << index;
  }
  const int before = g.discards;
  apply_video_settings(s, ops, word(4, 0, 0, 0, 0, 0, 0));
  // The words differ but both indexes resolve to 5x, and a release depends on the resolved scale.
  apply_video_settings(s, ops, word(7, 0, 0, 0, 0, 0, 0));  // still 5x: no second release
  EXPECT_EQ(g.discards, before + 1);
}

}  // namespace
