// What shooters and occasions do with other entities: the intercept lead and the aim point with
// its decaying scatter, the alerts of the units around a point, and the sound cue.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/sound_cue.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/players.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();


class Aim : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    plant(FLOAT_FOUR_ADDR, 4.0f);
    plant(AIM_SCATTER_FACTOR_ADDR, 0.5f);
    shooter_ = spawn();
    target_ = spawn();
  }
  EntityBase& shooter() { return body(shooter_); }
  EntityBase& target() { return body(target_); }
  Vec3 intercept(const Vec3& origin, const Vec3* origin_velocity, float speed) {
    GuestStackFrame f;
    const uint32_t o = f.alloc(sizeof(Vec3)), v = f.alloc(sizeof(Vec3)), out = f.alloc(sizeof(Vec3));
    guest_write(o, origin);
    if (origin_velocity) guest_write(v, *origin_velocity);
    EXPECT_EQ(intercept_point(o, origin_velocity ? v : 0, resolve_handle(target_), speed, out), out);
    return guest_read<Vec3>(out);
  }
  Vec3 aim(float speed) {
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Vec3));
    guest_write(out, Vec3{-1, -1, -1});
    EXPECT_EQ(entity_compute_aim_point(resolve_handle(shooter_), resolve_handle(target_), speed, out), out);
    return guest_read<Vec3>(out);
  }
  uint32_t shooter_ = 0, target_ = 0;
};

