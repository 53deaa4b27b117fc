// Render views and lists: the record's start values, copies, growth and its failure, the two sorts
// (worked orders and a 10,000-record list against a stable reference), drawing through the
// dispatcher, the lenses and the point projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <limits>
#include <random>

#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

using namespace view_test;

namespace {

class RenderViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
  }

  // Definitions of resource type DEF_TYPE whose payloads carry the given draw-order words; the
  // handle of definition i is (DEF_TYPE << 16) | i.
  void plant_definitions(const std::vector<uint32_t>& orders) {
    std::vector<PlantedSlot> slots;
    for (uint32_t order : orders) {
      const uint32_t payload = crt_calloc(1, 96);
      guest_write<uint32_t>(payload + DEFINITION_DRAW_ORDER, order);
      slots.push_back({1, nullptr, payload});
    }
    plant_resource_type(DEF_TYPE, slots);
  }
  static uint32_t def(uint32_t i) { return (DEF_TYPE << 16) | i; }

  uint32_t append(uint32_t view, uint32_t list, uint32_t key, uint32_t definition, float depth) {
    const uint32_t r = render_list_append(view, list);
    RenderListRecord& rec = render_record_at(r);
    rec.key = key;
    rec.definition = definition;
    rec.depth = depth;
    rec.draw = RECORDING_DRAW;
    return r;
  }

  // The records of list `list` in drawing order.
  std::vector<uint32_t> sorted(uint32_t view, uint32_t list) {
    const RenderView& v = render_view_at(view);
    std::vector<uint32_t> out(static_cast<size_t>(v.counts[list]));
    if (!out.empty()) std::memcpy(out.data(), g2h(v.order[list]), 4 * out.size());
    return out;
  }
  std::vector<uint32_t> keys(const std::vector<uint32_t>& records) {
    std::vector<uint32_t> k;
    for (uint32_t r : records) k.push_back(render_record_at(r).key);
    return k;
  }
  std::vector<float> depths(const std::vector<uint32_t>& records) {
    std::vector<float> d;
    for (uint32_t r : records) d.push_back(render_record_at(r).depth);
    return d;
  }

  static constexpr uint32_t DEF_TYPE = 5;
};

TEST_F(RenderViewTest, NewViewBeginAndDestroy) {
  game_clock_ms() = 4321;
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  const RenderView& v = render_view_at(view);
  const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(std::memcmp(&v.orientation, &identity, sizeof identity), 0);
  EXPECT_EQ(v.eye.x, 0.0f);
  EXPECT_EQ(v.time_stamp, 4321u);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(v.counts[i] | v.capacities[i] | v.records[i] | v.order[i], 0);

  // 3000 records in list 1: capacity 4096; a new frame empties both lists and keeps the arrays.
  for (int i = 0; i < 3000; ++i) append(view, 1, 0, 0, 0);
  append(view, 0, 0, 0, 0);
  const uint32_t records = v.records[1], order = v.order[1];
  game_clock_ms() = 5000;
  render_view_begin(view);
  EXPECT_EQ(v.capacities[1], 4096);
  EXPECT_EQ(v.records[1], records);
  EXPECT_EQ(v.order[1], order);
  EXPECT_EQ(v.counts[0] + v.counts[1], 0);
  EXPECT_EQ(v.time_stamp, 5000u);
  destroy_render_view(view);
  destroy_render_view(0);
  // Everything went back to the heap: the same block serves the next view.
  EXPECT_EQ(create_render_view(), view);
}

TEST_F(RenderViewTest, CreateViewReportsAnExhaustedHeap) {
  std::vector<uint32_t> blocks;
  for (uint32_t size : {1u << 20, 1u << 16, 1u << 12, 512u, 64u, 16u})
    while (blocks.size() < 200000)
      if (const uint32_t b = crt_malloc(size)) blocks.push_back(b);
      else break;
  LogCapture log;
  EXPECT_EQ(create_render_view(), 0u);
  EXPECT_TRUE(log.contains("no room for a view"));
  for (uint32_t b : blocks) crt_free(b);
}

