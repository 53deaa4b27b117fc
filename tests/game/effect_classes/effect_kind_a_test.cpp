// The debris throwers (kind A): pieces made per instance slot from the class's list, bursts after
// the start delay within the emission window, pieces flying in closed form until their lifetime
// ends, and the object lingering, refusing outside destroys, then ending.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"

namespace {

constexpr uint32_t DEBRIS = 7;  // six pieces an object

class EffectKindA : public effect_test::PartListTest {
 protected:
  void SetUp() override {
    PartListTest::SetUp();
    part_list("spawnfx07_pieces", 3);
    guest_write<float>(GLOBAL_MOTION_FACTOR_ADDR, 1.0f);
    KindAParams& k = params();
    k.start_delay_ms = 50, k.emit_window_ms = 150, k.burst_interval_ms = 100, k.linger_ms = 300;
    k.burst_size = 4, k.piece_life_ms = 120;
    k.spin_base = {0, 0, 0}, k.spin_span = {0, 0, 0}, k.accel = {0, -20, 0};
    k.speed_base = 10.0f, k.speed_span = 0.0f, k.cone_angle = 0.0f;
    game_clock_ms() = 1000;
    message_clock_ms() = 1000;
  }
  KindAParams& params() {
    return guest_ref<KindAParams>(guest_ref<KindAClassData>(spawnfx_class_data(DEBRIS)).params[0]);
  }
  uint32_t throw_from_box(uint32_t slot = DEBRIS) {
    GuestStackFrame f;
    const uint32_t box = f.alloc(24);
    guest_write(box, Vec3{1, -2, 3});
    guest_write(box + 12, Vec3{3, 2, 9});
    return spawn_with_params(slot, 0, -1, 0, 0, 0, box);
  }
  bool drawn(uint32_t o, int i) { return (head(a(o).pieces[i].instance).flags & SCENE_NOT_DRAWN) == 0; }
  KindABody& a(uint32_t o) { return guest_ref<KindABody>(resolve_handle(o)); }
  int16_t state(uint32_t o) { return guest_read<InstanceHeader>(resolve_handle(o) - INSTANCE_HEADER_SIZE).state; }
  void tick(uint32_t ms) {
    game_clock_ms() = game_clock_ms() + static_cast<int32_t>(ms);
    update_all_objects();
  }
};

// The first burst after the start delay launches four of the six pieces, each from its own point
// of the box (the centre plus half its size times a draw), along the orientation's second row; in flight a
// piece is where the closed form puts it, and it ends (hidden, free again) at its lifetime.
TEST_F(EffectKindA, ABurstLaunchesPiecesThatFlyInClosedFormUntilTheirLifeEnds) {
  const uint32_t o = throw_from_box();
  ASSERT_NE(resolve_handle(o), 0u);
  ASSERT_EQ(a(o).piece_count, 6);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(a(o).pieces[i].instance, 0u);
    EXPECT_NE(head(a(o).pieces[i].instance).flags & SCENE_NOT_DRAWN, 0u);
  }
  tick(49);
  EXPECT_EQ(a(o).active_count, 0);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  tick(1);  // the start delay: the first burst
  EXPECT_EQ(a(o).active_count, 4);
  EXPECT_EQ(a(o).free_count, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a(o).pieces[i].ready, i < 4 ? 0 : 1);
  const KindAPiece p = a(o).pieces[1];
  EXPECT_NE(p.launch_position.x, a(o).pieces[0].launch_position.x);  // each its own point
  // Each piece's point: the box's centre (2, 0, 6) plus its half size (1, 2, 3) times the first
  // three of the piece's nine draws (then two for the cone, one for the speed, three for the spin).
  const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  EXPECT_EQ(after - counter, 4u * 9u);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    float r[3];
    for (float& d : r) d = random_float().to_float();
    for (int k = 0; k < 6; ++k) random_float();
    const Vec3 at = a(o).pieces[i].launch_position;
    EXPECT_NEAR(at.x, 2.0f + 1.0f * r[0], 1e-5f);
    EXPECT_NEAR(at.y, 0.0f + 2.0f * r[1], 1e-5f);
    EXPECT_NEAR(at.z, 6.0f + 3.0f * r[2], 1e-5f);
  }
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
  EXPECT_NEAR(p.launch_orientation.m[1][2], 1.0f, 1e-6f);  // flies up
  EXPECT_EQ(head(p.instance).flags & SCENE_NOT_DRAWN, 0u);

  tick(50);  // 0.05 time units after launch: up 10 x 0.05, less 20 x 0.05 x 0.05
  EXPECT_NEAR(head(p.instance).position.y, p.launch_position.y + 0.5f - 0.05f, 1e-4f);
  EXPECT_NEAR(head(p.instance).position.x, p.launch_position.x, 1e-5f);
  tick(70);  // 120 ms: the four end before the next burst could use them
  EXPECT_NE(head(p.instance).flags & SCENE_NOT_DRAWN, 0u);
}

