// The terrain's decal set: spaced requests, the pass that turns them into decals cut to their
// square on the terrain cells, expiry and the visible lists; and the geometry routines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "game/effect_kinds/decal_set.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/mat3.h"
#include "game/terrain/terrain_constants.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace effect_test {
namespace {

// A flat terrain of 33 x 33 points (32 x 32 cells of 2 x 2 world units, heights 0) with its decal
// set; kinds 0..2 as the terrain's create routine sets them (half sizes 4.5, 20 and 6).
class Decals : public terrain_test::TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    math_test::MathTest::plant_constants();
    terrain_ = load(terrain_test::flat(33, 0), 8, 0, 0);
    ASSERT_NE(terrain_, 0u);
    set_ = grid(terrain_).dcm;
    ASSERT_NE(set_, 0u);
    clock(1000);
  }
  void clock(uint32_t ms) { guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, ms); }
  DecalSet& set() { return guest_ref<DecalSet>(resource_record(set_)); }
  DecalKind& kind(int32_t i) { return decal_kind(set(), i); }
  void request(const Vec3& at, int32_t k) {
    GuestStackFrame f;
    const uint32_t p = f.alloc<Vec3>();
    guest_write<Vec3>(p, at);
    decal_queue_request(set_, p, k);
  }
  DecalEntry entry(int32_t k, int32_t slot) {
    return guest_read<DecalEntry>(kind(k).ring + static_cast<uint32_t>(slot) * sizeof(DecalEntry));
  }
  void mark_all_visible() { std::fill(std::begin(grid(terrain_).patch_marks), std::end(grid(terrain_).patch_marks), 1); }
  uint32_t terrain_ = 0, set_ = 0;
};

// A weapon's hit on the terrain queues the decal of its mark in the terrain's set, the first kind
// (0) among them; a mark of -1 queues none.
TEST_F(Decals, AWeaponsHitOnTheTerrainQueuesTheDecalOfItsMark) {
  GuestStackFrame f;
  const uint32_t point = f.alloc<Vec3>(), normal = f.alloc<Vec3>();
  guest_write<Vec3>(normal, Vec3{0, 1, 0});
  const struct {
    int32_t mark;
    int32_t queued;
  } cases[] = {{0, 1}, {2, 1}, {-1, 0}};
  float x = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    const int32_t before = set().request_count;
    guest_write<Vec3>(point, Vec3{x, 0, 12});
    x += 15;
    EXPECT_EQ(weapon_surface_impact(terrain_, point, normal, 0, c.mark, false), 0u);
    ASSERT_EQ(set().request_count, before + c.queued);
    if (c.queued) {
      const DecalRequest r =
          guest_read<DecalRequest>(set().requests + static_cast<uint32_t>(before) * sizeof(DecalRequest));
      EXPECT_EQ(r.kind, c.mark);
      EXPECT_EQ(r.position.x, x - 15);
    }
  }
}

TEST_F(Decals, RequestsOfAKindAreSpacedForAQuarterSecond) {
  EXPECT_EQ(kind(1).half_size, 20.0f);
  EXPECT_EQ(kind(1).fade_in, 1000);
  request({30, 0, 30}, 0);
  clock(1100);
  request({30, 0, 30}, 0);  // refused: 100 ms later at the same place
  request({30, 0, 30}, 2);  // another kind is queued
  EXPECT_EQ(set().request_count, 2);
  clock(1350);
  request({30, 0, 30}, 0);  // 350 ms after the first: accepted, and the first's entry freed
  EXPECT_EQ(set().request_count, 3);
  // Exactly the spacing radius (K_BOX_SCALE x 4.5) away is far enough; just inside it is not.
  request({30 + K_BOX_SCALE() * 4.5f, 0, 30}, 0);
  request({30, 0, 30 + 2.0f}, 0);
  EXPECT_EQ(set().request_count, 4);
  LogCapture log;
  request({60, 0, 60}, 8);  // the set holds eight kinds
  EXPECT_TRUE(log.contains("kind 8"));
  EXPECT_EQ(set().request_count, 4);
  // A reset forgets the recent requests: the same place is accepted again at once.
  decal_set_reset(set_, terrain_);
  request({30, -3, 30}, 0);
  EXPECT_EQ(set().request_count, 1);
  request({30, -1, 30}, 0);  // 2 above it: inside the spacing radius
  EXPECT_EQ(set().request_count, 1);
}

