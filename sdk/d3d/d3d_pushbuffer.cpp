// The push buffer: reservation with wrap, write position, kicks and fences.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "nv2a/frontend/nv2a_walker.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_runtime_state.h"

namespace {

constexpr uint32_t JUMP_FLAG = 1;     // a jump word: target | 1
constexpr uint32_t FENCE_METHOD = 0x1D70;  // semaphore release carrying the fence value
constexpr uint32_t NO_OPERATION_METHOD = 0x100;
constexpr auto WAIT_LIMIT = std::chrono::seconds(2);
constexpr uint32_t KICK_PARTS = 8;  // a kick after every eighth of the buffer

uint32_t physical(uint32_t guest) { return guest - GUEST_CONTIG_BASE; }

bool has_channel(const D3dDevice& d) { return d.channel != 0 && guest_mapped(d.channel, 0x48); }

uint32_t channel_word(uint32_t channel, uint32_t offset) {
  return std::atomic_ref<uint32_t>(guest_ref<uint32_t>(channel + offset)).load() & 0x0FFFFFFFu;
}

// The push-buffer thread's progress count: a wait reads it before each look at what it waits for.
uint64_t gpu_seen() { return progress_count(nv2a_progress()); }

// Lets the GPU side run, the busy test (a host routine wakes the push-buffer thread there), and
// sleeps until the push-buffer thread has made progress since `seen` (a bounded sleep); `seen`
// is then the count for the next look. While that thread sleeps out the frame limit at a flip it
// can neither be woken nor move: the wait then sleeps until the thread's pass ends (its notify),
// not a step at a time, bounded by NV2A_PAUSE_WAIT_NS.
void poke_gpu(uint64_t& seen) {
  ProgressSignal& progress = nv2a_progress();
  if (progress_pausing(progress)) {
    progress_wait(progress, seen, NV2A_PAUSE_WAIT_NS);
  } else {
    guest_call(guest_addr::d3d_is_busy, guest_conv_cdecl);
    progress_wait(progress, seen, NV2A_WAIT_STEP_NS);
  }
  seen = gpu_seen();
}

// While the settings overlay holds the game the GPU waits at its flips on purpose: a wait then
// does not run out (its clock starts again) and the game thread sleeps instead of spinning.
bool held_by_overlay(std::chrono::steady_clock::time_point& start) {
  if (!runtime_overlay_holds_game()) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  start = std::chrono::steady_clock::now();
  return true;
}

enum class WaitEnd { Not, Stalled, ShuttingDown };

// Whether a wait on the GPU that has not got what it waits for ends now. Once a shut-down is
// requested it does at once: the run is ending, and nothing it would wait for is shown any more.
// Otherwise it runs out after WAIT_LIMIT in which the GPU stood still: its clock starts again
// while the overlay holds the game and while the push-buffer thread walks a kick (bounded by the
// kick's own work budget), since a GPU slowed down by a loaded machine is not a GPU gone.
WaitEnd wait_end(std::chrono::steady_clock::time_point& start) {
  if (runtime_shutdown_reason()) return WaitEnd::ShuttingDown;
  if (held_by_overlay(start)) return WaitEnd::Not;
  const auto now = std::chrono::steady_clock::now();
  if (progress_working(nv2a_progress())) {
    start = now;
    return WaitEnd::Not;
  }
  return now - start > WAIT_LIMIT ? WaitEnd::Stalled : WaitEnd::Not;
}

// Logs why a wait ended short of what it waited for (`what`); `stalled` ends the line of a GPU
// that stood still.
void log_wait_end(WaitEnd end, const char* what, const char* stalled) {
  if (rate_first(d3d_rt().log_stall, 8))
    log_line("[D3D] %s; %s", what, end == WaitEnd::ShuttingDown ? "the run is shutting down" : stalled);
}

// Waits until the channel's GET has reached the physical position `target`: the GPU has read
// everything up to it. Bounded: after WAIT_LIMIT without progress (or at a shut-down request) it
// logs and goes on.
// Whether a wait may end at once: an earlier one ran out and GET has not moved since.
bool still_stalled(uint32_t get) {
  D3dRuntime& rt = d3d_rt();
  if (rt.stalled && get != rt.stalled_get) rt.stalled = false;
  return rt.stalled;
}

void note_stall(uint32_t get) {
  d3d_rt().stalled = true;
  d3d_rt().stalled_get = get;
}

void wait_for_channel_get(uint32_t channel, uint32_t target) {
  auto start = std::chrono::steady_clock::now();
  uint64_t seen = gpu_seen();
  uint32_t last = channel_word(channel, NV2A_CHANNEL_GET);
  if (last != target && still_stalled(last)) return;
  while (channel_word(channel, NV2A_CHANNEL_GET) != target) {
    poke_gpu(seen);
    const uint32_t get = channel_word(channel, NV2A_CHANNEL_GET);
    const auto now = std::chrono::steady_clock::now();
    if (get != last) {
      last = get;
      start = now;
    } else if (const WaitEnd end = wait_end(start); end != WaitEnd::Not) {
      char what[80];
      std::snprintf(what, sizeof what, "push buffer: GET stuck at 0x%08X short of 0x%08X", get, target);
      log_wait_end(end, what, "writing on");
      if (end == WaitEnd::Stalled) note_stall(get);
      return;
    }
  }
}

void wait_for_get(const D3dDevice& d, uint32_t at) {
  if (has_channel(d)) wait_for_channel_get(d.channel, physical(at));
}

uint32_t channel_get(const D3dDevice& d) { return channel_word(d.channel, NV2A_CHANNEL_GET); }

}  // namespace

