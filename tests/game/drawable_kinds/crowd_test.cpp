// Crowds: the item pool and its two lists, the bounds of the active items, the handle setters'
// references, and, end to end, a crowd of one skinned square drawn
// through the frame loop: an item near the viewer opaque, one between the fade depths faded, one
// beyond the far depth left out, the frame pinned by hash (and on Windows drawn by the Direct3D 11
// back end within a tolerance).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/models/model_draw.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace crowd_test {
namespace {

CrowdInstance& crowd_of(uint32_t h) { return guest_ref<CrowdInstance>(resource_record(h)); }
CrowdItem& item(uint32_t at) { return guest_ref<CrowdItem>(at); }

class Crowds : public model_test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    register_type_48();
    source_ = alloc_resource_slot(CROWD_TYPE);
    crowd_ = instantiate_resource(source_);
  }
  void TearDown() override {
    release_resource(crowd_);
    release_resource(source_);
    ModelTest::TearDown();
  }
  uint32_t source_ = 0, crowd_ = 0;
};

TEST_F(Crowds, ThePoolHandsOutItsItemsInOrderOnceResetAndTakesFreedOnesBackFirst) {
  EXPECT_EQ(crowd_alloc_item(crowd_), 0u) << "not linked before the reset";
  // The reset links the free list both ways and writes nothing before the pool (the held
  // handles lie right before it).
  using Head = std::array<uint8_t, offsetof(CrowdInstance, items)>;
  const Head head = guest_read<Head>(resource_record(crowd_));
  crowd_reset_items(crowd_);
  EXPECT_TRUE(guest_read<Head>(resource_record(crowd_)) == head);
  const uint32_t pool = resource_record(crowd_) + offsetof(CrowdInstance, items);
  EXPECT_EQ(item(pool).previous, 0u);
  for (uint32_t i = 1; i < CROWD_MAX_ITEMS; ++i)
    ASSERT_EQ(item(pool + i * sizeof(CrowdItem)).previous, pool + (i - 1) * sizeof(CrowdItem)) << i;
  EXPECT_EQ(crowd_first_item(crowd_), 0u);
  std::vector<uint32_t> got;
  // The first item heads an empty active list: it is linked behind no item, guest 0 included; the
  // last one taken empties the free list, which then has no head to unlink at guest 0 either.
  fill_low_guest_page();
  got.push_back(crowd_alloc_item(crowd_));
  EXPECT_TRUE(low_guest_page_kept());
  for (int i = 1; i < CROWD_MAX_ITEMS; ++i) got.push_back(crowd_alloc_item(crowd_));
  EXPECT_TRUE(low_guest_page_kept()) << "after the last item";
  const uint32_t base = resource_record(crowd_) + offsetof(CrowdInstance, items);
  for (int i = 0; i < CROWD_MAX_ITEMS; ++i) ASSERT_EQ(got[i], base + i * sizeof(CrowdItem)) << i;
  EXPECT_EQ(crowd_alloc_item(crowd_), 0u) << "the 129th";
  EXPECT_EQ(crowd_first_item(crowd_), got.back()) << "newest first";
  item(got.back()).user_word = 7;
  item(got.back()).mesh = 2;
  item(got.back()).birth_ms = 900;
  // Freed into an empty free list: nothing is linked at address 0.
  using Page = std::array<uint8_t, 4096>;
  const Page page = guest_read<Page>(0);
  EXPECT_EQ(crowd_free_item(crowd_, got.back()), 1u);
  EXPECT_TRUE(guest_read<Page>(0) == page);
  EXPECT_EQ(item(got.back()).birth_ms, 0u);
  EXPECT_EQ(crowd_first_item(crowd_), got[126]) << "the head moves to its successor";
  EXPECT_EQ(item(got[126]).previous, 0u);
  EXPECT_EQ(item(got.back()).user_word, 0u);
  EXPECT_EQ(item(got.back()).mesh, 0u);
  EXPECT_EQ(crowd_free_item(crowd_, got[10]), 1u);  // from the middle
  EXPECT_EQ(item(got[9]).previous, got[11]) << "its neighbours joined";
  EXPECT_EQ(item(got[11]).next, got[9]);
  EXPECT_EQ(crowd_alloc_item(crowd_), got[10]) << "the last freed comes back first";
  EXPECT_EQ(crowd_alloc_item(crowd_), got.back());
  EXPECT_EQ(crowd_free_item(crowd_, 0), 0u);
  // A reset of a used pool relinks every item, the last one too (its old link points into the
  // list), clears every item's birth time, the last one's too, and writes nothing past the items:
  // the bone matrices after them keep their values.
  Mat4& bone = crowd_of(crowd_).bones[0][0];
  for (int i = 0; i < 16; ++i) (&bone.m[0][0])[i] = 1.5f + i;
  for (int i = 0; i < CROWD_MAX_ITEMS; ++i) item(got[i]).birth_ms = 100u + static_cast<uint32_t>(i);
  crowd_reset_items(crowd_);
  for (int i = 0; i < CROWD_MAX_ITEMS; ++i) ASSERT_EQ(item(got[i]).birth_ms, 0u) << "every birth time cleared: " << i;
  EXPECT_EQ(crowd_first_item(crowd_), 0u);
  for (int i = 0; i < CROWD_MAX_ITEMS; ++i) ASSERT_EQ(crowd_alloc_item(crowd_), got[i]) << i;
  EXPECT_EQ(crowd_alloc_item(crowd_), 0u) << "the 129th after the reset";
  for (int i = 0; i < 16; ++i) EXPECT_EQ((&bone.m[0][0])[i], 1.5f + i) << i;
}

