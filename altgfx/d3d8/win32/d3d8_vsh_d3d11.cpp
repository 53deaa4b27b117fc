// Vertex programs to HLSL on Direct3D 11: compiling a program's text, its input layouts, the
// constant buffer, and the binding before a draw.
#ifdef _WIN32
#include <cstring>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_vsh.h"
#include "altgfx/d3d8/win32/d3d8_d3d11.h"
#include "runtime/log.h"

using namespace d3d8vsh;

namespace {

// Makes a Direct3D 8 vertex program usable for a draw. d3d8_vsh_prepare_draw looks up the live
// program by the hash of its words and compiles it on a cache miss, then binds the shader, an
// input layout and the constant buffer. A cache entry holds the shader, its bytecode and the
// layouts made for it so far, since the layout also depends on the vertex format of the stream.
// d3d8_vsh_init must run first: it installs the release callbacks and creates the constant buffer.
constexpr uint32_t OPTIMIZATION_LEVEL3 = 0x8000;

void release_object(void* object) { static_cast<IUnknown*>(object)->Release(); }

// The compiled program of a hash in the cache, or null when it cannot be made.
VshCacheEntry* compile(const VshProgramSlot& slot, uint32_t hash) {
  // Static, so the storage is reused from one compile to the next; its contents last just until
  // the next call, and what the entry needs is copied out below.
  static VshProgram program;  // the device layer runs on one thread
  d3d8_vsh_decode_program(slot.words, slot.count, program);
  const std::string text = d3d8_vsh_hlsl(program);
  if (text.empty()) {
    log_line("D3D8 VSH: HLSL generation failed");
    return nullptr;
  }
  std::vector<uint8_t> code;
  std::string error;
  const HRESULT hr = d3d8_compile(text, "nv2a_vsh", "main", "vs_5_0", OPTIMIZATION_LEVEL3, code, error);
  if (FAILED(hr)) {
    log_line("D3D8 VSH: Compile failed: %s", error.empty() ? "unknown" : error.c_str());
    log_line("--- Generated HLSL ---\n%s\n--- End ---", text.c_str());
    return nullptr;
  }
  // The entry is taken after the HLSL has compiled, so a program that fails earlier does not touch
  // the cache. If the device then refuses the shader, the entry is reset to its default value.
  VshCacheEntry* e = d3d8_vsh_cache_insert(hash);
  ID3D11VertexShader* vs = nullptr;
  const HRESULT created = d3d8_device()->CreateVertexShader(code.data(), code.size(), nullptr, &vs);
  if (FAILED(created)) {
    log_line("D3D8 VSH: CreateVertexShader failed: 0x%08lX", static_cast<unsigned long>(created));
    *e = VshCacheEntry{};
    return nullptr;
  }
  e->shader = vs;
  // The bytecode outlives the shader's creation because each later CreateInputLayout call checks
  // its elements against the shader's input signature. The move must follow CreateVertexShader,
  // which still reads from code.
  e->bytecode = new D3d8Bytecode{std::move(code)};
  e->input_mask = program.input_mask;
  e->layout_count = 0;
  log_line("D3D8 VSH: Compiled shader (hash 0x%08X, %d insns, inputs 0x%04X)", hash, static_cast<int>(program.count),
           program.input_mask);
  return e;
}

// Describes the attributes the program reads, all from vertex buffer slot 0. Each element uses the
// semantic ATTR with the input register number as its index, so input 3 becomes ATTR3, and the
// generated HLSL has to declare the same names. Returns null when there are no elements or the
// device refuses them.
ID3D11InputLayout* create_input_layout(const VshCacheEntry& e, uint32_t fvf) {
  VshLayoutElement elements[16];
  const uint32_t n = d3d8_vsh_layout_elements(e.input_mask, fvf, elements);
  if (n == 0) return nullptr;
  D3D11_INPUT_ELEMENT_DESC desc[16];
  for (uint32_t i = 0; i < n; ++i)
    desc[i] = {"ATTR", elements[i].input, static_cast<DXGI_FORMAT>(elements[i].format), 0, elements[i].offset,
               D3D11_INPUT_PER_VERTEX_DATA, 0};
  const auto* code = static_cast<const D3d8Bytecode*>(e.bytecode);
  ID3D11InputLayout* layout = nullptr;
  const HRESULT hr = d3d8_device()->CreateInputLayout(desc, n, code->code.data(), code->code.size(), &layout);
  if (FAILED(hr)) {
    log_line("D3D8 VSH: CreateInputLayout failed: 0x%08lX", static_cast<unsigned long>(hr));
    return nullptr;
  }
  return layout;
}

ID3D11InputLayout* input_layout_for(VshCacheEntry& e, uint32_t fvf) {
  const uint32_t key = d3d8_vsh_layout_key(fvf, e.input_mask);
  for (uint32_t i = 0; i < e.layout_count; ++i)
    if (e.layout_keys[i] == key) return static_cast<ID3D11InputLayout*>(e.layouts[i]);
  if (e.layout_count == LAYOUTS_PER_ENTRY) return static_cast<ID3D11InputLayout*>(e.layouts[0]);
  ID3D11InputLayout* layout = create_input_layout(e, fvf);
  // A null layout is stored under its key as well, so a combination that failed is not tried again
  // for this entry.
  e.layout_keys[e.layout_count] = key;
  e.layouts[e.layout_count++] = layout;
  return layout;
}

// The bytecode is a plain C++ object with no reference count, so it needs delete and its own
// callback instead of release_object.
void release_bytecode(void* object) { delete static_cast<D3d8Bytecode*>(object); }

}  // namespace

