/*
 * Translates guest render and texture-stage state into Direct3D 11 descriptions and keeps the
 * objects built from them in fixed-size hash tables. A key function packs the fields its
 * description depends on; state_cache_lookup searches by that key, and state_cache_insert stores a
 * new object and hands back the one it displaced, which the release queue can hold for two frames.
 * The switches are not part of the keys, so one cache must be filled under one set of switches.
 */
#include "renderer/state_objects.h"

#include <atomic>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "runtime/log.h"

namespace {
struct StateObjectsState {
  std::atomic<long> spill{0};  // state objects made past a full cache
};
StateObjectsState g_state_objects;

// Factors whose colour and alpha forms differ: {guest, colour, alpha}.
struct FactorRow {
  uint32_t guest, colour, alpha;
};
constexpr FactorRow FACTORS[] = {
    {0x0000, d3d::BLEND_ZERO, d3d::BLEND_ZERO},
    {0x0300, d3d::BLEND_SRC_COLOR, d3d::BLEND_SRC_ALPHA},
    {0x0301, d3d::BLEND_INV_SRC_COLOR, d3d::BLEND_INV_SRC_ALPHA},
    {0x0302, d3d::BLEND_SRC_ALPHA, d3d::BLEND_SRC_ALPHA},
    {0x0303, d3d::BLEND_INV_SRC_ALPHA, d3d::BLEND_INV_SRC_ALPHA},
    {0x0304, d3d::BLEND_DEST_ALPHA, d3d::BLEND_DEST_ALPHA},
    {0x0305, d3d::BLEND_INV_DEST_ALPHA, d3d::BLEND_INV_DEST_ALPHA},
    {0x0306, d3d::BLEND_DEST_COLOR, d3d::BLEND_DEST_ALPHA},
    {0x0307, d3d::BLEND_INV_DEST_COLOR, d3d::BLEND_INV_DEST_ALPHA},
    {0x0308, d3d::BLEND_SRC_ALPHA_SAT, d3d::BLEND_SRC_ALPHA_SAT},
    {0x8001, d3d::BLEND_BLEND_FACTOR, d3d::BLEND_BLEND_FACTOR},
    {0x8003, d3d::BLEND_BLEND_FACTOR, d3d::BLEND_BLEND_FACTOR},
    {0x8002, d3d::BLEND_INV_BLEND_FACTOR, d3d::BLEND_INV_BLEND_FACTOR},
    {0x8004, d3d::BLEND_INV_BLEND_FACTOR, d3d::BLEND_INV_BLEND_FACTOR},
};

// The table leaves ONE out: null makes both callers fall back to BLEND_ONE, for unknown codes too.
const FactorRow* factor_row(uint32_t guest) {
  for (const FactorRow& r : FACTORS)
    if (r.guest == guest) return &r;
  return nullptr;  // ONE, 0x0001 included
}

// Nearest filtering of a stage: minification in bits 16-23, magnification in bits 24-27. As the
// CPU sampler reads them, only the linear codes filter (minification 2, 4 or 6, magnification
// 2); every other code, 0 included, takes the nearest texel.
bool min_nearest(const StageDesc& t) {
  // A filter word of 0x02020000 gives 2 here and 2 in mag_nearest, so both directions are linear.
  const uint32_t m = (t.filter >> 16) & 0xFF;
  return !(m == 2 || m == 4 || m == 6);
}
bool mag_nearest(const StageDesc& t) { return ((t.filter >> 24) & 0xF) != 2; }
}  // namespace

uint32_t map_blend_factor_colour(uint32_t guest) {
  const FactorRow* r = factor_row(guest);
  return r ? r->colour : d3d::BLEND_ONE;
}
uint32_t map_blend_factor_alpha(uint32_t guest) {
  const FactorRow* r = factor_row(guest);
  return r ? r->alpha : d3d::BLEND_ONE;
}

uint32_t map_blend_equation(uint32_t guest) {
  switch (guest) {
    case 0x8007: return d3d::OP_MIN;
    case 0x8008: return d3d::OP_MAX;
    case 0x800A: return d3d::OP_SUBTRACT;
    case 0x800B: return d3d::OP_REV_SUBTRACT;
    default: return d3d::OP_ADD;
  }
}

uint32_t map_comparison(uint32_t guest) {
  // 0x200 NEVER .. 0x206 GREATER_EQUAL follow the Direct3D order one for one.
  if (guest >= 0x200 && guest <= 0x206) return d3d::CMP_NEVER + (guest - 0x200);
  return d3d::CMP_ALWAYS;
}

uint32_t map_stencil_op(uint32_t guest) {
  switch (guest) {
    case 0x0000: return d3d::ST_ZERO;
    case 0x150A: return d3d::ST_INVERT;
    case 0x1E01: return d3d::ST_REPLACE;
    case 0x1E02: return d3d::ST_INCR_SAT;
    case 0x1E03: return d3d::ST_DECR_SAT;
    case 0x8507: return d3d::ST_INCR;
    case 0x8508: return d3d::ST_DECR;
    default: return d3d::ST_KEEP;  // 0x1E00 included
  }
}

