// End to end: a frame drawn the way game code draws it (display and render start-up, clear,
// viewport, transforms, a textured and lit triangle list in a vertex stream, present) runs
// through the push-buffer thread into guest memory, and matches the reference rasteriser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "runtime/nv2a_methods.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/render_front_end/render_frame_fixture.h"
#include "tests/nv2a/nv2a_scene.h"

namespace {

constexpr uint32_t W = 640, H = 480;
constexpr uint32_t CLEAR = 0xFF202040;
constexpr float TX = 0.125f, TY = -0.25f;  // the world translation (exact in binary)

// The big textured pair and a small untextured triangle, in the 24-byte layout of stream 2.
const SceneVertex QUAD[6] = {
    {-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0.0f, 1.0f, 0}, {-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0.0f, 0.0f, 0},
    {0.5f, 0.5f, 0.5f, 0xFF80FF80, 1.0f, 0.0f, 0},   {-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0.0f, 1.0f, 0},
    {0.5f, 0.5f, 0.5f, 0xFF80FF80, 1.0f, 0.0f, 0},   {0.5f, -0.5f, 0.25f, 0xFFFF8080, 1.0f, 1.0f, 0},
};
const SceneVertex SMALL[3] = {
    {-0.9f, 0.9f, 0.75f, 0xFF00FF00, 0, 0, 0}, {-0.88f, 0.9f, 0.75f, 0xFF00FF00, 0, 0, 0},
    {-0.9f, 0.88f, 0.75f, 0xFF00FF00, 0, 0, 0}};

// The reference's description of the same frame.
Scene reference_scene(bool with_small) {
  const float m[16] = {320, 0, 0, 320 + TX * 320, 0, -240, 0, 240 - TY * 240, 0, 0, 16777215.0f, 0, 0, 0, 0, 1};
  Scene sc = display_scene(CLEAR, m);
  sc.texture = checker();
  SceneDrawState st = startup_draw_state();
  if (with_small) sc.draws.push_back({st, 5, {SMALL, SMALL + 3}});
  st.textured = true;
  sc.draws.push_back({st, 5, {QUAD, QUAD + 6}});
  return sc;
}

// The reference of one textured draw through a vertex program that places the vertices by the
// matrix `m`, shaded by the combiners.
Scene textured_program_scene(const float (&m)[16], uint32_t primitive, std::vector<SceneVertex> vertices) {
  Scene sc = display_scene(CLEAR, m);
  sc.vertex_program = true;
  sc.shading = SceneShading::Combiner;
  sc.texture = checker();
  SceneDrawState st = startup_draw_state();
  st.textured = true;
  sc.draws.push_back({st, primitive, std::move(vertices)});
  return sc;
}

// The reference's screen matrix of a program's clip matrix `clip` (rows x, y, z, w) under the
// viewport `rect` (left, top, right, bottom; depth 0 to 1): x and y about the viewport's centre,
// y down, z into the 24-bit depth range.
void screen_matrix(const float (&clip)[16], const int32_t (&rect)[4], float (&m)[16]) {
  const float hw = static_cast<float>(rect[2] - rect[0]) * 0.5f, hh = static_cast<float>(rect[3] - rect[1]) * 0.5f;
  const float scale[3] = {hw, -hh, 16777215.0f}, offset[3] = {static_cast<float>(rect[0]) + hw,
                                                               static_cast<float>(rect[1]) + hh, 0.0f};
  std::memcpy(m, clip, sizeof m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = scale[r] * clip[4 * r + c] + offset[r] * clip[12 + c];
}

constexpr int32_t FULL_SCREEN[4] = {0, 0, 640, 480};
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void write_vertices(uint32_t at, const SceneVertex* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, at += 24) {
    const float f[3] = {v[i].x, v[i].y, v[i].z};
    std::memcpy(g2h(at), f, 12);
    guest_write<uint32_t>(at + 12, v[i].colour);
    guest_write<float>(at + 16, v[i].u);
    guest_write<float>(at + 20, v[i].v);
  }
}

class RenderScene : public RenderFrameTest {
 protected:
  void SetUp() override {
    RenderFrameTest::SetUp();
    texture_ = checker_runtime_texture();
    ASSERT_NE(texture_, 0u);
    record_ = crt_record();
  }
  // A texture record of the resource system: flags (point filter), the runtime object tenth.
  uint32_t crt_record() {
    const uint32_t rec = contig_alloc_any(64, 16);
    guest_write<uint32_t>(rec, 0x800);
    guest_write<uint32_t>(rec + 36, texture_);
    return rec;
  }