TEST_F(Crowds, BoundsSpanTheActiveItemsWithTheirMarginAndStayEmptyWithoutThem) {
  crowd_reset_items(crowd_);
  crowd_update_bounds(crowd_);
  const Box& box = crowd_of(crowd_).head.draw_box;
  EXPECT_GT(box.min[0], box.max[0]) << "no items: an empty box";
  item(crowd_alloc_item(crowd_)).position = {1, -2, 3};
  item(crowd_alloc_item(crowd_)).position = {-4, 6, 0};
  crowd_update_bounds(crowd_);
  EXPECT_EQ(box.min[0], -9.0f);
  EXPECT_EQ(box.max[0], 6.0f);
  EXPECT_EQ(box.min[1], -7.0f);
  EXPECT_EQ(box.max[1], 11.0f);
  EXPECT_EQ(box.min[2], -5.0f);
  EXPECT_EQ(box.max[2], 8.0f);
}

// A full crowd's bounds take in every item, the last one walked too.
TEST_F(Crowds, BoundsOfAFullCrowdTakeInTheLastItemWalked) {
  crowd_reset_items(crowd_);
  for (int i = 0; i < CROWD_MAX_ITEMS; ++i) item(crowd_alloc_item(crowd_)).position = {0, 0, 0};
  uint32_t last = crowd_of(crowd_).active;
  while (item(last).next != 0) last = item(last).next;
  item(last).position = {50, -30, 0};
  crowd_update_bounds(crowd_);
  const Box& box = crowd_of(crowd_).head.draw_box;
  EXPECT_EQ(box.max[0], 55.0f);
  EXPECT_EQ(box.min[1], -35.0f);
}

