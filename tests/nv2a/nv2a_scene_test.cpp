// Whole frames through the executor: each scene is written as a push buffer, kicked to the
// push-buffer thread, transformed, assembled and rasterised on the CPU into guest memory, and
// compared with the reference rasteriser's frame and with the hash recorded for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "tests/nv2a/nv2a_scene.h"

namespace {

SceneVertex vtx(float x, float y, float z, uint32_t colour, float u = 0, float v = 0, float fog = 0) {
  return {x, y, z, colour, u, v, fog};
}

// A perspective view of a width x height surface: focal length f pixels, the eye looking down
// +z, screen z = 8/7 - 8/(7 z) (0 at z = 1, 1 at z = 8), w = z.
void set_perspective(Scene& s, float f) {
  const float cx = static_cast<float>(s.width) / 2, cy = static_cast<float>(s.height) / 2;
  const float m[16] = {f, 0, cx, 0, 0, f, cy, 0, 0, 0, 8.0f / 7.0f, -8.0f / 7.0f, 0, 0, 1, 0};
  std::copy(m, m + 16, s.matrix);
}

SceneTexture gradient_texture(uint32_t log2_size, bool bilinear) {
  SceneTexture t;
  t.log2_size = log2_size;
  t.bilinear = bilinear;
  const uint32_t n = t.size();
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x)
      t.texels.push_back(0xFF000000u | (x * 255 / (n - 1)) << 16 | (y * 255 / (n - 1)) << 8 |
                         ((x ^ y) & 1 ? 0xE0 : 0x30));
  return t;
}

SceneTexture checker_texture() {
  SceneTexture t;
  t.log2_size = 3;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      t.texels.push_back(((x ^ y) & 1) ? 0xFFF0F0F0u : (y < 4 ? 0xFF2040C0u : 0xFFC04020u));
  return t;
}

Scene coloured() {
  Scene s;
  s.clear_colour = 0xFF101820;
  SceneDraw tri;
  tri.vertices = {vtx(4.25f, 3.5f, 0, 0xFFFF0000), vtx(58.5f, 10, 0, 0xFF00FF00), vtx(20, 40.75f, 0, 0xFF0000FF)};
  // Two triangles of one quad, each with its own colour: the shared diagonal's pixels are drawn
  // by both, so the second one's colour shows there.
  SceneDraw quad;
  quad.vertices = {vtx(30, 30, 0, 0xFFFFFF00), vtx(60, 30, 0, 0xFFFFFF00), vtx(60, 60, 0, 0xFFFFFF00),
                   vtx(30, 30, 0, 0xFF00FFFF), vtx(60, 60, 0, 0xFF00FFFF), vtx(30, 60, 0, 0xFF00FFFF)};
  SceneDraw strip;
  strip.primitive = 6;
  strip.vertices = {vtx(2, 44, 0, 0xFF804020), vtx(2, 62, 0, 0xFF208040), vtx(14, 46, 0, 0xFF402080),
                    vtx(16, 63, 0, 0xFFFFFFFF), vtx(27, 44, 0, 0xFF000000)};
  s.draws = {tri, quad, strip};
  return s;
}

// A wall receding from the eye (near edge at z = 1.5, far edge at z = 4) as one textured quad,
// its texture repeated `repeat` times across.
Scene wall(SceneShading shading, SceneTexture texture, float repeat, uint32_t near_colour, uint32_t far_colour,
           float near_fog = 0, float far_fog = 0) {
  Scene s;
  set_perspective(s, 32);
  s.shading = shading;
  s.texture = std::move(texture);
  SceneDraw d;
  d.primitive = 8;
  d.state.textured = true;
  d.vertices = {vtx(-1, -1, 1.5f, near_colour, 0, 0, near_fog), vtx(1, -1, 1.5f, near_colour, repeat, 0, near_fog),
                vtx(1, 1, 4, far_colour, repeat, repeat, far_fog), vtx(-1, 1, 4, far_colour, 0, repeat, far_fog)};
  s.draws = {d};
  return s;
}