TEST_F(RenderViewTest, CopyCameraMovesOnlyPoseProjectionAndCameraPlanes) {
  const uint32_t src = create_render_view(), dst = create_render_view();
  for (uint32_t i = 0; i < sizeof(RenderView) / 4; ++i) {
    guest_write<uint32_t>(src + 4 * i, 0x1000 + i);
    guest_write<uint32_t>(dst + 4 * i, 0x9000 + i);
  }
  std::vector<uint8_t> before(sizeof(RenderView));
  std::memcpy(before.data(), g2h(dst), before.size());
  render_view_copy_camera(dst, src);
  const auto same = [&](uint32_t from, uint32_t to) {
    return std::memcmp(g2h(dst + from), g2h(src + from), to - from) == 0;
  };
  EXPECT_TRUE(same(0, 144));
  EXPECT_TRUE(same(464, 528));
  EXPECT_EQ(std::memcmp(before.data() + 144, g2h(dst + 144), 464 - 144), 0);
  EXPECT_EQ(std::memcmp(before.data() + 528, g2h(dst + 528), sizeof(RenderView) - 528), 0);
}

TEST_F(RenderViewTest, AppendGrowsByDoublingAndKeepsRecords) {
  const uint32_t view = create_render_view();
  const RenderView& v = render_view_at(view);
  const uint32_t first = append(view, 0, 7, 0, 0);
  EXPECT_EQ(first, v.records[0]);
  EXPECT_EQ(v.capacities[0], 1024);
  for (uint32_t i = 1; i < 1024; ++i) append(view, 0, 1000 + i, 0, 0);
  append(view, 0, 5000, 0, 0);  // the 1025th
  EXPECT_EQ(v.capacities[0], 2048);
  EXPECT_NE(v.records[0], first);
  EXPECT_EQ(render_record_at(v.records[0]).key, 7u);
  for (uint32_t i = 1; i < 1024; ++i) ASSERT_EQ(render_record_at(v.records[0] + 92 * i).key, 1000 + i);
  EXPECT_EQ(v.capacities[1], 0);
}

// A list that cannot grow (the doubled size does not fit the heap) keeps its arrays and gives no
// record, in place of losing its records and handing out an address in nowhere.
TEST_F(RenderViewTest, AppendThatCannotGrowLeavesTheListIntact) {
  const uint32_t view = create_render_view();
  append(view, 1, 3, 0, 0);
  RenderView& v = render_view_at(view);
  const uint32_t records = v.records[1], order = v.order[1];
  v.counts[1] = v.capacities[1] = 0x40000000;  // doubled, 92-byte records overflow 32 bits
  LogCapture log;
  EXPECT_EQ(render_list_append(view, 1), 0u);
  EXPECT_TRUE(log.contains("cannot grow"));
  EXPECT_EQ(v.records[1], records);
  EXPECT_EQ(v.order[1], order);
  EXPECT_EQ(v.counts[1], 0x40000000);
  EXPECT_EQ(render_list_append(view, 2), 0u);
}

TEST_F(RenderViewTest, WorkedSortOrders) {
  plant_definitions({20, 10, 10});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* name;
    uint32_t list;
    std::vector<std::tuple<uint32_t, uint32_t, float>> records;  // key, definition, depth
    std::vector<uint32_t> want;  // appended indices in drawing order: equal entries as the three-way
                                 // partition leaves them
  };
  const std::vector<Row> rows = {
      {"opaque keys", 0, {{7, 0, 0}, {3, 0, 0}, {7, 0, 0}, {3, 0, 0}}, {3, 1, 2, 0}},
      {"opaque no payload first", 0, {{4, def(0), 0}, {4, 0, 0}, {4, 0x01000000u | def(1), 0}}, {2, 1, 0}},
      {"opaque draw order", 0, {{4, def(0), 0}, {4, def(1), 0}}, {1, 0}},
      {"blended far first", 1, {{1, 0, 5.0f}, {1, 0, 50.0f}, {1, 0, 20.0f}}, {1, 2, 0}},
      {"blended key first", 1, {{2, 0, 100.0f}, {1, 0, 1.0f}}, {1, 0}},
      {"blended nan equal", 1, {{1, 0, nan}, {1, 0, 3.0f}}, {0, 1}},
      {"one record", 1, {{9, 0, 1.0f}}, {0}},
      {"empty", 0, {}, {}},
  };
  for (const Row& row : rows) {
    const uint32_t view = create_render_view();
    std::vector<uint32_t> appended;
    for (auto [k, d, z] : row.records) appended.push_back(append(view, row.list, k, d, z));
    render_view_sort_lists(view);
    std::vector<uint32_t> want;
    for (uint32_t i : row.want) want.push_back(appended[i]);
    EXPECT_EQ(sorted(view, row.list), want) << row.name;
    destroy_render_view(view);
  }
}

