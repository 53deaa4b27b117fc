// Messages, state changes, the deferred queue and the per-tick update.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "game/object_framework/object_framework_constants.h"
#include "runtime/guest_abi.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/failing_allocation.h"

using ObjectMessages = ObjectWorldTest;
using ObjectUpdate = ObjectWorldTest;

namespace {
InstanceHeader& header_of(uint32_t handle) { return guest_ref<InstanceHeader>(resolve_handle(handle) - 28); }
void request_state(uint32_t record, int16_t state) {
  guest_ref<InstanceHeader>(record).next_state = state;
  guest_ref<InstanceHeader>(record).flags |= INSTANCE_STATE_PENDING;
}
}  // namespace

TEST_F(ObjectMessages, UnhandledMessagesAreOfferedAgainInTheDefaultState) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  const struct {
    int16_t state;
    uint32_t first, second;  // handler results per offer
    std::vector<int32_t> offers;
    uint32_t result;
  } cases[] = {
      {3, 0, 9, {3, DEFAULT_STATE}, 9},        // raw second result
      {3, 0, 0, {3, DEFAULT_STATE}, 0},
      {3, 7, 0, {3}, 1},                       // handled first: 1, not 7
      {DEFAULT_STATE, 0, 5, {DEFAULT_STATE}, 0},  // already default: one offer
  };
  for (const auto& c : cases) {
    header_of(a).state = c.state;
    g_deliveries.clear();
    int call = 0;
    g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord&, uint32_t) { return call++ == 0 ? c.first : c.second; };
    EXPECT_EQ(send_message(0x77, 0, a, 0, 0), c.result) << c.state << " " << c.first;
    std::vector<int32_t> offers;
    for (const Delivery& d : g_deliveries) offers.push_back(d.state);
    EXPECT_EQ(offers, c.offers);
  }
  // A record without a handler handles nothing, in any state.
  g_handler_behaviour = {};
  header_of(a).handler = 0;
  for (const int16_t state : {int16_t{3}, int16_t{DEFAULT_STATE}}) {
    header_of(a).state = state;
    EXPECT_EQ(send_message(0x77, 0, a, 0, 0), 0u) << state;
  }
}

TEST_F(ObjectMessages, MessagesCarryTheirFieldsAndTheClock) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  message_clock_ms() = 1234;
  MessageRecord seen{};
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    seen = m;
    return 1;
  };
  send_message(MSG_DAMAGE, 0x80001234u, a, scratch_, 0x12345);
  EXPECT_EQ(seen.id, MSG_DAMAGE);
  EXPECT_EQ(seen.sender, 0x80001234u);
  EXPECT_EQ(seen.target, a);
  EXPECT_EQ(seen.time, 1234u);
  EXPECT_EQ(seen.length, 0x2345u);  // low 16 bits
  EXPECT_EQ(seen.state_filter, -1);
  EXPECT_EQ(g_deliveries.back().data, scratch_);
  EXPECT_EQ(g_deliveries.back().now, 1234u);
  // A word message carries its word in a four-byte block; with no room on the guest stack for
  // the block nothing is delivered and the answer is 0.
  EXPECT_EQ(send_message_word(MSG_DAMAGE, 0, a, 0xCAFE), 1u);
  EXPECT_EQ(seen.length, 4u);
  const size_t delivered = g_deliveries.size();
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(send_message_word(MSG_DAMAGE, 0, a, 0xCAFE), 0u);
  }
  EXPECT_EQ(g_deliveries.size(), delivered);
}

TEST_F(ObjectMessages, StateChangesRunExitThenEnterAndClearTheTimer) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  header_of(a).state = 2;
  header_of(a).timer_ms = 500;
  int16_t timer_at_enter = 0;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == 0x10) request_state(record, 5);
    if (m.id == MSG_STATE_ENTER && state == 5) {
      timer_at_enter = static_cast<int16_t>(guest_ref<InstanceHeader>(record).timer_ms);
      request_state(record, 6);  // a change requested while entering runs at once
    }
    if (m.id == MSG_STATE_EXIT || m.id == MSG_STATE_ENTER) {
      EXPECT_EQ(m.sender, m.target);
    }
    return 1;
  };
  g_deliveries.clear();
  send_message(0x10, 0, a, 0, 0);
  std::vector<std::pair<uint32_t, int32_t>> seen;
  for (const Delivery& d : g_deliveries) seen.emplace_back(d.id, d.state);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int32_t>>{
                      {0x10, 2}, {MSG_STATE_EXIT, 2}, {MSG_STATE_ENTER, 5}, {MSG_STATE_EXIT, 5}, {MSG_STATE_ENTER, 6}}));
  // Exit and enter carry no data and no state filter of their own (a handler that queues one
  // has it delivered in any state).
  for (const Delivery& d : g_deliveries) {
    EXPECT_EQ(d.data, 0u) << d.id;
    EXPECT_EQ(d.length, 0u) << d.id;
    EXPECT_EQ(d.state_filter, -1) << d.id;
  }
  EXPECT_EQ(timer_at_enter, -1);
  EXPECT_EQ(header_of(a).state, 6);
  EXPECT_EQ(header_of(a).next_state, -1);
  EXPECT_EQ(header_of(a).flags & INSTANCE_STATE_PENDING, 0u);
}

