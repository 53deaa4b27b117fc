// The CPU rasteriser used when no renderer back end draws: each triangle that survives clipping
// gets a set-up record and is queued with the draw state it is shaded with; the queue is
// rasterised serially or in screen tiles on raster worker threads, straight into the guest's
// colour surface, with a host-side float depth buffer per zeta surface.
//
// A queued triangle's shading reads only its set-up record and its context, a copy of every
// state it needs (target, render state, combiners, texture stages) owned by the queue, so
// draws with different state queue one after another. The queue is drained (rasterised, and
// its counts added to the statistics and the report value) only where something outside it
// reads or writes what it draws or samples: when it is full (with raster workers, it goes to
// them instead, and also before it is full once they are idle); before a clear, a flip, a report,
// a semaphore release, the end of a walk (GET reaching PUT), a flat-rasterised triangle or the
// reuse of a host depth buffer; and when a new draw would sample memory a queued draw renders
// into, render into memory a queued draw samples, or render into memory a queued draw renders
// into through another layout.
//
// A tile is drawn by one thread, which draws its triangles in queue order and keeps its own
// statistics, so a parallel run writes exactly the bytes a serial run writes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"

struct VshOutput;

// Counts of one rasterisation run. Each worker keeps its own and the caller adds them up.
struct RasterStats {
  uint64_t depth_failed;   // pixels that failed their own depth test (not those of skipped blocks)
  uint64_t written;        // pixels the pipeline handed to the colour write
  int32_t zpass;           // pixels counted for the occlusion report
  uint64_t surface_writes; // pixels inside the clip rectangle that write_pixel took
  uint32_t brightest;      // the written colour with the largest 24 colour bits
  uint64_t depth_blocks_skipped;  // 8x8 depth blocks a triangle may cover, skipped: all would fail
};
void raster_stats_add(RasterStats& into, const RasterStats& from);

// A range of guest memory, [lo, hi) in RAM addresses (the contiguous window's alias folded).
struct GuestSpan {
  uint64_t lo, hi;
};

// How a context's colour writes go four at a time (`kind`: none, straight stores or the common
// blends), and the quads that may: those at x in [x0, x1] on rows [y0, y1), whose four pixels lie
// inside the clip rectangle and the row's pitch (none when the kind is none).
struct RasterQuadTarget {
  uint32_t kind;
  int32_t x0, x1, y0, y1;
};

// The colour target and state a set of triangles is drawn with, taken when the first of them is
// queued and kept by the queue until they are drawn.
struct RasterContext {
  uint8_t* base;       // host pointer of the colour surface
  uint32_t target;     // its guest address
  uint32_t bpp;        // 2 or 4
  uint32_t pitch;
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // surface rectangle, x1 and y1 exclusive
  uint32_t swizzled, swizzle_xmask, swizzle_ymask, swizzle_wlog, swizzle_hlog;
  RenderState state;  // blending, alpha and depth tests, colour mask (stencil is not used here)
  uint32_t pixel_count_enable;
  uint32_t clip_plane_mode;  // SET_TEXGEN_VIEW_MODEL: the clip-plane bits of the kill mode
  CombinerBlock combiners;
  TextureStage texture[4];        // the stages' records
  uint32_t texture_out_of_range;  // bit j: stage j was refused for its range
  // Derived from the fields above when the context is prepared (raster_bind_context leaves them
  // alone), so two contexts are the same when the bytes before `program` are
  // (RASTER_CONTEXT_KEY_BYTES).
  // `combiners` decoded for the per-pixel evaluation.
  RcProgram program;
  // Each texture stage's shader-stage mode (combiner word 53) and its sampler, which holds its
  // own copy of the stage.
  uint32_t stage_mode[4];
  StageSampler sampler[4];
  // Every stage the combiners read samples a plain 2D texture (modes 1 and 2, which never kill
  // a pixel): the combiner pixels of such a context are shaded four at a time.
  uint32_t four_wide;
  // The row walk runs in its AVX2 build (lanes_avx2() when the context was prepared).
  uint32_t rows_avx2;
  // The texture stages the combiners read (shader-stage mode not 0), in order.
  uint32_t active_stage[4];
  uint32_t active_count;
  // How the colour writes may go four at a time, and the quads that may go so.
  RasterQuadTarget quad;
  // Depth tests may skip whole blocks by their depth bound (off by VEXLIN_RASTER_NO_DEPTH_BLOCKS).
  uint32_t depth_blocks;
  // The memory the context's triangles write (the colour target) and may read (the texels and
  // palettes of the stages it can sample).
  GuestSpan writes;
  GuestSpan reads[8];
  uint32_t read_count;
};
constexpr size_t RASTER_CONTEXT_KEY_BYTES = offsetof(RasterContext, program);
// Binds the colour target and fills the context's key fields (the bytes before `program`);
// false when the surface may not be written.
bool raster_bind_context(RasterContext& out);
// Decodes the combiners, prepares the texture samplers and takes the memory spans of a bound
// context, while the state it was bound from is still current.
void raster_prepare_context(RasterContext& ctx);
// Whether triangles of `next` drawn after those of `queued` could see or change what the others
// draw or sample through memory rather than through the tiles' queue order: `next` samples
// memory `queued` renders into, renders into memory `queued` samples, or renders into memory
// `queued` renders into through another target layout.
bool raster_contexts_conflict(const RasterContext& queued, const RasterContext& next);

