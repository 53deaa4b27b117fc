// Unit events and timed entries: the 52-byte records posted into a unit's own event list (38
// lists of 50, list n belonging to the unit record whose own index is n), and the 32-byte
// entries that carry them to the unit, at once or at a due time from the unit's timed list (38
// lists of 50 entries). The gameplay services post, schedule and deliver them; the entity base
// behaviour posts the alert (kind 3) and damage (kind 4) events. The layouts are binding: use the
// fields, never raw offsets.
//
// Names. The timed lists' description calls the 52-byte record a TimedEvent and its first word
// the event code; the unit events' description calls the entry's first word "the value for the
// unit" (the source handle of the timed lists).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"

struct UnitEvent {
  uint32_t kind;  // also: event code
  Vec3 position;
  uint32_t value_a;
  uint32_t value_b;  // kind 4: the attacker's ObjectHandle
  uint32_t value_c;
  Vec3 vector;
  uint32_t value_d;  // a float for some kinds
  uint32_t active;   // 1 while posted; 0 marks a free record (also: in use)
  uint32_t spare;    // not written by the posting routines, never cleared
};
static_assert(sizeof(UnitEvent) == 52);
static_assert(offsetof(UnitEvent, position) == 0x04 && offsetof(UnitEvent, value_a) == 0x10);
static_assert(offsetof(UnitEvent, value_b) == 0x14 && offsetof(UnitEvent, value_c) == 0x18);
static_assert(offsetof(UnitEvent, vector) == 0x1C && offsetof(UnitEvent, value_d) == 0x28);
static_assert(offsetof(UnitEvent, active) == 0x2C && offsetof(UnitEvent, spare) == 0x30);
constexpr uint32_t UNIT_EVENT_LISTS = 38, UNIT_EVENTS_PER_LIST = 50;

// One waiting (or transient) delivery of a unit event.
struct TimedEntry {
  uint32_t source;  // ObjectHandle the event comes from; also: the value for the unit
  uint32_t owner;   // ObjectHandle of the entity the event is for
  uint32_t due_ms;  // global_clock time at or after which the entry is due (unsigned)
  uint32_t kind;    // 1 for every entry the routines build
  uint32_t event;   // guest address of the UnitEvent, 0 = none
  uint32_t delivery_count;  // 0 = waiting
  int32_t list;             // the list whose event count the event belongs to; -1 = none
  uint32_t in_use;          // 1 while the slot holds an entry
};
static_assert(sizeof(TimedEntry) == 32);
static_assert(offsetof(TimedEntry, owner) == 0x04 && offsetof(TimedEntry, due_ms) == 0x08);
static_assert(offsetof(TimedEntry, kind) == 0x0C && offsetof(TimedEntry, event) == 0x10);
static_assert(offsetof(TimedEntry, delivery_count) == 0x14 && offsetof(TimedEntry, list) == 0x18);
static_assert(offsetof(TimedEntry, in_use) == 0x1C);

// One of the 80 event slots: a count-up or count-down timer in milliseconds.
struct EventSlot {
  uint32_t key;      // 0 = free; an owner key claims the slot
  uint32_t running;  // non-zero while the slot counts
  uint32_t last_update_ms;
  int32_t value;  // milliseconds; never left below 0 by a tick
  int32_t rate;   // 1 counts up, -1 counts down
  uint32_t show;  // non-zero: each tick shows the value as minutes and seconds
};
static_assert(sizeof(EventSlot) == 24);
static_assert(offsetof(EventSlot, last_update_ms) == 8 && offsetof(EventSlot, value) == 12);
static_assert(offsetof(EventSlot, rate) == 16 && offsetof(EventSlot, show) == 20);
