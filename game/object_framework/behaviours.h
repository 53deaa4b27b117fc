// Object framework: the behaviour group's base routines (group 10) and the steering controllers.
// Behaviours sit in their owner entity's behaviour slots, report to it (or to a report target)
// with message 0xF005, and steer it by writing its command words: heading, pitch and approach
// commands push while the time to stop is shorter than the time to the goal and let go otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

// The head of every behaviour body and of every behaviour creation record (also: BehaviourLink).
struct BehaviourHead {
  uint32_t owner;      // ObjectHandle of the object the behaviour works for
  uint32_t report_to;  // ObjectHandle that receives the reports instead of the owner; 0 = the owner
};
static_assert(sizeof(BehaviourHead) == 8);
static_assert(offsetof(BehaviourHead, report_to) == 4);

// The data of MSG_BEHAVIOUR_REPORT (its 16-bit parameter is the size, 8).
struct BehaviourReport {
  uint32_t kind;     // 0 from the slot-0 behaviours (and those they run), 1 from the turning ones of slot 1
  uint32_t outcome;  // 1 the goal was reached or the behaviour has run its course, 0 it failed
};
static_assert(sizeof(BehaviourReport) == 8);
static_assert(offsetof(BehaviourReport, outcome) == 4);

void clssys_destroy_link(uint32_t owner, uint32_t drop_slot1, uint32_t drop_slot0);
uint32_t clssys_update_link(uint32_t self, uint32_t link, uint32_t code, uint32_t value, uint32_t destroy_self);
void clssys_clear_ref(uint32_t self, uint32_t link, uint32_t slot);

uint32_t steer_heading(uint32_t entity, float current, float desired);
uint32_t steer_pitch(uint32_t entity, float current, float desired);
uint32_t steer_approach(uint32_t entity, float speed, float distance, float drive);
uint32_t entity_offset_point(uint32_t use_orientation, uint32_t confine, uint32_t entity, uint32_t offset, uint32_t out);
