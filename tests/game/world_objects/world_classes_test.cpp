// The world-object classes of group 11: the family's registration, and each class's own work
// (lights, compounds, placed instances, effects, sky layers, scene effects, sound emitters,
// collision boxes, data blocks, counter watches, labels and the screen text slots), made at run
// time and loaded from level data.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/level/level_constants.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_seams.h"
#include "game/terrain/water_type.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "game/world_objects/world_objects_state.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace {

using world_test::calls_of;
using world_test::WorldTest;

class WorldClasses : public WorldTest {
 protected:
  // Sends the switch message with this value (0 toggles).
  void switch_to(uint32_t handle, uint32_t value) { send_msg_11002(handle, value); }
  // Asks an object for the handle it holds (11003).
  uint32_t query(uint32_t handle) {
    guest_write<uint32_t>(scratch_, 0xDEAD);
    send_message(MSG_WORLD_QUERY, 0, handle, scratch_, 4);
    return guest_read<uint32_t>(scratch_);
  }
  void copy_into(uint32_t source, uint32_t target) {
    guest_write<uint32_t>(scratch_ + 4, target);
    send_message(MSG_WORLD_COPY_INTO, 0, source, scratch_ + 4, 4);
  }
  SceneInstance& scene_head(uint32_t instance) { return guest_ref<SceneInstance>(scene_instance_resolve(instance)); }
  // A compound package: a point light at (1, 2, 3) and a placed part.
  void put_compound(const std::string& name) {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(VXO_TYPE, name, 2);
    w.zeros(260);
    w.u32(2);
    world_test::write_light_record(w, "lamp", LIGHT_KIND_LOCAL, {1, 1, 1}, {1, 2, 3}, 50);
    w.u32(0);
    world_test::write_part_record(w, "wall");
    w.u32(0);
    w.end_record(r);
    w.trailer();
    res_test::put_file(res_test::package_path(res_test::P_FOLDER_VXO, name, "vxo"), w.data());
  }
  // An effect package of that name (an effect of `points` points).
  void put_effect(const std::string& name, int32_t points) {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    world_test::write_effect_record(w, name, points);
    w.trailer();
    res_test::put_file(res_test::package_path("", name, EFFECT_TAG), w.data());
  }
  EffectInstance& effect(uint32_t handle) { return guest_ref<EffectInstance>(effect_of(handle)); }
  // Two effect objects on one 40-point effect: the first, in state 3 (neither on nor off), is
  // copied into the second, switched to target_state first. The second's handle and its effect
  // when that is a copy (0 when it is still the first's).
  std::pair<uint32_t, uint32_t> copy_from_neither_state_source(uint32_t target_state) {
    put_effect("sparks", 40);
    const uint32_t fx = find_or_load_resource(EFFECT_TYPE, text("sparks"));
    EXPECT_NE(fx, 0u);
    const uint32_t h = make(EFFECT_CLASS, "sparks", {}, static_cast<int32_t>(fx));
    const uint32_t other = make(EFFECT_CLASS, "other", {}, static_cast<int32_t>(fx));
    switch_to(h, 3);
    switch_to(other, target_state);
    EXPECT_EQ(head(other).switch_state, target_state);
    copy_into(h, other);
    const uint32_t copy = at<EffectObject>(other).effect;
    return {other, copy == fx ? 0 : copy};
  }
  bool timed(uint32_t handle) { return (guest_ref<ResourceSlot>(resource_slot(handle)).slot_flags & SLOT_TIMED) != 0; }
  // A positional sound set of no part.
  uint32_t positional_set() {
    const uint32_t set = alloc_resource_slot(SOUND_SET_RESOURCE_TYPE);
    guest_ref<SoundSet>(resource_record(set)).flags = SOUND_SET_POSITIONAL;
    return set;
  }
};

// ---------------------------------------------------------------- the family
TEST_F(WorldClasses, EverySlotHasItsDescriptor) {
  struct Row {
    uint32_t slot, body;
    int32_t version;
    bool loads;
  };
  const Row rows[] = {{0, 212, 0, true},   {1, 232, 1, true},   {2, 212, 0, true},   {6, 280, 2, true},   {7, 212, 0, true},
                      {8, 232, 2, true},   {9, 248, 2, true},   {10, 220, 0, true},  {11, 212, 0, true},
                      {12, 212, 0, true},  {13, 232, 2, true},  {14, 268, 4, true},  {16, 216, 1, true},
                      {17, 248, 5, true},  {18, 240, 3, true},  {19, 220, 0, true},  {20, 268, 1, false}, {21, 216, 5, true},  {22, 264, 1, true},
                      {23, 464, 0, true},  {25, 252, 0, true},  {3, 260, 4, true},   {4, 216, 0, true},   {5, 212, 0, true},
                      {24, 1448, 7, true},  {15, 1248, 14, true}};
  const ClassRegistry& reg = guest_ref<ClassRegistry>(group_table_entry(WORLD_GROUP));
  EXPECT_EQ(reg.slot_count, 26);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    const uint32_t d = class_descriptor_of(WORLD_GROUP, r.slot);
    ASSERT_NE(d, 0u);
    const ClassDescriptor& c = guest_ref<ClassDescriptor>(d);
    EXPECT_EQ(c.body_size, r.body);
    EXPECT_EQ(c.data_version, r.version);
    EXPECT_NE(c.handler, 0u);
    EXPECT_EQ(c.stream_load != 0, r.loads);
    EXPECT_NE(c.visit, 0u);
    EXPECT_NE(c.class_load, 0u);
    EXPECT_NE(c.class_unload, 0u);
  }
}

// A message a class does not know is left unhandled (its sender sees 0), a new object's node and
// data words start from their defaults, whatever the slot held before.
TEST_F(WorldClasses, EachClassLeavesAMessageItDoesNotKnowUnhandled) {
  constexpr uint32_t UNKNOWN = 0x7A7A;
  for (uint32_t cls = 0; cls < 26; ++cls) {
    SCOPED_TRACE(cls);
    const uint32_t h = make(cls, "x");
    ASSERT_NE(body(h), 0u);
    EXPECT_EQ(send_message(UNKNOWN, 0, h, scratch_, 4), 0u);
    destroy_object(h);
  }
  // A node anchor and a data block made in the slot of one that held a node and data.
  const uint32_t anchor = make(NODE_ANCHOR_CLASS, "hand"), block = make(DATA_BLOCK_CLASS, "notes");
  const uint32_t anchor_body = body(anchor), block_body = body(block);
  at<NodeAnchorObject>(anchor).node = 3;
  std::memset(at<DataBlockObject>(block).data_block, 0x5A, sizeof(DataBlockObject::data_block));
  destroy_now(anchor);
  destroy_now(block);
  const uint32_t anchor2 = make(NODE_ANCHOR_CLASS, "foot"), block2 = make(DATA_BLOCK_CLASS, "more");
  ASSERT_EQ(body(anchor2), anchor_body);
  ASSERT_EQ(body(block2), block_body);
  EXPECT_EQ(at<NodeAnchorObject>(anchor2).node, -1);
  EXPECT_EQ(at<NodeAnchorObject>(anchor2).model, 0u);
  EXPECT_EQ(head(anchor2).flags & ANCHOR_FLAGS, ANCHOR_FLAGS);
  const uint8_t* data = at<DataBlockObject>(block2).data_block;
  EXPECT_EQ(std::count(data, data + sizeof(DataBlockObject::data_block), 0), 256);
  EXPECT_NE(head(block2).flags & 0x40000000u, 0u);
}

// ---------------------------------------------------------------- lights (slot 2)
TEST_F(WorldClasses, ALightObjectKeepsItsLightWhereTheObjectIs) {
  const uint32_t lamp = make(LIGHT_CLASS, "lamp", {1, 2, 3}, 0);
  const uint32_t light = at<LightObject>(lamp).light;
  ASSERT_EQ(light >> 16, LIGHT_TYPE);
  const Light& r = guest_ref<Light>(resource_record(light));
  EXPECT_EQ(r.radius, LIGHT_DEFAULT_RADIUS);
  EXPECT_EQ(r.kind, LIGHT_KIND_LOCAL);
  EXPECT_EQ(r.color.z, 1.0f);
  EXPECT_EQ(query(lamp), light);
  // A point light moves to the object's position, its radius its own, and is in the light tree.
  group11_move_to_position(lamp, vec(10, 20, 30));
  EXPECT_EQ(r.position.x, 10.0f);
  EXPECT_EQ(r.position.y, 20.0f);
  EXPECT_EQ(r.position.z, 30.0f);
  EXPECT_EQ(r.radius, LIGHT_DEFAULT_RADIUS);
  ASSERT_NE(r.tree_entry, 0u);
  EXPECT_EQ(guest_read<QuadtreeEntry>(r.tree_entry).user, light);
  // Destroyed: switched off (out of the tree) and released; the slot's next occupant (made
  // without a light) holds none of it and releases nothing.
  const uint32_t kept = add_ref_resource(light);
  destroy_now(lamp);
  EXPECT_EQ(r.switched_on, 0u);
  EXPECT_EQ(r.tree_entry, 0u);
  EXPECT_EQ(refs(kept), 1);
  const uint32_t dark = make(LIGHT_CLASS, "dark", {}, -1);
  ASSERT_EQ(handle_index(dark), handle_index(lamp));
  EXPECT_EQ(at<LightObject>(dark).light, 0u);
  destroy_object(dark);
  EXPECT_EQ(refs(kept), 1);
}

