// The gameplay services' frame: the event slots and the time they show, the first step of every
// update (clock, target rebuild on request, units of dead owners freed), the level set-up's order
// and what it arms, the level end, unit record creation, and the routines installed in a unit.
#include <gtest/gtest.h>

#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/object_framework/world_objects.h"

#include <algorithm>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/marker_records.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "runtime/guest_abi.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/gameplay_services/unit_rules_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

using namespace entity_test;

std::vector<std::string> g_calls;
void note(const std::string& s) { g_calls.push_back(s); }

uint32_t callback2(uint32_t record, uint32_t body) {
  note("call " + std::to_string(guest_ref<ActorInfoRecord>(record).own_index) + " " + std::to_string(body != 0));
  return 7;
}
uint32_t callback3(uint32_t record, uint32_t body, uint32_t data) {
  note("call " + std::to_string(guest_ref<ActorInfoRecord>(record).own_index) + " " + std::to_string(body != 0) + " " +
       std::to_string(data));
  return 8;
}

class GameplayModule : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_calls.clear();
    // The first player object with its display, whose caption the event slots' timer text goes to.
    add_class(1, 0, sizeof(CameraController));
    add_class(SCREEN_GROUP, PLAYER_HUD_CLASS, sizeof(PlayerHudBody));
    ClassTraits caption_class;
    caption_class.handler = element11_handle_message_routine_word();
    add_class(ELEMENT_GROUP, 11, sizeof(CaptionElement), caption_class);
    const uint32_t player = create(1, 0, 0), display = create(SCREEN_GROUP, PLAYER_HUD_CLASS, 0);
    caption_ = create(ELEMENT_GROUP, 11, 0);
    guest_ref<CameraController>(resolve_handle(player)).view.draw_object_b = display;
    guest_ref<PlayerHudBody>(resolve_handle(display)).elem_c11 = caption_;
    player_object_handle(0) = player;
    const char format[] = "%d:%02d";
    std::memcpy(g2h(EVENT_SLOT_TIME_FORMAT_ADDR), format, sizeof format);
    gameplay_services_init();
  }
  EventSlot& slot(uint32_t n) { return guest_ref<EventSlot>(event_slot_address(n)); }
  const CaptionElement& caption() { return guest_ref<CaptionElement>(resolve_handle(caption_)); }
  uint32_t caption_ = 0;
};

TEST_F(GameplayModule, EventSlotsCountNeverBelowZeroAndShowMinutesAndSeconds) {
  game_clock_ms() = 1000;
  event_slot_set(20, 5000, -1, 0);
  game_clock_ms() = 4000;
  event_slot_tick(20);
  EXPECT_EQ(slot(20).value, 2000);
  game_clock_ms() = 7000;
  event_slot_tick(20);
  EXPECT_EQ(slot(20).value, 0);  // not -1000
  EXPECT_EQ(slot(20).last_update_ms, 7000u);
  // A counting-up slot that shows itself: a whole minute shows "1:00"; two minutes, five seconds
  // and 999 ms show "2:05".
  event_slot_set(4, 60000 - 33, 1, 1);
  game_clock_ms() += 33;
  tick_event_slots();
  EXPECT_STREQ(caption().text, "1:00");
  event_slot_clear(4);
  event_slot_set(3, 2 * 60000 + 5999 - 33, 1, 1);
  game_clock_ms() += 33;
  tick_event_slots();
  EXPECT_STREQ(caption().text, "2:05");
  EXPECT_EQ(caption().colour, 0xFFFFFFFFu);
  EXPECT_EQ(caption().size, 20.0f);
  EXPECT_EQ(caption().shown, 1u);
  // Cleared: it keeps its value and no longer counts or shows.
  event_slot_clear(3);
  game_clock_ms() += 33;
  tick_event_slots();
  EXPECT_EQ(slot(3).value, 2 * 60000 + 5999);
  EXPECT_EQ(caption().shown, 0u);
  EXPECT_STREQ(caption().text, "2:05");
  // The frame's tick counts every slot, the first and the last among them.
  event_slot_set(0, 9000, -1, 0);
  event_slot_set(79, 7000, -2, 0);
  game_clock_ms() += 500;
  tick_event_slots();
  EXPECT_EQ(slot(0).value, 8500);
  EXPECT_EQ(slot(79).value, 6000);
}

