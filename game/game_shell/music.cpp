// Game shell: music. A music resource holds up to three tracks; each has four short transition
// parts kept in memory and a long loop in four parts read from its own file when the track is
// entered and streamed through a 131,040-byte ring into one looping buffer, half by half.
// Leaving a track remembers to continue it, next time, with the part after the one playing.
#include <algorithm>
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/resources/byte_stream.h"
#include "game/resources/resource_types.h"
#include "game/system_library/file_io.h"
#include "game/system_library/last_error.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_records.h"

namespace {

// Plays a track as a transition part followed by its endless loop, moving on by small steps in
// update_music_stream. load_music_stream checks the header and creates the buffers, music_start
// plays a transition part, and later updates read the loop, fill the ring and start the main
// buffer once the transition has ended. The stage is held in the payload by transition_mode,
// volume, read_pending and loop_data, so changes to these must keep the order of the tests in the
// update. The sound layer state names the one music that is updated.
constexpr uint32_t HEADER_BYTES = 192;
constexpr uint32_t TRANSITION_LENGTHS_AT = 0x0C;
constexpr uint32_t LOOP_LENGTHS_AT = 0x6C;
constexpr uint32_t RING_BYTES = 0x1FFE0;
// Exactly half of RING_BYTES (2 * 65,520 = 131,040). At 49,612 bytes per second a half lasts about
// 1.3 seconds, so updates must come more often than that or old data is heard again.
constexpr uint32_t HALF_BYTES = 0xFFF0;
// Lies under the -10000 that update_music_stream tests for, and so marks a track whose loop read
// has not been started.
constexpr int32_t VOLUME_BELOW_SILENT = -10010;
constexpr int32_t VOLUME_STEP = 166;
constexpr uint32_t MUSIC_RATE = 44100;
constexpr uint32_t MUSIC_BYTES_PER_SECOND = 49612;
constexpr uint32_t TRACK_BUFFER_FLAGS = 0x180;
constexpr uint32_t NO_BUFFERING_OVERLAPPED_SEQUENTIAL = 0x60000080u;
constexpr uint32_t ERROR_IO_INCOMPLETE_CODE = 996;
constexpr uint32_t ERROR_IO_PENDING_CODE = 997;

SoundLayerState& st() { return sound_layer_state(); }
MusicPayload& mus(uint32_t payload) { return guest_ref<MusicPayload>(payload); }

// The upper 16 bits of the handle must be 27, so 0x001B0005 is accepted. Other handles give 0, on
// which the callers return without doing anything.
uint32_t music_of(uint32_t handle) { return (handle >> 16) == 27 ? resource_record(handle) : 0; }

uint32_t music_buffer(uint32_t flags) {
  return make_adpcm_buffer(flags, 2, MUSIC_RATE, 72, MUSIC_BYTES_PER_SECOND);
}

// Sums four lengths; false when the sum does not fit in 32 bits.
bool sum_parts(const uint32_t* w, uint32_t* prefix, uint32_t& total) {
  // Added up in 64 bits so that large lengths cannot wrap past the check. Lengths 100, 200, 300,
  // 400 give the prefixes 0, 100, 300, 600 and the total 1000; a sum above 0x7FFFFFFF is refused
  // and leaves `total` unwritten.
  uint64_t s = 0;
  for (int i = 0; i < 4; ++i) {
    prefix[i] = static_cast<uint32_t>(s);
    s += w[i];
  }
  if (s > 0x7FFFFFFFu) return false;
  total = static_cast<uint32_t>(s);
  return true;
}

// The loop is in memory and the ring filled: refills may copy from it.
bool loop_ready(const MusicPayload& m) { return m.loop_data != 0 && m.loop_length[m.current_track] != 0; }

// Gives up on the loop of the current track (its file missing or unreadable): the transition
// part plays to its end and the music then stays quiet until the next music_start.
void loop_failed(MusicPayload& m, const char* why) {
  log_line("[SOUND] music: the loop of track %d %s; the track plays its transition only", m.current_track, why);
  if (m.loop_file) sysapi_close_handle(m.loop_file);
  m.loop_file = 0;
  m.read_pending = 0;
  m.read_done_at_once = 0;
  crt_free(m.loop_data);
  m.loop_data = 0;
}

// Starts reading the whole loop of the current track without waiting for it. On success
// read_pending is set and a later update collects the data; on failure loop_failed clears what was
// begun.
void begin_loop_read(uint32_t payload) {
  MusicPayload& m = mus(payload);
  const int32_t track = m.current_track;
  // Lifts the volume off its start mark, so that the next update goes on to the pending read
  // instead of starting another.
  m.volume = m.target_volume;
  crt_free(m.loop_data);
  m.loop_data = 0;
  m.loop_request.offset = 0;
  m.loop_request.offset_high = 0;
  uint32_t rounded = 0;
  // An unbuffered read must cover whole sectors, so the size is rounded up. Playback still wraps
  // at loop_length, so the padding is never heard.
  if (!round_to_sectors(m.loop_length[track], rounded) || rounded == 0) {
    loop_failed(m, "is empty");
    return;
  }
  m.loop_data = crt_calloc(1, rounded);
  if (!m.loop_data) {
    loop_failed(m, "does not fit in memory");
    return;
  }
  const uint32_t path = format_sound_path(MUSIC_LOOP_PATH_FORMAT, resource_name(st().current_music_handle),
                                          static_cast<uint32_t>(track));
  const uint32_t file = path ? sysapi_open_file(path, GENERIC_READ_ACCESS, FILE_SHARE_READ_MODE, 0,
                                                OPEN_EXISTING_DISPOSITION, NO_BUFFERING_OVERLAPPED_SEQUENTIAL, 0)
                             : INVALID_FILE;
  if (file == INVALID_FILE) {
    loop_failed(m, "cannot be opened");
    return;
  }
  m.loop_file = file;
  // The read may finish at once or stay in flight; both set read_pending, and read_done_at_once
  // tells the update that it need not ask for the result.
  if (sysapi_read_file(file, m.loop_data, rounded, 0, payload + offsetof(MusicPayload, loop_request))) {
    m.read_done_at_once = 1;
  } else if (get_last_error() != ERROR_IO_PENDING_CODE) {
    loop_failed(m, "cannot be read");
    return;
  }
  m.read_pending = 1;
}

}  // namespace

