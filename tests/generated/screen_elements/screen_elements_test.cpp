// The menu element classes as screens configure them: the picture label's pictures and their
// captions, and the card element's operations, on elements made through their own classes.
#include <gtest/gtest.h>

#include <cstring>

#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/screens.h"
#include "generated/render_front_end/draw_records.h"
#include "generated/screen_elements/screen_elements.h"
#include "generated/screen_elements/screen_elements_constants.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_abi.h"
#include "tests/generated/object_framework/group_base_fixture.h"

namespace {

class ScreenElements : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
  }
  // An element of class `cls` over a small rectangle, owned by no screen.
  uint32_t make(uint32_t cls) {
    GuestStackFrame f;
    const uint32_t record = f.alloc(ELEMENT_RECORD_BYTES, 4);
    guest_write(record, ElementInitRecord{{40, 60, 128, 126}, 0, 0, 0});
    const uint32_t h = create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
    EXPECT_NE(resolve_handle(h), 0u) << "class " << cls;
    return h;
  }
};

// Pictures 4 to 9 carry the caption set's text in picture order, the others none; a picture
// number past the class's twelve leaves the label as it was.
TEST_F(ScreenElements, PictureLabelCaptionsFollowThePictureNumber) {
  const ScopedChosenValue<PictureCaptions> set(PICTURE_CAPTIONS, PictureCaptions{{31, 7, 12, 5, 90, 64}});
  const uint32_t h = make(22);
  auto label = [&] { return guest_ref<PictureLabelElement>(resolve_handle(h)); };
  const int32_t want[PICTURE_LABEL_PICTURES] = {-1, -1, -1, -1, 31, 7, 12, 5, 90, 64, -1, -1};
  for (uint32_t n = 0; n < PICTURE_LABEL_PICTURES; ++n) {
    element22_set_picture(h, n);
    EXPECT_EQ(label().caption, want[n]) << "picture " << n;
    EXPECT_EQ(label().picture_index, static_cast<int32_t>(n));
    EXPECT_EQ(label().picture, element22_picture_sprite(n));
  }
  element22_set_picture(h, 7);
  element22_set_picture(h, PICTURE_LABEL_PICTURES);
  EXPECT_EQ(label().picture_index, 7);
  EXPECT_EQ(label().caption, 5);
  element22_set_picture(h, 3);  // a picture without one takes the caption away
  EXPECT_EQ(label().caption, -1);
}

// The card's operations: the frame colour's selector names the first card when set, the mark's
// the second; one picture clears the offsets and the second card but keeps the front card; a swap
// turns the front card only with two cards; a reset brings the first card to the front and clears
// the marks; a handle that no longer resolves changes nothing.
TEST_F(ScreenElements, CardOperationsActOnTheCardTheyName) {
  const uint32_t h = make(18);
  auto card = [&] { return guest_ref<CardElement>(resolve_handle(h)); };
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, SpriteRecord{});
  guest_write(second, SpriteRecord{});

  element18_set_pictures(h, first, second);
  EXPECT_EQ(card().two_cards, 1u);
  EXPECT_EQ(guest_ref<SpriteRecord>(second).width, 88.0f);
  EXPECT_EQ(guest_ref<SpriteRecord>(second).height, 66.0f);
  EXPECT_EQ(card().shade[0], 220);
  EXPECT_EQ(card().shade[1], 220);

  element18_set_frame_colour(h, 1, 0xFF102030u);
  element18_set_frame_colour(h, 0, 0xFF405060u);
  EXPECT_EQ(card().frame_colour[0], 0xFF102030u);
  EXPECT_EQ(card().frame_colour[1], 0xFF405060u);
  element18_set_mark(h, 1, 3);
  element18_set_mark(h, 0, 9);
  EXPECT_EQ(card().mark[1], 3u);
  EXPECT_EQ(card().mark[0], 9u);

  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  EXPECT_EQ(card().swap_running, 1u);
  guest_ref<CardElement>(resolve_handle(h)).offset[1][2] = 8.0f;

  element18_set_pictures(h, first, 0);  // one card: the offsets go, the front card stays
  EXPECT_EQ(card().two_cards, 0u);
  EXPECT_EQ(card().offset[1][2], 0.0f);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  guest_ref<CardElement>(resolve_handle(h)).swap_running = 0;
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  EXPECT_EQ(card().swap_running, 0u);

  element18_reset(h);
  EXPECT_EQ(element18_second_in_front(h), 0u);
  EXPECT_EQ(card().mark[0], 0u);
  EXPECT_EQ(card().mark[1], 0u);

  destroy_object(h);
  update_all_objects();
  ASSERT_EQ(resolve_handle(h), 0u);
  element18_set_mark(h, 0, 5);  // a stale handle: nothing is written anywhere
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 0u);
}

}  // namespace
