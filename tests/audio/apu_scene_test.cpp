// A busy scene through the whole voice processor, its mix bins pinned bit for bit: 256 voices of
// every sample format, buffer and stream voices, one-shots ending mid-frame, pitches from far
// below to far above the output rate (with gliding pitch envelopes), volume envelopes and
// releases, every filter mode, moving HRTF voices, sends with changing gains into headroomed
// bins, a bin-input voice and voices rendered twice in one frame. Each frame's 32 bins are hashed
// as they stand after the list walk, so any change in what the renderer computes, or in the order
// it adds into a bin, shows; both vector paths must give the same hash.
#include <cstring>
#include <random>

#include "tests/audio/apu_fixture.h"

namespace {

constexpr int SCENE_FRAMES = 240;

uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

class ApuScene : public ApuVectorPathTest {
 protected:
  // Voice v of the scene: its format, data, pitch, envelopes, filter, HRTF entry and sends, all
  // drawn from `rng`, then started at the head of list 0 or 1.
  void build_voice(uint32_t v, std::mt19937& rng) {
    const uint32_t kind = v % 9;
    // size (bits 28-29), container (30-31), stereo (27), samples per frame - 1 (16-20)
    static constexpr uint32_t kFormats[9] = {
        (1u << 28) | (1u << 30),                          // 16-bit mono
        (1u << 28) | (1u << 30) | (1u << 27) | (1u << 16),  // 16-bit stereo
        2u << 30,                                         // ADPCM mono
        0,                                                // 8-bit mono
        (2u << 28) | (3u << 30) | (1u << 27) | (1u << 16),  // 24-bit stereo
        (3u << 28) | (3u << 30),                          // 32-bit mono
        (2u << 30) | (1u << 27) | (1u << 16),               // ADPCM stereo
        (1u << 28) | (1u << 30) | (1u << 24) | (1u << 23),  // persistent 16-bit stream
        (2u << 30) | (1u << 24) | (1u << 23),               // persistent ADPCM stream
    };
    uint32_t fmt = kFormats[kind];
    const bool one_shot = kind < 7 && rng() % 5 == 0;
    if (kind < 7 && !one_shot) fmt |= 1u << 25;
    fmt |= (rng() % 32) | (rng() % 32) << 5;  // sends 6 and 7
    method(0x2F8, v);
    method(0x300, (rng() % 32) | (rng() % 32) << 5 | (rng() % 32) << 10 | (rng() % 32) << 16 | (rng() % 32) << 21 |
                      (rng() % 32) << 26);
    method(0x304, fmt);
    // Pitch envelope amount (signed byte) on a third of the voices, with a short attack.
    const uint32_t amount = v % 3 == 0 ? (rng() & 0xFF) << 24 : 0;
    method(0x308, amount | (rng() % 8) /* volume attack */ | (rng() % 3) << 12 /* delay */);
    method(0x30C, (rng() % 6) | (rng() % 3) << 12 | (rng() & 0xFF) << 24);  // decay, hold, sustain
    method(0x310, 1 + rng() % 6);                                              // pitch attack
    method(0x314, (rng() % 4) | (rng() % 3) << 12 | (rng() & 0xFF) << 24);
    method(0x318, (rng() % 4) << 16 | (rng() % 5));  // filter mode, pitch release
    method(0x374, static_cast<uint32_t>(rng() % 0x8000) << 16 | static_cast<uint16_t>(-static_cast<int>(rng() % 9000)));
    method(0x378, static_cast<uint32_t>(rng() % 0x8000) << 16 | static_cast<uint16_t>(-static_cast<int>(rng() % 9000)));
    // Pitches: mostly within two octaves, some exactly the output rate, an octave, or far away.
    static constexpr int kPitches[6] = {0, 4096, -4096, 11000, -20000, 2048};
    const int pitch = v % 7 == 0 ? kPitches[(v / 7) % 6] : static_cast<int>(rng() % 16384) - 8192;
    method(0x37C, static_cast<uint32_t>(pitch) << 16);
    method(0x360, rng() & 0xFFFF0FFFu);
    method(0x364, rng());
    method(0x368, v % 11 == 0 ? 0xFFFFFFFFu : rng());
    method(0x36C, 0);
    if (kind >= 7) {
      // Two lists of two segments each over the sample area.
      const uint32_t first = 4 * (v - kind);  // segment table entries of this voice
      method(0x190, first);
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t length = 40 + rng() % 300;
        method(0x600 + 8 * k, sample_addr(rng() % 0xE0000));
        method(0x604 + 8 * k, length | (kind == 8 ? 2u << 16 : 0));
      }
      method(0x320, (first << 8) | 2);
      method(0x35C, ((first + 2) << 8) | 2);
    } else {
      method(0x3A0, rng() % 0xE0000);
      method(0x3A4, rng() % 40);
      method(0x3DC, one_shot ? 30 + rng() % 200 : 60 + rng() % 3000);
    }
    method(0x31C, v < 64 && rng() % 4 != 0 ? rng() % 4 : 0xFFFF);
    method(0x120, (1u + rng() % 2) << 16);
    // Volume and pitch envelopes start in any of off, delay, attack or hold.
    method(0x124, v | (rng() % 4) << 28 | (rng() % 4) << 24);
  }

