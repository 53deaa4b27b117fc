// The anti-aliasing pass on the renderer's device.
#ifdef _WIN32
#include "renderer/win32/smaa_d3d.h"

#include <d3dcompiler.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/com_release.h"
#include "renderer/smaa.h"
#include "renderer/smaa_table_data.h"
#include "runtime/log.h"

namespace {

struct Failure {
  int index = 0;  // of the entry that failed
  std::string message;
};

// Compiles the six entries of one program variant into `code`; false with the first failure.
bool compile_all(const SmaaDevice& d, const std::string& text, std::vector<uint8_t> (&code)[6], Failure& failed) {
  // Entries compile in table order and the loop stops at the first failure, so index 3 means that
  // entries 0 to 2 compiled.
  for (int k = 0; k < 6; ++k) {
    const ShaderSource src{text.c_str(), text.size(), "smaa", kSmaaEntries[k].name, kSmaaEntries[k].target,
                           D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, false};
    std::string error;
    if (compile_shader_cached(shader_cache(), d.compile, src, code[k], error) < 0 ||
        code[k].empty()) {
      failed = {k, error};
      return false;
    }
  }
  return true;
}

// An immutable texture takes its contents at creation, so the table goes in as initial data,
// `pitch` bytes from row to row. A null return means failure; `*texture` may still be set then,
// and smaa_release frees it.
ID3D11ShaderResourceView* lookup_texture(ID3D11Device* dev, uint32_t w, uint32_t h, DXGI_FORMAT format,
                                         const uint8_t* data, uint32_t pitch, ID3D11Texture2D** texture) {
  const D3D11_TEXTURE2D_DESC td{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{data, pitch, 0};
  ID3D11ShaderResourceView* view = nullptr;
  if (SUCCEEDED(dev->CreateTexture2D(&td, &init, texture))) dev->CreateShaderResourceView(*texture, nullptr, &view);
  return view;
}

void release_targets(SmaaPass& p) {
  com_release(p.edges_target);
  com_release(p.edges_view);
  com_release(p.edges);
  com_release(p.blend_target);
  com_release(p.blend_view);
  com_release(p.blend);
  p.width = p.height = 0;
}

// Stops at the first failing step and leaves what was already made in the out pointers, for the
// caller to clear with release_targets.
bool make_target(ID3D11Device* dev, uint32_t w, uint32_t h, DXGI_FORMAT format, ID3D11Texture2D** texture,
                 ID3D11RenderTargetView** target, ID3D11ShaderResourceView** view) {
  const D3D11_TEXTURE2D_DESC td{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  return SUCCEEDED(dev->CreateTexture2D(&td, nullptr, texture)) &&
         SUCCEEDED(dev->CreateRenderTargetView(*texture, nullptr, target)) &&
         SUCCEEDED(dev->CreateShaderResourceView(*texture, nullptr, view));
}

}  // namespace

SmaaPass& smaa_pass() {
  static SmaaPass pass;
  return pass;
}

// The flag is one-way: nothing here clears it, smaa_release included.
void smaa_unavailable(SmaaPass& p, const char* reason) {
  log_line("[QVX DX11] SMAA unavailable (%s): frames go to the window without anti-aliasing\n", reason);
  p.unavailable = true;
}

int smaa_init(SmaaPass& p, const SmaaDevice& d) {
  // Tested before the shaders, because a failed frame view can mark the pass unavailable after
  // set-up has succeeded.
  if (p.unavailable) return 0;
  // The last shader created stands for the whole set-up: the failure paths below release
  // everything, so it stays set only when the rest is there too.
  if (p.ps[2]) return 1;
  const uint64_t start = plat::clock_ns();
  std::vector<uint8_t> code[6];
  Failure failed;
  // The level-zero program first; a compiler without level-zero sampling gets the plain one.
  if (!compile_all(d, smaa_program_text(true, p.options), code, failed)) {
    // The plain attempt keeps its own failure. If the first variant stops at entry 1 and the plain
    // one at entry 3, entry 3 is logged; on a tie it is the first variant's.
    Failure plain;
    if (!compile_all(d, smaa_program_text(false, p.options), code, plain)) {
      // The variant that got further tells what stops this compiler.
      const Failure& f = plain.index > failed.index ? plain : failed;
      log_line("[QVX DX11] SMAA %s: %s\n", kSmaaEntries[f.index].name, f.message.empty() ? "?" : f.message.c_str());
      smaa_unavailable(p, "shader compile");
      return 0;
    }
    log_line("[QVX DX11] SMAA: this HLSL compiler has no level-zero sampling; the passes sample plainly\n");
  }
  for (int k = 0; k < 3; ++k) {
    // The compiled entries alternate vertex and pixel shader, so pass 1 takes code[2] and code[3].
    // A failed creation leaves a null pointer, which the checks below catch.
    d.device->CreateVertexShader(code[2 * k].data(), code[2 * k].size(), nullptr, &p.vs[k]);
    d.device->CreatePixelShader(code[2 * k + 1].data(), code[2 * k + 1].size(), nullptr, &p.ps[k]);
  }
  // Sixteen bytes hold the four floats smaa_apply writes, and a constant buffer's size must be a
  // multiple of 16. Dynamic usage with CPU write access is what allows the discarding map there.
  const D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  d.device->CreateBuffer(&cb, nullptr, &p.constants);
  D3D11_SAMPLER_DESC sd{};
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sd.MaxLOD = FLT_MAX;
  sd.Filter = D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
  d.device->CreateSamplerState(&sd, &p.linear);
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  d.device->CreateSamplerState(&sd, &p.point);
  p.area_view = lookup_texture(d.device, SMAA_AREA_WIDTH, SMAA_AREA_HEIGHT, DXGI_FORMAT_R8G8_UNORM, kSmaaAreaTable,
                               SMAA_AREA_PITCH, &p.area);
  p.search_view = lookup_texture(d.device, SMAA_SEARCH_WIDTH, SMAA_SEARCH_HEIGHT, DXGI_FORMAT_R8_UNORM,
                                 kSmaaSearchTable, SMAA_SEARCH_WIDTH, &p.search);
  for (int k = 0; k < 3; ++k)
    if (!p.vs[k] || !p.ps[k]) {
      smaa_release(p);
      smaa_unavailable(p, "shader create");
      return 0;
    }
  if (!p.constants || !p.linear || !p.point || !p.area_view || !p.search_view) {
    smaa_release(p);
    smaa_unavailable(p, "lookup textures");
    return 0;
  }
  log_line("[QVX DX11] SMAA Ultra ready (%u ms)\n", unsigned((plat::clock_ns() - start) / 1000000));
  return 1;
}

int smaa_targets(SmaaPass& p, const SmaaDevice& d, uint32_t w, uint32_t h) {
  if (p.edges && p.blend && p.width == w && p.height == h) return 1;
  release_targets(p);
  if (w && h && make_target(d.device, w, h, DXGI_FORMAT_R8G8_UNORM, &p.edges, &p.edges_target, &p.edges_view) &&
      make_target(d.device, w, h, DXGI_FORMAT_R8G8B8A8_UNORM, &p.blend, &p.blend_target, &p.blend_view)) {
    p.width = w, p.height = h;
    return 1;
  }
  // Frees whatever the failed attempt made. The pass is not marked unavailable, so the next frame
  // tries again.
  release_targets(p);
  log_line("[QVX DX11] SMAA targets %ux%u failed: this frame is shown without anti-aliasing\n", w, h);
  return 0;
}

int smaa_apply(SmaaPass& p, const SmaaDevice& d, bool enabled, ID3D11ShaderResourceView* colour,
               ID3D11Texture2D* frame, ID3D11RenderTargetView** frame_view, uint32_t w, uint32_t h) {
  if (!enabled || !colour) return 0;
  if (!smaa_init(p, d) || !smaa_targets(p, d, w, h)) return 0;
  // A view the caller already holds is reused, and `frame` is not looked at then. Failing to make
  // one turns the pass off for good, not just for this frame.
  if (!*frame_view && (!frame || FAILED(d.device->CreateRenderTargetView(frame, nullptr, frame_view)))) {
    smaa_unavailable(p, "frame texture view");
    return 0;
  }
  const uint64_t start = plat::clock_ns();
  ID3D11DeviceContext* c = d.ctx;
  D3D11_MAPPED_SUBRESOURCE m{};
  if (SUCCEEDED(c->Map(p.constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) {
    // Texel size, then size in texels: 1280 x 720 gives 0.00078125, 0.00138889, 1280 and 720.
    const float metrics[4] = {1.0f / float(w), 1.0f / float(h), float(w), float(h)};
    std::memcpy(m.pData, metrics, sizeof metrics);
    c->Unmap(p.constants, 0);
  }
  ID3D11ShaderResourceView* none[5] = {};
  // Direct3D 11 does not keep a texture bound as input and output at once: it nulls the
  // conflicting input slot. Old bindings are therefore cleared before the passes.
  c->OMSetRenderTargets(0, nullptr, nullptr);
  c->PSSetShaderResources(0, 5, none);
  const float zero[4] = {};
  // Pixels the edge shader leaves unwritten must read as zero, not as the previous frame's edges.
  c->ClearRenderTargetView(p.edges_target, zero);
  c->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  c->OMSetDepthStencilState(nullptr, 0);
  c->RSSetState(d.raster);
  const D3D11_VIEWPORT vp{0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f};
  c->RSSetViewports(1, &vp);
  // No vertex data is supplied: each pass draws three vertices, which the vertex shader has to
  // place without any input attributes.
  c->IASetInputLayout(nullptr);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  c->GSSetShader(nullptr, nullptr, 0);
  c->VSSetConstantBuffers(0, 1, &p.constants);
  c->PSSetConstantBuffers(0, 1, &p.constants);
  ID3D11SamplerState* samplers[2] = {p.linear, p.point};
  c->PSSetSamplers(0, 2, samplers);

  // Edges of the colour frame.
  c->OMSetRenderTargets(1, &p.edges_target, nullptr);
  c->VSSetShader(p.vs[0], nullptr, 0);
  c->PSSetShader(p.ps[0], nullptr, 0);
  c->PSSetShaderResources(0, 1, &colour);
  c->Draw(3, 0);
  // Blending weights from the edges and the two tables.
  c->OMSetRenderTargets(1, &p.blend_target, nullptr);
  c->VSSetShader(p.vs[1], nullptr, 0);
  c->PSSetShader(p.ps[1], nullptr, 0);
  // The output was switched before these are bound, which frees the edges texture for reading; in
  // the other order its slot would be nulled. The null first slot drops the colour frame.
  ID3D11ShaderResourceView* weight_inputs[5] = {nullptr, p.edges_view, p.area_view, p.search_view, nullptr};
  c->PSSetShaderResources(0, 5, weight_inputs);
  c->Draw(3, 0);
  // The colour frame blended by the weights, into the frame texture.
  c->OMSetRenderTargets(1, frame_view, nullptr);
  c->VSSetShader(p.vs[2], nullptr, 0);
  c->PSSetShader(p.ps[2], nullptr, 0);
  // The weights go to slot 4, readable now that the blend target is no longer the output; slots 1
  // to 3 are emptied.
  ID3D11ShaderResourceView* blend_inputs[5] = {colour, nullptr, nullptr, nullptr, p.blend_view};
  c->PSSetShaderResources(0, 5, blend_inputs);
  c->Draw(3, 0);

  // Unbinding lets the frame texture be read and the colour texture be rendered to again. The
  // other state set above stays in place, so later drawing on this context must set its own.
  c->PSSetShaderResources(0, 5, none);
  c->OMSetRenderTargets(0, nullptr, nullptr);
  ++p.smaa_n;
  p.smaa_cpu_us += (plat::clock_ns() - start) / 1000;
  return 1;
}

// Options, counters and the unavailable flag are left alone. Views hold references to their
// textures, so the release order is free.
void smaa_release(SmaaPass& p) {
  for (auto*& s : p.vs) com_release(s);
  for (auto*& s : p.ps) com_release(s);
  com_release(p.constants);
  com_release(p.linear);
  com_release(p.point);
  com_release(p.area_view);
  com_release(p.area);
  com_release(p.search_view);
  com_release(p.search);
  release_targets(p);
}
#endif
