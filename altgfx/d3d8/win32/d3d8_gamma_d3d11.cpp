// Gamma ramp pass on Direct3D 11: before a present the back buffer is copied and drawn through
// the ramp back into itself (recorded on a deferred context, so the title's bindings on the
// immediate context stay as they were); after the present the uncorrected copy goes back.
#ifdef _WIN32
#include <d3dcompiler.h>

#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"

namespace {

// The state keeps its COM pointers as void*. This views such a slot as a typed pointer by
// reference, so &as<T>(slot) can serve as a Create call's out parameter and com_release can work
// on the slot itself.
template <class T>
T*& as(void*& slot) {
  return reinterpret_cast<T*&>(slot);
}

// Drops the whole pass at once. The tests of g.deferred and g.copy elsewhere treat a null slot as
// "build it again", so after this call the next apply starts from nothing.
void release_pass(D3d8GammaState& g) {
  com_release(as<ID3D11ShaderResourceView>(g.copy_view));
  com_release(as<ID3D11Texture2D>(g.copy));
  com_release(as<ID3D11Buffer>(g.constants));
  com_release(as<ID3D11VertexShader>(g.vs));
  com_release(as<ID3D11PixelShader>(g.ps));
  com_release(as<ID3D11DeviceContext>(g.deferred));
}

HRESULT create_pipeline(D3d8GammaState& g) {
  // The deferred context is created last and a failure releases everything, so a non-null
  // g.deferred means the shaders and the constant buffer exist too. Keep it last if a step is
  // added.
  if (g.deferred) return D3D8_OK;
  ID3D11Device* dev = d3d8_device();
  std::vector<uint8_t> vs_code, ps_code;
  std::string error;
  const std::string source(D3D8_GAMMA_SOURCE);
  HRESULT hr = d3d8_compile(source, "gamma", "vs", "vs_4_0", 0, vs_code, error);
  if (SUCCEEDED(hr)) hr = d3d8_compile(source, "gamma", "ps", "ps_4_0", 0, ps_code, error);
  if (SUCCEEDED(hr)) hr = dev->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &as<ID3D11VertexShader>(g.vs));
  if (SUCCEEDED(hr)) hr = dev->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &as<ID3D11PixelShader>(g.ps));
  if (SUCCEEDED(hr)) {
    D3D11_BUFFER_DESC d{};
    // Room for the ramp array in d3d8_gamma_apply: 256 entries * 4 floats * 4 bytes = 4096.
    d.ByteWidth = 4096;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    hr = dev->CreateBuffer(&d, nullptr, &as<ID3D11Buffer>(g.constants));
  }
  if (SUCCEEDED(hr)) hr = dev->CreateDeferredContext(0, &as<ID3D11DeviceContext>(g.deferred));
  if (FAILED(hr)) release_pass(g);
  return hr;
}

}  // namespace