uint32_t music_shared_callback() { return 4; }

// Needs a current track of 0 to 2, as it indexes by it. During a transition the answer is the part
// being played; after that it is the part holding the next byte to be copied, which runs ahead of
// what is heard.
uint32_t music_current_part(uint32_t payload) {
  const MusicPayload& m = mus(payload);
  const int32_t t = m.current_track;
  if (m.transition_mode) return m.resume_part[t];
  // A position exactly on a boundary counts as the earlier part: with starts 0, 100, 300, 600,
  // position 100 is part 0 and 101 is part 1.
  for (uint32_t i = 0; i < 3; ++i)
    if (m.loop_position <= m.loop_part_start[t][i + 1]) return i;
  return 3;
}

// Copies `count` bytes of the loop from *position on, wrapping at the loop's end, and leaves
// *position after the last byte copied. An empty loop gives silence.
void copy_from_loop(uint32_t loop_length, uint32_t count, uint32_t target, uint32_t loop_data, uint32_t position) {
  uint32_t pos = guest_read<uint32_t>(position);
  if (loop_length == 0 || loop_data == 0) {
    std::memset(g2h(target), 0, count);
    guest_write<uint32_t>(position, 0);
    return;
  }
  pos %= loop_length;
  uint32_t done = 0;
  // With a loop of 100 bytes, position 90 and a count of 30, this copies 10 bytes from 90, then 20
  // from 0, and leaves the position at 20. A loop shorter than `count` is repeated as often as
  // needed.
  while (done < count) {
    const uint32_t n = std::min(count - done, loop_length - pos);
    std::memcpy(g2h(target + done), g2h(loop_data + pos), n);
    done += n;
    pos = (pos + n) % loop_length;
  }
  guest_write<uint32_t>(position, pos);
}

