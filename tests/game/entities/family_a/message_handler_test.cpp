// The players' entity family's message handler: the camera-mode code of its link answer, the
// damage case's fall-back to mode 0, and the steps it does itself in its transition, death and stop
// states and in the default state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_a/family_a_class_record.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/players.h"
#include "game/render_front_end/camera_view_record.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

std::vector<std::string> g_events;

class FamilyAHandler : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, 16);
    add_class(6, 1, 16);
    player_ = create(1, 5);
    g_events.clear();
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK) g_events.push_back("link " + std::to_string(guest_read<uint32_t>(data)));
      return 1;
    };
    // A family entity of slot 28 (its set-up routines are not written: the body starts empty).
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    header_ = body_ - INSTANCE_HEADER_SIZE;
    message_ = crt_calloc(1, sizeof(MessageRecord));
    h().next_state = -1;
    h().flags &= ~INSTANCE_STATE_PENDING;
    b().base.player_object = player_;
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(header_); }
  uint32_t send(int16_t state, uint32_t id, uint32_t data = 0, uint32_t sender = 0) {
    guest_ref<MessageRecord>(message_).id = id;
    guest_ref<MessageRecord>(message_).sender = sender;
    return family_a_handle_message(header_, body_, static_cast<uint16_t>(state), message_, data, 0);
  }
  uint32_t player_ = 0, entity_ = 0, header_ = 0, body_ = 0, message_ = 0;
};

}  // namespace

// The link answer tells the player object the camera-mode code of the entity's steady state and
// mode (the second pair in state 0 with flag 0x4000); the other states leave the link unanswered.
TEST_F(FamilyAHandler, LinkAnswerSendsTheStatesCameraModeCode) {
  struct Case {
    int16_t state;
    uint32_t mode, flags, code;
  };
  for (const Case c : {Case{0, 0, 0, 1}, Case{0, 1, 0x4000, 7}, Case{0, 2, 0, 6}, Case{0, 2, 0x4000, 8},
                       Case{1, 2, 0x4000, 3}, Case{2, 0, 0, 4}, Case{3, 1, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.mode << " " << c.flags);
    g_events.clear();
    b().base.mode = c.mode;
    b().base.flags = c.flags;
    EXPECT_EQ(send(c.state, MSG_LINK, 0, player_), 1u);
    EXPECT_EQ(g_events, std::vector<std::string>{"link " + std::to_string(c.code)});
    EXPECT_EQ(b().base.player_object, player_);
  }
  EXPECT_EQ(send(4, MSG_LINK, 0, player_), 0u);
  EXPECT_EQ(send(DEFAULT_STATE, MSG_LINK, 0, player_), 0u);
}

// A hit that does not kill and leaves the shield at or below the floor drops a mode-1 or mode-2
// entity to mode 0 (leaving mode 2 sends code 1 and sets flag 0x2); in state 0 from mode 2 the
// handler sends code 1 once more before the mode change.
TEST_F(FamilyAHandler, ShieldLossFallsBackToModeZero) {
  struct Case {
    int16_t state;
    uint32_t mode;
    float shield;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, 2, 0.0f, {"link 1", "link 1"}}, {1, 2, 0.0f, {"link 1"}}, {5, 1, -2.0f, {}},
      {0, 0, 0.0f, {}},                   {0, 1, 0.5f, {}},         {6, 2, std::nanf(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.mode << " " << c.shield);
    g_events.clear();
    b().base.mode = c.mode;
    b().base.shield = c.shield;
    b().base.flags = 0;
    b().weapon_mount = c.mode ? create(6, 1) : 0;  // the mode's mount
    const bool falls = c.mode != 0 && c.shield <= 0.0f;  // a NaN shield counts as above the floor
    EXPECT_EQ(send(c.state, MSG_DAMAGE), 1u);  // no payload: the hit takes nothing and does not kill
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(b().base.mode, falls ? 0u : c.mode);
    EXPECT_EQ(b().weapon_mount != 0, !falls && c.mode != 0);
    EXPECT_EQ(b().base.flags, falls && c.mode == 2 ? ENTITY_FLAG_FAMILY_A_STATE : 0u);
    EXPECT_EQ(h().flags & INSTANCE_STATE_PENDING, 0u);
  }
  // The death and stop states take no hit in their own state, nor in the default state.
  for (int16_t s : {int16_t{12}, int16_t{15}, int16_t{16}, DEFAULT_STATE}) EXPECT_EQ(send(s, MSG_DAMAGE), 0u) << s;
}

// A killing hit in a steady or transition state requests that state's death state (12 to 15);
// a death state's own entry hits the entity with its timer damage, and a state past the stop
// state takes no message.
TEST_F(FamilyAHandler, KillingHitRequestsEachStatesDeathState) {
  const uint32_t block = crt_calloc(1, sizeof(EntityClassBlock));
  const uint32_t maximum = crt_calloc(1, 4);
  guest_write<float>(maximum, 80.0f);
  guest_ref<EntityClassBlock>(block).hit_points_max = maximum;
  b().base.class_block = block;
  const uint32_t payload = crt_calloc(1, sizeof(DamagePayload));
  const int16_t death[12] = {12, 13, 14, 15, 14, 13, 12, 14, 12, 13, 12, 12};
  for (int16_t s = 0; s < 12; ++s) {
    SCOPED_TRACE(s);
    b().base.mode = 0;
    b().base.shield = 0.0f;
    b().base.hit_points = 6.0f;
    guest_ref<DamagePayload>(payload).amount = 10.0f;
    h().next_state = -1;
    EXPECT_EQ(send(s, MSG_DAMAGE, payload), 1u);
    EXPECT_EQ(b().base.hit_points, -4.0f);
    EXPECT_EQ(h().next_state, death[s]);
  }
  // Timer damage is the class maximum times the image's factor: 80 * 0.25 = 20.
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 0.25f);
  b().base.hit_points = 50.0f;
  EXPECT_EQ(send(12, MSG_STATE_ENTER), 1u);
  EXPECT_EQ(b().base.hit_points, 30.0f);
  EXPECT_EQ(send(12, MSG_TIMER), 0u);
  for (int16_t s : {int16_t{17}, int16_t{40}}) {
    h().tick = 0;
    b().base.position.y = 3.0f;
    EXPECT_EQ(send(s, MSG_STATE_ENTER), 0u) << s;
    EXPECT_EQ(send(s, MSG_TIMER), 0u) << s;
    EXPECT_EQ(b().base.hit_points, 30.0f) << s;
    EXPECT_EQ(b().base.position.y, 3.0f) << s;
    EXPECT_EQ(h().tick, 0u) << s;
  }
}

