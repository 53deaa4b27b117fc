// The renderer's switchable diagnostics and debug switches (environment switches, read once by
// the back end's initialisation): trace lines of clears and draws, a per-frame hash of all draws
// with a report of what changed between two frames, a draw cap that admits one more draw every few
// frames, logs of draws and texture uploads, and the switches that change what is drawn from the
// 450th frame on. Pure logic over what the back end hands in; every line goes to standard error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DrawTarget;
struct GpuDrawBatch;
struct GpuVertex;
struct RenderState;
struct StageDesc;

// ---------------------------------------------------------------- switch texts
// A "%u-%u" frame range; any other text means frames 0 to 0xFFFFFFFF, and (where `unique_on_s`)
// a first character 's' also switches on the de-duplication of lines. Unset: off.
struct FrameRange {
  bool on = false;
  uint32_t first = 0, last = 0;
  bool unique = false;
  bool contains(uint32_t frame) const { return on && frame >= first && frame <= last; }
};
FrameRange parse_frame_range(const char* text, bool unique_on_s);
// The draw cap's "%u:%u" (start frame, step); a step of 0 (or another text) leaves it off.
struct DrawCapSpec {
  uint32_t start = 0, step = 0;
};
DrawCapSpec parse_draw_cap(const char* text);
// "11_0", "10_1" or "10_0": that feature level (0xB000, 0xA100, 0xA000); anything else 0 (no
// list: the runtime's own).
uint32_t parse_feature_level(const char* text);
// Plain decimal with a fallback for a missing or unreadable text.
uint32_t parse_decimal(const char* text, uint32_t fallback);
uint32_t parse_hex(const char* text, uint32_t fallback);
// The viewport's origin offset in guest pixels; negative values become 0.
float parse_pixel_offset(const char* text, float fallback);

// The back end's diagnostic and debug switches.
struct GpuDiagSwitches {
  bool stats = false;       // VEXLIN_GPU_STATS: two-second statistics, render-target lines
  bool trace = false;       // VEXLIN_GPU_TRACE: a [GPUTR] line per draw in frames with frame mod 150 = 60
  FrameRange trace_all;     // VEXLIN_GPU_TRACEALL: [GPUTA] lines of clears and draws
  bool grad = false;        // VEXLIN_GPU_GRAD
  bool frame_hash = false;  // VEXLIN_GPU_FRAMEHASH
  FrameRange draw_log;      // VEXLIN_GPU_DRAWLOG
  bool miss_diff = false;   // VEXLIN_GPU_MISSDIFF
  uint32_t text_draw = 0, text_draw_from = 0, text_draw_offset = 0;  // VEXLIN_GPU_TEXTDRAW(_FROM, _OFF)
  DrawCapSpec draw_cap;     // VEXLIN_GPU_DRAWCAP
  uint32_t cap_only = 0;    // VEXLIN_GPU_CAPONLY: with the cap, only the n-th draw of a frame
  bool tex_mean = false;    // VEXLIN_GPU_TEXMEAN
  bool tex_log = false;     // VEXLIN_GPU_TEXLOG
  float pixel_offset = 0.0f;  // VEXLIN_GPU_PIXOFS (the back end's default: see gpu_diagnostics.cpp)
  bool force_white = false;   // VEXLIN_GPU_FORCEWHITE
  bool no_depth = false;      // VEXLIN_GPU_NODEPTH
  bool clear_full = false;    // VEXLIN_GPU_CLEARFULL
  bool log_rt = false;        // VEXLIN_GPU_LOGRT
  uint32_t flush_mode = 0;    // VEXLIN_GPU_FLUSH
  uint32_t flush_tex = 0;     // VEXLIN_GPU_FLUSH_TEX
  uint32_t feature_level = 0; // VEXLIN_GPU_FL (0: the runtime's default list)
  bool watchdog = false;      // VEXLIN_GPU_WATCHDOG
  bool rc1_skip = false;      // VEXLIN_GPU_RC1SKIP
  bool white_tex = false;     // VEXLIN_GPU_WHITETEX
  bool no_atest = false;      // VEXLIN_GPU_NOATEST
  uint32_t rc_debug = 0;      // VEXLIN_GPU_RCDBG
  bool force_v0 = false;      // VEXLIN_GPU_FORCEV0
  bool tex_hash = true;       // VEXLIN_GPU_TEXHASH: the quick check of cached textures
  bool tex_hash_verify = false;  // VEXLIN_GPU_TEXHASH_VERIFY
  bool no_tex_cache = false;     // VEXLIN_GPU_NOTEXCACHE
};
// Reads every switch from the environment.
GpuDiagSwitches read_gpu_diag_switches();

