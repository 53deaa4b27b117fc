// The Direct3D 11 back end's own records, shared by its files (device and publication, targets,
// textures, state objects, draws, vertex programs, clears and flips): the slots, the back end's
// state (`be()`), and the routines one file calls in another. Windows only; everything runs on
// the push-buffer thread.
#pragma once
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

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "platform/win32/com_release.h"
#include "renderer/combiner_hlsl.h"
#include "renderer/combiner_setup.h"
#include "renderer/d3d11_subsystem.h"
#include "runtime/fps_pacing.h"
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

namespace d3d11_backend_detail {

inline void release_unknown(void* p) {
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

// Where a read-back's pixels go and how the staging texture holds them: at the guest size when
// the target was resolved on the GPU (or needs no resolve), else at the target's own size, which
// the CPU shrinks (scale) or squeezes (widescreen) on the way to guest memory.
struct ReadbackCopy {
  ID3D11Texture2D* staging;
  uint32_t address, width, height, pitch, bpp, swizzle;
  uint32_t scale, wide;  // of the staging texture's pixels: 1 and 0 when it is at the guest size
};

struct TargetSlot {
  uint32_t address, width, height, pitch, bpp;
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* view;
  ID3D11ShaderResourceView* source;  // the colour texture as the resolve's source
  // Staging textures of the read-backs: A, and B for asynchronous read-backs, which alternate
  // between the two (absent with VEXLIN_GPU_SYNC_RB).
  ID3D11Texture2D* staging[2];
  // A scaled or widened target shrunk to the guest size on the GPU (box filter) before each
  // read-back; absent where the target needs no resolve or the copy shaders are missing.
  ID3D11Texture2D* resolve;
  ID3D11RenderTargetView* resolve_view;
  ID3D11Texture2D* last_staging;  // the staging texture of the last asynchronous copy
  bool pending;                   // that copy is not yet in guest memory
  ReadbackCopy pending_copy;
  bool dirty;        // drawn since the last read-back
  bool stale;        // guest memory changed under it (created, cleared): upload before drawing
  uint32_t last_use;
  uint32_t scale;    // the texture is scale x the guest size; read-backs shrink it back
  uint32_t aa_x, aa_y;  // the guest surface's anti-aliasing factors
  bool drawn;           // drawn since the frame window was last given it
  uint32_t wide;        // widescreen extension per side (guest pixels): the texture is
                        // (width + 2 x wide) x scale wide; read-backs squeeze it to the width
  uint32_t swizzle;     // DrawTarget::swizzle: guest memory holds the pixels in Morton order
  uint32_t sampled;     // frame number + 1 when a draw last sampled it as a texture (0: never)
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

// The back end's state beside the back end itself (`be()`): the simulation-rate statistics of the
// draws and flips, the watchdog's view of the stage (below), the frame gaps, the video settings
// and the performance counter at the last flip.
struct Backend;
struct D3d11BackendState {
  Backend* backend = nullptr;  // made by the first entry, kept for the process (a reset keeps the device)
  SimRateStats simrate;
  std::atomic<int32_t> stage{0};
  std::atomic<uint32_t> stage_tick{0};
  std::atomic<int64_t> stage_calls{0};
  FrameGapCounters frame_gaps;
  RendererVideoState video;
  uint64_t last_flip_counter = 0;
};
extern D3d11BackendState g_d3d;

// The watchdog's view of the back end (another thread reads it): the stage it stands in (0 idle,
// 1 clear, 2 draw, 3 read-back, 4 flip), when that stage began, and a counter of stage changes.
inline void set_backend_stage(int32_t stage) {
  g_d3d.stage.store(stage);
  g_d3d.stage_tick.store(GetTickCount());
  g_d3d.stage_calls.fetch_add(1);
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
  // Whether the alpha test and clip planes kill pixels: the define before a combiner pixel
  // shader's source and the compiler that builds it (the HLSL compiler's `discard`, or the kill
  // output made `discard_nz` in the bytecode where the compiler knows no `discard`).
  bool kills = false;
  const char* kill_define = "";
  ShaderCompileFn kill_compiler = nullptr;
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
  std::vector<uint8_t> morton;   // a swizzled target's pixels on their way up or down
  BandClear band = {};
  uint32_t frame = 0, readback_interval = 8;
  // VEXLIN_GPU_SYNC_RB: read-backs write guest memory at once (one staging texture a target);
  // else a flip's copies reach guest memory at the next flip. VEXLIN_GPU_RTSEED ("0": off): a
  // target made anew at an address starts from the pixels of the target it replaces there.
  bool sync_rb = false, rt_seed = true;
  // The copy shaders (box filter) of resolves and seeds, their constants and linear sampler.
  ID3D11VertexShader* blit_vs = nullptr;
  ID3D11PixelShader* blit_ps = nullptr;
  ID3D11Buffer* blit_cb = nullptr;
  ID3D11SamplerState* blit_sampler = nullptr;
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
  uint32_t clears = 0, clear_partial = 0, rt_new = 0, rt_evict = 0, rt_alias = 0, rb_evict = 0;
  uint32_t thfast = 0, thfull = 0, thstale = 0, stage1_messages = 0, bad_textures = 0, stale_lines = 0, rb_defer = 0;
  uint32_t rtsamples = 0;  // draws' texture stages that sampled a render target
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

inline Backend& be() {
  Backend*& g = g_d3d.backend;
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



// What a program's stream output holds per vertex: position, both colours, texture coordinates
// 0-3, fog (colours and fog times w, as the pixel shader takes them) and w.
constexpr uint32_t SO_FLOATS = 30;
constexpr uint32_t SO_STRIDE = SO_FLOATS * 4;

// The widescreen side of a draw: its render target, and whether the batch fills the surface's
// width (a full-screen pass, drawn over the widened width rather than squeezed into the centre).
struct WideDraw {
  const TargetSlot& rt;
  bool full_width;
};

bool bind_combiner_pixel_side(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                              float clip_z, bool near_clip, ID3D11Buffer** draw_constants);
bool bind_combiner_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                            ID3D11Buffer* vb, ID3D11Buffer* xb, ID3D11VertexShader* vs = nullptr, float clip_z = 0.0f,
                            bool near_clip = false);
bool bind_basic_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                         ID3D11Buffer* vb, ID3D11VertexShader* vs = nullptr, float clip_z = 0.0f,
                         bool near_clip = false, BasicDrawConstants* used = nullptr,
                         ID3D11ShaderResourceView** bound_view = nullptr);
void draw_part(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, uint32_t first, uint32_t count,
               TargetSlot& rt, DepthSlot* depth, const D3D11_RECT& clip);

// Routines of one file that another calls.
int32_t hlsl_compile(const ShaderSource& s, std::vector<uint8_t>& code, std::string& error);
void create_combiner_pipeline(Backend& b);
void create_program_objects(Backend& b);
void create_clip_shaders(Backend& b);
void create_verify_buffers(Backend& b);
bool create_device(Backend& b);
int backend_init();
void upload_guest_surface(Backend& b, TargetSlot& t);
void create_copy_shaders(Backend& b);
bool blit_box_filter(Backend& b, ID3D11ShaderResourceView* source, ID3D11RenderTargetView* target, uint32_t target_width,
                     uint32_t target_height, uint32_t source_width, uint32_t source_height);
void read_back(Backend& b, TargetSlot& t);
void read_back_async(Backend& b, TargetSlot& t);
void finish_pending_readback(Backend& b, TargetSlot& t);
void finish_readbacks_at(Backend& b, uint32_t address);
void release_target(Backend& b, TargetSlot& t);
void drop_target(Backend& b, TargetSlot& t);
TargetSlot* render_target_for(Backend& b, const DrawTarget& s);
DepthSlot* depth_buffer_for(Backend& b, uint32_t zeta, const DrawTarget& target);
bool texture_pack_enabled();
uint64_t quick_texture_hash(const TextureStage& st, uint32_t bytes);
ID3D11ShaderResourceView* lookup_texture(Backend& b, uint32_t j, const StageDesc& s, bool as_cube, uint32_t drawing);
ID3D11BlendState* blend_state_for(Backend& b, const RenderState& s, bool texture_target);
ID3D11DepthStencilState* depth_stencil_state_for(Backend& b, const RenderState& s, bool bound);
ID3D11SamplerState* sampler_for(Backend& b, const StageDesc& t);
bool is_front_facing(float area, uint32_t front_face);
uint32_t select_triangles(Backend& b, const GpuDrawBatch& batch, uint32_t first, uint32_t count);
bool buffer_write(Backend& b, ID3D11Buffer* buf, uint32_t offset, const void* src, uint32_t bytes);
bool ring_write(Backend& b, ID3D11Buffer* buf, const void* src, uint32_t bytes);
ID3D11Buffer* constants(Backend& b, ID3D11Buffer* const* ring, const void* src, uint32_t bytes);
StageDesc default_stage();
ID3D11PixelShader* combiner_pixel_shader(Backend& b, const RcVariantKey& key);
const TargetSlot* wide_target_of(const Backend& b, const StageDesc& st);
void bind_output(Backend& b, const RenderState& s, TargetSlot& rt, DepthSlot* depth);
void set_target_area(Backend& b, const TargetSlot& rt, const TargetAndState& ts, const D3D11_RECT& clip);
void draw_diagnostics(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch);
bool draw_admitted(Backend& b);
bool combiner_allowed(const Backend& b);
void after_draw(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch, uint32_t kept, bool combiner_used);
void texture_probe(Backend& b, TargetSlot& rt, ID3D11ShaderResourceView* view, const GpuDrawBatch& batch);
TargetAndState extent_of(const TargetAndState& ts, D3D11_RECT* clip);
ProgramSlot* program_for(Backend& b, int32_t cls);
void create_stream_output(Backend& b, ProgramSlot& p, const std::vector<uint8_t>& code, uint64_t key);
void verify_program_batch(Backend& b, const ProgramSlot& prog, const GpuVshBatch& pb, const TargetAndState& ext);
ID3D11RasterizerState* cull_raster_for(Backend& b, const VshCull& c);
void apply_program_upload(const float (&upload)[88], VshConstants& vc);
void program_batch_dropped(Backend& b, const char* why);
void draw_program_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch);
bool draw_clip_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const GpuDrawSideInputs& side);
void d3d_draw(const TargetAndState* ts, const GpuDrawBatch* batch);
bool clear_rect_draw(Backend& b, TargetSlot& t, uint32_t mask, const float colour[4], const TargetRect& r);
void clear_wide_target(Backend& b, TargetSlot& t, uint32_t flags, uint32_t colour);
uint32_t d3d_clear(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil);
void flip_diagnostics(Backend& b);
void frame_hash_at_flip(Backend& b);
void stats_report(Backend& b);
void d3d_flip();
uint32_t render_scale_setting();
float widescreen_setting();
uint32_t tick_ms();
bool results_screen();
InterpState& interp();
GpuDrawBatch* frame_services_at_draw(const TargetAndState& ts, const GpuDrawBatch& batch, GpuDrawBatch& out);
void release_all_textures();
void reset_samplers();
void discard_targets();
bool client_size(int32_t* w, int32_t* h);
const char* custom_aspect_text();
const PublishConfig& publish_config();
bool publish_to_window(Backend& b);
void frame_services_at_flip(Backend& b);
void d3d_op_flip();
const DrawPath* d3d_draw_path();
bool d3d_dynamic_buffers_ready();
bool d3d_gpu_clip_ready();
bool d3d_gpu_vsh_ready();
bool no();
bool d3d_publishes_frames();
bool d3d_interp_record(const uint8_t* key, uint32_t key_bytes, float* matrix);
void d3d_interp_end();
void d3d_texture_use_note();

}  // namespace d3d11_backend_detail
#endif
