/*
 * Builds the HLSL text of the register-combiner shaders: a fixed vertex shader, its clipping
 * variant, and a pixel shader generated for each variant key. The pixel shader is straight-line
 * code over sixteen variables, r0 to r15: the texture stages fill r8 to r11, each general stage
 * reads and rewrites the registers in its own block, and the final combiner turns them into one
 * colour, which then meets the alpha test. Choices held in the key are settled while the text is
 * built; colours, texture scales and the alpha test are read from constant buffers at run time.
 */
#include "renderer/combiner_hlsl.h"
#include "renderer/vsh_hlsl.h"

#include <cstdio>

namespace {

// Both shaders start with this text, so the constant layout and the VOut interface agree between
// them. The order and packing of the members must match what is uploaded to b0 and b1.
constexpr char kRcCommon[] = R"(
cbuffer C : register(b0) {
  float2 surf; float zscale; float aref; uint atest; uint afunc; uint textured; uint dbg;
  float wsq; float isz1; float clipz; float nearz;
};
cbuffer RC : register(b1) { uint4 hdr; uint4 hdr2; float4 fogc; float4 uvs[4]; uint4 stg[16]; };
struct VOut {
  float4 pos : SV_Position; float4 c0 : COLOR0; float4 c1 : COLOR1;
  float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3; float fog : FOG;
  float sw : TEXCOORD4;
};
)";

// Positions arrive in surface pixels with a reciprocal w, so the pixel-to-clip mapping is
// multiplied by w to cancel the hardware's divide; on a 640 wide surface x = 320 becomes 0.
// Colours and fog are also multiplied by w, and w itself travels in sw: dividing the two after
// perspective-correct interpolation leaves them linear across the screen, while the texture
// coordinates stay perspective-correct. A reciprocal of 1e-12 or less counts as w = 1.
constexpr char kRcVertex[] = R"(
struct VIn {
  float4 p : POSITION; float4 c : COLOR; float2 uv : TEXCOORD0;
  float4 d : TEXCOORD7; float4 s : TEXCOORD1; float4 t0 : TEXCOORD2; float4 t1 : TEXCOORD3;
  float4 t2 : TEXCOORD4; float4 t3 : TEXCOORD5; float4 f : TEXCOORD6;
};
VOut vs_rc(VIn i) {
  VOut o;
  float w = 1.0;
  if (i.p.w > 1e-12) w = 1.0 / i.p.w;
  float x = i.p.x / surf.x * 2.0 - 1.0;
  float y = 1.0 - i.p.y / surf.y * 2.0;
  o.pos = float4(x * (1.0 - wsq) * w, y * w, saturate(i.p.z * zscale) * w, w);
  o.c0 = i.d * w;
  o.c1 = i.s * w;
  o.t0 = i.t0; o.t1 = i.t1; o.t2 = i.t2; o.t3 = i.t3;
  o.fog = i.f.x * w;
  o.sw = w;
  return o;
}
)";

// The alpha test as the CPU rasteriser rounds it: the alpha in steps of 1/255, nearest; function
// 0 never passes, 1-6 less, equal, less or equal, greater, not equal, greater or equal.
constexpr char kAlphaTest[] = R"(  if (atest != 0) {
    float a = floor(res.a * 255.0 + 0.5);
    float r = floor(aref + 0.5);
    float ok = 1.0;
    if (afunc == 0) ok = 0.0;
    if (afunc == 1) { if (a >= r) ok = 0.0; }
    if (afunc == 2) { if (a != r) ok = 0.0; }
    if (afunc == 3) { if (a > r) ok = 0.0; }
    if (afunc == 4) { if (a <= r) ok = 0.0; }
    if (afunc == 5) { if (a == r) ok = 0.0; }
    if (afunc == 6) { if (a < r) ok = 0.0; }
    if (ok < 0.5) kill = 1.0;
  }
)";

// Takes at most four numbers, which is why longer statements are split over two calls. One call
// yields at most 255 characters and the rest is dropped, so long or ready-made text is appended
// directly instead.
void add(std::string& out, const char* fmt, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, fmt, a, b, c, d);
  if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// The input mapping (bits 5-7 of an input byte) around the expression x.
