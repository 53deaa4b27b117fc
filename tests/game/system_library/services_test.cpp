// The system library's time, event, text, memory-unit and launch calls through the dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "app/subsystem_set.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/system_library_routines.h"
#include "game/system_library/system_time.h"
#include "game/system_library/text_calls.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "tests/game/system_library/system_library_fixture.h"

namespace fs = std::filesystem;

namespace {

using SystemServices = SystemLibraryTest;

TEST_F(SystemServices, CounterFrequencyAndCalendarTime) {
  const uint32_t out = guest_alloc(16);
  EXPECT_EQ(call(sysapi_query_performance_frequency_routine_word(), out), 1u);
  EXPECT_EQ(guest_read<uint64_t>(out), 733333333u);
  EXPECT_EQ(call(sysapi_query_performance_counter_routine_word(), out), 1u);
  const uint64_t a = guest_read<uint64_t>(out);
  EXPECT_EQ(call(sysapi_query_performance_counter_routine_word(), out + 8), 1u);
  EXPECT_GE(guest_read<uint64_t>(out + 8), a);

  // 2024-02-29 13:45:30.250 UTC, a Thursday; time 0, the first moment of 1601, a Monday.
  const uint32_t ft = guest_alloc(8), rec = guest_alloc(sizeof(SystemTimeRecord));
  const struct {
    uint64_t time;
    SystemTimeRecord fields;  // year, month, day of the week, day, hour, minute, second, ms
  } calendar[] = {{133536879302500000ull, {2024, 2, 4, 29, 13, 45, 30, 250}}, {0, {1601, 1, 1, 1, 0, 0, 0, 0}}};
  for (const auto& c : calendar) {
    SCOPED_TRACE(c.time);
    plant<uint64_t>(ft, c.time);
    EXPECT_EQ(call(sysapi_file_time_to_system_time_routine_word(), ft, rec), 1u);
    const SystemTimeRecord r = guest_read<SystemTimeRecord>(rec);
    EXPECT_EQ(r.year, c.fields.year);
    EXPECT_EQ(r.month, c.fields.month);
    EXPECT_EQ(r.day, c.fields.day);
    EXPECT_EQ(r.day_of_week, c.fields.day_of_week);
    EXPECT_EQ(r.hour, c.fields.hour);
    EXPECT_EQ(r.minute, c.fields.minute);
    EXPECT_EQ(r.second, c.fields.second);
    EXPECT_EQ(r.milliseconds, c.fields.milliseconds);
  }
  plant<uint64_t>(ft, 0x8000000000000000ull);  // out of range
  EXPECT_EQ(call(sysapi_file_time_to_system_time_routine_word(), ft, rec), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);

  // Local time is the UTC time shifted by the host's bias at that moment.
  plant<uint64_t>(ft, 133536879302500000ull);
  const uint32_t local = guest_alloc(8);
  EXPECT_EQ(call(sysapi_file_time_to_local_routine_word(), ft, local), 1u);
  const int64_t bias = local_time_bias_seconds((133536879302500000ll - 116444736000000000ll) / 10000000);
  EXPECT_EQ(guest_read<int64_t>(local) - 133536879302500000ll, bias * 10000000);
  EXPECT_LT(bias < 0 ? -bias : bias, 15 * 3600);
  // Times in the last 8 bytes of guest memory are read and written; either one 4 bytes further is refused.
  const uint32_t last = xbox_ram_size() - 8;
  const uint64_t kept = guest_read<uint64_t>(last);
  plant<uint64_t>(last, 133536879302500000ull);
  EXPECT_EQ(call(sysapi_file_time_to_local_routine_word(), last, last), 1u);
  EXPECT_EQ(guest_read<int64_t>(last), guest_read<int64_t>(local));
  // So is the counter frequency's out word; one that runs past the end, or none, is refused.
  EXPECT_EQ(call(sysapi_query_performance_frequency_routine_word(), last), 1u);
  EXPECT_EQ(guest_read<uint64_t>(last), 733333333u);
  for (const uint32_t bad : {last + 4, 0u}) EXPECT_EQ(call(sysapi_query_performance_frequency_routine_word(), bad), 0u);
  // The counter's out word too.
  guest_write<uint64_t>(last, ~0ull);
  EXPECT_EQ(call(sysapi_query_performance_counter_routine_word(), last), 1u);
  EXPECT_NE(guest_read<uint64_t>(last), ~0ull);
  for (const uint32_t bad : {last + 4, 0u}) EXPECT_EQ(call(sysapi_query_performance_counter_routine_word(), bad), 0u);
  guest_write<uint64_t>(last, kept);
  for (const auto& [in, out] : {std::pair<uint32_t, uint32_t>{ft, 0}, {0, local}, {ft, last + 4}, {last + 4, local}}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_file_time_to_local_routine_word(), in, out), 0u) << in << " " << out;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  }

  call(sysapi_get_local_time_routine_word(), rec);
  EXPECT_GE(guest_read<SystemTimeRecord>(rec).year, 2024);
}

