// The terrain's host records that name guest memory (the patch vertex buffer, its strip indices,
// the last view's selected terrain) start from nothing in a new guest window: a second window in
// one process neither draws from nor frees the old window's addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_selection.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t BLOCK_BYTES = 64 * 1024;
constexpr uint8_t FILL = 0x5C;

TEST(TerrainWindow, ANewWindowHasNoBufferIndicesOrSelectionOfTheOld) {
  uint32_t old_indices = 0;
  {
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    terrain_vertex_buffer_create();  // the window ends without the level's release
    terrain_selection().selected_terrain = crt_malloc(64);
    old_indices = terrain_strip_indices();
    ASSERT_NE(terrain_vertex_buffer(), 0u);
    ASSERT_NE(old_indices, 0u);
  }
  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(terrain_vertex_buffer(), 0u);
  EXPECT_EQ(terrain_strip_indices(), 0u);
  EXPECT_EQ(terrain_selection().selected_terrain, 0u);
  // A caller of the new window holds the memory the old indices were at; the level's release,
  // run before any creation, leaves that block alone.
  const uint32_t block = crt_malloc(BLOCK_BYTES);
  ASSERT_TRUE(old_indices >= block && old_indices < block + BLOCK_BYTES) << std::hex << old_indices;
  std::memset(g2h(block), FILL, BLOCK_BYTES);
  terrain_vertex_buffer_release();
  const uint32_t next = crt_malloc(16);
  EXPECT_TRUE(next < block || next >= block + BLOCK_BYTES) << std::hex << next;
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
  // The buffer made in this window is this window's own.
  terrain_vertex_buffer_create();
  EXPECT_NE(terrain_strip_indices(), 0u);
  EXPECT_TRUE(terrain_strip_indices() < block || terrain_strip_indices() >= block + BLOCK_BYTES);
  terrain_vertex_buffer_release();
}

}  // namespace
