// The entity owner (world class 1): what it owns from level data and from a spawn code, the
// two look-ups it answers, following its object and pushing its own moves into it, spawning a copy
// of its template's entity when switched on and destroying it when switched off, and the messages
// it passes on to its object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/render_view.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/guest_abi.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/flat_terrain.h"

namespace {

using world_test::calls_of;
using world_test::WorldTest;

constexpr uint32_t SLOT = 44;  // the entity class the tests stand up in group 2
constexpr uint32_t CLONE = 0x0200BEEFu;  // the handle a test entity gives for its copy

// What the test entities received: (receiver, message id, sender, data length).
struct Seen {
  uint32_t to, id, sender, length;
};
std::vector<Seen> g_seen;
uint32_t g_class_block = 0;  // the class block a test entity is made with (0: none)
// The rotation a test entity answers the placement look-up with (rows; the identity unless a test
// turns it).
float g_answer_rotation[9];
void answer_identity() {
  for (int i = 0; i < 9; ++i) g_answer_rotation[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

uint32_t entity_handler(uint32_t header, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  g_seen.push_back({guest_read<InstanceHeader>(header).handle, m.id, m.sender, m.length});
  EntityBase& e = guest_ref<EntityBase>(body);
  switch (m.id) {
    case MSG_INIT: {
      const EntityInitRecord r = guest_read<EntityInitRecord>(data);
      e.position = r.position;
      e.side = r.side;
      e.mode = r.mode;
      e.flags = r.family_flag ? 0x1000'0000u : 0;  // a mark that the family flag reached the entity
      e.class_block = g_class_block;
      return 1;
    }
    case MSG_GET_PLACEMENT:  // Mat3 rotation, then the position
      for (int i = 0; i < 9; ++i) guest_write<float>(data + 4 * i, g_answer_rotation[i]);
      guest_write(data + 36, e.position);
      return 1;
    case MSG_SET_PLACEMENT: e.position = guest_read<Vec3>(data + 36); return 1;
    case MSG_CLONE: guest_write<uint32_t>(data + 4, CLONE); return 1;  // the copy's handle
    default: return 1;
  }
}

// The creation record a test object of another group received.
std::vector<uint8_t> g_made_with;
uint32_t record_noting_handler(uint32_t, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_INIT && data) g_made_with.assign(g2h(data), g2h(data) + m.length);
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(entity_handler, cdecl);
GUEST_ROUTINE_SYNTHETIC(record_noting_handler, cdecl);

namespace {

class EntityOwner : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_seen.clear();
    g_class_block = 0;
    answer_identity();
    camera_test::add_class(ENTITY_GROUP, SLOT, sizeof(EntityBase), entity_handler_routine_word());
    actor_info_table_reset();
  }

  EntityOwnerObject& owner(uint32_t h) { return at<EntityOwnerObject>(h); }
  EntityBase& entity(uint32_t h) { return at<EntityBase>(h); }
  uint32_t owner_with_entity(const Vec3& at_point) {
    return make(ENTITY_OWNER_CLASS, "keeper", at_point, static_cast<int32_t>(ENTITY_GROUP << 16 | SLOT));
  }
  // A player object (class 0, a camera controller) and an owner's entity at (0, 0, 50): the
  // player's handle; `e` the entity.
  uint32_t player_and_owned_entity(uint32_t& e) {
    camera_test::add_class(PLAYER_GROUP, 0, sizeof(CameraController), record_noting_handler_routine_word());
    const uint32_t player = create_object(PLAYER_GROUP, 0, 0, 0);
    e = owner(owner_with_entity({0, 0, 50})).owned;
    return player;
  }
  void tick(uint32_t h) { world1_tick(handle_record(h), resolve_handle(h), 0, 33, 0.033f); }
  uint32_t tick_word(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)).tick; }
  std::vector<Seen> seen(uint32_t to, uint32_t id) const {
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
      if (s.to == to && s.id == id) out.push_back(s);
    return out;
  }
};

