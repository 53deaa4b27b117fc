// Whole voices rendered frame by frame into the WAV dump: each output is compared with a
// reference computed here from the voice's definition, and the dump's bytes are pinned by hash
// so that any later change of the rendering shows.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "tests/audio/apu_fixture.h"
#include "tests/audio/ima_reference.h"
#include "tests/support/temp_path.h"

namespace {

constexpr int FRAMES = 128;  // 16 periods, 4096 samples
constexpr int N_SAMPLES = FRAMES * APU_FRAME_SAMPLES;
constexpr uint32_t PCM16 = (1u << 28) | (1u << 30);
constexpr uint32_t LOOP = 1u << 25;
// Send volumes with every send silent (4095) but send 0 at full gain (0).
constexpr uint32_t SEND0_ONLY[3] = {0xFFFF000Fu, 0xFFFFFFFFu, 0xFFFFFFFFu};
constexpr double H = 0.70710677;

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

double sine(int i, double period, double amplitude) { return std::round(amplitude * std::sin(6.283185307179586 * i / period)); }

int expect_s16(double v) {
  v = v > 1.0 ? 1.0 : v < -1.0 ? -1.0 : v;
  return static_cast<int>(v * 32767.0);
}

// Every golden voice renders through both vector paths of the renderer (SSE2 and, where the
// processor has it, AVX2): both must give the pinned bytes.
class ApuGolden : public ApuVectorPathTest {
 protected:
  // Voice v's format, sends and buffer; started in list 0 with both envelopes off unless
  // `start_arg` says otherwise.
  void voice(uint32_t v, uint32_t fmt, uint32_t end, const uint32_t volumes[3], uint32_t bins = 0,
             uint32_t start_arg = 0) {
    method(0x2F8, v);
    method(0x300, bins);
    method(0x304, fmt);
    method(0x360, volumes[0]);
    method(0x364, volumes[1]);
    method(0x368, volumes[2]);
    method(0x3A0, 0);
    method(0x3A4, 0);
    method(0x3DC, end);
    method(0x31C, 0xFFFF);
    method(0x120, 1u << 16);
    method(0x124, v | start_arg);
  }
  void plant16(const std::vector<int16_t>& samples) { plant_bytes(sample_addr(0), samples.data(), samples.size() * 2); }

  // Renders FRAMES frames into the WAV dump and checks it against the reference (left, right of
  // sample i, full scale 1.0) within `tolerance` steps, then against the pinned hash.
  void check(const char* name, const std::function<std::pair<double, double>(int)>& reference, int tolerance,
             uint64_t pinned) {
    const std::string path = process_temp_path(std::string("apu_golden_") + name, ".wav");
    ASSERT_TRUE(wav_dump_open(path.c_str(), 0));
    run_frames(FRAMES);
    wav_dump_close();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + N_SAMPLES * 4);
    uint32_t data_size;
    std::memcpy(&data_size, &bytes[40], 4);
    EXPECT_EQ(data_size, static_cast<uint32_t>(N_SAMPLES * 4));
    int worst = 0, worst_at = -1;
    bool audible = false;
    for (int i = 0; i < N_SAMPLES; ++i) {
      int16_t got[2];
      std::memcpy(got, &bytes[44 + 4 * static_cast<size_t>(i)], 4);
      const auto [l, r] = reference(i);
      const int dl = std::abs(got[0] - expect_s16(l)), dr = std::abs(got[1] - expect_s16(r));
      if (std::max(dl, dr) > worst) {
        worst = std::max(dl, dr);
        worst_at = i;
      }
      audible |= got[0] != 0 || got[1] != 0;
    }
    EXPECT_TRUE(audible);
    EXPECT_LE(worst, tolerance) << "worst difference at sample " << worst_at;
    EXPECT_EQ(fnv1a(bytes), pinned) << std::hex << "0x" << fnv1a(bytes);
    std::remove(path.c_str());
  }

  std::vector<int16_t> tone(int n, double period, double amplitude) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(sine(i, period, amplitude));
    return x;
  }
};

