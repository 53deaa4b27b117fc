// Direct3D 8-style present, draws and render targets on Direct3D 11: Present with its
// statistics line and message pump, the four draws with their preparation and the shared
// dynamic vertex buffer, Clear, SetTexture, SetRenderTarget and the creation of render targets
// and depth-stencil surfaces with their multisample fall-back.
#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_draw.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/platform.h"
#include "platform/win32/com_release.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"

namespace {

// Both shorthands reach the one layer object that all the operations here share: the device state,
// the bound surfaces, stream and indices, the dynamic vertex buffer and the draw statistics.
// Nothing is cached between calls, so a change made by one operation is seen by the next.
D3d8Layer& layer() { return d3d8_layer(); }

D3d8DeviceState& st() { return d3d8_layer().state; }

// Every pending message of the calling thread's windows; WM_QUIT ends the process.
void pump_messages() {
  MSG msg;
  // PeekMessageA returns at once when the queue is empty, so a frame never waits here for input. A
  // null window handle also lets thread messages through, which is how WM_QUIT arrives.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) runtime_exit_process("window");
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Runs before each of the four draws, after their arguments have been checked. The fixed-function
// part goes first, so whatever the combiner and state steps bind to the same slots replaces what
// it bound. The topology is the D3D11 value from d3d8_topology, not the D3D8 primitive type.
void prepare_draw(uint32_t topology) {
  d3d8_ffp_prepare_draw(st().vertex_shader);
  d3d8_combiner_prepare_draw();
  d3d8_states_prepare_draw();
  st().context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
}

// Puts the stream recorded in the layer back into slot 0 after a draw from user memory has taken
// the slot over. With no stream recorded, the slot is left as that draw set it.
void rebind_stream() {
  D3d8Layer& l = layer();
  if (!l.stream_buffer) return;
  ID3D11Buffer* b = l.stream_buffer->buffer;
  const UINT stride = l.stream_stride, offset = 0;
  st().context->IASetVertexBuffers(0, 1, &b, &stride, &offset);
}

// The index counterpart of rebind_stream. The index width comes from the buffer's own format:
// D3D8_INDEX32 means 32-bit indices, anything else 16-bit.
void rebind_indices() {
  D3d8Layer& l = layer();
  if (!l.index_buffer) return;
  st().context->IASetIndexBuffer(l.index_buffer->buffer, l.index_buffer->index_format == D3D8_INDEX32
                                                             ? DXGI_FORMAT_R32_UINT
                                                             : DXGI_FORMAT_R16_UINT,
                                 0);
}

// Appends a block to the dynamic vertex buffer; the offset it was written at, or D3D8_NO_OFFSET.
uint32_t dynamic_vb_append(const void* data, uint32_t size) {
  D3d8Layer& l = layer();
  // The buffer is created on first use, and a failed creation is tried again at the next append.
  // Dynamic usage with CPU write access is what allows the Map calls below.
  if (!l.dynamic_vb) {
    D3D11_BUFFER_DESC d{};
    d.ByteWidth = D3D8_DYNAMIC_VB_BYTES;
    d.Usage = D3D11_USAGE_DYNAMIC;
    d.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(st().device->CreateBuffer(&d, nullptr, &l.dynamic_vb))) return D3D8_NO_OFFSET;
  }
  // The placement yields three things: where this block goes, whether the buffer has to start
  // afresh, and where the following block may begin.
  const DynamicPlacement p = d3d8_dynamic_vb_place(l.dynamic_vb_offset, size);
  if (p.offset == D3D8_NO_OFFSET) return D3D8_NO_OFFSET;
  D3D11_MAPPED_SUBRESOURCE m{};
  // WRITE_NO_OVERWRITE promises the driver that bytes already handed to earlier draws stay
  // untouched, so it need not wait for the GPU. That holds only while blocks never overlap.
  // WRITE_DISCARD supplies fresh memory, so old offsets no longer matter.
  if (FAILED(st().context->Map(l.dynamic_vb, 0, p.discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0,
                               &m)))
    return D3D8_NO_OFFSET;
  std::memcpy(static_cast<uint8_t*>(m.pData) + p.offset, data, size);
  st().context->Unmap(l.dynamic_vb, 0);
  // The position advances only after the copy, so a failed Map leaves it where it was.
  l.dynamic_vb_offset = p.next;
  return p.offset;
}

// Immutable buffers take their contents at creation and cannot be written later, so each call
// makes a new one. The caller owns the result and must release it; on null, hr holds the reason.
ID3D11Buffer* immutable_buffer(const void* data, uint32_t size, UINT bind, HRESULT& hr) {
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = size;
  d.Usage = D3D11_USAGE_IMMUTABLE;
  d.BindFlags = bind;
  const D3D11_SUBRESOURCE_DATA init{data, 0, 0};
  ID3D11Buffer* b = nullptr;
  hr = st().device->CreateBuffer(&d, &init, &b);
  return SUCCEEDED(hr) ? b : nullptr;
}

// The device's answer on how many quality levels a sample count has for a format.
struct MsaaQuery {
  DXGI_FORMAT format;
};
// Callback for d3d8_choose_samples, with ctx pointing to an MsaaQuery. Both tests are needed,
// because CheckMultisampleQualityLevels can succeed and still report zero levels for an
// unsupported count.
bool answers(uint32_t count, void* ctx) {
  UINT levels = 0;
  const auto* q = static_cast<const MsaaQuery*>(ctx);
  return SUCCEEDED(st().device->CheckMultisampleQualityLevels(q->format, count, &levels)) && levels > 0;
}

// A render-target or depth surface: one level, the sample count chosen, the binding given.
D3d8Result create_target(uint32_t w, uint32_t h, DXGI_FORMAT dxgi, uint32_t multisample, UINT bind,
                         const char* fallback_line, ID3D11Texture2D** tex) {
  // Single-sampled requests skip the query. Otherwise the chosen count may differ from the one
  // asked for: if 8 is requested and 4 is chosen, the line logs 8 and 4 and the texture gets 4.
  uint32_t samples = d3d8_sample_count(multisample);
  if (samples > 1) {
    MsaaQuery q{dxgi};
    const SampleChoice c = d3d8_choose_samples(samples, &answers, &q);
    if (c.fell_back)
      log_line(fallback_line, static_cast<unsigned long>(samples), static_cast<unsigned long>(c.count));
    samples = c.count;
  }
  D3D11_TEXTURE2D_DESC d{};
  d.Width = w;
  d.Height = h;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = dxgi;
  // Quality 0 is valid for any count with at least one quality level, which is what the callback
  // checks.
  d.SampleDesc = {samples, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  return st().device ? st().device->CreateTexture2D(&d, nullptr, tex) : D3D8_E_FAIL;
}

}  // namespace

D3d8Result d3d8_present_frame() {
  D3d8DeviceState& s = st();
  // Gamma has to be applied to the back buffer before Present shows it, and is undone afterwards
  // so that it does not carry over into later drawing.
  const D3d8Result g = d3d8_gamma_apply(s.backbuffer_rtv);
  if (g < 0) {
    log_line("D3D8: Gamma presentation failed: 0x%08lX", static_cast<unsigned long>(g));
    return g;
  }
  // A sync interval of 1 ties the present to the next vertical blank, which paces the caller to
  // the display.
  const HRESULT hr = s.swap_chain ? s.swap_chain->Present(1, 0) : D3D8_E_FAIL;
  d3d8_gamma_restore(s.backbuffer_rtv);
  return hr;
}

D3d8Result d3d8_op_present(D3d8Device*, const void*, const void*, void*, const void*) {
  std::string line;
  // Nanoseconds become milliseconds, cut to 32 bits, so the value wraps after about 49.7 days. The
  // line is logged only when the statistics function reports that it has one.
  if (d3d8_present_statistics(static_cast<uint32_t>(plat::clock_ns() / 1000000), line)) log_line("%s", line.c_str());
  pump_messages();
  const D3d8Result r = d3d8_present_frame();
  // The hook runs even when presenting failed; the result is kept first and returned afterwards.
  present_hook();
  return r;
}

// Presents without the statistics line and without the present hook, but still pumps messages so
// that the windows stay responsive.
D3d8Result d3d8_op_present_quiet(D3d8Device*) {
  pump_messages();
  return d3d8_present_frame();
}

D3d8Result d3d8_op_clear(D3d8Device*, uint32_t, const D3d8Rect*, uint32_t flags, uint32_t colour, float z,
                         uint32_t stencil) {
  D3d8Layer& l = layer();
  ++l.stats.clears;
  if (!l.state.context) return D3D8_OK;
  // A null surface in the layer means the device's own back buffer or depth buffer, the same
  // convention that d3d8_op_set_render_target leaves behind.
  ID3D11RenderTargetView* rtv = l.render_target ? l.render_target->rtv : l.state.backbuffer_rtv;
  ID3D11DepthStencilView* dsv = l.depth_stencil ? l.depth_stencil->dsv : l.state.depth_dsv;
  if ((flags & D3D8_CLEAR_TARGET) && rtv) {
    // The colour is packed as ARGB with alpha in the top byte, while D3D11 wants RGBA floats. For
    // example 0x80FF0000 becomes {1.0, 0.0, 0.0, 0.502}.
    const float c[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                        static_cast<float>(colour >> 24) / 255.0f};
    l.state.context->ClearRenderTargetView(rtv, c);
  }
  // Depth and stencil share one view, so a single call clears either or both. The stencil value is
  // cut to its low 8 bits, the width D3D11 accepts.
  if ((flags & (D3D8_CLEAR_ZBUFFER | D3D8_CLEAR_STENCIL)) && dsv) {
    UINT which = 0;
    if (flags & D3D8_CLEAR_ZBUFFER) which |= D3D11_CLEAR_DEPTH;
    if (flags & D3D8_CLEAR_STENCIL) which |= D3D11_CLEAR_STENCIL;
    l.state.context->ClearDepthStencilView(dsv, which, z, static_cast<UINT8>(stencil & 0xFF));
  }
  return D3D8_OK;
}

D3d8Result d3d8_op_set_texture(D3d8Device*, uint32_t stage, D3d8Resource* texture) {
  D3d8Layer& l = layer();
  ++l.stats.textures;
  // Stages 0 to 3 exist. The check must come before the arrays below are indexed, though a
  // rejected call has already been counted.
  if (stage > 3) return D3D8_E_INVALIDARG;
  l.stage_textures[stage] = texture;
  // This is a reference into the stored stage states, so the assignments below change the state
  // that later draws see.
  uint32_t& colour_op = l.state.stage_states[stage][d3d8tss::COLOROP];
  if (texture) {
    ID3D11ShaderResourceView* srv = d3d8_texture_srv(texture);
    // A palettized texture takes the palette whose index equals the stage number. This comes after
    // the view has been fetched.
    if (d3d8_texture_format(texture) == D3D8_FORMAT_PALETTIZED) d3d8_texture_set_palette_index(texture, stage);
    if (srv && l.state.context) l.state.context->PSSetShaderResources(stage, 1, &srv);
    // Binding a texture switches a disabled stage on with MODULATE; an operation the caller has
    // already chosen is kept. Unbinding sets DISABLE, so binding again after that always starts
    // from MODULATE.
    if (colour_op == d3d8tss::OP_DISABLE) colour_op = d3d8tss::OP_MODULATE;
  } else {
    ID3D11ShaderResourceView* none = nullptr;
    if (l.state.context) l.state.context->PSSetShaderResources(stage, 1, &none);
    colour_op = d3d8tss::OP_DISABLE;
  }
  return D3D8_OK;
}

// The caller gives a primitive count, but Draw wants a vertex count, so d3d8_topology converts it.
// A result of zero means there is nothing that can be drawn and is refused before any state is
// touched.
D3d8Result d3d8_op_draw_primitive(D3d8Device*, uint32_t type, uint32_t start, uint32_t count) {
  ++layer().stats.draws;
  const D3d8Topology t = d3d8_topology(type, count);
  if (t.count == 0) return D3D8_E_INVALIDARG;
  if (!st().context) return D3D8_E_FAIL;
  prepare_draw(t.topology);
  st().context->Draw(t.count, start);
  return D3D8_OK;
}

D3d8Result d3d8_op_draw_indexed_primitive(D3d8Device*, uint32_t type, uint32_t, uint32_t, uint32_t start,
                                          uint32_t count) {
  ++layer().stats.draws;
  const D3d8Topology t = d3d8_topology(type, count);
  if (t.count == 0) return D3D8_E_INVALIDARG;
  if (!st().context) return D3D8_E_FAIL;
  prepare_draw(t.topology);
  // The GPU adds the base vertex index to each index it reads: with a base of 100, index 3 fetches
  // vertex 103. The start value counts indices, not bytes.
  st().context->DrawIndexed(t.count, start, static_cast<INT>(layer().base_vertex_index));
  return D3D8_OK;
}

D3d8Result d3d8_op_draw_primitive_up(D3d8Device*, uint32_t type, uint32_t count, const void* data, uint32_t stride) {
  ++layer().stats.draws;
  const D3d8Topology t = d3d8_topology(type, count);
  if (!data || stride == 0 || t.count == 0) return D3D8_E_INVALIDARG;
  if (!st().context) return D3D8_E_FAIL;
  const uint8_t* vertices = static_cast<const uint8_t*>(data);
  // D3D11 has no fan or quad topology, so these vertices are rewritten into the layer's reusable
  // scratch array. The append below copies t.count vertices from it, so it must hold at least that
  // many.
  if (type == D3D8_TRIANGLEFAN || type == D3D8_QUADLIST) {
    std::vector<uint8_t>& rewritten = layer().rewritten;
    if (!d3d8_expand_fans_quads(type, count, vertices, stride, rewritten)) return D3D8_E_OUTOFMEMORY;
    vertices = rewritten.data();
  }
  // The product is formed in 64 bits so that a large count cannot wrap and pass the size test:
  // 70000 vertices of 65536 bytes would exceed 32 bits. Blocks larger than the whole buffer are
  // refused without trying to place them.
  const uint64_t bytes = uint64_t{t.count} * stride;
  const uint32_t offset = bytes > D3D8_DYNAMIC_VB_BYTES ? D3D8_NO_OFFSET
                                                        : dynamic_vb_append(vertices, static_cast<uint32_t>(bytes));
  if (offset == D3D8_NO_OFFSET) return D3D8_E_OUTOFMEMORY;
  ID3D11Buffer* vb = layer().dynamic_vb;
  const UINT s = stride, o = offset;
  // The block's position is given as a byte offset of the binding, and the draw starts at vertex
  // 0. The offset therefore need not be a multiple of the stride.
  st().context->IASetVertexBuffers(0, 1, &vb, &s, &o);
  prepare_draw(t.topology);
  st().context->Draw(t.count, 0);
  rebind_stream();
  return D3D8_OK;
}

D3d8Result d3d8_op_draw_indexed_primitive_up(D3d8Device*, uint32_t type, uint32_t, uint32_t vertices, uint32_t count,
                                             const void* indices, uint32_t index_format, const void* data,
                                             uint32_t stride) {
  ++layer().stats.draws;
  const D3d8Topology t = d3d8_topology(type, count);
  if (!data || !indices || stride == 0 || t.count == 0) return D3D8_E_INVALIDARG;
  if (!st().device) return D3D8_E_FAIL;
  HRESULT hr = D3D8_OK;
  // Vertices and indices go into temporary buffers that live for this one draw. The failure code
  // of whichever creation fails is passed back to the caller.
  ID3D11Buffer* vb = immutable_buffer(data, vertices * stride, D3D11_BIND_VERTEX_BUFFER, hr);
  if (!vb) return hr;
  const bool wide = index_format == D3D8_INDEX32;
  // The size follows from the converted index count: 6 indices take 12 bytes as 16-bit and 24
  // bytes as 32-bit values.
  ID3D11Buffer* ib = immutable_buffer(indices, t.count * (wide ? 4u : 2u), D3D11_BIND_INDEX_BUFFER, hr);
  if (!ib) {
    com_release(vb);
    return hr;
  }
  const UINT s = stride, o = 0;
  st().context->IASetVertexBuffers(0, 1, &vb, &s, &o);
  st().context->IASetIndexBuffer(ib, wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT, 0);
  prepare_draw(t.topology);
  st().context->DrawIndexed(t.count, 0, 0);
  // The context keeps its own references to bound buffers, so these can be let go straight after
  // the draw is recorded.
  com_release(vb);
  com_release(ib);
  // Both bindings were replaced above, so both are restored; otherwise the next ordinary indexed
  // draw would read the temporary data.
  rebind_stream();
  rebind_indices();
  return D3D8_OK;
}

void d3d8_release_dynamic_vb() {
  com_release(layer().dynamic_vb);
  // An offset has meaning only within the buffer it was counted in, so it goes back to zero
  // together with the buffer.
  layer().dynamic_vb_offset = 0;
}

D3d8Result d3d8_op_create_render_target(D3d8Device*, uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                        int32_t, D3d8Surface** out) {
  if (!out || w == 0 || h == 0) return D3D8_E_INVALIDARG;
  const DXGI_FORMAT dxgi = static_cast<DXGI_FORMAT>(d3d8_format_to_dxgi(format));
  ID3D11Texture2D* tex = nullptr;
  // The shader-resource binding lets the finished target be sampled as a texture later.
  const HRESULT hr = create_target(w, h, dxgi, multisample, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                   "D3D8: MSAA %lu unsupported, falling back to %lu samples", &tex);
  if (FAILED(hr)) {
    log_line("D3D8: CreateRenderTarget failed: 0x%08lX (fmt=0x%X %ux%u)", static_cast<unsigned long>(hr), format, w, h);
    return hr;
  }
  *out = d3d8_wrap_surface(tex, 0, 0, w, h, format, 0, D3D8_USAGE_RENDERTARGET, multisample, nullptr, 0);
  // Drops this function's own reference whether or not the wrapper could be made.
  com_release(tex);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}

D3d8Result d3d8_op_create_depth_stencil(D3d8Device*, uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                        D3d8Surface** out) {
  if (!out || w == 0 || h == 0) return D3D8_E_INVALIDARG;
  // Kept for the failure message, because the fall-back below may change the format while the log
  // should show what was asked for.
  const uint32_t caller_format = format;
  DXGI_FORMAT dxgi = static_cast<DXGI_FORMAT>(d3d8_format_to_dxgi(format));
  // D3D11 cannot bind R16_FLOAT as depth. Both variables change together, so the surface is
  // recorded with the D16 format that its texture really has.
  if (dxgi == DXGI_FORMAT_R16_FLOAT) {
    log_line("D3D8: F16 depth surface falling back to D16");
    format = D3D8_FORMAT_D16;
    dxgi = DXGI_FORMAT_D16_UNORM;
  }
  ID3D11Texture2D* tex = nullptr;
  const HRESULT hr = create_target(w, h, dxgi, multisample, D3D11_BIND_DEPTH_STENCIL,
                                   "D3D8: depth MSAA %lu unsupported, fallback %lu samples", &tex);
  if (FAILED(hr)) {
    log_line("D3D8: CreateDepthStencilSurface failed: 0x%08lX (fmt=0x%X)", static_cast<unsigned long>(hr), caller_format);
    return hr;
  }
  *out = d3d8_wrap_surface(tex, 0, 0, w, h, format, 0, D3D8_USAGE_DEPTHSTENCIL, multisample, nullptr, 0);
  com_release(tex);
  return *out ? D3D8_OK : D3D8_E_OUTOFMEMORY;
}

D3d8Result d3d8_op_set_render_target(D3d8Device*, D3d8Surface* target, D3d8Surface* depth) {
  D3d8Layer& l = layer();
  // The surfaces held so far are let go only after the new ones are taken: setting the surface
  // the device already holds (its only reference) must not free it on the way.
  D3d8Surface* held_target = l.render_target;
  D3d8Surface* held_depth = l.depth_stencil;
  // Starting from null gives the default meaning: unless a surface is accepted below, the layer
  // stands for the device's own back buffer and depth buffer.
  l.render_target = l.depth_stencil = nullptr;
  // Called on both ways out, so the references held before the call are dropped exactly once.
  auto let_go = [&] {
    if (held_target) ops_of(held_target)->Release(held_target);
    if (held_depth) ops_of(held_depth)->Release(held_depth);
  };
  ID3D11RenderTargetView* rtv = l.state.backbuffer_rtv;
  if (target) {
    // A target without a render-target view fails the call, whereas a depth surface without a
    // depth view is only logged and the device's own depth view is used in its place.
    if (!target->rtv) {
      let_go();
      log_line("D3D8: SetRenderTarget on non-renderable surface");
      return D3D8_E_INVALIDARG;
    }
    l.render_target = target;
    // With a surface already held by the layer alone, the count goes from 1 to 2 here and back to
    // 1 in let_go, never through zero.
    d3d8_resource_add_ref(target);
    rtv = target->rtv;
  }
  ID3D11DepthStencilView* dsv = l.state.depth_dsv;
  if (depth) {
    if (depth->dsv) {
      l.depth_stencil = depth;
      d3d8_resource_add_ref(depth);
      dsv = depth->dsv;
    } else {
      log_line("D3D8: SetRenderTarget with non-depth stencil surface");
    }
  }
  let_go();
  if (l.state.context) l.state.context->OMSetRenderTargets(1, &rtv, dsv);
  return D3D8_OK;
}
#endif
