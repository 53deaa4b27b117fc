// Direct3D 8-style resource objects on Direct3D 11, and the texel upload of one level.
#ifdef _WIN32
#include <cstdlib>
#include <cstring>
#include <new>

#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"
#include "runtime/log.h"

namespace {

// Nothing below stores these two pointers; they are asked for on each use. Either may be null,
// hence the checks in the creation, lock and unlock paths.
ID3D11Device* device() { return d3d8_device(); }
ID3D11DeviceContext* context() { return d3d8_context(); }

// ---------------------------------------------------------------- common slots
template <class T>
D3d8Result query_interface(T*, const void*, void**) {
  return D3D8_E_NOINTERFACE;
}
template <class T>
uint32_t add_ref(T* o) {
  return d3d8_resource_add_ref(o);
}
template <class T>
D3d8Result get_device(T*, D3d8Device** out) {
  if (out) *out = d3d8_active_device();
  return D3D8_OK;
}
template <class T>
uint32_t set_priority(T*, uint32_t) {
  return 0;
}
template <class T>
uint32_t get_priority(T*) {
  return 0;
}
template <class T>
void pre_load(T*) {}
template <class T>
uint32_t get_type(T* o) {
  return o->type;
}
// Drops a reference; at zero `destroy` frees the object.
template <class T>
uint32_t drop(T* o, void (*destroy)(T*)) {
  // fetch_sub returns the count before the subtraction: with one reference left it returns 1, so
  // left is 0 and destroy runs. As the step is atomic, a single caller sees the zero.
  const int32_t left = o->refs.fetch_sub(1) - 1;
  if (left == 0) destroy(o);
  return static_cast<uint32_t>(left);
}
// A new object of a kind, reference count 1; null when it cannot be allocated.
template <class T, class Ops>
T* make(const Ops* ops, uint32_t type) {
  // The braces give fields that no creator sets their zero or default value. The destroy functions
  // depend on this when creation stops halfway.
  T* o = new (std::nothrow) T{};
  if (!o) return nullptr;
  o->ops = ops;
  o->refs.store(1);
  o->type = type;
  return o;
}

// Returns null for a size above 32 bits, so 4294967296 bytes is refused before the cast to size_t
// could cut it short. A size of 0 still gets one byte, which leaves null to mean failure alone.
// The block comes from calloc and must go back through std::free.
uint8_t* zeroed(uint64_t size) {
  return size > 0xFFFFFFFFull ? nullptr : static_cast<uint8_t*>(std::calloc(1, size ? static_cast<size_t>(size) : 1));
}

// The level geometry of a texture record.
uint32_t pitch_of(uint32_t format, uint32_t width, uint32_t level) {
  return d3d8_format_row_pitch(format, d3d8_level_extent(width, level));
}
uint32_t rows_of(uint32_t format, uint32_t height, uint32_t level) {
  return d3d8_level_rows(format, d3d8_level_extent(height, level));
}

// A depth surface gets a depth-stencil view only if its format maps to one of these two DXGI
// formats. Other depth formats are wrapped without a view.
bool depth_with_view(uint32_t format) {
  const uint32_t dxgi = d3d8_format_to_dxgi(format);
  return d3d8_format_is_depth(format) && (dxgi == DXGI_FORMAT_D16_UNORM || dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT);
}

// ---------------------------------------------------------------- surfaces
void surface_destroy(D3d8Surface* s) {
  // A surface may be dropped while locked, so the staging texture is unmapped before it is
  // released. The shadow is left alone because it belongs to whoever passed it to
  // d3d8_wrap_surface.
  if (s->locked && s->staging && context()) context()->Unmap(s->staging, 0);
  com_release(s->staging);
  com_release(s->rtv);
  com_release(s->dsv);
  com_release(s->texture);
  delete s;
}
uint32_t surface_release(D3d8Surface* s) { return drop(s, &surface_destroy); }

D3d8Result surface_get_desc(D3d8Surface* s, D3d8SurfaceDesc* out) {
  if (!out) return D3D8_E_INVALIDARG;
  *out = D3d8SurfaceDesc{s->format,
                         D3D8_RTYPE_SURFACE,
                         s->usage,
                         s->memory_pool,
                         d3d8_level_rows(s->format, s->height) * d3d8_format_row_pitch(s->format, s->width),
                         s->multisample_type,
                         s->width,
                         s->height};
  return D3D8_OK;
}

// Locks take one of two routes. A palettized surface hands out its CPU shadow directly; others
// copy the requested area into a staging texture and map that. On the staging route the pitch is
// the one Map reports, so callers must step rows by the returned value and not by width. One lock
// at a time is allowed.
D3d8Result surface_lock(D3d8Surface* s, D3d8LockedRect* out, const D3d8Rect* rect, uint32_t flags) {
  if (!out) return D3D8_E_INVALIDARG;
  if (s->locked) return D3D8_E_FAIL;
  s->read_only = (flags & D3D8_LOCK_READONLY) ? 1 : 0;
  const D3d8Rect whole{0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height)};
  // A rectangle that spells out the full surface counts as no rectangle: {0, 0, 640, 480} on a
  // 640x480 surface is whole.
  const bool is_whole = !rect || std::memcmp(rect, &whole, sizeof whole) == 0;
  if (s->has_shadow) {
    if (!is_whole) return D3D8_E_NOTIMPL;
    s->locked = 1;
    *out = D3d8LockedRect{static_cast<int32_t>(s->shadow_pitch), s->shadow};
    return D3D8_OK;
  }
  if (!s->texture) return D3D8_E_FAIL;
  D3d8Rect r = rect ? *rect : whole;
  // Right and bottom are exclusive. On a 64x64 surface {0, 0, 64, 64} passes, while {60, 0, 65, 4}
  // reaches outside and {8, 8, 8, 16} is empty, so both are refused. Width and height below are
  // therefore at least 1 and survive the cast to unsigned.
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > whole.right ||
      r.bottom > whole.bottom)
    return D3D8_E_INVALIDARG;
  if (!context()) return D3D8_E_FAIL;
  D3D11_TEXTURE2D_DESC td{};
  s->texture->GetDesc(&td);
  const bool multisampled = td.SampleDesc.Count > 1;
  if (multisampled) r = whole;
  D3D11_TEXTURE2D_DESC sd{};
  // The staging texture is only as large as the locked area: {16, 8, 48, 24} gives 32x16, and 16
  // and 8 are kept in lock_x and lock_y for the way back.
  sd.Width = static_cast<UINT>(r.right - r.left);
  sd.Height = static_cast<UINT>(r.bottom - r.top);
  sd.MipLevels = 1;
  sd.ArraySize = 1;
  // Taken from the texture itself and not from s->format, since the copy needs compatible formats
  // on both sides.
  sd.Format = td.Format;
  sd.SampleDesc = {1, 0};
  sd.Usage = D3D11_USAGE_STAGING;
  // Both access flags are set so that the same description serves the read-only and the read-write
  // Map below.
  sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  HRESULT hr = device()->CreateTexture2D(&sd, nullptr, &s->staging);
  if (FAILED(hr)) return hr;
  if (multisampled) {
    context()->ResolveSubresource(s->staging, 0, s->texture, s->subresource, td.Format);
  } else {
    // Front 0 and back 1 select the single depth slice of a 2D texture; back is exclusive, so 0
    // there would make the box empty and copy nothing.
    const D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                        static_cast<UINT>(r.bottom), 1};
    context()->CopySubresourceRegion(s->staging, 0, 0, 0, 0, s->texture, s->subresource, &box);
  }
  D3D11_MAPPED_SUBRESOURCE m{};
  // Without a do-not-wait flag Map blocks until the copy above has finished, so the caller sees
  // complete pixels. Read-write mode keeps the existing pixels, which matters because unlock
  // writes the entire area back, touched or not.
  hr = context()->Map(s->staging, 0, s->read_only ? D3D11_MAP_READ : D3D11_MAP_READ_WRITE, 0, &m);
  if (FAILED(hr)) {
    // The lock flag is still 0 here, so unlock would refuse to clean up; the staging texture has
    // to go now.
    com_release(s->staging);
    return hr;
  }
  s->locked = 1;
  s->lock_x = static_cast<uint32_t>(r.left);
  s->lock_y = static_cast<uint32_t>(r.top);
  *out = D3d8LockedRect{static_cast<int32_t>(m.RowPitch), m.pData};
  return D3D8_OK;
}

