// Whole frames through the Direct3D 11 back end (Windows; a display is needed, so the suite skips
// where the device cannot be created): each scene runs once on the CPU rasteriser and once
// through the back end, whose render target is read back into guest memory, and the two frames
// must agree within the tolerance stated per scene. The scenes run forwards and backwards, so a
// scene that only matches after (or before) another one shows up.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_vsh.h"
#include "present/presentation_subsystem.h"
#include "present/window/shared_frame.h"
#include "renderer/combiner_hlsl.h"
#include "renderer/d3d11_subsystem.h"
#include "renderer/vsh_hlsl.h"
#include "renderer/texture_pack.h"
#include "tests/nv2a/nv2a_scene.h"
#include "tests/nv2a/nv2a_vsh_programs.h"
#include "tests/support/fake_ports.h"

namespace {

// The back end with a read-back after every draw, so that the frame is in guest memory when the
// scene runner copies it (the program reads back at the flip; an asynchronous read-back's
// pixels land at the flip after it).
const BackendOps* g_d3d = nullptr;
void draw_then_read_back(const TargetAndState* ts, const GpuDrawBatch* batch) {
  g_d3d->draw(ts, batch);
  g_d3d->flip();
  g_d3d->flip();
}
BackendOps reading_backend() {
  g_d3d = d3d11_backend_ops();
  BackendOps ops = *g_d3d;
  ops.draw = &draw_then_read_back;
  return ops;
}

SceneVertex vtx(float x, float y, float z, uint32_t colour, float u = 0, float v = 0, float fog = 0) {
  return {x, y, z, colour, u, v, fog};
}

SceneDraw triangle(SceneVertex a, SceneVertex b, SceneVertex c) {
  SceneDraw d;
  d.vertices = {a, b, c};
  return d;
}

// Pixels whose channels differ by more than `channel` from the CPU frame, and how many may.
struct Tolerance {
  uint32_t channel;
  double pixel_share;  // of the surface
  bool colour_only = false;  // alpha is not compared
};

struct D3d11Scene {
  const char* name;
  Scene scene;
  Tolerance tolerance;
  const char* why;
  bool needs_kill = false;  // the scene's alpha test must kill pixels
  bool clip_space = false;  // the back end must draw it through the clip-space path
};

SceneTexture ramp_texture(uint32_t log2_size, uint32_t address_mode, bool bilinear) {
  SceneTexture t;
  t.log2_size = log2_size;
  t.address_mode = address_mode;
  t.bilinear = bilinear;
  const uint32_t n = t.size();
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x)
      t.texels.push_back(0xFF000000u | (x * 255 / (n - 1)) << 16 | (y * 255 / (n - 1)) << 8 | ((x ^ y) & 1 ? 0xF0 : 0x20));
  return t;
}

// A perspective wall receding from z = 1.5 to z = 4 (screen z 0 at z = 1, 1 at z = 8).
Scene perspective_wall(SceneShading shading, SceneTexture texture) {
  Scene s;
  const float m[16] = {32, 0, 32, 0, 0, 32, 32, 0, 0, 0, 8.0f / 7.0f, -8.0f / 7.0f, 0, 0, 1, 0};
  std::copy(m, m + 16, s.matrix);
  s.shading = shading;
  s.texture = std::move(texture);
  SceneDraw d;
  d.primitive = 8;
  d.state.textured = true;
  d.vertices = {vtx(-1, -1, 1.5f, 0xFFFFE0C0, 0, 0, 1), vtx(1, -1, 1.5f, 0xFFFFE0C0, 3, 0, 1),
                vtx(1, 1, 4, 0xC06080FF, 3, 3, 0.2f), vtx(-1, 1, 4, 0xC06080FF, 0, 3, 0.2f)};
  s.draws = {d};
  return s;
}

// A textured floor from behind the eye (z = -1) to z = 6, under the perspective wall's
// projection: its triangles cross w = 0 and the near plane (screen z 0 at z = 1), so they are
// drawn only after clipping, which the back end does when it draws clip-space batches. A wall
// in front of the near plane crosses it.
Scene clipped_floor(SceneShading shading) {
  Scene s = perspective_wall(shading, ramp_texture(3, 1, false));
  s.clear_colour = 0xFF102030;
  SceneDraw floor;
  floor.primitive = 8;
  floor.state.textured = true;
  floor.vertices = {vtx(-2, 1, -1, 0xFFFFFFFF, 0, 0), vtx(2, 1, -1, 0xFFFFFFFF, 4, 0), vtx(2, 1, 6, 0xFFFFFFFF, 4, 4),
                    vtx(-2, 1, 6, 0xFFFFFFFF, 0, 4)};
  SceneDraw wall = floor;
  wall.vertices = {vtx(-1.5f, -1, 0.5f, 0xFFFFFFFF, 0, 0), vtx(0.5f, -1, 3, 0xFFFFFFFF, 3, 0),
                   vtx(0.5f, 0.5f, 3, 0xFFFFFFFF, 3, 2), vtx(-1.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 2)};
  s.draws = {floor, wall};
  return s;
}

// A field of small triangles as the sky draws its backdrop: one triangle list, each triangle of
// one colour of its own at its own depth, all three pictured by a 64 x 64 texture at (0, 1),
// (0.5, 0.5) and (1, 1), so that each triangle shows half the picture over its colour. A triangle
// that takes another's colour, or texels picked from elsewhere in the picture, shows on whole
// triangles.
Scene sky_field(SceneShading shading) {
  Scene s = perspective_wall(shading, {});
  s.clear_colour = 0xFF5078B8;
  s.texture.log2_size = 6;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) s.texture.texels.push_back(0xFF000000u | (0x5078B8u ^ ((x * 4) << 16 | (y * 4) << 8)));
  SceneDraw field;
  field.state.textured = true;
  uint32_t seed = 0x2545F491u;
  for (uint32_t k = 0; k < 20; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t base = (seed >> 8) % 170;
    const uint32_t colour = 0xFF000000u | (base + (seed >> 16) % 68) << 16 | (base + (seed >> 20) % 68) << 8 |
                            (base + (seed >> 24) % 68);
    const float x = -0.9f + 0.45f * float(k % 5), y = -0.9f + 0.45f * float(k / 5), z = 1.6f + 0.2f * float(k % 7);
    field.vertices.push_back(vtx(x, y, z, colour, 0.0f, 1.0f));
    field.vertices.push_back(vtx(x, y + 0.4f, z, colour, 0.5f, 0.5f));
    field.vertices.push_back(vtx(x + 0.4f, y + 0.4f, z, colour, 1.0f, 1.0f));
  }
  s.draws = {field};
  return s;
}

