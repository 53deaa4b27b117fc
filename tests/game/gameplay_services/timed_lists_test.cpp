// The global clock and the 38 timed lists of 50 entries and 50 events: what is due, the cursor
// that removal moves back, the counts that insertions and allocations recount, deliveries to
// their owner's unit, and list indices outside the table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_squad.h"
#include "runtime/guest_abi.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using namespace entity_test;

int32_t entry_count(uint32_t n) { return guest_read<int32_t>(TIMED_ENTRY_COUNTS_ADDR + 4 * n); }
int32_t event_count(uint32_t n) { return guest_read<int32_t>(TIMED_EVENT_COUNTS_ADDR + 4 * n); }
int32_t cursor(uint32_t n) { return guest_read<int32_t>(TIMED_LIST_CURSORS_ADDR + 4 * n); }
TimedEntry& entry(uint32_t n, uint32_t i) { return guest_ref<TimedEntry>(timed_entry_address(n, i)); }

// An event of `code` posted into list n and scheduled for `owner` at `due`.
uint32_t schedule(uint32_t n, uint32_t owner, uint32_t due, uint32_t code = 6, uint32_t source = 0x51) {
  const uint32_t event = post_timed_event(code, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(n));
  return take_timed_event(event, source, owner, due, static_cast<int32_t>(n));
}

// An event routine that, while it delivers, asks its list for the first due entry.
uint32_t g_seen_while_delivering = 0xFFFFFFFFu;
uint32_t walk_while_delivering(uint32_t record, uint32_t, uint32_t) {
  g_seen_while_delivering = timed_list_first_due(static_cast<uint32_t>(guest_ref<ActorInfoRecord>(record).own_index));
  return 1;
}

class TimedLists : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    owner_ = spawn();
    list_ = static_cast<uint32_t>(guest_ref<ActorInfoRecord>(unit(owner_)).own_index);
    other_ = spawn();
    unit(other_);
    global_clock() = 1000;
  }
  uint32_t owner_ = 0, other_ = 0, list_ = 0;
};

TEST_F(TimedLists, AnEntryIsDueAtTheClockAndNotWhileItIsBeingDelivered) {
  schedule(list_, owner_, 1001);
  schedule(list_, owner_, 1000);
  ASSERT_EQ(entry_count(list_), 2);
  const uint32_t first = timed_list_first_due(list_);
  EXPECT_EQ(first, timed_entry_address(list_, 1));  // due at the clock; the 1001 entry is not
  EXPECT_EQ(cursor(list_), 1);
  EXPECT_EQ(timed_list_next_due(list_), 0u);
  // While it is delivered its count is 1: the routine's own walk does not meet it.
  guest_ref<ActorInfoRecord>(actor_info_record(owner_, resolve_handle(owner_))).message_callback =
      dispatch_register_synthetic(&guest_adapter<&walk_while_delivering, guest_conv_cdecl>, "walk_while_delivering");
  timed_list_deliver_owner(owner_, static_cast<int32_t>(list_));
  EXPECT_EQ(g_seen_while_delivering, 0u);
  EXPECT_EQ(entry(list_, 1).in_use, 0u);  // delivered and removed
  EXPECT_EQ(entry(list_, 0).in_use, 1u);  // still waiting
}

TEST_F(TimedLists, RemovalMovesTheCursorBackSoAWalkResumesBehindIt) {
  for (uint32_t i = 0; i < 10; ++i) schedule(list_, owner_, 5000);
  EXPECT_EQ(timed_list_remove(static_cast<int32_t>(list_), 0), 1u);
  EXPECT_EQ(cursor(list_), 0);
  EXPECT_EQ(timed_list_remove(static_cast<int32_t>(list_), 7), 1u);
  EXPECT_EQ(cursor(list_), 6);
  entry(list_, 7).in_use = 1;  // a slot the walk has not passed yet
  EXPECT_EQ(timed_list_next_used(list_), 7);
  EXPECT_EQ(entry_count(list_), 8);
}

