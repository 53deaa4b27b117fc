// The Direct3D 11 back end (Windows): one device, the basic pipeline (transformed vertices, one
// texture, alpha test in the pixel shader), render targets that mirror guest colour surfaces and
// are read back into guest memory at each flip, depth buffers per zeta address, and the state
// caches. Everything runs on the push-buffer thread.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

#include "renderer/dxbc_discard.h"

namespace d3d11_backend_detail {

D3d11BackendState g_d3d;

// The basic shaders, in the subset every HLSL compiler we meet accepts: no user functions,
// loops, switches, ternaries, unsigned literal suffixes or comparison intrinsics (comparisons are
// saturated differences). The alpha test kills pixels by `discard` where the compiler knows it
// (ALPHA_KILL); elsewhere through the kill output whose moves become `discard_nz` in the
// bytecode (KILL_OUTPUT), and only where that fails too is the alpha test not applied.
// The colour is interpolated linearly in screen space, as the CPU rasteriser does: the vertex
// shader hands over colour x w and w, whose perspective-correct quotient is the screen-linear
// colour (not every compiler knows `noperspective`).
constexpr char kBasicHlsl[] = R"(
cbuffer C : register(b0) {
  float2 surf; float2 tdim; uint textured; uint afunc; float aref; uint pad;
  float wsq; float uofs; float clipz; float nearz;
};
Texture2D tex0 : register(t0);
SamplerState smp0 : register(s0);
struct VIn { float4 p : POSITION; float4 c : COLOR; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : SV_Position; float4 c : COLOR; float2 uv : TEXCOORD0; float sw : TEXCOORD1; };
VOut vs(VIn i) {
  VOut o;
  float w = 1.0 / max(i.p.w, 1e-20);
  float x = i.p.x / surf.x * 2.0 - 1.0;
  float y = 1.0 - i.p.y / surf.y * 2.0;
  float z = saturate(i.p.z / 16777215.0);
  o.pos = float4(x * (1.0 - wsq) * w, y * w, z * w, w);
  o.c = i.c * w;
  o.sw = w;
  o.uv = i.uv;
  return o;
}
float4 ps(VOut i
#ifdef KILL_OUTPUT
          , out uint kill_out : SV_Target1
#endif
          ) : SV_Target {
  i.c = i.c / i.sw;
  float4 t = tex0.Sample(smp0, i.uv / max(tdim, float2(1.0, 1.0)) + float2(uofs, 0.0));
  float4 one = float4(1.0, 1.0, 1.0, 1.0);
  float use_tex = min(float(textured), 1.0);
  t.a = lerp(t.a, 1.0, min(float(pad & 5), 1.0));
  t.rgb = lerp(t.rgb, one.rgb, min(float(pad & 2), 1.0));
  float4 c = i.c * lerp(one, t, use_tex);
  float a = c.a * 255.0;
  float r = aref;
  float ok = 1.0;
  if (afunc == 512) ok = 0.0;
  if (afunc == 513) ok = saturate((r - 0.5 - a) * 1e30);
  if (afunc == 514) ok = saturate((0.5 - abs(a - r)) * 1e30);
  if (afunc == 515) ok = saturate((r + 0.5 - a) * 1e30);
  if (afunc == 516) ok = saturate((a - r - 0.5) * 1e30);
  if (afunc == 517) ok = 1.0 - saturate((0.5 - abs(a - r)) * 1e30);
  if (afunc == 518) ok = saturate((a - r + 0.5) * 1e30);
#ifdef ALPHA_KILL
  if (ok < 0.5) discard;
#endif
#ifdef KILL_OUTPUT
  kill_out = uint(saturate((0.5 - ok) * 1e30));
#endif
  return c;
}
)";
constexpr char kAlphaKill[] = "#define ALPHA_KILL 1\n";

// The basic pipeline's clip vertex shader, appended to the basic source (its constants and input).
std::string basic_clip_vertex_shader() {
  return hlsl_clip_vertex_shader("vs_clip", "float4 c : COLOR; float2 uv : TEXCOORD0; float sw : TEXCOORD1;",
                                 "i.p.z / 16777215.0", "  o.c = i.c * w;\n  o.sw = w;\n  o.uv = i.uv;\n");
}

