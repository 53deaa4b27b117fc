// Steering controllers, the player object's camera messages and link check, and the world
// objects' hiding and position queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/level/level_constants.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/stack_frame_guard.h"
#include "tests/support/test_scene_heads.h"
#include "tools/package_writer.h"

namespace {

class Steering : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    entity_ = crt_calloc(1, 0x300);
    block_ = crt_calloc(1, 0x200);
    guest_write<uint32_t>(entity_, block_);
    // mass, approach tolerance, drive and braking force, top speeds, torques
    const std::pair<uint32_t, float> params[] = {{0x2C, 1}, {0x30, 0.5f}, {0x38, 1}, {0x3C, 1},
                                                 {0x68, 10}, {0x6C, 5}, {0x90, 1}, {0x9C, 1}};
    for (const auto& [word, value] : params) {
      guest_write<float>(block_ + 0x100 + word, value);
      guest_write<uint32_t>(block_ + word, block_ + 0x100 + word);
    }
  }
  float f(uint32_t offset) { return guest_read<float>(entity_ + offset); }
  uint32_t entity_ = 0, block_ = 0;
};

}  // namespace

TEST_F(Steering, HeadingWrapsSettlesAndPushesOnlyWhileItCanStop) {
  struct Case {
    const char* what;
    float current, desired, rate;
    uint32_t result;
    float command;
  };
  const Case cases[] = {
      // The angles are the math library's degrees.
      {"aligned and still", 0, 0.2f, 0, 1, 0},
      {"still, far: full gain", 0, 90, 0, 0, 1},
      {"still, near: the gain per degree", 0, 10, 0, 0, 10 * TURN_GAIN},
      {"an error of 170 stays one to turn through", 0, 170, 0, 0, 1},
      {"an error of 350 wraps to -10", 0, 350, 0, 0, -10 * TURN_GAIN},
      {"an error of -350 wraps to 10", 20, -330, 0, 0, 10 * TURN_GAIN},
      {"a rate below epsilon counts as still", 0, 90, 0.5e-6f, 0, 1},
      {"a rate of exactly epsilon is a turn: not aligned", 0, 0.2f, K_FLOAT_EPSILON(), 0, 0},
      {"turning fast toward the goal coasts", 0, 3, 2, 0, 0},
      // Stop 0.5 s, reach (1.2 - 1) / 0.5 = 0.4 s once the arrival margin is taken off: coasts.
      {"the arrival margin shortens the time left", 0, 1.2f, 0.5f, 0, 0},
      // Rate 16: the half turn the other way takes 256 / 16 = 16 s, exactly the stop time: no push
      // that way; the goal 76 away is reached in 75 / 16 s, sooner than the stop: coasts.
      {"a half turn exactly as long as the stop", 0, 76, 16, 0, 0},
      {"turning slowly toward the goal pushes", 0, 90, 0.5f, 0, 1},
      {"turning away lets go", 0, 1, -1, 0, 0},
      // A spin whose stop takes longer than half a turn pushes on the way it turns.
      {"spinning fast one way: full push that way", 0, 10, 20, 0, 1},
      {"spinning fast the other way: full push that way", 0, 10, -20, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_write<float>(entity_ + offsetof(EntityBase, angular_velocity.y), c.rate);
    EXPECT_EQ(steer_heading(entity_, c.current, c.desired), c.result);
    EXPECT_FLOAT_EQ(f(offsetof(EntityBase, angular_demand)), c.command);
    if (c.rate == 0.5e-6f) {
      EXPECT_EQ(f(offsetof(EntityBase, angular_velocity.y)), 0.0f);
    }
    if (c.rate == K_FLOAT_EPSILON()) {
      EXPECT_EQ(f(offsetof(EntityBase, angular_velocity.y)), K_FLOAT_EPSILON());  // kept as it was
    }
  }
}

TEST_F(Steering, PitchClampsBothAnglesAndApproachBrakesInTime) {
  guest_write<float>(entity_ + offsetof(EntityBase, angular_velocity.x), 0);
  // 85 and 82 degrees both clamp to the pitch maximum: no error left.
  EXPECT_EQ(steer_pitch(entity_, 85.0f, 82.0f), 1u);
  EXPECT_EQ(steer_pitch(entity_, 0, 90.0f), 0u);
  EXPECT_FLOAT_EQ(f(offsetof(EntityBase, angular_demand) + 4), 1.0f);
  struct Case {
    const char* what;
    float speed, distance;
    uint32_t result;
    float command;
  };
  const Case cases[] = {
      {"inside the tolerance and still", 0, 0.3f, 1, 0},
      {"inside the tolerance but moving: brakes", 1, 0.3f, 0, 0},
      {"far ahead: drives", 1, 100, 0, 2},
      {"far behind from rest: drives back", 0, -100, 0, -2},
      // At or past the top speed (10 ahead, 5 back) there is no drive left to add.
      {"far ahead above the top speed: coasts", 12, 1000, 0, 0},
      {"far behind, backing above the reverse top speed: coasts", -7, -1000, 0, 0},
      {"far behind, backing below the reverse top speed: drives back", -3, -1000, 0, -2},
      // At the goal the distance counts as behind: the reverse limits and drive.
      {"at the goal moving ahead: drives back", 3, 0, 0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(steer_approach(entity_, c.speed, c.distance, 2.0f), c.result);
    EXPECT_FLOAT_EQ(f(offsetof(EntityBase, drive_forward)), c.command);
  }
}

// The approach's boundaries: a goal exactly the tolerance away is reached, a speed of exactly the
// rate epsilon is still moving (no arrival inside the tolerance), and a goal that comes exactly at the stop time plus
// the margin is not sooner (the drive stays). The mass 0.125 - 0.1 makes the stop time plus the margin exactly 0.125.
TEST_F(Steering, ApproachArrivesBelowTheRateEpsilonAndBrakesOnlyForASoonerGoal) {
  const float mass = std::ldexp(3355443.0f, -27);
  ASSERT_EQ(mass + 0.1f, 0.125f);
  struct Case {
    const char* what;
    float speed, distance, mass;
    uint32_t result;
    float command;
  };
  const Case cases[] = {
      {"inside the tolerance at the rate epsilon: drives on", K_FLOAT_EPSILON(), 0.3f, 1, 0, 2},
      {"still, exactly the tolerance ahead: arrives", 0, 0.5f, 1, 1, 0},
      {"still, exactly the tolerance behind: arrives", 0, -0.5f, 1, 1, 0},
      {"the goal exactly at stop time plus margin: drives", 1, 0.125f, mass, 0, 2},
      {"the goal just sooner: brakes", 1, 0.12f, mass, 0, 0},
      {"backing up, the goal exactly at stop time plus margin: drives back", -1, -0.125f, mass, 0, -2},
      {"backing up, the goal just sooner: brakes", -1, -0.12f, mass, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_write<float>(block_ + 0x100 + 0x2C, c.mass);
    guest_write<float>(entity_ + offsetof(EntityBase, drive_forward), 9.0f);
    EXPECT_EQ(steer_approach(entity_, c.speed, c.distance, 2.0f), c.result);
    EXPECT_FLOAT_EQ(f(offsetof(EntityBase, drive_forward)), c.command);
  }
}

// Pitch with a turn rate: it pushes with the gain of its error while it can stop in time (the
// torque raised to its floor first), coasts when the stop takes longer, and lets go when turning
// away; a small error with no rate is aligned only below the torque floor.
TEST_F(Steering, PitchPushesWhileItCanStopAndLetsGoTurningAway) {
  const float gain20 = 20 * TURN_GAIN;
  struct Case {
    const char* what;
    float current, desired, rate, torque;
    uint32_t result;
    float command;
  } cases[] = {
      {"rising toward the goal", 0, 20, 0.5f, 1, 0, gain20},
      {"falling toward the goal", 10, -10, -0.5f, 1, 0, -gain20},
      {"rising away from the goal", 0, -20, 0.5f, 1, 0, 0},
      {"falling away from the goal", 0, 20, -0.5f, 1, 0, 0},
      {"rising too fast to stop: coasts", 0, 3, 5, 1, 0, 0},
      {"within the arrival margin's reach: coasts", 0, 1.5f, 1, 1, 0, 0},
      {"reaching exactly as the stop ends: coasts", 0, 5, 2, 1, 0, 0},
      {"reaching just after the stop ends: pushes", 0, 5.5f, 2, 1, 0, 5.5f * TURN_GAIN},
      {"a weak torque counts as the floor", 0, 20, 0.5f, 0.01f, 0, gain20},
      {"a weak torque at the floor still stops too slowly", 0, 31, 2, 0.01f, 0, 0},
      {"a torque at the floor makes the stop too long", 0, 20, 2, 0.1f, 0, 0},
      {"still, a small error above the floor", 0, 0.3f, 0, 1, 0, 0},
      {"still, a tiny error", 0, 0.05f, 0, 1, 1, 0},
      {"still, an error of exactly the torque floor", 0, 0.1f, 0, 1, 0, 0},
      {"still, an error of exactly one half: aligning, no push", -0.25f, 0.25f, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_write<float>(block_ + 0x100 + 0x9C, c.torque);
    guest_write<float>(entity_ + offsetof(EntityBase, angular_velocity.x), c.rate);
    guest_write<float>(entity_ + offsetof(EntityBase, angular_demand) + 4, 9.0f);
    EXPECT_EQ(steer_pitch(entity_, c.current, c.desired), c.result);
    EXPECT_NEAR(f(offsetof(EntityBase, angular_demand) + 4), c.command, 1e-6f);
  }
}

// A point confined to the level's world box, less the two margins, before the offset is added: a
// box off the origin, the entity past it on x (high), y (low) and z (high).
TEST_F(Steering, AnOffsetPointIsConfinedToTheWorldBoxLessItsMargins) {
  guest_write<uint32_t>(PLAYED_LEVEL_ADDR, 0);  // no level record: the last loaded level's box and margins
  guest_write(LEVEL_DEFAULT_BOX_ADDR, Box{{10, -50, 200}, {50, 30, 260}});
  guest_write(LEVEL_DEFAULT_PAIR_ADDR, 1.0f);
  guest_write(LEVEL_DEFAULT_PAIR_ADDR + 4, 2.0f);
  GuestStackFrame f;
  const uint32_t offset = f.alloc(12), out = f.alloc(12);
  guest_write(offset, Vec3{1, 2, 3});
  struct Case {
    Vec3 at;
    uint32_t confine;
    Vec3 want;
  };
  for (const Case& c : {Case{{100, -60, 300}, 1, {48, -45, 260}}, Case{{20, 0, 230}, 1, {21, 2, 233}},
                        Case{{100, -60, 300}, 0, {101, -58, 303}}}) {
    guest_write(entity_ + offsetof(EntityBase, position), c.at);
    StackFrameGuard guard;  // the point, the box and the margins are worked out in a stack frame
    EXPECT_EQ(entity_offset_point(0, c.confine, entity_, offset, out), out);
    EXPECT_TRUE(guard.damage().empty()) << guard.describe();
    const Vec3 got = guest_read<Vec3>(out);
    EXPECT_EQ(std::vector<float>({got.x, got.y, got.z}), std::vector<float>({c.want.x, c.want.y, c.want.z}))
        << c.at.x << " " << c.confine;
  }
  // With the entity's orientation (a quarter turn, rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)) the
  // offset turns with it before it is added: (1, 2, 3) becomes (2, -1, 3).
  const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  std::memcpy(g2h(entity_ + offsetof(EntityBase, orientation)), quarter, sizeof quarter);
  guest_write(entity_ + offsetof(EntityBase, position), Vec3{20, 0, 230});
  EXPECT_EQ(entity_offset_point(1, 0, entity_, offset, out), out);
  const Vec3 turned = guest_read<Vec3>(out);
  EXPECT_EQ(std::vector<float>({turned.x, turned.y, turned.z}), std::vector<float>({22, -1, 233}));
  guest_write(LEVEL_DEFAULT_BOX_ADDR, Box{});
  guest_write<uint64_t>(LEVEL_DEFAULT_PAIR_ADDR, 0);
}

// ---------------------------------------------------------------- player objects
namespace {

class PlayerObjects : public GroupBaseTest {
 protected:
  // The spawned entity's class has no class block: the view set-up reads its follow values
  // through guest address 0, which must stay readable as zeros here.
  bool pattern_low_page() const override { return false; }
  void SetUp() override {
    GroupBaseTest::SetUp();
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    add_registry(ENTITY_GROUP, 78, 10);
    add_class(ENTITY_GROUP, 3, 0x300);
    player_ = create(PLAYER_GROUP, 0);
    target_ = create(ENTITY_GROUP, 3);
    camera_set_target(player_, target_, 2);
  }
  uint32_t pw(uint32_t offset) { return guest_read<uint32_t>(resolve_handle(player_) + offset); }
  void set_pw(uint32_t offset, uint32_t v) { guest_write<uint32_t>(resolve_handle(player_) + offset, v); }
  void set_tw(uint32_t offset, uint32_t v) { guest_write<uint32_t>(resolve_handle(target_) + offset, v); }
  uint32_t player_ = 0, target_ = 0;
};
}  // namespace

// Setting the target stores it and the port, and tells the new target, from the player object,
// with no data block; a player object that has gone sets and sends nothing.
TEST_F(PlayerObjects, SettingTheTargetTellsTheNewTargetWithoutData) {
  const uint32_t other = create(ENTITY_GROUP, 3);
  g_deliveries.clear();
  EXPECT_EQ(camera_set_target(player_, other, 3), 1u);
  EXPECT_EQ(pw(player_field::TARGET), other);
  EXPECT_EQ(pw(player_field::PORT), 3u);
  ASSERT_EQ(ids_for(other), std::vector<uint32_t>{MSG_LINK});
  EXPECT_EQ(g_deliveries.back().sender, player_);
  EXPECT_EQ(g_deliveries.back().data, 0u);
  EXPECT_EQ(g_deliveries.back().length, 0u);
  const uint32_t gone = player_;
  destroy_object(player_);
  g_deliveries.clear();
  EXPECT_EQ(camera_set_target(gone, target_, 1), 0u);
  EXPECT_TRUE(ids_for(target_).empty());
}

TEST_F(PlayerObjects, CameraMessage1005IsFilteredByCodeAndFilter) {
  EXPECT_EQ(pw(player_field::TARGET), target_);
  EXPECT_EQ(pw(player_field::PORT), 2u);
  set_pw(player_field::FILTER, 9);
  struct Case {
    uint32_t code, filter;
    bool sent;
  };
  for (const Case c : {Case{4, 0, false}, Case{0xFFFFFFFFu, 0, false}, Case{3, 0, true}, Case{1, 9, true},
                       Case{1, 8, false}}) {
    g_deliveries.clear();
    camera_send_1005(player_, c.code, c.filter);
    EXPECT_EQ(ids_for(target_).size(), c.sent ? 1u : 0u) << c.code << " " << c.filter;
  }
}

// Linked to a player object, an entity clears the player's view record (848 bytes at +80) and
// nothing around it.
TEST_F(PlayerObjects, ALinkClearsThePlayersViewRecordOnly) {
  const uint32_t body = resolve_handle(player_);
  std::memset(g2h(body + 76), 0xAB, 4 + 848 + 4);
  entity_on_1000_link(target_, player_, 0);
  EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(target_)).player_object, player_);
  const uint8_t* b = g2h(body);
  for (uint32_t i = 76; i < 80; ++i) EXPECT_EQ(b[i], 0xAB) << i;
  for (uint32_t i = 80; i < 928; ++i) ASSERT_EQ(b[i], 0) << i;
  for (uint32_t i = 928; i < 932; ++i) EXPECT_EQ(b[i], 0xAB) << i;
}

TEST_F(PlayerObjects, TheLinkCheckSendsAtMostOncePer25Milliseconds) {
  set_tw(offsetof(EntityBase, link.active), 1);
  set_tw(offsetof(EntityBase, flags), 0x100);  // no links and the flag: 1007
  game_clock_ms() = 1000;
  g_deliveries.clear();
  set_pw(player_field::LINK_CHECK_WORD, 5);
  camera_check_target_link(player_);
  set_pw(player_field::LINK_CHECK_WORD, 5);
  game_clock_ms() = 1020;
  camera_check_target_link(player_);
  EXPECT_EQ(pw(player_field::LINK_CHECK_WORD), 0u);
  EXPECT_EQ(ids_for(target_), std::vector<uint32_t>{1007});
  // A link and no flag: 1006, once the 25 ms have passed. The check looks after the locks of
  // player 0's entity first: two live enemies stay locked.
  set_tw(offsetof(EntityBase, flags), 0);
  player_object_handle(0) = player_;
  EntityLinkRecord& l = guest_ref<EntityBase>(resolve_handle(target_)).link;
  for (int i = 0; i < 2; ++i) {
    l.entries[i] = create(ENTITY_GROUP, 3);
    guest_ref<EntityBase>(resolve_handle(l.entries[i])).hit_points = 10.0f;
    guest_ref<EntityBase>(resolve_handle(l.entries[i])).actor_info_index = -1;  // no unit record
  }
  l.count = 2;
  game_clock_ms() = 1025;
  camera_check_target_link(player_);
  EXPECT_EQ(ids_for(target_), (std::vector<uint32_t>{1007, 1006}));
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(camera_call_hook(player_), 0u);  // no hook
  // A further lock that has gone is dropped: the link is one lock.
  destroy_object(l.entries[1]);
  game_clock_ms() = 1050;
  camera_check_target_link(player_);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(ids_for(target_), (std::vector<uint32_t>{1007, 1006, 1006}));  // one lock is a link too
  for (const Delivery& d : g_deliveries) {                                 // each from the player object, without data
    if (d.handle != target_) continue;
    EXPECT_EQ(d.sender, player_) << d.id;
    EXPECT_EQ(d.data, 0u) << d.id;
    EXPECT_EQ(d.length, 0u) << d.id;
  }
  // A link with the flag, and neither a link nor the flag: already as they should be, nothing sent.
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    l.count = linked ? 1 : 0;
    set_tw(offsetof(EntityBase, flags), linked ? 0x100 : 0);
    g_deliveries.clear();
    game_clock_ms() += 100;
    camera_check_target_link(player_);
    EXPECT_EQ(ids_for(target_), std::vector<uint32_t>{});
  }
  // A target that has gone: the check stops before it touches the player's link word.
  destroy_object(target_);
  set_pw(player_field::LINK_CHECK_WORD, 5);
  g_deliveries.clear();
  game_clock_ms() += 100;
  camera_check_target_link(player_);
  EXPECT_EQ(pw(player_field::LINK_CHECK_WORD), 5u);
  EXPECT_TRUE(g_deliveries.empty());
  player_object_handle(0) = 0;
}

// ---------------------------------------------------------------- world objects' visibility
namespace {
constexpr int32_t kHeadType = 40;

// A world object's answers to its set-up and its instance query: the base set-up, and the test
// head of its handle's slot index.
void answer_as_world_object(uint32_t record, const MessageRecord& m, uint32_t data) {
  const uint32_t h = guest_read<uint32_t>(record);
  if (m.id == MSG_INIT) group11_base_init(h, data);
  if (m.id == MSG_GET_INSTANCE) guest_write<uint32_t>(data, kHeadType << 16 | handle_index(h));
}
uint32_t resolve_head(uint32_t handle) { return resolve_test_head(handle); }
}  // namespace

// A model list takes handles into its first empty slot and refuses a third; a handle stored in
// both slots is removed from both.
TEST_F(GroupBaseTest, AModelListFillsItsFirstEmptySlotAndRefusesAThird) {
  const uint32_t list = crt_calloc(3, 4);
  guest_write<uint32_t>(list + 8, 0xFFu);  // the word after the list is not one of its slots
  auto slots = [&] { return std::array<uint32_t, 2>{guest_read<uint32_t>(list), guest_read<uint32_t>(list + 4)}; };
  EXPECT_EQ(group3_table_store(list, 0x280001u), 1u);
  EXPECT_EQ(group3_table_store(list, 0x280002u), 1u);
  EXPECT_EQ(group3_table_store(list, 0x280003u), 0u);
  EXPECT_EQ(slots(), (std::array<uint32_t, 2>{0x280001u, 0x280002u}));
  model_list_remove(list, 0x280001u);
  EXPECT_EQ(group3_table_store(list, 0x280002u), 1u);
  EXPECT_EQ(slots(), (std::array<uint32_t, 2>{0x280002u, 0x280002u}));
  model_list_remove(list, 0x280002u);
  EXPECT_EQ(slots(), (std::array<uint32_t, 2>{0, 0}));
  EXPECT_EQ(guest_read<uint32_t>(list + 8), 0xFFu);
  // A full list refuses a third handle even when the word after it is empty.
  guest_write<uint32_t>(list + 8, 0);
  EXPECT_EQ(group3_table_store(list, 0x280004u), 1u);
  EXPECT_EQ(group3_table_store(list, 0x280005u), 1u);
  EXPECT_EQ(group3_table_store(list, 0x280006u), 0u);
  EXPECT_EQ(slots(), (std::array<uint32_t, 2>{0x280004u, 0x280005u}));
  EXPECT_EQ(guest_read<uint32_t>(list + 8), 0u);
}

// A credit goes to the pair's word of the player slot whose object earned it; an object in
// neither of the two slots (the word after them included) earns nothing.
TEST_F(GroupBaseTest, PlayerCreditsGoOnlyToTheTwoSlotsObjects) {
  const uint32_t past = PLAYER_OBJECT_HANDLES_ADDR + 8;
  const uint32_t kept = guest_read<uint32_t>(past);
  player_object_handle(0) = 0x00100001u;
  player_object_handle(1) = 0x00100002u;
  guest_write<uint32_t>(past, 0x00100003u);
  const PlayerStats before = player_stats();
  player_stats_credit(1, 0x00100002u, 5);
  player_stats_credit(2, 0x00100001u, 7);
  player_stats_credit(2, 0x00100003u, 9);
  player_stats_credit(3, 0, 11);
  PlayerStats want = before;
  want.pair[1][1] += 5;
  want.pair[2][0] += 7;
  EXPECT_EQ(std::memcmp(&player_stats(), &want, sizeof(PlayerStats)), 0);
  guest_write<uint32_t>(past, kept);
  player_object_handle(0) = player_object_handle(1) = 0;
}

// A two-entry model list: mode 0 sets flag 0x4 on each listed instance, mode 1 clears it, other
// modes and empty entries change nothing, and no other flag is touched.
TEST_F(GroupBaseTest, AModelListSetsOrClearsFlagFourOfItsInstances) {
  install_test_heads(kHeadType);
  const uint32_t a = test_head_handle(kHeadType, 1), b = test_head_handle(kHeadType, 2);
  const uint32_t list = crt_calloc(2, 4);
  guest_write<uint32_t>(list, a);
  guest_write<uint32_t>(list + 4, b);
  auto flags = [](uint32_t h) { return guest_ref<SceneInstance>(resolve_head(h)).flags; };
  guest_ref<SceneInstance>(resolve_head(a)).flags = 0x12;
  guest_ref<SceneInstance>(resolve_head(b)).flags = 0x10;
  set_flags_on_list(list, 0);
  EXPECT_EQ(flags(a), 0x16u);
  EXPECT_EQ(flags(b), 0x14u);
  set_flags_on_list(list, 2);
  EXPECT_EQ(flags(a), 0x16u);
  model_list_remove(list, b);
  EXPECT_EQ(guest_read<uint32_t>(list + 4), 0u);
  EXPECT_EQ(guest_read<uint32_t>(list), a);
  set_flags_on_list(list, 1);
  EXPECT_EQ(flags(a), 0x12u);
  EXPECT_EQ(flags(b), 0x14u);  // no longer listed
  guest_write<uint32_t>(list + 4, b);
  clear_two_words(list);
  EXPECT_EQ(guest_read<uint32_t>(list), 0u);
  EXPECT_EQ(guest_read<uint32_t>(list + 4), 0u);
}

// The player statistics read: every pair goes to its out pointer (a null pointer skips its pair),
// and the answer compares slots 66 and 65 by the selected player; another selection answers 0.
TEST_F(GroupBaseTest, PlayerStatisticsReadFillsThePairsAndComparesSlotsBySelection) {
  slot_table_init(128, 0);
  PlayerStats& st = player_stats();
  for (int pair = 0; pair < 4; ++pair)
    for (int player = 0; player < 2; ++player) st.pair[pair][player] = 10 * pair + player + 1;
  GuestStackFrame frame;
  const uint32_t out = frame.alloc(32, 4);
  struct Case {
    int32_t selected, v65, v66;
    uint32_t answer;
  };
  const Case cases[] = {{0, 5, 3, 1},  {0, 3, 5, 0}, {1, 3, 5, 1}, {1, 5, 3, 0},
                        {2, 5, 3, 0},  {-1, 3, 5, 0}, {0, 4, 4, 0}, {1, 4, 4, 0}};  // a tie is no win for either
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << " " << c.v65 << " " << c.v66);
    std::memset(g2h(out), 0xEE, 32);
    st.selected = c.selected;
    slot_table_set(65, 0, c.v65);
    slot_table_set(66, 0, c.v66);
    EXPECT_EQ(player_stats_read(out + 24, 0, out + 8, out), c.answer);
    for (int pair : {0, 1, 3}) {
      EXPECT_EQ(guest_read<int32_t>(out + 8 * pair), 10 * pair + 1) << pair;
      EXPECT_EQ(guest_read<int32_t>(out + 8 * pair + 4), 10 * pair + 2) << pair;
    }
    EXPECT_EQ(guest_read<uint32_t>(out + 16), 0xEEEEEEEEu);  // pair 2's pointer was null
  }
  slot_table_free();
}

