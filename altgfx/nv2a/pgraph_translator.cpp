// PGRAPH method entry and Direct3D translator.
#include "altgfx/nv2a/pgraph_translator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_types.h"
#include "altgfx/nv2a/nv2a_model.h"
#include "runtime/nv2a_methods.h"
#include "runtime/log.h"

namespace {

namespace m = nv2a_methods;

// NV2A primitive modes.
constexpr uint32_t MODE_QUADS = 8;
// The worst case over all modes, since quads grow from 4 vertices to 6 while the other modes keep
// their count: 81920 words / 5 = 16384 vertices, / 4 = 4096 quads, * 6 = 24576.
constexpr uint32_t MAX_OUTPUT_VERTICES = PGRAPH_INLINE_WORDS / PGRAPH_WORDS_PER_VERTEX / 4 * 6;

// The inline word array alone takes 320 KB, so the record lives on the heap and not on a caller's
// stack.
struct Pgraph {
  PgraphMethodStats entry{};
  PgraphTranslatorState translator{};
  std::vector<TranslatedVertex> scratch;  // the output vertices of a batch, made once
};
// The translator, made on first use and freed whole by its reset.
struct PgraphState {
  Pgraph* pgraph = nullptr;
};
PgraphState g_pg;

// No lock guards the creation or the state, so callers must take turns. References given out by
// the two state accessors below go stale at pgraph_reset.
Pgraph& pg() {
  if (!g_pg.pgraph) g_pg.pgraph = new Pgraph;
  return *g_pg.pgraph;
}

// Methods the translator takes without drawing anything: flips, surfaces, blend and depth
// words, the two constants, and the ranges of transform constants, lights, vertex arrays,
// textures and the combiners and clears.
bool accepted_without_effect(uint32_t method) {
  // A match makes nv2a_pgraph_method record the value and stop there: no log line and no entry
  // counter beyond the method total.
  static const uint32_t SINGLE[] = {
      m::NO_OPERATION, m::SET_FLIP_READ, m::SET_FLIP_WRITE, m::SET_FLIP_MODULO, m::FLIP_INCREMENT_WRITE,
      m::FLIP_STALL, 0x180, 0x1D8, 0x1DC, 0x1E0, m::SET_SURFACE_CLIP_HORIZONTAL, m::SET_SURFACE_CLIP_VERTICAL,
      m::SET_ALPHA_TEST_ENABLE, m::SET_BLEND_ENABLE, m::SET_BLEND_FUNC_SFACTOR, m::SET_BLEND_FUNC_DFACTOR,
      m::SET_DEPTH_FUNC, m::SET_COLOR_MASK, m::SET_STENCIL_FUNC_REF, m::SET_CLIP_MIN, m::SET_CLIP_MAX,
      m::SET_CULL_FACE, m::SET_CONSTANT_C59, m::SET_CONSTANT_C59 + 4, m::SET_CONSTANT_C59 + 8,
      m::SET_CONSTANT_C59 + 12, m::SET_CONSTANT_C58, m::SET_CONSTANT_C58 + 4, m::SET_CONSTANT_C58 + 8,
      m::SET_CONSTANT_C58 + 12};
  for (uint32_t s : SINGLE)
    if (method == s) return true;
  struct Range {
    uint32_t first, last;
  };
  // Both ends of a range are inclusive.
  static const Range RANGES[] = {{m::SET_TRANSFORM_CONSTANT, 0xBFF},
                                 {0xE00, 0xFFF},
                                 {0x1680, 0x177F},
                                 {m::SET_TEXTURE_OFFSET, 0x1BFF},
                                 {0x1D60, 0x1E9F}};
  for (const Range& r : RANGES)
    if (method >= r.first && method <= r.last) return true;
  return false;
}

// The copy reinterprets the bits without breaking the aliasing rules: 0x3F800000 becomes 1.0f.
float word_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// The words of a vertex are x, y, u, v, colour, so vertex 2 starts at word 10. There is no bounds
// check: i must stay below inline_count / words_per_vertex.
TranslatedVertex vertex_at(const PgraphTranslatorState& t, uint32_t i) {
  const uint32_t* w = t.inline_words + size_t{t.words_per_vertex} * i;
  return TranslatedVertex{word_float(w[0]), word_float(w[1]), 0.0f, 1.0f, w[4], word_float(w[2]), word_float(w[3])};
}

// A title's scrolling band: a batch whose first vertices all lie between y 360 and 390 moves left
// by the band offset, wrapped at the batch's width plus one screen.
void band_scroll(const PgraphTranslatorState& t, TranslatedVertex* v, uint32_t m) {
  // In this function m is the vertex count and hides the method namespace alias of the same name.
  if (t.band_offset == 0.0f || m < 6) return;
  // Only the first eight vertices are tested, yet the whole batch moves when they pass. The
  // negated test also turns away a NaN coordinate.
  for (uint32_t i = 0; i < std::min<uint32_t>(m, 8); ++i)
    if (!(v[i].y >= 360.0f && v[i].y <= 390.0f)) return;
  float x_min = 9999.0f, x_max = -9999.0f;
  for (uint32_t i = 0; i < m; ++i) {
    x_min = std::min(x_min, v[i].x);
    x_max = std::max(x_max, v[i].x);
  }
  // A batch from x 0 to 1280 wraps at 1920, so an offset of 2000 shifts it by 80. The added 640
  // keeps the divisor above zero when the vertices share one x.
  const float shift = std::fmod(t.band_offset, (x_max - x_min) + 640.0f);
  for (uint32_t i = 0; i < m; ++i) v[i].x -= shift;
}

}  // namespace