TEST_F(Crowds, SettersHoldOneReferenceAndTheDestroyReleasesThem) {
  const uint32_t m = mesh("m", 1, 1), a = material("a"), c = clip("c", 2, 1.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  crowd_set_mesh(crowd_, m, 1);
  crowd_set_mesh(crowd_, m, 1);  // the held handle again
  crowd_set_material(crowd_, a, 1, 3);
  crowd_set_clip(crowd_, c, 0);
  crowd_set_mesh(crowd_, m, 4);  // outside the four: nothing
  EXPECT_EQ(resource_ref_count(m), 2);
  EXPECT_EQ(crowd_of(crowd_).materials[7].material, a);
  EXPECT_EQ(crowd_memory_size(crowd_, resource_record(crowd_), 0), crowd_memory_size(crowd_, 0, 5));
  const uint32_t other = instantiate_resource(source_);
  crowd_set_clip(other, c, 3);
  release_resource(other);
  release_resource(crowd_);
  crowd_ = 0;
  EXPECT_EQ(resource_ref_count(m), 1);
  EXPECT_EQ(resource_ref_count(a), 1);
  EXPECT_EQ(resource_ref_count(c), 1);
}

// A handle without a crowd (0, or one whose crowd has gone) makes every setter store nothing and
// take no reference; a kind outside the four is refused as well, the crowd's handles kept.
TEST_F(Crowds, SettersWithoutACrowdOrWithAKindOutsideTheFourStoreNothing) {
  const uint32_t m = mesh("m", 1, 1), a = material("a"), c = clip("c", 2, 1.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  const uint32_t gone = instantiate_resource(source_);
  release_resource(gone);
  ASSERT_EQ(resource_record(gone), 0u);
  // The fade range lies beyond the low page: the words where a crowd at guest 0 would keep it.
  const uint32_t range = offsetof(CrowdInstance, fade_near);
  for (const uint32_t h : {0u, gone}) {
    SCOPED_TRACE(h);
    fill_low_guest_page();
    const uint64_t range_before = guest_read<uint64_t>(range);
    crowd_set_mesh(h, m, 0);
    crowd_set_material(h, a, 0, 0);
    crowd_set_clip(h, c, 0);
    crowd_set_fade_range(h, 5.0f, 9.0f);
    crowd_reset_items(h);
    crowd_update_bounds(h);
    EXPECT_EQ(crowd_alloc_item(h), 0u);
    EXPECT_EQ(crowd_first_item(h), 0u);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_EQ(guest_read<uint64_t>(range), range_before);
  }
  const CrowdInstance before = crowd_of(crowd_);
  for (const int32_t k : {-1, CROWD_KINDS}) {
    crowd_set_mesh(crowd_, m, k);
    crowd_set_clip(crowd_, c, k);
    crowd_set_material(crowd_, a, k, 0);
    crowd_set_material(crowd_, a, 0, k);
  }
  EXPECT_EQ(std::memcmp(&before, &crowd_of(crowd_), sizeof before), 0);
  for (const uint32_t h : {m, a, c}) EXPECT_EQ(resource_ref_count(h), 1) << h;
}

// A crowd has nothing to read again: a package re-read of its record into the crowd calls no
// routine, steps over the record's data and leaves the crowd, its handles and their references
// as they were.
TEST_F(Crowds, ARereadOfTheRecordStepsOverItAndKeepsTheCrowd) {
  const uint32_t m = mesh("m", 1, 1), a = material("a");
  crowd_set_mesh(crowd_, m, 2);
  crowd_set_material(crowd_, a, 3, 1);
  PackageWriter w;
  const size_t r = w.begin_record(CROWD_TYPE, "crowd", CROWD_RECORD_VERSION);
  w.u32(0x00010002u);
  w.u32(0x00020003u);
  w.end_record(r);
  const int32_t own = resource_ref_count(crowd_);
  const uint64_t unresolved = icall_unresolved_count();
  EXPECT_EQ(res_test::reread_in_place(crowd_, w.data()), "");
  EXPECT_EQ(icall_unresolved_count(), unresolved) << "no re-read routine is called";
  EXPECT_EQ(crowd_of(crowd_).meshes[2], m);
  EXPECT_EQ(crowd_of(crowd_).materials[3 * CROWD_KINDS + 1].material, a);
  EXPECT_EQ(resource_ref_count(m), 2);
  EXPECT_EQ(resource_ref_count(a), 2);
  EXPECT_EQ(resource_ref_count(crowd_), own);
}

TEST_F(Crowds, AVisitReachesTheHeldHandlesPerKindInTheirOrder) {
  // Per kind: mesh, clip, then its four materials; kinds in index order.
  const uint32_t c0 = clip("c0", 2, 1.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  const uint32_t m1 = mesh("m1", 1, 1), a1 = material("a1"), m3 = mesh("m3", 1, 1), a0 = material("a0");
  crowd_set_mesh(crowd_, m3, 3);
  crowd_set_material(crowd_, a1, 1, 2);
  crowd_set_mesh(crowd_, m1, 1);
  crowd_set_clip(crowd_, c0, 0);
  crowd_set_material(crowd_, a0, 0, 3);
  EXPECT_EQ(model_test::visited(crowd_), (std::vector<uint32_t>{c0, a0, m1, a1, m3}));
}

// A clip over as many nodes as the crowd keeps bones for poses every bone of its kind; a clip of
// one node more would write past them, so the kind's pose is kept as it was.
TEST_F(Crowds, AClipPosesAsManyNodesAsTheCrowdKeepsBonesForAndNoMore) {
  constexpr int32_t KIND = 2;
  constexpr uint8_t UNTOUCHED = 0x5D;
  int32_t clock = 0;
  for (const int32_t nodes : {CROWD_BONES, CROWD_BONES + 1}) {
    const std::string name = "crowd_nodes_" + std::to_string(nodes);
    const uint32_t skeleton =
        definition(name, std::vector<model_test::NodeShape>(nodes, {-1, model_test::translation(0, 0, 0)}));
    std::vector<model_test::Key> keys;
    for (int32_t k = 0; k < nodes; ++k) keys.push_back({{0, 0, 0, 1}, {0, 2.0f * static_cast<float>(k) + 1, 0}});
    const uint32_t walk = clip(name, 8, 1.0f, std::vector<int32_t>(nodes, -1), keys);
    crowd_set_clip(crowd_, walk, KIND);
    trail_set_definition(crowd_, skeleton);
    CrowdInstance& c = crowd_of(crowd_);
    std::memset(&c.bones[KIND], UNTOUCHED, sizeof c.bones[KIND]);
    set_clock(clock += 40);
    crowd_advance_clips(resource_record(crowd_));
    const float* last = c.bones[KIND][CROWD_BONES - 1].m[0];
    if (nodes == CROWD_BONES) {
      EXPECT_FLOAT_EQ(c.bones[KIND][0].m[3][1], 1.0f);
      EXPECT_FLOAT_EQ(last[13], 2.0f * (CROWD_BONES - 1) + 1) << "the last bone posed";
    } else {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c.bones[KIND]);
      for (size_t i = 0; i < sizeof c.bones[KIND]; ++i) ASSERT_EQ(bytes[i], UNTOUCHED) << "byte " << i;
    }
  }
}

// A clip's time runs on by its rate over the time since the crowd's last advance, not since the
// clock's start: two advances, 600 and then 250 ms apart, move it by each interval in turn.
TEST_F(Crowds, AClipsTimeRunsOnByTheTimeSinceTheLastAdvance) {
  const uint32_t skeleton = definition("crowd_times", {{-1, model_test::translation(0, 0, 0)}});
  const uint32_t walk = clip("crowd_times", 1000, 2.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  crowd_set_clip(crowd_, walk, 1);
  trail_set_definition(crowd_, skeleton);
  CrowdInstance& c = crowd_of(crowd_);
  const float scale = CROWD_TIME_SCALE();
  set_clock(600);
  crowd_advance_clips(resource_record(crowd_));
  EXPECT_FLOAT_EQ(c.clip_times[1], 2.0f * 600 * scale);
  set_clock(850);
  crowd_advance_clips(resource_record(crowd_));
  EXPECT_FLOAT_EQ(c.clip_times[1], 2.0f * 850 * scale);
  EXPECT_EQ(c.last_clip_update_ms, 850u);
}

// ---------------------------------------------------------------- the submit
class CrowdSubmit : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    register_type_48();
    view_box({{-100, -100, 0}, {100, 100, 500}});
  }
};

// The submit tests the crowd's box against the view only where the tree walk did not find the
// node inside; an accepted crowd queues one opaque record keyed by its first material.
TEST_F(CrowdSubmit, ACrowdOutsideTheViewIsLeftOutUnlessItsNodeWasInside) {
  const uint32_t source = alloc_resource_slot(CROWD_TYPE), h = instantiate_resource(source);
  const uint32_t mat = material();
  crowd_set_material(h, mat, 0, 0);
  struct Case {
    Box box;
    uint32_t inside;
    int32_t queued;
  };
  const Case cases[] = {{{{-5, -5, 40}, {5, 5, 60}}, 0, 1},
                        {{{300, 2, 40}, {310, 8, 60}}, 0, 0},
                        {{{-5, -5, -60}, {5, 5, -40}}, 0, 0},
                        {{{300, 2, 40}, {310, 8, 60}}, 1, 1}};
  int32_t queued = 0;
  for (const Case& c : cases) {
    crowd_of(h).head.draw_box = c.box;
    crowd_draw_submit(h, view_, c.inside, 0);
    queued += c.queued;
    ASSERT_EQ(view().counts[RENDER_LIST_OPAQUE], queued) << c.box.min[0] << " " << c.inside;
  }
  for (int32_t i = 0; i < queued; ++i) {
    const RenderListRecord& r = record(RENDER_LIST_OPAQUE, i);
    EXPECT_EQ(r.instance, h);
    EXPECT_EQ(r.key, CROWD_RENDER_KEY);
    EXPECT_EQ(r.definition, mat);
    EXPECT_EQ(r.draw, crowd_draw_routine_word());
    EXPECT_EQ(r.sub_index, 0u);  // the word between the definition and the key
    EXPECT_EQ(r.depth, 0.0f);
  }
  release_resource(h);
  release_resource(source);
}

// ---------------------------------------------------------------- end to end

constexpr int PASSES = 3;

class CrowdFrame : public drawable_test::DrawableFrame {
 protected:
  void SetUp() override {
    DrawableFrame::SetUp();
    register_type_48();
  }
  void run_crowd(std::vector<uint8_t>& got);
  // A crowd with every item of its pool active, sixteen to a row in a grid 25 ahead of the eye.
  drawable_test::Crowd full_crowd() {
    std::vector<Vec3> at;
    for (int32_t i = 0; i < CROWD_MAX_ITEMS; ++i)
      at.push_back({static_cast<float>(i % 16 - 8), static_cast<float>(i / 16 - 4), 25});
    return drawable_test::walking_crowd(*this, at);
  }
  // Runs the loop on to its next pass (`passes` counts them) and gives the triangle lists it drew.
  uint32_t lists_of_next_pass(int& passes) {
    run_passes(++passes);
    uint32_t lists = 0;
    for (const PushedDraw& d : pushed.back()) lists += d.primitive == 5;
    return lists;
  }
  // One walking item at (-6, -1, 20), seen by a camera at the origin looking along +z.
  drawable_test::Crowd lone_walker() {
    const drawable_test::Crowd c = drawable_test::walking_crowd(*this, {{-6, -1, 20}});
    camera_at({0, 0, 0}, {0, 0, 30});
    return c;
  }
  MeshResource& first_mesh(const drawable_test::Crowd& c) { return mesh_of(crowd_of(c.crowd).meshes[0]); }
  static void release(const drawable_test::Crowd& c) {
    release_resource(c.crowd);
    release_resource(c.source);
  }
};

void CrowdFrame::run_crowd(std::vector<uint8_t>& got) {
  const drawable_test::Crowd c = drawable_test::walking_crowd(*this, {{-6, -1, 20}, {10, 0, 40}, {0, 0, 70}});
  const uint32_t crowd = c.crowd, source = c.source;
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(PASSES);
  // Each pass skins once and draws the two items within the far depth.
  uint32_t lists = 0;
  for (const PushedDraw& d : pushed.back()) lists += d.primitive == 5;
  EXPECT_EQ(lists, 2u);
  const CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  EXPECT_EQ(t.bucket_counts[0][0][0], 2);
  const CrowdItem& faded = guest_ref<CrowdItem>(t.buckets[0][0]);  // filed newest first
  EXPECT_EQ(faded.position.z, 40.0f);
  EXPECT_EQ(faded.colour, 0xAAFFFFFFu) << "a third of the way from near to far: alpha 170";
  EXPECT_EQ(guest_ref<CrowdItem>(t.buckets[0][1]).colour, 0xFFFFFFFFu);
  got = last_frame();
  uint32_t bright = 0, dim = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    bright += got[i + 1] > 240;
    dim += got[i + 1] > 150 && got[i + 1] < 190;
  }
  EXPECT_GT(bright, 1000u) << "the near item, opaque";
  EXPECT_GT(dim, 300u) << "the faded item";
  release_resource(crowd);
  release_resource(source);
}

