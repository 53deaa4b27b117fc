// The bps particle systems: the type, the pool operations, the emission of one particle with its
// draws in order, growing streaks and their anchoring, the timed update, and collisions that cut,
// split and end streaks and tell the owner's callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/chosen_value.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "tests/game/effect_kinds/effect_fixture.h"
#include "tests/support/failing_allocation.h"

namespace effect_test {
namespace {

uint32_t draws_so_far() { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); }

// A system made in place with a pool of `capacity`, no gravity, its particles living a second.
uint32_t make_system(uint32_t flags, int32_t capacity = 8) {
  const uint32_t h = alloc_resource_slot(BPS_TYPE);
  ParticleSystem& s = guest_ref<ParticleSystem>(bps_of(h));
  s.flags = flags | PS_TRACK_BOUNDS;
  s.life_base_ms = 1000;
  s.acceleration = {0, 0, 0};
  bps_set_max_particles(h, capacity);
  return h;
}

TEST_F(EffectTest, ABpsRecordLoadsAndCopiesWithAPoolOfItsOwn) {
  EmitterData d;
  d.capacity = 20, d.flags = PS_STREAKS, d.colour_count = 9, d.end_size = 2, d.fade_in_ms = 70, d.trail_length = 3;
  LogCapture log;
  const uint32_t h = bps(d);
  ASSERT_NE(h, 0u);
  const ParticleSystem s = ps(h);
  EXPECT_EQ(s.max_particles, 20);
  EXPECT_EQ(s.colour_count, 8u);  // cut to the palette
  EXPECT_TRUE(log.contains("palette colours"));
  EXPECT_EQ(s.end_size, 2.0f);
  EXPECT_EQ(s.fade_in_ms, 70u);
  EXPECT_EQ(s.trail_length, 3.0f);
  EXPECT_EQ(s.head.flags, 0x12u);
  EXPECT_EQ(bps_footprint(h, bps_of(h), 0), sizeof(ParticleSystem) + 21 * sizeof(Particle));
  bps_emit(h, 0, vec({}), vec({}), 1.0f);
  const uint32_t copy = instantiate_resource(h);
  EXPECT_EQ(ps(copy).max_particles, 20);
  EXPECT_EQ(ps(copy).live_count, 0);
  EXPECT_NE(ps(copy).particles, ps(h).particles);
  EXPECT_FALSE(listed(copy));
  release_resource(copy);
  // A fresh system has no pool but counts the default capacity.
  const uint32_t fresh = alloc_resource_slot(BPS_TYPE);
  EXPECT_EQ(ps(fresh).particles, 0u);
  EXPECT_EQ(ps(fresh).material, 0u);
  EXPECT_EQ(bps_footprint(fresh, bps_of(fresh), 0), sizeof(ParticleSystem) + 51 * sizeof(Particle));
  release_resource(fresh);
}

// A record whose pool cannot be allocated is refused, for either kind, and the log says why.
TEST_F(EffectTest, ARecordWhosePoolCannotBeMadeIsRefused) {
  EmitterData d;
  d.capacity = 2000000;  // far beyond the guest heap
  for (const bool particle_system : {false, true}) {
    SCOPED_TRACE(particle_system);
    LogCapture log;
    EXPECT_EQ(particle_system ? bps(d) : effect(d), 0u);
    EXPECT_TRUE(log.contains("no memory for a pool of 2000000; refused"));
  }
}

// A record the heap cannot give leaves the slot without a payload, for either kind, at whichever
// allocation the make fails: nothing is written at guest 0, and the slot's release is quiet.
TEST_F(EffectTest, AnInstanceWithoutMemoryWritesNothingAtGuestZero) {
  std::vector<uint8_t> low(sizeof(ParticleSystem) + 64);
  std::memcpy(low.data(), g2h(0), low.size());
  std::vector<uint8_t> pattern(low.size());
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(0xA5 ^ i);
  for (const uint32_t type : {EFFECT_TYPE, BPS_TYPE}) {
    uint32_t heap_blocks = 0;
    {
      FailingGuestAllocation count(0, FailingGuestAllocation::Kind::Heap);
      release_resource(alloc_resource_slot(type));
      heap_blocks = count.seen();
    }
    ASSERT_GT(heap_blocks, 0u);
    for (uint32_t nth = 1; nth <= heap_blocks; ++nth) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", heap block " << nth);
      std::memcpy(g2h(0), pattern.data(), pattern.size());
      uint32_t h = 0;
      {
        FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
        h = alloc_resource_slot(type);
        EXPECT_EQ(fail.failed(), 1u);
      }
      EXPECT_EQ(std::memcmp(g2h(0), pattern.data(), pattern.size()), 0);
      if (h) {
        EXPECT_EQ(type == BPS_TYPE ? bps_of(h) : effect_of(h), 0u);
        release_resource(h);
      }
      EXPECT_EQ(std::memcmp(g2h(0), pattern.data(), pattern.size()), 0);
    }
  }
  std::memcpy(g2h(0), low.data(), low.size());
}

