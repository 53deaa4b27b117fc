// Movie playback: clips encoded here play through play_movie_loop into the frame texture on the
// movie's own timing (a stand-in clock that the per-frame service advances), pads skip only
// skippable movies, the quad is centred, and broken files end with one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/subsystems.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/math/float_pool.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/movie_path.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/resource_constants.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/contig_arena.h"
#include "runtime/exit_request.h"
#include "runtime/nv2a_methods.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d_resource.h"
#include "sdk/movie/movie.h"
#include "tests/game/system_library/system_library_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/video_clip_writer.h"

#if defined(VEXLIN_HAVE_FFMPEG)

namespace fs = std::filesystem;

namespace {

constexpr uint64_t PASS_US = 10000;  // each per-frame service call moves the clock 10 ms on

uint64_t g_clock_us = 0;
uint64_t clock_now() { return g_clock_us; }

// What each pass showed: the clock when it rendered and the texture's centre pixel.
struct Pass {
  uint64_t at_us;
  uint32_t centre;
};
std::vector<Pass> g_passes;
std::vector<uint32_t> g_modes;
enum class Pad { None, StartFromPass3, BHeld } g_pad = Pad::None;

void fake_frame_service() {
  uint32_t centre = 0;
  if (const D3dDevice* d = d3d_device_record(); d && d->textures[0]) {
    const D3dResource& t = guest_ref<D3dResource>(d->textures[0]);
    centre = guest_read<uint32_t>(t.data + (t.height / 2) * t.pitch + 4 * (t.width / 2)) & 0xFFFFFF;
  }
  g_passes.push_back({g_clock_us, centre});
  g_clock_us += PASS_US;
}

// A pad behind the skip test: Start counts for every mode; B only among the twelve buttons of a
// mode other than 0.
uint32_t fake_any_pad_input(uint32_t mode) {
  g_modes.push_back(mode);
  switch (g_pad) {
    case Pad::StartFromPass3: return g_passes.size() >= 3 ? 1 : 0;
    case Pad::BHeld: return mode != 0 ? 1 : 0;
    default: return 0;
  }
}

// The push buffer's decoding of the graphics suites.
struct PushBufferWrites : D3dTest {
  using D3dTest::method_writes;
};

class MoviePlayback : public SystemLibraryTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(SystemLibraryTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    SystemLibraryTest::SetUp();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    ASSERT_NE(make_test_device(), 0u);
    plant<float>(FLOAT_HALF_ADDR, 0.5f);
    plant_bytes(RESOURCE_BASE_FOLDER_ADDR, "D:\\", 4);
    plant_bytes(RESOURCE_SUB_FOLDER_ADDR, "pc\\", 4);
    fs::create_directories(game_ / "pc" / "movies");
    g_clock_us = 5'000'000;
    g_passes.clear();
    g_modes.clear();
    g_pad = Pad::None;
    movielib_clock_for_tests(&clock_now);
    static constexpr MovieLoopServices kFakes{&fake_frame_service, &fake_any_pad_input};
    movie_loop_services_for_tests(&kFakes);
  }
  void TearDown() override {
    movie_loop_services_for_tests(nullptr);
    pending_routines_reset();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    SystemLibraryTest::TearDown();
  }
  // A clip named `name` in the movie folder, `greys` frames at 25 frames per second.
  std::string clip(const std::string& name, const std::vector<int>& greys, int w = 64, int h = 48) {
    EXPECT_TRUE(write_grey_clip(path_text(movie_file(name)), greys, w, h));
    return name;
  }
  fs::path movie_file(const std::string& name) const { return game_ / "pc" / "movies" / (name + MOVIE_FILE_EXTENSION); }
  // The passes at which the texture first showed a new picture.
  static std::vector<Pass> changes() {
    std::vector<Pass> c;
    for (const Pass& p : g_passes)
      if (c.empty() || p.centre != c.back().centre) c.push_back(p);
    return c;
  }
};