TEST_F(TimedLists, ClearingAListLeavesACountThatTheNextInsertionRecounts) {
  for (uint32_t i = 0; i < 3; ++i) schedule(list_, owner_, 5000);
  ASSERT_EQ(event_count(list_), 3);
  timed_list_clear_all(list_);
  EXPECT_EQ(entry_count(list_), 3 - 50);
  EXPECT_EQ(event_count(list_), 0);  // each entry gave its event back
  EXPECT_EQ(timed_list_first_used(list_), -1);
  schedule(list_, owner_, 5000);
  EXPECT_EQ(entry_count(list_), 1);
  EXPECT_EQ(entry(list_, 0).in_use, 1u);
}

TEST_F(TimedLists, TheFiftiethEventIsGivenAndTheFiftyFirstRefusedAfterARecount) {
  for (uint32_t i = 0; i < 50; ++i) ASSERT_NE(post_timed_event(3, 0, i, 0, 0, 0, 0, static_cast<int32_t>(list_)), 0u) << i;
  EXPECT_EQ(post_timed_event(3, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(list_)), 0u);
  EXPECT_EQ(event_count(list_), 50);  // recounted from the in-use words
  EXPECT_EQ(timed_event_first_free(list_), -1);
  // A count damaged below the events in use is not recounted, and no free event is found: none is given.
  guest_write<int32_t>(TIMED_EVENT_COUNTS_ADDR + 4 * list_, 10);
  EXPECT_EQ(timed_list_add(list_), 0u);
  EXPECT_EQ(event_count(list_), 10);
  guest_write<int32_t>(TIMED_EVENT_COUNTS_ADDR + 4 * list_, 50);
  // One freed event: the count still says 50, and the recount finds it.
  clear_record12(timed_event_address(list_, 17));
  EXPECT_EQ(post_timed_event(3, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(list_)), timed_event_address(list_, 17));
}

// The recounts count a list's own fifty events and entries: the next list's first ones, in use
// right behind them, are not counted.
TEST_F(TimedLists, ARecountStopsAtTheListsLastEntry) {
  ASSERT_LT(list_ + 1, 38u);
  schedule(list_, owner_, 2000);
  schedule(list_, owner_, 3000);
  ASSERT_EQ(timed_event_address(list_ + 1, 0), timed_event_address(list_, 49) + sizeof(UnitEvent));
  guest_ref<UnitEvent>(timed_event_address(list_ + 1, 0)).active = 1;
  entry(list_ + 1, 0).in_use = 1;
  timed_event_recount(list_);
  timed_list_recount(list_);
  EXPECT_EQ(event_count(list_), 2);
  EXPECT_EQ(guest_read<int32_t>(TIMED_ENTRY_COUNTS_ADDR + 4 * list_), 2);
}