TEST_F(EntityOwner, AnOwnerFromLevelDataIsThePlayersStartAndAnswersTheLookUps) {
  const uint32_t start = load_object(level::world_object(
      {.cls = ENTITY_OWNER_CLASS, .class_version = 1, .name = "p1start", .tail = [](LevelStreamWriter& w) {
         level::write_entry(w, level::player_object({.port = 0}));
         w.absent();
       }}));
  ASSERT_NE(body(start), 0u);
  const uint32_t player = owner(start).owned;
  EXPECT_EQ(handle_group(player), PLAYER_GROUP);
  EXPECT_NE(resolve_handle(player), 0u);
  EXPECT_EQ(owner(start).templ, 0u);
  EXPECT_STREQ(head(start).name, "p1start");
  EXPECT_EQ(handle_field_d0(start), player);
  EXPECT_EQ(handle_field_d0(0x0B000123u), 0u);
  // An owner of an entity beside it: each look-up finds its own owner, in pool order.
  const uint32_t keeper = owner_with_entity({1, 2, 3});
  EXPECT_EQ(group_slot_lookup(player), start);
  EXPECT_EQ(group_slot_lookup(owner(keeper).owned), keeper);
  EXPECT_EQ(group_slot_lookup(0x0200ABCDu), 0u);
  // Only an owner of a player object is a player's start.
  EXPECT_EQ(find_player_start(0), start);
  EXPECT_EQ(find_player_start(1), 0u);
  // Destroying the owner destroys what it owns.
  const uint32_t owned = owner(keeper).owned;
  destroy_now(keeper);
  EXPECT_EQ(resolve_handle(owned), 0u);
  destroy_now(start);
  EXPECT_EQ(resolve_handle(player), 0u);
  // A record of class version 1 holds a template after the owned object; one of version 0 ends
  // with the owned object.
  for (const int32_t version : {0, 1}) {
    const uint32_t h = load_object(level::world_object(
        {.cls = ENTITY_OWNER_CLASS, .class_version = version, .name = "held", .tail = [version](LevelStreamWriter& w) {
           level::write_entry(w, level::data_block({.name = "owned"}, {}));
           if (version >= 1) level::write_entry(w, level::data_block({.name = "pattern"}, {}));
         }}));
    ASSERT_NE(body(h), 0u) << version;
    EXPECT_STREQ(head(owner(h).owned).name, "owned") << version;
    if (version >= 1) {
      ASSERT_NE(body(owner(h).templ), 0u) << version;
      EXPECT_STREQ(head(owner(h).templ).name, "pattern") << version;
    } else {
      EXPECT_EQ(owner(h).templ, 0u);
    }
    destroy_now(h);
  }
}

TEST_F(EntityOwner, ASpawnCodeNamesTheObjectMadeAtTheOwnersPlacement) {
  struct Case {
    int32_t code;
    bool makes;
  };
  for (const Case c : {Case{0, false}, {-3, false}, {static_cast<int32_t>(ENTITY_GROUP << 16 | SLOT), true},
                       {static_cast<int32_t>(PLAYER_GROUP << 16 | 1), false}, {static_cast<int32_t>(9 << 16), false}}) {
    SCOPED_TRACE(c.code);
    const uint32_t h = make(ENTITY_OWNER_CLASS, "", {4, -5, 6}, c.code);
    const EntityOwnerObject& o = owner(h);
    EXPECT_EQ(o.owned != 0, c.makes);
    EXPECT_EQ((o.base.head.flags & OWNER_FLAG_FROM_CODE) != 0, c.code > 0);
    EXPECT_EQ(o.spawn_class, -1);
    EXPECT_EQ(o.templ, 0u);
    if (c.code <= 0) {
      EXPECT_STREQ(o.base.head.name, OWNER_DEFAULT_NAME);
    }
    if (c.makes) {
      EXPECT_EQ(handle_class(o.owned), SLOT);
      const EntityBase& e = entity(o.owned);
      EXPECT_EQ(e.position.x, 4.0f);
      EXPECT_EQ(e.position.y, -5.0f);
      EXPECT_EQ(e.position.z, 6.0f);
      EXPECT_EQ(e.side, 0);
      EXPECT_EQ(e.flags, 0u);  // no family flag from a spawn code
    }
    EXPECT_NE(tick_word(h), 0u);
    destroy_now(h);
  }
  // While the pause word is set no tick is installed.
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t paused = make(ENTITY_OWNER_CLASS, "", {}, 0);
  EXPECT_EQ(tick_word(paused), 0u);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
}