TEST_F(WorldClasses, ADirectionalLightFromLevelDataTurnsItsAnchorByTheObjectsRotation) {
  const uint32_t sun = load_object(level::resource_object(
      LIGHT_CLASS, {.name = "sun", .anchor_offset = {1, 2, 3}, .head_orientation = {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}},
      [](LevelStreamWriter& w) {
        world_test::write_light_record(w, "sun", LIGHT_KIND_DIRECTIONAL, {1, 0.5f, 0.25f}, {0, -1, 0}, 0);
      }));
  ASSERT_NE(body(sun), 0u);
  const uint32_t light = at<LightObject>(sun).light;
  ASSERT_EQ(light >> 16, LIGHT_TYPE);
  const Light& r = guest_ref<Light>(resource_record(light));
  EXPECT_EQ(r.color.y, 0.5f);
  EXPECT_EQ(r.kind, LIGHT_KIND_DIRECTIONAL);
  group11_refresh_transform(sun);
  // The direction is the anchor turned by the object's rotation; the light reaches everything.
  EXPECT_EQ(r.position.x, 1.0f);
  EXPECT_EQ(r.position.y, -2.0f);
  EXPECT_EQ(r.position.z, 3.0f);
  EXPECT_EQ(r.radius, LIGHT_UNBOUNDED_RADIUS);
}

// A level record whose class has no room for its object yields no object, for every kind of
// record; the same record loads once the class has room again.
TEST_F(WorldClasses, ARecordWhoseClassHasNoRoomYieldsNoObject) {
  put_compound("tower");
  const int32_t watched[5] = {3, 1, 4, 1, 5};
  const std::vector<std::pair<uint32_t, level::Entry>> rows = {
      {COMPOUND_CLASS, level::compound_object({.name = "tower"}, "tower", 6)},
      {DATA_BLOCK_CLASS, level::data_block({.name = "notes"}, {1, 2, 3})},
      {COUNTER_WATCH_CLASS, level::counter_watch({.name = "watch"}, watched)},
      {LABEL_CLASS, level::label_object({.name = "sign"}, 7)},
      {PROXY_CLASS, level::proxy_object({.name = "stand-in"}, 2, 1)},
      {FRAME_CLASS, level::frame_object({.name = "frame"}, {1, 2, 3}, 0, 40)},
  };
  for (const auto& [cls, entry] : rows) {
    ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(WORLD_GROUP, cls));
    ASSERT_EQ(d.capacity, 0) << cls;  // no array yet: a fixed pool of none has no room
    ASSERT_LT(d.free_head, 0) << cls;
    d.pool_limit = 0;
    EXPECT_EQ(world_test::load_object_entry(entry), 0u) << cls;
    guest_ref<ClassDescriptor>(class_descriptor_of(WORLD_GROUP, cls)).pool_limit = -1;
    const uint32_t h = world_test::load_object_entry(entry);
    EXPECT_EQ(handle_class(h), cls);
    EXPECT_NE(body(h), 0u) << cls;
  }
}

