#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/subsystems.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/ssh_target.h"
#include "game/scene_objects/light_record.h"
#include "runtime/contig_arena.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

class RenderFrontEnd : public D3dTest {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    render_globals().d3d_device = dev_;
  }
  // A texture record without flags for the device texture `tex`, on `frame`.
  static uint32_t plain_texture_record(GuestStackFrame& frame, uint32_t tex) {
    const uint32_t rec = frame.alloc(40);
    guest_write<uint32_t>(rec, 0);
    guest_write<uint32_t>(rec + 36, tex);
    return rec;
  }
};

struct ShadowRow {
  uint32_t state, value;
  std::vector<uint32_t> words;  // written by the first call
  uint32_t dirty;               // marked by the first call
};

// Each state family by its path: the first call writes its method words (or marks its dirty
// bits), a second identical call writes and marks nothing. The first write of a value equal
// to the shadow's start (0) still reaches the device.
TEST_F(RenderFrontEnd, RenderStatesGoByTheirPathOnceEach) {
  const ShadowRow rows[] = {
      {57, 0x207, {0x00040354, 0x207}, 0},
      {64, 0, {0x0004035C, 0}, 0},
      {59, 0, {0x00040304, 0}, 0},
      {61, 0x80, {0x00040340, 0x80}, 0},
      {63, 1, {0x00040348, 1}, 0},
      {66, 0x1D01, {}, 0},  // shade mode: kept in the device's array only
      {92, 1, {}, 0x2000},
      {102, 1, {}, 0x1200},
      {115, 0xFF102030, {}, 0x1000},
      {135, 7, {}, 0},       // the last deferred state: kept, no dirty group of its own
      {136, 5, {}, 0x4000},  // the first state set by a runtime routine (its own dirty bit)
      {147, 0x901, {0x00040308, 1, 0x0004039C, 0x405}, 0},
      {143, 1, {0x0004030C, 1}, 0},
  };
  for (const ShadowRow& r : rows) {
    SCOPED_TRACE(r.state);
    dev().dirty = 0;
    uint32_t from = put();
    render_state_set(r.state, r.value);
    EXPECT_EQ(words_since(from), r.words);
    EXPECT_EQ(dev().dirty, r.dirty);
    EXPECT_EQ(dev().render_states[r.state], r.value);
    dev().dirty = 0;
    from = put();
    render_state_set(r.state, r.value);
    EXPECT_EQ(put(), from);
    EXPECT_EQ(dev().dirty, 0u);
  }
}

struct StageRow {
  uint32_t stage, state, value;
  uint32_t dirty;
  std::vector<uint32_t> words;
};

TEST_F(RenderFrontEnd, TextureStageStatesGoByTheirPathOnceEach) {
  const StageRow rows[] = {
      {1, 12, 0x19, 0x480F, {}},
      {1, 12, 0x18, 0x800, {}},
      {2, 0, 3, 0x4, {}},
      {0, 14, 2, 0x800, {}},
      {0, 21, 1, 0x400, {}},
      {3, 0, 0, 0x8, {}},  // equal to the shadow's start, sent anyway
      {0, 29, 0xFF00FF00, 0x1, {0x00041B24, 0xFF00FF00}},
      {1, 28, 1, 0x402, {}},  // the coordinate source: texture transforms are sent again
  };
  for (const StageRow& r : rows) {
    SCOPED_TRACE(testing::Message() << r.stage << "/" << r.state);
    dev().dirty = 0;
    uint32_t from = put();
    texture_stage_state_set(r.stage, r.state, r.value);
    EXPECT_EQ(dev().dirty, r.dirty);
    EXPECT_EQ(words_since(from), r.words);
    EXPECT_EQ(dev().texture_states[r.stage][r.state], r.value);
    dev().dirty = 0;
    from = put();
    texture_stage_state_set(r.stage, r.state, r.value);
    EXPECT_EQ(dev().dirty, 0u);
    EXPECT_EQ(put(), from);
  }
  // A resync sends the shadowed value again without comparing.
  texture_stage_state_resync(0, 29);
  EXPECT_EQ(words_since(put() - 8), (std::vector<uint32_t>{0x00041B24, 0xFF00FF00}));
}

// The start-up defaults reach the shadow and the device: the render states, the first stage's
// filters and addressing, and the colour arguments of the first two stages. Each state first holds
// another value, so a default left out shows.
TEST_F(RenderFrontEnd, StartUpDefaults) {
  const uint32_t states[][2] = {{143, 1},    {64, 1},    {57, 0x203}, {59, 0},      {60, 1},   {58, 0x204},
                                {61, 3},     {62, 0x302}, {63, 0x303}, {66, 0x1D01}, {147, 0x901}, {65, 1},
                                {103, 0},    {102, 0},   {115, 0},    {144, 0}};
  for (const auto& st : states) render_state_set(st[0], 0x77);
  render_state_defaults();
  for (const auto& st : states) EXPECT_EQ(render_globals().render_states[st[0]], st[1]) << st[0];
  const uint32_t stage0[][2] = {{14, 2}, {15, 0}, {12, 4}, {18, 2}, {19, 0}, {16, 4}};
  for (const auto& st : stage0) EXPECT_EQ(dev().texture_states[0][st[0]], st[1]) << st[0];
  for (uint32_t stage = 0; stage < 2; ++stage)
    for (uint32_t state = 3; state <= 5; ++state) EXPECT_EQ(dev().texture_states[stage][state], 2u) << stage;
}

