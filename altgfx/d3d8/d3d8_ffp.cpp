// Fixed-function pipeline shaders.
#include "altgfx/d3d8/d3d8_ffp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "altgfx/d3d8/d3d8_vsh.h"

namespace {

using d3d8vsh::TextBuffer;
using d3d8vsh::d3d8_text_append;

// Turns the device's fixed-function state into what a Direct3D 11 draw needs: shader text,
// constant buffer contents and a vertex layout. One vertex shader text serves every state and
// branches on flags, while the pixel shader text varies only with the kinds of the four bound
// textures. The fill functions copy the render states, transforms, lights and stages as they stand
// at the call, so a later state change needs another fill. The cbuffer declarations inside the
// texts must match the filled structures field for field, and the flag bits must agree on both
// sides.
D3d8Matrix identity() {
  D3d8Matrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Used on matrices about to be uploaded: the device keeps them for row vectors, and HLSL's default
// packing reads a constant buffer matrix column by column, so the transposed copy reaches the
// shader as the matrix that was meant.
D3d8Matrix transposed(const D3d8Matrix& m) {
  D3d8Matrix t;
  d3d8_matrix_transpose(m, t);
  return t;
}

// Passes on the fallback of d3d8_matrix_inverse: a matrix with a determinant near zero comes back
// transposed, not inverted.
D3d8Matrix inverted(const D3d8Matrix& m) {
  D3d8Matrix t;
  d3d8_matrix_inverse(m, t);
  return t;
}

// Render states are 32-bit integers, and the fog start, end and density hold the bit pattern of a
// float in them. The copy reinterprets those bits; a numeric cast would turn 0x3F800000 into about
// 1.07e9 instead of 1.0.
float bits_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

FfpFloat4 colour4(const D3d8Colour& c) { return FfpFloat4{{c.r, c.g, c.b, c.a}}; }

// The stored texture-stage value. A stored operation of 0 (no operation) is the stage's default;
// an argument of 0 selects the diffuse colour, so it stays (the arguments' defaults are stored
// when the device is created).
uint32_t stage_value(const uint32_t* states, uint32_t stage, uint32_t state) {
  // The substitution matters because the pixel shader ends the stage chain at an operation of 0 or
  // 1. A raw 0 passed through for stage 0 would switch off all four stages, whatever the stage's
  // default is.
  const uint32_t v = states[state];
  const bool operation = state == d3d8tss::COLOROP || state == d3d8tss::ALPHAOP;
  return v == 0 && operation ? d3d8_default_stage_state(stage, state) : v;
}

// The alpha-only A8 formats (swizzled and linear).
bool alpha_only_format(uint32_t format) { return format == 0x19 || format == 0x1F; }

// ---------------------------------------------------------------- pixel shader text
constexpr char PS_HEAD[] = R"(cbuffer PixelCB : register(b0) {
    float4 TexFactor;
    float4 FogColor;
    float4 FogParams;
    float  AlphaRef;
    uint   AlphaFunc;
    uint   PSFlags;
    uint   _pad0;
    // Per-stage: x=colorop, y=colorarg1, z=colorarg2, w=alphaop
    uint4  StageColor[4];
    // Per-stage: x=alphaarg1, y=alphaarg2, z=0, w=0
    uint4  StageAlpha[4];
    uint4  AlphaOnly;
};
struct PS_IN {
    float4 pos      : SV_POSITION;
    float4 diffuse  : COLOR0;
    float4 specular : COLOR1;
    float3 tex0     : TEXCOORD0;
    float3 tex1     : TEXCOORD1;
    float3 tex2     : TEXCOORD2;
    float3 tex3     : TEXCOORD3;
    float  fog      : TEXCOORD4;
    float4 viewpos  : TEXCOORD5;
};
// compute_pfog(out, dist): the fog factor of FogParams.w (1 exponential, 2 exponential squared,
// 3 linear from FogParams.x to FogParams.y; any other 1).
#define compute_pfog(out, dist) { \
    uint fog_mode_ = (uint)FogParams.w; \
    out = 1.0; \
    if (fog_mode_ == 1) out = saturate(pow(2.718281828459045, -FogParams.z * (dist))); \
    if (fog_mode_ == 2) { float e_ = FogParams.z * (dist); out = saturate(pow(2.718281828459045, -e_ * e_)); } \
    if (fog_mode_ == 3) out = saturate((FogParams.y - (dist)) / max(FogParams.y - FogParams.x, 1e-6)); \
}
// resolve_arg(out, arg, ...): the low four bits pick diffuse 0, current 1, texel 2, factor 3,
// specular 4 (anything else current); 0x10 complements, 0x20 replicates alpha.
#define resolve_arg(out, arg, diffuse, current, texel, factor, specular) { \
    uint sel_ = (arg) & 15; \
    out = current; \
    if (sel_ == 0) out = diffuse; \
    if (sel_ == 2) out = texel; \
    if (sel_ == 3) out = factor; \
    if (sel_ == 4) out = specular; \
    if (((arg) & 16) != 0) out = 1.0 - out; \
    if (((arg) & 32) != 0) out = out.aaaa; \
}
// apply_op(out, op, a1, a2, diffuse alpha, texel alpha, current alpha, factor alpha), per channel.
#define apply_op(out, op, a1, a2, da, ta, ca, fa) { \
    out = a1 * a2; \
    if ((op) <= 2) out = a1; \
    if ((op) == 3) out = a2; \
    if ((op) == 5) out = saturate(a1 * a2 * 2.0); \
    if ((op) == 6) out = saturate(a1 * a2 * 4.0); \
    if ((op) == 7) out = saturate(a1 + a2); \
    if ((op) == 8) out = saturate(a1 + a2 - 0.5); \
    if ((op) == 9) out = saturate((a1 + a2 - 0.5) * 2.0); \
    if ((op) == 10) out = saturate(a1 - a2); \
    if ((op) == 11) out = saturate(a1 + a2 - a1 * a2); \
    if ((op) == 12) out = lerp(a2, a1, da); \
    if ((op) == 13) out = lerp(a2, a1, ta); \
    if ((op) == 14) out = lerp(a2, a1, fa); \
    if ((op) == 15) out = lerp(a2, a1, ca); \
    if ((op) == 24) out = saturate(4.0 * (a1 - 0.5) * (a2 - 0.5)); \
}
float4 main(PS_IN input) : SV_TARGET {
    float4 current = input.diffuse;
    float4 texels[4];
    // Pre-sample all textures
)";

