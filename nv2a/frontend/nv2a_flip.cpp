/*
 * Presents the guest's frame when the push buffer reaches a flip, and can then hold the stream
 * until a chosen vertical-blank count. Between flips, displayed_surface_note picks the surface to
 * show and flip_pacer_hint stores the interval for the next flip. nv2a_flip_stall consumes both:
 * it presents, steps the frame counters, then arms the pacer, and flip_pacing_poll reports whether
 * the hold still stands. Guest frame counters are advanced from flips, or from a timed step when
 * flips stop, unless the title is seen advancing them itself. The state sits in g_flip, while
 * surface and flip sequence fields live in the shared Nv2aState.
 */
#include "nv2a/frontend/nv2a_flip.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "kernel/kernel_timers.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace {

constexpr uint64_t HOLD_LIMIT_NS = 100000000;  // a hold never outlives 100 ms

// device_ptr is the guest address of a pointer to the device record; src and dst are byte offsets
// into that record. The pointer is followed again at each step, so a device created or moved later
// is still found.
struct CounterMirror {
  uint32_t device_ptr, src, dst;
};
struct FrameCounterWatch {
  uint32_t device_ptr, offset;
  uint32_t last_value;
  bool have_value;
  bool owned;
  uint32_t self_moves;
  uint32_t last_self_move_ms;
};

// Plain fields are kept apart from the atomic and the switches in FlipState, so that a reset can
// assign this whole part at once.
struct FlipFields {
  FlipPacer pacer{};
  bool present_line_printed = false;
  uint32_t draws_at_last_flip = 0;
  uint32_t last_flip_ms = 0;
  uint32_t last_watch_step_ms = 0;
  uint32_t verbose_flips = 0;
  uint32_t copy_counter = 0;
  CounterMirror mirrors[4]{};
  int mirror_count = 0;
  FrameCounterWatch watches[4]{};
  int watch_count = 0;
  uint32_t owned_count = 0;
};
// The switches a flip asks about: read once (and again after a switch reset), not at every flip.
struct FlipSwitches {
  bool flip_summary = false;  // VEXLIN_PB_FLIPSUM
  bool verbose = false;       // VEXLIN_PB_EXEC_VERBOSE
  bool aa_sy_two = false;     // VEXLIN_FB_AA_SY begins with '2': two rows a line whatever the surface says
  uint32_t copy_every = 8;    // VEXLIN_FB_COPY_EVERY (at least 1): the window's copy at every n-th flip
};
FlipSwitches load_flip_switches() {
  FlipSwitches f;
  f.flip_summary = env_present("VEXLIN_PB_FLIPSUM");
  f.verbose = env_present("VEXLIN_PB_EXEC_VERBOSE");
  const auto aa = env_value("VEXLIN_FB_AA_SY");
  f.aa_sy_two = aa && !aa->empty() && (*aa)[0] == '2';
  const auto every_v = env_value("VEXLIN_FB_COPY_EVERY");
  // Text that is not a number parses as 0 and ends up as 1, a copy at every flip.
  const long every = every_v ? std::atol(every_v->c_str()) : 8;
  f.copy_every = every < 1 ? 1u : static_cast<uint32_t>(every);
  return f;
}

struct FlipState : FlipFields {
  // Read by the kernel's vertical-blank thread too, so the cached mode is atomic.
  std::atomic<int> pacing_mode{-1};
  SwitchSettings<FlipSwitches> switches{&load_flip_switches};
};
FlipState g_flip;

uint64_t pacing_now_ns() {
  const Nv2aTestProbes& t = nv2a_test_probes();
  return t.pacing_clock_ns ? t.pacing_clock_ns() : plat::clock_ns();
}

uint32_t pacing_vblank_count() {
  const Nv2aTestProbes& t = nv2a_test_probes();
  return t.pacing_vblank_count ? t.pacing_vblank_count() : static_cast<uint32_t>(vblank_count());
}