// 10,000 records in each list: the drawing order agrees with a stable sort by the documented
// keys, and every record's routine is reached through the dispatcher once, with (view, record),
// list 0 before list 1.
TEST_F(RenderViewTest, LargeListsSortAndDrawInTheDocumentedOrder) {
  std::vector<uint32_t> orders;
  for (uint32_t i = 0; i < 16; ++i) orders.push_back((i * 7) % 5);
  plant_definitions(orders);
  std::mt19937 rng(15);
  const uint32_t view = create_render_view();
  for (int i = 0; i < 10000; ++i) {
    append(view, 0, rng() % 40, def(rng() % 16), 0);
    append(view, 1, rng() % 40, 0, static_cast<float>(rng() % 500));
  }
  const RenderView& v = render_view_at(view);
  std::vector<uint32_t> ref0, ref1;
  for (uint32_t i = 0; i < 10000; ++i) {
    ref0.push_back(v.records[0] + 92 * i);
    ref1.push_back(v.records[1] + 92 * i);
  }
  const auto opaque_rank = [&](uint32_t r) {
    const RenderListRecord& x = render_record_at(r);
    return std::make_pair(x.key, orders[x.definition & 0xFFFF]);
  };
  std::stable_sort(ref0.begin(), ref0.end(), [&](uint32_t a, uint32_t b) { return opaque_rank(a) < opaque_rank(b); });
  std::stable_sort(ref1.begin(), ref1.end(), [&](uint32_t a, uint32_t b) {
    const RenderListRecord &x = render_record_at(a), &y = render_record_at(b);
    return x.key != y.key ? x.key < y.key : x.depth > y.depth;
  });
  render_view_sort_lists(view);
  const std::vector<uint32_t> got0 = sorted(view, 0), got1 = sorted(view, 1);
  std::vector<std::pair<uint32_t, uint32_t>> want_rank0, got_rank0;
  for (size_t i = 0; i < got0.size(); ++i) {
    want_rank0.push_back(opaque_rank(ref0[i]));
    got_rank0.push_back(opaque_rank(got0[i]));
  }
  EXPECT_EQ(got_rank0, want_rank0);
  EXPECT_EQ(keys(got1), keys(ref1));
  EXPECT_EQ(depths(got1), depths(ref1));

  render_view_draw_lists(view);
  std::vector<std::pair<uint32_t, uint32_t>> want;
  for (uint32_t r : got0) want.emplace_back(view, r);
  for (uint32_t r : got1) want.emplace_back(view, r);
  EXPECT_EQ(drawn(), want);
}

// ---------------------------------------------------------------- lenses

double element(const RenderView& v, int r, int c) { return v.projection.m[r][c]; }

TEST_F(RenderViewTest, PerspectiveLensWorkedExample) {
  const uint32_t view = create_render_view();
  render_view_set_perspective(view, 3.0f, 1500.0f, 65.0f, 0, 0);
  const RenderView& v = render_view_at(view);
  EXPECT_EQ(std::vector<int32_t>(v.viewport, v.viewport + 4), (std::vector<int32_t>{0, 0, 640, 480}));
  const double t = std::tan(32.5 * std::numbers::pi / 180), vert = 2 * std::atan(t * 480 / 640);
  const double W = 6 * t, H = 6 * std::tan(vert / 2);
  EXPECT_NEAR(element(v, 0, 0), 6 / W, 1e-5);
  EXPECT_NEAR(element(v, 1, 1), 6 / H, 1e-5);
  EXPECT_NEAR(element(v, 2, 2), 1500.0 / 1497, 1e-6);
  EXPECT_NEAR(element(v, 3, 2), -4500.0 / 1497, 1e-5);
  EXPECT_EQ(math_test::bits(v.projection.m[2][3]), 0x3F800000u);
  EXPECT_EQ(v.projection.m[3][3], 0.0f);
  EXPECT_NEAR(v.field_angle, 65 * std::numbers::pi / 180, 1e-6);
  EXPECT_NEAR(v.half_width, W / 2, 1e-5);
  EXPECT_NEAR(v.aspect, H / W, 1e-6);
  EXPECT_EQ(v.spare, 0u);
  // The camera-space planes came from the lens: the near plane and the normalised left plane.
  EXPECT_EQ(v.camera_planes.planes[0].d, 3.0f);
  const Plane left = normalized_plane(3.0f, 0, float(W / 2));
  EXPECT_NEAR(v.camera_planes.planes[2].nx, left.nx, 1e-6);
  // The identity pose was applied again: the view matrix is the identity, the eye plane z = 0.
  EXPECT_EQ(v.view.m[3][3], 1.0f);
  EXPECT_EQ(v.eye_plane.nz, 1.0f);
  EXPECT_NEAR(v.view_projection.m[0][0], element(v, 0, 0), 1e-6);

  // A 320x480 rectangle keeps the horizontal field and doubles the vertical tangent.
  GuestStackFrame f;
  const uint32_t rect = f.alloc(16);
  math_test::put_words(rect, {0, 0, 320, 480});
  const uint32_t narrow = create_render_view();
  render_view_set_perspective(narrow, 3.0f, 1500.0f, 65.0f, 0, rect);
  const RenderView& n = render_view_at(narrow);
  EXPECT_NEAR(n.projection.m[0][0], v.projection.m[0][0], 1e-6);
  EXPECT_NEAR(n.projection.m[1][1], v.projection.m[1][1] / 2, 1e-5);
}