void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// ---------------------------------------------------------------- intercept lead
TEST_F(Aim, TheLeadMeetsTheTargetOrFallsBackToThePointAimedAt) {
  const Vec3 P{10, 0, 0};
  struct Case {
    const char* what;
    Vec3 target_velocity, origin_velocity;
    float speed;
    Vec3 want;
  } cases[] = {
      {"both at rest, speed 0", {}, {}, 0, P},
      {"crossing: the root behind is dropped", {0, 0, 1}, {}, 2, {10, 0, std::sqrt(100.0f / 3)}},
      {"approaching faster than the shot: the smaller root", {-3, 0, 0}, {}, 1, {2.5f, 0, 0}},
      {"leaving faster than the shot: both roots behind", {3, 0, 0}, {}, 1, P},
      {"crossing faster than the shot: no real root", {0, 0, 3}, {}, 1, P},
      // a = 1, b = -20, c = 100: the discriminant is exactly zero and the double root 10 is taken.
      {"tangent: a discriminant of exactly zero", {-1, 2, 0}, {}, 2, {0, 20, 0}},
      {"as fast as the shot, approaching: the linear case", {-1, 0, 0}, {}, 1, {5, 0, 0}},
      {"as fast as the shot, leaving: a lead time below zero", {1, 0, 0}, {}, 1, P},
      {"the origin moves with the target", {0, 0, 1}, {0, 0, 1}, 2, P},
      // Relative to the origin the target crosses at 1, as in the crossing case above.
      {"the origin follows a faster crossing target", {0, 0, 3}, {0, 0, 2}, 2, {10, 0, std::sqrt(100.0f / 3)}},
      {"the origin follows a faster rising target", {0, 3, 0}, {0, 2, 0}, 2, {10, std::sqrt(100.0f / 3), 0}},
      // Relative to the origin the target recedes at 1: the lead time is 10, not the 10/3 of an
      // approach.
      {"the origin moves away from a target at rest", {}, {-1, 0, 0}, 2, {20, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target().reference_point = P;
    target().velocity = c.target_velocity;
    expect_near(intercept({0, 0, 0}, &c.origin_velocity, c.speed), c.want);
  }
  // Without an origin velocity the origin is at rest.
  target().velocity = {0, 0, 1};
  expect_near(intercept({0, 0, 0}, nullptr, 2), {10, 0, std::sqrt(100.0f / 3)});
}

// The linear case is taken only while |a| is below EPS: an a of exactly EPS is solved as a
// quadratic. With EPS 0.125 and the shot at rest, a is the relative speed squared; both cases
// below have b = -5 and c = 100, so the linear lead time is 20 while the quadratic has no root.
TEST_F(Aim, AnAOfExactlyEpsIsSolvedAsAQuadratic) {
  plant(FLOAT_EPSILON_ADDR, 0.125f);
  const Vec3 P{10, 0, 0};
  const struct {
    const char* what;
    Vec3 target_velocity;
    Vec3 want;
  } cases[] = {
      {"a = 0.078125, below EPS: the linear lead", {-0.25f, 0.125f, 0}, {5, 2.5f, 0}},
      {"a = 0.125, exactly EPS: no real root, the point aimed at", {-0.25f, 0.25f, 0}, P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    target().reference_point = P;
    target().velocity = c.target_velocity;
    expect_near(intercept({0, 0, 0}, nullptr, 0), c.want);
  }
}

// In the linear case (a target approaching at v along x, the shot at v's speed or at rest with
// v below EPS) both |b| and the lead time must exceed EPS, 0.125 here. At the shot's speed 1 a
// target 0.25 away is met at 0.125, exactly EPS, and falls back to the point aimed at; from 0.5
// away it is met at 0.25, a quarter further on. Approaching at 0.25 with the shot at rest (a =
// 0.0625), from 0.25 away b is exactly -EPS and the point aimed at comes back; from 0.5 away b is
// -0.25 and the lead time c / -b is 1; from 1 away it is 2.
TEST_F(Aim, TheLinearCaseFallsBackAtABOrALeadTimeOfExactlyEps) {
  plant(FLOAT_EPSILON_ADDR, 0.125f);
  const struct {
    float v, speed, distance, want;
  } cases[] = {{-1, 1, 0.25f, 0.25f},     {-1, 1, 0.5f, 0.25f},     {-1, 1, 1.5f, 0.75f},
               {-0.25f, 0, 0.25f, 0.25f}, {-0.25f, 0, 0.5f, 0.25f}, {-0.25f, 0, 1.0f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " " << c.distance);
    target().reference_point = {c.distance, 0, 0};
    target().velocity = {c.v, 0, 0};
    expect_near(intercept({0, 0, 0}, nullptr, c.speed), {c.want, 0, 0});
  }
}

// A root of exactly Z is not below Z. Under a double-precision control word, with a = 2^-46 (the
// target a hair faster than the shot, EPS below that), b = -2 and c = 2, the discriminant stored
// as a float is b * b, so t2 is exactly 0 and t1 is 2^47: both count, the smaller, 0, is taken,
// and a lead time of 0 falls back to the point aimed at.
TEST_F(Aim, ARootOfExactlyZeroIsTakenAndFallsBack) {
  plant(FLOAT_EPSILON_ADDR, std::ldexp(1.0f, -60));
  const float one_up = std::nextafter(1.0f, 2.0f);  // 1 + 2^-23
  target().reference_point = {-1, 1, 0};
  target().velocity = {one_up, std::ldexp(1.0f, -23), 0};
  const uint16_t cw = guest_regs().fpu_cw;
  guest_regs().fpu_cw = 0x027F;  // double precision, to nearest
  const Vec3 got = intercept({0, 0, 0}, nullptr, one_up);
  guest_regs().fpu_cw = cw;
  EXPECT_EQ(got.x, -1.0f);
  EXPECT_EQ(got.y, 1.0f);
  EXPECT_EQ(got.z, 0.0f);
}

TEST_F(Aim, ANaNAmongTheInputsFallsBackAsTheX87ComparesDo) {
  // A NaN velocity makes a and the discriminant NaN: the discriminant test sends it to the
  // fallback, so the point aimed at comes back whole rather than NaN.
  target().reference_point = {10, 2, 0};
  target().velocity = {NaN, 0, 0};
  const Vec3 got = intercept({0, 0, 0}, nullptr, 1);
  EXPECT_EQ(got.x, 10.0f);
  EXPECT_EQ(got.y, 2.0f);
  EXPECT_EQ(got.z, 0.0f);
}

// ---------------------------------------------------------------- aim point with scatter
class AimScatter : public Aim {
 protected:
  void SetUp() override {
    Aim::SetUp();
    guest_ref<ActorInfoRecord>(unit(shooter_)).preset = 2.0f;
    // The target's first axis is world z, its second world x.
    target().orientation = Mat3{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
    target().reference_point = P;
  }
  static constexpr Vec3 P{10, 0, 0};
};

TEST_F(AimScatter, AFreshShooterDrawsItsScatterAndDisplacesAlongTheTargetsAxes) {
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  const Vec3 got = aim(0);  // at rest, speed 0: the displaced point itself
  const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  EXPECT_EQ(after, counter + 2);  // one draw for each coefficient
  guest_write(RANDOM_COUNTER_2_ADDR, counter);
  const float a = (F87(2.0f) * random_float_d()).to_float();
  const float b = (((F87(2.0f) * random_float_c()) * F87(0.5f)) * F87(3.0f)).to_float();
  EXPECT_EQ(shooter().aim_scatter[0], a);
  EXPECT_EQ(shooter().aim_scatter[1], b);
  EXPECT_NE(a, 0.0f);
  expect_near(got, {10 + b, 0, a});
  EXPECT_EQ(shooter().aim_last_point.x, 10.0f);
}

TEST_F(AimScatter, TheScatterDecaysTowardsZeroAndIsRedrawnOnlyWhenDecayedAndTheTargetMoved) {
  shooter().aim_last_point = P;
  shooter().aim_scatter[0] = 1.2f;
  shooter().aim_scatter[1] = -0.7f;
  const float want[][2] = {{0.7f, -0.2f}, {0.2f, 0}, {0, 0}, {0, 0}};
  for (const auto& w : want) {  // the target stays put: never redrawn
    const Vec3 got = aim(0);
    EXPECT_NEAR(shooter().aim_scatter[0], w[0], 1e-6f);
    EXPECT_NEAR(shooter().aim_scatter[1], w[1], 1e-6f);
    expect_near(got, {10 + shooter().aim_scatter[1], 0, shooter().aim_scatter[0]});
  }
  // Moved, but A is still above the step after its decay: no redraw; the target is remembered.
  shooter().aim_scatter[0] = 1.2f;
  target().reference_point = {20, 0, 0};
  aim(0);
  EXPECT_NEAR(shooter().aim_scatter[0], 0.7f, 1e-6f);
  EXPECT_EQ(shooter().aim_last_point.x, 20.0f);
  // A move of exactly one unit on each axis is no move.
  target().reference_point = {21, 1, -1};
  aim(0);
  EXPECT_NEAR(shooter().aim_scatter[0], 0.2f, 1e-6f);
  // Moved and decayed: redrawn.
  target().reference_point = {30, 0, 0};
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  aim(0);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), counter + 2);
  EXPECT_NE(shooter().aim_scatter[0], 0.0f);
}

// A coefficient that decays onto the step (0.5 from either side) counts as decayed: with the
// target moved the scatter is redrawn; one a little above the step keeps it.
TEST_F(AimScatter, ACoefficientDecayedOntoTheStepCountsDecayed) {
  const struct {
    float a, b;
    bool redrawn;
  } cases[] = {
      {1.0f, 0.0f, true},   {-1.0f, 0.2f, true},   {0.0f, 1.0f, true},   {0.3f, -1.0f, true},
      {1.01f, 0.0f, false}, {0.0f, -1.01f, false}, {0.0f, 1.01f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    shooter().aim_last_point = P;
    target().reference_point = {30, 0, 0};
    shooter().aim_scatter[0] = c.a;
    shooter().aim_scatter[1] = c.b;
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    aim(0);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), counter + (c.redrawn ? 2u : 0u));
    target().reference_point = P;
  }
}

TEST_F(AimScatter, ANaNCoefficientStaysAndIsNeverCountedDecayed) {
  shooter().aim_scatter[0] = NaN;
  shooter().aim_scatter[1] = 0.3f;
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  aim(0);  // the target moved (a fresh shooter remembers the origin)
  EXPECT_TRUE(std::isnan(shooter().aim_scatter[0]));
  EXPECT_EQ(shooter().aim_scatter[1], 0.0f);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), counter);
}

