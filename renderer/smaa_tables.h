// The two lookup tables of the anti-aliasing pass, computed from the geometry of the edge
// patterns (the build runs tools/make_smaa_tables.cpp, which calls these, and compiles its output
// into the renderer).
//
// Area table: 160 x 560 texels of two bytes. The left 80 columns hold the orthogonal patterns,
// the right 80 the diagonal ones; each band of 80 rows is one sub-sample offset (band 0 is the
// plain, unoffset frame, the only one the pass uses).
//   Orthogonal: 5 x 5 blocks of 16 x 16 texels. Block column = code of the crossing edges at the
//   line's left (or top) end, block row = code at its right (or bottom) end; a code is 0 (none),
//   3 (crossing on the pixel's side of the edge), 1 (on the neighbour's side) or 4 (both); block 2
//   is never addressed and stays zero. Inside a block, texel (i, j) holds the areas for the
//   distances i * i to the left end and j * j to the right end (the distances are stored
//   square-root compressed, so that long lines fit).
//   Diagonal: 4 x 4 blocks of 20 x 20 texels, block = (code at the near end, code at the far
//   end), each code 0-3 (bit 0: the end's lower option, bit 1: its upper one; 0 or 3 leave the
//   end open and average both); texel (i, j) = linear distances i and j.
//   Channel 0 is the share of the pixel itself that lies across the ideal line (the pixel takes
//   that much of its neighbour's colour), channel 1 the share of the neighbour across it.
//
// Search table: 64 x 16 bytes read once at the end of each line search. The search fetches edges
// two pixels at a time with a bilinear sample a quarter pixel before the pixel centre and an
// eighth of a pixel towards the neighbour row, so each channel of the fetch is one of 16 sums of
// 21, 7, 3 and 1 thirty-seconds (this column, the next one, the same two in the other row).
// Column = round(32 x crossing channel) (at most 31; 32 reads as 31) plus 32 for the search to the
// right; row = 32 - round(32 x line channel), clamped to 15 (every row past 15 has the line's own
// edge missing). The byte is 64 x s, where s (1-3) is how many pixels the line end lies after the
// position the search stopped at (left search: line end = stop + s; right: stop - s).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

constexpr uint32_t SMAA_AREA_WIDTH = 160;
constexpr uint32_t SMAA_AREA_HEIGHT = 560;
constexpr uint32_t SMAA_AREA_PITCH = SMAA_AREA_WIDTH * 2;
constexpr uint32_t SMAA_AREA_BAND = 80;           // rows per sub-sample offset
constexpr uint32_t SMAA_ORTHO_SIZE = 16;          // texels per orthogonal block side
constexpr uint32_t SMAA_DIAG_SIZE = 20;           // texels per diagonal block side
constexpr uint32_t SMAA_SEARCH_WIDTH = 64;
constexpr uint32_t SMAA_SEARCH_HEIGHT = 16;
constexpr uint32_t SMAA_SEARCH_UNIT = 64;         // byte per pixel of search correction
constexpr float SMAA_SMOOTH_DISTANCE = 32.0f;     // U shapes shorter than this are rounded

using SmaaArea = std::pair<double, double>;  // (pixel's own share, neighbour's share)

// Pattern bits of an orthogonal line: 1 crossing at the left end on the pixel's side, 2 at the
// right end on the pixel's side, 4 at the left end on the neighbour's side, 8 at the right end
// on the neighbour's side.
SmaaArea smaa_area_ortho(uint32_t pattern, double left, double right, double offset);
// Diagonal: codes of the two ends (0-3, see above), distances along the diagonal, the offset
// (x, y) of the ideal line.
SmaaArea smaa_area_diag(uint32_t near_code, uint32_t far_code, double left, double right, double dx, double dy);

// The orthogonal block code of one end from its two crossing bits.
uint32_t smaa_ortho_code(bool own_side, bool other_side);

// The whole tables, row by row.
std::vector<uint8_t> smaa_build_area_table();
std::vector<uint8_t> smaa_build_search_table();

// How many pixels the line end lies after the stop position of a search (1-3), from the bits the
// last fetch saw: `line_here`/`line_next` the line's edge in this column and the next one,
// `cross_here`/`cross_next` a crossing edge (either row) at this column and the next one, where
// "next" is one further in the search direction.
uint32_t smaa_search_step(bool right, bool line_here, bool line_next, bool cross_here, bool cross_next);
