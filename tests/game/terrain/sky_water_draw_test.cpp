// The sky's layer list (package record, references, drawing order) and the water surfaces'
// draw-submit and draw routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

class SkyTest : public EnvironmentTest {
 protected:
  // A package of a sky record (layer count word, then `layers` records naming lit meshes
  // "layer0".. ) followed by a probe record.
  uint32_t load_sky(int32_t count_word, int32_t layers) {
    return load_with_probe([&](PackageWriter& w) { write_sky(w, count_word, layers); });
  }
  static void write_sky(PackageWriter& w, int32_t count_word, int32_t layers) {
    const size_t r = w.begin_record(SKY_TYPE, "sky", 1);
    w.u32(0);
    w.i32(count_word);
    for (int32_t i = 0; i < layers; ++i) w.external(LIT_MESH_TYPE, "layer" + std::to_string(i % 3));
    w.end_record(r);
  }
  SkyRecord& sky(uint32_t h) { return guest_ref<SkyRecord>(resource_record(h)); }
  // Three layers whose meshes start at different vertices of stream 4, so each draw names its layer.
  void make_layers() {
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = mesh(1, 1, {}, 2 + i);
      layers_[i] = lit_mesh(m, {material()});
      set_resource_name(layers_[i], text("layer" + std::to_string(i)));
    }
  }
  uint32_t layers_[3] = {};
};

TEST_F(SkyTest, LoadsAtMostThirtyLayersAndDrawsThemInOrder) {
  make_layers();
  struct Case {
    int32_t count_word, records, layers;
  } cases[] = {{3, 3, 3}, {35, 30, 30}, {0, 0, 0}, {-2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_word);
    const uint32_t h = load_sky(c.count_word, c.records);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sky(h).layer_count, c.layers);
    // Lit meshes are not shared by name: each layer is a copy of the named one, over its mesh.
    for (int32_t i = 0; i < c.layers; ++i) EXPECT_EQ(lit_of(sky(h).layers[i]).mesh, lit_of(layers_[i % 3]).mesh);
    EXPECT_EQ(probe_value(after_), 0x5EEDu);
    EXPECT_EQ(sky_footprint(h, resource_record(h), 0), sizeof(SkyRecord));
    release_package();
  }
  const uint32_t h = load_sky(3, 3);
  GuestStackFrame f;
  const uint32_t pos = f.alloc<Vec3>();
  guest_ref<Vec3>(pos) = {1, 2, 3};
  const uint32_t from = put();
  sky_draw(h, view_, pos, 0);
  const auto draws = draws_since(from);
  ASSERT_EQ(draws.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(draws[i].indices[0], lit_of(layers_[i]).vertex_offset) << i;
  // The layers are drawn unturned at the position given.
  const float(&world)[16] = d3d_device_record()->transforms[6];
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], want[i]) << i;
  // The footprint past argument 0 counts every layer.
  uint32_t layers = 0;
  for (int i = 0; i < 3; ++i) layers += resource_memory_size(sky(h).layers[i], 1);
  EXPECT_EQ(sky_footprint(h, resource_record(h), 1), sizeof(SkyRecord) + layers);
  // A handle that names no sky (none, or a slot of the type that holds nothing) draws nothing:
  // the sky planted at guest 0 is not read in its place.
  plant(0, sky(h));
  for (const uint32_t none : {0u, SKY_TYPE << 16 | 0x3FFu}) {
    const uint32_t from_none = put();
    sky_draw(none, view_, pos, 0);
    EXPECT_TRUE(draws_since(from_none).empty()) << none;
  }
  fill_low_guest_page();
}

