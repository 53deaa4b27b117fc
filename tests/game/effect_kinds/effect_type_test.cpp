// The effect resource type: its package records by version, copies, footprints and draw-submit;
// the operations owners drive it by; and the emission of one point from the random stream, whose
// draws are pinned in order.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_kinds_routines.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_kinds/effect_fixture.h"
#include "tests/support/failing_allocation.h"

namespace effect_test {
namespace {

// The next values of the first random stream, drawn in the given order ('u' uniform, 's'
// symmetric) and then taken back, so that the code under test draws them again.
std::vector<float> next_draws(const char* kinds) {
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  std::vector<float> out;
  for (const char* k = kinds; *k; ++k) out.push_back((*k == 'u' ? random_float() : random_float_b()).to_float());
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  return out;
}
uint32_t draws_so_far() { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); }

EmitterData full_data() {
  EmitterData d;
  d.acceleration[0] = 1, d.acceleration[1] = 2, d.acceleration[2] = 3;
  d.capacity = 7, d.flags = 0x2, d.collide_chance = 0.25f;
  d.box[0] = 4, d.box[1] = 5, d.box[2] = 6;
  d.duration_ms = 900, d.rate = 12, d.size_base = 2, d.size_range = 0.5f;
  d.life_base_ms = 700, d.life_range_ms = 100, d.fade_out_ms = 30;
  d.speed_base = 8, d.speed_range = 1, d.cone_angle = 45, d.inherit = 0.5f;
  d.colour_count = 2, d.colours[0] = 0xAA112233, d.colours[1] = 0x00445566;
  d.atlas_columns = 2, d.atlas_rows = 3, d.trail_length = 0.75f, d.end_size = 3, d.fade_in_ms = 20;
  d.ignore_mask = 0x40, d.atlas_frame = 4, d.atlas_animate = 0;
  return d;
}

// Both kinds register an instanced type with their own routines: no data reader (a record's fields
// are all read by the load routine) and the slot counts the levels need.
TEST_F(EffectTest, BothKindsRegisterTheirDescriptors) {
  struct Row {
    uint32_t type;
    const char* tag;
    uint32_t version, create, destroy, load, reload, instantiate, update, size;
    int32_t slots;
  };
  const Row rows[] = {
      {11, "eff", 7, effect_create_routine_word(), effect_destroy_routine_word(), effect_load_routine_word(),
       effect_reuse_routine_word(), effect_instantiate_routine_word(), effect_update_routine_word(),
       effect_footprint_routine_word(), 512},
      {30, "bps", 0, bps_create_routine_word(), bps_destroy_routine_word(), bps_load_routine_word(),
       bps_reuse_routine_word(), bps_instantiate_routine_word(), bps_timed_update_routine_word(),
       bps_footprint_routine_word(), 128},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tag);
    const ResourceTypeEntry& entry = guest_ref<ResourceTypeEntry>(resource_type_entry(r.type));
    const ResourceTypeDescriptor& d = entry.desc;
    EXPECT_EQ(d.type_index, r.type);
    EXPECT_EQ(std::string(d.tag, 4), std::string(r.tag, 4));
    EXPECT_EQ(std::string(d.folder, sizeof d.folder), std::string(sizeof d.folder, '\0')) << "no folder of its own";
    EXPECT_EQ(d.record_version, r.version);
    EXPECT_EQ(d.data_version, 0u);
    EXPECT_EQ(d.type_flags, TYPE_INSTANCED);
    EXPECT_EQ(d.create, r.create);
    EXPECT_EQ(d.destroy, r.destroy);
    EXPECT_EQ(d.visit, particle_visit_material_routine_word());
    EXPECT_EQ(d.load, r.load);
    EXPECT_EQ(d.reload, r.reload);
    EXPECT_EQ(d.read_data, 0u);
    EXPECT_EQ(d.instantiate, r.instantiate);
    EXPECT_EQ(d.timed_update, r.update);
    EXPECT_EQ(d.memory_size, r.size);
    EXPECT_EQ(entry.capacity, r.slots);
  }
}