// Finishes whichever route surface_lock took. Pixels travel back to the texture only if the lock
// was not read-only, and the lock flag is cleared on each path that started out locked.
D3d8Result surface_unlock(D3d8Surface* s) {
  if (!s->locked) return D3D8_E_FAIL;
  if (s->has_shadow) {
    // The shadow holds palette indices, so the upload converts them with the surface's palette.
    // Under a read-only lock the texture is left as it was.
    if (!s->read_only && s->texture && s->shadow)
      d3d8_upload_texels(s->texture, s->format, s->width, s->height, s->subresource, s->shadow, s->shadow_pitch,
                         s->palette_index);
  } else if (!context()) {
    s->locked = 0;
    return D3D8_E_FAIL;
  } else if (s->staging) {
    // Unmap comes first because Direct3D 11 does not let a mapped resource take part in a copy.
    context()->Unmap(s->staging, 0);
    if (!s->read_only) {
      D3D11_TEXTURE2D_DESC td{};
      s->texture->GetDesc(&td);
      if (td.SampleDesc.Count > 1)
        context()->ResolveSubresource(s->texture, s->subresource, s->staging, 0, td.Format);
      else
        context()->CopySubresourceRegion(s->texture, s->subresource, s->lock_x, s->lock_y, 0, s->staging, 0, nullptr);
    }
    // Each lock makes a staging texture of its own size, so none is kept between locks.
    com_release(s->staging);
  }
  s->locked = 0;
  return D3D8_OK;
}

// The entries are matched to the table's fields by position alone. add_ref and surface_release
// have the same signature, so swapping them would still compile and would turn releases into extra
// references.
constexpr D3d8SurfaceOps SURFACE_OPS{query_interface<D3d8Surface>, add_ref<D3d8Surface>, surface_release,
                                     get_device<D3d8Surface>,      surface_get_desc,     surface_lock,
                                     surface_unlock};

