// Game shell: the streamed sound. One file at a time plays through one buffer whose 73,728-byte
// ring is refilled half by half from the file by overlapped reads while the other half plays.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/system_library/file_io.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"

namespace {

constexpr uint32_t RING_BYTES = 73728;
constexpr uint32_t HALF_BYTES = 36864;

SoundLayerState& st() { return sound_layer_state(); }
StreamState& ss() { return sound_layer_state().stream; }
OverlappedRecord& request() { return guest_ref<OverlappedRecord>(ss().request); }

// Requests an overlapped read of `length` bytes into the ring at `offset`; non-zero when it
// completed at once.
uint32_t read_into_ring(uint32_t offset, uint32_t length) {
  return sysapi_read_file(ss().file, st().stream_ring + offset, length, 0, ss().request);
}

bool first_read_complete() {
  GuestStackFrame frame;
  const uint32_t moved = frame.alloc(4);
  return sysapi_get_overlapped_result(ss().file, ss().request, moved, 0) != 0;
}

}  // namespace

void stream_state_reset() { ss() = StreamState{}; }

void stream_state_init() {
  ss() = StreamState{};
  st().stream_ring = crt_calloc(1, RING_BYTES);
  ss().request = crt_calloc(1, sizeof(OverlappedRecord));
  if (ss().request) request().event = sysapi_create_event(0, 1, 0, 0);
  if (st().stream_buffer && st().stream_ring)
    dsound_buffer_set_buffer_data(st().stream_buffer, st().stream_ring, RING_BYTES);
}

void open_stream_sound(uint32_t name) {
  if (ss().file != INVALID_FILE) stop_stream_sound();
  if (!ss().request || !st().stream_ring || !st().stream_buffer) return;
  request().offset = 0;
  request().offset_high = 0;
  ss().next_offset = RING_BYTES;
  ss().end = -1;
  const uint32_t path = format_sound_path(STREAM_PATH_FORMAT, name);
  if (!path) return;
  ss().file = sysapi_open_file(path, GENERIC_READ_ACCESS, FILE_SHARE_READ_MODE, 0, OPEN_EXISTING_DISPOSITION,
                               NO_BUFFERING_OVERLAPPED, 0);
  if (ss().file == INVALID_FILE) return;
  const uint32_t size = sysapi_get_file_size(ss().file, 0);
  ss().remaining = static_cast<int32_t>(size);
  ss().playing = 0;
  ss().next_half = 1;
  ss().hold = 0;
  if (size <= RING_BYTES) {
    uint32_t rounded = 0;
    round_to_sectors(size, rounded);
    ss().first_read_done = read_into_ring(0, rounded);
    dsound_buffer_set_play_region(st().stream_buffer, 0, size);
  } else {
    ss().first_read_done = read_into_ring(0, RING_BYTES);
    dsound_buffer_set_play_region(st().stream_buffer, 0, RING_BYTES);
  }
  ss().remaining -= static_cast<int32_t>(RING_BYTES);
}

uint32_t stream_sound_ready() {
  if (ss().file == INVALID_FILE) return 1;
  if (!ss().first_read_done && !ss().hold && first_read_complete()) ss().first_read_done = 1;
  return ss().first_read_done;
}

void start_stream_sound() {
  if (ss().file == INVALID_FILE) return;
  ss().playing = 1;
  duck_voices_for_stream();
  dsound_buffer_play(st().stream_buffer, 0, 0, ss().remaining > 0 ? DSOUND_PLAY_LOOP : 0);
}

uint32_t stream_sound_playing() { return ss().playing; }

void stop_stream_sound() {
  if (ss().file == INVALID_FILE) return;
  if (!ss().playing) {
    sysapi_cancel_io(ss().file);
    sysapi_close_handle(ss().file);
  } else {
    dsound_buffer_stop(st().stream_buffer);
    dsound_buffer_set_current_position(st().stream_buffer, 0);
    sysapi_close_handle(ss().file);
    st().fade_counter = 15;
  }
  ss().file = INVALID_FILE;
  ss().playing = 0;
  ss().hold = 0;
  // A pending end belongs to this stream only: left set, it would cut the next one short.
  ss().end = -1;
}

void service_stream_sound() {
  if (ss().hold || !ss().playing) return;
  GuestStackFrame frame;
  const uint32_t play = frame.alloc(4), write = frame.alloc(4), status = frame.alloc(4);
  if (!play || !write || !status) return;
  dsound_buffer_get_current_position(st().stream_buffer, play, write);
  dsound_buffer_get_status(st().stream_buffer, status);
  if (guest_read<uint32_t>(status) == 0) {
    stop_stream_sound();
    return;
  }
  const uint32_t cursor = guest_read<uint32_t>(play);
  if (ss().remaining > 0) {
    int32_t target = -1;
    if (cursor > HALF_BYTES && ss().next_half == 1) target = 0;
    if (cursor < HALF_BYTES && ss().next_half == 0) target = static_cast<int32_t>(HALF_BYTES);
    if (target >= 0) {
      request().offset = ss().next_offset;
      request().offset_high = 0;
      const uint32_t at = static_cast<uint32_t>(target);
      if (ss().remaining <= static_cast<int32_t>(HALF_BYTES)) {
        std::memset(g2h(st().stream_ring + at), 0, HALF_BYTES);
        read_into_ring(at, HALF_BYTES);
        ss().end = target + ss().remaining;
        if (at == HALF_BYTES) {
          dsound_buffer_play(st().stream_buffer, 0, 0, 0);
          dsound_buffer_set_play_region(st().stream_buffer, 0, static_cast<uint32_t>(ss().end));
          ss().end = -1;
        }
      } else {
        read_into_ring(at, HALF_BYTES);
        ss().next_offset += HALF_BYTES;
      }
      ss().remaining -= static_cast<int32_t>(HALF_BYTES);
      ss().next_half ^= 1;
    }
  }
  if (ss().remaining <= 0) {
    if (static_cast<uint32_t>(ss().end) <= cursor && cursor < HALF_BYTES) {
      stop_stream_sound();
    } else if (ss().end >= 0 && cursor < HALF_BYTES) {
      dsound_buffer_play(st().stream_buffer, 0, 0, 0);
      dsound_buffer_set_play_region(st().stream_buffer, 0, static_cast<uint32_t>(ss().end));
      ss().end = -1;
    }
  }
}
