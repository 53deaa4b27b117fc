/*
 * Collects counters while push-buffer methods are decoded and turns them, with the executor's own
 * state, into log lines and BMP files. The note functions only update the shared record behind
 * g_rep; the report functions read it, and several clear or re-base what they printed so that the
 * next line covers a new interval. pb_scan_report is the outer periodic report: it drops idle
 * intervals, then calls nv2a_executor_report and lists the inventory. Environment switches choose
 * the extra output, and the ones needed at each flip are cached. The record has no lock, so
 * callers must not enter these functions concurrently.
 */
#include "nv2a/frontend/nv2a_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "runtime/bmp_file.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"
#include "runtime/runtime_services.h"

namespace {

constexpr uint32_t INVENTORY_MAX = 4096;

// One (subchannel, method) pair and how often it was noted. Records stay in the order the pairs
// were first seen.
struct InventoryRecord {
  uint32_t method, subchannel, count;
};

struct ReportModuleState {
  // Indexed by 3 subchannel bits and 11 method bits. An entry is the record index plus one, so 0
  // means the pair has not been seen.
  uint16_t map[16384] = {};
  InventoryRecord records[INVENTORY_MAX] = {};
  uint32_t record_count = 0;
  bool full_reported = false;

  int trace_state = 0;

  // Flip summary.
  uint32_t fs_methods = 0, fs_begins = 0, fs_clears = 0, fs_surf = 0, fs_surf_last[4] = {}, fs_nops = 0,
           fs_nop_last[4] = {}, fs_pw = 0, fs_pl = 0, fs_ps = 0, fs_sub[8] = {};

  // Framebuffer checksum.
  uint32_t checksum_last_ms = 0;
  // Lets the first checksum through whatever the millisecond clock reads, since 0 is a possible
  // time.
  bool checksum_started = false;
  uint32_t checksum_prev = 0;
  bool checksum_have_prev = false;