uint32_t map_address(uint32_t guest) {
  switch (guest) {
    case 2: return d3d::ADDR_MIRROR;
    case 3:
    case 5: return d3d::ADDR_CLAMP;
    case 4: return d3d::ADDR_BORDER;
    default: return d3d::ADDR_WRAP;
  }
}

uint32_t map_write_mask(uint32_t m) {
  // The guest keeps one flag in the low bit of each byte: blue in bit 0, green in 8, red in 16,
  // alpha in 24. So 0x00010000 gives 1 and 0x01010101 gives 15.
  return ((m >> 16) & 1) | (((m >> 8) & 1) << 1) | ((m & 1) << 2) | (((m >> 24) & 1) << 3);
}

// The equation is not looked at: the factor pair decides even under subtract or MIN.
bool is_standard_alpha_blend(const RenderState& s) {
  return s.blend_enable != 0 && s.blend_src == 0x302 && s.blend_dst == 0x303;
}

BlendDesc blend_desc_for(const RenderState& s, const StateSwitches& sw, bool texture_target) {
  BlendDesc d{};
  d.enable = s.blend_enable != 0;
  d.src = map_blend_factor_colour(s.blend_src);
  d.dst = map_blend_factor_colour(s.blend_dst);
  d.op = map_blend_equation(s.blend_equation);
  if (sw.raw_alpha || texture_target) {
    // The alpha forms are needed because Direct3D 11 does not accept colour factors such as
    // BLEND_SRC_COLOR for alpha.
    d.src_alpha = map_blend_factor_alpha(s.blend_src);
    d.dst_alpha = map_blend_factor_alpha(s.blend_dst);
    d.op_alpha = d.op;
  } else {
    // The displayed target's alpha is never changed by blending.
    d.src_alpha = d3d::BLEND_ZERO;
    // Zero times source plus one times destination keeps the stored alpha. The operation is fixed
    // to add because MIN or MAX would ignore these factors.
    d.dst_alpha = d3d::BLEND_ONE;
    d.op_alpha = d3d::OP_ADD;
  }
  d.write_mask = map_write_mask(s.colour_mask);
  return d;
}

DepthStencilDesc depth_stencil_desc_for(const RenderState& s, bool depth_bound, const StateSwitches& sw) {
  DepthStencilDesc d{};
  d.depth_enable = depth_bound && s.depth_test_enable != 0;
  // The switch drops just the write: such draws are still depth-tested but leave no depth behind
  // to hide later ones.
  d.depth_write = s.depth_mask != 0 && !(sw.blend_no_zwrite && is_standard_alpha_blend(s));
  d.depth_func = map_comparison(s.depth_func);
  d.stencil_enable = depth_bound && s.stencil_enable != 0;
  d.read_mask = s.stencil_func_mask & 0xFF;
  d.write_mask = s.stencil_write_mask & 0xFF;
  d.fail_op = map_stencil_op(s.stencil_fail);
  d.depth_fail_op = map_stencil_op(s.stencil_zfail);
  d.pass_op = map_stencil_op(s.stencil_zpass);
  d.stencil_func = map_comparison(s.stencil_func);
  return d;
}

SamplerDesc sampler_desc_for(const StageDesc& t, uint32_t anisotropy) {
  SamplerDesc d{};
  const bool mn = min_nearest(t), mg = mag_nearest(t);
  // Anisotropy applies just where both directions are linear, so a nearest direction keeps its
  // hard texels even at a setting of 16.
  if (mn && mg) d.filter = d3d::FILTER_MIN_MAG_MIP_POINT;
  else if (mn) d.filter = d3d::FILTER_MIN_POINT_MAG_MIP_LINEAR;
  else if (mg) d.filter = d3d::FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR;
  else d.filter = anisotropy > 1 ? d3d::FILTER_ANISOTROPIC : d3d::FILTER_MIN_MAG_LINEAR_MIP_POINT;
  d.address_u = map_address(t.address_u);
  d.address_v = map_address(t.address_v);
  d.address_w = d3d::ADDR_CLAMP;
  d.max_anisotropy = d.filter == d3d::FILTER_ANISOTROPIC ? anisotropy : 1;
  return d;
}

ClipRasterDesc clip_raster_desc_for(const RenderState& s, bool scissor, const StateSwitches& sw) {
  ClipRasterDesc d{};
  d.cull = d3d::CULL_NONE;
  if (sw.cull_allowed && s.cull_enable != 0) {
    if (s.cull_face == 0x404) d.cull = d3d::CULL_FRONT;
    else if (s.cull_face == 0x405) d.cull = d3d::CULL_BACK;
    // 0x408 culls nothing here: the draw drops such batches before.
  }
  d.front_ccw = s.front_face == 0x901;
  d.scissor = scissor;
  // Packs the three choices into 0..11 without gaps, relying on the Cull values running from 1 to
  // 3. Counter-clockwise front, CULL_BACK and scissor on give 6 + 4 + 1 = 11.
  d.table_index = (d.front_ccw ? 6u : 0u) + (d.cull - d3d::CULL_NONE) * 2u + (scissor ? 1u : 0u);
  return d;
}