// Frames from which the debug switches that change what is drawn take effect.
constexpr uint32_t GPU_DEBUG_FROM_FRAME = 450;

// ---------------------------------------------------------------- state
// One draw of the frame hash: what the report compares between frames.
struct FrameHashDraw {
  uint64_t vertex_hash, texture_hash;
  float x0, y0;
  uint32_t vertex_count, texture_width, texture_height, texture_format, colour0, blend_code;
};
constexpr uint32_t FRAME_HASH_DRAWS = 256;

struct GpuDiagState {
  uint32_t trace_lines = 0;
  std::vector<uint64_t> seen;  // the trace's de-duplication keys, up to 512
  // Frame hash.
  uint64_t draw_hash = 0, readback_hash = 0;
  uint32_t draws = 0;
  std::vector<FrameHashDraw> current, previous;
  uint32_t fd_lines = 0;
  // Draw cap.
  uint32_t cap = 0, cap_frame = 0xFFFFFFFFu, frame_draws = 0;
  bool cap_logged = false;
  // Logs.
  uint32_t draw_log_blocks = 0, miss_diff_considered = 0, text_draws = 0, tex_means = 0, tex_logs = 0;
};

// ---------------------------------------------------------------- trace
// Whether the de-duplicating trace prints the line of this key: always unless `unique`, else
// only a key not seen before (kept while there is room for 512).
bool trace_first_sight(GpuDiagState& s, bool unique, uint64_t key);
// A clear: its [GPUTA] line within the TRACEALL range, below 3000 lines, first sight of its key.
void trace_clear(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const DrawTarget& t, uint32_t flags,
                 uint32_t argb, uint32_t zstencil);
// A draw: the [GPUTR] line (TRACE), the [GPUTA] lines (TRACEALL) and the [GRAD] line (GRAD).
void trace_draw(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const DrawTarget& t, const GpuDrawBatch& b);

// ---------------------------------------------------------------- frame hash
// Folds a draw into the frame's hash: its vertices, the texture's content hash (0 without one)
// and the state.
void frame_hash_draw(GpuDiagState& s, const GpuDrawBatch& b, uint64_t texture_hash);
// Folds a row of read-back pixels into the frame's read-back hash.
void frame_hash_readback(GpuDiagState& s, const uint8_t* rows, uint32_t row_bytes, uint32_t height, uint32_t pitch);
// The executor's per-frame counters the [FH] line prints (subsystem 8 resets them after).
struct FrameHashCounters {
  uint32_t exb, fl0, xff, sh;  // executed batches, empty flushes, transform failures, short batches
  uint32_t tr, bg;             // named only by the line: the executor keeps no such counters (0)
  uint32_t ilf;                // inline-array failures
  uint32_t dpn, dp;            // the same as tr and bg
};
// At each flip: [FD] lines for draws that changed since the previous frame (or the count change
// and the index of an extra or missing draw), then the [FH] line; the frame's hashes restart.
void frame_hash_report(GpuDiagState& s, uint32_t frame, const FrameHashCounters& c);

// ---------------------------------------------------------------- draw cap
// At a draw: whether the cap admits it (from the start frame, (frame - start) / step + 1 draws a
// frame, or only the CAPONLY-th), with a [DRAWCAP] line when the cap changes.
bool draw_cap_admits(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, uint64_t system_ms);

