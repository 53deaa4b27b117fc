// The real program's CPU per gameplay frame, split by thread: the built program runs without a
// window (VEXLIN_HEADLESS=1) on the synthetic game folder that the project's tool writes, a pad
// of the program's own synthesis (VEXLIN_PAD_LIVE) presses A through the front end into "lev0"
// (the level the chooser opens on), or wins lev0 and goes on into "lev1" (the heaviest level of
// the folder: its yard, watchtower and two guns firing at the player's entity draw about half as
// many draws a frame again as lev0), and once gameplay has settled each iteration measures a
// stretch of gameplay: every thread's CPU time
// (/proc/PID/task/TID/schedstat, nanoseconds on a CPU) at its start and end, and the flips shown
// in between (the executor's report of them, VEXLIN_PB_REPORT_MS=1000 making it come every
// second). The counters are milliseconds of CPU per flip of each group of threads (the game
// thread is the process's first; workers of one kind share a name: the push-buffer thread, the
// raster and transform workers, the audio frame thread, the window thread, the USB frame thread,
// the kernel's timer thread; the rest under other_ms) and of all of them, and the sleeps (each
// ended by a wake) per flip of the game thread (which waits for the GPU by sleeping, not
// spinning), the push-buffer thread and all raster and all transform workers
// (/proc/PID/task/TID/status, voluntary_ctxt_switches). Run it
// alone, and on a quiet machine where you can:
//   build/linux/bench/vexlin_bench --benchmark_filter=GameplayFrame      (level:0 and level:1)
// VEXLIN_BENCH_LOG=FILE keeps the program's log; VEXLIN_BENCH_PROGRAM=PATH runs another build's
// program on this build's game folder (one build's figures beside another's, in turns). Linux
// only (it reads /proc). Without a window, the window's own presentation (under X, its GL
// driver's threads) is not in the figures; scripts/frame-cpu.py measures a windowed run.
#if defined(__linux__) && defined(VEXLIN_BENCH_PROGRAM)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts `argv` in `dir` with the environment plus `extra`; its output (both streams) goes to
// `out_fd` when given. Returns the process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& extra,
            int out_fd) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const std::string& x : extra) env_text.push_back(x);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    if (out_fd >= 0) {
      dup2(out_fd, 1);
      dup2(out_fd, 2);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  return pid;
}

// The program's run: its output lines as they come, read on a thread of their own.
struct ProgramRun {
  pid_t pid = -1;
  int out = -1;
  std::thread reader;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  bool ended = false;

  bool start(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& env) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid = spawn(argv, dir, env, p[1]);
    close(p[1]);
    out = p[0];
    if (pid < 0) return false;
    reader = std::thread([this] {
      std::string part;
      char buffer[4096];
      for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) {
        part.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> g(lock);
        for (size_t at; (at = part.find('\n')) != std::string::npos; part.erase(0, at + 1))
          lines.push_back(part.substr(0, at));
        changed.notify_all();
      }
      std::lock_guard<std::mutex> g(lock);
      ended = true;
      changed.notify_all();
    });
    return true;
  }
  // The index of the first line from `since` on that matches, waiting up to `timeout`; -1 when
  // none came (or the program ended).
  long wait_line(const std::regex& pattern, size_t since, std::chrono::milliseconds timeout, std::smatch* found = nullptr) {
    const auto until = Clock::now() + timeout;
    std::unique_lock<std::mutex> g(lock);
    for (size_t i = since;; ++i) {
      while (i >= lines.size()) {
        if (ended || changed.wait_until(g, until) == std::cv_status::timeout) return -1;
      }
      std::smatch m;
      if (std::regex_search(lines[i], m, pattern)) {
        if (found) *found = m;
        return static_cast<long>(i);
      }
    }
  }
  size_t line_count() {
    std::lock_guard<std::mutex> g(lock);
    return lines.size();
  }
  ~ProgramRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (reader.joinable()) reader.join();
    if (out >= 0) close(out);
    // VEXLIN_BENCH_LOG names a file that keeps the run's log (to see where a run went astray).
    if (const char* keep = std::getenv("VEXLIN_BENCH_LOG"); keep && *keep) {
      std::ofstream log(keep);
      for (const std::string& l : lines) log << l << '\n';
    }
  }
};

// The group a thread's CPU counts under: the game thread is the process's first; workers of one
// kind share a name, told apart by a number at its end.
std::string thread_group(pid_t pid, long tid, std::string name) {
  if (tid == pid) return "game";
  while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '-' ||
                           name.back() == '_' || name.back() == ' '))
    name.pop_back();
  return name;
}

