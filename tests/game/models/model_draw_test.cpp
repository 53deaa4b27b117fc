// Drawing models: draw-submit (records, fades, level of detail), part skinning, and the record
// draw routine's batches as the graphics runtime writes them to the push buffer.
#include "app/subsystems.h"
#include "game/models//model_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>

#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/model_parts.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_abi.h"
#include "runtime/nv2a_methods.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/models/model_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace model_test {
namespace {

class ModelDraw : public GuestTest, public ModelWorld {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(GuestTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    GuestTest::SetUp();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    ASSERT_NE(make_test_device(), 0u);
    vertex_streams_init();
    start();
    view_ = create_render_view();
    RenderView& v = render_view_at(view_);
    v.eye_plane = {0, 0, 1, 0};  // depth = z of the entry's centre
    entry_ = crt_calloc(1, 16);
  }
  void TearDown() override {
    stop();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    GuestTest::TearDown();
  }
  void submit(uint32_t model, float depth) {
    guest_ref<Vec3>(entry_) = {0, 0, depth};
    model_draw_submit(model, view_, 1, entry_);
  }
  const RenderListRecord& record(uint32_t list, int32_t i) {
    return render_record_at(render_view_at(view_).records[list] + static_cast<uint32_t>(i) * sizeof(RenderListRecord));
  }
  int32_t count(uint32_t list) { return render_view_at(view_).counts[list]; }
  // Makes the view's world volume the box: six planes facing into it.
  void view_box(const Box& b) {
    Plane* p = render_view_at(view_).world_planes.planes;
    for (int a = 0; a < 3; ++a) {
      float n[3] = {0, 0, 0};
      n[a] = 1;
      p[2 * a] = {n[0], n[1], n[2], b.min[a]};
      p[2 * a + 1] = {-n[0], -n[1], -n[2], -b.max[a]};
    }
  }
  void clear_lists() { render_view_at(view_).counts[0] = render_view_at(view_).counts[1] = 0; }

  // The indices each draw sent (base vertex added), from the push buffer written since `from`.
  std::vector<std::vector<uint32_t>> draws_since(uint32_t from) {
    std::vector<std::vector<uint32_t>> draws;
    const uint32_t put = d3d_device_record()->put;
    for (uint32_t a = from; a < put;) {
      const uint32_t h = guest_read<uint32_t>(a);
      const uint32_t method = h & 0x1FFC, n = (h >> 18) & 0x7FF;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = guest_read<uint32_t>(a + 4 + 4 * i);
        if (method == nv2a_methods::SET_BEGIN_END && w != 0) draws.emplace_back();
        if (method == nv2a_methods::ARRAY_ELEMENT16) draws.back().insert(draws.back().end(), {w & 0xFFFF, w >> 16});
        if (method == nv2a_methods::ARRAY_ELEMENT32) draws.back().push_back(w);
      }
      a += 4 + 4 * n;
    }
    return draws;
  }
  uint32_t view_ = 0, entry_ = 0;
};

// A mesh of two batches a level, three levels ending at view depths 10, 20 and 30; batch g starts
// at vertex 10 g and draws one triangle (0, 1, 2).
uint32_t lod_mesh(ModelWorld& w, const std::string& name, int32_t vertices = 64) {
  const uint32_t h = w.mesh(name, 2, 6, {10, 20, 30}, vertices);
  MeshResource& m = w.mesh_of(h);
  m.vertex_stream = 2;
  m.stream_first_vertex = 1000;
  const uint32_t indices = crt_calloc(3, 2);
  for (uint16_t i = 0; i < 3; ++i) guest_write<uint16_t>(indices + 2u * i, i);
  for (int32_t g = 0; g < 6; ++g) {
    MeshPart& b = w.batch_of(h, g);
    b.first_vertex = 10u * static_cast<uint32_t>(g);
    b.part_vertex_count = 3;
    b.part_index_count = 3;
    b.part_indices = indices;
  }
  return h;
}

TEST_F(ModelDraw, LevelOfDetailByViewDepth) {
  const uint32_t h = lod_mesh(*this, "lod");
  struct Case {
    float depth;
    int32_t first;
  };
  for (const Case& c : {Case{5, 0}, Case{10, 2}, Case{20, 4}, Case{31, 6}})
    EXPECT_EQ(model_lod_first_batch(mesh_of(h), c.depth), c.first) << c.depth;
  // A threshold below zero ends the list.
  const float negative = -1.0f;
  std::memcpy(&mesh_of(h).mesh_info_words[1], &negative, 4);
  EXPECT_EQ(model_lod_first_batch(mesh_of(h), 25), 2);
  // A threshold of zero is no end: its level starts at the eye.
  const float zero = 0.0f;
  std::memcpy(&mesh_of(h).mesh_info_words[0], &zero, 4);
  EXPECT_EQ(model_lod_first_batch(mesh_of(h), 0), 2);
  // No more than four thresholds are read, whatever the count says: the word after them (the
  // bounds' first, here 50) is no fifth one.
  const uint32_t many = lod_mesh(*this, "many");
  MeshResource& ms = mesh_of(many);
  ms.mesh_info_b = 6;
  const float fourth = 40.0f;
  std::memcpy(&ms.mesh_info_words[3], &fourth, 4);
  ms.bounds.min[0] = 50.0f;
  EXPECT_EQ(model_lod_first_batch(ms, 100), 8);
}

