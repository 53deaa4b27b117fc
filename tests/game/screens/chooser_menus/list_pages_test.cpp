// The list pages through their screen messages: the difficulty screen opens on the stored level,
// a confirmed row becomes the difficulty, B moves the highlight back to it, and the reset clears
// both words and the list's confirmed row; the movie list offers row 0 and one more row for each
// catalogue entry of its table that is done, whichever they are.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level_constants.h"
#include "game/math/float_pool.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/support/image_bytes.h"
#include "tools/front_end_content.h"

namespace {

class ListPages : public MenuPageTest {
 protected:
  void press(uint32_t page, std::initializer_list<uint32_t> channels, uint32_t port = 1) {
    MenuPageTest::press(page, channels, port, 600);  // past the list's repeat time: every press acts
  }
  static const ListPageScreen& page_of(uint32_t page) { return guest_ref<ListPageScreen>(resolve_handle(page)); }
  static const ListBoxScreen& list_of(uint32_t page) {
    return guest_ref<ListBoxScreen>(resolve_handle(page_of(page).list_box));
  }
};

TEST_F(ListPages, TheDifficultyScreenStoresTheConfirmedRow) {
  guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, 2);
  const uint32_t page = open(DIFFICULTY_SCREEN_CLASS, 1);
  ASSERT_NE(page_of(page).list_box, 0u);
  EXPECT_EQ(difficulty_screen_accepted(page) | difficulty_screen_backed_out(page), 0u);
  EXPECT_EQ(list_of(page).count, 3);
  EXPECT_EQ(list_of(page).selected, 2);
  press(page, {PAD_DPAD_UP});
  press(page, {PAD_DPAD_UP});
  EXPECT_EQ(list_of(page).selected, 0);
  EXPECT_EQ(guest_read<int32_t>(DIFFICULTY_LEVEL_ADDR), 2);  // moving stores nothing
  press(page, {PAD_A});
  EXPECT_EQ(difficulty_screen_accepted(page), 1u);
  EXPECT_EQ(guest_read<int32_t>(DIFFICULTY_LEVEL_ADDR), 0);
  press(page, {PAD_DPAD_DOWN});
  press(page, {PAD_B});
  EXPECT_EQ(difficulty_screen_backed_out(page), 1u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(list_of(page).selected, 0);  // back on the stored level
  difficulty_screen_reset(page);
  EXPECT_EQ(difficulty_screen_accepted(page) | difficulty_screen_backed_out(page), 0u);
  EXPECT_EQ(list_of(page).confirmed, -1);
  press(page, {PAD_B}, 0);  // another pad is not this page's
  EXPECT_EQ(difficulty_screen_backed_out(page), 0u);
  // A page that is gone reports neither result, even one that had both.
  ListPageScreen& p = guest_ref<ListPageScreen>(resolve_handle(page));
  p.accepted = p.backed_out = 1;
  destroy_object(page);
  EXPECT_EQ(difficulty_screen_accepted(page), 0u);
  EXPECT_EQ(difficulty_screen_backed_out(page), 0u);
}

// The difficulty list's frame is centred on the page's centre, half the page wide (the half
// factor), over the page's height.
TEST_F(ListPages, TheDifficultyListIsAFrameCentredOnThePage) {
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(CENTRING_FACTOR_NEG_ADDR, -0.25f);
  const uint32_t page = open(DIFFICULTY_SCREEN_CLASS, 1, {100, 50, 500, 350});
  ASSERT_NE(page_of(page).list_box, 0u);
  const Rect r = list_of(page).head.rect;
  EXPECT_EQ((std::array<int32_t, 4>{r.left, r.top, r.right, r.bottom}), (std::array<int32_t, 4>{200, 50, 400, 350}));
}

// Each page's list takes its rows at text size 18: the row height from the frame's height (the
// movie list's 270, the difficulty list's the page's), less 32 and each row's text height, shared
// among four rows for the movies and three for the difficulty; the frame half the page wide, hung
// from its top centre.
TEST_F(ListPages, EachListSizesItsRowsByItsFramesHeight) {
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(CENTRING_FACTOR_NEG_ADDR, -0.5f);
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, 1.0f);
  const struct {
    uint32_t cls;
    int32_t frame_height, row_height;
  } cases[] = {{MOVIE_LIST_CLASS, 270, (270 - 32 - 4 * 18) / 4},
               {DIFFICULTY_SCREEN_CLASS, 300, (300 - 32 - 3 * 18) / 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    const uint32_t page = open(c.cls, 1, {100, 50, 500, 350});
    ASSERT_NE(page_of(page).list_box, 0u);
    const ListBoxScreen& l = list_of(page);
    EXPECT_EQ(l.text_size, 18);
    EXPECT_EQ(l.row_height_base, c.row_height);
    EXPECT_EQ(l.frame_height, c.frame_height);
    EXPECT_EQ(l.frame_width, 200);
    EXPECT_EQ(l.placement, 12u);
    destroy_object(page);
  }
}

// The synthetic folder's title names the page's three rows, each a text of the folder's own (a
// title without the table leaves the page's list empty).
TEST_F(ListPages, TheFoldersDifficultyPageNamesItsThreeRows) {
  plant_image_bytes(front_end_content_image_bytes(), {DIFFICULTY_TEXTS_ADDR});
  guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, 1);
  const uint32_t page = open(DIFFICULTY_SCREEN_CLASS, 1);
  ASSERT_NE(page_of(page).list_box, 0u);
  ASSERT_EQ(list_of(page).count, 3);
  const char* rows[3] = {"EASY", "NORMAL", "HARD"};
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(front_end_content::ui_text(list_of(page).item_text[i]), rows[i]) << i;
}