  // Reports and dumps.
  uint64_t last_report_ns = 0;
  uint32_t flips_at_last_report = 0;
  // What the executor had done at the last report: an interval without a flip, a draw, a clear,
  // a followed call or an unhandled method prints nothing (no repeated "0 fps" blocks).
  uint64_t activity_at_last_report = 0;
  // Makes the first report print even when the activity sum is still 0.
  bool reported = false;
  uint32_t dump_number = 0;
  bool find_quad_done = false;
};
// Never freed, so the record remains usable while static objects are being destroyed.
ReportModuleState* g_rep = new ReportModuleState();

// The switches every flip asks about: read once (and again after a switch reset).
struct FlipReportSwitches {
  std::optional<std::string> trace_trigger;  // VEXLIN_FRAME_TRACE: the file whose presence traces a frame
  std::optional<std::string> dump_flips;     // VEXLIN_FB_DUMP_FLIPS, counted only with VEXLIN_FB_DUMP set
};
FlipReportSwitches load_flip_report_switches() {
  FlipReportSwitches f;
  f.trace_trigger = env_value("VEXLIN_FRAME_TRACE");
  // Without a dump prefix the value stays empty, and fb_dump_flip returns before it touches the
  // file system.
  if (env_present("VEXLIN_FB_DUMP")) f.dump_flips = env_value("VEXLIN_FB_DUMP_FLIPS");
  return f;
}
// Nothing to reset: the settings are read again after a switch reset.
struct ReportSwitchState {
  SwitchSettings<FlipReportSwitches> flip{&load_flip_report_switches};
};
ReportSwitchState* g_report_switches = new ReportSwitchState();

// VEXLIN_PB_REPORT_FULL has to begin with '1', while the other switches count by presence alone,
// whatever their value. A full report is also exempt from the idle check in pb_scan_report.
bool full_report() {
  auto v = env_value("VEXLIN_PB_REPORT_FULL");
  return (v && !v->empty() && (*v)[0] == '1') || env_present("VEXLIN_NV2A_TRACE") || env_present("VEXLIN_PB_SCAN") ||
         env_present("VEXLIN_FB_DUMP") || env_present("VEXLIN_PB_UNHANDLED_ALL");
}

float bits_float(uint32_t b) {
  float f;
  // Copies the bit pattern without breaking the aliasing rules: 0x3F800000 becomes 1.0.
  std::memcpy(&f, &b, 4);
  return f;
}

void peek_probes() {
  if (auto v = env_value("VEXLIN_PEEK")) {
    // strtoul needs a writable cursor over the list, so the value is copied; text beyond 255
    // characters is cut off.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", v->c_str());
    for (char* p = buf; *p;) {
      char* end = nullptr;
      // Base 0 accepts 0x-prefixed hex, decimal, and octal with a leading zero.
      const unsigned long a = std::strtoul(p, &end, 0);
      // No digits were consumed, so stopping here avoids looping forever on the same character.
      if (end == p) break;
      if (a >= 0x1000 && a <= 0x3FFFFFF && guest_mapped(static_cast<uint32_t>(a), 4)) {
        const uint32_t w = guest_read<uint32_t>(static_cast<uint32_t>(a));
        log_line("  [PEEK] 0x%08X = %08X  (%g)", static_cast<uint32_t>(a), w, static_cast<double>(bits_float(w)));
      }
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
  }
  // Follows a pointer path: the first number is an address, and each later one is added to the
  // word read at the current address. With "0x1000,0x10,4", if 0x1000 holds 0x20000 and 0x20010
  // holds 0x30000, the steps give 0x20010 and 0x30004, and the word at 0x30004 is printed last.
  if (auto v = env_value("VEXLIN_PEEK_CHAIN")) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", v->c_str());
    std::vector<uint32_t> parts;
    for (char* p = buf; *p;) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(p, &end, 0);
      if (end == p) break;
      parts.push_back(static_cast<uint32_t>(n));
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    if (parts.empty()) return;
    uint32_t cur = parts[0];
    log_line("  [CHAIN] start 0x%08X", cur);
    for (size_t i = 1; i < parts.size(); ++i) {
      // Checked before each dereference, because the address came from guest memory and may be
      // null or garbage.
      if (cur < 0x1000 || cur > 0x3FFFFFB || !guest_mapped(cur, 4)) {
        log_line("  [CHAIN] step %d: 0x%08X is not a guest pointer -- chain ends", static_cast<int>(i), cur);
        return;
      }
      cur = guest_read<uint32_t>(cur) + parts[i];
      log_line("  [CHAIN] step %d: deref +0x%X -> 0x%08X", static_cast<int>(i), parts[i], cur);
    }
    if (guest_mapped(cur, 4)) log_line("  [CHAIN] final value at 0x%08X = 0x%08X", cur, guest_read<uint32_t>(cur));
  }
}

}  // namespace

const char* nv2a_method_name(uint32_t method) {
  switch (method) {
// Each entry of the method list expands to one case that returns its name as text, so a number
// listed twice would not compile.
#define NV2A_METHOD_NAME(number, name, handler) \
  case number: return #name;
    NV2A_METHODS(NV2A_METHOD_NAME)
#undef NV2A_METHOD_NAME
    default: return "";
  }
}

// Also ends a running trace, forgets the last checksum and restarts dump numbering at 00000. The
// cached switches are held separately and are not touched.
void nv2a_report_reset() { *g_rep = ReportModuleState(); }