int32_t hlsl_compile(const ShaderSource& s, std::vector<uint8_t>& code, std::string& error) {
  ++be().shaders;
  CostTimer cost(be().sh_ns);
  ID3DBlob* blob = nullptr;
  ID3DBlob* err = nullptr;
  const HRESULT hr = D3DCompile(s.text, s.length, s.name, nullptr, nullptr, s.entry, s.target, s.flags1, s.flags2,
                                &blob, &err);
  if (blob) {
    const auto* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    code.assign(p, p + blob->GetBufferSize());
  }
  if (err) error.assign(static_cast<const char*>(err->GetBufferPointer()), err->GetBufferSize());
  com_release(blob);
  com_release(err);
  return hr;
}

// A pixel shader compiled with KILL_OUTPUT: its kill output's moves become `discard_nz`.
int32_t hlsl_compile_kill_output(const ShaderSource& s, std::vector<uint8_t>& code, std::string& error) {
  const int32_t hr = hlsl_compile(s, code, error);
  if (hr < 0 || code.empty()) return hr;
  if (!dxbc_discard_from_output(code, KILL_OUTPUT_REGISTER)) {
    error = "no move into the kill output to turn into discard_nz";
    code.clear();
    return E_FAIL;
  }
  return hr;
}

bool compile(const std::string& text, const char* entry, const char* target, std::vector<uint8_t>& code,
             bool quiet = false, ShaderCompileFn compiler = &hlsl_compile) {
  const ShaderSource src{text.c_str(), text.size(), "gb", entry, target, 0, 0, false};
  std::string error;
  if (compile_shader_cached(shader_cache(), compiler, src, code, error) < 0 || code.empty()) {
    if (!quiet) log_line("[QVX DX11] %s: %s", entry, error.empty() ? "?" : error.c_str());
    code.clear();
    return false;
  }
  return true;
}

// The combiner pipeline's shared objects; without them combiner batches take the basic pipeline.
void create_combiner_pipeline(Backend& b) {
  std::vector<uint8_t> code;
  if (!compile(rc_vertex_shader_hlsl(), "vs_rc", "vs_4_0", code)) return;
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 7, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 3, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 4, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 64, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 5, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 80, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 6, DXGI_FORMAT_R32_FLOAT, 1, 96, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  b.device->CreateVertexShader(code.data(), code.size(), nullptr, &b.vs_rc);
  b.device->CreateInputLayout(elements, UINT(std::size(elements)), code.data(), code.size(), &b.layout_rc);
  D3D11_BUFFER_DESC xb{VERTEX_RING_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.extras_ring) b.device->CreateBuffer(&xb, nullptr, &buf);
  D3D11_BUFFER_DESC cb{sizeof(RcConstants), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.rc_ring) b.device->CreateBuffer(&cb, nullptr, &buf);
  bool ok = b.vs_rc && b.layout_rc;
  for (auto* buf : b.extras_ring) ok = ok && buf;
  for (auto* buf : b.rc_ring) ok = ok && buf;
  if (!ok) {
    log_line("[QVX DX11] combiner pipeline unavailable: combiner batches use the basic pipeline");
    com_release(b.vs_rc);
    com_release(b.layout_rc);
  }
}

// The objects of batches whose vertex program runs on the GPU: the index ring and the ring of
// program constants (absent on failure: those batches then stay on the CPU transform).
void create_program_objects(Backend& b) {
  D3D11_BUFFER_DESC ib{INDEX_RING_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.index_ring) b.device->CreateBuffer(&ib, nullptr, &buf);
  D3D11_BUFFER_DESC cb{sizeof(VshConstants), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.vsh_ring) b.device->CreateBuffer(&cb, nullptr, &buf);
  bool ok = true;
  for (auto* buf : b.index_ring) ok = ok && buf;
  for (auto* buf : b.vsh_ring) ok = ok && buf;
  if (ok) return;
  log_line("[QVX DX11] index or program-constant buffers unavailable: batches are drawn unindexed, programs on the CPU");
  for (auto& buf : b.index_ring) com_release(buf);
  for (auto& buf : b.vsh_ring) com_release(buf);
}