TEST_F(GameplayModule, TheScanHandsOutSixtyFourDynamicSlotsAndRefusesBadIndexes) {
  EXPECT_EQ(event_slot_scan(0), 16);
  EXPECT_EQ(event_slot_scan(0), 16);  // key 0 claims nothing
  for (int32_t n = 16; n < 80; ++n) EXPECT_EQ(event_slot_scan(0xAB), n);
  EXPECT_EQ(event_slot_scan(0xAB), -1);  // slots 0..15 are never handed out
  EXPECT_EQ(slot(0).key, 0u);
  // A slot index from a level script outside the table writes nothing (and says so).
  const std::vector<uint8_t> before(g2h(EVENT_SLOTS_ADDR), g2h(EVENT_SLOTS_ADDR) + 80 * sizeof(EventSlot) + 64);
  LogCapture log;
  event_slot_set(80, 1, 1, 1);
  event_slot_set(0xFFFFFFFFu, 1, 1, 1);
  event_slot_clear(200);
  event_slot_tick(80);
  EXPECT_EQ(event_slot_address(80), 0u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g2h(EVENT_SLOTS_ADDR)));
  EXPECT_TRUE(log.contains("no event slot 80 (the slots are 0..79)"));
}

TEST_F(GameplayModule, TheFrameCopiesTheClockRebuildsOnRequestAndFreesTheUnitsOfDeadOwners) {
  // The dying entity's unit takes record 0, the first the frame looks at.
  const uint32_t dying = spawn({.side = 1}), live = spawn({.side = 1}), stale = spawn({.side = 1});
  for (uint32_t e : {dying, live, stale}) unit(e);
  ASSERT_EQ(units().live_count, 3);
  body(dying).hit_points = 0;
  destroy_object(stale);
  update_all_objects();
  game_clock_ms() = 9900;
  request_target_rebuild();
  gameplay_services_frame();
  EXPECT_EQ(global_clock(), 9900u);
  EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), 1u);  // the frees asked again
  EXPECT_EQ(target_count_plus(), 1);  // the dying and the destroyed entity are not targets
  EXPECT_EQ(units().live_count, 1);
  EXPECT_EQ(units().records[0].own_index, -1);
  EXPECT_EQ(units().records[1].own_index, 1);
  EXPECT_EQ(units().records[2].own_index, -1);
  gameplay_services_frame();
  EXPECT_EQ(target_count_plus(), 1);
  EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), 0u);
}

TEST_F(GameplayModule, LevelSetUpRunsItsStepsInOrderAndArmsTheModule) {
  const uint32_t a = spawn(), b = spawn();
  // Sight ranges below and above the least alert range.
  ActorInfoRecord& ra = guest_ref<ActorInfoRecord>(unit(a));
  ActorInfoRecord& rb = guest_ref<ActorInfoRecord>(unit(b));
  ra.radius = 200;
  rb.radius = 1500;
  body(a).link.active = 0;
  body(b).link.active = 0;
  ra.command_set = 2;  // command routine set A; any other value set B
  rb.command_set = 7;
  guest_ref<float>(LEVEL_FAR_CLIP_ADDR) = 5000.0f;
  guest_ref<float>(UNIT_RANGE_THRESHOLD_ADDR) = 4500.0f;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 5);  // a previous level's markers
  add_class(WORLD_GROUP, POINT_LIST_CLASS, sizeof(PointListObject));
  gameplay_level_setup();
  // The marker table (empty: no path objects), both sequence tables and the pattern anchors.
  EXPECT_EQ(guest_read<int32_t>(MARKER_COUNT_ADDR), 0);
  EXPECT_EQ(guest_read<int32_t>(SEQUENCE_ROWS_A_ADDR), 2);
  EXPECT_EQ(guest_read<int32_t>(SEQUENCE_ROWS_B_ADDR), 2);
  for (uint32_t kind = 0; kind < PATTERN_KINDS; ++kind)
    EXPECT_EQ(guest_read<uint32_t>(PATTERN_ANCHORS_ADDR + 8 * kind + 4), 1u) << kind;
  // Both units installed (their alert ranges) and each woken up once (a code-8 event waits).
  EXPECT_EQ(ra.word_2f8, 1000u);
  EXPECT_EQ(rb.word_2f8, 1500u);
  EXPECT_EQ(ra.message_callback, guest_addr::run_command_record);
  EXPECT_EQ(rb.message_callback, guest_addr::run_command_record_b);
  for (const ActorInfoRecord* r : {&ra, &rb}) {
    const std::vector<unit_rules_test::Waiting> w = unit_rules_test::waiting(r->own_index);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].code, 8u);
  }
  EXPECT_EQ(body(a).link.active, 1u);
  EXPECT_EQ(body(b).link.active, 1u);
  EXPECT_EQ(guest_read<uint32_t>(ACTOR_INFO_FREE_HOOK_ADDR), guest_addr::squad_release);
  EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), 1u);
  EXPECT_EQ(guest_read<float>(UNIT_RANGE_LIMIT_ADDR), 4000.0f);  // the threshold below the far clip
  // At or above the far clip, and for a NaN, the limit is the far clip itself.
  for (const float far : {4500.0f, 3000.0f, std::bit_cast<float>(0x7FC00000u)}) {
    guest_ref<float>(LEVEL_FAR_CLIP_ADDR) = far;
    gameplay_units_setup();
    EXPECT_EQ(std::bit_cast<uint32_t>(guest_read<float>(UNIT_RANGE_LIMIT_ADDR)), std::bit_cast<uint32_t>(far));
  }
  // The second entry runs the units' part only.
  g_calls.clear();
  ra.word_2f8 = 0;
  guest_call<uint32_t>(0x0001F6F4, guest_conv_cdecl);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(ra.word_2f8, 1000u);
}

