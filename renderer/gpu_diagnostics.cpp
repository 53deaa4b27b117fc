/*
 * Turns the diagnostic environment switches into settings and writes the log output they ask for:
 * draw and clear traces, per-frame draw hashes, draw and texture details, statistics and stall
 * warnings. The switches are parsed into one struct, while line budgets, seen keys and hash
 * records live in a separate state that the logging functions update as draws arrive. The frame
 * hash has its own cycle: draws and read-backs collect until the report compares them with the
 * frame before and starts again. A few functions also return a decision, such as whether a draw is
 * admitted or a flush follows it.
 */
#include "renderer/gpu_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/nv2a_backend.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// Apart from the key limit, these are budgets for the life of the state and not for one frame.
// Nothing here sets their counters back, so a log that has used up its share stays silent.
constexpr uint32_t TRACE_LINES_MAX = 3000, TRACE_KEYS_MAX = 512, FD_LINES_MAX = 4000;
constexpr uint32_t DRAW_LOG_BLOCKS_MAX = 4000, MISS_DIFF_DRAWS = 400, TEX_MEANS_MAX = 80, TEX_LOGS_MAX = 400;
constexpr uint64_t HASH_PRIME = 0x100000001B3ull, HASH_SEED = 0x14650FB0739D0383ull;
// The viewport's offset without VEXLIN_GPU_PIXOFS: the back end's frames match the CPU
// rasteriser's with the viewport at the target's origin (its pixel centres are the executor's).
constexpr float DEFAULT_PIXEL_OFFSET = 0.0f;

// XOR first and multiply after, as in FNV-1a but with a whole 64-bit word at a time, so the order
// of the values matters.
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * HASH_PRIME; }

// The returned pointer points into `holder` and is good only until that string is changed. An
// unset variable gives null, which the parsers tell apart from an empty text.
const char* env_text(const char* name, std::string& holder) {
  const auto v = env_value(name);
  if (!v) return nullptr;
  holder = *v;
  return holder.c_str();
}

// The vertex part of a draw's hash: each vertex's x, y, colour, u and v.
uint64_t vertex_hash(uint64_t h, const GpuDrawBatch& b) {
  for (uint32_t i = 0; i < b.vertex_count; ++i) {
    const GpuVertex& v = b.vertices[i];
    // The cast through a signed integer keeps negative positions distinct: -2.5 becomes -40, then
    // wraps to a large unsigned word. Movements below a sixteenth can be lost.
    h = mix(h, uint64_t(int64_t(v.x * 16)));
    h = mix(h, uint64_t(int64_t(v.y * 16)));
    h = mix(h, v.diffuse);
    h = mix(h, uint64_t(int64_t(v.u * 16)));
    h = mix(h, uint64_t(int64_t(v.v * 16)));
  }
  return h;
}

// `a` and `b` are the change marks, empty strings for a part that did not change.
void print_fd(const FrameHashDraw& d, uint32_t frame, uint32_t index, uint32_t count, const char* a, const char* b) {
  log_line("[FD] f=%u draw#%u/%u n=%u %s%s pos=(%.1f,%.1f) tex=%ux%u fmt=%02X c0=%08X blend=%u\n", frame, index, count,
           d.vertex_count, a, b, d.x0, d.y0, d.texture_width, d.texture_height, d.texture_format, d.colour0,
           d.blend_code);
}

}  // namespace

// ---------------------------------------------------------------- switch texts

FrameRange parse_frame_range(const char* text, bool unique_on_s) {
  FrameRange r;
  if (!text) return r;
  r.on = true;
  unsigned a = 0, b = 0;
  // Both numbers must be read: "100-200" limits the range, while "100" alone falls to the branch
  // below and means every frame.
  if (std::sscanf(text, "%u-%u", &a, &b) == 2) {
    r.first = a, r.last = b;
  } else {
    r.first = 0, r.last = 0xFFFFFFFFu;
    // A text beginning with "s" covers all frames as well, but shows each distinct key once.
    r.unique = unique_on_s && text[0] == 's';
  }
  return r;
}

DrawCapSpec parse_draw_cap(const char* text) {
  DrawCapSpec c;
  unsigned a = 0, b = 0;
  // A second number of 0 is refused like malformed text and leaves the default.
  if (text && std::sscanf(text, "%u:%u", &a, &b) == 2 && b != 0) c = {a, b};
  return c;
}

uint32_t parse_feature_level(const char* text) {
  if (!text) return 0;
  // The results are Direct3D's D3D_FEATURE_LEVEL values; 0 means that no known level was named.
  // The match is exact, so "11" also gives 0.
  if (std::strcmp(text, "11_0") == 0) return 0xB000;
  if (std::strcmp(text, "10_1") == 0) return 0xA100;
  if (std::strcmp(text, "10_0") == 0) return 0xA000;
  return 0;
}

