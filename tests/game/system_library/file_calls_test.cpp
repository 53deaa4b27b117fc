// The system library's file calls through the dispatcher, as the game makes them: open, read,
// write, seek, sizes and times on the game and save folders; overlapped reads that complete or
// are cancelled; replacing writes that keep the old file until the new one is whole.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/subsystem_set.h"
#include "game/system_library/system_library_routines.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/guest_heap.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_window.h"
#include "tests/game/system_library/system_library_fixture.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t SHARE_READ = 1;

class FileCalls : public SystemLibraryTest {
 protected:
  uint32_t open(const std::string& path, uint32_t access, uint32_t disposition, uint32_t flags = 0x80) {
    return call(guest_addr::sysapi_open_file, text(path), access, SHARE_READ, 0, disposition, flags, 0);
  }
  std::string guest_bytes(uint32_t addr, uint32_t n) { return std::string(reinterpret_cast<char*>(g2h(addr)), n); }
  // Whether the event handle is signalled now.
  static bool signalled(uint32_t event) {
    const uint32_t zero = guest_alloc(8);  // a relative wait of 0
    return NtWaitForSingleObject(event, 0, zero) == STATUS_SUCCESS;
  }
  uint32_t overlapped_at(uint32_t offset, uint32_t event) {
    const uint32_t ov = guest_alloc(sizeof(OverlappedRecord));
    guest_write<OverlappedRecord>(ov, {0xDEAD, 0xDEAD, offset, 0, event});
    return ov;
  }
};