// A sky of all thirty layers draws those thirty and stops: the word past the record's last layer,
// made a lit mesh handle here, is not drawn as a thirty-first.
TEST_F(SkyTest, AFullSkyDrawsNoLayerPastItsLast) {
  make_layers();
  const uint32_t h = load_sky(30, 30);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(sky(h).layer_count, 30);
  GuestStackFrame f;
  const uint32_t pos = f.alloc<Vec3>();
  guest_ref<Vec3>(pos) = {1, 2, 3};
  const uint32_t past = resource_record(h) + static_cast<uint32_t>(sizeof(SkyRecord));
  const uint32_t kept = guest_read<uint32_t>(past);
  plant(past, layers_[0]);
  const uint32_t from = put();
  sky_draw(h, view_, pos, 0);
  plant(past, kept);  // the word belongs to the heap: it is given back before anything else runs
  EXPECT_EQ(draws_since(from).size(), 30u);
}

// Reading the record again into the loaded sky passes every layer record through the stream, so
// each keeps its place in the stream's list (after the sky's own).
TEST_F(SkyTest, RereadingTheRecordListsEveryLayer) {
  make_layers();
  const uint32_t h = load_sky(3, 3);
  ASSERT_NE(h, 0u);
  PackageWriter w;
  write_sky(w, 3, 3);
  std::vector<uint32_t> listed;
  EXPECT_EQ(res_test::reread_in_place(h, w.data(), &listed), "");
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0], h);
  for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(lit_of(listed[i]).mesh, lit_of(layers_[i - 1]).mesh) << i;
  release_resource(h);
}

// A copy of a sky made without memory at any one of its allocations writes nothing outside a
// block of its own: the low guest page keeps its pattern.
TEST_F(SkyTest, ACopyMadeWithoutMemoryWritesNothing) {
  make_layers();
  const uint32_t h = load_sky(2, 2);
  ASSERT_NE(h, 0u);
  expect_copies_without_memory_write_nothing(h);
}

TEST_F(SkyTest, CopiesAndSettersKeepTheReferencesRight) {
  make_layers();
  const uint32_t h = load_sky(2, 2);
  ASSERT_NE(h, 0u);
  const uint32_t first = sky(h).layers[0];
  const int32_t before = refs(first);
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(sky(copy).layers[0], first);
  EXPECT_EQ(sky(copy).layer_count, 2);
  EXPECT_EQ(sky(copy).layers[1], sky(h).layers[1]);  // every layer in its place, not the first alone
  EXPECT_EQ(refs(first), before + 1);
  release_resource(copy);
  EXPECT_EQ(refs(first), before);
  EXPECT_NE(resource_record(first), 0u);
  // An index at or past the count changes nothing; a set takes its reference first.
  sky_set_layer(h, 2, layers_[2]);
  EXPECT_EQ(sky(h).layers[2], 0u);
  const int32_t third = refs(layers_[2]);
  sky_set_layer(h, 1, layers_[2]);
  EXPECT_EQ(refs(layers_[2]), third + 1);
  sky_set_layer(h, 1, layers_[2]);
  EXPECT_EQ(refs(layers_[2]), third + 1);
  // A visit goes on to the two layers in use in their order (each to its mesh and material); the
  // footprint adds the layers' own when asked to go deep.
  std::vector<uint32_t> reached;
  for (uint32_t layer : {first, layers_[2]})
    reached.insert(reached.end(), {lit_of(layer).mesh, lit_of(layer).materials[0].material});
  EXPECT_EQ(model_test::visited(h), reached);
  EXPECT_EQ(resource_memory_size(h, 0), static_cast<uint32_t>(sizeof(SkyRecord)));
  EXPECT_EQ(resource_memory_size(h, 1),
            sizeof(SkyRecord) + resource_memory_size(first, 1) + resource_memory_size(layers_[2], 1));
  // A handle that names no sky sets nothing and takes no reference.
  GuestStackFrame f;
  const uint32_t list = f.alloc(8);
  guest_write<uint32_t>(list, layers_[0]);
  guest_write<uint32_t>(list + 4, layers_[1]);
  const int32_t held[2] = {refs(layers_[0]), refs(layers_[1])};
  sky_set_layers(layers_[2], 2, list);
  EXPECT_EQ(refs(layers_[0]), held[0]);
  EXPECT_EQ(refs(layers_[1]), held[1]);
  // A new list for the sky lets every layer in use go (the first too) and holds the new ones.
  add_ref_resource(first);  // kept to watch the release
  const int32_t first_now = refs(first), third_now = refs(layers_[2]);
  sky_set_layers(h, 1, list);
  EXPECT_EQ(sky(h).layers[0], layers_[0]);
  EXPECT_EQ(sky(h).layers[1], 0u);
  EXPECT_EQ(refs(first), first_now - 1);
  EXPECT_EQ(refs(layers_[2]), third_now - 1);
  EXPECT_EQ(refs(layers_[0]), held[0] + 1);
  release_resource(first);
}