uint32_t load_music_stream(uint32_t handle, uint32_t, uint32_t, uint32_t payload) {
  st().current_music = payload;
  st().current_music_handle = handle;
  MusicPayload& m = mus(payload);
  m.current_track = -1;
  m.refill_first_half = 1;
  const uint32_t path = format_sound_path(MUSIC_HEADER_PATH_FORMAT, resource_name(handle));
  GuestStackFrame frame;
  const uint32_t stream = frame.alloc<ByteStream>();
  const uint32_t header = frame.alloc(HEADER_BYTES);
  if (!path || !stream || !header || !stream_open_read(stream, path)) {
    log_line("[SOUND] load_music_stream: no music header for resource %08X", handle);
    return 0;
  }
  // A short file is damaged: the stream would fill the rest of the header with bytes it does not
  // hold.
  bool ok = stream_remaining(stream) >= HEADER_BYTES && stream_read_bytes(stream, header, HEADER_BYTES) != 0;
  uint32_t totals[3] = {};
  // This pass only checks lengths, so a damaged header is refused before any sound buffer or
  // sample memory is allocated.
  for (int k = 0; ok && k < 3; ++k) {
    uint32_t w[4], prefix[4];
    std::memcpy(w, g2h(header + TRANSITION_LENGTHS_AT + 16 * k), 16);
    ok = sum_parts(w, prefix, totals[k]);
    std::memcpy(w, g2h(header + LOOP_LENGTHS_AT + 16 * k), 16);
    uint32_t loop_total = 0;
    ok = ok && sum_parts(w, prefix, loop_total);
  }
  // The three tracks' transition data must be in the file.
  if (ok && static_cast<uint64_t>(totals[0]) + totals[1] + totals[2] > stream_remaining(stream)) ok = false;
  if (!ok) {
    log_line("[SOUND] load_music_stream: damaged music header for resource %08X", handle);
    stream_close(stream);
    return 0;
  }
  for (int k = 0; k < 3; ++k) {
    uint32_t w[4], prefix[4], total = 0;
    std::memcpy(w, g2h(header + TRANSITION_LENGTHS_AT + 16 * k), 16);
    sum_parts(w, prefix, total);
    for (int p = 0; p < 4; ++p) m.transition_bounds[k][p] = prefix[p];
    // The fifth bound closes the last part: part p runs from bound p to bound p + 1.
    m.transition_bounds[k][4] = total;
    m.track_data[k] = total ? crt_malloc(total) : 0;
    if (m.track_data[k]) stream_read_bytes(stream, m.track_data[k], total);
    m.track_buffer[k] = music_buffer(TRACK_BUFFER_FLAGS);
    if (m.track_buffer[k] && m.track_data[k]) dsound_buffer_set_buffer_data(m.track_buffer[k], m.track_data[k], total);
  }
  m.main_buffer = music_buffer(DSOUND_BUF_VOLUME);
  m.loop_data = 0;
  m.ring = crt_calloc(1, RING_BYTES);
  // The buffer plays straight from the ring, so refills only write to that memory, and the ring
  // must exist as long as the buffer uses it.
  if (m.main_buffer && m.ring) dsound_buffer_set_buffer_data(m.main_buffer, m.ring, RING_BYTES);
  m.transition_mode = 0;
  m.started = 0;
  m.volume = 0;
  m.event = sysapi_create_event(0, 0, 0, 0);
  m.loop_request.event = sysapi_create_event(0, 0, 0, 0);
  m.read_done_at_once = 0;
  for (int k = 0; k < 3; ++k) {
    uint32_t w[4];
    std::memcpy(w, g2h(header + LOOP_LENGTHS_AT + 16 * k), 16);
    sum_parts(w, m.loop_part_start[k], m.loop_length[k]);
    m.resume_part[k] = 0;
  }
  // Comes after the buffers are made, since it sets their volume as well as target_volume.
  music_set_level(handle, st().music_level);
  stream_close(stream);
  return 1;
}

void music_set_level(uint32_t handle, float level) {
  const uint32_t payload = music_of(handle);
  if (!payload) return;
  MusicPayload& m = mus(payload);
  const int32_t v = level_to_volume(level);
  // Kept in the shared state so that music loaded later starts at the same level.
  st().music_level = level;
  if (m.main_buffer) dsound_buffer_set_volume(m.main_buffer, v);
  m.target_volume = v;
  for (uint32_t b : m.track_buffer)
    if (b) dsound_buffer_set_volume(b, v);
}

