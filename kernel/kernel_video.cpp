/*
 * Connects guest kernel calls to the host's video side. A guest movie is hidden by queueing its
 * host twin on the movie port, after which path lookups report it hidden. Software-method
 * parameters are counted by id, and id 5 also sets the title's event, found by following guest
 * memory from the interrupt object at vector 3. Display-mode calls pass the framebuffer to the
 * register mirror, the kernel's scan-out state and the scan-out port. A firmware return lets a
 * playing movie finish, within a limit, before it requests the exit.
 */
#include "kernel/kernel_video.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_registers.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"

namespace {
constexpr size_t HIDDEN_XMV_MAX = 8;
constexpr uint32_t SWM5_EVENT_CONTEXT_OFFSET = 420;

// The pacing switches, asked for at every draw: read once (and again after a switch reset).
struct Swm5PaceSwitches {
  std::optional<std::string> gate;  // VEXLIN_SWM5_PACE_ENABLE: a file whose presence turns pacing on
  int32_t ms = 0;                   // VEXLIN_SWM5_PACE_MS
};
Swm5PaceSwitches load_swm5_pace_switches() {
  return {env_value("VEXLIN_SWM5_PACE_ENABLE"),
          static_cast<int32_t>(env_int("VEXLIN_SWM5_PACE_MS", 0, -1000000, 1000000))};
}

// The mutex guards only `hidden`, which holds lower-cased paths. The counters and the repeat time
// are atomics, so the event path takes no lock here.
struct VideoState {
  std::mutex mutex;
  std::vector<std::string> hidden;
  std::atomic<uint64_t> swm5_counts[32] = {};
  std::atomic<uint64_t> last_repeat_ns{0};
  SwitchSettings<Swm5PaceSwitches> pace_switches{&load_swm5_pace_switches};
};
VideoState g_video;

// Folds ASCII letters only ('A' 65 becomes 'a' 97). Other bytes, path separators included, stay as
// they are and must match exactly.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The title's software-method-5 event: found through the context of the interrupt object at
// vector 3. The word there is the event's address; a word that names no event record is taken
// to mean the event lies at that place itself.
uint32_t swm5_event_object() {
  const uint32_t obj = irq_vector_object(3);
  if (!obj || !guest_mapped(obj, offsetof(GuestInterrupt, vector))) return 0;
  const uint32_t ctx = guest_read<uint32_t>(obj + offsetof(GuestInterrupt, service_context));
  const uint32_t at = ctx + SWM5_EVENT_CONTEXT_OFFSET;
  // The context itself must be tested: a null one would still give the non-zero address 420.
  if (!ctx || !guest_mapped(at, 16)) return 0;
  const uint32_t ptr = guest_read<uint32_t>(at);
  if (ptr && guest_mapped(ptr, 16) && guest_read<uint8_t>(ptr) <= DISPATCH_EVENT_SYNCHRONIZATION) return ptr;
  return guest_read<uint8_t>(at) <= DISPATCH_EVENT_SYNCHRONIZATION ? at : 0;
}

bool signal_swm5() {
  const uint32_t ev = swm5_event_object();
  if (!ev) return false;
  KeSetEvent(ev, 0, 0);
  return true;
}
}  // namespace

// Returns 0 for an empty path, one already hidden, a full list, no movie port or a refused queue
// request. The path is recorded only once the twin is queued.
int hide_guest_xmv(const std::string& host_path) {
  if (host_path.empty()) return 0;
  const std::string key = lower(host_path);
  {
    std::lock_guard<std::mutex> lock(g_video.mutex);
    for (const std::string& h : g_video.hidden)
      if (h == key) return 0;
    if (g_video.hidden.size() >= HIDDEN_XMV_MAX) return 0;
  }
  const MoviePort* video = ports().movies;
  if (!video || !video->queue_movie(host_path.c_str())) return 0;
  {
    std::lock_guard<std::mutex> lock(g_video.mutex);
    // The lock was released during queue_movie, so another thread may have filled the list since
    // the first check.
    if (g_video.hidden.size() >= HIDDEN_XMV_MAX) return 0;
    g_video.hidden.push_back(key);
  }
  log_line("  [VIDEO] hide guest XMV (host twin queued): %s\n", host_path.c_str());
  std::fflush(stderr);
  return 1;
}