  // Start-up as the game runs it.
  void start() {
    display_init();
    ASSERT_NE(render_globals().d3d_device, 0u);
    render_startup();
    render_reset();
  }

  // One frame; `small_repeats` draws of the small triangle come before the textured pair.
  std::vector<uint8_t> frame(uint32_t small_repeats = 0) {
    GuestStackFrame f;
    // The light is a whole light record (kind 0: directional).
    const uint32_t rect = f.alloc(16), world = f.alloc(64), first = f.alloc(4), light = f.alloc(64);
    screen_rect_full(rect);
    display_set_viewport(rect);
    display_clear(rect, 1, CLEAR, 1, 1.0f);
    set_view_transform(0);
    set_projection_transform(0);
    for (uint32_t i = 0; i < 4; ++i) guest_write<float>(world + 20 * i, 1.0f);
    guest_write<float>(world + 48, TX);
    guest_write<float>(world + 52, TY);
    set_world_transform(world);
    // A white directional light along +z lights the pair.
    for (uint32_t i = 0; i < 3; ++i) guest_write<float>(light + 4 * i, 1.0f);
    guest_write<float>(light + 20, 1.0f);
    set_light_from_record(0, light);
    d3d_light_enable(0, 1);
    render_state_set(102, 1);
    if (small_repeats) {
      render_state_set_texture_stage(0, 0);
      const uint32_t v = vertex_stream_alloc(2, 3, first);
      EXPECT_NE(v, 0u);
      write_vertices(v, SMALL, 3);
      select_vertex_format(2);
      for (uint32_t i = 0; i < small_repeats; ++i) d3d_draw_vertices(5, guest_read<uint32_t>(first), 3);
    }
    render_state_set_texture_stage(record_, 0);
    const uint32_t v = vertex_stream_alloc(2, 6, first);
    EXPECT_NE(v, 0u);
    write_vertices(v, QUAD, 6);
    select_vertex_format(2);
    d3d_draw_vertices(5, guest_read<uint32_t>(first), 6);
    return present_and_read();
  }

  // Presents the frame, waits for the GPU and reads the front buffer back.
  static std::vector<uint8_t> present_and_read() {
    display_present();
    d3d_wait_fence(d3d_insert_fence());
    std::vector<uint8_t> out(W * H * 4);
    std::memcpy(out.data(), g2h(d3d_front_buffer_data()), out.size());
    return out;
  }

  // Every method the runtime wrote is one the executor knows.
  void expect_only_known_methods() {
    const Nv2aState& s = nv2a_state();
    for (uint32_t i = 0; i < s.unhandled_distinct; ++i)
      EXPECT_STRNE(nv2a_method_name(s.unhandled[i].method), "") << std::hex << s.unhandled[i].method;
  }

  // The whole screen as viewport, cleared.
  static void viewport_and_clear() {
    GuestStackFrame f;
    const uint32_t rect = f.alloc(16);
    screen_rect_full(rect);
    display_set_viewport(rect);
    display_clear(rect, 1, CLEAR, 1, 1.0f);
  }

  // Vertex-program constants from register `reg` on, four values a register.
  static void put_constants(uint32_t reg, std::initializer_list<float> values) {
    GuestStackFrame f;
    const uint32_t c = f.alloc(static_cast<uint32_t>(4 * values.size()));
    uint32_t at = c;
    for (float x : values) guest_write<float>(at, x), at += 4;
    d3d_set_vertex_shader_constants(reg, c, static_cast<uint32_t>(values.size() / 4));
  }

  // The program's clip matrix (rows x, y, z, w) into constant rows 96-99.
  static void put_clip_matrix(const float (&m)[16]) {
    put_constants(96, {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                       m[15]});
  }

  // The lit program's constants: the clip matrix `clip` in rows 96-99 (the viewport's map is the
  // runtime's), diffuse (1, 0, 1, 1) and no fog.
  static void put_lit_program_constants(const float (&clip)[16] = IDENTITY) {
    const auto put = put_constants;
    put_clip_matrix(clip);
    put(100, {1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0.5f});
    put(106, {0, 1, 0, 0});
    put(110, {0, 0, 0, 0});
  }

