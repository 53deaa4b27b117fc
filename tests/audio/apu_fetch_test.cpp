// Sample fetch from guest memory: one-shot, looping and stream voices, PCM and IMA ADPCM, the
// resampler's fetch limit, and the list walk's bounds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <thread>

#include "tests/audio/apu_fixture.h"
#include "tests/audio/ima_reference.h"

namespace {

constexpr uint32_t PCM16_MONO = (1u << 28) | (1u << 30);
constexpr uint32_t ADPCM_MONO = 2u << 30;

class ApuFetch : public ApuTest {
 protected:
  void voice(uint32_t v, uint32_t fmt, uint32_t start, uint32_t end, uint32_t loop = 0) {
    method(0x2F8, v);
    method(0x304, fmt);
    method(0x3A0, start);
    method(0x3DC, end);
    method(0x3A4, loop);
    method(0x120, 1u << 16);
    method(0x124, v);
  }
  // Runs `body(step)` on both vector paths of the renderer (the 256-bit one where the processor
  // has it) for each step, with voices 3 (for the resampler) and 4 (for the plain loop) started
  // afresh on the same samples; the 256-bit path is chosen again at the end.
  template <class Body>
  void on_each_path(std::initializer_list<float> steps, uint32_t fmt, uint32_t end, uint32_t loop, Body body) {
    for (const bool avx2 : {false, true})
      for (const float step : steps) {
        SCOPED_TRACE(step);
        SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
        voice(3, fmt, 0, end, loop);
        voice(4, fmt, 0, end, loop);
        body(step);
      }
    apu_use_avx2(true);
  }
  void plant_ramp16(uint32_t offset, int count, int scale) {
    for (int i = 0; i < count; ++i) plant<int16_t>(sample_addr(offset + 2 * i), static_cast<int16_t>(i * scale));
  }
  float out[130][2];
};

TEST_F(ApuFetch, OneShotBufferPlaysToItsEndThenStopsAndNotifies) {
  plant_ramp16(0, 100, 100);
  voice(6, PCM16_MONO, 0, 99);
  ASSERT_EQ(vp_fetch(*s, 6, out, 64), 64);
  EXPECT_FLOAT_EQ(out[63][0], 6300 / 32768.0f);
  EXPECT_FLOAT_EQ(out[63][1], out[63][0]);  // mono: right = left
  EXPECT_TRUE(field(6, 84) & (1u << 21));
  ASSERT_EQ(vp_fetch(*s, 6, out, 64), 36);
  EXPECT_FLOAT_EQ(out[35][0], 9900 / 32768.0f);
  EXPECT_FALSE(field(6, 84) & (1u << 21));
  EXPECT_EQ(guest_read<uint8_t>(notify_addr(6, 0) + 15), 1);
  EXPECT_EQ(guest_read<uint8_t>(notify_addr(6, 0) + 14), 1);
  EXPECT_EQ(read(apureg::INTSTATUS) & 0x60, 0x60u);
}

TEST_F(ApuFetch, LoopingBufferReturnsToTheLoopPosition) {
  plant_ramp16(0x100, 20, 1000);
  voice(2, PCM16_MONO | (1u << 25), 0x100, 19, 10);
  ASSERT_EQ(vp_fetch(*s, 2, out, 20), 20);
  ASSERT_EQ(vp_fetch(*s, 2, out, 3), 3);
  EXPECT_FLOAT_EQ(out[0][0], 10000 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2][0], 12000 / 32768.0f);
  EXPECT_TRUE(field(2, 84) & (1u << 21));
}

