/*
 * Translates a decoded vertex program into the HLSL text of a vertex shader, and prepares the
 * constants and culling state that go with it. The input map is built first; the generator then
 * emits the declarations, one braced block for each instruction up to FINAL, and a fixed ending
 * that maps the output registers to the VOut record. The blocks share fixed variable names (A, B
 * and C for operands, m and u for the unit results), so the helpers that write them must agree. A
 * refused program leaves the text empty and gives a reason.
 */
#include "renderer/vsh_hlsl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "nv2a/nv2a_backend.h"

namespace {

// Powers of two are written as pow(2.0, x): not every compiler we meet knows exp2 or sqrt.
// The declarations shared with the combiner pixel shaders: the draw constants `C` (b0) and the
// vertex record the pixel shader reads (its colours and fog premultiplied by w, with w in `sw`,
// so that they interpolate linearly in screen space as the CPU rasteriser interpolates them).
constexpr char kHead[] = R"(cbuffer C : register(b0) {
  float2 surf; float zscale; float aref; uint atest; uint afunc; uint textured; uint dbg;
  float wsq; float isz1; float clipz; float nearz;
};
cbuffer V : register(b2) { float4 c[192]; float4 aa; float4 fogp; uint4 fogm; };
struct VOut {
  float4 pos : SV_Position; float4 c0 : COLOR0; float4 c1 : COLOR1;
  float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3; float fog : FOG;
  float sw : TEXCOORD4;)";
// kHead leaves VOut open so that this member can follow; vsh_program_hlsl closes the struct in
// either case.
constexpr char kClipOut[] = " float2 clip : SV_ClipDistance0;";

// After FINAL: the executor's output mapping (w of zero becomes 1, the default diffuse, the
// anti-aliasing scale), its conversion (1 / w, the diffuse packed to 8 bits a channel, the fog
// factor), the combiner vertex shader's clip-space position, the copy of coordinate set 0 into
// an empty set 1, and the clip distances (w above 0.001; the near plane when asked).
constexpr char kEnding[] = R"(  if (o0.w == 0.0) o0.w = 1.0;
  float4 dif = saturate(o3);
  float4 spe = saturate(o4);
  if (written == 0.0) {
    if (fogm.z != 0) {
      dif.rgb = float3(1.0, 1.0, 1.0);
      if (dif.a == 0.0) dif.a = 1.0;
    }
  }
  o0.x = o0.x * aa.x;
  o0.y = o0.y * aa.y;
  float rhw = 1.0 / o0.w;
  float w = 1.0;
  if (rhw > 1e-12) w = 1.0 / rhw;
  float fd = o5.x;
  float f = 1.0;
  if (fogm.y != 0) {
    f = fogp.y * fd + fogp.x - 1.0;
    if (fogm.x == 2048) f = pow(2.0, fogp.y * fd * 16.0) + fogp.x - 1.5;
    if (fogm.x == 2050) f = pow(2.0, fogp.y * fd * 16.0) + fogp.x - 1.5;
    float ft = fd * fogp.y;
    if (fogm.x == 2049) f = pow(2.0, -(ft * ft) * 32.0) + fogp.x - 1.5;
    if (fogm.x == 2051) f = pow(2.0, -(ft * ft) * 32.0) + fogp.x - 1.5;
    if (fogm.x >= 2050) { if (fogm.x <= 2052) f = abs(f); }
    float fs = saturate(f);
    if (f != f) fs = 1.0;
    f = fs;
  }
  VOut o;
  float x = o0.x / surf.x * 2.0 - 1.0;
  float y = 1.0 - o0.y / surf.y * 2.0;
  o.pos = float4(x * (1.0 - wsq) * w, y * w, saturate(o0.z * zscale) * w, w);
  o.c0 = floor(dif * 255.0 + 0.5) / 255.0 * w;
  o.c1 = spe * w;
  o.t0 = o9; o.t1 = o10; o.t2 = o11; o.t3 = o12;
  if (abs(o10.x) + abs(o10.y) + abs(o10.z) < 0.000001) {
    if (abs(o9.x) + abs(o9.y) + abs(o9.z) > 0.000001) o.t1 = o9;
  }
  o.fog = f * w;
  o.sw = w;
)";

}  // namespace

// A negative distance clips. The second one stays at 1.0, which clips nothing, unless nearz is
// set; it is then z minus clipz, times w, and negative for z below clipz when w is positive.
std::string hlsl_clip_distances(const char* z, const char* w) {
  return std::string("  o.clip = float2(") + w + " - 0.001, 1.0);\n  if (nearz > 0.5) o.clip.y = (" + z + " - clipz) * " +
         w + ";\n";
}

