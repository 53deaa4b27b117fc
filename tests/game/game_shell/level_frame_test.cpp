// End to end: a level made by the level builder (a player, a terrain object over a small terrain,
// a sky layer and a light) is loaded by the outer flow's own level load, and its first gameplay
// frame is drawn by the gameplay mode's render routine through the player's camera view: the
// scene walk, the sky layer, the terrain draw passes and the render lists, through the graphics
// runtime, the push buffer and the CPU rasteriser. The frame is pinned by hash, and on Windows the Direct3D 11
// back end draws the same frame within a tolerance. With the player's in-game display, its
// sprites are drawn over the world after the view's scene (a second pinned frame). With a crate
// hanging over the valley, its drop shadow (the crate rendered into the silhouette texture from
// above, projected onto the terrain cells under it) darkens the grass below it (a third).
#include <gtest/gtest.h>

#include <algorithm>

#include <utility>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/level/level.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "tests/game/game_shell/level_frame_fixture.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/support/texture_files.h"
#include "tests/support/vxo_writer.h"

namespace {

using namespace level_frame_test;

TEST_F(LevelFrame, TheFirstGameplayFrameDrawsTheLevelsWorld) {
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  // The sky layer behind the terrain fills the top corners; the terrain's lit grass lies in the
  // middle, brighter where the lamp reaches it than on the far slope.
  EXPECT_EQ(pixel(got, 2, 2), pixel(got, W - 3, 2));
  EXPECT_GT(pixel(got, 2, 2) & 0xFF, 0x80u) << "the sky";
  const uint32_t near = pixel(got, 300, 250), far = pixel(got, 300, 80);
  EXPECT_GT((near >> 8) & 0xFF, (near >> 16) & 0xFF) << "green grass";
  EXPECT_GT((near >> 8) & 0xFF, (far >> 8) & 0xFF) << "the lamp lights the near slope";
  EXPECT_EQ(frame_hash(got), 5734982984810619318ull) << frame_hash(got);
}

// The level builder's sky: with a colour, the world's sky starts with a backdrop that clears the
// view to that colour under its scattered triangles (a view clears only its depth: without it the
// top of the frame keeps what was there, here the cloud layer's white); with a material, the
// backdrop's triangles and the cloud layer take its texture.
TEST_F(LevelFrame, TheSkysBackdropClearsTheViewToItsColourAndItsMaterialPicturesIt) {
  constexpr uint32_t COLOUR = 0xFF3070B0u;
  // The share of the frame's top rows (sky only) whose pixel `is` takes.
  const auto band_share = [](const std::vector<uint8_t>& f, auto is) {
    constexpr uint32_t ROWS = 40;
    size_t n = 0;
    for (uint32_t y = 0; y < ROWS; ++y)
      for (uint32_t x = 0; x < W; ++x) n += is(pixel(f, x, y));
    return double(n) / double(W * ROWS);
  };
  const auto sky_colour_of = [](uint32_t p) { return p == (COLOUR & 0xFFFFFFu); };
  std::vector<uint8_t> plain, cleared, pictured;
  run_level(plain);
  TearDown();
  SetUp();
  sky_colour = COLOUR;
  with_clouds = false;
  run_level(cleared);
  TearDown();
  SetUp();
  sky_colour = COLOUR;
  sky_material = "sky_picture";
  put_texture("sky_picture", 16, 16, 0x10F010);
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_MTL, sky_material, "mtl"),
                     vxo_files::material_package(sky_material, "sky_picture"));
  run_level(pictured);
  EXPECT_EQ(band_share(plain, sky_colour_of), 0.0);
  EXPECT_GT(band_share(cleared, sky_colour_of), 0.6) << "the backdrop's colour between its triangles";
  EXPECT_LT(band_share(cleared, sky_colour_of), 1.0) << "the backdrop's triangles over it";
  // The same triangles over the same colour, pictured: the clear colour shows as before and the
  // triangles take other colours (the picture's, modulated by their own).
  EXPECT_GT(band_share(pictured, sky_colour_of), 0.6);
  size_t repainted = 0;
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < W; ++x) repainted += !sky_colour_of(pixel(cleared, x, y)) && pixel(pictured, x, y) != pixel(cleared, x, y);
  EXPECT_GT(repainted, size_t{W}) << "no triangle shows the material's picture";
}