TEST_F(ModelDraw, RecordDrawsTheBatchesOfItsMaterialAtTheChosenLevel) {
  const uint32_t x = material("X"), y = material("Y");
  const uint32_t h = lod_mesh(*this, "lod");
  definition("drawn", {{-1, translation(0, 0, 0)}}, {{h, 0, {x, y}}});
  const uint32_t m = model("drawn");
  const uint32_t rec = crt_calloc(1, sizeof(RenderListRecord));
  struct Case {
    uint32_t material;
    float depth;
    std::vector<std::vector<uint32_t>> want;
  };
  const Case cases[] = {
      {x, 20, {{1040, 1041, 1042}}},
      {y, 20, {{1050, 1051, 1052}}},
      {y, 5, {{1010, 1011, 1012}}},
      {x, 31, {}},
  };
  for (const Case& c : cases) {
    RenderListRecord& r = render_record_at(rec);
    r.instance = m;
    r.definition = c.material;
    r.sub_index = c.material == x ? 0 : 1;
    r.depth = c.depth;
    const uint32_t from = d3d_device_record()->put;
    model_draw_record(view_, rec);
    EXPECT_EQ(draws_since(from), c.want) << c.depth;
  }
  // Both slots of one material: batches 4 and 5 at depth 20.
  model_part_set_handle(m, 0, 1, x);
  render_record_at(rec).definition = x;
  render_record_at(rec).depth = 20;
  const uint32_t from = d3d_device_record()->put;
  model_draw_record(view_, rec);
  EXPECT_EQ(draws_since(from), (std::vector<std::vector<uint32_t>>{{1040, 1041, 1042}, {1050, 1051, 1052}}));
  // A mesh whose batch list ends at batch 5 stops the level there: slot 1 would name batch 5, one
  // past the last, so only slot 0's batch 4 is drawn.
  mesh_of(h).part_count = 5;
  const uint32_t cut = d3d_device_record()->put;
  model_draw_record(view_, rec);
  EXPECT_EQ(draws_since(cut), (std::vector<std::vector<uint32_t>>{{1040, 1041, 1042}}));
  mesh_of(h).part_count = 6;
  // Parts past the instance's part count are not visited: with a count of 0 its one part is not
  // drawn.
  inst(m).part_count = 0;
  const uint32_t none = d3d_device_record()->put;
  model_draw_record(view_, rec);
  EXPECT_TRUE(draws_since(none).empty());
  inst(m).part_count = 1;
  // A part on a node past the model's one node draws nothing.
  part_at(inst(m), 0).node = 1;
  const uint32_t later = d3d_device_record()->put;
  model_draw_record(view_, rec);
  EXPECT_TRUE(draws_since(later).empty());
  // A model whose definition holds no record has no pose nodes: its part on node 0 draws nothing.
  part_at(inst(m), 0).node = 0;
  const uint32_t held = inst(m).definition;
  inst(m).definition = (VMO_TYPE << 16) | 200;
  const uint32_t bare = d3d_device_record()->put;
  model_draw_record(view_, rec);
  EXPECT_TRUE(draws_since(bare).empty());
  inst(m).definition = held;
  // A record whose material or whose model is gone writes nothing at all.
  constexpr uint32_t NO_MODEL = (MODEL_TYPE << 16) | 200;
  for (const auto& [instance, mat] : {std::pair{m, 0u}, std::pair{NO_MODEL, x}}) {
    render_record_at(rec).instance = instance;
    render_record_at(rec).definition = mat;
    const uint32_t before = d3d_device_record()->put;
    model_draw_record(view_, rec);
    EXPECT_EQ(d3d_device_record()->put, before) << std::hex << instance << " " << mat;
  }
  // A record naming the material slot one past the instance's last is refused before it binds
  // anything, while the slot below it is still drawn.
  part_at(inst(m), 0).node = 0;
  render_record_at(rec).instance = m;
  render_record_at(rec).definition = x;
  for (const auto& [sub, drawn] : {std::pair{static_cast<uint32_t>(MODEL_MATERIALS), false},
                                   std::pair{static_cast<uint32_t>(MODEL_MATERIALS - 1), true}}) {
    render_record_at(rec).sub_index = sub;
    const uint32_t before = d3d_device_record()->put;
    model_draw_record(view_, rec);
    EXPECT_EQ(d3d_device_record()->put != before, drawn) << sub;
  }
}

// A material of the shaded path: the record goes whole to the render front end's part drawing,
// so it draws exactly what that routine draws for the record.
TEST_F(ModelDraw, ShadedMaterialsHandTheWholeRecordOn) {
  const uint32_t shaded = material("shaded", 0, 0, 0, 0x1);
  definition("toon", {{-1, identity4()}}, {{lod_mesh(*this, "lod"), 0, {shaded, shaded}}});
  const uint32_t m = model("toon");
  const uint32_t rec = crt_calloc(1, sizeof(RenderListRecord));
  render_record_at(rec).instance = m;
  render_record_at(rec).definition = shaded;
  const uint32_t from = d3d_device_record()->put;
  model_draw_record(view_, rec);
  const auto via_record = draws_since(from);
  const uint32_t again = d3d_device_record()->put;
  model_draw_parts(view_, rec);
  EXPECT_EQ(via_record, draws_since(again));
  EXPECT_FALSE(via_record.empty());
}

