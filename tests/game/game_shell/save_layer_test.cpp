// The save layer over the system library's save games: listing, signed reads, writes with their
// display names, failures and their results, device numbers from the caller, and a write that
// dies between its temporary file and the move into place.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/save_devices.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/system_library_routines.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "kernel/kernel_rtl.h"
#include "tests/game/system_library/system_library_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/stack_frame_guard.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* CHILD_DIR_SETTING = "VEXLIN_TEST_SAVE_CHILD_DIR";

class SaveLayer : public SystemLibraryTest {
 protected:
  void SetUp() override {
    SystemLibraryTest::SetUp();
    save_layer_reset();
    init_save_games();
    ASSERT_NE(save_layer_state().devices, 0u);
    at(10, 5);
  }
  void TearDown() override {
    save_layer_reset();
    SystemLibraryTest::TearDown();
  }
  static SaveLayerDevice& device(uint32_t n) {
    return guest_ref<SaveLayerDevice>(save_layer_state().devices + n * sizeof(SaveLayerDevice));
  }
  // New saves are named at hour:minute.
  static void at(uint16_t hour, uint16_t minute) {
    SystemTimeRecord t{2026, 12, 5, 18, hour, minute, 7, 0};
    savelayer_local_time_for_tests(&t);
  }
  static uint32_t take(uint32_t& status, uint32_t& value) {
    const uint32_t s = guest_alloc(4), v = guest_alloc(4);
    const uint32_t code = savelayer_take_result(s, v);
    status = guest_read<uint32_t>(s);
    value = guest_read<uint32_t>(v);
    return code;
  }
  static uint32_t take() {
    uint32_t s, v;
    return take(s, v);
  }
  uint32_t write(const std::string& name, const std::string& data) {
    return savelayer_write_save(0, text(name), 0, text(data), static_cast<uint32_t>(data.size()));
  }
  // Lists device 0 and gives the index of the save named `name` (-1 when not listed; a device
  // without saves lists nothing and reports a failure).
  static int index_of(const std::string& name) {
    const uint32_t listed = savelayer_enumerate(0);
    EXPECT_EQ(take(), SAVE_RESULT_ENUMERATED);
    if (!listed) return -1;
    for (int i = 0; i < device(0).save_count; ++i)
      if (name == device(0).entries[i].name) return i;
    return -1;
  }
  // Reads save `index` expecting `size` bytes; the bytes read, or "<failed>".
  static std::string read(int index, uint32_t size) {
    const uint32_t buffer = guest_alloc(size + 1);
    if (!savelayer_read_save(0, static_cast<uint32_t>(index), buffer, size)) return "<failed>";
    return std::string(reinterpret_cast<char*>(g2h(buffer)), size);
  }
  fs::path user_data() const { return save_ / "UserData"; }
  size_t save_folders() const {
    size_t n = 0;
    std::error_code ec;
    if (fs::is_directory(user_data(), ec))
      for (const auto& e : fs::directory_iterator(user_data())) n += e.is_directory() ? 1 : 0;
    return n;
  }
};

TEST_F(SaveLayer, FortySavesListThirtyThreeWithNamesAndMissingDataFiles) {
  const uint32_t path = guest_alloc(260);
  for (int i = 0; i < 40; ++i) {
    std::u16string name = u"Slot ";
    name.push_back(static_cast<char16_t>(u'A' + i % 26));
    name.push_back(static_cast<char16_t>(u'a' + i / 26));
    if (i == 0) name += u"\u0416";  // above 0xFF: narrowed to 0x01
    ASSERT_EQ(call(sysapi_create_save_game_routine_word(), text("U:\\"), wtext(name), CREATE_NEW, 0, path, 260), 0u);
  }
  EXPECT_EQ(savelayer_enumerate(0), 1u);
  uint32_t status = 0, value = 99;
  EXPECT_EQ(take(status, value), SAVE_RESULT_ENUMERATED);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(device(0).save_count, 33);
  EXPECT_EQ(savelayer_save_count(0), 33u);
  std::set<std::string> names;
  for (int i = 0; i < 33; ++i) {
    names.insert(device(0).entries[i].name);
    EXPECT_EQ(device(0).entries[i].data_size, -24) << i;  // no data file
    EXPECT_EQ(device(0).entries[i].hour, 0) << i;
  }
  EXPECT_EQ(names.size(), 33u);
  EXPECT_EQ(names.count("Slot Aa\x01"), 1u);
  // The listing records are kept as the library gave them.
  EXPECT_EQ(std::u16string(device(0).find_records[0].save_name), u"Slot Aa\u0416");
  const uint32_t out = guest_alloc(sizeof(SaveEntry));
  EXPECT_EQ(savelayer_save_entry(0, 32, out), 1u);
  EXPECT_EQ(guest_read<SaveEntry>(out).data_size, -24);
  EXPECT_EQ(savelayer_save_entry(0, 33, out), 0u);  // past the listing
}

