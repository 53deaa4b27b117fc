/*
 * Turns the text of environment variables into periodic button masks and timed steps, and merges
 * the active ones into gamepad reports. Parsing fills one shared state under a mutex, at the first
 * call of either pad_press_mask or pad_synthesis_apply. The first returns the periodic bits for
 * its caller to use, while the second writes script steps straight into a finished report. A reset
 * drops everything, so the next call reads the variables again.
 */
#include "present/pad_synthesis.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "present/script_text.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// An entry's index is its bit number in the step, and apply_pad_steps derives report positions
// from the same index, so the order is fixed. Names must be lower case, since name_is lowers only
// the script's side.
const char* const kDigital[8] = {"up", "down", "left", "right", "start", "back", "lthumb", "rthumb"};
const char* const kAnalog[8] = {"a", "b", "x", "y", "black", "white", "lt", "rt"};
const char* const kStick[8] = {"lleft", "lright", "lup", "ldown", "rleft", "rright", "rup", "rdown"};

// The name points into the script text and has no terminator of its own, so the lengths are
// compared first. This also keeps "l" from matching "lt".
bool name_is(const char* name, size_t len, const char* want) {
  if (std::strlen(want) != len) return false;
  for (size_t i = 0; i < len; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != want[i]) return false;
  return true;
}

// Sets the button's bit in the step; false for an unknown name.
bool add_button(PadStep& step, const char* name, size_t len) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (name_is(name, len, kDigital[i])) return step.digital |= bit, true;
    if (name_is(name, len, kAnalog[i])) return step.analog |= bit, true;
    if (name_is(name, len, kStick[i])) return step.stick |= bit, true;
  }
  return false;
}

// The terminating null counts as an end, which stops the name scan at the end of the text.
bool ends_name(char c) { return c == '+' || c == ':' || c == ',' || c == '\r' || c == '\n' || c == ' ' || !c; }

}  // namespace

// For example, "1000:P2-a+lup:300" becomes start 1000, pad 1, analog 0x01, stick 0x04 and hold
// 300.
int parse_pad_script(const char* text, std::vector<PadStep>& steps) {
  int added = 0;
  const char* p = text;
  uint32_t start = 0;
  // The limit counts steps already in the vector, and it is tested first so that a full list does
  // not scan or log a further entry.
  while (steps.size() < PAD_SCRIPT_MAX_STEPS && (p = next_script_entry(p, start, "PAD"))) {
    char* end = nullptr;
    PadStep step{};
    step.start_ms = start;
    step.hold_ms = 150;
    // The tests run left to right and stop at a null, so a short text is not read past its end.
    // Without a prefix the step stays on pad 0.
    if ((p[0] == 'P' || p[0] == 'p') && p[1] >= '1' && p[1] <= '4' && p[2] == '-') {
      step.pad = static_cast<uint8_t>(p[1] - '1');
      p += 3;
    }
    for (;;) {
      const char* name = p;
      while (!ends_name(*p)) ++p;
      const size_t len = static_cast<size_t>(p - name);
      if (len && !add_button(step, name, len)) log_line("  PAD: unknown button \"%.*s\"\n", static_cast<int>(len), name);
      if (*p != '+') break;
      ++p;
    }
    if (*p == ':') {
      const unsigned long hold = std::strtoul(p + 1, &end, 0);
      // With no number after the colon, end is just behind it: the 150 ms default stays and
      // scanning resumes there.
      if (end != p + 1) step.hold_ms = static_cast<uint32_t>(hold);
      p = end;
    }
    steps.push_back(step);
    ++added;
  }
  return added;
}

// Examples: the held kind turns "0x10,800" into a hold of 600, since its default of 900 does not
// fit the period. The press kind turns "0x10,200" into a hold of 50.
bool parse_periodic_mask(const char* text, bool held_kind, PeriodicMask& out) {
  out = PeriodicMask{};
  if (!text) return false;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(text, &end, 0);
  if (end == text) return false;
  // A hold that is not written takes its kind's default; a written 0 follows the rules below.
  unsigned long period = 0, hold = held_kind ? 900 : 250;
  if (*end == ',') {
    const char* q = end + 1;
    period = std::strtoul(q, &end, 0);
    if (*end == ',') hold = std::strtoul(end + 1, &end, 0);
  }
  // Only the low eight bits count. A text such as "0x100" parses but leaves an empty mask, which
  // load_locked treats as off.
  out.mask = static_cast<uint8_t>(mask & 0xFF);
  if (held_kind) {
    if (!period) period = 1800;
    if (!hold) hold = period / 2;
    // Keeping the hold below the period guarantees a release in each cycle. The test against 200
    // stops the unsigned subtraction from wrapping for short periods.
    if (hold >= period) hold = period > 200 ? period - 200 : period / 2;
  } else {
    if (!period) period = 2000;
    if (!hold || hold >= period) hold = period / 4;
  }
  out.period_ms = static_cast<uint32_t>(period);
  out.hold_ms = static_cast<uint32_t>(hold);
  return true;
}

// Each cycle begins with the buttons down. With period 1800 and hold 900, elapsed 1900 falls at
// 100 and gives the mask, while 2800 falls at 1000 and gives 0. The zero test also prevents a
// division by zero.
uint8_t periodic_mask_at(const PeriodicMask& m, uint64_t elapsed_ms) {
  if (!m.mask || !m.period_ms) return 0;
  return elapsed_ms % m.period_ms < m.hold_ms ? m.mask : 0;
}

