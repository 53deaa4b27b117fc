// Game shell: the save layer. Its device table (the hard disk and the eight memory-unit
// positions), hot-plug reports, free-space figures and the one-slot result protocol
// (save_devices.cpp), and the file operations on a device: listing, reading, writing and deleting
// saves (save_files.cpp). Every routine runs on the game's main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/system_library/save_games.h"

constexpr uint32_t MEMORY_UNIT_POSITIONS = 8;  // four ports, two slots each
constexpr uint32_t SAVE_DEVICE_TOTAL = MEMORY_UNIT_POSITIONS + 1;
constexpr uint32_t SAVE_DEVICE_ENTRIES = 256;  // room in a device record
constexpr int32_t SAVE_LIST_LIMIT = 32;        // the listing stops once its count exceeds this
constexpr uint32_t HARD_DISK_BIT = 0x80000000u;
constexpr uint8_t HARD_DISK_DRIVE = 0x55;  // 'U'

// Result codes of the pending result.
constexpr uint32_t SAVE_RESULT_WRITE_FAILED = 1;
constexpr uint32_t SAVE_RESULT_ENUMERATED = 5;
constexpr uint32_t SAVE_RESULT_READ = 6;
constexpr uint32_t SAVE_RESULT_WRITTEN = 7;
constexpr uint32_t SAVE_RESULT_DELETED = 8;
constexpr uint32_t SAVE_RESULT_INSERTED = 11;
constexpr uint32_t SAVE_RESULT_REMOVED = 12;
constexpr uint32_t SAVE_RESULT_DEVICE_GONE = 13;
constexpr uint32_t SAVE_RESULT_READ_FAILED = 14;

// One listed save: its narrowed display name, data size and the local last-write time of its
// data file.
struct SaveEntry {
  char name[128];
  int32_t data_size;
  uint8_t unused0[8];
  uint8_t zero;
  uint8_t second, minute, hour, day, month;
  uint16_t year;
  uint8_t unused1[4];
};
static_assert(sizeof(SaveEntry) == 152);
static_assert(offsetof(SaveEntry, data_size) == 0x80);
static_assert(offsetof(SaveEntry, zero) == 0x8C);
static_assert(offsetof(SaveEntry, second) == 0x8D);
static_assert(offsetof(SaveEntry, year) == 0x92);

#pragma pack(push, 4)
struct SaveLayerDevice {
  uint8_t drive;  // drive letter of the mounted volume, 0 when none
  char root[7];   // the drive-root template with its first character replaced by `drive`
  uint32_t is_hard_disk;
  uint32_t present;
  uint32_t mounted;
  uint32_t port;
  uint32_t slot;
  uint32_t mount_error;
  uint32_t cluster_bytes;
  uint32_t unused_24;
  uint64_t total_bytes;
  uint64_t free_bytes;
  int32_t save_count;
  SaveEntry entries[SAVE_DEVICE_ENTRIES];
  SaveGameFindData find_records[SAVE_DEVICE_ENTRIES];
  uint32_t unused;
};
#pragma pack(pop)
static_assert(sizeof(SaveLayerDevice) == 0x3DC40);
static_assert(offsetof(SaveLayerDevice, root) == 0x01);
static_assert(offsetof(SaveLayerDevice, is_hard_disk) == 0x08);
static_assert(offsetof(SaveLayerDevice, mount_error) == 0x1C);
static_assert(offsetof(SaveLayerDevice, total_bytes) == 0x28);
static_assert(offsetof(SaveLayerDevice, free_bytes) == 0x30);
static_assert(offsetof(SaveLayerDevice, save_count) == 0x38);
static_assert(offsetof(SaveLayerDevice, entries) == 0x3C);
static_assert(offsetof(SaveLayerDevice, find_records) == 0x983C);

// The first 24 bytes of a save's data file.
struct SaveFileHeader {
  uint32_t data_size;
  uint8_t signature[20];
};
static_assert(sizeof(SaveFileHeader) == 24);

struct SaveLayerState {
  uint32_t devices = 0;  // guest address of the device array, 0 before init_save_games
  uint32_t device_total = 0;
  uint32_t result_code = 0;
  uint32_t result_value = 0;
  uint32_t status = 0;
  uint32_t pending_insertions = 0;
  uint32_t pending_removals = 0;
};
SaveLayerState& save_layer_state();
// A fresh process's save layer (the device array is not freed: tests drop the guest window).
void save_layer_reset();

// Guest address of device `device`'s record; 0 (with a log line naming `caller`) for a device
// number outside the table or before init_save_games.
uint32_t savelayer_device_record(uint32_t device, const char* caller);
// Raises `code` for `device` with `status`.
void savelayer_raise(uint32_t code, uint32_t device, uint32_t status);

void init_save_games();
void shutdown_save_games();
void savelayer_scan_devices();
uint32_t savelayer_poll_devices();
void savelayer_unmount_all();
uint32_t memory_unit_inserted();
uint32_t savelayer_device_count();
uint32_t savelayer_device_state(uint32_t device);
uint32_t savelayer_device_ready(uint32_t device);
uint32_t savelayer_device_free_bytes(uint32_t device);
uint32_t savelayer_device_blocks(uint32_t device);
uint32_t savelayer_save_count(uint32_t device);
uint32_t savelayer_save_entry(uint32_t device, uint32_t index, uint32_t out);
uint32_t savelayer_device_name(uint32_t device, uint32_t out);
void wide_to_narrow(uint32_t source, uint32_t destination);
// The same, storing at most capacity - 1 characters and the terminator.
void wide_to_narrow_bounded(uint32_t source, uint32_t destination, uint32_t capacity);
uint32_t savelayer_take_result(uint32_t status_out, uint32_t value_out);
void launch_system_image(uint32_t count);
uint32_t savelayer_mount(uint32_t record);
uint32_t savelayer_refresh_space(uint32_t record);
void savelayer_apply_changes(uint32_t insertions, uint32_t removals);

// Save files.
uint32_t savelayer_enumerate(uint32_t device);
uint32_t savelayer_read_save(uint32_t device, uint32_t index, uint32_t buffer, uint32_t size);
uint32_t savelayer_write_save(uint32_t device, uint32_t name, uint32_t reserved, uint32_t data, uint32_t size);
uint32_t savelayer_delete_save(uint32_t device, uint32_t index);
uint32_t savelayer_compute_signature(uint32_t data, uint32_t size, uint32_t out);
uint32_t savelayer_read_entry_file(uint32_t device, uint32_t index);

// Tests: called once a save's data file has been written and before its handle closes (which
// moves it into place); null removes it.
void savelayer_before_commit_for_tests(void (*hook)());
// Tests: new saves are named from `now` in place of the system's local time (null: the system's).
struct SystemTimeRecord;
void savelayer_local_time_for_tests(const SystemTimeRecord* now);
