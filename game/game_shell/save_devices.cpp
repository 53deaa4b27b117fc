// The save layer's device table: the hard disk and the memory-unit positions, mounting as units
// come and go, free space, the accessors of the front end and the one-slot pending result.
#include "game/game_shell/save_devices.h"

#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/system_library/file_io.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/system_library_constants.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

SaveLayerDevice& rec(uint32_t record) { return guest_ref<SaveLayerDevice>(record); }

// The position bit of memory-unit position p in the USB stack's mask.
uint32_t position_bit(uint32_t p) { return (1u << (p >> 1)) << (16 * (p & 1)); }

// Copying at most one byte less than the zeroed field keeps it terminated. The first character of
// the template is then replaced by the drive letter; a letter of 0 makes the root an empty string.
void set_root(SaveLayerDevice& d, char letter) {
  std::memset(d.root, 0, sizeof d.root);
  std::strncpy(d.root, SAVE_DRIVE_ROOT_TEMPLATE, sizeof d.root - 1);
  d.root[0] = letter;
}

// A device record that exists and is present, else 0 (no log line: absent devices are normal).
uint32_t present_record(uint32_t device, const char* caller) {
  const uint32_t r = savelayer_device_record(device, caller);
  return r && rec(r).present ? r : 0;
}

// The dismount needs the port and slot, so it must come before the record is wiped. A unit that
// was present but never mounted is just wiped.
void clear_memory_unit(uint32_t record) {
  SaveLayerDevice& d = rec(record);
  if (d.present && d.mounted) {
    usb_dismount_memory_unit(d.port, d.slot);
    d.drive = 0;
    set_root(d, 0);
    d.mounted = 0;
  }
  d.present = 0;
  std::memset(&d, 0, sizeof d);
}

// Sets up memory-unit position p as present and mounts it (its space refreshed on success).
void bring_up_position(uint32_t p) {
  // Record 0 is the hard disk, so position p lives in record p + 1. Position 5 is port 2, slot 1,
  // record 6, and bit 0x40000 in the USB mask.
  const uint32_t r = save_layer_state().devices + (p + 1) * sizeof(SaveLayerDevice);
  SaveLayerDevice& d = rec(r);
  d.slot = p & 1;
  d.port = p >> 1;
  d.present = 1;
  // A failed mount leaves the unit present but not mounted, with the error in its record, so the
  // front end can tell a bad unit from an empty slot. A unit already mounted also returns 0 and
  // has its space read again.
  if (savelayer_mount(r) == 0) savelayer_refresh_space(r);
}

// The memory units' insertions and removals since the USB stack's last report.
void take_device_changes(uint32_t& insertions, uint32_t& removals) {
  GuestStackFrame frame;
  const uint32_t ins = frame.alloc(4), rem = frame.alloc(4);
  // Set before the allocation is checked, so a caller sees no changes when the guest stack has no
  // room.
  insertions = removals = 0;
  if (!ins || !rem) return;
  usb_get_device_changes(usb::MU_DEVICE_TYPE, ins, rem);
  insertions = guest_read<uint32_t>(ins);
  removals = guest_read<uint32_t>(rem);
}
}  // namespace

SaveLayerState& save_layer_state() { return game_shell_state().save; }

void save_layer_reset() {
  save_layer_state() = SaveLayerState{};
  game_shell_state().bad_save_device_log.reset();
  savelayer_before_commit_for_tests(nullptr);
  savelayer_local_time_for_tests(nullptr);
}

// The accessors go through this check: it returns 0 both when the table does not exist and when
// the number is past its end. `caller` serves only the log line.
uint32_t savelayer_device_record(uint32_t device, const char* caller) {
  if (!save_layer_state().devices || device >= save_layer_state().device_total) {
    if (rate_first(game_shell_state().bad_save_device_log, 8))
      log_line("[SAVE] %s: device %u is not in the table of %u devices; nothing done", caller, device,
               save_layer_state().device_total);
    return 0;
  }
  return save_layer_state().devices + device * static_cast<uint32_t>(sizeof(SaveLayerDevice));
}

// Overwrites whatever is in the slot. A caller must first see that result_code is 0, as
// savelayer_poll_devices does, or an untaken result is lost.
void savelayer_raise(uint32_t code, uint32_t device, uint32_t status) {
  save_layer_state().result_code = code;
  save_layer_state().result_value = device;
  save_layer_state().status = status;
}

