// The graphics runtime's park (where the GPU channel rests between devices) is a block of the
// guest window it was made in: a later window's first device release parks the channel in a block
// of its own instead of writing into whatever the new arena handed out at the old address.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "nv2a/nv2a_subsystem.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d_runtime_state.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t BLOCK_BYTES = 0x1000;
constexpr uint8_t FILL = 0xC3;

// A window with the GPU channel: the register mirror and the push-buffer thread that follows it.
SubsystemSetOptions with_channel() {
  SubsystemSetOptions o;
  o.layout.nv2a_mirror = true;
  return o;
}
const Subsystem* const GPU[] = {&cpu_backend_subsystem(), &nv2a_subsystem()};

TEST(D3dWindow, TheParkGoesWithItsWindowAndTheNextWindowMakesItsOwn) {
  uint32_t old_park = 0;
  {
    SubsystemSet window(GPU, with_channel());
    ASSERT_TRUE(window.ok());
    const uint32_t dev = make_test_device();
    ASSERT_NE(dev, 0u);
    d3d_release_device(dev);
    old_park = d3d_rt().park;
    ASSERT_NE(old_park, 0u);
  }
  EXPECT_EQ(d3d_rt().park, 0u);

  SubsystemSet window(GPU, with_channel());
  ASSERT_TRUE(window.ok());
  // The new arena hands out the old park's page again, to a caller that fills it: take pages
  // until one holds the old address.
  uint32_t block = 0;
  for (int i = 0; i < 1024 && !(old_park >= block && old_park < block + BLOCK_BYTES); ++i) {
    block = contig_alloc_any(BLOCK_BYTES, 0);
    ASSERT_NE(block, 0u);
  }
  ASSERT_TRUE(old_park >= block && old_park < block + BLOCK_BYTES) << std::hex << old_park;
  std::memset(g2h(block), FILL, BLOCK_BYTES);
  const uint32_t dev = make_test_device();
  ASSERT_NE(dev, 0u);
  d3d_release_device(dev);
  const uint32_t park = d3d_rt().park;
  EXPECT_TRUE(park < block || park >= block + BLOCK_BYTES) << std::hex << park;
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
}

}  // namespace
