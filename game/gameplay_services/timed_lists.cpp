// Global clock and timed event lists
//
// 38 timed lists, one per ActorInfoRecord slot: each holds up to 50 waiting deliveries
// (TimedEntry) and owns a pool of 50 events (UnitEvent). The per-list counts are hints that an
// insertion or allocation corrects by a recount when it finds them at 50 or more (read unsigned),
// and the cursor lets a caller walk a list while entries are removed behind it.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/entities.h"
#include "game/entity_base/entity_services.h"
#include "runtime/guest_abi.h"
#include "runtime/locked_rmw.h"

namespace {

// Both the entry arrays and the event pools have this capacity, so the same N strides and bounds
// both kinds of slot.
constexpr uint32_t N = TIMED_LIST_CAPACITY;

uint32_t count_addr(uint32_t base, uint32_t n) { return base + 4 * n; }
int32_t& event_count(uint32_t n) { return guest_ref<int32_t>(count_addr(TIMED_EVENT_COUNTS_ADDR, n)); }
int32_t& entry_count(uint32_t n) { return guest_ref<int32_t>(count_addr(TIMED_ENTRY_COUNTS_ADDR, n)); }
int32_t& cursor(uint32_t n) { return guest_ref<int32_t>(count_addr(TIMED_LIST_CURSORS_ADDR, n)); }
TimedEntry& entry(uint32_t n, uint32_t i) { return guest_ref<TimedEntry>(timed_entry_address(n, i)); }
UnitEvent& event(uint32_t n, uint32_t i) { return guest_ref<UnitEvent>(timed_event_address(n, i)); }
// Takes an unsigned index, so a list number of -1 converts to a huge value and is refused by the
// single upper bound.
bool valid_list(uint32_t n) { return n < TIMED_LISTS; }

// The first in-use entry from index `from` on (the cursor moves to it), or -1.
int32_t used_from(uint32_t n, int32_t from) {
  // A negative start is treated as 0. When nothing is found the cursor is left where it was, so a
  // failed search does not lose the caller's place.
  for (int32_t i = from < 0 ? 0 : from; i < static_cast<int32_t>(N); ++i)
    if (entry(n, static_cast<uint32_t>(i)).in_use) {
      cursor(n) = i;
      return i;
    }
  return -1;
}

// An entry with a nonzero delivery_count is not due. timed_entry_deliver raises that count before
// calling out, so a walk started from inside a callback passes over the entry being delivered.
bool due(const TimedEntry& e, uint32_t clock) { return e.in_use && e.due_ms <= clock && e.delivery_count == 0; }

// The due walk from the entry at `start` (the cursor stands on it): its address, or 0.
uint32_t due_from(uint32_t n, int32_t start) {
  if (start < 0) return 0;
  // The clock is read once, so the whole walk judges its entries against the same time.
  const uint32_t clock = global_clock();
  for (;;) {
    const uint32_t i = static_cast<uint32_t>(cursor(n));
    if (due(entry(n, i), clock)) return timed_entry_address(n, i);
    // used_from moves the cursor on success, and the next turn reads its index from there. Free
    // slots are skipped here, and entries not yet due are skipped by the test above.
    if (used_from(n, cursor(n) + 1) < 0) return 0;
  }
}

}  // namespace

// Lists lie end to end, so entry 3 of list 2 is slot 2 * 50 + 3 = 103 from the base. Neither index
// is checked here; callers must keep them in range.
uint32_t timed_entry_address(uint32_t n, uint32_t i) {
  return TIMED_ENTRY_ARRAYS_ADDR + n * (N * sizeof(TimedEntry)) + i * sizeof(TimedEntry);
}
uint32_t timed_event_address(uint32_t n, uint32_t i) {
  return TIMED_EVENT_POOLS_ADDR + n * (N * sizeof(UnitEvent)) + i * sizeof(UnitEvent);
}
// Inverse of timed_event_address for any address within a pool: the division drops the position
// inside it, so event slot 103 gives list 2.
int32_t timed_event_list_of(uint32_t e) {
  // Tested first because the unsigned subtraction below would wrap for an address under the pools.
  if (e < TIMED_EVENT_POOLS_ADDR) return -1;
  const uint32_t n = (e - TIMED_EVENT_POOLS_ADDR) / (N * sizeof(UnitEvent));
  return n < TIMED_LISTS ? static_cast<int32_t>(n) : -1;
}