class WaterDraw : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    water_tables_reset();
    register_water_type();
  }
  void TearDown() override {
    water_tables_reset();
    EnvironmentTest::TearDown();
  }
  uint32_t surface(uint32_t columns, uint32_t rows, uint32_t material_handle) {
    const uint32_t h = alloc_resource_slot(WAT_TYPE);
    water_set_material(h, material_handle);
    EXPECT_EQ(water_set_shape(h, 8, 4, columns, rows, 0.5f, 200), 1u);
    return h;
  }
  static uint32_t water_material(uint32_t h) { return guest_ref<WaterSurface>(resource_record(h)).material.material; }
};

TEST_F(WaterDraw, SubmitPicksTheListAndTheViewDepth) {
  const uint32_t opaque = material(0, 1, 0, 7), blended = material(0, 1, 1, 9);
  const uint32_t a = surface(4, 4, opaque), b = surface(4, 4, blended);
  water_draw_submit(a, view_, 0, 0);
  water_draw_submit(b, view_, 1, 0);
  ASSERT_EQ(view().counts[0], 1);
  ASSERT_EQ(view().counts[1], 1);
  const RenderListRecord& r = record(0, 0);
  EXPECT_EQ(r.instance, a);
  EXPECT_EQ(r.definition, opaque);
  EXPECT_EQ(r.key, 7u);
  EXPECT_EQ(r.sub_index, 0u);
  EXPECT_EQ(r.clip, 0x7Fu);
  EXPECT_EQ(r.draw, water_draw_routine_word());
  EXPECT_EQ(r.world.m[3][3], 1.0f);
  // The first plane is x >= -1000: the farthest corner along +x is x = 4, depth 1004.
  EXPECT_EQ(r.depth, 1004.0f);
  EXPECT_EQ(record(1, 0).depth, 1004.0f);  // fully inside still measures the depth
  // Turned a quarter about y and moved, the surface's own frame sees the plane across its z: the
  // depth is still that of its farthest corner along world +x, placed as its record places it.
  const uint32_t turned = surface(4, 4, opaque);
  WaterSurface& t = guest_ref<WaterSurface>(resource_record(turned));
  t.head.rotation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  t.head.position = {30, 2, -5};
  water_draw_submit(turned, view_, 0, 0);
  ASSERT_EQ(view().counts[0], 2);
  const RenderListRecord& tr = record(0, 1);
  float far_x = -1e30f;
  for (int k = 0; k < 8; ++k) {
    const float c[3] = {(k & 1 ? t.head.draw_box.max : t.head.draw_box.min)[0],
                        (k & 2 ? t.head.draw_box.max : t.head.draw_box.min)[1],
                        (k & 4 ? t.head.draw_box.max : t.head.draw_box.min)[2]};
    far_x =
        std::max(far_x, c[0] * tr.world.m[0][0] + c[1] * tr.world.m[1][0] + c[2] * tr.world.m[2][0] + tr.world.m[3][0]);
  }
  EXPECT_NEAR(tr.depth, 1000.0f + far_x, 1e-3f);
  view().counts[0] = 1;
  EXPECT_EQ(record(1, 0).key, 9u);
  // A view that crosses the surface, one that misses it, and a material that does not resolve.
  view_box({{0, -10, -10}, {10, 10, 10}});
  water_draw_submit(a, view_, 0, 0);
  EXPECT_EQ(record(0, 1).clip, 0x60u);
  view_box({{100, 100, 100}, {200, 200, 200}});
  water_draw_submit(a, view_, 0, 0);
  EXPECT_EQ(view().counts[0], 2);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  const uint32_t none = surface(2, 2, 0);
  water_draw_submit(none, view_, 1, 0);
  EXPECT_EQ(view().counts[0] + view().counts[1], 3);
}

