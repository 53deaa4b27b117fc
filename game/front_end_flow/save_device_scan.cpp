// Save devices and slots
// The game's picture of every save device the save layer lists: present and usable or not, its
// room, and up to 16 saves read from it, each a whole image of the progress record. The module's
// start-up and shut-down, the scan of all devices, the rescan and clearing of one, the reading of
// a device's saves into its slots, and the copy of a slot into the live progress record.
//
// Device indexes come from the save layer's results and slot indexes from the screens: both are
// taken against the table (a device outside it, or a table that could not be made, is no device;
// a slot outside the 16 is no slot), and a device that lists more saves than it has slots keeps
// the first 16.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/level_script/level_script.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/class_registration.h"
#include "game/level/level.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_text.h"

namespace {

SaveDeviceRecord& device_ref(uint32_t record) { return guest_ref<SaveDeviceRecord>(record); }

void empty_slots(uint32_t record) { std::memset(g2h(record), 0, SAVE_SLOT_COUNT * sizeof(GameProgressRecord)); }

// The room rule: a usable device without room for a new save (the free figure below the layer's
// figure plus the save's size, unsigned).
void apply_room_rule(int32_t d, uint32_t record) {
  if (device_ref(record).free_figure < savelayer_device_blocks(static_cast<uint32_t>(d)) + SAVE_DATA_SIZE)
    device_ref(record).status = SAVE_DEVICE_NO_ROOM;
}

void mark_absent(uint32_t record, int32_t status) {
  device_ref(record).listed = -1;
  device_ref(record).status = status;
}

// Reads save k of device d into slot k: its name and listing times, then its data.
void read_into_slot(int32_t d, uint32_t record, int32_t k) {
  if (k < 0 || k >= static_cast<int32_t>(SAVE_SLOT_COUNT)) return;
  const uint32_t slot = record + static_cast<uint32_t>(k) * static_cast<uint32_t>(sizeof(GameProgressRecord));
  GuestStackFrame frame;
  const uint32_t entry = frame.alloc(sizeof(SaveEntry), 4);
  if (!entry) return;
  std::memset(g2h(entry), 0, sizeof(SaveEntry));
  savelayer_save_entry(static_cast<uint32_t>(d), static_cast<uint32_t>(k), entry);
  crt_strncpy(slot, entry, SAVE_NAME_BYTES);
  GameProgressRecord& s = guest_ref<GameProgressRecord>(slot);
  s.name_end = 0;
  s.time_a = guest_read<uint32_t>(entry + offsetof(SaveEntry, zero));
  s.time_b = guest_read<uint32_t>(entry + offsetof(SaveEntry, zero) + 4);
  savelayer_read_save(static_cast<uint32_t>(d), static_cast<uint32_t>(k), slot + SAVE_DATA_OFFSET, SAVE_DATA_SIZE);
}

// One pass of the walk of the scan of all devices from the cursor: 1 when a device's save list
// was requested (the cursor stays on it), 0 when the walk reached the device count.
uint32_t scan_walk() {
  SaveModuleWords& m = save_module();
  while (m.cursor < m.count) {
    const int32_t c = m.cursor;
    const uint32_t record = save_device_record(c, "save_devices_scan");
    if (!record) return 0;
    device_ref(record).status = SAVE_DEVICE_USABLE;
    if (!savelayer_device_state(static_cast<uint32_t>(c))) {
      mark_absent(record, SAVE_DEVICE_ABSENT);
    } else if (!savelayer_device_ready(static_cast<uint32_t>(c))) {
      mark_absent(record, SAVE_DEVICE_NOT_READY);
    } else {
      savelayer_enumerate(static_cast<uint32_t>(c));
      device_ref(record).free_figure = savelayer_device_free_bytes(static_cast<uint32_t>(c));
      apply_room_rule(c, record);
      return 1;
    }
    locked_sub32(SAVE_MODULE_ADDR + offsetof(SaveModuleWords, to_scan), 1);
    save_module().cursor = c + 1;
  }
  return 0;
}

}  // namespace

uint32_t save_device_record(int32_t d, const char* caller) {
  const SaveModuleWords& m = save_module();
  if (m.table && d >= 0 && d < m.count)
    return m.table + static_cast<uint32_t>(d) * static_cast<uint32_t>(sizeof(SaveDeviceRecord));
  if (rate_first_then_pow2(front_end_flow_state().logs.bad_save_device, 4))
    log_line("[FRONT] %s: save device %d is not in the table of %d devices%s", caller, d, m.count,
             m.table ? "" : " (there is no table)");
  return 0;
}

uint32_t savegame_module_init() {
  SaveModuleWords& m = save_module();
  m.count = static_cast<int32_t>(savelayer_device_count());
  m.table = crt_calloc(static_cast<uint32_t>(m.count), sizeof(SaveDeviceRecord));
  if (!m.table) {
    log_line("[FRONT] the save device table (%d devices) cannot be allocated; no save operation will run", m.count);
    return 0;
  }
  save_devices_reset();
  progress_reset();
  set_progress_name(DEFAULT_PROGRESS_NAME_ADDR);
  return 1;
}

void savegame_module_start() {
  savelayer_scan_devices();
  save_devices_reset();
  save_module().state = SAVE_SCAN_ALL;
  savelayer_poll_devices();
  save_result_words().poll_counter = 0;
  guest_write<double>(OPERATION_TIMER_ADDR, read_timer());
}

void savegame_free_devices() {
  // The address goes with the table, so that no later call reaches the freed block.
  savegame_free_block(save_module().table);
  save_module().table = 0;
}

void savegame_free_block(uint32_t block) {
  if (block) crt_free(block);
}