TEST_F(EffectTest, PoolOperationsAndTriggers) {
  const uint32_t h = make_system(0, 3);
  const ParticleSystem& s = ps(h);
  const uint32_t pool = s.particles;
  EXPECT_EQ(s.free_list, pool + sizeof(Particle));
  EXPECT_EQ(guest_ref<Particle>(pool + sizeof(Particle)).next, pool + 2 * sizeof(Particle));
  EXPECT_EQ(guest_ref<Particle>(pool + 3 * sizeof(Particle)).next, 0u);
  EXPECT_EQ(guest_ref<Particle>(pool).remaining_ms, -1);
  bps_set_max_particles(h, 3);
  EXPECT_EQ(ps(h).particles, pool) << "the same capacity keeps the allocation";
  // The definition swap takes the new reference before dropping the old.
  const uint32_t m = material(5);
  bps_set_definition(h, m);
  bps_set_definition(h, m);
  EXPECT_EQ(refs(m), 2);
  // Continuous triggers restart age and clocks; a burst system that has run keeps them.
  set_clock(4000);
  ps(h).age_ms = 99;
  ps(h).flags |= PS_STOPPED;
  bps_trigger(h);
  EXPECT_EQ(ps(h).age_ms, 0u);
  EXPECT_EQ(ps(h).last_emit_ms, 4000u);
  EXPECT_EQ(ps(h).flags & PS_STOPPED, 0u);
  EXPECT_TRUE(listed(h));
  ps(h).flags |= PS_BURST;
  ps(h).age_ms = 66;
  set_clock(5000);
  bps_trigger(h);
  EXPECT_EQ(ps(h).age_ms, 66u);
  EXPECT_EQ(ps(h).last_emit_ms, 4000u);
  EXPECT_NE(ps(h).flags & PS_BURST_PENDING, 0u);
  bps_restart(h);
  EXPECT_EQ(ps(h).age_ms, 0u);
  EXPECT_EQ(ps(h).last_emit_ms, 5000u);
  // A full pool: bps_emit returns the record and still lists the system.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bps_emit(h, 0, vec({}), vec({}), 1.0f), bps_of(h));
  EXPECT_EQ(ps(h).live_count, 3);
  Box box{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
  particle_min_max({1, 2, 3}, box);
  EXPECT_EQ(box.min[1], 2.0f);
  EXPECT_EQ(box.max[1], 2.0f);
  particle_min_max({NAN, 2, 4}, box);
  EXPECT_EQ(box.min[0], 1.0f);
  EXPECT_EQ(box.max[2], 4.0f);
  // A rebuild over the full pool frees every particle in place: the same allocation, the records
  // from 1 up free in array order and none live.
  bps_rebuild_free_list(bps_of(h));
  EXPECT_EQ(ps(h).particles, pool);
  EXPECT_EQ(ps(h).live_count, 0);
  EXPECT_EQ(ps(h).free_list, pool + sizeof(Particle));
  EXPECT_EQ(guest_ref<Particle>(pool).next, 0u);
  EXPECT_EQ(guest_ref<Particle>(pool + 2 * sizeof(Particle)).next, pool + 3 * sizeof(Particle));
  release_resource(h);
}

// A system with a live particle appends one record for bps_draw: particles stand in world
// coordinates, so the record's world matrix is the identity, whatever the record held before.
TEST_F(EffectTest, BpsDrawSubmitAppendsARecordWithTheIdentityWorld) {
  const uint32_t h = make_system(0, 3);
  const uint32_t view = create_render_view();
  RenderView& v = render_view_at(view);
  bps_draw_submit(h, view, 1, 0);
  EXPECT_EQ(v.counts[1], 0) << "no live particle, no record";
  bps_emit(h, 0, vec({}), vec({}), 1.0f);
  ps(h).head.draw_box = {{-1, -1, -1}, {1, 1, 1}};
  bps_draw_submit(h, view, 1, 0);  // the node lies wholly inside the view
  ASSERT_EQ(v.counts[1], 1);
  RenderListRecord& r = render_record_at(v.records[1]);
  EXPECT_EQ(r.draw, bps_draw_routine_word());
  EXPECT_EQ(r.instance, h);
  EXPECT_EQ(r.key, 50u);  // no material
  EXPECT_EQ(r.clip, 0x7Fu);
  EXPECT_EQ(r.sub_index, 0u);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const float w = r.world.m[i][j];
      EXPECT_EQ(w, i == j ? 1.0f : 0.0f) << i << " " << j;
    }
  // A handle that names no system any more submits nothing.
  const uint32_t gone = make_system(0, 3);
  release_resource(gone);
  ASSERT_EQ(bps_of(gone), 0u);
  bps_draw_submit(gone, view, 1, 0);
  EXPECT_EQ(v.counts[1], 1);
  destroy_render_view(view);
}

TEST_F(EffectTest, APoolOfOneIsQuietAndAPoolOfNoneHoldsOneAndSaysSo) {
  const uint32_t h = make_system(0, 4), e = alloc_resource_slot(EFFECT_TYPE);
  for (const int32_t count : {1, 0}) {
    SCOPED_TRACE(count);
    LogCapture log;
    bps_set_max_particles(h, count);
    EXPECT_EQ(ps(h).max_particles, 1);
    EXPECT_EQ(log.contains("particles has no room"), count < 1);
    EXPECT_FALSE(log.contains("names no particle system")) << "a system's own handle is not reported";
    effect_set_point_count(e, count);
    EXPECT_EQ(fx(e).point_capacity, 1);
    EXPECT_EQ(log.contains("points has no room"), count < 1);
  }
  // A handle of another kind is reported and changes nothing, not even the guest's first page
  // (where a record at 0 would be written).
  using Page = std::array<uint8_t, 4096>;
  const Page page = guest_read<Page>(0);
  {
    // A restart through it is reported once, as the restart's: it goes no further.
    LogCapture restart;
    bps_restart(e);
    EXPECT_TRUE(restart.contains("bps_restart: handle"));
    EXPECT_EQ(restart.lines().size(), 1u);
  }
  {
    // So is a points reset through it: it neither resizes nor restarts.
    LogCapture reset;
    effect_reset_points(h);
    EXPECT_TRUE(reset.contains("effect_reset_points: handle"));
    EXPECT_EQ(reset.lines().size(), 1u);
  }
  LogCapture log;
  effect_set_point_count(h, 3);
  effect_restart(h);
  effect_trigger(h, 1);
  bps_set_max_particles(e, 3);
  bps_trigger(e);
  const uint32_t m = material(3);
  bps_set_definition(e, m);
  bps_set_collision_callback(e, 0x00123450, 7);
  effect_static_bounds(h);
  bps_static_bounds(e);
  EXPECT_TRUE(log.contains("names no particle system; ignored"));
  // An emission through the wrong kind of handle makes no particle or point and lists nothing.
  EXPECT_EQ(bps_emit(e, 0, vec({1, -2, 4}), vec({0, 3, 0}), 1.0f), 0u);
  effect_emit(h, 0, vec({1, -2, 4}), vec({0, 3, 0}), 1.0f);
  EXPECT_EQ(fx(e).live_count, 0);
  EXPECT_EQ(ps(h).live_count, 0);
  EXPECT_EQ(refs(m), 1) << "no reference taken";
  EXPECT_TRUE(guest_read<Page>(0) == page);
  EXPECT_TRUE(log.contains("names no effect; ignored"));
  EXPECT_EQ(ps(h).max_particles, 1);
  EXPECT_EQ(fx(e).point_capacity, 1);
  EXPECT_FALSE(listed(h));
  EXPECT_FALSE(listed(e));
  release_resource(e);
  release_resource(h);
}

