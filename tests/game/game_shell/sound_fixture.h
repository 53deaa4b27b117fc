// Test support for the game shell's sound layer: the sound library over the emulated audio
// processor, the resource system over a game folder of its own, the sound-set type with the real
// quadtree, and the layer brought up by sound_layer_init. Helpers write sound packages, stream
// files and music files, and move the clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/resources/sound_set_type.h"
#include "tests/sdk/dsound/dsound_fixture.h"

// A sound resource package (type 15) under the game folder: `mono` sets flag bit 0; `data_length`
// bytes of data (each byte its index & 0xFF unless `bytes` is given), average byte rate `rate`;
// record version 0 carries the 64-byte name field; the data block is of `block_version`.
void put_sound_package(const std::string& name, bool mono, uint32_t data_length, uint32_t rate = 24000,
                       uint32_t version = 1, const std::vector<uint8_t>* bytes = nullptr, uint32_t block_version = 1);

class ShellSoundTest : public DsoundTest {
 protected:
  bool make_device_at_set_up() const override { return false; }
  void SetUp() override;
  void TearDown() override;

  // A guest copy of a text.
  uint32_t text(const std::string& s);
  void set_clock(uint32_t ms);
  void put_sound(const std::string& name, bool mono, uint32_t data_length, uint32_t rate = 24000,
                 uint32_t version = 1, const std::vector<uint8_t>* bytes = nullptr) {
    put_sound_package(name, mono, data_length, rate, version, bytes);
  }
  // A sound set made of that sound (positional when the sound is mono).
  uint32_t make_set(const std::string& name);
  SoundSet& set(uint32_t handle);
  SoundVoice& voice(int index) { return sound_layer_state().voices[index]; }
  uint32_t vec(float x, float y, float z);
  int32_t refs(uint32_t handle);
  // Completes every overlapped read that waits.
  void pump_reads();
  uint32_t buffer_status(uint32_t buffer);
  void set_cursor(uint32_t buffer, uint32_t offset);
};