TEST_F(AimScatter, PlayersAndShootersWithoutAUnitGetThePlainLead) {
  for (uint32_t flag : {0x8000u, 0x80000u, 0u}) {
    shooter().flags = flag;
    if (!flag) shooter().actor_info_index = -1;
    shooter().aim_scatter[0] = 0.3f;
    shooter().aim_last_point = {};
    const Vec3 got = aim(0);
    EXPECT_EQ(got.x, 10.0f) << flag;
    EXPECT_EQ(got.z, 0.0f) << flag;
    EXPECT_EQ(shooter().aim_scatter[0], 0.3f) << flag;  // untouched
    EXPECT_EQ(shooter().aim_last_point.x, 0.0f) << flag;
  }
}

TEST_F(AimScatter, TheLeadStartsFromTheDisplacedPoint) {
  shooter().aim_last_point = P;
  shooter().aim_scatter[0] = 0.4f;  // decays to 0 on this call
  shooter().aim_scatter[1] = 1.5f;  // decays to 1
  target().velocity = {0, 0, 1};
  shooter().position = {0, 0, 0};
  const Vec3 got = aim(2);
  // From (11, 0, 0), moving along z at 1, met by a shot of speed 2: 121 + t^2 = 4t^2.
  const float t = std::sqrt(121.0f / 3);
  expect_near(got, {11, 0, t});
}