// Spawn codes of group 5 and of the props make the object with a creation record of that group:
// the owner's position, then its orientation and two words of 100 (group 5) or its angles and a
// zero word (props).
TEST_F(EntityOwner, SpawnCodesOfOtherGroupsWriteTheirWholeCreationRecord) {
  camera_test::add_class(GROUP5, 3, 64, record_noting_handler_routine_word());
  camera_test::add_class(PROP_GROUP, 2, 64, record_noting_handler_routine_word());
  struct Case {
    uint32_t group, cls, length;
  };
  for (const Case c : {Case{GROUP5, 3, 56}, Case{PROP_GROUP, 2, 28}}) {
    SCOPED_TRACE(c.group);
    g_made_with.clear();
    const uint32_t h = make(ENTITY_OWNER_CLASS, "", {4, -5, 6}, static_cast<int32_t>(c.group << 16 | c.cls));
    ASSERT_NE(owner(h).owned, 0u);
    ASSERT_EQ(g_made_with.size(), c.length);
    float w[14];
    std::memcpy(w, g_made_with.data(), c.length);
    EXPECT_EQ(w[0], 4.0f);
    EXPECT_EQ(w[1], -5.0f);
    EXPECT_EQ(w[2], 6.0f);
    const float* head_words = c.group == GROUP5 ? head(h).orientation : head(h).angles;
    for (int i = 0; i < (c.group == GROUP5 ? 9 : 3); ++i) EXPECT_EQ(w[3 + i], head_words[i]) << i;
    if (c.group == GROUP5) {
      EXPECT_EQ(w[12], OWNER_GROUP5_VALUE);
      EXPECT_EQ(w[13], OWNER_GROUP5_VALUE);
    } else {
      uint32_t last = 0;
      std::memcpy(&last, g_made_with.data() + 24, 4);
      EXPECT_EQ(last, 0u);
    }
  }
}

// A level-script spawn code makes its object with the owner's handle and the first 64 bytes of the
// owner's body (its name).
TEST_F(EntityOwner, ALevelScriptSpawnCodeGetsTheOwnersHandleAndHead) {
  camera_test::add_class(LEVELSCRIPT_GROUP, 5, 64, record_noting_handler_routine_word());
  g_made_with.clear();
  // A name that fills the head's 64 bytes but the last.
  const std::string name = "script keeper " + std::string(49, 'k');
  const uint32_t h = make(ENTITY_OWNER_CLASS, name, {7, -1, 3}, static_cast<int32_t>(LEVELSCRIPT_GROUP << 16 | 5));
  ASSERT_EQ(std::string(head(h).name), name);
  ASSERT_NE(owner(h).owned, 0u);
  EXPECT_EQ(handle_group(owner(h).owned), LEVELSCRIPT_GROUP);
  ASSERT_EQ(g_made_with.size(), 68u);
  uint32_t first = 0;
  std::memcpy(&first, g_made_with.data(), 4);
  EXPECT_EQ(first, h);
  const uint8_t* own = g2h(body(h));
  EXPECT_EQ(std::vector<uint8_t>(g_made_with.begin() + 4, g_made_with.end()), std::vector<uint8_t>(own, own + 64));
}

