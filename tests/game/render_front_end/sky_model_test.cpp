// The sky geometry and its drawing, material binding and the material accessors, and model part
// drawing: the level of detail, the groups of the record's material, and damaged part data
// refused with one log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "sdk/d3d/d3d_resource.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/movie_path.h"
#include "game/render_front_end/render_passes.h"
#include "game/render_front_end/ssh_target.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "runtime/guest_cpu.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

class SkyModel : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    render_globals().d3d_device = dev_;
    plant(FLOAT_ZERO_ADDR, 0.0f);
    plant(FLOAT_ONE_ADDR, 1.0f);
    plant(FLOAT_HALF_ADDR, 0.5f);
    plant(FLOAT_EPSILON_ADDR, 1e-6f);
    plant(FLOAT_MINUS_ONE_ADDR, -1.0f);
    plant(DEG_TO_RAD_ADDR, static_cast<float>(SPRITE_ANGLE_SCALE));
  }
  uint32_t view() {
    const uint32_t v = frame_.alloc(sizeof(RenderView));
    std::memset(g2h(v), 0, sizeof(RenderView));
    const int32_t vp[4] = {0, 0, 640, 480};
    std::memcpy(render_view_at(v).viewport, vp, 16);
    return v;
  }
  GuestStackFrame frame_;
};

Vec3 at(uint32_t vertex) { return guest_read<Vec3>(vertex); }

// Grid corners, fade at the rim and inside, and the cell order.
TEST_F(SkyModel, LayerGrid) {
  const uint32_t v = frame_.alloc(24 * SKC_VERTICES);
  skc_fill(v);
  const float r = static_cast<float>(SKC_RADIUS);
  auto vertex = [&](int32_t i, int32_t j) {
    const uint32_t one = frame_.alloc(24);
    skc_vertex(one, i, j);
    return one;
  };
  EXPECT_EQ(at(vertex(0, 0)).x, -r);
  EXPECT_EQ(at(vertex(0, 0)).y, -12.7f);
  EXPECT_NEAR(at(vertex(9, 9)).z, 9 * SKC_SPACING - SKC_RADIUS, 1e-4);
  EXPECT_EQ(guest_read<uint32_t>(vertex(0, 0) + 12), 0x00FFFFFFu);  // the corner: faded out
  // (4, 4) and (5, 5) lie 11.1 from the centre: opaque.
  EXPECT_EQ(guest_read<uint32_t>(vertex(4, 4) + 12), 0xFFFFFFFFu);
  // The first triangle of cell (0, 0): (0, 1), (1, 0), (0, 0).
  for (auto [k, i, j] : {std::tuple{0, 0, 1}, std::tuple{1, 1, 0}, std::tuple{2, 0, 0}}) {
    EXPECT_EQ(std::memcmp(g2h(v + 24 * k), g2h(vertex(i, j)), 24), 0) << k;
  }
  EXPECT_EQ(std::memcmp(g2h(v + 24 * (SKC_VERTICES - 1)), g2h(vertex(9, 8)), 24), 0);
}

// Each triangle takes eight draws of stream 2 in the order three floats (direction), one float
// (distance), four integers (colour: base q1 mod 170 plus q2..q4 mod 68 for green, red, blue); it
// is a right triangle with legs of 12 across its direction.
TEST_F(SkyModel, FieldTriangles) {
  plant(RANDOM_A_ADDR, 0u);
  plant(RANDOM_B_ADDR, 0u);
  plant(RANDOM_K_ADDR, 339u);
  plant(RANDOM_SCALE_B_ADDR, 0x1p-31f);
  plant(RANDOM_COUNTER_2_ADDR, 0u);
  const uint32_t v = frame_.alloc(24 * 7);
  std::memset(g2h(v), 0xEE, 24 * 7);
  spc_fill(v, 8);  // two triangles
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), 16u);
  std::vector<uint32_t> colours;
  plant(RANDOM_COUNTER_2_ADDR, 0u);
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 4; ++i) random_float_d();
    uint32_t q[4];
    for (uint32_t& x : q) x = random_int_b();
    const uint32_t base = q[0] % 170;
    colours.push_back(0xFF000000u | (base + q[2] % 68) << 16 | (base + q[1] % 68) << 8 | (base + q[3] % 68));
  }
  EXPECT_EQ(guest_read<uint32_t>(v + 24 * 6), 0xEEEEEEEEu);
  for (int t = 0; t < 2; ++t) {
    const uint32_t a = v + 72 * t;
    const Vec3 p = at(a), q = at(a + 24), s = at(a + 48);
    const float d1[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, d2[3] = {s.x - q.x, s.y - q.y, s.z - q.z};
    EXPECT_NEAR(std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]), 12.0, 1e-3);
    EXPECT_NEAR(std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]), 12.0, 1e-3);
    EXPECT_NEAR(d1[0] * p.x + d1[1] * p.y + d1[2] * p.z, 0.0, 1e-2);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), SPC_RADIUS_BASE + SPC_RADIUS_SPREAD, 0.01);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(guest_read<uint32_t>(a + 24 * k + 12), colours[t]);
  }
}

// A field or a layer without its buffer, or a handle of another type, is not drawn: one log line
// each.
TEST_F(SkyModel, SkyRefusesWhatItCannotDraw) {
  const uint32_t h = spc(), v = view();
  const uint32_t from = put();
  for (uint32_t handle : {h, texture(8, 8), 0x00150009u}) {
    LogCapture log;
    sky_draw_background(handle, v);
    EXPECT_EQ(log.count("[RENDER] sky field"), 1u) << std::hex << handle;
  }
  EXPECT_EQ(put(), from);
  const uint32_t layer = alloc_resource_slot(SKC_TYPE);
  SkyLayer& l = guest_ref<SkyLayer>(resource_record(layer));
  const uint32_t buffer = l.vertex_buffer;
  l.material = material(0);
  l.vertex_buffer = 0;
  const uint32_t layers_from = put();
  for (uint32_t handle : {layer, texture(8, 8), (SKC_TYPE << 16) | 9u}) {
    LogCapture log;
    sky_draw_layers(handle, v);
    EXPECT_EQ(log.count("[RENDER] sky layer"), 1u) << std::hex << handle;
  }
  EXPECT_EQ(put(), layers_from);
  l.vertex_buffer = buffer;
}