// ---------------------------------------------------------------- textures and cube textures
void texture_destroy(D3d8Texture* t) {
  // Creation failures come here as well, with srv or texture still null, so this has to cope with
  // a partly filled object.
  com_release(t->srv);
  com_release(t->texture);
  std::free(t->shadow);
  delete t;
}
uint32_t texture_release(D3d8Texture* t) { return drop(t, &texture_destroy); }
uint32_t texture_level_count(D3d8Texture* t) { return t->level_count; }

// Size of one face's full level chain. The 1 is the depth, as neither flat nor cube textures have
// any.
uint64_t face_bytes(const D3d8Texture* t) { return d3d8_chain_size(t->format, t->width, t->height, 1, t->level_count); }
// The shadow stores the faces one after another, each with its complete level chain. With a chain
// of 340 bytes, face 2 starts at byte 680 and the level's offset is added to that. A flat texture
// is the case of face 0.
uint8_t* level_bytes(const D3d8Texture* t, uint32_t face, uint32_t level) {
  return t->shadow + face * face_bytes(t) + d3d8_level_offset(t->format, t->width, t->height, 1, level);
}

// Direct3D 11 numbers subresources level first, then array slice: with 4 levels, level 1 of face 2
// is 1 + 2 * 4 = 9. The shadow in level_bytes follows the same order.
void upload_level(D3d8Texture* t, uint32_t face, uint32_t level) {
  d3d8_upload_texels(t->texture, t->format, d3d8_level_extent(t->width, level), d3d8_level_extent(t->height, level),
                     level + face * t->level_count, level_bytes(t, face, level), pitch_of(t->format, t->width, level),
                     t->palette_index);
}

D3d8Result texture_get_level_desc(D3d8Texture* t, uint32_t level, D3d8SurfaceDesc* out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  out->format = t->format;
  out->width = d3d8_level_extent(t->width, level);
  out->height = d3d8_level_extent(t->height, level);
  out->pool = 0;
  return D3D8_OK;
}

// Wraps one level of one face as a surface. For palettized formats it also passes the level's
// shadow, because the indices a caller expects to lock live there and the texture receives
// converted texels.
D3d8Surface* level_surface(D3d8Texture* t, uint32_t face, uint32_t level) {
  const bool palettized = d3d8_format_is_paletted(t->format);
  return d3d8_wrap_surface(t->texture, level, face, d3d8_level_extent(t->width, level),
                           d3d8_level_extent(t->height, level), t->format, 0, t->usage, D3D8_MULTISAMPLE_ONE,
                           palettized ? level_bytes(t, face, level) : nullptr, t->palette_index);
}

D3d8Result texture_get_surface_level(D3d8Texture* t, uint32_t level, D3d8Surface** out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  *out = level_surface(t, 0, level);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}

// Hands out a pointer straight into the shadow, so no GPU copy or wait is involved. The texture
// has a single lock flag for all its levels and faces: while level 0 is locked, a lock of level 1
// fails.
D3d8Result lock_level(D3d8Texture* t, uint32_t face, uint32_t level, D3d8LockedRect* out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  if (t->locked) return D3D8_E_FAIL;
  *out = D3d8LockedRect{static_cast<int32_t>(pitch_of(t->format, t->width, level)), level_bytes(t, face, level)};
  t->locked = 1;
  return D3D8_OK;
}

// The flag does not record what was locked, so the caller must name the same face and level again;
// the level named here is the one uploaded. It is sent in full.
D3d8Result unlock_level(D3d8Texture* t, uint32_t face, uint32_t level) {
  if (level >= t->level_count || !t->locked) return D3D8_E_FAIL;
  t->locked = 0;
  upload_level(t, face, level);
  return D3D8_OK;
}

D3d8Result texture_lock(D3d8Texture* t, uint32_t level, D3d8LockedRect* out, const D3d8Rect*, uint32_t) {
  return lock_level(t, 0, level, out);
}
D3d8Result texture_unlock(D3d8Texture* t, uint32_t level) { return unlock_level(t, 0, level); }

constexpr D3d8TextureOps TEXTURE_OPS{
    query_interface<D3d8Texture>, add_ref<D3d8Texture>,    texture_release,        get_device<D3d8Texture>,
    set_priority<D3d8Texture>,    get_priority<D3d8Texture>, pre_load<D3d8Texture>, get_type<D3d8Texture>,
    texture_level_count,          texture_get_level_desc,  texture_get_surface_level, texture_lock,
    texture_unlock};

// Faces are square, so width also stands in for the height in the row count. The size reported
// covers one face of the level, not all six.
D3d8Result cube_get_level_desc(D3d8Texture* t, uint32_t level, D3d8SurfaceDesc* out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  const uint32_t edge = d3d8_level_extent(t->width, level);
  *out = D3d8SurfaceDesc{t->format,
                         D3D8_RTYPE_CUBETEXTURE,
                         t->usage,
                         0,
                         rows_of(t->format, t->width, level) * pitch_of(t->format, t->width, level),
                         D3D8_MULTISAMPLE_ONE,
                         edge,
                         edge};
  return D3D8_OK;
}
D3d8Result cube_get_surface(D3d8Texture* t, uint32_t face, uint32_t level, D3d8Surface** out) {
  // Faces are numbered 0 to 5. The index is unsigned, so one comparison is enough, and it keeps
  // level_bytes within the six chains that were allocated.
  if (!out || face > 5 || level >= t->level_count) return D3D8_E_INVALIDARG;
  *out = level_surface(t, face, level);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}
