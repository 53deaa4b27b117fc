// The object framework's registries and pools are made from the guest window's heap: a new
// window (a second run in one process, the next test) must not reuse their old addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/group_storage.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t BLOCK_BYTES = 512 * 1024;
constexpr uint8_t FILL = 0xA5;

bool block_intact(uint32_t block) {
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i)
    if (bytes[i] != FILL) return false;
  return true;
}

bool outside(uint32_t addr, uint32_t block) { return addr < block || addr >= block + BLOCK_BYTES; }

TEST(ObjectFrameworkWindow, ANewWindowGetsNewRegistriesAndGroupDataNotTheOldAddresses) {
  uint32_t old_registry = 0, old_group_data = 0;
  {
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    old_registry = group_registry_storage(4);
    old_group_data = group_block(GroupBlock::world_name_format);
    ASSERT_NE(old_registry, 0u);
    ASSERT_NE(old_group_data, 0u);
  }
  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  // The new window's heap hands out the same addresses again: this block covers the old records.
  const uint32_t block = crt_malloc(BLOCK_BYTES);
  ASSERT_NE(block, 0u);
  ASSERT_FALSE(outside(old_registry, block));
  ASSERT_FALSE(outside(old_group_data, block));
  std::memset(g2h(block), FILL, BLOCK_BYTES);

  const uint32_t registry = group_registry_storage(4);
  const uint32_t group_data = group_block(GroupBlock::world_name_format);
  EXPECT_NE(registry, 0u);
  EXPECT_TRUE(outside(registry, block)) << std::hex << registry;
  EXPECT_TRUE(outside(group_data, block)) << std::hex << group_data;
  EXPECT_TRUE(block_intact(block));  // nothing was written into memory the caller owns
  // And the records are the fresh ones, as a first window makes them.
  EXPECT_EQ(std::memcmp(g2h(group_data), "%s#%u", 6), 0);
}

}  // namespace
