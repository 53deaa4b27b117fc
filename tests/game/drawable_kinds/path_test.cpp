// Path instances: loading with the nested definition and the references it holds, replacing the
// definition, points and directions along straight and cubic segments (local and world space,
// open and closed paths, parameters at and past the ends), the draw-submit's clip tests and
// record, and the line strip the draw writes into vertex stream 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/paths.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/resources/refused_slot.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"

namespace path_test {
namespace {

using emitter::DiffuseTexVertex;

struct Pt {
  Vec3 p, in, out;
  uint32_t kind = 0;
};

class PathTest : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    register_spl_type();
    register_type_5();
    scene_trees_rebuild(16000.0f, 6, 7);
  }
  // A definition made in memory: its points, segment count, closed flag and box.
  uint32_t definition(const std::vector<Pt>& pts, int32_t segments, bool closed, const Box& box = {{-1, -2, -3}, {4, 5, 6}}) {
    const uint32_t h = alloc_resource_slot(SPL_TYPE);
    PathDef& d = guest_ref<PathDef>(resource_record(h));
    d.point_count = static_cast<int32_t>(pts.size());
    d.segment_count = static_cast<uint32_t>(segments);
    d.closed = closed;
    std::memcpy(d.box_min, box.min, 12);
    std::memcpy(d.box_max, box.max, 12);
    d.points = crt_calloc(static_cast<uint32_t>(pts.size()), sizeof(PathPoint));
    for (size_t i = 0; i < pts.size(); ++i) {
      PathPoint& q = guest_ref<PathPoint>(d.points + static_cast<uint32_t>(i * sizeof(PathPoint)));
      std::memcpy(q.position, &pts[i].p, 12);
      std::memcpy(q.control_in, &pts[i].in, 12);
      std::memcpy(q.control_out, &pts[i].out, 12);
      q.segment_kind = pts[i].kind;
    }
    return h;
  }
  // An instance holding the definition (the instance's reference only).
  uint32_t path(uint32_t def) {
    const uint32_t h = alloc_resource_slot(PATH_INSTANCE_TYPE);
    path_set_definition(h, def);
    release_resource(def);
    return h;
  }
  PathInstance& inst(uint32_t h) { return guest_ref<PathInstance>(resource_record(h)); }
  int32_t refs(uint32_t h) { return guest_ref<ResourceSlot>(resource_slot(h)).ref_count; }
  Vec3 point(uint32_t h, float t, uint32_t to_world = 0) {
    GuestStackFrame f;
    const uint32_t out = f.alloc<Vec3>();
    guest_write<Vec3>(out, {-7, -7, -7});
    path_point_at(h, out, t, to_world);
    return guest_read<Vec3>(out);
  }
  Vec3 direction(uint32_t h, float t) {
    GuestStackFrame f;
    const uint32_t out = f.alloc<Vec3>();
    guest_write<Vec3>(out, {-7, -7, -7});
    path_direction_at(h, out, t);
    return guest_read<Vec3>(out);
  }
  // Draws the instance's record; the vertices written to stream 2 and the draws pushed.
  std::vector<DiffuseTexVertex> draw(uint32_t h, std::vector<PushedDraw>* draws = nullptr) {
    return stream2_draw(h, 0, &path_draw, draws);
  }
};