  uint32_t texture_ = 0, record_ = 0;
};

TEST_F(RenderScene, GameCallsReachPixels) {
  start();
  const Scene sc = reference_scene(false);
  const std::vector<uint8_t> got = frame();
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  EXPECT_EQ(frame_hash(got), 4158363964918231353ull) << std::hex << frame_hash(got);
  expect_only_known_methods();
  // Shut down and start again: the same frame.
  render_shutdown();
  display_shutdown();
  EXPECT_EQ(d3d_device_address(), 0u);
  start();
  EXPECT_EQ(frame_hash(frame()), frame_hash(got));
}

// The push-buffer thread stopped between render shut-down and display shut-down and started
// again (no GPU reset in between), then start-up again: the walker follows the new device's
// push buffer and draws the same frames.
TEST_F(RenderScene, ThreadRestartBetweenShutDownAndStartUp) {
  start();
  const std::vector<uint8_t> first = frame();
  render_shutdown();
  ASSERT_TRUE(stop_nv2a_thread(1000));
  // Nothing reaches a fence while the thread is stopped: the executor's fence hook rechecks
  // briefly (the runtime's own waits give up once, on the first that runs out).
  const uint32_t recheck = fence_recheck_limit_ms();
  fence_recheck_limit_set_ms(10);
  display_shutdown();
  fence_recheck_limit_set_ms(recheck);
  start_nv2a_thread();
  start();
  const Scene sc = reference_scene(false);
  EXPECT_TRUE(frames_match(sc, frame(), first));
  EXPECT_EQ(frame_hash(frame()), frame_hash(first));
  const D3dDevice& d = *d3d_device_record();
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), d.kicked_put & 0x0FFFFFFFu);
}

// Texture-stage set-ups reach the pixels through the register combiners: stage 1 adding the
// texture factor to stage 0's modulated texture, then stage 0 selecting the diffuse colour
// (the bound texture is not read).
TEST_F(RenderScene, StageSetUpsShadeThroughTheCombiners) {
  constexpr uint32_t FACTOR = 0x00302010, ADD = 7, SELECT1 = 2, SELECT2 = 3, CURRENT = 1, TFACTOR = 3;
  start();
  render_state_set(148, FACTOR);
  texture_stage_state_set(1, 14, CURRENT);
  texture_stage_state_set(1, 15, TFACTOR);
  texture_stage_state_set(1, 12, ADD);
  texture_stage_state_set(1, 18, CURRENT);
  texture_stage_state_set(1, 16, SELECT1);
  Scene added = reference_scene(false);
  added.shading = SceneShading::Combiner;
  added.combiner_constant = FACTOR;
  const std::vector<uint8_t> got = frame();
  EXPECT_TRUE(frames_match(added, got, reference_frame(added)));

  texture_stage_state_set(1, 12, 1);
  texture_stage_state_set(0, 12, SELECT2);
  texture_stage_state_set(0, 16, SELECT2);
  Scene selected = reference_scene(false);
  selected.draws[0].state.textured = false;
  EXPECT_TRUE(frames_match(selected, frame(), reference_frame(selected)));
  expect_only_known_methods();
}