std::vector<D3d11Scene> scenes() {
  std::vector<D3d11Scene> out;
  out.push_back({"sky field of textured triangles", sky_field(SceneShading::Modulate), {8, 0.08},
                 "perspective texel picks differ on texel borders; edge pixels follow other rules"});
  out.push_back({"combiner sky field of textured triangles", sky_field(SceneShading::Combiner), {8, 0.08},
                 "perspective texel picks differ on texel borders; edge pixels follow other rules"});
  const char* interp = "colour interpolation rounds differently by a step or two; edge pixels follow other fill rules";
  {
    Scene s;  // through the fixed-function transform (identity matrix): the CPU path shades Gouraud
    s.clear_colour = 0xFF101820;
    s.draws = {triangle(vtx(2.5f, 60.25f, 0, 0xFFFF0000), vtx(61.5f, 50, 0, 0xFF00FF00), vtx(30, 1.75f, 0, 0xFF0000FF))};
    out.push_back({"gouraud triangles", s, {3, 0.04}, interp});
  }
  {
    // Depth: a flat triangle, a sloped one that crosses it, and one drawn only where something
    // nearer is stored (greater, no depth write), in the depth units of the zeta surface
    // (16777215 the far end); the zeta surface is cleared to 0.75 of it so the clear value
    // matters too.
    Scene s;
    s.depth = true;
    s.zeta_clear = 0xBFFFFF00;
    const float far = 16777215.0f;
    SceneDraw flat = triangle(vtx(4, 4, 0.5f * far, 0xFFFF0000), vtx(60, 8, 0.5f * far, 0xFFFF0000),
                              vtx(30, 60, 0.5f * far, 0xFFFF0000));
    SceneDraw slope = triangle(vtx(2, 30, 0.2f * far, 0xFF00FF00), vtx(62, 20, 0.9f * far, 0xFF00FF00),
                               vtx(62, 50, 0.9f * far, 0xFF00FFFF));
    SceneDraw behind = triangle(vtx(0, 0, 0.6f * far, 0xFF4040FF), vtx(64, 0, 0.6f * far, 0xFF4040FF),
                                vtx(32, 64, 0.6f * far, 0xFF4040FF));
    SceneDraw beyond = triangle(vtx(0, 64, 0.8f * far, 0xFFFFFF00), vtx(64, 64, 0.8f * far, 0xFFFFFF00),
                                vtx(64, 40, 0.8f * far, 0xFFFFFF00));
    flat.state.depth_test = slope.state.depth_test = behind.state.depth_test = beyond.state.depth_test = 1;
    flat.state.depth_func = slope.state.depth_func = beyond.state.depth_func = 0x201;  // less
    flat.state.depth_mask = slope.state.depth_mask = beyond.state.depth_mask = 1;
    behind.state.depth_func = 0x204;  // greater: stored < new
    s.draws = {flat, slope, behind, beyond};
    out.push_back({"depth tested", s, {3, 0.03}, "edge pixels and the crossing line follow other rules"});
  }
  for (uint32_t bpp : {4u, 2u}) {
    // Over a Gouraud base: destination colour x source, subtract with source alpha, min, the
    // constant blend colour against one minus the destination alpha, and alpha over with green
    // masked off.
    Scene s;
    s.height = 48;
    s.bytes_per_pixel = bpp;
    s.clear_colour = 0xFF204060;
    s.draws = {triangle(vtx(0, 0, 0, 0xFFE0E0E0), vtx(40, 0, 0, 0xFFE0E0E0), vtx(0, 48, 0, 0xFF808080))};
    struct Blend {
      uint32_t src, dst, equation, mask, colour;
    };
    const Blend blends[] = {{0x306, 0, 0x8006, 0x01010101, 0},          {0x302, 1, 0x800A, 0x01010101, 0},
                            {1, 1, 0x8007, 0x01010101, 0},              {0x8001, 0x305, 0x8006, 0x01010101, 0x80C06020},
                            {0x302, 0x303, 0x8006, 0x01010001, 0}};
    float x = 2;
    for (const Blend& b : blends) {
      SceneDraw d = triangle(vtx(x, 4, 0, 0x80FF4000), vtx(x + 14, 4, 0, 0x4000FF80), vtx(x + 6, 44, 0, 0xC08000FF));
      d.state.blend = 1;
      d.state.blend_src = b.src;
      d.state.blend_dst = b.dst;
      d.state.blend_equation = b.equation;
      d.state.colour_mask = b.mask;
      d.state.blend_colour = b.colour;
      s.draws.push_back(d);
      x += 12;
    }
    // Alpha is not compared: blending leaves the target's alpha as it was on the GPU, the CPU
    // blends it with the colour factors.
    out.push_back({bpp == 4 ? "blended" : "blended on a 16-bit surface", s, {bpp == 4 ? 3u : 9u, 0.04, true},
                   bpp == 4 ? "blending rounds in 8 bits on the GPU"
                            : "the GPU blends over 8-bit channels, the CPU over the 5- and 6-bit stored ones"});
  }
  {
    // Screen space: the CPU draws these with its flat rasteriser (one colour a triangle, texels
    // unmodulated and unfiltered), so the triangles are one colour each and the textured one is
    // white; a blended one goes over both.
    Scene s;
    s.screen_space = true;
    s.texture = ramp_texture(3, 1, false);
    SceneDraw flat = triangle(vtx(3, 3, 0, 0xFF20C020), vtx(40, 6, 0, 0xFF20C020), vtx(10, 35, 0, 0xFF20C020));
    SceneDraw tex = triangle(vtx(24, 20, 0, 0xFFFFFFFF, 0.5f, 0.5f), vtx(62, 24, 0, 0xFFFFFFFF, 7.5f, 0.5f),
                             vtx(30, 62, 0, 0xFFFFFFFF, 1.5f, 7.5f));
    tex.state.textured = true;
    SceneDraw over = triangle(vtx(0, 40, 0, 0x80FFFF00), vtx(50, 44, 0, 0x80FFFF00), vtx(20, 64, 0, 0x80FFFF00));
    over.state.blend = 1;
    over.state.blend_src = 0x302;
    over.state.blend_dst = 0x303;
    s.draws = {flat, tex, over};
    out.push_back({"screen space", s, {3, 0.06, true}, "edge pixels and nearest-texel picks on texel borders differ"});
  }
  {
    // The alpha test, one band per function, on a texture whose alpha ramps across in steps
    // of 32 (the reference 0x60 falls on a step, so equal and not-equal both show).
    Scene s;
    s.clear_colour = 0xFF303030;
    s.texture.log2_size = 3;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) s.texture.texels.push_back((x * 32) << 24 | (y * 32) << 8 | 0x40C0);
    const uint32_t funcs[] = {0x201, 0x202, 0x205, 0x206};
    for (uint32_t k = 0; k < 4; ++k) {
      const float top = 2.0f + 15.0f * float(k), bottom = top + 13.0f;
      SceneDraw d;
      d.primitive = 8;
      d.state.textured = true;
      d.state.alpha_test = 1;
      d.state.alpha_func = funcs[k];
      d.state.alpha_ref = 0x60;
      d.vertices = {vtx(2, top, 0, 0xFFFFFFFF, 0, 0), vtx(62, top, 0, 0xFFFFFFFF, 1, 0),
                    vtx(62, bottom, 0, 0xFFFFFFFF, 1, 1), vtx(2, bottom, 0, 0xFFFFFFFF, 0, 1)};
      s.draws.push_back(d);
    }
    out.push_back({"alpha tested", s, {3, 0.06}, "texel borders fall on other pixels", true});
    // The same bands through the register combiners (alpha: diffuse x texture alpha).
    s.shading = SceneShading::Combiner;
    out.push_back({"combiner alpha tested", s, {3, 0.06}, "texel borders fall on other pixels", true});
  }
  {
    // Clip box smaller than the surface: pixels outside it keep the sentinel.
    Scene s;
    s.clip_x = 8, s.clip_width = 48, s.clip_y = 4, s.clip_height = 40;
    s.clear_colour = 0xFF000040;
    s.draws = {triangle(vtx(-40, -20, 0, 0xFFFF8000), vtx(100, 10, 0, 0xFF00FF80), vtx(30, 90, 0, 0xFF8000FF)),
               triangle(vtx(40, 20, 0, 0xFFFFFFFF), vtx(70, 30, 0, 0xFFFFFFFF), vtx(45, 50, 0, 0xFF000000))};
    out.push_back({"clipped at the clip box", s, {3, 0.04}, interp});
  }
  out.push_back({"textured perspective wall", perspective_wall(SceneShading::Modulate, ramp_texture(3, 1, false)),
                 {8, 0.08}, "perspective texel picks differ on texel borders"});
  {
    D3d11Scene basic{"floor and wall clipped at w and the near plane", clipped_floor(SceneShading::Modulate), {8, 0.08},
                     "perspective texel picks differ on texel borders; the cut edges round differently"};
    basic.clip_space = true;
    out.push_back(basic);
    D3d11Scene rc{"combiner floor and wall clipped at w and the near plane", clipped_floor(SceneShading::Combiner),
                  {8, 0.08}, "perspective texel picks differ on texel borders; the cut edges round differently"};
    rc.scene.combiner_constant = 0x00100818;
    rc.clip_space = true;
    out.push_back(rc);
  }
  {
    // A cube-map stage: the wall's direction (u, v, fog) sweeps from the -x face over +z to the
    // +x face and up and down into +y and -y, so a face picked wrongly, a face read flipped or a
    // cube stage read as white shows on whole regions. Each face has its own blue and runs red
    // with x and green with y.
    SceneTexture cube;
    cube.log2_size = 3;
    cube.address_mode = 3;
    cube.cube = true;
    for (uint32_t f = 0; f < 6; ++f)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) cube.texels.push_back(0xFF000000u | (x * 32 + 8) << 16 | (y * 32 + 8) << 8 | (f * 40 + 20));
    Scene s = perspective_wall(SceneShading::Combiner, cube);
    s.combiner_constant = 0x00080808;
    s.draws[0].vertices = {vtx(-1, -1, 1.5f, 0xFFFFFFFF, -2.0f, -1.4f, 1), vtx(1, -1, 1.5f, 0xFFFFFFFF, 2.0f, -1.4f, 1),
                           vtx(1, 1, 4, 0xFFE0E0E0, 2.0f, 1.4f, 1), vtx(-1, 1, 4, 0xFFE0E0E0, -2.0f, 1.4f, 1)};
    out.push_back({"combiner wall through a cube-map stage", s, {8, 0.1},
                   "point-sampled texel picks differ on texel and face borders"});
  }
  {
    // The register combiners: diffuse x filtered texture 0 + constant 0, then the final
    // combiner toward the fog colour by the interpolated fog factor.
    Scene s = perspective_wall(SceneShading::Combiner, ramp_texture(4, 1, true));
    s.combiner_constant = 0x00181008;
    out.push_back({"combiner wall", s, {8, 0.08}, "filtered texels and edges round differently"});
    s.shading = SceneShading::CombinerFog;
    s.fog_colour = 0x00C0A080;
    out.push_back({"fogged combiner wall", s, {8, 0.08}, "filtered texels and edges round differently"});
  }
  {
    // The combiner wall transformed by a vertex program of a GPU program class: the back end
    // runs the translated program on the untransformed vertices (the CPU run interprets it).
    Scene s = perspective_wall(SceneShading::Combiner, ramp_texture(4, 1, true));
    s.vertex_program = true;
    s.gpu_program_class = 3;
    s.combiner_constant = 0x00181008;
    out.push_back({"combiner wall, vertex program on the GPU", s, {8, 0.08},
                   "filtered texels and edges round differently; positions are computed in another order"});
    // Overlapping triangles of a strip on a 16-bit surface with the depth test.
    Scene t;
    t.vertex_program = true;
    t.gpu_program_class = 3;
    t.shading = SceneShading::Combiner;
    t.bytes_per_pixel = 2;
    t.depth = true;
    t.texture = ramp_texture(2, 1, false);
    SceneDraw strip;
    strip.primitive = 6;
    strip.state.depth_test = 1;
    strip.state.depth_func = 0x201;
    strip.state.depth_mask = 1;
    const float far = 16777215.0f;
    strip.vertices = {vtx(2, 60, 0.3f * far, 0xFFFF4020), vtx(10, 4, 0.6f * far, 0xFF20FF40),
                      vtx(34, 58, 0.2f * far, 0xFF4020FF), vtx(40, 2, 0.9f * far, 0xFFFFFFFF),
                      vtx(62, 50, 0.4f * far, 0xFF808080)};
    SceneDraw cover = triangle(vtx(0, 30, 0.5f * far, 0xFFC0C000), vtx(64, 20, 0.5f * far, 0xFFC0C000),
                               vtx(40, 64, 0.5f * far, 0xFF00C0C0));
    cover.state = strip.state;
    t.draws = {strip, cover};
    out.push_back({"depth-tested strip, vertex program on the GPU, 16-bit surface", t, {9, 0.05},
                   "the GPU rounds over 8-bit channels; the crossing lines and edges follow other rules"});
  }
  return out;
}