// The terrain draws each patch with the patch texture its data names, whatever texture the draws
// before it left bound: under a backdrop pictured in green (drawn just before the terrain), a
// terrain of red stripes shows red and one of blue stripes blue, over the middle of the frame,
// where the valley lies.
TEST_F(LevelFrame, TheTerrainDrawsWithItsOwnPatchTexture) {
  const auto stripes = [](uint32_t even, uint32_t odd) {
    return level::Resource([even, odd](LevelStreamWriter& w) { level::striped_texture(w, "ground_picture", even, odd); });
  };
  // The share of the valley's pixels (the middle of the frame) whose strongest channel is `channel`
  // (16 red, 8 green, 0 blue) by a clear margin.
  const auto valley_share = [](const std::vector<uint8_t>& f, uint32_t channel) {
    size_t n = 0, all = 0;
    for (uint32_t y = 200; y < 300; ++y)
      for (uint32_t x = 200; x < 440; ++x, ++all) {
        const uint32_t p = pixel(f, x, y), c = p >> channel & 0xFF;
        bool top = true;
        for (uint32_t other : {16u, 8u, 0u})
          if (other != channel) top = top && c > (p >> other & 0xFF) + 24;
        n += top;
      }
    return double(n) / double(all);
  };
  std::vector<uint8_t> red, blue;
  for (auto [frame, texture] : {std::pair{&red, stripes(0xFFE02020u, 0xFFB01818u)},
                                std::pair{&blue, stripes(0xFF2020E0u, 0xFF1818B0u)}}) {
    TearDown();
    SetUp();
    sky_colour = 0xFF3070B0u;
    sky_material = "sky_picture";
    with_clouds = false;
    put_texture("sky_picture", 16, 16, 0x10F010);
    res_test::put_file(res_test::package_path(res_test::P_FOLDER_MTL, sky_material, "mtl"),
                       vxo_files::material_package(sky_material, "sky_picture"));
    terrain_texture = texture;
    run_level(*frame);
  }
  EXPECT_GT(valley_share(red, 16), 0.9);
  EXPECT_GT(valley_share(blue, 0), 0.9);
  EXPECT_EQ(valley_share(red, 8), 0.0);
  EXPECT_EQ(valley_share(blue, 8), 0.0);
}

// The same level with the player's display: its four sprites over the lower left of the world (its
// elements draw nothing in this level; the display's level tests draw them).
TEST_F(LevelFrame, ThePlayersDisplayDrawsItsSpritesOverTheWorld) {
  with_display = true;
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  EXPECT_EQ(pixel(got, 2, 2) & 0xFF, pixel(got, W - 3, 2) & 0xFF) << "the sky above the display";
  EXPECT_NE(pixel(got, 100, 400), pixel(got, 2, 400)) << "the display's sprites at the lower left";
  EXPECT_EQ(pixel(got, 300, 420), pixel(got, 2, 400)) << "nothing right of them";
  EXPECT_EQ(frame_hash(got), 6157224770809932605ull) << frame_hash(got);
}

TEST_F(LevelFrame, ACrateOverTheValleyCastsItsDropShadowOnTheTerrain) {
  std::vector<uint8_t> plain;
  run_level(plain);
  TearDown();
  SetUp();
  std::vector<uint8_t> got;
  with_shadow = true;
  run_level(got);
  ASSERT_EQ(got.size(), plain.size());
  // The silhouette texture holds the crate seen from above (opaque black at its centre) inside a
  // border left cleared.
  EXPECT_EQ(silhouette_centre, 0xFF000000u);
  EXPECT_EQ(silhouette_corner, 0u);
  // The crate, red; below it on screen its shadow darkens the grass by the shape's alpha (about
  // 0.6 at this distance), keeping its hue; away from both the frame is the plain one.
  const uint32_t crate = pixel(got, 318, 215);
  EXPECT_GT((crate >> 16) & 0xFF, 0xC0u);
  EXPECT_LT((crate >> 8) & 0xFF, 0x40u);
  for (const auto& [x, y] : {std::pair{300u, 250u}, std::pair{325u, 260u}}) {
    SCOPED_TRACE(testing::Message() << "shadow at " << x << ", " << y);
    const uint32_t lit = pixel(plain, x, y), dark = pixel(got, x, y);
    const double g = (dark >> 8) & 0xFF, g0 = (lit >> 8) & 0xFF;
    EXPECT_GT(g, 0.25 * g0);
    EXPECT_LT(g, 0.6 * g0);
    EXPECT_GT(g, double((dark >> 16) & 0xFF)) << "still green";
  }
  for (const auto& [x, y] : {std::pair{250u, 330u}, std::pair{400u, 250u}, std::pair{318u, 150u}})
    EXPECT_EQ(pixel(got, x, y), pixel(plain, x, y)) << x << ", " << y;
  EXPECT_EQ(frame_hash(got), 9579284381816027939ull) << frame_hash(got);
}