// A count that says full is recounted: with one entry really free, the insertion takes it; with
// none, it is refused.
TEST_F(TimedLists, AFullCountIsRecountedAndTheLastFreeEntryTaken) {
  constexpr uint32_t N = TIMED_LIST_CAPACITY;
  for (uint32_t i = 0; i + 1 < N; ++i) ASSERT_EQ(timed_list_insert(list_, 0, 0, 0, 0, 0, 0, 0, 0), 1u) << i;
  ASSERT_EQ(entry(list_, N - 1).in_use, 0u);
  guest_write<int32_t>(TIMED_ENTRY_COUNTS_ADDR + 4 * list_, N);  // stale: one too many
  EXPECT_EQ(timed_list_insert(list_, 0, 0, 0, 0, 0, 0, 0, 0), 1u);
  EXPECT_EQ(entry(list_, N - 1).in_use, 1u);
  EXPECT_EQ(entry_count(list_), static_cast<int32_t>(N));
  EXPECT_EQ(timed_list_insert(list_, 0, 0, 0, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(entry_count(list_), static_cast<int32_t>(N));
}

// A full list of events still takes the entry: it is scheduled with event 0, matches no event
// code, and its delivery still calls the unit's event routine, with no event.
TEST_F(TimedLists, AFullListOfEventsSchedulesTheEntryWithoutAnEvent) {
  for (uint32_t i = 0; i < 50; ++i) ASSERT_NE(post_timed_event(3, 0, i, 0, 0, 0, 0, static_cast<int32_t>(list_)), 0u) << i;
  const uint32_t at = schedule(list_, owner_, 900, 6, 0x77);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(entry(list_, 0).event, 0u);
  EXPECT_EQ(entry(list_, 0).in_use, 1u);
  // A removal by event code passes it over: it carries no code.
  timed_list_remove_matching(owner_, list_, 1, 6);
  EXPECT_EQ(entry(list_, 0).in_use, 1u);
  timed_list_deliver_owner(owner_, static_cast<int32_t>(list_));
  ASSERT_EQ(g_unit_events.size(), 1u);
  EXPECT_EQ(g_unit_events[0].source, 0x77u);
  EXPECT_EQ(g_unit_events[0].event.active, 0u) << "no event travels with it";
  EXPECT_EQ(entry(list_, 0).in_use, 0u);
}

TEST_F(TimedLists, DeliveryToAnOwnerPassesOverTheEntriesOfAnother) {
  schedule(list_, owner_, 900, 6, 1);
  schedule(list_, other_, 900, 6, 2);
  schedule(list_, owner_, 900, 6, 3);
  timed_list_deliver_owner(owner_, static_cast<int32_t>(list_));
  ASSERT_EQ(g_unit_events.size(), 2u);
  EXPECT_EQ(g_unit_events[0].source, 1u);
  EXPECT_EQ(g_unit_events[1].source, 3u);
  EXPECT_EQ(entry(list_, 1).in_use, 1u);
  EXPECT_EQ(entry(list_, 1).owner, other_);
  EXPECT_EQ(entry_count(list_), 1);
  // An owner that no longer resolves is never delivered and never removed.
  destroy_object(other_);
  update_all_objects();
  timed_list_deliver_owner(other_, static_cast<int32_t>(list_));
  EXPECT_EQ(entry(list_, 1).in_use, 1u);
  EXPECT_EQ(entry(list_, 1).delivery_count, 0u);
}

// A follower's role step drops the entries its own owner waits for from the follower's list and
// keeps those of another owner in their slot.
TEST_F(TimedLists, AFollowersRoleStepDropsItsOwnersEntriesAndKeepsAnothers) {
  schedule(list_, owner_, 5000, 6, 1);
  schedule(list_, other_, 5000, 6, 2);
  schedule(list_, owner_, 5000, 6, 3);
  squad_follower_step(h2g(&unit_squad(0)), actor_info_record(owner_, resolve_handle(owner_)));
  EXPECT_EQ(entry(list_, 0).in_use, 0u);
  EXPECT_EQ(entry(list_, 1).in_use, 1u);
  EXPECT_EQ(entry(list_, 1).owner, other_);
  EXPECT_EQ(entry(list_, 2).in_use, 0u);
  EXPECT_EQ(entry_count(list_), 1);
}

// The walk visits at most as many due entries as the list counted at its start: a count of 1 with
// three due entries delivers the first only; a count of 0 (or below) delivers none.
TEST_F(TimedLists, DeliveryVisitsNoMoreEntriesThanTheListCounted) {
  for (const int32_t counted : {1, 0, -2}) {
    SCOPED_TRACE(counted);
    g_unit_events.clear();
    for (uint32_t i = 0; i < 3; ++i) schedule(list_, owner_, 900, 6, 10 + i);
    guest_write<int32_t>(TIMED_ENTRY_COUNTS_ADDR + 4 * list_, counted);
    timed_list_deliver_owner(owner_, static_cast<int32_t>(list_));
    ASSERT_EQ(g_unit_events.size(), counted > 0 ? 1u : 0u);
    if (counted > 0) {
      EXPECT_EQ(g_unit_events[0].source, 10u);
      EXPECT_EQ(g_unit_events[0].entry_kind, 1u);  // every entry the routines build is of kind 1
    }
    for (uint32_t i = counted > 0 ? 1 : 0; i < 3; ++i) EXPECT_EQ(entry(list_, i).in_use, 1u) << i;
    for (uint32_t i = 0; i < 3; ++i) {
      entry(list_, i).event = 0;
      entry(list_, i).in_use = 0;
    }
    guest_write<int32_t>(TIMED_ENTRY_COUNTS_ADDR + 4 * list_, 0);
  }
}

TEST_F(TimedLists, RemoveMatchingTakesOnlyWaitingEntriesOfThatOwnerKindAndCode) {
  schedule(list_, owner_, 5000, 6);
  schedule(list_, owner_, 5000, 8);
  schedule(list_, other_, 5000, 6);
  schedule(list_, owner_, 5000, 6);
  entry(list_, 3).delivery_count = 1;  // being delivered: kept
  schedule(list_, owner_, 5000, 6);
  timed_list_remove_matching(owner_, list_, 1, 6);
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < 5; ++i) kept.push_back(entry(list_, i).in_use);
  EXPECT_EQ(kept, (std::vector<uint32_t>{0, 1, 1, 1, 0}));
  // The walk reaches the list's last entry: a matching entry moved there is removed too.
  schedule(list_, owner_, 5000, 6);  // into the first free entry, entry 0
  ASSERT_EQ(entry(list_, 0).owner, owner_);
  entry(list_, TIMED_LIST_CAPACITY - 1) = entry(list_, 0);
  entry(list_, 0) = TimedEntry{};
  timed_list_remove_matching(owner_, list_, 1, 6);
  EXPECT_EQ(entry(list_, TIMED_LIST_CAPACITY - 1).in_use, 0u);
}

// The eight-word insert copies its words into the first free entry through a stack entry of its
// own, writing nothing past it; the entry is marked in use whatever the last word says.
TEST_F(TimedLists, TheEightWordInsertTakesTheFirstFreeEntry) {
  StackFrameGuard guard;
  EXPECT_EQ(timed_list_insert(list_, 0x51, owner_, 700, 1, 0, 0, static_cast<int32_t>(list_), 0), 1u);
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  const TimedEntry& e = entry(list_, 0);
  EXPECT_EQ(e.source, 0x51u);
  EXPECT_EQ(e.owner, owner_);
  EXPECT_EQ(e.due_ms, 700u);
  EXPECT_EQ(e.list, static_cast<int32_t>(list_));
  EXPECT_EQ(e.in_use, 1u);
}

// The scheduling routines build their entry on the guest stack: when that frame cannot be had they
// answer 0 and queue nothing.
TEST_F(TimedLists, AnEntryWithoutItsStackCopyIsNeitherQueuedNorReportedQueued) {
  const uint32_t event = post_timed_event(6, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(list_));
  ASSERT_NE(event, 0u);
  const auto take = [&] { return take_timed_event(event, 0x51, owner_, 1200, static_cast<int32_t>(list_)); };
  const auto insert = [&] {
    return timed_list_insert(list_, 0x52, owner_, 1300, 1, 0, 0, static_cast<int32_t>(list_), 0);
  };
  for (const std::function<uint32_t()>& routine : {std::function<uint32_t()>(take), std::function<uint32_t()>(insert)})
    with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
      const uint32_t answer = routine();
      EXPECT_EQ(answer, nth == 0 ? 1u : 0u) << nth;
      EXPECT_EQ(entry_count(list_), nth == 0 ? 1 : 0) << nth;
      EXPECT_EQ(entry(list_, 0).in_use, nth == 0 ? 1u : 0u) << nth;
      if (entry(list_, 0).in_use) {
        entry(list_, 0).event = 0;  // the event stays with the test's posting
        timed_list_remove(static_cast<int32_t>(list_), 0);
      }
    });
}

