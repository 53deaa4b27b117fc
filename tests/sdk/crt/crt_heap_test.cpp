// The C runtime's allocation routines over the guest heap.
#include <gtest/gtest.h>

#include "sdk/crt/crt_heap.h"
#include "tests/support/guest_fixture.h"

using CrtHeap = GuestTest;

TEST_F(CrtHeap, AllocationsAreGuestBlocksAndCallocZeroes) {
  const uint32_t a = crt_malloc(100);
  ASSERT_NE(a, 0u);
  // Dirties 100 bytes, the same size as the 25 * 4 calloc below, so if the heap hands this block
  // back the zeroes must come from crt_calloc itself.
  std::memset(g2h(a), 0xAB, 100);
  crt_free(a);
  const uint32_t z = crt_calloc(25, 4);
  ASSERT_NE(z, 0u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(guest_read<uint8_t>(z + i), 0u);
  crt_free(z);
  crt_free(0);
}

TEST_F(CrtHeap, CallocRefusesOverflowAndHugeRequests) {
  LogCapture log;
  // The product is 0x100010000, which cut to 32 bits would pass as a modest 0x10000-byte request.
  EXPECT_EQ(crt_calloc(0x10000, 0x10001), 0u);
  EXPECT_TRUE(log.contains("overflows"));
  // This product fits in 32 bits, so the refusal comes from the size alone.
  EXPECT_EQ(crt_calloc(0x7FFFFFFF, 1), 0u);
  EXPECT_EQ(crt_malloc(0xFFFFFFF0u), 0u);
}

TEST_F(CrtHeap, ReallocKeepsContentsAndHandlesItsEdges) {
  const uint32_t a = crt_realloc(0, 16);  // a zero block allocates
  ASSERT_NE(a, 0u);
  for (uint32_t i = 0; i < 16; ++i) guest_write<uint8_t>(a + i, static_cast<uint8_t>(i));
  const uint32_t b = crt_realloc(a, 4096);
  ASSERT_NE(b, 0u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(guest_read<uint8_t>(b + i), i);
  // Here 0 does not mean failure: b is gone and must not be freed again.
  EXPECT_EQ(crt_realloc(b, 0), 0u);  // a zero size frees
  const uint32_t c = crt_malloc(8);
  EXPECT_EQ(crt_realloc(c, 0xFFFFFFF0u), 0u);  // refused: the old block stays valid
  crt_free(c);
}
