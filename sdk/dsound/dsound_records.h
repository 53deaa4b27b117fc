// The sound library's guest records: the caller's wave format and buffer description, and the
// library's own device and buffer records (guest heap), which the game holds by address.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The caller's wave format (18 bytes, plus 2 for the ADPCM samples-per-block word).
struct DsWaveFormat {
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint32_t avg_bytes;
  uint16_t block_align;
  uint16_t bits;
  uint16_t extra_size;
  uint16_t samples_per_block;
};
#pragma pack(pop)
static_assert(sizeof(DsWaveFormat) == 20);
static_assert(offsetof(DsWaveFormat, block_align) == 12);

// The caller's buffer description.
struct DsBufferDesc {
  uint32_t size;  // 24
  uint32_t flags;
  uint32_t length;  // bytes of data of its own (the library attaches caller data; 0 here)
  uint32_t format;  // DsWaveFormat address
  uint32_t mix_bins;
  uint32_t input_bin;
};
static_assert(sizeof(DsBufferDesc) == 24);

constexpr uint32_t DS_DEVICE_MAGIC = 0x44534456;  // "VDSD"
constexpr uint32_t DS_BUFFER_MAGIC = 0x46425344;  // "DSBF"
constexpr uint32_t DS_SENDS = 8;
// The buffer page table the library keeps for the processor: 4096 pages = the 24-bit buffer
// offset space of a voice record.
constexpr uint32_t DS_SGE_PAGES = 4096;

struct DsVec3 {
  float x, y, z;
};

// What a deferred setting waits for (bits of `pending`).
constexpr uint32_t DS_PENDING_POSITION = 1, DS_PENDING_MIN = 2, DS_PENDING_MAX = 4, DS_PENDING_ORIENTATION = 8;

struct DsDeviceRecord {
  uint32_t magic;
  uint32_t refs;
  uint32_t voices;  // the processor's voice array (contiguous), 256 x 128 bytes
  uint32_t sge;     // its buffer page table, DS_SGE_PAGES x 8 bytes
  uint32_t segments;
  uint32_t notifiers;  // 256 x 64 bytes
  uint32_t full_hrtf;
  uint32_t effects_loaded;
  uint32_t effects_descriptor[4];  // {image length, effect count, 0, 0}: what the download reports
  DsVec3 listener_position, listener_front, listener_top;
  uint32_t pending;
  DsVec3 pending_position, pending_front, pending_top;
};
static_assert(sizeof(DsDeviceRecord) == 0x7C);

struct DsBufferRecord {
  uint32_t magic;
  uint32_t device;
  uint32_t flags;  // creation flags
  uint32_t voice;
  // The format, as the voice plays it.
  uint32_t tag, channels, rate, block_align;
  uint32_t voice_format;  // the voice record's format word (bits 16-31)
  // Data attached by the caller and the page-table run that maps it.
  uint32_t data, length;
  uint32_t sge_first, sge_count;
  uint32_t region_start, region_length;  // length 0 = to the end of the data
  uint32_t cursor;  // byte offset the next play starts at
  uint32_t playing, looping;
  int32_t volume, pitch;
  // 3-D parameters in force and the deferred ones.
  float min_distance, max_distance;
  DsVec3 position;
  uint32_t pending;
  float pending_min, pending_max;
  DsVec3 pending_position;
  uint32_t i3dl2[9];
  // Sends: bins and relative volumes (hundredths of a decibel).
  uint32_t send_count;
  uint32_t send_bin[DS_SENDS];
  int32_t send_volume[DS_SENDS];
  // Notifications and the play position they were last checked at.
  uint32_t notify_count, notify_positions, notify_last;
};
static_assert(sizeof(DsBufferRecord) == 0xF0);