void expect_vec(const Vec3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// The cubic of a segment at s, worked in double.
Vec3 cubic(const Pt& a, const Pt& b, double s) {
  const double u = 1 - s, c0 = u * u * u, c1 = 3 * s * u * u, c2 = 3 * s * s * u, c3 = s * s * s;
  const auto axis = [&](float Vec3::*m) {
    return static_cast<float>(c0 * (a.p.*m) + c1 * (a.out.*m) + c2 * (b.in.*m) + c3 * (b.p.*m));
  };
  return {axis(&Vec3::x), axis(&Vec3::y), axis(&Vec3::z)};
}

const Pt A{{1, 2, 3}, {0, 0, 0}, {4, 6, 3}, 1};
const Pt B{{10, -2, 5}, {8, 1, 9}, {0, 0, 0}, 0};
const Pt C{{12, 4, -6}, {0, 0, 0}, {0, 0, 0}, 0};

// ---------------------------------------------------------------- the type
// A new instance is a zeroed record lit white; when the heap refuses it, the slot gets no record
// at all, never a small address that later writes would land on.
TEST_F(PathTest, AnInstanceTheHeapRefusesIsNoneAndALiveOneIsLitWhite) {
  const uint32_t refused = res_test::slots_under_heap_refusal(PATH_INSTANCE_TYPE, [&](uint32_t h) {
    for (const float c : inst(h).colour) EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(inst(h).definition, 0u);
  });
  EXPECT_GT(refused, 0u);  // one refusal fell on the instance itself
}

// A copy whose own record the heap refuses is a slot without a record: nothing of the source is
// copied to a low address and the definition gains no reference.
TEST_F(PathTest, ACopyTheHeapRefusesCopiesNothingAndTakesNoReference) {
  const uint32_t h = path(definition({A, B}, 1, false));
  const uint32_t def = inst(h).definition;
  fill_low_guest_page();
  uint32_t refused = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t copy = instantiate_resource(h);
    if (!copy) return;
    if (resource_record(copy) == 0) {
      ++refused;
      EXPECT_EQ(refs(def), 1);
    }
    release_resource(copy);
  });
  EXPECT_GT(refused, 0u);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(refs(def), 1);
  release_resource(h);
}

// A copy of a source whose record the heap refused is a fresh instance: lit white, without a
// definition, and nothing of the low page is taken for the source's words.
TEST_F(PathTest, ACopyOfASourceWithoutARecordIsAFreshInstance) {
  const uint32_t source = drawable_test::slot_without_record(PATH_INSTANCE_TYPE);
  ASSERT_NE(source, 0u);
  ASSERT_EQ(resource_record(source), 0u);
  fill_low_guest_page();
  const uint32_t copy = instantiate_resource(source);
  ASSERT_NE(copy, 0u);
  ASSERT_NE(resource_record(copy), 0u);
  for (const float c : inst(copy).colour) EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(inst(copy).definition, 0u);
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(copy);
  release_resource(source);
}

TEST_F(PathTest, RecordsLoadPlacementColourDefinitionAndTheFlagWordFromVersionTwo) {
  for (const int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    level::PathInstanceData d;
    d.position[0] = 5, d.position[1] = -6, d.position[2] = 7;
    d.rotation[1] = 0.5f;  // row 0, column 1
    d.colour[0] = 0.25f, d.colour[3] = 0.75f;
    d.word = 0xC0DE;
    d.flags = 0x12;  // drawn, no lights, out of the query tree
    d.definition = [](LevelStreamWriter& w) {
      const float box[6] = {-1, -2, -3, 4, 5, 6};
      const size_t r = w.begin_record(SPL_TYPE, "route", 1);
      write_spl_body(w, 2, 1, 0, 0, box, {{}, {}});
      w.end_record(r);
    };
    const uint32_t h = load_with_probe([&](PackageWriter& w) {
      level::write_path_instance(static_cast<LevelStreamWriter&>(w), "rail", version, d);
    });
    ASSERT_NE(h, 0u);
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(after_)), 0x5EEDu) << "the record was read to its end";
    const PathInstance& p = inst(h);
    expect_vec(p.head.position, 5, -6, 7);
    EXPECT_EQ(p.head.rotation.m[0][1], 0.5f);
    EXPECT_EQ(p.colour[0], 0.25f);
    EXPECT_EQ(p.colour[3], 0.75f);
    EXPECT_EQ(p.word, 0xC0DEu);
    EXPECT_EQ(p.head.flags, version == 1 ? PATH_SCENE_FLAGS : 0x12u);
    EXPECT_EQ(p.head.category_mask, 0u) << "only the flag word is read over the head";
    EXPECT_EQ(p.head.draw_entry != 0, version == 2) << "a shown instance is in the draw tree";
    ASSERT_EQ(p.definition >> 16, SPL_TYPE);
    EXPECT_EQ(refs(p.definition), 1) << "only the instance's reference stays";
    EXPECT_EQ(p.head.draw_box.min[1], -2.0f);
    EXPECT_EQ(p.head.draw_box.max[2], 6.0f);
    // A copy shares the definition with a reference of its own.
    const uint32_t def = p.definition;
    const uint32_t copy = instantiate_resource(h);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(inst(copy).definition, def);
    EXPECT_EQ(refs(def), 2);
    EXPECT_EQ(inst(copy).word, 0xC0DEu);
    EXPECT_EQ(path_memory_size(copy, resource_record(copy), 0), sizeof(PathInstance));
    EXPECT_EQ(path_memory_size(copy, resource_record(copy), 1), sizeof(PathInstance) + resource_memory_size(def, 1));
    release_resource(copy);
    EXPECT_EQ(refs(def), 1);
    release_resource(package_);
    package_ = 0;
    EXPECT_EQ(resource_slot(def) ? refs(def) : 0, 0) << "the instance's destroy gave its reference back";
  }
}