Scene textured() { return wall(SceneShading::Modulate, checker_texture(), 4, 0xFFFFFFFF, 0xFF8080FF); }

Scene combiner_shaded() {
  Scene s = wall(SceneShading::Combiner, gradient_texture(4, true), 1.5f, 0xFFFFC080, 0xC04080FF);
  s.combiner_constant = 0x00181008;
  return s;
}

Scene depth_tested() {
  Scene s;
  s.depth = true;
  SceneDraw flat, slope, behind;
  flat.state.depth_test = slope.state.depth_test = behind.state.depth_test = 1;
  flat.state.depth_func = slope.state.depth_func = 0x201;  // less
  flat.state.depth_mask = slope.state.depth_mask = 1;
  flat.vertices = {vtx(4, 4, 0.5f, 0xFFFF0000), vtx(60, 8, 0.5f, 0xFFFF0000), vtx(30, 60, 0.5f, 0xFFFF0000)};
  // Crosses the first at x = 32: in front of it on the left, behind it on the right.
  slope.vertices = {vtx(2, 30, 0.2f, 0xFF00FF00), vtx(62, 20, 0.8f, 0xFF00FF00), vtx(62, 50, 0.8f, 0xFF00FFFF)};
  // Drawn only where something nearer than 0.6 is stored, without writing depth.
  behind.state.depth_func = 0x204;  // greater: stored < new
  behind.vertices = {vtx(0, 0, 0.6f, 0xFF4040FF), vtx(64, 0, 0.6f, 0xFF4040FF), vtx(32, 64, 0.6f, 0xFF4040FF)};
  s.draws = {flat, slope, behind};
  return s;
}

Scene blended() {
  Scene s;
  s.width = 64;
  s.height = 48;
  s.bytes_per_pixel = 2;
  s.clear_colour = 0xFF204060;
  SceneDraw base;
  base.vertices = {vtx(0, 0, 0, 0xFFE0E0E0), vtx(32, 0, 0, 0xFFE0E0E0), vtx(0, 48, 0, 0xFF808080)};
  s.draws.push_back(base);
  struct Blend {
    uint32_t src, dst, equation, mask;
    float x;
  };
  // Alpha over, additive, reverse subtract, max, and alpha over with blue masked off.
  const Blend blends[] = {{0x302, 0x303, 0x8006, 0x01010101, 2},  {1, 1, 0x8006, 0x01010101, 14},
                          {1, 1, 0x800B, 0x01010101, 26},         {1, 1, 0x8008, 0x01010101, 38},
                          {0x302, 0x303, 0x8006, 0x01010100, 50}};
  for (const Blend& b : blends) {
    SceneDraw d;
    d.state.blend = 1;
    d.state.blend_src = b.src;
    d.state.blend_dst = b.dst;
    d.state.blend_equation = b.equation;
    d.state.colour_mask = b.mask;
    d.vertices = {vtx(b.x, 4, 0, 0x80FF4000), vtx(b.x + 14, 4, 0, 0x4000FF80), vtx(b.x + 6, 44, 0, 0xC08000FF)};
    s.draws.push_back(d);
  }
  return s;
}

Scene alpha_tested() {
  Scene s;
  s.clear_colour = 0xFF303030;
  s.texture.log2_size = 3;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) s.texture.texels.push_back((x * 32 + y * 4) << 24 | 0xFFC040);
  SceneDraw over, under;
  over.state.textured = under.state.textured = true;
  over.state.alpha_test = under.state.alpha_test = 1;
  over.state.alpha_func = 0x204;  // greater
  over.state.alpha_ref = 0x80;
  under.state.alpha_func = 0x201;  // less
  under.state.alpha_ref = 0x40;
  over.primitive = under.primitive = 8;
  over.vertices = {vtx(2, 2, 0, 0xFFFFFFFF, 0, 0), vtx(62, 2, 0, 0xFFFFFFFF, 1, 0), vtx(62, 30, 0, 0xFFFFFFFF, 1, 1),
                   vtx(2, 30, 0, 0xFFFFFFFF, 0, 1)};
  under.vertices = {vtx(2, 34, 0, 0xFF80FF80, 0, 0), vtx(62, 34, 0, 0xFF80FF80, 1, 0),
                    vtx(62, 62, 0, 0xFF80FF80, 1, 1), vtx(2, 62, 0, 0xFF80FF80, 0, 1)};
  s.draws = {over, under};
  return s;
}