void music_start(uint32_t handle, int32_t track) {
  const uint32_t payload = music_of(handle);
  if (!payload) return;
  MusicPayload& m = mus(payload);
  if (track < 0 || track > 2) {
    log_line("[SOUND] music_start: track %d outside 0..2 (ignored)", track);
    return;
  }
  // A request made while a loop is being read is dropped, not queued; the caller has to ask again.
  if (m.read_pending || !m.main_buffer) return;
  const bool switching = m.current_track != track;
  if (switching && m.current_track >= 0)
    m.resume_part[m.current_track] = (music_current_part(payload) + 1) % 4;
  // Asking again for the track already started changes nothing.
  if (m.started && !switching) return;
  if (m.transition_mode) dsound_buffer_stop(m.track_buffer[m.current_track]);
  // Makes the next update start the loop read while the transition part covers the wait.
  m.volume = VOLUME_BELOW_SILENT;
  m.current_track = track;
  const uint32_t p = m.resume_part[track] & 3;
  const uint32_t start = m.transition_bounds[track][p];
  dsound_buffer_set_play_region(m.track_buffer[track], start, m.transition_bounds[track][p + 1] - start);
  dsound_buffer_play(m.track_buffer[track], 0, 0, DSOUND_PLAY_FROM_REGION_START);
  dsound_buffer_stop(m.main_buffer);
  m.transition_mode = 1;
  m.started = 1;
}

void update_music_stream() {
  const uint32_t payload = st().current_music;
  if (!payload) return;
  MusicPayload& m = mus(payload);
  if (!m.started || m.suspended) return;
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4), word2 = frame.alloc(4);
  if (!word || !word2) return;
  const int32_t track = m.current_track;
  if (!m.transition_mode) {
    if (!loop_ready(m)) return;
    dsound_buffer_get_current_position(m.main_buffer, word, word2);
    const uint32_t cursor = guest_read<uint32_t>(word);
    const uint32_t position = payload + offsetof(MusicPayload, loop_position);
    // Only the half that is not being played is rewritten, and the flag limits that to once per
    // crossing. A cursor at 70,000 is in the second half, so the first is refilled; the second
    // follows when the cursor is back below 65,520.
    if (cursor >= HALF_BYTES && m.refill_first_half == 1) {
      copy_from_loop(m.loop_length[track], HALF_BYTES, m.ring, m.loop_data, position);
      m.refill_first_half = 0;
    } else if (cursor < HALF_BYTES && m.refill_first_half == 0) {
      copy_from_loop(m.loop_length[track], HALF_BYTES, m.ring + HALF_BYTES, m.loop_data, position);
      m.refill_first_half = 1;
    }
    return;
  }
  guest_write<uint32_t>(word, 0);
  dsound_buffer_get_status(m.track_buffer[track], word);
  const uint32_t status = guest_read<uint32_t>(word);
  // First step after music_start: the volume is still at its start mark, so the read begins.
  if (m.volume < m.target_volume && m.volume < -10000) {
    begin_loop_read(payload);
    return;
  }
  if (m.volume < m.target_volume) {
    dsound_buffer_set_volume(m.main_buffer, m.volume);
    m.volume -= VOLUME_STEP;
    return;
  }
  // This comes before the status test below, so if the transition ends first, the music stays
  // silent until the loop has arrived.
  if (m.read_pending) {
    if (!m.read_done_at_once) {
      if (!sysapi_get_overlapped_result(m.loop_file, payload + offsetof(MusicPayload, loop_request), word2, 0)) {
        if (get_last_error() == ERROR_IO_INCOMPLETE_CODE) return;  // still in flight
        loop_failed(m, "cannot be read");
        return;
      }
    }
    // The loop is entered at the same part number as the transition being played.
    m.loop_position = m.loop_part_start[track][m.resume_part[track] & 3];
    // The first fill wraps at the loop's end like every refill: a loop shorter than the ring
    // repeats in it rather than reading past its data.
    copy_from_loop(m.loop_length[track], RING_BYTES, m.ring, m.loop_data, payload + offsetof(MusicPayload, loop_position));
    // Playback begins in the first half, so that half is the first to be replaced, once the cursor
    // has left it.
    m.refill_first_half = 1;
    m.read_pending = 0;
    sysapi_close_handle(m.loop_file);
    m.loop_file = 0;
    m.read_done_at_once = 0;
    return;
  }
  // The transition is played without looping, so a status of 0 means that it has run out.
  if (status == 0) {
    m.transition_mode = 0;
    if (!loop_ready(m)) return;  // no loop: the music ends with its transition
    dsound_buffer_set_volume(m.main_buffer, m.target_volume);
    dsound_buffer_play(m.main_buffer, 0, 0, DSOUND_PLAY_LOOP);
  }
}

