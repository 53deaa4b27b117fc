// The numbers and records of the Direct3D 8-style device layer: result words, the Direct3D 8
// numbering its callers pass in (render states, texture-stage states, transforms, primitive
// types, resource types, clear and lock flags), and the records it copies whole (presentation
// parameters, viewport, material, light, matrix, locked rectangles and boxes, descriptions).
// Direct3D 11 objects appear only as pointers, so the records compile on every platform.
#pragma once
#include <cstddef>
#include <cstdint>

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11ShaderResourceView;
struct ID3D11Resource;
struct ID3D11Texture2D;
struct ID3D11Texture3D;
struct ID3D11Buffer;
struct IDXGISwapChain;

// ---------------------------------------------------------------- results (HRESULT words)
using D3d8Result = int32_t;
constexpr D3d8Result D3D8_OK = 0;
constexpr D3d8Result D3D8_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr D3d8Result D3D8_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr D3d8Result D3D8_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr D3d8Result D3D8_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr D3d8Result D3D8_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr D3d8Result D3D8_E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu);
inline bool d3d8_failed(D3d8Result r) { return r < 0; }

// ---------------------------------------------------------------- Direct3D 8 numbering
// Render states (the index into the 256-word render-state block).
namespace d3d8rs {
constexpr uint32_t ZENABLE = 7, FILLMODE = 8, SHADEMODE = 9, ZWRITEENABLE = 14, ALPHATESTENABLE = 15;
constexpr uint32_t SRCBLEND = 19, DESTBLEND = 20, CULLMODE = 22, ZFUNC = 23, ALPHAREF = 24, ALPHAFUNC = 25;
constexpr uint32_t ALPHABLENDENABLE = 27, FOGENABLE = 28, SPECULARENABLE = 29, FOGCOLOR = 34, FOGTABLEMODE = 35;
constexpr uint32_t FOGSTART = 36, FOGEND = 37, FOGDENSITY = 38, RANGEFOGENABLE = 48;
constexpr uint32_t STENCILENABLE = 52, STENCILFAIL = 53, STENCILZFAIL = 54, STENCILPASS = 55, STENCILFUNC = 56;
constexpr uint32_t STENCILREF = 57, STENCILMASK = 58, STENCILWRITEMASK = 59, TEXTUREFACTOR = 60;
constexpr uint32_t LIGHTING = 137, AMBIENT = 139, FOGVERTEXMODE = 140, COLORWRITEENABLE = 168, BLENDOP = 171;
// The combiner words that the layer keeps in the render-state block.
constexpr uint32_t COMBINER_FIRST = 200, COMBINER_LAST = 253;
}  // namespace d3d8rs

// Texture-stage states (32 words per stage).
namespace d3d8tss {
constexpr uint32_t COLOROP = 1, COLORARG1 = 2, COLORARG2 = 3, ALPHAOP = 4, ALPHAARG1 = 5, ALPHAARG2 = 6;
constexpr uint32_t TEXCOORDINDEX = 11, ADDRESSU = 13, ADDRESSV = 14, MAGFILTER = 16, MINFILTER = 17;
constexpr uint32_t MIPFILTER = 18, MAXANISOTROPY = 21;
// Colour and alpha operations and arguments used by the layer itself.
constexpr uint32_t OP_DISABLE = 1, OP_SELECTARG1 = 2, OP_MODULATE = 4;
constexpr uint32_t ARG_DIFFUSE = 0, ARG_CURRENT = 1, ARG_TEXTURE = 2;
}  // namespace d3d8tss

// Transform states: 512 matrices, world matrices from 256 up.
namespace d3d8ts {
constexpr uint32_t VIEW = 2, PROJECTION = 3, TEXTURE0 = 16, WORLD = 256, COUNT = 512;
}

constexpr uint32_t D3D8_RENDER_STATES = 256;
constexpr uint32_t D3D8_STAGES = 4;
constexpr uint32_t D3D8_STAGE_STATES = 32;
constexpr uint32_t D3D8_MAX_LIGHTS = 8;
constexpr uint32_t D3D8_PALETTE_ENTRIES = 256;