// The shaded path's world-view rows take registers 0x6C-0x6E and no more: the registers after
// them keep what was there.
TEST_F(ModelDraw, ShadedPartsWriteThreeWorldViewRegisters) {
  const uint32_t shaded = material("shaded", 0, 0, 0, 0x1);
  definition("toon", {{-1, translation(2, 3, 4)}}, {{lod_mesh(*this, "lod"), 0, {shaded, shaded}}});
  const uint32_t m = model("toon");
  const uint32_t rec = crt_calloc(1, sizeof(RenderListRecord));
  render_record_at(rec).instance = m;
  render_record_at(rec).definition = shaded;
  render_view_at(view_).view = identity4();
  float(*c)[4] = d3d_device_record()->vs_constants;
  for (uint32_t r = 0x6C; r < 0x78; ++r)
    for (int i = 0; i < 4; ++i) c[r][i] = -100.0f - static_cast<float>(r);
  model_draw_parts(view_, rec);
  // The view matrix is the identity: the rows are the world matrix transposed, its translation
  // in the last column.
  EXPECT_FLOAT_EQ(c[0x6C][3], 2.0f);
  EXPECT_FLOAT_EQ(c[0x6D][3], 3.0f);
  EXPECT_FLOAT_EQ(c[0x6E][3], 4.0f);
  for (uint32_t r = 0x6F; r < 0x78; ++r)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[r][i], -100.0f - static_cast<float>(r)) << r << " " << i;
}

// A record's depth is the entry's centre measured against the view's eye plane, all three axes
// and the plane's offset taken.
TEST_F(ModelDraw, TheRecordsDepthIsTheCentresDistanceFromTheEyePlane) {
  const uint32_t a = material("A", 0, 0x31);
  definition("one", {{-1, identity4()}}, {{lod_mesh(*this, "m1"), 0, {a, a}}});
  const uint32_t m = model("one");
  render_view_at(view_).eye_plane = {0.5f, 0.25f, 2.0f, 1.0f};
  guest_ref<Vec3>(entry_) = {3, 4, 5};
  model_draw_submit(m, view_, 1, entry_);
  ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
  EXPECT_EQ(record(RENDER_LIST_OPAQUE, 0).depth, 1.5f + 1.0f + 10.0f - 1.0f);
}

TEST_F(ModelDraw, SubmitAppendsOneRecordPerMaterial) {
  const uint32_t a = material("A", 0, 0x31), b = material("B", 1, 0x12);
  definition("two", {{-1, identity4()}}, {{lod_mesh(*this, "m1"), 0, {a, b}}, {lod_mesh(*this, "m2"), 0, {b, a}}});
  const uint32_t m = model("two");
  submit(m, 7.5f);
  ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
  ASSERT_EQ(count(RENDER_LIST_BLENDED), 1);
  const RenderListRecord& ra = record(RENDER_LIST_OPAQUE, 0);
  EXPECT_EQ(ra.instance, m);
  EXPECT_EQ(ra.definition, a);
  EXPECT_EQ(ra.sub_index, 0u);
  EXPECT_EQ(ra.key, 0x31u);
  EXPECT_EQ(ra.depth, 7.5f);
  EXPECT_EQ(ra.clip, 0x7Fu);
  EXPECT_EQ(ra.draw, model_draw_record_routine_word());
  EXPECT_EQ(record(RENDER_LIST_BLENDED, 0).sub_index, 1u);
  // Every slot switched to A and the list gathered again: the list is one entry long, and B's
  // entry left behind past its end draws nothing.
  for (int32_t part = 0; part < 2; ++part)
    for (int32_t slot = 0; slot < 2; ++slot) model_part_set_handle(m, part, slot, a);
  model_collect_materials(m);
  submit(m, 3.0f);
  EXPECT_EQ(count(RENDER_LIST_OPAQUE), 2);
  EXPECT_EQ(count(RENDER_LIST_BLENDED), 1);
  EXPECT_EQ(record(RENDER_LIST_OPAQUE, 1).definition, a);
}

TEST_F(ModelDraw, FadesPickTheBlendedListAndTheAlpha) {
  const uint32_t a = material("A");
  definition("one", {{-1, identity4()}}, {{lod_mesh(*this, "m"), 0, {a}}});
  const uint32_t m = model("one");
  const MaterialRef& ref = inst(m).materials[0];
  set_clock(1000);
  model_fade_in(m, 4000);
  struct Step {
    int32_t clock;
    int32_t opaque, blended;
    uint32_t flags;
    float alpha;
  };
  for (const Step& s : {Step{2000, 0, 1, 1, 0.25f}, Step{5000, 0, 1, 1, 1.0f}, Step{6000, 1, 0, 0, 1.0f}}) {
    clear_lists();
    set_clock(s.clock);
    submit(m, 1);
    EXPECT_EQ(count(RENDER_LIST_OPAQUE), s.opaque) << s.clock;
    EXPECT_EQ(count(RENDER_LIST_BLENDED), s.blended) << s.clock;
    EXPECT_EQ(ref.flags, s.flags) << s.clock;
    EXPECT_EQ(ref.fade_alpha, s.alpha) << s.clock;
  }
  EXPECT_EQ(inst(m).mode_flags & MODEL_FADING_IN, 0u);
  set_clock(10000);
  model_fade_out(m, 2000);
  clear_lists();
  set_clock(10500);
  submit(m, 1);
  EXPECT_EQ(ref.fade_alpha, 0.75f);
  clear_lists();
  set_clock(12000);
  submit(m, 1);
  EXPECT_EQ(count(RENDER_LIST_OPAQUE) + count(RENDER_LIST_BLENDED), 0);
}

