// The object framework's registries and pools are made from the guest window's heap: a new
// window (a second run in one process, the next test) must not reuse their old addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/players.h"
#include "game/object_framework/progress_awards.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/failing_allocation.h"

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

// The group data of a fresh window: each block aligned for its records and clear of the one before
// it, the player spawn tables with no class override or argument (-1), start mode 0 and no package.
TEST(ObjectFrameworkWindow, TheGroupDataBlocksAreAlignedApartAndStartFresh) {
  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  const uint32_t bytes[] = {sizeof(Vec3), 6, sizeof(AwardList), sizeof(ObjectiveTable), 4, sizeof(PlayerSpawnTables)};
  uint32_t end = 0;
  for (uint32_t b = 0; b < static_cast<uint32_t>(GroupBlock::count); ++b) {
    const uint32_t at = group_block(static_cast<GroupBlock>(b));
    ASSERT_NE(at, 0u) << b;
    EXPECT_EQ(at % 8, 0u) << "block " << b << " at " << std::hex << at;
    EXPECT_GE(at, end) << "block " << b << " overlaps the one before it";
    end = at + bytes[b];
  }
  const PlayerSpawnTables& t = guest_ref<PlayerSpawnTables>(player_spawn_tables());
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.class_override[i], -1);
    EXPECT_EQ(t.family_a_argument[i], -1);
    EXPECT_EQ(t.start_mode[i], 0);
    EXPECT_EQ(t.package[i], 0u);
  }
}

// With the heap exhausted the group data is not made: every block reads as 0 and nothing is
// written; the next call, with memory again, makes the data fresh.
TEST(ObjectFrameworkWindow, WithNoMemoryTheGroupDataIsNotMadeAndTheNextCallMakesIt) {
  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  for (uint32_t b = 0; b < static_cast<uint32_t>(GroupBlock::count); ++b) {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(group_block(static_cast<GroupBlock>(b)), 0u) << b;
    EXPECT_EQ(fail.failed(), 1u) << b;
  }
  const uint32_t at = group_block(GroupBlock::world_name_format);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(std::memcmp(g2h(at), "%s#%u", 6), 0);
  EXPECT_EQ(guest_ref<PlayerSpawnTables>(player_spawn_tables()).class_override[1], -1);
}

}  // namespace