// Reading the record again into the loaded instance re-reads the nested definition into the one
// the instance holds: the instance keeps it, and every reference the re-read took is given back.
TEST_F(PathTest, RereadingTheRecordInPlaceKeepsTheDefinitionAndLeavesNoReference) {
  level::PathInstanceData d;
  d.definition = [](LevelStreamWriter& w) {
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    const size_t r = w.begin_record(SPL_TYPE, "route", 1);
    write_spl_body(w, 2, 1, 0, 0, box, {{}, {}});
    w.end_record(r);
  };
  const auto write = [&](PackageWriter& w) {
    level::write_path_instance(static_cast<LevelStreamWriter&>(w), "rail", 2, d);
  };
  const uint32_t h = load_with_probe(write);
  ASSERT_NE(h, 0u);
  const uint32_t def = inst(h).definition;
  ASSERT_EQ(def >> 16, SPL_TYPE);
  const int32_t own = refs(h);
  PackageWriter w;
  write(w);
  EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
  EXPECT_EQ(inst(h).definition, def);
  EXPECT_EQ(refs(def), 1) << "the instance's reference only";
  EXPECT_EQ(refs(h), own);
  release_resource(package_);
  package_ = 0;
  EXPECT_EQ(live(PATH_INSTANCE_TYPE), 0);
  EXPECT_EQ(live(SPL_TYPE), 0);
}

TEST_F(PathTest, ReplacingTheDefinitionMovesTheReferenceAndTheBox) {
  const uint32_t first = definition({A, B}, 1, false);
  const uint32_t h = path(first);
  EXPECT_EQ(refs(first), 1);
  path_set_definition(h, first);
  EXPECT_EQ(refs(first), 1) << "setting the held definition again keeps its count";
  expect_vec(point(h, 0), 1, 2, 3, 0);  // and the definition lives on
  add_ref_resource(first);  // keep it to watch the release
  path_set_definition(h, 0);
  EXPECT_EQ(refs(first), 1) << "released once";
  EXPECT_EQ(path_get_definition(h), 0u);
  EXPECT_GT(inst(h).head.draw_box.min[0], inst(h).head.draw_box.max[0]) << "no definition: the empty box";
  const uint32_t second = definition({A, B}, 1, false, {{7, 8, 9}, {10, 11, 12}});
  path_set_definition(h, second);
  release_resource(second);
  EXPECT_EQ(path_get_definition(h), second);
  EXPECT_EQ(inst(h).head.draw_box.min[0], 7.0f);
  EXPECT_EQ(inst(h).head.draw_box.max[2], 12.0f);
  // A visit of the instance (collecting all it reaches) goes on to the definition it holds.
  const uint32_t visit = crt_calloc(1, 64);
  guest_write<VisitRecord>(visit, {1, 0});
  visit_resource(h, visit);
  std::vector<uint32_t> reached(std::min(guest_read<VisitRecord>(visit).count, 14u));  // the record's room
  for (uint32_t i = 0; i < reached.size(); ++i) reached[i] = guest_read<uint32_t>(visit + 8 + 4 * i);
  EXPECT_NE(std::find(reached.begin(), reached.end(), second), reached.end());
  crt_free(visit);
  // A handle that does not resolve takes and drops nothing.
  path_set_definition(0x01000005u, second);
  EXPECT_EQ(refs(second), 1);
  EXPECT_EQ(path_get_definition(0x01000005u), 0u);
  release_resource(first);
  release_resource(h);
}

