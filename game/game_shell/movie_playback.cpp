// Movie playback over the movie library (sdk/movie): the frame texture, the quad that shows it
// and the blocking movie loop.
#include "game/game_shell/movie_playback.h"

#include <cstring>
#include <string>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/math/float_pool.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/movie_path.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/scratch_string.h"
#include "runtime/exit_request.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d.h"
#include "sdk/dsound/dsound.h"
#include "sdk/movie/movie.h"

namespace {

// Opens a movie by name, decodes it frame by frame into a texture and draws that as a quad,
// blocking the caller until the movie ends, is skipped or the run is ending. Its state is one
// MovieContext in guest memory: movie_open clears and fills it, the frame functions read it, and
// movie_close releases its two handles. play_movie_loop ties these together and keeps the frame
// services running on passes where no new frame is due.
constexpr uint32_t TEXTURE_FORMAT_LINEAR_X8R8G8B8 = 0x1E;
constexpr uint32_t RESOURCE_TYPE_TEXTURE = 3;
constexpr uint32_t MOVIE_OPEN_FLAGS = 0x4000;
constexpr uint32_t COPY_FLAGS = 3;
constexpr uint32_t CLEAR_ALL_COLOUR = 0xF0;
constexpr uint32_t PRIMITIVE_TRIANGLE_STRIP = 6;
constexpr uint32_t VERTEX_FORMAT_XYZRHW_TEX1 = 0x104;
constexpr uint32_t DISPLAY_WIDTH = 640, DISPLAY_HEIGHT = 480;

// Render states (by the runtime's numbering) and their movie values.
constexpr uint32_t RS_Z_FUNC = 57, RS_ALPHA_BLEND = 59, RS_ALPHA_TEST = 60, RS_Z_WRITE = 64, RS_FOG = 92,
                   RS_LIGHTING = 102, RS_FILL_MODE = 139, RS_LINE_POLY_SMOOTH = 151;
constexpr uint32_t CMP_ALWAYS = 0x207, FILL_SOLID = 0x1B02;
// Texture-stage states.
constexpr uint32_t TSS_ADDRESS_U = 0, TSS_ADDRESS_V = 1, TSS_MAG_FILTER = 3, TSS_MIN_FILTER = 4, TSS_MIP_FILTER = 5,
                   TSS_COLOR_OP = 12, TSS_COLOR_ARG1 = 14, TSS_ALPHA_OP = 16, TSS_ALPHA_ARG1 = 18;
constexpr uint32_t ADDRESS_CLAMP = 3, FILTER_LINEAR = 2, FILTER_NONE = 0, OP_DISABLE = 1, OP_SELECT_ARG1 = 2,
                   ARG_TEXTURE = 2;

MovieContext& ctx(uint32_t context) { return guest_ref<MovieContext>(context); }
const MovieRecord& movie_head(uint32_t movie) { return guest_ref<MovieRecord>(movie); }

// The quad over the movie's W x H pixels, centred by MOVIE_CENTRE (the game's stored half) with
// the origin computed in unsigned 32-bit arithmetic as the game does.
void fill_quad(MovieContext& c, uint32_t width, uint32_t height) {
  const float centre = K_FLOAT_HALF();  // MOVIE_CENTRE
  // A 320 x 240 movie gives x0 = (640 - 320) * 0.5 = 160 and y0 = 120, so the quad runs from (160,
  // 120) to (480, 360), one texel to a pixel.
  const float x0 = static_cast<float>(static_cast<double>(DISPLAY_WIDTH - width) * centre);
  const float y0 = static_cast<float>(static_cast<double>(DISPLAY_HEIGHT - height) * centre);
  const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Bottom left, top left, bottom right, top right: the order in which a four-vertex strip covers
  // the rectangle. The texture coordinates run to w and h rather than 1 because a linear texture
  // is addressed in texels.
  c.quad[0] = {x0, y1, 0.0f, 1.0f, 0.0f, h};
  c.quad[1] = {x0, y0, 0.0f, 1.0f, 0.0f, 0.0f};
  c.quad[2] = {x1, y1, 0.0f, 1.0f, w, h};
  c.quad[3] = {x1, y0, 0.0f, 1.0f, w, 0.0f};
}

// Sets up a plain opaque copy: stage 0 passes the texel through unchanged and stage 1 ends the
// stage chain. The former values are not put back, so later drawing finds these in force.
void set_movie_states() {
  render_state_set(RS_FOG, 0);
  render_state_set(RS_LIGHTING, 0);
  render_state_set(RS_ALPHA_BLEND, 0);
  render_state_set(RS_ALPHA_TEST, 0);
  render_state_set(RS_Z_WRITE, 0);
  render_state_set(RS_Z_FUNC, CMP_ALWAYS);
  render_state_set(RS_FILL_MODE, FILL_SOLID);
  render_state_set(RS_LINE_POLY_SMOOTH, 0);
  texture_stage_state_set(0, TSS_ADDRESS_U, ADDRESS_CLAMP);
  texture_stage_state_set(0, TSS_ADDRESS_V, ADDRESS_CLAMP);
  texture_stage_state_set(0, TSS_MAG_FILTER, FILTER_LINEAR);
  texture_stage_state_set(0, TSS_MIN_FILTER, FILTER_LINEAR);
  texture_stage_state_set(0, TSS_MIP_FILTER, FILTER_NONE);
  texture_stage_state_set(0, TSS_COLOR_OP, OP_SELECT_ARG1);
  texture_stage_state_set(0, TSS_COLOR_ARG1, ARG_TEXTURE);
  texture_stage_state_set(0, TSS_ALPHA_OP, OP_SELECT_ARG1);
  texture_stage_state_set(0, TSS_ALPHA_ARG1, ARG_TEXTURE);
  texture_stage_state_set(1, TSS_COLOR_OP, OP_DISABLE);
  texture_stage_state_set(1, TSS_ALPHA_OP, OP_DISABLE);
}

}  // namespace