// A skinned mesh of one level of one batch starting at vertex 2, with a rigid group on node 1 and
// a blended group between nodes 0 and 1.
class Skinning : public ModelDraw {
 protected:
  uint32_t skinned_mesh(const std::vector<int32_t>& scatter, int32_t rigid_node = 1) {
    const uint32_t h = mesh("skin", 1, 1, {}, 8);
    MeshResource& ms = mesh_of(h);
    ms.mesh_flags = 1;
    batch_of(h, 0).first_vertex = 2;
    ms.part_table = crt_calloc(1, sizeof(MeshBatchSkin));
    guest_ref<MeshBatchSkin>(ms.part_table) = {1, 0, 1, 0};
    ms.small_record_count = ms.large_record_count = 1;
    ms.small_records = crt_calloc(1, sizeof(RigidSkinGroup));
    guest_ref<RigidSkinGroup>(ms.small_records) = {{1, 0, 0}, {0, 1, 0}, rigid_node, 2};
    ms.large_records = crt_calloc(1, sizeof(BlendedSkinGroup));
    guest_ref<BlendedSkinGroup>(ms.large_records) = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 1, 0.5f};
    ms.vertex_words = crt_calloc(8, 4);
    for (size_t i = 0; i < scatter.size(); ++i) guest_write<int32_t>(ms.vertex_words + 4u * (2 + i), scatter[i]);
    return h;
  }
  // A model with node 1 moved by (0, 0, 5) and the skinned part; its skin buffers are swapped for
  // ones with `spare` guard vertices after the mesh's eight.
  uint32_t skinned_model(uint32_t mesh_handle, int32_t spare = 0, const std::string& name = "skinned") {
    definition(name, {{-1, identity4()}, {-1, translation(0, 0, 5)}}, {{mesh_handle, 0, {material("S")}}});
    const uint32_t m = model(name);
    InstancePart& p = part_at(inst(m), 0);
    if (spare) {
      for (uint32_t* buffer : {&p.skin_positions, &p.skin_normals}) {
        crt_free(*buffer);
        *buffer = crt_malloc(static_cast<uint32_t>(8 + spare) * 12);
        for (int32_t i = 0; i < (8 + spare) * 3; ++i) guest_write<float>(*buffer + 4u * i, -7.0f);
      }
    }
    return m;
  }
  // Submits model `m` of skinned mesh `h`, draws its one record and gives the first vertex that the
  // draw wrote into vertex stream `stream`, having checked that it wrote the batch's vertex count.
  uint32_t draw_streamed(uint32_t m, uint32_t h, int stream, uint32_t stride) {
    submit(m, 1);
    EXPECT_EQ(count(RENDER_LIST_OPAQUE) + count(RENDER_LIST_BLENDED), 1);
    const uint32_t list = count(RENDER_LIST_OPAQUE) ? RENDER_LIST_OPAQUE : RENDER_LIST_BLENDED;
    const VertexStream& ring = render_globals().streams[stream];
    const uint32_t from = static_cast<uint32_t>(ring.write_position);
    model_draw_record(view_, render_view_at(view_).records[list]);
    EXPECT_EQ(static_cast<uint32_t>(ring.write_position), from + batch_of(h, 0).part_vertex_count);
    return d3d_lock_buffer(ring.buffers[ring.current], 0x20) + stride * from;
  }
  Vec3 position(uint32_t m, int32_t v) { return guest_ref<Vec3>(part_at(inst(m), 0).skin_positions + 12u * v); }
  Vec3 normal(uint32_t m, int32_t v) { return guest_ref<Vec3>(part_at(inst(m), 0).skin_normals + 12u * v); }
};

TEST_F(Skinning, RigidAndBlendedGroupsScatterTheirPoints) {
  const uint32_t m = skinned_model(skinned_mesh({3, 0, 5}));
  ASSERT_NE(part_at(inst(m), 0).skin_positions, 0u);
  LogCapture log;
  submit(m, 1);
  EXPECT_FALSE(log.contains("outside it")) << "a sound mesh is not reported";
  for (int32_t v : {5, 2}) {
    EXPECT_EQ(position(m, v).x, 1.0f);
    EXPECT_EQ(position(m, v).y, 0.0f);
    EXPECT_EQ(position(m, v).z, 5.0f);
    EXPECT_EQ(normal(m, v).y, 1.0f);
  }
  // The blended group takes the entry after the rigid group's two: vertex 2 + 5.
  EXPECT_EQ(position(m, 7).z, 2.5f);
  EXPECT_EQ(normal(m, 7).x, 0.5f);
  EXPECT_EQ(normal(m, 7).y, 0.5f);
  EXPECT_EQ(normal(m, 7).z, 0.0f);
  EXPECT_EQ(position(m, 3).x, 0.0f) << "a vertex no group reaches keeps its value";
}

