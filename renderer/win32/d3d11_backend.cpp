// The Direct3D 11 back end (Windows): one device, the basic pipeline (transformed vertices, one
// texture, alpha test in the pixel shader), render targets that mirror guest colour surfaces and
// are read back into guest memory at each flip, depth buffers per zeta address, and the state
// caches. Everything runs on the push-buffer thread.
#ifdef _WIN32
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "overrides/nv2a_combiner/nv2a_combiner.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_state.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_surface.h"
#include "overrides/nv2a_pb_exec/nv2a_backend.h"
#include "overrides/nv2a_pb_exec/pixels/nv2a_texture.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_batch.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_gpu_stream.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_gpu_vsh.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_exec.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_fast.h"
#include "platform/platform.h"
#include "platform/win32/com_release.h"
#include "renderer/combiner_hlsl.h"
#include "renderer/combiner_setup.h"
#include "renderer/d3d11_subsystem.h"
#include "renderer/fps_pacing.h"
#include "renderer/frame_publish.h"
#include "renderer/frame_stats.h"
#include "renderer/gpu_diagnostics.h"
#include "renderer/interp.h"
#include "renderer/interp_blend.h"
#include "renderer/readback_schedule.h"
#include "renderer/renderer_dumps.h"
#include "renderer/renderer_hash.h"
#include "renderer/shader_cache.h"
#include "renderer/state_objects.h"
#include "renderer/target_scale.h"
#include "renderer/target_widescreen.h"
#include "renderer/texture_pack.h"
#include "renderer/video_state.h"
#include "renderer/vsh_hlsl.h"
#include "renderer/vsh_verify.h"
#include "renderer/win32/frame_pacing_win32.h"
#include "renderer/win32/shared_frame_d3d.h"
#include "renderer/win32/smaa_d3d.h"
#include "renderer/win32/texture_pack_d3d.h"
#include "runtime/bmp_file.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/owned_thread.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"
#include "runtime/subsystem.h"
#include "runtime/video_settings_word.h"

static_assert(uint32_t(d3d::BLEND_INV_BLEND_FACTOR) == uint32_t(D3D11_BLEND_INV_BLEND_FACTOR) && uint32_t(d3d::BLEND_SRC_ALPHA_SAT) == uint32_t(D3D11_BLEND_SRC_ALPHA_SAT));
static_assert(uint32_t(d3d::OP_MAX) == uint32_t(D3D11_BLEND_OP_MAX) && uint32_t(d3d::CMP_ALWAYS) == uint32_t(D3D11_COMPARISON_ALWAYS));
static_assert(uint32_t(d3d::ST_DECR) == uint32_t(D3D11_STENCIL_OP_DECR) && uint32_t(d3d::ADDR_BORDER) == uint32_t(D3D11_TEXTURE_ADDRESS_BORDER));
static_assert(uint32_t(d3d::FILTER_ANISOTROPIC) == uint32_t(D3D11_FILTER_ANISOTROPIC) &&
              uint32_t(d3d::FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR) == uint32_t(D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR));
static_assert(uint32_t(d3d::CULL_BACK) == uint32_t(D3D11_CULL_BACK));

namespace {

// The basic shaders, in the subset every HLSL compiler we meet accepts: no user functions,
// loops, switches, ternaries, unsigned literal suffixes or comparison intrinsics (comparisons are
// saturated differences). The alpha test kills pixels only where the compiler knows `discard`
// (ALPHA_KILL); elsewhere the pixel shader is built without it and the alpha test is not applied.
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
float4 ps(VOut i) : SV_Target {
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
  return c;
}
)";
constexpr char kAlphaKill[] = "#define ALPHA_KILL 1\n";

// The basic vertex shader for vertices the executor left unclipped (1 / w may be negative or
// tiny): no lower bound on w and no saturate on depth, so the rasterizer clips at w = 0 and at
// both depth ends; with clip distances also at w = 0.001 and, when asked, at the near plane
// z = clipz, as the CPU clips. Appended to the basic source (its constants and input).
constexpr char kBasicClipHlsl[] = R"(
struct VOutClip {
  float4 pos : SV_Position; float4 c : COLOR; float2 uv : TEXCOORD0; float sw : TEXCOORD1;
#ifdef CLIP_DISTANCES
  float2 clip : SV_ClipDistance0;
#endif
};
VOutClip vs_clip(VIn i) {
  VOutClip o;
  float w = 1.0 / i.p.w;
  float x = i.p.x / surf.x * 2.0 - 1.0;
  float y = 1.0 - i.p.y / surf.y * 2.0;
  o.pos = float4(x * (1.0 - wsq) * w, y * w, i.p.z / 16777215.0 * w, w);
  o.c = i.c * w;
  o.sw = w;
  o.uv = i.uv;
#ifdef CLIP_DISTANCES
  o.clip = float2(w - 0.001, 1.0);
  if (nearz > 0.5) o.clip.y = (i.p.z - clipz) * w;
#endif
  return o;
}
)";

void release_unknown(void* p) {
  if (p) static_cast<IUnknown*>(p)->Release();
}

constexpr uint32_t RING_BUFFERS = 3;
constexpr uint32_t VERTEX_RING_BYTES = 0x800000;
constexpr uint32_t CONSTANT_RING = 1024;
constexpr uint32_t TARGET_SLOTS = 8;
constexpr uint32_t DEPTH_SLOTS = 4;
constexpr uint32_t TEXTURE_SLOTS = 64;
constexpr uint32_t INDEX_RING_BYTES = GPU_LIST_CAPACITY * 4;
constexpr uint32_t VSH_CONSTANT_RING = 512;
constexpr uint32_t VSH_PROGRAM_SLOTS = 32;
constexpr uint32_t VSH_INDEX_BYTES_MAX = 0x400000;
// Render targets and depth buffers are made at the render scale while the scaled size fits this.
constexpr uint32_t TARGET_SIDE_MAX = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;

// The render scale and widescreen factor of the video settings.
uint32_t render_scale_setting();
float widescreen_setting();

struct TargetSlot {
  uint32_t address, width, height, pitch, bpp;
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* view;
  ID3D11Texture2D* staging;
  bool dirty;        // drawn since the last read-back
  bool stale;        // guest memory changed under it (created, cleared): upload before drawing
  uint32_t last_use;
  uint32_t scale;    // the texture is scale x the guest size; read-backs shrink it back
  uint32_t aa_x, aa_y;  // the guest surface's anti-aliasing factors
  bool drawn;           // drawn since the frame window was last given it
  uint32_t wide;        // widescreen extension per side (guest pixels): the texture is
                        // (width + 2 x wide) x scale wide; read-backs squeeze it to the width
};

struct DepthSlot {
  uint32_t address, width, height;  // the texture's size (widened and scaled as its target)
  ID3D11Texture2D* texture;
  ID3D11DepthStencilView* view;
  uint32_t last_use;
};

struct TextureSlot {
  uint32_t address, width, height, pitch, format, cube;
  uint64_t hash;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  uint32_t last_use;
  uint32_t rewrites;  // content changes seen at this identity since the slot was taken
  bool from_pack;     // the texture is a replacement from the texture pack
  uint64_t sampled;   // the quick hash of the texel bytes at the last full check
  uint32_t verified;  // frame + 1 of the last full check (0: the next use checks in full)
};

// A translated vertex program: its shader and input layout, or the refusal (kept so that a
// program that does not translate or compile is tried once).
struct ProgramSlot {
  uint64_t key;
  ID3D11VertexShader* vs;
  ID3D11InputLayout* layout;
  bool failed;
  uint32_t last_use;
  ID3D11GeometryShader* so;  // the same program writing its outputs to a buffer (verification)
};

SimRateStats g_simrate;  // the simulation-rate statistics of the draws and flips

// The watchdog's view of the back end (another thread reads it): the stage it stands in (0 idle,
// 1 clear, 2 draw, 3 read-back, 4 flip), when that stage began, and a counter of stage changes.
std::atomic<int32_t> g_stage{0};
std::atomic<uint32_t> g_stage_tick{0};
std::atomic<int64_t> g_stage_calls{0};
void set_backend_stage(int32_t stage) {
  g_stage.store(stage);
  g_stage_tick.store(GetTickCount());
  g_stage_calls.fetch_add(1);
}
// A back-end entry's stage, back to idle at its end.
struct StageScope {
  explicit StageScope(int32_t stage) { set_backend_stage(stage); }
  ~StageScope() { set_backend_stage(0); }
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;
};

struct Backend {
  int inited = 0, failed = 0;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11InputLayout* layout = nullptr;
  // The combiner pipeline: its vertex shader and two-stream layout, the second stream's ring
  // (written at the vertex ring's offsets), a combiner constant buffer per draw, the variants.
  ID3D11VertexShader* vs_rc = nullptr;
  ID3D11InputLayout* layout_rc = nullptr;
  ID3D11Buffer* extras_ring[RING_BUFFERS] = {};
  ID3D11Buffer* rc_ring[CONSTANT_RING] = {};
  RcVariantCache variants = {};
  bool kills = false;  // the compiler knows `discard`: alpha test and clip planes kill pixels
  ID3D11Buffer* vertex_ring[RING_BUFFERS] = {};
  ID3D11Buffer* constant_ring[CONSTANT_RING] = {};
  ID3D11RasterizerState* raster = nullptr;
  ID3D11RasterizerState* raster_scissor = nullptr;  // the same, cut to the clip box
  ID3D11ShaderResourceView* white = nullptr;
  ID3D11Texture2D* white_texture = nullptr;
  uint32_t ring_index = 0, vertex_offset = 0, constant_counter = 0;
  // Batches whose vertex program runs on the GPU: the index ring, the program constants, the
  // translated programs and the rasterizer states by cull mode, winding and scissor.
  ID3D11Buffer* index_ring[RING_BUFFERS] = {};
  uint32_t index_ring_index = 0, index_offset = 0;
  ID3D11Buffer* vsh_ring[VSH_CONSTANT_RING] = {};
  uint32_t vsh_counter = 0;
  ProgramSlot programs[VSH_PROGRAM_SLOTS] = {};
  ID3D11RasterizerState* cull_raster[3][2] = {};
  uint32_t program_draws = 0, program_drops = 0;
  bool skip_black = true;  // program batches the executor found black are not drawn
  std::vector<GpuVertex> unindexed;
  // Batches the executor leaves unclipped: the clip vertex shaders (basic and combiner), whether
  // they clip at w = 0.001 and the near plane themselves (clip distances) or leave it to the
  // rasterizer's clipping at w = 0 and the depth range, and the batch's checked index list.
  ID3D11VertexShader* vs_clip = nullptr;
  ID3D11VertexShader* vs_clip_rc = nullptr;
  bool clip_distances = false;
  std::vector<uint32_t> clip_indices;
  uint32_t clip_draws = 0, clip_refusals = 0;
  std::vector<uint8_t> scaled;  // a scaled target's pixels on their way up or down
  // Verification of GPU-transformed vertices (VEXLIN_GPU_VSH_VERIFY present): the stream-output
  // buffer the check vertices' outputs go to, its staging copy, the counts.
  bool verify_on = false;
  ID3D11Buffer* so_buffer = nullptr;
  ID3D11Buffer* so_staging = nullptr;
  VshVerifyCounts verify = {};
  StateCache blend, depth_stencil, sampler;
  DeferredRelease deferred;
  StateSwitches switches;
  TargetSlot targets[TARGET_SLOTS] = {};
  DepthSlot depths[DEPTH_SLOTS] = {};
  TextureSlot textures[TEXTURE_SLOTS] = {};
  std::vector<GpuVertex> scratch;
  std::vector<CombinerExtras> extras;
  std::vector<uint32_t> texels;
  std::vector<uint32_t> pixels;  // 16-bit surfaces widened for upload
  std::vector<uint8_t> narrow;   // and narrowed for read-back
  BandClear band = {};
  uint32_t frame = 0, readback_interval = 8;
  uint32_t draws = 0, tris = 0, culled = 0;
  uint32_t texdecodes = 0, readbacks = 0;
  // Running costs in nanoseconds for the frame-gap log: texture decoding, creation and hashing,
  // shader compilation, read-backs, draws, clears and flips.
  uint32_t shaders = 0;
  uint64_t dec_ns = 0, crt_ns = 0, hash_ns = 0, sh_ns = 0, rb_ns = 0, draw_ns = 0, clear_ns = 0, flip_ns = 0;
  // Diagnostics: the frame-gap log and texture dumps (environment read once).
  HitchLog hitch = {};
  TexDump texdump = {};
  uint64_t last_flip_ns = 0;
  std::vector<uint32_t> dump_texels;
  // Diagnostics and debug switches (read by backend_init), their state and the statistics report's
  // counters: per report, and the cumulative ones as they stood at the last report.
  GpuDiagSwitches diag;
  GpuDiagState diag_state;
  uint32_t clears = 0, clear_partial = 0, rt_new = 0, rt_evict = 0, rb_evict = 0;
  uint32_t thfast = 0, thfull = 0, thstale = 0, stage1_messages = 0, bad_textures = 0, stale_lines = 0, rb_defer = 0;
  uint64_t last_counter = 0;
  uint32_t flips = 0, intervals = 0, hitch33 = 0, hitch50 = 0, hitch100 = 0;
  uint64_t interval_sum = 0, interval_max = 0;
  uint64_t report_ms = 0;
  uint64_t base_walk_ns = 0, base_fence_wait_us = 0, base_xf_ticks = 0, base_clip_ticks = 0, base_flush_ticks = 0;
  uint32_t base_catchup = 0, base_early = 0, base_timeouts = 0, base_mmio = 0, base_apu_waits = 0, base_apu_timeouts = 0;
  uint32_t base_xfverts = 0;
  uint32_t last_draws = 0, last_tris = 0, last_culled = 0, last_texdecodes = 0, last_readbacks = 0, last_shaders = 0;
  uint64_t last_dec_ns = 0, last_crt_ns = 0, last_hash_ns = 0, last_sh_ns = 0, last_rb_ns = 0, last_draw_ns = 0,
           last_clear_ns = 0, last_flip_cost_ns = 0;
  WatchdogState watchdog;
  std::vector<ID3D11ShaderResourceView*> probed;  // textures the text-draw probe looked at
  // The rectangle clear of widened targets, made at its first use.
  bool clear_tried = false;
  ID3D11VertexShader* clear_vs = nullptr;
  ID3D11PixelShader* clear_ps = nullptr;
  ID3D11Buffer* clear_cb = nullptr;
  ID3D11BlendState* clear_blend[16] = {};
  // The frame handed to the window at each flip.
  SharedFrameD3d shared;
  PublishState publish;
};
Backend* g = nullptr;
void create_stream_output(Backend& b, ProgramSlot& p, const std::vector<uint8_t>& code, uint64_t key);