// The layer's scroll vector follows the eye (3, 5, 7): (30 s, 70 s, 10), flipped the first
// component mirrored; the layer leaves stage 0 linear with anisotropy 1.
TEST_F(SkyModel, LayerScrollAndFilters) {
  const uint32_t mat = material(0);
  const uint32_t layer = alloc_resource_slot(SKC_TYPE);
  SkyLayer& l = guest_ref<SkyLayer>(resource_record(layer));
  l.material = mat;
  l.vertex_buffer = d3d_create_vertex_buffer(24 * SKC_VERTICES);
  const uint32_t v = view();
  render_view_at(v).eye = {3, 5, 7};
  const float s = static_cast<float>(SKY_PARALLAX_SCALE);
  const MaterialResource& m = guest_ref<MaterialResource>(resource_record(mat));
  for (uint32_t flipped : {0u, 1u}) {
    l.flags = flipped;
    const uint32_t from = put();
    sky_draw_layers(layer, v);
    const float u = 10.0f * (3.0f * s);
    EXPECT_FLOAT_EQ(m.stage_anim[0][0], flipped ? static_cast<float>(SCROLL_MIRROR_BASE) - u : u);
    EXPECT_FLOAT_EQ(m.stage_anim[0][1], 10.0f * (7.0f * s));
    EXPECT_EQ(m.stage_anim[0][2], 10.0f);
    // The layer's reference starts its scroll one second before the view's time: the texture
    // matrix its draw sends is moved by the fraction of one second's scroll in u and in v.
    double whole;
    for (const float f : {m.stage_anim[0][0], m.stage_anim[0][1]}) {
      const uint32_t want = std::bit_cast<uint32_t>(static_cast<float>(std::modf(f * 1.0, &whole)));
      bool sent = false;
      for (uint32_t at = from; at < put(); at += 4) sent = sent || guest_read<uint32_t>(at) == want;
      EXPECT_TRUE(sent) << f << " " << flipped;
    }
    const RenderGlobals& g = render_globals();
    EXPECT_EQ(g.stage_states[0][3], 2u);
    EXPECT_EQ(g.stage_states[0][4], 2u);
    EXPECT_EQ(g.stage_states[0][8], 1u);
  }
}

// Blending by flags, the skipped second binding, the tint's pending rebind, fog.
TEST_F(SkyModel, MaterialBinding) {
  const uint32_t additive = material(0x01 | 0x80), plain = material(0x01);
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  const RenderGlobals& g = render_globals();
  guest_write<uint32_t>(ref, additive);
  bind_draw_resource(ref, 0);
  EXPECT_EQ(g.render_states[59], 1u);
  EXPECT_EQ(g.render_states[62], 0x302u);
  EXPECT_EQ(g.render_states[63], 1u);
  const uint32_t from = put();
  const uint32_t dirty = dev().dirty;
  bind_draw_resource(ref, 0);  // the same untinted material: nothing new
  EXPECT_EQ(put(), from);
  EXPECT_EQ(dev().dirty, dirty);
  guest_write<uint32_t>(ref, plain);
  bind_draw_resource(ref, 0);
  EXPECT_EQ(g.render_states[63], 0x303u);
  guest_write<uint32_t>(ref + 4, 1);
  guest_write<float>(ref + 32, 0.5f);
  bind_draw_resource(ref, 0);
  EXPECT_EQ(material_rebind_pending(), 1u);
  EXPECT_EQ(g.render_states[148] >> 24, 128u);
  EXPECT_EQ(g.stage_states[1][16], 4u);
  // Fog active: a null reference leaves fog on and culling 0x901.
  render_globals().fog_active = 1;
  bind_draw_resource(0, 0);
  EXPECT_EQ(g.render_states[92], 1u);
  EXPECT_EQ(g.render_states[147], 0x901u);
  EXPECT_EQ(material_rebind_pending(), 0u);
}

// A layer's animated texture shows the frame of the time since the reference's animation start
// (the view's time less that start; ten frames a second here, four frames in a loop); a layer
// without a texture leaves its stage with none, whatever the stage held.
TEST_F(SkyModel, LayerTexturesAnimateFromTheReferencesStart) {
  uint32_t objects[4], frames = crt_calloc(4, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    objects[i] = d3d_create_texture(4, 4, 1, 1, 0, 0x06, 3);
    guest_write<uint32_t>(frames + 4 * i, texture(4, 4, objects[i]));
  }
  const uint32_t animated = texture(4, 4);
  TextureResource& t = guest_ref<TextureResource>(resource_record(animated));
  t.frame_count = 4;
  t.frame_rate = 10.0f;
  t.frames = frames;
  const uint32_t mat = material(0x01);
  guest_ref<MaterialResource>(resource_record(mat)).stage_textures[0] = animated;
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef)), v = view();
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  guest_write<uint32_t>(ref, mat);
  struct Case {
    uint32_t start, time, frame;
  };
  for (const Case& c : {Case{1100, 1250, 1}, Case{0, 350, 3}, Case{300, 300, 0}, Case{50, 2260, 2}}) {
    guest_ref<MaterialRef>(ref).anim_start = c.start;
    render_view_at(v).time_stamp = c.time;
    bind_draw_resource(ref, v);
    EXPECT_EQ(render_globals().stage_texture[0], objects[c.frame]) << c.start << " " << c.time;
  }
  guest_write<uint32_t>(ref, material(0x01));  // no layer textures
  bind_draw_resource(ref, v);
  EXPECT_EQ(render_globals().stage_texture[0], 0u);
  EXPECT_EQ(render_globals().stage_texture[1], 0u);
  EXPECT_EQ(dev().textures[0], 0u);
  for (const uint32_t o : objects) d3d_release_resource(o);
}

// Each flag of a material moves its own render state and no other: blending (59), depth write
// (64), alpha reference (61), culling (147), fog while fog is active (92), additive destination
// factor (63); the source factor is 0x302 whatever the flags.
TEST_F(SkyModel, MaterialFlagsSetTheirRenderStates) {
  struct Case {
    uint32_t flags;
    uint32_t want[7];  // states 59, 64, 61, 147, 92, 62, 63
  };
  const Case cases[] = {
      {0x00, {0, 1, 3, 0x901, 1, 0x302, 0x303}}, {0x01, {1, 1, 3, 0x901, 1, 0x302, 0x303}},
      {0x02, {0, 0, 3, 0x901, 1, 0x302, 0x303}}, {0x08, {0, 1, 0x80, 0x901, 1, 0x302, 0x303}},
      {0x10, {0, 1, 3, 0, 1, 0x302, 0x303}},     {0x20, {0, 1, 3, 0x901, 0, 0x302, 0x303}},
      {0x80, {0, 1, 3, 0x901, 1, 0x302, 1}},     {0xBB, {1, 0, 0x80, 0, 0, 0x302, 1}},
  };
  const uint32_t states[7] = {59, 64, 61, 147, 92, 62, 63};
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  render_globals().fog_active = 1;
  for (const Case& c : cases) {
    guest_write<uint32_t>(ref, material(c.flags));
    bind_draw_resource(ref, 0);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(render_globals().render_states[states[i]], c.want[i])
          << std::hex << c.flags << " state " << std::dec << states[i];
  }
}