TEST_F(EffectTest, AParticleTakesItsDrawsInOrderAndTheRotationBand) {
  const uint32_t h = make_system(PS_STREAKS);
  ParticleSystem& s = ps(h);
  s.colour_count = 3;
  s.colours[0] = 0x11000000u | 0x204060u, s.colours[1] = 0x808080u, s.colours[2] = 0x0000FFu;
  s.collide_chance = 0.5f;
  s.life_range_ms = 200;
  set_light_color(vec({0, 0, 0}));
  const uint32_t before = draws_so_far();
  const uint32_t at = bps_emit_particle(bps_of(h), {1, 1, 1}, 0, {0, 0, 5}, 3.0f);
  EXPECT_EQ(draws_so_far() - before, 5u);  // life, colour, chance, two rotation values
  const Particle p = guest_read<Particle>(at);
  EXPECT_EQ(p.flags & PT_GROWING, PT_GROWING);
  EXPECT_EQ(p.length, 0.0f);
  EXPECT_EQ(p.growth, 0.0f);
  EXPECT_EQ(p.colour >> 24, 0u);
  EXPECT_EQ(p.head.x, 1.0f);
  EXPECT_NEAR(std::hypot(p.rotation[0], p.rotation[1]), 1.0, 1e-6);
  // A chance of 1 draws no value; a component inside the band leaves the pair as drawn.
  s.collide_chance = 1.0f;
  s.colour_count = 0;
  {
    ScopedChosenValue<float> low(K_BAND_LOW, -2.0f), high(K_STREAK_MIN, 2.0f);  // every draw lies in the band
    const uint32_t b = draws_so_far();
    const Particle q = guest_read<Particle>(bps_emit_particle(bps_of(h), {}, 0, {}, 1.0f));
    EXPECT_EQ(draws_so_far() - b, 3u);
    EXPECT_EQ(q.flags & PT_COLLIDES, PT_COLLIDES);
    EXPECT_EQ(q.colour, 0x007F7F7Fu);  // white averaged with the black light
    EXPECT_LT(std::hypot(q.rotation[0], q.rotation[1]), 1.5);
  }
  // A count written on the live system that reads as negative draws indices below zero; each is
  // kept to the first colour, the one a single-colour palette gives.
  s.colour_count = 1;
  const uint32_t first = guest_read<Particle>(bps_emit_particle(bps_of(h), {}, 0, {}, 1.0f)).colour;
  EXPECT_EQ(first, 0x00102030u);
  s.colour_count = 0xFFFFFFF0u;
  for (int i = 0; i < 5; ++i) {  // the rest of the pool of eight
    const uint32_t at = bps_emit_particle(bps_of(h), {}, 0, {}, 1.0f);
    ASSERT_NE(at, 0u) << i;
    EXPECT_EQ(guest_read<Particle>(at).colour, first) << i;
  }
  release_resource(h);
}

// The pair (a, b) of rotation draws is scaled to unit length unless either lies strictly inside
// the band (K_BAND_LOW, K_STREAK_MIN): the same two draws replayed against bands set around them.
TEST_F(EffectTest, TheRotationPairIsScaledUnlessEitherDrawLiesInsideTheBand) {
  const uint32_t h = make_system(0, 5);
  ps(h).collide_chance = 0.0f;  // draws: life, the chance (never below 0), then the pair
  const uint32_t start = draws_so_far();
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, start + 2);
  const float a = random_float_b().to_float(), b = random_float_b().to_float();
  ASSERT_NE(a, b);
  const float lo = std::min(a, b), hi = std::max(a, b), mid = 0.5f * (lo + hi);
  const double k = 1.0 / std::sqrt(double(a) * a + double(b) * b);
  struct Case {
    float band_low, band_high;
    bool scaled;
  } cases[] = {
      {hi + 1, hi + 2, true},      // the band holds neither
      {lo - 1, mid, false},        // it holds the lower draw only
      {mid, hi + 1, false},        // the upper only
      {lo, mid, true},             // the lower sits on the open lower edge
      {mid, hi, true},             // the upper sits on the open upper edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.band_low << " .. " << c.band_high);
    ScopedChosenValue<float> low(K_BAND_LOW, c.band_low), high(K_STREAK_MIN, c.band_high);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, start);
    const Particle p = guest_read<Particle>(bps_emit_particle(bps_of(h), {}, 0, {}, 1.0f));
    EXPECT_EQ(draws_so_far(), start + 4);
    EXPECT_EQ(p.flags, 0u) << "neither colliding nor growing";
    EXPECT_NEAR(p.rotation[0], c.scaled ? a * k : a, 1e-6);
    EXPECT_NEAR(p.rotation[1], c.scaled ? b * k : b, 1e-6);
  }
  // The pool of 5 is full: a sixth takes no particle and no draw.
  const uint32_t full = draws_so_far();
  EXPECT_EQ(bps_emit_particle(bps_of(h), {}, 0, {}, 1.0f), 0u);
  EXPECT_EQ(draws_so_far(), full);
  EXPECT_EQ(ps(h).live_count, 5);
  release_resource(h);
}