TEST_P(ApuGolden, PcmVoice) {
  const auto x = tone(N_SAMPLES, 50, 16000);
  plant16(x);
  voice(70, PCM16 | LOOP, N_SAMPLES - 1, SEND0_ONLY);
  check("pcm", [&](int i) { return std::make_pair(x[static_cast<size_t>(i)] / 32768.0, 0.0); }, 1, 0xC55F4EAF0E7BD7D1ull);
}

TEST_P(ApuGolden, ImaAdpcmVoice) {
  std::mt19937 rng(11);
  std::vector<int16_t> decoded;
  for (int b = 0; b < N_SAMPLES / 64; ++b) {
    std::vector<uint8_t> block(36);
    for (auto& v : block) v = static_cast<uint8_t>(rng());
    block[2] = static_cast<uint8_t>(rng() % 40);
    plant_bytes(sample_addr(static_cast<uint32_t>(36 * b)), block.data(), 36);
    const auto ref = ima_reference(block, 1);
    decoded.insert(decoded.end(), ref.begin(), ref.begin() + 64);
  }
  voice(71, (2u << 30) | LOOP, N_SAMPLES - 1, SEND0_ONLY);
  check("adpcm", [&](int i) { return std::make_pair(decoded[static_cast<size_t>(i)] / 32768.0, 0.0); }, 1, 0x0E95F2450400B1F2ull);
}

// Attack over 2 x 16 frames, hold 16 frames, decay towards sustain 128; the gain of each frame
// ramps from the previous frame's gain.
TEST_P(ApuGolden, VolumeEnvelope) {
  const auto x = tone(N_SAMPLES, 64, 20000);
  plant16(x);
  method(0x2F8, 72);
  method(0x308, 2);                          // attack 2
  method(0x30C, (128u << 24) | (1u << 12) | 4);  // sustain 128, hold 1, decay 4
  voice(72, PCM16 | LOOP, N_SAMPLES - 1, SEND0_ONLY, 0, 2u << 28);
  std::vector<double> gain(FRAMES);
  int state = 2, t = 0;
  for (int f = 0; f < FRAMES; ++f) {
    double g = 0;
    if (state == 2) {
      const int a = 32;
      const double L = a >= t ? t * 255.0 / a : 255.0;
      if (t == a) state = 3, t = 16;
      else ++t;
      g = L / 255;
    } else if (state == 3) {
      g = 1;
      if (t > 0) --t;
      else state = 4, t = 4 * 16;
    } else if (state == 4) {
      const double L = 255 * std::pow(0.999888, (4.0 * 16 - t) * 4096 / 4);
      if (L <= 128.2) state = 5;
      else --t;
      g = L / 255;
    } else {
      g = 128.0 / 255;
    }
    gain[static_cast<size_t>(f)] = g;
  }
  check(
      "envelope",
      [&](int i) {
        const int f = i / 32, k = i % 32;
        const double g = gain[static_cast<size_t>(f)], p = f ? gain[static_cast<size_t>(f - 1)] : g;
        return std::make_pair(x[static_cast<size_t>(i)] / 32768.0 * (p + (k + 1) * (g - p) / 32), 0.0);
      },
      1, 0x53C5FF9DF03AA06Bull);
}

// Pitch +4096 (one octave up) reads every second input sample.
TEST_P(ApuGolden, PitchChange) {
  const auto x = tone(N_SAMPLES, 100, 12000);
  plant16(x);
  method(0x2F8, 73);
  method(0x37C, 4096u << 16);
  voice(73, PCM16 | LOOP, N_SAMPLES - 1, SEND0_ONLY);
  check("pitch", [&](int i) { return std::make_pair(x[static_cast<size_t>((2 * i) % N_SAMPLES)] / 32768.0, 0.0); }, 1,
        0xA259D04150A5AA8Aull);
}