// The material's depth bias goes to its own state (149), one material's after another's; no
// material sets it to 0.
TEST_F(SkyModel, MaterialDepthBiasSetsItsState) {
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  for (const uint32_t bias : {7u, 0x40400000u}) {
    const uint32_t h = material(0x01);
    guest_ref<MaterialResource>(resource_record(h)).state_value = bias;
    guest_write<uint32_t>(ref, h);
    bind_draw_resource(ref, 0);
    EXPECT_EQ(render_globals().render_states[149], bias);
  }
  bind_draw_resource(0, 0);
  EXPECT_EQ(render_globals().render_states[149], 0u);
}

// Each layer's texture-coordinate word becomes its stage's index when it is a set number
// (0..0xFFFF) or one of the three generation modes; any other word leaves the stage's default
// (stage 0 set 0, stage 1 set 1).
TEST_F(SkyModel, TextureCoordinateWordsPickTheStageIndex) {
  struct Case {
    uint32_t words[2], want[2];
  };
  const Case cases[] = {
      {{5, 0x20000}, {5, 0x20000}}, {{0x10000, 0x30000}, {0x10000, 0x30000}},
      {{0x30000, 3}, {0x30000, 3}}, {{0x40000, 0x10001}, {0, 1}},
      {{0x20001, 0x50000}, {0, 1}}, {{0xFFFF, 0x30001}, {0xFFFF, 1}},
  };
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  for (const Case& c : cases) {
    const uint32_t h = material(0x01);
    MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
    m.texcoord_words[0] = c.words[0];
    m.texcoord_words[1] = c.words[1];
    std::memset(g2h(ref), 0, sizeof(MaterialRef));
    guest_write<uint32_t>(ref, h);
    bind_draw_resource(ref, 0);
    for (uint32_t stage = 0; stage < 2; ++stage)
      EXPECT_EQ(render_globals().stage_states[stage][28], c.want[stage])
          << std::hex << c.words[0] << " " << c.words[1] << " stage " << stage;
  }
}

// A material without the texture-factor flag loads the device material: its diffuse colour and
// opacity, white ambient, black specular with alpha 1, its emissive colour with alpha 1, power 0.
// One with the flag leaves the device material as it was.
TEST_F(SkyModel, DeviceMaterialTakesTheMaterialsColours) {
  const uint32_t h = material(0x01);
  MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
  m.diffuse[0] = 1.0f, m.diffuse[1] = 0.5f, m.diffuse[2] = 0.25f;
  m.opacity = 0.75f;
  m.emissive[0] = 0.125f, m.emissive[1] = 0.375f, m.emissive[2] = 0.625f;
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  guest_write<uint32_t>(ref, h);
  bind_draw_resource(ref, 0);
  const std::vector<float> want = {1, 0.5f, 0.25f, 0.75f, 1, 1, 1, 1, 0, 0, 0, 1, 0.125f, 0.375f, 0.625f, 1, 0};
  EXPECT_EQ(std::vector<float>(dev().material, dev().material + 17), want);
  guest_write<uint32_t>(ref, material(0x40));
  bind_draw_resource(ref, 0);
  EXPECT_EQ(std::vector<float>(dev().material, dev().material + 17), want);
}

// The tint of a faded reference: white for a white-factor or a suppressed material, else the
// diffuse colour, with the material's opacity in the alpha when it takes the factor. Each case's
// diffuse channels differ, so a swapped or wrong channel shows.
TEST_F(SkyModel, TintColourFollowsTheMaterialsFlags) {
  struct Case {
    uint32_t flags, options;
    float opacity;
    uint32_t want;
  };
  const Case cases[] = {
      {0x40 | 0x400, 0, 1.0f, 0x80FFFFFFu},  // white factor
      {0x01, 0x1, 1.0f, 0x80FFFFFFu},        // suppressed device material
      {0x01, 0, 1.0f, 0x80FF8040u},          // diffuse colour, fade alone in the alpha
      {0x40, 0, 0.5f, 0x40FF8040u},          // factor: opacity times fade
  };
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  for (const Case& c : cases) {
    const uint32_t h = material(c.flags, c.options);
    MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
    m.diffuse[0] = 1.0f, m.diffuse[1] = 0.5f, m.diffuse[2] = 0.25f;
    m.opacity = c.opacity;
    std::memset(g2h(ref), 0, sizeof(MaterialRef));
    guest_write<uint32_t>(ref, h);
    guest_write<uint32_t>(ref + 4, 1);
    guest_write<float>(ref + 32, 0.5f);
    bind_draw_resource(ref, 0);
    EXPECT_EQ(render_globals().render_states[148], c.want) << std::hex << c.flags;
    EXPECT_EQ(render_globals().stage_states[1][21], 0u) << std::hex << c.flags;  // no texture transform
  }
}

// A layer whose coordinates are generated from the view's orientation gets its texture matrix from
// that rotation: the first two rows scaled by 0.5 and -0.5 into u and v, centred at 0.5.
TEST_F(SkyModel, ProjectedLayerTakesItsMatrixFromTheViewsOrientation) {
  const uint32_t mat = material(0);
  guest_ref<MaterialResource>(resource_record(mat)).stage_words[0] = 0x80000000u;  // projected
  const uint32_t ref = frame_.alloc(sizeof(MaterialRef));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  guest_write<uint32_t>(ref, mat);
  const uint32_t v = view();
  render_view_at(v).orientation = Mat3{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
  bind_draw_resource(ref, v);
  const float(&t)[16] = dev().transforms[2];  // texture stage 0
  const float want[16] = {0, 0, 1, 0, 0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], want[i]) << i;
  // The direction (0, 1, 0) maps to u = 1.0 (along the first row) and v = 0.5.
  EXPECT_EQ(t[4] + t[12], 1.0f);
  EXPECT_EQ(t[5] + t[13], 0.5f);
}

