/*
 * Folds a frame's draws into one running 64-bit hash and a table of short records, then at the
 * flip compares that table, index by index, with the one kept from the frame before. Draws between
 * two reports build up in the shared state. The report logs the differences and the frame hash,
 * copies the current table over the previous one and zeroes the per-frame fields. The budget of
 * "[FD]" lines runs on over all frames.
 */
#include "renderer/frame_hash.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "renderer/renderer_hash.h"
#include "runtime/log.h"

namespace {
// int(f x 16) as a 32-bit word; values that do not fit (and NaN) saturate instead of overflowing.
uint32_t fixed16(float f) {
  // The product is formed in double so that the range tests below compare exact values. 1.53 x 16
  // = 24.48 is cut to 24, the same word as for 1.5, so smaller movements can go unnoticed.
  const double v = double(f) * 16.0;
  // NaN is the one value unequal to itself. It has to leave here with 0, since it would fail both
  // range tests and reach a cast that is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFFu;
  if (v <= -2147483648.0) return 0x80000000u;
  return uint32_t(int32_t(v));
}

// The starting hash is passed in so that one walk serves both the running frame hash and a
// record's own hash. Depth and rhw are not folded in: a draw that differs only there counts as
// unchanged.
uint64_t mix_vertices(uint64_t h, const GpuVertex* v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    h = hash_word(h, fixed16(v[i].x));
    h = hash_word(h, fixed16(v[i].y));
    h = hash_word(h, v[i].diffuse);
    h = hash_word(h, fixed16(v[i].u));
    h = hash_word(h, fixed16(v[i].v));
  }
  return h;
}

}  // namespace

// Also sets fd_lines back to 0, which the report does not do, and so opens the line budget again.
void frame_hash_clear(FrameHashState& s) { std::memset(&s, 0, sizeof s); }

void frame_hash_draw(FrameHashState& s, const GpuVertex* v, uint32_t count, const StageDesc* texture,
                     uint64_t texture_hash, const RenderState& st) {
  // Multiplying before the count is added makes the result depend on the order of the draws, not
  // only on their set.
  uint64_t h = s.draw_hash * VSH_HASH_PRIME + count;
  h = mix_vertices(h, v, count);
  if (texture != nullptr) h = hash_word(h, texture_hash);
  const uint64_t state_mix = uint64_t{st.blend_src} * 131 + uint64_t{st.blend_dst} * 977 +
                             uint64_t{st.depth_test_enable} * 17 + uint64_t{st.alpha_test_enable} * 13 +
                             uint64_t{st.blend_enable} * 7 + st.colour_mask;
  s.draw_hash = hash_word(h, state_mix);
  // Draws past the table still count in draw_hash and draws, but the report cannot name them.
  if (s.draws < FRAME_DRAW_RECORDS) {
    FrameDrawRecord& r = s.current[s.draws];
    // Starts from the seed and not from the running hash, so that one changed draw does not mark
    // the draws after it as changed too.
    r.vertex_hash = mix_vertices(VSH_HASH_SEED, v, count);
    r.texture_hash = texture ? texture_hash : 0;
    r.x = count ? v[0].x : 0.0f;
    r.y = count ? v[0].y : 0.0f;
    r.count = count;
    r.tex_width = texture ? texture->width : 0;
    r.tex_height = texture ? texture->height : 0;
    r.tex_format = texture ? texture->format : 0;
    r.colour0 = count ? v[0].diffuse : 0;
    r.blend_code = st.blend_enable * 1000 + st.blend_src;
  }
  ++s.draws;
}

void frame_hash_report(FrameHashState& s, uint32_t frame, const FrameHashCounters& c) {
  // draws may exceed the table, and prev_draws keeps the capped number: frames of 300 and 310
  // draws both compare as 256 records.
  const uint32_t n = std::min(s.draws, FRAME_DRAW_RECORDS);
  const uint32_t before = s.prev_draws;
  if (n == before) {
    for (uint32_t i = 0; i < n && s.fd_lines < FRAME_FD_LINE_LIMIT; ++i) {
      const FrameDrawRecord& a = s.current[i];
      const FrameDrawRecord& b = s.previous[i];
      const bool vert = a.vertex_hash != b.vertex_hash, tex = a.texture_hash != b.texture_hash;
      if (!vert && !tex) continue;
      ++s.fd_lines;
      char head[96];
      std::snprintf(head, sizeof head, "[FD] f=%u draw#%u/%u", frame, i, n);
      log_line("%s n=%u %s%s pos=(%.1f,%.1f) tex=%ux%u fmt=%02X c0=%08X blend=%u", head, a.count,
               vert ? "VERT " : "", tex ? "TEXDATA" : "", a.x, a.y, a.tex_width, a.tex_height, a.tex_format,
               a.colour0, a.blend_code);
    }
  } else if (s.fd_lines < FRAME_FD_LINE_LIMIT) {
    ++s.fd_lines;
    log_line("[FD] f=%u ndraws %u -> %u", frame, before, n);
    if (n == before + 1 || before == n + 1) {
      // Walk the longer list; past the first mismatch, its records line up with the shorter
      // list's previous index.
      const FrameDrawRecord* longer = n > before ? s.current : s.previous;
      const FrameDrawRecord* shorter = n > before ? s.previous : s.current;
      const uint32_t len = std::max(n, before), short_len = std::min(n, before);
      uint32_t idx = short_len;  // the extra draw is the last one unless a mismatch comes first
      // With A B X C against A B C the first mismatch is at 2, so X is reported as idx 2 of 4.
      for (uint32_t i = 0; i < short_len; ++i)
        if (longer[i].vertex_hash != shorter[i].vertex_hash) {
          idx = i;
          break;
        }
      const FrameDrawRecord& r = longer[idx];
      char head[96];
      std::snprintf(head, sizeof head, "[FD]   extra/missing draw at idx %u of %u:", idx, len);
      log_line("%s n=%u pos=(%.1f,%.1f) tex=%ux%u fmt=%02X c0=%08X blend=%u vh=%016" PRIX64, head, r.count, r.x,
               r.y, r.tex_width, r.tex_height, r.tex_format, r.colour0, r.blend_code, r.vertex_hash);
    }
  }
  std::memcpy(s.previous, s.current, sizeof(FrameDrawRecord) * n);
  s.prev_draws = n;
  log_line("[FH] f=%u nd=%u exb=%u fl0=%u xff=%u sh=%u tr=%u bg=%u ilf=%u dpn=%u dp=%u dh=%016" PRIX64
           " rth=%016" PRIX64,
           frame, s.draws, c.exb, c.fl0, c.xff, c.sh, c.tr, c.bg, c.ilf, c.dpn, c.dp, s.draw_hash, s.readback_hash);
  s.draw_hash = 0;
  s.readback_hash = 0;
  s.draws = 0;
}
