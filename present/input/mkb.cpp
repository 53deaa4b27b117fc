/*
 * Collects mouse and keyboard input in atomics and turns it into values for pad port 0. The
 * mkb_note_* calls add motion and wheel up as counts and keep buttons and keys as current levels;
 * mkb_to_pad takes the counts, reads the levels and sends both movement sources through
 * mkb_stick_curve. The tuning is filled in by the first mkb_start that finds the mode on and is
 * read without the lock afterwards, so mkb_start has to run first.
 */
#include "present/input/mkb.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/platform.h"
#include "present/input/mkb_raw_input.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// Raw input: motion, wheel and buttons with atomic operations, the key table with byte stores.
struct MkbRaw {
  std::atomic<int> dx{0}, dy{0}, wheel{0};
  std::atomic<uint32_t> buttons{0};
  std::atomic<uint8_t> keys[256];
  std::atomic<bool> captured{true};
  std::atomic<bool> foreground{true};
};

struct MkbMode {
  std::mutex lock;
  int decided = -1;  // -1 not yet, 0 off, 1 on
  MkbTuning tuning;
  uint32_t packets = 0;
};

struct MkbState {
  MkbRaw raw;
  MkbMode mode;
};
MkbState g_mkb;

constexpr uint32_t VK_F9 = 0x78;
constexpr size_t INI_LINE_MAX = 127;

// Accepts the text only if strtod consumes all of it: "" leaves end at the start, "1.5x" leaves it
// at the x, and "1e999" sets errno. out is written even on failure, so callers pass a scratch
// variable.
bool parse_double(const std::string& s, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  return end != s.c_str() && *end == 0 && errno == 0 && std::isfinite(out);
}

// Cuts at the first blank after the field starts, so " 0.5 ; note" gives "0.5" and a value cannot
// contain spaces.
std::string trim_field(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_first_of(" \t\r\n", b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

bool key_down(uint32_t vk) { return g_mkb.raw.keys[vk & 0xFF].load(std::memory_order_relaxed) != 0; }

std::string ini_path() {
  if (auto v = env_value("VEXLIN_MKB_INI"); v && !v->empty()) return *v;
  char exe[1024];
  if (!plat::executable_path(exe, sizeof exe)) return "mkb.ini";
  return (std::filesystem::path(exe).parent_path() / "mkb.ini").string();
}

void load_tuning_locked() {
  // Each variable maps to an ini key, so both sources pass the same checks in mkb_tuning_set. The
  // file is applied after this loop; a key it lacks keeps the environment's value.
  static const char* const kEnv[][2] = {{"VEXLIN_MKB_SENS", "sens"},         {"VEXLIN_MKB_DZ", "dz"},
                                        {"VEXLIN_MKB_ACC", "acc"},           {"VEXLIN_MKB_FULL", "full"},
                                        {"VEXLIN_MKB_INVERT_Y", "invert_y"}, {"VEXLIN_MKB_SWAP_STICKS", "swap_sticks"}};
  for (const auto& e : kEnv)
    if (auto v = env_value(e[0]); v && !v->empty() && !mkb_tuning_set(g_mkb.mode.tuning, e[1], *v))
      log_line("  [MKB] %s=%s ignored\n", e[0], v->c_str());
  const std::string path = ini_path();
  std::ifstream f(path, std::ios::binary);
  if (!f) return;  // no file is no error
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  parse_mkb_ini(text, g_mkb.mode.tuning, path.c_str());
}

}  // namespace

bool mkb_tuning_set(MkbTuning& t, const std::string& key, const std::string& value) {
  double d = 0;
  if (key == "sens") {
    if (!parse_double(value, d) || !(d > 0 && d < 100)) return false;
    t.sens = d;
  } else if (key == "dz") {
    if (!parse_double(value, d) || !(d >= 0 && d < 0.9)) return false;
    t.dz = d;
  } else if (key == "acc") {
    if (!parse_double(value, d) || !(d > 0 && d < 10)) return false;
    t.acc = d;
  } else if (key == "full") {
    char* end = nullptr;
    // Base 0 also takes hex and octal: "0x10" is 16 and "010" is 8.
    const long n = std::strtol(value.c_str(), &end, 0);
    if (end == value.c_str() || *end || n <= 0 || n >= 1000) return false;
    t.full = n;
  } else if (key == "invert_y" || key == "swap_sticks") {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end) return false;
    (key == "invert_y" ? t.invert_y : t.swap_sticks) = n != 0;
  } else {
    return false;
  }
  return true;
}

