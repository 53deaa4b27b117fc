// Resource objects: creation, locking and release of buffers, textures and surfaces.
#include "sdk/d3d/d3d_resource.h"

#include <algorithm>

#include "runtime/contig_arena.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_runtime_state.h"

namespace {

// Makes resource records on the guest heap, hands out their guest addresses as handles, and counts
// references until the data can go. Vertex buffers, textures and standalone surfaces are all built
// by d3d_resource_create, with image sizes worked out from the format table and the level pitch
// and offset sums. Locks hand out addresses inside the data. The last release clears device
// bindings and, for a record owning its data, waits for the GPU before freeing it. A surface of a
// texture level owns no data: it holds a reference on its texture until it dies.
constexpr uint32_t E_INVALIDCALL = 0x8876086Cu;
constexpr uint32_t LOCK_NO_OVERWRITE = 0x20;
constexpr uint32_t MAX_TEXTURE_SIDE = 4096;

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero is
// refused separately.
bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

// Forgets every device binding of `object`, so nothing refers to freed memory.
void unbind(uint32_t object) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  if (d->stream_buffer == object) d->stream_buffer = 0;
  if (d->index_buffer == object) d->index_buffer = 0;
  // One texture can be bound to several stages, so the loop does not stop at the first match.
  for (uint32_t& t : d->textures)
    if (t == object) t = 0;
}

// A texture or surface record with its data.
uint32_t image_create(D3dResourceType type, uint32_t bytes, uint32_t alignment, uint32_t format, uint32_t width,
                      uint32_t height, uint32_t levels, uint32_t pitch) {
  const uint32_t object = d3d_resource_create(type, bytes, alignment);
  if (!object) {
    log_line("[D3D] no contiguous memory for a %ux%u image", width, height);
    return 0;
  }
  D3dResource& r = guest_ref<D3dResource>(object);
  r.format = format;
  r.width = width;
  r.height = height;
  r.levels = levels;
  r.pitch = pitch;
  return object;
}

}  // namespace

// Rounds up: 5 gives 3, because 8 is the first power not below it, while 0 and 1 give 0. The bound
// of 31 keeps the shift within 32 bits.
uint32_t ilog2_of(uint32_t v) {
  uint32_t n = 0;
  while (n < 31 && (1u << n) < v) ++n;
  return n;
}

// The fields are known, bytes, swizzled, compressed. Compressed formats also count as swizzled, so
// textures of them need power-of-two sides too. D3D_DEPTH_FORMAT is not listed, so
// d3d_create_surface handles it apart.
D3dFormatInfo d3d_format_info(uint32_t format) {
  switch (format) {
    case 0x00: case 0x19: return {true, 1, true, false};
    case 0x13: case 0x1F: return {true, 1, false, false};
    case 0x02: case 0x03: case 0x04: case 0x05: return {true, 2, true, false};
    case 0x10: case 0x11: case 0x1C: case 0x1D: return {true, 2, false, false};
    case 0x06: case 0x07: return {true, 4, true, false};
    case 0x12: case 0x1E: return {true, 4, false, false};
    case 0x0C: return {true, 8, true, true};
    case 0x0E: case 0x0F: return {true, 16, true, true};
    default: return {false, 0, false, false};
  }
}

// Compressed widths round up to whole blocks: 10 texels at 8 bytes a block take 3 blocks, 24
// bytes.
uint32_t d3d_level_pitch(const D3dFormatInfo& f, uint32_t width, uint32_t level) {
  // Shifting by 32 or more is undefined, so the level is capped; a side never shrinks below 1.
  const uint32_t w = std::max(1u, width >> std::min(level, 31u));
  return f.compressed ? std::max(1u, (w + 3) / 4) * f.bytes : w * f.bytes;
}

// Adds up the sizes of the levels before `level`, so passing the level count gives the size of the
// whole chain. A 4x4 texture of 2-byte texels with 3 levels takes 32 + 8 + 2 = 42 bytes.
uint32_t d3d_level_offset(const D3dFormatInfo& f, uint32_t width, uint32_t height, uint32_t level) {
  uint32_t offset = 0;
  for (uint32_t l = 0; l < level; ++l) {
    const uint32_t h = std::max(1u, height >> std::min(l, 31u));
    const uint32_t rows = f.compressed ? std::max(1u, (h + 3) / 4) : h;
    offset += d3d_level_pitch(f, width, l) * rows;
  }
  return offset;
}