uint32_t& global_clock() { return guest_ref<uint32_t>(GLOBAL_CLOCK_ADDR); }

uint32_t update_global_clock() { return global_clock() = static_cast<uint32_t>(game_clock_ms()); }

void timed_lists_init() {
  for (uint32_t n = 0; n < TIMED_LISTS; ++n)
    for (uint32_t i = 0; i < N; ++i) {
      entry(n, i) = TimedEntry{};
      // Zero is a real list number, so an unused entry is marked with -1 to keep it from being
      // counted against list 0.
      entry(n, i).list = -1;
      clear_record12(timed_event_address(n, i));
    }
}

// Frees each entry slot by its flag alone; the events, the counts and the cursors are left as they
// stand.
void timed_lists_clear_in_use() {
  for (uint32_t n = 0; n < TIMED_LISTS; ++n)
    for (uint32_t i = 0; i < N; ++i) entry(n, i).in_use = 0;
}

// Finds a free event, not an entry, and returns its address, or 0 when the pool is full. The count
// rises here but the event is not marked active, so until the caller does that the same slot can
// be handed out again.
uint32_t timed_list_add(uint32_t n) {
  if (!valid_list(n)) return 0;
  // The unsigned read also sends a negative count to the recount. A count that is too low needs no
  // such care, because the search below returns -1 on a full pool.
  if (static_cast<uint32_t>(event_count(n)) >= N) {
    timed_event_recount(n);
    if (static_cast<uint32_t>(event_count(n)) >= N) return 0;
  }
  const int32_t i = timed_event_first_free(n);
  if (i < 0) return 0;
  locked_add32(count_addr(TIMED_EVENT_COUNTS_ADDR, n), 1);
  return timed_event_address(n, static_cast<uint32_t>(i));
}

// Inserts a copy of the entry into the list it names. The delivery count is cleared first because
// the copy would otherwise never be due. While timed_entry_deliver_now runs, the entry's list is
// -1, so a requeue from its callback returns 0.
uint32_t timed_entry_requeue(uint32_t e) {
  if (!e) return 0;
  guest_ref<TimedEntry>(e).delivery_count = 0;
  return timed_list_insert_entry(static_cast<uint32_t>(guest_ref<TimedEntry>(e).list), e);
}

// Copies the entry at e into the lowest free slot, so slot order says nothing about due order. The
// copy keeps the source's list field rather than taking n; delivery and event release use that
// field later, so the caller must have set it to match.
uint32_t timed_list_insert_entry(uint32_t n, uint32_t e) {
  if (!valid_list(n)) return 0;
  if (static_cast<uint32_t>(entry_count(n)) >= N) {
    timed_list_recount(n);
    if (entry_count(n) < 0) entry_count(n) = 0;
    if (entry_count(n) > static_cast<int32_t>(N) - 1) return 0;
  }
  const int32_t i = timed_list_first_free(n);
  if (i >= 0) {
    locked_add32(count_addr(TIMED_ENTRY_COUNTS_ADDR, n), 1);
    // Read out whole before the slot is written, and in_use is set afterwards, so the flag in the
    // source does not matter.
    const TimedEntry copy = guest_read<TimedEntry>(e);
    entry(n, static_cast<uint32_t>(i)) = copy;
    entry(n, static_cast<uint32_t>(i)).in_use = 1;
  }
  return 1;
}

