// The game's picture of the save devices over the built save layer: the device table, a device's
// saves read into its 16 slots of 880-byte progress records, a slot loaded into the live record,
// device and slot numbers outside the table, and a save written through the pending operation.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/system_services.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/system_library/system_library_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

class SaveDevices : public SystemLibraryTest {
 protected:
  void SetUp() override {
    SystemLibraryTest::SetUp();
    save_layer_reset();
    init_save_games();
    SystemTimeRecord t{2026, 12, 5, 18, 10, 5, 7, 0};
    savelayer_local_time_for_tests(&t);
    ASSERT_EQ(savegame_module_init(), 1u);
  }
  void TearDown() override {
    savegame_free_devices();
    save_layer_reset();
    SystemLibraryTest::TearDown();
  }
  // A save whose progress data is `fill` bytes after its progress name `name`.
  void write_save(const std::string& name, uint8_t fill) {
    std::string data(SAVE_DATA_SIZE, static_cast<char>(fill));
    std::memset(data.data(), 0, 8 + 32);
    std::memcpy(data.data() + 8, name.c_str(), name.size());  // the progress name after the 8 random bytes
    ASSERT_EQ(savelayer_write_save(0, text(name), 0, text(data), SAVE_DATA_SIZE), 1u);
    uint32_t s = guest_alloc(4), v = guest_alloc(4);
    savelayer_take_result(s, v);
  }
  // The cases the image's tables name: the save layer's answer `code` completes the operation, and
  // the operation's state `state` completes with the case `completion`; every other answer and
  // state does nothing.
  static constexpr uint32_t NOTHING = 0x2EDCA, COMPLETE = 0x2ED26;
  static void plant_completion(uint32_t code, int32_t state, uint32_t completion) {
    for (uint32_t c = 0; c < SAVE_RESULT_CODES; ++c)
      guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * c, c == code ? COMPLETE : NOTHING);
    for (int32_t k = 1; k <= 6; ++k)
      guest_write<uint32_t>(SAVE_COMPLETION_CASES_ADDR + 4 * static_cast<uint32_t>(k - 1),
                            k == state ? completion : NOTHING);
  }
  // Device 0's saves as the save layer lists them now.
  uint32_t listed_saves() {
    savelayer_enumerate(0);
    uint32_t s = guest_alloc(4), v = guest_alloc(4);
    savelayer_take_result(s, v);
    return savelayer_save_count(0);
  }
  // Reads device 0's saves into its slots, counting each read as the pending operation does.
  int32_t read_all() {
    if (!save_device_read_first(0)) return 0;
    int32_t& listed = guest_ref<SaveDeviceRecord>(save_device_record(0, "test")).listed;
    for (++listed; listed < save_module().to_read && save_device_read_next(0);) ++listed;
    return listed;
  }
};

