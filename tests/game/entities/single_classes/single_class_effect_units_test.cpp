// The unarmed single classes and those that carry effects or pieces: the unarmed and walking
// effect units, the four-effect unit, the multi-piece and hidden objects and the decoy.
#include <gtest/gtest.h>

#include "game/effect_kinds/effect_kinds.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/resources/sound_set_type.h"
#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

// The unarmed effect unit: set up with its five effects (the reference node's in +0x280); 1004
// with 1 switches the sixth effect on at the fifth attach node (again: the first one goes and a
// new one takes its place), 1004 with 0 switches it off, other words change nothing; 1006 is
// swallowed without deploying; a destruction while switched on takes the switched effect too.
TEST_F(SingleClasses, UnarmedUnitSwitchesItsEffectAndTakesItAlongWhenDestroyed) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(23, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::control_pipeline_1, 0);
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x280), spawned(26)[0].handle);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), 0u);
  // The four attached effects, each on its own attach node (attach nodes 0 to 3).
  ASSERT_EQ(spawned(32).size(), 2u);
  ASSERT_EQ(spawned(31).size(), 2u);
  EXPECT_EQ(spawned(32)[0].record.parent_node, 11);
  EXPECT_EQ(spawned(32)[1].record.parent_node, 12);
  EXPECT_EQ(spawned(31)[0].record.parent_node, 13);
  EXPECT_EQ(spawned(31)[1].record.parent_node, 14);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(guest_read<uint32_t>(b + 0x26C + 4 * k), spawned(32)[k].handle) << k;
    EXPECT_EQ(guest_read<uint32_t>(b + 0x274 + 4 * k), spawned(31)[k].handle) << k;
    for (const uint32_t cls : {32u, 31u}) {  // on the unit's own model, with no amount
      EXPECT_EQ(spawned(cls)[k].record.parent_model, body(u).model) << cls << " " << k;
      EXPECT_EQ(spawned(cls)[k].record.magnitude, 0u) << cls << " " << k;
    }
  }
  tick(33);
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 1u);
  EXPECT_EQ(spawned(82)[0].record.parent_node, 15);
  const uint32_t first = guest_read<uint32_t>(b + 0x27C);
  EXPECT_EQ(first, spawned(82)[0].handle);
  {  // its sound, picked from the class's one sound list
    const ResourceHandleList& sounds = data(23).death_sounds;
    ASSERT_GT(sounds.count, 0);
    const uint32_t* end = sounds.handles + std::min<int32_t>(sounds.count, std::size(sounds.handles));
    const uint32_t sound = guest_read<uint32_t>(b + 0x284);
    EXPECT_NE(sound, 0u);
    EXPECT_NE(std::find(sounds.handles, end, sound), end);
  }
  send_message_word(1004, 0, u, 1);
  EXPECT_EQ(resolve_handle(first), 0u);
  ASSERT_EQ(spawned(82).size(), 2u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 7);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), 0u);
  EXPECT_EQ(resolve_handle(spawned(82)[1].handle), 0u);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  send_message_word(1004, 0, u, 1);
  const uint32_t on = guest_read<uint32_t>(b + 0x27C);
  ASSERT_NE(on, 0u);
  const uint32_t record = instance_header_of(u);
  destroy_object(u);
  EXPECT_EQ(guest_ref<InstanceHeader>(record).tick, 0u);  // the tear-down leaves no tick behind
  for (uint32_t f = 0x26C; f <= 0x280; f += 4) EXPECT_EQ(guest_read<uint32_t>(b + f), 0u) << f;  // nor effects
  tick(33);
  EXPECT_EQ(resolve_handle(on), 0u);
  EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
}

