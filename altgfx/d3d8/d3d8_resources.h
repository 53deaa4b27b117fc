// Direct3D 8-style resource objects: surfaces, textures, cube and volume textures, volumes and
// vertex and index buffers. Each is a record whose first word points at the table of
// operations of its kind; callers call slot n as ops->slot(object, ...), as they call the
// device. Textures and buffers keep a zero-filled CPU shadow in the console's layout (locks
// hand out pointers into it); an unlock uploads the level to Direct3D 11 through the texel
// upload. Surfaces are views of one subresource of a Direct3D 11 texture and lock through a
// staging copy. The level geometry (counts, sizes, offsets) is pure logic and compiles on every
// platform; the objects themselves are made by the Windows build.
#pragma once
#include <atomic>
#include <cstdint>

#include "altgfx/d3d8/d3d8_types.h"

struct D3d8Device;
struct D3d8SurfaceOps;
struct D3d8TextureOps;
struct D3d8CubeTextureOps;
struct D3d8VolumeTextureOps;
struct D3d8VolumeOps;
struct D3d8VertexBufferOps;
struct D3d8IndexBufferOps;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11ShaderResourceView;

// The head of every object: its table of operations, its reference count (1 at creation,
// changed atomically) and its resource type (1 surface, 2 volume, 3 texture, 4 volume texture,
// 5 cube texture, 6 vertex buffer, 7 index buffer).
struct D3d8Resource {
  const void* ops;
  std::atomic<int32_t> refs;
  uint32_t type;
};

struct D3d8Surface : D3d8Resource {
  ID3D11Texture2D* texture;  // one reference held
  ID3D11RenderTargetView* rtv;
  ID3D11DepthStencilView* dsv;
  uint32_t width, height;
  uint32_t format;
  uint32_t memory_pool;
  uint32_t usage;
  uint32_t subresource;  // level + slice x level count of the texture
  uint32_t multisample_type;
  ID3D11Texture2D* staging;  // while locked
  uint32_t lock_x, lock_y;
  uint32_t locked, read_only;
  uint32_t has_shadow;  // a level of a palettized texture
  uint8_t* shadow;
  uint32_t shadow_pitch;
  uint32_t palette_index;
};

// A two-dimensional texture, and a cube texture (width = height = the edge, six faces).
struct D3d8Texture : D3d8Resource {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* srv;  // null for depth formats
  uint32_t width, height;
  uint32_t level_count;
  uint32_t format;
  uint32_t dxgi_format;
  uint32_t usage;
  uint8_t* shadow;  // every level (of every face) in order, zero-filled at creation
  uint32_t locked;
  uint32_t palette_index;
};

struct D3d8VolumeTexture : D3d8Resource {
  ID3D11Texture3D* texture;
  ID3D11ShaderResourceView* srv;
  uint32_t width, height;
  uint32_t level_count;
  uint32_t depth;
  uint32_t format;
  uint32_t dxgi_format;
  uint32_t usage;
  uint8_t* shadow;  // every level, each with all its slices
  uint32_t locked;
  uint32_t palette_index;
};

// One level of a volume texture.
struct D3d8Volume : D3d8Resource {
  D3d8VolumeTexture* parent;  // one reference held
  uint32_t level;
};

struct D3d8VertexBuffer : D3d8Resource {
  ID3D11Buffer* buffer;
  uint32_t length;
  uint32_t fvf;
  uint8_t* shadow;
  uint32_t locked;
};

struct D3d8IndexBuffer : D3d8Resource {
  ID3D11Buffer* buffer;
  uint32_t length;
  uint32_t index_format;  // 101 or 102
  uint8_t* shadow;
  uint32_t locked;
};

// ---------------------------------------------------------------- tables of operations
#define D3D8_COMMON_SLOTS(Self)                                 \
  D3d8Result (*QueryInterface)(Self*, const void* iid, void** out); \
  uint32_t (*AddRef)(Self*);                                    \
  uint32_t (*Release)(Self*);                                   \
  D3d8Result (*GetDevice)(Self*, D3d8Device** out);
#define D3D8_RESOURCE_SLOTS(Self)             \
  D3D8_COMMON_SLOTS(Self)                     \
  uint32_t (*SetPriority)(Self*, uint32_t);   \
  uint32_t (*GetPriority)(Self*);             \
  void (*PreLoad)(Self*);                     \
  uint32_t (*GetType)(Self*);

