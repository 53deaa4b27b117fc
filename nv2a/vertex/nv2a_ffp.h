// Fixed-function vertex transform of draws without a vertex program: projection by the
// composite matrix, lighting, fog coordinate and texture coordinates, plus the fog factor and
// the colour packing helpers of the draw paths.
#pragma once
#include <cstdint>

struct VshOutput;

// Transforms vertex `vertex` into `out`: 1, or 0 when the position cannot be fetched or its w is
// not a number.
int ffp_vertex(uint32_t vertex, VshOutput& out);
// Whether stage `stage` generates its S or T coordinate (it needs no coordinate array then).
bool ffp_generates_texcoords(uint32_t stage);
// Prepares the arrays ffp_vertex reads for the batch of vertex indices indices[0 .. n), so that
// its vertices are fetched without per-vertex bounds tests (with the same results), until
// ffp_batch_end. Called on the push-buffer thread before the batch is transformed and ended
// after, while no array, inline word or guest mapping changes.
void ffp_batch_begin(const uint32_t* indices, uint32_t n);
void ffp_batch_end();
// The lit colour of `vertex` into rgba: 1 when lighting applies (enabled, with a position and a
// normal array), else 0.
int ffp_lighting(uint32_t vertex, float rgba[4]);
// The fog coordinate of `vertex` by the fog generation mode (method 0x2A0).
float ffp_fog_coordinate(uint32_t vertex, const float position[4]);
// The fog blend factor of a fog coordinate, in [0, 1].
float fog_factor(float x);
// RGBA floats clamped to [0, 1] (NaN to 0) as A8R8G8B8 (rounded). Inline: the rasteriser packs
// every shaded pixel with it.
inline uint32_t pack_colour(const float rgba[4]) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    const float v = rgba[i] > 0.0f ? (rgba[i] < 1.0f ? rgba[i] : 1.0f) : 0.0f;
    c[i] = static_cast<uint32_t>(v * 255.0f + 0.5f);
  }
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}
// Each channel of an A8R8G8B8 colour times the matching float, packed again.
uint32_t modulate_colour(uint32_t argb, const float rgba[4]);
// Forgets the cached switches and the once-per-mode log lines.
void ffp_reset();