TEST_F(SaveDevices, ADeviceListsItsSavesIntoSixteenSlotsOfProgressRecords) {
  for (int i = 0; i < 17; ++i) write_save("P" + std::to_string(100 + i), static_cast<uint8_t>(0x40 + i));
  save_device_rescan(0);  // lists the device and takes its room
  ASSERT_EQ(savelayer_save_count(0), 17u);
  EXPECT_GT(save_device_field_3708(0), 0u);
  for (int32_t s = 0; s < 16; ++s) guest_ref<GameProgressRecord>(save_slot_address(0, s)).name_end = 0x5A;
  LogCapture log;
  EXPECT_EQ(read_all(), 16);
  EXPECT_TRUE(log.contains("save device 0 lists 17 saves; the first 16 are read into its slots"));
  EXPECT_EQ(save_device_field_3704(0), SAVE_DEVICE_USABLE);
  // Each slot holds its listing name and the save's data from +0x8C on; no slot 16.
  for (int32_t s = 0; s < 16; ++s) {
    const GameProgressRecord& slot = guest_ref<GameProgressRecord>(save_slot_address(0, s));
    const std::string progress_name = slot.progress_name;
    ASSERT_EQ(progress_name.substr(0, 2), "P1") << s;
    EXPECT_EQ(std::string(slot.save_name), progress_name + ":10:05 AM") << s;
    EXPECT_EQ(slot.name_end, 0u) << s;  // the name field's terminator, whatever the slot held
    const uint8_t fill = static_cast<uint8_t>(0x40 + std::stoi(progress_name.substr(1)) - 100);
    EXPECT_EQ(slot.version, fill * 0x01010101u) << s;
    EXPECT_EQ(slot.invert_a, fill * 0x01010101u) << s;
  }
  // Each slot keeps the two time words of its save's listing entry (from its zero byte on: the
  // seconds, minutes and hour, then the day, month and year the save's file was written at).
  const uint32_t entry = guest_alloc(sizeof(SaveEntry));
  for (int32_t s = 0; s < 16; ++s) {
    savelayer_save_entry(0, static_cast<uint32_t>(s), entry);
    ASSERT_GE(guest_ref<SaveEntry>(entry).year, 2000u) << s;
    const GameProgressRecord& slot = guest_ref<GameProgressRecord>(save_slot_address(0, s));
    const uint32_t time_a = slot.time_a, time_b = slot.time_b;  // packed words: compared by value
    EXPECT_EQ(time_a, guest_read<uint32_t>(entry + offsetof(SaveEntry, zero))) << s;
    EXPECT_EQ(time_b, guest_read<uint32_t>(entry + offsetof(SaveEntry, zero) + 4)) << s;
  }
  EXPECT_EQ(save_slot_address(0, 16), 0u);
  EXPECT_EQ(save_slot_address(0, -1), 0u);
  // A name is on the device when a read slot holds it whole: the first and the last slot's, not
  // one that differs in its first letter or stops short, nor the save left unread.
  std::vector<std::string> read_names;
  for (int32_t s = 0; s < 16; ++s) read_names.push_back(guest_ref<GameProgressRecord>(save_slot_address(0, s)).save_name);
  std::string unread;
  for (int i = 0; i < 17; ++i) {
    const std::string n = "P" + std::to_string(100 + i) + ":10:05 AM";
    if (std::find(read_names.begin(), read_names.end(), n) == read_names.end()) unread = n;
  }
  ASSERT_FALSE(unread.empty());
  const std::string first = read_names[0], last = read_names[15];
  const std::pair<std::string, uint32_t> names[] = {{first, 1}, {last, 1}, {"Q" + first.substr(1), 0},
                                                    {first.substr(0, first.size() - 1), 0}, {first + "x", 0},
                                                    {unread, 0}, {"", 0}};
  for (const auto& [name, want] : names) EXPECT_EQ(save_device_has_name(0, text(name)), want) << name;
  EXPECT_EQ(save_device_has_name(1, text(first)), 0u);
  // Only the listed slots count: with two listed, the sixth slot's name is no longer on the device.
  int32_t& listed = guest_ref<SaveDeviceRecord>(save_device_record(0, "test")).listed;
  const int32_t all = listed;
  listed = 2;
  EXPECT_EQ(save_device_has_name(0, text(read_names[5])), 0u);
  EXPECT_EQ(save_device_has_name(0, text(read_names[2])), 0u) << "the slot right after the listed ones";
  EXPECT_EQ(save_device_has_name(0, text(read_names[1])), 1u);
  listed = all;
  // A name that fills the slot's 128 bytes is held when the asked name ends right after them.
  std::memset(g2h(save_slot_address(0, 1)), 'N', sizeof(GameProgressRecord::save_name));
  const std::string full(sizeof(GameProgressRecord::save_name), 'N');
  EXPECT_EQ(save_device_has_name(0, text(full)), 1u);
  EXPECT_EQ(save_device_has_name(0, text(full + "N")), 0u);
  // A loaded slot becomes the live record whole.
  save_slot_load(0, 3);
  EXPECT_EQ(std::memcmp(&progress_record(), g2h(save_slot_address(0, 3)), sizeof(GameProgressRecord)), 0);
}

// Once the table is freed no device has a record, and no later call reaches the freed block.
TEST_F(SaveDevices, OnceTheTableIsFreedNoDeviceHasARecord) {
  ASSERT_NE(save_device_record(0, "test"), 0u);
  savegame_free_devices();
  EXPECT_EQ(save_module().table, 0u);
  EXPECT_EQ(save_device_record(0, "test"), 0u);
  ASSERT_EQ(savegame_module_init(), 1u);
}

// Sixteen saves fill the slots exactly, with no note of saves left out.
TEST_F(SaveDevices, SixteenSavesFillTheSlotsWithoutANote) {
  for (int i = 0; i < 16; ++i) write_save("Q" + std::to_string(100 + i), static_cast<uint8_t>(0x20 + i));
  save_device_rescan(0);
  LogCapture log;
  EXPECT_EQ(read_all(), 16);
  EXPECT_EQ(log.count("saves; the first"), 0u);
}