TEST_F(MoviePlayback, EveryFrameReachesTheTextureOnItsTimeAndTheLoopEndsWithTheLast) {
  const std::vector<int> greys = {40, 80, 120, 160, 200, 240};
  LogCapture log;
  EXPECT_EQ(play_movie_loop(text(clip("intro", greys)), 0, 0), 1u);
  const std::vector<Pass> shown = changes();
  ASSERT_EQ(shown.size(), greys.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    // Frame i is drawn in the first pass at or after i x 40 ms from the first.
    EXPECT_EQ(shown[i].at_us - shown[0].at_us, 40000u * i);
    const uint32_t r = shown[i].centre >> 16, g = (shown[i].centre >> 8) & 255, b = shown[i].centre & 255;
    EXPECT_NEAR(static_cast<int>(r), static_cast<int>(g), 4);
    EXPECT_NEAR(static_cast<int>(g), static_cast<int>(b), 4);
    if (i) {
      EXPECT_GT(g, (shown[i - 1].centre >> 8) & 255);
    }
  }
  // The loop left in the pass that drew the last frame, and released the texture.
  EXPECT_EQ(g_passes.back().at_us, shown.back().at_us);
  EXPECT_EQ(d3d_device_record()->textures[0], 0u);
  EXPECT_TRUE(g_modes.empty());  // not skippable: the pads were not asked
  EXPECT_EQ(log.count("intro"), 0u);
}

TEST_F(MoviePlayback, StartSkipsASkippableMovieAndBDoesNotInModeZero) {
  const std::string name = clip("logo", {30, 60, 90, 120, 150, 180, 210, 240});
  g_pad = Pad::StartFromPass3;
  EXPECT_EQ(play_movie_loop(text(name), 1, 0), 1u);
  EXPECT_EQ(g_passes.size(), 3u);
  EXPECT_EQ(g_modes, std::vector<uint32_t>(3, 0u));

  g_passes.clear();
  g_pad = Pad::BHeld;
  EXPECT_EQ(play_movie_loop(text(name), 1, 0), 1u);
  EXPECT_EQ(changes().size(), 8u);  // played to its end
  g_passes.clear();
  EXPECT_EQ(play_movie_loop(text(name), 1, 2), 1u);
  EXPECT_EQ(g_passes.size(), 1u);  // any of the twelve skips in mode 2

  // Not skippable: Start changes nothing.
  g_passes.clear();
  g_modes.clear();
  g_pad = Pad::StartFromPass3;
  EXPECT_EQ(play_movie_loop(text(name), 0, 0), 1u);
  EXPECT_EQ(changes().size(), 8u);
  EXPECT_TRUE(g_modes.empty());
}

// A run that is ending (the start-up plays several movies in a row) opens no further movie.
TEST_F(MoviePlayback, AnEndingRunOpensNoMovie) {
  const std::string name = clip("logo", {30, 60, 90});
  runtime_request_exit("test");
  EXPECT_EQ(play_movie_loop(text(name), 1, 1), 0u);
  EXPECT_TRUE(g_passes.empty());
  runtime_forget_exit_request();
  EXPECT_EQ(play_movie_loop(text(name), 1, 1), 1u);
  EXPECT_FALSE(g_passes.empty());
}