Scene clipped_at_surface_edges() {
  Scene s;
  s.clip_x = 8;
  s.clip_width = 48;
  s.clip_y = 4;
  s.clip_height = 40;
  s.clear_colour = 0xFF000040;
  SceneDraw big, right, outside;
  big.vertices = {vtx(-40, -20, 0, 0xFFFF8000), vtx(100, 10, 0, 0xFF00FF80), vtx(30, 90, 0, 0xFF8000FF)};
  right.vertices = {vtx(40, 20, 0, 0xFFFFFFFF), vtx(70, 30, 0, 0xFFFFFFFF), vtx(45, 50, 0, 0xFF000000)};
  outside.vertices = {vtx(57, 45, 0, 0xFFFF0000), vtx(63, 45, 0, 0xFFFF0000), vtx(60, 63, 0, 0xFFFF0000)};
  s.draws = {big, right, outside};
  return s;
}

Scene fogged() {
  Scene s = wall(SceneShading::CombinerFog, gradient_texture(3, false), 2, 0xFFFFFFFF, 0xFFFFFFFF, 1.0f, 0.25f);
  s.fog_colour = 0x00C0A080;  // red 0x80, green 0xA0, blue 0xC0
  return s;
}

// The fog scene with the transform done by a vertex program, and depth tested against a second
// wall that cuts through it.
Scene program_transformed() {
  Scene s = fogged();
  s.vertex_program = true;
  s.depth = true;
  s.draws[0].state.depth_test = 1;
  s.draws[0].state.depth_func = 0x201;
  s.draws[0].state.depth_mask = 1;
  SceneDraw cut = s.draws[0];
  cut.vertices = {vtx(-0.8f, -1, 3, 0xFF40FF40, 0, 0, 0.5f), vtx(0.8f, -1, 1.5f, 0xFF40FF40, 1, 0, 1),
                  vtx(0.8f, 1, 1.5f, 0xFFFF4040, 1, 1, 1), vtx(-0.8f, 1, 3, 0xFFFF4040, 0, 1, 0.5f)};
  s.draws.push_back(cut);
  return s;
}

Scene screen_space() {
  Scene s;
  s.screen_space = true;
  s.texture = checker_texture();
  SceneDraw flat, textured, over;
  flat.vertices = {vtx(3, 3, 0, 0xFF20C020), vtx(40, 6, 0, 0xFFFF0000), vtx(10, 35, 0, 0xFF0000FF)};
  textured.state.textured = true;
  textured.vertices = {vtx(24, 20, 0, 0xFFFFFFFF, 0, 0), vtx(62, 24, 0, 0xFFFFFFFF, 12, 0),
                       vtx(30, 62, 0, 0xFFFFFFFF, 2, 10)};
  over.state.blend = 1;
  over.state.blend_src = 0x302;
  over.state.blend_dst = 0x303;
  over.vertices = {vtx(0, 40, 0, 0x80FFFF00), vtx(50, 44, 0, 0x80FFFF00), vtx(20, 64, 0, 0x80FFFF00)};
  s.draws = {flat, textured, over};
  return s;
}