bool xmv_host_path_hidden(const std::string& host_path) {
  const std::string key = lower(host_path);
  std::lock_guard<std::mutex> lock(g_video.mutex);
  for (const std::string& h : g_video.hidden)
    if (h == key) return true;
  return false;
}

uint32_t swm5_event(uint32_t parameter) {
  // Parameter 37 (binary 100101) gives id 5, so it is counted and signalled as 5.
  const uint32_t id = parameter & 31;
  g_video.swm5_counts[id].fetch_add(1, std::memory_order_relaxed);
  if (id != 5 || !env_default_on("VEXLIN_SWMETHOD_EVENT")) return 0;
  return signal_swm5() ? 1 : 0;
}

uint64_t swm5_count(uint32_t id) { return id < 32 ? g_video.swm5_counts[id].load() : 0; }

void swm5_repeat_signal() {
  const uint64_t now = plat::clock_ns();
  uint64_t last = g_video.last_repeat_ns.load();
  // Repeats less than 2 ms after the last accepted one are dropped; a stored 0 means none yet and
  // lets the call through.
  if (last && now - last < 2000000ull) return;
  // When two threads read the same time, one exchange succeeds and the other returns, so the event
  // is set once.
  if (!g_video.last_repeat_ns.compare_exchange_strong(last, now)) return;
  signal_swm5();
}

int32_t swm5_pace_ms() {
  const Swm5PaceSwitches& s = g_video.pace_switches.get();
  if (s.gate) {
    std::error_code ec;
    // Checked on each call, so creating or deleting the file switches pacing during a run. A file
    // system error counts as absent instead of throwing.
    if (s.gate->empty() || !std::filesystem::exists(path_from_text(*s.gate), ec)) return 0;
  }
  return s.ms;
}

uint32_t AvSetDisplayMode(uint32_t register_base, uint32_t step, uint32_t mode, uint32_t format, uint32_t pitch,
                          uint32_t framebuffer) {
  klog(KLogLevel::Info, KLogCat::HAL, "AvSetDisplayMode step %u mode 0x%08X format 0x%X pitch %u fb 0x%08X", step,
       mode, format, pitch, framebuffer);
  // Scan-out start of the display controller, in the register mirror when it is mapped.
  const uint32_t crtc = register_base + NV2A_REG_PCRTC_START;
  // The mirror gets the address without its top bit (0x80010000 is stored as 0x00010000), while
  // the calls below get it unchanged.
  if (register_base && guest_mapped(crtc, 4)) guest_write<uint32_t>(crtc, framebuffer & 0x7FFFFFFFu);
  av_set_scanout(framebuffer, pitch);
  if (const ScanoutPort* video = ports().scanout) {
    video->set_scanout(framebuffer, pitch, mode, format);
    video->start_window();
  }
  return 0;
}

void HalReturnToFirmware(uint32_t routine) {
  int waited = 0;
  if (const MoviePort* video = ports().movies) {
    // At most 1200 sleeps of 50 ms, so a movie that never ends cannot block the exit.
    while (video->movie_playing() && waited < 60000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      waited += 50;
    }
    if (waited) log_line("  [KERNEL] waited %dms for the video to finish\n", waited);
  }
  char what[96];
  std::snprintf(what, sizeof what, "the game asked the kernel to return to the firmware (routine %u)", routine);
  kernel_requested_exit("firmware", what);
}

void kernel_requested_exit(const char* reason, const char* what) {
  log_line("[EXIT] %s", what);
  runtime_request_exit(reason);
}

void kernel_video_reset() {
  std::lock_guard<std::mutex> lock(g_video.mutex);
  g_video.hidden.clear();
  for (auto& c : g_video.swm5_counts) c.store(0);
  g_video.last_repeat_ns.store(0);
}

KERNEL_EXPORT(AvSetDisplayMode);
KERNEL_EXPORT(HalReturnToFirmware);
