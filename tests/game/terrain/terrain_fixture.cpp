/*
 * Builds terrain packages in memory and loads them through the resource system for the terrain
 * tests. SetUp registers the types first, since load() finds the package by name and needs them to
 * read its records. load() wraps the output of write_terrain_record in a one-member package and
 * keeps the package handle in package_, which release_package later gives up.
 */
#include "tests/game/terrain/terrain_fixture.h"

#include <gtest/gtest.h>

#include "game/drawable_kinds/lights.h"
#include "runtime/guest_cpu.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

#include "game/resources/effect_param_block_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"

namespace terrain_test {

void expect_copies_without_memory_write_nothing(uint32_t h) {
  fill_low_guest_page();
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t copy = instantiate_resource(h);
    // Checked before the release, so the result reflects the copy alone.
    EXPECT_TRUE(low_guest_page_kept());
    if (copy) release_resource(copy);
  });
}

VhmTerrain flat(uint32_t width, uint8_t h) {
  VhmTerrain t;
  t.width = t.height = width;
  t.heights.assign(size_t{width} * width, h);
  return t;
}

void TerrainTest::SetUp() {
  ResourceTest::SetUp();
  register_probe();
  register_pak_type();
  register_dcm_type();
  register_terrain_type();
  // The tests' lighting is worked out with no ambient light.
  GuestStackFrame f;
  const uint32_t black = f.alloc<Vec3>();
  set_ambient_light_color(black);
}

void TerrainTest::write_terrain_record(PackageWriter& w, const VhmTerrain& t, uint32_t version, uint32_t textures,
                                       uint32_t kinds, uint32_t feature_count_word, size_t* start, size_t* end) {
  const size_t r = w.begin_record(VHM_TYPE, "ground", version);
  if (start) *start = w.size();
  write_vhm_head(w, t, textures);
  // The bound is inclusive: one record beyond the patch textures is the layer texture. With
  // textures = 2, tex0 and tex1 are patches and tex2, value 102, is the layer.
  for (uint32_t i = 0; i <= textures; ++i) probe_record(w, "tex" + std::to_string(i), 100 + i);
  write_vhm_maps(w, t);
  if (version >= 9) {
    // UINT32_MAX selects the real feature count; any other value is written as is, so the record
    // can claim more features than follow.
    write_vhm_feature_counts(w, kinds,
                             feature_count_word == UINT32_MAX ? static_cast<uint32_t>(t.features.size()) : feature_count_word);
    for (uint32_t i = 0; i < kinds; ++i) probe_record(w, "mesh" + std::to_string(i), 200 + i);
    write_vhm_features(w, t);
  }
  if (end) *end = w.size();
  w.end_record(r);
}

uint32_t TerrainTest::load(const VhmTerrain& t, uint32_t version, uint32_t textures, uint32_t kinds,
                           uint32_t feature_count_word, int64_t cut) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "level", 1);
  w.u32(1);
  size_t start = 0, end = 0;
  write_terrain_record(w, t, version, textures, kinds, feature_count_word, &start, &end);
  w.end_record(root);
  w.trailer();
  // Both bounds are offsets into the whole package: cut = 20 keeps start + 20 bytes, cut = -8
  // keeps end - 8, dropping the trailer too.
  if (cut != 0) w.truncate(cut > 0 ? start + static_cast<size_t>(cut) : end - static_cast<size_t>(-cut));
  put_package(res_test::P_FOLDER_PAK, "level", "pak", w);
  package_ = find_or_load_resource(PAK_TYPE, text("level"));
  if (package_ == 0) return 0;
  return guest_read<uint32_t>(guest_ref<Package>(resource_payload(package_)).members);
}

void TerrainTest::release_package() {
  release_resource(package_);
  // Cleared so that a stale handle is not released twice.
  package_ = 0;
}

}  // namespace terrain_test