TEST_F(SkyModel, MaterialAccessors) {
  const uint32_t mat = material(0), tex = texture(4, 4);
  const int32_t refs = resource_ref_count(tex);
  material_set_texture(mat, 0, tex);
  EXPECT_EQ(resource_ref_count(tex), refs + 1);
  material_set_texture(mat, 0, tex);
  EXPECT_EQ(resource_ref_count(tex), refs + 1);
  EXPECT_EQ(material_get_texture(mat, 0), tex);
  // Each of the four stages keeps its own texture.
  const uint32_t other = texture(8, 8);
  for (uint32_t slot = 1; slot < 4; ++slot) {
    material_set_texture(mat, slot, other);
    EXPECT_EQ(material_get_texture(mat, slot), other) << slot;
    EXPECT_EQ(material_get_texture(mat, 0), tex) << slot;
    material_set_texture(mat, slot, 0);
  }
  material_set_texture(mat, 0, 0);
  EXPECT_EQ(resource_ref_count(tex), refs);
  EXPECT_EQ(material_get_texture(mat, 0), 0u);
  material_set_texture(0x01000002u, 0, tex);  // does not resolve: nothing taken
  EXPECT_EQ(resource_ref_count(tex), refs);
  EXPECT_EQ(material_get_texture(0x01000002u, 1), 0u);
  material_set_alpha(mat, std::bit_cast<uint32_t>(0.25f));
  EXPECT_EQ(guest_ref<MaterialResource>(resource_record(mat)).opacity, 0.25f);
}

// A model of one part on a static mesh: G groups per level, each of one triangle.
class ModelParts : public SkyModel {
 protected:
  void SetUp() override {
    SkyModel::SetUp();
    view_ = view();
    material_ = material(0);
    mesh_ = alloc_resource_slot(MSH_TYPE);
    MeshResource& m = guest_ref<MeshResource>(resource_record(mesh_));
    m.mesh_flags = 0;
    m.mesh_info_a = 1;  // one group per level
    m.mesh_info_b = 2;
    m.part_count = 2;
    m.mesh_info_words[0] = std::bit_cast<uint32_t>(10.0f);
    m.mesh_info_words[1] = std::bit_cast<uint32_t>(20.0f);
    const uint32_t indices = frame_.alloc(8);
    guest_write<uint16_t>(indices, 0);
    guest_write<uint16_t>(indices + 2, 1);
    guest_write<uint16_t>(indices + 4, 2);
    m.parts = frame_.alloc(2 * sizeof(MeshPart));
    for (uint32_t g = 0; g < 2; ++g)
      guest_ref<MeshPart>(m.parts + 24 * g) = {0, 0, 0, 3, 3, indices};
    model_ = model();
    ModelInstance& inst = guest_ref<ModelInstance>(resource_record(model_));
    inst.head.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    inst.part_count = 1;
    inst.parts = frame_.alloc(sizeof(InstancePart));
    std::memset(g2h(inst.parts), 0, sizeof(InstancePart));
    InstancePart& p = part();
    p.mesh = mesh_;
    p.slot_count = 1;
    p.slots[0].material = material_;
    inst.materials[0].material = material_;
    record_ = frame_.alloc(sizeof(RenderListRecord));
    std::memset(g2h(record_), 0, sizeof(RenderListRecord));
    RenderListRecord& r = render_record_at(record_);
    r.instance = model_;
    r.definition = material_;
  }
  InstancePart& part() { return guest_ref<InstancePart>(guest_ref<ModelInstance>(resource_record(model_)).parts); }
  // Draws the record at `depth`; the push-buffer words written.
  uint32_t draw(float depth) {
    render_record_at(record_).depth = depth;
    const uint32_t from = put();
    model_draw_parts(view_, record_);
    return put() - from;
  }
  uint32_t material_ = 0, mesh_ = 0, model_ = 0, record_ = 0, view_ = 0;
};

// Thresholds 10 and 20: depth 15 selects level 1, depth 25 level 2 (past the two groups: skipped);
// a first threshold below zero keeps level 0.
TEST_F(ModelParts, LevelOfDetail) {
  const uint32_t m = resource_record(mesh_);
  EXPECT_EQ(model_part_level(m, 5.0f), 0u);
  EXPECT_EQ(model_part_level(m, 15.0f), 1u);
  EXPECT_EQ(model_part_level(m, 25.0f), 2u);
  guest_ref<MeshResource>(m).mesh_info_words[0] = std::bit_cast<uint32_t>(-1.0f);
  EXPECT_EQ(model_part_level(m, 25.0f), 0u);
  guest_ref<MeshResource>(m).mesh_info_b = 0;
  EXPECT_EQ(model_part_level(m, 25.0f), 0u);
  // A level count above four reads the four thresholds only: level 4 at most, whatever the mesh's
  // other words hold (here a bounding box away from the origin).
  for (uint32_t i = 0; i < 4; ++i) guest_ref<MeshResource>(m).mesh_info_words[i] = std::bit_cast<uint32_t>(1.0f + i);
  guest_ref<MeshResource>(m).bounds = {{6, 7, 8}, {9, 10, 11}};
  guest_ref<MeshResource>(m).mesh_info_b = 6;
  EXPECT_EQ(model_part_level(m, 100.0f), 4u);
}