TEST_F(EffectTest, GrowingStreaksGrowThenMove) {
  const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
  ps(h).trail_length = 0.5f;
  bps_emit(h, 0, vec({0, 0, 0}), vec({0, 0, 10}), 1.0f);  // grows 0.33 a step at speed 10
  bps_emit(h, 0, vec({5, 0, 0}), vec({0, 0, 0}), 1.0f);   // zero velocity: grows 0.033 and stays
  step();
  std::vector<Particle> p = particles(h);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].flags & PT_GROWING, PT_GROWING);
  EXPECT_FLOAT_EQ(p[1].length, 0.33f);
  EXPECT_EQ(p[1].position.z, 0.0f);
  EXPECT_FLOAT_EQ(p[1].head.z, 0.33f);
  EXPECT_FLOAT_EQ(p[0].length, 0.033f);
  EXPECT_EQ(p[0].position.x, 5.0f);
  EXPECT_EQ(p[0].head.x, 5.0f) << "no direction: the front end stays on the rear";
  EXPECT_EQ(p[0].head.y, 0.0f);
  step();  // 0.66 passes 0.5: the rear end steps back by the excess, then moves with the velocity
  p = particles(h);
  EXPECT_EQ(p[1].flags & PT_GROWING, 0u);
  EXPECT_FLOAT_EQ(p[1].length, 0.5f);
  EXPECT_FLOAT_EQ(p[1].growth, 0.5f);
  EXPECT_NEAR(p[1].position.z, 0.16f, 1e-5);  // back by the excess less the step (0.16 - 0.33), then a step on
  EXPECT_FLOAT_EQ(p[1].head.z, p[1].position.z + 0.5f);
  // Stopping the system ends every growth at once.
  bps_set_flag20(h);
  step();
  EXPECT_EQ(particles(h)[0].flags & PT_GROWING, 0u);
  EXPECT_FLOAT_EQ(particles(h)[0].length, 0.066f);
  release_resource(h);
  // Growth that reaches the trail length exactly goes on growing.
  {
    ScopedChosenValue<float> rate(K_GROW_RATE, 0.25f);  // 2.5 a step at speed 10
    const uint32_t g = make_system(PS_STREAKS | PS_EXTERNAL);
    ps(g).trail_length = 2.5f;
    bps_emit(g, 0, vec({}), vec({0, 0, 10}), 1.0f);
    step();
    EXPECT_EQ(particles(g).at(0).flags & PT_GROWING, PT_GROWING);
    EXPECT_EQ(particles(g).at(0).length, 2.5f);
    release_resource(g);
  }
}

TEST_F(EffectTest, AnchoringMovesGrowingStreaksAndTurnsThemToTheAim) {
  const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
  const uint32_t older = bps_emit_particle(bps_of(h), {0, 0, 0}, 0, {0, 0, 4}, 1.0f);
  const uint32_t newer = bps_emit_particle(bps_of(h), {0, 0, 0}, 0, {0, 0, 4}, 1.0f);
  const uint32_t done = bps_emit_particle(bps_of(h), {9, 9, 9}, 0, {1, 0, 0}, 1.0f);
  guest_ref<Particle>(done).flags &= ~PT_GROWING;
  guest_ref<Particle>(older).head = guest_ref<Particle>(newer).head = {0, 0, 2};
  const uint32_t aim = vec({1, 0, 0});
  bps_move_attached(bps_of(h), {0, 1, 0}, aim);
  const Particle n = guest_read<Particle>(newer), o = guest_read<Particle>(older);
  EXPECT_EQ(n.position.y, 1.0f);
  EXPECT_EQ(o.position.y, 1.0f);
  EXPECT_EQ(guest_read<Particle>(done).position.x, 9.0f);  // not growing: untouched
  // The newer streak turns 5 % of the way from its direction to the aim; its length and speed stay.
  const float ux = n.head.x - n.position.x, uz = n.head.z - n.position.z, uy = n.head.y - n.position.y;
  EXPECT_NEAR(std::sqrt(ux * ux + uy * uy + uz * uz), std::sqrt(5.0f), 1e-5);
  EXPECT_NEAR(std::sqrt(n.velocity.x * n.velocity.x + n.velocity.y * n.velocity.y + n.velocity.z * n.velocity.z), 4.0,
              1e-5);
  EXPECT_GT(n.velocity.x, 0.0f);
  // The older one turns towards the direction the newer one received: less far than the newer.
  EXPECT_GT(o.velocity.x, 0.0f);
  EXPECT_LT(o.velocity.x, n.velocity.x);
  EXPECT_NEAR(guest_read<Vec3>(aim).x, o.velocity.x / 4.0f, 1e-5) << "the aim is left as the oldest's direction";
  // Without an aim only the rear ends move, and nothing is written where an aim at 0 would lie.
  using Page = std::array<uint8_t, 4096>;
  const Page page = guest_read<Page>(0);
  bps_move_attached(bps_of(h), {0, 2, 0}, 0);
  EXPECT_TRUE(guest_read<Page>(0) == page);
  EXPECT_EQ(guest_read<Particle>(newer).position.y, 2.0f);
  EXPECT_EQ(guest_read<Particle>(newer).head.x, n.head.x);
  release_resource(h);
}