TEST_F(FileCalls, OpenReadSeekSizesAndTimesOnTheGameFolder) {
  const uint32_t h = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint32_t buf = guest_alloc(16), got = guest_alloc(4);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, got, 0), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 4u);
  EXPECT_EQ(guest_bytes(buf, 4), "0123");
  // A move by 0 from the end gives the length; then back 3 from the end.
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 0, 0, FILE_END), 10u);
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, -3, 0, FILE_END), 7u);
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, -1, 0, FILE_CURRENT), 6u);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 16, got, 0), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 4u);
  EXPECT_EQ(guest_bytes(buf, 4), "6789");
  // A read at the end succeeds with 0 bytes.
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 16, got, 0), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 0u);
  // A buffer that does not lie in guest memory fails the read: nothing read, a bad parameter.
  plant<uint32_t>(got, 0xDEAD);
  set_last_error(0);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, 0x7F000000u, 4, got, 0), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(guest_read<uint32_t>(got), 0u);
  // A seek before the start fails and leaves the position.
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, -11, 0, FILE_CURRENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(get_last_error(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 0, 0, FILE_CURRENT), 10u);
  // With a high word the move is 64 bits wide: all ones above -4 is a move back by 4, and the
  // high word of the new position is written back.
  const uint32_t high = guest_alloc(4);
  plant<uint32_t>(high, 0xFFFFFFFFu);
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, -4, high, FILE_END), 6u);
  EXPECT_EQ(guest_read<uint32_t>(high), 0u);
  plant<uint32_t>(high, 1);  // past 4 GiB: the low word comes back, the high word stays 1
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 5, high, FILE_BEGIN), 5u);
  EXPECT_EQ(guest_read<uint32_t>(high), 1u);
  plant<uint32_t>(high, 0);
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 9, high, FILE_BEGIN), 9u);
  EXPECT_EQ(guest_read<uint32_t>(high), 0u);
  // An unreadable high word or an unknown method fails and leaves the position.
  for (const auto& [high_at, method] : {std::pair{0x7F000000u, FILE_BEGIN}, std::pair{0u, 3u}}) {
    set_last_error(0);
    EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 1, high_at, method), INVALID_HANDLE_VALUE);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(call(guest_addr::sysapi_set_file_pointer, h, 0, 0, FILE_CURRENT), 9u);

  plant<uint32_t>(high, 0xFFFF);
  EXPECT_EQ(call(sysapi_get_file_size_routine_word(), h, high), 10u);
  EXPECT_EQ(guest_read<uint32_t>(high), 0u);
  const uint32_t size64 = guest_alloc(8);
  EXPECT_EQ(call(sysapi_get_file_size_ex_routine_word(), h, size64), 1u);
  EXPECT_EQ(guest_read<uint64_t>(size64), 10u);
  // The 64-bit size fits in the last 8 bytes of guest memory; one byte further it does not.
  const uint32_t last = xbox_ram_size() - 8;
  const uint64_t kept = guest_read<uint64_t>(last);
  EXPECT_EQ(call(sysapi_get_file_size_ex_routine_word(), h, last), 1u);
  EXPECT_EQ(guest_read<uint64_t>(last), 10u);
  guest_write<uint64_t>(last, kept);
  EXPECT_EQ(call(sysapi_get_file_size_ex_routine_word(), h, last + 4), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  const uint32_t times = guest_alloc(24);
  EXPECT_EQ(call(sysapi_get_file_times_routine_word(), h, times, 0, times + 16), 1u);
  const uint64_t created = guest_read<uint64_t>(times), written = guest_read<uint64_t>(times + 16);
  EXPECT_GT(written, 116444736000000000ull);  // after 1970
  EXPECT_EQ(created, written);
  EXPECT_EQ(guest_read<uint64_t>(times + 8), 0u);  // an absent out-pointer is skipped

  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(FileCalls, FailuresReturnMinusOneWithTheirLastError) {
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 0);
  struct Case {
    std::string path;
    uint32_t access, disposition, error;
  } cases[] = {
      {"D:\\media\\Missing.bin", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"D:\\nowhere\\Missing.bin", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"D:\\media\\Data.bin", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // the game folder is read-only
      {"F:\\save.dat", GENERIC_READ, OPEN_EXISTING, ERROR_DEVICE_NOT_CONNECTED},
      {"D:\\media\\Data.bin", GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
      {"U:\\missing.dat", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    set_last_error(0);
    EXPECT_EQ(open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(get_last_error(), c.error) << c.path;
  }
  // The text module's existence test: access 0, open existing.
  const uint32_t h = open("D:\\media\\Data.bin", 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
  // The last-error word answers through its guest routines too.
  call(guest_addr::set_last_error, 1167);
  EXPECT_EQ(call(get_last_error_routine_word()), 1167u);
}

TEST_F(FileCalls, ReplacingWritesKeepTheOldSaveUntilTheNewOneIsClosed) {
  const fs::path target = save_ / "UserData" / "game.sav";
  write_host(target, "old save");
  const uint32_t h = open("U:\\game.sav", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(get_last_error(), ERROR_ALREADY_EXISTS);  // CREATE_ALWAYS over an existing file
  const std::string data = "a whole new save";
  const uint32_t buf = text(data), put = guest_alloc(4);
  EXPECT_EQ(call(sysapi_write_file_routine_word(), h, buf, static_cast<uint32_t>(data.size()), put, 0), 1u);
  EXPECT_EQ(guest_read<uint32_t>(put), data.size());
  // A process that dies here leaves the old save in place.
  EXPECT_EQ(read_host(target), "old save");
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
  EXPECT_EQ(read_host(target), data);
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    EXPECT_EQ(e.path().filename(), "game.sav") << "temporary file left behind";

  // A new file is made the same way; reading it back through the library gives the bytes.
  const uint32_t w = open("U:\\fresh.sav", GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(get_last_error(), ERROR_SUCCESS);
  EXPECT_EQ(call(sysapi_write_file_routine_word(), w, buf, 5, put, 0), 1u);
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, w), 1u);
  const uint32_t r = open("U:\\fresh.sav", GENERIC_READ, OPEN_EXISTING);
  const uint32_t back = guest_alloc(8);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, r, back, 8, put, 0), 1u);
  EXPECT_EQ(guest_bytes(back, guest_read<uint32_t>(put)), "a who");
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, r), 1u);
}

TEST_F(FileCalls, AnOverlappedReadStaysPendingUntilServedThenCompletes) {
  const uint32_t h = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, 0x40000000u | 0x20000000u);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint32_t event = call(sysapi_create_event_routine_word(), 0, 1, 1, 0);  // manual reset, set
  ASSERT_NE(event, 0u);
  const uint32_t ov = overlapped_at(2, event), buf = guest_alloc(8), got = guest_alloc(4);
  plant_bytes(buf, "........", 8);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, 0, ov), 0u);
  EXPECT_EQ(get_last_error(), ERROR_IO_PENDING);
  EXPECT_EQ(guest_read<uint32_t>(ov), STATUS_PENDING);
  EXPECT_FALSE(signalled(event));  // the request cleared it
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 0), 0u);
  EXPECT_EQ(get_last_error(), ERROR_IO_INCOMPLETE);
  EXPECT_EQ(guest_bytes(buf, 8), "........");

  EXPECT_TRUE(sysapi_io_pump());
  EXPECT_TRUE(signalled(event));
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 0), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 4u);
  EXPECT_EQ(guest_bytes(buf, 8), "2345....");

  // Waiting for the result serves the request on the caller's thread.
  guest_write<uint32_t>(ov + offsetof(OverlappedRecord, offset), 8);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, 0, ov), 0u);
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 1), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 2u);
  EXPECT_EQ(guest_bytes(buf, 2), "89");
  // Past the end the request completes with the end-of-file error.
  guest_write<uint32_t>(ov + offsetof(OverlappedRecord, offset), 10);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, 0, ov), 0u);
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 1), 0u);
  EXPECT_EQ(get_last_error(), ERROR_HANDLE_EOF);

  // The I/O worker serves requests by itself.
  sysapi_io_worker_start();
  guest_write<uint32_t>(ov + offsetof(OverlappedRecord, offset), 0);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 3, 0, ov), 0u);
  EXPECT_EQ(NtWaitForSingleObject(event, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 0), 1u);
  EXPECT_EQ(guest_bytes(buf, 3), "012");
  sysapi_io_worker_stop();
  // A record that does not lie whole in guest memory is refused, as is none.
  for (const uint32_t bad : {0u, static_cast<uint32_t>(xbox_ram_size()) - 8}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, bad, got, 0), 0u) << bad;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER) << bad;
  }
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
}