TEST_F(Decals, FullQueuesAndFullRecentListsRefuse) {
  for (int i = 0; i < 17; ++i) request({10.0f * i, 0, 0}, 2);
  EXPECT_EQ(set().request_count, 16);
  int remembered = 0;
  for (int32_t i = 0; i < set().recent_capacity; ++i)
    remembered += guest_read<RecentDecalRequest>(set().recent + 20u * i).stamp != 0;
  EXPECT_EQ(remembered, 16) << "the 17th was dropped before its spacing test";
  // 48 recent entries of kind 0 refuse kind 1 however old they are, until kind 0 is tested.
  decal_set_reset(set_, terrain_);
  DecalSet& s = set();
  // The reset empties the queue: every waiting request is cleared, the last as the first.
  EXPECT_EQ(s.request_count, 0);
  const std::vector<uint8_t> cleared(sizeof(DecalRequest) * static_cast<size_t>(s.request_capacity), 0);
  EXPECT_EQ(std::memcmp(g2h(s.requests), cleared.data(), cleared.size()), 0);
  for (int32_t i = 0; i < 48; ++i) guest_write<RecentDecalRequest>(s.recent + 20u * i, {{100.0f * i, 0, 0}, 0, 1000});
  clock(9000);
  EXPECT_EQ(decal_spacing_test(set_, {5000, 0, 5000}, 1), 0u);
  EXPECT_EQ(decal_spacing_test(set_, {5000, 0, 5000}, 0), 1u);  // frees them on its way
  EXPECT_EQ(decal_spacing_test(set_, {5000, 0, 6000}, 1), 1u);
  EXPECT_EQ(decal_spacing_test(0, {5000, 0, 7000}, 1), 0u) << "no set, no room";
  // A request accepted at clock 0 carries stamp 0: it is not remembered.
  decal_set_reset(set_, terrain_);
  clock(0);
  EXPECT_EQ(decal_spacing_test(set_, {1, 0, 1}, 0), 1u);
  EXPECT_EQ(decal_spacing_test(set_, {1, 0, 1}, 0), 1u);
}

// A set missing its buffers (none of its tables made) is reset without writing through any of
// them: the guest's first page, where a table at 0 would be cleared, keeps its bytes.
TEST_F(Decals, AResetWritesNothingThroughTablesThatWereNeverMade) {
  DecalSet& s = set();
  const DecalSet kept = s;
  s.recent = s.triangles = s.requests = s.kinds = 0;
  using Page = std::array<uint8_t, 4096>;
  const Page page0 = guest_read<Page>(0);
  Page marked;
  marked.fill(0xA5);
  guest_write<Page>(0, marked);
  decal_set_reset(set_, terrain_);
  EXPECT_TRUE(guest_read<Page>(0) == marked);
  EXPECT_EQ(set().request_count, 0);
  EXPECT_EQ(set().request_capacity, 16);
  guest_write<Page>(0, page0);
  set() = kept;
}

// A reset clears every kind's ring of its 100 entries and nothing after it.
TEST_F(Decals, AResetClearsTheRingsAndNothingPastThem) {
  const uint32_t ring = kind(1).ring;
  const uint32_t mine = crt_calloc(DECAL_RING + 1, sizeof(DecalEntry));
  ASSERT_NE(mine, 0u);
  for (int32_t i = 0; i <= DECAL_RING; ++i) guest_write<DecalEntry>(mine + 16u * i, {i + 1, 2, 3, 4});
  kind(1).ring = mine;
  kind(1).ring_count = 5;
  decal_set_reset(set_, terrain_);
  EXPECT_EQ(kind(1).ring_count, 0);
  for (int32_t i = 0; i < DECAL_RING; ++i) EXPECT_EQ(guest_read<DecalEntry>(mine + 16u * i).created, 0) << i;
  EXPECT_EQ(guest_read<DecalEntry>(mine + 16u * DECAL_RING).created, DECAL_RING + 1) << "past the ring";
  kind(1).ring = ring;
  crt_free(mine);
}

// A set without its recent list remembers no request, so its spacing test refuses every one; a
// zeroed guest page 0 (free entries, were the list read there) is left as it was.
// The spacing test walks the recent list and nothing past it: a fresh entry of the same kind at
// the same place, planted just past the list's end, neither refuses the request nor is freed when
// it has aged, and the accepted request is remembered inside the list.
TEST_F(Decals, TheSpacingTestReadsNothingPastItsRecentList) {
  const uint32_t kept = set().recent;
  const int32_t n = set().recent_capacity;
  const uint32_t mine = crt_calloc(static_cast<uint32_t>(n) + 1, sizeof(RecentDecalRequest));
  ASSERT_NE(mine, 0u);
  const uint32_t past = mine + static_cast<uint32_t>(n) * sizeof(RecentDecalRequest);
  guest_write<RecentDecalRequest>(past, {{40, 0, 40}, 2, 1000});
  set().recent = mine;
  clock(1100);
  EXPECT_EQ(decal_spacing_test(set_, {40, 0, 40}, 2), 1u) << "100 ms after an entry past the list";
  EXPECT_EQ(guest_read<RecentDecalRequest>(mine).stamp, 1100u);
  clock(5000);
  EXPECT_EQ(decal_spacing_test(set_, {80, 0, 80}, 2), 1u);
  const RecentDecalRequest after = guest_read<RecentDecalRequest>(past);
  EXPECT_EQ(after.stamp, 1000u) << "an aged entry past the list is not freed";
  EXPECT_EQ(after.kind, 2);
  set().recent = kept;
  crt_free(mine);
}