// Off-axis streaks: each keeps its length and speed and its rear end sits on the anchor; its new
// direction is its old one turned 5 % of the way to the aim left by the streak before it (the
// aim's own length does not count), and the last direction is written back as the aim.
TEST_F(EffectTest, AnchoringTurnsEachStreakTowardTheAimByComponent) {
  const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
  struct Streak {
    Vec3 rear, head, velocity;
  };
  const Streak given[2] = {{{1, 2, 3}, {2, 4, 5}, {3, -1, 2}}, {{-2, 0.5f, 1}, {-1, -2, 4}, {-0.5f, 4, -1}}};
  uint32_t at[2];
  for (int i = 0; i < 2; ++i) {  // the second emitted is the first walked
    at[i] = bps_emit_particle(bps_of(h), given[i].rear, 0, given[i].velocity, 1.0f);
    guest_ref<Particle>(at[i]).head = given[i].head;
  }
  const Vec3 anchor{4, -3, 2};
  const uint32_t aim_at = vec({0.5f, 3, -2});
  bps_move_attached(bps_of(h), anchor, aim_at);
  auto unit = [](double x, double y, double z, double* out) {
    const double l = std::sqrt(x * x + y * y + z * z);
    out[0] = x / l, out[1] = y / l, out[2] = z / l;
    return l;
  };
  double aim[3];
  unit(0.5, 3, -2, aim);
  for (int i = 1; i >= 0; --i) {
    SCOPED_TRACE(i);
    const Streak& g = given[i];
    double d[3], v[3];
    const double ld = unit(g.head.x - anchor.x, g.head.y - anchor.y, g.head.z - anchor.z, d);
    const double lv = unit(g.velocity.x, g.velocity.y, g.velocity.z, v);
    unit(d[0] + (aim[0] - d[0]) * 0.05, d[1] + (aim[1] - d[1]) * 0.05, d[2] + (aim[2] - d[2]) * 0.05, aim);
    const Particle p = guest_read<Particle>(at[i]);
    const float rear[3] = {p.position.x, p.position.y, p.position.z}, head[3] = {p.head.x, p.head.y, p.head.z},
                vel[3] = {p.velocity.x, p.velocity.y, p.velocity.z}, a[3] = {anchor.x, anchor.y, anchor.z};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(rear[c], a[c]);
      EXPECT_NEAR(head[c], a[c] + aim[c] * ld, 1e-5) << c;
      EXPECT_NEAR(vel[c], aim[c] * lv, 1e-5) << c;
    }
  }
  const Vec3 left = guest_read<Vec3>(aim_at);
  EXPECT_NEAR(left.x, aim[0], 1e-6);
  EXPECT_NEAR(left.y, aim[1], 1e-6);
  EXPECT_NEAR(left.z, aim[2], 1e-6);
  release_resource(h);
}

// A zero vector has no direction: it stays zero with length 0. A zero aim leaves a streak on its own
// line (only its speed turns onto it); a streak whose front end lies on the anchor takes the aim's
// direction and keeps no length.
TEST_F(EffectTest, AnchoringWithAZeroAimOrAStreakOfNoLength) {
  struct Case {
    Vec3 head, aim, want_head, want_velocity, want_aim;
  };
  const Vec3 anchor{1, 2, 2};
  const Case cases[] = {
      {{1, 5, 6}, {0, 0, 0}, {1, 5, 6}, {0, 3, 4}, {0, 0.6f, 0.8f}},
      {anchor, {0, 0, -2}, anchor, {0, 0, -5}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.y);
    const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
    const uint32_t at = bps_emit_particle(bps_of(h), {7, 7, 7}, 0, {4, 0, 3}, 1.0f);
    guest_ref<Particle>(at).head = c.head;
    const uint32_t aim = vec(c.aim);
    bps_move_attached(bps_of(h), anchor, aim);
    const Particle p = guest_read<Particle>(at);
    const Vec3 left = guest_read<Vec3>(aim);
    const std::pair<Vec3, Vec3> got[] = {{p.head, c.want_head}, {p.velocity, c.want_velocity}, {left, c.want_aim}};
    for (const auto& [is, want] : got) {
      EXPECT_NEAR(is.x, want.x, 1e-5);
      EXPECT_NEAR(is.y, want.y, 1e-5);
      EXPECT_NEAR(is.z, want.z, 1e-5);
    }
    release_resource(h);
  }
}