void apply_pad_steps(std::vector<PadStep>& steps, int pad, uint32_t t_ms, uint8_t* report) {
  // Both tables are indexed by stick bit: lleft writes -32767 at byte 12, and lup writes 32767 at
  // byte 14.
  static const int16_t kFull[8] = {-32767, 32767, 32767, -32767, -32767, 32767, 32767, -32767};
  static const int kAxisOffset[8] = {12, 12, 14, 14, 16, 16, 18, 18};
  for (size_t i = 0; i < steps.size(); ++i) {
    PadStep& s = steps[i];
    // A step of 150 ms at 1000 is active from 1000 to 1149. Subtracting the start, once t_ms is
    // known to have reached it, avoids the overflow that start plus hold could cause.
    if (s.pad != pad || t_ms < s.start_ms || t_ms - s.start_ms >= s.hold_ms) continue;
    if (!s.logged) {
      s.logged = true;
      log_line("  PAD: t=%lu ms step %d (digital 0x%02X analog 0x%02X)\n", static_cast<unsigned long>(t_ms),
               static_cast<int>(i), s.digital, s.analog);
    }
    report[2] |= s.digital;
    for (int b = 0; b < 8; ++b) {
      if (s.analog & (1u << b)) report[4 + b] = 255;
      // Sticks are overwritten, not combined: when directions share an axis, the higher bit wins
      // within a step and the later step wins between steps.
      if (s.stick & (1u << b)) std::memcpy(report + kAxisOffset[b], &kFull[b], 2);
    }
  }
}

namespace {

// The variables' state, read at first use. Called on the USB frame thread (and by tests).
struct Synthesis {
  std::mutex mutex;
  bool loaded = false;
  PeriodicMask held, press;
  // A script_origin of 0 means the script's clock has not started.
  uint64_t held_start = 0, press_start = 0, script_origin = 0;
  std::vector<PadStep> steps;
};
Synthesis g_syn;

uint64_t now_ms() { return plat::clock_ns() / 1000000ull; }

// The caller holds the mutex. The loaded flag is set whatever the variables contain, so they are
// not read again before a reset.
void load_locked() {
  if (g_syn.loaded) return;
  g_syn.loaded = true;
  const uint64_t now = now_ms();
  if (auto v = env_value("VEXLIN_PAD_HOLD_MASK"); v && parse_periodic_mask(v->c_str(), true, g_syn.held) &&
                                                  g_syn.held.mask) {
    g_syn.held_start = now;
    log_line("  PAD: hold mask 0x%02X %u/%u ms (gated=off)\n", g_syn.held.mask, g_syn.held.hold_ms,
             g_syn.held.period_ms);
  }
  if (auto v = env_value("VEXLIN_PAD_PRESS"); v && parse_periodic_mask(v->c_str(), false, g_syn.press) &&
                                              g_syn.press.mask) {
    g_syn.press_start = now;
    log_line("  PAD: synthesising button mask 0x%02X for %u ms every %u ms\n", g_syn.press.mask, g_syn.press.hold_ms,
             g_syn.press.period_ms);
  }
  if (auto v = env_value("VEXLIN_PAD_SCRIPT"); v && !v->empty()) {
    std::string text = *v;
    if (text[0] == '@') {
      std::ifstream f(text.substr(1), std::ios::binary);
      if (!f) {
        log_line("  PAD: cannot open script %s\n", text.c_str() + 1);
        text.clear();
      } else {
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (text.size() > 16383) text.resize(16383);
      }
    }
    parse_pad_script(text.c_str(), g_syn.steps);
    if (!g_syn.steps.empty()) log_line("  PAD: script of %d step(s)\n", static_cast<int>(g_syn.steps.size()));
  }
}

}  // namespace

uint8_t pad_press_mask() {
  std::lock_guard<std::mutex> lock(g_syn.mutex);
  load_locked();
  if (!g_syn.held.mask && !g_syn.press.mask) return 0;
  // Taken after load_locked, so the first call does not measure from a start time later than its
  // own.
  const uint64_t now = now_ms();
  return static_cast<uint8_t>(periodic_mask_at(g_syn.held, now - g_syn.held_start) |
                              periodic_mask_at(g_syn.press, now - g_syn.press_start));
}

void pad_synthesis_apply(int pad, uint8_t* report) {
  std::lock_guard<std::mutex> lock(g_syn.mutex);
  load_locked();
  if (g_syn.steps.empty()) return;
  const uint64_t now = now_ms();
  // Script time starts at the first report requested for any pad, not at loading, and all pads
  // share it. A clock reading of 0 is stored as 1 because 0 means unset.
  if (!g_syn.script_origin) g_syn.script_origin = now ? now : 1;
  apply_pad_steps(g_syn.steps, pad, static_cast<uint32_t>(now - g_syn.script_origin), report);
}

// Clearing the steps also drops their logged flags, so a reloaded script plays and logs from its
// beginning.
void pad_synthesis_reset() {
  std::lock_guard<std::mutex> lock(g_syn.mutex);
  g_syn.loaded = false;
  g_syn.held = g_syn.press = PeriodicMask{};
  g_syn.held_start = g_syn.press_start = g_syn.script_origin = 0;
  g_syn.steps.clear();
}