// A crowd with every one of its items active files them all for drawing, the last one walked too.
TEST_F(CrowdFrame, AFullCrowdFilesEveryItem) {
  const drawable_test::Crowd c = full_crowd();
  ASSERT_EQ(crowd_alloc_item(c.crowd), 0u) << "the pool is used up";
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(1);
  EXPECT_EQ(drawable_kinds_state().crowd_buckets.clip_counts[0], CROWD_MAX_ITEMS);
  release(c);
}

// An active list that loops back on itself (a damaged next link) is walked no further than the
// pool holds items: each of the 128 is filed once and the walk stops, no bucket past its end.
TEST_F(CrowdFrame, ALoopingItemListIsWalkedNoFurtherThanThePoolHolds) {
  const drawable_test::Crowd c = full_crowd();
  const uint32_t first = crowd_of(c.crowd).active;
  uint32_t last = first;
  while (guest_ref<CrowdItem>(last).next != 0) last = guest_ref<CrowdItem>(last).next;
  guest_ref<CrowdItem>(last).next = first;
  camera_at({0, 0, 0}, {0, 0, 30});
  // The next bucket's first entry holds a mark (whatever an earlier frame left there is not
  // this frame's to clear).
  constexpr uint32_t MARK = 0x6D61726Bu;
  drawable_kinds_state().crowd_buckets.buckets[1][0] = MARK;
  run_passes(1);
  const CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  EXPECT_EQ(t.clip_counts[0], CROWD_MAX_ITEMS);
  EXPECT_EQ(t.bucket_counts[0][0][0], CROWD_MAX_ITEMS);
  EXPECT_EQ(t.clip_mesh[0][0], CROWD_MAX_ITEMS);
  EXPECT_EQ(t.buckets[1][0], MARK) << "the next bucket is not written over";
  drawable_kinds_state().crowd_buckets.buckets[1][0] = 0;
  guest_ref<CrowdItem>(last).next = 0;
  release(c);
}

