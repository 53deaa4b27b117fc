// Game shell: full-screen movies. A movie opens with a texture that receives each decoded frame,
// drawn as a screen-aligned quad; play_movie_loop plays one to its end (or until a pad press skips
// it) while the per-frame services keep running.
#pragma once
#include <cstddef>
#include <cstdint>

// A vertex of the movie quad: screen position, depth, reciprocal w and texel coordinates.
struct MovieVertex {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(MovieVertex) == 24);

// Owned by the caller of movie_open (the movie loop keeps it on its guest stack).
struct MovieContext {
  uint32_t movie;    // movie handle, 0 when none
  uint32_t texture;  // the frame texture, 0 when none
  MovieVertex quad[4];
};
static_assert(sizeof(MovieContext) == 104);
static_assert(offsetof(MovieContext, quad) == 0x08);

void movie_setup_sound();
uint32_t movie_open(uint32_t context, uint32_t name);
int32_t movie_render_frame(uint32_t context);
uint32_t movie_frames_remain(uint32_t context);
void movie_close(uint32_t context);
uint32_t play_movie_loop(uint32_t name, uint32_t skippable, uint32_t mode);
// The services the playback loop calls each pass; tests put their own in (null restores the
// game's: the frame service through the dispatcher and `any_pad_input`).
struct MovieLoopServices {
  void (*frame_service)();
  uint32_t (*any_pad_input)(uint32_t mode);
};
void movie_loop_services_for_tests(const MovieLoopServices* services);