// The game's pixel shader, while set, makes the combiners add texture 0 times constant 0 to
// texture 1 times constant 1 (two textures of one colour each: a uniform quad), with texture 0's
// alpha times constant 0's as the alpha; set to none again, the frame is the texture stages'
// frame as before it was set.
TEST_F(RenderScene, TheGamesPixelShaderCombinesItsTexturesWithItsConstants) {
  start();
  ASSERT_NE(render_globals().game_pixel_shader, 0u);
  const auto solid = [&](uint32_t colour) {
    const uint32_t object = d3d_create_texture(4, 4, 1, 1, 0, 0x06, 3);
    GuestStackFrame f;
    const uint32_t locked = f.alloc(8);
    EXPECT_EQ(d3d_lock_texture_rect(object, 0, locked, 0, 0), 0u);
    for (uint32_t i = 0; i < 16; ++i) guest_write<uint32_t>(guest_read<uint32_t>(locked + 4) + 4 * i, colour);
    const uint32_t rec = contig_alloc_any(64, 16);
    guest_write<uint32_t>(rec, 0x800);
    guest_write<uint32_t>(rec + 36, object);
    return rec;
  };
  const uint32_t a = solid(0x80804020u), b = solid(0xFF20A0FFu);
  const auto draw = [&](bool shader, bool blend = false) {
    viewport_and_clear();
    set_view_transform(0);
    set_projection_transform(0);
    set_world_transform(0);
    render_state_set(102, 0);
    render_state_set_texture_stage(a, 0);
    render_state_set_texture_stage(b, 1);
    texture_stage_state_set(1, 28, 0);
    GuestStackFrame f;
    const uint32_t c = f.alloc(32), first = f.alloc(4);
    for (uint32_t i = 0; i < 4; ++i) guest_write<float>(c + 4 * i, 0.5f), guest_write<float>(c + 16 + 4 * i, 0.25f);
    if (shader) d3d_set_pixel_shader(render_globals().game_pixel_shader);
    render_state_set(59, blend ? 1u : 0u);  // source alpha over the clear (the default factors)
    d3d_set_pixel_shader_constant(0, c, 2);
    const uint32_t v = vertex_stream_alloc(2, 6, first);
    EXPECT_NE(v, 0u);
    write_vertices(v, QUAD, 6);
    select_vertex_format(2);
    d3d_draw_vertices(5, guest_read<uint32_t>(first), 6);
    std::vector<uint8_t> out = present_and_read();
    if (shader) d3d_set_pixel_shader(0);
    return out;
  };
  const std::vector<uint8_t> before = draw(false);
  const std::vector<uint8_t> shaded = draw(true);
  // Constants 0.5 and 0.25 as 8-bit channels are 128 / 255 and 64 / 255.
  const auto want = [](uint32_t ta, uint32_t tb) { return (ta * 128 + tb * 64 + 127) / 255; };
  for (const auto& [x, y] : {std::pair{320u, 240u}, std::pair{200u, 150u}, std::pair{450u, 330u}}) {
    const uint8_t* p = &shaded[(y * W + x) * 4];
    EXPECT_NEAR(p[2], want(0x80, 0x20), 1) << x << "," << y;  // red
    EXPECT_NEAR(p[1], want(0x40, 0xA0), 1) << x << "," << y;  // green
    EXPECT_NEAR(p[0], want(0x20, 0xFF), 1) << x << "," << y;  // blue
  }
  // Blended, the shader's alpha (texture 0's, 128 / 255, times constant 0's, 128 / 255: 64 / 255)
  // lays a quarter of the quad over the clear colour.
  const std::vector<uint8_t> blended = draw(true, true);
  const auto over = [](uint32_t s, uint32_t d) { return (s * 64 + d * 191 + 127) / 255; };
  for (const auto& [x, y] : {std::pair{320u, 240u}, std::pair{450u, 330u}}) {
    const uint8_t* p = &blended[(y * W + x) * 4];
    EXPECT_NEAR(p[2], over(want(0x80, 0x20), CLEAR >> 16 & 0xFF), 2) << x << "," << y;
    EXPECT_NEAR(p[1], over(want(0x40, 0xA0), CLEAR >> 8 & 0xFF), 2) << x << "," << y;
    EXPECT_NEAR(p[0], over(want(0x20, 0xFF), CLEAR & 0xFF), 2) << x << "," << y;
  }
  EXPECT_EQ(frame_hash(draw(false)), frame_hash(before));
  EXPECT_NE(frame_hash(shaded), frame_hash(before));
  expect_only_known_methods();
}