// A blended point is the weighted sum of its two placed points, each coordinate: the first at its
// weight, the second at the rest, off the origin on both nodes; the normals blend alike.
TEST_F(Skinning, ABlendedPointIsTheWeightedSumOfItsTwoPlacedPoints) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  guest_ref<BlendedSkinGroup>(mesh_of(h).large_records) = {{2, 1, -1}, {4, 3, 1}, {1, 0, 0}, {0, 1, 0}, 0, 1, 1, 0.25f};
  const uint32_t m = skinned_model(h);
  submit(m, 1);
  // 0.25 x (2, 1, -1) + 0.75 x ((4, 3, 1) moved by node 1's (0, 0, 5)).
  EXPECT_FLOAT_EQ(position(m, 7).x, 3.5f);
  EXPECT_FLOAT_EQ(position(m, 7).y, 2.5f);
  EXPECT_FLOAT_EQ(position(m, 7).z, 4.25f);
  EXPECT_FLOAT_EQ(normal(m, 7).x, 0.25f);
  EXPECT_FLOAT_EQ(normal(m, 7).y, 0.75f);
  EXPECT_FLOAT_EQ(normal(m, 7).z, 0.0f);
}

// The draw streams the skinned batch from its own first vertex on: each streamed vertex carries
// the skinned position and the skinned normal of the same mesh vertex (2, 3, ... here).
TEST_F(Skinning, TheDrawStreamsEachVertexsSkinnedPositionAndNormal) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  batch_of(h, 0).part_vertex_count = 6;  // mesh vertices 2 to 7
  const uint32_t m = skinned_model(h);
  const uint32_t streamed = draw_streamed(m, h, 1, 32);
  const uint32_t n = batch_of(h, 0).part_vertex_count;
  ASSERT_GT(n, 1u);
  for (uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const int32_t v = 2 + static_cast<int32_t>(i);
    const Vec3 p = position(m, v), q = normal(m, v);
    EXPECT_EQ(std::memcmp(g2h(streamed + 32u * i), &p, 12), 0);
    EXPECT_EQ(std::memcmp(g2h(streamed + 32u * i + 12), &q, 12), 0);
  }
}

// A mesh with vertex colours streams 24-byte vertices: each vertex's skinned position and its own
// colour, both from the batch's first vertex on.
TEST_F(Skinning, AColouredMeshStreamsEachVertexsPositionAndColour) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  batch_of(h, 0).part_vertex_count = 6;  // mesh vertices 2 to 7
  MeshResource& ms = mesh_of(h);
  ms.vertex_colours = crt_calloc(8, 4);
  for (uint32_t v = 0; v < 8; ++v) guest_write<uint32_t>(ms.vertex_colours + 4u * v, 0xFF102030u + v);
  const uint32_t m = skinned_model(h);
  const uint32_t streamed = draw_streamed(m, h, 2, 24);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Vec3 p = position(m, 2 + static_cast<int32_t>(i));
    EXPECT_EQ(std::memcmp(g2h(streamed + 24u * i), &p, 12), 0);
    EXPECT_EQ(guest_read<uint32_t>(streamed + 24u * i + 12), 0xFF102032u + i);
  }
}

// Farther than the first level's end (depth 10) the second level's batch is skinned: its own
// first vertex (2, against 0 for the first level's) and its own groups place the points.
TEST_F(Skinning, TheChosenLevelsBatchIsSkinned) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  MeshResource& ms = mesh_of(h);
  const uint32_t one_level = ms.parts;
  ms.parts = crt_calloc(2, sizeof(MeshPart));
  guest_ref<MeshPart>(ms.parts + sizeof(MeshPart)) = guest_ref<MeshPart>(one_level);
  const uint32_t skin = ms.part_table;
  ms.part_table = crt_calloc(2, sizeof(MeshBatchSkin));
  guest_ref<MeshBatchSkin>(ms.part_table + sizeof(MeshBatchSkin)) = guest_ref<MeshBatchSkin>(skin);
  ms.part_count = 2;
  ms.mesh_info_b = 1;
  const float first_level_end = 10.0f;
  std::memcpy(&ms.mesh_info_words[0], &first_level_end, 4);
  const uint32_t m = skinned_model(h, 4);
  submit(m, 15);
  for (int32_t v : {5, 2}) {
    EXPECT_EQ(position(m, v).x, 1.0f) << v;
    EXPECT_EQ(position(m, v).z, 5.0f) << v;
  }
  EXPECT_EQ(position(m, 7).z, 2.5f);
  EXPECT_EQ(position(m, 0).x, -7.0f) << "the first level's batch writes nothing";
}