// A handle that names no water (none, or a slot of the type that holds nothing) submits no
// record: the surface planted at guest 0 is not read in its place.
TEST_F(WaterDraw, AHandleOfNoWaterSubmitsNothing) {
  const uint32_t h = surface(4, 4, material(0, 1, 0, 7));
  water_draw_submit(h, view_, 1, 0);
  ASSERT_EQ(view().counts[0], 1);  // the surface itself is submitted
  plant(0, guest_read<WaterSurface>(resource_record(h)));
  for (const uint32_t none : {0u, WAT_TYPE << 16 | 0x3FFu}) {
    water_draw_submit(none, view_, 1, 0);
    EXPECT_EQ(view().counts[0] + view().counts[1], 1) << none;
  }
  fill_low_guest_page();
}

// One strip of 2 (columns + 1) vertices per row of cells; culling and fog come back afterwards.
TEST_F(WaterDraw, DrawsOneStripPerRow) {
  const uint32_t shapes[][2] = {{3, 2}, {4, 1}, {1, 3}};  // columns, rows
  for (const auto& [columns, rows] : shapes) {
    SCOPED_TRACE(testing::Message() << columns << " x " << rows);
    const uint32_t h = surface(columns, rows, material());
    water_draw_submit(h, view_, 1, 0);
    ASSERT_GT(view().counts[0], 0);
    const uint32_t from = put();
    water_draw(view_, view().records[0] + static_cast<uint32_t>(view().counts[0] - 1) * sizeof(RenderListRecord));
    const auto draws = draws_since(from);
    ASSERT_EQ(draws.size(), rows);
    const uint32_t strip = 2 * (columns + 1);
    for (uint32_t r = 0; r < rows; ++r) {
      EXPECT_EQ(draws[r].primitive, 6u);
      uint32_t count = 0;
      for (const auto& run : draws[r].runs) count += run.second;
      EXPECT_EQ(count, strip);
      ASSERT_FALSE(draws[r].runs.empty());
      EXPECT_EQ(draws[r].runs[0].first, strip * r);
    }
    // The same surface without a vertex buffer (none could be made for it) draws nothing.
    WaterSurface& w = guest_ref<WaterSurface>(resource_record(h));
    const uint32_t buffer = w.vertex_buffer;
    w.vertex_buffer = 0;
    const uint32_t before_none = put();
    water_draw(view_, view().records[0] + static_cast<uint32_t>(view().counts[0] - 1) * sizeof(RenderListRecord));
    EXPECT_TRUE(draws_since(before_none).empty());
    w.vertex_buffer = buffer;
  }
  EXPECT_EQ(render_globals().render_states[147], 0x901u);
  EXPECT_EQ(render_globals().render_states[93], 3u);
  // The surface colour is white averaged with the global light colour, under the alpha.
  GuestStackFrame f;
  const uint32_t colour = f.alloc<Vec3>();
  set_light_color(colour);  // black
  EXPECT_EQ(water_surface_colour(200), 0xC87F7F7Fu);
  guest_write<Vec3>(colour, {1.0f, 0.5f, 0.0f});
  set_light_color(colour);
  EXPECT_EQ(water_surface_colour(0x40), 0x40FEBE7Fu);  // 127 + 127, 127 + 63, 127 + 0
}