// The walking unit with the switched effect: it walks on the shared motion routine with its own
// tick and no aim or fire routine, swallows deploy requests, switches effect 82 on its own node
// with a running sound from its running list (a switch-on while on replaces the effect; a word
// other than 0 and 1 changes nothing), keeps effect and sound while it dies, and its wreck fades
// when the wreck chance is missed; the destruction takes the effect along.
TEST_F(SingleClasses, WalkingUnitSwitchesItsEffectKeepsItWhileDyingAndItsWreckFades) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(5, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::motion_update_callback, entity_surface_callback_routine_word());
  EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  EXPECT_EQ(header(u).tick, entity_slot5_tick_routine_word());
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), 0u);  // no effect yet
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), 0u);  // and no running sound
  tick(33);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{1});  // its camera code
  EXPECT_EQ(body(u).player_object, player);
  body(u).player_object = 0;
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  send_message_word(1004, 0, u, 0);  // off while off: nothing
  EXPECT_TRUE(spawned(82).empty());
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), 0u);
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 1u);
  EXPECT_EQ(spawned(82)[0].record.parent_node, 16);
  expect_nothing_of_its_own(spawned(82)[0].record);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), spawned(82)[0].handle);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), data(5).running_sounds.handles[0]);
  expect_sound_follows(guest_read<uint32_t>(b + 0x270), u, {7, 0.5f, -3});  // the running sound goes along
  send_message_word(1004, 0, u, 1);
  ASSERT_EQ(spawned(82).size(), 2u);
  EXPECT_EQ(resolve_handle(spawned(82)[0].handle), 0u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), data(5).running_sounds.handles[1]);
  send_message_word(1004, 0, u, 2);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), spawned(82)[1].handle);
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), 0u);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), 0u);
  EXPECT_EQ(resolve_handle(spawned(82)[1].handle), 0u);

  // Dying with the effect on: it stays; the dying state takes no switch.
  send_message_word(1004, 0, u, 1);
  const uint32_t on = guest_read<uint32_t>(b + 0x26C);
  ASSERT_NE(resolve_handle(on), 0u);
  const uint32_t death_cursor = static_cast<uint32_t>(data(5).death_sounds.cursor);
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_NE(static_cast<uint32_t>(data(5).death_sounds.cursor), death_cursor);  // a death sound was picked
  send_message_word(1004, 0, u, 0);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x26C), on);
  EXPECT_NE(resolve_handle(on), 0u);

  // Every draw is above a wreck chance of -1: the wreck fades, takes no damage, and goes.
  guest_write<float>(single_class_data(5) + 4 * 60, -1.0f);
  for (int steps = 0; resolve_handle(u) && header(u).state == 1 && steps < 200; ++steps) tick(33);
  ASSERT_NE(resolve_handle(u), 0u);
  EXPECT_EQ(header(u).state, 2);
  const float hp = body(u).hit_points;
  EXPECT_EQ(send_message(MSG_DAMAGE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).hit_points, hp);
  // The running sound plays on until the destruction stops it.
  const uint32_t running = guest_read<uint32_t>(b + 0x270);
  ASSERT_EQ(running >> 16, SOUND_SET_TYPE);
  SoundSet& running_set = guest_ref<SoundSet>(resource_record(running));
  running_set.flags |= SOUND_SET_POSITIONAL;
  running_set.end_ms = 90000;
  for (int steps = 0; resolve_handle(u) && steps < 200; ++steps) tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(on), 0u);
  EXPECT_EQ(running_set.end_ms, 0u);
}

// The unit with four effects: the effects of class 38 on its four attach nodes and of class 26
// on its reference node live from its set-up through its dying state; it stands on a ground
// shape, keeps its flags, answers a link with code 4, swallows deploy requests; a hit from full
// hit points to half spawns the effects of the first three entries at once; its dying timer
// damages it once and it stays until destroyed, which takes the five effects along.
TEST_F(SingleClasses, FourEffectUnitKeepsItsEffectsThroughItsDeathAndTakesThemAlong) {
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(6, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  expect_unarmed_slots(u, guest_addr::control_pipeline_1, 0);
  EXPECT_EQ(body(u).flags & 0x10400u, 0u);
  ASSERT_EQ(spawned(38).size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(spawned(38)[k].record.parent_node, static_cast<int32_t>(11 + k));
    EXPECT_EQ(guest_read<uint32_t>(b + 0x26C + 4 * k), spawned(38)[k].handle);
  }
  ASSERT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(spawned(26)[0].record.parent_node, 4);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x27C), spawned(26)[0].handle);
  tick(33);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  damage(u, 50.0f);  // past 0.75 and 0.5 of full hit points in one hit
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(86).size(), 1u);
  EXPECT_EQ(spawned(68).size(), 1u);
  EXPECT_TRUE(spawned(19).empty());
  damage(u, 60.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  for (const auto& e : spawned(38)) EXPECT_NE(resolve_handle(e.handle), 0u);
  EXPECT_TRUE(wreck_took_timer_damage(u));  // the two-state death never fades
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  for (const auto& e : spawned(38)) EXPECT_EQ(resolve_handle(e.handle), 0u);
  EXPECT_EQ(resolve_handle(spawned(26)[0].handle), 0u);
}

