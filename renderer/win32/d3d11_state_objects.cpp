// The blend, depth-stencil and sampler state objects, cached by their keys.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- state objects

template <class T, class Make>
T* cached(Backend& b, StateCache& c, const StateKey& k, Make make) {
  // On a hit `make` is never run. The cast from void* holds because each StateCache is used with
  // one T here: b.blend, b.depth_stencil and b.sampler.
  if (void* o = state_cache_lookup(c, k)) return static_cast<T*>(o);
  T* made = make();
  // A failed creation (null) is not cached, so the next call with that key tries again.
  if (made) release_later(b.deferred, state_cache_insert(c, k, made));
  return made;
}

// The description also depends on b.switches, which blend_key is not passed.
ID3D11BlendState* blend_state_for(Backend& b, const RenderState& s, bool texture_target) {
  return cached<ID3D11BlendState>(b, b.blend, blend_key(s, texture_target), [&]() -> ID3D11BlendState* {
    const BlendDesc d = blend_desc_for(s, b.switches, texture_target);
    D3D11_BLEND_DESC bd{};
    // IndependentBlendEnable stays 0, so Direct3D applies slot 0 to every bound target.
    auto& rt = bd.RenderTarget[0];
    rt.BlendEnable = d.enable;
    // Plain casts with no translation: blend_desc_for must already give Direct3D's own enum
    // values.
    rt.SrcBlend = D3D11_BLEND(d.src), rt.DestBlend = D3D11_BLEND(d.dst), rt.BlendOp = D3D11_BLEND_OP(d.op);
    rt.SrcBlendAlpha = D3D11_BLEND(d.src_alpha), rt.DestBlendAlpha = D3D11_BLEND(d.dst_alpha);
    rt.BlendOpAlpha = D3D11_BLEND_OP(d.op_alpha);
    rt.RenderTargetWriteMask = UINT8(d.write_mask);
    // Stays null if creation fails, which is how `cached` learns of it.
    ID3D11BlendState* o = nullptr;
    b.device->CreateBlendState(&bd, &o);
    return o;
  });
}

ID3D11DepthStencilState* depth_stencil_state_for(Backend& b, const RenderState& s, bool bound) {
  return cached<ID3D11DepthStencilState>(b, b.depth_stencil, depth_stencil_key(s, bound), [&]() {
    const DepthStencilDesc d = depth_stencil_desc_for(s, bound, b.switches);
    D3D11_DEPTH_STENCIL_DESC dd{};
    dd.DepthEnable = d.depth_enable;
    // Direct3D also skips depth writes when DepthEnable is 0, whatever this mask says.
    dd.DepthWriteMask = d.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    dd.DepthFunc = D3D11_COMPARISON_FUNC(d.depth_func);
    dd.StencilEnable = d.stencil_enable;
    // Only the low 8 bits survive: 0xFFFFFFFF becomes 0xFF.
    dd.StencilReadMask = UINT8(d.read_mask);
    dd.StencilWriteMask = UINT8(d.write_mask);
    D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP(d.fail_op), D3D11_STENCIL_OP(d.depth_fail_op),
                                    D3D11_STENCIL_OP(d.pass_op), D3D11_COMPARISON_FUNC(d.stencil_func)};
    // One description serves both faces, so winding never changes the stencil result.
    dd.FrontFace = dd.BackFace = face;
    ID3D11DepthStencilState* o = nullptr;
    b.device->CreateDepthStencilState(&dd, &o);
    return o;
  });
}

ID3D11SamplerState* sampler_for(Backend& b, const StageDesc& t) {
  // The 1 must match the one given to sampler_desc_for, or the key would describe another sampler.
  return cached<ID3D11SamplerState>(b, b.sampler, sampler_key(t, 1), [&]() {
    const SamplerDesc d = sampler_desc_for(t, 1);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER(d.filter);
    sd.AddressU = D3D11_TEXTURE_ADDRESS_MODE(d.address_u);
    sd.AddressV = D3D11_TEXTURE_ADDRESS_MODE(d.address_v);
    sd.AddressW = D3D11_TEXTURE_ADDRESS_MODE(d.address_w);
    sd.MaxAnisotropy = d.max_anisotropy;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // Left at the zeroed 0, this would clamp sampling to the most detailed mip level.
    sd.MaxLOD = FLT_MAX;
    ID3D11SamplerState* o = nullptr;
    b.device->CreateSamplerState(&sd, &o);
    return o;
  });
}

}  // namespace d3d11_backend_detail
#endif