// An instance on the first player's model list is kept out of that player's own view (the list's
// mode 0 around the view's draw) and put back once it is drawn (mode 1): the crate is missing
// from the frame, and marked for drawing again when the next frame begins.
TEST_F(LevelFrame, TheFirstPlayersModelListIsLeftOutOfItsOwnViewOnly) {
  with_shadow = true;
  at_hand_over = [this] { guest_write<uint32_t>(player_model_list(0) + 4, crate_); };  // its second place
  uint32_t flags_between_frames = 0xFFFFFFFFu;
  at_frame = [&] { flags_between_frames = scene_instance_get_flags(crate_); };
  std::vector<uint8_t> got;
  run_level(got);
  EXPECT_EQ(flags_between_frames & SCENE_NOT_DRAWN, 0u);
  const uint32_t where_the_crate_was = pixel(got, 318, 215);
  EXPECT_LT((where_the_crate_was >> 16) & 0xFF, 0xC0u) << "the crate is not drawn in its player's view";
  EXPECT_GT((where_the_crate_was >> 8) & 0xFF, (where_the_crate_was >> 16) & 0xFF) << "the grass shows there";
}

// A camera point's sequence with the letterbox, switched on at the hand-over, makes the shared
// letterbox bars, which the camera view's drawing draws over the world: a black bar from one
// pixel above the screen extents' bottom edge to the bottom of the view, and one as high along
// its top; between them the frame is the plain one. Switched off, the point destroys the bars.
TEST_F(LevelFrame, AnActiveCameraPointsLetterboxBarsCoverTheTopAndBottomOfTheView) {
  std::vector<uint8_t> plain;
  run_level(plain);
  TearDown();
  SetUp();
  objects.push_back(level::camera_point({.name = "sequence", .switch_state = 2}, {.show_overlay = 1}));
  class_rows.push_back({WORLD_GROUP, CAMERA_POINT_CLASS});
  uint32_t point = 0, bars = 0, bars_after_off = 1;
  Rect extents{};
  auto switch_point = [&point](uint32_t state) {
    GuestStackFrame frame;
    const uint32_t word = frame.alloc(4);
    guest_write<uint32_t>(word, state);
    send_message(MSG_WORLD_SWITCH, 0, point, word, 4);
  };
  at_hand_over = [&] {
    for_each_live_instance(WORLD_GROUP, CAMERA_POINT_CLASS, [&point](uint32_t h) { point = h; });
    ASSERT_NE(point, 0u);
    switch_point(1);
  };
  at_frame = [&] {
    bars = screen_elements_state().letterbox_element;
    extents = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    switch_point(2);
    bars_after_off = screen_elements_state().letterbox_element;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(got.size(), plain.size());
  ASSERT_NE(bars, 0u);
  EXPECT_EQ(bars_after_off, 0u);
  EXPECT_EQ(extents.bottom, 444);
  const uint32_t height = H - static_cast<uint32_t>(extents.bottom) + 1;  // and the one-pixel overlap
  for (const uint32_t x : {0u, 320u, W - 1}) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    for (const uint32_t y : {0u, height - 1, H - height, H - 1}) EXPECT_EQ(pixel(got, x, y), 0u) << "bar row " << y;
    for (const uint32_t y : {height, H - height - 1}) EXPECT_EQ(pixel(got, x, y), pixel(plain, x, y)) << "row " << y;
  }
  EXPECT_NE(pixel(plain, 320, 0), 0u) << "the plain frame has no bar";
  EXPECT_EQ(frame_hash(got), 14499912220719177975ull) << frame_hash(got);
}

#ifdef _WIN32
// The same frame through the Direct3D 11 back end: within 12 steps a channel on all but 0.1 % of
// the pixels of the CPU rasteriser's frame (the GPU rounds and covers edges by its own rules).
TEST_F(LevelFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_level(frame); });
}

