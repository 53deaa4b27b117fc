// settings.ini: the private-profile reading and writing rules, the video rows and their packed
// word, the environment overrides and the key bindings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/settings/settings_ini.h"
#include "runtime/env_switches.h"
#include "runtime/file_write.h"
#include "runtime/video_settings_word.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kill_at_byte.h"
#include "tests/support/temp_path.h"

namespace {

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
  EXPECT_EQ(ini_get_int(ini, "VIDEO", "scale", -1), 3);
  EXPECT_EQ(*ini_get(ini, "video", "name"), "quoted text");
  struct Case {
    const char* key;
    int64_t want;
  } cases[] = {{"hex", 31}, {"neg", -5}, {"junk", 0}, {"lead", 12}, {"empty", -1}, {"missing", -1}, {"extra", -1}};
  for (const Case& c : cases) EXPECT_EQ(ini_get_int(ini, "video", c.key, -1), c.want) << c.key;
  EXPECT_FALSE(ini_get(ini, "other", "scale"));
}

TEST(SettingsIni, WritesInPlaceAtSectionEndAndNewSections) {
  IniFile ini = ini_parse("[video]\nscale=1\n; keep me\n\n[keyboard]\na=13,90\n");
  ini_set(ini, "VIDEO", "Scale", "2");
  ini_set(ini, "video", "vsync", "0");
  ini_set(ini, "controls", "swap_ab", "1");
  EXPECT_EQ(ini_text(ini),
            "[video]\r\nScale=2\r\n; keep me\r\nvsync=0\r\n\r\n[keyboard]\r\na=13,90\r\n\r\n[controls]\r\nswap_ab=1\r\n");
}

class SettingsTest : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    path_ = process_temp_path(std::string("vexlin_settings_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), ".ini");
    remove_files();
  }
  void TearDown() override {
    remove_files();
    SubsystemsTest::TearDown();
  }
  // The file, the copies kept aside and the temporary file of a write.
  void remove_files() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::remove(file_write_temp_path(path_), ec);
    for (int n = 1; n <= 8; ++n) std::filesystem::remove(path_ + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n)), ec);
  }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
  ScopedEnv fullscreen_{"VEXLIN_FULLSCREEN", "0"};  // keep the process environment as it was
};

TEST_F(SettingsTest, DefaultsGiveTheDocumentedWord) {
  load_settings_from("");
  EXPECT_EQ(video_settings_word(), VIDEO_SETTINGS_WORD_DEFAULT);
  EXPECT_EQ(pack_video_settings(default_video_settings()), 0x00019300u);
  ControlSettings c{};
  default_key_bindings(c);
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
  v.value[kRowFullscreen] = 1, v.value[kRowStretch] = 1;
  const uint32_t word = pack_video_settings(v);
  EXPECT_EQ(word, 5u | 2u << 3 | 3u << 5 | 1u << 8 | 6u << 9 | 4u << 12 | 1u << 15 | 1u << 16);
  using namespace video_word;
  EXPECT_EQ(get(word, SCALE), 5u);
  EXPECT_EQ(get(word, SMAA), 2u);
  EXPECT_EQ(get(word, ANISOTROPY), 3u);
  EXPECT_EQ(get(word, RATE), 6u);
  EXPECT_EQ(get(word, WIDESCREEN), 4u);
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
  EXPECT_EQ(log.count("[SETTINGS]"), 3u);
  const ControlSettings& c = control_settings();
  EXPECT_EQ(c.keys[12][0], 90);
  EXPECT_EQ(c.keys[12][1], 0);
  EXPECT_EQ(c.keys[13][0], 0);   // Esc is reserved
  EXPECT_EQ(c.keys[13][1], 90);
  EXPECT_EQ(c.keys[14][0], 67);  // unreadable: default
  EXPECT_EQ(c.keys[15][0], 0);   // above 255
  EXPECT_EQ(c.keys[15][1], 86);
  EXPECT_TRUE(log.contains("[VIDEO] start: scale=1x  /  640 x 480 fullscreen="));
}

TEST_F(SettingsTest, ChangesRoundTripThroughTheFile) {
  write("; user notes stay\n[video]\nscale=2\n");
  load_settings_from(path_);
  video_settings().value[kRowAnisotropy] = 3;
  save_video_settings(kRowAnisotropy);
  ControlSettings& c = control_settings();
  c.swap_xy = 1;
  assign_key_binding(c, 4, 0, 87);  // W to "Look up" leaves "Move forward"
  EXPECT_EQ(c.keys[0][0], 0);
  ASSERT_TRUE(save_key_bindings(c, path_));

  reset_subsystem_set();
  load_settings_from(path_);
  EXPECT_EQ(video_settings().value[kRowScale], 2u);
  EXPECT_EQ(video_settings().value[kRowAnisotropy], 3u);
  EXPECT_EQ(control_settings().keys[4][0], 87);
  EXPECT_EQ(control_settings().keys[0][0], 0);
  EXPECT_EQ(button_swap_flags(), 2u);
  const std::string text = read_file(path_);
  EXPECT_EQ(text.find("; user notes stay"), 0u);
  EXPECT_NE(text.find("move_up=0,104"), std::string::npos);
  EXPECT_FALSE(save_key_bindings(c, ""));
}

