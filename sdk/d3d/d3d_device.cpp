// Device creation and release, frame buffers, viewport, clears, present, transforms, stream
// source and draws.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/contig_arena.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"
#include "sdk/d3d/d3d_runtime_state.h"

namespace {

// Stores a word that the push-buffer thread reads while this thread runs (the device pointer, the
// channel's GET and PUT).
void store_shared(uint32_t addr, uint32_t value) { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(addr)).store(value); }

constexpr uint32_t E_INVALIDCALL = 0x8876086Cu;
constexpr uint32_t DEVICE_BYTES = 0x3000;
constexpr uint32_t MAX_WORDS_PER_HEADER = 2047;
constexpr float DEPTH_SCALE = 16777215.0f;  // 24-bit depth buffer
constexpr uint32_t ARRAY_DISABLED = 2;        // float, size 0, stride 0
constexpr uint32_t ARRAY_FLOAT = 2, ARRAY_COLOUR = 0;
constexpr uint32_t ATTR_POSITION = 0, ATTR_NORMAL = 2, ATTR_DIFFUSE = 3, ATTR_SPECULAR = 4, ATTR_TEXCOORD0 = 9;
constexpr uint32_t FVF_XYZ = 0x002, FVF_XYZRHW = 0x004, FVF_NORMAL = 0x010, FVF_DIFFUSE = 0x040,
                   FVF_SPECULAR = 0x080;

// The presentation block's words that the device reads.
struct PresentParams {
  uint32_t width, height, format, back_buffers, multisample, swap_effect, window, windowed, auto_depth, depth_format,
      flags, refresh, interval, surfaces[3], depth_surface;
};
static_assert(sizeof(PresentParams) == 17 * 4);

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

uint32_t physical(uint32_t guest) { return guest - GUEST_CONTIG_BASE; }

// The texture-stage states a new device starts with: stage 0 modulates its texture with the
// diffuse colour and takes the texture's alpha; the other stages are disabled.
void set_default_stage_states(D3dDevice& d) {
  constexpr uint32_t COLOR_OP = 12, COLOR_ARG1 = 14, COLOR_ARG2 = 15, ALPHA_OP = 16, ALPHA_ARG1 = 18, ALPHA_ARG2 = 19;
  constexpr uint32_t DISABLE = 1, SELECT1 = 2, MODULATE = 4, CURRENT = 1, TEXTURE = 2;
  for (uint32_t s = 0; s < D3D_STAGES; ++s) {
    uint32_t* st = d.texture_states[s];
    st[COLOR_OP] = s == 0 ? MODULATE : DISABLE;
    st[ALPHA_OP] = s == 0 ? SELECT1 : DISABLE;
    st[COLOR_ARG1] = st[ALPHA_ARG1] = TEXTURE;
    st[COLOR_ARG2] = st[ALPHA_ARG2] = CURRENT;
  }
}

// The surface methods that make `target` (and `depth`) the render target.
void send_render_target(uint32_t target, uint32_t depth) {
  const D3dResource* t = d3d_resource(target, D3D_RES_SURFACE);
  if (!t) return;
  const D3dResource* z = depth ? d3d_resource(depth, D3D_RES_SURFACE) : nullptr;
  const D3dFormatInfo f = d3d_format_info(t->format);
  const uint32_t colour = f.bytes == 2 ? 0x3u : 0x8u;
  // A swizzled surface (a level of a swizzled texture) is drawn in its texture's Morton layout.
  const uint32_t layout = f.swizzled && !z ? 0x200u | ilog2_of(t->width) << 16 | ilog2_of(t->height) << 24 : 0x100u;
  const uint32_t words[6] = {t->width << 16, t->height << 16, layout | (z ? 0x20u : 0u) | colour,
                             t->pitch | (z ? z->pitch << 16 : 0u), physical(t->data), z ? physical(z->data) : 0u};
  d3d_push_method(nv2a_methods::SET_SURFACE_CLIP_HORIZONTAL, words, 6);
}

void free_surface(uint32_t& s) {
  if (s) d3d_release_resource(s);
  s = 0;
}

// Row-vector 4x4 product a x b.
void mat_mul(const float* a, const float* b, float* out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
}

// world x view x projection x viewport, sent in the GPU's column order (rows x, y, z, w).
void send_composite(D3dDevice& d) {
  const D3dViewportMap m = d3d_viewport_map(d.viewport);
  const float vp[16] = {m.scale[0],  0, 0, 0, 0, m.scale[1], 0, 0, 0, 0, m.scale[2], 0,
                        m.offset[0], m.offset[1], m.offset[2], 1};
  float wv[16], wvp[16], all[16];
  mat_mul(d.transforms[6], d.transforms[0], wv);
  mat_mul(wv, d.transforms[1], wvp);
  mat_mul(wvp, vp, all);
  uint32_t words[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) words[4 * i + j] = float_bits(all[4 * j + i]);
  d3d_push_method(nv2a_methods::SET_COMPOSITE_MATRIX, words, 16);
}