// A run of 16-bit frames that crosses into the buffer's next page reads that page where the page
// table puts it, not the bytes that follow the first page in guest memory.
TEST_F(ApuFetch, SixteenBitFramesPastAPageEndComeFromTheNextPagesEntry) {
  constexpr uint32_t kMoved = 0x50000;  // buffer page 1 lives here, far from page 0
  method(0x804, 1);
  method(0x808, sample_addr(kMoved));
  for (int i = 0; i < 0x800; ++i) {
    plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(i + 1));
    plant<int16_t>(sample_addr(0x1000 + 2 * i), -5000);  // what a read past page 0 would find
    plant<int16_t>(sample_addr(kMoved + 2 * i), static_cast<int16_t>(20000 + i));
  }
  const struct {
    const char* name;
    uint32_t fmt;
    int channels;
  } cases[] = {{"mono", PCM16_MONO, 1}, {"stereo", PCM16_MONO | (1u << 27) | (1u << 16), 2}};
  for (const bool avx2 : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
      const uint32_t first = 0x800 / c.channels - 8;  // 8 frames before the page ends
      voice(7, c.fmt, 0, 0x1000);
      voice_field_set(*s, 7, 88, 0xFFFFFF, first);
      ASSERT_EQ(vp_fetch(*s, 7, out, 16), 16);
      for (int f = 0; f < 16; ++f)
        for (int ch = 0; ch < 2; ++ch) {
          const int sample = f * c.channels + (c.channels == 2 ? ch : 0);
          const int16_t want = f < 8 ? static_cast<int16_t>(first * c.channels + sample + 1)
                                     : static_cast<int16_t>(20000 + sample - 8 * c.channels);
          EXPECT_EQ(out[f][ch], want / 32768.0f) << "frame " << f << " channel " << ch;
        }
    }
  apu_use_avx2(true);
}

TEST_F(ApuFetch, StereoAndEightBitSamplesConvert) {
  plant<uint8_t>(sample_addr(0), 0);
  plant<uint8_t>(sample_addr(1), 192);
  voice(1, (1u << 27) | (1u << 16), 0, 0);  // unsigned 8-bit stereo, two samples per frame
  ASSERT_EQ(vp_fetch(*s, 1, out, 4), 1);
  EXPECT_FLOAT_EQ(out[0][0], -1.0f);
  EXPECT_FLOAT_EQ(out[0][1], 0.5f);
}

TEST_F(ApuFetch, PersistentStreamAlternatesItsTwoSegmentLists) {
  const uint32_t seg0 = base + SAMPLES + 0x2000, seg1 = base + SAMPLES + 0x3000;
  for (int i = 0; i < 4; ++i) {
    plant<int16_t>(seg0 + 2 * i, static_cast<int16_t>(100 + i));
    plant<int16_t>(seg1 + 2 * i, static_cast<int16_t>(200 + i));
  }
  plant<uint32_t>(base + SEGS + 0, seg0);
  plant<uint32_t>(base + SEGS + 4, 4);
  plant<uint32_t>(base + SEGS + 8, seg1);
  plant<uint32_t>(base + SEGS + 12, 4);
  method(0x2F8, 9);
  method(0x320, (0u << 8) | 1);
  method(0x35C, (1u << 8) | 1);
  voice(9, PCM16_MONO | (1u << 24) | (1u << 23), 0, 0);
  ASSERT_EQ(vp_fetch(*s, 9, out, 8), 4);
  EXPECT_FLOAT_EQ(out[3][0], 103 / 32768.0f);
  EXPECT_EQ(guest_read<uint8_t>(notify_addr(9, 0) + 15), 1);
  EXPECT_EQ(guest_read<uint8_t>(notify_addr(9, 1) + 15), 0);
  ASSERT_EQ(vp_fetch(*s, 9, out, 8), 4);
  EXPECT_FLOAT_EQ(out[0][0], 200 / 32768.0f);
  EXPECT_EQ(guest_read<uint8_t>(notify_addr(9, 1) + 15), 1);
  EXPECT_EQ(s->vstream[9].list, 0u);
  EXPECT_TRUE(field(9, 84) & (1u << 21));
}

std::vector<uint8_t> random_block(std::mt19937& rng, int bytes, int channels) {
  std::vector<uint8_t> b(static_cast<size_t>(bytes));
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  for (int c = 0; c < channels; ++c) b[static_cast<size_t>(4 * c + 2)] = static_cast<uint8_t>(rng() % 60);
  return b;
}

