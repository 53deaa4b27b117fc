// Start-up as the program runs it: the missing-game message, a fixture image run to its entry
// point with every step logged, and damaged images refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_slot_table.h"
#include "app/subsystems.h"
#include "kernel/kernel_video.h"
#include "kernel/kernel_subsystem.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/nv2a_subsystem.h"
#include "runtime/ports.h"
#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "runtime/owned_thread.h"
#include "runtime/ports.h"
#include "runtime/runtime_subsystem.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"
#include "runtime/xbe_loader.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_heap.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"
#include "tools/xbe_writer.h"

namespace fs = std::filesystem;

namespace {

// Away from the addresses other suites register their routines at.
constexpr uint32_t TEXT = 0x003A7000;
constexpr uint32_t ENTRY = 0x003A7C40;

// Switches start-up sets in the process environment; each test puts them back as they were.
std::vector<std::string> touched_switches() {
  std::vector<std::string> names = {"VEXLIN_FB_SHOT_DIR", "VEXLIN_SAVE_DIR", "VEXLIN_RUN_LOG",
                                    "VEXLIN_KEEP_KERNEL_LOG", "VEXLIN_HEADLESS"};
  for (const EnvDefault& d : PRODUCT_DEFAULTS) names.push_back(d.name);
  return names;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("vexlin_startup_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const std::string& name : touched_switches()) {
      char buf[512];
      saved_.emplace_back(name, plat::env_get(name.c_str(), buf, sizeof buf) ? std::optional<std::string>(buf)
                                                                              : std::nullopt);
      plat::env_unset(name.c_str());
    }
    // The runs have no display: their window runs headless, as asked for.
    plat::env_set("VEXLIN_HEADLESS", "1");
    // The runtime core and the program's subsystems in a fresh process's state around each run
    // (the program builds its own window): an earlier test's chip state (its logged clear colours,
    // its fence mirrors) would otherwise hide this run's start-up lines.
    SubsystemSetOptions no_window;
    no_window.window = false;
    set_.emplace(program_subsystems(), no_window);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    for (const auto& [name, value] : saved_) {
      if (value) plat::env_set(name.c_str(), value->c_str());
      else plat::env_unset(name.c_str());
    }
    set_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  int run(std::vector<std::string> args = {}) { return run_with(program_subsystems(), args); }
  int run_with(std::span<const Subsystem* const> subsystems, std::vector<std::string> args = {}) {
    RuntimeOptions options;
    options.exe_dir = dir_.string();
    options.run_log = false;
    options.crash_handlers = false;
    options.message_box = false;
    options.stop_watch = stop_watch_;
    std::vector<std::string> all = {"vexlin"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    return runtime_main_with(static_cast<int>(argv.size()), argv.data(), options, subsystems);
  }

  void write_game(const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir_ / "game_files");
    FILE* f = std::fopen((dir_ / "game_files" / "default.xbe").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

#ifndef _WIN32
  // The built program beside the test program, and a run of it in the test's folder through a
  // POSIX shell (`env` put before it), its standard error in stderr.txt and its code in code.txt.
  static fs::path program_beside_the_tests() {
    char self[4096];
    if (!plat::executable_path(self, sizeof self)) return {};
    return fs::path(self).parent_path().parent_path() / "vexlin";
  }
  void run_program(const fs::path& program, const std::string& env) {
    const std::string command =
        "cd '" + dir_.string() + "' && " + env + "'" + program.string() + "' 2>stderr.txt; echo $? > code.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
#endif
  static std::string read(const fs::path& p) {
    std::string text;
    if (FILE* f = std::fopen(p.string().c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

  bool stop_watch_ = false;  // the program's stop watch (signals and the shut-down deadline)
  fs::path dir_;
  fs::path old_cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<SubsystemSet> set_;
};

XbeImagePlan game_plan() {
  XbeImagePlan plan;
  plan.title_name = u"Start-up Fixture";
  XbeWriterSection text;
  text.name = ".text";
  text.va = TEXT;
  text.data.assign(0x1000, 0xC3);
  XbeWriterSection data;
  data.name = ".data";
  data.va = 0x003B0000;
  data.data = {0x11, 0x22, 0x33, 0x44};
  data.vsize = 0x800;
  plan.sections = {text, data};
  plan.entry = ENTRY;
  plan.kernel_imports = {KORD_NtClose, KORD_KeQueryPerformanceCounter};
  plan.with_tls = true;
  plan.tls_template = {0x5A, 0xA5};
  plan.tls_zero_fill = 8;
  return plan;
}

// What the entry point saw when start-up called it.
struct EntryObservation {
  bool ran = false;
  uint32_t esp = 0;
  GuestRange stack = {0, 0};
  uint32_t data_word = 0;
  uint32_t tls_bytes = 0;
  uint32_t slots[2] = {};
  uint32_t bridge_arg = 0;
  uint32_t bridge_result = 0;
  uint32_t esp_after_call = 0;
  bool fb_window_default = false;
  bool subsystems_wired = false;
};
EntryObservation g_seen;
XbeWriterLayout g_layout;

void bridge_probe(KernelCall& call) {
  g_seen.bridge_arg = call.arg(0);
  call.r.eax = 0xC0DE0000u | (call.arg(0) & 0xFFFF);
}

// The game's entry point in this test: looks around, calls the kernel through its first import
// slot, and returns to start-up.
void fixture_entry() {
  GuestRegisters& r = guest_regs();
  g_seen.ran = true;
  g_seen.esp = r.esp;
  g_seen.stack = boot_stack_range();
  g_seen.data_word = guest_read<uint32_t>(0x003B0000);
  const uint32_t thread = guest_read<uint32_t>(r.fs_base + offsetof(GuestTib, current_thread));
  const uint32_t tls = guest_read<uint32_t>(thread + offsetof(GuestThreadRecord, tls_data));
  g_seen.tls_bytes = guest_read<uint16_t>(tls);
  g_seen.slots[0] = guest_read<uint32_t>(g_layout.thunk_table);
  g_seen.slots[1] = guest_read<uint32_t>(g_layout.thunk_table + 4);
  const uint32_t before = r.esp;
  g_seen.bridge_result = guest_call<uint32_t>(g_seen.slots[0], guest_conv_stdcall, 0x00001234u);
  g_seen.esp_after_call = guest_regs().esp - before;
  g_seen.fb_window_default = env_value("VEXLIN_FB_WINDOW").value_or("") == "1";
  // The NV2A's ports are in place (the back end and the flip pacing the kernel reads) and the
  // runtime reaches the kernel's import bridge while the game runs.
  g_seen.subsystems_wired = ports().backend != nullptr && ports().gpu &&
                            ports().gpu->flip_pacing_mode == &flip_pacing_mode && ports().kernel;
  guest_regs().esp += 4;  // return to start-up
}

size_t index_of(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(needle) != std::string::npos) return i;
  return SIZE_MAX;
}

// The program's subsystems followed by `extra` (test stand-ins that provide a port).
std::vector<const Subsystem*> program_with(const Subsystem* extra) {
  std::vector<const Subsystem*> list(program_subsystems().begin(), program_subsystems().end());
  list.push_back(extra);
  return list;
}

}  // namespace

TEST_F(StartupTest, MissingGameFilesEndWithAMessageAndCodeOne) {
  LogCapture log;
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(log.contains("default.xbe is missing")) << "no message";
  EXPECT_TRUE(log.contains("game_files"));
  EXPECT_TRUE(log.contains("[BUILD]"));
  EXPECT_TRUE(log.contains("[LOG] exit (start-up failed)"));
  EXPECT_EQ(xbox_guest_base(), nullptr);  // nothing was built
}

// The built program itself, started in a folder without game files: the message on standard
// error, exit code 1, and the run log in logs/ holding the same lines.
TEST_F(StartupTest, TheProgramWithoutGameFilesSaysSoAndExitsOne) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through a POSIX shell";
#else
  const fs::path program = program_beside_the_tests();
  if (!fs::exists(program)) GTEST_SKIP() << "no program beside the tests: " << program;
  run_program(program, "");
  EXPECT_EQ(read(dir_ / "code.txt"), "1\n");
  const std::string err = read(dir_ / "stderr.txt");
  EXPECT_NE(err.find("default.xbe is missing"), std::string::npos) << err;
  EXPECT_NE(err.find("[LOG] exit (start-up failed)"), std::string::npos) << err;
  std::string log_text;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_ / "logs", ec))
    if (e.path().filename().string().rfind("run_", 0) == 0) log_text = read(e.path());
  EXPECT_NE(log_text.find("[BUILD]"), std::string::npos) << "no run log with the build line";
  EXPECT_NE(log_text.find("default.xbe is missing"), std::string::npos) << log_text;
#endif
}

// A working folder where nothing can be made (a file stands where each folder would go; the
// tests run as root, whom a read-only folder does not stop): the fatal message names the save
// folder and the system's reason, and never sends the player to a log that does not exist. The
// built program says it on standard error, where it stays with no run log to take it.
TEST_F(StartupTest, ASaveFolderThatCannotBeMadeIsTheReasonGiven) {
  write_game(xbe_write(game_plan(), &g_layout));
  for (const char* name : {"SaveData", "logs"}) std::fclose(std::fopen((dir_ / name).string().c_str(), "wb"));
  {
    LogCapture log;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(log.contains("The save folder " + (dir_ / "SaveData").string() + " cannot be created ("));
    EXPECT_TRUE(log.contains("VEXLIN_SAVE_DIR"));
    EXPECT_FALSE(log.contains("see the log"));
    EXPECT_FALSE(log.contains("run log"));  // none was opened
  }
#ifndef _WIN32
  const fs::path program = program_beside_the_tests();
  if (!fs::exists(program)) GTEST_SKIP() << "no program beside the tests: " << program;
  run_program(program, "VEXLIN_FB_WINDOW=0 ");
  EXPECT_EQ(read(dir_ / "code.txt"), "1\n");
  const std::string err = read(dir_ / "stderr.txt");
  EXPECT_NE(err.find("[FATAL] vexlin: The save folder "), std::string::npos) << err;
  EXPECT_NE(err.find("cannot be created"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot create the run log"), std::string::npos) << err;
  EXPECT_EQ(err.find("see the log"), std::string::npos) << err;
#endif
}

TEST_F(StartupTest, PrepareIsRefusedWithItsOwnCode) { EXPECT_EQ(run({"--prepare"}), 2); }

// The built program writing to a pipe whose reader is gone (as its connection to an X server that
// has ended, or a standard output nobody reads any more): the write fails and the run ends with its
// own code, never killed by SIGPIPE (code 141 from the shell). The reader closes its end and says
// so in a file before the program starts, so the program always meets a closed pipe.
TEST_F(StartupTest, TheProgramOutlivesAPipeWhoseReaderIsGone) {
#ifdef _WIN32
  GTEST_SKIP() << "no SIGPIPE on Windows";
#else
  const fs::path program = program_beside_the_tests();
  if (!fs::exists(program)) GTEST_SKIP() << "no program beside the tests: " << program;
  const std::string command = "cd '" + dir_.string() +
                              "' && ( while [ ! -e reader_gone ]; do sleep 0.02; done; '" + program.string() +
                              "' --prepare 2>stderr.txt; echo $? > code.txt ) | { exec 0<&-; : > reader_gone; }";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read(dir_ / "code.txt"), "2\n") << read(dir_ / "stderr.txt");
#endif
}

// A shut-down requested with an exit code (the window's loss asks for 1) ends the run in order with
// that code, its reason on the exit line (one without, as a stop signal's, ends it with 0).
TEST_F(StartupTest, AShutDownRequestGivesTheRunItsExitCode) {
  write_game(xbe_write(game_plan(), &g_layout));
  const KernelBridgeRoutine old = kernel_bridge_replace(KORD_NtClose, &bridge_probe);
  static const Subsystem asking{"asking", nullptr,
                                [](const BootInfo&, const Ports&) {
                                  runtime_request_shutdown("window lost", 1);
                                  return true;
                                },
                                nullptr, nullptr};
  dispatch_register(ENTRY, &fixture_entry, "fixture_entry");
  LogCapture log;
  EXPECT_EQ(run_with(program_with(&asking)), 1);
  kernel_bridge_replace(KORD_NtClose, old);
  EXPECT_EQ(log.count("[LOG] shut-down requested (window lost)"), 1u);
  EXPECT_EQ(log.count("[LOG] exit (window lost)"), 1u);
  EXPECT_EQ(log.count("start-up failed"), 0u);
}

TEST_F(StartupTest, FixtureImageRunsToItsEntryPointAndLogsEachStep) {
  write_game(xbe_write(game_plan(), &g_layout));
  g_seen = EntryObservation{};
  dispatch_register(ENTRY, &fixture_entry, "fixture_entry");
  const KernelBridgeRoutine old = kernel_bridge_replace(KORD_NtClose, &bridge_probe);
  // The certificate's title reaches the window.
  static std::u16string title;
  title.clear();
  static WindowServicesPort video = quiet_presentation().window;
  video.set_title = [](const std::u16string& t) { title = t; };
  static const Subsystem window{"test_window", [](Ports& p) { p.window = &video; }, nullptr, nullptr, nullptr};
  LogCapture log;
  const int code = run_with(program_with(&window));
  kernel_bridge_replace(KORD_NtClose, old);
  EXPECT_TRUE(title == u"Start-up Fixture");
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(g_seen.ran);

  // The entry ran on the boot thread's own guest stack, with the image, its TLS and the bound
  // import slots in place and the product defaults set.
  EXPECT_GE(g_seen.esp, g_seen.stack.lo);
  EXPECT_LT(g_seen.esp, g_seen.stack.hi);
  EXPECT_EQ(g_seen.data_word, 0x44332211u);
  EXPECT_EQ(g_seen.tls_bytes, 0xA55Au);
  EXPECT_EQ(g_seen.slots[0], 0xFE000000u);
  EXPECT_EQ(g_seen.slots[1], 0xFE000004u);
  EXPECT_EQ(g_seen.bridge_arg, 0x1234u);
  EXPECT_EQ(g_seen.bridge_result, 0xC0DE1234u);
  EXPECT_EQ(g_seen.esp_after_call, 0u);  // the stdcall argument was removed by the bridge
  EXPECT_TRUE(g_seen.fb_window_default);
  EXPECT_TRUE(g_seen.subsystems_wired);

  // Every step logged, in the start-up order: the runtime's start, the kernel's, the NV2A
  // emulation's, then the dispatch table and the entry point.
  const std::vector<std::string> lines = log.lines();
  const char* steps[] = {"[BUILD]",
                         "environment defaults applied",
                         "game image 'Start-up Fixture'",
                         "guest base",
                         "emulated APU",
                         "boot thread guest stack",
                         "freeze watch started",
                         "kernel library started, 2 import slots bound",
                         "NV2A fence mirror: device at 0x00166B48",
                         "dispatch table:",
                         "calling the entry point 0x003A7C40",
                         "the entry point returned",
                         "[LOG] exit (return)"};
  size_t prev = 0;
  for (const char* step : steps) {
    const size_t at = index_of(lines, step);
    ASSERT_NE(at, SIZE_MAX) << "missing step: " << step;
    EXPECT_GE(at, prev) << "out of order: " << step;
    prev = at;
  }
  // Everything is released again, the wiring and the ports included.
  EXPECT_EQ(xbox_guest_base(), nullptr);
  EXPECT_EQ(ports().gpu, nullptr);
  EXPECT_EQ(ports().backend, nullptr);
  EXPECT_EQ(ports().scanout, nullptr);
  EXPECT_EQ(ports().movies, nullptr);
  EXPECT_EQ(ports().window, nullptr);
  EXPECT_EQ(ports().present, nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "SaveData"));
}

// Once the audio processor has published its state, a trapped access to its register window
// reaches it with the faulting thread's registers; the window is released at the end.
struct ApuSeen {
  int inits = 0, accesses = 0;
  uint32_t guest = 0;
  int is_write = -1;
  bool handled = false;
  bool state_published = false;
} g_apu;
int g_apu_state_object;
void apu_probe_entry() {
  g_apu.state_published = runtime_apu_state() == &g_apu_state_object;
  plat::FaultInfo info{};
  info.address = reinterpret_cast<uintptr_t>(g2h(0xFE800010u));
  info.kind = plat::AccessKind::Write;
  g_apu.handled = access_violation_handler(info);
  guest_regs().esp += 4;
}

TEST_F(StartupTest, AudioProcessorGetsItsTrappedRegisterWindow) {
  write_game(xbe_write(game_plan()));
  g_apu = ApuSeen{};
  dispatch_register(ENTRY, &apu_probe_entry, "apu_probe_entry");
  static AudioPort audio = quiet_audio();
  audio.apu_init = [](uint8_t* ram) -> void* {
    ++g_apu.inits;
    return ram == xbox_ram_view() ? &g_apu_state_object : nullptr;
  };
  audio.apu_mmio_access = [](plat::TrapRegisters&, uintptr_t, uint32_t guest, int is_write) {
    ++g_apu.accesses;
    g_apu.guest = guest;
    g_apu.is_write = is_write;
    return true;
  };
  static const Subsystem apu{"test_audio", [](Ports& p) { p.audio = &audio; }, nullptr, nullptr, nullptr};
  LogCapture log;
  const int code = run_with(program_with(&apu));
  ASSERT_EQ(code, 0);
  EXPECT_EQ(g_apu.inits, 1);
  EXPECT_TRUE(log.contains("[BOOT] emulated APU up"));
  EXPECT_TRUE(g_apu.state_published);
  EXPECT_TRUE(g_apu.handled);
  EXPECT_EQ(g_apu.accesses, 1);
  EXPECT_EQ(g_apu.guest, 0xFE800010u);
  EXPECT_EQ(g_apu.is_write, 1);
  EXPECT_FALSE(mmio_claims_address(0xFE800010u));
  EXPECT_EQ(runtime_apu_state(), nullptr);
}

// An audio processor that fails to start leaves its register pages as plain memory: a guest
// store and load there go through as memory accesses instead of faulting with nobody to serve them.
void apu_plain_entry() {
  g_apu.state_published = apu_range_trapped();
  if (!g_apu.state_published) {
    volatile uint32_t* reg = reinterpret_cast<volatile uint32_t*>(g2h(0xFE801100u));
    *reg = 0x1234;
    g_apu.handled = *reg == 0x1234;
  }
  guest_regs().esp += 4;
}

TEST_F(StartupTest, AudioProcessorThatFailsLeavesItsRegistersAsMemory) {
  write_game(xbe_write(game_plan()));
  g_apu = ApuSeen{};
  dispatch_register(ENTRY, &apu_plain_entry, "apu_plain_entry");
  static AudioPort audio = quiet_audio();
  audio.apu_init = [](uint8_t*) -> void* {
    ++g_apu.inits;
    return nullptr;
  };
  static const Subsystem apu{"test_audio", [](Ports& p) { p.audio = &audio; }, nullptr, nullptr, nullptr};
  LogCapture log;
  ASSERT_EQ(run_with(program_with(&apu)), 0);
  EXPECT_EQ(g_apu.inits, 1);
  EXPECT_TRUE(log.contains("[BOOT] emulated APU FAILED to initialise"));
  EXPECT_TRUE(log.contains("left as plain memory"));
  EXPECT_FALSE(g_apu.state_published);  // the range was never made inaccessible
  EXPECT_TRUE(g_apu.handled);
}

TEST_F(StartupTest, EntryPointWithoutTranslationIsRefused) {
  write_game(xbe_write(game_plan()));
  // A build without the title (the system library's process start-up): nothing stands at the entry.
  // In the program's order: the back end before the NV2A, so it stops after the push-buffer thread.
  const Subsystem* const without_title[] = {&runtime_subsystem(), &kernel_subsystem(), &cpu_backend_subsystem(),
                                            &nv2a_subsystem()};
  LogCapture log;
  EXPECT_EQ(run_with(without_title), 1);
  EXPECT_TRUE(log.contains("entry point 0x003A7C40 has no translated code"));
  EXPECT_EQ(xbox_guest_base(), nullptr);
}

// The title's main routine runs the game's outer flow, which ends on the run's exit request (here
// made before the start, as the window's close makes it in a run).
TEST_F(StartupTest, TheSystemLibraryStartsTheTitleAtTheImageEntry) {
  write_game(xbe_write(game_plan()));
  runtime_request_exit("test");
  LogCapture log;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(log.contains("calling the entry point 0x003A7C40"));
  // The outer flow ran: its render start-up cleared a frame (the ending run plays no movie).
  EXPECT_TRUE(log.contains("clear colour 0x00000000"));
  EXPECT_TRUE(log.contains("the entry point returned"));
}

// Two runs in one process, each in its own guest window: the second starts the game's world from
// nothing (its class registries, pools and sound device are made again in the new window) and
// tears it down as the first did.
TEST_F(StartupTest, ASecondRunInOneProcessBuildsAndTearsDownItsOwnWorld) {
  write_game(xbe_write(game_plan()));
  for (int pass = 0; pass < 2; ++pass) {
    runtime_request_exit("test");
    LogCapture log;
    EXPECT_EQ(run(), 0) << "run " << pass + 1;
    EXPECT_TRUE(log.contains("[OBJ] class registries built: ")) << "run " << pass + 1;
    EXPECT_TRUE(log.contains("the entry point returned")) << "run " << pass + 1;
    EXPECT_FALSE(log.contains("[SOUND] sound_layer_init: no sound device")) << "run " << pass + 1;
  }
}

// An entry point far above the rest of the code (here 16 MB up: the image, which reaches it, keeps
// its pages from the allocators) is found through the sorted rows: the flat array keeps its bound,
// and the indexes start-up replaced are freed.
TEST_F(StartupTest, FarEntryPointLeavesTheDispatchIndexBounded) {
  XbeImagePlan plan = game_plan();
  plan.sections[0].va = 0x01000000;
  plan.entry = 0x01000000;
  write_game(xbe_write(plan));
  runtime_request_exit("test");  // the title's outer flow ends at once
  LogCapture log;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(log.contains("calling the entry point 0x01000000"));
  EXPECT_TRUE(log.contains("the entry point returned"));
  EXPECT_LT(dispatch_index_bytes(), size_t{DISPATCH_FLAT_SPAN_LIMIT} * sizeof(GuestRoutine) + (1u << 20));
  EXPECT_LE(dispatch_table_header().span, DISPATCH_FLAT_SPAN_LIMIT);
}

TEST_F(StartupTest, DamagedImagesAreRefusedNeverRun) {
  struct Case {
    const char* name;
    std::vector<uint8_t> (*make)();
    const char* reason;
  };
  const Case cases[] = {
      {"truncated",
       [] {
         auto b = xbe_write(game_plan());
         b.resize(b.size() / 2);
         return b;
       },
       "cannot be used"},
      {"section out of range",
       [] {
         XbeImagePlan plan = game_plan();
         plan.sections[1].va = 0x7FFF0000;
         return xbe_write(plan);
       },
       "guest RAM"},
      {"thunk entry not an ordinal",
       [] {
         XbeImagePlan plan = game_plan();
         plan.kernel_imports = {KORD_NtClose};
         XbeWriterLayout lay;
         auto b = xbe_write(plan, &lay);
         // The thunk table is the last section's data: its first word is the entry.
         XbeImage image;
         std::string error;
         xbe_parse(b.data(), b.size(), GUEST_RAM_SIZE_DEFAULT, image, error);
         const uint32_t bad = 0x00004000;
         std::memcpy(b.data() + image.sections.back().raw_offset, &bad, 4);
         return b;
       },
       "not an import by ordinal"},
      {"ordinal the kernel does not accept",
       [] {
         XbeImagePlan plan = game_plan();
         plan.kernel_imports = {KORD_NtClose, 0x7000};
         return xbe_write(plan);
       },
       "kernel import table is damaged"},
  };
  dispatch_register(ENTRY, &fixture_entry, "fixture_entry");
  for (const Case& c : cases) {
    write_game(c.make());
    g_seen = EntryObservation{};
    LogCapture log;
    EXPECT_EQ(run(), 1) << c.name;
    EXPECT_TRUE(log.contains(c.reason)) << c.name;
    EXPECT_FALSE(g_seen.ran) << c.name;
    EXPECT_EQ(xbox_guest_base(), nullptr) << c.name;
  }
}

TEST_F(StartupTest, PortablePathsFollowTheGameFolder) {
  fs::create_directories(dir_ / "exe" / "game_files");
  std::fclose(std::fopen((dir_ / "exe" / "game_files" / "default.xbe").string().c_str(), "wb"));
  fs::create_directories(dir_ / "elsewhere");
  fs::current_path(dir_ / "elsewhere");
  PortablePaths p = init_portable_paths((dir_ / "exe").string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_ / "exe"));
  EXPECT_EQ(fs::path(p.save_root).filename(), "SaveData");
  EXPECT_EQ(env_value("VEXLIN_FB_SHOT_DIR").value_or(""), (dir_ / "exe" / "screenshots").string());

  // Without game files beside the program the working folder stays; set values are kept.
  fs::current_path(dir_ / "elsewhere");
  ScopedEnv save("VEXLIN_SAVE_DIR", (dir_ / "saves").string().c_str());
  ScopedEnv shots("VEXLIN_FB_SHOT_DIR", "my_shots");
  p = init_portable_paths((dir_ / "nowhere").string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_ / "elsewhere"));
  EXPECT_EQ(fs::path(p.save_root), dir_ / "saves");
  EXPECT_EQ(env_value("VEXLIN_FB_SHOT_DIR").value_or(""), "my_shots");
}

