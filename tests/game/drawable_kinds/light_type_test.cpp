// Lights load from their package records of every version into the light tree, and are placed,
// moved and switched as the game's world objects do it; every drawable kind registers its type's
// descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/paths.h"
#include "game/drawable_kinds/trails.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_window.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/drawable_kinds/light_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace light_test {
namespace {

TEST_F(LightTest, EveryRecordVersionReadsItsFieldsInPlace) {
  LightData d;
  d.colour[0] = 0.1f, d.colour[1] = 0.2f, d.colour[2] = 0.3f;
  d.position[0] = 10, d.position[1] = 20, d.position[2] = 30;
  d.radius = 7;
  d.aux_value0 = 0x11, d.aux_value1 = 0x22, d.list_flags = LIGHT_FLAG_FIRST_LIST;
  for (uint32_t version = 0; version <= 3; ++version) {
    SCOPED_TRACE(version);
    const std::vector<uint32_t> h = load({d}, version);
    ASSERT_EQ(h.size(), 1u);
    ASSERT_NE(h[0], 0u);
    const Light& l = light(h[0]);
    EXPECT_EQ(l.color.x, 0.1f);
    EXPECT_EQ(l.color.z, 0.3f);  // the fourth colour float of versions 0 and 1 is dropped
    EXPECT_EQ(l.position.y, 20.0f);
    EXPECT_EQ(l.radius, 7.0f);
    EXPECT_EQ(l.aux_value0, 0x11u);
    EXPECT_EQ(l.aux_value1, 0x22u);
    EXPECT_EQ(l.kind, LIGHT_KIND_LOCAL);
    EXPECT_EQ(l.list_flags, LIGHT_FLAG_FIRST_LIST);
    // A switched-on local light is placed with its own sphere.
    ASSERT_NE(l.tree_entry, 0u);
    const BoundSphere s = entry_sphere(h[0]);
    EXPECT_EQ(s.x, 10.0f);
    EXPECT_EQ(s.radius, 7.0f);
    EXPECT_EQ(guest_read<QuadtreeEntry>(l.tree_entry).user, h[0]);
    release_package();
    EXPECT_EQ(tree_count(), 0u) << "the destroyed light left the tree";
  }
}

// A load that finds no room on the guest stack at any one of its frames (the package's own and
// the light's scratch words: the colour, and the dropped words of the older versions) writes
// nothing into the low guest page, where the light's reads would otherwise land.
TEST_F(LightTest, ALoadWithoutStackRoomWritesNothingInTheLowPage) {
  LightData d;
  d.colour[0] = 0.5f;
  d.radius = 3;
  for (const uint32_t version : {1u, 3u}) {
    SCOPED_TRACE(version);
    with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      fill_low_guest_page();
      const std::vector<uint32_t> h = load({d}, version);
      EXPECT_TRUE(low_guest_page_kept());
      if (nth == 0) {
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(light(h[0]).color.x, 0.5f);
      }
      if (package_) release_package();
    });
  }
}

TEST_F(LightTest, LoadPlacesByKindSwitchAndListFlag) {
  struct Case {
    uint32_t kind, on, list_flags;
    bool placed;
    float radius;  // after the load
    float centre_x;
  } cases[] = {
      {LIGHT_KIND_DIRECTIONAL, 1, 0, true, LIGHT_UNBOUNDED_RADIUS, 0},  // reaches everything
      {LIGHT_KIND_DIRECTIONAL | LIGHT_KIND_LOCAL, 1, 0, true, LIGHT_UNBOUNDED_RADIUS, 0},
      {LIGHT_KIND_DIRECTIONAL, 0, 0, true, LIGHT_UNBOUNDED_RADIUS, 0},  // directional: the switch is not read
      {LIGHT_KIND_DIRECTIONAL, 1, LIGHT_FLAG_SECOND_LIST, false, LIGHT_UNBOUNDED_RADIUS, 0},  // left alone
      {LIGHT_KIND_LOCAL, 0, 0, false, 5, 3},                               // switched off
      {LIGHT_KIND_LOCAL, 1, LIGHT_FLAG_SECOND_LIST, true, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " on " << c.on << " flags " << c.list_flags);
    LightData d;
    d.kind = c.kind, d.switched_on = c.on, d.list_flags = c.list_flags;
    d.position[0] = 3, d.radius = 5;
    const uint32_t h = load({d}).at(0);
    EXPECT_EQ(light(h).tree_entry != 0, c.placed);
    EXPECT_EQ(light(h).radius, c.radius);
    if (c.placed) { EXPECT_EQ(entry_sphere(h).x, c.centre_x); }
    release_package();
  }
}