bool d3d_resource_is(uint32_t object, D3dResourceType type) {
  // Vertex-format codes share the word with objects; objects never lie in the first 64 KB.
  return object >= 0x10000 && guest_mapped(object, sizeof(D3dResource)) &&
         guest_read<uint32_t>(object + offsetof(D3dResource, type)) == type;
}

// A zero handle gives null without a log line; other mismatches are logged under the shared
// bad-argument limit.
D3dResource* d3d_resource(uint32_t object, D3dResourceType type) {
  if (d3d_resource_is(object, type)) return &guest_ref<D3dResource>(object);
  if (object && rate_first(d3d_rt().log_bad_arg, 8))
    log_line("[D3D] 0x%08X is not a resource of type %u; ignored", object, static_cast<unsigned>(type));
  return nullptr;
}

uint32_t d3d_live_resources() { return d3d_rt().live_resources; }

uint32_t d3d_resource_create(D3dResourceType type, uint32_t bytes, uint32_t alignment) {
  const uint32_t data = contig_alloc_any(bytes, alignment);
  if (!data) return 0;
  // The zeroed record leaves `parent` at 0, which tells d3d_release_resource that the data belongs
  // to this record.
  const uint32_t object = crt_calloc(1, sizeof(D3dResource));
  if (!object) {
    // The data was allocated first, so it is given back here and a failed call leaves nothing
    // behind.
    contig_free(data);
    return 0;
  }
  D3dResource& r = guest_ref<D3dResource>(object);
  r.refs = 1;
  r.type = type;
  ++d3d_rt().live_resources;
  r.data = data;
  r.bytes = bytes;
  return object;
}

uint32_t d3d_create_vertex_buffer(uint32_t bytes) {
  if (bytes == 0) return 0;
  const uint32_t vb = d3d_resource_create(D3D_RES_VERTEX_BUFFER, bytes, 0x1000);
  if (!vb) log_line("[D3D] no contiguous memory for a vertex buffer of %u bytes", bytes);
  return vb;
}

uint32_t d3d_lock_buffer(uint32_t buffer, uint32_t flags) {
  // The index-buffer test comes first and is silent; only a handle that is neither kind reaches
  // the test that logs.
  if (!d3d_resource_is(buffer, D3D_RES_INDEX_BUFFER) && !d3d_resource(buffer, D3D_RES_VERTEX_BUFFER)) return 0;
  // A waiting lock lets the GPU finish with everything sent so far.
  if (!(flags & LOCK_NO_OVERWRITE) && d3d_device_record()) d3d_wait_fence(d3d_insert_fence());
  return guest_read<uint32_t>(buffer + offsetof(D3dResource, data));
}

uint32_t d3d_create_texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t, uint32_t format,
                            uint32_t) {
  const D3dFormatInfo f = d3d_format_info(format);
  const bool sizes_ok = width && height && width <= MAX_TEXTURE_SIDE && height <= MAX_TEXTURE_SIDE && depth <= 1;
  if (!f.known || !sizes_ok || (f.swizzled && (!power_of_two(width) || !power_of_two(height)))) {
    log_line("[D3D] texture %ux%u format 0x%02X cannot be made", width, height, format);
    return 0;
  }
  // A 256x64 texture has max(8, 6) + 1 = 9 levels, down to 1x1.
  const uint32_t full_chain = std::max(ilog2_of(width), ilog2_of(height)) + 1;
  // Zero asks for the full chain, and a larger count is cut to it.
  levels = (levels == 0 || levels > full_chain) ? full_chain : levels;
  return image_create(D3D_RES_TEXTURE, d3d_level_offset(f, width, height, levels), 0x80, format, width, height, levels,
                      d3d_level_pitch(f, width, 0));
}

uint32_t d3d_lock_texture_rect(uint32_t texture, uint32_t level, uint32_t locked, uint32_t, uint32_t) {
  D3dResource* r = d3d_resource(texture, D3D_RES_TEXTURE);
  if (!r || level >= r->levels || !locked) return E_INVALIDCALL;
  const D3dFormatInfo f = d3d_format_info(r->format);
  // The caller's two words receive the level's pitch, then the guest address of its first byte.
  guest_write<uint32_t>(locked, d3d_level_pitch(f, r->width, level));
  guest_write<uint32_t>(locked + 4, r->data + d3d_level_offset(f, r->width, r->height, level));
  return 0;
}

