// The system library's calls when the guest stack cannot give them their scratch records (the
// attribute, status and out-words they hand the kernel by address): each such call fails with its
// own result and last error, logs the stack's line, and leaves files, positions, links and out
// records as they were.
#include <gtest/gtest.h>

#include <functional>

#include "game/system_library/system_library_routines.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_window.h"
#include "tests/game/system_library/system_library_fixture.h"
#include "tests/support/failing_allocation.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t SHARE_READ = 1;
constexpr uint32_t NO_ERROR_WORD = 0xFFFFFFFFu;  // the call sets no last error on this path
constexpr uint32_t ANY_ERROR = 0xFFFFFFFEu;      // the call gives no error word of its own

using Kind = FailingGuestAllocation::Kind;

class ScratchFailure : public SystemLibraryTest {
 protected:
  uint32_t open(const std::string& path, uint32_t disposition, uint32_t access = GENERIC_READ) {
    return call(guest_addr::sysapi_open_file, text(path), access, SHARE_READ, 0, disposition, 0x80, 0);
  }
  uint32_t position(uint32_t h) { return call(guest_addr::sysapi_set_file_pointer, h, 0, 0, FILE_CURRENT); }
  bool x_linked() {
    TranslatedPath tp;
    return kernel_translate_path("X:\\slot.dat", tp) == PathResult::Ok;
  }
  uint32_t map_x() {
    return call(guest_addr::sysapi_map_drive_to_title_dir, text("\\??\\X:"), text("\\Device\\Harddisk0\\Partition1\\"),
                text("4d530042"), 1, wtext(u"Title"), 0);
  }
};

