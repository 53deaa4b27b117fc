// End to end: one frame written the way the game writes it (the sky field cleared and drawn
// around the eye, a model part bound to its material and drawn through the lit vertex program,
// a sprite and a line of text as inline quads) runs through the push-buffer thread into guest
// memory, matches the reference rasteriser and is pinned by hash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "game/render_front_end/sprites.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"

namespace {

constexpr uint32_t W = 640, H = 480;
constexpr uint32_t SKY_CLEAR = 0xFF102040;

// The screen map of the frame: x / 512 and y / 512 across a 512 x 256 viewport centred on the
// screen, z / 1024 + 0.5 in depth. Every scale is a power of two, so the runtime's composite and
// the reference's matrix are the same floats.
const float SCREEN[16] = {0.5f, 0, 0, 320, 0, -0.25f, 0, 240, 0, 0, 16777215.0f / 1024, 16777215.0f / 2, 0, 0, 0, 1};

// The model's triangle (object space, near the eye's side of the field) and its lit colour: the
// global light direction along (1, 0, 1), which its setter normalises (180 of 255 in red and
// blue), and the material's alpha 1.
const SceneVertex MODEL_TRI[3] = {{-300, -200, -500, 0xFFB400B4, 0, 0, 0},
                                  {-100, 300, -500, 0xFFB400B4, 0, 0, 0},
                                  {200, -300, -500, 0xFFB400B4, 0, 0, 0}};


// A screen-space vertex in the object space of the screen map (z = 0 on screen is -512).
SceneVertex from_screen(float x, float y, uint32_t colour, float u, float v) {
  return {(x - 320) * 2, (y - 240) * -4, -512, colour, u, v, 0};
}

class FrontEndFrame : public draw_test::DrawTest<RenderFrameTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    plant(FLOAT_ZERO_ADDR, 0.0f);
    plant(FLOAT_ONE_ADDR, 1.0f);
    plant(FLOAT_HALF_ADDR, 0.5f);
    plant(FLOAT_EPSILON_ADDR, 1e-6f);
    plant(FLOAT_MINUS_ONE_ADDR, -1.0f);
    plant(RANDOM_A_ADDR, 0x6C078965u);
    plant(RANDOM_B_ADDR, 0x5851F42Du);
    plant(RANDOM_K_ADDR, 0x9E3779B9u);
    plant(RANDOM_SCALE_B_ADDR, 0x1p-31f);
    plant(RANDOM_COUNTER_2_ADDR, 0u);
    GuestStackFrame f;
    const uint32_t direction = f.alloc<Vec3>();
    guest_write<Vec3>(direction, {1.0f, 0.0f, 1.0f});
    set_light_direction(direction);
  }
  // The 8 x 8 checker (point sampled) as a txr resource.
  uint32_t checker_texture() { return texture(8, 8, checker_runtime_texture(), 0x800); }
};