// Damaged part data is refused with one log line and draws nothing; sound data draws.
TEST_F(ModelParts, DamagedPartsAreRefused) {
  draw(1.0f);  // the first draw sends every state once
  EXPECT_GT(draw(1.0f), 0u);
  struct Case {
    int32_t refs;
    int32_t groups;
    const char* line;
  } cases[] = {{9, 2, "material references (at most 8)"}, {-1, 2, "material references (at most 8)"},
               {2, 1, "past the mesh's 1 groups"}};
  const uint32_t other = material(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    part().slot_count = c.refs;
    // Only the last reference is of the record's material.
    for (int32_t k = 0; k < c.refs && k < 8; ++k) part().slots[k].material = k + 1 == c.refs ? material_ : other;
    guest_ref<MeshResource>(resource_record(mesh_)).part_count = c.groups;
    LogCapture log;
    const uint32_t before = dev().put;
    model_draw_parts(view_, record_);
    EXPECT_EQ(log.count(c.line), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
    // Nothing but the bracket's states: no draw of a damaged group.
    EXPECT_LT(dev().put - before, 64u);
    model_parts_reset();
  }
  // A material index at or past the end of the instance's table is refused before the table is read.
  for (const uint32_t index : {uint32_t(MODEL_MATERIALS), uint32_t(MODEL_MATERIALS) + 5}) {
    render_record_at(record_).sub_index = index;
    LogCapture log;
    const uint32_t before = dev().put;
    model_draw_parts(view_, record_);
    EXPECT_EQ(log.count("material index " + std::to_string(index) + " out of range"), 1u);
    EXPECT_EQ(dev().put, before);
    model_parts_reset();
  }
}

// Only the instance's part count of parts draw: a sound part planted just past the count is not
// drawn until the count takes it in.
TEST_F(ModelParts, APartPastTheCountIsNotDrawn) {
  ModelInstance& inst = guest_ref<ModelInstance>(resource_record(model_));
  const uint32_t parts = frame_.alloc(2 * sizeof(InstancePart));
  for (uint32_t k = 0; k < 2; ++k)
    std::memcpy(g2h(parts + k * sizeof(InstancePart)), g2h(inst.parts), sizeof(InstancePart));
  inst.parts = parts;
  draw(1.0f);
  const uint32_t one = draw(1.0f);
  inst.part_count = 2;
  EXPECT_GT(draw(1.0f), one);
  inst.part_count = 1;
  EXPECT_EQ(draw(1.0f), one);
}

// The references of another material are skipped; a hidden part is skipped, and so is a part of a
// deformable mesh without its deformation arrays.
TEST_F(ModelParts, OnlyTheRecordsMaterialDraws) {
  draw(1.0f);
  const uint32_t drawn = draw(1.0f);
  part().slots[0].material = material(0x1);
  EXPECT_LT(draw(1.0f), drawn);
  part().slots[0].material = material_;
  part().part_flags = PART_HIDDEN;
  EXPECT_LT(draw(1.0f), drawn);
  // A part of a deformable mesh draws only once its deformation arrays are made.
  part().part_flags = 0;
  MeshResource& m = guest_ref<MeshResource>(resource_record(mesh_));
  m.mesh_flags = 1;  // deformable
  m.vertex_count = 3;
  const uint32_t skipped = draw(1.0f);
  EXPECT_LT(skipped, drawn);
  model_part_alloc(resource_record(model_), 0);
  EXPECT_GT(draw(1.0f), skipped);
  model_free_part(resource_record(model_), 0);
}

// The draw binds the instance's material reference the record names (its sub-index): with an
// additive blending material at that index and plain ones at the others, blending is on with the
// additive destination factor; swapped, it is off.
TEST_F(ModelParts, TheRecordsMaterialReferenceIsBound) {
  const uint32_t additive = material(0x01 | 0x80), plain = material(0);
  ModelInstance& inst = guest_ref<ModelInstance>(resource_record(model_));
  const RenderGlobals& g = render_globals();
  for (const uint32_t index : {0u, 3u}) {
    for (const bool named_additive : {true, false}) {
      for (uint32_t k = 0; k < 4; ++k) inst.materials[k].material = (k == index) == named_additive ? additive : plain;
      render_record_at(record_).sub_index = index;
      draw(1.0f);
      EXPECT_EQ(g.render_states[59], named_additive ? 1u : 0u) << index;
      EXPECT_EQ(g.render_states[63], named_additive ? 1u : 0x303u) << index;
    }
  }
}

// The main pass of a turned, moved instance: constant 0x65 holds the direction (-1, -1, 1),
// normalised, in the part's model axes (its dot products with the world matrix's rows, the
// rotation's columns), 0x64 the material's alpha in w and 0x66 the fixed (0, 1, 2, 0.5); stage 0's
// states 15 and 19 end at 0, fog table mode at 3.
TEST_F(ModelParts, MainPassConstantsAndStates) {
  const float R[3][3] = {{0, 0.6f, 0.8f}, {1, 0, 0}, {0, 0.8f, -0.6f}};
  ModelInstance& inst = guest_ref<ModelInstance>(resource_record(model_));
  inst.head.rotation = {{{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}}};
  inst.head.position = {30, -20, 10};
  MaterialResource& m = guest_ref<MaterialResource>(resource_record(material_));
  m.opacity = 0.75f;
  m.material_options = 0x2;  // no outline pass: the constants stay as the main pass left them
  texture_stage_state_set(0, 15, 5);
  texture_stage_state_set(0, 19, 6);
  draw(1.0f);
  const float d = 1.0f / std::sqrt(3.0f), D[3] = {-d, -d, d};
  const float* c65 = dev().vs_constants[0x65];
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(c65[r], D[0] * R[0][r] + D[1] * R[1][r] + D[2] * R[2][r], 1e-6) << r;
  EXPECT_EQ(c65[3], 0.0f);
  EXPECT_EQ(dev().vs_constants[0x64][3], 0.75f);
  EXPECT_EQ((std::vector<float>(dev().vs_constants[0x66], dev().vs_constants[0x66] + 4)),
            (std::vector<float>{0, 1, 2, 0.5f}));
  const RenderGlobals& g = render_globals();
  EXPECT_EQ(g.stage_states[0][15], 0u);
  EXPECT_EQ(g.stage_states[0][19], 0u);
  EXPECT_EQ(g.render_states[93], 3u);
  EXPECT_EQ(g.format_switch, 1u);
}

// The second (outline) pass changes render states 57 and 147 and state 12 of stages 0 and 1 for its
// draw and gives back what they held: after a draw with it the four hold what a draw without it
// (bit 0x2 of the material's options) leaves.
TEST_F(ModelParts, OutlinePassGivesBackItsStates) {
  const RenderGlobals& g = render_globals();
  auto drawn_states = [&](uint32_t options) {
    render_state_set(57, 0x207);
    render_state_set(147, 0x905);
    texture_stage_state_set(0, 12, 6);
    texture_stage_state_set(1, 12, 7);
    guest_ref<MaterialResource>(resource_record(material_)).material_options = options;
    const uint32_t words = draw(1.0f);  // depth 1 under a view of distance scale 0: below the limit
    return std::pair{words, std::vector<uint32_t>{g.render_states[57], g.render_states[147], g.stage_states[0][12],
                                                  g.stage_states[1][12]}};
  };
  draw(1.0f);  // the first draw binds the material and sends every state once
  const auto [plain_words, plain] = drawn_states(0x2);
  const auto [outlined_words, outlined] = drawn_states(0);
  EXPECT_GT(outlined_words, plain_words);  // the outline drew
  EXPECT_EQ(outlined, plain);
  EXPECT_NE(outlined[0], 0x201u);
  EXPECT_NE(outlined[1], 0x900u);
}

// The shadow-texture path: blending on and stage 0 unbound at its start; a group whose material's
// first texture is flagged 0x1 binds that texture with alpha operation 4, any other group draws with
// operation 3 and leaves stage 0 as the last flagged group left it; a hidden part still draws.
TEST_F(ModelParts, AlphaPathBindsOnlyFlaggedTextures) {
  const uint32_t flagged_object = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  const uint32_t plain_object = d3d_create_texture(4, 4, 1, 1, 0, 0x06, 3);
  const uint32_t flagged = texture(8, 8, flagged_object, 0x1), plain = texture(4, 4, plain_object, 0);
  const uint32_t second = material(0);
  const RenderGlobals& g = render_globals();
  // Low guest memory holds a pattern: a texture record read from near address 0 would bind it.
  std::vector<uint8_t> low(64);
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(i * 11 + 3);
  std::vector<uint8_t> kept(low.size());
  std::memcpy(kept.data(), g2h(0), kept.size());
  std::memcpy(g2h(0), low.data(), low.size());
  struct Case {
    uint32_t first, second;  // the first texture of each group's material (second 0: one group)
    uint32_t part_flags;
    uint32_t stage0, alpha_op;  // what stage 0 holds after the draw
  } cases[] = {{0, 0, 0, 0, 3},
               {flagged, 0, 0, flagged_object, 4},
               {flagged, plain, 0, flagged_object, 3},
               {plain, 0, 0, 0, 3},
               {flagged, 0, PART_HIDDEN, flagged_object, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second << " flags " << c.part_flags);
    guest_ref<MaterialResource>(resource_record(material_)).stage_textures[0] = c.first;
    guest_ref<MaterialResource>(resource_record(second)).stage_textures[0] = c.second;
    part().slot_count = c.second ? 2 : 1;
    part().slots[1].material = second;
    part().part_flags = c.part_flags;
    render_state_set_texture_stage(resource_record(plain), 0);  // left bound by an earlier draw
    render_state_set(59, 0);
    const uint32_t before = dev().put;
    model_draw_parts_alpha(model_);
    EXPECT_GT(dev().put, before);
    EXPECT_EQ(g.stage_texture[0], c.stage0);
    EXPECT_EQ(g.stage_states[0][16], c.alpha_op);
    EXPECT_EQ((std::vector<uint32_t>{g.stage_states[0][12], g.stage_states[0][18], g.stage_states[0][19]}),
              (std::vector<uint32_t>{3, 2, 3}));
    EXPECT_EQ(g.render_states[59], 1u);
  }
  const bool low_kept = std::memcmp(g2h(0), low.data(), low.size()) == 0;
  std::memcpy(g2h(0), kept.data(), kept.size());
  EXPECT_TRUE(low_kept);
  render_state_set_texture_stage(0, 0);
  d3d_release_resource(flagged_object);
  d3d_release_resource(plain_object);
}

// A deformable part streams its group from the group's first vertex on: the deformed points and
// normals and the mesh's texture coordinates of vertices 2 to 4, through the record draw and the
// plain walk alike.
TEST_F(ModelParts, DeformablePartStreamsItsGroupFromItsFirstVertex) {
  MeshResource& m = guest_ref<MeshResource>(resource_record(mesh_));
  m.mesh_flags = 1;  // deformable
  m.vertex_count = 6;
  m.vertex_uvs = frame_.alloc(8 * 6);
  guest_ref<MeshPart>(m.parts).first_vertex = 2;
  vertex_streams_init();
  model_part_alloc(resource_record(model_), 0);
  ASSERT_NE(part().skin_positions, 0u);
  for (uint32_t v = 0; v < 6; ++v) {
    guest_write<Vec3>(part().skin_positions + 12 * v, Vec3{1.0f + v, -2.0f * v, 0.5f + v});
    guest_write<Vec3>(part().skin_normals + 12 * v, Vec3{0.0f, 1.0f, -0.25f * v});
    guest_write<float>(m.vertex_uvs + 8 * v, 10.0f + v);
    guest_write<float>(m.vertex_uvs + 8 * v + 4, -1.0f - v);
  }
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    GuestStackFrame f;
    const uint32_t next = vertex_stream_alloc(1, 0, f.alloc(4));
    ASSERT_NE(next, 0u);
    if (plain) model_draw_parts_plain(model_);
    else draw(1.0f);
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t out = next + 32 * i;
      EXPECT_EQ(guest_read<float>(out), 3.0f + i) << i;
      EXPECT_EQ(guest_read<float>(out + 4), -4.0f - 2.0f * i) << i;
      EXPECT_EQ(guest_read<float>(out + 20), -0.5f - 0.25f * i) << i;
      EXPECT_EQ(guest_read<float>(out + 24), 12.0f + i) << i;
      EXPECT_EQ(guest_read<float>(out + 28), -3.0f - i) << i;
    }
  }
  model_free_part(resource_record(model_), 0);
  vertex_streams_release();
}