// The part of a triangle's depth floor (the bound below which no covered pixel's depth lies, by
// which whole blocks are skipped) that does not depend on the rows and columns drawn.
struct DepthFloorPlan {
  double area_lo, area_hi;  // the triangle's area less and more its rounding
  double area_terms;        // the magnitudes of the area formula's two products
  double zmin, zbias;       // the least vertex depth, and what underflow may take from the floor
  uint32_t usable;          // 0: no floor is known (the test is not less or less-or-equal, or no bound holds)
  uint32_t pad;
};

// The part of a triangle's vertex its pixels read: the position (edge functions and depth) and
// the two colours. A queued triangle keeps only this of its vertices.
struct RasterVertex {
  float position[4];
  float diffuse[4];
  float specular[4];
};

// One queued triangle.
struct TriangleSetup {
  const RasterContext* ctx;
  uint32_t bytes_per_pixel;
  const RasterVertex *va, *vb, *vc;
  float rhw[3];
  float uv[6];    // texcoord0 times the texture scale, divided by w, for a, b, c
  float stq[48];  // a, b, c in turn: texcoord0..3 divided by w (combiners only)
  float fog[3];   // fog factors (combiners only)
  float fog_colour[4];
  float inv_area;
  float* depth;   // host depth buffer of the zeta surface, or null
  int32_t x0, x1, y0, y1;  // pixel bounds, x1 and y1 exclusive
  uint32_t use_combiners;
  uint32_t textured;
  uint32_t ties;  // edge_ties of the triangle
  // Taken once per triangle when it is queued, for every tile it spans: what its pixels go
  // through (the row walk's flags), the stages whose q is 1/w at every vertex bit for bit (bit j
  // for stage j, four-wide walks only) and its depth floor's plan.
  uint32_t row_flags;
  uint32_t q_is_rhw;
  DepthFloorPlan floor;
};

