// The global light colours and directions, the colour-word helpers, the light queries that fill
// instances' light lists (alone and through the scene's light gathering), and software vertex
// lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/meshes.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/material_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/chosen_value.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/drawable_kinds/light_fixture.h"
#include "tests/support/guest_fixture.h"

namespace light_test {
namespace {

const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST_F(LightTest, ColourSettersClampAndTheHelpersPackAndAverage) {
  set_light_color(vec({1.5f, -0.2f, 0.5f}));
  set_model_light_color(vec({0.25f, 2.0f, NAN}));
  const uint32_t out = vec({});
  EXPECT_EQ(get_model_light_color(out), out);
  EXPECT_EQ(guest_read<Vec3>(out).y, 1.0f);
  EXPECT_TRUE(std::isnan(guest_read<Vec3>(out).z));  // a NaN fails both tests and stays
  EXPECT_EQ(light_color_now().x, 1.0f);
  EXPECT_EQ(light_color_now().y, 0.0f);
  EXPECT_EQ(color_pack_rgb(), 0x00FF007Fu);  // 0.5 x 255 = 127.5, truncated
  {
    ScopedChosenValue<float> big(K_ALPHA, 512.0f);  // a channel above 255 spills upward (ORed)
    EXPECT_EQ(color_pack_rgb(), 0x02000100u);
  }
  // A NaN channel (the setter keeps it) truncates to the integer indefinite, whose top bit lands
  // in the word.
  set_light_color(vec({0.5f, 1.0f, NAN}));
  EXPECT_EQ(color_pack_rgb(), 0x807FFF00u);
  struct Avg {
    uint32_t a, b, out;
  } avgs[] = {{0x01010101u, 0x01010101u, 0}, {0xFFFFFFFFu, 0, 0x7F7F7F7Fu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFEFEFEFEu},
              {0x00FF8002u, 0x00030405u, 0x00804203u}};
  for (const Avg& c : avgs) EXPECT_EQ(color_average(c.a, c.b), c.out) << std::hex << c.a << " " << c.b;
  // The ambient colour goes to the render front end's ambient state (115) as a colour word.
  set_ambient_light_color(vec({0.5f, 0.25f, 1.5f}));
  EXPECT_EQ(ambient_light_color_now().z, 1.0f);
  EXPECT_EQ(render_globals().render_states[115], 0xFF8040FFu);
  // Directions are normalised; a zero vector falls back to the axis.
  set_light_direction(vec({3, 0, 4}));
  get_light_direction(out);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(out).x, 0.6f);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(out).z, 0.8f);
  set_light_direction(vec({0, 0, 0}));
  get_light_direction(out);
  EXPECT_EQ(guest_read<Vec3>(out).y, LIGHT_DIRECTION_FALLBACK().y);
}

TEST_F(LightTest, MaterialTermsCombineTheAmbientLight) {
  register_mtl_type();
  const uint32_t m = alloc_resource_slot(MTL_TYPE);
  MaterialResource& mr = guest_ref<MaterialResource>(resource_record(m));
  mr.diffuse[0] = 0.5f, mr.diffuse[1] = 1.0f, mr.diffuse[2] = 0.0f;
  mr.emissive[0] = 0.25f, mr.emissive[1] = 0, mr.emissive[2] = 0.5f;
  set_ambient_light_color(vec({0.5f, 0.25f, 1.0f}));
  const uint32_t base = vec({}), scale = vec({});
  material_light_terms(m, base, scale);
  EXPECT_EQ(guest_read<Vec3>(base).x, 0.5f);
  EXPECT_EQ(guest_read<Vec3>(base).y, 0.25f);
  EXPECT_EQ(guest_read<Vec3>(base).z, 0.5f);
  EXPECT_EQ(guest_read<Vec3>(scale).x, 0.5f);
  // A handle that is no material leaves both outputs as the caller set them: none, a texture's
  // handle and a material's handle after its release.
  register_txr_type();
  const uint32_t released = alloc_resource_slot(MTL_TYPE);
  release_resource(released);
  for (const uint32_t h : {0u, alloc_resource_slot(TXR_TYPE), released}) {
    SCOPED_TRACE(h);
    guest_write<Vec3>(base, Vec3{9, 8, 7});
    guest_write<Vec3>(scale, Vec3{6, 5, 4});
    material_light_terms(h, base, scale);
    EXPECT_EQ(guest_read<Vec3>(base).y, 8.0f);
    EXPECT_EQ(guest_read<Vec3>(scale).z, 4.0f);
  }
}