// The clip vertex shaders, with clip distances where the compiler knows them, else without (then
// the rasterizer clips at w = 0 and at depth 0, which is the near plane when clipz is 0). Without
// them (or without the combiner's one while the combiner pipeline exists) the executor clips.
void create_clip_shaders(Backend& b) {
  const std::string basic = kBasicHlsl + basic_clip_vertex_shader();
  for (const bool distances : {true, false}) {
    std::vector<uint8_t> code, rc_code;
    std::string error;
    const std::string text = (distances ? CLIP_DISTANCES_DEFINE : "") + basic;
    const ShaderSource src{text.c_str(), text.size(), "gbclip", "vs_clip", "vs_4_0", 0, 0, false};
    if (compile_shader_cached(shader_cache(), &hlsl_compile, src, code, error) < 0 || code.empty()) {
      log_line("[QVX DX11] clip vs%s: %s", distances ? " with clip distances" : "", error.empty() ? "?" : error.c_str());
      continue;
    }
    if (b.vs_rc) {
      const std::string rc = rc_clip_vertex_shader_hlsl(distances);
      const ShaderSource rc_src{rc.c_str(), rc.size(), "gbclip", "vs_clip_rc", "vs_4_0", 0, 0, false};
      if (compile_shader_cached(shader_cache(), &hlsl_compile, rc_src, rc_code, error) < 0 || rc_code.empty()) {
        log_line("[QVX DX11] clip rc vs%s: %s", distances ? " with clip distances" : "", error.empty() ? "?" : error.c_str());
        continue;
      }
    }
    b.device->CreateVertexShader(code.data(), code.size(), nullptr, &b.vs_clip);
    if (!rc_code.empty()) b.device->CreateVertexShader(rc_code.data(), rc_code.size(), nullptr, &b.vs_clip_rc);
    if (b.vs_clip && (rc_code.empty() || b.vs_clip_rc)) {
      b.clip_distances = distances;
      if (!distances) log_line("[QVX DX11] clip shaders without clip distances: no clip at w = 0.001 or the near plane");
      return;
    }
    com_release(b.vs_clip);
    com_release(b.vs_clip_rc);
  }
}


void create_verify_buffers(Backend& b) {
  if (!b.verify_on) return;
  D3D11_BUFFER_DESC d{GPU_VSH_VERIFY_MAX * SO_STRIDE, D3D11_USAGE_DEFAULT, D3D11_BIND_STREAM_OUTPUT, 0, 0, 0};
  b.device->CreateBuffer(&d, nullptr, &b.so_buffer);
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  b.device->CreateBuffer(&d, nullptr, &b.so_staging);
  if (b.so_buffer && b.so_staging) return;
  log_line("[QVX DX11] no stream-output buffers: GPU vertex programs are not verified");
  com_release(b.so_buffer);
  com_release(b.so_staging);
}