// The drop shadow's frame too: the silhouette rendered into its texture on the GPU is read back
// before the terrain pass samples it.
TEST_F(LevelFrame, TheDirect3D11BackEndDrawsTheDropShadowOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) {
    with_shadow = true;
    run_level(frame);
  });
}
#endif

// A sequence skip that finds no sequence running any more ends in the update step itself (the
// frame routine would end it too, but only after the step): the sound level saved when it began
// comes back, the sound is on again and vibration follows the option.
TEST_F(LevelFrame, ASkipWhoseSequenceHasEndedEndsInTheUpdateStep) {
  struct Seen {
    uint32_t skip_active, sound_off, vibration;
    float level;
  };
  std::vector<Seen> seen;
  const int32_t option = vibration_option();
  bool armed = false;
  last_frame = 4;
  each_update = [&](int n) {
    if (n != 1) return;
    vibration_option() = 1;
    gameplay_state().sequence_skip_active = 1;
    gameplay_state().saved_sound_level = 0.625f;
    set_sound_level(0.0f);
    set_sound_off(1);
    set_vibration_enabled(0);
    armed = true;
  };
  // Between the step and the next frame routine.
  ends_early = [&] {
    if (armed && seen.empty())
      seen.push_back({gameplay_state().sequence_skip_active, guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR),
                      vibration_enabled(), sound_level_get()});
    return false;
  };
  std::vector<uint8_t> got;
  run_level(got);
  vibration_option() = option;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].skip_active, 0u);
  EXPECT_EQ(seen[0].sound_off, 0u);
  EXPECT_EQ(seen[0].vibration, 1u);
  EXPECT_FLOAT_EQ(seen[0].level, 0.625f);
}

// A skip press (A or START on the first player's port, on any port while that player has none)
// while a sequence runs starts the skip only once the sequence has run longer than the minimum
// (500 ms): the skip is on at the next frame routine and the sound level in force is kept for its
// end. No press, or a press on another player's port, no skip however long it has run.
TEST_F(LevelFrame, ASkipPressStartsTheSkipOnlyOnceTheSequenceHasRunLongerThanTheMinimum) {
  enum Press { NONE, A, START };
  struct Case {
    int32_t run_ms;
    Press press;
    uint32_t skipping;
    int32_t player_port = 0;
    uint32_t pad_port = 0;
  };
  const Case cases[] = {
      {500, A, 0},        {501, A, 1},        {70000, START, 1}, {70000, NONE, 0},     {501, START, 1, -1, 2},
      {501, A, 1, -1, 3}, {501, A, 1, -1, 0}, {501, A, 0, 0, 2}, {501, NONE, 0, -1, 2}};
  const int32_t saved_port = player_port_word(0);
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run_ms << " ms, press " << c.press << " on port " << c.pad_port
                                    << ", player port " << c.player_port);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    if (c.pad_port != 0) outer_flow_test::plug_scripted_pad(c.pad_port);
    // An item far past the test's frames keeps the sequence running.
    level::Sequence s;
    s.items = {{.kind = SEQ_CAPTION, .start_ms = 900000, .end_ms = 900033}};
    objects.push_back(level::sequence_object({.name = "cutscene"}, s));
    class_rows.push_back({WORLD_GROUP, SEQUENCE_CLASS});
    uint32_t sequence = 0;
    at_hand_over = [&] {
      for_each_live_instance(WORLD_GROUP, SEQUENCE_CLASS, [&sequence](uint32_t h) { sequence = h; });
      ASSERT_NE(sequence, 0u);
      world17_start(sequence);
      set_sound_level(0.75f);
      set_vibration_enabled(1);
    };
    last_frame = 4;
    bool updated = false;
    each_update = [&](int n) {
      if (n != 1 || !sequence) return;
      // The sequence's clock and its end (66 ms on: a skip fast-forwards two steps).
      const uint32_t words = world17_field_d0_ptr(sequence);
      guest_write<int32_t>(words + 0x10, c.run_ms);
      guest_write<int32_t>(words + 0x18, c.run_ms + 66);
      outer_flow_test::PadReport pad{};
      pad.analog[0] = c.press == A ? 255 : 0;
      pad.buttons = c.press == START ? 0x0010 : 0;
      outer_flow_test::set_scripted_pad(c.pad_port, pad);
      player_port_word(0) = c.player_port;
      updated = true;
    };
    std::vector<uint32_t> seen;
    int32_t budget = -1;
    uint32_t sound_off = 9, vibration = 9;
    ends_early = [&] {
      if (updated && seen.empty()) {
        seen.push_back(gameplay_state().sequence_skip_active);
        budget = fast_forward_ms();
        sound_off = guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR);
        vibration = vibration_enabled();
      }
      // A first player without a port also counts as a lost controller: the box is let go.
      player_port_word(0) = saved_port;
      if (is_game_paused()) {
        if (screen_loop().overlay) screen_close(screen_loop().overlay);
        screen_loop().overlay = 0;
        set_game_paused(0, 0, 0);
      }
      return false;
    };
    std::vector<uint8_t> got;
    run_level(got);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.skipping);
    EXPECT_EQ(sound_off, c.skipping ? 1u : 0u);  // a skip turns the sound off
    EXPECT_EQ(vibration, c.skipping ? 0u : 1u);  // and the vibration
    if (c.skipping) {
      EXPECT_FLOAT_EQ(gameplay_state().saved_sound_level, 0.75f);
      EXPECT_EQ(budget, 66);  // the sequence's end less its clock
    }
  }
  player_port_word(0) = saved_port;
}