// Pre-transformed vertices (format 0x144: x, y, z, 1 / w, colour, u, v) are drawn where they
// lie on the screen, through the runtime's pass-through program; a draw in a transformed format
// afterwards is transformed again.
TEST_F(RenderScene, PreTransformedVerticesDrawInScreenSpace) {
  const SceneVertex quad[6] = {
      {100, 100, 0.5f, 0xFFFFFFFF, 0, 0, 0}, {300, 100, 0.5f, 0xFF80FF80, 1, 0, 0}, {300, 260, 0.25f, 0xFFFF8080, 1, 1, 0},
      {100, 100, 0.5f, 0xFFFFFFFF, 0, 0, 0}, {300, 260, 0.25f, 0xFFFF8080, 1, 1, 0}, {100, 260, 0.5f, 0xFF8080FF, 0, 1, 0}};
  start();
  const uint32_t vb = d3d_create_vertex_buffer(28 * 6);
  ASSERT_NE(vb, 0u);
  const uint32_t at = d3d_lock_buffer(vb, 0);
  for (uint32_t i = 0; i < 6; ++i) {
    const float p[4] = {quad[i].x, quad[i].y, quad[i].z, 1.0f};
    std::memcpy(g2h(at + 28 * i), p, 16);
    guest_write<uint32_t>(at + 28 * i + 16, quad[i].colour);
    guest_write<float>(at + 28 * i + 20, quad[i].u);
    guest_write<float>(at + 28 * i + 24, quad[i].v);
  }
  viewport_and_clear();
  render_state_set_texture_stage(record_, 0);
  set_vertex_shader_cached(0x144);
  set_stream_source_cached(vb, 28);
  d3d_draw_vertices(5, 0, 6);
  display_present();
  d3d_wait_fence(d3d_insert_fence());
  std::vector<uint8_t> got(W * H * 4);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());

  Scene sc = reference_scene(false);
  sc.vertex_program = true;
  sc.shading = SceneShading::Combiner;
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 16777215.0f, 0, 0, 0, 0, 1};
  std::memcpy(sc.matrix, m, sizeof m);
  sc.draws[0].vertices.assign(quad, quad + 6);
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  expect_only_known_methods();
  // Back to a transformed format: the usual frame.
  EXPECT_TRUE(frames_match(reference_scene(false), frame(), reference_frame(reference_scene(false))));
}

// Ten times the push buffer's size of draws in one frame: the buffer wraps, GET and PUT meet
// at the end, and every draw reaches the executor.
TEST_F(RenderScene, PushBufferWrapsWithoutLosingDraws) {
  d3d_set_push_buffer_size(0x10000);
  start();
  const uint32_t repeats = 10 * 0x10000 / 24 + 1;  // each draw writes 24 bytes
  const uint32_t wraps = d3d_device_record()->pb_wraps;
  const uint32_t draws = nv2a_state().draw_count;
  const Scene sc = reference_scene(true);
  const std::vector<uint8_t> got = frame(repeats);
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  const D3dDevice& d = *d3d_device_record();
  EXPECT_GE(d.pb_wraps - wraps, 10u);
  EXPECT_EQ(nv2a_state().draw_count - draws, repeats + 1);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), d.kicked_put & 0x0FFFFFFFu);
  EXPECT_EQ(d.kicked_put, d.put);
  expect_only_known_methods();
}

// The game's lit program (program 0) draws a triangle through the push-buffer thread: positions
// through constant rows 96-99 and the viewport map, the colour from constant 100. The frame matches
// the reference, and the executor's lit routine, bound to this program's hash, agrees with the
// interpreter on every vertex it ran.
TEST_F(RenderScene, GameVertexProgramDraws) {
  ScopedEnv check("VEXLIN_VSH_FASTCHECK", "1");
  vsh_fast_reset();
  start();
  const SceneVertex tri[3] = {{-0.6f, -0.5f, 0.5f, 0xFFFF00FF, 0, 0, 0},
                              {-0.1f, 0.7f, 0.5f, 0xFFFF00FF, 0, 0, 0},
                              {0.6f, -0.2f, 0.25f, 0xFFFF00FF, 0, 0, 0}};
  const float m[16] = {320, 0, 0, 320, 0, -240, 0, 240, 0, 0, 16777215.0f, 0, 0, 0, 0, 1};
  auto draw = [&] {
    GuestStackFrame f;
    const uint32_t rect = f.alloc(16), first = f.alloc(4);
    screen_rect_full(rect);
    display_set_viewport(rect);
    display_clear(rect, 1, CLEAR, 1, 1.0f);
    render_state_set_texture_stage(0, 0);
    const uint32_t v = vertex_stream_alloc(2, 3, first);
    EXPECT_NE(v, 0u);
    write_vertices(v, tri, 3);
    select_vertex_format(2);
    render_globals().format_switch = 0;
    vertex_program_select(0);
    render_globals().format_switch = 1;
    put_lit_program_constants();
    d3d_draw_vertices(5, guest_read<uint32_t>(first), 3);
    return present_and_read();
  };
  draw();
  // This build's program words are not the ones the fast-path table was keyed on: bind the lit
  // row to the hash the executor computed for them.
  vsh_fast_table()[0].hash = vsh_program_hash();
  Scene sc = display_scene(CLEAR, m);
  sc.vertex_program = true;
  sc.draws.push_back({startup_draw_state(), 5, {tri, tri + 3}});
  EXPECT_TRUE(frames_match(sc, draw(), reference_frame(sc)));
  EXPECT_EQ(vsh_fast_table()[0].matched.load(), 3u);
  EXPECT_EQ(vsh_fast_table()[0].disabled.load(), 0u);
  vsh_fast_reset();
}

