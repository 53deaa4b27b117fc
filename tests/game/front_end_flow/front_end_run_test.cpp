// The front end played through the game's own outer flow with a scripted pad: the flow screen
// opens the main list, A on "new game" opens the game menu, A there opens the catalogue chooser,
// A on an available entry opens the entity selection and A there ends the front end, so the outer
// flow loads the chosen entry's level (made by the level builder) and comes back to the front end
// after it. The image's tables that name the cases of each kind are planted as the image holds
// them; the texts come from no text table (the run has none), so every item is blank.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/save_devices.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/render_front_end/screen_view_records.h"
#include "kernel/kernel_paths.h"
#include "game/game_shell/game_main.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/resource_types.h"
#include "game/level/level_record.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/object_framework/screens.h"
#include "runtime/runtime_services.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

// The image's tables the front end reads, as the synthetic title carries them, but for the
// chooser's first group: catalogue entries 2..6, two to a tile.
void plant_image_tables() {
  plant_image_bytes(front_end_image_bytes());
  guest_write(CHOOSER_GROUP_TABLE_ADDR, ChooserGroup{2, 5});
}

class FrontEndRun : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    level::prepare_level_type_start_up();  // the real level type registers at the start-up
    plant_image_tables();
    plug_scripted_pad(0);
  }
};

// What the player does: on each new child it waits, then presses what the script names for that
// kind at that frame of the child (one frame each), A at the 12th frame when the script names
// nothing for the kind. A hook runs at each frame for what the test looks at or changes.
struct Press {
  int frame;
  uint16_t buttons;
  uint8_t a, b;
};
struct Player {
  std::map<int32_t, std::vector<Press>> script;
  std::function<void(int32_t kind, int frame_on_kind)> hook;
  std::vector<int32_t> kinds;  // each kind the flow screen opened, in order
  int32_t last_kind = -1;
  int frames_on_kind = 0, frames = 0;
  void frame(uint32_t flow_screen) {
    ++frames;
    const uint32_t body = resolve_handle(flow_screen);
    if (!body) return;
    const int32_t kind = guest_ref<FrontEndScreen>(body).kind;
    if (kind != last_kind) {
      kinds.push_back(kind);
      last_kind = kind;
      frames_on_kind = 0;
    }
    ++frames_on_kind;
    if (hook) hook(kind, frames_on_kind);
    PadReport pad;
    auto it = script.find(kind);
    const std::vector<Press> presses = it != script.end() ? it->second : std::vector<Press>{{12, 0, 255, 0}};
    for (const Press& p : presses)
      if (p.frame == frames_on_kind) {
        pad.buttons = p.buttons;
        pad.analog[0] = p.a;
        pad.analog[1] = p.b;
      }
    set_scripted_pad(0, pad);
    if (frames > 400) runtime_request_exit("test: the front end did not end");
  }
  std::string kind_list() const {
    std::string all;
    for (int32_t k : kinds) all += (all.empty() ? "" : " ") + std::to_string(k);
    return all;
  }
};
constexpr uint16_t DPAD_UP = 0x0001, DPAD_DOWN = 0x0002, DPAD_RIGHT = 0x0008;

TEST_F(FrontEndRun, ThePlayerGoesFromTheMainListThroughTheMenusToALevel) {
  level::Level l;
  l.name = "lev2";
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 0});
  res_test::put_file(level::package_path(l.name), level::package(l));

  Player player;
  player.script[1] = {{4, DPAD_RIGHT, 0, 0}, {12, 0, 255, 0}};
  g_front_end_frame = [&player](uint32_t screen) { player.frame(screen); };
  uint32_t level_root = 0, chooser_word = 99;
  g_at_level_end = [&] {
    if (const uint32_t record = resource_record(guest_read<uint32_t>(PLAYED_LEVEL_ADDR)))
      level_root = guest_ref<LevelRecord>(record).root_object;
    chooser_word = screen2_word();
  };
  g_script.front_ends_before_exit = 2;
  LogCapture log;
  const std::string events = joined(run());
  // Main list, game menu (new game), the levels' chooser, the entity selection.
  EXPECT_EQ(player.kind_list(), "0 8 1 3");
  // The chosen entry is played; after it the front end comes back on the chooser's page.
  EXPECT_EQ(events, "F0 L2:lev2 A2* F1");
  EXPECT_NE(level_root, 0u) << "the chosen entry's level was not loaded";
  EXPECT_EQ(handle_group(level_root), PLAYER_GROUP);
  EXPECT_EQ(chooser_word, 2u);  // the levels' chooser's mode
  EXPECT_EQ(game_flag_word(), 0u);  // a new game clears the flags
  // Without a text table every text is blank, and the complaints about it stay few.
  EXPECT_LE(log.count("is no indexed table"), 16u);
  EXPECT_EQ(log.count("[ICALL]"), 0u);
}