bool create_device(Backend& b) {
  const auto adapter = env_value("VEXLIN_GPU_ADAPTER");
  const bool warp = adapter && !adapter->empty() && ((*adapter)[0] == 'W' || (*adapter)[0] == 'w');
  D3D_FEATURE_LEVEL got{};
  // VEXLIN_GPU_FL asks for exactly one level; without it the runtime's own list.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL(b.diag.feature_level);
  HRESULT hr = D3D11CreateDevice(nullptr, warp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, b.diag.feature_level ? &level : nullptr,
                                 b.diag.feature_level ? 1 : 0, D3D11_SDK_VERSION, &b.device, &got, &b.ctx);
  if (FAILED(hr)) {
    log_line("[QVX DX11] D3D11CreateDevice failed 0x%08lX", static_cast<unsigned long>(hr));
    return false;
  }
  std::vector<uint8_t> vs_code, ps_code;
  const std::string basic(kBasicHlsl);
  if (!compile(basic, "vs", "vs_4_0", vs_code)) return false;
  b.kills = compile(kAlphaKill + basic, "ps", "ps_4_0", ps_code, true);
  if (b.kills) {
    b.kill_define = RC_PIXEL_KILL_DEFINE, b.kill_compiler = &hlsl_compile;
  } else if (compile(KILL_OUTPUT_DEFINE + basic, "ps", "ps_4_0", ps_code, true, &hlsl_compile_kill_output)) {
    b.kills = true;
    b.kill_define = KILL_OUTPUT_DEFINE, b.kill_compiler = &hlsl_compile_kill_output;
    log_line("[QVX DX11] this HLSL compiler has no discard: pixels are killed through the shaders' kill output");
  } else {
    log_line("[QVX DX11] this HLSL compiler has no discard: the alpha test and clip planes do not kill pixels");
    b.kill_define = "", b.kill_compiler = &hlsl_compile;
    if (!compile(basic, "ps", "ps_4_0", ps_code)) return false;
  }
  b.device->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &b.vs);
  b.device->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &b.ps);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  b.device->CreateInputLayout(elements, 3, vs_code.data(), vs_code.size(), &b.layout);
  D3D11_BUFFER_DESC vb{VERTEX_RING_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.vertex_ring) b.device->CreateBuffer(&vb, nullptr, &buf);
  D3D11_BUFFER_DESC cb{48, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  for (auto& buf : b.constant_ring) b.device->CreateBuffer(&cb, nullptr, &buf);
  D3D11_RASTERIZER_DESC rd{};
  rd.FillMode = D3D11_FILL_SOLID;
  rd.CullMode = D3D11_CULL_NONE;
  rd.DepthClipEnable = TRUE;
  rd.MultisampleEnable = TRUE;
  b.device->CreateRasterizerState(&rd, &b.raster);
  rd.ScissorEnable = TRUE;
  b.device->CreateRasterizerState(&rd, &b.raster_scissor);
  const uint32_t white = 0xFFFFFFFFu;
  D3D11_TEXTURE2D_DESC td{1, 1, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                          D3D11_BIND_SHADER_RESOURCE, 0, 0};
  D3D11_SUBRESOURCE_DATA init{&white, 4, 4};
  if (SUCCEEDED(b.device->CreateTexture2D(&td, &init, &b.white_texture)))
    b.device->CreateShaderResourceView(b.white_texture, nullptr, &b.white);
  for (auto* buf : b.vertex_ring)
    if (!buf) return false;
  for (auto* buf : b.constant_ring)
    if (!buf) return false;
  if (!b.vs || !b.ps || !b.layout || !b.raster || !b.raster_scissor || !b.white) return false;
  create_combiner_pipeline(b);
  create_program_objects(b);
  create_clip_shaders(b);
  create_verify_buffers(b);
  create_copy_shaders(b);
  // The adapter: its name, ids, video memory and driver version for the logs.
  DXGI_ADAPTER_DESC desc{};
  LARGE_INTEGER driver{};
  bool have_driver = false;
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter_object = nullptr;
  if (SUCCEEDED(b.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter_object))) {
    adapter_object->GetDesc(&desc);
    have_driver = SUCCEEDED(adapter_object->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driver));
  }
  log_line("[QVX DX11] vendor 0x%04X flush_mode %u flush_tex %u\n", desc.VendorId, b.diag.flush_mode, b.diag.flush_tex);
  log_line("[QVX DX11] D3D11 back end up on '%ls' (feature level 0x%X)\n", desc.Description, static_cast<unsigned>(got));
  if (have_driver) {
    const uint64_t v = uint64_t(driver.QuadPart);
    log_line("[BUILD] GPU '%ls' %04X:%04X driver %u.%u.%u.%u, %u MB video memory\n", desc.Description, desc.VendorId,
             desc.DeviceId, unsigned(v >> 48), unsigned((v >> 32) & 0xFFFF), unsigned((v >> 16) & 0xFFFF),
             unsigned(v & 0xFFFF), unsigned(desc.DedicatedVideoMemory >> 20));
  }
  com_release(adapter_object);
  com_release(dxgi);
  return true;
}

int backend_init() {
  Backend& b = be();
  if (b.failed) return 0;
  if (b.inited) return 1;
  b.diag = read_gpu_diag_switches();
  b.switches.raw_alpha = env_present("VEXLIN_GPU_RAWALPHA");
  b.switches.blend_no_zwrite = env_present("VEXLIN_GPU_BLEND_NOZWRITE");
  b.switches.cull_allowed = env_default_on("VEXLIN_GPU_CULL");
  b.skip_black = env_default_on("VEXLIN_GPU_SKIPBLACK");
  b.verify_on = env_present("VEXLIN_GPU_VSH_VERIFY");
  const auto rb = env_value("VEXLIN_GPU_RBEVERY");
  b.readback_interval = readback_interval_from(rb ? rb->c_str() : nullptr, env_present("VEXLIN_GPU_SKIPRB"));
  b.sync_rb = env_present("VEXLIN_GPU_SYNC_RB");
  b.rt_seed = env_default_on("VEXLIN_GPU_RTSEED");
  if (!create_device(b)) {
    b.failed = 1;
    log_line("[QVX DX11] init failed");
    return 0;
  }
  b.inited = 1;
  pacing_set_device(b.device);
  return 1;
}

