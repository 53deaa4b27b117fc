/*
 * Assembles the HLSL source of a three-pass SMAA filter and computes its middle pass, the blending
 * weights, on the CPU as well. In the shader, the edge pass marks left and top edges, the weight
 * pass turns them into shares with the help of lookup tables, and the blend pass mixes
 * neighbouring colours by those shares. The CPU path starts from a finished edge image and handles
 * one row per call: it tries diagonal lines first, then horizontal and vertical ones. It reads the
 * area table directly but walks pixel by pixel where the shader uses the search table. Limits, end
 * codes and channel order have to agree between the two for their weights to match.
 */
#include "renderer/smaa.h"

#include <algorithm>
#include <cmath>

#include "renderer/smaa_table_data.h"

namespace {

// Configuration shared by both variants: the constants, the samplers and the texture macros.
constexpr char kPrefixCommon[] = R"(#define SMAA_CUSTOM_SL 1
#define SMAA_PRESET_ULTRA 1
cbuffer SmaaCb : register(b0) { float4 smaa_rt_metrics; };
#define SMAA_RT_METRICS smaa_rt_metrics
SamplerState LinearSampler : register(s0);
SamplerState PointSampler : register(s1);
#define SMAATexture2D(tex) Texture2D tex
#define SMAATexturePass2D(tex) tex
#define SMAASample(tex, coord) tex.Sample(LinearSampler, coord)
#define SMAASamplePoint(tex, coord) tex.Sample(PointSampler, coord)
#define SMAASampleOffset(tex, coord, offset) tex.Sample(LinearSampler, coord, offset)
#define SMAATexture2DMS2(tex) Texture2DMS<float4, 2> tex
#define SMAALoad(tex, pos, sample) tex.Load(pos, sample)
)";

// Names mip level 0 explicitly. An ordinary Sample derives its level from differences between
// neighbouring pixels, which are not defined inside a branch that only some of them take, so the
// real [branch] attribute belongs with this variant.
constexpr char kPrefixLevelZero[] = R"(#define SMAASampleLevelZero(tex, coord) tex.SampleLevel(LinearSampler, coord, 0)
#define SMAASampleLevelZeroPoint(tex, coord) tex.SampleLevel(PointSampler, coord, 0)
#define SMAASampleLevelZeroOffset(tex, coord, offset) tex.SampleLevel(LinearSampler, coord, 0, offset)
#define SMAA_FLATTEN [flatten]
#define SMAA_BRANCH [branch]
)";

// The same macros over plain Sample, with the branch attributes left empty so that the compiler
// may flatten the conditions around those samples. kPasses relies on SMAASampleLevelZero,
// SMAASampleLevelZeroPoint and SMAA_BRANCH, so both variants must define them with the same
// arguments.
constexpr char kPrefixPlain[] = R"(#define SMAASampleLevelZero(tex, coord) tex.Sample(LinearSampler, coord)
#define SMAASampleLevelZeroPoint(tex, coord) tex.Sample(PointSampler, coord)
#define SMAASampleLevelZeroOffset(tex, coord, offset) tex.Sample(LinearSampler, coord, offset)
#define SMAA_FLATTEN
#define SMAA_BRANCH
)";

// Channels carry the contract between passes. Edges hold left in red and top in green; weights
// hold the top edge's shares in red and green, the left edge's in blue and alpha, the first of
// each pair for this pixel and the second for the one across the edge. In a line search the fetch
// weighs two columns 3/4 and 1/4 and two rows 7/8 and 1/8: an unbroken line gives at least 0.875,
// one lacking the farther column at most 0.78125, and 0.8281 lies between.
constexpr char kPasses[] = R"(// Edge detection: luma differences to the left and top neighbours above the threshold, kept only
// where they are not much weaker than the strongest difference around (local contrast).
#define SMAA_THRESHOLD 0.05
#define SMAA_CONTRAST_FACTOR 2.0
// Line searches go at most 32 fetches (64 pixels) each way. The steps are written out: some
// shader translators we meet drop a pass that contains a loop.
#define SMAA_TIMES32(S) S S S S S S S S S S S S S S S S \
  S S S S S S S S S S S S S S S S