// ADPCM voices play 64 frames per block; a mono voice with two 36-byte blocks per block frame
// (72 bytes) decodes 137 samples per block, more than one 36-byte block holds. On both vector
// paths (the 256-bit one where the processor has it, chosen again at the end).
TEST_F(ApuFetch, AdpcmBlocksDecodeToTheImaReference) {
  struct Case {
    const char* name;
    uint32_t fmt;
    int bytes;
    int channels;
  };
  const Case cases[] = {{"mono", ADPCM_MONO, 36, 1},
                        {"mono, two blocks per frame", ADPCM_MONO | (1u << 16), 72, 1},
                        {"stereo", ADPCM_MONO | (1u << 27) | (1u << 16), 72, 2},
                        {"mono, 32 blocks per frame", ADPCM_MONO | (31u << 16), 36 * 32, 1}};
  std::mt19937 rng(7);
  uint32_t v = 20;
  for (const bool avx2 : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
      const auto b0 = random_block(rng, c.bytes, c.channels), b1 = random_block(rng, c.bytes, c.channels);
      plant_bytes(sample_addr(0), b0.data(), b0.size());
      plant_bytes(sample_addr(static_cast<uint32_t>(c.bytes)), b1.data(), b1.size());
      const auto r0 = ima_reference(b0, c.channels), r1 = ima_reference(b1, c.channels);
      voice(v, c.fmt, 0, 127);
      // The next voice's cache sits right behind this one's: a block decoded past the end of the
      // cache would show there.
      std::memset(&s->adpcm[v + 1], 0x5A, sizeof(AdpcmCache));
      for (int half = 0; half < 4; ++half) {
        ASSERT_EQ(vp_fetch(*s, v, out, 32), 32);
        const auto& ref = half < 2 ? r0 : r1;
        for (int i = 0; i < 32; ++i) {
          const size_t frame = static_cast<size_t>((half % 2) * 32 + i);
          EXPECT_EQ(out[i][0], ref[frame * static_cast<size_t>(c.channels)] / 32768.0f) << frame;
          EXPECT_EQ(out[i][1], ref[frame * static_cast<size_t>(c.channels) + static_cast<size_t>(c.channels - 1)] / 32768.0f);
        }
      }
      const auto* next = reinterpret_cast<const uint8_t*>(&s->adpcm[v + 1]);
      for (size_t i = 0; i < sizeof(AdpcmCache); ++i) ASSERT_EQ(next[i], 0x5A) << "byte " << i << " of the next cache";
      ++v;
    }
  apu_use_avx2(true);
}

// A block the voice's cache holds that the guest rewrites between two fetches decodes again:
// the cache compares every byte (a change that only one of its compares covers still shows).
TEST_F(ApuFetch, ACachedAdpcmBlockRewrittenBetweenFetchesDecodesAgain) {
  struct Case {
    const char* name;
    uint32_t fmt;
    int bytes;
    int channels;
    std::initializer_list<size_t> changed;  // bytes that decode into frames 32 .. 63
  };
  const Case cases[] = {{"mono", ADPCM_MONO, 36, 1, {19, 24, 35}},
                        {"stereo", ADPCM_MONO | (1u << 27) | (1u << 16), 72, 2, {39, 48, 71}},
                        {"mono, 32 blocks per frame", ADPCM_MONO | (31u << 16), 36 * 32, 1, {19, 35}}};
  std::mt19937 rng(11);
  uint32_t v = 20;
  for (const Case& c : cases)
    for (const size_t at : c.changed) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(at);
      auto block = random_block(rng, c.bytes, c.channels);
      plant_bytes(sample_addr(0), block.data(), block.size());
      const auto before = ima_reference(block, c.channels);
      voice(v, c.fmt, 0, 63);
      ASSERT_EQ(vp_fetch(*s, v, out, 32), 32);
      block[at] ^= 0x77;
      plant_bytes(sample_addr(0), block.data(), block.size());
      const auto ref = ima_reference(block, c.channels);
      const size_t ch = static_cast<size_t>(c.channels);
      ASSERT_NE(std::vector<int16_t>(before.begin() + 32 * ch, before.begin() + 64 * ch),
                std::vector<int16_t>(ref.begin() + 32 * ch, ref.begin() + 64 * ch))
          << "the change must reach the frames fetched";
      ASSERT_EQ(vp_fetch(*s, v, out, 32), 32);
      for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(out[i][0], ref[(32 + i) * ch] / 32768.0f) << 32 + i;
        EXPECT_EQ(out[i][1], ref[(32 + i) * ch + ch - 1] / 32768.0f) << 32 + i;
      }
      ++v;
    }
}