TEST_F(LightTest, MovesKeepOneEntryAndTheStoredRadius) {
  const uint32_t h = make(LIGHT_KIND_LOCAL, {0, 0, 0}, 4);
  light_set_sphere(h, vec({1, 2, 3}), LIGHT_KEEP_RADIUS);
  ASSERT_NE(light(h).tree_entry, 0u);
  const uint32_t entry = light(h).tree_entry;
  EXPECT_EQ(light(h).position.z, 3.0f);
  EXPECT_EQ(light(h).radius, 4.0f);  // -1 keeps the radius
  light_set_sphere(h, 0, 9.0f);      // no centre: its own position
  EXPECT_EQ(light(h).tree_entry, entry);
  EXPECT_EQ(entry_sphere(h).radius, 9.0f);
  EXPECT_EQ(entry_sphere(h).y, 2.0f);
  light_set_sphere(h, 0, 0.0f);  // 0 is not below the floor
  EXPECT_EQ(light(h).radius, 0.0f);
  // Switching off twice is harmless; switching on twice moves the one entry.
  light_set_switch(h, 0);
  light_set_switch(h, 0);
  EXPECT_EQ(light(h).tree_entry, 0u);
  EXPECT_EQ(light(h).switched_on, 0u);
  light_set_sphere(h, vec({50, 0, 0}), 1.0f);  // off: nothing moves
  EXPECT_EQ(light(h).position.x, 1.0f);
  light_set_switch(h, 1);
  light_set_switch(h, 2);
  EXPECT_EQ(tree_count(), 1u);
  EXPECT_EQ(light(h).switched_on, 2u);
  // A second-list light ignores placement and announcement; only the sphere routine moves it.
  const uint32_t second = make(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, LIGHT_FLAG_SECOND_LIST);
  light_set_position(second, vec({1, 0, 0}));
  light_announce(second);
  EXPECT_EQ(light(second).tree_entry, 0u);
  EXPECT_EQ(light(second).position.x, 0.0f);
  light_set_sphere(second, 0, 3.0f);
  EXPECT_NE(light(second).tree_entry, 0u);
}

// Switching a light on places its entry by its kind: a local light at its own position and radius,
// any other at the origin with the unbounded radius wherever its position points; a light with an
// entry elsewhere is moved there.
TEST_F(LightTest, TheSwitchPlacesTheEntryByTheLightsKind) {
  struct Case {
    uint32_t kind;
    BoundSphere want;
  } const cases[] = {{LIGHT_KIND_LOCAL, {2, -3, 7, 4}},
                     {LIGHT_KIND_DIRECTIONAL, {0, 0, 0, LIGHT_UNBOUNDED_RADIUS}},
                     {LIGHT_KIND_DIRECTIONAL | LIGHT_KIND_LOCAL, {2, -3, 7, 4}}};
  for (const Case& c : cases) {
    for (const bool placed_before : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.kind << " placed before " << placed_before);
      const uint32_t h = make(c.kind, {2, -3, 7}, 4);
      if (placed_before) {
        light_announce(h);
        ASSERT_NE(light(h).tree_entry, 0u);
        quadtree_update_sphere(light_tree(), light(h).tree_entry, {-9, 5, 1}, 1.0f);
      }
      light_set_switch(h, 3);
      ASSERT_NE(light(h).tree_entry, 0u);
      const BoundSphere got = entry_sphere(h);
      EXPECT_EQ(got.x, c.want.x);
      EXPECT_EQ(got.y, c.want.y);
      EXPECT_EQ(got.z, c.want.z);
      EXPECT_EQ(got.radius, c.want.radius);
      EXPECT_EQ(light(h).switched_on, 3u);
      light_set_switch(h, 0);
      release_resource(h);
    }
  }
}