// The world classes' show, no-collide and query actions at the ends of their tables: the hide
// table runs to class 24 (its own flag routine), the other two to class 15; past them, none.
TEST_F(GroupBaseTest, TheWorldClassActionsEndWithTheirTables) {
  using S = WorldShowAction;
  using Q = WorldQueryAction;
  const struct {
    uint32_t cls;
    S hide, no_collide;
    Q query;
  } cases[] = {
      {0, S::none, S::none, Q::none},
      {1, S::nothing, S::nothing, Q::nothing},
      {15, S::model_flags, S::model_flags, Q::self},
      {16, S::instance, S::none, Q::none},
      {23, S::instance, S::none, Q::none},
      {24, S::slot24_flags, S::none, Q::none},
      {25, S::none, S::none, Q::none},
      {26, S::none, S::none, Q::none},
      {1000, S::none, S::none, Q::none},
      {0xFFFFFFFFu, S::none, S::none, Q::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(world_hide_action(c.cls), c.hide);
    EXPECT_EQ(world_no_collide_action(c.cls), c.no_collide);
    EXPECT_EQ(world_query_action(c.cls), c.query);
  }
}

TEST_F(GroupBaseTest, HidingASubtreeChangesEveryReportedInstanceAndQueriesFallBack) {
  ASSERT_EQ(world_hide_action(2), WorldShowAction::instance);
  ASSERT_EQ(world_query_action(9), WorldQueryAction::hint);
  add_world_class(2);
  add_world_class(9);
  install_test_heads(kHeadType);
  // Objects report their instance (a head of the test's type, by their handle's slot index) and
  // ignore placement queries.
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    answer_as_world_object(record, m, data);
    if (m.id == MSG_GET_PLACEMENT) {
      EXPECT_EQ(m.sender, 0u);  // the query comes from the system
    }
    return m.id == MSG_GET_PLACEMENT ? 0 : 1;
  };
  const uint32_t parent = make_world_object(2, "P"), child = make_world_object(2, "C");
  group11_attach_child(parent, child);
  auto flags = [](uint32_t object) { return guest_ref<SceneInstance>(resolve_head(handle_index(object))).flags; };
  // A bit of their own stays; hiding and showing change only the tree bits (0x14).
  guest_ref<SceneInstance>(resolve_head(handle_index(parent))).flags = 0x100 | 0x14;
  guest_ref<SceneInstance>(resolve_head(handle_index(child))).flags = 0x200;
  group11_set_hidden(parent, 1);
  EXPECT_EQ(flags(parent), 0x100u);
  EXPECT_EQ(flags(child), 0x200u);
  group11_set_hidden(parent, 0);
  EXPECT_EQ(flags(parent), 0x114u);
  EXPECT_EQ(flags(child), 0x214u);
  GuestStackFrame f;
  const uint32_t out = f.alloc(12);
  guest_write<float>(out, 7.0f);
  group11_query_position(make_world_object(9, "H"), out, 0);  // hint action without a hint
  EXPECT_EQ(guest_read<float>(out), 7.0f);
  guest_write<float>(default_query_position(), 3.0f);
  group11_query_position(parent, out, 0);  // the object ignores the query
  EXPECT_EQ(guest_read<float>(out), 3.0f);
}