D3d8Result cube_lock(D3d8Texture* t, uint32_t face, uint32_t level, D3d8LockedRect* out, const D3d8Rect*, uint32_t) {
  if (face > 5) return D3D8_E_INVALIDARG;
  return lock_level(t, face, level, out);
}
D3d8Result cube_unlock(D3d8Texture* t, uint32_t face, uint32_t level) {
  if (face > 5) return D3D8_E_FAIL;
  return unlock_level(t, face, level);
}

constexpr D3d8CubeTextureOps CUBE_OPS{
    query_interface<D3d8Texture>, add_ref<D3d8Texture>,      texture_release,       get_device<D3d8Texture>,
    set_priority<D3d8Texture>,    get_priority<D3d8Texture>, pre_load<D3d8Texture>, get_type<D3d8Texture>,
    texture_level_count,          cube_get_level_desc,       cube_get_surface,      cube_lock,
    cube_unlock};

// ---------------------------------------------------------------- volume textures and volumes
void volume_texture_destroy(D3d8VolumeTexture* t) {
  com_release(t->srv);
  com_release(t->texture);
  std::free(t->shadow);
  delete t;
}
uint32_t volume_texture_release(D3d8VolumeTexture* t) { return drop(t, &volume_texture_destroy); }
uint32_t volume_level_count(D3d8VolumeTexture* t) { return t->level_count; }

// Depth goes into the offset because each smaller level also has fewer slices. There are no faces,
// so the shadow is one chain.
uint8_t* volume_level_bytes(const D3d8VolumeTexture* t, uint32_t level) {
  return t->shadow + d3d8_level_offset(t->format, t->width, t->height, t->depth, level);
}

// Shared by the volume texture and by the volume objects made from it, so both report the same
// type and sizes. The cast to 32 bits loses nothing, since zeroed refuses a whole chain that
// exceeds that range. Callers check the level first.
D3d8VolumeDesc volume_desc(const D3d8VolumeTexture* t, uint32_t level) {
  return D3d8VolumeDesc{t->format,
                        D3D8_RTYPE_VOLUMETEXTURE,
                        t->usage,
                        0,
                        static_cast<uint32_t>(d3d8_level_size(t->format, t->width, t->height, t->depth, level)),
                        d3d8_level_extent(t->width, level),
                        d3d8_level_extent(t->height, level),
                        d3d8_level_extent(t->depth, level)};
}

D3d8Result volume_texture_get_level_desc(D3d8VolumeTexture* t, uint32_t level, D3d8VolumeDesc* out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  *out = volume_desc(t, level);
  return D3D8_OK;
}

// Uploads one level of a volume texture: made linear with the three-dimensional rule, converted
// slice by slice.
void volume_upload_level(D3d8VolumeTexture* t, uint32_t level) {
  const uint32_t w = d3d8_level_extent(t->width, level), h = d3d8_level_extent(t->height, level);
  const uint32_t d = d3d8_level_extent(t->depth, level);
  // The prepared data may lie inside scratch, so scratch has to live until UpdateSubresource
  // returns; that call takes its copy of the data before returning.
  TexelScratch scratch;
  const VolumeUpload up = d3d8_prepare_volume_texels(t->format, w, h, d, volume_level_bytes(t, level),
                                                     pitch_of(t->format, t->width, level),
                                                     rows_of(t->format, t->height, level), t->palette_index, scratch);
  // A 3D texture has one subresource per level, so the level is the index by itself. Context and
  // texture are used unchecked: callers make sure that both exist.
  context()->UpdateSubresource(t->texture, level, nullptr, up.data, up.row_pitch, up.slice_pitch);
}

D3d8Result volume_texture_lock(D3d8VolumeTexture* t, uint32_t level, D3d8LockedBox* out, const D3d8Box*, uint32_t) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  if (t->locked) return D3D8_E_FAIL;
  // The slice pitch is derived from this: 16 rows of 64 bytes give 1024, so slice 3 begins 3072
  // bytes after the returned pointer.
  const uint32_t pitch = pitch_of(t->format, t->width, level);
  *out = D3d8LockedBox{static_cast<int32_t>(pitch), static_cast<int32_t>(rows_of(t->format, t->height, level) * pitch),
                       volume_level_bytes(t, level)};
  t->locked = 1;
  return D3D8_OK;
}

D3d8Result volume_texture_unlock(D3d8VolumeTexture* t, uint32_t level) {
  if (level >= t->level_count || !t->locked) return D3D8_E_FAIL;
  // With nowhere to upload to, the lock still ends, so the texture can be locked again. What the
  // caller wrote stays in the shadow.
  if (!context() || !t->texture) {
    t->locked = 0;
    return D3D8_E_FAIL;
  }
  volume_upload_level(t, level);
  t->locked = 0;
  return D3D8_OK;
}

// Declared ahead because the table below needs its address, while its body needs VOLUME_OPS, which
// is defined further down.
D3d8Result volume_texture_get_volume(D3d8VolumeTexture* t, uint32_t level, D3d8Volume** out);

