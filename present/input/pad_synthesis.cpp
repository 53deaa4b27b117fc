/*
 * Produces pad input without a pad, from environment variables and from a live file that is read
 * as it grows. Two paths share the state behind one mutex: pad_press_mask returns the periodic
 * masks, while pad_synthesis_apply writes script and live steps into a report. Both load the
 * variables on their first call. Live lines become ordinary steps through parse_pad_script, so a
 * single list drives everything written to the report. Step times count in milliseconds from the
 * first apply call.
 */
#include "present/input/pad_synthesis.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "runtime/game_pad_reads.h"
#include "present/input/script_text.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// The position in each table is the bit number in the step, and apply_pad_steps derives report
// offsets from that bit, so reordering names changes what they press. Names must stay lower case
// because name_is lowers only the input.
const char* const kDigital[8] = {"up", "down", "left", "right", "start", "back", "lthumb", "rthumb"};
const char* const kAnalog[8] = {"a", "b", "x", "y", "black", "white", "lt", "rt"};
const char* const kStick[8] = {"lleft", "lright", "lup", "ldown", "rleft", "rright", "rup", "rdown"};

// The lengths are compared first, so "l" does not match "lt" and the loop stays inside both
// strings.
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

// The terminating NUL counts as an end, which is what stops the scanning loops at the end of the
// text.
bool ends_name(char c) {
  return c == '+' || c == ':' || c == ',' || c == '=' || c == '\r' || c == '\n' || c == ' ' || !c;
}

// The "=<percent>" after a stick direction at `p` (which points at the '='): the step's share of
// full travel, or full travel with a log line for a share outside 1 to 100. Returns past it.
const char* read_stick_share(const char* p, PadStep& step) {
  // "=50" gives 50. "=150" and "=x" fall into the refusal below, which skips to the next delimiter
  // so that parsing goes on behind the bad text.
  char* end = nullptr;
  const unsigned long share = std::strtoul(p + 1, &end, 10);
  if (end == p + 1 || share < 1 || share > 100) {
    const char* stop = p + 1;
    while (!ends_name(*stop)) ++stop;
    log_line("  PAD: stick share \"%.*s\" is not 1 to 100; the stick goes all the way\n",
             static_cast<int>(stop - p - 1), p + 1);
    step.stick_percent = 100;
    return stop;
  }
  // The share belongs to the whole step, not to one direction: in "lup=50+rleft=80" the later
  // share wins and both sticks go to 80 percent.
  step.stick_percent = static_cast<uint8_t>(share);
  return end;
}

}  // namespace

// Appends to steps and stops at PAD_SCRIPT_MAX_STEPS, counting steps already in the list. An entry
// that starts at 1000 and reads "P2-a+lup=50:300" becomes pad 1 (counted from 0), analog bit 0,
// stick bit 2 at 50 percent, held from 1000 to 1300 ms.
int parse_pad_script(const char* text, std::vector<PadStep>& steps) {
  int added = 0;
  const char* p = text;
  uint32_t start = 0;
  while (steps.size() < PAD_SCRIPT_MAX_STEPS && (p = next_script_entry(p, start, "PAD"))) {
    char* end = nullptr;
    PadStep step{};
    step.start_ms = start;
    step.hold_ms = 150;
    // The tests run left to right and stop at the first mismatch, so a short text is not read
    // beyond its NUL.
    if ((p[0] == 'P' || p[0] == 'p') && p[1] >= '1' && p[1] <= '4' && p[2] == '-') {
      step.pad = static_cast<uint8_t>(p[1] - '1');
      p += 3;
    }
    for (;;) {
      const char* name = p;
      while (!ends_name(*p)) ++p;
      const size_t len = static_cast<size_t>(p - name);
      // An unknown name is logged and left out; the other buttons of the entry still count.
      if (len && !add_button(step, name, len)) log_line("  PAD: unknown button \"%.*s\"\n", static_cast<int>(len), name);
      if (*p == '=') p = read_stick_share(p, step);
      if (*p != '+') break;
      ++p;
    }
    if (*p == ':') {
      const unsigned long hold = std::strtoul(p + 1, &end, 0);
      if (end != p + 1 && std::strncmp(end, "steps", 5) == 0) {
        // At least 1, because a hold_steps of 0 marks a hold timed in milliseconds: "0steps"
        // becomes one step.
        step.hold_steps = static_cast<uint32_t>(std::clamp<unsigned long>(hold, 1, 0xFFFFFFFFu));
        // Stays open by time until apply_pad_steps has counted the game steps and writes the real
        // length here.
        step.hold_ms = PAD_HOLD_OPEN;
        end += 5;
      } else if (end != p + 1) {
        step.hold_ms = static_cast<uint32_t>(hold);
      }
      // Without digits after the colon, end is just past it and the 150 ms default stays.
      p = end;
    }
    steps.push_back(step);
    ++added;
  }
  return added;
}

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
    // An empty period is allowed: in "1,,300" strtoul stops at the second comma, the period takes
    // its default and the hold is 300.
    period = std::strtoul(q, &end, 0);
    if (*end == ',') hold = std::strtoul(end + 1, &end, 0);
  }
  out.mask = static_cast<uint8_t>(mask & 0xFF);
  if (held_kind) {
    if (!period) period = 1800;
    if (!hold) hold = period / 2;
    if (hold >= period) hold = period > 200 ? period - 200 : period / 2;
  } else {
    if (!period) period = 2000;
    if (!hold || hold >= period) hold = period / 4;
  }
  out.period_ms = static_cast<uint32_t>(period);
  out.hold_ms = static_cast<uint32_t>(hold);
  return true;
}