// ---------------------------------------------------------------- compounds (slot 6)
TEST_F(WorldClasses, ACompoundWrapsTheLightsAndPartsOfItsOwnCopy) {
  put_compound("house");
  // The part has a model of its own (any live resource serves).
  const uint32_t loaded = find_or_load_resource(VXO_TYPE, text("house"));
  ASSERT_NE(loaded, 0u);
  const ResourceGroup& g = guest_ref<ResourceGroup>(resource_record(loaded));
  ASSERT_EQ(g.member_count, 2);
  const uint32_t part = guest_read<uint32_t>(g.members + 8);
  guest_write<uint32_t>(resource_record(part) + sizeof(SceneInstance), loaded);
  // The part stands off the origin: its child takes the part's place.
  guest_ref<SceneInstance>(resource_record(part)).position = {7.0f, -4.0f, 11.0f};
  // And turned a quarter round the vertical: the child takes that rotation too.
  const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  std::memcpy(&guest_ref<SceneInstance>(resource_record(part)).rotation, turn, sizeof turn);

  const uint32_t house = make(COMPOUND_CLASS, "house", {5, 0, 0});
  const CompoundObject& c = at<CompoundObject>(house);
  ASSERT_NE(c.compound, 0u);
  EXPECT_NE(c.compound, loaded);  // its own copy
  EXPECT_STREQ(c.compound_name, "house");
  EXPECT_EQ(c.collision_mask, COLLISION_DEFAULT_MASK);
  EXPECT_EQ(query(house), c.compound);
  // A light child at the light's position, a placed child for the part; both marked as parts.
  const auto lights = live_objects(LIGHT_CLASS), placed = live_objects(PLACED_CLASS);
  ASSERT_EQ(lights.size(), 1u);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(head(lights[0]).parent, house);
  EXPECT_EQ(head(lights[0]).position[2], 3.0f);
  EXPECT_NE(head(lights[0]).flags & WORLD_FLAG_PART, 0u);
  EXPECT_NE(head(placed[0]).flags & WORLD_FLAG_PART, 0u);
  EXPECT_EQ(head(placed[0]).position[0], 7.0f);
  EXPECT_EQ(head(placed[0]).position[1], -4.0f);
  EXPECT_EQ(head(placed[0]).position[2], 11.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(head(placed[0]).orientation[i], turn[i]) << i;
  const ResourceGroup& copy = guest_ref<ResourceGroup>(resource_record(c.compound));
  const uint32_t copied_light = guest_read<uint32_t>(copy.members), copied_part = guest_read<uint32_t>(copy.members + 8);
  // The copied light is announced: it holds an entry of the light tree.
  const Light& copied = guest_ref<Light>(light_of(copied_light));
  ASSERT_NE(copied.tree_entry, 0u);
  EXPECT_EQ(guest_read<QuadtreeEntry>(copied.tree_entry).user, copied_light);
  EXPECT_EQ(scene_head(copied_part).flags & (SCENE_NOT_DRAWN | SCENE_NOT_QUERIED), 0u);
  EXPECT_EQ(scene_head(copied_part).category_mask, COLLISION_DEFAULT_MASK);
  // Wrapping takes the group's count of members and no more: counted down to its light, the
  // copy wraps one more light and no part.
  guest_ref<ResourceGroup>(resource_record(c.compound)).member_count = 1;
  world6_wrap_parts(house, body(house));
  EXPECT_EQ(live_objects(LIGHT_CLASS).size(), 2u);
  EXPECT_EQ(live_objects(PLACED_CLASS).size(), 1u);
  guest_ref<ResourceGroup>(resource_record(c.compound)).member_count = 2;

  // Made without a name, a compound looks for none and is not marked placed.
  const uint32_t bare = make(COMPOUND_CLASS, "", {1, 0, 0});
  EXPECT_EQ(at<CompoundObject>(bare).compound, 0u);
  EXPECT_EQ(head(bare).flags & WORLD_FLAGS_PLACED, WORLD_FLAGS_DEFAULT & WORLD_FLAGS_PLACED);
  destroy_object(bare);

  // Copied into another compound: the target gets a copy of its own and lets its old one go.
  const uint32_t shed = make(COMPOUND_CLASS, "house", {0, 0, 9});
  const uint32_t old = at<CompoundObject>(shed).compound;
  const int32_t groups = live(VXO_TYPE);
  copy_into(house, shed);
  EXPECT_NE(at<CompoundObject>(shed).compound, old);
  EXPECT_NE(at<CompoundObject>(shed).compound, at<CompoundObject>(house).compound);
  EXPECT_EQ(live(VXO_TYPE), groups);
  destroy_object(shed);
  // Into a target that is gone no copy is made.
  const int32_t left = live(VXO_TYPE);
  copy_into(house, shed);
  EXPECT_EQ(live(VXO_TYPE), left);
  destroy_object(house);
  update_timed_resources();
  EXPECT_EQ(live(VXO_TYPE), 1);  // the loaded one, held by the test
}

// A record's name field holds 64 letters with no end: the compound takes the first 63 as its name
// and finds the package of that name.
TEST_F(WorldClasses, ACompoundNamedByAFullNameFieldTakesItsFirstSixtyThreeLetters) {
  const std::string name(63, 'q');
  put_compound(name);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  ASSERT_NE(record, 0u);
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  std::memset(r.name, 'q', sizeof r.name);
  r.orientation[0] = r.orientation[4] = r.orientation[8] = 1.0f;
  const uint32_t h = create_object(WORLD_GROUP, COMPOUND_CLASS, record, sizeof(WorldObjectInitRecord));
  ASSERT_NE(h, 0u);
  EXPECT_NE(at<CompoundObject>(h).compound, 0u);
  EXPECT_EQ(std::string(at<CompoundObject>(h).compound_name), name);
  destroy_object(h);
}

// A record of class version 0 names its compound after the object: the object's name, cut to 63
// characters and a terminator when it fills its 64 bytes.
TEST_F(WorldClasses, AVersionZeroCompoundTakesTheObjectsName) {
  for (const std::string& name : {std::string("barn"), std::string(70, 'b')}) {
    SCOPED_TRACE(name.size());
    const uint32_t h = load_object(level::world_object(
        {.cls = COMPOUND_CLASS, .class_version = 0, .name = name, .tail = [](LevelStreamWriter& w) { w.absent(); }}));
    ASSERT_NE(body(h), 0u);
    const CompoundObject c = at<CompoundObject>(h);
    EXPECT_EQ(std::string(c.compound_name, strnlen(c.compound_name, sizeof c.compound_name)), name.substr(0, 63));
    EXPECT_EQ(c.collision_mask, COLLISION_DEFAULT_MASK);
    destroy_now(h);
  }
}

TEST_F(WorldClasses, ACompoundFromLevelDataTakesItsNameAndMask) {
  put_compound("tower");
  // A name that fills all 64 bytes of its field, with no terminator, is read up to its 63rd
  // character: the compound of that name is the one found.
  const std::string cut(63, 't');
  put_compound(cut);
  auto filling = [](uint32_t mask) {
    return level::world_object({.cls = COMPOUND_CLASS,
                                .class_version = 2,
                                .name = "c",
                                .flags = 0x09008041u,
                                .tail = [mask](LevelStreamWriter& w) {
                                  const std::string full(64, 't');
                                  w.bytes(full.data(), full.size());
                                  w.u32(mask);
                                }});
  };
  const struct {
    level::Entry entry;
    uint32_t want;
    std::string found;  // empty: no compound of that name
  } cases[] = {{level::compound_object({.name = "c", .flags = 0x09008041u}, "tower", 0x20u), 0x20u, "tower"},
               {level::compound_object({.name = "c", .flags = 0x09008041u}, "tower", 0u), 8u, "tower"},
               {filling(0x4u), 0x4u, cut},
               {level::compound_object({.name = "c", .flags = 0x09008041u}, "shed", 0x10u), 0x10u, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    // The level's flags (bit 0 among them) are kept; the attach adds the placed bits.
    const uint32_t h = load_object(c.entry);
    ASSERT_NE(body(h), 0u);
    EXPECT_EQ(head(h).flags, 0x09008041u | WORLD_FLAGS_PLACED);
    EXPECT_EQ(at<CompoundObject>(h).collision_mask, c.want);
    EXPECT_EQ(at<CompoundObject>(h).compound != 0, !c.found.empty());
    const char* taken = at<CompoundObject>(h).compound_name;
    if (!c.found.empty()) {
      EXPECT_EQ(std::string(taken, strnlen(taken, 64)), c.found);
    }
    destroy_object(h);
  }
}

// ---------------------------------------------------------------- placed instances (slot 7)
TEST_F(WorldClasses, APlacedInstanceFollowsItsObject) {
  const uint32_t h = load_object(level::resource_object(PLACED_CLASS, {.name = "crate"}, [](LevelStreamWriter& w) {
    world_test::write_part_record(w, "crate");
  }));
  const uint32_t instance = at<PlacedInstanceObject>(h).instance;
  ASSERT_EQ(instance >> 16, world_test::PART_TYPE);
  EXPECT_NE(head(h).flags & 0x20000000u, 0u);
  group11_move_to_position(h, vec(4, 5, 6));
  EXPECT_EQ(scene_head(instance).position.y, 5.0f);
  guest_write<uint32_t>(scratch_, 0);
  send_message(MSG_GET_INSTANCE, 0, h, scratch_, 4);
  EXPECT_EQ(guest_read<uint32_t>(scratch_), instance);
  const uint32_t kept = add_ref_resource(instance);
  destroy_now(h);
  EXPECT_EQ(refs(kept), 1);
  const uint32_t empty = make(PLACED_CLASS, "empty");
  ASSERT_EQ(handle_index(empty), handle_index(h));
  destroy_object(empty);
  EXPECT_EQ(refs(kept), 1);
}

// ---------------------------------------------------------------- effects (slot 12)
TEST_F(WorldClasses, AnEffectRunsWhileOnPausesWhileOffAndCopiesIntoAnother) {
  put_effect("sparks", 40);
  const uint32_t fx = find_or_load_resource(EFFECT_TYPE, text("sparks"));
  ASSERT_NE(fx, 0u);
  const uint32_t h = make(EFFECT_CLASS, "sparks", {}, static_cast<int32_t>(fx));
  EXPECT_EQ(at<EffectObject>(h).effect, fx);
  // Made: its points re-made at the record's count and the effect restarted, on the timed list.
  EXPECT_EQ(effect(fx).point_capacity, 40);
  EXPECT_NE(effect(fx).points, 0u);
  EXPECT_EQ(effect(fx).flags & (EFFECT_STOPPED | EFFECT_PAUSED), 0u);
  EXPECT_TRUE(timed(fx));
  EXPECT_EQ(scene_head(fx).flags & SCENE_NOT_DRAWN, 0u);  // drawn from now on
  EXPECT_EQ(head(h).switch_state, 1u);
  // Off pauses it, keeping its count; a second switch toggles it back on and it runs again.
  switch_to(h, 2);
  EXPECT_NE(effect(fx).flags & EFFECT_PAUSED, 0u);
  EXPECT_EQ(effect(fx).point_capacity, 40);
  switch_to(h, 0);
  EXPECT_EQ(effect(fx).flags & EFFECT_PAUSED, 0u);
  EXPECT_EQ(effect(fx).point_capacity, 40);

  // Copied into a second effect object: it gets a copy of the effect (letting its old one go)
  // and the first object's head.
  group11_move_to_position(h, vec(3, 4, 5));
  const uint32_t other = make(EFFECT_CLASS, "other", {}, static_cast<int32_t>(fx));
  switch_to(other, 2);
  copy_into(h, other);
  const uint32_t copy = at<EffectObject>(other).effect;
  EXPECT_NE(copy, fx);
  EXPECT_EQ(copy >> 16, EFFECT_TYPE);
  EXPECT_EQ(head(other).switch_state, 1u);
  EXPECT_EQ(head(other).position[2], 5.0f);
  EXPECT_EQ(refs(fx), 3);  // the test's find, the first object and the timed list it runs on

  // From level data: restarted with its point pool sized.
  const uint32_t loaded = load_object(level::resource_object(EFFECT_CLASS, {.name = "smoke"}, [](LevelStreamWriter& w) {
    world_test::write_effect_record(w, "smoke", 12);
  }));
  const uint32_t smoke = at<EffectObject>(loaded).effect;
  ASSERT_NE(effect_of(smoke), 0u);
  EXPECT_EQ(effect(smoke).point_capacity, 12);
  EXPECT_NE(effect(smoke).points, 0u);
  EXPECT_EQ(effect(smoke).flags & EFFECT_STOPPED, 0u);
  EXPECT_TRUE(timed(smoke));
}

// An effect object read from level data with any one guest allocation refused is either made
// whole enough to resolve or answered 0: the loader never gets a handle that names nothing.
TEST_F(WorldClasses, AnEffectObjectWhoseLoadFailsAnswersNoHandle) {
  const level::Entry entry = level::resource_object(
      EFFECT_CLASS, {.name = "smoke"}, [](LevelStreamWriter& w) { world_test::write_effect_record(w, "smoke", 12); });
  uint32_t failed_loads = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Any, [&](uint32_t nth) {
    const uint32_t h = load_object(entry);
    if (h == 0) ++failed_loads;
    else EXPECT_NE(resolve_handle(h), 0u) << "allocation " << nth << " refused: handle " << std::hex << h;
  });
  EXPECT_GT(failed_loads, 0u);
}

// The copy's two toggles leave the target in the state it had, its pause set by the second: a
// source in neither state 1 nor 2 passes its state on without applying it, so an off target stays
// paused with its new effect.
TEST_F(WorldClasses, AnEffectCopiedFromANeitherStateSourceKeepsTheTargetsPause) {
  const auto [other, copy] = copy_from_neither_state_source(2);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(head(other).switch_state, 3u);
  EXPECT_NE(effect(copy).flags & EFFECT_PAUSED, 0u);
}

// The same copy into a target that is on leaves it running its new effect: the two toggles end
// in the target's own state, and the source's state 3 applies nothing after them.
TEST_F(WorldClasses, AnEffectCopiedFromANeitherStateSourceKeepsARunningTargetRunning) {
  const auto [other, copy] = copy_from_neither_state_source(1);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(head(other).switch_state, 3u);
  EXPECT_EQ(effect(copy).flags & (EFFECT_STOPPED | EFFECT_PAUSED), 0u);
  EXPECT_EQ(effect(copy).point_capacity, 40);
}

// ---------------------------------------------------------------- sky layers (slot 13)
TEST_F(WorldClasses, SkyLayersDrawInTwoPassesBeforeTheTerrain) {
  // Two sky fields whose vertex buffers are let go: each says so when it is drawn, in drawing
  // order. The one made first is drawn in the second pass.
  const uint32_t late = make(SKY_CLASS, "late", {}, 1);
  const uint32_t back = make(SKY_CLASS, "backdrop", {}, 1);
  // Each a backdrop of its own, cleared black, whose named material this level does not hold.
  for (const uint32_t h : {late, back}) {
    const uint32_t b = at<SkyLayerObject>(h).sky_instance;
    ASSERT_EQ(b >> 16, SPC_TYPE);
    EXPECT_EQ(guest_ref<SpcPayload>(resource_record(b)).clear_colour, 0xFF000000u);
    EXPECT_EQ(guest_ref<SpcPayload>(resource_record(b)).material, 0u);
  }
  EXPECT_NE(at<SkyLayerObject>(late).sky_instance, at<SkyLayerObject>(back).sky_instance);
  for (const uint32_t h : {late, back}) spc_buffer_release(resource_record(at<SkyLayerObject>(h).sky_instance));
  EXPECT_EQ(name_of(at<SkyLayerObject>(back).sky_instance), "backdrop");
  at<SkyLayerObject>(back).first_pass = 1;
  const uint32_t view = create_render_view();
  LogCapture log;
  world13_draw(view, 0);
  std::vector<uint32_t> order;
  for (const std::string& line : log.lines())
    for (const uint32_t h : {back, late}) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", at<SkyLayerObject>(h).sky_instance);
      if (line.find(hex) != std::string::npos) order.push_back(h);
    }
  EXPECT_EQ(order, (std::vector<uint32_t>{back, late}));
  // Layers from level data, with the words of class version 2.
  const uint32_t layers = load_object(level::sky_layer(
      {.name = "clouds"}, {.mode = 2, .record = [](LevelStreamWriter& w) {
         const size_t r = w.begin_record(SKC_TYPE, "clouds", 1);
         w.words({0, 0, 0, 0});
         w.end_record(r);
       }, .first_pass = 0, .clear_depth = 1, .height = 250}));
  const SkyLayerObject& s = at<SkyLayerObject>(layers);
  EXPECT_EQ(s.sky_instance >> 16, SKC_TYPE);
  EXPECT_EQ(s.sky_mode, 2);
  EXPECT_EQ(s.clear_depth, 1u);
  EXPECT_EQ(s.sky_height, 250.0f);
  EXPECT_EQ(query(layers), s.sky_instance);
  const uint32_t kept = add_ref_resource(s.sky_instance);
  destroy_now(layers);
  EXPECT_EQ(refs(kept), 1);
  destroy_object(make(SKY_CLASS, "none", {}, 9));  // no sky of its own
  EXPECT_EQ(refs(kept), 1);
  // Made at run time as layers (mode 2) with a layers resource given, it holds one more
  // reference of that resource.
  const uint32_t given = make(SKY_CLASS, "given", {}, 2, kept);
  EXPECT_EQ(at<SkyLayerObject>(given).sky_instance, kept);
  EXPECT_EQ(refs(kept), 2);
  destroy_now(given);
  EXPECT_EQ(refs(kept), 1);
}