namespace {
struct VisibilityCall {
  bool collide;  // the no-collide routine, else the hide routine
  uint32_t handle, on;
  bool operator==(const VisibilityCall&) const = default;
};
std::vector<VisibilityCall> g_visibility_calls;
void note_hide(uint32_t h, uint32_t on) { g_visibility_calls.push_back({false, h, on}); }
void note_no_collide(uint32_t h, uint32_t on) { g_visibility_calls.push_back({true, h, on}); }
}  // namespace

// A class-4 world object shows and hides through its own routines (one for the draw tree, one for
// collision) with the word as given, and its children still change their own instances.
TEST_F(GroupBaseTest, AClassFourWorldObjectShowsAndHidesThroughItsOwnRoutines) {
  ASSERT_EQ(world_hide_action(4), WorldShowAction::own_child_visibility);
  ASSERT_EQ(world_no_collide_action(4), WorldShowAction::own_child_visibility);
  add_world_class(4);
  add_world_class(2);
  install_test_heads(kHeadType);
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    answer_as_world_object(record, m, data);
    return 1;
  };
  auto& calls = object_framework_state().upper_calls;
  const auto saved_hide = calls.world_set_child_visibility, saved_collide = calls.world_set_child_visibility_b;
  calls.world_set_child_visibility = &note_hide;
  calls.world_set_child_visibility_b = &note_no_collide;
  g_visibility_calls.clear();
  const uint32_t parent = make_world_object(4, "V"), child = make_world_object(2, "C");
  group11_attach_child(parent, child);
  uint32_t& child_flags = guest_ref<SceneInstance>(resolve_head(handle_index(child))).flags;
  child_flags = 0x0B;
  group11_set_hidden(parent, 0);  // shown: both tree bits set
  EXPECT_EQ(child_flags, 0x1Fu);
  group11_set_no_collide(parent, 1);  // out of the query tree
  EXPECT_EQ(child_flags, 0x0Fu);
  EXPECT_EQ(g_visibility_calls, (std::vector<VisibilityCall>{{false, parent, 0}, {true, parent, 1}}));
  calls.world_set_child_visibility = saved_hide;
  calls.world_set_child_visibility_b = saved_collide;
}