// Without a skip the frame routine leaves the sound alone: the level, the sound-off flag and
// vibration stay as set, whatever level a skip would give back.
TEST_F(LevelFrame, FramesWithoutASkipLeaveTheSoundAndVibrationAlone) {
  const int32_t option = vibration_option();
  at_hand_over = [] {
    vibration_option() = 1;
    set_vibration_enabled(0);
    gameplay_state().saved_sound_level = 0.25f;
    set_sound_level(0.75f);
    set_sound_off(1);
  };
  last_frame = 4;
  float level = 0.0f;
  uint32_t sound_off = 0, vibration = 1;
  at_frame = [&] {
    level = sound_level_get();
    sound_off = guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR);
    vibration = vibration_enabled();
  };
  std::vector<uint8_t> got;
  run_level(got);
  vibration_option() = option;
  EXPECT_FLOAT_EQ(level, 0.75f);
  EXPECT_EQ(sound_off, 1u);
  EXPECT_EQ(vibration, 0u);
}

// Gameplay starts with no skip: a skip flag left on from before the level is cleared, not ended,
// so the sound level set before the level stays (the level a skip's end would give back is 0.25).
TEST_F(LevelFrame, ASkipFlagLeftOnBeforeTheLevelIsClearedAtItsStart) {
  gameplay_state().sequence_skip_active = 1;
  gameplay_state().saved_sound_level = 0.25f;
  set_sound_level(0.75f);
  last_frame = 3;
  float level = 0.0f;
  uint32_t skip = 1;
  at_frame = [&] {
    level = sound_level_get();
    skip = gameplay_state().sequence_skip_active;
  };
  std::vector<uint8_t> got;
  run_level(got);
  EXPECT_FLOAT_EQ(level, 0.75f);
  EXPECT_EQ(skip, 0u);
}