D3d8Result d3d8_gamma_apply(ID3D11RenderTargetView* view) {
  D3d8GammaState& g = d3d8_gamma_state();
  // Still applied means no restore has run since the last apply. Going on would copy the corrected
  // image and put it through the ramp a second time.
  if (g.applied) return D3D8_E_UNEXPECTED;
  // Nothing to correct. FAILED does not catch 1, yet it differs from D3D8_OK, so the caller can
  // tell that nothing was drawn.
  if (!g.non_identity) return 1;
  ID3D11DeviceContext* ctx = d3d8_context();
  if (!d3d8_device() || !ctx || !view) return D3D8_E_INVALIDARG;
  HRESULT hr = create_pipeline(g);
  if (FAILED(hr)) return hr;
  ID3D11Resource* resource = nullptr;
  view->GetResource(&resource);
  ID3D11Texture2D* back = static_cast<ID3D11Texture2D*>(resource);
  D3D11_TEXTURE2D_DESC bd{};
  back->GetDesc(&bd);
  if (bd.SampleDesc.Count != 1) {
    com_release(resource);
    return D3D8_E_NOTIMPL;
  }
  if (g.copy) {
    D3D11_TEXTURE2D_DESC cd{};
    as<ID3D11Texture2D>(g.copy)->GetDesc(&cd);
    // CopyResource needs matching dimensions and compatible formats, so a back buffer of another
    // size or format, say after 640x480 became 800x600, forces a new copy texture.
    if (cd.Width != bd.Width || cd.Height != bd.Height || cd.Format != bd.Format) {
      com_release(as<ID3D11ShaderResourceView>(g.copy_view));
      com_release(as<ID3D11Texture2D>(g.copy));
    }
  }
  if (!g.copy || !g.copy_view) {
    // Starting from the back buffer's own description keeps level and array counts equal for
    // CopyResource. The four fields below are replaced because the copy is only sampled and
    // copied.
    D3D11_TEXTURE2D_DESC cd = bd;
    cd.Usage = D3D11_USAGE_DEFAULT;
    cd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    cd.CPUAccessFlags = 0;
    cd.MiscFlags = 0;
    hr = d3d8_device()->CreateTexture2D(&cd, nullptr, &as<ID3D11Texture2D>(g.copy));
    if (SUCCEEDED(hr))
      hr = d3d8_device()->CreateShaderResourceView(as<ID3D11Texture2D>(g.copy), nullptr,
                                                   &as<ID3D11ShaderResourceView>(g.copy_view));
    if (FAILED(hr)) {
      com_release(resource);
      release_pass(g);
      return hr;
    }
  }
  static float ramp[256][4];
  d3d8_gamma_constants(g.ramp, ramp);
  ctx->UpdateSubresource(as<ID3D11Buffer>(g.constants), 0, nullptr, ramp, 0, 0);
  auto* dc = as<ID3D11DeviceContext>(g.deferred);
  // Must be recorded before the draw: the shader reads the copy while the back buffer is the
  // target, as one texture cannot be both at once.
  dc->CopyResource(as<ID3D11Texture2D>(g.copy), back);
  const D3D11_VIEWPORT vp{0.0f, 0.0f, static_cast<float>(bd.Width), static_cast<float>(bd.Height), 0.0f, 1.0f};
  dc->RSSetViewports(1, &vp);
  dc->OMSetRenderTargets(1, &view, nullptr);
  dc->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  dc->VSSetShader(as<ID3D11VertexShader>(g.vs), nullptr, 0);
  dc->PSSetShader(as<ID3D11PixelShader>(g.ps), nullptr, 0);
  ID3D11Buffer* cb = as<ID3D11Buffer>(g.constants);
  dc->PSSetConstantBuffers(0, 1, &cb);
  ID3D11ShaderResourceView* srv = as<ID3D11ShaderResourceView>(g.copy_view);
  dc->PSSetShaderResources(0, 1, &srv);
  // No vertex buffer or input layout is bound; the vertex shader has to produce the three
  // positions by itself.
  dc->Draw(3, 0);
  ID3D11CommandList* list = nullptr;
  // FALSE leaves the deferred context with cleared state, which is why viewport, target, shaders
  // and resources are bound anew on each apply.
  hr = dc->FinishCommandList(FALSE, &list);
  com_release(resource);
  if (FAILED(hr)) {
    release_pass(g);
    return hr;
  }
  // TRUE saves the immediate context's state and puts it back after the list has run; with FALSE
  // the title's bindings would be lost.
  ctx->ExecuteCommandList(list, TRUE);
  com_release(list);
  g.applied = true;
  return D3D8_OK;
}

void d3d8_gamma_restore(ID3D11RenderTargetView* view) {
  D3d8GammaState& g = d3d8_gamma_state();
  if (!g.applied) return;
  // Cleared before the checks, so the next apply is accepted even when the copy back cannot be
  // made.
  g.applied = false;
  if (!view || !g.copy || !d3d8_context()) return;
  ID3D11Resource* resource = nullptr;
  view->GetResource(&resource);
  d3d8_context()->CopyResource(resource, as<ID3D11Texture2D>(g.copy));
  com_release(resource);
}

void d3d8_gamma_reset() {
  D3d8GammaState& g = d3d8_gamma_state();
  release_pass(g);
  g.ramp_set = g.non_identity = g.applied = false;
}
#endif