TEST_F(MoviePlayback, QuadIsCentredAndCloseUndoesOpen) {
  const uint32_t c = guest_alloc(sizeof(MovieContext));
  // The track's level is the sound level cubed on the library's scale: a full level is its full one.
  const float before = set_sound_level(0.5f);
  ASSERT_EQ(movie_open(c, text(clip("small", {100, 200}, 320, 240))), 1u);
  set_sound_level(before);
  const MovieContext m = guest_read<MovieContext>(c);
  EXPECT_NE(m.movie, 0u);
  ASSERT_NE(m.texture, 0u);
  // One level of linear X8R8G8B8 pixels (format 0x1E), the movie's own size.
  const D3dResource& tex = guest_ref<D3dResource>(m.texture);
  EXPECT_EQ(tex.levels, 1u);
  EXPECT_EQ(tex.format, 0x1Eu);
  EXPECT_EQ(tex.width, 320u);
  EXPECT_EQ(tex.height, 240u);
  EXPECT_EQ(movielib_track_volume(m.movie), MOVIE_TRACK_LEVEL_FULL / 8);
  const MovieVertex expected[4] = {{160, 360, 0, 1, 0, 240}, {160, 120, 0, 1, 0, 0},
                                   {480, 360, 0, 1, 320, 240}, {480, 120, 0, 1, 320, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.quad[i].x, expected[i].x);
    EXPECT_EQ(m.quad[i].y, expected[i].y);
    EXPECT_EQ(m.quad[i].z, 0.0f);
    EXPECT_EQ(m.quad[i].rhw, 1.0f);
    EXPECT_EQ(m.quad[i].u, expected[i].u);
    EXPECT_EQ(m.quad[i].v, expected[i].v);
  }
  EXPECT_EQ(movie_frames_remain(c), 1u);
  // The frame is drawn with the movie's render and texture stage states (by the runtime's
  // numbering, each set to another value first): no fog, lighting, blending, alpha test, depth
  // write or smoothing, every depth passing, solid fill.
  struct State {
    uint32_t state, value;
  };
  const State movie_states[] = {{92, 0}, {102, 0}, {59, 0}, {60, 0}, {64, 0}, {57, 0x207}, {139, 0x1B02}, {151, 0}};
  // Texture stage 0 clamps, filters linearly without mip levels and takes the texture's colour
  // and alpha; stage 1 is off.
  struct StageState {
    uint32_t stage, state, value;
  };
  const StageState stage_states[] = {{0, 0, 3},  {0, 1, 3},  {0, 3, 2},  {0, 4, 2},  {0, 5, 0}, {0, 12, 2},
                                     {0, 14, 2}, {0, 16, 2}, {0, 18, 2}, {1, 12, 1}, {1, 16, 1}};
  for (const State& st : movie_states) render_state_set(st.state, st.value + 1);
  for (const StageState& st : stage_states) texture_stage_state_set(st.stage, st.state, st.value + 1);
  // Stage 0's second colour argument is not the movie's to set: it keeps what the draw binding
  // before the movie's states leaves there, the diffuse colour (0).
  constexpr uint32_t STAGE_COLOUR_ARG2 = 15;
  texture_stage_state_set(0, STAGE_COLOUR_ARG2, 7);
  // A tinted material reference bound before (its material handle resolves to nothing): the frame
  // is drawn with no material, so the binding drops it and the texture factor is white again.
  const uint32_t tinted = guest_alloc(sizeof(MaterialRef));
  MaterialRef ref{};
  ref.material = 0x00012345u, ref.flags = 1, ref.fade_alpha = 0.5f;
  guest_write(tinted, ref);
  bind_draw_resource(tinted, 0);
  ASSERT_EQ(bound_material(), 0x00012345u);
  ASSERT_NE(render_globals().render_states[148], 0xFFFFFFFFu);
  const uint32_t from = d3d_device_record()->put;
  EXPECT_EQ(movie_render_frame(c), 1);
  // The quad goes out as one strip of its four vertices, inline.
  std::vector<uint32_t> words;
  for (uint32_t a = from; a < d3d_device_record()->put; a += 4) words.push_back(guest_read<uint32_t>(a));
  std::vector<uint32_t> begin_ends, inline_words, clear_colours, clears;
  for (const auto& [method, value] : PushBufferWrites::method_writes(words)) {
    if (method == nv2a_methods::SET_BEGIN_END) begin_ends.push_back(value);
    if (method == nv2a_methods::INLINE_ARRAY) inline_words.push_back(value);
    if (method == nv2a_methods::SET_COLOR_CLEAR_VALUE) clear_colours.push_back(value);
    if (method == nv2a_methods::CLEAR_SURFACE) clears.push_back(value);
  }
  // The frame first clears the colour target, all four channels, to black.
  EXPECT_EQ(clear_colours, (std::vector<uint32_t>{0}));
  EXPECT_EQ(clears, (std::vector<uint32_t>{0xF0}));
  EXPECT_EQ(begin_ends, (std::vector<uint32_t>{6, 0}));
  ASSERT_EQ(inline_words.size(), 4 * sizeof(MovieVertex) / 4);
  EXPECT_EQ(std::memcmp(inline_words.data(), m.quad, sizeof m.quad), 0);
  EXPECT_EQ(bound_material(), 0u);
  EXPECT_EQ(material_rebind_pending(), 0u);
  EXPECT_EQ(render_globals().render_states[148], 0xFFFFFFFFu);
  for (const State& st : movie_states) {
    EXPECT_TRUE(render_globals().render_state_valid[st.state]) << st.state;
    EXPECT_EQ(render_globals().render_states[st.state], st.value) << st.state;
  }
  for (const StageState& st : stage_states)
    EXPECT_EQ(render_globals().stage_states[st.stage][st.state], st.value) << st.stage << " " << st.state;
  EXPECT_EQ(render_globals().stage_states[0][STAGE_COLOUR_ARG2], 0u);
  // Not yet time for the second frame: nothing drawn, the number stays.
  EXPECT_EQ(movie_render_frame(c), 1);
  g_clock_us += 40000;
  EXPECT_EQ(movie_render_frame(c), -1);
  EXPECT_EQ(movie_frames_remain(c), 0u);
  movie_close(c);
  EXPECT_EQ(guest_read<MovieContext>(c).movie, 0u);
  EXPECT_EQ(guest_read<MovieContext>(c).texture, 0u);
  EXPECT_EQ(movie_frames_remain(c), 0u);

  // A movie that does not open leaves a zeroed context that close leaves alone.
  EXPECT_EQ(movie_open(c, text("absent")), 0u);
  const std::vector<uint8_t> zero(sizeof(MovieContext), 0);
  EXPECT_EQ(std::memcmp(g2h(c), zero.data(), zero.size()), 0);
  movie_close(c);
  EXPECT_EQ(std::memcmp(g2h(c), zero.data(), zero.size()), 0);
  EXPECT_EQ(play_movie_loop(0, 1, 0), 0u);
}