// Wrap-safe order of two counts less than 2^31 apart: 0xFFFFFFFF is before 1, because the
// difference is -2 as a signed value.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// Advances one guest counter by 1 unless the title does so itself. A null or unreadable device
// leaves the watch untouched until a later step.
void watch_step(FrameCounterWatch& wt, uint32_t now_ms) {
  uint32_t dev = 0, c = 0;
  if (!guest_word_read(wt.device_ptr, dev) || dev == 0 || !guest_word_read(dev + wt.offset, c)) return;
  if (wt.have_value && c != wt.last_value) {
    // Someone else moved it: the title counts it when that happens three times within 500 ms.
    wt.self_moves = (now_ms - wt.last_self_move_ms <= 500) ? wt.self_moves + 1 : 1;
    wt.last_self_move_ms = now_ms;
    // The 500 ms runs from the previous outside move, not the first, so moves seen at 1000, 1400
    // and 1800 ms make the title the owner.
    if (!wt.owned && wt.self_moves >= 3) {
      wt.owned = true;
      ++g_flip.owned_count;
      log_line("  Frame counter: device at 0x%08X, count +0x%X keeps moving on its own (0x%08X): the title counts it, "
               "the toolkit stops",
               dev, wt.offset, c);
    }
  } else if (wt.owned && now_ms - wt.last_self_move_ms > 250) {
    wt.owned = false;
    wt.self_moves = 0;
    --g_flip.owned_count;
    log_line("  Frame counter: device at 0x%08X, count +0x%X has stopped moving on its own: the toolkit bumps it again",
             dev, wt.offset);
  }
  // When ownership has just been dropped above, the bump resumes in this same step.
  if (!wt.owned) {
    ++c;
    guest_word_write(dev + wt.offset, c);
  }
  // Stored after the bump, so the toolkit's own increment is not taken for an outside move at the
  // next step.
  wt.last_value = c;
  wt.have_value = true;
}

}  // namespace

FlipPacer& flip_pacer() { return g_flip.pacer; }

void nv2a_flip_reset() {
  // Only the base part is assigned; the cached mode goes back to -1 separately, which makes the
  // next flip_pacing_mode call read the environment again.
  static_cast<FlipFields&>(g_flip) = FlipFields{};
  g_flip.pacing_mode = -1;
}

// Unset, empty or "0" gives 0, "edge" gives 2, and other text gives 1.
int flip_pacing_mode() {
  int mode = g_flip.pacing_mode.load(std::memory_order_acquire);
  if (mode >= 0) return mode;
  auto v = env_value("VEXLIN_FLIP_PACING");
  mode = (!v || v->empty() || *v == "0") ? 0 : (*v == "edge" ? 2 : 1);
  int expected = -1;
  // Two threads may both get here with -1 cached; only the one whose exchange succeeds logs the
  // mode.
  if (g_flip.pacing_mode.compare_exchange_strong(expected, mode) && v)
    log_line("  [GPU] flip pacing %s (VEXLIN_FLIP_PACING=%s)", mode == 0 ? "off" : (mode == 2 ? "edge" : "on"),
             v->c_str());
  return mode;
}

// Tells whether the vertical-blank clock is alive: its count must have changed within the last 100
// ms. Until a first change is seen it counts as stopped, so no hold begins on a clock that does
// not tick.
uint32_t flip_hold_check(uint64_t now_ns, bool& clock_running) {
  FlipPacer& p = g_flip.pacer;
  const uint32_t count = pacing_vblank_count();
  if (count != p.seen_count) {
    p.seen_count = count;
    p.seen_change_ns = now_ns;
    p.seen_any = true;
  }
  clock_running = p.seen_any && now_ns - p.seen_change_ns < HOLD_LIMIT_NS;
  return count;
}

// Returns 1 while the hold must go on and 0 once it is over; the call that finds it over also ends
// it.
uint32_t flip_pacing_poll() {
  if (!g_flip.pacer.holding) return 0;
  const uint64_t now = pacing_now_ns();
  bool running = false;
  const uint32_t count = flip_hold_check(now, running);
  return flip_pacer_check(count, now, running);
}

// Applies to the next armed flip only, and a later hint replaces an unused one. For example, 0x41
// has low bits 1 and gives interval 2, not immediate; 0x101 gives interval 0, immediate.
void flip_pacer_hint(uint32_t param) {
  if ((param & 0x1F) != 1) return;
  FlipPacer& p = g_flip.pacer;
  p.hint_pending = 1;
  p.hint_interval = (param >> 5) & 7;
  p.hint_immediate = (param >> 8) & 1;
}

