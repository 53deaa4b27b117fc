// The zoom view's overlay: its set-up from the camera's record, the scan line moved on every
// object tick by the one- or two-player step and sent back to the top once past the bottom, and
// the messages it answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_globals.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"

namespace {

constexpr uint32_t CAMERA_GROUP = 1;  // the camera controllers' group

class ZoomOverlay : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);           // the one-player step
    guest_write<float>(ROLL_ARRIVE_MARGIN_ADDR, 7.0f);   // the two-player step
  }
  // An overlay over the view (0, 100) to (640, 110), made as the camera makes it.
  static uint32_t open(uint32_t camera) {
    return screen_test::open_screen(ZOOM_OVERLAY_CLASS, Rect{0, 100, 640, 110}, 0, camera);
  }
  static ZoomOverlayScreen& body(uint32_t overlay) { return guest_ref<ZoomOverlayScreen>(resolve_handle(overlay)); }
};

TEST_F(ZoomOverlay, TheScanLineStepsDownEachTickAndStartsAgainPastTheBottom) {
  struct Case {
    const char* what;
    int32_t players;
    float from;
    float to;
  };
  const Case cases[] = {
      {"one player: the one-player step", 1, 100.0f, 104.0f},
      {"two players: the two-player step", 2, 100.0f, 107.0f},
      {"another count counts as two", 0, 101.0f, 108.0f},
      {"onto the bottom: stays there", 1, 106.0f, 110.0f},
      {"past the bottom: the top", 1, 107.0f, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player_count() = c.players;
    const uint32_t overlay = open(0x1234);
    ASSERT_NE(resolve_handle(overlay), 0u);
    EXPECT_EQ(body(overlay).camera, 0x1234u);
    EXPECT_EQ(body(overlay).scan_y, 100.0f);  // the view's top
    EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(overlay)).tick, guest_addr::zoom_overlay_tick);
    body(overlay).scan_y = c.from;
    game_clock_ms() += 33;
    update_all_objects();
    EXPECT_EQ(body(overlay).scan_y, c.to);
    destroy_object(overlay);
  }
  player_count() = 1;
}

TEST_F(ZoomOverlay, AnswersItsScreenMessagesAndNotThePadConnection) {
  const uint32_t overlay = open(0);
  ASSERT_NE(resolve_handle(overlay), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, overlay, 0, 0), 1u);
  EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, overlay, 0, 0), 1u);  // a camera gone draws the frame only
  EXPECT_EQ(send_message(MSG_PAD_CONNECTION, 0, overlay, 0, 0), 0u);
  destroy_object(overlay);
}