// Adds the time from its creation to its end to a running cost.
struct CostTimer {
  uint64_t& total;
  uint64_t start = plat::clock_ns();
  explicit CostTimer(uint64_t& t) : total(t) {}
  ~CostTimer() { total += plat::clock_ns() - start; }
  CostTimer(const CostTimer&) = delete;
  CostTimer& operator=(const CostTimer&) = delete;
};

Backend& be() {
  if (!g) {
    g = new Backend;
    state_cache_clear(g->blend);
    state_cache_clear(g->depth_stencil);
    state_cache_clear(g->sampler);
    std::memset(&g->deferred, 0, sizeof g->deferred);
    g->deferred.release = &release_unknown;
  }
  return *g;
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

bool compile(const std::string& text, const char* entry, const char* target, std::vector<uint8_t>& code,
             bool quiet = false) {
  const ShaderSource src{text.c_str(), text.size(), "gb", entry, target, 0, 0, false};
  std::string error;
  if (compile_shader_cached(shader_cache(), &hlsl_compile, src, code, error) < 0 || code.empty()) {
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
  const std::string basic = std::string(kBasicHlsl) + kBasicClipHlsl;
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

// What a program's stream output holds per vertex: position, both colours, texture coordinates
// 0-3, fog (colours and fog times w, as the pixel shader takes them) and w.
constexpr uint32_t SO_FLOATS = 30;
constexpr uint32_t SO_STRIDE = SO_FLOATS * 4;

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
  if (!b.kills) {
    log_line("[QVX DX11] this HLSL compiler has no discard: the alpha test and clip planes do not kill pixels");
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
  if (!create_device(b)) {
    b.failed = 1;
    log_line("[QVX DX11] init failed");
    return 0;
  }
  b.inited = 1;
  pacing_set_device(b.device);
  return 1;
}

// ---------------------------------------------------------------- targets

// Guest pixels into the render target: A8R8G8B8 as they are, R5G6B5 widened to 8 bits a channel
// with alpha 255 (the CPU path reads 16-bit pixels the same way when it blends); a scaled target
// takes each guest pixel as a block.
void upload_guest_surface(Backend& b, TargetSlot& t) {
  t.stale = false;
  if (t.bpp != 4 && t.bpp != 2) return;
  const uint64_t extent = uint64_t{t.pitch} * (t.height - 1) + uint64_t{t.width} * t.bpp;
  if (t.pitch < t.width * t.bpp || surface_range_refused(t.address, extent)) return;
  const uint8_t* src = static_cast<const uint8_t*>(g2h(t.address));
  uint32_t src_pitch = t.pitch;
  if (t.bpp == 2) {
    b.pixels.resize(size_t{t.width} * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(g2h(t.address + y * t.pitch));
      for (uint32_t x = 0; x < t.width; ++x) b.pixels[size_t{y} * t.width + x] = widen_565(row[2 * x] | row[2 * x + 1] << 8);
    }
    src = reinterpret_cast<const uint8_t*>(b.pixels.data());
    src_pitch = t.width * 4;
  }
  if (t.wide) {  // stretched over the widened width, margins included
    const uint32_t w = (t.width + 2 * t.wide) * t.scale, h = t.height * t.scale;
    b.scaled.resize(size_t{w} * 4 * h);
    resample_pixels(src, src_pitch, t.width, t.height, b.scaled.data(), w * 4, w, h);
    src = b.scaled.data();
    src_pitch = w * 4;
  } else if (t.scale > 1) {
    const uint32_t scaled_pitch = t.width * t.scale * 4;
    b.scaled.resize(size_t{scaled_pitch} * t.height * t.scale);
    grow_pixels(src, src_pitch, t.width, t.height, t.scale, b.scaled.data(), scaled_pitch);
    src = b.scaled.data();
    src_pitch = scaled_pitch;
  }
  b.ctx->UpdateSubresource(t.texture, 0, nullptr, src, src_pitch, 0);
}

// The render target into guest memory: 16-bit surfaces take the top 5, 6 and 5 bits of red,
// green and blue, as the CPU rasteriser stores them.
void read_back(Backend& b, TargetSlot& t) {
  CostTimer cost(b.rb_ns);
  t.drawn = t.drawn || t.dirty;
  t.dirty = false;
  if ((t.bpp != 4 && t.bpp != 2) || !t.staging) return;
  b.ctx->CopyResource(t.staging, t.texture);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(t.staging, 0, D3D11_MAP_READ, 0, &m))) return;
  const auto* src = static_cast<const uint8_t*>(m.pData);
  uint32_t row_pitch = m.RowPitch;
  if (t.wide) {  // the widened width squeezed back into the guest's
    b.scaled.resize(size_t{t.width} * 4 * t.height);
    resample_pixels(src, row_pitch, (t.width + 2 * t.wide) * t.scale, t.height * t.scale, b.scaled.data(), t.width * 4,
                    t.width, t.height);
    src = b.scaled.data();
    row_pitch = t.width * 4;
  } else if (t.scale > 1) {  // back to guest size first
    b.scaled.resize(size_t{t.width} * 4 * t.height);
    shrink_pixels(src, row_pitch, t.width, t.height, t.scale, b.scaled.data(), t.width * 4);
    src = b.scaled.data();
    row_pitch = t.width * 4;
  }
  if (b.diag.frame_hash) frame_hash_readback(b.diag_state, src, t.width * 4, t.height, row_pitch);
  if (t.bpp == 4) {
    copy_rows_to_guest(t.address, t.pitch, t.width * 4, t.height, src, row_pitch);
  } else {
    b.narrow.resize(size_t{t.width} * 2 * t.height);
    for (uint32_t y = 0; y < t.height; ++y)
      for (uint32_t x = 0; x < t.width; ++x) {
        uint32_t c;
        std::memcpy(&c, src + size_t{y} * row_pitch + x * 4, 4);
        const uint16_t v = narrow_565(c);
        std::memcpy(&b.narrow[(size_t{y} * t.width + x) * 2], &v, 2);
      }
    copy_rows_to_guest(t.address, t.pitch, t.width * 2, t.height, b.narrow.data(), t.width * 2);
  }
  b.ctx->Unmap(t.staging, 0);
}

void drop_target(Backend& b, TargetSlot& t) {
  if (t.dirty) read_back(b, t);
  release_later(b.deferred, t.view);
  release_later(b.deferred, t.texture);
  release_later(b.deferred, t.staging);
  t = {};
}

TargetSlot* render_target_for(Backend& b, const DrawTarget& s) {
  if (!s.address || !s.width || !s.height || s.width > 8192 || s.height > 8192 || !s.pitch) return nullptr;
  const uint32_t wide = widescreen_extension(widescreen_setting(), s.width, s.height, s.aa_x, s.aa_y);
  const uint32_t scale = target_scale_for(render_scale_setting(), s.width + 2 * wide, s.height, TARGET_SIDE_MAX);
  TargetSlot* lru = &b.targets[0];
  for (TargetSlot& t : b.targets) {
    if (t.texture && t.address == s.address) {
      if (t.width == s.width && t.height == s.height && t.pitch == s.pitch && t.bpp == s.bytes_per_pixel &&
          t.scale == scale && t.wide == wide) {
        t.last_use = b.frame;
        t.aa_x = s.aa_x, t.aa_y = s.aa_y;
        if (t.stale) upload_guest_surface(b, t);
        return &t;
      }
      drop_target(b, t);  // the surface changed shape
      lru = &t;
      break;
    }
    if (!t.texture || t.last_use < lru->last_use) lru = &t;
  }
  if (lru->texture) {  // evicted: what was drawn reaches guest memory first
    ++b.rt_evict;
    if (lru->dirty) ++b.rb_evict;
    drop_target(b, *lru);
  }
  TargetSlot& t = *lru;
  D3D11_TEXTURE2D_DESC td{(s.width + 2 * wide) * scale, s.height * scale, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                          D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (FAILED(b.device->CreateTexture2D(&td, nullptr, &t.texture))) return nullptr;
  b.device->CreateRenderTargetView(t.texture, nullptr, &t.view);
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  b.device->CreateTexture2D(&td, nullptr, &t.staging);
  if (!t.view) {
    com_release(t.texture);
    com_release(t.staging);
    return nullptr;
  }
  t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.bpp = s.bytes_per_pixel;
  t.last_use = b.frame;
  t.scale = scale;
  t.wide = wide;
  t.aa_x = s.aa_x, t.aa_y = s.aa_y;
  ++b.rt_new;
  if (b.diag.stats || b.diag.log_rt)
    log_line("[QVX DX11] render target va=%08X %ux%u bpp=%u pitch=%u aa=%ux%u wide+%u\n", t.address, t.width, t.height,
             t.bpp, t.pitch, t.aa_x ? t.aa_x : 1, t.aa_y ? t.aa_y : 1, t.wide);
  upload_guest_surface(b, t);
  return &t;
}

DepthSlot* depth_buffer_for(Backend& b, uint32_t zeta, const DrawTarget& target) {
  if (!zeta) return nullptr;
  // At the size of the render target of the same surface (widened and scaled as it is).
  const uint32_t wide = widescreen_extension(widescreen_setting(), target.width, target.height, target.aa_x, target.aa_y);
  const uint32_t scale = target_scale_for(render_scale_setting(), target.width + 2 * wide, target.height, TARGET_SIDE_MAX);
  const uint32_t width = (target.width + 2 * wide) * scale, height = target.height * scale;
  DepthSlot* lru = &b.depths[0];
  for (DepthSlot& d : b.depths) {
    if (d.texture && d.address == zeta && d.width == width && d.height == height) {
      d.last_use = b.frame;
      return &d;
    }
    if (!d.texture || d.last_use < lru->last_use) lru = &d;
  }
  DepthSlot& d = *lru;
  release_later(b.deferred, d.view);
  release_later(b.deferred, d.texture);
  d = {};
  D3D11_TEXTURE2D_DESC td{width, height, 1, 1, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_DEPTH_STENCIL, 0, 0};
  if (FAILED(b.device->CreateTexture2D(&td, nullptr, &d.texture))) return nullptr;
  if (FAILED(b.device->CreateDepthStencilView(d.texture, nullptr, &d.view))) {
    com_release(d.texture);
    return nullptr;
  }
  d.address = zeta, d.width = width, d.height = height, d.last_use = b.frame;
  b.ctx->ClearDepthStencilView(d.view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  return &d;
}

// ---------------------------------------------------------------- textures

// The texture pack follows the video setting "hires" (bit 8 of the settings word); without a video
// port (a run without a display) the setting's default, on, holds.
bool texture_pack_enabled() {
  const VideoOutPort* v = ports().video;
  return v ? video_word::get(v->video_settings_word(), video_word::HIRES) != 0 : true;
}

// Stage `j`'s texels decoded by the executor's own fetch (the same formats, sizes and range rule
// as the CPU path; a texel it cannot fetch is white, as the CPU samples it), all six faces of a
// cube map when `as_cube` (square cube maps only), cached by identity and content hash.
// The quick hash of a texture's bytes (and its palette's) for the same-frame check.
uint64_t quick_texture_hash(const TextureStage& st, uint32_t bytes) {
  uint64_t h = sampled_hash(g2h(st.address), bytes);
  if (st.palette && guest_span_ok(st.palette, 1024)) h = hash_bytes(h, g2h(st.palette), 1024);
  return h;
}

ID3D11ShaderResourceView* lookup_texture(Backend& b, uint32_t j, const StageDesc& s, bool as_cube) {
  const TextureStage& st = texture_stage(j);
  if (!st.valid || st.address != s.address || s.width == 0 || s.height == 0 || s.width > 4096 || s.height > 4096)
    return nullptr;
  const uint32_t cube = as_cube ? 1u : 0u, faces = as_cube ? 6u : 1u;
  if (cube && s.width != s.height) return nullptr;
  const uint32_t face_bytes = texture_face_size_of(st);
  const uint64_t bytes = uint64_t{face_bytes} * faces;
  if (face_bytes == 0 || bytes > 0xFFFFFFFFu || !guest_span_ok(st.address, uint32_t(bytes))) {
    if (++b.bad_textures <= 20)
      log_line("[QVX DX11] bad texture skipped: offset %08X palette %08X %ux%u fmt %02X\n", s.address, st.palette,
               s.width, s.height, s.format);
    return nullptr;
  }
  TextureSlot* found = nullptr;
  for (TextureSlot& t : b.textures)
    if (t.texture && t.address == s.address && t.width == s.width && t.height == s.height && t.format == s.format &&
        t.pitch == s.pitch && t.cube == cube) {
      found = &t;
      break;
    }
  // The quick path: an entry checked in full in this frame whose sampled bytes are unchanged
  // (VEXLIN_GPU_TEXHASH "0" turns it off; VEXLIN_GPU_TEXHASH_VERIFY confirms each hit in full).
  // Texture dumps need every use's full hash.
  if (found && found->view && b.diag.tex_hash && !b.texdump.on && found->verified == b.frame + 1) {
    uint64_t quick;
    {
      CostTimer cost(b.hash_ns);
      quick = quick_texture_hash(st, uint32_t(bytes));
    }
    if (quick == found->sampled) {
      bool stale = false;
      if (b.diag.tex_hash_verify) {
        CostTimer cost(b.hash_ns);
        uint64_t full = content_hash(g2h(st.address), uint32_t(bytes));
        if (st.palette && guest_span_ok(st.palette, 1024)) full = hash_bytes(full, g2h(st.palette), 1024);
        stale = full != found->hash;
      }
      if (stale) {
        ++b.thstale;
        if (++b.stale_lines <= 40)
          log_line("[TEXV] stale f%u off=%08X %ux%u fmt=%02X\n", b.frame, s.address, s.width, s.height, s.format);
        found->verified = 0;
      } else {
        ++b.thfast;
        found->last_use = b.frame;
        if (!b.diag.no_tex_cache) return found->view;
      }
    } else {
      found->verified = 0;
    }
  }
  uint64_t hash = 0;
  {
    CostTimer cost(b.hash_ns);
    hash = content_hash(g2h(st.address), uint32_t(bytes));
    if (st.palette && guest_span_ok(st.palette, 1024)) hash = hash_bytes(hash, g2h(st.palette), 1024);
  }
  ++b.thfull;
  const size_t face_texels = size_t{s.width} * s.height;
  auto decode_face = [&](uint32_t f, uint32_t* out) {
    CostTimer cost(b.dec_ns);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x)
        if (!texel_fetch(j, f * face_bytes, int32_t(x), int32_t(y), &out[size_t{y} * s.width + x]))
          out[size_t{y} * s.width + x] = 0xFFFFFFFFu;
  };
  // Texture dumps see every use while the flag file exists, each content once.
  if (b.texdump.on && !cube && texdump_take(b.texdump, s.address, s.format, s.width, hash)) {
    b.dump_texels.resize(face_texels);
    decode_face(0, b.dump_texels.data());
    write_bytes_file(texdump_path(b.texdump, s.address, st.palette, s.format, s.width, s.height, hash),
                     bmp_top_down_32_sized(reinterpret_cast<const uint8_t*>(b.dump_texels.data()), int32_t(s.width),
                                           int32_t(s.height)));
  }
  TextureSlot* lru = &b.textures[0];
  uint32_t rewrites = 0;
  for (TextureSlot& t : b.textures) {
    if (&t == found) {
      // VEXLIN_GPU_NOTEXCACHE: cached content is never reused.
      if (t.hash == hash && !b.diag.no_tex_cache) {
        t.last_use = b.frame;
        t.sampled = quick_texture_hash(st, uint32_t(bytes));
        t.verified = b.frame + 1;
        return t.view;
      }
      rewrites = t.rewrites + 1;
      lru = &t;
      break;
    }
    if (!t.texture || t.last_use < lru->last_use) lru = &t;
  }
  TextureSlot& t = *lru;
  release_later(b.deferred, t.view);
  release_later(b.deferred, t.texture);
  t = {};
  t.rewrites = rewrites;
  b.texels.resize(face_texels * faces);
  D3D11_SUBRESOURCE_DATA init[6]{};
  for (uint32_t f = 0; f < faces; ++f) {
    uint32_t* out = &b.texels[face_texels * f];
    decode_face(f, out);
    init[f] = {out, s.width * 4, 0};
  }
  ++b.texdecodes;
  if (b.diag.tex_mean || b.diag.tex_log) {
    const bool palettised = s.format == 0x0B && st.palette && guest_span_ok(st.palette, 1024);
    const uint32_t* palette = palettised ? reinterpret_cast<const uint32_t*>(g2h(st.palette)) : nullptr;
    texture_logs(b.diag, b.diag_state, b.frame, s, b.texels.data(), hash, palette,
                 palettised ? content_hash(palette, 1024) : 0);
  }
  const uint64_t sampled = quick_texture_hash(st, uint32_t(bytes));
  // A replacement from the texture pack (video setting "hires", bit 8 of the settings word) for
  // textures that are not rewritten all the time.
  PackTexture pack{};
  if (!cube && texture_pack_enabled() && t.rewrites < 64 && scan_texture_pack() > 0 &&
      load_pack_texture(b.device, b.ctx, b.texels.data(), s.width, s.height, &pack)) {
    t.texture = pack.texture, t.view = pack.view, t.from_pack = true;
    t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.format = s.format;
    t.cube = 0, t.hash = hash, t.last_use = b.frame;
    t.sampled = sampled, t.verified = b.frame + 1;
    return t.view;
  }
  D3D11_TEXTURE2D_DESC td{s.width, s.height, 1, faces, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                          D3D11_BIND_SHADER_RESOURCE, 0, cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u};
  CostTimer creation(b.crt_ns);
  if (b.diag.flush_tex) b.ctx->Flush();  // VEXLIN_GPU_FLUSH_TEX: before and after every upload
  if (FAILED(b.device->CreateTexture2D(&td, init, &t.texture))) {
    log_line("[QVX DX11] CreateTexture2D failed %ux%u fmt=%02X\n", s.width, s.height, s.format);
    return nullptr;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  if (cube) {
    vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    vd.TextureCube.MipLevels = 1;
  } else {
    vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    vd.Texture2D.MipLevels = 1;
  }
  if (FAILED(b.device->CreateShaderResourceView(t.texture, &vd, &t.view))) {
    com_release(t.texture);
    return nullptr;
  }
  if (b.diag.flush_tex) b.ctx->Flush();
  t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.format = s.format;
  t.cube = cube, t.hash = hash, t.last_use = b.frame;
  t.sampled = sampled, t.verified = b.frame + 1;
  return t.view;
}

// ---------------------------------------------------------------- state objects

template <class T, class Make>
T* cached(Backend& b, StateCache& c, const StateKey& k, Make make) {
  if (void* o = state_cache_lookup(c, k)) return static_cast<T*>(o);
  T* made = make();
  if (made) release_later(b.deferred, state_cache_insert(c, k, made));
  return made;
}

ID3D11BlendState* blend_state_for(Backend& b, const RenderState& s) {
  return cached<ID3D11BlendState>(b, b.blend, blend_key(s), [&]() -> ID3D11BlendState* {
    const BlendDesc d = blend_desc_for(s, b.switches);
    D3D11_BLEND_DESC bd{};
    auto& rt = bd.RenderTarget[0];
    rt.BlendEnable = d.enable;
    rt.SrcBlend = D3D11_BLEND(d.src), rt.DestBlend = D3D11_BLEND(d.dst), rt.BlendOp = D3D11_BLEND_OP(d.op);
    rt.SrcBlendAlpha = D3D11_BLEND(d.src_alpha), rt.DestBlendAlpha = D3D11_BLEND(d.dst_alpha);
    rt.BlendOpAlpha = D3D11_BLEND_OP(d.op_alpha);
    rt.RenderTargetWriteMask = UINT8(d.write_mask);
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
    dd.DepthWriteMask = d.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    dd.DepthFunc = D3D11_COMPARISON_FUNC(d.depth_func);
    dd.StencilEnable = d.stencil_enable;
    dd.StencilReadMask = UINT8(d.read_mask);
    dd.StencilWriteMask = UINT8(d.write_mask);
    D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP(d.fail_op), D3D11_STENCIL_OP(d.depth_fail_op),
                                    D3D11_STENCIL_OP(d.pass_op), D3D11_COMPARISON_FUNC(d.stencil_func)};
    dd.FrontFace = dd.BackFace = face;
    ID3D11DepthStencilState* o = nullptr;
    b.device->CreateDepthStencilState(&dd, &o);
    return o;
  });
}

ID3D11SamplerState* sampler_for(Backend& b, const StageDesc& t) {
  return cached<ID3D11SamplerState>(b, b.sampler, sampler_key(t, 1), [&]() {
    const SamplerDesc d = sampler_desc_for(t, 1);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER(d.filter);
    sd.AddressU = D3D11_TEXTURE_ADDRESS_MODE(d.address_u);
    sd.AddressV = D3D11_TEXTURE_ADDRESS_MODE(d.address_v);
    sd.AddressW = D3D11_TEXTURE_ADDRESS_MODE(d.address_w);
    sd.MaxAnisotropy = d.max_anisotropy;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sd.MaxLOD = FLT_MAX;
    ID3D11SamplerState* o = nullptr;
    b.device->CreateSamplerState(&sd, &o);
    return o;
  });
}

// ---------------------------------------------------------------- draw

bool is_front_facing(float area, uint32_t front_face) { return front_face == 0x901 ? area < 0 : area > 0; }

// Keeps the visible triangles of the batch in the scratch buffer; returns their vertex count.
uint32_t select_triangles(Backend& b, const GpuDrawBatch& batch, uint32_t first, uint32_t count) {
  const RenderState& s = *batch.state;
  const GpuVertex* v = batch.vertices + first;
  const bool cull = b.switches.cull_allowed && s.cull_enable != 0;
  uint32_t kept = 0, parity = 0;
  for (uint32_t i = 0; i + 2 < count; i += 3) {
    parity = (i >= 3 && std::memcmp(&v[i], &v[i - 2], sizeof(GpuVertex)) == 0 &&
              std::memcmp(&v[i + 1], &v[i - 1], sizeof(GpuVertex)) == 0)
                 ? parity ^ 1u
                 : 0u;
    const GpuVertex &a = v[i], &c1 = v[i + 1], &c2 = v[i + 2];
    if (!(a.rhw > 0) || !(c1.rhw > 0) || !(c2.rhw > 0)) continue;
    const float area = (c1.x - a.x) * (c2.y - a.y) - (c2.x - a.x) * (c1.y - a.y);
    if (area == 0 || !std::isfinite(area)) continue;
    if (cull) {
      const bool front = is_front_facing(parity ? -area : area, s.front_face);
      const bool keep = s.cull_face == 0x405 ? front : s.cull_face == 0x404 ? !front : s.cull_face != 0x408;
      if (!keep) {
        ++b.culled;
        continue;
      }
    }
    std::memcpy(&b.scratch[kept], &v[i], 3 * sizeof(GpuVertex));
    kept += 3;
  }
  return kept;
}

// Writes `bytes` from `src` into the ring buffer at the current offset (a discarding map when
// the buffer is entered at offset 0).
bool buffer_write(Backend& b, ID3D11Buffer* buf, uint32_t offset, const void* src, uint32_t bytes) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(buf, 0, offset ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  std::memcpy(static_cast<uint8_t*>(m.pData) + offset, src, bytes);
  b.ctx->Unmap(buf, 0);
  return true;
}
bool ring_write(Backend& b, ID3D11Buffer* buf, const void* src, uint32_t bytes) {
  return buffer_write(b, buf, b.vertex_offset, src, bytes);
}

// Fills the next constant buffer of a ring with `bytes` from `src`; null when the map fails.
ID3D11Buffer* constants(Backend& b, ID3D11Buffer* const* ring, const void* src, uint32_t bytes) {
  ID3D11Buffer* cb = ring[b.constant_counter % CONSTANT_RING];
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return nullptr;
  std::memcpy(m.pData, src, bytes);
  b.ctx->Unmap(cb, 0);
  return cb;
}

StageDesc default_stage() {
  StageDesc d{};
  d.address_u = d.address_v = 3;
  return d;
}

// The variant's pixel shader, compiled at its first use; null when it does not compile.
ID3D11PixelShader* combiner_pixel_shader(Backend& b, const RcVariantKey& key) {
  const int found = rc_variant_find(b.variants, key);
  if (found >= 0) return static_cast<ID3D11PixelShader*>(b.variants.shaders[found]);
  std::string text = rc_pixel_shader_hlsl(key);
  if (b.kills) text = RC_PIXEL_KILL_DEFINE + text;
  std::vector<uint8_t> code;
  const ShaderSource src{text.c_str(), text.size(), "qvx_rc", "ps_rc", "ps_4_0", 0, 0, false};
  std::string error;
  if (compile_shader_cached(shader_cache(), &hlsl_compile, src, code, error) < 0 || code.empty()) {
    log_line("[QVX DX11] rc ps: %s", error.empty() ? "?" : error.c_str());
    return nullptr;
  }
  ID3D11PixelShader* ps = nullptr;
  if (FAILED(b.device->CreatePixelShader(code.data(), code.size(), nullptr, &ps))) return nullptr;
  uint32_t slot = 0;
  release_later(b.deferred, rc_variant_claim(b.variants, key, &slot));
  b.variants.shaders[slot] = ps;
  CombinerBlock block;
  std::memcpy(block.words, key.words, sizeof block.words);
  log_line("[QVX DX11] compiled combiner variant %u (%u stages)", b.variants.compiled, rc_stage_count(block));
  return ps;
}

// The widescreen side of a draw: its render target, and whether the batch fills the surface's
// width (a full-screen pass, drawn over the widened width rather than squeezed into the centre).
struct WideDraw {
  const TargetSlot& rt;
  bool full_width;
};

// The widened render target whose guest copy a stage's texture is (same address and size), or
// null: render targets reach draws as textures through guest memory, where a widened target
// keeps its whole width squeezed into the surface's.
const TargetSlot* wide_target_of(const Backend& b, const StageDesc& st) {
  for (const TargetSlot& t : b.targets)
    if (t.texture && t.wide && t.address == st.address && t.width == st.width && t.height == st.height) return &t;
  return nullptr;
}

// Binds the pixel side of the combiner pipeline for the batch (pixel shader, stage textures and
// samplers, both constant buffers) and hands out the draw constants for the vertex shader; false
// when it cannot.
bool bind_combiner_pixel_side(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                              float clip_z, bool near_clip, ID3D11Buffer** draw_constants) {
  uint32_t cube_mask = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if (((batch.stage_valid >> j) & 1) && texture_stage(j).cube) cube_mask |= 1u << j;
  // The stage-1 rule (forced by VEXLIN_GPU_RC1SKIP) over the block as this draw uses it; the
  // coordinate sets are judged over every vertex of the batch (a program batch says itself).
  CombinerBlock block = *batch.combiners;
  const GpuVshBatch& pb = gpu_vsh_published();
  const bool t0_zero = batch.vertices ? batch_texcoords_zero(batch.vertices, batch.vertex_count, 0) : pb.t0_zero != 0;
  const bool t1_zero = batch.vertices ? batch_texcoords_zero(batch.vertices, batch.vertex_count, 1) : pb.t1_zero != 0;
  rc_stage1_rule(block, b.diag.rc1_skip, t0_zero, t1_zero, batch.vertex_count, b.stage1_messages);
  const RcVariantKey key = rc_variant_key(block, cube_mask);
  ID3D11PixelShader* ps = combiner_pixel_shader(b, key);
  if (!ps) return false;
  ID3D11ShaderResourceView* views[4];
  ID3D11SamplerState* samplers[4];
  float uvs[4][4];
  const StageDesc fallback = default_stage();
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t mode = (block.words[RC_STAGE_PROGRAM] >> (5 * j)) & 31;
    const bool sampled = mode >= 1 && mode <= 3 && ((batch.stage_valid >> j) & 1) && batch.stages;
    ID3D11ShaderResourceView* v = sampled ? lookup_texture(b, j, batch.stages[j], (key.cube_mask >> j) & 1) : nullptr;
    const bool linear = v && texture_format_is_linear(batch.stages[j].format);
    uvs[j][0] = linear ? 1.0f / float(batch.stages[j].width) : 1.0f;
    uvs[j][1] = linear ? 1.0f / float(batch.stages[j].height) : 1.0f;
    uvs[j][2] = v && !b.diag.white_tex ? 1.0f : 0.0f;  // VEXLIN_GPU_WHITETEX: every stage reads white
    uvs[j][3] = 0.0f;
    views[j] = v ? v : b.white;
    samplers[j] = sampler_for(b, v ? batch.stages[j] : fallback);
  }
  // A cube stage without its cube view would bind a flat texture to a cube slot: no combiner draw.
  for (uint32_t j = 0; j < 4; ++j)
    if (((key.cube_mask >> j) & 1) && views[j] == b.white) return false;
  // Widescreen: a full-width pass whose textures are all widened targets fills the widened width;
  // any other draw is squeezed into the centre, and widened targets are sampled through theirs.
  const TargetSlot* stage_target[4] = {};
  bool all_targets = true;
  for (uint32_t j = 0; j < 4; ++j) {
    if (views[j] == b.white) continue;
    stage_target[j] = wide_target_of(b, batch.stages[j]);
    all_targets = all_targets && stage_target[j];
  }
  const float squeeze = widescreen_squeeze(wd.rt.width, wd.rt.wide, wd.full_width && all_targets);
  for (uint32_t j = 0; j < 4; ++j) {
    const TargetSlot* t = stage_target[j];
    const WidescreenUv uv = widescreen_uv(t != nullptr, t ? t->width : 0, t ? t->wide : 0, squeeze);
    uvs[j][0] *= uv.scale;
    uvs[j][3] = uv.offset;
  }
  RcConstants rc;
  pack_rc_constants(block, batch.fog_colour, uvs, nv2a_state().clip_plane_mode, rc);
  RcDrawInputs in{};
  in.surface_width = float(ts.target.width);
  in.surface_height = float(ts.target.height);
  in.stage0_textured = views[0] != b.white;
  if (b.frame >= GPU_DEBUG_FROM_FRAME) {  // VEXLIN_GPU_NOATEST and VEXLIN_GPU_RCDBG
    in.alpha_test_off = b.diag.no_atest;
    in.dbg = b.diag.rc_debug;
  }
  in.wsq = squeeze;
  in.clip_z = clip_z;
  in.near_clip = near_clip;
  RcDrawConstants dc;
  pack_rc_draw_constants(*batch.state, in, dc);
  ID3D11Buffer* cb = constants(b, b.constant_ring, &dc, sizeof dc);
  ID3D11Buffer* rcb = constants(b, b.rc_ring, &rc, sizeof rc);
  ++b.constant_counter;
  if (!cb || !rcb) return false;
  b.ctx->PSSetShader(ps, nullptr, 0);
  b.ctx->PSSetConstantBuffers(0, 1, &cb);
  b.ctx->PSSetConstantBuffers(1, 1, &rcb);
  b.ctx->PSSetShaderResources(0, 4, views);
  b.ctx->PSSetSamplers(0, 4, samplers);
  *draw_constants = cb;
  return true;
}

// Binds the combiner pipeline for the batch (shaders, stage textures and samplers, both
// constant buffers, the two-stream layout); false when it cannot, and the basic pipeline draws.
// A clip vertex shader `vs` draws vertices that arrive unclipped, with the near plane at `clip_z`.
bool bind_combiner_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                            ID3D11Buffer* vb, ID3D11Buffer* xb, ID3D11VertexShader* vs = nullptr, float clip_z = 0.0f,
                            bool near_clip = false) {
  ID3D11Buffer* cb = nullptr;
  if (!bind_combiner_pixel_side(b, ts, batch, wd, clip_z, near_clip, &cb)) return false;
  b.ctx->IASetInputLayout(b.layout_rc);
  ID3D11Buffer* streams[2] = {vb, xb};
  const UINT strides[2] = {sizeof(GpuVertex), sizeof(CombinerExtras)}, offsets[2] = {0, 0};
  b.ctx->IASetVertexBuffers(0, 2, streams, strides, offsets);
  b.ctx->VSSetShader(vs ? vs : b.vs_rc, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  return true;
}

// Binds the basic pipeline: stage 0's texture (or white), the alpha test in the pixel shader.
bool bind_basic_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                         ID3D11Buffer* vb, ID3D11VertexShader* vs = nullptr, float clip_z = 0.0f,
                         bool near_clip = false, BasicDrawConstants* used = nullptr,
                         ID3D11ShaderResourceView** bound_view = nullptr) {
  ID3D11ShaderResourceView* view = batch.texture ? lookup_texture(b, 0, *batch.texture, false) : nullptr;
  ID3D11SamplerState* smp = sampler_for(b, view ? *batch.texture : default_stage());
  BasicDrawInputs in{};
  in.surface_width = float(ts.target.width);
  in.surface_height = float(ts.target.height);
  in.textured = view != nullptr;
  in.use = view ? batch.texture->use : 3;
  in.format_has_alpha = true;
  if (view) in.tex_width = float(batch.texture->width), in.tex_height = float(batch.texture->height);
  // Widescreen: only untextured full-width passes, or those drawing a widened target, fill the
  // widened width; a widened target is sampled through its centre while the draw is squeezed.
  const TargetSlot* tex_target = view ? wide_target_of(b, *batch.texture) : nullptr;
  in.wsq = widescreen_squeeze(wd.rt.width, wd.rt.wide, wd.full_width && (!view || tex_target));
  const WidescreenUv uv =
      widescreen_uv(tex_target != nullptr, tex_target ? tex_target->width : 0, tex_target ? tex_target->wide : 0, in.wsq);
  if (uv.scale != 1.0f) in.uofs = uv.offset, in.tex_width /= uv.scale;
  in.clip_z = clip_z;
  in.near_clip = near_clip;
  BasicDrawConstants c;
  pack_basic_draw_constants(*batch.state, in, c);
  if (used) *used = c;
  if (bound_view) *bound_view = view;
  ID3D11Buffer* cb = constants(b, b.constant_ring, &c, sizeof c);
  ++b.constant_counter;
  if (!cb) return false;
  b.ctx->IASetInputLayout(b.layout);
  const UINT stride = sizeof(GpuVertex), offset = 0;
  b.ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
  b.ctx->VSSetShader(vs ? vs : b.vs, nullptr, 0);
  b.ctx->PSSetShader(b.ps, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  b.ctx->PSSetConstantBuffers(0, 1, &cb);
  ID3D11ShaderResourceView* srv = view ? view : b.white;
  b.ctx->PSSetShaderResources(0, 1, &srv);
  b.ctx->PSSetSamplers(0, 1, &smp);
  return true;
}

// The output merger of a draw: the target and its depth buffer, the blend state with the blend
// colour as its factor, the depth-stencil state with the stencil reference.
void bind_output(Backend& b, const RenderState& s, TargetSlot& rt, DepthSlot* depth) {
  // VEXLIN_GPU_NODEPTH (and the forced basic draws of VEXLIN_GPU_FORCEWHITE) from frame 450 on.
  if (b.frame >= GPU_DEBUG_FROM_FRAME && (b.diag.no_depth || b.diag.force_white)) depth = nullptr;
  const float factor[4] = {float((s.blend_colour >> 16) & 0xFF) / 255.0f, float((s.blend_colour >> 8) & 0xFF) / 255.0f,
                           float(s.blend_colour & 0xFF) / 255.0f, float(s.blend_colour >> 24) / 255.0f};
  b.ctx->OMSetRenderTargets(1, &rt.view, depth ? depth->view : nullptr);
  b.ctx->OMSetBlendState(blend_state_for(b, s), factor, 0xFFFFFFFFu);
  b.ctx->OMSetDepthStencilState(depth_stencil_state_for(b, s, depth != nullptr), s.stencil_ref & 0xFF);
}

// The draw's viewport over the whole target and its scissor at the clip box, both in the target's
// own pixels (the guest's times the render scale).
void set_target_area(Backend& b, const TargetSlot& rt, const TargetAndState& ts, const D3D11_RECT& clip) {
  const TargetRect r = widescreen_box(clip.left, clip.top, clip.right, clip.bottom, rt.width, rt.wide, rt.scale);
  const D3D11_RECT scaled{r.left, r.top, r.right, r.bottom};
  b.ctx->RSSetScissorRects(1, &scaled);
  const float s = float(rt.scale), origin = s * b.diag.pixel_offset;  // VEXLIN_GPU_PIXOFS
  const D3D11_VIEWPORT vp{origin, origin, float(ts.target.width + 2 * rt.wide) * s, float(ts.target.height) * s, 0.0f,
                          1.0f};
  b.ctx->RSSetViewports(1, &vp);
}

// The draw-time diagnostics of a batch (trace lines, the frame hash).
void draw_diagnostics(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch) {
  trace_draw(b.diag, b.diag_state, b.frame, target, batch);
  if (!b.diag.frame_hash) return;
  uint64_t texture_hash = 0;
  if (batch.texture) {
    const TextureStage& st = texture_stage(0);
    const uint32_t bytes = texture_face_size_of(st);
    if (st.valid && bytes && guest_span_ok(st.address, bytes)) texture_hash = content_hash(g2h(st.address), bytes);
  }
  frame_hash_draw(b.diag_state, batch, texture_hash);
}

// Whether the draw cap (VEXLIN_GPU_DRAWCAP) lets this draw through.
bool draw_admitted(Backend& b) {
  if (b.diag.draw_cap.step == 0) return true;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ms = ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
  return draw_cap_admits(b.diag, b.diag_state, b.frame, ms);
}

// Whether the combiner pipeline may draw: from frame 450 on VEXLIN_GPU_FORCEWHITE sends such
// draws through the basic pipeline.
bool combiner_allowed(const Backend& b) { return !(b.frame >= GPU_DEBUG_FROM_FRAME && b.diag.force_white); }

// What follows a draw: its log lines, and the context flush of VEXLIN_GPU_FLUSH.
void after_draw(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch, uint32_t kept, bool combiner_used) {
  if (b.diag.draw_log.on || b.diag.miss_diff) draw_log(b.diag, b.diag_state, {b.frame, &target, &batch, kept, combiner_used});
  const bool textured = batch.texture != nullptr;
  if (flush_after_draw(b.diag.flush_mode, combiner_used, textured, textured ? batch.texture->format : 0,
                       textured ? batch.texture->width : 0))
    b.ctx->Flush();
}

// The text-draw probe's look at a draw (Part of the diagnostics): what its texture holds (the first
// 8 distinct textures) and what it rendered over the box of its first six vertices.
void texture_probe(Backend& b, TargetSlot& rt, ID3D11ShaderResourceView* view, const GpuDrawBatch& batch) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (uint32_t i = 0; i < batch.vertex_count && i < 6; ++i) {
    const float x = batch.vertices[i].x, y = batch.vertices[i].y;
    if (!(std::fabs(x) < 2.0e9f) || !(std::fabs(y) < 2.0e9f)) continue;
    x0 = std::min<int64_t>(x0, int64_t(x)), y0 = std::min<int64_t>(y0, int64_t(y));
    x1 = std::max<int64_t>(x1, int64_t(x)), y1 = std::max<int64_t>(y1, int64_t(y));
  }
  if (x0 > x1) return;
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  // A staging copy of a texture, handed to `read` while mapped.
  const auto with_copy = [&](ID3D11Texture2D* tex, auto read) {
    D3D11_TEXTURE2D_DESC d{};
    tex->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ, d.MiscFlags = 0;
    d.MipLevels = 1, d.ArraySize = 1;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(b.device->CreateTexture2D(&d, nullptr, &staging))) return;
    b.ctx->CopySubresourceRegion(staging, 0, 0, 0, 0, tex, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (SUCCEEDED(b.ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      read(d, m);
      b.ctx->Unmap(staging, 0);
    }
    staging->Release();
  };
  if (view && view != b.white && std::find(b.probed.begin(), b.probed.end(), view) == b.probed.end() &&
      b.probed.size() < 8) {
    b.probed.push_back(view);
    ID3D11Resource* res = nullptr;
    view->GetResource(&res);
    ID3D11Texture2D* tex = nullptr;
    if (res && SUCCEEDED(res->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex)))) {
      with_copy(tex, [&](const D3D11_TEXTURE2D_DESC& d, const D3D11_MAPPED_SUBRESOURCE& m) {
        uint64_t alpha0 = 0, white = 0, n = uint64_t{d.Width} * d.Height;
        for (uint32_t y = 0; y < d.Height; ++y)
          for (uint32_t x = 0; x < d.Width; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(m.pData) + size_t{y} * m.RowPitch + x * 4, 4);
            alpha0 += v < 0x01000000u, white += v == 0xFFFFFFFFu;
          }
        n = n ? n : 1;
        log_line("[TEXPROBE] gpu texture copy %ux%u fmt=%u: alpha0=%u%% white=%u%% shaded=%u%%\n", d.Width, d.Height,
                 unsigned(d.Format), unsigned(alpha0 * 100 / n), unsigned(white * 100 / n),
                 unsigned((n - alpha0 - white) * 100 / n));
      });
      tex->Release();
    }
    if (res) res->Release();
  }
  with_copy(rt.texture, [&](const D3D11_TEXTURE2D_DESC& d, const D3D11_MAPPED_SUBRESOURCE& m) {
    const int64_t s = rt.scale, right = std::min<int64_t>((x1 + 1) * s, d.Width), bottom = std::min<int64_t>((y1 + 1) * s, d.Height);
    uint32_t px = 0, white = 0, zero = 0, first[4] = {};
    for (int64_t y = y0 * s; y < bottom; ++y)
      for (int64_t x = x0 * s; x < right; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch + size_t(x) * 4, 4);
        if (px < 4) first[px] = v;
        ++px;
        white += (v & 0xFFFFFF) == 0xFFFFFF, zero += v == 0;
      }
    log_line("[TEXPROBE] rendered rect (%d,%d)-(%d,%d): %u px, white=%u (%u%%) zero=%u first=%08X %08X %08X %08X\n",
             int(x0), int(y0), int(x1), int(y1), px, white, px ? white * 100 / px : 0, zero, first[0], first[1], first[2],
             first[3]);
  });
}

