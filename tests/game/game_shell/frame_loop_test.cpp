// The fixed-step frame loop on an injected clock, the timer and the system services.
#include <gtest/gtest.h>

#include "runtime/game_pad_reads.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/system_services.h"
#include "game/system_library/file_io.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "platform/platform.h"
#include "runtime/exit_request.h"
#include "runtime/game_pad_reads.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_text.h"
#include "sdk/d3d/d3d_device.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "tests/support/guest_fixture.h"

namespace {

// When this test program began (before any test could read the counter).
const uint64_t g_program_start_ns = plat::clock_ns();

// The injected counter: each read takes the next value of the script (the last one repeats).
std::vector<uint64_t> g_counter_script;
size_t g_counter_reads = 0;
// While a loop runs, each pass reads the counter once at its start: the audio service of the pass
// before ran just before that read ("A"), and a pass limit sets quit in its last pass.
std::vector<std::string> g_events;
int g_pass_limit = 0;
bool g_in_loop = false;
uint64_t scripted_counter() {
  if (g_in_loop) {
    // Read 0 is the loop's start; pass p begins with read p.
    const int pass = static_cast<int>(g_counter_reads);
    if (pass >= 2) g_events.push_back("A");
    if (pass >= 1 && g_pass_limit > 0 && pass >= g_pass_limit) quit_requested() = 1;
  }
  if (g_counter_script.empty()) return 0;
  const size_t i = g_counter_reads < g_counter_script.size() ? g_counter_reads : g_counter_script.size() - 1;
  ++g_counter_reads;
  return g_counter_script[i];
}

std::function<void()> g_on_update;
std::function<void()> g_on_frame;

void loop_update() {
  g_events.push_back("U" + std::to_string(game_clock_ms()));
  if (g_on_update) g_on_update();
}
void loop_frame() {
  g_events.push_back("F");
  if (g_on_frame) g_on_frame();
}
void loop_render() { g_events.push_back("R"); }
GUEST_ROUTINE_SYNTHETIC(loop_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(loop_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(loop_render, cdecl);

// Counter ticks of `steps` update steps of real time.
uint64_t at_steps(double steps) { return static_cast<uint64_t>(std::llround(steps * STEP_SECONDS * PERFORMANCE_COUNTER_HZ)); }

class FrameLoop : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    frame_loop_reset();
    pending_routines_reset();
    performance_counter_stand_in_for_tests(&scripted_counter);
    init_system_services();
    g_counter_script.clear();
    g_counter_reads = 0;
    g_events.clear();
  }
  void TearDown() override {
    g_on_update = {};
    g_on_frame = {};
    performance_counter_stand_in_for_tests(nullptr);
    pending_routines_reset();
    system_services_state() = SystemServicesState{};
    GuestTest::TearDown();
  }
  // Runs the loop for `passes` passes (quit is set by the frame routine or, without draws, by
  // the audio count) over the given counter script (the first value is the loop's start).
  void run(std::vector<uint64_t> script, int passes) {
    g_counter_script = std::move(script);
    g_pass_limit = passes;
    loop();
  }
  // The pass limit counts passes when it is set; the audio of the last pass comes before the
  // loop returns.
  void loop() {
    quit_requested() = 0;
    g_counter_reads = 0;
    g_in_loop = true;
    run_frame_loop(loop_update_routine_word(), loop_frame_routine_word(), loop_render_routine_word());
    g_in_loop = false;
    g_events.push_back("A");
    g_pass_limit = 0;
  }
  std::string events() const {
    std::string s;
    for (const auto& e : g_events) s += e + " ";
    return s;
  }
};

}  // namespace

TEST_F(FrameLoop, FiveDueStepsWithLimitFourRunFourAndDropTheBacklogToOneStep) {
  game_clock_ms() = 1000;
  const uint64_t counted = game_steps_run();
  run({0, at_steps(5.5), at_steps(5.5), at_steps(5.5)}, 3);
  EXPECT_EQ(events(), "U1033 U1066 U1099 U1132 F R A U1165 F R A F R A ");
  EXPECT_EQ(game_steps_run() - counted, 5u);  // each update step counts, for the pad synthesis's holds
}

// Time due to the tick is a whole number of steps (a timer that counts steps: each tick one step
// exactly): each step due runs in the same pass, the last one too, since stepping stops only
// when less than a step is left.
TEST_F(FrameLoop, StepsDueExactlyAllRunInOnePass) {
  system_services_state().timer_factor = STEP_SECONDS;
  struct Case {
    uint64_t ticks;
    const char* events;
  };
  for (const Case& c :
       {Case{1, "U1033 F R A "}, Case{2, "U1033 U1066 F R A "}, Case{4, "U1033 U1066 U1099 U1132 F R A "}}) {
    SCOPED_TRACE(c.ticks);
    g_events.clear();
    game_clock_ms() = 1000;
    run({0, c.ticks}, 1);
    EXPECT_EQ(events(), c.events);
  }
}