// On a handle opened without overlapped I/O, a read given a record completes at once, at the
// record's offset, and sets the record's event.
TEST_F(FileCalls, ARecordOnAPlainHandleReadsAtItsOffsetAndSetsItsEvent) {
  const uint32_t h = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint32_t event = call(sysapi_create_event_routine_word(), 0, 1, 0, 0);  // manual reset, clear
  const uint32_t ov = overlapped_at(5, event), buf = guest_alloc(4), got = guest_alloc(4);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 3, got, ov), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 3u);
  EXPECT_EQ(guest_bytes(buf, 3), "567");
  EXPECT_TRUE(signalled(event));
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
}

TEST_F(FileCalls, CancelledAndClosedRequestsEndWithoutTouchingTheBuffer) {
  const uint32_t h = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, 0x40000000u);
  const uint32_t event = call(sysapi_create_event_routine_word(), 0, 1, 0, 0);
  const uint32_t ov = overlapped_at(0, event), ov2 = overlapped_at(4, 0);
  const uint32_t buf = guest_alloc(8), got = guest_alloc(4);
  plant_bytes(buf, "........", 8);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, 0, ov), 0u);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf + 4, 4, 0, ov2), 0u);
  EXPECT_EQ(sysapi_io_queue_length(), 2u);
  EXPECT_EQ(call(sysapi_cancel_io_routine_word(), h), 1u);
  EXPECT_EQ(sysapi_io_queue_length(), 0u);
  EXPECT_TRUE(signalled(event));
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), h, ov, got, 0), 0u);
  EXPECT_EQ(get_last_error(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(guest_read<uint32_t>(got), 0u);
  EXPECT_FALSE(sysapi_io_pump());
  EXPECT_EQ(guest_bytes(buf, 8), "........");

  // Closing a handle ends its waiting requests the same way.
  EXPECT_EQ(call(guest_addr::sysapi_read_file, h, buf, 4, 0, ov), 0u);
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 1u);
  EXPECT_EQ(guest_read<uint32_t>(ov), STATUS_CANCELLED);
  EXPECT_FALSE(sysapi_io_pump());
  EXPECT_EQ(guest_bytes(buf, 8), "........");
  EXPECT_EQ(call(sysapi_cancel_io_routine_word(), h), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

// A result call that waits serves its own handle's requests only: another handle's older request
// stays queued, its record still pending, until that handle's turn.
TEST_F(FileCalls, AWaitingResultCallServesItsOwnHandlesRequestsOnly) {
  const uint32_t a = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, 0x40000000u);
  const uint32_t b = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, 0x40000000u);
  const uint32_t ov_a = overlapped_at(0, 0), ov_b = overlapped_at(4, 0);
  const uint32_t buf = guest_alloc(8), got = guest_alloc(4);
  plant_bytes(buf, "........", 8);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, a, buf, 4, 0, ov_a), 0u);
  EXPECT_EQ(call(guest_addr::sysapi_read_file, b, buf + 4, 4, 0, ov_b), 0u);
  ASSERT_EQ(sysapi_io_queue_length(), 2u);
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), b, ov_b, got, 1), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 4u);
  EXPECT_EQ(guest_bytes(buf, 8), "....4567");
  EXPECT_EQ(sysapi_io_queue_length(), 1u);
  EXPECT_EQ(guest_read<uint32_t>(ov_a), STATUS_PENDING);
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), a, ov_a, got, 1), 1u);
  EXPECT_EQ(guest_bytes(buf, 8), "01234567");
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, a), 1u);
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, b), 1u);
}