void pb_inventory_note(uint32_t subchannel, uint32_t method) {
  ReportModuleState& r = *g_rep;
  // Subchannel 1 with method 0x0100 gives 0x800 | 0x40 = 0x840. The mask keeps the index inside
  // the map for any input.
  const uint32_t key = ((subchannel << 11) | (method >> 2)) & 0x3FFF;
  if (uint16_t slot = r.map[key]) {
    ++r.records[slot - 1].count;
    return;
  }
  // Pairs already in the table keep counting when it is full; only new ones are dropped, with a
  // single log line until the next reset.
  if (r.record_count >= INVENTORY_MAX) {
    if (!r.full_reported) {
      r.full_reported = true;
      log_line("[PB] method table full at %d -- inventory is truncated", static_cast<int>(INVENTORY_MAX));
    }
    return;
  }
  r.records[r.record_count] = {method, subchannel, 1};
  // The increment comes first so that the stored slot is index + 1: the first record gets slot 1.
  r.map[key] = static_cast<uint16_t>(++r.record_count);
}

uint32_t pb_inventory_count(uint32_t subchannel, uint32_t method) {
  const ReportModuleState& r = *g_rep;
  const uint16_t slot = r.map[((subchannel << 11) | (method >> 2)) & 0x3FFF];
  return slot ? r.records[slot - 1].count : 0;
}

void pb_scan_report() {
  const PbWalker& w = pb_walker();
  if (pb_exec_enabled() && !full_report()) {
    const Nv2aState& s = nv2a_state();
    // One sum stands for all the activity counters. If it was 500 at the last report and is 500
    // now, the interval is idle.
    const uint64_t activity = uint64_t{s.flips_shown} + s.draw_count + s.clears + s.unhandled_total + w.calls_followed;
    ReportModuleState& r = *g_rep;
    const bool idle = r.reported && activity == r.activity_at_last_report;
    r.activity_at_last_report = activity;
    r.reported = true;
    if (idle) {
      // The next report's rate counts from here.
      r.last_report_ns = plat::clock_ns();
      r.flips_at_last_report = s.flips_shown;
      return;
    }
  }
  if (pb_exec_enabled()) {
    nv2a_executor_report();
    log_line("[PB] %u pushbuffer calls followed", static_cast<uint32_t>(w.calls_followed));
  }
  const ReportModuleState& r = *g_rep;
  // The inventory needs only its own switch, so it can be printed even when the executor is
  // disabled.
  if (r.record_count && env_present("VEXLIN_PB_SCAN")) {
    log_line("[PB] %u segments, %u words, %u jumps, %u calls, %u unrecognised -- %d distinct (subchannel, method) pairs",
             static_cast<uint32_t>(w.segments), static_cast<uint32_t>(w.words), static_cast<uint32_t>(w.jumps),
             static_cast<uint32_t>(w.calls_followed), static_cast<uint32_t>(w.unrecognised),
             static_cast<int>(r.record_count));
    for (uint32_t i = 0; i < r.record_count; ++i)
      log_line("  [PB]   subch %u  method 0x%04X  x%-6u %s", r.records[i].subchannel, r.records[i].method,
               r.records[i].count, nv2a_method_name(r.records[i].method));
  }
}

