// A new game chosen on the main list first checks the room on save device 0: a device without
// room for a new save shows a box that names the blocks to free (the blocks a save needs, by the
// layer's figure plus one progress record in 16384-byte blocks, rounded up, less the device's free
// blocks, plus one); its second answer leaves for the console's system image asking for that count
// less one. Either way the new game then goes on to the game menu. The screens' routines the main
// list's reaction calls are this test's recorders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/save_devices.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/system_library/memory_units.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"

namespace {

// What the room box showed at its first frame, where it is answered with `answer`.
struct RoomBoxSeen {
  int32_t answer = 1;
  int frames = 0;
  std::string text;
  uint32_t pad = 0, timeout_ms = 0xFFFFFFFFu, owner = 0xFFFFFFFFu;
  int32_t kind = -1, slot = -1;
};
RoomBoxSeen g_room;
std::vector<uint32_t> g_screen2_words;

void answer_room_box() {
  ++g_room.frames;
  const uint32_t box = current_message_box();
  if (const uint32_t body = resolve_handle(box)) {
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    g_room.text = b.text ? reinterpret_cast<const char*>(g2h(b.text)) : "<none>";
    g_room.pad = b.screen.pad, g_room.timeout_ms = b.timeout_ms, g_room.owner = b.screen.owner;
    g_room.kind = b.kind, g_room.slot = b.slot;
    message_box_set_answer(box, g_room.answer);
  }
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(answer_room_box, cdecl);
namespace {

// The main list's words as the recorders give them: line 0 (a new game) confirmed.
int32_t confirmed(uint32_t) { return 1; }
int32_t new_game_line(uint32_t) { return 0; }
void record_screen2_word(uint32_t word) { g_screen2_words.push_back(word); }

class NewGameRoom : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    message_box_globals() = MessageBoxGlobals{};
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    save_layer_reset();
    init_save_games();
    ASSERT_EQ(savegame_module_init(), 1u);
    calls_ = front_end_flow_state().screen_calls;
    ScreenCalls& c = front_end_flow_state().screen_calls;
    c.screen_word_320 = confirmed;
    c.listbox_word_944_of_316 = new_game_line;
    c.screen2_set_word = record_screen2_word;
    g_screen2_words.clear();
    g_room = RoomBoxSeen{};
    view_test::serve_ui_text(ROOM_MESSAGE_TEXT, "free %d blocks");
    body_ = crt_calloc(1, sizeof(FrontEndScreen));
  }
  void TearDown() override {
    runtime_forget_exit_request();
    front_end_flow_state().screen_calls = calls_;
    message_box_globals() = MessageBoxGlobals{};
    savegame_free_devices();
    save_layer_reset();
    sysapi_memory_units_reset();
    GroupBaseTest::TearDown();
  }
  // Device 0 with the layer's cluster size, the game's status and free figure planted.
  static void plant_device(uint32_t cluster_bytes, int32_t status, uint32_t free_figure) {
    guest_ref<SaveLayerDevice>(save_layer_state().devices).cluster_bytes = cluster_bytes;
    SaveDeviceRecord& d = guest_ref<SaveDeviceRecord>(save_device_record(0, "test"));
    d.status = status;
    d.free_figure = free_figure;
  }
  // The main list's reaction to its new game line; the block count the launch for the system
  // image asked for (-1: no launch).
  int64_t new_game() {
    sysapi_memory_units_reset();
    // A box of kind 2 takes the frame callback away as it closes.
    message_box_globals().frame_callback = answer_room_box_routine_word();
    guest_write<uint32_t>(GAME_MENU_POSITION_ADDR, 4);
    front_end_main_list_reaction(0, body_);
    EXPECT_EQ(guest_read<uint32_t>(MAIN_LIST_POSITION_ADDR), 0u);
    // The new game goes on whatever the box's answer.
    EXPECT_EQ(g_screen2_words, std::vector<uint32_t>{0});
    EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), 1u);
    g_screen2_words.clear();
    const LaunchRequest& launch = sysapi_last_launch();
    if (!launch.made) return -1;
    EXPECT_TRUE(runtime_exit_requested()) << "leaving for the system image ends the run";
    runtime_forget_exit_request();
    return launch.data.words[3];
  }
  ScreenCalls calls_;
  uint32_t body_ = 0;
};

// Sizes on both sides of a block's 16384 bytes: the layer's figure (twice the cluster size and
// 4120) plus the 880-byte record, against the free figure's whole blocks.
TEST_F(NewGameRoom, AFullDeviceNamesTheBlocksToFreeAndItsSecondAnswerLeavesToFreeThem) {
  const struct {
    uint32_t cluster, free_figure;
    int32_t needed, free_blocks;
  } cases[] = {
      {4096, 5000, 1, 0},            // 13192 bytes: under one block, still one
      {5693, 16383, 2, 0},           // 16386 bytes: just past one block; just under one free
      {13884, 16384, 2, 1},          // 32768 bytes: two whole blocks; one free
      {13885, 20000, 3, 1},          // 32770 bytes: just past two
      {40000, 3 * 16384 + 9, 6, 3},  // 85000 bytes
  };
  for (const auto& c : cases) {
    for (const int32_t answer : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "cluster " << c.cluster << ", answer " << answer);
      plant_device(c.cluster, SAVE_DEVICE_NO_ROOM, c.free_figure);
      g_room = RoomBoxSeen{};
      g_room.answer = answer;
      const int64_t launched = new_game();
      EXPECT_EQ(g_room.frames, 1);
      EXPECT_EQ(g_room.text, "free " + std::to_string(c.needed - c.free_blocks + 1) + " blocks");
      EXPECT_EQ(launched, answer == 2 ? c.needed - c.free_blocks : -1);
      // A modal box of no owner and no pad (every pad answers), kind 2, style 1, no timeout.
      EXPECT_EQ(g_room.owner, 0u);
      EXPECT_EQ(g_room.pad, 0xFFFFFFFFu);
      EXPECT_EQ(g_room.slot, 2);
      EXPECT_EQ(g_room.kind, 1);
      EXPECT_EQ(g_room.timeout_ms, 0u);
      EXPECT_EQ(current_message_box(), 0u);
    }
  }
}

// A device with room, or one absent or not ready, is not asked about: no box, no launch.
TEST_F(NewGameRoom, OnlyADeviceWithoutRoomIsAskedAbout) {
  for (const int32_t status : {SAVE_DEVICE_USABLE, SAVE_DEVICE_ABSENT, SAVE_DEVICE_NOT_READY}) {
    SCOPED_TRACE(status);
    plant_device(13885, status, 20000);
    g_room = RoomBoxSeen{};
    g_room.answer = 2;
    EXPECT_EQ(new_game(), -1);
    EXPECT_EQ(g_room.frames, 0);
  }
}

}  // namespace