// The scan of all devices walks from its cursor: the devices that are not there are marked so and
// counted off, the walk ends at the device count, after which a further step scans nothing; its
// start stops at the first device it can list (the cursor stays on it).
TEST_F(SaveDevices, TheScanOfAllDevicesListsTheFirstPresentDeviceAndCountsOffTheAbsent) {
  const int32_t count = save_module().count;
  ASSERT_GT(count, 1);
  ASSERT_NE(savelayer_device_state(0), 0u);
  for (int32_t d = 1; d < count; ++d) ASSERT_EQ(savelayer_device_state(static_cast<uint32_t>(d)), 0u) << d;
  save_module().to_scan = count;
  save_module().cursor = 1;
  EXPECT_EQ(save_devices_scan_next(), 0u);
  EXPECT_EQ(save_module().cursor, count);
  EXPECT_EQ(save_module().to_scan, 1);
  for (int32_t d = 1; d < count; ++d) EXPECT_EQ(save_device_field_3704(d), SAVE_DEVICE_ABSENT) << d;
  EXPECT_EQ(save_devices_scan_next(), 0u);
  EXPECT_EQ(save_module().to_scan, 1);
  // The scan's start takes every device and stops on the present first one.
  EXPECT_EQ(save_devices_scan_first(), 1u);
  EXPECT_EQ(save_module().cursor, 0);
  EXPECT_EQ(save_module().to_scan, count);
  EXPECT_EQ(save_device_field_3704(0), SAVE_DEVICE_USABLE);
}

// A memory unit that is present but not mounted is not ready: the walk of the scan of all
// devices, a rescan and a read's start each mark it so (no listing, its room untouched) and go
// past it; a present, mounted device after it is the one the walk stops on.
TEST_F(SaveDevices, APresentUnitThatIsNotMountedIsMarkedNotReadyAndPassed) {
  const int32_t count = save_module().count;
  ASSERT_GT(count, 3);
  const auto unit = [](uint32_t d) -> SaveLayerDevice& {
    return guest_ref<SaveLayerDevice>(save_layer_state().devices + d * sizeof(SaveLayerDevice));
  };
  unit(1).present = 1;  // not mounted
  unit(2).present = unit(2).mounted = 1;
  // Device 1's record is the table's second.
  SaveDeviceRecord& one = guest_ref<SaveDeviceRecord>(save_module().table + sizeof(SaveDeviceRecord));
  const auto reset_one = [&] {
    one.status = SAVE_DEVICE_USABLE;
    one.listed = 5;
    one.free_figure = 1234;
  };
  reset_one();
  save_module().to_scan = count;
  save_module().cursor = 1;
  EXPECT_EQ(save_devices_scan_next(), 1u);
  EXPECT_EQ(save_module().cursor, 2) << "the walk stops on the mounted unit";
  EXPECT_EQ(save_module().to_scan, count - 1);
  const auto marked_not_ready = [&] {
    EXPECT_EQ(one.status, SAVE_DEVICE_NOT_READY);
    EXPECT_EQ(one.listed, -1);
    EXPECT_EQ(one.free_figure, 1234u);
  };
  marked_not_ready();
  reset_one();
  save_device_rescan(1);
  EXPECT_EQ(save_module().state, SAVE_IDLE);
  marked_not_ready();
  reset_one();
  save_module().to_read = 4;
  EXPECT_EQ(save_device_read_first(1), 0u);
  EXPECT_EQ(save_module().to_read, 0);
  marked_not_ready();
  unit(1).present = 0;
  unit(2).present = unit(2).mounted = 0;
}

TEST_F(SaveDevices, DevicesOutsideTheTableAreNoDevice) {
  LogCapture log;
  const int32_t count = static_cast<int32_t>(savelayer_device_count());
  for (int32_t d : {-1, count, 1000}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(save_device_record(d, "test"), 0u);
    EXPECT_EQ(save_device_read_first(d), 0u);
    EXPECT_EQ(save_slot_address(d, 0), 0u);
    EXPECT_EQ(save_device_field_3700(d), -1);
    EXPECT_EQ(save_device_field_3704(d), SAVE_DEVICE_ABSENT);
    EXPECT_EQ(save_device_field_3708(d), 0u);  // no free room
    save_slot_load(d, 0);  // nothing loaded
  }
  EXPECT_TRUE(log.contains("is not in the table of"));
  // A read that cannot start leaves no saves to read, whatever a device before left.
  for (int32_t d : {1, -1, count}) {
    SCOPED_TRACE(d);
    save_module().to_read = 7;
    EXPECT_EQ(save_device_read_first(d), 0u);
    EXPECT_EQ(save_module().to_read, 0);
  }
  // An empty device reads no save: its slots stay empty.
  EXPECT_EQ(read_all(), 0);
  EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, 0)), 0u);
}

