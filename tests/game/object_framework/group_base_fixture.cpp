/*
 * Prepares a world for tests of the group bases: set-up plants the math constants and installs one
 * handler behaviour shared by the classes. Creating a world object then sends its record through
 * that handler to group11_base_init, and destroying it releases its links. A class must be added
 * before an object of its slot is made. The free function writes the same kind of object as
 * level-stream words instead.
 */
#include "tests/game/object_framework/group_base_fixture.h"

#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"

namespace {
// Handlers of the test classes, by group: world objects set themselves up and release their
// links as every world-object class does.
uint32_t group_base_behaviour(uint32_t record, int32_t, const MessageRecord& m, uint32_t data) {
  const uint32_t handle = guest_read<uint32_t>(record);
  // Objects of other groups get no set-up or release here; their messages are just answered with
  // 1.
  if (handle_group(handle) == WORLD_GROUP) {
    if (m.id == MSG_INIT) group11_base_init(handle, data);
    if (m.id == MSG_DESTROY) group11_release_links(handle);
  }
  return 1;
}
}  // namespace

void GroupBaseTest::SetUp() {
  ObjectWorldTest::SetUp();
  pending_routines_reset();
  // The shared float pool and the random stream's constants, as the math library's tests plant them.
  using namespace math_test;
  guest_regs().fpu_cw = CW_SINGLE;
  plant(FLOAT_ZERO_ADDR, P_FLOAT_ZERO);
  plant(FLOAT_ONE_ADDR, P_FLOAT_ONE);
  plant(FLOAT_MINUS_ONE_ADDR, P_FLOAT_MINUS_ONE);
  plant(FLOAT_HALF_ADDR, P_FLOAT_HALF);
  plant(FLOAT_EPSILON_ADDR, P_FLOAT_EPSILON);
  plant(FLOAT_FOUR_ADDR, 4.0f);  // the lead solve's discriminant factor
  plant(DEG_TO_RAD_ADDR, P_DEG_TO_RAD);
  plant(RAD_TO_DEG_ADDR, P_RAD_TO_DEG);
  plant(RANDOM_A_ADDR, P_RANDOM_A);
  plant(RANDOM_B_ADDR, P_RANDOM_B);
  plant(RANDOM_K_ADDR, P_RANDOM_K);
  plant(RANDOM_SCALE_ADDR, P_RANDOM_SCALE);
  plant(RANDOM_SCALE_B_ADDR, P_RANDOM_SCALE_B);
  // A test that later assigns its own behaviour replaces this one, so its world objects no longer
  // run the group 11 routines.
  g_handler_behaviour = group_base_behaviour;
}

void GroupBaseTest::TearDown() {
  pending_routines_reset();
  ObjectWorldTest::TearDown();
}

void GroupBaseTest::add_world_class(uint32_t slot, bool loadable) {
  // The registry is added on the first call only, so one test can add several slots.
  if (!group_table_entry(WORLD_GROUP)) add_registry(WORLD_GROUP, 26, 0);
  ClassTraits traits;
  traits.stream_load = loadable ? guest_addr::group11_base_load : 0;
  traits.visit = guest_addr::group11_visit;
  add_class(WORLD_GROUP, slot, 212, traits);
}

uint32_t GroupBaseTest::make_world_object(uint32_t slot, const char* name, float x, float y, float z) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  std::strncpy(r.name, name, 63);
  r.position[0] = x, r.position[1] = y, r.position[2] = z;
  r.orientation[0] = r.orientation[4] = r.orientation[8] = 1.0f;
  return create_object(WORLD_GROUP, slot, record, sizeof(WorldObjectInitRecord));
}

void write_world_body(LevelStreamWriter& w, const char* name, uint32_t flags, uint32_t children) {
  for (int i = 0; i < 3; ++i) w.u32(fbits(1.0f + static_cast<float>(i)));  // seed position
  // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, which gives the identity.
  for (int i = 0; i < 9; ++i) w.u32(fbits(i % 4 == 0 ? 1.0f : 0.0f));       // seed orientation
  char n[64] = {};
  // A longer name is cut to 63 characters; the zeroed last byte keeps it terminated.
  std::strncpy(n, name, 63);
  for (int i = 0; i < 64; i += 4) {
    uint32_t word;
    std::memcpy(&word, n + i, 4);
    w.u32(word);
  }
  w.u32(flags);
  w.u32(0xA);  // param_a
  w.u32(0xB);  // param_b
  for (int i = 0; i < 3; ++i) w.u32(0);                                       // angles
  for (int i = 0; i < 3; ++i) w.u32(fbits(10.0f * static_cast<float>(i + 1)));  // position
  for (int i = 0; i < 3; ++i) w.u32(0);                                       // anchor offset
  for (int i = 0; i < 9; ++i) w.u32(fbits(i % 4 == 0 ? 1.0f : 0.0f));       // orientation
  for (int i = 0; i < 9; ++i) w.u32(fbits(i % 4 == 0 ? 1.0f : 0.0f));       // base rotation
  w.u32(1);  // switch state
  // This is the 60th word; the caller must follow it with exactly this many child records.
  w.u32(children);
}
