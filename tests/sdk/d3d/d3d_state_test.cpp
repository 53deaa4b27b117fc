#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/nv2a_methods.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

struct StateRow {
  uint32_t state, value;
  std::vector<uint32_t> words;  // what the routine writes to the push buffer
};

using D3dStates = D3dTest;

// The routines of render states 136-165 write the method words of their registers, in one
// table (rows run in order on one device: the cull rows see the front face before them).
TEST_F(D3dStates, StateRoutinesWriteTheirMethodWords) {
  std::vector<uint32_t> factor{0x00400A60};
  factor.insert(factor.end(), 16, 0x80FF0000u);
  const StateRow rows[] = {
      {138, 0xFF102030, {0x000402A8, 0xFF302010}},  // fog colour, red in the low byte
      {143, 1, {0x0004030C, 1}},
      {143, 0, {0x0004030C, 0}},
      {144, 7, {0x0004032C, 1}},
      {145, 0x1E01, {0x00040370, 0x1E01}},
      {147, 0x901, {0x00040308, 1, 0x0004039C, 0x405}},  // front face clockwise: cull the back
      {147, 0, {0x00040308, 0}},
      {146, 0x901, {0x000403A0, 0x901, 0x00040308, 0}},
      {147, 0x901, {0x00040308, 1, 0x0004039C, 0x404}},  // now the front face is culled
      {148, 0x80FF0000, factor},
      // Registers the GPU emulation does not keep: the device's array only.
      {137, 2, {}},
      {139, 0x1B01, {}},
      {150, 1, {}},
      {157, bits(2.0f), {}},
      {161, 1, {}},
  };
  for (const StateRow& r : rows) {
    SCOPED_TRACE(r.state);
    const uint32_t from = put();
    d3d_state_routine(r.state)(r.value);
    EXPECT_EQ(words_since(from), r.words);
    EXPECT_EQ(dev().render_states[r.state], r.value);
  }
  d3d_set_negated_float_state(bits(2.0f));
  EXPECT_EQ(dev().render_states[149], bits(-2.0f));
  dev().dirty = 0;
  d3d_set_lazy_state_4000(5);
  EXPECT_EQ(dev().dirty, D3D_DIRTY_LAZY_4000);
}

TEST_F(D3dStates, TexturesAndSurfacesHaveTheirLevelsAndPitches) {
  const uint32_t tex = d3d_create_texture(64, 32, 1, 0, 0, 0x06, 3);  // swizzled A8R8G8B8, full chain
  ASSERT_NE(tex, 0u);
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  EXPECT_EQ(d3d_lock_texture_rect(tex, 1, locked, 0, 0), 0u);
  const D3dResource& r = guest_ref<D3dResource>(tex);
  EXPECT_EQ(r.levels, 7u);
  EXPECT_EQ(guest_read<uint32_t>(locked), 128u);                       // 32 texels of 4 bytes
  EXPECT_EQ(guest_read<uint32_t>(locked + 4), r.data + 64u * 32u * 4u);  // after level 0
  EXPECT_NE(d3d_lock_texture_rect(tex, 7, locked, 0, 0), 0u);           // no eighth level
  const uint32_t dxt = d3d_create_texture(16, 16, 1, 2, 0, 0x0C, 3);
  EXPECT_EQ(d3d_lock_texture_rect(dxt, 1, locked, 0, 0), 0u);
  EXPECT_EQ(guest_read<uint32_t>(locked), 16u);  // two 4x4 blocks of 8 bytes a row
  EXPECT_EQ(guest_read<uint32_t>(locked + 4), guest_read<uint32_t>(dxt + 8) + 128u);
  // Sizes a swizzled format cannot hold, unknown formats.
  LogCapture log;
  EXPECT_EQ(d3d_create_texture(48, 32, 1, 1, 0, 0x06, 3), 0u);
  EXPECT_EQ(d3d_create_texture(64, 64, 1, 1, 0, 0x77, 3), 0u);
  EXPECT_EQ(log.count("cannot be made"), 2u);
  // Game data reaches the same routine through its guest address.
  const uint32_t by_address =
      guest_call(guest_addr::d3d_create_texture, guest_conv_stdcall, 8u, 8u, 1u, 1u, 0u, 0x06u, 3u);
  EXPECT_NE(d3d_resource(by_address, D3D_RES_TEXTURE), nullptr);
  EXPECT_EQ(d3d_release_resource(tex), 0u);
  EXPECT_EQ(d3d_lock_texture_rect(tex, 0, locked, 0, 0), 0x8876086Cu);  // released: refused
}