// The text uses surf, wsq and the VIn input with its member p, so the surrounding shader text must
// declare them. i.p.w holds 1 / w, and the position is multiplied by w so that the hardware's
// divide brings back screen-space values: with surf.x at 640 and wsq at 0, a pixel x of 320 ends
// at 0.
std::string hlsl_clip_vertex_shader(const char* entry, const char* outputs, const char* depth, const char* copies) {
  std::string o = "\nstruct VOutClip {\n  float4 pos : SV_Position; ";
  o += outputs;
  o += "\n#ifdef CLIP_DISTANCES\n  float2 clip : SV_ClipDistance0;\n#endif\n};\nVOutClip ";
  o += entry;
  o += "(VIn i) {\n  VOutClip o;\n  float w = 1.0 / i.p.w;\n  float x = i.p.x / surf.x * 2.0 - 1.0;\n"
       "  float y = 1.0 - i.p.y / surf.y * 2.0;\n  o.pos = float4(x * (1.0 - wsq) * w, y * w, ";
  o += depth;
  o += " * w, w);\n";
  o += copies;
  o += "#ifdef CLIP_DISTANCES\n" + hlsl_clip_distances("i.p.z", "w") + "#endif\n  return o;\n}\n";
  return o;
}

namespace {

// snprintf returns the length it wanted, not what it wrote, so a line that does not fit is
// appended cut to 159 characters instead of reading past the buffer. Formats may use fewer than
// three numbers; the spare arguments are ignored.
void add(std::string& out, const char* fmt, int a = 0, int b = 0, int c = 0) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, fmt, a, b, c);
  if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// ".xzw" for mask bits x = 8, y = 4, z = 2, w = 1.
std::string mask_of(uint32_t mask) {
  std::string s = ".";
  for (int i = 0; i < 4; ++i)
    if (mask & (8u >> i)) s += "xyzw"[i];
  return s;
}

// The register an operand reads from temporary n: 12 is o[0], 13-15 read R0.
std::string temp_read(uint32_t n) { return n < 12 ? "r" + std::to_string(n) : n == 12 ? "o0" : "r0"; }
// The register a temporary write goes to; empty for 13-15 (the write is dropped).
std::string temp_write(uint32_t n) { return n < 12 ? "r" + std::to_string(n) : n == 12 ? "o0" : ""; }

// One operand into `name` (a float4 of the instruction's block); false for an input the batch
// does not carry.
bool operand(std::string& o, const char* name, const VshInstruction& in, const VshOperand& op, const VshHlslInputs& inputs,
             std::string& why) {
  std::string src;
  if (op.source == VSH_SRC_TEMP) {
    src = temp_read(op.temp);
  } else if (op.source == VSH_SRC_INPUT) {
    if (in.input >= 16 || inputs.attr_of_input[in.input] == VSH_HLSL_NO_ATTR) {
      why = "reads input " + std::to_string(in.input) + ", which the batch does not carry";
      return false;
    }
    src = "v" + std::to_string(in.input);
  } else if (in.relative) {
    // c[constant + a0.x]; outside c[0..191] reads c[0].
    o += "    int k" + std::string(name) + " = " + std::to_string(in.constant) + " + a0;\n";
    // The operand's letter is part of both names, so A, B and C can each read a relative constant
    // within one block.
    o += "    float4 q" + std::string(name) + " = c[0];\n";
    o += "    if (k" + std::string(name) + " >= 0) { if (k" + std::string(name) + " < 192) q" + name + " = c[k" + name +
         "]; }\n";
    src = "q" + std::string(name);
  } else {
    src = "c[" + std::to_string(in.constant < 192 ? in.constant : 0) + "]";
  }
  std::string sw = ".";
  for (int i = 0; i < 4; ++i) sw += "xyzw"[op.sel[i] & 3];
  o += "    float4 " + std::string(name) + " = " + (op.negate ? "-" : "") + src + sw + ";\n";
  return true;
}

