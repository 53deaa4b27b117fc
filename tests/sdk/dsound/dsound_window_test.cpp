// The sound library's device lives in the guest window it was made in: a later window makes its
// own device instead of counting a reference on the old address.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "runtime/guest_memory.h"
#include "sdk/dsound/dsound_records.h"

namespace {

constexpr uint32_t BLOCK_BYTES = 64 * 1024;
constexpr uint8_t FILL = 0x5A;

TEST(DsoundWindow, ADeviceGoesWithItsWindowAndTheNextWindowMakesItsOwn) {
  uint32_t old_device = 0;
  {
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    const uint32_t out = crt_malloc(4);
    ASSERT_EQ(dsound_create(out), DSOUND_OK);
    old_device = guest_read<uint32_t>(out);
    ASSERT_EQ(dsound_device(), old_device);
  }
  EXPECT_EQ(dsound_device(), 0u);

  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  // The new heap hands out the old record's address again, to memory the caller owns.
  const uint32_t block = crt_malloc(BLOCK_BYTES);
  ASSERT_TRUE(old_device >= block && old_device < block + BLOCK_BYTES);
  std::memset(g2h(block), FILL, BLOCK_BYTES);
  const uint32_t out = crt_malloc(4);
  ASSERT_EQ(dsound_create(out), DSOUND_OK);
  const uint32_t device = guest_read<uint32_t>(out);
  EXPECT_TRUE(device < block || device >= block + BLOCK_BYTES) << std::hex << device;
  EXPECT_EQ(guest_read<DsDeviceRecord>(device).magic, DS_DEVICE_MAGIC);
  EXPECT_EQ(guest_read<DsDeviceRecord>(device).refs, 1u);
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
}

}  // namespace