// While a sequence is being skipped the render draws the first player's view through its camera
// (the sequence here is a handle of nothing: its record reads as none).
TEST_F(LevelFrame, WhileASequenceIsSkippedTheFirstPlayersCameraDrawsTheView) {
  last_frame = 4;
  int frame = 0;
  ends_early = [&] {
    if (++frame == 2) {
      gameplay_state().sequence_skip_active = 1;
      active_sequence() = 0x7FFE0001u;
    }
    return false;
  };
  at_frame = [] {
    gameplay_state().sequence_skip_active = 0;
    active_sequence() = 0;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(frame, 3);
  EXPECT_FALSE(pushed.empty()) << "the skipped frame's view was drawn";
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  EXPECT_GT(pixel(got, 2, 2) & 0xFF, 0x80u) << "the sky";
}

// Controller loss during gameplay, checked at each update step for the two player slots only: a
// word after the two slots (here holding a player, for one step with the first slot empty and
// both slots' ports empty) is no slot; a second player whose port has a pad plays on; one on an
// empty port pauses the game for that port and makes the lost-controller box the overlay screen,
// and so does a first player on an empty port. The frame after each pause takes the box away and
// unpauses, so the level goes on to its end.
TEST_F(LevelFrame, ALostControllerPausesTheGameOnlyForAPlayerSlotWhosePortIsEmpty) {
  struct Step {
    bool first_player;  // slot 1 keeps the player
    int32_t first_port;
    bool second_player;  // slot 2 holds the player too
    int32_t second_port;
    bool word_after_slots;  // the word after the two slots holds the player
  };
  const Step steps[] = {
      {false, 2, false, 1, true}, {true, 0, true, 0, false}, {true, 0, true, 3, false}, {true, 1, false, 0, false}};
  const uint32_t after_slots = PLAYER_OBJECT_HANDLES_ADDR + 8;
  const uint32_t saved_word = guest_read<uint32_t>(after_slots);
  const int32_t saved_ports[2] = {player_port_word(0), player_port_word(1)};
  uint32_t player = 0;
  LogCapture log;
  std::vector<int> paused_at;  // the step whose update paused the game
  std::vector<uint32_t> overlays;
  int step = -1;
  last_frame = 2 + static_cast<int>(std::size(steps)) * 2;
  each_update = [&](int n) {
    if (n % 2 == 0 || (n - 1) / 2 >= static_cast<int>(std::size(steps))) return;
    step = (n - 1) / 2;
    const Step& s = steps[step];
    if (!player) player = player_object_handle(0);
    player_object_handle(0) = s.first_player ? player : 0;
    player_port_word(0) = s.first_port;
    player_object_handle(1) = s.second_player ? player : 0;
    player_port_word(1) = s.second_port;
    guest_write<uint32_t>(after_slots, s.word_after_slots ? player : 0);
  };
  ends_early = [&] {
    if (is_game_paused()) {
      EXPECT_EQ(is_game_paused(), 1u);
      // No UI text table here: the box's text is left empty.
      EXPECT_EQ(guest_read<uint8_t>(gameplay_state().text_buffers), 0u);
      paused_at.push_back(step);
      overlays.push_back(screen_loop().overlay);
      if (screen_loop().overlay) screen_close(screen_loop().overlay);
      screen_loop().overlay = 0;
      set_game_paused(0, 0, 0);
    }
    if (player) player_object_handle(0) = player;
    player_port_word(0) = saved_ports[0];
    player_object_handle(1) = 0;
    guest_write<uint32_t>(after_slots, saved_word);
    return false;
  };
  std::vector<uint8_t> got;
  run_level(got);
  player_port_word(1) = saved_ports[1];
  EXPECT_EQ(step, static_cast<int>(std::size(steps)) - 1) << "every step ran";
  EXPECT_EQ(paused_at, std::vector<int>({2, 3}));
  ASSERT_EQ(overlays.size(), 2u);
  for (const uint32_t overlay : overlays) {
    EXPECT_NE(overlay, 0u);
    EXPECT_NE(overlay, 0xFFFFFFFFu);
  }
  EXPECT_EQ(log.count("game paused for pad 3"), 1u);
  EXPECT_EQ(log.count("game paused for pad 1"), 1u);
  EXPECT_EQ(log.count("game paused for pad"), 2u);
}

int g_update_seen = 0;                               // the last update step the fixture reported
std::vector<std::pair<int, uint32_t>> g_hook_calls;  // (that step, the player) at each camera hook call
uint32_t note_camera_hook(uint32_t player) {
  g_hook_calls.emplace_back(g_update_seen, player);
  return 0;
}

// With no sequence running, each update calls the camera hook of the player in each of the two
// slots, the first slot's first: here two player objects with one hook, on one joined pad.
TEST_F(LevelFrame, EachUpdateCallsTheCameraHookOfBothPlayerSlots) {
  g_update_seen = 0;
  g_hook_calls.clear();
  const int32_t saved_port = player_port_word(1);
  uint32_t first = 0, second = 0;
  const uint32_t hook = dispatch_register_synthetic(&guest_adapter<&note_camera_hook, guest_conv_cdecl>, "hook (test)");
  last_frame = 6;
  each_update = [&](int n) {
    g_update_seen = n;
    // The player's own update sets its camera hook again: the test's is put back each step.
    if (first) guest_write<uint32_t>(resolve_handle(first) + player_field::HOOK, hook);
    if (n != 1) return;
    first = player_object_handle(0);
    ASSERT_NE(first, 0u);
    second = create_object(handle_group(first), handle_class(first), 0, 0);
    ASSERT_NE(second, 0u);
    guest_write<uint32_t>(resolve_handle(first) + player_field::HOOK, hook);
    guest_write<uint32_t>(resolve_handle(second) + player_field::HOOK, hook);
    player_object_handle(1) = second;
    player_port_word(1) = player_port_word(0);
  };
  std::vector<uint8_t> got;
  run_level(got);
  player_object_handle(1) = 0;
  player_port_word(1) = saved_port;
  ASSERT_GE(g_update_seen, 3);
  std::vector<std::pair<int, uint32_t>> expected;
  for (int n = 1; n <= g_update_seen; ++n) {
    expected.emplace_back(n, first);
    expected.emplace_back(n, second);
  }
  EXPECT_EQ(g_hook_calls, expected);
}

// The lost-controller box's text is the UI text's controller-loss entry formatted with the
// player's slot and its port, both counted from 1: here the second slot, on the empty third port.
TEST_F(LevelFrame, TheLostControllerBoxNamesTheSlotAndThePortCountedFromOne) {
  at_hand_over = [this] {
    register_table_type();
    std::memcpy(g2h(TEXT_TABLE_BASE_NAME_ADDR), "uitext", 7);
    guest_write<uint32_t>(TEXT_TABLE_HANDLE_ADDR, 0);
    ASSERT_EQ(load_text_table(), 1u);
    const uint32_t blank = text("");
    for (uint32_t i = 0; i < CONTROLLER_LOST_TEXT; ++i)
      ASSERT_EQ(table_add_entry(text_table_handle(), blank, blank), static_cast<int32_t>(i));
    ASSERT_EQ(table_add_entry(text_table_handle(), text("lost"), text("player %d lost pad %d")),
              static_cast<int32_t>(CONTROLLER_LOST_TEXT));
  };
  const int32_t saved_port = player_port_word(1);
  uint32_t player = 0;
  last_frame = 5;
  each_update = [&](int n) {
    if (n != 1) return;
    player = player_object_handle(0);
    player_object_handle(1) = player;
    player_port_word(1) = 2;
  };
  std::vector<std::string> shown;
  struct Box {
    int32_t style, slot;
    bool registered;
  };
  std::vector<Box> boxes;
  ends_early = [&] {
    if (is_game_paused()) {
      shown.emplace_back(reinterpret_cast<const char*>(g2h(gameplay_state().text_buffers)));
      if (const uint32_t body = resolve_cached(screen_loop().overlay)) {
        const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
        boxes.push_back({b.kind, b.slot, message_box_globals().kind1_handle == screen_loop().overlay});
      }
      if (screen_loop().overlay) screen_close(screen_loop().overlay);
      screen_loop().overlay = 0;
      set_game_paused(0, 0, 0);
    }
    if (player) player_object_handle(1) = 0;
    return false;
  };
  std::vector<uint8_t> got;
  run_level(got);
  player_port_word(1) = saved_port;
  release_text_table();
  EXPECT_EQ(shown, std::vector<std::string>({"player 2 lost pad 3"}));
  // The box is of style 3 and registered as the first kind of box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, 3);
  EXPECT_EQ(boxes[0].slot, 1);
  EXPECT_TRUE(boxes[0].registered);
}

// A render held at the start (a sequence running as gameplay starts) draws nothing and stays held
// until the game clock has passed 1001 ms; the frames after that are drawn. The clock is set to
// 1001 ms itself at one frame: that frame's render still holds.
TEST_F(LevelFrame, AHeldRenderStaysHeldUntilTheGameClockPassesItsEnd) {
  at_hand_over = [] { gameplay_state().render_hold = 1; };
  last_frame = 36;
  struct Seen {
    int32_t clock;
    uint32_t hold;
  };
  std::vector<Seen> seen;  // at each frame, before its render
  bool at_the_end = false;
  ends_early = [&] {
    if (!at_the_end && game_clock_ms() >= static_cast<int32_t>(RENDER_HOLD_END_MS) - STEP_MS) {
      game_clock_ms() = static_cast<int32_t>(RENDER_HOLD_END_MS);
      at_the_end = true;
    }
    seen.push_back({game_clock_ms(), gameplay_state().render_hold});
    return false;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_GE(seen.size(), 2u);
  ASSERT_GT(seen.back().clock, static_cast<int32_t>(RENDER_HOLD_END_MS));
  ASSERT_TRUE(at_the_end);
  for (size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i - 1].clock);
    EXPECT_EQ(seen[i].hold, seen[i - 1].clock > static_cast<int32_t>(RENDER_HOLD_END_MS) ? 0u : 1u);
  }
  EXPECT_FALSE(pushed.empty()) << "the last frame was drawn";
}

