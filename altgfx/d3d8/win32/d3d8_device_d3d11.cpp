// Direct3D 8-style device layer on Direct3D 11: CreateDevice, the device's table of operations
// with its setters and getters, and the teardown at the last Release. The drawing operations
// are in d3d8_draw_d3d11.cpp.
#ifdef _WIN32
#include <dxgi.h>

#include <cstring>

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/d3d8_direct3d.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"
#include "renderer/shader_cache.h"
#include "renderer/win32/smaa_d3d.h"
#include "runtime/log.h"

// Carries the device layer's state calls over to Direct3D 11 and runs the device's life from
// creation to teardown. Callers reach the operations through one constant table; setters store
// into a shared layer record that getters read back, and a few, such as the viewport and stream
// setters, also act on the context at once. Creation zeroes the record, makes the swap chain and
// views, fills in defaults, prepares the shader and state modules and publishes the table last.
// Teardown releases the modules before the device they were made from. The assertion here lets
// results pass between the two result types unchanged.
static_assert(sizeof(D3d8Result) == sizeof(HRESULT));
// The layer has its own numbers for DXGI formats; these samples stop the build if one of them
// drifts from the system header.
static_assert(uint32_t(dxgi::B8G8R8A8_UNORM) == uint32_t(DXGI_FORMAT_B8G8R8A8_UNORM) &&
              uint32_t(dxgi::B4G4R4A4_UNORM) == uint32_t(DXGI_FORMAT_B4G4R4A4_UNORM) &&
              uint32_t(dxgi::BC5_UNORM) == uint32_t(DXGI_FORMAT_BC5_UNORM) &&
              uint32_t(dxgi::R32G32B32A32_SINT) == uint32_t(DXGI_FORMAT_R32G32B32A32_SINT) &&
              uint32_t(dxgi::D24_UNORM_S8_UINT) == uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT) &&
              uint32_t(dxgi::R11G11B10_FLOAT) == uint32_t(DXGI_FORMAT_R11G11B10_FLOAT));

namespace {

D3d8DeviceState& st() { return d3d8_layer().state; }

// ---------------------------------------------------------------- creation
D3d8Result create_swap_chain(D3d8PresentParameters& pp) {
  DXGI_SWAP_CHAIN_DESC d{};
  // Zero sizes and a zero count are replaced: a request of 0 by 0 with no count gives one buffer
  // of 640 by 480.
  d.BufferDesc.Width = pp.back_buffer_width ? pp.back_buffer_width : 640;
  d.BufferDesc.Height = pp.back_buffer_height ? pp.back_buffer_height : 480;
  d.BufferDesc.RefreshRate = {60, 1};
  d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = pp.back_buffer_count ? pp.back_buffer_count : 1;
  d.OutputWindow = static_cast<HWND>(pp.device_window);
  d.Windowed = pp.windowed ? TRUE : FALSE;
  d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  D3d8DeviceState& s = st();
  // Device, context and swap chain come from one call and go straight into the state record, which
  // then owns a reference to each until release_device_objects.
  const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &d, &s.swap_chain, &s.device, nullptr,
                                                   &s.context);
  if (FAILED(hr)) {
    log_line("D3D8: Failed to create D3D11 device: 0x%08lX", static_cast<unsigned long>(hr));
    return hr;
  }
  s.window = pp.device_window;
  // The size is taken from the description, where zeros are already replaced, because the depth
  // buffer and the viewport are made from it. The caller's parameters keep their zeros.
  s.width = d.BufferDesc.Width;
  s.height = d.BufferDesc.Height;
  return D3D8_OK;
}

// Makes the view of swap chain buffer 0 and a depth buffer to go with it, then binds both. On an
// early return the objects made so far stay in the record, where fail_creation finds and releases
// them.
D3d8Result create_backbuffer_views() {
  D3d8DeviceState& s = st();
  ID3D11Texture2D* back = nullptr;
  HRESULT hr = s.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back));
  if (FAILED(hr)) return hr;
  hr = s.device->CreateRenderTargetView(back, nullptr, &s.backbuffer_rtv);
  // The view holds its own reference to the texture, so the one from GetBuffer is given back at
  // once, before the result is checked, and neither outcome leaks it.
  com_release(back);
  if (FAILED(hr)) return hr;
  D3D11_TEXTURE2D_DESC t{};
  // Direct3D 11 wants a depth view to match the size and sample count of the colour view it is
  // bound with, so both follow the swap chain.
  t.Width = s.width;
  t.Height = s.height;
  t.MipLevels = 1;
  t.ArraySize = 1;
  t.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  t.SampleDesc = {1, 0};
  t.Usage = D3D11_USAGE_DEFAULT;
  t.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  hr = s.device->CreateTexture2D(&t, nullptr, &s.depth_texture);
  if (FAILED(hr)) return hr;
  hr = s.device->CreateDepthStencilView(s.depth_texture, nullptr, &s.depth_dsv);
  if (FAILED(hr)) return hr;
  s.context->OMSetRenderTargets(1, &s.backbuffer_rtv, s.depth_dsv);
  return D3D8_OK;
}

