#include "runtime/run_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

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

void replace_all(std::string& s, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size()) s.replace(pos, what.size(), with);
}

// Replaces the folder name after "\Users\", "/Users/" or "/home/" (any case) with "<user>".
void redact_profile_folders(std::string& s) {
  static const std::string_view kParents[] = {"\\users\\", "/users/", "/home/", "\\home\\"};
  for (std::string_view parent : kParents) {
    for (size_t pos = 0; pos + parent.size() <= s.size(); ++pos) {
      if (!iequal_at(s, pos, parent)) continue;
      const size_t start = pos + parent.size();
      size_t end = start;
      // User names may hold spaces: the folder runs to the next separator or quote.
      while (end < s.size() && s[end] != '\\' && s[end] != '/' && s[end] != '"' && s[end] != '\'' && s[end] != '\n')
        ++end;
      const std::string_view folder(s.data() + start, end - start);
      if (folder.empty() || folder == "<user>" || (folder.size() == 6 && iequal_at(folder, 0, "public"))) continue;
      s.replace(start, end - start, "<user>");
    }
  }
}

struct RunLogState {
  std::mutex lock;
  bool open = false;
  std::string path;
  intptr_t read_end = -1;
  intptr_t saved_stderr = -1;
  RunLogWriter* writer = nullptr;
  OwnedThread reader;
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
};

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
  std::string s(line);
  const UserPaths& up = user_paths();
  for (const std::string& home : up.homes) {
    replace_all(s, home, "<user>");
    // The same folder written with the other separator.
    std::string other = home;
    std::replace(other.begin(), other.end(), '\\', '#');
    std::replace(other.begin(), other.end(), '/', '\\');
    std::replace(other.begin(), other.end(), '#', '/');
    if (other != home) replace_all(s, other, "<user>");
  }
  redact_profile_folders(s);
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
  w->bytes += line.size();
  if (!w->capped && w->bytes >= w->cap) {
    w->capped = true;
    char note[256];
    const int n = std::snprintf(note, sizeof note,
                                "[LOG] run log reached %llu MB: from here only [CRASH], [FREEZE], [BUILD], [VIDEO], "
                                "[PERF], ERROR and [LOG] lines are kept\n",
                                static_cast<unsigned long long>(w->cap >> 20));
    std::fwrite(note, 1, static_cast<size_t>(n), w->file);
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

void log_pipe_thread() {
  plat::set_thread_name("log_pipe");
  char buf[8192];
  for (;;) {
    const long n = plat::handle_read(g_log.read_end, buf, sizeof buf);
    if (n <= 0) break;
    run_log_writer_feed(g_log.writer, buf, static_cast<size_t>(n));
  }
}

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
  g_log.reader = OwnedThread("log_pipe", "runtime", &log_pipe_thread);
  return true;
}

void run_log_close() {
  std::lock_guard<std::mutex> guard(g_log.lock);
  if (!g_log.open) return;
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
