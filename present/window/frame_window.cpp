#include "present/window/frame_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "present/input/host_pad.h"
#include "present/window/letterbox.h"
#include "present/settings/overlay.h"
#include "present/window/screenshot.h"
#include "present/window/sdl/sdl_window.h"
#include "present/window/shared_frame.h"
#include "present/window/win32/win32_window.h"
#include "present/video/video_queue.h"
#include "runtime/env_switches.h"
#include "runtime/exit_request.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"

namespace {

constexpr size_t kFramePixels = static_cast<size_t>(FB_FRAME_WIDTH) * FB_FRAME_HEIGHT;

// The switches the flip's copy and every window pass ask about: read once (and again after a
// switch reset), not at each use.
struct FbSwitches {
  std::optional<uint32_t> fixed_address;  // VEXLIN_FB_VA: the window reads this address itself
  uint32_t aa_rows = 0;                   // VEXLIN_FB_AA_SY from 1 to 4: the rows a line, whatever the flip says
};
FbSwitches load_fb_switches() {
  FbSwitches f;
  if (const auto v = env_value("VEXLIN_FB_VA"); v && !v->empty())
    f.fixed_address = static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 0));
  if (const auto v = env_value("VEXLIN_FB_AA_SY"); v && v->size() == 1 && (*v)[0] >= '1' && (*v)[0] <= '4')
    f.aa_rows = static_cast<uint32_t>((*v)[0] - '0');
  return f;
}

struct FbState {
  SwitchSettings<FbSwitches> switches{&load_fb_switches};
  std::atomic<uint32_t> running{0};
  std::atomic<bool> stop{false};
  OwnedThread thread;
  std::vector<uint32_t> frame;
  std::vector<uint32_t> copies[2];
  std::atomic<int32_t> front{-1};
  std::mutex front_lock;   // held while the window takes the front copy and while the flip moves it
  std::mutex write_lock;   // held while the window writes its frame itself (the guest's surface, a movie)
  uint64_t published = 0;  // copies made front (under front_lock)
  uint64_t taken = 0;      // the count at the window's last take (under front_lock)
  std::atomic<uint32_t> scanout_address{0}, scanout_pitch{0}, aa_rows{1};
  std::atomic<uint32_t> flip_count{0};
  std::atomic<int32_t> draws{0};
  std::u16string title = u"Xbox Vexlin";
  std::mutex title_lock;
  std::atomic<bool> fullscreen{false}, stretch{false}, vsync{true};
  std::atomic<bool> raise_requested{false};  // served by the next pass, on the window's own thread
  std::atomic<bool> close_requested{false};  // likewise: the next pass closes the window as the user would
  std::atomic<bool> quit_requested{false};   // the close is QUIT GAME's: the run ends whatever the switches say
  uint64_t last_title_time = 0;
  uint32_t last_title_flips = 0;
  bool title_started = false;
  uint32_t pass = 0;
  bool presented_vsync = false;  // the last pass's present waited for the vertical blank
  bool closed_by_user = false;   // the window's close button (or the system) ended the window
  const char* lost = nullptr;    // what took the window away (WindowHost::failure), null while nothing did
  bool quit = false;             // QUIT GAME ended the window
  const WindowHost* host = nullptr;
  RateLimit range_refusals;  // the scan-out range refusals' lines
  std::atomic<double> refresh_hz{0.0};  // the window's display, read by the flip's pacing
};
FbState g_fb;

// The headless window's client area (a record of its own: it is ready before any code runs, the
// frame window's is made when the program starts). A present keeps the frame and how it was to be
// shown (the client's size and the stretch switch then); the client image is composed from them
// only when it is read, since nothing sees a headless window but what asks for its image.
// The frame window's own frame is kept without a copy: the present points at it (borrowed), and
// the window hands that buffer over when it takes its next frame (headless_keep_frame) or copies
// it out before anything else would write it (headless_detach_frame). Any other caller's frame is
// copied at its present.
struct HeadlessState {
  std::mutex lock;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> client;
  std::vector<uint32_t> frame;      // the last present's frame when owned, else a spare buffer
  const uint32_t* shown = nullptr;  // the last present's pixels: frame's, or the window's borrowed
  bool borrowed = false;            // `shown` is the frame window's frame, not `frame`
  int32_t frame_width = 0, frame_height = 0;
  int32_t shown_width = 0, shown_height = 0;  // the client's size at that present
  bool shown_stretched = false;
  bool composed = true;  // the client image holds the last present
};
HeadlessState g_headless;