TEST_F(GameplayModule, LevelEndDropsWaitingEntriesFreesEveryUnitAndReleasesTheLevelObjects) {
  const uint32_t e = spawn();
  const uint32_t rec = unit(e);
  const int32_t list = guest_ref<ActorInfoRecord>(rec).own_index;
  take_timed_event(post_timed_event(6, 0, 0, 0, 0, 0, 0, list), 0, e, 5000, list);
  // Pattern anchors: kind 0 created, kind 1 holding a handle it never created, kind 2 empty.
  PatternAnchor* anchors = &guest_ref<PatternAnchor>(PATTERN_ANCHORS_ADDR);
  const uint32_t made = spawn(), kept = spawn(), late = spawn();
  anchors[0] = {made, 1};
  anchors[1] = {kept, 0};
  gameplay_services_level_end();
  EXPECT_EQ(guest_ref<TimedEntry>(timed_entry_address(static_cast<uint32_t>(list), 0)).in_use, 0u);
  EXPECT_EQ(units().live_count, 0);
  EXPECT_EQ(units().records[0].own_index, -1);
  EXPECT_EQ(resolve_handle(made), 0u);
  EXPECT_EQ(anchors[0].handle, 0u);
  EXPECT_EQ(anchors[0].created, 0u);
  EXPECT_NE(resolve_handle(kept), 0u);
  EXPECT_EQ(anchors[1].handle, kept);
  // The tear-down's entry releases the same way; a second call finds nothing to destroy.
  anchors[2] = {late, 1};
  release_level_objects_at_exit();
  EXPECT_EQ(resolve_handle(late), 0u);
  EXPECT_EQ(anchors[2].created, 0u);
  release_level_objects_at_exit();
  EXPECT_NE(resolve_handle(kept), 0u);
  // Only the three kinds' pairs are released: the words just past the table, though they look
  // like a created pair, are not.
  const uint32_t past = PATTERN_ANCHORS_ADDR + PATTERN_KINDS * sizeof(PatternAnchor);
  const PatternAnchor was = guest_read<PatternAnchor>(past);
  const uint32_t other = spawn();
  guest_write(past, PatternAnchor{other, 1});
  release_level_objects();
  EXPECT_NE(resolve_handle(other), 0u);
  EXPECT_EQ(guest_read<PatternAnchor>(past).created, 1u);
  guest_write(past, was);
}