TEST_F(StartupTest, ProductDefaultsFillOnlyUnsetSwitches) {
  ScopedEnv vblank("VEXLIN_VBLANK", "free");
  ScopedEnv ac97("VEXLIN_AC97_READY", "0");
  apply_product_defaults();
  EXPECT_EQ(env_value("VEXLIN_VBLANK").value_or(""), "free");
  EXPECT_EQ(env_value("VEXLIN_USB_PADS").value_or(""), "sticky");
  EXPECT_EQ(env_value("VEXLIN_VSH_DEFAULT_DIFFUSE").value_or(""), "1");
  EXPECT_FALSE(env_present("VEXLIN_AC97_READY"));  // "0" means absent for this switch
}

// Subsystems that stop after the audio one (the USB stack's frame clock reads the processor's
// sample counter from its thread) still read the processor's registers: once the processor is
// gone they are memory again, so the read gives the last stored word instead of a fault nobody
// serves.
namespace {
bool g_read_after_audio_stop = false;
bool g_trapped_while_running = false;
}  // namespace

TEST_F(StartupTest, ProcessorRegistersAreMemoryAfterTheAudioStops) {
  write_game(xbe_write(game_plan()));
  dispatch_register(ENTRY, &apu_plain_entry, "apu_plain_entry");  // the title returns at once
  g_read_after_audio_stop = g_trapped_while_running = false;
  static const Subsystem late_reader{
      "test_late_reader", nullptr,
      [](const BootInfo&, const Ports&) {
        g_trapped_while_running = apu_range_trapped();
        return true;
      },
      [] {
        // A word stored there reads back as stored: plain memory, not a register nobody serves.
        if (apu_range_trapped()) return;
        volatile uint32_t* samples = reinterpret_cast<volatile uint32_t*>(g2h(0xFE80200Cu));
        *samples = 0x5EC0A11Du;
        g_read_after_audio_stop = *samples == 0x5EC0A11Du;
      },
      nullptr};
  std::vector<const Subsystem*> list(program_subsystems().begin(), program_subsystems().end());
  ASSERT_FALSE(list.empty());
  list.insert(list.begin() + 1, &late_reader);  // after the runtime, so it stops after the audio
  EXPECT_EQ(run_with(list), 0);
  EXPECT_TRUE(g_trapped_while_running);
  EXPECT_TRUE(g_read_after_audio_stop);
}