TEST_F(EffectTest, RecordVersionsThreeToSevenReadTheirFields) {
  const EmitterData d = full_data();
  LogCapture log;
  const uint32_t h7 = effect(d, 7);
  EXPECT_FALSE(log.contains("its material is")) << "an absent material is no fault";
  ASSERT_NE(h7, 0u);
  const EffectInstance e = fx(h7);
  EXPECT_EQ(e.acceleration.z, 3.0f);
  EXPECT_EQ(e.flags, 0x2u);
  EXPECT_EQ(e.emit_box_extent.y, 5.0f);
  EXPECT_EQ(e.emit_duration_ms, 900u);
  EXPECT_EQ(e.fade_out_ms, 30u);
  EXPECT_EQ(e.speed_range, 1.0f);
  EXPECT_EQ(e.speed_limit, 0.0f);  // not in the record
  EXPECT_EQ(e.inherit_velocity, 0.5f);
  EXPECT_EQ(e.colours[1], 0x00445566u);
  EXPECT_EQ(e.atlas_rows, 3u);
  EXPECT_EQ(e.trail_length, 0.75f);
  EXPECT_EQ(e.end_size, 3.0f);
  EXPECT_EQ(e.fade_in_ms, 20u);
  EXPECT_EQ(e.collide_ignore_mask, 0x40u);
  EXPECT_EQ(e.atlas_frame, 4);
  EXPECT_EQ(e.atlas_animate, 0u);
  EXPECT_EQ(e.point_capacity, 7);
  ASSERT_NE(e.points, 0u);
  EXPECT_EQ(e.free_list, e.points + sizeof(EffectPoint));
  EXPECT_EQ(e.live_count, 0);
  // Version 3 stores the later fields' defaults.
  const EffectInstance old = fx(effect(d, 3));
  EXPECT_EQ(old.end_size, 1.0f);
  EXPECT_EQ(old.fade_in_ms, 0u);
  EXPECT_EQ(old.collide_ignore_mask, 0u);
  EXPECT_EQ(old.atlas_frame, -1);
  EXPECT_EQ(old.atlas_animate, 1u);
  EXPECT_EQ(old.trail_length, 0.75f);
  // Each later version adds its fields; the ones it lacks keep their defaults.
  for (uint32_t version = 4; version <= 6; ++version) {
    SCOPED_TRACE(version);
    const EffectInstance v = fx(effect(d, version));
    EXPECT_EQ(v.end_size, 3.0f);
    EXPECT_EQ(v.fade_in_ms, 20u);
    EXPECT_EQ(v.collide_ignore_mask, version >= 5 ? 0x40u : 0u);
    EXPECT_EQ(v.atlas_frame, version >= 6 ? 4 : -1);
    EXPECT_EQ(v.atlas_animate, 1u);
  }
  // Version 2 is refused and leaves no instance.
  EXPECT_EQ(effect(d, 2), 0u);
  release_package();
  EXPECT_EQ(live(EFFECT_TYPE), 0);
}

TEST_F(EffectTest, APaletteLargerThanEightIsCutAtLoad) {
  EmitterData d = full_data();
  d.colour_count = 200;
  LogCapture log;
  EXPECT_EQ(fx(effect(d)).colour_count, 8u);
  EXPECT_TRUE(log.contains("palette colours"));
  // Eight colours, the palette's full size, are kept without a word.
  d.colour_count = 8;
  LogCapture full;
  EXPECT_EQ(fx(effect(d)).colour_count, 8u);
  EXPECT_FALSE(full.contains("palette colours"));
}

// A count above the palette's eight colours (a count word not cut at load) draws among the eight
// only, the draws past them kept to the last; one colour takes no draw, none gives white. The top
// byte is cleared.
TEST_F(EffectTest, APaletteColourIsDrawnFromTheEightColoursAtMost) {
  uint32_t colours[12];
  for (uint32_t i = 0; i < 12; ++i) colours[i] = 0xAB000000u | (0x100u * i + 0x11u);
  std::set<uint32_t> seen;
  for (int n = 0; n < 400; ++n) seen.insert(emitter::palette_colour(12, colours, false));
  for (const uint32_t c : seen) {
    EXPECT_EQ(c >> 24, 0u) << std::hex << c;
    EXPECT_LE((c - 0x11u) / 0x100u, 7u) << std::hex << c;
  }
  EXPECT_EQ(seen.count(0x711u), 1u) << "the last colour takes the draws past it";
  EXPECT_EQ(emitter::palette_colour(1, colours + 3, false), 0x311u);
  EXPECT_EQ(emitter::palette_colour(0, colours, false), 0x00FFFFFFu);
}

