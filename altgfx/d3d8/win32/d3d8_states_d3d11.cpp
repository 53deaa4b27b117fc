// Blend, depth-stencil, rasterizer and sampler state objects on Direct3D 11: made when their
// inputs change (the samplers at every draw) and bound before the draw.
#ifdef _WIN32
#include <cfloat>

#include "altgfx/d3d8/d3d8_states.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"
#include "runtime/log.h"

namespace {

// Turns the Direct3D 8 render states and texture-stage states into Direct3D 11 state objects and
// puts them on the device context. d3d8_states_prepare_draw is the entry for each draw: it runs
// the three update functions, which rebuild an object when its inputs are stale, then binds what
// exists and makes the samplers. The objects live in one shared D3d8StateObjects as untyped void*
// slots. The template here views a slot as a typed pointer reference, so creating or releasing an
// object writes to the slot itself. d3d8_states_release gives up the references the slots hold.
template <class T>
T*& as(void*& slot) {
  return reinterpret_cast<T*&>(slot);
}

void update_blend(D3d8StateObjects& s, const uint32_t* rs) {
  const uint32_t key = d3d8_blend_state_key(rs);
  // The key stands for the render states that feed the description, so an unchanged key keeps the
  // existing object and skips both the release and the creation.
  if (!d3d8_blend_stale(s, key)) return;
  s.blend_key = key;
  com_release(as<ID3D11BlendState>(s.blend));
  const BlendDesc b = d3d8_blend_desc(rs);
  D3D11_BLEND_DESC d{};
  // IndependentBlendEnable stays FALSE from the zeroed description, so Direct3D 11 applies entry 0
  // to every render target and the other seven entries are ignored.
  D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
  t.BlendEnable = b.enable ? TRUE : FALSE;
  t.SrcBlend = static_cast<D3D11_BLEND>(b.src);
  t.DestBlend = static_cast<D3D11_BLEND>(b.dst);
  t.BlendOp = static_cast<D3D11_BLEND_OP>(b.op);
  t.SrcBlendAlpha = static_cast<D3D11_BLEND>(b.src_alpha);
  t.DestBlendAlpha = static_cast<D3D11_BLEND>(b.dst_alpha);
  t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(b.op_alpha);
  t.RenderTargetWriteMask = static_cast<UINT8>(b.write_mask);
  const HRESULT hr = d3d8_device()->CreateBlendState(&d, &as<ID3D11BlendState>(s.blend));
  if (FAILED(hr)) {
    log_line("D3D8: CreateBlendState failed: 0x%08lX", static_cast<unsigned long>(hr));
    s.blend = nullptr;
  }
}

// Compares whole descriptions instead of a packed key, so the description is built on each call,
// before the staleness test.
void update_depth_stencil(D3d8StateObjects& s, const uint32_t* rs) {
  const DepthStencilDesc ds = d3d8_depth_stencil_desc(rs);
  if (!d3d8_depth_stencil_stale(s, ds)) return;
  com_release(as<ID3D11DepthStencilState>(s.depth_stencil));
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = ds.depth_enable ? TRUE : FALSE;
  d.DepthWriteMask = ds.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  d.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(ds.depth_func);
  d.StencilEnable = ds.stencil_enable ? TRUE : FALSE;
  d.StencilReadMask = static_cast<UINT8>(ds.read_mask);
  d.StencilWriteMask = static_cast<UINT8>(ds.write_mask);
  d.FrontFace = {static_cast<D3D11_STENCIL_OP>(ds.fail_op), static_cast<D3D11_STENCIL_OP>(ds.depth_fail_op),
                 static_cast<D3D11_STENCIL_OP>(ds.pass_op), static_cast<D3D11_COMPARISON_FUNC>(ds.stencil_func)};
  // Direct3D 11 has separate stencil operations for each facing; one set of inputs drives both, so
  // a triangle's winding does not change its stencil result.
  d.BackFace = d.FrontFace;
  const HRESULT hr = d3d8_device()->CreateDepthStencilState(&d, &as<ID3D11DepthStencilState>(s.depth_stencil));
  if (FAILED(hr)) {
    log_line("D3D8: CreateDepthStencilState failed: 0x%08lX", static_cast<unsigned long>(hr));
    s.depth_stencil = nullptr;
    return;
  }
  // Recorded after success, so the stored description matches the object in the slot; the failure
  // path returns before this line.
  s.depth_stencil_desc = ds;
}

void update_rasterizer(D3d8StateObjects& s, const uint32_t* rs) {
  const uint32_t key = d3d8_rasterizer_state_key(rs);
  if (!d3d8_rasterizer_stale(s, key)) return;
  s.rasterizer_key = key;
  com_release(as<ID3D11RasterizerState>(s.rasterizer));
  const D3d8RasterDesc r = d3d8_rasterizer_desc(rs);
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = static_cast<D3D11_FILL_MODE>(r.fill);
  d.CullMode = static_cast<D3D11_CULL_MODE>(r.cull);
  d.FrontCounterClockwise = FALSE;
  // The zeroed description would turn depth clipping off, so it has to be switched on explicitly.
  d.DepthClipEnable = TRUE;
  const HRESULT hr = d3d8_device()->CreateRasterizerState(&d, &as<ID3D11RasterizerState>(s.rasterizer));
  if (FAILED(hr)) {
    log_line("D3D8: CreateRasterizerState failed: 0x%08lX", static_cast<unsigned long>(hr));
    s.rasterizer = nullptr;
  }
}

// Rebuilds the sampler of stage k without a staleness test and binds it at once, unlike the update
// functions, which leave binding to the caller. Releasing the old sampler while it is still bound
// is allowed, because a Direct3D 11 context holds its own reference to what is bound.
void prepare_sampler(D3d8StateObjects& s, uint32_t k) {
  com_release(as<ID3D11SamplerState>(s.samplers[k]));
  const SamplerDesc sd = d3d8_sampler_desc(d3d8_stage_states(k));
  D3D11_SAMPLER_DESC d{};
  d.Filter = static_cast<D3D11_FILTER>(sd.filter);
  d.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(sd.address_u);
  d.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(sd.address_v);
  d.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(sd.address_w);
  d.MaxAnisotropy = sd.max_anisotropy;
  d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  d.MinLOD = 0.0f;
  // With MinLOD 0 and this upper limit the sampler does not clamp the mip level; a zero left here
  // would hold sampling to the most detailed level.
  d.MaxLOD = FLT_MAX;
  ID3D11SamplerState* sampler = nullptr;
  if (SUCCEEDED(d3d8_device()->CreateSamplerState(&d, &sampler))) {
    s.samplers[k] = sampler;
    d3d8_context()->PSSetSamplers(k, 1, &sampler);
  }
}

}  // namespace