// The lit program reads the 32-byte model vertex through its declaration, bound as the model
// parts and the water bind it (a stream source of stride 32 and the program, no vertex-format
// code): texture coordinates from bytes 24-31, not where the last format code would put them.
// The textured triangle matches the reference.
TEST_F(RenderScene, GameProgramReadsTheModelVertex) {
  start();
  const SceneVertex tri[3] = {{-0.6f, -0.5f, 0.5f, 0xFFFF00FF, 0.0f, 1.0f, 0},
                              {-0.1f, 0.7f, 0.5f, 0xFFFF00FF, 0.5f, 0.0f, 0},
                              {0.6f, -0.2f, 0.25f, 0xFFFF00FF, 1.0f, 0.75f, 0}};
  viewport_and_clear();
  render_state_set_texture_stage(record_, 0);
  const uint32_t vb = d3d_create_vertex_buffer(32 * 3);
  ASSERT_NE(vb, 0u);
  const uint32_t v = d3d_lock_buffer(vb, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const float model[8] = {tri[i].x, tri[i].y, tri[i].z, 0.3f, -0.8f, 0.5f, tri[i].u, tri[i].v};
    std::memcpy(g2h(v + 32 * i), model, sizeof model);
  }
  set_stream_source_cached(vb, 32);
  vertex_program_select(0);
  put_lit_program_constants();
  d3d_draw_vertices(5, 0, 3);
  const std::vector<uint8_t> got = present_and_read();

  const float m[16] = {320, 0, 0, 320, 0, -240, 0, 240, 0, 0, 16777215.0f, 0, 0, 0, 0, 1};
  const Scene sc = textured_program_scene(m, 5, {tri, tri + 3});
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  expect_only_known_methods();
}

// The game sets no viewport constants: selecting a program sends the viewport's scale and offset,
// and a viewport set while the program stays selected sends them again, so the lit program's
// triangle lands where the reference places it under each viewport. Leaving the program for a
// vertex format puts the fixed-function path's offset back: the textured pair drawn after the
// program frames is the frame it was before them.
TEST_F(RenderScene, ProgramDrawsTakeTheRuntimeViewport) {
  start();
  const std::vector<uint8_t> before = frame();
  const SceneVertex tri[3] = {{-0.75f, -0.5f, 0.5f, 0xFFFF00FF, 0, 0, 0},
                              {-0.25f, 0.75f, 0.5f, 0xFFFF00FF, 0, 0, 0},
                              {0.75f, -0.25f, 0.25f, 0xFFFF00FF, 0, 0, 0}};
  const float clip[16] = {0.5f, 0, 0, 0.125f, 0, 0.75f, 0, -0.25f, 0, 0, 0.5f, 0.25f, 0, 0, 0, 1};
  const uint32_t vb = d3d_create_vertex_buffer(32 * 3);
  ASSERT_NE(vb, 0u);
  const uint32_t at = d3d_lock_buffer(vb, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const float model[8] = {tri[i].x, tri[i].y, tri[i].z, 0, 0, 1, 0, 0};
    std::memcpy(g2h(at + 32 * i), model, sizeof model);
  }
  const int32_t inner[4] = {64, 112, 576, 368};
  bool selected = false;
  for (const auto* rect : {&FULL_SCREEN, &inner}) {
    SCOPED_TRACE(rect == &inner ? "viewport set while selected" : "viewport set before the selection");
    GuestStackFrame f;
    const uint32_t full = f.alloc(16), r = f.alloc(16);
    screen_rect_full(full);
    display_set_viewport(full);
    display_clear(full, 1, CLEAR, 1, 1.0f);
    std::memcpy(g2h(r), *rect, 16);
    display_set_viewport(r);
    if (!selected) {
      render_state_set_texture_stage(0, 0);
      set_stream_source_cached(vb, 32);
      vertex_program_select(0);
      put_lit_program_constants(clip);
      selected = true;
    }
    d3d_draw_vertices(5, 0, 3);
    const std::vector<uint8_t> got = present_and_read();
    float m[16];
    screen_matrix(clip, *rect, m);
    Scene sc = display_scene(CLEAR, m);
    sc.vertex_program = true;
    sc.draws.push_back({startup_draw_state(), 5, {tri, tri + 3}});
    EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  }
  EXPECT_EQ(frame_hash(frame()), frame_hash(before));
  expect_only_known_methods();
}