uint32_t parse_decimal(const char* text, uint32_t fallback) {
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  // `end` has not moved when there was no digit to read. Trailing text is accepted: "12abc" gives
  // 12.
  return end == text ? fallback : uint32_t(v);
}

uint32_t parse_hex(const char* text, uint32_t fallback) {
  if (!text || !*text) return fallback;
  char* end = nullptr;
  // Base 16 takes an optional prefix, so "1F" and "0x1F" both give 31.
  const unsigned long v = std::strtoul(text, &end, 16);
  return end == text ? fallback : uint32_t(v);
}

float parse_pixel_offset(const char* text, float fallback) {
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // strtof also reads "nan" and "inf", and returns infinity on overflow; none of these may become
  // a viewport offset.
  if (end == text || !std::isfinite(v)) return fallback;
  // A negative number is a valid text and becomes 0, not the fallback.
  return v < 0 ? 0.0f : v;
}

GpuDiagSwitches read_gpu_diag_switches() {
  GpuDiagSwitches w;
  // One string holds the text of each variable in turn. That works because every parser finishes
  // within its own statement and keeps no pointer into it.
  std::string t;
  w.stats = env_present("VEXLIN_GPU_STATS");
  w.trace = env_present("VEXLIN_GPU_TRACE");
  w.trace_all = parse_frame_range(env_text("VEXLIN_GPU_TRACEALL", t), true);
  w.grad = env_present("VEXLIN_GPU_GRAD");
  w.frame_hash = env_present("VEXLIN_GPU_FRAMEHASH");
  w.draw_log = parse_frame_range(env_text("VEXLIN_GPU_DRAWLOG", t), false);
  w.miss_diff = env_present("VEXLIN_GPU_MISSDIFF");
  w.text_draw = parse_decimal(env_text("VEXLIN_GPU_TEXTDRAW", t), 0);
  w.text_draw_from = parse_decimal(env_text("VEXLIN_GPU_TEXTDRAW_FROM", t), 0);
  w.text_draw_offset = parse_hex(env_text("VEXLIN_GPU_TEXTDRAW_OFF", t), 0);
  w.draw_cap = parse_draw_cap(env_text("VEXLIN_GPU_DRAWCAP", t));
  w.cap_only = parse_decimal(env_text("VEXLIN_GPU_CAPONLY", t), 0);
  w.tex_mean = env_present("VEXLIN_GPU_TEXMEAN");
  w.tex_log = env_present("VEXLIN_GPU_TEXLOG");
  w.pixel_offset = parse_pixel_offset(env_text("VEXLIN_GPU_PIXOFS", t), DEFAULT_PIXEL_OFFSET);
  w.force_white = env_present("VEXLIN_GPU_FORCEWHITE");
  w.no_depth = env_present("VEXLIN_GPU_NODEPTH");
  w.clear_full = env_present("VEXLIN_GPU_CLEARFULL");
  w.log_rt = env_present("VEXLIN_GPU_LOGRT");
  w.flush_mode = parse_decimal(env_text("VEXLIN_GPU_FLUSH", t), 0);
  w.flush_tex = parse_decimal(env_text("VEXLIN_GPU_FLUSH_TEX", t), 0);
  w.feature_level = parse_feature_level(env_text("VEXLIN_GPU_FL", t));
  w.watchdog = env_present("VEXLIN_GPU_WATCHDOG");
  w.rc1_skip = env_present("VEXLIN_GPU_RC1SKIP");
  w.white_tex = env_present("VEXLIN_GPU_WHITETEX");
  w.no_atest = env_present("VEXLIN_GPU_NOATEST");
  w.rc_debug = parse_decimal(env_text("VEXLIN_GPU_RCDBG", t), 0);
  w.force_v0 = env_present("VEXLIN_GPU_FORCEV0");
  // The only switch read through env_default_on; the plain ones around it ask whether the variable
  // is present.
  w.tex_hash = env_default_on("VEXLIN_GPU_TEXHASH");
  w.tex_hash_verify = env_present("VEXLIN_GPU_TEXHASH_VERIFY");
  w.no_tex_cache = env_present("VEXLIN_GPU_NOTEXCACHE");
  return w;
}

// ---------------------------------------------------------------- trace

bool trace_first_sight(GpuDiagState& s, bool unique, uint64_t key) {
  if (!unique) return true;
  if (std::find(s.seen.begin(), s.seen.end(), key) != s.seen.end()) return false;
  // Once the list is full, a new key still prints but is not remembered, so it prints again each
  // time until the line budget ends it. The limit also bounds the linear search above.
  if (s.seen.size() < TRACE_KEYS_MAX) s.seen.push_back(key);
  return true;
}