// The group-7 chooser keeps only some of the flags set before it and adds 0x2000 with 0x4; backing
// out of it puts the saved flag word back and the game menu opens again where it was.
TEST_F(FrontEndRun, BackingOutOfTheGroupSevenChooserRestoresTheGameFlags) {
  Player player;
  // On the game menu: down twice (the two-player item is skipped with one pad: 1, 3, 4), back up
  // once to item 3, then A; on the chooser B; back on the game menu the run ends.
  player.script[8] = {{4, DPAD_DOWN, 0, 0}, {8, DPAD_DOWN, 0, 0}, {12, 0x0001, 0, 0}, {16, 0, 255, 0}};
  player.script[12] = {{8, 0, 0, 255}};
  uint32_t flags_in_chooser = 0, flags_after = 0;
  player.hook = [&](int32_t kind, int frame) {
    if (kind == 8 && frame == 1 && player.kinds.size() == 2) game_flags_set(0x4 | 0x10);  // as a code name sets them
    if (kind == 12 && frame == 2) flags_in_chooser = game_flag_word();
    if (kind == 8 && player.kinds.size() == 4 && frame == 2) {
      flags_after = game_flag_word();
      runtime_request_exit("test");
    }
  };
  g_front_end_frame = [&player](uint32_t screen) { player.frame(screen); };
  g_script.front_ends_before_exit = 2;
  run();
  EXPECT_EQ(player.kind_list(), "0 8 12 8");
  EXPECT_EQ(flags_in_chooser, 0x4u | 0x2000u);
  EXPECT_EQ(flags_after, 0x4u | 0x10u);
  EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), 3u);  // the menu reopens at the chooser's item
}

// The entity selection: down to the roster row, right to the next roster entry that can be chosen
// (entry 1 needs a level not done: it is passed over), A takes it and goes back to the accept row,
// A there accepts, and the level starts with that choice.
TEST_F(FrontEndRun, TheEntitySelectionTakesTheRosterEntryThePlayerMovesTo) {
  guest_ref<RosterEntry>(ROSTER_TABLE_ADDR + sizeof(RosterEntry)) =
      RosterEntry{.name = 0, .requirement_a = 5, .requirement_b = -1, .showcase = 0};
  guest_ref<RosterEntry>(ROSTER_TABLE_ADDR + 2 * sizeof(RosterEntry)) =
      RosterEntry{.name = 0, .requirement_a = -1, .requirement_b = -1, .showcase = 0};
  level::Level l;
  l.name = "lev2";
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 0});
  res_test::put_file(level::package_path(l.name), level::package(l));

  Player player;
  player.script[1] = {{4, DPAD_RIGHT, 0, 0}, {12, 0, 255, 0}};
  player.script[3] = {{6, DPAD_DOWN, 0, 0}, {12, DPAD_RIGHT, 0, 0}, {18, 0, 255, 0}, {24, 0, 255, 0}};
  g_front_end_frame = [&player](uint32_t screen) { player.frame(screen); };
  int32_t choice = -1;
  g_at_level_end = [&choice] { choice = roster_choice(0); };
  g_script.front_ends_before_exit = 2;
  EXPECT_EQ(joined(run()), "F0 L2:lev2 A2* F1");
  EXPECT_EQ(player.kind_list(), "0 8 1 3");
  EXPECT_EQ(choice, 2);
}