// The GPU keeps its constants across devices. A device released while a game program is selected
// (the display's shut-down, or the runtime's reset, without the render shut-down first) leaves
// the fixed-function offset at zero: the next device's frames land where the first device's did.
TEST_F(RenderScene, ADeviceReleasedWithAProgramSelectedLeavesTheNextDevicesFramesInPlace) {
  start();
  const std::vector<uint8_t> before = frame();
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "runtime reset" : "display shut-down");
    vertex_program_select(0);
    vertex_streams_release();  // the next start-up makes its streams again
    if (reset) {
      reset_subsystem_set({&title_subsystem()});
      render_globals_reset();
    } else {
      display_shutdown();
    }
    start();
    EXPECT_EQ(frame_hash(frame()), frame_hash(before));
  }
}

}  // namespace

namespace {

// The water program (program 2, made at start-up) draws one row of a water grid as the water
// surface binds it: a 32-byte vertex buffer of grid positions with their height keys, normal
// indices and texture coordinates, one triangle strip, culling off. Raised and lowered by the
// wave value, the strip matches the reference drawing the same points at height key x wave value
// with the surface colour and the texture.
TEST_F(RenderScene, WaterProgramDrawsTheRaisedGrid) {
  constexpr uint32_t COLOUR = 0xFF40A0C0;
  constexpr float WAVE = 0.75f;
  start();
  struct GridPoint {
    float x, key, z, index, u, v;
  };
  // Row 0 of a grid of three cells: points (c, 0) and (c, 1) in strip order.
  const GridPoint strip[8] = {{-1.5f, 0, -0.5f, 0, 0, 0},   {-1.5f, 0, 0.5f, 0, 0, 0.5f},
                              {-0.5f, -1, -0.5f, 0, 0.5f, 0}, {-0.5f, 0, 0.5f, 1, 0.5f, 0.5f},
                              {0.5f, 0, -0.5f, 2, 1, 0},      {0.5f, 1, 0.5f, 0, 1, 0.5f},
                              {1.5f, 0, -0.5f, 0, 1.5f, 0},   {1.5f, 0, 0.5f, 0, 1.5f, 0.5f}};
  const uint32_t vb = d3d_create_vertex_buffer(32 * 8);
  ASSERT_NE(vb, 0u);
  const uint32_t at = d3d_lock_buffer(vb, 0);
  for (uint32_t i = 0; i < 8; ++i) {
    const GridPoint& p = strip[i];
    const float vertex[8] = {p.x, p.key, p.z, p.index, 0, 0, p.u, p.v};
    std::memcpy(g2h(at + 32 * i), vertex, sizeof vertex);
  }
  // Screen x from grid x, screen y from both the height and the depth of the grid, one depth.
  const float clip[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
  viewport_and_clear();
  render_state_set_texture_stage(record_, 0);
  render_state_set(147, 0);
  set_stream_source_cached(vb, 32);
  vertex_program_select(2);
  put_clip_matrix(clip);
  put_constants(100, {1, WAVE, 1, 0, 0x40 / 255.0f, 0xA0 / 255.0f, 0xC0 / 255.0f, 1});
  put_constants(106, {0, 1, 0, 0});
  put_constants(110, {0, 0, 0, 0});
  put_constants(113, {16, 0.1f, 1, 1, 0.25f, 5, -0.5f, 1, 0, -1, 0, 0});
  put_constants(116, {0, 1, 0, 0, 0.6f, 0.8f, 0, 0, 0, 0.8f, -0.6f, 0});
  d3d_draw_vertices(6, 0, 8);
  const std::vector<uint8_t> got = present_and_read();
  expect_only_known_methods();

  std::vector<SceneVertex> raised;
  for (const GridPoint& p : strip) raised.push_back({p.x, p.key * WAVE, p.z, COLOUR, p.u, p.v, 0});
  float m[16];
  screen_matrix(clip, FULL_SCREEN, m);
  const Scene sc = textured_program_scene(m, 6, raised);
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
}

}  // namespace