// Saving into a new slot: the live record is written under its progress name, with the image's
// numbered suffix while a listed save already has the name; the save layer's answer ends the
// operation with the completion the image's tables give the writing state. Saving over a listed
// slot deletes that save and empties its slot.
TEST_F(SaveDevices, ASaveWritesTheLiveRecordUnderAFreeNameAndCompletes) {
  // The write's answer completes the state, whose completion is code 9.
  constexpr uint32_t COMPLETE_9 = 0x2EDA5;
  plant_completion(SAVE_RESULT_WRITTEN, SAVE_WRITING, COMPLETE_9);
  std::memcpy(g2h(SAVE_NAME_SUFFIX_FORMAT_ADDR), " (%d)", 6);

  // A listed save already named "Hero" and one named "Hero (1)".
  write_save("Hero", 0x21);
  write_save("Hero (1)", 0x22);
  save_device_rescan(0);
  ASSERT_EQ(read_all(), 2);
  std::strcpy(guest_ref<GameProgressRecord>(save_slot_address(0, 0)).save_name, "Hero");
  std::strcpy(guest_ref<GameProgressRecord>(save_slot_address(0, 1)).save_name, "Hero (1)");

  GameProgressRecord& live = progress_record();
  std::memset(&live, 0, sizeof live);
  std::strcpy(live.progress_name, "Hero");
  for (uint32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) live.entry_done[i] = i * 7 + 3;
  live.invert_a = 0x5A5A1234u;
  {
    StackFrameGuard guard;       // the name and its terminator stay inside the name's scratch block
    savegame_create_slot(0, 2);  // the first slot after the listed saves is a new one
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
  EXPECT_EQ(save_module().state, SAVE_WRITING);
  EXPECT_EQ(save_module().current, 0);
  EXPECT_STREQ(live.save_name, "Hero (2)");
  EXPECT_EQ(live.version, PROGRESS_VERSION);

  // The operation runs until the save layer's answer completes it.
  uint32_t state = SAVE_WRITING, steps = 0;
  while (state == static_cast<uint32_t>(SAVE_WRITING) && steps++ < 20) state = savegame_run_operation();
  EXPECT_EQ(state, 9u);
  EXPECT_EQ(save_module().state, SAVE_IDLE);

  // The device now holds the third save: the live record's data from its random bytes on.
  ASSERT_EQ(listed_saves(), 3u);
  bool found = false;
  const uint32_t buffer = guest_alloc(SAVE_DATA_SIZE);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(savelayer_read_save(0, i, buffer, SAVE_DATA_SIZE), 1u);
    uint32_t s = guest_alloc(4), v = guest_alloc(4);
    savelayer_take_result(s, v);
    if (std::memcmp(g2h(buffer), live.random_bytes, SAVE_DATA_SIZE) == 0) found = true;
  }
  EXPECT_TRUE(found) << "no save holds the live record's data";

  // Over a listed slot: that save goes and its slot is emptied; no new save is written. The first
  // slot is a listed one too.
  savegame_create_slot(0, 1);
  EXPECT_EQ(save_module().state, SAVE_WRITING);
  EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, 1)), 0u);
  EXPECT_STREQ(guest_ref<GameProgressRecord>(save_slot_address(0, 0)).save_name, "Hero");
  EXPECT_EQ(listed_saves(), 2u);
  savegame_create_slot(0, 0);
  EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, 0)), 0u);
  EXPECT_EQ(listed_saves(), 1u);
}

// A suffix format that does not change with the attempt never gives a free name: the search
// gives up after its thousandth attempt, says so, and writes the last name it built.
TEST_F(SaveDevices, ASuffixThatNeverChangesEndsTheNameSearchWithTheLastName) {
  std::memcpy(g2h(SAVE_NAME_SUFFIX_FORMAT_ADDR), "+", 2);
  SaveDeviceRecord& dev = guest_ref<SaveDeviceRecord>(save_device_record(0, "test"));
  dev.listed = 2;
  std::strcpy(guest_ref<GameProgressRecord>(save_slot_address(0, 0)).save_name, "Hero");
  std::strcpy(guest_ref<GameProgressRecord>(save_slot_address(0, 1)).save_name, "Hero+");
  GameProgressRecord& live = progress_record();
  std::memset(&live, 0, sizeof live);
  std::strcpy(live.progress_name, "Hero");
  LogCapture log;
  savegame_create_slot(0, -1);
  EXPECT_TRUE(log.contains("no free save name after 1000 attempts; the last one is used"));
  EXPECT_STREQ(live.save_name, "Hero+");
  EXPECT_EQ(save_module().state, SAVE_WRITING);
  save_module().state = SAVE_IDLE;
}

