// The steering engine (behaviour class 10) and the family frame it stands on: attach routines of
// both kinds, set-up, the seek and avoidance terms, their weighted sum turned into control
// values, the arrival test, the sample history and the per-tick reports, on entities that do not
// move by themselves (no motion routine), ticked by the object framework's update.
#include <gtest/gtest.h>

#include <cmath>

#include "game/math/float_pool.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_on_report;
using entity_test::g_reports;
using motion_test::WALL_CATEGORY;

// Steering terms that answer with the force the test gave them, or not at all (leaving the
// term's old force in place).
struct FakeTerm {
  uint32_t answer = 1;
  Vec3 force{};
};
FakeTerm g_fake[2];
uint32_t fake_term(uint32_t handle, uint32_t i) {
  if (!g_fake[i].answer) return 0;
  guest_ref<Behaviour10Body>(resolve_handle(handle)).terms[i].force = g_fake[i].force;
  return g_fake[i].answer;
}
uint32_t fake_term_0(uint32_t handle) { return fake_term(handle, 0); }
uint32_t fake_term_1(uint32_t handle) { return fake_term(handle, 1); }

// A sphere test that destroys the object it names (code a sweep may run) and meets nothing.
uint32_t g_destroyed_in_sweep = 0;
void destroying_sphere_test(uint32_t, uint32_t, uint32_t) { destroy_object(g_destroyed_in_sweep); }

}  // namespace
GUEST_ROUTINE_SYNTHETIC(fake_term_0, cdecl);
GUEST_ROUTINE_SYNTHETIC(fake_term_1, cdecl);

namespace {

class SteeringEngine : public OwnerTest {
 protected:
  void SetUp() override {
    OwnerTest::SetUp();
    g_fake[0] = g_fake[1] = FakeTerm{};
  }
  static uint32_t record(const Behaviour10InitRecord& r) { return guest_copy(r); }
  static uint32_t vec(Vec3 v) { return guest_copy(v); }
  // A steering engine for `owner` to `target` with the avoidance term weighing 10.
  uint32_t attach_avoiding(uint32_t owner, Vec3 target) {
    Behaviour10InitRecord r = seek(owner, target);
    r.avoid_weight = 10;
    return attach10(r);
  }
};

TEST_F(SteeringEngine, AttachReplacesReinitialisesAndCreatesNothingForADeadOwner) {
  const uint32_t first = attach10(seek(owner_, {5, 0, 0}));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(slot0(owner_), first);
  // Replace: the held one is destroyed first (its destroy clears the slot), then the new one made.
  const uint32_t second = behaviour10_attach(first, record(seek(owner_, {6, 0, 0})));
  EXPECT_EQ(resolve_handle(first), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
  ASSERT_NE(second, 0u);
  // Re-init: a live held one of the class starts over in place with the new record.
  EXPECT_EQ(behaviour_attach_reinit(B10_CLASS, second, record(seek(owner_, {7, 0, 0})), sizeof(Behaviour10InitRecord)),
            second);
  EXPECT_EQ(b10(second).target.x, 7.0f);
  // ... one of another class is destroyed and a new one made.
  const uint32_t other = attach16(owner_, {1, 0, 0});
  const uint32_t third = behaviour_attach_reinit(B10_CLASS, other, record(seek(owner_, {8, 0, 0})),
                                                 sizeof(Behaviour10InitRecord));
  EXPECT_EQ(resolve_handle(other), 0u);
  ASSERT_NE(third, 0u);
  EXPECT_NE(third, other);
  // A dead owner: nothing is made, the held one survives.
  const uint32_t gone = another({0, 0, 0});
  destroy_object(gone);
  for (const uint32_t dead : {0u, gone}) {
    EXPECT_EQ(behaviour10_attach(third, record(seek(dead, {1, 0, 0}))), 0u);
    EXPECT_EQ(behaviour_attach_reinit(B10_CLASS, third, record(seek(dead, {1, 0, 0})), sizeof(Behaviour10InitRecord)), 0u);
    EXPECT_EQ(respawn_system_object16(third, record(seek(dead, {1, 0, 0}))), 0u);
    EXPECT_NE(resolve_handle(third), 0u);
  }
}

TEST_F(SteeringEngine, ABehaviourWorkingForAnotherReportsThereAndClearsOnlyItsReportTarget) {
  const uint32_t boss = another({50, 0, 0});
  body(owner_).behaviour_handles[0] = 0x1234;  // someone else's entry: the child leaves it alone
  Behaviour10InitRecord r = seek(owner_, {0, 0, 0});
  r.head.report_to = boss;
  const uint32_t child = behaviour10_attach(0, record(r));
  tick();

  // The owner stands on the target: the child reports arrival to its report target and, without
  // keep-alive, destroys itself first (the report's sender no longer resolves).
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].receiver, boss);
  EXPECT_EQ(g_reports[0].sender, child);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(resolve_handle(child), 0u);
  EXPECT_EQ(slot0(owner_), 0x1234u);
}

TEST_F(SteeringEngine, SetUpRaisesTheSeekWeightAndBoundsTheHistoryWindow) {
  const struct {
    float seek, avoid, seconds;
    float seek_weight;  // term 0 (0: the least seek weight, the shared epsilon)
    bool avoid_term;
    uint32_t window;
  } cases[] = {
      {0.5f, 0.0f, 0.0f, 0.5f, false, 1},        {0.0f, 2.0f, 1.0f, 0.0f, true, 30},
      {1e-5f, 1e-7f, 10.0f, 0.0f, true, 90},     {-3.0f, -1.0f, -1.0f, 0.0f, false, 90},
  };
  for (const auto& c : cases) {
    Behaviour10InitRecord r = seek(owner_, {3, 0, 4});
    r.seek_weight = c.seek;
    r.avoid_weight = c.avoid;
    r.history_seconds = c.seconds;
    const uint32_t h = attach10(r);
    SCOPED_TRACE(c.seek);
    const Behaviour10Body& b = b10(h);
    EXPECT_EQ(b.terms[0].active, 1u);
    EXPECT_EQ(b.terms[0].weight, c.seek_weight > K_FLOAT_EPSILON() ? c.seek_weight : K_FLOAT_EPSILON());
    EXPECT_EQ(b.terms[0].routine, behaviour10_motion_a_routine_word());
    EXPECT_EQ(b.terms[0].handle, h);
    EXPECT_EQ(b.terms[1].active, c.avoid_term ? 1u : 0u);
    EXPECT_EQ(b.terms[1].routine, c.avoid_term ? behaviour10_motion_b_routine_word() : 0u);
    EXPECT_EQ(b.history.window_length, c.window);
    EXPECT_EQ(b.history.decay, 0.9f);
    // A history of points: a buffer of vectors and no buffer of scalars (nothing for the release to free).
    EXPECT_NE(b.history.vec_samples, 0u);
    EXPECT_EQ(b.history.scalar_samples, 0u);
    EXPECT_EQ(b.previous_target.z, 4.0f);
    EXPECT_EQ(b.next_probe_ms, message_clock_ms() + 250);
  }
}

