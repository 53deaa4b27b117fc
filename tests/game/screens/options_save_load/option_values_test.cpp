// The option values through the progress record: an apply brings back what the record's version
// carries (the vibration setting from 1, the two steps and the committed vibration choice from 4,
// the stick inversions from 7, cleared by 4 to 6), a step outside the bar is kept to it, and a
// capture writes the values where the record carries them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/class_registration.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

constexpr float SCALE = 0.5f;

class OptionValues : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    guest_write<float>(LEVEL_SCALE_ADDR, SCALE);
    std::memset(&progress_record(), 0, sizeof(GameProgressRecord));
  }
  // The live values before an apply: music 5, sound 6, vibration on and chosen, inversion b only.
  static void set_live() {
    guest_write<int32_t>(MUSIC_LEVEL_ADDR, 5);
    guest_write<int32_t>(SOUND_LEVEL_ADDR, 6);
    vibration_option() = 1;
    vibration_choice() = 1;
    invert_a_option() = 0;
    invert_b_option() = 1;
  }
};

TEST_F(OptionValues, AnApplyBringsBackWhatTheRecordsVersionCarries) {
  struct Want {
    uint32_t version;
    int32_t music, sound, vibration, choice, invert_a, invert_b;
  };
  for (const Want& w : {Want{0, 5, 6, 1, 1, 0, 1}, Want{1, 5, 6, 0, 1, 0, 1}, Want{4, 14, 0, 0, 0, 0, 0},
                        Want{6, 14, 0, 0, 0, 0, 0}, Want{7, 14, 0, 0, 0, 1, 0}}) {
    SCOPED_TRACE(w.version);
    set_live();
    apply_sound_level(1.0f);
    GameProgressRecord& r = progress_record();
    r.version = w.version;
    r.vibration = 0;
    r.music_level = 20;                        // above the bar: kept to 14
    r.sound_level = static_cast<uint32_t>(-3);  // below it: kept to 0
    r.invert_a = 1;
    r.invert_b = 0;
    progress_apply();
    EXPECT_EQ(guest_read<int32_t>(MUSIC_LEVEL_ADDR), w.music);
    EXPECT_EQ(guest_read<int32_t>(SOUND_LEVEL_ADDR), w.sound);
    EXPECT_EQ(vibration_option(), w.vibration);
    EXPECT_EQ(vibration_choice(), w.choice);
    EXPECT_EQ(invert_a_option(), w.invert_a);
    EXPECT_EQ(invert_b_option(), w.invert_b);
    EXPECT_FLOAT_EQ(sound_level_get(), w.version >= 4 ? 0.0f : 1.0f);  // the applied sound level
  }
}

TEST_F(OptionValues, ASetterAppliesTheStepAtOnce) {
  for (const int32_t step : {3, 11}) {
    LogCapture log;
    sound_effects_level_set(step);
    EXPECT_EQ(sound_effects_level_get(), step);
    EXPECT_FLOAT_EQ(sound_level_get(), static_cast<float>(step) * SCALE);
    // The run's log says the new level and the voices' volume once; the same step again says nothing.
    char line[96];
    std::snprintf(line, sizeof line, "[SOUND] the sound level is %.3f: voices at %d hundredths",
                  static_cast<double>(static_cast<float>(step) * SCALE),
                  level_to_volume(static_cast<float>(step) * SCALE));
    EXPECT_EQ(log.count(line), 1u) << line;
    sound_effects_level_set(step);
    EXPECT_EQ(log.count("[SOUND] the sound level"), 1u);
  }
}

// The bar's end steps 0 and 14 are steps like any other: each setter keeps them as given and
// applies them, with no line about a step outside the bar.
TEST_F(OptionValues, TheBarsEndStepsAreKeptAsGiven) {
  for (const int32_t step : {0, 14}) {
    SCOPED_TRACE(step);
    LogCapture log;
    guest_write<int32_t>(MUSIC_LEVEL_ADDR, 7);
    guest_write<int32_t>(SOUND_LEVEL_ADDR, 7);
    music_level_set(step);
    sound_effects_level_set(step);
    EXPECT_EQ(music_level_get(), step);
    EXPECT_EQ(sound_effects_level_get(), step);
    EXPECT_FLOAT_EQ(sound_level_get(), static_cast<float>(step) * SCALE);
    EXPECT_EQ(log.count("outside 0..14"), 0u);
  }
}

TEST_F(OptionValues, ACaptureWritesTheValuesWhereTheRecordCarriesThem) {
  guest_write<int32_t>(MUSIC_LEVEL_ADDR, 3);
  guest_write<int32_t>(SOUND_LEVEL_ADDR, 12);
  vibration_option() = 1;
  vibration_choice() = 0;  // switched on by the controller page, not yet accepted
  invert_a_option() = 1;
  invert_b_option() = 0;
  progress_capture();
  const uint32_t r = progress_field(0);
  EXPECT_EQ(guest_read<uint32_t>(r + 0x2E8), 1u);
  EXPECT_EQ(guest_read<uint32_t>(r + 0x354), 3u);
  EXPECT_EQ(guest_read<uint32_t>(r + 0x358), 12u);
  EXPECT_EQ(guest_read<uint32_t>(r + 0x36C), 1u);
  EXPECT_EQ(guest_read<uint32_t>(r + 0x368), 0u);
}

}  // namespace
