// Wander volumes (group 11 slot 24): the class resources and the speed tables every set-up draws
// again, the spawn pass that tops up the boxes the target's sphere touches (a third resting, the
// rest split between running and walking, or all walking along the box direction), the items'
// moves, turns at the box edge and recycling into the box that went short, and the level reader
// (boxes by class version, capacity and direction defaults, the switch state applied).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/drawable_kinds/crowds.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/object_records.h"
#include "game/resources/byte_stream.h"
#include "game/resources/mesh_type.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/world_objects/world_entity_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"

namespace {

using model_test::translation;

class WanderTest : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    register_type_48();
    for (const char* n : WANDER_MESH_NAMES) meshes_.push_back(models_.mesh(n, 1, 1));
    for (const char* n : WANDER_MATERIAL_NAMES) models_.material(n);
    for (const char* n : WANDER_CLIP_NAMES) models_.clip(n, 2, 30, {0}, {});
    skeleton_ = models_.definition(WANDER_MODEL_NAME, {{-1, translation(0, 0, 0)}});
  }
  uint32_t make_volume() {
    GuestStackFrame frame;
    const uint32_t record = world_creation_record(frame, "volume", 0, 0, 0, 0);
    return create_object(WORLD_GROUP, WANDER_CLASS, record, sizeof(WorldObjectInitRecord));
  }
  WanderVolumeBody& v(uint32_t h) { return guest_ref<WanderVolumeBody>(resolve_handle(h)); }
  WanderClassData& w() { return class_data().wander; }
  void set_box(uint32_t h, uint32_t k, Vec3 lo, Vec3 hi, uint32_t flags, int32_t capacity, Vec3 dir = {}) {
    WanderBox& b = v(h).boxes[k];
    const float l[3] = {lo.x, lo.y, lo.z}, u[3] = {hi.x, hi.y, hi.z};
    std::memcpy(b.min, l, 12);
    std::memcpy(b.max, u, 12);
    b.flags = flags;
    b.capacity = capacity;
    b.direction[0] = dir.x;
    b.direction[1] = dir.y;
    b.direction[2] = dir.z;
  }
  std::vector<uint32_t> items(uint32_t h) {
    std::vector<uint32_t> out;
    for (uint32_t it = crowd_first_item(v(h).field); it; it = guest_ref<CrowdItem>(it).next) out.push_back(it);
    return out;
  }
  CrowdItem& item(uint32_t it) { return guest_ref<CrowdItem>(it); }
  // Items of box k in each state 0..3.
  std::array<int, 4> states(uint32_t h, uint32_t k) {
    std::array<int, 4> n{};
    for (uint32_t it : items(h))
      if ((item(it).user_word & 0xF) == k) n[item(it).clip & 3] += 1;
    return n;
  }
  void step(int32_t ms = 33) {
    game_clock_ms() += ms;
    update_all_objects();
  }
  // A volume whose one steering box, x 100 to 110 and z 200 to 206, holds `capacity` items after
  // a first step, its target standing at the box's centre.
  uint32_t steering_box_volume(int32_t capacity) {
    const uint32_t target = spawn({.position = {105, 0, 203}});
    const uint32_t h = make_volume();
    v(h).target = target;
    set_box(h, 0, {100, -20, 200}, {110, 5, 206}, WANDER_BOX_STEER, capacity);
    v(h).radius = 100;
    step();
    return h;
  }
  std::vector<uint32_t> meshes_;
  uint32_t skeleton_ = 0;
};

TEST_F(WanderTest, EverySetUpDrawsTheClassSpeedTablesAgainAndTheClassResourcesAreBalanced) {
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  const uint32_t a = make_volume();
  ASSERT_NE(a, 0u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), counter + 10) << "ten draws";
  // Replay the draws: speed1 and speed2 of each variant in turn.
  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
  for (uint32_t i = 0; i < WANDER_SPEED_VARIANTS; ++i) {
    SCOPED_TRACE(i);
    const float s1 = (F87(SPEED1_BASE()) + F87(SHARED_FACTOR_U()) * (F87(SPEED1_SPREAD()) * random_float_c())).to_float();
    const float s2 = (F87(SPEED2_BASE()) + F87(SHARED_FACTOR_U()) * (F87(SPEED2_SPREAD()) * random_float_c())).to_float();
    EXPECT_EQ(w().speed1[i], s1);
    EXPECT_EQ(w().speed2[i], s2);
  }
  const float first = w().speed1[0];
  EXPECT_EQ(v(a).base.head.switch_state, 1u);
  EXPECT_EQ(v(a).radius, 250.0f);
  EXPECT_EQ(v(a).boxes[3].capacity, 30);
  EXPECT_EQ(v(a).boxes[3].flags, 0u);
  const CrowdInstance& c = guest_ref<CrowdInstance>(resource_record(v(a).field));
  for (int32_t g = 0; g < 4; ++g)
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(c.materials[g * 4 + i].material, w().mtl[i]) << "material i in every group";
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.meshes[i], meshes_[static_cast<size_t>(i)]);
    ASSERT_NE(w().vmf[i], 0u);
    EXPECT_EQ(c.clips[i], w().vmf[i]);
  }
  EXPECT_EQ(c.skeleton, skeleton_) << "the class model's definition";
  EXPECT_EQ(c.fade_near, FIELD_PARAM_1());
  // A set-up while the class's model does not resolve gives its field no definition.
  const uint32_t model = w().model;
  w().model = 0;
  const uint32_t bare = make_volume();
  w().model = model;
  EXPECT_EQ(guest_ref<CrowdInstance>(resource_record(v(bare).field)).skeleton, 0u);
  make_volume();
  EXPECT_NE(w().speed1[0], first) << "a second set-up draws the shared tables again";
  EXPECT_EQ(resource_ref_count(meshes_[0]), 5) << "the test's, the class's and one for each of the three fields";
  destroy_all_objects();
  release_all_class_pools(WORLD_GROUP);
  EXPECT_EQ(resource_ref_count(meshes_[0]), 1) << "the last release gives the class's back";
  EXPECT_EQ(w().msh[0], 0u);
}