TEST_F(Skinning, IndicesOutsideTheMeshOrSkeletonAreNotFollowed) {
  LogCapture log;
  // Scatter entries past the mesh's vertices, then a group on a node the model does not have.
  const uint32_t m = skinned_model(skinned_mesh({6, 100, 4}), 4);
  submit(m, 1);
  for (int32_t v = 8; v < 12; ++v) {
    EXPECT_EQ(position(m, v).x, -7.0f) << v;
    EXPECT_EQ(normal(m, v).x, -7.0f) << v;
  }
  EXPECT_TRUE(log.contains("outside it"));

  // A rigid group on a node the two-node model does not have: the first past its nodes, a negative
  // one, one far past.
  for (const int32_t node : {2, -1, 9}) {
    const uint32_t m2 = skinned_model(skinned_mesh({0, 1, 2}, node), 4, "unrigged" + std::to_string(node));
    submit(m2, 1);
    for (int32_t v : {2, 3}) {
      EXPECT_EQ(position(m2, v).x, -7.0f) << "the group on node " << node << " writes nothing";
      EXPECT_EQ(normal(m2, v).y, -7.0f) << node;
    }
    EXPECT_EQ(position(m2, 4).z, 2.5f) << "the blended group after it still writes";
  }
  // A blended group with either node outside the two: it writes nothing, the rigid group before
  // it still does.
  const struct { int32_t node0, node1; } blended[] = {{2, 1}, {0, 2}, {-1, 1}, {1, -1}};
  for (const auto& [node0, node1] : blended) {
    SCOPED_TRACE(testing::Message() << node0 << ", " << node1);
    const uint32_t h = skinned_mesh({0, 1, 2});
    BlendedSkinGroup& g = guest_ref<BlendedSkinGroup>(mesh_of(h).large_records);
    g.node0 = node0;
    g.node1 = node1;
    const uint32_t m2 = skinned_model(h, 4, "unblended" + std::to_string(node0) + "_" + std::to_string(node1));
    submit(m2, 1);
    EXPECT_EQ(position(m2, 4).z, -7.0f);
    EXPECT_EQ(normal(m2, 4).x, -7.0f);
    EXPECT_EQ(position(m2, 2).z, 5.0f);
  }
}

// A batch's blended groups are read from its first blended index onward, in array order: with
// the batch's two groups at records 1 and 2 of three, record 0 is never used, and the second
// group takes the scatter entry after the first's.
TEST_F(Skinning, BlendedGroupsRunOnFromTheirFirstIndex) {
  const uint32_t h = skinned_mesh({3, 0, 5, 4});
  MeshResource& ms = mesh_of(h);
  guest_ref<MeshBatchSkin>(ms.part_table) = {1, 0, 2, 1};
  ms.large_record_count = 3;
  ms.large_records = crt_calloc(3, sizeof(BlendedSkinGroup));
  const BlendedSkinGroup groups[3] = {{{7, 7, 7}, {7, 7, 7}, {1, 0, 0}, {0, 1, 0}, 0, 1, 1, 0.5f},
                                      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 1, 0.5f},
                                      {{2, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 1, 0.5f}};
  for (uint32_t i = 0; i < 3; ++i)
    guest_ref<BlendedSkinGroup>(ms.large_records + i * sizeof(BlendedSkinGroup)) = groups[i];
  const uint32_t m = skinned_model(h, 4);
  submit(m, 1);
  // Each point halfway between its own place and the same place moved by node 1's (0, 0, 5).
  for (const auto& [v, want] : {std::pair{7, Vec3{0, 0, 2.5f}}, std::pair{6, Vec3{2, 0, 2.5f}}}) {
    const Vec3 got = position(m, v);
    EXPECT_EQ(std::tie(got.x, got.y, got.z), std::tie(want.x, want.y, want.z)) << "vertex " << v;
  }
}

// A batch with no groups of one kind reads none of them, so that kind's first index is never
// followed: a first index far past the records (rigid, then blended) neither reports the batch
// nor keeps the other kind's group from placing its points.
TEST_F(Skinning, AnEmptyRunsFirstIndexIsNotChecked) {
  struct Case {
    MeshBatchSkin skin;
    int32_t vertex;
    float z;
  } cases[] = {{{0, 7, 1, 0}, 5, 2.5f}, {{1, 0, 0, 9}, 5, 5.0f}};
  int n = 0;
  for (const Case& c : cases) {
    const uint32_t h = skinned_mesh({3, 0, 5});
    guest_ref<MeshBatchSkin>(mesh_of(h).part_table) = c.skin;
    LogCapture log;
    const uint32_t m = skinned_model(h, 4, "empty run " + std::to_string(n++));
    submit(m, 1);
    EXPECT_EQ(position(m, c.vertex).z, c.z) << n;
    EXPECT_FALSE(log.contains("outside it")) << n;
  }
}

// A level reaches no batch past the mesh's count: a mesh of two batches a level but one batch
// in all (a second batch record lying after it) skins the first and reports the rest.
TEST_F(Skinning, ALevelStopsAtTheMeshsLastBatch) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  MeshResource& ms = mesh_of(h);
  const uint32_t one_batch = ms.parts, one_skin = ms.part_table;
  ms.parts = crt_calloc(2, sizeof(MeshPart));
  ms.part_table = crt_calloc(2, sizeof(MeshBatchSkin));
  for (uint32_t b = 0; b < 2; ++b) {
    guest_ref<MeshPart>(ms.parts + b * sizeof(MeshPart)) = guest_ref<MeshPart>(one_batch);
    guest_ref<MeshBatchSkin>(ms.part_table + b * sizeof(MeshBatchSkin)) = guest_ref<MeshBatchSkin>(one_skin);
  }
  guest_ref<MeshPart>(ms.parts + sizeof(MeshPart)).first_vertex = 0;  // the record past the count starts at 0
  ms.mesh_info_a = 2;
  LogCapture log;
  const uint32_t m = skinned_model(h, 4);
  submit(m, 1);
  EXPECT_EQ(position(m, 5).z, 5.0f) << "the mesh's one batch is skinned";
  for (int32_t v : {0, 3}) EXPECT_EQ(position(m, v).x, -7.0f) << "vertex " << v << " of the batch past the count";
  EXPECT_TRUE(log.contains("outside it"));
}