// A request the worker holds in flight on one handle while the caller serves another handle's:
// the caller's finishing leaves the first in flight, so a wait for the first's result waits for
// it, and closing its handle returns only once nothing touches its buffer any more.
TEST_F(FileCalls, AnotherHandlesRequestFinishingEndsNoWaitForOneStillInFlight) {
  constexpr uint32_t OVERLAPPED_FLAG = 0x40000000u;
  const uint32_t a = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, OVERLAPPED_FLAG);
  const uint32_t b = open("D:\\media\\Data.bin", GENERIC_READ, OPEN_EXISTING, OVERLAPPED_FLAG);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // Holds each request of `a` once taken, until released.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool taken = false, released = false;
    void open_it() {
      std::lock_guard<std::mutex> lock(m);
      released = true;
      cv.notify_all();
    }
    ~Gate() {  // never leaves the worker held, whatever failed
      open_it();
      sysapi_io_worker_stop();
      sysapi_io_set_serve_hook({});
    }
  } gate;
  sysapi_io_set_serve_hook([&gate, a](uint32_t handle) {
    if (handle != a) return;
    std::unique_lock<std::mutex> lock(gate.m);
    gate.taken = true;
    gate.cv.notify_all();
    gate.cv.wait(lock, [&] { return gate.released; });
  });
  const uint32_t buf_a = guest_alloc(8), buf_b = guest_alloc(8), got = guest_alloc(4);
  const uint32_t ov_a = overlapped_at(1, 0), ov_b = overlapped_at(6, 0);
  // Starts a read of `a` the worker takes and holds, then a read of `b` served on this thread.
  auto hold_a_then_serve_b = [&] {
    {
      std::lock_guard<std::mutex> lock(gate.m);
      gate.taken = gate.released = false;
    }
    plant_bytes(buf_a, "........", 8);
    EXPECT_EQ(call(guest_addr::sysapi_read_file, a, buf_a, 4, 0, ov_a), 0u);
    {
      std::unique_lock<std::mutex> lock(gate.m);
      gate.cv.wait(lock, [&] { return gate.taken; });
    }
    EXPECT_EQ(call(guest_addr::sysapi_read_file, b, buf_b, 3, 0, ov_b), 0u);
    EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), b, ov_b, got, 1), 1u);
    EXPECT_EQ(guest_bytes(buf_b, 3), "678");
  };
  auto release_later = [&gate] {
    return std::thread([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate.open_it();
    });
  };
  sysapi_io_worker_start();

  hold_a_then_serve_b();
  std::thread releaser = release_later();
  EXPECT_EQ(call(sysapi_get_overlapped_result_routine_word(), a, ov_a, got, 1), 1u);
  EXPECT_EQ(guest_read<uint32_t>(got), 4u);
  EXPECT_EQ(guest_bytes(buf_a, 8), "1234....");
  releaser.join();

  hold_a_then_serve_b();
  releaser = release_later();
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, a), 1u);
  {
    std::lock_guard<std::mutex> lock(gate.m);
    EXPECT_TRUE(gate.released) << "the close returned while the read of its handle was in flight";
  }
  EXPECT_EQ(guest_read<uint32_t>(ov_a), STATUS_SUCCESS);  // served whole, not cancelled
  EXPECT_EQ(guest_bytes(buf_a, 8), "1234....");
  releaser.join();
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, b), 1u);
}