// The sixteen attribute arrays' offsets and formats. Arrays sent this way replace any layout sent
// for inline vertices; they leave the stages' coordinate generation as it was sent.
void push_vertex_arrays(const uint32_t* offsets, const uint32_t* formats) {
  d3d_push_method(nv2a_methods::SET_VERTEX_DATA_ARRAY_OFFSET, offsets, 16);
  d3d_push_method(nv2a_methods::SET_VERTEX_DATA_ARRAY_FORMAT, formats, 16);
  d3d_rt().inline_layout = 0;
}

// The attribute arrays of the vertex-format code `fvf`: each attribute at `base` plus its place in
// a vertex of `stride` bytes; the arrays the code does not name stay disabled.
void format_arrays(uint32_t fvf, uint32_t stride, uint32_t base, uint32_t (&offsets)[16], uint32_t (&formats)[16]) {
  std::fill(std::begin(offsets), std::end(offsets), 0u);
  std::fill(std::begin(formats), std::end(formats), ARRAY_DISABLED);
  uint32_t at = 0;
  auto attr = [&](uint32_t slot, uint32_t type, uint32_t size, uint32_t bytes) {
    offsets[slot] = base + at;
    formats[slot] = type | size << 4 | stride << 8;
    at += bytes;
  };
  if (fvf & FVF_XYZRHW) attr(ATTR_POSITION, ARRAY_FLOAT, 4, 16);
  else if (fvf & FVF_XYZ) attr(ATTR_POSITION, ARRAY_FLOAT, 3, 12);
  if (fvf & FVF_NORMAL) attr(ATTR_NORMAL, ARRAY_FLOAT, 3, 12);
  if (fvf & FVF_DIFFUSE) attr(ATTR_DIFFUSE, ARRAY_COLOUR, 4, 4);
  if (fvf & FVF_SPECULAR) attr(ATTR_SPECULAR, ARRAY_COLOUR, 4, 4);
  const uint32_t texcoords = std::min((fvf >> 8) & 0xFu, 4u);
  for (uint32_t t = 0; t < texcoords; ++t) attr(ATTR_TEXCOORD0 + t, ARRAY_FLOAT, 2, 8);
}

// Stream 0's arrays in the layout of a program's declaration. An attribute that does not lie
// within the stride stays disabled (it would read the next vertex, or past the buffer's end).
void declared_arrays(const uint32_t* arrays, uint32_t count, uint32_t base, uint32_t stride, uint32_t* offsets,
                     uint32_t* formats) {
  static constexpr uint32_t SIZE[6] = {0, 1, 2, 3, 4, 4};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t reg = arrays[i] & 0xFF, type = arrays[i] >> 8 & 0xFF, at = arrays[i] >> 16;
    const uint32_t bytes = type == D3D_DECL_COLOUR ? 4 : 4 * SIZE[type];
    if (at + bytes > stride) {
      if (rate_first(d3d_rt().log_bad_arg, 8))
        log_line("[D3D] declared attribute v%u (bytes %u-%u) lies outside the stride %u; left disabled", reg, at,
                 at + bytes, stride);
      continue;
    }
    offsets[reg] = base + at;
    formats[reg] = (type == D3D_DECL_COLOUR ? ARRAY_COLOUR : ARRAY_FLOAT) | SIZE[type] << 4 | stride << 8;
  }
}

// The vertex attribute arrays of stream 0: in the layout of the bound program's declaration,
// else of the last vertex-format code.
void send_vertex_arrays(const D3dDevice& d) {
  uint32_t offsets[16], formats[16];
  const D3dResource* vb = d.stream_buffer ? d3d_resource(d.stream_buffer, D3D_RES_VERTEX_BUFFER) : nullptr;
  uint32_t declared = 0;
  const uint32_t* arrays = d3d_program_declaration(d.vertex_shader, &declared);
  if (vb && arrays) {
    std::fill(std::begin(offsets), std::end(offsets), 0u);
    std::fill(std::begin(formats), std::end(formats), ARRAY_DISABLED);
    declared_arrays(arrays, declared, physical(vb->data), std::min(d.stream_stride, 0xFFu), offsets, formats);
  } else {
    format_arrays(vb ? d.stream_format : 0u, d.stream_stride, vb ? physical(vb->data) : 0u, offsets, formats);
    // A stage without a texture reads no coordinates (the GPU would sample it).
    for (uint32_t t = 0; t < 4; ++t)
      if (!d.textures[t]) offsets[ATTR_TEXCOORD0 + t] = 0, formats[ATTR_TEXCOORD0 + t] = ARRAY_DISABLED;
  }
  push_vertex_arrays(offsets, formats);
}