TEST_F(CrowdFrame, ItemsDrawSkinnedAndFadedByDepthThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_crowd(got);
  EXPECT_EQ(frame_hash(got), 6772992031120693150ull) << frame_hash(got);
}

// The same square carried by blended points: each corner a quarter of a point three metres out
// and three quarters of one a metre in (on every axis), both on node 0, lands where the rigid
// point put it, so the frame is the rigid crowd's; a blended point on a node the pose lacks drops
// the square. (Each run of the loop counts its passes on from the last.)
TEST_F(CrowdFrame, BlendedSkinPointsWeighTheirTwoPositionsLikeTheRigidOnes) {
  const drawable_test::Crowd c = drawable_test::walking_crowd(*this, {{-6, -1, 20}, {3, 2, 25}});
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(1);
  const std::vector<uint8_t> rigid = last_frame();
  MeshResource& m = first_mesh(c);
  guest_ref<MeshBatchSkin>(m.part_table) = {0, 0, 4, 0};
  m.large_record_count = 4;
  m.large_records = crt_calloc(4, sizeof(BlendedSkinGroup));
  const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  const auto blended = [&](uint32_t k) -> BlendedSkinGroup& {
    return guest_ref<BlendedSkinGroup>(m.large_records + k * sizeof(BlendedSkinGroup));
  };
  for (uint32_t k = 0; k < 4; ++k) {
    BlendedSkinGroup& g = blended(k);
    g.position0 = {corners[k][0] + 3, corners[k][1] - 3, 3};
    g.position1 = {corners[k][0] - 1, corners[k][1] + 1, -1};
    g.node0 = g.node1 = 0;
    g.vertex_count = 1;
    g.weight0 = 0.25f;
  }
  run_passes(2);
  uint32_t lit = 0;
  for (size_t i = 0; i < rigid.size(); i += 4) lit += rigid[i + 1] > 240;
  EXPECT_GT(lit, 1000u);
  EXPECT_EQ(last_frame(), rigid);
  int passes = 2;
  for (const int32_t node : {-1, CROWD_BONES}) {
    blended(2).node1 = node;
    EXPECT_EQ(lists_of_next_pass(passes), 0u) << node;
  }
  release(c);
}