// Start-up presents one frame cleared to colour 0, the far depth 1.0 (all 24 depth bits) and
// stencil 0; the device release leaves no vertex program selected and stream 0 without a buffer.
TEST_F(RenderFrontEnd, StartUpClearsOneFrameAndReleaseSelectsNoProgram) {
  const uint32_t from = put(), frames = dev().frame_count;
  render_startup();
  EXPECT_EQ(dev().frame_count, frames + 1);
  std::vector<std::pair<uint32_t, uint32_t>> clears;  // the depth-stencil and colour clear values
  for (const auto& [method, value] : method_writes(words_since(from)))
    if (method == 0x1D8C || method == 0x1D90) clears.emplace_back(method, value);
  EXPECT_EQ(clears, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1D8C, 0xFFFFFF00u}, {0x1D90, 0u}}));
  vertex_program_select(0);
  ASSERT_NE(dev().vertex_shader, 0u);
  vertex_stream_bind(2, 0);
  ASSERT_NE(dev().stream_buffer, 0u);
  render_device_release();
  EXPECT_EQ(dev().vertex_shader, 0u);
  EXPECT_EQ(dev().stream_buffer, 0u);
  render_shutdown();
}

TEST_F(RenderFrontEnd, TextureBindingSetsAddressAndFilterOnce) {
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(40), other = frame.alloc(40);
  const uint32_t tex = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  guest_write<uint32_t>(rec, 0x200 | 0x800);
  guest_write<uint32_t>(rec + 36, tex);
  guest_write<uint32_t>(other, 0);
  guest_write<uint32_t>(other + 36, tex);
  render_state_set_texture_stage(rec, 0);
  render_state_set_texture_stage(other, 0);  // same object: nothing changes
  EXPECT_EQ(render_globals().texture_bind_count, 1u);
  EXPECT_EQ(dev().textures[0], tex);
  const uint32_t* st = dev().texture_states[0];
  EXPECT_EQ((std::vector<uint32_t>{st[0], st[1], st[3], st[4]}), (std::vector<uint32_t>{3, 3, 1, 1}));
  render_state_set_texture_stage(0, 0);
  EXPECT_EQ(dev().textures[0], 0u);
  EXPECT_EQ((std::vector<uint32_t>{st[0], st[1], st[3], st[4]}), (std::vector<uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(render_globals().texture_bind_count, 2u);
}

// A list of texture records binds record i to stage i for the first `count` stages and leaves the
// other stages without a texture; no list unbinds them all.
TEST_F(RenderFrontEnd, TextureListBindsOneRecordAStage) {
  GuestStackFrame frame;
  const uint32_t a = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3), b = d3d_create_texture(4, 4, 1, 1, 0, 0x06, 3);
  const uint32_t c = d3d_create_texture(2, 2, 1, 1, 0, 0x06, 3);
  const uint32_t list = frame.alloc(12);
  guest_write<uint32_t>(list, plain_texture_record(frame, a));
  guest_write<uint32_t>(list + 4, plain_texture_record(frame, b));
  guest_write<uint32_t>(list + 8, plain_texture_record(frame, c));
  render_state_set_texture_stage(plain_texture_record(frame, c), 3);
  bind_texture_stages(list, 0, 2);
  EXPECT_EQ((std::vector<uint32_t>(dev().textures, dev().textures + 4)), (std::vector<uint32_t>{a, b, 0, 0}));
  bind_texture_stages(0, 0, 2);
  EXPECT_EQ((std::vector<uint32_t>(dev().textures, dev().textures + 4)), (std::vector<uint32_t>{0, 0, 0, 0}));
  for (const uint32_t t : {a, b, c}) d3d_release_resource(t);
}

// The render reset unbinds every stage's texture and leaves each stage's cache at none, so a draw
// after it binds its texture again; a second reset binds nothing.
TEST_F(RenderFrontEnd, ResetUnbindsTexturesAndADrawBindsThemAgain) {
  GuestStackFrame frame;
  const uint32_t tex = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  const uint32_t rec = plain_texture_record(frame, tex);
  const RenderGlobals& g = render_globals();
  for (const uint32_t stage : {0u, 3u, 7u}) render_state_set_texture_stage(rec, stage);
  render_reset();
  for (uint32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(g.stage_texture[stage], 0u) << stage;
  for (uint32_t stage = 0; stage < 4; ++stage) EXPECT_EQ(dev().textures[stage], 0u) << stage;  // the device's four
  const uint32_t binds = g.texture_bind_count;
  render_reset();
  EXPECT_EQ(g.texture_bind_count, binds);
  render_state_set_texture_stage(rec, 3);
  EXPECT_EQ(g.texture_bind_count, binds + 1);
  EXPECT_EQ(dev().textures[3], tex);
  render_reset();
  d3d_release_resource(tex);
}

// The render reset leaves stream 0 without a buffer and vertex shader 0 selected, on the device
// and in their caches, so the next stream bind sets its buffer and program again.
TEST_F(RenderFrontEnd, ResetLeavesStreamZeroWithoutABuffer) {
  render_startup();
  vertex_stream_bind(2, 0);
  const uint32_t buffer = dev().stream_buffer;
  ASSERT_NE(buffer, 0u);
  ASSERT_NE(dev().vertex_shader, 0u);
  render_reset();
  EXPECT_EQ(dev().stream_buffer, 0u);
  EXPECT_EQ(render_globals().stream_source_cache, 0u);
  EXPECT_EQ(dev().vertex_shader, 0u);
  EXPECT_EQ(render_globals().vertex_shader_cache, 0u);
  vertex_stream_bind(2, 0);
  EXPECT_EQ(dev().stream_buffer, buffer);
  EXPECT_NE(dev().vertex_shader, 0u);
  render_shutdown();
}

// The render reset disables all eight lights, the first one too, on the device and in the
// binding cache.
TEST_F(RenderFrontEnd, ResetDisablesEveryLight) {
  for (const uint32_t j : {0u, 3u, 7u}) {
    d3d_light_enable(j, 1);
    render_globals().light_enabled[j] = 1;
  }
  ASSERT_EQ(dev().light_enable & 0xFF, 0x89u);
  render_reset();
  EXPECT_EQ(dev().light_enable & 0xFF, 0u);
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(render_globals().light_enabled[j], 0u) << j;
}

// A new device holds no texture: start-up forgets what the stages held, so the old texture is
// bound again, and an empty stage is not unbound once more.
TEST_F(RenderFrontEnd, StartUpForgetsTheTexturesTheOldDeviceHeld) {
  GuestStackFrame frame;
  const uint32_t tex = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  const uint32_t rec = plain_texture_record(frame, tex);
  const RenderGlobals& g = render_globals();
  for (const uint32_t stage : {0u, 2u}) render_state_set_texture_stage(rec, stage);
  render_state_init();
  const uint32_t binds = g.texture_bind_count;
  for (uint32_t stage = 0; stage < 8; ++stage) render_state_set_texture_stage(0, stage);
  EXPECT_EQ(g.texture_bind_count, binds);
  for (const uint32_t stage : {0u, 2u}) render_state_set_texture_stage(rec, stage);
  EXPECT_EQ(g.texture_bind_count, binds + 2);
  EXPECT_EQ(dev().textures[2], tex);
  render_reset();
  ssh_target_release();
  vertex_programs_delete();
  d3d_release_resource(tex);
}

// Ending a view's draw unbinds the texture of every stage, the first one too, before the 2-D pass.
TEST_F(RenderFrontEnd, EndingAViewsDrawUnbindsEveryStage) {
  GuestStackFrame frame;
  const uint32_t tex = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  const uint32_t rec = plain_texture_record(frame, tex);
  for (const uint32_t stage : {0u, 1u, 3u}) render_state_set_texture_stage(rec, stage);
  ASSERT_EQ(dev().textures[0], tex);
  render_view_end_draw(0);
  for (uint32_t stage = 0; stage < 4; ++stage) EXPECT_EQ(dev().textures[stage], 0u) << stage;
  for (uint32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(render_globals().stage_texture[stage], 0u) << stage;
  render_view_finish(0);
  d3d_release_resource(tex);
}

// Fog: start below the lower bound becomes 1 then end; equal distances give a finite vector.
TEST_F(RenderFrontEnd, FogStatesAndVector) {
  set_fog(10.0f, 5.0f, 0xFF604020);
  EXPECT_EQ(dev().render_states[138], 0xFF604020u);  // the fog colour's own state
  EXPECT_EQ(dev().render_states[94], bits(5.0f));
  EXPECT_EQ(dev().render_states[95], bits(5.0f));
  EXPECT_EQ(dev().render_states[93], 3u);
  const float* fog = dev().vs_constants[0x6A];
  EXPECT_TRUE(std::isfinite(fog[0]) && std::isfinite(fog[1]));
  set_fog(0.5f, 101.0f, 0xFF808080);
  EXPECT_EQ(dev().render_states[94], bits(1.0f));
  EXPECT_FLOAT_EQ(fog[0], -0.01f);
  EXPECT_FLOAT_EQ(fog[1], 1.01f);
  // The same fog again: no render state, the constant again (its load index and four words).
  dev().vs_constants[0x6A][0] = 7.0f;
  dev().dirty = 0;
  const uint32_t from = put();
  set_fog(0.5f, 101.0f, 0xFF808080);
  EXPECT_EQ(words_since(from), (std::vector<uint32_t>{0x00041EA4, 0x6A, 0x40100B80, bits(fog[0]), bits(fog[1]), 0, 0}));
  EXPECT_EQ(dev().dirty, 0u);
  EXPECT_FLOAT_EQ(fog[0], -0.01f);
  shader_constant_reset();
  EXPECT_EQ(render_globals().fog_active, 0u);
  EXPECT_EQ(fog[0], 0.0f);
}

TEST_F(RenderFrontEnd, AmbientColourIsPackedWithFullAlpha) {
  GuestStackFrame frame;
  const uint32_t rgb = frame.alloc(12);
  const float c[3] = {1.0f, 0.5f, 0.0f};
  std::memcpy(g2h(rgb), c, 12);
  set_ambient_color(rgb);
  EXPECT_EQ(dev().render_states[115], 0xFFFF8000u);
}

TEST_F(RenderFrontEnd, TransformsTakeTheDefaultForNoMatrix) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(64);
  for (uint32_t i = 0; i < 16; ++i) guest_write<float>(m + 4 * i, static_cast<float>(i + 1));
  set_texture_transform(m, 3);
  EXPECT_EQ(dev().transforms[5][15], 16.0f);
  set_texture_transform(0, 3);
  EXPECT_EQ(dev().transforms[5][15], 1.0f);
  EXPECT_EQ(dev().transforms[5][1], 0.0f);
  // There are four texture stages: a fifth's matrix is dropped, not taken as the next kind (world).
  const float world = dev().transforms[6][15];
  set_texture_transform(m, 4);
  EXPECT_EQ(dev().transforms[6][15], world);
}

// Vertex streams: the ring moves on when a run would fill its buffer; a single buffer refuses
// the last slot; requests above the capacity and streams without buffers give null.
TEST_F(RenderFrontEnd, StreamReservations) {
  vertex_streams_init();
  RenderGlobals& g = render_globals();
  GuestStackFrame frame;
  const uint32_t first = frame.alloc(4);
  g.streams[2].write_position = 16000;
  const uint32_t buffer1 = g.streams[2].buffers[1];
  EXPECT_EQ(vertex_stream_alloc(2, 384, first), d3d_lock_buffer(buffer1, 0x20));
  EXPECT_EQ(guest_read<uint32_t>(first), 0u);
  EXPECT_EQ(g.streams[2].current, 1);
  vertex_stream_alloc(2, 1, first);
  EXPECT_EQ(guest_read<uint32_t>(first), 384u);
  g.streams[3].write_position = 32760;
  EXPECT_NE(vertex_stream_alloc(3, 7, first), 0u);
  EXPECT_EQ(vertex_stream_alloc(3, 1, first), 0u);
  LogCapture log;
  EXPECT_EQ(vertex_stream_alloc(1, 16385, first), 0u);
  EXPECT_EQ(vertex_stream_alloc(5, 1, first), 0u);
  EXPECT_EQ(log.count("nothing reserved"), 2u);
  // Binding twice makes one stream-source change.
  select_vertex_format(2);
  const uint32_t from = put();
  dev().dirty = 0;
  select_vertex_format(2);
  EXPECT_EQ(dev().dirty, 0u);
  EXPECT_EQ(put(), from);
  EXPECT_EQ(dev().stream_buffer, buffer1);
  // Released streams hold no buffer and hand out nothing.
  vertex_streams_release();
  EXPECT_EQ(g.streams[2].buffers[1], 0u);
  EXPECT_EQ(g.stream_source_cache, 0u);
  EXPECT_EQ(dev().stream_buffer, 0u);
  EXPECT_EQ(vertex_stream_alloc(2, 1, first), 0u);
}

// The stream table as the start-up leaves it: each stream's ring or single buffer of its size,
// reservations spaced by its stride, and its format and stride bound by the selection.
TEST_F(RenderFrontEnd, StreamTableHoldsEachStreamsBuffersFormatAndStride) {
  vertex_streams_init();
  RenderGlobals& g = render_globals();
  g.format_switch = 1;
  struct Row {
    uint32_t stream, buffers, bytes, format, stride;
  };
  GuestStackFrame frame;
  const uint32_t first = frame.alloc(4);
  // Stream 4's 4 MB buffer does not fit this fixture's contiguous arena: its row is left out.
  for (const Row& r : {Row{1, 4, 0x80000, 0x112, 32}, Row{2, 4, 0x60000, 0x142, 24}, Row{3, 1, 0xC0000, 0x142, 24}}) {
    SCOPED_TRACE(r.stream);
    const VertexStream& s = g.streams[r.stream];
    for (uint32_t i = 0; i < 4; ++i) {
      const D3dResource* b = d3d_resource(s.buffers[i], D3D_RES_VERTEX_BUFFER);
      if (i >= r.buffers) {
        EXPECT_EQ(s.buffers[i], 0u) << i;
        continue;
      }
      ASSERT_NE(b, nullptr) << i;
      EXPECT_EQ(b->bytes, r.bytes) << i;
    }
    const uint32_t a = vertex_stream_alloc(r.stream, 5, first);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(vertex_stream_alloc(r.stream, 1, first), a + 5 * r.stride);
    EXPECT_EQ(guest_read<uint32_t>(first), 5u);
    select_vertex_format(r.stream);
    EXPECT_EQ(dev().vertex_shader, r.format);
    EXPECT_EQ(dev().stream_stride, r.stride);
  }
  for (const uint32_t stream : {0u, 5u, 6u, 7u}) EXPECT_EQ(g.streams[stream].buffers[0], 0u) << stream;
  vertex_streams_release();
}

// Start-up buffers that could not be made (the contiguous arena is full) are never locked later:
// reservations, range locks, fills and bindings of those streams are refused with a line and write
// nothing, not even into the buffers of a ring that were made.
TEST_F(RenderFrontEnd, StreamsMissingStartUpBuffersAreNeverLocked) {
  // Fill the arena, then give back room for two of stream 1's four 512 KB buffers.
  std::vector<uint32_t> filler;
  for (const uint32_t size : {0x80000u, 0x1000u})
    while (const uint32_t b = contig_alloc_any(size, 0x1000)) filler.push_back(b);
  ASSERT_GE(filler.size(), 2u);
  ASSERT_EQ(contig_block_size(filler[1]), 0x80000u);
  contig_free(filler[0]);
  contig_free(filler[1]);
  filler.erase(filler.begin(), filler.begin() + 2);
  LogCapture start_log;
  vertex_streams_init();
  RenderGlobals& g = render_globals();
  const VertexStream& ring = g.streams[1];
  ASSERT_NE(ring.buffers[0], 0u);
  ASSERT_NE(ring.buffers[1], 0u);
  EXPECT_EQ(ring.buffers[2], 0u);
  EXPECT_EQ(ring.buffers[3], 0u);
  for (uint32_t s = 2; s <= 4; ++s) EXPECT_EQ(g.streams[s].buffers[0], 0u) << s;
  EXPECT_TRUE(start_log.contains("vertex stream 1: buffer 2 could not be made"));

  const uint32_t made = d3d_lock_buffer(ring.buffers[0], 0x20);
  ASSERT_NE(made, 0u);
  GuestStackFrame frame;
  const uint32_t first = frame.alloc(4), points = frame.alloc(3 * 12), normals = frame.alloc(3 * 12);
  for (uint32_t i = 0; i < 9; ++i) {
    guest_write<float>(points + 4 * i, 1.0f + static_cast<float>(i));
    guest_write<float>(normals + 4 * i, -2.0f);
  }
  guest_write<uint32_t>(first, 0xBADu);
  const uint32_t from = put();
  LogCapture log;
  for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(vertex_stream_alloc(s, 3, first), 0u) << s;
  EXPECT_EQ(vertex_stream_lock_range(4, 3, 0), 0u);
  EXPECT_EQ(vertex_stream_fill_b(3, points, normals, 0), 0u);
  EXPECT_EQ(vertex_stream_fill_a(3, points, 0, 0), 0u);
  select_vertex_format(1);
  EXPECT_EQ(log.count("has no buffers; nothing reserved"), 8u);
  EXPECT_EQ(guest_read<uint32_t>(first), 0xBADu);
  EXPECT_EQ(ring.write_position, 0);
  EXPECT_EQ(ring.current, 0);
  for (uint32_t i = 0; i < 3 * 32; i += 4) EXPECT_EQ(guest_read<uint32_t>(made + i), 0u) << i;
  EXPECT_EQ(put(), from);  // no lock waited on a fence, no stream was bound
  EXPECT_EQ(dev().stream_buffer, 0u);

  vertex_streams_release();
  for (const uint32_t b : filler) contig_free(b);
}

// Fills write the fields they have sources for and keep the others; the conversion runs in
// place across its chunks.
TEST_F(RenderFrontEnd, FillsAndConversion) {
  vertex_streams_init();
  const uint32_t n = 600;
  const uint32_t pos = crt_calloc(n, 12), uv = crt_calloc(n, 8), big = contig_alloc_any(n * 32, 16);
  for (uint32_t i = 0; i < n; ++i) {
    guest_write<float>(pos + 12 * i, static_cast<float>(i));
    guest_write<float>(uv + 8 * i + 4, static_cast<float>(-static_cast<int>(i)));
  }
  render_globals().streams[2].write_position = 5;
  const uint32_t stream2 = d3d_lock_buffer(render_globals().streams[2].buffers[0], 0x20);
  guest_write<uint32_t>(stream2 + 24 * (5 + 599) + 12, 0x12345678);  // a colour the fill must keep
  EXPECT_EQ(vertex_stream_fill_a(n, pos, 0, 0), 5u);
  const uint32_t v599 = stream2 + 24 * (5 + 599);
  EXPECT_EQ(guest_read<float>(v599), 599.0f);
  EXPECT_EQ(guest_read<uint32_t>(v599 + 12), 0x12345678u);
  EXPECT_EQ(dev().stream_buffer, render_globals().streams[2].buffers[0]);
  EXPECT_EQ(vertex_stream_fill_a(2, pos, uv, 0), 605u);
  EXPECT_EQ(guest_read<float>(stream2 + 24 * 606 + 20), -1.0f);
  // Colours without texture coordinates: each vertex takes its own colour and keeps the texture
  // coordinates the stream memory held.
  const uint32_t colours = crt_calloc(3, 4);
  for (uint32_t i = 0; i < 3; ++i) {
    guest_write<uint32_t>(colours + 4 * i, 0xFF102030u + 0x030201u * i);
    guest_write<uint32_t>(stream2 + 24 * (607 + i) + 16, 0xA5A5A5A5u);
    guest_write<uint32_t>(stream2 + 24 * (607 + i) + 20, 0x5A5A5A5Au);
  }
  EXPECT_EQ(vertex_stream_fill_a(3, pos + 12, 0, colours), 607u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t v = stream2 + 24 * (607 + i);
    EXPECT_EQ(guest_read<float>(v), static_cast<float>(i + 1));
    EXPECT_EQ(guest_read<uint32_t>(v + 12), 0xFF102030u + 0x030201u * i);
    EXPECT_EQ(guest_read<uint32_t>(v + 16), 0xA5A5A5A5u);
    EXPECT_EQ(guest_read<uint32_t>(v + 20), 0x5A5A5A5Au);
  }
  for (uint32_t i = 0; i < n; ++i) {
    guest_write<float>(big + 32 * i, static_cast<float>(i));
    guest_write<float>(big + 32 * i + 28, static_cast<float>(2 * i));
  }
  vertex_fill_big(big, big, n);
  for (uint32_t i : {0u, 255u, 256u, 599u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guest_read<float>(big + 24 * i), static_cast<float>(i));
    EXPECT_EQ(guest_read<uint32_t>(big + 24 * i + 12), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read<float>(big + 24 * i + 20), static_cast<float>(2 * i));
  }
}

// Buffers for other parts hold count x size bytes; a count of 0 makes none without a word, and
// a size past the address space is refused with a line.
TEST_F(RenderFrontEnd, DeviceBuffersHoldCountTimesSizeBytes) {
  struct Case {
    uint32_t count, size, bytes;
    bool logged;
  };
  for (const Case& c : {Case{7, 24, 168, false}, Case{3, 32, 96, false}, Case{0, 24, 0, false}, Case{5, 0, 0, true},
                        Case{0x10000, 0x10001, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
    LogCapture log;
    const uint32_t buffer = d3d_buffer_alloc(c.count, c.size, 0x142, 1);
    EXPECT_EQ(log.contains("refused"), c.logged);
    if (!c.bytes) {
      EXPECT_EQ(buffer, 0u);
      continue;
    }
    const D3dResource* r = d3d_resource(buffer, D3D_RES_VERTEX_BUFFER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bytes, c.bytes);
    EXPECT_EQ(d3d_buffer_release(buffer), 0u);
    EXPECT_EQ(d3d_resource(buffer, D3D_RES_VERTEX_BUFFER), nullptr);  // the only reference was given back
  }
}

// Lights keep their indices, take the lowest free one, and the count limits the enabled
// indices of both lists together.
TEST_F(RenderFrontEnd, LightBinding) {
  constexpr uint32_t L1 = 0x30001, L2 = 0x30002, L3 = 0x30003;
  GuestStackFrame frame;
  const uint32_t a = frame.alloc(12), b = frame.alloc(12);
  auto list = [](uint32_t at, std::initializer_list<uint32_t> handles) {
    uint32_t i = 0;
    for (uint32_t h : handles) guest_write<uint32_t>(at + 4 * i++, h);
    guest_write<uint32_t>(at + 4 * i, 0);
  };
  RenderGlobals& g = render_globals();
  lights_disable_all();
  list(a, {L1, L2});
  EXPECT_EQ(bind_lights(a, 0, 2), 1u);
  EXPECT_EQ(g.light_cache[0], L1);
  EXPECT_EQ(g.light_cache[1], L2);
  EXPECT_EQ(dev().light_enable & 0xFF, 0x3u);
  EXPECT_EQ(dev().render_states[102], 1u);
  dev().dirty = 0;
  EXPECT_EQ(bind_lights(a, 0, 2), 1u);
  EXPECT_EQ(dev().dirty, 0u);  // nothing set again
  list(a, {L2, L3});
  bind_lights(a, 0, 2);
  EXPECT_EQ(g.light_cache[1], L2);
  EXPECT_EQ(g.light_cache[0], L3);
  EXPECT_EQ(dev().light_enable & 0xFF, 0x3u);
  EXPECT_EQ(bind_lights(0, 0, 0), 0u);
  EXPECT_EQ(dev().render_states[102], 0u);
  EXPECT_EQ(dev().light_enable & 0xFF, 0x3u);  // left as they were
  g.light_cache[1] = L1;
  g.light_cache[0] = L2;
  list(a, {L1});
  list(b, {L2});
  EXPECT_EQ(bind_lights(a, b, 1), 1u);
  EXPECT_EQ(dev().light_enable & 0xFF, 0x1u);
  // The count bounds each list too: a handle past it is neither bound nor cached.
  list(a, {L1, L3});
  EXPECT_EQ(bind_lights(a, 0, 1), 1u);
  EXPECT_EQ(g.light_cache[0], L2);
  EXPECT_EQ(g.light_cache[1], L1);
}

// The light handed to the runtime from a light record: type 1 with position and range for a point
// light, type 3 with the direction for a directional one; the colour in the diffuse words; the
// alphas and the first attenuation 1.0.
TEST_F(RenderFrontEnd, LightRecordToRuntimeLight) {
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc(sizeof(Light));
  struct Case {
    uint32_t kind, type;
    int vector_at;  // where the record's vector lands
    float range;    // the runtime light's range
  } cases[] = {{LIGHT_KIND_LOCAL, 1, 13, 7.5f}, {0, 3, 16, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Light l{};
    l.color = {0.25f, 0.5f, 0.75f};
    l.position = {3.0f, -4.0f, 5.0f};
    l.radius = 7.5f;
    l.kind = c.kind;
    guest_write(payload, l);
    set_light_from_record(2, payload);
    float w[26];
    std::memcpy(w, dev().lights[2], sizeof w);
    uint32_t type;
    std::memcpy(&type, &w[0], 4);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ((std::vector<float>(w + 1, w + 5)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ((std::vector<float>(w + 5, w + 13)), (std::vector<float>{0, 0, 0, 1.0f, 0, 0, 0, 1.0f}));
    EXPECT_EQ((std::vector<float>(w + c.vector_at, w + c.vector_at + 3)), (std::vector<float>{3.0f, -4.0f, 5.0f}));
    const int other = c.vector_at == 13 ? 16 : 13;
    EXPECT_EQ((std::vector<float>(w + other, w + other + 3)), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(w[19], c.range);
    EXPECT_EQ((std::vector<float>(w + 20, w + 26)), (std::vector<float>{0, 1.0f, 0, 0, 0, 0}));
  }
}

// Start-up creates the game's five programs; each loads at the next free slot and is selected
// there. A program whose creation failed is never selected; a program over 136 slots never loads.
TEST_F(RenderFrontEnd, GameProgramsAreCreatedAndLoadedOnSelect) {
  LogCapture log;
  game_shaders_create();
  RenderGlobals& g = render_globals();
  const uint32_t sizes[5] = {13, 12, 20, 12, 14};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_NE(vertex_program_handle(i), 0u) << i;
    EXPECT_EQ(g.programs[i].size, sizes[i]) << i;
  }
  EXPECT_NE(vertex_program_handle(3), vertex_program_handle(4));
  g.next_free_slot = 0x5A5A;  // the words past the table hold something: an index past it still gives 0
  g.loaded_count = 0x5A5A;
  EXPECT_EQ(vertex_program_handle(5), 0u);
  g.next_free_slot = g.loaded_count = 0;
  EXPECT_EQ(log.count("cannot be made"), 0u);

  vertex_program_select(1);
  vertex_program_select(0);
  EXPECT_EQ(g.programs[1].address, 0u);
  EXPECT_EQ(g.programs[0].address, 12u);
  EXPECT_EQ(g.next_free_slot, 25u);
  EXPECT_EQ(g.vertex_shader_cache, vertex_program_handle(0));

  const uint32_t from = put();
  vertex_program_select(0);  // already the cached one
  g.programs[2].handle = 0;  // as when its creation failed
  vertex_program_select(2);
  g.programs[1] = {dev_, 150, 0, 0};  // any non-zero handle, too big for program memory
  vertex_program_select(1);
  EXPECT_EQ(put(), from);
  EXPECT_EQ(g.next_free_slot, 25u);
  EXPECT_EQ(g.vertex_shader_cache, vertex_program_handle(0));
}

// The programs take their declarations (the model vertex for 0, 1 and 2, the key-frame vertex for 3 and
// 4), and shut-down deletes every program and the pixel shader that start-up made, so a restart
// leaves no resource behind.
TEST_F(RenderFrontEnd, ShadersAreMadeWithDeclarationsAndAllDeleted) {
  const uint32_t live = d3d_live_resources();
  game_shaders_create();
  const uint32_t arrays[5] = {3, 3, 3, 2, 2};
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t n = 0;
    d3d_program_declaration(vertex_program_handle(i), &n);
    EXPECT_EQ(n, arrays[i]) << i;
  }
  EXPECT_NE(render_globals().game_pixel_shader, 0u);
  EXPECT_EQ(d3d_live_resources(), live + 6);
  vertex_programs_delete();
  EXPECT_EQ(d3d_live_resources(), live);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(vertex_program_handle(i), 0u) << i;
  EXPECT_EQ(render_globals().game_pixel_shader, 0u);
}

TEST_F(RenderFrontEnd, InlineVertexBlock) {
  const uint32_t data = push_begin(4, 28, 8);
  ASSERT_NE(data, 0u);
  const uint32_t p = data - 12;
  for (uint32_t i = 0; i < 28; ++i) guest_write<uint32_t>(data + 4 * i, i);
  push_end(data + 112);
  EXPECT_EQ(put(), p + 132);
  EXPECT_EQ(guest_read<uint32_t>(p), 0x000417FCu);
  EXPECT_EQ(guest_read<uint32_t>(p + 4), 8u);
  EXPECT_EQ(guest_read<uint32_t>(p + 8), 0x40701818u);
  EXPECT_EQ(guest_read<uint32_t>(p + 124), 0x000417FCu);
  EXPECT_EQ(guest_read<uint32_t>(p + 128), 0u);
  EXPECT_EQ(guest_read<uint32_t>(push_begin(0, 28, 8) - 4), 0x40001818u);
  // A screen vertex over words an earlier frame left: x, y, z = 0, w = 1, colour, u, v, exactly.
  const uint32_t at = push_begin(4, 28, 8);
  ASSERT_NE(at, 0u);
  std::memset(g2h(at), 0xA5, 28);
  EXPECT_EQ(put_screen_vertex(at, 12.5f, -3.0f, 0x80FF2010u, 0.25f, 0.75f), at + 28);
  float f[7];
  std::memcpy(f, g2h(at), sizeof f);
  uint32_t colour;
  std::memcpy(&colour, &f[4], 4);
  EXPECT_EQ((std::vector<float>{f[0], f[1], f[2], f[3], f[5], f[6]}),
            (std::vector<float>{12.5f, -3.0f, 0.0f, 1.0f, 0.25f, 0.75f}));
  EXPECT_EQ(colour, 0x80FF2010u);
}

// A block of more words than one header counts (2047) is refused with a log line: no address
// for the vertices and nothing written; 2047 words still go.
TEST_F(RenderFrontEnd, InlineVertexBlockPastOneHeaderIsRefused) {
  for (const auto& [count, stride] : {std::pair{2048u, 4u}, std::pair{300u, 28u}}) {
    LogCapture log;
    const uint32_t from = put();
    EXPECT_EQ(push_begin(count, stride, 8), 0u) << count;
    EXPECT_EQ(log.count("does not fit one header"), 1u) << count;
    EXPECT_EQ(put(), from);
  }
  const uint32_t data = push_begin(2047, 4, 8);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(guest_read<uint32_t>(data - 4), (2047u << 18) + 0x40001818u);
  push_end(data + 4 * 2047);
}

// Without a device the display does not start and nothing later uses one.
class RenderNoDevice : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(GuestTest::subsystems(), {&title_subsystem()}); }
};

TEST_F(RenderNoDevice, StartUpStopsWithALogLine) {
  // (The device cannot be made: its push buffer does not fit the 16 MB of guest RAM.)
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
  d3d_set_push_buffer_size(0x2000000);
  LogCapture log;
  display_init();
  EXPECT_TRUE(log.contains("the graphics device could not be created"));
  EXPECT_EQ(render_globals().d3d_device, 0u);
  EXPECT_EQ(d3d_device_address(), 0u);
  render_startup();
  EXPECT_TRUE(log.contains("no graphics device"));
  render_reset();
  display_clear(0, 1, 0, 1, 1.0f);
  display_present();
  render_shutdown();
  display_shutdown();
  reset_subsystem_set({&title_subsystem()});
}

}  // namespace

namespace {

class Display : public D3dTest {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    reset_subsystem_set({&title_subsystem()});  // the display makes its own device
    display_init();
    ASSERT_NE(render_globals().d3d_device, 0u);
  }
  // The flags and colour of the last clear the display wrote.
  std::pair<uint32_t, uint32_t> last_clear() {
    return {guest_read<uint32_t>(put() - 4), guest_read<uint32_t>(put() - 24)};
  }
};

// Each of start-up's two clears covers the whole 640 x 480 target (no rectangle is passed): the
// clear rectangles its device holds run from 0 to 639 across and 0 to 479 down.
TEST_F(Display, StartUpClearsTheWholeTarget) {
  std::vector<uint32_t> rects;
  for (const auto& [method, value] : method_writes(words_since(dev().pb_base)))
    if (method == 0x1D98 || method == 0x1D9C) rects.push_back(value);
  EXPECT_EQ(rects, (std::vector<uint32_t>{639u << 16, 479u << 16, 639u << 16, 479u << 16}));
}

// The gamma ramp is built in its own 768 bytes of guest stack: the words just above it (the
// caller's frame) are left as they were.
TEST_F(Display, GammaRampStaysInItsBlock) {
  GuestStackFrame frame;
  const uint32_t above = frame.alloc(256);
  std::memset(g2h(above), 0x5A, 256);
  display_gamma_init();
  const std::vector<uint8_t> kept(g2h(above), g2h(above) + 256);
  EXPECT_EQ(kept, std::vector<uint8_t>(256, 0x5A));
}

TEST_F(Display, StartUpExtentsViewportAndClears) {
  const RenderGlobals& g = render_globals();
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16);
  screen_rect_full(rect);
  EXPECT_EQ((std::vector<int32_t>{guest_read<int32_t>(rect), guest_read<int32_t>(rect + 4),
                                  guest_read<int32_t>(rect + 8), guest_read<int32_t>(rect + 12)}),
            (std::vector<int32_t>{0, 0, 640, 480}));
  EXPECT_EQ((std::vector<int32_t>(g.viewport_rect, g.viewport_rect + 4)), (std::vector<int32_t>{0, 0, 640, 480}));
  EXPECT_EQ((std::vector<int32_t>(g.screen_layout_rect, g.screen_layout_rect + 4)),
            (std::vector<int32_t>{48, 36, 592, 444}));
  EXPECT_EQ(dev().frame_count, 2u);  // two cleared frames
  EXPECT_EQ(dev().gamma_flags, 2u);  // the ramp is loaded with flags 2
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dev().gamma_ramp[i], dev().gamma_ramp[256 + i]);
    EXPECT_EQ(dev().gamma_ramp[i], dev().gamma_ramp[512 + i]);
  }
  const int32_t r[4] = {10, 20, 110, 220};
  std::memcpy(g2h(rect), r, 16);
  display_set_viewport(rect);
  const D3dViewport& v = dev().viewport;
  EXPECT_EQ((std::vector<uint32_t>{v.x, v.y, v.width, v.height}), (std::vector<uint32_t>{10, 20, 100, 200}));
  EXPECT_EQ(v.min_z, 0.0f);
  EXPECT_EQ(v.max_z, 1.0f);
  display_clear(rect, 0, 0xFF112233, 0, 1.0f);
  EXPECT_EQ(last_clear(), std::make_pair(0u, 0xFF112233u));  // the rectangle still goes
  display_clear(rect, 1, 0xFF112233, 1, 1.0f);
  EXPECT_EQ(last_clear().first, 0xF3u);
  display_clear_rect(rect, 0.5f);
  EXPECT_EQ(last_clear(), std::make_pair(0x03u, 0u));
  display_shutdown();
  EXPECT_EQ(d3d_device_address(), 0u);
  EXPECT_EQ(g.d3d_object, 0u);
  EXPECT_EQ(g.d3d_device, 0u);  // released once: no later call sees a device
}

}  // namespace