void movie_setup_sound() {
  if (const uint32_t device = dsound_device())
    movielib_set_sound_system(movielib_open_sound_output_routine_word(), device);
}

// Returns 1 with the context ready to play, or 0 with nothing left open, so movie_close is needed
// only after success.
uint32_t movie_open(uint32_t context, uint32_t name) {
  // Cubing makes the volume fall faster than the setting: a level of 0.5 leaves 0.125 of the full
  // value.
  const double level_cubed = static_cast<double>(sound_level_get()) * sound_level_get() * sound_level_get();
  const int32_t level = static_cast<int32_t>(level_cubed * VOICE_LEVEL_SCALE * MOVIE_LEVEL_SCALE);
  // Clearing first means that the early returns below leave both handles 0, which the other
  // functions take as no movie.
  std::memset(g2h(context), 0, sizeof(MovieContext));
  GuestStackFrame frame;
  const uint32_t path = frame.alloc(MOVIE_PATH_BYTES);
  const uint32_t format = stack_text(frame, MOVIE_NAME_FORMAT);
  if (!path || !format) return 0;
  movie_build_path(path, name);
  std::string built(reinterpret_cast<const char*>(g2h(path)), strnlen(reinterpret_cast<const char*>(g2h(path)), MOVIE_PATH_BYTES - 1));
  built += MOVIE_FILE_EXTENSION;
  if (built.size() >= MOVIE_PATH_BYTES) return 0;  // no room for the extension
  // The extra byte is the terminator; the check above leaves room for it.
  std::memcpy(g2h(path), built.c_str(), built.size() + 1);
  const uint32_t file = format_scratch_string(format, {path});
  MovieContext& c = ctx(context);
  c.movie = movielib_open(file, MOVIE_OPEN_FLAGS);
  if (!c.movie) return 0;
  const uint32_t width = movie_head(c.movie).width, height = movie_head(c.movie).height;
  c.texture = d3d_create_texture(width, height, 1, 1, 0, TEXTURE_FORMAT_LINEAR_X8R8G8B8, RESOURCE_TYPE_TEXTURE);
  if (!c.texture) {
    movielib_close(c.movie);
    c.movie = 0;
    return 0;
  }
  movielib_set_track_volume(c.movie, 0, static_cast<uint32_t>(level));
  fill_quad(c, width, height);
  return 1;
}

