// Props (group 6): loaded from level records, picked up onto a node of a carrier's model,
// dropped to fall and land (on the ground or on an object) through the frame loop; the fuel drum
// blows up when its hit points are gone, the animated prop plays the animation of its condition,
// and the nearest-prop search takes the first of the nearest props within reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/game_shell/frame_loop.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_state.h"
#include "game/level_script/prop_records.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_stream_writer.h"

namespace {

using entity_test::g_spawned;
using entity_test::test_body;

constexpr float GROUND = 1.5f;
constexpr int32_t HAND = 1;  // the carrier model's holding node

class PropsTest : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    scripted_frames_start();
    ASSERT_NE(make_flat_terrain_object(GROUND), 0u);
    add_effect_class(PROP_EXPLOSION_EFFECT_CLASS);
    // The props' models: a grip node 0.5 above the origin; the animated prop's clips.
    for (const char* name : {"barrel", "fuel_drum", "beast", "other_beast"}) {
      const uint32_t d =
          models_.definition(name, {{-1, model_test::translation(0, 0, 0)}, {0, model_test::translation(0, 0.5f, 0)}});
      const ModelDefinition& def = guest_ref<ModelDefinition>(resource_record(d));
      PoseNode& n = guest_ref<PoseNode>(def.pose_nodes + static_cast<uint32_t>(sizeof(PoseNode)));
      std::memset(n.pose_name, 0, sizeof n.pose_name);
      std::strncpy(n.pose_name, PROP_GRAB_NODE, sizeof n.pose_name - 1);
    }
    for (const char* clip : PROP_ANIMATION_NAMES) clips_.push_back(models_.clip(clip, 2, 30, {0}, {}));
    // The carrier: its hand 3 above and 1 ahead of its origin.
    models_.definition("carrier", {{-1, model_test::translation(0, 0, 0)}, {0, model_test::translation(0, 3, 1)}});
    add_test_class(entity_test::TEST_CLASS, {.make_model = [this] { return models_.model("carrier"); }});
    registry_ = add_registry(PROP_GROUP, PROP_CLASS_COUNT, 1);
    register_prop_body(registry_);
    install_class_registry(PROP_GROUP, registry_);
    game_clock_ms() = 1000;
    set_global_factor(1.0f);  // the world moves: dropped props fall
  }
  void TearDown() override {
    scripted_frames_stop();
    EntityTest::TearDown();
  }
  // A prop's level record: position, angles and, for the animated class at version 1, a name.
  uint32_t load(uint32_t cls, Vec3 at, float turn_y = 0, int32_t class_version = 0, const std::string& name = "") {
    LevelStreamWriter w;
    const size_t t = w.begin_record(PROP_GROUP, cls, 0, class_version);
    w.floats({at.x, at.y, at.z, 0, turn_y, 0});
    if (cls == PROP_ANIMATED_CLASS && class_version) {
      char field[PROP_NAME_BYTES] = {};
      name.copy(field, sizeof field);
      w.bytes(field, sizeof field);
    }
    w.end_record(t);
    return load_first_record(w.bytes());
  }
  PropBody& p(uint32_t h) { return guest_ref<PropBody>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  uint32_t pick_up(uint32_t prop, uint32_t carrier) {
    const uint32_t link = crt_calloc(1, sizeof(PropLinkRecord));
    guest_write(link, PropLinkRecord{carrier, HAND, 7});
    send_message(MSG_LINK, carrier, prop, link, sizeof(PropLinkRecord));
    const uint32_t result = guest_ref<PropLinkRecord>(link).result;
    crt_free(link);
    return result;
  }
  uint32_t release(uint32_t prop) {
    const uint32_t word = crt_calloc(1, 4);
    send_message(MSG_SALVO_REQUEST, 0, prop, word, 4);
    const uint32_t r = guest_read<uint32_t>(word);
    crt_free(word);
    return r;
  }
  void hit(uint32_t h, float amount) {
    DamagePayload d{};
    d.amount = amount;
    const uint32_t data = crt_calloc(1, sizeof d);
    guest_write(data, d);
    send_message(MSG_DAMAGE, 0, h, data, sizeof d);
    crt_free(data);
  }
  uint32_t nearest(Vec3 at, float reach) {
    const uint32_t v = crt_calloc(1, sizeof(Vec3));
    guest_write(v, at);
    const uint32_t h = find_nearest_prop(v, reach);
    crt_free(v);
    return h;
  }
  void run(std::function<bool(int)> script) {
    run_scripted_frames(std::move(script));
  }
  // The frames the loop runs until the object is gone (checked gone, at most 10).
  int frames_until_gone(uint32_t h) {
    int frames = 0;
    run([&](int frame) {
      frames = frame;
      return !resolve_handle(h) || frame == 10;
    });
    EXPECT_EQ(resolve_handle(h), 0u);
    return frames;
  }
  uint32_t registry_ = 0;
  std::vector<uint32_t> clips_;
};

}  // namespace