// The draw over a view 640 by 200 from y = 100, with the tiling factors 1/2, 1/4 and 3: the scan
// line, the centre piece centred on the view's middle, the six frame pieces, the dial centred
// there too (unturned at zoom 0); with two players the frame is half as wide over the view's
// middle half and two side pieces cover the quarters left and right of it.
TEST_F(ZoomOverlay, TheDrawTilesTheViewWithTheFramePiecesAndTheDial) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.25f);
  guest_write<float>(LERP_CORR_B_ADDR, 3.0f);
  guest_write<float>(HALF_TURN_ADDR, 180.0f);
  // Four sheet sizes, so that a piece cut from another texture shows in its coordinates.
  const float sheet[4][2] = {{256, 256}, {512, 256}, {256, 512}, {512, 512}};
  screen_test::plant_sheets({{"zoom_a", 256, 256, ZOOM_TEXTURE_NAMES_ADDR[0]},
                             {"zoom_b", 512, 256, ZOOM_TEXTURE_NAMES_ADDR[1]},
                             {"zoom_c", 256, 512, ZOOM_TEXTURE_NAMES_ADDR[2]},
                             {"zoom_d", 512, 512, ZOOM_TEXTURE_NAMES_ADDR[3]},
                             {"zoom_dial", 256, 256, ZOOM_DIAL_NAME_ADDR}});
  zoom_overlay_class_load();
  // Each piece after the scan line: its texture and, in that texture's texels, the u and v of its
  // first and third corners; the right-hand pieces are mirrored in u.
  const struct {
    uint32_t texture;
    std::array<float, 4> texels;
  } pieces[7] = {{3, {1, 1, 255, 256}}, {0, {1, 1, 255, 128}}, {2, {1, 1, 128, 256}}, {1, {1, 1, 255, 128}},
                 {0, {255, 1, 1, 128}}, {2, {128, 1, 1, 256}}, {1, {255, 1, 1, 128}}};
  const uint32_t camera = view_test::plant_objects(CAMERA_GROUP, 0, 1, sizeof(CameraController))[0];
  const struct {
    int32_t players;
    std::vector<std::pair<float, float>> at;
  } cases[] = {
      {1, {{0, 130}, {160, 150}, {0, 100}, {0, 150}, {0, 250}, {320, 100}, {480, 150}, {320, 250}, {160, 150}}},
      {2,
       {{0, 130},
        {240, 150},
        {160, 100},
        {160, 150},
        {160, 250},
        {320, 100},
        {400, 150},
        {320, 250},
        {240, 150},
        {0, 100},
        {480, 100}}},
  };
  // The view's width is its right less its left: a view 640 wide from x = 40 tiles as one from 0
  // (the pieces' offsets do not take the left edge).
  for (const auto& [c, left] : {std::pair{cases[0], 0}, {cases[1], 0}, {cases[0], 40}, {cases[1], 40}}) {
    SCOPED_TRACE(testing::Message() << c.players << " players, left " << left);
    player_count() = c.players;
    const uint32_t overlay = screen_test::open_screen(ZOOM_OVERLAY_CLASS, Rect{left, 100, 640 + left, 300}, 0, camera);
    ASSERT_NE(resolve_handle(overlay), 0u);
    body(overlay).scan_y = 130.0f;
    guest_ref<CameraController>(view_test::body_of(camera)).aim_zoom = 0.0f;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, overlay, 0, 0);
    std::vector<std::pair<float, float>> at;
    for (const Quad& q : quads_between(from, d3d_device_record()->put)) at.push_back({q.x, q.y});
    EXPECT_EQ(at, c.at);
    const std::vector<std::array<float, 4>> uvs = quad_uvs_between(from, d3d_device_record()->put);
    ASSERT_GE(uvs.size(), 8u);
    for (uint32_t i = 0; i < 7; ++i) {
      const float sw = sheet[pieces[i].texture][0], sh = sheet[pieces[i].texture][1];
      const std::array<float, 4>& uv = uvs[1 + i];
      EXPECT_EQ((std::array<float, 4>{uv[0] * sw, uv[1] * sh, uv[2] * sw, uv[3] * sh}), pieces[i].texels) << i;
    }
    // With two players the two side pieces after the dial: texels 1-3 by 1-3 of the first sheet.
    if (c.players == 2) {
      ASSERT_EQ(uvs.size(), 11u);
      for (uint32_t i = 9; i < 11; ++i)
        EXPECT_EQ((std::array<float, 4>{uvs[i][0] * 256, uvs[i][1] * 256, uvs[i][2] * 256, uvs[i][3] * 256}),
                  (std::array<float, 4>{1, 1, 3, 3}))
            << i;
    }
    destroy_object(overlay);
  }
  player_count() = 1;
}

