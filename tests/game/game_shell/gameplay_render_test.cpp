// The gameplay render's choice of views: the first player's camera view, then the second player's
// when that slot holds a player; while a sequence is skipped only the first player's view; and no
// view without a first player.
#include <gtest/gtest.h>

#include <vector>

#include "game/game_shell/gameplay_mode.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

std::vector<uint32_t> g_views;  // each camera view drawn, in order

class GameplayRender : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    gameplay_reset();
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    auto& calls = object_framework_state().upper_calls;
    saved_ = calls.camera_draw_view;
    calls.camera_draw_view = [](uint32_t view) { g_views.push_back(view); };
  }
  void TearDown() override {
    object_framework_state().upper_calls.camera_draw_view = saved_;
    for (uint32_t slot = 0; slot < 3; ++slot) player_object_handle(slot) = 0;
    gameplay_reset();
    GroupBaseTest::TearDown();
  }
  static uint32_t view_of(uint32_t player) { return resolve_handle(player) + player_field::VIEW; }
  void (*saved_)(uint32_t) = nullptr;
};

TEST_F(GameplayRender, EachPlayerSlotHoldingAPlayerDrawsItsViewFirstSlotFirst) {
  const uint32_t one = create(PLAYER_GROUP, 0), two = create(PLAYER_GROUP, 0);
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  struct Case {
    const char* what;
    uint32_t slots[3];
    bool skipping;
    std::vector<uint32_t> views;
  } const cases[] = {
      {"first player alone", {one, 0, 0}, false, {view_of(one)}},
      {"two players", {two, one, 0}, false, {view_of(two), view_of(one)}},
      {"the word after the two slots is no player", {one, 0, two}, false, {view_of(one)}},
      {"no first player: nothing", {0, two, 0}, false, {}},
      {"a skipped sequence: the first player's camera only", {one, two, 0}, true, {view_of(one)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t slot = 0; slot < 3; ++slot) player_object_handle(slot) = c.slots[slot];
    gameplay_state().sequence_skip_active = c.skipping ? 1 : 0;
    g_views.clear();
    gameplay_render();
    EXPECT_EQ(g_views, c.views);
  }
}

}  // namespace