// capacity 30: 10 resting, 10 running, 10 walking; capacity 28: 9 of each, and the one missing is
// never asked for (a third of one is none, half the rest none); a box the sphere does not touch
// stays empty; spawn passes come every 100 ms.
TEST_F(WanderTest, TheSpawnPassTopsUpTheBoxesTheTargetIsNear) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-50, 0, -50}, {50, 10, 50}, WANDER_BOX_STEER, 30);
  set_box(h, 1, {100, 0, -50}, {300, 10, 50}, 0x2, 28);
  set_box(h, 2, {1000, 0, 1000}, {1100, 10, 1100}, WANDER_BOX_STEER, 30);
  // While the world is paused no pass runs.
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  step();
  EXPECT_EQ(v(h).boxes[0].count, 0);
  const uint32_t hidden_flags = guest_ref<CrowdInstance>(resource_record(v(h).field)).head.flags;
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  step();
  EXPECT_EQ(states(h, 0), (std::array<int, 4>{10, 10, 10, 0}));
  EXPECT_EQ(states(h, 1), (std::array<int, 4>{9, 9, 9, 0}));
  EXPECT_EQ(states(h, 2), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(v(h).boxes[0].count, 30);
  EXPECT_EQ(v(h).boxes[2].inside, 0u);
  EXPECT_EQ(v(h).shortfall, 0) << "every item asked for was made";
  for (uint32_t it : items(h)) {
    const CrowdItem& i = item(it);
    EXPECT_EQ(i.position.y, 0.0f) << "on the box floor";
    // Made over its own box (box 1 lies off the origin, 200 wide and 100 deep), then moved by
    // at most one step at its speed.
    const WanderBox& b = v(h).boxes[i.user_word & 0xF];
    const float slack = std::max(w().speed1[i.user_word >> 4], w().speed2[i.user_word >> 4]) + 0.01f;
    EXPECT_GE(i.position.x, b.min[0] - slack);
    EXPECT_LE(i.position.x, b.max[0] + slack);
    EXPECT_GE(i.position.z, b.min[2] - slack);
    EXPECT_LE(i.position.z, b.max[2] + slack);
    EXPECT_LE(i.user_word >> 4, 4u);
    EXPECT_LE(i.material, 2) << "a random one of the first three";
  }
  step(50);  // within 100 ms: no pass
  EXPECT_EQ(v(h).boxes[1].count, 27);
  step(100);
  // One missing: a third of it is none and half the rest is none, so nothing is asked for.
  EXPECT_EQ(v(h).boxes[1].count, 27);
  EXPECT_EQ(guest_ref<CrowdInstance>(resource_record(v(h).field)).head.flags, hidden_flags & ~0x4u) << "shown";
}

// A box keeps in its three tracked slots only entities standing over it (x and z within its
// edges, the edges too, whatever their height): each pass drops the others and the gone ones. A
// candidate goes into the first free slot, and only if it stands over the box.
TEST_F(WanderTest, ABoxTracksOnlyTheEntitiesOverIt) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-50, 0, -50}, {50, 10, 50}, WANDER_BOX_STEER, 3);
  const uint32_t high = spawn({.position = {20, 99, -30}}), corner = spawn({.position = {50, 0, -50}});
  const uint32_t other_corner = spawn({.position = {-50, 0, 50}});
  const uint32_t past_x = spawn({.position = {50.5f, 0, 0}}), past_z = spawn({.position = {0, 0, -50.5f}});
  const uint32_t before_x = spawn({.position = {-50.5f, 0, 10}}), gone = spawn({.position = {1, 0, 1}});
  destroy_object(gone);
  uint32_t* tracked = v(h).boxes[0].tracked;
  auto set = [&](std::array<uint32_t, 3> t) { std::copy(t.begin(), t.end(), tracked); };
  auto now = [&] { return std::array<uint32_t, 3>{tracked[0], tracked[1], tracked[2]}; };
  set({high, past_x, corner});
  step();
  EXPECT_EQ(now(), (std::array<uint32_t, 3>{high, 0, corner}));
  set({past_z, gone, other_corner});
  step(200);
  EXPECT_EQ(now(), (std::array<uint32_t, 3>{0, 0, other_corner}));
  const uint32_t box = resolve_handle(h) + static_cast<uint32_t>(offsetof(WanderVolumeBody, boxes));
  set({0, before_x, high});
  world24_prune_tracked(before_x, box);
  EXPECT_EQ(now(), (std::array<uint32_t, 3>{0, 0, high}));
  world24_prune_tracked(corner, box);
  EXPECT_EQ(now(), (std::array<uint32_t, 3>{corner, 0, high}));
}