TEST_F(EffectTest, ARecordOfAnotherTypeInTheMaterialsPlaceIsLetGo) {
  // An empty package where the material belongs: each kind lets it go and draws without one.
  const EmitterData d = full_data();
  const auto with_package = [&](uint32_t type, uint32_t version) {
    return [=](PackageWriter& w) {
      const size_t r = w.begin_record(type, "odd", version);
      write_emitter_head(w, d);
      const size_t inner = w.begin_record(PAK_TYPE, "inner", 1);
      w.u32(0);
      w.end_record(inner);
      if (type == EFFECT_TYPE) write_effect_tail(w, version, d);
      else write_bps_tail(w, d);
      w.end_record(r);
    };
  };
  LogCapture log;
  const std::vector<uint32_t> h = load({with_package(EFFECT_TYPE, 7), with_package(BPS_TYPE, 0)});
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(fx(h[0]).material, 0u);
  EXPECT_EQ(guest_ref<ParticleSystem>(bps_of(h[1])).material, 0u);
  EXPECT_EQ(fx(h[0]).speed_base, d.speed_base) << "the rest of the record is read";
  EXPECT_TRUE(log.contains("its material is a resource of type 28"));
  EXPECT_EQ(guest_ref<ResourceTypeEntry>(resource_type_entry(PAK_TYPE)).live_count, 1) << "only the package";
}

TEST_F(EffectTest, CopiesShareTheMaterialAndOwnAnEmptyPool) {
  const uint32_t h = effect(full_data());
  const uint32_t m = material(7);
  fx(h).material = add_ref_resource(m);
  fx(h).collision_callback = 0x1234;
  effect_emit(h, 0, vec({1, 2, 3}), vec({0, 0, 0}), 1.0f);
  fx(h).age_ms = 99;
  EXPECT_EQ(effect_footprint(h, effect_of(h), 0), sizeof(EffectInstance) + 8 * sizeof(EffectPoint));
  EXPECT_EQ(effect_footprint(h, effect_of(h), 1),
            sizeof(EffectInstance) + 8 * sizeof(EffectPoint) + resource_memory_size(m, 1));
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  const EffectInstance& c = fx(copy);
  EXPECT_EQ(c.material, m);
  EXPECT_EQ(refs(m), 3);
  EXPECT_EQ(c.point_capacity, 7);
  EXPECT_NE(c.points, fx(h).points);
  EXPECT_EQ(c.live_count, 0);
  EXPECT_EQ(c.age_ms, 0u);
  EXPECT_EQ(c.collision_callback, 0u);
  EXPECT_EQ(c.speed_base, 8.0f);
  EXPECT_EQ(c.head.handle, copy);
  EXPECT_EQ(fx(h).live_count, 1);  // the source keeps its point
  release_resource(copy);
  EXPECT_EQ(refs(m), 2);
}

TEST_F(EffectTest, ASetPointCountDropsEveryPointAndKeepsAnArrayOfTheSameSize) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  EXPECT_EQ(fx(h).points, 0u);
  effect_set_point_count(h, 50);  // the default capacity still allocates the first array
  const uint32_t array = fx(h).points;
  ASSERT_NE(array, 0u);
  EXPECT_EQ(effect_footprint(h, effect_of(h), 0), sizeof(EffectInstance) + 51 * sizeof(EffectPoint));
  effect_emit(h, 0, vec({}), vec({}), 1.0f);
  fx(h).age_ms = 500;
  effect_set_point_count(h, 50);
  EXPECT_EQ(fx(h).points, array);
  EXPECT_EQ(fx(h).live_count, 0);
  EXPECT_EQ(fx(h).age_ms, 0u);
  EXPECT_EQ(guest_ref<EffectPoint>(array).remaining_ms, -1);
  EXPECT_EQ(guest_ref<EffectPoint>(array + 50 * sizeof(EffectPoint)).next, 0u);
  effect_set_point_count(h, 3);
  EXPECT_EQ(fx(h).point_capacity, 3);
  LogCapture log;
  effect_set_point_count(h, 0);  // no room for a point: it holds one
  EXPECT_EQ(fx(h).point_capacity, 1);
  EXPECT_TRUE(log.contains("has no room"));
  release_resource(h);
}

