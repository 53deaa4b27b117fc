// The pure logic of the Direct3D 8-style layer: level geometry of the resources, the draw table
// and user-pointer rewrites, the dynamic vertex buffer, the present statistics and multisample
// fall-back, the state-object mappings and keys, the gamma ramp, the fixed-function constants,
// and the combiner and vertex-program caches, slots and constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_draw.h"
#include "altgfx/d3d8/d3d8_ffp.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "altgfx/d3d8/d3d8_states.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "tests/altgfx/altgfx_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using D3d8Logic = AltgfxTest;

// ---------------------------------------------------------------- resources
TEST_F(D3d8Logic, LevelChainsSizesAndOffsets) {
  EXPECT_EQ(d3d8_level_count(0, 256), 9u);
  EXPECT_EQ(d3d8_level_count(0, 5000), 12u);  // 13 by the halvings, at most 12
  EXPECT_EQ(d3d8_level_count(0, 1), 1u);
  EXPECT_EQ(d3d8_level_count(3, 256), 3u);
  // DXT1 8 x 8: 32, 8, 8, 8 bytes (at least one block a level).
  const uint32_t dxt1 = 12;
  EXPECT_EQ(d3d8_level_count(0, 8), 4u);
  EXPECT_EQ(d3d8_level_size(dxt1, 8, 8, 1, 0), 32u);
  EXPECT_EQ(d3d8_level_size(dxt1, 8, 8, 1, 1), 8u);
  EXPECT_EQ(d3d8_level_size(dxt1, 8, 8, 1, 3), 8u);
  EXPECT_EQ(d3d8_level_extent(8, 2), 2u);
  EXPECT_EQ(d3d8_chain_size(dxt1, 8, 8, 1, 4), 56u);
  // Level 1 of a 64 x 64 texture of code 6 starts 16384 bytes in, rows of 128 bytes.
  EXPECT_EQ(d3d8_level_offset(6, 64, 64, 1, 1), 16384u);
  EXPECT_EQ(d3d8_format_row_pitch(6, d3d8_level_extent(64, 1)), 128u);
  // A volume level holds all its slices.
  EXPECT_EQ(d3d8_level_size(6, 4, 4, 4, 0), 256u);
  EXPECT_EQ(d3d8_level_size(6, 4, 4, 4, 1), 32u);
  EXPECT_EQ(d3d8_sample_count(0x44), 16u);
  EXPECT_EQ(d3d8_sample_count(0x11), 1u);
  EXPECT_EQ(d3d8_sample_count(0x02), 2u);
  EXPECT_EQ(d3d8_sample_count(0x30), 3u);  // a zero low nibble counts as 1, like a zero high one
  EXPECT_EQ(d3d8_sample_count(0), 1u);
}

TEST_F(D3d8Logic, TextureServicesAnswerOnlyForTextureKinds) {
  D3d8Texture tex{};
  tex.type = D3D8_RTYPE_TEXTURE;
  tex.format = 11;
  D3d8VolumeTexture vol{};
  vol.type = D3D8_RTYPE_VOLUMETEXTURE;
  vol.format = 25;
  D3d8Texture cube{};
  cube.type = D3D8_RTYPE_CUBETEXTURE;
  cube.format = 6;
  // A vertex buffer with its fields filled, so reading it as a texture would not answer null.
  uint8_t bytes[4] = {};
  D3d8VertexBuffer vb{};
  vb.type = D3D8_RTYPE_VERTEXBUFFER;
  vb.length = 96;
  vb.fvf = 0x142;
  vb.shadow = bytes;
  EXPECT_EQ(d3d8_texture_format(&cube), 6u);
  EXPECT_EQ(d3d8_texture_format(&tex), 11u);
  EXPECT_EQ(d3d8_texture_format(&vol), 25u);
  EXPECT_EQ(d3d8_texture_format(&vb), 0u);
  d3d8_texture_set_palette_index(&tex, 2);
  d3d8_texture_set_palette_index(&vol, 3);
  d3d8_texture_set_palette_index(&tex, 4);  // beyond the stages: ignored
  EXPECT_EQ(tex.palette_index, 2u);
  EXPECT_EQ(vol.palette_index, 3u);
  EXPECT_EQ(d3d8_texture_srv(&vb), nullptr);
}

// Each kind's Release: drops one reference and answers the count left, offset by the kind so that a
// call through another kind's table would show.
template <class T>
uint32_t release_of_kind(T* o) {
  return o->type * 100u + static_cast<uint32_t>(o->refs.fetch_sub(1) - 1);
}

// A table of a kind with only its Release filled.
template <class Ops, class T>
Ops releasing_ops() {
  Ops ops{};
  ops.Release = &release_of_kind<T>;
  return ops;
}