// A second material in modes 1 to 3 blends stage 1 over stage 0 by add, modulate or modulate 2x,
// both stages taking the current colour and the texture. A mode past 3 still blends but leaves
// stage 1 as the material binding left it (disabled, op 1); mode 0, or a mode without a second
// material, draws the first material alone.
TEST_F(WaterDraw, SecondMaterialModesPickStageOnesOperation) {
  const struct {
    uint32_t mode, op1;
    bool blended, second = true;
  } cases[] = {{1, 7, true}, {2, 4, true}, {3, 5, true}, {4, 1, true}, {0, 1, false}, {2, 1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << (c.second ? "" : " without a second material"));
    const uint32_t h = surface(2, 2, material());
    water_set_second_material(h, c.second ? material() : 0, c.mode);
    water_draw_submit(h, view_, 1, 0);
    for (uint32_t stage : {0u, 1u})
      for (uint32_t state : {12u, 14u, 15u, 16u, 18u, 19u}) texture_stage_state_set(stage, state, 99);
    render_state_set(59, 0);
    // The surface's material still bound from an earlier draw (so its binding sets no blend
    // factors), which left both factors at one: the second material's blend sets its own.
    render_front_end_state().binding.bound_material = water_material(h);
    render_state_set(62, 1);
    render_state_set(63, 1);
    water_draw(view_, view().records[0] + static_cast<uint32_t>(view().counts[0] - 1) * sizeof(RenderListRecord));
    const RenderGlobals& g = render_globals();
    EXPECT_EQ(render_front_end_state().binding.bound_material, water_material(h));  // its own material
    EXPECT_EQ(g.stage_states[1][12], c.op1);
    EXPECT_EQ(g.render_states[59], c.blended ? 1u : 0u);
    if (c.blended) {
      EXPECT_EQ(g.stage_states[0][12], 4u);
      EXPECT_EQ(g.render_states[62], 0x302u);
      EXPECT_EQ(g.render_states[63], 0x303u);
    }
    if (c.second && c.mode >= 1 && c.mode <= 3) {
      for (uint32_t stage : {0u, 1u}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(g.stage_states[stage][14], 1u);  // current
        EXPECT_EQ(g.stage_states[stage][15], 2u);  // texture
        EXPECT_EQ(g.stage_states[stage][16], 4u);  // alpha modulate
        EXPECT_EQ(g.stage_states[stage][18], 1u);
        EXPECT_EQ(g.stage_states[stage][19], 2u);
      }
    }
    release_resource(h);
  }
}

// A second material lends stage 1 the texture of its own first stage (not of a later one), and
// one without a texture leaves stage 1 with none.
TEST_F(WaterDraw, StageOneTakesTheSecondMaterialsFirstTexture) {
  register_txr_type();
  const uint32_t h = surface(2, 2, material());
  const uint32_t second = material();
  const uint32_t first_texture = device_texture(), later = device_texture();
  ASSERT_NE(first_texture, 0u);
  material_of(second).stage_textures[0] = first_texture;
  material_of(second).stage_textures[1] = later;
  water_set_second_material(h, second, 2);
  water_draw_submit(h, view_, 1, 0);
  render_state_set_texture_stage(0, 1);
  water_draw(view_, view().records[0] + static_cast<uint32_t>(view().counts[0] - 1) * sizeof(RenderListRecord));
  const uint32_t object = guest_ref<TextureResource>(resource_record(first_texture)).texture;
  ASSERT_NE(object, 0u);
  EXPECT_EQ(render_globals().stage_texture[1], object);
  // A second material with no texture of its own leaves stage 1 with none (not the earlier one).
  material_of(second).stage_textures[0] = material_of(second).stage_textures[1] = 0;
  water_draw(view_, view().records[0] + static_cast<uint32_t>(view().counts[0] - 1) * sizeof(RenderListRecord));
  EXPECT_EQ(render_globals().stage_texture[1], 0u);
  release_resource(first_texture);
  release_resource(later);
  release_resource(h);
  release_resource(second);
}