// Only the model's counted parts are skinned: a skinned part record lying just past the part
// list (the list's only part hidden) is never read.
TEST_F(Skinning, APartPastThePartListIsNotSkinned) {
  const uint32_t m = skinned_model(skinned_mesh({3, 0, 5}), 4);
  ModelInstance& mi = inst(m);
  const uint32_t one_part = mi.parts;
  mi.parts = crt_calloc(2, sizeof(InstancePart));
  part_at(mi, 0) = part_at(mi, 1) = guest_ref<InstancePart>(one_part);
  crt_free(one_part);
  part_at(mi, 0).part_flags |= PART_HIDDEN;
  submit(m, 1);
  for (int32_t v : {2, 5, 7}) EXPECT_EQ(position(m, v).x, -7.0f) << v;
}

// The record draw streams a skinned batch from its first vertex on: the skinned points, normals
// and texture coordinates of vertices 2 to 4, not those of the mesh's start.
TEST_F(Skinning, TheRecordDrawStreamsTheBatchFromItsFirstVertex) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  MeshResource& ms = mesh_of(h);
  ms.vertex_uvs = crt_calloc(8, 8);
  for (int32_t v = 0; v < 8; ++v) {
    guest_write<float>(ms.vertex_uvs + 8u * v, 10.0f + v);
    guest_write<float>(ms.vertex_uvs + 8u * v + 4, -1.0f - v);
  }
  MeshPart& b = batch_of(h, 0);
  b.part_vertex_count = b.part_index_count = 3;
  b.part_indices = crt_calloc(3, 2);
  const uint32_t m = skinned_model(h);
  submit(m, 1);
  ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
  GuestStackFrame f;
  const uint32_t next = vertex_stream_alloc(1, 0, f.alloc(4));
  ASSERT_NE(next, 0u);
  model_draw_record(view_, render_view_at(view_).records[RENDER_LIST_OPAQUE]);
  for (int32_t i = 0; i < 3; ++i) {
    const uint32_t out = next + 32u * static_cast<uint32_t>(i);
    EXPECT_EQ(guest_read<float>(out), position(m, 2 + i).x) << i;
    EXPECT_EQ(guest_read<float>(out + 8), position(m, 2 + i).z) << i;
    EXPECT_EQ(guest_read<float>(out + 24), 12.0f + i) << i;
    EXPECT_EQ(guest_read<float>(out + 28), -3.0f - i) << i;
  }
}

// A group that runs past the mesh's scatter entries stops at the last one: the word lying after
// them (naming vertex 3) is not followed. A mesh of no batches a level skins nothing.
TEST_F(Skinning, GroupsStopAtTheLastScatterEntryAndEmptyLevelsSkinNothing) {
  const uint32_t h = skinned_mesh({3, 3, 3, 3, 3, 3});
  MeshResource& ms = mesh_of(h);
  const uint32_t words = crt_calloc(9, 4);
  std::memcpy(g2h(words), g2h(ms.vertex_words), 8 * 4);
  guest_write<int32_t>(words + 8 * 4, 1);
  ms.vertex_words = words;
  guest_ref<RigidSkinGroup>(ms.small_records).vertex_count = 7;
  LogCapture log;
  const uint32_t m = skinned_model(h, 4);
  submit(m, 1);
  EXPECT_EQ(position(m, 5).z, 5.0f);
  EXPECT_EQ(position(m, 3).x, -7.0f) << "the word past the entries names vertex 3";
  EXPECT_TRUE(log.contains("outside it"));

  const uint32_t e = skinned_mesh({3, 0, 5});
  mesh_of(e).mesh_info_a = 0;
  const uint32_t empty = skinned_model(e, 4, "empty");
  submit(empty, 1);
  for (int32_t v : {2, 5, 7}) EXPECT_EQ(position(empty, v).x, -7.0f) << v;
}

// A skinned part without its skin buffers (as an instance is left when they could not be
// allocated) draws nothing from its record: no vertex is streamed and no draw is sent, while the
// same part with its buffers streams its batch.
TEST_F(Skinning, APartWithoutItsSkinBuffersDrawsNothing) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  MeshPart& b = batch_of(h, 0);
  b.part_vertex_count = b.part_index_count = 3;
  b.part_indices = crt_calloc(3, 2);
  const VertexStream& ring = render_globals().streams[1];
  for (const bool buffers : {false, true}) {
    SCOPED_TRACE(buffers);
    const uint32_t m = skinned_model(h, 0, buffers ? "with buffers" : "without buffers");
    InstancePart& p = part_at(inst(m), 0);
    if (!buffers) {
      crt_free(p.skin_positions);
      crt_free(p.skin_normals);
      p.skin_positions = p.skin_normals = 0;
    }
    clear_lists();
    submit(m, 1);
    ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
    const uint32_t from = static_cast<uint32_t>(ring.write_position), put = d3d_device_record()->put;
    model_draw_record(view_, render_view_at(view_).records[RENDER_LIST_OPAQUE]);
    EXPECT_EQ(static_cast<uint32_t>(ring.write_position), from + (buffers ? 3u : 0u));
    EXPECT_EQ(draws_since(put).size(), buffers ? 1u : 0u);
  }
}