// The query over a small world: its lists, the require flag, the known handles and local vectors.
class LightQuery : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    near_ = make(LIGHT_KIND_LOCAL, {10, 0, 0}, 5, LIGHT_FLAG_FIRST_LIST);
    unflagged_ = make(LIGHT_KIND_LOCAL, {0, 0, 10}, 5, 0);
    far_ = make(LIGHT_KIND_LOCAL, {500, 0, 0}, 5, LIGHT_FLAG_FIRST_LIST);
    sun_ = make(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, LIGHT_FLAG_FIRST_LIST);
    second_ = make(LIGHT_KIND_LOCAL, {0, 10, 0}, 5, LIGHT_FLAG_SECOND_LIST);
    for (uint32_t h : {near_, unflagged_, far_}) light_announce(h);
    light_set_sphere(second_, 0, LIGHT_KEEP_RADIUS);  // a second-list light is placed by its sphere only
    light_set_position(sun_, 0);
    lists_ = crt_calloc(16, 4);
    counts_ = crt_calloc(2, 4);
  }
  // The instance: at (5, 0, 0), turned a quarter about y, box of half size 8.
  void query(int32_t first_capacity, int32_t second_capacity, int32_t require, int32_t first_known = 0) {
    const Mat3 quarter{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>(), box = f.alloc<Box>(), s = f.alloc<BoundSphere>();
    guest_write<Mat3>(r, quarter);
    guest_write<Vec3>(p, {5, 0, 0});
    guest_write<Box>(box, {{-8, -8, -8}, {8, 8, 8}});
    guest_write<BoundSphere>(s, {5, 0, 0, 14});
    light_query_box(r, p, box, s, first_capacity, first(first_known), second_capacity, second(), first_known, first(0),
                    0, 0, require, counts_, counts_ + 4);
  }
  // The same instance unturned, every list argument as given.
  void query_unturned(int32_t first_capacity, uint32_t first_out, int32_t second_capacity, uint32_t second_out,
                      int32_t first_known_count, uint32_t first_known, int32_t second_known_count,
                      uint32_t second_known, int32_t require) {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>(), box = f.alloc<Box>(), s = f.alloc<BoundSphere>();
    guest_write<Mat3>(r, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    guest_write<Vec3>(p, {5, 0, 0});
    guest_write<Box>(box, {{-8, -8, -8}, {8, 8, 8}});
    guest_write<BoundSphere>(s, {5, 0, 0, 14});
    light_query_box(r, p, box, s, first_capacity, first_out, second_capacity, second_out, first_known_count,
                    first_known, second_known_count, second_known, require, counts_, counts_ + 4);
  }
  uint32_t first(int32_t i) const { return lists_ + 4u * i; }
  uint32_t second() const { return lists_ + 32; }
  uint32_t at(uint32_t list, int32_t i) const { return guest_read<uint32_t>(list + 4u * i); }
  int32_t count(int32_t which) const { return guest_read<int32_t>(counts_ + 4u * which); }
  uint32_t near_ = 0, unflagged_ = 0, far_ = 0, sun_ = 0, second_ = 0, lists_ = 0, counts_ = 0;
};

TEST_F(LightQuery, ListsTheTouchingLightsWithAReferenceAndTheirLocalVectors) {
  query(4, 4, 1);
  ASSERT_EQ(count(0), 2) << "near and the sun; the unflagged light needs no flag only without the require flag";
  std::set<uint32_t> got{at(first(0), 0), at(first(0), 1)};
  EXPECT_EQ(got, (std::set<uint32_t>{near_, sun_}));
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(at(second(), 0), second_);
  EXPECT_EQ(refs(near_), 2);
  EXPECT_EQ(refs(second_), 2);
  // Local vectors in the instance's frame: (10,0,0) - (5,0,0) = (5,0,0) lies along the local +z.
  EXPECT_EQ(light(near_).local_vector.x, 0.0f);
  EXPECT_EQ(light(near_).local_vector.z, 5.0f);
  EXPECT_EQ(light(sun_).local_vector.y, -1.0f);  // a direction is turned, not moved
  // Without the require flag the unflagged light is listed too.
  query(4, 0, 0);
  EXPECT_EQ(count(0), 3);
  EXPECT_EQ(count(1), 0);
}

// Inside the instance's bounding sphere is not enough: a light must reach its box (the face at
// 8 from the centre (5, 0, 0)).
TEST_F(LightQuery, ALightWithinTheBoundingSphereButClearOfTheBoxIsNotListed) {
  const uint32_t clear = make(LIGHT_KIND_LOCAL, {16, 0, 0}, 2.5f, LIGHT_FLAG_FIRST_LIST);
  const uint32_t reaching = make(LIGHT_KIND_LOCAL, {5, -10, 0}, 2.5f, LIGHT_FLAG_FIRST_LIST);
  light_announce(clear);
  light_announce(reaching);
  query(4, 0, 1);
  ASSERT_EQ(count(0), 3);
  std::set<uint32_t> got{at(first(0), 0), at(first(0), 1), at(first(0), 2)};
  EXPECT_EQ(got, (std::set<uint32_t>{near_, sun_, reaching}));
  EXPECT_EQ(refs(clear), 1);
}

// A known list without storage knows no light, whatever count comes with it: with near_'s handle
// where a null first list points, near_ is still listed (beside the sun) and referenced; the same
// for second_ and the second list.
TEST_F(LightQuery, AKnownListWithoutStorageHidesNoLight) {
  guest_write<uint32_t>(0, near_);
  guest_write<uint32_t>(4, sun_);
  const int32_t near_refs = refs(near_);
  query_unturned(3, first(0), 0, 0, 2, 0, 2, 0, 1);
  EXPECT_EQ(count(0), 2);
  EXPECT_EQ((std::set<uint32_t>{at(first(0), 0), at(first(0), 1)}), (std::set<uint32_t>{near_, sun_}));
  EXPECT_EQ(refs(near_), near_refs + 1);
  // The same for the second list: second_'s handle where its null known list points.
  guest_write<uint32_t>(0, second_);
  const int32_t second_refs = refs(second_);
  query_unturned(0, 0, 3, second(), 0, 0, 1, 0, 0);
  fill_low_guest_page();
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(at(second(), 0), second_);
  EXPECT_EQ(refs(second_), second_refs + 1);
}

TEST_F(LightQuery, KnownHandlesAreSkippedAndFullListsStopTheWalk) {
  guest_write<uint32_t>(first(0), near_);
  query(3, 0, 1, 1);  // near_ kept in place 0; room behind it
  EXPECT_EQ(count(0), 1);
  EXPECT_EQ(at(first(0), 1), sun_);
  EXPECT_EQ(refs(near_), 1) << "a known light takes no new reference";
  // Every known place is searched, not just the first: with the sun and near_ known, nothing is new.
  guest_write<uint32_t>(first(0), sun_);
  guest_write<uint32_t>(first(1), near_);
  const int32_t sun_refs = refs(sun_);
  query(3, 0, 1, 2);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(refs(near_), 1);
  EXPECT_EQ(refs(sun_), sun_refs);
  query(0, 0, 0);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(count(1), 0);
  query(1, 1, 0);
  EXPECT_EQ(count(0), 1);
  // A list without storage has no room whatever its capacity: nothing is listed or referenced.
  const int32_t near_refs = refs(near_), second_refs = refs(second_);
  query_unturned(4, 0, 4, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(count(1), 0);
  EXPECT_EQ(refs(near_), near_refs);
  EXPECT_EQ(refs(second_), second_refs);
}

// The walk stops only when both lists are full: one list filling up leaves the walk going for the
// other. Four second-list lights touch; with room for one first-list light all four are still
// listed, and with room for one second-list light both first-list ones are.
TEST_F(LightQuery, OneFullListLeavesTheWalkGoingForTheOther) {
  for (const Vec3& at : {Vec3{5, 5, 0}, Vec3{5, -5, 0}, Vec3{5, 0, 5}}) {
    const uint32_t l = make(LIGHT_KIND_LOCAL, at, 5, LIGHT_FLAG_SECOND_LIST);
    light_set_sphere(l, 0, LIGHT_KEEP_RADIUS);
  }
  query(1, 4, 1);
  EXPECT_EQ(count(0), 1);
  EXPECT_EQ(count(1), 4);
  query(4, 1, 1);
  EXPECT_EQ(count(0), 2);
  EXPECT_EQ(count(1), 1);
}

TEST_F(LightQuery, FilterKeepsOnlyLitTouchingLightsInOrder) {
  const uint32_t list = lists_;
  guest_write<uint32_t>(list, add_ref_resource(near_));
  guest_write<uint32_t>(list + 4, add_ref_resource(second_));
  guest_write<uint32_t>(list + 8, add_ref_resource(far_));
  light_set_switch(second_, 0);
  const uint32_t s = sphere({0, 0, 0, 200});
  EXPECT_EQ(light_filter_list(3, list, s), 1);  // second is off, far is beyond reach
  EXPECT_EQ(at(list, 0), near_);
  EXPECT_EQ(at(list, 1), 0u);
  EXPECT_EQ(at(list, 2), 0u);
  EXPECT_EQ(refs(second_), 1);
  EXPECT_EQ(refs(far_), 1);
  EXPECT_EQ(refs(near_), 2);
  EXPECT_EQ(spheres_touch(sphere({0, 0, 0, 1}), sphere({3, 0, 0, 2})), 1);  // touching counts
  EXPECT_EQ(spheres_touch(sphere({0, 0, 0, 1}), sphere({3.01f, 0, 0, 2})), 0);
  // Off the origin, apart along each axis in turn: 3 apart touches, 3.01 does not.
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    for (const float gap : {3.0f, 3.01f}) {
      BoundSphere a{10, -4, 7, 1}, b{10, -4, 7, 2};
      (axis == 0 ? b.x : axis == 1 ? b.y : b.z) += gap;
      EXPECT_EQ(spheres_touch(sphere(a), sphere(b)), gap == 3.0f ? 1 : 0) << gap;
    }
  }
}

// A list of no room (count 0 or below), or no list at all, keeps nothing: the filter answers 0 and
// leaves the handles there and their references as they are.
TEST_F(LightQuery, AFilterOfNoRoomOrNoListKeepsNothing) {
  const uint32_t list = lists_;
  guest_write<uint32_t>(list, add_ref_resource(near_));
  guest_write<uint32_t>(list + 4, add_ref_resource(far_));
  const uint32_t s = sphere({0, 0, 0, 1000});
  for (const auto& [count, handles] : {std::pair{0, list}, std::pair{-1, list}, std::pair{3, 0u}}) {
    SCOPED_TRACE(testing::Message() << count << " at " << handles);
    EXPECT_EQ(light_filter_list(count, handles, s), 0);
    EXPECT_EQ(at(list, 0), near_);
    EXPECT_EQ(at(list, 1), far_);
    EXPECT_EQ(refs(near_), 2);
    EXPECT_EQ(refs(far_), 2);
  }
}

// The lights kept are packed from the list's start in their order, past a light let go: with the
// second (off) first, the near and far ones (both in reach of a wide sphere) move up one place,
// the rest is cleared and nothing is written before the list.
TEST_F(LightQuery, FilterPacksTheKeptLightsToTheListsStart) {
  const uint32_t list = lists_ + 8;
  constexpr uint32_t GUARD = 0xC0FFEE11u;
  guest_write<uint32_t>(list - 4, GUARD);
  guest_write<uint32_t>(list, add_ref_resource(second_));
  guest_write<uint32_t>(list + 4, add_ref_resource(near_));
  guest_write<uint32_t>(list + 8, add_ref_resource(far_));
  light_set_switch(second_, 0);
  EXPECT_EQ(light_filter_list(3, list, sphere({0, 0, 0, 1000})), 2);
  EXPECT_EQ(at(list, 0), near_);
  EXPECT_EQ(at(list, 1), far_);
  EXPECT_EQ(at(list, 2), 0u);
  EXPECT_EQ(at(list, -1), GUARD);
  EXPECT_EQ(refs(second_), 1);
  EXPECT_EQ(refs(near_), 2);
  EXPECT_EQ(refs(far_), 2);
}

// The scene's light gathering uses the real queries: an instance that enters the draw tree prunes
// and refills its two lists.
uint32_t g_list_a = 0, g_list_b = 0;
uint32_t list_a(uint32_t, uint32_t out) {
  guest_write<uint32_t>(out, g_list_a);
  return 3;
}
uint32_t list_b(uint32_t, uint32_t out) {
  guest_write<uint32_t>(out, g_list_b);
  return 3;
}
uint32_t list_b_of_one(uint32_t, uint32_t out) {
  guest_write<uint32_t>(out, g_list_b);
  return 1;
}
uint32_t resolver(uint32_t h) { return resource_payload(h); }
uint32_t instance_create(uint32_t h) {
  const uint32_t p = crt_calloc(1, sizeof(SceneInstance));
  scene_instance_init(h, p, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  return p;
}

// Registers `type` as a resource type of scene instances with these light-list slots (0: none).
void register_lit_type(uint32_t type, uint32_t list_a_slot, uint32_t list_b_slot) {
  ResourceTypeDescriptor d{};
  d.type_index = type;
  d.create = dispatch_register_synthetic(&guest_adapter<&instance_create, guest_conv_cdecl>, "instance (test)");
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, 4);
  InstanceInterface i{};
  i.light_list_a = list_a_slot;
  i.light_list_b = list_b_slot;
  i.resolver = dispatch_register_synthetic(&guest_adapter<&resolver, guest_conv_cdecl>, "resolver (test)");
  register_instance_interface(type, i);
}
uint32_t list_a_slot() {
  return dispatch_register_synthetic(&guest_adapter<&list_a, guest_conv_cdecl>, "list a (test)");
}
uint32_t list_b_slot() {
  return dispatch_register_synthetic(&guest_adapter<&list_b, guest_conv_cdecl>, "list b (test)");
}
// A new instance of `type` at `at` with a draw box of half size 8, not yet in the draw tree.
uint32_t lit_instance(uint32_t type, const Vec3& at = {5, 0, 0}) {
  const uint32_t h = alloc_resource_slot(type);
  SceneInstance& head = guest_ref<SceneInstance>(resource_payload(h));
  head.position = at;
  head.draw_box = {{-8, -8, -8}, {8, 8, 8}};
  return h;
}

TEST_F(LightQuery, AnInstanceEnteringTheDrawTreeGathersItsLights) {
  constexpr uint32_t TYPE = 41;
  register_lit_type(TYPE, list_a_slot(), list_b_slot());
  g_list_a = crt_calloc(3, 4);
  g_list_b = crt_calloc(3, 4);
  const uint32_t h = lit_instance(TYPE);
  // A stale switched-off light in list a is pruned on the way in.
  guest_write<uint32_t>(g_list_a, add_ref_resource(far_));
  light_set_switch(far_, 0);
  instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
  std::set<uint32_t> a{guest_read<uint32_t>(g_list_a), guest_read<uint32_t>(g_list_a + 4)};
  EXPECT_EQ(a, (std::set<uint32_t>{near_, sun_}));
  EXPECT_EQ(guest_read<uint32_t>(g_list_a + 8), 0u);
  EXPECT_EQ(guest_read<uint32_t>(g_list_b), second_);
  EXPECT_EQ(refs(far_), 1);
  // Leaving the tree gives every listed light back.
  instance_modify_flags(h, SCENE_NOT_DRAWN, 0);
  EXPECT_EQ(refs(near_), 1);
  EXPECT_EQ(refs(second_), 1);
  // Entering again with a light still good in list a: it is kept in its place, and only the room
  // behind it is filled, though more lights touch than fit (the word past the list stays as it is).
  const uint32_t extra_1 = make(LIGHT_KIND_LOCAL, {5, 5, 0}, 5, LIGHT_FLAG_FIRST_LIST);
  const uint32_t extra_2 = make(LIGHT_KIND_LOCAL, {5, -5, 0}, 5, LIGHT_FLAG_FIRST_LIST);
  for (uint32_t l : {extra_1, extra_2}) light_announce(l);
  const uint32_t list_a4 = crt_calloc(4, 4);
  g_list_a = list_a4;
  guest_write<uint32_t>(list_a4, add_ref_resource(near_));
  guest_write<uint32_t>(list_a4 + 12, 0xABCD1234u);
  instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
  EXPECT_EQ(guest_read<uint32_t>(list_a4), near_);
  std::set<uint32_t> added{guest_read<uint32_t>(list_a4 + 4), guest_read<uint32_t>(list_a4 + 8)};
  EXPECT_EQ(added.size(), 2u);
  for (uint32_t l : added) EXPECT_TRUE(l == sun_ || l == extra_1 || l == extra_2) << l;
  EXPECT_EQ(guest_read<uint32_t>(list_a4 + 12), 0xABCD1234u);
  instance_modify_flags(h, SCENE_NOT_DRAWN, 0);
  // A type with only the second list, of one place, gathers into it all the same.
  constexpr uint32_t SECOND_ONLY = TYPE + 1;
  register_lit_type(
      SECOND_ONLY, 0,
      dispatch_register_synthetic(&guest_adapter<&list_b_of_one, guest_conv_cdecl>, "list b of one (test)"));
  std::memset(g2h(g_list_b), 0, 12);
  const uint32_t h2 = lit_instance(SECOND_ONLY);
  instance_modify_flags(h2, 0, SCENE_NOT_DRAWN);
  EXPECT_EQ(guest_read<uint32_t>(g_list_b), second_);
  EXPECT_EQ(guest_read<uint32_t>(g_list_b + 4), 0u);  // nothing past its one place
  EXPECT_EQ(refs(second_), 2);
  // And one with only the first list into that one.
  constexpr uint32_t FIRST_ONLY = TYPE + 2;
  register_lit_type(FIRST_ONLY, list_a_slot(), 0);
  g_list_a = crt_calloc(3, 4);
  const uint32_t h3 = lit_instance(FIRST_ONLY);
  instance_modify_flags(h3, 0, SCENE_NOT_DRAWN);
  // Four first-list lights touch it; three fit.
  std::set<uint32_t> a3;
  for (uint32_t k = 0; k < 3; ++k) a3.insert(guest_read<uint32_t>(g_list_a + 4 * k));
  EXPECT_EQ(a3.size(), 3u);
  for (uint32_t l : a3) EXPECT_TRUE(l == near_ || l == sun_ || l == extra_1 || l == extra_2) << l;
}

// The second list likewise: a light still good in it keeps its place and only the two places
// behind it are filled, though four second-list lights touch (the word past the list stays).
TEST_F(LightQuery, AKeptLightInTheSecondListLeavesOnlyTheRoomBehindItToFill) {
  constexpr uint32_t TYPE = 45;
  register_lit_type(TYPE, list_a_slot(), list_b_slot());
  std::set<uint32_t> touching{second_};
  for (const Vec3& at : {Vec3{5, 5, 0}, Vec3{5, -5, 0}, Vec3{5, 0, 5}}) {
    const uint32_t l = make(LIGHT_KIND_LOCAL, at, 5, LIGHT_FLAG_SECOND_LIST);
    light_set_sphere(l, 0, LIGHT_KEEP_RADIUS);
    touching.insert(l);
  }
  g_list_a = crt_calloc(3, 4);
  g_list_b = crt_calloc(4, 4);
  guest_write<uint32_t>(g_list_b, add_ref_resource(second_));
  guest_write<uint32_t>(g_list_b + 12, 0xABCD1234u);
  const uint32_t h = lit_instance(TYPE);
  instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
  EXPECT_EQ(guest_read<uint32_t>(g_list_b), second_);
  std::set<uint32_t> added{guest_read<uint32_t>(g_list_b + 4), guest_read<uint32_t>(g_list_b + 8)};
  EXPECT_EQ(added.size(), 2u);
  for (uint32_t l : added) EXPECT_TRUE(l != second_ && touching.count(l)) << l;
  EXPECT_EQ(guest_read<uint32_t>(g_list_b + 12), 0xABCD1234u);
}

// The lights are gathered around the instance's own place: far from the origin it takes the
// light there (and the directional one), not those near the origin.
TEST_F(LightQuery, AnInstanceFarOffGathersTheLightsAroundItsOwnPlace) {
  constexpr uint32_t TYPE = 46;
  register_lit_type(TYPE, list_a_slot(), list_b_slot());
  g_list_a = crt_calloc(3, 4);
  g_list_b = crt_calloc(3, 4);
  instance_modify_flags(lit_instance(TYPE, {497, 2, -3}), 0, SCENE_NOT_DRAWN);
  EXPECT_EQ((std::set<uint32_t>{guest_read<uint32_t>(g_list_a), guest_read<uint32_t>(g_list_a + 4)}),
            (std::set<uint32_t>{far_, sun_}));
  EXPECT_EQ(guest_read<uint32_t>(g_list_a + 8), 0u);
  EXPECT_EQ(guest_read<uint32_t>(g_list_b), 0u);
}

// A mesh instance's refresh fills its own two lists of three from the lights touching its box:
// the three first-list lights in the first, the second-list one in the second; one with no
// lights takes none.
// A mesh instance unturned at (5, 0, 0) with no lights; its box of half size 8 and its bounding
// sphere in `box` and `s`.
uint32_t mesh_instance_at_five(uint32_t& box, uint32_t& s) {
  const uint32_t instance = crt_calloc(1, sizeof(MeshInstance));
  MeshInstance& m = guest_ref<MeshInstance>(instance);
  m.head.rotation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  m.head.position = {5, 0, 0};
  box = crt_calloc(1, sizeof(Box));
  s = crt_calloc(1, sizeof(BoundSphere));
  guest_write<Box>(box, {{-8, -8, -8}, {8, 8, 8}});
  guest_write<BoundSphere>(s, {5, 0, 0, 14});
  return instance;
}

TEST_F(LightQuery, AMeshInstanceRefreshFillsItsOwnTwoLists) {
  uint32_t box = 0, s = 0;
  const uint32_t instance = mesh_instance_at_five(box, s);
  MeshInstance& m = guest_ref<MeshInstance>(instance);
  const uint32_t third = make(LIGHT_KIND_LOCAL, {5, 5, 0}, 5, LIGHT_FLAG_FIRST_LIST);
  light_announce(third);
  fill_low_guest_page();
  mesh_instance_refresh_lights(instance, box, s);
  EXPECT_TRUE(low_guest_page_kept()) << "the refresh asks for no counts";
  EXPECT_EQ((std::set<uint32_t>{m.first_lights[0], m.first_lights[1], m.first_lights[2]}),
            (std::set<uint32_t>{near_, sun_, third}));
  EXPECT_EQ(m.second_lights[0], second_);
  EXPECT_EQ(m.second_lights[1], 0u);
  const uint32_t dark = crt_calloc(1, sizeof(MeshInstance));
  guest_ref<MeshInstance>(dark) = m;
  MeshInstance& d = guest_ref<MeshInstance>(dark);
  std::memset(d.first_lights, 0, sizeof d.first_lights);
  std::memset(d.second_lights, 0, sizeof d.second_lights);
  d.head.flags = 0x2;
  mesh_instance_refresh_lights(dark, box, s);
  EXPECT_EQ(d.first_lights[0] | d.second_lights[0], 0u);
}

// A good light already in the first list keeps its place: the other light gathered goes into the
// place behind it, and the second list beside it takes only its own light.
TEST_F(LightQuery, AMeshInstanceRefreshFillsTheRoomBehindAKeptLight) {
  uint32_t box = 0, s = 0;
  const uint32_t instance = mesh_instance_at_five(box, s);
  MeshInstance& m = guest_ref<MeshInstance>(instance);
  m.first_lights[0] = add_ref_resource(near_);
  mesh_instance_refresh_lights(instance, box, s);
  EXPECT_EQ(m.first_lights[0], near_);
  EXPECT_EQ(m.first_lights[1], sun_);
  EXPECT_EQ(m.first_lights[2], 0u);
  EXPECT_EQ(m.second_lights[0], second_);
  EXPECT_EQ(m.second_lights[1], 0u);
  EXPECT_EQ(m.second_lights[2], 0u);
}

// A refresh whose one list keeps every place still fills the other: the second list full of
// good second-list lights, the first-list lights touching fill the first; the first full of good
// ones, the second-list lights fill the second.
TEST_F(LightQuery, AMeshInstanceListKeptWholeStillLetsTheOtherFill) {
  std::vector<uint32_t> seconds{second_};
  for (const Vec3& at : {Vec3{5, 5, 0}, Vec3{5, -5, 0}}) {
    seconds.push_back(make(LIGHT_KIND_LOCAL, at, 5, LIGHT_FLAG_SECOND_LIST));
    light_set_sphere(seconds.back(), 0, LIGHT_KEEP_RADIUS);
  }
  const uint32_t third = make(LIGHT_KIND_LOCAL, {5, 0, 5}, 5, LIGHT_FLAG_FIRST_LIST);
  light_announce(third);
  const std::vector<uint32_t> firsts{near_, third, sun_};
  for (const bool second_kept : {true, false}) {
    SCOPED_TRACE(second_kept);
    uint32_t box = 0, s = 0;
    const uint32_t instance = mesh_instance_at_five(box, s);
    MeshInstance& m = guest_ref<MeshInstance>(instance);
    uint32_t* kept = second_kept ? m.second_lights : m.first_lights;
    const uint32_t* open = second_kept ? m.first_lights : m.second_lights;
    for (int i = 0; i < MESH_LIGHTS; ++i) kept[i] = add_ref_resource((second_kept ? seconds : firsts)[i]);
    mesh_instance_refresh_lights(instance, box, s);
    const std::vector<uint32_t>& expected = second_kept ? firsts : seconds;
    EXPECT_EQ((std::set<uint32_t>{open[0], open[1], open[2]}), std::set<uint32_t>(expected.begin(), expected.end()));
  }
}

// ---------------------------------------------------------------- vertex lighting
uint32_t light_record(uint32_t kind, const Vec3& v, float radius, const Vec3& colour) {
  const uint32_t l = crt_calloc(1, sizeof(Light));
  Light& r = guest_ref<Light>(l);
  r.kind = kind, r.local_vector = v, r.radius = radius, r.color = colour;
  return l;
}

TEST_F(LightTest, VertexColoursSumClampAndRoundToEven) {
  const Vec3 up{0, 1, 0}, origin{0, 0, 0};
  const uint32_t straight = light_record(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, {0.8f, 0.8f, 0.8f});
  const uint32_t away = light_record(LIGHT_KIND_DIRECTIONAL, {0, 1, 0}, 0, {1, 1, 1});
  const uint32_t above = light_record(LIGHT_KIND_LOCAL, {0, 4, 0}, 5, {0.5f, 0, 0});
  const uint32_t far = light_record(LIGHT_KIND_LOCAL, {0, 6, 0}, 5, {0.5f, 0, 0});
  const uint32_t far_unlimited = light_record(LIGHT_KIND_LOCAL | LIGHT_KIND_NO_RANGE, {0, 6, 0}, 5, {0.5f, 0, 0});
  const uint32_t at_vertex = light_record(LIGHT_KIND_LOCAL, origin, 5, {1, 1, 1});
  const uint32_t edge = light_record(LIGHT_KIND_LOCAL, {0, 5, 0}, 5, {0, 0, 0.5f});
  const uint32_t bright = light_record(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, {1.6f, 1.2f, 0.4f});
  struct Case {
    std::vector<uint32_t> lights;
    Vec3 base, scale;
    uint32_t colour;
  } cases[] = {
      {{}, {0.5f, 2.0f, -1.0f}, {1, 1, 1}, 0xFF80FF00},                   // the clamped base alone
      {{straight, straight}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0xFF808080},  // 1.6 clamps to 1 first
      {{bright}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0xFF808033},              // one light's sum clamps too
      {{away, at_vertex}, {0.1f, 0.1f, 0.1f}, {1, 1, 1}, 0xFF1A1A1A},     // nothing adds
      {{above, far}, {0, 0, 0}, {1, 1, 1}, 0xFF800000},
      {{far_unlimited}, {0, 0, 0}, {1, 1, 1}, 0xFF800000},
      {{edge}, {0, 0, 0}, {1, 1, 1}, 0xFF000080},      // a distance equal to the radius lights
      {{0, above}, {0, 0, 0}, {1, 1, 1}, 0xFF800000},  // a record that did not resolve is passed over
  };
  // A record that did not resolve is not read as a light at guest 0: the words of a light that
  // would add to every case stand there.
  guest_write<Light>(0, guest_read<Light>(straight));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    EXPECT_EQ(vertex_run_colors(origin, up, c.base, c.scale, 1.0f, c.lights.data(),
                                static_cast<uint32_t>(c.lights.size())),
              c.colour)
        << std::hex << vertex_run_colors(origin, up, c.base, c.scale, 1.0f, c.lights.data(),
                                         static_cast<uint32_t>(c.lights.size()));
  }
  // Bytes round to even: 127.5 gives 128 and 126.5 gives 126.
  EXPECT_EQ(vertex_run_colors(origin, up, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0.5f, nullptr, 0), 0x80808080u);
  ScopedChosenValue<float> scale(K_ALPHA, 253.0f);
  EXPECT_EQ(vertex_run_colors(origin, up, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0.5f, nullptr, 0), 0x7E7E7E7Eu);
}

}  // namespace
}  // namespace light_test
