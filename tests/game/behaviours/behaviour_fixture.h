// The world of the behaviours' tests: the motion stages' entity world with the behaviour group
// registered by its own registry routine, the behaviours' game-data values planted, a world box,
// and helpers that attach the steering engine and the arriving mover to an entity.
#pragma once
#include <cstdint>

#include "game/behaviours/behaviours.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"

namespace behaviour_test {

// The planted game-data values.
constexpr float P_SAMPLES_PER_SECOND = 30.0f;
constexpr float P_STOP_TIME_FACTOR = 1.0f;
constexpr float P_AVOID_LIFT_FACTOR = 0.5f, P_AVOID_LIFT_BIAS = 0.25f, P_AVOID_RADIUS_FACTOR = 1.0f;
constexpr float P_AVOID_NEAR_FRACTION = 0.25f, P_AVOID_BRAKE_FACTOR = 2.0f;
constexpr float P_SPEED_RATIO = 0.5f, P_BOOST_PURSUIT_COS = 0.8f;
constexpr float P_STOP_SPEED_SQ = 0.25f;
constexpr float P_ARRIVE_RADIUS = 1.0f, P_ARRIVE_SPEED_GAIN = 0.5f, P_ARRIVE_NEAR_DISTANCE = 2.0f;
constexpr float P_ARRIVE_SPEED_TOLERANCE = 0.1f;
constexpr float P_MATCH_TOLERANCE = 0.01f;

// A frame turned about all three axes, every entry distinct and none zero (a frame read with a
// row or column swapped, or an entry dropped, then shows), and where a frame at `at` puts `offset`
// (at + frame x offset).
Mat3 turned_frame();
Vec3 placed(const Mat3& frame, Vec3 at, Vec3 offset);

class BehaviourTest : public motion_test::MotionTest {
 protected:
  void SetUp() override;
  // The world box (world_bounds).
  static void set_world_bounds(Vec3 min, Vec3 max);
  // A steering-engine record for `owner` to `target` (seek weight 1, no avoidance, radius 1,
  // max speed 1, history 0.5 s with decay 0.9).
  static Behaviour10InitRecord seek(uint32_t owner, Vec3 target, uint32_t flags = 0);
  // Attaches through behaviour10_attach and stores the handle in the owner's slot 0.
  uint32_t attach10(const Behaviour10InitRecord& r);
  uint32_t attach16(uint32_t owner, Vec3 target, uint32_t flags = 0, float max_speed_factor = 1.0f);
  // Facing behaviours, made as their creators make them and kept in the owner's slot 1.
  uint32_t face_object(uint32_t owner, uint32_t target);
  uint32_t face_direction(uint32_t owner, Vec3 facing);
  Behaviour10Body& b10(uint32_t handle) { return guest_ref<Behaviour10Body>(resolve_handle(handle)); }
  // One tick of the object framework's update, `ms` later.
  void tick(uint32_t ms = 33);
  uint32_t slot0(uint32_t owner) { return body(owner).behaviour_handles[0]; }
  // The instance header of a live behaviour.
  static InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  // Ticks of 100 ms until the behaviour enters a state anew (its timer set again): that state,
  // or -1 when none is entered within four seconds.
  int16_t next_entry(uint32_t h) {
    for (int n = 0; n < 40; ++n) {
      const int16_t state = header(h).state;
      const int32_t timer = header(h).timer_ms;
      tick(100);
      if (header(h).state != state || header(h).timer_ms > timer) return header(h).state;
    }
    return -1;
  }
  // A record or vector passed by guest address (a heap block, gone with the window).
  template <class T>
  static uint32_t guest_copy(const T& v) {
    const uint32_t a = crt_calloc(1, sizeof v);
    guest_write(a, v);
    return a;
  }
  // Another entity of the class of `like` (a new class slot would be registered anew, and the
  // entities of the slots registered before it would no longer resolve).
  uint32_t another(uint32_t like, Vec3 p) { return spawn({.position = p, .hit_points = 1000}, handle_class(like)); }
};

// The same world with one entity, the owner of the behaviours under test, at the origin (no motion
// routine: it moves only when a test moves it).
class OwnerTest : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    owner_ = mover({0, 0, 0});
  }
  uint32_t another(Vec3 p) { return BehaviourTest::another(owner_, p); }
  uint32_t owner_ = 0;
};

}  // namespace behaviour_test