// A skinned part farther than its mesh's last level (one batch, one level ending at depth 10) is
// passed over by the submit: neither skinned nor reported as a damaged mesh; nearer, it is skinned.
TEST_F(Skinning, APartPastItsLastLevelIsNeitherSkinnedNorReported) {
  const uint32_t h = skinned_mesh({3, 0, 5});
  MeshResource& ms = mesh_of(h);
  ms.mesh_info_b = 1;
  guest_write<float>(guest_addr_of(ms.mesh_info_words[0]), 10.0f);
  const uint32_t m = skinned_model(h, 4);
  LogCapture log;
  submit(m, 11);
  EXPECT_EQ(position(m, 5).x, -7.0f) << "not skinned";
  EXPECT_FALSE(log.contains("outside it"));
  submit(m, 5);
  EXPECT_EQ(position(m, 5).z, 5.0f) << "skinned at the first level";
}

// Without the walk's word that the entry is inside, the draw box (here from (0, 0, 0) to
// (0, 0, 5)) is tested against the view: outside submits, skins and lights nothing; crossing a
// plane marks the records 0x60.
TEST_F(Skinning, BoxTestDecidesAndMarksTheRecords) {
  const uint32_t m = skinned_model(skinned_mesh({3, 0, 5}));
  guest_ref<Vec3>(entry_) = {0, 0, 1};
  view_box({{10, -10, -10}, {20, 10, 10}});
  model_draw_submit(m, view_, 0, entry_);
  EXPECT_EQ(count(RENDER_LIST_OPAQUE), 0);
  EXPECT_EQ(position(m, 5).z, 0.0f) << "no skinning for a model outside the view";
  view_box({{-10, -10, 2}, {10, 10, 10}});
  model_draw_submit(m, view_, 0, entry_);
  ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
  EXPECT_EQ(record(RENDER_LIST_OPAQUE, 0).clip, 0x60u);
  EXPECT_EQ(position(m, 5).z, 5.0f);
  view_box({{-10, -10, -10}, {10, 10, 10}});
  model_draw_submit(m, view_, 0, entry_);
  EXPECT_EQ(record(RENDER_LIST_OPAQUE, 1).clip, 0x7Fu);
}


// The model type joined to the scene: a model let into the scene's trees and placed through the
// scene (turned a quarter about z, so its collision box, reaching two units along its own x, lies
// along the world's y) is found by the scene's ray cast and sphere sweep against that box and
// submitted by the scene's draw walk.
TEST_F(ModelDraw, ThePlacedModelIsQueriedAndDrawnThroughTheScene) {
  const uint32_t mesh = lod_mesh(*this, "crate");
  mesh_of(mesh).bounds = {{-2, -2, -2}, {2, 2, 2}};
  definition("crate", {{-1, identity4()}}, {{mesh, 0, {material("wood")}}},
             {{0, {{0, -0.5f, -1}, {2, 0.5f, 1}}, identity4()}});
  const uint32_t m = model("crate");
  // A model starts outside both trees; its owner lets it in and gives it a collision category.
  EXPECT_EQ(inst(m).head.query_entry | inst(m).head.draw_entry, 0u);
  instance_modify_flags(m, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(m, 1);
  const Mat3 quarter{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  scene_instance_set_transform(m, quarter, {100, 50, 0});
  ASSERT_NE(inst(m).head.query_entry, 0u);
  // World box: x 99.5..100.5, y 50..52, z -1..1.

  GuestStackFrame f;
  const uint32_t ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
  guest_ref<RayQuery>(ray) = {{100, 60, 0}, {0, -1, 0}, 20};
  guest_ref<RayHit>(hit) = {};
  ASSERT_EQ(scene_raycast(ray, 0, hit), 1);
  EXPECT_EQ(guest_ref<RayHit>(hit).hit_handle, m);
  EXPECT_NEAR(guest_ref<RayHit>(hit).distance, 8.0f, 1e-4f);
  EXPECT_NEAR(guest_ref<RayHit>(hit).point.y, 52.0f, 1e-4f);
  guest_ref<RayQuery>(ray) = {{100, 60, 3}, {0, -1, 0}, 20};  // passes over the box
  EXPECT_EQ(scene_raycast(ray, 0, hit), 0);

  const uint32_t sweep = f.alloc<SphereSweepQuery>();
  SphereSweepQuery q{};
  q.start = {100, 51, 10};
  q.radius = 0.5f;
  q.motion = {0, 0, -20};
  q.excluded_surface = -1;
  guest_ref<SphereSweepQuery>(sweep) = q;
  EXPECT_EQ(scene_sweep_sphere(sweep, 0), 1);
  EXPECT_EQ(guest_ref<SphereSweepQuery>(sweep).hit_handle, m);
  EXPECT_NEAR(guest_ref<SphereSweepQuery>(sweep).best_distance, 8.5f, 1e-4f);
  q.start = {100, 49, 10};  // beside the box, though inside the model's query box
  guest_ref<SphereSweepQuery>(sweep) = q;
  EXPECT_EQ(scene_sweep_sphere(sweep, 0), 0);
  EXPECT_EQ(guest_ref<SphereSweepQuery>(sweep).hit_handle, 0u);

  view_box({{90, 40, -10}, {110, 60, 10}});
  scene_draw_visible(view_);
  ASSERT_EQ(count(RENDER_LIST_OPAQUE), 1);
  EXPECT_EQ(record(RENDER_LIST_OPAQUE, 0).instance, m);
  clear_lists();
  view_box({{190, 40, -10}, {210, 60, 10}});
  scene_draw_visible(view_);
  EXPECT_EQ(count(RENDER_LIST_OPAQUE), 0);
}

}  // namespace
}  // namespace model_test
