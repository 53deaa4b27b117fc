// The message box screen's handler: each of its five display states takes the pad words of its
// own, and a state outside the five leaves the screen's messages to the default handler.
#include <gtest/gtest.h>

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

namespace {

class MessageBoxScreenHandler : public GroupBaseTest {};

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
std::vector<uint32_t> g_element_draws;  // handles of the elements drawn, in order

uint32_t drawn_element(uint32_t header, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  if (guest_read<MessageRecord>(message).id != MSG_ELEMENT_DRAW) return 0;
  g_element_draws.push_back(guest_read<uint32_t>(header));
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(drawn_element, cdecl);

TEST_F(MessageBoxScreenHandler, OnceTheFrameIsReadyEachButtonIsDrawnOnce) {
  constexpr uint32_t CLASS = 30;
  ClassTraits t;
  t.handler = drawn_element_routine_word();
  add_class(ELEMENT_GROUP, CLASS, 0x74, t);
  const uint32_t body = crt_calloc(1, sizeof(MessageBoxScreen));
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  b.frame = create_object(ELEMENT_GROUP, CLASS, 0, 0);
  b.buttons[0] = create_object(ELEMENT_GROUP, CLASS, 0, 0);
  b.buttons[1] = create_object(ELEMENT_GROUP, CLASS, 0, 0);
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

}  // namespace
