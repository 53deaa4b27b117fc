// Resource objects of the graphics runtime: vertex and index buffers, textures and surfaces.
// Each is a guest record on the guest heap whose data lives in contiguous memory.
#pragma once
#include <cstddef>
#include <cstdint>

// The surface format of a 24-bit depth, 8-bit stencil surface.
constexpr uint32_t D3D_DEPTH_FORMAT = 0x2A;

enum D3dResourceType : uint32_t {
  D3D_RES_VERTEX_BUFFER = 1,
  D3D_RES_INDEX_BUFFER = 2,
  D3D_RES_TEXTURE = 3,
  D3D_RES_SURFACE = 4,
  D3D_RES_VERTEX_PROGRAM = 5,  // data: the program's slots, 4 words each, then its declaration's
                               // arrays; width: the slot count; height: the array count
  D3D_RES_PIXEL_SHADER = 6,    // data: a copy of the definition
};

struct D3dResource {
  uint32_t refs;    // +0x00 references; the object is freed when they reach 0
  uint32_t type;    // +0x04 D3dResourceType
  uint32_t data;    // +0x08 guest address of the data (contiguous window)
  uint32_t bytes;   // +0x0C size of the data
  uint32_t format;  // +0x10 the GPU's colour format number
  uint32_t width;   // +0x14
  uint32_t height;  // +0x18
  uint32_t levels;  // +0x1C
  uint32_t pitch;   // +0x20 bytes per row of level 0 (4x4 block rows for compressed formats)
  uint32_t parent;  // +0x24 a surface of a texture level: the texture, whose data it shares and
                    // which it holds a reference of; 0 for a resource with data of its own
};
static_assert(sizeof(D3dResource) == 40);
static_assert(offsetof(D3dResource, data) == 8);

// The texel layout of a colour format: bytes per texel (per 4x4 block when compressed), whether
// texels are swizzled, and whether it is known at all.
struct D3dFormatInfo {
  bool known;
  uint32_t bytes;
  bool swizzled;
  bool compressed;
};
D3dFormatInfo d3d_format_info(uint32_t format);
// Byte offset and pitch of mip level `level` of a width x height texture.
uint32_t d3d_level_offset(const D3dFormatInfo& f, uint32_t width, uint32_t height, uint32_t level);
uint32_t d3d_level_pitch(const D3dFormatInfo& f, uint32_t width, uint32_t level);

// The exponent of the smallest power of two >= v.
uint32_t ilog2_of(uint32_t v);

// The record of a resource object of `type` (null, with a log line, for 0 or another type).
D3dResource* d3d_resource(uint32_t object, D3dResourceType type);
// Whether `object` is a live resource of `type` (no log line).
bool d3d_resource_is(uint32_t object, D3dResourceType type);
// Resource objects made and not yet freed.
uint32_t d3d_live_resources();
// A new resource record with `bytes` of zeroed contiguous data (0 when either cannot be made).
uint32_t d3d_resource_create(D3dResourceType type, uint32_t bytes, uint32_t alignment);