void trace_clear(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const DrawTarget& t, uint32_t flags,
                 uint32_t argb, uint32_t zstencil) {
  // The budget is tested before the key is stored, so no key is used up by a line that is not
  // printed.
  if (!sw.trace_all.contains(frame) || s.trace_lines >= TRACE_LINES_MAX) return;
  // Size and depth-stencil value are not in the key: with unique on, clears that differ only there
  // print once.
  const uint64_t key = mix(mix(mix(HASH_SEED, t.address), flags), argb);
  if (!trace_first_sight(s, sw.trace_all.unique, key)) return;
  ++s.trace_lines;
  log_line("[GPUTA] f%u CLEAR va=%08X %ux%u flags=%X argb=%08X zst=%08X\n", frame, t.address, t.width, t.height, flags,
           argb, zstencil);
}

void trace_draw(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const DrawTarget& t, const GpuDrawBatch& b) {
  // Vertex 0 and the state are read without further tests below, so a draw lacking either must
  // leave here.
  if (!b.vertices || b.vertex_count == 0 || !b.state) return;
  const RenderState& r = *b.state;
  const GpuVertex& v0 = b.vertices[0];
  const StageDesc* tex = b.texture;
  // An untextured draw reads its texture fields from this empty descriptor, which spares the log
  // calls a null test for each field.
  const StageDesc none{};
  const StageDesc& st = tex ? *tex : none;
  // Samples one frame in 150: 60, 210, 360 and so on. These lines do not count against the trace
  // budget.
  if (sw.trace && frame % 150 == 60)
    log_line("[GPUTR] f%u va=%08X n=%u tex=%s %ux%u fmt=%02X off=%08X pitch=%u lv=%u | v0 (%.1f,%.1f,z%.0f,rhw%g) c=%08X "
             "uv=(%.1f,%.1f) | bl=%u %X/%X/%X dt=%u/%X/%u at=%u/%X/%u cm=%08X cull=%u/%X/%X zeta=%08X st=%u\n",
             frame, t.address, b.vertex_count, tex ? "Y" : "n", st.width, st.height, st.format, st.address, st.pitch,
             st.levels, v0.x, v0.y, v0.z, v0.rhw, v0.diffuse, v0.u, v0.v, r.blend_enable, r.blend_src, r.blend_dst,
             r.blend_equation, r.depth_test_enable, r.depth_func, r.depth_mask, r.alpha_test_enable, r.alpha_func,
             r.alpha_ref, r.colour_mask, r.cull_enable, r.cull_face, r.front_face, r.zeta_address, r.stencil_enable);
  if (sw.trace_all.contains(frame) && s.trace_lines < TRACE_LINES_MAX) {
    // The key covers format, width, vertex count, state, target and the colour of vertex 0, but no
    // positions. With unique on, a moving object prints once, while one whose first colour fades
    // prints for each new colour.
    uint64_t key = mix(HASH_SEED, st.format);
    for (const uint64_t v : {uint64_t{st.width}, uint64_t{b.vertex_count}, uint64_t{r.blend_enable},
                             uint64_t{r.blend_src}, uint64_t{r.blend_dst}, uint64_t{r.alpha_test_enable},
                             uint64_t{r.depth_test_enable}, uint64_t{r.colour_mask}, uint64_t{t.address},
                             uint64_t{v0.diffuse}})
      key = mix(key, v);
    if (trace_first_sight(s, sw.trace_all.unique, key)) {
      ++s.trace_lines;
      log_line("[GPUTA] f%u DRAW va=%08X %ux%u n=%u tex=%s fmt=%02X %ux%u bl=%u %X/%X/%X dt=%u/%X/%u at=%u/%X/%u "
               "cm=%08X\n",
               frame, t.address, t.width, t.height, b.vertex_count, tex ? "Y" : "n", st.format, st.width, st.height,
               r.blend_enable, r.blend_src, r.blend_dst, r.blend_equation, r.depth_test_enable, r.depth_func,
               r.depth_mask, r.alpha_test_enable, r.alpha_func, r.alpha_ref, r.colour_mask);
      // A draw of exactly 12 vertices is shown whole, any other up to 6: 4 show 4, 20 show 6.
      const uint32_t shown = std::min<uint32_t>(b.vertex_count, b.vertex_count == 12 ? 12 : 6);
      for (uint32_t i = 0; i < shown; ++i) {
        const GpuVertex& v = b.vertices[i];
        log_line("[GPUTA]    v%u (%.1f,%.1f,z%.0f,rhw%g) c=%08X uv=(%.1f,%.1f)\n", i, v.x, v.y, v.z, v.rhw, v.diffuse,
                 v.u, v.v);
      }
    }
  }
  // The count of exactly 12 is also what makes reading vertices 2 and 8 valid.
  if (sw.grad && frame % 10 == 0 && !tex && b.vertex_count == 12)
    log_line("[GRAD] f%u y0=%.1f c0=%08X y2=%.1f c2=%08X y8=%.1f c8=%08X z=%.0f rhw=%g bl=%u %X/%X\n", frame, v0.y,
             v0.diffuse, b.vertices[2].y, b.vertices[2].diffuse, b.vertices[8].y, b.vertices[8].diffuse, v0.z, v0.rhw,
             r.blend_enable, r.blend_src, r.blend_dst);
}