// Formatted once per stage, with the stage number for each of its sixteen %d. stages_on is never
// set back to true, so the first stage with colour operation 0 or 1 also ends the later ones.
// Operation 24 is a dot product: apply_op works per channel, so the line after it replaces rgb
// with the sum over the three channels. An alpha operation of 0 or 1 keeps the current alpha. Only
// rgb is taken from the colour result and only alpha from the alpha result.
constexpr char PS_STAGE[] = R"(    if (StageColor[%d].x == 0 || StageColor[%d].x == 1) stages_on = false;
    if (stages_on) {
        float4 arg1, arg2, colour, aarg1, aarg2, alpha;
        resolve_arg(arg1, StageColor[%d].y, input.diffuse, current, texels[%d], TexFactor, input.specular)
        resolve_arg(arg2, StageColor[%d].z, input.diffuse, current, texels[%d], TexFactor, input.specular)
        apply_op(colour, StageColor[%d].x, arg1, arg2, input.diffuse.a, texels[%d].a, current.a, TexFactor.a)
        if (StageColor[%d].x == 24) colour.rgb = saturate(4.0 * dot(arg1.rgb - 0.5, arg2.rgb - 0.5));
        alpha = current;
        if (StageColor[%d].w > 1) {
            resolve_arg(aarg1, StageAlpha[%d].x, input.diffuse, current, texels[%d], TexFactor, input.specular)
            resolve_arg(aarg2, StageAlpha[%d].y, input.diffuse, current, texels[%d], TexFactor, input.specular)
            apply_op(alpha, StageColor[%d].w, aarg1, aarg2, input.diffuse.a, texels[%d].a, current.a, TexFactor.a)
        }
        current = float4(colour.rgb, alpha.a);
    }
)";

// The order is part of the result: specular is added first, so fog covers it too, and the alpha
// test comes last. Specular and fog change only rgb, so the test sees the alpha left by the
// stages. A fog factor of 1 keeps the colour and 0 gives pure fog colour. Plain depth is the
// negated view z, which suits a view space looking down negative z; flag 16 uses the distance from
// the eye instead. The alpha test exists only when the text is compiled with PIXEL_KILL defined,
// and functions outside 1 to 7 pass.
constexpr char PS_TAIL[] = R"(    if ((PSFlags & 4) != 0) current.rgb = saturate(current.rgb + input.specular.rgb);
    if ((PSFlags & 2) != 0) current.rgb = lerp(FogColor.rgb, current.rgb, input.fog);
    if ((PSFlags & 8) != 0) {
        float dist = -input.viewpos.z;
        if ((PSFlags & 16) != 0) dist = length(input.viewpos.xyz);
        float pfog;
        compute_pfog(pfog, dist)
        current.rgb = lerp(FogColor.rgb, current.rgb, pfog);
    }
#ifdef PIXEL_KILL
    if ((PSFlags & 1) != 0) {
        bool alpha_pass = true;
        if (AlphaFunc == 1) alpha_pass = false;
        if (AlphaFunc == 2) alpha_pass = current.a < AlphaRef;
        if (AlphaFunc == 3) alpha_pass = current.a == AlphaRef;
        if (AlphaFunc == 4) alpha_pass = current.a <= AlphaRef;
        if (AlphaFunc == 5) alpha_pass = current.a > AlphaRef;
        if (AlphaFunc == 6) alpha_pass = current.a != AlphaRef;
        if (AlphaFunc == 7) alpha_pass = current.a >= AlphaRef;
        if (!alpha_pass) discard;
    }