// Texture stage `s`: its texture's address, format, address modes, enable and filters.
void send_texture_stage(const D3dDevice& d, uint32_t s) {
  const uint32_t base = nv2a_methods::SET_TEXTURE_OFFSET + s * nv2a_methods::TEXTURE_STAGE_STRIDE;
  const D3dResource* t = d.textures[s] ? d3d_resource(d.textures[s], D3D_RES_TEXTURE) : nullptr;
  if (!t) {
    const uint32_t off[4] = {0, 0, 0, 0};
    d3d_push_method(base, off, 4);  // offset, format, address, control0 (disabled)
    return;
  }
  const D3dFormatInfo f = d3d_format_info(t->format);
  const uint32_t* st = d.texture_states[s];
  auto nv_address = [](uint32_t mode) { return mode >= 1 && mode <= 3 ? mode : 1u; };
  const uint32_t format = 0x1u | 2u << 4 | t->format << 8 | (f.swizzled ? t->levels : 1u) << 16 |
                          (f.swizzled ? (ilog2_of(t->width) << 20 | ilog2_of(t->height) << 24) : 0u);
  const uint32_t words[6] = {physical(t->data), format, nv_address(st[0]) | nv_address(st[1]) << 8,
                             0x40000000u, t->pitch << 16,
                             (st[3] == 1 ? 1u : 2u) << 24 | (st[4] == 1 ? 1u : 2u) << 16};
  d3d_push_method(base, words, 6);
  if (!f.swizzled) d3d_push_1(base + (nv2a_methods::SET_TEXTURE_IMAGE_RECT - nv2a_methods::SET_TEXTURE_OFFSET), t->width << 16 | t->height);
}

// Row-vector M (row-major) as the GPU's rows: row r of the result is column r of M.
void gpu_rows(const float* m, uint32_t* words) {
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) words[4 * r + i] = float_bits(m[4 * i + r]);
}

// Each stage's coordinate generation and texture matrix from its texture-transform flags (stage
// state 21: the count of coordinates kept, 0x100 projected) and coordinate index (state 28: the
// source in its high half, 2 the camera-space position, 1 the normal, 3 the reflection vector);
// the model-view matrix while a stage generates camera-space coordinates. A stage that neither
// generates nor transforms is sent once when it stops, then left alone.
void send_texture_transforms(D3dDevice& d) {
  constexpr uint32_t ST_TRANSFORM_FLAGS = 21, ST_TEXCOORD_INDEX = 28, PROJECTED = 0x100;
  using namespace nv2a_methods;
  D3dRuntime& rt = d3d_rt();
  bool camera_space = false;
  for (uint32_t s = 0; s < 4; ++s) {
    const uint32_t flags = d.texture_states[s][ST_TRANSFORM_FLAGS], source = d.texture_states[s][ST_TEXCOORD_INDEX] >> 16;
    const uint32_t count = std::min(flags & 0xFFu, 4u);
    const bool active = source != 0 || count != 0;
    if (!active && !(rt.texgen_sent & 1u << s)) continue;
    static constexpr uint32_t MODES[4] = {TEXGEN_DISABLE, TEXGEN_NORMAL_MAP, TEXGEN_EYE_LINEAR, TEXGEN_REFLECTION_MAP};
    const uint32_t mode = source < 4 ? MODES[source] : TEXGEN_DISABLE;
    // Generated positions carry their w (1); normals and reflection vectors are directions.
    const uint32_t gen[4] = {mode, mode, mode, mode == TEXGEN_EYE_LINEAR ? mode : TEXGEN_DISABLE};
    d3d_push_method(SET_TEXGEN_S + TEXGEN_STAGE_STRIDE * s, gen, 4);
    d3d_push_1(SET_TEXTURE_MATRIX_ENABLE + 4 * s, count ? 1u : 0u);
    if (count) {
      // The runtime's matrix takes (u, v, 1, 0) for a stage's two array coordinates, the GPU
      // fetches them as (u, v, 0, 1): rows 2 and 3 trade places. The GPU divides by q: a
      // projected stage's q is its last kept coordinate, any other's is 1.
      float m[16];
      std::memcpy(m, d.transforms[2 + s], sizeof m);
      if (mode == TEXGEN_DISABLE)
        for (int i = 0; i < 4; ++i) std::swap(m[8 + i], m[12 + i]);
      float out[16] = {};
      for (int i = 0; i < 4; ++i) {
        for (uint32_t c = 0; c < 3; ++c) out[4 * i + c] = c < count ? m[4 * i + c] : 0.0f;
        out[4 * i + 3] = (flags & PROJECTED) ? m[4 * i + count - 1] : (i == 3 ? 1.0f : 0.0f);
      }
      uint32_t words[16];
      gpu_rows(out, words);
      d3d_push_method(SET_TEXTURE_MATRIX + TEXTURE_MATRIX_STRIDE * s, words, 16);
    }
    if (active) rt.texgen_sent |= 1u << s;
    else rt.texgen_sent &= ~(1u << s);
    camera_space |= mode != TEXGEN_DISABLE;
  }
  if (camera_space) {
    float wv[16];
    mat_mul(d.transforms[6], d.transforms[0], wv);
    uint32_t words[16];
    gpu_rows(wv, words);
    d3d_push_method(SET_MODEL_VIEW_MATRIX, words, 16);
  }
}