std::string mapped(const std::string& x, unsigned mapping) {
  // With x = 0.25 the results for 0 to 7 are 0.25, 0.75, -0.5, 0.5, -0.25, 0.25, 0.25 and -0.25.
  // Only 6 and 7 let a negative x through; the others raise it to 0 first.
  switch (mapping & 7) {
    case 0: return "max(" + x + ", 0.0)";
    case 1: return "(1.0 - saturate(" + x + "))";
    case 2: return "(2.0 * max(" + x + ", 0.0) - 1.0)";
    case 3: return "(1.0 - 2.0 * max(" + x + ", 0.0))";
    case 4: return "(max(" + x + ", 0.0) - 0.5)";
    case 5: return "(0.5 - max(" + x + ", 0.0))";
    case 6: return "(" + x + ")";
    default: return "(-" + x + ")";
  }
}

std::string reg(unsigned byte) { return "r" + std::to_string(byte & 15); }
// A colour input: rgb, or alpha in all three; an alpha input: alpha, or blue.
std::string colour_input(unsigned byte) {
  // Byte 0x3C, for example, has register 12, the alpha bit and mapping 1, giving "(1.0 -
  // saturate(r12.aaa))".
  return mapped(reg(byte) + ((byte & 0x10) ? ".aaa" : ".rgb"), byte >> 5);
}
std::string alpha_input(unsigned byte) { return mapped(reg(byte) + ((byte & 0x10) ? ".a" : ".b"), byte >> 5); }

// The output scaling (bits 15-17 of an output word), then the clamp to [-1, 1].
std::string scaled(const std::string& x, unsigned op) {
  // The expression is pasted in as it stands, so a sum must come in parentheses, or a factor would
  // bind to its last term alone. Values 5 and 7 leave it unscaled. With op 3, 0.75 becomes 0.5;
  // with op 4, 0.5 becomes 2 and is clamped to 1.
  std::string v;
  switch (op & 7) {
    case 1: v = "(" + x + " - 0.5)"; break;
    case 2: v = "(" + x + " * 2.0)"; break;
    case 3: v = "((" + x + " - 0.5) * 2.0)"; break;
    case 4: v = "(" + x + " * 4.0)"; break;
    case 6: v = "(" + x + " * 0.5)"; break;
    default: v = x; break;
  }
  return "clamp(" + v + ", -1.0, 1.0)";
}

// For 0x11223344, k = 1 gives 0x22. A k above 3 would make the shift count wrap.
unsigned byte_of(uint32_t word, unsigned k) { return (word >> (24 - 8 * k)) & 0xFF; }  // A = 0 .. D = 3

// A packed A8R8G8B8 constant of the combiner constant buffer as (R, G, B, A) / 255.
std::string unpacked(const char* word) {
  // Only the constant's name goes into the text, so a new colour value needs no new shader.
  // 0xFF804020 reads as (128, 64, 32, 255) / 255.
  const std::string w(word);
  return "(float4(float((" + w + " >> 16) & 255), float((" + w + " >> 8) & 255), float(" + w + " & 255), float(" + w +
         " >> 24)) / 255.0)";
}

