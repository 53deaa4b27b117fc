// Unit events: the 52-byte records posted into a unit's own event list (38 lists of 50, list n
// belonging to the unit record whose own index is n) and handed to the unit through a timed entry.
// The gameplay services post and deliver them; the entity base behaviour posts the alert (kind 3)
// and damage (kind 4) events. The layout is binding: use the fields, never raw offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/vec3.h"

struct UnitEvent {
  uint32_t kind;
  Vec3 position;
  uint32_t value_a;
  uint32_t value_b;  // kind 4: the attacker's ObjectHandle
  uint32_t value_c;
  Vec3 vector;
  uint32_t value_d;  // a float for some kinds
  uint32_t active;   // 1 while posted; 0 marks a free record
  uint32_t spare;    // not written by the posting routines
};
static_assert(sizeof(UnitEvent) == 52);
static_assert(offsetof(UnitEvent, position) == 0x04 && offsetof(UnitEvent, value_a) == 0x10);
static_assert(offsetof(UnitEvent, value_b) == 0x14 && offsetof(UnitEvent, value_c) == 0x18);
static_assert(offsetof(UnitEvent, vector) == 0x1C && offsetof(UnitEvent, value_d) == 0x28);
static_assert(offsetof(UnitEvent, active) == 0x2C && offsetof(UnitEvent, spare) == 0x30);
constexpr uint32_t UNIT_EVENT_LISTS = 38, UNIT_EVENTS_PER_LIST = 50;
