// Object framework: the behaviour group's base routines (group 10) and the steering controllers.
// Behaviours sit in their owner entity's behaviour slots, report to it (or to a report target)
// with message 0xF005, and steer it by writing its command words: heading, pitch and approach
// commands push while the time to stop is shorter than the time to the goal and let go otherwise.
#pragma once
#include <cstdint>

struct BehaviourLink {
  uint32_t owner;
  uint32_t report_target;  // 0 = the owner
};
static_assert(sizeof(BehaviourLink) == 8);

void clssys_destroy_link(uint32_t owner, uint32_t drop_slot1, uint32_t drop_slot0);
uint32_t clssys_update_link(uint32_t self, uint32_t link, uint32_t code, uint32_t value, uint32_t destroy_self);
void clssys_clear_ref(uint32_t self, uint32_t link, uint32_t slot);

uint32_t steer_heading(uint32_t entity, float current, float desired);
uint32_t steer_pitch(uint32_t entity, float current, float desired);
uint32_t steer_approach(uint32_t entity, float speed, float distance, float drive);
uint32_t entity_offset_point(uint32_t use_orientation, uint32_t confine, uint32_t entity, uint32_t offset, uint32_t out);
