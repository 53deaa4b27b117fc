// The world of the motion stages' tests: the entity world with the float pool's motion words
// planted (zero test, unit, dead zone, gain, step, angle wrap, ...), a class block whose every
// motion entry points to its own float, the level's box from a stand-in, and helpers that run
// one stage on an entity with its frame members on the guest stack.
#pragma once
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/entity_motion/motion_class_block.h"

namespace motion_test {

// The planted values of the float pool's motion words.
constexpr float P_GAIN = 2.0f;
constexpr float P_RATE_STEP = 0.033f;  // the step: a rate's change of one tick
constexpr float P_WRAP_LOW = -180.0f, P_WRAP_PERIOD = 360.0f, P_WRAP_HIGH = 180.0f;
constexpr float P_YAW_STEP = 0.1f;  // radians per unit of yaw rate
constexpr float P_TURN_BANK = 30.0f, P_LEVEL_GAIN = 0.05f, P_ARRIVE_MARGIN = 1.0f;
constexpr float P_MAIN_TURN_FLOOR = 0.5f;
constexpr float P_REST_SPEED = 1.0f, P_REST_RISE = -0.5f, P_CLASS_GRAVITY = -30.0f;
constexpr float P_MASS_FACTOR = 0.5f, P_PUSH_MIN_SPEED = 2.0f, P_PUSH_SPEED_SCALE = 0.25f;

constexpr uint32_t WALL_CATEGORY = 0x8;

class MotionTest : public entity_test::EntityTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An entity of the test class with `block` (the fixture's motion block when 0) at `p`, whose
  // model is a unit box (so that its own instance exists and is ignored by its sweeps).
  uint32_t mover(Vec3 p, uint32_t block = 0, uint32_t motion = 0);
  // A solid box instance of half size `half` at `p` with collision category WALL_CATEGORY (one the
  // entities' sweeps test, with no effect rules of its own); `owner` becomes
  // its user word.
  uint32_t wall(Vec3 half, Vec3 p, uint32_t owner = 0);
  uint32_t block() const { return motion_block_; }
  // The level's box the limit stage reads (the default box: no level is played).
  static void set_level_box(Vec3 min, Vec3 max);

  uint32_t motion_block_ = 0;
};

// Identity axes (lateral x, vertical y, forward z).
Mat3 identity3();

}  // namespace motion_test
