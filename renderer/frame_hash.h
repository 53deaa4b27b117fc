// The per-frame draw hash: every draw folds its vertices, texture and blend set-up into one
// running hash and keeps a short record, so that the flip can report which draws changed between
// two frames ("[FD]" lines) and the frame's hash ("[FH]").
#pragma once
#include <cstdint>

struct GpuVertex;
struct RenderState;
struct StageDesc;

constexpr uint32_t FRAME_DRAW_RECORDS = 256;
constexpr uint32_t FRAME_FD_LINE_LIMIT = 4000;

struct FrameDrawRecord {
  uint64_t vertex_hash;
  uint64_t texture_hash;
  float x, y;  // vertex 0
  uint32_t count;
  uint32_t tex_width, tex_height, tex_format;
  uint32_t colour0;
  uint32_t blend_code;  // blend enable x 1000 + blend source factor
};
static_assert(sizeof(FrameDrawRecord) == 48);

// The executor's per-frame counters printed in the "[FH]" line, in its order.
struct FrameHashCounters {
  uint32_t exb, fl0, xff, sh, tr, bg, ilf, dpn, dp;
};

struct FrameHashState {
  uint64_t draw_hash;
  uint64_t readback_hash;  // kept by the read-back copies
  uint32_t draws;
  uint32_t prev_draws;
  uint32_t fd_lines;
  FrameDrawRecord current[FRAME_DRAW_RECORDS];
  FrameDrawRecord previous[FRAME_DRAW_RECORDS];
};

void frame_hash_clear(FrameHashState& s);
// Folds one draw (texture null when untextured; `texture_hash` its content hash).
void frame_hash_draw(FrameHashState& s, const GpuVertex* v, uint32_t count, const StageDesc* texture,
                     uint64_t texture_hash, const RenderState& state);
// The flip's report: "[FD]" lines for what changed since the previous frame, then the "[FH]" line;
// starts the next frame.
void frame_hash_report(FrameHashState& s, uint32_t frame, const FrameHashCounters& counters);
