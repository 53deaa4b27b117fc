// The sound library inside the image: one device over the emulated audio processor, sound
// buffers that each own one processor voice, their formats, play/stop/position, volume, pitch and
// frequency, 3-D parameters with a listener (deferred until a commit), mix bins, the effects
// image, position notifications and the per-frame work. Every routine returns a status word (0 =
// success) unless it says otherwise; bad arguments get one log line and DSOUND_INVALID_PARAM.
//
// The processor is programmed as the console does it: register stores in the trapped window at
// 0xFE800000, front-end methods at 0xFE820000 + method, voice records and voice lists in guest
// memory. Without an emulated processor those stores land in plain memory and nothing plays.
#pragma once
#include <cstdint>

// Status words.
constexpr uint32_t DSOUND_OK = 0;
constexpr uint32_t DSOUND_INVALID_PARAM = 0x80070057u;
constexpr uint32_t DSOUND_OUT_OF_MEMORY = 0x8007000Eu;
constexpr uint32_t DSOUND_NO_VOICE = 0x80040101u;      // every processor voice of the kind is taken
constexpr uint32_t DSOUND_INVALID_CALL = 0x80040102u;  // e.g. play without data
constexpr uint32_t DSOUND_NO_DEVICE = 0x80040103u;

// Buffer description flags.
constexpr uint32_t DSOUND_BUF_3D = 0x10;
constexpr uint32_t DSOUND_BUF_FREQUENCY = 0x20;
constexpr uint32_t DSOUND_BUF_VOLUME = 0x80;
constexpr uint32_t DSOUND_BUF_NOTIFY = 0x100;
// Play flags.
constexpr uint32_t DSOUND_PLAY_LOOP = 1;
constexpr uint32_t DSOUND_PLAY_FROM_REGION_START = 2;
// Status bits.
constexpr uint32_t DSOUND_STATUS_PLAYING = 1;
constexpr uint32_t DSOUND_STATUS_LOOPING = 4;
// Apply flags of the 3-D setters.
constexpr uint32_t DSOUND_APPLY_NOW = 0;
constexpr uint32_t DSOUND_APPLY_DEFERRED = 1;
// Volumes in hundredths of a decibel.
constexpr int32_t DSOUND_VOLUME_MAX = 0;
constexpr int32_t DSOUND_VOLUME_MIN = -10000;
// Sample formats.
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM4 = 0x69;
// A notification at this offset fires when the buffer stops.
constexpr uint32_t DSOUND_NOTIFY_ON_STOP = 0xFFFFFFFFu;

// Device.
uint32_t dsound_create(uint32_t device_out);
uint32_t dsound_release(uint32_t device);
// 3-D buffers run through the processor's HRTF filter (the library's HRIR table) instead of a pan.
uint32_t dsound_use_full_hrtf();
uint32_t dsound_download_effects_image(uint32_t device, uint32_t image, uint32_t length, uint32_t location,
                                       uint32_t descriptor_out);
uint32_t dsound_set_listener_position(uint32_t device, float x, float y, float z, uint32_t apply);
uint32_t dsound_set_listener_orientation(uint32_t device, float fx, float fy, float fz, float tx, float ty, float tz,
                                         uint32_t apply);
uint32_t dsound_commit_deferred_settings(uint32_t device);
// The device the library made (0 before dsound_create or after its last release).
uint32_t dsound_device();

// Buffers (`desc` is a 24-byte buffer description, its format a wave-format record).
uint32_t dsound_create_buffer(uint32_t device, uint32_t desc, uint32_t buffer_out);
uint32_t dsound_buffer_release(uint32_t buffer);
uint32_t dsound_buffer_set_buffer_data(uint32_t buffer, uint32_t data, uint32_t length);
uint32_t dsound_buffer_set_play_region(uint32_t buffer, uint32_t start, uint32_t length);
uint32_t dsound_buffer_set_current_position(uint32_t buffer, uint32_t offset);
uint32_t dsound_buffer_get_current_position(uint32_t buffer, uint32_t play_out, uint32_t write_out);
uint32_t dsound_buffer_play(uint32_t buffer, uint32_t reserved1, uint32_t reserved2, uint32_t flags);
uint32_t dsound_buffer_stop(uint32_t buffer);
uint32_t dsound_buffer_get_status(uint32_t buffer, uint32_t status_out);
uint32_t dsound_buffer_set_volume(uint32_t buffer, int32_t volume);
uint32_t dsound_buffer_set_frequency(uint32_t buffer, uint32_t hz);  // 0: the format's rate
uint32_t dsound_buffer_set_pitch(uint32_t buffer, int32_t pitch);    // 4096 per octave, 0 = 48000 Hz
uint32_t dsound_buffer_set_min_distance(uint32_t buffer, float distance, uint32_t apply);
uint32_t dsound_buffer_set_max_distance(uint32_t buffer, float distance, uint32_t apply);
uint32_t dsound_buffer_set_position(uint32_t buffer, float x, float y, float z, uint32_t apply);
// The nine-word reverb-send source record; kept with the buffer (the processor has no reverb).
uint32_t dsound_buffer_set_i3dl2_source(uint32_t buffer, uint32_t record, uint32_t apply);
// `mix_bins`: {u32 count, u32 address of count x {u32 bin, s32 volume}}; sends go to those bins
// at the buffer volume plus each entry's volume. The volumes form alone changes only volumes.
uint32_t dsound_buffer_set_mix_bins(uint32_t buffer, uint32_t mix_bins);
uint32_t dsound_buffer_set_mix_bin_volumes(uint32_t buffer, uint32_t mix_bins);
// `count` x {u32 byte offset, u32 event handle}; each event is set when play passes its offset.
uint32_t dsound_buffer_set_notification_positions(uint32_t buffer, uint32_t count, uint32_t positions);

// The per-frame work: takes finished voices out of their lists and delivers notifications.
void dsound_do_work();
// Forgets the device (tests; its guest memory goes with the test window).
void dsound_reset();
