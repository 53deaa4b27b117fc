// The register combiners the runtime programs from the texture-stage states.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t COLOR_OP = 12, COLOR_ARG0 = 13, COLOR_ARG1 = 14, COLOR_ARG2 = 15, ALPHA_OP = 16, ALPHA_ARG1 = 18,
                   ALPHA_ARG2 = 19, RESULT_ARG = 20;
constexpr uint32_t DISABLE = 1, SELECT1 = 2, SELECT2 = 3, MODULATE = 4, MODULATE2X = 5, ADD = 7, SUBTRACT = 10,
                   BLEND_TEXTURE_ALPHA = 14, DOT3 = 22, LERP = 24;
constexpr uint32_t DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, FACTOR = 3, TEMP = 5, COMPLEMENT = 0x10;

struct StageStates {
  uint32_t colour_op, colour_arg1, colour_arg2, alpha_op, alpha_arg1, alpha_arg2;
};

struct CombinerRow {
  const char* name;
  StageStates stage0;
  bool textured;
  uint32_t colour_icw, colour_ocw, alpha_icw, alpha_ocw;
};

using D3dCombiners = D3dTest;

void set_stage(D3dDevice& d, uint32_t s, const StageStates& st) {
  uint32_t* w = d.texture_states[s];
  w[COLOR_OP] = st.colour_op;
  w[COLOR_ARG1] = st.colour_arg1;
  w[COLOR_ARG2] = st.colour_arg2;
  w[ALPHA_OP] = st.alpha_op;
  w[ALPHA_ARG1] = st.alpha_arg1;
  w[ALPHA_ARG2] = st.alpha_arg2;
}

// One general stage per operation: its input bytes (register in bits 0-3, alpha in bit 4,
// mapping in bits 5-7; 0x20 reads one) and output words (A x B or the sum into spare 0).
TEST_F(D3dCombiners, StageOperationsGiveTheirCombinerWords) {
  const CombinerRow rows[] = {
      {"modulate", {MODULATE, TEXTURE, DIFFUSE, MODULATE, TEXTURE, DIFFUSE}, true,
       0x08040000, 0xC0, 0x18140000, 0xC0},
      {"modulate, no texture: the texture reads as one", {MODULATE, TEXTURE, DIFFUSE, MODULATE, TEXTURE, DIFFUSE},
       false, 0x20040000, 0xC0, 0x20140000, 0xC0},
      {"select argument 1", {SELECT1, TEXTURE, DIFFUSE, SELECT1, TEXTURE, DIFFUSE}, true,
       0x08200000, 0xC0, 0x18200000, 0xC0},
      {"select argument 2", {SELECT2, TEXTURE, DIFFUSE, SELECT2, TEXTURE, DIFFUSE}, true,
       0x04200000, 0xC0, 0x14200000, 0xC0},
      {"disabled: the diffuse colour passes", {DISABLE, TEXTURE, DIFFUSE, MODULATE, TEXTURE, DIFFUSE}, true,
       0x04200000, 0xC0, 0x14200000, 0xC0},
      {"modulate twice, complemented texture", {MODULATE2X, TEXTURE | COMPLEMENT, DIFFUSE, SELECT1, DIFFUSE, 0},
       true, 0x28040000, 0x100C0, 0x14200000, 0xC0},
      {"add", {ADD, TEXTURE, FACTOR, SELECT2, TEXTURE, FACTOR}, true, 0x08200120, 0xC00, 0x11200000, 0xC0},
      {"subtract", {SUBTRACT, TEXTURE, DIFFUSE, DISABLE, 0, 0}, true, 0x08200440, 0xC00, 0x14200000, 0xC0},
      {"blend by texture alpha", {BLEND_TEXTURE_ALPHA, TEXTURE, DIFFUSE, SELECT1, TEXTURE, 0}, true,
       0x08180438, 0xC00, 0x18200000, 0xC0},
      {"dot product", {DOT3, TEXTURE, DIFFUSE, SELECT1, TEXTURE, 0}, true, 0x48440000, 0x820C0, 0x18200000, 0xC0},
  };
  for (const CombinerRow& r : rows) {
    SCOPED_TRACE(r.name);
    set_stage(dev(), 0, r.stage0);
    dev().textures[0] = r.textured ? 1u : 0u;
    const D3dCombinerSetup s = d3d_combiner_setup(dev());
    EXPECT_EQ(s.stages, 1u);
    EXPECT_EQ(s.control, 1u);
    EXPECT_EQ(s.colour_icw[0], r.colour_icw) << std::hex << s.colour_icw[0];
    EXPECT_EQ(s.colour_ocw[0], r.colour_ocw) << std::hex << s.colour_ocw[0];
    EXPECT_EQ(s.alpha_icw[0], r.alpha_icw) << std::hex << s.alpha_icw[0];
    EXPECT_EQ(s.alpha_ocw[0], r.alpha_ocw) << std::hex << s.alpha_ocw[0];
    EXPECT_EQ(s.stage_program, r.textured ? 1u : 0u);
    EXPECT_EQ(s.final0 | s.final1, 0u);
  }
}