// Releasing a bound vertex buffer leaves no binding to freed memory.
TEST_F(D3dStates, ReleaseDropsTheDeviceBindings) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  const uint32_t tex = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  d3d_set_stream_source(0, vb, 24);
  d3d_set_texture(1, tex);
  EXPECT_EQ(dev().stream_buffer, vb);
  d3d_release_resource(vb);
  d3d_release_resource(tex);
  EXPECT_EQ(dev().stream_buffer, 0u);
  EXPECT_EQ(dev().textures[1], 0u);
  EXPECT_EQ(d3d_lock_buffer(vb, 0), 0u);
}

// Draws: the begin word, ranges of at most 256 vertices, the end word; indices in pairs with
// an odd last one on its own.
TEST_F(D3dStates, DrawsWriteRangesAndIndexPairs) {
  const uint32_t vb = d3d_create_vertex_buffer(24 * 600);
  d3d_set_vertex_shader(0x142);
  d3d_set_stream_source(0, vb, 24);
  d3d_draw_vertices(5, 0, 3);  // sends the pending state first
  uint32_t from = put();
  d3d_draw_vertices(5, 10, 600);
  EXPECT_EQ(words_since(from), (std::vector<uint32_t>{0x000417FC, 5, 0x400C1810, 0xFF00000A, 0xFF00010A,
                                                      0x5700020A, 0x000417FC, 0}));
  GuestStackFrame frame;
  const uint32_t idx = frame.alloc(6);
  guest_write<uint16_t>(idx, 1);
  guest_write<uint16_t>(idx + 2, 2);
  guest_write<uint16_t>(idx + 4, 3);
  from = put();
  d3d_bind_resource(0, 100);  // no index buffer: the base vertex still applies
  d3d_draw_indexed_vertices(5, 3, idx);
  EXPECT_EQ(words_since(from), (std::vector<uint32_t>{0x000417FC, 5, 0x40041800, 101u | 102u << 16, 0x00041808,
                                                      103, 0x000417FC, 0}));
}

// The first draw after a change of stream or format sends the attribute arrays of the format.
// A stage without a texture reads no texture coordinates.
TEST_F(D3dStates, VertexFormatGivesTheAttributeArrays) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_vertex_shader(0x142);
  d3d_set_stream_source(0, vb, 24);
  d3d_set_texture(0, d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3));
  const uint32_t from = put();
  d3d_draw_vertices(5, 0, 3);
  const std::vector<uint32_t> w = words_since(from);
  const uint32_t phys = guest_read<uint32_t>(vb + 8) - 0x80000000u;
  auto at = [&](uint32_t header) {
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i] == header) return i;
    return w.size();
  };
  const size_t offsets = at(0x00401720), formats = at(0x00401760);
  ASSERT_LT(offsets + 16, w.size());
  ASSERT_LT(formats + 16, w.size());
  EXPECT_EQ(w[offsets + 1], phys);       // position
  EXPECT_EQ(w[offsets + 4], phys + 12);  // diffuse
  EXPECT_EQ(w[offsets + 10], phys + 16);  // texture coordinate 0
  EXPECT_EQ(w[formats + 1], 0x1832u);    // float x3, stride 24
  EXPECT_EQ(w[formats + 4], 0x1840u);    // colour bytes x4
  EXPECT_EQ(w[formats + 10], 0x1822u);   // float x2
  EXPECT_EQ(w[formats + 2], 2u);         // normal: off
  d3d_set_texture(0, 0);
  const uint32_t again = put();
  d3d_draw_vertices(5, 0, 3);
  const std::vector<uint32_t> w2 = words_since(again);
  const size_t formats2 = std::find(w2.begin(), w2.end(), 0x00401760u) - w2.begin();
  ASSERT_LT(formats2 + 16, w2.size());
  EXPECT_EQ(w2[formats2 + 10], 2u);  // texture coordinate 0: off
}

