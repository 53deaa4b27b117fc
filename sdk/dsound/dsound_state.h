// The sound library's host-side state: which device exists, which buffer owns each processor
// voice, which pages of the buffer page table are taken, and the log limits. Everything a device
// or buffer holds lives in its guest record.
#pragma once
#include <cstdint>

#include "runtime/apu_register_map.h"
#include "runtime/log.h"
#include "sdk/dsound/dsound_records.h"

struct DsoundState {
  uint32_t device = 0;
  uint32_t voice_buffer[apuvoice::VOICES] = {};  // buffer record of each voice, 0 = free
  uint8_t sge_used[DS_SGE_PAGES] = {};
  RateLimit log_bad_arg, log_no_voice, log_no_pages;
};
DsoundState& dsound_host();

// Voices: 3-D buffers take voices 0-63 (the processor's HRTF voices, list 0), the others 64-255
// (list 1).
constexpr uint32_t DS_3D_VOICES = 64;
constexpr uint32_t DS_LIST_3D = 0, DS_LIST_2D = 1;
// The mix bins of the stereo fold-down that plain sends use: front left and front right.
constexpr uint32_t DS_BIN_LEFT = 0, DS_BIN_RIGHT = 1;

// The road to the processor: register stores and loads in the trapped window, front-end methods.
void apu_store(uint32_t offset, uint32_t value);
uint32_t apu_load(uint32_t offset);
void apu_method(uint32_t method, uint32_t arg);
// Voice record words (guest memory of the device's voice array).
uint32_t voice_record_read(uint32_t voice, uint32_t offset);
void voice_record_write(uint32_t voice, uint32_t offset, uint32_t value);
// Takes a voice out of its list (head register or predecessor's link).
void voice_unlink(uint32_t voice, uint32_t list);

// A buffer record at `buffer` when it is one of ours (log line and null otherwise).
DsBufferRecord* buffer_record(uint32_t buffer, const char* who);
DsDeviceRecord* device_record(uint32_t device, const char* who);
uint32_t bad_arg(const char* who, const char* what);
// A 3-D buffer's placement: send levels of the left and right ear relative to the buffer's
// volume (hundredths of a decibel; not a number = silence) and the HRIR entry of its direction
// (DS_NO_HRIR without full head-related processing).
constexpr uint32_t DS_NO_HRIR = 0xFFFF;
struct DsPlacement {
  double left, right;
  uint32_t hrir;
};
DsPlacement buffer_placement(const DsBufferRecord& r, const DsDeviceRecord& d);
// The HRIR entry of a direction given by its components along the listener's right axis (`side`)
// and front axis (`ahead`) as parts of a unit vector.
uint32_t hrir_entry_for(double side, double ahead);
// Loads the library's HRIR table into the processor (128 entries through the front end).
void hrir_table_program();
// Recomputes and programs the send volumes of a buffer's voice (volume, mix bins, 3-D).
void buffer_program_sends(uint32_t buffer);
// Stops a buffer's voice (off, out of its list); `notify` delivers the stop notifications.
void buffer_halt(uint32_t buffer, bool notify);
// Delivers the notifications whose offsets play passed since the last check.
void buffer_notify(uint32_t buffer);
