// The object resource type: its package records hold one object entry each. Loading one makes the
// object with everything nested in it, keeps its handle and tells the object and its child tree
// that they are placed; an empty entry keeps no object; a link pass through the resource reaches
// the object, its result joined with the slot's flags; the object outlives the resource.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/object_framework/world_class.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/resource_stand_ins.h"

namespace {

// The visit result of the frame class while a test stands in for its visit routine.
uint32_t g_visit_result = 0;
uint32_t fixed_visit(uint32_t, uint32_t) { return g_visit_result; }

}  // namespace
GUEST_ROUTINE_SYNTHETIC(fixed_visit, cdecl);

namespace {

class CmpType : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    register_cmp_type();
  }
  // A frame object whose recorded frame (7, 8, 9) differs from its placement (x, 2, 3): the placed
  // message copies the placement into the frame.
  static level::Entry frame(float x, std::vector<level::Entry> children = {}) {
    return level::frame_object({.head_position = {x, 2, 3}, .children = std::move(children)}, {7, 8, 9}, 0, 0);
  }
  const FrameObject& frame_of(uint32_t h) { return at<FrameObject>(h); }
  // Loads the records one after the other from one stream (later ones may name objects of earlier
  // ones), calling `after` with each record's resource; the resource handles.
  std::vector<uint32_t> load_records(const std::vector<level::Entry>& entries,
                                     const std::function<void(uint32_t)>& after = {}) {
    LevelStreamWriter w;
    std::vector<size_t> records;
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t r = w.begin_record(CMP_TYPE, "frame" + std::to_string(i), 0);
      level::write_entry(w, entries[i]);
      w.end_record(r);
    }
    res_test::put_file("D:/frames", w.bytes());
    const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
    EXPECT_EQ(stream_open_read(stream, text("D:/frames")), 1u);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < entries.size(); ++i) {
      out.push_back(load_resource(stream));
      if (after) after(out.back());
    }
    EXPECT_EQ(stream_remaining(stream), 0u);
    stream_free_object_list(stream);
    stream_close(stream);
    return out;
  }
  static uint32_t object_of(uint32_t resource) { return guest_read<uint32_t>(resource_payload(resource)); }
};

TEST_F(CmpType, ARecordsObjectIsMadeKeptAndToldItIsPlacedWithItsChildTree) {
  // After each record the frames' recorded x is spoilt, so each telling shows.
  std::vector<uint32_t> frames, told;
  const std::vector<uint32_t> res = load_records(
      {level::data_block({.children = {frame(1), frame(4)}}, {}), level::reference(1), level::absent()},
      [&](uint32_t r) {
        if (frames.empty() && object_of(r)) world_for_each_child(object_of(r), [&](uint32_t c) { frames.push_back(c); });
        for (const uint32_t f : frames) {
          told.push_back(static_cast<uint32_t>(frame_of(f).frame_position[0]));
          at<FrameObject>(f).frame_position[0] = 99;
        }
      });
  ASSERT_EQ(res.size(), 3u);
  for (const uint32_t r : res) ASSERT_NE(r, 0u);
  const uint32_t block = object_of(res[0]);
  ASSERT_EQ(handle_class(block), DATA_BLOCK_CLASS);
  ASSERT_EQ(frames.size(), 2u);
  // Each child took its placement into its frame; the reference told the tree again, the empty
  // entry told nothing.
  EXPECT_EQ(told, (std::vector<uint32_t>{1, 4, 1, 4, 99, 99}));
  EXPECT_EQ(frame_of(frames[1]).frame_position[2], 3.0f);
  // A reference keeps the object made earlier (the stream lists the first resource, then its
  // object); an empty entry keeps none.
  EXPECT_EQ(object_of(res[1]), block);
  EXPECT_EQ(object_of(res[2]), 0u);

  // The object outlives its resource.
  release_resource(res[0]);
  release_resource(res[1]);
  EXPECT_NE(body(block), 0u);
}

TEST_F(CmpType, ALinkPassReachesTheObjectAndKeepsTheSlotFlags) {
  const std::vector<uint32_t> res = load_records({frame(1), level::absent()});
  const uint32_t object = object_of(res[0]);
  ASSERT_EQ(handle_class(object), FRAME_CLASS);
  EXPECT_EQ(frame_of(object).frame_position[0], 1.0f);  // a root without children is told too
  ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(WORLD_GROUP, FRAME_CLASS));
  const uint32_t visit = d.visit;
  d.visit = fixed_visit_routine_word();
  struct Case {
    uint32_t resource, flags, visit_result, result;
  };
  for (const Case c : {Case{res[0], 1, 0, 1}, {res[0], 0, 2, 2}, {res[0], 4, 2, 6}, {res[1], 1, 2, 1}}) {
    SCOPED_TRACE(c.flags * 10 + c.visit_result);
    g_visit_result = c.visit_result;
    EXPECT_EQ(cmp_link(c.resource, resource_payload(c.resource), c.flags, 0), c.result);
  }
  EXPECT_EQ(cmp_link(res[0], 0, 2, 0), 2u);  // no payload: nothing visited, the flags kept
  d.visit = visit;
}

}  // namespace