TEST_F(TimedLists, ImmediateDeliveryGivesTheEventBackToItsList) {
  const uint32_t event = post_timed_event(4, 0, 0, 0x77, 0, 0, 0, static_cast<int32_t>(list_));
  ASSERT_EQ(event_count(list_), 1);
  EXPECT_EQ(guest_ref<UnitEvent>(event).active, 1u);
  const int32_t entries = entry_count(list_);  // the unit's allocation cleared its list: -50
  {
    // Without the stack frame of its transient entry nothing is delivered, and the answer says so.
    const FailingGuestAllocation no_entry(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(timed_event_deliver(event, 0x99, owner_, 0), 0u);
  }
  EXPECT_TRUE(g_unit_events.empty());
  EXPECT_EQ(event_count(list_), 1);
  EXPECT_EQ(timed_event_deliver(event, 0x99, owner_, 0), 1u);
  ASSERT_EQ(g_unit_events.size(), 1u);
  EXPECT_EQ(g_unit_events[0].kind, 4u);
  EXPECT_EQ(g_unit_events[0].entry_kind, 1u);
  EXPECT_EQ(g_unit_events[0].value_b, 0x77u);
  EXPECT_EQ(g_unit_events[0].source, 0x99u);
  EXPECT_EQ(event_count(list_), 0);
  EXPECT_EQ(guest_ref<UnitEvent>(event).active, 0u);
  EXPECT_EQ(entry_count(list_), entries);  // nothing was queued
  EXPECT_EQ(timed_entry_deliver_now(0), 0u);
  EXPECT_EQ(timed_entry_requeue(0), 0u);
}

// The first free entry and the first free event of a list: the lowest index not in use, -1 when
// all fifty are.
TEST_F(TimedLists, TheFirstFreeEntryAndEventAreTheLowestNotInUse) {
  struct Case {
    std::vector<uint32_t> used;
    int32_t first_free;
  };
  std::vector<uint32_t> all(TIMED_LIST_CAPACITY);
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) all[i] = i;
  for (const Case& c : {Case{{}, 0}, Case{{0, 1, 3}, 2}, Case{{1}, 0}, Case{all, -1}}) {
    for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
      entry(list_, i).in_use = 0;
      guest_ref<UnitEvent>(timed_event_address(list_, i)).active = 0;
    }
    for (const uint32_t i : c.used) {
      entry(list_, i).in_use = 1;
      guest_ref<UnitEvent>(timed_event_address(list_, i)).active = 1;
    }
    EXPECT_EQ(timed_list_first_free(list_), c.first_free) << c.used.size();
    EXPECT_EQ(timed_event_first_free(list_), c.first_free) << c.used.size();
  }
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
    entry(list_, i).in_use = 0;
    guest_ref<UnitEvent>(timed_event_address(list_, i)).active = 0;
  }
}