TEST_F(EffectTest, RestartPauseAndResumeKeepTheirClocks) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  effect_set_point_count(h, 4);
  fx(h).flags = EFFECT_STOPPED | EFFECT_TRACK_BOUNDS;
  fx(h).head.position = {3, 4, 5};
  set_clock(2000);
  effect_restart(h);
  EXPECT_EQ(fx(h).flags & EFFECT_STOPPED, 0u);
  EXPECT_EQ(fx(h).last_emit_ms, 2000u);
  EXPECT_EQ(fx(h).last_position.y, 4.0f);
  EXPECT_TRUE(listed(h));
  // A burst effect that has run keeps its age and clocks, but a burst is due.
  fx(h).flags |= EFFECT_BURST;
  fx(h).age_ms = 66;
  set_clock(3000);
  effect_restart(h);
  EXPECT_EQ(fx(h).age_ms, 66u);
  EXPECT_EQ(fx(h).last_update_ms, 2000u);
  EXPECT_NE(fx(h).flags & EFFECT_BURST_PENDING, 0u);
  // Pausing twice adds the time once; resuming restarts both clocks.
  fx(h).last_update_ms = 2500;
  effect_trigger(h, 1);
  effect_trigger(h, 1);
  EXPECT_EQ(fx(h).age_ms, 66u + 500u);
  set_clock(8000);
  effect_trigger(h, 0);
  EXPECT_EQ(fx(h).flags & EFFECT_PAUSED, 0u);
  EXPECT_EQ(fx(h).last_emit_ms, 8000u);
  EXPECT_EQ(fx(h).age_ms, 566u);
  // A burst effect that has not run yet (age 0) starts both clocks.
  fx(h).age_ms = 0;
  set_clock(9000);
  effect_restart(h);
  EXPECT_EQ(fx(h).last_update_ms, 9000u);
  EXPECT_EQ(fx(h).last_emit_ms, 9000u);
  effect_set_flag20(h);
  EXPECT_NE(fx(h).flags & EFFECT_STOPPED, 0u);
  effect_set_flag20(0x00110001);  // nothing for a handle that names no effect
  release_resource(h);
}

TEST_F(EffectTest, ResumingAnEffectThatIsNotPausedDoesNotListIt) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  effect_set_point_count(h, 2);
  effect_trigger(h, 0);
  EXPECT_FALSE(listed(h));
  release_resource(h);
}

// ---------------------------------------------------------------- emission of one point
TEST_F(EffectTest, APointTakesItsDrawsInOrder) {
  EmitterData d = full_data();  // frame drawn (no animation), two colours, a chance, a random rotation
  const uint32_t h = effect(d);
  const std::vector<float> r = next_draws("suuuss");
  const uint32_t before = draws_so_far();
  const uint32_t at = effect_emit_point(effect_of(h), {1, 2, 3}, 0, {4, 5, 6}, 2.5f);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(draws_so_far() - before, 6u);
  const EffectPoint p = guest_read<EffectPoint>(at);
  const int32_t life = static_cast<int32_t>(std::trunc(static_cast<double>(r[0]) * 100.0)) + 700;
  EXPECT_EQ(p.lifetime_ms, life);
  EXPECT_EQ(p.remaining_ms, life);
  EXPECT_EQ(p.frame, static_cast<int32_t>(r[1] * 5.0f));  // 2 x 3 cells, frames 0..4
  EXPECT_EQ(p.colour, (r[2] * 2 < 1 ? 0x112233u : 0x445566u));
  EXPECT_EQ(p.flags, r[3] < 0.25f ? POINT_COLLIDES : 0u);
  const float len = std::sqrt(r[4] * r[4] + r[5] * r[5]);
  EXPECT_NEAR(p.rotation[0], r[4] / len, 1e-6);
  EXPECT_NEAR(p.rotation[1], r[5] / len, 1e-6);
  EXPECT_EQ(p.tail.z, 3.0f);
  EXPECT_EQ(p.velocity.y, 5.0f);
  EXPECT_EQ(p.size, 2.5f);
  EXPECT_EQ(guest_ref<EffectPoint>(fx(h).points).next, at) << "the newest point leads the live list";
}

