// The run log: file names, rotation, redaction of user paths, the size cap and the real pipe.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/log.h"
#include "runtime/run_log.h"
#include "tests/support/guest_fixture.h"

namespace fs = std::filesystem;

namespace {

// Exercises the run log against real files. The fixture gives each test an empty folder under the
// system temp path and removes it afterwards, so file counts and contents depend on that test
// alone. The early tests call the naming, pruning and redaction functions directly; the next two
// feed bytes into a RunLogWriter, close it and compare the file on disk with what went in. The
// last one opens the process-wide log and checks that stderr output lands in the file.
class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The counter separates tests within one process, and the thread id makes a clash between test
    // processes running at once less likely.
    dir_ = fs::temp_directory_path() /
           ("vexlin_runlog_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports failure without throwing, so a file that can't be deleted
    // doesn't fail a test that has passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    // Binary mode keeps line endings as stored, so sizes and offsets in the returned string match
    // the bytes on disk.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path dir_;
};

}  // namespace

TEST_F(RunLogTest, FileNamesCarryTheStartTime) {
  std::tm t = {};
  // std::tm counts years from 1900 and months from 0, so month 0 must come out as 01; the other
  // single-digit fields check the zero padding.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(run_log_file_name(t), "run_20260105_070309.log");
}

TEST_F(RunLogTest, PruneKeepsTheNewestRunLogsOnly) {
  for (int i = 0; i < 25; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "run_202601%02d_120000.log", i + 1);
    touch(dir_ / name);
  }
  touch(dir_ / "notes.txt");
  touch(dir_ / "run_backup.log");  // not a run log name
  prune_run_logs(dir_.string(), 20);
  int logs = 0;
  // A run log name has 23 characters: "run_" (4), the date (8), "_" (1), the time (6) and ".log"
  // (4). The two decoy files are shorter, so they add 0 to the sum.
  for (const auto& e : fs::directory_iterator(dir_)) logs += e.path().filename().string().size() == 23;
  EXPECT_EQ(logs, 20);
  EXPECT_FALSE(fs::exists(dir_ / "run_20260105_120000.log"));  // the five oldest went
  EXPECT_TRUE(fs::exists(dir_ / "run_20260106_120000.log"));
  EXPECT_TRUE(fs::exists(dir_ / "run_20260125_120000.log"));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "run_backup.log"));
}

TEST_F(RunLogTest, UserFoldersAreRedacted) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The folder name is replaced up to the next separator, spaces included, while the drive and
  // letter case of the prefix stay. Several paths in one line are all handled, and the shared
  // Public folder is left alone.
  const Case cases[] = {
      {"[FILE] open C:\\Users\\Alice Smith\\Games\\x.xbe", "[FILE] open C:\\Users\\<user>\\Games\\x.xbe"},
      {"[FILE] c:\\users\\bob\\a and D:\\Users\\carol\\b", "[FILE] c:\\users\\<user>\\a and D:\\Users\\<user>\\b"},
      {"[BOOT] working folder /home/dave/vexlin", "[BOOT] working folder /home/<user>/vexlin"},
      {"[BOOT] C:\\Users\\Public\\Games stays", "[BOOT] C:\\Users\\Public\\Games stays"},
      {"[GPU] nothing personal here", "[GPU] nothing personal here"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_user_paths(c.in), c.out) << c.in;
}

TEST_F(RunLogTest, HomeFolderIsRedactedWhereverItIs) {
  char home[1024];
  if (!plat::env_get("HOME", home, sizeof home) && !plat::env_get("USERPROFILE", home, sizeof home))
    GTEST_SKIP() << "no home folder in the environment";
  if (std::strlen(home) < 4) GTEST_SKIP() << "home folder too short to redact";
  const std::string line = std::string("[BOOT] saves in ") + home + "/SaveData";
  const std::string red = redact_user_paths(line);
  // The home path may lie outside the usual user folders, so the check is that the whole path is
  // gone, whatever prefix remains.
  EXPECT_EQ(red.find(home), std::string::npos) << red;
  EXPECT_NE(red.find("<user>"), std::string::npos) << red;
}