constexpr uint32_t RASTER_QUEUE_CAPACITY = 2048;
// Queued box area past which the queue is handed on as when it is full, so that one run's work
// (and the wait of a drain behind it) stays bounded when the triangles are large.
constexpr uint64_t RASTER_QUEUE_AREA = uint64_t{1} << 22;
// Queued triangles that go to the raster workers before the queue is full when they have drawn
// everything handed to them before (and the queue's box area is worth binning), so that they
// start early in a frame and are not left idle while the push-buffer thread fills a whole queue.
constexpr uint32_t RASTER_HAND_OFF_EARLY = 512;
// Distinct contexts the queue holds at once (a draw whose state equals the last one's shares its
// context); one more drains the queue first.
constexpr uint32_t RASTER_CONTEXT_CAPACITY = 256;
// Queued box area below which the triangles are drawn in queue order on the calling thread,
// without binning.
constexpr uint64_t RASTER_PARALLEL_AREA = 8192;
// Box area of a run for each thread that draws it: a run of less wakes fewer workers (the calling
// thread draws with them, or alone). A worker woken for a small share costs more in its wake and
// in the colour, depth and texture lines its tiles pull from other cores than its share saves:
// with every worker woken, lev0's flips took about 10 ms of CPU over all threads, drawn by one
// thread alone about 8.2. The share is kept at half a surface, not more, so that the
// push-buffer thread, which draws a small run alone, keeps room on a slower machine: with a whole
// surface's share lev1's push-buffer thread took 7.8-8.2 ms a flip of its 16.7 (6.1 with half),
// for 0.7 ms less CPU over all threads on lev0 (8.4 against 9.1) and 0.4 on lev1.
// VEXLIN_RASTER_AREA_PER_THREAD sets it (0: every run wakes as many workers as it has tiles).
constexpr uint64_t RASTER_AREA_PER_THREAD = uint64_t{1} << 17;
constexpr int RASTER_MAX_THREADS = 16;

// The CPU sink of emit_triangle: set-up and queue.
void raster_cpu_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c);
// The triangles raster_cpu_triangle is given between raster_batch_begin and raster_batch_end are
// one batch's, between which the state does not change: the state they are drawn with (the bound
// context, the depth buffer, the set-up fields they share, the displayed-surface note) is taken at
// the first of them. Outside such a bracket every triangle takes it afresh.
void raster_batch_begin();
void raster_batch_end();
void raster_queue_triangle(const TriangleSetup& setup, const VshOutput* a, const VshOutput* b, const VshOutput* c);
// Rasterises everything queued and adds the counts to the draw statistics and the report value
// (the drain every caller above uses).
void raster_flush_queue();
uint32_t raster_queued_count();
// Contexts the queued triangles use.
uint32_t raster_queued_contexts();

// Takes the fields of a set-up that are derived once per triangle from it and its context (what its
// pixels go through, its depth floor's plan), for every tile it spans; the queue takes them for
// each triangle it is given, a caller of raster_run for each of its own.
void raster_finish_setup(TriangleSetup& t);
// Draws the set-ups in order (in tiles on the raster threads when their box area is worth it);
// a box reaching outside the host depth area is logged and drawn only inside it.
void raster_run(const TriangleSetup* array, uint32_t count, uint64_t area, RasterStats& stats);
// A run bins the triangles into square tiles of RASTER_TILE pixels (each tile's list in
// queue order) and the threads take whole tiles in turn, so no two threads touch one pixel or
// depth cell, and every pixel sees its triangles in queue order whichever thread draws it.
constexpr int32_t RASTER_TILE = 64;
// Rows [row, row_end) and columns [col, col_end) of the triangle (within its box), walked in
// 8x8 blocks: blocks outside an edge are passed over, blocks inside all three are shaded without
// per-pixel coverage tests, and the pixels of the others are tested one by one (four at a time).
// Columns outside the host depth area [0, DEPTH_BUFFER_WIDTH) are not drawn.
void raster_triangle_rows(const TriangleSetup& t, int32_t row, int32_t row_end, int32_t col, int32_t col_end,
                          RasterStats& stats);
inline void raster_triangle_rows(const TriangleSetup& t, int32_t row, int32_t row_end, RasterStats& stats) {
  raster_triangle_rows(t, row, row_end, t.x0, t.x1, stats);
}

