// Register combiners to HLSL.
#include "altgfx/d3d8/d3d8_combiner.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "altgfx/d3d8/d3d8_vsh.h"

namespace {

using d3d8vsh::TextBuffer;
using d3d8vsh::d3d8_text_append;

// The module, made on first use and freed whole by its reset.
struct CombinerModuleState {
  CombinerModule* module = nullptr;
};
CombinerModuleState g_rc;

// One input's expression: the register (the stage's constant for registers 1 and 2), the
// channel part, wrapped by the input mapping.
void write_input(TextBuffer& b, const CombinerInput& in, const char* context, uint32_t stage) {
  char reg[32];
  // Constants are indexed by the stage being written, so the final combiner, which passes the last
  // stage's index, reads that stage's pair.
  if (in.reg == 1) std::snprintf(reg, sizeof reg, "c0[%u]", stage);
  else if (in.reg == 2) std::snprintf(reg, sizeof reg, "c1[%u]", stage);
  else std::snprintf(reg, sizeof reg, "%s", d3d8_combiner_register_name(in.reg));
  const bool rgb = std::strcmp(context, ".rgb") == 0;
  // An alpha read in a colour context is spread over three components to stay a float3. Register 8
  // with alpha set and mapping 1 gives max(1.0 - r_t0.aaa, 0.0) for colour and max(1.0 - r_t0.a,
  // 0.0) for alpha.
  const char* channel = in.alpha ? (rgb ? ".aaa" : ".a") : context;
  char joined[48];
  std::snprintf(joined, sizeof joined, "%s%s", reg, channel);
  // Indexed by the 3-bit input mapping. Each entry must hold exactly one %s, because it serves as
  // the format string for the joined name.
  static const char* const MAPPINGS[8] = {
      "max(%s, 0.0)", "max(1.0 - %s, 0.0)", "(2.0 * max(%s, 0.0) - 1.0)", "(1.0 - 2.0 * max(%s, 0.0))",
      "(max(%s, 0.0) - 0.5)", "(0.5 - max(%s, 0.0))", "%s", "(-%s)"};
  d3d8_text_append(b, MAPPINGS[in.mapping & 7], joined);
}

// Opens the brackets that output_suffix closes for the same mapping, so the two switches must
// change together: mapping 3 around ab_rgb gives ((ab_rgb - 0.5) * 2.0). Mappings 0, 6 and 7 leave
// the value bare.
const char* output_prefix(uint32_t mapping) {
  switch (mapping) {
    case 1: case 2: case 4: case 5: return "(";
    case 3: return "((";
    default: return "";
  }
}
const char* output_suffix(uint32_t mapping) {
  switch (mapping) {
    case 1: return " - 0.5)";
    case 2: return " * 2.0)";
    case 3: return " - 0.5) * 2.0)";
    case 4: return " * 4.0)";
    case 5: return " * 0.5)";
    default: return "";
  }
}

void write_line_input(TextBuffer& b, const char* opening, const CombinerInput& in, const char* context, uint32_t n) {
  d3d8_text_append(b, "%s", opening);
  write_input(b, in, context, n);
  d3d8_text_append(b, ";\n");
}

// Destination 0 writes nothing. The lines come out in the order AB, CD, sum, so when two
// destinations name the same register the later one wins.
void write_destinations(TextBuffer& b, const CombinerOutput& o, const char* channel, const char* ab, const char* cd,
                        const char* sum) {
  const char* pre = output_prefix(o.mapping);
  const char* post = output_suffix(o.mapping);
  if (o.ab_dest) d3d8_text_append(b, "        %s%s = %s%s%s;\n", d3d8_combiner_register_name(o.ab_dest), channel, pre, ab, post);
  if (o.cd_dest) d3d8_text_append(b, "        %s%s = %s%s%s;\n", d3d8_combiner_register_name(o.cd_dest), channel, pre, cd, post);
  if (o.sum_dest)
    d3d8_text_append(b, "        %s%s = %s%s%s;\n", d3d8_combiner_register_name(o.sum_dest), channel, pre, sum, post);
}

// The four inputs of a half are read into locals before its destinations are written, so a stage
// may write a register it also reads. The colour half writes .rgb while the alpha half reads and
// writes .a, so colour results do not disturb the alpha inputs.
void write_stage(TextBuffer& b, const CombinerStage& st, uint32_t i) {
  d3d8_text_append(b, "    /* ---- Stage %u ---- */\n    r_c0 = c0[%u];\n    r_c1 = c1[%u];\n    {\n", i, i, i);
  write_line_input(b, "        float3 a_rgb = ", st.rgb[0], ".rgb", i);
  write_line_input(b, "        float3 b_rgb = ", st.rgb[1], ".rgb", i);
  // The dot product is repeated in three components so that it can pass through the sum and the
  // output mapping as a float3.
  d3d8_text_append(b, st.rgb_out.ab_dot
                          ? "        float3 ab_rgb = float3(dot(a_rgb, b_rgb), dot(a_rgb, b_rgb), dot(a_rgb, b_rgb));\n"
                          : "        float3 ab_rgb = a_rgb * b_rgb;\n");
  write_line_input(b, "        float3 c_rgb = ", st.rgb[2], ".rgb", i);
  write_line_input(b, "        float3 d_rgb = ", st.rgb[3], ".rgb", i);
  d3d8_text_append(b, st.rgb_out.cd_dot
                          ? "        float3 cd_rgb = float3(dot(c_rgb, d_rgb), dot(c_rgb, d_rgb), dot(c_rgb, d_rgb));\n"
                          : "        float3 cd_rgb = c_rgb * d_rgb;\n");
  d3d8_text_append(b, st.rgb_out.mux ? "        float3 sum_rgb = (r_r0.a >= 0.5) ? ab_rgb : cd_rgb;\n"
                                     : "        float3 sum_rgb = ab_rgb + cd_rgb;\n");
  write_destinations(b, st.rgb_out, ".rgb", "ab_rgb", "cd_rgb", "sum_rgb");
  d3d8_text_append(b, "    }\n    {\n");
  write_line_input(b, "        float a_a = ", st.alpha[0], ".a", i);
  write_line_input(b, "        float b_a = ", st.alpha[1], ".a", i);
  d3d8_text_append(b, "        float ab_a = a_a * b_a;\n");
  write_line_input(b, "        float c_a = ", st.alpha[2], ".a", i);
  write_line_input(b, "        float d_a = ", st.alpha[3], ".a", i);
  d3d8_text_append(b, "        float cd_a = c_a * d_a;\n");
  d3d8_text_append(b, st.alpha_out.mux ? "        float sum_a = (r_r0.a >= 0.5) ? ab_a : cd_a;\n"
                                       : "        float sum_a = ab_a + cd_a;\n");
  write_destinations(b, st.alpha_out, ".a", "ab_a", "cd_a", "sum_a");
  d3d8_text_append(b, "    }\n\n");
}

void write_final_value(TextBuffer& b, const char* opening, const CombinerInput& in, uint32_t n) {
  d3d8_text_append(b, "%s", opening);
  write_input(b, in, ".rgb", n);
  d3d8_text_append(b, ", ");
  write_input(b, in, ".a", n);
  d3d8_text_append(b, ");\n");
}

// The cbuffer must match the C++ struct CombinerCB field for field. HLSL packs constants into
// 16-byte rows: the four scalars from alpha_ref to fog_enable fill one row, and alpha_only starts
// the next. The text stops inside main, whose body d3d8_combiner_write_hlsl continues and TAIL
// closes.
constexpr char DECLARATIONS[] =
    "\n"
    "cbuffer CombinerCB : register(b0) {\n"
    "    float4 c0[8];\n"
    "    float4 c1[8];\n"
    "    float4 fc0;\n"
    "    float4 fc1;\n"
    "    float4 fog_color;\n"
    "    float  alpha_ref;\n"
    "    uint   alpha_func;\n"
    "    uint   alpha_test_enable;\n"
    "    uint   fog_enable;\n"
    "    uint4  alpha_only;\n"
    "};\n"
    "\n"
    "struct PS_IN {\n"
    "    float4 pos     : SV_POSITION;\n"
    "    float4 color0  : COLOR0;\n"
    "    float4 color1  : COLOR1;\n"
    "    float3 tc0     : TEXCOORD0;\n"
    "    float3 tc1     : TEXCOORD1;\n"
    "    float3 tc2     : TEXCOORD2;\n"
    "    float3 tc3     : TEXCOORD3;\n"
    "};\n"
    "\n"
    "float4 main(PS_IN input) : SV_TARGET {\n"
    "    /* Register file initialization */\n"
    "    float4 r_zero = float4(0, 0, 0, 0);\n"
    "    float4 r_c0   = c0[0];\n"
    "    float4 r_c1   = c1[0];\n"
    "    float4 r_fog  = fog_color;\n"
    "    float4 r_v0   = input.color0;\n"
    "    float4 r_v1   = input.color1;\n";

// Fog changes rgb alone, so the alpha test sees the combiner's own alpha. An alpha_func of 1
// rejects each pixel; 0 and values above 7 match no branch and pass.
constexpr char TAIL[] =
    "    /* Fog application */\n"
    "    if (fog_enable) {\n"
    "        result.rgb = lerp(fog_color.rgb, result.rgb, r_fog.a);\n"
    "    }\n"
    "\n"
    "    /* Alpha test */\n"
    "    if (alpha_test_enable) {\n"
    "        bool alpha_pass = true;\n"
    "        if      (alpha_func == 1u) alpha_pass = false;\n"
    "        else if (alpha_func == 2u) alpha_pass = (result.a <  alpha_ref);\n"
    "        else if (alpha_func == 3u) alpha_pass = (result.a == alpha_ref);\n"
    "        else if (alpha_func == 4u) alpha_pass = (result.a <= alpha_ref);\n"
    "        else if (alpha_func == 5u) alpha_pass = (result.a >  alpha_ref);\n"
    "        else if (alpha_func == 6u) alpha_pass = (result.a != alpha_ref);\n"
    "        else if (alpha_func == 7u) alpha_pass = (result.a >= alpha_ref);\n"
    "        if (!alpha_pass) discard;\n"
    "    }\n"
    "\n"
    "    return result;\n"
    "}\n";

bool alpha_only_format(uint32_t format) { return format == 0x19 || format == 0x1F; }

}  // namespace