// On for the first hold_ms of each period: with 900 of 1800 ms, 2000 ms falls at 200 and is on,
// 2800 ms falls at 1000 and is off. The zero test also guards the modulo.
uint8_t periodic_mask_at(const PeriodicMask& m, uint64_t elapsed_ms) {
  if (!m.mask || !m.period_ms) return 0;
  return elapsed_ms % m.period_ms < m.hold_ms ? m.mask : 0;
}

// Merges the active steps of one pad into its report and keeps each step's progress in the list,
// which is why steps is not const. Buttons add up across overlapping steps; on a shared stick axis
// the step later in the list wins.
void apply_pad_steps(std::vector<PadStep>& steps, int pad, uint32_t t_ms, uint64_t game_steps, uint8_t* report) {
  // Both tables are indexed like kStick: neighbours share an axis and differ in sign, with up and
  // right positive.
  static const int16_t kFull[8] = {-32767, 32767, 32767, -32767, -32767, 32767, 32767, -32767};
  static const int kAxisOffset[8] = {12, 12, 14, 14, 16, 16, 18, 18};
  for (size_t i = 0; i < steps.size(); ++i) {
    PadStep& s = steps[i];
    // The start test must come first, or the unsigned difference would wrap for a step still to
    // come. Comparing the difference also avoids overflowing start + hold.
    if (s.pad != pad || t_ms < s.start_ms || t_ms - s.start_ms >= s.hold_ms) continue;
    if (s.hold_steps) {
      // Counting starts when the step is first applied. With hold_steps 3 begun at 100, counts 100
      // to 102 are held and 103 ends it.
      if (!s.steps_begun) s.steps_begun = true, s.steps_begin = game_steps;
      if (game_steps - s.steps_begin >= s.hold_steps) {
        s.hold_ms = t_ms - s.start_ms;  // ended: from now on a step of the past
        continue;
      }
    }
    if (!s.logged) {
      s.logged = true;
      log_line("  PAD: t=%lu ms step %d (digital 0x%02X analog 0x%02X)\n", static_cast<unsigned long>(t_ms),
               static_cast<int>(i), s.digital, s.analog);
    }
    report[2] |= s.digital;
    for (int b = 0; b < 8; ++b) {
      if (s.analog & (1u << b)) report[4 + b] = 255;
      if (!(s.stick & (1u << b))) continue;
      // 50 percent of 32767 is 16383 and of -32767 is -16383, as integer division cuts towards
      // zero.
      const int16_t value = static_cast<int16_t>(kFull[b] * s.stick_percent / 100);
      std::memcpy(report + kAxisOffset[b], &value, 2);
    }
  }
}