// A thread's name, its CPU nanoseconds and the times it went to sleep of its own accord (each
// such sleep ends in a wake, so the count is its wakes).
struct ThreadTime {
  std::string name;
  uint64_t ns = 0;
  uint64_t sleeps = 0;
};

// The voluntary context switches in a thread's status file (0 when the line cannot be read).
uint64_t voluntary_switches(const fs::path& status_file) {
  std::ifstream status(status_file);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtoull(line.c_str() + 24, nullptr, 10);
  return 0;
}

// Every thread of the process now, by thread id.
std::map<long, ThreadTime> thread_times(pid_t pid) {
  std::map<long, ThreadTime> out;
  std::error_code ec;
  for (const fs::directory_entry& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(t.path() / "comm"), sched(t.path() / "schedstat");
    ThreadTime now;
    if (!std::getline(comm, now.name) || !(sched >> now.ns)) continue;  // the thread ended meanwhile
    now.sleeps = voluntary_switches(t.path() / "status");
    out[std::stol(t.path().filename().string())] = now;
  }
  return out;
}

// The thread groups by the names the program gives its threads, each with its counter; any
// other thread (the log's pipe, the freeze watch, the display library's own) counts under "other".
struct CounterGroup {
  const char* group;
  const char* counter;
};
constexpr CounterGroup kCounterGroups[] = {
    {"game", "game_ms"},     {"nv2a-pushbuf", "pushbuf_ms"}, {"vexlin-raster", "raster_ms"},
    {"vexlin-xf", "xf_ms"},  {"apu_frame", "audio_ms"},      {"fb_window", "window_ms"},
    {"usb frame", "usb_ms"}, {"timer/DPC", "timer_ms"}};
const char* counter_of(const std::string& group) {
  for (const CounterGroup& g : kCounterGroups)
    if (group == g.group) return g.counter;
  return "other_ms";
}

// The worker groups whose wakes a flip takes are counted too (all workers of a group together):
// a worker that sleeps and wakes for every small piece of work spends its CPU on the wake.
struct WakesGroup {
  const char* group;
  const char* counter;
};
constexpr WakesGroup kWakesGroups[] = {
    {"game", "game_wakes"}, {"nv2a-pushbuf", "pushbuf_wakes"}, {"vexlin-raster", "raster_wakes"},
    {"vexlin-xf", "xf_wakes"}};
const char* wakes_counter_of(const std::string& group) {
  for (const WakesGroup& g : kWakesGroups)
    if (group == g.group) return g.counter;
  return nullptr;
}

// A step of the way into a level: the pad line pressed (every second, none when empty) until the
// log line comes.
struct Step {
  const char* press;
  const char* line;
};
const Step kToLev0[] = {{"", R"(\[FRONT\] the flow screen opens kind 0)"},
                        {"a:200", R"(\[FRONT\] the flow screen opens kind 8)"},
                        {"a:200", R"(\[FRONT\] the flow screen opens kind 1)"},
                        {"a:200", R"(\[FRONT\] the flow screen opens kind 3)"},
                        {"a:200", R"(\[SHELL\] level 'lev0' \(entry 0\) loaded)"},
                        {"a:200", R"(\[SHELL\] gameplay starts)"}};
const Step kLev0ToLev1[] = {{"x:1000", R"(\[SHELL\] level 'lev0' ends won)"},
                            {"", R"(\[SHELL\] results screen open)"},
                            {"a:200", R"(\[SHELL\] level 'lev1' \(entry 1\) loaded)"},
                            {"a:200", R"(\[SHELL\] gameplay starts)"}};
const char* const kLevels[] = {"lev0", "lev1"};

