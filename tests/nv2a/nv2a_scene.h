// End-to-end scenes for the executor: one plain description of a frame (surface, clear, matrix,
// texture, combiners, per-draw render state and vertices) that is both written as a push buffer
// and run on the push-buffer thread into guest memory, and drawn by a deliberately simple
// reference rasteriser in this test code, so the two frames can be compared.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/nv2a/nv2a_fixture.h"

// One vertex as the scene lays it out in guest memory (28 bytes, interleaved): object-space
// position (screen pixels for a screen-space scene), A8R8G8B8 colour, texture coordinate and
// fog coordinate.
struct SceneVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
  float fog;
};
static_assert(sizeof(SceneVertex) == 28);

// The render state methods of one draw, with the executor's start values.
struct SceneDrawState {
  bool textured = false;  // the draw carries texture coordinates
  uint32_t depth_test = 0, depth_func = 0x203, depth_mask = 0;
  uint32_t alpha_test = 0, alpha_func = 0x207, alpha_ref = 0;
  uint32_t blend = 0, blend_src = 1, blend_dst = 0, blend_equation = 0x8006, blend_colour = 0;
  uint32_t colour_mask = 0x01010101;
};

struct SceneDraw {
  SceneDrawState state;
  uint32_t primitive = 5;  // NV2A begin value: 5 triangles, 6 strip, 8 quads
  std::vector<SceneVertex> vertices;
};

// How pixels are shaded: the texture-modulate path, or the register combiners with
// spare 0 = diffuse x texture 0 + constant 0 (alpha: diffuse x texture alpha), optionally with
// the final combiner blending toward the fog colour by the interpolated fog factor.
enum class SceneShading { Modulate, Combiner, CombinerFog };

struct SceneTexture {
  uint32_t log2_size = 0;        // square, 2^n texels a side; 0 = no texture
  std::vector<uint32_t> texels;  // A8R8G8B8, row by row
  uint32_t address_mode = 1;     // 1 wrap, 2 mirror, 3 clamp (both axes)
  bool bilinear = false;
  // A cube map: `texels` holds six square faces one after another (+x, -x, +y, -y, +z, -z),
  // sampled by the direction (u, v, fog) of the vertex through the cube-map stage program.
  bool cube = false;
  uint32_t size() const { return 1u << log2_size; }
};

struct Scene {
  uint32_t width = 64, height = 64;  // the surface (pitch = width x bytes per pixel)
  uint32_t bytes_per_pixel = 4;      // 4: A8R8G8B8, 2: R5G6B5
  // The clip rectangle (0 width/height: the whole surface).
  uint32_t clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
  uint32_t clear_colour = 0xFF000000;
  bool depth = false;                 // a Z24S8 zeta surface, cleared with the colour
  uint32_t zeta_clear = 0xFFFFFF00;   // depth 16777215.0
  bool screen_space = false;          // no matrix: positions are screen pixels (flat rasteriser)
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // rows: x, y, z, w
  // Transform by a vertex program in place of the fixed-function matrix: the matrix rows as
  // constants 96-99, x, y and z times the reciprocal of w, colour, fog and texture coordinate
  // passed through.
  bool vertex_program = false;
  // Non-zero: the program is one of the executor's GPU program classes (its hash is bound to that
  // class for the run), so a back end that runs programs on the GPU gets the batch untransformed.
  // Such a program leaves the fog coordinate out, since no class carries its input.
  int32_t gpu_program_class = 0;
  SceneShading shading = SceneShading::Modulate;
  uint32_t combiner_constant = 0;  // constant 0 of stage 0, A8R8G8B8
  uint32_t fog_colour = 0;         // the fog colour word: red in bits 0-7
  SceneTexture texture;
  std::vector<SceneDraw> draws;

  uint32_t clip_w() const { return clip_width ? clip_width : width; }
  uint32_t clip_h() const { return clip_height ? clip_height : height; }
  uint32_t pitch() const { return width * bytes_per_pixel; }
};

// Byte a scene's surface holds before its clear (outside the clip box it stays).
constexpr uint8_t SCENE_SENTINEL = 0xCD;

// The frame the reference rasteriser draws for the scene (pitch x height bytes). Fails the
// current test when the scene needs a step the reference leaves out (clipping at w or z).
std::vector<uint8_t> reference_frame(const Scene& scene);

// The triangles of a draw of n vertices as vertex positions, three per triangle (triangles,
// strips and quads).
std::vector<uint32_t> scene_triangles(uint32_t primitive, uint32_t n);

// A scene vertex after the fixed-function transform: screen position, 1 / w, the packed colour
// and texture coordinate 0 in texels of the scene's texture.
struct SceneScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
  float fog;  // fog factor
};
SceneScreenVertex reference_screen_vertex(const Scene& scene, const SceneVertex& v);

// Compares two frames pixel by pixel; a failure counts the differing pixels and lists the first
// ones.
::testing::AssertionResult frames_match(const Scene& scene, const std::vector<uint8_t>& got,
                                        const std::vector<uint8_t>& want);

// The 64-bit byte hash of the executor's identities, over the frame's bytes.
uint64_t frame_hash(const std::vector<uint8_t>& frame);

// The executor fixture with everything start-up installs, and a runner that writes a scene as a
// push buffer, kicks it through the game runtime's KickOff to the push-buffer thread, waits for
// its fence and reads the colour surface back.
class SceneTest : public Nv2aTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<uint8_t> run_scene(const Scene& scene);

  ScopedEnv patient_{"VEXLIN_KICK_STALL_MS", "20000"};  // a busy machine must not force a kick through
  uint32_t dev_ = 0, fence_loc_ = 0, fence_ = 0;
};