TEST_F(ScratchFailure, EachScratchRecordThatCannotBeHadFailsItsCallWithItsOwnResult) {
  plant_bytes(DRIVE_LINK_FORMAT_ADDR, "\\??\\%c:", 8);
  const uint32_t h = open("D:\\media\\Data.bin", OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 6, 0, FILE_BEGIN), 6u);  // off the start
  const uint32_t buf = guest_alloc(16), got = guest_alloc(4), out = guest_alloc(40);
  const uint32_t when = guest_alloc(8);
  guest_write<uint64_t>(when, 133536879302500000ull);
  const fs::path created = save_ / "fresh.dat";
  struct Case {
    const char* name;
    std::function<uint32_t()> run;
    uint32_t frames;  // scratch records the call takes from the guest stack
    uint32_t failed, error;
    std::function<void()> unchanged;  // what a failed call must have left alone
  };
  const auto kept_position = [&] { EXPECT_EQ(position(h), 6u); };
  const auto out_untouched = [&] {
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(guest_read<uint8_t>(out + i), 0xA5u) << "byte " << i;
  };
  const Case cases[] = {
      {"open an existing file", [&] { return open("D:\\media\\Data.bin", OPEN_EXISTING); }, 5, INVALID_HANDLE_VALUE,
       ERROR_NOT_ENOUGH_MEMORY, [] {}},
      {"create a save file", [&] { return open("U:\\fresh.dat", CREATE_NEW, GENERIC_WRITE); }, 5, INVALID_HANDLE_VALUE,
       ERROR_NOT_ENOUGH_MEMORY, [&] { EXPECT_FALSE(fs::exists(created)); }},
      {"read", [&] { return call(guest_addr::sysapi_read_file, h, buf, 3, got, 0); }, 1, 0, ERROR_NOT_ENOUGH_MEMORY,
       [&] {
         kept_position();
         EXPECT_EQ(guest_read<uint32_t>(got), 0u);  // no bytes read
       }},
      {"seek from the start", [&] { return call(guest_addr::sysapi_set_file_pointer, h, 2, 0, FILE_BEGIN); }, 2,
       INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY, kept_position},
      {"seek from the end", [&] { return call(guest_addr::sysapi_set_file_pointer, h, -1, 0, FILE_END); }, 4,
       INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY, kept_position},
      {"size", [&] { return call(sysapi_get_file_size_routine_word(), h, out); }, 2, INVALID_HANDLE_VALUE,
       ERROR_NOT_ENOUGH_MEMORY, out_untouched},
      {"64-bit size", [&] { return call(sysapi_get_file_size_ex_routine_word(), h, out); }, 2, 0,
       ERROR_NOT_ENOUGH_MEMORY, out_untouched},
      {"times", [&] { return call(sysapi_get_file_times_routine_word(), h, out, out + 8, out + 16); }, 2, 0,
       ERROR_NOT_ENOUGH_MEMORY, out_untouched},
      {"calendar fields", [&] { return call(sysapi_file_time_to_system_time_routine_word(), when, out); }, 1, 0,
       ERROR_NOT_ENOUGH_MEMORY, out_untouched},
      {"local time",
       [&] {
         call(sysapi_get_local_time_routine_word(), out);
         return guest_read<uint32_t>(out);
       },
       2, 0xA5A5A5A5u, ANY_ERROR, out_untouched},
      {"event", [&] { return call(sysapi_create_event_routine_word(), 0, 1, 0, 0); }, 1, 0, ERROR_NOT_ENOUGH_MEMORY,
       [] {}},
      {"link a drive", [&] { return map_x(); }, 14, STATUS_NO_MEMORY, NO_ERROR_WORD, [&] { EXPECT_FALSE(x_linked()); }},
  };
  // Without a failure each call takes exactly its records, and succeeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingGuestAllocation count(0, Kind::StackFrame);
    std::memset(g2h(out), 0xA5, 40);
    EXPECT_NE(c.run(), c.failed);
    EXPECT_EQ(count.seen(), c.frames);
    fs::remove(created);
    if (x_linked()) {
      EXPECT_EQ(call(guest_addr::sysapi_unmap_drive_letter, 'X'), ERROR_SUCCESS);
    }
    call(guest_addr::sysapi_set_file_pointer, h, 6, 0, FILE_BEGIN);
  }
  // Each of its records refused in turn (every call's first before any call's second, so that
  // each call's first refusal is among the stack's first logged lines).
  for (uint32_t n = 1; n <= 14; ++n) {
    for (const Case& c : cases) {
      if (n > c.frames) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", record " << n);
      std::memset(g2h(out), 0xA5, 40);
      guest_write<uint32_t>(got, 0xA5A5A5A5u);
      set_last_error(0x1234);
      LogCapture log;
      {
        FailingGuestAllocation fail(n, Kind::StackFrame);
        EXPECT_EQ(c.run(), c.failed);
        EXPECT_EQ(fail.failed(), 1u);
      }
      if (c.error != ANY_ERROR) {
        EXPECT_EQ(get_last_error(), c.error == NO_ERROR_WORD ? 0x1234u : c.error);
      }
      if (n == 1) {
        EXPECT_TRUE(log.contains("guest stack frame"));
      }
      c.unchanged();
    }
  }
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
}

// Removing a drive's link needs its name on the guest stack: without it the link and the unit's
// letter stay.
TEST_F(ScratchFailure, ALinkWhoseNameCannotBeHadStays) {
  plant_bytes(DRIVE_LINK_FORMAT_ADDR, "\\??\\%c:", 8);
  ASSERT_EQ(map_x(), 0u);
  plant<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR, 'F');
  for (uint32_t n = 1; n <= 2; ++n) {
    FailingGuestAllocation fail(n, Kind::StackFrame);
    EXPECT_EQ(call(guest_addr::sysapi_unmap_drive_letter, 'X'), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(fail.seen(), 2u);
  }
  EXPECT_TRUE(x_linked());
  EXPECT_EQ(guest_read<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR), 'F');
  EXPECT_EQ(call(guest_addr::sysapi_unmap_drive_letter, 'X'), ERROR_SUCCESS);
  EXPECT_FALSE(x_linked());
}

}  // namespace