// An item whose clip the class lacks is not made, and the box counts only the items it has: here
// the running clip is missing, so a box of 30 gets its resting and walking thirds only.
TEST_F(WanderTest, AnItemWithoutItsClassClipIsNeitherMadeNorCounted) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-50, 0, -50}, {50, 10, 50}, WANDER_BOX_STEER, 30);
  const uint32_t running = w().vmf[2];
  ASSERT_NE(running, 0u);
  w().vmf[2] = 0;
  step();
  EXPECT_EQ(states(h, 0), (std::array<int, 4>{10, 10, 0, 0}));
  EXPECT_EQ(v(h).boxes[0].count, 20);
  w().vmf[2] = running;
}

// An item takes one of the four meshes, materials and states: a fifth of any is refused and
// takes no item from the field; the last of each makes one.
TEST_F(WanderTest, AnItemOutsideTheFourMeshesMaterialsOrStatesIsNotMade) {
  const uint32_t h = make_volume();
  ASSERT_NE(w().vmf[0], 0u);
  ASSERT_NE(w().mtl[0], 0u);
  ASSERT_NE(w().model, 0u);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(sizeof(Vec3));
  guest_write(rotation, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write(position, Vec3{4, -2, 9});
  const struct { uint32_t msh, mtl, state; } refused[] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.msh << c.mtl << c.state);
    EXPECT_EQ(world24_add_item(v(h).field, rotation, position, c.msh, c.mtl, c.state, 0x23), 0u);
    EXPECT_TRUE(items(h).empty());
  }
  EXPECT_EQ(world24_add_item(v(h).field, rotation, position, 3, 3, 3, 0x23), 1u);
  const std::vector<uint32_t> made = items(h);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(item(made[0]).mesh, 3);
  EXPECT_EQ(item(made[0]).material, 3);
  EXPECT_EQ(item(made[0]).clip, 3);
  EXPECT_EQ(item(made[0]).user_word, 0x23u);
  EXPECT_EQ(item(made[0]).position.z, 9.0f);
}

// A heading box without a direction takes +x, and its items face along it.
TEST_F(WanderTest, AHeadingBoxWithoutADirectionHeadsAlongX) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-5, 0, -5}, {5, 0, 5}, WANDER_BOX_HEADING, 2);
  v(h).radius = 100;
  step();
  EXPECT_EQ(v(h).boxes[0].direction[0], 1.0f);
  EXPECT_EQ(v(h).boxes[0].direction[1], 0.0f);
  ASSERT_FALSE(items(h).empty());
  for (uint32_t it : items(h)) EXPECT_FLOAT_EQ(std::fabs(item(it).rotation.m[2][0]), 1.0f);
  // A direction along one axis alone is a direction: it is kept as it is.
  const Vec3 kept[] = {{3, 0, 0}, {0, -2, 0}, {0, 0, 4}};
  for (uint32_t k = 0; k < 3; ++k) set_box(h, k + 1, {-5, 0, -5}, {5, 0, 5}, WANDER_BOX_HEADING, 2, kept[k]);
  step(150);
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(v(h).boxes[k + 1].count, 0);
    EXPECT_EQ(v(h).boxes[k + 1].direction[0], kept[k].x);
    EXPECT_EQ(v(h).boxes[k + 1].direction[1], kept[k].y);
    EXPECT_EQ(v(h).boxes[k + 1].direction[2], kept[k].z);
  }
}

// An item whose timer has passed changes state now and then: a resting one wakes to walking or
// running; each change of a moving one sets the next timer ahead of the clock: walking to running
// 2000 ms, walking to resting 1500 ms, running to walking 2500 ms.
TEST_F(WanderTest, AStateChangeSetsTheItemsTimerAheadOfTheClock) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-500, 0, -500}, {500, 10, 500}, WANDER_BOX_STEER, 3);
  step();
  ASSERT_FALSE(items(h).empty());
  const uint32_t it = items(h)[0];
  std::set<std::pair<uint8_t, uint8_t>> seen;
  for (int n = 0; n < 3000 && seen.size() < 5; ++n) {
    const uint8_t from = static_cast<uint8_t>(n % 3);
    item(it).clip = from;
    item(it).position = {0, 0, 0};
    item(it).birth_ms = 0;  // passed
    step();
    const uint8_t to = item(it).clip & 3;
    if (to == from) continue;
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    seen.insert({from, to});
    if (from == 0) continue;  // a resting item's next timer is ours to choose
    if (from == 2) {
      EXPECT_EQ(to, 1);
    }
    const int32_t ahead = static_cast<int32_t>(item(it).birth_ms - static_cast<uint32_t>(game_clock_ms()));
    EXPECT_EQ(ahead, from == 2 ? 2500 : to == 2 ? 2000 : 1500);
  }
  EXPECT_EQ(seen.size(), 5u) << "every change was seen, and no other";
}

