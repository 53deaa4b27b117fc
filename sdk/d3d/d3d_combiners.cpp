// The register combiners: the current pixel shader's program when one is set, else programmed
// from the texture-stage states (one general combiner stage per active texture stage, colour and
// alpha operation with their arguments, and a final combiner only when fog or the specular
// colour take part).
#include <cstring>

#include "runtime/nv2a_methods.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"

namespace {

// Texture-stage state numbers.
constexpr uint32_t TSS_COLOR_OP = 12, TSS_COLOR_ARG0 = 13, TSS_COLOR_ARG1 = 14, TSS_COLOR_ARG2 = 15;
constexpr uint32_t TSS_ALPHA_OP = 16, TSS_ALPHA_ARG0 = 17, TSS_ALPHA_ARG1 = 18, TSS_ALPHA_ARG2 = 19;
constexpr uint32_t TSS_RESULT_ARG = 20;
constexpr uint32_t RS_SPECULAR_ENABLE = 103;

// Stage operations.
enum : uint32_t {
  OP_DISABLE = 1, OP_SELECT1, OP_SELECT2, OP_MODULATE, OP_MODULATE2X, OP_MODULATE4X, OP_ADD, OP_ADD_SIGNED,
  OP_ADD_SIGNED2X, OP_SUBTRACT, OP_ADD_SMOOTH, OP_BLEND_DIFFUSE_ALPHA, OP_BLEND_CURRENT_ALPHA,
  OP_BLEND_TEXTURE_ALPHA, OP_BLEND_FACTOR_ALPHA, OP_BLEND_TEXTURE_ALPHA_PM, OP_PREMODULATE,
  OP_MODULATE_ALPHA_ADD_COLOR, OP_MODULATE_COLOR_ADD_ALPHA, OP_MODULATE_INV_ALPHA_ADD_COLOR,
  OP_MODULATE_INV_COLOR_ADD_ALPHA, OP_DOT3, OP_MULTIPLY_ADD, OP_LERP
};
// Stage arguments and their modifiers.
constexpr uint32_t ARG_DIFFUSE = 0, ARG_CURRENT = 1, ARG_TEXTURE = 2, ARG_FACTOR = 3, ARG_SPECULAR = 4, ARG_TEMP = 5;
constexpr uint32_t ARG_COMPLEMENT = 0x10, ARG_ALPHA_REPLICATE = 0x20;

// Combiner registers and input bytes (register in bits 0-3, alpha in bit 4, mapping in 5-7).
constexpr uint32_t REG_ZERO = 0, REG_FACTOR = 1, REG_FOG = 3, REG_DIFFUSE = 4, REG_SPECULAR = 5, REG_TEXTURE0 = 8,
                   REG_SPARE0 = 12, REG_SPARE1 = 13, REG_SUM = 14;
constexpr uint32_t IN_ALPHA = 0x10;
constexpr uint32_t MAP_PLAIN = 0 << 5, MAP_INVERT = 1 << 5, MAP_EXPAND = 2 << 5;
constexpr uint32_t IN_ZERO = REG_ZERO, IN_ONE = REG_ZERO | MAP_INVERT, IN_MINUS_ONE = REG_ZERO | MAP_EXPAND;
// Output control: AB dot product, AB's blue into alpha, output operations.
constexpr uint32_t OUT_AB_DOT = 1u << 13, OUT_AB_BLUE_TO_ALPHA = 1u << 19;
constexpr uint32_t OUT_SHIFT = 15, OUT_BIAS = 1, OUT_SCALE2 = 2, OUT_BIAS_SCALE2 = 3, OUT_SCALE4 = 4;
constexpr uint32_t SHADER_STAGE_2D = 1;  // shader-stage program: a 2-D texture lookup

struct Inputs {
  uint32_t a, b, c, d;
  uint32_t out;  // output-control bits besides the destinations
  bool sum;      // the result is A x B + C x D (else A x B)
};

uint32_t pack_inputs(const Inputs& in) { return in.a << 24 | in.b << 16 | in.c << 8 | in.d; }

// One stage's view of the registers: what CURRENT and TEXTURE read there.
struct StageRegs {
  uint32_t current;  // diffuse in stage 0, spare 0 after it
  uint32_t texture;  // the stage's texture register, or 0 without a texture
};

// The input byte of an argument; `alpha` reads the alpha channel (the alpha half of a stage, or
// the argument's alpha replicated).
uint32_t arg_input(uint32_t arg, bool alpha, const StageRegs& r) {
  uint32_t reg;
  switch (arg & 0xF) {
    case ARG_DIFFUSE: reg = REG_DIFFUSE; break;
    case ARG_CURRENT: reg = r.current; break;
    case ARG_TEXTURE:
      // A stage without a texture reads it as opaque white: the other argument passes through.
      if (!r.texture) return (arg & ARG_COMPLEMENT) ? IN_ZERO : IN_ONE;
      reg = r.texture;
      break;
    case ARG_FACTOR: reg = REG_FACTOR; break;
    case ARG_SPECULAR: reg = REG_SPECULAR; break;
    case ARG_TEMP: reg = REG_SPARE1; break;
    default: reg = REG_DIFFUSE; break;
  }
  if (alpha || (arg & ARG_ALPHA_REPLICATE)) reg |= IN_ALPHA;
  return reg | ((arg & ARG_COMPLEMENT) ? MAP_INVERT : MAP_PLAIN);
}

// The inverse of an input byte (1 - x): plain and inverted mappings swap.
uint32_t complement(uint32_t in) { return (in & ~0xE0u) | (((in & 0xE0u) == MAP_INVERT) ? MAP_PLAIN : MAP_INVERT); }

// The combiner inputs of one stage operation over arguments 0, 1 and 2 (input bytes already).
Inputs op_inputs(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2, const StageRegs& r, bool alpha) {
  auto alpha_of = [&](uint32_t reg) { return reg | IN_ALPHA; };
  const uint32_t tex_alpha = r.texture ? alpha_of(r.texture) : IN_ONE;
  auto blend = [&](uint32_t by) { return Inputs{a1, by, a2, complement(by), 0, true}; };
  auto a1_alpha = [&] { return a1 | IN_ALPHA; };
  switch (op) {
    case OP_SELECT1: return {a1, IN_ONE, IN_ZERO, IN_ZERO, 0, false};
    case OP_SELECT2: return {a2, IN_ONE, IN_ZERO, IN_ZERO, 0, false};
    case OP_MODULATE: return {a1, a2, IN_ZERO, IN_ZERO, 0, false};
    case OP_MODULATE2X: return {a1, a2, IN_ZERO, IN_ZERO, OUT_SCALE2 << OUT_SHIFT, false};
    case OP_MODULATE4X: return {a1, a2, IN_ZERO, IN_ZERO, OUT_SCALE4 << OUT_SHIFT, false};
    case OP_ADD: return {a1, IN_ONE, a2, IN_ONE, 0, true};
    case OP_ADD_SIGNED: return {a1, IN_ONE, a2, IN_ONE, OUT_BIAS << OUT_SHIFT, true};
    case OP_ADD_SIGNED2X: return {a1, IN_ONE, a2, IN_ONE, OUT_BIAS_SCALE2 << OUT_SHIFT, true};
    case OP_SUBTRACT: return {a1, IN_ONE, a2, IN_MINUS_ONE, 0, true};
    case OP_ADD_SMOOTH: return {a1, IN_ONE, a2, complement(a1), 0, true};
    case OP_BLEND_DIFFUSE_ALPHA: return blend(REG_DIFFUSE | IN_ALPHA);
    case OP_BLEND_CURRENT_ALPHA: return blend(r.current | IN_ALPHA);
    case OP_BLEND_TEXTURE_ALPHA: return blend(tex_alpha);
    case OP_BLEND_FACTOR_ALPHA: return blend(REG_FACTOR | IN_ALPHA);
    case OP_BLEND_TEXTURE_ALPHA_PM: return {a1, IN_ONE, a2, complement(tex_alpha), 0, true};
    case OP_MODULATE_ALPHA_ADD_COLOR: return {a1, IN_ONE, a1_alpha(), a2, 0, true};
    case OP_MODULATE_COLOR_ADD_ALPHA: return {a1, a2, a1_alpha(), IN_ONE, 0, true};
    case OP_MODULATE_INV_ALPHA_ADD_COLOR: return {a1, IN_ONE, complement(a1_alpha()), a2, 0, true};
    case OP_MODULATE_INV_COLOR_ADD_ALPHA: return {complement(a1), a2, a1_alpha(), IN_ONE, 0, true};
    case OP_DOT3: {
      // Signed vectors from the unit range; the product goes to all four channels.
      const uint32_t out = alpha ? 0u : OUT_AB_DOT | OUT_AB_BLUE_TO_ALPHA;
      return {(a1 & ~0xE0u) | MAP_EXPAND, (a2 & ~0xE0u) | MAP_EXPAND, IN_ZERO, IN_ZERO, out, false};
    }
    case OP_MULTIPLY_ADD: return {a1, a2, a0, IN_ONE, 0, true};
    case OP_LERP: return {a0, a1, complement(a0), a2, 0, true};
    // Premodulation and the bump-map operations have no combiner form here: the stage passes
    // the current value on.
    default: return {r.current | (alpha ? IN_ALPHA : 0u), IN_ONE, IN_ZERO, IN_ZERO, 0, false};
  }
}

// The output-control word: the result goes to `dest` (the A x B or the sum destination).
uint32_t output_word(const Inputs& in, uint32_t dest) {
  return in.out | (in.sum ? dest << 8 : dest << 4);
}

}  // namespace