// Death states 13 and 14 start their timer at what the entry step gives plus the extra time the
// class block's entry +0xF4 points to (none without it).
TEST_F(FamilyAHandler, DeathStatesThirteenAndFourteenAddTheBlocksExtraTime) {
  const uint32_t block = crt_calloc(1, sizeof(EntityClassBlock));
  const uint32_t extra = crt_calloc(2, 4);
  guest_write<uint32_t>(extra, 700);
  guest_write<uint32_t>(extra + 4, 90);  // the word after it: not the extra time
  b().base.class_block = block;
  for (const int16_t s : {int16_t{13}, int16_t{14}}) {
    SCOPED_TRACE(s);
    b().base.hit_points = 50.0f;
    guest_write<uint32_t>(block + 0xF4, 0);
    h().timer_ms = -1;
    EXPECT_EQ(send(s, MSG_STATE_ENTER), 1u);
    const int32_t plain = h().timer_ms;
    guest_write<uint32_t>(block + 0xF4, extra);
    h().timer_ms = -1;
    EXPECT_EQ(send(s, MSG_STATE_ENTER), 1u);
    EXPECT_EQ(h().timer_ms, plain + 700);
  }
}

// The steps of the transition, stop and default states that the handler does itself.
TEST_F(FamilyAHandler, TransitionStopAndDefaultSteps) {
  // Request codes: state 3 takes code 0 to state 11 and any other code without a change; the
  // transition states do not take the request.
  const uint32_t code = crt_calloc(1, 4);
  guest_write<uint32_t>(code, 2);
  EXPECT_EQ(send(3, MSG_MODE_REQUEST, code), 1u);
  EXPECT_EQ(h().flags & INSTANCE_STATE_PENDING, 0u);
  guest_write<uint32_t>(code, 0);
  EXPECT_EQ(send(3, MSG_MODE_REQUEST, code), 1u);
  EXPECT_EQ(h().next_state, 11);
  EXPECT_EQ(send(5, MSG_MODE_REQUEST, code), 0u);
  // Back to state 0 from state 3: the tick callback goes.
  h().tick = 0x1234;
  EXPECT_EQ(send(3, MSG_SUSPENDED), 1u);
  EXPECT_EQ(h().tick, 0u);
  EXPECT_EQ(h().next_state, 0);
  // State 9's entry keeps the forward drive, waits, levels the bank and installs its tick.
  b().base.drive_forward = 0.75f;
  b().base.bank_target = 9.0f;
  b().base.flags = ENTITY_FLAG_BANK_WRAP | 0x1;
  EXPECT_EQ(send(9, MSG_STATE_ENTER), 1u);
  EXPECT_EQ(b().transition_drive, 0.75f);
  EXPECT_EQ(b().transition_wait, 1u);
  EXPECT_EQ(b().base.bank_target, 0.0f);
  EXPECT_EQ(b().base.flags, 0x1u);
  EXPECT_EQ(h().tick, guest_addr::family_a_tick_state9);
  // Each transition state's entry installs its own tick.
  const std::pair<int16_t, uint32_t> ticks[] = {
      {4, guest_addr::family_a_tick_state4},  {5, guest_addr::family_a_tick_state5},
      {6, guest_addr::family_a_tick_state6},  {7, guest_addr::family_a_tick_state7},
      {8, guest_addr::family_a_tick_state8},  {10, guest_addr::family_a_tick_state10},
      {11, guest_addr::family_a_tick_state11}};
  for (const auto& [state, tick] : ticks) {
    h().tick = 0;
    EXPECT_EQ(send(state, MSG_STATE_ENTER), 1u) << state;
    EXPECT_EQ(h().tick, tick) << state;
  }
  // Suspended, the transition states from 10 on drop their tick and ask for state 0; one below 10
  // leaves the message, and its tick, to the default state.
  for (const int16_t state : {10, 11}) {
    h().tick = 0x1234;
    h().next_state = -1;
    EXPECT_EQ(send(state, MSG_SUSPENDED), 1u) << state;
    EXPECT_EQ(h().tick, 0u) << state;
    EXPECT_EQ(h().next_state, 0) << state;
  }
  h().tick = 0x1234;
  EXPECT_EQ(send(5, MSG_SUSPENDED), 0u);
  EXPECT_EQ(h().tick, 0x1234u);
  // The stop state rises by the image's constant and starts its 500 ms timer; its timer installs
  // the stop tick.
  guest_write<float>(0x191D5C, 2.5f);
  b().base.position.y = 10.0f;
  EXPECT_EQ(send(16, MSG_STATE_ENTER), 1u);
  EXPECT_EQ(b().base.position.y, 12.5f);
  EXPECT_EQ(h().timer_ms, 500);
  EXPECT_EQ(send(16, MSG_TIMER), 1u);
  EXPECT_EQ(h().tick, guest_addr::family_a_tick_c);
  // State 2 leaves the aim-node messages to the default state, which only sets and clears the flag.
  b().base.flags = 0;
  EXPECT_EQ(send(2, MSG_ACTIVATE), 0u);
  EXPECT_EQ(send(DEFAULT_STATE, MSG_ACTIVATE), 1u);
  EXPECT_EQ(b().base.flags, ENTITY_FLAG_RUN_FLAGGED);
  EXPECT_EQ(send(DEFAULT_STATE, MSG_DEACTIVATE), 1u);
  EXPECT_EQ(b().base.flags, 0u);
  // The model query writes the model handle, also 0; without a data word it only logs.
  guest_write<uint32_t>(code, 0x99);
  EXPECT_EQ(send(DEFAULT_STATE, MSG_GET_INSTANCE, code), 1u);
  EXPECT_EQ(guest_read<uint32_t>(code), 0u);
  LogCapture log;
  EXPECT_EQ(send(0, MSG_MODE_REQUEST, 0), 1u);
  EXPECT_TRUE(log.contains("without its data word"));
  EXPECT_EQ(send(DEFAULT_STATE, MSG_CONTACT), 0u);
}

