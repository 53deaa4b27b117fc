// End to end: a backdrop read from a package record (its clear colour, and its material by the
// default name), drawn over the camera view at every pass of the fixed-step frame loop as the sky
// object's per-view draw hands it over: the viewport cleared with its colour and its field of
// triangles drawn round the view's position through the graphics runtime, the push buffer and
// the CPU rasteriser. The frame is pinned by hash, and on Windows the Direct3D 11 back end draws
// the same frame within a tolerance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/math/random.h"
#include "game/render_front_end/sky.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace backdrop_test {
namespace {

class BackdropFrame : public drawable_test::DrawableFrame {
 protected:
  void run_backdrop(std::vector<uint8_t>& got);
};

void BackdropFrame::run_backdrop(std::vector<uint8_t>& got) {
  random_reset();  // the field's triangles come from the game's random stream
  register_mtl_type();
  register_spc_type();
  const uint32_t stars = material(SPC_DEFAULT_MATERIAL_NAME);
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "night", 1);
  w.u32(1);
  const size_t r = w.begin_record(SPC_TYPE, "night", 1);
  w.u32(0xFF101830u);
  w.end_record(r);
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "night", "pak"), w.data());
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("night"));
  ASSERT_NE(package, 0u);
  const uint32_t backdrop = guest_read<uint32_t>(guest_ref<Package>(resource_payload(package)).members);
  ASSERT_EQ(backdrop >> 16, SPC_TYPE);
  EXPECT_EQ(guest_ref<SpcPayload>(resource_record(backdrop)).material, stars);
  release_resource(stars);  // the backdrop holds it
  camera_at({0, 0, 0}, {0.3f, 0.2f, 1});
  after_view = [&](uint32_t view) { sky_draw_background(backdrop, view); };
  run_passes(2);
  got = last_frame();
  uint32_t clear = 0, lit = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    const uint32_t px = got[i] | got[i + 1] << 8 | got[i + 2] << 16;
    clear += px == 0x101830u;
    lit += px != 0x101830u;
  }
  EXPECT_GT(clear, 100000u) << "the viewport took the backdrop's colour";
  EXPECT_GT(lit, 200u) << "the field's triangles reached the frame";
  release_resource(package);
}

TEST_F(BackdropFrame, ABackdropClearsTheViewAndDrawsItsFieldRoundIt) {
  std::vector<uint8_t> got;
  run_backdrop(got);
  EXPECT_EQ(frame_hash(got), 4504003574647709008ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(BackdropFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_backdrop(frame); });
}
#endif

}  // namespace
}  // namespace backdrop_test
