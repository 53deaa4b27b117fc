// What the single classes' handlers answer: 1 for a message a state handles, 0 for one it does not
// (the framework passes an unhandled message on), in every class's live state and in a state no
// class has.
#include <gtest/gtest.h>

#include <utility>

#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

namespace {
constexpr uint32_t UNKNOWN_MESSAGE = 0x7ABC;
}  // namespace

// Every class made from its level record answers 0 to a message no state handles, in its first
// live state and in a state number past its own (where even the link, 1006 and the timer are
// unhandled).
TEST_F(SingleClasses, NoStateAnswersAMessageItDoesNotHandle) {
  int32_t made = 0;
  for (const SingleClassRow* s = single_class_rows_begin(); s != single_class_rows_end(); ++s) {
    SCOPED_TRACE(testing::Message() << "class " << static_cast<uint32_t>(s->slot));
    const uint32_t u = from_level(s->slot, {0, 0, 0});
    if (!u) continue;
    ++made;
    tick(33);
    ASSERT_NE(resolve_handle(u), 0u);
    EXPECT_EQ(send_message(UNKNOWN_MESSAGE, 0, u, 0, 0), 0u) << "state " << header(u).state;
    const int16_t live = header(u).state;
    header(u).state = 40;
    // (Classes 46, 45 and 44 answer the link in their DEFAULT_STATE too.)
    const uint32_t link = s->slot == 46 || s->slot == 45 || s->slot == 44;
    for (const auto& [id, want] :
         {std::pair{UNKNOWN_MESSAGE, 0u}, std::pair{static_cast<uint32_t>(MSG_TIMER), 0u},
          std::pair{static_cast<uint32_t>(MSG_ACTIVATE), 0u}, std::pair{static_cast<uint32_t>(MSG_LINK), link}})
      EXPECT_EQ(send_message_word(id, 0, u, 0), want) << "state 40, message " << id;
    header(u).state = live;
    destroy_object(u);
    tick(33);
  }
  EXPECT_EQ(made, static_cast<int32_t>(single_class_rows_end() - single_class_rows_begin()));
}

// Each class's first live state answers 1 to the link (1000), the unit callback (1003), 1006 and
// 1007 and the behaviour and route-point messages; the weapon-mode classes (47, 43, 42, 3) to 1009
// too, the others 0. The hidden target has no unit callback or route-point case; the classes that
// begin opening (19, 30, 11) answer only the unit callback there. An opening gun answers its timer
// while opening and closing, and the open request while closed and closing.
TEST_F(SingleClasses, EachStateAnswersTheMessagesItHandles) {
  add_class(PLAYER_GROUP, 0, 1024);
  const std::vector<uint32_t> ids = {MSG_LINK,           MSG_UNIT_CALLBACK,    MSG_ACTIVATE,
                                     MSG_DEACTIVATE,     MSG_BEHAVIOUR_REPORT, MSG_ROUTE_POINT,
                                     MSG_SET_WEAPON_MODE};
  const auto answers = [&](uint32_t u, const std::vector<uint32_t>& of) {
    const uint32_t player = create(PLAYER_GROUP, 0);
    std::vector<uint32_t> out;
    for (const uint32_t id : of) out.push_back(send_message_word(id, player, u, 0));
    return out;
  };
  for (const SingleClassRow* s = single_class_rows_begin(); s != single_class_rows_end(); ++s) {
    SCOPED_TRACE(testing::Message() << "class " << static_cast<uint32_t>(s->slot));
    const uint32_t u = from_level(s->slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    tick(33);
    const uint32_t mode = s->slot == 47 || s->slot == 43 || s->slot == 42 || s->slot == 3;
    std::vector<uint32_t> want = {1, 1, 1, 1, 1, 1, mode};
    if (s->slot == 1) want = {1, 0, 1, 1, 1, 0, 0};
    if (s->slot == 19 || s->slot == 30 || s->slot == 11) want = {0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(answers(u, ids), want);
    destroy_object(u);
    tick(33);
  }
  // The opening guns: states open 0, closed 1, opening 2, closing 3.
  constexpr uint32_t OPEN_REQUEST = 1;
  for (const uint32_t slot : {30u, 11u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    struct Case {
      int16_t state;
      std::vector<uint32_t> want;  // the timer, the open request
    };
    for (const Case& c : {Case{1, {0, 1}}, Case{2, {1, 0}}, Case{3, {1, 1}}}) {
      const uint32_t u = from_level(slot, {0, 0, 0});
      ASSERT_NE(u, 0u);
      tick(33);
      header(u).state = c.state;
      EXPECT_EQ(answers(u, {MSG_TIMER, OPEN_REQUEST}), c.want) << "state " << c.state;
      destroy_object(u);
      tick(33);
    }
  }
}