// ---------------------------------------------------------------- draw and texture logs
// What the draw logs print of a draw besides its batch.
struct DrawLogInput {
  uint32_t frame;
  const DrawTarget* target;
  const GpuDrawBatch* batch;
  uint32_t kept;       // vertices kept after culling
  bool combiner_used;  // drawn by the combiner pipeline
};
// [DRAWLOG] blocks within the DRAWLOG range (4000 at most), [MISSDIFF] lines from frame 450.
void draw_log(const GpuDiagSwitches& sw, GpuDiagState& s, const DrawLogInput& in);
// The text-draw probe: basic-pipeline draws of a 512-wide format-0x0B texture from the given
// frame (and address when one is given); true when it printed (the caller then probes the
// texture). `constants` are the basic pipeline's: pad, aref, afunc and whether the white view
// stood in.
struct TextDrawConstants {
  uint32_t pad;
  float aref;
  uint32_t afunc;
  bool textured, white_view;
};
bool text_draw_log(const GpuDiagSwitches& sw, GpuDiagState& s, const DrawLogInput& in, const TextDrawConstants& c);
// After a texture was decoded (`texels` width x height, B, G, R, A bytes): the [TEXMEAN] and
// [TEXLOG] lines. `palette` is the palette's 256 entries for format 0x0B (null otherwise).
void texture_logs(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const StageDesc& st,
                  const uint32_t* texels, uint64_t content_hash, const uint32_t* palette, uint64_t palette_hash);

// ---------------------------------------------------------------- statistics report
// The three lines of the two-second statistics (VEXLIN_GPU_STATS): the back end's counters, the
// executor's time split and the frame, publication, read-back, shader, fence, target and pacing
// counters, each since the last report unless it says otherwise.
struct GpuStatsReport {
  uint32_t frame, flips, draws, tris, culled, clears, texdecodes, texhash_us, dec_us, crt_us, rtsamples, us_draw,
      us_clear, us_flip, scan_ms, segs, thfast, thfull, thstale, states_blend, states_depth, states_sampler;
  long state_spill;
  uint32_t batch_ms, xf_ms, vsh_ms, clip_ms, flush_ms, xfverts;
  uint32_t ms, pub, ft_avg_us, ft_max_us, hitch33, hitch50, hitch100, rb_n, rb_us, sh_n, sh_us, sh_total, sh_hits;
  long catchup, fence_early, fence_timeout, mmio_traps;
  uint32_t apu_lock_waits, apu_lock_timeouts;
  long fence_wait_us;
  uint32_t pb_drops, pb_midwalk_get, rt_new, rt_evict, rt_alias, pub_nort, pub_multi, clear_partial, rb_defer,
      rb_evict, cap, pace_n, pace_us, pace_calls, pace_late, smaa_n, smaa_cpu_us;
};
void print_stats_report(const GpuStatsReport& r);
// Whether a report is due at `now_ms`: at least 2000 ms after the last one (the first call only
// starts the clock); the time of a report becomes the new base.
bool stats_report_due(uint64_t& last_ms, uint64_t now_ms);

// ---------------------------------------------------------------- watchdog
// The back-end watchdog (VEXLIN_GPU_WATCHDOG): every 3 s it compares the back end's call counter
// with the last one. No call in between logs the stage it stands in; at the 2nd and 4th silent
// period in a row, once the run is past 1000 calls or 40 s, it asks for a dump of every thread.
struct WatchdogState {
  int64_t previous_calls = -1;
  uint32_t stalls = 0, dumps = 0;
};
// Returns the number of the thread dump due now (1 or 2), else 0.
int watchdog_check(WatchdogState& w, int64_t calls, int32_t stage, uint32_t stage_ms, uint32_t ms_since_start);

// ---------------------------------------------------------------- flushes
// Whether the context is flushed after a draw: flush mode 3 or more after every draw; 2 after
// every basic-pipeline draw with a real texture; 1 after such draws whose texture has format 0x0B
// and width 512.
bool flush_after_draw(uint32_t flush_mode, bool combiner_used, bool textured, uint32_t format, uint32_t width);
