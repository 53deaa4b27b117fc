// Read-backs reach guest memory only through the surface guard and the executor's memory rule.
#include <gtest/gtest.h>

#include <vector>

#include "nv2a/frontend/nv2a_surface.h"
#include "renderer/readback_schedule.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

using ReadbackGuardTest = Nv2aTest;

TEST_F(ReadbackGuardTest, RowsLandInsideAnAllowedSurfaceOnly) {
  const uint32_t a = contig_alloc_any(0x4000, 0x1000);
  std::vector<uint8_t> pixels(64 * 4, 0);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + 1);
  std::memset(g2h(a), 0xCD, 0x4000);
  // Four rows of 16 bytes from a 64-byte-pitch source into a 32-byte-pitch surface.
  ASSERT_TRUE(copy_rows_to_guest(a, 32, 16, 4, pixels.data(), 64));
  for (uint32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(0, std::memcmp(g2h(a + y * 32), pixels.data() + y * 64, 16)) << y;
    EXPECT_EQ(*g2h(a + y * 32 + 16), 0xCD);  // the rest of the row is the guest's
  }

  struct Row {
    const char* what;
    uint32_t address, pitch, row_bytes, rows;
  };
  const Row refused[] = {
      {"loaded image through the contiguous window", 0x80020000u, 32, 16, 2},
      {"boot stack", boot_stack_range().lo + 0x80000000u, 32, 16, 2},
      {"device window the executor never reads", 0xF0000000u, 32, 16, 2},
      {"past the contiguous window", 0x83FFFFF0u, 32, 16, 2},
      {"span that wraps the address space", 0xFFFFFF00u, 0x1000, 16, 2},
      {"extent beyond four gigabytes", a, 0x80000000u, 16, 3},
      {"rows wider than the pitch", a, 8, 16, 2},
  };
  for (const Row& r : refused) {
    const uint8_t before = *g2h(a);
    EXPECT_FALSE(copy_rows_to_guest(r.address, r.pitch, r.row_bytes, r.rows, pixels.data(), 64)) << r.what;
    EXPECT_EQ(*g2h(a), before) << r.what;
  }
  EXPECT_FALSE(copy_rows_to_guest(a, 32, 16, 0, pixels.data(), 64));
}

}  // namespace