// Builds the entry in a temporary guest stack frame, with the eight words laid over its start in
// order. The frame may end on return because the insertion stores a copy and not the address.
uint32_t timed_list_insert(uint32_t n, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                           uint32_t w6, uint32_t w7) {
  GuestStackFrame frame;
  const uint32_t e = frame.alloc(sizeof(TimedEntry));
  if (!e) return 0;
  const uint32_t words[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
  std::memcpy(g2h(e), words, sizeof words);
  return timed_list_insert_entry(n, e);
}

// Frees slot i together with its event. Returns 0 for an index out of range, and does not test
// whether the slot was in use; remove_where makes that test before it calls.
uint32_t timed_list_remove(int32_t n, uint32_t i) {
  if (n < 0 || !valid_list(static_cast<uint32_t>(n)) || i >= N) return 0;
  const uint32_t list = static_cast<uint32_t>(n);
  const uint32_t e = timed_entry_address(list, i);
  // Must come before the event field is cleared, since that field is the way to the pool record.
  timed_entry_release_event(e);
  entry(list, i).event = 0;
  entry(list, i).in_use = 0;
  locked_sub32(count_addr(TIMED_ENTRY_COUNTS_ADDR, list), 1);
  // Steps back so that a walk continuing at cursor + 1 looks at the freed slot again and misses
  // nothing: removing 7 leaves 6, and the next look is at 7. For slot 0 the cursor stays at 0, as
  // -1 would be refused by timed_list_remove_current.
  cursor(list) = i == 0 ? 0 : static_cast<int32_t>(i) - 1;
  return 1;
}

uint32_t timed_list_remove_current(uint32_t n) {
  if (!valid_list(n) || static_cast<uint32_t>(cursor(n)) >= N) return 0;
  return timed_list_remove(static_cast<int32_t>(n), static_cast<uint32_t>(cursor(n)));
}

void timed_list_clear_all(uint32_t n) {
  if (!valid_list(n)) return;
  for (uint32_t i = 0; i < N; ++i) timed_list_remove(static_cast<int32_t>(n), i);
}

namespace {
// Walks list n from entry 0 and removes every in-use entry `match` takes.
template <class Match>
void remove_where(uint32_t n, Match match) {
  if (!valid_list(n)) return;
  cursor(n) = 0;
  uint32_t e = timed_entry_address(n, 0);
  for (;;) {
    const TimedEntry& t = guest_ref<TimedEntry>(e);
    // The in_use test also ends the second look at a slot: after a removal at 7 the cursor is 6,
    // entry 7 is visited again, is found free, and the walk goes on to 8.
    if (t.in_use && match(t)) timed_list_remove_current(n);
    const uint32_t next = static_cast<uint32_t>(cursor(n)) + 1;
    if (next > N - 1) return;
    // Fetching the entry also moves the cursor onto it, which timed_list_remove_current depends
    // on.
    e = timed_list_entry_at(n, next);
  }
}
}  // namespace

void timed_list_remove_matching(uint32_t owner, uint32_t n, uint32_t kind, uint32_t code) {
  // Entries already being delivered are left alone, and the event address is tested before the
  // event's own kind is read through it.
  remove_where(n, [&](const TimedEntry& t) {
    return t.kind == kind && t.owner == owner && t.delivery_count == 0 && t.event &&
           guest_ref<UnitEvent>(t.event).kind == code;
  });
}

void timed_list_remove_owner(uint32_t owner, uint32_t n) {
  remove_where(n, [&](const TimedEntry& t) { return t.owner == owner; });
}

// Hands the owner its due entries in list n. Due entries of other owners are passed over and stay
// queued.
void timed_list_deliver_owner(uint32_t owner, int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(TIMED_LISTS)) return;
  const uint32_t list = static_cast<uint32_t>(n);
  // Limits the walk to the entry count at the start, so entries that callbacks add cannot prolong
  // it without end. Each due entry visited uses up one, whoever owns it.
  int32_t remaining = entry_count(list);
  uint32_t e = timed_list_first_due(list);
  if (!e) return;
  while (remaining > 0) {
    if (guest_ref<TimedEntry>(e).owner == owner) timed_entry_deliver(e, owner, static_cast<uint32_t>(cursor(list)));
    if (--remaining == 0) return;
    if (!(e = timed_list_next_due(list))) return;
  }
}

// Calls the owner's message callback with the record, the body and the entry, then removes the
// entry. If the owner does not resolve, it returns before changing anything and the entry stays in
// its list. An owner without a record or callback still has its entry removed.
void timed_entry_deliver(uint32_t e, uint32_t owner, uint32_t index) {
  const uint32_t body = resolve_cached(owner);
  if (!body || !e) return;
  guest_ref<TimedEntry>(e).delivery_count += 1;
  // Taken before the callback, so the decision to remove does not depend on what the callback does
  // to the entry.
  const int32_t list = guest_ref<TimedEntry>(e).list;
  const uint32_t rec = actor_info_record(owner, body);
  if (rec)
    if (const uint32_t routine = guest_ref<ActorInfoRecord>(rec).message_callback)
      guest_call<uint32_t>(routine, guest_conv_cdecl, rec, body, e);
  if (list >= 0) timed_list_remove(list, index);
}

