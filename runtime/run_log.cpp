#include "runtime/run_log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fatal_io.h"
#include "platform/platform.h"
#include "runtime/owned_thread.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_PENDING_LINE = 64 * 1024;

// Paths of the user's own folders that a shared log must not reveal.
struct UserPaths {
  std::vector<std::string> homes;  // exact home folders, longest first
  std::string name;                // the user name
};

const UserPaths& user_paths() {
  static const UserPaths paths = [] {
    UserPaths p;
    char buf[1024];
    for (const char* var : {"USERPROFILE", "HOME"}) {
      if (plat::env_get(var, buf, sizeof buf) && std::strlen(buf) >= 4) {
        std::string home = buf;
        while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.pop_back();
        if (home.size() >= 4 && std::find(p.homes.begin(), p.homes.end(), home) == p.homes.end())
          p.homes.push_back(home);
      }
    }
    for (const char* var : {"USERNAME", "USER"}) {
      if (plat::env_get(var, buf, sizeof buf) && std::strlen(buf) >= 2) {
        p.name = buf;
        break;
      }
    }
    // Each folder is also looked for written with the other separator.
    for (size_t i = 0, n = p.homes.size(); i < n; ++i) {
      std::string other = p.homes[i];
      std::replace(other.begin(), other.end(), '\\', '#');
      std::replace(other.begin(), other.end(), '/', '\\');
      std::replace(other.begin(), other.end(), '#', '/');
      if (std::find(p.homes.begin(), p.homes.end(), other) == p.homes.end()) p.homes.push_back(other);
    }
    std::sort(p.homes.begin(), p.homes.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return p;
  }();
  return paths;
}

bool iequal_at(std::string_view s, size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

constexpr std::string_view USER_MARK = "<user>";

// Hands `s` to `sink` (a pointer and a length at a time) with the user's home folders and the
// folder name after "\Users\", "/Users/" or "/home/" (any case) replaced by "<user>". Allocates
// nothing once user_paths() has been made, so the fatal path writes through it too.
template <class Sink>
void redact_scan(std::string_view s, Sink&& sink) {
  static constexpr std::string_view kParents[] = {"\\users\\", "/users/", "/home/", "\\home\\"};
  const UserPaths& up = user_paths();
  size_t plain = 0, pos = 0;
  auto replace = [&](size_t from, size_t to) {
    if (from > plain) sink(s.data() + plain, from - plain);
    sink(USER_MARK.data(), USER_MARK.size());
    pos = plain = to;
  };
  while (pos < s.size()) {
    const std::string* home = nullptr;
    for (const std::string& h : up.homes)
      if (s.compare(pos, h.size(), h) == 0) {
        home = &h;
        break;
      }
    if (home) {
      replace(pos, pos + home->size());
      continue;
    }
    bool replaced = false;
    for (std::string_view parent : kParents) {
      if (!iequal_at(s, pos, parent)) continue;
      const size_t start = pos + parent.size();
      size_t end = start;
      // User names may hold spaces: the folder runs to the next separator or quote.
      while (end < s.size() && s[end] != '\\' && s[end] != '/' && s[end] != '"' && s[end] != '\'' && s[end] != '\n')
        ++end;
      const std::string_view folder = s.substr(start, end - start);
      if (folder.empty() || folder == USER_MARK || (folder.size() == 6 && iequal_at(folder, 0, "public"))) break;
      replace(start, end);
      replaced = true;
      break;
    }
    if (!replaced) ++pos;
  }
  if (s.size() > plain) sink(s.data() + plain, s.size() - plain);
}

struct RunLogState {
  std::mutex lock;
  bool open = false;
  std::string path;
  intptr_t read_end = -1;
  intptr_t saved_stderr = -1;
  RunLogWriter* writer = nullptr;
  OwnedThread reader;
  // What the fatal path reads, with no lock: the open writer, the pipe reader's thread and
  // whether it has taken the pipe to its end, and whether the fatal path has run.
  std::atomic<RunLogWriter*> fatal_writer{nullptr};
  std::atomic<uint32_t> pipe_thread{0};
  std::atomic<bool> pipe_done{false};
  std::atomic<bool> fatal_taken{false};
  std::atomic<bool> fatal_echo{false};  // the fatal path may write to the original standard error
  char drain[4096] = {};
};
RunLogState g_log;

}  // namespace

struct RunLogWriter {
  std::FILE* file = nullptr;
  uint64_t cap = RUN_LOG_CAP_BYTES;
  uint64_t bytes = 0;
  bool capped = false;
  intptr_t echo = -1;
  std::string pending;
  // The last bytes written, round a ring (tail_total counts every byte ever put in).
  char tail[RUN_LOG_TAIL_BYTES] = {};
  uint64_t tail_total = 0;
};

namespace {
void tail_put(RunLogWriter* w, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) w->tail[(w->tail_total + i) % RUN_LOG_TAIL_BYTES] = data[i];
  w->tail_total += size;
}
}  // namespace