// Each case declares m, including the default, because the register writes that follow name it.
// The operands are already copied into A, B and C, so the result does not depend on which register
// is the destination.
void mac_unit(std::string& o, uint8_t op) {
  switch (op) {
    case VSH_MAC_MOV: case VSH_MAC_14: case VSH_MAC_15: o += "    float4 m = A;\n"; break;
    case VSH_MAC_MUL: o += "    float4 m = A * B;\n"; break;
    case VSH_MAC_ADD: o += "    float4 m = A + C;\n"; break;
    case VSH_MAC_MAD: o += "    float4 m = A * B + C;\n"; break;
    case VSH_MAC_DP3: o += "    float d = A.x * B.x + A.y * B.y + A.z * B.z;\n    float4 m = float4(d, d, d, d);\n"; break;
    case VSH_MAC_DPH:
      o += "    float d = A.x * B.x + A.y * B.y + A.z * B.z + B.w;\n    float4 m = float4(d, d, d, d);\n";
      break;
    case VSH_MAC_DP4:
      o += "    float d = A.x * B.x + A.y * B.y + A.z * B.z + A.w * B.w;\n    float4 m = float4(d, d, d, d);\n";
      break;
    case VSH_MAC_DST: o += "    float4 m = float4(1.0, A.y * B.y, A.z, B.w);\n"; break;
    case VSH_MAC_MIN:
    case VSH_MAC_MAX:
    case VSH_MAC_SLT:
    case VSH_MAC_SGE: {
      // Per component, as the interpreter compares: min and max keep B unless A wins.
      const char* init = op == VSH_MAC_MIN || op == VSH_MAC_MAX ? "B" : "float4(0.0, 0.0, 0.0, 0.0)";
      const char* cmp = op == VSH_MAC_MIN || op == VSH_MAC_SLT ? "<" : op == VSH_MAC_MAX ? ">" : ">=";
      o += std::string("    float4 m = ") + init + ";\n";
      for (int i = 0; i < 4; ++i) {
        const char k = "xyzw"[i];
        o += std::string("    if (A.") + k + " " + cmp + " B." + k + ") m." + k + " = " +
             (op == VSH_MAC_MIN || op == VSH_MAC_MAX ? std::string("A.") + k : std::string("1.0")) + ";\n";
      }
      break;
    }
    // The small bias keeps a value just under a whole number from dropping by one: 2.9995 gives 3,
    // not 2. a0 changes after this instruction's operands are read, so a relative read in the same
    // instruction uses the old address.
    case VSH_MAC_ARL: o += "    a0 = int(floor(A.x + 0.001));\n    float4 m = A;\n"; break;
    default: o += "    float4 m = float4(0.0, 0.0, 0.0, 0.0);\n"; break;
  }
}