const PgraphMethodStats& pgraph_method_stats() { return pg().entry; }
const PgraphTranslatorState& pgraph_translator_state() { return pg().translator; }

void nv2a_pgraph_method(StandaloneGpu* model, uint32_t subchannel, uint32_t method, uint32_t value) {
  PgraphMethodStats& s = pg().entry;
  ++s.pgraph_methods;
  // The bound matches the register array: method 0x7FFC lands in word 8191, the last of 8192.
  const bool record = model && method < 0x8000;
  // The translator is asked first. What it handles is recorded and returns here, so the draw,
  // clear, frame and inline word counters below move only for methods it declined, as when it is
  // inactive.
  if (pgraph_translator_method(subchannel, method, value)) {
    if (record) model->pgraph_regs[method / 4] = value;
    return;
  }
  // The count includes handled methods, so a declined method is logged by its place in the whole
  // stream: number 20 is, number 21 is not, number 5000 is again.
  if (s.pgraph_methods <= 20 || s.pgraph_methods % 5000 == 0)
    log_line("[PGRAPH] #%u UNHANDLED sub=%u 0x%04X = 0x%08X", s.pgraph_methods, subchannel, method, value);
  if (record) model->pgraph_regs[method / 4] = value;
  if (method == m::FLIP_INCREMENT_WRITE) {
    ++s.pgraph_frames;
    if (s.pgraph_frames <= 5 || s.pgraph_frames % 300 == 0)
      log_line("[PGRAPH] Frame %u: %u methods, %u draws, %u clears, %u inline verts", s.pgraph_frames,
               s.pgraph_methods, s.pgraph_draws, s.pgraph_clears, s.pgraph_inline_words);
  } else if (method == PGRAPH_CLEAR) {
    ++s.pgraph_clears;
  } else if (method == m::SET_BEGIN_END) {
    if (value) {
      ++s.pgraph_draws;
      s.pgraph_in_begin = 1;
    } else {
      s.pgraph_in_begin = 0;
    }
  } else if (method == m::INLINE_ARRAY && s.pgraph_in_begin) {
    ++s.pgraph_inline_words;
  }
}

// Clears statistics, band offset and any open batch, so a band offset must be set after this call.
// The entry's own statistics stay. The state must remain a plain struct of numbers for the memset
// to be valid.
void pgraph_translator_init() {
  Pgraph& p = pg();
  std::memset(static_cast<void*>(&p.translator), 0, sizeof p.translator);
  p.translator.words_per_vertex = PGRAPH_WORDS_PER_VERTEX;
  p.translator.clear_color = 0xFF000000u;
  p.translator.active = 1;
  // Sized once here so that drawing does not have to allocate; a repeated init keeps the buffer.
  if (p.scratch.size() < MAX_OUTPUT_VERTICES) p.scratch.resize(MAX_OUTPUT_VERTICES);
  log_line("[PGRAPH-D3D11] Translator initialized");
}