uint32_t channel_diff(const uint8_t* a, const uint8_t* b, uint32_t bpp, bool colour_only) {
  if (bpp == 2) {  // R5G6B5: compare the channels widened to 8 bits
    const uint32_t pa = a[0] | a[1] << 8, pb = b[0] | b[1] << 8;
    const int da[3] = {int(pa >> 11) << 3, int((pa >> 5) & 63) << 2, int(pa & 31) << 3};
    const int db[3] = {int(pb >> 11) << 3, int((pb >> 5) & 63) << 2, int(pb & 31) << 3};
    uint32_t m = 0;
    for (int k = 0; k < 3; ++k) m = std::max<uint32_t>(m, uint32_t(std::abs(da[k] - db[k])));
    return m;
  }
  uint32_t m = 0;
  for (uint32_t k = 0; k < (colour_only ? 3u : 4u); ++k)
    m = std::max<uint32_t>(m, uint32_t(std::abs(int(a[k]) - int(b[k]))));
  return m;
}

// The executor's scenes through the Direct3D 11 back end; the back end (its targets, textures
// and texture pack) and the presentation (the frame window's shared frame) are in the test's set
// for their resets.
class D3d11SceneTest : public SceneTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override {
    std::vector<const Subsystem*> list = SceneTest::subsystems();
    list.push_back(&d3d11_backend_subsystem());
    list.push_back(&presentation_subsystem());
    return list;
  }
  // The back end alone back in its fresh state (its texture pack read again).
  void reset_backend() {
    const Subsystem* const backend[] = {&d3d11_backend_subsystem()};
    reset_subsystem_set(backend);
  }
  void check(const D3d11Scene& c, const BackendOps& ops, const char* order) {
    provide_nv2a_ports();
    const std::vector<uint8_t> cpu = run_scene(c.scene);
    provide_nv2a_ports(&ops);
    const uint32_t clip_draws = d3d11_backend_clip_draws();
    const std::vector<uint8_t> gpu = run_scene(c.scene);
    if (c.clip_space) {
      EXPECT_GT(d3d11_backend_clip_draws(), clip_draws) << c.name << ": not drawn in clip space";
    }
    // A program scene reached the back end untransformed, not through the CPU transform.
    if (c.scene.gpu_program_class) {
      EXPECT_GT(gpu_vsh_stats().gpu_batches[c.scene.gpu_program_class], 0u) << c.name << ": drawn on the CPU transform";
    }
    provide_nv2a_ports();
    ASSERT_EQ(cpu.size(), gpu.size());
    const uint32_t bpp = c.scene.bytes_per_pixel;
    const size_t pixels = cpu.size() / bpp;
    size_t off = 0;
    uint32_t worst = 0;
    std::string first;  // the first differing pixels: x,y cpu/gpu
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t d = channel_diff(&cpu[p * bpp], &gpu[p * bpp], bpp, c.tolerance.colour_only);
      worst = std::max(worst, d);
      if (d <= c.tolerance.channel) continue;
      if (++off <= 8) {
        uint32_t a = 0, g = 0;
        std::memcpy(&a, &cpu[p * bpp], bpp);
        std::memcpy(&g, &gpu[p * bpp], bpp);
        char line[64];
        std::snprintf(line, sizeof line, " (%zu,%zu) %08X/%08X", p % c.scene.width, p / c.scene.width, a, g);
        first += line;
      }
    }
    EXPECT_LE(double(off), c.tolerance.pixel_share * double(pixels))
        << c.name << " (" << order << "): " << off << " of " << pixels << " pixels off by more than "
        << c.tolerance.channel << " (worst " << worst << "); " << c.why << "; first cpu/gpu:" << first;
    // The back end drew something: the frame is not the sentinel or the clear alone.
    EXPECT_NE(gpu, std::vector<uint8_t>(gpu.size(), SCENE_SENTINEL)) << c.name;
  }
};