TEST_F(FrontEndFrame, SkyModelSpriteAndTextMatchTheReference) {
  display_init();
  render_startup();
  render_reset();
  const uint32_t tex = checker_texture();
  text_set_font_slot(0, tex);
  GuestStackFrame f;
  const uint32_t full = f.alloc(16), m = f.alloc(64), first = f.alloc(4);

  // The view: the eye at the origin, the viewport 512 x 256 in the middle of the screen.
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  RenderView& v = render_view_at(view);
  const int32_t vp[4] = {64, 112, 576, 368};
  std::memcpy(v.viewport, vp, 16);
  // The projection (row-vector form) that the viewport's map turns into the screen map.
  const float projection[16] = {1 / 512.0f, 0, 0, 0, 0, 1 / 512.0f, 0, 0, 0, 0, 1 / 1024.0f, 0, 0, 0, 0.5f, 1};
  std::memcpy(&v.view_projection.m[0][0], projection, 64);
  v.field_angle = 1.0f;

  // The sky field: its buffer generated once, drawn without culling.
  const uint32_t sky = spc();
  const uint32_t sky_payload = resource_record(sky);
  spc_buffer_create(sky_payload);
  SpcPayload& sp = guest_ref<SpcPayload>(sky_payload);
  ASSERT_NE(sp.vertex_buffer, 0u);
  sp.clear_colour = SKY_CLEAR;
  sp.material = material(0x10);

  screen_rect_full(full);
  display_set_viewport(full);
  display_clear(full, 1, SKY_CLEAR, 1, 1.0f);
  display_set_viewport(view + offsetof(RenderView, viewport));
  std::memcpy(g2h(m), projection, 64);
  set_view_transform(0);
  set_projection_transform(m);
  sky_draw_background(sky, view);

  // The model: one part on a static mesh in vertex stream 2, one group, bound to its material
  // (no device material, no outline pass).
  const uint32_t mat = material(0x10, 0x1 | 0x2);
  const uint32_t mesh = alloc_resource_slot(MSH_TYPE);
  MeshResource& mr = guest_ref<MeshResource>(resource_record(mesh));
  mr.mesh_info_a = 1;
  mr.part_count = 1;
  mr.vertex_stream = 2;
  uint32_t at = vertex_stream_alloc(2, 3, first);
  ASSERT_NE(at, 0u);
  for (const SceneVertex& p : MODEL_TRI) {
    const float xyz[3] = {p.x, p.y, p.z};
    std::memcpy(g2h(at), xyz, 12);
    guest_write<uint32_t>(at + 12, 0xFFFFFFFF);
    guest_write<float>(at + 16, 0.0f);
    guest_write<float>(at + 20, 0.0f);
    at += 24;
  }
  mr.stream_first_vertex = static_cast<int32_t>(guest_read<uint32_t>(first));
  const uint32_t indices = f.alloc(8);
  for (uint16_t i = 0; i < 3; ++i) guest_write<uint16_t>(indices + 2 * i, i);
  mr.parts = f.alloc(sizeof(MeshPart));
  guest_ref<MeshPart>(mr.parts) = {0, 0, 0, 3, 3, indices};
  const uint32_t model_handle = model();
  ModelInstance& inst = guest_ref<ModelInstance>(resource_record(model_handle));
  inst.head.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  inst.part_count = 1;
  inst.parts = f.alloc(sizeof(InstancePart));
  std::memset(g2h(inst.parts), 0, sizeof(InstancePart));
  InstancePart& part = guest_ref<InstancePart>(inst.parts);
  part.mesh = mesh;
  part.slot_count = 1;
  part.slots[0].material = mat;
  inst.materials[0].material = mat;
  const uint32_t record = render_list_append(view, RENDER_LIST_OPAQUE);
  ASSERT_NE(record, 0u);
  RenderListRecord& rec = render_record_at(record);
  rec.instance = model_handle;
  rec.definition = mat;
  rec.depth = 1.0f;
  model_draw_parts(view, record);

  // 2-D over the whole screen: a sprite of the checker and a line of text in the font of the same
  // texture.
  display_set_viewport(full);
  set_projection_transform(0);
  // The quads follow the model's draw in another vertex layout with no draw of their own between.
  const uint32_t sprite = f.alloc(sizeof(SpriteRecord));
  std::memset(g2h(sprite), 0, sizeof(SpriteRecord));
  sprite_init(sprite, tex, 64.0f, 32.0f);
  sprite_draw(sprite, 100.0f, 150.0f);
  const uint32_t text = f.alloc(8);
  std::memcpy(g2h(text), "Hi!", 4);
  text_draw_at(400.0f, 130.0f, 0xFFFFFFFF, text);

  display_present();
  d3d_wait_fence(d3d_insert_fence());
  std::vector<uint8_t> got(W * H * 4);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());

  // The reference: the sky's triangles and the model's through the screen map, the quads mapped
  // back into its object space.
  Scene sc = display_scene(SKY_CLEAR, SCREEN);
  sc.texture = checker();
  SceneDrawState st = startup_draw_state();
  SceneDraw sky_draw{st, 5, {}};
  const uint32_t vb = d3d_lock_buffer(sp.vertex_buffer, 0);
  for (uint32_t i = 0; i < SPC_VERTICES; ++i) {
    const uint32_t a = vb + 24 * i;
    sky_draw.vertices.push_back({guest_read<float>(a), guest_read<float>(a + 4), guest_read<float>(a + 8),
                                 guest_read<uint32_t>(a + 12), 0, 0, 0});
  }
  sc.draws.push_back(sky_draw);
  sc.draws.push_back({st, 5, {MODEL_TRI, MODEL_TRI + 3}});
  st.textured = true;
  const float sx[2] = {100, 164}, sy[2] = {150, 182};
  sc.draws.push_back({st, 8,
                      {from_screen(sx[0], sy[0], 0xFFFFFFFF, 0, 0), from_screen(sx[1], sy[0], 0xFFFFFFFF, 1, 0),
                       from_screen(sx[1], sy[1], 0xFFFFFFFF, 1, 1), from_screen(sx[0], sy[1], 0xFFFFFFFF, 0, 1)}});
  // The glyphs: proportional, size 16, each as wide as its advance ('H' 12, 'i' and '!' 5 texels).
  SceneDraw glyphs{st, 8, {}};
  float x = 400.0f;
  for (const auto& [ch, advance] : {std::pair{'H', 12}, std::pair{'i', 5}, std::pair{'!', 5}}) {
    const float u0 = (16.0f * (ch & 15) + (16 - advance) / 2) / 256.0f, u1 = u0 + advance / 256.0f;
    const float v0 = (ch >> 4) / 16.0f, v1 = v0 + 1 / 16.0f, x1 = x + advance;
    glyphs.vertices.insert(glyphs.vertices.end(),
                           {from_screen(x, 130, 0xFFFFFFFF, u0, v0), from_screen(x1, 130, 0xFFFFFFFF, u1, v0),
                            from_screen(x1, 146, 0xFFFFFFFF, u1, v1), from_screen(x, 146, 0xFFFFFFFF, u0, v1)});
    x = x1;
  }
  sc.draws.push_back(glyphs);
  const std::vector<uint8_t> want = reference_frame(sc);
  EXPECT_TRUE(frames_match(sc, got, want));
  // The sky covers a part of the viewport, and nothing outside it.
  auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, &got[4 * (y * W + x)], 4);
    return p;
  };
  uint32_t sky_pixels = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t p = pixel(x, y);
      const bool inside = x >= 64 && x < 576 && y >= 112 && y < 368;
      if (p != SKY_CLEAR && p != 0xFFB400B4u && inside) ++sky_pixels;
    }
  EXPECT_GT(sky_pixels, 1000u);
  // The model (its centroid maps to (286, 256)), the sprite and a glyph reached the frame.
  EXPECT_EQ(pixel(286, 256), 0xFFB400B4u) << std::hex << pixel(286, 256);
  EXPECT_EQ(pixel(130, 160), 0xFFE0C020u);
  uint32_t glyph_pixels = 0;
  for (uint32_t y = 130; y < 146; ++y)
    for (uint32_t x = 400; x < 422; ++x) glyph_pixels += pixel(x, y) != SKY_CLEAR;
  EXPECT_EQ(glyph_pixels, 22u * 16u);
  EXPECT_EQ(frame_hash(got), 10384341239505028592ull) << frame_hash(got);
  destroy_render_view(view);
}

}  // namespace