constexpr D3d8VolumeTextureOps VOLUME_TEXTURE_OPS{
    query_interface<D3d8VolumeTexture>, add_ref<D3d8VolumeTexture>,      volume_texture_release,
    get_device<D3d8VolumeTexture>,      set_priority<D3d8VolumeTexture>, get_priority<D3d8VolumeTexture>,
    pre_load<D3d8VolumeTexture>,        get_type<D3d8VolumeTexture>,     volume_level_count,
    volume_texture_get_level_desc,      volume_texture_get_volume,       volume_texture_lock,
    volume_texture_unlock};

// Gives back the reference taken in volume_texture_get_volume. If it was the last one, the volume
// texture is destroyed here too, so the parent must not be used afterwards.
void volume_destroy(D3d8Volume* v) {
  if (v->parent) ops_of(v->parent)->Release(v->parent);
  delete v;
}
uint32_t volume_release(D3d8Volume* v) { return drop(v, &volume_destroy); }
D3d8Result volume_get_container(D3d8Volume*, const void*, void**) { return D3D8_E_NOINTERFACE; }
D3d8Result volume_get_desc(D3d8Volume* v, D3d8VolumeDesc* out) {
  if (!out || !v->parent || v->level >= v->parent->level_count) return D3D8_E_INVALIDARG;
  *out = volume_desc(v->parent, v->level);
  return D3D8_OK;
}
// Goes through the parent's own table, so a volume and its texture share one lock flag: a level
// locked through either blocks a lock through the other.
D3d8Result volume_lock(D3d8Volume* v, D3d8LockedBox* out, const D3d8Box* box, uint32_t flags) {
  if (!v->parent) return D3D8_E_INVALIDARG;
  return ops_of(v->parent)->LockBox(v->parent, v->level, out, box, flags);
}
D3d8Result volume_unlock(D3d8Volume* v) {
  if (!v->parent) return D3D8_E_FAIL;
  return ops_of(v->parent)->UnlockBox(v->parent, v->level);
}

constexpr D3d8VolumeOps VOLUME_OPS{query_interface<D3d8Volume>, add_ref<D3d8Volume>, volume_release,
                                   get_device<D3d8Volume>,      volume_get_container, volume_get_desc,
                                   volume_lock,                 volume_unlock};

// Each call makes a new object, so asking twice for the same level gives two volumes with separate
// counts over the same memory.
D3d8Result volume_texture_get_volume(D3d8VolumeTexture* t, uint32_t level, D3d8Volume** out) {
  if (!out || level >= t->level_count) return D3D8_E_INVALIDARG;
  D3d8Volume* v = make<D3d8Volume>(&VOLUME_OPS, D3D8_RTYPE_VOLUME);
  if (!v) return D3D8_E_OUTOFMEMORY;
  v->parent = t;
  // Keeps the texture, and with it the shadow that LockBox points into, alive for as long as the
  // volume exists. volume_destroy holds the matching release.
  d3d8_resource_add_ref(t);
  v->level = level;
  *out = v;
  return D3D8_OK;
}

// ---------------------------------------------------------------- buffers
template <class B>
void buffer_destroy(B* b) {
  com_release(b->buffer);
  std::free(b->shadow);
  delete b;
}
template <class B>
uint32_t buffer_release(B* b) {
  return drop(b, &buffer_destroy<B>);
}
// Returns a pointer into the shadow without touching the GPU buffer. Offset may equal the length,
// which yields the end of the shadow with nothing to write: for 100 bytes, 100 passes and 101 is
// refused. The unnamed size and flags have no influence.
template <class B>
D3d8Result buffer_lock(B* b, uint32_t offset, uint32_t, uint8_t** out, uint32_t) {
  if (!out) return D3D8_E_INVALIDARG;
  if (b->locked) return D3D8_E_FAIL;
  // A lock must point into the buffer's shadow.
  if (offset > b->length) return D3D8_E_INVALIDARG;
  *out = b->shadow + offset;
  b->locked = 1;
  return D3D8_OK;
}
template <class B>
D3d8Result buffer_unlock(B* b) {
  if (!b->locked) return D3D8_E_FAIL;
  b->locked = 0;
  // The locked range was not stored, so the entire shadow is sent each time. Without a context or
  // buffer the data just stays in the shadow, and the call still succeeds.
  if (context() && b->buffer) context()->UpdateSubresource(b->buffer, 0, nullptr, b->shadow, 0, 0);
  return D3D8_OK;
}
template <class B>
D3d8Result buffer_get_desc(B*, void*) {
  return D3D8_E_NOTIMPL;
}

constexpr D3d8VertexBufferOps VERTEX_BUFFER_OPS{
    query_interface<D3d8VertexBuffer>, add_ref<D3d8VertexBuffer>,      buffer_release<D3d8VertexBuffer>,
    get_device<D3d8VertexBuffer>,      set_priority<D3d8VertexBuffer>, get_priority<D3d8VertexBuffer>,
    pre_load<D3d8VertexBuffer>,        get_type<D3d8VertexBuffer>,     buffer_lock<D3d8VertexBuffer>,
    buffer_unlock<D3d8VertexBuffer>,   buffer_get_desc<D3d8VertexBuffer>};
constexpr D3d8IndexBufferOps INDEX_BUFFER_OPS{
    query_interface<D3d8IndexBuffer>, add_ref<D3d8IndexBuffer>,      buffer_release<D3d8IndexBuffer>,
    get_device<D3d8IndexBuffer>,      set_priority<D3d8IndexBuffer>, get_priority<D3d8IndexBuffer>,
    pre_load<D3d8IndexBuffer>,        get_type<D3d8IndexBuffer>,     buffer_lock<D3d8IndexBuffer>,
    buffer_unlock<D3d8IndexBuffer>,   buffer_get_desc<D3d8IndexBuffer>};