void flip_pacer_arm(uint32_t v, uint64_t now_ns, bool ok) {
  FlipPacer& p = g_flip.pacer;
  if (flip_pacing_mode() == 2) p.edge = 1;
  // A flip arriving during a hold closes it as if shown at its release count, so the new interval
  // is measured from there.
  if (p.holding) {
    p.last_flip_vblank = p.release_vblank;
    p.holding = 0;
  }
  uint32_t interval = 1, immediate = 0;
  if (p.hint_pending) {
    interval = p.hint_interval;
    immediate = p.hint_immediate;
    // Interval 0 means no wait only together with the immediate bit; alone it is treated as 1.
    if (interval == 0 && !immediate) interval = 1;
    p.hint_pending = 0;
  } else {
    ++p.nonop;
  }
  ++p.intervals[interval < 3 ? interval : 3];
  // The first flip has no earlier count to measure from, so it only primes the pacer. With the
  // last flip at 10 and interval 1, a flip at count 10 is held until 11, while one at 12 is
  // already late and passes.
  if (interval > 0 && p.primed && ok) {
    p.release_vblank = p.last_flip_vblank + interval;
    // In edge mode a late flip waits for the next blank instead of passing: at count 12 with
    // release 11, the release becomes 13.
    if (p.edge && !immediate && !before(v, p.release_vblank)) p.release_vblank = v + 1;
    if (before(v, p.release_vblank)) {
      ++p.holds;
      p.holding = 1;
      p.hold_vblank = v;
      p.hold_start = now_ns;
      return;
    }
  }
  p.primed = 1;
  p.last_flip_vblank = v;
}

uint32_t flip_pacer_check(uint32_t v, uint64_t now_ns, bool ok) {
  FlipPacer& p = g_flip.pacer;
  if (!p.holding) return 0;
  if (before(v, p.release_vblank)) {
    if (ok && now_ns - p.hold_start < HOLD_LIMIT_NS) return 1;
    // The count moved but did not reach the release within 100 ms, as with interval 7 at 60 blanks
    // a second (about 117 ms); otherwise the clock itself is counted as stopped.
    if (v != p.hold_vblank && ok) ++p.hold_timeouts;
    else ++p.clock_stops;
  }
  // The scheduled count is recorded rather than v, so a late poll does not push later flips back.
  p.last_flip_vblank = p.release_vblank;
  p.holding = 0;
  if (now_ns > p.hold_start) p.held_total += now_ns - p.hold_start;
  return 0;
}

void flip_pacer_walk_snapshot() {
  g_flip.pacer.walk_snapshot = pacing_vblank_count();
}

// Chooses the surface the next flip shows. The first one noted after a flip is taken whatever its
// size; later ones replace it only if their area is at least as large, so a 256x256 target does
// not displace a 640x480 one.
void displayed_surface_note() {
  Nv2aState& s = nv2a_state();
  if (s.surface_dirty || !s.displayed_chosen ||
      uint64_t{s.surface_width} * s.surface_height >= uint64_t{s.displayed_width} * s.displayed_height) {
    s.displayed_offset = s.colour_offset;
    s.displayed_pitch = s.colour_pitch;
    s.displayed_bpp = colour_bytes_per_pixel();
    s.displayed_x = s.surface_x;
    s.displayed_y = s.surface_y;
    s.displayed_width = s.surface_width;
    s.displayed_height = s.surface_height;
    s.displayed_chosen = true;
    s.surface_dirty = 0;
  }
}

void frame_counter_tick() {
  uint32_t now = nv2a_tick_ms();
  // 0 in last_flip_ms stands for no flip yet, so a real tick of 0 is stored as 1.
  if (now == 0) now = 1;
  g_flip.last_flip_ms = now;
  for (int i = 0; i < g_flip.watch_count; ++i) watch_step(g_flip.watches[i], now);
}

void nv2a_frame_counter_thread_step(uint32_t now_ms) {
  if (g_flip.watch_count == 0) return;
  // Flips drive the counters while they keep coming; this step takes over after 2 seconds without
  // one, or at once if none has happened.
  if (g_flip.last_flip_ms && now_ms - g_flip.last_flip_ms < 2000) return;
  // At least 16 ms between steps gives at most about 62 a second.
  if (now_ms - g_flip.last_watch_step_ms < 16) return;
  g_flip.last_watch_step_ms = now_ms;
  for (int i = 0; i < g_flip.watch_count; ++i) watch_step(g_flip.watches[i], now_ms);
}

uint32_t nv2a_frame_counters_owned() { return g_flip.owned_count; }

int nv2a_frame_counter_add(uint32_t device_ptr_addr, uint32_t counter_off) {
  if (g_flip.watch_count >= 4) return -1;
  g_flip.watches[g_flip.watch_count] = {device_ptr_addr, counter_off, 0, false, false, 0, 0};
  uint32_t dev = 0;
  guest_word_read(device_ptr_addr, dev);
  log_line("  Frame counter: device at 0x%08X, count +0x%X @ %d Hz", dev, counter_off, 62);
  return g_flip.watch_count++;
}