TEST_F(FrameLoop, PausedLimitRunsOneStepPerPass) {
  EXPECT_EQ(set_frame_step_limit(7), 1);
  EXPECT_EQ(step_limit(), 1);
  game_clock_ms() = 33;
  run({0, at_steps(3.5), at_steps(3.5)}, 2);
  EXPECT_EQ(events(), "U66 F R A U99 F R A ");
  EXPECT_EQ(set_frame_step_limit(0), 4);
}

TEST_F(FrameLoop, FastForwardDuringAStepSkipsTheRestAndRunsUntimedSteps) {
  game_clock_ms() = 330;
  g_on_update = [] {
    if (game_clock_ms() == 363) {
      EXPECT_EQ(set_fast_forward(100), 100);
    }
  };
  const uint64_t counted = game_steps_run();
  run({0, at_steps(3.5)}, 1);
  // One timed step (the fast-forward stops the other two), one draw, then 4 untimed steps.
  EXPECT_EQ(events(), "U363 F R U396 U429 U462 U495 A ");
  EXPECT_EQ(game_steps_run() - counted, 5u);  // the untimed steps count too
  EXPECT_EQ(game_clock_ms(), 363 + 132);
  EXPECT_EQ(fast_forward_ms(), -32);
}

// Any positive fast-forward, even 1 ms, stops the pass's timed steps and is spent in whole
// untimed steps of 33 ms (the last one takes the word below zero); none, or a negative one, leaves
// the pass's three due steps timed.
TEST_F(FrameLoop, AnyPositiveFastForwardIsSpentInWholeUntimedSteps) {
  const struct {
    int32_t ms;
    const char* events;
    int32_t left;
  } cases[] = {
      {1, "U363 F R U396 A ", -32},    {33, "U363 F R U396 A ", 0},       {34, "U363 F R U396 U429 A ", -32},
      {0, "U363 U396 U429 F R A ", 0}, {-5, "U363 U396 U429 F R A ", -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    g_events.clear();
    game_clock_ms() = 330;
    g_on_update = [&c] {
      if (game_clock_ms() == 363) set_fast_forward(c.ms);
    };
    run({0, at_steps(3.5)}, 1);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(fast_forward_ms(), c.left);
  }
}

TEST_F(FrameLoop, NothingIsDrawnWhileTheGameClockIsZero) {
  run({0, at_steps(0.3), at_steps(0.6), at_steps(1.2), at_steps(1.5)}, 4);
  EXPECT_EQ(events(), "A A U33 F R A F R A ");
}

// The quit flag and the run's exit request (the window's close) both end the loop at the end of
// the pass in which they were raised.
TEST_F(FrameLoop, QuitTakesEffectAtTheEndOfThePass) {
  for (const bool by_exit_request : {false, true}) {
    SCOPED_TRACE(by_exit_request ? "exit request" : "quit flag");
    g_events.clear();
    g_counter_reads = 0;
    game_clock_ms() = 33;
    quit_requested() = 0;
    g_on_update = [by_exit_request] {
      if (game_clock_ms() != 66) return;
      if (by_exit_request) runtime_request_exit("test");
      else quit_requested() = 1;
    };
    g_counter_script = {0, at_steps(3.5)};
    g_pass_limit = 4;  // a loop that missed the request ends (and fails) later
    loop();
    g_pass_limit = 0;
    EXPECT_EQ(events(), "U66 U99 U132 F R A ");
    runtime_forget_exit_request();
  }
}

// The reset gives the start-up values whatever a run before left: clock 0, no quit, the running
// step limit, no fast-forward and rendering on; a loop after it runs its steps.
TEST_F(FrameLoop, AResetGivesTheStartUpValues) {
  game_clock_ms() = 990;
  quit_requested() = 1;
  set_frame_step_limit(1);
  set_fast_forward(70);
  render_enabled() = 0;
  frame_loop_reset();
  EXPECT_EQ(game_clock_ms(), 0u);
  EXPECT_EQ(quit_requested(), 0);
  EXPECT_EQ(step_limit(), STEP_LIMIT_RUNNING);
  EXPECT_EQ(fast_forward_ms(), 0);
  EXPECT_EQ(render_enabled(), 1);
}

TEST_F(FrameLoop, RenderRunsOnlyWhileEnabled) {
  game_clock_ms() = 33;
  render_enabled() = 0;
  run({0, at_steps(1.5)}, 1);
  EXPECT_EQ(events(), "U66 F A ");
}

TEST_F(FrameLoop, ReadTimerScalesTheCounterToSeconds) {
  g_counter_script = {0, PERFORMANCE_COUNTER_HZ, PERFORMANCE_COUNTER_HZ, 3 * uint64_t{PERFORMANCE_COUNTER_HZ}};
  EXPECT_EQ(read_timer(), 0.0);
  const double one = read_timer();
  EXPECT_NEAR(one, 1.0, 1e-15);
  EXPECT_EQ(read_timer(), one);  // no counter change: the same value
  EXPECT_NEAR(read_timer(), 3.0, 1e-15);
  // Before init_system_services the factor is 0.
  system_services_state().timer_factor = 0.0;
  EXPECT_EQ(read_timer(), 0.0);
}

// The services' start seeds the library's random numbers from the clock without storing the time
// anywhere in the guest window: the null page's words stay as they were.
TEST_F(FrameLoop, TheServicesStartWritesNothingIntoTheNullPage) {
  system_services_state() = SystemServicesState{};
  std::vector<uint8_t> before(16);
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(0xA5 ^ i);
  std::memcpy(g2h(0), before.data(), before.size());
  init_system_services();
  EXPECT_EQ(std::memcmp(g2h(0), before.data(), before.size()), 0);
  std::memset(g2h(0), 0, before.size());
}

TEST_F(FrameLoop, TheDefaultCounterFollowsTheHostClockAtTheConsoleRate) {
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state() = SystemServicesState{};
  init_system_services();
  const double a = read_timer();
  plat::sleep_ns(20000000);
  const double b = read_timer();
  EXPECT_GE(a, 0.0);
  // The counter starts with this process, as a console's starts at its boot: its seconds stay
  // small (and exact under single precision) however long the host has been up. Not before the
  // program began, so at most the program's age (the whole test program in one process runs
  // for minutes before this test).
  EXPECT_LE(a, static_cast<double>(plat::clock_ns() - g_program_start_ns) / 1e9 + 0.001);
  EXPECT_GE(b - a, 0.019);
  GuestStackFrame frame;
  const uint32_t out = frame.alloc(8, 8);
  sysapi_query_performance_frequency(out);
  EXPECT_EQ(guest_read<uint64_t>(out), 733333333u);
}

// Every service of the list is real: the file cache is sized and the display made, then the sound
// layer and the pad records come up (the records are cleared), and the generator is seeded with the
// calendar time last; shut-down takes the sound layer and the display down again.
TEST_F(FrameLoop, ServicesStartAndStopInTheirOrder) {
  sysapi_set_file_cache_size(0);
  LogCapture log;
  guest_write<uint32_t>(PAD_RECORDS_ADDR, 0xABCD);
  const uint32_t before = crt_time(0);
  sound_layer_reset();
  init_system_services();
  const uint32_t after = crt_time(0);
  EXPECT_EQ(sysapi_file_cache_size(), 524288u);
  EXPECT_NE(d3d_device_address(), 0u);
  EXPECT_NE(sound_layer_state().device, 0u);
  EXPECT_NE(sound_layer_state().stream_buffer, 0u);
  EXPECT_EQ(guest_read<uint32_t>(PAD_RECORDS_ADDR), 0u);  // the pad records were cleared
  EXPECT_GE(crt_rand_state(), before);
  EXPECT_LE(crt_rand_state(), after);
  shutdown_system_services();
  EXPECT_EQ(sound_layer_state().voices[0].buffer, 0u);
  EXPECT_EQ(d3d_device_address(), 0u);
  EXPECT_EQ(log.count("[SHELL]"), 0u);
  EXPECT_EQ(log.count("is not written yet"), 0u);
}

// With no room on the guest stack the frequency cannot be read: the start-up says so once and
// the timer reads 0 however far the counter moves, rather than a value from a made-up frequency.
TEST_F(FrameLoop, ServicesWithoutACounterFrequencyLeaveTheTimerAtZero) {
  GuestCpuBlock& cpu = guest_cpu();
  ASSERT_NE(cpu.stack_base, 0u);
  const uint32_t saved = cpu.regs.esp;
  LogCapture log;
  cpu.regs.esp = cpu.stack_base + 4;
  init_system_services();
  cpu.regs.esp = saved;
  EXPECT_EQ(log.count("no performance counter frequency; the timer reads 0"), 1u);
  g_counter_script = {0, 5 * uint64_t{PERFORMANCE_COUNTER_HZ}};
  EXPECT_EQ(read_timer(), 0.0);
  EXPECT_EQ(read_timer(), 0.0);
  shutdown_system_services();
}

TEST_F(FrameLoop, TheTimerAndStepLimitAnswerAtTheirGuestAddresses) {
  g_counter_script = {2 * uint64_t{PERFORMANCE_COUNTER_HZ}};
  EXPECT_NEAR(guest_call<double>(guest_addr::read_timer, guest_conv_cdecl), 2.0, 1e-15);
  EXPECT_EQ(guest_call<int32_t>(guest_addr::set_frame_step_limit, guest_conv_cdecl, 1), 1);
  EXPECT_EQ(step_limit(), 1);
}