// The last error is each thread's own: a new thread starts with none, whatever another set.
// A loop that waits by polling the counter keeps polling, but the queries past a short run of
// back-to-back ones pause the thread: over 40 ms of the counter's time it asks a few hundred
// times, where a spin on the counter asks tens of thousands of times. The counter still moves on.
TEST_F(SystemServices, ACounterPolledBackToBackPausesBetweenAnswers) {
  const uint32_t out = guest_alloc(8);
  ASSERT_EQ(call(sysapi_query_performance_counter_routine_word(), out), 1u);
  const uint64_t start = guest_read<uint64_t>(out);
  const uint64_t until = start + 733333333ull / 25;  // 40 ms
  uint32_t polls = 0;
  uint64_t last = start;
  while (last < until) {
    ASSERT_EQ(call(sysapi_query_performance_counter_routine_word(), out), 1u);
    const uint64_t now = guest_read<uint64_t>(out);
    ASSERT_GE(now, last);
    last = now;
    ++polls;
  }
  EXPECT_LT(polls, 2000u);
}

TEST_F(SystemServices, EachThreadStartsWithoutALastError) {
  set_last_error(ERROR_FILE_NOT_FOUND);
  uint32_t seen = 0xFFFFFFFFu;
  std::thread([&] { seen = get_last_error(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(get_last_error(), ERROR_FILE_NOT_FOUND);
}

#ifndef _WIN32
// The bias across a new year: the local calendar a day behind or ahead of UTC's is one day, not
// the difference of the days of the year.
TEST_F(SystemServices, TheLocalBiasAcrossTheTurnOfTheYear) {
  struct Case {
    const char* zone;
    int64_t unix_seconds, bias;
  };
  const Case cases[] = {
      {"EST5", 1704069000, -5 * 3600},            // 2024-01-01 00:30 UTC, 2023-12-31 19:30 local
      {"JST-9", 1704052800, 9 * 3600},            // 2023-12-31 20:00 UTC, 2024-01-01 05:00 local
      {"NPT-5:45", 1719835200, 5 * 3600 + 2700},  // mid-year, a zone off the hour
      {"EST5", 1719835237, -5 * 3600},            // 37 seconds past the minute
  };
  for (const Case& c : cases) {
    {
      ScopedEnv zone("TZ", c.zone);
      tzset();
      EXPECT_EQ(local_time_bias_seconds(c.unix_seconds), c.bias) << c.zone;
    }
    tzset();
  }
}
#endif

TEST_F(SystemServices, EventsStartAsAskedAndResetByTheirKind) {
  const uint32_t zero = guest_alloc(8);  // a relative wait of 0
  plant<int64_t>(zero, 0);
  const auto signalled = [&](uint32_t event) { return NtWaitForSingleObject(event, 0, zero) == STATUS_SUCCESS; };
  struct Case {
    uint32_t manual, initial;
    bool first, second;  // signalled at the first wait, and at the one after it
  };
  const Case cases[] = {{0, 0, false, false}, {1, 0, false, false}, {0, 1, true, false}, {1, 1, true, true},
                        {0, 7, true, false}};
  for (const Case& c : cases) {
    const uint32_t event = call(sysapi_create_event_routine_word(), 0, c.manual, c.initial, 0);
    ASSERT_NE(event, 0u);
    EXPECT_EQ(signalled(event), c.first) << c.manual << " " << c.initial;
    EXPECT_EQ(signalled(event), c.second) << c.manual << " " << c.initial;
    call(guest_addr::sysapi_close_handle, event);
  }
}

TEST_F(SystemServices, StringCopiesAndWideFormatting) {
  const uint32_t dst = guest_alloc(32);
  const uint32_t src = text("console");
  EXPECT_EQ(call(sysapi_string_copy_routine_word(), dst, src), dst);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "console");
  EXPECT_EQ(call(sysapi_string_append_routine_word(), dst, text(" library")), dst);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "console library");
  plant_bytes(dst, "XXXXXXXX", 8);
  EXPECT_EQ(call(sysapi_string_copy_bounded_routine_word(), dst, src, 4), dst);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "con");
  EXPECT_EQ(guest_read<uint8_t>(dst + 4), 'X');  // nothing past the bound
  call(sysapi_string_copy_bounded_routine_word(), dst, src, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "con");
  // A bound of 1 leaves room for the terminator only; an empty source copies just its terminator.
  plant_bytes(dst, "XXXXXXXX", 8);
  call(sysapi_string_copy_bounded_routine_word(), dst, src, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(dst)), 3), std::string("\0XX", 3));
  plant_bytes(dst, "XXXXXXXX", 8);
  call(sysapi_string_copy_bounded_routine_word(), dst, text(""), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(dst)), 3), std::string("\0XX", 3));
  {
    LogCapture log;  // an empty source is a whole string: the destination becomes empty, quietly
    EXPECT_EQ(call(sysapi_string_copy_routine_word(), dst, text("")), dst);
    EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "");
    EXPECT_FALSE(log.contains("string copy"));
  }
  // Appending to an empty string writes at its start.
  EXPECT_EQ(call(sysapi_string_append_routine_word(), dst, text("unit")), dst);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(dst)), "unit");
  // A destination with room for the characters but not the terminator gets nothing, and a line.
  const uint32_t edge = static_cast<uint32_t>(xbox_ram_size()) - 7;
  plant_bytes(edge, "XXXXXXX", 7);
  {
    LogCapture log;
    EXPECT_EQ(call(sysapi_string_copy_routine_word(), edge, src), edge);
    EXPECT_TRUE(log.contains("not mapped for 8 bytes"));
  }
  EXPECT_EQ(std::memcmp(g2h(edge), "XXXXXXX", 7), 0);
  // One byte lower it fits: the terminator lands in memory's last byte.
  EXPECT_EQ(call(sysapi_string_copy_routine_word(), edge - 1, src), edge - 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(edge - 1)), 8), std::string("console\0", 8));
  // A bounded copy whose source runs unterminated to the end of guest memory takes every byte up to
  // that end, the last one too, and terminates the copy.
  const uint32_t tail = static_cast<uint32_t>(xbox_ram_size()) - 3;
  const std::string kept(reinterpret_cast<char*>(g2h(tail)), 3);
  plant_bytes(tail, "end", 3);
  plant_bytes(dst, "XXXXXXXX", 8);
  call(sysapi_string_copy_bounded_routine_word(), dst, tail, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(dst)), 5), std::string("end\0X", 5));
  plant_bytes(tail, kept.data(), 3);

  // The wide format: %s is a wide string, %S an 8-bit one.
  const uint32_t wdst = guest_alloc(128);
  const uint32_t n = guest_call<uint32_t>(sysapi_format_string_routine_word(), guest_conv_cdecl, wdst,
                                          wtext(u"%s slot %d: %S (%02X)"), wtext(u"M\u00e9mory"), 3, text("Unit"), 10);
  const std::u16string expect = u"M\u00e9mory slot 3: Unit (0A)";
  EXPECT_EQ(n, expect.size());
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(g2h(wdst))), expect);
  // Bounded by the destination block: a long argument is cut and terminated.
  const uint32_t format = wtext(u"%s"), arg = wtext(std::u16string(200, u'w'));
  const uint32_t small = guest_alloc(16);  // 8 wide characters
  const uint32_t after = guest_alloc(16);
  std::memset(g2h(after), 0xA5, 16);
  guest_call<uint32_t>(sysapi_format_string_routine_word(), guest_conv_cdecl, small, format, arg);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(g2h(small))), std::u16string(7, u'w'));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(guest_read<uint8_t>(after + i), 0xA5);
}

