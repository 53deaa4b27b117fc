// The HRTF filter's output bits depend on the order of its additions: the vector code must sum
// each ear's taps into four partial sums (taps k, k + 4, ...) joined as (0 + 1) + (2 + 3), the
// order recorded output was made with. A plain one-lane-at-a-time filter is the reference here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "audio/apu.h"

namespace {

void reference_hrtf(ApuHrtfState& h, float (*samples)[2]) {
  for (int i = 0; i < APU_FRAME_SAMPLES; ++i) {
    for (int ear = 0; ear < 2; ++ear)
      for (int k = 0; k < HRIR_TAPS; ++k) h.cur[ear][k] += (h.target[ear][k] - h.cur[ear][k]) * 0.01f;
    h.cur_delay += (h.target_delay - h.cur_delay) * 0.01f;
    for (int ear = 0; ear < 2; ++ear) {
      float* line = h.line[ear];
      line[h.pos] = line[h.pos + HRTF_LINE] = samples[i][ear];
      float D = ear == 0 ? h.cur_delay : -h.cur_delay;
      if (D < 0) D = 0;
      const int d = static_cast<int>(std::floor(D));
      const float f = D - static_cast<float>(d);
      const float* at = line + h.pos + HRTF_LINE - d;
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < HRIR_TAPS; ++k)
        acc[k & 3] += f == 0.0f ? h.cur[ear][k] * at[-k] : h.cur[ear][k] * (f * at[-k - 1] + (1.0f - f) * at[-k]);
      samples[i][ear] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
    h.pos = (h.pos + 1) % HRTF_LINE;
  }
}

// Random taps in [-1, 1) for both ears (the targets the current taps when at_target, random
// too otherwise), and the delay as both the current and the target one.
void random_taps(ApuHrtfState& h, std::mt19937& rng, bool at_target, float delay) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int ear = 0; ear < 2; ++ear)
    for (int k = 0; k < HRIR_TAPS; ++k) {
      h.cur[ear][k] = u(rng);
      h.target[ear][k] = at_target ? h.cur[ear][k] : u(rng);
    }
  h.cur_delay = h.target_delay = delay;
}

// One frame of random input, into both buffers.
void random_frame(std::mt19937& rng, float (*a)[2], float (*b)[2]) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < APU_FRAME_SAMPLES; ++i) a[i][0] = b[i][0] = u(rng), a[i][1] = b[i][1] = u(rng);
}

// One frame of input (in got and want alike) through voice v's filter and the one-lane filter (on
// `expect`): whether the output bits are the same.
bool same_output(ApuState& s, uint32_t v, ApuHrtfState& expect, float (*got)[2], float (*want)[2]) {
  hrtf_apply(s, v, got);
  reference_hrtf(expect, want);
  return std::memcmp(got, want, sizeof(float) * 2 * APU_FRAME_SAMPLES) == 0;
}

// same_output of one frame of random input.
bool same_frame(ApuState& s, uint32_t v, ApuHrtfState& expect, std::mt19937& rng) {
  float got[APU_FRAME_SAMPLES][2], want[APU_FRAME_SAMPLES][2];
  random_frame(rng, got, want);
  return same_output(s, v, expect, got, want);
}

TEST(ApuHrtfOrderTest, OutputBitsMatchTheOneLaneFilterForWholeAndFractionalDelays) {
  // Whole delays (both ears' taps read without interpolation) and fractional ones, either ear;
  // taps still gliding (filtered sample by sample) and taps at their targets (after one step
  // that changes nothing, filtered a frame at a time).
  // Both vector paths of the renderer (the 256-bit one where the processor has it).
  for (const bool avx2 : {false, true})
  for (const bool at_target : {false, true})
  for (const float delay : {0.0f, 17.0f, 42.0f, 3.37f, -25.81f, -42.0f})
  // The new entry's delay: the glide crosses whole delays several samples apart, and through 0
  // (where one ear's delay stops at 0) from the negative ones.
  for (const float new_delay : {9.5f, -41.75f}) {
    SCOPED_TRACE(new_delay);
    SCOPED_TRACE(delay);
    SCOPED_TRACE(at_target);
    SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
    auto s = std::make_unique<ApuState>();
    ApuHrtfState& h = s->vhost[5].hrtf;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    random_taps(h, rng, at_target, delay);
    ApuHrtfState expect = h;
    // Frames of random input through both filters: the same output, taps, line and position.
    auto compare_frames = [&](int frames, bool settled, const char* when) {
      for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(testing::Message() << when << ", frame " << frame);
        float got[APU_FRAME_SAMPLES][2], want[APU_FRAME_SAMPLES][2];
        random_frame(rng, got, want);
        hrtf_apply(*s, 5, got);
        reference_hrtf(expect, want);
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0);
        ASSERT_EQ(std::memcmp(h.cur, expect.cur, sizeof h.cur), 0);
        ASSERT_EQ(std::memcmp(h.line, expect.line, sizeof h.line), 0);
        ASSERT_EQ(h.pos, expect.pos);
        ASSERT_EQ(h.settled, settled);
      }
    };
    compare_frames(5, at_target, "first entry");
    // A new entry starts the glide again, from wherever the taps stand.
    for (int k = 0; k < HRIR_WORDS; ++k) s->hrir[7][k] = u(rng);
    s->hrir[7][HRIR_WORDS - 1] = new_delay;
    hrtf_set_entry(*s, 5, 7);
    std::memcpy(expect.target, h.target, sizeof h.target);
    expect.target_delay = h.target_delay;
    compare_frames(3, false, "after a new entry");
  }
  apu_use_avx2(true);
}