// Primitive types (8: a quad list).
enum : uint32_t {
  D3D8_POINTLIST = 1, D3D8_LINELIST = 2, D3D8_LINESTRIP = 3, D3D8_TRIANGLELIST = 4, D3D8_TRIANGLESTRIP = 5,
  D3D8_TRIANGLEFAN = 6, D3D8_QUADLIST = 8
};
// Resource types.
enum : uint32_t {
  D3D8_RTYPE_SURFACE = 1, D3D8_RTYPE_VOLUME = 2, D3D8_RTYPE_TEXTURE = 3, D3D8_RTYPE_VOLUMETEXTURE = 4,
  D3D8_RTYPE_CUBETEXTURE = 5, D3D8_RTYPE_VERTEXBUFFER = 6, D3D8_RTYPE_INDEXBUFFER = 7
};
// Index formats (also the console format codes of 16- and 32-bit unsigned texels).
constexpr uint32_t D3D8_INDEX16 = 101, D3D8_INDEX32 = 102;
// Clear flags, usage bits, the read-only lock flag, the one-sample multisample type.
constexpr uint32_t D3D8_CLEAR_TARGET = 1, D3D8_CLEAR_ZBUFFER = 2, D3D8_CLEAR_STENCIL = 4;
constexpr uint32_t D3D8_USAGE_RENDERTARGET = 1, D3D8_USAGE_DEPTHSTENCIL = 2;
constexpr uint32_t D3D8_LOCK_READONLY = 0x10;
constexpr uint32_t D3D8_MULTISAMPLE_ONE = 0x11;
// The flexible-vertex-format word of pre-transformed, coloured, once-textured vertices.
constexpr uint32_t D3D8_FVF_XYZRHW_DIFFUSE_TEX1 = 0x144;

// ---------------------------------------------------------------- records
// The presentation parameters a caller hands to CreateDevice (Direct3D 8's layout); the layer
// reads the size, the buffer count, the device window and the windowed flag.
struct D3d8PresentParameters {
  uint32_t back_buffer_width;
  uint32_t back_buffer_height;
  uint32_t back_buffer_format;
  uint32_t back_buffer_count;
  uint32_t multisample_type;
  uint32_t swap_effect;
  void* device_window;
  int32_t windowed;
  uint32_t enable_auto_depth_stencil;
  uint32_t auto_depth_stencil_format;
  uint32_t flags;
  uint32_t refresh_rate;
  uint32_t presentation_interval;
};
static_assert(offsetof(D3d8PresentParameters, device_window) == 24 && offsetof(D3d8PresentParameters, windowed) == 32);

struct D3d8Matrix {
  float m[4][4];  // row-major; rows are the Direct3D row vectors
};
struct D3d8Viewport {
  uint32_t x, y, width, height;
  float min_z, max_z;
};
struct D3d8Colour {
  float r, g, b, a;
};
struct D3d8Vector {
  float x, y, z;
};
struct D3d8Material {
  D3d8Colour diffuse, ambient, specular, emissive;
  float power;
};
struct D3d8Light {
  uint32_t type;  // 1 point, 2 spot, 3 directional
  D3d8Colour diffuse, specular, ambient;
  D3d8Vector position, direction;
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
static_assert(sizeof(D3d8Material) == 68 && sizeof(D3d8Light) == 104);

struct D3d8Rect {
  int32_t left, top, right, bottom;
};
struct D3d8Box {
  uint32_t left, top, right, bottom, front, back;
};
struct D3d8LockedRect {
  int32_t pitch;
  void* bits;
};
struct D3d8LockedBox {
  int32_t row_pitch;
  int32_t slice_pitch;
  void* bits;
};
// GetDesc of a surface and GetLevelDesc of a texture or cube.
struct D3d8SurfaceDesc {
  uint32_t format, type, usage, pool, size, multisample_type, width, height;
};
// GetDesc of a volume and GetLevelDesc of a volume texture.
struct D3d8VolumeDesc {
  uint32_t format, type, usage, pool, size, width, height, depth;
};
// The gamma ramp: 256 red, then 256 green, then 256 blue entries.
struct D3d8GammaRamp {
  uint16_t red[256], green[256], blue[256];
};
static_assert(sizeof(D3d8GammaRamp) == 1536);
