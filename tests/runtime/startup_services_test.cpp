// The runtime's process-wide services: exit notifiers and the exit line, the host overrides of
// game routines, thread dumps and the freeze watch.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/poke_holder.h"
#include "runtime/runtime_services.h"
#include "runtime/runtime_subsystem.h"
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

// Stand-ins for the translations the overrides wrap (their guest routines).
struct Seen {
  int frustum_calls = 0;
  float left = 0, right = 0;
  int frame_calls = 0;
  int paced = 0;
} g_seen;

void fake_setup_view_frustum(uint32_t, float, float, float left, float right, float, float) {
  ++g_seen.frustum_calls;
  g_seen.left = left;
  g_seen.right = right;
}
void fake_frame_services() { ++g_seen.frame_calls; }
uint32_t fake_game_flag_test(uint32_t bits) { return (bits & 0x80) == bits ? 1u : 0u; }

float g_factor = 1.0f;
bool g_results = false;
bool g_pace_on = true;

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

TEST_F(ServicesTest, WideCullWidensOnlyDuringTheCallAndOnlyWhenWide) {
  dispatch_register(GUEST_SETUP_VIEW_FRUSTUM, &guest_adapter<&fake_setup_view_frustum, guest_conv_cdecl>,
                    "setup_view_frustum");
  register_runtime_host_overrides();
  PresentationFakes video = quiet_presentation();
  video.window.widescreen_factor = [] { return g_factor; };
  use_presentation(video);
  struct Case {
    float factor;
    const char* env;  // VEXLIN_QVX_WIDE_CULL
    float expect_left;
  };
  const Case cases[] = {
      {1.0f, nullptr, -2.0f},                    // 4:3: unchanged
      {16.0f / 12.0f, nullptr, -2.0f * (16.0f / 12.0f * 1.02f)},
      {16.0f / 12.0f, "0", -2.0f},               // switched off
      {1.001f, nullptr, -2.0f},                  // not above the threshold
  };
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_QVX_WIDE_CULL", c.env);
    g_factor = c.factor;
    g_seen = Seen{};
    GuestStackFrame frame;
    const uint32_t esp_before = guest_regs().esp;
    guest_call<uint32_t>(GUEST_SETUP_VIEW_FRUSTUM, guest_conv_cdecl, 0x1000u, 1.0f, 100.0f, -2.0f, 2.0f, 1.5f, -1.5f);
    EXPECT_EQ(g_seen.frustum_calls, 1);
    EXPECT_FLOAT_EQ(g_seen.left, c.expect_left) << c.factor;
    EXPECT_FLOAT_EQ(g_seen.right, -c.expect_left) << c.factor;
    EXPECT_EQ(guest_regs().esp, esp_before);
    // The caller's argument area holds its own values again.
    const uint32_t args = esp_before - 28;
    EXPECT_EQ(guest_read<float>(args + 12), -2.0f);
    EXPECT_EQ(guest_read<float>(args + 16), 2.0f);
  }
}

TEST_F(ServicesTest, FramePauseRunsTheFrameServicesAndSetsTheResultsCap) {
  dispatch_register(GUEST_FRAME_SERVICES, &guest_adapter<&fake_frame_services, guest_conv_cdecl>, "frame_services");
  register_runtime_host_overrides();
  PresentationFakes video = quiet_presentation();
  video.window.results_screen_active = [] { return g_results; };
  video.window.menu_pace_enabled = [] { return g_pace_on; };
  video.window.menu_pace = [] { ++g_seen.paced; };
  use_presentation(video);
  g_seen = Seen{};

  struct Case {
    const char* env;  // VEXLIN_QVX_RESULTS_FPS
    bool results;
    uint32_t cap;
  };
  const Case cases[] = {{nullptr, true, 60}, {"30", true, 30}, {"-5", true, 0}, {"30", false, 0}};
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_QVX_RESULTS_FPS", c.env);
    g_results = c.results;
    set_results_fps_cap(99);
    guest_call<uint32_t>(GUEST_FRAME_SERVICES, guest_conv_cdecl);
    EXPECT_EQ(results_fps_cap(), c.cap) << (c.env ? c.env : "default");
  }
  EXPECT_EQ(g_seen.frame_calls, 4);
  EXPECT_EQ(g_seen.paced, 0);  // not called from the paused modal loop

  // From the modal loop's call site, while paused and with the setting on: paced.
  auto call_from_modal_loop = [] {
    GuestRegisters& r = guest_regs();
    r.esp -= 4;
    guest_write<uint32_t>(r.esp, GUEST_MODAL_LOOP_CALL_RETURN);
    const uint32_t esp = r.esp;
    guest_dispatch(GUEST_FRAME_SERVICES);
    EXPECT_EQ(guest_regs().esp, esp + 4);  // the return address was popped
  };
  plant<uint32_t>(GUEST_GAME_PAUSED_FLAG, 0);
  call_from_modal_loop();
  EXPECT_EQ(g_seen.paced, 0);
  plant<uint32_t>(GUEST_GAME_PAUSED_FLAG, 1);
  call_from_modal_loop();
  EXPECT_EQ(g_seen.paced, 1);
  g_pace_on = false;
  call_from_modal_loop();
  g_pace_on = true;
  EXPECT_EQ(g_seen.paced, 1);
  EXPECT_EQ(g_seen.frame_calls, 7);
}

TEST_F(ServicesTest, GameFlagTestPassesStraightThrough) {
  dispatch_register(GUEST_GAME_FLAG_TEST, &guest_adapter<&fake_game_flag_test, guest_conv_cdecl>, "game_flag_test");
  register_runtime_host_overrides();
  EXPECT_NE(lookup_host_override(GUEST_GAME_FLAG_TEST), nullptr);
  const uint32_t esp = guest_regs().esp;
  EXPECT_EQ(guest_call<uint32_t>(GUEST_GAME_FLAG_TEST, guest_conv_cdecl, 0x80u), 1u);
  EXPECT_EQ(guest_call<uint32_t>(GUEST_GAME_FLAG_TEST, guest_conv_cdecl, 0x81u), 0u);
  EXPECT_EQ(guest_regs().esp, esp);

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
  LogCapture log;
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