// The window is inclusive (the burst at 150 ms after creation still launches); the next timer
// past it moves to lingering; outside destroys are refused meanwhile; the linger ends the object.
TEST_F(EffectKindA, TheObjectLingersAfterItsWindowRefusesDestroysAndThenEnds) {
  params().piece_life_ms = 1000;  // nothing ends: the counts show every launch
  const uint32_t o = throw_from_box();
  tick(50);
  EXPECT_EQ(a(o).active_count, 4);
  destroy_object(o);  // refused while emitting
  ASSERT_NE(resolve_handle(o), 0u);
  tick(100);  // 150 ms: the last burst of the window (two pieces left)
  EXPECT_EQ(a(o).active_count, 6);
  EXPECT_EQ(state(o), 0);
  tick(100);  // past the window: lingering, no burst
  EXPECT_EQ(state(o), 1);
  destroy_object(o);
  ASSERT_NE(resolve_handle(o), 0u);
  const uint32_t piece = a(o).pieces[0].instance;
  tick(299);
  ASSERT_NE(resolve_handle(o), 0u);
  tick(1);
  EXPECT_EQ(resolve_handle(o), 0u);
  EXPECT_NE(head(piece).flags & SCENE_NOT_DRAWN, 0u);  // hidden with the rest
}

// Every piece that ends in a tick shortens that tick's pass by one: of four pieces ending together
// (with two younger ones in flight behind them), the first three end and the fourth is not reached
// until the next tick. Each ended piece is free again, once.
TEST_F(EffectKindA, PiecesEndingInATickShortenItsPassAndAreFreedOnce) {
  const uint32_t o = throw_from_box();
  const auto draws = [] { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); };
  const uint32_t d0 = draws();
  tick(50);  // the first burst: pieces 0-3
  const uint32_t d1 = draws();
  tick(100);  // the second: pieces 4 and 5 (none left free)
  const uint32_t d2 = draws();
  ASSERT_EQ(a(o).active_count, 6);
  ASSERT_EQ(a(o).free_count, 0);
  // The second burst's two launches that found no free piece drew nothing from the random
  // stream: it drew for two pieces, half of what the first drew for four.
  EXPECT_GT(d1 - d0, 0u);
  EXPECT_EQ(2 * (d2 - d1), d1 - d0);
  tick(20);  // pieces 0-3 reach their lifetime
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a(o).pieces[i].ready, 1);
    EXPECT_FALSE(drawn(o, i));
  }
  EXPECT_EQ(a(o).pieces[3].ready, 0);
  EXPECT_TRUE(drawn(o, 3));
  EXPECT_EQ(a(o).active_count, 3);
  EXPECT_EQ(a(o).free_count, 3);
  tick(1);
  EXPECT_EQ(a(o).pieces[3].ready, 1);
  EXPECT_FALSE(drawn(o, 3));
  EXPECT_TRUE(drawn(o, 4));
  EXPECT_EQ(a(o).active_count, 2);
  EXPECT_EQ(a(o).free_count, 4);
}

// A list of one entry gives every piece its own copy of that entry; the entry itself, a template,
// is kept out of the draw and query trees.
TEST_F(EffectKindA, AListOfOneEntryGivesEveryPieceACopy) {
  const std::vector<uint32_t> parts = part_list("spawnfx08_pieces", 1);
  const uint32_t o = throw_from_box(8);
  EXPECT_EQ(scene_instance_get_flags(parts[0]), 0x10016u);
  ASSERT_EQ(a(o).piece_count, 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(a(o).pieces[i].instance, 0u);
    EXPECT_NE(a(o).pieces[i].instance, parts[0]);
    EXPECT_FALSE(drawn(o, i));
  }
}

// A burst that leaves a single piece in flight installs the tick that moves and ends it, and the
// tick goes once the piece has ended; a class whose list has no entries makes no pieces and
// launches nothing, but runs its states.
TEST_F(EffectKindA, OnePieceInFlightIsTickedAndAnEmptyListLaunchesNothing) {
  params().burst_size = 1;
  const uint32_t o = throw_from_box();
  tick(50);
  ASSERT_EQ(a(o).active_count, 1);
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(o) - INSTANCE_HEADER_SIZE).tick,
            spawnfx_a_callback_routine_word());
  const KindAPiece p = a(o).pieces[0];
  tick(50);
  EXPECT_NEAR(head(p.instance).position.y, p.launch_position.y + 0.5f - 0.05f, 1e-4f);
  tick(70);
  EXPECT_EQ(a(o).active_count, 0);
  EXPECT_FALSE(drawn(o, 0));
  // With no piece left in flight the tick is taken off again.
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(o) - INSTANCE_HEADER_SIZE).tick, 0u);

  part_list("spawnfx09_pieces", 0);
  const uint32_t empty = throw_from_box(9);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  const uint32_t missing = throw_from_box(10);  // its list did not load: no piece drawn
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter);
  for (const uint32_t o2 : {empty, missing}) {
    ASSERT_NE(resolve_handle(o2), 0u);
    for (int i = 0; i < a(o2).piece_count; ++i) EXPECT_EQ(a(o2).pieces[i].instance, 0u) << i;
  }
  tick(1000);
  EXPECT_EQ(a(empty).active_count, 0);
  EXPECT_EQ(state(empty), 1);  // past its window, lingering
}