// A set whose kind table was never made is updated without writing through it: the guest's
// first page, where kind 0's counts would be cleared, keeps its bytes.
TEST_F(Decals, AnUpdateWritesNothingThroughAKindTableThatWasNeverMade) {
  const uint32_t kinds = set().kinds;
  ASSERT_GT(set().kind_count, 0);
  set().kinds = 0;
  fill_low_guest_page();
  decal_set_update(set_);
  EXPECT_TRUE(low_guest_page_kept());
  set().kinds = kinds;
}

// The pass's walk of the rings reads no kind through a table never made either: a copy of a kind
// with a decal in view planted where the missing table would start is left as it was.
TEST_F(Decals, AnUpdateShowsNoDecalThroughAKindTableThatWasNeverMade) {
  request({31, 0, 31}, 0);
  mark_all_visible();
  decal_set_update(set_);
  ASSERT_EQ(kind(0).visible_count, 1);
  const uint32_t kinds = set().kinds;
  std::memcpy(g2h(0), g2h(kinds), sizeof(DecalKind));
  const std::vector<uint8_t> planted(g2h(0), g2h(0) + LOW_PAGE_SIZE);
  set().kinds = 0;
  decal_set_update(set_);
  EXPECT_EQ(std::memcmp(g2h(0), planted.data(), LOW_PAGE_SIZE), 0);
  set().kinds = kinds;
  fill_low_guest_page();
}

TEST_F(Decals, ASetWithoutARecentListQueuesNoRequest) {
  const uint32_t recent = set().recent;
  set().recent = 0;
  const uint32_t listed = DECAL_RECENT * sizeof(RecentDecalRequest);
  std::memset(g2h(0), 0, listed);
  EXPECT_EQ(decal_spacing_test(set_, {30, 0, 30}, 0), 0u);
  request({40, 0, 40}, 1);
  EXPECT_EQ(set().request_count, 0);
  const std::vector<uint8_t> zero(listed, 0);
  EXPECT_EQ(std::memcmp(g2h(0), zero.data(), listed), 0);
  fill_low_guest_page();
  set().recent = recent;
}

// Without a terrain the pass makes no decal of its requests and shows none of the decals made,
// and a kind without a visible list shows nothing (nothing is written where the list would be).
TEST_F(Decals, WithoutATerrainOrAVisibleListAPassShowsNothing) {
  request({31, 0, 31}, 0);
  request({40, 0, 40}, 2);
  mark_all_visible();
  decal_set_update(set_);
  ASSERT_EQ(kind(0).visible_count, 1);
  ASSERT_EQ(kind(2).visible_count, 1);
  // A kind without its list: the other kind still shows its decal.
  const uint32_t list = kind(0).visible_list;
  kind(0).visible_list = 0;
  ASSERT_TRUE(low_guest_page_kept(64));
  decal_set_update(set_);
  EXPECT_TRUE(low_guest_page_kept(64));
  EXPECT_EQ(kind(0).visible_count, 0);
  EXPECT_EQ(kind(2).visible_count, 1);
  kind(0).visible_list = list;
  // The set without a terrain: its request is dropped and nothing shows.
  const uint32_t terrain = set().terrain;
  set().terrain = 0;
  clock(2000);
  request({50, 0, 50}, 0);
  decal_set_update(set_);
  EXPECT_EQ(set().request_count, 0);
  EXPECT_EQ(kind(0).ring_count, 1);
  EXPECT_EQ(kind(0).visible_count, 0);
  EXPECT_EQ(kind(2).visible_count, 0);
  set().terrain = terrain;
}

// A kind whose ring holds no entries (no ring, or a ring of no capacity) makes no decal of its
// requests and shows none; the other kinds' requests in the same pass are made and shown.
TEST_F(Decals, AKindWithoutRoomInItsRingMakesNoDecal) {
  const DecalKind k0 = kind(0), k2 = kind(2);
  kind(0).ring_capacity = 0;
  kind(2).ring = 0;
  request({31, 0, 31}, 0);
  request({33, 0, 33}, 1);
  request({40, 0, 40}, 2);
  mark_all_visible();
  decal_set_update(set_);
  EXPECT_EQ(set().request_count, 0);
  EXPECT_EQ(kind(0).ring_count, 0);
  EXPECT_EQ(kind(0).visible_count, 0);
  EXPECT_EQ(kind(2).ring_count, 0);
  EXPECT_EQ(kind(2).visible_count, 0);
  EXPECT_EQ(kind(1).ring_count, 1);
  EXPECT_EQ(kind(1).visible_count, 1);
  // A reset clears only the rings that exist: nothing is written where the missing ring would be.
  ASSERT_TRUE(low_guest_page_kept());
  decal_set_reset(set_, terrain_);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(kind(1).ring_count, 0);
  kind(0) = k0;
  kind(2) = k2;
}