// A text is read only when its terminator comes within the bound (in characters, the
// terminator counted); a text that runs to the bound's end without one is refused, and so is
// no address.
TEST_F(SystemServices, GuestTextsAreReadOnlyWhenTheTerminatorComesWithinTheBound) {
  struct Case {
    std::string text;
    uint32_t max;
    bool read;
  } cases[] = {{"slot", 5, true}, {"slot", 4, false}, {"slot", 9, true},
               {"ab", 2, false},  {"", 1, true},      {"", 0, false}};
  for (const Case& c : cases) {
    const uint32_t at = guest_alloc(32), wide_at = guest_alloc(64);
    ASSERT_TRUE(put_guest_cstr(at, 32, c.text));
    ASSERT_TRUE(put_guest_wstr(wide_at, 32, std::u16string(c.text.begin(), c.text.end())));
    std::string narrow = "left";
    std::u16string wide = u"left";
    EXPECT_EQ(guest_cstr(at, c.max, narrow), c.read) << c.text << " within " << c.max;
    EXPECT_EQ(guest_wstr(wide_at, c.max, wide), c.read) << c.text << " within " << c.max;
    if (c.read) {
      EXPECT_EQ(narrow, c.text);
      EXPECT_EQ(wide, std::u16string(c.text.begin(), c.text.end()));
    }
  }
  std::string out = "left";
  EXPECT_FALSE(guest_cstr(0, 8, out)) << "no address";
  EXPECT_TRUE(out.empty());
}