// Draws a frame if one is due and returns the movie's frame number, or -1 without a movie or once
// the count is reached. With frame_count 100, advancing to 99 returns 99 and advancing to 100
// returns -1.
int32_t movie_render_frame(uint32_t context) {
  const MovieContext c = ctx(context);
  if (!c.movie) return -1;
  // No frame is due yet; returning at once instead of waiting lets the calling loop go on serving
  // input and audio.
  if (movielib_wait_check(c.movie)) return static_cast<int32_t>(movie_head(c.movie).current_frame);
  movielib_do_frame(c.movie);
  {
    GuestStackFrame frame;
    const uint32_t locked = frame.alloc(8);
    // The lock fills in the pitch first and the pixel address second. If it fails, only the copy
    // is skipped: the texture is drawn as it was and the movie still advances.
    if (locked && c.texture && d3d_lock_texture_rect(c.texture, 0, locked, 0, 0) == 0)
      movielib_copy_frame(c.movie, guest_read<uint32_t>(locked + 4), guest_read<uint32_t>(locked),
                          movie_head(c.movie).height, 0, 0, COPY_FLAGS);
  }
  d3d_clear(0, 0, CLEAR_ALL_COLOUR, 0, 1.0f, 0);
  bind_draw_resource(0, 0);
  set_movie_states();
  set_vertex_shader_cached(VERTEX_FORMAT_XYZRHW_TEX1);
  d3d_set_texture(0, c.texture);
  // The draw takes a guest address, so it points at the quad in the context itself, not at the
  // local copy.
  d3d_draw_vertices_up(PRIMITIVE_TRIANGLE_STRIP, 4, context + static_cast<uint32_t>(offsetof(MovieContext, quad)),
                       sizeof(MovieVertex));
  d3d_present(0);
  movielib_next_frame(c.movie);
  const MovieRecord& h = movie_head(c.movie);
  return h.current_frame == h.frame_count ? -1 : static_cast<int32_t>(h.current_frame);
}

uint32_t movie_frames_remain(uint32_t context) {
  const uint32_t movie = ctx(context).movie;
  if (!movie) return 0;
  return movie_head(movie).current_frame < movie_head(movie).frame_count ? 1 : 0;
}

void movie_close(uint32_t context) {
  MovieContext& c = ctx(context);
  if (c.movie) {
    movielib_close(c.movie);
    c.movie = 0;
  }
  if (c.texture) {
    // Stage 0 may still hold this texture from the last draw, so it is unbound before the release.
    d3d_set_texture(0, 0);
    d3d_release_resource(c.texture);
    c.texture = 0;
  }
}

namespace {
// The per-pass services of the playback loop: the frame service through the dispatcher (so the
// runtime's pacing hook sees every pass) and the pads' skip test.
constexpr MovieLoopServices kGameServices{&run_frame_service, &any_pad_input};
const MovieLoopServices& loop_services() {
  const MovieLoopServices* s = game_shell_state().movie_services;
  return s ? *s : kGameServices;
}
}  // namespace

// Keeps the pointer, not a copy: the record must outlive its use by the loop.
void movie_loop_services_for_tests(const MovieLoopServices* services) { game_shell_state().movie_services = services; }

// Returns 1 whenever the movie was opened, even if it was skipped or cut short, and 0 when nothing
// was played.
uint32_t play_movie_loop(uint32_t name, uint32_t skippable, uint32_t mode) {
  // A run that is ending opens no further movie (the start-up plays several in a row).
  if (!name || runtime_exit_requested()) return 0;
  GuestStackFrame frame;
  const uint32_t context = frame.alloc<MovieContext>();
  if (!context || !movie_open(context, name)) return 0;
  for (;;) {
    movie_render_frame(context);
    // Runs before the skip test, so that the test sees this pass's pad input.
    loop_services().frame_service();
    service_audio_frame();
    if (skippable && loop_services().any_pad_input(mode) == 1) break;
    if (!movie_frames_remain(context)) break;
    if (runtime_exit_requested()) break;  // the run is ending: no need to sit through the movie
  }
  movie_close(context);
  return 1;
}