// Bits 0-3 are the register, bit 4 the alpha choice, bits 5-7 the mapping: 0xC8 gives register 8,
// alpha 0 and mapping 6, which leaves the value unchanged.
CombinerInput d3d8_combiner_decode_input(uint32_t byte) {
  return CombinerInput{byte & 0xF, (byte >> 4) & 1, (byte >> 5) & 7};
}

void d3d8_combiner_decode_inputs(uint32_t word, CombinerInput out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = d3d8_combiner_decode_input(word >> (8 * k) & 0xFF);
}

// Bit 12 is cd_dot and bit 13 ab_dot, the reverse of the destination order. The word 0x200C sends
// the dot product of A and B to register 12, r_r0.
CombinerOutput d3d8_combiner_decode_output(uint32_t w) {
  return CombinerOutput{w & 0xF, (w >> 4) & 0xF, (w >> 8) & 0xF, (w >> 13) & 1, (w >> 12) & 1, (w >> 14) & 1,
                        (w >> 15) & 7};
}

void d3d8_combiner_build_state(uint32_t control, const uint32_t* rs, CombinerState& s) {
  std::memset(&s, 0, sizeof s);
  const uint32_t count = control & 0xF;
  // A count of 0 becomes one stage and 9-15 become eight, so stage_count - 1 is a valid index here
  // and in the shader writer.
  s.stage_count = count == 0 ? 1 : count > 8 ? 8 : count;
  // Stage k's texture mode is the nibble at bit 8 + 4k: control 0x3102 means two combiner stages,
  // a volume texture on stage 0, none on stage 1 and 2-D on stages 2 and 3.
  for (int k = 0; k < 4; ++k) s.texture_modes[k] = control >> (8 + 4 * k) & 0xF;
  s.flags = control >> 24;
  // The eight stages are copied whatever the count, so a change in the words of an unused stage
  // also makes a different key and a separate cache entry.
  for (uint32_t i = 0; i < 8; ++i) {
    CombinerStage& st = s.stages[i];
    d3d8_combiner_decode_inputs(rs[d3d8rc::RGB_IN + i], st.rgb);
    d3d8_combiner_decode_inputs(rs[d3d8rc::ALPHA_IN + i], st.alpha);
    st.rgb_out = d3d8_combiner_decode_output(rs[d3d8rc::RGB_OUT + i]);
    st.alpha_out = d3d8_combiner_decode_output(rs[d3d8rc::ALPHA_OUT + i]);
    s.c0[i] = rs[d3d8rc::CONST0 + i];
    s.c1[i] = rs[d3d8rc::CONST1 + i];
  }
  d3d8_combiner_decode_inputs(rs[d3d8rc::FINAL_ABCD], s.final_in);
  const uint32_t efg = rs[d3d8rc::FINAL_EFG];
  for (int k = 0; k < 3; ++k) s.final_in[4 + k] = d3d8_combiner_decode_input(efg >> (8 * k) & 0xFF);
  s.final_c0 = s.c0[s.stage_count - 1];
  s.final_c1 = s.c1[s.stage_count - 1];
}