// Builds the object, its shadow and the GPU buffer in that order, undoing the earlier steps by
// hand when a later one fails. The out pointer is written only on success. A length of 0 gets past
// zeroed, but Direct3D 11 then rejects the empty buffer and its error is returned.
template <class B, class Ops>
D3d8Result create_buffer(const Ops* ops, uint32_t type, uint32_t length, UINT bind, B** out) {
  if (!out) return D3D8_E_INVALIDARG;
  B* b = make<B>(ops, type);
  if (!b) return D3D8_E_OUTOFMEMORY;
  b->length = length;
  b->shadow = zeroed(length);
  if (!b->shadow) {
    delete b;
    return D3D8_E_OUTOFMEMORY;
  }
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = length;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  // No initial data is given; the first unlock fills the GPU buffer from the shadow. A missing
  // device counts as an ordinary failure, so the cleanup below covers it as well.
  const HRESULT hr = device() ? device()->CreateBuffer(&d, nullptr, &b->buffer) : D3D8_E_FAIL;
  if (FAILED(hr)) {
    std::free(b->shadow);
    delete b;
    return hr;
  }
  *out = b;
  return D3D8_OK;
}

D3d8Result create_texture_srv(ID3D11Resource* texture, DXGI_FORMAT format, D3D11_SRV_DIMENSION dimension,
                              ID3D11ShaderResourceView** out) {
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = format;
  v.ViewDimension = dimension;
  // The first two members of the two-dimensional, cube and three-dimensional forms are the
  // same: most detailed level, level count.
  v.Texture2D.MostDetailedMip = 0;
  // In Direct3D 11 a level count of -1 means all levels from the most detailed one down.
  v.Texture2D.MipLevels = static_cast<UINT>(-1);
  return device()->CreateShaderResourceView(texture, &v, out);
}

}  // namespace

// ---------------------------------------------------------------- creation
D3d8Result d3d8_create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               D3d8Texture** out) {
  if (!out || width == 0 || height == 0) return D3D8_E_INVALIDARG;
  D3d8Texture* t = make<D3d8Texture>(&TEXTURE_OPS, D3D8_RTYPE_TEXTURE);
  if (!t) return D3D8_E_OUTOFMEMORY;
  t->format = format;
  t->dxgi_format = d3d8_format_to_dxgi(format);
  t->width = width;
  t->height = height;
  t->usage = usage;
  // The longer side decides how far the chain can go: 256x64 has 9 possible levels, from 256 down
  // to 1, where the short side alone would give 7.
  t->level_count = d3d8_level_count(levels, width > height ? width : height);
  // A chain too large for zeroed also comes back as null and is reported as out of memory.
  t->shadow = zeroed(d3d8_chain_size(format, width, height, 1, t->level_count));
  if (!t->shadow) {
    delete t;
    return D3D8_E_OUTOFMEMORY;
  }
  D3D11_TEXTURE2D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.MipLevels = t->level_count;
  d.ArraySize = 1;
  d.Format = static_cast<DXGI_FORMAT>(t->dxgi_format);
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  // Direct3D 11 fixes the bindings at creation, so a level surface can only become a target later
  // if the usage asked for it here.
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE | ((usage & D3D8_USAGE_RENDERTARGET) ? D3D11_BIND_RENDER_TARGET : 0) |
                ((usage & D3D8_USAGE_DEPTHSTENCIL) ? D3D11_BIND_DEPTH_STENCIL : 0);
  HRESULT hr = device() ? device()->CreateTexture2D(&d, nullptr, &t->texture) : D3D8_E_FAIL;
  if (FAILED(hr)) {
    log_line("D3D8: CreateTexture2D failed: 0x%08lX (fmt=%d %ux%u)", static_cast<unsigned long>(hr),
             static_cast<int>(format), width, height);
    // Destroyed directly and not through release, because nobody else has seen the object yet;
    // this also frees the shadow.
    texture_destroy(t);
    return hr;
  }
  // Direct3D 11 accepts no shader resource view in a depth-stencil format, so srv stays null for
  // these textures.
  if (!d3d8_format_is_depth(format)) {
    hr = create_texture_srv(t->texture, d.Format, D3D11_SRV_DIMENSION_TEXTURE2D, &t->srv);
    if (FAILED(hr)) {
      texture_destroy(t);
      return hr;
    }
  }
  *out = t;
  return D3D8_OK;
}

