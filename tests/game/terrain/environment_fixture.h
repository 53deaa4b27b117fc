// Fixture of the environment drawing tests: the terrain fixture with a graphics device, the render
// front end's vertex streams, the terrain vertex buffer, and the material, mesh, lit mesh and sky
// types; builders of meshes (vertices in stream 4), materials and lit meshes made in guest memory;
// and a reader of the draws the graphics runtime wrote to the push buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/sky_type.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/pushed_draws.h"

namespace terrain_test {

// The fields every draw-submit fills in a record besides its world matrix and depth.
struct RecordHead {
  uint32_t clip, instance, definition, key, draw;
};
inline void expect_record_head(const RenderListRecord& r, const RecordHead& want) {
  EXPECT_EQ(r.clip, want.clip);
  EXPECT_EQ(r.instance, want.instance);
  EXPECT_EQ(r.definition, want.definition);
  EXPECT_EQ(r.key, want.key);
  EXPECT_EQ(r.draw, want.draw);
}

class EnvironmentTest : public TerrainTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(TerrainTest::subsystems(), {&title_subsystem()}); }
  // The vertex streams, the terrain vertex buffer and the display take more than the default RAM.
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = TerrainTest::layout();
    c.ram_size = 64u << 20;
    return c;
  }
  void SetUp() override;
  void TearDown() override;
  // A mesh of `per_level` batches a level and `levels` levels (thresholds as given), `vertices`
  // vertices in stream 4 (vertex i at (i, 2i, 3i) with normal +y); batch g starts at vertex
  // 2g, has two vertices and draws the indices (0, 1, 0).
  uint32_t mesh(int32_t per_level, int32_t levels, std::vector<float> thresholds = {}, int32_t vertices = 64);
  MeshResource& mesh_of(uint32_t h) { return guest_ref<MeshResource>(resource_record(h)); }
  MeshPart& batch_of(uint32_t h, int32_t g) {
    return guest_ref<MeshPart>(mesh_of(h).parts + static_cast<uint32_t>(g) * sizeof(MeshPart));
  }
  uint32_t material(uint32_t flags = 0, float alpha = 1.0f, uint32_t blend = 0, uint32_t sort_key = 0);
  MaterialResource& material_of(uint32_t h) { return guest_ref<MaterialResource>(resource_record(h)); }
  // A texture of the texture type (registered by the test) around a runtime texture object, so
  // that binding it shows.
  static uint32_t device_texture();
  // A lit mesh over `mesh` with the given materials, its vertex copy prepared.
  uint32_t lit_mesh(uint32_t mesh, const std::vector<uint32_t>& materials);
  LitMesh& lit_of(uint32_t h) { return guest_ref<LitMesh>(resource_record(h)); }
  // The colour of lit vertex i of a lit mesh.
  uint32_t lit_colour(uint32_t h, uint32_t i);
  // The view: depth = z, the world volume the given box (planes facing in).
  void view_box(const Box& b);
  RenderView& view() { return render_view_at(view_); }
  const RenderListRecord& record(uint32_t list, int32_t i) {
    return render_record_at(view().records[list] + static_cast<uint32_t>(i) * sizeof(RenderListRecord));
  }
  // Loads a package whose members are the record that `write` writes and a probe record
  // (value 0x5EED, kept in after_); the first member's handle, 0 when the package was refused.
  uint32_t load_with_probe(const std::function<void(PackageWriter&)>& write);
  uint32_t put() const;
  std::vector<PushedDraw> draws_since(uint32_t from) const;
  // Runs `draw` (view, record) over a new record of render list `list` naming instance `h`: the
  // vertices it wrote into vertex stream 2 (none when the stream moved to another buffer) and,
  // when asked, the draws it pushed.
  std::vector<emitter::DiffuseTexVertex> stream2_draw(uint32_t h, uint32_t list, void (*draw)(uint32_t, uint32_t),
                                                      std::vector<PushedDraw>* draws = nullptr);
  uint32_t view_ = 0;
  uint32_t after_ = 0;
};

}  // namespace terrain_test