// The client image of the last present (under the headless lock).
void headless_compose() {
  HeadlessState& h = g_headless;
  if (h.composed) return;
  h.composed = true;
  h.client.resize(static_cast<size_t>(h.shown_width) * h.shown_height);
  const uint32_t* frame = h.shown;
  // A borrowed frame is read whole: never while the window writes it.
  std::unique_lock<std::mutex> writes(g_fb.write_lock, std::defer_lock);
  if (h.borrowed) writes.lock();
  if (h.shown_stretched) {
    video_scale(frame, h.frame_width, h.frame_height, h.client.data(), h.shown_width, h.shown_height);
    return;
  }
  letterbox_compose(frame, h.frame_width, h.frame_height, h.client.data(), h.shown_width, h.shown_height);
}

// One window row from one guest row: 32-bit pixels (factor 4), every second one of a
// horizontally doubled surface (8), R5G6B5 widened (2); any other factor is black.
void convert_row(const uint8_t* src, uint32_t factor, uint32_t* dst) {
  switch (factor) {
    case 4:
      std::memcpy(dst, src, FB_FRAME_WIDTH * 4);
      break;
    case 8:
      for (int32_t x = 0; x < FB_FRAME_WIDTH; ++x) std::memcpy(&dst[x], src + 8 * x, 4);
      break;
    case 2:
      for (int32_t x = 0; x < FB_FRAME_WIDTH; ++x) {
        uint16_t p;
        std::memcpy(&p, src + 2 * x, 2);
        const uint32_t r = (p >> 11) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
        dst[x] = r << 16 | g << 8 | b;
      }
      break;
    default:
      std::memset(dst, 0, FB_FRAME_WIDTH * 4);
  }
}

// Reads the surface at (address, pitch) into `out`. The rows read must lie in mapped guest
// memory: a surface address or pitch from the guest that reaches past it is refused.
bool read_surface(uint32_t address, uint32_t pitch, uint32_t aa_rows, uint32_t* out) {
  const uint32_t factor = pitch / FB_FRAME_WIDTH;
  const bool reads = factor == 2 || factor == 4 || factor == 8;
  const uint64_t row_step = uint64_t{pitch} * aa_rows;
  const uint64_t span = row_step * (FB_FRAME_HEIGHT - 1) + uint64_t{FB_FRAME_WIDTH} * factor;
  if (reads && (span > 0xFFFFFFFFull || !guest_mapped(address, static_cast<uint32_t>(span)))) {
    if (rate_first_then_pow2(g_fb.range_refusals, 4))
      log_line("  [FBWIN] displayed surface 0x%08X pitch %u x %u rows lies outside guest memory; frame not copied",
               address, pitch, aa_rows);
    return false;
  }
  for (int32_t y = 0; y < FB_FRAME_HEIGHT; ++y)
    convert_row(reads ? g2h(static_cast<uint32_t>(address + row_step * y)) : nullptr, factor,
                out + static_cast<size_t>(y) * FB_FRAME_WIDTH);
  return true;
}

// A fade to black from the bottom: most sampled rows of the lower two fifths are empty.
bool lower_part_empty(const uint32_t* frame) {
  const int32_t d = 3 * FB_FRAME_HEIGHT / 5;
  int32_t empty = 0;
  for (int32_t y = d; y < FB_FRAME_HEIGHT; y += 2) {
    int32_t lit = 0;
    for (int32_t x = 0; x < FB_FRAME_WIDTH; x += 8)
      if (frame[static_cast<size_t>(y) * FB_FRAME_WIDTH + x] & 0xFCFCFC) ++lit;
    if (lit < 4) ++empty;
  }
  return 2 * empty >= (FB_FRAME_HEIGHT - d) / 2;
}