namespace {

// The variables' state, read at first use. Called on the USB frame thread (and by tests).
struct Synthesis {
  bool loaded = false;
  PeriodicMask held, press;
  // origin is 0 until the first apply call and is then the zero point of all step times.
  uint64_t held_start = 0, press_start = 0, origin = 0;
  // The held mask's enable file: while it is missing the mask is disarmed.
  std::string enable_path;
  bool armed = false, armed_once = false;
  uint64_t last_enable_check = 0;
  std::vector<PadStep> steps;
  // The live file.
  std::string live_path;
  // Bytes of the file already consumed; live_line keeps an unfinished line between polls.
  uint64_t live_offset = 0, last_live_poll = 0;
  bool live_polled = false;
  std::string live_line;
  // Per pad, the earliest time at which its next live line may start, in milliseconds since
  // origin.
  uint32_t next_free[4] = {};
  // The live lines behind a pad's hold counted in steps, played once it ends.
  std::vector<std::string> waiting[4];
  // The pads a live line has named: from then on such a pad counts as plugged in.
  bool joined[4] = {};
};
// The mutex sits outside Synthesis so that pad_synthesis_reset can assign a fresh one while
// holding it.
struct PadSynthesisState {
  Synthesis syn;
  std::mutex mutex;
};
PadSynthesisState g_synthesis;

uint64_t now_ms() { return plat::clock_ns() / 1000000ull; }

constexpr uint64_t ENABLE_CHECK_MS = 250;
constexpr uint64_t LIVE_POLL_MS = 50;
constexpr size_t LIVE_LINE_MAX = 511;
constexpr uint32_t LIVE_GAP_MS = 200;
constexpr size_t LIVE_WAITING_MAX = 64;

// Whether a hold of `pad` counted in steps has not ended yet.
bool counted_hold_open(int pad) {
  // A counted step whose start time is still ahead counts as open too.
  return std::any_of(g_synthesis.syn.steps.begin(), g_synthesis.syn.steps.end(),
                     [pad](const PadStep& s) { return s.pad == pad && s.hold_steps && s.hold_ms == PAD_HOLD_OPEN; });
}

void load_locked(uint64_t now) {
  if (g_synthesis.syn.loaded) return;
  g_synthesis.syn.loaded = true;
  // Read before the hold mask, whose armed flag depends on whether there is an enable file.
  if (auto e = env_value("VEXLIN_PAD_HOLD_ENABLE"); e && !e->empty()) g_synthesis.syn.enable_path = *e;
  if (auto v = env_value("VEXLIN_PAD_HOLD_MASK"); v && parse_periodic_mask(v->c_str(), true, g_synthesis.syn.held) &&
                                                  g_synthesis.syn.held.mask) {
    g_synthesis.syn.held_start = now;
    g_synthesis.syn.armed = g_synthesis.syn.enable_path.empty();
    log_line("  PAD: hold mask 0x%02X %u/%u ms (gated=%s)\n", g_synthesis.syn.held.mask, g_synthesis.syn.held.hold_ms, g_synthesis.syn.held.period_ms,
             g_synthesis.syn.enable_path.empty() ? "off" : g_synthesis.syn.enable_path.c_str());
  }
  if (auto v = env_value("VEXLIN_PAD_PRESS"); v && parse_periodic_mask(v->c_str(), false, g_synthesis.syn.press) &&
                                              g_synthesis.syn.press.mask) {
    g_synthesis.syn.press_start = now;
    log_line("  PAD: synthesising button mask 0x%02X for %u ms every %u ms\n", g_synthesis.syn.press.mask, g_synthesis.syn.press.hold_ms,
             g_synthesis.syn.press.period_ms);
  }
  if (auto v = env_value("VEXLIN_PAD_SCRIPT"); v && !v->empty()) {
    const std::string text = script_source(*v, 16383, "PAD");
    parse_pad_script(text.c_str(), g_synthesis.syn.steps);
    if (!g_synthesis.syn.steps.empty()) log_line("  PAD: script of %d step(s)\n", static_cast<int>(g_synthesis.syn.steps.size()));
  }
  if (auto v = env_value("VEXLIN_PAD_LIVE"); v && !v->empty()) g_synthesis.syn.live_path = *v;
}

// The held mask at `now`, following its enable file.
uint8_t held_mask_locked(uint64_t now) {
  if (!g_synthesis.syn.held.mask) return 0;
  // While disarmed, each call looks for the file, so arming is immediate. Once armed it is checked
  // every 250 ms, so a removal can take that long to show.
  if (!g_synthesis.syn.enable_path.empty() && (!g_synthesis.syn.armed || now - g_synthesis.syn.last_enable_check >= ENABLE_CHECK_MS)) {
    g_synthesis.syn.last_enable_check = now;
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as a missing file.
    const bool present = std::filesystem::exists(g_synthesis.syn.enable_path, ec);
    if (!present) {
      if (g_synthesis.syn.armed) log_line("  PAD: hold mask disarmed (enable removed)\n");
      g_synthesis.syn.armed = false;
      return 0;
    }
    if (!g_synthesis.syn.armed) {
      g_synthesis.syn.armed = true;
      // The period restarts on arming, so the mask begins with a full hold.
      g_synthesis.syn.held_start = now;
      if (!g_synthesis.syn.armed_once) log_line("  PAD: hold mask armed via enable file (0x%02X)\n", g_synthesis.syn.held.mask);
      g_synthesis.syn.armed_once = true;
    }
  }
  return g_synthesis.syn.armed ? periodic_mask_at(g_synthesis.syn.held, now - g_synthesis.syn.held_start) : 0;
}

// A live line as a step of `pad` from `t` on, once the pad is free.
void start_live_line(int pad, const std::string& line, uint32_t t) {
  const uint32_t start = std::max(t, g_synthesis.syn.next_free[pad]);
  // Near the limit, steps that have run out are removed to make room. Open and future steps stay,
  // and the t >= start_ms test keeps a future step's wrapped difference from counting as expired.
  if (g_synthesis.syn.steps.size() >= PAD_SCRIPT_MAX_STEPS - 1)
    std::erase_if(g_synthesis.syn.steps, [t](const PadStep& s) { return t - s.start_ms >= s.hold_ms && t >= s.start_ms; });
  log_line("  PAD: live \"%s\" at t=%lu ms\n", line.c_str(), static_cast<unsigned long>(start));
  // Putting the start in front makes the line a normal script entry: "a:300" at 5000 is parsed as
  // "5000:a:300".
  const std::string text = std::to_string(start) + ":" + line;
  if (parse_pad_script(text.c_str(), g_synthesis.syn.steps) == 0) return;
  const PadStep& step = g_synthesis.syn.steps.back();
  // A hold counted in steps frees its pad when it ends (play_waiting_lines).
  g_synthesis.syn.next_free[pad] = step.hold_steps ? start : start + step.hold_ms + LIVE_GAP_MS;
}

// One completed line of the live file: a step without its start, played when its pad is free, or
// kept until the pad's hold counted in steps ends.
void play_live_line(const std::string& line, uint32_t t) {
  // The prefix is only looked at here; it stays in the line because parse_pad_script needs it.
  // Lines without one go to pad 0.
  int pad = 0;
  if (line.size() > 2 && (line[0] == 'P' || line[0] == 'p') && line[1] >= '1' && line[1] <= '4' && line[2] == '-')
    pad = line[1] - '1';
  if (!g_synthesis.syn.joined[pad]) {
    g_synthesis.syn.joined[pad] = true;
    if (pad) log_line("  PAD: live input plugs in pad %d\n", pad + 1);
  }
  std::vector<std::string>& waiting = g_synthesis.syn.waiting[pad];
  // The queue is tested as well as the hold, so a new line cannot overtake lines that already
  // wait.
  if (waiting.empty() && !counted_hold_open(pad)) return start_live_line(pad, line, t);
  if (waiting.size() >= LIVE_WAITING_MAX) {
    log_line("  PAD: live \"%s\" dropped: %d lines already wait for pad %d's hold to end\n", line.c_str(),
             static_cast<int>(waiting.size()), pad + 1);
    return;
  }
  waiting.push_back(line);
}

// The waiting lines of `pad` once its hold counted in steps has ended, at `t`: the first 200 ms
// after it, in order, up to the next such hold.
void play_waiting_lines(int pad, uint32_t t) {
  std::vector<std::string>& waiting = g_synthesis.syn.waiting[pad];
  if (waiting.empty() || counted_hold_open(pad)) return;
  // Leaves a gap after the hold: if it is found ended at 9000, the first waiting line starts at
  // 9200.
  g_synthesis.syn.next_free[pad] = std::max(g_synthesis.syn.next_free[pad], t + LIVE_GAP_MS);
  size_t played = 0;
  while (played < waiting.size() && !counted_hold_open(pad)) start_live_line(pad, waiting[played++], t);
  // The loop above stops when a line it started opens another counted hold; the lines behind that
  // one remain queued.
  waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(played));
}

