// A playing voice's sends follow every change of what sets them: the send volumes, the send bins
// (record words and the HRTF bins), the bins' headroom, the HRTF headroom and the HRTF itself
// (turned on or off). The renderer keeps a voice's send plan from frame to frame, so a change it
// failed to notice would leave the bins as they were. One voice plays a constant level; after each change has ramped in (one frame), each
// bin must hold exactly what the previous steady frame's bins say it should: a send moved to
// another bin takes its level there, swapped volumes swap levels, one step more headroom halves.
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/audio/apu_fixture.h"

namespace {

using Bins = std::array<std::array<float, APU_FRAME_SAMPLES>, APU_BINS>;

// Volumes (attenuation steps) of sends 0-7, all different, and the record words that hold them:
// sends 0-5 take 12 bits each, sends 6 and 7 are spread over the low nibbles of the three words.
constexpr uint32_t kVolume[8] = {0, 40, 80, 120, 160, 200, 240, 280};
constexpr uint32_t volume_word(uint32_t a, uint32_t b, int nibble) {
  return (a << 4) | (b << 20) | ((kVolume[6] >> (4 * nibble)) & 0xF) | (((kVolume[7] >> (4 * nibble)) & 0xF) << 16);
}
constexpr uint32_t PCM16_LOOP = (1u << 28) | (1u << 30) | (1u << 25);
constexpr uint32_t kVoice = 5;  // below 64: sends 0-3 go through the HRTF bins
// Sends 4 and 5 (w0 bits 21-30) to bins 4 and 5, sends 6 and 7 (format bits 0-9) to bins 6 and 7.
constexpr uint32_t kSendBins = (4u << 21) | (5u << 26);
constexpr uint32_t kFormatBins = 6u | (7u << 5);

class ApuSends : public ApuVectorPathTest {
 protected:
  void start_voice() {
    std::vector<int16_t> level(64, 8192);
    plant_bytes(sample_addr(0), level.data(), level.size() * 2);
    method(0x2C0, 0x03020100u);  // HRTF sends 0-3 to bins 0-3
    method(0x2F8, kVoice);
    method(0x300, kSendBins);
    method(0x304, PCM16_LOOP | kFormatBins);
    method(0x360, volume_word(kVolume[0], kVolume[1], 0));
    method(0x364, volume_word(kVolume[2], kVolume[3], 1));
    method(0x368, volume_word(kVolume[4], kVolume[5], 2));
    method(0x3A0, 0);
    method(0x3A4, 0);
    method(0x3DC, 63);
    method(0x31C, 0xFFFF);
    method(0x120, 1u << 16);
    method(0x124, kVoice);
  }
  Bins frame() {
    std::memset(s->bins, 0, sizeof s->bins);
    vp_process_lists(*s);
    Bins out;
    std::memcpy(out.data(), s->bins, sizeof out);
    return out;
  }
};

TEST_P(ApuSends, EachChangeOfWhatSetsASendReachesTheBins) {
  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<void(Bins& expect, const Bins& before)> effect;
  };
  const auto move = [](int from, int to) {
    return [from, to](Bins& e, const Bins& b) {
      e[to] = b[from];
      e[from].fill(0.0f);
    };
  };
  const auto swap = [](int a, int c) {
    return [a, c](Bins& e, const Bins& b) {
      e[a] = b[c];
      e[c] = b[a];
    };
  };
  const auto scale = [](int first, int last, float by) {
    return [first, last, by](Bins& e, const Bins& b) {
      for (int bin = first; bin <= last; ++bin)
        for (int i = 0; i < APU_FRAME_SAMPLES; ++i) e[bin][i] = b[bin][i] * by;
    };
  };
  const std::vector<Step> steps = {
      {"headroom of bin 6", [&] { method(0x200 + 4 * 6, 1); }, scale(6, 6, 0.5f)},
      {"HRTF headroom", [&] { method(0x280, 2); }, scale(0, 3, 0.25f)},
      {"HRTF bins: send 0 to bin 8", [&] { method(0x2C0, 0x03020108u); }, move(0, 8)},
      {"record bins: send 5 to bin 9", [&] { method(0x300, (4u << 21) | (9u << 26)); }, move(5, 9)},
      {"format bins: send 7 to bin 10", [&] { method(0x304, PCM16_LOOP | 6u | (10u << 5)); }, move(7, 10)},
      {"volumes of sends 0 and 1", [&] { method(0x360, volume_word(kVolume[1], kVolume[0], 0)); }, swap(8, 1)},
      {"volumes of sends 2 and 3", [&] { method(0x364, volume_word(kVolume[3], kVolume[2], 1)); }, swap(2, 3)},
      {"volumes of sends 4 and 5", [&] { method(0x368, volume_word(kVolume[5], kVolume[4], 2)); }, swap(4, 9)},
  };
  start_voice();
  for (int i = 0; i < 3; ++i) frame();
  Bins before = frame();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    method(0x2F8, kVoice);
    step.change();
    frame();  // the gains ramp to their new values over this frame
    Bins expect = before;
    step.effect(expect, before);
    const Bins after = frame();
    for (int bin = 0; bin < APU_BINS; ++bin) {
      EXPECT_EQ(std::memcmp(after[bin].data(), expect[bin].data(), sizeof after[bin]), 0)
          << "bin " << bin << ": " << after[bin][0] << " where " << expect[bin][0] << " was expected";
    }
    before = after;
  }
  // Every send was heard until the end: the volumes set apart sends that the checks compare.
  for (int bin : {1, 2, 3, 4, 6, 8, 9, 10}) EXPECT_NE(before[bin][0], 0.0f) << "bin " << bin;
  EXPECT_NE(before[8][0], before[1][0]);
}

// The HRTF turned on and off again on a playing voice sets where its odd HRTF sends read (the
// right ear, or the voice's one channel), with nothing else changed. Entry 0's ears are one tap
// each, +1 on the left and -1 on the right, so through the HRTF each odd HRTF send adds the
// negated level of the even one before it, scaled by the two sends' volumes as before.
TEST_P(ApuSends, TheHrtfTurnedOnOrOffMovesTheOddHrtfSendsToTheirChannel) {
  s->hrir[0][0] = 1.0f;
  s->hrir[0][HRIR_TAPS] = -1.0f;
  start_voice();
  for (int i = 0; i < 3; ++i) frame();
  const Bins off = frame();
  const struct {
    uint32_t entry;
    float sign;  // of an odd send's level over the even one's, against the voice without the HRTF
  } steps[] = {{0, -1.0f}, {0xFFFF, 1.0f}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.entry);
    method(0x2F8, kVoice);
    method(0x31C, step.entry);
    frame();  // the gains ramp (and the ears' taps glide) over this frame
    const Bins after = frame();
    for (int send = 1; send <= 3; send += 2) {
      const int i = APU_FRAME_SAMPLES - 1;
      ASSERT_NE(after[send - 1][i], 0.0f) << "send " << send - 1;
      EXPECT_NEAR(after[send][i] / after[send - 1][i], step.sign * off[send][i] / off[send - 1][i], 1e-4f)
          << "send " << send;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, ApuSends, ::testing::Bool(), ApuVectorPathTest::path_name);

}  // namespace