// A multi-piece object whose piece set did not load carries no pieces: its node alone.
TEST_F(SingleClasses, MultiPieceObjectWithoutItsPieceSetCarriesNoPieces) {
  register_type_26();
  const uint32_t u = from_level(15, {-3, 0, 2});
  ASSERT_NE(u, 0u);
  EXPECT_EQ(data(15).piece_set, 0u);
  EXPECT_EQ(guest_read<int32_t>(resolve_handle(u) + 0x30C), 0);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(u) + 0x26C), 0u);
  EXPECT_EQ(body(u).model >> 16, COLLISION_BOX_TYPE);
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
}

// A piece set longer than the body holds: the first 40 pieces are made, and all 40 go with it.
TEST_F(SingleClasses, MultiPieceObjectMakesTheFirstFortyPiecesOfALongerSet) {
  register_type_26();
  const std::vector<uint32_t> pieces = piece_set(41);
  const int32_t last_refs = resource_ref_count(pieces[40]);
  const uint32_t u = from_level(15, {1, 0, 5});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  ASSERT_EQ(guest_read<int32_t>(b + 0x30C), 40);
  std::vector<uint32_t> copies;
  for (uint32_t i = 0; i < 40; ++i) {
    copies.push_back(guest_read<uint32_t>(b + 0x26C + 4 * i));
    ASSERT_NE(copies.back(), 0u) << i;
    EXPECT_EQ(head(copies.back()).user_word, u) << i;
  }
  EXPECT_EQ(resource_ref_count(pieces[40]), last_refs);  // the 41st: not copied
  destroy_object(u);
  tick(33);
  release_all_class_pools(ENTITY_GROUP);
  for (const uint32_t p : copies) EXPECT_EQ(resource_ref_count(p), 0) << p;
}

// The multi-piece object: its bare scene node (type 26) carries a copy of each piece of the
// set, in category 8 and naming the entity; message 0xF006 answers the node. The kill starts the
// dying state, whose timer is the dying delay alone (no death animation) and deals the timer
// damage once; it is destroyed when its hit points reach -1.0 of the full. A new entity in the
// reused slot keeps the slot's node and pieces.
TEST_F(SingleClasses, MultiPieceObjectCarriesItsPiecesAndDiesByItsOneStage) {
  register_type_26();
  piece_set(3);
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 0.5f);
  const uint32_t u = from_level(15, {4, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t node = body(u).model;
  EXPECT_EQ(node >> 16, COLLISION_BOX_TYPE);
  ASSERT_EQ(guest_read<int32_t>(b + 0x30C), 3);
  std::vector<uint32_t> pieces;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t p = guest_read<uint32_t>(b + 0x26C + 4 * i);
    pieces.push_back(p);
    ASSERT_NE(p, 0u);
    const SceneInstance& h = head(p);
    EXPECT_EQ(h.category_mask, 8u);
    EXPECT_EQ(h.user_word, u);
    EXPECT_EQ(h.parent, node);
  }
  EXPECT_EQ(guest_read<uint32_t>(b + 0x278), 0u);  // no fourth piece
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(body(u).after_motion_routine, entity_surface_callback_routine_word());
  EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
  {
    GuestStackFrame g;
    const uint32_t out = g.alloc(4);
    send_message(MSG_GET_INSTANCE, 0, u, out, 4);
    EXPECT_EQ(guest_read<uint32_t>(out), node);
  }
  EXPECT_EQ(body(u).primary_supply_word | body(u).secondary_supply_word, 0u);  // no weapons
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  {  // the intact state leaves the query to the default state
    GuestStackFrame g;
    const uint32_t out = g.alloc(4);
    guest_write<uint32_t>(out, 0);
    send_message(MSG_GET_INSTANCE, 0, u, out, 4);
    EXPECT_EQ(guest_read<uint32_t>(out), node);
  }
  damage(u, 60.0f);
  tick(33);
  EXPECT_EQ(header(u).state, 0);
  damage(u, 50.0f);  // to -0.1
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(header(u).timer_ms, 500 - 33);  // the dying delay, counted once in the entering update
  EXPECT_EQ(send_message(MSG_LINK, 0, u, 0, 0), 0u);  // not answered while dying
  int steps = 0;
  while (header(u).timer_ms >= 0 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_NEAR(body(u).hit_points, -60.0f, 1e-4);  // one dose of half the full hit points
  EXPECT_NE(resolve_handle(u), 0u);
  damage(u, 45.0f);
  EXPECT_EQ(resolve_handle(u), 0u);  // past -1.0
  tick(33);

  const uint32_t v = from_level(15, {8, 0, 0});
  ASSERT_NE(v, 0u);
  EXPECT_EQ(body(v).model, node);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(v) + 0x26C), pieces[0]);
  // The slot holds its node and every piece (held by the slot and by the node it hangs on) until
  // the class's pool is released; then all go.
  EXPECT_EQ(resource_ref_count(node), 1);
  for (const uint32_t p : pieces) EXPECT_EQ(resource_ref_count(p), 2) << p;
  release_all_class_pools(ENTITY_GROUP);
  EXPECT_EQ(resource_ref_count(node), 0);
  for (const uint32_t p : pieces) EXPECT_EQ(resource_ref_count(p), 0) << p;
}

