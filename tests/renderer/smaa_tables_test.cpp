// The anti-aliasing lookup tables: the areas of known edge patterns, their mirror symmetries, the
// blocks that must stay empty, and the search table checked by running the pass's line search on
// edge rows against the line ends found by walking the row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "renderer/smaa_table_data.h"
#include "renderer/smaa_tables.h"

namespace {

const std::vector<uint8_t>& area_table() {
  static const std::vector<uint8_t> t = smaa_build_area_table();
  return t;
}

// Channel `ch` of the orthogonal texel for `pattern` at square-root distances (i, j), band 0.
uint8_t ortho(uint32_t pattern, uint32_t i, uint32_t j, int ch) {
  const uint32_t x = smaa_ortho_code(pattern & 1, pattern & 4) * SMAA_ORTHO_SIZE + i;
  const uint32_t y = smaa_ortho_code(pattern & 2, pattern & 8) * SMAA_ORTHO_SIZE + j;
  return area_table()[y * SMAA_AREA_PITCH + x * 2 + ch];
}

uint8_t diag(uint32_t near_code, uint32_t far_code, uint32_t i, uint32_t j, int ch, uint32_t band = 0) {
  const uint32_t x = SMAA_AREA_BAND + near_code * SMAA_DIAG_SIZE + i;
  const uint32_t y = band * SMAA_AREA_BAND + far_code * SMAA_DIAG_SIZE + j;
  return area_table()[y * SMAA_AREA_PITCH + x * 2 + ch];
}

TEST(SmaaTables, CompiledTablesAreTheGeneratorsOutput) {
  const std::vector<uint8_t> search = smaa_build_search_table();
  ASSERT_EQ(area_table().size(), sizeof kSmaaAreaTable);
  ASSERT_EQ(search.size(), sizeof kSmaaSearchTable);
  EXPECT_TRUE(std::equal(area_table().begin(), area_table().end(), kSmaaAreaTable));
  EXPECT_TRUE(std::equal(search.begin(), search.end(), kSmaaSearchTable));
}

TEST(SmaaTables, OrthogonalAreasOfKnownPatterns) {
  struct Case {
    uint32_t pattern;
    double left, right;
    double own, other;
  } cases[] = {
      {1, 0, 0, 0.125, 0},        // one-pixel L: the triangle (0,-0.5) (0.5,0) under the edge
      {4, 0, 0, 0, 0.125},        // the same L crossing on the neighbour's side
      {6, 0, 0, 0.125, 0.125},    // one-pixel Z: half a triangle on each side
      {1, 0, 9, 0.45, 0},         // the end pixel of a 10-pixel L: mean height of (0,-0.5)-(5,0)
      {2, 9, 0, 0.45, 0},         // mirrored
      {1, 9, 0, 0, 0},            // an L's far half is left alone
      {9, 2, 2, 0.025, 0.025},    // the middle of a Z crosses the edge: a sliver each side
      {9, 0, 4, 0.4, 0},          // (0,-0.5)-(5,0.5) over [0,1]
      {0, 3, 5, 0, 0},            // no crossing: nothing to blend
      {15, 3, 5, 0, 0},           // crossings everywhere: ambiguous, nothing to blend
  };
  for (const Case& c : cases) {
    const SmaaArea a = smaa_area_ortho(c.pattern, c.left, c.right, 0.0);
    EXPECT_NEAR(a.first, c.own, 1e-9) << "pattern " << c.pattern << " at " << c.left << "," << c.right;
    EXPECT_NEAR(a.second, c.other, 1e-9) << "pattern " << c.pattern << " at " << c.left << "," << c.right;
  }
  // The table stores the distances square-root compressed: texel (1, 3) is left 1, right 9.
  EXPECT_EQ(ortho(1, 0, 3, 0), 115);  // 0.45 x 255
  EXPECT_EQ(ortho(1, 1, 3, 0), 93);   // left 1, right 9: mean height over [1,2] of (0,-0.5)-(5.5,0), 0.3636
}

TEST(SmaaTables, OrthogonalBlocksMirror) {
  // A line read from the other end: left and right swap, and the L and U shapes mirror; a line
  // whose crossings flip to the other side of the edge swaps the two shares.
  for (uint32_t i = 0; i < SMAA_ORTHO_SIZE; ++i)
    for (uint32_t j = 0; j < SMAA_ORTHO_SIZE; ++j)
      for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(testing::Message() << i << "," << j << " channel " << ch);
        EXPECT_EQ(ortho(1, i, j, ch), ortho(2, j, i, ch));
        EXPECT_EQ(ortho(4, i, j, ch), ortho(8, j, i, ch));
        EXPECT_EQ(ortho(3, i, j, ch), ortho(3, j, i, ch));
        EXPECT_EQ(ortho(1, i, j, ch), ortho(4, i, j, 1 - ch));
        EXPECT_EQ(ortho(3, i, j, ch), ortho(12, i, j, 1 - ch));
        EXPECT_EQ(ortho(6, i, j, ch), ortho(9, i, j, 1 - ch));
        EXPECT_EQ(ortho(6, i, j, ch), ortho(6, j, i, 1 - ch));
      }
}