void set_d3d11_viewport(float x, float y, float w, float h, float min_z, float max_z) {
  const D3D11_VIEWPORT vp{x, y, w, h, min_z, max_z};
  st().context->RSSetViewports(1, &vp);
}

// Expects a record that was just zeroed: only defaults other than 0 are written, and a state
// missing here starts at 0. Nothing reaches the context from here.
void reset_state() {
  D3d8DeviceState& s = st();
  uint32_t* rs = s.render_states;
  rs[d3d8rs::ZENABLE] = 1;
  rs[d3d8rs::FILLMODE] = 3;
  rs[d3d8rs::SHADEMODE] = 2;
  rs[d3d8rs::ZWRITEENABLE] = 1;
  rs[d3d8rs::SRCBLEND] = 2;
  rs[d3d8rs::DESTBLEND] = 1;
  rs[d3d8rs::CULLMODE] = 3;
  rs[d3d8rs::ZFUNC] = 4;
  rs[d3d8rs::ALPHAFUNC] = 8;
  rs[d3d8rs::COLORWRITEENABLE] = 15;
  for (uint32_t k = 0; k < 4; ++k) {
    // Stage k starts with texture coordinate set k, so stage 2 reads set 2. Stage 0 is skipped
    // because the zeroed record already says 0.
    if (k) s.stage_states[k][d3d8tss::TEXCOORDINDEX] = k;
    // The arguments start as Direct3D 8's (a stored 0 would select the diffuse colour).
    for (uint32_t state : {d3d8tss::COLORARG1, d3d8tss::COLORARG2, d3d8tss::ALPHAARG1, d3d8tss::ALPHAARG2})
      s.stage_states[k][state] = d3d8_default_stage_state(k, state);
  }
  for (D3d8Matrix& m : s.transforms) {
    m = D3d8Matrix{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  }
  s.viewport = D3d8Viewport{0, 0, s.width, s.height, 0.0f, 1.0f};
  // Values up to 0xFFFF are not program handles, so 0 starts the device without a vertex program.
  s.vertex_shader = 0;
}

// The Direct3D 11 objects of the state record released in the teardown's order.
void release_device_objects() {
  // The views go before the texture and swap chain they look at, and the device goes last.
  D3d8DeviceState& s = st();
  com_release(s.depth_dsv);
  com_release(s.depth_texture);
  com_release(s.backbuffer_rtv);
  com_release(s.swap_chain);
  com_release(s.context);
  com_release(s.device);
}

// The teardown of the last Release: every module the device prepared, then its own objects.
void teardown() {
  // The modules hold objects made from the device, so they let go of them while the device and
  // context still exist. Unpublishing comes after everything has been released.
  d3d8_release_dynamic_vb();
  d3d8_gamma_reset();
  d3d8_vsh_shutdown();
  d3d8_combiner_shutdown();
  d3d8_states_release();
  d3d8_ffp_release();
  release_device_objects();
  d3d8_device_unpublish();
}

// ---------------------------------------------------------------- the table of operations
D3d8Result query_interface(D3d8Device*, const void*, void**) { return D3D8_E_NOINTERFACE; }
// fetch_add answers the count before the addition, hence the + 1: a count of 1 becomes 2 and 2 is
// returned.
uint32_t add_ref(D3d8Device*) { return static_cast<uint32_t>(d3d8_layer().device_refs.fetch_add(1) + 1); }
uint32_t release(D3d8Device*) {
  // The subtraction is atomic, so just one caller sees the count go from 1 to 0 and runs the
  // teardown. With a count of 2 the result is 1 and the device stays.
  const int32_t left = d3d8_layer().device_refs.fetch_sub(1) - 1;
  if (left == 0) teardown();
  return static_cast<uint32_t>(left);
}
D3d8Result not_implemented(D3d8Device*) { return D3D8_E_NOTIMPL; }
// Fills table slots whose operation has no effect here but must still report success.
D3d8Result nothing(D3d8Device*) { return D3D8_OK; }

// The two unnamed numbers are ignored, so any index asked for yields swap chain buffer 0, wrapped
// as a surface with the recorded size.
D3d8Result get_back_buffer(D3d8Device*, uint32_t, uint32_t, D3d8Surface** out) {
  if (!out) return D3D8_E_INVALIDARG;
  D3d8DeviceState& s = st();
  if (!s.swap_chain) return D3D8_E_FAIL;
  ID3D11Texture2D* back = nullptr;
  const HRESULT hr = s.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back));
  if (FAILED(hr)) return hr;
  constexpr uint32_t BACK_BUFFER_FORMAT = 7;  // the console's X8R8G8B8
  *out = d3d8_wrap_surface(back, 0, 0, s.width, s.height, BACK_BUFFER_FORMAT, 0, 0, D3D8_MULTISAMPLE_ONE, nullptr, 0);
  // Gives back the reference GetBuffer added, whether or not the wrapping worked.
  com_release(back);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}