// ---------------------------------------------------------------- video settings, statistics,
// interpolation and the frame-rate limit around the draws and flips


uint32_t render_scale_setting() { return g_d3d.video.render_scale; }
float widescreen_setting() { return g_d3d.video.widescreen; }

uint32_t tick_ms() { return GetTickCount(); }
// While the results screens' frame cap is on, interpolation records and matches nothing.
bool results_screen() { return results_fps_cap() != 0; }

InterpState& interp() {
  InterpState& s = interp_state();
  if (!s.clock.counter) {
    s.clock = {&pacing_counter, pacing_frequency(), &tick_ms, &results_screen};
    // Until the first flip applies the settings, the word's interpolation bit holds; without a
    // display there is nothing to interpolate for.
    const PresentPort* v = ports().present;
    s.setting_bit = v ? video_word::get(v->video_settings_word(), video_word::INTERP) : 0;
  }
  return s;
}

GpuDrawBatch* frame_services_at_draw(const TargetAndState& ts, const GpuDrawBatch& batch, GpuDrawBatch& out) {
  InterpState& s = interp();
  interp_note_draw(s, false, ts.target.address);
  if (simrate_enabled()) simrate_hash_other(g_d3d.simrate, batch);
  const GpuDrawBatch* drawn = interp_level(s) > 0 ? interp_screen_batch(s, ts.target, batch, out) : &batch;
  if (drawn != &batch) return &out;
  out = batch;
  return &out;
}

void release_all_textures() {
  for (TextureSlot& t : be().textures) {
    release_later(be().deferred, t.view);
    release_later(be().deferred, t.texture);
    t = {};
  }
}

void reset_samplers() {
  StateCache& c = be().sampler;
  for (StateCache::Slot& slot : c.slots) release_later(be().deferred, slot.object);
  release_later(be().deferred, c.overflow);
  state_cache_clear(c);
}

void discard_targets() {
  Backend& b = be();
  b.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  for (TargetSlot& t : b.targets)
    if (t.texture) drop_target(b, t);  // what was drawn reaches the guest first
  for (DepthSlot& d : b.depths) {
    release_later(b.deferred, d.view);
    release_later(b.deferred, d.texture);
    d = {};
  }
}

bool client_size(int32_t* w, int32_t* h) {
  const PresentPort* v = ports().present;
  return v && v->client_size(w, h);
}

const char* custom_aspect_text() {
  static const auto text = env_value("VEXLIN_QVX_WIDESCREEN");
  return text ? text->c_str() : nullptr;
}

// ---------------------------------------------------------------- frame publication

const PublishConfig& publish_config() {
  static const PublishConfig c = publish_config_from(std::getenv("VEXLIN_GPU_PUBFIRST"), std::getenv("VEXLIN_GPU_NORTFLIPS"),
                                                     std::getenv("VEXLIN_FPS_CAP_DROP"),
                                                     std::getenv("VEXLIN_QVX_PRESENT_TRACE"));
  return c;
}

// Hands the flipped surface's render target to the frame window; true when a frame was written.
// Without a window (no present port) there is no one to hand it to.
bool publish_to_window(Backend& b) {
  const PresentPort* v = ports().present;
  if (!v) return false;
  SharedFrameD3d& f = b.shared;
  f.device = b.device, f.ctx = b.ctx, f.port = v, f.flip_counter = b.frame;
  PublishCandidate slots[TARGET_SLOTS];
  for (uint32_t k = 0; k < TARGET_SLOTS; ++k) {
    const TargetSlot& t = b.targets[k];
    slots[k] = {t.texture != nullptr, t.address, t.width + 2 * t.wide, t.height, t.last_use, t.aa_x, t.aa_y, t.drawn};
    f.sources[k] = t.texture;
  }
  // The window's acquire saw the mutex abandoned: this flip withdraws the frame and builds a new one.
  if (v->take_keyed_mutex_abandoned()) note_keyed_mutex_abandoned(b.publish);
  const uint32_t limit = fps_limit_for(video_word::get(v->video_settings_word(), video_word::RATE), results_fps_cap());
  const int32_t chosen = publish_frame(b.publish, shared_frame_ops(f), publish_config(), slots, TARGET_SLOTS,
                                       {nv2a_stats().flip_surface.load(), b.frame, std::max(1u, render_scale_setting()), limit});
  if (chosen < 0) return false;
  b.targets[chosen].drawn = false;
  return true;
}