// A box with the heading bit: all its items walk along the box direction (not normalised: length
// 2 moves them twice a unit's distance) and turn round at its edge; a box with neither bit lets
// them leave.
TEST_F(WanderTest, HeadingItemsWalkAlongTheDirectionAndTurnRoundAtTheEdge) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-5, 0, -5}, {5, 0, 5}, WANDER_BOX_HEADING, 3, {0, 0, 2});
  set_box(h, 1, {-5, 0, 20}, {5, 0, 30}, 0x2, 3);
  v(h).radius = 100;
  step();
  EXPECT_EQ(states(h, 0), (std::array<int, 4>{0, 3, 0, 0}));
  uint32_t heading = 0, free_one = 0;
  for (uint32_t it : items(h)) ((item(it).user_word & 0xF) == 0 ? heading : free_one) = it;
  ASSERT_NE(heading, 0u);
  ASSERT_NE(free_one, 0u);
  for (uint32_t it : items(h))
    if ((item(it).user_word & 0xF) == 0) {
      EXPECT_FLOAT_EQ(std::fabs(item(it).rotation.m[2][2]), 2.0f);
      EXPECT_EQ(item(it).rotation.m[2][0], 0.0f) << "nothing across the direction";
    }
  EXPECT_EQ(v(h).boxes[0].direction[0], 0.0f) << "a direction away from zero is kept as it is";
  // Put the item at the far edge facing out: the next step moves it out and turns it round.
  item(heading).rotation.m[2][2] = 2.0f;
  item(heading).position = {0, 0, 4.5f};
  item(heading).clip = 1;
  item(heading).birth_ms = 0xFFFFFFFFu;  // no state change
  const float speed = w().speed1[item(heading).user_word >> 4];
  step();
  EXPECT_FLOAT_EQ(item(heading).position.z, 4.5f + 2 * speed);
  EXPECT_FLOAT_EQ(item(heading).rotation.m[2][2], -2.0f) << "turned round, keeping its length";
  // On an edge of the box, walking along it, the item is still inside: it keeps its facing.
  struct Edge {
    Vec3 at;
    float fx, fz;
  };
  for (const Edge& e : {Edge{{5, 0, 0}, 0, 2}, Edge{{-5, 0, 0}, 0, 2}, Edge{{0, 0, 5}, 2, 0}, Edge{{0, 0, -5}, 2, 0}}) {
    item(heading).position = e.at;
    item(heading).rotation.m[0][2] = e.fx;
    item(heading).rotation.m[2][2] = e.fz;
    step();
    EXPECT_EQ(item(heading).rotation.m[0][2], e.fx) << e.at.x << " " << e.at.z;
    EXPECT_EQ(item(heading).rotation.m[2][2], e.fz) << e.at.x << " " << e.at.z;
  }
  // Each speed variant walks at its own speed, the last one (4) too.
  ASSERT_NE(w().speed1[3], w().speed1[4]);
  for (const uint32_t variant : {4u, 0u, 3u}) {
    item(heading).user_word = variant << 4;  // box 0
    item(heading).position = {0, 0, 0};
    item(heading).rotation.m[0][2] = 0.0f;
    item(heading).rotation.m[2][2] = 2.0f;
    item(heading).clip = 1;
    item(heading).birth_ms = 0xFFFFFFFFu;
    step();
    EXPECT_FLOAT_EQ(item(heading).position.z, 2 * w().speed1[variant]) << variant;
  }
  // The item of the box with neither bit goes on out of its box.
  item(free_one).position = {0, 0, 29.9f};
  item(free_one).clip = 2;
  item(free_one).birth_ms = 0xFFFFFFFFu;
  item(free_one).rotation.m[1][2] = 0.5f;  // climbing as it goes
  const float before = item(free_one).rotation.m[2][2];
  const float fast = w().speed2[item(free_one).user_word >> 4];
  step();
  EXPECT_EQ(item(free_one).rotation.m[2][2], before);
  EXPECT_FLOAT_EQ(item(free_one).position.y, 0.5f * fast);
}

// A resting item (clip 0) and one in the fourth clip (3) are left as they stand outside a heading
// box: only walking and running items are turned round.
TEST_F(WanderTest, OnlyMovingItemsAreTurnedRoundOutsideTheirBox) {
  const uint32_t target = spawn({.position = {0, 0, 0}});
  const uint32_t h = make_volume();
  v(h).target = target;
  set_box(h, 0, {-5, 0, -5}, {5, 0, 5}, WANDER_BOX_HEADING, 3, {0, 0, 2});
  v(h).radius = 100;
  step();
  ASSERT_FALSE(items(h).empty());
  const uint32_t it = items(h)[0];
  struct Case {
    uint8_t clip;
    float facing_after;
  };
  for (const Case c : {Case{3, 2.0f}, Case{0, 2.0f}, Case{1, -2.0f}, Case{2, -2.0f}}) {
    SCOPED_TRACE(int{c.clip});
    item(it).position = {0, 0, 7.5f};  // beyond the far edge, facing out
    item(it).rotation.m[2][2] = 2.0f;
    item(it).clip = c.clip;
    item(it).birth_ms = 0xFFFFFFFFu;  // no state change
    step();
    EXPECT_EQ(item(it).clip, c.clip);
    EXPECT_FLOAT_EQ(item(it).rotation.m[2][2], c.facing_after);
  }
}