// A text is written only when it and its terminator fit the capacity (in characters); one that
// does not fit leaves the buffer as it was.
TEST_F(SystemServices, GuestTextsAreWrittenOnlyWhenTheTerminatorFits) {
  struct Case {
    std::string text;
    uint32_t capacity;
    bool fits;
  } cases[] = {{"slot", 5, true},  {"slot", 4, false}, {"slot", 3, false},
               {"slots", 9, true}, {"", 1, true},      {"", 0, false}};
  for (const Case& c : cases) {
    const uint32_t at = guest_alloc(32), wide_at = guest_alloc(64);
    std::memset(g2h(at), 'X', 32);
    std::memset(g2h(wide_at), 'X', 64);
    const std::u16string wide(c.text.begin(), c.text.end());
    EXPECT_EQ(put_guest_cstr(at, c.capacity, c.text), c.fits) << c.text << " in " << c.capacity;
    EXPECT_EQ(put_guest_wstr(wide_at, c.capacity, wide), c.fits) << c.text << " in " << c.capacity;
    const std::string kept(32, 'X');
    if (c.fits) {
      EXPECT_STREQ(reinterpret_cast<char*>(g2h(at)), c.text.c_str());
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(g2h(wide_at))), wide);
      EXPECT_EQ(guest_read<uint8_t>(at + static_cast<uint32_t>(c.text.size()) + 1), 'X');
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(at)), 32), kept) << c.text << " in " << c.capacity;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(wide_at)), 32), kept) << c.text << " in " << c.capacity;
    }
  }
}