TEST(ApuHrtfOrderTest, TapsThatStopChangingPartWayThroughAFrameSettleAfterThatFrame) {
  // Each current tap 60 steps of a float from its target: the glide moves it one step a sample
  // until a hundredth of what is left rounds away (after about ten samples), so the first frame
  // ends with steps that change nothing and the next frame is filtered as settled.
  for (const bool avx2 : {false, true}) {
    SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
    auto s = std::make_unique<ApuState>();
    ApuHrtfState& h = s->vhost[4].hrtf;
    std::mt19937 rng(9);
    random_taps(h, rng, true, 3.5f);
    for (int ear = 0; ear < 2; ++ear)
      for (int k = 0; k < HRIR_TAPS; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &h.target[ear][k], sizeof bits);
        bits += 60;
        std::memcpy(&h.cur[ear][k], &bits, sizeof bits);
      }
    ApuHrtfState expect = h;
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(same_frame(*s, 4, expect, rng));
      ASSERT_EQ(std::memcmp(h.cur, expect.cur, sizeof h.cur), 0);
      ASSERT_TRUE(h.settled);
    }
  }
  apu_use_avx2(true);
}

TEST(ApuHrtfOrderTest, SettledFramesMatchTheOneLaneFilterAtEveryWritePosition) {
  // A frame of 32 advances the write position by 32 of 73, so 73 frames start at every position
  // once: the settled filter reads each ear's samples from the line or from a copy depending on
  // the position and the delay (the delays either side of where that changes are in the table).
  for (const bool avx2 : {false, true})
  for (const float delay : {0.0f, 10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 29.25f, 41.0f, 41.5f, -42.0f}) {
    SCOPED_TRACE(delay);
    SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
    auto s = std::make_unique<ApuState>();
    ApuHrtfState& h = s->vhost[2].hrtf;
    std::mt19937 rng(5);
    random_taps(h, rng, true, delay);
    h.settled = true;
    ApuHrtfState expect = h;
    for (int frame = 0; frame < HRTF_LINE + 3; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", position " << h.pos);
      ASSERT_TRUE(same_frame(*s, 2, expect, rng));
      ASSERT_EQ(std::memcmp(h.line, expect.line, sizeof h.line), 0);
      ASSERT_EQ(h.pos, expect.pos);
    }
  }
  apu_use_avx2(true);
}

TEST(ApuHrtfOrderTest, SettledFramesOfSignedZerosMatchTheOneLaneFilter) {
  // Products that are -0 (a zero sample and a negative tap, or -0 and a positive one) give the
  // one-lane filter's sums from zero +0 where they are all zero: input of +0, of -0, of zeros of
  // either sign, and of zeros with a few other samples among them, so that some partial sums and
  // some outputs are all zeros and others are not.
  for (const bool avx2 : {false, true})
  for (const float delay : {0.0f, 10.5f, -7.25f})
  for (const int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << (apu_use_avx2(avx2) ? "avx2" : "sse2") << ", delay " << delay << ", input " << kind);
    auto s = std::make_unique<ApuState>();
    ApuHrtfState& h = s->vhost[3].hrtf;
    std::mt19937 rng(23);
    random_taps(h, rng, true, delay);
    // The left ear's taps all negative, the right's all positive: a zero sample of either sign
    // makes every product of one ear -0.
    for (int ear = 0; ear < 2; ++ear)
      for (int k = 0; k < HRIR_TAPS; ++k)
        h.cur[ear][k] = h.target[ear][k] = ear == 0 ? -std::fabs(h.cur[ear][k]) : std::fabs(h.cur[ear][k]);
    h.settled = true;
    ApuHrtfState expect = h;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const auto sample = [&]() {
      switch (kind) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return rng() & 1 ? -0.0f : 0.0f;
        default: return rng() % 11 == 0 ? u(rng) : rng() & 1 ? -0.0f : 0.0f;
      }
    };
    // (From the fourth frame on the line holds nothing else.)
    for (int frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE(frame);
      float got[APU_FRAME_SAMPLES][2], want[APU_FRAME_SAMPLES][2];
      for (int i = 0; i < APU_FRAME_SAMPLES; ++i)
        for (int ear = 0; ear < 2; ++ear) got[i][ear] = want[i][ear] = sample();
      ASSERT_TRUE(same_output(*s, 3, expect, got, want));
    }
  }
  apu_use_avx2(true);
}

}  // namespace