// A pause asked for without a pause screen (its pad in no port) runs the pause loop for one pass:
// the level's mode word, set, is cleared there and the input recording stops; the pass finds no
// pause screen and ends the pause. The mode word set without a pause stays set.
TEST_F(LevelFrame, APauseWithoutAScreenClearsTheLevelsModeWordAndEndsAfterOnePass) {
  struct Seen {
    int update;
    uint32_t paused, mode_word, recording;
  };
  std::vector<Seen> seen;  // at each frame, after its update
  int updates = 0;
  last_frame = 5;
  at_hand_over = [] {
    // A recording under way (of no port: nothing is written).
    replay_state().recording_open = 1;
    replay_state().recording_active = 1;
  };
  each_update = [&](int n) {
    updates = n;
    if (n == 1) level_set_mode_word(1);
    if (n == 2) set_game_paused(1, PAD_PORTS + 5, 0);
  };
  ends_early = [&] {
    seen.push_back({updates, is_game_paused(), level_mode_word(), replay_state().recording_active});
    return false;
  };
  std::vector<uint8_t> got;
  run_level(got);
  level_set_mode_word(0);
  replay_state().recording_open = replay_state().recording_active = 0;
  ASSERT_GE(seen.size(), 3u);
  const auto at = [&](int update) {
    for (const Seen& s : seen)
      if (s.update == update) return s;
    ADD_FAILURE() << "no frame after update " << update;
    return Seen{};
  };
  EXPECT_EQ(at(1).mode_word, 1u);
  EXPECT_EQ(at(1).recording, 1u);
  EXPECT_EQ(at(1).paused, 0u);
  // The frame after the pausing update sees the pause; its render's loop pass ends it.
  EXPECT_EQ(at(2).paused, 1u);
  const Seen after = seen.back();
  EXPECT_GT(after.update, 2);
  EXPECT_EQ(after.paused, 0u);
  EXPECT_EQ(after.mode_word, 0u);
  EXPECT_EQ(after.recording, 0u);
}