#define SMAA_STEP_LEFT if (f.g > 0.8281 && f.r == 0.0) { f = SMAASampleLevelZero(edgesTex, float2(c + 0.25, px.y + 0.375) * m).rg; c = c - 2.0; }
#define SMAA_STEP_RIGHT if (f.g > 0.8281 && f.r == 0.0) { f = SMAASampleLevelZero(edgesTex, float2(c + 0.75, px.y + 0.375) * m).rg; c = c + 2.0; }
#define SMAA_STEP_UP if (f.r > 0.8281 && f.g == 0.0) { f = SMAASampleLevelZero(edgesTex, float2(px.x + 0.375, c + 0.25) * m).rg; c = c - 2.0; }
#define SMAA_STEP_DOWN if (f.r > 0.8281 && f.g == 0.0) { f = SMAASampleLevelZero(edgesTex, float2(px.x + 0.375, c + 0.75) * m).rg; c = c + 2.0; }
// Diagonal searches go at most SMAA_MAX_SEARCH_STEPS_DIAG pixels each way, one pixel a fetch;
// `s` is the direction, `n` counts the pixels found on the line beyond this one, `w` is the mean
// of the last fetch's two edges (1 while the line goes on) and `g` that fetch. (The steps take no
// arguments: some preprocessors leave the arguments of a macro passed to a macro unexpanded.)
#define SMAA_MAX_SEARCH_STEPS_DIAG 16
#define SMAA_TIMES_DIAG(S) S S S S S S S S S S S S S S S S
#define SMAA_RISING_STEP if (n < SMAA_MAX_SEARCH_STEPS_DIAG - 1.0 && w > 0.9) { n = n + 1.0; g = SMAASampleLevelZeroPoint(edgesTex, (px + s * (n + 1.0) + 0.5) * m).rg; w = dot(g, float2(0.5, 0.5)); }
// The falling line's fetch mixes 3/4 of this pixel and 1/4 of the next: green rounds to this
// pixel's top edge; red is 0, 1/4, 3/4 or 1, and r * |5r - 3.75| rounds to the next one's left edge.
#define SMAA_FALLING_STEP if (n < SMAA_MAX_SEARCH_STEPS_DIAG - 1.0 && w > 0.9) { n = n + 1.0; g = SMAASampleLevelZero(edgesTex, (px + s * (n + 1.0) + float2(0.75, 0.5)) * m).rg; g.r = g.r * abs(5.0 * g.r - 3.75); g = round(g); w = dot(g, float2(0.5, 0.5)); }
// The diagonal areas: the right half of the table, a 20 x 20 block per pair of end codes.
#define SMAA_DIAG_AREA_BASE float2(80.0, 0.0)
#define SMAA_DIAG_AREA_BLOCK 20.0
// Share of the blending a pixel next to a real corner keeps, in percent.
#define SMAA_CORNER_ROUNDING 25
#define SMAA_CORNER_CUT (1.0 - SMAA_CORNER_ROUNDING / 100.0)
#define SMAA_AREA_SIZE float2(160.0, 560.0)
#define SMAA_SEARCH_SIZE float2(64.0, 16.0)
// Gradient-free comparison: 1 where a >= b (b slightly above a gives 0).
#define SMAA_AT_LEAST(a, b) saturate(((a) - (b)) * 1e20 + 1.0)

SMAATexture2D(colorTex) : register(t0);
SMAATexture2D(edgesTex) : register(t1);
SMAATexture2D(areaTex) : register(t2);
SMAATexture2D(searchTex) : register(t3);
SMAATexture2D(blendTex) : register(t4);

struct SmaaEdgeOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
  float4 o0 : TEXCOORD1;
  float4 o1 : TEXCOORD2;
  float4 o2 : TEXCOORD3;
};
struct SmaaWeightOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};
struct SmaaBlendOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
  float4 o0 : TEXCOORD1;
};

// A full-screen triangle from the vertex id.
#define SMAA_FULL_SCREEN(o, id) \
  float2 q = float2((id << 1) & 2, id & 2); \
  o.uv = q; \
  o.pos = float4(2.0 * q.x - 1.0, 1.0 - 2.0 * q.y, 0.0, 1.0);

SmaaEdgeOut edge_vs(uint id : SV_VertexID) {
  SmaaEdgeOut o;
  SMAA_FULL_SCREEN(o, id)
  o.o0 = o.uv.xyxy + SMAA_RT_METRICS.xyxy * float4(-1.0, 0.0, 0.0, -1.0);
  o.o1 = o.uv.xyxy + SMAA_RT_METRICS.xyxy * float4(1.0, 0.0, 0.0, 1.0);
  o.o2 = o.uv.xyxy + SMAA_RT_METRICS.xyxy * float4(-2.0, 0.0, 0.0, -2.0);
  return o;
}