// Many overlapping textured, combiner-shaded, depth-tested triangles on a larger surface, so the
// queued area is well past the size at which rows are split among raster threads.
Scene crowd() {
  Scene s;
  s.width = 128;
  s.height = 96;
  s.depth = true;
  set_perspective(s, 64);
  s.shading = SceneShading::Combiner;
  s.combiner_constant = 0x00080808;
  s.texture = gradient_texture(4, true);
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<float> pos(-1.2f, 1.2f), depth(1.5f, 7.5f), jitter(-0.35f, 0.35f);
  SceneDraw d;
  d.state.textured = true;
  d.state.depth_test = 1;
  d.state.depth_func = 0x203;
  d.state.depth_mask = 1;
  for (int i = 0; i < 300; ++i) {
    const float x = pos(rng), y = pos(rng) * 0.75f, z = depth(rng);
    for (int k = 0; k < 3; ++k)  // braces: the draws from the generator happen in this order
      d.vertices.push_back(SceneVertex{x + jitter(rng), y + jitter(rng), z + jitter(rng),
                                       0xFF000000u | static_cast<uint32_t>(rng()), jitter(rng) * 4,
                                       jitter(rng) * 4, 0});
  }
  s.draws = {d};
  return s;
}

// Many overlapping alpha-blended Gouraud triangles on a 16-bit surface: every pixel's result
// depends on the order its triangles are drawn in.
Scene crowd_blended() {
  Scene s;
  s.width = 128;
  s.height = 96;
  s.bytes_per_pixel = 2;
  s.clear_colour = 0xFF102030;
  std::mt19937 rng(4711);
  std::uniform_real_distribution<float> px(-10.0f, 138.0f), py(-10.0f, 106.0f), jitter(-30.0f, 30.0f);
  SceneDraw d;
  d.state.blend = 1;
  d.state.blend_src = 0x302;
  d.state.blend_dst = 0x303;
  for (int i = 0; i < 200; ++i) {
    const float x = px(rng), y = py(rng);
    for (int k = 0; k < 3; ++k)  // braces: the draws from the generator happen in this order
      d.vertices.push_back(SceneVertex{x + jitter(rng), y + jitter(rng), 0, static_cast<uint32_t>(rng()), 0, 0, 0});
  }
  s.draws = {d};
  return s;
}

struct SceneCase {
  const char* name;
  Scene (*build)();
  uint64_t hash;       // frame_hash of the executor's frame, recorded once it matched the reference
};

// Every scene matches the reference exactly, channel for channel: the reference writes each sum
// and product in the rasteriser's order, so no float result differs.
const SceneCase kScenes[] = {
    {"Coloured", &coloured, 0x18E533FD0E934855ull},
    {"Textured", &textured, 0xD10BA7F36EE7BEF1ull},
    {"CombinerShaded", &combiner_shaded, 0x8FD3279B82718DB4ull},
    {"DepthTested", &depth_tested, 0x2D96E50D86A4E984ull},
    {"BlendedOn16BitSurface", &blended, 0xDC518942FE104CB0ull},
    {"AlphaTested", &alpha_tested, 0x299EA9B9521BE191ull},
    {"ClippedAtSurfaceEdges", &clipped_at_surface_edges, 0x7B1FB16E2E8AE94Dull},
    {"Fogged", &fogged, 0xB9CB083319603F6Cull},
    {"VertexProgram", &program_transformed, 0xFD78CF68FB4A7406ull},
    {"ScreenSpace", &screen_space, 0x6DA10899BB1CDC8Bull},
    {"Crowd", &crowd, 0x505F97942757BD60ull},
    {"CrowdBlendedOn16BitSurface", &crowd_blended, 0x72B6C34C48807409ull},
};

// Names the case in test listings in place of its bytes.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class SceneFrames : public SceneTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SceneFrames, MatchTheReferenceAndTheRecordedHash) {
  const SceneCase& c = GetParam();
  const Scene scene = c.build();
  const std::vector<uint8_t> want = reference_frame(scene);
  // The scene really draws: a good share of its clip box differs from the clear alone.
  Scene cleared = scene;
  cleared.draws.clear();
  const std::vector<uint8_t> blank = reference_frame(cleared);
  size_t drawn = 0;
  for (size_t i = 0; i < want.size(); i += scene.bytes_per_pixel)
    drawn += want[i] != blank[i] || want[i + 1] != blank[i + 1];
  EXPECT_GT(drawn, want.size() / scene.bytes_per_pixel / 10);

  const std::vector<uint8_t> got = run_scene(scene);
  EXPECT_TRUE(frames_match(scene, got, want));
  // The recorded hash pins the exact frame, so any later change to it is caught here.
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(frame_hash(got)));
  EXPECT_EQ(frame_hash(got), c.hash) << c.name << " frame hash " << hex;
}

