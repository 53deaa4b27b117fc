// settings.ini: the private-profile reading and writing rules, the video rows and their packed
// word, the environment overrides and the key bindings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "present/settings.h"
#include "present/settings_ini.h"
#include "runtime/env_switches.h"
#include "runtime/video_settings_word.h"
#include "tests/support/guest_fixture.h"

namespace {

// Drives the settings code from text to values and back: the first tests parse and edit ini text
// in memory, the fixture tests load a temporary file or no file at all, then check the shared
// settings, the packed word and the log. Loaded settings are process-wide state, so the fixture
// resets them around each test, and tests that load twice reset in between. Binary reads and
// writes keep line endings exactly as given.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsIni, ReadsLikeThePrivateProfileCalls) {
  const IniFile ini = ini_parse(
      "; comment=1\r\n"
      "[Video]\r\n"
      "  Scale = 3  \r\n"
      "scale=4\r\n"             // the first key wins
      "name=\"quoted text\"\r\n"
      "hex=0x1F\r\n"
      "neg=-5\r\n"
      "junk=abc\r\n"
      "lead=12abc\r\n"
      "empty=\r\n"
      "no equals sign\r\n"
      "[video]\r\n"             // a second equal section is not read
      "extra=1\r\n");
  // Section and key match without regard to case, and the blanks around "  Scale = 3  " are
  // dropped.
  EXPECT_EQ(ini_get_int(ini, "VIDEO", "scale", -1), 3);
  EXPECT_EQ(*ini_get(ini, "video", "name"), "quoted text");
  // With -1 as the default, a missing value differs from a zero: junk=abc is present and reads 0,
  // lead=12abc stops after 12, while an empty value counts as missing.
  struct Case {
    const char* key;
    int64_t want;
  } cases[] = {{"hex", 31}, {"neg", -5}, {"junk", 0}, {"lead", 12}, {"empty", -1}, {"missing", -1}, {"extra", -1}};
  for (const Case& c : cases) EXPECT_EQ(ini_get_int(ini, "video", c.key, -1), c.want) << c.key;
  EXPECT_FALSE(ini_get(ini, "other", "scale"));
}

TEST(SettingsIni, WritesInPlaceAtSectionEndAndNewSections) {
  IniFile ini = ini_parse("[video]\nscale=1\n; keep me\n\n[keyboard]\na=13,90\n");
  // An existing key is replaced on its own line and takes the spelling of the call, so scale=1
  // becomes Scale=2.
  ini_set(ini, "VIDEO", "Scale", "2");
  // A new key goes after the section's last non-blank line, which keeps the blank line before
  // [keyboard].
  ini_set(ini, "video", "vsync", "0");
  ini_set(ini, "controls", "swap_ab", "1");
  // Input with bare \n comes out with \r\n on every line, and a new section is set off by a blank
  // line.
  EXPECT_EQ(ini_text(ini),
            "[video]\r\nScale=2\r\n; keep me\r\nvsync=0\r\n\r\n[keyboard]\r\na=13,90\r\n\r\n[controls]\r\nswap_ab=1\r\n");
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset();
    env_switches_reset();
    // The test's name is part of the path, so two tests of this fixture don't share a file.
    path_ = (std::filesystem::temp_directory_path() / ("vexlin_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini")).string();
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    settings_reset();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // test loads it.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
  ScopedEnv fullscreen_{"VEXLIN_FULLSCREEN", "0"};  // keep the process environment as it was
};

TEST_F(SettingsTest, DefaultsGiveTheDocumentedWord) {
  load_settings_from("");
  EXPECT_EQ(video_settings_word(), VIDEO_SETTINGS_WORD_DEFAULT);
  // 0x00019300 has bits 8, 9, 12, 15 and 16 set: hires 1, rate 1, widescreen 1, interp 1 and vsync
  // 1, with scale, smaa and anisotropy at 0.
  EXPECT_EQ(pack_video_settings(default_video_settings()), 0x00019300u);
  ControlSettings c{};
  default_key_bindings(c);
  // The first index is the action, the second one of its two key slots; the numbers are Windows
  // virtual keys, here W and numpad 8.
  EXPECT_EQ(c.keys[0][0], 87);
  EXPECT_EQ(c.keys[0][1], 104);
  EXPECT_EQ(c.keys[12][1], 90);
  EXPECT_EQ(c.keys[23][0], 32);
}

// Each row lands in its own field of the word, and the renderer's reading gives it back; the
// full-screen and stretch rows go to the window, not into the word.
TEST_F(SettingsTest, EachRowHasItsOwnFieldOfTheWord) {
  VideoSettings v{};
  v.value[kRowScale] = 5, v.value[kRowSmaa] = 2, v.value[kRowAnisotropy] = 3, v.value[kRowHires] = 1;
  v.value[kRowRate] = 6, v.value[kRowWidescreen] = 4, v.value[kRowInterp] = 1, v.value[kRowVsync] = 1;
  // Set to 1 on purpose: if either row leaked into the word, the exact comparison below would
  // fail.
  v.value[kRowFullscreen] = 1, v.value[kRowStretch] = 1;
  const uint32_t word = pack_video_settings(v);
  EXPECT_EQ(word, 5u | 2u << 3 | 3u << 5 | 1u << 8 | 6u << 9 | 4u << 12 | 1u << 15 | 1u << 16);
  using namespace video_word;
  EXPECT_EQ(get(word, SCALE), 5u);
  EXPECT_EQ(get(word, SMAA), 2u);
  EXPECT_EQ(get(word, ANISOTROPY), 3u);
  EXPECT_EQ(get(word, RATE), 6u);
  EXPECT_EQ(get(word, WIDESCREEN), 4u);
  // Each of these flags was packed as 1, so a sum of 3 shows that none was lost.
  EXPECT_EQ(get(word, HIRES) + get(word, INTERP) + get(word, VSYNC), 3u);
}