#endif
    return current;
}
)";

// ---------------------------------------------------------------- vertex shader text
constexpr char VS_HEAD[] = R"(cbuffer TransformCB : register(b0) {
    float4x4 WorldViewProj;
    float4x4 World;
    float4x4 WorldInvTranspose;
    float2   ScreenSize;
    uint     Flags;
    float    _pad0;
    float4   EyePos;
    float4   FogParams;
    float4x4 WorldView;
    float4x4 WorldViewInvTranspose;
    float4x4 TexMat[4];
    uint4    TexCoordIndex;
};
struct FfpLight {
    float4 PosType;
    float4 DirRange;
    float4 Diffuse;
    float4 Ambient;
    float4 Specular;
    float4 Atten;
    float4 Spot;
};
cbuffer LightingCB : register(b1) {
    float4 GlobalAmbient;
    float4 MatDiffuse;
    float4 MatAmbient;
    float4 MatSpecular;
    float4 MatEmissive;
    float  MatPower;
    uint   NumLights;
    float2 _lpad0;
    FfpLight Lights[8];
};
struct VS_IN {
    float4 pos      : POSITION;
    float3 normal   : NORMAL;
    float4 diffuse  : COLOR0;
    float4 specular : COLOR1;
    float4 tex0     : TEXCOORD0;
    float4 tex1     : TEXCOORD1;
    float4 tex2     : TEXCOORD2;
    float4 tex3     : TEXCOORD3;
};
struct VS_OUT {
    float4 pos      : SV_POSITION;
    float4 diffuse  : COLOR0;
    float4 specular : COLOR1;
    float3 tex0     : TEXCOORD0;
    float3 tex1     : TEXCOORD1;
    float3 tex2     : TEXCOORD2;
    float3 tex3     : TEXCOORD3;
    float  fog      : TEXCOORD4;
    float4 viewpos  : TEXCOORD5;
};
#define FLAG_PRETRANSFORMED 1
#define FLAG_HAS_DIFFUSE 2
#define FLAG_HAS_SPECULAR 4
#define FLAG_HAS_NORMAL 8
#define FLAG_LIGHTING 16
// compute_fog(out, dist): as the pixel shader's compute_pfog, over this buffer's FogParams.
#define compute_fog(out, dist) { \
    uint fog_mode_ = (uint)FogParams.w; \
    out = 1.0; \
    if (fog_mode_ == 1) out = saturate(pow(2.718281828459045, -FogParams.z * (dist))); \
    if (fog_mode_ == 2) { float e_ = FogParams.z * (dist); out = saturate(pow(2.718281828459045, -e_ * e_)); } \
    if (fog_mode_ == 3) out = saturate((FogParams.y - (dist)) / max(FogParams.y - FogParams.x, 1e-6)); \
}
// gen_tex(out, stage, vin, camera position, camera normal): the coordinates of a stage by its
// TexCoordIndex (bits 16-19 the generation mode, bits 0-15 the input set), times its TexMat.
#define gen_tex(out, stage, vin, cpos, cnorm) { \
    uint tci_ = TexCoordIndex[stage]; \
    uint mode_ = (tci_ >> 16) & 15; \
    uint src_ = tci_ & 65535; \
    out = vin.tex0; \
    if (src_ == 1) out = vin.tex1; \
    if (src_ == 2) out = vin.tex2; \
    if (src_ == 3) out = vin.tex3; \
    if (mode_ == 1) out = float4(cnorm, 1.0); \
    if (mode_ == 2) out = float4(cpos, 1.0); \
    if (mode_ == 3) { \
        float3 i_ = normalize(-(cpos)); \
        float3 n_ = normalize(cnorm); \
        out = float4(i_ - 2.0 * dot(n_, i_) * n_, 1.0); \
    } \
    if (mode_ == 4) { \
        float3 n_ = normalize(cnorm); \
        float m_ = 2.0 * length(float3(n_.x, n_.y, n_.z + 1.0)); \
        out = float4(n_.x / m_ + 0.5, n_.y / m_ + 0.5, 0.0, 1.0); \
    } \
    out = mul(out, TexMat[stage]); \
}
VS_OUT main(VS_IN input) {
    VS_OUT o;
    o.fog = 1.0;
    o.specular = float4(0, 0, 0, 0);
    o.viewpos = float4(0, 0, 0, 1);
    o.diffuse = float4(1, 1, 1, 1);
    o.tex0 = input.tex0.xyz;
    o.tex1 = input.tex1.xyz;
    o.tex2 = input.tex2.xyz;
    o.tex3 = input.tex3.xyz;
    if ((Flags & FLAG_PRETRANSFORMED) != 0) {
        float4 p = float4((input.pos.x / ScreenSize.x) * 2.0 - 1.0, 1.0 - (input.pos.y / ScreenSize.y) * 2.0,
                          input.pos.z, 1.0);
        if (input.pos.w != 0.0) p = p / input.pos.w;
        o.pos = p;
        if ((Flags & FLAG_HAS_DIFFUSE) != 0) o.diffuse = input.diffuse.zyxw;
        if ((Flags & FLAG_HAS_SPECULAR) != 0) o.specular = input.specular.zyxw;
    } else {
        float4 p = float4(input.pos.xyz, 1.0);
        o.pos = mul(p, WorldViewProj);
        float4 vpos = mul(p, WorldView);
        float4 wpos = mul(p, World);
        o.viewpos = vpos;
        float3 wnorm = float3(0, 0, 1);
        float3 cnorm = float3(0, 0, 1);
        if ((Flags & FLAG_HAS_NORMAL) != 0) {
            wnorm = normalize(mul((float3x3)WorldInvTranspose, input.normal));
            cnorm = normalize(mul((float3x3)WorldViewInvTranspose, input.normal));
        }
        float4 t;
        gen_tex(t, 0, input, vpos.xyz, cnorm)
        o.tex0 = t.xyz;
        gen_tex(t, 1, input, vpos.xyz, cnorm)
        o.tex1 = t.xyz;
        gen_tex(t, 2, input, vpos.xyz, cnorm)
        o.tex2 = t.xyz;
        gen_tex(t, 3, input, vpos.xyz, cnorm)
        o.tex3 = t.xyz;
        float4 diffuse = float4(1, 1, 1, 1);
        float4 specular = float4(0, 0, 0, 0);
        if ((Flags & FLAG_HAS_DIFFUSE) != 0) diffuse = input.diffuse.zyxw;
        if ((Flags & FLAG_HAS_SPECULAR) != 0) specular = input.specular.zyxw;
        if ((Flags & FLAG_LIGHTING) != 0 && (Flags & FLAG_HAS_NORMAL) != 0) {
            float3 view_dir = normalize(EyePos.xyz - wpos.xyz);
            float4 dsum = MatEmissive + MatAmbient * GlobalAmbient;
            float4 ssum = float4(0, 0, 0, 0);
)";

// One light's share, with its index written in as a literal and skipped when NumLights does not
// reach it. Type 3 is directional and has no attenuation or range; other types aim L at the light,
// and type 2 adds the cone. The cone factor runs from 0 at the outer cosine (Spot.y) to 1 at the
// inner one (Spot.x): with 0.9 and 0.7, an angle cosine of 0.8 gives 0.5, then raised to the
// falloff in Atten.w. A range of 0 or less means no cut-off. The sums dsum and ssum are opened in
// VS_HEAD.
constexpr char VS_LIGHT[] = R"(            if (NumLights > %d) {
                float atten = 1.0;
                float spot = 1.0;
                bool lit = true;
                float3 L = -normalize(Lights[%d].DirRange.xyz);
                if (Lights[%d].PosType.w != 3.0) {
                    float3 d = Lights[%d].PosType.xyz - wpos.xyz;
                    float dist = max(length(d), 0.0001);
                    if (Lights[%d].DirRange.w > 0.0 && dist > Lights[%d].DirRange.w) lit = false;
                    L = d / dist;
                    atten = 1.0 / (Lights[%d].Atten.x + Lights[%d].Atten.y * dist + Lights[%d].Atten.z * dist * dist);
                    if (Lights[%d].PosType.w == 2.0) {
                        float cos_angle = dot(-L, normalize(Lights[%d].DirRange.xyz));
                        spot = pow(saturate((cos_angle - Lights[%d].Spot.y) /
                                            max(Lights[%d].Spot.x - Lights[%d].Spot.y, 0.0001)), Lights[%d].Atten.w);
                    }
                }
                if (lit) {
                    float ndl = max(dot(wnorm, L), 0.0);
                    dsum += atten * spot * (Lights[%d].Ambient * MatAmbient + ndl * Lights[%d].Diffuse * MatDiffuse);
                    if (ndl > 0.0 && MatPower > 0.0)
                        ssum += atten * spot * pow(max(dot(wnorm, normalize(L + view_dir)), 0.0), MatPower) *
                                Lights[%d].Specular * MatSpecular;
                }
            }
)";