void draw_part(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, uint32_t first, uint32_t count,
               TargetSlot& rt, DepthSlot* depth, const D3D11_RECT& clip) {
  const uint32_t kept = select_triangles(b, batch, first, count);
  if (kept == 0 || !draw_admitted(b)) return;
  const uint32_t bytes = kept * sizeof(GpuVertex);
  if (b.vertex_offset + bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  // Combiner batches carry a second stream at the same offsets of the extras ring.
  const bool combiner = batch.combiners && b.vs_rc && combiner_allowed(b);
  if (combiner)
    for (uint32_t i = 0; i < kept; ++i) prepare_combiner_vertex(b.scratch[i], &b.extras[i], b.diag.force_v0);
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  ID3D11Buffer* xb = combiner ? b.extras_ring[b.ring_index] : nullptr;
  if (!ring_write(b, vb, b.scratch.data(), bytes)) return;
  if (xb && !ring_write(b, xb, b.extras.data(), bytes)) return;

  const RenderState& s = *batch.state;
  const WideDraw wd{rt, rt.wide && full_width_quad(batch.vertices, batch.vertex_count, rt.width)};
  const bool combiner_used = combiner && bind_combiner_pipeline(b, ts, batch, wd, vb, xb);
  BasicDrawConstants basic{};
  ID3D11ShaderResourceView* view = nullptr;
  if (!combiner_used && !bind_basic_pipeline(b, ts, batch, wd, vb, nullptr, 0.0f, false, &basic, &view)) return;
  bind_output(b, s, rt, depth);
  b.ctx->RSSetState(b.raster_scissor);
  set_target_area(b, rt, ts, clip);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->Draw(kept, b.vertex_offset / sizeof(GpuVertex));
  b.vertex_offset += bytes;
  ++b.draws;
  b.tris += kept / 3;
  rt.dirty = true;
  after_draw(b, ts.target, batch, kept, combiner_used);
  if (b.diag.text_draw && !combiner_used &&
      text_draw_log(b.diag, b.diag_state, {b.frame, &ts.target, &batch, kept, false},
                    {basic.pad, basic.aref, basic.afunc, basic.textured != 0, view == nullptr}))
    texture_probe(b, rt, view, batch);
}

// The draw's target as the back end keeps it: the surface from its origin to the far corner of
// the clip box (positions are surface pixels from the origin), and the clip box itself, which
// the draw is cut to as the CPU rasteriser cuts its writes.
TargetAndState extent_of(const TargetAndState& ts, D3D11_RECT* clip) {
  const Nv2aState& ns = nv2a_state();
  const uint32_t x = ns.surface_x <= 8192 ? ns.surface_x : 8192, y = ns.surface_y <= 8192 ? ns.surface_y : 8192;
  TargetAndState ext = ts;
  ext.target.width = ts.target.width + x;
  ext.target.height = ts.target.height + y;
  if (clip) {
    *clip = {LONG(x), LONG(y), LONG(ext.target.width), LONG(ext.target.height)};
    // A surface drawn in bands: its draws stay inside the band's rows.
    const BandClear& band = be().band;
    if (band.address && band.address == ts.target.address) {
      clip->top = std::max(clip->top, LONG(band.first_row));
      clip->bottom = std::min(clip->bottom, LONG(band.end_row));
    }
  }
  return ext;
}

// ---------------------------------------------------------------- vertex programs on the GPU

// The translated shader of the current vertex program for a batch of class `cls` (its inputs
// are that class's attributes), made on first use and kept by program hash; null when the
// program does not translate or compile (said once per program).
ProgramSlot* program_for(Backend& b, int32_t cls) {
  const VshMachine& m = vsh_machine();
  const uint64_t key = hash_word(hash_word(vsh_program_hash(), uint64_t(cls)), m.cwrite_enable ? 1u : 0u);
  ProgramSlot* lru = &b.programs[0];
  for (ProgramSlot& p : b.programs) {
    const bool used = p.vs || p.failed;
    if (used && p.key == key) {
      p.last_use = b.frame;
      return p.failed ? nullptr : &p;
    }
    if (!used || p.last_use < lru->last_use) lru = &p;
  }
  ProgramSlot& p = *lru;
  release_later(b.deferred, p.vs);
  release_later(b.deferred, p.layout);
  release_later(b.deferred, p.so);
  p = {key, nullptr, nullptr, true, b.frame, nullptr};
  uint32_t count = 0;
  const uint32_t* attributes = gpu_vsh_class_attributes(cls, &count);
  vsh_decode_if_stale();
  // With the clip distances first; a compiler that does not take them gets the shader without
  // (the rasterizer then clips at w = 0 and the near plane is not applied).
  std::string text, why;
  std::vector<uint8_t> code;
  const VshHlslInputs inputs = vsh_hlsl_inputs(attributes, count);
  for (const bool clip : {true, false}) {
    if (!vsh_program_hlsl(m.decoded, m.decoded_count, inputs, m.cwrite_enable != 0, clip, text, why)) {
      log_line("[QVX DX11] GPU vertex program %016llx (class %d) %s: its batches are not drawn",
               static_cast<unsigned long long>(key), cls, why.c_str());
      return nullptr;
    }
    const ShaderSource src{text.c_str(), text.size(), "gvs", VSH_HLSL_ENTRY, VSH_HLSL_TARGET, 0, 0, false};
    if (compile_shader_cached(shader_cache(), &hlsl_compile, src, code, why) >= 0 && !code.empty()) break;
    log_line("[QVX DX11] GPU vertex program %016llx (class %d)%s: %s", static_cast<unsigned long long>(key), cls,
             clip ? " with clip distances" : "", why.empty() ? "?" : why.c_str());
    code.clear();
  }
  if (code.empty()) return nullptr;
  D3D11_INPUT_ELEMENT_DESC elements[16];
  for (uint32_t i = 0; i < count && i < 16; ++i)
    elements[i] = {"ATTR", i, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16 * i, D3D11_INPUT_PER_VERTEX_DATA, 0};
  if (FAILED(b.device->CreateVertexShader(code.data(), code.size(), nullptr, &p.vs)) ||
      FAILED(b.device->CreateInputLayout(elements, count, code.data(), code.size(), &p.layout))) {
    com_release(p.vs);
    com_release(p.layout);
    log_line("[QVX DX11] GPU vertex program %016llx (class %d): create failed", static_cast<unsigned long long>(key), cls);
    return nullptr;
  }
  if (b.so_buffer) create_stream_output(b, p, code, key);
  p.failed = false;
  log_line("[QVX DX11] GPU vertex program %016llx (class %d, %u instructions) ready", static_cast<unsigned long long>(key),
           cls, m.decoded_count);
  return &p;
}

// The program's outputs into the stream-output buffer for verification; without it the
// program's batches are drawn unverified.
void create_stream_output(Backend& b, ProgramSlot& p, const std::vector<uint8_t>& code, uint64_t key) {
  const D3D11_SO_DECLARATION_ENTRY entries[] = {
      {0, "SV_Position", 0, 0, 4, 0}, {0, "COLOR", 0, 0, 4, 0},    {0, "COLOR", 1, 0, 4, 0},
      {0, "TEXCOORD", 0, 0, 4, 0},    {0, "TEXCOORD", 1, 0, 4, 0}, {0, "TEXCOORD", 2, 0, 4, 0},
      {0, "TEXCOORD", 3, 0, 4, 0},    {0, "FOG", 0, 0, 1, 0},      {0, "TEXCOORD", 4, 0, 1, 0},
  };
  const UINT stride = SO_STRIDE;
  if (FAILED(b.device->CreateGeometryShaderWithStreamOutput(code.data(), code.size(), entries, UINT(std::size(entries)),
                                                            &stride, 1, D3D11_SO_NO_RASTERIZED_STREAM, nullptr, &p.so)))
    log_line("[QVX DX11] GPU vertex program %016llx: no stream-out, verify off", static_cast<unsigned long long>(key));
}

// Draws the batch's check vertices (the first ones of its input) as points through the program
// into the stream-output buffer and compares what comes back with the executor's own transform
// of them. Mismatches are only logged: the frame keeps the GPU's results.
void verify_program_batch(Backend& b, const ProgramSlot& prog, const GpuVshBatch& pb, const TargetAndState& ext) {
  if (!prog.so || !b.so_buffer || !b.so_staging || !pb.verify || pb.verify_count == 0) return;
  const uint32_t n = std::min(pb.verify_count, GPU_VSH_VERIFY_MAX);
  const UINT zero = 0;
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  b.ctx->GSSetShader(prog.so, nullptr, 0);
  b.ctx->SOSetTargets(1, &b.so_buffer, &zero);
  b.ctx->Draw(n, 0);
  ID3D11Buffer* none = nullptr;
  b.ctx->SOSetTargets(1, &none, &zero);
  b.ctx->GSSetShader(nullptr, nullptr, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->CopyResource(b.so_staging, b.so_buffer);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(b.so_staging, 0, D3D11_MAP_READ, 0, &m))) return;
  float clip_max;
  std::memcpy(&clip_max, &ext.state.clip_max, 4);
  const float depth_scale = clip_max > 1.0f ? 1.0f / clip_max : 1.0f / 16777215.0f;
  for (uint32_t i = 0; i < n; ++i) {
    float out[SO_FLOATS], gpu[VSH_VERIFY_FLOATS], cpu[VSH_VERIFY_FLOATS];
    std::memcpy(out, static_cast<const uint8_t*>(m.pData) + size_t{i} * SO_STRIDE, sizeof out);
    std::memcpy(gpu, out, sizeof gpu);
    const float w = out[29];
    for (uint32_t k = 4; k < 12; ++k) gpu[k] = out[k] / w;  // the colours and fog were taken times w
    gpu[28] = out[28] / w;
    static_assert(sizeof(GpuVshVerifyVertex) == sizeof cpu);
    std::memcpy(cpu, &pb.verify[i], sizeof cpu);
    verify_vertex(b.verify, pb.program_class, i, gpu, cpu, float(ext.target.width), float(ext.target.height),
                  depth_scale);
  }
  b.ctx->Unmap(b.so_staging, 0);
  verify_batch_done(b.verify);
}