// A voice plays only a block's first 64 frames; the decoder itself gives every sample a block
// holds, including those of groups past the first 16 bytes' worth of a pass.
// The block decodes to the reference's samples and writes nothing past them, on both vector paths
// (the 256-bit one where the processor has it, chosen again at the end).
void expect_reference_decode(const std::vector<uint8_t>& block, int channels) {
  const auto ref = ima_reference(block, channels);
  for (const bool avx2 : {false, true}) {
    SCOPED_TRACE(apu_use_avx2(avx2) ? "avx2" : "sse2");
    std::vector<int16_t> out(ref.size() + 8, 0x5A5A);
    ASSERT_EQ(adpcm_decode_block(out.data(), block.data(), static_cast<int>(block.size()), channels) * channels,
              static_cast<int>(ref.size()));
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(out[i], ref[i]) << "sample " << i;
    for (size_t i = ref.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A) << "past the block, " << i;
  }
  apu_use_avx2(true);
}

TEST(ApuAdpcmDecode, EverySampleOfABlockMatchesTheImaReference) {
  const struct {
    int bytes, channels;
  } cases[] = {{36, 1}, {40, 1}, {72, 1}, {36 * 32, 1}, {72, 2}, {36 * 32, 2}};
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.channels << " channel(s)");
    expect_reference_decode(random_block(rng, c.bytes, c.channels), c.channels);
  }
}

// Blocks that hold the step index and the predictor at their limits for many nibbles in a row,
// which random bytes seldom do: quiet ones keep the index clamped at the first row, loud ones
// swing the predictor from one 16-bit limit to the other with the index at the last row.
TEST(ApuAdpcmDecode, BlocksAtTheLimitsMatchTheImaReference) {
  const struct {
    const char* name;
    uint8_t pred_high, index;
    uint8_t (*data)(size_t k);  // data byte k
  } patterns[] = {
      {"quiet at the first row", 0x00, 0, [](size_t k) -> uint8_t { return k % 2 ? 0x89 : 0x12; }},
      {"loud at the last row", 0x7F, 88, [](size_t k) -> uint8_t { return (k / 8) % 2 ? 0xFF : 0x77; }},
      {"loud from the first row", 0x80, 0, [](size_t k) -> uint8_t { return (k / 4) % 2 ? 0xEF : 0x67; }},
      {"header index past the last row", 0x40, 100, [](size_t k) -> uint8_t { return static_cast<uint8_t>(k * 37); }},
  };
  for (const auto& p : patterns)
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << channels << " channel(s)");
      std::vector<uint8_t> block(static_cast<size_t>(72 * channels));
      for (size_t k = 0; k < block.size(); ++k) block[k] = p.data(k);
      for (int c = 0; c < channels; ++c) {
        block[static_cast<size_t>(4 * c)] = 0xFF;
        block[static_cast<size_t>(4 * c + 1)] = p.pred_high;
        block[static_cast<size_t>(4 * c + 2)] = p.index;
      }
      expect_reference_decode(block, channels);
    }
}

TEST_F(ApuFetch, HighPitchFetchesAtMost130FramesPerCall) {
  plant_ramp16(0, 300, 10);
  voice(3, PCM16_MONO, 0, 299);
  ASSERT_EQ(vp_resample(*s, 3, out, 32, 1.0f / 8.0f), 16);
  for (int j = 0; j < 16; ++j) EXPECT_FLOAT_EQ(out[j][0], 80 * j / 32768.0f) << j;
}

