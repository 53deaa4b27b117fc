/*
 * Builds class blocks in guest memory whose motion entries each hold the address of a separate
 * float, so that a test can change one value without touching another. A single table pairs the
 * entries with their values: motion_class_block walks it once to count and once to hand out
 * addresses, and write_motion_values walks it again to store the floats through those addresses.
 * The base values go through entity_test instead.
 */
#include "tests/game/entity_motion/motion_class_block.h"

#include <utility>

#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/test_entity.h"

namespace motion_test {

namespace {
entity_test::ClassValues class_values(const MotionValues& v) {
  entity_test::ClassValues base;
  base.mass = v.mass;
  base.collision_radius = v.radius;
  base.push_limit = v.push_limit;
  base.forward_speed_max = v.forward_max;
  base.lateral_speed_max = v.lateral_max;
  base.class_value = v.class_value;
  return base;
}
// The motion entries beyond the base class values, with their values.
template <typename Visit>
void for_each_motion_entry(const MotionValues& v, Visit&& visit) {
  using C = EntityClassBlock;
  // The names do not match everywhere: vertical_anim_scale takes speed_limit_vertical, and
  // bank_limit takes roll_margin. A new row needs no size changed elsewhere, since the storage is
  // sized by counting the rows.
  const std::pair<uint32_t C::*, float> entries[] = {
      {&C::forward_drive_limit, v.forward_drive},        {&C::forward_brake_limit, v.forward_brake},
      {&C::vertical_drive_limit, v.vertical_drive},      {&C::vertical_brake_limit, v.vertical_brake},
      {&C::lateral_drive_limit, v.lateral_drive},        {&C::lateral_brake_limit, v.lateral_brake},
      {&C::full_drive_speed_scale, v.full_drive_speed},  {&C::full_drive_force_scale, v.full_drive_force},
      {&C::drag_force_limit_forward, v.drag_forward},    {&C::drag_force_limit_vertical, v.drag_vertical},
      {&C::drag_force_limit_lateral, v.drag_lateral},    {&C::reverse_speed_max, v.reverse_max},
      {&C::vertical_speed_max, v.vertical_max},          {&C::speed_limit_forward, v.speed_limit_forward},
      {&C::vertical_anim_scale, v.speed_limit_vertical}, {&C::speed_limit_lateral, v.speed_limit_lateral},
      {&C::yaw_drive_limit, v.yaw_drive},                {&C::yaw_drive_limit_airborne, v.yaw_drive_air},
      {&C::yaw_brake_limit, v.yaw_brake},                {&C::yaw_brake_limit_airborne, v.yaw_brake_air},
      {&C::roll_drive_limit, v.roll_drive},              {&C::roll_brake_limit, v.roll_brake},
      {&C::bank_limit, v.roll_margin},                   {&C::yaw_rate_max, v.yaw_rate_max},
      {&C::yaw_rate_max_airborne, v.yaw_rate_max_air},   {&C::roll_rate_max, v.roll_rate_max},
  };
  for (const auto& [field, value] : entries) visit(field, value);
}
}  // namespace

uint32_t motion_class_block(const MotionValues& v) {
  const uint32_t block = entity_test::make_class_block(class_values(v));
  uint32_t count = 0;
  for_each_motion_entry(v, [&](uint32_t EntityClassBlock::*, float) { ++count; });
  // The 26 rows need 104 bytes; the first row's entry gets the start of the storage, the second
  // the start plus 4, and so on.
  uint32_t next = crt_calloc(1, 4 * count);
  for_each_motion_entry(v, [&](uint32_t EntityClassBlock::*field, float) {
    guest_ref<EntityClassBlock>(block).*field = next;
    next += 4;
  });
  // This has to follow the loop above, because write_motion_values skips an entry that is zero.
  write_motion_values(block, v);
  return block;
}

void write_motion_values(uint32_t block, const MotionValues& v) {
  entity_test::write_class_values(block, class_values(v));
  for_each_motion_entry(v, [&](uint32_t EntityClassBlock::*field, float value) {
    if (const uint32_t at = guest_ref<EntityClassBlock>(block).*field) guest_write(at, value);
  });
}

float& class_float(uint32_t block, uint32_t EntityClassBlock::*entry) {
  // There is no zero check here, so the entry must already point to a float. The reference is into
  // guest memory itself, so an assignment changes what the next reader of the entry sees.
  return guest_ref<float>(guest_ref<EntityClassBlock>(block).*entry);
}

}  // namespace motion_test
