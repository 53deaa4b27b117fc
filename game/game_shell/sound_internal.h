// Game shell: what the sound layer's files share among themselves (not called by other game
// code).
#pragma once
#include <cstdint>
#include <string>

#include "game/game_shell/sound_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"

constexpr uint32_t SOUND_RESOURCE_TYPE = 15;
constexpr uint32_t GENERIC_READ_ACCESS = 0x80000000u;
constexpr uint32_t FILE_SHARE_READ_MODE = 1;
constexpr uint32_t OPEN_EXISTING_DISPOSITION = 3;
constexpr uint32_t NO_BUFFERING_OVERLAPPED = 0x60000000u;
constexpr uint32_t INVALID_FILE = 0xFFFFFFFFu;
constexpr uint32_t SECTOR_BYTES = 2048;

// The payload of a sound resource / sound set handle; 0 for a handle of another type or one
// that does not resolve.
uint32_t sound_payload_of(uint32_t handle);
inline uint32_t sound_set_payload_of(uint32_t handle) {
  return (handle >> 16) == SOUND_SET_TYPE ? resource_record(handle) : 0;
}
uint32_t sound_off_flag();

// A buffer of the library's 4-bit ADPCM format with no data of its own; 0 when the device is
// missing or refuses it.
uint32_t make_adpcm_buffer(uint32_t flags, uint16_t channels, uint32_t rate, uint16_t block, uint32_t avg_bytes);
// Voice take-over: stop, detach, drop the sound (and the reference its play holds).
void voice_take_over(int index);
void voice_drop_sound(int index);
// The fade step of service_sound_voices.
void fade_step();
// The streamed sound's request record and ring (sound_layer_init), and its fresh state.
void stream_state_init();
void stream_state_reset();
// Writes `text` as a guest text of at most `capacity` bytes; false when it does not fit.
bool put_guest_path(uint32_t at, uint32_t capacity, const std::string& text);
// A guest text made from a host format and one text argument (and a number), in a scratch
// buffer of the resource system.
uint32_t format_sound_path(const char* format, uint32_t text, uint32_t number = 0);
// Rounds up to whole sectors; false when that does not fit in 32 bits.
inline bool round_to_sectors(uint32_t n, uint32_t& out) {
  if (n > 0xFFFFFFFFu - (SECTOR_BYTES - 1)) return false;
  out = (n + SECTOR_BYTES - 1) & ~(SECTOR_BYTES - 1);
  return true;
}