// prepare_sampler casts filter and address values straight to the Direct3D 11 enums with no
// translation table, so the numbers on both sides must agree. A mismatch in one of these four
// stops the build.
static_assert(uint32_t(d3d::FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT) == uint32_t(D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT) &&
              uint32_t(d3d::FILTER_MIN_LINEAR_MAG_MIP_POINT) == uint32_t(D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT) &&
              uint32_t(d3d::FILTER_MIN_MAG_MIP_LINEAR) == uint32_t(D3D11_FILTER_MIN_MAG_MIP_LINEAR) &&
              uint32_t(d3d::ADDR_MIRROR_ONCE) == uint32_t(D3D11_TEXTURE_ADDRESS_MIRROR_ONCE));

D3d8Result d3d8_states_init() { return D3D8_OK; }

void d3d8_states_prepare_draw() {
  const uint32_t* rs = d3d8_render_states();
  ID3D11DeviceContext* ctx = d3d8_context();
  if (!rs || !ctx) return;
  D3d8StateObjects& s = d3d8_state_objects();
  update_blend(s, rs);
  update_depth_stencil(s, rs);
  update_rasterizer(s, rs);
  const float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The blend factor has an effect just for blend modes that refer to it; the all-ones mask lets
  // every sample be written. With a null slot the call is skipped, so the context keeps its
  // previous blend state.
  if (s.blend) ctx->OMSetBlendState(as<ID3D11BlendState>(s.blend), factor, 0xFFFFFFFFu);
  // The stencil reference is an argument of the bind call and not part of the state object, so a
  // new STENCILREF takes effect at the next draw without a rebuild.
  if (s.depth_stencil) ctx->OMSetDepthStencilState(as<ID3D11DepthStencilState>(s.depth_stencil), rs[d3d8rs::STENCILREF]);
  if (s.rasterizer) ctx->RSSetState(as<ID3D11RasterizerState>(s.rasterizer));
  for (uint32_t k = 0; k < 4; ++k) prepare_sampler(s, k);
}

void d3d8_states_release() {
  D3d8StateObjects& s = d3d8_state_objects();
  com_release(as<ID3D11BlendState>(s.blend));
  com_release(as<ID3D11DepthStencilState>(s.depth_stencil));
  com_release(as<ID3D11RasterizerState>(s.rasterizer));
  for (void*& sampler : s.samplers) com_release(as<ID3D11SamplerState>(sampler));
  // Zeroing the keys along with the slots keeps them from describing objects that have been
  // released.
  s.blend_key = s.rasterizer_key = 0;
}
#endif