std::string run_log_file_name(const std::tm& t) {
  char name[64];
  std::snprintf(name, sizeof name, "run_%04u%02u%02u_%02u%02u%02u.log", static_cast<unsigned>(t.tm_year + 1900),
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
  return name;
}

void prune_run_logs(const std::string& dir, uint32_t keep) {
  std::error_code ec;
  std::vector<fs::path> logs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.size() == 23 && name.rfind("run_", 0) == 0 && name.substr(19) == ".log")
      logs.push_back(it->path());
  }
  if (logs.size() <= keep) return;
  // The names sort by date and time.
  std::sort(logs.begin(), logs.end());
  for (size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i], ec);
}

std::string redact_user_paths(std::string_view line) {
  std::string s;
  s.reserve(line.size());
  redact_scan(line, [&](const char* p, size_t n) { s.append(p, n); });
  return s;
}

bool run_log_keeps_after_cap(std::string_view line) {
  static const std::string_view kKept[] = {"[CRASH]", "[FREEZE]", "[BUILD]", "[VIDEO]", "[PERF]", "ERROR", "[LOG]"};
  for (std::string_view tag : kKept)
    if (line.find(tag) != std::string_view::npos) return true;
  return false;
}

RunLogWriter* run_log_writer_create(const std::string& path, uint64_t cap_bytes, intptr_t echo_handle) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  auto* w = new RunLogWriter;
  w->file = f;
  w->cap = cap_bytes;
  w->echo = echo_handle;
  return w;
}

namespace {
void write_line(RunLogWriter* w, std::string_view raw) {
  if (w->echo != -1) plat::handle_write(w->echo, raw.data(), raw.size());
  if (w->capped && !run_log_keeps_after_cap(raw)) return;
  const std::string line = redact_user_paths(raw);
  std::fwrite(line.data(), 1, line.size(), w->file);
  tail_put(w, line.data(), line.size());
  w->bytes += line.size();
  if (!w->capped && w->bytes >= w->cap) {
    w->capped = true;
    char note[256];
    const int n = std::snprintf(note, sizeof note,
                                "[LOG] run log reached %llu MB: from here only [CRASH], [FREEZE], [BUILD], [VIDEO], "
                                "[PERF], ERROR and [LOG] lines are kept\n",
                                static_cast<unsigned long long>(w->cap >> 20));
    std::fwrite(note, 1, static_cast<size_t>(n), w->file);
    tail_put(w, note, static_cast<size_t>(n));
    w->bytes += static_cast<uint64_t>(n);
  }
}
}  // namespace

void run_log_writer_feed(RunLogWriter* w, const char* data, size_t size) {
  if (!w) return;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (w->pending.empty()) {
      write_line(w, std::string_view(data + start, i + 1 - start));
    } else {
      w->pending.append(data + start, i + 1 - start);
      write_line(w, w->pending);
      w->pending.clear();
    }
    start = i + 1;
  }
  w->pending.append(data + start, size - start);
  if (w->pending.size() >= MAX_PENDING_LINE) {  // a line without an end: write it as it is
    w->pending.push_back('\n');
    write_line(w, w->pending);
    w->pending.clear();
  }
  std::fflush(w->file);
}

void run_log_writer_close(RunLogWriter* w) {
  if (!w) return;
  if (!w->pending.empty()) {
    w->pending.push_back('\n');
    write_line(w, w->pending);
  }
  std::fclose(w->file);
  delete w;
}

uint64_t run_log_writer_bytes(const RunLogWriter* w) { return w ? w->bytes : 0; }

size_t run_log_writer_tail(const RunLogWriter* w, char* out, size_t size) {
  if (!w || !out) return 0;
  const uint64_t have = std::min<uint64_t>(w->tail_total, RUN_LOG_TAIL_BYTES);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(have, size));
  for (size_t i = 0; i < n; ++i) out[i] = w->tail[(w->tail_total - n + i) % RUN_LOG_TAIL_BYTES];
  return n;
}

void log_pipe_thread() {
  plat::set_thread_name("log_pipe");
  g_log.pipe_thread.store(plat::current_thread_id());
  char buf[8192];
  for (;;) {
    const long n = plat::handle_read(g_log.read_end, buf, sizeof buf);
    if (n <= 0) break;
    run_log_writer_feed(g_log.writer, buf, static_cast<size_t>(n));
  }
  g_log.pipe_done.store(true);
}