TEST_F(SaveLayer, WrittenSaveListsReadsBackAndFailsOnDamage) {
  const std::string data = "level 7, 3 lives, 12345 points";
  EXPECT_EQ(write("Campaign", data), 1u);
  uint32_t status = 0, value = 7;
  EXPECT_EQ(take(status, value), SAVE_RESULT_WRITTEN);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(value, 0u);
  const int i = index_of("Campaign:10:05 AM");
  ASSERT_GE(i, 0);
  const SaveEntry& e = device(0).entries[i];
  EXPECT_EQ(e.data_size, static_cast<int32_t>(data.size()));
  EXPECT_GE(e.year, 2026);
  EXPECT_GE(e.month, 1);
  EXPECT_EQ(read(i, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(take(status, value), SAVE_RESULT_READ);
  EXPECT_EQ(status, 1u);

  // A size other than the header's fails without reading; so does a save not in the listing.
  EXPECT_EQ(read(i, static_cast<uint32_t>(data.size()) - 1), "<failed>");
  EXPECT_EQ(take(status, value), SAVE_RESULT_READ_FAILED);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(read(device(0).save_count, static_cast<uint32_t>(data.size())), "<failed>");
  EXPECT_EQ(take(), SAVE_RESULT_READ_FAILED);

  // One changed data byte: the signature no longer matches.
  const fs::path file = user_data() / save_folder_name(u"Campaign:10:05 AM") / SAVE_DATA_FILE;
  std::string bytes = read_host(file);
  ASSERT_EQ(bytes.size(), 24 + data.size());
  bytes[24 + 3] ^= 0x20;
  write_host(file, bytes);
  EXPECT_EQ(read(i, static_cast<uint32_t>(data.size())), "<failed>");
  EXPECT_EQ(take(), SAVE_RESULT_READ_FAILED);
  // A header cut short fails too.
  write_host(file, bytes.substr(0, 20));
  EXPECT_EQ(read(i, static_cast<uint32_t>(data.size())), "<failed>");
  EXPECT_EQ(take(), SAVE_RESULT_READ_FAILED);

  // Deleting reports status 0 and empties the listing.
  EXPECT_EQ(savelayer_delete_save(0, static_cast<uint32_t>(i)), 0u);
  EXPECT_EQ(take(status, value), SAVE_RESULT_DELETED);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(device(0).save_count, 0);
  EXPECT_EQ(save_folders(), 0u);
}

// A data file shorter than its header says fails the read, even when the bytes it lacks are zeros
// that the zeroed buffer already holds (so the signature over the buffer would still match). The
// write and the reads keep their status words to themselves: nothing goes into the null page.
TEST_F(SaveLayer, ADataFileCutShortFailsTheRead) {
  const uint8_t data[12] = {'l', 'i', 'v', 'e', 's', ' ', '3', '!', 0, 0, 0, 0};
  const uint32_t guest_data = guest_alloc(sizeof data);
  std::memcpy(g2h(guest_data), data, sizeof data);
  const std::vector<uint8_t> zero(64, 0);
  std::memset(g2h(0), 0, 64);
  EXPECT_EQ(savelayer_write_save(0, text("Short"), 0, guest_data, sizeof data), 1u);
  EXPECT_EQ(take(), SAVE_RESULT_WRITTEN);
  EXPECT_EQ(std::memcmp(g2h(0), zero.data(), zero.size()), 0) << "the write's status words";
  const int i = index_of("Short:10:05 AM");
  ASSERT_GE(i, 0);
  const fs::path file = user_data() / save_folder_name(u"Short:10:05 AM") / SAVE_DATA_FILE;
  const std::string bytes = read_host(file);
  ASSERT_EQ(bytes.size(), 24 + sizeof data);
  for (const size_t cut : {0u, 4u}) {
    SCOPED_TRACE(cut);
    write_host(file, bytes.substr(0, bytes.size() - cut));
    const uint32_t buffer = guest_alloc(sizeof data);
    std::memset(g2h(buffer), 0, sizeof data);
    std::memset(g2h(0), 0, 64);
    EXPECT_EQ(savelayer_read_save(0, static_cast<uint32_t>(i), buffer, sizeof data), cut ? 0u : 1u);
    EXPECT_EQ(take(), cut ? SAVE_RESULT_READ_FAILED : SAVE_RESULT_READ);
    EXPECT_EQ(std::memcmp(g2h(0), zero.data(), zero.size()), 0);
  }
}

TEST_F(SaveLayer, DisplayNameShowsTheTwelveHourClock) {
  struct Case {
    uint16_t hour, minute;
    const char* name;
  };
  const Case cases[] = {
      {10, 5, "P:10:05 AM"}, {11, 59, "P:11:59 AM"}, {12, 30, "P:12:30 PM"},
      {13, 5, "P:1:05 PM"},  {0, 15, "P:12:15 AM"},  {9, 41, "P:09:41 AM"},
      {23, 0, "P:11:00 PM"}, {14, 10, "P:2:10 PM"},  {8, 9, "P:08:09 AM"},
  };
  for (const Case& c : cases) {
    at(c.hour, c.minute);
    ASSERT_EQ(write("P", "x"), 1u) << c.name;
    EXPECT_GE(index_of(c.name), 0) << c.name;
  }
}

// Under a stack guard: a read past the marker's text would see the guard's pattern in place of
// its terminator.
TEST_F(SaveLayer, EqualNamesGetMarkersUntilTheNameBufferIsFull) {
  StackFrameGuard guard;
  EXPECT_EQ(write("Run", "one"), 1u);
  EXPECT_GE(index_of("Run:10:05 AM"), 0);
  EXPECT_EQ(write("Run", "two"), 1u);
  EXPECT_GE(index_of("Run:10:05 AM+"), 0);
  // Names compare up to their terminators only: what the listing's record holds behind its name
  // does not make an equal name differ.
  for (int n = 0; n < device(0).save_count; ++n) {
    char16_t* listed = device(0).find_records[n].save_name;
    const size_t end = std::u16string(listed).size();
    for (size_t k = end + 1; k < end + 6; ++k) listed[k] = u'Z';
  }
  // The walk starts again after each marker: with "+" and "++" listed the next gets "+++".
  EXPECT_EQ(write("Run", "three"), 1u);
  const int i = index_of("Run:10:05 AM++");
  ASSERT_GE(i, 0);
  EXPECT_EQ(read(i, 5), "three");

  // A name that fills the buffer gets no marker beyond it: the write fails and makes nothing.
  const std::string long_name(115, 'L');  // 115 + ":10:05 AM" = 124 characters
  for (const char* data : {"a", "b", "c", "d"}) {  // the last gets 127 characters
    index_of("");
    EXPECT_EQ(write(long_name, data), 1u) << data;
  }
  ASSERT_GE(index_of(long_name + ":10:05 AM+++"), 0);
  const size_t folders = save_folders();
  LogCapture log;
  EXPECT_EQ(write(long_name, "e"), 0u);
  uint32_t status = 1, value = 9;
  EXPECT_EQ(take(status, value), SAVE_RESULT_WRITE_FAILED);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(log.count("no unique name"), 1u);
  EXPECT_EQ(save_folders(), folders);
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
}

// Each part of the display name is added while the name leaves room for one more character and
// its terminator, cut to that room: a name two characters short of full still gets the first
// character of the day half.
TEST_F(SaveLayer, TheDisplayNameTakesEachPartWhileOneCharacterFits) {
  const std::string name(120, 'N');  // 120 + ":10:05" = 126 characters before the day half
  EXPECT_EQ(write(name, "data"), 1u);
  savelayer_enumerate(0);
  EXPECT_EQ(take(), SAVE_RESULT_ENUMERATED);
  ASSERT_EQ(device(0).save_count, 1);
  EXPECT_EQ(std::string(device(0).entries[0].name), name + ":10:05 ");
}

// The marker is for a name the listing holds now: a save deleted since, though the listing's
// record past its end still names it, leaves the name free.
TEST_F(SaveLayer, ADeletedSavesNameIsFreeAgainWithoutAMarker) {
  EXPECT_EQ(write("Kept", "one"), 1u);
  EXPECT_EQ(write("Gone", "two"), 1u);
  const int gone = index_of("Gone:10:05 AM");
  ASSERT_GE(gone, 0);
  ASSERT_EQ(device(0).save_count, 2);
  savelayer_delete_save(0, static_cast<uint32_t>(gone));
  EXPECT_EQ(take(), SAVE_RESULT_DELETED);
  ASSERT_GE(index_of("Kept:10:05 AM"), 0);
  ASSERT_EQ(device(0).save_count, 1);
  EXPECT_EQ(write("Gone", "three"), 1u);
  const int again = index_of("Gone:10:05 AM");
  ASSERT_GE(again, 0);
  EXPECT_EQ(read(again, 5), "three");
  EXPECT_EQ(index_of("Gone:10:05 AM+"), -1);
}

TEST_F(SaveLayer, WriteWithoutSignatureFailsWithAResultAndLeavesNoFolder) {
  // Every signature context taken: the save could never verify, so it is not written.
  std::vector<uint32_t> held;
  for (int n = 0; n < 1000; ++n) {
    const uint32_t c = sysapi_signature_begin(0);
    if (c == 0xFFFFFFFFu) break;
    held.push_back(c);
  }
  ASSERT_LT(held.size(), 1000u);
  set_last_error(0);
  EXPECT_EQ(write("Lost", "data"), 0u);
  uint32_t status = 1, value = 9;
  EXPECT_EQ(take(status, value), SAVE_RESULT_WRITE_FAILED);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(save_folders(), 0u);
  EXPECT_EQ(index_of("Lost:10:05 AM"), -1);
}

// The data written but not moved into place (a folder stands where the data file goes): the write
// fails with the close's own error, not one of its making.
TEST_F(SaveLayer, AWriteWhoseMoveFailsReportsTheClosesError) {
  static fs::path blocked;
  blocked = user_data() / save_folder_name(u"Moved:10:05 AM") / SAVE_DATA_FILE;
  savelayer_before_commit_for_tests([] { write_host(blocked / "in_the_way.bin", "x"); });
  LogCapture log;
  EXPECT_EQ(write("Moved", "never in place"), 0u);
  savelayer_before_commit_for_tests(nullptr);
  EXPECT_EQ(get_last_error(), ERROR_ACCESS_DENIED);
  uint32_t status = 1, value = 9;
  EXPECT_EQ(take(status, value), SAVE_RESULT_WRITE_FAILED);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(log.count("could not move"), 1u);
}

TEST_F(SaveLayer, FailedCreateKeepsTheFolderItFoundAndReportsEachFailure) {
  // The folder the new save would take already exists (not listed): creating fails, and the
  // folder that was there stays.
  const fs::path taken = user_data() / save_folder_name(u"Old:10:05 AM");
  write_host(taken / "keep.bin", "keep");
  EXPECT_EQ(write("Old", "new data"), 0u);
  EXPECT_EQ(take(), SAVE_RESULT_WRITE_FAILED);
  EXPECT_EQ(read_host(taken / "keep.bin"), "keep");

  // A write of no bytes could never be read back.
  EXPECT_EQ(savelayer_write_save(0, text("Empty"), 0, text(""), 0), 0u);
  EXPECT_EQ(take(), SAVE_RESULT_WRITE_FAILED);
  EXPECT_EQ(save_folders(), 1u);
}

// A mounted unit's name comes narrowed and cut to 31 characters and its terminator (the 33-byte
// buffer's last byte left alone), characters past 0xFF as 0x01; an unmounted unit, or one whose name finds no room on
// the guest stack, gives none.
TEST_F(SaveLayer, AMountedUnitsNameIsNarrowedAndCutToItsBuffer) {
  const uint32_t out = guest_alloc(40);
  struct Case {
    std::u16string name;
    std::string narrowed;
  };
  const Case cases[] = {
      {std::u16string(40, u'n'), std::string(31, 'n')},
      {u"Unit \u0416 one", "Unit \x01 one"},
      {std::u16string(31, u'q'), std::string(31, 'q')},
      {u"", ""},
  };
  SaveLayerDevice& unit = device(2);
  unit.drive = 'G';
  unit.is_hard_disk = 0;
  unit.mounted = 1;
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 1u << ('G' - 'F'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrowed);
    std::memset(g2h(out), 0x7E, 40);
    memory_unit_set_name('G', c.name);
    StackFrameGuard guard;  // the wide name stays inside its scratch block
    EXPECT_EQ(savelayer_device_name(2, out), 1u);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(out))), c.narrowed);
    for (uint32_t i = static_cast<uint32_t>(c.narrowed.size()) + 1; i < 40; ++i)
      EXPECT_EQ(guest_read<uint8_t>(out + i), 0x7Eu) << "byte " << i;
  }
  // Without room on the guest stack for the wide name the query gives none and leaves the buffer.
  std::memset(g2h(out), 0x7E, 40);
  {
    FailingGuestAllocation no_stack(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(savelayer_device_name(2, out), 0u);
    EXPECT_EQ(no_stack.failed(), 1u);
  }
  EXPECT_EQ(guest_read<uint8_t>(out), 0x7Eu);
  unit.mounted = 0;
  EXPECT_EQ(savelayer_device_name(2, out), 0u);
}