uint32_t d3d8_combiner_state_hash(const CombinerState& s) { return d3d8vsh::fnv1a(&s, sizeof s); }

// Raw bytes can be compared because the structure holds nothing but uint32_t values; a member that
// brought padding could make equal states differ.
bool d3d8_combiner_state_equal(const CombinerState& a, const CombinerState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* d3d8_combiner_register_name(uint32_t reg) {
  static const char* const NAMES[16] = {"r_zero", "r_c0", "r_c1", "r_fog", "r_v0", "r_v1", "r_zero", "r_zero",
                                        "r_t0",   "r_t1", "r_t2", "r_t3",  "r_r0", "r_r1", "r_ef",   "r_v1r0sum"};
  return NAMES[reg & 15];
}

bool d3d8_combiner_write_hlsl(const CombinerState& s, char* buffer, size_t size) {
  TextBuffer b;
  d3d8vsh::d3d8_text_buffer_init(b, buffer, static_cast<int32_t>(size));
  for (int k = 0; k < 4; ++k) {
    const uint32_t mode = s.texture_modes[k];
    // Mode 3 declares no texture, and the second loop then sets the register to zero instead of
    // sampling, so both loops must agree on it. Modes above 3 are handled as 2-D in both.
    if (mode == 3) continue;
    const char* type = mode == 2 ? "TextureCube " : mode == 1 ? "Texture3D   " : "Texture2D   ";
    d3d8_text_append(b, "%s tex%d : register(t%d);\nSamplerState samp%d : register(s%d);\n", type, k, k, k, k);
  }
  d3d8_text_append(b, "%s", DECLARATIONS);
  for (int k = 0; k < 4; ++k) {
    const uint32_t mode = s.texture_modes[k];
    if (mode == 1 || mode == 2) d3d8_text_append(b, "    float4 r_t%d = tex%d.Sample(samp%d, input.tc%d);\n", k, k, k, k);
    else if (mode == 3) d3d8_text_append(b, "    float4 r_t%d = float4(0, 0, 0, 0);\n", k);
    else d3d8_text_append(b, "    float4 r_t%d = tex%d.Sample(samp%d, input.tc%d.xy);\n", k, k, k, k);
    if (mode != 3) d3d8_text_append(b, "    if (alpha_only[%d]) r_t%d.rgb = 1.0;\n", k, k);
  }
  d3d8_text_append(b, "    float4 r_r0 = r_t0;\n    float4 r_r1 = float4(0, 0, 0, 0);\n\n");
  for (uint32_t i = 0; i < s.stage_count; ++i) write_stage(b, s.stages[i], i);
  const uint32_t n = s.stage_count - 1;
  // These two registers are filled after the last stage because they need the finished r_r0 and
  // its neighbours. Inputs A-D and G come later still, so they can read registers 14 and 15.
  d3d8_text_append(b, "    /* ---- Final Combiner ---- */\n    float4 r_ef = float4(0, 0, 0, 0);\n"
                      "    float4 r_v1r0sum = float4(0, 0, 0, 0);\n    {\n");
  write_final_value(b, "        float4 e_val = float4(", s.final_in[4], n);
  write_final_value(b, "        float4 f_val = float4(", s.final_in[5], n);
  d3d8_text_append(b, "        r_ef = e_val * f_val;\n    }\n    r_v1r0sum = saturate(r_v1 + r_r0);\n\n"
                      "    float4 result;\n    {\n");
  write_line_input(b, "        float3 fc_a = ", s.final_in[0], ".rgb", n);
  write_line_input(b, "        float3 fc_b = ", s.final_in[1], ".rgb", n);
  write_line_input(b, "        float3 fc_c = ", s.final_in[2], ".rgb", n);
  write_line_input(b, "        float3 fc_d = ", s.final_in[3], ".rgb", n);
  // A blends between B and C, and D is added: A = 1 gives D + B, A = 0 gives D + C, clamped to
  // 0-1.
  d3d8_text_append(b, "        result.rgb = saturate(fc_d + fc_a * fc_b + (1.0 - fc_a) * fc_c);\n");
  write_line_input(b, "        result.a = ", s.final_in[6], ".a", n);
  d3d8_text_append(b, "    }\n\n%s", TAIL);
  // A position that has reached the buffer's last byte counts as a text that did not fit, since a
  // cut-off text could end there too.
  return size > 0 && b.position < b.capacity - 1;
}

// The result is empty when the text outgrows TEXT_CAPACITY, so callers must test for that before
// compiling it.
std::string d3d8_combiner_hlsl(const CombinerState& s) {
  std::vector<char> text(d3d8rc::TEXT_CAPACITY);
  if (!d3d8_combiner_write_hlsl(s, text.data(), text.size())) return {};
  return std::string(text.data());
}

// Turns the byte order A, R, G, B into r, g, b, a: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void d3d8_argb_to_float4(uint32_t c, float out[4]) {
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(c & 0xFF) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Combiner constants come from the key, but fog and alpha-test values come straight from the
// render states, so those can change without a new shader.
void d3d8_combiner_fill_constants(const CombinerState& s, const uint32_t* rs, CombinerCB& out) {
  std::memset(&out, 0, sizeof out);
  for (int i = 0; i < 8; ++i) {
    d3d8_argb_to_float4(s.c0[i], out.c0[i]);
    d3d8_argb_to_float4(s.c1[i], out.c1[i]);
  }
  d3d8_argb_to_float4(s.final_c0, out.fc0);
  d3d8_argb_to_float4(s.final_c1, out.fc1);
  d3d8_argb_to_float4(rs[d3d8rs::FOGCOLOR], out.fog_color);
  out.alpha_ref = static_cast<float>(rs[d3d8rs::ALPHAREF]) / 255.0f;
  out.alpha_func = rs[d3d8rs::ALPHAFUNC];
  out.alpha_test_enable = rs[d3d8rs::ALPHATESTENABLE] ? 1 : 0;
  out.fog_enable = rs[d3d8rs::FOGENABLE] ? 1 : 0;
  // The bindings are read at the time of the call, so textures must be set before the constants
  // are filled. An empty stage gives 0.
  for (uint32_t k = 0; k < 4; ++k) {
    const D3d8Resource* t = d3d8_stage_texture(k);
    out.alpha_only[k] = t && alpha_only_format(d3d8_texture_format(t)) ? 1 : 0;
  }
}

CombinerModule& combiner_module() {
  if (!g_rc.module) {
    g_rc.module = new CombinerModule{};
    // The zeroed key has a stage_count of 0, which d3d8_combiner_build_state cannot produce, so a
    // new module must start out dirty.
    g_rc.module->dirty = true;
  }
  return *g_rc.module;
}

// References from combiner_module() are dead after this, and the next call makes a new module.
// Shaders and the constant buffer are held as void pointers, which the delete leaves alone.
void combiner_module_reset() {
  delete g_rc.module;
  g_rc.module = nullptr;
}

void* d3d8_combiner_cache_get(const CombinerState& s, CombinerCompileFn compile, void (*release)(void*)) {
  CombinerModule& m = combiner_module();
  const uint32_t hash = d3d8_combiner_state_hash(s);
  auto fill = [&](CombinerCacheEntry& e) -> void* {
    // The entry is filled after the compile succeeds, so a failure returns null, leaves the entry
    // empty and lets the next request for this state try again.
    void* shader = compile(s);
    if (!shader) return nullptr;
    e.in_use = 1;
    e.hash = hash;
    e.key = s;
    e.shader = shader;
    e.last_used = m.draws;
    return shader;
  };
  // Linear probing with wrap-around: hash 130 starts at entry 2. The first empty entry ends the
  // search and takes the new shader.
  for (uint32_t i = 0; i < d3d8rc::CACHE_ENTRIES; ++i) {
    CombinerCacheEntry& e = m.cache[(hash + i) % d3d8rc::CACHE_ENTRIES];
    if (!e.in_use) return fill(e);
    // The stored hash rules out most other keys cheaply; the byte comparison is still needed
    // because two states can share a hash.
    if (e.hash == hash && d3d8_combiner_state_equal(e.key, s)) {
      e.last_used = m.draws;
      return e.shader;
    }
  }
  // Reached when the 128 entries are in use by other keys. The entry with the lowest last_used is
  // replaced; the strict comparison picks the lowest index among equals.
  uint32_t victim = hash % d3d8rc::CACHE_ENTRIES, lowest = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < d3d8rc::CACHE_ENTRIES; ++i)
    if (m.cache[i].last_used < lowest) {
      lowest = m.cache[i].last_used;
      victim = i;
    }
  CombinerCacheEntry& e = m.cache[victim];
  // The release must precede the clearing, which wipes the cache's pointer to the old shader.
  if (e.shader && release) release(e.shader);
  e = CombinerCacheEntry{};
  return fill(e);
}

// Setting the same word again leaves the dirty flag as it was, so repeated calls do not ask for a
// rebuild.
void d3d8_combiner_set_control(uint32_t word) {
  CombinerModule& m = combiner_module();
  if (word == m.control) return;
  m.control = word;
  m.dirty = true;
}

void d3d8_combiner_mark_dirty() { combiner_module().dirty = true; }
// A control word of 0 means the combiners are off.
int d3d8_combiner_is_active() { return combiner_module().control != 0 ? 1 : 0; }