// Delivers an entry at once, whatever its due time and without removing it from a list. The event
// is released afterwards even if the owner did not resolve.
uint32_t timed_entry_deliver_now(uint32_t e) {
  if (!e) return 0;
  TimedEntry& t = guest_ref<TimedEntry>(e);
  t.delivery_count = 0;
  const int32_t list = t.list;
  // A list of -1 makes timed_entry_deliver skip its removal, so the index 0 passed below is never
  // used. The real number is put back after the call and selects the event count to lower.
  t.list = -1;
  timed_entry_deliver(e, t.owner, 0);
  TimedEntry& after = guest_ref<TimedEntry>(e);
  after.list = list;
  if (after.event) {
    if (static_cast<uint32_t>(list) < TIMED_LISTS) locked_sub32(count_addr(TIMED_EVENT_COUNTS_ADDR, static_cast<uint32_t>(list)), 1);
    clear_record12(after.event);
  }
  after.event = 0;
  return 1;
}

// Trusts the count when it is 0 or less and returns -1 without scanning.
int32_t timed_list_first_used(uint32_t n) {
  if (!valid_list(n) || entry_count(n) <= 0) return -1;
  return used_from(n, 0);
}

int32_t timed_list_next_used(uint32_t n) {
  if (!valid_list(n)) return -1;
  return used_from(n, cursor(n) + 1);
}

uint32_t timed_list_first_due(uint32_t n) { return valid_list(n) ? due_from(n, timed_list_first_used(n)) : 0; }
uint32_t timed_list_next_due(uint32_t n) { return valid_list(n) ? due_from(n, timed_list_next_used(n)) : 0; }

// Moves the cursor to i even if that entry is free; callers must test in_use themselves.
uint32_t timed_list_entry_at(uint32_t n, uint32_t i) {
  if (!valid_list(n) || i >= N) return 0;
  cursor(n) = static_cast<int32_t>(i);
  return timed_entry_address(n, i);
}

int32_t timed_list_first_free(uint32_t n) {
  if (!valid_list(n)) return -1;
  for (uint32_t i = 0; i < N; ++i)
    if (!entry(n, i).in_use) return static_cast<int32_t>(i);
  return -1;
}

int32_t timed_event_first_free(uint32_t n) {
  if (!valid_list(n)) return -1;
  for (uint32_t i = 0; i < N; ++i)
    if (!event(n, i).active) return static_cast<int32_t>(i);
  return -1;
}

// Rebuilds the count from the in_use flags, which decide whether a slot is taken; the stored
// number is only a summary of them.
void timed_list_recount(uint32_t n) {
  if (!valid_list(n)) return;
  int32_t c = 0;
  for (uint32_t i = 0; i < N; ++i) c += entry(n, i).in_use != 0;
  entry_count(n) = c;
}

void timed_event_recount(uint32_t n) {
  if (!valid_list(n)) return;
  int32_t c = 0;
  for (uint32_t i = 0; i < N; ++i) c += event(n, i).active != 0;
  event_count(n) = c;
}

void timed_entry_copy(uint32_t destination, uint32_t source) {
  if (destination && source) guest_write(destination, guest_read<TimedEntry>(source));
}

void timed_entry_copy_tail(uint32_t destination, uint32_t source) {
  if (!destination || !source) return;
  guest_ref<TimedEntry>(destination).event = guest_ref<TimedEntry>(source).event;
  guest_ref<TimedEntry>(destination).in_use = guest_ref<TimedEntry>(source).in_use;
}

// Returns the entry's event to its pool and lowers the count of the list named in the entry.
// Clearing the event field makes a second call do nothing, so the count is not lowered twice for
// one event.
void timed_entry_release_event(uint32_t e) {
  TimedEntry& t = guest_ref<TimedEntry>(e);
  if (t.event) {
    if (static_cast<uint32_t>(t.list) < TIMED_LISTS)
      locked_sub32(count_addr(TIMED_EVENT_COUNTS_ADDR, static_cast<uint32_t>(t.list)), 1);
    clear_record12(t.event);
  }
  t.event = 0;
}