// ---------------------------------------------------------------- frame hash

void frame_hash_draw(GpuDiagState& s, const GpuDrawBatch& b, uint64_t texture_hash) {
  if (!b.vertices || !b.state) return;
  const RenderState& r = *b.state;
  // The running hash is multiplied before the count is added, so the same draws in another order
  // give another frame hash.
  uint64_t h = vertex_hash(s.draw_hash * HASH_PRIME + b.vertex_count, b);
  if (b.texture) h = mix(h, texture_hash);
  // The state enters as one weighted sum. Source factor 6, destination factor 7, blending on and a
  // colour mask of 15, with both tests off, give 786 + 6839 + 7 + 15 = 7647.
  s.draw_hash = mix(h, uint64_t{r.blend_src} * 131 + uint64_t{r.blend_dst} * 977 + uint64_t{r.depth_test_enable} * 17 +
                           uint64_t{r.alpha_test_enable} * 13 + uint64_t{r.blend_enable} * 7 + r.colour_mask);
  // Later draws still count in draw_hash and draws but get no record, which bounds the memory and
  // the comparison at the flip.
  if (s.current.size() < FRAME_HASH_DRAWS) {
    const GpuVertex& v0 = b.vertices[0];
    const StageDesc* t = b.texture;
    // The record's hash starts from the seed, so it depends on this draw alone and an earlier
    // change does not spread to it. Vertex 0 is read only when there is one.
    s.current.push_back({vertex_hash(HASH_SEED, b), t ? texture_hash : 0, b.vertex_count ? v0.x : 0.0f,
                         b.vertex_count ? v0.y : 0.0f, b.vertex_count, t ? t->width : 0, t ? t->height : 0,
                         t ? t->format : 0, b.vertex_count ? v0.diffuse : 0, r.blend_enable * 1000 + r.blend_src});
  }
  ++s.draws;
}

void frame_hash_readback(GpuDiagState& s, const uint8_t* rows, uint32_t row_bytes, uint32_t height, uint32_t pitch) {
  uint64_t h = HASH_SEED;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row is hashed from the seed over row_bytes only, so the padding up to `pitch` has no
    // influence. The row results are then mixed in order, so exchanged rows are noticed.
    uint64_t row = HASH_SEED;
    for (uint32_t i = 0; i < row_bytes; ++i) row = (row ^ rows[size_t(y) * pitch + i]) * HASH_PRIME;
    h = mix(h, row);
  }
  // XOR makes the frame's value independent of the order in which its read-backs arrive.
  s.readback_hash ^= h;
}

void frame_hash_report(GpuDiagState& s, uint32_t frame, const FrameHashCounters& c) {
  const uint32_t n = uint32_t(s.current.size()), before = uint32_t(s.previous.size());
  if (n == before) {
    // With equal counts the draws are paired by index, so a draw that only changed its place shows
    // up as changed. The budget is tested for each line, as one frame may use up the rest of it.
    for (uint32_t i = 0; i < n && s.fd_lines < FD_LINES_MAX; ++i) {
      const bool vert = s.current[i].vertex_hash != s.previous[i].vertex_hash;
      const bool tex = s.current[i].texture_hash != s.previous[i].texture_hash;
      if (!vert && !tex) continue;
      ++s.fd_lines;
      print_fd(s.current[i], frame, i, n, vert ? "VERT " : "", tex ? "TEXDATA" : "");
    }
  } else if (s.fd_lines < FD_LINES_MAX) {
    ++s.fd_lines;
    log_line("[FD] f=%u ndraws %u -> %u\n", frame, before, n);
    if (n == before + 1 || before == n + 1) {
      // Compare each record of the longer list with the one before it in the shorter list.
      const std::vector<FrameHashDraw>& longer = n > before ? s.current : s.previous;
      const std::vector<FrameHashDraw>& shorter = n > before ? s.previous : s.current;
      // Stays at the end of the shorter list when no mismatch comes first; the longer list has
      // exactly one record more, so that index is valid in it.
      uint32_t at = uint32_t(shorter.size());
      // Both lists are read at the same index. With A B C against A C the first mismatch is at 1,
      // and B is named as the extra draw.
      for (uint32_t i = 0; i < shorter.size(); ++i)
        if (longer[i].vertex_hash != shorter[i].vertex_hash) {
          at = i;
          break;
        }
      const FrameHashDraw& d = longer[at];
      log_line("[FD]   extra/missing draw at idx %u of %u: n=%u pos=(%.1f,%.1f) tex=%ux%u fmt=%02X c0=%08X blend=%u "
               "vh=%016llX\n",
               at, uint32_t(longer.size()), d.vertex_count, d.x0, d.y0, d.texture_width, d.texture_height,
               d.texture_format, d.colour0, d.blend_code, static_cast<unsigned long long>(d.vertex_hash));
    }
  }
  // The copy has to come before current is cleared below, as it is what the next report compares
  // with.
  s.previous = s.current;
  log_line("[FH] f=%u nd=%u exb=%u fl0=%u xff=%u sh=%u tr=%u bg=%u ilf=%u dpn=%u dp=%u dh=%016llX rth=%016llX\n", frame,
           s.draws, c.exb, c.fl0, c.xff, c.sh, c.tr, c.bg, c.ilf, c.dpn, c.dp,
           static_cast<unsigned long long>(s.draw_hash), static_cast<unsigned long long>(s.readback_hash));
  s.draw_hash = s.readback_hash = 0;
  s.draws = 0;
  s.current.clear();
}

