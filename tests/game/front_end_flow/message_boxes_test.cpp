// Message boxes answer from the pads: a two-choice box made over the game, its registration by
// kind, its answer by the confirm or the back button (swapped on request), and the modal loop
// that returns the answer and closes the box.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "game/scene_objects/render_view_record.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"

namespace {

class MessageBoxes : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    message_box_globals() = MessageBoxGlobals{};
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    text_ = guest_text("Quit the level?");
  }
  uint32_t guest_text(const char* s) {
    const uint32_t t = 0x00320000;
    std::memcpy(g2h(t), s, std::strlen(s) + 1);
    return t;
  }
  // One pass of the box's screen update with `channel` pressed on pad `port`.
  void press(uint32_t box, PadChannel channel, uint32_t port = 1) {
    pad_record_ref(port).pressed[channel] = 1;
    update_all_objects();
    send_message(MSG_SCREEN_UPDATE, 0, box, 0, 0);
    pad_record_ref(port).pressed[channel] = 0;
  }
  // A real list menu (the three-line main list) opened at `line` on pad 0 and confirmed there with
  // A: the child whose confirmed line a menu reaction reads.
  static uint32_t confirmed_list(uint32_t line) {
    game_clock_ms() = 1000;
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    if (!record) return 0;
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).class_word = line;
    const uint32_t menu = create_object(SCREEN_GROUP, 11, record, SCREEN_RECORD_BYTES);
    for (const int channel : {-1, static_cast<int>(PAD_A)}) {  // the input gate opens, then A confirms
      game_clock_ms() += 250;
      if (channel >= 0) pad_record_ref(0).pressed[channel] = 1;
      update_all_objects();
      send_message(MSG_SCREEN_UPDATE, 0, menu, 0, 0);
      if (channel >= 0) pad_record_ref(0).pressed[channel] = 0;
    }
    return menu;
  }
  uint32_t text_ = 0;
};

TEST_F(MessageBoxes, AChoiceBoxAnswersByItsButtonsAndTheLoopClosesIt) {
  struct Case {
    const char* what;
    bool swap;
    PadChannel button;
    int32_t answer;
  };
  const Case cases[] = {
      {"A confirms", false, PAD_A, 1},
      {"B goes back", false, PAD_B, 2},
      {"X does nothing", false, PAD_X, 0},
      {"swapped: X confirms", true, PAD_X, 1},
      {"swapped: A goes back", true, PAD_A, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t box = show_message_box(0, text_, 1, 1);
    ASSERT_NE(box, 0xFFFFFFFFu);
    ASSERT_NE(resolve_handle(box), 0u);
    EXPECT_EQ(message_box_globals().kind1_handle, box);
    EXPECT_EQ(current_message_box(), box);
    guest_ref<MessageBoxScreen>(resolve_handle(box)).swap = c.swap ? 1 : 0;
    press(box, c.button);
    EXPECT_EQ(message_box_answer(box), c.answer);
    if (!c.answer) message_box_set_answer(box, 2);  // the loop needs an answer to end
    EXPECT_EQ(message_box_loop(box), c.answer ? c.answer : 2);
    EXPECT_EQ(message_box_globals().kind1_handle, 0u);
    update_all_objects();  // the closed box goes
    EXPECT_EQ(resolve_handle(box), 0u);
  }
}

// A box destroyed some other way than by its loop has no answer left to give: the loop ends at
// once with none, even where the box had been answered before it went.
TEST_F(MessageBoxes, TheLoopOverABoxGoneSomeOtherWayEndsWithNoAnswer) {
  const uint32_t box = show_message_box(0, text_, 1, 1);
  ASSERT_NE(resolve_handle(box), 0u);
  message_box_set_answer(box, 1);
  destroy_object(box);
  game_clock_ms() += 250;
  update_all_objects();
  ASSERT_EQ(resolve_handle(box), 0u);
  EXPECT_EQ(message_box_loop(box), 0);
}

// A box of one player's pad takes that pad's buttons alone; a box of no pad (index -1) takes every
// pad's, the last port's too.
TEST_F(MessageBoxes, ABoxOfOnePadAnswersOnlyToThatPad) {
  const struct {
    int32_t pad;
    uint32_t port;
    int32_t answer;
  } cases[] = {{-1, 3, 1}, {-1, 0, 1}, {1, 1, 1}, {1, 2, 0}, {1, 0, 0}, {2, 3, 0}, {3, 3, 1}, {0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "box of pad " << c.pad << ", press on " << c.port);
    const uint32_t box = show_message_box(0, text_, 1, 1);
    ASSERT_NE(resolve_handle(box), 0u);
    guest_ref<MessageBoxScreen>(resolve_handle(box)).screen.pad = static_cast<uint32_t>(c.pad);
    press(box, PAD_A, c.port);
    EXPECT_EQ(message_box_answer(box), c.answer);
    message_box_set_answer(box, 2);
    message_box_loop(box);
    update_all_objects();
  }
}

// A box shown for a screen listens to that screen's pad; one shown for no screen has no pad (-1),
// the word the screens read as "every pad, no player's controller to ask for".
TEST_F(MessageBoxes, AShownBoxTakesItsOwnersPadAndNoPadWithoutAnOwner) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  ASSERT_NE(record, 0u);
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  guest_ref<ScreenInitRecord>(record).pad = 2;
  const uint32_t owner = create_object(SCREEN_GROUP, 11, record, SCREEN_RECORD_BYTES);
  ASSERT_NE(resolve_handle(owner), 0u);
  const struct { uint32_t owner, pad; } cases[] = {{owner, 2}, {0, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << c.owner);
    const uint32_t box = show_message_box(c.owner, text_, 1, 1);
    ASSERT_NE(resolve_handle(box), 0u);
    EXPECT_EQ(guest_ref<MessageBoxScreen>(resolve_handle(box)).screen.pad, c.pad);
    message_box_set_answer(box, 2);
    message_box_loop(box);
    update_all_objects();
  }
  destroy_object(owner);
}

