// Whole-texture decode for the back end's upload: a guest texture described by a `StageDesc`
// becomes width x height A8R8G8B8 texels in rows of width.
#pragma once
#include <cstdint>

struct StageDesc;

// Returns 1 when the whole image was written, 0 when a texel could not be decoded (decoding
// stops there) or the texture reaches outside guest memory (nothing is written). The common
// swizzled formats 0x06, 0x07 and 0x0B take a table-driven path; every other format is decoded
// texel by texel. Push-buffer thread only: stage 0 is replaced while the call runs.
int decode_swizzled_fast(const StageDesc* desc, uint32_t* out);