// ---------------------------------------------------------------- draw cap

bool draw_cap_admits(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, uint64_t system_ms) {
  // Step 0 means the cap is off, and leaving here also keeps the division below from dividing by
  // 0. The second test keeps the unsigned subtraction from wrapping.
  if (sw.draw_cap.step == 0 || frame < sw.draw_cap.start) return true;
  // The first draw that arrives with a new frame number starts the count again, so no separate
  // call is needed at the flip.
  if (s.cap_frame != frame) {
    s.cap_frame = frame;
    s.frame_draws = 0;
    // With start 600 and step 30, frames 600 to 629 admit one draw each, and frame 630 gives 30 /
    // 30 + 1 = 2.
    const uint32_t cap = (frame - sw.draw_cap.start) / sw.draw_cap.step + 1;
    // The cap is logged when it changes; cap_logged makes sure that the first one is logged even
    // if it equals the stored value.
    if (cap != s.cap || !s.cap_logged) {
      s.cap_logged = true;
      log_line("[DRAWCAP] t=%llu cap=%u frame=%u\n", static_cast<unsigned long long>(system_ms), cap, frame);
    }
    s.cap = cap;
  }
  const uint32_t n = ++s.frame_draws;
  // Draws are numbered from 1. With cap_only 5 just the fifth draw of a frame is admitted, and the
  // growing cap is logged but has no say.
  return sw.cap_only ? n == sw.cap_only : n <= s.cap;
}

// ---------------------------------------------------------------- draw and texture logs