// The end states answer 0 to the messages they do not handle, so the dispatch offers them to the
// default state; a sender sees the default state's answer 1, also for a route point.
TEST_F(FamilyAHandler, EndStatesLeaveOtherMessagesToTheDefaultState) {
  for (const int16_t state : {12, 13, 14, 15, 16}) EXPECT_EQ(send(state, MSG_ACTIVATE), 0u) << state;
  const uint32_t data = crt_calloc(1, 64);
  for (const int16_t state : {13, 14, 2}) {
    SCOPED_TRACE(state);
    h().state = state;
    b().base.flags = 0;
    EXPECT_EQ(send_message(MSG_ACTIVATE, 0, entity_, 0, 0), 1u);
    EXPECT_EQ(b().base.flags, ENTITY_FLAG_RUN_FLAGGED);
    EXPECT_EQ(send_message(MSG_ROUTE_POINT, 0, entity_, data, 64), 1u);
  }
}

// The routines the steady states install in the callback slots are dispatch rows at their own
// addresses: the entity update's call of one reaches the routine by name (never the unresolved
// report). Each is called here for an entity without requests, and does nothing visible.
TEST_F(FamilyAHandler, InstalledRoutinesReachTheirRoutinesByName) {
  struct Row {
    uint32_t address;
    const char* name;
  };
  const Row rows[] = {{guest_addr::family_a_aim_nodes, "family_a_aim_nodes"},
                      {guest_addr::family_a_fire_charged, "family_a_fire_charged"},
                      {guest_addr::family_a_phase_carry, "family_a_phase_carry"},
                      {guest_addr::entity_surface_callback_mode2, "entity_surface_callback_mode2"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(dispatch_lookup(r.address), nullptr);
    EXPECT_STREQ(dispatch_name(r.address), r.name);
    const uint64_t unresolved = icall_unresolved_count();
    guest_call<void>(r.address, guest_conv_cdecl, entity_, 1u);
    EXPECT_EQ(icall_unresolved_count(), unresolved);
  }
}

// A new slot takes its class's record and cue table (slot 58 its own table); its object handles
// start empty.
TEST_F(FamilyAHandler, ConstructionBindsTheClassRecord) {
  EXPECT_EQ(b().record, 0x1FC338u);
  EXPECT_EQ(b().base.speech_table, 0x1B11C0u);
  const uint32_t other = resolve_handle(create(2, 58));
  ASSERT_NE(other, 0u);
  EXPECT_EQ(guest_ref<FamilyABody>(other).record, 0x1F6478u);
  EXPECT_EQ(guest_ref<FamilyABody>(other).base.speech_table, 0x1B16D8u);
  EXPECT_EQ(guest_ref<FamilyABody>(resolve_handle(create(2, 63))).base.speech_table, 0u);
}

// Every class slot's new entity takes its own record (0x48 into its descriptor) and its row's cue
// table: none for the five units and slots 57 and 56, slot 58 its own, the rest the shared one.
TEST_F(FamilyAHandler, EachClassSlotTakesItsRowsRecordAndCueTable) {
  struct Row {
    uint32_t slot, descriptor, cue_table;
  };
  const Row rows[] = {{63, 0x1EEDC0, 0},        {62, 0x1F0570, 0},        {61, 0x1F1D20, 0},
                      {60, 0x1F34D0, 0},        {59, 0x1F4C80, 0},        {58, 0x1F6430, 0x1B16D8},
                      {57, 0x1F7BE0, 0},        {56, 0x1F9390, 0},        {29, 0x1FAB40, 0x1B11C0},
                      {28, 0x1FC2F0, 0x1B11C0}, {27, 0x1FDAA0, 0x1B11C0}, {26, 0x1FF250, 0x1B11C0},
                      {0, 0x200A00, 0x1B11C0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    // Slot 28's entity is the fixture's own (a second one would land in its guarded pool).
    const uint32_t body = r.slot == 28 ? body_ : resolve_handle(create(2, r.slot));
    ASSERT_NE(body, 0u);
    EXPECT_EQ(guest_ref<FamilyABody>(body).record, r.descriptor + 0x48);
    EXPECT_EQ(guest_ref<FamilyABody>(body).base.speech_table, r.cue_table);
  }
}

// The steady states' requests by code: state 0 keeps a code below 3 for its phase routine in mode 2
// with a mount (a signed test), else leads to states 5, 4 or 10; state 1 refuses while busy, carrying
// or at the hit-point floor; state 2 leads to 8 or 9.
TEST_F(FamilyAHandler, SteadyStateRequestsByCode) {
  const uint32_t code = crt_calloc(1, 4);
  struct Case {
    int16_t state;
    uint32_t mode;
    bool mount;
    uint32_t flags, carried;
    float hit_points;
    uint32_t code;
    int16_t next;  // -1: no request
  };
  const Case cases[] = {
      {0, 2, true, 0, 0, 5, 0xFFFFFFFFu, -1}, {0, 2, true, 0, 0, 5, 3, 10}, {0, 0, false, 0, 0, 5, 1, 5},
      {0, 0, false, 0, 0, 5, 2, 4},           {0, 2, false, 0, 0, 5, 2, 4}, {0, 0, false, 0, 0, 5, 7, -1},
      {1, 0, false, 0, 0, 5, 0, 6},           {1, 0, false, 0, 0, 5, 2, 7}, {1, 0, false, 0, 0, 0, 0, -1},
      {1, 0, false, 0x40, 0, 5, 0, -1},       {1, 0, false, 0, 9, 5, 2, -1}, {2, 0, false, 0, 0, 5, 0, 8},
      {2, 0, false, 0, 0, 5, 2, 9},           {2, 0, false, 0, 0, 0, 2, -1},
  };
  // A request plays its sound from the record's first list (states 4, 6, 7 and 8) or its fifth
  // (states 5 and 9): the pick moves that list's cursor on.
  b().record = crt_calloc(1, sizeof(FamilyAClassRecord));
  ResourceHandleList* lists = guest_ref<FamilyAClassRecord>(b().record).load.sound_lists;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " mode " << c.mode << " code " << static_cast<int32_t>(c.code));
    for (uint32_t k = 0; k < 9; ++k) lists[k].cursor = 0;
    h().flags &= ~INSTANCE_STATE_PENDING;
    h().next_state = -1;
    b().base.mode = c.mode;
    b().weapon_mount = c.mount ? create(6, 1) : 0;
    b().base.flags = c.flags;
    b().base.notify_target = c.carried;
    b().base.hit_points = c.hit_points;
    b().mode2_request = 0x55;
    b().keep_nodes = 0;
    guest_write<uint32_t>(code, c.code);
    EXPECT_EQ(send(c.state, MSG_MODE_REQUEST, code), 1u);
    EXPECT_EQ(h().next_state, c.next);
    const bool kept = c.state == 0 && c.mode == 2 && c.mount && static_cast<int32_t>(c.code) < 3;
    EXPECT_EQ(b().mode2_request, kept ? c.code : 0x55u);
    EXPECT_EQ((b().base.flags & ENTITY_FLAG_PHASE_BOTH) != 0, kept);
    EXPECT_EQ(b().keep_nodes, c.next == 10 ? 1u : 0u);
    const bool first = c.next == 4 || c.next == 6 || c.next == 7 || c.next == 8, fifth = c.next == 5 || c.next == 9;
    for (uint32_t k = 0; k < 9; ++k)
      EXPECT_EQ(lists[k].cursor, (k == 0 && first) || (k == 4 && fifth) ? 1 : 0) << "list " << k;
  }
}