void nv2a_executor_report() {
  ReportModuleState& r = *g_rep;
  Nv2aState& s = nv2a_state();
  peek_probes();
  // The size test also keeps the subtraction of 64 below from wrapping.
  if (env_present("VEXLIN_FIND_NAN") && xbox_ram_size() > 0x1000) {
    log_line("[GPU] searching guest RAM for NaN matrices...");
    int found = 0;
    // Leaves room to print 16 words from any hit without reading past the end of RAM.
    const uint32_t end = xbox_ram_size() - 64;
    for (uint32_t a = 0x1000; a + 12 <= end && found < 10; a += 4) {
      // Three consecutive words with this quiet NaN pattern count as a hit; the rest of the matrix
      // is printed but not tested.
      if (guest_read<uint32_t>(a) == 0xFFC00000u && guest_read<uint32_t>(a + 4) == 0xFFC00000u &&
          guest_read<uint32_t>(a + 8) == 0xFFC00000u) {
        // The prefix takes 21 characters and 16 words take 9 each, 165 in all, so the line fits.
        char line[256];
        int n = std::snprintf(line, sizeof line, "  [GPU]   0x%08X:", a);
        for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, " %08X", guest_read<uint32_t>(a + 4 * i));
        log_line("%s", line);
        ++found;
        // Together with the loop's own 4 this skips the 64 bytes just printed: a hit at 0x2000
        // resumes at 0x2040.
        a += 60;
      }
    }
    if (!found) log_line("  [GPU]   none in RAM -- the NaNs are computed into registers, not stored");
  }
  if (env_present("VEXLIN_FIND_QUAD") && !r.find_quad_done && xbox_ram_size() > 0x1000) {
    // Set before the scan, so the search runs once until the module is reset, whether or not it
    // finds anything.
    r.find_quad_done = true;
    log_line("[GPU] searching guest RAM for 640.0f/480.0f pairs...");
    int found = 0;
    for (uint32_t a = 0x1000; a + 32 <= xbox_ram_size() && found < 12; a += 4) {
      bool w640 = false, h480 = false;
      // Looks at eight consecutive words for the bit patterns of 640.0f and 480.0f, in either
      // order and not necessarily adjacent.
      for (int i = 0; i < 8; ++i) {
        const uint32_t v = guest_read<uint32_t>(a + 4 * i);
        w640 |= v == 0x44200000u;
        h480 |= v == 0x43F00000u;
      }
      // A window that starts with a zero word is passed over; the scan moves on one word and tries
      // again.
      if (w640 && h480 && guest_read<uint32_t>(a) != 0) {
        log_line("  [GPU]   0x%08X", a);
        ++found;
        a += 28;
      }
    }
    if (!found) log_line("  [GPU]   none found -- the quad is not in RAM in that form");
  }
  const uint64_t now = plat::clock_ns();
  const uint32_t flips = s.flips_shown - r.flips_at_last_report;
  // There is no earlier time on the first report, so its rate prints as 0. Later, 120 flips over 2
  // seconds print as 60.00.
  const double secs = r.last_report_ns ? static_cast<double>(now - r.last_report_ns) / 1e9 : 0.0;
  log_line("[GPU] %.2f fps (%u flips)", secs > 0 ? flips / secs : 0.0, flips);
  r.last_report_ns = now;
  r.flips_at_last_report = s.flips_shown;
  if (flip_pacing_mode() != 0) {
    FlipPacer& p = flip_pacer();
    log_line("[GPU] flip hold: holds %u held_ms %.1f hold_timeouts %u clock_stops %u iv0 %u iv1 %u iv2 %u iv3 %u nonop %u "
             "counters_owned %u",
             p.holds, static_cast<double>(p.held_total) / 1e6, p.hold_timeouts, p.clock_stops, p.intervals[0],
             p.intervals[1], p.intervals[2], p.intervals[3], p.nonop, nv2a_frame_counters_owned());
    // Cleared after printing, so each line covers only the time since the previous one.
    p.holds = p.hold_timeouts = p.clock_stops = p.nonop = 0;
    std::memset(p.intervals, 0, sizeof p.intervals);
    p.held_total = 0;
  }
  if (!full_report()) {
    log_line("[GPU] draws %u, clears %u | %u unhandled methods (%d distinct)", s.draw_count, s.clears,
             s.unhandled_total, static_cast<int>(s.unhandled_distinct));
    return;
  }
  log_line("[GPU] surface 0x%08X pitch %u clip %ux%u+%u+%u clears %u | %u unhandled methods (%d distinct)",
           s.colour_offset, s.colour_pitch, s.surface_width, s.surface_height, s.surface_x, s.surface_y, s.clears,
           s.unhandled_total, static_cast<int>(s.unhandled_distinct));
  log_line("[GPU] draws %u (%u with coordinates), %u indices; x %.1f..%.1f  y %.1f..%.1f", s.draw_count,
           s.draws_with_coords, s.index_total, static_cast<double>(s.first_x_min), static_cast<double>(s.first_x_max),
           static_cast<double>(s.first_y_min), static_cast<double>(s.first_y_max));
  // Takes one dump per full report, unless dumps were requested per flip, where this would add an
  // extra picture.
  if (!fb_dump_per_flip()) fb_dump_next();
  std::vector<const UnhandledMethod*> list;
  // Sorts pointers so the executor's table keeps its own order. The sort is stable, so methods
  // with equal counts stay in table order.
  for (uint32_t i = 0; i < s.unhandled_distinct; ++i) list.push_back(&s.unhandled[i]);
  std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->count > b->count; });
  const size_t shown = env_present("VEXLIN_PB_UNHANDLED_ALL") ? list.size() : std::min<size_t>(10, list.size());
  for (size_t i = 0; i < shown; ++i)
    log_line("  [GPU]   0x%04X x%-8u last=0x%08X (%.4f)", list[i]->method, list[i]->count, list[i]->last,
             static_cast<double>(bits_float(list[i]->last)));
}

