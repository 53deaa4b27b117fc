// Every seam between the push-buffer executor and its neighbours, in one place:
//  - the renderer back end (`BackendOps` with its argument records, the back-end queries, and
//    the statistics the back end reads and resets at its flips);
//  - the later stages of the executor itself (batch transform, CPU rasteriser, texture stages,
//    vertex-program memory): until they exist, their entries stay null and the executor skips
//    that step (the skip is counted, never pretended);
//  - the framebuffer window, the kernel replacement and the runtime core.
// Each entry is a plain function pointer; null means "that subsystem is not in this build".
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

// The renderer interface. A null table or a null entry selects the CPU path.
struct BackendOps {
  // clear(target and state, CLEAR_SURFACE parameter, colour clear value, zeta/stencil clear value)
  uint32_t (*clear)(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil);
  // draw(target and state, batch)
  void (*draw)(const TargetAndState* ts, const GpuDrawBatch* batch);
  // flip(): once per FLIP_STALL.
  void (*flip)();
};

// Installs the back end (the renderer's registration) or removes it (null).
void set_backend_ops(const BackendOps* ops);
const BackendOps* backend_ops();
// Whether draws go to the back end (a table with a draw entry).
bool backend_present();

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

// ---------------------------------------------------------------- the other seams

struct Nv2aSeams {
  // Renderer back end (its registration fills these).
  bool (*backend_publishes_frames)() = nullptr;
  void (*backend_note_band_clear)(uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x,
                                  uint32_t flags, uint32_t rect_h, uint32_t rect_v) = nullptr;

  // Later executor stages. Null: the step is skipped and counted in Nv2aSeamMisses.
  void (*cpu_draw_batch)() = nullptr;           // transform and rasterise the indexed/array batch
  void (*draw_immediate_vertices)() = nullptr;  // the immediate-vertex batch
  void (*draw_inline_array)() = nullptr;        // the inline-array batch
  void (*texture_method)(uint32_t method, uint32_t param) = nullptr;  // 0x1B00-0x1BFC
  void (*raster_flat_triangle)(const float xy[6], uint32_t colour) = nullptr;
  // The batch transform hands these to the CPU rasteriser: drain the queued triangles at the end
  // of every batch, and draw a batch that carries screen-space positions (no transform set).
  void (*raster_flush_queue)() = nullptr;
  void (*draw_screen_space_batch)() = nullptr;
  void (*vsh_set_constant)(uint32_t index, uint32_t component, uint32_t bits) = nullptr;
  void (*vsh_load_word)(uint32_t word) = nullptr;
  void (*vsh_constant_word)(uint32_t word) = nullptr;
  void (*vsh_set_cwrite)(uint32_t param) = nullptr;
  void (*vsh_set_load_slot)(uint32_t param) = nullptr;
  void (*vsh_set_start_slot)(uint32_t param) = nullptr;
  void (*vsh_set_constant_index)(uint32_t param) = nullptr;
  void (*swm5_pace_step)() = nullptr;

  // GPU vertex stream hand-off. vertex_program_active / ffp_inline_enabled: whether the batch
  // being flushed runs a vertex program or the inline fixed-function path (null: no). The back
  // end's readiness of its dynamic buffers for indexed batches (null: ready).
  bool (*vertex_program_active)() = nullptr;
  bool (*ffp_inline_enabled)() = nullptr;
  bool (*backend_dynamic_buffers_ready)() = nullptr;
  // The back end's clip-space triangle path and its GPU vertex programs (null: not ready, so
  // batches are clipped and transformed on the CPU).
  bool (*backend_gpu_clip_ready)() = nullptr;
  bool (*backend_gpu_vsh_ready)() = nullptr;

  // Frame interpolation around a fixed-function draw: the recorder sees the draw's 48-byte key and
  // may blend the 16-float composite matrix in place (true when it did); the end call closes the
  // bracket. Null: the draw uses its own matrix.
  bool (*interp_record_cpu_draw)(const uint8_t* key, uint32_t key_bytes, float* matrix) = nullptr;
  void (*interp_end_cpu_draw)() = nullptr;
  // The draw report's texture-use table: notes a batch drawn with the valid stage-0 texture.
  void (*texture_use_note)() = nullptr;

  // Framebuffer window.
  void (*fb_set_scanout)(uint32_t address, uint32_t pitch) = nullptr;
  void (*fb_set_aa_rows)(uint32_t rows) = nullptr;
  void (*fb_copy_guest_frame)() = nullptr;
  void (*fb_note_flip)(uint32_t draws_since_last_flip) = nullptr;
  void (*start_fb_window)() = nullptr;

  // Kernel replacement.
  uint32_t (*swm5_event)(uint32_t param) = nullptr;  // 1 when it signalled the title's event
  void (*swm5_repeat_signal)() = nullptr;
  int32_t (*swm5_pace_ms)() = nullptr;
  uint32_t (*vblank_count)() = nullptr;
  bool (*nv2a_vblank_irq_managed)() = nullptr;
  bool (*irql_unstick)() = nullptr;
  uint32_t (*irql_raised_depth)() = nullptr;
  uint32_t (*kernel_tick_count_address)() = nullptr;  // guest address of the tick-count export

  // Runtime core.
  uint64_t (*clock_ns)() = nullptr;  // the clock of flip pacing; null: the host monotonic clock
  void (*poke_apply)() = nullptr;  // rewrites the held guest words of the poke holder
  void (*av_scanout)(uint32_t* address, uint32_t* pitch) = nullptr;  // set by the display-mode call

  // The guest runtime's own BlockOnFence, which the host routine at its dispatch row runs first.
  // Null: the translation that row held before the host routine replaced it, if any; without
  // either, the host recheck loop alone waits for the fence. (KickOff and the write-cache flush
  // are host overrides looked up before the table, so their translations stay at their rows.)
  void (*runtime_block_on_fence)() = nullptr;
};
Nv2aSeams& nv2a_seams();

// Steps skipped because their seam is still empty (so a test or a report can see them).
struct Nv2aSeamMisses {
  std::atomic<uint32_t> draws{0};
  std::atomic<uint32_t> texture_methods{0};
  std::atomic<uint32_t> vsh_words{0};
};
Nv2aSeamMisses& nv2a_seam_misses();