std::optional<uint32_t> fixed_address() { return g_fb.switches.get().fixed_address; }

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The headless window.
bool headless_open(int32_t w, int32_t h, const char*) {
  std::lock_guard<std::mutex> lock(g_headless.lock);
  if (g_headless.width <= 0 || g_headless.height <= 0) {
    g_headless.width = w;
    g_headless.height = h;
  }
  g_headless.client.clear();
  g_headless.composed = true;
  return true;
}
bool headless_pump() { return true; }
bool headless_present(const uint32_t* frame, int32_t w, int32_t h) {
  HeadlessState& s = g_headless;
  std::lock_guard<std::mutex> lock(s.lock);
  const size_t pixels = frame && w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  s.borrowed = pixels && frame == g_fb.frame.data() && pixels == g_fb.frame.size();
  if (s.borrowed) {
    s.shown = frame;
  } else {
    s.frame.resize(pixels);  // the same size every frame: no allocation after the first
    if (pixels) std::memcpy(s.frame.data(), frame, pixels * 4);
    s.shown = pixels ? s.frame.data() : nullptr;
  }
  s.frame_width = w;
  s.frame_height = h;
  s.shown_width = s.width;
  s.shown_height = s.height;
  s.shown_stretched = fb_stretch();
  s.composed = false;
  return false;
}
// The window is about to give its frame's buffer back to the flip: a borrowed frame becomes the
// headless window's own, and its spare buffer goes in its place (under the headless lock, so an
// image read meanwhile sees the frame whole).
void headless_keep_frame() {
  HeadlessState& s = g_headless;
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.borrowed) return;
  s.frame.swap(g_fb.frame);
  s.borrowed = false;
}

// Something other than the flip's copy is about to write the window's frame or let it go: a
// borrowed frame is copied out first.
void headless_detach_frame() {
  HeadlessState& s = g_headless;
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.borrowed) return;
  s.frame.assign(s.shown, s.shown + g_fb.frame.size());
  s.shown = s.frame.data();
  s.borrowed = false;
}

void headless_title(const char*) {}
void headless_raise() {}
void headless_fullscreen(bool) {}
void headless_close() {}
bool headless_work_area(int32_t*, int32_t*, int32_t*, int32_t*) { return false; }
// No window is in front of the player, and no keyboard is read.
bool headless_in_front() { return false; }
bool headless_keys_held() { return false; }

void note_refresh(const WindowHost& host) {
  const double hz = host.refresh_hz ? host.refresh_hz() : 0.0;
  g_fb.refresh_hz.store(hz > 0 ? hz : 0.0);
}

// The run cannot show the game: it says why and ends (exit code 1). A player's run without a
// window is never what was wanted; a run without a display asks for the headless window.
void window_unusable(const char* reason, const std::string& text) {
  boot_fatal(text + " The game ends.");
  runtime_request_shutdown(reason, 1);
}

// Whether the window was taken from under the game (its display ended, another program destroyed
// it): the pass then ends the window, and its close ends the run.
bool window_lost(const WindowHost& host) {
  const char* lost = host.failure ? host.failure() : nullptr;
  if (!lost) return false;
  g_fb.running.store(0);
  g_fb.lost = lost;
  return true;
}

void window_thread_body(const WindowHost* host) {
  // Named for itself: a thread takes its maker's name (the push-buffer thread's, whose first
  // clear opens the window), and profiles and CPU splits would count the window's work there.
  plat::set_thread_name("fb_window");
  if (!fb_window_open(*host)) {
    const char* why = host->failure ? host->failure() : nullptr;
    window_unusable("no window", std::string("The game's window cannot open: ") +
                                     (why ? why : "the window could not be created") +
                                     " (VEXLIN_HEADLESS=1 runs the game without a window).");
    host_pad_thread_done();
    return;
  }
  // A run that is ending closes its window at once; the game winds down meanwhile.
  while (!g_fb.stop.load() && g_fb.running.load() == 1 && !runtime_exit_requested()) {
    if (!fb_window_pass(*host, fb_now_ms())) break;
    // A present that waited for the vertical blank paced this pass already; while the renderer's
    // frames are shown without vsync the window polls for the next one every millisecond.
    if (!g_fb.presented_vsync) std::this_thread::sleep_for(std::chrono::milliseconds(present_idle_sleep_ms()));
  }
  fb_window_close(*host);
  host_pad_thread_done();  // the overlay read the host pads on this thread
}

bool headless_requested() { return env_set_not_zero("VEXLIN_HEADLESS"); }

// A build without a display layer opens no window: it runs only headless, when asked for.
bool no_display_open(int32_t, int32_t, const char*) { return false; }
const char* no_display_failure() { return "this build has no display layer"; }
const WindowHost& no_display_host() {
  static const WindowHost host = [] {
    WindowHost h = headless_window_host();
    h.name = "none";
    h.open = &no_display_open;
    h.failure = &no_display_failure;
    return h;
  }();
  return host;
}

}  // namespace

uint64_t fb_now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