// A stage that stops generating its coordinates turns the generation off in the next draw, once,
// also when the draw that turned it on sent the attribute arrays too: the arrays leave the
// generation as it was sent (a stage left generating would give every later draw's texels from
// the camera-space position, one texel across a small quad).
TEST_F(D3dStates, AStageThatStopsGeneratingCoordinatesTurnsTheGenerationOff) {
  using namespace nv2a_methods;
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_texture(0, d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3));
  const uint32_t texgen_header = 4u << 18 | SET_TEXGEN_S, matrix_header = 1u << 18 | SET_TEXTURE_MATRIX_ENABLE;
  // The stage's texture-coordinate generation words in what a draw sends: empty when it sends none.
  auto texgen_in = [&](const std::vector<uint32_t>& w) {
    const size_t at = std::find(w.begin(), w.end(), texgen_header) - w.begin();
    return at + 4 < w.size() ? std::vector<uint32_t>(w.begin() + at + 1, w.begin() + at + 5) : std::vector<uint32_t>{};
  };
  auto has = [](const std::vector<uint32_t>& w, uint32_t header) { return std::find(w.begin(), w.end(), header) != w.end(); };
  for (const bool arrays_with_it : {true, false}) {
    SCOPED_TRACE(arrays_with_it ? "the generating draw sends the arrays" : "the arrays already sent");
    d3d_set_vertex_shader(0x142);
    d3d_set_stream_source(0, vb, 24);
    if (!arrays_with_it) d3d_draw_vertices(5, 0, 3);
    d3d_set_texcoord_index(0, 0x20000);  // the camera-space position
    uint32_t from = put();
    d3d_draw_vertices(5, 0, 3);
    std::vector<uint32_t> w = words_since(from);
    EXPECT_EQ(has(w, 0x00401720u), arrays_with_it);
    EXPECT_EQ(texgen_in(w), (std::vector<uint32_t>(4, TEXGEN_EYE_LINEAR)));
    d3d_set_texcoord_index(0, 0);
    from = put();
    d3d_draw_vertices(5, 0, 3);
    w = words_since(from);
    EXPECT_EQ(texgen_in(w), (std::vector<uint32_t>(4, TEXGEN_DISABLE)));
    EXPECT_TRUE(has(w, matrix_header));
    d3d_set_texcoord_index(0, 0);
    from = put();
    d3d_draw_vertices(5, 0, 3);
    w = words_since(from);
    EXPECT_FALSE(has(w, texgen_header)) << "sent again while it stays off";
    EXPECT_FALSE(has(w, matrix_header));
  }
}

// Before inline vertices the arrays take the layout of the current format (every attribute it
// names, textured or not), once while it stays; the next draw sends stream 0's arrays again.
TEST_F(D3dStates, InlineVerticesGetTheLayoutOfTheCurrentFormat) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_vertex_shader(0x142);
  d3d_set_stream_source(0, vb, 24);
  d3d_draw_vertices(5, 0, 3);
  d3d_set_vertex_shader(0x144);
  auto formats_in = [&](uint32_t from) {
    const std::vector<uint32_t> w = words_since(from);
    const size_t f = std::find(w.begin(), w.end(), 0x00401760u) - w.begin();
    return f + 16 < w.size() ? std::vector<uint32_t>(w.begin() + f + 1, w.begin() + f + 17) : std::vector<uint32_t>{};
  };
  uint32_t from = put();
  d3d_prepare_inline_vertices();
  std::vector<uint32_t> want(16, 2u);
  want[0] = 0x42;  // position: float x4
  want[3] = 0x40;  // diffuse: colour bytes x4
  want[9] = 0x22;  // texture coordinate 0: float x2 (no texture bound)
  EXPECT_EQ(formats_in(from), want);
  from = put();
  d3d_prepare_inline_vertices();
  EXPECT_TRUE(formats_in(from).empty());  // still in place
  d3d_set_vertex_shader(0x142);
  from = put();
  d3d_draw_vertices(5, 0, 3);
  const std::vector<uint32_t> f = formats_in(from);
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[0], 0x1832u);  // the draw's own arrays: float x3, stride 24
  from = put();
  d3d_prepare_inline_vertices();
  EXPECT_EQ(formats_in(from).size(), 16u);  // sent again after the draw's arrays
}