uint32_t d3d_device_address() { return guest_read<uint32_t>(D3D_DEVICE_POINTER); }

D3dDevice* d3d_device_record() {
  const uint32_t a = d3d_device_address();
  return a ? &guest_ref<D3dDevice>(a) : nullptr;
}

void d3d_set_push_buffer_size(uint32_t bytes) { d3d_rt().pb_size = (bytes + 0xFFFu) & ~0xFFFu; }
uint32_t d3d_push_buffer_size() { return d3d_rt().pb_size ? d3d_rt().pb_size : D3D_DEFAULT_PB_SIZE; }

uint32_t d3d_begin_push(uint32_t words) {
  D3dDevice* d = d3d_device_record();
  if (!d) {
    if (rate_first(d3d_rt().log_no_device, 4)) log_line("[D3D] push buffer used without a device; nothing written");
    return 0;
  }
  // One word stays free at the end for the jump back to the front.
  const uint64_t bytes = (uint64_t{words} + 1) * 4;
  if (bytes > d->pb_end - d->pb_base) {
    if (rate_first(d3d_rt().log_oversize, 4))
      log_line("[D3D] push-buffer request of %u words exceeds the buffer; nothing written", words);
    return 0;
  }
  // A lap ends once the GPU has read everything written in it; then a jump to the front is
  // written and published, and the GPU follows it before the front is written again. Within a
  // lap the writer stays ahead of what the GPU reads, and every position it publishes lies
  // beyond the last one the GPU saw (laps may repeat the same positions, so the GPU must not
  // sleep through one).
  if (d->put + bytes > d->pb_end) {
    if (d->kicked_put != d->put) d3d_kick();
    wait_for_get(*d, d->put);
    guest_write<uint32_t>(d->put, physical(d->pb_base) | JUMP_FLAG);
    d->put = d->pb_base;
    ++d->pb_wraps;
    d3d_kick();
    wait_for_get(*d, d->pb_base);
  } else if (d->put - d->kicked_put >= (d->pb_end - d->pb_base) / KICK_PARTS) {
    d3d_kick();  // the GPU works on part of a lap while the rest is written
  }
  return d->put;
}

void d3d_set_put(uint32_t put) {
  if (D3dDevice* d = d3d_device_record()) d->put = put;
}

void d3d_push_method(uint32_t method, const uint32_t* data, uint32_t count, bool non_increasing) {
  const uint32_t at = d3d_begin_push(count + 1);
  if (!at) return;
  guest_write<uint32_t>(at, (non_increasing ? 0x40000000u : 0u) | d3d_method_header(method, count));
  for (uint32_t i = 0; i < count; ++i) guest_write<uint32_t>(at + 4 + 4 * i, data[i]);
  d3d_set_put(at + 4 * (count + 1));
}

void d3d_push_method_value(uint32_t header, uint32_t value) {
  const uint32_t at = d3d_begin_push(2);
  if (!at) return;
  guest_write<uint32_t>(at, header);
  guest_write<uint32_t>(at + 4, value);
  d3d_set_put(at + 8);
}

void d3d_push_1(uint32_t method, uint32_t value) { d3d_push_method_value(d3d_method_header(method), value); }

void d3d_kick() {
  const uint32_t dev = d3d_device_address();
  if (!dev) return;
  guest_call(guest_addr::d3d_kickoff, guest_conv_thiscall, dev);
}

uint32_t d3d_insert_fence() {
  D3dDevice* d = d3d_device_record();
  if (!d) return 0;
  const uint32_t value = d->fence_counter + 1;
  d3d_push_1(FENCE_METHOD, value);
  // The push-buffer thread's fence mirror reads the counter while this thread runs on.
  std::atomic_ref<uint32_t>(d->fence_counter).store(value);
  d3d_kick();
  return value;
}

bool d3d_fence_reached(uint32_t value) {
  const D3dDevice* d = d3d_device_record();
  // Without a GPU channel nothing reads the push buffer: there is nothing to wait for.
  if (!d || !d->fence_location || !has_channel(*d)) return true;
  const uint32_t reached = std::atomic_ref<uint32_t>(guest_ref<uint32_t>(d->fence_location)).load();
  return (d->fence_counter - value) >= (d->fence_counter - reached);
}