// Records older than class version 2 carry no pass word: a sky or sky field draws in the first
// pass, layers in the second; before version 1 there is no extra resource either.
// A sky layer's visit goes on to the instance it holds (and to its children): asked for everything,
// the visit of one with an instance answers 1 and one without answers 0. An entity owner's visit
// goes on to the object it owns.
TEST_F(WorldClasses, ASkyLayerVisitsItsInstanceAndAnOwnerWhatItOwns) {
  const uint32_t sky = make(SKY_CLASS, "backdrop", {}, 1);
  const uint32_t keeper = make(ENTITY_OWNER_CLASS, "keeper");
  ASSERT_NE(at<SkyLayerObject>(sky).sky_instance, 0u);
  auto visit = [&](uint32_t h) {
    guest_write(scratch_, VisitRecord{1, 0});
    return visit_object(h, scratch_);
  };
  EXPECT_EQ(visit(sky), 1u);
  EXPECT_EQ(visit(keeper), 0u) << "owning nothing";
  at<EntityOwnerObject>(keeper).owned = sky;
  EXPECT_EQ(visit(keeper), 1u);
  const uint32_t held = at<SkyLayerObject>(sky).sky_instance;
  at<SkyLayerObject>(sky).sky_instance = 0;
  EXPECT_EQ(visit(sky), 0u);
  EXPECT_EQ(visit(keeper), 0u);
  at<SkyLayerObject>(sky).sky_instance = held;
  at<EntityOwnerObject>(keeper).owned = 0;
  destroy_object(keeper);
  destroy_object(sky);
}

TEST_F(WorldClasses, OlderSkyLayerRecordsTakeTheirPassFromTheirMode) {
  const struct { int32_t version; uint32_t mode, first_pass; } cases[] = {
      {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 2, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << c.mode);
    const uint32_t h = load_object(
        level::sky_layer({.name = "old"}, {.mode = c.mode,
                                           .class_version = c.version,
                                           .record =
                                               [](LevelStreamWriter& w) {
                                                 const size_t r = w.begin_record(SKC_TYPE, "old", 1);
                                                 w.words({0, 0, 0, 0});
                                                 w.end_record(r);
                                               },
                                           .extra = c.version >= 1 ? level::Resource([](LevelStreamWriter& w) {
                                             const size_t r = w.begin_record(SKC_TYPE, "extra", 1);
                                             w.words({0, 0, 0, 0});
                                             w.end_record(r);
                                           })
                                                                   : level::Resource{},
                                           .first_pass = 7,
                                           .clear_depth = 1,
                                           .height = 250}));
    const SkyLayerObject& s = at<SkyLayerObject>(h);
    EXPECT_EQ(s.sky_mode, static_cast<int32_t>(c.mode));
    EXPECT_EQ(s.sky_instance >> 16, SKC_TYPE);
    EXPECT_EQ(s.first_pass, c.first_pass);
    EXPECT_EQ(s.sky_extra >> 16, c.version >= 1 ? SKC_TYPE : 0u) << "the extra resource from version 1";
    if (c.version == 0) {
      EXPECT_EQ(s.sky_extra, 0u) << "no extra resource at all";
    }
    EXPECT_NE(s.sky_extra, s.sky_instance);
    EXPECT_EQ(s.clear_depth, 0u);
    EXPECT_EQ(s.sky_height, 0.0f);
    destroy_now(h);
  }
}

// ---------------------------------------------------------------- scene effects (slot 16)
TEST_F(WorldClasses, WaterSurfacesShareTheClasssEffectsAndAnswerThePointQuery) {
  put_effect(WATER_EFFECT_DEFAULT_A, 4);
  put_effect(WATER_EFFECT_DEFAULT_B, 4);
  const uint32_t water = alloc_resource_slot(WAT_TYPE);
  ASSERT_NE(water, 0u);
  scene_head(water).draw_box = {{-10, -1, -10}, {10, 1, 10}};
  const uint32_t lake = make(SCENE_EFFECT_CLASS, "lake", {}, 0, water);
  release_resource(water);
  EXPECT_EQ(at<SceneEffectObject>(lake).instance, water);
  EXPECT_EQ(scene_head(water).flags & (SCENE_NOT_DRAWN | SCENE_NOT_QUERIED), 0u);
  EXPECT_EQ(scene_head(water).category_mask, WATER_CATEGORY_MASK);
  const uint32_t a = class_data().water_effect_a, b = class_data().water_effect_b;
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // The shared effects are drawn and queried from now on, their other flags as loaded: an effect
  // loaded here by name shows the flags every effect starts with.
  put_effect("probe", 4);
  GuestStackFrame names;
  const uint32_t probe_name = names.alloc(8);
  std::memcpy(g2h(probe_name), "probe", 6);
  const uint32_t probe = find_or_load_resource(EFFECT_TYPE, probe_name);
  ASSERT_NE(probe, 0u);
  const uint32_t loaded_flags = scene_head(probe).flags;
  EXPECT_NE(loaded_flags & (SCENE_NOT_DRAWN | SCENE_NOT_QUERIED), 0u);
  EXPECT_EQ(scene_head(a).flags, loaded_flags & ~(SCENE_NOT_DRAWN | SCENE_NOT_QUERIED));
  EXPECT_EQ(scene_head(b).flags, loaded_flags & ~(SCENE_NOT_DRAWN | SCENE_NOT_QUERIED));
  release_resource(probe);
  const WaterSurface& surface = guest_ref<WaterSurface>(resource_record(water));
  EXPECT_EQ(surface.effect_a, a);
  EXPECT_EQ(surface.effect_b, b);
  // The point query: inside the surface's box horizontally, at any height.
  group11_move_to_position(lake, vec(100, 0, 0));
  EXPECT_EQ(world16_transform_box(vec(105, 50, 5)), water);
  EXPECT_EQ(world16_transform_box(vec(85, 0, 0)), 0u);
  // The box's edges (x 90 to 110, z -10 to 10) count as inside; just past them does not.
  for (const auto& [x, z, inside] : {std::tuple{90.0f, 0.0f, true},
                                     {110.0f, 0.0f, true},
                                     {100.0f, -10.0f, true},
                                     {100.0f, 10.0f, true},
                                     {89.99f, 0.0f, false},
                                     {110.01f, 0.0f, false},
                                     {100.0f, -10.01f, false},
                                     {100.0f, 10.01f, false}}) {
    EXPECT_EQ(world16_transform_box(vec(x, 0, z)), inside ? water : 0u) << x << " " << z;
  }
  EXPECT_EQ(handle_field_d0_or_minus1(lake), 0);  // mode 0
  EXPECT_EQ(handle_field_d4(lake), water);
  EXPECT_EQ(handle_field_d0_or_minus1(0x0B000123u), -1);
  // New effects named for every surface replace the old ones.
  put_effect("foam", 2);
  GuestStackFrame f;
  const uint32_t foam = f.alloc(8), none = f.alloc(4);
  std::memcpy(g2h(foam), "foam", 5);
  guest_write<uint8_t>(none, 0);
  world16_set_water_effects(foam, none, 1);
  EXPECT_EQ(name_of(class_data().water_effect_a), "foam");
  EXPECT_EQ(class_data().water_effect_b, 0u);
  EXPECT_EQ(surface.effect_a, class_data().water_effect_a);
  EXPECT_EQ(surface.effect_b, 0u);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
}