D3dCombinerSetup d3d_combiner_setup(const D3dDevice& d) {
  D3dCombinerSetup s{};
  // Stages run up to the first disabled colour operation; stage 0 always runs (disabled, it
  // passes the diffuse colour).
  for (uint32_t i = 0; i < D3D_COMBINER_STAGES; ++i) {
    const uint32_t* st = d.texture_states[i];
    uint32_t colour_op = st[TSS_COLOR_OP], alpha_op = st[TSS_ALPHA_OP];
    if (i > 0 && (colour_op == OP_DISABLE || colour_op == 0)) break;
    const bool textured = d.textures[i] != 0;
    const StageRegs r{i == 0 ? REG_DIFFUSE : REG_SPARE0, textured ? REG_TEXTURE0 + i : 0u};
    if (colour_op == OP_DISABLE || colour_op == 0) colour_op = OP_SELECT1, alpha_op = OP_SELECT1;
    const uint32_t dest = st[TSS_RESULT_ARG] == ARG_TEMP ? REG_SPARE1 : REG_SPARE0;
    const bool pass_colour = st[TSS_COLOR_OP] == OP_DISABLE || st[TSS_COLOR_OP] == 0;
    const uint32_t c1 = pass_colour ? arg_input(ARG_CURRENT, false, r) : arg_input(st[TSS_COLOR_ARG1], false, r);
    const Inputs colour = op_inputs(colour_op, arg_input(st[TSS_COLOR_ARG0], false, r), c1,
                                    arg_input(st[TSS_COLOR_ARG2], false, r), r, false);
    // A disabled alpha operation passes the current alpha on.
    const bool pass_alpha = pass_colour || alpha_op == OP_DISABLE || alpha_op == 0;
    const Inputs alpha =
        pass_alpha ? op_inputs(OP_SELECT1, 0, arg_input(ARG_CURRENT, true, r), 0, r, true)
                   : op_inputs(alpha_op, arg_input(st[TSS_ALPHA_ARG0], true, r), arg_input(st[TSS_ALPHA_ARG1], true, r),
                               arg_input(st[TSS_ALPHA_ARG2], true, r), r, true);
    s.colour_icw[i] = pack_inputs(colour);
    s.alpha_icw[i] = pack_inputs(alpha);
    s.colour_ocw[i] = output_word(colour, dest);
    s.alpha_ocw[i] = output_word(alpha, dest);
    if (textured) s.stage_program |= SHADER_STAGE_2D << (5 * i);
    s.stages = i + 1;
  }
  // The final combiner only when fog or the specular colour are added: out = fog alpha x colour
  // + (1 - fog alpha) x fog colour, the colour being spare 0 (+ specular).
  const bool fog = d.render_states[D3D_RS_FOG_ENABLE] != 0, specular = d.render_states[RS_SPECULAR_ENABLE] != 0;
  if (fog || specular) {
    const uint32_t colour = specular ? REG_SUM : REG_SPARE0;
    s.final0 = fog ? (REG_FOG | IN_ALPHA) << 24 | colour << 16 | REG_FOG << 8 | IN_ZERO
                   : IN_ONE << 24 | colour << 16 | IN_ZERO << 8 | IN_ZERO;
    s.final1 = (REG_SPARE0 | IN_ALPHA) << 8;
  }
  s.control = s.stages;
  return s;
}