// Closes the blocks that VS_HEAD leaves open, so the three texts only compile joined in order.
// When lighting runs it replaces the vertex colours outright, and the output alpha is the
// material's diffuse alpha, not a sum over lights. Vertex fog is measured as the distance from eye
// to vertex in world space. Pretransformed vertices never get here and keep the fog factor of 1
// set at the start of main.
constexpr char VS_TAIL[] = R"(            diffuse = float4(saturate(dsum.rgb), MatDiffuse.a);
            specular = saturate(ssum);
        }
        o.diffuse = diffuse;
        o.specular = specular;
        if ((uint)FogParams.w != 0) {
            float vfog;
            compute_fog(vfog, length(EyePos.xyz - wpos.xyz))
            o.fog = vfog;
        }
    }
    return o;
}
)";

// Unrolls the light block eight times, matching the Lights[8] array of the shader's lighting
// buffer. Raising the number of lights means changing this loop, that array and the limit in
// d3d8_ffp_fill_lighting together.
std::string build_vertex_shader() {
  std::string text = VS_HEAD;
  // Each %d shrinks to a single digit because i stays below 8, so the formatted block is shorter
  // than its template and always fits.
  char block[sizeof VS_LIGHT + 64];
  for (int i = 0; i < 8; ++i) {
    // The eighteen arguments match the eighteen %d of VS_LIGHT; adding a use of the light index to
    // the template needs one more here.
    std::snprintf(block, sizeof block, VS_LIGHT, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i);
    text += block;
  }
  text += VS_TAIL;
  return text;
}

}  // namespace

