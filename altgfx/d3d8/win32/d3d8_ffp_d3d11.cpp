// Fixed-function pipeline shaders on Direct3D 11: the fixed vertex shader, the pixel shaders of
// the texture signatures, the input layouts of the vertex formats and the three constant
// buffers, prepared with the device and bound before every draw.
#ifdef _WIN32
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "altgfx/d3d8/d3d8_ffp.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"
#include "renderer/combiner_hlsl.h"
#include "runtime/log.h"

namespace {

// One compiled pixel shader, found again by the texture signature it was generated from.
struct FfpPixelShaderEntry {
  uint32_t signature;
  ID3D11PixelShader* shader;
};
// One input layout per vertex format. The layout may be null, which records that creating it
// failed.
struct FfpLayoutEntry {
  uint32_t fvf;
  ID3D11InputLayout* layout;
};

struct FfpState {
  ID3D11VertexShader* vs = nullptr;
  // The bytecode is kept after the shader exists because CreateInputLayout checks each new layout
  // against the shader's input signature.
  std::vector<uint8_t> vs_code;
  ID3D11Buffer* transform_cb = nullptr;
  ID3D11Buffer* lighting_cb = nullptr;
  ID3D11Buffer* pixel_cb = nullptr;
  FfpPixelShaderEntry shaders[FFP_PS_CACHE] = {};
  uint32_t shader_count = 0;
  FfpLayoutEntry layouts[FFP_LAYOUTS] = {};
  uint32_t layout_count = 0;
  ID3D11InputLayout* overflow_layout = nullptr;  // the newest layout of a vertex format beyond the table
  int kills = -1;  // whether the compiler knows `discard` (-1: not known yet)
};
FfpState g;

// Fills a dynamic buffer through a write-discard map (nothing when the map fails).
template <class T, class Fill>
void fill_buffer(ID3D11Buffer* b, Fill fill) {
  D3D11_MAPPED_SUBRESOURCE m{};
  // Discarding leaves the mapped memory undefined, so the fill function has to write every field
  // the shader reads; nothing survives from the previous draw.
  if (FAILED(d3d8_context()->Map(b, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  fill(*static_cast<T*>(m.pData));
  d3d8_context()->Unmap(b, 0);
}

ID3D11PixelShader* compile_pixel_shader(uint32_t signature) {
  std::vector<char> text(FFP_PS_TEXT_CAPACITY);
  if (!d3d8_ffp_write_pixel_shader(signature, text.data(), text.size())) return nullptr;
  const std::string source(text.data());
  std::vector<uint8_t> code;
  std::string error;
  HRESULT hr = D3D8_E_FAIL;
  // The first attempt defines the pixel kill macro, unless an earlier compile showed that it does
  // not work. If it fails, the plain source is tried, and only a success there proves that the
  // macro was at fault. When both fail, the question stays open at -1.
  if (g.kills != 0) {
    hr = d3d8_compile(RC_PIXEL_KILL_DEFINE + source, "ps_ffp", "main", "ps_5_0", 0, code, error);
    if (SUCCEEDED(hr)) g.kills = 1;
  }
  if (FAILED(hr)) {
    error.clear();
    hr = d3d8_compile(source, "ps_ffp", "main", "ps_5_0", 0, code, error);
    if (SUCCEEDED(hr) && g.kills == -1) {
      g.kills = 0;
      log_line("D3D8: this HLSL compiler has no discard: the fixed-function alpha test does not kill pixels");
    }
  }
  if (FAILED(hr)) {
    log_line("D3D8: PS compile failed (sig 0x%02X): %s", signature, error.empty() ? "unknown" : error.c_str());
    return nullptr;
  }
  ID3D11PixelShader* ps = nullptr;
  if (FAILED(d3d8_device()->CreatePixelShader(code.data(), code.size(), nullptr, &ps))) return nullptr;
  return ps;
}

ID3D11PixelShader* pixel_shader_for(uint32_t signature) {
  // A linear search is enough for a small table. A hit does not move the entry, so the order stays
  // that of insertion.
  for (uint32_t i = 0; i < g.shader_count; ++i)
    if (g.shaders[i].signature == signature) return g.shaders[i].shader;
  ID3D11PixelShader* ps = compile_pixel_shader(signature);
  if (!ps) return nullptr;
  // The new shader is compiled before room is made, so a failed compile costs no cached entry.
  // When the table is full, the oldest entry is released and the rest move down one place: A, B, C
  // becomes B, C, and the new one goes last.
  if (g.shader_count == FFP_PS_CACHE) {
    com_release(g.shaders[0].shader);
    std::memmove(g.shaders, g.shaders + 1, sizeof(g.shaders[0]) * (FFP_PS_CACHE - 1));
    --g.shader_count;
  }
  g.shaders[g.shader_count++] = FfpPixelShaderEntry{signature, ps};
  return ps;
}

ID3D11InputLayout* input_layout_for(uint32_t fvf) {
  for (uint32_t i = 0; i < g.layout_count; ++i)
    if (g.layouts[i].fvf == fvf) return g.layouts[i].layout;
  // All layouts have the same eight elements, whatever the vertex format, because they feed one
  // fixed vertex shader.
  FfpLayoutElement e[8];
  d3d8_ffp_layout_elements(fvf, e);
  D3D11_INPUT_ELEMENT_DESC desc[8];
  for (int i = 0; i < 8; ++i)
    desc[i] = {e[i].semantic, e[i].index, static_cast<DXGI_FORMAT>(e[i].format), 0, e[i].offset,
               D3D11_INPUT_PER_VERTEX_DATA, 0};
  ID3D11InputLayout* layout = nullptr;
  const HRESULT hr = d3d8_device()->CreateInputLayout(desc, 8, g.vs_code.data(), g.vs_code.size(), &layout);
  if (FAILED(hr)) {
    log_line("D3D8: CreateInputLayout failed for FVF 0x%lX: 0x%08lX", static_cast<unsigned long>(fvf),
             static_cast<unsigned long>(hr));
    layout = nullptr;
  }
  // A failed layout is stored too, so a bad format in the table is tried and logged once. Beyond
  // the table only the newest layout is owned, and such formats are created anew at each use.
  // Releasing the previous one is harmless while it is bound, since the context holds its own
  // reference.
  if (g.layout_count < FFP_LAYOUTS) {
    g.layouts[g.layout_count++] = FfpLayoutEntry{fvf, layout};
  } else {
    com_release(g.overflow_layout);
    g.overflow_layout = layout;
  }
  return layout;
}

void upload_vertex_constants(uint32_t fvf) {
  if (!g.vs) return;
  ID3D11DeviceContext* ctx = d3d8_context();
  ctx->VSSetShader(g.vs, nullptr, 0);
  if (ID3D11InputLayout* layout = input_layout_for(fvf)) ctx->IASetInputLayout(layout);
  fill_buffer<TransformCB>(g.transform_cb, [&](TransformCB& cb) { d3d8_ffp_fill_transform(fvf, cb); });
  fill_buffer<LightingCB>(g.lighting_cb, [](LightingCB& cb) { d3d8_ffp_fill_lighting(cb); });
  // The order fixes the registers: transforms in vertex slot 0, lighting in slot 1. The pixel
  // stage numbers its slots separately, so its buffer can also use slot 0.
  ID3D11Buffer* buffers[2] = {g.transform_cb, g.lighting_cb};
  ctx->VSSetConstantBuffers(0, 2, buffers);
}

}  // namespace

D3d8Result d3d8_ffp_init() {
  std::string error;
  // This must come first, because the bytecode is needed both for the shader object and for every
  // input layout made later.
  HRESULT hr = d3d8_compile(d3d8_ffp_vertex_shader_hlsl(), "vs_ffp", "main", "vs_5_0", 0, g.vs_code, error);
  if (FAILED(hr)) {
    log_line("D3D8: VS compile failed: %s", error.empty() ? "unknown" : error.c_str());
    return hr;
  }
  hr = d3d8_device()->CreateVertexShader(g.vs_code.data(), g.vs_code.size(), nullptr, &g.vs);
  if (FAILED(hr)) return hr;
  g.shader_count = 0;
  // Building the shader for signature 0 now makes a broken compiler show up at start-up and
  // usually settles the discard question before the first draw.
  if (!pixel_shader_for(0)) return D3D8_E_FAIL;
  for (auto [buffer, size] : {std::pair{&g.transform_cb, sizeof(TransformCB)},
                              std::pair{&g.lighting_cb, sizeof(LightingCB)}, std::pair{&g.pixel_cb, sizeof(PixelCB)}}) {
    // On failure, whatever has been created so far stays in g until d3d8_ffp_release frees it.
    hr = d3d8_dynamic_constant_buffer(static_cast<uint32_t>(size), buffer);
    if (FAILED(hr)) return hr;
  }
  log_line("D3D8: Fixed-function shaders compiled OK (multi-texture + lighting + fog)");
  return D3D8_OK;
}

void d3d8_ffp_prepare_draw(uint32_t vertex_shader) {
  ID3D11DeviceContext* ctx = d3d8_context();
  if (!ctx) return;
  // When the vertex shader module does not take the handle, the value is treated as a vertex
  // format code for the fixed vertex shader. The pixel part below runs in both cases.
  if (!d3d8_vsh_prepare_draw(vertex_shader)) upload_vertex_constants(vertex_shader);
  // The pixel buffer is the last object that initialisation creates, so a null here means set-up
  // did not finish.
  if (!g.pixel_cb) return;
  ID3D11PixelShader* ps = pixel_shader_for(d3d8_ffp_texture_signature());
  if (!ps) return;
  ctx->PSSetShader(ps, nullptr, 0);
  fill_buffer<PixelCB>(g.pixel_cb, [](PixelCB& cb) { d3d8_ffp_fill_pixel(cb); });
  ctx->PSSetConstantBuffers(0, 1, &g.pixel_cb);
}

// The counts go back to zero with the entries, so no lookup can return a released object. The
// answer in g.kills is kept, as it concerns the compiler and not the device.
void d3d8_ffp_release() {
  for (uint32_t i = 0; i < g.layout_count; ++i) com_release(g.layouts[i].layout);
  g.layout_count = 0;
  com_release(g.overflow_layout);
  for (uint32_t i = 0; i < g.shader_count; ++i) com_release(g.shaders[i].shader);
  g.shader_count = 0;
  com_release(g.transform_cb);
  com_release(g.lighting_cb);
  com_release(g.pixel_cb);
  com_release(g.vs);
  g.vs_code.clear();
}
#endif