// ---------------------------------------------------------------- evaluation
TEST_F(PathTest, PointsAlongStraightAndCubicSegments) {
  // Segment 0 cubic (A to B), segment 1 straight (B to C); closed, segment 2 runs C back to A.
  const uint32_t open = path(definition({A, B, C}, 2, false));
  const uint32_t closed = path(definition({A, B, C}, 3, true));
  const Vec3 q = cubic(A, B, 0.5);
  expect_vec(point(open, 0.25f), q.x, q.y, q.z, 1e-4f);
  expect_vec(point(open, 0.5f), 10, -2, 5, 0);  // x = 1: point 1 exactly
  expect_vec(point(open, 0.75f), 11, 1, -0.5f);
  // Just below 1 the closed path runs from C back towards A.
  const Vec3 near_end = point(closed, 0.9999f);
  expect_vec(near_end, 1, 2, 3, 0.01f);
  EXPECT_NE(near_end.x, 1.0f);
  // Past the ends: the end of the last segment, and the start of the first.
  expect_vec(point(open, 1.0f), 12, 4, -6);
  expect_vec(point(closed, 1.0f), 1, 2, 3);
  expect_vec(point(open, -0.5f), 1, 2, 3);
  // Evaluation takes only the kind 1 as cubic: a kind of 3 is straight here.
  guest_ref<PathPoint>(guest_ref<PathDef>(resource_record(inst(open).definition)).points).segment_kind = 3;
  expect_vec(point(open, 0.25f), 5.5f, 0, 4);
  release_resource(open);
  release_resource(closed);
}

// Along a cubic segment the direction is the curve's tangent: the cubic's derivative, normalised.
TEST_F(PathTest, CubicDirectionsAreTheCurvesTangent) {
  const uint32_t h = path(definition({A, B, C}, 2, false));
  for (const double s : {0.2, 0.5, 0.85}) {
    SCOPED_TRACE(s);
    const double u = 1 - s;
    const auto axis = [&](float Vec3::*m) {
      return 3 * (u * u * (A.out.*m - A.p.*m) + 2 * s * u * (B.in.*m - A.out.*m) + s * s * (B.p.*m - B.in.*m));
    };
    const double d[3] = {axis(&Vec3::x), axis(&Vec3::y), axis(&Vec3::z)};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    expect_vec(direction(h, static_cast<float>(s / 2)), static_cast<float>(d[0] / n), static_cast<float>(d[1] / n),
               static_cast<float>(d[2] / n), 1e-4f);
  }
  release_resource(h);
}

TEST_F(PathTest, WorldPointsAndDirectionsTurnWithTheInstance) {
  const uint32_t h = path(definition({A, B, C}, 2, false));
  expect_vec(point(h, 0.75f, 1), 11, 1, -0.5f);  // identity placement: the same point
  // A quarter turn about y (x -> -z, z -> x) and a move.
  const Mat3 turn{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  scene_instance_set_transform(h, turn, {100, 200, 300});
  expect_vec(point(h, 0.75f, 1), 100 - 0.5f, 201, 300 - 11);
  expect_vec(point(h, 0.75f, 0), 11, 1, -0.5f);
  // Cubic at s = 0: along A.out - A.p = (3, 4, 0), turned.
  expect_vec(direction(h, 0.0f), 0, 0.8f, -0.6f);
  // Straight: B to C is (2, 6, -11) / sqrt(161) whatever s.
  const float n = std::sqrt(161.0f);
  for (const float t : {0.5f, 0.6f, 0.95f}) expect_vec(direction(h, t), -11 / n, 6 / n, -2 / n);
  // A straight segment between equal points has no direction.
  const uint32_t flat = path(definition({C, C}, 1, false));
  expect_vec(direction(flat, 0.5f), 0, 0, 0, 0);
  release_resource(flat);
  release_resource(h);
}

TEST_F(PathTest, DefinitionsWhoseCountsDoNotFitTheirPointsAreLeftAlone) {
  // Open paths join point count - 1 segments; three over three points would read past the array.
  for (const auto& [segments, closed, points] :
       std::vector<std::tuple<int32_t, bool, int>>{{3, false, 3}, {4, true, 3}, {0, false, 2}, {-1, true, 2}}) {
    SCOPED_TRACE(segments);
    std::vector<Pt> pts(static_cast<size_t>(points), B);
    const uint32_t h = path(definition(pts, segments, closed));
    expect_vec(point(h, 0.9f), -7, -7, -7, 0);
    expect_vec(direction(h, 0.9f), -7, -7, -7, 0);
    std::vector<PushedDraw> draws;
    EXPECT_TRUE(draw(h, &draws).empty());
    EXPECT_TRUE(draws.empty());
    release_resource(h);
  }
}

// One point is the fewest a definition takes: closed, its one segment runs from the point back to
// itself, so it evaluates to that point with a zero direction and draws; open, one point joins no
// segment and the path is left alone.
TEST_F(PathTest, AClosedPathOfOnePointIsUsableAndAnOpenOneIsNot) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    const uint32_t h = path(definition({C}, 1, closed));
    if (closed) {
      expect_vec(point(h, 0.4f), 12, 4, -6, 0);
      expect_vec(direction(h, 0.4f), 0, 0, 0, 0);
    } else {
      expect_vec(point(h, 0.4f), -7, -7, -7, 0);
      expect_vec(direction(h, 0.4f), -7, -7, -7, 0);
    }
    std::vector<PushedDraw> draws;
    EXPECT_EQ(draw(h, &draws).empty(), !closed);
    EXPECT_EQ(draws.empty(), !closed);
    release_resource(h);
  }
}