TEST_F(D3d11SceneTest, ScenesMatchTheCpuRasteriserWithinTheirToleranceInEitherOrder) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  std::vector<D3d11Scene> all = scenes();
  // The alpha test kills pixels with every HLSL compiler (wine's knows no `discard`: there the
  // kill output is made `discard_nz` in the bytecode).
  for (const D3d11Scene& c : all) {
    if (c.needs_kill) {
      EXPECT_TRUE(d3d11_backend_kills_pixels()) << c.name << " needs the alpha test to kill pixels";
    }
  }
  for (const D3d11Scene& c : all) check(c, ops, "forwards");
  std::reverse(all.begin(), all.end());
  for (const D3d11Scene& c : all) check(c, ops, "backwards");
}

// The same frames whichever way the pixels come back: read back at the flip (VEXLIN_GPU_SYNC_RB)
// or copied at the flip and written at the next (the default), to the bit, for every scene
// (16-bit surfaces, depth, combiners and the scale-2 shrink included).
TEST_F(D3d11SceneTest, SynchronousAndAsynchronousReadBacksGiveTheSameFrames) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  std::vector<D3d11Scene> all = scenes();
  provide_nv2a_ports(&ops);
  for (const uint32_t scale : {1u, 2u}) {
    d3d11_backend_set_render_scale(scale);
    std::vector<std::vector<uint8_t>> async;
    for (const D3d11Scene& c : all) async.push_back(run_scene(c.scene));
    {
      ScopedEnv sync("VEXLIN_GPU_SYNC_RB", "1");
      d3d11_backend_reread_switches();
      for (size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(run_scene(all[k].scene), async[k]) << all[k].name << " at scale " << scale;
    }
    d3d11_backend_reread_switches();
  }
  d3d11_backend_set_render_scale(1);
  provide_nv2a_ports();
}

// Draws and flips handed to the back end directly, on a surface of the test's own in guest
// memory: what reaches guest memory after each flip shows when read-backs land, which pixels a
// re-made target starts from and how a scaled target is shrunk.
class D3d11ReadbackTest : public D3d11SceneTest {
 protected:
  void SetUp() override {
    D3d11SceneTest::SetUp();
    ops_ = d3d11_backend_ops();
    if (!ops_ || ops_->draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
    surface_ = contig_alloc_any(0x10000, 0x1000);
    std::memset(g2h(surface_), SCENE_SENTINEL, 0x10000);
  }
  void TearDown() override {
    d3d11_backend_set_render_scale(1);
    d3d11_backend_reread_switches();
    D3d11SceneTest::TearDown();
  }
  // A rectangle of one colour from (x0, y0) to (x1, y1) in surface pixels; `add` blends it
  // additively (one, one) over what the target holds.
  void rect(const DrawTarget& target, float x0, float y0, float x1, float y1, uint32_t colour, bool add = false,
            const StageDesc* texture = nullptr) {
    TargetAndState ts{};
    ts.target = target;
    RenderState& st = ts.state;
    st.colour_mask = 0x01010101;
    st.blend_enable = add ? 1 : 0;
    st.blend_src = st.blend_dst = 1;
    st.blend_equation = 0x8006;
    st.depth_func = 0x207;
    st.alpha_func = 0x207;
    float far = 16777215.0f;
    std::memcpy(&st.clip_max, &far, 4);
    GpuVertex v[6] = {};
    const float xy[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 6; ++k) {
      v[k].x = xy[k][0], v[k].y = xy[k][1], v[k].rhw = 1.0f, v[k].diffuse = colour, v[k].fog = 1.0f;
      if (texture) v[k].u = xy[k][0] - x0, v[k].v = xy[k][1] - y0;  // texels across the rectangle
    }
    GpuDrawBatch batch{};
    batch.vertices = v;
    batch.vertex_count = 6;
    batch.state = &ts.state;
    batch.texture = texture;
    ops_->draw(&ts, &batch);
  }
  DrawTarget target(uint32_t width, uint32_t height, uint32_t bpp, uint32_t pitch = 0) const {
    return {surface_, width, height, pitch ? pitch : width * bpp, bpp, 1, 1, 0};
  }
  uint32_t pixel(const DrawTarget& t, uint32_t x, uint32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(g2h(surface_)) + y * t.pitch + x * t.bytes_per_pixel, t.bytes_per_pixel);
    return t.bytes_per_pixel == 4 ? v & 0xFFFFFF : v;
  }
  const BackendOps* ops_ = nullptr;
  uint32_t surface_ = 0;
};