TEST_F(SaveLayer, DeviceNumbersAndIndicesOutsideTheTableAreRefused) {
  LogCapture log;
  const uint32_t buffer = guest_alloc(16), out = guest_alloc(sizeof(SaveEntry));
  struct Device {
    uint32_t number;
    uint32_t ready;
  };
  for (const Device d : {Device{1, 0}, Device{9, 0}, Device{0x7FFFFFFF, 0}, Device{0xFFFFFFFF, 0}}) {
    EXPECT_EQ(savelayer_device_ready(d.number), d.ready);
    EXPECT_EQ(savelayer_device_state(d.number), 0u);
    EXPECT_EQ(savelayer_device_free_bytes(d.number), 0u);
    EXPECT_EQ(savelayer_device_blocks(d.number), 0u);
    EXPECT_EQ(savelayer_save_count(d.number), 0u);
    EXPECT_EQ(savelayer_save_entry(d.number, 0, out), 0u);
    EXPECT_EQ(savelayer_device_name(d.number, buffer), 0u);
    EXPECT_EQ(savelayer_enumerate(d.number), 0u);
    uint32_t status = 1, value = 0;
    EXPECT_EQ(take(status, value), SAVE_RESULT_ENUMERATED);
    EXPECT_EQ(value, d.number);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(savelayer_read_save(d.number, 0, buffer, 4), 0u);
    EXPECT_EQ(take(), SAVE_RESULT_READ_FAILED);
    EXPECT_EQ(savelayer_write_save(d.number, text("X"), 0, buffer, 4), 0u);
    EXPECT_EQ(take(), d.number < SAVE_DEVICE_TOTAL ? SAVE_RESULT_DEVICE_GONE : SAVE_RESULT_WRITE_FAILED);
    EXPECT_EQ(savelayer_delete_save(d.number, 0), 0u);
    EXPECT_EQ(take(), 0u);  // nothing raised
  }
  EXPECT_TRUE(log.contains("device 9 is not in the table"));
  // Of the many refusals above only the first eight are told.
  EXPECT_EQ(log.count("is not in the table of 9 devices; nothing done"), 8u);
  // The hard disk: present, a free-space figure, no unit name.
  EXPECT_EQ(savelayer_device_count(), 9u);
  EXPECT_EQ(savelayer_device_state(0), 1u);
  EXPECT_EQ(savelayer_device_name(0, buffer), 0u);
  EXPECT_EQ(std::string(device(0).root), "U:\\");
  // Indices past the listing read and delete nothing.
  ASSERT_EQ(write("Keep", "kept"), 1u);
  const int i = index_of("Keep:10:05 AM");
  ASSERT_EQ(i, 0);
  EXPECT_EQ(savelayer_read_save(0, 5000, buffer, 4), 0u);
  EXPECT_EQ(savelayer_delete_save(0, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(take(), SAVE_RESULT_DELETED);
  EXPECT_EQ(index_of("Keep:10:05 AM"), 0);
  EXPECT_EQ(read(0, 4), "kept");
}

TEST_F(SaveLayer, TakeResultWithNothingPendingStillWritesStatusAndValue) {
  savelayer_raise(SAVE_RESULT_INSERTED, 3, 1);
  uint32_t status = 0, value = 0;
  EXPECT_EQ(take(status, value), SAVE_RESULT_INSERTED);
  EXPECT_EQ(take(status, value), 0u);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(value, 3u);
}

// Every poll marks the layer's status a success, whether it reports a change or not: after a
// failed operation (status 0) the poll that finds its result still pending, and one with nothing
// to report, both leave status 1 with the failed operation's value.
TEST_F(SaveLayer, APollMarksTheStatusASuccessWithOrWithoutAReport) {
  for (const bool taken_first : {false, true}) {
    SCOPED_TRACE(taken_first);
    savelayer_raise(SAVE_RESULT_WRITE_FAILED, 5, 0);
    uint32_t status = 1, value = 0;
    if (taken_first) {
      ASSERT_EQ(take(status, value), SAVE_RESULT_WRITE_FAILED);
      ASSERT_EQ(status, 0u);
    }
    EXPECT_EQ(savelayer_poll_devices(), 1u);
    EXPECT_EQ(take(status, value), taken_first ? 0u : SAVE_RESULT_WRITE_FAILED);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(value, 5u);
  }
}

// Memory units whose arrival or departure waits are reported one a poll, arrivals first, each
// kind lowest position first (position p is bit p / 2, plus 16 for the upper slot), as device
// numbers from 1.
TEST_F(SaveLayer, WaitingUnitChangesAreReportedOneAPollLowestPositionFirst) {
  save_layer_state().pending_insertions = 0x00040001;  // positions 5 and 0
  save_layer_state().pending_removals = 0x00080002;    // positions 7 and 2
  struct Raised {
    uint32_t code, device;
  };
  for (const Raised& r : {Raised{SAVE_RESULT_INSERTED, 1}, Raised{SAVE_RESULT_INSERTED, 6},
                          Raised{SAVE_RESULT_REMOVED, 3}, Raised{SAVE_RESULT_REMOVED, 8}}) {
    SCOPED_TRACE(r.device);
    EXPECT_EQ(savelayer_poll_devices(), 1u);
    uint32_t status = 0, value = 0;
    EXPECT_EQ(take(status, value), r.code);
    EXPECT_EQ(value, r.device);
  }
  EXPECT_EQ(savelayer_poll_devices(), 1u);
  EXPECT_EQ(take(), 0u);
  // Waiting arrivals and departures only at bits of no position (a fifth port, either slot) are
  // dropped without a report, at this poll and the next.
  save_layer_state().pending_insertions = 0x00100010;
  save_layer_state().pending_removals = 0x00100010;
  for (int poll = 0; poll < 2; ++poll) {
    SCOPED_TRACE(poll);
    EXPECT_EQ(savelayer_poll_devices(), 1u);
    EXPECT_EQ(take(), 0u);
    EXPECT_EQ(save_layer_state().pending_insertions, 0u);
    EXPECT_EQ(save_layer_state().pending_removals, 0u);
  }
}

// Arrivals and departures at bits of no position (a fifth port, either slot) bring up and clear
// no memory unit: their records stay as they were, and so do the bytes after the last of them
// (the hard disk's record, first, only has its space refreshed).
TEST_F(SaveLayer, ChangesAtBitsOfNoPositionTouchNoDeviceRecord) {
  const uint32_t records = save_layer_state().devices + static_cast<uint32_t>(sizeof(SaveLayerDevice));
  const uint32_t span = SAVE_DEVICE_TOTAL * static_cast<uint32_t>(sizeof(SaveLayerDevice));
  const std::vector<uint8_t> before(g2h(records), g2h(records) + span);
  for (const uint32_t bits : {0x00000010u, 0x00100000u}) {
    SCOPED_TRACE(bits);
    savelayer_apply_changes(bits, 0);
    savelayer_apply_changes(0, bits);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g2h(records)));
  }
}