D3d8Result begin_scene(D3d8Device*) {
  ++d3d8_layer().stats.begins;
  return D3D8_OK;
}
D3d8Result end_scene(D3d8Device*) {
  ++d3d8_layer().stats.ends;
  return D3D8_OK;
}

// An unknown state or a null matrix is ignored yet still answers success, and the call is counted
// either way. The other setters that check an index treat bad input in the same quiet way, apart
// from set_palette.
D3d8Result set_transform(D3d8Device*, uint32_t state, const D3d8Matrix* m) {
  ++d3d8_layer().stats.transforms;
  if (state < d3d8ts::COUNT && m) st().transforms[state] = *m;
  return D3D8_OK;
}
D3d8Result get_transform(D3d8Device*, uint32_t state, D3d8Matrix* out) {
  if (state < d3d8ts::COUNT && out) *out = st().transforms[state];
  return D3D8_OK;
}

D3d8Result set_render_state(D3d8Device*, uint32_t state, uint32_t value) {
  ++d3d8_layer().stats.render_states;
  if (state < D3D8_RENDER_STATES) {
    st().render_states[state] = value;
    // The range includes both ends. Marking the combiner state dirty makes the next combiner draw
    // rebuild its description and look up a shader again; states outside the range leave that
    // description as it is.
    if (state >= d3d8rs::COMBINER_FIRST && state <= d3d8rs::COMBINER_LAST) d3d8_combiner_mark_dirty();
  }
  return D3D8_OK;
}
D3d8Result get_render_state(D3d8Device*, uint32_t state, uint32_t* out) {
  if (state < D3D8_RENDER_STATES && out) *out = st().render_states[state];
  return D3D8_OK;
}

D3d8Result set_stage_state(D3d8Device*, uint32_t stage, uint32_t state, uint32_t value) {
  if (stage < D3D8_STAGES && state < D3D8_STAGE_STATES) st().stage_states[stage][state] = value;
  return D3D8_OK;
}
D3d8Result get_stage_state(D3d8Device*, uint32_t stage, uint32_t state, uint32_t* out) {
  if (stage < D3D8_STAGES && state < D3D8_STAGE_STATES && out) *out = st().stage_states[stage][state];
  return D3D8_OK;
}

// The caller receives an added reference to the texture and has to release it.
D3d8Result get_texture(D3d8Device*, uint32_t stage, D3d8Resource** out) {
  if (!out || stage > 3) return D3D8_E_INVALIDARG;
  *out = d3d8_layer().stage_textures[stage];
  d3d8_resource_add_ref(*out);
  return D3D8_OK;
}

void bind_stream(D3d8VertexBuffer* vb, uint32_t stride) {
  // IASetVertexBuffers takes arrays, so the single buffer, stride and offset need locals whose
  // addresses can be passed.
  ID3D11Buffer* buffer = vb->buffer;
  const UINT s = stride, offset = 0;
  st().context->IASetVertexBuffers(0, 1, &buffer, &s, &offset);
}

void bind_indices(D3d8IndexBuffer* ib) {
  // Formats other than D3D8_INDEX32 are bound as 16-bit indices. The offset stays 0, as the base
  // vertex is kept in the layer and not applied here.
  st().context->IASetIndexBuffer(ib->buffer, ib->index_format == D3D8_INDEX32 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT,
                                 0);
}