TEST_F(D3d8Logic, ReleaseGoesThroughTheObjectsOwnTableAndAddRefCounts) {
  const auto surface_ops = releasing_ops<D3d8SurfaceOps, D3d8Surface>();
  const auto texture_ops = releasing_ops<D3d8TextureOps, D3d8Texture>();
  const auto cube_ops = releasing_ops<D3d8CubeTextureOps, D3d8Texture>();
  const auto volume_texture_ops = releasing_ops<D3d8VolumeTextureOps, D3d8VolumeTexture>();
  const auto volume_ops = releasing_ops<D3d8VolumeOps, D3d8Volume>();
  const auto vertex_ops = releasing_ops<D3d8VertexBufferOps, D3d8VertexBuffer>();
  const auto index_ops = releasing_ops<D3d8IndexBufferOps, D3d8IndexBuffer>();
  D3d8Surface surface{};
  D3d8Texture texture{}, cube{};
  D3d8VolumeTexture volume_texture{};
  D3d8Volume volume{};
  D3d8VertexBuffer vertices{};
  D3d8IndexBuffer indices{};
  struct Case {
    D3d8Resource* object;
    const void* ops;
    uint32_t type;
  } cases[] = {
      {&surface, &surface_ops, D3D8_RTYPE_SURFACE},  {&volume, &volume_ops, D3D8_RTYPE_VOLUME},
      {&texture, &texture_ops, D3D8_RTYPE_TEXTURE},  {&volume_texture, &volume_texture_ops, D3D8_RTYPE_VOLUMETEXTURE},
      {&cube, &cube_ops, D3D8_RTYPE_CUBETEXTURE},    {&vertices, &vertex_ops, D3D8_RTYPE_VERTEXBUFFER},
      {&indices, &index_ops, D3D8_RTYPE_INDEXBUFFER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    c.object->ops = c.ops;
    c.object->type = c.type;
    c.object->refs = 1;
    EXPECT_EQ(d3d8_resource_add_ref(c.object), 2u);
    EXPECT_EQ(d3d8_resource_add_ref(c.object), 3u);
    EXPECT_EQ(d3d8_resource_release(c.object), c.type * 100u + 2u);
    EXPECT_EQ(c.object->refs.load(), 2);
  }
  // Nothing to count for a null object; an unknown kind is not released.
  EXPECT_EQ(d3d8_resource_add_ref(nullptr), 0u);
  EXPECT_EQ(d3d8_resource_release(nullptr), 0u);
  surface.type = 9;
  EXPECT_EQ(d3d8_resource_release(&surface), 0u);
  EXPECT_EQ(surface.refs.load(), 2);
  // A texture's and a volume texture's shader view come from their own fields.
  int views[2];
  texture.srv = reinterpret_cast<ID3D11ShaderResourceView*>(&views[0]);
  volume_texture.srv = reinterpret_cast<ID3D11ShaderResourceView*>(&views[1]);
  EXPECT_EQ(d3d8_texture_srv(&texture), texture.srv);
  EXPECT_EQ(d3d8_texture_srv(&volume_texture), volume_texture.srv);
}

// ---------------------------------------------------------------- draws
TEST_F(D3d8Logic, PrimitiveTable) {
  const struct {
    uint32_t type, n, count, topology;
  } cases[] = {{1, 5, 5, d3d11topo::POINTLIST},     {2, 5, 10, d3d11topo::LINELIST},
               {3, 5, 6, d3d11topo::LINESTRIP},     {4, 5, 15, d3d11topo::TRIANGLELIST},
               {5, 5, 7, d3d11topo::TRIANGLESTRIP}, {6, 5, 15, d3d11topo::TRIANGLELIST},
               {8, 5, 30, d3d11topo::TRIANGLELIST}, {7, 5, 0, d3d11topo::NONE},
               {9, 5, 0, d3d11topo::NONE}};
  for (const auto& c : cases) {
    const D3d8Topology t = d3d8_topology(c.type, c.n);
    EXPECT_EQ(t.count, c.count) << c.type;
    EXPECT_EQ(t.topology, c.topology) << c.type;
  }
}

std::vector<uint32_t> expanded(uint32_t type, uint32_t n, uint32_t vertices) {
  std::vector<uint32_t> in(vertices);
  for (uint32_t i = 0; i < vertices; ++i) in[i] = 100 + i;
  std::vector<uint8_t> out;
  EXPECT_TRUE(d3d8_expand_fans_quads(type, n, reinterpret_cast<const uint8_t*>(in.data()), 4, out));
  std::vector<uint32_t> ids(out.size() / 4);
  std::memcpy(ids.data(), out.data(), out.size());
  for (uint32_t& id : ids) id -= 100;
  return ids;
}

TEST_F(D3d8Logic, FansAndQuadListsBecomeTriangleLists) {
  EXPECT_EQ(expanded(D3D8_TRIANGLEFAN, 3, 5), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  EXPECT_EQ(expanded(D3D8_QUADLIST, 2, 8), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

TEST_F(D3d8Logic, UserPointerBlocksShareTheDynamicBuffer) {
  DynamicPlacement p = d3d8_dynamic_vb_place(0, 100);
  EXPECT_EQ(p.offset, 0u);
  EXPECT_FALSE(p.discard);
  EXPECT_EQ(p.next, 112u);  // 16-byte aligned
  p = d3d8_dynamic_vb_place(112, 28);
  EXPECT_EQ(p.offset, 112u);
  EXPECT_EQ(p.next, 144u);
  // A block that would end beyond 4 MiB starts again at 0 with a discard.
  p = d3d8_dynamic_vb_place(D3D8_DYNAMIC_VB_BYTES - 16, 32);
  EXPECT_EQ(p.offset, 0u);
  EXPECT_TRUE(p.discard);
  EXPECT_EQ(p.next, 32u);
  // One that ends exactly at the end still fits.
  p = d3d8_dynamic_vb_place(D3D8_DYNAMIC_VB_BYTES - 32, 32);
  EXPECT_EQ(p.offset, D3D8_DYNAMIC_VB_BYTES - 32);
  EXPECT_FALSE(p.discard);
  EXPECT_EQ(d3d8_dynamic_vb_place(0, D3D8_DYNAMIC_VB_BYTES + 1).offset, D3D8_NO_OFFSET);
  // A block of exactly 4 MiB is not too large: it fills the whole buffer from 0.
  p = d3d8_dynamic_vb_place(64, D3D8_DYNAMIC_VB_BYTES);
  EXPECT_EQ(p.offset, 0u);
  EXPECT_TRUE(p.discard);
  EXPECT_EQ(p.next, D3D8_DYNAMIC_VB_BYTES);
}

TEST_F(D3d8Logic, TheStatisticsLineComesAtTwoSecondsAndStartsANewWindow) {
  D3d8LayerStatistics& s = d3d8_layer().stats;
  s.draws = 7;
  s.clears = 3;
  std::string line;
  EXPECT_FALSE(d3d8_present_statistics(1000, line));  // starts the window
  EXPECT_FALSE(d3d8_present_statistics(2999, line));  // 1999 ms
  EXPECT_TRUE(d3d8_present_statistics(3000, line));
  EXPECT_EQ(line, "  [D3D] 2.0s: 3 present (1.5 fps), 0 begin, 0 end, 3 clear, 7 draw, 0 xform, 0 rs, 0 tex");
  EXPECT_EQ(s.presents, 0u);
  EXPECT_EQ(s.draws, 0u);
  EXPECT_EQ(s.window_start_ms, 3000u);
  EXPECT_FALSE(d3d8_present_statistics(4999, line));
}

bool answers_up_to_eight(uint32_t count, void*) { return count <= 8 && count != 16; }
bool answers_none(uint32_t, void*) { return false; }
bool answers_one(uint32_t count, void*) { return count == 1; }

TEST_F(D3d8Logic, MultisampleRequestsFallBackToTheCountsTheDeviceAnswers) {
  SampleChoice c = d3d8_choose_samples(16, &answers_up_to_eight, nullptr);
  EXPECT_EQ(c.count, 8u);
  EXPECT_TRUE(c.fell_back);
  c = d3d8_choose_samples(4, &answers_up_to_eight, nullptr);
  EXPECT_EQ(c.count, 4u);
  EXPECT_FALSE(c.fell_back);
  c = d3d8_choose_samples(4, &answers_one, nullptr);
  EXPECT_EQ(c.count, 1u);
  EXPECT_FALSE(c.fell_back);  // one sample is taken without a line
  c = d3d8_choose_samples(4, &answers_none, nullptr);
  EXPECT_EQ(c.count, 4u);
  EXPECT_TRUE(c.fell_back);
  c = d3d8_choose_samples(1, &answers_none, nullptr);  // no query for one sample
  EXPECT_EQ(c.count, 1u);
  EXPECT_FALSE(c.fell_back);
}

// The device is asked the requested count once, then only the fallback counts below it, largest first.
TEST_F(D3d8Logic, MultisampleFallbacksAskOnlyTheCountsBelowTheRequest) {
  const auto asked = [](uint32_t requested) {
    std::vector<uint32_t> counts;
    d3d8_choose_samples(
        requested,
        [](uint32_t count, void* ctx) {
          static_cast<std::vector<uint32_t>*>(ctx)->push_back(count);
          return false;
        },
        &counts);
    return counts;
  };
  EXPECT_EQ(asked(8), (std::vector<uint32_t>{8, 4, 2, 1}));
  EXPECT_EQ(asked(4), (std::vector<uint32_t>{4, 2, 1}));
  EXPECT_EQ(asked(2), (std::vector<uint32_t>{2, 1}));  // two samples are asked for too
  EXPECT_EQ(asked(16), (std::vector<uint32_t>{16, 9, 8, 4, 2, 1}));
}

// ---------------------------------------------------------------- state objects
TEST_F(D3d8Logic, ValueMappings) {
  EXPECT_EQ(d3d8_map_blend_factor(12), uint32_t{d3d::BLEND_ONE});
  EXPECT_EQ(d3d8_map_blend_factor(13), uint32_t{d3d::BLEND_ONE});
  EXPECT_EQ(d3d8_map_blend_factor(6), uint32_t{d3d::BLEND_INV_SRC_ALPHA});
  EXPECT_EQ(d3d8_map_blend_factor(0), uint32_t{d3d::BLEND_ONE});
  EXPECT_EQ(d3d8_blend_alpha_factor(d3d::BLEND_INV_SRC_COLOR), uint32_t{d3d::BLEND_INV_SRC_ALPHA});
  EXPECT_EQ(d3d8_blend_alpha_factor(d3d::BLEND_DEST_COLOR), uint32_t{d3d::BLEND_DEST_ALPHA});
  EXPECT_EQ(d3d8_blend_alpha_factor(d3d::BLEND_ZERO), uint32_t{d3d::BLEND_ZERO});
  EXPECT_EQ(d3d8_map_blend_op(0), uint32_t{d3d::OP_ADD});
  EXPECT_EQ(d3d8_map_blend_op(3), uint32_t{d3d::OP_REV_SUBTRACT});
  EXPECT_EQ(d3d8_map_comparison(0), uint32_t{d3d::CMP_LESS_EQUAL});
  EXPECT_EQ(d3d8_map_comparison(4), uint32_t{d3d::CMP_LESS_EQUAL});
  EXPECT_EQ(d3d8_map_comparison(7), uint32_t{d3d::CMP_GREATER_EQUAL});
  EXPECT_EQ(d3d8_map_stencil_op(0), uint32_t{d3d::ST_KEEP});
  EXPECT_EQ(d3d8_map_stencil_op(8), uint32_t{d3d::ST_DECR});
  EXPECT_EQ(d3d8_map_texture_address(5), uint32_t{d3d::ADDR_MIRROR_ONCE});
  EXPECT_EQ(d3d8_map_texture_address(6), uint32_t{d3d::ADDR_WRAP});
  // Both ends of each accepted run pass through; the values just outside fall back.
  struct Case {
    uint32_t (*map)(uint32_t);
    uint32_t value, expected;
  };
  const Case ends[] = {
      {d3d8_map_blend_op, 1, d3d::OP_ADD},
      {d3d8_map_blend_op, 2, 2},
      {d3d8_map_blend_op, 5, 5},
      {d3d8_map_blend_op, 6, d3d::OP_ADD},
      {d3d8_map_comparison, 1, 1},
      {d3d8_map_comparison, 8, 8},
      {d3d8_map_comparison, 9, d3d::CMP_LESS_EQUAL},
      {d3d8_map_stencil_op, 1, d3d::ST_KEEP},
      {d3d8_map_stencil_op, 2, 2},
      {d3d8_map_stencil_op, 9, d3d::ST_KEEP},
      {d3d8_map_texture_address, 1, d3d::ADDR_WRAP},
      {d3d8_map_texture_address, 2, 2},
  };
  for (const Case& c : ends) EXPECT_EQ(c.map(c.value), c.expected) << c.value;
}

TEST_F(D3d8Logic, FilterMapping) {
  const struct {
    uint32_t mag, min, mip, filter;
  } cases[] = {{1, 1, 1, 0x00}, {2, 1, 2, 0x04}, {1, 2, 2, 0x10}, {2, 2, 2, 0x15}, {2, 2, 1, 0x14},
               {3, 1, 1, 0x55}, {1, 3, 2, 0x55}, {0, 0, 0, 0x00}};
  for (const auto& c : cases) EXPECT_EQ(d3d8_map_filter(c.mag, c.min, c.mip), c.filter) << c.mag << c.min << c.mip;
}

TEST_F(D3d8Logic, StateDescriptionsAndKeys) {
  uint32_t rs[256] = {};
  rs[d3d8rs::ALPHABLENDENABLE] = 1;
  rs[d3d8rs::SRCBLEND] = 5;
  rs[d3d8rs::DESTBLEND] = 4;
  rs[d3d8rs::COLORWRITEENABLE] = 0x1F;
  const BlendDesc b = d3d8_blend_desc(rs);
  EXPECT_EQ(b.enable, 1u);
  EXPECT_EQ(b.op, uint32_t{d3d::OP_ADD});  // BLENDOP 0 reads as add
  EXPECT_EQ(b.dst_alpha, uint32_t{d3d::BLEND_INV_SRC_ALPHA});  // inverse source colour pairs with inverse alpha
  EXPECT_EQ(b.write_mask, 0xFu);
  EXPECT_EQ(d3d8_blend_state_key(rs), ((((0x1Fu << 4) ^ 0) << 4 ^ 4) << 4 ^ 5) << 4 ^ 1);
  rs[d3d8rs::FILLMODE] = 1;
  rs[d3d8rs::CULLMODE] = 2;
  const D3d8RasterDesc r = d3d8_rasterizer_desc(rs);
  EXPECT_EQ(r.fill, 2u);  // points draw as wireframe
  EXPECT_EQ(r.cull, uint32_t{d3d::CULL_FRONT});
  EXPECT_EQ(d3d8_rasterizer_state_key(rs), (1u << 4) ^ 2u);
  rs[d3d8rs::ZENABLE] = 1;
  rs[d3d8rs::STENCILMASK] = 0x1FF;
  const DepthStencilDesc d = d3d8_depth_stencil_desc(rs);
  EXPECT_EQ(d.depth_enable, 1u);
  EXPECT_EQ(d.depth_write, 0u);
  EXPECT_EQ(d.depth_func, uint32_t{d3d::CMP_LESS_EQUAL});
  EXPECT_EQ(d.read_mask, 0xFFu);
  EXPECT_EQ(d.fail_op, uint32_t{d3d::ST_KEEP});
  rs[d3d8rs::ZENABLE] = 0;  // depth off
  EXPECT_EQ(d3d8_depth_stencil_desc(rs).depth_enable, 0u);
  rs[d3d8rs::ZENABLE] = 1;
  // Changing only the stencil reference keeps the depth-stencil object.
  D3d8StateObjects& objects = d3d8_state_objects();
  int marker = 0;
  objects.depth_stencil = &marker;
  objects.depth_stencil_desc = d;
  rs[d3d8rs::STENCILREF] = 9;
  EXPECT_FALSE(d3d8_depth_stencil_stale(objects, d3d8_depth_stencil_desc(rs)));
  rs[d3d8rs::ZFUNC] = 2;
  EXPECT_TRUE(d3d8_depth_stencil_stale(objects, d3d8_depth_stencil_desc(rs)));
  objects.depth_stencil = nullptr;  // an absent object is never up to date
  EXPECT_TRUE(d3d8_depth_stencil_stale(objects, d));
  EXPECT_TRUE(d3d8_blend_stale(objects, 0));
}

// A blend factor keeps its code from zero (1) and from source colour (3) through saturated
// source alpha (11); one (2), an unset factor and every code past 11 read as one. Source and
// destination take different codes in each row, so a swapped pair shows.
TEST_F(D3d8Logic, BlendFactorsThroughTheBlendDescription) {
  const struct {
    uint32_t code, factor;
  } cases[] = {{0, d3d::BLEND_ONE}, {1, 1}, {2, d3d::BLEND_ONE}, {3, 3}, {10, 10}, {11, 11}, {12, d3d::BLEND_ONE},
               {17, d3d::BLEND_ONE}};
  const size_t n = std::size(cases);
  for (size_t i = 0; i < n; ++i) {
    uint32_t rs[256] = {};
    rs[d3d8rs::SRCBLEND] = cases[i].code;
    rs[d3d8rs::DESTBLEND] = cases[(i + 3) % n].code;
    const BlendDesc b = d3d8_blend_desc(rs);
    SCOPED_TRACE(cases[i].code);
    EXPECT_EQ(b.src, cases[i].factor);
    EXPECT_EQ(b.dst, cases[(i + 3) % n].factor);
  }
  // The operation keeps codes 2 (subtract) to 5 (max); 0, 1 and codes past 5 read as add, and
  // the alpha operation follows the colour one.
  const struct { uint32_t code, op; } ops[] = {{0, d3d::OP_ADD}, {1, d3d::OP_ADD}, {2, 2}, {5, 5}, {6, d3d::OP_ADD}};
  for (const auto& o : ops) {
    uint32_t rs[256] = {};
    rs[d3d8rs::BLENDOP] = o.code;
    const BlendDesc b = d3d8_blend_desc(rs);
    EXPECT_EQ(b.op, o.op) << o.code;
    EXPECT_EQ(b.op_alpha, o.op) << o.code;
  }
}

TEST_F(D3d8Logic, SamplersFromTheStageStates) {
  uint32_t ss[32] = {};
  SamplerDesc s = d3d8_sampler_desc(ss);
  EXPECT_EQ(s.address_u, uint32_t{d3d::ADDR_WRAP});  // 0 reads as wrap
  EXPECT_EQ(s.max_anisotropy, 1u);
  ss[d3d8tss::ADDRESSV] = 3;
  ss[d3d8tss::MAXANISOTROPY] = 8;
  ss[d3d8tss::MINFILTER] = 2;
  ss[d3d8tss::MAGFILTER] = 2;
  s = d3d8_sampler_desc(ss);
  EXPECT_EQ(s.address_v, uint32_t{d3d::ADDR_CLAMP});
  EXPECT_EQ(s.address_w, uint32_t{d3d::ADDR_WRAP});
  EXPECT_EQ(s.max_anisotropy, 8u);
  EXPECT_EQ(s.filter, 0x14u);
}

// ---------------------------------------------------------------- gamma
TEST_F(D3d8Logic, GammaRampIsTheIdentityUntilSetAndTurnsThePassOnOnlyWhenItDiffers) {
  D3d8GammaRamp ramp{};
  d3d8_gamma_get_ramp(&ramp);
  EXPECT_EQ(ramp.red[255], 65535u);
  EXPECT_EQ(ramp.blue[128], 128u * 257u);
  EXPECT_FALSE(d3d8_gamma_state().non_identity);
  D3d8GammaRamp dark = ramp;
  dark.green[200] = 5;
  d3d8_gamma_set_ramp(&dark);
  EXPECT_TRUE(d3d8_gamma_state().non_identity);
  d3d8_gamma_get_ramp(&ramp);
  EXPECT_EQ(ramp.green[200], 5u);
  d3d8_gamma_set_ramp(nullptr);  // ignored
  EXPECT_TRUE(d3d8_gamma_state().non_identity);
  D3d8GammaRamp identity;
  d3d8_gamma_identity(identity);
  d3d8_gamma_set_ramp(&identity);
  EXPECT_FALSE(d3d8_gamma_state().non_identity);
  EXPECT_EQ(d3d8_gamma_apply(nullptr), 1);  // the identity: nothing to do
  static float k[256][4];
  dark.blue[0] = 300;  // the first entry is converted too
  d3d8_gamma_constants(dark, k);
  EXPECT_FLOAT_EQ(k[0][2], 300.0f / 65535.0f);
  EXPECT_FLOAT_EQ(k[128][0], 128.0f * 257.0f / 65535.0f);
  EXPECT_FLOAT_EQ(k[200][1], 5.0f / 65535.0f);
  EXPECT_EQ(k[7][3], 0.0f);
  EXPECT_EQ(std::strlen(D3D8_GAMMA_SOURCE), 370u);
  // The shader's table holds exactly the entries the constants fill, and each channel looks up its own column.
  static_assert(sizeof k == 256 * 4 * sizeof(float));
  EXPECT_NE(std::strstr(D3D8_GAMMA_SOURCE, "{ float4 ramp[256]; }"), nullptr);
  EXPECT_NE(std::strstr(D3D8_GAMMA_SOURCE, "float4(ramp[i.r].r,ramp[i.g].g,ramp[i.b].b,c.a)"), nullptr);
  // One triangle that covers the screen: (-1,-1), (-1,3), (3,-1).
  EXPECT_NE(std::strstr(D3D8_GAMMA_SOURCE, " return float4(id==2?3:-1,id==1?3:-1,0,1); }\n"), nullptr);
  // The pixel under the fragment is read from the copy's top level, and each channel is rounded
  // to one of 256 steps (0.5 picks entry 128, 1.0 entry 255).
  EXPECT_NE(std::strstr(D3D8_GAMMA_SOURCE, " float4 c = pixels.Load(int3(p.xy,0));\n"), nullptr);
  EXPECT_NE(std::strstr(D3D8_GAMMA_SOURCE, " uint3 i = (uint3)(saturate(c.rgb)*255+0.5);\n"), nullptr);
}

// ---------------------------------------------------------------- fixed-function constants
D3d8Matrix diagonal(float a, float b, float c, float d) {
  D3d8Matrix m{};
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  m.m[3][3] = d;
  return m;
}

TEST_F(D3d8Logic, MatrixInverseAndItsSingularFallBack) {
  D3d8Matrix m = diagonal(2, 4, 8, 1);
  m.m[3][0] = 3;  // a translation
  D3d8Matrix inv, back;
  d3d8_matrix_inverse(m, inv);
  d3d8_matrix_multiply(m, inv, back);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(back.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(inv.m[3][0], -1.5f);
  // A matrix with no zero entry uses every cofactor term; both products give the identity.
  const D3d8Matrix dense{{{4, 1, 2, 0.5f}, {1, 5, 1, 2}, {0.5f, 2, 6, 1}, {3, 1, 2, 7}}};
  d3d8_matrix_inverse(dense, inv);
  D3d8Matrix front;
  d3d8_matrix_multiply(dense, inv, back);
  d3d8_matrix_multiply(inv, dense, front);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(back.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
      EXPECT_NEAR(front.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
    }
  D3d8Matrix singular = diagonal(1, 0, 1, 1);
  singular.m[0][1] = 7;
  d3d8_matrix_inverse(singular, inv);
  EXPECT_EQ(inv.m[1][0], 7.0f);  // the transpose
}

TEST_F(D3d8Logic, TransformConstantsFromTheDeviceState) {
  D3d8DeviceState& s = d3d8_layer().state;
  s.width = 640;
  s.height = 480;
  for (D3d8Matrix& m : s.transforms) m = diagonal(1, 1, 1, 1);
  s.transforms[d3d8ts::WORLD] = diagonal(2, 2, 2, 1);
  s.transforms[d3d8ts::VIEW] = diagonal(1, 1, 1, 1);
  s.transforms[d3d8ts::VIEW].m[3][2] = 5;  // the eye 5 units back
  s.render_states[d3d8rs::LIGHTING] = 1;
  s.render_states[d3d8rs::FOGENABLE] = 1;
  s.render_states[d3d8rs::FOGVERTEXMODE] = 3;
  float start = 10.0f;
  std::memcpy(&s.render_states[d3d8rs::FOGSTART], &start, 4);
  s.stage_states[2][d3d8tss::TEXCOORDINDEX] = 0x10001;
  TransformCB cb;
  d3d8_ffp_fill_transform(0x152, cb);  // XYZ, normal, diffuse, one coordinate set
  EXPECT_EQ(cb.Flags, FFP_FLAG_HAS_DIFFUSE | FFP_FLAG_HAS_NORMAL | FFP_FLAG_LIGHTING);
  EXPECT_FLOAT_EQ(cb.World.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(cb.WorldInvTranspose.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(cb.WorldView.m[2][3], 5.0f);  // transposed
  EXPECT_FLOAT_EQ(cb.EyePos.v[2], -5.0f);
  EXPECT_FLOAT_EQ(cb.FogParams.v[0], 10.0f);
  EXPECT_FLOAT_EQ(cb.FogParams.v[3], 3.0f);
  EXPECT_EQ(cb.TexCoordIndex[2], 0x10001u);
  EXPECT_EQ(cb.ScreenSize[0], 640.0f);
  s.render_states[d3d8rs::FOGTABLEMODE] = 1;
  d3d8_ffp_fill_transform(0x144, cb);  // pre-transformed
  EXPECT_EQ(cb.Flags, FFP_FLAG_PRETRANSFORMED | FFP_FLAG_HAS_DIFFUSE | FFP_FLAG_LIGHTING);
  EXPECT_FLOAT_EQ(cb.World.m[0][0], 1.0f);
  EXPECT_EQ(cb.FogParams.v[3], 0.0f);  // table fog: no vertex fog
  // A singular world matrix: the inverse step gives its transpose, so the buffer holds it as set.
  D3d8Matrix singular = diagonal(1, 0, 1, 1);
  singular.m[0][1] = 7;
  s.transforms[d3d8ts::WORLD] = singular;
  d3d8_ffp_fill_transform(0x152, cb);
  EXPECT_EQ(cb.WorldInvTranspose.m[0][1], 7.0f);
}

TEST_F(D3d8Logic, EnabledLightsArePackedWithoutGaps) {
  D3d8DeviceState& s = d3d8_layer().state;
  s.light_enabled[1] = s.light_enabled[5] = 1;
  s.lights[5].type = 2;
  s.lights[5].theta = 1.0f;
  s.lights[5].range = 30.0f;
  s.render_states[d3d8rs::AMBIENT] = 0xFF336699u;
  s.material.power = 4.0f;
  LightingCB cb;
  d3d8_ffp_fill_lighting(cb);
  EXPECT_EQ(cb.NumLights, 2u);
  EXPECT_EQ(cb.Lights[1].PosType.v[3], 2.0f);
  EXPECT_EQ(cb.Lights[1].DirRange.v[3], 30.0f);
  EXPECT_FLOAT_EQ(cb.Lights[1].Spot.v[0], std::cos(0.5f));
  EXPECT_FLOAT_EQ(cb.GlobalAmbient.v[0], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(cb.GlobalAmbient.v[3], 1.0f);  // the ambient's alpha byte, 0xFF
  EXPECT_EQ(cb.MatPower, 4.0f);
  // The buffer is cleared first: the places after the packed lights hold zeros.
  for (uint32_t i = 2; i < 8; ++i) {
    EXPECT_EQ(cb.Lights[i].PosType.v[0], 0.0f) << i;
    EXPECT_EQ(cb.Lights[i].Diffuse.v[3], 0.0f) << i;
  }
}

TEST_F(D3d8Logic, PixelConstantsTakeTheStageDefaultsAndSwitches) {
  D3d8Layer& l = d3d8_layer();
  uint32_t* rs = l.state.render_states;
  rs[d3d8rs::ALPHATESTENABLE] = 1;
  rs[d3d8rs::ALPHAREF] = 51;
  rs[d3d8rs::ALPHAFUNC] = 5;
  rs[d3d8rs::SPECULARENABLE] = 1;
  rs[d3d8rs::FOGENABLE] = 1;
  rs[d3d8rs::FOGTABLEMODE] = 2;
  rs[d3d8rs::RANGEFOGENABLE] = 1;
  rs[d3d8rs::FOGCOLOR] = 0x80FF4020u;  // the colour's own alpha (0x80) is not the fog's
  l.state.stage_states[1][d3d8tss::COLOROP] = 7;
  D3d8Texture a8{};
  a8.type = D3D8_RTYPE_TEXTURE;
  a8.format = 0x1F;
  l.stage_textures[3] = &a8;
  PixelCB cb;
  d3d8_ffp_fill_pixel(cb);
  EXPECT_EQ(cb.PSFlags, FFP_PS_ALPHA_TEST | FFP_PS_SPECULAR | FFP_PS_PIXEL_FOG | FFP_PS_RANGE_FOG);
  EXPECT_FLOAT_EQ(cb.AlphaRef, 0.2f);
  EXPECT_EQ(cb.AlphaFunc, 5u);
  EXPECT_EQ(cb.FogColor.v[0], 1.0f);
  EXPECT_FLOAT_EQ(cb.FogColor.v[1], 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(cb.FogColor.v[2], 0x20 / 255.0f);
  EXPECT_EQ(cb.FogColor.v[3], 1.0f);
  EXPECT_EQ(cb.FogParams.v[3], 2.0f);
  // Stored zero operations take the defaults: modulate and select-first-argument on stage 0,
  // disable after. A stored zero argument is the diffuse colour and stays.
  EXPECT_EQ(cb.StageColor[0][0], 4u);
  EXPECT_EQ(cb.StageColor[0][3], 2u);
  EXPECT_EQ(cb.StageColor[1][0], 7u);
  EXPECT_EQ(cb.StageColor[2][0], 1u);
  EXPECT_EQ(cb.StageColor[2][3], 1u);
  EXPECT_EQ(cb.StageColor[2][1], 0u);
  EXPECT_EQ(cb.StageAlpha[0][0], 0u);
  l.state.stage_states[1][d3d8tss::COLORARG1] = 2;
  l.state.stage_states[1][d3d8tss::ALPHAARG2] = 4;
  d3d8_ffp_fill_pixel(cb);
  EXPECT_EQ(cb.StageColor[1][1], 2u);
  EXPECT_EQ(cb.StageAlpha[1][1], 4u);
  EXPECT_EQ(d3d8_default_stage_state(0, d3d8tss::COLORARG1), 2u);
  EXPECT_EQ(d3d8_default_stage_state(3, d3d8tss::ALPHAARG2), 1u);
  // Every other stage state starts at 0 (its reader maps 0 to its own default).
  for (const uint32_t state : {d3d8tss::TEXCOORDINDEX, d3d8tss::ADDRESSU, d3d8tss::MAGFILTER, d3d8tss::MAXANISOTROPY})
    EXPECT_EQ(d3d8_default_stage_state(2, state), 0u) << state;
  EXPECT_EQ(cb.AlphaOnly[3], 1u);
  EXPECT_EQ(cb.AlphaOnly[0], 0u);
  rs[d3d8rs::FOGTABLEMODE] = 0;
  d3d8_ffp_fill_pixel(cb);
  EXPECT_EQ(cb.PSFlags & (FFP_PS_PIXEL_FOG | FFP_PS_VERTEX_FOG), FFP_PS_VERTEX_FOG);
}

TEST_F(D3d8Logic, TextureSignaturesAndLayouts) {
  D3d8Layer& l = d3d8_layer();
  D3d8Texture cube{}, flat{};
  cube.type = D3D8_RTYPE_CUBETEXTURE;
  flat.type = D3D8_RTYPE_TEXTURE;
  D3d8VolumeTexture vol{};
  vol.type = D3D8_RTYPE_VOLUMETEXTURE;
  l.stage_textures[0] = &flat;
  l.stage_textures[1] = &cube;
  l.stage_textures[3] = &vol;
  EXPECT_EQ(d3d8_ffp_texture_signature(), 1u << 2 | 2u << 6);
  FfpLayoutElement e[8];
  // XYZRHW, diffuse, specular, two coordinate sets (the second of three floats).
  d3d8_ffp_layout_elements(0x0004 | 0x040 | 0x080 | 0x200 | 1u << 18, e);
  // The eight elements name what the fixed vertex shader reads: the diffuse colour is COLOR 0 and
  // the specular COLOR 1, the coordinate sets TEXCOORD 0-3.
  const struct {
    const char* semantic;
    uint32_t index;
  } names[8] = {{"POSITION", 0}, {"NORMAL", 0},   {"COLOR", 0},    {"COLOR", 1},
                {"TEXCOORD", 0}, {"TEXCOORD", 1}, {"TEXCOORD", 2}, {"TEXCOORD", 3}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_STREQ(e[k].semantic, names[k].semantic) << k;
    EXPECT_EQ(e[k].index, names[k].index) << k;
  }
  EXPECT_EQ(e[0].format, dxgi::R32G32B32A32_FLOAT);
  EXPECT_EQ(e[1].offset, 0u);  // no normal: offset 0
  EXPECT_EQ(e[2].offset, 16u);
  EXPECT_EQ(e[3].offset, 20u);
  EXPECT_EQ(e[4].offset, 24u);
  EXPECT_EQ(e[5].offset, 32u);
  EXPECT_EQ(e[5].format, dxgi::R32G32B32_FLOAT);
  EXPECT_EQ(e[6].offset, 0u);
  // XYZ, normal, diffuse, three coordinate sets of one, four and two floats.
  d3d8_ffp_layout_elements(0x002 | 0x010 | 0x040 | 0x300 | 3u << 16 | 2u << 18, e);
  EXPECT_EQ(e[0].format, dxgi::R32G32B32_FLOAT);
  EXPECT_EQ(e[1].offset, 12u);
  EXPECT_EQ(e[2].offset, 24u);
  EXPECT_EQ(e[3].offset, 0u);  // no specular
  EXPECT_EQ(e[4].offset, 28u);
  EXPECT_EQ(e[4].format, dxgi::R32_FLOAT);
  EXPECT_EQ(e[5].offset, 32u);
  EXPECT_EQ(e[5].format, dxgi::R32G32B32A32_FLOAT);
  EXPECT_EQ(e[6].offset, 48u);
  EXPECT_EQ(e[6].format, dxgi::R32G32_FLOAT);
  EXPECT_EQ(e[7].offset, 0u);
  EXPECT_EQ(d3d8_fvf_position_size(0x008), 20u);  // XYZ with two blend weights
  EXPECT_EQ(d3d8_fvf_position_size(0x00E), 32u);  // and with five
  EXPECT_EQ(d3d8_fvf_position_size(0x002), 12u);
  EXPECT_EQ(d3d8_fvf_position_size(0x100), 0u);   // no position, one texture set
  EXPECT_EQ(d3d8_fvf_position_size(0x004), 16u);  // pretransformed XYZRHW
  EXPECT_EQ(d3d8_fvf_position_size(0x006), 16u);  // XYZ with one blend weight
  EXPECT_TRUE(d3d8_fvf_is_pretransformed(0x144));
}

// ---------------------------------------------------------------- combiner cache
uintptr_t g_next_shader = 0x1000;
std::vector<uintptr_t> g_released;
void* fake_compile(const CombinerState&) { return reinterpret_cast<void*>(g_next_shader++); }
void* failing_compile(const CombinerState&) { return nullptr; }
void fake_release(void* s) { g_released.push_back(reinterpret_cast<uintptr_t>(s)); }

CombinerState state_with_constant(uint32_t c) {
  uint32_t rs[256] = {};
  rs[d3d8rc::CONST0] = c;
  CombinerState s;
  d3d8_combiner_build_state(1, rs, s);
  return s;
}

TEST_F(D3d8Logic, CombinerCacheReusesEvictsTheLeastRecentlyUsedAndForgetsFailures) {
  g_released.clear();
  CombinerModule& m = combiner_module();
  EXPECT_EQ(d3d8_combiner_cache_get(state_with_constant(0), &failing_compile, &fake_release), nullptr);
  for (const CombinerCacheEntry& e : m.cache) EXPECT_EQ(e.in_use, 0u);  // a failure is not remembered
  void* first = d3d8_combiner_cache_get(state_with_constant(0), &fake_compile, &fake_release);
  ASSERT_NE(first, nullptr);
  ++m.draws;
  EXPECT_EQ(d3d8_combiner_cache_get(state_with_constant(0), &fake_compile, &fake_release), first);
  // Fill the cache; then the next new state replaces the entry used longest ago.
  for (uint32_t c = 1; c < d3d8rc::CACHE_ENTRIES; ++c) {
    ++m.draws;
    d3d8_combiner_cache_get(state_with_constant(c), &fake_compile, &fake_release);
  }
  ++m.draws;
  EXPECT_EQ(d3d8_combiner_cache_get(state_with_constant(1), &fake_compile, &fake_release) != nullptr, true);
  ++m.draws;
  d3d8_combiner_cache_get(state_with_constant(9999), &fake_compile, &fake_release);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0], reinterpret_cast<uintptr_t>(first));
  // Ties go to the lowest slot.
  for (CombinerCacheEntry& e : m.cache) e.last_used = 7;
  d3d8_combiner_cache_get(state_with_constant(12345), &fake_compile, &fake_release);
  ASSERT_EQ(g_released.size(), 2u);
  EXPECT_EQ(m.cache[0].key.c0[0], 12345u);
}

// A state's probe starts at its own slot (hash mod 128) and walks on from there; a lookup walks
// the same way and finds the state again.
TEST_F(D3d8Logic, CombinerCacheProbesFromTheStatesOwnSlot) {
  CombinerModule& m = combiner_module();
  const CombinerState a = state_with_constant(0x11223344u), b = state_with_constant(0x55667788u);
  const uint32_t home_a = d3d8_combiner_state_hash(a) % d3d8rc::CACHE_ENTRIES;
  const uint32_t home_b = d3d8_combiner_state_hash(b) % d3d8rc::CACHE_ENTRIES;
  void* shader_a = d3d8_combiner_cache_get(a, &fake_compile, &fake_release);
  EXPECT_EQ(m.cache[home_a].in_use, 1u);
  EXPECT_EQ(m.cache[home_a].shader, shader_a);
  // Another state holds b's own slot: b goes to the slot after it.
  const uint32_t next_b = (home_b + 1) % d3d8rc::CACHE_ENTRIES;
  ASSERT_NE(home_b, home_a);
  ASSERT_NE(next_b, home_a);
  CombinerCacheEntry& taken = m.cache[home_b];
  taken.in_use = 1;
  taken.hash = d3d8_combiner_state_hash(b) + 1;
  void* shader_b = d3d8_combiner_cache_get(b, &fake_compile, &fake_release);
  EXPECT_EQ(m.cache[next_b].in_use, 1u);
  EXPECT_EQ(m.cache[next_b].shader, shader_b);
  EXPECT_EQ(d3d8_combiner_cache_get(b, &fake_compile, &fake_release), shader_b);
  EXPECT_EQ(d3d8_combiner_cache_get(a, &fake_compile, &fake_release), shader_a);
}

TEST_F(D3d8Logic, CombinerControlWordsAndConstants) {
  CombinerModule& m = combiner_module();
  EXPECT_TRUE(m.dirty);
  m.dirty = false;
  d3d8_combiner_set_control(0);  // unchanged
  EXPECT_FALSE(m.dirty);
  d3d8_combiner_set_control(0x00000302u);
  EXPECT_TRUE(m.dirty);
  EXPECT_EQ(d3d8_combiner_is_active(), 1);
  // Any non-zero control word turns the combiners on, 1 as well as 0x302; 0 turns them off.
  d3d8_combiner_set_control(1);
  EXPECT_EQ(d3d8_combiner_is_active(), 1);
  d3d8_combiner_set_control(0);
  EXPECT_EQ(d3d8_combiner_is_active(), 0);
  d3d8_combiner_set_control(0x00000302u);
  uint32_t rs[256] = {};
  rs[d3d8rc::CONST0 + 1] = 0x80FF4000u;
  rs[d3d8rc::CONST0] = 0x40102030u;  // stage 0's constants as well
  rs[d3d8rc::CONST1] = 0xC0080400u;
  rs[d3d8rc::CONST1 + 1] = 0x20A0B0C0u;  // the last stage's second constant
  rs[d3d8rs::ALPHAREF] = 255;
  rs[d3d8rs::FOGENABLE] = 1;
  // The two alpha-only texture formats (0x19 and 0x1F) mark their stages; others do not.
  D3d8Texture alpha_a{}, alpha_b{}, colour{};
  alpha_a.type = alpha_b.type = colour.type = D3D8_RTYPE_TEXTURE;
  alpha_a.format = 0x19;
  alpha_b.format = 0x1F;
  colour.format = 6;
  D3d8Layer& l = d3d8_layer();
  l.stage_textures[0] = &alpha_a;
  l.stage_textures[1] = &colour;
  l.stage_textures[2] = &alpha_b;
  CombinerState s;
  d3d8_combiner_build_state(2, rs, s);
  // The buffer is followed by a guard word: filling it writes nothing past its end.
  struct {
    CombinerCB cb;
    uint32_t guard = 0xA5A5A5A5u;
  } guarded;
  CombinerCB& cb = guarded.cb;
  d3d8_combiner_fill_constants(s, rs, cb);
  EXPECT_EQ(guarded.guard, 0xA5A5A5A5u);
  EXPECT_EQ(std::vector<uint32_t>(cb.alpha_only, cb.alpha_only + 4), (std::vector<uint32_t>{1, 0, 1, 0}));
  for (D3d8Resource*& t : l.stage_textures) t = nullptr;
  EXPECT_FLOAT_EQ(cb.c0[1][0], 1.0f);
  EXPECT_FLOAT_EQ(cb.c0[1][1], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c0[0][0], 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c0[0][2], 48.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c0[0][3], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c1[0][0], 8.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c1[0][1], 4.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c1[0][3], 192.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.c0[1][3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(cb.fc0[0], 1.0f);  // the last stage's constant
  EXPECT_FLOAT_EQ(cb.fc1[0], 0xA0 / 255.0f);  // and its second
  EXPECT_FLOAT_EQ(cb.fc1[3], 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(cb.alpha_ref, 1.0f);
  EXPECT_EQ(cb.fog_enable, 1u);
  EXPECT_EQ(cb.alpha_test_enable, 0u);
}

// ---------------------------------------------------------------- vertex programs
TEST_F(D3d8Logic, VertexProgramSlotsAndHandles) {
  using namespace d3d8vsh;
  LogCapture log;
  std::vector<uint32_t> words(200 * 4, 0);
  uint32_t handle = 0;
  EXPECT_EQ(d3d8_vsh_create_shader(words.data(), 0, &handle), D3D8_E_INVALIDARG);
  EXPECT_EQ(d3d8_vsh_create_shader(nullptr, 4, &handle), D3D8_E_INVALIDARG);
  ASSERT_EQ(d3d8_vsh_create_shader(words.data(), 200, &handle), D3D8_OK);
  EXPECT_EQ(handle, HANDLE_BASE);
  EXPECT_TRUE(log.contains("D3D8 VSH: Created shader handle 0x10000 (136 instructions)"));
  ASSERT_NE(d3d8_vsh_live_slot(handle), nullptr);
  EXPECT_EQ(d3d8_vsh_live_slot(handle)->count, 136u);
  EXPECT_EQ(d3d8_vsh_live_slot(handle + 1), nullptr);  // free: a flexible vertex format
  EXPECT_EQ(d3d8_vsh_delete_shader(0x0FFFF), D3D8_E_INVALIDARG);
  EXPECT_EQ(d3d8_vsh_delete_shader(0x10080), D3D8_E_INVALIDARG);
  EXPECT_EQ(d3d8_vsh_delete_shader(handle), D3D8_OK);
  EXPECT_EQ(d3d8_vsh_live_slot(handle), nullptr);
  EXPECT_EQ(vsh_state().live, 0u);
  for (uint32_t i = 0; i < SLOTS; ++i) ASSERT_EQ(d3d8_vsh_create_shader(words.data(), 1, &handle), D3D8_OK);
  EXPECT_EQ(d3d8_vsh_create_shader(words.data(), 1, &handle), D3D8_E_OUTOFMEMORY);
  // With every slot live, a program-sized handle past the last slot still names none.
  EXPECT_NE(d3d8_vsh_live_slot(HANDLE_BASE + SLOTS - 1), nullptr);
  EXPECT_EQ(d3d8_vsh_live_slot(HANDLE_BASE + SLOTS), nullptr);
  EXPECT_EQ(d3d8_vsh_live_slot(0xFFFFFFFFu), nullptr);
  EXPECT_TRUE(log.contains("D3D8 VSH: No free shader slots"));
}

TEST_F(D3d8Logic, VertexProgramConstantsStopAtTheLastRegister) {
  using namespace d3d8vsh;
  VshState& s = vsh_state();
  s.constants_dirty = false;
  float regs[5][4];
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) regs[r][c] = static_cast<float>(10 * r + c);
  d3d8_vsh_set_constants(190, &regs[0][0], 5);
  EXPECT_EQ(s.constants[190][0], 0.0f);
  EXPECT_EQ(s.constants[191][3], 13.0f);
  EXPECT_TRUE(s.constants_dirty);
  s.constants_dirty = false;
  d3d8_vsh_set_constants(-1, &regs[0][0], 5);
  d3d8_vsh_set_constants(3, nullptr, 5);
  EXPECT_FALSE(s.constants_dirty);
  // Register 0 is a register like any other.
  d3d8_vsh_set_constants(0, &regs[1][0], 2);
  EXPECT_EQ(s.constants[0][1], 11.0f);
  EXPECT_EQ(s.constants[1][2], 22.0f);
  EXPECT_TRUE(s.constants_dirty);
}

uint32_t g_released_objects = 0;
void count_release(void*) { ++g_released_objects; }

TEST_F(D3d8Logic, VertexProgramCacheFindsByHashAndEvictsTheHomeSlot) {
  using namespace d3d8vsh;
  VshState& s = vsh_state();
  s.release = &count_release;
  s.release_bytecode = &count_release;
  g_released_objects = 0;
  EXPECT_EQ(d3d8_vsh_cache_find(5), nullptr);
  VshCacheEntry* e = d3d8_vsh_cache_insert(5);
  e->shader = &s;
  // Its compiled program and the two input layouts made for it go with it when it is evicted.
  uint8_t objects[3];
  e->bytecode = &objects[0];
  e->layouts[0] = &objects[1];
  e->layouts[1] = &objects[2];
  e->layout_count = 2;
  EXPECT_EQ(d3d8_vsh_cache_find(5), e);  // two programs with one hash share it
  VshCacheEntry* next = d3d8_vsh_cache_insert(5 + CACHE_ENTRIES);  // same home slot: probes on
  EXPECT_EQ(next, &s.cache[6]);
  EXPECT_EQ(d3d8_vsh_cache_find(5 + CACHE_ENTRIES), next);
  for (uint32_t h = 0; h < CACHE_ENTRIES; ++h)
    if (!s.cache[h].in_use) d3d8_vsh_cache_insert(h);
  EXPECT_EQ(g_released_objects, 0u);
  VshCacheEntry* evicted = d3d8_vsh_cache_insert(2 * CACHE_ENTRIES + 5);
  EXPECT_EQ(evicted, &s.cache[5]);
  EXPECT_EQ(g_released_objects, 4u);  // the shader that lived there, its two layouts and its program
  EXPECT_EQ(d3d8_vsh_cache_find(5), nullptr);
  EXPECT_EQ(d3d8vsh::fnv1a("a", 1), 0xE40C292Cu);
}

}  // namespace