namespace {
// Bytes into the log's file and its tail on the fatal path: redacted, written with plain handle
// writes, past the writer's buffer (which the pipe reader empties after every read).
void fatal_write(RunLogWriter* w, const char* data, size_t size) {
  const intptr_t file = plat::file_handle(w->file);
  redact_scan(std::string_view(data, size), [&](const char* p, size_t n) {
    plat::handle_write(file, p, n);
    tail_put(w, p, n);
  });
}
}  // namespace

void run_log_fatal(const char* text, size_t size) {
  RunLogWriter* w = g_log.fatal_writer.load();
  if (!w || g_log.fatal_taken.exchange(true)) {
    plat::handle_write(plat::stderr_handle(), text, size);
    return;
  }
  // From here every line another thread writes goes straight into the file, and the pipe ends
  // once its reader has taken what it holds.
  plat::stderr_into_file(w->file);
  if (plat::current_thread_id() != g_log.pipe_thread.load())
    for (int i = 0; i < RUN_LOG_FATAL_WAIT_MS && !g_log.pipe_done.load(); ++i) plat::sleep_ns(1'000'000);
  // The reader is the thread that failed, or has not ended in time: what is left is read here,
  // and the original standard error, which the reader echoes to and may be stuck on, is left.
  g_log.fatal_echo.store(g_log.pipe_done.load());
  if (!g_log.pipe_done.load()) {
    for (;;) {
      const long n = plat::handle_read_ready(g_log.read_end, g_log.drain, sizeof g_log.drain);
      if (n <= 0) break;
      fatal_write(w, g_log.drain, static_cast<size_t>(n));
    }
  }
  fatal_write(w, text, size);
}

void run_log_fatal_echo(const char* text, size_t size) {
  RunLogWriter* w = g_log.fatal_writer.load();
  if (w && w->echo != -1 && g_log.fatal_echo.load()) plat::handle_write(w->echo, text, size);
}

size_t run_log_tail(char* out, size_t size) { return run_log_writer_tail(g_log.fatal_writer.load(), out, size); }

bool run_log_open(const RunLogConfig& config) {
  std::lock_guard<std::mutex> guard(g_log.lock);
  if (g_log.open) return true;
  std::error_code ec;
  fs::create_directories(config.dir, ec);
  const std::time_t now = std::time(nullptr);
  const std::tm local = plat::local_time(now);
  // Keep room for the new file among the newest logs.
  prune_run_logs(config.dir, config.keep > 0 ? config.keep - 1 : 0);
  const std::string path = (fs::path(config.dir) / run_log_file_name(local)).string();
  intptr_t read_end = -1, saved = -1;
  RunLogWriter* writer = run_log_writer_create(path, config.cap_bytes, -1);
  if (!writer) {
    std::fprintf(stderr, "[LOG] cannot create the run log %s\n", path.c_str());
    return false;
  }
  if (!plat::stderr_to_pipe(&read_end, &saved)) {
    run_log_writer_close(writer);
    fs::remove(path, ec);
    std::fprintf(stderr, "[LOG] cannot redirect standard error into the run log (error %lu)\n", plat::last_error());
    return false;
  }
  writer->echo = config.echo ? saved : -1;
  g_log.writer = writer;
  g_log.read_end = read_end;
  g_log.saved_stderr = saved;
  g_log.path = path;
  g_log.open = true;
  // The user's folders are read from the environment here, before the reader starts: start-up
  // sets variables while it runs, and the fatal path must find them made.
  user_paths();
  g_log.pipe_done.store(false);
  g_log.pipe_thread.store(0);
  g_log.fatal_taken.store(false);
  g_log.fatal_writer.store(writer);
  g_log.reader = OwnedThread("log_pipe", "runtime", &log_pipe_thread);
  return true;
}

void run_log_close() {
  std::lock_guard<std::mutex> guard(g_log.lock);
  if (!g_log.open) return;
  g_log.fatal_writer.store(nullptr);
  plat::stderr_restore(g_log.saved_stderr);
  if (g_log.reader.joinable()) g_log.reader.join();
  plat::handle_close(g_log.read_end);
  plat::stderr_saved_close(g_log.saved_stderr);
  run_log_writer_close(g_log.writer);
  g_log.writer = nullptr;
  g_log.read_end = g_log.saved_stderr = -1;
  g_log.open = false;
}

bool run_log_is_open() { return g_log.open; }
std::string run_log_path() { return g_log.path; }
