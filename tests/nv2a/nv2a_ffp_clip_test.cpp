// Fixed-function transform, lighting and fog; triangle clipping, culling and the viewport offset.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_sync.h"
#include "runtime/nv2a_methods.h"
#include "tests/nv2a/nv2a_vertex_fixture.h"

namespace {

struct Tri {
  VshOutput v[3];
};
std::vector<Tri>& emitted() {
  static std::vector<Tri> t;
  return t;
}
void record_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) { emitted().push_back({{*a, *b, *c}}); }
void backend_draw(const TargetAndState*, const GpuDrawBatch*) {}
const BackendOps kGpuBackend = recording_backend(&backend_draw);

VshOutput vtx(float x, float y, float z, float w) {
  VshOutput o{};
  o.position[0] = x;
  o.position[1] = y;
  o.position[2] = z;
  o.position[3] = w;
  o.diffuse[0] = x / 100.0f;  // something to interpolate
  return o;
}

void set_words(uint32_t method, std::initializer_list<float> values) {
  for (float v : values) {
    std::memcpy(&nv2a_state().raw[(method >> 2) & 0x7FF], &v, 4);
    method += 4;
  }
}

}  // namespace

class FfpTest : public VertexTest {
 protected:
  void SetUp() override {
    VertexTest::SetUp();
    Nv2aState& s = nv2a_state();
    s.aa_sx = s.aa_sy = 1.0f;
    // Identity eye matrix (3 x 4) and composite matrix.
    set_words(0x480, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(s.matrix, id, sizeof id);
  }
};

TEST_F(FfpTest, FfpVertexProjectsDividesAndOffsets) {
  Nv2aState& s = nv2a_state();
  const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  std::memcpy(s.matrix, m, sizeof m);
  s.aa_sx = 2.0f;
  set_constant(59, 10, 20, 0.5f, 0);
  float_array(0, 3, {1, 1, 4, /**/ 1, 1, 4});  // w fetched as 1
  float_array(7, 2, {0.25f, 0.75f, 0, 0});       // texture coordinates found by type and size
  float_array(10, 3, {5, 6, 7, 0, 0, 0});
  VshOutput o;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_FLOAT_EQ(o.position[0], 22.0f);
  EXPECT_FLOAT_EQ(o.position[1], 21.5f);
  EXPECT_FLOAT_EQ(o.position[2], 2.5f);
  EXPECT_FLOAT_EQ(o.position[3], 2.0f);
  for (float c : o.diffuse) EXPECT_EQ(c, 1.0f);  // no colour array: white
  for (float c : o.specular) EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(o.texcoord[0][0], 0.25f);
  EXPECT_EQ(o.texcoord[0][1], 0.75f);
  EXPECT_EQ(o.texcoord[0][3], 1.0f);
  EXPECT_EQ(o.texcoord[1][2], 7.0f);
  EXPECT_EQ(o.texcoord[2][3], 1.0f);  // stage 2 has no array: (0, 0, 0, 1)

  // w' = 0 is moved to +1e-6; a NaN w' fails the vertex; no position fails it.
  s.matrix[15] = 0;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_EQ(o.position[3], 1e-6f);
  const float nan = std::nanf("");
  std::memcpy(&s.matrix[15], &nan, 4);
  EXPECT_EQ(ffp_vertex(0, o), 0);
  s.arrays[0] = {};
  EXPECT_EQ(ffp_vertex(0, o), 0);
}

TEST_F(FfpTest, FfpLightingGivesTheWorkedColours) {
  Nv2aState& s = nv2a_state();
  float_array(0, 3, {0, 0, 0});
  float_array(2, 3, {0, 0, 2});                 // normal, normalised to (0, 0, 1)
  s.raw[0x314 >> 2] = 1;                        // lighting on
  set_words(0xA10, {0.1f, 0.1f, 0.1f});         // scene ambient
  set_words(0x3B4, {0.5f});                     // material alpha
  s.raw[0x3BC >> 2] = 1 | 2 << 2 | 2 << 4;      // light 0 infinite, lights 1 and 2 local
  set_words(0x1000, {0.05f, 0, 0, 0.5f, 0.25f, 0});
  set_words(0x1034, {0, 0, 1});
  set_words(0x1080, {0, 0, 0.3f, 0.3f, 0, 0.6f});
  set_words(0x10DC, {0, 0, 2});                 // 2 away: attenuation 1 / (1 + 0.5 x 2 + 0.25 x 4)
  set_words(0x10E8, {1, 0.5f, 0.25f});
  set_words(0x1100, {1, 1, 1, 1, 1, 1});        // light 2: out of range, never adds
  set_words(0x1124, {1.0f});
  set_words(0x115C, {0, 0, 2});
  float c[4];
  ASSERT_EQ(ffp_lighting(0, c), 1);
  EXPECT_NEAR(c[0], 0.75f, 1e-6);  // 0.1 + (0.5 + 0.05) + 0.3 / 3
  EXPECT_NEAR(c[1], 0.35f, 1e-6);  // 0.1 + 0.25
  EXPECT_NEAR(c[2], 0.40f, 1e-6);  // 0.1 + (0.6 + 0.3) / 3
  EXPECT_EQ(c[3], 0.5f);

  // Colour material: the vertex colour scales the lights' diffuse and gives the alpha.
  colour_array(3, {0x40FF80FFu});  // A 0x40, R 0xFF, G 0x80, B 0xFF
  s.raw[0x298 >> 2] = 0x10;
  const float g = 128.0f / 255.0f;
  ASSERT_EQ(ffp_lighting(0, c), 1);
  EXPECT_NEAR(c[0], 0.75f, 1e-6);
  EXPECT_NEAR(c[1], 0.1f + 0.25f * g, 1e-6);
  EXPECT_NEAR(c[3], 64.0f / 255.0f, 1e-6);
  s.raw[0x298 >> 2] = 0x04;  // now the ambient terms
  ASSERT_EQ(ffp_lighting(0, c), 1);
  EXPECT_NEAR(c[1], 0.35f, 1e-6);  // green ambient terms are 0
  EXPECT_EQ(c[3], 0.5f);

  // The lit colour is the vertex's diffuse; without a normal array lighting does not apply.
  VshOutput o;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_NEAR(o.diffuse[0], 0.75f, 1e-6);
  s.arrays[2] = {};
  EXPECT_EQ(ffp_lighting(0, c), 0);
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_NEAR(o.diffuse[1], g, 1e-6);  // the vertex colour
}

TEST_F(FfpTest, FfpFogCoordinateByGenerationMode) {
  set_constant(57, 0, 0, 1, -2);
  struct Case {
    uint32_t mode;
    float x, y, z, w;
    float want;
  };
  const Case cases[] = {
      {0, 3, 4, 0, 1, 0.0f}, {1, 3, 4, 0, 1, 5.0f}, {2, 0, 0, 1, 1, -1.0f}, {3, 0, 0, 1, 1, 1.0f},
      {4, 0, 0, 3, 1, 1.0f},
  };
  LogCapture log;
  for (const Case& k : cases) {
    nv2a_state().raw[0x2A0 >> 2] = k.mode;
    const float p[4] = {k.x, k.y, k.z, k.w};
    EXPECT_FLOAT_EQ(ffp_fog_coordinate(0, p), k.want) << "mode " << k.mode;
  }
  // The translation column is scaled by w.
  set_words(0x480, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1});
  nv2a_state().raw[0x2A0 >> 2] = 1;
  const float p[4] = {3, 4, 0, 2};
  EXPECT_FLOAT_EQ(ffp_fog_coordinate(0, p), std::sqrt(29.0f));
  // Mode 6: the fog-coordinate array, at most 1, 0 when negative or missing.
  nv2a_state().raw[0x2A0 >> 2] = 6;
  float_array(5, 1, {0.25f, 1.5f, -1.0f});
  EXPECT_EQ(ffp_fog_coordinate(0, p), 0.25f);
  EXPECT_EQ(ffp_fog_coordinate(1, p), 1.0f);
  EXPECT_EQ(ffp_fog_coordinate(2, p), 0.0f);
  nv2a_state().arrays[5] = {};
  EXPECT_EQ(ffp_fog_coordinate(0, p), 0.0f);
  EXPECT_EQ(log.count("[QVX XF] fixed-function fog: gen mode"), 6u);  // once per mode
}