TEST_F(Decals, APassMakesDecalsOnTheCellsUnderTheirSquare) {
  // Kind 0: half size 4.5 about (31, 0, 31): grid 13.25 .. 17.75, cells 13 to 17 on both axes.
  request({31, 0, 31}, 0);
  // A request left in the queue past its count (kind 2 at (45, 0, 45)) is not read.
  guest_write<DecalRequest>(set().requests + sizeof(DecalRequest), {{45, 0, 45}, 2, 0});
  mark_all_visible();
  decal_set_update(set_);
  EXPECT_EQ(set().request_count, 0);
  EXPECT_EQ(kind(2).ring_count, 0);
  ASSERT_EQ(kind(0).ring_count, 1);
  const DecalEntry e = entry(0, 0);
  EXPECT_EQ(e.created, 1000);
  EXPECT_EQ(e.block, ((15 >> 2) << grid(terrain_).patch_shift) + (15 >> 2));
  EXPECT_EQ(e.first_triangle, 0);
  EXPECT_GT(e.triangle_count, 0);
  EXPECT_EQ(set().triangle_count, e.triangle_count);
  EXPECT_EQ(kind(0).visible_count, 1);
  EXPECT_EQ(kind(0).visible_vertex_count, 3 * e.triangle_count);
  // Every vertex lies inside the square (within the clip's band), one unit above the ground, and
  // maps into 0..1 of the texture.
  for (int32_t t = 0; t < e.triangle_count; ++t) {
    const DecalTriangle tri = guest_read<DecalTriangle>(set().triangles + 60u * t);
    for (int v = 0; v < 3; ++v) {
      EXPECT_NEAR(tri.position[v].y, 1.0f, 1e-6);
      EXPECT_LE(std::fabs(tri.position[v].x - 31), 4.5f + 1e-3f);
      EXPECT_LE(std::fabs(tri.position[v].z - 31), 4.5f + 1e-3f);
      EXPECT_GE(tri.uv[v][0], -1e-4f);
      EXPECT_LE(tri.uv[v][1], 1.0f + 1e-4f);
    }
  }
  // The square's area is covered: 9 x 9 world units.
  double area = 0;
  for (int32_t t = 0; t < e.triangle_count; ++t) {
    const DecalTriangle tri = guest_read<DecalTriangle>(set().triangles + 60u * t);
    const double ax = tri.position[1].x - tri.position[0].x, az = tri.position[1].z - tri.position[0].z;
    const double bx = tri.position[2].x - tri.position[0].x, bz = tri.position[2].z - tri.position[0].z;
    area += std::fabs(ax * bz - az * bx) / 2;
  }
  EXPECT_NEAR(area, 81.0, 1e-2);
  // A block out of view lists nothing; a pass without requests only expires and lists.
  std::fill(std::begin(grid(terrain_).patch_marks), std::end(grid(terrain_).patch_marks), 0);
  decal_set_update(set_);
  EXPECT_EQ(kind(0).visible_count, 0);
  EXPECT_EQ(kind(0).visible_vertex_count, 0);
  EXPECT_EQ(kind(0).ring_count, 1);
  // A decal centred in the first block (grid 3.5: cell 3) is listed when only that block is in view.
  request({7, 0, 7}, 0);
  grid(terrain_).patch_marks[0] = 1;
  decal_set_update(set_);
  ASSERT_EQ(kind(0).ring_count, 2);
  EXPECT_EQ(entry(0, 1).block, 0);
  EXPECT_EQ(kind(0).visible_count, 1);
  EXPECT_EQ(kind(0).visible_vertex_count, 3 * entry(0, 1).triangle_count);
  // A block word outside the map is never in view, even with every block and the byte after the
  // marks set: only the first decal is listed.
  mark_all_visible();
  TerrainGrid& g = grid(terrain_);
  const uint8_t after = g.node_bounds[0];
  g.node_bounds[0] = 1;
  for (const int32_t block : {TERRAIN_MAX_PATCHES, -1}) {
    SCOPED_TRACE(block);
    guest_ref<DecalEntry>(kind(0).ring + sizeof(DecalEntry)).block = block;
    decal_set_update(set_);
    EXPECT_EQ(kind(0).visible_count, 1);
    EXPECT_EQ(kind(0).visible_vertex_count, 3 * entry(0, 0).triangle_count);
  }
  g.node_bounds[0] = after;
}

// A pass making one decal with each of its stack blocks refused in turn stores nothing at guest 0:
// a decal whose projection or side planes find no room is not made, and a triangle whose blocks
// find none is left out; with nothing refused the decal is whole.
TEST_F(Decals, APassWithEachStackBlockRefusedStoresNothingAtGuestZero) {
  mark_all_visible();
  uint32_t blocks = 0, short_runs = 0;
  int32_t whole = 0;
  for (uint32_t nth = 0; nth <= blocks; ++nth) {
    SCOPED_TRACE(nth);
    decal_set_reset(set_, terrain_);
    request({31, 0, 31}, 0);
    fill_low_guest_page();
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      decal_set_update(set_);
      if (nth == 0) blocks = fail.seen();
    }
    EXPECT_TRUE(low_guest_page_kept());
    const int32_t made = kind(0).ring_count ? entry(0, 0).triangle_count : 0;
    if (nth == 0) {
      whole = made;
      EXPECT_GT(whole, 0);
    }
    EXPECT_LE(made, whole);
    short_runs += made < whole;
  }
  EXPECT_GT(short_runs, 0u);
}