// A barrel placed by the level is picked up onto the carrier's hand (held by its grip), carried
// along, dropped 6 above the ground, and falls through the frame loop until it rests on the
// terrain with the orientation every landed prop takes.
TEST_F(PropsTest, ALevelPropIsCarriedDroppedAndLandsOnTheGround) {
  const uint32_t barrel = load(2, {-6, GROUND, -2}, 0.3f);
  ASSERT_NE(resolve_handle(barrel), 0u);
  EXPECT_FLOAT_EQ(p(barrel).hit_points, PROP_HIT_POINTS[2]);
  EXPECT_EQ(scene_instance_get_flags(p(barrel).scene) & 0x4, 0u);
  // The grip is 0.5 above the origin: the origin hangs 0.5 below the holding point.
  EXPECT_NEAR(p(barrel).carry_offset.y, -0.5f, 1e-5f);
  const uint32_t carrier = spawn({.position = {-6, GROUND, -4}});
  ASSERT_NE(body(carrier).model, 0u);
  // A carrier that is gone cannot pick it up.
  const uint32_t gone = spawn({.position = {-6, GROUND, -4}});
  destroy_object(gone);
  EXPECT_EQ(pick_up(barrel, gone), 0u);
  EXPECT_EQ(p(barrel).carrier, 0u);

  int picked = 0, dropped = 0, landed = 0;
  float drop_height = 0, lowest_while_falling = 1e9f;
  run([&](int frame) {
    if (frame == 2) {
      EXPECT_EQ(header(barrel).state, PROP_FREE);
      const Vec3 hand = {-6, GROUND + 3, -3};
      EXPECT_EQ(nearest(hand, 2.5f), barrel);
      EXPECT_EQ(pick_up(barrel, carrier), 1u);
      picked = frame;
    }
    if (picked && frame == picked + 2) {
      EXPECT_EQ(header(barrel).state, PROP_HELD);
      EXPECT_NE(p(barrel).flags & PROP_CARRIED, 0u);
      EXPECT_EQ(scene_instance_get_flags(p(barrel).scene) & PROP_CARRIED_FLAGS, PROP_CARRIED_FLAGS);
      // Held at the hand (-6, 4.5, -3), the origin half a unit below it.
      EXPECT_NEAR(p(barrel).position.x, -6, 0.01f);
      EXPECT_NEAR(p(barrel).position.y, GROUND + 2.5f, 0.01f);
      EXPECT_NEAR(p(barrel).position.z, -3, 0.01f);
      // Carried, the prop's tick leaves it where it is held.
      EXPECT_EQ(p(barrel).release_time, 0u);
      // A held prop still answers the messages of every state.
      const uint32_t word = crt_calloc(1, 4);
      EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, barrel, word, 4), 1u);
      EXPECT_EQ(guest_read<uint32_t>(word), p(barrel).scene);
      crt_free(word);
      // Lift the hand 6 above the ground and let go.
      p(barrel).position.y = GROUND + 6;
      scene_instance_set_transform(p(barrel).scene, p(barrel).rotation, p(barrel).position);
      EXPECT_EQ(release(barrel), 1u);
      drop_height = p(barrel).position.y;
      EXPECT_EQ(p(barrel).release_time, static_cast<uint32_t>(game_clock_ms()));
      dropped = frame;
    }
    if (dropped && frame > dropped && !landed) {
      if (p(barrel).release_time) lowest_while_falling = std::fmin(lowest_while_falling, p(barrel).position.y);
      else landed = frame;
    }
    return (landed && frame > landed + 3) || frame == 200;
  });
  ASSERT_NE(dropped, 0);
  ASSERT_NE(landed, 0);
  EXPECT_EQ(header(barrel).state, PROP_FREE);
  EXPECT_EQ(p(barrel).flags & (PROP_CARRIED | PROP_MOVING | PROP_ON_OBJECT), 0u);
  EXPECT_EQ(scene_instance_get_flags(p(barrel).scene) & 0x10, 0u);  // collidable again
  // It fell (it passed below the drop height on the way) and now rests on the terrain.
  EXPECT_LT(lowest_while_falling, drop_height);
  EXPECT_FLOAT_EQ(p(barrel).position.y, GROUND);
  // Each step moves it by the whole fall since the release, so the 6 take well under a second
  // (of 33-ms steps); it slides along x, the way every falling prop faces.
  EXPECT_GT(landed - dropped, 5);
  EXPECT_LT(landed - dropped, 30);
  EXPECT_GT(p(barrel).position.x, -6.0f);
  // Landed props face along x (the third column of their orientation).
  EXPECT_NEAR(p(barrel).rotation.m[0][2], 1, 1e-5f);
  EXPECT_NEAR(p(barrel).rotation.m[1][2], 0, 1e-5f);
  EXPECT_NEAR(p(barrel).rotation.m[2][2], 0, 1e-5f);
  Mat3 r;
  Vec3 at;
  scene_instance_get_transform(p(barrel).scene, r, at);
  EXPECT_FLOAT_EQ(at.y, GROUND);
}