// The resampler one output at a time, as a plain loop: the reference for the vector one.
struct PlainResampler {
  float prev[2] = {}, next[2] = {}, frac = 0;
  int primed = 0;
  int run(ApuState& s, uint32_t v, float (*out)[2], int count, float inverse_step) {
    const float step = inverse_step > 0 ? 1.0f / inverse_step : 1.0f;
    while (primed < 2) {
      float one[1][2];
      const int r = vp_fetch(s, v, one, 1);
      if (r <= 0) return r;
      float* dst = primed == 0 ? prev : next;
      dst[0] = one[0][0];
      dst[1] = one[0][1];
      ++primed;
      frac = 0;
    }
    const int need = static_cast<int>(std::floor((count - 1) * step + frac));
    float buf[RESAMPLE_MAX_FETCH][2];
    const int got = need > 0 ? vp_fetch(s, v, buf, need) : 0;
    const int avail = got > 0 ? got : 0;
    int used = 0;
    for (int j = 0; j < count; ++j) {
      while (frac >= 1.0f) {
        if (used >= avail) return j > 0 ? j : got > 0 ? 0 : -2;
        prev[0] = next[0];
        prev[1] = next[1];
        next[0] = buf[used][0];
        next[1] = buf[used][1];
        ++used;
        frac -= 1.0f;
      }
      out[j][0] = prev[0] + (next[0] - prev[0]) * frac;
      out[j][1] = prev[1] + (next[1] - prev[1]) * frac;
      frac += step;
    }
    return count;
  }
};

// Two looping voices on the same samples, one through the resampler and one through the plain
// loop: the same outputs and the same position, bit for bit, also where a loop end falls inside
// a frame (the fetch stops there and the rest of the frame comes from the loop start).
TEST_F(ApuFetch, ResamplerMatchesOneOutputAtATimeAcrossLoopEnds) {
  std::mt19937 rng(5);
  for (int i = 0; i < 64; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(rng()));
  on_each_path({0.37f, 0.8125f, 1.3f, 2.71f, 4.9f}, PCM16_MONO | (1u << 25), 37, 5, [&](float step) {
    PlainResampler plain;
    for (int call = 0; call < 40; ++call) {
      SCOPED_TRACE(call);
      float want[32][2];
      const int count = 32 - call % 7;
      const int n = plain.run(*s, 4, want, count, 1.0f / step);
      ASSERT_EQ(vp_resample(*s, 3, out, count, 1.0f / step), n);
      ASSERT_EQ(std::memcmp(out, want, sizeof(float) * 2 * static_cast<size_t>(std::max(n, 0))), 0);
      const VoiceHostRecord& h = s->vhost[3];
      ASSERT_EQ(std::memcmp(&h.frac, &plain.frac, sizeof h.frac), 0);
      ASSERT_EQ(std::memcmp(h.prev, plain.prev, sizeof h.prev), 0);
      ASSERT_EQ(std::memcmp(h.next, plain.next, sizeof h.next), 0);
      ASSERT_EQ(field(3, 88) & 0xFFFFFF, field(4, 88) & 0xFFFFFF);
    }
  });
}

// A voice switched from stereo to mono while it plays: the frames its position lies between
// still hold two different channels, and the outputs blended from them keep both (as the plain
// loop does), on both vector paths; the later outputs are mono.
TEST_F(ApuFetch, AVoiceTurnedMonoMidPlayBlendsTheStereoFramesItHolds) {
  std::mt19937 rng(9);
  for (int i = 0; i < 256; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(rng()));
  constexpr uint32_t kStereo = PCM16_MONO | (1u << 27) | (1u << 16);
  on_each_path({0.37f, 1.3f}, kStereo | (1u << 25), 60, 0, [&](float step) {
    PlainResampler plain;
    for (int call = 0; call < 6; ++call) {
      SCOPED_TRACE(call);
      if (call == 1) {
        for (const uint32_t v : {3u, 4u}) {
          method(0x2F8, v);
          method(0x304, PCM16_MONO | (1u << 25));
        }
      }
      float want[32][2];
      const int n = plain.run(*s, 4, want, 32, 1.0f / step);
      ASSERT_EQ(vp_resample(*s, 3, out, 32, 1.0f / step), n);
      ASSERT_GT(n, 0);
      ASSERT_EQ(std::memcmp(out, want, sizeof(float) * 2 * static_cast<size_t>(n)), 0);
      if (call == 1) {
        EXPECT_NE(out[0][0], out[0][1]);  // the held frames were stereo
      }
    }
  });
}