int parse_mkb_ini(const std::string& text, MkbTuning& t, const char* file_name) {
  int refused = 0, number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Only the copy is shortened. pos moves past the real line end, so the tail of an overlong
    // line is not parsed as another line.
    std::string line = text.substr(pos, std::min(end - pos, INI_LINE_MAX));
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#' || line[first] == '[') continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? std::string() : trim_field(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : trim_field(line.substr(eq + 1));
    if (key.empty() || value.empty() || !mkb_tuning_set(t, key, value)) {
      log_line("  [MKB] %s line %d ignored: \"%s\"\n", file_name, number, line.c_str());
      ++refused;
    }
  }
  return refused;
}

// Works on the vector's length and then scales x and y by the same factor, which keeps the
// direction. The length is raised to acc, lifted into the range dz to 1, multiplied by sens and
// capped at 1. With the default tuning, x = 0.5 and y = 0 give 0.5 * 0.82 + 0.18 = 0.59, so sx =
// 19332.
void mkb_stick_curve(const MkbTuning& t, double x, double y, int16_t& sx, int16_t& sy) {
  const double d = std::sqrt(x * x + y * y);
  sx = sy = 0;
  // Keeps a zero length out of the divisions below, and NaN too.
  if (!(d > 0)) return;
  double m = std::pow(std::min(1.0, d), t.acc);
  m = std::min(1.0, (m * (1.0 - t.dz) + t.dz) * t.sens);
  auto axis = [](double v) {
    return static_cast<int16_t>(std::clamp(std::trunc(v * 32767.0), -32768.0, 32767.0));
  };
  sx = axis(m * x / d);
  sy = axis(m * y / d);
}

bool mkb_start() {
  std::lock_guard<std::mutex> lock(g_mkb.mode.lock);
  if (g_mkb.mode.decided < 0) {
    g_mkb.mode.decided = env_set_not_zero("VEXLIN_MKB") && !env_value("VEXLIN_MKB")->empty() ? 1 : 0;
    if (g_mkb.mode.decided) {
      load_tuning_locked();
      log_line("  [MKB] mouse+keyboard captured (F9 releases; sens=%.2f dz=%.2f full=%ld)\n", g_mkb.mode.tuning.sens,
               g_mkb.mode.tuning.dz, g_mkb.mode.tuning.full);
    }
  }
  return g_mkb.mode.decided == 1;
}

const MkbTuning& mkb_tuning() { return g_mkb.mode.tuning; }

void mkb_note_motion(int dx, int dy) {
  g_mkb.raw.dx.fetch_add(dx);
  g_mkb.raw.dy.fetch_add(dy);
}
void mkb_note_wheel(int notches) { g_mkb.raw.wheel.fetch_add(notches); }
void mkb_note_button(uint32_t bit, bool down) {
  if (down) g_mkb.raw.buttons.fetch_or(bit);
  else g_mkb.raw.buttons.fetch_and(~bit);
}
void mkb_note_key(uint32_t vk, bool down) {
  if (vk == 0 || vk > 255) return;
  // Key repeat reports F9 down again while it is held, so the toggle needs the key to have been
  // up. The table must still hold the old level here, hence the store after this block.
  if (vk == VK_F9 && down && !key_down(VK_F9)) {
    const bool captured = !g_mkb.raw.captured.load();
    g_mkb.raw.captured.store(captured);
    log_line("  [MKB] %s\n", captured ? "captured" : "released (F9)");
  }
  g_mkb.raw.keys[vk].store(down ? 1 : 0, std::memory_order_relaxed);
}
void mkb_note_foreground(bool in_front) { g_mkb.raw.foreground.store(in_front); }
bool mkb_captured() { return g_mkb.raw.captured.load(); }
void mkb_note_release_all() {
  g_mkb.raw.buttons.store(0);
  for (auto& k : g_mkb.raw.keys) k.store(0, std::memory_order_relaxed);
}