TEST_F(EffectTest, FlagsLeaveOutTheirDraws) {
  struct Case {
    uint32_t colour_count, animate, flags;
    float chance;
    uint32_t draws;
  } cases[] = {
      {0, 1, EFFECT_FIXED_ROTATION, 1.0f, 1},  // only the lifetime
      {1, 1, 0, 1.5f, 3},                      // lifetime and the rotation pair
      {2, 1, EFFECT_FIXED_ROTATION, 0.0f, 3},  // lifetime, colour, chance
      {0, 0, EFFECT_FIXED_ROTATION, NAN, 3},   // lifetime, frame, chance (a NaN chance never collides)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draws);
    EmitterData d;
    d.colour_count = c.colour_count, d.colours[0] = 0xFF00FF00u, d.atlas_animate = c.animate;
    d.flags = c.flags, d.collide_chance = c.chance, d.life_range_ms = 0, d.life_base_ms = 300;
    const uint32_t h = effect(d);
    const uint32_t before = draws_so_far();
    const EffectPoint p = guest_read<EffectPoint>(effect_emit_point(effect_of(h), {}, 0, {}, 1.0f));
    EXPECT_EQ(draws_so_far() - before, c.draws);
    EXPECT_EQ(p.lifetime_ms, 300);
    if (c.flags & EFFECT_FIXED_ROTATION) {
      EXPECT_EQ(p.rotation[0], 1.0f);
      EXPECT_EQ(p.rotation[1], -1.0f);
    }
    if (c.colour_count == 0) { EXPECT_EQ(p.colour, 0x00FFFFFFu); }
    if (c.colour_count == 1) { EXPECT_EQ(p.colour, 0x0000FF00u); }
    if (c.chance >= 1.0f) { EXPECT_EQ(p.flags, POINT_COLLIDES); }
    if (std::isnan(c.chance)) { EXPECT_EQ(p.flags, 0u); }
    if (c.animate) { EXPECT_EQ(p.frame, -1); }
  }
}

TEST_F(EffectTest, AnExhaustedPoolEmitsNothingAndDrawsNothing) {
  EmitterData d;
  d.capacity = 1;
  const uint32_t h = effect(d);
  ASSERT_NE(effect_emit_point(effect_of(h), {}, 0, {}, 1.0f), 0u);
  const uint32_t before = draws_so_far();
  EXPECT_EQ(effect_emit_point(effect_of(h), {}, 0, {}, 1.0f), 0u);
  EXPECT_EQ(draws_so_far(), before);
  EXPECT_EQ(fx(h).live_count, 1);
  // effect_emit still lists the effect.
  effect_emit(h, 0, vec({}), vec({}), 1.0f);
  EXPECT_TRUE(listed(h));
}

TEST_F(EffectTest, LightTintAveragesWithTheGlobalLightColour) {
  EmitterData d;
  d.flags = EFFECT_LIGHT_TINT | EFFECT_FIXED_ROTATION, d.colour_count = 1, d.colours[0] = 0xFF204080u;
  d.collide_chance = 1.0f;
  const uint32_t h = effect(d);
  set_light_color(vec({1.0f, 0.0f, 0.5f}));  // packed 0xFF007F
  const EffectPoint p = guest_read<EffectPoint>(effect_emit_point(effect_of(h), {}, 0, {}, 1.0f));
  EXPECT_EQ(p.colour, color_average(0x204080u, 0xFF007Fu));
  EXPECT_EQ(p.colour, 0x008F207Fu);
}