TEST_F(ObjectMessages, DispatchSurvivesAHandlerThatMovesItsOwnArray) {
  add_class(2, 0, 8);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 16; ++i) handles.push_back(create(2, 0, i));
  const uint32_t target = handles[5];
  header_of(target).state = 1;
  const uint32_t old_array = desc(2, 0).instances;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id != 0x55) return 1;
    if (state == 1) {
      create(2, 0, 99);  // grows the pool: the record moves
      return 0;          // unhandled: offered again to the moved record
    }
    request_state(record, 3);
    return 1;
  };
  g_deliveries.clear();
  EXPECT_EQ(send_message(0x55, 0, target, 0, 0), 1u);
  EXPECT_NE(desc(2, 0).instances, old_array);
  EXPECT_EQ(header_of(target).state, 3);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(target)), 5u);
}

// A handler that gives back its class's pools and makes a fresh, smaller pool leaves its own slot
// beyond the new array: the message is not offered again, to that slot or any other.
TEST_F(ObjectMessages, AHandlerThatRemakesItsPoolSmallerGetsNoSecondOffer) {
  add_class(2, 0, 8);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 21; ++i) handles.push_back(create(2, 0, i));
  ASSERT_EQ(desc(2, 0).capacity, 32);
  const uint32_t target = handles[20];
  header_of(target).state = 1;
  int offers = 0;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id != 0x55) return 1;
    if (++offers == 1) {
      release_all_class_pools(2);
      create(2, 0, 7);  // a new pool of 16 slots
    }
    return 0;
  };
  EXPECT_EQ(send_message(0x55, 0, target, 0, 0), 0u);
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(desc(2, 0).capacity, 16);
}

TEST_F(ObjectMessages, TheDeferredQueueDeliversInOrderKeepsLateOnesAndDropsFilteredOnes) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  const uint32_t b = create(2, 0);
  header_of(b).state = 4;
  message_clock_ms() = 100;
  auto queue = [&](uint32_t id, uint32_t target, uint32_t time, int16_t filter, uint16_t length) {
    guest_write(scratch_, MessageRecord{id, 0, target, time, length, filter});
    for (uint32_t i = 0; i < length; ++i) guest_write<uint8_t>(scratch_ + 20 + i, static_cast<uint8_t>(0x40 + i));
    return queue_message(scratch_, scratch_ + 20);
  };
  EXPECT_EQ(queue(1, a, 100, -1, 3), 1u);
  EXPECT_EQ(message_queue_state().used[message_queue_state().current], 24u);  // 20 + 3 rounded up
  EXPECT_EQ(queue(2, b, 100, 4, 0), 2u);   // filter matches
  EXPECT_EQ(queue(3, a, 166, -1, 4), 3u);  // later than the clock; its data waits with it
  EXPECT_EQ(queue(4, b, 100, 7, 0), 4u);   // filter names another state: dropped
  EXPECT_EQ(queue(5, a, 90, -1, 1), 5u);
  const uint32_t c = create(2, 0);
  destroy_object(c);
  EXPECT_EQ(queue(6, c, 100, -1, 0), 6u);  // stale target: dropped
  const uint32_t zero = create(2, 0);
  header_of(zero).state = 0;
  EXPECT_EQ(queue(7, b, 100, 0, 0), 7u);     // state 0 only: b is in state 4, dropped
  EXPECT_EQ(queue(8, zero, 100, 0, 0), 8u);  // in state 0
  uint32_t data_seen = 0, late_data = 0;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == 1) data_seen = guest_read<uint32_t>(data) & 0xFFFFFF;
    if (m.id == 3) late_data = guest_read<uint32_t>(data);
    return 1;
  };
  g_deliveries.clear();
  deliver_queued_messages();
  std::vector<uint32_t> ids;
  for (const Delivery& d : g_deliveries) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 5, 8}));
  EXPECT_EQ(data_seen, 0x424140u);
  EXPECT_EQ(message_queue_state().count, 1u);  // the late one waits
  g_deliveries.clear();
  deliver_queued_messages();
  EXPECT_TRUE(g_deliveries.empty());
  message_clock_ms() = 166;
  deliver_queued_messages();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].id, 3u);
  EXPECT_EQ(g_deliveries[0].length, 4u);
  EXPECT_EQ(late_data, 0x43424140u);
  EXPECT_EQ(message_queue_state().count, 0u);
}