// A box the run's end finds open goes unanswered (-1, as a box that could not be made) and closed:
// the window's close under a modal box ends the run instead of waiting for a button.
TEST_F(MessageBoxes, AModalBoxEndsUnansweredWhenTheRunEnds) {
  runtime_request_exit("test");
  EXPECT_EQ(run_message_box(0, text_, 1, 0, 1, -1), -1);
  runtime_forget_exit_request();
  EXPECT_EQ(message_box_globals().kind1_handle, 0u);
  EXPECT_EQ(current_message_box(), 0u);
}

// What a box looked like at its first frame of the modal loop, where it is answered with `answer`
// (the scene's frame callback of the tests below).
struct BoxSeen {
  int32_t answer = 1;
  int frames = 0;
  uint32_t box = 0, pad = 0, timeout_ms = 0xFFFFFFFFu, text = 0, owner = 0xFFFFFFFFu;
  int32_t kind = -1, slot = -1;
  MessageBoxGlobals globals{};  // the registrations while the box waits
  Vec3 eye{};                   // the box's view's eye and orientation after its first frame
  Mat3 orientation{};
};
BoxSeen g_seen;
void answer_box() {
  ++g_seen.frames;
  g_seen.box = current_message_box();
  g_seen.globals = message_box_globals();
  if (const uint32_t body = resolve_handle(g_seen.box)) {
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    g_seen.pad = b.screen.pad, g_seen.timeout_ms = b.timeout_ms, g_seen.kind = b.kind, g_seen.slot = b.slot;
    g_seen.text = b.text;
    g_seen.owner = b.screen.owner;
    if (b.screen.view) {
      g_seen.eye = guest_read<RenderView>(b.screen.view).eye;
      g_seen.orientation = guest_read<RenderView>(b.screen.view).orientation;
    }
    message_box_set_answer(g_seen.box, g_seen.answer);
  }
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(answer_box, cdecl);
namespace {

// The lost-controller prompt: a box of kind 1 for the pad of the first joined player whose pad is
// gone, answered here at its first frame; no box while every joined player's pad is in.
TEST_F(MessageBoxes, TheLostControllerPromptAsksForTheFirstJoinedPlayerWithoutAPad) {
  g_seen = BoxSeen{};
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = 0;
  // Player 1 has not joined: its missing pad is not asked for. The joined words are the image's.
  guest_write<uint32_t>(PLAYER_JOINED_ADDR, 0);
  guest_write<uint32_t>(PLAYER_JOINED_ADDR + 4, 1);
  guest_write<int32_t>(PLAYER_PORTS_ADDR + 4, 2);  // player 2's port, the image's word
  message_box_globals().frame_callback = answer_box_routine_word();
  view_test::serve_ui_text(CONTROLLER_LOST_PROMPT_TEXT, "player %d, pad %d");
  controller_lost_prompt();
  EXPECT_EQ(g_seen.frames, 1);
  EXPECT_NE(g_seen.box, 0u);
  EXPECT_EQ(g_seen.pad, 2u);  // the box listens to the missing pad's port
  EXPECT_EQ(g_seen.slot, 1);
  EXPECT_EQ(g_seen.owner, 0u);
  EXPECT_EQ(g_seen.timeout_ms, 0u) << "the prompt has no timeout: it waits for its answer";
  // The prompt names the player (the second) and the pad's port counted from 1.
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(FRONT_END_TEXT_BUFFER_ADDR)), "player 2, pad 3");
  EXPECT_EQ(message_box_globals().kind1_handle, 0u);  // answered and closed
  // The pad is back: nothing to ask.
  pad_device_table(2) = 0x00330000;
  controller_lost_prompt();
  EXPECT_EQ(g_seen.frames, 1);
  pad_device_table(2) = 0;
  // A text table without the prompt's text: the box still asks, with an empty text rather than
  // what the buffer held before.
  static_assert(CONTROLLER_LOST_PROMPT_TEXT > 1);
  view_test::serve_ui_text(1, "another text");
  std::strcpy(reinterpret_cast<char*>(g2h(FRONT_END_TEXT_BUFFER_ADDR)), "stale");
  controller_lost_prompt();
  EXPECT_EQ(g_seen.frames, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(FRONT_END_TEXT_BUFFER_ADDR)), "");
}