TEST_F(LightTest, CopiesStartOutsideTheTreeAndAFullTreeRefusesMore) {
  const uint32_t h = make(LIGHT_KIND_LOCAL, {5, 0, 0}, 2);
  light_announce(h);
  ASSERT_NE(light(h).tree_entry, 0u);
  const uint32_t copy = instantiate_resource(h);
  EXPECT_EQ(light(copy).tree_entry, 0u);
  EXPECT_EQ(light(copy).position.x, 5.0f);
  EXPECT_EQ(light_memory_size(copy, light_of(copy), 1), sizeof(Light));
  release_resource(copy);
  std::vector<uint32_t> placed{h};
  for (uint32_t i = 1; i < LIGHT_TREE_ENTRIES; ++i) {
    placed.push_back(make(LIGHT_KIND_LOCAL, {float(i), 0, 0}, 1));
    light_announce(placed.back());
  }
  EXPECT_EQ(tree_count(), LIGHT_TREE_ENTRIES);
  LogCapture log;
  const uint32_t extra = make(LIGHT_KIND_LOCAL, {0, 0, 0}, 1);
  light_announce(extra);
  EXPECT_EQ(light(extra).tree_entry, 0u);
  EXPECT_TRUE(log.contains("the light tree has no free entry"));
  // Once one goes, the next announcement finds room.
  release_resource(placed[3]);
  light_announce(extra);
  EXPECT_NE(light(extra).tree_entry, 0u);
}

TEST_F(LightTest, ALightOutlivingItsTreeIsDestroyedWithoutTouchingTheNextOne) {
  const uint32_t h = make(LIGHT_KIND_LOCAL, {0, 0, 0}, 1);
  light_announce(h);
  light_tree_destroy();
  register_light_type();  // the next run's tree
  const uint32_t other = make(LIGHT_KIND_LOCAL, {1, 0, 0}, 1);
  light_announce(other);
  release_resource(h);  // its entry belonged to the old tree: forgotten, not removed
  EXPECT_EQ(tree_count(), 1u);
  EXPECT_EQ(guest_read<QuadtreeEntry>(light(other).tree_entry).user, other);
}

// A made light starts grey, at the origin with no reach, local, switched on and in no list; the operations on
// it are quiet.
TEST_F(LightTest, AFreshLightHasItsDefaultsAndItsOperationsSayNothing) {
  const uint32_t h = alloc_resource_slot(3);
  ASSERT_NE(h, 0u);
  const Light l = light(h);
  for (const float c : {l.color.x, l.color.y, l.color.z}) EXPECT_EQ(c, 0.5f);
  for (const float c :
       {l.position.x, l.position.y, l.position.z, l.radius, l.local_vector.x, l.local_vector.y, l.local_vector.z})
    EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(l.aux_value0, 0x3F800000u) << "1.0";
  EXPECT_EQ(l.aux_value1, 0u);
  EXPECT_EQ(l.kind, LIGHT_KIND_LOCAL);
  EXPECT_EQ(l.switched_on, 1u);
  EXPECT_EQ(l.list_flags, 0u) << "in neither list until its record says so";
  EXPECT_EQ(l.tree_entry, 0u);
  LogCapture log;
  light_set_switch(h, 0);
  light_announce(h);
  EXPECT_FALSE(log.contains("names no light"));
  EXPECT_EQ(light(h).switched_on, 0u);
  release_resource(h);
}

// A copy without a source leaves the light as it was made, taking nothing from the low page.
TEST_F(LightTest, ACopyWithoutASourceLeavesTheLightAsItWas) {
  const uint32_t h = alloc_resource_slot(3);
  ASSERT_NE(h, 0u);
  const Light before = light(h);
  fill_low_guest_page();
  EXPECT_EQ(light_instantiate(h, 0), resource_record(h));
  EXPECT_EQ(std::memcmp(&before, &light(h), sizeof(Light)), 0);
  release_resource(h);
}

TEST_F(LightTest, HandlesThatNameNoLightAreRefusedWithALine) {
  LogCapture log;
  light_set_switch(0x00020001, 1);
  light_announce(0);
  EXPECT_TRUE(log.contains("names no light"));
}

// A light without a record (its create found no memory), or a handle of another type, moves
// nothing: the sphere and position setters read and write no record at guest 0 (the low page
// stays as it was filled).
TEST_F(LightTest, PlacingALightWithoutARecordLeavesTheLowPage) {
  const uint32_t centre = vec({4, -2, 7});
  const uint32_t empty = drawable_test::slot_without_record(3);
  ASSERT_NE(empty, 0u);
  ASSERT_EQ(resource_record(empty), 0u);
  for (const uint32_t handle : {empty, 0x00020001u}) {
    SCOPED_TRACE(handle);
    fill_low_guest_page();
    light_set_sphere(handle, centre, 6.0f);
    light_set_position(handle, centre);
    EXPECT_TRUE(low_guest_page_kept());
  }
  release_resource(empty);
}

// Each drawable kind registers its type with its own routines, version, sharing flags and slot
// count; none has a data reader, and none takes folder text from a stray address (the registrations
// run over a filled low page, which they leave as it was).
TEST_F(LightTest, EachDrawableKindRegistersItsDescriptor) {
  fill_low_guest_page();
  register_ssh_type();
  register_lnf_type();
  register_type_5();
  register_type_13();
  register_spc_type();
  register_type_7();
  register_type_48();
  EXPECT_TRUE(low_guest_page_kept());
  namespace g = guest_addr;
  struct Row {
    uint32_t type;
    const char* tag;  // nullptr: the tag is ours to choose
    uint32_t version, flags, create, destroy, visit, load, reuse, instantiate, timed, size;
    int32_t slots;
  };
  const Row rows[] = {
      {3, nullptr, 3, 0, light_create_routine_word(), light_destroy_routine_word(), g::return_third_arg_callback,
       light_load_routine_word(), 0, light_instantiate_routine_word(), 0, light_memory_size_routine_word(), 16},
      {20, "ssh", 0, 4, ssh_create_routine_word(), ssh_destroy_routine_word(), g::return_third_arg_callback,
       g::return_one_callback, 0, g::return_zero_callback, 0, ssh_memory_size_routine_word(), 128},
      {24, "lnf", 1, 4, lnf_create_routine_word(), lnf_destroy_routine_word(), lnf_forward_op60_routine_word(),
       lnf_load_record_routine_word(), lnf_reuse_record_routine_word(), g::return_zero_callback,
       g::return_zero_callback, lnf_memory_size_routine_word(), 8},
      {5, "", 2, 4, path_create_routine_word(), path_destroy_routine_word(), definition_op60_forward_routine_word(),
       path_load_record_routine_word(), path_reuse_record_routine_word(), path_instantiate_routine_word(), 0,
       path_memory_size_routine_word(), 32},
      {13, nullptr, 1, 0, trail_create_routine_word(), trail_destroy_routine_word(),
       definition_op60_forward_routine_word(), g::return_one_callback, 0, trail_instantiate_routine_word(),
       trail_timed_update_routine_word(), trail_memory_size_routine_word(), 256},
      {21, "spc", 2, 1, spc_create_routine_word(), spc_destroy_routine_word(), g::return_third_arg_callback,
       spc_load_record_routine_word(), spc_reuse_record_routine_word(), g::return_zero_callback, 0,
       spc_memory_size_routine_word(), 2},
      {7, "", 9, 4, mesh_instance_create_routine_word(), mesh_instance_destroy_routine_word(),
       mesh_instance_collect_flags_routine_word(), mesh_instance_load_record_routine_word(),
       mesh_instance_reuse_record_routine_word(), mesh_instance_instantiate_routine_word(), 0,
       mesh_instance_memory_size_routine_word(), 1024},
      {48, "", 1, 4, crowd_create_routine_word(), crowd_destroy_routine_word(), crowd_forward_op60_routine_word(),
       g::return_one_callback, 0, g::return_zero_callback, 0, crowd_memory_size_routine_word(), 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const ResourceTypeEntry& entry = guest_ref<ResourceTypeEntry>(resource_type_entry(r.type));
    const ResourceTypeDescriptor& d = entry.desc;
    // Index, record and data versions, flags, then the routines in the descriptor's order.
    const std::vector<uint32_t> got{d.type_index,  d.record_version, d.data_version, d.type_flags, d.create,
                                    d.destroy,     d.visit,          d.load,         d.reload,     d.read_data,
                                    d.instantiate, d.timed_update,   d.memory_size};
    const std::vector<uint32_t> want{r.type, r.version, 0, r.flags,       r.create, r.destroy, r.visit,
                                     r.load, r.reuse,   0, r.instantiate, r.timed,  r.size};
    EXPECT_EQ(got, want);
    if (r.tag) {
      EXPECT_EQ(std::string(d.tag, strnlen(d.tag, sizeof d.tag)), r.tag);
    }
    EXPECT_EQ(std::string(d.folder, sizeof d.folder), std::string(sizeof d.folder, '\0'));
    EXPECT_EQ(entry.capacity, r.slots);
  }
}

// The light tree, the colours, the save stacks and the flare table hold guest addresses or the
// game's changes of them: releasing the window puts each back as a fresh process has it, so the
// next window's first registration does not destroy an old tree at a stale address.
TEST(DrawableKindsState, AReleasedWindowForgetsTheTreeColoursStacksAndFlareTable) {
  ASSERT_TRUE(xbox_MemoryLayoutInit(MemoryLayoutConfig{}));
  DrawableKindsState& s = drawable_kinds_state();
  s.light_tree = 0x00F01340;
  s.colours.light_color = {0.25f, 0.5f, 0.75f};
  s.colours.light_direction_b = {0.0f, -1.0f, 0.0f};
  s.save_stacks.render_state_save_top = 3;
  s.save_stacks.texture_stage_saved_valid[1] = true;
  s.flare_table.count = 2;
  s.flare_table.elements[4].size = 9.0f;
  s.logs.bad_crowd.count = 7;
  xbox_MemoryLayoutShutdown();
  const LightColours fresh;
  EXPECT_EQ(s.light_tree, 0u);
  EXPECT_EQ(s.colours.light_color.y, fresh.light_color.y);
  EXPECT_EQ(s.colours.light_direction_b.y, fresh.light_direction_b.y);
  EXPECT_EQ(s.save_stacks.render_state_save_top, -1);
  EXPECT_FALSE(s.save_stacks.texture_stage_saved_valid[1]);
  EXPECT_EQ(s.flare_table.count, DEFAULT_LENS_FLARE_TABLE.count);
  EXPECT_EQ(s.flare_table.elements[4].size, DEFAULT_LENS_FLARE_TABLE.elements[4].size);
  EXPECT_EQ(s.logs.bad_crowd.count.load(), 0u);
}

}  // namespace
}  // namespace light_test