// A message a handler queues while the queue is delivered waits for the next run, and writes
// nothing over the entries still to be delivered, even when it is larger than the one that made it.
TEST_F(ObjectMessages, AMessageQueuedDuringDeliveryWaitsAndLeavesTheRestIntact) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  const uint32_t made = scratch_ + 64;  // the handler's own record, apart from the test's
  auto queue = [&](uint32_t at, uint32_t id, uint16_t length, uint32_t word) {
    guest_write(at, MessageRecord{id, 0, a, 0, length, -1});
    for (uint32_t i = 0; i < length; i += 4) guest_write<uint32_t>(at + 20 + i, word + i);
    return queue_message(at, at + 20);
  };
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // id, first data word
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    seen.emplace_back(m.id, m.length ? guest_read<uint32_t>(data) : 0);
    if (m.id == 1) queue(made, 3, 16, 0x3000);
    return 1;
  };
  queue(scratch_, 1, 0, 0);
  queue(scratch_, 2, 4, 0x2000);
  deliver_queued_messages();
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(seen, (std::vector<P>{{1, 0}, {2, 0x2000}}));
  EXPECT_EQ(message_queue_state().count, 1u);
  seen.clear();
  deliver_queued_messages();
  EXPECT_EQ(seen, (std::vector<P>{{3, 0x3000}}));
}

// A queued message without a data pointer carries zeros for its length, even where the queue's
// buffers held another message's data before.
TEST_F(ObjectMessages, AQueuedMessageWithoutDataCarriesZerosOverStaleBytes) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  std::vector<uint32_t> seen;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == 9) seen.push_back(data ? guest_read<uint32_t>(data) : 0xDEADu);
    return 1;
  };
  for (const bool with_data : {true, true, false, false}) {
    guest_write(scratch_, MessageRecord{9, 0, a, 0, 4, -1});
    guest_write<uint32_t>(scratch_ + 20, 0x5A5B5C5Du);
    queue_message(scratch_, with_data ? scratch_ + 20 : 0);
    deliver_queued_messages();
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x5A5B5C5Du, 0x5A5B5C5Du, 0u, 0u}));
}

// A queue that cannot grow (no heap memory) refuses the message: result 0, one log line, the
// queue as it was; the next message, with memory, is queued and delivered.
TEST_F(ObjectMessages, AMessageTheQueueCannotGrowForIsRefused) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  guest_write(scratch_, MessageRecord{9, 0, a, 0, 3000, -1});
  {
    FailingGuestAllocation no_memory(1, FailingGuestAllocation::Kind::Heap);
    LogCapture log;
    EXPECT_EQ(queue_message(scratch_, 0), 0u);
    EXPECT_EQ(log.count("queue_message 9: no memory for a 3072-byte queue"), 1u);
  }
  EXPECT_EQ(message_queue_state().count, 0u);
  EXPECT_EQ(queue_message(scratch_, 0), 1u);
  g_deliveries.clear();
  deliver_queued_messages();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].id, 9u);
}

TEST_F(ObjectMessages, QueueBuffersGrowPastOneStepForLargeDataBlocks) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  const uint32_t data = scratch_ + 64;
  for (int i = 0; i < 3; ++i) {
    guest_write(scratch_, MessageRecord{static_cast<uint32_t>(i), 0, a, 0, 3000, -1});
    ASSERT_EQ(queue_message(scratch_, 0), static_cast<uint32_t>(i + 1));
  }
  (void)data;
  const MessageQueueState& q = message_queue_state();
  EXPECT_EQ(q.used[q.current], 3u * 3020u);
  EXPECT_EQ(q.capacity[q.current], 9u * 1024u);  // 3, 6, then 9 steps
  // An entry that fills the buffer exactly fits it: the buffer neither grows nor moves.
  const uint32_t buffer = q.buffer[q.current];
  guest_write(scratch_, MessageRecord{3, 0, a, 0, 9u * 1024u - 3u * 3020u - 20u, -1});
  ASSERT_EQ(queue_message(scratch_, 0), 4u);
  EXPECT_EQ(q.used[q.current], 9u * 1024u);
  EXPECT_EQ(q.capacity[q.current], 9u * 1024u);
  EXPECT_EQ(q.buffer[q.current], buffer);
  g_deliveries.clear();
  deliver_queued_messages();
  EXPECT_EQ(g_deliveries.size(), 4u);
  clear_message_queue();
  EXPECT_EQ(message_queue_state().count, 0u);
}