// A destroyed object gives back its weapons, effects, mount and sounds and loses its tick callback.
TEST_F(FamilyAHandler, DestroyReleasesItsObjects) {
  const uint32_t weapon = create(6, 1), effect = create(6, 1), mount = create(6, 1);
  b().weapons[6] = weapon;
  b().effects[2] = effect;
  b().weapon_mount = mount;
  h().tick = 0x1234;
  // Its three positional sounds are stopped and their words zeroed, so a second tear-down finds
  // nothing left (a handle naming no sound set stops nothing).
  b().sound_a = 0x001D0001;
  b().sound_b = 0x001D0002;
  b().sound_c = 0x001D0003;
  b().sound_c_playing = 1;
  EXPECT_EQ(send(DEFAULT_STATE, MSG_DESTROY), 1u);
  EXPECT_EQ(b().sound_a | b().sound_b | b().sound_c | b().sound_c_playing, 0u);
  for (uint32_t o : {weapon, effect, mount}) EXPECT_EQ(resolve_handle(o), 0u) << std::hex << o;
  EXPECT_EQ(b().weapons[6], 0u);
  EXPECT_EQ(b().effects[2], 0u);
  EXPECT_EQ(b().weapon_mount, 0u);
  EXPECT_EQ(h().tick, 0u);
}