// Allocating the deformation arrays twice frees the first pair; freeing clears both.
TEST_F(ModelParts, DeformationArrays) {
  guest_ref<MeshResource>(resource_record(mesh_)).mesh_flags = 1;
  guest_ref<MeshResource>(resource_record(mesh_)).vertex_count = 3;
  const uint32_t payload = resource_record(model_);
  model_part_alloc(payload, 0);
  const uint32_t first = part().skin_positions;
  ASSERT_NE(first, 0u);
  ASSERT_NE(part().skin_normals, 0u);
  model_part_alloc(payload, 0);
  EXPECT_NE(part().skin_positions, 0u);
  model_free_part(payload, 0);
  EXPECT_EQ(part().skin_positions, 0u);
  EXPECT_EQ(part().skin_normals, 0u);
  // The freed block is served again: the first pair was given back, not lost.
  const uint32_t again = crt_calloc(3, 12);
  EXPECT_EQ(again, first);
  crt_free(again);
  // Arrays the heap cannot give: both pointers stay null (no half pair), with one log line.
  model_part_alloc(payload, 0);
  ASSERT_NE(part().skin_positions, 0u);
  guest_ref<MeshResource>(resource_record(mesh_)).vertex_count = 0x08000000;  // 1.5 GB each
  LogCapture log;
  model_part_alloc(payload, 0);
  EXPECT_EQ(part().skin_positions, 0u);
  EXPECT_EQ(part().skin_normals, 0u);
  EXPECT_EQ(log.count("deformation arrays"), 1u);
}

}  // namespace