TEST_F(Aim, ANullShooterWritesNothing) {
  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(Vec3));
  guest_write(out, Vec3{7, 7, 7});
  entity_compute_aim_point(0, resolve_handle(target_), 1, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 7.0f);
}

// ---------------------------------------------------------------- alerts
class Alerts : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
  }
  uint32_t placed(Vec3 at, int32_t side) {
    const uint32_t e = spawn({.position = at, .side = side});
    const uint32_t record = unit(e);
    // Every unit here has a definition of kind 7.
    if (actor_def_alloc(record)) actor_definition(static_cast<uint32_t>(guest_ref<ActorInfoRecord>(record).definition)).kind = 7;
    return e;
  }
  void alert(uint32_t source, Vec3 point, float radius, uint32_t value = 0x77) {
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(Vec3));
    guest_write(p, point);
    alert_units_in_radius(value, source, p, radius);
  }
  std::vector<uint32_t> alerted() const {
    std::vector<uint32_t> v;
    for (const DeliveredEvent& e : g_unit_events) v.push_back(e.owner);
    return v;
  }
};

TEST_F(Alerts, HostileUnitsWithinTheRadiusAreAlertedInRecordOrder) {
  const uint32_t source = placed({0, 0, 1}, 1);
  const uint32_t far = placed({0, 6, 0}, 3);
  const uint32_t on_sphere = placed({3, 4, 0}, 3);
  placed({1, 0, 0}, 1);  // same side
  placed({1, 0, 0}, 0);  // sides 0 and 1 are friends
  const uint32_t near = placed({0, 0, -2}, 2);
  (void)far;
  for (float radius : {5.0f, -5.0f}) {
    g_unit_events.clear();
    alert(source, {0, 0, 0}, radius);
    EXPECT_EQ(alerted(), (std::vector<uint32_t>{on_sphere, near})) << radius;
  }
  ASSERT_EQ(g_unit_events.size(), 2u);
  const DeliveredEvent& d = g_unit_events[0];
  EXPECT_EQ(d.source, 0x77u);  // the caller's value, handed on
  EXPECT_EQ(d.due_ms, 0u);     // at once, with argument 0
  EXPECT_EQ(d.event.kind, 3u);
  EXPECT_EQ(d.event.position.x, 0.0f);
  EXPECT_EQ(d.event.value_a, 4u);
  EXPECT_EQ(d.event.value_b, 7u);  // the unit's current kind
  EXPECT_EQ(d.event.value_c, 0u);
  // From the alerted unit towards the source, not normalised; the squared distance to the point.
  EXPECT_EQ(d.event.vector.x, -3.0f);
  EXPECT_EQ(d.event.vector.y, -4.0f);
  EXPECT_EQ(d.event.vector.z, 1.0f);
  EXPECT_EQ(g_unit_events[1].event.vector.z, 3.0f);  // from (0, 0, -2) to the source at z 1
  EXPECT_EQ(std::bit_cast<float>(d.event.value_d), 25.0f);
  EXPECT_EQ(d.event.active, 1u);
  // Radius 0: only a unit standing on the point.
  g_unit_events.clear();
  alert(source, {0, 0, -2}, 0);
  EXPECT_EQ(alerted(), std::vector<uint32_t>{near});
  EXPECT_EQ(g_unit_events[0].event.position.z, -2.0f);  // the alert's point, off the origin
}