// Gives a times b. With row vectors this applies a first and b second, so world times view takes a
// point from model space to view space.
void d3d8_matrix_multiply(const D3d8Matrix& a, const D3d8Matrix& b, D3d8Matrix& out) {
  D3d8Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  // The product is built in a local and copied at the end, so out may be the same matrix as a or
  // b.
  out = r;
}

void d3d8_matrix_transpose(const D3d8Matrix& m, D3d8Matrix& out) {
  D3d8Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
  // Written through a local as well, so a matrix can be transposed in place.
  out = r;
}

// Inverts by cofactors: inv collects the adjugate, already transposed, and is then divided by the
// determinant. Indices are flat and row-major, so m[4 * row + column]. Every product is read
// before out is written, which lets out be the input matrix.
void d3d8_matrix_inverse(const D3d8Matrix& mat, D3d8Matrix& out) {
  const float* m = &mat.m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands the determinant along the first row, reusing the first column of the adjugate (entries
  // 0, 4, 8 and 12).
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // There is no failure result: a matrix that cannot be inverted yields its transpose, so out is
  // still filled. The limit is absolute, so a uniform scale of 0.00005, with a determinant of
  // 1.25e-13, also takes this branch.
  if (std::fabs(det) < 1e-12f) {
    d3d8_matrix_transpose(mat, out);
    return;
  }
  const float k = 1.0f / det;
  for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] * k;
}

// Bits 1 to 3 of the vertex format hold the position type as one number, not as separate flags.
// Type 10 gives 12 + 4 * 3 = 24 bytes: x, y, z and three blend weights. The result is also the
// offset of whatever follows the position.
uint32_t d3d8_fvf_position_size(uint32_t fvf) {
  const uint32_t type = fvf & 0x00E;
  if (type == 0) return 0;
  if (type == 2) return 12;
  if (type == 4) return 16;
  return 12 + 4 * ((type - 4) / 2);  // 6-14: 1-5 blend weights
}

// Compares the whole field, because types 6, 12 and 14 contain the bit of 4 too and a plain bit
// test would take blended positions for pretransformed ones.
bool d3d8_fvf_is_pretransformed(uint32_t fvf) { return (fvf & 0x00E) == 4; }
// Returns a two-bit code, not a size in bytes: 0 means two floats, 1 three, 2 four and 3 one, as
// the tables in d3d8_ffp_layout_elements decode it. The set must be 0 to 7, since set 8 would
// shift a 32-bit value by 32.
uint32_t d3d8_fvf_texcoord_size(uint32_t fvf, uint32_t set) { return fvf >> (16 + 2 * set) & 3; }
uint32_t d3d8_fvf_texcoord_count(uint32_t fvf) { return fvf >> 8 & 0xF; }