  void build_scene() {
    std::mt19937 rng(21);
    for (uint32_t off = 0; off < (AREA_PAGES << 12) - SAMPLES; off += 4) plant<uint32_t>(sample_addr(off), rng());
    for (uint32_t e = 0; e < 4; ++e) {
      method(0x160, e);
      for (uint32_t m = 0x400; m <= 0x43C; m += 4) method(m, rng());
    }
    method(0x2C0, 0x03020100u | (rng() % 32) << 24);
    method(0x280, 1);
    for (uint32_t b = 0; b < 32; ++b) method(0x200 + 4 * b, rng() % 3);
    for (uint32_t v = 0; v < APU_VOICES; ++v)
      if (v != BIN_INPUT) build_voice(v, rng);
    // A bin-input voice in list 2 reads bin 9 as the voices before it left it and clears it.
    method(0x2F8, BIN_INPUT);
    method(0x300, 20u | 21u << 5);
    method(0x304, (1u << 21) | (1u << 26) | (9u << 16));
    method(0x360, 0x00100010u);
    method(0x364, 0xFFFFFFFFu);
    method(0x368, 0xFFFFFFFFu);
    method(0x120, 3u << 16);
    method(0x124, BIN_INPUT);
  }

  // What the game changes between frames: pitches, volumes, HRTF entries, releases and restarts.
  void change(int frame, std::mt19937& rng) {
    for (int k = 0; k < 6; ++k) {
      const uint32_t v = rng() % APU_VOICES;
      if (v == BIN_INPUT) continue;
      method(0x2F8, v);
      switch (rng() % 6) {
        case 0: method(0x37C, (rng() % 16384 - 8192) << 16); break;
        case 1: method(0x360, rng()); break;
        case 2: method(0x31C, rng() % 4); break;
        case 3: method(0x12C, v); break;
        case 4: method(0x124, v | (rng() % 3) << 28); break;
        default: method(0x374, rng()); break;
      }
    }
    // From frame 60 list 2 starts inside list 0, so the rest of list 0 renders twice a frame.
    if (frame == 60) {
      const uint32_t second = voice_word(*s, read(apureg::LIST0HEAD) & 0xFFFF, 124) & 0xFFFF;
      write(apureg::LIST0HEAD + 2 * apureg::LIST_STRIDE, second);
    }
  }

  static constexpr uint32_t BIN_INPUT = 200;
};

TEST_P(ApuScene, EveryFramesMixBinsKeepTheirBits) {
  build_scene();
  std::mt19937 rng(7);
  uint64_t h = 0xcbf29ce484222325ull;
  int active_at_end = 0;
  for (int frame = 0; frame < SCENE_FRAMES; ++frame) {
    if (frame % 4 == 3) change(frame, rng);
    std::memset(s->bins, 0, sizeof s->bins);
    vp_process_lists(*s);
    h = fnv1a(h, s->bins, sizeof s->bins);
  }
  for (uint32_t v = 0; v < APU_VOICES; ++v) {
    const uint32_t pos = field(v, 88) & 0xFFFFFF;
    h = fnv1a(h, &pos, sizeof pos);
    h = fnv1a(h, &s->vhost[v].frac, sizeof(float));
    active_at_end += (field(v, 84) >> 21) & 1;
  }
  // The scene really plays: most voices still active, some one-shots ended.
  EXPECT_GT(active_at_end, 150);
  EXPECT_LT(active_at_end, APU_VOICES);
  EXPECT_EQ(h, 0x4ce8ff77e890062eull) << std::hex << "0x" << h;
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, ApuScene, ::testing::Bool(), ApuVectorPathTest::path_name);

}  // namespace