void savegame_unmount_device() { savelayer_unmount_all(); }

void save_devices_reset() {
  for (int32_t d = 0; d < save_module().count && save_module().table; ++d) {
    const uint32_t record = save_device_record(d, "save_devices_reset");
    empty_slots(record);
    mark_absent(record, SAVE_DEVICE_ABSENT);
    device_ref(record).free_figure = 0;
  }
}

uint32_t save_devices_scan_first() {
  save_module().to_scan = save_module().count;
  save_module().cursor = 0;
  return scan_walk();
}

uint32_t save_devices_scan_next() {
  if (save_module().cursor >= save_module().count) return 0;
  return scan_walk();
}

void save_device_rescan(int32_t d) {
  save_module().state = SAVE_RESCAN_ONE;
  const uint32_t record = save_device_record(d, "save_device_rescan");
  if (!record) {
    save_module().state = SAVE_IDLE;
    return;
  }
  if (!savelayer_device_state(static_cast<uint32_t>(d))) {
    mark_absent(record, SAVE_DEVICE_ABSENT);
    save_module().state = SAVE_IDLE;
    return;
  }
  device_ref(record).status = SAVE_DEVICE_USABLE;
  if (!savelayer_device_ready(static_cast<uint32_t>(d))) {
    mark_absent(record, SAVE_DEVICE_NOT_READY);
    save_module().state = SAVE_IDLE;
    return;
  }
  savelayer_enumerate(static_cast<uint32_t>(d));
  device_ref(record).free_figure = savelayer_device_free_bytes(static_cast<uint32_t>(d));
  apply_room_rule(d, record);
}

void save_device_clear(int32_t d) {
  const uint32_t record = save_device_record(d, "save_device_clear");
  if (!record) return;
  empty_slots(record);
  mark_absent(record, SAVE_DEVICE_ABSENT);
}

uint32_t save_device_read_first(int32_t d) {
  save_module().to_read = 0;
  const uint32_t record = save_device_record(d, "save_device_read_first");
  if (!record) return 0;
  if (!savelayer_device_state(static_cast<uint32_t>(d))) {
    mark_absent(record, SAVE_DEVICE_ABSENT);
  } else if (!savelayer_device_ready(static_cast<uint32_t>(d))) {
    mark_absent(record, SAVE_DEVICE_NOT_READY);
  } else {
    device_ref(record).status = SAVE_DEVICE_USABLE;
    apply_room_rule(d, record);
    int32_t saves = static_cast<int32_t>(savelayer_save_count(static_cast<uint32_t>(d)));
    if (saves > static_cast<int32_t>(SAVE_SLOT_COUNT)) {
      if (rate_first_then_pow2(front_end_flow_state().logs.bad_slot, 4))
        log_line("[FRONT] save device %d lists %d saves; the first %u are read into its slots", d, saves,
                 SAVE_SLOT_COUNT);
      saves = static_cast<int32_t>(SAVE_SLOT_COUNT);
    }
    save_module().to_read = saves;
    device_ref(record).listed = 0;
  }
  if (save_module().to_read <= 0) return 0;
  read_into_slot(d, record, 0);
  return 1;
}

uint32_t save_device_read_next(int32_t d) {
  const uint32_t record = save_device_record(d, "save_device_read_next");
  if (!record || save_module().to_read <= 0) return 0;
  read_into_slot(d, record, device_ref(record).listed);
  return 1;
}

uint32_t save_device_has_name(int32_t d, uint32_t name) {
  const uint32_t record = save_device_record(d, "save_device_has_name");
  if (!record) return 0;
  const int32_t listed = device_ref(record).listed;
  for (int32_t s = 0; s < listed && s < static_cast<int32_t>(SAVE_SLOT_COUNT); ++s) {
    const uint32_t slot = record + static_cast<uint32_t>(s) * static_cast<uint32_t>(sizeof(GameProgressRecord));
    uint32_t i = 0;
    for (; i < SAVE_NAME_BYTES; ++i) {
      const uint8_t a = guest_read<uint8_t>(slot + i), b = guest_read<uint8_t>(name + i);
      if (a != b) break;
      if (!a) return 1;
    }
    if (i == SAVE_NAME_BYTES && guest_read<uint8_t>(name + i) == 0) return 1;  // the terminator at +0x80
  }
  return 0;
}

int32_t save_device_field_3700(int32_t d) {
  const uint32_t record = save_device_record(d, "save_device_field_3700");
  return record ? device_ref(record).listed : -1;
}

int32_t save_device_field_3704(int32_t d) {
  const uint32_t record = save_device_record(d, "save_device_field_3704");
  return record ? device_ref(record).status : SAVE_DEVICE_ABSENT;
}

uint32_t save_device_field_3708(int32_t d) {
  const uint32_t record = save_device_record(d, "save_device_field_3708");
  return record ? device_ref(record).free_figure : 0;
}

uint32_t save_slot_address(int32_t d, int32_t s) {
  const uint32_t record = save_device_record(d, "save_slot_address");
  if (!record || s < 0 || s >= static_cast<int32_t>(SAVE_SLOT_COUNT)) return 0;
  return record + static_cast<uint32_t>(s) * static_cast<uint32_t>(sizeof(GameProgressRecord));
}

void save_slot_load(int32_t d, int32_t s) {
  const uint32_t slot = save_slot_address(d, s);
  if (!slot) return;
  std::memcpy(&progress_record(), g2h(slot), sizeof(GameProgressRecord));
  save_module().current = d;
}

void register_late_types_a() {
  register_level_type();
  register_cmp_type();
  register_spt_type();
}

void unregister_late_types_a() {
  level_release();
  empty_routine();
  spt_release_definitions();
}