D3d8Result d3d8_vsh_init() {
  VshState& s = vsh_state();
  s.release = &release_object;
  s.release_bytecode = &release_bytecode;
  d3d8_vsh_clear();
  ID3D11Buffer* cb = nullptr;
  const HRESULT hr = d3d8_dynamic_constant_buffer(CONSTANTS * 16, &cb);
  if (FAILED(hr)) {
    log_line("D3D8 VSH: Failed to create constant buffer: 0x%08lX", static_cast<unsigned long>(hr));
    return hr;
  }
  s.constant_buffer = cb;
  log_line("D3D8 VSH: Vertex shader translator initialized");
  return D3D8_OK;
}

void d3d8_vsh_shutdown() {
  VshState& s = vsh_state();
  // Entries in use are emptied while the state still holds their pointers; the final
  // d3d8_vsh_clear comes after everything has been released.
  for (VshCacheEntry& e : s.cache)
    if (e.in_use) d3d8_vsh_cache_empty(e);
  if (s.constant_buffer) static_cast<ID3D11Buffer*>(s.constant_buffer)->Release();
  s.constant_buffer = nullptr;
  d3d8_vsh_clear();
}

// Returns 1 when the vertex program is bound and 0 when the value is no program handle, there is
// no context, the slot is not live or compilation failed. The 0 paths return before any binding
// call.
int d3d8_vsh_prepare_draw(uint32_t value) {
  ID3D11DeviceContext* ctx = d3d8_context();
  if (!d3d8_vsh_is_program_handle(value) || !ctx) return 0;
  const VshProgramSlot* slot = d3d8_vsh_live_slot(value);
  if (!slot) return 0;
  // Each instruction takes 16 bytes, so a program of 10 instructions hashes 160 bytes. Hashing the
  // content instead of the handle lets two handles with identical words share one entry.
  const uint32_t hash = fnv1a(slot->words, size_t{slot->count} * 16);
  VshCacheEntry* e = d3d8_vsh_cache_find(hash);
  if (!e) e = compile(*slot, hash);
  if (!e) return 0;
  ctx->VSSetShader(static_cast<ID3D11VertexShader*>(e->shader), nullptr, 0);
  if (ID3D11InputLayout* layout = input_layout_for(*e, d3d8_stream_fvf())) ctx->IASetInputLayout(layout);
  VshState& s = vsh_state();
  auto* cb = static_cast<ID3D11Buffer*>(s.constant_buffer);
  if (cb && s.constants_dirty) {
    D3D11_MAPPED_SUBRESOURCE m{};
    // WRITE_DISCARD hands back memory with undefined contents, so the whole constant array is
    // copied, not just the values that changed.
    if (SUCCEEDED(ctx->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) {
      std::memcpy(m.pData, s.constants, sizeof s.constants);
      ctx->Unmap(cb, 0);
    }
    s.constants_dirty = false;
  }
  // Slot 1 corresponds to register b1 in the shader. The buffer is bound on each draw, even when
  // no constants changed.
  if (cb) ctx->VSSetConstantBuffers(1, 1, &cb);
  return 1;
}

#endif