// Stopping a sound empties its own word; only sound c's stop also ends its playing mark.
TEST_F(FamilyAHandler, StoppingASoundEndsOnlyItsOwnPlayingMark) {
  for (const FamilyASound which : {FamilyASound::a, FamilyASound::b}) {
    b().sound_a = b().sound_b = 0x02000010u;  // words outside the handle range: the stop skips them
    b().sound_c_playing = 1;
    family_a_stop_sound(body_, which);
    EXPECT_EQ(which == FamilyASound::a ? b().sound_a : b().sound_b, 0u);
    EXPECT_EQ(b().sound_c_playing, 1u);
  }
  b().sound_c = 0x02000020u;
  family_a_stop_sound(body_, FamilyASound::c);
  EXPECT_EQ(b().sound_c, 0u);
  EXPECT_EQ(b().sound_c_playing, 0u);
}

// Entering state 15 resets the view of the player the entity belongs to, and only when that player
// is one of the two in the player handle table: a handle equal to the word after the table (a third
// slot that does not exist) leaves the view alone.
TEST_F(FamilyAHandler, FinalStateResetsOnlyATabledPlayersView) {
  add_class(1, 6, 2048);
  const uint32_t other = create(1, 5);
  for (const uint32_t slot : {0u, 1u, 2u}) {
    SCOPED_TRACE(slot);
    const uint32_t player = create(1, 6);
    const uint32_t player_body = resolve_handle(player);
    ASSERT_NE(player_body, 0u);
    guest_write<uint32_t>(player_body + player_field::FILTER, 5);  // a camera mode the reset applies to
    CameraViewRecord& r = camera_record_at(player_body + player_field::VIEW);
    r.view = crt_calloc(1, 4096);
    r.mode = 3;
    r.pitch = 12.5f;
    for (uint32_t k = 0; k < 3; ++k) player_object_handle(k) = other;
    player_object_handle(slot) = player;
    b().base.player_object = player;
    h().next_state = -1;
    EXPECT_EQ(send(15, MSG_STATE_ENTER), 1u);
    EXPECT_EQ(h().next_state, 12);
    EXPECT_EQ(r.mode, slot < 2 ? 0u : 3u);
    EXPECT_EQ(r.pitch, slot < 2 ? 0.0f : 12.5f);
    player_object_handle(2) = 0;
  }
}

// Suspended, state 10 leaves what state 3 set up: a player's entity takes its model out of its
// player's table. State 11 only asks for state 0 and leaves the table as it is.
TEST_F(FamilyAHandler, SuspendedStateTenLeavesStateThreesModelTable) {
  b().base.model = 0x000C0123;
  b().base.flags = ENTITY_FLAG_PLAYER;
  player_object_handle(0) = player_;
  const uint32_t list = player_model_list(0);
  for (const auto& [state, kept] : {std::pair<int16_t, uint32_t>{10, 0u}, {11, 0x000C0123u}}) {
    SCOPED_TRACE(state);
    guest_write<uint32_t>(list + 4, 0x000C0123);
    h().next_state = -1;
    EXPECT_EQ(send(state, MSG_SUSPENDED), 1u);
    EXPECT_EQ(h().next_state, 0);
    EXPECT_EQ(guest_read<uint32_t>(list + 4), kept);
  }
  guest_write<uint32_t>(list + 4, 0);
}