// An arriving memory unit brings up its position's record (device p + 1): present, at port p / 2
// and slot p % 2, and mounted through the USB stack. Here the mount fails (at position 5 its
// letter is taken already): the record keeps the error and stays unmounted, and no other record
// changes. Its departure clears the record. A mount of the hard disk, of a mounted or of an absent
// unit does nothing.
TEST_F(SaveLayer, AnArrivingUnitIsBroughtUpAtItsPositionAndItsDepartureClearsIt) {
  RtlInitializeCriticalSection(usb::MU_MOUNT_LOCK);  // the image holds it ready
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 1u << ('K' - 'F'));
  const std::vector<uint8_t> zeros(sizeof(SaveLayerDevice), 0);
  const auto cleared = [&](uint32_t n) {
    return std::equal(zeros.begin(), zeros.end(), reinterpret_cast<const uint8_t*>(&device(n)));
  };
  // Position 5 (port 2, upper slot), the first and the last.
  for (const uint32_t P : {5u, 0u, MEMORY_UNIT_POSITIONS - 1}) {
    SCOPED_TRACE(P);
    const uint32_t BIT = 1u << ((P & 1) * 16 + P / 2);
    savelayer_apply_changes(BIT, 0);
    const SaveLayerDevice& d = device(P + 1);
    EXPECT_EQ(d.present, 1u);
    EXPECT_EQ(d.port, P / 2);
    EXPECT_EQ(d.slot, P % 2);
    EXPECT_EQ(d.mounted, 0u);
    if (P == 5) {
      EXPECT_EQ(d.mount_error, 85u);  // the letter is assigned already
    } else {
      EXPECT_NE(d.mount_error, 0u);  // no unit behind the USB stack's port
    }
    for (uint32_t n = 1; n <= MEMORY_UNIT_POSITIONS; ++n) {
      if (n != P + 1) {
        EXPECT_TRUE(cleared(n)) << n;
      }
    }
    savelayer_apply_changes(0, BIT);
    EXPECT_TRUE(cleared(P + 1));
  }
  // No mount for the hard disk, a unit mounted already or one not present.
  const uint32_t base = save_layer_state().devices;
  const SaveLayerDevice disk = device(0);
  EXPECT_EQ(savelayer_mount(base), 0u);
  EXPECT_EQ(std::memcmp(&disk, &device(0), sizeof disk), 0);
  device(2).present = 1;
  device(2).mounted = 1;
  EXPECT_EQ(savelayer_mount(base + 2 * sizeof(SaveLayerDevice)), 0u);
  EXPECT_EQ(device(2).mount_error, 0u);
  EXPECT_EQ(savelayer_mount(base + 3 * sizeof(SaveLayerDevice)), 0u);
  EXPECT_TRUE(cleared(3));
  device(2) = SaveLayerDevice{};
}