TEST_F(Alerts, ADeadSourceAlertsNobodyAndAFullListStillHandsOn) {
  const uint32_t source = placed({0, 0, 0}, 1);
  const uint32_t u = placed({1, 0, 0}, 3);
  body(source).hit_points = 0;
  alert(source, {0, 0, 0}, 10);
  EXPECT_TRUE(g_unit_events.empty());
  body(source).hit_points = 10;
  // The unit's own event list full: no event is posted, the unit is still told (without one).
  GuestStackFrame f;
  const uint32_t v = f.alloc(sizeof(Vec3));
  guest_write(v, Vec3{});
  const int32_t list = body(u).actor_info_index;
  for (int i = 0; i < 50; ++i) ASSERT_NE(post_timed_event(9, v, 0, 0, 0, v, 0, list), 0u);
  alert(source, {0, 0, 0}, 10);
  ASSERT_EQ(g_unit_events.size(), 1u);
  EXPECT_EQ(g_unit_events[0].owner, u);
  EXPECT_EQ(g_unit_events[0].event.kind, 0u);
}

// ---------------------------------------------------------------- sound cue
class SoundCue : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    set_sound_off(1);  // the sound layer does nothing and reports ready, then ended
    plant<int32_t>(SOUND_CUE_STATE_ADDR, SOUND_CUE_IDLE);
    sound_cue_set_enabled(1);
    speaker_ = spawn();
  }
  void TearDown() override {
    set_sound_off(0);
    EntityTest::TearDown();
  }
  struct Cue {
    uint8_t occasions, limit, count, chance;
  };
  uint32_t table(const std::vector<Cue>& cues) {
    const uint32_t t = crt_calloc(cues.size() + 1, sizeof(SoundCueEntry));
    for (size_t i = 0; i < cues.size(); ++i) {
      SoundCueEntry& e = guest_ref<SoundCueEntry>(t + static_cast<uint32_t>(i * sizeof(SoundCueEntry)));
      // A table of a few entries: the index keeps to 16 bits, so its name fits the 8.3 field.
      std::snprintf(e.name, sizeof e.name, "CUE%u.WAV", static_cast<unsigned>(static_cast<uint16_t>(i)));
      e.occasions = cues[i].occasions;
      e.limit = cues[i].limit;
      e.count = cues[i].count;
      e.chance = cues[i].chance;
    }
    body(speaker_).speech_table = t;
    return t;
  }
  SoundCueEntry& cue(uint32_t t, uint32_t i) { return guest_ref<SoundCueEntry>(t + i * sizeof(SoundCueEntry)); }
  void trigger(uint32_t mask) { sound_cue_trigger_random(speaker_, resolve_handle(speaker_), mask); }
  int32_t state() { return guest_read<int32_t>(SOUND_CUE_STATE_ADDR); }
  void finish() {
    sound_cue_update();
    sound_cue_update();
  }
  uint32_t speaker_ = 0;
};