TEST_F(ApuFetch, ListWalkEndsAtForeignLinksAndAfter256Voices) {
  LogCapture log;
  method(0x120, 1u << 16);
  method(0x124, 4);
  voice_field_set(*s, 4, 124, 0xFFFF, 300);  // a link past the voice table
  method(0x140, 4 | (1u << 18));             // paused: walked, not rendered
  std::memset(s->bins, 0, sizeof s->bins);
  vp_process_lists(*s);
  EXPECT_TRUE(log.contains("links voice 300"));

  voice_field_set(*s, 4, 124, 0xFFFF, 4);  // a cycle
  vp_process_lists(*s);
  EXPECT_EQ(read(apureg::LIST0HEAD + 4), 4u);
}

// A voice the guest holds locked is left out of the frame (its position stays, a skip counts) and
// its spin lock released, while the voices around it render; a lock the guest lets go while the
// walk waits for it renders the voice in that frame. A guest that moves the voice records
// (VOICEBASE) during the wait has the voices from there on read and written where they moved to.
TEST_F(ApuFetch, TheListWalkSkipsAVoiceTheGuestHoldsLockedAndRendersItOnceReleased) {
  constexpr uint32_t kMoved = 0xC0000;  // a copy of the voice records, past the samples read here
  const auto position = [&](uint32_t v) { return field(v, 88) & 0xFFFFFF; };
  const auto position_at = [&](uint32_t records, uint32_t v) {
    return guest_read<uint32_t>(base + records + 128 * v + 88) & 0xFFFFFF;
  };
  const auto lock = [&](bool on) {
    method(0x2F8, 5);
    method(0x2FC, on ? 1 : 0);
  };
  enum Guest { kHolds, kReleases, kMovesAndReleases };
  for (const Guest guest_does : {kHolds, kReleases, kMovesAndReleases}) {
    SCOPED_TRACE(guest_does);
    const bool wait = guest_does != kHolds, move = guest_does == kMovesAndReleases;
    ScopedEnv limit("VEXLIN_APU_LOCK_WAIT_US", wait ? "20000000" : "0");
    reset_subsystem_set();
    for (const uint32_t v : {3u, 5u, 6u}) voice(v, PCM16_MONO | (1u << 25), 0, 4000);  // list 0: 6, 5, 3
    lock(true);
    const uint32_t skips = s->counters.lock_skips.load(), waits = s->counters.lock_waits.load();
    std::atomic<bool> walked{false};
    std::thread guest;
    if (wait)
      guest = std::thread([&] {
        while (s->counters.lock_waits.load() == waits && !walked.load()) std::this_thread::yield();
        if (move) {
          std::memcpy(g2h(base + kMoved), g2h(base + VOICES), 128 * APU_VOICES);
          // There voice 3 plays an octave up (pitch offset 4096).
          const uint32_t link = guest_read<uint32_t>(base + kMoved + 128 * 3 + 124) & 0xFFFF;
          guest_write<uint32_t>(base + kMoved + 128 * 3 + 124, (4096u << 16) | link);
          write(apureg::VOICEBASE, base + kMoved);
        }
        lock(false);
      });
    std::memset(s->bins, 0, sizeof s->bins);
    vp_process_lists(*s);
    walked.store(true);
    if (guest.joinable()) guest.join();
    const uint32_t moved = position(6);
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(position(3), move ? 64u : moved);  // an octave up a frame reads 64 frames, else 33
    EXPECT_EQ(position(5), wait ? moved : 0u);
    EXPECT_EQ(s->counters.lock_skips.load() - skips, wait ? 0u : 1u);
    for (const uint32_t v : {3u, 5u, 6u}) EXPECT_EQ(s->spin[v].load(), 0u) << v;
    if (move) {
      // Voice 6 rendered before the move; 5 and 3 after it, in the records' new place only.
      EXPECT_EQ(position_at(VOICES, 6), moved);
      EXPECT_EQ(position_at(VOICES, 5), 0u);
      EXPECT_EQ(position_at(VOICES, 3), 0u);
      std::memcpy(g2h(base + VOICES), g2h(base + kMoved), 128 * APU_VOICES);
      write(apureg::VOICEBASE, base + VOICES);
    }
    if (!wait) {
      lock(false);
      vp_process_lists(*s);
      EXPECT_EQ(position(5), moved);
      EXPECT_EQ(s->counters.lock_skips.load() - skips, 1u);
    }
    for (const uint32_t v : {3u, 5u, 6u}) voice_off(*s, v);
    write(apureg::LIST0HEAD, 0xFFFF);
  }
  reset_subsystem_set();
}

}  // namespace