// ---------------------------------------------------------------- frame trace

int frame_trace_state() { return g_rep->trace_state; }
bool frame_trace_active() { return g_rep->trace_state == 2; }

// Traces one frame for each appearance of the trigger file. If the file exists at flip 100, that
// call starts the trace and the next call ends it, even if the file is already gone. State 3 then
// holds until the file is removed, so a file left in place does not trace again.
void frame_trace_step(uint32_t flip_count) {
  const auto& trigger = g_report_switches->flip.get().trace_trigger;
  if (!trigger || trigger->empty()) return;
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup counts as a missing file.
  const bool exists = std::filesystem::exists(*trigger, ec);
  ReportModuleState& r = *g_rep;
  if (r.trace_state == 0 && exists) {
    r.trace_state = 2;
    log_line("[FTRACE] frame begins (flip %u)", flip_count);
  } else if (r.trace_state == 2) {
    r.trace_state = 3;
    log_line("[FTRACE] end of frame");
  } else if (r.trace_state == 3 && !exists) {
    r.trace_state = 0;
  }
}

// ---------------------------------------------------------------- flip summary

void flip_summary_note(uint32_t subchannel, uint32_t method, uint32_t param) {
  ReportModuleState& r = *g_rep;
  ++r.fs_methods;
  // The mask keeps the index within the eight counters.
  ++r.fs_sub[subchannel & 7];
  // Methods on other subchannels count only in the totals, since the same number can mean
  // something else there.
  if (subchannel != 0) return;
  if (method == nv2a_methods::NO_OPERATION && param) {
    // Ring of four: the fifth value overwrites slot 0. The counter itself is not masked, so it
    // still gives the full number.
    r.fs_nop_last[r.fs_nops & 3] = param;
    ++r.fs_nops;
  } else if (method == nv2a_methods::SET_SURFACE_COLOR_OFFSET) {
    r.fs_surf_last[r.fs_surf & 3] = param;
    ++r.fs_surf;
  } else if (method >= nv2a_methods::SET_TRANSFORM_PROGRAM && method < nv2a_methods::SET_TRANSFORM_CONSTANT) {
    // Counts each method in the range from the program upload up to, but not including, the
    // constants.
    ++r.fs_pw;
  } else if (method == nv2a_methods::SET_BEGIN_END && param) {
    // Only a nonzero parameter begins a primitive; zero ends one and is not counted.
    ++r.fs_begins;
  } else if (method == nv2a_methods::CLEAR_SURFACE) {
    ++r.fs_clears;
  } else if (method == nv2a_methods::SET_TRANSFORM_PROGRAM_LOAD) {
    ++r.fs_pl;
  } else if (method == nv2a_methods::SET_TRANSFORM_PROGRAM_START) {
    ++r.fs_ps;
  }
}