// Clearing the queue drops the messages waiting in it: a message queued afterwards is delivered
// alone, whichever of the two buffers it lands in.
TEST_F(ObjectMessages, ClearingTheQueueDropsTheMessagesWaitingInIt) {
  add_class(2, 0, 4);
  const uint32_t a = create(2, 0);
  for (uint32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const uint32_t id : {100u + round, 200u + round}) {
      guest_write(scratch_, MessageRecord{id, 0, a, 0, 8, -1});
      queue_message(scratch_, 0);
    }
    clear_message_queue();
    guest_write(scratch_, MessageRecord{300u + round, 5, a, 0, 4, -1});
    ASSERT_EQ(queue_message(scratch_, 0), 1u);
    g_deliveries.clear();
    deliver_queued_messages();
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].id, 300u + round);
    EXPECT_EQ(g_deliveries[0].sender, 5u);
    EXPECT_EQ(g_deliveries[0].length, 4u);
  }
}

uint32_t g_rearmed = 0;  // the object whose handler sets its timer again when it runs out

TEST_F(ObjectUpdate, TimersFireWhenTheyRunOutAndStateChangesFollow) {
  add_class(2, 0, 4);
  const uint32_t forty = create(2, 0);
  const uint32_t thirty_three = create(2, 0);
  header_of(forty).timer_ms = 40;
  header_of(thirty_three).timer_ms = 33;
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == MSG_TIMER) request_state(record, 8);
    return 1;
  };
  g_deliveries.clear();
  tick(33);
  EXPECT_EQ(header_of(forty).timer_ms, 7);
  EXPECT_EQ(ids_for(thirty_three), (std::vector<uint32_t>{MSG_TIMER, MSG_STATE_EXIT, MSG_STATE_ENTER}));
  EXPECT_EQ(header_of(thirty_three).timer_ms, -1);
  EXPECT_EQ(header_of(thirty_three).state, 8);
  EXPECT_TRUE(ids_for(forty).empty());
  tick(33);
  EXPECT_EQ(ids_for(forty), (std::vector<uint32_t>{MSG_TIMER, MSG_STATE_EXIT, MSG_STATE_ENTER}));
  EXPECT_EQ(header_of(forty).timer_ms, -1);
  EXPECT_EQ(g_deliveries[0].now, 33u);
  EXPECT_EQ(g_deliveries[0].id, MSG_TIMER);
  EXPECT_EQ(g_deliveries[0].sender, 0u);  // from the system
  EXPECT_EQ(g_deliveries[0].length, 0u);
  EXPECT_EQ(g_deliveries[0].data, 0u);  // and without data
  // A timer set to 0 runs out at the next tick; one off (-1) never does.
  header_of(forty).timer_ms = 0;
  g_deliveries.clear();
  tick(33);
  EXPECT_EQ(ids_for(forty), (std::vector<uint32_t>{MSG_TIMER, MSG_STATE_EXIT, MSG_STATE_ENTER}));
  EXPECT_TRUE(ids_for(thirty_three).empty());
  // One a millisecond longer than the tick is left with that millisecond and runs out at the next.
  header_of(forty).timer_ms = 34;
  g_deliveries.clear();
  tick(33);
  EXPECT_TRUE(ids_for(forty).empty());
  EXPECT_EQ(header_of(forty).timer_ms, 1);
  tick(33);
  EXPECT_EQ(ids_for(forty), (std::vector<uint32_t>{MSG_TIMER, MSG_STATE_EXIT, MSG_STATE_ENTER}));
  // Without a state change the timer is off (-1) when its message arrives and stays off after it;
  // a handler that sets it again there keeps the new time.
  static std::vector<int32_t> seen;  // timer_ms as each MSG_TIMER arrives
  seen.clear();
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    InstanceHeader& h = guest_ref<InstanceHeader>(record);
    if (m.id == MSG_TIMER) {
      seen.push_back(h.timer_ms);
      if (guest_read<uint32_t>(record) == g_rearmed) h.timer_ms = 50;
    }
    return 1;
  };
  g_rearmed = thirty_three;
  header_of(forty).timer_ms = 10;
  header_of(thirty_three).timer_ms = 20;
  tick(33);
  EXPECT_EQ(seen, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(header_of(forty).timer_ms, -1);
  EXPECT_EQ(header_of(thirty_three).timer_ms, 50);
  g_rearmed = 0;
}

