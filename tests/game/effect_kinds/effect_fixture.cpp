/*
 * Builds package files in memory from emitter data, loads them through the resource system and
 * hands back member handles for tests to inspect. The single-record helpers wrap a record writer
 * and pass it to the general loader, which keeps the current package in one shared field. Loading
 * again releases the previous package, so handles from an earlier load should not be used
 * afterwards unless the test holds its own reference.
 */
#include "tests/game/effect_kinds/effect_fixture.h"

#include "game/drawable_kinds/lights.h"
#include "game/math/random.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"

namespace effect_test {

void EffectTest::SetUp() {
  ResourceTest::SetUp();
  math_test::MathTest::plant_constants();
  random_reset();
  init_scene_objects();
  register_pak_type();
  register_mtl_type();
  register_effect_type();
  register_bps_type();
  light_colours_reset();
  set_clock(1000);
}

void EffectTest::TearDown() {
  // The package goes first, while the scene objects and resource system its members use are still
  // up.
  release_package();
  shutdown_scene_objects();
  ResourceTest::TearDown();
}

std::vector<uint32_t> EffectTest::load(const std::vector<std::function<void(PackageWriter&)>>& members) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "effects", 1);
  w.u32(static_cast<uint32_t>(members.size()));
  for (const auto& m : members) m(w);
  w.end_record(root);
  w.trailer();
  put_package(res_test::P_FOLDER_PAK, "effects", "pak", w);
  // Each load reuses the name "effects", so the old package must go before the lookup, which could
  // otherwise find it instead of the new file.
  release_package();
  package_ = find_or_load_resource(PAK_TYPE, text("effects"));
  std::vector<uint32_t> out;
  if (package_ == 0) return out;
  const Package& p = guest_ref<Package>(resource_payload(package_));
  // Handles are four bytes apart: member 2 is read at p.members + 8.
  for (int32_t i = 0; i < p.member_count; ++i) out.push_back(guest_read<uint32_t>(p.members + 4u * i));
  return out;
}

void EffectTest::release_package() {
  release_resource(package_);
  package_ = 0;
}

void EffectTest::effect_record(PackageWriter& w, const EmitterData& d, uint32_t version) {
  const size_t r = w.begin_record(11, "effect", version);
  write_emitter_head(w, d);
  w.absent();  // no material
  write_effect_tail(w, version, d);
  w.end_record(r);
}

void EffectTest::bps_record(PackageWriter& w, const EmitterData& d) {
  const size_t r = w.begin_record(30, "sparks", 0);
  write_emitter_head(w, d);
  w.absent();
  write_bps_tail(w, d);
  w.end_record(r);
}

uint32_t EffectTest::effect(const EmitterData& d, uint32_t version) {
  // Capturing by reference is fine because load runs the writer before it returns.
  const std::vector<uint32_t> h = load({[&](PackageWriter& w) { effect_record(w, d, version); }});
  return h.empty() ? 0 : h[0];
}

uint32_t EffectTest::bps(const EmitterData& d) {
  const std::vector<uint32_t> h = load({[&](PackageWriter& w) { bps_record(w, d); }});
  return h.empty() ? 0 : h[0];
}

std::vector<EffectPoint> EffectTest::points(uint32_t h) {
  std::vector<EffectPoint> out;
  const EffectInstance& e = fx(h);
  // The walk starts at the next link of the node e.points names, so that head node is not
  // reported. A zero e.points gives an empty result.
  for (uint32_t p = e.points ? guest_ref<EffectPoint>(e.points).next : 0; p != 0; p = guest_ref<EffectPoint>(p).next)
    out.push_back(guest_read<EffectPoint>(p));
  return out;
}

std::vector<Particle> EffectTest::particles(uint32_t h) {
  std::vector<Particle> out;
  const ParticleSystem& s = ps(h);
  for (uint32_t p = s.particles ? guest_ref<Particle>(s.particles).next : 0; p != 0; p = guest_ref<Particle>(p).next)
    out.push_back(guest_read<Particle>(p));
  return out;
}

uint32_t EffectTest::material(uint32_t sort_key) {
  const uint32_t h = alloc_resource_slot(MTL_TYPE);
  guest_ref<MaterialResource>(resource_record(h)).extra_a = sort_key;
  return h;
}

void EffectTest::step() {
  // The clock moves before the update runs, so the first step after SetUp sees 1033.
  set_clock(clock() + 33);
  update_timed_resources();
}

bool EffectTest::listed(uint32_t h) const {
  // Reads the slot's flag rather than walking the timed list.
  return (guest_ref<ResourceSlot>(resource_slot(h)).slot_flags & SLOT_TIMED) != 0;
}

uint32_t EffectTest::vec(const Vec3& v) {
  const uint32_t g = crt_calloc(1, sizeof(Vec3));
  guest_write<Vec3>(g, v);
  return g;
}

}  // namespace effect_test
