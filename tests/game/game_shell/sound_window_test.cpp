// The game's sound layer keeps guest addresses (the listener record, the device, the voices'
// buffers): a new guest window starts it from nothing instead of writing through the old ones.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t BLOCK_BYTES = 64 * 1024;
constexpr uint8_t FILL = 0x3C;

TEST(SoundLayerWindow, TheListenerRecordOfAnEarlierWindowIsNotWrittenInTheNext) {
  uint32_t old_listener = 0;
  {
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    old_listener = listener_state();
    ASSERT_NE(old_listener, 0u);
  }
  EXPECT_EQ(sound_layer_state().listener, 0u);

  SubsystemSet window;
  ASSERT_TRUE(window.ok());
  // The new heap hands out the old record's address again, to memory the caller owns.
  const uint32_t block = crt_malloc(BLOCK_BYTES);
  ASSERT_TRUE(old_listener >= block && old_listener < block + BLOCK_BYTES);
  std::memset(g2h(block), FILL, BLOCK_BYTES);
  const uint32_t listener = listener_state();
  EXPECT_NE(listener, 0u);
  EXPECT_TRUE(listener < block || listener >= block + BLOCK_BYTES) << std::hex << listener;
  const uint8_t* bytes = g2h(block);
  for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
}

}  // namespace