// The scan of all devices through the pending operation: each read answer counts the save into
// the device's listed saves and reads the next; after the last the scan goes on to the next
// devices (absent here) and the operation ends idle.
TEST_F(SaveDevices, TheScanThroughTheOperationCountsEachReadSaveAndEndsIdle) {
  constexpr uint32_t NOTHING = 0x2EDCA, READ_FIRST = 0x2EB1F, SAVE_READ = 0x2EB73;
  for (uint32_t code = 0; code < SAVE_RESULT_CODES; ++code)
    guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, code == SAVE_RESULT_READ         ? SAVE_READ
                                                             : code == SAVE_RESULT_ENUMERATED ? READ_FIRST
                                                                                              : NOTHING);
  for (int i = 0; i < 3; ++i) write_save("S" + std::to_string(i), static_cast<uint8_t>(0x30 + i));
  // The scan's start asks for device 0's list; its answer starts the reads.
  ASSERT_EQ(save_devices_scan_first(), 1u);
  save_module().state = SAVE_SCAN_ALL;
  guest_write<double>(OPERATION_TIMER_ADDR, -1.0);
  const int32_t& listed = guest_ref<SaveDeviceRecord>(save_device_record(0, "test")).listed;
  std::vector<int32_t> counts;
  for (int steps = 0; save_module().state != SAVE_IDLE && steps < 20; ++steps) {
    savegame_run_operation();
    counts.push_back(listed);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(save_module().to_read, 0);
  EXPECT_EQ(save_module().cursor, save_module().count);
  EXPECT_EQ(save_module().to_scan, 0);  // device 0 and each absent one after it counted off
  for (int32_t s = 0; s < 3; ++s)
    EXPECT_EQ(std::string(guest_ref<GameProgressRecord>(save_slot_address(0, s)).progress_name).substr(0, 1), "S") << s;
}

// The operation polls the devices on every sixth step, and abandons a running operation once its
// timer is older than the timeout (a timer below the threshold is off and never runs out).
TEST_F(SaveDevices, TheOperationPollsEverySixthStepAndTimesOut) {
  constexpr uint32_t NOTHING = 0x2EDCA;
  for (uint32_t code = 0; code < SAVE_RESULT_CODES; ++code) guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, NOTHING);
  save_result_words().poll_counter = 0;
  guest_write<double>(OPERATION_TIMER_ADDR, -1.0);
  std::vector<int32_t> counters;
  for (int i = 0; i < 8; ++i) {
    savegame_run_operation();
    counters.push_back(save_result_words().poll_counter);
  }
  EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 1, 2}));

  const double now = read_timer();
  guest_write<double>(OPERATION_TIMEOUT_ADDR, 20.0);
  guest_write<double>(OPERATION_TIMER_THRESHOLD_ADDR, now - 1000.0);
  struct Case {
    const char* what;
    double started;
    bool abandoned;
  } const cases[] = {
      {"started 5 s ago", now - 5.0, false},
      {"started 30 s ago", now - 30.0, true},
      {"the timer below the threshold (off)", now - 2000.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    save_module().state = SAVE_DELETING;
    guest_write<double>(OPERATION_TIMER_ADDR, c.started);
    EXPECT_EQ(savegame_run_operation(), c.abandoned ? 0u : static_cast<uint32_t>(SAVE_DELETING));
    EXPECT_EQ(save_module().state, c.abandoned ? SAVE_IDLE : SAVE_DELETING);
    EXPECT_EQ(guest_read<double>(OPERATION_TIMER_ADDR), c.abandoned ? -1.0 : c.started);
  }
  // On a stopped clock (it reads 0): a timer started exactly the timeout ago has not yet run out;
  // one started a little earlier has.
  const double factor = system_services_state().timer_factor;
  system_services_state().timer_factor = 0.0;
  guest_write<double>(OPERATION_TIMER_THRESHOLD_ADDR, -1000.0);
  for (const auto& [started, abandoned] : {std::pair{-20.0, false}, std::pair{-20.5, true}}) {
    SCOPED_TRACE(started);
    save_module().state = SAVE_DELETING;
    guest_write<double>(OPERATION_TIMER_ADDR, started);
    EXPECT_EQ(savegame_run_operation(), abandoned ? 0u : static_cast<uint32_t>(SAVE_DELETING));
  }
  system_services_state().timer_factor = factor;
  save_module().state = SAVE_IDLE;
}

// Deleting a slot's save: the save layer's answer completes the deleting state with the completion
// the image's tables give that state, the last of the six (code 12 here), and the save is gone.
TEST_F(SaveDevices, ADeletionCompletesWithTheDeletingStatesOwnCase) {
  constexpr uint32_t COMPLETE_12 = 0x2ED82;
  plant_completion(SAVE_RESULT_DELETED, SAVE_DELETING, COMPLETE_12);
  write_save("Gone", 0x41);
  write_save("Kept", 0x42);
  save_device_rescan(0);
  ASSERT_EQ(read_all(), 2);
  save_slot_clear(0, 0);
  EXPECT_EQ(save_module().state, SAVE_DELETING);
  const std::vector<uint8_t> zero(sizeof(GameProgressRecord), 0);
  EXPECT_EQ(std::memcmp(g2h(save_slot_address(0, 0)), zero.data(), zero.size()), 0) << "the slot is emptied";
  uint32_t result = 0, steps = 0;
  while (save_module().state == SAVE_DELETING && steps++ < 20) result = savegame_run_operation();
  EXPECT_EQ(result, 12u);
  EXPECT_EQ(save_module().state, SAVE_IDLE);
  EXPECT_EQ(listed_saves(), 1u);
}