TEST_F(Decals, SquaresReachingTheOuterCellsMakeNoDecal) {
  request({5, 0, 31}, 0);   // grid 0.25 .. 4.75: reaches cell 0
  request({31, 0, 59}, 2);  // grid 12.5 .. 32.5 along z: beyond cell 30
  request({12, 0, 31}, 1);  // kind 1: half size 20 reaches below 0
  decal_set_update(set_);
  EXPECT_EQ(set().request_count, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(kind(k).ring_count, 0) << k;
  // Squares that end on the last inner cell (grid 27.25 .. 31.75: cell 31 of 33 points) are made,
  // along either axis; each decal's triangles follow the ones before it.
  EXPECT_EQ(grid(terrain_).rows, 33);
  request({31, 0, 59}, 0);
  request({59, 0, 31}, 0);
  mark_all_visible();
  decal_set_update(set_);
  ASSERT_EQ(kind(0).ring_count, 2);
  EXPECT_EQ(entry(0, 0).first_triangle, 0);
  EXPECT_GT(entry(0, 0).triangle_count, 0);
  EXPECT_EQ(entry(0, 1).first_triangle, entry(0, 0).triangle_count);
}

TEST_F(Decals, DecalsExpireByTheirKindsLifetimeAndFullRingsReplaceTheOldest) {
  request({31, 0, 31}, 0);
  decal_set_update(set_);
  clock(1000 + 10000);
  decal_set_update(set_);
  EXPECT_EQ(kind(0).ring_count, 1) << "10000 ms old is not older than its lifetime";
  clock(1000 + 10001);
  decal_set_update(set_);
  EXPECT_EQ(kind(0).ring_count, 0);
  // 101 decals of one kind (one a pass, spaced apart): the ring keeps 100 and the start moves on
  // (from slot 1, where the expired decal left it).
  mark_all_visible();
  kind(0).lifetime = 1000000;
  for (int i = 0; i < 101; ++i) {
    clock(20000 + 300 * i);
    request({31, 0, 31}, 0);
    decal_set_update(set_);
  }
  EXPECT_EQ(kind(0).ring_count, 100);
  EXPECT_EQ(kind(0).ring_start, 2);
  // The visible list names ring slots in ring order, from the oldest.
  EXPECT_EQ(guest_read<uint16_t>(kind(0).visible_list), 2u);
  EXPECT_EQ(guest_read<uint16_t>(kind(0).visible_list + 2 * 99), 1u);
  // A reset removes every decal and request and keeps the kinds.
  decal_set_reset(set_, terrain_);
  EXPECT_EQ(kind(0).ring_count, 0);
  EXPECT_EQ(set().triangle_count, 0);
  EXPECT_EQ(kind(1).half_size, 20.0f);
  EXPECT_EQ(kind(0).lifetime, 1000000);
}

// ---------------------------------------------------------------- geometry
TEST_F(Decals, CellTrianglesShareTheirDiagonalAndFaceDownOnFlatGround) {
  Vec3 a[3], b[3];
  terrain_cell_triangles(terrain_, 3, 4, a, b);
  // World = grid x 2 (the terrain's cell size), origin 0.
  EXPECT_EQ(a[0].x, 6.0f);
  EXPECT_EQ(a[0].z, 10.0f);
  EXPECT_EQ(a[1].x, 8.0f);
  EXPECT_EQ(a[1].z, 8.0f);
  EXPECT_EQ(a[2].x, 6.0f);
  EXPECT_EQ(b[1].x, 8.0f);
  EXPECT_EQ(b[1].z, 10.0f);
  Vec3 n{};
  terrain_mean_normal(n, terrain_, 2, 2, 4, 3);  // 3 x 2 cells, 12 triangles
  EXPECT_FLOAT_EQ(n.y, -1.0f);
  terrain_mean_normal(n, terrain_, 5, 5, 4, 5);  // no cell: left at zero
  EXPECT_EQ(n.y, 0.0f);
}

// On a slope each corner takes its own height byte (its neighbours' all differ), and the mean
// normal of cells on the one plane is that plane's downward normal.
TEST_F(Decals, CellTrianglesTakeEachCornersHeightAndTheMeanNormalTheSlope) {
  TerrainGrid& g = grid(terrain_);
  const auto height = [](int32_t c, int32_t r) { return static_cast<uint8_t>(2 * c + 3 * r + 1); };
  for (int32_t r = 2; r <= 6; ++r)
    for (int32_t c = 1; c <= 5; ++c) g.height_map[r * g.columns + c] = height(c, r);
  Vec3 a[3], b[3];
  terrain_cell_triangles(terrain_, 3, 4, a, b);
  const auto corner = [&](int32_t c, int32_t r) {
    Vec3 w{};
    terrain_grid_to_world(terrain_, {float(c), float(height(c, r)), float(r)}, w);
    return w;
  };
  const Vec3 want_a[3] = {corner(3, 5), corner(4, 4), corner(3, 4)}, want_b[3] = {corner(3, 5), corner(4, 5), corner(4, 4)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].x, want_a[i].x);
    EXPECT_EQ(a[i].y, want_a[i].y);
    EXPECT_EQ(a[i].z, want_a[i].z);
    EXPECT_EQ(b[i].x, want_b[i].x);
    EXPECT_EQ(b[i].y, want_b[i].y);
    EXPECT_EQ(b[i].z, want_b[i].z);
  }
  const Vec3 k = terrain_k::GRID_TO_WORLD_SCALE;
  const double slope[3] = {2.0 * k.y / k.x, -1.0, 3.0 * k.y / k.z};
  const double len = std::sqrt(slope[0] * slope[0] + slope[1] * slope[1] + slope[2] * slope[2]);
  Vec3 n{};
  terrain_mean_normal(n, terrain_, 2, 2, 4, 3);
  EXPECT_NEAR(n.x, slope[0] / len, 1e-5);
  EXPECT_NEAR(n.y, slope[1] / len, 1e-5);
  EXPECT_NEAR(n.z, slope[2] / len, 1e-5);
  // The rectangle takes its last column and row: one cell, and a row of two, give the slope too.
  for (const int32_t x1 : {3, 4}) {
    SCOPED_TRACE(x1);
    n = {};
    terrain_mean_normal(n, terrain_, 3, 4, x1, 4);
    EXPECT_NEAR(n.x, slope[0] / len, 1e-5);
    EXPECT_NEAR(n.y, slope[1] / len, 1e-5);
    EXPECT_NEAR(n.z, slope[2] / len, 1e-5);
  }
}

