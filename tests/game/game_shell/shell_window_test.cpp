// The game shell's host records that keep guest addresses (the save device table, the slot table,
// the replay stream, the outer flow's package and view, the gameplay message buffers) start from
// nothing in a new guest window instead of following the old window's addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/subsystem_set.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/system_services.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t SMALL_BLOCK_BYTES = 64 * 1024;
constexpr uint8_t FILL = 0xA7;

// Each routine allocates its record on first use and returns the address the layer keeps. Run in
// a second window, it must make a record of its own: not reuse, free or write the old address,
// which the new heap has handed to a caller by then.
TEST(ShellWindow, RecordsOfAnEarlierWindowAreNotUsedInTheNext) {
  struct Case {
    const char* name;
    uint32_t block_bytes;  // what a caller of the new window takes first: it covers the old record
    std::function<uint32_t()> make;
  };
  const Case cases[] = {
      {"save device table", SAVE_DEVICE_TOTAL * static_cast<uint32_t>(sizeof(SaveLayerDevice)),
       [] {
         init_save_games();
         return save_layer_state().devices;
       }},
      {"slot table", SMALL_BLOCK_BYTES,
       [] {
         slot_table_init(24, 0);
         return slot_table_state().table;
       }},
      {"replay stream", SMALL_BLOCK_BYTES,
       [] {
         replay_open_record_file(0, 0, 0);  // no name: the stream record is made, no file opened
         return replay_state().replay_stream;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t old_record = 0;
    {
      SubsystemSet window;
      ASSERT_TRUE(window.ok());
      old_record = c.make();
      ASSERT_NE(old_record, 0u);
    }
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    const uint32_t BLOCK_BYTES = c.block_bytes;
    const uint32_t block = crt_malloc(BLOCK_BYTES);
    ASSERT_TRUE(old_record >= block && old_record < block + BLOCK_BYTES) << std::hex << old_record;
    std::memset(g2h(block), FILL, BLOCK_BYTES);
    const uint32_t record = c.make();
    EXPECT_NE(record, 0u);
    EXPECT_TRUE(record < block || record >= block + BLOCK_BYTES) << std::hex << record;
    const uint8_t* bytes = g2h(block);
    for (uint32_t i = 0; i < BLOCK_BYTES; ++i) ASSERT_EQ(bytes[i], FILL) << "byte " << i << " of the caller's block";
    // The block is still the caller's: the heap hands out another address now.
    const uint32_t next = crt_malloc(16);
    EXPECT_TRUE(next < block || next >= block + BLOCK_BYTES) << std::hex << next;
  }
}

// The outer flow's package and view, the gameplay message buffers, the replay's default name and
// the timer the services' start sets are made in the game's run; the window's end drops them while
// the start-up settings beside them stay.
TEST(ShellWindow, FlowAndGameplayDropTheirRecordsWithTheWindow) {
  {
    SubsystemSet window;
    ASSERT_TRUE(window.ok());
    init_system_services();
    ASSERT_GT(system_services_state().timer_factor, 0.0);
    outer_flow_state().global_package = crt_malloc(32);
    outer_flow_state().default_render_view = crt_malloc(48);
    outer_flow_state().direct_start_enabled = 1;
    gameplay_state().text_buffers = crt_malloc(512);
    gameplay_state().capture_frames_enabled = 1;
    game_shell_state().replay_default_name = crt_malloc(16);
  }
  EXPECT_EQ(outer_flow_state().global_package, 0u);
  EXPECT_EQ(outer_flow_state().default_render_view, 0u);
  EXPECT_EQ(gameplay_state().text_buffers, 0u);
  EXPECT_EQ(game_shell_state().replay_default_name, 0u);
  EXPECT_EQ(system_services_state().timer_factor, 0.0);
  EXPECT_EQ(outer_flow_state().direct_start_enabled, 1u);
  EXPECT_EQ(gameplay_state().capture_frames_enabled, 1u);
  outer_flow_reset();
  gameplay_reset();
}

}  // namespace