void init_save_games() {
  if (save_layer_state().devices) return;  // already running
  // Zeroed records read as absent and unmounted, which is the right start for the memory units. If
  // the allocation fails, the table address stays 0 and the other routines do nothing.
  const uint32_t devices = crt_calloc(SAVE_DEVICE_TOTAL, sizeof(SaveLayerDevice));
  if (!devices) {
    log_line("[SAVE] the save device table (%u bytes) cannot be allocated; saving is off",
             static_cast<uint32_t>(SAVE_DEVICE_TOTAL * sizeof(SaveLayerDevice)));
    return;
  }
  save_layer_state().devices = devices;
  save_layer_state().device_total = SAVE_DEVICE_TOTAL;
  SaveLayerDevice& hd = rec(devices);
  hd.drive = HARD_DISK_DRIVE;
  set_root(hd, static_cast<char>(HARD_DISK_DRIVE));
  // The hard disk is marked mounted here because savelayer_mount returns at once for it. Its free
  // space is not known until a scan or a device change reads it.
  hd.is_hard_disk = hd.present = hd.mounted = 1;
}

// Mounted units are not dismounted here. savelayer_unmount_all finds them through the table, so it
// has to run before this. A second call does no harm, as the address is already 0.
void shutdown_save_games() {
  if (save_layer_state().devices) crt_free(save_layer_state().devices);
  save_layer_state().devices = 0;
  save_layer_state().device_total = 0;
}

uint32_t savelayer_refresh_space(uint32_t record) {
  SaveLayerDevice& d = rec(record);
  if (!d.present || !d.mounted) return 0;
  GuestStackFrame frame;
  // The results are 64-bit, hence 8 bytes each with 8-byte alignment.
  const uint32_t avail = frame.alloc(8, 8), total = frame.alloc(8, 8), free_all = frame.alloc(8, 8);
  if (!avail || !total || !free_all) return 0;
  const uint32_t root = record + static_cast<uint32_t>(offsetof(SaveLayerDevice, root));
  // On failure the record keeps the figures of the last successful read.
  if (!sysapi_get_disk_free_space(root, avail, total, free_all)) return 0;
  d.total_bytes = guest_read<uint64_t>(total);
  // Takes the amount available to the caller, not the overall free figure, which is received only
  // because the call delivers three results.
  d.free_bytes = guest_read<uint64_t>(avail);
  d.cluster_bytes = sysapi_get_disk_cluster_size(root);
  return 1;
}

uint32_t savelayer_mount(uint32_t record) {
  SaveLayerDevice& d = rec(record);
  // Returning 0 here means there was nothing to do, not that a mount took place: it covers the
  // hard disk, a unit already mounted and an absent one.
  if (d.is_hard_disk || d.mounted || !d.present) return 0;
  GuestStackFrame frame;
  const uint32_t letter = frame.alloc(4);
  // Lack of stack room is turned into an error code, so it is recorded and returned in the same
  // way as a refusal by the USB stack.
  const uint32_t error = letter ? usb_mount_memory_unit(d.port, d.slot, letter) : ERROR_NOT_ENOUGH_MEMORY;
  if (error) {
    d.mount_error = error;
    d.mounted = 0;
    return error;
  }
  d.drive = guest_read<uint8_t>(letter);
  set_root(d, static_cast<char>(d.drive));
  d.mount_error = 0;
  d.mounted = 1;
  return 0;
}

void savelayer_scan_devices() {
  if (!save_layer_state().devices) return;
  const uint32_t mask = usb_get_devices(usb::MU_DEVICE_TYPE) | HARD_DISK_BIT;
  // Everything found at the start is queued as if just inserted, so the front end learns of it
  // through the normal results. With units at positions 0 and 3, successive polls report devices
  // 0, 1 and 4, provided each result is taken in between.
  save_layer_state().pending_insertions = mask;
  save_layer_state().pending_removals = 0;
  savelayer_refresh_space(save_layer_state().devices);
  for (uint32_t p = 0; p < MEMORY_UNIT_POSITIONS; ++p)
    if (mask & position_bit(p)) bring_up_position(p);
}