// A rigid skin point on a node outside the crowd's bones drops the square as a blended one does,
// the last bone's neighbour past the table included; the square on node 0 draws.
TEST_F(CrowdFrame, ARigidSkinPointOnANodeThePoseLacksDropsTheSquare) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  RigidSkinGroup& point = guest_ref<RigidSkinGroup>(m.small_records + 2 * sizeof(RigidSkinGroup));
  int passes = 0;
  for (const int32_t node : {0, -1, CROWD_BONES, 0}) {
    point.node = node;
    EXPECT_EQ(lists_of_next_pass(passes), node == 0 ? 1u : 0u) << node;
  }
  release(c);
}

// A mesh without its part list, its skin table or its vertex words draws nothing, even where a copy
// of the missing table at guest 0 would make a square; the complete mesh draws it.
TEST_F(CrowdFrame, AMeshMissingASkinTableDrawsNothingEvenWhereTheLowPageWouldMakeOne) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  const MeshResource kept = m;
  struct Case {
    uint32_t MeshResource::*table;
    uint32_t bytes;
  } const cases[] = {{&MeshResource::parts, sizeof(MeshPart)},
                     {&MeshResource::part_table, sizeof(MeshBatchSkin)},
                     {&MeshResource::vertex_words, 4u * static_cast<uint32_t>(kept.vertex_count)}};
  int passes = 0;
  EXPECT_EQ(lists_of_next_pass(passes), 1u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    ASSERT_LE(k.bytes, LOW_PAGE_SIZE);
    fill_low_guest_page();
    std::memcpy(g2h(0), g2h(kept.*k.table), k.bytes);
    m.*k.table = 0;
    EXPECT_EQ(lists_of_next_pass(passes), 0u);
    m = kept;
  }
  fill_low_guest_page();
  std::memcpy(g2h(0), g2h(kept.parts), sizeof(MeshPart));
  m.part_count = 0;
  EXPECT_EQ(lists_of_next_pass(passes), 0u) << "no parts";
  m = kept;
  fill_low_guest_page();
  EXPECT_EQ(lists_of_next_pass(passes), 1u);
  release(c);
}

// The part's skin ranges must lie inside the mesh's tables: a rigid range past the rigid records,
// or a blended range past the blended ones, drops the square even when the other range fits.
TEST_F(CrowdFrame, ASkinRangePastItsTableDropsTheSquare) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  m.large_records = crt_calloc(1, sizeof(BlendedSkinGroup));  // node 0, no vertices: it moves nothing
  ASSERT_NE(m.large_records, 0u);
  struct Case {
    int32_t rigid_records, blended_records;
    MeshBatchSkin skin;
    uint32_t lists;
  };
  int passes = 0;
  for (const Case& k : {Case{3, 0, {4, 0, 0, 0}, 0}, Case{4, 0, {4, 0, 1, 0}, 0}, Case{4, 1, {4, 0, 1, 0}, 1},
                        Case{4, 1, {3, 1, 1, 0}, 1}}) {
    m.small_record_count = k.rigid_records, m.large_record_count = k.blended_records;
    guest_ref<MeshBatchSkin>(m.part_table) = k.skin;
    EXPECT_EQ(lists_of_next_pass(passes), k.lists) << k.rigid_records << " " << k.blended_records;
  }
  release(c);
}

