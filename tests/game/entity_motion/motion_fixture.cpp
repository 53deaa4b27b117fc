/*
 * Prepares the entity world for the motion tests. SetUp runs the base set-up first, then puts the
 * motion constants, the gravity switch, a wide level box and a default class block into guest
 * memory. Tests place entities with mover and obstacles with wall, and may overwrite a planted
 * word, since the next SetUp plants it again.
 */
#include "tests/game/entity_motion/motion_fixture.h"

#include <cstring>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"

namespace motion_test {


void MotionTest::SetUp() {
  EntityTest::SetUp();
  using namespace math_test;
  // The dead band as the entity world has it: the model world plants 1e-5 as its upper bound.
  plant(FLOAT_NEG_EPSILON_ADDR, -1e-5f);
  // Some words go by the name of another use: the angle wrap's period sits at
  // CONE_AZIMUTH_SCALE_ADDR and the tick's step at TXR_TIME_SCALE_ADDR.
  plant(CONE_AZIMUTH_SCALE_ADDR, P_WRAP_PERIOD);
  plant(MOTION_GAIN_ADDR, P_GAIN);
  plant(TXR_TIME_SCALE_ADDR, P_RATE_STEP);
  plant(ANGLE_WRAP_LOW_ADDR, P_WRAP_LOW);
  plant(HALF_TURN_ADDR, P_WRAP_HIGH);
  plant(YAW_STEP_SCALE_ADDR, P_YAW_STEP);
  plant(TURN_BANK_ADDR, P_TURN_BANK);
  plant(FOLLOW_B_FAR_STEP_ADDR, P_LEVEL_GAIN);
  plant(ROLL_ARRIVE_MARGIN_ADDR, P_ARRIVE_MARGIN);
  plant(MAIN_TURN_FLOOR_ADDR, P_MAIN_TURN_FLOOR);
  plant(REST_SPEED_ADDR, P_REST_SPEED);
  plant(REST_RISE_ADDR, P_REST_RISE);
  plant(CLASS_GRAVITY_ADDR, P_CLASS_GRAVITY);
  plant(COLLISION_MASS_FACTOR_ADDR, P_MASS_FACTOR);
  plant(RUMBLE_SCALE_ADDR, 100.0f);
  plant(COLLISION_PUSH_MIN_SPEED_ADDR, P_PUSH_MIN_SPEED);
  plant(COLLISION_PUSH_SPEED_SCALE_ADDR, P_PUSH_SPEED_SCALE);
  for (uint32_t i = 0; i < 12; ++i) guest_write<uint32_t>(SCRIPT_SWITCH_WORDS_ADDR + 4 * i, 0);
  // The gravity switch sends every class slot to the factor's case.
  guest_write<uint32_t>(GRAVITY_SWITCH_TABLE_ADDR, motion_update_callback_factor_gravity_entry_word());
  // A class slot's byte picks one of these two four-byte words, so a test gives a class its own
  // gravity by writing 1 over the slot's 0.
  guest_write<uint32_t>(GRAVITY_SWITCH_TABLE_ADDR + 4, motion_update_callback_class_gravity_entry_word());
  for (uint32_t s = 0; s < GRAVITY_SWITCH_SLOTS; ++s) guest_write<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + s, 0);
  // With a zero factor the general motion callback applies no gravity until a test sets one.
  guest_write<float>(GLOBAL_MOTION_FACTOR_ADDR, 0.0f);
  // No level is played: the limit stage takes the default box.
  guest_write<uint32_t>(PLAYED_LEVEL_ADDR, 0);
  set_level_box({-1000, -1000, -1000}, {1000, 1000, 1000});
  motion_block_ = motion_class_block();
}

void MotionTest::TearDown() { EntityTest::TearDown(); }

void MotionTest::set_level_box(Vec3 min, Vec3 max) {
  const float b[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
  std::memcpy(g2h(LEVEL_DEFAULT_BOX_ADDR), b, sizeof b);
}

uint32_t MotionTest::mover(Vec3 p, uint32_t block, uint32_t motion) {
  static uint32_t slot = 0;
  // The counter is static and runs on across tests: the first call takes slot 40, the 24th slot
  // 63, and the 25th registers slot 40 again.
  const uint32_t cls = slot++ % 24 + 40;  // slots 40..63: inside the gravity switch
  add_test_class(cls, {.block = block ? block : motion_block_,
                       .motion = motion,
                       .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
  return spawn({.position = p, .hit_points = 1000}, cls);
}

uint32_t MotionTest::wall(Vec3 half, Vec3 p, uint32_t owner) {
  // The extents are half sizes about p, so a floor of half height 0.5 at y = -0.5 has its top at y
  // = 0.
  const Box box{{-half.x, -half.y, -half.z}, {half.x, half.y, half.z}};
  const uint32_t m = box_model(box, p);
  // The trees find the instance by its boxes.
  head(m).query_box = head(m).draw_box = box;
  scene_instance_set_transform(m, head(m).rotation, p);
  instance_modify_flags(m, 0, 0x14);
  scene_instance_set_category_mask(m, WALL_CATEGORY);
  // The level test passes an entity's handle here and expects that entity to receive the contact
  // and damage messages.
  scene_instance_set_user_word(m, owner);
  return m;
}

Mat3 identity3() {
  Mat3 m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

}  // namespace motion_test
