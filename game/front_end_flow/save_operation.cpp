// Pending save operation
// The game-side machine that turns the save layer's results (one at a time) into an up-to-date
// picture of the save devices and into completion codes for the screens: the operation state,
// the three operations that start work (save into a slot, delete a slot, reset and rescan a
// device), the step taken every frame, and the timer that abandons an operation that never ends.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/system_services.h"
#include "game/math/random.h"
#include "game/resources/indexed_table_type.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"

namespace {

// The cases of the result-code table and of the completion table, by their guest addresses.
enum : uint32_t {
  // These are values, not code to jump to: each table entry read from guest memory is compared
  // with them in savegame_run_operation, and a value not listed here is called as a guest routine.
  CASE_DEVICES_CHANGED = 0x2EAD2,
  CASE_RESCAN = 0x2EAFB,
  CASE_CLEAR = 0x2EB10,
  CASE_READ_FIRST = 0x2EB1F,
  CASE_SAVE_READ = 0x2EB73,
  CASE_SAVE_UNREADABLE = 0x2EBCF,
  CASE_ENUMERATE = 0x2ECB4,
  CASE_WRITE_OR_ENUMERATE = 0x2ECBD,
  CASE_DEVICE_EMPTIED = 0x2ECF9,
  CASE_COMPLETE = 0x2ED26,
  CASE_COMPLETE_10 = 0x2ED3C,
  CASE_COMPLETE_11 = 0x2ED5F,
  CASE_COMPLETE_12 = 0x2ED82,
  CASE_COMPLETE_9 = 0x2EDA5,
  CASE_NOTHING = 0x2EDCA,
  CASE_IDLE = 0x2EE13,
};
// States 1 to 6 have an entry in the completion table, at index state - 1. Any other state must be
// turned away before the lookup.
constexpr int32_t COMPLETION_STATES = 6;
constexpr double TIMER_OFF = -1.0;
// A name format that never changes with the attempt would never give a free name: the search
// stops after this many attempts (more than a device can list) and writes the last name built.
constexpr int32_t NAME_ATTEMPTS_MAX = 1000;

SaveModuleWords& module() { return save_module(); }
void timer_off() { guest_write<double>(OPERATION_TIMER_ADDR, TIMER_OFF); }
double timer_start() { return guest_read<double>(OPERATION_TIMER_ADDR); }
double timeout() { return guest_read<double>(OPERATION_TIMEOUT_ADDR); }
bool timer_runs() { return timer_start() > guest_read<double>(OPERATION_TIMER_THRESHOLD_ADDR); }
// With a start of 100 and a timeout of 10 this turns true once the clock passes 110. A stopped
// timer holds -1, which would soon count as expired, so the frame step asks timer_runs first.
bool timed_out() { return timer_start() + timeout() < read_timer(); }

// Gives the guest address of the word, not its value, because the locked add works on an address;
// 0 when the device has no record.
uint32_t listed_word(int32_t d) {
  const uint32_t record = save_device_record(d, "savegame_run_operation");
  return record ? record + static_cast<uint32_t>(offsetof(SaveDeviceRecord, listed)) : 0;
}
// Moves one save from "to read" to "listed". As listed is also the slot of the next read, 3 saves
// go from listed 0, to_read 3 to listed 3, to_read 0, where save_device_read_next returns 0.
void count_listed(int32_t d) {
  if (module().to_read <= 0) return;
  if (const uint32_t listed = listed_word(d)) locked_add32(listed, 1);
  locked_sub32(SAVE_MODULE_ADDR + offsetof(SaveModuleWords, to_read), 1);
}

// The end of a device's part of the scan of all devices: the next device, or the idle state.
// Returns true when the step goes on to its common end.
bool scan_on() {
  if (module().state == SAVE_SCAN_ALL) {
    // The walk left the cursor on the device whose saves have just ended, so it must be stepped
    // past here or the same device would be requested again.
    module().to_scan -= 1;
    module().cursor += 1;
    if (save_devices_scan_next()) return true;
  }
  module().state = SAVE_IDLE;
  return false;
}

}  // namespace