// A modal box registers under its kind's own word while it waits and clears that registration on closing; a
// box of kind 2 (the one a save operation runs under) also takes the scene's frame callback away
// when it closes, the others leave it in place.
TEST_F(MessageBoxes, TheModalLoopClearsItsKindsRegistrationAndKind2sFrameCallback) {
  const uint32_t callback = answer_box_routine_word();
  const struct {
    int32_t kind;
    uint32_t MessageBoxGlobals::*registration;
    uint32_t callback_after;
  } cases[] = {{0, &MessageBoxGlobals::other_handle, callback},
               {1, &MessageBoxGlobals::kind1_handle, callback},
               {2, &MessageBoxGlobals::kind2_handle, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    g_seen = BoxSeen{};
    g_seen.answer = 2 + c.kind;
    message_box_globals().frame_callback = callback;
    EXPECT_EQ(run_message_box(0, text_, 1, 0, c.kind, 1), 2 + c.kind);
    EXPECT_EQ(g_seen.frames, 1);
    EXPECT_EQ(g_seen.slot, c.kind);
    // While it waits the box stands in its own kind's word alone.
    for (uint32_t MessageBoxGlobals::*word :
         {&MessageBoxGlobals::other_handle, &MessageBoxGlobals::kind1_handle, &MessageBoxGlobals::kind2_handle})
      EXPECT_EQ(g_seen.globals.*word, word == c.registration ? g_seen.box : 0u);
    EXPECT_NE(g_seen.box, 0u);
    const MessageBoxGlobals g = message_box_globals();
    EXPECT_EQ(g.*c.registration, 0u);
    EXPECT_EQ(g.frame_callback, c.callback_after);
  }
  message_box_globals().frame_callback = 0;
}

// The modal loop draws the game's scene under the box from the fixed camera while its flag is
// set, else from player one's view (its camera copied, the listener moved, the view's notice word
// set), else it leaves the box's view where it stood.
TEST_F(MessageBoxes, TheModalLoopsSceneLooksFromTheFixedCameraElseFromPlayerOnesView) {
  constexpr uint32_t PLAYER_GROUP = 1, VIEW_OFFSET = 0x50;
  const uint32_t reg = group_table_entry(PLAYER_GROUP);
  ASSERT_NE(reg, 0u);
  uint32_t slot = 1;
  while (guest_ref<ClassRegistry>(reg).classes[slot]) ++slot;
  add_class(PLAYER_GROUP, slot, 0x400);
  const uint32_t player = create(PLAYER_GROUP, slot);
  ASSERT_NE(resolve_handle(player), 0u);
  const uint32_t player_view = crt_calloc(1, sizeof(RenderView));
  RenderView& pv = guest_ref<RenderView>(player_view);
  pv.eye = Vec3{7.0f, 8.0f, -9.0f};
  pv.orientation = Mat3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  guest_write<uint32_t>(resolve_handle(player) + VIEW_OFFSET, player_view);
  const Vec3 fixed{3.0f, -4.0f, 12.5f};
  guest_write<Vec3>(FIXED_CAMERA_POSITION_ADDR, fixed);
  const Mat3 fixed_orientation{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  guest_write<Mat3>(FIXED_CAMERA_ORIENTATION_ADDR, fixed_orientation);
  const auto rows = [](const Mat3& m) {
    return std::vector<float>{m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1],
                              m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
  };
  const struct {
    const char* what;
    uint32_t fixed_flag;
    bool with_player;
    Vec3 eye;
    uint32_t notice;
  } cases[] = {
      {"fixed camera", 1, true, fixed, 5}, {"player one's view", 0, true, pv.eye, 1}, {"neither", 0, false, Vec3{}, 5}};
  // Two listener views (a split screen): the box's camera is the first view's listener.
  ASSERT_NE(listener_state(), 0u);
  ListenerState& listener = guest_ref<ListenerState>(listener_state());
  set_listener_view_count(2);
  const Vec3 unmoved{-1.0f, -2.0f, -3.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = BoxSeen{};
    listener.view_position[0] = listener.view_position[1] = unmoved;
    message_box_globals().frame_callback = answer_box_routine_word();
    guest_write<uint32_t>(FIXED_CAMERA_FLAG_ADDR, c.fixed_flag);
    guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 5);
    player_object_handle(0) = c.with_player ? player : 0;
    EXPECT_EQ(run_message_box(0, text_, 1, 0, 0, 1), 1);
    EXPECT_EQ(g_seen.frames, 1);
    EXPECT_EQ((std::array<float, 3>{g_seen.eye.x, g_seen.eye.y, g_seen.eye.z}),
              (std::array<float, 3>{c.eye.x, c.eye.y, c.eye.z}));
    EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), c.notice);
    if (c.fixed_flag || c.with_player) {
      EXPECT_EQ(rows(g_seen.orientation), rows(c.fixed_flag ? fixed_orientation : pv.orientation));
    }
    const Vec3 heard = c.fixed_flag || c.with_player ? c.eye : unmoved;
    for (uint32_t v = 0; v < 2; ++v) {
      const Vec3& at = listener.view_position[v];
      const Vec3 expected = v == 0 ? heard : unmoved;
      EXPECT_EQ((std::array<float, 3>{at.x, at.y, at.z}), (std::array<float, 3>{expected.x, expected.y, expected.z}))
          << "listener view " << v;
    }
  }
  set_listener_view_count(1);
  guest_write<uint32_t>(FIXED_CAMERA_FLAG_ADDR, 0);
  player_object_handle(0) = 0;
  message_box_globals().frame_callback = 0;
}