// Later stages read the current value from spare 0, run up to the first disabled stage, and
// can write into the temporary register; fog and the specular colour add a final combiner.
TEST_F(D3dCombiners, StagesChainAndFinalCombinerFollowsFogAndSpecular) {
  set_stage(dev(), 0, {MODULATE, TEXTURE, DIFFUSE, MODULATE, TEXTURE, DIFFUSE});
  set_stage(dev(), 1, {ADD, CURRENT, FACTOR, SELECT1, CURRENT, 0});
  set_stage(dev(), 2, {DISABLE, TEXTURE, CURRENT, DISABLE, TEXTURE, CURRENT});
  set_stage(dev(), 3, {MODULATE, TEXTURE, CURRENT, MODULATE, TEXTURE, CURRENT});
  dev().textures[0] = 1;
  dev().textures[1] = 0;
  dev().textures[3] = 1;
  D3dCombinerSetup s = d3d_combiner_setup(dev());
  EXPECT_EQ(s.stages, 2u);
  EXPECT_EQ(s.colour_icw[1], 0x0C200120u);
  EXPECT_EQ(s.colour_ocw[1], 0xC00u);
  EXPECT_EQ(s.alpha_icw[1], 0x1C200000u);
  EXPECT_EQ(s.stage_program, 1u);  // stage 3 never runs
  // A lerp into the temporary register, by argument 0.
  set_stage(dev(), 1, {LERP, CURRENT, TEXTURE, SELECT1, CURRENT, 0});
  dev().texture_states[1][COLOR_ARG0] = FACTOR;
  dev().texture_states[1][RESULT_ARG] = TEMP;
  dev().textures[1] = 1;
  s = d3d_combiner_setup(dev());
  EXPECT_EQ(s.colour_icw[1], 0x010C2109u);
  EXPECT_EQ(s.colour_ocw[1], 0xD00u);
  EXPECT_EQ(s.stage_program, 1u | 1u << 5);
  dev().texture_states[1][RESULT_ARG] = CURRENT;

  dev().render_states[D3D_RS_FOG_ENABLE] = 1;
  s = d3d_combiner_setup(dev());
  EXPECT_EQ(s.final0, 0x130C0300u);  // fog alpha: spare 0 against the fog colour
  EXPECT_EQ(s.final1, 0x1C00u);      // alpha from spare 0
  dev().render_states[D3D_RS_FOG_ENABLE] = 0;
  dev().render_states[103] = 1;
  s = d3d_combiner_setup(dev());
  EXPECT_EQ(s.final0, 0x200E0000u);  // one x (spare 0 + specular)
  EXPECT_EQ(s.final1, 0x1C00u);
}

// A draw after a stage change writes the combiner methods; the next draw with nothing changed
// writes none.
TEST_F(D3dCombiners, DrawsSendCombinersOnlyAfterAChange) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_stream_source(0, vb, 24);
  d3d_set_vertex_shader(0x142);
  auto draw_words = [&] {
    const uint32_t from = put();
    d3d_draw_vertices(5, 0, 3);
    return words_since(from);
  };
  auto has = [](const std::vector<uint32_t>& w, uint32_t header) {
    return std::find(w.begin(), w.end(), header) != w.end();
  };
  std::vector<uint32_t> w = draw_words();  // a new device starts with stage 0 modulating
  for (uint32_t header : {0x00040AC0u, 0x00040260u, 0x00041E40u, 0x00040AA0u, 0x00080288u, 0x00041E70u})
    EXPECT_TRUE(has(w, header)) << std::hex << header;
  const auto control = std::find(w.begin(), w.end(), 0x00041E60u);
  ASSERT_NE(control, w.end());
  EXPECT_EQ(control[1], 1u);
  EXPECT_FALSE(has(draw_words(), 0x00041E60u));
  dev().texture_states[0][COLOR_OP] = SELECT2;
  dev().dirty |= D3D_DIRTY_STAGE_OPS;
  w = draw_words();
  const auto icw = std::find(w.begin(), w.end(), 0x00040AC0u);
  ASSERT_NE(icw, w.end());
  EXPECT_EQ(icw[1], 0x04200000u);
}