// Returns 0 when idle or when a scan or read has ended, a code from 8 to 12 when an operation
// completes, and otherwise the state still running. At most one result is taken per call.
uint32_t savegame_run_operation() {
  const uint32_t table = text_table_handle();
  SaveResultWords& w = save_result_words();
  // The counter climbs from 0 to POLL_EVERY before it is reset, so one call in POLL_EVERY + 1
  // polls the devices.
  if (w.poll_counter >= static_cast<int32_t>(POLL_EVERY)) {
    w.poll_counter = 0;
    savelayer_poll_devices();
  } else {
    w.poll_counter += 1;
  }
  const uint32_t code =
      savelayer_take_result(SAVE_RESULT_WORDS_ADDR + offsetof(SaveResultWords, detail), SAVE_RESULT_WORDS_ADDR);
  save_result_words().code = static_cast<int32_t>(code);
  const int32_t d = save_result_words().device;
  if (code < SAVE_RESULT_CODES) {
    uint32_t target = guest_read<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code);
    if (target == CASE_COMPLETE) {
      const int32_t state = module().state;
      if (state < 1 || state > COMPLETION_STATES) {
        timer_off();
        module().state = SAVE_IDLE;
        return 0;
      }
      // The same result means different things to different operations, so the state picks the
      // final case.
      target = guest_read<uint32_t>(SAVE_COMPLETION_CASES_ADDR + 4 * static_cast<uint32_t>(state - 1));
    }
    // The state goes idle before the code is returned, so a completion code is reported once and
    // the caller has to act on it in that frame.
    auto complete = [](uint32_t result) {
      module().state = SAVE_IDLE;
      timer_off();
      return result;
    };
    switch (target) {
      case CASE_DEVICES_CHANGED:
        guest_write<uint32_t>(DEVICES_CHANGED_ADDR, 1);
        // A change during the full scan restarts the walk at device 0. In other states the flag
        // alone is set and the operation goes on.
        if (module().state == SAVE_SCAN_ALL && !save_devices_scan_first()) return complete(0);
        break;
      case CASE_RESCAN:
        guest_write<uint32_t>(DEVICES_CHANGED_ADDR, 0);
        save_device_rescan(d);
        break;
      case CASE_CLEAR: save_device_clear(d); break;
      case CASE_READ_FIRST:
        if (!save_device_read_first(d) && !scan_on()) return 0;
        break;
      case CASE_SAVE_UNREADABLE:
        // The count has not moved yet, so listed is still the slot of the save that failed. It
        // gets a placeholder name and a last_entry of -1.
        if (const uint32_t listed = listed_word(d)) {
          const int32_t k = guest_read<int32_t>(listed);
          if (const uint32_t slot = save_slot_address(d, k)) {
            GameProgressRecord& s = guest_ref<GameProgressRecord>(slot);
            const uint32_t text = table_resource_entry(table, LISTED_SAVE_TEXT);
            std::memset(s.progress_name, 0, sizeof s.progress_name);
            if (text) std::strncpy(s.progress_name, reinterpret_cast<const char*>(g2h(text)), sizeof s.progress_name - 1);
            s.last_entry = -1;
          }
        }
        [[fallthrough]];
      case CASE_SAVE_READ:
        // Counting comes first because the next read takes its slot from listed; the other way
        // round, the same slot would be read again.
        count_listed(d);
        if (!save_device_read_next(d) && !scan_on()) return 0;
        break;
      case CASE_ENUMERATE:
        savelayer_enumerate(static_cast<uint32_t>(d));
        save_device_rescan(d);
        break;
      case CASE_WRITE_OR_ENUMERATE:
        // Second half of an overwrite: savegame_create_slot has only deleted the old save and left
        // the state at SAVE_WRITING. Passing -1 now sends it down the new-save path.
        if (module().state == SAVE_WRITING) {
          savegame_create_slot(d, -1);
        } else {
          savelayer_enumerate(static_cast<uint32_t>(d));
          save_device_rescan(d);
        }
        break;
      case CASE_DEVICE_EMPTIED:
        save_device_clear(d);
        return complete(8);
      case CASE_COMPLETE_10: return complete(10);
      case CASE_COMPLETE_11: return complete(11);
      case CASE_COMPLETE_12: return complete(12);
      case CASE_COMPLETE_9: return complete(9);
      case CASE_NOTHING: break;
      case CASE_IDLE: module().state = SAVE_IDLE; return 0;
      case 0: report_empty_image_case("save result", static_cast<int32_t>(code)); break;
      default: guest_call<void>(target, guest_conv_cdecl); break;
    }
  }
  // The cases above can end in the idle state themselves, as save_device_rescan does for an absent
  // device.
  if (module().state == SAVE_IDLE) return 0;
  if (timer_runs() && timed_out()) {
    timer_off();
    module().state = SAVE_IDLE;
  }
  return static_cast<uint32_t>(module().state);
}