// The rasterizer state of a program batch: its cull mode and winding, cut to the clip box.
ID3D11RasterizerState* cull_raster_for(Backend& b, const VshCull& c) {
  const uint32_t mode = c.cull_mode >= 1 && c.cull_mode <= 3 ? c.cull_mode : 1;
  ID3D11RasterizerState*& rs = b.cull_raster[mode - 1][c.front_ccw ? 1 : 0];
  if (!rs) {
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_MODE(mode);
    rd.FrontCounterClockwise = c.front_ccw;
    rd.DepthClipEnable = TRUE;
    rd.MultisampleEnable = TRUE;
    rd.ScissorEnable = TRUE;
    b.device->CreateRasterizerState(&rd, &rs);
  }
  return rs;
}

// What a program batch hands to the frame services: the 22-row constant block (c0, c1, c58, c59,
// c96 to c110, then the anti-aliasing and fog parameters) to the simulation-rate hash and to
// interpolation, which may blend the transform rows of `upload` or point `vertices` at blended
// screen-space inputs (slot 3).
InterpState& interp();
void frame_services_at_program_draw(const GpuVshBatch& pb, const GpuDrawBatch& batch, uint32_t index_count,
                                    const TargetAndState& ts, float (&upload)[88], const void** vertices) {
  float block[88] = {};
  std::memcpy(block, pb.constants, sizeof pb.constants);
  const float extra[12] = {pb.aa_sx, pb.aa_sy, 0, 0, pb.fog_param0, pb.fog_param1, 0, 0, float(pb.fog_mode), float(pb.fog_enable), 0, 0};
  std::memcpy(block + 76, extra, sizeof extra);
  std::memcpy(upload, block, sizeof block);
  const uint32_t slot = uint32_t(pb.program_class);
  if (simrate_enabled()) simrate_hash_world(g_simrate, slot, block);
  InterpState& s = interp();
  interp_note_draw(s, true, ts.target.address);
  if (interp_level(s) == 0) return;
  interp_gpu_batch(s, slot, pb.vertex_count, batch.texture ? batch.texture->address : 0,
                   {pb.attribute_count, pb.vertices, block}, index_count, upload, vertices);
}