float4 edge_ps(SmaaEdgeOut i) : SV_Target {
  float3 w = float3(0.2126, 0.7152, 0.0722);
  float l = dot(SMAASampleLevelZeroPoint(colorTex, i.uv).rgb, w);
  float l_left = dot(SMAASampleLevelZeroPoint(colorTex, i.o0.xy).rgb, w);
  float l_top = dot(SMAASampleLevelZeroPoint(colorTex, i.o0.zw).rgb, w);
  float l_right = dot(SMAASampleLevelZeroPoint(colorTex, i.o1.xy).rgb, w);
  float l_bottom = dot(SMAASampleLevelZeroPoint(colorTex, i.o1.zw).rgb, w);
  float l_left2 = dot(SMAASampleLevelZeroPoint(colorTex, i.o2.xy).rgb, w);
  float l_top2 = dot(SMAASampleLevelZeroPoint(colorTex, i.o2.zw).rgb, w);
  float2 near_delta = abs(float2(l, l) - float2(l_left, l_top));
  float2 edges = SMAA_AT_LEAST(near_delta, float2(SMAA_THRESHOLD, SMAA_THRESHOLD));
  float2 most = max(near_delta, abs(float2(l, l) - float2(l_right, l_bottom)));
  most = max(most, abs(float2(l_left, l_top) - float2(l_left2, l_top2)));
  float strongest = max(most.x, most.y);
  edges = edges * SMAA_AT_LEAST(SMAA_CONTRAST_FACTOR * near_delta, float2(strongest, strongest));
  return float4(edges, 0.0, 0.0);
}

SmaaWeightOut weight_vs(uint id : SV_VertexID) {
  SmaaWeightOut o;
  SMAA_FULL_SCREEN(o, id)
  return o;
}