void draw_log(const GpuDiagSwitches& sw, GpuDiagState& s, const DrawLogInput& in) {
  const GpuDrawBatch& b = *in.batch;
  if (!b.vertices || b.vertex_count == 0 || !b.state) return;
  const RenderState& r = *b.state;
  const StageDesc none{};
  const StageDesc& st = b.texture ? *b.texture : none;
  const CombinerBlock* cb = b.combiners;
  // Reads a combiner word, or 0 for a draw without a combiner block, so the log calls need no test
  // of their own.
  const auto word = [cb](uint32_t k) { return cb ? cb->words[k] : 0u; };
  if (sw.draw_log.contains(in.frame) && s.draw_log_blocks < DRAW_LOG_BLOCKS_MAX) {
    // A block is counted once, however many vertex lines follow it.
    ++s.draw_log_blocks;
    log_line("[DRAWLOG] f%u rc=%d n=%u rt=%08X %ux%u c0=%08X tex=%s off=%08X fmt=%02X bl=%u %X/%X eq=%X at=%u/%X/%u "
             "dt=%u/%X dw=%u cm=%08X cull=%u/%X sp=%08X ic=%08X ai=%08X oc=%08X ao=%08X fin=%08X/%08X\n",
             in.frame, in.combiner_used ? 1 : 0, in.kept, in.target->address, in.target->width, in.target->height,
             b.vertices[0].diffuse, b.texture ? "Y" : "n", st.address, st.format, r.blend_enable, r.blend_src,
             r.blend_dst, r.blend_equation, r.alpha_test_enable, r.alpha_func, r.alpha_ref, r.depth_test_enable,
             r.depth_func, r.depth_mask, r.colour_mask, r.cull_enable, r.cull_face, word(RC_STAGE_PROGRAM),
             word(RC_COLOUR_IN), word(RC_ALPHA_IN), word(RC_COLOUR_OUT), word(RC_ALPHA_OUT), word(RC_FINAL0),
             word(RC_FINAL1));
    log_line("   blend en=%u src=%X dst=%X eq=%X col=%08X  atest en=%u func=%X ref=%u  cmask=%08X\n", r.blend_enable,
             r.blend_src, r.blend_dst, r.blend_equation, r.blend_colour, r.alpha_test_enable, r.alpha_func, r.alpha_ref,
             r.colour_mask);
    // Vertices are listed only for textured draws of up to 12, which keeps large meshes out of the
    // log.
    if (b.texture && b.vertex_count <= 12)
      for (uint32_t i = 0; i < b.vertex_count; ++i) {
        const GpuVertex& v = b.vertices[i];
        log_line("   v%u xyz=%.1f,%.1f,%.2f rhw=%g dif=%08X uv=%.1f,%.1f t0=%.2f,%.2f,%.2f,%.2f wh=%ux%u au=%u av=%u\n", i,
                 v.x, v.y, v.z, v.rhw, v.diffuse, v.u, v.v, v.texcoord0[0], v.texcoord0[1], v.texcoord0[2],
                 v.texcoord0[3], st.width, st.height, st.address_u, st.address_v);
      }
  }
  if (sw.miss_diff && in.frame >= GPU_DEBUG_FROM_FRAME && s.miss_diff_considered < MISS_DIFF_DRAWS) {
    // Quiet draws are counted too, so the limit is on draws considered and fewer lines may be
    // printed.
    const uint32_t k = ++s.miss_diff_considered;
    // Leaves out draws 81 to 349 when they use the combiners, have a stage program word with
    // nothing above its low five bits and keep at most 23 vertices.
    const bool quiet = k >= 81 && k <= 349 && in.combiner_used && cb && word(RC_STAGE_PROGRAM) < 32 && in.kept <= 23;
    if (!quiet) {
      uint32_t dmax = 0;
      float lo[5], hi[5];
      // The ranges start inverted, at plus and minus infinity, so that the first vertex replaces
      // both ends. The test at the top ensures that there is one.
      for (int j = 0; j < 5; ++j) lo[j] = std::numeric_limits<float>::infinity(), hi[j] = -lo[j];
      for (uint32_t i = 0; i < b.vertex_count; ++i) {
        const GpuVertex& v = b.vertices[i];
        // The top byte is masked off and the rest compared as one number, not by channel: of
        // 0100FF and 020000 the second is kept.
        dmax = std::max(dmax, v.diffuse & 0xFFFFFFu);
        // Component 2 of the first coordinate set is skipped; component 3 is what the line prints
        // as q.
        const float q[5] = {v.texcoord0[0], v.texcoord0[1], v.texcoord0[3], v.texcoord1[0], v.texcoord1[1]};
        for (int j = 0; j < 5; ++j) lo[j] = std::min(lo[j], q[j]), hi[j] = std::max(hi[j], q[j]);
      }
      log_line("[MISSDIFF] f%u rc=%d n=%u rt=%08X %ux%u c0=%08X dmax=%06X uv0=[%.3f..%.3f],[%.3f..%.3f] q=[%.3f..%.3f] "
               "uv1=[%.3f..%.3f],[%.3f..%.3f] sp=%08X ctl=%08X ic=%08X/%08X oc=%08X/%08X ai=%08X/%08X ao=%08X/%08X "
               "fin=%08X/%08X tex=%s off=%08X/%08X fmt=%02X bl=%u %X/%X at=%u/%X/%u dt=%u cm=%08X sv=%X\n",
               in.frame, in.combiner_used ? 1 : 0, in.kept, in.target->address, in.target->width, in.target->height,
               b.vertices[0].diffuse, dmax, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], lo[3], hi[3], lo[4], hi[4],
               word(RC_STAGE_PROGRAM), word(RC_CONTROL), word(RC_COLOUR_IN), word(RC_COLOUR_IN + 1),
               word(RC_COLOUR_OUT), word(RC_COLOUR_OUT + 1), word(RC_ALPHA_IN), word(RC_ALPHA_IN + 1),
               word(RC_ALPHA_OUT), word(RC_ALPHA_OUT + 1), word(RC_FINAL0), word(RC_FINAL1), b.texture ? "Y" : "n",
               st.address, st.palette, st.format, r.blend_enable, r.blend_src, r.blend_dst, r.alpha_test_enable,
               r.alpha_func, r.alpha_ref, r.depth_test_enable, r.colour_mask, b.stage_valid);
    }
  }
}