// The lamp, picked up, hangs straight below the holding point by its whole box height (its offset
// is only downwards), and a prop takes the rotation of its record's angles.
TEST_F(PropsTest, TheLampHangsStraightBelowItsHoldAndAPropTakesItsRecordsAngles) {
  // The lamp's class loads the first member of the group named after it (a model of another name,
  // so no model is made by the class's name): its nodes span 0.25 to 1.5 up, so its box stands off
  // the origin and its height differs from its top and its bottom.
  const uint32_t d = models_.definition("lamp_member", {{-1, model_test::translation(0, 0.25f, 0)},
                                                        {0, model_test::translation(0, 0.5f, 0)},
                                                        {0, model_test::translation(0.2f, 1.25f, 0.1f)}});
  const ModelDefinition& def = guest_ref<ModelDefinition>(resource_record(d));
  PoseNode& n = guest_ref<PoseNode>(def.pose_nodes + static_cast<uint32_t>(sizeof(PoseNode)));
  std::memset(n.pose_name, 0, sizeof n.pose_name);
  std::strncpy(n.pose_name, PROP_GRAB_NODE, sizeof n.pose_name - 1);
  register_vxo_type();
  const uint32_t group = alloc_resource_slot(VXO_TYPE);
  ASSERT_NE(group, 0u);
  set_resource_name(group, models_.text(PROP_MODEL_NAMES[PROP_HANGING_CLASS]));
  {
    GuestStackFrame members;
    const uint32_t m = members.alloc(sizeof(GroupMember));
    guest_write(m, GroupMember{models_.model("lamp_member"), 0});
    vxo_set_members(group, 1, m);
  }
  const uint32_t lamp = load(PROP_HANGING_CLASS, {3, GROUND, 4}, 25.0f);
  ASSERT_NE(resolve_handle(lamp), 0u);
  ASSERT_NE(p(lamp).scene, 0u);
  GuestStackFrame frame;
  const uint32_t want = frame.alloc(sizeof(Mat3));
  mat3_from_euler(want, 0, 25.0f, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p(lamp).rotation.m[i][j], guest_read<Mat3>(want).m[i][j], 1e-6f) << i << j;
  const uint32_t carrier = spawn({.position = {3, GROUND, 2}});
  EXPECT_NE(pick_up(lamp, carrier), 0u);
  Box box{};
  scene_instance_get_query_box(p(lamp).scene, box);
  EXPECT_FLOAT_EQ(box.max[1] - box.min[1], 1.25f);  // the instance carries the model's box
  EXPECT_EQ(p(lamp).carry_offset.x, 0.0f);
  EXPECT_EQ(p(lamp).carry_offset.z, 0.0f);
  EXPECT_FLOAT_EQ(p(lamp).carry_offset.y, -1.25f);
}

// The fuel drum: hits take its hit points down; the one that takes them below the floor destroys
// it (state 2, the blast effect at its place, removed a tick later); hits after that are ignored.
// Exactly at the floor it is still whole. Other classes ignore damage.
TEST_F(PropsTest, TheFuelDrumExplodesOnceItsHitPointsAreGone) {
  const uint32_t drum = load(PROP_EXPLODING_CLASS, {-3, GROUND, 5});
  const uint32_t barrel = load(2, {3, GROUND, 5});
  EXPECT_NE(p(drum).flags & PROP_AREA_DAMAGE, 0u);
  hit(barrel, 100);
  EXPECT_FLOAT_EQ(p(barrel).hit_points, PROP_HIT_POINTS[2]);
  hit(drum, PROP_HIT_POINTS[PROP_EXPLODING_CLASS]);  // exactly to the floor
  update_all_objects();
  EXPECT_FLOAT_EQ(p(drum).hit_points, 0.0f);
  EXPECT_EQ(prop_is_active(drum), 1u);
  EXPECT_EQ(g_spawned.size(), 0u);
  hit(drum, 1);
  update_all_objects();
  EXPECT_EQ(header(drum).state, PROP_DESTROYED);
  EXPECT_EQ(prop_is_active(drum), 0u);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0].cls, PROP_EXPLOSION_EFFECT_CLASS);
  // The blast stands at the drum, on its model, with no node and no magnitude.
  EXPECT_EQ(g_spawned[0].record.parent_model, p(drum).scene);
  EXPECT_EQ(g_spawned[0].record.parent_node, -1);
  EXPECT_EQ(std::bit_cast<uint32_t>(g_spawned[0].record.magnitude), 0u);
  EXPECT_EQ(g_spawned[0].record.position.x, p(drum).position.x);
  hit(drum, 5);
  EXPECT_FLOAT_EQ(p(drum).hit_points, -1.0f);
  EXPECT_LE(frames_until_gone(drum), 3);
  EXPECT_EQ(prop_is_active(barrel), 1u);
}