// A class with a linked object (slot 8) hides by what that object is: a large object of class 1
// gives up its two scene instances as well as the world object's own; a dead entity keeps all
// unchanged; anything else changes the world object's own instance only. Taking it out of
// collision knows no large-object case. Its position query asks the linked object, and slot 9's
// asks the object itself from the hint.
TEST_F(GroupBaseTest, ALinkedWorldObjectHidesAndPlacesByItsLinkedObject) {
  ASSERT_EQ(world_hide_action(8), WorldShowAction::linked);
  ASSERT_EQ(world_no_collide_action(8), WorldShowAction::linked);
  ASSERT_EQ(world_query_action(8), WorldQueryAction::linked);
  add_world_class(8);
  add_world_class(9);
  add_registry(GROUP5, 4, 0);
  add_class(GROUP5, 0, 256);
  add_class(GROUP5, 1, 256);
  add_registry(ENTITY_GROUP, 4, 0);
  add_class(ENTITY_GROUP, 1, sizeof(EntityBase));
  install_test_heads(kHeadType);
  // World objects report their instance by their slot index; a large object answers a placement
  // query with (5, 6, 7), the slot-9 world object with the record as the query filled it.
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    const uint32_t h = guest_read<uint32_t>(record);
    if (handle_group(h) == WORLD_GROUP && m.id == MSG_INIT) group11_base_init(h, data);
    if (handle_group(h) == WORLD_GROUP && m.id == MSG_GET_INSTANCE)
      guest_write<uint32_t>(data, kHeadType << 16 | handle_index(h));
    if (m.id == MSG_GET_PLACEMENT) {
      EXPECT_EQ(m.sender, 0u);
      if (handle_group(h) == GROUP5)
        for (int i = 0; i < 3; ++i) guest_write<float>(data + 36 + 4 * i, 5.0f + static_cast<float>(i));
      return handle_group(h) == GROUP5 || handle_class(h) == 9;
    }
    return 1;
  };
  constexpr uint32_t kPartA = 40, kPartB = 41;  // the large object's two instances
  const uint32_t large = create_object(GROUP5, 1, 0, 0), other_large = create_object(GROUP5, 0, 0, 0);
  const uint32_t live = create_object(ENTITY_GROUP, 1, 0, 0), dead = create_object(ENTITY_GROUP, 1, 0, 0);
  ASSERT_TRUE(large && other_large && live && dead);
  guest_write<uint32_t>(resolve_handle(large) + 136, test_head_handle(kHeadType, kPartA));
  guest_write<uint32_t>(resolve_handle(large) + 204, test_head_handle(kHeadType, kPartB));
  guest_ref<EntityBase>(resolve_handle(live)).hit_points = 10.0f;
  guest_ref<EntityBase>(resolve_handle(dead)).hit_points = 10.0f;
  guest_ref<EntityBase>(resolve_handle(dead)).flags = ENTITY_FLAG_DEAD;
  auto flags = [](uint32_t k) -> uint32_t& { return guest_ref<SceneInstance>(resolve_head(k)).flags; };

  const struct {
    const char* what;
    uint32_t linked;
    bool collide_only;
    uint32_t own, part_a, part_b;  // flags after the routine, from 0x1F each
  } cases[] = {
      {"hide, large object of class 1", large, false, 0x0B, 0x0B, 0x0B},
      {"hide, large object of class 0", other_large, false, 0x0B, 0x1F, 0x1F},
      {"hide, dead entity", dead, false, 0x1F, 0x1F, 0x1F},
      {"hide, live entity", live, false, 0x0B, 0x1F, 0x1F},
      {"hide, nothing linked", 0, false, 0x0B, 0x1F, 0x1F},
      {"no collide, large object of class 1", large, true, 0x0F, 0x1F, 0x1F},
      {"no collide, dead entity", dead, true, 0x1F, 0x1F, 0x1F},
      {"no collide, live entity", live, true, 0x0F, 0x1F, 0x1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t w = make_world_object(8, "L");
    guest_write<uint32_t>(body(w) + WORLD_OBJECT_LINK_OFFSET, c.linked);
    const uint32_t own = handle_index(w);
    ASSERT_NE(own, kPartA);
    ASSERT_NE(own, kPartB);
    flags(own) = flags(kPartA) = flags(kPartB) = 0x1F;
    if (c.collide_only) group11_set_no_collide(w, 1);
    else group11_set_hidden(w, 1);
    EXPECT_EQ(flags(own), c.own);
    EXPECT_EQ(flags(kPartA), c.part_a);
    EXPECT_EQ(flags(kPartB), c.part_b);
    // Showing again sets the same bits back.
    if (c.collide_only) group11_set_no_collide(w, 0);
    else group11_set_hidden(w, 0);
    EXPECT_EQ(flags(own), 0x1Fu);
    destroy_object(w);
  }

  GuestStackFrame f;
  const uint32_t out = f.alloc(12), hint = f.alloc(12);
  auto at = [&](int i) { return guest_read<float>(out + 4 * i); };
  for (int i = 0; i < 3; ++i) guest_write<float>(default_query_position() + 4 * i, -1.0f);
  const uint32_t w = make_world_object(8, "L");
  guest_write<uint32_t>(body(w) + WORLD_OBJECT_LINK_OFFSET, large);
  group11_query_position(w, out, 0);
  EXPECT_EQ((std::array<float, 3>{at(0), at(1), at(2)}), (std::array<float, 3>{5, 6, 7}));
  guest_write<uint32_t>(body(w) + WORLD_OBJECT_LINK_OFFSET, live ^ (1u << 23));  // a stale link
  group11_query_position(w, out, 0);
  EXPECT_EQ((std::array<float, 3>{at(0), at(1), at(2)}), (std::array<float, 3>{-1, -1, -1}));
  for (int i = 0; i < 3; ++i) guest_write<float>(hint + 4 * i, 20.0f + static_cast<float>(i));
  group11_query_position(make_world_object(9, "H"), out, hint);
  EXPECT_EQ((std::array<float, 3>{at(0), at(1), at(2)}), (std::array<float, 3>{20, 21, 22}));
  // A world object that has gone answers nothing: the output keeps what it held.
  destroy_object(w);
  group11_query_position(w, out, 0);
  EXPECT_EQ((std::array<float, 3>{at(0), at(1), at(2)}), (std::array<float, 3>{20, 21, 22}));
}