namespace {

// Publishes `put` (a guest address) as the channel's PUT and waits until GET has reached it.
void publish_and_wait(D3dDevice& d, uint32_t put) {
  d.kicked_put = put;
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(d.channel + NV2A_CHANNEL_PUT)).store(physical(put));
  wait_for_get(d, put);
}

}  // namespace

bool d3d_park_channel(D3dDevice& d) {
  if (!has_channel(d)) return true;
  uint32_t& park = d3d_rt().park;
  if (!park) park = contig_alloc_any(D3D_PARK_BYTES, 16);
  if (!park) {
    log_line("[D3D] no contiguous memory to park the GPU channel; it stays in the released push buffer");
    return false;
  }
  // Everything sent is consumed (the caller waited for its last fence). A jump leads from the
  // write position to the park (the push buffer keeps one word free for a jump); then one
  // no-operation method there. The pass that walks the jump may have read the device pointer
  // before it was cleared; the pass that walks the second part starts after that one has ended,
  // and reads a cleared pointer.
  guest_write<uint32_t>(d.put, physical(park) | JUMP_FLAG);
  publish_and_wait(d, park);
  guest_write<uint32_t>(park, d3d_method_header(NO_OPERATION_METHOD));
  guest_write<uint32_t>(park + 4, 0);
  publish_and_wait(d, park + D3D_PARK_REST);
  return d3d_channel_parked();
}

bool d3d_channel_parked() {
  const uint32_t park = d3d_rt().park;
  if (!park || !guest_mapped(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_GET + 4)) return false;
  const uint32_t rest = physical(park + D3D_PARK_REST);
  return channel_word(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_GET) == rest && channel_word(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_PUT) == rest;
}

void d3d_unpark_channel(uint32_t pb) {
  guest_write<uint32_t>(d3d_rt().park + D3D_PARK_REST, physical(pb) | JUMP_FLAG);
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(NV2A_CHANNEL_BLOCK + NV2A_CHANNEL_PUT)).store(physical(pb));
}

void d3d_wait_channel_idle() {
  if (!guest_mapped(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_GET + 4)) return;
  // A whole bounded wait, even after an earlier one ran out: a GPU thread started again since
  // then must have followed into the park before a new device sets the channel up.
  d3d_rt().stalled = false;
  wait_for_channel_get(NV2A_CHANNEL_BLOCK, channel_word(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_PUT));
}

void d3d_wait_fence(uint32_t value) { guest_call(guest_addr::d3d_block_on_fence, guest_conv_cdecl, value); }

// ---------------------------------------------------------------- the runtime's own routines

// Publishes the write position: kicked_put, then DMA_PUT through the channel; while the gate
// word is set it waits (bounded) until GET has caught up.
void d3d_kickoff(uint32_t device) {
  if (!device) return;
  D3dDevice& d = guest_ref<D3dDevice>(device);
  const uint32_t put = (d.flags & D3D_FLAG_ALT_PUT) ? d.alt_put : d.put;
  d.kicked_put = put;
  if (!has_channel(d)) return;
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(d.channel + NV2A_CHANNEL_PUT)).store(put & 0x0FFFFFFFu);
  if (guest_read<uint32_t>(D3D_KICK_GATE) == 0) return;
  auto start = std::chrono::steady_clock::now();
  for (uint64_t seen = gpu_seen(); d3d_is_busy();) {
    poke_gpu(seen);
    if (const WaitEnd end = wait_end(start); end != WaitEnd::Not) {
      log_wait_end(end, "KickOff: GET did not catch up", "going on");
      return;
    }
  }
}

uint32_t d3d_is_busy() {
  const D3dDevice* d = d3d_device_record();
  if (!d || !has_channel(*d)) return 0;
  return (d->kicked_put & 0x0FFFFFFFu) != channel_get(*d) ? 1u : 0u;
}

void d3d_block_on_fence(uint32_t value) {
  uint64_t seen = gpu_seen();
  if (d3d_fence_reached(value)) return;
  const D3dDevice* d = d3d_device_record();
  if (d && d->kicked_put != d->put) d3d_kick();
  if (d && still_stalled(channel_get(*d))) return;
  auto start = std::chrono::steady_clock::now();
  while (!d3d_fence_reached(value)) {
    poke_gpu(seen);
    if (const WaitEnd end = wait_end(start); end != WaitEnd::Not) {
      char what[48];
      std::snprintf(what, sizeof what, "fence 0x%08X not reached", value);
      log_wait_end(end, what, "going on");
      if (d && end == WaitEnd::Stalled) note_stall(channel_get(*d));
      return;
    }
  }
}