// A name so long that its path has no room left for the extension opens nothing, and its loop
// ends without a frame; a name that leaves room plays. At the edge: a path with its extension
// that fills the whole buffer (no room for its terminator) opens nothing though its file is
// there; one a character shorter opens.
TEST_F(MoviePlayback, ANameWithNoRoomForTheExtensionOpensNothing) {
  const uint32_t c = guest_alloc(sizeof(MovieContext));
  EXPECT_EQ(movie_open(c, text(std::string(MOVIE_PATH_BYTES, 'm'))), 0u);
  EXPECT_EQ(guest_read<MovieContext>(c).movie, 0u);
  EXPECT_EQ(play_movie_loop(text(std::string(MOVIE_PATH_BYTES, 'm')), 0, 0), 0u);
  EXPECT_TRUE(g_passes.empty());
  EXPECT_EQ(play_movie_loop(text(clip(std::string(40, 'm'), {50, 100})), 0, 0), 1u);
  EXPECT_FALSE(g_passes.empty());

  const uint32_t prefix_path = guest_alloc(MOVIE_PATH_BYTES);
  movie_build_path(prefix_path, text(""));
  const size_t prefix = std::strlen(reinterpret_cast<const char*>(g2h(prefix_path)));
  const size_t extension = std::strlen(MOVIE_FILE_EXTENSION);
  ASSERT_LT(prefix + extension, MOVIE_PATH_BYTES - 1);
  const size_t fits = MOVIE_PATH_BYTES - 1 - prefix - extension;  // the longest name that opens
  for (const size_t length : {fits, fits + 1}) {
    SCOPED_TRACE(length);
    const std::string name = clip(std::string(length, length == fits ? 'f' : 'g'), {50, 100});
    const uint32_t opened = movie_open(c, text(name));
    EXPECT_EQ(opened != 0, length == fits);
    EXPECT_EQ(guest_read<MovieContext>(c).movie != 0, length == fits);
    if (opened) movie_close(c);
  }
}