bool mkb_to_pad(int port, HostPadState& state) {
  if (port != 0 || !mkb_start()) return false;
  if (!g_mkb.raw.captured.load()) {
    mkb_host_cursor(false);
    return false;
  }
  if (!mkb_host_foreground(g_mkb.raw.foreground.load())) {
    mkb_host_cursor(false);
    // Motion gathered while another window is in front is dropped, or it would arrive as one jump
    // when the game returns.
    g_mkb.raw.dx.store(0);
    g_mkb.raw.dy.store(0);
    return false;
  }
  mkb_host_cursor(true);
  const MkbTuning& t = g_mkb.mode.tuning;
  // exchange takes each count and zeroes it in one step, so motion noted meanwhile stays for the
  // next call. Buttons are levels and are only loaded.
  const int dx = g_mkb.raw.dx.exchange(0), dy = g_mkb.raw.dy.exchange(0), wheel = g_mkb.raw.wheel.exchange(0);
  const uint32_t mb = g_mkb.raw.buttons.load();
  bool contributed = false;

  int16_t key_x = 0, key_y = 0, mouse_x = 0, mouse_y = 0;
  const int kx = key_down('D') - key_down('A'), ky = key_down('W') - key_down('S');
  if (kx || ky) {
    const double unit = kx && ky ? 70 : 100;  // a diagonal is 70.71 truncated
    // W and D together give (0.7, 0.7), which the default tuning turns into 22978 on both axes.
    mkb_stick_curve(t, kx * unit / 100.0, ky * unit / 100.0, key_x, key_y);
  }
  if (dx || dy) {
    const double full = static_cast<double>(t.full);
    // Mouse y grows downwards and stick y upwards, hence the minus: dy = -4 with full = 8 gives y
    // = 0.5.
    mkb_stick_curve(t, dx / full, (t.invert_y ? dy : -dy) / full, mouse_x, mouse_y);
  }

  auto press = [&](bool active, uint16_t bit) {
    if (!active) return;
    state.buttons |= bit;
    contributed = true;
  };
  press(key_down(0x0D) || key_down(0x1B), 0x10);
  press(key_down(0x09), 0x20);
  press(key_down(0x10) || key_down(0xA0), 0x40);
  press(key_down(0x11) || key_down(0xA2), 0x80);
  press(key_down(0x26), 0x01);
  press(key_down(0x28), 0x02);
  press(key_down(0x25), 0x04);
  press(key_down(0x27), 0x08);
  // A wheel turn has no release, so it presses its entry only in the call that took the count;
  // keys and mouse buttons press theirs for as long as they are held.
  const bool analog[8] = {key_down(0x20),
                          key_down('E'),
                          key_down('R'),
                          wheel != 0 || (mb & 4),
                          key_down('F') || (mb & 16),
                          key_down('Q') || (mb & 8),
                          (mb & 2) != 0,
                          (mb & 1) != 0};
  for (int i = 0; i < 8; ++i) {
    if (!analog[i]) continue;
    state.analog[i] = 255;
    contributed = true;
  }
  auto stick = [&](int16_t v, int16_t& axis) {
    // A resting axis is skipped, which leaves the value already in state.
    if (!v) return;
    axis = v;
    contributed = true;
  };
  stick(mouse_x, t.swap_sticks ? state.lx : state.rx);
  stick(mouse_y, t.swap_sticks ? state.ly : state.ry);
  stick(key_x, t.swap_sticks ? state.rx : state.lx);
  stick(key_y, t.swap_sticks ? state.ry : state.ly);
  if (!contributed) return false;
  // mkb_reset clears the counter under this lock. The number advances only when something was
  // contributed.
  std::lock_guard<std::mutex> lock(g_mkb.mode.lock);
  state.packet_number = ++g_mkb.mode.packets;
  return true;
}

// With decided back at -1, the next mkb_start reads the environment and the file again.
void mkb_reset() {
  g_mkb.raw.dx.store(0);
  g_mkb.raw.dy.store(0);
  g_mkb.raw.wheel.store(0);
  mkb_note_release_all();
  g_mkb.raw.captured.store(true);
  g_mkb.raw.foreground.store(true);
  std::lock_guard<std::mutex> lock(g_mkb.mode.lock);
  g_mkb.mode.decided = -1;
  g_mkb.mode.tuning = MkbTuning{};
  g_mkb.mode.packets = 0;
}