TEST_F(ObjectUpdate, TicksGetTimeAndStepAndRunInCreationOrderByGroupAndClass) {
  add_class(11, 0, 4);
  add_class(2, 1, 4);
  add_class(2, 0, 4);
  add_class(1, 0, 4);  // the first group: its objects tick first
  const uint32_t w = create(11, 0);
  const uint32_t e1 = create(2, 1);
  const uint32_t e0a = create(2, 0);
  const uint32_t e0b = create(2, 0);
  const uint32_t p = create(1, 0);
  for (uint32_t h : {w, e1, e0a, e0b, p}) header_of(h).tick = recording_tick_routine_word();
  tick(33);
  ASSERT_EQ(g_ticks.size(), 5u);
  EXPECT_EQ(g_ticks[0].handle, p);
  EXPECT_EQ(g_ticks[1].handle, e0a);
  EXPECT_EQ(g_ticks[2].handle, e0b);
  EXPECT_EQ(g_ticks[3].handle, e1);
  EXPECT_EQ(g_ticks[4].handle, w);
  EXPECT_EQ(g_ticks[0].now, 33u);
  EXPECT_EQ(g_ticks[0].elapsed, 33u);
  EXPECT_FLOAT_EQ(g_ticks[0].step, 0.033f);
  // The word after the table's 32 groups is no group of its own, whatever it holds.
  const uint32_t past = OBJECT_GROUP_TABLE_ADDR + 4 * OBJECT_GROUP_COUNT;
  const uint32_t kept = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, group_table_entry(2));
  g_ticks.clear();
  tick(33);
  EXPECT_EQ(g_ticks.size(), 5u);
  EXPECT_EQ(class_descriptor_of(OBJECT_GROUP_COUNT, 0), 0u);  // nor a class looked up there
  guest_write<uint32_t>(past, kept);
  // A large jump gives a matching step; an unchanged clock does nothing at all.
  g_ticks.clear();
  tick(5000);
  EXPECT_EQ(g_ticks[0].elapsed, 5000u);
  EXPECT_FLOAT_EQ(g_ticks[0].step, 5.0f);
  g_ticks.clear();
  guest_write(scratch_, MessageRecord{0x99, 0, e1, 0, 0, -1});
  queue_message(scratch_, 0);
  g_deliveries.clear();
  tick(0);
  EXPECT_TRUE(g_ticks.empty());
  EXPECT_TRUE(g_deliveries.empty());  // not even the queue
  tick(33);
  EXPECT_EQ(ids_for(e1), (std::vector<uint32_t>{0x99}));
}

// Only the class slots below the registry's slot count are walked: an object of a descriptor
// stored in the slot at the count gets no tick.
TEST_F(ObjectUpdate, TheWalkStopsAtTheRegistrysSlotCount) {
  add_registry(6, 2, 0);
  add_class(6, 1, 4);
  add_class(6, 2, 4);
  const uint32_t inside = create(6, 1), outside = create(6, 2);
  ASSERT_NE(outside, 0u);
  for (const uint32_t h : {inside, outside}) header_of(h).tick = recording_tick_routine_word();
  tick(33);
  ASSERT_EQ(g_ticks.size(), 1u);
  EXPECT_EQ(g_ticks[0].handle, inside);
  // The empty slot 0 is passed by without a descriptor read through address 0, whatever that
  // holds (here a copy of the live class's descriptor, which would tick its object twice).
  std::memcpy(g2h(0), g2h(class_descriptor_of(6, 1)), sizeof(ClassDescriptor));
  g_ticks.clear();
  tick(33);
  EXPECT_EQ(g_ticks.size(), 1u);
  fill_low_guest_page();
}