// Fills all eight elements whatever the format holds, because Direct3D 11 wants a layout entry for
// each input the vertex shader declares. Format 0x152 (position, normal, diffuse, one texture set)
// gives the normal offset 12, the diffuse colour 24 and the first set 28.
void d3d8_ffp_layout_elements(uint32_t fvf, FfpLayoutElement out[8]) {
  static const uint32_t TEX_FORMATS[4] = {dxgi::R32G32_FLOAT, dxgi::R32G32B32_FLOAT, dxgi::R32G32B32A32_FLOAT,
                                          dxgi::R32_FLOAT};
  static const uint32_t TEX_BYTES[4] = {8, 12, 16, 4};
  out[0] = {"POSITION", 0, d3d8_fvf_is_pretransformed(fvf) ? dxgi::R32G32B32A32_FLOAT : dxgi::R32G32B32_FLOAT, 0};
  out[1] = {"NORMAL", 0, dxgi::R32G32B32_FLOAT, 0};
  // Packed colours lie in memory as blue, green, red, alpha, so reading them as R8G8B8A8 swaps red
  // and blue; the vertex shader swaps them back with .zyxw. Changing this format alone would
  // exchange the two channels.
  out[2] = {"COLOR", 0, dxgi::R8G8B8A8_UNORM, 0};
  out[3] = {"COLOR", 1, dxgi::R8G8B8A8_UNORM, 0};
  // Elements missing from the format keep offset 0 and so read the position bytes. For the normal
  // and the colours the shader ignores such values, as the matching flag is not set by
  // d3d8_ffp_fill_transform.
  for (uint32_t k = 0; k < 4; ++k) out[4 + k] = {"TEXCOORD", k, dxgi::R32G32_FLOAT, 0};
  // From here the offset grows in the order the fields lie in a vertex: position, normal, diffuse,
  // specular, texture sets. The tests must stay in this order, as each offset is the sum of the
  // fields before it.
  uint32_t offset = d3d8_fvf_position_size(fvf);
  if (fvf & 0x010) {
    out[1].offset = offset;
    offset += 12;
  }
  if (fvf & 0x040) {
    out[2].offset = offset;
    offset += 4;
  }
  if (fvf & 0x080) {
    out[3].offset = offset;
    offset += 4;
  }
  const uint32_t sets = d3d8_fvf_texcoord_count(fvf);
  // The shader takes four sets at most; further ones in the vertex get no element. Each set can
  // have its own size, so the offset moves on by that set's bytes.
  for (uint32_t k = 0; k < 4 && k < sets; ++k) {
    const uint32_t code = d3d8_fvf_texcoord_size(fvf, k);
    out[4 + k].format = TEX_FORMATS[code];
    out[4 + k].offset = offset;
    offset += TEX_BYTES[code];
  }
}

// Unpacks alpha, red, green, blue from the top byte down into r, g, b, a order. 0x80FF0000 becomes
// 1, 0, 0 and 128 / 255, about 0.502.
FfpFloat4 d3d8_argb_float4(uint32_t c) {
  return FfpFloat4{{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f}};
}

void d3d8_ffp_fill_transform(uint32_t fvf, TransformCB& out) {
  // Clearing first gives every field not set below a defined value. It matters most for FogParams,
  // whose w of 0 tells the shader that there is no vertex fog.
  std::memset(&out, 0, sizeof out);
  const uint32_t* rs = d3d8_render_states();
  out.ScreenSize[0] = static_cast<float>(d3d8_device_width());
  out.ScreenSize[1] = static_cast<float>(d3d8_device_height());
  if (d3d8_fvf_is_pretransformed(fvf)) {
    // Pretransformed vertices are already in screen pixels; the shader converts them with
    // ScreenSize and does not read these matrices in that branch.
    out.WorldViewProj = out.World = out.WorldInvTranspose = out.WorldView = out.WorldViewInvTranspose = identity();
    // A plain assignment, so it has to come before the flags that are or-ed in below.
    out.Flags = FFP_FLAG_PRETRANSFORMED;
  } else {
    const D3d8Matrix& w = *d3d8_transform(d3d8ts::WORLD);
    const D3d8Matrix& v = *d3d8_transform(d3d8ts::VIEW);
    const D3d8Matrix& p = *d3d8_transform(d3d8ts::PROJECTION);
    D3d8Matrix wv, wvp;
    d3d8_matrix_multiply(w, v, wv);
    d3d8_matrix_multiply(wv, p, wvp);
    // The products are formed in row-vector order first and transposed only on the way into the
    // buffer. Transposing the factors earlier would require the multiplication order to be
    // reversed.
    out.WorldViewProj = transposed(wvp);
    out.World = transposed(w);
    // The transpose here is the upload one, so the shader sees the plain inverse. It multiplies
    // with the normal on the right, which equals a row normal times the inverse transpose. Under a
    // world scale of 2 along x the normal's x is therefore halved, which keeps it perpendicular to
    // the surface.
    out.WorldInvTranspose = transposed(inverted(w));
    out.WorldView = transposed(wv);
    out.WorldViewInvTranspose = transposed(inverted(wv));
    // The bottom row of the inverse view matrix is the eye in world space. A view that only
    // translates by (0, 0, 5) has (0, 0, -5) there. Lighting and vertex fog both measure from this
    // point.
    const D3d8Matrix iv = inverted(v);
    out.EyePos = FfpFloat4{{iv.m[3][0], iv.m[3][1], iv.m[3][2], 1.0f}};
  }
  if (fvf & 0x040) out.Flags |= FFP_FLAG_HAS_DIFFUSE;
  if (fvf & 0x080) out.Flags |= FFP_FLAG_HAS_SPECULAR;
  if (fvf & 0x010) out.Flags |= FFP_FLAG_HAS_NORMAL;
  if (rs[d3d8rs::LIGHTING]) out.Flags |= FFP_FLAG_LIGHTING;
  if (rs[d3d8rs::FOGENABLE]) {
    // A table fog mode takes precedence: w is then 0, the vertex shader leaves its factor at 1,
    // and d3d8_ffp_fill_pixel has the pixel shader compute the fog. This test and the one there
    // must agree, or fog would be applied twice or not at all.
    const float w = rs[d3d8rs::FOGTABLEMODE] ? 0.0f : static_cast<float>(rs[d3d8rs::FOGVERTEXMODE]);
    out.FogParams = FfpFloat4{{bits_float(rs[d3d8rs::FOGSTART]), bits_float(rs[d3d8rs::FOGEND]),
                               bits_float(rs[d3d8rs::FOGDENSITY]), w}};
  }
  for (uint32_t k = 0; k < 4; ++k) {
    out.TexMat[k] = transposed(*d3d8_transform(d3d8ts::TEXTURE0 + k));
    // Passed on unsplit: the shader takes the input set from the low 16 bits and the generation
    // mode from bits 16 to 19. A value of 0x20001 names set 1, but mode 2 then replaces it with
    // the view-space position.
    out.TexCoordIndex[k] = d3d8_stage_states(k)[d3d8tss::TEXCOORDINDEX];
  }
}