TEST_F(SystemServices, MemoryUnitsLinksNamesAndTheIdleTimer) {
  // Link drive X to the title's folder on the hard disk's user partition, then remove it.
  plant_bytes(DRIVE_LINK_FORMAT_ADDR, "\\??\\%c:", 8);
  const uint32_t st = call(guest_addr::sysapi_map_drive_to_title_dir, text("\\??\\X:"), text("\\Device\\Harddisk0\\Partition1\\"),
                           text("4d530042"), 1, wtext(u"Title"), 0);
  EXPECT_EQ(st, 0u);
  TranslatedPath tp;
  ASSERT_EQ(kernel_translate_path("X:\\slot.dat", tp), PathResult::Ok);
  EXPECT_TRUE(fs::is_directory(tp.host.parent_path()));
  EXPECT_EQ(path_text(tp.host.parent_path().filename()), "4d530042");
  std::ifstream meta(tp.host.parent_path() / "TitleInfo.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(meta)), {});
  EXPECT_EQ(bytes, std::string("T\0i\0t\0l\0e\0N\0a\0m\0e\0=\0T\0i\0t\0l\0e\0\r\0\n\0", 34));
  plant<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR, 'F');
  EXPECT_EQ(call(guest_addr::sysapi_unmap_drive_letter, 'x'), ERROR_SUCCESS);
  EXPECT_EQ(guest_read<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR), 0u);
  EXPECT_NE(kernel_translate_path("X:\\slot.dat", tp), PathResult::Ok);
  EXPECT_EQ(call(guest_addr::sysapi_unmap_drive_letter, 'X'), ERROR_FILE_NOT_FOUND);  // already gone
  EXPECT_NE(call(guest_addr::sysapi_map_drive_to_title_dir, text("\\??\\X:"), text("\\Device\\Nowhere\\"), text("4d530042"), 1,
                 0, 0) & 0x80000000u, 0u);

  // Names of mounted units only; a capacity of 32 characters cuts a longer name.
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 1u << ('G' - 'F'));
  memory_unit_set_name('G', std::u16string(40, u'n'));
  const uint32_t name = guest_alloc(64);
  EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), 'g', name, 32), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(g2h(name))), std::u16string(31, u'n'));
  EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), 'F', name, 32), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(get_last_error(), ERROR_DEVICE_NOT_CONNECTED);
  // The first unit letter keeps its own name.
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 1u);
  memory_unit_set_name('f', u"First unit");
  EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), 'F', name, 32), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(g2h(name))), u"First unit");
  // Room for the end mark alone takes an empty name; no room at all is refused and writes nothing.
  EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), 'F', name, 1), ERROR_SUCCESS);
  EXPECT_EQ(guest_read<uint16_t>(name), 0u);
  EXPECT_EQ(guest_read<uint16_t>(name + 2), u'i');
  plant<uint16_t>(name, u'Q');
  EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), 'F', name, 0), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(guest_read<uint16_t>(name), u'Q');
  // Letters just outside the eight unit letters name no unit, in either case.
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 0xFFFFFFFFu);
  for (const char letter : {'E', 'e', 'N', 'n'}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_get_memory_unit_name_routine_word(), letter, name, 32), ERROR_INVALID_PARAMETER) << letter;
  }

  EXPECT_EQ(call(sysapi_get_video_flags_routine_word()), 0u);  // the settings hold no flags
}

std::atomic<uint64_t> g_idle_clock_ms{0};