uint32_t d3d_create_surface(uint32_t width, uint32_t height, uint32_t format) {
  const D3dFormatInfo f = d3d_format_info(format);
  const bool depth = format == D3D_DEPTH_FORMAT;
  // The depth format is unknown to the table, so it skips the format test and takes 4 bytes per
  // texel below.
  if ((!depth && (!f.known || f.compressed)) || !width || !height || width > MAX_TEXTURE_SIDE ||
      height > MAX_TEXTURE_SIDE) {
    log_line("[D3D] surface %ux%u format 0x%02X cannot be made", width, height, format);
    return 0;
  }
  const uint32_t pitch = width * (depth ? 4 : f.bytes);
  return image_create(D3D_RES_SURFACE, pitch * height, 0x1000, format, width, height, 1, pitch);
}

uint32_t d3d_release_resource(uint32_t resource) {
  if (!resource) return 0;
  if (!guest_mapped(resource, sizeof(D3dResource))) {
    if (rate_first(d3d_rt().log_bad_arg, 8)) log_line("[D3D] release of 0x%08X, not a resource; ignored", resource);
    return 0;
  }
  D3dResource& r = guest_ref<D3dResource>(resource);
  // A count of 0 must be refused here, or the decrement below would wrap to 0xFFFFFFFF.
  if (r.type < D3D_RES_VERTEX_BUFFER || r.type > D3D_RES_PIXEL_SHADER || r.refs == 0) {
    if (rate_first(d3d_rt().log_bad_arg, 8)) log_line("[D3D] release of 0x%08X, not a live resource; ignored", resource);
    return 0;
  }
  if (--r.refs) return r.refs;
  unbind(resource);
  // Read now, because `r` refers to freed memory after crt_free.
  const uint32_t parent = r.parent;
  if (parent) {
    // A texture level's surface: the data is the texture's, which keeps it.
    r.type = 0;
    crt_free(resource);
    --d3d_rt().live_resources;
    // Drops the surface's hold on its texture. If the game has already released the texture, this
    // frees it.
    d3d_release_resource(parent);
    return 0;
  }
  // The GPU may still read the data: let it finish what was sent before the memory goes.
  if (d3d_device_record()) d3d_wait_fence(d3d_insert_fence());
  if (r.data) contig_free(r.data);
  // No resource type is 0, so a stale handle fails d3d_resource_is while this word stays
  // untouched.
  r.type = 0;
  crt_free(resource);
  --d3d_rt().live_resources;
  return 0;
}

uint32_t d3d_get_surface_level(uint32_t texture, uint32_t level) {
  D3dResource* t = d3d_resource(texture, D3D_RES_TEXTURE);
  if (!t || level >= t->levels) {
    if (t) log_line("[D3D] texture 0x%08X has no level %u; no surface made", texture, level);
    return 0;
  }
  const D3dFormatInfo f = d3d_format_info(t->format);
  if (f.compressed) {
    log_line("[D3D] a level of compressed texture 0x%08X cannot be a surface", texture);
    return 0;
  }
  const uint32_t object = crt_calloc(1, sizeof(D3dResource));
  if (!object) {
    log_line("[D3D] no memory for a surface of texture 0x%08X", texture);
    return 0;
  }
  // Host references do not outlive an allocation: the texture's record is taken again.
  t = &guest_ref<D3dResource>(texture);
  D3dResource& r = guest_ref<D3dResource>(object);
  r.refs = 1;
  r.type = D3D_RES_SURFACE;
  // In a 64x64 texture of 4-byte texels, level 1 starts at byte 16384 and is 32x32 with a pitch of
  // 128.
  r.data = t->data + d3d_level_offset(f, t->width, t->height, level);
  r.format = t->format;
  r.width = std::max(1u, t->width >> level);
  r.height = std::max(1u, t->height >> level);
  r.levels = 1;
  r.pitch = d3d_level_pitch(f, t->width, level);
  r.bytes = r.pitch * r.height;
  r.parent = texture;
  // Keeps the shared data alive for as long as the surface; d3d_release_resource gives this
  // reference back.
  ++t->refs;
  ++d3d_rt().live_resources;
  return object;
}