// The blended transform rows (c96 to c110) of the upload copy into the program's constants.
void apply_program_upload(const float (&upload)[88], VshConstants& vc) {
  for (uint32_t r = 4; r < GPU_VSH_CONSTANT_ROWS; ++r) std::memcpy(vc.c[96 + r - 4], upload + 4 * r, 16);
}

void program_batch_dropped(Backend& b, const char* why) {
  if (++b.program_drops <= 8) log_line("[QVX DX11] GPU vertex program batch dropped: %s", why);
}

// A batch whose vertex program runs on the GPU: the untransformed input vertices and the index
// list the executor published, the translated program as vertex shader, the combiner pixel side.
void draw_program_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch) {
  const GpuVshBatch& pb = gpu_vsh_published();
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  const int32_t cls = pb.program_class;
  if (cls < 1 || cls > 4 || !pb.vertices || pb.attribute_count == 0 || !batch.combiners || !side.indices ||
      side.index_count == 0 || !b.index_ring[0] || !b.vs_rc)
    return;
  const uint64_t input_bytes = uint64_t{pb.attribute_count} * pb.vertex_count * 16;
  if (uint64_t{side.index_count} * 4 > VSH_INDEX_BYTES_MAX || input_bytes > VERTEX_RING_BYTES || input_bytes == 0)
    return;
  const RenderState& s = *batch.state;
  const VshCull cull = vsh_cull_for(s.cull_enable, s.cull_face, s.front_face, b.switches.cull_allowed);
  if (cull.skip) {
    b.culled += side.index_count / 3;
    return;
  }
  if (pb.black && b.skip_black) return;
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);
  ProgramSlot* prog = program_for(b, cls);
  if (!prog) return;
  float upload[88];
  const void* input = pb.vertices;
  frame_services_at_program_draw(pb, batch, side.index_count, ts, upload, &input);
  ID3D11Buffer* cb = nullptr;
  const WideDraw wd{*rt, rt->wide && gpu_vsh_full_width(cls, pb.vertices, pb.vertex_count, pb.attribute_count,
                                                       pb.constants[0][0], pb.constants[1][0], pb.aa_sx, rt->width)};
  if (!bind_combiner_pixel_side(b, ext, batch, wd, pb.clip_z, pb.clip_mode == 3, &cb)) {
    program_batch_dropped(b, "combiners unavailable");
    return;
  }
  // Input vertices into the vertex ring; the next offset stays a whole number of back-end
  // vertices, so an ordinary draw's start vertex after this one is exact.
  if (b.vertex_offset + input_bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  const UINT vertex_start = b.vertex_offset;
  if (!ring_write(b, vb, input, uint32_t(input_bytes))) return;
  const uint64_t next = (vertex_start + input_bytes + sizeof(GpuVertex) - 1) / sizeof(GpuVertex) * sizeof(GpuVertex);
  b.vertex_offset = next > VERTEX_RING_BYTES ? VERTEX_RING_BYTES : uint32_t(next);
  const uint32_t index_bytes = side.index_count * 4;
  if (b.index_offset + index_bytes > INDEX_RING_BYTES) {
    b.index_ring_index = (b.index_ring_index + 1) % RING_BUFFERS;
    b.index_offset = 0;
  }
  ID3D11Buffer* ib = b.index_ring[b.index_ring_index];
  const UINT first_index = b.index_offset / 4;
  if (!buffer_write(b, ib, b.index_offset, side.indices, index_bytes)) return;
  b.index_offset += index_bytes;
  VshConstants vc;
  pack_vsh_constants({vsh_machine().constants, pb.aa_sx, pb.aa_sy, pb.fog_param0, pb.fog_param1, pb.fog_mode,
                      pb.fog_enable, vsh_exec_config().default_diffuse},
                     vc);
  apply_program_upload(upload, vc);
  ID3D11Buffer* vcb = b.vsh_ring[b.vsh_counter++ % VSH_CONSTANT_RING];
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(vcb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  std::memcpy(m.pData, &vc, sizeof vc);
  b.ctx->Unmap(vcb, 0);

  bind_output(b, s, *rt, depth);
  b.ctx->RSSetState(cull_raster_for(b, cull));
  set_target_area(b, *rt, ext, clip);
  b.ctx->IASetInputLayout(prog->layout);
  const UINT stride = pb.attribute_count * 16;
  b.ctx->IASetVertexBuffers(0, 1, &vb, &stride, &vertex_start);
  b.ctx->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->VSSetShader(prog->vs, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  b.ctx->VSSetConstantBuffers(2, 1, &vcb);
  b.ctx->DrawIndexed(side.index_count, first_index, 0);
  verify_program_batch(b, *prog, pb, ext);
  ++b.draws;
  ++b.program_draws;
  b.tris += side.index_count / 3;
  rt->dirty = true;
}

// A batch whose triangles the executor left unclipped (clip space): its vertices once each and the
// index list, drawn through the clip vertex shaders so that the GPU clips where the CPU would
// have. False when the batch is not one, or is too large for the rings: the caller then draws it
// as a plain triangle list (whose triangles behind the eye are dropped whole).
GpuDrawBatch* frame_services_at_draw(const TargetAndState& ts, const GpuDrawBatch& batch, GpuDrawBatch& out);

bool draw_clip_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const GpuDrawSideInputs& side) {
  const XformPublish& xp = xf_publish();
  if (!side.indices || side.index_count < 3 || xp.clip_mode == 0 || !b.vs_clip || !b.index_ring[0]) return false;
  const bool combiner = batch.combiners && b.vs_rc && combiner_allowed(b);
  if (combiner && !b.vs_clip_rc) return false;
  const uint64_t bytes = uint64_t{batch.vertex_count} * sizeof(GpuVertex);
  if (bytes > VERTEX_RING_BYTES || uint64_t{side.index_count} * 4 > INDEX_RING_BYTES) {
    if (++b.clip_refusals <= 8)
      log_line("[QVX DX11] clip-space batch of %u vertices and %u indices exceeds the rings: drawn unclipped",
               batch.vertex_count, side.index_count);
    return false;
  }
  const RenderState& s = *batch.state;
  const VshCull cull = vsh_cull_for(s.cull_enable, s.cull_face, s.front_face, b.switches.cull_allowed);
  if (cull.skip) {
    b.culled += side.index_count / 3;
    return true;
  }
  GpuDrawBatch blended;
  const GpuDrawBatch* drawn = frame_services_at_draw(ts, batch, blended);
  if (drawn->vertex_count != batch.vertex_count || !drawn->vertices) drawn = &batch;
  // Triangles with an index outside the vertex list are left out.
  const uint32_t n = batch.vertex_count;
  b.clip_indices.clear();
  for (uint32_t i = 0; i + 2 < side.index_count; i += 3) {
    const uint32_t* t = side.indices + i;
    if (t[0] < n && t[1] < n && t[2] < n) b.clip_indices.insert(b.clip_indices.end(), t, t + 3);
  }
  if (b.clip_indices.empty() || !draw_admitted(b)) return true;
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return true;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);

  if (b.scratch.size() < n) b.scratch.resize(n);
  std::memcpy(b.scratch.data(), drawn->vertices, size_t(bytes));
  if (combiner) {
    if (b.extras.size() < n) b.extras.resize(n);
    for (uint32_t i = 0; i < n; ++i) prepare_combiner_vertex(b.scratch[i], &b.extras[i], b.diag.force_v0);
  }
  if (b.vertex_offset + bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  ID3D11Buffer* xb = combiner ? b.extras_ring[b.ring_index] : nullptr;
  if (!ring_write(b, vb, b.scratch.data(), uint32_t(bytes))) return true;
  if (xb && !ring_write(b, xb, b.extras.data(), uint32_t(bytes))) return true;
  const uint32_t count = uint32_t(b.clip_indices.size());
  if (b.index_offset + count * 4 > INDEX_RING_BYTES) {
    b.index_ring_index = (b.index_ring_index + 1) % RING_BUFFERS;
    b.index_offset = 0;
  }
  ID3D11Buffer* ib = b.index_ring[b.index_ring_index];
  const UINT first_index = b.index_offset / 4;
  if (!buffer_write(b, ib, b.index_offset, b.clip_indices.data(), count * 4)) return true;
  b.index_offset += count * 4;

  const float clip_z = xp.viewport_z_offset;
  const bool near_clip = xp.clip_mode == 3;
  const WideDraw wd{*rt, rt->wide && full_width_quad(drawn->vertices, drawn->vertex_count, rt->width)};
  const bool combiner_used = combiner && bind_combiner_pipeline(b, ext, *drawn, wd, vb, xb, b.vs_clip_rc, clip_z, near_clip);
  if (!combiner_used && !bind_basic_pipeline(b, ext, *drawn, wd, vb, b.vs_clip, clip_z, near_clip)) return true;
  bind_output(b, s, *rt, depth);
  b.ctx->RSSetState(cull_raster_for(b, cull));
  set_target_area(b, *rt, ext, clip);
  b.ctx->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->DrawIndexed(count, first_index, INT(b.vertex_offset / sizeof(GpuVertex)));
  b.vertex_offset += uint32_t(bytes);
  ++b.draws;
  ++b.clip_draws;
  b.tris += count / 3;
  rt->dirty = true;
  after_draw(b, ts.target, *drawn, n, combiner_used);
  return true;
}

// An indexed batch of CPU-transformed vertices as the plain triangle list the draw takes (a
// triangle with an index outside the vertex list is left out).
const GpuVertex* unindexed_vertices(Backend& b, const GpuDrawBatch& batch, const GpuDrawSideInputs& side,
                                    uint32_t* count) {
  b.unindexed.resize(side.index_count);
  uint32_t n = 0;
  for (uint32_t i = 0; i + 2 < side.index_count; i += 3) {
    const uint32_t* t = side.indices + i;
    if (t[0] >= batch.vertex_count || t[1] >= batch.vertex_count || t[2] >= batch.vertex_count) continue;
    for (int k = 0; k < 3; ++k) b.unindexed[n++] = batch.vertices[t[k]];
  }
  *count = n;
  return b.unindexed.data();
}

void d3d_draw(const TargetAndState* ts, const GpuDrawBatch* batch) {
  if (!ts || !batch || !batch->state || batch->vertex_count == 0 || !backend_init()) return;
  const StageScope stage(2);
  Backend& b = be();
  CostTimer cost(b.draw_ns);
  if (!batch->vertices) {
    draw_program_batch(b, *ts, *batch);
    return;
  }
  draw_diagnostics(b, ts->target, *batch);
  GpuDrawBatch plain = *batch;
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  if (draw_clip_batch(b, *ts, *batch, side)) return;
  if (side.indices) plain.vertices = unindexed_vertices(b, *batch, side, &plain.vertex_count);
  if (plain.vertex_count == 0) return;
  batch = &plain;
  GpuDrawBatch blended;
  batch = frame_services_at_draw(*ts, *batch, blended);
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(*ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);
  if (b.scratch.size() < DRAW_PART_VERTICES) b.scratch.resize(DRAW_PART_VERTICES);
  if (batch->combiners && b.extras.size() < DRAW_PART_VERTICES) b.extras.resize(DRAW_PART_VERTICES);
  // A batch larger than the vertex ring is drawn in parts of whole triangles.
  for (uint32_t first = 0, n; (n = draw_part_vertices(first, batch->vertex_count)) != 0; first += n)
    draw_part(b, ext, *batch, first, n, *rt, depth, clip);
}

// ---------------------------------------------------------------- clear and flip

// The rectangle clear of a widened target: a scissored triangle over the target that writes the
// colour into the masked channels ("cl" pixel shader, a vertex shader that makes the triangle from
// the vertex index alone).
constexpr char kClearHlsl[] = R"(
cbuffer C : register(b0) { float4 col; };
float4 vs(uint id : SV_VertexID) : SV_Position {
  float x = float((id << 1) & 2);
  float y = float(id & 2);
  return float4(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.0, 1.0);
}
float4 ps(float4 p : SV_Position) : SV_Target { return col; }
)";