// Over terrain, an entity made lower than the ground plus its class's height value is lifted to
// that height, and the owner moves up with it; one made above it stays where it is.
TEST_F(EntityOwner, AnEntityMadeBelowTheTerrainIsLiftedOntoItWithItsOwner) {
  ASSERT_NE(make_flat_terrain_object(10.0f), 0u);
  // The class's height value is a float its class block names.
  const uint32_t block = scratch_ + 200, height_value = scratch_ + 100;
  guest_write<float>(height_value, 1.5f);
  guest_ref<EntityClassBlock>(block).collision_radius = height_value;
  const struct {
    uint32_t class_block;
    Vec3 at;
    float want_y;
  } cases[] = {{block, {3, 2, -4}, 11.5f},
               {0, {-5, 6, 2}, 10.0f},
               {block, {1, 11, 6}, 11.5f},
               {block, {2, 30, -1}, 30.0f},
               {0, {4, 10.5f, 0}, 10.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.y << " " << c.class_block);
    g_class_block = c.class_block;
    const uint32_t h = owner_with_entity(c.at);
    const uint32_t e = owner(h).owned;
    ASSERT_NE(body(e), 0u);
    EXPECT_EQ(entity(e).position.y, c.want_y);
    EXPECT_EQ(entity(e).position.x, c.at.x);
    EXPECT_EQ(entity(e).position.z, c.at.z);
    EXPECT_EQ(head(h).position[1], c.want_y);
    EXPECT_EQ(head(h).position[0], c.at.x);
    EXPECT_EQ(head(h).position[2], c.at.z);
  }
}

TEST_F(EntityOwner, TheOwnerFollowsItsObjectAndPushesOnlyItsOwnMoves) {
  const uint32_t h = owner_with_entity({0, 0, 0});
  make(LABEL_CLASS, "rider", {0, 1, 0}, 0, 0, 0, h);  // a child, so that the owner keeps ticking
  const uint32_t e = owner(h).owned;
  entity(e).position = Vec3{7, 8, -9};
  g_seen.clear();
  tick(h);
  EXPECT_EQ(head(h).position[0], 7.0f);
  EXPECT_EQ(head(h).position[1], 8.0f);
  EXPECT_EQ(head(h).position[2], -9.0f);
  EXPECT_EQ(seen(e, MSG_GET_PLACEMENT).size(), 1u);
  EXPECT_TRUE(seen(e, MSG_SET_PLACEMENT).empty());  // its own follow step is not pushed back
  EXPECT_EQ(world_objects_state().owner_push_enabled, 1u);
  EXPECT_NE(tick_word(h), 0u);
  // Something else moves the owner: the object goes with it.
  group11_move_to_position(h, vec(-1, 2, 3));
  ASSERT_EQ(seen(e, MSG_SET_PLACEMENT).size(), 1u);
  EXPECT_EQ(entity(e).position.x, -1.0f);
  EXPECT_EQ(entity(e).position.z, 3.0f);
  // With neither a child nor a template the owner stops ticking at its tick.
  const uint32_t alone = owner_with_entity({0, 0, 0});
  tick(alone);
  EXPECT_EQ(tick_word(alone), 0u);
}

// The follow step turns the owner by the difference of its object's angles and its own, so that it
// ends at the object's rotation from any rotation it had: followed twice, the second time from the
// first object rotation, it takes each in turn.
TEST_F(EntityOwner, TheOwnerTakesItsObjectsRotationFromItsOwn) {
  const uint32_t h = owner_with_entity({2, 0, 1});
  make(LABEL_CLASS, "rider", {0, 1, 0}, 0, 0, 0, h);
  const uint32_t e = owner(h).owned;
  entity(e).position = Vec3{4, -1, 6};
  const float turns[2][3] = {{0.4f, -0.25f, 0.15f}, {-0.3f, 0.6f, -0.2f}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t[0]);
    mat3_from_euler(scratch_, t[0], t[1], t[2]);
    for (int i = 0; i < 9; ++i) g_answer_rotation[i] = guest_read<float>(scratch_ + 4 * i);
    tick(h);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(head(h).orientation[i], g_answer_rotation[i], 1e-4f) << i;
    EXPECT_EQ(head(h).position[2], 6.0f);
  }
}