// Unmounting all clears the record of every memory unit, the first and the last among them, and
// drops the changes waiting to be reported; the hard disk's record stays.
TEST_F(SaveLayer, UnmountingAllClearsEveryMemoryUnitsRecord) {
  for (const uint32_t n : {1u, 4u, MEMORY_UNIT_POSITIONS}) {
    device(n).present = 1;
    device(n).drive = static_cast<uint8_t>('E' + n);
  }
  const uint32_t disk_clusters = device(0).cluster_bytes;
  save_layer_state().pending_insertions = 0x00010001;
  save_layer_state().pending_removals = 0x00080000;
  savelayer_unmount_all();
  const std::vector<uint8_t> zeros(sizeof(SaveLayerDevice), 0);
  for (uint32_t n = 1; n <= MEMORY_UNIT_POSITIONS; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), reinterpret_cast<const uint8_t*>(&device(n))));
  }
  EXPECT_EQ(device(0).cluster_bytes, disk_clusters);
  EXPECT_EQ(save_layer_state().pending_insertions, 0u);
  EXPECT_EQ(save_layer_state().pending_removals, 0u);
}

// A save's data file is read only for a save in the device's listing: one past the last listed,
// or any index of a device that lists none, gives a size of 0 with a log line.
TEST_F(SaveLayer, TheDataFileOfAnUnlistedSaveIsNotRead) {
  LogCapture log;
  EXPECT_EQ(savelayer_read_entry_file(0, 0), 0u);  // nothing listed yet
  // An entry of an empty listing is refused without a line of its own.
  const uint32_t out = guest_alloc(sizeof(SaveEntry));
  EXPECT_EQ(savelayer_save_entry(0, 0, out), 0u);
  EXPECT_EQ(log.count("savelayer_save_entry"), 0u);
  ASSERT_EQ(write("Kept", "twelve bytes"), 1u);
  ASSERT_EQ(index_of("Kept:10:05 AM"), 0);
  EXPECT_GT(savelayer_read_entry_file(0, 0), 0u);
  EXPECT_EQ(savelayer_read_entry_file(0, 1), 0u);
  EXPECT_EQ(log.count("is not in its listing"), 2u);
  // Without room on the guest stack for any of the read's own words (the path, the size, the
  // three times and their calendar forms) a listed save's file is not read either.
  for (uint32_t nth = 1; nth <= 5; ++nth) {
    const FailingGuestAllocation no_stack(nth, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(savelayer_read_entry_file(0, 0), 0u) << nth;
    EXPECT_EQ(no_stack.failed(), 1u) << nth;
  }
}

TEST_F(SaveLayer, FirstPollAfterAScanReportsTheHardDisk) {
  savelayer_scan_devices();
  EXPECT_EQ(take(), 0u);  // the scan raises nothing
  EXPECT_EQ(savelayer_poll_devices(), 1u);
  uint32_t status = 0, value = 9;
  EXPECT_EQ(take(status, value), SAVE_RESULT_INSERTED);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(savelayer_poll_devices(), 1u);
  EXPECT_EQ(take(), 0u);
  EXPECT_GT(device(0).cluster_bytes, 0u);
  EXPECT_EQ(savelayer_device_blocks(0), 2 * device(0).cluster_bytes + 4120);
}

#if !defined(_WIN32)
// Run by WriteStoppedBeforeItsMoveKeepsThePreviousSave in a child process of its own: writes a
// save over the parent's folders and stops itself once the data is in the temporary file.
TEST_F(SaveLayer, DISABLED_ChildStopsBetweenTemporaryFileAndMove) {
  const char* dir = std::getenv(CHILD_DIR_SETTING);
  if (!dir) GTEST_SKIP() << "run by its parent test";
  ASSERT_TRUE(kernel_paths_init(path_text(fs::path(dir) / "game_files"), path_text(fs::path(dir) / "SaveData")));
  folder_.reset();  // the fixture's own folder, unused from here: the parent kills this process
  index_of("");
  savelayer_before_commit_for_tests([] {
    std::raise(SIGSTOP);
    std::_Exit(3);  // never reached: the parent kills the stopped child
  });
  write("Campaign", "second save, never committed");
  std::_Exit(4);
}

TEST_F(SaveLayer, WriteStoppedBeforeItsMoveKeepsThePreviousSave) {
  const std::string first = "first save data";
  ASSERT_EQ(write("Campaign", first), 1u);
  ASSERT_EQ(index_of("Campaign:10:05 AM"), 0);

  ASSERT_EQ(::setenv(CHILD_DIR_SETTING, path_text(root_).c_str(), 1), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child runs its one test whatever share of the tests the parent was given to run.
    for (const char* sharding : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
      ::unsetenv(sharding);
    ::execl("/proc/self/exe", "vexlin_tests", "--gtest_filter=SaveLayer.DISABLED_ChildStopsBetweenTemporaryFileAndMove",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::unsetenv(CHILD_DIR_SETTING);
  ASSERT_GT(child, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(st)) << "child ended with " << st;
  // Stopped with the new save's data in its temporary file only.
  const fs::path second = user_data() / save_folder_name(u"Campaign:10:05 AM+");
  EXPECT_TRUE(fs::exists(second / (std::string(SAVE_DATA_FILE) + ".~new")));
  EXPECT_FALSE(fs::exists(second / SAVE_DATA_FILE));
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFSIGNALED(st));

  // Listed again: the first save reads back whole; the unfinished one is listed without data
  // and does not read.
  const int i = index_of("Campaign:10:05 AM");
  ASSERT_GE(i, 0);
  EXPECT_EQ(read(i, static_cast<uint32_t>(first.size())), first);
  const int j = index_of("Campaign:10:05 AM+");
  ASSERT_GE(j, 0);
  EXPECT_EQ(device(0).entries[j].data_size, -24);
  EXPECT_EQ(read(j, 28), "<failed>");
}
#endif

}  // namespace

// Asking for room on the hard disk leaves for the system image with the launch data it reads:
// reason 2, the hard disk's letter and the blocks to free.
using SystemImageLaunch = SystemLibraryTest;
TEST_F(SystemImageLaunch, TheLaunchDataNamesTheHardDiskAndTheBlocksNeeded) {
  for (const uint32_t count : {37u, 1200u}) {
    SCOPED_TRACE(count);
    launch_system_image(count);
    const LaunchRequest& req = sysapi_last_launch();
    EXPECT_TRUE(req.made);
    EXPECT_TRUE(req.path.empty());
    EXPECT_EQ(req.data.words[0], 2u);
    EXPECT_EQ(req.data.words[1], 0u);
    EXPECT_EQ(req.data.words[2], static_cast<uint32_t>(HARD_DISK_DRIVE));
    EXPECT_EQ(req.data.words[3], count);
  }
}