const WindowHost& headless_window_host() {
  static const WindowHost host{"headless",         &headless_open,       &headless_pump,  &headless_present,
                               &headless_title,    &headless_raise,      &headless_fullscreen, &headless_close,
                               &headless_work_area, &headless_in_front,  &headless_keys_held, false};
  return host;
}

std::vector<uint32_t> window_client_image(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> lock(g_headless.lock);
  headless_compose();
  width = g_headless.width;
  height = g_headless.height;
  return g_headless.client;
}

void window_client_size(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> lock(g_headless.lock);
  width = g_headless.width;
  height = g_headless.height;
}

void headless_window_resize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(g_headless.lock);
  g_headless.width = width;
  g_headless.height = height;
}

void fb_set_scanout(uint32_t address, uint32_t pitch) {
  g_fb.scanout_address.store(fixed_address().value_or(address));
  if (pitch) g_fb.scanout_pitch.store(pitch);
}

void fb_set_aa_rows(uint32_t rows) {
  if (const uint32_t forced = g_fb.switches.get().aa_rows) rows = forced;
  g_fb.aa_rows.store(rows ? std::min<uint32_t>(rows, 4) : 1);
}

void fb_note_flip(uint32_t draws) {
  g_fb.flip_count.fetch_add(1);
  g_fb.draws.exchange(static_cast<int32_t>(draws));
}

bool fb_copy_guest_frame() {
  const uint32_t address = g_fb.scanout_address.load(), pitch = g_fb.scanout_pitch.load();
  if (g_fb.running.load() == 0 || address == 0 || pitch == 0 || fixed_address()) return false;
  const int32_t front = g_fb.front.load();
  const int32_t back = front == 0 ? 1 : 0;
  std::vector<uint32_t>& buffer = g_fb.copies[back];
  if (buffer.size() != kFramePixels) buffer.assign(kFramePixels, 0);
  if (!read_surface(address, pitch, g_fb.aa_rows.load(), buffer.data())) return false;
  if (front >= 0 && pitch / FB_FRAME_WIDTH == 4 && lower_part_empty(buffer.data())) return false;
  std::lock_guard<std::mutex> lock(g_fb.front_lock);
  g_fb.front.exchange(back);
  ++g_fb.published;
  return true;
}

bool fb_read_guest_direct(uint32_t* frame) {
  const uint32_t address = g_fb.scanout_address.load(), pitch = g_fb.scanout_pitch.load();
  if (!frame || address == 0 || pitch == 0) return false;
  return read_surface(address, pitch, g_fb.aa_rows.load(), frame);
}

FbScanout fb_scanout() {
  return {g_fb.scanout_address.load(), g_fb.scanout_pitch.load(), g_fb.aa_rows.load(), g_fb.flip_count.load(),
          g_fb.draws.load(), g_fb.front.load()};
}

void fb_set_title(const std::u16string& title) {
  std::u16string t = title.substr(0, std::min<size_t>(title.find(u'\0'), 47));
  if (t.empty()) return;
  std::lock_guard<std::mutex> lock(g_fb.title_lock);
  g_fb.title = t;
}

std::string fb_title_text(double fps, int32_t draws) {
  if (const auto plain = env_value("VEXLIN_FB_PLAIN_TITLE")) return plain->substr(0, 127);
  std::u16string title;
  {
    std::lock_guard<std::mutex> lock(g_fb.title_lock);
    title = g_fb.title;
  }
  // The frame rate and draw count follow the game's name only when asked for: the title is the game's.
  if (!env_set_not_zero("VEXLIN_TITLE_COUNTERS")) return narrow(title).substr(0, 127);
  char text[128];
  std::snprintf(text, sizeof text, "%s | FPS: %.1f | draws: %d", narrow(title).c_str(), fps, draws);
  return text;
}

int32_t fb_window_scale(int32_t work_w, int32_t work_h, int32_t border_w, int32_t border_h) {
  int32_t s = static_cast<int32_t>(env_int("VEXLIN_WINDOW_SCALE", 2, 1, 8));
  while (s > 1 && (FB_FRAME_WIDTH * s + border_w > work_w || FB_FRAME_HEIGHT * s + border_h > work_h)) --s;
  return s;
}

const WindowHost& platform_window_host() {
  if (headless_requested()) return headless_window_host();
  if (const WindowHost* win32 = win32_window_host()) return *win32;
  if (const WindowHost* sdl = sdl_window_host()) return *sdl;
  return no_display_host();
}