// Reads what was appended to the live file since the last poll, at most every 50 ms.
void poll_live_locked(uint64_t now, uint32_t t) {
  if (g_synthesis.syn.live_path.empty() || (g_synthesis.syn.live_polled && now - g_synthesis.syn.last_live_poll < LIVE_POLL_MS)) return;
  if (!g_synthesis.syn.live_polled) log_line("  PAD: live input from %s\n", g_synthesis.syn.live_path.c_str());
  g_synthesis.syn.live_polled = true;
  g_synthesis.syn.last_live_poll = now;
  // Opened at the end so that tellg gives the size, which is compared with the offset to find what
  // is new.
  std::ifstream f(g_synthesis.syn.live_path, std::ios::binary | std::ios::ate);
  if (!f) return;  // not written yet
  const uint64_t size = static_cast<uint64_t>(f.tellg());
  if (size < g_synthesis.syn.live_offset) {
    log_line("  PAD: live file %s shrank; reading it again from its start\n", g_synthesis.syn.live_path.c_str());
    g_synthesis.syn.live_offset = 0;
    g_synthesis.syn.live_line.clear();
  }
  if (size == g_synthesis.syn.live_offset) return;
  std::string data(size - g_synthesis.syn.live_offset, '\0');
  f.seekg(static_cast<std::streamoff>(g_synthesis.syn.live_offset));
  f.read(data.data(), static_cast<std::streamsize>(data.size()));
  // Fewer bytes may arrive than were asked for; the offset advances by what was read, and the next
  // poll fetches the rest.
  data.resize(static_cast<size_t>(f.gcount()));
  g_synthesis.syn.live_offset += data.size();
  for (char c : data) {
    // CR and LF both end a line, so CRLF yields an empty second line, which is skipped. Text
    // without a line end waits in live_line for a later poll.
    if (c == '\r' || c == '\n') {
      if (!g_synthesis.syn.live_line.empty()) play_live_line(g_synthesis.syn.live_line, t);
      g_synthesis.syn.live_line.clear();
    } else if (g_synthesis.syn.live_line.size() < LIVE_LINE_MAX) {
      g_synthesis.syn.live_line.push_back(c);
    }
  }
}

}  // namespace