TEST_F(TimedLists, TheCopyRoutinesTheClockAndTheResets) {
  GuestStackFrame f;
  const uint32_t a = f.alloc(sizeof(TimedEntry)), b = f.alloc(sizeof(TimedEntry));
  guest_write(a, TimedEntry{1, 2, 3, 4, 5, 6, 7, 8});
  timed_entry_copy(b, a);
  EXPECT_EQ(guest_read<TimedEntry>(b).list, 7);
  guest_write(b, TimedEntry{});
  timed_entry_copy_tail(b, a);  // only the event and the in-use word
  EXPECT_EQ(guest_read<TimedEntry>(b).event, 5u);
  EXPECT_EQ(guest_read<TimedEntry>(b).in_use, 8u);
  EXPECT_EQ(guest_read<TimedEntry>(b).owner, 0u);
  game_clock_ms() = 4321;
  EXPECT_EQ(update_global_clock(), 4321u);
  EXPECT_EQ(global_clock(), 4321u);
  schedule(list_, owner_, 5000);
  guest_ref<UnitEvent>(timed_event_address(list_, 0)).spare = 0xABCD;
  // The clear stops at the last list: the words where a list after it would stand keep theirs.
  const auto in_use_behind = [](uint32_t i) {
    return timed_entry_address(TIMED_LISTS, i) + offsetof(TimedEntry, in_use);
  };
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
    kept.push_back(guest_read<uint32_t>(in_use_behind(i)));
    guest_write<uint32_t>(in_use_behind(i), 0x5A00u + i);
  }
  timed_lists_clear_in_use();
  EXPECT_EQ(entry(list_, 0).in_use, 0u);
  EXPECT_EQ(entry(list_, 0).owner, owner_);
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
    EXPECT_EQ(guest_read<uint32_t>(in_use_behind(i)), 0x5A00u + i) << i;
    guest_write<uint32_t>(in_use_behind(i), kept[i]);
  }
  timed_lists_init();
  EXPECT_EQ(entry(list_, 0).owner, 0u);
  EXPECT_EQ(entry(list_, 0).list, -1);
  EXPECT_EQ(guest_ref<UnitEvent>(timed_event_address(list_, 0)).active, 0u);
  EXPECT_EQ(guest_ref<UnitEvent>(timed_event_address(list_, 0)).spare, 0xABCDu);  // never cleared
  EXPECT_EQ(entry_count(list_), 1);  // counts and cursors are left alone
}