TEST_F(SystemServices, TheIdleTimerFiresSixHoursAfterItsLastArming) {
  constexpr uint64_t SIX_HOURS_MS = 6ull * 3600 * 1000;
  g_idle_clock_ms = 5000;
  kernel_set_clock([] { return g_idle_clock_ms.load(); });
  ASSERT_TRUE(kernel_timer_thread_start());
  const auto signalled = [](uint32_t timer) {
    EXPECT_TRUE(kernel_timer_wait_passes(2, 10000));
    return guest_read<int32_t>(timer + offsetof(DispatcherHeader, signal_state)) != 0;
  };

  call(guest_addr::sysapi_rearm_idle_timer);
  const uint32_t timer = sysapi_idle_timer();
  ASSERT_NE(timer, 0u);
  // A relative due time (negative, in 100-ns units) of six hours.
  EXPECT_EQ(guest_read<int64_t>(timer + offsetof(GuestTimer, due_time)), -6ll * 3600 * 10000000);
  EXPECT_FALSE(signalled(timer));

  // Re-arming a second later keeps the same timer and counts the six hours from then.
  g_idle_clock_ms = 6000;
  call(guest_addr::sysapi_rearm_idle_timer);
  EXPECT_EQ(sysapi_idle_timer(), timer);
  g_idle_clock_ms = 5000 + SIX_HOURS_MS;
  EXPECT_FALSE(signalled(timer));
  g_idle_clock_ms = 6000 + SIX_HOURS_MS - 1;
  EXPECT_FALSE(signalled(timer));
  g_idle_clock_ms = 6000 + SIX_HOURS_MS;
  EXPECT_TRUE(signalled(timer));
}

TEST_F(SystemServices, LaunchingAnotherImageHandsOverTheLaunchData) {
  const uint32_t data = guest_alloc(sizeof(LaunchData));
  plant<uint32_t>(data, 2);
  plant<uint32_t>(data + 8, 0x55);
  plant<uint32_t>(data + 12, 7);
  LogCapture log;
  // No process exit is installed in tests, so the call comes back as a failure.
  EXPECT_NE(call(sysapi_launch_image_routine_word(), 0, data), ERROR_SUCCESS);
  const LaunchRequest& req = sysapi_last_launch();
  EXPECT_TRUE(req.made);
  EXPECT_TRUE(req.path.empty());
  EXPECT_EQ(req.data.words[0], 2u);
  EXPECT_EQ(req.data.words[2], 0x55u);
  EXPECT_EQ(req.data.words[3], 7u);
  EXPECT_TRUE(log.contains("[EXIT]"));
  // An unreadable path or launch data is refused before anything is recorded.
  for (const auto& [path, launch] : {std::pair{0x7F000000u, data}, std::pair{0u, 0x7F000000u}}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_launch_image_routine_word(), path, launch), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sysapi_last_launch().data.words[2], 0x55u);
  }
}

}  // namespace

namespace {

// The idle timer is a block of the guest heap: a later window arms a timer of its own instead of
// writing the timer record into whatever the new heap gave out at the old address.
TEST(SystemLibraryWindow, TheIdleTimerGoesWithItsWindowAndTheNextWindowMakesItsOwn) {
  constexpr uint32_t BLOCK_BYTES = 64 * 1024;
  constexpr uint8_t FILL = 0xA5;
  const Subsystem* const kernel[] = {&kernel_subsystem()};
  uint32_t old_timer = 0;
  {
    SubsystemSet window(kernel, SubsystemSetOptions{});
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(kernel_timer_wait_passes(1, 10000));  // the timer thread's guest stack is taken first
    sysapi_rearm_idle_timer();
    old_timer = sysapi_idle_timer();
    ASSERT_NE(old_timer, 0u);
  }
  EXPECT_EQ(sysapi_idle_timer(), 0u);

  SubsystemSet window(kernel, SubsystemSetOptions{});
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(kernel_timer_wait_passes(1, 10000));  // the timer thread's guest stack is taken first
  const uint32_t block = xbox_HeapAlloc(BLOCK_BYTES, 0);
  ASSERT_TRUE(old_timer >= block && old_timer < block + BLOCK_BYTES);
  std::memset(g2h(block), FILL, BLOCK_BYTES);
  sysapi_rearm_idle_timer();
  const uint32_t timer = sysapi_idle_timer();
  EXPECT_TRUE(timer < block || timer >= block + BLOCK_BYTES) << std::hex << timer;
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
}

}  // namespace