// The main list's third item opens the menu hub as the flow's child (kind 6) with the flow as its
// owner and the focus; the hub's first entry (routed by the image's item table to the display mode
// page) opens that page in the list's place, B there brings the hub's list back, and B on the list
// backs out of the hub, on which the flow opens the main list again.
TEST_F(FrontEndRun, TheMainListOpensTheMenuHubAndBackingOutReturnsToIt) {
  constexpr uint32_t HUB_MODE_CASES[6] = {0xC587E, 0xC588C, 0xC58BC, 0xC58E8, 0xC5912, 0xC5930};
  constexpr uint32_t HUB_UPDATE_CASES[6] = {0xC5BE0, 0xC5C18, 0xC5CA5, 0xC5D3E, 0xC5DCA, 0xC5DF9};
  constexpr uint32_t HUB_DISPLAY_MODE_ITEM_CASE = 0xC5F34;
  std::memcpy(g2h(MENU_HUB_MODE_CASES_ADDR), HUB_MODE_CASES, sizeof HUB_MODE_CASES);
  std::memcpy(g2h(MENU_HUB_UPDATE_CASES_ADDR), HUB_UPDATE_CASES, sizeof HUB_UPDATE_CASES);
  guest_write<uint32_t>(MENU_HUB_ITEM_CASES_ADDR, HUB_DISPLAY_MODE_ITEM_CASE);

  Player player;
  player.script[0] = {{4, DPAD_DOWN, 0, 0}, {8, DPAD_DOWN, 0, 0}, {12, 0, 255, 0}};
  player.script[6] = {{12, 0, 255, 0}, {20, 0, 0, 255}, {28, 0, 0, 255}};
  uint32_t flow_screen = 0, hub = 0, hub_owner = 0, hub_active = 0;
  int32_t mode_on_page = -1, mode_after_page = -1;
  uint32_t page_closed = 0;
  player.hook = [&](int32_t kind, int frame) {
    const uint32_t flow = resolve_handle(flow_screen);
    if (kind == 6 && frame == 2 && flow) {
      hub = guest_ref<FrontEndScreen>(flow).child;
      if (const uint32_t body = resolve_handle(hub)) {
        hub_owner = guest_ref<MenuHubScreen>(body).head.owner;
        hub_active = guest_ref<MenuHubScreen>(body).head.flags & SCREEN_ACTIVE;
      }
    }
    if (kind == 6 && frame == 16)
      if (const uint32_t body = resolve_handle(hub)) {
        mode_on_page = guest_ref<MenuHubScreen>(body).mode;
        page_closed = display_mode_closed(guest_ref<MenuHubScreen>(body).page) + 1;
      }
    if (kind == 6 && frame == 24)
      if (const uint32_t body = resolve_handle(hub)) mode_after_page = guest_ref<MenuHubScreen>(body).mode;
    if (kind == 0 && player.kinds.size() == 3 && frame == 2) runtime_request_exit("test");
  };
  g_front_end_frame = [&](uint32_t screen) {
    flow_screen = screen;
    player.frame(screen);
  };
  g_script.front_ends_before_exit = 2;
  run();
  EXPECT_EQ(player.kind_list(), "0 6 0");
  EXPECT_NE(hub, 0u);
  EXPECT_EQ(hub_owner, flow_screen);
  EXPECT_NE(hub_active, 0u);
  EXPECT_EQ(mode_on_page, 4);  // the display mode page open, not closed yet
  EXPECT_EQ(page_closed, 1u);
  EXPECT_EQ(mode_after_page, MENU_HUB_LIST_MODE);
  EXPECT_EQ(resolve_handle(hub), 0u);  // closed when the flow moved on
}

// The save layer's answers as the image's two case tables route them: a listing reads the first
// save, each read the next, a write completes with a fresh listing of the device, a delete with
// its code, an arrival or removal rescans, and an unreadable save is marked damaged.
void plant_save_cases() {
  constexpr uint32_t NOTHING = 0x2EDCA, CHANGED = 0x2EAD2, READ_FIRST = 0x2EB1F, READ_ON = 0x2EB73,
                     UNREADABLE = 0x2EBCF, ENUMERATE = 0x2ECB4, EMPTIED = 0x2ECF9, COMPLETE = 0x2ED26,
                     COMPLETE_9 = 0x2EDA5, COMPLETE_12 = 0x2ED82;
  for (uint32_t code = 0; code < SAVE_RESULT_CODES; ++code) guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, NOTHING);
  const std::pair<uint32_t, uint32_t> cases[] = {
      {SAVE_RESULT_WRITE_FAILED, COMPLETE_9}, {SAVE_RESULT_ENUMERATED, READ_FIRST}, {SAVE_RESULT_READ, READ_ON},
      {SAVE_RESULT_WRITTEN, COMPLETE},        {SAVE_RESULT_DELETED, COMPLETE},      {SAVE_RESULT_INSERTED, CHANGED},
      {SAVE_RESULT_REMOVED, CHANGED},         {SAVE_RESULT_DEVICE_GONE, EMPTIED},   {SAVE_RESULT_READ_FAILED, UNREADABLE}};
  for (const auto& [code, target] : cases) guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, target);
  for (uint32_t state = 1; state <= 6; ++state)
    guest_write<uint32_t>(SAVE_COMPLETION_CASES_ADDR + 4 * (state - 1),
                          state == SAVE_WRITING ? ENUMERATE : state == SAVE_DELETING ? COMPLETE_12 : NOTHING);
}