TEST_F(SteeringEngine, AReusedSlotKeepsItsHistoryButARingOutsideTheNewWindowStartsOver) {
  Behaviour10InitRecord r = seek(owner_, {400, 0, 0}, B10_SMOOTH_TARGET | B10_NO_ARRIVAL_CHECK);
  r.history_seconds = 1.0f;  // 30 samples
  const uint32_t a = attach10(r);
  for (int i = 0; i < 5; ++i) tick();
  const uint32_t samples = b10(a).history.vec_samples;
  const uint32_t slot_body = resolve_handle(a);
  EXPECT_EQ(b10(a).history.filled, 5u);
  // The same slot again (its destroyed object returned to the free list by the next update):
  // the buffer, its samples and the ring's place carry over.
  destroy_object(a);
  tick();
  r.target = {100, 0, 0};
  const uint32_t b = attach10(r);
  ASSERT_EQ(resolve_handle(b), slot_body);
  EXPECT_EQ(b10(b).history.vec_samples, samples);
  EXPECT_EQ(b10(b).history.filled, 5u);
  tick();
  // Six samples: five of 400 and the new 100, newest weighing 1 and each older 0.9 of the next.
  const float w = (1 - std::pow(0.9f, 6.0f)) / 0.1f;
  EXPECT_NEAR(b10(b).target.x, (100 + 400 * (w - 1)) / w, 0.01f);
  // A window shorter than the ring's place: the ring starts over instead of walking past it.
  r.history_seconds = 0.1f;  // 3 samples
  const uint32_t c = behaviour_attach_reinit(B10_CLASS, b, record(r), sizeof r);
  ASSERT_EQ(c, b);
  EXPECT_EQ(b10(c).history.window_length, 3u);
  EXPECT_EQ(b10(c).history.filled, 0u);
  tick();
  EXPECT_EQ(b10(c).target.x, 100.0f);
  EXPECT_EQ(b10(c).history.write_index, 0u);
  // A full ring set up again with the same window is kept whole.
  for (int i = 0; i < 4; ++i) tick();
  ASSERT_EQ(b10(c).history.filled, 3u);
  ASSERT_EQ(behaviour_attach_reinit(B10_CLASS, c, record(r), sizeof r), c);
  EXPECT_EQ(b10(c).history.filled, 3u);
  // A ring gone round (its place 1 of 3) set up with a window of 2: the place fits in the new
  // window but the samples held do not, and the ring starts over at the set-up.
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(b10(c).history.write_index, 1u);
  r.history_seconds = 0.07f;  // 2 samples
  ASSERT_EQ(behaviour_attach_reinit(B10_CLASS, c, record(r), sizeof r), c);
  EXPECT_EQ(b10(c).history.window_length, 2u);
  EXPECT_EQ(b10(c).history.filled, 0u);
  EXPECT_EQ(b10(c).history.write_index, 0u);
}

TEST_F(SteeringEngine, TheSampleHistoryWeighsNewestFirstAndWrapsItsRing) {
  const uint32_t h = crt_calloc(1, sizeof(SampleHistory));
  const uint32_t s = crt_calloc(1, 4), out = crt_calloc(1, 4);
  const struct {
    float decay, seconds;
    std::vector<float> pushes;
    float average;
  } cases[] = {
      {0.5f, 0.0f, {3, 7}, 7},                            // window 1: the newest alone
      {0.0f, 1.0f, {3, 7, 9}, 9},                         // decay 0: the newest alone
      {1.0f, 0.1f, {1, 2, 4, 8}, (2 + 4 + 8) / 3.0f},     // decay 1: the plain mean of the window
      {0.5f, 0.1f, {1, 2, 4, 8}, (8 + 0.5f * 4 + 0.25f * 2) / 1.75f},  // the fourth push overwrote place 0
      {2.0f, 0.1f, {5, 1}, (1 + 5) / 2.0f},               // decay above 1 is held at 1
  };
  for (const auto& c : cases) {
    sample_history_init(h, SAMPLE_KIND_SCALAR, c.decay, c.seconds, 8);
    for (float p : c.pushes) {
      guest_write(s, p);
      sample_history_push(h, s);
    }
    sample_history_average(h, out);
    EXPECT_FLOAT_EQ(guest_read<float>(out), c.average) << c.decay << " " << c.seconds;
    sample_history_release(h);
  }
  // A history of no capacity has a window of none: its average stays the set-up's 0.
  sample_history_init(h, SAMPLE_KIND_SCALAR, 0.5f, 1.0f, 0);
  ASSERT_EQ(guest_ref<SampleHistory>(h).window_length, 0u);
  guest_write(s, 3.0f);
  sample_history_push(h, s);
  guest_write(out, 3.0f);
  sample_history_average(h, out);
  EXPECT_EQ(guest_read<float>(out), 0.0f);
  sample_history_release(h);
  // A window shrunk below the samples held restarts the ring: the next average is the new sample's.
  sample_history_init(h, SAMPLE_KIND_SCALAR, 1.0f, 0.1f, 8);
  for (float p : {1.0f, 2.0f, 4.0f, 8.0f}) {
    guest_write(s, p);
    sample_history_push(h, s);
  }
  guest_ref<SampleHistory>(h).window_length = 2;
  guest_write(s, 5.0f);
  sample_history_push(h, s);
  sample_history_average(h, out);
  EXPECT_EQ(guest_read<float>(out), 5.0f);
  sample_history_release(h);
  // The Vec3 kind walks the same ring.
  const uint32_t v = crt_calloc(1, sizeof(Vec3));
  sample_history_init(h, SAMPLE_KIND_VEC3, 0.5f, 0.1f, 8);
  for (float p : {1.0f, 2.0f, 4.0f, 8.0f}) {
    guest_write(v, Vec3{p, -p, 2 * p});
    sample_history_push(h, v);
  }
  EXPECT_EQ(guest_ref<SampleHistory>(h).write_index, 0u);
  sample_history_average(h, v);
  const float mean = (8 + 0.5f * 4 + 0.25f * 2) / 1.75f;
  EXPECT_FLOAT_EQ(guest_read<Vec3>(v).x, mean);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(v).y, -mean);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(v).z, 2 * mean);
  // And restarts it the same way when its window shrinks below the samples held.
  guest_ref<SampleHistory>(h).window_length = 2;
  guest_write(v, Vec3{5, 6, 7});
  sample_history_push(h, v);
  EXPECT_EQ(guest_ref<SampleHistory>(h).filled, 1u);
  sample_history_average(h, v);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(v).x, 5.0f);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(v).z, 7.0f);
  sample_history_release(h);
}

