// The menu screens' message handlers as the object framework sees them: each screen answers the
// messages it acts on with 1 and any other message with 0, so that a sender can tell a screen
// that ignored its message; the list pages' draw reaches their list box.
#include <gtest/gtest.h>

#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class ScreenAnswers : public MenuPageTest {};

TEST_F(ScreenAnswers, ActedOnMessagesAnswerOneAndOthersZero) {
  constexpr uint32_t NOT_A_SCREEN_MESSAGE = 12345, CHOOSER_CLASS = 2;
  const struct {
    const char* what;
    uint32_t cls;
  } screens[] = {{"text box option", TEXT_BOX_OPTION_CLASS},
                 {"volume", VOLUME_SCREEN_CLASS},
                 {"match options", MATCH_OPTIONS_CLASS},
                 {"movie list", MOVIE_LIST_CLASS},
                 {"difficulty", DIFFICULTY_SCREEN_CLASS},
                 {"message log", MESSAGE_LOG_CLASS},
                 {"chooser", CHOOSER_CLASS}};
  for (const auto& s : screens) {
    SCOPED_TRACE(s.what);
    const uint32_t screen = open(s.cls, 0, Rect{20, 30, 620, 450});
    ASSERT_NE(resolve_handle(screen), 0u);
    EXPECT_EQ(send_message(NOT_A_SCREEN_MESSAGE, 0, screen, 0, 0), 0u);
    EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0), 1u);
    EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0), 1u);
    destroy_object(screen);
  }
}

// A list page's draw draws its list box: once the list's frame has opened, its rows are shown.
TEST_F(ScreenAnswers, AListPagesDrawReachesItsList) {
  for (const uint32_t cls : {MOVIE_LIST_CLASS, DIFFICULTY_SCREEN_CLASS}) {
    SCOPED_TRACE(cls);
    const uint32_t page = open(cls, 0, Rect{20, 30, 620, 450});
    const uint32_t list = guest_ref<ListPageScreen>(resolve_handle(page)).list_box;
    ASSERT_NE(resolve_handle(list), 0u);
    guest_ref<FramePanelElement>(resolve_handle(guest_ref<ListBoxScreen>(resolve_handle(list)).frame)).open_state = 1;
    ASSERT_EQ(listbox_word_948(list), 0u);
    send_message(MSG_SCREEN_DRAW, 0, page, 0, 0);
    EXPECT_EQ(listbox_word_948(list), 1u);
    destroy_object(page);
  }
}

}  // namespace