void BM_GameplayFrameCpuByThread(benchmark::State& state) {
  char dir_template[] = "/tmp/vexlin_gameplay_bench_XXXXXX";
  if (!mkdtemp(dir_template)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = dir_template;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  {
    const pid_t tool = spawn({VEXLIN_BENCH_GAME_FILES_TOOL, (dir / "game_files").string(), "--title", "vexlin demo"},
                             dir, {}, open("/dev/null", O_WRONLY));
    int status = 0;
    if (tool < 0 || waitpid(tool, &status, 0) != tool || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the game-folder tool failed");
      return;
    }
  }
  const fs::path pad = dir / "pad_live.txt";
  std::ofstream(pad).flush();
  ProgramRun run;
  // VEXLIN_BENCH_PROGRAM names another build's program (to set one build's figures beside another's).
  const char* other = std::getenv("VEXLIN_BENCH_PROGRAM");
  if (!run.start({other && *other ? other : VEXLIN_BENCH_PROGRAM}, dir,
                 {"VEXLIN_HEADLESS=1", "VEXLIN_PAD_LIVE=" + pad.string(), "VEXLIN_PB_REPORT_MS=1000"})) {
    state.SkipWithError("the program did not start");
    return;
  }
  // Through the front end as the whole-program test goes: A on the main list, the game menu, the
  // levels' chooser (on lev0), the entity selection and the loading screen's prompt, each pressed
  // again every second until the next screen's line comes. For lev1 (open once lev0 is won) the
  // primary fire (X) is held in lev0 until its target is destroyed and the level ends won, and A on
  // the results screen (its first item goes on to the next level) and on lev1's loading screen
  // takes the player into lev1, where the two guns fire at the player's entity standing still.
  const int level = static_cast<int>(state.range(1));
  if (level < 0 || level >= static_cast<int>(std::size(kLevels))) {
    state.SkipWithError("no such level");
    return;
  }
  state.SetLabel(kLevels[level]);
  std::vector<Step> steps(std::begin(kToLev0), std::end(kToLev0));
  if (level == 1) steps.insert(steps.end(), std::begin(kLev0ToLev1), std::end(kLev0ToLev1));
  size_t mark = 0;
  for (const Step& step : steps) {
    const std::regex pattern(step.line);
    const auto until = Clock::now() + std::chrono::seconds(90);
    long at = -1;
    while (at < 0 && Clock::now() < until) {
      if (*step.press) std::ofstream(pad, std::ios::app) << step.press << "\n";
      at = run.wait_line(pattern, mark, std::chrono::milliseconds(1000));
    }
    if (at < 0) {
      state.SkipWithError((std::string("the run never reached ") + step.line).c_str());
      return;
    }
    mark = static_cast<size_t>(at) + 1;
  }
  const size_t gameplay_from = mark;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the level's first frames and the workers' start

  // The executor's report, every second here, says how many flips were shown since the last
  // one: a stretch runs from one report to the `seconds`-th after it, with every thread's CPU
  // read as each of the two comes.
  const std::regex report_line(R"(\[GPU\] [0-9.]+ fps \(([0-9]+) flips\))");
  const int seconds = static_cast<int>(state.range(0));
  std::map<std::string, double> ns_by_counter, wakes_by_counter;
  uint64_t flips = 0;
  for (auto _ : state) {
    std::smatch m;
    long at = run.wait_line(report_line, run.line_count(), std::chrono::seconds(10));
    const auto t0 = thread_times(run.pid);
    uint64_t shown = 0;
    for (int i = 0; i < seconds && at >= 0; ++i) {
      at = run.wait_line(report_line, static_cast<size_t>(at) + 1, std::chrono::seconds(10), &m);
      if (at >= 0) shown += std::stoull(m[1].str());
    }
    const auto t1 = thread_times(run.pid);
    if (at < 0) break;
    flips += shown;
    for (const auto& [tid, after] : t1) {
      const auto before = t0.find(tid);
      const bool known = before != t0.end();
      const uint64_t ns = after.ns - (known ? before->second.ns : 0);
      const uint64_t sleeps = after.sleeps - (known ? std::min(before->second.sleeps, after.sleeps) : 0);
      const std::string group = thread_group(run.pid, tid, after.name);
      ns_by_counter[counter_of(group)] += static_cast<double>(ns);
      ns_by_counter["all_ms"] += static_cast<double>(ns);
      if (const char* wakes = wakes_counter_of(group)) wakes_by_counter[wakes] += static_cast<double>(sleeps);
    }
  }
  if (!flips) {
    state.SkipWithError("no flip was counted (did the program end?)");
    return;
  }
  // The figures are gameplay's only while the player's entity lived and the level went on.
  const std::regex ended(R"(\(group 2 class 26\) is destroyed|\[SHELL\] game paused|\[SHELL\] level '[^']*' ends)");
  if (run.wait_line(ended, gameplay_from, std::chrono::milliseconds(0)) >= 0) {
    state.SkipWithError("the player's entity was destroyed or the level ended within the stretches");
    return;
  }
  const auto per_flip = [&](const char* name) { return ns_by_counter[name] / 1e6 / static_cast<double>(flips); };
  for (const CounterGroup& g : kCounterGroups) state.counters[g.counter] = per_flip(g.counter);
  for (const char* name : {"other_ms", "all_ms"}) state.counters[name] = per_flip(name);
  for (const WakesGroup& g : kWakesGroups)
    state.counters[g.counter] = wakes_by_counter[g.counter] / static_cast<double>(flips);
  state.counters["flips"] = static_cast<double>(flips);
}
// Three stretches of gameplay: of 4 s in lev0, of 2 s in lev1 (whose guns destroy the player's
// entity, standing still under their fire, some 12 s into the level).
BENCHMARK(BM_GameplayFrameCpuByThread)->ArgNames({"seconds", "level"})->Args({4, 0})->Args({2, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif
