// Sky layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/sky_layer_type.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_runtime_state.h"
#include "tests/game/resources/resource_fixture.h"

namespace res_test {
namespace {

class SkyLayers : public ResourceTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(ResourceTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    ResourceTest::SetUp();
    reset_subsystem_set({&title_subsystem()});
    register_probe();
    register_mtl_type();
    register_pak_type();
    register_skc_type();
  }
  // A layer record: a nested material (or a probe when `wrong_type`), an int, a float, flags.
  uint32_t load(uint32_t version, bool wrong_type = false) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    write_layer(w, version, wrong_type ? "" : "skymat");
    w.trailer();
    put_package(P_FOLDER_SKC, "layer", "skc", w);
    return find_or_load_resource(SKC_TYPE, text("layer"));
  }
  // The layer record; its nested record a material named `material` (a probe when that is empty).
  static void write_layer(PackageWriter& w, uint32_t version, const std::string& material) {
    const size_t r = w.begin_record(SKC_TYPE, "layer", version);
    if (material.empty()) {
      probe_record(w, "notmat", 1);
    } else {
      const size_t m = w.begin_record(MTL_TYPE, material, 10);
      write_mtl_head(w, 10, MtlColours{});
      for (int i = 0; i < 4; ++i) w.absent();
      write_mtl_tail(w, 10, MtlStages{});
      w.end_record(m);
    }
    w.u32(33);
    if (version >= 1) w.f32(2.5f);
    if (version >= 2) w.u32(1);
    w.end_record(r);
  }
  SkyLayer& s(uint32_t h) { return guest_ref<SkyLayer>(resource_payload(h)); }
};

TEST_F(SkyLayers, RecordVersionsFillTheLayer) {
  struct Case {
    uint32_t version;
    bool material;
    float f;
    uint32_t flags;
  } cases[] = {{0, false, 1.0f, 0}, {1, true, 2.5f, 0}, {2, true, 2.5f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const uint32_t h = load(c.version);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(s(h).material != 0, c.material);
    EXPECT_EQ(s(h).int_param, 33);
    EXPECT_EQ(s(h).float_param, c.f);
    EXPECT_EQ(s(h).flags, c.flags);
    // The dome's buffer is made with the layer and goes with it.
    ASSERT_NE(s(h).vertex_buffer, 0u);
    EXPECT_EQ(d3d_rt().live_resources, 1u);
    EXPECT_EQ(resource_memory_size(h, 1), 20u);
    if (c.material) {
      EXPECT_EQ(guest_ref<MaterialResource>(resource_payload(s(h).material)).stage_words[0] & 0x06000000u, 0x06000000u);
      EXPECT_EQ(refs(s(h).material), 1);
    }
    EXPECT_EQ(live(MTL_TYPE), c.material ? 1 : 0);
    release_resource(h);
    EXPECT_EQ(live(MTL_TYPE), 0);
    EXPECT_EQ(d3d_rt().live_resources, 0u);
  }
}

// A layer made without a record starts scrolling at 10 with a float parameter of 1 and no
// material, its dome buffer already made.
TEST_F(SkyLayers, ALayerMadeWithoutARecordHasTheDefaultParameters) {
  const uint32_t h = alloc_resource_slot(SKC_TYPE);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(s(h).int_param, 10);
  EXPECT_EQ(s(h).float_param, 1.0f);
  EXPECT_EQ(s(h).material, 0u);
  EXPECT_EQ(s(h).flags, 0u);
  EXPECT_NE(s(h).vertex_buffer, 0u);
  release_resource(h);
  EXPECT_EQ(d3d_rt().live_resources, 0u);
}

// The setters act on live layers only: a handle of no layer (none, released, of another type,
// beyond the pool) is passed over with a line, writing nothing and taking no reference.
TEST_F(SkyLayers, SettersPassOverAHandleOfNoLayer) {
  const uint32_t gone = alloc_resource_slot(SKC_TYPE);
  release_resource(gone);
  const uint32_t material = alloc_resource_slot(MTL_TYPE);
  const uint32_t probe = alloc_resource_slot(PROBE_TYPE);
  fill_low_guest_page();
  LogCapture log;
  for (const uint32_t h : {0u, gone, probe, (SKC_TYPE << 16) | 300u}) {
    SCOPED_TRACE(h);
    skc_set_material(h, material);
    skc_set_int_param(h, 5);
    skc_set_float_param(h, 0x40000000u);
    EXPECT_EQ(refs(material), 1);
  }
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(log.count("is no sky layer"), 12u);
  EXPECT_EQ(probe_value(probe), 0u);
  release_resource(probe);
  release_resource(material);
}

TEST_F(SkyLayers, NestedRecordOfAnotherTypeIsKeptButNotWrittenThrough) {
  const uint32_t h = load(2, true);
  ASSERT_NE(h, 0u);
  const uint32_t probe = s(h).material;
  EXPECT_EQ(probe >> 16, PROBE_TYPE);
  EXPECT_EQ(probe_value(probe), 1u);  // its 8-byte payload untouched
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

}  // namespace
// A record re-read into a live layer re-reads its nested material into the layer's own material
// whatever name the record gives it; a version-0 record has no material of the layer's and finds
// its nested record by name.
TEST_F(SkyLayers, ARereadGoesIntoTheLayersOwnMaterial) {
  const uint32_t h = load(2);
  ASSERT_NE(h, 0u);
  const uint32_t mat = s(h).material;
  ASSERT_NE(mat, 0u);
  for (const uint32_t version : {2u, 0u}) {
    SCOPED_TRACE(version);
    PackageWriter w;
    write_layer(w, version, "othermat");
    std::vector<uint32_t> listed;
    EXPECT_EQ(reread_in_place(h, w.data(), &listed), "");
    EXPECT_EQ(listed, (std::vector<uint32_t>{h, version == 0 ? 0u : mat}));
    EXPECT_EQ(s(h).material, mat);
  }
  // A visit of the layer reaches its material.
  const uint32_t record = crt_calloc(1, 8 + 4 * 8);
  guest_write<uint32_t>(record, 1);  // collect every resource reached
  visit_resource(h, record);
  std::vector<uint32_t> reached;
  for (uint32_t i = 0; i < guest_read<uint32_t>(record + 4); ++i)
    reached.push_back(guest_read<uint32_t>(record + 8 + 4 * i));
  EXPECT_NE(std::find(reached.begin(), reached.end(), mat), reached.end());
  crt_free(record);
  release_resource(h);
  EXPECT_EQ(live(MTL_TYPE), 0);
}

}  // namespace res_test