D3d8Result d3d8_create_cube_texture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                    D3d8Texture** out) {
  if (!out || edge == 0) return D3D8_E_INVALIDARG;
  D3d8Texture* t = make<D3d8Texture>(&CUBE_OPS, D3D8_RTYPE_CUBETEXTURE);
  if (!t) return D3D8_E_OUTOFMEMORY;
  t->format = format;
  t->dxgi_format = d3d8_format_to_dxgi(format);
  t->width = t->height = edge;
  t->usage = usage;
  t->level_count = d3d8_level_count(levels, edge);
  // Six complete chains, in the layout level_bytes expects. The size limit in zeroed applies to
  // all faces together.
  t->shadow = zeroed(6 * d3d8_chain_size(format, edge, edge, 1, t->level_count));
  if (!t->shadow) {
    delete t;
    return D3D8_E_OUTOFMEMORY;
  }
  D3D11_TEXTURE2D_DESC d{};
  d.Width = d.Height = edge;
  d.MipLevels = t->level_count;
  // Direct3D 11 treats a cube as an array of six slices; both this and the cube flag below are
  // needed before a cube view can be made.
  d.ArraySize = 6;
  d.Format = static_cast<DXGI_FORMAT>(t->dxgi_format);
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE | ((usage & D3D8_USAGE_RENDERTARGET) ? D3D11_BIND_RENDER_TARGET : 0);
  d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  HRESULT hr = device() ? device()->CreateTexture2D(&d, nullptr, &t->texture) : D3D8_E_FAIL;
  if (FAILED(hr)) {
    log_line("D3D8: CreateCubeTexture2D failed: 0x%08lX (fmt=%d edge=%u)", static_cast<unsigned long>(hr),
             static_cast<int>(format), edge);
    texture_destroy(t);
    return hr;
  }
  if (!d3d8_format_is_depth(format)) {
    hr = create_texture_srv(t->texture, d.Format, D3D11_SRV_DIMENSION_TEXTURECUBE, &t->srv);
    if (FAILED(hr)) {
      texture_destroy(t);
      return hr;
    }
  }
  *out = t;
  return D3D8_OK;
}

D3d8Result d3d8_create_volume_texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                      uint32_t format, D3d8VolumeTexture** out) {
  if (!out || width == 0 || height == 0 || depth == 0) return D3D8_E_INVALIDARG;
  D3d8VolumeTexture* t = make<D3d8VolumeTexture>(&VOLUME_TEXTURE_OPS, D3D8_RTYPE_VOLUMETEXTURE);
  if (!t) return D3D8_E_OUTOFMEMORY;
  t->format = format;
  t->dxgi_format = d3d8_format_to_dxgi(format);
  t->width = width;
  t->height = height;
  t->depth = depth;
  t->usage = usage;
  // Any of the three sides may be the longest: 32x32x128 allows 8 levels because of its depth,
  // while 32 alone would allow 6.
  uint32_t largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  t->level_count = d3d8_level_count(levels, largest);
  t->shadow = zeroed(d3d8_chain_size(format, width, height, depth, t->level_count));
  if (!t->shadow) {
    delete t;
    return D3D8_E_OUTOFMEMORY;
  }
  D3D11_TEXTURE3D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.Depth = depth;
  d.MipLevels = t->level_count;
  d.Format = static_cast<DXGI_FORMAT>(t->dxgi_format);
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  HRESULT hr = device() ? device()->CreateTexture3D(&d, nullptr, &t->texture) : D3D8_E_FAIL;
  if (FAILED(hr)) {
    log_line("D3D8: CreateVolumeTexture3D failed: 0x%08lX (fmt=%d %ux%ux%u)", static_cast<unsigned long>(hr),
             static_cast<int>(format), width, height, depth);
    volume_texture_destroy(t);
    return hr;
  }
  if (!d3d8_format_is_depth(format)) {
    hr = create_texture_srv(t->texture, d.Format, D3D11_SRV_DIMENSION_TEXTURE3D, &t->srv);
    if (FAILED(hr)) {
      volume_texture_destroy(t);
      return hr;
    }
  }
  *out = t;
  return D3D8_OK;
}

D3d8Result d3d8_create_vertex_buffer(uint32_t length, uint32_t, uint32_t fvf, D3d8VertexBuffer** out) {
  const D3d8Result hr = create_buffer(&VERTEX_BUFFER_OPS, D3D8_RTYPE_VERTEXBUFFER, length, D3D11_BIND_VERTEX_BUFFER, out);
  // Reading through out is fine here, as create_buffer does not return D3D8_OK for a null out.
  if (hr == D3D8_OK) (*out)->fvf = fvf;
  return hr;
}

D3d8Result d3d8_create_index_buffer(uint32_t length, uint32_t, uint32_t index_format, D3d8IndexBuffer** out) {
  const D3d8Result hr = create_buffer(&INDEX_BUFFER_OPS, D3D8_RTYPE_INDEXBUFFER, length, D3D11_BIND_INDEX_BUFFER, out);
  if (hr == D3D8_OK) (*out)->index_format = index_format;
  return hr;
}

// Makes a texture of a single level and wraps it as a render target surface. There is no CPU
// shadow, so its locks take the staging route in surface_lock.
D3d8Result d3d8_create_image_surface(uint32_t width, uint32_t height, uint32_t format, D3d8Surface** out) {
  if (!out || width == 0 || height == 0) return D3D8_E_INVALIDARG;
  D3D11_TEXTURE2D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = static_cast<DXGI_FORMAT>(d3d8_format_to_dxgi(format));
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  ID3D11Texture2D* tex = nullptr;
  const HRESULT hr = device() ? device()->CreateTexture2D(&d, nullptr, &tex) : D3D8_E_FAIL;
  if (FAILED(hr)) {
    log_line("D3D8: CreateImageSurface failed: 0x%08lX (fmt=0x%X %ux%u)", static_cast<unsigned long>(hr), format, width,
             height);
    return hr;
  }
  *out = d3d8_wrap_surface(tex, 0, 0, width, height, format, 0, D3D8_USAGE_RENDERTARGET, D3D8_MULTISAMPLE_ONE, nullptr, 0);
  // The surface took a reference of its own, so dropping the creator's leaves the surface as
  // owner. If wrapping failed, this was the only reference and the texture goes away.
  com_release(tex);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}