// An item that left a steering box off the origin turns towards a point inside the box: its new
// facing, followed from where it stands, crosses the box.
TEST_F(WanderTest, AnItemThatLeftASteeringBoxTurnsBackIntoIt) {
  const uint32_t h = steering_box_volume(12);
  ASSERT_EQ(items(h).size(), 12u);
  // Each item outside on one side or another, walking away.
  const Vec3 outside[4] = {{96, 0, 203}, {114, 0, 201}, {104, 0, 195}, {108, 0, 211}};
  uint32_t n = 0;
  for (uint32_t it : items(h)) {
    const Vec3 at = outside[n++ % 4];
    item(it).position = at;
    item(it).clip = 1;
    item(it).birth_ms = 0xFFFFFFFFu;
  }
  step();
  n = 0;
  for (uint32_t it : items(h)) {
    SCOPED_TRACE(n++);
    const CrowdItem& c = item(it);
    const float fx = c.rotation.m[0][2], fz = c.rotation.m[2][2];
    // The ray's parameter range inside each slab of the box; they overlap ahead of the item.
    auto slab = [](float p, float f, float lo, float hi) {
      if (f == 0.0f) return p >= lo && p <= hi ? std::pair{-1e30f, 1e30f} : std::pair{1.0f, -1.0f};
      const float a = (lo - p) / f, b = (hi - p) / f;
      return std::pair{std::min(a, b), std::max(a, b)};
    };
    const auto [x0, x1] = slab(c.position.x, fx, 100, 110);
    const auto [z0, z1] = slab(c.position.z, fz, 200, 206);
    EXPECT_LE(std::max(x0, z0), std::min(x1, z1)) << c.position.x << " " << c.position.z << " facing " << fx << " " << fz;
    EXPECT_GT(std::min(x1, z1), 0.0f);
  }
}

// The point a steering box turns an item to: the box centre moved by (sx x hx x r2, sz x hz x r3),
// with three draws per item in turn and the signs from the first: (+, +) below 1/4, (-, +) below
// 1/2, (+, -) below 3/4, else (-, -). The first item's draw is set to fall in each quadrant; the
// box is off the origin and wider than deep, and each item stands level with the centre on one
// axis, so a flipped sign or a swapped half-size moves its new facing.
TEST_F(WanderTest, ASteeringBoxTurnsAnItemToARandomPointOfTheQuadrantItsDrawPicks) {
  const uint32_t h = steering_box_volume(3);
  const std::vector<uint32_t> its = items(h);
  ASSERT_EQ(its.size(), 3u);
  // The first draw of a counter value, and the first counter from `from` whose draw lies in [lo, hi).
  auto draw_at = [](uint32_t counter) {
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
    return random_float_c();
  };
  auto counter_for = [&](uint32_t from, float lo, float hi) {
    for (uint32_t k = from;; ++k)
      if (const F87 r = draw_at(k); r >= F87(lo) && r < F87(hi)) return k;
  };
  const Vec3 outside[3] = {{105, 0, 190}, {121, 0, 203}, {105, 0, 214}};
  const struct {
    float lo, hi, sx, sz;
  } quadrants[] = {{0, 0.25f, 1, 1}, {0.25f, 0.5f, -1, 1}, {0.5f, 0.75f, 1, -1}, {0.75f, 1, -1, -1}};
  const uint32_t start = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  for (const auto& q : quadrants) {
    SCOPED_TRACE(q.lo);
    for (size_t i = 0; i < 3; ++i) {
      item(its[i]).position = outside[i];
      item(its[i]).clip = 1;
      item(its[i]).birth_ms = 0xFFFFFFFFu;  // no state change: the turn makes the only draws
    }
    const uint32_t k = counter_for(start, q.lo, q.hi);
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, k);
    step();
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), k + 9);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const CrowdItem& c = item(its[i]);
      const uint32_t at = k + 3 * static_cast<uint32_t>(i);
      const float r1 = draw_at(at).to_float(), r2 = draw_at(at + 1).to_float(), r3 = draw_at(at + 2).to_float();
      const float sx = r1 < 0.25f ? 1.0f : r1 < 0.5f ? -1.0f : r1 < 0.75f ? 1.0f : -1.0f;
      const float sz = r1 < 0.5f ? 1.0f : -1.0f;
      if (i == 0) {
        EXPECT_EQ(sx, q.sx);
        EXPECT_EQ(sz, q.sz);
      }
      const float dx = 105 - c.position.x + sx * 5 * r2, dz = 203 - c.position.z + sz * 3 * r3;
      const float n = std::sqrt(dx * dx + dz * dz);
      EXPECT_NEAR(c.rotation.m[0][2], dx / n, 1e-4f);
      EXPECT_NEAR(c.rotation.m[2][2], dz / n, 1e-4f);
    }
  }
}

