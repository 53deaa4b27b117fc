// Direct3D 8-style resource objects: the level geometry and the services of any texture kind.
#include "altgfx/d3d8/d3d8_resources.h"

#include "altgfx/d3d8/d3d8_formats.h"

// Each halving of the largest dimension down to 1 adds a level: 256 gives 9 and 640 gives 10,
// while 0 and 1 both give 1. The cap is reached at 2048, so 4096 gives 12 as well.
uint32_t d3d8_level_count(uint32_t requested, uint32_t largest) {
  if (requested) return requested;
  uint32_t levels = 1;
  for (uint32_t d = largest; d > 1 && levels < 12; d >>= 1) ++levels;
  return levels;
}

// A compressed row covers four lines and a partial block still takes a whole row: heights 1 to 4
// give 1, and 5 gives 2.
uint32_t d3d8_level_rows(uint32_t format, uint32_t height) {
  return d3d8_format_is_compressed(format) ? (height + 3) / 4 : height;
}

uint64_t d3d8_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level) {
  const uint32_t w = d3d8_level_extent(width, level), h = d3d8_level_extent(height, level);
  const uint32_t d = d3d8_level_extent(depth, level);
  // The braces widen the first factor, so the whole product is worked out in 64 bits.
  return uint64_t{d3d8_level_rows(format, h)} * d3d8_format_row_pitch(format, w) * d;
}

// Levels lie back to back with no padding, so the offset is the sum of the sizes before it; level
// 0 starts at 0.
uint64_t d3d8_level_offset(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level) {
  uint64_t offset = 0;
  for (uint32_t l = 0; l < level; ++l) offset += d3d8_level_size(format, width, height, depth, l);
  return offset;
}

uint64_t d3d8_chain_size(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels) {
  // The offset of the level just past the last one is the size of the whole chain.
  return d3d8_level_offset(format, width, height, depth, levels);
}

uint32_t d3d8_sample_count(uint32_t type) {
  // Each nibble is a factor and 0 counts as 1: 0x11 gives 1, 0x21 gives 2, 0x22 gives 4.
  const uint32_t a = type & 0xF, b = (type >> 4) & 0xF;
  return (a ? a : 1) * (b ? b : 1);
}

namespace {
bool is_texture(const D3d8Resource* r) {
  return r && (r->type == D3D8_RTYPE_TEXTURE || r->type == D3D8_RTYPE_CUBETEXTURE ||
               r->type == D3D8_RTYPE_VOLUMETEXTURE);
}
}  // namespace

ID3D11ShaderResourceView* d3d8_texture_srv(const D3d8Resource* t) {
  if (!is_texture(t)) return nullptr;
  // Volume textures have a record of their own, while flat and cube textures share D3d8Texture, so
  // the type must be tested before the cast.
  if (t->type == D3D8_RTYPE_VOLUMETEXTURE) return static_cast<const D3d8VolumeTexture*>(t)->srv;
  return static_cast<const D3d8Texture*>(t)->srv;
}

uint32_t d3d8_texture_format(const D3d8Resource* t) {
  if (!is_texture(t)) return 0;
  if (t->type == D3D8_RTYPE_VOLUMETEXTURE) return static_cast<const D3d8VolumeTexture*>(t)->format;
  return static_cast<const D3d8Texture*>(t)->format;
}

void d3d8_texture_set_palette_index(D3d8Resource* t, uint32_t stage) {
  if (!is_texture(t) || stage >= 4) return;
  if (t->type == D3D8_RTYPE_VOLUMETEXTURE) static_cast<D3d8VolumeTexture*>(t)->palette_index = stage;
  else static_cast<D3d8Texture*>(t)->palette_index = stage;
}

uint32_t d3d8_resource_add_ref(D3d8Resource* o) {
  // fetch_add returns the old count, hence the + 1 for the new one.
  return o ? static_cast<uint32_t>(o->refs.fetch_add(1) + 1) : 0;
}

uint32_t d3d8_resource_release(D3d8Resource* o) {
  if (!o) return 0;
  switch (o->type) {
    case D3D8_RTYPE_SURFACE: return ops_of(static_cast<D3d8Surface*>(o))->Release(static_cast<D3d8Surface*>(o));
    case D3D8_RTYPE_TEXTURE: return ops_of(static_cast<D3d8Texture*>(o))->Release(static_cast<D3d8Texture*>(o));
    // A cube uses the same record as a flat texture but a different table type, so it needs
    // cube_ops_of.
    case D3D8_RTYPE_CUBETEXTURE: return cube_ops_of(static_cast<D3d8Texture*>(o))->Release(static_cast<D3d8Texture*>(o));
    case D3D8_RTYPE_VOLUMETEXTURE:
      return ops_of(static_cast<D3d8VolumeTexture*>(o))->Release(static_cast<D3d8VolumeTexture*>(o));
    case D3D8_RTYPE_VOLUME: return ops_of(static_cast<D3d8Volume*>(o))->Release(static_cast<D3d8Volume*>(o));
    case D3D8_RTYPE_VERTEXBUFFER:
      return ops_of(static_cast<D3d8VertexBuffer*>(o))->Release(static_cast<D3d8VertexBuffer*>(o));
    case D3D8_RTYPE_INDEXBUFFER:
      return ops_of(static_cast<D3d8IndexBuffer*>(o))->Release(static_cast<D3d8IndexBuffer*>(o));
    default: return 0;
  }
}