// Generated texture coordinates by each stage's S, T, R and Q modes (from the camera-space
// position, the position as fetched, the unit normal and the reflected view direction) and the
// stage's texture matrix, the same bits per vertex and through a batch's state read once, and a
// later batch reading the state as it then is.
TEST_F(FfpTest, FfpGeneratesAndTransformsTextureCoordinatesInAndOutOfABatch) {
  using namespace nv2a_methods;
  Nv2aState& s = nv2a_state();
  set_words(0x480, {2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 1, -2});  // eye = (2x + 1, 3y, z - 2)
  float_array(0, 3, {1, 2, 3, /**/ -1, 0.5f, 4});
  float_array(2, 3, {0, 0, 2, /**/ 0, 4, 0});
  float_array(9, 2, {9, 9, /**/ 9, 9});
  float_array(10, 2, {7, 8, /**/ -3, 1});
  float_array(11, 2, {4, 5, /**/ 6, -7});
  auto texgen = [&](uint32_t stage, uint32_t c, uint32_t mode) {
    s.raw[(SET_TEXGEN_S + TEXGEN_STAGE_STRIDE * stage + 4 * c) >> 2] = mode;
  };
  auto texture_matrix = [&](uint32_t stage, std::initializer_list<float> rows) {
    s.raw[(SET_TEXTURE_MATRIX_ENABLE >> 2) + stage] = 1;
    set_words(SET_TEXTURE_MATRIX + TEXTURE_MATRIX_STRIDE * stage, rows);
  };
  texgen(0, 0, TEXGEN_EYE_LINEAR);
  texgen(0, 1, TEXGEN_OBJECT_LINEAR);
  texgen(0, 2, TEXGEN_REFLECTION_MAP);
  texgen(0, 3, TEXGEN_EYE_LINEAR);
  texture_matrix(1, {0, 1, 0, 0, 1, 0, 0, 5, 0, 0, 2, 0, 0, 0, 0, 1});  // (t, s + 5, 2r, q)
  texgen(3, 2, TEXGEN_NORMAL_MAP);

  // Vertex 0: eye (3, 6, 1), unit normal (0, 0, 1), reflected view (3, 6, -1) / sqrt(46).
  VshOutput o;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_EQ(o.texcoord[0][0], 3.0f);
  EXPECT_EQ(o.texcoord[0][1], 2.0f);
  EXPECT_FLOAT_EQ(o.texcoord[0][2], -1.0f / std::sqrt(46.0f));
  EXPECT_EQ(o.texcoord[0][3], 1.0f);
  const float stage1[4] = {8, 12, 0, 1}, stage2[4] = {4, 5, 0, 1}, stage3[4] = {0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(o.texcoord[1], stage1, 16), 0);
  EXPECT_EQ(std::memcmp(o.texcoord[2], stage2, 16), 0);  // no generation, no matrix: the array's
  EXPECT_EQ(std::memcmp(o.texcoord[3], stage3, 16), 0);  // R generated beside the others
  // Vertex 1: eye (-1, 1.5, 2), unit normal (0, 1, 0).
  ASSERT_EQ(ffp_vertex(1, o), 1);
  EXPECT_EQ(o.texcoord[0][0], -1.0f);
  EXPECT_EQ(o.texcoord[0][1], 0.5f);
  EXPECT_FLOAT_EQ(o.texcoord[0][2], 2.0f / std::sqrt(7.25f));
  EXPECT_EQ(o.texcoord[1][0], 1.0f);
  EXPECT_EQ(o.texcoord[1][1], 2.0f);
  EXPECT_EQ(o.texcoord[3][2], 0.0f);

  // Through batches: each vertex as transformed alone, and the second batch after the modes and
  // the matrix changed.
  const uint32_t indices[3] = {1, 0, 1};
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      texgen(0, 0, TEXGEN_NORMAL_MAP);
      texture_matrix(1, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
      texgen(3, 2, TEXGEN_DISABLE);
      texture_matrix(2, {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    VshOutput alone[2], batched[2];
    for (uint32_t v = 0; v < 2; ++v) ASSERT_EQ(ffp_vertex(v, alone[v]), 1);
    ffp_batch_begin(indices, 3);
    for (uint32_t v = 0; v < 2; ++v) ASSERT_EQ(ffp_vertex(v, batched[v]), 1);
    ffp_batch_end();
    for (uint32_t v = 0; v < 2; ++v) {
      EXPECT_EQ(std::memcmp(alone[v].texcoord, batched[v].texcoord, sizeof alone[v].texcoord), 0) << pass << v;
      EXPECT_EQ(std::memcmp(alone[v].position, batched[v].position, 16), 0) << pass << v;
    }
    if (pass == 1) {
      EXPECT_EQ(batched[0].texcoord[0][0], 0.0f);  // the normal's x
      EXPECT_EQ(batched[1].texcoord[1][1], -1.0f);
      EXPECT_EQ(batched[1].texcoord[2][0], 3.0f);
      EXPECT_EQ(batched[0].texcoord[3][2], 0.0f);
    }
  }
}

TEST_F(FfpTest, FfpVertexFogFollowsEnableAndSwitch) {
  nv2a_state().raw[0x2A0 >> 2] = 1;
  float_array(0, 3, {3, 4, 0});
  VshOutput o;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_EQ(o.fog[0], 0.0f);  // fog disabled
  nv2a_state().fog_enable = 1;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  for (float f : o.fog) EXPECT_FLOAT_EQ(f, 5.0f);
  ScopedEnv off("VEXLIN_FFP_FOG", "0");
  ffp_reset();
  LogCapture log;
  ASSERT_EQ(ffp_vertex(0, o), 1);
  EXPECT_EQ(o.fog[0], 0.0f);
  EXPECT_EQ(log.count("[QVX XF] fixed-function fog off (VEXLIN_FFP_FOG=0)"), 1u);
}

TEST_F(FfpTest, FogFactorFormulas) {
  struct Case {
    uint32_t enable, mode;
    float p0, p1, x, want;
  };
  const Case cases[] = {
      {0, 0x800, 9, 9, 9, 1.0f},                // fog off
      {1, 0x2601, 2.0f, -0.01f, 50, 0.5f},      // linear
      {1, 0x804, 0.5f, -0.01f, 50, 1.0f},       // linear with abs: |-0.5 + 0.5 - 1| = 1
      {1, 0x804, 0.0f, 0.01f, 50, 0.5f},        // |0.5 + 0 - 1| = 0.5
      {1, 0x800, 1.5f, -1.0f / 16, 1, 0.5f},    // 2^-1
      {1, 0x801, 1.5f, 0.25f, 1, 0.25f},        // 2^-(0.25^2 x 32)
      {1, 0x802, 0.5f, -1.0f / 16, 1, 0.5f},    // |0.5 + 0.5 - 1.5|
      {1, 0x2601, 5.0f, 0, 1, 1.0f},            // clamped
      {1, 0x2601, 0, 1, std::nanf(""), 1.0f},   // NaN gives 1
  };
  for (const Case& k : cases) {
    Nv2aState& s = nv2a_state();
    s.fog_enable = k.enable;
    s.fog_mode = k.mode;
    s.fog_param0 = k.p0;
    s.fog_param1 = k.p1;
    EXPECT_FLOAT_EQ(fog_factor(k.x), k.want) << "mode 0x" << std::hex << k.mode;
  }
}

TEST_F(FfpTest, ColourPackingRoundsAndClamps) {
  const float c[4] = {1, 0.5f, 0, 2};
  EXPECT_EQ(pack_colour(c), 0xFFFF8000u);
  const float nan[4] = {std::nanf(""), -1, 0.2f, 1};
  EXPECT_EQ(pack_colour(nan), 0xFF000033u);
  const float m[4] = {1, 0.5f, 1, 0.5f};
  EXPECT_EQ(modulate_colour(0x80FF8000u, m), 0x40FF4000u);
}

// ------------------------------------------------------------------ clipping and culling

class ClipTest : public VertexTest {
 protected:
  void SetUp() override {
    VertexTest::SetUp();
    nv2a_test_probes().triangle = &record_triangle;
    emitted().clear();
    nv2a_state().surface_format = 5;  // 32-bit colour
  }
  void submit(const VshOutput& a, const VshOutput& b, const VshOutput& c) { submit_triangle(&a, &b, &c); }
};

TEST_F(ClipTest, TriangleInFrontPassesUnchanged) {
  const VshOutput a = vtx(0, 0, 0.5f, 1), b = vtx(10, 0, 0.5f, 2), c = vtx(0, 10, 0.5f, 3);
  submit(a, b, c);
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(std::memcmp(&emitted()[0].v[1], &b, sizeof b), 0);
}

TEST_F(ClipTest, VertexBehindWBecomesAQuadWithNewVerticesOnTheWPlane) {
  ScopedEnv near_off("VEXLIN_CLIP_NEAR_Z", "0");
  reload();
  const VshOutput a = vtx(0, 0, 0.5f, 1), b = vtx(100, 0, 0.5f, 1), c = vtx(0, 100, 0.5f, 0.0005f);
  submit(a, b, c);
  ASSERT_EQ(emitted().size(), 2u);
  int on_plane = 0;
  for (const Tri& t : emitted())
    for (const VshOutput& v : t.v) {
      EXPECT_GE(v.position[3], 0.001f);
      on_plane += v.position[3] == 0.001f;
    }
  EXPECT_EQ(on_plane, 3);  // two new vertices; one of them is shared by both triangles
  // b -> c crosses at t = (1 - 0.001) / (1 - 0.0005); x is interpolated homogeneously, then divided.
  const float t = 0.999f / 0.9995f;
  const float hx = 100.0f + (0.0f - 100.0f) * t;
  const VshOutput& nb = emitted()[0].v[2];
  EXPECT_NEAR(nb.position[0], hx / 0.001f, 1.0f);
  EXPECT_EQ(clip_stats().behind_eye, 0u);
}

TEST_F(ClipTest, NearPlaneClipPutsNewVerticesOnTheViewportZ) {
  set_constant(59, 0, 0, 0.25f, 0);
  update_viewport_offset();
  EXPECT_EQ(viewport_z_offset(), 0.25f);
  const VshOutput a = vtx(0, 0, 0.1f, 2), b = vtx(100, 0, 0.5f, 2), c = vtx(0, 100, 0.5f, 2);
  submit(a, b, c);
  ASSERT_EQ(emitted().size(), 2u);
  int on_near = 0;
  for (const Tri& t : emitted())
    for (const VshOutput& v : t.v) {
      EXPECT_GE(v.position[2], 0.25f - 1e-7f);
      on_near += std::fabs(v.position[2] - 0.25f) < 1e-7f;
    }
  EXPECT_EQ(on_near, 3);
  // With near clipping off the same triangle passes whole.
  ScopedEnv near_off("VEXLIN_CLIP_NEAR_Z", "0");
  reload();
  emitted().clear();
  submit(a, b, c);
  EXPECT_EQ(emitted().size(), 1u);
}

TEST_F(ClipTest, RejectionsAreCountedByKind) {
  // Entirely behind the eye.
  submit(vtx(0, 0, 0.5f, 0.0005f), vtx(10, 0, 0.5f, -1), vtx(0, 10, 0.5f, 0.0001f));
  EXPECT_EQ(clip_stats().behind_eye, 1u);
  // Collinear screen points, on the CPU path and on the GPU path.
  submit(vtx(0, 0, 0.5f, 1), vtx(5, 5, 0.5f, 1), vtx(10, 10, 0.5f, 1));
  provide_nv2a_ports(&kGpuBackend);
  submit(vtx(0, 0, 0.5f, 1), vtx(5, 5, 0.5f, 1), vtx(10, 10, 0.5f, 1));
  EXPECT_EQ(clip_stats().degenerate, 2u);
  // A NaN or infinite w drops the triangle without a counter.
  submit(vtx(0, 0, 0.5f, std::nanf("")), vtx(10, 0, 0.5f, 1), vtx(0, 10, 0.5f, 1));
  submit(vtx(0, 0, 0.5f, INFINITY), vtx(10, 0, 0.5f, 1), vtx(0, 10, 0.5f, 1));
  EXPECT_EQ(clip_stats().behind_eye, 1u);
  EXPECT_EQ(clip_stats().degenerate, 2u);
  // A w of 0 handed straight to emit; and a surface that is neither 16 nor 32 bits.
  const VshOutput a = vtx(0, 0, 0.5f, 0), b = vtx(10, 0, 0.5f, 1), c = vtx(0, 10, 0.5f, 1);
  emit_triangle(&a, &b, &c);
  EXPECT_EQ(clip_stats().behind_eye, 2u);
  nv2a_state().surface_format = 9;
  submit(vtx(0, 0, 0.5f, 1), vtx(10, 0, 0.5f, 1), vtx(0, 10, 0.5f, 1));
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ClipTest, CullingFollowsModeWindingAndStripParity) {
  struct Case {
    bool gpu;
    uint32_t enable, face, front, parity;
    bool clockwise_first;  // s > 0 for (0,0),(10,0),(0,10)
    bool kept;
  };
  const Case cases[] = {
      {true, 1, 0x405, 0x900, 0, true, true},   {true, 1, 0x405, 0x900, 0, false, false},
      {true, 1, 0x405, 0x900, 1, true, false},  {true, 1, 0x404, 0x900, 0, true, false},
      {true, 1, 0x404, 0x900, 0, false, true},  {true, 1, 0x405, 0x901, 0, false, true},
      {true, 1, 0x408, 0x900, 0, true, false},  {true, 1, 0x407, 0x900, 0, false, true},
      {true, 0, 0x408, 0x900, 0, true, true},   {false, 1, 0x408, 0x900, 0, true, true},
  };
  for (const Case& k : cases) {
    provide_nv2a_ports(k.gpu ? &kGpuBackend : nullptr);
    Nv2aState& s = nv2a_state();
    s.raw[0x308 >> 2] = k.enable;
    s.raw[0x39C >> 2] = k.face;
    s.raw[0x3A0 >> 2] = k.front;
    s.strip_parity = k.parity;
    emitted().clear();
    const VshOutput a = vtx(0, 0, 0.5f, 1), b = vtx(10, 0, 0.5f, 1), c = vtx(0, 10, 0.5f, 1);
    if (k.clockwise_first) submit(a, b, c);
    else submit(a, c, b);
    EXPECT_EQ(emitted().size(), k.kept ? 1u : 0u)
        << "gpu " << k.gpu << " face 0x" << std::hex << k.face << " front 0x" << k.front << " parity " << k.parity;
  }
  ScopedEnv no_cull("VEXLIN_GPU_CULL", "0");
  reload();
  provide_nv2a_ports(&kGpuBackend);
  nv2a_state().raw[0x39C >> 2] = 0x408;
  emitted().clear();
  submit(vtx(0, 0, 0.5f, 1), vtx(10, 0, 0.5f, 1), vtx(0, 10, 0.5f, 1));
  EXPECT_EQ(emitted().size(), 1u);
}

TEST_F(ClipTest, ViewportTraceOnlyOnChange) {
  ScopedEnv trace("VEXLIN_QVX_CLEAR_TRACE", "1");
  reload();
  LogCapture log;
  set_constant(59, 320, 240, 0.5f, 0);
  update_viewport_offset();
  update_viewport_offset();
  EXPECT_EQ(log.count("[QVX VIEWPORT] offset=(320,240,0.5,0) mode=0"), 1u);
  set_constant(59, 320, 240, 0.25f, 0);
  update_viewport_offset();
  EXPECT_EQ(log.count("[QVX VIEWPORT]"), 2u);
}

TEST_F(ClipTest, PacingStepRepeatsTheKernelSignalAfterItsInterval) {
  // The title's software-method-5 event, connected at interrupt vector 3 as the kernel finds it.
  const uint32_t ev = contig_alloc_any(16, 16), ctx = contig_alloc_any(512, 16), obj = contig_alloc_any(44, 16);
  KeInitializeEvent(ev, 1, 0);
  plant<uint32_t>(ctx + 420, ev);
  KeInitializeInterrupt(obj, 0x1000, ctx, 3, 0, 0, 0);
  KeConnectInterrupt(obj);
  ScopedEnv pace("VEXLIN_SWM5_PACE_MS", "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // past the kernel's own repeat limit
  swm5_pace_step();  // the first call only notes the time
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  swm5_pace_step();
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  KeDisconnectInterrupt(obj);
}
