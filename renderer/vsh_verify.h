// The check of GPU-transformed vertices against the CPU transform: for a sample of program
// batches the executor hands over its own results for the first vertices (29 floats each,
// position in screen space), the back end reads the GPU's outputs for the same vertices back,
// and each float pair is compared after the CPU position is taken to clip space as the shaders
// place it. Disagreements are logged (a bounded number of lines) and counted per program slot.
#pragma once
#include <cstdint>

constexpr uint32_t VSH_VERIFY_FLOATS = 29;  // position, colour, second colour, texcoords 0-3, fog
constexpr uint32_t VSH_VERIFY_LINES_MAX = 40;

struct VshVerifyCounts {
  uint64_t good[5], bad[5];  // vertices per slot 1..4
  uint32_t printed;          // mismatch lines so far
  uint32_t calls;            // verified batches
};

// Where the CPU's screen-space position lands in clip space: x = (x / width x 2 - 1) x w,
// y = (1 - y / height x 2) x w, z = z x depth scale x w (w = position[3]).
void verify_cpu_clip_position(const float screen[4], float width, float height, float depth_scale, float clip[4]);

// Whether one GPU float agrees with the CPU's: colour components (floats 4 to 7) within
// 0.003960784, the others within max(|gpu|, |cpu|) x 0.001 + 0.0001; two NaNs agree, and two
// equal infinities.
bool verify_floats_agree(uint32_t index, float gpu, float cpu);

// Compares one vertex (the CPU record with its screen position), logs its disagreements while
// fewer than VSH_VERIFY_LINES_MAX lines were printed, counts it good or bad for `slot`, and
// returns whether it was good.
bool verify_vertex(VshVerifyCounts& c, int32_t slot, uint32_t vertex, const float gpu[VSH_VERIFY_FLOATS],
                   const float cpu[VSH_VERIFY_FLOATS], float width, float height, float depth_scale);

// Ends one verified batch: the counts line on the 1st, 257th, 513th ... batch.
void verify_batch_done(VshVerifyCounts& c);