// A water surface from level data names the class's two effects (the defaults are not there):
// each name is read from its own 64-byte field. The class's splash sounds are loaded with the
// first surface only.
TEST_F(WorldClasses, AWaterSurfaceFromLevelDataNamesTheClasssEffects) {
  put_effect("spray", 2);
  put_effect("ripple", 3);
  auto surface = [this](const char* name) {
    return load_object(level::scene_effect(
        {.name = name}, 0,
        [name](LevelStreamWriter& w) {
          const size_t r = w.begin_record(WAT_TYPE, name, 2);
          w.absent();  // no material
          w.words({2, 2});
          w.floats({8, 4, 0.5f});
          w.end_record(r);
        },
        "spray", "ripple"));
  };
  const uint32_t pond = surface("pond");
  ASSERT_NE(body(pond), 0u);
  const int32_t sound_sets = live(SOUND_SET_TYPE);
  EXPECT_GT(sound_sets, 0);
  ASSERT_NE(body(surface("lake")), 0u);
  EXPECT_EQ(live(SOUND_SET_TYPE), sound_sets);
  const uint32_t water = at<SceneEffectObject>(pond).instance;
  ASSERT_EQ(water >> 16, WAT_TYPE);
  ASSERT_NE(class_data().water_effect_a, 0u);
  ASSERT_NE(class_data().water_effect_b, 0u);
  EXPECT_EQ(name_of(class_data().water_effect_a), "spray");
  EXPECT_EQ(name_of(class_data().water_effect_b), "ripple");
  EXPECT_EQ(guest_ref<WaterSurface>(resource_record(water)).effect_b, class_data().water_effect_b);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
}

// A water effect's name that fills all 64 bytes of its field (either field) ends at the field's
// last byte: the surface takes the effect named by the first 63, the one already loaded under
// that name.
TEST_F(WorldClasses, AWaterEffectNameThatFillsItsFieldEndsAtItsLastByte) {
  std::string full;
  for (int i = 0; i < 63; ++i) full += static_cast<char>('a' + (i * 7) % 26);
  // The effect comes from a package of another name: there is none of its own to fall back on.
  LevelStreamWriter shore;
  shore.header(res_test::P_SIGNATURE);
  world_test::write_effect_record(shore, full, 2);
  shore.trailer();
  res_test::put_file(res_test::package_path("", "shore", EFFECT_TAG), shore.data());
  put_effect("ripple", 3);
  const uint32_t loaded = find_or_load_resource(EFFECT_TYPE, text("shore"));
  ASSERT_EQ(name_of(loaded), full);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "the second field" : "the first field");
    LevelStreamWriter w;
    level::write_entry(w, level::scene_effect(
                              {.name = "pond"}, 0,
                              [](LevelStreamWriter& r) {
                                const size_t at = r.begin_record(WAT_TYPE, "pond", 2);
                                r.absent();
                                r.words({2, 2});
                                r.floats({8, 4, 0.5f});
                                r.end_record(at);
                              },
                              second ? "ripple" : full, second ? full : "ripple"));
    std::vector<uint8_t> bytes = w.data();
    const auto field = std::search(bytes.begin(), bytes.end(), full.begin(), full.end());
    ASSERT_NE(field, bytes.end());
    ASSERT_EQ(field[63], 0u);
    field[63] = 'q';  // the field's last byte is a letter too
    const uint32_t pond = world_test::load_object_bytes(bytes);
    ASSERT_NE(body(pond), 0u);
    ASSERT_NE(class_data().water_effect_a, 0u);
    ASSERT_NE(class_data().water_effect_b, 0u);
    EXPECT_EQ(name_of(class_data().water_effect_a), second ? "ripple" : full);
    EXPECT_EQ(name_of(class_data().water_effect_b), second ? full : "ripple");
    release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
  }
  release_resource(loaded);
}

// Copied into another scene effect (11004), an object gives it a new instance made from its own,
// under the same name; the target lets its old instance go. A source without an instance, or a
// target that is not live, changes nothing.
TEST_F(WorldClasses, ASceneEffectCopiesItsInstanceIntoAnother) {
  put_effect(WATER_EFFECT_DEFAULT_A, 4);
  put_effect(WATER_EFFECT_DEFAULT_B, 4);
  auto water = [this](const char* name) {
    const uint32_t w = alloc_resource_slot(WAT_TYPE);
    set_resource_name(w, text(name));
    scene_head(w).draw_box = {{-3, -1, -3}, {3, 1, 3}};
    const uint32_t h = make(SCENE_EFFECT_CLASS, name, {}, 0, w);
    release_resource(w);
    return h;
  };
  const uint32_t lake = water("lake"), pool = water("pool");
  const uint32_t lake_water = at<SceneEffectObject>(lake).instance, pool_water = at<SceneEffectObject>(pool).instance;
  ASSERT_NE(lake_water, 0u);
  ASSERT_NE(pool_water, 0u);
  const int32_t lake_refs = refs(lake_water);
  const uint32_t kept = add_ref_resource(pool_water);
  copy_into(lake, pool);
  const uint32_t copy = at<SceneEffectObject>(pool).instance;
  EXPECT_NE(copy, lake_water);
  EXPECT_NE(copy, pool_water);
  EXPECT_EQ(copy >> 16, WAT_TYPE);
  EXPECT_EQ(name_of(copy), "lake");
  EXPECT_EQ(at<SceneEffectObject>(lake).instance, lake_water);
  EXPECT_EQ(query(pool), copy);
  EXPECT_EQ(query(lake), lake_water);
  EXPECT_EQ(refs(lake_water), lake_refs);
  EXPECT_EQ(refs(kept), 1) << "the target's old instance is let go";
  release_resource(kept);
  // Nothing to copy from, or no one to copy into.
  const uint32_t empty = make(SCENE_EFFECT_CLASS, "empty", {}, 7);
  ASSERT_EQ(at<SceneEffectObject>(empty).instance, 0u);
  copy_into(empty, pool);
  EXPECT_EQ(at<SceneEffectObject>(pool).instance, copy);
  const int32_t live_water = live(WAT_TYPE);
  destroy_now(pool);
  copy_into(lake, pool);
  EXPECT_EQ(live(WAT_TYPE), live_water - 1);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
}

// The splash sounds a water surface from level data loads: three lists of one sound each (range
// 20 to 180) and a surface list of two (range 100 to 1000). A splash plays one of the three,
// chosen at random, at the placement; a surface sound plays the surface list's sounds in turn. Class unload lets
// every list go; with no sounds loaded neither routine plays anything.
TEST_F(WorldClasses, SplashSoundsPlayAtThePlacementFromTheirLists) {
  // The four named sounds, positional, already in memory.
  std::vector<uint32_t> parts;
  for (const char* name : {SPLASH_SOUND_NAMES[0], SPLASH_SOUND_NAMES[1], SPLASH_SOUND_NAMES[2], SURFACE_SOUND_NAME}) {
    parts.push_back(alloc_resource_slot(SOUND_PART_TYPE));
    ASSERT_NE(resource_record(parts.back()), 0u);
    guest_write<uint8_t>(resource_record(parts.back()), 1);
    set_resource_name(parts.back(), text(name));
  }
  const uint32_t pond = load_object(level::scene_effect({.name = "pond"}, 0, [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(WAT_TYPE, "pond", 2);
    w.absent();
    w.words({2, 2});
    w.floats({8, 4, 0.5f});
    w.end_record(r);
  }));
  ASSERT_NE(body(pond), 0u);
  ASSERT_EQ(class_data().splash_sounds_loaded, 1u);
  auto set_at = [](uint32_t h) -> const SoundSet& { return guest_ref<SoundSet>(resource_record(h)); };
  std::vector<uint32_t> splashes;
  for (const ResourceHandleList& l : class_data().splash_sound_lists) {
    ASSERT_EQ(l.count, 1);
    ASSERT_NE(l.handles[0], 0u);
    EXPECT_EQ(set_at(l.handles[0]).near_distance, 20.0f);
    EXPECT_EQ(set_at(l.handles[0]).far_distance, 180.0f);
    splashes.push_back(l.handles[0]);
  }
  const ResourceHandleList& surface = class_data().surface_sound_list;
  ASSERT_EQ(surface.count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(set_at(surface.handles[i]).near_distance, 100.0f);
    EXPECT_EQ(set_at(surface.handles[i]).far_distance, 1000.0f);
  }
  // Each play stands far from the last, so none is held back as a repeat of the same sound; the
  // frame's registrations are let go after each (a frame holds eight).
  std::vector<int> by_list(3, 0);
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    game_clock_ms() = 1000 + 500 * n;
    world16_play_random_sound(vec(-40.0f + 5000.0f * n, 3, 7));
    int played = 0;
    for (size_t k = 0; k < 3; ++k)
      if (const SoundSet& set = set_at(splashes[k]); set.start_ms == static_cast<uint32_t>(game_clock_ms())) {
        ++played;
        ++by_list[k];
        EXPECT_EQ(set.position[0], -40.0f + 5000.0f * n);
        EXPECT_EQ(set.position[2], 7.0f);
      }
    EXPECT_EQ(played, 1);
    for (int i = 0; i < 2; ++i) EXPECT_NE(set_at(surface.handles[i]).start_ms, static_cast<uint32_t>(game_clock_ms()));
    reset_listener_views();
  }
  for (size_t k = 0; k < 3; ++k) EXPECT_GT(by_list[k], 2) << "list " << k << " is hardly ever chosen";
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    game_clock_ms() = 9000 + 100 * n;
    world16_play_sound(vec(9, 8000.0f * n, -2));
    const SoundSet& s = set_at(surface.handles[n % 2]);
    EXPECT_EQ(s.start_ms, static_cast<uint32_t>(game_clock_ms()));
    EXPECT_EQ(s.position[1], 8000.0f * n);
    EXPECT_NE(set_at(surface.handles[(n + 1) % 2]).start_ms, s.start_ms);
    reset_listener_views();
  }
  // Marked unloaded, neither routine plays.
  class_data().splash_sounds_loaded = 0;
  game_clock_ms() = 20000;
  world16_play_random_sound(vec(1, 1, 1));
  world16_play_sound(vec(1, 1, 1));
  for (const uint32_t h : splashes) EXPECT_NE(set_at(h).start_ms, 20000u);
  for (int i = 0; i < 2; ++i) EXPECT_NE(set_at(surface.handles[i]).start_ms, 20000u);
  class_data().splash_sounds_loaded = 1;
  // Each list gives back its reference (a played sound may still be held by the timed list).
  std::vector<std::pair<uint32_t, int32_t>> held;
  for (const uint32_t h : splashes) held.emplace_back(h, refs(h));
  for (int i = 0; i < 2; ++i) held.emplace_back(surface.handles[i], refs(surface.handles[i]));
  destroy_now(pond);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
  for (const auto& [h, before] : held) EXPECT_EQ(refs(h), before - 1) << std::hex << h;
  EXPECT_EQ(class_data().splash_sounds_loaded, 0u);
  for (const uint32_t part : parts) release_resource(part);
}