int nv2a_counter_mirror_add(uint32_t device_ptr_addr, uint32_t src_off, uint32_t dst_off) {
  if (g_flip.mirror_count >= 4) return -1;
  g_flip.mirrors[g_flip.mirror_count] = {device_ptr_addr, src_off, dst_off};
  uint32_t dev = 0;
  guest_word_read(device_ptr_addr, dev);
  log_line("  NV2A counter mirror: device at 0x%08X, +0x%X -> +0x%X", dev, src_off, dst_off);
  return g_flip.mirror_count++;
}

// A null or unreadable device is skipped, and equal words are not written again.
void nv2a_counter_mirror_step() {
  for (int i = 0; i < g_flip.mirror_count; ++i) {
    const CounterMirror& m = g_flip.mirrors[i];
    uint32_t dev = 0, src = 0, dst = 0;
    if (!guest_word_read(m.device_ptr, dev) || dev == 0) continue;
    if (guest_word_read(dev + m.src, src) && guest_word_read(dev + m.dst, dst) && src != dst)
      guest_word_write(dev + m.dst, src);
  }
}

void nv2a_flip_stall() {
  nv2a_backend().cpu->flush();  // the frame shown holds every triangle queued before the flip
  Nv2aState& s = nv2a_state();
  const ScanoutPort* video = ports().scanout;
  const BackendOps& backend = nv2a_backend();
  const uint64_t now = pacing_now_ns();
  const FlipSwitches& sw = g_flip.switches.get();
  if (sw.flip_summary) flip_summary_report();
  bool running = false;
  const uint32_t count = flip_hold_check(now, running);
  if (frame_trace_active())
    log_line("[FTRACE] FLIP_STALL presenting %08X (color now %08X)", s.displayed_offset, s.colour_offset);
  s.flip_read = s.flip_write;
  ++s.flips_shown;
  frame_counter_tick();
  if (video) video->note_flip(s.draw_count - g_flip.draws_at_last_flip);
  g_flip.draws_at_last_flip = s.draw_count;
  // Offset 0 means no surface was chosen, and the current colour surface is shown instead.
  const uint32_t shown = s.displayed_offset ? s.displayed_offset : s.colour_offset;
  nv2a_stats().flip_surface = shown ? resolve_device_address(shown) : 0;
  backend.flip();
  if (s.colour_pitch != 0 && shown != 0) {
    uint32_t rows = 1;
    if (s.aa_sy > 1.5f || (s.surface_width == 640 && s.surface_height >= 960) || sw.aa_sy_two) rows = 2;
    const uint32_t pitch = s.displayed_offset ? s.displayed_pitch : s.colour_pitch;
    if (!g_flip.present_line_printed) {
      g_flip.present_line_printed = true;
      log_line("  [FB] Present AA sy=%u clip=%ux%u pitch=%u (format aa_sy=%.0f)", rows, s.surface_width,
               s.surface_height, pitch, static_cast<double>(s.aa_sy));
    }
    if (video) {
      video->set_scanout(resolve_device_address(shown), pitch, 0, 0);
      video->set_aa_rows(rows);
      bool copy = true;
      // The counter starts at 0, so with 8 the flips numbered 0, 8 and 16 are copied. A back end
      // that does not publish frames gets a copy at every flip.
      if (sw.copy_every != 1 && backend.publishes_frames()) copy = (g_flip.copy_counter++ % sw.copy_every) == 0;
      if (copy) video->copy_guest_frame();
    }
  }
  fb_dump_flip();
  // Lets the next displayed_surface_note accept any surface, even one smaller than that just
  // shown.
  s.surface_dirty = 1;
  if (sw.verbose && g_flip.verbose_flips++ < 8)
    log_line("  [GPU] flip %u: read=%u write=%u", s.flip_count, s.flip_read, s.flip_write);
  if (flip_pacing_mode() != 0) {
    // The DMA walker takes no per-walk sample, so the count read at this flip is used; the
    // segment walker's snapshot is used when that walker runs.
    const uint32_t v = pb_walk_dma_mode() ? count : g_flip.pacer.walk_snapshot;
    // With the clock stopped or inside a pushed call, the flip is recorded but no hold starts.
    flip_pacer_arm(v, now, running && !pb_in_call());
  }
  // The frame limit holds the game here unless the back end's flip did, and the settings overlay
  // holds it while it is open: the frame just shown stays under it.
  if (video && !backend.paces_flips()) {
    // The frame limit's sleep: the game's waits on the GPU need not look before it ends.
    progress_set_pausing(nv2a_progress(), true);
    video->pace_flip();
    progress_set_pausing(nv2a_progress(), false);
  }
  if (video) video->hold_at_flip();
}
