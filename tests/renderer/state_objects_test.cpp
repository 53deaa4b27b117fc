// Guest render state as state descriptions, the state caches' keys, slots and limits, and the
// deferred-release queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/state_objects.h"
#include "tests/support/guest_fixture.h"

namespace {

// Exercises the renderer's state handling as plain data: fake addresses stand in for driver
// objects and small builders such as blended() supply guest state. Guest register values are first
// mapped to Direct3D values, then whole states to descriptions, and then to the keys under which
// the cache finds an object. The cache tests follow a key through its home slot, probing, the
// entry limit and the overflow object. The release queue is driven by hand-set frame stamps. The
// last test feeds one band record through a sequence of clears, so its rows depend on their order.
bool same(const StateKey& a, const StateKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Besides the one-to-one values, the rows pin what an unknown guest value becomes: 0x1234 as a
// blend factor gives ONE, 0x1FF as a comparison gives ALWAYS and 0x9999 as a stencil operation
// gives KEEP. The colour and alpha maps share guest codes but differ in result: 0x0300 is
// SRC_COLOR in one and SRC_ALPHA in the other.
TEST(RendererEnumMaps, GuestValuesMapToTheirDirect3DValues) {
  struct Row {
    uint32_t (*map)(uint32_t);
    uint32_t guest, want;
  };
  const Row rows[] = {
      {map_blend_factor_colour, 0x0000, d3d::BLEND_ZERO},
      {map_blend_factor_colour, 0x0001, d3d::BLEND_ONE},
      {map_blend_factor_colour, 0x0300, d3d::BLEND_SRC_COLOR},
      {map_blend_factor_alpha, 0x0300, d3d::BLEND_SRC_ALPHA},
      {map_blend_factor_colour, 0x0307, d3d::BLEND_INV_DEST_COLOR},
      {map_blend_factor_alpha, 0x0307, d3d::BLEND_INV_DEST_ALPHA},
      {map_blend_factor_colour, 0x0308, d3d::BLEND_SRC_ALPHA_SAT},
      {map_blend_factor_colour, 0x8003, d3d::BLEND_BLEND_FACTOR},
      {map_blend_factor_alpha, 0x8004, d3d::BLEND_INV_BLEND_FACTOR},
      {map_blend_factor_colour, 0x1234, d3d::BLEND_ONE},
      {map_blend_equation, 0x8006, d3d::OP_ADD},
      {map_blend_equation, 0x8007, d3d::OP_MIN},
      {map_blend_equation, 0x800A, d3d::OP_SUBTRACT},
      {map_blend_equation, 0x800B, d3d::OP_REV_SUBTRACT},
      {map_comparison, 0x200, d3d::CMP_NEVER},
      {map_comparison, 0x203, d3d::CMP_LESS_EQUAL},
      {map_comparison, 0x206, d3d::CMP_GREATER_EQUAL},
      {map_comparison, 0x207, d3d::CMP_ALWAYS},
      {map_comparison, 0x1FF, d3d::CMP_ALWAYS},
      {map_stencil_op, 0x0000, d3d::ST_ZERO},
      {map_stencil_op, 0x1E00, d3d::ST_KEEP},
      {map_stencil_op, 0x1E02, d3d::ST_INCR_SAT},
      {map_stencil_op, 0x8507, d3d::ST_INCR},
      {map_stencil_op, 0x8508, d3d::ST_DECR},
      {map_stencil_op, 0x150A, d3d::ST_INVERT},
      {map_stencil_op, 0x9999, d3d::ST_KEEP},
      {map_address, 1, d3d::ADDR_WRAP},
      {map_address, 2, d3d::ADDR_MIRROR},
      {map_address, 3, d3d::ADDR_CLAMP},
      {map_address, 4, d3d::ADDR_BORDER},
      {map_address, 5, d3d::ADDR_CLAMP},
      {map_address, 0, d3d::ADDR_WRAP},
  };
  for (const Row& r : rows) EXPECT_EQ(r.map(r.guest), r.want) << std::hex << "guest 0x" << r.guest;
}

// Builds a state with blending on, the add equation and all four channels writable. Every other
// field is zero, so a test sets just what it is about. The factors are raw guest codes.
RenderState blended(uint32_t src, uint32_t dst) {
  RenderState s{};
  s.blend_enable = 1;
  s.blend_src = src;
  s.blend_dst = dst;
  s.blend_equation = 0x8006;
  s.colour_mask = 0x01010101;
  return s;
}

TEST(RendererStateDescs, BlendLeavesTargetAlphaAloneUnlessRawAlphaOrATextureTarget) {
  // The source factor is a colour factor on purpose: its alpha form has another value, so the
  // checks below can tell whether the alpha map was used.
  const RenderState s = blended(0x0300, 0x0303);
  const BlendDesc plain = blend_desc_for(s, {});
  EXPECT_EQ(plain.src, d3d::BLEND_SRC_COLOR);
  EXPECT_EQ(plain.dst, d3d::BLEND_INV_SRC_ALPHA);
  // With the add equation, ZERO and ONE compute source x 0 + target x 1, which leaves the target's
  // alpha as it was.
  EXPECT_EQ(plain.src_alpha, d3d::BLEND_ZERO);
  EXPECT_EQ(plain.dst_alpha, d3d::BLEND_ONE);
  StateSwitches raw;
  raw.raw_alpha = true;
  const BlendDesc r = blend_desc_for(s, raw);
  EXPECT_EQ(r.src_alpha, d3d::BLEND_SRC_ALPHA);
  EXPECT_EQ(r.dst_alpha, d3d::BLEND_INV_SRC_ALPHA);
  // A texture drawn into keeps the alpha it blends, which is sampled later; its states are its own.
  const BlendDesc t = blend_desc_for(s, {}, true);
  EXPECT_EQ(t.src_alpha, d3d::BLEND_SRC_ALPHA);
  EXPECT_EQ(t.dst_alpha, d3d::BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(t.src, plain.src);
  // The flag must be part of the key: both descriptions come from the same guest state, and a
  // shared key would let the cache return one object for the other.
  EXPECT_FALSE(same(blend_key(s, true), blend_key(s)));

  // The guest mask has a byte per channel, the Direct3D mask a bit. Byte 3 is alpha (8), byte 2
  // red (1), byte 1 green (2) and byte 0 blue (4), so 0x00010101 gives 1 + 2 + 4 = 7.
  for (auto [mask, want] : {std::pair{0x01000000u, 8u}, {0x00010101u, 7u}, {0x00010000u, 1u}, {0x00000100u, 2u}}) {
    RenderState m = s;
    m.colour_mask = mask;
    EXPECT_EQ(blend_desc_for(m, {}).write_mask, want) << std::hex << mask;
  }
}

TEST(RendererStateDescs, DepthAndStencilNeedABoundDepthBuffer) {
  RenderState s = blended(0x302, 0x303);
  s.depth_test_enable = 1;
  s.depth_mask = 1;
  s.depth_func = 0x203;
  s.stencil_enable = 1;
  // Both masks are wider than the eight stencil bits, so just the low byte may survive: 0x1F0
  // becomes 0xF0 and 0x3AB becomes 0xAB.
  s.stencil_func_mask = 0x1F0;
  s.stencil_write_mask = 0x3AB;
  s.stencil_zpass = 0x1E02;
  const DepthStencilDesc bound = depth_stencil_desc_for(s, true, {});
  EXPECT_EQ(bound.depth_enable, 1u);
  EXPECT_EQ(bound.depth_write, 1u);
  EXPECT_EQ(bound.depth_func, d3d::CMP_LESS_EQUAL);
  EXPECT_EQ(bound.stencil_enable, 1u);
  EXPECT_EQ(bound.read_mask, 0xF0u);
  EXPECT_EQ(bound.write_mask, 0xABu);
  EXPECT_EQ(bound.pass_op, d3d::ST_INCR_SAT);
  // The same state without a depth buffer: both tests go off although the guest has them enabled.
  const DepthStencilDesc unbound = depth_stencil_desc_for(s, false, {});
  EXPECT_EQ(unbound.depth_enable, 0u);
  EXPECT_EQ(unbound.stencil_enable, 0u);
  StateSwitches nz;
  // This switch drops depth writes for the standard alpha blend, source 0x302 with destination
  // 0x303, which is what s holds until its destination factor changes below.
  nz.blend_no_zwrite = true;
  EXPECT_EQ(depth_stencil_desc_for(s, true, nz).depth_write, 0u);
  s.blend_dst = 0x301;  // not the standard alpha blend: writes stay on
  EXPECT_EQ(depth_stencil_desc_for(s, true, nz).depth_write, 1u);
}

TEST(RendererStateDescs, SamplerFilterFollowsNearestBitsAndAnisotropy) {
  struct Row {
    uint32_t min, mag, aniso, filter, max_aniso;
  };
  // Anisotropic filtering needs both min and mag linear and a setting above 1. In the other rows
  // max_anisotropy must be 1, even where the setting is 16.
  const Row rows[] = {
      {1, 1, 16, d3d::FILTER_MIN_MAG_MIP_POINT, 1},
      {1, 2, 16, d3d::FILTER_MIN_POINT_MAG_MIP_LINEAR, 1},
      {2, 1, 16, d3d::FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR, 1},
      {2, 2, 16, d3d::FILTER_ANISOTROPIC, 16},
      {2, 2, 1, d3d::FILTER_MIN_MAG_LINEAR_MIP_POINT, 1},
      // Codes the CPU sampler does not filter with are nearest too: 0 (unset), the nearest mip
      // modes 3 and 5; the linear mip modes 4 and 6 filter.
      {0, 0, 16, d3d::FILTER_MIN_MAG_MIP_POINT, 1},
      {3, 1, 16, d3d::FILTER_MIN_MAG_MIP_POINT, 1},
      {5, 0, 16, d3d::FILTER_MIN_MAG_MIP_POINT, 1},
      {4, 1, 16, d3d::FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR, 1},
      {6, 2, 1, d3d::FILTER_MIN_MAG_LINEAR_MIP_POINT, 1},
  };
  for (const Row& r : rows) {
    StageDesc t{};
    // The min code sits from bit 16 and the mag code from bit 24, so {2, 1} packs to 0x01020000.
    t.filter = r.min << 16 | r.mag << 24;
    t.address_u = 2;
    t.address_v = 4;
    const SamplerDesc d = sampler_desc_for(t, r.aniso);
    EXPECT_EQ(d.filter, r.filter) << r.min << "/" << r.mag;
    EXPECT_EQ(d.max_anisotropy, r.max_aniso);
    EXPECT_EQ(d.address_u, d3d::ADDR_MIRROR);
    EXPECT_EQ(d.address_v, d3d::ADDR_BORDER);
    // W is clamped although nothing here sets it, whereas map_address turns 0 into wrap.
    EXPECT_EQ(d.address_w, d3d::ADDR_CLAMP);
  }
}

// Runs through 2 front faces x 3 cull faces x 2 scissor settings. Face 0x408 culls nothing here,
// but still needs an index of its own.
TEST(RendererStateDescs, ClipRasterizerCullsOnlyFrontOrBackAndIndexesTwelveStates) {
  std::set<uint32_t> indices;
  for (uint32_t front : {0x900u, 0x901u})
    for (uint32_t face : {0x404u, 0x405u, 0x408u})
      for (bool scissor : {false, true}) {
        RenderState s{};
        s.cull_enable = 1;
        s.cull_face = face;
        s.front_face = front;
        const ClipRasterDesc d = clip_raster_desc_for(s, scissor, {});
        EXPECT_EQ(d.cull, face == 0x404 ? d3d::CULL_FRONT : face == 0x405 ? d3d::CULL_BACK : d3d::CULL_NONE);
        EXPECT_EQ(d.front_ccw, front == 0x901);
        EXPECT_LT(d.table_index, 12u);
        indices.insert(d.table_index);
        // The switch overrides the guest: with culling disallowed, even faces 0x404 and 0x405 give
        // CULL_NONE.
        StateSwitches off;
        off.cull_allowed = false;
        EXPECT_EQ(clip_raster_desc_for(s, scissor, off).cull, d3d::CULL_NONE);
      }
  // Each index was below 12, so twelve different ones mean that the table 0..11 is filled with no
  // gap and no sharing.
  EXPECT_EQ(indices.size(), 12u);  // one state per front face, cull mode and scissor
}

TEST(RendererStateKeys, KeysHoldOnlyWhatChangesTheObject) {
  RenderState a = blended(0x302, 0x303);
  RenderState b = a;
  b.depth_func = 0x201;  // not part of the blend key
  // The key must reduce this to on or off, or equal blend states would take up separate cache
  // entries.
  b.blend_enable = 7;    // any non-zero value is "on"
  EXPECT_TRUE(same(blend_key(a), blend_key(b)));
  EXPECT_FALSE(same(depth_stencil_key(a, true), depth_stencil_key(b, true)));
  EXPECT_FALSE(same(depth_stencil_key(a, true), depth_stencil_key(a, false)));
  // The depth key carries this blend fact because blend_no_zwrite makes the depth description
  // depend on it.
  EXPECT_EQ(depth_stencil_key(a, true).w[11], 1u);  // the standard-alpha-blend flag
  StageDesc t{};
  // Min code 1 and mag code 1, which the key holds as separate words, followed by the U address in
  // w[2] and the anisotropy in w[4].
  t.filter = 0x01010000;
  t.address_u = 3;
  EXPECT_EQ(sampler_key(t, 4).w[0], 1u);
  EXPECT_EQ(sampler_key(t, 4).w[1], 1u);
  EXPECT_EQ(sampler_key(t, 4).w[2], 3u);
  EXPECT_EQ(sampler_key(t, 4).w[4], 4u);
}

TEST(RendererStateCache, HashOfTheFirstWordAloneMatchesTheSlotRule) {
  StateKey k{};
  k.w[0] = 5;
  // Recomputes the slot by hand. Words 1 to 11 are zero and add nothing, so each of their rounds
  // is just the shift mix and the multiplication, in 32-bit arithmetic that wraps. The final mask
  // gives slots 0..1023.
  uint32_t h = (5u ^ 0x811C9DC5u) * 16777619u;
  for (int i = 1; i < 12; ++i) h = (h ^ (h >> 15)) * 16777619u;
  EXPECT_EQ(state_key_slot(k), ((h >> 15) ^ h) & 1023u);
}

// Gives each test its own cache on the heap, cleared before use. object(n) makes a distinct fake
// address that is compared but not dereferenced here; n starts at 1 because object(0) would be
// null, which a lookup returns for a miss. key(n) varies one word, so different n give different
// keys.
struct CacheFixture : ::testing::Test {
  std::unique_ptr<StateCache> cache = std::make_unique<StateCache>();
  void SetUp() override { state_cache_clear(*cache); }
  static void* object(uintptr_t n) { return reinterpret_cast<void*>(n * 16); }
  static StateKey key(uint32_t n) {
    StateKey k{};
    k.w[0] = 1;
    k.w[1] = n;
    return k;
  }
};

TEST_F(CacheFixture, KeysSharingAHomeSlotAreBothFound) {
  // Two different keys with the same home slot: the second probes to the next slot.
  const uint32_t home = state_key_slot(key(1));
  // Starting at 2 keeps the search from finding key(1) itself. With 1024 slots a match turns up
  // after a modest number of tries.
  uint32_t other = 2;
  while (state_key_slot(key(other)) != home) ++other;
  EXPECT_EQ(state_cache_insert(*cache, key(1), object(1)), nullptr);
  // The home slot is taken by key(1), so this miss shows that the lookup compares whole keys and
  // not just slots.
  EXPECT_EQ(state_cache_lookup(*cache, key(other)), nullptr);
  EXPECT_EQ(state_cache_insert(*cache, key(other), object(2)), nullptr);
  EXPECT_EQ(state_cache_lookup(*cache, key(1)), object(1));
  EXPECT_EQ(state_cache_lookup(*cache, key(other)), object(2));
  EXPECT_EQ(cache->count, 2u);
}

TEST_F(CacheFixture, FullCacheKeepsTheNewestRefusedObjectAliveAndLogsOnce) {
  LogCapture log;
  // The spill counter outlives this test, so the checks use the difference from its starting
  // value.
  const long spill0 = state_spill();
  // Null from an insert means there is no object to hand back. The limit is 768 of 1024 slots, so
  // a full cache still has empty slots where a probe for an absent key can end.
  for (uint32_t i = 0; i < STATE_CACHE_LIMIT; ++i) ASSERT_EQ(state_cache_insert(*cache, key(i), object(i + 1)), nullptr);
  EXPECT_EQ(cache->count, STATE_CACHE_LIMIT);
  for (uint32_t i = 0; i < STATE_CACHE_LIMIT; ++i) ASSERT_EQ(state_cache_lookup(*cache, key(i)), object(i + 1));
  // The 769th state is refused: it becomes the overflow object; the next refusal hands it back.
  EXPECT_EQ(state_cache_insert(*cache, key(5000), object(5000)), nullptr);
  EXPECT_EQ(cache->overflow, object(5000));
  // The overflow object is kept alive but cannot be looked up, so asking for its state again is a
  // miss.
  EXPECT_EQ(state_cache_lookup(*cache, key(5000)), nullptr);
  EXPECT_EQ(state_cache_insert(*cache, key(5001), object(5001)), object(5000));
  EXPECT_EQ(cache->count, STATE_CACHE_LIMIT);
  // Both refusals count, the one that filled the empty overflow place and the one that replaced
  // its object.
  EXPECT_EQ(state_spill() - spill0, 2);
  // Once per process, whatever the number of caches that overflow.
  EXPECT_LE(log.count("state cache full"), 1u);
  // A zero starting count means no cache overflowed earlier in this process, so the one log line
  // must fall inside this capture.
  if (spill0 == 0) {
    EXPECT_EQ(log.count("state cache full (768 entries)"), 1u);
  }
}

// Records releases in call order. The callback receives just the object, so the list is a global
// that the test clears before each part.
std::vector<void*> g_released;
void note_release(void* o) { g_released.push_back(o); }

TEST(RendererDeferredRelease, ObjectsWaitTwoFramesAndAFullQueueReleasesItsOldest) {
  auto q = std::make_unique<DeferredRelease>();
  *q = {};
  // Must follow the reset of *q above, which would wipe the callback.
  q->release = note_release;
  g_released.clear();
  q->stamp = 10;
  release_later(*q, nullptr);  // ignored
  release_later(*q, CacheFixture::object(1));
  q->stamp = 11;
  release_later(*q, CacheFixture::object(2));
  // Object 1 was queued at stamp 10 and is one frame old here. It goes at 12, and object 2, queued
  // at 11, goes at 13.
  flush_deferred_releases(*q, 11);
  EXPECT_TRUE(g_released.empty());
  flush_deferred_releases(*q, 12);
  EXPECT_EQ(g_released, std::vector<void*>{CacheFixture::object(1)});
  flush_deferred_releases(*q, 13);
  EXPECT_EQ(g_released.size(), 2u);
  EXPECT_EQ(q->count, 0u);

  g_released.clear();
  // Queues one object more than fits, with no flush between. The last call must release object 1
  // at once to make room, and the rest stay in order from entries[0].
  for (uintptr_t i = 1; i <= DEFERRED_RELEASE_CAPACITY + 1; ++i) release_later(*q, CacheFixture::object(i));
  EXPECT_EQ(g_released, std::vector<void*>{CacheFixture::object(1)});
  EXPECT_EQ(q->count, DEFERRED_RELEASE_CAPACITY);
  EXPECT_EQ(q->entries[0].object, CacheFixture::object(2));
  EXPECT_EQ(q->entries[DEFERRED_RELEASE_CAPACITY - 1].object, CacheFixture::object(DEFERRED_RELEASE_CAPACITY + 1));
}

}  // namespace

TEST(BandClears, AHalfDepthClearOfA640By480SurfaceMarksItsBandOtherClearsForgetIt) {
  struct Row {
    const char* what;
    // rect_h and rect_v pack an inclusive range, last in the high half and first in the low:
    // 0x027F0000 is columns 0..639. 479 << 16 | 240 is rows 240..479, recorded as first_row 240
    // and an exclusive end_row of 480.
    uint32_t address, width, aa_x, flags, rect_h, rect_v;
    BandClear want;
  };
  const uint32_t A = 0x00400000, B = 0x00600000;
  const Row rows[] = {
      {"bottom half, depth", A, 640, 1, 0x01, 0x027F0000, 479u << 16 | 240, {A, 240, 480}},
      {"a colour clear of another surface leaves it", B, 640, 1, 0xF0, 0x027F0000, 479u << 16, {A, 240, 480}},
      {"top half, stencil, anti-aliased width", A, 1280, 2, 0x02, 0x027F0000, 239u << 16, {A, 0, 240}},
      {"a middle band of 240 rows is no half: forgotten", A, 640, 1, 0x01, 0x027F0000, 359u << 16 | 120, {}},
      {"top half again", A, 640, 1, 0x03, 0x027F0000, 239u << 16, {A, 0, 240}},
      {"not the full width: forgotten", A, 640, 1, 0x01, 0x013F0000, 239u << 16, {}},
      {"bottom half again", A, 640, 1, 0x01, 0x027F0000, 479u << 16 | 240, {A, 240, 480}},
      {"a colour clear of the surface forgets it", A, 640, 1, 0xF0, 0x027F0000, 479u << 16 | 240, {}},
  };
  // Lives outside the loop on purpose: each row starts from the record left by the row before,
  // which is how "leaves it" and "forgets it" can be told apart.
  BandClear band{};
  for (const Row& r : rows) {
    // Columns are in units before anti-aliasing: in the 1280-wide row, 640 columns x aa_x 2 cover
    // the full width.
    note_band_clear(band, r.address, r.width, 480, r.aa_x, r.flags, r.rect_h, r.rect_v);
    EXPECT_EQ((std::vector<uint32_t>{band.address, band.first_row, band.end_row}),
              (std::vector<uint32_t>{r.want.address, r.want.first_row, r.want.end_row}))
        << r.what;
  }
  // Only 480-row surfaces have bands: the same clear of a 576-row surface records nothing.
  note_band_clear(band, A, 640, 480, 1, 0x01, 0x027F0000, 239u << 16);
  // The record of A from the call above must survive, so this clear neither replaces nor forgets
  // it.
  note_band_clear(band, B, 640, 576, 1, 0x01, 0x027F0000, 239u << 16);
  EXPECT_EQ(band.address, A);
}