// Replacing a save takes two calls: one with a listed slot, which only requests the deletion, and
// one with -1, which writes. With 3 saves listed, slot 2 is deleted, while 3 or -1 writes a new
// save at once.
void savegame_create_slot(int32_t d, int32_t s) {
  module().state = SAVE_WRITING;
  const uint32_t record = save_device_record(d, "savegame_create_slot");
  if (!record) return;
  if (s >= 0 && s < guest_ref<SaveDeviceRecord>(record).listed) {
    savelayer_delete_save(static_cast<uint32_t>(d), static_cast<uint32_t>(s));
    // The listed count is not lowered here, so the name search still visits this slot; zeroing it
    // frees the old name for reuse.
    if (const uint32_t slot = save_slot_address(d, s)) std::memset(g2h(slot), 0, sizeof(GameProgressRecord));
    return;
  }
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(SAVE_NAME_BYTES + 1), suffix = frame.alloc(32), args = frame.alloc(4);
  if (!name || !suffix || !args) return;
  char* n = reinterpret_cast<char*>(g2h(name));
  // Attempt 0 tries the plain progress name, and later attempts append the attempt number through
  // the suffix format.
  for (int32_t i = 0;; ++i) {
    std::memset(n, 0, SAVE_NAME_BYTES + 1);
    std::strncpy(n, progress_record().progress_name, sizeof progress_record().progress_name);
    if (i > 0) {
      guest_write<int32_t>(args, i);
      const uint32_t len = crt_format_bounded(suffix, 32, SAVE_NAME_SUFFIX_FORMAT_ADDR, args);
      // The name is cut so that the suffix always fits: with 128 name bytes and a 3-character
      // suffix, at most 125 characters of the name stay and the terminator lands on byte 128.
      const size_t room = SAVE_NAME_BYTES - len;
      if (std::strlen(n) > room) n[room] = 0;
      std::strncat(n, reinterpret_cast<const char*>(g2h(suffix)), len);
    }
    if (!save_device_has_name(d, name)) break;
    if (i >= NAME_ATTEMPTS_MAX) {
      log_line("[FRONT] savegame_create_slot: no free save name after %d attempts; the last one is used", i);
      break;
    }
  }
  // The live record is filled in before the write call, which is given the record's own data from
  // SAVE_DATA_OFFSET on.
  GameProgressRecord& live = progress_record();
  std::memcpy(live.save_name, n, SAVE_NAME_BYTES);
  live.name_end = static_cast<uint8_t>(n[SAVE_NAME_BYTES]);
  for (uint8_t& b : live.random_bytes) b = static_cast<uint8_t>(random_int());
  progress_record().version = PROGRESS_VERSION;
  savelayer_write_save(static_cast<uint32_t>(d), progress_name(), 1, progress_field(SAVE_DATA_OFFSET), SAVE_DATA_SIZE);
  module().current = d;
}

// The slot is emptied at once, without waiting for the deletion's result.
void save_slot_clear(int32_t d, int32_t s) {
  module().state = SAVE_DELETING;
  if (save_device_record(d, "save_slot_clear") && s >= 0 && s < static_cast<int32_t>(SAVE_SLOT_COUNT)) {
    savelayer_delete_save(static_cast<uint32_t>(d), static_cast<uint32_t>(s));
    std::memset(g2h(save_slot_address(d, s)), 0, sizeof(GameProgressRecord));
  }
  // Started even when no deletion was requested, so that the timeout can still take the state out
  // of SAVE_DELETING.
  guest_write<double>(OPERATION_TIMER_ADDR, read_timer());
}

// Blocks until the save layer has no more results or the timeout passes. The results go to local
// words and are dropped, so savegame_run_operation does not see them; the rescan then starts
// device d afresh and its results are handled frame by frame.
void savegame_load_step(int32_t d) {
  save_devices_reset();
  savelayer_poll_devices();
  guest_write<double>(OPERATION_TIMER_ADDR, read_timer());
  GuestStackFrame frame;
  const uint32_t words = frame.alloc(8);
  if (words)
    while (savelayer_take_result(words, words + 4) && !timed_out()) {
    }
  // Stopped before the rescan, so the time spent draining does not count against it.
  timer_off();
  save_device_rescan(d);
}
