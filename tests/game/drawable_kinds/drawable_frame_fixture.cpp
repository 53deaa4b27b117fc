/*
 * Drives the game's frame loop from a test with a simulated clock, so a drawable can be updated
 * and drawn for a chosen number of passes. The loop calls plain routines that have no fixture
 * pointer, so they reach the test's hooks and results through g_loop. SetUp fills that state,
 * camera_at must then supply the camera before run_passes, and TearDown clears it.
 */
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"

#include <cmath>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/texture_type.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/math/math_fixture.h"

namespace drawable_test {
namespace {

struct Loop {
  DrawableFrame* fixture = nullptr;
  // Points at the fixture's member, so a hook assigned after SetUp is still picked up.
  std::function<void(int)>* on_update = nullptr;
  std::function<void(uint32_t)>* after_view = nullptr;
  std::vector<std::vector<PushedDraw>>* pushed = nullptr;
  int passes = 0, wanted = 0, steps = 0;
  uint32_t camera = 0;
  uint64_t ticks = 0;
} g_loop;

uint64_t one_step_a_read() {
  // Time moves only when the clock is read: each read adds 0.033 of a second's ticks, whatever the
  // real time.
  return g_loop.ticks += static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
void update() {
  // The hook sees the count before it is incremented, so the first step is 0.
  if (*g_loop.on_update) (*g_loop.on_update)(g_loop.steps);
  ++g_loop.steps;
  update_timed_resources();
}
void frame() {}
void render() {
  // Taken before any drawing, so the range up to the later put holds just this pass's commands.
  const uint32_t from = d3d_device_record()->put;
  render_view_begin(camera_record_at(g_loop.camera).view);  // the camera's frame start empties the lists
  camera_draw_view_body(g_loop.camera);
  if (*g_loop.after_view) (*g_loop.after_view)(camera_record_at(g_loop.camera).view);
  g_loop.pushed->push_back(pushed_draws(from, d3d_device_record()->put));
  if (++g_loop.passes >= g_loop.wanted) quit_requested() = 1;
}
GUEST_ROUTINE_SYNTHETIC(update, cdecl);
GUEST_ROUTINE_SYNTHETIC(frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(render, cdecl);

}  // namespace

void DrawableFrame::SetUp() {
  RenderFrameTest::SetUp();
  start(true);
  math_test::MathTest::plant_constants();
  register_pak_type();
  register_spl_type();
  register_type_5();
  register_type_13();
  register_txr_type();
  register_lnf_type();
  pushed.clear();  // a second set-up of the same test (the Direct3D 11 run) starts afresh
  // The members not listed return to zero, which restarts the counts and the clock.
  g_loop = {this, &on_update, &after_view, &pushed};
  performance_counter_stand_in_for_tests(&one_step_a_read);
  // One clock read then comes to 0.033 * TIMER_UNIT, up to rounding to whole ticks.
  system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
  frame_loop_reset();
  display_init();
  render_startup();
  render_reset();
}

void DrawableFrame::TearDown() {
  // Must precede the reset below, which wipes the camera's address.
  crt_free(g_loop.camera);
  g_loop = {};
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state() = SystemServicesState{};
  stop();
  RenderFrameTest::TearDown();
}

void DrawableFrame::camera_at(const Vec3& eye, const Vec3& target) {
  const uint32_t view = view_looking_at(500.0f, eye, target);
  ASSERT_NE(view, 0u);
  g_loop.camera = crt_calloc(1, sizeof(CameraViewRecord));
  camera_record_at(g_loop.camera).view = view;
  guest_write<uint32_t>(PLAYER_COUNT_ADDR, 1);
}

uint32_t DrawableFrame::camera_view() { return camera_record_at(g_loop.camera).view; }

void DrawableFrame::run_passes(int passes) {
  // The pass count runs from SetUp and is not reset here, so this is a total.
  g_loop.wanted = passes;
  run_frame_loop(update_routine_word(), frame_routine_word(), render_routine_word());
  EXPECT_EQ(g_loop.passes, passes);
}

std::vector<uint8_t> DrawableFrame::last_frame() {
  // Waits for the device to finish the queued drawing before the pixels are copied.
  d3d_wait_fence(d3d_insert_fence());
  std::vector<uint8_t> got(640 * 480 * 4, 0);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());
  return got;
}

}  // namespace drawable_test