// A settings.ini that is empty (what a rewrite in place cut short left) or holds bytes no text
// holds: one line says so, the defaults are used, and the file is kept aside under its own name
// and never overwritten; the next write starts a new file. A file that cannot be read at all is
// left alone and never replaced.
TEST_F(SettingsTest, DamagedFileIsReportedKeptAsideAndNeverOverwritten) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"cut to nothing", "", "(it is empty)"},
      {"blanks only", " \r\n\r\n\t", "(it is empty)"},
      {"zeros where the text was", std::string(700, '\0'), "(it holds bytes that are not text)"},
      {"text, then zeros", "[video]\r\nscale=2\r\n" + std::string(512, '\0'), "(it holds bytes that are not text)"},
  };
  int kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_subsystem_set();
    write(c.bytes);
    LogCapture log;
    load_settings_from(path_);
    const std::string aside = path_ + ".damaged" + (kept == 0 ? "" : "-" + std::to_string(kept + 1));
    ++kept;
    EXPECT_EQ(log.count(path_ + " is damaged " + c.why + " and is not read: the settings start from their defaults; "
                        "the damaged file is kept as " + aside),
              1u);
    EXPECT_EQ(video_settings_word(), VIDEO_SETTINGS_WORD_DEFAULT);
    EXPECT_EQ(control_settings().keys[0][0], 87);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(read_file(aside), c.bytes);
    video_settings().value[kRowScale] = 3;
    save_video_settings(kRowScale);
    EXPECT_EQ(read_file(path_), "[video]\r\nscale=3\r\n");
    EXPECT_EQ(read_file(aside), c.bytes);  // kept as it was
    std::filesystem::remove(path_);
  }

  // A folder where the file should be: not readable, never replaced.
  std::filesystem::create_directory(path_);
  reset_subsystem_set();
  LogCapture log;
  load_settings_from(path_);
  EXPECT_EQ(log.count(path_ + " cannot be read; it is left as it is"), 1u);
  EXPECT_EQ(video_settings_word(), VIDEO_SETTINGS_WORD_DEFAULT);
  save_video_settings(kRowScale);
  EXPECT_FALSE(save_key_bindings(control_settings(), path_));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

#ifndef _WIN32
// 200 kills of the program's own settings writes (a video row, then the whole key table), each
// at another byte of the file being written: settings.ini is always the whole previous file, and
// reloads with its values; an uncut write gives the whole new one.
TEST_F(SettingsTest, KilledWritesLeaveTheWholePreviousFile) {
  load_settings_from(path_);
  video_settings().value[kRowRate] = 4;
  save_video_settings(kRowRate);
  ASSERT_TRUE(save_key_bindings(control_settings(), path_));
  const std::string before = read_file(path_);
  struct Writer {
    const char* what;
    void (*write)();
  };
  const Writer writers[] = {
      {"a video row", [] {
         video_settings().value[kRowScale] = 2;
         save_video_settings(kRowScale);
       }},
      {"the key bindings", [] {
         assign_key_binding(control_settings(), 4, 0, 87);
         save_key_bindings(control_settings(), settings_path());
       }},
  };
  int kills = 0;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    // The whole new file, from a write nothing cuts short.
    ASSERT_EQ(write_in_child_killed_at(UINT64_MAX, w.write), ChildEnd::Finished);
    const std::string after = read_file(path_);
    ASSERT_NE(after, before);
    write(before);
    for (int i = 0; i < 100; ++i) {
      const uint64_t limit = after.size() * static_cast<uint64_t>(i) / 100;
      ASSERT_EQ(write_in_child_killed_at(limit, w.write), ChildEnd::Killed) << "at byte " << limit;
      ++kills;
      ASSERT_EQ(read_file(path_), before) << "killed at byte " << limit;
    }
  }
  EXPECT_EQ(kills, 200);
  reset_subsystem_set();
  load_settings_from(path_);
  EXPECT_EQ(video_settings().value[kRowRate], 4u);
  EXPECT_EQ(video_settings().value[kRowScale], 0u);
  EXPECT_EQ(control_settings().keys[0][0], 87);
}
#endif

TEST_F(SettingsTest, EnvironmentOverridesRows) {
  ScopedEnv vsync("VEXLIN_PRESENT_VSYNC", "0");
  ScopedEnv stretch("VEXLIN_PRESENT_STRETCH", "");
  struct Case {
    const char* widescreen;
    uint32_t want;
  } cases[] = {{"21:9", 4}, {"OFF", 0}, {"0", 0}, {"2", 1}, {"wide", 1}};
  for (const Case& c : cases) {
    ScopedEnv wide("VEXLIN_QVX_WIDESCREEN", c.widescreen);
    reset_subsystem_set();
    load_settings_from("");
    EXPECT_EQ(video_settings().value[kRowWidescreen], c.want) << c.widescreen;
    EXPECT_EQ(video_settings().value[kRowVsync], 0u);
    EXPECT_EQ(video_settings().value[kRowStretch], 0u);  // set but empty
    EXPECT_EQ(video_settings().value[kRowFullscreen], 0u);
  }
}

TEST_F(SettingsTest, AssignIgnoresImpossibleKeys) {
  ControlSettings c{};
  default_key_bindings(c);
  const ControlSettings before = c;
  assign_key_binding(c, 24, 0, 65);
  assign_key_binding(c, 0, 2, 65);
  assign_key_binding(c, 0, 0, 256);
  assign_key_binding(c, 0, 0, 0x7A);  // F11
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
  assign_key_binding(c, 0, 1, 0);
  EXPECT_EQ(c.keys[0][1], 0);
}

}  // namespace