// By default a flip only copies the target on the GPU and the pixels reach guest memory at the
// next flip; with VEXLIN_GPU_SYNC_RB they are there when the flip returns. Either way every flip
// after a draw lands the newest pixels, never an older copy over them.
TEST_F(D3d11ReadbackTest, ReadBacksLandAtTheNextFlipOrAtOnceWithTheSynchronousSwitch) {
  const DrawTarget t = target(32, 16, 4);
  const uint32_t sentinel = 0xCDCDCD;
  for (const bool sync : {false, true}) {
    ScopedEnv sw("VEXLIN_GPU_SYNC_RB", sync ? "1" : nullptr);
    d3d11_backend_reread_switches();
    std::memset(g2h(surface_), SCENE_SENTINEL, 0x10000);
    rect(t, 0, 0, 32, 16, 0xFF2040C0);
    ops_->flip();
    EXPECT_EQ(pixel(t, 5, 5), sync ? 0x2040C0u : sentinel) << (sync ? "synchronous" : "asynchronous");
    rect(t, 0, 0, 16, 16, 0xFFC08020);
    ops_->flip();
    EXPECT_EQ(pixel(t, 5, 5), sync ? 0xC08020u : 0x2040C0u) << (sync ? "synchronous" : "asynchronous");
    EXPECT_EQ(pixel(t, 20, 5), 0x2040C0u);
    ops_->flip();
    EXPECT_EQ(pixel(t, 5, 5), 0xC08020u);
    EXPECT_EQ(pixel(t, 20, 5), 0x2040C0u);
    ops_->flip();  // nothing drawn since: the pixels stay
    EXPECT_EQ(pixel(t, 5, 5), 0xC08020u);
  }
}

// A window that shows guest memory (the frame is not published to it) copies it at each flip, and
// a frame cleared at its start would never be there when the pixels came a flip late: while the
// window does, the flip reads back at once, whatever the switch says.
TEST_F(D3d11ReadbackTest, AWindowShowingGuestMemoryGetsItsFrameAtTheFlip) {
  static PresentationFakes video = quiet_presentation();
  video.present.video_settings_word = [] { return 6u << 9; };  // uncapped: the flips are not held
  video.present.present_shows_shared_frame = [] { return false; };
  provide_nv2a_ports(ops_, &video.scanout, &video.present);
  const DrawTarget t = target(32, 16, 4);
  rect(t, 0, 0, 32, 16, 0xFF2040C0);
  ops_->flip();
  EXPECT_EQ(pixel(t, 5, 5), 0x2040C0u);
  rect(t, 0, 0, 16, 16, 0xFFC08020);
  ops_->flip();
  EXPECT_EQ(pixel(t, 5, 5), 0xC08020u);
  EXPECT_EQ(pixel(t, 20, 5), 0x2040C0u);
  provide_nv2a_ports();
}

// A 16-bit surface re-made with another pitch (a new target at the same address) starts from
// the old target's 8-bit pixels, which guest memory cannot hold: a dark grey 0x07 a channel,
// stored as red 0, green 1, blue 0, then 0x02 added on the GPU gives 0x09 (red 1, green 2, blue
// 1). Started from guest memory (VEXLIN_GPU_RTSEED=0) the target holds the widened 0, 4, 0 and
// the sum stays at red 0, green 1, blue 0. A target cleared since is never the source: its
// pixels are the ones the clear replaced.
TEST_F(D3d11ReadbackTest, ARemadeTargetStartsFromTheTargetItReplacesUnlessSeedingIsOff) {
  struct Case {
    const char* seed;
    uint16_t want;
  } cases[] = {{nullptr, 0x0841}, {"0", 0x0020}};
  for (const Case& c : cases) {
    ScopedEnv sw("VEXLIN_GPU_RTSEED", c.seed);
    d3d11_backend_reread_switches();
    std::memset(g2h(surface_), SCENE_SENTINEL, 0x10000);
    const DrawTarget narrow = target(32, 16, 2), wide = target(32, 16, 2, 128);
    rect(narrow, 0, 0, 32, 16, 0xFF070707);
    ops_->flip();
    ops_->flip();
    EXPECT_EQ(pixel(narrow, 4, 4), 0x0020u);
    rect(wide, 0, 0, 32, 16, 0xFF020202, true);
    ops_->flip();
    ops_->flip();
    EXPECT_EQ(pixel(wide, 4, 4), c.want) << "seeding " << (c.seed ? c.seed : "on");
  }
}

// A clear writes guest memory on the CPU: a copy still on its way there lands before it, not over
// it at the next flip. The cleared target then holds pixels the clear replaced, so a target
// re-made at its address starts from guest memory, not from it.
TEST_F(D3d11ReadbackTest, AClearLandsOverCopiesOnTheirWayAndACleanedTargetSeedsNothing) {
  const DrawTarget t = target(32, 16, 4), repitched = target(32, 16, 4, 256);
  provide_nv2a_ports(ops_);
  rect(t, 0, 0, 32, 16, 0xFF2040C0);
  ops_->flip();  // the copy is on its way
  nv2a_method(0, 0x208, 0x28);
  nv2a_method(0, 0x20C, t.pitch);
  nv2a_method(0, 0x210, surface_ - GUEST_CONTIG_BASE);
  nv2a_method(0, 0x214, 0);
  nv2a_method(0, 0x200, 32u << 16);
  nv2a_method(0, 0x204, 16u << 16);
  nv2a_method(0, 0x1D90, 0xFF303030);
  nv2a_method(0, 0x1D94, 0xF0);
  EXPECT_EQ(pixel(t, 20, 5), 0x303030u);
  ops_->flip();
  EXPECT_EQ(pixel(t, 20, 5), 0x303030u) << "the copy from before the clear landed over it";
  rect(repitched, 0, 0, 8, 16, 0xFFC02020);
  ops_->flip();
  ops_->flip();
  EXPECT_EQ(pixel(repitched, 4, 5), 0xC02020u);
  EXPECT_EQ(pixel(repitched, 20, 5), 0x303030u) << "seeded from the target the clear replaced";
  provide_nv2a_ports();
}

