/*
 * Serves environment variables from a cache guarded by one mutex. The typed readers all go through
 * env_value, which asks the platform at a name's first read and keeps the answer, absence
 * included. Setting a default or resetting drops cached answers and raises the generation, which
 * SwitchSettings compares to know when to load again.
 */
#include "runtime/env_switches.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/platform.h"

namespace {
// Looked up by the name as given: a read makes no string of it (switches are read on hot paths,
// a draw's or a flip's).
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
struct EnvState {
  std::mutex mutex;
  std::unordered_map<std::string, std::optional<std::string>, NameHash, std::equal_to<>> cache;
  // Starts at 1 because SwitchSettings marks "never read" with 0, so its first get() always loads.
  std::atomic<uint64_t> generation{1};
};
EnvState g_env;

constexpr size_t ENV_VALUE_MAX = 4096;
}  // namespace

std::optional<std::string> env_value(const char* name) {
  std::lock_guard<std::mutex> lock(g_env.mutex);
  auto it = g_env.cache.find(std::string_view(name));
  if (it != g_env.cache.end()) return it->second;
  std::optional<std::string> value;
  std::string buf(ENV_VALUE_MAX, '\0');
  if (plat::env_get(name, buf.data(), buf.size())) {
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    value = std::move(buf);
  }
  // An unset name is stored as nullopt, so a variable set later by other means stays unseen until
  // its entry is dropped.
  g_env.cache.emplace(name, value);
  return value;
}

namespace {
// Only the first character counts: "0", "00" and "0.5" match, the empty string does not.
bool begins_with_zero(const std::string& v) { return !v.empty() && v[0] == '0'; }
}  // namespace

bool env_default_on(const char* name) {
  auto v = env_value(name);
  return !v || !begins_with_zero(*v);
}

bool env_present(const char* name) { return env_value(name).has_value(); }

bool env_set_not_zero(const char* name) {
  auto v = env_value(name);
  return v && !begins_with_zero(*v);
}

int64_t env_int(const char* name, int64_t fallback, int64_t lo, int64_t hi) {
  auto v = env_value(name);
  if (!v || v->empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" gives 16 and "010" gives 8. "12ms" falls back,
  // since parsing stops at the m.
  long long n = std::strtoll(v->c_str(), &end, 0);
  if (errno != 0 || end == v->c_str() || *end != '\0') return fallback;
  if (n < lo || n > hi) return fallback;
  return n;
}

double env_double(const char* name, double fallback, double lo, double hi) {
  auto v = env_value(name);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  // Written as a negated range test so that NaN, which fails both comparisons, falls back too.
  if (end == v->c_str() || *end != '\0' || !(d >= lo && d <= hi)) return fallback;
  return d;
}

void env_set_default(const char* name, const char* value) {
  char probe[2];
  if (!plat::env_get(name, probe, sizeof probe)) plat::env_set(name, value);
  std::lock_guard<std::mutex> lock(g_env.mutex);
  g_env.cache.erase(name);
  g_env.generation.fetch_add(1, std::memory_order_acq_rel);
}

void env_switches_reset() {
  std::lock_guard<std::mutex> lock(g_env.mutex);
  g_env.cache.clear();
  g_env.generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t env_switches_generation() { return g_env.generation.load(std::memory_order_acquire); }