void ilu_unit(std::string& o, uint8_t op) {
  char line[128];
  switch (op) {
    case VSH_ILU_MOV: o += "    float4 u = C;\n"; break;
    case VSH_ILU_RCP:
      // 1 / 0 is +infinity for either zero.
      o += "    float e = 1.0 / C.x;\n    if (C.x == 0.0) e = 1.0 / abs(C.x);\n    float4 u = float4(e, e, e, e);\n";
      break;
    case VSH_ILU_RCC:
      // The sign is taken before the clamp, so -1e-30 becomes -1.884467053e19. A zero gives an
      // infinity first, which the upper limit then makes finite.
      o += "    float e = 1.0 / C.x;\n    float sg = 1.0;\n    if (e < 0.0) sg = -1.0;\n"
           "    if (abs(e) < 5.421009893e-20) e = sg * 5.421009893e-20;\n"
           "    if (abs(e) > 1.884467053e19) e = sg * 1.884467053e19;\n    float4 u = float4(e, e, e, e);\n";
      break;
    case VSH_ILU_RSQ: o += "    float e = pow(abs(C.x), -0.5);\n    float4 u = float4(e, e, e, e);\n"; break;
    case VSH_ILU_EXP: o += "    float fl = floor(C.x);\n    float4 u = float4(pow(2.0, fl), C.x - fl, pow(2.0, C.x), 1.0);\n"; break;
    case VSH_ILU_LOG:
      // No log2: the exponent and the mantissa in [1, 2) by exact power-of-two steps, the
      // mantissa's logarithm by the atanh series (within 2e-7 of log2).
      o += "    float ax = abs(C.x);\n    float lm = ax;\n    float fl = 0.0;\n";
      // Each step fires at most once, and together they bring any finite value from 2 upward into
      // [1, 2). For 10, the steps for 2 and 1 fire, leaving lm at 1.25 and fl at 3.
      for (const int k : {64, 32, 16, 8, 4, 2, 1}) {
        std::snprintf(line, sizeof line, "    if (lm >= %.9e) { lm = lm * %.9e; fl = fl + %d.0; }\n", std::ldexp(1.0, k),
                      std::ldexp(1.0, -k), k);
        o += line;
      }
      // Very small values need the 64 step twice: 2^-149 goes to 2^-85, then 2^-21, before the
      // shorter steps finish.
      for (const int k : {64, 64, 32, 16, 8, 4, 2, 1}) {
        std::snprintf(line, sizeof line, "    if (lm < %.9e) { lm = lm * %.9e; fl = fl - %d.0; }\n", std::ldexp(1.0, -k),
                      std::ldexp(1.0, k), k);
        o += line;
      }
      // The loop can leave lm between 0.5 and 1, since its last test is for values below one half;
      // 0.75 ends here as 1.5 with fl at -1.
      o += "    if (lm < 1.0) { lm = lm * 2.0; fl = fl - 1.0; }\n"
           "    float ls = (lm - 1.0) / (lm + 1.0);\n    float ls2 = ls * ls;\n"
           "    float lg = fl + 2.885390082 * ls * (1.0 + ls2 * (0.3333333333 + ls2 * (0.2 + ls2 * (0.1428571429 + ls2 * "
           "(0.1111111111 + ls2 * 0.0909090909)))));\n"
           "    float4 u = float4(fl, lm, lg, 1.0);\n"
           "    if (ax == 0.0) { u.x = -1.0 / ax; u.y = 1.0; u.z = u.x; }\n";
      break;
    case VSH_ILU_LIT:
      // With C.x at or below zero, y and z stay 0. The explicit test for a p of zero sets z to 1,
      // so the result of pow(0, 0) is not relied on.
      o += "    float p = clamp(C.w, -127.9961, 127.9961);\n    float4 u = float4(1.0, 0.0, 0.0, 1.0);\n"
           "    if (C.x > 0.0) {\n      u.y = C.x;\n      float by = 0.0;\n      if (C.y > 0.0) by = C.y;\n"
           "      u.z = pow(by, p);\n      if (p == 0.0) u.z = 1.0;\n    }\n";
      break;
    default: o += "    float4 u = float4(0.0, 0.0, 0.0, 0.0);\n"; break;
  }
}

}  // namespace

// Slot i feeds the input it names, and the first slot wins when an input is named twice. For {0,
// 3, 3, 9} the inputs 0, 3 and 9 map to slots 0, 1 and 3 and count is 4, so the unused slot 2 is
// still declared in VIn.
VshHlslInputs vsh_hlsl_inputs(const uint32_t* attributes, uint32_t count) {
  VshHlslInputs in;
  std::memset(in.attr_of_input, VSH_HLSL_NO_ATTR, sizeof in.attr_of_input);
  in.count = 0;
  for (uint32_t i = 0; i < count && i < 16; ++i)
    if (attributes[i] < 16 && in.attr_of_input[attributes[i]] == VSH_HLSL_NO_ATTR) {
      in.attr_of_input[attributes[i]] = uint8_t(i);
      in.count = i + 1;
    }
  return in;
}