TEST_F(Decals, TheClipKeepsInsideCutsAndDropsOutside) {
  float planes[4][4];
  decal_side_planes(planes, {0, 0, 0}, {0, 1, 0}, 1.0f);
  for (const auto& p : planes) EXPECT_NEAR(-p[3], 1.0f, 1e-6) << "the centre lies 1 inside each side";
  Vec3 out[8];
  const Vec3 inside[3] = {{0.1f, 0, 0.1f}, {0.2f, 0, 0.1f}, {0.1f, 0, 0.2f}};
  ASSERT_EQ(clip_polygon_to_planes(3, inside, 8, out, 4, planes), 3);
  EXPECT_EQ(out[1].x, 0.2f);
  const Vec3 outside[3] = {{5, 0, 0}, {6, 0, 0}, {5, 0, 1}};
  EXPECT_EQ(clip_polygon_to_planes(3, outside, 8, out, 4, planes), 0);
  const Vec3 big[3] = {{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}};  // cut by all four sides
  const int32_t n = clip_polygon_to_planes(3, big, 8, out, 4, planes);
  EXPECT_GE(n, 4);
  EXPECT_LE(n, 7);
  EXPECT_EQ(clip_polygon_to_planes(3, big, 2, out, 4, planes), 2) << "no more points than the room";
  for (const int32_t room : {0, -3})
    EXPECT_EQ(clip_polygon_to_planes(3, inside, room, out, 4, planes), 0) << "no room keeps no points: " << room;
  EXPECT_EQ(clip_polygon_to_planes(3, inside, 8, out, 0, planes), 3);
}

// A polygon as large as the work buffer whose four corners each poke just past one side: every
// cut trades one point for two, and the work polygon keeps no more points than it holds however
// much room the caller gives, all of them on or inside the square.
TEST_F(Decals, TheClipKeepsNoMorePointsThanItsWorkPolygon) {
  float planes[4][4];
  decal_side_planes(planes, {3, 0, -2}, {0, 1, 0}, 1.0f);
  constexpr int32_t kPoints = effect_k::DECAL_CLIP_WORK_POINTS;
  Vec3 ring[kPoints];
  for (int32_t i = 0; i < kPoints; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kPoints;
    ring[i] = {3.0f + 1.05f * static_cast<float>(std::cos(a)), 0, -2.0f + 1.05f * static_cast<float>(std::sin(a))};
  }
  Vec3 out[2 * kPoints];
  const int32_t n = clip_polygon_to_planes(kPoints, ring, 2 * kPoints, out, 4, planes);
  EXPECT_EQ(n, kPoints);
  for (int32_t i = 0; i < std::min(n, 2 * kPoints); ++i) {
    EXPECT_LE(std::fabs(out[i].x - 3.0f), 1.0f + 1e-5f) << i;
    EXPECT_LE(std::fabs(out[i].z + 2.0f), 1.0f + 1e-5f) << i;
  }
}

// The four sides of a slanted square off the origin stand along its direction, each half the
// size from the centre, in two opposite pairs.
TEST_F(Decals, TheSidePlanesOfASlantedSquareStandAlongItsDirection) {
  float planes[4][4];
  const Vec3 c{3, -2, 5}, d{1.0f / 3, 2.0f / 3, 2.0f / 3};
  decal_side_planes(planes, c, d, 1.5f);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const float* p = planes[k];
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5);
    EXPECT_NEAR(p[0] * d.x + p[1] * d.y + p[2] * d.z, 0.0f, 1e-5);
    EXPECT_NEAR(p[0] * c.x + p[1] * c.y + p[2] * c.z - p[3], 1.5f, 1e-4);
    const float* q = planes[(k + 2) % 4];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], -q[i], 1e-5) << i;
  }
}