// A system that does not track its particles gets the box of everything it can emit when it is
// triggered: the spawn box grown by the largest size, and straight along +z for the longest life.
TEST_F(EffectTest, TriggeringAnUntrackedSystemSetsItsStaticBounds) {
  const uint32_t h = make_system(0, 4);
  ParticleSystem& s = ps(h);
  s.flags = 0;
  s.emit_box_extent = {2, 4, 6};
  s.size_base = 0.5f;
  s.size_range = 0.25f;
  s.speed_base = 10;
  s.life_base_ms = 1500;
  s.life_range_ms = 500;
  s.cone_angle = 0;
  bps_trigger(h);
  const Box b = ps(h).head.draw_box;
  const float lo[3] = {-1.75f, -2.75f, -3.75f};  // the spawn box grown by the margin 0.75
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(b.min[a], lo[a]) << a;
    if (a < 2) {
      EXPECT_FLOAT_EQ(b.max[a], -lo[a]) << a;
    }
  }
  EXPECT_FLOAT_EQ(b.max[2], 3.0f + 20.0f + 0.75f);
  // Moved (its transform hook), it works the box out again.
  ps(h).head.draw_box = {{9, 9, 9}, {9, 9, 9}};
  bps_transform_hook(h, 0, 0);
  EXPECT_FLOAT_EQ(ps(h).head.draw_box.min[1], lo[1]);
  EXPECT_FLOAT_EQ(ps(h).head.draw_box.max[2], 3.0f + 20.0f + 0.75f);
  // A tracking system keeps the box its particles give it, padded by the largest size.
  ps(h).flags = PS_TRACK_BOUNDS | PS_EXTERNAL;
  ps(h).speed_base = 20;
  bps_trigger(h);
  EXPECT_FLOAT_EQ(ps(h).head.draw_box.max[2], 3.0f + 20.0f + 0.75f);
  bps_emit(h, 0, vec({1, -2, 4}), vec({}), 1.0f);
  step();
  const Box t = ps(h).head.draw_box;
  EXPECT_FLOAT_EQ(t.min[0], 1.0f - 0.75f);
  EXPECT_FLOAT_EQ(t.max[1], -2.0f + 0.75f);
  EXPECT_FLOAT_EQ(t.max[2], 4.0f + 0.75f);
  bps_transform_hook(h, 0, 0);  // a tracking system's move leaves its box to its particles
  EXPECT_FLOAT_EQ(ps(h).head.draw_box.max[2], 4.0f + 0.75f);
  release_resource(h);
}

// A streak that does not move grows its length in place: its head stays on its position (a zero
// velocity gives no direction to grow along).
TEST_F(EffectTest, AStillStreakKeepsItsHeadOnItsPosition) {
  const uint32_t h = make_system(PS_STREAKS);
  ps(h).trail_length = 2;
  ps(h).speed_base = 0;
  ps(h).speed_range = 0;
  bps_emit(h, 0, vec({1, -2, 4}), vec({}), 1.0f);
  step();
  ASSERT_EQ(ps(h).live_count, 1);
  const Particle p = particles(h)[0];
  ASSERT_GT(p.length, 0.0f);
  EXPECT_EQ(std::vector<float>({p.head.x, p.head.y, p.head.z}),
            std::vector<float>({p.position.x, p.position.y, p.position.z}));
  release_resource(h);
}

TEST_F(EffectTest, TheTimedUpdateEmitsMovesAndFinishes) {
  const uint32_t h = make_system(PS_BURST, 16);
  ParticleSystem& s = ps(h);
  s.emit_rate = 2.5f;
  s.emit_duration_ms = 1000;
  s.life_base_ms = 500;
  s.life_range_ms = 200;
  s.speed_base = 3;
  s.acceleration = {0, -10, 0};
  bps_trigger(h);
  const uint32_t before = draws_so_far();
  step();
  EXPECT_EQ(ps(h).live_count, 2);  // one burst of trunc(2.5)
  EXPECT_EQ(draws_so_far() - before, 2u * (7 + 4)) << "per particle: 7 of the update, then the worker's 4";
  EXPECT_EQ(ps(h).flags & PS_BURST_PENDING, 0u);
  const Particle p = particles(h)[0];
  EXPECT_FLOAT_EQ(p.velocity.y, -0.33f);  // moved in the step that emitted it
  EXPECT_EQ(p.remaining_ms, p.lifetime_ms - 33);
  step();
  EXPECT_EQ(ps(h).live_count, 2) << "no second burst without a trigger";
  // A particle with 1 ms left after a step lives on to the next; one with none left ends.
  const uint32_t first = guest_ref<Particle>(ps(h).particles).next;
  guest_ref<Particle>(first).remaining_ms = effect_k::STEP_MS + 1;
  guest_ref<Particle>(guest_ref<Particle>(first).next).remaining_ms = effect_k::STEP_MS;
  step();
  ASSERT_EQ(ps(h).live_count, 1);
  EXPECT_EQ(particles(h)[0].remaining_ms, 1);
  step();
  EXPECT_EQ(ps(h).live_count, 0);
  // The end test is strict: kept at age 1700, gone at the first step past it.
  ps(h).age_ms = 1700 - 33;
  EXPECT_EQ(bps_timed_update(h, bps_of(h), clock()), 1u);
  EXPECT_EQ(bps_timed_update(h, bps_of(h), clock()), 0u);
  EXPECT_GT(ps(h).head.draw_box.min[0], ps(h).head.draw_box.max[0]);
  // Paused: nothing at all.
  ps(h).flags |= PS_PAUSED;
  const uint32_t age = ps(h).age_ms;
  EXPECT_EQ(bps_timed_update(h, bps_of(h), clock()), 0u);
  EXPECT_EQ(ps(h).age_ms, age);
  release_resource(h);
}

// ---------------------------------------------------------------- collisions of streaks
struct Hit {
  uint32_t handle;
  float cosine;
  Vec3 point;
};
std::vector<Hit> g_bps_hits;
uint32_t g_bps_result = 1;
uint32_t bps_hit(uint32_t handle, uint32_t, uint32_t point, uint32_t, float cosine, uint32_t) {
  g_bps_hits.push_back({handle, cosine, guest_read<Vec3>(point)});
  return g_bps_result;
}

