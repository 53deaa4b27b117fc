// Register combiners to HLSL on Direct3D 11: the compiled shaders of the cache, the constant
// buffer, and the binding before a draw.
#ifdef _WIN32
#include <cstring>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "platform/win32/com_release.h"
#include "runtime/log.h"

namespace {

// Turns the current register combiner state into a bound ps_5_0 pixel shader ahead of a draw. Init
// empties the cache and makes the constant buffer. A draw rebuilds the state description only when
// it is marked dirty, asks the cache for the matching shader with the compile and release
// functions here as callbacks, then refills and binds the constants. Shutdown releases the cached
// shaders and the buffer. The steps share one module record, so a draw declines until init has
// supplied the buffer.
constexpr uint32_t OPTIMIZATION_LEVEL3 = 0x8000;

void release_shader(void* shader) { static_cast<ID3D11PixelShader*>(shader)->Release(); }

// The returned shader carries the one reference from its creation, which release_shader gives up
// later. Null means that generating, compiling or creating failed, each with its own log line.
void* compile(const CombinerState& s) {
  std::vector<char> text(d3d8rc::TEXT_CAPACITY);
  if (!d3d8_combiner_write_hlsl(s, text.data(), text.size())) {
    log_line("NV2A combiners: HLSL generation failed (buffer overflow)");
    return nullptr;
  }
  const std::string source(text.data());
  std::vector<uint8_t> code;
  std::string error;
  const HRESULT hr = d3d8_compile(source, "ps_combiner", "main", "ps_5_0", OPTIMIZATION_LEVEL3, code, error);
  if (FAILED(hr)) {
    log_line("NV2A combiners: HLSL compile failed: %s", error.empty() ? "unknown error" : error.c_str());
    log_line("--- Generated HLSL ---\n%s\n--- End HLSL ---", source.c_str());
    return nullptr;
  }
  ID3D11PixelShader* ps = nullptr;
  const HRESULT created = d3d8_device()->CreatePixelShader(code.data(), code.size(), nullptr, &ps);
  if (FAILED(created)) {
    log_line("NV2A combiners: CreatePixelShader failed: 0x%08lX", static_cast<unsigned long>(created));
    return nullptr;
  }
  return ps;
}

}  // namespace

D3d8Result d3d8_combiner_init() {
  CombinerModule& m = combiner_module();
  std::memset(static_cast<void*>(m.cache), 0, sizeof m.cache);
  std::memset(&m.current, 0, sizeof m.current);
  // The state was just zeroed, so the first draw with a nonzero control word has to build it.
  m.dirty = true;
  m.control = 0;
  m.draws = 0;
  ID3D11Buffer* cb = nullptr;
  const HRESULT hr = d3d8_dynamic_constant_buffer(sizeof(CombinerCB), &cb);
  if (FAILED(hr)) {
    log_line("NV2A combiners: Failed to create constant buffer: 0x%08lX", static_cast<unsigned long>(hr));
    return hr;
  }
  m.constant_buffer = cb;
  log_line("NV2A combiners: Initialized (cache size=%d)", static_cast<int>(d3d8rc::CACHE_ENTRIES));
  return D3D8_OK;
}

int d3d8_combiner_prepare_draw() {
  CombinerModule& m = combiner_module();
  ID3D11DeviceContext* ctx = d3d8_context();
  // Returning 0 tells the caller that no combiner shader was bound. A control word of 0 lands
  // here, and so does a module whose init failed before storing a buffer.
  if (m.control == 0 || !ctx || !m.constant_buffer) return 0;
  const uint32_t* rs = d3d8_render_states();
  if (m.dirty) {
    d3d8_combiner_build_state(m.control, rs, m.current);
    m.dirty = false;
  }
  auto* ps = static_cast<ID3D11PixelShader*>(d3d8_combiner_cache_get(m.current, &compile, &release_shader));
  if (!ps) {
    log_line("NV2A combiners: Failed to get shader, falling back to FFP");
    return 0;
  }
  ctx->PSSetShader(ps, nullptr, 0);
  auto* cb = static_cast<ID3D11Buffer*>(m.constant_buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // A discarding map does not keep the earlier contents, so the constants are written again for
  // each draw, even when the state was not dirty.
  if (SUCCEEDED(ctx->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
    d3d8_combiner_fill_constants(m.current, rs, *static_cast<CombinerCB*>(mapped.pData));
    ctx->Unmap(cb, 0);
  }
  ctx->PSSetConstantBuffers(0, 1, &cb);
  ++m.draws;
  return 1;
}

void d3d8_combiner_shutdown() {
  CombinerModule& m = combiner_module();
  for (CombinerCacheEntry& e : m.cache)
    if (e.in_use && e.shader) release_shader(e.shader);
  // Clearing the entries keeps a second shutdown from releasing the same shaders again.
  std::memset(static_cast<void*>(m.cache), 0, sizeof m.cache);
  if (m.constant_buffer) static_cast<ID3D11Buffer*>(m.constant_buffer)->Release();
  m.constant_buffer = nullptr;
  log_line("NV2A combiners: Shut down");
}
#endif