// The answer that completes an operation takes the case of the operation's state from the six the
// image's tables give states 1 to 6, the first and the last included; a state outside them (0, 7)
// ends the operation with no result. Each case here is a deletion whose state word is then set.
TEST_F(SaveDevices, TheCompletionCaseIsTheOperationStatesOwnForEachOfTheSixStates) {
  constexpr uint32_t COMPLETE_10 = 0x2ED3C, COMPLETE_11 = 0x2ED5F, COMPLETE_12 = 0x2ED82, COMPLETE_9 = 0x2EDA5;
  const struct {
    int32_t state;
    uint32_t completion, result;
  } cases[] = {{1, COMPLETE_11, 11}, {2, COMPLETE_9, 9}, {5, COMPLETE_10, 10},
               {6, COMPLETE_12, 12}, {0, COMPLETE_9, 0}, {7, COMPLETE_9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    plant_completion(SAVE_RESULT_DELETED, std::clamp(c.state, 1, 6), c.completion);
    write_save("Gone", 0x41);
    save_device_rescan(0);
    ASSERT_EQ(read_all(), 1);
    save_slot_clear(0, 0);
    ASSERT_EQ(save_module().state, SAVE_DELETING);
    save_module().state = c.state;
    uint32_t result = 0, steps = 0;
    while (save_module().state == c.state && steps++ < 20) result = savegame_run_operation();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(save_module().state, SAVE_IDLE);
    EXPECT_EQ(listed_saves(), 0u);
  }
}

// The case the image's result table names for an answer decides what the answer does: a result
// code returned at once (the operation then idle), the idle case (no result), the device emptied
// (its slots cleared, the device absent, result 8), the device cleared with the operation going on,
// the devices-changed mark outside a scan of all devices, or nothing. The answer here is a
// deletion's, over a device holding one save.
TEST_F(SaveDevices, EachResultCaseOfTheDeletionsAnswerDoesItsWork) {
  constexpr uint32_t DEVICES_CHANGED = 0x2EAD2, CLEAR = 0x2EB10, EMPTIED = 0x2ECF9, COMPLETE_10 = 0x2ED3C,
                     COMPLETE_11 = 0x2ED5F, IDLE = 0x2EE13;
  constexpr uint32_t GOING_ON = static_cast<uint32_t>(SAVE_DELETING);
  const struct {
    const char* what;
    uint32_t target, result;
    int32_t device;  // the device's state word after the step
    uint32_t changed;
  } cases[] = {
      {"code 10", COMPLETE_10, 10, SAVE_DEVICE_USABLE, 0},
      {"code 11", COMPLETE_11, 11, SAVE_DEVICE_USABLE, 0},
      {"idle", IDLE, 0, SAVE_DEVICE_USABLE, 0},
      {"emptied", EMPTIED, 8, SAVE_DEVICE_ABSENT, 0},
      {"cleared", CLEAR, GOING_ON, SAVE_DEVICE_ABSENT, 0},
      {"changed", DEVICES_CHANGED, GOING_ON, SAVE_DEVICE_USABLE, 1},
      {"nothing", NOTHING, GOING_ON, SAVE_DEVICE_USABLE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant_completion(SAVE_RESULT_DELETED, SAVE_DELETING, NOTHING);
    guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * SAVE_RESULT_DELETED, c.target);
    guest_write<uint32_t>(DEVICES_CHANGED_ADDR, 0);
    write_save("Gone", 0x41);
    write_save("Kept", 0x42);
    save_device_rescan(0);
    ASSERT_EQ(read_all(), 2);
    save_slot_clear(0, 0);
    uint32_t result = 0;
    save_result_words().code = -1;
    for (uint32_t steps = 0; steps < 20 && save_result_words().code != static_cast<int32_t>(SAVE_RESULT_DELETED);
         ++steps)
      result = savegame_run_operation();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(save_module().state, c.result == GOING_ON ? SAVE_DELETING : SAVE_IDLE);
    EXPECT_EQ(save_device_field_3704(0), c.device);
    EXPECT_EQ(guest_read<uint32_t>(DEVICES_CHANGED_ADDR), c.changed);
    const bool emptied = c.device == SAVE_DEVICE_ABSENT;
    EXPECT_EQ(guest_ref<GameProgressRecord>(save_slot_address(0, 1)).progress_name[0], emptied ? 0 : 'K');
    // Whatever the case, the save layer deleted the save.
    EXPECT_EQ(listed_saves(), 1u);
    save_module().state = SAVE_IDLE;
    savelayer_delete_save(0, 0);
    listed_saves();
  }
}

// The devices-changed answer during the scan of all devices starts that scan again: it goes on
// while a device can be listed, and with none present the operation completes with 0 and is idle.
TEST_F(SaveDevices, DevicesChangedDuringTheScanStartsItAgainOrCompletesWithZero) {
  constexpr uint32_t DEVICES_CHANGED = 0x2EAD2;
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "a device present" : "no device present");
    plant_completion(SAVE_RESULT_DELETED, SAVE_SCAN_ALL, NOTHING);
    guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * SAVE_RESULT_DELETED, DEVICES_CHANGED);
    guest_write<uint32_t>(DEVICES_CHANGED_ADDR, 0);
    write_save("Gone", 0x41);
    save_device_rescan(0);
    ASSERT_EQ(read_all(), 1);
    save_slot_clear(0, 0);
    save_module().state = SAVE_SCAN_ALL;
    SaveLayerDevice& unit = guest_ref<SaveLayerDevice>(save_layer_state().devices);
    const uint32_t was_present = unit.present;
    if (!present) unit.present = 0;
    uint32_t result = 0xFFFFFFFFu;
    save_result_words().code = -1;
    for (uint32_t steps = 0; steps < 20 && save_result_words().code != static_cast<int32_t>(SAVE_RESULT_DELETED);
         ++steps)
      result = savegame_run_operation();
    unit.present = was_present;
    EXPECT_EQ(guest_read<uint32_t>(DEVICES_CHANGED_ADDR), 1u);
    EXPECT_EQ(save_module().state, present ? SAVE_SCAN_ALL : SAVE_IDLE);
    if (!present) {
      EXPECT_EQ(result, 0u);
    }
    save_module().state = SAVE_IDLE;
  }
}