void start_fb_window() {
  if (!env_present("VEXLIN_FB_WINDOW")) return;
  // A run that is ending opens no window again (the game draws on while it winds down).
  if (runtime_exit_requested()) return;
  uint32_t expected = 0;
  if (!g_fb.running.compare_exchange_strong(expected, 1)) return;
  if (g_fb.thread.joinable()) g_fb.thread.join();  // a window closed earlier
  g_fb.stop.store(false);
  const WindowHost* host = &platform_window_host();
  g_fb.thread = OwnedThread("fb_window", "presentation", [host] { window_thread_body(host); });
}

void stop_fb_window() {
  g_fb.stop.store(true);
  if (g_fb.thread.joinable()) g_fb.thread.join();
  g_fb.running.store(0);
}

bool fb_window_running() { return g_fb.running.load() != 0; }

void raise_fb_window() { g_fb.raise_requested.store(true); }

void fb_request_close(bool quit) {
  if (!g_fb.running.load()) return;
  if (quit) g_fb.quit_requested.store(true);
  g_fb.close_requested.store(true);
}

bool fb_window_open(const WindowHost& host) {
  int32_t work_w = 0, work_h = 0, border_w = 0, border_h = 0;
  if (!host.work_area(&work_w, &work_h, &border_w, &border_h) || work_w <= 0 || work_h <= 0) {
    work_w = 1920;
    work_h = 1080;
    border_w = 16;
    border_h = 39;
  }
  const int32_t s = fb_window_scale(work_w, work_h, border_w, border_h);
  log_line("  [FBWIN] client %dx%d (scale %d) for a work area of %dx%d", FB_FRAME_WIDTH * s, FB_FRAME_HEIGHT * s, s,
           work_w, work_h);
  if (!host.open(FB_FRAME_WIDTH * s, FB_FRAME_HEIGHT * s, "Xbox Vexlin - Framebuffer")) {
    log_line("  [FBWIN] window could not be created (%s)", host.name);
    g_fb.running.store(0);
    return false;
  }
  g_fb.host = &host;
  note_refresh(host);
  g_fb.running.store(1);
  // A window opened again shows the frame taken last (the flip writes none while no window runs).
  if (g_fb.frame.size() != kFramePixels) {
    headless_detach_frame();
    g_fb.frame.assign(kFramePixels, 0);
  }
  g_fb.pass = 0;
  g_fb.title_started = false;
  g_fb.closed_by_user = false;
  g_fb.lost = nullptr;
  g_fb.quit = false;
  if (g_fb.fullscreen.load() || env_set_not_zero("VEXLIN_FULLSCREEN")) {
    g_fb.fullscreen.store(true);
    host.set_fullscreen(true);
  }
  log_line("  [FBWIN] framebuffer window open (%ux%u)", FB_FRAME_WIDTH, FB_FRAME_HEIGHT);
  return true;
}

bool fb_window_pass(const WindowHost& host, uint64_t now_ms) {
  g_fb.presented_vsync = false;
  if (g_fb.close_requested.exchange(false)) {
    // As the close button does (QUIT GAME in the overlay).
    log_line("  [FBWIN] window closed by the program");
    g_fb.running.store(0);
    g_fb.closed_by_user = true;
    g_fb.quit = g_fb.quit_requested.exchange(false);
    return false;
  }
  const bool open = host.pump();
  if (window_lost(host)) return false;
  if (!open) {
    log_line("  [FBWIN] window closed");
    g_fb.running.store(0);
    g_fb.closed_by_user = true;
    return false;
  }
  if (g_fb.raise_requested.exchange(false)) host.raise();
  overlay_tick(now_ms);
  bool have = false;
  const int32_t front = g_fb.front.load();
  if (!fixed_address() && front >= 0) {
    // A new front copy is taken by exchanging buffers, not copied: the flip writes only the other
    // copy, so the one given back is written whole before it is front again. Without a new one
    // the frame taken last is still the latest.
    std::lock_guard<std::mutex> lock(g_fb.front_lock);
    std::vector<uint32_t>& copy = g_fb.copies[g_fb.front.load()];
    if (g_fb.published != g_fb.taken && copy.size() == kFramePixels) {
      headless_keep_frame();
      g_fb.frame.swap(copy);
      g_fb.taken = g_fb.published;
    }
    have = g_fb.taken != 0;
  }
  // The guest's surface or a movie frame is written into the window's frame only here: a
  // headless window that shows that frame copies it out first (a movie queued meanwhile, which
  // starts in this pass, is written under the write lock, so its image is never read half made).
  if (!have || video_playing()) headless_detach_frame();
  int video = 0;
  {
    std::lock_guard<std::mutex> writes(g_fb.write_lock);
    if (!have) have = fb_read_guest_direct(g_fb.frame.data());
    video = video_start(g_fb.frame.data(), FB_FRAME_WIDTH, FB_FRAME_HEIGHT, now_ms);
  }
  if (have || video) g_fb.presented_vsync = host.present(g_fb.frame.data(), FB_FRAME_WIDTH, FB_FRAME_HEIGHT);
  if (window_lost(host)) return false;
  fb_window_dumps(++g_fb.pass);
  if (!g_fb.title_started || now_ms - g_fb.last_title_time >= 1000) {
    const uint32_t flips = g_fb.flip_count.load();
    const double fps = g_fb.title_started
                           ? (flips - g_fb.last_title_flips) * 1000.0 / static_cast<double>(now_ms - g_fb.last_title_time)
                           : 0.0;
    host.set_title(fb_title_text(fps, g_fb.draws.load()).c_str());
    note_refresh(host);  // the window may have moved to another display
    g_fb.last_title_time = now_ms;
    g_fb.last_title_flips = flips;
    g_fb.title_started = true;
  }
  return true;
}