// A shown box destroyed outside the modal loop clears its kind's registration itself as it goes
// (kind 2's frame callback with it); the other kinds' words stay.
TEST_F(MessageBoxes, ADestroyedBoxClearsItsOwnKindsRegistration) {
  constexpr uint32_t CALLBACK = 0x00123450u, OTHERS = 0x00ABC000u;
  const struct {
    int32_t kind;
    uint32_t MessageBoxGlobals::*registration;
    uint32_t callback_after;
  } cases[] = {{0, &MessageBoxGlobals::other_handle, CALLBACK},
               {5, &MessageBoxGlobals::other_handle, CALLBACK},
               {1, &MessageBoxGlobals::kind1_handle, CALLBACK},
               {2, &MessageBoxGlobals::kind2_handle, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t box = show_message_box(0, text_, 1, c.kind);
    ASSERT_NE(resolve_handle(box), 0u);
    for (uint32_t MessageBoxGlobals::*word :
         {&MessageBoxGlobals::other_handle, &MessageBoxGlobals::kind1_handle, &MessageBoxGlobals::kind2_handle})
      if (word != c.registration) message_box_globals().*word = OTHERS;
    EXPECT_EQ(message_box_globals().*c.registration, box);
    message_box_globals().frame_callback = CALLBACK;
    destroy_object(box);
    update_all_objects();
    EXPECT_EQ(resolve_handle(box), 0u);
    for (uint32_t MessageBoxGlobals::*word :
         {&MessageBoxGlobals::other_handle, &MessageBoxGlobals::kind1_handle, &MessageBoxGlobals::kind2_handle})
      EXPECT_EQ(message_box_globals().*word, word == c.registration ? 0u : OTHERS);
    EXPECT_EQ(message_box_globals().frame_callback, c.callback_after);
    message_box_globals() = MessageBoxGlobals{};
  }
}

// The text stands in the box 16 pixels in from its sides and top and clear of the buttons' 40 at
// its bottom (16 for a box without buttons); a text longer than the box's rows hold (16 pixels a
// character, a row for each 32 pixels of the box's height) grows the box about its centre by a
// row for each row more, and moves the buttons down by half of that.
TEST_F(MessageBoxes, TheTextFitsInsideTheBoxWhichGrowsForALongerText) {
  const auto rect = [](const Rect& r) { return std::array<int32_t, 4>{r.left, r.top, r.right, r.bottom}; };
  // A screen of its own size, so the box stands clear of the screen's top edge.
  const RenderGlobals before = render_globals();
  render_globals().screen_width = 640;
  render_globals().screen_height = 480;
  for (const uint32_t style : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "style " << style);
    const int32_t bottom_room = style == 4 ? 16 : 40;
    const uint32_t box = show_message_box(0, text_, style, 3);
    ASSERT_NE(resolve_handle(box), 0u);
    const MessageBoxScreen& m = guest_ref<MessageBoxScreen>(resolve_handle(box));
    const Rect r = m.box;
    ASSERT_GT(r.right - r.left, 64);
    ASSERT_GT(r.top, 0);
    if (style == 1) {
      ASSERT_NE(resolve_handle(m.buttons[0]), 0u);
    }
    EXPECT_EQ(rect(m.text_rect), (std::array<int32_t, 4>{r.left + 16, r.top + 16, r.right - 16, r.bottom - bottom_room}));
    const int32_t per_row = (r.right - r.left - 32) / 16, rows = (r.bottom - r.top) / 2 / 16;
    // As many rows as the box holds, or one character short of a row more: no growth (a row is
    // the width less a margin on each side).
    for (const int32_t length : {per_row * rows, per_row * (rows + 1) - 1}) {
      message_box_layout_text(box, guest_text(std::string(static_cast<size_t>(length), 'w').c_str()));
      EXPECT_EQ(rect(m.box), rect(r)) << length;
    }
    // Two rows more: 32 pixels taller about the same centre, the buttons 16 lower.
    std::array<int32_t, 2> button_tops{};
    for (uint32_t i = 0; i < 2; ++i)
      if (const uint32_t b = resolve_handle(m.buttons[i])) button_tops[i] = guest_ref<ScreenElement>(b).rect[1];
    message_box_layout_text(box, guest_text(std::string(static_cast<size_t>(per_row * (rows + 2)), 'w').c_str()));
    const int32_t centre = r.top + (r.bottom - r.top) / 2, half = (r.bottom - r.top + 32) / 2;
    EXPECT_EQ(rect(m.box), (std::array<int32_t, 4>{r.left, centre - half, r.right, centre + half}));
    // The frame is moved up to the grown box's top, at its left.
    const ScreenElement& frame = guest_ref<ScreenElement>(resolve_handle(m.frame));
    EXPECT_EQ(frame.rect[0], r.left);
    EXPECT_EQ(frame.rect[1], centre - half);
    EXPECT_EQ(rect(m.text_rect),
              (std::array<int32_t, 4>{r.left + 16, centre - half + 16, r.right - 16, centre + half - bottom_room}));
    for (uint32_t i = 0; i < 2; ++i)
      if (const uint32_t b = resolve_handle(m.buttons[i])) {
        EXPECT_EQ(guest_ref<ScreenElement>(b).rect[1], button_tops[i] + 16) << i;
      }
    screen_close(box);
    update_all_objects();
  }
  render_globals().screen_width = before.screen_width;
  render_globals().screen_height = before.screen_height;
}