void savelayer_apply_changes(uint32_t insertions, uint32_t removals) {
  if (!save_layer_state().devices) return;
  // The hard disk's space is read again on every change, although the disk itself never comes or
  // goes.
  savelayer_refresh_space(save_layer_state().devices);
  for (uint32_t p = 0; p < MEMORY_UNIT_POSITIONS; ++p) {
    if (insertions & position_bit(p)) bring_up_position(p);
    if (removals & position_bit(p)) clear_memory_unit(save_layer_state().devices + (p + 1) * sizeof(SaveLayerDevice));
  }
}

uint32_t savelayer_poll_devices() {
  uint32_t insertions = 0, removals = 0;
  take_device_changes(insertions, removals);
  if (insertions | removals) savelayer_apply_changes(insertions, removals);
  // A newer event cancels the opposite one that was not yet reported. If a unit is inserted and
  // pulled out before its turn, its insertion bit is dropped and only the removal is reported.
  save_layer_state().pending_insertions = (save_layer_state().pending_insertions & ~removals) | insertions;
  save_layer_state().pending_removals = (save_layer_state().pending_removals & ~insertions) | removals;
  save_layer_state().status = 1;
  // The changes are already merged into the pending masks, so nothing is lost by leaving here;
  // they wait until savelayer_take_result empties the slot.
  if (save_layer_state().result_code != 0) return 1;  // one result waits at a time
  auto lowest_position = [](uint32_t mask) -> int {
    for (uint32_t p = 0; p < MEMORY_UNIT_POSITIONS; ++p)
      if (mask & position_bit(p)) return static_cast<int>(p);
    return -1;
  };
  if (save_layer_state().pending_insertions) {
    // The hard disk's bit belongs to no memory-unit position, so it is handled apart, first, and
    // reported as device 0.
    if (save_layer_state().pending_insertions & HARD_DISK_BIT) {
      save_layer_state().pending_insertions &= ~HARD_DISK_BIT;
      savelayer_raise(SAVE_RESULT_INSERTED, 0, 1);
      return 1;
    }
    const int p = lowest_position(save_layer_state().pending_insertions);
    if (p >= 0) {
      // Only the reported bit is cleared. Other insertions stay queued for later polls, lowest
      // position first.
      save_layer_state().pending_insertions &= ~position_bit(static_cast<uint32_t>(p));
      savelayer_raise(SAVE_RESULT_INSERTED, static_cast<uint32_t>(p) + 1, 1);
      return 1;
    }
    save_layer_state().pending_insertions = 0;  // bits of no position: nothing to report
  }
  // Removals are reached only when no insertion is left to report.
  if (save_layer_state().pending_removals) {
    const int p = lowest_position(save_layer_state().pending_removals);
    if (p >= 0) {
      save_layer_state().pending_removals &= ~position_bit(static_cast<uint32_t>(p));
      savelayer_raise(SAVE_RESULT_REMOVED, static_cast<uint32_t>(p) + 1, 1);
    } else {
      save_layer_state().pending_removals = 0;
    }
  }
  return 1;
}

void savelayer_unmount_all() {
  // The hard disk's record is skipped, so it stays usable. The pending masks are cleared even
  // without a table.
  if (save_layer_state().devices)
    for (uint32_t p = 0; p < MEMORY_UNIT_POSITIONS; ++p)
      clear_memory_unit(save_layer_state().devices + (p + 1) * sizeof(SaveLayerDevice));
  save_layer_state().pending_insertions = 0;
  save_layer_state().pending_removals = 0;
}

uint32_t memory_unit_inserted() {
  uint32_t insertions = 0, removals = 0;
  take_device_changes(insertions, removals);
  // An insertion at any position counts. Removals are fetched along with it but do not affect the
  // answer.
  return insertions ? 1 : 0;
}

uint32_t savelayer_device_count() { return save_layer_state().device_total; }

uint32_t savelayer_device_state(uint32_t device) {
  const uint32_t r = savelayer_device_record(device, "savelayer_device_state");
  return r ? rec(r).present : 0;
}

// Stricter than savelayer_device_state: a unit that is plugged in but failed to mount is present,
// yet not ready.
uint32_t savelayer_device_ready(uint32_t device) {
  const uint32_t r = savelayer_device_record(device, "savelayer_device_ready");
  return r && rec(r).present && rec(r).mounted ? 1 : 0;
}