// A history gives back only the ring its own kind took: a scalar one set up on a record that last
// held a Vec3 ring clears that old pointer, so its release frees nothing it does not own.
TEST_F(SteeringEngine, ASampleHistoryReleasesOnlyTheRingItsKindTook) {
  const uint32_t h = crt_calloc(1, sizeof(SampleHistory));
  const GuestHeapStats before = guest_heap_stats();
  for (uint32_t kind : {SAMPLE_KIND_VEC3, SAMPLE_KIND_SCALAR, SAMPLE_KIND_VEC3, SAMPLE_KIND_SCALAR}) {
    sample_history_init(h, kind, 0.5f, 0.1f, 4);
    EXPECT_EQ(guest_heap_stats().live_blocks, before.live_blocks + 1) << kind;
    sample_history_release(h);
    EXPECT_EQ(guest_heap_stats().live_blocks, before.live_blocks) << kind;
  }
  EXPECT_EQ(guest_heap_stats().bad_frees, before.bad_frees);
  EXPECT_EQ(guest_heap_stats().used_bytes, before.used_bytes);
  crt_free(h);
}

// Construction takes the history's ring and destruction gives it back, each answered with 1.
TEST_F(SteeringEngine, ConstructionAndDestructionTakeAndGiveBackTheHistorysRing) {
  const uint32_t h = attach10(seek(owner_, {5, 0, 0}));
  ASSERT_NE(h, 0u);
  const GuestHeapStats before = guest_heap_stats();
  EXPECT_EQ(send_message(MSG_DESTRUCT, 0, h, 0, 0), 1u);
  EXPECT_EQ(guest_heap_stats().live_blocks, before.live_blocks - 1);
  EXPECT_EQ(send_message(MSG_CONSTRUCT, 0, h, 0, 0), 1u);
  EXPECT_EQ(guest_heap_stats().live_blocks, before.live_blocks);
  destroy_object(h);
  EXPECT_EQ(guest_heap_stats().bad_frees, before.bad_frees);
}