void texture_stages(std::string& o, const RcVariantKey& k) {
  const uint32_t program = k.words[RC_STAGE_PROGRAM];
  for (unsigned s = 0; s < 4; ++s) {
    // Each stage has five bits of the program word, and its result goes to r8 + s.
    const unsigned mode = (program >> (5 * s)) & 31, r = 8 + s;
    switch (mode) {
      case 0: add(o, "  r%u = float4(0.0, 0.0, 0.0, 1.0);\n", r); break;
      case 1:
      case 2:
        // The projective divide, with a zero q replaced by 1 so that it cannot divide by zero.
        // uvs[s].xy scales the coordinates and .w shifts them horizontally; a zero .z replaces the
        // sample with opaque white.
        add(o, "  float q%u = i.t%u.w;\n  if (q%u == 0.0) q%u = 1.0;\n", s, s, s, s);
        add(o, "  r%u = tex%u.Sample(smp%u, i.t%u.xy / ", r, s, s, s);
        add(o, "q%u * uvs[%u].xy + float2(uvs[%u].w, 0.0));\n", s, s, s);
        add(o, "  if (uvs[%u].z == 0.0) r%u = float4(1.0, 1.0, 1.0, 1.0);\n", s, r);
        break;
      case 3:
        // Cube maps by the direction; a flat texture in this mode by the unprojected coordinates.
        if ((k.cube_mask >> s) & 1) add(o, "  r%u = tex%u.Sample(smp%u, i.t%u.xyz);\n", r, s, s, s);
        else
          add(o, "  r%u = tex%u.Sample(smp%u, i.t%u.xy * ", r, s, s, s), add(o, "uvs[%u].xy + float2(uvs[%u].w, 0.0));\n", s, s);
        add(o, "  if (uvs[%u].z == 0.0) r%u = float4(1.0, 1.0, 1.0, 1.0);\n", s, r);
        break;
      case 4: add(o, "  r%u = saturate(i.t%u);\n", r, s); break;
      case 5:
        // Clip plane: each coordinate's sign against its bit of the clip-plane mode word.
        for (unsigned c = 0; c < 4; ++c) {
          const char comp = "xyzw"[c];
          // Stage 2's z, for example, uses bit 10: set, it kills coordinates of 0 and above;
          // clear, those below 0. The word is read at run time, and the kill is only recorded
          // here, to be acted on at the end of the shader.
          add(o, "  if (((hdr2.z >> %u) & 1) != 0) { if (i.t%u.", 4 * s + c, s);
          o += comp;
          add(o, " >= 0.0) kill = 1.0; } else { if (i.t%u.", s);
          o += comp;
          o += " < 0.0) kill = 1.0; }\n";
        }
        break;
      default: break;  // stays (0, 0, 0, 0)
    }
  }
}

// Emits declarations such as c0, ab and m under the same names for every stage, so the caller must
// wrap each call in its own braces. The registers are declared outside and carry results from
// stage to stage.
void general_stage(std::string& o, const RcVariantKey& k, unsigned s) {
  const uint32_t control = k.words[RC_CONTROL];
  const uint32_t cin = k.words[RC_COLOUR_IN + s], ain = k.words[RC_ALPHA_IN + s];
  const uint32_t cout = k.words[RC_COLOUR_OUT + s], aout = k.words[RC_ALPHA_OUT + s];
  add(o, "  // stage %u\n", s);
  char word[32];
  // With its control bit set, a stage reads its own entry (stage 3 reads stg[7]); otherwise all
  // stages share stg[1]. r1 and r2 are reloaded at the start of each stage, so a value an earlier
  // stage wrote there does not survive.
  std::snprintf(word, sizeof word, "stg[%u].x", 2 * ((control & 0x1000) ? s : 0) + 1);
  o += "  r1 = " + unpacked(word) + ";\n";
  std::snprintf(word, sizeof word, "stg[%u].y", 2 * ((control & 0x10000) ? s : 0) + 1);
  o += "  r2 = " + unpacked(word) + ";\n";
  const bool colour_mux = (cout & 0x4000) != 0, alpha_mux = (aout & 0x4000) != 0;
  // m selects AB at 0 and CD at 1, from r12.a as it was before this stage's writes. It is either a
  // threshold at 0.5 or the lowest bit of alpha times 255 rounded down: 0.5 gives 127 and so 1,
  // 0.3 gives 76 and so 0.
  if (colour_mux || alpha_mux) {
    if (control & 0x100) {
      o += "  float m = 0.0;\n  if (r12.a >= 0.5) m = 1.0;\n";
    } else {
      o += "  float mf = floor(abs(r12.a * 255.0));\n  float m = mf - 2.0 * floor(mf * 0.5);\n";
    }
  }
  // Colour: every input is read before any register is written.
  for (unsigned x = 0; x < 4; ++x) add(o, "  float3 c%u = ", x), o += colour_input(byte_of(cin, x)) + ";\n";
  const unsigned cop = (cout >> 15) & 7;
  o += (cout & 0x2000) ? "  float dab = dot(c0, c1);\n  float3 ab = float3(dab, dab, dab);\n" : "  float3 ab = c0 * c1;\n";
  o += (cout & 0x1000) ? "  float dcd = dot(c2, c3);\n  float3 cd = float3(dcd, dcd, dcd);\n" : "  float3 cd = c2 * c3;\n";
  o += colour_mux ? "  float3 sm = ab * (1.0 - m) + cd * m;\n" : "  float3 sm = ab + cd;\n";
  // The sum above is built from the unscaled products, so this must come after it. With op 1 and
  // both products 0.5, the sum is 1.0 - 0.5 = 0.5; from products already scaled to 0 it would be
  // -0.5.
  o += "  ab = " + scaled("ab", cop) + ";\n  cd = " + scaled("cd", cop) + ";\n  sm = " + scaled("sm", cop) + ";\n";
  // Read before the colour results are stored, so the alpha half sees the registers as they were
  // on entry to the stage.
  for (unsigned x = 0; x < 4; ++x) add(o, "  float a%u = ", x), o += alpha_input(byte_of(ain, x)) + ";\n";
  const unsigned aop = (aout >> 15) & 7;
  o += "  float aab = " + scaled("(a0 * a1)", aop) + ";\n";
  o += "  float acd = " + scaled("(a2 * a3)", aop) + ";\n";
  o += "  float asu = " + scaled(alpha_mux ? "(a0 * a1 * (1.0 - m) + a2 * a3 * m)" : "(a0 * a1 + a2 * a3)", aop) + ";\n";
  // Writes in order, a later one winning: AB, CD, sum of colour (blue to alpha where asked),
  // then AB, CD, sum of alpha. Register 0 takes no writes.
  const unsigned ab_dest = (cout >> 4) & 15, cd_dest = cout & 15, sum_dest = (cout >> 8) & 15;
  if (ab_dest) add(o, "  r%u.rgb = ab;\n", ab_dest);
  // The blue copy needs a colour destination, and an alpha result aimed at the same register
  // further down replaces it.
  if (ab_dest && (cout & 0x80000)) add(o, "  r%u.a = ab.b;\n", ab_dest);
  if (cd_dest) add(o, "  r%u.rgb = cd;\n", cd_dest);
  if (cd_dest && (cout & 0x40000)) add(o, "  r%u.a = cd.b;\n", cd_dest);
  if (sum_dest) add(o, "  r%u.rgb = sm;\n", sum_dest);
  if ((aout >> 4) & 15) add(o, "  r%u.a = aab;\n", (aout >> 4) & 15);
  if (aout & 15) add(o, "  r%u.a = acd;\n", aout & 15);
  if ((aout >> 8) & 15) add(o, "  r%u.a = asu;\n", (aout >> 8) & 15);
}