D3d8Result set_stream_source(D3d8Device*, uint32_t stream, D3d8VertexBuffer* vb, uint32_t stride) {
  // The layer has one stream. Setting another is accepted and dropped, while get_stream_source
  // refuses it as an invalid argument.
  if (stream != 0) return D3D8_OK;
  D3d8Layer& l = d3d8_layer();
  l.stream_buffer = vb;
  l.stream_stride = stride;
  // The record is updated even without a context. A null buffer clears only the record; the
  // context keeps its earlier binding.
  if (vb && l.state.context) bind_stream(vb, stride);
  return D3D8_OK;
}
D3d8Result get_stream_source(D3d8Device*, uint32_t stream, D3d8VertexBuffer** out, uint32_t* stride) {
  if (!out || stream != 0) return D3D8_E_INVALIDARG;
  D3d8Layer& l = d3d8_layer();
  *out = l.stream_buffer;
  d3d8_resource_add_ref(*out);
  if (stride) *stride = l.stream_stride;
  return D3D8_OK;
}

// Stores the base vertex beside the buffer, since binding indices in Direct3D 11 has no such
// parameter; it is an argument of the indexed draw itself.
D3d8Result set_indices(D3d8Device*, D3d8IndexBuffer* ib, uint32_t base) {
  D3d8Layer& l = d3d8_layer();
  l.index_buffer = ib;
  l.base_vertex_index = base;
  if (ib && l.state.context) bind_indices(ib);
  return D3D8_OK;
}
D3d8Result get_indices(D3d8Device*, D3d8IndexBuffer** out, uint32_t* base) {
  if (!out) return D3D8_E_INVALIDARG;
  D3d8Layer& l = d3d8_layer();
  *out = l.index_buffer;
  d3d8_resource_add_ref(*out);
  if (base) *base = l.base_vertex_index;
  return D3D8_OK;
}

// The unnamed argument before the output is accepted to fit the table's signature and has no
// effect. The same holds for the other creators here that leave one unnamed.
D3d8Result create_texture(D3d8Device*, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t, D3d8Texture** out) {
  return d3d8_create_texture(w, h, levels, usage, format, out);
}
D3d8Result create_vertex_buffer(D3d8Device*, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t,
                                D3d8VertexBuffer** out) {
  return d3d8_create_vertex_buffer(length, usage, fvf, out);
}
D3d8Result create_index_buffer(D3d8Device*, uint32_t length, uint32_t usage, uint32_t format, uint32_t,
                               D3d8IndexBuffer** out) {
  return d3d8_create_index_buffer(length, usage, format, out);
}

// Shared by the two getters below. The output pointer is checked before the count is touched, so a
// refused call adds no reference.
D3d8Result get_surface_held(D3d8Surface* held, D3d8Surface** out) {
  if (!out) return D3D8_E_INVALIDARG;
  *out = held;
  d3d8_resource_add_ref(held);
  return D3D8_OK;
}
D3d8Result get_render_target(D3d8Device*, D3d8Surface** out) { return get_surface_held(d3d8_layer().render_target, out); }
D3d8Result get_depth_stencil(D3d8Device*, D3d8Surface** out) { return get_surface_held(d3d8_layer().depth_stencil, out); }

D3d8Result set_viewport(D3d8Device*, const D3d8Viewport* vp) {
  if (!vp) return D3D8_OK;
  // The record keeps the viewport as it was given, for get_viewport, while the context gets the
  // position and size converted to floats. A null viewport changes neither.
  st().viewport = *vp;
  set_d3d11_viewport(static_cast<float>(vp->x), static_cast<float>(vp->y), static_cast<float>(vp->width),
                     static_cast<float>(vp->height), vp->min_z, vp->max_z);
  return D3D8_OK;
}
D3d8Result get_viewport(D3d8Device*, D3d8Viewport* out) {
  if (out) *out = st().viewport;
  return D3D8_OK;
}

D3d8Result set_material(D3d8Device*, const D3d8Material* m) {
  if (m) st().material = *m;
  return D3D8_OK;
}
D3d8Result get_material(D3d8Device*, D3d8Material* out) {
  if (out) *out = st().material;
  return D3D8_OK;
}
D3d8Result set_light(D3d8Device*, uint32_t index, const D3d8Light* light) {
  if (index < D3D8_MAX_LIGHTS && light) st().lights[index] = *light;
  return D3D8_OK;
}
D3d8Result get_light(D3d8Device*, uint32_t index, D3d8Light* out) {
  if (index < D3D8_MAX_LIGHTS && out) *out = st().lights[index];
  return D3D8_OK;
}
D3d8Result light_enable(D3d8Device*, uint32_t index, uint32_t enable) {
  if (index < D3D8_MAX_LIGHTS) st().light_enabled[index] = enable;
  return D3D8_OK;
}