void frame_services_at_flip(Backend& b) {
  const uint64_t now = pacing_counter();
  if (g_d3d.last_flip_counter) perf_note_frame_gap(g_d3d.frame_gaps, now - g_d3d.last_flip_counter, pacing_frequency(), GetTickCount64());
  g_d3d.last_flip_counter = now;
  if (simrate_enabled()) simrate_flip(g_d3d.simrate, now, pacing_frequency(), GetTickCount64());
  InterpState& s = interp();
  if (interp_level(s) > 0) interp_end_frame(s);
  const bool published = publish_to_window(b);
  interp_trace_flip(s, published, b.frame, nv2a_stats().flip_surface.load());
  const PresentPort* v = ports().present;
  if (!v) return;
  static const VideoStateOps ops{&client_size,     &tick_ms,          &custom_aspect_text, &release_all_textures,
                                 &reset_samplers, &discard_targets, [](uint32_t on) { interp_apply_setting(interp(), on); }};
  apply_video_settings(g_d3d.video, ops, v->video_settings_word());
}

// Whether the flip holds the game to the frame-rate limit: with a working device and a window's
// settings to read (otherwise the presentation paces the flip).
bool d3d_paces_flips() { return ports().present && be().inited && !be().failed; }

// The flip entry: the frame-rate limit holds the game after the renderer's flip.
void d3d_op_flip() {
  d3d_flip();
  const PresentPort* v = ports().present;
  if (!d3d_paces_flips()) return;
  fps_limit_after_flip(pacing_state(), win32_pacing_ops(), v->video_settings_word(), results_fps_cap(),
                       publish_config().drop_mode);
}

// The batch list while the device works; without one, the CPU rasteriser draws into guest memory.
const DrawPath* d3d_draw_path() { return backend_init() ? &kBatchListPath : &kCpuDrawPath; }
bool d3d_dynamic_buffers_ready() { return backend_init() && be().index_ring[0] != nullptr; }
bool d3d_gpu_clip_ready() {
  return d3d_dynamic_buffers_ready() && be().vs_clip && (!be().vs_rc || be().vs_clip_rc);
}
bool d3d_gpu_vsh_ready() { return d3d_dynamic_buffers_ready() && be().vs_rc && be().layout_rc && be().vsh_ring[0]; }
bool no() { return false; }
// While the window draws the published frame, guest memory is copied for it only now and then;
// without a window, after a failed publication or while none is announced, at every flip.
bool d3d_publishes_frames() {
  Backend* const g = g_d3d.backend;
  const PresentPort* v = ports().present;
  return g && g->inited && !g->failed && v && publish_announced(g->publish) && v->present_shows_shared_frame();
}
void d3d_note_band_clear(uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                         uint32_t rect_h, uint32_t rect_v) {
  note_band_clear(be().band, address, width, height, aa_x, flags, rect_h, rect_v);
}
bool d3d_interp_record(const uint8_t* key, uint32_t key_bytes, float* matrix) {
  InterpState& s = interp();
  return interp_level(s) > 0 && interp_record_cpu_draw(s, key, key_bytes, matrix);
}
void d3d_interp_end() { interp_end_cpu_draw(interp()); }
void d3d_texture_use_note() {}

const BackendOps kD3d11Backend{
    .draw_path = &d3d_draw_path,
    .clear = &d3d_clear,
    .draw = &d3d_draw,
    .flip = &d3d_op_flip,
    .paces_flips = &d3d_paces_flips,
    .publishes_frames = &d3d_publishes_frames,
    .note_band_clear = &d3d_note_band_clear,
    .dynamic_buffers_ready = &d3d_dynamic_buffers_ready,
    .gpu_clip_ready = &d3d_gpu_clip_ready,
    .gpu_vsh_ready = &d3d_gpu_vsh_ready,
    .interp_record_cpu_draw = &d3d_interp_record,
    .interp_end_cpu_draw = &d3d_interp_end,
    .texture_use_note = &d3d_texture_use_note,
    .cpu = &kCpuRasterPath,
};

}  // namespace d3d11_backend_detail

using namespace d3d11_backend_detail;

const BackendOps* d3d11_backend_ops() { return &kD3d11Backend; }