// A texture drawn into and copied at a flip, sampled by a draw before the next flip at another
// size than its target's (the first 8 x 8 texels of the swizzled 16 x 16 surface, its top left
// quarter): it is decoded from guest memory, where the copy lands first.
TEST_F(D3d11ReadbackTest, ATextureDecodedFromATargetTakesTheCopyOnItsWay) {
  const uint32_t texels = surface_ + 0x8000;  // a 16 x 16 swizzled A8R8G8B8 surface
  const DrawTarget into{texels, 16, 16, 64, 4, 1, 1, 1u | 4u << 8 | 4u << 16}, frame = target(16, 16, 4);
  provide_nv2a_ports(ops_);
  rect(into, 0, 0, 16, 16, 0xFF2080E0);
  ops_->flip();  // the texture's copy is on its way
  nv2a_method(0, 0x1B00, texels - GUEST_CONTIG_BASE);
  nv2a_method(0, 0x1B04, 0x06u << 8 | 3u << 20 | 3u << 24 | 1u << 16);
  nv2a_method(0, 0x1B08, 0x0303);
  const StageDesc stage{texels, 8, 8, 32, 0x06, 3, 3, 1, 0, 0, 3};
  rect(frame, 0, 0, 8, 8, 0xFFFFFFFF, false, &stage);
  ops_->flip();
  ops_->flip();
  EXPECT_EQ(pixel(frame, 4, 4), 0x2080E0u);
  provide_nv2a_ports();
}

// A texture that is a render target (its address and size) is sampled as that target on the
// GPU: the draw takes the target's pixels, none of which reached guest memory, and the target
// counts as sampled, so with VEXLIN_GPU_SKIPRB its read-back at the flip is left out while a
// target that nothing samples is read back.
TEST_F(D3d11ReadbackTest, ATargetSampledAsATextureIsDrawnOnTheGpuAndItsReadBackWaits) {
  const uint32_t texels = surface_ + 0x8000, unsampled = surface_ + 0xC000;
  const DrawTarget into{texels, 16, 16, 64, 4, 1, 1, 1u | 4u << 8 | 4u << 16}, frame = target(16, 16, 4);
  const DrawTarget other{unsampled, 16, 16, 64, 4, 1, 1, 0};
  ScopedEnv skip("VEXLIN_GPU_SKIPRB", "1");
  ScopedEnv sync("VEXLIN_GPU_SYNC_RB", "1");
  d3d11_backend_reread_switches();
  provide_nv2a_ports(ops_);
  rect(into, 0, 0, 16, 16, 0xFF2080E0);
  rect(other, 0, 0, 16, 16, 0xFF40C020);
  nv2a_method(0, 0x1B00, texels - GUEST_CONTIG_BASE);
  nv2a_method(0, 0x1B04, 0x06u << 8 | 4u << 20 | 4u << 24 | 1u << 16);
  nv2a_method(0, 0x1B08, 0x0303);
  const StageDesc stage{texels, 16, 16, 64, 0x06, 3, 3, 1, 0, 0, 3};
  rect(frame, 0, 0, 16, 16, 0xFFFFFFFF, false, &stage);
  ops_->flip();
  EXPECT_EQ(pixel(frame, 8, 8), 0x2080E0u) << "the draw did not take the target's pixels";
  const auto colour_at = [](uint32_t address) {
    uint32_t v = 0;
    std::memcpy(&v, g2h(address), 4);
    return v & 0xFFFFFF;
  };
  EXPECT_EQ(colour_at(texels + 0x100), 0xCDCDCDu) << "the sampled target was read back";
  EXPECT_EQ(colour_at(unsampled + 8 * 64 + 32), 0x40C020u);
  provide_nv2a_ports();
}

// A scaled target shrinks to guest size by the box filter: a guest pixel whose samples a
// rectangle covers in part takes the mean of the covered and uncovered ones (the edge at 1/2
// of the pixel at scale 2, 1/3 and 2/3 at scale 3), where a single sample would give one side.
TEST_F(D3d11ReadbackTest, AScaledTargetIsShrunkByTheMeanOfEachPixelsSamples) {
  const DrawTarget t = target(16, 8, 4);
  struct Case {
    uint32_t scale;
    float edge;         // of the rectangle, in guest pixels
    uint32_t red_at_5;  // of guest pixel 5 (the edge runs through it)
  } cases[] = {{2, 5.5f, 0x80}, {3, 5.0f + 1.0f / 3.0f, 0x55}, {3, 5.0f + 2.0f / 3.0f, 0xAA}};
  for (const Case& c : cases) {
    d3d11_backend_set_render_scale(c.scale);
    std::memset(g2h(surface_), 0, 0x10000);
    rect(t, 0, 0, c.edge, 8, 0xFFFF0000);
    ops_->flip();
    ops_->flip();
    EXPECT_EQ(pixel(t, 2, 3), 0xFF0000u) << "scale " << c.scale;
    EXPECT_EQ(pixel(t, 9, 3), 0x000000u) << "scale " << c.scale;
    const int red = int(pixel(t, 5, 3) >> 16);
    EXPECT_NEAR(red, int(c.red_at_5), 1) << "scale " << c.scale << ", edge " << c.edge;
  }
}

// Targets drawn at twice the guest size and shrunk at read-back give the frame drawn at the
// guest size, except where a pixel's four samples straddle an edge (the shrink averages them, a
// single sample takes one side): within 3 steps on all but 10 % of the pixels. The clipped floor
// is drawn with a smooth filtered ramp here: nearest texels of the scene's own texture change
// every pixel or two, which would put nearly every pixel on a texel border. Some pixels must
// differ, or the target was not drawn larger at all.
TEST_F(D3d11SceneTest, ScaleTwoReadsBackTheScaleOneFrameWithinTolerance) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  std::vector<D3d11Scene> all = scenes();
  const auto floor = std::find_if(all.begin(), all.end(), [](const D3d11Scene& c) { return c.clip_space; });
  ASSERT_NE(floor, all.end());
  D3d11Scene smooth = *floor;
  smooth.scene.texture.bilinear = true;
  for (uint32_t y = 0, n = smooth.scene.texture.size(); y < n; ++y)
    for (uint32_t x = 0; x < n; ++x)
      smooth.scene.texture.texels[y * n + x] = 0xFF000000u | (x * 255 / (n - 1)) << 16 | (y * 255 / (n - 1)) << 8 | 0x80;
  const D3d11Scene picked[] = {all[0], all[1], smooth};  // Gouraud, depth, the clipped floor
  for (const D3d11Scene& c : picked) {
    provide_nv2a_ports(&ops);
    const std::vector<uint8_t> one = run_scene(c.scene);
    d3d11_backend_set_render_scale(2);
    const std::vector<uint8_t> two = run_scene(c.scene);
    d3d11_backend_set_render_scale(1);
    provide_nv2a_ports();
    ASSERT_EQ(one.size(), two.size());
    const uint32_t bpp = c.scene.bytes_per_pixel;
    const size_t pixels = one.size() / bpp;
    size_t off = 0, changed = 0;
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t d = channel_diff(&one[p * bpp], &two[p * bpp], bpp, false);
      changed += d != 0;
      off += d > 3;
    }
    EXPECT_LE(double(off), 0.10 * double(pixels)) << c.name << ": " << off << " pixels off by more than 3";
    EXPECT_GT(changed, 0u) << c.name << ": the frame at scale 2 is the scale-1 frame to the bit";
    EXPECT_NE(two, std::vector<uint8_t>(two.size(), SCENE_SENTINEL)) << c.name;
  }
}