// The hidden object: its own copy of the template, out of both trees; an empty tick; its
// reference point at its position; placement, 1003 and 0xF007 are not taken. Its damage table is
// empty, and the entity base's damage routine counts an empty table as passed at once: any hit,
// even one that does not kill it, destroys it.
TEST_F(SingleClasses, HiddenObjectTakesNoPlacementAndGoesAtItsFirstHit) {
  const uint32_t first = piece_set(1, "unit01")[0];
  head(first).flags |= 0x1;  // kept by the copy: only the two tree bits are added
  const uint32_t u = from_level(1, {3, 1, 2});
  ASSERT_NE(u, 0u);
  EXPECT_NE(body(u).model, 0u);
  EXPECT_NE(body(u).model, first);
  EXPECT_EQ(head(body(u).model).flags & 0x15u, 0x15u);
  EXPECT_EQ(header(u).tick, guest_addr::empty_routine);
  EXPECT_EQ(body(u).reference_point.x, 3.0f);
  EXPECT_EQ(body(u).reference_point.z, 2.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  {
    GuestStackFrame g;
    const uint32_t place = g.alloc(64);
    std::memset(g2h(place), 0, 64);
    EXPECT_EQ(send_message(MSG_SET_PLACEMENT, 0, u, place, 64), 0u);
    EXPECT_EQ(body(u).position.x, 3.0f);
  }
  EXPECT_EQ(send_message(MSG_UNIT_CALLBACK, 0, u, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_ROUTE_POINT, 0, u, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  // A player's link: the object takes the player and answers with its camera code, 4.
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{4});
  EXPECT_EQ(body(u).player_object, player);
  damage(u, 1.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
}

// The decoy: registered with its own four-entry block, its load takes the first member of its
// piece list and acquires the burn-out effect class. Launched from a live owner, it takes the
// owner's side mask on its hit box, flies for 400-600 ms (the piece drawn, the hit box out of the
// query tree) stepping by its velocity each tick, then ignites (speed times 0.8, the piece hidden,
// the hit box queried) and drifts, its speed falling by 0.95 a tick until it stands still and is
// no longer ticked. Its third hit burns it out at once, spawning class 6 with its speed; an
// untouched one burns out when its burn time ends. One whose owner is gone ends on launch
// without any effect. Projectiles read its side (0 once it is gone) and the lure range.
TEST_F(SingleClasses, DecoyFliesIgnitesDriftsAndBurnsOutByHitsOrTime) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  register_type_26();
  register_vxo_type();
  const uint32_t list = alloc_resource_slot(VXO_TYPE);
  set_resource_name(list, models_.text("unit69_piece"));
  const uint32_t piece = models_.model("unit38");
  GuestStackFrame f;
  const uint32_t members = f.alloc(sizeof(GroupMember));
  guest_write(members, GroupMember{piece, 0});
  vxo_set_members(list, 1, members);
  register_effect_type();
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t flare = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(flare, models_.text(decoy_k::NAMES[1 + k]));
    scene_instance_set_flags(flare, 0);  // drawn and lit as loaded: the class load hides it
  }
  scene_instance_set_flags(piece, 0);
  const ClassDescriptor& d = desc(ENTITY_GROUP, 69);
  EXPECT_EQ(d.body_size, 0x2A4u);
  EXPECT_EQ(d.handler, entity_slot69_handle_message_routine_word());
  EXPECT_EQ(d.stream_load, guest_addr::entity_base_load);
  g_class_log.clear();
  const int32_t refs_before_load = resource_ref_count(piece);
  acquire_class(ENTITY_GROUP, 69);
  EXPECT_EQ(g_class_log, std::vector<std::string>{"load 4/6"});
  EXPECT_EQ(guest_ref<DecoyClassData>(single_classes_state().decoy_data).piece_template, piece);
  for (uint32_t k = 0; k < 2; ++k) {  // its two flares, each by its own name
    const uint32_t flare = guest_ref<DecoyClassData>(single_classes_state().decoy_data).effect_templates[k];
    ASSERT_NE(resource_name(flare), 0u) << k;
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(resource_name(flare))), decoy_k::NAMES[1 + k]);
    EXPECT_EQ(scene_instance_get_flags(flare), 0x16u) << k;  // kept hidden and unlit until a decoy copies it
  }
  EXPECT_EQ(scene_instance_get_flags(piece), 0x16u);
  const ResourceHandleList& sounds = guest_ref<DecoyClassData>(single_classes_state().decoy_data).sounds;
  std::vector<uint32_t> voices;
  std::vector<int32_t> voice_refs;
  {  // its four voices
    EXPECT_EQ(sounds.count, static_cast<int32_t>(decoy_k::SOUNDS));
    for (uint32_t k = 0; k < decoy_k::SOUNDS; ++k) {
      EXPECT_NE(sounds.handles[k], 0u) << k;
      voices.push_back(sounds.handles[k]);
      voice_refs.push_back(resource_ref_count(sounds.handles[k]));
    }
  }
  EXPECT_EQ(resource_ref_count(piece), refs_before_load + 1);  // its own reference
  EXPECT_EQ(slot69_float_constant(), 2500.0f);

  const uint32_t owner = spawn({{0, 0, 0}});
  body(owner).side = 1;
  body(owner).velocity = {0, 0, 3};
  const auto launch = [&](uint32_t from, Vec3 angles = {}) {
    GuestStackFrame g;
    const uint32_t r = g.alloc(sizeof(EntityInitRecord));
    EntityInitRecord& rec = guest_ref<EntityInitRecord>(r);
    rec = EntityInitRecord{};
    rec.position = {0, 10, 0};
    rec.owner = from;
    std::memcpy(rec.angles, &angles, sizeof rec.angles);
    guest_write(r + offsetof(EntityInitRecord, cleared_18), Vec3{1, 0, 0});
    return create_object(ENTITY_GROUP, 69, r, sizeof(EntityInitRecord));
  };
  const uint32_t before_launch = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  const int32_t voice_cursor = sounds.cursor;
  const uint32_t u = launch(owner);
  ASSERT_NE(u, 0u);
  EXPECT_EQ(sounds.cursor, voice_cursor + 1);  // the launch sounds the class's next voice
  const uint32_t b = resolve_handle(u);
  const DecoyBody& dec = guest_ref<DecoyBody>(b);
  EXPECT_EQ(body(u).class_block, 0u);
  EXPECT_EQ(body(u).hit_points, 0.0f);
  EXPECT_EQ(body(u).motion_routine | body(u).after_motion_routine | body(u).flagged_routine | body(u).fire_routine, 0u);
  EXPECT_EQ(dec.hits_left, 3);
  // Launched one step back along the launcher's velocity from the record's position.
  EXPECT_NEAR(body(u).position.z, -3.0f * decoy_k::STEP_SECONDS, 1e-6);
  EXPECT_EQ(body(u).position.y, 10.0f);
  {  // the flight time: 500 plus 100 times the launch's fourth draw (after the two spins'), truncated
    const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, before_launch + 3);
    const F87 draw = random_float_b();
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
    EXPECT_EQ(dec.flight_ms, math87::x87_to_int_trunc(F87(decoy_k::FLIGHT_MS) + F87(decoy_k::FLIGHT_SPAN_MS) * draw));
  }
  EXPECT_GE(dec.flight_ms, 400);
  EXPECT_LE(dec.flight_ms, 600);
  EXPECT_EQ(entity_slot69_value(u), 1);
  const uint32_t box = body(u).model;
  EXPECT_EQ(box >> 16, COLLISION_BOX_TYPE);
  const SceneInstance& hb = guest_ref<SceneInstance>(scene_instance_resolve(box));
  EXPECT_EQ(hb.category_mask, 0x8040u);
  EXPECT_EQ(hb.user_word, u);
  EXPECT_EQ(hb.query_box.max[1], 1.0f);
  EXPECT_NE(dec.piece, 0u);
  {
    GuestStackFrame g;
    const uint32_t out = g.alloc(4);
    send_message(MSG_GET_INSTANCE, 0, u, out, 4);
    EXPECT_EQ(guest_read<uint32_t>(out), box);
  }

  tick(33);  // the launch: a kick of 10 ahead, moved back by one step of the owner's velocity
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(header(u).tick, entity_slot69_flight_tick_routine_word());
  EXPECT_NEAR(body(u).velocity.z, 10.0f, 1e-5);
  {  // the kick's side part (2 or -2 times the draw after the flight time's, by the sign of the one
     // before it) adds to the velocity of 1
    const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, before_launch + 4);
    const F87 sign = random_float_b();
    const float side = (random_float() * F87(sign > F87(0.0f) ? 2.0f : -2.0f)).to_float();
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
    ASSERT_GT(std::fabs(side), 0.01f);
    EXPECT_NEAR(body(u).velocity.x, 1.0f + side, 1e-5);
  }
  EXPECT_EQ(head(dec.piece).flags, SCENE_NOT_QUERIED);  // drawn now, still out of the query tree
  EXPECT_NE(hb.flags & SCENE_NOT_QUERIED, 0u);
  const Vec3 before = body(u).position, v = body(u).velocity;
  const DecoyBody turned = dec;
  set_global_factor(-50.0f);  // a level's gravity factor: each flight tick adds -0.3 times it
  tick(33);
  set_global_factor(0.0f);
  for (uint32_t k = 0; k < 3; ++k) {  // each angle turned on by its spin
    EXPECT_FLOAT_EQ(dec.angles[k], turned.angles[k] + turned.spin[k]) << k;
    EXPECT_EQ(dec.spin[k], turned.spin[k]) << k;
  }
  ASSERT_NE(turned.spin[0], 0.0f);
  ASSERT_NE(turned.spin[1], 0.0f);
  EXPECT_NEAR(body(u).position.z, before.z + v.z * 0.033f, 1e-4);
  EXPECT_NEAR(body(u).position.x, before.x + v.x * 0.033f, 1e-4);
  // The step takes the velocity after gravity's part.
  EXPECT_NEAR(body(u).velocity.y, v.y + 15.0f, 1e-5);
  EXPECT_NEAR(body(u).position.y, before.y + body(u).velocity.y * 0.033f, 1e-5);
  EXPECT_EQ(body(u).reference_point.z, body(u).position.z);
  // Its two effects wait hidden and unlit; the ignition shows them and changes no other flag.
  uint32_t effect_flags[2];
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_NE(dec.effects[k], 0u) << k;
    effect_flags[k] = head(dec.effects[k]).flags;
    EXPECT_NE(effect_flags[k] & SCENE_NOT_DRAWN, 0u) << k;
  }
  int steps = 0;
  while (header(u).state == 0 && steps < 40) {
    tick(33);
    ++steps;
  }
  ASSERT_EQ(header(u).state, 1);
  for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(head(dec.effects[k]).flags, effect_flags[k] & ~SCENE_NOT_DRAWN) << k;
  const Vec3 lit = body(u).velocity;
  // 0.8 of its flight speed ahead (gravity acts on y only), then one drift step of 0.95 in the
  // update that entered the burning state.
  EXPECT_NEAR(lit.z, 10.0f * 0.8f * 0.95f, 1e-4);
  EXPECT_NE(head(dec.piece).flags & SCENE_NOT_DRAWN, 0u);
  EXPECT_EQ(hb.flags & SCENE_NOT_QUERIED, 0u);
  EXPECT_EQ(header(u).tick, entity_slot69_drift_tick_routine_word());
  tick(33);
  EXPECT_NEAR(body(u).velocity.z, lit.z * 0.95f, 1e-4);

  // Three hits: the third burns it out with its speed.
  entity_test::g_spawned.clear();
  damage(u, 0.0f);
  damage(u, 500.0f);
  EXPECT_NE(resolve_handle(u), 0u);
  const Vec3 w = body(u).velocity;
  damage(u, 1.0f);
  EXPECT_EQ(resolve_handle(u), 0u);
  ASSERT_EQ(spawned(6).size(), 1u);
  EXPECT_NEAR(spawned(6)[0].record.magnitude, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 1e-4);
  EXPECT_GT(spawned(6)[0].record.box_min.x, spawned(6)[0].record.box_max.x);  // no box: the empty one
  EXPECT_EQ(entity_slot69_value(u), 0);
  EXPECT_NE(hb.flags & SCENE_NOT_QUERIED, 0u);  // the slot's box is out of the tree again

  // Untouched: its drift stops, then its burn time ends it.
  const uint32_t t = launch(owner);
  tick(33);
  for (steps = 0; header(t).state == 0 && steps < 40; ++steps) tick(33);
  ASSERT_EQ(header(t).state, 1);
  for (steps = 0; header(t).tick && steps < 200; ++steps) tick(33);
  EXPECT_EQ(header(t).tick, 0u);
  EXPECT_EQ(body(t).velocity.z, 0.0f);
  const int32_t left = header(t).timer_ms;
  EXPECT_GT(left, 0);
  entity_test::g_spawned.clear();
  for (steps = 0; resolve_handle(t) && steps < 200; ++steps) tick(33);
  EXPECT_EQ(steps, (left + 32) / 33);
  ASSERT_EQ(spawned(6).size(), 1u);
  EXPECT_EQ(spawned(6)[0].record.magnitude, 0.0f);

  {  // The launch record's three angles, each in its own place.
    const uint32_t a = launch(owner, {0.25f, -0.5f, 1.25f});
    ASSERT_NE(a, 0u);
    const DecoyBody& ad = guest_ref<DecoyBody>(resolve_handle(a));
    EXPECT_EQ(ad.angles[0], 0.25f);
    EXPECT_EQ(ad.angles[1], -0.5f);
    EXPECT_EQ(ad.angles[2], 1.25f);
    destroy_object(a);
  }

  // Its owner gone: ended on launch, with nothing spawned.
  destroy_object(owner);
  tick(33);
  const uint32_t orphan = launch(owner);
  ASSERT_NE(orphan, 0u);
  EXPECT_EQ(entity_slot69_value(orphan), 0);  // no side without its owner
  tick(33);
  EXPECT_EQ(resolve_handle(orphan), 0u);
  EXPECT_EQ(spawned(6).size(), 1u);
  // The unload gives back its hold on the burn-out class (its live objects keep theirs).
  const int32_t held = desc(EFFECT_GROUP_ID, 6).acquire_count;
  while (desc(ENTITY_GROUP, 69).acquire_count > 0) release_class(ENTITY_GROUP, 69);
  EXPECT_EQ(desc(EFFECT_GROUP_ID, 6).acquire_count, held - 1);
  EXPECT_EQ(guest_ref<DecoyClassData>(single_classes_state().decoy_data).piece_template, 0u);
  EXPECT_EQ(resource_ref_count(piece), refs_before_load);
  for (uint32_t k = 0; k < decoy_k::SOUNDS; ++k) {  // and its holds on its voices
    EXPECT_EQ(sounds.handles[k], 0u) << k;
    EXPECT_EQ(resource_ref_count(voices[k]), voice_refs[k] - 1) << k;
  }
}