// Only records the handle: it is not checked and no shader is bound at this point.
D3d8Result set_vertex_shader(D3d8Device*, uint32_t handle) {
  st().vertex_shader = handle;
  return D3D8_OK;
}
D3d8Result get_vertex_shader(D3d8Device*, uint32_t* out) {
  if (out) *out = st().vertex_shader;
  return D3D8_OK;
}
D3d8Result set_vertex_shader_constant(D3d8Device*, uint32_t first, const void* data, uint32_t count) {
  // Positions and counts are in registers of four floats, so a count of 2 covers eight floats of
  // the data.
  d3d8vsh::d3d8_vsh_set_constants(static_cast<int32_t>(first), static_cast<const float*>(data),
                                  static_cast<int32_t>(count));
  return D3D8_OK;
}
D3d8Result set_pixel_shader(D3d8Device*, uint32_t word) {
  st().pixel_shader = word;
  // The word is kept twice: in the record for get_pixel_shader, and in the combiner module, where
  // 0 makes its draw preparation decline and any other value selects a combiner shader.
  d3d8_combiner_set_control(word);
  return D3D8_OK;
}
D3d8Result get_pixel_shader(D3d8Device*, uint32_t* out) {
  if (out) *out = st().pixel_shader;
  return D3D8_OK;
}

void set_gamma_ramp(D3d8Device*, uint32_t, const D3d8GammaRamp* ramp) { d3d8_gamma_set_ramp(ramp); }
void get_gamma_ramp(D3d8Device*, D3d8GammaRamp* out) { d3d8_gamma_get_ramp(out); }

D3d8Result set_palette(D3d8Device*, uint32_t stage, const uint32_t* entries) {
  if (stage > 3) return D3D8_E_INVALIDARG;
  uint32_t* palette = d3d8_palette_mut(stage);
  // Without entries the palette becomes the grey ramp, so it never keeps colours from an earlier
  // call.
  for (uint32_t i = 0; i < D3D8_PALETTE_ENTRIES; ++i) palette[i] = entries ? entries[i] : d3d8_grey_ramp(i);
  // Texels are converted when they are uploaded, so a texture already bound to this stage would go
  // on showing the old colours until it is uploaded again. Textures on other stages are left
  // alone.
  if (D3d8Resource* bound = d3d8_layer().stage_textures[stage]) d3d8_texture_reupload(bound);
  return D3D8_OK;
}

D3d8Result create_image_surface(D3d8Device*, uint32_t w, uint32_t h, uint32_t format, D3d8Surface** out) {
  return d3d8_create_image_surface(w, h, format, out);
}
D3d8Result create_cube_texture(D3d8Device*, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t,
                               D3d8Texture** out) {
  return d3d8_create_cube_texture(edge, levels, usage, format, out);
}
D3d8Result create_volume_texture(D3d8Device*, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage,
                                 uint32_t format, uint32_t, D3d8VolumeTexture** out) {
  return d3d8_create_volume_texture(w, h, d, levels, usage, format, out);
}

// The entries are matched to the members of D3d8DeviceOps by position alone. Neighbours with the
// same signature, such as get_render_target and get_depth_stencil, could be swapped without a
// compile error, so a change to the structure's order must be repeated here.
constexpr D3d8DeviceOps OPS{
    query_interface,         add_ref,           release,          not_implemented,      nothing,
    nothing,                 nothing,           nothing,          d3d8_op_present,      get_back_buffer,
    begin_scene,             end_scene,         d3d8_op_clear,    set_transform,        get_transform,
    set_render_state,        get_render_state,  set_stage_state,  get_stage_state,      d3d8_op_set_texture,
    get_texture,             set_stream_source, get_stream_source, set_indices,         get_indices,
    d3d8_op_draw_primitive,  d3d8_op_draw_indexed_primitive,  d3d8_op_draw_primitive_up,
    d3d8_op_draw_indexed_primitive_up,  create_texture,       create_vertex_buffer,  create_index_buffer,
    d3d8_op_create_render_target,  d3d8_op_create_depth_stencil,  d3d8_op_set_render_target,  get_render_target,
    get_depth_stencil,       set_viewport,      get_viewport,     set_material,         get_material,
    set_light,               get_light,         light_enable,     set_vertex_shader,    get_vertex_shader,
    set_vertex_shader_constant,  set_pixel_shader,  get_pixel_shader,  nothing,  set_gamma_ramp,
    get_gamma_ramp,          set_palette,       not_implemented,  not_implemented,      d3d8_op_present_quiet,
    create_image_surface,    create_cube_texture,  create_volume_texture,
};