// Widescreen (factor 341 / 256: 106 more pixels a side for a 640 x 480 surface): the clear and a
// full-width pass fill the widened target, margins included, while any other draw is squeezed
// into its 4:3 centre; read back, the widened width is squeezed into the surface's. So the top
// half (a full-width red pass) stays red all across, and the green left half of the bottom lands
// at guest columns 80 to 320 with the blue clear left of it, where without widescreen it starts
// at column 0.
TEST_F(D3d11SceneTest, WidescreenTargetsWidenFullWidthPassesAndSqueezeTheRest) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  Scene s;
  s.width = 640;
  s.height = 480;
  s.clear_colour = 0xFF0000FF;
  const auto rect = [](float x0, float y0, float x1, float y1, uint32_t c) {
    SceneDraw d = triangle(vtx(x0, y0, 0, c), vtx(x1, y0, 0, c), vtx(x1, y1, 0, c));
    const SceneDraw second = triangle(vtx(x0, y0, 0, c), vtx(x1, y1, 0, c), vtx(x0, y1, 0, c));
    d.vertices.insert(d.vertices.end(), second.vertices.begin(), second.vertices.end());
    return d;
  };
  s.draws = {rect(0, 0, 640, 240, 0xFFFF0000), rect(0, 240, 320, 480, 0xFF00FF00)};
  const auto at = [&](const std::vector<uint8_t>& f, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &f[(y * 640 + x) * 4], 4);
    return v & 0xFFFFFF;
  };
  provide_nv2a_ports(&ops);
  const std::vector<uint8_t> plain = run_scene(s);
  d3d11_backend_set_widescreen(341.0f / 256.0f);
  const std::vector<uint8_t> wide = run_scene(s);
  d3d11_backend_set_widescreen(1.0f);
  provide_nv2a_ports();
  EXPECT_EQ(at(plain, 40, 400), 0x00FF00u);
  struct Probe {
    uint32_t x, y, colour;
  } probes[] = {{5, 100, 0xFF0000}, {320, 100, 0xFF0000}, {634, 100, 0xFF0000},   // the full-width pass
                {40, 400, 0x0000FF}, {76, 400, 0x0000FF},                           // the clear's margin
                {84, 400, 0x00FF00}, {200, 400, 0x00FF00}, {316, 400, 0x00FF00},   // the squeezed half
                {330, 400, 0x0000FF}, {630, 400, 0x0000FF}};
  for (const Probe& p : probes) EXPECT_EQ(at(wide, p.x, p.y), p.colour) << p.x << "," << p.y;
}

// The diagnostic and debug switches reach the draws: the trace lines of a clear and a draw, the
// render-target line and the frame hash's line at the flip; the draw cap with CAPONLY lets only
// the n-th draw of a frame through; the viewport offset moves the picture by whole pixels.
TEST_F(D3d11SceneTest, DiagnosticSwitchesReachTheDraws) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  Scene s;
  s.clear_colour = 0xFF000000;
  s.draws = {triangle(vtx(4, 4, 0, 0xFFFF0000), vtx(40, 4, 0, 0xFFFF0000), vtx(4, 40, 0, 0xFFFF0000)),
             triangle(vtx(60, 60, 0, 0xFF00FF00), vtx(24, 60, 0, 0xFF00FF00), vtx(60, 24, 0, 0xFF00FF00))};
  const auto at = [&](const std::vector<uint8_t>& f, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &f[(y * s.width + x) * 4], 4);
    return v & 0xFFFFFF;
  };
  provide_nv2a_ports(&ops);
  const std::vector<uint8_t> plain = run_scene(s);
  EXPECT_EQ(at(plain, 10, 10), 0xFF0000u);
  EXPECT_EQ(at(plain, 55, 55), 0x00FF00u);
  {
    ScopedEnv trace("VEXLIN_GPU_TRACEALL", "0-4000000000"), rt("VEXLIN_GPU_LOGRT", "1"), hash("VEXLIN_GPU_FRAMEHASH", "1");
    d3d11_backend_reread_switches();
    d3d11_backend_set_render_scale(1);  // new targets: the render-target line
    LogCapture log;
    EXPECT_EQ(run_scene(s), plain) << "the diagnostics change nothing that is drawn";
    EXPECT_TRUE(log.contains("CLEAR va=")) << "the clear's trace line";
    EXPECT_TRUE(log.contains(" DRAW va=")) << "a draw's trace line";
    EXPECT_TRUE(log.contains("[QVX DX11] render target va="));
    EXPECT_TRUE(log.contains("[FH] f="));
  }
  {
    // Each draw of this harness is followed by a flip: with the cap on and only the second draw of
    // a frame let through, nothing is drawn.
    ScopedEnv cap("VEXLIN_GPU_DRAWCAP", "0:1000000000"), only("VEXLIN_GPU_CAPONLY", "2");
    d3d11_backend_reread_switches();
    LogCapture log;
    const std::vector<uint8_t> capped = run_scene(s);
    EXPECT_TRUE(log.contains("[DRAWCAP]"));
    EXPECT_EQ(at(capped, 10, 10), 0x000000u) << "the cap let a first draw of a frame through";
    EXPECT_EQ(at(capped, 55, 55), 0x000000u);
  }
  {
    ScopedEnv offset("VEXLIN_GPU_PIXOFS", "2");
    d3d11_backend_reread_switches();
    const std::vector<uint8_t> moved = run_scene(s);
    for (uint32_t y = 8; y < 30; y += 7)
      for (uint32_t x = 8; x < 30; x += 7) EXPECT_EQ(at(moved, x + 2, y + 2), at(plain, x, y)) << x << "," << y;
    EXPECT_EQ(at(moved, 5, 5), 0x000000u);  // the corner moved away
  }
  d3d11_backend_reread_switches();
  provide_nv2a_ports();
}