void pgraph_translator_shutdown() {
  PgraphTranslatorState& t = pg().translator;
  // Only the flag changes, so the statistics can still be read after shutdown.
  t.active = 0;
  log_line("[PGRAPH-D3D11] Translator shut down (draws=%u, verts=%u)", t.stats.draws, t.stats.vertices);
}

int pgraph_translator_method(uint32_t, uint32_t method, uint32_t value) {
  PgraphTranslatorState& t = pg().translator;
  if (!t.active) return 0;
  ++t.stats.methods;
  if (method == PGRAPH_CLEAR) {
    if (D3d8Device* dev = d3d8_active_device()) {
      uint32_t flags = 0;
      // Any one of the bits 4-7 clears the colour target: 0xF3 clears colour, depth and stencil,
      // 0x01 depth alone. Depth is cleared to 1.0 and stencil to 0.
      if (value & 0xF0) flags |= D3D8_CLEAR_TARGET;
      if (value & 1) flags |= D3D8_CLEAR_ZBUFFER;
      if (value & 2) flags |= D3D8_CLEAR_STENCIL;
      dev->ops->Clear(dev, 0, nullptr, flags, t.clear_color, 1.0f, 0);
    }
    // Counted even when no device was there to clear.
    ++t.stats.clears;
    return 1;
  }
  if (method == PGRAPH_CLEAR_COLOR) {
    t.clear_color = value;
    return 1;
  }
  if (method == m::SET_BEGIN_END) {
    // A non-zero value opens a batch and empties the word buffer; words of a batch that was still
    // open are dropped undrawn. Zero draws and closes, and does nothing when no batch is open.
    if (value) {
      t.in_begin = 1;
      t.begin_mode = value;
      t.prim_type = pgraph_translate_primitive(value);
      t.inline_count = 0;
    } else if (t.in_begin) {
      pgraph_translator_draw();
      t.in_begin = 0;
    }
    return 1;
  }
  if (method == m::INLINE_ARRAY) {
    // Words outside a batch or past the buffer's end are dropped, but still count as handled.
    if (t.in_begin && t.inline_count < PGRAPH_INLINE_WORDS) t.inline_words[t.inline_count++] = value;
    return 1;
  }
  if (accepted_without_effect(method)) return 1;
  ++t.stats.unhandled;
  return 0;
}