struct D3d8SurfaceOps {
  D3D8_COMMON_SLOTS(D3d8Surface)
  D3d8Result (*GetDesc)(D3d8Surface*, D3d8SurfaceDesc* out);
  D3d8Result (*LockRect)(D3d8Surface*, D3d8LockedRect* out, const D3d8Rect* rect, uint32_t flags);
  D3d8Result (*UnlockRect)(D3d8Surface*);
};
struct D3d8TextureOps {
  D3D8_RESOURCE_SLOTS(D3d8Texture)
  uint32_t (*GetLevelCount)(D3d8Texture*);
  D3d8Result (*GetLevelDesc)(D3d8Texture*, uint32_t level, D3d8SurfaceDesc* out);
  D3d8Result (*GetSurfaceLevel)(D3d8Texture*, uint32_t level, D3d8Surface** out);
  D3d8Result (*LockRect)(D3d8Texture*, uint32_t level, D3d8LockedRect* out, const D3d8Rect* rect, uint32_t flags);
  D3d8Result (*UnlockRect)(D3d8Texture*, uint32_t level);
};
struct D3d8CubeTextureOps {
  D3D8_RESOURCE_SLOTS(D3d8Texture)
  uint32_t (*GetLevelCount)(D3d8Texture*);
  D3d8Result (*GetLevelDesc)(D3d8Texture*, uint32_t level, D3d8SurfaceDesc* out);
  D3d8Result (*GetCubeMapSurface)(D3d8Texture*, uint32_t face, uint32_t level, D3d8Surface** out);
  D3d8Result (*LockRect)(D3d8Texture*, uint32_t face, uint32_t level, D3d8LockedRect* out, const D3d8Rect* rect,
                         uint32_t flags);
  D3d8Result (*UnlockRect)(D3d8Texture*, uint32_t face, uint32_t level);
};
struct D3d8VolumeTextureOps {
  D3D8_RESOURCE_SLOTS(D3d8VolumeTexture)
  uint32_t (*GetLevelCount)(D3d8VolumeTexture*);
  D3d8Result (*GetLevelDesc)(D3d8VolumeTexture*, uint32_t level, D3d8VolumeDesc* out);
  D3d8Result (*GetVolumeLevel)(D3d8VolumeTexture*, uint32_t level, D3d8Volume** out);
  D3d8Result (*LockBox)(D3d8VolumeTexture*, uint32_t level, D3d8LockedBox* out, const D3d8Box* box, uint32_t flags);
  D3d8Result (*UnlockBox)(D3d8VolumeTexture*, uint32_t level);
};
struct D3d8VolumeOps {
  D3D8_COMMON_SLOTS(D3d8Volume)
  D3d8Result (*GetContainer)(D3d8Volume*, const void* iid, void** out);
  D3d8Result (*GetDesc)(D3d8Volume*, D3d8VolumeDesc* out);
  D3d8Result (*LockBox)(D3d8Volume*, D3d8LockedBox* out, const D3d8Box* box, uint32_t flags);
  D3d8Result (*UnlockBox)(D3d8Volume*);
};
struct D3d8VertexBufferOps {
  D3D8_RESOURCE_SLOTS(D3d8VertexBuffer)
  D3d8Result (*Lock)(D3d8VertexBuffer*, uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags);
  D3d8Result (*Unlock)(D3d8VertexBuffer*);
  D3d8Result (*GetDesc)(D3d8VertexBuffer*, void* out);
};
struct D3d8IndexBufferOps {
  D3D8_RESOURCE_SLOTS(D3d8IndexBuffer)
  D3d8Result (*Lock)(D3d8IndexBuffer*, uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags);
  D3d8Result (*Unlock)(D3d8IndexBuffer*);
  D3d8Result (*GetDesc)(D3d8IndexBuffer*, void* out);
};
#undef D3D8_RESOURCE_SLOTS
#undef D3D8_COMMON_SLOTS
static_assert(sizeof(D3d8SurfaceOps) == 7 * sizeof(void*) && sizeof(D3d8TextureOps) == 13 * sizeof(void*));
static_assert(sizeof(D3d8CubeTextureOps) == 13 * sizeof(void*) && sizeof(D3d8VolumeTextureOps) == 13 * sizeof(void*));
static_assert(sizeof(D3d8VolumeOps) == 8 * sizeof(void*) && sizeof(D3d8VertexBufferOps) == 11 * sizeof(void*));
static_assert(sizeof(D3d8IndexBufferOps) == 11 * sizeof(void*));