namespace {
// The combiner words of a pixel shader's definition.
D3dCombinerSetup shader_setup(const D3dPixelShaderDef& def) {
  D3dCombinerSetup s{};
  s.stages = def.control & 0xFF;  // 1 to 8, checked when the shader was made
  for (uint32_t i = 0; i < s.stages; ++i) {
    s.colour_icw[i] = def.colour_inputs[i];
    s.alpha_icw[i] = def.alpha_inputs[i];
    s.colour_ocw[i] = def.colour_outputs[i];
    s.alpha_ocw[i] = def.alpha_outputs[i];
  }
  s.final0 = def.final_inputs[0];
  s.final1 = def.final_inputs[1];
  s.stage_program = def.stage_program;
  s.control = def.control;
  return s;
}
}  // namespace

void d3d_send_combiners(const D3dDevice& d) {
  const D3dPixelShaderDef* shader = d3d_bound_pixel_shader(d);
  const D3dCombinerSetup s = shader ? shader_setup(*shader) : d3d_combiner_setup(d);
  d3d_push_method(nv2a_methods::SET_COMBINER_COLOR_ICW, s.colour_icw, s.stages);
  d3d_push_method(nv2a_methods::SET_COMBINER_ALPHA_ICW, s.alpha_icw, s.stages);
  d3d_push_method(nv2a_methods::SET_COMBINER_COLOR_OCW, s.colour_ocw, s.stages);
  d3d_push_method(nv2a_methods::SET_COMBINER_ALPHA_OCW, s.alpha_ocw, s.stages);
  const uint32_t final[2] = {s.final0, s.final1};
  d3d_push_method(nv2a_methods::SET_COMBINER_SPECULAR_FOG_CW0, final, 2);
  d3d_push_1(nv2a_methods::SET_SHADER_STAGE_PROGRAM, s.stage_program);
  d3d_push_1(nv2a_methods::SET_COMBINER_CONTROL, s.control);
}