// ---------------------------------------------------------------- draw-submit
// A render list that cannot grow takes no record: the submit writes nothing, not even through
// address 0.
TEST_F(EffectTest, ADrawSubmitWithoutRoomInTheListWritesNothing) {
  const uint32_t h = effect(EmitterData{});
  const uint32_t view = create_render_view();
  effect_emit(h, 0, vec({}), vec({}), 1.0f);
  ASSERT_TRUE(low_guest_page_kept());
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    effect_draw_submit(h, view, 1, 0);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(render_view_at(view).counts[1], 0);
  EXPECT_TRUE(low_guest_page_kept());
  effect_draw_submit(h, view, 1, 0);
  EXPECT_EQ(render_view_at(view).counts[1], 1) << "the next submit finds room";
  destroy_render_view(view);
}

TEST_F(EffectTest, DrawSubmitClipsByTheBoxAndSortsByTheMaterial) {
  const uint32_t h = effect(EmitterData{});
  const uint32_t view = create_render_view();
  RenderView& v = render_view_at(view);
  // A view volume (planes facing in): x and y -10..10, z -10..20; the first plane z >= -10. The
  // second plane lies farther from the box than the first, so a depth taken from it would differ.
  const float planes[6][4] = {{0, 0, 1, -10},  {0, 0, -1, -20}, {1, 0, 0, -10},
                              {-1, 0, 0, -10}, {0, 1, 0, -10},  {0, -1, 0, -10}};
  for (int i = 0; i < 6; ++i) v.world_planes.planes[i] = {planes[i][0], planes[i][1], planes[i][2], planes[i][3]};
  fx(h).head.draw_box = {{-1, -1, -1}, {1, 1, 1}};
  effect_draw_submit(h, view, 0, 0);
  EXPECT_EQ(v.counts[1], 0) << "no live point, no record";
  effect_emit(h, 0, vec({}), vec({}), 1.0f);
  effect_draw_submit(h, view, 0, 0);
  ASSERT_EQ(v.counts[1], 1);
  const RenderListRecord r = render_record_at(v.records[1]);
  EXPECT_EQ(r.clip, 0x7Fu);
  EXPECT_EQ(r.key, 50u);  // no material
  EXPECT_EQ(r.instance, h);
  EXPECT_EQ(r.draw, effect_draw_routine_word());
  EXPECT_EQ(r.depth, 9.0f);  // the near corner z = -1 lies 9 inside the first plane
  EXPECT_EQ(r.sub_index, 0u);
  fx(h).head.draw_box = {{5, 5, 5}, {15, 15, 15}};  // partly inside
  fx(h).material = add_ref_resource(material(33));
  effect_draw_submit(h, view, 0, 0);
  EXPECT_EQ(render_record_at(v.records[1] + sizeof(RenderListRecord)).clip, 0x60u);
  EXPECT_EQ(render_record_at(v.records[1] + sizeof(RenderListRecord)).key, 33u);
  EXPECT_EQ(render_record_at(v.records[1] + sizeof(RenderListRecord)).definition, fx(h).material);
  fx(h).head.draw_box = {{50, 50, 50}, {60, 60, 60}};  // outside
  effect_draw_submit(h, view, 0, 0);
  EXPECT_EQ(v.counts[1], 2);
  effect_draw_submit(h, view, 1, 0);  // the node lies wholly inside: no box test
  EXPECT_EQ(v.counts[1], 3);
  EXPECT_EQ(render_record_at(v.records[1] + 2 * sizeof(RenderListRecord)).clip, 0x7Fu);
  // A handle that names no effect any more submits nothing.
  const uint32_t gone = effect(EmitterData{});
  release_resource(gone);
  ASSERT_EQ(effect_of(gone), 0u);
  effect_draw_submit(gone, view, 1, 0);
  EXPECT_EQ(v.counts[1], 3);
  destroy_render_view(view);
}

}  // namespace
}  // namespace effect_test