// Total raster threads (VEXLIN_RASTER_THREADS, default processors - 4, limited to 1..16), the
// workers started on the first call; the value the switch asks for, before anything starts.
int raster_threads_start();
int raster_thread_count_wanted();
// The box area per thread of a run (RASTER_AREA_PER_THREAD, or VEXLIN_RASTER_AREA_PER_THREAD),
// read when the workers start.
uint64_t raster_area_per_thread_wanted();
// The threads the last binned run was handed to: the calling one and the workers it may wake.
int raster_last_run_threads();
// Ends and joins the workers, so that the next start reads the switch again (the CPU back
// end's stop).
void raster_threads_shutdown();

// The pixel stages. Functions are the NV2A comparison codes 0x200..0x207.
bool alpha_test(uint32_t func, uint32_t ref, float alpha);
// alpha_test of four alphas, one per lane: bit i set when lane i passes.
uint32_t alpha_test4(uint32_t func, uint32_t ref, F4 alpha);
bool depth_test(uint32_t func, float incoming, float stored);
// Blend factor `factor` for source s and destination d (red, green, blue, alpha).
void blend_factor(uint32_t factor, uint32_t blend_colour, const float s[4], const float d[4], float out[4]);
// Writes colour c (A8R8G8B8) at surface pixel (x, y) with blending and the colour mask. Pixels
// outside the clip rectangle, beyond a linear row's pitch or outside a swizzled target's
// power-of-two size are dropped, so nothing outside the guarded surface range is touched.
void write_pixel(const RasterContext& ctx, int32_t x, int32_t y, uint32_t c, RasterStats& stats);

// Which edges own the pixel centres lying exactly on them (the top-left rule): bit 0 for edge a
// (from b to c), bit 1 for edge b (c to a), bit 2 for edge c (a to b). An edge owns them when,
// seen from inside the triangle, it is a left edge or a horizontal top edge. Two triangles
// sharing an edge see it from opposite sides, so exactly one of them owns its centres.
uint32_t edge_ties(float xa, float ya, float xb, float yb, float xc, float yc);
// A pixel is covered when its three edge values are all >= 0 or all <= 0, where a value of
// exactly 0 counts only on an edge that owns its centres (`ties` from edge_ties).
inline bool edges_cover(float ea, float eb, float ec, uint32_t ties) {
  const float e[3] = {ea, eb, ec};
  bool pos = true, neg = true;
  for (int i = 0; i < 3; ++i) {
    const bool tie = (ties >> i & 1) != 0;
    pos = pos && (e[i] > 0.0f || (tie && e[i] == 0.0f));
    neg = neg && (e[i] < 0.0f || (tie && e[i] == 0.0f));
  }
  return pos || neg;
}
// An already floored (or ceiled) coordinate as an int32, limited so the conversion is defined
// (NaN gives 0).
int32_t raster_coord_to_i32(double v);

// Draw statistics of the CPU path (read by the executor report).
struct RasterDrawStats {
  uint64_t pixels_written;  // by write_pixel
  uint32_t brightest;
  uint64_t raster_written, depth_failed, depth_blocks_skipped;
  uint32_t triangles_drawn, triangles_off_surface, triangles_rasterised;
  float x_min, x_max, y_min, y_max, z_min, z_max;  // vertex a of every set-up triangle
  uint32_t bounds_set;
  uint32_t queue_drains;     // drains that found triangles queued or handed to the workers
  uint32_t queue_hand_offs;  // queues handed to the workers (full, or early to idle workers)
};
RasterDrawStats& raster_draw_stats();
// Adds one run's counts (pixels written, brightest) to the draw statistics.
void raster_draw_stats_add(const RasterStats& s);

// The band the CPU back end's note_band_clear keeps: a bound context's clip rectangle is cut to
// its rows while its surface is drawn in bands (each view of a split screen held to its half).
BandClear& raster_band();

// Empties the queue, forgets the statistics, the band and the cached switches (the CPU back
// end's reset).
void nv2a_raster_reset();
