// The runtime's process-wide services: exit notifiers and the exit line, the present hook, thread
// dumps and the freeze watch.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/game_pad_reads.h"
#include "runtime/guest_abi.h"
#include "runtime/poke_holder.h"
#include "runtime/runtime_services.h"
#include "runtime/runtime_subsystem.h"
#include "runtime/source_lines.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"

namespace {

// The runtime core's subsystem is named (not started) for its reset in the middle of a test.
class ServicesTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&runtime_subsystem()}; }
  bool start_subsystems() const override { return false; }
};

std::vector<std::string> g_calls;
void notifier_a(const char* reason) { g_calls.push_back(std::string("a:") + reason); }
void notifier_b(const char* reason) { g_calls.push_back(std::string("b:") + reason); }
void notifier_c(const char* reason) { g_calls.push_back(std::string("c:") + reason); }

}  // namespace

TEST_F(ServicesTest, ExitNotifiersRunInTableOrderAndTheExitLineOnce) {
  g_calls.clear();
  ASSERT_TRUE(register_exit_notifier("first", &notifier_a));
  ASSERT_TRUE(register_exit_notifier("second", &notifier_b));
  ASSERT_TRUE(register_exit_notifier("third", &notifier_c));
  unregister_exit_notifier("second");                      // leaves an empty entry
  ASSERT_TRUE(register_exit_notifier("first", &notifier_b));  // same name: replaced in place
  run_named_callbacks("window");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"b:window", "c:window"}));

  // The table has a fixed size; a full table refuses with a log line.
  LogCapture log;
  static const char* names[EXIT_NOTIFIER_SLOTS] = {"n0", "n1", "n2", "n3", "n4",  "n5",  "n6",  "n7",
                                                   "n8", "n9", "nA", "nB", "nC", "nD", "nE", "nF"};
  int added = 0;
  for (const char* n : names) added += register_exit_notifier(n, &notifier_a);
  EXPECT_EQ(added, EXIT_NOTIFIER_SLOTS - 2);  // "first" and "third" hold two entries
  EXPECT_TRUE(log.contains("exit notifier table full"));

  log_exit("window");
  log_exit("again");
  EXPECT_EQ(log.count("[PERF] run"), 1u);
  EXPECT_EQ(log.count("[LOG] exit (window)"), 1u);
  EXPECT_FALSE(log.contains("again"));
}

TEST_F(ServicesTest, RecordsAndEarlyRaise) {
  av_set_scanout(0x80100000, 2560);
  EXPECT_EQ(av_scanout().address, 0x80100000u);
  EXPECT_EQ(av_scanout().pitch, 2560u);

  static int raised = 0;
  raised = 0;
  runtime_mark_start();
  raise_window_early();  // no window yet: nothing to call, no crash
  reset_subsystem_set();
  PresentationFakes video = quiet_presentation();
  video.window.raise_window = [] { ++raised; };
  use_presentation(video);
  runtime_mark_start();
  raise_window_early();
  raise_window_early();  // within 3 s of the last raise
  EXPECT_EQ(raised, 1);

  const uint64_t a = host_time_us();
  const uint64_t b = host_time_us();
  EXPECT_GE(b, a);
}

TEST_F(ServicesTest, PresentHookCallsThePortWhenThereIsOne) {
  static int presented = 0;
  present_hook();  // no window-services port: nothing happens
  PresentationFakes video = quiet_presentation();
  video.window.present_hook = [] { ++presented; };
  use_presentation(video);
  present_hook();
  EXPECT_EQ(presented, 1);
}

TEST_F(ServicesTest, ThreadDumpListsEveryThreadWithItsStack) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false, started = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lk(m);
    started = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return started; });
  }
  ASSERT_TRUE(source_lines_load()) << "this build has no line tables";
  LogCapture log;
  const int dump_line = __LINE__ + 1;
  dump_all_threads(2);
  {
    std::lock_guard<std::mutex> lk(m);
    release = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_EQ(log.count("[FREEZE] dump 2: all threads (symbols "), 1u);
  EXPECT_GE(log.count("[FREEZE] tid "), 2u);
  EXPECT_TRUE(log.contains("(this thread)"));
  // Every listed thread's stack was read (none is blocked from answering here).
  EXPECT_EQ(log.count("(stack not readable)"), 0u);
  // The frames carry their files and lines: on this thread, the call of the dump in this file.
  const std::string call = "tests/runtime/startup_services_test.cpp:" + std::to_string(dump_line) + ")";
  size_t this_thread = 0;
  for (const std::string& l : log.lines()) {
    if (l.find("(this thread)") == std::string::npos) continue;
    ++this_thread;
    EXPECT_NE(l.find(call), std::string::npos) << l;
  }
  EXPECT_EQ(this_thread, 1u);
}