void pgraph_translator_draw() {
  Pgraph& p = pg();
  PgraphTranslatorState& t = p.translator;
  if (t.inline_count == 0 || t.words_per_vertex == 0) return;
  // The division drops an incomplete last vertex: 23 words make 4 vertices.
  const uint32_t n = t.inline_count / t.words_per_vertex;
  if (n < 3) return;
  uint32_t m_out = n, k = 0;
  // The mode has to be tested here because quads and triangles share one prim_type. Ten vertices
  // give 2 quads, so 12 output vertices and 4 triangles; the two left over are ignored.
  if (t.begin_mode == MODE_QUADS) {
    const uint32_t q = n / 4;
    m_out = 6 * q;
    k = 2 * q;
  } else {
    switch (t.prim_type) {
      case D3D8_POINTLIST: k = n; break;
      case D3D8_LINELIST: k = n / 2; break;
      case D3D8_LINESTRIP: k = n - 1; break;
      case D3D8_TRIANGLESTRIP: case D3D8_TRIANGLEFAN: k = n - 2; break;
      default: k = n / 3; break;
    }
  }
  // Three vertices in quad mode get this far with no whole quad to draw.
  if (k == 0) return;
  if (p.scratch.size() < m_out) p.scratch.resize(m_out);
  TranslatedVertex* out = p.scratch.data();
  if (t.begin_mode == MODE_QUADS) {
    for (uint32_t j = 0; j < m_out / 6; ++j) {
      const uint32_t b = 4 * j;
      // Both triangles share the diagonal from the first to the third corner and keep the quad's
      // winding: quad 1 becomes 4, 5, 6 and 4, 6, 7.
      const uint32_t order[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
      for (uint32_t e = 0; e < 6; ++e) out[6 * j + e] = vertex_at(t, order[e]);
    }
  } else {
    for (uint32_t i = 0; i < m_out; ++i) out[i] = vertex_at(t, i);
  }
  // The scroll changes only the output copy; the log below reads the inline words again and shows
  // unscrolled positions.
  band_scroll(t, out, m_out);
  if (t.stats.draws < 3) {
    log_line("[PGRAPH-D3D11] Draw verts (mode=%u, %u in \u2192 %u out):", t.begin_mode, n, m_out);
    for (uint32_t i = 0; i < std::min<uint32_t>(n, 8); ++i) {
      const TranslatedVertex v = vertex_at(t, i);
      log_line("  [%u] pos=(%.1f, %.1f) uv=(%.3f, %.3f) color=0x%08X", i, v.x, v.y, v.u, v.v, v.colour);
    }
  }
  D3d8Device* dev = d3d8_active_device();
  if (!dev) return;
  const D3d8DeviceOps& ops = *dev->ops;
  // These states are set for each draw and not restored, so other users of the device find them
  // changed.
  ops.SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops.SetRenderState(dev, d3d8rs::LIGHTING, 0);
  ops.SetRenderState(dev, d3d8rs::CULLMODE, 1);
  ops.SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 1);
  ops.SetRenderState(dev, d3d8rs::SRCBLEND, 5);
  ops.SetRenderState(dev, d3d8rs::DESTBLEND, 6);
  ops.SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1);
  // With no texture and both stage operations selecting the diffuse argument, the vertex colour
  // alone decides the pixel; u and v are passed along without effect.
  ops.SetTexture(dev, 0, nullptr);
  ops.SetTextureStageState(dev, 0, d3d8tss::COLOROP, d3d8tss::OP_SELECTARG1);
  ops.SetTextureStageState(dev, 0, d3d8tss::COLORARG1, d3d8tss::ARG_DIFFUSE);
  ops.SetTextureStageState(dev, 0, d3d8tss::ALPHAOP, d3d8tss::OP_SELECTARG1);
  ops.SetTextureStageState(dev, 0, d3d8tss::ALPHAARG1, d3d8tss::ARG_DIFFUSE);
  ops.BeginScene(dev);
  ops.DrawPrimitiveUP(dev, t.prim_type, k, out, sizeof(TranslatedVertex));
  ++t.stats.draws;
  // Input vertices are counted, not output ones: a single quad adds 4, not 6.
  t.stats.vertices += n;
  if (t.stats.draws <= 5 || t.stats.draws % 1000 == 0)
    log_line("[PGRAPH-D3D11] Draw #%u: %u verts, prim=%d, prims=%u", t.stats.draws, n, static_cast<int>(t.prim_type), k);
}

void pgraph_translator_end_frame() {
  PgraphTranslatorState& t = pg().translator;
  // A batch left open at the end of a frame is drawn as it stands and closed; inline words that
  // follow are dropped until the next begin.
  if (t.in_begin) {
    pgraph_translator_draw();
    t.in_begin = 0;
  }
  ++t.stats.frames;
}

// Zero turns the scroll off.
void pgraph_translator_set_band_offset(uint32_t n) { pg().translator.band_offset = static_cast<float>(n); }

void pgraph_translator_stats(PgraphTranslatorStats* out) {
  if (out) *out = pg().translator.stats;
}

uint32_t pgraph_translate_primitive(uint32_t mode) {
  switch (mode) {
    case 1: return D3D8_POINTLIST;
    case 2: return D3D8_LINELIST;
    case 3: case 4: return D3D8_LINESTRIP;
    case 6: return D3D8_TRIANGLESTRIP;
    case 7: return D3D8_TRIANGLEFAN;
    default: return D3D8_TRIANGLELIST;  // 5 triangles, 8 quads (split), any other
  }
}

// The next access makes a fresh record whose translator is inactive, so pgraph_translator_init
// must run again before anything is translated.
void pgraph_reset() {
  delete g_pg.pgraph;
  g_pg.pgraph = nullptr;
}