TEST_F(WorldClasses, ParticleFieldsDrawAfterTheListsAndLensFlaresGetTheirRayMask) {
  const uint32_t field = load_object(level::scene_effect({.name = "dust"}, 1, [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(LNE_TYPE, "dust", 0);
    w.absent();  // no material
    w.u32(0);    // streaks that follow the view
    w.floats({1.0f, 0.5f, 0.0f, 50.0f});  // speed, half width, scroll rate, box size
    w.i32(3);
    w.floats({0, 0, 1});
    w.end_record(r);
  }));
  const uint32_t flare = load_object(level::scene_effect({.name = "glint"}, 2, [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(LNF_TYPE, "glint", 1);
    w.floats({0, 0, 0});
    for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) w.absent();  // no textures
    w.u32(0);  // the ray mask, which the object replaces
    w.end_record(r);
  }));
  ASSERT_NE(body(field), 0u);
  ASSERT_NE(body(flare), 0u);
  const uint32_t dust = at<SceneEffectObject>(field).instance, glint = at<SceneEffectObject>(flare).instance;
  EXPECT_EQ(guest_ref<LensFlare>(resource_record(glint)).ray_ignore_mask, FLARE_WORD);
  EXPECT_EQ(handle_field_d0_or_minus1(flare), 2);
  // Made at run time, a lens flare takes a reference to the flare it is given and sets its ray
  // mask; a mode past the three holds nothing.
  guest_ref<LensFlare>(resource_record(glint)).ray_ignore_mask = 0;
  const int32_t glint_refs = refs(glint);
  const uint32_t spark = make(SCENE_EFFECT_CLASS, "spark", {}, 2, glint);
  EXPECT_EQ(at<SceneEffectObject>(spark).instance, glint);
  EXPECT_EQ(at<SceneEffectObject>(spark).base.head.switch_state, 1u);
  EXPECT_EQ(refs(glint), glint_refs + 1);
  EXPECT_EQ(guest_ref<LensFlare>(resource_record(glint)).ray_ignore_mask, FLARE_WORD);
  const uint32_t odd = make(SCENE_EFFECT_CLASS, "odd", {}, 3, glint);
  EXPECT_EQ(at<SceneEffectObject>(odd).instance, 0u);
  EXPECT_EQ(refs(glint), glint_refs + 1);
  // The field's streak pass ran over the view: it keeps the view's position as its current one.
  const uint32_t view = create_render_view();
  render_view_at(view).eye = {1, 2, 3};
  world16_draw(view, 0);
  const LneSet& drawn = guest_ref<LneSet>(resource_record(dust));
  EXPECT_EQ(drawn.unused[0], std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(drawn.unused[2], std::bit_cast<uint32_t>(3.0f));
}

// A particle field of the ambient kind plays the class's ambient sound in its draw pass once the
// game time is past the next time: high above a random spot of the range, then not again for 9.5
// to 29.5 seconds. Never while the world is paused.
TEST_F(WorldClasses, AnAmbientFieldPlaysItsSoundAtRandomTimesWhileTheWorldRuns) {
  // In a level with terrain the first such field makes the class's ambient sound, first due
  // within ten seconds of its load (the load's last draw from the second random stream).
  guest_write<uint32_t>(LEVEL_KIND_CACHE_ADDR, 1);
  game_clock_ms() = 3000;
  const uint32_t before_load = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  const auto hum = [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(LNE_TYPE, "hum", 0);
    w.absent();
    w.u32(SPC_KIND_AMBIENT);
    w.floats({1.0f, 0.5f, 0.0f, 50.0f});
    w.i32(3);
    w.floats({0, 0, 1});
    w.end_record(r);
  };
  const uint32_t field = load_object(level::scene_effect({.name = "hum"}, 1, hum));
  ASSERT_NE(body(field), 0u);
  ASSERT_NE(class_data().ambient_sound, 0u);
  {
    const uint32_t after_load = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    ASSERT_GT(after_load, before_load);
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, after_load - 1);  // the load's last draw
    EXPECT_EQ(class_data().ambient_next_time, 3000u + random_int_b() % 10000);
  }
  // The plays below go to a positional set of the test's.
  const uint32_t set = positional_set();
  release_resource(class_data().ambient_sound);
  class_data().ambient_sound = set;
  const SoundSet& s = guest_ref<SoundSet>(resource_record(set));
  const uint32_t view = create_render_view();
  struct Step {
    int32_t clock;
    uint32_t paused;
    bool plays;
  };
  class_data().ambient_next_time = 5000;
  uint32_t counter = 0;  // the second random stream's counter before the draw that played
  for (const Step st : {Step{4000, 0, false}, {5000, 0, false}, {7000, 1, false}, {7000, 0, true}}) {
    SCOPED_TRACE(st.clock);
    game_clock_ms() = st.clock;
    counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, st.paused);
    world16_draw(view, 0);
    EXPECT_EQ(s.start_ms, st.plays ? static_cast<uint32_t>(st.clock) : 0u);
    EXPECT_EQ(class_data().ambient_next_time, st.plays ? class_data().ambient_next_time : 5000u);
  }
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  // The spot and the wait are the stream's next three draws: x, z, then the wait.
  const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
  const float x = (random_float_d() * F87(AMBIENT_RANGE())).to_float();
  const float z = (random_float_d() * F87(AMBIENT_RANGE())).to_float();
  const uint32_t wait = 9500 + random_int_b() % 20000;
  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, after);
  EXPECT_EQ(s.position[0], x);
  EXPECT_EQ(s.position[1], AMBIENT_HEIGHT);
  EXPECT_EQ(s.position[2], z);
  EXPECT_NE(x, z);
  const uint32_t next = class_data().ambient_next_time;
  EXPECT_EQ(next, 7000u + wait);
  // Not again before that time.
  reset_listener_views();
  game_clock_ms() = static_cast<int32_t>(next);
  world16_draw(view, 0);
  EXPECT_EQ(class_data().ambient_next_time, next);
  game_clock_ms() = static_cast<int32_t>(next) + 1;
  world16_draw(view, 0);
  EXPECT_EQ(s.start_ms, next + 1);
  EXPECT_NE(class_data().ambient_next_time, next);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
  EXPECT_EQ(class_data().ambient_sound, 0u);
  // Without terrain a field makes no ambient sound.
  guest_write<uint32_t>(LEVEL_KIND_CACHE_ADDR, 0);
  ASSERT_NE(body(load_object(level::scene_effect({.name = "hum"}, 1, hum))), 0u);
  EXPECT_EQ(class_data().ambient_sound, 0u);
  release_class(WORLD_GROUP, SCENE_EFFECT_CLASS);
}

// ---------------------------------------------------------------- sound emitters (slot 19)
TEST_F(WorldClasses, ASoundEmitterPlaysAtItsPositionWhileOn) {
  // Start mode 0 plays the set once where the object is; start mode 1 keeps it playing there.
  const uint32_t once = positional_set(), kept_on = positional_set();
  const uint32_t bell = make(SOUND_EMITTER_CLASS, "bell", {1, 2, 3}, static_cast<int32_t>(once));
  const uint32_t hum = make(SOUND_EMITTER_CLASS, "hum", {500, 0, 0}, static_cast<int32_t>(kept_on));
  release_resource(once);
  release_resource(kept_on);
  at<SoundEmitterObject>(hum).start_mode = 1;
  game_clock_ms() = 1000;
  switch_to(bell, 1);
  switch_to(hum, 1);
  const SoundSet& a = guest_ref<SoundSet>(resource_record(once));
  const SoundSet& b = guest_ref<SoundSet>(resource_record(kept_on));
  EXPECT_EQ(a.start_ms, 1000u);
  EXPECT_EQ(a.position[1], 2.0f);
  EXPECT_EQ(a.tracked, 0u);
  EXPECT_EQ(b.start_ms, 1000u);
  EXPECT_EQ(b.position[0], 500.0f);
  EXPECT_EQ(b.tracked, 1u);
  // Moving the object moves the sound; switching off stops it.
  group11_move_to_position(hum, vec(7, 8, 9));
  EXPECT_EQ(b.position[2], 9.0f);
  switch_to(hum, 2);
  EXPECT_EQ(b.tracked, 0u);
  EXPECT_EQ(b.start_ms, 0u);
  // Destroyed, it gives back its reference; the slot's next occupant holds none of it.
  const int32_t before = refs(once);
  destroy_now(bell);
  EXPECT_EQ(refs(once), before - 1);
  const uint32_t quiet = make(SOUND_EMITTER_CLASS, "quiet");
  ASSERT_EQ(handle_index(quiet), handle_index(bell));
  EXPECT_EQ(at<SoundEmitterObject>(quiet).sound_set, 0u);
  destroy_object(quiet);
  EXPECT_EQ(refs(once), before - 1);
}