// What the next draw needs that changed since the last one.
bool flush_state() {
  D3dDevice* d = d3d_device_record();
  if (!d) {
    if (rate_first(d3d_rt().log_no_device, 4)) log_line("[D3D] draw without a device; nothing drawn");
    return false;
  }
  if (d->dirty & D3D_DIRTY_TRANSFORM) send_composite(*d);
  if (d->dirty & (D3D_DIRTY_TRANSFORM | D3D_DIRTY_TEXTURE_TRANSFORM)) send_texture_transforms(*d);
  if (d->dirty & D3D_DIRTY_VERTEX_ARRAYS) send_vertex_arrays(*d);
  for (uint32_t s = 0; s < 4; ++s)
    if (d->dirty & (1u << s)) send_texture_stage(*d, s);
  if (d->dirty & D3D_DIRTY_COMBINER_INPUTS) d3d_send_combiners(*d);
  if (d->dirty & D3D_DIRTY_FOG) d3d_push_1(nv2a_methods::SET_FOG_ENABLE, d->render_states[D3D_RS_FOG_ENABLE] ? 1u : 0u);
  if (d->dirty & D3D_DIRTY_LIGHTS_ON) d3d_push_1(nv2a_methods::SET_LIGHTING_ENABLE, d->render_states[D3D_RS_LIGHTING] ? 1u : 0u);
  d->dirty = 0;
  return true;
}

}  // namespace

void d3d_prepare_inline_vertices() {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  // Stream 0's arrays are not needed now; the next draw of the runtime sends them again.
  d->dirty &= ~D3D_DIRTY_VERTEX_ARRAYS;
  flush_state();
  d->dirty |= D3D_DIRTY_VERTEX_ARRAYS;
  D3dRuntime& rt = d3d_rt();
  const uint32_t fvf = d->stream_format;
  if (rt.inline_layout == fvf + 1) return;
  // Inline vertices carry every attribute of their format, textured or not: the GPU measures a
  // vertex by the arrays that are enabled.
  uint32_t offsets[16], formats[16];
  format_arrays(fvf, 0, 0, offsets, formats);
  push_vertex_arrays(offsets, formats);
  rt.inline_layout = fvf + 1;
}

D3dRuntime& d3d_rt() {
  static D3dRuntime rt;
  return rt;
}

// ---------------------------------------------------------------- device

uint32_t d3d_create(uint32_t) {
  const uint32_t object = crt_calloc(1, 16);
  if (!object) log_line("[D3D] no memory for the runtime object");
  return object;
}