TEST_F(SettingsTest, DamagedValuesFallBackWithOneLineEach) {
  write("[video]\nscale=7\nrate=6\nmsaa=4\nanisotropy=-1\nvsync=abc\n[keyboard]\na=90\nb=27,90\nx=hello\ny=300,86\n");
  LogCapture log;
  load_settings_from(path_);
  const VideoSettings& v = video_settings();
  EXPECT_EQ(v.value[kRowScale], 0u);
  EXPECT_EQ(v.value[kRowRate], 6u);  // Uncapped
  EXPECT_EQ(v.value[kRowSmaa], 1u);  // from the old msaa key
  EXPECT_EQ(v.value[kRowAnisotropy], 0u);
  EXPECT_EQ(v.value[kRowVsync], 0u);  // text without digits reads 0, a valid index
  EXPECT_EQ(log.count("[SETTINGS] video scale=7 out of range"), 1u);
  EXPECT_EQ(log.count("[SETTINGS] video anisotropy=-1 out of range"), 1u);
  EXPECT_EQ(log.count("[SETTINGS] keyboard x=\"hello\" unreadable"), 1u);
  // The total proves that the other odd entries pass silently: msaa=4, vsync=abc, the reserved key
  // 27 and the too large 300.
  EXPECT_EQ(log.count("[SETTINGS]"), 3u);
  const ControlSettings& c = control_settings();
  EXPECT_EQ(c.keys[12][0], 90);
  // A lone number fills the first slot and empties the second, which would hold 90 by default.
  EXPECT_EQ(c.keys[12][1], 0);
  EXPECT_EQ(c.keys[13][0], 0);   // Esc is reserved
  EXPECT_EQ(c.keys[13][1], 90);
  EXPECT_EQ(c.keys[14][0], 67);  // unreadable: default
  // Slots are judged one by one: 300 is dropped to 0 while 86 beside it stays.
  EXPECT_EQ(c.keys[15][0], 0);   // above 255
  EXPECT_EQ(c.keys[15][1], 86);
  EXPECT_TRUE(log.contains("[VIDEO] start: scale=1x  /  640 x 480 fullscreen="));
}

TEST_F(SettingsTest, ChangesRoundTripThroughTheFile) {
  write("; user notes stay\n[video]\nscale=2\n");
  load_settings_from(path_);
  video_settings().value[kRowAnisotropy] = 3;
  // Writes the one row named, to the file loaded last; no path is passed.
  save_video_settings(kRowAnisotropy);
  ControlSettings& c = control_settings();
  c.swap_xy = 1;
  assign_key_binding(c, 4, 0, 87);  // W to "Look up" leaves "Move forward"
  EXPECT_EQ(c.keys[0][0], 0);
  ASSERT_TRUE(save_key_bindings(c, path_));

  // Drops the values in memory, so what is checked after the reload can only come from the file.
  settings_reset();
  load_settings_from(path_);
  EXPECT_EQ(video_settings().value[kRowScale], 2u);
  EXPECT_EQ(video_settings().value[kRowAnisotropy], 3u);
  EXPECT_EQ(control_settings().keys[4][0], 87);
  EXPECT_EQ(control_settings().keys[0][0], 0);
  // swap_xy alone gives 2, which also shows that saving the key bindings stores the swap settings.
  EXPECT_EQ(button_swap_flags(), 2u);
  const std::string text = read_file(path_);
  EXPECT_EQ(text.find("; user notes stay"), 0u);
  // Only the slot that held W was cleared; numpad 8 in the second slot stays bound.
  EXPECT_NE(text.find("move_up=0,104"), std::string::npos);
  EXPECT_FALSE(save_key_bindings(c, ""));
}

TEST_F(SettingsTest, EnvironmentOverridesRows) {
  ScopedEnv vsync("VEXLIN_PRESENT_VSYNC", "0");
  ScopedEnv stretch("VEXLIN_PRESENT_STRETCH", "");
  // A named ratio picks its row value and OFF or 0 picks 0. The text 2 isn't taken as index 2:
  // like an unknown word it gives 1, the same as the default.
  struct Case {
    const char* widescreen;
    uint32_t want;
  } cases[] = {{"21:9", 4}, {"OFF", 0}, {"0", 0}, {"2", 1}, {"wide", 1}};
  for (const Case& c : cases) {
    ScopedEnv wide("VEXLIN_QVX_WIDESCREEN", c.widescreen);
    settings_reset();
    load_settings_from("");
    EXPECT_EQ(video_settings().value[kRowWidescreen], c.want) << c.widescreen;
    // The default is 1, so a 0 here must come from the environment.
    EXPECT_EQ(video_settings().value[kRowVsync], 0u);
    EXPECT_EQ(video_settings().value[kRowStretch], 0u);  // set but empty
    EXPECT_EQ(video_settings().value[kRowFullscreen], 0u);
  }
}

TEST_F(SettingsTest, AssignIgnoresImpossibleKeys) {
  ControlSettings c{};
  default_key_bindings(c);
  const ControlSettings before = c;
  // Actions end at 23, slots at 1 and key codes at 255, so each of these calls is just past one
  // limit and must leave the whole struct unchanged.
  assign_key_binding(c, 24, 0, 65);
  assign_key_binding(c, 0, 2, 65);
  assign_key_binding(c, 0, 0, 256);
  assign_key_binding(c, 0, 0, 0x7A);  // F11
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
  // Key 0 is a valid argument and clears the slot, which held 104.
  assign_key_binding(c, 0, 1, 0);
  EXPECT_EQ(c.keys[0][1], 0);
}

}  // namespace