namespace {

// A voice that links to itself is rendered 256 times in a frame (the walk's bound), each time
// carrying on from the last: its resampler, filter and HRTF as 256 renders one after the other
// leave them, and the bins as those renders fill them.
TEST_F(ApuFetch, AVoiceListedAgainRendersAgainAfterItsTurnBefore) {
  std::mt19937 rng(11);
  for (int i = 0; i < 4096; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(rng()));
  method(0x160, 1);  // HRIR entry 1: random taps, a fractional delay
  for (uint32_t m = 0x400; m <= 0x43C; m += 4) method(m, rng() & 0x0FFF7F7Fu);
  for (const uint32_t v : {7u, 9u}) {
    voice(v, PCM16_MONO | (1u << 25), 0, 4000, 0);
    method(0x2F8, v);
    method(0x37C, 1500u << 16);                         // a pitch above the output rate
    method(0x318, 1u << 16);                            // the filter on
    method(0x374, (0x6000u << 16) | 0xF000u);
    method(0x31C, 1);
  }
  write(apureg::LIST0HEAD, 7);
  voice_field_set(*s, 7, 124, 0xFFFF, 7);
  for (int l = 1; l < 3; ++l) write(apureg::LIST0HEAD + 12 * l, 0xFFFF);

  std::memset(s->bins, 0, sizeof s->bins);
  vp_process_lists(*s);
  float listed[APU_BINS][APU_FRAME_SAMPLES];
  std::memcpy(listed, s->bins, sizeof listed);

  std::memset(s->bins, 0, sizeof s->bins);
  for (int k = 0; k < APU_VOICES; ++k) vp_render_voice(*s, 9);
  EXPECT_EQ(std::memcmp(listed, s->bins, sizeof listed), 0);
  EXPECT_EQ(field(7, 88) & 0xFFFFFF, field(9, 88) & 0xFFFFFF);
  EXPECT_EQ(std::memcmp(&s->vhost[7].filter, &s->vhost[9].filter, sizeof s->vhost[7].filter), 0);
  EXPECT_NE(listed[0][APU_FRAME_SAMPLES - 1], 0.0f);
}

}  // namespace

namespace {

// The filter states a voice keeps between frames (each channel's high, band and low, and the notch
// and peak made from them) as a batch's filter pass leaves them on the 256-bit path are those the
// 128-bit path leaves for a twin of each voice rendered alone: the same format, samples, pitch and
// filter words. The passes: six voices (two vectors of lanes, two voices' lanes left empty) and
// fourteen (four vectors, two left empty).
TEST_F(ApuFetch, FilterStatesOfABatchPassMatchTheTwinsRenderedAloneOnTheOtherPath) {
  if (!apu_use_avx2(true)) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 rng(17);
  for (int i = 0; i < 32768; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(rng()));
  constexpr uint32_t kPass = 70, kTwin = 90;  // no HRTF above voice 63
  for (const uint32_t voices : {6u, 14u}) {
    SCOPED_TRACE(voices);
    for (uint32_t k = 0; k < voices; ++k) {
      const uint32_t fmt = PCM16_MONO | (1u << 25) | (k % 2 ? (1u << 27) | (1u << 16) : 0);
      const uint32_t filter[2] = {
          static_cast<uint32_t>(rng() % 0x8000) << 16 | static_cast<uint16_t>(-static_cast<int>(rng() % 9000)),
          static_cast<uint32_t>(rng() % 0x8000) << 16 | static_cast<uint16_t>(-static_cast<int>(rng() % 9000))};
      const uint32_t pitch = static_cast<uint32_t>(static_cast<int>(rng() % 8192) - 4096) << 16;
      for (const uint32_t v : {kPass + k, kTwin + k}) {
        voice(v, fmt, 0x1000 * k, 4000);
        method(0x2F8, v);
        method(0x318, 1u << 16);  // filter mode 1
        method(0x374, filter[0]);
        method(0x378, filter[1]);
        method(0x37C, pitch);
        method(0x360, 0x10001000u);
      }
    }
    // List 0 holds the pass's voices alone; the twins are rendered one by one.
    write(apureg::LIST0HEAD, kPass);
    for (uint32_t k = 0; k < voices; ++k)
      voice_field_set(*s, kPass + k, 124, 0xFFFF, k + 1 < voices ? kPass + k + 1 : 0xFFFF);
    for (int l = 1; l < 3; ++l) write(apureg::LIST0HEAD + 12 * l, 0xFFFF);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      apu_use_avx2(true);
      vp_process_lists(*s);
      apu_use_avx2(false);
      for (uint32_t k = 0; k < voices; ++k) vp_render_voice(*s, kTwin + k);
      for (uint32_t k = 0; k < voices; ++k) {
        SCOPED_TRACE(k);
        const ApuFilterState* pass = s->vhost[kPass + k].filter;
        const ApuFilterState* twin = s->vhost[kTwin + k].filter;
        EXPECT_NE(pass[0].low, 0.0f);
        EXPECT_EQ(std::memcmp(pass, twin, sizeof s->vhost[0].filter), 0);
      }
    }
  }
  apu_use_avx2(true);
}

}  // namespace