TEST_F(FileCalls, DiskSpaceClusterSizeAndCacheSize) {
  const uint32_t outs = guest_alloc(24);
  std::memset(g2h(outs), 0xAB, 24);
  EXPECT_EQ(call(sysapi_get_disk_free_space_routine_word(), text("U:\\"), outs, outs + 8, outs + 16), 1u);
  const uint64_t avail = guest_read<uint64_t>(outs), total = guest_read<uint64_t>(outs + 8);
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  EXPECT_EQ(call(sysapi_get_disk_cluster_size_routine_word(), text("U:\\")), 16384u);

  // A memory unit that is not mounted, named with or without its backslash: 1167, outs unchanged.
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 0x1);  // only F is mounted
  for (const char* root : {"G:\\", "G:"}) {
    SCOPED_TRACE(root);
    std::memset(g2h(outs), 0xAB, 24);
    EXPECT_EQ(call(sysapi_get_disk_free_space_routine_word(), text(root), outs, outs + 8, outs + 16), 0u);
    EXPECT_EQ(get_last_error(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(guest_read<uint64_t>(outs), 0xABABABABABABABABull);
  }
  EXPECT_EQ(call(sysapi_get_disk_cluster_size_routine_word(), text("G:\\")), 0u);
  EXPECT_EQ(call(sysapi_get_disk_cluster_size_routine_word(), text("D:\\nowhere")), 0u);
  EXPECT_EQ(get_last_error(), ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(call(sysapi_set_file_cache_size_routine_word(), 524288), 1u);
  EXPECT_EQ(sysapi_file_cache_size(), 524288u);
  EXPECT_EQ(call(sysapi_set_file_cache_size_routine_word(), 5000), 1u);
  EXPECT_EQ(sysapi_file_cache_size(), 8192u);
  sysapi_file_io_reset();
  EXPECT_EQ(sysapi_file_cache_size(), 0u) << "the file layer's reset forgets the cache size";
}

}  // namespace

namespace {

// An overlapped read left waiting names its buffer, its record and its handle in the window it
// was made in: the window's release drops it, so the next window, whose heap hands those
// addresses to another caller and whose handle table gives out the same handle words, serves
// nothing of it.
TEST(SystemLibraryWindow, AReadLeftWaitingGoesWithItsWindowAndTheNextWindowServesNone) {
  constexpr uint32_t BLOCK_BYTES = 64 * 1024;
  constexpr uint8_t FILL = 0x5A;
  const fs::path root = fs::temp_directory_path() / ("vexlin_io_window_" + std::to_string(plat::current_thread_id()));
  fs::remove_all(root);
  fs::create_directories(root / "game_files" / "media");
  std::ofstream(root / "game_files" / "media" / "Data.bin", std::ios::binary) << "0123456789";
  SubsystemSetOptions options;
  options.boot.game_dir = path_text(root / "game_files");
  options.boot.save_root = path_text(root / "SaveData");
  const Subsystem* const kernel[] = {&kernel_subsystem()};
  const char path[] = "D:\\media\\Data.bin";
  auto open_overlapped = [&] {
    const uint32_t text = xbox_HeapAlloc(sizeof path, GUEST_HEAP_ZERO_MEMORY);
    std::memcpy(g2h(text), path, sizeof path);
    return sysapi_open_file(text, GENERIC_READ, 1, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
  };
  uint32_t old_buffer = 0, old_record = 0;
  {
    SubsystemSet window(kernel, options);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(kernel_timer_wait_passes(1, 10000));  // the timer thread's guest stack is taken first
    const uint32_t handle = open_overlapped();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    old_record = xbox_HeapAlloc(sizeof(OverlappedRecord), GUEST_HEAP_ZERO_MEMORY);
    old_buffer = xbox_HeapAlloc(16, GUEST_HEAP_ZERO_MEMORY);
    ASSERT_TRUE(old_record && old_buffer);
    EXPECT_EQ(sysapi_read_file(handle, old_buffer, 4, 0, old_record), 0u);
    ASSERT_EQ(sysapi_io_queue_length(), 1u);
  }
  EXPECT_EQ(sysapi_io_queue_length(), 0u);

  {
    SubsystemSet window(kernel, options);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(kernel_timer_wait_passes(1, 10000));  // the timer thread's guest stack is taken first
    const uint32_t block = xbox_HeapAlloc(BLOCK_BYTES, 0);
    for (const uint32_t old : {old_buffer, old_record}) ASSERT_TRUE(old >= block && old < block + BLOCK_BYTES) << std::hex << old;
    std::memset(g2h(block), FILL, BLOCK_BYTES);
    const uint32_t handle = open_overlapped();  // the file open again, so a kept request would read it
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(sysapi_io_pump());
    const uint8_t* bytes = g2h(block);
    for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
    EXPECT_EQ(sysapi_close_handle(handle), 1u);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
