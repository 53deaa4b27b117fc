// The render-state save stacks: states saved from the render front end's shadows go back through
// its shadowed setters, last pushed first, render states before texture-stage states.
#include "game/drawable_kinds/render_state_stacks.h"

#include <gtest/gtest.h>

#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "tests/support/guest_fixture.h"

namespace {

class SaveStacks : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    render_globals_reset();
  }
  void TearDown() override {
    render_state_restore_stack();
    render_globals_reset();
    GuestTest::TearDown();
  }
  static uint32_t rs(uint32_t state) { return render_globals().render_states[state]; }
  static uint32_t ts(uint32_t stage, uint32_t type) { return render_globals().stage_states[stage][type]; }
};

TEST_F(SaveStacks, RestoresInReverseWithTheFirstPushWinning) {
  render_state_set(7, 1);
  render_state_set(8, 2);
  texture_stage_state_set(1, 12, 4);
  render_state_push(7);
  render_state_set(7, 10);
  render_state_push(8);
  render_state_set(8, 20);
  render_state_push(7);  // pushed twice: the older saved value is applied last
  render_state_set(7, 30);
  texture_stage_state_push(1, 12);
  texture_stage_state_set(1, 12, 5);
  render_state_restore_stack();
  EXPECT_EQ(rs(7), 1u);
  EXPECT_EQ(rs(8), 2u);
  EXPECT_EQ(ts(1, 12), 4u);
  const RenderStateSaveStacks& s = drawable_kinds_state().save_stacks;
  EXPECT_EQ(s.render_state_save_top, -1);
  EXPECT_EQ(s.texture_stage_save_top, -1);
  // An empty restore changes nothing.
  render_state_restore_stack();
  EXPECT_EQ(rs(7), 1u);
}

TEST_F(SaveStacks, AStateNeverSentIsNotSentBackAndAFullStackSavesNoMore) {
  render_state_push(9);  // never written: nothing to go back to
  render_state_set(9, 6);
  texture_stage_state_push(2, 4);
  texture_stage_state_set(2, 4, 7);
  render_state_restore_stack();
  EXPECT_EQ(rs(9), 6u);
  EXPECT_EQ(ts(2, 4), 7u);
  render_state_set(3, 1);
  LogCapture log;
  for (int32_t i = 0; i < RENDER_STATE_SAVE_CAPACITY; ++i) render_state_push(3);
  render_state_set(3, 2);
  render_state_push(3);  // the 257th is refused
  EXPECT_TRUE(log.contains("save stack is full"));
  EXPECT_EQ(drawable_kinds_state().save_stacks.render_state_save_top, RENDER_STATE_SAVE_CAPACITY - 1);
  for (int32_t i = 0; i < TEXTURE_STAGE_SAVE_CAPACITY + 3; ++i) texture_stage_state_push(0, 1);
  EXPECT_EQ(drawable_kinds_state().save_stacks.texture_stage_save_top, TEXTURE_STAGE_SAVE_CAPACITY - 1);
  render_state_restore_stack();
  EXPECT_EQ(rs(3), 1u);
}

TEST_F(SaveStacks, AStageStatePastTheShadowTableSavesNoValue) {
  // The shadow entries just after each pushed pair hold sent values: none of them may be saved.
  texture_stage_state_set(0, 0, 5);
  texture_stage_state_set(2, 0, 9);
  texture_stage_state_set(SHADOW_STAGES - 1, SHADOW_STAGE_STATES - 1, 11);
  const struct {
    uint32_t stage, type;
  } cases[] = {{1, SHADOW_STAGE_STATES}, {SHADOW_STAGES, 0}, {SHADOW_STAGES - 1, SHADOW_STAGE_STATES - 1}};
  for (const auto& c : cases) texture_stage_state_push(c.stage, c.type);
  const RenderStateSaveStacks& s = drawable_kinds_state().save_stacks;
  ASSERT_EQ(s.texture_stage_save_top, 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(s.texture_stage_save_stack[i].value, 0u) << i;
    EXPECT_FALSE(s.texture_stage_saved_valid[i]) << i;
  }
  EXPECT_EQ(s.texture_stage_save_stack[2].value, 11u) << "the last state of the last stage is known";
  EXPECT_TRUE(s.texture_stage_saved_valid[2]);
}

TEST_F(SaveStacks, ARenderStatePastTheShadowTableSavesNoValue) {
  // The shadow words just after the table hold the sent flags of the first states: none may be saved.
  render_state_set(0, 3);
  render_state_set(1, 4);
  render_state_set(RENDER_STATES - 1, 13);
  render_state_push(RENDER_STATES);
  render_state_push(RENDER_STATES - 1);
  const RenderStateSaveStacks& s = drawable_kinds_state().save_stacks;
  ASSERT_EQ(s.render_state_save_top, 1);
  EXPECT_EQ(s.render_state_save_stack[0].value, 0u);
  EXPECT_FALSE(s.render_state_saved_valid[0]);
  EXPECT_EQ(s.render_state_save_stack[1].value, 13u) << "the last state is known";
  EXPECT_TRUE(s.render_state_saved_valid[1]);
}

}  // namespace
