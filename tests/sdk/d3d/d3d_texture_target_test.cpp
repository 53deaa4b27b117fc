// End to end through the graphics runtime, the push buffer and the back end: a triangle rendered
// into level 0 of a swizzled texture (the texture's own texels, in its Morton order), then that
// texture projected onto a tilted quad of the back buffer by coordinates generated from the
// camera-space position through a projective texture matrix. On Windows the Direct3D 11 back end
// draws the same frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/render_front_end/render_front_end.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/render_front_end/render_frame_fixture.h"

namespace {

constexpr uint32_t SIDE = 64, RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, GREY = 0xFF404040u;
constexpr uint32_t FVF_XYZ_DIFFUSE = 0x042;

struct ColouredVertex {
  float x, y, z;
  uint32_t colour;
};

uint32_t matrix_at(GuestStackFrame& f, const float (&m)[16]) {
  const uint32_t at = f.alloc(64);
  std::memcpy(g2h(at), m, 64);
  return at;
}

void draw(GuestStackFrame& f, uint32_t primitive, const std::vector<ColouredVertex>& v) {
  const uint32_t at = f.alloc(static_cast<uint32_t>(v.size() * sizeof(ColouredVertex)));
  std::memcpy(g2h(at), v.data(), v.size() * sizeof(ColouredVertex));
  d3d_draw_vertices_up(primitive, static_cast<uint32_t>(v.size()), at, sizeof(ColouredVertex));
}

void viewport(GuestStackFrame& f, uint32_t width, uint32_t height) {
  const uint32_t at = f.alloc<D3dViewport>();
  guest_write(at, D3dViewport{0, 0, width, height, 0.0f, 1.0f});
  d3d_set_viewport(at);
}

// Texel (x, y) of the 64 x 64 swizzled texture at `bits`.
uint32_t morton_texel(uint32_t bits, uint32_t x, uint32_t y) {
  uint32_t offset = 0;
  for (uint32_t b = 0; b < 6; ++b) offset |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
  return guest_read<uint32_t>(bits + 4 * offset);
}

class TextureTarget : public RenderFrameTest {
 protected:
  void run(std::vector<uint8_t>& frame);
};

void TextureTarget::run(std::vector<uint8_t>& frame) {
  display_init();
  render_startup();
  GuestStackFrame f;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const uint32_t id = matrix_at(f, identity);
  for (uint32_t kind : {0u, 1u, 6u}) d3d_set_transform(kind, id);
  d3d_set_cull_mode(0);
  d3d_set_z_enable(0);
  d3d_set_vertex_shader(FVF_XYZ_DIFFUSE);
  d3d_set_texture(0, 0);

  const uint32_t tex = d3d_create_texture(SIDE, SIDE, 1, 1, 1, 0x06, 3);
  ASSERT_NE(tex, 0u);
  const uint32_t surface = d3d_get_surface_level(tex, 0);
  ASSERT_NE(surface, 0u);
  EXPECT_EQ(d3d_get_surface_level(tex, 1), 0u) << "the texture has one level";
  const uint32_t kept = f.alloc(4), kept_depth = f.alloc(4);
  d3d_get_render_target_surface(kept);
  d3d_get_depth_stencil_surface(kept_depth);
  d3d_set_render_target(surface, 0);
  viewport(f, SIDE, SIDE);
  d3d_clear(0, 0, 0xF0, BLUE, 0.0f, 0);
  // The texture's upper-left corner: pixels (0, 0), (32, 0), (0, 64).
  draw(f, 5, {{-1, 1, 0.5f, RED}, {0, 1, 0.5f, RED}, {-1, -1, 0.5f, RED}});
  d3d_set_render_target(guest_read<uint32_t>(kept), guest_read<uint32_t>(kept_depth));
  viewport(f, 640, 480);
  d3d_clear(0, 0, 0xF3, GREY, 1.0f, 0);

  // The quad: camera space, tilted in depth (z 2 at the bottom, 4 at the top), filling the screen
  // under x / z, y / z. The texture projects through the same lens: s = x / 2z + 1/2,
  // t = -y / 2z + 1/2, so it shows undistorted across the screen only when the coordinates are
  // divided by q per pixel.
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9, 1, 0, 0, -10.0f / 9, 0};
  d3d_set_transform(1, matrix_at(f, projection));
  const float lens[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0, 0, 1};
  d3d_set_transform(2, matrix_at(f, lens));
  d3d_set_texture(0, tex);
  d3d_set_texcoord_index(0, 0x20000);
  texture_stage_state_set(0, 21, 0x103);
  draw(f, 8, {{-2, -2, 2, 0xFFFFFFFF}, {2, -2, 2, 0xFFFFFFFF}, {4, 4, 4, 0xFFFFFFFF}, {-4, 4, 4, 0xFFFFFFFF}});
  d3d_present(0);
  d3d_wait_fence(d3d_insert_fence());
  frame.assign(640 * 480 * 4, 0);
  std::memcpy(frame.data(), g2h(d3d_front_buffer_data()), frame.size());

  // The texture holds the triangle in its Morton order. The Direct3D 11 back end samples the
  // texture as its render target, whose read-back then waits for its turn or until no draw has
  // sampled it for two flips: five flips more with nothing drawn bring its pixels to guest memory
  // (the CPU rasteriser draws them there at once).
  for (int k = 0; k < 5; ++k) {
    d3d_present(0);
    d3d_wait_fence(d3d_insert_fence());
  }
  GuestStackFrame g;
  const uint32_t locked = g.alloc(8);
  ASSERT_EQ(d3d_lock_texture_rect(tex, 0, locked, 0, 0), 0u);
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  EXPECT_EQ(morton_texel(bits, 4, 4), RED);
  EXPECT_EQ(morton_texel(bits, 20, 8), RED);
  EXPECT_EQ(morton_texel(bits, 40, 4), BLUE);
  EXPECT_EQ(morton_texel(bits, 4, 60), BLUE);
  EXPECT_EQ(morton_texel(bits, 60, 60), BLUE);

  auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, &frame[(size_t{y} * 640 + x) * 4], 4);
    return p & 0xFFFFFFu;
  };
  // Screen (x, y) shows texel (x / 10, y / 7.5).
  EXPECT_EQ(pixel(100, 100), RED & 0xFFFFFFu);
  EXPECT_EQ(pixel(200, 60), RED & 0xFFFFFFu);
  EXPECT_EQ(pixel(300, 50), BLUE & 0xFFFFFFu);
  EXPECT_EQ(pixel(60, 420), BLUE & 0xFFFFFFu);
  EXPECT_EQ(pixel(600, 400), BLUE & 0xFFFFFFu);
  d3d_release_resource(guest_read<uint32_t>(kept));
  d3d_release_resource(guest_read<uint32_t>(kept_depth));
  d3d_release_resource(surface);
  EXPECT_EQ(guest_read<uint32_t>(tex + offsetof(D3dResource, refs)), 1u) << "the surface gave its reference back";
  d3d_release_resource(tex);
}

TEST_F(TextureTarget, ATextureLevelRenderedIntoIsProjectedByGeneratedCoordinates) {
  std::vector<uint8_t> frame;
  run(frame);
}

#ifdef _WIN32
TEST_F(TextureTarget, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(frame); });
}
#endif

}  // namespace