namespace {
// What the view draw saw: the view record it was given and the target model's flags then.
uint32_t g_drawn_view = 0, g_flags_at_draw = 0, g_watched_model = 0;
void note_view_draw(uint32_t view) {
  g_drawn_view = view;
  g_flags_at_draw = guest_ref<SceneInstance>(resolve_head(g_watched_model)).flags;
}
}  // namespace

// With two players a player object in view mode 3 puts its target's model into the draw tree
// (flag 0x4) for its own view's draw only; otherwise the model is not touched.
TEST_F(GroupBaseTest, ATwoPlayerViewInModeThreeDrawsItsTargetsModelForItsDrawOnly) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  add_registry(ENTITY_GROUP, 4, 0);
  add_class(ENTITY_GROUP, 1, sizeof(EntityBase));
  install_test_heads(kHeadType);
  g_watched_model = test_head_handle(kHeadType, 3);
  // Handle 1 names an instance too (type 0 resolves to the same heads): a draw that touches no
  // model leaves it alone.
  install_test_heads(0);
  SceneInstance& other = guest_ref<SceneInstance>(resolve_head(test_head_handle(0, 1)));
  auto& calls = object_framework_state().upper_calls;
  const auto saved_draw = calls.camera_draw_view;
  calls.camera_draw_view = note_view_draw;
  const uint32_t player = create(PLAYER_GROUP, 0), target = create(ENTITY_GROUP, 1);
  guest_ref<EntityBase>(resolve_handle(target)).model = g_watched_model;
  guest_write<uint32_t>(resolve_handle(player) + player_field::TARGET, target);
  const struct {
    int32_t players;
    uint32_t mode, at_draw;
  } cases[] = {{2, 3, 0x105}, {1, 3, 0x101}, {2, 2, 0x101}, {3, 3, 0x105}};  // bits of its own stay
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, mode " << c.mode);
    player_count() = c.players;
    guest_write<uint32_t>(resolve_handle(player) + player_field::VIEW_MODE, c.mode);
    guest_ref<SceneInstance>(resolve_head(g_watched_model)).flags = 0x101;
    other.flags = 0x105;
    g_drawn_view = 0;
    camera_draw_with_target(player);
    EXPECT_EQ(g_drawn_view, resolve_handle(player) + player_field::VIEW);
    EXPECT_EQ(g_flags_at_draw, c.at_draw);
    EXPECT_EQ(guest_ref<SceneInstance>(resolve_head(g_watched_model)).flags, 0x101u);
    EXPECT_EQ(other.flags, 0x105u);
  }
  player_count() = 0;
  calls.camera_draw_view = saved_draw;
}

// ---------------------------------------------------------------- player entity spawn
namespace {
uint32_t g_starts = 0;  // bit n: player n has a start object
uint32_t starts_by_bits(uint32_t n) { return (g_starts >> n) & 1 ? 0x000B0001u + n : 0; }
uint32_t g_hooked = 0;
uint32_t note_hook(uint32_t player) {
  g_hooked = player;
  return 0x55;
}
}  // namespace