// Blending weights. For an edge at the top of the pixel (green) the line is followed left and
// right; each search fetches two columns at once with a bilinear sample a quarter pixel before
// the column centre and an eighth of a pixel into the row above, so one fetch tells whether the
// line goes on and whether a crossing edge meets it; the search table turns the last fetch into
// the exact line end. The crossing edges at the two ends pick the pattern, and the area table
// gives the shares for the pixel's distances to the ends. Edges at the left (red) likewise,
// column-wise with the channels swapped.
//
// Diagonal lines come first: a staircase of one-pixel steps has a top edge on every pixel, so
// the pixel with a top edge looks for one in each direction. A rising line (a left and a top
// edge on every pixel of it) is followed down-left and up-right; a falling one (a top edge, and
// a left edge on the right neighbour) up-left and down-right, each fetch reading both edges with
// one bilinear sample a quarter pixel right of the centre (the green share is 3/4 of this pixel,
// the red 1/4 of the next, which the decoding below pulls apart). A line of four pixels or more
// takes its shares from the diagonal half of the area table, and then the orthogonal searches
// are skipped for this pixel. The code of each end picks where the ideal line meets it (bit 0
// the lower of its two corners, bit 1 the upper): one more vertical step at the end takes the
// line to that step's far corner (the lower one at the lower end, the upper one at the upper
// end); an outline running on level ends it on the level edge (the upper corner at the lower end,
// the lower one at the upper end); neither or both leave the end open, as does a search that ran
// out of steps before the end.
//
// Corners: an orthogonal line whose crossing edge goes on for another pixel ends in a real
// corner, not a step of a sloped line, so the pixels near that end keep most of their colour.
float4 weight_ps(SmaaWeightOut i) : SV_Target {
  float2 px = floor(i.pos.xy);
  float2 m = SMAA_RT_METRICS.xy;
  float4 weights = float4(0.0, 0.0, 0.0, 0.0);
  float2 e = SMAASampleLevelZeroPoint(edgesTex, i.uv).rg;
  SMAA_BRANCH if (e.g > 0.0) {
#if !defined(SMAA_DISABLE_DIAG_DETECTION)
    // dd: pixels on the line beyond this one towards the lower end (x) and the upper end (y), and
    // the last fetch's mean of both edges in each direction (z, w: 1 when the search ran out).
    float4 dd = float4(0.0, 0.0, 0.0, 0.0);
    float2 cc = float2(0.0, 0.0);
    float n = -1.0;
    float w = 1.0;
    float2 g = float2(0.0, 0.0);
    float2 s = float2(-1.0, 1.0);
    SMAA_BRANCH if (e.r > 0.0) {
      SMAA_TIMES_DIAG(SMAA_RISING_STEP)
      // A last pixel with only its top edge ends the line with a level step: it belongs to it.
      if (g.g > 0.9) { n = n + 1.0; }
      dd.xz = float2(n, w);
    }
    n = -1.0;
    w = 1.0;
    s = float2(1.0, -1.0);
    SMAA_TIMES_DIAG(SMAA_RISING_STEP)
    dd.yw = float2(n, w);
    SMAA_BRANCH if (dd.x + dd.y > 2.0) {
      float2 lower = px + float2(-dd.x, dd.x);
      float2 upper = px + float2(dd.y, -dd.y);
      cc.x = 2.0 * SMAASampleLevelZeroPoint(edgesTex, (lower + float2(-0.5, 0.5)) * m).g +
             SMAASampleLevelZeroPoint(edgesTex, (lower + 0.5) * m).r;
      cc.y = SMAASampleLevelZeroPoint(edgesTex, (upper + float2(1.5, 0.5)) * m).g +
             2.0 * SMAASampleLevelZeroPoint(edgesTex, (upper + float2(1.5, -0.5)) * m).r;
      cc = cc * (float2(1.0, 1.0) - SMAA_AT_LEAST(dd.zw, float2(0.9, 0.9)));
      weights.rg = SMAASampleLevelZero(areaTex, (SMAA_DIAG_AREA_BASE + SMAA_DIAG_AREA_BLOCK * cc + dd.xy + 0.5) / SMAA_AREA_SIZE).rg;
    }
    dd = float4(0.0, 0.0, 0.0, 0.0);
    cc = float2(0.0, 0.0);
    n = -1.0;
    w = 1.0;
    s = float2(-1.0, -1.0);
    SMAA_TIMES_DIAG(SMAA_FALLING_STEP)
    dd.yw = float2(n, w);
    SMAA_BRANCH if (SMAASampleLevelZeroPoint(edgesTex, (px + float2(1.5, 0.5)) * m).r > 0.0) {
      n = -1.0;
      w = 1.0;
      s = float2(1.0, 1.0);
      SMAA_TIMES_DIAG(SMAA_FALLING_STEP)
      if (g.g > 0.9) { n = n + 1.0; }
      dd.xz = float2(n, w);
    }
    SMAA_BRANCH if (dd.x + dd.y > 2.0) {
      float2 lower = px + dd.xx;
      float2 upper = px - dd.yy;
      float2 beyond = SMAASampleLevelZeroPoint(edgesTex, (lower + float2(1.5, 0.5)) * m).rg;
      cc.x = 2.0 * beyond.g + beyond.r;
      cc.y = SMAASampleLevelZeroPoint(edgesTex, (upper + float2(-0.5, 0.5)) * m).g +
             2.0 * SMAASampleLevelZeroPoint(edgesTex, (upper + float2(0.5, -0.5)) * m).r;
      cc = cc * (float2(1.0, 1.0) - SMAA_AT_LEAST(dd.zw, float2(0.9, 0.9)));
      weights.rg = weights.rg + SMAASampleLevelZero(areaTex, (SMAA_DIAG_AREA_BASE + SMAA_DIAG_AREA_BLOCK * cc + dd.xy + 0.5) / SMAA_AREA_SIZE).rg;
    }
    SMAA_BRANCH if (weights.r + weights.g == 0.0) {
#endif
    float2 f = float2(0.0, 1.0);
    float c = px.x;
    SMAA_TIMES32(SMAA_STEP_LEFT)
    float2 cell = float2(min(round(32.0 * f.r), 31.0), min(32.0 - round(32.0 * f.g), 15.0));
    float left_end = c + round(SMAASampleLevelZeroPoint(searchTex, (cell + 0.5) / SMAA_SEARCH_SIZE).r * 255.0 / 64.0);
    f = float2(0.0, 1.0);
    c = px.x + 1.0;
    SMAA_TIMES32(SMAA_STEP_RIGHT)
    cell = float2(min(round(32.0 * f.r), 31.0) + 32.0, min(32.0 - round(32.0 * f.g), 15.0));
    float right_end = c - round(SMAASampleLevelZeroPoint(searchTex, (cell + 0.5) / SMAA_SEARCH_SIZE).r * 255.0 / 64.0);
    float e1 = SMAASampleLevelZero(edgesTex, float2(left_end + 0.5, px.y + 0.25) * m).r;
    float e2 = SMAASampleLevelZero(edgesTex, float2(right_end + 1.5, px.y + 0.25) * m).r;
    float2 dist = max(float2(px.x - left_end, right_end - px.x), float2(0.0, 0.0));
    float2 at = float2(16.0, 16.0) * round(4.0 * float2(e1, e2)) + pow(dist, 0.5) + 0.5;
    weights.rg = SMAASampleLevelZero(areaTex, at / SMAA_AREA_SIZE).rg;
#if !defined(SMAA_DISABLE_CORNER_DETECTION)
    {
      float2 near_end = SMAA_AT_LEAST(dist.yx, dist.xy);
      float2 rounding = SMAA_CORNER_CUT * near_end / (near_end.x + near_end.y);
      float2 factor = float2(1.0, 1.0);
      factor.x = factor.x - rounding.x * SMAASampleLevelZeroPoint(edgesTex, float2(left_end + 0.5, px.y + 1.5) * m).r;
      factor.x = factor.x - rounding.y * SMAASampleLevelZeroPoint(edgesTex, float2(right_end + 1.5, px.y + 1.5) * m).r;
      factor.y = factor.y - rounding.x * SMAASampleLevelZeroPoint(edgesTex, float2(left_end + 0.5, px.y - 1.5) * m).r;
      factor.y = factor.y - rounding.y * SMAASampleLevelZeroPoint(edgesTex, float2(right_end + 1.5, px.y - 1.5) * m).r;
      weights.rg = weights.rg * saturate(factor);
    }
#endif
#if !defined(SMAA_DISABLE_DIAG_DETECTION)
    } else {
      e.r = 0.0;
    }
#endif
  }
  SMAA_BRANCH if (e.r > 0.0) {
    float2 f = float2(1.0, 0.0);
    float c = px.y;
    SMAA_TIMES32(SMAA_STEP_UP)
    float2 cell = float2(min(round(32.0 * f.g), 31.0), min(32.0 - round(32.0 * f.r), 15.0));
    float top_end = c + round(SMAASampleLevelZeroPoint(searchTex, (cell + 0.5) / SMAA_SEARCH_SIZE).r * 255.0 / 64.0);
    f = float2(1.0, 0.0);
    c = px.y + 1.0;
    SMAA_TIMES32(SMAA_STEP_DOWN)
    cell = float2(min(round(32.0 * f.g), 31.0) + 32.0, min(32.0 - round(32.0 * f.r), 15.0));
    float bottom_end = c - round(SMAASampleLevelZeroPoint(searchTex, (cell + 0.5) / SMAA_SEARCH_SIZE).r * 255.0 / 64.0);
    float e1 = SMAASampleLevelZero(edgesTex, float2(px.x + 0.25, top_end + 0.5) * m).g;
    float e2 = SMAASampleLevelZero(edgesTex, float2(px.x + 0.25, bottom_end + 1.5) * m).g;
    float2 dist = max(float2(px.y - top_end, bottom_end - px.y), float2(0.0, 0.0));
    float2 at = float2(16.0, 16.0) * round(4.0 * float2(e1, e2)) + pow(dist, 0.5) + 0.5;
    weights.ba = SMAASampleLevelZero(areaTex, at / SMAA_AREA_SIZE).rg;
#if !defined(SMAA_DISABLE_CORNER_DETECTION)
    {
      float2 near_end = SMAA_AT_LEAST(dist.yx, dist.xy);
      float2 rounding = SMAA_CORNER_CUT * near_end / (near_end.x + near_end.y);
      float2 factor = float2(1.0, 1.0);
      factor.x = factor.x - rounding.x * SMAASampleLevelZeroPoint(edgesTex, float2(px.x + 1.5, top_end + 0.5) * m).g;
      factor.x = factor.x - rounding.y * SMAASampleLevelZeroPoint(edgesTex, float2(px.x + 1.5, bottom_end + 1.5) * m).g;
      factor.y = factor.y - rounding.x * SMAASampleLevelZeroPoint(edgesTex, float2(px.x - 1.5, top_end + 0.5) * m).g;
      factor.y = factor.y - rounding.y * SMAASampleLevelZeroPoint(edgesTex, float2(px.x - 1.5, bottom_end + 1.5) * m).g;
      weights.ba = weights.ba * saturate(factor);
    }
#endif
  }
  return weights;
}

