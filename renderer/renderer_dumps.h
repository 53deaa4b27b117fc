// Diagnostics of the renderer that write files or log lines and change nothing that is drawn:
// the per-flip log of long frame gaps, dumps of presented frames and of decoded guest textures
// as BMP files, the texture probe's counts and the first-sight filter of the draw trace. All are
// off by default; environment variables are read once, the texture-dump flag file is polled at
// every flip so it can be created and deleted while the game runs. Push-buffer thread only.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------- the frame-gap log
// The cost counters of the back end, as running totals.
struct RendererCounters {
  uint32_t draws, texdec, dec_us, crt_us, hash_us, shaders, sh_us, rb, rb_us, draw_us, clear_us, flip_us;
  double scan_ms, batch_ms, fence_wait_ms, pace_ms;
};
struct HitchLog {
  bool read;
  double threshold_ms;  // <= 0: off
  int64_t first_time;
  RendererCounters base;
};
// `threshold_text` is VEXLIN_QVX_HITCH_LOG (null: off). Returns true when a [HITCH] line was
// printed; the counters always become the base of the next flip.
bool hitch_log(HitchLog& h, const char* threshold_text, int64_t now, int64_t gap, int64_t frequency, uint32_t frame,
               const RendererCounters& now_counters, std::string* line_out = nullptr);

// ---------------------------------------------------------------- presented-frame dumps
struct PresDump {
  bool read;
  std::string prefix;  // empty: never dump
  uint32_t every;      // N
  bool by_flip;        // VEXLIN_GPU_PRESDUMP_FRAME=1
  bool windowed;       // VEXLIN_GPU_PRESDUMP_SECS
  uint32_t from_s, to_s;
  int64_t first_time;
  uint32_t own_counter;
};
// Reads the three variables' texts (null = unset).
void presdump_configure(PresDump& d, const char* prefix, const char* by_frame, const char* secs);
// Decides for one presented frame at `now` (seconds = now / frequency since the first call):
// true with the number to name the file by.
bool presdump_due(PresDump& d, int64_t now, int64_t frequency, uint32_t flip_counter, uint32_t* number);
std::string presdump_path(const PresDump& d, uint32_t number);

// ---------------------------------------------------------------- texture dumps
struct TexDump {
  bool read;
  std::string folder;     // VEXLIN_GPU_TEXDUMP
  std::string flag_path;  // VEXLIN_FB_DUMP_FLIPS
  bool on;
  std::unordered_map<uint32_t, uint32_t> per_address;  // at most 1024 addresses
  std::unordered_set<uint64_t> hashes;                 // at most 16384 contents
};
// Polls the flag file; prints "[TEXDUMP] on|off ..." when the flag changes. Returns the flag.
bool texdump_poll(TexDump& d, const char* folder, const char* flag_path);
// Whether a texture is to be dumped; counts it when it is. `hash` is its content hash (with the
// palette folded in for palettised formats).
bool texdump_take(TexDump& d, uint32_t address, uint32_t format, uint32_t width, uint64_t hash);
std::string texdump_path(const TexDump& d, uint32_t address, uint32_t palette, uint32_t format, uint32_t width,
                         uint32_t height, uint64_t hash);

// ---------------------------------------------------------------- the texture probe
struct TexelCounts {
  uint32_t alpha0_pct, white_pct, shaded_pct;
};
TexelCounts probe_texel_counts(const uint32_t* texels, size_t count);
struct RectCounts {
  uint32_t pixels, white, zero;
  uint32_t first[4];
};
// Counts the pixels of the rectangle [x0, x1) x [y0, y1) of a 32-bit surface, clipped to it.
RectCounts probe_rect_counts(const uint32_t* pixels, uint32_t pitch_pixels, uint32_t width, uint32_t height,
                             int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The integer bounding box of the first six (x, y) pairs; coordinates outside the 32-bit range are
// ignored and the lower corner is clamped at 0. False when no coordinate was usable.
bool probe_bounds(const float* xy, uint32_t count, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);

// ---------------------------------------------------------------- the draw trace's first sight
struct FirstSight {
  std::unordered_set<uint64_t> keys;  // at most 512
};
bool trace_first_sight(FirstSight& f, bool unique_mode, uint64_t key);