bool text_draw_log(const GpuDiagSwitches& sw, GpuDiagState& s, const DrawLogInput& in, const TextDrawConstants& c) {
  const GpuDrawBatch& b = *in.batch;
  // A limit of 0, the switch's fallback, turns the log off, since 0 >= 0 holds at once. The result
  // is true only when the draw was logged.
  if (s.text_draws >= sw.text_draw || in.combiner_used || !b.texture || !b.state || !b.vertices) return false;
  const StageDesc& st = *b.texture;
  // The same format and width that flush_after_draw looks for in mode 1.
  if (st.format != 0x0B || st.width != 512 || in.frame < sw.text_draw_from) return false;
  // Offset 0 means any texture address.
  if (sw.text_draw_offset && st.address != sw.text_draw_offset) return false;
  const RenderState& r = *b.state;
  ++s.text_draws;
  log_line("[TEXTDRAW] #%u f%u n=%u rt=%08X %ux%u tex off=%08X %ux%u pal=%08X filt=%08X au=%u av=%u use_mask=%u "
           "textured=%u white_srv=%d cb.pad=%u aref=%g afunc=%X | bl=%u %X/%X/%X at=%u/%X/%u dt=%u cm=%08X\n",
           s.text_draws, in.frame, b.vertex_count, in.target->address, in.target->width, in.target->height, st.address,
           st.width, st.height, st.palette, st.filter, st.address_u, st.address_v, st.use, c.textured ? 1u : 0u,
           c.white_view ? 1 : 0, c.pad, c.aref, c.afunc, r.blend_enable, r.blend_src, r.blend_dst, r.blend_equation,
           r.alpha_test_enable, r.alpha_func, r.alpha_ref, r.depth_test_enable, r.colour_mask);
  for (uint32_t i = 0; i < b.vertex_count && i < 12; ++i) {
    const GpuVertex& v = b.vertices[i];
    log_line("[TEXTDRAW]    v%u (%.2f,%.2f,z%.0f,rhw%g) c=%08X uv=(%.3f,%.3f)\n", i, v.x, v.y, v.z, v.rhw, v.diffuse,
             v.u, v.v);
  }
  return true;
}

void texture_logs(const GpuDiagSwitches& sw, GpuDiagState& s, uint32_t frame, const StageDesc& st,
                  const uint32_t* texels, uint64_t content_hash, const uint32_t* palette, uint64_t palette_hash) {
  // Widened before the multiplication, so that large sizes do not overflow 32 bits. An empty
  // texture leaves below, before any division by n.
  const size_t n = size_t{st.width} * st.height;
  if (!texels || n == 0) return;
  size_t alpha0 = 0, white = 0;
  double rgb = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t t = texels[i];
    alpha0 += (t >> 24) == 0;
    white += t == 0xFFFFFFFFu;
    // Summed in double, so a large texture cannot overflow it. One white and one black texel give
    // 765, and 765 / 3 / 2 = 127.5 as the mean.
    rgb += double((t >> 16) & 0xFF) + double((t >> 8) & 0xFF) + double(t & 0xFF);
  }
  if (sw.tex_mean && s.tex_means < TEX_MEANS_MAX && st.width >= 32 && st.format != 0x1E) {
    ++s.tex_means;
    log_line("[TEXMEAN] f%u off=%08X %ux%u fmt=%02X meanRGB=%.1f a0=%u%%\n", frame, st.address, st.width, st.height,
             st.format, rgb / 3.0 / double(n), uint32_t(alpha0 * 100 / n));
  }
  if (sw.tex_log && s.tex_logs < TEX_LOGS_MAX && st.width < 512) {
    ++s.tex_logs;
    std::string line;
    char part[256];
    std::snprintf(part, sizeof part, "[TEXLOG] f%u new tex off=%08X %ux%u fmt=%02X pitch=%u pal=%08X hash=%016llX", frame,
                  st.address, st.width, st.height, st.format, st.pitch, st.palette,
                  static_cast<unsigned long long>(content_hash));
    line = part;
    // Only this format has its palette examined, and `palette` must then hold 256 entries.
    if (st.format == 0x0B && palette) {
      uint32_t p_alpha0 = 0, p_white = 0;
      for (uint32_t i = 0; i < 256; ++i) p_alpha0 += (palette[i] >> 24) == 0, p_white += palette[i] == 0xFFFFFFFFu;
      std::snprintf(part, sizeof part, " pal: alpha0=%u white=%u e0=%08X e1=%08X e255=%08X palhash=%016llX", p_alpha0,
                    p_white, palette[0], palette[1], palette[255], static_cast<unsigned long long>(palette_hash));
      line += part;
    }
    std::snprintf(part, sizeof part, " decoded: alpha0=%u%% white=%u%%\n", uint32_t(alpha0 * 100 / n),
                  uint32_t(white * 100 / n));
    line += part;
    // The finished line contains percent signs, so it is passed as an argument; used as the format
    // itself, they would be read as conversions.
    log_line("%s", line.c_str());
  }
}

// ---------------------------------------------------------------- statistics report

