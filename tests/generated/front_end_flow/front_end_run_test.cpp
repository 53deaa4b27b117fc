// The front end played through the game's own outer flow with a scripted pad: the flow screen
// opens the main list, A on "new game" opens the game menu, A there opens the catalogue chooser,
// A on an available entry opens the entity selection and A there ends the front end, so the outer
// flow loads the chosen entry's level (made by the level builder) and comes back to the front end
// after it. The image's tables that name the cases of each kind are planted as the image holds
// them; the texts come from no text table (the run has none), so every item is blank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated/front_end_flow/front_end_flow.h"
#include "generated/front_end_flow/front_end_records.h"
#include "generated/game_shell/game_main.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "generated/screens_2/screens_2.h"
#include "runtime/runtime_services.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "tests/generated/game_shell/outer_flow_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

// The case addresses of the image's two kind tables (the open table, then the update table) and
// of the game menu's six actions, by kind and by position.
constexpr uint32_t OPEN_CASES[FRONT_END_KINDS] = {0x35107, 0x351DB, 0x3528F, 0x352A6, 0x35307, 0x3532F,
                                                  0x351CD, 0x35357, 0x35165, 0x352B3, 0x353A0, 0x351DB,
                                                  0x351DB, 0x35357, 0x3526D, 0x352D9};
constexpr uint32_t UPDATE_CASES[FRONT_END_KINDS] = {0x35DEE, 0x36638, 0x37180, 0x36862, 0x36FC8, 0x37062,
                                                    0x36ECA, 0x372B3, 0x3613D, 0x36C6F, 0x37646, 0x36638,
                                                    0x36638, 0x372B3, 0x37156, 0x36DEF};
// The game menu opens at position 1 after a new game: the levels' chooser (catalogue groups 0..4)
// there, the two-player chooser (group 5) at position 2, where the menu wants two pads.
constexpr uint32_t GAME_MENU_ACTIONS[6] = {0x361AB, 0x36333, 0x36258, 0x3636A, 0x3649C, 0x36549};

void plant_image_tables() {
  std::memcpy(g2h(KIND_TABLE_ADDR), OPEN_CASES, sizeof OPEN_CASES);
  std::memcpy(g2h(UPDATE_CASE_TABLE_ADDR), UPDATE_CASES, sizeof UPDATE_CASES);
  std::memcpy(g2h(GAME_MENU_ACTIONS_ADDR), GAME_MENU_ACTIONS, sizeof GAME_MENU_ACTIONS);
  // The roster's first row needs nothing done, so the entity selection can accept it at once.
  guest_ref<RosterEntry>(ROSTER_TABLE_ADDR) = RosterEntry{.name = 0, .requirement_a = -1, .requirement_b = -1};
  // The chooser's first group: catalogue entries 2..6, two to a tile.
  guest_write(CHOOSER_GROUP_TABLE_ADDR, ChooserGroup{2, 5});
}

class FrontEndRun : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    pending_stand_in("register_level_type", &guest_adapter<&level::register_level_type_stand_in, guest_conv_cdecl>);
    plant_image_tables();
    plug_scripted_pad(0);
  }
};

// What the player does: waits a few frames on each new child, then presses A for one frame. The
// chooser opens on the current entry (0, before its group's first): the player first presses the
// d-pad's right, which moves the cursor onto the group's first tile (entry 2).
struct Player {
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
    PadReport pad;
    ++frames_on_kind;
    if (kind == 1 && frames_on_kind == 4) pad.buttons = 0x0008;  // the d-pad's right
    if (frames_on_kind == 12) pad.analog[0] = 255;               // A, held for one frame
    set_scripted_pad(0, pad);
    if (frames > 400) runtime_request_exit("test: the front end did not end");
  }
};

TEST_F(FrontEndRun, ThePlayerGoesFromTheMainListThroughTheMenusToALevel) {
  level::Level l;
  l.name = "lev2";
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 0});
  res_test::put_file(level::package_path(l.name), level::package(l));

  Player player;
  g_front_end_frame = [&player](uint32_t screen) { player.frame(screen); };
  uint32_t level_root = 0, chooser_word = 99;
  g_at_level_end = [&] {
    if (const level::LoadedLevel* loaded = level::loaded_level(guest_read<uint32_t>(CURRENT_LEVEL_ADDR)))
      level_root = loaded->root_object;
    chooser_word = screen2_word();
  };
  g_script.front_ends_before_exit = 2;
  LogCapture log;
  const std::string events = joined(run());
  std::string kinds;
  for (int32_t k : player.kinds) kinds += (kinds.empty() ? "" : " ") + std::to_string(k);
  // Main list, game menu (new game), the levels' chooser, the entity selection.
  EXPECT_EQ(kinds, "0 8 1 3");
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

}  // namespace