// The cases of an answer that read or list again: the rescan (the devices-changed mark cleared,
// the device's room taken again), the unreadable save (the slot the read count is at named by the
// text table's listed-save text, its last entry none, the read counted and the next one made), the
// listing, and the write-or-list case (a write of the live record while writing, else a listing).
// The answer is a deletion's over a device of two saves; the mark starts set, the room unknown.
TEST_F(SaveDevices, TheAnswersReadingAndListingCasesRefreshTheDevice) {
  constexpr uint32_t RESCAN = 0x2EAFB, UNREADABLE = 0x2EBCF, ENUMERATE = 0x2ECB4, WRITE_OR_ENUMERATE = 0x2ECBD;
  constexpr uint32_t LISTED_SAVE_TEXT = 2031;
  // Longer than a progress name's 32 bytes: the slot keeps its first 31 characters and its end.
  view_test::serve_ui_text(LISTED_SAVE_TEXT, "Unreadable save (its data could not be read)");
  std::memcpy(progress_record().progress_name, "Live", 5);
  const struct {
    const char* what;
    uint32_t target;
    int32_t state;  // the operation's state when the answer comes
    uint32_t changed;
    bool rescanned, unreadable;
    uint32_t saves;       // listed after the step
    int32_t to_read = 3;  // saves still to read when the answer comes
  } cases[] = {
      {"rescan", RESCAN, SAVE_DELETING, 0, true, false, 1},
      {"unreadable", UNREADABLE, SAVE_DELETING, 1, false, true, 1},
      {"unreadable, none left to read", UNREADABLE, SAVE_DELETING, 1, false, true, 1, 0},
      {"list", ENUMERATE, SAVE_DELETING, 1, true, false, 1},
      {"list, not writing", WRITE_OR_ENUMERATE, SAVE_DELETING, 1, true, false, 1},
      {"write", WRITE_OR_ENUMERATE, SAVE_WRITING, 1, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant_completion(SAVE_RESULT_DELETED, SAVE_DELETING, NOTHING);
    guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * SAVE_RESULT_DELETED, c.target);
    write_save("Gone", 0x41);
    write_save("Kept", 0x42);
    save_device_rescan(0);
    ASSERT_EQ(read_all(), 2);
    SaveDeviceRecord& dev = guest_ref<SaveDeviceRecord>(save_device_record(0, "test"));
    dev.free_figure = 0;
    dev.listed = 1;
    save_module().to_read = c.to_read;
    guest_write<uint32_t>(DEVICES_CHANGED_ADDR, 1);
    guest_ref<GameProgressRecord>(save_slot_address(0, 1)).last_entry = 7;
    save_slot_clear(0, 0);
    save_module().state = c.state;
    save_result_words().code = -1;
    for (uint32_t steps = 0; steps < 20 && save_result_words().code != static_cast<int32_t>(SAVE_RESULT_DELETED);
         ++steps)
      savegame_run_operation();
    EXPECT_EQ(guest_read<uint32_t>(DEVICES_CHANGED_ADDR), c.changed);
    EXPECT_EQ(save_device_field_3708(0) > 0, c.rescanned);
    const GameProgressRecord& slot1 = guest_ref<GameProgressRecord>(save_slot_address(0, 1));
    EXPECT_EQ(std::string(slot1.progress_name, strnlen(slot1.progress_name, sizeof slot1.progress_name)),
              c.unreadable ? "Unreadable save (its data could" : "Kept");
    EXPECT_EQ(slot1.progress_name[31], '\0');
    EXPECT_EQ(slot1.last_entry, c.unreadable ? -1 : 7);
    if (c.unreadable) {
      // The read counts while saves are left to read; with none left the counts stay.
      EXPECT_EQ(dev.listed, c.to_read > 0 ? 2 : 1);
      EXPECT_EQ(save_module().to_read, c.to_read > 0 ? c.to_read - 1 : 0);
    }
    EXPECT_EQ(listed_saves(), c.saves);
    save_module().state = SAVE_IDLE;
    while (listed_saves() > 0) {
      savelayer_delete_save(0, 0);
      uint32_t st = guest_alloc(4), v = guest_alloc(4);
      savelayer_take_result(st, v);
    }
  }
}