TEST_F(RenderViewTest, CameraProjectionAndPose) {
  const uint32_t view = full_screen_view();
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  const RenderView& v = render_view_at(view);
  const double t = std::tan(32.5 * std::numbers::pi / 180), fov_y = 2 * std::atan(t * 480 / 640);
  EXPECT_NEAR(element(v, 0, 0), 1 / t, 1e-5);
  EXPECT_NEAR(element(v, 1, 1), 1 / std::tan(fov_y / 2), 1e-5);
  EXPECT_NEAR(element(v, 2, 2), 1000.0 / 999, 1e-6);
  EXPECT_NEAR(element(v, 3, 2), -1000.0 / 999, 1e-6);
  EXPECT_NEAR(v.field_angle, fov_y, 1e-6);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!((r == c && r < 3) || (r == 2 && c == 3) || (r == 3 && c == 2))) {
        EXPECT_EQ(element(v, r, c), 0.0) << r << c;
      }

  // A split-screen viewport of half the height: (0,0) stays, the vertical tangent halves.
  const uint32_t half = full_screen_view();
  render_view_at(half).viewport[3] = 240;
  camera_setup_projection(half, 1.0f, 1000.0f, 65.0f);
  EXPECT_NEAR(render_view_at(half).projection.m[0][0], v.projection.m[0][0], 1e-6);
  EXPECT_NEAR(render_view_at(half).projection.m[1][1], 2 * v.projection.m[1][1], 1e-4);

  // Identity orientation, eye (0, 0, 5): eye plane (0, 0, 1, 5), view translation -5 in z, and
  // the world near plane moved along with the eye.
  GuestStackFrame f;
  const uint32_t R = f.alloc<Mat3>(), eye = f.alloc<Vec3>();
  mat3_identity(R);
  math_test::put_floats(eye, {0, 0, 5});
  render_view_at(view).view.m[3][3] = render_view_at(view).camera_to_world.m[3][3] = 7.0f;  // stale corners
  EXPECT_EQ(camera_update(view, R, eye), view + 656);
  EXPECT_EQ(v.view.m[3][3], 1.0f);
  EXPECT_EQ(v.camera_to_world.m[3][3], 1.0f);
  EXPECT_EQ(v.eye_plane.nx, 0.0f);
  EXPECT_EQ(v.eye_plane.nz, 1.0f);
  EXPECT_EQ(v.eye_plane.d, 5.0f);
  EXPECT_EQ(v.view.m[3][2], -5.0f);
  EXPECT_EQ(v.camera_to_world.m[3][2], 5.0f);
  EXPECT_EQ(v.world_planes.planes[0].d, 6.0f);
  EXPECT_EQ(std::memcmp(&v.scratch_planes, &v.world_planes, sizeof(PlaneSet)), 0);
}