namespace {

// A voice record that does not lie in one run of guest RAM (it crosses the 64 MB wrap: its first
// half in the last 64 bytes of RAM, its second at address 0) is read and written word by word
// through the translation, and renders what the same voice renders from a record in one run.
class ApuFetch64 : public ApuFetch {
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig l = ApuFetch::layout();
    l.ram_size = 64u << 20;
    return l;
  }
};

TEST_F(ApuFetch64, AVoiceRecordAcrossTheWrapRendersAsOneInARun) {
  constexpr uint32_t kWrap = 64u << 20, v = 7;
  ASSERT_EQ(xbox_ram_size(), kWrap);
  // The bytes the record takes (the top of the boot stack's page, unused here, and page 0, never
  // handed out), put back at the end.
  uint8_t saved[2][64];
  std::memcpy(saved[0], g2h(kWrap - 64), 64);
  std::memcpy(saved[1], g2h(0), 64);
  std::memset(g2h(0), 0, 64);  // cleared, as the record in one run starts
  std::mt19937 rng(5);
  for (int i = 0; i < 4096; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(rng()));
  const auto render = [&](uint32_t voicebase) {
    write(apureg::VOICEBASE, voicebase);
    write(apureg::LIST0HEAD, 0xFFFF);  // the voice starts alone in list 0
    voice(v, PCM16_MONO | (1u << 25), 0, 3000, 0);
    method(0x2F8, v);
    method(0x37C, 1500u << 16);  // a pitch above the output rate
    method(0x318, 1u << 16);     // the filter on
    method(0x374, (0x6000u << 16) | 0xF000u);
    method(0x31C, 0xFFFF);  // no HRTF
    std::vector<float> bins;
    for (int frame = 0; frame < 3; ++frame) {
      std::memset(s->bins, 0, sizeof s->bins);
      vp_process_lists(*s);
      bins.insert(bins.end(), &s->bins[0][0], &s->bins[0][0] + APU_BINS * APU_FRAME_SAMPLES);
    }
    bins.push_back(static_cast<float>(field(v, 88) & 0xFFFFFF));  // the position written back
    return bins;
  };
  const std::vector<float> in_run = render(base + VOICES);
  const std::vector<float> across = render(kWrap - 64 - 128 * v);
  // The record's word 88 (its position) went to address 24, past the wrap.
  uint32_t w88;
  std::memcpy(&w88, g2h(24), 4);
  EXPECT_EQ(w88 & 0xFFFFFF, static_cast<uint32_t>(across.back()));
  std::memcpy(g2h(kWrap - 64), saved[0], 64);
  std::memcpy(g2h(0), saved[1], 64);
  EXPECT_GT(in_run.back(), 0.0f);
  EXPECT_GT(std::count_if(in_run.begin(), in_run.end() - 1, [](float x) { return x != 0.0f; }), 2 * APU_FRAME_SAMPLES);
  EXPECT_EQ(in_run, across);
}

}  // namespace
