// The training stages' spoken line: blocks the sound chip's own ADPCM decoder turns back, 64
// samples a block as a voice plays them, into the chime that was encoded, its two notes where they
// were put, and the stage's notice naming its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/apu.h"
#include "tools/front_end_content.h"

namespace {

using namespace front_end_content;

// The samples a voice plays of the blocks: the first 64 the decoder gives of each.
std::vector<int16_t> decode(const std::vector<uint8_t>& blocks) {
  std::vector<int16_t> out;
  int16_t block[ADPCM_MAX_SAMPLES];
  for (size_t at = 0; at + SPEECH_BLOCK_BYTES <= blocks.size(); at += SPEECH_BLOCK_BYTES) {
    const int n = adpcm_decode_block(block, blocks.data() + at, SPEECH_BLOCK_BYTES, 1);
    EXPECT_EQ(n, 65);
    out.insert(out.end(), block, block + std::min<int>(n, SPEECH_BLOCK_SAMPLES));
  }
  return out;
}

// Rising zero crossings a second over samples [from, to).
double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t rising = 0;
  for (size_t i = from + 1; i < to; ++i) rising += s[i - 1] < 0 && s[i] >= 0;
  return static_cast<double>(rising) * SPEECH_RATE / static_cast<double>(to - from);
}

// A ramp, a step and a tone come back within a few steps of what went in: the codes' signs and
// the step index's course follow the decoder's (a flipped sign or a nibble order swapped would
// send the decoded samples away from them).
TEST(BeaconSpeech, TheDecoderGivesBackWhatWasEncoded) {
  std::vector<std::vector<int16_t>> cases(3);
  for (int i = 0; i < 400; ++i) {
    cases[0].push_back(static_cast<int16_t>(-6000 + 30 * i));
    cases[1].push_back(static_cast<int16_t>(i < 150 ? -2000 : 5000));
    cases[2].push_back(static_cast<int16_t>(7000 * std::sin(i * 0.11)));
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::vector<uint8_t> blocks = ima_adpcm_blocks(cases[c]);
    ASSERT_EQ(blocks.size(), (400 + SPEECH_BLOCK_SAMPLES - 1) / SPEECH_BLOCK_SAMPLES * SPEECH_BLOCK_BYTES) << c;
    const std::vector<int16_t> back = decode(blocks);
    ASSERT_GE(back.size(), 400u) << c;
    double worst = 0;
    // The first samples and those after the step are the adaptation's: the step index climbs
    // from its smallest step at the start, and to the jump.
    for (size_t i = 20; i < 400; ++i)
      if (c != 1 || i < 150 || i > 170) worst = std::max(worst, std::fabs(double(back[i]) - cases[c][i]));
    EXPECT_LT(worst, 400.0) << "case " << c;
  }
  EXPECT_TRUE(ima_adpcm_blocks({}).empty());
  // A block for each 64 samples begun, the last filled out with the last sample: a level signal
  // comes back level in every block, the filled-out part of the last one included.
  for (const auto& [n, blocks] :
       {std::pair{size_t{448}, size_t{7}}, {size_t{449}, size_t{8}}, {size_t{1}, size_t{1}}}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> level = ima_adpcm_blocks(std::vector<int16_t>(n, 100));
    ASSERT_EQ(level.size(), blocks * SPEECH_BLOCK_BYTES);
    EXPECT_EQ(decode(level), std::vector<int16_t>(blocks * SPEECH_BLOCK_SAMPLES, 100));
  }
  // A full-scale square wave drives the step index to its top, 88 (the last step of the table),
  // and never past it: each block's head carries the index the block starts from.
  std::vector<int16_t> square;
  for (int i = 0; i < 64 * 40; ++i) square.push_back(static_cast<int16_t>((i / 3) % 2 ? 32767 : -32768));
  const std::vector<uint8_t> loud = ima_adpcm_blocks(square);
  uint8_t top = 0;
  for (size_t at = 0; at < loud.size(); at += SPEECH_BLOCK_BYTES) top = std::max(top, loud[at + 2]);
  EXPECT_EQ(top, 88);
}

TEST(BeaconSpeech, TheChimeHoldsItsTwoNotesAndTheNoticeNamesIt) {
  const std::vector<uint8_t> file = beacon_speech();
  ASSERT_EQ(file.size() % SPEECH_BLOCK_BYTES, 0u);
  const std::vector<int16_t> s = decode(file);
  const size_t half = static_cast<size_t>(SPEECH_RATE * BEACON_SPEECH_SECONDS / 2);
  ASSERT_GE(s.size(), 2 * half);
  // The first note a fifth below the second, each loud where it is struck.
  EXPECT_NEAR(frequency(s, 0, half / 2), 880.0, 5.0);
  EXPECT_NEAR(frequency(s, half, half + half / 2), 1320.0, 5.0);
  int16_t peak = 0;
  for (size_t i = half; i < half + 200; ++i) peak = std::max(peak, s[i]);
  EXPECT_GT(peak, 6000);

  // The notice's record carries the file's name in its 260-byte speech field.
  const std::vector<uint8_t> stage = level::package(training_stage_level(0));
  const size_t n = std::strlen(BEACON_SPEECH);
  bool named = false;
  for (size_t at = 0; at + 260 <= stage.size() && !named; ++at)
    named = !std::memcmp(stage.data() + at, BEACON_SPEECH, n) && stage[at + n] == 0 && stage[at + 259] == 0;
  EXPECT_TRUE(named);
}

}  // namespace