TEST_F(SoundCue, TheLeastPlayedAvailableEntryPlaysAndTheStateRunsItsCourse) {
  const uint32_t t = table({{1, 10, 3, 100}, {1, 10, 2, 100}, {2, 10, 0, 100}, {1, 0, 0, 100}});
  trigger(1);  // entry 2 lacks the bit, entry 3 has no plays: only entry 1 is least played
  EXPECT_EQ(cue(t, 1).count, 3u);
  EXPECT_EQ(cue(t, 0).count, 3u);
  EXPECT_EQ(state(), SOUND_CUE_REQUESTED);
  trigger(1);  // no second cue while one is under way
  EXPECT_EQ(cue(t, 0).count + cue(t, 1).count, 6u);
  sound_cue_update();
  EXPECT_EQ(state(), SOUND_CUE_PLAYING);
  sound_cue_update();
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  // Both at 3 now: over many occasions both play, and they stay level.
  for (int i = 0; i < 20; ++i) {
    trigger(1);
    finish();
    EXPECT_LE(std::abs(cue(t, 0).count - cue(t, 1).count), 1);
  }
  EXPECT_EQ(cue(t, 0).count, 10u);  // both reach their limit and stop
  EXPECT_EQ(cue(t, 1).count, 10u);
  EXPECT_EQ(cue(t, 3).count, 0u);
  // Mask 0 takes any entry with plays left, whatever its bits.
  trigger(0);
  EXPECT_EQ(cue(t, 2).count, 1u);
  // The table reset gives every entry its plays back and returns the end entry.
  EXPECT_EQ(sound_cue_table_reset(t), t + 4 * sizeof(SoundCueEntry));
  EXPECT_EQ(cue(t, 0).count + cue(t, 1).count + cue(t, 2).count, 0);
  EXPECT_EQ(sound_cue_table_reset(0), 0u);  // no table: nothing to reset
}

TEST_F(SoundCue, TheChanceDecidesOnTheFirstDrawAndTheStreamAdvancesAsItShould) {
  const uint32_t t = table({{1, 255, 0, 50}, {1, 255, 0, 50}, {1, 255, 0, 50}});
  int started = 0, refused = 0;
  for (int i = 0; i < 40; ++i) {
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const uint32_t pct = random_int() % 100;
    (void)random_int();
    guest_write(RANDOM_COUNTER_1_ADDR, counter);
    const int before = cue(t, 0).count + cue(t, 1).count + cue(t, 2).count;
    trigger(1);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 2);  // a cue was chosen
    const bool played = cue(t, 0).count + cue(t, 1).count + cue(t, 2).count == before + 1;
    EXPECT_EQ(played, pct <= 50) << pct;
    (played ? started : refused) += 1;
    finish();
  }
  EXPECT_GT(started, 0);
  EXPECT_GT(refused, 0);
  // Disabled: one draw and nothing else.
  sound_cue_set_enabled(0);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  trigger(1);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 1);
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
}

TEST_F(SoundCue, NothingStartsWithoutATableOrWhileASequenceRunsAndStopEndsACue) {
  table({{1, 5, 0, 100}});
  active_sequence() = 1;
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  active_sequence() = 0;
  body(speaker_).speech_table = 0;
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  table({{1, 5, 0, 100}});
  body(speaker_).hit_points = 0;  // a dead speaker says nothing
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  body(speaker_).hit_points = 1;
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_REQUESTED);
  sound_cue_stop();
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  sound_cue_stop();  // idle: stays idle
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
}

// While the first player's display shows a message no cue starts (the occasion's chance draw is
// still made); the display is the word the player object keeps at its element field.
uint32_t g_showing_display = 0;
uint32_t showing(uint32_t display) { return display != 0 && display == g_showing_display; }