bool vsh_program_hlsl(const VshInstruction* code, uint32_t count, const VshHlslInputs& inputs, bool constant_writes,
                      bool clip_distances, std::string& text, std::string& why) {
  text.clear();
  why.clear();
  std::string o = kHead;
  if (clip_distances) o += kClipOut;
  o += "\n};\n";
  o += "struct VIn {";
  for (uint32_t k = 0; k < inputs.count; ++k) add(o, " float4 a%d : ATTR%d;", int(k), int(k));
  o += " };\nVOut vs_vp(VIn i) {\n";
  for (uint32_t v = 0; v < 16; ++v)
    if (inputs.attr_of_input[v] != VSH_HLSL_NO_ATTR) add(o, "  float4 v%d = i.a%d;\n", int(v), inputs.attr_of_input[v]);
  o += "  float4 r0 = float4(0.0, 0.0, 0.0, 0.0);\n";
  for (int r = 1; r < 12; ++r) add(o, "  float4 r%d = r0;\n", r);
  o += "  float4 o0 = r0;\n  float4 w1 = float4(0.0, 0.0, 0.0, 1.0);\n";
  // o3, o4 and o9 to o12 start as (0, 0, 0, 1) and the rest as zero, so an output the program
  // leaves alone still has a defined value.
  for (int r = 1; r < 13; ++r) add(o, r == 3 || r == 4 || r >= 9 ? "  float4 o%d = w1;\n" : "  float4 o%d = r0;\n", r);
  o += "  int a0 = 0;\n";
  bool written = false, final = false;
  for (uint32_t n = 0; n < count && !final; ++n) {
    const VshInstruction& in = code[n];
    add(o, "  {  // %d\n", int(n));
    // Operands are copied before either unit runs, so both units see the registers as they were
    // before the instruction. An unused operand is declared as zero.
    if (in.uses & 1 && !operand(o, "A", in, in.a, inputs, why)) return false;
    if (!(in.uses & 1)) o += "    float4 A = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (in.uses & 2 && !operand(o, "B", in, in.b, inputs, why)) return false;
    if (!(in.uses & 2)) o += "    float4 B = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (in.uses & 4 && !operand(o, "C", in, in.c, inputs, why)) return false;
    if (!(in.uses & 4)) o += "    float4 C = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (in.mac != VSH_MAC_NOP) mac_unit(o, in.mac);
    else o += "    float4 m = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (in.ilu != VSH_ILU_NOP) ilu_unit(o, in.ilu);
    else o += "    float4 u = float4(0.0, 0.0, 0.0, 0.0);\n";
    // The writes in the interpreter's order: MAC to its temporary, ILU to R1 (or the temporary
    // when the MAC is idle), then the output.
    if (in.mac != VSH_MAC_NOP && in.mac != VSH_MAC_ARL && in.mac_mask) {
      const std::string d = temp_write(in.temp_dest);
      if (!d.empty()) o += "    " + d + mask_of(in.mac_mask) + " = m" + mask_of(in.mac_mask) + ";\n";
    }
    if (in.ilu != VSH_ILU_NOP && in.ilu_mask) {
      const std::string d = temp_write(in.mac != VSH_MAC_NOP ? 1u : in.temp_dest);
      if (!d.empty()) o += "    " + d + mask_of(in.ilu_mask) + " = u" + mask_of(in.ilu_mask) + ";\n";
    }
    if (in.out_mask) {
      const std::string src = in.out_ilu ? "u" : "m";
      if (in.out_register) {
        if (in.out_address <= 12) {
          // o0 is also what temporary 12 reads, so later instructions see a write to address 0.
          add(o, "    o%d", in.out_address);
          o += mask_of(in.out_mask) + " = " + src + mask_of(in.out_mask) + ";\n";
          if (in.out_address == 3 && (in.out_mask & 7)) written = true;
        }
      } else if (constant_writes && in.out_address < VSH_CONSTANTS) {
        // The constants sit in a cbuffer, which a shader cannot write. With constant_writes off,
        // the write is dropped and the program is still accepted.
        why = "writes constant " + std::to_string(in.out_address) + " while constant writes are on";
        return false;
      }
    }
    o += "  }\n";
    final = in.final != 0;
  }
  if (!final) {
    why = "has no FINAL instruction";
    return false;
  }
  // The flag is settled while generating, so the shader gets a fixed value; kEnding reads it to
  // decide whether the default diffuse may apply.
  o += written ? "  float written = 1.0;\n" : "  float written = 0.0;\n";
  o += kEnding;
  if (clip_distances) o += hlsl_clip_distances("o0.z", "o0.w");
  o += "  return o;\n}\n";
  text = std::move(o);
  return true;
}

// The clear leaves the constants at zero when none are given; otherwise sizeof out.c bytes must be
// readable at in.constants.
void pack_vsh_constants(const VshConstantInputs& in, VshConstants& out) {
  std::memset(&out, 0, sizeof out);
  if (in.constants) std::memcpy(out.c, in.constants, sizeof out.c);
  out.aa[0] = in.aa_x;
  out.aa[1] = in.aa_y;
  out.fogp[0] = in.fog_param0;
  out.fogp[1] = in.fog_param1;
  out.fogm[0] = in.fog_mode;
  out.fogm[1] = in.fog_enable != 0;
  out.fogm[2] = in.default_diffuse;
}

// cull_mode stays 1 when culling is off or not allowed, and also for a cull_face outside the three
// tested values. The third member follows front_face in every case, the early return included.
VshCull vsh_cull_for(uint32_t cull_enable, uint32_t cull_face, uint32_t front_face, bool cull_allowed) {
  VshCull c{false, 1, front_face == 0x901};
  if (!cull_allowed || !cull_enable) return c;
  if (cull_face == 0x408) c.skip = true;
  else if (cull_face == 0x404) c.cull_mode = 2;
  else if (cull_face == 0x405) c.cull_mode = 3;
  return c;
}