// The pieces fly along the record's up axis (its orientation's second row), here +z; a message
// the thrower does not handle stays unanswered.
TEST_F(EffectKindA, PiecesFlyAlongTheRecordsUpAxis) {
  GuestStackFrame f;
  const uint32_t box = f.alloc(24), turn = f.alloc(sizeof(Mat3));
  guest_write(box, Vec3{1, -2, 3});
  guest_write(box + 12, Vec3{3, 2, 9});
  guest_write(turn, Mat3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}});
  const uint32_t o = spawn_with_params(DEBRIS, 0, -1, 0, 0, turn, box);
  EXPECT_EQ(send_message_word(MSG_LINK, 0, o, 1), 0u);
  tick(50);
  const KindAPiece p = a(o).pieces[0];
  EXPECT_NEAR(p.launch_orientation.m[2][2], 1.0f, 1e-6f);
  tick(50);  // 0.05 time units: 10 x 0.05 along +z; the fall stays on y
  EXPECT_NEAR(head(p.instance).position.z, p.launch_position.z + 0.5f, 1e-4f);
  EXPECT_NEAR(head(p.instance).position.y, p.launch_position.y - 0.05f, 1e-4f);
}

// The class data's thirteen references name the tuning values in their order, each at its own
// place in the record (the three vectors take three words each).
TEST_F(EffectKindA, TheClassDataReferencesEachTuningValueInOrder) {
  const KindAClassData c = guest_read<KindAClassData>(spawnfx_class_data(DEBRIS));
  const uint32_t at[13] = {offsetof(KindAParams, start_delay_ms),
                           offsetof(KindAParams, emit_window_ms),
                           offsetof(KindAParams, burst_interval_ms),
                           offsetof(KindAParams, linger_ms),
                           offsetof(KindAParams, burst_size),
                           offsetof(KindAParams, piece_life_ms),
                           offsetof(KindAParams, spin_base),
                           offsetof(KindAParams, spin_span),
                           offsetof(KindAParams, accel),
                           offsetof(KindAParams, speed_base),
                           offsetof(KindAParams, speed_span),
                           offsetof(KindAParams, reserved),
                           offsetof(KindAParams, cone_angle)};
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(c.params[i], c.params[0] + at[i]) << "value " << i;
  // Read through its reference, the acceleration is the one the thrower's pieces fall by.
  EXPECT_EQ(guest_read<Vec3>(c.params[8]).y, -20.0f);
}

// An up axis off the world axes, (0.6, 0.8, 0): the pieces fly along that row, its first
// component included, and not along a blend with the orientation's other rows (the third row
// here starts with -0.8).
TEST_F(EffectKindA, PiecesFlyAlongAnUpAxisOffTheWorldAxes) {
  GuestStackFrame f;
  const uint32_t box = f.alloc(24), turn = f.alloc(sizeof(Mat3));
  guest_write(box, Vec3{1, -2, 3});
  guest_write(box + 12, Vec3{3, 2, 9});
  guest_write(turn, Mat3{{{0, 0, 1}, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}}});
  const uint32_t o = spawn_with_params(DEBRIS, 0, -1, 0, 0, turn, box);
  tick(50);
  const KindAPiece p = a(o).pieces[0];
  EXPECT_NEAR(p.launch_orientation.m[0][2], 0.6f, 1e-5f);  // the flight direction, its third column
  EXPECT_NEAR(p.launch_orientation.m[1][2], 0.8f, 1e-5f);
  EXPECT_NEAR(p.launch_orientation.m[2][2], 0.0f, 1e-5f);
  tick(50);  // 0.05 time units at speed 10: 0.3 along x, 0.4 along y less the fall's 0.05
  EXPECT_NEAR(head(p.instance).position.x, p.launch_position.x + 0.3f, 1e-4f);
  EXPECT_NEAR(head(p.instance).position.y, p.launch_position.y + 0.4f - 0.05f, 1e-4f);
  EXPECT_NEAR(head(p.instance).position.z, p.launch_position.z, 1e-4f);
}

}  // namespace