// The field full or nearly (box A's items, 20 in box C) and the target moved from A and C to C
// and B: the pass records the items B asked for and did not get as a shortfall, and the same
// update's item pass releases that many of A's (C's stay: the target is still near it); B fills
// at the next due pass. A box without the heading bit asks for a third resting (none of 2) and
// half the rest each running and walking.
TEST_F(WanderTest, AFullFieldRecyclesTheItemsOfABoxTheTargetLeft) {
  const struct {
    int32_t a_items;
    uint32_t b_flags;
    int32_t b_capacity, a_after, b_first;
  } cases[] = {{108, WANDER_BOX_HEADING, 20, 88, 0},  // none free: all twenty short
               {98, WANDER_BOX_HEADING, 20, 88, 10},  // ten free: ten made, ten short
               {108, WANDER_BOX_STEER, 2, 106, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a_items << " " << c.b_capacity);
    const uint32_t target = spawn({.position = {55, 0, 0}});
    const uint32_t h = make_volume();
    v(h).target = target;
    v(h).radius = 10;
    set_box(h, 0, {-50, 0, -50}, {50, 0, 50}, WANDER_BOX_HEADING, c.a_items, {0, 0, 0.001f});
    set_box(h, 1, {60, 0, -50}, {100, 0, 50}, WANDER_BOX_HEADING, 20, {0, 0, 0.001f});
    set_box(h, 2, {110, 0, -50}, {200, 0, 50}, c.b_flags, c.b_capacity, {0, 0, 0.001f});
    step();
    EXPECT_EQ(v(h).boxes[0].count, c.a_items);
    EXPECT_EQ(v(h).boxes[1].count, 20);
    body(target).position = {105, 0, 0};
    step(150);
    EXPECT_EQ(v(h).boxes[0].count, c.a_after) << "the shortfall's worth of A's released";
    EXPECT_EQ(v(h).boxes[1].count, 20) << "the box the target is near keeps its items";
    EXPECT_EQ(v(h).boxes[2].count, c.b_first) << "B takes what is free, and fills at the next due pass";
    EXPECT_EQ(v(h).shortfall, 0);
    step(150);
    EXPECT_EQ(v(h).boxes[2].count, c.b_capacity);
    EXPECT_EQ(v(h).boxes[0].count, c.a_after);
    destroy_object(h);
  }
}