TEST_F(SoundCue, NoCueStartsWhileTheFirstPlayersDisplayShowsAMessage) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  constexpr uint32_t DISPLAY = 0x0D15;
  guest_write<uint32_t>(resolve_handle(player) + player_field::ELEMENT, DISPLAY);
  player_object_handle(0) = player;
  auto& calls = entity_base_state().entity_upper_calls;
  const auto saved = calls.class10_message_showing;
  calls.class10_message_showing = &showing;
  table({{1, 5, 0, 100}});
  g_showing_display = DISPLAY;
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_IDLE);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 1);
  g_showing_display = 0;  // the message has gone
  trigger(1);
  EXPECT_EQ(state(), SOUND_CUE_REQUESTED);
  calls.class10_message_showing = saved;
  player_object_handle(0) = 0;
}

TEST_F(SoundCue, ATableWithoutItsEndEntryIsReadNoFurtherThanTheWalkLimit) {
  constexpr uint32_t N = 300;
  const uint32_t t = crt_calloc(N, sizeof(SoundCueEntry));
  for (uint32_t i = 0; i < N; ++i) {
    std::strcpy(cue(t, i).name, "A.WAV");
    cue(t, i).count = 1;
  }
  EXPECT_EQ(sound_cue_table_reset(t), t + 256 * sizeof(SoundCueEntry));
  EXPECT_EQ(cue(t, 255).count, 0u);
  EXPECT_EQ(cue(t, 256).count, 1u);
}

// Only the first 30 entries with plays left are candidates: a less played entry after them (here
// the 31st, and one behind an entry without plays) is never chosen, however often the occasion comes.
TEST_F(SoundCue, OnlyTheFirstThirtyAvailableEntriesAreCandidates) {
  std::vector<Cue> cues(30, Cue{1, 255, 1, 100});
  cues.insert(cues.begin() + 5, Cue{1, 0, 0, 100});  // no plays: not counted among the 30
  cues.push_back(Cue{1, 255, 0, 100});               // the 31st available entry, never played
  cues.push_back(Cue{1, 255, 0, 100});
  const uint32_t t = table(cues);
  for (int i = 0; i < 3; ++i) {
    trigger(1);
    EXPECT_EQ(state(), SOUND_CUE_REQUESTED);
    finish();
  }
  EXPECT_EQ(cue(t, 31).count, 0u);
  EXPECT_EQ(cue(t, 32).count, 0u);
  int played = 0;
  for (uint32_t i = 0; i < 31; ++i) played += cue(t, i).count;
  EXPECT_EQ(played, 30 + 3);
}

// The table ends at the first entry whose name is empty, whatever its other bytes; a name of one
// letter is a name.
TEST_F(SoundCue, AOneLetterNameIsAnEntryAndAnEmptyNameEndsTheTable) {
  const uint32_t t = table({{1, 5, 0, 100}, {1, 5, 0, 100}, {1, 5, 0, 100}});
  std::strcpy(cue(t, 0).name, "A");
  std::strcpy(cue(t, 1).name, "B");
  std::memcpy(cue(t, 2).name, "\0X.WAV", 7);  // a stale name behind the end's empty first byte
  for (int i = 0; i < 4; ++i) {
    trigger(1);
    EXPECT_EQ(state(), SOUND_CUE_REQUESTED);
    finish();
  }
  EXPECT_EQ(cue(t, 0).count, 2u);
  EXPECT_EQ(cue(t, 1).count, 2u);
  EXPECT_EQ(cue(t, 2).count, 0u);
  EXPECT_EQ(sound_cue_table_reset(t), t + 2 * sizeof(SoundCueEntry));
  // A table whose first name is empty is an empty table: the reset returns it and touches nothing.
  cue(t, 0).name[0] = 0;
  cue(t, 1).count = 2;
  EXPECT_EQ(sound_cue_table_reset(t), t);
  EXPECT_EQ(cue(t, 1).count, 2u);
}

}  // namespace