// The nearest search: strictly within the caller's plus the class's reach, the nearer prop, the
// lower class on a tie; a hidden or destroyed prop is never taken.
TEST_F(PropsTest, TheNearestPropIsTheFirstOfTheNearestWithinReach) {
  const uint32_t barrel = load(2, {2, GROUND, 0});
  const uint32_t drum = load(PROP_EXPLODING_CLASS, {-2, GROUND, 0});
  const uint32_t far_drum = load(PROP_EXPLODING_CLASS, {0, GROUND, 3});
  const Vec3 centre = {0, GROUND, 0};
  // Both at 2: the lower class wins.
  EXPECT_EQ(nearest(centre, 1.5f), barrel);
  // Reach 1 plus the class's 1 is exactly 2: not taken.
  EXPECT_EQ(nearest(centre, 1.0f), 0u);
  EXPECT_EQ(nearest({-1, GROUND, 0}, 1.0f), drum);
  instance_modify_flags(p(barrel).scene, 0x4, 0);
  EXPECT_EQ(nearest(centre, 1.5f), drum);
  p(drum).flags |= PROP_DEAD;
  EXPECT_EQ(nearest(centre, 1.5f), 0u);
  EXPECT_EQ(nearest(centre, 2.5f), far_drum);
}

// The animated prop: a version-1 record names its model (one that cannot be made leaves the
// class's); it rests with its first clip, plays the second carried and the third falling.
TEST_F(PropsTest, TheAnimatedPropTakesItsRecordsModelAndPlaysItsConditionsClip) {
  const uint32_t named = load(PROP_ANIMATED_CLASS, {0, GROUND, 0}, 0, 1, "other_beast");
  const uint32_t unknown = load(PROP_ANIMATED_CLASS, {2, GROUND, 0}, 0, 1, "no_such_model");
  const uint32_t plain = load(PROP_ANIMATED_CLASS, {4, GROUND, 0});
  EXPECT_STREQ(guest_ref<AnimatedPropBody>(resolve_handle(named)).model_name, "other_beast");
  EXPECT_STREQ(guest_ref<AnimatedPropBody>(resolve_handle(unknown)).model_name, "beast");
  EXPECT_STREQ(guest_ref<AnimatedPropBody>(resolve_handle(plain)).model_name, "beast");
  EXPECT_EQ(scene_instance_get_user_word(p(named).scene), named);
  const uint32_t carrier = spawn({.position = {4, GROUND, -1}});
  const auto playing = [&](uint32_t h) {
    const uint32_t ch = model_get_base_channel(p(h).scene);
    return ch ? guest_ref<AnimChannel>(ch).animation : 0u;
  };
  std::vector<uint32_t> seen;
  run([&](int frame) {
    if (frame == 2) {
      EXPECT_EQ(playing(plain), clips_[0]);
      EXPECT_EQ(pick_up(plain, carrier), 1u);
    }
    if (frame == 4) {
      EXPECT_EQ(playing(plain), clips_[1]);
      // The change of clip stays on the base channel, at the lowest priority.
      EXPECT_EQ(guest_ref<AnimChannel>(model_get_base_channel(p(plain).scene)).priority, 0u);
      p(plain).position.y = GROUND + 5;
      scene_instance_set_transform(p(plain).scene, p(plain).rotation, p(plain).position);
      release(plain);
    }
    if (frame > 5) seen.push_back(playing(plain));
    return (frame > 5 && !p(plain).release_time && seen.size() > 3) || frame == 200;
  });
  ASSERT_GT(seen.size(), 3u);
  EXPECT_EQ(seen.front(), clips_[2]);
  EXPECT_EQ(playing(plain), clips_[0]);
}

// A model name of 63 characters, the most the prop's name field holds with its end, is kept whole.
TEST_F(PropsTest, TheAnimatedPropKeepsAModelNameThatFillsItsField) {
  const std::string longest(PROP_NAME_BYTES - 1, 'm');
  models_.definition(longest, {{-1, model_test::translation(0, 0, 0)}});
  const uint32_t h = load(PROP_ANIMATED_CLASS, {1, GROUND, 0}, 0, 1, longest);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(std::string(guest_ref<AnimatedPropBody>(resolve_handle(h)).model_name), longest);
}