TEST(SmaaTables, EmptyWhereThereIsNothingToBlend) {
  for (uint32_t band = 0; band < 7; ++band)
    for (uint32_t y = 0; y < SMAA_AREA_BAND; ++y)
      for (uint32_t x = 0; x < SMAA_AREA_BAND; ++x) {
        const uint32_t bx = x / SMAA_ORTHO_SIZE, by = y / SMAA_ORTHO_SIZE;
        const bool unused_code = bx == 2 || by == 2;
        const bool no_crossing = bx == 0 && by == 0;
        const bool ambiguous_end = bx == 4 && by == 4;
        if (!unused_code && !no_crossing && !ambiguous_end) continue;
        const uint8_t* p = &area_table()[(band * SMAA_AREA_BAND + y) * SMAA_AREA_PITCH + x * 2];
        ASSERT_EQ(p[0] | p[1], 0) << "band " << band << " texel " << x << "," << y;
      }
  // Diagonal bands past the five offsets are empty; band 0 is not.
  uint32_t set = 0;
  for (uint32_t y = 5 * SMAA_AREA_BAND; y < SMAA_AREA_HEIGHT; ++y)
    for (uint32_t x = SMAA_AREA_BAND; x < SMAA_AREA_WIDTH; ++x) set += area_table()[y * SMAA_AREA_PITCH + x * 2] != 0;
  EXPECT_EQ(set, 0u);
  EXPECT_GT(diag(1, 1, 0, 0, 0), 0);
}

TEST(SmaaTables, DiagonalAreas) {
  for (uint32_t i = 0; i < SMAA_DIAG_SIZE; ++i)
    for (uint32_t j = 0; j < SMAA_DIAG_SIZE; ++j) {
      SCOPED_TRACE(testing::Message() << i << "," << j);
      // Both ends on their lower option: the line runs through the lower pixels' corners and
      // halves each of them, at the ends as in the middle; the upper ones are untouched.
      EXPECT_EQ(diag(1, 1, i, j, 0), 128);
      EXPECT_EQ(diag(1, 1, i, j, 1), 0);
      EXPECT_EQ(diag(2, 2, i, j, 0), 0);
      EXPECT_EQ(diag(2, 2, i, j, 1), 128);
      // Turning the picture half round swaps the ends, the distances and the two shares; the
      // lower option of one end becomes the upper option of the other (shares of one half round
      // either way to the byte).
      const uint32_t swap[4] = {0, 2, 1, 3};
      for (uint32_t n = 0; n < 4; ++n)
        for (uint32_t f = 0; f < 4; ++f)
          for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(diag(n, f, i, j, ch), diag(swap[f], swap[n], j, i, 1 - ch), 1) << n << f << " channel " << ch;
    }
  // An offset line moves the share: shifted right and down, more of each lower pixel lies above.
  EXPECT_NEAR(smaa_area_diag(1, 1, 3, 3, 0.25, -0.25).first, 0.5 + 0.375, 1e-9);
  EXPECT_EQ(diag(1, 1, 3, 3, 0, 1), uint8_t(std::lround(0.875 * 255)));
}

// The pass's line search on one row of edges, run with the table: fetch the four line and
// crossing edges around column c two columns at a time, stop at the first fetch that does not
// show the line continuing without a crossing, and correct the stop position by the table.
struct EdgeRow {
  std::vector<int> line, line_other, cross, cross_other;  // per column
  int at(const std::vector<int>& v, int x) const { return x >= 0 && x < int(v.size()) ? v[x] : 0; }
  bool crossing(int x) const { return at(cross, x) || at(cross_other, x); }
};

int table_search(const EdgeRow& r, const std::vector<uint8_t>& search, int px, bool right) {
  const int dir = right ? 1 : -1;
  int c = right ? px + 1 : px;
  for (;;) {
    const int n = c + dir;
    const int line = 21 * r.at(r.line, c) + 7 * r.at(r.line, n) + 3 * r.at(r.line_other, c) + r.at(r.line_other, n);
    const int cross = 21 * r.at(r.cross, c) + 7 * r.at(r.cross, n) + 3 * r.at(r.cross_other, c) + r.at(r.cross_other, n);
    c += 2 * dir;
    if (line >= 28 && cross == 0) continue;
    const int col = std::min(cross, 31) + (right ? 32 : 0), row = std::min(32 - line, 15);
    return c - dir * int(search[row * SMAA_SEARCH_WIDTH + col] / SMAA_SEARCH_UNIT);
  }
}

TEST(SmaaTables, SearchTableFindsTheLineEnds) {
  const std::vector<uint8_t> search = smaa_build_search_table();
  for (uint8_t v : search) ASSERT_TRUE(v == 64 || v == 128 || v == 192) << int(v);
  std::mt19937 rng(1234);
  uint32_t checked = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    EdgeRow r;
    const int w = 40, density = 2 + trial % 6;  // sparse and dense crossings
    for (auto* v : {&r.line, &r.line_other, &r.cross, &r.cross_other}) v->assign(w, 0);
    for (int x = 4; x < w - 4; ++x) {
      r.line[x] = rng() % 8 != 0;
      r.line_other[x] = rng() % 2;
      r.cross[x] = rng() % (density * 3) == 0;
      r.cross_other[x] = rng() % (density * 3) == 0;
    }
    for (int px = 4; px < w - 4; ++px) {
      if (!r.line[px]) continue;
      // The line through px: it stops where the edge ends or a crossing edge meets it (column x's
      // crossing edge is its left border).
      int left = px, right = px;
      while (!r.crossing(left) && r.at(r.line, left - 1)) --left;
      while (!r.crossing(right + 1) && r.at(r.line, right + 1)) ++right;
      ASSERT_EQ(table_search(r, search, px, false), left) << "trial " << trial << " pixel " << px;
      ASSERT_EQ(table_search(r, search, px, true), right) << "trial " << trial << " pixel " << px;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50000u);
}

}  // namespace
