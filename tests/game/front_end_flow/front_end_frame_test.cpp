// End to end: the outer flow opens the front end (the flow screen with its two button prompts and
// the main list over the image's case tables), and the front end's first drawn frame is taken from
// the screen: the menu loop's 2D pass through the graphics runtime, the push buffer and the CPU
// rasteriser. The frame is pinned by hash, and on Windows the Direct3D 11 back end draws the same
// frame within a tolerance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/texture_type.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/texture_files.h"
#include "tools/package_writer.h"

namespace {

using namespace outer_flow_test;

constexpr uint32_t W = 640, H = 480;

// The element classes' textures.
void put_element_textures() {
  put_texture(PICTURE_LABEL_TEXTURE, 128, 64, 0x2060C0);
  put_texture(TEXT_LABEL_BAR_TEXTURE, 64, 32, 0x40A040);
  for (uint32_t i = 0; i < 3; ++i) put_texture(PANEL_ATLAS_NAMES[i], 32, 32, 0x806020 + 0x302010 * i);
}

// The image's table of the flow screen's open cases: the main list (kind 0) at its own case.
constexpr uint32_t MAIN_LIST_OPEN_CASE = 0x35107;

class FlowScreenFrame : public RenderFrameTest, public model_test::ModelWorld {
 protected:
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = RenderFrameTest::layout();
    c.ram_size = 64u << 20;
    return c;
  }
  void SetUp() override {
    RenderFrameTest::SetUp();
    start(true);
    math_test::MathTest::plant_constants();
    install_outer_flow();
    level::prepare_level_type_start_up();
    register_txr_type();
    put_element_textures();
    guest_write<uint32_t>(KIND_TABLE_ADDR, MAIN_LIST_OPEN_CASE);
    plug_scripted_pad(0);
  }
  void TearDown() override {
    remove_outer_flow();
    stop();
    RenderFrameTest::TearDown();
  }
  // Runs the outer flow to the front end and takes its first drawn frame: at the flow screen's
  // first pass nothing is drawn yet; at its second the first frame is on the screen, and the run
  // ends.
  void run_front_end(std::vector<uint8_t>& got) {
    display_init();
    int passes = 0;
    int32_t kind = -1;
    // Joins left from an earlier run: the flow screen's start clears both.
    player_joined(0) = player_joined(1) = 1;
    uint32_t joined_at_start = 0xFF;
    g_front_end_frame = [&](uint32_t screen) {
      if (++passes == 1) joined_at_start = player_joined(0) | player_joined(1) << 1;
      if (passes < 2) return;
      kind = guest_ref<FrontEndScreen>(resolve_handle(screen)).kind;
      d3d_wait_fence(d3d_insert_fence());
      got.assign(size_t{W} * H * 4, 0);
      std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());
      runtime_request_exit("test: the front end's first frame is taken");
    };
    g_script.front_ends_before_exit = 2;
    LogCapture log;
    EXPECT_EQ(joined(run_outer_flow()), "F0");
    EXPECT_EQ(log.count("[SHELL] front end open (page 0)"), 1u);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(kind, 0) << "the flow screen opened the main list";
    EXPECT_EQ(joined_at_start, 0u) << "the players' joins at the flow screen's first pass";
    g_front_end_frame = nullptr;
  }
};

TEST_F(FlowScreenFrame, TheFrontEndsFirstFrameDrawsTheMenu) {
  std::vector<uint8_t> got;
  run_front_end(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  // The main list's framed panel stands left of the middle over the black screen; the button
  // prompt's picture lies at the lower right.
  auto pixel = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * W + x) * 4;
    return uint32_t{got[i + 2]} << 16 | uint32_t{got[i + 1]} << 8 | got[i];
  };
  EXPECT_EQ(pixel(600, 20), 0u);
  EXPECT_EQ(pixel(400, 220), 0u);
  EXPECT_NE(pixel(150, 200), 0u) << "the panel";
  EXPECT_NE(pixel(440, 425), 0u) << "the prompt's picture";
  EXPECT_EQ(frame_hash(got), 9548968257926189069ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(FlowScreenFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_front_end(frame); });
}
#endif

}  // namespace