bool clear_rect_draw(Backend& b, TargetSlot& t, uint32_t mask, const float colour[4], const TargetRect& r) {
  if (!b.clear_tried) {
    b.clear_tried = true;
    std::vector<uint8_t> code;
    const std::string text(kClearHlsl);
    const ShaderSource vs{text.c_str(), text.size(), "cl", "vs", "vs_4_0", 0, 0, false};
    const ShaderSource ps{text.c_str(), text.size(), "cl", "ps", "ps_4_0", 0, 0, false};
    std::string error;
    if (compile_shader_cached(shader_cache(), &hlsl_compile, vs, code, error) >= 0 && !code.empty())
      b.device->CreateVertexShader(code.data(), code.size(), nullptr, &b.clear_vs);
    code.clear();
    if (compile_shader_cached(shader_cache(), &hlsl_compile, ps, code, error) >= 0 && !code.empty())
      b.device->CreatePixelShader(code.data(), code.size(), nullptr, &b.clear_ps);
    if (!b.clear_vs || !b.clear_ps) log_line("[QVX DX11] cl: %s", error.empty() ? "?" : error.c_str());
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    b.device->CreateBuffer(&cb, nullptr, &b.clear_cb);
  }
  ID3D11BlendState*& blend = b.clear_blend[mask & 0xF];
  if (!blend) {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0].SrcBlend = bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bd.RenderTarget[0].DestBlend = bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOp = bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].RenderTargetWriteMask = UINT8(mask & 0xF);
    b.device->CreateBlendState(&bd, &blend);
  }
  if (!b.clear_vs || !b.clear_ps || !b.clear_cb || !blend) return false;
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(b.clear_cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  std::memcpy(m.pData, colour, 16);
  b.ctx->Unmap(b.clear_cb, 0);
  ID3D11ShaderResourceView* none = nullptr;
  b.ctx->PSSetShaderResources(0, 1, &none);
  b.ctx->OMSetRenderTargets(1, &t.view, nullptr);
  b.ctx->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
  b.ctx->OMSetDepthStencilState(nullptr, 0);
  b.ctx->RSSetState(b.raster_scissor);
  const D3D11_VIEWPORT vp{0.0f, 0.0f, float((t.width + 2 * t.wide) * t.scale), float(t.height * t.scale), 0.0f, 1.0f};
  b.ctx->RSSetViewports(1, &vp);
  const D3D11_RECT scissor{r.left, r.top, r.right, r.bottom};
  b.ctx->RSSetScissorRects(1, &scissor);
  b.ctx->IASetInputLayout(nullptr);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->VSSetShader(b.clear_vs, nullptr, 0);
  b.ctx->PSSetShader(b.clear_ps, nullptr, 0);
  b.ctx->PSSetConstantBuffers(0, 1, &b.clear_cb);
  b.ctx->Draw(3, 0);
  b.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  return true;
}