void d3d8_ffp_fill_lighting(LightingCB& out) {
  std::memset(&out, 0, sizeof out);
  out.GlobalAmbient = d3d8_argb_float4(d3d8_render_states()[d3d8rs::AMBIENT]);
  if (const D3d8Material* m = d3d8_material()) {
    out.MatDiffuse = colour4(m->diffuse);
    out.MatAmbient = colour4(m->ambient);
    out.MatSpecular = colour4(m->specular);
    out.MatEmissive = colour4(m->emissive);
    out.MatPower = m->power;
  } else {
    // With no material set, diffuse and ambient are white, while specular, emissive and power stay
    // 0 from the clearing above, so there is no highlight.
    out.MatDiffuse = out.MatAmbient = FfpFloat4{{1.0f, 1.0f, 1.0f, 1.0f}};
  }
  uint32_t packed = 0;
  // Packs the enabled lights to the front, because the shader only compares the slot number with
  // NumLights. Lights 0, 3 and 9 enabled fill slots 0, 1 and 2 with a count of 3. Once eight are
  // packed, enabled lights with higher indices are left out.
  for (uint32_t i = 0; i < d3d8_max_lights() && packed < 8; ++i) {
    const D3d8Light* l = d3d8_light(i);
    if (!l || !d3d8_light_enabled(i)) continue;
    FfpLight& e = out.Lights[packed++];
    e.PosType = FfpFloat4{{l->position.x, l->position.y, l->position.z, static_cast<float>(l->type)}};
    e.DirRange = FfpFloat4{{l->direction.x, l->direction.y, l->direction.z, l->range}};
    e.Diffuse = colour4(l->diffuse);
    e.Ambient = colour4(l->ambient);
    e.Specular = colour4(l->specular);
    e.Atten = FfpFloat4{{l->attenuation0, l->attenuation1, l->attenuation2, l->falloff}};
    // theta and phi are full cone angles, so half of each is measured from the axis. The cosines
    // are taken here because the shader compares cosines and needs no inverse cosine per vertex.
    e.Spot = FfpFloat4{{std::cos(l->theta / 2.0f), std::cos(l->phi / 2.0f), 0.0f, 0.0f}};
  }
  out.NumLights = packed;
}

void d3d8_ffp_fill_pixel(PixelCB& out) {
  std::memset(&out, 0, sizeof out);
  const uint32_t* rs = d3d8_render_states();
  out.TexFactor = d3d8_argb_float4(rs[d3d8rs::TEXTUREFACTOR]);
  if (rs[d3d8rs::FOGENABLE]) {
    const FfpFloat4 fog = d3d8_argb_float4(rs[d3d8rs::FOGCOLOR]);
    out.FogColor = FfpFloat4{{fog.v[0], fog.v[1], fog.v[2], 1.0f}};
    // Exactly one of the two fog flags is set while fog is enabled. If both fog modes are 0, the
    // vertex flag is set but the vertex shader's factor stays 1, so the colour is unchanged.
    if (rs[d3d8rs::FOGTABLEMODE]) {
      out.FogParams = FfpFloat4{{bits_float(rs[d3d8rs::FOGSTART]), bits_float(rs[d3d8rs::FOGEND]),
                                 bits_float(rs[d3d8rs::FOGDENSITY]), static_cast<float>(rs[d3d8rs::FOGTABLEMODE])}};
      out.PSFlags |= FFP_PS_PIXEL_FOG;
      if (rs[d3d8rs::RANGEFOGENABLE]) out.PSFlags |= FFP_PS_RANGE_FOG;
    } else {
      out.PSFlags |= FFP_PS_VERTEX_FOG;
    }
  }
  if (rs[d3d8rs::ALPHATESTENABLE]) {
    // The state is on a 0 to 255 scale and the shader compares with an alpha of 0 to 1, so 128
    // becomes about 0.502.
    out.AlphaRef = static_cast<float>(rs[d3d8rs::ALPHAREF]) / 255.0f;
    out.AlphaFunc = rs[d3d8rs::ALPHAFUNC];
    out.PSFlags |= FFP_PS_ALPHA_TEST;
  }
  if (rs[d3d8rs::SPECULARENABLE]) out.PSFlags |= FFP_PS_SPECULAR;
  for (uint32_t k = 0; k < 4; ++k) {
    const D3d8Resource* t = d3d8_stage_texture(k);
    // For alpha-only textures the shader sets the sampled rgb to 1, so a stage that multiplies by
    // the texel keeps its colour and takes only the alpha.
    out.AlphaOnly[k] = t && alpha_only_format(d3d8_texture_format(t)) ? 1 : 0;
    const uint32_t* ss = d3d8_stage_states(k);
    out.StageColor[k][0] = stage_value(ss, k, d3d8tss::COLOROP);
    out.StageColor[k][1] = stage_value(ss, k, d3d8tss::COLORARG1);
    out.StageColor[k][2] = stage_value(ss, k, d3d8tss::COLORARG2);
    out.StageColor[k][3] = stage_value(ss, k, d3d8tss::ALPHAOP);
    out.StageAlpha[k][0] = stage_value(ss, k, d3d8tss::ALPHAARG1);
    out.StageAlpha[k][1] = stage_value(ss, k, d3d8tss::ALPHAARG2);
  }
}