TEST_F(GameplayModule, AFullTableGivesNoUnitRecordRatherThanRecordZero) {
  {
    // Without the stack frame for the record's local copy: no record either, and no slot taken.
    const FailingGuestAllocation no_frame(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(actor_info_create(0, 0x77), -1);
    EXPECT_EQ(no_frame.failed(), 1u);
  }
  EXPECT_EQ(actor_info_create(0, 0x1234), 0);  // slot 0: a record
  EXPECT_EQ(units().records[0].definition_template, 0x1234);
  for (int32_t i = 1; i < 38; ++i) ASSERT_EQ(actor_info_create(0, 0), i);
  LogCapture log;
  EXPECT_EQ(actor_info_create(0, 0x99), -1);
  EXPECT_EQ(actor_info_at_index(0xFFFFFFFFu), 0u);
  EXPECT_EQ(units().records[0].definition_template, 0x1234);  // record 0 untouched
  EXPECT_TRUE(log.contains("all 38 unit records are in use"));
}

// The class's order word: the word its class block's class value names; 0 without a body, a
// block or a class value.
TEST_F(GameplayModule, TheClassOrderWordIsTheClassValuesWordElseZero) {
  EXPECT_EQ(class_order_word(0), 0u);
  EXPECT_EQ(entity_class_size(0).to_float(), 0.0f);  // no body: no block is read at the low page
  const uint32_t e = spawn();
  const uint32_t b = resolve_handle(e);
  const uint32_t block = body(e).class_block;
  ASSERT_NE(block, 0u);
  EntityClassBlock& cb = guest_ref<EntityClassBlock>(block);
  const uint32_t value = cb.class_value;
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  guest_write<uint32_t>(word, 7);
  cb.class_value = word;
  EXPECT_EQ(class_order_word(b), 7u);
  cb.class_value = 0;
  EXPECT_EQ(class_order_word(b), 0u);
  cb.class_value = word;
  body(e).class_block = 0;
  EXPECT_EQ(class_order_word(b), 0u);
  // The class size likewise: 0 without a block, whatever the guest's first bytes hold.
  const uint64_t low = guest_read<uint64_t>(0);
  guest_write<uint64_t>(0, 0x4040404040404040ull);
  const float size = entity_class_size(b).to_float();
  guest_write<uint64_t>(0, low);
  EXPECT_EQ(size, 0.0f);
  body(e).class_block = block;
  cb.class_value = value;
}

TEST_F(GameplayModule, SetUpTargetsTheEntityThatAPlayerOrGroup5ObjectCarries) {
  add_class(GROUP5, 0, 0x80);
  const uint32_t player = create(1, 0, 0), big = create(GROUP5, 0, 0);
  const uint32_t rides_player = spawn({.position = {0, 0, 30}}), rides_big = spawn({.position = {0, 0, 40}});
  const uint32_t plain = spawn({.position = {0, 0, 50}});
  // The player object carries its entity at 68, the group-5 object at 64; the other word of
  // each holds a decoy.
  guest_write<uint32_t>(resolve_handle(player) + 68, rides_player);
  guest_write<uint32_t>(resolve_handle(player) + 64, plain);
  guest_write<uint32_t>(resolve_handle(big) + 64, rides_big);
  guest_write<uint32_t>(resolve_handle(big) + 68, plain);
  struct Case {
    uint32_t assigned, after;
  };
  // A player object that is gone carries none.
  const uint32_t gone = create(1, 0, 0);
  destroy_object(gone);
  const Case cases[] = {{player, rides_player}, {big, rides_big}, {plain, plain}, {gone, 0}};
  std::vector<uint32_t> units;
  for (const Case& c : cases) {
    units.push_back(unit(spawn()));
    guest_ref<ActorInfoRecord>(units.back()).fixed_target = c.assigned;
  }
  gameplay_units_setup();
  for (size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(guest_ref<ActorInfoRecord>(units[i]).fixed_target, cases[i].after) << i;
}

// The set-up installs each unit's routines: its owner is told, by itself and with no data, first
// to activate and then to deactivate.
TEST_F(GameplayModule, SetUpTellsEachOwnerToActivateThenDeactivate) {
  const uint32_t a = spawn(), b = spawn({.position = {0, 0, 20}});
  unit(a), unit(b);
  g_activations.clear();
  gameplay_units_setup();
  std::vector<std::vector<uint32_t>> seen;
  for (const SeenActivation& m : g_activations) seen.push_back({m.receiver, m.id, m.sender, m.data, m.length});
  g_activations.clear();
  const std::vector<std::vector<uint32_t>> expected = {{a, MSG_ACTIVATE, a, 0, 0},
                                                       {a, MSG_DEACTIVATE, a, 0, 0},
                                                       {b, MSG_ACTIVATE, b, 0, 0},
                                                       {b, MSG_DEACTIVATE, b, 0, 0}};
  EXPECT_EQ(seen, expected);
}

// The set-up clears each unit's install bit (status bit 20); the target-position bit below it
// (19) stays.
TEST_F(GameplayModule, SetUpClearsTheInstallBitOfEachUnitsStatus) {
  const uint32_t u = unit(spawn());
  guest_ref<ActorInfoRecord>(u).status |= 0x180000u;  // bits 19 and 20
  gameplay_units_setup();
  EXPECT_EQ(guest_ref<ActorInfoRecord>(u).status & 0x180000u, 0x080000u);
}

// The set-up switches the links on by index below the live count, not by live record: a record
// that reads free below the count is switched on, one at the count is not.
TEST_F(GameplayModule, SetUpSwitchesTheLinksOnBelowTheLiveCountOnly) {
  const uint32_t a = spawn(), b = spawn({.position = {0, 0, 10}}), c = spawn({.position = {0, 0, 20}});
  std::vector<uint32_t> records;
  for (const uint32_t e : {a, b, c}) records.push_back(unit(e));
  ASSERT_EQ(guest_ref<ActorInfoRecord>(records[2]).own_index, 2);
  for (const uint32_t r : {records[1], records[2]}) guest_ref<ActorInfoRecord>(r).own_index = -1;
  units().live_count = 2;
  for (const uint32_t e : {a, b, c}) body(e).link.active = 0;
  gameplay_units_setup();
  EXPECT_EQ(body(a).link.active, 1u);
  EXPECT_EQ(body(b).link.active, 1u);  // free, below the count
  EXPECT_EQ(body(c).link.active, 0u);  // at the count
  for (const uint32_t i : {1u, 2u}) guest_ref<ActorInfoRecord>(records[i]).own_index = static_cast<int32_t>(i);
  units().live_count = 3;
}

TEST_F(GameplayModule, TheRoutinesInstalledInAUnitRunOnlyWhenTheyMay) {
  const uint32_t e = spawn();
  const uint32_t rec = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
  const uint32_t two = dispatch_register_synthetic(&guest_adapter<&callback2, guest_conv_cdecl>, "callback2");
  r.think_callback = two;
  r.command_routine = two;
  r.message_callback = dispatch_register_synthetic(&guest_adapter<&callback3, guest_conv_cdecl>, "callback3");
  const uint32_t b = resolve_handle(e);
  EXPECT_EQ(call_instance_callback_652(rec, b), 0u);  // bit 21 clear: not even with a routine
  r.status |= 0x200000;
  EXPECT_EQ(call_instance_callback_652(rec, b), 7u);
  EXPECT_EQ(call_instance_callback_652(rec, 0), 0u);  // no body: the routine is not run
  EXPECT_EQ(call_instance_callback_652(0, b), 0u);
  EXPECT_EQ(call_instance_callback(rec, b, 0x42), 8u);
  EXPECT_EQ(call_instance_callback(rec, 0, 0x42), 0u);
  r.message_callback = 0;
  EXPECT_EQ(call_instance_callback(rec, b, 0x42), 0u);  // no message routine: nothing run, 0
  EXPECT_EQ(unit_run_setup_routine(rec), 7u);
  r.command_routine = 0;
  EXPECT_EQ(unit_run_setup_routine(rec), 0u);  // no set-up routine: nothing run, 0
  r.command_routine = two;
  EXPECT_EQ(g_calls, (std::vector<std::string>{"call 0 1", "call 0 1 66", "call 0 1"}));
  // The line of sight from the unit's entity to another 10 away goes through the cache: clear,
  // and the pair's words hold the distance with the clear bit and the answer's expiry.
  r.radius = 250;
  const uint32_t other = spawn({.position = {0, 0, 10}});
  body(e).reference_point = {1, 2, 3};  // the line runs between the reference points
  body(other).reference_point = {1, 2, 13};
  EXPECT_EQ(unit_line_of_sight(rec, other), 1u);
  const int32_t ia = body(e).los_cache_index, ib = body(other).los_cache_index;
  ASSERT_NE(ia, ib);
  const int32_t larger = std::max(ia, ib), smaller = std::min(ia, ib);
  EXPECT_EQ(guest_read<uint32_t>(los_word_address(larger, smaller)), 10u | LOS_CLEAR_BIT);
  EXPECT_EQ(guest_read<uint32_t>(los_word_address(smaller, larger)), game_clock_ms() + LOS_EXPIRY_MS);
  // Asked again, the cached answer; the unit asks for no remaining time, so none is written
  // anywhere (the low guest words stay as planted).
  const uint64_t low = 0x0123456789ABCDEFull;
  const uint64_t kept = guest_read<uint64_t>(0);
  guest_write<uint64_t>(0, low);
  EXPECT_EQ(unit_line_of_sight(rec, other), 1u);
  EXPECT_EQ(guest_read<uint64_t>(0), low);
  guest_write<uint64_t>(0, kept);
  EXPECT_EQ(unit_line_of_sight(rec, 0), 0u);  // no target: no line
  EXPECT_EQ(unit_line_of_sight(0, other), 0u);  // no unit record: no line either
  body(e).link.active = 0;
  unit_link_on(rec);
  EXPECT_EQ(body(e).link.active, 1u);
}

}  // namespace
