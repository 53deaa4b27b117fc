// The kernel's data page belongs to the guest window it was made in.
#include <gtest/gtest.h>

#include "app/subsystem_set.h"
#include "kernel/kernel_data_page.h"
#include "runtime/guest_memory.h"
#include "runtime/ram_pages.h"

namespace {

SubsystemSetOptions window_of(uint32_t ram_size) {
  SubsystemSetOptions options;
  options.layout.ram_size = ram_size;
  return options;
}

// A window of 64 MB takes the page from its top; the next window, of 16 MB, must get a page of
// its own, inside its RAM, reserved in its page map and filled, not the old address (past its
// RAM here; inside it, a page the allocators would hand out again).
TEST(KernelDataPage, ANewGuestWindowMakesItsOwnPage) {
  uint32_t old_page = 0;
  {
    SubsystemSet window({}, window_of(64u << 20));
    ASSERT_TRUE(window.ok());
    old_page = kernel_data_page();
    ASSERT_GE(old_page, 16u << 20) << std::hex << old_page;
  }
  SubsystemSet window({}, window_of(16u << 20));
  ASSERT_TRUE(window.ok());
  const uint32_t page = kernel_data_page();
  ASSERT_NE(page, 0u);
  ASSERT_LT(page, 16u << 20) << std::hex << page;
  EXPECT_EQ(ram_page_owner(page >> 12), RamOwner::Reserved);
  const KernelDataPage& d = guest_ref<KernelDataPage>(page);
  EXPECT_EQ(d.hardware_info.mcp_revision, 0xB1);
  EXPECT_EQ(d.version[2], 5838);
  EXPECT_EQ(kernel_data_page(), page);  // made once a window
}

// Outside a window there is no page, also after one has closed.
TEST(KernelDataPage, NoWindowGivesNoPage) {
  EXPECT_EQ(kernel_data_page(), 0u);
  {
    SubsystemSet window({}, window_of(16u << 20));
    ASSERT_TRUE(window.ok());
    EXPECT_NE(kernel_data_page(), 0u);
  }
  EXPECT_EQ(kernel_data_page(), 0u);
}

}  // namespace