SmaaBlendOut blend_vs(uint id : SV_VertexID) {
  SmaaBlendOut o;
  SMAA_FULL_SCREEN(o, id)
  o.o0 = o.uv.xyxy + SMAA_RT_METRICS.xyxy * float4(1.0, 0.0, 0.0, 1.0);
  return o;
}

// Each pixel mixes with the neighbour across its strongest edge, by that edge's weight: its own
// top and left weights, and the weights its right and bottom neighbours hold for it.
float4 blend_ps(SmaaBlendOut i) : SV_Target {
  float4 a;
  a.x = SMAASampleLevelZeroPoint(blendTex, i.o0.xy).a;
  a.y = SMAASampleLevelZeroPoint(blendTex, i.o0.zw).g;
  a.wz = SMAASampleLevelZeroPoint(blendTex, i.uv).xz;
  float4 colour = SMAASampleLevelZeroPoint(colorTex, i.uv);
  SMAA_BRANCH if (dot(a, float4(1.0, 1.0, 1.0, 1.0)) >= 1e-5) {
    float4 offset = float4(0.0, a.y, 0.0, a.w);
    float2 share = a.yw;
    if (max(a.x, a.z) > max(a.y, a.w)) {
      offset = float4(a.x, 0.0, a.z, 0.0);
      share = a.xz;
    }
    share = share / dot(share, float2(1.0, 1.0));
    float4 at = offset * float4(SMAA_RT_METRICS.xy, -SMAA_RT_METRICS.xy) + i.uv.xyxy;
    colour = share.x * SMAASampleLevelZero(colorTex, at.xy) + share.y * SMAASampleLevelZero(colorTex, at.zw);
  }
  return colour;
}
)";

}  // namespace