// Wraps one level of one slice of an existing texture. The surface adds its own reference, so the
// caller keeps and later releases its own. It returns null for a null texture or when allocation
// fails.
D3d8Surface* d3d8_wrap_surface(ID3D11Texture2D* texture, uint32_t level, uint32_t slice, uint32_t width,
                               uint32_t height, uint32_t format, uint32_t pool, uint32_t usage, uint32_t multisample,
                               uint8_t* palettized_shadow, uint32_t palette_index) {
  if (!texture) return nullptr;
  D3d8Surface* s = make<D3d8Surface>(&SURFACE_OPS, D3D8_RTYPE_SURFACE);
  if (!s) return nullptr;
  texture->AddRef();
  s->texture = texture;
  s->width = width;
  s->height = height;
  s->format = format;
  s->memory_pool = pool;
  s->usage = usage;
  s->multisample_type = multisample;
  D3D11_TEXTURE2D_DESC td{};
  texture->GetDesc(&td);
  // The texture's real level count is used, not one from the caller: in a cube with 9 levels,
  // level 2 of slice 3 is 2 + 3 * 9 = 29.
  s->subresource = level + slice * td.MipLevels;
  // Cube faces are array slices, and only the array form of a view can name a slice; the plain
  // form has room for the level alone.
  const bool array = td.ArraySize > 1;
  const DXGI_FORMAT dxgi = static_cast<DXGI_FORMAT>(d3d8_format_to_dxgi(format));
  ID3D11Device* dev = device();
  // A depth format tries for a depth-stencil view whatever the usage says, and never for a render
  // target view. A colour format gets its view only with the render target usage.
  if (dev && d3d8_format_is_depth(format)) {
    if (depth_with_view(format)) {
      D3D11_DEPTH_STENCIL_VIEW_DESC v{};
      v.Format = dxgi;
      if (array) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
        // Level, first slice and slice count: the view covers exactly one face.
        v.Texture2DArray = {level, slice, 1};
      } else {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        v.Texture2D.MipSlice = level;
      }
      dev->CreateDepthStencilView(texture, &v, &s->dsv);
    }
  } else if (dev && (usage & D3D8_USAGE_RENDERTARGET)) {
    D3D11_RENDER_TARGET_VIEW_DESC v{};
    v.Format = dxgi;
    if (array) {
      v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      v.Texture2DArray = {level, slice, 1};
    } else {
      v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipSlice = level;
    }
    dev->CreateRenderTargetView(texture, &v, &s->rtv);
  }
  if (format == D3D8_FORMAT_PALETTIZED && palettized_shadow) {
    // The shadow is borrowed, not copied, so writes through this surface land directly in the
    // owner's memory. The flag sends lock and unlock down the shadow route.
    s->has_shadow = 1;
    s->shadow = palettized_shadow;
    s->shadow_pitch = d3d8_format_row_pitch(format, width);
    s->palette_index = palette_index;
  }
  return s;
}

// Converts one subresource from its CPU layout and replaces it completely, so src must hold the
// full level at src_pitch bytes per row. It does nothing without a context or texture, which lets
// upload_level call it unchecked.
void d3d8_upload_texels(ID3D11Texture2D* texture, uint32_t format, uint32_t width, uint32_t height,
                        uint32_t subresource, const uint8_t* src, uint32_t src_pitch, uint32_t palette_index) {
  if (!context() || !texture) return;
  TexelScratch scratch;
  const TexelUpload up = d3d8_prepare_texels(format, width, height, src, src_pitch, palette_index, scratch);
  // The upload uses the pitch of the prepared data, which can differ from src_pitch: a converted
  // row of 256 bytes over 64 rows gives 16384 as the last argument.
  context()->UpdateSubresource(texture, subresource, nullptr, up.data, up.pitch, up.pitch * up.rows);
}

// Palette colours enter the texture at upload time, so new colours show only after the indices in
// the shadow are converted again. This does so for each level and face; other formats return at
// once.
void d3d8_texture_reupload(D3d8Resource* r) {
  if (d3d8_texture_format(r) != D3D8_FORMAT_PALETTIZED) return;
  if (r->type == D3D8_RTYPE_VOLUMETEXTURE) {
    // Volume textures are a different struct, so they must be handled before the cast to
    // D3d8Texture below. The check stands here because volume_upload_level makes none.
    auto* t = static_cast<D3d8VolumeTexture*>(r);
    if (!context() || !t->texture) return;
    for (uint32_t level = 0; level < t->level_count; ++level) volume_upload_level(t, level);
    return;
  }
  auto* t = static_cast<D3d8Texture*>(r);
  // Flat and cube textures share one struct; only the type tells how many faces the shadow holds.
  const uint32_t faces = r->type == D3D8_RTYPE_CUBETEXTURE ? 6 : 1;
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t level = 0; level < t->level_count; ++level) upload_level(t, face, level);
}
#endif