// A pixel shader's definition programs the combiners: its words reach the combiner methods at
// the next draw and its constants the factors when it is set; with none set again the
// texture-stage set-up and the texture factor return. A shader released while set leaves the
// texture-stage set-up in force.
TEST_F(D3dCombiners, APixelShaderProgramsTheCombinersUntilNoneIsSet) {
  const uint32_t vb = d3d_create_vertex_buffer(4096);
  d3d_set_stream_source(0, vb, 24);
  d3d_set_vertex_shader(0x142);
  d3d_set_texture_factor(0x11223344);
  GuestStackFrame f;
  const uint32_t def = f.alloc<D3dPixelShaderDef>(), out = f.alloc(4);
  D3dPixelShaderDef d{};
  for (uint32_t i = 0; i < 8; ++i) {
    d.colour_inputs[i] = 0x08010900u + i, d.alpha_inputs[i] = 0x18110000u + i;
    d.colour_outputs[i] = 0xC00u + i, d.alpha_outputs[i] = 0xC0u + i;
    d.constants0[i] = 0xFF000000u + i, d.constants1[i] = 0x80000000u + i;
  }
  d.final_inputs[0] = 0x0C000000, d.final_inputs[1] = 0x1C00;
  d.final_constants[0] = 0x01020304, d.final_constants[1] = 0x05060708;
  d.control = 0x00010002;  // two stages, constant 1 per stage
  d.stage_program = 0x21;
  guest_write(def, d);
  ASSERT_EQ(d3d_create_pixel_shader(def, out), 0u);
  const uint32_t shader = guest_read<uint32_t>(out);
  ASSERT_NE(shader, 0u);
  // What a sequence of calls writes, as method -> the values written there in order.
  const auto writes = [&](auto calls) {
    const uint32_t from = put();
    calls();
    std::map<uint32_t, std::vector<uint32_t>> m;
    for (const auto& [method, value] : method_writes(words_since(from))) m[method].push_back(value);
    return m;
  };
  const auto draw = [] { d3d_draw_vertices(5, 0, 3); };
  auto m = writes([&] { d3d_set_pixel_shader(shader); });
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m[0xA60 + 4 * i], std::vector<uint32_t>{d.constants0[i]}) << i;
    EXPECT_EQ(m[0xA80 + 4 * i], std::vector<uint32_t>{d.constants1[i]}) << i;
  }
  EXPECT_EQ(m[0x1E20], std::vector<uint32_t>{d.final_constants[0]});
  EXPECT_EQ(m[0x1E24], std::vector<uint32_t>{d.final_constants[1]});
  m = writes(draw);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m[0xAC0 + 4 * i], std::vector<uint32_t>{d.colour_inputs[i]}) << i;
    EXPECT_EQ(m[0x260 + 4 * i], std::vector<uint32_t>{d.alpha_inputs[i]}) << i;
    EXPECT_EQ(m[0x1E40 + 4 * i], std::vector<uint32_t>{d.colour_outputs[i]}) << i;
    EXPECT_EQ(m[0xAA0 + 4 * i], std::vector<uint32_t>{d.alpha_outputs[i]}) << i;
  }
  EXPECT_EQ(m.count(0xAC8), 0u) << "only the definition's two stages";
  EXPECT_EQ(m[0x288], std::vector<uint32_t>{d.final_inputs[0]});
  EXPECT_EQ(m[0x28C], std::vector<uint32_t>{d.final_inputs[1]});
  EXPECT_EQ(m[0x1E60], std::vector<uint32_t>{d.control});
  EXPECT_EQ(m[0x1E70], std::vector<uint32_t>{d.stage_program});
  // A texture-stage change while the shader is set changes nothing the combiners run.
  dev().texture_states[0][COLOR_OP] = SELECT2;
  dev().dirty |= D3D_DIRTY_STAGE_OPS;
  EXPECT_EQ(writes(draw)[0xAC0], std::vector<uint32_t>{d.colour_inputs[0]});
  // None: the texture factor and, at the next draw, the texture stages' combiners.
  m = writes([] { d3d_set_pixel_shader(0); });
  EXPECT_EQ(m[0xA60], std::vector<uint32_t>{0x11223344u});
  EXPECT_EQ(m[0xA80], std::vector<uint32_t>{0x11223344u});
  const D3dCombinerSetup fixed = d3d_combiner_setup(dev());
  m = writes(draw);
  EXPECT_EQ(m[0xAC0], std::vector<uint32_t>{fixed.colour_icw[0]});
  EXPECT_EQ(m[0x1E60], std::vector<uint32_t>{fixed.control});
  // Released while set: the next draw has the texture stages' combiners.
  d3d_set_pixel_shader(shader);
  writes(draw);
  d3d_release_resource(shader);
  dev().dirty |= D3D_DIRTY_STAGE_OPS;
  EXPECT_EQ(writes(draw)[0xAC0], std::vector<uint32_t>{fixed.colour_icw[0]});
}

TEST_F(D3dCombiners, PixelShaderDefinitionsOutsideMemoryOrWithoutStagesMakeNothing) {
  GuestStackFrame f;
  const uint32_t def = f.alloc<D3dPixelShaderDef>(), out = f.alloc(4);
  LogCapture log;
  for (const uint32_t control : {0u, 9u, 0x100u}) {
    D3dPixelShaderDef d{};
    d.control = control;
    guest_write(def, d);
    guest_write<uint32_t>(out, 77);
    EXPECT_NE(d3d_create_pixel_shader(def, out), 0u) << control;
    EXPECT_EQ(guest_read<uint32_t>(out), 0u) << control;
  }
  EXPECT_NE(d3d_create_pixel_shader(0, out), 0u);
  EXPECT_NE(d3d_create_pixel_shader(0xFFFFFF00u, out), 0u);
  EXPECT_EQ(guest_read<uint32_t>(out), 0u);
  EXPECT_EQ(log.count("combiner stages"), 3u);
  EXPECT_EQ(log.count("not in memory"), 2u);
}

}  // namespace