void print_stats_report(const GpuStatsReport& r) {
  // Prints the numbers as they stand in the report and resets none of them.
  log_line("[QVX DX11] frame=%u flips=%u draws=%u tris=%u culled=%u clears=%u texdecodes=%u texhash_us=%u dec_us=%u "
           "crt_us=%u rtsamples=%u us_draw=%u us_clear=%u us_flip=%u scan_ms=%u segs=%u thfast=%u thfull=%u "
           "thstale=%u states=%u/%u/%u state_spill=%ld\n",
           r.frame, r.flips, r.draws, r.tris, r.culled, r.clears, r.texdecodes, r.texhash_us, r.dec_us, r.crt_us,
           r.rtsamples, r.us_draw, r.us_clear, r.us_flip, r.scan_ms, r.segs, r.thfast, r.thfull, r.thstale,
           r.states_blend, r.states_depth, r.states_sampler, r.state_spill);
  // Fetching is the transform's time outside the vertex programs (0 when that is negative).
  const uint32_t fetch = r.xf_ms > r.vsh_ms ? r.xf_ms - r.vsh_ms : 0;
  log_line("[GPUSPLIT] scan_ms=%u batch_ms=%u xf_ms=%u vsh_ms=%u fetch_ms=%u clip_ms=%u flush_ms=%u xfverts=%u\n",
           r.scan_ms, r.batch_ms, r.xf_ms, r.vsh_ms, fetch, r.clip_ms, r.flush_ms, r.xfverts);
  log_line("[QVXPERF] ms=%u flips=%u pub=%u ft_avg_us=%u ft_max_us=%u hitch33=%u hitch50=%u hitch100=%u rb_n=%u "
           "rb_us=%u sh_n=%u sh_us=%u sh_total=%u sh_hits=%u catchup=%ld fence_early=%ld fence_timeout=%ld "
           "mmio_traps=%ld apu_lock_waits=%u apu_lock_timeouts=%u fence_wait_us=%ld pb_drops=%u pb_midwalk_get=%u "
           "rt_new=%u rt_evict=%u rt_alias=%u pub_nort=%u pub_multi=%u clear_partial=%u rb_defer=%u rb_evict=%u "
           "cap=%u pace_n=%u pace_us=%u pace_calls=%u pace_late=%u smaa_n=%u smaa_cpu_us=%u\n",
           r.ms, r.flips, r.pub, r.ft_avg_us, r.ft_max_us, r.hitch33, r.hitch50, r.hitch100, r.rb_n, r.rb_us, r.sh_n,
           r.sh_us, r.sh_total, r.sh_hits, r.catchup, r.fence_early, r.fence_timeout, r.mmio_traps, r.apu_lock_waits,
           r.apu_lock_timeouts, r.fence_wait_us, r.pb_drops, r.pb_midwalk_get, r.rt_new, r.rt_evict, r.rt_alias,
           r.pub_nort, r.pub_multi, r.clear_partial, r.rb_defer, r.rb_evict, r.cap, r.pace_n, r.pace_us, r.pace_calls,
           r.pace_late, r.smaa_n, r.smaa_cpu_us);
}

bool stats_report_due(uint64_t& last_ms, uint64_t now_ms) {
  if (last_ms == 0) {
    // 0 marks a clock that has not started, so a first time of 0 is stored as 1; otherwise the
    // next call would be taken for the first again.
    last_ms = now_ms ? now_ms : 1;
    return false;
  }
  // last_ms is not moved when the report is due: the caller has to store the new time, or every
  // later call is due as well.
  if (now_ms - last_ms < 2000) return false;
  return true;
}

// ---------------------------------------------------------------- watchdog

int watchdog_check(WatchdogState& w, int64_t calls, int32_t stage, uint32_t stage_ms, uint32_t ms_since_start) {
  int dump = 0;
  // A stall is a call count equal to that of the last check, so the seconds named in the text
  // depend on how far apart the caller makes its checks.
  if (calls == w.previous_calls) {
    log_line("[QVX DX11] WATCHDOG: no backend call for >=3 s; stage=%ld (0 idle,1 clear,2 draw,3 readback,4 flip) for "
             "%lu ms; calls=%ld\n",
             long(stage), static_cast<unsigned long>(stage_ms), long(calls));
    ++w.stalls;
    // Asks for a dump at every second stalled check in a row, two at most: the second gives 1, the
    // fourth gives 2. Until there have been more than 1000 calls or 40 seconds, a stall is only
    // logged, so a slow start causes no dump.
    if (w.stalls % 2 == 0 && w.stalls >= 2 && w.dumps < 2 && (calls > 1000 || ms_since_start > 40000))
      dump = int(++w.dumps);
  } else {
    // Progress ends the row of stalls, but the number of dumps already made is kept.
    w.stalls = 0;
  }
  w.previous_calls = calls;
  return dump;
}

// ---------------------------------------------------------------- flushes

bool flush_after_draw(uint32_t flush_mode, bool combiner_used, bool textured, uint32_t format, uint32_t width) {
  // Must come before the combiner test, as mode 3 and above flush after every draw. Mode 2 flushes
  // after textured draws without combiners, mode 1 only after those with this one format and
  // width, and mode 0 never.
  if (flush_mode >= 3) return true;
  if (combiner_used || !textured) return false;
  if (flush_mode == 2) return true;
  return flush_mode == 1 && format == 0x0B && width == 512;
}