TEST_F(RunLogTest, OnlyListedTagsAreKeptOnceTheCapIsReached) {
  const fs::path path = dir_ / "capped.log";
  RunLogWriter* w = run_log_writer_create(path.string(), 100, -1);
  ASSERT_NE(w, nullptr);
  // Each filler line is 6 + 60 + 1 = 67 bytes, so the first fits under the cap of 100 and the
  // second brings the total to 134.
  const std::string filler = "[GPU] " + std::string(60, 'g') + "\n";
  run_log_writer_feed(w, filler.data(), filler.size());
  run_log_writer_feed(w, filler.data(), filler.size());  // crosses 100 bytes
  const char* after[] = {"[GPU] dropped\n",   "[CRASH] KEPT\n", "[FREEZE] KEPT\n", "[BUILD] KEPT\n",
                         "[VIDEO] KEPT\n",    "[PERF] KEPT\n",  "[APU] ERROR KEPT\n", "[LOG] KEPT\n",
                         "[KERNEL] dropped\n"};
  for (const char* line : after) run_log_writer_feed(w, line, std::strlen(line));
  // A line split over two reads of the pipe is one line.
  run_log_writer_feed(w, "[PE", 3);
  // The 25 bytes are 11 that finish the split [PERF] line and 14 of a [NV2A] line with no newline,
  // which is still pending when the writer closes and must not reach the file.
  run_log_writer_feed(w, "RF] joined\n[NV2A] dropped", 25);
  run_log_writer_close(w);
  const std::string text = read(path);
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  EXPECT_NE(text.find("[LOG] run log reached"), std::string::npos);
  size_t kept = 0;
  for (size_t pos = 0; (pos = text.find(" KEPT\n", pos)) != std::string::npos; ++pos) ++kept;
  EXPECT_EQ(kept, 7u);
  EXPECT_NE(text.find("[PERF] joined\n"), std::string::npos);
}

// The writer keeps the last RUN_LOG_TAIL_BYTES it wrote, in order, for a crash report: after a
// few lines all of them, after many the end of the file (the ring has gone round).
TEST_F(RunLogTest, TheTailIsTheEndOfWhatWasWritten) {
  const fs::path path = dir_ / "tail.log";
  RunLogWriter* w = run_log_writer_create(path.string(), RUN_LOG_CAP_BYTES, -1);
  ASSERT_NE(w, nullptr);
  // The 100 spare bytes let the later size check show that the tail stops at its own limit and not
  // at the buffer's end.
  std::vector<char> tail(RUN_LOG_TAIL_BYTES + 100);
  const std::string first = "[BOOT] first line\n";
  run_log_writer_feed(w, first.data(), first.size());
  EXPECT_EQ(std::string(tail.data(), run_log_writer_tail(w, tail.data(), tail.size())), first);
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "[GPU] line " + std::to_string(i) + " of many\n";
    run_log_writer_feed(w, line.data(), line.size());
  }
  const size_t n = run_log_writer_tail(w, tail.data(), tail.size());
  // A smaller buffer takes the last bytes that fit.
  char last[10];
  // With 2999 as the last number, these ten bytes are "9 of many\n".
  ASSERT_EQ(run_log_writer_tail(w, last, sizeof last), sizeof last);
  run_log_writer_close(w);
  const std::string text = read(path);
  ASSERT_EQ(n, RUN_LOG_TAIL_BYTES);
  EXPECT_EQ(std::string(tail.data(), n), text.substr(text.size() - n));
  EXPECT_EQ(std::string(last, sizeof last), text.substr(text.size() - sizeof last));
}

TEST_F(RunLogTest, StandardErrorReachesTheFileThroughThePipe) {
  RunLogConfig config;
  // The fixture doesn't create this subfolder, so opening the log has to.
  config.dir = (dir_ / "logs").string();
  config.echo = false;
  ASSERT_TRUE(run_log_open(config));
  EXPECT_TRUE(run_log_is_open());
  log_line("[BOOT] through the pipe %d", 42);
  std::fprintf(stderr, "[VIDEO] straight to stderr\n");
  // The path is copied while the log is still open, for use after closing.
  const std::string path = run_log_path();
  // Closing has to wait until everything written to the pipe is in the file, because the file is
  // read straight afterwards.
  run_log_close();
  EXPECT_FALSE(run_log_is_open());
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(config.dir));
  const std::string text = read(path);
  EXPECT_NE(text.find("[BOOT] through the pipe 42\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[VIDEO] straight to stderr\n"), std::string::npos) << text;
}