// The resonant low-pass at cutoff 2^-1 and resonance 0.5, run here in double precision.
TEST_P(ApuGolden, Filter) {
  std::vector<int16_t> x = tone(N_SAMPLES, 9, 15000);
  const auto low = tone(N_SAMPLES, 200, 8000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(x[i] + low[i]);
  plant16(x);
  method(0x2F8, 74);
  method(0x318, 1u << 16);                            // filter mode 1
  method(0x374, (0x4000u << 16) | static_cast<uint16_t>(-4096));
  voice(74, PCM16 | LOOP, N_SAMPLES - 1, SEND0_ONLY);
  std::vector<double> y(x.size());
  const double F = 0.5, Q = 0.5, scale = std::sqrt(Q * 0.5 + 0.01);
  double band = 0, lowpass = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    band = band - band * band * band * 0.001;
    const double high = x[i] / 32768.0 * scale - lowpass - band * Q;
    band = high * F + band;
    lowpass = band * F + lowpass;
    y[i] = lowpass;
  }
  check("filter", [&](int i) { return std::make_pair(y[static_cast<size_t>(i)], 0.0); }, 2, 0xF94B40E9B3F25708ull);
}

// A one-tap left ear (delay 0) whose tap glides from 0 towards 1 by 1% per sample; the right ear
// is silent. Sends 0-3 of voices below 64 go to the HRTF submix bins.
TEST_P(ApuGolden, Hrtf) {
  const auto x = tone(N_SAMPLES, 40, 20000);
  plant16(x);
  method(0x160, 0);
  method(0x400, 0x7F);
  method(0x2C0, 0x03020100);
  voice(5, PCM16 | LOOP, N_SAMPLES - 1, SEND0_ONLY);
  method(0x2F8, 5);
  method(0x31C, 0);
  check(
      "hrtf",
      [&](int i) {
        const double tap = 1.0 - std::pow(0.99, i + 1);
        return std::make_pair(x[static_cast<size_t>(i)] / 32768.0 * tap, 0.0);
      },
      2, 0xE38FB6774687EACDull);
}

// A stereo voice: send 0 (left) to bin 0, send 1 (right) at -20 dB to bin 1, send 2 (left) to
// bin 20, send 3 (right) to bin 3 whose headroom halves it.
TEST_P(ApuGolden, MixBinSends) {
  const auto xl = tone(N_SAMPLES, 30, 14000), xr = tone(N_SAMPLES, 70, 9000);
  std::vector<int16_t> interleaved;
  for (int i = 0; i < N_SAMPLES; ++i) {
    interleaved.push_back(xl[static_cast<size_t>(i)]);
    interleaved.push_back(xr[static_cast<size_t>(i)]);
  }
  plant16(interleaved);
  method(0x20C, 1);
  const uint32_t volumes[3] = {0x500F000Fu, 0x000F000Fu, 0xFFFFFFFFu};
  const uint32_t bins = 0u | (1u << 5) | (20u << 10) | (3u << 16);
  voice(80, PCM16 | LOOP | (1u << 27) | (1u << 16), N_SAMPLES - 1, volumes, bins);
  check(
      "sends",
      [&](int i) {
        const double l = xl[static_cast<size_t>(i)] / 32768.0, r = xr[static_cast<size_t>(i)] / 32768.0;
        const double shared = l * 0.18 * H + r / 2 * 0.5;
        return std::make_pair(l + shared, r * 0.1 + shared);
      },
      1, 0xCBD0E49B5F4727F6ull);
}

// 256 voices at once, spread over the three lists, each a constant level into bin 0.
TEST_P(ApuGolden, TwoHundredFiftySixVoicesMixTogether) {
  std::vector<int16_t> dc(64, 100);
  plant16(dc);
  method(0x2C0, 0);
  for (uint32_t v = 0; v < APU_VOICES; ++v) {
    method(0x2F8, v);
    method(0x300, 0);
    method(0x304, PCM16 | LOOP);
    method(0x360, SEND0_ONLY[0]);
    method(0x364, SEND0_ONLY[1]);
    method(0x368, SEND0_ONLY[2]);
    method(0x3DC, 63);
    method(0x31C, 0xFFFF);
    method(0x120, (1u + v % 3) << 16);
    method(0x124, v);
  }
  const auto out = run_frames(8);
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out[0], expect_s16(256 * 100 / 32768.0));
  EXPECT_EQ(out[510], out[0]);
  EXPECT_EQ(s->counters.lock_skips.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, ApuGolden, ::testing::Bool(), ApuVectorPathTest::path_name);

}  // namespace