TEST_F(RenderViewTest, LookFromToBuildsTheOrientation) {
  const uint32_t view = full_screen_view();
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  GuestStackFrame f;
  const uint32_t eye = f.alloc<Vec3>(), target = f.alloc<Vec3>(), up = f.alloc<Vec3>();
  math_test::put_floats(eye, {10, 0, 40});
  math_test::put_floats(target, {10, 0, 10});
  math_test::put_floats(up, {0, 1, 0});
  camera_look_from_to(view, eye, target, up);
  const RenderView& v = render_view_at(view);
  // Looking along -z: right = -x, up = +y, forward = -z (columns).
  const float want[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v.orientation.m[i / 3][i % 3], want[i]) << i;
  EXPECT_EQ(v.eye_plane.d, -40.0f);
  // Eye equal to target: a zero orientation.
  camera_look_from_to(view, eye, eye, up);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v.orientation.m[i / 3][i % 3], 0.0f) << i;
}

TEST_F(RenderViewTest, ProjectPointCases) {
  const uint32_t view = full_screen_view();
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  GuestStackFrame f;
  const uint32_t R = f.alloc<Mat3>(), eye = f.alloc<Vec3>(), p = f.alloc<Vec3>(), x = f.alloc(4), y = f.alloc(4);
  mat3_identity(R);
  camera_update(view, R, eye);
  const auto project = [&](std::initializer_list<float> point) {
    math_test::put_floats(p, point);
    render_view_project_point(view, p, x, y);
    return std::make_pair(guest_read<int32_t>(x), guest_read<int32_t>(y));
  };
  EXPECT_EQ(project({0, 0, 10}), std::make_pair(320, 240));
  EXPECT_EQ(project({0, 0, -10}), std::make_pair(-1, -1));
  EXPECT_NE(project({5, 0, 0}), std::make_pair(-1, -1));  // perpendicular: projected
  // The left edge of the view volume: x = left (within truncation).
  const double t = std::tan(32.5 * std::numbers::pi / 180);
  EXPECT_NEAR(project({float(-10 * t), 0, 10}).first, 0, 1);
  // A camera at (3, 2, -4) looking along -x: a point ahead of it is at the centre, one the same
  // distance behind it is not in view.
  guest_write<Mat3>(R, Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}});
  math_test::put_floats(eye, {3, 2, -4});
  camera_update(view, R, eye);
  EXPECT_EQ(project({-7, 2, -4}), std::make_pair(320, 240));
  EXPECT_EQ(project({13, 2, -4}), std::make_pair(-1, -1));
  mat3_identity(R);
  math_test::put_floats(eye, {0, 0, 0});
  camera_update(view, R, eye);
  // Without room on the guest stack for either of its two work vectors, the point is given as not
  // in view, and nothing is worked out at guest 0.
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    guest_write<int32_t>(x, 7);
    guest_write<int32_t>(y, 7);
    EXPECT_EQ(project({0, 0, 10}), nth ? std::make_pair(-1, -1) : std::make_pair(320, 240)) << nth;
    EXPECT_TRUE(low_guest_page_kept()) << nth;
  });
  // The lower half of a split screen: its centre.
  render_view_at(view).viewport[1] = 240;
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  camera_update(view, R, eye);
  EXPECT_EQ(project({0, 0, 10}), std::make_pair(320, 360));
  // The right half of a split screen: the width is right - left, the centre x = 320 + 160.
  render_view_at(view).viewport[0] = 320;
  render_view_at(view).viewport[1] = 0;
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  camera_update(view, R, eye);
  EXPECT_EQ(project({0, 0, 10}), std::make_pair(480, 240));
}

// Without room on the guest stack for any of its work matrices, the camera update still gives its
// eye plane and writes nothing at guest 0; the inverse product keeps the value the last full update
// gave (none is worked out from what lies at guest 0).
TEST_F(RenderViewTest, ACameraUpdateWithoutItsWorkRoomWritesNothingLow) {
  const uint32_t view = full_screen_view();
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  GuestStackFrame f;
  const uint32_t R = f.alloc<Mat3>(), eye = f.alloc<Vec3>();
  mat3_identity(R);
  math_test::put_floats(eye, {3, 4, 5});
  camera_update(view, R, eye);
  const Mat4 inverse = render_view_at(view).inverse_view_projection;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    EXPECT_EQ(camera_update(view, R, eye), view + static_cast<uint32_t>(offsetof(RenderView, eye_plane))) << nth;
    EXPECT_EQ(render_view_at(view).eye_plane.d, 5.0f) << nth;
    EXPECT_TRUE(low_guest_page_kept()) << nth;
    const Mat4 now = render_view_at(view).inverse_view_projection;
    EXPECT_EQ(std::memcmp(&now, &inverse, sizeof now), 0) << nth;
  });
}

}  // namespace