// While the end of the level is under way, the draw runs the end's check for its camera's view:
// with two players the level is left from the view that the second player owns, not another.
TEST_F(ZoomOverlay, TheDrawRunsTheLevelEndCheckForItsCamerasView) {
  const uint32_t camera = view_test::plant_objects(CAMERA_GROUP, 0, 1, sizeof(CameraController))[0];
  player_count() = 2;
  player_object_handle(1) = 0x5678;
  game_clock_ms() += 5000;
  const uint32_t overlay = open(camera);
  ASSERT_NE(resolve_handle(overlay), 0u);
  for (const uint32_t owner : {0x1234u, 0x5678u}) {
    SCOPED_TRACE(owner);
    guest_ref<CameraController>(view_test::body_of(camera)).view.owner = owner;
    level_end_state() = LevelEndState{};
    level_end_state().active = 1;
    level_end_state().started = 1;
    level_end_state().deadline = static_cast<uint32_t>(game_clock_ms()) - 1;
    quit_requested() = 0;
    send_message(MSG_SCREEN_DRAW, 0, overlay, 0, 0);
    EXPECT_EQ(quit_requested(), owner == 0x5678u ? 1 : 0);
    EXPECT_EQ(level_end_state().active, owner == 0x5678u ? 0u : 1u);
  }
  // With no end under way the draw leaves the end's state alone.
  level_end_state() = LevelEndState{};
  level_end_state().started = 1;
  send_message(MSG_SCREEN_DRAW, 0, overlay, 0, 0);
  EXPECT_EQ(level_end_state().started, 1u);
  destroy_object(overlay);
  player_object_handle(1) = 0;
  player_count() = 1;
}

// The class load takes the four frame textures in their order and cuts the dial (255 by 256
// texels, centred); the piece sprite spans the whole display and the scan strip is an untextured
// 640 by 3 bar in its dark colour. The unload lets every texture go.
TEST_F(ZoomOverlay, TheClassLoadTakesItsTexturesAndMakesThePieceDialAndStrip) {
  using screen_test::Four;
  screen_test::plant_sheets({{"zoom_a", 64, 64, ZOOM_TEXTURE_NAMES_ADDR[0]},
                             {"zoom_b", 64, 64, ZOOM_TEXTURE_NAMES_ADDR[1]},
                             {"zoom_c", 64, 64, ZOOM_TEXTURE_NAMES_ADDR[2]},
                             {"zoom_d", 64, 64, ZOOM_TEXTURE_NAMES_ADDR[3]},
                             {"zoom_dial", 512, 512, ZOOM_DIAL_NAME_ADDR}});
  const RenderGlobals saved = render_globals();
  render_globals().screen_width = 720;
  render_globals().screen_height = 576;
  zoom_overlay_class_load();
  render_globals() = saved;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_read<uint32_t>(ZOOM_TEXTURES_ADDR + 4 * i), 0x10000u + i) << i;
  const SpriteRecord dial = guest_read<SpriteRecord>(ZOOM_DIAL_SPRITE_ADDR);
  EXPECT_EQ(dial.texture, 0x10004u);
  EXPECT_EQ(screen_test::texels(dial, 512, 512), (Four{0, 0, 255, 256}));
  EXPECT_EQ(screen_test::size_and_origin(dial), (Four{255, 256, -127.5f, -128}));
  const SpriteRecord piece = guest_read<SpriteRecord>(ZOOM_PIECE_SPRITE_ADDR);
  EXPECT_EQ(screen_test::size_and_origin(piece), (Four{720, 576, 0, 0}));
  const SpriteRecord strip = guest_read<SpriteRecord>(ZOOM_STRIP_SPRITE_ADDR);
  EXPECT_EQ(strip.texture, 0u);
  EXPECT_EQ(screen_test::size_and_origin(strip), (Four{640, 3, 0, 0}));
  EXPECT_EQ(strip.colour_top_left, 0x11111111u);
  EXPECT_EQ(strip.colour_bottom_right, 0x11111111u);
  // The unload clears its four handles and leaves the word after them as it was.
  const uint32_t after = ZOOM_TEXTURES_ADDR + 16, before = guest_read<uint32_t>(after);
  guest_write<uint32_t>(after, 0x5A5A5A5Au);
  zoom_overlay_class_unload();
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_read<uint32_t>(ZOOM_TEXTURES_ADDR + 4 * i), 0u) << i;
  EXPECT_EQ(guest_read<uint32_t>(after), 0x5A5A5A5Au);
  guest_write<uint32_t>(after, before);
  EXPECT_EQ(guest_read<SpriteRecord>(ZOOM_DIAL_SPRITE_ADDR).texture, 0u);
}

}  // namespace