// Each gameplay update step updates the view of the player in each of the two slots: the first
// slot's player at every step, the second slot's at the steps it holds one (here the same player,
// so its view is updated twice at those steps). The word after the two slots is no player: the
// player put there at one step gets no update from it.
std::vector<uint32_t>* g_updated_views = nullptr;
TEST_F(LevelFrame, EachUpdateStepUpdatesTheViewOfThePlayerInEachSlot) {
  auto& calls = object_framework_state().upper_calls;
  struct Restore {
    decltype(calls.camera_view_update)& slot;
    decltype(calls.camera_view_update) saved;
    ~Restore() {
      slot = saved;
      g_updated_views = nullptr;
    }
  } restore{calls.camera_view_update, calls.camera_view_update};
  std::vector<uint32_t> views;
  std::vector<std::pair<int, size_t>> at_update;  // the update step and the views updated before it
  uint32_t player = 0, view = 0;
  at_hand_over = [&] {
    player = player_object_handle(0);
    view = resolve_handle(player) + 80;  // the player's view block
    g_updated_views = &views;
    calls.camera_view_update = [](uint32_t view) {
      if (g_updated_views) g_updated_views->push_back(view);
    };
  };
  last_frame = 6;
  each_update = [&](int n) {
    at_update.push_back({n, views.size()});
    player_object_handle(1) = n == 3 ? player : 0;
    player_object_handle(2) = n == 4 ? player : 0;
  };
  std::vector<uint8_t> got;
  run_level(got);
  player_object_handle(1) = player_object_handle(2) = 0;
  ASSERT_NE(player, 0u);
  ASSERT_GE(at_update.size(), 5u);
  ASSERT_FALSE(views.empty());
  for (size_t i = 0; i + 1 < at_update.size(); ++i) {
    SCOPED_TRACE(at_update[i].first);
    const auto from = views.begin() + static_cast<std::ptrdiff_t>(at_update[i].second);
    const auto to = views.begin() + static_cast<std::ptrdiff_t>(at_update[i + 1].second);
    EXPECT_EQ(std::count(from, to, view), at_update[i].first == 3 ? 2 : 1);
  }
}

}  // namespace