uint32_t d3d_create_device(uint32_t object, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t params,
                           uint32_t device_out) {
  if (device_out) guest_write<uint32_t>(device_out, 0);
  if (!object || !params) return E_INVALIDCALL;
  if (d3d_device_address()) {
    log_line("[D3D] a device exists already; no second one is made");
    return E_INVALIDCALL;
  }
  const PresentParams p = guest_read<PresentParams>(params);
  // Words a released device published may not have been read yet (a GPU thread stopped while it
  // was released): they are, before their memory can be handed out again.
  d3d_wait_channel_idle();
  const uint32_t buffers = std::clamp(p.back_buffers, 1u, D3D_MAX_BACK_BUFFERS) + 1;
  const uint32_t dev = contig_alloc_any(DEVICE_BYTES, 0x1000);
  const uint32_t pb = dev ? contig_alloc_any(d3d_push_buffer_size(), 0x1000) : 0;
  if (!pb) {
    log_line("[D3D] no contiguous memory for the device and its push buffer");
    if (dev) contig_free(dev);
    return E_INVALIDCALL;
  }
  D3dDevice& d = guest_ref<D3dDevice>(dev);
  d.pb_base = d.put = d.kicked_put = pb;
  d.pb_end = pb + d3d_push_buffer_size();
  d.fence_location = dev + offsetof(D3dDevice, fence_word);
  if (guest_mapped(NV2A_CHANNEL_BLOCK, NV2A_CHANNEL_GET + 4)) {
    d.register_base = d.register_base_2 = NV2A_MIRROR_BASE;
    d.channel = NV2A_CHANNEL_BLOCK;
    // The channel goes on from the park to the front of the push buffer; the first device sets
    // it up there (the push-buffer thread reads these words as it runs).
    if (d3d_channel_parked()) {
      d3d_unpark_channel(pb);
    } else {
      store_shared(NV2A_CHANNEL_BLOCK + NV2A_CHANNEL_GET, physical(pb));
      store_shared(NV2A_CHANNEL_BLOCK + NV2A_CHANNEL_PUT, physical(pb));
    }
  }
  d.buffer_count = buffers;
  d.multisample = p.multisample;
  d.viewport = {0, 0, p.width, p.height, 0.0f, 1.0f};
  for (uint32_t k = 0; k < D3D_TRANSFORMS; ++k)
    for (uint32_t i = 0; i < 4; ++i) d.transforms[k][5 * i] = 1.0f;
  set_default_stage_states(d);
  d.dirty = ~0u;
  d3d_rt().inline_layout = 0;
  d3d_rt().texgen_sent = 0;
  store_shared(D3D_DEVICE_POINTER, dev);
  bool ok = true;
  for (uint32_t i = 0; i < buffers && ok; ++i) ok = (d.back_buffers[i] = d3d_create_surface(p.width, p.height, p.format));
  if (ok && p.auto_depth) ok = (d.depth_surface = d3d_create_surface(p.width, p.height, D3D_DEPTH_FORMAT));
  if (!ok) {
    log_line("[D3D] the frame buffers of a %ux%u device cannot be made", p.width, p.height);
    d3d_release_device(dev);
    return E_INVALIDCALL;
  }
  d.front = 0;
  d.render_target = d.back_buffers[1];
  send_render_target(d.render_target, d.depth_surface);
  if (device_out) guest_write<uint32_t>(device_out, dev);
  return 0;
}

uint32_t d3d_release_device(uint32_t device) {
  if (!device || device != d3d_device_address()) return 0;
  D3dDevice& d = guest_ref<D3dDevice>(device);
  // The GPU keeps its constants after the device goes: a game program still selected leaves the
  // viewport's offset in the constant the fixed-function transform adds, which would move every
  // frame of the next device. Leaving the program puts it back to zero.
  d3d_leave_program_mode(d);
  d3d_wait_fence(d3d_insert_fence());
  for (uint32_t& b : d.back_buffers) free_surface(b);
  free_surface(d.depth_surface);
  const uint32_t pb = d.pb_base;
  // The push-buffer thread's fence mirror finds the record through the device pointer: clear it,
  // then let the thread finish any pass that still holds the record before it is freed.
  store_shared(D3D_DEVICE_POINTER, 0);
  if (!d3d_park_channel(d)) {
    // The GPU thread has not followed into the park (stopped or stuck): it may still read the
    // push buffer and the record when it runs again, so their memory is kept, never handed out
    // again.
    log_line("[D3D] the GPU channel did not reach the park; the released device's memory stays reserved");
    return 0;
  }
  contig_free(pb);
  contig_free(device);
  return 0;
}

namespace {
// What belongs to one window's GPU channel: the park (a block of its arena), the stall seen on
// it, the attribute layout and coordinate generation sent on it, and the count of its resources.
// The park is forgotten, not freed: a fresh guest window may have handed its address out again.
// The next window's run logs from its first line again.
void forget_channel_state() {
  D3dRuntime& rt = d3d_rt();
  for (RateLimit* r : {&rt.log_stall, &rt.log_no_device, &rt.log_oversize, &rt.log_bad_arg, &rt.log_unknown}) r->reset();
  rt.live_resources = 0;
  rt.park = 0;
  rt.stalled = false;
  rt.stalled_get = 0;
  rt.inline_layout = 0;
  rt.texgen_sent = 0;
}
// The window's release drops it, touching host state only; the push-buffer size the game asked
// for names no memory and stays, as a setting.
FORGET_WITH_GUEST_WINDOW(forget_channel_state);
}  // namespace