TEST_F(SteeringEngine, TheArrivalTestCountsDistancePassingBrakingAndStopping) {
  const struct {
    const char* what;
    uint32_t flags;
    Vec3 position, velocity;
    Vec3 pass_vector;
    uint32_t braking;
    uint32_t result;
  } cases[] = {
      {"seek inside", 0, {0.5f, 0, 0}, {9, 0, 0}, {}, 0, 1},
      {"seek exactly at the radius", 0, {2, 0, 0}, {}, {}, 0, 0},
      {"seek at the radius, braking", 0, {2, 0, 0}, {}, {}, 1, 1},
      {"flee exactly at the radius", B10_FLEE, {2, 0, 0}, {}, {}, 0, 0},
      {"flee beyond", B10_FLEE, {2.5f, 0, 0}, {}, {}, 0, 1},
      {"passed at the pass length", B10_PASS_CHECK, {-3, 0, 0}, {}, {-3, 0, 0}, 0, 1},
      {"not passed on the near side", B10_PASS_CHECK, {3, 0, 0}, {}, {-3, 0, 0}, 0, 0},
      {"abreast of the target is not past it", B10_PASS_CHECK, {0, 0, 2.5f}, {}, {-3, 0, 0}, 0, 0},
      {"past it but beyond the pass length", B10_PASS_CHECK, {-3.5f, 0, 0}, {}, {-3, 0, 0}, 0, 0},
      {"arrive, still fast", B10_ARRIVE, {0.5f, 0, 0}, {0.6f, 0, 0}, {}, 0, 0},
      {"arrive, exactly at the stopping speed", B10_ARRIVE, {0.5f, 0, 0}, {0.5f, 0, 0}, {}, 0, 0},
      {"arrive, slow", B10_ARRIVE, {0.5f, 0, 0}, {0.4f, 0, 0}, {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Behaviour10InitRecord r = seek(owner_, {0, 0, 0}, c.flags | B10_KEEP_ALIVE);
    r.arrival_radius = 2;
    r.pass_vector = c.pass_vector;
    const uint32_t h = attach10(r);
    b10(h).braking = c.braking;
    body(owner_).position = c.position;
    body(owner_).velocity = c.velocity;
    body(owner_).drive_forward = 0.7f;
    g_reports.clear();
    EXPECT_EQ(behaviour10_check_arrival(h), c.result);
    EXPECT_EQ(b10(h).arrived, c.result);
    EXPECT_EQ(g_reports.size(), c.result);
    const bool stopped = c.result && (c.flags & B10_ARRIVE);
    EXPECT_EQ(body(owner_).drive_forward, stopped ? 0.0f : 0.7f);
    EXPECT_EQ(b10(h).braking, stopped ? 0u : c.braking);
    // Once per arrival: a second test reports nothing more.
    EXPECT_EQ(behaviour10_check_arrival(h), c.result);
    EXPECT_EQ(g_reports.size(), c.result);
  }
  // A behaviour already gone: not there, and nothing written anywhere.
  const uint32_t gone = slot0(owner_);
  destroy_object(gone);
  fill_low_guest_page();
  EXPECT_EQ(behaviour10_check_arrival(gone), 0u);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(SteeringEngine, APlanarOwnerArrivesAboveItsTargetAndLeavingAndComingBackReportsAgain) {
  const uint32_t flat = mover({0, 0, 0}, motion_test::motion_class_block({.class_value = 1}));
  Behaviour10InitRecord r = seek(flat, {0, 40, 0}, B10_KEEP_ALIVE);
  const uint32_t h = attach10(r);
  EXPECT_EQ(behaviour10_check_arrival(h), 1u);
  body(flat).position.x = 5;
  EXPECT_EQ(behaviour10_check_arrival(h), 0u);
  body(flat).position.x = 0;
  EXPECT_EQ(behaviour10_check_arrival(h), 1u);
  EXPECT_EQ(g_reports.size(), 2u);
  // A target moved by the accessor clears the arrival; the same target again keeps it.
  behaviour10_set_target(h, vec({0, 40, 0}));
  EXPECT_EQ(b10(h).arrived, 1u);
  behaviour10_set_target(h, vec({0, 40, NAN}));
  EXPECT_EQ(b10(h).arrived, 0u);
}

TEST_F(SteeringEngine, TheSeekTermWantsTheClassSpeedTowardsOrAwayFromTheTarget) {
  // Forward limit 10 (the motion block), velocity (1, 0, 2).
  const struct {
    const char* what;
    uint32_t flags;
    Vec3 target;
    float boost;
    Vec3 desired;  // force + velocity
    uint32_t braking;
    Vec3 moved{};  // how far the target moved in the last update
  } cases[] = {
      {"far", 0, {0, 0, 40}, 0, {0, 0, 10}, 0},
      {"on the target", 0, {0, 0, 0}, 0, {0, 0, 0}, 0},
      {"flee", B10_FLEE, {30, 0, 40}, 0, {-6, 0, -8}, 0},
      {"boost", 0, {0, 0, 40}, 1, {0, 0, 10 * 1.0f}, 0},  // the motion block's boost factor is 1
      {"arrive at half the radius", B10_ARRIVE, {0, 0, 1}, 0, {0, 0, 5}, 0},
      {"arrive beyond the radius", B10_ARRIVE, {0, 0, 3}, 0, {0, 0, 10}, 0},
      {"seek inside the radius: no slowing without arrive", 0, {0, 0, 1}, 0, {0, 0, 10}, 0},
      // Inside the radius a target moving away faster than the slowed speed sets the pace; at
      // exactly the radius the owner is not inside it: full speed, no pace taken.
      {"arrive inside the radius behind a faster target", B10_ARRIVE, {0, 0, 1}, 0, {0, 0, 20}, 0, {0, 0, 20}},
      {"arrive at exactly the radius", B10_ARRIVE, {0, 0, 2}, 0, {0, 0, 10}, 0, {0, 0, 20}},
      {"stop too late to brake gently", B10_ARRIVE | B10_STOP, {0, 0, 0.6f}, 0, {0, 0, 0}, 1},
      {"stop in time", B10_ARRIVE | B10_STOP, {0, 0, 40}, 0, {0, 0, 10}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = attach10(seek(owner_, c.target, c.flags));
    b10(h).arrival_radius = 2;
    b10(h).previous_target = {c.target.x - c.moved.x, c.target.y - c.moved.y, c.target.z - c.moved.z};
    body(owner_).velocity = {1, 0, 2};
    body(owner_).full_drive = c.boost;
    ASSERT_EQ(behaviour10_motion_a(h), 1u);
    const Vec3 f = b10(h).terms[0].force;
    EXPECT_NEAR(f.x + 1, c.desired.x, 1e-5f);
    EXPECT_NEAR(f.y, c.desired.y, 1e-5f);
    EXPECT_NEAR(f.z + 2, c.desired.z, 1e-5f);
    EXPECT_EQ(b10(h).braking, c.braking);
    // Once braking, the force only cancels the velocity (the velocity of now, in the seek term's
    // own force; the avoidance term's is left alone).
    if (c.braking) {
      b10(h).target = {0, 0, 40};
      body(owner_).velocity = {3, 0, -1};
      b10(h).terms[1].force = {7, 8, 9};
      behaviour10_motion_a(h);
      EXPECT_EQ(b10(h).terms[0].force.x, -3.0f);
      EXPECT_EQ(b10(h).terms[0].force.z, 1.0f);
      EXPECT_EQ(b10(h).terms[1].force.x, 7.0f);
      EXPECT_EQ(b10(h).terms[1].force.z, 9.0f);
    }
  }
  // Stopping short of the target (within half the class size): an owner creeping at exactly the
  // least speed counts as standing and does not brake; a little faster, it brakes.
  for (const float speed : {K_FLOAT_EPSILON(), 2 * K_FLOAT_EPSILON()}) {
    const uint32_t h = attach10(seek(owner_, {0, 0, 0.2f}, B10_ARRIVE | B10_STOP));
    body(owner_).velocity = {0, 0, speed};
    ASSERT_EQ(behaviour10_motion_a(h), 1u);
    EXPECT_EQ(b10(h).braking, speed > K_FLOAT_EPSILON() ? 1u : 0u) << speed;
  }
}

// A planar owner seeks across the plane: a target 5 above and (6, 8) across is wanted at the full
// class speed (10) straight across; an owner free in height wants it along the whole line.
TEST_F(SteeringEngine, APlanarOwnersSeekTermLeavesOutTheTargetsHeight) {
  // The desired velocity (force + velocity) of an owner at (2, 0, -3) moving at (1, 0, 2).
  auto desired = [&](uint32_t owner) {
    body(owner).position = {2, 0, -3};
    body(owner).velocity = {1, 0, 2};
    const uint32_t h = attach10(seek(owner, {8, 5, 5}, 0));
    EXPECT_EQ(behaviour10_motion_a(h), 1u);
    const Vec3 f = b10(h).terms[0].force;
    return Vec3{f.x + 1, f.y, f.z + 2};
  };
  const float k = 10 / std::sqrt(125.0f);
  const Vec3 free = desired(owner_);
  EXPECT_NEAR(free.x, 6 * k, 1e-5f);
  EXPECT_NEAR(free.y, 5 * k, 1e-5f);
  EXPECT_NEAR(free.z, 8 * k, 1e-5f);
  // A planar owner, made last: its class block leaves the fixture owner unresolvable.
  const Vec3 flat = desired(mover({2, 0, -3}, motion_test::motion_class_block({.class_value = 1})));
  EXPECT_NEAR(flat.x, 6, 1e-5f);
  EXPECT_NEAR(flat.y, 0, 1e-5f);
  EXPECT_NEAR(flat.z, 8, 1e-5f);
}

// A planar owner's sweep starts raised by half its class size and a quarter (0.75 for size 1):
// its sphere (radius 1) meets a wall whose foot is at 1.6 and passes over one whose top is at
// -0.5.
TEST_F(SteeringEngine, APlanarOwnersAvoidanceSweepStartsRaised) {
  const uint32_t flat = mover({0, 0, 0}, motion_test::motion_class_block({.class_value = 1}));
  body(flat).velocity = {0, 0, 4};
  const uint32_t h = attach_avoiding(flat, {0, 0, 50});
  const struct {
    const char* what;
    float centre_y;
    bool met;
  } cases[] = {{"above the plane", 2.3f, true}, {"below the plane", -1.2f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t w = wall({3, 0.7f, 0.5f}, {0, c.centre_y, 4});
    EXPECT_EQ(behaviour10_motion_b(h) != 0, c.met);
    scene_instance_set_category_mask(w, 0);
  }
}

TEST_F(SteeringEngine, TheSumWeighsOnlyTheTermsThatAnswerAndTheControlsAreClampedFractions) {
  const uint32_t h = attach10(seek(owner_, {0, 0, 10}));
  Behaviour10Body& b = b10(h);
  b.terms[0] = {1, 3.0f, {}, fake_term_0_routine_word(), h};
  b.terms[1] = {1, 1.0f, {}, fake_term_1_routine_word(), h};
  const uint32_t out = vec({9, 9, 9});
  // Both answer: (3 x (4, 0, 0) + 1 x (0, 8, -4)) / 4.
  g_fake[0].force = {4, 0, 0};
  g_fake[1].force = {0, 8, -4};
  behaviour10_sum_terms(h, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 3.0f);
  EXPECT_EQ(guest_read<Vec3>(out).y, 2.0f);
  EXPECT_EQ(guest_read<Vec3>(out).z, -1.0f);
  // A term that does not answer adds neither its old force nor its weight.
  g_fake[1].answer = 0;
  behaviour10_sum_terms(h, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 4.0f);
  EXPECT_EQ(guest_read<Vec3>(out).y, 0.0f);
  // None answers: no change, the controls express the owner's own velocity.
  g_fake[0].answer = 0;
  behaviour10_sum_terms(h, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 0.0f);
  // Only the four terms are called: the words after them (the flags, the targets) name no routine.
  b10(h).flags = B10_KEEP_ALIVE | B10_BOOST;
  b10(h).previous_target = {2, 7, -3};
  const uint64_t unresolved = icall_unresolved_count();
  behaviour10_sum_terms(h, out);
  EXPECT_EQ(icall_unresolved_count(), unresolved);

  // A behaviour whose owner is gone calls no term and leaves the output as it was.
  const uint32_t other = another({4, 0, 4});
  const uint32_t orphan = behaviour10_attach(0, record(seek(other, {0, 0, 10})));
  b10(orphan).terms[0] = {1, 1.0f, {}, fake_term_0_routine_word(), orphan};
  g_fake[0] = {1, {5, 6, 7}};
  destroy_object(other);
  ASSERT_NE(resolve_handle(orphan), 0u);
  guest_write(out, Vec3{9, 8, 7});
  behaviour10_sum_terms(orphan, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 9.0f);
  EXPECT_EQ(guest_read<Vec3>(out).y, 8.0f);
  EXPECT_EQ(guest_read<Vec3>(out).z, 7.0f);

  // Controls: limits forward 10, reverse 4, up 5, side 6 (the motion block); identity axes.
  const uint32_t orientation = crt_calloc(1, sizeof(Mat3));
  guest_write(orientation, motion_test::identity3());
  const struct {
    Vec3 velocity, steer;
    float forward, side, up;
  } cases[] = {
      {{0, 0, 5}, {0, 0, 0}, 0.5f, 0, 0},
      {{3, 2.5f, 0}, {0, 0, -2}, -0.5f, 0.5f, 0.5f},  // backwards: the reverse limit
      {{0, 0, 50}, {-60, -20, 0}, 1.0f, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    body(owner_).velocity = c.velocity;
    guest_write(out, c.steer);
    behaviour10_apply_controls(h, orientation, out);
    EXPECT_EQ(body(owner_).drive_forward, c.forward);
    EXPECT_EQ(body(owner_).drive_lateral, c.side);
    EXPECT_EQ(body(owner_).drive_vertical, c.up);
  }
  // A limit at or below zero never divides: its control value is 0, the others are divided.
  const struct {
    float forward_limit, side_limit, up_limit, forward, side, up;
  } limits[] = {
      {0, -1, 5, 0, 0, 0.4f},  // forward 0 (the first shared float)
      {-1, 0, 5, 0, 0, 0.4f},
      {10, 6, 0, 0.5f, 0.5f, 0},
  };
  for (const auto& c : limits) {
    motion_test::class_float(block(), &EntityClassBlock::forward_speed_max) = c.forward_limit;
    motion_test::class_float(block(), &EntityClassBlock::lateral_speed_max) = c.side_limit;
    motion_test::class_float(block(), &EntityClassBlock::vertical_speed_max) = c.up_limit;
    body(owner_).velocity = {3, 2, 5};
    guest_write(out, Vec3{});
    behaviour10_apply_controls(h, orientation, out);
    EXPECT_EQ(body(owner_).drive_forward, c.forward) << c.forward_limit << " " << c.side_limit << " " << c.up_limit;
    EXPECT_EQ(body(owner_).drive_lateral, c.side) << c.forward_limit << " " << c.side_limit << " " << c.up_limit;
    EXPECT_FLOAT_EQ(body(owner_).drive_vertical, c.up) << c.forward_limit << " " << c.side_limit << " " << c.up_limit;
  }
  // A behaviour already gone writes no control value anywhere.
  destroy_object(h);
  fill_low_guest_page();
  body(owner_).drive_forward = 0.25f;
  behaviour10_apply_controls(h, orientation, out);
  EXPECT_EQ(body(owner_).drive_forward, 0.25f);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(SteeringEngine, TheTickBoundsForwardReportsWorldExitAndABlockedWayAndBoostsAPursuit) {
  // Forward bound: the seek wants full speed ahead, max_speed allows 0.25.
  Behaviour10InitRecord r = seek(owner_, {0, 0, 50}, B10_KEEP_ALIVE);
  r.max_speed = 0.25f;
  const uint32_t h = attach10(r);
  tick();
  EXPECT_EQ(body(owner_).drive_forward, 0.25f);
  EXPECT_EQ(g_reports.size(), 0u);
  // A target outside the world box shrunk by the margin (400): {0, 0} on every tick with
  // keep-alive. Only the upper z side comes within the margin of the target (z 50): 451 leaves it
  // inside, 449 outside.
  b10(h).flags |= B10_WORLD_MARGIN;
  set_world_bounds({-500, -500, -500}, {500, 500, 451});
  tick();
  EXPECT_EQ(g_reports.size(), 0u);
  set_world_bounds({-500, -500, -500}, {500, 500, 449});
  tick();
  tick();
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[1].kind, 0u);
  EXPECT_EQ(g_reports[1].outcome, 0u);
  // Without keep-alive the report ends it.
  b10(h).flags &= ~B10_KEEP_ALIVE;
  tick();
  EXPECT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
  set_world_bounds({-1000, -1000, -1000}, {1000, 1000, 1000});

  // Blocked way: a wall between owner and target; the probe runs every 250 ms and fails the way
  // once it has been blocked for 750 ms.
  wall({5, 5, 0.5f}, {0, 0, 20});
  const uint32_t p = attach10(seek(owner_, {0, 0, 50}, B10_PROBE_BLOCKED | B10_KEEP_ALIVE));
  const uint32_t start = message_clock_ms();
  g_reports.clear();
  while (g_reports.empty() && message_clock_ms() - start < 2000) tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_GE(message_clock_ms() - start, 750u);
  EXPECT_LE(message_clock_ms() - start, 750u + 250u + 33u);
  EXPECT_EQ(b10(p).blocked, 1u);

  // Boost: a target moving away ahead faster than half the forward limit (10 per second), far
  // beyond the radius, with the owner driving forward.
  const uint32_t chase = attach10(seek(owner_, {0, 0, 60}, B10_BOOST | B10_KEEP_ALIVE));
  b10(chase).previous_target = {0, 0, 59.5f};  // 0.5 a tick: 15 per second
  tick();
  EXPECT_EQ(body(owner_).full_drive, 1.0f);
  EXPECT_EQ(b10(chase).previous_target.z, 60.0f);
  tick();  // the target stands still now
  EXPECT_EQ(body(owner_).full_drive, 0.0f);
  // The same pursuit with the target no farther than the arrival radius (2.5) gets no boost: at
  // exactly the radius none, a little beyond it the boost.
  for (const float z : {2.5f, 2.6f}) {
    const uint32_t close = attach10(seek(owner_, {0, 0, z}, B10_BOOST | B10_KEEP_ALIVE | B10_NO_ARRIVAL_CHECK));
    b10(close).arrival_radius = 2.5f;
    b10(close).previous_target = {0, 0, z - 0.5f};
    tick();
    EXPECT_EQ(body(owner_).full_drive, z > 2.5f ? 1.0f : 0.0f) << z;
  }
}

// The pursuit boost needs a target faster than half the forward limit: with a limit of 30, a
// target moving exactly 15 per second (0.5 a tick) is not fast enough; 18 per second is.
TEST_F(SteeringEngine, APursuitAtExactlyHalfTheForwardLimitGetsNoBoost) {
  motion_test::class_float(block(), &EntityClassBlock::forward_speed_max) = 30;
  for (const float step : {0.5f, 0.6f}) {
    const uint32_t chase = attach10(seek(owner_, {0, 0, 60}, B10_BOOST | B10_KEEP_ALIVE));
    b10(chase).previous_target = {0, 0, 60 - step};
    tick();
    EXPECT_EQ(body(owner_).full_drive, step > 0.5f ? 1.0f : 0.0f) << step;
  }
}

// The world-box test face by face: a target exactly on a face of the box shrunk by the margin is
// inside, one a unit beyond it outside; a coordinate that is not a number passes its tests.
TEST_F(SteeringEngine, ATargetOnAShrunkFaceOfTheWorldBoxIsInside) {
  const float lo[3] = {-1000, -900, -800}, hi[3] = {1100, 1200, 1300};
  const Vec3 centre{50, 150, 250};
  set_world_bounds({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
  const uint32_t h = attach10(seek(owner_, centre, B10_KEEP_ALIVE | B10_NO_ARRIVAL_CHECK));
  for (const uint32_t flags : {0u, B10_WORLD_MARGIN}) {
    const float m = flags ? 400.0f : 0.0f;
    b10(h).flags = B10_KEEP_ALIVE | B10_NO_ARRIVAL_CHECK | flags;
    for (int axis = 0; axis < 3; ++axis) {
      for (const bool upper : {false, true}) {
        for (const float beyond : {0.0f, 1.0f, NAN}) {
          SCOPED_TRACE(testing::Message()
                       << "margin " << m << " axis " << axis << (upper ? " upper" : " lower") << " beyond " << beyond);
          float p[3] = {centre.x, centre.y, centre.z};
          const float face = upper ? hi[axis] - m : lo[axis] + m;
          p[axis] = std::isnan(beyond) ? beyond : upper ? face + beyond : face - beyond;
          b10(h).target = {p[0], p[1], p[2]};
          g_reports.clear();
          tick();
          EXPECT_EQ(g_reports.size(), beyond == 1.0f ? 1u : 0u);
        }
      }
    }
  }
}

TEST_F(SteeringEngine, AnArrivalThatEndsTheBehaviourStillRunsTheRestOfItsTickOnItsLastValues) {
  // The old target lies outside the world box: after its arrival report the old tick still
  // sends its {0, 0} (from the old, destroyed sender) but writes nothing into the slot's new
  // occupant.
  set_world_bounds({-1000, -1000, -1000}, {1000, 1000, 1000});
  const Vec3 outside{0, 0, 1200};
  body(owner_).position = outside;
  const uint32_t old = attach10(seek(owner_, outside));
  const uint32_t old_body = resolve_handle(old);
  uint32_t fresh = 0;
  g_on_report = [&](const entity_test::SeenReport& r) {
    if (r.outcome == 1 && !fresh) fresh = attach10(seek(owner_, {0, 0, 10}, B10_KEEP_ALIVE));
  };
  tick();
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(resolve_handle(old), 0u);
  EXPECT_NE(resolve_handle(fresh), old_body);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(g_reports[1].sender, old);
  EXPECT_EQ(g_reports[1].outcome, 0u);
  EXPECT_EQ(b10(fresh).target.z, 10.0f);
  EXPECT_EQ(b10(fresh).previous_target.z, 10.0f);
  EXPECT_EQ(b10(fresh).arrived, 0u);
  EXPECT_EQ(slot0(owner_), fresh);
}

// A kept behaviour whose blocked-way report makes its receiver put another in its slot ends its
// tick there: nothing of the rest of the tick lands on the new occupant or the owner.
TEST_F(SteeringEngine, ABlockedWayReportThatReplacesTheBehaviourEndsItsTick) {
  // Both failure reports of a behaviour that survives them (a blocked way, a target beyond the
  // world box): the owner's answer replaces it, and the rest of the old tick does not run on the
  // new behaviour's slot.
  wall({5, 5, 0.5f}, {0, 0, 20});
  for (const bool world_exit : {false, true}) {
    SCOPED_TRACE(world_exit ? "world exit" : "blocked way");
    set_world_bounds({-100, -100, -100}, {100, 100, world_exit ? 40.0f : 100.0f});
    const uint32_t flags = (world_exit ? 0 : B10_PROBE_BLOCKED) | B10_KEEP_ALIVE | B10_NO_ARRIVAL_CHECK;
    const uint32_t old = attach10(seek(owner_, {0, 0, 50}, flags));
    b10(old).blocked = 1;
    b10(old).next_probe_ms = message_clock_ms() + 10000;  // no probe: the way stays blocked
    uint32_t fresh = 0;
    g_on_report = [&](const entity_test::SeenReport& r) {
      if (r.outcome != 0 || fresh) return;
      fresh = attach10(seek(owner_, {0, 0, 10}, B10_KEEP_ALIVE | B10_NO_ARRIVAL_CHECK));
      b10(fresh).previous_target = {0, 0, 7};
      body(owner_).full_drive = 0.5f;
    };
    tick();
    g_on_report = nullptr;
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(resolve_handle(old), 0u);
    EXPECT_EQ(b10(fresh).previous_target.z, 7.0f);
    EXPECT_EQ(body(owner_).full_drive, 0.5f);
    destroy_object(fresh);
  }
}

// The obstacle in the way is another unit: one that gets out of the way sideways or moves on ahead
// at least half as fast is no reason to swerve; one standing, crossing into the way or no longer
// alive is avoided like a wall.
TEST_F(SteeringEngine, TheAvoidanceTermIgnoresAUnitMovingOutOfTheWay) {
  body(owner_).velocity = {0, 0, 4};
  const uint32_t other = another({-2.5f, 0, 8});
  wall({2, 3, 0.5f}, {-2.5f, 0, 8}, other);
  const uint32_t h = attach_avoiding(owner_, {0, 0, 50});
  const struct {
    const char* what;
    Vec3 velocity;
    float hit_points;
    bool avoided;
  } cases[] = {
      {"standing", {0, 0, 0}, 1000, true},
      {"ahead, as fast", {0, 0, 4}, 1000, false},
      // Exactly half the owner's speed (4) along its heading is fast enough; just under is not.
      {"ahead, exactly half as fast", {0, 0, 2}, 1000, false},
      {"ahead, a little under half as fast", {0, 0, 1.9f}, 1000, true},
      {"out of the way to the left", {-20, 0, 0}, 1000, false},
      // Sideways speed x the fraction of the sweep before the contact against the two sizes: the
      // edge lies between 3.5 and 3.75 per second here.
      {"out of the way to the left, just fast enough", {-4, 0, 0}, 1000, false},
      {"out of the way to the left, too slowly", {-3.25f, 0, 0}, 1000, true},
      {"into the way from the left", {20, 0, 0}, 1000, true},
      {"ahead, as fast, but dead", {0, 0, 4}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    body(other).velocity = c.velocity;
    body(other).hit_points = c.hit_points;
    b10(h).terms[1].force = {1, 1, 1};
    EXPECT_EQ(behaviour10_motion_b(h) != 0, c.avoided);
    if (!c.avoided) {
      EXPECT_EQ(b10(h).terms[1].force.x, 0.0f);
      EXPECT_EQ(b10(h).terms[1].force.z, 0.0f);
    }
  }
}

// Only the other unit's speed across the owner's heading on the ground counts as getting out of
// the way, never its climbing or falling: the owner heads along x here, the other stands 2.5 to
// its side beyond a wall and moves away sideways at the edge speeds of the test above.
TEST_F(SteeringEngine, AClimbingOrFallingUnitGetsOutOfTheWayByItsSidewaysSpeedAlone) {
  body(owner_).velocity = {4, 0, 0};
  const uint32_t other = another({8, 0, 2.5f});
  wall({0.5f, 3, 2}, {8, 0, 2.5f}, other);
  const uint32_t h = attach_avoiding(owner_, {50, 0, 0});
  const struct {
    Vec3 velocity;
    bool avoided;
  } cases[] = {
      {{0, 0, 4}, false}, {{0, 4, 4}, false}, {{0, -4, 4}, false}, {{0, -4, 3.25f}, true}, {{0, 4, 3.25f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity.y << " " << c.velocity.z);
    body(other).velocity = c.velocity;
    EXPECT_EQ(behaviour10_motion_b(h) != 0, c.avoided);
  }
}

TEST_F(SteeringEngine, TheAvoidanceTermSteersAroundAWallOrBrakesBeforeIt) {
  // The owner runs along its heading at 4 per second; a wall stands across its path on its left,
  // overlapping its sphere's path by half its size. Run heading +z (the wall on -x) and heading
  // +x (the same layout turned a quarter about y, the wall on +z), so that a sideways axis taken
  // from a wrong up vector shows.
  auto turn = [](bool turned, Vec3 v) { return turned ? Vec3{v.z, v.y, -v.x} : v; };
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "heading +x" : "heading +z");
    const Vec3 half = turn(turned, {2, 3, 0.5f});
    body(owner_).velocity = turn(turned, {0, 0, 4});
    wall({std::fabs(half.x), half.y, std::fabs(half.z)}, turn(turned, {-2.5f, 0, 8}));
    const uint32_t h = attach_avoiding(owner_, turn(turned, {0, 0, 50}));
    body(owner_).preferred_direction = turn(turned, {0, 0, 1});
    ASSERT_NE(behaviour10_motion_b(h), 0u);
    // Far contact: a sideways force of the class's side limit (6), away from the wall.
    const Vec3 f = b10(h).terms[1].force, want = turn(turned, {6, 0, 0});
    EXPECT_EQ(f.x, want.x);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(f.z, want.z);
    // The desired direction turned 30 % towards the away direction (back against the heading).
    EXPECT_LT(turned ? body(owner_).preferred_direction.x : body(owner_).preferred_direction.z, 1.0f);
    // Brake: along the velocity, growing with the approach (away . velocity is negative).
    b10(h).flags |= B10_AVOID_BRAKE;
    ASSERT_NE(behaviour10_motion_b(h), 0u);
    EXPECT_EQ(turned ? b10(h).terms[1].force.z : b10(h).terms[1].force.x, 0.0f);
    EXPECT_LT(turned ? b10(h).terms[1].force.x : b10(h).terms[1].force.z, 0.0f);
    // Nothing in the way: no force and no answer.
    body(owner_).velocity = turn(turned, {0, 0, -4});
    EXPECT_EQ(behaviour10_motion_b(h), 0u);
    EXPECT_EQ(b10(h).terms[1].force.x, 0.0f);
    EXPECT_EQ(b10(h).terms[1].force.z, 0.0f);
    destroy_object(h);
  }
}

// The sweep of the avoidance term may run code that destroys the behaviour itself: the term then
// answers nothing and writes nowhere (no force through a behaviour or an owner that is gone).
TEST_F(SteeringEngine, TheAvoidanceTermOfABehaviourDestroyedByItsSweepWritesNothing) {
  body(owner_).velocity = {0, 0, 4};
  const uint32_t w = wall({2, 3, 0.5f}, {-2.5f, 0, 8});
  const int32_t type = static_cast<int32_t>(w >> 16);
  const InstanceInterface kept = scene_state().table[type];
  InstanceInterface destroying = kept;
  destroying.sphere_test =
      dispatch_register_synthetic(&guest_adapter<&destroying_sphere_test, guest_conv_cdecl>, "destroying sweep");
  register_instance_interface(type, destroying);
  const uint32_t h = attach_avoiding(owner_, {0, 0, 50});
  g_destroyed_in_sweep = h;
  fill_low_guest_page();
  EXPECT_EQ(behaviour10_motion_b(h), 0u);
  EXPECT_EQ(resolve_handle(h), 0u) << "the sweep ran the destroying test";
  EXPECT_TRUE(low_guest_page_kept());
  register_instance_interface(type, kept);
}

// Either term of a behaviour whose owner is gone (its handle names a destroyed object) answers
// nothing and leaves the term's force as it was, even with a wall in the way.
TEST_F(SteeringEngine, EachTermOfABehaviourWhoseOwnerIsGoneAnswersNothing) {
  body(owner_).velocity = {0, 0, 4};
  wall({2, 3, 0.5f}, {-2.5f, 0, 8});
  const uint32_t gone = another({0, 0, 0});
  destroy_object(gone);
  for (const uint32_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const uint32_t h = attach_avoiding(owner_, {0, 0, 50});
    b10(h).head.owner = gone;
    b10(h).terms[i].force = {1, 2, 3};
    fill_low_guest_page();
    EXPECT_EQ(i ? behaviour10_motion_b(h) : behaviour10_motion_a(h), 0u);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_EQ(b10(h).terms[i].force.x, 1.0f);
    EXPECT_EQ(b10(h).terms[i].force.z, 3.0f);
    destroy_object(h);
  }
}

// A wall squarely ahead leaves no side to prefer (the away vector lies along the heading): the
// sideways force then takes the side axis itself, velocity x (0, 1, 0): -x for a heading +z.
TEST_F(SteeringEngine, AWallSquarelyAheadIsPassedOnTheSideAxisItself) {
  body(owner_).velocity = {0, 0, 4};
  wall({2, 3, 0.5f}, {0, 0, 8});
  const uint32_t h = attach_avoiding(owner_, {0, 0, 50});
  ASSERT_NE(behaviour10_motion_b(h), 0u);
  EXPECT_EQ(b10(h).terms[1].force.x, -6.0f);
  EXPECT_EQ(b10(h).terms[1].force.z, 0.0f);
}

// A contact within the near part of the sweep (a quarter of its 12 units) and at least twice the
// owner's size (1) away pushes back from the contact: the away vector (start - contact, here
// (0.5, 0, -0.876) from the wall's edge) times 1.5. One nearer than twice the size, or beyond the
// near part, steers sideways at the class's side limit (6) instead.
TEST_F(SteeringEngine, ANearContactPushesAwayUnlessCloserThanTwiceTheOwnersSize) {
  wall({2, 3, 0.5f}, {-2.5f, 0, 8});  // its edge at x -0.5, its face at z 7.5
  const uint32_t h = attach_avoiding(owner_, {0, 0, 50});
  const struct {
    float z;  // the owner's start: the contact lies 7.5 - 0.866 - z along the sweep
    bool push;
  } cases[] = {{4.0f, true}, {4.5f, true}, {4.8f, false}, {3.5f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    body(owner_).position = {0, 0, c.z};
    body(owner_).velocity = {0, 0, 4};
    ASSERT_NE(behaviour10_motion_b(h), 0u);
    const Vec3 f = b10(h).terms[1].force;
    EXPECT_FLOAT_EQ(f.x, c.push ? 0.75f : 6.0f);
    EXPECT_EQ(f.y, 0.0f);
    if (c.push) {
      EXPECT_NEAR(f.z, -1.314038f, 1e-5f);
    } else {
      EXPECT_EQ(f.z, 0.0f);
    }
  }
  destroy_object(h);
}

}  // namespace

// The blocked-way probe counts from its last clear probe: a way cleared within 750 ms is never
// reported. With keep-alive a way that stayed blocked is reported on every tick and the tick
// puts the next probe off each time, so the tick alone never lifts the block; a probe through
// behaviour10_probe_blocked that finds the way clear (the wall gone, or the target now behind the
// owner) lifts it and the reports stop.
TEST_F(SteeringEngine, TheProbeCountsFromItsLastClearWayAndAClearProbeLiftsTheBlock) {
  const uint32_t w = wall({5, 5, 0.5f}, {0, 0, 20});
  const Mat3 turn = head(w).rotation;
  const uint32_t p = attach10(seek(owner_, {0, 0, 50}, B10_PROBE_BLOCKED | B10_KEEP_ALIVE));
  const uint32_t start = message_clock_ms();
  g_reports.clear();
  for (int i = 0; i < 20; ++i) tick();  // 660 ms blocked: not yet long enough
  EXPECT_EQ(g_reports.size(), 0u);
  EXPECT_EQ(b10(p).blocked, 0u);
  EXPECT_EQ(b10(p).last_clear_ms, start);
  EXPECT_GT(b10(p).next_probe_ms, start + 660);
  // The wall moves off the line: the probes find the way clear.
  scene_instance_set_transform(w, turn, {40, 0, 20});
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_EQ(g_reports.size(), 0u);
  const uint32_t clear = b10(p).last_clear_ms;
  EXPECT_GE(clear, start + 1320 - 250);
  // Back in the way: the 750 ms count from the last clear probe.
  scene_instance_set_transform(w, turn, {0, 0, 20});
  while (g_reports.empty() && message_clock_ms() - clear < 2000) tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_GE(message_clock_ms() - clear, 750u);
  EXPECT_LE(message_clock_ms() - clear, 750u + 250u + 33u);
  // Latched: the target moves behind the owner, the wall goes, and still every tick reports,
  // putting the probe off each time.
  b10(p).target = {0, 0, -50};
  scene_instance_set_transform(w, turn, {40, 0, 20});
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(g_reports.size(), 4u);
  EXPECT_EQ(b10(p).blocked, 1u);
  EXPECT_EQ(b10(p).next_probe_ms, message_clock_ms() + 250);
  // Asked before the probe is due, the probe answers its last value without looking.
  EXPECT_EQ(behaviour10_probe_blocked(p, message_clock_ms() + 249), 1u);
  // The wall back in front: the target behind the owner leaves the way clear all the same.
  scene_instance_set_transform(w, turn, {0, 0, 20});
  const uint32_t due = message_clock_ms() + 250;
  EXPECT_EQ(behaviour10_probe_blocked(p, due), 0u);
  EXPECT_EQ(b10(p).last_clear_ms, due);
  EXPECT_EQ(b10(p).next_probe_ms, due + 250);
  g_reports.clear();
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_EQ(g_reports.size(), 0u);
  EXPECT_EQ(b10(p).blocked, 0u);
  // A handle that no longer resolves answers 0.
  const uint32_t gone = attach10(seek(owner_, {0, 0, 50}));
  destroy_object(gone);
  EXPECT_EQ(behaviour10_probe_blocked(gone, due + 1000), 0u);
}

// What the probe ray tests: instances between the owner and its target, but not the owner's own
// model, not one beyond the target, and not one whose categories all lie in the probe's ignore
// mask (0x1CBE4).
TEST_F(SteeringEngine, TheProbeRaySkipsTheOwnersModelAndIgnoredCategories) {
  const Vec3 target{3, 1, 50};
  const struct {
    const char* what;
    uint32_t category;  // of the box (0: no box)
    Vec3 box_at;
    Vec3 owner_at;  // the owner's position (its model stays at the origin)
    bool blocked;
  } cases[] = {
      {"a wall on the way", WALL_CATEGORY, {1.5f, 0.5f, 25}, {0, 0, 0}, true},
      {"an ignored category", 0x20, {1.5f, 0.5f, 25}, {0, 0, 0}, false},
      {"only ignored categories", 0x10004, {1.5f, 0.5f, 25}, {0, 0, 0}, false},
      {"one category not ignored", 0x21, {1.5f, 0.5f, 25}, {0, 0, 0}, true},
      {"a wall beyond the target", WALL_CATEGORY, {3, 1, 60}, {0, 0, 0}, false},
      {"the owner's own model on the way", 0, {}, {-3, -1, -50}, false},
      {"the target at the owner", WALL_CATEGORY, {3, 1, 50}, target, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t w = c.category ? wall({5, 5, 0.5f}, c.box_at) : 0;
    if (w) scene_instance_set_category_mask(w, c.category);
    body(owner_).position = c.owner_at;
    const uint32_t h = attach10(seek(owner_, target, B10_PROBE_BLOCKED));
    const uint32_t due = b10(h).last_clear_ms + 750;
    EXPECT_EQ(behaviour10_probe_blocked(h, due), c.blocked ? 1u : 0u);
    EXPECT_EQ(b10(h).last_clear_ms, c.blocked ? due - 750 : due);
    if (w) scene_instance_set_transform(w, head(w).rotation, {500, 0, 500});
  }
}
