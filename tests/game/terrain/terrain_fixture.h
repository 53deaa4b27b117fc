// Fixture of the terrain tests: the resource system with the package, dcm, probe and terrain types
// registered, terrains written by the package writer (patch textures and feature meshes are probe
// records, so their references can be counted) and loaded as the one member of a package.
#pragma once
#include <cstdint>
#include <string>

#include "game/terrain/terrain_grid.h"
#include "tests/game/resources/resource_fixture.h"

namespace terrain_test {

// A flat terrain of `width` points a side, every height `h`.
VhmTerrain flat(uint32_t width, uint8_t h);

// Copies the resource `h` once with each of the copy's heap allocations failing in turn: each copy,
// made or refused, writes nothing outside blocks of its own (the low guest page keeps its pattern).
void expect_copies_without_memory_write_nothing(uint32_t h);

class TerrainTest : public res_test::ResourceTest {
 protected:
  void SetUp() override;
  // Writes a package holding one terrain record (`textures` patch-texture records, and for version
  // 9 one feature-mesh record per kind), loads it and returns the terrain's handle (0 when the
  // package or the terrain was refused). With `cut` > 0 the file ends
  // that many bytes into the terrain record's data; with `cut` < 0, that many bytes before its end.
  uint32_t load(const VhmTerrain& t, uint32_t version = 9, uint32_t textures = 2, uint32_t kinds = 1,
                uint32_t feature_count_word = UINT32_MAX, int64_t cut = 0);
  // Writes the terrain record "ground" as load() does (patch textures "tex<i>" with values 100 + i,
  // feature meshes "mesh<i>" with values 200 + i); `start` and `end` get the data's bounds.
  void write_terrain_record(PackageWriter& w, const VhmTerrain& t, uint32_t version, uint32_t textures, uint32_t kinds,
                            uint32_t feature_count_word = UINT32_MAX, size_t* start = nullptr, size_t* end = nullptr);
  // A flat 9 x 9 terrain at height 4 whose one patch run holds `count` copies of `feature`.
  uint32_t with_features(uint32_t count, const VhmFeature& feature) {
    VhmTerrain t = flat(9, 4);
    t.features.assign(count, feature);
    t.runs = {count};
    return load(t);
  }
  // The terrain record of a handle.
  TerrainGrid& grid(uint32_t handle) { return guest_ref<TerrainGrid>(resource_payload(handle)); }
  // Releases the package of the last load.
  void release_package();
  uint32_t package_ = 0;
};

}  // namespace terrain_test