// Every vertex shader the back end makes for the GPU compiles with this HLSL compiler (under
// wine its own, which knows neither log2, exp2 nor clip distances): translated programs with
// each ILU operation, and the combiner clip shader. The clip-distance forms are reported only.
TEST(D3d11Shaders, VertexShadersCompileWithThisCompiler) {
  using namespace vshp;
  const uint32_t attributes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const VshHlslInputs inputs = vsh_hlsl_inputs(attributes, 16);
  std::vector<VshInstruction> program;
  for (uint8_t op : {VSH_ILU_MOV, VSH_ILU_RCP, VSH_ILU_RCC, VSH_ILU_RSQ, VSH_ILU_EXP, VSH_ILU_LOG, VSH_ILU_LIT})
    program.push_back(ilu(op, RT(uint8_t(op)), V(op)));
  program.push_back(mac(VSH_MAC_MOV, O(0), R(6)));
  program.back().final = 1;
  for (VshInstruction& in : program) {
    uint32_t w[4];
    vsh_encode_slot(in, w);
    in = vsh_decode_slot(w);
  }
  std::string text, why, error;
  for (const bool distances : {false, true}) {
    ASSERT_TRUE(vsh_program_hlsl(program.data(), uint32_t(program.size()), inputs, false, distances, text, why)) << why;
    const bool ok = d3d11_compile_hlsl(text, VSH_HLSL_ENTRY, VSH_HLSL_TARGET, &error);
    if (distances) {
      std::printf("[ NOTE ] program with clip distances %s\n", ok ? "compiles" : "does not compile here");
    } else {
      EXPECT_TRUE(ok) << error;
    }
  }
  for (const bool distances : {false, true}) {
    const bool ok = d3d11_compile_hlsl(rc_clip_vertex_shader_hlsl(distances), "vs_clip_rc", "vs_4_0", &error);
    if (distances) {
      std::printf("[ NOTE ] combiner clip shader with clip distances %s\n", ok ? "compiles" : "does not compile here");
    } else {
      EXPECT_TRUE(ok) << error;
    }
  }
  EXPECT_TRUE(d3d11_compile_hlsl(rc_vertex_shader_hlsl(), "vs_rc", "vs_4_0", &error)) << error;
}

// A texture with a replacement in the pack (folder "texture_pack" under the working folder) is
// drawn with the replacement: a 1x1 PNG of one colour named by the hashes of the scene's 2x2
// texture. Without the pack the same draw shows the scene's own texels.
TEST_F(D3d11SceneTest, TexturePackReplacesATextureByItsContentHashes) {
  const BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  static const uint8_t kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x30, 0x58, 0x10, 0xF0, 0x1F, 0x00, 0x04, 0x44, 0x02, 0x20,
      0xB8, 0x76, 0xF4, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};  // RGBA 30 A0 50 FF
  Scene s;
  s.screen_space = true;
  s.texture.log2_size = 1;
  s.texture.address_mode = 3;
  s.texture.texels = {0xFFC02010u, 0xFF10C020u, 0xFF2010C0u, 0xFFC0C0C0u};
  SceneDraw d = triangle(vtx(0, 0, 0, 0xFFFFFFFF, 0, 0), vtx(64, 0, 0, 0xFFFFFFFF, 2, 0), vtx(0, 64, 0, 0xFFFFFFFF, 0, 2));
  d.state.textured = true;
  s.draws = {d};

  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("vexlin_pack_scene_" + std::to_string(_getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "texture_pack" / "hud");
  char name[64];
  std::snprintf(name, sizeof name, "%016llX_%016llx.png",
                static_cast<unsigned long long>(colour_hash(s.texture.texels.data(), 2, 2)),
                static_cast<unsigned long long>(alpha_bits_hash(s.texture.texels.data(), 2, 2)));
  std::ofstream(dir / "texture_pack" / "hud" / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  auto pixel = [&](const std::vector<uint8_t>& f, uint32_t x, uint32_t y) {
    uint32_t p = 0;
    std::memcpy(&p, &f[(size_t{y} * s.width + x) * 4], 4);
    return p & 0x00FFFFFFu;
  };

  fs::current_path(dir);
  reset_backend();
  provide_nv2a_ports(&ops);
  const std::vector<uint8_t> replaced = run_scene(s);
  provide_nv2a_ports();
  fs::current_path(here);
  EXPECT_EQ(texture_pack_index().entries.size(), 1u);
  EXPECT_EQ(pixel(replaced, 8, 8), 0x30A050u);
  EXPECT_EQ(pixel(replaced, 40, 8), 0x30A050u);

  // The same draw with another texture content (one texel changed) keeps its own texels.
  s.texture.texels[0] = 0xFFC02011u;
  provide_nv2a_ports(&ops);
  const std::vector<uint8_t> own = run_scene(s);
  provide_nv2a_ports();
  EXPECT_EQ(pixel(own, 8, 8), 0xC02011u);
  EXPECT_EQ(pixel(own, 40, 8), 0x10C020u);
  reset_backend();
  fs::remove_all(dir);
}

// The back end's flips hand the drawn target to the frame window's shared frame. Each draw is
// followed by a flip of the surface it drew (the scenes have no flip method of their own).
void draw_then_flip_it(const TargetAndState* ts, const GpuDrawBatch* batch) {
  g_d3d->draw(ts, batch);
  nv2a_stats().flip_surface.store(ts->target.address);
  g_d3d->flip();
}
bool g_window_shows = false;

TEST_F(D3d11SceneTest, GuestMemoryIsCopiedLessOnlyWhileTheWindowShowsThePublishedFrame) {
  BackendOps ops = reading_backend();
  if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  ops.draw = &draw_then_flip_it;
  static PresentationFakes video = quiet_presentation();
  video.present.video_settings_word = [] { return 6u << 9; };  // uncapped: the flips are not held
  video.present.present_publish_handle = &present_publish_handle;
  video.present.present_bump_serial = &present_bump_serial;
  video.present.present_set_source = &present_set_source;
  video.present.present_shows_shared_frame = [] { return g_window_shows; };
  video.present.take_keyed_mutex_abandoned = &present_take_keyed_mutex_abandoned;
  Scene s;
  s.screen_space = true;
  s.draws = {triangle(vtx(0, 0, 0, 0xFF20C040), vtx(64, 0, 0, 0xFF20C040), vtx(0, 64, 0, 0xFF20C040))};
  g_window_shows = true;
  provide_nv2a_ports(&ops, &video.scanout, &video.present);
  run_scene(s);
  const bool shared = present_published().handle != nullptr;
  const bool copies_less = ops.publishes_frames();
  int32_t generation = present_generation();
  const bool abandoned_seen = [&] {
    if (!shared) return false;
    // The window found the mutex abandoned: the next flip withdraws the frame and announces a
    // new texture.
    present_note_keyed_mutex_abandoned();
    run_scene(s);
    return present_generation() == generation + 2 && !present_take_keyed_mutex_abandoned();
  }();
  g_window_shows = false;
  const bool copies_less_unshown = ops.publishes_frames();
  provide_nv2a_ports();
  EXPECT_FALSE(copies_less_unshown);  // the window draws guest memory: a copy at every flip
  if (!shared) {
    // Publication failed for the run: the window shows guest memory, copied at every flip.
    EXPECT_FALSE(copies_less);
    GTEST_SKIP() << "this Direct3D 11 cannot share a texture with a keyed mutex between devices "
                    "(IDXGIKeyedMutex and IDXGIResource::GetSharedHandle are missing)";
  }
  EXPECT_TRUE(copies_less);
  EXPECT_GT(present_serial(), 0);
  EXPECT_TRUE(abandoned_seen);
}

}  // namespace
#endif