// The animated prop sent to its destroyed state (as a script would send it) is marked dead, still
// answers what its default state answers, and is gone once its timer runs out in the frame loop.
TEST_F(PropsTest, AnAnimatedPropInItsDestroyedStateAnswersAsBeforeAndGoesAfterItsTimer) {
  const uint32_t h = load(PROP_ANIMATED_CLASS, {4, GROUND, 0});
  const uint32_t scene = p(h).scene;
  ASSERT_NE(scene, 0u);
  const uint32_t reply = crt_calloc(1, 4);
  const auto instance = [&] {
    guest_write<uint32_t>(reply, 0);
    send_message(MSG_GET_INSTANCE, 0, h, reply, 4);
    return guest_read<uint32_t>(reply);
  };
  header(h).next_state = PROP_ANIMATED_DESTROYED;
  header(h).flags |= INSTANCE_STATE_PENDING;
  EXPECT_EQ(instance(), scene);  // answered, then the state is entered
  ASSERT_EQ(header(h).state, PROP_ANIMATED_DESTROYED);
  EXPECT_NE(p(h).flags & PROP_DEAD, 0u);
  EXPECT_EQ(instance(), scene);  // the destroyed state leaves it to the default state
  crt_free(reply);
  EXPECT_LE(frames_until_gone(h), 3);
}

// A prop dropped over a box comes to rest on its top and keeps checking: once the box leaves the
// collision tree the prop drops on to the ground.
TEST_F(PropsTest, APropRestingOnAnObjectDropsToTheGroundWhenTheObjectGoes) {
  const Box top = {{-4, 0, -3}, {4, 0.7f, 3}};
  const uint32_t box = box_model(top, {0, GROUND, 0});
  head(box).draw_box = head(box).query_box = top;  // its bounds in the trees
  instance_modify_flags(box, 0, 0x14);             // drawn and in the collision tree
  scene_instance_set_category_mask(box, 0x1);      // a category the props' casts look for
  const uint32_t barrel = load(2, {0, GROUND + 4, 0});
  const uint32_t carrier = spawn({.position = {0, GROUND, -1}});
  int rested = 0;
  float rest_y = 0;
  run([&](int frame) {
    if (frame == 2) { EXPECT_EQ(pick_up(barrel, carrier), 1u); }
    if (frame == 4) release(barrel);
    if (frame > 4 && !rested && (p(barrel).flags & PROP_ON_OBJECT)) {
      rested = frame;
      rest_y = p(barrel).position.y;
      EXPECT_EQ(p(barrel).release_time, 0u);
    }
    if (rested && frame == rested + 3) {
      // Still on the box: each tick casts again and finds it.
      EXPECT_NE(p(barrel).flags & PROP_ON_OBJECT, 0u);
      EXPECT_NEAR(p(barrel).position.y, rest_y, 0.05f);
      instance_modify_flags(box, 0x10, 0);
    }
    return (rested && frame == rested + 10) || frame == 200;
  });
  ASSERT_NE(rested, 0);
  // On the box's top, above the ground's landing tolerance.
  EXPECT_NEAR(rest_y, GROUND + 0.7f, 0.01f);
  EXPECT_EQ(p(barrel).flags & PROP_ON_OBJECT, 0u);
  EXPECT_FLOAT_EQ(p(barrel).position.y, GROUND);
}

// The fuel drum's blast: its class's explosion block gives the damage and the two radii, so an
// entity within the inner radius takes the whole 25, one between the radii a share falling off
// linearly to the outer 8, one beyond nothing; it acquires the blast effect class (the other
// classes do not), and a damage message without its data changes nothing.
TEST_F(PropsTest, TheFuelDrumsBlastDamagesByItsClasssRadii) {
  const uint32_t effect = class_descriptor_of(EFFECT_GROUP, PROP_EXPLOSION_EFFECT_CLASS);
  ASSERT_NE(effect, 0u);
  const uint32_t barrel = load(2, {9, GROUND, 9});
  EXPECT_EQ(guest_ref<ClassDescriptor>(effect).acquire_count, 0);
  const uint32_t drum = load(PROP_EXPLODING_CLASS, {-3, GROUND, 5});
  EXPECT_EQ(guest_ref<ClassDescriptor>(effect).acquire_count, 1);
  EXPECT_NE(barrel, 0u);
  const uint32_t near = spawn({.position = {-4.5f, GROUND, 5}, .hit_points = 1000});
  const uint32_t mid = spawn({.position = {-3, GROUND, 0}, .hit_points = 1000});   // 5 away
  const uint32_t far = spawn({.position = {-3, GROUND, 14}, .hit_points = 1000});  // 9 away
  send_message(MSG_DAMAGE, 0, drum, 0, 0);
  update_all_objects();
  EXPECT_NE(header(drum).state, PROP_DESTROYED);
  EXPECT_FLOAT_EQ(p(drum).hit_points, PROP_HIT_POINTS[PROP_EXPLODING_CLASS]);
  hit(drum, PROP_HIT_POINTS[PROP_EXPLODING_CLASS] + 1);
  update_all_objects();
  EXPECT_EQ(header(drum).state, PROP_DESTROYED);
  ASSERT_EQ(test_body(near).damage_messages, 1u);
  ASSERT_EQ(test_body(mid).damage_messages, 1u);
  EXPECT_EQ(test_body(far).damage_messages, 0u);
  EXPECT_NEAR(test_body(near).last_payload.amount, PROP_EXPLOSION_DAMAGE, 1e-4f);
  // (8 - 5) / (8 - 2) of the damage, in the blast's distance mode (the entity's own model hit).
  EXPECT_NEAR(test_body(mid).last_payload.amount, PROP_EXPLOSION_DAMAGE * 0.5f, 1e-4f);
  EXPECT_EQ(test_body(mid).last_payload.flags, 0x20u);
  EXPECT_EQ(test_body(mid).last_payload.hit_instance, body(mid).model);
}

