// Pools, contiguous and virtual memory, Rtl strings and critical sections, the status mapping,
// Io devices and links, the video meeting points and the kernel log.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kernel/kernel_files.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_video.h"
#include "runtime/contig_arena.h"
#include "platform/platform.h"
#include "runtime/ram_pages.h"
#include "runtime/runtime_services.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/fake_ports.h"

namespace fs = std::filesystem;

namespace {


// Adds nothing to KernelTest; it only gives these tests a suite name. The kernel is reset but not
// started, so a test that needs folders or a video port sets them up itself.
class KernelLibraryTest : public KernelTest {};

TEST_F(KernelLibraryTest, PoolsAndContiguousMemory) {
  const uint32_t p = ExAllocatePool(100);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(p % 16, 0u);
  // The block size may be rounded up from the 100 bytes asked for, so only a lower bound is
  // checked.
  EXPECT_GE(ExQueryPoolBlockSize(p), 100u);
  ExFreePool(p);
  {
    ScopedEnv lvl("XBOX_LOG_LEVEL", "DEBUG");
    LogCapture log;
    const uint32_t q = ExAllocatePool(32);
    char want[96];
    // The three escaped bytes are the UTF-8 form of the arrow in the log line. The address is
    // formatted in after the allocation, because the line must show the very block that was
    // returned.
    std::snprintf(want, sizeof want, "[KERNEL] ExAllocatePool: size=32 \xE2\x86\x92 Xbox VA 0x%08X", q);
    EXPECT_TRUE(log.contains(want));
  }
  LogCapture log;
  const uint32_t c = MmAllocateContiguousMemory(5000);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(c % 4096, 0u);
  EXPECT_GE(c, GUEST_CONTIG_BASE);
  EXPECT_TRUE(log.contains("MmAllocateContiguousMemory: size=5000"));
  // A contiguous block is addressed through a view that starts at GUEST_CONTIG_BASE, and its
  // physical address is the offset into that view. An address below the base, as in the next
  // check, comes back unchanged.
  EXPECT_EQ(MmGetPhysicalAddress(c), c - GUEST_CONTIG_BASE);
  EXPECT_EQ(MmGetPhysicalAddress(0x00123456), 0x00123456u);
  // Sizes are counted in whole 4096-byte pages: 5000 bytes need two pages, so 8192 is reported.
  EXPECT_EQ(MmQueryAllocationSize(c), 8192u);
  MmFreeContiguousMemory(c);
  EXPECT_EQ(contig_block_size(c), 0u);
  EXPECT_EQ(MmAllocateContiguousMemory(0x7FFFFFFFu), 0u);  // exhausted: 0
}

TEST_F(KernelLibraryTest, VirtualMemoryOwnsVirtualPages) {
  const uint32_t base = guest_alloc(4), size = guest_alloc(4);
  // The size is passed through guest memory and read back after the call. 0x3000 bytes are three 4
  // KB pages; the base cell is still zero from guest_alloc, so the kernel picks the address.
  guest_write<uint32_t>(size, 0x3000);
  ASSERT_EQ(NtAllocateVirtualMemory(base, 0, size, 0x3000, PAGE_READWRITE), STATUS_SUCCESS);
  const uint32_t b = guest_read<uint32_t>(base);
  EXPECT_EQ(b % 0x10000, 0u);
  EXPECT_EQ(guest_read<uint32_t>(size), 0x3000u);
  const uint8_t* map = guest_page_alloc_map();
  ASSERT_NE(map, nullptr);
  // The map is indexed by page number, the address shifted right by 12. Checking the first page
  // and the one two further on covers both ends of the three-page block.
  EXPECT_NE(map[b >> 12], 0);
  EXPECT_NE(map[(b >> 12) + 2], 0);
  EXPECT_EQ(MmQueryAllocationSize(b), 0x3000u);
  const uint32_t info = guest_alloc(28);
  // The query address lies in the second page, yet the allocation base reported must be the start
  // of the whole block.
  ASSERT_EQ(NtQueryVirtualMemory(b + 0x1000, info), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<uint32_t>(info + 4), b);       // allocation base
  EXPECT_EQ(guest_read<uint32_t>(info + 16), 0x1000u);  // committed
  // The base and size cells still describe the block from the first call. The page map must drop
  // the block at once, and a second free with the same cells must fail instead of releasing
  // anything again.
  EXPECT_EQ(NtFreeVirtualMemory(base, size, 0x8000), STATUS_SUCCESS);
  EXPECT_EQ(map[b >> 12], 0);
  EXPECT_EQ(NtFreeVirtualMemory(base, size, 0x8000), 0xC000009Fu);  // already gone
  guest_write<uint32_t>(size, 0x7FFFFFFFu);
  // The old base is cleared so that the failure comes from the huge size and not from asking for a
  // particular address.
  guest_write<uint32_t>(base, 0);
  EXPECT_EQ(NtAllocateVirtualMemory(base, 0, size, 0x3000, PAGE_READWRITE), STATUS_NO_MEMORY);
}

TEST_F(KernelLibraryTest, AddressProtectionIsRecordedPerPage) {
  const uint32_t c = MmAllocateContiguousMemory(0x2000);
  EXPECT_EQ(MmQueryAddressProtect(0), 0u);
  EXPECT_EQ(MmQueryAddressProtect(0x7FFF0000u), 1u);  // cannot be queried
  EXPECT_EQ(MmQueryAddressProtect(c), PAGE_READWRITE);
  // Only the second of the two pages changes. The query at c + 0x1800 falls in the middle of that
  // page and still sees the new value, while the first page keeps its own.
  MmSetAddressProtect(c + 0x1000, 0x1000, PAGE_READONLY);
  EXPECT_EQ(MmQueryAddressProtect(c), PAGE_READWRITE);
  EXPECT_EQ(MmQueryAddressProtect(c + 0x1800), PAGE_READONLY);
  // Both views of a RAM page share its protection.
  EXPECT_EQ(MmQueryAddressProtect(c + 0x1000 - GUEST_CONTIG_BASE), PAGE_READONLY);
}

TEST_F(KernelLibraryTest, RtlStringsAndMemory) {
  const uint32_t text = guest_alloc(16), str = guest_alloc(8), ustr = guest_alloc(8), back = guest_alloc(8);
  // Six bytes are planted so that the terminator is included. The record then holds length 5
  // without it and maximum 6 with it.
  plant_bytes(text, "Hello", 6);
  RtlInitAnsiString(str, text);
  EXPECT_EQ(guest_read<uint16_t>(str), 5);
  EXPECT_EQ(guest_read<uint16_t>(str + 2), 6);
  EXPECT_EQ(guest_read<uint32_t>(str + 4), text);
  // A null source text clears the record: this one 32-bit read covers the length and the maximum
  // together, and both must be zero.
  RtlInitAnsiString(str + 0, 0);
  EXPECT_EQ(guest_read<uint32_t>(str), 0u);
  RtlInitAnsiString(str, text);
  // The last argument asks the call to allocate the destination buffer, which is why both
  // converted strings are freed at the end. Five characters become 10 bytes, so the second
  // character, 'e', is at offset 2.
  ASSERT_EQ(RtlAnsiStringToUnicodeString(ustr, str, 1), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<uint16_t>(ustr), 10);
  EXPECT_EQ(guest_read<uint16_t>(guest_read<uint32_t>(ustr + 4) + 2), 'e');
  ASSERT_EQ(RtlUnicodeStringToAnsiString(back, ustr, 1), STATUS_SUCCESS);
  EXPECT_EQ(RtlEqualString(back, str, 0), 1u);
  // The text is overwritten in place with the same number of bytes, so the record stays valid and
  // only the case differs. A last argument of 1 ignores case. With 0 the compare stops at 'E'
  // against 'e', and 'E' has the lower code, hence the negative result.
  plant_bytes(guest_read<uint32_t>(back + 4), "HELLO", 5);
  EXPECT_EQ(RtlEqualString(back, str, 0), 0u);
  EXPECT_EQ(RtlEqualString(back, str, 1), 1u);
  EXPECT_LT(RtlCompareString(back, str, 0), 0);
  RtlFreeUnicodeString(ustr);
  RtlFreeAnsiString(back);

  const uint32_t a = guest_alloc(16), b = guest_alloc(16);
  RtlFillMemory(a, 16, 0x5A);
  RtlMoveMemory(b, a, 16);
  plant<uint8_t>(b + 9, 0);
  // The result is the number of equal bytes before the first difference: b differs from a only at
  // index 9, so it is 9.
  EXPECT_EQ(RtlCompareMemory(a, b, 16), 9u);
  RtlZeroMemory(a, 8);
  // The scan goes by 32-bit words but the result is in bytes. Two zeroed words match and the third
  // still holds the fill pattern, giving 8.
  EXPECT_EQ(RtlCompareMemoryUlong(a, 16, 0), 8u);
  EXPECT_EQ(RtlCompareMemory(a, 0x7FFF0000u, 16), 0u);  // bad address: nothing compared
}

TEST_F(KernelLibraryTest, StatusesMapToSystemErrors) {
  // Different statuses may share an error: 0 and 0x104 both map to 0, and the arbitrary last value
  // gets 317, as does 0xC000009D.
  const std::pair<uint32_t, uint32_t> table[] = {
      {0, 0},         {0x104, 0},         {0x102, 1460},      {0x103, 997},        {0xC0000017, 8},
      {0xC000000D, 87}, {0xC0000022, 5},  {0xC00000BB, 50},   {0xC000009D, 317},   {0x12345678, 317},
  };
  for (const auto& [status, error] : table) EXPECT_EQ(RtlNtStatusToDosError(status), error) << std::hex << status;
}

TEST_F(KernelLibraryTest, CriticalSectionsAreRecursiveAndExclusive) {
  const uint32_t cs = guest_alloc(sizeof(GuestCriticalSection));
  RtlInitializeCriticalSection(cs);
  RtlEnterCriticalSection(cs);
  RtlEnterCriticalSection(cs);  // recursive
  // The field at offset 20 counts how often the owner has entered, here twice. Each enter needs
  // its own leave before another thread can get in.
  EXPECT_EQ(guest_read<int32_t>(cs + 20), 2);
  // The start value 9 is neither of the call's results, so a thread that stored nothing would
  // show. The try runs on a second thread because the owner would simply enter again.
  std::atomic<uint32_t> tried{9};
  std::thread t([&] { tried = RtlTryEnterCriticalSection(cs); });
  t.join();
  EXPECT_EQ(tried.load(), 0u);
  std::atomic<int> counter{0};
  std::thread waiter([&] {
    RtlEnterCriticalSection(cs);
    counter = 1;
    RtlLeaveCriticalSection(cs);
  });
  // The pause gives the waiter time to reach the section. If it is late, the counter is still 0,
  // so a slow machine cannot make the next check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.load(), 0);  // blocked while we hold it
  RtlLeaveCriticalSection(cs);
  RtlLeaveCriticalSection(cs);
  waiter.join();
  EXPECT_EQ(counter.load(), 1);
  // The field at offset 16 is -1 when nobody holds or waits for the section. It is read after the
  // join, when the waiter has left too.
  EXPECT_EQ(guest_read<int32_t>(cs + 16), -1);
  EXPECT_EQ(RtlTryEnterCriticalSection(cs), 1u);
  RtlLeaveCriticalSection(cs);
}

TEST_F(KernelLibraryTest, TimeFieldsRoundTrip) {
  const uint32_t t = guest_alloc(8), f = guest_alloc(16), t2 = guest_alloc(8);
  // 2004-02-29 13:45:30.250 in 100 ns units since 1601.
  const uint16_t fields[8] = {2004, 2, 29, 13, 45, 30, 250, 0};
  plant_bytes(f, fields, sizeof fields);
  ASSERT_EQ(RtlTimeFieldsToTime(f, t), 1u);
  RtlTimeToTimeFields(t, f);
  // Only the first seven fields are compared with the input. The eighth, the weekday, is worked
  // out from the date and checked on its own below.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(guest_read<uint16_t>(f + 2 * i), fields[i]) << i;
  EXPECT_EQ(guest_read<uint16_t>(f + 14), 0);  // a Sunday
  ASSERT_EQ(RtlTimeFieldsToTime(f, t2), 1u);
  EXPECT_EQ(guest_read<uint64_t>(t2), guest_read<uint64_t>(t));
  // The month is the second 16-bit field, at offset 2. An impossible month must make the
  // conversion return 0.
  plant<uint16_t>(f + 2, 13);  // month 13
  EXPECT_EQ(RtlTimeFieldsToTime(f, t2), 0u);
}

TEST_F(KernelLibraryTest, IoDevicesAndLinks) {
  const uint32_t out = guest_alloc(4);
  ASSERT_EQ(IoCreateDevice(0x1234, 16, 0, 7, 0, out), STATUS_SUCCESS);
  const uint32_t dev = guest_read<uint32_t>(out);
  // The record's size of 56 leaves out the 16-byte extension asked for. The extension follows
  // directly, so the pointer at 0x18 is dev + 56; with no extension asked for, as further down,
  // that pointer is 0.
  EXPECT_EQ(guest_read<uint16_t>(dev + 2), 56);
  EXPECT_EQ(guest_read<uint32_t>(dev + 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(dev + 8), 0x1234u);
  EXPECT_EQ(guest_read<uint32_t>(dev + 0x18), dev + 56);
  EXPECT_EQ(guest_read<uint8_t>(dev + 0x1C), 7);
  EXPECT_EQ(guest_read<uint8_t>(dev + 0x1D), 1);
  ASSERT_EQ(IoCreateDevice(0x1234, 0, 0, 7, 0, out), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<uint32_t>(guest_read<uint32_t>(out) + 0x18), 0u);
  EXPECT_EQ(IoCreateDevice(0x1234, 0, 0, 7, 0, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IoDeleteSymbolicLink(0), STATUS_INVALID_PARAMETER);

  // A drive link reaches the folder its target maps onto.
  const fs::path root = fs::temp_directory_path() / ("vexlin_klinks_" + std::to_string(plat::current_thread_id()));
  fs::remove_all(root);
  ASSERT_TRUE(kernel_paths_init(path_text(root / "game"), path_text(root / "save")));
  // object_attributes returns an attributes record whose field at offset 4 points to the string
  // record. The link calls take the string, hence the reads at + 4 below.
  const uint32_t link = object_attributes("\\??\\F:"), target = object_attributes("\\Device\\Harddisk0\\Partition1\\MU");
  ASSERT_EQ(IoCreateSymbolicLink(guest_read<uint32_t>(link + 4), guest_read<uint32_t>(target + 4)), STATUS_SUCCESS);
  TranslatedPath tp;
  // The link replaces the F: prefix by its target, and Partition1 maps onto the save root, so
  // F:\slot.bin ends up as save/MU/slot.bin. Once the link is deleted, the same path has no
  // mapping.
  ASSERT_EQ(kernel_translate_path("F:\\slot.bin", tp), PathResult::Ok);
  EXPECT_EQ(tp.host, root / "save" / "MU" / "slot.bin");
  EXPECT_EQ(IoDeleteSymbolicLink(guest_read<uint32_t>(link + 4)), STATUS_SUCCESS);
  EXPECT_EQ(kernel_translate_path("F:\\slot.bin", tp), PathResult::NoMapping);
  fs::remove_all(root);
}

TEST_F(KernelLibraryTest, SoftwareMethodFiveSignalsTheTitleEvent) {
  const uint32_t ev = guest_alloc(16), ctx = guest_alloc(512), obj = guest_alloc(44);
  KeInitializeEvent(ev, 1, 0);
  // The event is found through the connected interrupt: its context block is ctx, and the event's
  // address is stored at offset 420 of it. Until the interrupt is connected there is no way to
  // reach the event.
  plant<uint32_t>(ctx + 420, ev);
  KeInitializeInterrupt(obj, 0x1000, ctx, 3, 0, 0, 0);
  EXPECT_EQ(swm5_event(5), 0u);  // nothing connected at vector 3 yet
  KeConnectInterrupt(obj);
  EXPECT_EQ(swm5_event(0x25), 1u);  // low 5 bits: 5
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  EXPECT_EQ(swm5_event(4), 0u);
  // Calls are counted by the low 5 bits of their argument, whether or not they signalled: the
  // early call with 5 and the one with 0x25 make 2, and the call with 4 makes 1.
  EXPECT_EQ(swm5_count(5), 2u);
  EXPECT_EQ(swm5_count(4), 1u);
  {
    ScopedEnv off("VEXLIN_SWMETHOD_EVENT", "0");
    KeResetEvent(ev);
    EXPECT_EQ(swm5_event(5), 0u);
    EXPECT_EQ(guest_read<int32_t>(ev + 4), 0);
  }
  // The switch is back to its old state here. The event was reset and left unsignalled above, so
  // the state read next can only come from this call, which takes no argument and finds the event
  // itself.
  swm5_repeat_signal();
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  EXPECT_EQ(swm5_pace_ms(), 0);
  ScopedEnv pace("VEXLIN_SWM5_PACE_MS", "7");
  EXPECT_EQ(swm5_pace_ms(), 7);
  // The gate variable names a file that does not exist, and this turns the pace of 7 ms back to 0.
  ScopedEnv gate("VEXLIN_SWM5_PACE_ENABLE", "/nonexistent/vexlin-pace-flag");
  EXPECT_EQ(swm5_pace_ms(), 0);
}

// The fake queue below is a lambda without captures, so it can hand the path to the test only
// through a variable of static storage.
std::string g_queued;
TEST_F(KernelLibraryTest, GuestMoviesWithAHostTwinAreHiddenAndDrain) {
  const fs::path root = fs::temp_directory_path() / ("vexlin_kxmv_" + std::to_string(plat::current_thread_id()));
  fs::remove_all(root);
  fs::create_directories(root / "game" / "movies" / "_host");
  // The guest file has content, so the end of file and the size of 0 seen below come from hiding
  // it and not from an empty file.
  std::ofstream(root / "game" / "movies" / "intro.xmv") << "guest-movie";
  std::ofstream(root / "game" / "movies" / "_host" / "intro.wmv") << "host";
  ASSERT_TRUE(kernel_paths_init(path_text(root / "game"), path_text(root / "save")));
  g_queued.clear();
  PresentationFakes video = quiet_presentation();
  video.movies.queue_movie = [](const char* p) {
    g_queued = p;
    return true;
  };
  use_presentation(video);
  LogCapture log;
  const uint32_t out = guest_alloc(4), iosb = guest_alloc(8), buf = guest_alloc(16), info = guest_alloc(24);
  // Opening the movie finds its twin in the _host folder, queues that for the host player and
  // still succeeds. The handle then behaves like an empty file, so guest code reading it reaches
  // the end at once.
  ASSERT_EQ(NtCreateFile(out, 0x80000000u, object_attributes("D:\\movies\\intro.xmv"), iosb, 0, 0, 0, 1, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(path_from_text(g_queued), root / "game" / "movies" / "_host" / "intro.wmv");
  EXPECT_TRUE(log.contains("[VIDEO] hide guest XMV (host twin queued)"));
  const uint32_t h = guest_read<uint32_t>(out);
  EXPECT_EQ(NtReadFile(h, 0, 0, 0, iosb, buf, 16, 0), STATUS_END_OF_FILE);
  EXPECT_TRUE(log.contains("[VIDEO] drain NtReadFile handle="));
  EXPECT_EQ(NtQueryInformationFile(h, iosb, info, 24, 5), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<uint64_t>(info + 8), 0u);
  EXPECT_TRUE(log.contains("[VIDEO] drain FileStandardInformation \xE2\x86\x92 size 0"));
  // Hidden once: a second hide of the same path (any case) is refused.
  EXPECT_EQ(hide_guest_xmv(path_text(root / "GAME" / "movies" / "_host" / "INTRO.wmv")), 0);
  EXPECT_EQ(hide_guest_xmv(""), 0);
  // The handle is closed before the folder is removed, since a host may refuse to delete a file
  // that is open.
  EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
  fs::remove_all(root);
}

TEST_F(KernelLibraryTest, HiddenMovieListHoldsEightAndNeedsTheQueue) {
  EXPECT_EQ(hide_guest_xmv("/movies/_host/a.wmv"), 0);  // no video queue in this build
  static bool accept;
  // Static locals keep their value when the test is repeated in one process, so the flag is set
  // here and not only at its declaration.
  accept = false;
  PresentationFakes video = quiet_presentation();
  video.movies.queue_movie = [](const char*) { return accept; };
  use_presentation(video);
  // A refused movie must not be remembered as hidden, or the guest's file would be drained with
  // nothing playing in its place.
  EXPECT_EQ(hide_guest_xmv("/movies/_host/a.wmv"), 0);  // the queue refused it
  EXPECT_FALSE(xmv_host_path_hidden("/movies/_host/a.wmv"));
  accept = true;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hide_guest_xmv("/movies/_host/m" + std::to_string(i) + ".wmv"), 1) << i;
  // The queue would still accept this ninth movie; the full list alone refuses it, and the path
  // must stay visible.
  EXPECT_EQ(hide_guest_xmv("/movies/_host/m8.wmv"), 0);  // the list is full
  EXPECT_FALSE(xmv_host_path_hidden("/movies/_host/m8.wmv"));
  EXPECT_TRUE(xmv_host_path_hidden("/MOVIES/_host/M3.WMV"));
}

TEST_F(KernelLibraryTest, DisplayModeRecordsTheScanoutAndStartsTheWindow) {
  static uint32_t fb, pitch;
  static int started;
  fb = pitch = 0;
  started = 0;
  PresentationFakes video = quiet_presentation();
  video.scanout.set_scanout = [](uint32_t f, uint32_t p, uint32_t, uint32_t) {
    fb = f;
    pitch = p;
  };
  video.scanout.start_window = [] { ++started; };
  use_presentation(video);
  // The pitch and the frame buffer address are the last two arguments. They must reach both the
  // presentation port, recorded by the fake, and the runtime's own record, and the window must be
  // started exactly once.
  EXPECT_EQ(AvSetDisplayMode(0xFD000000u, 0, 0x12345, 0x12, 2560, 0x80010000u), 0u);
  EXPECT_EQ(fb, 0x80010000u);
  EXPECT_EQ(pitch, 2560u);
  EXPECT_EQ(started, 1);
  // The runtime's scan-out record follows the display mode too.
  EXPECT_EQ(av_scanout().address, 0x80010000u);
  EXPECT_EQ(av_scanout().pitch, 2560u);
}

TEST_F(KernelLibraryTest, ReturnToFirmwareWaitsForTheVideo) {
  static int polls;
  polls = 0;
  PresentationFakes video = quiet_presentation();
  // The fake reports a playing movie on the first two polls and an ended one on the third, so the
  // wait is bounded and its length, 100 ms in the log, is predictable.
  video.movies.movie_playing = [] { return ++polls < 3; };
  use_presentation(video);
  LogCapture log;
  HalReturnToFirmware(2);  // the test program's exit switch: the request only logs
  EXPECT_TRUE(log.contains("[KERNEL] waited 100ms for the video to finish"));
  EXPECT_TRUE(log.contains("[EXIT]"));
  EXPECT_TRUE(log.contains("[LOG] exit request (firmware) only logged"));
}

// Kernel-requested exits end the whole process with code 0 after the "[EXIT]" line, the exit
// notifiers and the exit line.
void print_notified(const char* reason) { std::fprintf(stderr, "notifier saw %s\n", reason); }
TEST_F(KernelLibraryTest, KernelRequestedExitsEndTheProcessWithCodeZero) {
  // In this style the child process starts the test program afresh instead of continuing from a
  // fork, so threads already running in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* reason;
    void (*request)();
  };
  const Case cases[] = {
      {"firmware", [] { HalReturnToFirmware(2); }},
      {"shutdown", [] { HalInitiateShutdown(); }},
      {"bugcheck", [] { KeBugCheck(0xDEAD); }},
  };
  for (const Case& c : cases) {
    // Lines are matched across "\s+" so that either line end passes.
    const std::string expected = std::string("\\[EXIT\\].*\\s+notifier saw ") + c.reason +
                                 "\\s+\\[PERF\\].*\\s+\\[LOG\\] exit \\(" + c.reason + "\\)";
    // The block runs in the child only, so the switch that makes exits real does not touch the
    // test program. A request that wrongly returned would reach _Exit(7), and the exit code check
    // would fail.
    EXPECT_EXIT(
        {
          runtime_set_exit_ends_process(true);
          register_exit_notifier("test", &print_notified);
          c.request();
          std::fprintf(stderr, "the request returned\n");
          std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), expected)
        << c.reason;
  }
}

// The kernel in the test's set: the log level it read goes with its reset.
using KernelLog = KernelTest;

TEST_F(KernelLog, LinesCarryTimeLevelAndPaddedCategory) {
  // The category is padded to six characters so that the text after it lines up, while the level
  // is not padded.
  EXPECT_EQ(klog_prefix("12:00:00.000", KLogLevel::Warn, KLogCat::IO), "[12:00:00.000] WARN [IO    ] ");
  EXPECT_EQ(klog_prefix("t", KLogLevel::Error, KLogCat::CRYPTO), "[t] ERROR [CRYPTO] ");
  const fs::path path = fs::temp_directory_path() / ("vexlin_klog_" + std::to_string(plat::current_thread_id()) + ".log");
  fs::remove(path);
  // The level is set before the log is opened and may be written in lower case. Of the three calls
  // below, the Info line is dropped and two reach the file.
  ScopedEnv lvl("XBOX_LOG_LEVEL", "warn");
  ASSERT_TRUE(kernel_log_open(path_text(path)));
  klog(KLogLevel::Info, KLogCat::FILE, "hidden at WARN");
  klog(KLogLevel::Warn, KLogCat::PATH, "shown %d", 42);
  klog(KLogLevel::Error, KLogCat::SYNC, "also shown");
  // The log is closed before it is read back, so that its lines are in the file.
  kernel_log_close();
  std::string l1, l2, l3;
  {
    std::ifstream f(path);
    std::getline(f, l1);
    std::getline(f, l2);
    // A failing third read proves that the Info line was left out and nothing else was written.
    // The enclosing block closes the stream before the file is removed, which Windows needs.
    EXPECT_FALSE(std::getline(f, l3));
  }
  EXPECT_NE(l1.find("] WARN [PATH  ] shown 42"), std::string::npos) << l1;
  EXPECT_NE(l2.find("] ERROR [SYNC  ] also shown"), std::string::npos) << l2;
  EXPECT_EQ(l1[0], '[');
  fs::remove(path);
}

}  // namespace