void flip_summary_report() {
  ReportModuleState& r = *g_rep;
  log_line("[FSUM] m=%u beg=%u clr=%u surf=%u(%08X,%08X) nop=%u(%08X,%08X) pw=%u pl=%u ps=%u sub=%u/%u/%u/%u/%u/%u/%u/%u",
           r.fs_methods, r.fs_begins, r.fs_clears, r.fs_surf, r.fs_surf_last[0], r.fs_surf_last[1], r.fs_nops,
           r.fs_nop_last[0], r.fs_nop_last[1], r.fs_pw, r.fs_pl, r.fs_ps, r.fs_sub[0], r.fs_sub[1], r.fs_sub[2],
           r.fs_sub[3], r.fs_sub[4], r.fs_sub[5], r.fs_sub[6], r.fs_sub[7]);
  // Everything is cleared here, so the next line covers only what is noted after this call.
  r.fs_methods = r.fs_begins = r.fs_clears = r.fs_surf = r.fs_nops = r.fs_pw = r.fs_pl = r.fs_ps = 0;
  std::memset(r.fs_surf_last, 0, sizeof r.fs_surf_last);
  std::memset(r.fs_nop_last, 0, sizeof r.fs_nop_last);
  std::memset(r.fs_sub, 0, sizeof r.fs_sub);
}

// ---------------------------------------------------------------- framebuffer checksum and dumps

void fb_checksum_report(uint32_t now_ms) {
  if (!nv2a_report_flag()) return;
  ReportModuleState& r = *g_rep;
  // Unsigned subtraction survives a clock wrap: from 0xFFFFFF00 to 0x00000200 is 768 ms, still too
  // early.
  if (r.checksum_started && now_ms - r.checksum_last_ms < 1000) return;
  const ScanoutInfo scanout = av_scanout();
  const uint32_t addr = scanout.address, pitch = scanout.pitch;
  // Returns before the time is stored, so without a scanout the next call tries again at once.
  if (!addr || !pitch) return;
  r.checksum_started = true;
  r.checksum_last_ms = now_ms;
  // Covers 480 lines of full pitch, padding included: a pitch of 2560 gives 1,228,800 bytes, or
  // 307,200 words.
  const uint64_t bytes = uint64_t{pitch} * 480;
  if (!guest_span_ok(addr, static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu))) ||
      !guest_mapped(addr, static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu))))
    return;
  uint32_t sum = 0, nonzero = 0;
  const uint32_t words = static_cast<uint32_t>(bytes / 4);
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = guest_read<uint32_t>(addr + 4 * i);
    // Multiplying before adding makes the sum depend on word order, so moved pixels normally
    // change it too. It wraps modulo 2^32.
    sum = sum * 33 + w;
    nonzero += w != 0;
  }
  // The first checksum prints CHANGED, as there is nothing to compare it with.
  log_line("  [FB] 0x%08X sum=%08X nonzero=%u/%u %s", addr, sum, nonzero, words,
           r.checksum_have_prev && r.checksum_prev == sum ? "same" : "CHANGED");
  r.checksum_prev = sum;
  r.checksum_have_prev = true;
}

bool write_bmp24(const std::string& path, uint32_t w, uint32_t h, const uint32_t* rgb) {
  // An empty result is treated as failure, and no file is written.
  const std::vector<uint8_t> bmp = bmp_bottom_up_24(rgb, static_cast<int32_t>(w), static_cast<int32_t>(h));
  return !bmp.empty() && write_bytes_file(path, bmp);
}

