// The renderer back end as the executor sees it: `BackendOps` with its argument records, and the
// executor statistics the back end reads and resets at its flips.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- back-end argument records

// The colour surface a clear or draw targets.
struct DrawTarget {
  uint32_t address;  // guest address of the colour surface (translated)
  uint32_t width;    // surface_width
  uint32_t height;   // surface_height
  uint32_t pitch;    // colour_pitch, bytes
  uint32_t bytes_per_pixel;
  uint32_t aa_x;     // 2 when aa_sx > 1.5, else 1
  uint32_t aa_y;     // 2 when aa_sy > 1.5, else 1
};
static_assert(sizeof(DrawTarget) == 28);

// The render state that accompanies every clear and draw (26 words, in this order).
struct RenderState {
  uint32_t blend_enable, blend_src, blend_dst, blend_equation, blend_colour;
  uint32_t alpha_test_enable, alpha_func, alpha_ref;
  uint32_t depth_test_enable, depth_func, depth_mask, colour_mask;
  uint32_t cull_enable;  // method 0x308
  uint32_t cull_face;    // method 0x39C
  uint32_t front_face;   // method 0x3A0
  uint32_t zeta_address; // translated; 0 when zeta_offset is 0
  uint32_t clip_min;     // float bits of method 0x394
  uint32_t clip_max;     // float bits of method 0x398
  uint32_t stencil_enable;  // 0x32C
  uint32_t stencil_func;    // 0x364
  uint32_t stencil_ref;     // 0x368
  uint32_t stencil_func_mask;  // 0x36C
  uint32_t stencil_write_mask; // 0x360
  uint32_t stencil_fail, stencil_zfail, stencil_zpass;  // 0x370, 0x374, 0x378
};
static_assert(sizeof(RenderState) == 26 * 4);

// The first argument of clear and draw: a target followed, 32 bytes after its start, by its
// render state.
struct TargetAndState {
  DrawTarget target;
  uint32_t pad;
  RenderState state;
};
static_assert(offsetof(TargetAndState, state) == 32);

// Records the batch hand-off fills (built by the GPU vertex stream stage).
struct GpuVertex;
struct StageDesc;
struct CombinerBlock;
struct GpuDrawBatch {
  const GpuVertex* vertices;
  uint32_t vertex_count;
  const StageDesc* texture;  // stage 0 when textured, else null
  const RenderState* state;
  const CombinerBlock* combiners;  // null unless the combiners are in use
  const StageDesc* stages;         // four stages, with the combiners
  uint32_t stage_valid;
  float fog_colour[4];
};

// The CPU path: where the triangles go that the back end does not draw itself (gpu_draws says
// no). The executor clips them and hands them to the CPU rasteriser, which queues them and draws
// them into guest memory; the executor drains the queue before anything outside it reads or
// writes what it draws. Every back end's table carries this path (kCpuRasterPath): the CPU back
// end draws nothing else, and the Direct3D 11 back end falls back to it while it has no device.
struct VshOutput;
struct CpuRasterPath {
  // A clipped triangle in screen space, set up and queued.
  void (*triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c);
  // The triangles between batch_begin and batch_end are one batch's (the state does not change).
  void (*batch_begin)();
  void (*batch_end)();
  // A screen-space triangle of one colour, or of unfiltered stage-0 texels at the screen-linear
  // coordinates uv when given (no depth, alpha test or combiners).
  void (*flat_triangle)(const float pa[4], const float pb[4], const float pc[4], uint32_t colour, const float* uv);
  // The clear's self-test: the flat triangle of the screen positions xy (x, y of a, b, c).
  void (*self_test_triangle)(const float xy[6], uint32_t colour);
  // Draws everything queued (and adds its counts to the statistics and the report value).
  void (*flush)();
  // CLEAR_SURFACE's depth clear of the host depth buffer of the current zeta surface.
  void (*clear_depth)();
  // Triangles the rasteriser has drawn since its reset.
  uint32_t (*triangles_rasterised)();
  // Ends and joins the raster workers (the next large draw starts them again).
  void (*stop_workers)();
};
// The CPU rasteriser's path (cpu_backend/).
extern const CpuRasterPath kCpuRasterPath;

// The back-end port: what the executor asks of the renderer that draws its work. Every table is
// filled completely. The CPU back end (cpu_backend/) is the default: it rasterises on the CPU and
// answers "not ready" to every GPU path; the Direct3D 11 renderer is the other.
struct BackendOps {
  // Whether batches go to `draw` (the GPU path). False: the executor clips the triangles and the
  // CPU rasteriser draws them.
  bool (*gpu_draws)();
  // clear(target and state, CLEAR_SURFACE parameter, colour clear value, zeta/stencil clear value)
  uint32_t (*clear)(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil);
  // draw(target and state, batch)
  void (*draw)(const TargetAndState* ts, const GpuDrawBatch* batch);
  // flip(): once per FLIP_STALL.
  void (*flip)();
  // Whether the back end shows frames itself (the guest-frame copy to the window then thins out).
  bool (*publishes_frames)();
  // A clear with both clear-rectangle words set (a band of the surface).
  void (*note_band_clear)(uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                          uint32_t rect_h, uint32_t rect_v);
  // Readiness of the back end's dynamic buffers for indexed batches, its clip-space triangle path
  // and its vertex programs (not ready: the batch is built, clipped or transformed on the CPU).
  bool (*dynamic_buffers_ready)();
  bool (*gpu_clip_ready)();
  bool (*gpu_vsh_ready)();
  // Frame interpolation around a fixed-function draw: the recorder sees the draw's 48-byte key and
  // may blend the 16-float composite matrix in place (true when it did); the end call closes the
  // bracket.
  bool (*interp_record_cpu_draw)(const uint8_t* key, uint32_t key_bytes, float* matrix);
  void (*interp_end_cpu_draw)();
  // The draw report's texture-use table: notes a batch drawn with the valid stage-0 texture.
  void (*texture_use_note)();
  // The CPU path of this back end's triangles (kCpuRasterPath).
  const CpuRasterPath* cpu;
};

// The back end the executor runs with: the back-end port, which the CPU back end fills unless
// another back end did (the program lists it last).
const BackendOps& nv2a_backend();

// Statistics of the executor that the back end's flip statistics read and reset.
struct Nv2aStats {
  std::atomic<uint64_t> walk_ns{0};       // time spent walking in thread passes
  std::atomic<uint32_t> walk_passes{0};   // passes that walked
  std::atomic<uint32_t> forced_catch_ups{0};
  std::atomic<uint64_t> fence_wait_us{0};
  std::atomic<uint32_t> fence_recheck_timeouts{0};
  std::atomic<uint32_t> early_fence_wakes{0};
  std::atomic<uint32_t> flip_surface{0};  // guest address of the surface shown at the last flip
  void reset() {
    walk_ns = 0;
    walk_passes = 0;
    forced_catch_ups = 0;
    fence_wait_us = 0;
    fence_recheck_timeouts = 0;
    early_fence_wakes = 0;
    flip_surface = 0;
  }
};
Nv2aStats& nv2a_stats();