void final_combiner(std::string& o, const RcVariantKey& k) {
  const uint32_t f0 = k.words[RC_FINAL0], f1 = k.words[RC_FINAL1];
  // With both words zero there is no final combiner, and r12 is the result as it stands.
  if (f0 == 0 && f1 == 0) {
    o += "  float4 res = r12;\n";
    return;
  }
  // r1 and r2 now take the final combiner's own constants. Order matters from here on: r14 is set
  // first, then r15, whose two factors may read r14, and the inputs f0 to f3 may read either.
  o += "  r1 = " + unpacked("hdr2.x") + ";\n  r2 = " + unpacked("hdr2.y") + ";\n";
  o += (f1 & 0x20) ? "  float3 fs = 1.0 - r12.rgb;\n" : "  float3 fs = r12.rgb;\n";
  o += (f1 & 0x40) ? "  float3 fp = 1.0 - r5.rgb;\n" : "  float3 fp = r5.rgb;\n";
  o += (f1 & 0x80) ? "  r14 = float4(saturate(fs + fp), 0.0);\n" : "  r14 = float4(fs + fp, 0.0);\n";
  o += "  r15 = float4(" + colour_input(f1 >> 24) + " * " + colour_input((f1 >> 16) & 0xFF) + ", 0.0);\n";
  for (unsigned x = 0; x < 4; ++x) add(o, "  float3 f%u = ", x), o += colour_input(byte_of(f0, x)) + ";\n";
  // f0 blends between f2 and f1, then f3 is added: 0.25, 1, 0 and 0.5 give 0.25 + 0 + 0.5 = 0.75.
  o += "  float4 res = float4(f0 * f1 + (1.0 - f0) * f2 + f3, " + alpha_input((f1 >> 8) & 0xFF) + ");\n";
}

}  // namespace