// ---------------------------------------------------------------- drawing
TEST_F(PathTest, TheSubmitTestsTheBoxUnlessTheNodeIsInsideAndQueuesOneOpaqueRecord) {
  const Mat3 turn{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  struct Case {
    Box box;
    uint32_t clip_mask, clip;
  };
  for (const Case& c : std::vector<Case>{{{{-10, -10, -10}, {10, 10, 10}}, 0, 0x7F},
                                         {{{-1500, -10, -10}, {10, 10, 10}}, 0, 0x60},
                                         {{{1500, 1500, 1500}, {1600, 1600, 1600}}, 0, 0},
                                         {{{1500, 1500, 1500}, {1600, 1600, 1600}}, 1, 0x7F}}) {
    const uint32_t h = path(definition({A, B}, 1, false, c.box));
    scene_instance_set_transform(h, turn, {1, 2, 3});
    const int32_t before = view().counts[0];
    std::vector<uint8_t> low(256);
    std::memcpy(low.data(), g2h(0), low.size());
    path_draw_submit(h, view_, c.clip_mask, 0);
    ASSERT_EQ(view().counts[0] - before, c.clip ? 1 : 0) << c.box.min[0] << " mask " << c.clip_mask;
    // A path left out writes its placement nowhere, guest 0's page included.
    if (!c.clip) {
      EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
    }
    EXPECT_EQ(view().counts[1], 0);
    if (c.clip) {
      const RenderListRecord& r = record(0, before);
      terrain_test::expect_record_head(r, {c.clip, h, 0, PATH_SORT_KEY, path_draw_routine_word()});
      EXPECT_EQ(r.sub_index, 0u) << "the word after the definition";
      // Rows 0-2 are the rotation's columns, row 3 the position.
      EXPECT_EQ(r.world.m[0][0], 0.0f);
      EXPECT_EQ(r.world.m[0][1], -1.0f);
      EXPECT_EQ(r.world.m[1][0], 1.0f);
      EXPECT_EQ(r.world.m[3][1], 2.0f);
      EXPECT_EQ(r.world.m[3][3], 1.0f);
    }
    release_resource(h);
  }
}

// A full list that cannot grow (the heap refuses) files no record: the submit writes no placement
// anywhere, guest 0's page included, and the list keeps its records.
TEST_F(PathTest, ASubmitToAListThatCannotGrowFilesNothing) {
  const uint32_t h = path(definition({A, B}, 1, false, {{-10, -10, -10}, {10, 10, 10}}));
  scene_instance_set_transform(h, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {1, 2, 3});
  while (view().counts[0] < view().capacities[0] || view().counts[0] == 0) path_draw_submit(h, view_, 0, 0);
  const int32_t filed = view().counts[0];
  std::vector<uint8_t> low(256);
  std::memcpy(low.data(), g2h(0), low.size());
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  path_draw_submit(h, view_, 0, 0);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(view().counts[0], filed);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
  release_resource(h);
}

// A handle whose instance has gone files no record, even below a node the walk found inside.
TEST_F(PathTest, ASubmitOfAHandleWithoutAnInstanceFilesNothing) {
  const uint32_t gone = path(definition({A, B}, 1, false, {{-10, -10, -10}, {10, 10, 10}}));
  release_resource(gone);
  ASSERT_EQ(resource_record(gone), 0u);
  const int32_t before = view().counts[0];
  for (const uint32_t clip_mask : {0u, 1u}) path_draw_submit(gone, view_, clip_mask, 0);
  EXPECT_EQ(view().counts[0], before);
}

// A handle whose instance has gone has no definition: its record draws nothing and its points and
// directions are left alone, even where the low page holds a live instance's words (where a null
// instance would be read) or a usable definition's (where a null definition would be).
TEST_F(PathTest, AHandleWithoutAnInstanceDrawsAndEvaluatesNothingEvenWhereTheLowPageWouldMakeOne) {
  const uint32_t live = path(definition({A, B}, 1, false));
  const uint32_t gone = path(definition({A, B}, 1, false));
  release_resource(gone);
  ASSERT_EQ(resource_record(gone), 0u);
  static_assert(sizeof(PathInstance) <= LOW_PAGE_SIZE && 1 + sizeof(PathDef) <= LOW_PAGE_SIZE);
  for (const bool instance_words : {true, false}) {
    SCOPED_TRACE(instance_words);
    if (instance_words) guest_write<PathInstance>(0, inst(live));
    else guest_write<PathDef>(1, guest_read<PathDef>(resource_record(inst(live).definition)));
    std::vector<PushedDraw> draws;
    EXPECT_TRUE(draw(gone, &draws).empty());
    EXPECT_TRUE(draws.empty());
    expect_vec(point(gone, 0.5f), -7, -7, -7);
    expect_vec(direction(gone, 0.5f), -7, -7, -7);
    fill_low_guest_page();
  }
  release_resource(live);
}

// The strip is drawn from the vertex stream alone: the draw unbinds any index buffer and sets the
// base vertex back to 0, so no earlier indexed draw's offset stays on the device.
TEST_F(PathTest, TheDrawLeavesNoIndexBufferOrBaseVertexBound) {
  const uint32_t h = path(definition({A, B}, 1, false));
  D3dDevice* d = d3d_device_record();
  ASSERT_NE(d, nullptr);
  d->base_vertex = 7;
  ASSERT_EQ(draw(h).size(), 2u + static_cast<size_t>(path_subdivision_count()));
  EXPECT_EQ(d3d_device_record()->index_buffer, 0u);
  EXPECT_EQ(d3d_device_record()->base_vertex, 0u);
  release_resource(h);
}

TEST_F(PathTest, TheDrawWritesOneLineStripThroughThePointsWithCubicsBrokenUp) {
  const ScopedChosenValue<int32_t> three(PATH_CURVE_SUBDIVISIONS, 3);
  struct Case {
    std::vector<Pt> pts;
    int32_t segments;
    bool closed;
    std::vector<Vec3> want;
  };
  const float step = 0.25f;
  const Vec3 q1 = cubic(A, B, step), q2 = cubic(A, B, 2 * step), q3 = cubic(A, B, 3 * step);
  const Vec3 r1 = cubic(A, C, step), r2 = cubic(A, C, 2 * step), r3 = cubic(A, C, 3 * step);
  const Pt A3{A.p, A.in, A.out, 3};  // the draw takes bit 0 of the kind as cubic
  for (const Case& c : std::vector<Case>{
           {{B, C}, 1, false, {B.p, C.p}},
           {{B, A}, 1, false, {B.p, A.p}},  // a cubic last point starts no segment
           {{A, B, C}, 2, false, {A.p, q1, q2, q3, B.p, C.p}},
           {{A3, B, C}, 2, false, {A.p, q1, q2, q3, B.p, C.p}},
           {{B, C, B}, 3, true, {B.p, C.p, B.p, B.p}},
           {{C, B, A}, 3, true, {C.p, B.p, A.p, r1, r2, r3, C.p}},
       }) {
    SCOPED_TRACE(c.want.size());
    const uint32_t h = path(definition(c.pts, c.segments, c.closed));
    // The stream's room past the strip is marked: the draw writes the vertices it reserved and
    // not one after them.
    const VertexStream& s = render_globals().streams[2];
    const uint32_t data = d3d_lock_buffer(s.buffers[s.current], 0x20);
    const uint32_t room = data + static_cast<uint32_t>(s.write_position) * sizeof(DiffuseTexVertex);
    constexpr uint32_t ROOM_BYTES = 16 * sizeof(DiffuseTexVertex);
    std::memset(g2h(room), 0x5A, ROOM_BYTES);
    std::vector<PushedDraw> draws;
    const std::vector<DiffuseTexVertex> v = draw(h, &draws);
    ASSERT_EQ(v.size(), c.want.size());
    const uint8_t* const past = g2h(room + static_cast<uint32_t>(v.size() * sizeof(DiffuseTexVertex)));
    const uint8_t* const end = g2h(room + ROOM_BYTES);
    EXPECT_TRUE(std::all_of(past, end, [](uint8_t b) { return b == 0x5A; }));
    for (size_t i = 0; i < v.size(); ++i) expect_vec({v[i].x, v[i].y, v[i].z}, c.want[i].x, c.want[i].y, c.want[i].z, 1e-4f);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 4u) << "a line strip";
    ASSERT_EQ(draws[0].runs.size(), 1u);
    EXPECT_EQ(draws[0].runs[0].second, c.want.size());
    release_resource(h);
  }
  // Without inner points a cubic segment gives its end point alone.
  const ScopedChosenValue<int32_t> none(PATH_CURVE_SUBDIVISIONS, 0);
  const uint32_t h = path(definition({A, B}, 1, false));
  EXPECT_EQ(draw(h).size(), 2u);
  release_resource(h);
}