TEST_F(MoviePlayback, AMovieWithoutMemoryForItsTextureIsClosedAgain) {
  // The file opens, but the contiguous memory is all taken so no texture can be made: the movie
  // is closed again, the context is left zeroed (close then has nothing to do) and the loop ends
  // without a frame.
  const std::string name = clip("crowded", {120, 60});
  std::vector<uint32_t> taken;
  for (const uint32_t chunk : {0x100000u, 0x1000u})
    while (const uint32_t block = contig_alloc_any(chunk, 0x1000)) taken.push_back(block);
  const uint32_t c = guest_alloc(sizeof(MovieContext));
  std::memset(g2h(c), 0xA5, sizeof(MovieContext));
  EXPECT_EQ(movie_open(c, text(name)), 0u);
  const std::vector<uint8_t> zero(sizeof(MovieContext), 0);
  EXPECT_EQ(std::memcmp(g2h(c), zero.data(), zero.size()), 0);
  EXPECT_EQ(movie_frames_remain(c), 0u);
  EXPECT_EQ(movie_render_frame(c), -1);
  EXPECT_EQ(play_movie_loop(text(name), 0, 0), 0u);
  EXPECT_TRUE(g_passes.empty());
  for (const uint32_t block : taken) contig_free(block);
  // With the memory back the same movie plays.
  EXPECT_EQ(play_movie_loop(text(name), 0, 0), 1u);
  EXPECT_FALSE(g_passes.empty());
}

TEST_F(MoviePlayback, DamagedMoviesEndWithOneLogLine) {
  // Not a movie at all.
  write_host(movie_file("junk"), std::string(4096, 'J'));
  {
    LogCapture log;
    EXPECT_EQ(play_movie_loop(text("junk"), 0, 0), 0u);
    EXPECT_EQ(log.count("junk"), 1u);
    EXPECT_TRUE(g_passes.empty());
  }
  // A clip cut in the middle: the frames before the cut are shown, then the movie ends, with one
  // line that says so.
  std::vector<int> greys;
  for (int i = 0; i < 48; ++i) greys.push_back(16 + 4 * i);
  clip("whole", greys);
  const std::string bytes = read_host(movie_file("whole"));
  write_host(movie_file("cut"), bytes.substr(0, bytes.size() / 2));
  LogCapture log;
  EXPECT_EQ(play_movie_loop(text("cut"), 0, 0), 1u);
  EXPECT_GT(changes().size(), 4u);
  EXPECT_LT(changes().size(), greys.size() - 8);
  EXPECT_EQ(log.count("cut"), 1u);
  EXPECT_EQ(log.count("[MOVIE] "), 1u);

  // A stream whose frames grow after the first two: the movie shows those and ends with the
  // decoder's one line, its frames never written past the opened size.
  ASSERT_TRUE(write_resizing_clip(path_text(movie_file("grows")), {{16, 16}, {16, 16}, {640, 480}}, 200));
  LogCapture grows;
  g_passes.clear();
  EXPECT_EQ(play_movie_loop(text("grows"), 0, 0), 1u);
  EXPECT_EQ(grows.count("(a frame of 640x480 in a stream opened as 16x16)"), 1u);
  EXPECT_EQ(grows.count("grows"), 1u);
  ASSERT_FALSE(g_passes.empty());
  EXPECT_GT(g_passes.back().centre & 255, 150u);  // the grey of the frames shown (full range scaled down)
}

// The start-up's movies. A counter that starts at 7 s and moves 0.3 s on per read stands behind the
// timer; the second of its reads can ask for the run's exit.
std::vector<uint64_t> g_counter_reads;
bool g_exit_at_second_read = false;
uint64_t stepping_counter() {
  g_counter_reads.push_back((70 + 3 * g_counter_reads.size()) * PERFORMANCE_COUNTER_HZ / 10);
  if (g_exit_at_second_read && g_counter_reads.size() == 2) runtime_request_exit("test");
  return g_counter_reads.back();
}