bool fb_dump(const std::string& path) {
  const Nv2aState& s = nv2a_state();
  // The displayed surface is used only once one has been chosen with a nonzero offset; otherwise
  // all five values come from the current colour surface, so the two are never mixed.
  const bool displayed = s.displayed_chosen && s.displayed_offset;
  const uint32_t offset = displayed ? s.displayed_offset : s.colour_offset;
  const uint32_t pitch = displayed ? s.displayed_pitch : s.colour_pitch;
  const uint32_t bpp = displayed ? s.displayed_bpp : colour_bytes_per_pixel();
  const uint32_t width = displayed ? s.displayed_width : s.surface_width;
  const uint32_t height = displayed ? s.displayed_height : s.surface_height;
  // A row has to fit in the pitch: 640 pixels of 4 bytes need at least 2560.
  if ((bpp != 2 && bpp != 4) || !offset || !pitch || !width || !height || width * bpp > pitch) return false;
  const uint32_t a = resolve_device_address(offset);
  const uint64_t bytes = uint64_t{pitch} * height;
  // Only from guest RAM (64 MB), through either of its views.
  const uint32_t ram_addr = a >= GUEST_CONTIG_BASE ? a - GUEST_CONTIG_BASE : a;
  // The sum is done in 64 bits so it cannot wrap. A surface of 0x12C000 bytes can start no higher
  // than 0x03ED4000 in RAM.
  if (bytes > 0x04000000u || uint64_t{ram_addr} + bytes > 0x04000000u || !guest_mapped(a, static_cast<uint32_t>(bytes)))
    return false;
  // Doubling is taken from the scale factors or guessed from the size: 640x960 is halved
  // vertically to 640x480, and 1280x480 horizontally.
  const bool aa_y = s.aa_sy > 1.5f || (width == 640 && height >= 960);
  const bool aa_x = s.aa_sx > 1.5f || (height == 480 && width >= 1280);
  const uint32_t sx = aa_x ? 2 : 1, sy = aa_y ? 2 : 1;
  const uint32_t ow = width / sx, oh = height / sy;
  std::vector<uint32_t> rgb(size_t{ow} * oh);
  for (uint32_t y = 0; y < oh; ++y)
    for (uint32_t x = 0; x < ow; ++x) {
      // Picks the first pixel of each doubled group rather than averaging, so edges in the dump
      // are not smoothed.
      const uint32_t at = a + (y * sy) * pitch + (x * sx) * bpp;
      uint32_t c;
      if (bpp == 4) {
        // Drops the top byte, leaving the 0x00RRGGBB form that write_bmp24 takes.
        c = guest_read<uint32_t>(at) & 0xFFFFFF;
      } else {
        const uint16_t v = guest_read<uint16_t>(at);
        // Expands 5-6-5 colour by shifting, which leaves the low bits zero: 0xFFFF becomes
        // 0xF8FCF8, not pure white.
        const uint32_t b = (v << 3) & 0xFF, g = ((v >> 5) << 2) & 0xFF, r = ((v >> 11) << 3) & 0xFF;
        c = (r << 16) | (g << 8) | b;
      }
      rgb[size_t{y} * ow + x] = c;
    }
  if (!write_bmp24(path, ow, oh, rgb.data())) return false;
  if (sx > 1 || sy > 1)
    log_line("  [GPU] framebuffer dump: %s (%ux%u AA-resolved from %ux%u @0x%08X %ubpp)", path.c_str(), ow, oh, width,
             height, a, bpp * 8);
  else
    log_line("  [GPU] framebuffer dump: %s (%ux%u from 0x%08X %ubpp)", path.c_str(), ow, oh, a, bpp * 8);
  return true;
}

// Looks at the environment on each call and does not depend on the dump prefix, unlike the cached
// value used by fb_dump_flip.
bool fb_dump_per_flip() { return env_present("VEXLIN_FB_DUMP_FLIPS"); }

bool fb_dump_next() {
  const auto prefix = env_value("VEXLIN_FB_DUMP");
  if (!prefix) return false;
  char name[512];
  // The number advances even if the dump then fails, so file numbers can have gaps.
  std::snprintf(name, sizeof name, "%s%05d.bmp", prefix->c_str(), static_cast<int>(g_rep->dump_number++));
  return fb_dump(name);
}

void fb_dump_flip() {
  const auto& flips = g_report_switches->flip.get().dump_flips;
  if (!flips) return;
  std::error_code ec;
  // "1" dumps at each call; any other value is a path, and dumps are made only while that file
  // exists.
  if (*flips != "1" && !std::filesystem::exists(*flips, ec)) return;
  fb_dump_next();
}