// A result code past the image's 15 cases runs no case: not the word after the table (the first
// completion case, planted here as one that completes), nor any other; the operation goes on.
TEST_F(SaveDevices, AResultCodePastTheCaseTableRunsNothing) {
  constexpr uint32_t COMPLETE_10 = 0x2ED3C;
  plant_completion(SAVE_RESULT_DELETED, 1, COMPLETE_10);
  ASSERT_EQ(SAVE_RESULT_CASES_ADDR + 4 * SAVE_RESULT_CODES, SAVE_COMPLETION_CASES_ADDR);
  for (const uint32_t code : {SAVE_RESULT_CODES, SAVE_RESULT_CODES + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    save_module().state = SAVE_DELETING;
    guest_write<double>(OPERATION_TIMER_ADDR, -1.0);  // no timeout
    savelayer_raise(code, 0, 0);
    EXPECT_EQ(savegame_run_operation(), static_cast<uint32_t>(SAVE_DELETING));
    EXPECT_EQ(save_result_words().code, static_cast<int32_t>(code));
    EXPECT_EQ(save_module().state, SAVE_DELETING);
  }
  save_module().state = SAVE_IDLE;
}

// A result code whose case word is 0 (an image without the table) runs nothing, calls no guest code
// and says which code it was; the operation goes on.
TEST_F(SaveDevices, AResultCodeWithAnEmptyCaseWordRunsNothingAndIsReported) {
  plant_completion(SAVE_RESULT_DELETED, 1, 0x2ED3C);
  for (const uint32_t code : {SAVE_RESULT_DELETED, SAVE_RESULT_WRITTEN}) {
    SCOPED_TRACE(code);
    guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, 0);
    save_module().state = SAVE_DELETING;
    guest_write<double>(OPERATION_TIMER_ADDR, -1.0);  // no timeout
    savelayer_raise(code, 0, 0);
    LogCapture log;
    EXPECT_EQ(savegame_run_operation(), static_cast<uint32_t>(SAVE_DELETING));
    EXPECT_EQ(save_module().state, SAVE_DELETING);
    EXPECT_EQ(log.count("the save result table holds no case for " + std::to_string(code) + ":"), 1u);
    EXPECT_EQ(log.count("[ICALL]"), 0u);
  }
  save_module().state = SAVE_IDLE;
}

// The module's start scans every device and starts the count of steps between the save layer's
// device polls at 0: each step of the operation counts one more, and the sixth polls and starts
// again.
TEST_F(SaveDevices, TheModulesStartBeginsTheStepsBetweenDevicePollsAtZero) {
  save_result_words().poll_counter = 3;
  savegame_module_start();
  EXPECT_EQ(save_result_words().poll_counter, 0);
  std::vector<int32_t> counts;
  for (int i = 0; i < 7; ++i) {
    savegame_run_operation();
    counts.push_back(save_result_words().poll_counter);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 1}));
  save_module().state = SAVE_IDLE;
}

}  // namespace
