// The input replay stream.
#include "game/game_shell/replay.h"

#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/math/random.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// The ByteStream record lives in guest memory (the stream routines take its address).
uint32_t stream() {
  // The block comes zeroed, so its handle reads as closed until a file is opened. After a failed
  // allocation the address stays 0, and the next call tries again.
  if (!replay_state().replay_stream) {
    replay_state().replay_stream = crt_calloc(1, sizeof(ByteStream));
    if (!replay_state().replay_stream) log_line("[SHELL] replay: no memory for the replay stream");
  }
  return replay_state().replay_stream;
}

// A record that was never allocated counts as closed, and asking does not allocate it.
bool stream_is_open() {
  return replay_state().replay_stream && guest_ref<ByteStream>(replay_state().replay_stream).handle;
}

// A null or empty name selects the default. Its guest copy is made on first need, terminator
// included, and then reused. If that allocation fails the result is 0, which both open routines
// refuse.
uint32_t name_or_default(uint32_t name) {
  if (name && guest_read<uint8_t>(name) != 0) return name;
  uint32_t& copy = game_shell_state().replay_default_name;  // guest copy of DEFAULT_REPLAY_NAME
  if (!copy) {
    copy = crt_malloc(sizeof DEFAULT_REPLAY_NAME);
    if (copy) std::memcpy(g2h(copy), DEFAULT_REPLAY_NAME, sizeof DEFAULT_REPLAY_NAME);
  }
  return copy;
}

}  // namespace

ReplayState& replay_state() { return game_shell_state().replay; }

void replay_reset() {
  // The close has to come first: the next line forgets the stream's address, and the open file
  // could no longer be reached.
  if (stream_is_open()) stream_close(replay_state().replay_stream);
  replay_state() = ReplayState{};
  game_shell_state().replay_default_name = 0;
}

// Opens the file but leaves recording inactive; replay_set_recording_active must follow before
// frame_service calls the per-frame hook.
void replay_start_recording(uint32_t name, uint32_t header, uint32_t header_size, uint32_t port_count) {
  replay_state().replay_port_count = port_count;
  replay_state().recording_open = replay_open_record_file(name_or_default(name), header, header_size);
  replay_state().recording_active = 0;
}

void replay_stop_recording() {
  // Recording and playback share one stream, so without this test a stray stop would close a file
  // that is being played.
  if (!replay_state().recording_open) return;
  replay_close_file();
  replay_state().recording_open = 0;
  replay_state().replay_port_count = 0;
}

void replay_start_playback(uint32_t enable, uint32_t name, uint32_t buffer, uint32_t capacity_addr,
                           uint32_t port_count, uint32_t watch) {
  // With playback disabled or no place for the header, the state is only disarmed; no file is
  // opened and the stream is not touched.
  if (!enable || !buffer || !capacity_addr) {
    replay_state().watch_live_input = 0;
    replay_state().replay_port_count = 0;
    replay_state().last_live_input_ms = 0;
    replay_state().playback_active = 0;
    replay_state().playback_open = 0;
    return;
  }
  // `capacity_addr` goes in as the buffer's size and comes back as the header's length. Playback
  // waits, open but inactive, until replay_set_playback_active.
  replay_state().playback_open = replay_open_playback_file(name_or_default(name), buffer, capacity_addr);
  replay_state().last_live_input_ms = 0;
  replay_state().playback_active = 0;
  replay_state().replay_port_count = port_count;
  replay_state().watch_live_input = watch;
}

void replay_stop_playback() {
  replay_state().playback_active = 0;
  replay_state().playback_open = 0;
  replay_state().watch_live_input = 0;
  replay_state().replay_port_count = 0;
  replay_state().last_live_input_ms = 0;
  replay_close_file();
}

uint32_t replay_set_playback_active(uint32_t flag) {
  // The flag can be set only while a file is open. The return value is the state now in force, so
  // 0 also tells the caller that there was nothing to play.
  if (!replay_state().playback_open) return 0;
  replay_state().playback_active = flag;
  return flag;
}

uint32_t replay_set_recording_active(uint32_t flag) {
  if (!replay_state().recording_open) return 0;
  replay_state().recording_active = flag;
  return flag;
}

int32_t replay_last_live_input() { return replay_state().last_live_input_ms; }

uint32_t replay_read_frame(uint32_t /*k*/, uint32_t raw) {
  // Drawn before any early return, so each call advances the generator once even when no frame can
  // be read. replay_record_frame draws once per call too, which keeps the random sequence in step
  // between recording and playback.
  random_int();
  if (!stream_is_open()) return 0;
  const uint32_t s = replay_state().replay_stream;
  // A frame record is whole or not at all: a short record ends the playback and leaves raw as the
  // frame service prepared it.
  if (stream_remaining(s) < REPLAY_FRAME_RECORD_BYTES) return 0;
  // 8 discarded bytes and 24 bytes of pad state make up the 32 checked above.
  stream_skip(s, 8);
  return stream_read_exact(s, raw, 24);
}

uint32_t replay_record_frame(uint32_t /*k*/, uint32_t /*raw*/) { return random_int(); }

uint32_t replay_open_record_file(uint32_t name, uint32_t /*header*/, uint32_t /*header_size*/) {
  const uint32_t s = stream();
  if (!s || !name) return 0;
  // There is a single ByteStream, so whatever it still has open is closed before it is reused.
  if (stream_is_open()) stream_close(s);
  return stream_open_file(s, name);
}

uint32_t replay_open_playback_file(uint32_t name, uint32_t buffer, uint32_t capacity_addr) {
  const uint32_t s = stream();
  if (!s || !name) return 0;
  if (stream_is_open()) stream_close(s);
  if (!stream_open_read(s, name)) return 0;
  // Success means that the file opened and its header was accepted; this result becomes
  // playback_open.
  return replay_read_header(s, buffer, capacity_addr);
}

uint32_t replay_read_header(uint32_t s, uint32_t buffer, uint32_t capacity_addr) {
  uint32_t version = 0, length = 0;
  // The file starts with a version word and a length word, then the header bytes, then the frame
  // records. After success the stream therefore stands at the first frame.
  if (!stream_take_u32(s, version) || version != REPLAY_VERSION) return 0;
  if (!stream_take_u32(s, length)) return 0;
  // Checked before any byte reaches the buffer. A header of 40 bytes fits a capacity of 64, and 40
  // is stored back at the end; every refusal leaves the capacity word as it was.
  if (length > guest_read<uint32_t>(capacity_addr)) return 0;
  if (stream_remaining(s) < length) {
    log_line("[SHELL] replay: the header of %u bytes runs past the end of the file", length);
    return 0;
  }
  if (length && !stream_read_exact(s, buffer, length)) return 0;
  guest_write<uint32_t>(capacity_addr, length);
  return 1;
}

void replay_close_file() {
  if (stream_is_open()) stream_close(replay_state().replay_stream);
}