// A title of one page (as tools/vexlin_make_xbe writes it) leaves the game's fixed data addresses
// outside its image. The allocators keep away from them all the same: the display's start-up makes
// the device, whose pointer lives at guest 0x166B48, and then its back buffers from the contiguous
// arena; the pointer is still there afterwards, and neither the arena nor the guest heap hands out
// an address of the game's range.
struct DeviceSeen {
  uint32_t device = 0, pointer_after = 0, arena = 0, heap = 0;
} g_device;
void display_probe_entry() {
  display_init();
  g_device.device = render_globals().d3d_device;
  g_device.pointer_after = d3d_device_address();
  g_device.arena = contig_alloc_any(0x10000, 0x1000);
  g_device.heap = xbox_HeapAlloc(0x10000);
  if (g_device.arena) contig_free(g_device.arena);
  if (g_device.heap) xbox_HeapFree(g_device.heap);
  display_shutdown();
  guest_regs().esp += 4;
}

TEST_F(StartupTest, OnePageTitleKeepsTheGameDataAwayFromTheAllocators) {
  XbeImagePlan plan;
  plan.title_name = u"One Page";
  XbeWriterSection text;
  text.name = ".text";
  text.va = 0x00011000;
  text.data.assign(0x1000, 0xC3);
  plan.sections = {text};
  plan.entry = 0x00011000;
  write_game(xbe_write(plan));
  g_device = DeviceSeen{};
  dispatch_register(plan.entry, &display_probe_entry, "display_probe_entry");
  LogCapture log;
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(log.contains("[BOOT] guest pages 0x00010000..0x00400000 kept for the game's image and data"));
  ASSERT_NE(g_device.device, 0u);
  EXPECT_EQ(g_device.pointer_after, g_device.device);
  auto outside_game = [](uint32_t a, uint32_t size) {
    const uint32_t ram = a >= GUEST_CONTIG_BASE ? a - GUEST_CONTIG_BASE : a;
    return ram >= GAME_FIXED_DATA_RANGE.hi || ram + size <= GAME_FIXED_DATA_RANGE.lo;
  };
  EXPECT_NE(g_device.arena, 0u);
  EXPECT_TRUE(outside_game(g_device.arena, 0x10000)) << std::hex << g_device.arena;
  EXPECT_NE(g_device.heap, 0u);
  EXPECT_TRUE(outside_game(g_device.heap, 0x10000)) << std::hex << g_device.heap;
}