// Entity class 0 (the players' own) is a class the owner spawns like any other; only a negative
// class spawns nothing.
TEST_F(EntityOwner, AnOwnerSpawnsEntityClassZeroButNoNegativeClass) {
  camera_test::add_class(ENTITY_GROUP, 0, sizeof(EntityBase), entity_handler_routine_word());
  const uint32_t templ = owner_with_entity({0, 0, 0});
  for (const int32_t cls : {0, -2}) {
    SCOPED_TRACE(cls);
    const uint32_t h = make(ENTITY_OWNER_CLASS, "spawner", {10, 0, 20}, 0);
    owner(h).templ = templ;
    owner(h).spawn_class = cls;  // already chosen: not derived from the template again
    guest_write<uint32_t>(scratch_, 1);
    send_msg_11002(h, 1);
    const uint32_t e = owner(h).owned;
    if (cls < 0) {
      EXPECT_EQ(e, 0u);
      continue;
    }
    ASSERT_NE(resolve_handle(e), 0u);
    EXPECT_EQ(handle_group(e), ENTITY_GROUP);
    EXPECT_EQ(handle_class(e), 0u);
    EXPECT_EQ(entity(e).position.x, 10.0f);
  }
}

TEST_F(EntityOwner, SwitchingOnSpawnsTheTemplatesEntityAndSwitchingOffDestroysIt) {
  const uint32_t templ = owner_with_entity({0, 0, 0});
  entity(owner(templ).owned).side = -1;
  entity(owner(templ).owned).mode = 2;
  const uint32_t h = make(ENTITY_OWNER_CLASS, "spawner", {10, 0, 20}, 0);
  owner(h).templ = templ;
  guest_write<uint32_t>(scratch_, 1);
  send_msg_11002(h, 1);
  const uint32_t e = owner(h).owned;
  ASSERT_NE(resolve_handle(e), 0u);
  EXPECT_EQ(owner(h).spawn_class, static_cast<int32_t>(SLOT));
  EXPECT_EQ(owner(h).spawn_side, static_cast<uint32_t>(-1));
  EXPECT_EQ(owner(h).spawn_word, 2u);
  EXPECT_EQ(owner(h).spawn_from_player, 0u);
  EXPECT_EQ(entity(e).side, -1);
  EXPECT_EQ(entity(e).mode, 2u);
  EXPECT_EQ(entity(e).position.x, 10.0f);
  EXPECT_EQ(entity(e).flags, 0x1000'0000u | ENTITY_FLAG_OWNER_SPAWNED);  // family flag 1, bit 18, not bit 19
  const std::vector<Seen> switched = seen(e, MSG_WORLD_SWITCH);
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0].sender, h);
  // The spawned entity is bound to a unit record of its own, at its place and on its side.
  ASSERT_GE(entity(e).actor_info_index, 0);
  const ActorInfoRecord& r =
      guest_ref<ActorInfoRecord>(actor_info_at_index(static_cast<uint32_t>(entity(e).actor_info_index)));
  EXPECT_EQ(r.owner, e);
  EXPECT_EQ(r.side, -1);
  EXPECT_EQ(r.radius, OWNER_UNIT_FIRST_RANGE);
  EXPECT_EQ(r.range, OWNER_UNIT_SECOND_RANGE);
  EXPECT_EQ(r.margin_bound, OWNER_UNIT_FLOAT_RANGE);
  EXPECT_EQ(r.goal.x, 10.0f);
  EXPECT_EQ(r.placement_point.z, 20.0f);
  EXPECT_EQ(r.command_set, 1);
  EXPECT_EQ(r.kind, 3);
  // Switching on again passes the switch on to the spawned entity; off destroys it.
  send_msg_11002(h, 1);
  EXPECT_EQ(owner(h).owned, e);
  EXPECT_EQ(seen(e, MSG_WORLD_SWITCH).size(), 2u);
  send_msg_11002(h, 2);
  EXPECT_EQ(owner(h).owned, 0u);
  EXPECT_EQ(resolve_handle(e), 0u);
  // A toggle turns it on again: a fresh entity.
  send_msg_11002(h, 0);
  EXPECT_NE(owner(h).owned, 0u);
  EXPECT_NE(owner(h).owned, e);
  // Paused, an owner switched on spawns nothing.
  const uint32_t paused = make(ENTITY_OWNER_CLASS, "paused", {}, 0);
  owner(paused).templ = templ;
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  send_msg_11002(paused, 1);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  EXPECT_EQ(owner(paused).owned, 0u);
  // After the pause the owner's tick sends the switch-on again: the entity is spawned then. An
  // owner switched off ticks and spawns nothing.
  tick(paused);
  EXPECT_NE(resolve_handle(owner(paused).owned), 0u);
  const uint32_t off = make(ENTITY_OWNER_CLASS, "off", {}, 0);
  owner(off).templ = templ;
  send_msg_11002(off, 2);
  tick(off);
  EXPECT_EQ(owner(off).owned, 0u);
  EXPECT_EQ(owner(off).base.head.switch_state, 2u);
  // A template that has gone is dropped.
  const uint32_t orphan = make(ENTITY_OWNER_CLASS, "orphan", {}, 0);
  owner(orphan).templ = 0x0B00FFFFu;
  send_msg_11002(orphan, 1);
  EXPECT_EQ(owner(orphan).templ, 0u);
  EXPECT_EQ(owner(orphan).owned, 0u);
  // So is one whose own object is neither an entity nor a player's controller object (here none).
  const uint32_t empty = make(ENTITY_OWNER_CLASS, "empty", {}, 0);
  ASSERT_EQ(owner(empty).owned, 0u);
  const uint32_t stray = make(ENTITY_OWNER_CLASS, "stray", {}, 0);
  owner(stray).templ = empty;
  send_msg_11002(stray, 1);
  EXPECT_EQ(owner(stray).templ, 0u);
  EXPECT_EQ(owner(stray).owned, 0u);
}