// Each object's table, typed.
inline const D3d8SurfaceOps* ops_of(const D3d8Surface* s) { return static_cast<const D3d8SurfaceOps*>(s->ops); }
inline const D3d8TextureOps* ops_of(const D3d8Texture* t) { return static_cast<const D3d8TextureOps*>(t->ops); }
inline const D3d8CubeTextureOps* cube_ops_of(const D3d8Texture* t) {
  return static_cast<const D3d8CubeTextureOps*>(t->ops);
}
inline const D3d8VolumeTextureOps* ops_of(const D3d8VolumeTexture* t) {
  return static_cast<const D3d8VolumeTextureOps*>(t->ops);
}
inline const D3d8VolumeOps* ops_of(const D3d8Volume* v) { return static_cast<const D3d8VolumeOps*>(v->ops); }
inline const D3d8VertexBufferOps* ops_of(const D3d8VertexBuffer* b) {
  return static_cast<const D3d8VertexBufferOps*>(b->ops);
}
inline const D3d8IndexBufferOps* ops_of(const D3d8IndexBuffer* b) {
  return static_cast<const D3d8IndexBufferOps*>(b->ops);
}

// ---------------------------------------------------------------- level geometry
// The level count of a chain whose largest dimension is `largest` when `requested` is 0 (the
// full chain: 1 for 1, else floor(log2) + 1, at most 12), else `requested`.
uint32_t d3d8_level_count(uint32_t requested, uint32_t largest);
inline uint32_t d3d8_level_extent(uint32_t size, uint32_t level) {
  const uint32_t v = level < 32 ? size >> level : 0;
  return v ? v : 1;
}
// Rows of a level: (height + 3) / 4 for a block-compressed format, else the height.
uint32_t d3d8_level_rows(uint32_t format, uint32_t height);
// Bytes of level L (all slices for a volume: depth > 1), and of every level before it.
uint64_t d3d8_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level);
uint64_t d3d8_level_offset(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level);
// Bytes of a whole chain (one face of a cube).
uint64_t d3d8_chain_size(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels);
// The console's multisample type as a sample count: (bits 0-3, or 1) x (bits 4-7, or 1).
uint32_t d3d8_sample_count(uint32_t multisample_type);

// ---------------------------------------------------------------- creation and services
D3d8Result d3d8_create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               D3d8Texture** out);
D3d8Result d3d8_create_cube_texture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                    D3d8Texture** out);
D3d8Result d3d8_create_volume_texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                      uint32_t usage, uint32_t format, D3d8VolumeTexture** out);
D3d8Result d3d8_create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, D3d8VertexBuffer** out);
D3d8Result d3d8_create_index_buffer(uint32_t length, uint32_t usage, uint32_t index_format, D3d8IndexBuffer** out);
D3d8Result d3d8_create_image_surface(uint32_t width, uint32_t height, uint32_t format, D3d8Surface** out);
// A new surface over one subresource of `texture` (which it holds a reference to); null when the
// texture is null or no record can be made.
D3d8Surface* d3d8_wrap_surface(ID3D11Texture2D* texture, uint32_t level, uint32_t slice, uint32_t width,
                               uint32_t height, uint32_t format, uint32_t pool, uint32_t usage, uint32_t multisample,
                               uint8_t* palettized_shadow, uint32_t palette_index);

// Of a texture of any kind (types 3, 4, 5; null or 0 for anything else).
ID3D11ShaderResourceView* d3d8_texture_srv(const D3d8Resource* texture);
uint32_t d3d8_texture_format(const D3d8Resource* texture);
void d3d8_texture_set_palette_index(D3d8Resource* texture, uint32_t stage);
// Uploads every level of a palettized texture again (through its palette).
void d3d8_texture_reupload(D3d8Resource* texture);
// AddRef and Release of any object through its own table.
uint32_t d3d8_resource_add_ref(D3d8Resource* object);
uint32_t d3d8_resource_release(D3d8Resource* object);
