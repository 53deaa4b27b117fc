// Whole frames through the executor: each scene is written as a push buffer, kicked to the
// push-buffer thread, transformed, assembled and rasterised on the CPU into guest memory, and
// compared with the reference rasteriser's frame and with the hash recorded for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/overrides/nv2a_scene.h"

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
      t.texels.push_back(0xFF000000u | (x * 255 / (n - 1)) << 16 | (y * 255 / (n - 1)) << 8 | ((x ^ y) & 1 ? 0xE0 : 0x30));
  return t;
}

SceneTexture checker_texture() {
  SceneTexture t;
  t.log2_size = 3;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) t.texels.push_back(((x ^ y) & 1) ? 0xFFF0F0F0u : (y < 4 ? 0xFF2040C0u : 0xFFC04020u));
  return t;
}

// A wall receding from the eye: its near edge at z = 1.5, its far edge at z = 4.
std::vector<SceneVertex> receding_quad(float repeat, uint32_t near_colour, uint32_t far_colour, float near_fog,
                                       float far_fog) {
  return {vtx(-1, -1, 1.5f, near_colour, 0, 0, near_fog), vtx(1, -1, 1.5f, near_colour, repeat, 0, near_fog),
          vtx(1, 1, 4, far_colour, repeat, repeat, far_fog), vtx(-1, 1, 4, far_colour, 0, repeat, far_fog)};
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

Scene textured() {
  Scene s;
  set_perspective(s, 32);
  s.texture = checker_texture();
  SceneDraw wall;
  wall.primitive = 8;
  wall.state.textured = true;
  wall.vertices = receding_quad(4, 0xFFFFFFFF, 0xFF8080FF, 0, 0);
  s.draws = {wall};
  return s;
}

Scene combiner_shaded() {
  Scene s;
  set_perspective(s, 32);
  s.shading = SceneShading::Combiner;
  s.combiner_constant = 0x00181008;
  s.texture = gradient_texture(4, true);
  SceneDraw wall;
  wall.primitive = 8;
  wall.state.textured = true;
  wall.vertices = receding_quad(1.5f, 0xFFFFC080, 0xC04080FF, 0, 0);
  s.draws = {wall};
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
  Scene s;
  set_perspective(s, 32);
  s.shading = SceneShading::CombinerFog;
  s.fog_colour = 0x00C0A080;  // red 0x80, green 0xA0, blue 0xC0
  s.texture = gradient_texture(3, false);
  SceneDraw wall;
  wall.primitive = 8;
  wall.state.textured = true;
  wall.vertices = receding_quad(2, 0xFFFFFFFF, 0xFFFFFFFF, 1.0f, 0.25f);
  s.draws = {wall};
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
                                       0xFF000000u | static_cast<uint32_t>(rng()), jitter(rng) * 4, jitter(rng) * 4, 0});
  }
  s.draws = {d};
  return s;
}

struct SceneCase {
  const char* name;
  Scene (*build)();
  uint32_t tolerance;  // per channel, in the surface's channel units
  uint64_t hash;       // frame_hash of the executor's frame, recorded once it matched the reference
};

// Every scene is expected to match exactly: the reference spells each documented formula in
// the rasteriser's order, so no float sum is reassociated.
const SceneCase kScenes[] = {
    {"Coloured", &coloured, 0, 0},
    {"Textured", &textured, 0, 0},
    {"CombinerShaded", &combiner_shaded, 0, 0},
    {"DepthTested", &depth_tested, 0, 0},
    {"BlendedOn16BitSurface", &blended, 0, 0},
    {"AlphaTested", &alpha_tested, 0, 0},
    {"ClippedAtSurfaceEdges", &clipped_at_surface_edges, 0, 0},
    {"Fogged", &fogged, 0, 0},
    {"ScreenSpace", &screen_space, 0, 0},
    {"Crowd", &crowd, 0, 0},
};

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
  for (size_t i = 0; i < want.size(); i += scene.bytes_per_pixel) drawn += want[i] != blank[i] || want[i + 1] != blank[i + 1];
  EXPECT_GT(drawn, want.size() / scene.bytes_per_pixel / 10);

  const std::vector<uint8_t> got = run_scene(scene);
  EXPECT_TRUE(frames_match(scene, got, want, c.tolerance));
  // The recorded hash pins the exact frame, so any later change to it is caught here.
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(frame_hash(got)));
  EXPECT_EQ(frame_hash(got), c.hash) << c.name << " frame hash " << hex;
}

INSTANTIATE_TEST_SUITE_P(Nv2a, SceneFrames, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