// Level data: class version 1 carries no boxes; a capacity of 0 reads as 30 and one beyond the
// field's 128 items as 128; a direction near zero gets the longer horizontal axis of its box, a
// coin deciding its sign; the record's switch state is applied (off: the field hidden, no tick).
TEST_F(WanderTest, TheLevelReaderFillsInCapacityAndDirectionAndAppliesTheState) {
  auto record = [](int32_t class_version, uint32_t state, std::vector<std::pair<int32_t, Vec3>> boxes) {
    level::WanderVolume v{.class_version = class_version, .radius = 75.0f};
    for (size_t k = 0; k < boxes.size(); ++k)
      v.boxes.push_back({.max = {10, 5, k == 1 ? 10.0f : 20.0f},  // box 1 square in x and z
                         .direction = boxes[k].second,
                         .capacity = boxes[k].first,
                         .use_last_material = k == 2});
    return level::wander_volume({.name = "crowd", .switch_state = state}, v);
  };
  auto load = world_test::load_object_entry;
  const uint32_t old = load(record(1, 1, {}));
  ASSERT_NE(old, 0u);
  EXPECT_EQ(v(old).radius, 75.0f);
  EXPECT_EQ(v(old).boxes[0].flags, 0u);
  EXPECT_EQ(v(old).boxes[0].capacity, 30);

  // Version 2 is the first with boxes; version 6 adds the two stored words of each box, version 7
  // the material word after them.
  for (const int32_t version : {2, 5, 6}) {
    SCOPED_TRACE(version);
    level::WanderVolume six{.class_version = version, .radius = 75.0f};
    six.boxes = {{.max = {10, 5, 20}, .direction = {0, 0, 1}, .capacity = 7, .stored = {11, 13}, .use_last_material = 1},
                 {.max = {10, 5, 20}, .direction = {1, 0, 0}, .capacity = 9, .stored = {17, 19}}};
    const uint32_t s = load(level::wander_volume({.name = "crowd"}, six));
    ASSERT_NE(s, 0u);
    EXPECT_EQ(v(s).boxes[1].capacity, 9);
    EXPECT_EQ(v(s).boxes[1].stored[1], version >= 6 ? 19u : 0u);
    EXPECT_EQ(v(s).boxes[0].stored[0], version >= 6 ? 11u : 0x3F800000u);  // else the default 1.0
    EXPECT_EQ(v(s).boxes[0].use_last_material, 0u);
  }

  // Boxes 2 to 4 each have one component away from zero (z, then y, then x): all three are kept.
  const Vec3 kept[3] = {{0.00001f, 0, 0.5f}, {0, 0.25f, 0}, {-0.75f, 0, 0.00001f}};
  const uint32_t h =
      load(record(7, 2, {{0, {0, 0, 0}}, {100000, {0, 0, 0}}, {5, kept[0]}, {5, kept[1]}, {5, kept[2]}}));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(v(h).boxes[0].capacity, 30);
  EXPECT_EQ(v(h).boxes[1].capacity, 128) << "more than the field holds is cut";
  EXPECT_EQ(v(h).boxes[2].capacity, 5);
  EXPECT_EQ(v(h).boxes[2].use_last_material, 1u);
  EXPECT_EQ(v(h).boxes[0].direction[0], 0.0f);
  EXPECT_EQ(std::fabs(v(h).boxes[0].direction[2]), 1.0f) << "deeper than wide: along z";
  EXPECT_EQ(std::fabs(v(h).boxes[1].direction[2]), 1.0f) << "square: along z";
  for (uint32_t k = 2; k < 5; ++k) {
    SCOPED_TRACE(k);
    const float* d = v(h).boxes[k].direction;
    EXPECT_EQ(d[0], kept[k - 2].x) << "not near zero in every component: kept";
    EXPECT_EQ(d[1], kept[k - 2].y);
    EXPECT_EQ(d[2], kept[k - 2].z);
  }
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(h)).tick, 0u) << "off: no tick";
  EXPECT_EQ(guest_ref<CrowdInstance>(resource_record(v(h).field)).head.flags & 0x4, 0x4u);
  send_msg_11002(h, 0);  // toggled on
  EXPECT_EQ(v(h).base.head.switch_state, 1u);
  EXPECT_NE(guest_ref<InstanceHeader>(handle_record(h)).tick, 0u);
  int proxies = 0;
  for_each_live_instance(WORLD_GROUP, PROXY_CLASS, [&](uint32_t) { ++proxies; });
  EXPECT_EQ(proxies, 0) << "no proxies outside editing";

  // Off the origin the box's extents are differences: a box reaching from z -20 to -2 is deeper
  // than its 12 across, one 40 across wider than its 18 deep. A component on the band's bound is
  // not near zero.
  level::WanderVolume far{.radius = 75.0f};
  far.boxes = {{.min = {0, 0, -20}, .max = {12, 5, -2}},
               {.min = {-30, 0, -20}, .max = {10, 5, -2}},
               {.min = {0, 0, 0}, .max = {10, 5, 20}, .direction = {NEAR_ZERO_HI(), 0, 0}},
               {.min = {0, 0, 0}, .max = {10, 5, 20}, .direction = {0, NEAR_ZERO_LO(), 0}}};
  const uint32_t f = load(level::wander_volume({.name = "far crowd"}, far));
  ASSERT_NE(f, 0u);
  EXPECT_EQ(v(f).boxes[0].direction[0], 0.0f);
  EXPECT_EQ(std::fabs(v(f).boxes[0].direction[2]), 1.0f) << "deeper than wide: along z";
  EXPECT_EQ(std::fabs(v(f).boxes[1].direction[0]), 1.0f) << "wider than deep: along x";
  EXPECT_EQ(v(f).boxes[1].direction[2], 0.0f);
  EXPECT_EQ(v(f).boxes[2].direction[0], NEAR_ZERO_HI());
  EXPECT_EQ(v(f).boxes[2].direction[2], 0.0f);
  EXPECT_EQ(v(f).boxes[3].direction[1], NEAR_ZERO_LO());
  EXPECT_EQ(v(f).boxes[3].direction[2], 0.0f);
}

// In editing each box with flags has a proxy at its floor's centre (named by its number, mode 6,
// not turned); moving the proxy moves the box with it. A box without flags has none, and outside
// editing a proxy's move leaves the box alone.
// A box is read out only while in use: its corners, flags and direction then, and nothing written
// for an unused box, a box past the last (whatever the words after the boxes hold) or a volume
// that is gone.
TEST_F(WanderTest, ABoxIsReadOutOnlyWhileInUse) {
  const uint32_t h = make_volume();
  set_box(h, 3, {-4, 2, 7}, {9, 5, 12}, 6, 2, {0.6f, 0, -0.8f});
  set_box(h, 4, {1, 1, 1}, {2, 2, 2}, 0, 3);
  const uint32_t next = make_volume();  // the words past the last box: the start of its slot
  ASSERT_NE(resolve_handle(next), 0u);
  const uint32_t box = scratch_, flags = scratch_ + 24, direction = scratch_ + 28;
  const auto clear = [&] { std::memset(g2h(scratch_), 0xAB, 40); };
  const auto untouched = [&] {
    for (uint32_t i = 0; i < 40; ++i)
      if (guest_read<uint8_t>(scratch_ + i) != 0xAB) return false;
    return true;
  };
  clear();
  ASSERT_EQ(world24_get_box(h, 3, box, flags, direction), 1u);
  const Box got = guest_read<Box>(box);
  EXPECT_EQ(got.min[0], -4.0f);
  EXPECT_EQ(got.min[2], 7.0f);
  EXPECT_EQ(got.max[1], 5.0f);
  EXPECT_EQ(got.max[2], 12.0f);
  EXPECT_EQ(guest_read<uint32_t>(flags), 6u);
  EXPECT_EQ(guest_read<float>(direction), 0.6f);
  EXPECT_EQ(guest_read<float>(direction + 8), -0.8f);
  for (const uint32_t k : {4u, WANDER_BOXES, WANDER_BOXES + 1}) {
    SCOPED_TRACE(k);
    clear();
    EXPECT_EQ(world24_get_box(h, k, box, flags, direction), 0u);
    EXPECT_TRUE(untouched());
  }
  destroy_object(h);
  ASSERT_EQ(resolve_handle(h), 0u);
  clear();
  EXPECT_EQ(world24_get_box(h, 3, box, flags, direction), 0u);
  EXPECT_TRUE(untouched());
}