// A prop whose class model could not be made has no scene instance; a destroyed prop's instance
// takes exactly the hidden and out-of-collision bits, every other bit left as it was.
TEST_F(PropsTest, APropWithoutItsModelHasNoSceneAndADestroyedOneLosesItsDrawnBits) {
  const uint32_t sack = load(5, {0, GROUND, 0});  // "sack" is not among the test's models
  ASSERT_NE(resolve_handle(sack), 0u);
  EXPECT_EQ(p(sack).scene, 0u);
  const uint32_t barrel = load(2, {3, GROUND, 0});
  instance_modify_flags(p(barrel).scene, 0x1, PROP_GONE_FLAGS);
  const uint32_t before = scene_instance_get_flags(p(barrel).scene);
  send_message(MSG_DESTROY, 0, barrel, 0, 0);
  EXPECT_EQ(scene_instance_get_flags(p(barrel).scene), before | PROP_GONE_FLAGS);
}

// Only the barrel, the fuel drum and the beast (classes 2 to 4) make their templates from a model;
// the sack (class 5), like the crate and the lamp, takes the first member of a list of its name, so
// a model of that name alone gives it no scene.
TEST_F(PropsTest, TheSacksTemplateComesFromAListNotFromAModel) {
  models_.definition("sack", {{-1, model_test::translation(0, 0, 0)}});
  const uint32_t sack = load(5, {0, GROUND, 0});
  ASSERT_NE(resolve_handle(sack), 0u);
  EXPECT_EQ(p(sack).scene, 0u);
  const uint32_t beast = load(4, {3, GROUND, 0});
  EXPECT_NE(p(beast).scene, 0u);
}

// Props dropped side by side, one on to the open ground, one on to a box 0.7 high that holds it,
// one on to a box exactly the landing tolerance high (not above it: the box holds it too); the
// carriers' models leave the collision tree for each cast only.
TEST_F(PropsTest, PropsDroppedSideBySideLandOnTheGroundAndOnABox) {
  struct Case {
    float x, top;
    bool on_object;
    float rest;
    uint32_t barrel = 0, carrier = 0, carrier_flags = 0;
  } cases[] = {{-4, 0, false, GROUND},
               {4, 0.7f, true, GROUND + 0.7f},
               {0, PROP_LANDING_TOLERANCE, true, GROUND + PROP_LANDING_TOLERANCE}};
  // The box reaches well along x, the way a dropped prop slides.
  for (Case& c : cases) {
    if (c.top) {
      const Box top = {{-3, 0, -2}, {7, c.top, 2}};
      const uint32_t box = box_model(top, {-4, GROUND, c.x});
      head(box).draw_box = head(box).query_box = top;
      instance_modify_flags(box, 0, 0x14);
      scene_instance_set_category_mask(box, 0x1);
    }
    c.barrel = load(2, {-4, GROUND + 4, c.x});
    c.carrier = spawn({.position = {-4, GROUND, c.x - 1}});
    c.carrier_flags = scene_instance_get_flags(body(c.carrier).model);
  }
  int rested = 0;
  run([&](int frame) {
    for (Case& c : cases) {
      if (frame == 2) { EXPECT_EQ(pick_up(c.barrel, c.carrier), 1u); }
      if (frame == 4) release(c.barrel);
    }
    if (frame > 4 && !rested &&
        std::all_of(std::begin(cases), std::end(cases), [&](const Case& c) { return !p(c.barrel).release_time; }))
      rested = frame;
    return (rested && frame == rested + 2) || frame == 200;
  });
  ASSERT_NE(rested, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    EXPECT_EQ((p(c.barrel).flags & PROP_ON_OBJECT) != 0, c.on_object);
    EXPECT_NEAR(p(c.barrel).position.y, c.rest, 0.01f);
    // The carrier's model left the collision tree for the cast only.
    EXPECT_EQ(scene_instance_get_flags(body(c.carrier).model), c.carrier_flags);
  }
}