// Order matters: the sampling macros and the disable switches must come before kPasses, whose #if
// tests look at them as they are reached. A switch works by being defined, not by its value, so an
// enabled option adds no line, and a disabled one drops its block from the compiled shader
// altogether.
std::string smaa_program_text(bool level_zero, const SmaaOptions& options) {
  std::string text = kPrefixCommon;
  text += level_zero ? kPrefixLevelZero : kPrefixPlain;
  if (!options.diagonals) text += "#define SMAA_DISABLE_DIAG_DETECTION 1\n";
  if (!options.corners) text += "#define SMAA_DISABLE_CORNER_DETECTION 1\n";
  text += kPasses;
  return text;
}

namespace {

// The edge image with clamped reads: channel 0 the left edge, 1 the top edge.
struct EdgeImage {
  // Two bytes per pixel with rows packed tightly, so there is no separate pitch. The searches
  // compare and weigh these values as flags, which expects 0 or 255 in each byte.
  const uint8_t* texels;
  int width, height;
  // A read past the border returns the border texel again, so an edge that touches the border
  // appears to continue beyond it, and it may be the step limit that ends a search there.
  float at(int x, int y, int ch) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // In an image 640 wide, the top edge of pixel (3, 2) is byte (2 x 640 + 3) x 2 + 1 = 2567.
    return texels[(size_t(y) * size_t(width) + size_t(x)) * 2 + size_t(ch)] / 255.0f;
  }
  float left(int x, int y) const { return at(x, y, 0); }
  float top(int x, int y) const { return at(x, y, 1); }
};

// The area table sampled bilinearly at texel position (u, v) (texel i covers [i, i + 1)), as the
// shader's linear sample at (u + 0.5, v + 0.5) / size does.
void area_at(float u, float v, float* share) {
  const auto texel = [](int x, int y, int ch) {
    x = std::clamp(x, 0, int(SMAA_AREA_WIDTH) - 1);
    y = std::clamp(y, 0, int(SMAA_AREA_HEIGHT) - 1);
    // The pitch counts bytes while x counts texels of two bytes each, hence the factor 2 on x
    // alone.
    return kSmaaAreaTable[size_t(y) * SMAA_AREA_PITCH + size_t(x) * 2 + size_t(ch)] / 255.0f;
  };
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  // The fractions are the weights of the right and lower texels: u = 51.25 takes 3/4 of column 51
  // and 1/4 of column 52. A whole-number position reads a single texel unmixed.
  const float fx = u - float(x0), fy = v - float(y0);
  for (int ch = 0; ch < 2; ++ch) {
    const float top_row = texel(x0, y0, ch) * (1 - fx) + texel(x0 + 1, y0, ch) * fx;
    const float bottom_row = texel(x0, y0 + 1, ch) * (1 - fx) + texel(x0 + 1, y0 + 1, ch) * fx;
    share[ch] = top_row * (1 - fy) + bottom_row * fy;
  }
}

// Counterpart of SMAA_MAX_SEARCH_STEPS_DIAG; changing one without the other makes the CPU weights
// differ from the shader's on long lines.
constexpr int kMaxDiagSteps = 16;
// Corresponds to the shader's 32 fetches of two pixels each.
constexpr int kMaxLineReach = 64;
// Same value as SMAA_CORNER_CUT with a rounding of 25: 0.75 is removed and a quarter of the share
// remains.
constexpr float kCornerCut = 1.0f - 25 / 100.0f;

// One diagonal search from (x, y) in direction (sx, sy): the pixels on the line beyond this one,
// and the last pixel read (`last_top`: its top edge). `rising`: a pixel is on the line with its
// left and top edges; else with its top edge and its right neighbour's left edge.
struct DiagEnd {
  // With edges of 0 or 1, w is 1 when the last pixel read was still on the line, 0.5 when it had
  // one of the two edges and 0 when it had neither. After a search, w above 0.9 therefore means
  // that the steps ran out before an end was found.
  float n, w, last_top;
};
// The count starts at -1 and each turn raises it before reading the pixel at distance n + 1. If
// the pixels at distances 1 and 2 are on the line and the one at 3 is not, the turns leave n at 0,
// 1 and 2, and 2 is the result. The first turn always runs, so n is at least 0; the last possible
// one sets it to 15 and reads distance 16.
DiagEnd diag_search(const EdgeImage& e, int x, int y, int sx, int sy, bool rising) {
  DiagEnd r{-1.0f, 1.0f, 0.0f};
  while (r.n < kMaxDiagSteps - 1 && r.w > 0.9f) {
    r.n += 1.0f;
    const int px = x + sx * int(r.n + 1), py = y + sy * int(r.n + 1);
    // The second edge of a pixel on a falling line is stored with its right neighbour, because the
    // edge image has only left and top edges.
    const float across = rising ? e.left(px, py) : e.left(px + 1, py);
    r.last_top = e.top(px, py);
    r.w = (across + r.last_top) * 0.5f;
  }
  return r;
}