// A colour clear of a widened target (of any target with VEXLIN_GPU_CLEARFULL) on the GPU,
// margins included: the clear rectangle of the
// executor's state as widescreen_clear_rect places it; the whole target at once when it covers
// all of it with every channel, else a rectangle clear (a whole-target clear if that fails).
void clear_wide_target(Backend& b, TargetSlot& t, uint32_t flags, uint32_t colour) {
  const Nv2aState& ns = nv2a_state();
  const TargetRect r = widescreen_clear_rect(ns.clear_rect_flags == 3, ns.clear_rect_h & 0xFFFF, ns.clear_rect_h >> 16,
                                             ns.clear_rect_v & 0xFFFF, ns.clear_rect_v >> 16, t.aa_x, t.aa_y, t.width,
                                             t.height, t.wide, t.scale);
  const float c[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                      float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
  const uint32_t mask = (flags >> 4) & 0xF;
  const bool whole = r.left == 0 && r.top == 0 && r.right == int32_t((t.width + 2 * t.wide) * t.scale) &&
                     r.bottom == int32_t(t.height * t.scale);
  // VEXLIN_GPU_CLEARFULL: the whole target, whatever the rectangle and the channels.
  if (!b.diag.clear_full && (mask != 0xF || !whole)) {
    ++b.clear_partial;
    if (clear_rect_draw(b, t, mask, c, r)) return;
  }
  b.ctx->ClearRenderTargetView(t.view, c);
}

uint32_t d3d_clear(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil) {
  // The guest surface is cleared by the executor's own clear (clip box, clear rectangle and
  // swizzled layouts as on the CPU path); the render target takes the result before its next draw,
  // except a widened one, which is cleared on the GPU as well (guest memory has no margins).
  const bool up = ts && backend_init();
  const StageScope stage(1);
  CostTimer cost(be().clear_ns);
  if (up) trace_clear(be().diag, be().diag_state, be().frame, ts->target, flags, colour, zstencil);
  // Pixels drawn since the last read-back reach guest memory first: the clear may cover only
  // part of the surface, and the target is refilled from guest memory afterwards.
  if (up && (flags & 0xF0))
    for (TargetSlot& t : be().targets)
      if (t.texture && t.address == ts->target.address && t.dirty) read_back(be(), t);
  const uint32_t r = cpu_clear_surface(flags);
  if (!up) return r;
  Backend& b = be();
  for (TargetSlot& t : b.targets)
    if (t.texture && t.address == ts->target.address && (flags & 0xF0)) {
      ++b.clears;
      t.dirty = false;  // guest memory holds the truth now
      if (t.wide || b.diag.clear_full) {
        clear_wide_target(b, t, flags, colour);
        t.dirty = b.diag.clear_full;  // VEXLIN_GPU_CLEARFULL: the whole clear reaches guest memory
      } else {
        t.stale = true;
      }
    }
  if ((flags & 0x03) && ts->state.zeta_address) {
    const TargetAndState ext = extent_of(*ts, nullptr);
    DepthSlot* d = depth_buffer_for(b, ext.state.zeta_address, ext.target);
    if (d) {
      const UINT what = ((flags & 1) ? UINT(D3D11_CLEAR_DEPTH) : 0u) | ((flags & 2) ? UINT(D3D11_CLEAR_STENCIL) : 0u);
      b.ctx->ClearDepthStencilView(d->view, what, float(zstencil >> 8) / 16777215.0f, UINT8(zstencil & 0xFF));
    }
  }
  return r;
}

// The flip's diagnostics: the frame-gap line (VEXLIN_QVX_HITCH_LOG) with the back end's counters
// and the texture-dump flag file (VEXLIN_GPU_TEXDUMP, VEXLIN_FB_DUMP_FLIPS).
void flip_diagnostics(Backend& b) {
  const uint64_t now = plat::clock_ns();
  if (b.last_flip_ns) {
    const auto us = [](uint64_t ns) { return uint32_t(ns / 1000); };
    const Nv2aStats& gpu = nv2a_stats();
    RendererCounters c{};
    c.draws = b.draws, c.texdec = b.texdecodes, c.rb = b.readbacks, c.shaders = b.shaders;
    c.dec_us = us(b.dec_ns), c.crt_us = us(b.crt_ns), c.hash_us = us(b.hash_ns), c.sh_us = us(b.sh_ns);
    c.rb_us = us(b.rb_ns), c.draw_us = us(b.draw_ns), c.clear_us = us(b.clear_ns), c.flip_us = us(b.flip_ns);
    // The walker's time stands for both the scan and the batches it runs; the executor keeps no
    // separate batch time.
    c.scan_ms = double(gpu.walk_ns.load()) / 1e6;
    c.fence_wait_ms = double(gpu.fence_wait_us.load()) / 1e3;
    c.pace_ms = double(pacing_state().pace_us) / 1e3;
    hitch_log(b.hitch, std::getenv("VEXLIN_QVX_HITCH_LOG"), int64_t(now), int64_t(now - b.last_flip_ns), 1000000000,
              b.frame, c);
  }
  b.last_flip_ns = now;
  texdump_poll(b.texdump, std::getenv("VEXLIN_GPU_TEXDUMP"), std::getenv("VEXLIN_FB_DUMP_FLIPS"));
}

void frame_services_at_flip(Backend& b);

// The frame-hash report of VEXLIN_GPU_FRAMEHASH with the executor's per-frame counters, which it
// resets.
void frame_hash_at_flip(Backend& b) {
  BatchStats& bs = batch_stats();
  GpuStreamStats& gs = gpu_stream_stats();
  const FrameHashCounters c{bs.executed, gs.empty_flushes, bs.transform_failures, bs.short_batches, 0, 0,
                            bs.inline_failures, 0, 0};
  frame_hash_report(b.diag_state, b.frame, c);
  bs.executed = bs.short_batches = bs.transform_failures = bs.inline_failures = 0;
  gs.empty_flushes = 0;
}

// The two-second statistics of VEXLIN_GPU_STATS: what the back end, the executor, publication,
// pacing and SMAA did since the last report (counters the system does not keep print 0).
void stats_report(Backend& b) {
  const uint64_t now_ms = GetTickCount64();
  if (!stats_report_due(b.report_ms, now_ms)) return;
  const auto us = [](uint64_t ns) { return uint32_t(ns / 1000); };
  const auto ms = [](uint64_t ns) { return uint32_t(ns / 1000000); };
  const Nv2aStats& gpu = nv2a_stats();
  const BatchStats& bs = batch_stats();
  PacingState& pace = pacing_state();
  SmaaPass& smaa = smaa_pass();
  const ShaderCache& sc = shader_cache();
  GpuStatsReport r{};
  r.frame = b.frame, r.flips = b.flips, r.draws = b.draws - b.last_draws, r.tris = b.tris - b.last_tris;
  r.culled = b.culled - b.last_culled, r.clears = b.clears, r.texdecodes = b.texdecodes - b.last_texdecodes;
  r.texhash_us = us(b.hash_ns - b.last_hash_ns), r.dec_us = us(b.dec_ns - b.last_dec_ns);
  r.crt_us = us(b.crt_ns - b.last_crt_ns), r.us_draw = us(b.draw_ns - b.last_draw_ns);
  r.us_clear = us(b.clear_ns - b.last_clear_ns), r.us_flip = us(b.flip_ns - b.last_flip_cost_ns);
  r.scan_ms = ms(gpu.walk_ns.load() - b.base_walk_ns);
  r.thfast = b.thfast, r.thfull = b.thfull, r.thstale = b.thstale;
  r.states_blend = b.blend.count, r.states_depth = b.depth_stencil.count, r.states_sampler = b.sampler.count;
  r.state_spill = state_spill();
  r.xf_ms = ms(bs.transform_ticks - b.base_xf_ticks), r.clip_ms = ms(bs.assembly_ticks - b.base_clip_ticks);
  r.flush_ms = ms(bs.flush_ticks - b.base_flush_ticks), r.xfverts = bs.transformed_indices - b.base_xfverts;
  r.ms = uint32_t(now_ms - b.report_ms), r.pub = b.publish.pub;
  r.ft_avg_us = b.intervals ? uint32_t(b.interval_sum * 1000000 / pacing_frequency() / b.intervals) : 0u;
  r.ft_max_us = uint32_t(b.interval_max * 1000000 / pacing_frequency());
  r.hitch33 = b.hitch33, r.hitch50 = b.hitch50, r.hitch100 = b.hitch100;
  r.rb_n = b.readbacks - b.last_readbacks, r.rb_us = us(b.rb_ns - b.last_rb_ns);
  r.sh_n = b.shaders - b.last_shaders, r.sh_us = us(b.sh_ns - b.last_sh_ns), r.sh_total = sc.compiled_total;
  r.sh_hits = sc.hits;
  r.catchup = long(gpu.forced_catch_ups.load() - b.base_catchup);
  r.fence_early = long(gpu.early_fence_wakes.load() - b.base_early);
  r.fence_timeout = long(gpu.fence_recheck_timeouts.load() - b.base_timeouts);
  r.mmio_traps = long(mmio_trap_count() - b.base_mmio);
  r.fence_wait_us = long(gpu.fence_wait_us.load() - b.base_fence_wait_us);
  r.rt_new = b.rt_new, r.rt_evict = b.rt_evict, r.pub_nort = b.publish.pub_nort, r.pub_multi = b.publish.pub_multi;
  r.clear_partial = b.clear_partial, r.rb_defer = b.rb_defer, r.rb_evict = b.rb_evict;
  r.cap = pace.cap, r.pace_n = pace.pace_n, r.pace_us = uint32_t(pace.pace_us), r.pace_calls = pace.pace_calls;
  r.pace_late = pace.pace_late, r.smaa_n = smaa.smaa_n, r.smaa_cpu_us = uint32_t(smaa.smaa_cpu_us);
  print_stats_report(r);
  // A new base for the next report; the per-report counters start again.
  b.report_ms = now_ms;
  b.last_draws = b.draws, b.last_tris = b.tris, b.last_culled = b.culled, b.last_texdecodes = b.texdecodes;
  b.last_readbacks = b.readbacks, b.last_shaders = b.shaders;
  b.last_dec_ns = b.dec_ns, b.last_crt_ns = b.crt_ns, b.last_hash_ns = b.hash_ns, b.last_sh_ns = b.sh_ns;
  b.last_rb_ns = b.rb_ns, b.last_draw_ns = b.draw_ns, b.last_clear_ns = b.clear_ns, b.last_flip_cost_ns = b.flip_ns;
  b.base_walk_ns = gpu.walk_ns.load(), b.base_fence_wait_us = gpu.fence_wait_us.load();
  b.base_xf_ticks = bs.transform_ticks, b.base_clip_ticks = bs.assembly_ticks, b.base_flush_ticks = bs.flush_ticks;
  b.base_xfverts = bs.transformed_indices;
  b.base_catchup = gpu.forced_catch_ups.load(), b.base_early = gpu.early_fence_wakes.load();
  b.base_timeouts = gpu.fence_recheck_timeouts.load(), b.base_mmio = mmio_trap_count();
  b.flips = b.clears = b.clear_partial = b.rt_new = b.rt_evict = b.rb_evict = b.rb_defer = 0;
  b.thfast = b.thfull = b.thstale = 0;
  b.intervals = b.hitch33 = b.hitch50 = b.hitch100 = 0;
  b.interval_sum = b.interval_max = 0;
  b.publish.pub = b.publish.pub_nort = b.publish.pub_multi = 0;
  pace.pace_n = pace.pace_calls = pace.pace_late = 0;
  pace.pace_us = 0;
  smaa.smaa_n = 0;
  smaa.smaa_cpu_us = 0;
}

void d3d_flip() {
  Backend& b = be();
  if (!b.inited || b.failed) return;
  const StageScope stage(4);
  flip_diagnostics(b);
  CostTimer cost(b.flip_ns);
  ++b.frame;
  ++b.flips;
  // Frame intervals for the statistics report.
  const uint64_t now = pacing_counter();
  if (b.last_counter) {
    const uint64_t gap = now - b.last_counter, f = pacing_frequency();
    ++b.intervals;
    b.interval_sum += gap;
    b.interval_max = std::max(b.interval_max, gap);
    b.hitch33 += gap * 1000 > 33 * f, b.hitch50 += gap * 1000 > 50 * f, b.hitch100 += gap * 1000 > 100 * f;
  }
  b.last_counter = now;
  b.deferred.stamp = b.frame;
  flush_deferred_releases(b.deferred, b.frame);
  set_backend_stage(3);
  for (uint32_t k = 0; k < TARGET_SLOTS; ++k) {
    TargetSlot& t = b.targets[k];
    t.drawn = t.drawn || t.dirty;
    // Targets are not sampled by draws yet, so every dirty one is read back at each flip.
    const ReadbackAction a = readback_action({t.texture != nullptr, t.dirty, 0}, k, b.frame, b.readback_interval);
    if (a == ReadbackAction::read) read_back(b, t), ++b.readbacks;
    else if (a == ReadbackAction::clear_dirty) t.dirty = false;
    else if (a == ReadbackAction::defer) ++b.rb_defer;
  }
  set_backend_stage(4);
  if (b.diag.frame_hash) frame_hash_at_flip(b);
  if (b.diag.stats) stats_report(b);
  frame_services_at_flip(b);
}

// ---------------------------------------------------------------- video settings, statistics,
// interpolation and the frame-rate limit around the draws and flips

FrameGapCounters g_frame_gaps;
RendererVideoState g_video;
uint64_t g_last_flip_counter = 0;

uint32_t render_scale_setting() { return g_video.render_scale; }
float widescreen_setting() { return g_video.widescreen; }

uint32_t tick_ms() { return GetTickCount(); }
// While the results screens' frame cap is on, interpolation records and matches nothing.
bool results_screen() { return results_fps_cap() != 0; }

InterpState& interp() {
  InterpState& s = interp_state();
  if (!s.clock.counter) {
    s.clock = {&pacing_counter, pacing_frequency(), &tick_ms, &results_screen};
    // Until the first flip applies the settings, the word's interpolation bit holds; without a
    // display there is nothing to interpolate for.
    const VideoOutPort* v = ports().video;
    s.setting_bit = v ? video_word::get(v->video_settings_word(), video_word::INTERP) : 0;
  }
  return s;
}

GpuDrawBatch* frame_services_at_draw(const TargetAndState& ts, const GpuDrawBatch& batch, GpuDrawBatch& out) {
  InterpState& s = interp();
  interp_note_draw(s, false, ts.target.address);
  if (simrate_enabled()) simrate_hash_other(g_simrate, batch);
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
  const VideoOutPort* v = ports().video;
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
// Without a window (no video port) there is no one to hand it to.
bool publish_to_window(Backend& b) {
  const VideoOutPort* v = ports().video;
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
  if (g_last_flip_counter) perf_note_frame_gap(g_frame_gaps, now - g_last_flip_counter, pacing_frequency(), GetTickCount64());
  g_last_flip_counter = now;
  if (simrate_enabled()) simrate_flip(g_simrate, now, pacing_frequency(), GetTickCount64());
  InterpState& s = interp();
  if (interp_level(s) > 0) interp_end_frame(s);
  const bool published = publish_to_window(b);
  interp_trace_flip(s, published, b.frame, nv2a_stats().flip_surface.load());
  const VideoOutPort* v = ports().video;
  if (!v) return;
  static const VideoStateOps ops{&client_size,     &tick_ms,          &custom_aspect_text, &release_all_textures,
                                 &reset_samplers, &discard_targets, [](uint32_t on) { interp_apply_setting(interp(), on); }};
  apply_video_settings(g_video, ops, v->video_settings_word());
}

// The flip entry: the frame-rate limit holds the game after the renderer's flip.
void d3d_op_flip() {
  d3d_flip();
  const VideoOutPort* v = ports().video;
  if (!v || !be().inited || be().failed) return;
  fps_limit_after_flip(pacing_state(), win32_pacing_ops(), v->video_settings_word(), results_fps_cap(),
                       publish_config().drop_mode);
}

bool d3d_gpu_draws() { return backend_init() != 0; }
bool d3d_dynamic_buffers_ready() { return backend_init() && be().index_ring[0] != nullptr; }
bool d3d_gpu_clip_ready() {
  return d3d_dynamic_buffers_ready() && be().vs_clip && (!be().vs_rc || be().vs_clip_rc);
}
bool d3d_gpu_vsh_ready() { return d3d_dynamic_buffers_ready() && be().vs_rc && be().layout_rc && be().vsh_ring[0]; }
bool no() { return false; }
// While the window draws the published frame, guest memory is copied for it only now and then;
// without a window, after a failed publication or while none is announced, at every flip.
bool d3d_publishes_frames() {
  const VideoOutPort* v = ports().video;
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
    .gpu_draws = &d3d_gpu_draws,
    .clear = &d3d_clear,
    .draw = &d3d_draw,
    .flip = &d3d_op_flip,
    .publishes_frames = &d3d_publishes_frames,
    .note_band_clear = &d3d_note_band_clear,
    .dynamic_buffers_ready = &d3d_dynamic_buffers_ready,
    .gpu_clip_ready = &d3d_gpu_clip_ready,
    .gpu_vsh_ready = &d3d_gpu_vsh_ready,
    .interp_record_cpu_draw = &d3d_interp_record,
    .interp_end_cpu_draw = &d3d_interp_end,
    .texture_use_note = &d3d_texture_use_note,
};

}  // namespace

const BackendOps* d3d11_backend_ops() { return &kD3d11Backend; }

// The back-end watchdog (VEXLIN_GPU_WATCHDOG): every 3 s it looks whether the back end was called.
namespace {
struct Watchdog {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  OwnedThread thread;
};
Watchdog g_watchdog;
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
      const int dump = watchdog_check(w, g_stage_calls.load(), g_stage.load(), now - g_stage_tick.load(),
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
  if (g && g->inited) discard_targets();
  g_video.render_scale = scale;
}
void d3d11_backend_reread_switches() {
  Backend& b = be();
  b.diag = read_gpu_diag_switches();
  b.diag_state = GpuDiagState{};
}
void d3d11_backend_set_widescreen(float factor) {
  if (g && g->inited) discard_targets();
  g_video.widescreen = factor;
}
uint32_t d3d11_backend_clip_draws() { return g ? g->clip_draws : 0; }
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
  if (!g || !g->inited || g->failed) return 0;
  const SmaaDevice d{g->device, g->ctx, g->raster, &hlsl_compile};
  return smaa_apply(smaa_pass(), d, g_video.smaa_on != 0, colour, frame, frame_view, w, h);
}
bool d3d11_smaa_wanted() { return g_video.smaa_on != 0; }
ShaderCompileFn d3d11_hlsl_compiler() { return &hlsl_compile; }
bool d3d11_backend_kills_pixels() { return g && g->inited && g->kills; }

// Reads back what was drawn and forgets the targets (the device stays).
void d3d11_backend_reset() {
  if (!g || !g->inited) return;
  g->band = {};
  g->shared.port = ports().video;  // the window that was told of the frame may be gone
  unpublish_frame(g->publish, shared_frame_ops(g->shared));
  publish_state_reset(g->publish);
  shared_frame_release_dump(g->shared);
  for (TargetSlot& t : g->targets) {
    t.dirty = false;  // the guest window may be gone: nothing is read back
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