// A player object's camera hook is called with the player and its answer returned; without a hook
// nothing is called.
TEST_F(PlayerObjects, TheCameraHookIsCalledWithThePlayer) {
  g_hooked = 0;
  EXPECT_EQ(camera_call_hook(player_), 0u);
  EXPECT_EQ(g_hooked, 0u);
  set_pw(player_field::HOOK, dispatch_register_synthetic(&guest_adapter<&note_hook, guest_conv_cdecl>, "hook (test)"));
  EXPECT_EQ(camera_call_hook(player_), 0x55u);
  EXPECT_EQ(g_hooked, player_);
  EXPECT_EQ(camera_call_hook(0), 0u);
}

// A start handle that names no live object spawns nothing for its slot.
TEST_F(PlayerObjects, AStartThatIsGoneSpawnsNoEntity) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.find_player_start;
  calls.find_player_start = &starts_by_bits;
  g_starts = 1;  // a start handle for slot 0 that resolves to nothing
  add_class(ENTITY_GROUP, PLAYER_START_CLASS_DEFAULT, 0x300);  // the class a spawn would take
  const int32_t used = desc(ENTITY_GROUP, PLAYER_START_CLASS_DEFAULT).used_slots;
  g_deliveries.clear();
  spawn_player_entity(0, 0);
  EXPECT_TRUE(g_deliveries.empty());
  EXPECT_EQ(desc(ENTITY_GROUP, PLAYER_START_CLASS_DEFAULT).used_slots, used);
  // There are two player slots: a third asks for no start at all.
  g_starts = 4;
  const uint32_t past = PLAYER_OBJECT_HANDLES_ADDR + 8;  // the word after the two slots' handles
  const uint32_t kept = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, 0xC0FFEE01u);
  spawn_player_entity(2, 0);
  EXPECT_EQ(guest_read<uint32_t>(past), 0xC0FFEE01u);
  guest_write<uint32_t>(past, kept);
  EXPECT_TRUE(g_deliveries.empty());
  EXPECT_EQ(desc(ENTITY_GROUP, PLAYER_START_CLASS_DEFAULT).used_slots, used);
  calls.find_player_start = saved;
}

// Registering the player group with no class in its first slot says so, naming the group.
TEST_F(PlayerObjects, ThePlayerGroupWithoutItsClassSaysSo) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.camera_class_register;
  calls.camera_class_register = [](uint32_t) {};  // a class list that registers nothing
  GuestStackFrame f;
  const uint32_t registry = f.alloc(sizeof(ClassRegistry));
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  player_count() = 3;
  LogCapture log;
  register_group1_body(registry);
  EXPECT_TRUE(log.contains("[OBJ] group 1 (player): its classes are not built yet; slot 0 stays empty"));
  EXPECT_EQ(player_count(), 0);
  calls.camera_class_register = saved;
}

// Registering the entity group with no class at all says so, naming the group.
TEST_F(PlayerObjects, TheEntityGroupWithoutClassesSaysSo) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.register_entity_classes;
  const auto saved_tests = object_framework_state().entity_test_classes;
  calls.register_entity_classes = [](uint32_t) {};
  object_framework_state().entity_test_classes = nullptr;
  GuestStackFrame f;
  const uint32_t registry = f.alloc(sizeof(ClassRegistry));
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  const GroupClasses* classes = group_classes(ENTITY_GROUP);
  ASSERT_NE(classes, nullptr);
  LogCapture log;
  classes->register_classes(registry);
  EXPECT_TRUE(log.contains("[OBJ] group 2 (entity): its classes are not built yet; registry left empty"));
  calls.register_entity_classes = saved;
  object_framework_state().entity_test_classes = saved_tests;
}

// The two-player camera modes are set up only when both players have a start.
TEST_F(PlayerObjects, CameraModesNeedBothPlayersStarts) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.find_player_start;
  calls.find_player_start = &starts_by_bits;
  for (const auto& [starts, want] : {std::pair{0u, 0u}, {1u, 0u}, {2u, 0u}, {3u, 1u}}) {
    g_starts = starts;
    EXPECT_EQ(camera_init_modes(), want) << starts;
  }
  calls.find_player_start = saved;
}

namespace {
Vec3 g_spawn_angles{};  // the angles of the last entity creation record seen
uint32_t g_spawn_player_flag = 0;  // and its player word
std::vector<std::pair<uint32_t, uint32_t>> g_views_made;  // (player, view mode) of each view set-up
void note_views(uint32_t player, uint32_t mode) { g_views_made.emplace_back(player, mode); }
}  // namespace