// A released prop's first fall step goes along the third column of the orientation it was let go
// with, at its class's throw speed, plus the fall under gravity: a barrel turned about y moves
// along its own facing (not the row, nor the x every landed prop faces).
TEST_F(PropsTest, AReleasedPropIsThrownAlongItsOwnFacing) {
  const Vec3 start = {3, GROUND + 4, -2};
  const uint32_t barrel = load(2, start);
  ASSERT_NE(resolve_handle(barrel), 0u);
  PropBody& b = p(barrel);
  b.rotation = {};
  b.rotation.m[0][0] = -0.8f, b.rotation.m[0][2] = 0.6f;
  b.rotation.m[1][1] = 1;
  b.rotation.m[2][0] = -0.6f, b.rotation.m[2][2] = -0.8f;
  b.release_time = 1000;
  prop_follow(barrel, resolve_handle(barrel), 1250);  // a quarter second into the fall
  const float t = 0.25f, speed = PROP_THROW_SPEED[2];
  EXPECT_NE(p(barrel).release_time, 0u);  // still in the air
  EXPECT_NEAR(p(barrel).position.x, start.x + 0.6f * speed * t, 1e-4f);
  EXPECT_NEAR(p(barrel).position.z, start.z - 0.8f * speed * t, 1e-4f);
  EXPECT_NEAR(p(barrel).position.y, start.y + t * t * PROP_GRAVITY, 1e-4f);
  // Mid-fall it faces x, the way the next steps throw it.
  EXPECT_NEAR(p(barrel).rotation.m[0][2], 1, 1e-5f);
}

// A fall step casts for the nearest surface along its whole segment, not the first one the scene
// finds: under two stacked boxes, added in either order, the prop stops on the higher top.
TEST_F(PropsTest, AFallStepStopsOnTheNearestOfTwoStackedBoxes) {
  const float tops[2][2] = {{0.7f, 0.4f}, {0.4f, 0.7f}};
  for (const auto& order : tops) {
    SCOPED_TRACE(order[0]);
    uint32_t boxes[2];
    for (int i = 0; i < 2; ++i) {
      const Box top = {{-3, 0, -3}, {3, order[i], 3}};
      boxes[i] = box_model(top, {0, GROUND, 0});
      head(boxes[i]).draw_box = head(boxes[i]).query_box = top;
      instance_modify_flags(boxes[i], 0, 0x14);
      scene_instance_set_category_mask(boxes[i], 0x1);
    }
    const uint32_t barrel = load(2, {0.5f, GROUND + 1, -1});
    ASSERT_NE(resolve_handle(barrel), 0u);
    p(barrel).release_time = 1000;
    // Half a second in: the step reaches 2.45 down, through both tops.
    prop_follow(barrel, resolve_handle(barrel), 1500);
    EXPECT_EQ(p(barrel).release_time, 0u);
    EXPECT_NE(p(barrel).flags & PROP_ON_OBJECT, 0u);
    EXPECT_NEAR(p(barrel).position.y, GROUND + 0.7f, 1e-3f);
    destroy_object(barrel);
    for (uint32_t b : boxes) instance_modify_flags(b, 0x10, 0);
  }
}

// The placement messages: a prop is put where the message says (its rotation and position, and
// its scene instance with them), and asked, it answers its scene instance's placement. Asked
// without a place for the answer, or without a scene instance, it writes nothing.
TEST_F(PropsTest, ThePlacementMessagesPutAPropAndReadItsSceneInstance) {
  const uint32_t barrel = load(2, {3, GROUND, 0});
  ASSERT_NE(p(barrel).scene, 0u);
  GuestStackFrame frame;
  const uint32_t turn = frame.alloc(sizeof(Mat3));
  mat3_from_euler(turn, 0.25f, -0.5f, 0.125f);
  EntityPlacement set{};
  std::memcpy(set.orientation, g2h(turn), sizeof(Mat3));
  set.position[0] = 5, set.position[1] = GROUND + 1, set.position[2] = -2;
  const uint32_t data = frame.alloc(sizeof(EntityPlacement));
  guest_write(data, set);
  EXPECT_EQ(send_message(MSG_SET_PLACEMENT, 0, barrel, data, sizeof set), 1u);
  EXPECT_EQ(std::memcmp(&p(barrel).rotation, set.orientation, sizeof(Mat3)), 0);
  EXPECT_EQ(p(barrel).position.x, 5.0f);
  EXPECT_EQ(p(barrel).position.y, GROUND + 1);
  EXPECT_EQ(p(barrel).position.z, -2.0f);
  std::memset(g2h(data), 0x5A, sizeof(EntityPlacement));
  EXPECT_EQ(send_message(MSG_GET_PLACEMENT, 0, barrel, data, sizeof set), 1u);
  const EntityPlacement got = guest_read<EntityPlacement>(data);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.orientation[i], set.orientation[i], 1e-6f) << i;
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got.position[i], set.position[i]) << i;
  fill_low_guest_page();
  EXPECT_EQ(send_message(MSG_GET_PLACEMENT, 0, barrel, 0, 0), 1u);
  EXPECT_TRUE(low_guest_page_kept());
  const uint32_t sack = load(5, {0, GROUND, 0});  // no model: no scene instance
  ASSERT_EQ(p(sack).scene, 0u);
  std::memset(g2h(data), 0x5A, sizeof(EntityPlacement));
  EXPECT_EQ(send_message(MSG_GET_PLACEMENT, 0, sack, data, sizeof set), 1u);
  for (uint32_t i = 0; i < sizeof(EntityPlacement); ++i) EXPECT_EQ(guest_read<uint8_t>(data + i), 0x5A) << i;
}