TEST_F(TimedLists, ListIndicesOutsideTheTableChangeNothing) {
  schedule(list_, owner_, 900);
  auto snapshot = [] {
    std::vector<uint8_t> s;
    for (uint32_t base : {TIMED_EVENT_COUNTS_ADDR, TIMED_LIST_CURSORS_ADDR, TIMED_ENTRY_COUNTS_ADDR}) {
      const uint8_t* p = g2h(base);
      s.insert(s.end(), p, p + 4 * 38);
    }
    const uint8_t* e = g2h(TIMED_ENTRY_ARRAYS_ADDR);
    s.insert(s.end(), e, e + 38 * 50 * 32);
    const uint8_t* v = g2h(TIMED_EVENT_POOLS_ADDR);
    s.insert(s.end(), v, v + 38 * 50 * 52);
    return s;
  };
  const std::vector<uint8_t> before = snapshot();
  for (const uint32_t n : {38u, 0xFFFFFFFFu, 1000u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(timed_list_add(n), 0u);
    EXPECT_EQ(timed_list_remove(static_cast<int32_t>(n), 0), 0u);
    EXPECT_EQ(timed_list_remove_current(n), 0u);
    EXPECT_EQ(timed_list_first_used(n), -1);
    EXPECT_EQ(timed_list_next_used(n), -1);
    EXPECT_EQ(timed_list_first_due(n), 0u);
    EXPECT_EQ(timed_list_next_due(n), 0u);
    EXPECT_EQ(timed_list_entry_at(n, 0), 0u);
    EXPECT_EQ(timed_list_first_free(n), -1);
    EXPECT_EQ(timed_event_first_free(n), -1);
    EXPECT_EQ(timed_list_insert(n, 1, 2, 3, 1, 0, 0, 0, 1), 0u);
    EXPECT_EQ(post_timed_event(3, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(n)), 0u);
    timed_list_clear_all(n);
    timed_list_recount(n);
    timed_event_recount(n);
    timed_list_remove_matching(owner_, n, 1, 6);
    timed_list_deliver_owner(owner_, static_cast<int32_t>(n));
  }
  EXPECT_EQ(timed_list_remove(static_cast<int32_t>(list_), 50), 0u);
  EXPECT_EQ(timed_list_entry_at(list_, 50), 0u);
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(post_timed_event(3, 0, 0, 0, 0, 0, 0, -1), 0u);
}

}  // namespace