class FrontEndSaveRun : public OuterFlowSaveTest {
 protected:
  void SetUp() override {
    OuterFlowSaveTest::SetUp();
    level::prepare_level_type_start_up();
    plant_image_tables();
    plant_save_cases();
    plug_scripted_pad(0);
  }
};

// A new game's progress is saved from the game menu into a new save on the console's storage (the
// save screen's new-save row, the keyboard's done key on the progress name, the save written
// behind its notice), the game is left to the main list, and the load screen lists that save and
// loads it (after its question) into the live progress record, which gets back what was saved.
TEST_F(FrontEndSaveRun, AGameSavedFromTheGameMenuIsLoadedBackFromTheMainList) {
  // The step moves on as the flow leaves the save screen, then the load screen, for the game menu.
  enum class Step { save, load, done } step = Step::save;
  int questions = 0, frames = 0, presses_on_kind = 0;
  int32_t last_kind = -1;
  uint32_t loaded_rank = 99;
  auto press = [](uint16_t buttons, uint8_t a, uint8_t b) {
    PadReport pad;
    pad.buttons = buttons;
    pad.analog[0] = a;
    pad.analog[1] = b;
    set_scripted_pad(0, pad);
  };
  g_front_end_frame = [&](uint32_t screen) {
    set_scripted_pad(0, PadReport{});
    if (++frames > 1500) runtime_request_exit("test: the run did not finish");
    // A question (any box but a working notice, which the save leaves up) is answered yes.
    if (const uint32_t box = resolve_handle(current_message_box());
        box && guest_ref<MessageBoxScreen>(box).kind != 4) {
      if (guest_ref<MessageBoxScreen>(box).answer == 0) {
        ++questions;
        message_box_set_answer(current_message_box(), 1);
      }
      return;
    }
    const uint32_t body = resolve_handle(screen);
    if (!body) return;
    const int32_t kind = guest_ref<FrontEndScreen>(body).kind;
    if (kind != last_kind) {
      if (last_kind == 4 && kind == 8) step = Step::load;
      if (last_kind == 5 && kind == 8) step = Step::done;
      last_kind = kind;
      presses_on_kind = 0;
      if (kind == 8 && step == Step::save) progress_record().ranks[4] = 2;  // the progress to keep
      if (kind == 8 && step == Step::load) progress_record().ranks[4] = 0;  // changed after the save
      if (kind == 8 && step == Step::done) {
        loaded_rank = progress_record().ranks[4];
        runtime_request_exit("test");
        return;
      }
    }
    if (frames % 12 != 0) return;
    const int n = presses_on_kind++;
    switch (kind) {
      case 0:  // the main list: new game, or (to load) down to its second item
        if (step == Step::save) press(0, 255, 0);
        else press(n == 0 ? DPAD_DOWN : 0, n == 0 ? 0 : 255, 0);
        break;
      case 8:  // the game menu opens on item 1: up to the save item and A; after the save, B
        if (step == Step::save) press(n == 0 ? DPAD_UP : 0, n == 0 ? 0 : 255, 0);
        else press(0, 0, 255);
        break;
      case 4:  // the save screen: A on the new-save row, then A on the keyboard's done key
      case 5:  // the load screen: A on the save
        press(0, 255, 0);
        break;
      default: break;
    }
  };
  g_script.front_ends_before_exit = 2;
  run();
  EXPECT_EQ(step, Step::done);
  EXPECT_EQ(loaded_rank, 2u);
  EXPECT_EQ(questions, 2);  // leaving the game menu, and loading the save
  // The save is a file of the console's storage beside the partition images.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(save_root_)) files += e.is_regular_file();
  EXPECT_GT(files, static_cast<size_t>(KERNEL_PARTITION_COUNT));
}

}  // namespace