// The diagonal shares of a pixel with a top edge (zero when no line of four pixels goes through).
void diag_weights(const EdgeImage& e, int x, int y, float* w) {
  // Adds one line's shares to w instead of replacing them, since a rising and a falling line can
  // both pass through the pixel. Each end code is 0 to 3 and selects a block of 20 texels, and the
  // distance selects the texel inside it. With the shader's base of 80, near code 2 at distance 5
  // gives column 80 + 40 + 5 = 125, and far code 1 at distance 3 gives row 23. Distances reach 16
  // at most, so they stay within their block.
  const auto add = [&](float near_code, float far_code, DiagEnd near_end, DiagEnd far_end) {
    if (near_end.w > 0.9f) near_code = 0;  // the search ran out before the end
    if (far_end.w > 0.9f) far_code = 0;
    float share[2];
    area_at(float(SMAA_AREA_BAND) + 20.0f * near_code + near_end.n, 20.0f * far_code + far_end.n, share);
    w[0] += share[0];
    w[1] += share[1];
  };
  // Rising: down-left is the near end, up-right the far one.
  DiagEnd lower{0, 0, 0}, upper = diag_search(e, x, y, 1, -1, true);
  // Without a left edge the line cannot continue down-left: lower keeps distance 0 and w 0, so
  // this pixel itself is the lower end and its end code still counts.
  if (e.left(x, y) > 0) {
    lower = diag_search(e, x, y, -1, 1, true);
    // A pixel with only its top edge stops the search but still belongs to the line as its closing
    // level step. When the steps ran out on a pixel of the line, this also raises the distance
    // from 15 to 16.
    if (lower.last_top > 0.9f) lower.n += 1;
  }
  // The distances leave out the pixel itself, so a sum of 3, such as 2 below and 1 above, is the
  // shortest accepted line of four pixels.
  if (lower.n + upper.n > 2) {
    // Positions of the two end pixels. From (10, 10) with distances 2 and 3 they are (8, 12) and
    // (13, 7), and the codes are then read from the edges around them: top of (7, 12), left of (8,
    // 12), top of (14, 7) and left of (14, 6). In each code one edge counts 2 and the other 1, so
    // the four combinations stay distinct.
    const int lx = x - int(lower.n), ly = y + int(lower.n), ux = x + int(upper.n), uy = y - int(upper.n);
    add(2 * e.top(lx - 1, ly) + e.left(lx, ly), e.top(ux + 1, uy) + 2 * e.left(ux + 1, uy - 1), lower, upper);
  }
  // Falling: down-right is the near end, up-left the far one.
  lower = {0, 0, 0};
  // The lower result was reset just before this; otherwise the distance found for the rising line
  // would leak into this one when the test below fails.
  upper = diag_search(e, x, y, -1, -1, false);
  // On a falling line the step towards down-right is the right neighbour's left edge, so that edge
  // decides whether to search this way.
  if (e.left(x + 1, y) > 0) {
    lower = diag_search(e, x, y, 1, 1, false);
    if (lower.last_top > 0.9f) lower.n += 1;
  }
  if (lower.n + upper.n > 2) {
    const int lx = x + int(lower.n), ly = y + int(lower.n), ux = x - int(upper.n), uy = y - int(upper.n);
    // Mirrored from the rising case: the lower code looks at the pixel to the right of the lower
    // end, and the upper code at the level edge to the left of the upper end and the vertical edge
    // above it.
    add(2 * e.top(lx + 1, ly) + e.left(lx + 1, ly), e.top(ux - 1, uy) + 2 * e.left(ux, uy - 1), lower, upper);
  }
}