void d3d_runtime_reset() {
  // Without a guest window (a set that builds none) there is no device pointer to read.
  const uint32_t dev = guest_mapped(D3D_DEVICE_POINTER, 4) ? d3d_device_address() : 0;
  if (dev && guest_mapped(dev, DEVICE_BYTES)) d3d_release_device(dev);
  d3d_rt().pb_size = 0;
  forget_channel_state();
}

void d3d_set_gamma_ramp(uint32_t flags, uint32_t ramp) {
  D3dDevice* d = d3d_device_record();
  if (!d || !ramp) return;
  d->gamma_flags = flags;
  std::memcpy(d->gamma_ramp, g2h(ramp), sizeof d->gamma_ramp);
}

D3dViewportMap d3d_viewport_map(const D3dViewport& v) {
  const float w = static_cast<float>(v.width) * 0.5f, h = static_cast<float>(v.height) * 0.5f;
  return {{w, -h, DEPTH_SCALE * (v.max_z - v.min_z), 0.0f},
          {static_cast<float>(v.x) + w, static_cast<float>(v.y) + h, DEPTH_SCALE * v.min_z, 0.0f}};
}

void d3d_set_viewport(uint32_t viewport) {
  D3dDevice* d = d3d_device_record();
  if (!d || !viewport) return;
  d->viewport = guest_read<D3dViewport>(viewport);
  d->dirty |= D3D_DIRTY_TRANSFORM;
  // A running game program maps through constants, not the composite: they follow at once.
  if (d->program_mode == D3D_PROGRAM_GAME) d3d_send_program_viewport(*d);
}

void d3d_clear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  const D3dResource* t = d3d_resource(d->render_target, D3D_RES_SURFACE);
  if (!t) return;
  const uint32_t depth = static_cast<uint32_t>(std::clamp(z, 0.0f, 1.0f) * DEPTH_SCALE);
  const uint32_t values[2] = {depth << 8 | (stencil & 0xFF), colour};
  d3d_push_method(nv2a_methods::SET_CLEAR_DEPTH, values, 2);
  auto clear_one = [&](int32_t l, int32_t tp, int32_t r, int32_t b) {
    l = std::max(l, 0);
    tp = std::max(tp, 0);
    r = std::min(r, static_cast<int32_t>(t->width));
    b = std::min(b, static_cast<int32_t>(t->height));
    if (r <= l || b <= tp) return;
    const uint32_t rect[2] = {static_cast<uint32_t>(r - 1) << 16 | static_cast<uint32_t>(l),
                              static_cast<uint32_t>(b - 1) << 16 | static_cast<uint32_t>(tp)};
    d3d_push_method(nv2a_methods::SET_CLEAR_RECT_HORIZONTAL, rect, 2);
    d3d_push_1(nv2a_methods::CLEAR_SURFACE, flags & 0xF3u);
  };
  if (count == 0 || rects == 0) {
    clear_one(0, 0, static_cast<int32_t>(t->width), static_cast<int32_t>(t->height));
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = rects + 16 * i;
    clear_one(guest_read<int32_t>(r), guest_read<int32_t>(r + 4), guest_read<int32_t>(r + 8), guest_read<int32_t>(r + 12));
  }
}

void d3d_present(uint32_t) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  d3d_push_1(nv2a_methods::FLIP_STALL, 0);
  const uint32_t shown = (d->front + 1) % d->buffer_count;
  d->front = shown;
  d->render_target = d->back_buffers[(shown + 1) % d->buffer_count];
  send_render_target(d->render_target, d->depth_surface);
  ++d->frame_count;
  // At most one frame waits for the GPU: the previous frame's fence, then this frame's.
  const uint32_t previous = d->frame_fence;
  d->frame_fence = d3d_insert_fence();
  if (previous) d3d_wait_fence(previous);
  freeze_watch_heartbeat();  // a frame shown is the game's progress
}

uint32_t d3d_front_buffer_data() {
  const D3dDevice* d = d3d_device_record();
  if (!d) return 0;
  const D3dResource* s = d3d_resource(d->back_buffers[d->front], D3D_RES_SURFACE);
  return s ? s->data : 0;
}

uint32_t d3d_get_render_target_surface(uint32_t surface_out) {
  const D3dDevice* d = d3d_device_record();
  if (!d || !surface_out) return E_INVALIDCALL;
  if (D3dResource* s = d3d_resource(d->render_target, D3D_RES_SURFACE)) ++s->refs;
  guest_write<uint32_t>(surface_out, d->render_target);
  return 0;
}

