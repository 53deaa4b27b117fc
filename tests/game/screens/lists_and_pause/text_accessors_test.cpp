// The text-element accessors over a planted UI text table: showing the whole text sets the reveal
// to its length at full alpha for every index from 0 up, a negative index leaves the reveal alone,
// and the restart flag starts the reveal again.
#include <gtest/gtest.h>

#include <cstring>

#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/text.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

class TextAccessors : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    view_test::serve_ui_texts({{0, "Start game"}, {1, "Go"}, {3, "Options"}});
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(ELEMENT_RECORD_BYTES, 4);
    static constexpr int32_t RECT[4] = {10, 20, 200, 40};
    label_ = screen_make_element(0, record, 1, RECT, 0, 0);
    ASSERT_NE(resolve_handle(label_), 0u);
  }
  TextElement& t() { return guest_ref<TextElement>(resolve_handle(label_)); }
  uint32_t label_ = 0;
};

TEST_F(TextAccessors, ShowingTheWholeTextRevealsItsLengthAtFullAlphaFromIndexZeroUp) {
  struct Case {
    int32_t index, length;
  };
  for (const Case c : {Case{0, 10}, Case{1, 2}, Case{3, 7}}) {
    SCOPED_TRACE(c.index);
    text_element_set_text(label_, c.index, 2);
    t().fade = 64;
    EXPECT_EQ(element_word_40(label_), c.index);
    EXPECT_EQ(t().style, 2);
    EXPECT_EQ(t().shown_length, 0);  // a new text is typed out again
    text_element_set_shown_length(label_, 0);
    EXPECT_EQ(t().shown_length, c.length);
    EXPECT_EQ(t().fade, 255);
    text_element_set_shown_length(label_, 1);  // the restart flag: from the first character again
    EXPECT_EQ(t().shown_length, 0);
    EXPECT_EQ(t().fade, 255);
  }
  // A negative index shows nothing: the reveal and the alpha stay as they were.
  text_element_set_text(label_, -1, 1);
  t().shown_length = 4;
  t().fade = 64;
  text_element_set_shown_length(label_, 0);
  EXPECT_EQ(t().shown_length, 4);
  EXPECT_EQ(t().fade, 64);
}

// The width of a text element's first characters is measured on its text; a negative index
// measures 0 wide and reads no guest memory for a text.
TEST_F(TextAccessors, ANegativeIndexMeasuresNoText) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  fill_low_guest_page();
  text_set_param(16.0f);
  text_element_set_text(label_, 3, 2);
  EXPECT_GT(text_element_text_width(label_, 4).to_float(), 0.0f);
  text_element_set_text(label_, -1, 2);
  EXPECT_EQ(text_element_text_width(label_, 4).to_float(), 0.0f);
}

// An element that is gone answers its text index as 0, and the setters leave it alone.
TEST_F(TextAccessors, AGoneElementReadsAsNoText) {
  text_element_set_text(label_, 3, 2);
  ASSERT_EQ(element_word_40(label_), 3);
  destroy_object(label_);
  EXPECT_EQ(element_word_40(label_), 0);
  text_element_set_text(label_, 1, 1);
  text_element_set_shown_length(label_, 0);
  EXPECT_EQ(element_word_40(label_), 0);
}

}  // namespace