// The skin points' references must name the mesh's own vertices: the square's four reach vertex
// 3, so a mesh of four vertices draws it and a mesh that claims three drops it.
TEST_F(CrowdFrame, ASkinReferencePastTheMeshsVerticesDropsTheSquare) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  int passes = 0;
  for (const auto& [vertices, lists] : {std::pair{4, 1u}, std::pair{3, 0u}}) {
    m.vertex_count = vertices;
    EXPECT_EQ(lists_of_next_pass(passes), lists) << vertices;
  }
  release(c);
}

// The skinned vertices carry the mesh's texture coordinates, vertex by vertex in the mesh's order
// (the skin points reference them backwards); a mesh without coordinates leaves them at 0.
TEST_F(CrowdFrame, TheSkinnedVerticesCarryTheMeshsTextureCoordinatesOrZeroWithoutThem) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  const float uvs[4][2] = {{0.125f, 0.75f}, {0.5f, 0.25f}, {0.875f, 0.5f}, {0.375f, 1.0f}};
  const uint32_t table = crt_calloc(4, 8);
  for (uint32_t k = 0; k < 4; ++k) {
    guest_write<float>(table + 8 * k, uvs[k][0]);
    guest_write<float>(table + 8 * k + 4, uvs[k][1]);
  }
  int passes = 0;
  for (const bool with_uvs : {true, false}) {
    SCOPED_TRACE(with_uvs);
    m.vertex_uvs = with_uvs ? table : 0;
    fill_low_guest_page();
    run_passes(++passes);
    const PushedDraw* square = nullptr;
    for (const PushedDraw& d : pushed.back())
      if (d.primitive == 5) square = &d;
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(square->indices.size(), 6u);
    const uint32_t first = *std::min_element(square->indices.begin(), square->indices.end());
    const uint32_t vertices = d3d_lock_buffer(vertex_stream_buffer(2), 0);
    ASSERT_NE(vertices, 0u);
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t v = vertices + (first + k) * 24;
      EXPECT_EQ(guest_read<float>(v + 16), with_uvs ? uvs[k][0] : 0.0f) << k;
      EXPECT_EQ(guest_read<float>(v + 20), with_uvs ? uvs[k][1] : 0.0f) << k;
    }
  }
  m.vertex_uvs = 0;
  crt_free(table);
  release(c);
}

// A part of as many vertices as the staging array holds is skinned and drawn, texture coordinates
// and all; one of a vertex more is dropped.
TEST_F(CrowdFrame, APartFillingTheStagingArrayDrawsAndOneVertexMoreIsDropped) {
  const drawable_test::Crowd c = lone_walker();
  MeshResource& m = first_mesh(c);
  MeshPart& part = guest_ref<MeshPart>(m.parts);
  const int32_t vertices = m.vertex_count;
  const uint32_t table = crt_calloc(CROWD_STAGING_VERTICES + 1, 8);
  m.vertex_uvs = table;
  m.vertex_count = CROWD_STAGING_VERTICES + 1;
  int passes = 0;
  for (const auto& [count, lists] :
       {std::pair{CROWD_STAGING_VERTICES, 1u}, std::pair{CROWD_STAGING_VERTICES + 1, 0u}}) {
    SCOPED_TRACE(count);
    part.part_vertex_count = static_cast<uint32_t>(count);
    EXPECT_EQ(lists_of_next_pass(passes), lists);
  }
  part.part_vertex_count = 4;
  m.vertex_count = vertices;
  m.vertex_uvs = 0;
  crt_free(table);
  release(c);
}

// A skin point's depth along its bone counts towards where it lands: a square whose points stand
// 3 out along z on an item 3 nearer draws the frame of the flat square on the farther item.
TEST_F(CrowdFrame, ASkinPointsDepthAlongItsBoneMovesItLikeTheItemsPosition) {
  const drawable_test::Crowd c = lone_walker();
  run_passes(1);
  const std::vector<uint8_t> flat = last_frame();
  uint32_t lit = 0;
  for (size_t i = 0; i < flat.size(); i += 4) lit += flat[i + 1] > 240;
  ASSERT_GT(lit, 1000u);
  MeshResource& m = first_mesh(c);
  for (uint32_t k = 0; k < 4; ++k)
    guest_ref<RigidSkinGroup>(m.small_records + k * sizeof(RigidSkinGroup)).position.z = 3;
  guest_ref<CrowdItem>(crowd_of(c.crowd).active).position.z = 17;
  crowd_update_bounds(c.crowd);
  run_passes(2);
  EXPECT_EQ(last_frame(), flat);
  release(c);
}