INSTANTIATE_TEST_SUITE_P(Nv2a, SceneFrames, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// Any number of raster threads writes exactly the bytes one thread writes, for every scene (the
// crowds queue far more box area than the size at which the work is split).
TEST_F(SceneTest, RasterWorkersWriteTheBytesOfASingleThread) {
  for (const SceneCase& c : kScenes) {
    const Scene scene = c.build();
    std::vector<uint8_t> single;
    for (const char* threads : {"1", "2", "4", "7"}) {
      ScopedEnv env("VEXLIN_RASTER_THREADS", threads);
      ScopedEnv every_worker("VEXLIN_RASTER_AREA_PER_THREAD", "0");
      const std::vector<uint8_t> got = run_scene(scene);
      EXPECT_EQ(raster_threads_start(), std::atoi(threads)) << c.name;
      if (single.empty()) {
        single = got;
        continue;
      }
      EXPECT_TRUE(frames_match(scene, got, single)) << c.name << " with " << threads << " threads";
      EXPECT_EQ(frame_hash(got), frame_hash(single)) << c.name << " with " << threads << " threads";
    }
  }
}

// Shading four pixels at a time writes exactly the bytes of shading one at a time, for every
// scene (each run resets the rasteriser, which reads the switch again).
TEST_F(SceneTest, FourWideShadingWritesTheBytesOfOnePixelShading) {
  for (const SceneCase& c : kScenes) {
    const Scene scene = c.build();
    const std::vector<uint8_t> four = run_scene(scene);
    std::vector<uint8_t> one;
    {
      ScopedEnv env("VEXLIN_RASTER_ONE_PIXEL", "1");
      one = run_scene(scene);
    }
    EXPECT_TRUE(frames_match(scene, four, one)) << c.name;
    EXPECT_EQ(frame_hash(four), frame_hash(one)) << c.name;
  }
}

// ---------------------------------------------------------------- a recording back end

struct RecordedDraw {
  TargetAndState target;
  std::vector<GpuVertex> triangles;  // three per triangle, indices resolved
  bool textured = false;
  StageDesc texture{};
  bool combiners = false;
  CombinerBlock block{};
  float fog_colour[4] = {};
};
struct BackendRecord {
  std::vector<std::string> events;
  std::vector<RecordedDraw> draws;
  uint32_t clear_flags = 0, clear_colour = 0, clear_zstencil = 0;
};
BackendRecord g_backend;

uint32_t record_clear(const TargetAndState*, uint32_t flags, uint32_t colour, uint32_t zstencil) {
  g_backend.events.push_back("clear");
  g_backend.clear_flags = flags;
  g_backend.clear_colour = colour;
  g_backend.clear_zstencil = zstencil;
  return 4;
}

void record_draw(const TargetAndState* ts, const GpuDrawBatch* batch) {
  g_backend.events.push_back("draw");
  RecordedDraw d;
  d.target = *ts;
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  if (side.indices) {
    for (uint32_t i = 0; i < side.index_count; ++i) d.triangles.push_back(batch->vertices[side.indices[i]]);
  } else {
    d.triangles.assign(batch->vertices, batch->vertices + batch->vertex_count);
  }
  d.textured = batch->texture != nullptr;
  if (batch->texture) d.texture = *batch->texture;
  d.combiners = batch->combiners != nullptr;
  if (batch->combiners) d.block = *batch->combiners;
  std::copy(batch->fog_colour, batch->fog_colour + 4, d.fog_colour);
  g_backend.draws.push_back(std::move(d));
}

void record_flip() { g_backend.events.push_back("flip"); }
const BackendOps kRecordingBackend = recording_backend(&record_draw, &record_clear, &record_flip);

// With a recording back end in the back-end port, every draw of a scene reaches it as one batch:
// its triangles are the scene's transformed vertices in assembly order, with the draw's render
// state, texture stage and combiners; the clear goes to the back end too, and the CPU writes
// nothing into the surface.
TEST_F(SceneTest, RecordingBackEndReceivesEachDrawTransformedWithItsState) {
  for (Scene (*build)() : {&fogged, &depth_tested, &blended}) {
    const Scene scene = build();
    g_backend = BackendRecord{};
    provide_nv2a_ports(&kRecordingBackend);
    const std::vector<uint8_t> frame = run_scene(scene);
    provide_nv2a_ports();
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), SCENE_SENTINEL));
    ASSERT_EQ(g_backend.events.size(), 1 + scene.draws.size());
    EXPECT_EQ(g_backend.events[0], "clear");
    EXPECT_EQ(g_backend.clear_flags, scene.depth ? 0xF1u : 0xF0u);
    EXPECT_EQ(g_backend.clear_colour, scene.clear_colour);
    EXPECT_EQ(g_backend.clear_zstencil, scene.zeta_clear);
    for (size_t i = 0; i < scene.draws.size(); ++i) {
      const SceneDraw& draw = scene.draws[i];
      const RecordedDraw& got = g_backend.draws[i];
      EXPECT_EQ(got.target.target.width, scene.width);
      EXPECT_EQ(got.target.target.pitch, scene.pitch());
      EXPECT_EQ(got.target.target.bytes_per_pixel, scene.bytes_per_pixel);
      const RenderState& rs = got.target.state;
      const SceneDrawState& st = draw.state;
      EXPECT_EQ((std::vector<uint32_t>{rs.depth_test_enable, rs.depth_func, rs.depth_mask, rs.blend_enable,
                                       rs.blend_src, rs.blend_dst, rs.blend_equation, rs.colour_mask}),
                (std::vector<uint32_t>{st.depth_test, st.depth_func, st.depth_mask, st.blend, st.blend_src,
                                       st.blend_dst, st.blend_equation, st.colour_mask}));
      EXPECT_EQ(rs.zeta_address != 0, scene.depth);
      EXPECT_EQ(got.textured, st.textured);
      if (got.textured) {
        EXPECT_EQ(got.texture.width, scene.texture.size());
        EXPECT_EQ(got.texture.format, 0x06u);
      }
      EXPECT_EQ(got.combiners, scene.shading != SceneShading::Modulate);
      if (got.combiners) {
        EXPECT_EQ(got.block.words[32], scene.combiner_constant);
      }
      const std::vector<uint32_t> tris = scene_triangles(draw.primitive, static_cast<uint32_t>(draw.vertices.size()));
      ASSERT_EQ(got.triangles.size(), tris.size());
      for (size_t k = 0; k < tris.size(); ++k) {
        const SceneScreenVertex want = reference_screen_vertex(scene, draw.vertices[tris[k]]);
        const GpuVertex& v = got.triangles[k];
        EXPECT_FLOAT_EQ(v.x, want.x);
        EXPECT_FLOAT_EQ(v.y, want.y);
        EXPECT_FLOAT_EQ(v.z, want.z);
        EXPECT_FLOAT_EQ(v.rhw, want.rhw);
        EXPECT_EQ(v.diffuse, want.diffuse);
        if (st.textured) {
          EXPECT_FLOAT_EQ(v.u, want.u);
          EXPECT_FLOAT_EQ(v.v, want.v);
        }
        if (scene.shading == SceneShading::CombinerFog) {
          EXPECT_FLOAT_EQ(v.fog, want.fog);
        }
      }
    }
  }
}

}  // namespace