StateKey blend_key(const RenderState& s, bool texture_target) {
  // Zeroing matters: words left unset still take part in the hash and the memcmp.
  StateKey k{};
  k.w[5] = texture_target;
  k.w[0] = s.blend_enable != 0;
  k.w[1] = s.blend_src;
  k.w[2] = s.blend_dst;
  k.w[3] = s.blend_equation;
  k.w[4] = s.colour_mask;
  return k;
}

StateKey depth_stencil_key(const RenderState& s, bool depth_bound) {
  StateKey k{};
  k.w[0] = depth_bound;
  k.w[1] = s.depth_test_enable != 0;
  k.w[2] = s.depth_func;
  k.w[3] = s.depth_mask != 0;
  k.w[4] = s.stencil_enable != 0;
  k.w[5] = s.stencil_func;
  k.w[6] = s.stencil_func_mask & 0xFF;
  k.w[7] = s.stencil_write_mask & 0xFF;
  k.w[8] = s.stencil_fail;
  k.w[9] = s.stencil_zfail;
  k.w[10] = s.stencil_zpass;
  // With blend_no_zwrite the depth write depends on the blend state; without this word a blended
  // draw could pick up an object that writes depth.
  k.w[11] = is_standard_alpha_blend(s);
  return k;
}

StateKey sampler_key(const StageDesc& t, uint32_t anisotropy) {
  StateKey k{};
  // Holds the derived flags, not the raw filter word, so minification codes 2, 4 and 6 share one
  // sampler.
  k.w[0] = min_nearest(t);
  k.w[1] = mag_nearest(t);
  k.w[2] = t.address_u;
  k.w[3] = t.address_v;
  k.w[4] = anisotropy;
  return k;
}

uint32_t state_key_slot(const StateKey& k) {
  // The final shift folds high bits into the low ten that the mask keeps; the mask works as a
  // modulo because STATE_CACHE_SLOTS is a power of two.
  uint32_t h = (k.w[0] ^ 0x811C9DC5u) * 16777619u;
  for (int i = 1; i < 12; ++i) h = (h ^ (h >> 15) ^ k.w[i]) * 16777619u;
  return ((h >> 15) ^ h) & (STATE_CACHE_SLOTS - 1);
}

namespace {
// The slot holding the key, or the first empty slot of its probe.
uint32_t probe(const StateCache& c, const StateKey& k) {
  // Linear probing from the home slot, wrapping from 1023 to 0. Stopping at the first empty slot
  // relies on entries not being removed singly: a hole would cut off keys stored behind it.
  uint32_t slot = state_key_slot(k);
  for (uint32_t n = 0; n < STATE_CACHE_SLOTS; ++n) {
    const StateCache::Slot& s = c.slots[slot];
    if (s.object == nullptr || std::memcmp(&s.key, &k, sizeof k) == 0) return slot;
    slot = (slot + 1) & (STATE_CACHE_SLOTS - 1);
  }
  return slot;  // unreachable while the cache stays below its limit
}
}  // namespace

// Zero bytes mean empty slots, count 0 and no overflow object. The pointers are dropped without
// being released, so that is left to the caller.
void state_cache_clear(StateCache& c) { std::memset(&c, 0, sizeof c); }

void* state_cache_lookup(const StateCache& c, const StateKey& k) { return c.slots[probe(c, k)].object; }

void* state_cache_insert(StateCache& c, const StateKey& k, void* object) {
  // From here on the table stays as it is, and a new key is not found by later lookups. At least
  // 256 of the 1024 slots remain empty, which is what ends a probe for a missing key.
  if (c.count >= STATE_CACHE_LIMIT) {
    if (g_state_objects.spill.fetch_add(1) == 0)
      log_line("[QVX DX11] state cache full (%u entries); extra states are no longer cached", c.count);
    void* previous = c.overflow;
    c.overflow = object;
    return previous;
  }
  StateCache::Slot& s = c.slots[probe(c, k)];
  void* replaced = s.object;  // the same key inserted again: the old object leaves
  if (replaced == nullptr) ++c.count;
  s.key = k;
  s.object = object;
  return replaced;
}

long state_spill() { return g_state_objects.spill.load(); }

void release_later(DeferredRelease& q, void* object) {
  if (object == nullptr) return;
  // Entries are appended in order, so index 0 is the oldest; the move keeps that order.
  if (q.count == DEFERRED_RELEASE_CAPACITY) {
    if (q.release) q.release(q.entries[0].object);
    std::memmove(&q.entries[0], &q.entries[1], sizeof(q.entries[0]) * (q.count - 1));
    --q.count;
  }
  q.entries[q.count++] = {object, q.stamp};
}

void flush_deferred_releases(DeferredRelease& q, uint32_t frame) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < q.count; ++i) {
    const DeferredRelease::Entry e = q.entries[i];
    // An object queued in frame 10 is kept at frame 11 and released at 12. The kept index does not
    // pass i, so compacting in place overwrites no unread entry.
    if (e.stamp + 2 > frame) q.entries[kept++] = e;
    else if (q.release) q.release(e.object);
  }
  q.count = kept;
}