void music_suspend(uint32_t handle) {
  const uint32_t payload = music_of(handle);
  if (!payload) return;
  MusicPayload& m = mus(payload);
  if (!m.started || m.suspended) return;
  if (m.transition_mode) dsound_buffer_stop(m.track_buffer[m.current_track]);
  dsound_buffer_stop(m.main_buffer);
  // Also halts update_music_stream, so a read in flight is not collected until music_resume.
  m.suspended = 1;
}

void music_resume(uint32_t handle) {
  const uint32_t payload = music_of(handle);
  if (!payload) return;
  MusicPayload& m = mus(payload);
  if (!m.started || !m.suspended) return;
  if (m.transition_mode)
    dsound_buffer_play(m.track_buffer[m.current_track], 0, 0, 0);
  else if (loop_ready(m))
    dsound_buffer_play(m.main_buffer, 0, 0, DSOUND_PLAY_LOOP);
  m.suspended = 0;
}

void music_reset(uint32_t handle) {
  const uint32_t payload = music_of(handle);
  if (!payload) return;
  MusicPayload& m = mus(payload);
  // Suspended music has had its buffers stopped already.
  if (m.started && !m.suspended) {
    if (m.transition_mode) dsound_buffer_stop(m.track_buffer[m.current_track]);
    dsound_buffer_stop(m.main_buffer);
  }
  music_close_file(payload);
  m.refill_first_half = 1;
  // With no current track the next music_start counts as a switch but does not advance a part; the
  // resume_part values are kept.
  m.current_track = -1;
  m.transition_mode = 0;
  m.suspended = 0;
  m.started = 0;
}

void music_close_file(uint32_t payload) {
  MusicPayload& m = mus(payload);
  if (m.loop_file) {
    if (m.read_pending) {
      sysapi_cancel_io(m.loop_file);
      GuestStackFrame frame;
      const uint32_t moved = frame.alloc(4);
      // The final 1 waits until the cancelled read has really ended. Otherwise it could still
      // write to loop_data after music_close has freed it.
      sysapi_get_overlapped_result(m.loop_file, payload + offsetof(MusicPayload, loop_request), moved, 1);
    }
    sysapi_close_handle(m.loop_file);
    m.loop_file = 0;
  }
  // Whatever was in flight is over now, opened or not.
  m.read_pending = 0;
  m.read_done_at_once = 0;
}

void music_close(uint32_t, uint32_t payload) {
  MusicPayload& m = mus(payload);
  // Has to come before the frees and the closing of the events, because a pending read uses both.
  music_close_file(payload);
  if (m.main_buffer) {
    dsound_buffer_stop(m.main_buffer);
    // The buffer is stopped and detached from its memory before the ring is freed below; the track
    // buffers follow the same order.
    dsound_buffer_set_buffer_data(m.main_buffer, 0, 0);
    dsound_buffer_release(m.main_buffer);
    m.main_buffer = 0;
  }
  crt_free(m.loop_data);
  m.loop_data = 0;
  crt_free(m.ring);
  m.ring = 0;
  if (m.event) sysapi_close_handle(m.event);
  if (m.loop_request.event) sysapi_close_handle(m.loop_request.event);
  m.event = m.loop_request.event = 0;
  for (int k = 0; k < 3; ++k) {
    if (m.track_buffer[k]) {
      dsound_buffer_stop(m.track_buffer[k]);
      dsound_buffer_set_buffer_data(m.track_buffer[k], 0, 0);
      dsound_buffer_release(m.track_buffer[k]);
      m.track_buffer[k] = 0;
    }
    crt_free(m.track_data[k]);
    m.track_data[k] = 0;
  }
  // Only the current music clears the shared state, so closing an older one does not silence the
  // music loaded after it.
  if (st().current_music == payload) {
    st().current_music = 0;
    st().current_music_handle = 0;
  }
}
