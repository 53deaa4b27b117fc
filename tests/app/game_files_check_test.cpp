// Start-up's check of the game folder: the project's demo against its own list of files, and an
// image that lacks the data the program reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/game_files_check.h"
#include "platform/platform.h"
#include "runtime/guest_window.h"
#include "runtime/xbe_loader.h"
#include "tools/title_image.h"
#include "tools/xbe_writer.h"

namespace fs = std::filesystem;

namespace {

class GameFilesCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("vexlin_files_check_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "media" / "pak");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(dir_ / relative, std::ios::binary) << bytes;
  }
  XbeImage image(const XbeImagePlan& plan) {
    const std::vector<uint8_t> bytes = xbe_write(plan);
    XbeImage out;
    std::string error;
    EXPECT_TRUE(xbe_parse(bytes.data(), bytes.size(), GUEST_RAM_SIZE_DEFAULT, out, error)) << error;
    return out;
  }
  // A demo folder: two files and their list.
  void write_demo() {
    write("media/effects.bin", std::string(300, 'e'));
    write("media/pak/lev0.lvl", "level bytes");
    ASSERT_TRUE(write_demo_file_list(dir_));
  }
  fs::path dir_;
};

bool has(const GameFilesCheck& c, const std::string& text) {
  for (const std::string& p : c.problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// The demo's files against its list: whole, a file gone, a file changed at the same size, a file
// cut short, the list itself gone or damaged. The image is the demo's title each time, so it is
// the demo and carries the image data the program reads.
TEST_F(GameFilesCheckTest, TheDemoIsCheckedAgainstItsOwnList) {
  const XbeImage demo = image(synthetic_title_plan(title_text("vexlin demo")));
  struct Case {
    const char* name;
    std::function<void(GameFilesCheckTest&)> spoil;
    const char* problem;  // null: none
  };
  const Case cases[] = {
      {"whole", [](GameFilesCheckTest&) {}, nullptr},
      {"file gone", [](GameFilesCheckTest& t) { fs::remove(t.dir_ / "media/pak/lev0.lvl"); },
       "The file media/pak/lev0.lvl is missing."},
      {"same size, other bytes", [](GameFilesCheckTest& t) { t.write("media/pak/lev0.lvl", "level BYTES"); },
       "The file media/pak/lev0.lvl is damaged"},
      {"cut short", [](GameFilesCheckTest& t) { t.write("media/effects.bin", std::string(299, 'e')); },
       "The file media/effects.bin is damaged"},
      {"list gone", [](GameFilesCheckTest& t) { fs::remove(t.dir_ / DEMO_FILE_LIST); }, "is missing."},
      {"list damaged", [](GameFilesCheckTest& t) { t.write(DEMO_FILE_LIST, "300 nothex media/effects.bin\n"); },
       "is damaged at line 1."},
      {"list leaves the folder",
       [](GameFilesCheckTest& t) {
         t.write(DEMO_FILE_LIST, "3 " + std::string(40, 'a') + " ../outside\n");
       },
       "is damaged at line 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "media" / "pak");
    write_demo();
    c.spoil(*this);
    const GameFilesCheck check = check_game_files(demo, dir_);
    EXPECT_TRUE(check.demo);
    EXPECT_TRUE(check.image_known);
    if (!c.problem) {
      EXPECT_TRUE(check.problems.empty()) << check.problems.front();
      continue;
    }
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_TRUE(has(check, c.problem)) << check.problems.front();
    const std::string notice = game_files_notice(check, dir_);
    EXPECT_NE(notice.find("is not complete"), std::string::npos) << notice;
    EXPECT_NE(notice.find("delete its folder"), std::string::npos) << notice;
  }
}

// Another title: one without the image data the program reads is not the image the program is
// written for, whatever its title id, and the files the flow opens are looked for by the
// program's own names; with them all there only the image is told.
TEST_F(GameFilesCheckTest, AnImageWithoutTheDataTheProgramReadsIsNotTheGame) {
  XbeImagePlan plan;
  plan.title_name = u"Another Title";
  XbeWriterSection text;
  text.name = ".text";
  text.va = 0x11000;
  text.data.assign(0x1000, 0xC3);
  plan.sections = {text};
  plan.entry = 0x11000;
  const XbeImage other = image(plan);
  GameFilesCheck check = check_game_files(other, dir_);
  EXPECT_FALSE(check.demo);
  EXPECT_FALSE(check.image_known);
  EXPECT_TRUE(has(check, "The game image holds no the USB stack's class-driver table"));
  EXPECT_TRUE(has(check, "The file media/effects.bin is missing."));
  EXPECT_TRUE(has(check, "The file media/pak/movies/intro.vid is missing."));
  const std::string notice = game_files_notice(check, dir_);
  EXPECT_NE(notice.find("is not the one this program is written for"), std::string::npos) << notice;
  EXPECT_NE(notice.find("more (the log lists them all)"), std::string::npos) << notice;

  // The demo's image data under another title id: the image passes, the flow's files decide.
  XbeImagePlan carrying = synthetic_title_plan(title_text("Carrier"));
  carrying.title_id = 0x4D530010;
  const XbeImage carrier = image(carrying);
  for (const char* f : {"media/effects.bin", "media/pak/global.pak", "media/pak/levelpack.pak", "media/pak/frontend.lvl",
                        "media/pak/results.lvl"})
    write(f, "x");
  fs::create_directories(dir_ / "media/pak/movies");
  for (const char* m : {"intro", "logo1", "logo2", "logo3", "logo4"}) write(std::string("media/pak/movies/") + m + ".vid", "x");
  check = check_game_files(carrier, dir_);
  EXPECT_FALSE(check.demo);
  EXPECT_TRUE(check.image_known);
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
  fs::remove(dir_ / "media/pak/movies/logo3.vid");
  check = check_game_files(carrier, dir_);
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_EQ(check.problems[0], "The file media/pak/movies/logo3.vid is missing.");
}

}  // namespace