// A box too narrow for one character a row (less than 48 pixels wide, or turned inside out by
// damaged data) counts as large enough for any text: it keeps its size.
TEST_F(MessageBoxes, ABoxWithNoRoomForACharacterARowKeepsItsSize) {
  const uint32_t box = show_message_box(0, text_, 4, 3);
  ASSERT_NE(resolve_handle(box), 0u);
  for (const Rect narrow : {Rect{300, 200, 347, 296}, Rect{300, 200, 300, 296}, Rect{300, 200, 260, 296}}) {
    SCOPED_TRACE(narrow.right - narrow.left);
    guest_ref<MessageBoxScreen>(resolve_handle(box)).box = narrow;
    message_box_layout_text(box, guest_text(std::string(60, 'w').c_str()));
    const Rect after = guest_ref<MessageBoxScreen>(resolve_handle(box)).box;
    EXPECT_EQ(after.top, narrow.top);
    EXPECT_EQ(after.bottom, narrow.bottom);
  }
  screen_close(box);
  update_all_objects();
}

// A code name the player types is answered by its message in a one-button box of the other kind
// on every pad, of no owner, without a timeout.
TEST_F(MessageBoxes, ACodeNamesMessageShowsInAOneButtonBox) {
  g_seen = BoxSeen{};
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 1);  // the name's sound stream is not waited for
  constexpr uint32_t NAME = 0x0018FD8C, MESSAGE = 0x797;
  std::memcpy(g2h(NAME), "CN9", 4);
  view_test::serve_ui_text(MESSAGE, "granted");
  message_box_globals().frame_callback = answer_box_routine_word();
  screen0_check_code_name(0, 0, guest_text("cn9"));
  EXPECT_EQ(g_seen.frames, 1);
  EXPECT_EQ(g_seen.kind, 0);
  EXPECT_EQ(g_seen.slot, 0);
  EXPECT_EQ(g_seen.pad, 0xFFFFFFFFu);
  EXPECT_EQ(g_seen.owner, 0u);
  EXPECT_EQ(g_seen.timeout_ms, 0u);
  ASSERT_NE(g_seen.text, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(g_seen.text)), "granted");
  message_box_globals().frame_callback = 0;
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  game_flags_clear();
}