TEST_F(WorldClasses, ASoundEmitterFromLevelDataTakesItsRangeAndStartsWhenAskedTo) {
  game_clock_ms() = 2000;
  const uint32_t h = load_object(level::sound_emitter({.name = "wind", .head_position = {4, 5, 6}}, 1, 0, 40, 400,
                                                      [](LevelStreamWriter& w) {
                                                        const size_t r = w.begin_record(SOUND_SET_RESOURCE_TYPE, "wind", 0);
                                                        w.absent();
                                                        w.u32(SOUND_SET_POSITIONAL);
                                                        w.floats({0, 0, 0, 0, 0, 1});
                                                        w.end_record(r);
                                                      }));
  const uint32_t set = at<SoundEmitterObject>(h).sound_set;
  ASSERT_NE(set, 0u);
  const SoundSet& s = guest_ref<SoundSet>(resource_record(set));
  EXPECT_EQ(s.near_distance, 40.0f);
  EXPECT_EQ(s.far_distance, 400.0f);
  EXPECT_EQ(s.start_ms, 2000u);  // start mode 1, switched on: playing at once
  EXPECT_EQ(s.tracked, 1u);
  EXPECT_EQ(s.position[1], 5.0f);
}

// ---------------------------------------------------------------- collision boxes (slot 21)
TEST_F(WorldClasses, CollisionBoxesCarryTheirMaskAndOwner) {
  // Made at run time: the slot's own box, 50 a side, category 8 (a mask with bit 3 is just 8).
  const uint32_t h = make(COLLISION_BOX_CLASS, "wall", {}, 0, 0, 0);
  const uint32_t box = at<CollisionBoxObject>(h).box_instance;
  ASSERT_EQ(box >> 16, COLLISION_BOX_TYPE);
  EXPECT_EQ(scene_head(box).query_box.max[1], 25.0f);
  EXPECT_EQ(scene_head(box).category_mask, COLLISION_DEFAULT_MASK);
  EXPECT_EQ(scene_head(box).user_word, h);
  EXPECT_EQ(scene_head(box).flags & SCENE_NOT_QUERIED, 0u);
  // Only the query flag is touched: the instance keeps every other flag a new slot of its type has.
  const uint32_t fresh = alloc_resource_slot(COLLISION_BOX_TYPE);
  ASSERT_NE(fresh, 0u);
  // A slot marked as made by the level reader (third class word 1) holds no box until the stream
  // gives it one.
  const uint32_t pending = make(COLLISION_BOX_CLASS, "pending", {}, 0, 0, 1);
  EXPECT_EQ(at<CollisionBoxObject>(pending).box_instance, 0u);
  destroy_now(pending);
  const uint32_t fresh_flags = scene_head(fresh).flags;
  EXPECT_EQ(scene_head(box).flags, fresh_flags & ~SCENE_NOT_QUERIED);
  release_resource(fresh);
  // From level data: the mask as given (class version 3) or converted (versions 1 and 2).
  auto box_record = [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(COLLISION_BOX_TYPE, "slab", 1);
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    w.end_record(r);
  };
  // A mask of 0 stands for the default one; any other, 1 too, is kept.
  for (const auto& [given, want] : {std::pair{0x900u, 0x900u}, {0u, COLLISION_DEFAULT_MASK}, {1u, 1u}}) {
    const uint32_t v3 = load_object(level::collision_box({.name = "v3"}, box_record, given));
    EXPECT_EQ(at<CollisionBoxObject>(v3).collision_mask, want) << given;
    // A loaded box is made queryable the same way.
    EXPECT_EQ(scene_head(at<CollisionBoxObject>(v3).box_instance).flags, fresh_flags & ~SCENE_NOT_QUERIED) << given;
    destroy_now(v3);
  }
  for (const int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const uint32_t v2 = load_object([&](LevelStreamWriter& w) {
      level::WorldObject o{.name = "v2"};
      o.cls = COLLISION_BOX_CLASS;
      o.class_version = version;
      o.tail = [&](LevelStreamWriter& t) {
        box_record(t);
        t.u32(0x900);
      };
      level::world_object(o)(w);
    });
    EXPECT_EQ(at<CollisionBoxObject>(v2).collision_mask, 0x500u);
    EXPECT_EQ(scene_head(at<CollisionBoxObject>(v2).box_instance).user_word, v2);
  }
  // Destroyed, the object leaves its box with the slot; a level object loaded into that slot
  // takes its own box from the stream and gives the old one back.
  destroy_now(h);
  EXPECT_EQ(refs(box), 1);
  const uint32_t again = load_object(level::collision_box({.name = "again"}, box_record, 0x900));
  EXPECT_NE(at<CollisionBoxObject>(again).box_instance, box);
  EXPECT_EQ(refs(box), 0);
  EXPECT_EQ(resource_record(box), 0u);
}

// A level object loaded into a pool slot whose box is the very instance the stream gives again
// (a back reference to the box of the slot's last occupant, read from the same stream) keeps it
// with one reference for the slot: once the stream closes the box is held once, as a box loaded
// anew is, and goes with the slot.
TEST_F(WorldClasses, ACollisionBoxReloadedIntoItsOwnSlotIsHeldOnce) {
  auto box_record = [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(COLLISION_BOX_TYPE, "slab", 1);
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    w.end_record(r);
  };
  LevelStreamWriter w;
  // The stream's list: the first object, its box, the second object.
  level::write_entry(w, level::collision_box({.name = "first"}, box_record, 0x900));
  level::write_entry(w, level::collision_box({.name = "second"}, level::reference(1), 0x500));
  res_test::put_file("D:/two_boxes", w.bytes());
  const char path[] = "D:/two_boxes";
  const uint32_t name = crt_calloc(1, sizeof path);
  std::memcpy(g2h(name), path, sizeof path);
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(stream, name), 1);
  const uint32_t first = load_object_record(stream);
  const uint32_t box = at<CollisionBoxObject>(first).box_instance;
  ASSERT_NE(resource_record(box), 0u);
  destroy_now(first);
  const uint32_t second = load_object_record(stream);
  ASSERT_EQ(handle_index(second), handle_index(first));
  EXPECT_EQ(at<CollisionBoxObject>(second).box_instance, box);
  res_test::release_list_and_close(stream);
  crt_free(stream);
  crt_free(name);
  EXPECT_EQ(refs(box), 1);
  EXPECT_EQ(scene_head(box).category_mask, 0x500u);
}