// An item is filed for drawing only when its kind has a mesh, a material for that mesh and a clip:
// beside one complete item, one item misses each, the others of its kind present. An index past
// the four kinds is not filed either, though the entry after its table's end is set (material 4 of
// mesh 0 would read mesh 1's kind 0).
TEST_F(CrowdFrame, AnItemWhoseMeshMaterialOrClipIsMissingIsNotFiled) {
  const drawable_test::Crowd c = drawable_test::walking_crowd(
      *this, {{-6, -1, 20}, {-4, 0, 21}, {-2, 0, 22}, {0, 0, 23}, {2, 0, 24}, {4, 1, 25}, {6, 1, 26}});
  const CrowdInstance& crowd = crowd_of(c.crowd);
  // Kind 1 of mesh 0 and mesh 1's kind 0 get the material; mesh 1 itself and clip 1 stay empty.
  crowd_set_material(c.crowd, crowd.materials[0].material, 0, 1);
  crowd_set_material(c.crowd, crowd.materials[0].material, 1, 0);
  crowd_set_clip(c.crowd, crowd.clips[0], 2);
  struct Miss {
    uint8_t clip, mesh, material;
  } const misses[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 2},   // no mesh 1; no clip 1; no material 2 of mesh 0
                      {0, 0, 4}, {0, 4, 0}, {4, 0, 0}};  // past the four kinds
  uint32_t it = crowd.active;
  for (const Miss& miss : misses) {  // the items are listed newest first: the complete one comes last
    CrowdItem& item = guest_ref<CrowdItem>(it);
    item.clip = miss.clip, item.mesh = miss.mesh, item.material = miss.material;
    it = item.next;
  }
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(1);
  const CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  EXPECT_EQ(t.bucket_counts[0][0][0], 1);
  EXPECT_EQ(guest_ref<CrowdItem>(t.buckets[0][0]).position.x, -6.0f);
  for (const Miss& miss : misses) {
    if (miss.clip >= CROWD_KINDS || miss.mesh >= CROWD_KINDS || miss.material >= CROWD_KINDS) continue;
    EXPECT_EQ(t.bucket_counts[miss.clip][miss.mesh][miss.material], 0)
        << int(miss.clip) << int(miss.mesh) << int(miss.material);
  }
  EXPECT_EQ(t.bucket_counts[0][1][0], 0);  // where material 4 of mesh 0 would be counted
  EXPECT_EQ(t.clip_mesh[0][0], 1);
  EXPECT_EQ(t.clip_counts[0], 1);
  EXPECT_EQ(t.clip_counts[1], 0);
  EXPECT_EQ(t.clip_counts[2], 0);
  release(c);
}

// Each item is filed in the bucket of its own clip, mesh and material kinds, counted there and in
// its clip's and its clip and mesh's totals.
TEST_F(CrowdFrame, EachItemIsFiledInTheBucketOfItsClipMeshAndMaterial) {
  const drawable_test::Crowd c = drawable_test::walking_crowd(*this, {{-6, -1, 20}, {-2, 0, 22}, {2, 0, 24}});
  const CrowdInstance& crowd = crowd_of(c.crowd);
  crowd_set_mesh(c.crowd, crowd.meshes[0], 1);
  for (const auto& [mesh, material] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{1, 0}})
    crowd_set_material(c.crowd, crowd.materials[0].material, mesh, material);
  for (int32_t clip : {1, 2}) crowd_set_clip(c.crowd, crowd.clips[0], clip);
  struct Kinds {
    uint8_t clip, mesh, material;
  } const kinds[] = {{0, 0, 1}, {1, 1, 2}, {2, 1, 0}};
  uint32_t items[3] = {};
  uint32_t it = crowd.active;
  for (int i = 0; i < 3; ++i, it = guest_ref<CrowdItem>(it).next) {
    CrowdItem& item = guest_ref<CrowdItem>(it);
    item.clip = kinds[i].clip, item.mesh = kinds[i].mesh, item.material = kinds[i].material;
    items[i] = it;
  }
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(1);
  const CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  for (int i = 0; i < 3; ++i) {
    const Kinds& k = kinds[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(t.bucket_counts[k.clip][k.mesh][k.material], 1);
    EXPECT_EQ(t.buckets[(k.clip * CROWD_KINDS + k.mesh) * CROWD_KINDS + k.material][0], items[i]);
    EXPECT_EQ(t.clip_mesh[k.clip][k.mesh], 1);
    EXPECT_EQ(t.clip_counts[k.clip], 1);
  }
  EXPECT_EQ(t.bucket_counts[0][0][0], 0);
  release(c);
}

#ifdef _WIN32
TEST_F(CrowdFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_crowd(frame); });
}
#endif

}  // namespace
}  // namespace crowd_test