// A creation that fails after Direct3D 11 objects exist gives them back, so the accessors do not
// answer a device the layer cannot use.
D3d8Result fail_creation(D3d8Result hr) {
  // Creation fails this way no later than the fixed-function step, before the state, combiner and
  // vertex program modules are prepared, so those need no release. It also comes here before
  // d3d8_ffp_init has run at all.
  d3d8_ffp_release();
  release_device_objects();
  st() = D3d8DeviceState{};
  return hr;
}

}  // namespace

// Wraps the text and its compile settings for the shader cache, which either finds the bytecode or
// has the compiler make it. The source only borrows the text's memory, so the string must outlive
// the call, which a reference parameter ensures.
D3d8Result d3d8_compile(const std::string& text, const char* name, const char* entry, const char* target,
                        uint32_t flags, std::vector<uint8_t>& code, std::string& error) {
  const ShaderSource src{text.c_str(), text.size(), name, entry, target, flags, 0, false};
  const int32_t hr = compile_shader_cached(shader_cache(), d3d11_hlsl_compiler(), src, code, error);
  // A success without bytecode is turned into a failure, so a caller that sees success can pass
  // the code on to create a shader.
  if (hr >= 0 && code.empty()) return D3D8_E_FAIL;
  return hr;
}

D3d8Result d3d8_dynamic_constant_buffer(uint32_t size, ID3D11Buffer** out) {
  D3D11_BUFFER_DESC d{};
  // Direct3D 11 accepts constant buffer sizes only in multiples of 16 bytes, so the structures
  // passed here have to be padded to that.
  d.ByteWidth = size;
  d.Usage = D3D11_USAGE_DYNAMIC;
  d.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Device* dev = d3d8_device();
  // Without a device the call fails and leaves the output pointer untouched.
  return dev ? dev->CreateBuffer(&d, nullptr, out) : D3D8_E_FAIL;
}

const D3d8DeviceOps* d3d8_device_ops() { return &OPS; }

// Both the parameters and the output pointer must be valid, as neither is checked. The output is
// written only on success, and it points at the device inside the layer, so each creation hands
// out the same address.
D3d8Result d3d8_device_create(void* focus, D3d8PresentParameters* pp, D3d8Device** out) {
  D3d8Layer& l = d3d8_layer();
  // A device that is still there is taken down first: its objects would otherwise be lost when
  // the state record is zeroed.
  if (l.state.device) teardown();
  l.state = D3d8DeviceState{};
  // The count starts at one for the caller, whose matching Release brings the teardown.
  l.device_refs.store(1);
  // This writes into the caller's structure: a missing window is replaced there by the focus
  // window.
  if (!pp->device_window) pp->device_window = focus;
  D3d8Result hr = create_swap_chain(*pp);
  if (FAILED(hr)) return fail_creation(hr);
  hr = create_backbuffer_views();
  if (FAILED(hr)) return fail_creation(hr);
  reset_state();
  // A new Direct3D 11 context has no viewport, and reset_state only filled in the record, so the
  // full-size one is set here.
  set_d3d11_viewport(0.0f, 0.0f, static_cast<float>(l.state.width), static_cast<float>(l.state.height), 0.0f, 1.0f);
  hr = d3d8_ffp_init();
  if (FAILED(hr)) {
    log_line("D3D8: Shader init failed: 0x%08lX", static_cast<unsigned long>(hr));
    return fail_creation(hr);
  }
  d3d8_states_init();
  hr = d3d8_combiner_init();
  // Combiners and vertex programs are optional: a failure is logged and creation goes on. Without
  // its constant buffer the combiner step returns 0 at each draw.
  if (FAILED(hr)) log_line("D3D8: Combiner init failed: 0x%08lX", static_cast<unsigned long>(hr));
  hr = d3d8_vsh_init();
  if (FAILED(hr)) log_line("D3D8: VSH init failed: 0x%08lX", static_cast<unsigned long>(hr));
  // Published only once nothing further can fail, so a failed creation has nothing to unpublish.
  d3d8_device_publish(&OPS);
  *out = &l.device;
  log_line("D3D8: Device created (%ux%u)", l.state.width, l.state.height);
  return D3D8_OK;
}
#endif
