// The message box screen's handler: each of its five display states takes the pad words of its
// own, and a state outside the five leaves the screen's messages to the default handler.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_messages.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/screens/screen_records.h"

namespace {

// The elements a box draws: a class whose handler notes each element drawn.
std::vector<uint32_t> g_element_draws;  // handles of the elements drawn, in order

uint32_t drawn_element(uint32_t header, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  if (guest_read<MessageRecord>(message).id != MSG_ELEMENT_DRAW) return 0;
  g_element_draws.push_back(guest_read<uint32_t>(header));
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(drawn_element, cdecl);

class MessageBoxScreenHandler : public GroupBaseTest {
 protected:
  static constexpr uint32_t ELEMENT_CLASS = 30;
  void SetUp() override {
    GroupBaseTest::SetUp();
    ClassTraits t;
    t.handler = drawn_element_routine_word();
    add_class(ELEMENT_GROUP, ELEMENT_CLASS, 0x74, t);
  }
  // An element of the noting class.
  uint32_t element() { return create_object(ELEMENT_GROUP, ELEMENT_CLASS, 0, 0); }
  // A box body with its frame made, the frame's ready word `ready`.
  uint32_t box_with_frame(uint32_t ready) {
    const uint32_t body = crt_calloc(1, sizeof(MessageBoxScreen));
    guest_ref<MessageBoxScreen>(body).frame = element();
    guest_write<uint32_t>(resolve_handle(guest_ref<MessageBoxScreen>(body).frame) + 80, ready);
    return body;
  }
};

// A, B and start pressed together on the box's pad: state 0 and the choice state (1) confirm (the
// first answer takes the press from the pad), state 4 confirms by start alone, and the two states
// without an answer (2 and 3) keep the box open. B alone answers the choice state's second choice.
// Any other state is not the box's own.
TEST_F(MessageBoxScreenHandler, EachDisplayStateAnswersByItsOwnPadWords) {
  const struct {
    int16_t state;
    uint32_t handled;
    int32_t answer, answer_to_b;
  } cases[] = {{0, 1, 1, 0}, {1, 1, 1, 2}, {2, 1, 0, 0},  {3, 1, 0, 0},
               {4, 1, 1, 0}, {5, 0, 0, 0}, {-1, 0, 0, 0}, {40, 0, 0, 0}};
  const uint32_t header = crt_calloc(1, sizeof(InstanceHeader));
  const uint32_t body = crt_calloc(1, sizeof(MessageBoxScreen));
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<InstanceHeader>(header).handle = 0x00123456;
  guest_ref<MessageRecord>(message).id = MSG_SCREEN_UPDATE;
  const auto update = [&](uint32_t state, std::initializer_list<PadChannel> pressed) {
    guest_ref<MessageBoxScreen>(body).answer = 0;
    guest_ref<MessageBoxScreen>(body).screen.pad = 2;
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    for (const PadChannel ch : pressed) pad_record_ref(2).pressed[ch] = 1;
    return message_box_handle_message(header, body, state, message, 0, 0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const uint32_t state = static_cast<uint16_t>(c.state);
    EXPECT_EQ(update(state, {PAD_A, PAD_B, PAD_START}), c.handled);
    EXPECT_EQ(guest_ref<MessageBoxScreen>(body).answer, c.answer);
    update(state, {PAD_B});
    EXPECT_EQ(guest_ref<MessageBoxScreen>(body).answer, c.answer_to_b);
  }
}

// The box takes a press from its own port alone, from any of the four when its pad is -1, and from
// none when its pad is past the four ports (even with a press lying where a fifth port's record
// would be).
TEST_F(MessageBoxScreenHandler, TheBoxTakesPressesFromItsOwnPortOrAnyOfTheFour) {
  const struct {
    int32_t pad;
    uint32_t port;  // where the press lies (4: past the four records)
    int32_t answer;
  } cases[] = {{2, 2, 1}, {1, 2, 0}, {3, 3, 1}, {-1, 0, 1}, {-1, 3, 1}, {-1, 4, 0}, {4, 4, 0}, {4, 3, 0}};
  const uint32_t header = crt_calloc(1, sizeof(InstanceHeader));
  const uint32_t body = crt_calloc(1, sizeof(MessageBoxScreen));
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<InstanceHeader>(header).handle = 0x00123456;
  guest_ref<MessageRecord>(message).id = MSG_SCREEN_UPDATE;
  const PadRecord past = pad_record_ref(PAD_PORTS);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pad << " " << c.port);
    guest_ref<MessageBoxScreen>(body).answer = 0;
    guest_ref<MessageBoxScreen>(body).screen.pad = static_cast<uint32_t>(c.pad);
    for (uint32_t port = 0; port <= PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    pad_record_ref(c.port).pressed[PAD_A] = 1;
    EXPECT_EQ(message_box_handle_message(header, body, 0, message, 0, 0), 1u);
    EXPECT_EQ(guest_ref<MessageBoxScreen>(body).answer, c.answer);
  }
  pad_record_ref(PAD_PORTS) = past;
}

// The box's draw: the frame each time, and once the frame reports ready (its word 80, taken on the
// draw that finds it) every button of the state, the first included, once per draw.
TEST_F(MessageBoxScreenHandler, OnceTheFrameIsReadyEachButtonIsDrawnOnce) {
  const uint32_t body = crt_calloc(1, sizeof(MessageBoxScreen));
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  b.frame = element();
  b.buttons[0] = element();
  b.buttons[1] = element();
  ASSERT_NE(b.frame * b.buttons[0] * b.buttons[1], 0u);
  const struct {
    void (*draw)(uint32_t, uint32_t);
    std::vector<uint32_t> ready;  // the draws once the frame is ready
  } cases[] = {{message_box_draw_single, {b.frame, b.buttons[0]}},
               {message_box_draw_choice, {b.frame, b.buttons[0], b.buttons[1]}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ready.size());
    b.ready = 0;
    guest_write<uint32_t>(resolve_handle(b.frame) + 80, 0);
    g_element_draws.clear();
    c.draw(body, 0);  // the frame not ready: the frame alone
    EXPECT_EQ(g_element_draws, std::vector<uint32_t>{b.frame});
    guest_write<uint32_t>(resolve_handle(b.frame) + 80, 1);
    g_element_draws.clear();
    c.draw(body, 0);  // the draw that finds the frame ready takes the word and draws no buttons yet
    EXPECT_EQ(g_element_draws, std::vector<uint32_t>{b.frame});
    EXPECT_EQ(b.ready, 1u);
    g_element_draws.clear();
    c.draw(body, 0);
    EXPECT_EQ(g_element_draws, c.ready);
  }
}

// The plain box (state 3) reads its frame's ready word on every draw, the draw that finds it set
// included, and never draws a button.
TEST_F(MessageBoxScreenHandler, ThePlainBoxReadsItsFrameEveryDrawAndDrawsNoButton) {
  const uint32_t header = crt_calloc(1, sizeof(InstanceHeader));
  const uint32_t body = box_with_frame(0);
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<MessageRecord>(message).id = MSG_SCREEN_DRAW;
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  b.buttons[0] = element();
  b.buttons[1] = element();
  ASSERT_NE(b.frame * b.buttons[0] * b.buttons[1], 0u);
  for (const uint32_t word : {0u, 1u, 7u, 0u}) {
    SCOPED_TRACE(word);
    guest_write<uint32_t>(resolve_handle(b.frame) + 80, word);
    g_element_draws.clear();
    EXPECT_EQ(message_box_handle_message(header, body, 3, message, 0, 0), 1u);
    EXPECT_EQ(g_element_draws, std::vector<uint32_t>{b.frame});
    EXPECT_EQ(b.ready, word);
  }
}

// The timeout: each draw state tests it first, once the frame is ready, against the message time
// (states 0, 2, 3 and 4) or the box's own comparison word (state 1); it fires only when the timeout
// lies below that value, answers 3 and clears the timeout. A box not yet ready or without a timeout
// keeps its answer.
TEST_F(MessageBoxScreenHandler, TheTimeoutFiresOnceReadyAgainstItsStatesComparisonValue) {
  const uint32_t header = crt_calloc(1, sizeof(InstanceHeader));
  const uint32_t body = box_with_frame(1);
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<MessageRecord>(message).id = MSG_SCREEN_DRAW;
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  ASSERT_NE(b.frame, 0u);
  const struct {
    const char* what;
    uint32_t state, ready, timeout, ref, time;
    bool fires;
  } cases[] = {
      {"state 0, time past", 0, 1, 500, 0, 501, true},
      {"state 0, time at the timeout", 0, 1, 500, 0, 500, false},
      {"state 0, time before", 0, 1, 500, 900, 499, false},
      {"state 0, not ready", 0, 0, 500, 0, 9000, false},
      {"state 0, no timeout", 0, 1, 0, 0, 9000, false},
      {"state 2, time past", 2, 1, 700, 0, 0x80000000u, true},
      {"state 3, time past", 3, 1, 700, 0, 701, true},
      {"state 3, not ready before the draw", 3, 0, 700, 0, 701, false},
      {"state 4, time past", 4, 1, 30, 0, 31, true},
      {"state 1, its word past", 1, 1, 500, 501, 0, true},
      {"state 1, its word at the timeout", 1, 1, 500, 500, 9000, false},
      {"state 1, its word 0", 1, 1, 500, 0, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    b.ready = c.ready;
    b.timeout_ms = c.timeout;
    b.timeout_ref = c.ref;
    b.answer = 0;
    EXPECT_EQ(message_box_handle_message(header, body, c.state, message, 0, c.time), 1u);
    EXPECT_EQ(b.answer, c.fires ? 3 : 0);
    EXPECT_EQ(b.timeout_ms, c.fires ? 0u : c.timeout);
  }
}

// The box's own timer ends it: MSG_TIMER in the default state destroys the box's object.
TEST_F(MessageBoxScreenHandler, ItsTimerDestroysTheBox) {
  const uint32_t kept = element();
  const uint32_t timed = element();
  ASSERT_NE(resolve_handle(kept) * resolve_handle(timed), 0u);
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<MessageRecord>(message).id = MSG_TIMER;
  EXPECT_EQ(message_box_handle_message(handle_record(timed), resolve_handle(timed),
                                       static_cast<uint16_t>(DEFAULT_STATE), message, 0, 0),
            1u);
  EXPECT_EQ(resolve_handle(timed), 0u);
  EXPECT_NE(resolve_handle(kept), 0u);
}

// The default state: the box's set-up, scene and object messages are answered 1 (the set-up moves
// the box into the state of the record's kind); any other message is not the box's own.
TEST_F(MessageBoxScreenHandler, TheDefaultStateAnswersTheBoxsOwnMessages) {
  register_all_classes();
  const uint32_t box = screen_test::open_screen(16, Rect{100, 120, 400, 300}, 1, 0);
  ASSERT_NE(resolve_handle(box), 0u);
  const uint32_t header = handle_record(box), body = resolve_handle(box);
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  const uint32_t record = crt_calloc(1, sizeof(ScreenInitRecord));
  guest_ref<ScreenInitRecord>(record).rect = Rect{100, 120, 400, 300};
  guest_ref<ScreenInitRecord>(record).class_word = 3;
  const struct {
    uint32_t id, answer;
  } cases[] = {{MSG_CONSTRUCT, 1},        {MSG_DESTRUCT, 1},       {MSG_INIT, 1},        {MSG_SCREEN_SCENE_BEGIN, 1},
               {MSG_SCREEN_SCENE_END, 1}, {MSG_PAD_CONNECTION, 0}, {MSG_SCREEN_DRAW, 0}, {MSG_SCREEN_UPDATE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    guest_ref<MessageRecord>(message).id = c.id;
    EXPECT_EQ(message_box_handle_message(header, body, static_cast<uint16_t>(DEFAULT_STATE), message, record, 0),
              c.answer);
  }
  EXPECT_EQ(guest_ref<MessageBoxScreen>(body).kind, 3);
  destroy_object(box);
}

// The screen classes' shared dispatch: each screen message runs its routine with the message's
// data and time and is answered 1; the scene messages without routines of their own are answered
// 1 too, the update without an update routine and the pad connection of a class that does not take
// it 0, as any other message.
class ScreenClassMessages : public GroupBaseTest {};

std::vector<std::string> g_ran;  // the routines run, each with the call's data and time
void note(const char* what, const ScreenCall& c) {
  g_ran.push_back(std::string(what) + " " + std::to_string(c.data) + " " + std::to_string(c.time));
}

TEST_F(ScreenClassMessages, EachMessageRunsItsRoutineAndIsAnswered) {
  const uint32_t header = crt_calloc(1, sizeof(InstanceHeader));
  const uint32_t message = crt_calloc(1, sizeof(MessageRecord));
  guest_ref<InstanceHeader>(header).handle = 0x00123456;
  const ScreenClassRoutines full{[](const ScreenCall& c) { note("setup", c); },
                                 [](const ScreenCall& c) { note("draw", c); },
                                 [](const ScreenCall& c) { note("update", c); },
                                 [](const ScreenCall& c) { note("teardown", c); },
                                 [](const ScreenCall& c) { note("begin", c); },
                                 [](const ScreenCall& c) { note("end", c); },
                                 true};
  ScreenClassRoutines bare = full;
  bare.update = bare.scene_begin = bare.scene_end = nullptr;
  bare.takes_pad_connection = false;
  const struct {
    uint32_t id;
    const ScreenClassRoutines* routines;
    uint32_t answer;
    const char* ran;  // "" none
  } cases[] = {
      {MSG_INIT, &full, 1, "setup 7 9"},
      {MSG_SCREEN_DRAW, &full, 1, "draw 7 9"},
      {MSG_SCREEN_UPDATE, &full, 1, "update 7 9"},
      {MSG_DESTROY, &full, 1, "teardown 7 9"},
      {MSG_SCREEN_SCENE_BEGIN, &full, 1, "begin 7 9"},
      {MSG_SCREEN_SCENE_END, &full, 1, "end 7 9"},
      {MSG_PAD_CONNECTION, &full, 1, ""},
      {MSG_PAD_CONNECTION, &bare, 0, ""},
      {MSG_SCREEN_UPDATE, &bare, 0, ""},
      {MSG_SCREEN_SCENE_BEGIN, &bare, 1, ""},
      {MSG_SCREEN_SCENE_END, &bare, 1, ""},
      {MSG_TIMER, &full, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << (c.routines == &full ? " full" : " bare"));
    g_ran.clear();
    guest_ref<MessageRecord>(message).id = c.id;
    EXPECT_EQ(screen_class_message(header, 0, static_cast<uint16_t>(DEFAULT_STATE), message, 7, 9, *c.routines),
              c.answer);
    EXPECT_EQ(g_ran, *c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{});
  }
}

// A screen's frame on its own: the draw, then the update, each from the system (sender 0) with no
// data.
std::vector<std::array<uint32_t, 3>> g_screen_messages;  // id, sender, data length, in order

uint32_t noted_screen(uint32_t, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_SCREEN_DRAW || m.id == MSG_SCREEN_UPDATE) g_screen_messages.push_back({m.id, m.sender, m.length});
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(noted_screen, cdecl);

TEST_F(ScreenClassMessages, AFrameOnItsOwnDrawsThenUpdatesTheScreenFromTheSystem) {
  ClassTraits t;
  t.handler = noted_screen_routine_word();
  add_class(ELEMENT_GROUP, 31, 0x74, t);
  const uint32_t screen = create_object(ELEMENT_GROUP, 31, 0, 0);
  ASSERT_NE(resolve_handle(screen), 0u);
  g_screen_messages.clear();
  screen_draw_update_present(screen, 0);
  EXPECT_EQ(g_screen_messages,
            (std::vector<std::array<uint32_t, 3>>{{MSG_SCREEN_DRAW, 0, 0}, {MSG_SCREEN_UPDATE, 0, 0}}));
}

}  // namespace
