// The anti-aliasing pass's lookup tables. Every area is the exact share of a pixel cut off by the
// ideal line that the edge pattern stands for: the staircase of pixel edges is replaced by the
// straight line through the middle of its steps, and each pixel blends towards its neighbour by
// the share of it that lies across that line.
#include "renderer/smaa_tables.h"

#include <algorithm>
#include <cmath>

namespace {

struct Point {
  double x, y;
};

// Orthogonal: the line runs from a to b (a.x < b.x) over the edge y = 0; the pixel is the
// column [x0, x0 + 1]. The part of the column under the line below y = 0 belongs to the pixel's
// side (channel 0), above it to the neighbour's side (channel 1); both come from integrating the
// line's height, split where it crosses zero.
SmaaArea line_area(Point a, Point b, double x0) {
  const double lo = std::max(x0, a.x), hi = std::min(x0 + 1.0, b.x);
  if (hi <= lo) return {0.0, 0.0};
  const double slope = (b.y - a.y) / (b.x - a.x);
  const auto y_at = [&](double x) { return a.y + slope * (x - a.x); };
  double below = 0.0, above = 0.0;
  const auto add = [&](double x1, double x2) {
    const double mean = (y_at(x1) + y_at(x2)) * 0.5 * (x2 - x1);
    (mean < 0 ? below : above) += std::fabs(mean);
  };
  const double y1 = y_at(lo), y2 = y_at(hi);
  if ((y1 < 0 && y2 > 0) || (y1 > 0 && y2 < 0)) {
    const double root = a.x - a.y / slope;
    add(lo, root);
    add(root, hi);
  } else {
    add(lo, hi);
  }
  return {below, above};
}

SmaaArea sum(SmaaArea p, SmaaArea q) { return {p.first + q.first, p.second + q.second}; }
SmaaArea half(SmaaArea p) { return {p.first * 0.5, p.second * 0.5}; }

// U shapes: short ones are rounded (the square root of twice the area, halved, grows faster than
// the area), long ones keep the straight revectorisation.
SmaaArea smooth(double d, SmaaArea a1, SmaaArea a2) {
  const double p = std::clamp(d / SMAA_SMOOTH_DISTANCE, 0.0, 1.0);
  const auto soft = [&](double a) { return std::sqrt(a * 2.0) * 0.5 * (1.0 - p) + a * p; };
  return {soft(a1.first) + soft(a2.first), soft(a1.second) + soft(a2.second)};
}

// Share of the unit square at (px, py) that lies above the line through a and b (a.x < b.x).
double share_above(Point a, Point b, double px, double py) {
  // Clip the square against the half-plane cross(b - a, p - a) >= 0 (points left of a->b, which
  // is above since a.x < b.x) and take the polygon's area.
  const Point square[4] = {{px, py}, {px + 1, py}, {px + 1, py + 1}, {px, py + 1}};
  const auto side = [&](Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  Point poly[8];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const Point p = square[i], q = square[(i + 1) % 4];
    const double sp = side(p), sq = side(q);
    if (sp >= 0) poly[n++] = p;
    if ((sp >= 0) != (sq >= 0)) {
      const double t = sp / (sp - sq);
      poly[n++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
    }
  }
  double twice = 0.0;
  for (int i = 0; i < n; ++i) twice += poly[i].x * poly[(i + 1) % n].y - poly[(i + 1) % n].x * poly[i].y;
  return std::fabs(twice) * 0.5;
}

uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Sub-sample offsets of the bands (band 0 is the plain frame): vertical shift of orthogonal
// lines, and (x, y) shift of diagonal ones (5 of them; the last two diagonal bands stay empty).
constexpr double kOrthoOffsets[7] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};
constexpr double kDiagOffsets[5][2] = {{0.0, 0.0}, {0.25, -0.25}, {-0.25, 0.25}, {0.125, -0.125}, {-0.125, 0.125}};

}  // namespace

uint32_t smaa_ortho_code(bool own_side, bool other_side) { return (own_side ? 3u : 0u) + (other_side ? 1u : 0u); }

SmaaArea smaa_area_ortho(uint32_t pattern, double left, double right, double offset) {
  // The line is d pixels long; an end with a crossing edge on the pixel's side starts half a
  // pixel into the pixel's row (o_own), one on the neighbour's side half a pixel into the other
  // row (o_other); an end without a crossing has no step, so the line meets the edge at the
  // middle of the run.
  const double d = left + right + 1.0;
  const double o_own = -0.5 + offset, o_other = 0.5 + offset;
  const double m = d / 2.0;
  switch (pattern & 15) {
    case 1: return left <= right ? line_area({0, o_own}, {m, 0}, left) : SmaaArea{};
    case 2: return left >= right ? line_area({m, 0}, {d, o_own}, left) : SmaaArea{};
    case 3: return smooth(d, line_area({0, o_own}, {m, 0}, left), line_area({m, 0}, {d, o_own}, left));
    case 4: return left <= right ? line_area({0, o_other}, {m, 0}, left) : SmaaArea{};
    case 8: return left >= right ? line_area({m, 0}, {d, o_other}, left) : SmaaArea{};
    case 12: return smooth(d, line_area({0, o_other}, {m, 0}, left), line_area({m, 0}, {d, o_other}, left));
    case 6:
    case 9: {
      // Z shapes. With a sub-sample offset the pixels at the sides of a long Z may only see an L,
      // so the full Z is blended with the two Ls to keep the two views close.
      const double a = pattern == 6 ? o_other : o_own, b = pattern == 6 ? o_own : o_other;
      const SmaaArea z = line_area({0, a}, {d, b}, left);
      if (offset == 0.0) return z;
      return half(sum(z, sum(line_area({0, a}, {m, 0}, left), line_area({m, 0}, {d, b}, left))));
    }
    // One end crosses on both sides: the other end decides the direction of the Z.
    case 7:
    case 14: return line_area({0, o_other}, {d, o_own}, left);
    case 11:
    case 13: return line_area({0, o_own}, {d, o_other}, left);
    default: return {};  // no crossing (0) or both ends ambiguous (5, 10, 15): nothing to smooth
  }
}