class BpsCollisions : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    register_type_26();
    wall_ = slab(10, 10.05f);  // a thin slab at z = 10
    g_bps_hits.clear();
    g_bps_result = 1;
  }
  // A queried slab across the z axis from `z0` to `z1`.
  static uint32_t slab(float z0, float z1) {
    const uint32_t h = alloc_resource_slot(COLLISION_BOX_TYPE);
    SceneInstance& w = guest_ref<SceneInstance>(resource_record(h));
    w.query_box = w.draw_box = {{-50, -50, z0}, {50, 50, z1}};
    w.category_mask = 1;
    instance_modify_flags(h, 0, SCENE_NOT_QUERIED);
    return h;
  }
  // A streak of length 1 moving along +z at 3 a second (0.099 a step), its front end `front`
  // before its next step.
  uint32_t streak(uint32_t h, float front) {
    const uint32_t at = bps_emit_particle(bps_of(h), {0, 0, front - 1.0f - 0.099f}, 0, {0, 0, 3}, 0.5f);
    Particle& p = guest_ref<Particle>(at);
    p.flags = PT_COLLIDES;
    p.length = 1.0f;
    register_timed_resource(h, 0);
    return at;
  }
  uint32_t wall_ = 0;
};

TEST_F(BpsCollisions, AStreakIsCutAtTheSurfaceAndItsRestSplitsOff) {
  const uint32_t h = make_system(PS_STREAKS | PS_SPLIT_ON_HIT | PS_EXTERNAL);
  ps(h).collision_callback = dispatch_register_synthetic(&guest_adapter<&bps_hit, guest_conv_cdecl>, "bps hit (test)");
  ScopedChosenValue<float> grow(K_GROW_RATE, 0.1f / 3.0f);  // one-step distance 0.1 at speed 3
  streak(h, 10.6f);  // after its step the front end is at 10.6, the streak from 9.6: the hit 0.4 along
  step();
  const std::vector<Particle> p = particles(h);
  ASSERT_EQ(p.size(), 2u);
  const Particle& cut = p[1];
  const Particle& rest = p[0];
  EXPECT_NEAR(cut.length, 0.4f, 1e-5);
  EXPECT_NEAR(cut.head.z, 10.0f, 1e-5);
  // No second hit: back = 1 - 0.4 - 0.1 = 0.5, the rest starts 0.5 behind the old front end.
  EXPECT_NEAR(rest.length, 0.5f, 1e-5);
  EXPECT_NEAR(rest.position.z, 10.1f, 1e-5);
  EXPECT_EQ(rest.remaining_ms, cut.remaining_ms);
  EXPECT_EQ(rest.flags & PT_GROWING, 0u);
  ASSERT_EQ(g_bps_hits.size(), 1u);
  EXPECT_EQ(g_bps_hits[0].handle, h);
  EXPECT_NEAR(g_bps_hits[0].point.z, 10.0f, 1e-5);
  EXPECT_NEAR(g_bps_hits[0].cosine, 1.0f, 1e-6);  // moving straight into the surface
  EXPECT_GT(cut.remaining_ms, 0) << "a hit 0.4 along is beyond the one-step distance";
  release_resource(h);
}

// The split's backward cast finds the nearest surface behind the front end, whichever of two the
// scene offers first: slabs 0.2 and 0.34 behind it leave a rest of 0.2 - 0.1.
TEST_F(BpsCollisions, TheRestEndsAtTheNearestSurfaceBehindTheFrontEnd) {
  ScopedChosenValue<float> grow(K_GROW_RATE, 0.1f / 3.0f);  // one-step distance 0.1 at speed 3
  for (const bool near_first : {true, false}) {
    SCOPED_TRACE(near_first);
    const uint32_t h = make_system(PS_STREAKS | PS_SPLIT_ON_HIT | PS_EXTERNAL);
    const uint32_t a = near_first ? slab(10.39f, 10.4f) : slab(10.25f, 10.26f);
    const uint32_t b = near_first ? slab(10.25f, 10.26f) : slab(10.39f, 10.4f);
    streak(h, 10.6f);
    step();
    const std::vector<Particle> p = particles(h);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[1].length, 0.4f, 1e-5) << "the forward cast still meets the slab at z = 10";
    EXPECT_NEAR(p[0].length, 0.1f, 1e-5);
    EXPECT_NEAR(p[0].position.z, 10.5f, 1e-5);
    for (const uint32_t r : {h, a, b}) release_resource(r);
  }
}

// The same cut and split for a streak that meets the slab on a slant (direction (0.6, 0, 0.8)):
// the cut ends where it crosses z = 10 and its rest starts 0.5 back along its own direction.
TEST_F(BpsCollisions, AnObliqueStreaksRestStartsBackAlongItsDirection) {
  const uint32_t h = make_system(PS_STREAKS | PS_SPLIT_ON_HIT | PS_EXTERNAL);
  ScopedChosenValue<float> grow(K_GROW_RATE, 0.1f / 3.0f);  // one-step distance 0.1 at speed 3
  // After its step the front end is at (2, 0, 10.48) and the rear 1 back along the direction.
  const uint32_t at =
      bps_emit_particle(bps_of(h), {2 - 0.6f - 0.0594f, 0, 10.48f - 0.8f - 0.0792f}, 0, {1.8f, 0, 2.4f}, 0.5f);
  guest_ref<Particle>(at).flags = PT_COLLIDES;
  guest_ref<Particle>(at).length = 1.0f;
  register_timed_resource(h, 0);
  step();
  const std::vector<Particle> p = particles(h);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[1].length, 0.4f, 1e-4);
  EXPECT_NEAR(p[1].head.x, 1.64f, 1e-4);
  EXPECT_NEAR(p[1].head.z, 10.0f, 1e-4);
  EXPECT_NEAR(p[0].length, 0.5f, 1e-4);
  EXPECT_NEAR(p[0].position.x, 1.7f, 1e-4);
  EXPECT_NEAR(p[0].position.y, 0.0f, 1e-4);
  EXPECT_NEAR(p[0].position.z, 10.08f, 1e-4);
  release_resource(h);
}