// The animated prop's class load binds its three clips by name; a name that cannot be made
// (the heap is out of memory) leaves its slot empty, never a handle, and the unload clears all.
TEST_F(PropsTest, AClipNameThatCannotBeMadeLeavesItsSlotEmpty) {
  const auto slots = [] {
    const PropClassData& c = guest_ref<PropClassData>(level_script_state().prop_classes[PROP_ANIMATED_CLASS]);
    return std::vector<uint32_t>(std::begin(c.animations), std::end(c.animations));
  };
  size_t emptied = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    acquire_class(PROP_GROUP, PROP_ANIMATED_CLASS);
    const std::vector<uint32_t> bound = slots();
    for (size_t i = 0; i < bound.size(); ++i) {
      if (bound[i] == 0) ++emptied;
      else EXPECT_EQ(bound[i], clips_[i]) << i;
    }
    release_class(PROP_GROUP, PROP_ANIMATED_CLASS);
    EXPECT_EQ(slots(), std::vector<uint32_t>(PROP_ANIMATIONS, 0u));
  });
  EXPECT_GT(emptied, 0u);
}

// Each class's block points at an explosion block in slots 3 (the fuel drum, which explodes) and
// 4 (read by nothing) only; slots 0, 1, 2 and 5 hold 0.
TEST_F(PropsTest, OnlySlotsThreeAndFourPointAtAnExplosionBlock) {
  for (uint32_t cls = 0; cls < PROP_CLASS_COUNT; ++cls) {
    SCOPED_TRACE(cls);
    const uint32_t d = level_script_state().prop_classes[cls];
    ASSERT_NE(d, 0u);
    const uint32_t explosion = guest_ref<PropClassData>(d).block.explosion;
    if (cls == 3 || cls == 4) EXPECT_EQ(explosion, d + static_cast<uint32_t>(offsetof(PropClassData, explosion)));
    else EXPECT_EQ(explosion, 0u);
  }
}

// A prop's load, and a dropped prop's fall step, with each stack block refused in turn store
// nothing at guest 0: without room for the grip's node blocks the prop keeps no carry offset, and
// without room for the fall's blocks the prop stays where it is for that step.
TEST_F(PropsTest, ALoadAndAFallStepWithEachStackBlockRefusedStoreNothingAtGuestZero) {
  using Kind = FailingGuestAllocation::Kind;
  uint32_t offsets_left = 0;
  with_each_allocation_failing(Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    const uint32_t barrel = load(2, {3, GROUND, -4});
    EXPECT_TRUE(low_guest_page_kept()) << "load, refused " << nth;
    if (!resolve_handle(barrel)) return;
    const float y = p(barrel).carry_offset.y;
    if (nth == 0) {
      EXPECT_NEAR(y, -0.5f, 1e-5f);
    }
    offsets_left += y == 0.0f;
  });
  EXPECT_GT(offsets_left, 0u) << "some refusal was of the grip's blocks";

  const uint32_t barrel = load(2, {-5, GROUND, 7});
  ASSERT_NE(resolve_handle(barrel), 0u);
  uint32_t stayed = 0;
  with_each_allocation_failing(Kind::StackFrame, [&](uint32_t nth) {
    p(barrel).position = {-5, GROUND + 6, 7};
    p(barrel).release_time = static_cast<uint32_t>(game_clock_ms());
    fill_low_guest_page();
    prop_follow(barrel, resolve_handle(barrel), static_cast<uint32_t>(game_clock_ms()) + 100);
    EXPECT_TRUE(low_guest_page_kept()) << "fall, refused " << nth;
    const float y = p(barrel).position.y;
    EXPECT_LE(y, GROUND + 6);
    EXPECT_TRUE(nth != 0 || y < GROUND + 6) << "with nothing refused the prop falls";
    stayed += y == GROUND + 6;
  });
  EXPECT_GT(stayed, 0u) << "some refusal was of the fall's blocks";
}