TEST_F(ListPages, TheMovieListOffersOneRowPerDoneEntry) {
  const int32_t unlocks[6] = {11, 12, 13, 14, 15, 16};
  for (uint32_t n = 0; n < 6; ++n) guest_write<int32_t>(MOVIE_LIST_UNLOCKS_ADDR + 4 * n, unlocks[n]);
  // The first and the last of the table among them; the words after the table's six are not its.
  for (const int32_t done : {11, 13, 16}) catalogue_entry_set_done(done, 1);
  guest_write<int32_t>(MOVIE_LIST_UNLOCKS_ADDR + 24, 13);
  guest_write<int32_t>(MOVIE_LIST_UNLOCKS_ADDR + 28, 13);
  const uint32_t page = open(MOVIE_LIST_CLASS, -1);
  ASSERT_NE(page_of(page).list_box, 0u);
  EXPECT_EQ(list_of(page).count, 4);
  // A message the page has no use for is not answered.
  EXPECT_EQ(send_message(MSG_PAD_CONNECTION, 0, page, 0, 0), 0u);
  EXPECT_EQ(list_of(page).selected, 0);
  press(page, {PAD_BACK}, 3);  // any port
  EXPECT_EQ(page_of(page).backed_out, 1u);
}

// A confirmed row of the movie list plays the movie its case in the image's table names (here the
// table runs backwards: row r plays movie 5 - r, so that the first case is named too), a row whose
// table word is empty plays its own movie, and the list is ready for another choice at once. The
// level's music pauses for each movie and starts again on its first part after it.
TEST_F(ListPages, TheMovieListPlaysTheMovieOfTheConfirmedRowsCase) {
  register_mus_type();
  const uint32_t music = alloc_resource_slot(MUS_TYPE);
  ASSERT_NE(music, 0u);
  MusicPayload& m = guest_ref<MusicPayload>(resource_record(music));
  m.main_buffer = 0x00123400;  // a buffer word lets the start run (the sound calls find no device)
  m.started = 1;
  level_music() = music;
  constexpr uint32_t CASE_FIRST = 0xB01D0, CASE_STEP = 9, ROWS = 7;
  for (uint32_t k = 0; k < ROWS; ++k) {
    const char name[8] = {'m', 'v', 'x', static_cast<char>('0' + k), 0};
    std::memcpy(g2h(MOVIE_NAMES_ADDRS[k]), name, sizeof name);
    guest_write<uint32_t>(MOVIE_LIST_CASES_ADDR + 4 * k, k + 1 < ROWS ? CASE_FIRST + CASE_STEP * (ROWS - 2 - k) : 0);
  }
  for (uint32_t n = 0; n + 1 < ROWS; ++n) {
    guest_write<int32_t>(MOVIE_LIST_UNLOCKS_ADDR + 4 * n, static_cast<int32_t>(20 + n));
    catalogue_entry_set_done(static_cast<int32_t>(20 + n), 1);
  }
  const uint32_t page = open(MOVIE_LIST_CLASS, -1);
  ASSERT_NE(page_of(page).list_box, 0u);
  ASSERT_EQ(list_of(page).count, static_cast<int32_t>(ROWS));
  const int played_by_row[ROWS] = {5, 4, 3, 2, 1, 0, 6};
  for (uint32_t row = 0; row < ROWS; ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(list_of(page).selected, static_cast<int32_t>(row));
    m.current_track = static_cast<int32_t>(row % 2 + 1);  // a track other than 0 (of the three, 0 to 2)
    LogCapture log;
    press(page, {PAD_A});
    int played = -1;
    for (int k = 0; k < static_cast<int>(ROWS); ++k)
      if (log.contains(std::string("mvx") + static_cast<char>('0' + k))) played = k;
    EXPECT_EQ(played, played_by_row[row]);
    EXPECT_EQ(log.count("music pauses on track " + std::to_string(row % 2 + 1)), 1u);
    EXPECT_EQ(log.count("music resumes track 0"), 1u);
    EXPECT_EQ(m.current_track, 0);
    EXPECT_EQ(m.suspended, 0u);
    EXPECT_EQ(list_of(page).confirmed, -1);
    EXPECT_EQ(page_of(page).accepted, 0u);
    press(page, {PAD_DPAD_DOWN});
  }
}

}  // namespace