TEST_F(WanderTest, InEditingABoxsProxyStandsOnItsFloorAndMovesTheBox) {
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t h = make_volume();
  set_box(h, 1, {10, 2, 20}, {30, 6, 40}, 1, 5);
  world24_make_proxy(h, 0);  // no flags: no proxy
  // Past the last box there is no box, whatever the words after the boxes hold (here the start
  // of a second volume's slot).
  const uint32_t next = make_volume();
  ASSERT_NE(resolve_handle(next), 0u);
  const uint32_t past =
      resolve_handle(h) + static_cast<uint32_t>(offsetof(WanderVolumeBody, boxes) + WANDER_BOXES * sizeof(WanderBox) +
                                                offsetof(WanderBox, flags));
  ASSERT_NE(guest_read<uint32_t>(past), 0u) << "a word where a box past the last would keep its flags";
  world24_make_proxy(h, WANDER_BOXES);
  world24_make_proxy(h, 1);
  std::vector<uint32_t> proxies;
  world_for_each_child(h, [&](uint32_t c) {
    if (handle_class(c) == PROXY_CLASS) proxies.push_back(c);
  });
  ASSERT_EQ(proxies.size(), 1u);
  const uint32_t proxy = proxies[0];
  const WorldObjectHead p = guest_read<WorldObjectHead>(resolve_handle(proxy));
  EXPECT_STREQ(p.name, "box 2");
  EXPECT_EQ(world10_get_mode(proxy), 6);
  EXPECT_EQ(p.position[0], 20.0f);
  EXPECT_EQ(p.position[1], 2.0f);
  EXPECT_EQ(p.position[2], 30.0f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(p.orientation[i], identity[i]) << i;
  GuestStackFrame frame;
  const uint32_t to = frame.alloc(12);
  guest_write(to, Vec3{25, 3, 28});
  group11_move_to_position(proxy, to);
  const WanderBox b = v(h).boxes[1];
  const float lo[3] = {15, 3, 18}, hi[3] = {35, 7, 38};  // moved by (5, 1, -2)
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(b.min[a], lo[a]) << a;
    EXPECT_EQ(b.max[a], hi[a]) << a;
  }
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  guest_write(to, Vec3{0, 0, 0});
  group11_move_to_position(proxy, to);
  EXPECT_EQ(v(h).boxes[1].min[0], 15.0f);
}

// A box's proxy needs three guest stack records (its place, its turn and its creation record):
// when any of them finds no room the box gets no proxy, none made from what lies at guest 0.
TEST_F(WanderTest, ABoxsProxyIsNotMadeWhenOneOfItsRecordsFindsNoStackRoom) {
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t h = make_volume();
  set_box(h, 2, {-40, 2, 20}, {-10, 6, 44}, 1, 5);
  for (uint32_t nth = 1; nth <= 3; ++nth) {
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      world24_make_proxy(h, 2);
      EXPECT_EQ(fail.failed(), 1u) << nth;
    }
    int proxies = 0;
    world_for_each_child(h, [&](uint32_t c) { proxies += handle_class(c) == PROXY_CLASS; });
    EXPECT_EQ(proxies, 0) << "record " << nth << " refused";
  }
  world24_make_proxy(h, 2);
  std::vector<uint32_t> proxies;
  world_for_each_child(h, [&](uint32_t c) {
    if (handle_class(c) == PROXY_CLASS) proxies.push_back(c);
  });
  ASSERT_EQ(proxies.size(), 1u) << "with room the proxy is made";
  EXPECT_EQ(guest_read<WorldObjectHead>(resolve_handle(proxies[0])).position[0], -25.0f);
  // Its mode adds no flags: they are those of a proxy made under the volume the same way.
  GuestStackFrame frame;
  const uint32_t record = world_creation_record(frame, "plain", 0, h, 0, 0);
  const uint32_t plain = create_object(WORLD_GROUP, PROXY_CLASS, record, sizeof(WorldObjectInitRecord));
  ASSERT_NE(resolve_handle(plain), 0u);
  EXPECT_EQ(guest_read<WorldObjectHead>(resolve_handle(proxies[0])).flags,
            guest_read<WorldObjectHead>(resolve_handle(plain)).flags);
}

}  // namespace