// Whichever guest allocation of a level record's load finds no room, the load gives either no
// object (0) or a live object of the class, never a handle that names nothing, and writes
// nothing at guest 0.
TEST_F(WorldClasses, ALoadThatFindsNoRoomGivesNoObjectOrALiveOne) {
  auto box_record = [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(COLLISION_BOX_TYPE, "slab", 1);
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    w.end_record(r);
  };
  auto water_record = [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(WAT_TYPE, "pond", 2);
    w.absent();  // no material
    w.words({2, 2});
    w.floats({8, 4, 0.5f});
    w.end_record(r);
  };
  put_effect("spray", 2);
  const int32_t watched[5] = {1, 2, -1, -1, -1};
  const struct {
    uint32_t cls;
    level::Entry entry;
  } cases[] = {
      {COLLISION_BOX_CLASS, level::collision_box({.name = "wall"}, box_record, 0x900)},
      {FRAME_CLASS, level::frame_object({.name = "gate"}, {7, 8, 9}, 0x44, 60)},
      {DATA_BLOCK_CLASS, level::data_block({.name = "data"}, {1, 2, 3})},
      {LABEL_CLASS, level::label_object({.name = "here"}, 77)},
      {COUNTER_WATCH_CLASS, level::counter_watch({.name = "count"}, watched)},
      {NODE_ANCHOR_CLASS, level::node_anchor({.name = "hand"}, 2, {})},
      {PROXY_CLASS, level::proxy_object({.name = "spot"}, 7, 3)},
      {ENTITY_OWNER_CLASS, level::world_object({.cls = ENTITY_OWNER_CLASS,
                                                .class_version = 1,
                                                .name = "keeper",
                                                .tail =
                                                    [](LevelStreamWriter& w) {
                                                      w.absent();  // owns nothing
                                                      w.absent();  // no template
                                                    }})},
      {SCENE_EFFECT_CLASS, level::scene_effect({.name = "pond"}, 0, water_record, "spray", "")},
      {SKY_CLASS, level::sky_layer({.name = "clouds"}, {.mode = 2,
                                                        .record =
                                                            [](LevelStreamWriter& w) {
                                                              const size_t r = w.begin_record(SKC_TYPE, "clouds", 1);
                                                              w.words({0, 0, 0, 0});
                                                              w.end_record(r);
                                                            }})},
      {PLACED_CLASS, level::resource_object(PLACED_CLASS, {.name = "crate"},
                                            [](LevelStreamWriter& w) { world_test::write_part_record(w, "crate"); })},
      {LIGHT_CLASS, level::resource_object(
                        LIGHT_CLASS, {.name = "lamp"},
                        [](LevelStreamWriter& w) {
                          world_test::write_light_record(w, "lamp", LIGHT_KIND_DIRECTIONAL, {1, 1, 1}, {0, -1, 0}, 0);
                        })},
      {SOUND_EMITTER_CLASS, level::sound_emitter({.name = "hum"}, 1, 0, 2, 8, {})},
      {CAMERA_POINT_CLASS, level::camera_point({.name = "eye"}, {})},
      {WANDER_CLASS, level::wander_volume({.name = "roam"}, {})},
      {ARTICULATED_CLASS, level::articulated_model({.name = "arm"}, {})},
      {ANIM_SELECTOR_CLASS, level::anim_selector({.name = "wave"}, {})}};
  std::vector<uint8_t> low(256, 0xA5);
  plant_bytes(0, low.data(), low.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    uint32_t allocations = 0;
    {
      FailingGuestAllocation count(0);
      const uint32_t h = load_object(c.entry);
      ASSERT_NE(body(h), 0u);
      allocations = count.seen();
      destroy_now(h);
    }
    for (uint32_t nth = 1; nth <= allocations; ++nth) {
      SCOPED_TRACE(nth);
      uint32_t h = 0;
      {
        FailingGuestAllocation fail(nth);
        h = load_object(c.entry);
      }
      EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
      if (h == 0) {
        for (const uint32_t left : live_objects(c.cls)) destroy_now(left);  // made before its children failed
        continue;
      }
      ASSERT_NE(body(h), 0u) << std::hex << h;
      EXPECT_EQ(handle_class(h), c.cls);
      destroy_now(h);
    }
  }
}

// ---------------------------------------------------------------- data blocks, counters, labels
TEST_F(WorldClasses, ADataBlockKeepsItsBytesAndStopsTheDebugPass) {
  const uint32_t h = load_object(level::data_block({.name = "data"}, {1, 2, 3, 250}));
  EXPECT_EQ(at<DataBlockObject>(h).data_block[3], 250);
  EXPECT_NE(head(make(DATA_BLOCK_CLASS, "made")).flags & 0x40000000u, 0u);
  guest_write<uint32_t>(scratch_, 0x1234);
  EXPECT_EQ(send_message(MSG_WORLD_QUERY, 0, h, scratch_, 4), 1u) << "answered";
  EXPECT_EQ(guest_read<uint32_t>(scratch_), 0x1234u);
  EXPECT_EQ(send_message(MSG_WORLD_RELAY, 0, h, scratch_, 20), 0u);
}

// A counter watch made while the world is paused gets no tick callback (it never ticks); made
// while it runs, the watch's own tick.
TEST_F(WorldClasses, ACounterWatchMadeWhileTheWorldIsPausedNeverTicks) {
  const int32_t watched[5] = {3, -1, -1, -1, -1};
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t paused = load_object(level::counter_watch({.name = "paused"}, watched));
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  const uint32_t running = load_object(level::counter_watch({.name = "running"}, watched));
  ASSERT_NE(body(paused), 0u);
  ASSERT_NE(body(running), 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(paused)).tick, 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(running)).tick, world25_tick_routine_word());
}

TEST_F(WorldClasses, ACounterWatchPublishesHowFarItsEntriesGrew) {
  const int32_t watched[5] = {3, -1, 7, -1, -1};
  slot_table_set(3, 0, 10);
  slot_table_set(7, 0, 2);
  const uint32_t h = load_object(level::counter_watch({.name = "count"}, watched));
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(at<CounterWatchObject>(h).watched[2], 7);
  const uint32_t header = handle_record(h);
  ASSERT_NE(guest_ref<InstanceHeader>(header).tick, 0u);
  EXPECT_EQ(at<CounterWatchObject>(h).started, 0u);
  world25_tick(header, body(h), 0, 0, 0.0f);  // the first step takes the baselines
  EXPECT_EQ(at<CounterWatchObject>(h).started, 1u) << "the started word of the body is 0 or 1";
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).count, 0);
  guest_ref<SlotEntry>(slot_table_claim(3)).count = 15;
  guest_ref<SlotEntry>(slot_table_claim(7)).count = 1;  // fell: nothing published
  world25_tick(header, body(h), 0, 0, 0.0f);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).count, 5);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).value, 0u) << "the growth is the count; the value word is 0";
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(62)).count, 0);
  EXPECT_EQ(guest_ref<InstanceHeader>(header).timer_ms, COUNTER_TIMER_MS);
  // Back at its baseline the entry publishes nothing: the growth seen last stays.
  guest_ref<SlotEntry>(slot_table_claim(3)).count = 10;
  world25_tick(header, body(h), 0, 0, 0.0f);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).count, 5);
  // A second watch shares the published entries: its slots that watch nothing leave them to the
  // first, while a slot naming no entry of the table (a negative number but -1) still writes 0
  // there at its first step.
  const int32_t second_watched[5] = {-1, -2, -1, -1, -1};
  const uint32_t second = load_object(level::counter_watch({.name = "second"}, second_watched));
  ASSERT_NE(body(second), 0u);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).count, 0) << "cleared by the second's creation";
  guest_ref<SlotEntry>(slot_table_claim(3)).count = 16;
  world25_tick(header, body(h), 0, 0, 0.0f);
  slot_table_set(61, 0, 4);
  world25_tick(handle_record(second), body(second), 0, 0, 0.0f);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(60)).count, 6);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_claim(61)).count, 0);
  // With the world paused a new watch gets no tick.
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t paused = make(COUNTER_WATCH_CLASS, "paused");
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(paused)).tick, 0u);
  // Made at run time a watch is on and watches nothing.
  EXPECT_EQ(head(paused).switch_state, 1u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(at<CounterWatchObject>(paused).watched[i], -1) << i;
}

TEST_F(WorldClasses, TextSlotsAreDrawnOnceAndEmptied) {
  EXPECT_EQ(text_slot(TEXT_SLOTS), 0u);
  // The first slot, one between and the last are all emptied.
  for (const uint32_t i : {0u, 4u, TEXT_SLOTS - 1}) {
    const uint32_t slot = text_slot(i);
    ASSERT_NE(slot, 0u) << i;
    std::memset(g2h(slot), 'z', sizeof(TextSlot::text));  // fills its slot: ends at the last byte
    TextSlot& s = guest_ref<TextSlot>(slot);
    s.view_word = -1;
    s.colour = 0xFFFFFFFF;
  }
  const uint32_t view = create_render_view();
  world13_clear_text_slots(view);
  for (const uint32_t i : {0u, 4u, TEXT_SLOTS - 1}) {
    SCOPED_TRACE(i);
    const TextSlot& s = guest_ref<TextSlot>(text_slot(i));
    EXPECT_EQ(s.text[0], 0);
    EXPECT_EQ(s.text[sizeof(TextSlot::text) - 1], 0);
    EXPECT_EQ(s.text[1], 'z');
  }
}

// The class data is made on first use. With no memory for it there are no text slots and one
// log line says why; the next use that finds memory makes it, with no further line.
TEST_F(WorldClasses, TextSlotsComeWithTheClassDataOnceThereIsMemoryForIt) {
  ASSERT_EQ(world_objects_state().class_data, 0u);
  LogCapture log;
  for (int i = 0; i < 2; ++i) {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(text_slot(3), 0u) << i;
    EXPECT_EQ(fail.failed(), 1u) << i;
  }
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(camera_point_handle(), 0u) << "no class data: no active camera point";
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(log.count("no memory for the world-object class data"), 1u);
  const uint32_t slot = text_slot(3);
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(slot, text_slot(0) + 3 * sizeof(TextSlot));
  EXPECT_EQ(text_slot(3), slot) << "made once";
  EXPECT_EQ(log.count("no memory for the world-object class data"), 1u);
}

// With no memory for the class data there are no slots to draw: the frame's text pass reads and
// writes nothing (not at guest 0 either), and the next pass with memory finds the slots empty.
TEST_F(WorldClasses, TheTextPassWithoutClassDataTouchesNothing) {
  const uint32_t view = create_render_view();
  fill_low_guest_page();
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap, 1000);
    world13_clear_text_slots(view);
    EXPECT_GE(fail.failed(), 1u);
  }
  EXPECT_TRUE(low_guest_page_kept());
  ASSERT_NE(text_slot(0), 0u);
  EXPECT_EQ(guest_read<uint8_t>(text_slot(0)), 0u);
}

TEST_F(WorldClasses, ALabelCarriesItsLevelValue) {
  const uint32_t h = load_object(level::label_object({.name = "here"}, 77));
  EXPECT_EQ(at<LabelObject>(h).value, 77u);
  const uint32_t made = make(LABEL_CLASS, "made");
  EXPECT_EQ(at<LabelObject>(made).value, 0u);
  EXPECT_NE(head(made).flags & 0x20010u, 0u);
}

}  // namespace