uint8_t pad_press_mask() { return pad_press_mask_at(now_ms()); }

uint8_t pad_press_mask_at(uint64_t now) {
  std::lock_guard<std::mutex> lock(g_synthesis.mutex);
  load_locked(now);
  return static_cast<uint8_t>(held_mask_locked(now) | periodic_mask_at(g_synthesis.syn.press, now - g_synthesis.syn.press_start));
}

void pad_synthesis_apply(int pad, uint8_t* report) { pad_synthesis_apply_at(pad, report, now_ms()); }

void pad_synthesis_apply_at(int pad, uint8_t* report, uint64_t now) {
  std::lock_guard<std::mutex> lock(g_synthesis.mutex);
  load_locked(now);
  if (!g_synthesis.syn.origin) g_synthesis.syn.origin = now ? now : 1;
  const uint32_t t = static_cast<uint32_t>(now - g_synthesis.syn.origin);
  // Polled before the empty test, since a live line may supply the first step, and before
  // applying, so that it can act in this same report.
  poll_live_locked(now, t);
  if (g_synthesis.syn.steps.empty()) return;
  apply_pad_steps(g_synthesis.syn.steps, pad, t, game_steps_run(), report);
  // Has to follow apply_pad_steps, which is where a counted hold is marked as ended.
  if (pad >= 0 && pad < 4) play_waiting_lines(pad, t);
}

bool pad_synthesis_joined(int pad) {
  if (pad < 0 || pad > 3) return false;
  std::lock_guard<std::mutex> lock(g_synthesis.mutex);
  return g_synthesis.syn.joined[pad];
}

// Clears loaded as well, so the next call reads the environment again and the next apply sets a
// new origin.
void pad_synthesis_reset() {
  std::lock_guard<std::mutex> lock(g_synthesis.mutex);
  g_synthesis.syn = Synthesis{};
}