void fb_window_close(const WindowHost& host) {
  // An overlay left open would hold the game's flips with no window left to close it.
  close_settings_overlay(fb_now_ms());
  if (g_fb.lost) {
    window_unusable("window lost", std::string("The game's window is gone: ") + g_fb.lost + ".");
    g_fb.lost = nullptr;
    g_fb.closed_by_user = false;
  } else if (g_fb.closed_by_user && (g_fb.quit || !env_present("VEXLIN_CLOSE_KEEPS_RUNNING"))) {
    // Closing the game's window ends the run through the orderly shut-down: the game's outer flow
    // ends, every subsystem stops and the program returns 0. Asked for before the window goes, so
    // that the game's next clear does not open a new one meanwhile.
    g_fb.closed_by_user = false;
    g_fb.quit = false;
    log_line("  [FBWIN] window closed: exiting");
    runtime_request_shutdown("window");
  }
  g_fb.running.store(0);
  host.close();
  g_fb.host = nullptr;
  g_fb.refresh_hz.store(0.0);
}

const uint32_t* fb_window_frame() { return g_fb.frame.empty() ? nullptr : g_fb.frame.data(); }

double fb_display_refresh_hz() { return g_fb.refresh_hz.load(); }
bool fb_window_in_front() { return g_fb.host && g_fb.host->in_front(); }
bool fb_esc_or_enter_held() { return g_fb.host && g_fb.host->esc_or_enter_held(); }
bool fb_window_keys_from_sdl() { return g_fb.host && g_fb.host->keys_from_sdl; }
bool fb_window_seen() { return g_fb.host && g_fb.host != &headless_window_host(); }

void fb_request_fullscreen(bool on) {
  if (g_fb.fullscreen.exchange(on) == on) return;
  if (g_fb.host) g_fb.host->set_fullscreen(on);
}
bool fb_fullscreen_state() { return g_fb.fullscreen.load(); }
void fb_set_display_options(bool stretch, bool vsync) {
  g_fb.stretch.store(stretch);
  g_fb.vsync.store(vsync);
}
bool fb_stretch() { return g_fb.stretch.load(); }
bool fb_vsync() { return g_fb.vsync.load(); }

void frame_window_reset() {
  stop_fb_window();
  headless_detach_frame();
  g_fb.frame.clear();
  g_fb.copies[0].clear();
  g_fb.copies[1].clear();
  g_fb.front.store(-1);
  g_fb.published = g_fb.taken = 0;
  g_fb.scanout_address.store(0);
  g_fb.scanout_pitch.store(0);
  g_fb.aa_rows.store(1);
  g_fb.flip_count.store(0);
  g_fb.draws.store(0);
  g_fb.title = u"Xbox Vexlin";
  g_fb.fullscreen.store(false);
  g_fb.stretch.store(false);
  g_fb.vsync.store(true);
  g_fb.host = nullptr;
  g_fb.refresh_hz.store(0.0);
  g_fb.close_requested.store(false);
  g_fb.quit_requested.store(false);
  g_fb.quit = false;
  g_fb.lost = nullptr;
  g_fb.range_refusals.reset();
  headless_window_resize(0, 0);
}
