// Motion end to end: a level stream made by the level builder holds three test entities and, in
// one run, the level's terrain object; loaded through the object framework's record reader they
// are set up from their records, and the real frame loop then ticks the entities through the
// per-tick update. One runs the general motion callback under the level's gravity: it falls onto
// the ground (a solid instance, or the terrain's height grid), is driven into a wall that belongs
// to another entity (contact messages, damage to both sides, a push back) and slides along it, and
// once its inputs stop it comes to rest and stays exactly where it stopped. Another runs the small
// motion callback: its model plays a locomotion channel and the turn, vertical and full-drive
// overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/byte_stream.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/chosen_value.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace motion_test;
using entity_test::test_body;

constexpr uint32_t FALLER = 10, WALKER = 11, OWNER = 12;  // entity class slots
constexpr SmallMotionAnimSet SET{0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307, 0x308, 0x309, 0x30A};

// The loop's clock: each read is one update step later.
uint64_t g_reads = 0;
uint64_t stepping_counter() {
  return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}

std::function<bool(int)> g_script;  // one call per frame; true ends the run
int g_frame = 0;
void level_update() { update_all_objects(); }
void level_frame() {
  if (g_script(++g_frame)) quit_requested() = 1;
}
void level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(level_render, cdecl);

namespace {

class MotionLevel : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&stepping_counter);
    init_system_services();
    g_reads = 0;
    g_frame = 0;
    const uint32_t small_block = motion_class_block();
    const uint32_t set = crt_calloc(1, sizeof(SmallMotionAnimSet));
    guest_write(set, SET);
    guest_ref<EntityClassBlock>(small_block).motion_anim_set = set;
    auto box = [this] {
      const uint32_t m = box_model({{-1, -1, -1}, {1, 1, 1}});
      head(m).query_box = head(m).draw_box = Box{{-1, -1, -1}, {1, 1, 1}};
      return m;
    };
    // The faller: quick, with strong limits, and a servo gain that settles within a few ticks.
    plant(MOTION_GAIN_ADDR, 30.0f);
    MotionValues fast;
    fast.forward_max = fast.lateral_max = 60;
    fast.forward_drive = fast.forward_brake = fast.lateral_drive = fast.lateral_brake = 1000;
    fast.speed_limit_forward = fast.speed_limit_lateral = 100;
    faller_block_ = motion_class_block(fast);
    add_test_class(FALLER, {.block = faller_block_, .motion = guest_addr::motion_update_callback, .make_model = box});
    add_test_class(WALKER, {.block = small_block, .motion = guest_addr::motion_update_callback_small, .make_model = box});
    add_test_class(OWNER, {.block = block(), .make_model = box});
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    MotionTest::TearDown();
  }
  // The level's three entities, one record nested in the next, standing over ground at `ground`.
  static void write_entities(LevelStreamWriter& w, float ground) {
    const level::Entry owner = level::entity({.cls = OWNER, .position = {50, ground + 1, 50}});
    const level::Entry walker = level::entity({.cls = WALKER, .position = {-10, ground + 1.5f, 0}, .owner = owner});
    const level::Entry faller = level::entity({.cls = FALLER, .position = {0, ground + 3, 0}, .owner = walker});
    level::write_entry(w, faller);
  }
  // What one run of the level saw.
  struct Seen {
    float start_y = 0, landed_y = 0;
    uint32_t landed_support = 0;
    float x_at_wall = 0, z_before = 0, z_after = 0;
    float push_x = 0;
    Vec3 rest_a{}, rest_b{};
    Vec3 rest_velocity{};
    bool locomotion = false, turn = false, vertical = false, full_drive = false;
  };
  // Loads the level's records and runs it through the frame loop; `floor` puts the ground in.
  Seen run_level(const std::function<void(LevelStreamWriter&)>& write, const std::function<void()>& floor,
                 const char* file);
  void check_run(const Seen& seen, float ground);
  uint32_t faller_block_ = 0;
  uint32_t faller_ = 0, owner_ = 0;
  static uint32_t first_of(uint32_t cls) {
    const uint32_t d = class_descriptor_of(ENTITY_GROUP, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
};

MotionLevel::Seen MotionLevel::run_level(const std::function<void(LevelStreamWriter&)>& write,
                                         const std::function<void()>& floor, const char* file) {
  // Records that hold resource records are read from files, as levels are.
  LevelStreamWriter w;
  write(w);
  res_test::put_file(file, w.bytes());
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  Seen seen;
  if (stream_open_read(stream, models_.text(file)) != 1) {
    ADD_FAILURE() << "the level file does not open";
    return seen;
  }
  for (int record = 0; record < 4 && stream_remaining(stream); ++record) load_object_record(stream);
  stream_free_object_list(stream);
  stream_close(stream);
  const uint32_t faller = first_of(FALLER), walker = first_of(WALKER), owner = first_of(OWNER);
  if (!faller || !walker || !owner) {
    ADD_FAILURE() << "the level's entities were not all made";
    return seen;
  }
  // The world: the ground and a wall along z whose face is at x = 3.5.
  floor();
  wall({0.5f, 5, 300}, {4, 5, 0}, owner);
  set_global_factor(-30.0f);
  faller_ = faller;
  owner_ = owner;
  constexpr int FRAMES = 150;
  seen.start_y = body(faller).position.y;
  g_script = [&](int frame) {
    EntityBase& f = body(faller);
    EntityBase& w = body(walker);
    switch (frame) {
      case 1:
        // The walker turns, runs under full drive and drops to the floor.
        w.angular_demand.x = 1;
        w.full_drive = 1;
        w.drive_forward = 0.5f;
        break;
      case 3:
        seen.vertical = model_find_anim_channel(w.model, SET.descend_anim) != 0;
        break;
      case 10:
        seen.turn = model_find_anim_channel(w.model, SET.turn_pos_anim) != 0;
        seen.full_drive = model_find_anim_channel(w.model, SET.full_drive_anim) != 0;
        seen.locomotion = model_get_base_channel(w.model) != 0;
        break;
      case 30:
        seen.landed_y = f.position.y;
        seen.landed_support = f.motion_flags & MOTION_FLAG_GROUND_CONTACT;
        // Forward along the wall and sideways into it, at full lateral speed.
        f.drive_forward = 0.5f;
        f.drive_lateral = 1;
        break;
      case 70:
        seen.z_before = f.position.z;
        break;
      case 90:
        seen.x_at_wall = f.position.x;
        seen.z_after = f.position.z;
        f.drive_forward = f.drive_lateral = 0;
        break;
      case FRAMES - 10:
        seen.rest_a = f.position;
        break;
      case FRAMES:
        seen.rest_b = f.position;
        seen.rest_velocity = f.velocity;
        return true;
      default:
        if (f.push_ticks && !seen.push_x) seen.push_x = f.push.x;
        break;
    }
    return false;
  };
  run_frame_loop(level_update_routine_word(), level_frame_routine_word(), level_render_routine_word());
  EXPECT_EQ(g_frame, FRAMES);
  return seen;
}

void MotionLevel::check_run(const Seen& seen, float ground) {
  const uint32_t faller = faller_, owner = owner_;
  // It fell onto the ground (its sphere of radius 1 on the top at `ground`) and stood supported.
  EXPECT_EQ(seen.start_y, ground + 3.0f);
  EXPECT_NEAR(seen.landed_y, ground + 1.0f, 0.05f);
  EXPECT_EQ(seen.landed_support, MOTION_FLAG_GROUND_CONTACT);
  // Driven into the wall it slid along it: held off the face, still moving along z.
  EXPECT_NEAR(seen.x_at_wall, 2.5f, 0.05f);
  EXPECT_GT(seen.z_after - seen.z_before, 10.0f);
  // The wall's owner heard of the contacts and took damage; the faller took its own and was
  // pushed back from the wall.
  EXPECT_GT(test_body(owner).contacts, 0u);
  EXPECT_EQ(test_body(owner).last_contact.sender, faller);
  EXPECT_GT(test_body(owner).damage_messages, 0u);
  EXPECT_GT(test_body(faller).damage_messages, 0u);
  EXPECT_LT(seen.push_x, 0.0f);
  // Without inputs it came to rest and stays exactly put.
  EXPECT_EQ(seen.rest_a.x, seen.rest_b.x);
  EXPECT_EQ(seen.rest_a.y, seen.rest_b.y);
  EXPECT_EQ(seen.rest_a.z, seen.rest_b.z);
  EXPECT_EQ(seen.rest_velocity.x, 0.0f);
  EXPECT_EQ(seen.rest_velocity.z, 0.0f);
  // The small routine's entity animated with its locomotion channel and three overlays.
  EXPECT_TRUE(seen.locomotion);
  EXPECT_TRUE(seen.turn);
  EXPECT_TRUE(seen.vertical);
  EXPECT_TRUE(seen.full_drive);
}

TEST_F(MotionLevel, AnEntityFallsSlidesAlongAWallAndComesToRestWhileAnotherAnimates) {
  const Seen seen = run_level([](LevelStreamWriter& w) { write_entities(w, 0); },
                              [this] { wall({300, 0.5f, 300}, {0, -0.5f, 0}); }, "D:/motion_level");
  check_run(seen, 0);
}

// The same over the level's terrain: a terrain object of 129 x 129 points, 256 units a side, level
// at height 2 where the entities move and rising to a hill in one corner, read with the
// entities from the level's records; the sweeps meet its height grid.
TEST_F(MotionLevel, OverTheLevelsTerrainTheEntityLandsSlidesAndRestsOnTheGround) {
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  join_world_class(TERRAIN_OBJECT_CLASS, &world11_register);
  VhmTerrain t;
  constexpr uint32_t SIDE = 129;
  t.width = t.height = SIDE;
  t.origin[0] = t.origin[2] = -128.0f;
  t.heights.assign(SIDE * SIDE, 8);  // 8 height units: y = 2
  for (uint32_t z = 110; z < SIDE; ++z)
    for (uint32_t x = 110; x < SIDE; ++x)
      t.heights[z * SIDE + x] = static_cast<uint8_t>(8 + 6 * (x - 109) + 6 * (z - 109));
  const Seen seen = run_level(
      [&t](LevelStreamWriter& w) {
        write_entities(w, 2.0f);
        level::terrain_object({.name = "ground"}, t)(w);
      },
      [] {
        // The level's record made the terrain object (the ground is its grid alone).
        EXPECT_NE(terrain_object_handle(), 0u);
      },
      "D:/motion_terrain_level");
  check_run(seen, 2.0f);
}

}  // namespace