namespace {

// The off-screen target: material B shows the 512 x 512 render target through its texture
// resource; the release gives all three resources back.
TEST_F(SkyModel, OffScreenTarget) {
  ssh_target_create();
  const SshTarget t = ssh_target();
  ASSERT_EQ(t.ready, 1u);
  EXPECT_EQ(material_get_texture(t.material_b, 0), t.texture_resource);
  const TextureResource& tr = guest_ref<TextureResource>(resource_record(t.texture_resource));
  EXPECT_EQ(tr.texture, t.texture);
  EXPECT_EQ(tr.width, 512u);
  EXPECT_EQ(tr.height, 512u);
  EXPECT_EQ(tr.level_count, 1u);
  EXPECT_EQ(tr.data_bytes, 0x100000u);
  const D3dResource* target = d3d_resource(t.texture, D3D_RES_TEXTURE);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->format, 6u);  // A8R8G8B8
  EXPECT_EQ(target->width, 512u);
  EXPECT_EQ(target->height, 512u);
  EXPECT_EQ(target->levels, 1u);  // a render target has no mip chain
  EXPECT_EQ(tr.flags, 0x221u);
  // Each of the three is found by its whole name (the names a package's records would use).
  for (const auto& [type, name, handle] :
       {std::tuple{MTL_TYPE, "ssh_target_a", t.material_a}, std::tuple{MTL_TYPE, "ssh_target_b", t.material_b},
        std::tuple{TXR_TYPE, "ssh_target0", t.texture_resource}}) {
    const uint32_t text = frame_.alloc(32);
    std::memcpy(g2h(text), name, std::strlen(name) + 1);
    EXPECT_EQ(find_resource_by_name(type, text, 0), handle) << name;
  }
  // Material A draws into the target in black, material B shows it in white; each with its own
  // flags, layer 0 blend mode and depth bias.
  struct Expected {
    uint32_t handle;
    float colour;
    uint32_t flags, blend_mode, depth_bias;
  };
  for (const Expected& e : {Expected{t.material_a, 0.0f, 0x62u, 1u, 0u}, Expected{t.material_b, 1.0f, 0x43u, 3u, 4u}}) {
    const MaterialResource& m = guest_ref<MaterialResource>(resource_record(e.handle));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(m.diffuse[i], e.colour) << std::hex << e.handle << " channel " << i;
      EXPECT_EQ(m.emissive[i], 0.0f) << std::hex << e.handle << " channel " << i;
    }
    EXPECT_EQ(m.opacity, 1.0f) << std::hex << e.handle;
    EXPECT_EQ(m.material_flags, e.flags) << std::hex << e.handle;
    EXPECT_EQ(m.stage_words[0], e.blend_mode) << std::hex << e.handle;
    EXPECT_EQ(m.state_value, e.depth_bias) << std::hex << e.handle;
    // Neither suppresses the device material nor is translucent.
    EXPECT_EQ((std::vector<uint32_t>{m.material_options, m.translucent, m.extra_a}), (std::vector<uint32_t>{0, 0, 0}))
        << std::hex << e.handle;
  }
  ssh_target_release();
  EXPECT_EQ(ssh_target().ready, 0u);
  for (uint32_t h : {t.material_a, t.material_b, t.texture_resource}) EXPECT_EQ(resource_ref_count(h), 0) << std::hex << h;
}

// A creation that fails part way (no material type: the resource manager is not started) gives
// its 1 MB target back: failing many times over leaves room for the target.
using OffScreenTargetAlone = D3dTest;
TEST_F(OffScreenTargetAlone, FailedCreationsHoldNothing) {
  for (int i = 0; i < 64; ++i) {
    ssh_target_create();
    ASSERT_EQ(ssh_target().ready, 0u);
    ssh_target_release();
  }
  const uint32_t room = d3d_create_texture(512, 512, 1, 1, 1, 6, 3);
  EXPECT_NE(room, 0u);
  d3d_release_resource(room);
}

// The movie path: the base folder alone for no name, else both folders and the name, each folder
// ending with its own separator as the package paths take them (no separator doubled); a path
// longer than the caller's room is cut inside it.
TEST_F(SkyModel, MoviePath) {
  const std::string base = "d:\\media\\pak\\", sub = "pc\\";
  std::memcpy(g2h(resource_base_dir()), base.c_str(), base.size() + 1);
  std::memcpy(g2h(resource_sub_dir()), sub.c_str(), sub.size() + 1);
  const uint32_t out = frame_.alloc(MOVIE_PATH_BYTES + 16);
  std::memset(g2h(out), '#', MOVIE_PATH_BYTES + 16);
  movie_build_path(out, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(out))), base);
  const uint32_t name = frame_.alloc(400);
  std::memcpy(g2h(name), "intro", 6);
  movie_build_path(out, name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(out))), "d:\\media\\pak\\pc\\movies\\intro");
  std::memset(g2h(name), 'n', 399);
  guest_write<uint8_t>(name + 399, 0);
  LogCapture log;
  movie_build_path(out, name);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(g2h(out))), MOVIE_PATH_BYTES - 1);
  for (uint32_t i = MOVIE_PATH_BYTES; i < MOVIE_PATH_BYTES + 16; ++i) EXPECT_EQ(guest_read<uint8_t>(out + i), '#');
  // The line gives the whole path's length and the length it was cut to.
  const size_t whole = (base + sub + "movies\\").size() + 399;
  EXPECT_EQ(
      log.count("movie path of " + std::to_string(whole) + " bytes cut to " + std::to_string(MOVIE_PATH_BYTES - 1)),
      1u);
  // At the edge: a path of 259 characters fits with its zero; one of 260 is cut and logged.
  const size_t prefix = (base + sub + "movies\\").size();
  for (const auto& [total, cut] : {std::pair{MOVIE_PATH_BYTES - 1, false}, std::pair{MOVIE_PATH_BYTES, true}}) {
    const size_t length = total - prefix;
    std::memset(g2h(name), 'm', length);
    guest_write<uint8_t>(name + static_cast<uint32_t>(length), 0);
    LogCapture edge;
    movie_build_path(out, name);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(g2h(out))), MOVIE_PATH_BYTES - 1) << total;
    EXPECT_EQ(edge.count("movie path"), cut ? 1u : 0u) << total;
  }
}

}  // namespace