// An edge is cut when one end lies at or past the crossing distance and the other at or below the
// inside distance, the edges of the band included (the band widened to +-0.5 to show them).
TEST_F(Decals, TheClipCutsEdgesThatEndOnTheBandsEdges) {
  ScopedChosenValue<float> inside(K_BAND_LOW, -0.5f), crossing(K_STREAK_MIN, 0.5f);
  const float plane[1][4] = {{1, 0, 0, 0}};  // distance = x
  struct Case {
    Vec3 p[3];
    int32_t points;
  } cases[] = {
      {{{2, 0, 0}, {-0.5f, 0, 0}, {2, 0, 1}}, 5},  // the middle point on the inside edge: kept, both edges cut
      {{{-1, 0, 0}, {0.5f, 0, 0}, {-1, 0, 1}}, 3},  // the middle point on the crossing edge: both edges cut
      {{{2, 0, 0}, {-0.4f, 0, 0}, {2, 0, 1}}, 3},  // inside the band: kept, no cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    Vec3 out[8];
    EXPECT_EQ(clip_polygon_to_planes(3, c.p, 8, out, 1, plane), c.points);
  }
}

// A point's distance from a plane takes every component of the normal: with a tilted normal
// (0, 0.6, 0.8) the triangle's low corners lie 0.6 inside though their height alone is far below.
TEST_F(Decals, TheClipMeasuresDistancesAlongTheWholeNormal) {
  const float plane[1][4] = {{0, 0.6f, 0.8f, 0}};
  const Vec3 in[3] = {{0, -5, 4.5f}, {1, -5, 4.5f}, {0, 5, 0}};
  Vec3 out[8];
  ASSERT_EQ(clip_polygon_to_planes(3, in, 8, out, 1, plane), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].x, in[i].x);
    EXPECT_EQ(out[i].y, in[i].y);
    EXPECT_EQ(out[i].z, in[i].z);
  }
}

TEST_F(Decals, TheProjectionMapsTheSquareOntoTheTexture) {
  Mat4 m{};
  const Vec3 c{10, 3, 20};
  decal_projection_matrix(m, c, {0, 1, 0}, 2.0f);
  const auto project = [&](const Vec3& p) {
    return Vec3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
  };
  EXPECT_NEAR(project(c).x, 0.0f, 1e-6);
  EXPECT_NEAR(project(c).z, 0.0f, 1e-6);
  // Corner Q0 = c + s (X + Y) of the direction frame maps to x' = 1, z' = -1.
  GuestStackFrame f;
  const uint32_t frame = f.alloc<Mat3>(), dir = f.alloc<Vec3>();
  guest_write<Vec3>(dir, {0, 1, 0});
  mat3_from_direction(frame, dir);
  const Mat3 fm = guest_read<Mat3>(frame);
  const Vec3 q0{c.x + 2 * (fm.m[0][0] + fm.m[0][1]), c.y + 2 * (fm.m[1][0] + fm.m[1][1]),
                c.z + 2 * (fm.m[2][0] + fm.m[2][1])};
  EXPECT_NEAR(project(q0).x, 1.0f, 1e-5);
  EXPECT_NEAR(project(q0).z, -1.0f, 1e-5);
  // A point off the square along the direction keeps the texture place of its foot: the
  // direction maps to y' alone, scaled as the square is.
  for (const float h : {3.0f, -0.5f}) {
    const Vec3 off{q0.x, q0.y + h, q0.z};
    EXPECT_NEAR(project(off).x, 1.0f, 1e-5) << h;
    EXPECT_NEAR(project(off).z, -1.0f, 1e-5) << h;
    EXPECT_NEAR(std::fabs(project(off).y), std::fabs(h) / 2, 1e-5) << h;
  }
  // The fan of a polygon: n - 2 triangles around its first point, written into the ring.
  const float y = c.y - 1;
  const Vec3 square[4] = {{c.x, y, c.z}, {c.x + 1, y, c.z}, {c.x + 1, y, c.z + 1}, {c.x, y, c.z + 1}};
  const int32_t before = set().triangle_count;
  EXPECT_EQ(decal_add_polygon(resource_record(set_), 4, square, m), 2);
  EXPECT_EQ(set().triangle_count, before + 2);
  const DecalTriangle t = guest_read<DecalTriangle>(set().triangles + 60u * static_cast<uint32_t>(before));
  EXPECT_EQ(t.position[0].y, c.y);  // raised by one
  EXPECT_NEAR(t.uv[0][0], K_BOX_SCALE(), 1e-6) << "the raised centre maps to the texture's middle";
  EXPECT_NEAR(t.uv[0][1], K_BOX_SCALE(), 1e-6);
  // Fewer than three points write nothing and return n - 2; so does a ring without room.
  for (const int32_t n : {2, 1, 0}) {
    EXPECT_EQ(decal_add_polygon(resource_record(set_), n, square, m), n - 2) << n;
    EXPECT_EQ(set().triangle_count, before + 2) << n;
  }
  const int32_t capacity = set().triangle_capacity;
  set().triangle_capacity = 0;
  EXPECT_EQ(decal_add_polygon(resource_record(set_), 4, square, m), 0);
  EXPECT_EQ(set().triangle_count, before + 2);
  set().triangle_capacity = capacity;
}