TEST_F(PlayerObjects, SpawningPlacesTheEntityOfTheRightClassSideAndPort) {
  add_class(ENTITY_GROUP, 28, 0x300);
  add_class(ENTITY_GROUP, 5, 0x300);
  desc(ENTITY_GROUP, 5).pool_limit = 0;  // an array that never grows and has no slot: every create fails
  add_world_class(1);
  // Entities take their position and side from their creation record, as their MSG_INIT does.
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    const uint32_t h = guest_read<uint32_t>(record);
    if (handle_group(h) == WORLD_GROUP && m.id == MSG_INIT) group11_base_init(h, data);
    if (handle_group(h) == ENTITY_GROUP && m.id == MSG_INIT) {
      g_spawn_angles = guest_read<Vec3>(data + offsetof(EntityInitRecord, angles));
      g_spawn_player_flag = guest_read<EntityInitRecord>(data).player_flag;
      std::memcpy(g2h(record + 28 + offsetof(EntityBase, position)), g2h(data), 12);
      guest_write<int32_t>(record + 28 + offsetof(EntityBase, side), guest_read<EntityInitRecord>(data).side);
    }
    return 1;
  };
  player_port_word(0) = 0;  // the players' ports: player 2's port 1 is spawned on port 1 + 4
  player_port_word(1) = 1;
  // The start objects of slots 0 and 1, in slot order, both naming the player object.
  // Each start is turned about all three axes: the entity starts with all three angles of its
  // start's orientation.
  guest_write<float>(RAD_TO_DEG_ADDR, math_test::P_RAD_TO_DEG);  // the fixture plants only the other way
  GuestStackFrame f;
  const uint32_t want = f.alloc(12);
  std::vector<uint32_t> starts;
  for (const char* name : {"Start", "Start2"}) {
    const uint32_t start = make_world_object(1, name, 1, 2, 3);
    starts.push_back(start);
    guest_write<uint32_t>(resolve_handle(start) + WORLD_OBJECT_LINK_OFFSET, player_);
    const uint32_t orientation = resolve_handle(start) + offsetof(WorldObjectHead, orientation);
    mat3_from_euler(orientation, 30.0f, -40.0f, 50.0f);
    mat3_to_euler(orientation, want, want + 4, want + 8);
  }
  set_pw(player_field::ENTITY_CLASS, 3);
  auto& calls = object_framework_state().upper_calls;
  const auto saved_views = calls.camera_object_create_views;
  calls.camera_object_create_views = &note_views;
  struct Case {
    const char* what;
    uint32_t slot, world;
    float terrain;
    bool full;
    uint32_t cls, port;
    int32_t side;
    float y;
    uint32_t item = 0;  // the player object's item: a mode request to the new entity when above 0
    int32_t start_mode = 0;  // the slot's start mode: 2 gives the entity no item
  };
  const Case cases[] = {
      {"slot 0 takes the player object's class", 0, 0, -1.0f, false, 3, 0, 1, 2},
      {"a world backdrop: class 28, port + 4", 1, 1, -1.0f, false, 28, 5, -1, 2, 3},
      {"below the terrain: lifted onto it", 0, 0, 5.0f, false, 3, 0, 1, 5, 1},
      {"start mode 2: no item, whatever the player's", 1, 0, -1.0f, false, 3, 1, -1, 2, 4, 2},
      {"start mode 1 keeps the item", 0, 0, -1.0f, false, 3, 0, 1, 2, 6, 1},
      {"a full pool: nothing spawns", 0, 0, -1.0f, true, 5, 0, 0, 0},
  };
  // The terrain under the starts, at height 5 (the cases without terrain have no terrain object).
  const uint32_t ground = make_flat_terrain_object(5.0f);
  ASSERT_NE(ground, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    level_set_has_world(c.world);
    terrain_object_handle() = c.terrain == -1.0f ? 0 : ground;
    set_pw(player_field::ENTITY_CLASS, c.full ? 5 : 3);
    set_pw(player_field::TARGET, 0);
    player_object_handle(c.slot) = 0;
    LogCapture log;
    set_pw(player_field::ITEM, c.item);
    const float launch = 0.25f + static_cast<float>(c.slot) + c.y;  // the player's launch value, per case
    guest_write<float>(resolve_handle(player_) + player_field::ENTITY_FLOAT, launch);
    guest_ref<PlayerSpawnTables>(player_spawn_tables()).start_mode[c.slot] = c.start_mode;
    g_deliveries.clear();
    g_views_made.clear();
    spawn_player_entity(c.slot, 0);
    guest_ref<PlayerSpawnTables>(player_spawn_tables()).start_mode[c.slot] = 0;
    EXPECT_EQ(player_object_handle(c.slot), player_);
    // The player's views are set up in the first view mode once its entity stands.
    using Views = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(g_views_made, (c.full ? Views{} : Views{{player_, 0u}}));
    const uint32_t e = pw(player_field::TARGET);
    const auto requests = std::count_if(g_deliveries.begin(), g_deliveries.end(), [&](const Delivery& d) {
      return d.id == MSG_MODE_REQUEST && d.handle == e && e != 0;
    });
    EXPECT_EQ(requests, c.item > 0 && c.start_mode != 2 ? 1 : 0);
    // The player's object tells the new entity it is active, with no data.
    const auto activations = std::count_if(g_deliveries.begin(), g_deliveries.end(), [&](const Delivery& d) {
      return d.id == MSG_ACTIVATE && d.handle == e && e != 0 && d.sender == player_ && d.data == 0 && d.length == 0;
    });
    EXPECT_EQ(activations, c.full ? 0 : 1);
    if (c.full) {
      EXPECT_EQ(e, 0u);
      EXPECT_TRUE(log.contains("no entity"));
      continue;
    }
    ASSERT_NE(e, 0u);
    EXPECT_EQ(handle_class(e), c.cls);
    EXPECT_EQ(pw(player_field::PORT), c.port);
    const uint32_t body = resolve_handle(e);
    EXPECT_EQ(guest_read<int32_t>(body + offsetof(EntityBase, side)), c.side);
    EXPECT_EQ(guest_read<float>(body + offsetof(EntityBase, position) + 4), c.y);
    EXPECT_EQ(guest_ref<EntityBase>(body).launch_request, launch);  // the entity takes the player's value
    const Vec3 w = guest_read<Vec3>(want);
    EXPECT_NE(w.z, 0.0f);
    EXPECT_EQ(std::vector<float>({g_spawn_angles.x, g_spawn_angles.y, g_spawn_angles.z}), std::vector<float>({w.x, w.y, w.z}));
    EXPECT_EQ(g_spawn_player_flag, 1u);  // a player's entity
  }
  // A start whose player object is gone spawns the default class, with no item to request.
  guest_write<uint32_t>(resolve_handle(starts[0]) + WORLD_OBJECT_LINK_OFFSET, player_ ^ (1u << 23));
  level_set_has_world(0);
  terrain_object_handle() = 0;
  set_pw(player_field::ITEM, 6);
  g_deliveries.clear();
  spawn_player_entity(0, 0);
  std::vector<uint32_t> heard;  // the classes of the entities that heard each message id
  for (const Delivery& d : g_deliveries)
    if (handle_group(d.handle) == ENTITY_GROUP && (d.id == MSG_ACTIVATE || d.id == MSG_MODE_REQUEST))
      heard.push_back(d.id == MSG_ACTIVATE ? handle_class(d.handle) : 1000u + handle_class(d.handle));
  EXPECT_EQ(heard, std::vector<uint32_t>{static_cast<uint32_t>(PLAYER_START_CLASS_DEFAULT)});
  calls.camera_object_create_views = saved_views;
}

// A spawned entity whose start lies lower than its collision radius above the terrain is lifted to
// stand exactly that radius above it: a start below the ground and one above it but inside the
// radius both end at 5 + 4; a start clear of it stays.
TEST_F(PlayerObjects, ASpawnedEntityStandsItsCollisionRadiusAboveTheTerrain) {
  add_world_class(1);
  const uint32_t block = crt_calloc(1, 0x200);
  guest_write<float>(block + 0x100, 4.0f);
  guest_write<uint32_t>(block + offsetof(EntityClassBlock, collision_radius), block + 0x100);
  g_handler_behaviour = [block](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    const uint32_t h = guest_read<uint32_t>(record);
    if (handle_group(h) == WORLD_GROUP && m.id == MSG_INIT) group11_base_init(h, data);
    if (handle_group(h) == ENTITY_GROUP && m.id == MSG_INIT) {
      std::memcpy(g2h(record + 28 + offsetof(EntityBase, position)), g2h(data), 12);
      guest_write<uint32_t>(record + 28 + offsetof(EntityBase, class_block), block);
    }
    return 1;
  };
  level_set_has_world(0);
  const uint32_t ground = make_flat_terrain_object(5.0f);
  ASSERT_NE(ground, 0u);
  terrain_object_handle() = ground;
  set_pw(player_field::ENTITY_CLASS, 3);
  for (const auto& [start_y, want] : {std::pair{2.0f, 9.0f}, {6.0f, 9.0f}, {10.0f, 10.0f}}) {
    SCOPED_TRACE(start_y);
    const uint32_t start = make_world_object(1, "Start", -3, start_y, 7);
    guest_write<uint32_t>(resolve_handle(start) + WORLD_OBJECT_LINK_OFFSET, player_);
    set_pw(player_field::TARGET, 0);
    player_object_handle(0) = 0;
    spawn_player_entity(0, 0);
    const uint32_t e = pw(player_field::TARGET);
    ASSERT_NE(e, 0u);
    const Vec3 p = guest_ref<EntityBase>(resolve_handle(e)).position;
    EXPECT_EQ(p.y, want);
    EXPECT_EQ(p.x, -3.0f);
    EXPECT_EQ(p.z, 7.0f);
    destroy_object(e);
    destroy_object(start);
  }
  crt_free(block);
}

// With the remap flag, a class below 30 takes the family-A class the image's remap table gives it
// (class 24 too); a table byte that names no family-A class keeps the class, and a class of 30 or
// more is not looked up. Without the flag every class stays.
TEST_F(PlayerObjects, TheRemapFlagMapsClassesBelowThirtyThroughTheImageTable) {
  add_world_class(1);
  const uint32_t start = make_world_object(1, "Start", 1, 2, 3);
  guest_write<uint32_t>(resolve_handle(start) + WORLD_OBJECT_LINK_OFFSET, player_);
  level_set_has_world(0);
  terrain_object_handle() = 0;
  const std::pair<uint32_t, uint8_t> table[] = {{0, 60}, {3, 61}, {12, 12}, {13, 200}, {24, 59}, {29, 63}, {30, 62}};
  for (const auto& [cls, to] : table) guest_write<uint8_t>(SPAWN_CLASS_REMAP_ADDR + cls, to);  // 30: past the table
  for (const uint32_t cls : {0u, 12u, 13u, 24u, 29u, 30u, 59u, 60u, 61u, 62u, 63u}) add_class(ENTITY_GROUP, cls, 0x300);
  struct Case {
    uint32_t cls, remap, want;
  };
  for (const Case c : {Case{3, 0, 3},
                       {24, 0, 24},
                       {3, 1, 61},
                       {0, 1, 60},
                       {24, 1, 59},
                       {29, 1, 63},
                       {30, 1, 30},
                       {13, 1, 13},
                       {12, 1, 12},
                       {29, 2, 63}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << " remap " << c.remap);
    set_pw(player_field::ENTITY_CLASS, c.cls);
    set_pw(player_field::TARGET, 0);
    spawn_player_entity(0, c.remap);
    const uint32_t e = pw(player_field::TARGET);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(handle_class(e), c.want);
  }
}

namespace {
// A guest copy of a text (freed with the heap at the end of the test).
uint32_t guest_text(const char* text) {
  const uint32_t at = crt_calloc(1, std::strlen(text) + 1);
  std::memcpy(g2h(at), text, std::strlen(text) + 1);
  return at;
}
}  // namespace

