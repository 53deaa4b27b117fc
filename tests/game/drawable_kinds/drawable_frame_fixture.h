// Fixture of the drawable kinds' end-to-end frames: the render frame fixture with a started
// resource manager (the package, texture, path, trail and lens-flare types registered), a fixed-step frame loop of
// 33 ms steps whose update step runs `on_update` and then the timed-update list, and whose draw
// pass empties the camera view's lists, draws its body (then `after_view`) and keeps what each
// pass pushed. The lens-flare type is registered too.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "game/render_front_end/camera_view_record.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"
#include "tests/support/pushed_draws.h"

namespace drawable_test {

class DrawableFrame : public RenderFrameTest, public model_test::ModelWorld {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A camera view record over a view at `eye` looking at `target`; the frame loop draws it.
  void camera_at(const Vec3& eye, const Vec3& target);
  // The camera view record's view (after camera_at).
  uint32_t camera_view();
  // Runs the frame loop for `passes` draw passes (one 33 ms update step each).
  void run_passes(int passes);
  // The last frame's pixels (4 bytes a pixel, 640 x 480).
  std::vector<uint8_t> last_frame();
  // Run before the timed-update list at every update step, with the step's number from 0.
  std::function<void(int)> on_update;
  // Run with the view after the camera view's body at every draw pass (as the world objects'
  // per-view draws are).
  std::function<void(uint32_t)> after_view;
  std::vector<std::vector<PushedDraw>> pushed;  // the draws of each pass
};

}  // namespace drawable_test
