// Game shell: the input replay stream. Plays back pad input recorded in a file into PadRecords 4
// onwards (one RawPadState per played port per call of the frame service), watches the live ports
// for input that ends a demonstration, and opens the file of a recording (whose per-call hook only
// draws the random numbers a playback draws).
#pragma once
#include <cstdint>

#include "game/resources/byte_stream.h"

struct ReplayState {
  uint32_t recording_open = 0;
  uint32_t playback_open = 0;
  uint32_t playback_active = 0;
  uint32_t recording_active = 0;
  uint32_t replay_port_count = 0;
  int32_t last_live_input_ms = 0;
  uint32_t watch_live_input = 0;
  uint32_t replay_stream = 0;  // guest address of the ByteStream (allocated on first use)
};
ReplayState& replay_state();
void replay_reset();  // a fresh process's state (tests); closes an open stream

// A frame record: two words playback reads and discards, then the port's RawPadState.
constexpr uint32_t REPLAY_FRAME_RECORD_BYTES = 32;
constexpr uint32_t REPLAY_VERSION = 1;

void replay_start_recording(uint32_t name, uint32_t header, uint32_t header_size, uint32_t port_count);
void replay_stop_recording();
void replay_start_playback(uint32_t enable, uint32_t name, uint32_t buffer, uint32_t capacity_addr,
                           uint32_t port_count, uint32_t watch);
void replay_stop_playback();
uint32_t replay_set_playback_active(uint32_t flag);
uint32_t replay_set_recording_active(uint32_t flag);
int32_t replay_last_live_input();
uint32_t replay_read_frame(uint32_t k, uint32_t raw);
uint32_t replay_record_frame(uint32_t k, uint32_t raw);
uint32_t replay_open_record_file(uint32_t name, uint32_t header, uint32_t header_size);
uint32_t replay_open_playback_file(uint32_t name, uint32_t buffer, uint32_t capacity_addr);
void replay_close_file();
// The version and header of an open replay file: 1 when the version is 1 and the header fits the
// capacity at `capacity_addr` (and is in the file); its length is then stored there.
uint32_t replay_read_header(uint32_t stream, uint32_t buffer, uint32_t capacity_addr);