SmaaArea smaa_area_diag(uint32_t near_code, uint32_t far_code, double left, double right, double dx, double dy) {
  // The staircase of a rising diagonal: pixels (1 + k, k) lie below it, (1 + k, 1 + k) above;
  // pixel k's step is the edge between those two. The ideal line starts at (1, 0) (lower option)
  // or (1, 1) (upper) and ends at (1 + d, d) or (1 + d, 1 + d). An end whose code names neither
  // or both options is open: the result is the mean over its two options.
  const double d = left + right + 1.0;
  SmaaArea total{};
  int n = 0;
  for (int lo = 0; lo < 2; ++lo) {
    if ((near_code == 1 && lo == 1) || (near_code == 2 && lo == 0)) continue;
    for (int hi = 0; hi < 2; ++hi) {
      if ((far_code == 1 && hi == 1) || (far_code == 2 && hi == 0)) continue;
      const Point a{1.0 + dx, lo + dy}, b{1.0 + d + dx, d + hi + dy};
      total.first += share_above(a, b, 1.0 + left, left);
      total.second += 1.0 - share_above(a, b, 1.0 + left, 1.0 + left);
      ++n;
    }
  }
  return {total.first / n, total.second / n};
}

std::vector<uint8_t> smaa_build_area_table() {
  std::vector<uint8_t> t(size_t{SMAA_AREA_PITCH} * SMAA_AREA_HEIGHT, 0);
  const auto put = [&](uint32_t x, uint32_t y, SmaaArea a) {
    uint8_t* p = &t[size_t{y} * SMAA_AREA_PITCH + x * 2];
    p[0] = to_byte(a.first);
    p[1] = to_byte(a.second);
  };
  for (uint32_t band = 0; band < 7; ++band) {
    for (uint32_t pattern = 0; pattern < 16; ++pattern) {
      const uint32_t bx = smaa_ortho_code(pattern & 1, pattern & 4), by = smaa_ortho_code(pattern & 2, pattern & 8);
      for (uint32_t j = 0; j < SMAA_ORTHO_SIZE; ++j)
        for (uint32_t i = 0; i < SMAA_ORTHO_SIZE; ++i)
          put(bx * SMAA_ORTHO_SIZE + i, band * SMAA_AREA_BAND + by * SMAA_ORTHO_SIZE + j,
              smaa_area_ortho(pattern, double(i * i), double(j * j), kOrthoOffsets[band]));
    }
    if (band >= 5) continue;
    for (uint32_t fc = 0; fc < 4; ++fc)
      for (uint32_t nc = 0; nc < 4; ++nc)
        for (uint32_t j = 0; j < SMAA_DIAG_SIZE; ++j)
          for (uint32_t i = 0; i < SMAA_DIAG_SIZE; ++i)
            put(SMAA_AREA_BAND + nc * SMAA_DIAG_SIZE + i, band * SMAA_AREA_BAND + fc * SMAA_DIAG_SIZE + j,
                smaa_area_diag(nc, fc, i, j, kDiagOffsets[band][0], kDiagOffsets[band][1]));
  }
  return t;
}

uint32_t smaa_search_step(bool right, bool line_here, bool line_next, bool cross_here, bool cross_next) {
  if (right) {
    // The crossing edge of this column is its left border: it closes the line before it.
    if (cross_here || !line_here) return 3;
    return cross_next || !line_next ? 2 : 1;
  }
  // Searching left, a column's crossing edge is its far border: the line still covers it.
  (void)cross_next;
  if (!line_here) return 3;
  return cross_here || !line_next ? 2 : 1;
}

std::vector<uint8_t> smaa_build_search_table() {
  std::vector<uint8_t> t(size_t{SMAA_SEARCH_WIDTH} * SMAA_SEARCH_HEIGHT, 0);
  // One channel of the fetch, in thirty-seconds, as its four edges (greedy, which is exact for
  // every sum the fetch can produce).
  struct Bits {
    bool here, next, here_other, next_other;
  };
  const auto decode = [](uint32_t v) {
    Bits b{};
    b.here = v >= 21 && (v -= 21, true);
    b.next = v >= 7 && (v -= 7, true);
    b.here_other = v >= 3 && (v -= 3, true);
    b.next_other = v >= 1;
    return b;
  };
  for (uint32_t row = 0; row < SMAA_SEARCH_HEIGHT; ++row) {
    const Bits line = decode(32 - row);
    for (uint32_t col = 0; col < SMAA_SEARCH_WIDTH; ++col) {
      const Bits cross = decode(col % 32);
      const uint32_t s = smaa_search_step(col >= 32, line.here, line.next, cross.here || cross.here_other,
                                          cross.next || cross.next_other);
      t[row * SMAA_SEARCH_WIDTH + col] = uint8_t(s * SMAA_SEARCH_UNIT);
    }
  }
  return t;
}