// A streak shorter than its step: the ray starts at its old front end and covers the whole way
// it came, so an oblique streak that crossed the surface within the step is cut where its front
// end's path meets it.
TEST_F(BpsCollisions, AStreakShorterThanItsStepIsCastFromItsOldFrontEnd) {
  const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
  const Vec3 rear{1.5f, -2, 9.9f}, v{1, 2, 6};
  const float length = 0.02f;
  const uint32_t at = bps_emit_particle(bps_of(h), rear, 0, v, 0.5f);
  guest_ref<Particle>(at).flags = PT_COLLIDES;
  guest_ref<Particle>(at).length = length;
  register_timed_resource(h, 0);
  step();
  const double speed = std::sqrt(41.0), d[3] = {1 / speed, 2 / speed, 6 / speed};
  const double old_front[3] = {rear.x + d[0] * length, rear.y + d[1] * length, rear.z + d[2] * length};
  const double along = (10.0 - old_front[2]) / d[2];  // to the slab's near face
  const Particle p = guest_read<Particle>(at);
  EXPECT_NEAR(p.head.x, old_front[0] + d[0] * along, 1e-5);
  EXPECT_NEAR(p.head.y, old_front[1] + d[1] * along, 1e-5);
  EXPECT_NEAR(p.head.z, 10.0, 1e-5);
  EXPECT_NEAR(p.length, along, 1e-5);
  release_resource(h);
}

// A split with no free particle left cuts the streak and makes no rest, writing nowhere else.
TEST_F(BpsCollisions, ASplitOnAFullPoolOnlyCuts) {
  const uint32_t h = make_system(PS_STREAKS | PS_SPLIT_ON_HIT | PS_EXTERNAL, 1);
  ScopedChosenValue<float> grow(K_GROW_RATE, 0.1f / 3.0f);
  streak(h, 10.6f);
  using Page = std::array<uint8_t, 4096>;
  const Page page = guest_read<Page>(0);
  step();
  ASSERT_EQ(particles(h).size(), 1u);
  EXPECT_NEAR(particles(h)[0].length, 0.4f, 1e-5);
  EXPECT_TRUE(guest_read<Page>(0) == page);
  release_resource(h);
}

TEST_F(BpsCollisions, TheRestTestEndsOnlySplittingStreaks) {
  ScopedChosenValue<float> grow(K_GROW_RATE, 1.0f / 3.0f);  // one-step distance 1 at speed 3
  for (const uint32_t flags : {PS_STREAKS | PS_SPLIT_ON_HIT, PS_STREAKS + 0u}) {
    SCOPED_TRACE(flags);
    const uint32_t h = make_system(flags | PS_EXTERNAL);
    streak(h, 10.6f);
    step();
    const Particle p = particles(h).back();
    EXPECT_NEAR(p.length, 0.4f, 1e-5) << "cut either way";
    EXPECT_EQ(p.remaining_ms == 0, (flags & PS_SPLIT_ON_HIT) != 0);
    release_resource(h);
  }
}

// The rest test is strict: a hit exactly at the one-step distance leaves the streak alive, one a
// little closer than it ends it.
TEST_F(BpsCollisions, AHitAtTheOneStepDistanceDoesNotEndTheStreak) {
  float hit = 0;
  {
    const uint32_t h = make_system(PS_STREAKS | PS_EXTERNAL);
    streak(h, 10.6f);
    step();
    hit = particles(h).at(0).length;  // the cut length is the hit distance
    release_resource(h);
  }
  ASSERT_NEAR(hit, 0.4f, 1e-5);
  float rate = hit / 3.0f;  // the one-step distance is the rate x the speed 3, rounded to a float
  while (static_cast<float>(static_cast<double>(rate) * 3.0) < hit) rate = std::nextafter(rate, 1.0f);
  while (static_cast<float>(static_cast<double>(rate) * 3.0) > hit) rate = std::nextafter(rate, 0.0f);
  ASSERT_EQ(static_cast<float>(static_cast<double>(rate) * 3.0), hit);
  for (const auto& [k, ended] : {std::pair{rate, false}, std::pair{std::nextafter(rate, 1.0f), true}}) {
    SCOPED_TRACE(ended);
    ScopedChosenValue<float> grow(K_GROW_RATE, k);
    const uint32_t h = make_system(PS_STREAKS | PS_SPLIT_ON_HIT | PS_EXTERNAL);
    streak(h, 10.6f);
    step();
    const Particle p = particles(h).back();
    EXPECT_EQ(p.length, hit);
    EXPECT_EQ(p.remaining_ms == 0, ended);
    release_resource(h);
  }
}

TEST_F(BpsCollisions, PointsAreNotDeflectedAndTheCallbackCanEndThem) {
  const uint32_t h = make_system(PS_EXTERNAL);
  ps(h).collision_callback = dispatch_register_synthetic(&guest_adapter<&bps_hit, guest_conv_cdecl>, "bps hit 2 (test)");
  g_bps_result = 0;
  ps(h).collide_chance = 1.0f;
  bps_emit(h, 0, vec({0, 0, 9.95f}), vec({0, 0, 3}), 0.5f);
  step();
  const Particle p = particles(h).at(0);
  EXPECT_NEAR(p.position.z, 9.95f + 0.099f, 1e-5) << "a point keeps its motion";
  EXPECT_EQ(p.velocity.z, 3.0f);
  EXPECT_EQ(p.remaining_ms, 0);
  EXPECT_EQ(g_bps_hits.size(), 1u);
  step();
  EXPECT_EQ(ps(h).live_count, 0);
  release_resource(h);
}

}  // namespace
}  // namespace effect_test