class StartUpMovies : public MoviePlayback {
 protected:
  void SetUp() override {
    MoviePlayback::SetUp();
    g_counter_reads.clear();
    g_exit_at_second_read = false;
    performance_counter_stand_in_for_tests(&stepping_counter);
    system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    runtime_forget_exit_request();
    MoviePlayback::TearDown();
  }
  // The clears written to the push buffer since `from`: each one's colour and surface flags.
  static std::vector<std::pair<uint32_t, uint32_t>> clears_since(uint32_t from) {
    std::vector<uint32_t> words;
    for (uint32_t a = from; a < d3d_device_record()->put; a += 4) words.push_back(guest_read<uint32_t>(a));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t colour = 0xDEADBEEFu;
    for (const auto& [method, value] : PushBufferWrites::method_writes(words)) {
      if (method == nv2a_methods::SET_COLOR_CLEAR_VALUE) colour = value;
      if (method == nv2a_methods::CLEAR_SURFACE) out.emplace_back(colour, value);
    }
    return out;
  }
};

// The intro plays to its end whatever the pads do; the black screen after it then lasts at least
// the minimum time from the movie's end (reads 0, 0.3, 0.6, 0.9 and 1.2 s after it), unless the run's
// exit is asked for meanwhile.
TEST_F(StartUpMovies, TheIntroCannotBeSkippedAndTheBlackScreenAfterItLastsItsMinimum) {
  clip(INTRO_MOVIE, {30, 60, 90, 120, 150, 180});
  g_pad = Pad::StartFromPass3;
  const uint32_t from = d3d_device_record()->put;
  play_intro_sequence();
  EXPECT_EQ(changes().size(), 6u);
  // The screen is cleared to black with its depth before the intro's first frame, and twice
  // after its last.
  const auto clears = clears_since(from);
  ASSERT_GE(clears.size(), 4u);
  EXPECT_EQ(clears[0], std::make_pair(0u, 0xF1u));
  EXPECT_EQ(clears[1], std::make_pair(0u, 0xF0u));
  const auto last_frame = std::find(clears.rbegin(), clears.rend(), std::make_pair(0u, 0xF0u));
  EXPECT_EQ(last_frame - clears.rbegin(), 2);
  EXPECT_EQ(clears.back(), std::make_pair(0u, 0xF1u));
  EXPECT_TRUE(g_modes.empty());
  ASSERT_EQ(g_counter_reads.size(), 5u);
  EXPECT_GE(g_counter_reads.back() - g_counter_reads.front(), INTRO_MIN_BLACK_SECONDS * PERFORMANCE_COUNTER_HZ);

  g_counter_reads.clear();
  g_exit_at_second_read = true;
  play_intro_sequence();
  EXPECT_EQ(g_counter_reads.size(), 2u);
}

// Each of the four logo movies can be skipped by any of the twelve buttons (mode 1): with B held
// each ends at its first pass, in their order.
TEST_F(StartUpMovies, EachLogoMovieIsSkippableByAnyButton) {
  const int greys[4] = {40, 100, 160, 220};
  for (int i = 0; i < 4; ++i) clip(LOGO_MOVIES[i], {greys[i], greys[i], greys[i]});
  g_pad = Pad::BHeld;
  const uint32_t from = d3d_device_record()->put;
  play_logo_movies();
  EXPECT_EQ(g_modes, std::vector<uint32_t>(4, 1u));
  // Each logo's one frame clears the colour target; after it the screen is cleared to black with
  // its depth.
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {{0u, 0xF0u}, {0u, 0xF1u}});
  EXPECT_EQ(clears_since(from), expected);
  ASSERT_EQ(g_passes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<int>((g_passes[i].centre >> 8) & 255), greys[i], 6);
  }
}

}  // namespace

#endif