// The start-up lines name the subsystems of this build as they are: the settings come with the
// presentation, and the Direct3D 11 back end is there on Windows only.
TEST_F(StartupTest, OptionalStepsNameTheSubsystemsThatAreThere) {
  write_game(xbe_write(game_plan()));
  dispatch_register(ENTRY, &apu_plain_entry, "apu_plain_entry");  // the title returns at once
  LogCapture log;
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(log.contains("settings: not part of this build"));
  EXPECT_FALSE(log.contains("watchdog: not part of this build"));
#ifdef _WIN32
  EXPECT_FALSE(log.contains("Direct3D 11 back end: not part of this build"));
#else
  EXPECT_TRUE(log.contains("Direct3D 11 back end: not part of this build"));
#endif
}

// A stop signal (SIGTERM; on Windows a console Ctrl+Break) during the run ends it through the
// orderly shut-down: the game's outer flow sees the request and returns, every subsystem stops
// and the program returns 0, well within 5 s of the signal.
TEST_F(StartupTest, AStopSignalEndsTheRunInOrder) {
  write_game(xbe_write(game_plan()));
  stop_watch_ = true;
  LogCapture log;
  std::atomic<uint64_t> raised_ns{0};
  std::thread signaller([&] {
    // A loaded machine (a sanitizer build beside other jobs) can take well over ten seconds to reach
    // the entry point, and the signal is meant for the game's outer flow, not its start-up.
    for (int i = 0; i < 24000 && !log.contains("calling the entry point"); ++i) plat::sleep_ns(5'000'000);
    plat::sleep_ns(200'000'000);  // well inside the game's outer flow
    raised_ns.store(plat::clock_ns());
    plat::stop_signal_raise();
  });
  const int code = run();
  const uint64_t ended_ns = plat::clock_ns();
  signaller.join();
  EXPECT_EQ(code, 0);
  ASSERT_NE(raised_ns.load(), 0u);
  EXPECT_LT(ended_ns - raised_ns.load(), 5'000'000'000ull);
#ifdef _WIN32
  const char* reason = "signal Ctrl+Break";
#else
  const char* reason = "signal SIGTERM";
#endif
  EXPECT_EQ(log.count(std::string("[LOG] shut-down requested (") + reason + ")"), 1u);
  EXPECT_TRUE(log.contains("the entry point returned"));
  EXPECT_TRUE(log.contains(std::string("[LOG] exit (") + reason + ")"));
  EXPECT_EQ(xbox_guest_base(), nullptr);  // every subsystem stopped
}