uint32_t d3d_get_depth_stencil_surface(uint32_t surface_out) {
  const D3dDevice* d = d3d_device_record();
  if (!d || !surface_out) return E_INVALIDCALL;
  if (D3dResource* s = d->depth_surface ? d3d_resource(d->depth_surface, D3D_RES_SURFACE) : nullptr) ++s->refs;
  guest_write<uint32_t>(surface_out, d->depth_surface);
  return 0;
}

void d3d_set_render_target(uint32_t target, uint32_t depth) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  if (target && d3d_resource(target, D3D_RES_SURFACE)) d->render_target = target;
  send_render_target(d->render_target, depth);
}

// ---------------------------------------------------------------- transforms and constants

void d3d_set_transform(uint32_t kind, uint32_t matrix) {
  D3dDevice* d = d3d_device_record();
  if (!d || !matrix || kind >= D3D_TRANSFORMS) return;
  std::memcpy(d->transforms[kind], g2h(matrix), 64);
  d->dirty |= kind >= 2 && kind <= 5 ? D3D_DIRTY_TEXTURE_TRANSFORM : D3D_DIRTY_TRANSFORM;
}

void d3d_set_vertex_shader_constants(uint32_t reg, uint32_t data, uint32_t count) {
  D3dDevice* d = d3d_device_record();
  if (!d || !data) return;
  // Registers are numbered 0..191, as the GPU's constant memory.
  const uint32_t first = reg;
  if (first >= D3D_VS_CONSTANTS || count > D3D_VS_CONSTANTS - first) {
    if (rate_first(d3d_rt().log_bad_arg, 8)) log_line("[D3D] vertex-shader constants %u+%u out of range", reg, count);
    return;
  }
  d3d_write_vs_constants(*d, first, g2h(data), count);
}

void d3d_write_vs_constants(D3dDevice& d, uint32_t first, const void* data, uint32_t count) {
  std::memcpy(d.vs_constants[first], data, 16u * count);
  // The GPU's constant memory takes them from the load index on, four words a register.
  if (count == 0) return;
  d3d_push_1(nv2a_methods::SET_TRANSFORM_CONSTANT_LOAD, first);
  d3d_push_method(nv2a_methods::SET_TRANSFORM_CONSTANT, static_cast<const uint32_t*>(static_cast<const void*>(d.vs_constants[first])),
                  4 * count, true);
}
void d3d_set_vertex_shader_constant4(uint32_t reg, uint32_t vec) { d3d_set_vertex_shader_constants(reg, vec, 1); }
void d3d_set_vertex_shader_constant16(uint32_t reg, uint32_t m) { d3d_set_vertex_shader_constants(reg, m, 4); }

void d3d_set_material(uint32_t material) {
  D3dDevice* d = d3d_device_record();
  if (!d || !material) return;
  std::memcpy(d->material, g2h(material), sizeof d->material);
  d->dirty |= D3D_DIRTY_LIGHTING;
}

void d3d_set_vertex_shader(uint32_t handle) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  d->vertex_shader = handle;
  if (!d3d_resource_is(handle, D3D_RES_VERTEX_PROGRAM)) d->stream_format = handle;
  if (d3d_resource_is(handle, D3D_RES_VERTEX_PROGRAM)) {
  } else if (handle & FVF_XYZRHW) {
    d3d_enter_screen_space_program(*d);
  } else {
    d3d_leave_program_mode(*d);
  }
  d->dirty |= D3D_DIRTY_VERTEX_ARRAYS;
}

// ---------------------------------------------------------------- streams and draws

void d3d_set_stream_source(uint32_t stream, uint32_t buffer, uint32_t stride) {
  D3dDevice* d = d3d_device_record();
  if (!d || stream != 0) return;
  if (buffer && !d3d_resource(buffer, D3D_RES_VERTEX_BUFFER)) buffer = 0;
  d->stream_buffer = buffer;
  d->stream_stride = stride;
  d->dirty |= D3D_DIRTY_VERTEX_ARRAYS;
}