// A handle that names no decal set (0, or a record of another type) is ignored by every entry
// point: nothing is written through a null record, no kind is reported, the real set is unchanged.
TEST_F(Decals, AHandleOfNoSetIsIgnored) {
  std::vector<uint8_t> low(sizeof(DecalSet) + 64, 0);
  std::memcpy(g2h(0), low.data(), low.size());
  const DecalSet before = set();
  const DecalKind kind0 = kind(0);
  LogCapture log;
  for (const uint32_t handle : {0u, terrain_}) {
    SCOPED_TRACE(handle);
    decal_set_attach_terrain(handle, 0x1234);
    decal_kind_set(handle, 0, 0x00FF00, 5, 6, 7, 3.0f);
    decal_kind_set_texture(handle, 0, 0);
    decal_set_reset(handle, 0x1234);
    {
      GuestStackFrame f;
      const uint32_t at = f.alloc<Vec3>();
      guest_write<Vec3>(at, Vec3{30, 0, 30});
      decal_queue_request(handle, at, 0);
    }
    EXPECT_EQ(decal_spacing_test(handle, Vec3{50, 0, 50}, 0), 0u);
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(set().terrain, before.terrain);
  EXPECT_EQ(set().request_count, before.request_count);
  EXPECT_EQ(kind(0).colour, kind0.colour);
  EXPECT_EQ(kind(0).half_size, kind0.half_size);
  fill_low_guest_page();
}

// A kind takes its texture with a reference of its own (the terrain sets the three kinds' mark
// textures so); an index outside the set's kinds is reported once and changes no kind and no
// reference count, for the texture and for the other settings alike.
TEST_F(Decals, AKindTakesItsTextureWithAReferenceAndAnIndexPastTheKindsIsReported) {
  // Two records of another set stand in for textures: the kind keeps any handle, and counts it.
  const uint32_t tex[2] = {alloc_resource_slot(DCM_TYPE), alloc_resource_slot(DCM_TYPE)};
  ASSERT_NE(tex[0], 0u);
  ASSERT_NE(tex[1], 0u);
  const int32_t count = set().kind_count;
  ASSERT_GT(count, 2);
  for (const int32_t k : {0, 1, 2}) {
    const uint32_t t = tex[k == 1];
    const int32_t before = refs(t);
    decal_kind_set_texture(set_, k, t);
    EXPECT_EQ(kind(k).texture, t) << k;
    EXPECT_EQ(refs(t), before + 1) << k;
  }
  for (const int32_t bad : {-1, count}) {
    SCOPED_TRACE(bad);
    const int32_t before = refs(tex[0]);
    LogCapture log;
    decal_kind_set_texture(set_, bad, tex[0]);
    decal_kind_set(set_, bad, 0x00FF00, 5, 6, 7, 3.0f);
    EXPECT_EQ(refs(tex[0]), before);
    for (const int32_t k : {0, 1, 2}) {
      EXPECT_EQ(kind(k).texture, tex[k == 1]) << k;
      EXPECT_NE(kind(k).half_size, 3.0f) << k;
    }
    EXPECT_FALSE(log.lines().empty());
  }
}

TEST_F(Decals, TheTriangleRingOverwritesItsOldest) {
  Mat4 m{};
  decal_projection_matrix(m, {0, 0, 0}, {0, 1, 0}, 1.0f);
  const Vec3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < DECAL_TRIANGLES + 1; ++i) decal_add_polygon(resource_record(set_), 3, tri, m);
  EXPECT_EQ(set().triangle_count, DECAL_TRIANGLES);
  EXPECT_EQ(set().triangle_start, 1);
  // A ring of one keeps the newest triangle.
  set().triangle_capacity = 1;
  set().triangle_start = set().triangle_count = 0;
  const Vec3 other[3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}};
  EXPECT_EQ(decal_add_polygon(resource_record(set_), 3, tri, m), 1);
  EXPECT_EQ(decal_add_polygon(resource_record(set_), 3, other, m), 1);
  EXPECT_EQ(set().triangle_count, 1);
  EXPECT_EQ(set().triangle_start, 0);
  EXPECT_EQ(guest_read<DecalTriangle>(set().triangles).position[1].x, 2.0f);
  // A reset clears the ring's triangles and nothing past them.
  DecalTriangle past{};
  past.position[0].x = 7.0f;
  guest_write<DecalTriangle>(set().triangles + sizeof(DecalTriangle), past);
  decal_set_reset(set_, terrain_);
  EXPECT_EQ(guest_read<DecalTriangle>(set().triangles).position[1].x, 0.0f);
  EXPECT_EQ(guest_read<DecalTriangle>(set().triangles + sizeof(DecalTriangle)).position[0].x, 7.0f);
}

}  // namespace
}  // namespace effect_test