// Two bits per stage, stage 0 lowest: 1 for a cube texture, 2 for a volume, 0 for anything else,
// including an empty stage. A cube on stage 1 and a volume on stage 3 give 1 << 2 | 2 << 6 = 0x84.
// Equal signatures give the same pixel shader text.
uint32_t d3d8_ffp_texture_signature() {
  uint32_t sig = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const D3d8Resource* t = d3d8_stage_texture(k);
    const uint32_t type = t ? t->type : 0;
    const uint32_t kind = type == D3D8_RTYPE_CUBETEXTURE ? 1 : type == D3D8_RTYPE_VOLUMETEXTURE ? 2 : 0;
    sig |= kind << (2 * k);
  }
  return sig;
}

// Writes declarations, head, sampling lines, stages and tail in that order; PS_HEAD opens main and
// PS_TAIL closes it, so everything between is function body. The size is narrowed to int32_t and
// has to fit in it.
bool d3d8_ffp_write_pixel_shader(uint32_t signature, char* buffer, size_t size) {
  TextBuffer b;
  d3d8vsh::d3d8_text_buffer_init(b, buffer, static_cast<int32_t>(size));
  for (int k = 0; k < 4; ++k) {
    const uint32_t kind = signature >> (2 * k) & 3;
    d3d8_text_append(b, "%s tex%d : register(t%d);\n", kind == 1 ? "TextureCube" : kind == 2 ? "Texture3D" : "Texture2D",
                     k, k);
    d3d8_text_append(b, "SamplerState samp%d : register(s%d);\n", k, k);
  }
  d3d8_text_append(b, "%s", PS_HEAD);
  for (int k = 0; k < 4; ++k) {
    // Decoded just as for the declarations above, since cube and volume textures need three
    // coordinates and a 2D one two; a mismatch would not compile.
    const uint32_t kind = signature >> (2 * k) & 3;
    d3d8_text_append(b, "    texels[%d] = tex%d.Sample(samp%d, input.tex%d.%s);\n", k, k, k, k,
                     kind == 1 || kind == 2 ? "xyz" : "xy");
    d3d8_text_append(b, "    if (AlphaOnly[%d]) texels[%d].rgb = 1.0;\n", k, k);
  }
  d3d8_text_append(b, "    // Process up to 4 texture stages\n    bool stages_on = true;\n");
  for (int i = 0; i < 4; ++i)
    d3d8_text_append(b, PS_STAGE, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i);
  d3d8_text_append(b, "%s", PS_TAIL);
  // A text that reaches the last usable position counts as cut short, because it cannot be told
  // from one that was. The test on size keeps a zero-length buffer from passing.
  return size > 0 && b.position < b.capacity - 1;
}

std::string d3d8_ffp_pixel_shader_hlsl(uint32_t signature) {
  std::vector<char> text(FFP_PS_TEXT_CAPACITY);
  // An empty string is the only sign that the text did not fit in FFP_PS_TEXT_CAPACITY.
  if (!d3d8_ffp_write_pixel_shader(signature, text.data(), text.size())) return {};
  // Built from the pointer so that the string ends at the terminator and leaves out the unused
  // rest of the buffer.
  return std::string(text.data());
}

const std::string& d3d8_ffp_vertex_shader_hlsl() {
  // Built on the first call and kept; C++ makes this initialisation happen once even with several
  // threads, and the returned reference stays valid until the program's statics are destroyed.
  static const std::string text = build_vertex_shader();
  return text;
}