// Vertex sources {buffer, stride, byte offset} become attribute arrays 0.. in one offsets and
// one formats method; a source the runtime cannot read stays disabled, as does every array for
// a count it refuses.
TEST_F(D3dStates, VertexArraysFromSources) {
  const uint32_t frames = d3d_create_vertex_buffer(24 * 64), shared = d3d_create_vertex_buffer(12 * 64);
  const uint32_t texture = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  auto phys = [](uint32_t buffer) { return guest_read<uint32_t>(buffer + 8) - 0x80000000u; };
  struct Source {
    uint32_t buffer, stride, offset;
  };
  struct Case {
    const char* name;
    std::vector<Source> sources;
    uint32_t count;
    std::vector<uint32_t> offsets, formats;  // arrays 0..; the rest are 0 and disabled (2)
  };
  const Case cases[] = {
      {"two frames and the shared array",
       {{frames, 24, 48}, {frames, 24, 24 * 40}, {shared, 12, 36}},
       3,
       {phys(frames) + 48, phys(frames) + 24 * 40, phys(shared) + 36},
       {0x1842, 0x1842, 0x0C32}},
      {"dropped", {}, 0, {}, {}},
      {"unreadable sources",
       {{frames, 24, 24 * 64}, {texture, 24, 0}, {shared, 0, 0}, {0, 12, 0}, {shared, 8, 0}},
       5,
       {0, 0, 0, 0, phys(shared)},
       {2, 2, 2, 2, 0x0822}},
      {"more arrays than the GPU has", {{frames, 24, 0}}, 17, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestStackFrame frame;
    const uint32_t at = frame.alloc(12 * 17);
    for (size_t i = 0; i < c.sources.size(); ++i) {
      guest_write<uint32_t>(at + 12 * i, c.sources[i].buffer);
      guest_write<uint32_t>(at + 12 * i + 4, c.sources[i].stride);
      guest_write<uint32_t>(at + 12 * i + 8, c.sources[i].offset);
    }
    std::vector<uint32_t> expected(34, 0);
    expected[0] = 0x00401720;
    expected[17] = 0x00401760;
    std::fill(expected.begin() + 18, expected.end(), 2u);
    std::copy(c.offsets.begin(), c.offsets.end(), expected.begin() + 1);
    std::copy(c.formats.begin(), c.formats.end(), expected.begin() + 18);
    const uint32_t from = put();
    d3d_set_vertex_arrays(0, c.count, c.count ? at : 0);
    EXPECT_EQ(words_since(from), expected);
  }
}

// Bound arrays stay for the draws that follow; once dropped, the next draw sends stream 0's.
TEST_F(D3dStates, VertexArraysLastUntilDropped) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_vertex_shader(0x142);
  d3d_set_stream_source(0, vb, 24);
  GuestStackFrame frame;
  const uint32_t source = frame.alloc(12);
  guest_write<uint32_t>(source, vb);
  guest_write<uint32_t>(source + 4, 12);
  guest_write<uint32_t>(source + 8, 0);
  auto draw_sends_arrays = [&] {
    const uint32_t from = put();
    d3d_draw_vertices(5, 0, 3);
    const std::vector<uint32_t> w = words_since(from);
    return std::find(w.begin(), w.end(), 0x00401720u) != w.end();
  };
  d3d_set_vertex_arrays(0, 1, source);
  EXPECT_FALSE(draw_sends_arrays());
  d3d_set_vertex_arrays(0, 0, 0);
  EXPECT_TRUE(draw_sends_arrays());
  EXPECT_FALSE(draw_sends_arrays());
}

// A clear of one rectangle: clear values, the rectangle (inclusive ends) and the flags.
TEST_F(D3dStates, ClearWritesValuesRectangleAndFlags) {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16);
  const int32_t r[4] = {10, 20, 110, 220};
  std::memcpy(g2h(rect), r, 16);
  const uint32_t from = put();
  d3d_clear(1, rect, 0xF3, 0xFF336699, 1.0f, 0);
  EXPECT_EQ(words_since(from), (std::vector<uint32_t>{0x00081D8C, 0xFFFFFF00, 0xFF336699, 0x00081D98,
                                                      109u << 16 | 10u, 219u << 16 | 20u, 0x00041D94, 0xF3}));
}

}  // namespace