// A box given a timeout answers 3 once the modal loop's passes (33 ms each) have run past it; a
// box without one waits.
int g_timeout_frames = 0;
void count_box_frames() {
  if (++g_timeout_frames >= 1200) message_box_set_answer(current_message_box(), 2);  // give up
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(count_box_frames, cdecl);
namespace {

TEST_F(MessageBoxes, ABoxWithATimeoutAnswersThreeWhenItsTimeRunsOut) {
  message_box_globals().frame_callback = count_box_frames_routine_word();
  for (const uint32_t seconds : {1u, 2u, 33u, 0u}) {
    SCOPED_TRACE(testing::Message() << seconds << " s");
    g_timeout_frames = 0;
    const int32_t answer = run_message_box(0, text_, 1, seconds, 3, -1);
    if (!seconds) {
      EXPECT_EQ(answer, 2);
      EXPECT_EQ(g_timeout_frames, 1200);
      continue;
    }
    EXPECT_EQ(answer, 3);
    // The first pass whose count (33 ms a pass) is past the timeout, then the pass that draws it
    // (33 s: 1000 passes reach it exactly, which is not past it).
    EXPECT_EQ(g_timeout_frames, static_cast<int>(seconds * 1000 / 33) + 2);
  }
  message_box_globals().frame_callback = 0;
}

// The quit question the game menu asks on a back press: a two-choice box of the other kind on no
// pad of its own, with no timeout (it waits for the player however long), answered here at its
// first frame with the cancel choice, which leaves the game menu open.
TEST_F(MessageBoxes, TheGameMenusQuitQuestionWaitsWithoutATimeoutAndCancelKeepsTheMenu) {
  g_seen = BoxSeen{};
  g_seen.answer = 2;
  const uint32_t flow = crt_calloc(1, sizeof(FrontEndScreen));
  ASSERT_NE(flow, 0u);
  guest_ref<FrontEndScreen>(flow).head.pad = 1;
  guest_ref<FrontEndScreen>(flow).kind = 8;
  message_box_globals().frame_callback = answer_box_routine_word();
  sound_requests() = SoundRequests{};
  pad_record_ref(1).pressed[PAD_B] = 1;
  front_end_game_menu_reaction(0, flow);
  pad_record_ref(1).pressed[PAD_B] = 0;
  EXPECT_EQ(g_seen.frames, 1);
  EXPECT_NE(g_seen.box, 0u);
  EXPECT_EQ(g_seen.timeout_ms, 0u);
  EXPECT_EQ(g_seen.kind, 1);
  EXPECT_EQ(g_seen.slot, 0);
  EXPECT_EQ(g_seen.pad, 0xFFFFFFFFu);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(message_box_globals().other_handle, 0u);  // answered and closed
  EXPECT_EQ(guest_ref<FrontEndScreen>(flow).kind, 8) << "cancel stays on the game menu";
  message_box_globals().frame_callback = 0;
  crt_free(flow);
}

// The game menu's quit line (its action word the quit's) asks the quit question; only the cancel
// answer keeps the menu, clearing its confirmation so it can be used again; any other answer (a
// confirmation, a timeout, or -1 when the run's end leaves no box) quits, which resets the game's
// progress. A back press asks the same question with the same outcome.
TEST_F(MessageBoxes, TheGameMenusQuitAsksAndOnlyTheCancelAnswerKeepsTheMenu) {
  constexpr uint32_t ACTION_QUIT = 0x36549, LINE = 2;
  const uint32_t action_word = GAME_MENU_ACTIONS_ADDR + 4 * LINE, kept = guest_read<uint32_t>(action_word);
  guest_write<uint32_t>(action_word, ACTION_QUIT);
  view_test::serve_ui_text(QUIT_QUESTION_TEXT, "leave?");
  const uint32_t flow = crt_calloc(1, sizeof(FrontEndScreen));
  ASSERT_NE(flow, 0u);
  guest_ref<FrontEndScreen>(flow).head.pad = 1;
  guest_ref<FrontEndScreen>(flow).kind = 8;
  message_box_globals().frame_callback = answer_box_routine_word();
  for (const bool back : {false, true})
    for (const int32_t answer : {2, 1, 3, -1}) {
      SCOPED_TRACE(testing::Message() << (back ? "back press" : "quit line") << ", answer " << answer);
      const uint32_t menu = confirmed_list(LINE);
      ASSERT_NE(resolve_handle(menu), 0u);
      guest_ref<FrontEndScreen>(flow).child = menu;
      if (back) list_menu_reset(menu);
      ASSERT_EQ(screen_word_320(menu), back ? 0 : 1);
      set_current_catalogue_index(9);
      g_seen = BoxSeen{};
      g_seen.answer = answer;
      if (answer < 0) runtime_request_exit("test");
      if (back) pad_record_ref(1).pressed[PAD_B] = 1;
      front_end_game_menu_reaction(0, flow);
      pad_record_ref(1).pressed[PAD_B] = 0;
      runtime_forget_exit_request();
      if (answer > 0) {
        ASSERT_EQ(g_seen.frames, 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(g2h(g_seen.text)), "leave?");
        EXPECT_EQ(g_seen.timeout_ms, 0u);
        EXPECT_EQ(g_seen.pad, 0xFFFFFFFFu);
      } else {
        EXPECT_EQ(g_seen.frames, 0);
      }
      EXPECT_EQ(message_box_globals().other_handle, 0u);
      EXPECT_EQ(current_catalogue_index(), answer == 2 ? 9 : 0) << "only a quit resets the progress";
      if (!back) {
        // The cancelled quit line leaves the menu open and unconfirmed; a quit leaves it as it was.
        EXPECT_EQ(screen_word_320(menu), answer == 2 ? 0 : 1);
        EXPECT_EQ(listbox_word_944_of_316(menu), answer == 2 ? -1 : static_cast<int32_t>(LINE));
        EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), LINE);
      }
      destroy_object(menu);
      update_all_objects();
    }
  message_box_globals().frame_callback = 0;
  guest_write<uint32_t>(action_word, kept);
  crt_free(flow);
}