// The shares of an orthogonal line through the pixel. Positions count along the line from this
// pixel's; `line(i)` is the line's edge at position i, `cross(i, k)` the crossing edge at the start
// of position i, k pixels across the line from this pixel (0 this pixel's row or column, -1 the
// neighbour's, 1 and -2 the next ones out, which tell real corners).
template <typename Line, typename Cross>
void ortho_weights(Line line, Cross cross, bool corners, float* w) {
  // Offsets of the first and last pixel of the line, so lo <= 0 <= hi. A crossing edge at position
  // i lies between i - 1 and i; the walk back therefore tests the one at its current position, the
  // walk forward the one at the next, and the far end is read at hi + 1 from here on. A line from
  // 3 pixels before to 5 after gives lo = -3 and hi = 5, with its ends at crossings -3 and 6.
  int lo = 0, hi = 0;
  while (lo > -kMaxLineReach && cross(lo, 0) + cross(lo, -1) == 0 && line(lo - 1) > 0) --lo;
  while (hi < kMaxLineReach && cross(hi + 1, 0) + cross(hi + 1, -1) == 0 && line(hi + 1) > 0) ++hi;
  // The pixel's own side counts 3 and the far side 1, so the codes are 0, 1, 3 or 4 and tell which
  // side the line turns to. The shader gets the same numbers from one bilinear fetch weighted 3/4
  // and 1/4, multiplied by 4 and rounded.
  const float e1 = 3 * cross(lo, 0) + cross(lo, -1), e2 = 3 * cross(hi + 1, 0) + cross(hi + 1, -1);
  const float d1 = float(-lo), d2 = float(hi);
  // Each code selects a block of 16 texels, and distances lie on a square-root scale inside it, so
  // the longest reach of 64 lands at 8. Codes 3 and 0 with distances 9 and 4 read u = 48 + 3 = 51
  // and v = 0 + 2 = 2. Other distances fall between texels and are interpolated.
  area_at(16 * e1 + std::sqrt(d1), 16 * e2 + std::sqrt(d2), w);
  if (!corners) return;
  // The cut goes to the nearer end, or half to each when both are equally far. At least one flag
  // is 1, so the divisor is never 0. Distances 2 and 5 give cuts of 0.75 and 0; distances 4 and 4
  // give 0.375 each.
  const float near1 = d2 >= d1 ? 1.0f : 0.0f, near2 = d1 >= d2 ? 1.0f : 0.0f;
  const float r1 = kCornerCut * near1 / (near1 + near2), r2 = kCornerCut * near2 / (near1 + near2);
  // One pixel further out on this pixel's side, a crossing edge that is still there marks a real
  // corner and lowers this pixel's share; the line after it does the same on the far side for the
  // neighbour's share. With a corner at the nearer end the factor is 1 - 0.75 = 0.25.
  const float own = 1 - r1 * cross(lo, 1) - r2 * cross(hi + 1, 1);
  const float other = 1 - r1 * cross(lo, -2) - r2 * cross(hi + 1, -2);
  w[0] *= std::clamp(own, 0.0f, 1.0f);
  w[1] *= std::clamp(other, 0.0f, 1.0f);
}

}  // namespace

// Fills four floats per pixel in the order of weight_ps's channels, so out needs room for 4 x
// width values. The whole edge image has to be passed even for a single row, because the searches
// leave the row both ways. Calls share no state, so rows can be computed in any order. Bad
// arguments return false with nothing written, and a height of 0 fails through the test on y.
bool smaa_weight_row(const uint8_t* edges, uint32_t width, uint32_t height, uint32_t y, const SmaaOptions& options,
                     float* out) {
  if (!edges || !out || y >= height || width == 0) return false;
  const EdgeImage e{edges, int(width), int(height)};
  const int row = int(y);
  for (int x = 0; x < int(width); ++x) {
    float* w = out + size_t(x) * 4;
    // Needed before the searches: diag_weights adds to what is there, and the zero test below must
    // see only its result.
    std::fill(w, w + 4, 0.0f);
    bool vertical = e.left(x, row) > 0;
    if (e.top(x, row) > 0) {
      if (options.diagonals) diag_weights(e, x, row, w);
      // A sum of zero means that no diagonal was long enough, or that the table gave it no share;
      // either way the pixel falls back to the horizontal search.
      if (w[0] + w[1] == 0) {
        // Along a horizontal line i moves in x and k in y, and the crossing edges are left edges.
        ortho_weights([&](int i) { return e.top(x + i, row); },
                      [&](int i, int k) { return e.left(x + i, row + k); }, options.corners, w);
      } else {
        // A diagonal already accounts for this pixel's left edge, so searching it again would
        // blend the same staircase twice; the shader clears e.r for the same effect.
        vertical = false;
      }
    }
    // The vertical case swaps the roles: i moves down the rows, k across the columns, and top
    // edges are the crossing ones. Its shares go into the second pair of floats, so a pixel with
    // both edges and no diagonal keeps the shares of both lines.
    if (vertical)
      ortho_weights([&](int i) { return e.left(x, row + i); },
                    [&](int i, int k) { return e.top(x + k, row + i); }, options.corners, w + 2);
  }
  return true;
}