void d3d_set_vertex_arrays(uint32_t, uint32_t count, uint32_t sources) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  uint32_t offsets[16] = {}, formats[16];
  std::fill(std::begin(formats), std::end(formats), ARRAY_DISABLED);
  if (count > 16 || (count && !sources)) {
    if (rate_first(d3d_rt().log_bad_arg, 4)) log_line("[D3D] %u vertex arrays at 0x%08X refused", count, sources);
    count = 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t buffer = guest_read<uint32_t>(sources + 12 * i);
    const uint32_t stride = guest_read<uint32_t>(sources + 12 * i + 4);
    const uint32_t offset = guest_read<uint32_t>(sources + 12 * i + 8);
    const D3dResource* vb = buffer ? d3d_resource(buffer, D3D_RES_VERTEX_BUFFER) : nullptr;
    // An array must start inside its buffer and fit the format word's stride field.
    if (!vb || offset >= vb->bytes || stride == 0 || stride > 0xFF) {
      if (rate_first(d3d_rt().log_bad_arg, 4))
        log_line("[D3D] vertex array %u (buffer 0x%08X, stride %u, offset %u) left disabled", i, buffer, stride, offset);
      continue;
    }
    // Attribute i reads up to four floats of each vertex; the vertex program takes them apart.
    offsets[i] = physical(vb->data) + offset;
    formats[i] = ARRAY_FLOAT | std::min(stride / 4, 4u) << 4 | stride << 8;
  }
  push_vertex_arrays(offsets, formats);
  // Bound arrays stay for the draws that follow; dropping them lets the next draw send stream 0's.
  if (count) d->dirty &= ~D3D_DIRTY_VERTEX_ARRAYS;
  else d->dirty |= D3D_DIRTY_VERTEX_ARRAYS;
}

void d3d_bind_resource(uint32_t index_buffer, uint32_t base_vertex) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  d->index_buffer = index_buffer && d3d_resource(index_buffer, D3D_RES_INDEX_BUFFER) ? index_buffer : 0;
  d->base_vertex = base_vertex;
}

void d3d_draw_vertices(uint32_t primitive, uint32_t first, uint32_t count) {
  if (count == 0 || !flush_state()) return;
  d3d_push_1(nv2a_methods::SET_BEGIN_END, primitive);
  uint32_t ranges[MAX_WORDS_PER_HEADER];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; i += 256) {
    ranges[n++] = (std::min(256u, count - i) - 1) << 24 | ((first + i) & 0xFFFFFF);
    if (n == MAX_WORDS_PER_HEADER) {
      d3d_push_method(nv2a_methods::DRAW_ARRAYS, ranges, n, true);
      n = 0;
    }
  }
  if (n) d3d_push_method(nv2a_methods::DRAW_ARRAYS, ranges, n, true);
  d3d_push_1(nv2a_methods::SET_BEGIN_END, 0);
}

void d3d_draw_vertices_up(uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride) {
  const uint64_t words = uint64_t{count} * stride / 4;
  if (count == 0 || stride == 0 || stride % 4 != 0 || words > MAX_WORDS_PER_HEADER || !guest_mapped(data, count * stride)) {
    log_line("[D3D] vertices from memory: %u x %u bytes at 0x%08X cannot be sent inline; nothing drawn", count, stride,
             data);
    return;
  }
  if (!d3d_device_record()) {
    flush_state();  // logs the missing device
    return;
  }
  // The pending state and the inline layout of the current format (the next stream draw sends
  // its own arrays again).
  d3d_prepare_inline_vertices();
  d3d_push_1(nv2a_methods::SET_BEGIN_END, primitive);
  std::vector<uint32_t> block(static_cast<size_t>(words));
  std::memcpy(block.data(), g2h(data), block.size() * 4);
  d3d_push_method(nv2a_methods::INLINE_ARRAY, block.data(), static_cast<uint32_t>(block.size()), true);
  d3d_push_1(nv2a_methods::SET_BEGIN_END, 0);
}

void d3d_draw_indexed_vertices(uint32_t primitive, uint32_t count, uint32_t indices) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  if (!indices && d->index_buffer) indices = guest_read<uint32_t>(d->index_buffer + offsetof(D3dResource, data));
  if (count == 0 || !indices || !flush_state()) return;
  const uint32_t base = d->base_vertex;
  d3d_push_1(nv2a_methods::SET_BEGIN_END, primitive);
  uint32_t words[MAX_WORDS_PER_HEADER];
  uint32_t n = 0, i = 0;
  for (; i + 1 < count; i += 2) {
    const uint32_t a = (guest_read<uint16_t>(indices + 2 * i) + base) & 0xFFFF;
    const uint32_t b = (guest_read<uint16_t>(indices + 2 * i + 2) + base) & 0xFFFF;
    words[n++] = a | b << 16;
    if (n == MAX_WORDS_PER_HEADER) {
      d3d_push_method(nv2a_methods::ARRAY_ELEMENT16, words, n, true);
      n = 0;
    }
  }
  if (n) d3d_push_method(nv2a_methods::ARRAY_ELEMENT16, words, n, true);
  if (i < count) d3d_push_1(nv2a_methods::ARRAY_ELEMENT32, guest_read<uint16_t>(indices + 2 * i) + base);
  d3d_push_1(nv2a_methods::SET_BEGIN_END, 0);
}