// A template that owns a player's controller object: the spawn takes the class and mode of the
// entity the player controls, on side 1, and the spawned entity is kept out of aim.
TEST_F(EntityOwner, APlayersTemplateSpawnsTheControlledEntitysClassOnSideOne) {
  const uint32_t start = make(ENTITY_OWNER_CLASS, "p1start", {3, 0, 3}, static_cast<int32_t>(PLAYER_GROUP << 16));
  const uint32_t player = owner(start).owned;
  ASSERT_EQ(handle_group(player), PLAYER_GROUP);
  ASSERT_NE(resolve_handle(player), 0u);
  const uint32_t driven = owner(owner_with_entity({1, 1, 1})).owned;
  entity(driven).side = -4;
  entity(driven).mode = 3;
  guest_write<uint32_t>(resolve_handle(player) + player_field::TARGET, driven);
  const uint32_t h = make(ENTITY_OWNER_CLASS, "double", {-7, 2, 15}, 0);
  owner(h).templ = start;
  send_msg_11002(h, 1);
  EXPECT_EQ(owner(h).spawn_class, static_cast<int32_t>(SLOT));
  EXPECT_EQ(owner(h).spawn_side, 1u);
  EXPECT_EQ(owner(h).spawn_word, 3u);
  EXPECT_EQ(owner(h).spawn_from_player, 1u);
  const uint32_t e = owner(h).owned;
  ASSERT_NE(resolve_handle(e), 0u);
  EXPECT_EQ(entity(e).side, 1);
  EXPECT_EQ(entity(e).mode, 3u);
  EXPECT_EQ(entity(e).position.z, 15.0f);
  EXPECT_EQ(entity(e).flags, 0x1000'0000u | ENTITY_FLAG_OWNER_SPAWNED | ENTITY_FLAG_AIM_EXCLUSION);
}

// A player's template whose controller object has gone gives no class to spawn: switched on, the
// owner spawns nothing and sends no retarget to the level script. With a template that names an
// entity, the same switch spawns and retargets.
TEST_F(EntityOwner, APlayersTemplateWithoutItsObjectSpawnsNothing) {
  camera_test::add_class(LEVELSCRIPT_GROUP, 0, 64, entity_handler_routine_word());
  const uint32_t script = create_object(LEVELSCRIPT_GROUP, 0, 0, 0);
  ASSERT_NE(resolve_handle(script), 0u);
  const uint32_t start = make(ENTITY_OWNER_CLASS, "p1start", {3, 0, 3}, static_cast<int32_t>(PLAYER_GROUP << 16));
  const uint32_t player = owner(start).owned;
  ASSERT_EQ(handle_group(player), PLAYER_GROUP);
  destroy_object(player);
  ASSERT_EQ(resolve_handle(player), 0u);
  const uint32_t h = make(ENTITY_OWNER_CLASS, "double", {-7, 2, 15}, 0);
  owner(h).templ = start;
  g_seen.clear();
  send_msg_11002(h, 1);
  EXPECT_EQ(owner(h).owned, 0u);
  EXPECT_EQ(owner(h).spawn_class, -1);
  EXPECT_EQ(owner(h).templ, start);
  EXPECT_TRUE(seen(script, MSG_REPLACE_HANDLES).empty());
  owner(h).templ = owner_with_entity({0, 0, 0});
  send_msg_11002(h, 1);
  EXPECT_NE(owner(h).owned, 0u);
  EXPECT_EQ(seen(script, MSG_REPLACE_HANDLES).size(), 1u);
}

TEST_F(EntityOwner, DamageAndTheTwoGameWideMessagesGoOnToTheObject) {
  const uint32_t h = owner_with_entity({0, 0, 0});
  const uint32_t e = owner(h).owned;
  struct Case {
    uint32_t id, length;
  };
  for (const Case c : {Case{MSG_DAMAGE, sizeof(DamagePayload)}, {MSG_GET_INSTANCE, 4}, {MSG_REPLACE_HANDLES, 16}}) {
    SCOPED_TRACE(c.id);
    g_seen.clear();
    EXPECT_EQ(send_message(c.id, 0, h, scratch_, 4), 1u);
    const std::vector<Seen> got = seen(e, c.id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, h);
    EXPECT_EQ(got[0].length, c.length);
  }
  // A copy goes into another owner, which then owns the copy; named anything else, the copy's
  // handle is not written into it.
  const uint32_t other = make(ENTITY_OWNER_CLASS, "other", {}, 0);
  const uint32_t label = load_object(level::label_object({.name = "tag"}, 77));
  for (const uint32_t into : {other, label}) {
    guest_write<uint32_t>(scratch_ + 64, into);
    EXPECT_EQ(send_message(MSG_WORLD_COPY_INTO, 0, h, scratch_ + 64, 4), 1u);
  }
  EXPECT_EQ(owner(other).owned, CLONE);
  EXPECT_EQ(at<LabelObject>(label).value, 77u);
  // Its object gone, the owner still answers.
  destroy_now(e);
  EXPECT_EQ(send_message(MSG_DAMAGE, 0, h, scratch_, 4), 1u);
}

// A camera point looking at an owner looks at the owner's entity, where that entity says it
// stands: here 50 ahead along z and 50 below the point, forward and down at 45 degrees.
TEST_F(EntityOwner, ACameraPointLookingAtAnOwnerFacesItsEntity) {
  const uint32_t keeper = owner_with_entity({0, 0, 50});
  ASSERT_NE(resolve_handle(owner(keeper).owned), 0u);
  const uint32_t p = make(CAMERA_POINT_CLASS, "lookout", {0, 50, 0});
  at<CameraPointObject>(p).look_target = keeper;
  send_msg_11002(p, 1);
  world8_camera_update();
  const Mat3 r = guest_read<Mat3>(camera_point_rotation());
  EXPECT_NEAR(r.m[0][2], 0.0f, 1e-6f);
  EXPECT_NEAR(r.m[1][2], -0.70710678f, 1e-6f);
  EXPECT_NEAR(r.m[2][2], 0.70710678f, 1e-6f);
}

// Switched on, a camera point sets the first player's view back to its first mode when that view
// is in one of modes 3 to 5 (its pitch cleared with it); a view in another mode is left as it is.
TEST_F(EntityOwner, ACameraPointSwitchedOnResetsThePlayersViewOfModesThreeToFive) {
  uint32_t e = 0;
  const uint32_t player = player_and_owned_entity(e);
  ASSERT_NE(resolve_handle(player), 0u);
  // A class block of zeros: the view's first mode reads its values as zeros.
  guest_ref<EntityBase>(resolve_handle(e)).class_block = scratch_;
  std::memset(g2h(scratch_), 0, 512);
  const uint32_t p = make(CAMERA_POINT_CLASS, "lookout", {0, 50, 0});
  player_object_handle(0) = player;
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  for (const auto& [mode, after] : {std::pair{2u, 2u}, {3u, 0u}, {4u, 0u}, {5u, 0u}, {6u, 6u}}) {
    SCOPED_TRACE(mode);
    camera_test::set_player_view(player, e, view, mode, 12.0f);
    send_msg_11002(p, 1);
    const CameraController& now = guest_ref<CameraController>(resolve_handle(player));
    EXPECT_EQ(now.view.mode, after);
    EXPECT_EQ(now.view.pitch, after == mode ? 12.0f : 0.0f);
    send_msg_11002(p, 2);
  }
}

// With no player object the switch-on looks at no view at all: a copy of a player's controller
// with a view of mode 4 lying at the bottom of the guest space is left as it is.
TEST_F(EntityOwner, ACameraPointSwitchedOnWithoutAPlayerTouchesNoView) {
  uint32_t e = 0;
  const uint32_t player = player_and_owned_entity(e);
  guest_ref<EntityBase>(resolve_handle(e)).class_block = scratch_;
  std::memset(g2h(scratch_), 0, 512);
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  camera_test::set_player_view(player, e, view, 4, 12.0f);
  const uint32_t p = make(CAMERA_POINT_CLASS, "lookout", {0, 50, 0});
  player_object_handle(0) = 0;
  for (const uint32_t base : {0u, 1u}) {
    std::memcpy(g2h(base), g2h(resolve_handle(player)), sizeof(CameraController));
    send_msg_11002(p, 1);
    EXPECT_EQ(guest_read<CameraController>(base).view.mode, 4u) << base;
    send_msg_11002(p, 2);
  }
  fill_low_guest_page();
}

// A camera point that follows the player looks at the first player's controlled entity, even with
// a target of its own; while the player object or its entity is missing it keeps the rotation it
// last gave the camera (its eye still follows the point).
TEST_F(EntityOwner, ACameraPointFollowingThePlayerFacesThePlayersEntity) {
  uint32_t e = 0;
  const uint32_t player = player_and_owned_entity(e);
  ASSERT_NE(resolve_handle(player), 0u);
  entity(e).position = Vec3{50, 50, 0};  // level with the point, along +x
  const uint32_t p = make(CAMERA_POINT_CLASS, "lookout", {0, 50, 0});
  at<CameraPointObject>(p).look_target = make(DATA_BLOCK_CLASS, "well", {0, 0, 50});
  at<CameraPointObject>(p).follow_player = 1;
  send_msg_11002(p, 1);
  auto viewing = [] {
    const Mat3 r = guest_read<Mat3>(camera_point_rotation());
    return Vec3{r.m[0][2], r.m[1][2], r.m[2][2]};
  };
  auto expect_along_x = [&] {
    const Vec3 v = viewing();
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
  };
  struct Case {
    uint32_t player_object, entity;
    const char* what;
  };
  for (const Case& c : {Case{player, e, "followed"}, Case{0, e, "no player object"}, Case{player, 0, "no entity"}}) {
    SCOPED_TRACE(c.what);
    player_object_handle(0) = c.player_object;
    guest_ref<CameraController>(resolve_handle(player)).entity = c.entity;
    group11_move_to_position(p, vec(0, 50, float(c.entity ? 0 : 1)));
    world8_camera_update();
    EXPECT_EQ(guest_read<Vec3>(camera_point_eye()).z, c.entity ? 0.0f : 1.0f);
    expect_along_x();
  }
}

}  // namespace