int g_action_calls = 0;
void count_action() { ++g_action_calls; }
}  // namespace
GUEST_ROUTINE_SYNTHETIC(count_action, cdecl);
namespace {

// A game-menu line whose action word is 0 (an image without the table) runs nothing and says so,
// naming the line; a word that names none of the six actions is called as guest code.
TEST_F(MessageBoxes, AGameMenuActionWordOfNoActionIsReportedOrCalled) {
  constexpr uint32_t LINE = 2;
  const uint32_t action_word = GAME_MENU_ACTIONS_ADDR + 4 * LINE, kept = guest_read<uint32_t>(action_word);
  const uint32_t flow = crt_calloc(1, sizeof(FrontEndScreen));
  ASSERT_NE(flow, 0u);
  for (const uint32_t word : {0u, count_action_routine_word()}) {
    SCOPED_TRACE(word);
    guest_write<uint32_t>(action_word, word);
    const uint32_t menu = confirmed_list(LINE);
    guest_ref<FrontEndScreen>(flow).child = menu;
    ASSERT_EQ(listbox_word_944_of_316(menu), static_cast<int32_t>(LINE));
    g_action_calls = 0;
    LogCapture log;
    front_end_game_menu_reaction(0, flow);
    EXPECT_EQ(g_action_calls, word ? 1 : 0);
    EXPECT_EQ(log.count("the game menu's action table holds no case for 2"), word ? 0u : 1u);
    EXPECT_EQ(screen_word_320(menu), 1) << "the menu keeps its confirmation";
    destroy_object(menu);
    update_all_objects();
  }
  guest_write<uint32_t>(action_word, kept);
  crt_free(flow);
}

std::vector<uint32_t> g_overlay_arguments;
void note_overlay(uint32_t argument) { g_overlay_arguments.push_back(argument); }
}  // namespace
GUEST_ROUTINE_SYNTHETIC(note_overlay, cdecl);
namespace {

// The scene's overlay callback runs after each modal frame's 3-D scene with its argument, and only
// when both the routine and its argument are set.
TEST_F(MessageBoxes, TheSceneOverlayRunsOnlyWithBothItsRoutineAndItsArgument) {
  message_box_globals().frame_callback = answer_box_routine_word();
  const struct {
    uint32_t routine, argument;
    std::vector<uint32_t> calls;
  } cases[] = {{note_overlay_routine_word(), 0x2468, {0x2468}}, {note_overlay_routine_word(), 0, {}}, {0, 0x2468, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.routine << " " << c.argument);
    g_seen = BoxSeen{};
    g_overlay_arguments.clear();
    set_scene_overlay_callback(c.routine, c.argument);
    LogCapture log;
    EXPECT_EQ(run_message_box(0, text_, 1, 0, 1, -1), 1);
    EXPECT_EQ(g_overlay_arguments, c.calls);
    EXPECT_EQ(log.count("[ICALL]"), 0u);
  }
  set_scene_overlay_callback(0, 0);
  message_box_globals().frame_callback = 0;
}

// A world frame of a live screen draws the scene (its overlay runs) and answers 1; one of a
// destroyed screen draws nothing and answers 0.
TEST_F(MessageBoxes, AWorldFrameOfADestroyedScreenDrawsNothingAndAnswersZero) {
  set_scene_overlay_callback(note_overlay_routine_word(), 0x1357);
  const uint32_t box = show_message_box(0, text_, 1, 1);
  g_overlay_arguments.clear();
  EXPECT_EQ(draw_world_frame(box), 1u);
  EXPECT_EQ(g_overlay_arguments, (std::vector<uint32_t>{0x1357}));
  destroy_object(box);
  g_overlay_arguments.clear();
  EXPECT_EQ(draw_world_frame(box), 0u);
  EXPECT_TRUE(g_overlay_arguments.empty());
  set_scene_overlay_callback(0, 0);
}

}  // namespace