namespace {

// A program of one slot made with the declaration `decl` (null: none); its handle, 0 on failure.
uint32_t program_with(const std::vector<uint32_t>* decl) {
  GuestStackFrame f;
  const uint32_t code = f.alloc(20), out = f.alloc(4), d = f.alloc(4 * 20);
  guest_write<uint32_t>(code, 1);
  for (uint32_t i = 0; i < 4; ++i) guest_write<uint32_t>(code + 4 + 4 * i, i == 3 ? 1u : 0u);
  if (decl)
    for (size_t i = 0; i < decl->size(); ++i) guest_write<uint32_t>(d + 4 * static_cast<uint32_t>(i), (*decl)[i]);
  if (d3d_create_vertex_shader(decl ? d : 0, code, out, 0) != 0) return 0;
  return guest_read<uint32_t>(out);
}

}  // namespace

// A selected program's declaration lays out stream 0's arrays: each attribute register at its
// packed offset, colours as bytes, an attribute beyond the stride left off; a vertex-format code
// afterwards brings the format's layout back, and a program without a declaration keeps it.
TEST_F(D3dStates, ProgramDeclarationGivesTheAttributeArrays) {
  const std::vector<uint32_t> model = {d3d_decl(0, D3D_DECL_FLOAT3), d3d_decl(1, D3D_DECL_FLOAT3),
                                       d3d_decl(2, D3D_DECL_FLOAT2), D3D_DECL_END};
  const std::vector<uint32_t> blend = {d3d_decl(5, D3D_DECL_FLOAT2), d3d_decl(4, D3D_DECL_COLOUR),
                                       d3d_decl(0, D3D_DECL_FLOAT4), D3D_DECL_END};
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  const uint32_t phys = guest_read<uint32_t>(vb + 8) - 0x80000000u;
  constexpr uint32_t OFF = 2;
  struct Case {
    const char* name;
    const std::vector<uint32_t>* decl;
    uint32_t stride;
    std::vector<std::pair<uint32_t, uint32_t>> arrays;  // per register 0..12: offset from the vertex, format
  };
  const Case cases[] = {
      {"model vertex", &model, 32, {{0, 0x2032}, {12, 0x2032}, {24, 0x2022}}},
      {"texture coordinates past a 24-byte stride", &model, 24, {{0, 0x1832}, {12, 0x1832}, {0, OFF}}},
      {"blend order and colour", &blend, 28,
       {{12, 0x1C42}, {0, OFF}, {0, OFF}, {0, OFF}, {8, 0x1C40}, {0, 0x1C22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d_set_vertex_shader(0x112);
    const uint32_t program = program_with(c.decl);
    ASSERT_NE(program, 0u);
    d3d_set_stream_source(0, vb, c.stride);
    d3d_load_vertex_program(program, 0);
    d3d_select_vertex_program(program, 0);
    const uint32_t from = put();
    d3d_draw_vertices(5, 0, 3);
    const std::vector<uint32_t> w = words_since(from);
    const size_t offsets = std::find(w.begin(), w.end(), 0x00401720u) - w.begin();
    const size_t formats = std::find(w.begin(), w.end(), 0x00401760u) - w.begin();
    ASSERT_LT(offsets + 16, w.size());
    ASSERT_LT(formats + 16, w.size());
    for (uint32_t r = 0; r < 13; ++r) {
      const auto want = r < c.arrays.size() ? c.arrays[r] : std::pair<uint32_t, uint32_t>{0, OFF};
      EXPECT_EQ(w[formats + 1 + r], want.second) << "v" << r;
      EXPECT_EQ(w[offsets + 1 + r], want.second == OFF ? 0u : phys + want.first) << "v" << r;
    }
    d3d_delete_vertex_shader(program);
  }
  // A vertex-format code: the normal at register 2, texture coordinates at 9 (no texture: off).
  const uint32_t plain = program_with(nullptr);
  ASSERT_NE(plain, 0u);
  for (const uint32_t program : {0u, plain}) {
    SCOPED_TRACE(program ? "program without a declaration" : "format code");
    d3d_set_vertex_shader(0x112);
    d3d_set_stream_source(0, vb, 32);
    if (program) d3d_select_vertex_program(program, 0);
    const uint32_t from = put();
    d3d_draw_vertices(5, 0, 3);
    const std::vector<uint32_t> w = words_since(from);
    const size_t formats = std::find(w.begin(), w.end(), 0x00401760u) - w.begin();
    ASSERT_LT(formats + 16, w.size());
    EXPECT_EQ(w[formats + 1], 0x2032u);
    EXPECT_EQ(w[formats + 2], OFF);
    EXPECT_EQ(w[formats + 3], 0x2032u);
  }
}

// Loading a program while the screen-space pass-through runs gives the constants back to the
// game's programs: the viewport goes into c[58] and c[59] at once, as selecting a program sends
// it, in the device's copy and in the pushed words (the pass-through left its own values there).
TEST_F(D3dStates, LoadingAProgramAfterScreenSpaceSendsTheViewport) {
  GuestStackFrame f;
  const uint32_t vp = f.alloc(sizeof(D3dViewport));
  guest_write(vp, D3dViewport{32, 16, 320, 240, 0.25f, 0.75f});
  d3d_set_viewport(vp);
  const uint32_t program = program_with(nullptr);
  ASSERT_NE(program, 0u);
  d3d_select_vertex_program(program, 0);
  d3d_set_vertex_shader(0x004 | 0x040);  // pre-transformed positions with a colour
  ASSERT_EQ(dev().program_mode, D3D_PROGRAM_SCREEN_SPACE);

  const uint32_t from = put();
  d3d_load_vertex_program(program, 4);
  EXPECT_EQ(dev().program_mode, D3D_PROGRAM_GAME);
  const D3dViewportMap m = d3d_viewport_map(dev().viewport);
  const float scale_xy[2] = {160.0f, -120.0f}, offset_xy[2] = {192.0f, 136.0f};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.scale[i], scale_xy[i]);
    EXPECT_EQ(m.offset[i], offset_xy[i]);
  }
  EXPECT_EQ(std::memcmp(dev().vs_constants[D3D_VIEWPORT_SCALE_CONSTANT], m.scale, 16), 0);
  EXPECT_EQ(std::memcmp(dev().vs_constants[D3D_VIEWPORT_OFFSET_CONSTANT], m.offset, 16), 0);

  const std::vector<uint32_t> w = words_since(from);
  const uint32_t load_58[2] = {d3d_method_header(nv2a_methods::SET_TRANSFORM_CONSTANT_LOAD), D3D_VIEWPORT_SCALE_CONSTANT};
  const auto at = std::search(w.begin(), w.end(), load_58, load_58 + 2);
  ASSERT_NE(at, w.end()) << "no constant load at 58 after the program was loaded";
  const size_t i = static_cast<size_t>(at - w.begin()) + 2;
  ASSERT_LE(i + 9, w.size());
  EXPECT_EQ(w[i], 0x40000000u | d3d_method_header(nv2a_methods::SET_TRANSFORM_CONSTANT, 8));
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(w[i + 1 + k], bits(m.scale[k])) << "scale " << k;
    EXPECT_EQ(w[i + 5 + k], bits(m.offset[k])) << "offset " << k;
  }
  d3d_delete_vertex_shader(program);
}