uint32_t savelayer_device_free_bytes(uint32_t device) {
  const uint32_t r = present_record(device, "savelayer_device_free_bytes");
  if (!r) return 0;
  const uint64_t free_bytes = rec(r).free_bytes;
  // Larger amounts are held at the 32-bit maximum. 5 GiB would otherwise be cut to its low word
  // and look like 1 GiB.
  return free_bytes >= 0x100000000ull ? 0xFFFFFFFFu : static_cast<uint32_t>(free_bytes);
}

uint32_t savelayer_device_blocks(uint32_t device) {
  const uint32_t r = present_record(device, "savelayer_device_blocks");
  // With clusters of 16384 bytes the result is 2 * 16384 + 4120 = 36888; an absent device gives 0.
  return r ? 2 * rec(r).cluster_bytes + 4120 : 0;
}

uint32_t savelayer_save_count(uint32_t device) {
  const uint32_t r = present_record(device, "savelayer_save_count");
  return r ? static_cast<uint32_t>(rec(r).save_count) : 0;
}

uint32_t savelayer_save_entry(uint32_t device, uint32_t index, uint32_t out) {
  const uint32_t r = savelayer_device_record(device, "savelayer_save_entry");
  // The count is signed, so it is tested before the cast below; a negative count would turn into a
  // huge unsigned one and let any index through.
  if (!r || rec(r).save_count <= 0) return 0;
  if (index >= static_cast<uint32_t>(rec(r).save_count)) {
    log_line("[SAVE] savelayer_save_entry: save %u of device %u is not listed (%d saves)", index, device,
             rec(r).save_count);
    return 0;
  }
  guest_write<SaveEntry>(out, rec(r).entries[index]);
  return 1;
}

// `out` must have room for 33 bytes: up to 32 characters and the terminator. The hard disk and
// unmounted units have no name to give, and `out` is then left unwritten.
uint32_t savelayer_device_name(uint32_t device, uint32_t out) {
  const uint32_t r = savelayer_device_record(device, "savelayer_device_name");
  if (!r || rec(r).is_hard_disk || !rec(r).mounted) return 0;
  constexpr uint32_t NAME_CHARS = 32;
  GuestStackFrame frame;
  const uint32_t wide = frame.alloc(2 * (NAME_CHARS + 1));
  if (!wide) return 0;
  sysapi_get_memory_unit_name(rec(r).drive, wide, NAME_CHARS);
  wide_to_narrow_bounded(wide, out, NAME_CHARS + 1);
  return 1;
}

// `capacity` includes the terminator: with 4, the text "saves" becomes "sav" and a zero.
// Characters up to 0xFF keep their value as one byte, and higher ones become 0x01, so the length
// is preserved.
void wide_to_narrow_bounded(uint32_t source, uint32_t destination, uint32_t capacity) {
  // With no capacity there is no room even for the terminator, so nothing is written.
  if (capacity == 0) return;
  uint32_t i = 0;
  for (; i + 1 < capacity; ++i) {
    const uint16_t c = guest_read<uint16_t>(source + 2 * i);
    if (c == 0) break;
    guest_write<uint8_t>(destination + i, c > 0xFF ? 0x01 : static_cast<uint8_t>(c));
  }
  guest_write<uint8_t>(destination + i, 0);
}

void wide_to_narrow(uint32_t source, uint32_t destination) {
  // Every text the layer narrows fits a find record's 128-character name.
  wide_to_narrow_bounded(source, destination, SAVE_NAME_CHARS);
}

// Either output address may be 0. Only the code is cleared, which frees the slot for the next
// poll; after a return of 0 the value written is left over from an earlier result.
uint32_t savelayer_take_result(uint32_t status_out, uint32_t value_out) {
  if (status_out) guest_write<uint32_t>(status_out, save_layer_state().status);
  if (value_out) guest_write<uint32_t>(value_out, save_layer_state().result_value);
  const uint32_t code = save_layer_state().result_code;
  save_layer_state().result_code = 0;
  return code;
}

void launch_system_image(uint32_t count) {
  GuestStackFrame frame;
  // The launch data lives in this guest stack frame, so it is valid only until the function ends.
  // Without room for it nothing is launched and the caller simply gets control back.
  const uint32_t data = frame.alloc<LaunchData>();
  if (!data) return;
  guest_write<uint32_t>(data, 2);
  guest_write<uint32_t>(data + 4, 0);
  guest_write<uint32_t>(data + 8, HARD_DISK_DRIVE);
  guest_write<uint32_t>(data + 12, count);
  sysapi_launch_image(0, data);
}