TEST_F(ObjectUpdate, FrozenClassesAndNoTickObjectsAreSkippedButKeepTheirTimers) {
  add_class(2, 0, 4);
  add_class(12, 0, 4);
  const uint32_t frozen = create(2, 0);
  const uint32_t element = create(12, 0);
  const uint32_t dead = create(2, 0);
  for (uint32_t h : {frozen, element}) {
    header_of(h).tick = recording_tick_routine_word();
    header_of(h).timer_ms = 50;
  }
  set_group_frozen(2, 1);
  destroy_object(dead);
  tick(33);
  tick(33);
  ASSERT_EQ(g_ticks.size(), 2u);
  EXPECT_EQ(g_ticks[0].handle, element);
  EXPECT_EQ(header_of(frozen).timer_ms, 50);
  EXPECT_EQ(desc(2, 0).live_count, 1);  // destroyed objects of frozen classes are still unlinked
  set_group_frozen(2, 0);
  set_instance_flags(element, INSTANCE_NO_TICK);
  g_ticks.clear();
  tick(33);
  ASSERT_EQ(g_ticks.size(), 1u);
  EXPECT_EQ(g_ticks[0].handle, frozen);
  EXPECT_EQ(header_of(frozen).timer_ms, 17);  // elapsed time is not made up after thawing
}

TEST_F(ObjectUpdate, ObjectsMadeDuringARunWaitAndObjectsDestroyedByOthersAreUnlinked) {
  add_class(2, 0, 4);
  const uint32_t maker = create(2, 0);
  const uint32_t victim = create(2, 0);
  header_of(maker).tick = recording_tick_routine_word();
  header_of(victim).tick = recording_tick_routine_word();
  uint32_t made = 0;
  g_tick_behaviour = [&](uint32_t record) {
    if (guest_read<uint32_t>(record) != maker || made) return;
    destroy_object(victim);
    // Enough objects to move the array under the walk.
    for (int i = 0; i < 20; ++i) made = create(2, 0);
    header_of(made).tick = recording_tick_routine_word();
    guest_ref<InstanceHeader>(resolve_handle(maker) - 28).next_state = 9;
    guest_ref<InstanceHeader>(resolve_handle(maker) - 28).flags |= INSTANCE_STATE_PENDING;
  };
  tick(33);
  ASSERT_EQ(g_ticks.size(), 1u);  // the victim was destroyed before its turn; `made` waits
  EXPECT_EQ(header_of(maker).state, 9);  // the tick's state change applied at once
  EXPECT_EQ(desc(2, 0).live_count, 21);
  EXPECT_EQ(resolve_handle(victim), 0u);
  g_ticks.clear();
  tick(33);
  EXPECT_EQ(g_ticks.size(), 2u);
  EXPECT_EQ(g_ticks[1].handle, made);
}

// A tick that releases its class's pool ends that class's walk (the next class's objects still
// tick): no later object of the released pool ticks and no state change is looked for in it,
// whatever the low guest words hold.
TEST_F(ObjectUpdate, ATickThatReleasesItsPoolEndsTheWalkWithNoStateChange) {
  add_class(2, 0, 4);
  add_class(2, 1, 4);
  const uint32_t releaser = create(2, 0);
  const uint32_t second = create(2, 0);
  const uint32_t other = create(2, 1);
  for (uint32_t h : {releaser, second, other}) header_of(h).tick = recording_tick_routine_word();
  uint32_t released = 0;
  g_tick_behaviour = [&](uint32_t record) {
    if (guest_read<uint32_t>(record) != releaser) return;
    released = desc(2, 0).instances;
    desc(2, 0).instances = 0;
  };
  // The low words read as a header with a pending change for the other object, from address 0
  // or from address 1.
  for (const uint32_t at : {0u, 1u}) {
    SCOPED_TRACE(at);
    InstanceHeader fake{};
    fake.handle = other;
    fake.flags = INSTANCE_STATE_PENDING;
    fake.next_state = 5;
    uint8_t saved[sizeof(InstanceHeader) + 1];
    std::memcpy(saved, g2h(0), sizeof saved);
    std::memcpy(g2h(at), &fake, sizeof fake);
    const int32_t state = header_of(other).state;
    g_deliveries.clear();
    g_ticks.clear();
    tick(33);
    const InstanceHeader low = guest_read<InstanceHeader>(at);
    std::memcpy(g2h(0), saved, sizeof saved);
    desc(2, 0).instances = released;
    ASSERT_NE(released, 0u);
    ASSERT_EQ(g_ticks.size(), 2u);
    EXPECT_EQ(g_ticks[0].handle, releaser);
    EXPECT_EQ(g_ticks[1].handle, other);
    EXPECT_TRUE(ids_for(other).empty());
    EXPECT_EQ(low.flags, INSTANCE_STATE_PENDING);
    EXPECT_EQ(header_of(other).state, state);
  }
}