// The program's other constants: the wave height (0 at time 0, the sine of the clock after), the
// surface colour in 0..1 channels, the eye in grid steps (x and z divided by the step, y as is),
// the fixed rows, and the normal table with its flat entry first.
TEST_F(WaterDraw, ConstantsCarryTheWaveColourEyeAndNormals) {
  GuestStackFrame f;
  const uint32_t black = f.alloc<Vec3>();
  set_light_color(black);                        // the colour: 0xC87F7F7F for alpha 200
  const uint32_t h = surface(3, 2, material());  // 8 x 4 over 3 x 2 cells: steps 16/3 and 4
  view().eye = {6, 3, -4};
  water_draw_submit(h, view_, 1, 0);
  const auto c = [](uint32_t reg) { return d3d_device_record()->vs_constants[reg]; };
  const auto row = [&](uint32_t reg, std::array<float, 4> want) {
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c(reg)[i], want[static_cast<size_t>(i)]) << reg << "." << i;
  };
  for (uint32_t ms : {0u, 700u}) {
    SCOPED_TRACE(ms);
    game_clock_ms() = ms;
    for (float& v : d3d_device_record()->vs_constants[117 + water_tables().count]) v = 7;
    water_draw(view_, view().records[0]);
    const float wave = static_cast<float>(0.5 * std::sin(2.0 * ms / 1000.0));
    EXPECT_NEAR(c(100)[1], wave, 1e-5f);
    EXPECT_EQ(c(100)[0], 1.0f);
    EXPECT_EQ(c(100)[2], 1.0f);
    row(101, {127 / 255.0f, 127 / 255.0f, 127 / 255.0f, 200 / 255.0f});
    row(113, {16, 0.1f, 1, 1});
    row(114, {-6 / (16 / 3.0f), 3, 1, 1});
    row(115, {0, -1, 0, 0});
    const WaterTables& t = water_tables();
    ASSERT_GT(t.count, 0u);
    row(116, {0, 1, 0, 0});
    for (uint32_t k = 1; k <= t.count; ++k)
      row(116 + k, {t.normals[k][0], t.normals[k][1], t.normals[k][2], t.normals[k][3]});
    // The table ends there: the register after it keeps what it held.
    row(117 + t.count, {7, 7, 7, 7});
    if (ms != 0) {
      EXPECT_LT(t.normals[1][1], 1.0f);  // the waves tilt the normals
    }
  }
  game_clock_ms() = 0;
}

// The draw's matrices reach the vertex program in the row form it reads: registers 96-99 applied
// to a local grid point as dot products give the point placed by the surface and carried through
// the view's view-projection matrix; registers 108-111 likewise through the view matrix.
TEST_F(WaterDraw, MatricesReachTheProgramAsRows) {
  const uint32_t h = surface(3, 2, material());
  WaterSurface& s = guest_ref<WaterSurface>(resource_record(h));
  s.head.rotation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // a quarter turn about y
  s.head.position = {5, -2, 7};
  const Mat4 vp{{{1, 2, 0, 0.5f}, {0, 3, -1, 0}, {4, 0, 1, 0.25f}, {-2, 1, 6, 1}}};
  const Mat4 eye{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {3, 4, 5, 1}}};
  view().view_projection = vp;
  view().view = eye;
  water_draw_submit(h, view_, 1, 0);
  water_draw(view_, view().records[0]);
  const float p[3] = {1.5f, -1.0f, 0.25f};
  float placed[3];
  for (int r = 0; r < 3; ++r)
    placed[r] = s.head.rotation.m[r][0] * p[0] + s.head.rotation.m[r][1] * p[1] + s.head.rotation.m[r][2] * p[2] +
                (&s.head.position.x)[r];
  for (const auto& [reg, m] : {std::pair<uint32_t, Mat4>{96, vp}, {108, eye}}) {
    const float(*c)[4] = d3d_device_record()->vs_constants + reg;
    for (int j = 0; j < 4; ++j) {
      const float want = placed[0] * m.m[0][j] + placed[1] * m.m[1][j] + placed[2] * m.m[2][j] + m.m[3][j];
      EXPECT_NEAR(c[j][0] * p[0] + c[j][1] * p[1] + c[j][2] * p[2] + c[j][3], want, 1e-4f) << reg << " " << j;
    }
  }
}

}  // namespace
}  // namespace terrain_test