// The back-end watchdog (VEXLIN_GPU_WATCHDOG): every 3 s it looks whether the back end was called.
namespace {
struct WatchdogThreadState {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  OwnedThread thread;
};
WatchdogThreadState g_watchdog;
}  // namespace

void d3d11_watchdog_start() {
  if (!env_present("VEXLIN_GPU_WATCHDOG") || g_watchdog.thread.joinable()) return;
  g_watchdog.stop = false;
  g_watchdog.thread = OwnedThread("d3d11 watchdog", "d3d11_backend", [] {
    const uint64_t start = GetTickCount64();
    WatchdogState w;
    std::unique_lock<std::mutex> lock(g_watchdog.mutex);
    while (!g_watchdog.wake.wait_for(lock, std::chrono::milliseconds(3000), [] { return g_watchdog.stop; })) {
      const uint32_t now = GetTickCount();
      const int dump = watchdog_check(w, g_d3d.stage_calls.load(), g_d3d.stage.load(), now - g_d3d.stage_tick.load(),
                                      uint32_t(GetTickCount64() - start));
      if (dump) dump_all_threads(dump);
    }
  });
}

void d3d11_watchdog_stop() {
  {
    std::lock_guard<std::mutex> lock(g_watchdog.mutex);
    g_watchdog.stop = true;
  }
  g_watchdog.wake.notify_all();
  if (g_watchdog.thread.joinable()) g_watchdog.thread.join();
}

void d3d11_backend_set_render_scale(uint32_t scale) {
  Backend* const g = g_d3d.backend;
  if (g && g->inited) discard_targets();
  g_d3d.video.render_scale = scale;
}
void d3d11_backend_reread_switches() {
  Backend& b = be();
  b.diag = read_gpu_diag_switches();
  b.diag_state = GpuDiagState{};
  // The read-back switches shape the targets' staging textures: the targets made so far go.
  if (b.inited) discard_targets();
  b.sync_rb = env_present("VEXLIN_GPU_SYNC_RB");
  b.rt_seed = env_default_on("VEXLIN_GPU_RTSEED");
}
void d3d11_backend_set_widescreen(float factor) {
  Backend* const g = g_d3d.backend;
  if (g && g->inited) discard_targets();
  g_d3d.video.widescreen = factor;
}
uint32_t d3d11_backend_clip_draws() {
  Backend* const g = g_d3d.backend;
  return g ? g->clip_draws : 0;
}
bool d3d11_compile_hlsl(const std::string& text, const char* entry, const char* target, std::string* error) {
  const ShaderSource src{text.c_str(), text.size(), "check", entry, target, 0, 0, false};
  std::vector<uint8_t> code;
  std::string message;
  const bool ok = hlsl_compile(src, code, message) >= 0 && !code.empty();
  if (error) *error = message;
  return ok;
}
int d3d11_smaa_apply(ID3D11ShaderResourceView* colour, ID3D11Texture2D* frame, ID3D11RenderTargetView** frame_view,
                     uint32_t w, uint32_t h) {
  Backend* const g = g_d3d.backend;
  if (!g || !g->inited || g->failed) return 0;
  const SmaaDevice d{g->device, g->ctx, g->raster, &hlsl_compile};
  return smaa_apply(smaa_pass(), d, g_d3d.video.smaa_on != 0, colour, frame, frame_view, w, h);
}
bool d3d11_smaa_wanted() { return g_d3d.video.smaa_on != 0; }
ShaderCompileFn d3d11_hlsl_compiler() { return &hlsl_compile; }
bool d3d11_backend_kills_pixels() {
  Backend* const g = g_d3d.backend;
  return g && g->inited && g->kills;
}

// Reads back what was drawn and forgets the targets (the device stays).
void d3d11_backend_reset() {
  Backend* const g = g_d3d.backend;
  if (!g || !g->inited) return;
  g->band = {};
  g->shared.port = ports().present;  // the window that was told of the frame may be gone
  unpublish_frame(g->publish, shared_frame_ops(g->shared));
  publish_state_reset(g->publish);
  shared_frame_release_dump(g->shared);
  for (TargetSlot& t : g->targets) {
    t.dirty = false;  // the guest window may be gone: nothing is read back
    t.pending = false;
    if (t.texture) drop_target(*g, t);
  }
  for (TextureSlot& t : g->textures) {
    com_release(t.view);
    com_release(t.texture);
    t = {};
  }
  flush_deferred_releases(g->deferred, g->frame + 2);
}
#endif