const char* rc_vertex_shader_hlsl() {
  // Built once on the first call; the returned pointer stays valid because the string is static.
  static const std::string text = std::string(kRcCommon) + kRcVertex;
  return text.c_str();
}

std::string rc_clip_vertex_shader_hlsl(bool clip_distances) {
  // The assignments passed here repeat those of vs_rc, so the pixel shader can divide by sw
  // whichever vertex shader ran. A change to VOut or to those assignments must be made in both
  // places.
  return std::string(clip_distances ? CLIP_DISTANCES_DEFINE : "") + kRcCommon + kRcVertex +
         hlsl_clip_vertex_shader("vs_clip_rc",
                                 "float4 c0 : COLOR0; float4 c1 : COLOR1;\n  float4 t0 : TEXCOORD0; float4 t1 : "
                                 "TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3; float fog : FOG;\n"
                                 "  float sw : TEXCOORD4;",
                                 "i.p.z * zscale",
                                 "  o.c0 = i.d * w;\n  o.c1 = i.s * w;\n  o.t0 = i.t0; o.t1 = i.t1; o.t2 = i.t2; o.t3 = "
                                 "i.t3;\n  o.fog = i.f.x * w;\n  o.sw = w;\n");
}

std::string rc_pixel_shader_hlsl(const RcVariantKey& k) {
  // The variant's defines name it in the text (and so in the shader cache); the code below does
  // not read them.
  char prefix[2048];
  std::string o(prefix, rc_variant_prefix(k, prefix, sizeof prefix));
  o += kRcCommon;
  for (unsigned s = 0; s < 4; ++s) {
    const unsigned mode = (k.words[RC_STAGE_PROGRAM] >> (5 * s)) & 31;
    if (mode < 1 || mode > 3) continue;
    // Must use the same cube test as texture_stages, since a cube is sampled with three
    // coordinates and a flat texture with two.
    add(o, ((k.cube_mask >> s) & 1) && mode == 3 ? "TextureCube tex%u : register(t%u);\n" : "Texture2D tex%u : register(t%u);\n",
        s, s);
    add(o, "SamplerState smp%u : register(s%u);\n", s, s);
  }
  o += "float4 ps_rc(VOut i\n#ifdef KILL_OUTPUT\n             , out uint kill_out : SV_Target1\n#endif\n"
       "             ) : SV_Target {\n  float kill = 0.0;\n";
  // r0 is never written again, so it serves as a constant: input byte 0x00 reads 0 and 0x20 reads
  // 1.
  o += "  float4 r0 = float4(0.0, 0.0, 0.0, 0.0);\n";
  for (unsigned r = 1; r < 16; ++r) add(o, "  float4 r%u = r0;\n", r);
  o += "  r3 = float4(fogc.rgb, i.fog / i.sw);\n  r4 = i.c0 / i.sw;\n  r5 = i.c1 / i.sw;\n";
  texture_stages(o, k);
  // Has to follow the texture stages, because it starts r12's alpha from stage 0's sample. r12's
  // colour stays 0 until a stage writes it.
  o += (((k.words[RC_STAGE_PROGRAM] & 31) != 0) ? "  r12.a = r8.a;\n" : "  r12.a = 1.0;\n");
  CombinerBlock b;
  for (unsigned w = 0; w < 54; ++w) b.words[w] = k.words[w];
  // The count is taken from the key's own words, so the stages are unrolled in the text and the
  // shader has no loop.
  const unsigned n = rc_stage_count(b);
  for (unsigned s = 0; s < n; ++s) {
    o += "  {\n";
    general_stage(o, k, s);
    o += "  }\n";
  }
  final_combiner(o, k);
  // Clamped before the alpha test, which compares res.a in steps of 1/255.
  o += "  res = saturate(res);\n";
  o += kAlphaTest;
  o += "#ifdef PIXEL_KILL\n  if (kill > 0.5) discard;\n#endif\n";
  // The large factor turns kill into exactly 1 or 0. Without PIXEL_KILL the pixel is not discarded
  // and its colour is still returned.
  o += "#ifdef KILL_OUTPUT\n  kill_out = uint(saturate((kill - 0.5) * 1e30));\n#endif\n";
  o += "  return res;\n}\n";
  return o;
}