TEST_F(ServicesTest, FreezeWatchReportsOnceAStallPassesItsLimit) {
  FreezeWatchState s;
  // Not armed before the first beat, however long it takes.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(freeze_watch_check(s, 0, false, 250, 1000));
  // Beats keep it quiet; a stall reports once at the limit.
  EXPECT_FALSE(freeze_watch_check(s, 1, false, 250, 1000));
  EXPECT_FALSE(freeze_watch_check(s, 1, false, 250, 1000));
  EXPECT_FALSE(freeze_watch_check(s, 1, false, 250, 1000));
  EXPECT_FALSE(freeze_watch_check(s, 1, false, 250, 1000));
  EXPECT_TRUE(freeze_watch_check(s, 1, false, 250, 1000));
  EXPECT_FALSE(freeze_watch_check(s, 1, false, 250, 1000));
  // Progress ends the stall; the overlay stops the clock.
  LogCapture log;
  EXPECT_FALSE(freeze_watch_check(s, 2, false, 250, 1000));
  EXPECT_TRUE(log.contains("[FREEZE] progress again"));
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(freeze_watch_check(s, 2, true, 250, 1000));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(freeze_watch_check(s, 2, false, 250, 1000));
  EXPECT_TRUE(freeze_watch_check(s, 2, false, 250, 1000));

  // The report itself: the video settings line and a thread dump.
  static int video_lines = 0;
  PresentationFakes video = quiet_presentation();
  video.window.log_video_settings = [](const char* why) { video_lines += std::string(why) == "freeze"; };
  use_presentation(video);
  write_freeze_report(12000);
  EXPECT_EQ(video_lines, 1);
  EXPECT_TRUE(log.contains("[FREEZE] no progress for 12000 ms"));
  EXPECT_TRUE(log.contains("[FREEZE] dump 1: all threads"));
}

// The game's progress reaches the freeze watch: until the frame loop finishes a step the watch is
// not armed, however long nothing happens (start-up, the intro); after one, a stall past the limit
// is reported, and the next step ends the stall.
TEST_F(ServicesTest, TheFreezeWatchArmsAtTheGamesFirstStepAndReportsWhenStepsStop) {
  reset_subsystem_set();  // no beat yet
  FreezeWatchState s;
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(freeze_watch_check(s, freeze_watch_beats(), false, 250, 1000));
  note_game_step();
  // The check that sees the step, then 750 ms of stall: short of the limit.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(freeze_watch_check(s, freeze_watch_beats(), false, 250, 1000));
  EXPECT_TRUE(freeze_watch_check(s, freeze_watch_beats(), false, 250, 1000));
  LogCapture log;
  note_game_step();
  EXPECT_FALSE(freeze_watch_check(s, freeze_watch_beats(), false, 250, 1000));
  EXPECT_TRUE(log.contains("[FREEZE] progress again after 1000 ms"));
}

// The poke holder keeps its guest words at their held values; malformed pairs are refused with
// a line, words outside the window are never written.
TEST_F(ServicesTest, PokeHolderKeepsItsWordsAndRefusesBadPairs) {
  PokeHolder h{};
  LogCapture log;
  EXPECT_EQ(poke_holder_parse("0x2000=1, 2004=0xFFFFFFFF;bad 3000= =5 0x123456789=1 2008", h), 2u);
  EXPECT_EQ(h.entries[0].address, 0x2000u);
  EXPECT_EQ(h.entries[1].value, 0xFFFFFFFFu);
  for (const char* bad : {"'bad'", "'3000='", "'=5'", "'0x123456789=1'", "'2008'"})
    EXPECT_TRUE(log.contains(bad)) << bad;
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(0x3000 + 4 * i) + "=1,";
  EXPECT_EQ(poke_holder_parse(many.c_str(), h), POKE_HOLDER_MAX);

  reset_subsystem_set();
  ScopedEnv poke("VEXLIN_POKE", "2000=11,2004=22,FFFFFFF0=5");
  plant<uint32_t>(0x2000, 0x11);  // values are hexadecimal too
  plant<uint32_t>(0x2004, 0);
  EXPECT_EQ(poke_apply_count(), 1u);  // only the word that differs
  EXPECT_EQ(guest_read<uint32_t>(0x2004), 0x22u);
  EXPECT_TRUE(log.contains("0xFFFFFFF0 lies outside the guest window"));
  plant<uint32_t>(0x2000, 99);  // the game overwrites a held word
  EXPECT_EQ(poke_apply_count(), 1u);
  EXPECT_EQ(guest_read<uint32_t>(0x2000), 0x11u);
  EXPECT_EQ(poke_apply_count(), 0u);
}