// The package the image's class package table names for the new entity's class is loaded before
// the entity is made and kept as the slot's package until the slot's next spawn or the level's
// end; a class whose byte names no package, whose name is empty or whose package file is missing
// keeps none (the missing one says so), and a class of 64 or more is not looked up. A spawn whose
// entity cannot be made keeps the package it loaded.
TEST_F(PlayerObjects, TheClassPackageTableLoadsTheClassesPackageUntilTheNextSpawn) {
  res_test::install_resource_stand_ins(false);
  init_resource_manager(guest_text("D:"));
  register_pak_type();
  add_world_class(1);
  const uint32_t start = make_world_object(1, "Start", 1, 2, 3);
  guest_write<uint32_t>(resolve_handle(start) + WORLD_OBJECT_LINK_OFFSET, player_);
  level_set_has_world(0);
  terrain_object_handle() = 0;
  // Package "kit_a" holds a package of its own, findable by name while "kit_a" is loaded.
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t outer = w.begin_record(PAK_TYPE, "kit_a", 1);
  w.u32(1);
  const size_t inner = w.begin_record(PAK_TYPE, "kit_a_inner", 1);
  w.u32(0);
  w.end_record(inner);
  w.end_record(outer);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "kit_a", "pak"), w.data());
  std::memset(g2h(SPAWN_CLASS_PACKAGE_ADDR), 0xFF, SPAWN_PACKAGE_CLASSES);
  const std::pair<uint32_t, uint8_t> table[] = {{3, 0}, {5, 1}, {7, 0}, {12, 2}, {13, 11}};
  for (const auto& [cls, to] : table) guest_write<uint8_t>(SPAWN_CLASS_PACKAGE_ADDR + cls, to);
  // Names 0 to 2, and where a twelfth name would stand (there are eleven) one that loads.
  const std::pair<uint32_t, const char*> names[] = {
      {0, "kit_a"}, {1, "kit_b"}, {2, ""}, {11, "kit_a"}};  // no kit_b file
  for (const auto& [k, name] : names)
    std::memcpy(g2h(SPAWN_PACKAGE_NAMES_ADDR + SPAWN_PACKAGE_NAME_BYTES * k), name, std::strlen(name) + 1);
  for (const uint32_t cls : {5u, 12u, 13u, 20u, 64u}) add_class(ENTITY_GROUP, cls, 0x300);  // 7 stays unbuilt
  auto& package = guest_ref<PlayerSpawnTables>(player_spawn_tables()).package;
  const auto loaded = [&](const char* name) { return find_resource_by_name(PAK_TYPE, guest_text(name), 0); };
  object_framework_state().logs.player_package.reset();
  object_framework_state().logs.player.reset();
  struct Case {
    uint32_t cls;
    bool kit_a;        // the slot's package is kit_a afterwards (and kit_a alone is loaded)
    const char* line;  // a line the spawn logs, or null for none about a package
  };
  for (const Case c :
       {Case{3, true, "[OBJ] spawn_player_entity: class 3's package \"kit_a\" loaded for player slot 0"},
        {3, true, "[OBJ] spawn_player_entity: class 3's package \"kit_a\" loaded for player slot 0"},
        {5, false, "[OBJ] spawn_player_entity: class 5's package \"kit_b\" cannot be loaded; player slot 0 keeps none"},
        {20, false, nullptr},
        {12, false, nullptr},
        {13, false, nullptr},
        {64, false, nullptr},
        {7, true, "no entity of class 7"}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls);
    set_pw(player_field::ENTITY_CLASS, c.cls);
    set_pw(player_field::TARGET, 0);
    LogCapture log;
    spawn_player_entity(0, 0);
    EXPECT_EQ(package[1], 0u);
    if (c.kit_a) {
      ASSERT_NE(package[0], 0u);
      EXPECT_EQ(package[0], loaded("kit_a"));
      EXPECT_EQ(resource_ref_count(package[0]), 1);
      EXPECT_NE(loaded("kit_a_inner"), 0u);
    } else {
      EXPECT_EQ(package[0], 0u);
      EXPECT_EQ(loaded("kit_a"), 0u);  // the previous spawn's package is released
      EXPECT_EQ(loaded("kit_a_inner"), 0u);
    }
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line)) << c.line;
    } else {
      EXPECT_FALSE(log.contains("package"));
    }
    if (c.cls != 7) {
      EXPECT_EQ(handle_class(pw(player_field::TARGET)), c.cls);
    }
  }
  release_group1_resources();
  EXPECT_EQ(package[0], 0u);
  EXPECT_EQ(loaded("kit_a"), 0u);
  // The table ends at class 63: the byte after it (the first name's first, here 0) is no class's.
  guest_write<uint8_t>(SPAWN_CLASS_PACKAGE_ADDR + SPAWN_PACKAGE_CLASSES, 0);
  guest_write<uint8_t>(SPAWN_CLASS_PACKAGE_ADDR + 63, 10);
  EXPECT_EQ(spawn_class_package_name(63), SPAWN_PACKAGE_NAMES_ADDR + 10 * SPAWN_PACKAGE_NAME_BYTES);
  EXPECT_EQ(spawn_class_package_name(64), 0u);
  // A byte past the eleven names, or one that names none, gives no name at all.
  EXPECT_EQ(spawn_class_package_name(13), 0u);
  EXPECT_EQ(spawn_class_package_name(20), 0u);
  res_test::remove_resource_stand_ins();
}

// The image's family-A mark table decides which classes count as family A: here it marks a class
// the folder leaves unmarked (5) and not one the folder marks (28), any non-zero byte marks, and
// a byte past the table's end marks no class 64. A new player entity of a marked class takes its player's
// material variant (here 20, which names none: the variant routine says so and loads nothing);
// one of an unmarked class, or of a player without a variant (-1), does not.
TEST_F(PlayerObjects, TheFamilyAMarkTableDecidesWhichSpawnedClassesTakeTheVariant) {
  std::memset(g2h(SPAWN_FAMILY_A_MARK_ADDR), 0, SPAWN_FAMILY_A_MARK_CLASSES);
  const std::pair<uint32_t, uint8_t> marks[] = {{0, 1}, {5, 1}, {27, 0x80}, {63, 2}, {64, 1}};  // 64: past the table
  for (const auto& [cls, mark] : marks) guest_write<uint8_t>(SPAWN_FAMILY_A_MARK_ADDR + cls, mark);
  const std::set<uint32_t> marked{0, 5, 27, 63};
  for (uint32_t cls = 0; cls < 128; ++cls) EXPECT_EQ(family_a_spawn_class(cls), marked.count(cls) == 1) << cls;

  add_world_class(1);
  const uint32_t start = make_world_object(1, "Start", 1, 2, 3);
  guest_write<uint32_t>(resolve_handle(start) + WORLD_OBJECT_LINK_OFFSET, player_);
  level_set_has_world(0);
  terrain_object_handle() = 0;
  for (const uint32_t cls : {5u, 28u, 63u, 64u}) add_class(ENTITY_GROUP, cls, 0x300);
  int32_t& variant = guest_ref<PlayerSpawnTables>(player_spawn_tables()).family_a_argument[0];
  struct Case {
    uint32_t cls;
    int32_t variant;
    bool dispatched;
  };
  for (const Case c :
       {Case{5, 20, true}, {28, 20, false}, {63, 20, true}, {64, 20, false}, {3, 20, false}, {5, -1, false}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << " variant " << c.variant);
    set_pw(player_field::ENTITY_CLASS, c.cls);
    set_pw(player_field::TARGET, 0);
    variant = c.variant;
    LogCapture log;
    spawn_player_entity(0, 0);
    ASSERT_EQ(handle_class(pw(player_field::TARGET)), c.cls);
    EXPECT_EQ(log.contains("family_a_dispatch_table_routine: class " + std::to_string(c.cls) + " variant 20"),
              c.dispatched);
    EXPECT_EQ(log.contains("no variant 20"), c.dispatched);
    EXPECT_EQ(log.contains("family_a_dispatch_table_routine: class "), c.dispatched);  // no other variant
  }
  variant = -1;
}