namespace {

// The 2-D set-up sends nothing the second time; the re-send always sends its list.
TEST_F(SkyModel, PassSetUps) {
  // The 2-D begin's states, each first holding another value: blend on, depth write off, depth
  // test always, fog and lighting off, stage 0 modulating, stages 0 and 1 reading coordinate sets
  // 0 and 1, the pre-transformed vertex format.
  const uint32_t states[][2] = {{59, 1}, {64, 0}, {57, 0x207}, {92, 0}, {102, 0}};
  const uint32_t stage_words[][3] = {{0, 12, 4}, {0, 28, 0}, {1, 28, 1}};
  for (const auto& st : states) render_state_set(st[0], 0x66);
  for (const auto& st : stage_words) texture_stage_state_set(st[0], st[1], 0x66);
  render_2d_begin();
  for (const auto& st : states) EXPECT_EQ(render_globals().render_states[st[0]], st[1]) << st[0];
  for (const auto& st : stage_words)
    EXPECT_EQ(render_globals().stage_states[st[0]][st[1]], st[2]) << st[0] << " " << st[1];
  EXPECT_EQ(render_globals().vertex_shader_cache, 0x144u);
  uint32_t from = put();
  dev().dirty = 0;
  render_2d_begin();
  EXPECT_EQ(put(), from);
  EXPECT_EQ(dev().dirty, 0u);
  EXPECT_EQ(render_globals().render_states[57], 0x207u);
  render_2d_end();
  EXPECT_EQ(render_globals().render_states[57], 0x203u);
  from = put();
  render_state_resync();
  const uint32_t sent = put() - from;
  EXPECT_GT(sent, 0u);
  from = put();
  render_state_resync();
  EXPECT_EQ(put() - from, sent);
  // The re-send restores the first stage's shadowed states on a device that lost them.
  const uint32_t stage_states[] = {12, 14, 16, 28, 0, 1, 9, 10, 11, 4, 3};
  for (uint32_t i = 0; i < std::size(stage_states); ++i) texture_stage_state_set(0, stage_states[i], 2 + i % 3);
  for (uint32_t state : stage_states) dev().texture_states[0][state] = 0x7777u;
  render_state_resync();
  for (uint32_t i = 0; i < std::size(stage_states); ++i)
    EXPECT_EQ(dev().texture_states[0][stage_states[i]], 2 + i % 3) << stage_states[i];
  // The fog switch is set from the frame's fog, whatever was shadowed before.
  for (uint32_t fog : {1u, 0u}) {
    render_state_set(92, 1 - fog);
    render_globals().fog_active = fog;
    render_state_resync();
    EXPECT_EQ(render_globals().render_states[92], fog);
  }
}

// The re-send writes the shadowed values of its method states unconditionally, in its order:
// dither (0x310), alpha test (0x300), blend (0x304), then the colour write mask (0x358).
TEST_F(SkyModel, PassReSendWritesTheShadowedMethodStatesInOrder) {
  struct Value {
    uint32_t state, method, value;
  };
  for (const auto& values : {std::vector<Value>{{65, 0x310, 1}, {60, 0x300, 0}, {59, 0x304, 1}, {67, 0x358, 0x01010000}},
                             std::vector<Value>{{65, 0x310, 0}, {60, 0x300, 1}, {59, 0x304, 0}, {67, 0x358, 0x00000101}}}) {
    for (const Value& v : values) render_state_set(v.state, v.value);
    const uint32_t from = put();
    render_state_resync();
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& [method, value] : method_writes(words_since(from)))
      for (const Value& v : values)
        if (method == v.method) seen.emplace_back(method, value);
    std::vector<std::pair<uint32_t, uint32_t>> want;
    for (const Value& v : values) want.emplace_back(v.method, v.value);
    EXPECT_EQ(seen, want);
  }
}

// The vertices of the debug lines as they land in vertex stream 2.
class DebugLines : public SkyModel {
 protected:
  void SetUp() override {
    SkyModel::SetUp();
    vertex_streams_init();
  }
  void TearDown() override {
    vertex_streams_release();
    SkyModel::TearDown();
  }
  // The last n vertices of stream 2: position and colour.
  std::vector<std::pair<Vec3, uint32_t>> last(uint32_t n) {
    const VertexStream& s = render_globals().streams[2];
    const uint32_t base = d3d_lock_buffer(s.buffers[s.current], 0) + 24 * (s.write_position - n);
    std::vector<std::pair<Vec3, uint32_t>> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({guest_read<Vec3>(base + 24 * i), guest_read<uint32_t>(base + 24 * i + 12)});
    return v;
  }
  uint32_t vec(float x, float y, float z) {
    const uint32_t a = frame_.alloc(12);
    guest_write<Vec3>(a, {x, y, z});
    return a;
  }
  // Fills every buffer of stream 2 with a pattern, as earlier frames leave them.
  void fill_stream() {
    const VertexStream& s = render_globals().streams[2];
    for (uint32_t b : s.buffers) std::memset(g2h(d3d_lock_buffer(b, 0)), 0xA5, 24 * static_cast<size_t>(s.capacity));
  }
  // The texture coordinates (the last two words) of each of the last n vertices: all 0.
  void expect_no_texture_coordinates(uint32_t n) {
    const VertexStream& s = render_globals().streams[2];
    const uint32_t base = d3d_lock_buffer(s.buffers[s.current], 0) + 24 * (s.write_position - n);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(guest_read<uint32_t>(base + 24 * i + 16), 0u) << i;
      EXPECT_EQ(guest_read<uint32_t>(base + 24 * i + 20), 0u) << i;
    }
  }
  // The vertex after the last one reserved keeps the pattern: nothing is written past them.
  void expect_next_vertex_untouched() {
    const VertexStream& s = render_globals().streams[2];
    const uint32_t next = d3d_lock_buffer(s.buffers[s.current], 0) + 24 * s.write_position;
    for (uint32_t k = 0; k < 24; k += 4) EXPECT_EQ(guest_read<uint32_t>(next + k), 0xA5A5A5A5u) << k;
  }
};

TEST_F(DebugLines, LinesRaysAndBoxes) {
  d3d_bind_resource(0, 7);  // a base vertex left by an earlier indexed draw
  fill_stream();
  draw_line_vertices(vec(1, 2, 3), vec(4, 5, 6), 0x00123456);
  expect_no_texture_coordinates(2);
  expect_next_vertex_untouched();
  EXPECT_EQ(dev().base_vertex, 0u);  // the lines read their own vertices from the start
  auto v = last(2);
  EXPECT_EQ(v[0].second, 0xFF123456u);
  EXPECT_EQ(v[1].first.z, 6.0f);
  // A ray {origin, direction, length}: the end at origin + length x direction; length 0 at the origin.
  const uint32_t ray = frame_.alloc(28);
  guest_write<Vec3>(ray, {1, 1, 1});
  guest_write<Vec3>(ray + 12, {0, 2, 0});
  for (float length : {3.0f, 0.0f}) {
    guest_write<float>(ray + 24, length);
    draw_ray_vertices(ray, 0x00000001, 0x00000002);
    v = last(2);
    EXPECT_EQ(v[1].first.y, 1.0f + 2.0f * length);
    EXPECT_EQ(v[1].second, 0xFF000002u);
  }
  // A box: 24 vertices, each corner on three edges, the colour's alpha kept.
  const uint32_t box = frame_.alloc(24);
  const float b[6] = {0, 0, 0, 1, 2, 3};
  std::memcpy(g2h(box), b, 24);
  draw_box_vertices(box, 0x00ABCDEF);
  expect_no_texture_coordinates(24);
  expect_next_vertex_untouched();
  v = last(24);
  std::map<std::tuple<float, float, float>, int> uses;
  for (size_t i = 0; i < 24; i += 2) {
    const Vec3 p = v[i].first, q = v[i + 1].first;
    EXPECT_EQ((p.x != q.x) + (p.y != q.y) + (p.z != q.z), 1) << i;  // an edge runs along one axis
    ++uses[{p.x, p.y, p.z}];
    ++uses[{q.x, q.y, q.z}];
  }
  EXPECT_EQ(uses.size(), 8u);
  for (const auto& [corner, n] : uses) EXPECT_EQ(n, 3);
  EXPECT_EQ(v[0].second, 0x00ABCDEFu);
}

}  // namespace