TEST_F(PathTest, TheColourIsScaledRoundedToNearestAndPacked) {
  const uint32_t h = path(definition({B, C}, 1, false));
  struct Case {
    float r, g, b;
    uint32_t want;
  };
  // 0.5 x 255 = 127.5 rounds to even (128); 0.1 x 255 = 25.5 in single precision rounds to 26.
  for (const Case& c : std::vector<Case>{{0, 0, 0, 0xFF000000u}, {1, 0.5f, 0.1f, 0xFFFF801Au}, {0.2f, 1, 0, 0xFF33FF00u}}) {
    inst(h).colour[0] = c.r, inst(h).colour[1] = c.g, inst(h).colour[2] = c.b, inst(h).colour[3] = 0;
    const std::vector<DiffuseTexVertex> v = draw(h);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].colour, c.want) << std::hex << v[0].colour;
    EXPECT_EQ(v[1].colour, c.want);
  }
  release_resource(h);
}

// The strip is drawn untextured: the draw takes the texture off stage 0 (the one the strip's
// colour would be modulated by) and leaves stage 1's binding as it was.
TEST_F(PathTest, TheDrawUnbindsStageZerosTextureAndLeavesStageOnes) {
  register_txr_type();
  const uint32_t first = device_texture(), second = device_texture();
  ASSERT_NE(first, 0u);
  render_state_set_texture_stage(resource_record(first), 0);
  render_state_set_texture_stage(resource_record(second), 1);
  const uint32_t object = guest_ref<TextureResource>(resource_record(second)).texture;
  ASSERT_NE(render_globals().stage_texture[0], 0u);
  const uint32_t h = path(definition({B, C}, 1, false));
  ASSERT_EQ(draw(h).size(), 2u);
  EXPECT_EQ(render_globals().stage_texture[0], 0u);
  EXPECT_EQ(d3d_device_record()->textures[0], 0u);
  EXPECT_EQ(render_globals().stage_texture[1], object);
  for (const uint32_t r : {h, first, second}) release_resource(r);
}

// A vertex count past the 32-bit signed range (two cubic segments broken into a billion points
// each) is refused before anything is reserved: no draw, no vertex written anywhere, guest 0's
// page included.
TEST_F(PathTest, AStripPastTheSignedRangeIsNotDrawn) {
  const ScopedChosenValue<int32_t> huge(PATH_CURVE_SUBDIVISIONS, 0x40000000);
  const Pt A2{{5, 1, -2}, {0, 0, 0}, {6, 3, 1}, 1};
  const uint32_t h = path(definition({A, A2, B}, 2, false));
  fill_low_guest_page();
  std::vector<PushedDraw> draws;
  EXPECT_TRUE(draw(h, &draws).empty());
  EXPECT_TRUE(draws.empty());
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(h);
}

}  // namespace
}  // namespace path_test
