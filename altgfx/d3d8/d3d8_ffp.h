// Fixed-function pipeline shaders: one fixed HLSL vertex shader (transform, texture-coordinate
// generation, lighting, vertex fog from constant buffers) and a family of pixel shaders made
// from a texture signature (the texture-stage cascade, specular, fog, the alpha test). This
// header holds what is pure logic: the texture signature, the matrix helpers, the three
// constant buffers and how they are filled from the device state, the input layout of a
// flexible vertex format (FVF), and the shader texts. Binding and compiling are the Windows
// build's.
//
// The texts use only what every HLSL compiler we meet accepts: no user functions (the helpers
// are macros), ternaries, loops over arrays, unsigned literal suffixes, or exp and sqrt
// (written as pow and length). The pixel shader's alpha test kills pixels only where the text
// is compiled with PIXEL_KILL defined.
#pragma once
#include <cstdint>
#include <string>

#include "altgfx/d3d8/d3d8_types.h"

// ---------------------------------------------------------------- matrices
void d3d8_matrix_multiply(const D3d8Matrix& a, const D3d8Matrix& b, D3d8Matrix& out);  // a x b
// The general inverse by cofactors; a determinant of magnitude below 1e-12 gives the transpose.
void d3d8_matrix_inverse(const D3d8Matrix& m, D3d8Matrix& out);
void d3d8_matrix_transpose(const D3d8Matrix& m, D3d8Matrix& out);

// ---------------------------------------------------------------- FVF words
uint32_t d3d8_fvf_position_size(uint32_t fvf);  // 0, 12, 16, or 12 + 4 per blend weight
bool d3d8_fvf_is_pretransformed(uint32_t fvf);  // position type 4
uint32_t d3d8_fvf_texcoord_size(uint32_t fvf, uint32_t set);  // size code of set k (bits 16 + 2k)
uint32_t d3d8_fvf_texcoord_count(uint32_t fvf);                // bits 8-11

// The eight input-layout elements of the fixed vertex shader for an FVF (absent elements keep
// offset 0 and their default format).
struct FfpLayoutElement {
  const char* semantic;
  uint32_t index;
  uint32_t format;  // DXGI format
  uint32_t offset;
};
void d3d8_ffp_layout_elements(uint32_t fvf, FfpLayoutElement out[8]);

// ---------------------------------------------------------------- constant buffers
struct FfpFloat4 {
  float v[4];
};
struct TransformCB {
  D3d8Matrix WorldViewProj, World, WorldInvTranspose;
  float ScreenSize[2];
  uint32_t Flags;
  float _pad0;
  FfpFloat4 EyePos, FogParams;
  D3d8Matrix WorldView, WorldViewInvTranspose;
  D3d8Matrix TexMat[4];
  uint32_t TexCoordIndex[4];
};
static_assert(sizeof(TransformCB) == 640);
struct FfpLight {
  FfpFloat4 PosType, DirRange, Diffuse, Ambient, Specular, Atten, Spot;
};
struct LightingCB {
  FfpFloat4 GlobalAmbient, MatDiffuse, MatAmbient, MatSpecular, MatEmissive;
  float MatPower;
  uint32_t NumLights;
  float _lpad0[2];
  FfpLight Lights[8];
};
static_assert(sizeof(LightingCB) == 992);
struct PixelCB {
  FfpFloat4 TexFactor, FogColor, FogParams;
  float AlphaRef;
  uint32_t AlphaFunc, PSFlags, _pad0;
  uint32_t StageColor[4][4];  // colour operation, colour argument 1, colour argument 2, alpha operation
  uint32_t StageAlpha[4][4];  // alpha argument 1, alpha argument 2, 0, 0
  uint32_t AlphaOnly[4];
};
static_assert(sizeof(PixelCB) == 208);

constexpr uint32_t FFP_FLAG_PRETRANSFORMED = 0x01, FFP_FLAG_HAS_DIFFUSE = 0x02, FFP_FLAG_HAS_SPECULAR = 0x04,
                   FFP_FLAG_HAS_NORMAL = 0x08, FFP_FLAG_LIGHTING = 0x10;
constexpr uint32_t FFP_PS_ALPHA_TEST = 1, FFP_PS_VERTEX_FOG = 2, FFP_PS_SPECULAR = 4, FFP_PS_PIXEL_FOG = 8,
                   FFP_PS_RANGE_FOG = 16;

// An ARGB colour word as red, green, blue, alpha (each byte / 255).
FfpFloat4 d3d8_argb_float4(uint32_t argb);
// The constant buffers' contents from the device state (through the accessors).
void d3d8_ffp_fill_transform(uint32_t fvf, TransformCB& out);
void d3d8_ffp_fill_lighting(LightingCB& out);
void d3d8_ffp_fill_pixel(PixelCB& out);

// Two bits per stage k (bits 2k, 2k + 1): 1 for a bound cube texture, 2 for a volume texture.
uint32_t d3d8_ffp_texture_signature();

// ---------------------------------------------------------------- shader texts
// The pixel shader of a signature into a buffer of `size` bytes; false when it does not fit.
bool d3d8_ffp_write_pixel_shader(uint32_t signature, char* buffer, size_t size);
std::string d3d8_ffp_pixel_shader_hlsl(uint32_t signature);
// The fixed vertex shader ("vs_ffp", entry "main").
const std::string& d3d8_ffp_vertex_shader_hlsl();

constexpr uint32_t FFP_PS_TEXT_CAPACITY = 16384;
constexpr uint32_t FFP_PS_CACHE = 16;
constexpr uint32_t FFP_LAYOUTS = 32;
