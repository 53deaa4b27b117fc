// The translated entry point: TLS sized from the image, the title's main thread made through the
// kernel (inline on the boot thread) and the registered main routine run on it.
#include <gtest/gtest.h>

#include "game/game_shell/game_main.h"
#include "game/system_library/process_startup.h"
#include "kernel/kernel_threads.h"
#include "platform/platform.h"
#include "runtime/log.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "runtime/xbe_loader.h"
#include "tests/game/system_library/system_library_fixture.h"
#include "tools/xbe_writer.h"

namespace {

// The title's main thread is seen through the first line it logs (the boot thread is no guest
// thread, so a line written while a guest thread is current comes from it): a log sink records
// the thread. The run's end is asked before the start, so that the outer flow tears down at its
// first check.
struct MainSeen {
  int runs = 0;
  uint32_t thread_object = 0;
  uint32_t host_thread = 0;
};
MainSeen g_seen;

void first_line_of_main(const char*, size_t, void*) {
  if (g_seen.runs || KeGetCurrentThread() == 0) return;
  ++g_seen.runs;
  g_seen.thread_object = KeGetCurrentThread();
  g_seen.host_thread = plat::current_thread_id();
}

class ProcessStartup : public SystemLibraryTest {
 protected:
  void SetUp() override {
    SystemLibraryTest::SetUp();
    process_startup_reset();
    pending_routines_reset();
    g_seen = MainSeen{};
  }
  void TearDown() override {
    xbe_unmap();
    process_startup_reset();
    pending_routines_reset();
    SystemLibraryTest::TearDown();
  }
  // Maps a small image whose TLS directory holds `tmpl` bytes of template and `zero_fill`
  // bytes of zero fill; returns its entry address.
  uint32_t map_image(size_t tmpl, uint32_t zero_fill, bool with_tls = true) {
    XbeImagePlan plan;
    XbeWriterSection code;
    code.name = ".text";
    code.va = 0x11000;
    code.data = {0xC3};
    code.vsize = 0x1000;
    plan.sections = {code};
    plan.entry = 0x11000;
    plan.with_tls = with_tls;
    plan.tls_template.assign(tmpl, 0x5A);
    plan.tls_zero_fill = zero_fill;
    const std::vector<uint8_t> bytes = xbe_write(plan, &layout_);
    XbeImage image;
    std::string error;
    EXPECT_TRUE(xbe_parse(bytes.data(), bytes.size(), xbox_ram_size(), image, error)) << error;
    EXPECT_TRUE(xbe_map(image, error)) << error;
    return image.entry;
  }
  XbeWriterLayout layout_;
};

TEST_F(ProcessStartup, TheEntryRunsTheMainRoutineOnTheTitlesMainThreadWithTlsFromTheImage) {
  const uint32_t entry = map_image(24, 40);
  register_title_entry(entry);
  kernel_threads_set_first_inline(true);
  EXPECT_EQ(KeGetCurrentThread(), 0u);  // the boot thread is no guest thread yet
  plant_bytes(0, "lowpage.", 8);        // the start asks for no thread id: nothing is written for one
  runtime_request_exit("test");
  log_set_sink(&first_line_of_main, nullptr);
  guest_call<uint32_t>(entry, guest_conv_cdecl);
  log_set_sink(nullptr, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(0)), 8), "lowpage.");
  EXPECT_EQ(g_seen.runs, 1);
  EXPECT_EQ(g_seen.host_thread, plat::current_thread_id());  // inline on the boot thread
  EXPECT_NE(g_seen.thread_object, 0u);                       // as the kernel's thread
  EXPECT_EQ(process_startup_state().main_thread_object, g_seen.thread_object);
  EXPECT_TRUE(process_startup_state().main_returned);
  EXPECT_EQ(process_startup_state().tls_size, 64u);
  EXPECT_EQ(kernel_thread_count(), 1u);
}

// When the title's main thread is not the kernel's first thread, it runs on a thread of its own
// and the entry returns once the main routine has.
TEST_F(ProcessStartup, ALaterEntryRunsTheMainOnItsOwnThreadAndWaitsForIt) {
  const uint32_t entry = map_image(0, 0, false);
  register_title_entry(entry);
  kernel_threads_set_first_inline(false);
  runtime_request_exit("test");
  log_set_sink(&first_line_of_main, nullptr);
  guest_call<uint32_t>(entry, guest_conv_cdecl);
  log_set_sink(nullptr, nullptr);
  EXPECT_EQ(g_seen.runs, 1);
  EXPECT_NE(g_seen.host_thread, plat::current_thread_id());
  EXPECT_EQ(process_startup_state().main_thread_object, g_seen.thread_object);
  EXPECT_TRUE(process_startup_state().main_returned);
}

TEST_F(ProcessStartup, WithoutTlsTheTitleRunsItsMainAndEndsOnTheRunsExitRequest) {
  const uint32_t entry = map_image(0, 0, false);
  register_title_entry(entry);
  kernel_threads_set_first_inline(true);
  runtime_request_exit("test");  // asked before the start: the outer flow ends at its first check
  guest_call<uint32_t>(entry, guest_conv_cdecl);
  EXPECT_EQ(outer_flow_state().game_exit_requested, 1u);  // the outer flow ran and took the request
  EXPECT_EQ(process_startup_state().tls_size, 0u);
  EXPECT_TRUE(process_startup_state().main_returned);
  EXPECT_NE(process_startup_state().main_thread_object, 0u);
}

TEST_F(ProcessStartup, ADamagedTlsDirectoryGivesNoStorageAndALine) {
  map_image(8, 4);
  EXPECT_EQ(image_tls_size(), 12u);
  XbeTlsDirectory dir = guest_read<XbeTlsDirectory>(layout_.tls_directory);
  std::swap(dir.data_start, dir.data_end);
  guest_write(layout_.tls_directory, dir);
  LogCapture log;
  EXPECT_EQ(image_tls_size(), 0u);
  EXPECT_TRUE(log.contains("damaged"));
  // An empty template with zero fill is whole storage; the size limit is 64 KiB inclusive.
  struct Case {
    uint32_t tmpl, zero_fill, size;
  };
  for (const Case& c : {Case{0, 4, 4}, Case{0, 0x10000, 0x10000}, Case{4, 0x10000, 0}}) {
    dir.data_start = dir.data_end = 0x12000;
    dir.data_end += c.tmpl;
    dir.zero_fill_size = c.zero_fill;
    guest_write(layout_.tls_directory, dir);
    EXPECT_EQ(image_tls_size(), c.size) << c.tmpl << " " << c.zero_fill;
  }
  // An image header without the magic gives none, whatever its TLS directory says.
  dir.data_end = dir.data_start + 8;
  dir.zero_fill_size = 4;
  guest_write(layout_.tls_directory, dir);
  EXPECT_EQ(image_tls_size(), 12u);
  XbeImageHeader header = guest_read<XbeImageHeader>(XBE_BASE_DEFAULT);
  header.magic ^= 1;
  guest_write(XBE_BASE_DEFAULT, header);
  EXPECT_EQ(image_tls_size(), 0u);
  // A TLS directory outside guest memory gives none, with a line naming it.
  header.magic ^= 1;
  header.tls_address = 0x7F000000u;
  guest_write(XBE_BASE_DEFAULT, header);
  EXPECT_EQ(image_tls_size(), 0u);
  EXPECT_TRUE(log.contains("0x7F000000 is not mapped"));
}

}  // namespace