// A damaged declaration makes no program (handle 0, nothing kept) and says so.
TEST_F(D3dStates, DamagedDeclarationsMakeNoProgram) {
  std::vector<uint32_t> full;
  for (uint32_t r = 0; r < 16; ++r) full.push_back(d3d_decl(r, D3D_DECL_FLOAT1));
  std::vector<uint32_t> endless = full;
  endless.push_back(d3d_decl(0, D3D_DECL_FLOAT1));
  const std::vector<std::vector<uint32_t>> bad = {
      {d3d_decl(0, D3D_DECL_FLOAT3), 0x0600, D3D_DECL_END},  // unknown type
      {d3d_decl(16, D3D_DECL_FLOAT2), D3D_DECL_END},         // register out of range
      {d3d_decl(3, D3D_DECL_FLOAT2), d3d_decl(3, D3D_DECL_FLOAT3), D3D_DECL_END},  // register twice
      {0, D3D_DECL_END},                                                            // type 0
      endless,                                                                      // no end
  };
  const uint32_t live = d3d_live_resources();
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(program_with(&bad[i]), 0u);
  }
  EXPECT_EQ(d3d_live_resources(), live);
  // Sixteen registers with the end in the seventeenth word are a whole declaration.
  full.push_back(D3D_DECL_END);
  EXPECT_NE(program_with(&full), 0u);
}

// Each frame the game presents is progress for the freeze watch (a movie or a loading screen
// presents frames without a step of the frame loop).
TEST_F(D3dStates, APresentedFrameIsProgressForTheFreezeWatch) {
  const uint64_t before = freeze_watch_beats();
  d3d_present(0);
  d3d_present(0);
  EXPECT_EQ(freeze_watch_beats(), before + 2);
}
