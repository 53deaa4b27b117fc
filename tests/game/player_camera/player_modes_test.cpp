// The pad-mapping mode routines (the family's members, the combination mode), target selection,
// the level-bounds limiters, the controller's tick and class registration, and the respawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/world_objects/world_object_bodies.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/support/flat_terrain.h"

namespace {

constexpr uint32_t ENTITY_SLOT = 28, ENTITY_BODY_SIZE = 0x300;
constexpr uint32_t START_BODY_SIZE = 0x100;

struct Message {
  uint32_t target, id, word, sender;
};
std::vector<Message> g_messages;
DamagePayload g_damage{};  // the payload of the last damage message, whole
uint32_t g_locks = 0, g_class_block = 0;
// The status display's warning line (element class 27) and where its two show flags lie.
constexpr uint32_t WARNING_LINE_CLASS = 27, WARNING_LINE_BODY = 0x70, WARNING_FLAGS_AT = 0x68;
constexpr uint32_t UNWRITTEN = 0xA5A5A5A5u;
EntityInitRecord g_init{};
uint32_t g_spawn_model = 0;  // the model instance a new entity of group 2 gets (0: none)
bool g_status_bars = false;  // a new status screen gets a target status bar, shown

uint32_t note(uint32_t header, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t target = guest_read<uint32_t>(header);
  g_messages.push_back({target, m.id, data && m.length >= 4 ? guest_read<uint32_t>(data) : 0, m.sender});
  if (m.id == MSG_DAMAGE && m.length == sizeof(DamagePayload)) g_damage = guest_read<DamagePayload>(data);
  if (m.id == MSG_INIT && g_status_bars && handle_group(target) == SCREEN_GROUP &&
      handle_class(target) == STATUS_SCREEN_CLASS) {
    GuestStackFrame frame;
    const uint32_t none = frame.alloc(4);
    guest_ref<PlayerHudBody>(body).elem_c8 = create_object(ELEMENT_GROUP, PANEL_CLASS, none, 4);
  }
  if (m.id == MSG_INIT && handle_group(target) == 2) {
    guest_write<uint32_t>(body + ENTITY_CLASS, g_class_block);
    guest_write<uint32_t>(body + ENTITY_MODEL, g_spawn_model);
    if (m.length == sizeof(EntityInitRecord)) g_init = guest_read<EntityInitRecord>(data);
  }
  return 1;
}

struct Player {
  uint32_t handle, entity_handle, pad;
  uint32_t body() const { return controller_body(handle); }
  uint32_t entity() const { return resolve_handle(entity_handle); }
  float& in(uint32_t offset) const { return guest_ref<float>(entity() + offset); }
  float& pad_f(uint32_t offset) const { return guest_ref<float>(pad + offset); }
};

class PlayerModesTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_spawn_model = 0;
    clear_handle_cache();
    g_messages.clear();
    invert_a_option() = 0;
    game_flags_clear();
    player_commands_reset();
    handler_ = dispatch_register_synthetic(&guest_adapter<&note, guest_conv_cdecl>, "note_modes");
    camera_test::add_class(1, 0, sizeof(CameraController), handler_);
    camera_test::add_class(ENTITY_GROUP, ENTITY_SLOT, ENTITY_BODY_SIZE, handler_);
    camera_test::add_class(ELEMENT_GROUP, PANEL_CLASS, 64, handler_);
    camera_test::add_class(SCREEN_GROUP, MODE3_SCREEN_CLASS, 64, handler_);
    camera_test::add_class(SCREEN_GROUP, STATUS_SCREEN_CLASS, sizeof(PlayerHudBody), handler_);
    camera_test::add_class(ELEMENT_GROUP, WARNING_LINE_CLASS, WARNING_LINE_BODY, handler_);
    camera_test::add_class(WORLD_GROUP, WORLD_START_CLASS, START_BODY_SIZE, handler_);
    g_locks = player_control_block();
    std::memset(g2h(g_locks), 0, 48);
    g_class_block = crt_calloc(1, 0x100);
    const uint32_t values = crt_calloc(4, 4);
    for (int i = 0; i < 3; ++i) guest_write<float>(values + 4 * i, (i + 1) * 4.0f);
    guest_write<int32_t>(values + 12, 1);  // a look-direction history of one entry
    guest_write<uint32_t>(g_class_block + CLASS_HISTORY_WINDOW, values + 12);
    guest_write<uint32_t>(g_class_block + CLASS_FOLLOW_OFFSET_A, values);
    guest_write<uint32_t>(g_class_block + CLASS_FOLLOW_OFFSET_B, values + 4);
    guest_write<uint32_t>(g_class_block + CLASS_FOLLOW_OFFSET_C, values + 8);
    // The scene trees a respawn's ray casts walk, fresh for each test (a tree of an earlier test
    // would be read from this test's guest memory).
    scene_state_reset();
    init_scene_objects();
    // No terrain object: the height of no terrain.
    guest_write<float>(FLOAT_MINUS_ONE_ADDR, -1.0f);
    std::memset(g2h(PAD_RECORDS_ADDR), 0, 4 * PAD_RECORD_STRIDE);
    player_handle(0) = player_handle(1) = 0;
    player_count() = 0;
    camera_class_statics_reset();
    game_clock_ms() = 20000;
    p_[0] = make_player(0, 0);
    p_[1] = make_player(1, 6);  // a raised port: pad 2
  }
  // A status display whose warning line's two show flags the limiters write; both start unwritten.
  uint32_t make_display() {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    const uint32_t display = create_object(SCREEN_GROUP, STATUS_SCREEN_CLASS, data, 4);
    warning_ = create_object(ELEMENT_GROUP, WARNING_LINE_CLASS, data, 4);
    guest_ref<PlayerHudBody>(resolve_handle(display)).elem_c27 = warning_;
    unwrite_flags();
    return display;
  }
  uint32_t& warning_flag(uint32_t i) { return guest_ref<uint32_t>(resolve_handle(warning_) + WARNING_FLAGS_AT + 4 * i); }
  void unwrite_flags() { warning_flag(0) = warning_flag(1) = UNWRITTEN; }
  uint32_t warning_ = 0;
  Player make_player(uint32_t index, uint32_t port) {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    Player p{};
    p.handle = create_object(1, 0, data, 4);
    p.entity_handle = create_object(ENTITY_GROUP, ENTITY_SLOT, data, 4);
    controller_at(p.body()).entity = p.entity_handle;
    controller_at(p.body()).port = port;
    controller_at(p.body()).mode_code = 1;
    controller_at(p.body()).spawn_class = ENTITY_SLOT;
    p.in(0x174) = 100.0f;  // hit points
    p.in(0x178) = 1.0f;    // the analog input's gate
    guest_write<uint32_t>(p.entity() + 0x18C, p.handle);
    p.pad = pad_record(controller_pad_index(port));
    player_handle(index) = p.handle;
    player_count() = player_count() + 1;
    return p;
  }
  static void set_lock(uint32_t word, uint32_t value) { guest_write<uint32_t>(g_locks + 4 * word, value); }
  // The entity class's starting hit points and ground clearance.
  static void class_values(float hit_points, float clearance) {
    const uint32_t values = crt_calloc(2, 4);
    guest_write<float>(values, hit_points);
    guest_write<float>(values + 4, clearance);
    guest_write<uint32_t>(g_class_block + 0x00, values);
    guest_write<uint32_t>(g_class_block + 0x30, values + 4);
  }
  static size_t count(uint32_t id, uint32_t word) {
    size_t n = 0;
    for (const Message& m : g_messages) n += m.id == id && m.word == word;
    return n;
  }
  uint32_t handler_ = 0;
  Player p_[2];
};

// ---------------------------------------------------------------- the family

using ModeRoutine = void (*)(uint32_t);
struct Member {
  const char* name;
  ModeRoutine run;
  bool hit_point_check, hold_switch, selects, falls;
};
const Member MEMBERS[] = {
    {"basic_bound", &camera_mode_basic_bound, true, false, false, true},
    {"basic", &camera_mode_basic, true, false, true, false},
    {"hold_bound", &camera_mode_hold_bound, false, true, false, true},
    {"hold", &camera_mode_hold, false, true, true, false},
};

TEST_F(PlayerModesTest, FamilyMembersMapThePadByTheirTableRow) {
  for (const Member& m : MEMBERS) {
    SCOPED_TRACE(m.name);
    const Player& p = p_[0];
    controller_at(p.body()).hold_latch = 0;
    p.pad_f(0x08) = -0.5f;
    p.pad_f(0x00) = 0.4f;
    p.pad_f(0x30) = 0.75f;
    p.pad_f(0x28) = 0.25f;
    p.in(0x20) = 9.0f;
    p.in(0x28) = 9.0f;
    guest_write<uint32_t>(p.entity() + ENTITY_FLAGS, 0x08);  // target selection clears it
    m.run(p.handle);
    EXPECT_FLOAT_EQ(p.in(0x60), 0.16f);
    EXPECT_FLOAT_EQ(p.in(0x24), 0.5f);
    if (m.hold_switch) {
      EXPECT_FLOAT_EQ(p.in(0x28), 0.25f);  // the negated signed square of -0.5
    } else {
      EXPECT_FLOAT_EQ(p.in(0x20), -0.25f);
    }
    EXPECT_EQ(guest_read<uint32_t>(p.entity() + ENTITY_FLAGS) & 0x08, m.selects ? 0u : 0x08u);

    // Each lock word alone gives its own axis the rest value and leaves the others: 8 the pair,
    // 10 the turn, 11 the stick's y (the hold switch's free case negates the rest value, the
    // option undoes it).
    for (const uint32_t w : {8u, 10u, 11u}) {
      SCOPED_TRACE(w);
      set_lock(w, 1);
      invert_a_option() = w == 11 ? 1 : 0;
      m.run(p.handle);
      EXPECT_FLOAT_EQ(p.in(0x60), w == 10 ? 0.0f : 0.16f);
      EXPECT_FLOAT_EQ(p.in(0x24), w == 8 ? 0.0f : 0.5f);
      const float y = m.hold_switch ? p.in(0x28) : p.in(0x20);
      EXPECT_FLOAT_EQ(y, w == 11 ? 0.0f : (m.hold_switch ? 0.25f : -0.25f));
      if (w == 11) {
        EXPECT_EQ(std::signbit(y), false);
      }
      set_lock(w, 0);
    }
    invert_a_option() = 0;
    // Lock word 9 rests the analog input; the turn's lock word 10 leaves it.
    p.pad_f(0x3C) = 0.3f;
    for (const uint32_t w : {9u, 10u}) {
      set_lock(w, 1);
      m.run(p.handle);
      EXPECT_FLOAT_EQ(p.in(0x2C), w == 9 ? 0.0f : 0.3f) << w;
      set_lock(w, 0);
    }
    p.pad_f(0x3C) = 0.0f;

    // Without hit points the checking members write nothing.
    p.in(0x174) = 0.0f;
    p.in(0x60) = 7.0f;
    m.run(p.handle);
    EXPECT_FLOAT_EQ(p.in(0x60), m.hit_point_check ? 7.0f : 0.16f);
    p.in(0x174) = 100.0f;
    std::memset(g2h(p.pad), 0, PAD_RECORD_STRIDE);
  }
}

TEST_F(PlayerModesTest, ARaisedPortReadsItsOwnPad) {
  // Player 2's port word is 6 (a level with a world): the routines read pad 2, never past the four.
  guest_write<float>(pad_record(2) + 0x00, 0.5f);
  for (const Member& m : MEMBERS) {
    p_[1].in(0x60) = 9.0f;
    m.run(p_[1].handle);
    EXPECT_FLOAT_EQ(p_[1].in(0x60), 0.25f) << m.name;
  }
  camera_mode_combo(p_[1].handle);
  EXPECT_FLOAT_EQ(p_[1].in(0x60), 0.25f);
}

TEST_F(PlayerModesTest, TheHoldLatchFollowsTheAnalogInputAndIsKeptPerPlayer) {
  const Player& p = p_[0];
  for (const Member& m : MEMBERS) {
    SCOPED_TRACE(m.name);
    controller_at(p.body()).hold_latch = 0;
    p.in(0x20) = 0.0f;
    // Pressed with the vertical stick off rest: no latch, +0x28 untouched (basic members).
    p.pad_f(0x3C) = 0.6f;
    p.pad_f(0x08) = 0.5f;
    if (!m.hold_switch) {
      m.run(p.handle);
      EXPECT_EQ(controller_at(p.body()).hold_latch, 0u);
      EXPECT_EQ(p.in(0x28), 0.0f);  // what the command input left there
      EXPECT_FLOAT_EQ(p.in(0x2C), 0.6f);
    }
    // At rest it latches and +0x28 follows the analog value, also once the stick moves again.
    p.pad_f(0x08) = 0.0f;
    p.in(0x20) = 0.0f;
    m.run(p.handle);
    EXPECT_EQ(controller_at(p.body()).hold_latch, 1u);
    EXPECT_FLOAT_EQ(p.in(0x28), 0.6f);
    EXPECT_EQ(controller_at(p_[1].body()).hold_latch, 0u);  // the other player's latch is its own
    p.pad_f(0x08) = 0.5f;
    m.run(p.handle);
    EXPECT_EQ(controller_at(p.body()).hold_latch, 1u);
    EXPECT_FLOAT_EQ(p.in(0x28), 0.6f);
    if (m.hold_switch) {
      EXPECT_FLOAT_EQ(p.in(0x20), 0.25f);  // the latched hold switch drives +0x20
    }
    // Released: the latch drops and +0x2C rests.
    p.pad_f(0x3C) = 0.0f;
    m.run(p.handle);
    EXPECT_EQ(controller_at(p.body()).hold_latch, 0u);
    EXPECT_EQ(p.in(0x2C), 0.0f);
    // A closed gate clears both inputs and the latch whatever the pad shows.
    controller_at(p.body()).hold_latch = 1;
    p.pad_f(0x3C) = 0.6f;
    p.in(0x178) = 0.0f;
    m.run(p.handle);
    EXPECT_EQ(controller_at(p.body()).hold_latch, 0u);
    EXPECT_EQ(p.in(0x28), 0.0f);
    EXPECT_EQ(p.in(0x2C), 0.0f);
    p.in(0x178) = 1.0f;
    std::memset(g2h(p.pad), 0, PAD_RECORD_STRIDE);
  }
}

TEST_F(PlayerModesTest, TheFallRequestGoesOutAtTheBoundUnderItsModeCodeOnly) {
  const Player& p = p_[0];
  camera_class_statics().bounds_box[1] = -100.0f;
  const float bound = -100.0f + AIM_TUNING.fall_margin;
  for (const Member& m : MEMBERS) {
    SCOPED_TRACE(m.name);
    const struct {
      float y;
      uint32_t mode_code;
      bool sent;
    } cases[] = {{bound, 1, m.falls}, {bound + 1.0f, 1, false}, {bound - 5.0f, 3, false}};
    for (const auto& c : cases) {
      g_messages.clear();
      guest_write<float>(p.entity() + 0x0C, c.y);
      controller_at(p.body()).mode_code = c.mode_code;
      m.run(p.handle);
      EXPECT_EQ(count(MSG_MODE_REQUEST, 2), c.sent ? 1u : 0u) << c.y;
    }
  }
}

// ---------------------------------------------------------------- the combination mode

TEST_F(PlayerModesTest, TheCombinationLatchesOnceAndSuspendsTheBoundsLimiters) {
  const Player& p = p_[0];
  camera_class_statics().bounds_margin = 10.0f;
  controller_at(p.body()).view.draw_object_b = make_display();
  guest_write<uint32_t>(p.entity() + ENTITY_FLAGS, 0x8000);
  p.in(0x54) = 2.0f;
  p.pad_f(0x08) = -0.9f;  // negated signed square 0.81
  p.pad_f(0x28) = 0.8f;
  p.pad_f(0x30) = 0.9f;
  invert_a_option() = 1;
  // A pair value exactly at the threshold makes no combination.
  p.pad_f(0x28) = COMBO_THRESHOLD;
  camera_mode_combo(p.handle);
  EXPECT_EQ(controller_at(p.body()).combo_latch, 0u);
  EXPECT_EQ(p.in(0x54), 2.0f);
  p.pad_f(0x28) = 0.8f;
  camera_mode_combo(p.handle);
  EXPECT_EQ(p.in(0x20), 1.0f);
  EXPECT_FLOAT_EQ(p.in(0x64), -0.81f);  // the invert option
  EXPECT_FLOAT_EQ(p.in(0x68), 0.9f - 0.8f);
  EXPECT_EQ(controller_at(p.body()).combo_latch, 1u);
  EXPECT_EQ(p.in(0x54), 2.0f * COMBO_FACTOR);
  EXPECT_TRUE(guest_read<uint32_t>(p.entity() + ENTITY_FLAGS) & ENTITY_COMBO_MARK);
  // The latching step still ran both limiters.
  EXPECT_NE(warning_flag(0), UNWRITTEN);
  EXPECT_NE(warning_flag(1), UNWRITTEN);
  unwrite_flags();
  camera_mode_combo(p.handle);
  EXPECT_EQ(warning_flag(0), UNWRITTEN);  // held: suspended
  EXPECT_EQ(warning_flag(1), UNWRITTEN);
  EXPECT_EQ(p.in(0x54), 2.0f * COMBO_FACTOR);
  // An analog value exactly at the press threshold is no press: the pair's own difference is kept.
  p.pad_f(0x3C) = AIM_TUNING.press_threshold;
  camera_mode_combo(p.handle);
  EXPECT_FLOAT_EQ(p.in(0x68), 0.9f - 0.8f);
  // The analog press digitises the pair.
  p.pad_f(0x3C) = 0.5f;
  camera_mode_combo(p.handle);
  EXPECT_EQ(p.in(0x68), 0.0f);
  p.pad_f(0x28) = 0.0f;  // the combination breaks
  camera_mode_combo(p.handle);
  EXPECT_EQ(p.in(0x68), 1.0f);
  EXPECT_EQ(controller_at(p.body()).combo_latch, 0u);
  // A locked pair stays at rest, digitised or not.
  set_lock(8, 1);
  camera_mode_combo(p.handle);
  EXPECT_EQ(p.in(0x68), 0.0f);
  set_lock(8, 0);
  // With the mark still on the entity a new combination does not latch.
  p.pad_f(0x28) = 0.8f;
  camera_mode_combo(p.handle);
  EXPECT_EQ(controller_at(p.body()).combo_latch, 0u);
  EXPECT_EQ(p.in(0x54), 2.0f * COMBO_FACTOR);
  // The analog value passes only through an open gate (above rest).
  p.pad_f(0x3C) = 0.5f;
  for (const float gate : {1.0f, 0.0f}) {
    p.in(0x178) = gate;
    camera_mode_combo(p.handle);
    EXPECT_FLOAT_EQ(p.in(0x2C), gate > 0.0f ? 0.5f : 0.0f) << gate;
  }
  p.in(0x178) = 1.0f;
}

// ---------------------------------------------------------------- target selection

TEST_F(PlayerModesTest, TargetSelectionStepsEveryTwoHundredMillisecondsAndCutsTheList) {
  const Player& p = p_[0];
  const uint32_t e = p.entity();
  uint32_t& flags = guest_ref<uint32_t>(e + ENTITY_FLAGS);
  // Locked: only the command bits change.
  set_lock(1, 1);
  flags = 0x14 | 0x18;
  guest_write<uint32_t>(p.pad + 0x104, 1);
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(flags, 0x14u);
  flags = 0x18;
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(flags, 0u);
  set_lock(1, 0);
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(flags, 0x18u);
  guest_write<uint32_t>(p.pad + 0x104, 0);

  // A selection step adds a further lock: the entity holds a primary lock on a live enemy and one
  // more enemy stands 5 ahead of it, in a level that projects nothing (so the fixed cone serves).
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t primary = create_object(ENTITY_GROUP, ENTITY_SLOT, data, 4);
  const uint32_t further = create_object(ENTITY_GROUP, ENTITY_SLOT, data, 4);
  guest_ref<EntityBase>(resolve_handle(further)).position = {0, 0, 5};
  guest_ref<EntityBase>(e).orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  guest_ref<EntityBase>(e).secondary_supply = 10.0f;  // the lock budget
  guest_ref<EntityBase>(e).secondary_count_max = 4;
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, 2);
  guest_write<uint32_t>(TARGET_LIST_PLUS_ADDR, primary);
  guest_write<uint32_t>(TARGET_LIST_PLUS_ADDR + 4, further);
  guest_write<float>(FURTHER_LOCK_RANGE_SQ_ADDR, 100.0f);
  guest_write<float>(FURTHER_LOCK_NEAR_SQ_ADDR, 50.0f);  // near enough to need no line of sight
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 1.0);
  level_set_has_world(1);
  EntityLinkRecord& link = guest_ref<EntityBase>(e).link;
  const auto one_lock = [&] {
    link.entries[0] = primary;
    link.entries[1] = 0;
    link.count = 1;
  };
  controller_at(p.body()).select_ready_time = 0;
  p.pad_f(0x44) = 0.7f;
  std::vector<uint32_t> steps;
  for (int i = 0; i < 10; ++i, game_clock_ms() += 33) {
    one_lock();
    target_select_input(p.handle, p.body(), 0, e);
    if (link.count == 2 && link.entries[1] == further) steps.push_back(static_cast<uint32_t>(game_clock_ms()));
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{20000, 20231}));  // the first at once, then at ready time or later
  // The clear press cuts the list and holds off the selection step of the same call.
  guest_write<uint32_t>(p.pad + 0xA4, 1);
  one_lock();
  guest_write<int16_t>(e + 0x1A4, 3);
  game_clock_ms() += 1000;
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(guest_read<int16_t>(e + 0x1A4), 1);
  level_set_has_world(0);
  guest_write<uint32_t>(p.pad + 0xA4, 0);
  // Several units with every input at rest fall back to the first.
  p.pad_f(0x44) = 0.0f;
  guest_write<int16_t>(e + 0x1A4, 2);
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(guest_read<int16_t>(e + 0x1A4), 1);
  // One unit at rest is left as it is: the words after its handle keep what they hold.
  for (uint32_t k = 0; k < 3; ++k) guest_write<uint32_t>(e + 0x1AC + 4 * k, 0x5A0 + k);
  target_select_input(p.handle, p.body(), 0, e);
  EXPECT_EQ(guest_read<int16_t>(e + 0x1A4), 1);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(guest_read<uint32_t>(e + 0x1AC + 4 * k), 0x5A0 + k) << k;
}

// ---------------------------------------------------------------- bounds

TEST_F(PlayerModesTest, BoundsLimitersActOnlyInTheBandAndLightTheDisplay) {
  CameraClassStatics& s = camera_class_statics();
  s.bounds_margin = 10.0f;
  // A box with a different extent on each axis, so that a face read from the wrong axis shows.
  const float box[6] = {-100.0f, -60.0f, -140.0f, 100.0f, 90.0f, 120.0f};
  for (int i = 0; i < 6; ++i) s.bounds_box[i] = box[i];
  const Player& p = p_[0];
  const uint32_t e = p.entity();
  controller_at(p.body()).view.draw_object_b = make_display();
  guest_write<uint32_t>(e + ENTITY_FLAGS, 0x8000);
  const auto place = [&](float x, float y, float z, float fx, float fy, float fz) {
    guest_write<Vec3>(e + 0x08, Vec3{x, y, z});
    guest_write<float>(e + 0x38, fx);
    guest_write<float>(e + 0x44, fy);
    guest_write<float>(e + 0x50, fz);
  };
  const float hi = BOUNDS_TUNING.enter_high, lo = BOUNDS_TUNING.enter_low;
  const float rev = BOUNDS_TUNING.reverse_threshold, press = AIM_TUNING.press_threshold;
  const struct {
    const char* what;
    Vec3 at, forward;
    float drive, turn;
    uint32_t zones;
    float drive_after, turn_after;
    uint32_t display;
  } cases[] = {
      {"centre", {0, 0, 0}, {1, 0, 0}, 0.5f, 0.3f, 0, 0.5f, 0.3f, 0},
      {"high-x band facing out", {95, 0, 0}, {0.9f, 0, 0.2f}, 0.5f, 0.0f, 0x2, 0.5f, -0.5f, 1},
      {"beyond high x, F.z not positive", {101, 0, 0}, {0.9f, 0, 0}, 0.5f, 0.0f, 0x2, 0.5f, 1.0f, 1},
      {"reversing in the low-z band", {0, 0, -135}, {0, 0, 0.5f}, -0.5f, 0.2f, 0, 0.0f, 0.2f, 1},
      {"reversing at a z outside the low-z band", {0, 0, -55}, {0, 0, 0.5f}, -0.5f, 0.2f, 0, -0.5f, 0.2f, 0},
      // A drive exactly at the reverse threshold is no reverse: it is kept in the band.
      {"driving at the reverse threshold in the low-z band", {0, 0, -135}, {0, 0, 0.5f}, rev, 0.2f, 0, rev, 0.2f, 0},
      {"reversing in the high-z band", {0, 0, 115}, {0, 0, -0.5f}, -0.5f, 0.2f, 0, 0.0f, 0.2f, 1},
      {"reversing at a z outside the high-z band", {0, 0, 50}, {0, 0, -0.5f}, -0.5f, 0.2f, 0, -0.5f, 0.2f, 0},
      {"low-x band facing out: turned by its depth", {-95, 0, 0}, {-0.9f, 0, 0.2f}, 0.5f, 0.0f, 0x1, 0.5f, 0.5f, 1},
      {"reversing on the inner edge of the low-x band", {-90, 0, 0}, {0.5f, 0, 0}, -0.5f, 0.2f, 0, 0.0f, 0.2f, 1},
      {"reversing on the inner edge of the high-x band", {90, 0, 0}, {-0.5f, 0, 0}, -0.5f, 0.2f, 0, 0.0f, 0.2f, 1},
      // Inside the low-y face's band but not the low-x one: the x test reads the x face.
      {"reversing at an x outside the low-x band", {-70, 0, 0}, {0.5f, 0, 0}, -0.5f, 0.2f, 0, -0.5f, 0.2f, 0},
      {"reversing in the high-x band facing along z", {95, 0, 0}, {0, 0, 1}, -0.5f, 0.2f, 0, -0.5f, 0.2f, 0},
      {"entering on the inner edge of the high-x band", {90, 0, 0}, {0.9f, 0, 0}, 0.5f, 0.25f, 0x2, 0.5f, 0.25f, 1},
      // Facing out between the x faces' bands and the y faces' ones (y -60 and 90): no x zone.
      {"facing out at an x outside the high-x band", {85, 0, 0}, {0.9f, 0, 0.2f}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
      {"facing out at an x outside the low-x band", {-70, 0, 0}, {-0.9f, 0, 0.2f}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
      // The z faces: 5 deep in the low-z band facing out with F.x positive turns away by the
      // depth; beyond it with F.x negative turns fully the other way; the same on the high-z face.
      {"low-z band facing out", {0, 0, -135}, {0.2f, 0, -0.9f}, 0.5f, 0.0f, 0x4, 0.5f, -0.5f, 1},
      {"beyond low z, F.x negative", {0, 0, -141}, {-0.2f, 0, -0.9f}, 0.5f, 0.0f, 0x4, 0.5f, 1.0f, 1},
      {"high-z band facing out", {0, 0, 115}, {0.2f, 0, 0.9f}, 0.5f, 0.0f, 0x8, 0.5f, 0.5f, 1},
      {"beyond high z, F.x negative", {0, 0, 121}, {-0.2f, 0, 0.9f}, 0.5f, 0.0f, 0x8, 0.5f, -1.0f, 1},
      // Facing a face square on: the other axis's component is exactly 0, which is no turn away,
      // so each zone steers the turn fully toward the positive side.
      {"beyond low x facing it square on", {-101, 0, 0}, {-1, 0, 0}, 0.5f, 0.0f, 0x1, 0.5f, 1.0f, 1},
      {"beyond low z facing it square on", {0, 0, -141}, {0, 0, -1}, 0.5f, 0.0f, 0x4, 0.5f, 1.0f, 1},
      {"beyond high z facing it square on", {0, 0, 121}, {0, 0, 1}, 0.5f, 0.0f, 0x8, 0.5f, 1.0f, 1},
      // Facing out exactly at a face's enter value is not yet facing out: no zone is entered.
      {"high-x band at the enter value", {95, 0, 0}, {hi, 0, 0.9f}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
      {"low-x band at the enter value", {-95, 0, 0}, {lo, 0, 0.2f}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
      {"low-z band at the enter value", {0, 0, -135}, {0.2f, 0, lo}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
      {"high-z band at the enter value", {0, 0, 115}, {0.2f, 0, hi}, 0.5f, 0.0f, 0, 0.5f, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller_at(p.body()).bounds_zone_flags = 0;
    place(c.at.x, c.at.y, c.at.z, c.forward.x, c.forward.y, c.forward.z);
    p.in(0x20) = c.drive;
    p.in(0x60) = c.turn;
    unwrite_flags();
    bounds_limit_inputs(p.handle, p.body(), e);
    EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, c.zones);
    EXPECT_FLOAT_EQ(p.in(0x20), c.drive_after);
    EXPECT_FLOAT_EQ(p.in(0x60), c.turn_after);
    EXPECT_EQ(warning_flag(0), c.display);
    EXPECT_EQ(warning_flag(1), UNWRITTEN);
  }
  // The climb input: a climb is cancelled only in the ceiling's band (y 80 and up), a descent only
  // in the floor's band (y -50 and down); the box's y faces differ from its z faces (-140, 120),
  // so a face read from the wrong axis shows. A descent exactly at the reverse threshold is no
  // descent, and a climb exactly at the press threshold no climb: both are kept.
  const struct {
    float y, vertical, vertical_after;
    uint32_t display;
  } climbs[] = {
      {85.0f, 0.5f, 0.0f, 1},    {75.0f, 0.5f, 0.5f, 0},  {85.0f, -0.5f, -0.5f, 0}, {-55.0f, -0.5f, 0.0f, 1},
      {-45.0f, -0.5f, -0.5f, 0}, {-55.0f, 0.5f, 0.5f, 0}, {-55.0f, rev, rev, 0},    {85.0f, press, press, 0},
  };
  for (const auto& c : climbs) {
    SCOPED_TRACE(c.y);
    SCOPED_TRACE(c.vertical);
    controller_at(p.body()).bounds_zone_flags = 0;
    place(0, c.y, 0, 0, 0, 1);
    p.in(0x20) = 0.5f;
    p.in(0x28) = c.vertical;
    unwrite_flags();
    bounds_limit_inputs(p.handle, p.body(), e);
    EXPECT_FLOAT_EQ(p.in(0x28), c.vertical_after);
    EXPECT_EQ(warning_flag(0), c.display);
  }
  p.in(0x28) = 0.0f;
  // The high-x bit stays while the entity turns partly away, and drops once F.x falls below.
  controller_at(p.body()).bounds_zone_flags = 0x2;
  place(50, 0, 0, 0.05f, 0, 0.9f);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0x2u);
  place(50, 0, 0, -0.05f, 0, 0.9f);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0u);
  // Each side's bit stays while the component is exactly at its stay value.
  controller_at(p.body()).bounds_zone_flags = 0x2;
  place(50, 0, 0, BOUNDS_TUNING.stay_high, 0, 0.9f);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0x2u);
  controller_at(p.body()).bounds_zone_flags = 0x1;
  place(-50, 0, 0, BOUNDS_TUNING.stay_low, 0, 0.9f);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0x1u);
  controller_at(p.body()).bounds_zone_flags = 0x8;
  place(0, 0, 50, 0.9f, 0, BOUNDS_TUNING.stay_high);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0x8u);
  controller_at(p.body()).bounds_zone_flags = 0x4;
  place(0, 0, -50, 0.1f, 0, BOUNDS_TUNING.stay_low);
  bounds_limit_inputs(p.handle, p.body(), e);
  EXPECT_EQ(controller_at(p.body()).bounds_zone_flags, 0x4u);

  // Pitch: beyond the ceiling -1, beyond the floor 1 with +0x2C clamped; nothing without a margin.
  place(0, 91, 0, 0, 0.5f, 0.5f);
  p.in(0x2C) = 5.0f;
  bounds_limit_pitch(e);
  EXPECT_EQ(p.in(0x64), -1.0f);
  EXPECT_EQ(p.in(0x2C), 5.0f);
  place(0, -61, 0, 0, -0.5f, 0.5f);
  bounds_limit_pitch(e);
  EXPECT_EQ(p.in(0x64), 1.0f);
  EXPECT_EQ(p.in(0x2C), BOUNDS_TUNING.input_2c_limit);
  // Inside the band the push grows with the depth: 3 from the ceiling (depth 0.7) pushes down,
  // 4 from the floor (depth 0.6) pushes up.
  place(0, 87, 0, 0, 0.5f, 0.5f);
  p.in(0x64) = 0.0f;
  unwrite_flags();
  bounds_limit_pitch(e);
  EXPECT_FLOAT_EQ(p.in(0x64), BOUNDS_TUNING.steer_low_factor * 0.7f);
  EXPECT_EQ(warning_flag(1), 1u);  // the ceiling's band lights the pitch entry, not the inputs'
  EXPECT_EQ(warning_flag(0), UNWRITTEN);
  place(0, -56, 0, 0, -0.5f, 0.5f);
  p.in(0x64) = 0.0f;
  bounds_limit_pitch(e);
  EXPECT_FLOAT_EQ(p.in(0x64), BOUNDS_TUNING.steer_high_factor * 0.6f);
  // In either band but heading away from its face (F.y not below rest in the floor's band, not
  // above the entering value in the ceiling's): the pitch is left alone and the display is dark.
  const struct { float y, fy; } away[] = {{-56.0f, 0.5f}, {87.0f, BOUNDS_TUNING.enter_high}};
  for (const auto& a : away) {
    SCOPED_TRACE(a.y);
    place(0, a.y, 0, 0, a.fy, 0.5f);
    p.in(0x64) = 0.25f;
    unwrite_flags();
    bounds_limit_pitch(e);
    EXPECT_EQ(p.in(0x64), 0.25f);
    EXPECT_EQ(warning_flag(1), 0u);
  }
  // On the inner edge of the floor's band (y -50) the entity is in the band: at depth 0 a
  // downward pitch is lifted to 0, and the display is lit.
  place(0, -50, 0, 0, -0.5f, 0.5f);
  p.in(0x64) = -0.25f;
  unwrite_flags();
  bounds_limit_pitch(e);
  EXPECT_EQ(p.in(0x64), 0.0f);
  EXPECT_EQ(warning_flag(1), 1u);
  // A margin of none, or one no more than the press threshold, turns both limiters off: even
  // beyond the floor the pitch is kept and neither entry is written.
  for (const float margin : {0.0f, AIM_TUNING.press_threshold}) {
    SCOPED_TRACE(margin);
    s.bounds_margin = margin;
    place(0, -61, 0, 0, -0.5f, 0.5f);
    unwrite_flags();
    p.in(0x64) = 0.25f;
    bounds_limit_pitch(e);
    bounds_limit_inputs(p.handle, p.body(), e);
    EXPECT_EQ(p.in(0x64), 0.25f);
    EXPECT_EQ(warning_flag(0), UNWRITTEN);
    EXPECT_EQ(warning_flag(1), UNWRITTEN);
  }
}

// ---------------------------------------------------------------- the class and its tick

TEST_F(PlayerModesTest, TheClassStaticsResetPutsEveryFaceOfTheBoxBackAndDropsTheMargin) {
  CameraClassStatics& s = camera_class_statics();
  for (int i = 0; i < 6; ++i) s.bounds_box[i] = 7.0f + static_cast<float>(i);
  s.bounds_margin = 3.0f;
  camera_class_statics_reset();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.bounds_box[i], i < 3 ? -CAMERA_BOUNDS_EXTENT : CAMERA_BOUNDS_EXTENT) << i;
  EXPECT_EQ(s.bounds_margin, 0.0f);
}

TEST_F(PlayerModesTest, TheClassRegistersItsDescriptorInGroupOneSlotZero) {
  const uint32_t reg = group_registry_storage(1);
  std::memset(g2h(reg), 0, sizeof(ClassRegistry));
  camera_class_register(reg);
  const uint32_t desc = guest_ref<ClassRegistry>(reg).classes[0];
  ASSERT_NE(desc, 0u);
  EXPECT_EQ(desc, class_descriptor_storage(1, 0));  // its own storage, not a neighbour's
  const ClassDescriptor d = guest_read<ClassDescriptor>(desc);
  EXPECT_EQ(d.body_size, 1036u);
  EXPECT_EQ(d.data_version, 3);
  EXPECT_EQ(d.class_flags, 1u);
  EXPECT_EQ(d.handler, camera_handle_message_routine_word());
  EXPECT_NE(d.stream_load, 0u);
  EXPECT_NE(d.class_load, 0u);
}

// The class load makes the two sound lists afresh: the locked-control sounds in the first, the
// link sounds (the ones the tick picks from) in the second; the unload frees them.
TEST_F(PlayerModesTest, TheClassLoadFillsTheLockedControlListAndThenTheLinkList) {
  player_camera_state().sounds.lists = 0;
  camera_class_load();
  const uint32_t lists = player_camera_state().sounds.lists;
  ASSERT_NE(lists, 0u);
  const auto list = [lists](uint32_t k) -> ResourceHandleList& {
    return guest_ref<ResourceHandleList>(lists + k * sizeof(ResourceHandleList));
  };
  EXPECT_EQ(list(0).count, LOCKED_CONTROL_SOUNDS);
  EXPECT_EQ(list(1).count, LINK_SOUNDS);
  camera_class_unload();
  EXPECT_EQ(player_camera_state().sounds.lists, 0u);
}

TEST_F(PlayerModesTest, TheTickFallsBackToIdleAndRunsTheHoldCheckWithOnePlayer) {
  const Player& p = p_[0];
  const uint32_t header = controller_body(p.handle) - INSTANCE_HEADER_SIZE;
  // Before the class has loaded its sound lists the link sound has no list to pick from: the
  // tick still keeps its time, and touches no guest memory at the bottom of the address space
  // (where a list at a small address would have its pick counter).
  player_camera_state().sounds.lists = 0;
  guest_write<uint32_t>(p.entity() + ENTITY_FLAGS, ENTITY_LINK_SOUND);
  controller_at(p.body()).link_sound_time = 0;
  const std::vector<uint8_t> low(0x100, 0);
  std::memcpy(g2h(0), low.data(), low.size());
  camera_tick(header, p.body(), 400);
  EXPECT_EQ(controller_at(p.body()).link_sound_time, 400u);
  EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  // The link sound: at most once per 166 ms, picked in turn from the second of the class's two
  // sound lists.
  const uint32_t lists = crt_calloc(2, sizeof(ResourceHandleList));
  player_camera_state().sounds.lists = lists;
  const auto picks = [lists](uint32_t k) {
    return guest_ref<ResourceHandleList>(lists + k * sizeof(ResourceHandleList)).cursor;
  };
  guest_write<uint32_t>(p.entity() + ENTITY_FLAGS, ENTITY_LINK_SOUND);
  controller_at(p.body()).link_sound_time = 1000;
  for (const uint32_t t : {1165u, 1166u, 1300u}) camera_tick(header, p.body(), t);
  EXPECT_EQ(controller_at(p.body()).link_sound_time, 1166u);
  EXPECT_EQ(picks(1), 1);
  EXPECT_EQ(picks(0), 0);
  player_camera_state().sounds.lists = 0;
  crt_free(lists);
  // Without the entity's link-sound flag no sound plays, however long since the last.
  guest_write<uint32_t>(p.entity() + ENTITY_FLAGS, 0);
  camera_tick(header, p.body(), 5000);
  EXPECT_EQ(controller_at(p.body()).link_sound_time, 1166u);
  // Two players: the spawn mark ends after its time, the hold check never runs.
  controller_at(p.body()).spawn_mark_end = 20010;
  camera_tick(header, p.body(), 20010);
  EXPECT_EQ(controller_at(p.body()).spawn_mark_end, 20010u);
  camera_tick(header, p.body(), 20011);
  EXPECT_EQ(controller_at(p.body()).spawn_mark_end, 0u);

  player_count() = 1;
  game_flags_set(HOLD_CHECK_GAME_FLAG);
  const uint32_t contact = p_[1].entity_handle;
  guest_write<uint32_t>(p.entity() + 0x1A8, contact);
  p.pad_f(0x38) = 1.0f;
  g_messages.clear();
  for (const uint32_t t : {21000u, 21250u, 21251u}) camera_tick(header, p.body(), t);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].target, contact);
  EXPECT_EQ(g_messages[0].id, MSG_DAMAGE);
  EXPECT_EQ(g_messages[0].sender, 0u);  // sent by the system, not by an object
  // The payload: flags 1, the entity as attacker, the hold amount and every other word 0.
  EXPECT_EQ(g_damage.flags, 1u);
  EXPECT_EQ(g_damage.attacker, p.entity_handle);
  EXPECT_EQ(g_damage.amount, 100000.0f);
  EXPECT_EQ(g_damage.hit_instance, 0u);
  for (const float f : {g_damage.hit_point.x, g_damage.hit_point.y, g_damage.hit_point.z, g_damage.hit_vector.x,
                        g_damage.hit_vector.y, g_damage.hit_vector.z})
    EXPECT_EQ(f, 0.0f);
  // A changed contact starts the wait again.
  guest_write<uint32_t>(p.entity() + 0x1A8, p.handle);
  camera_tick(header, p.body(), 30000);
  EXPECT_EQ(controller_at(p.body()).hold_end, 30250u);

  destroy_object(p.entity_handle);
  controller_at(p.body()).mode_routine = 0;
  camera_tick(header, p.body(), 30001);
  EXPECT_EQ(controller_at(p.body()).mode_routine, camera_mode_idle_routine_word());
  // So does a controller that names no entity at all.
  controller_at(p.body()).entity = 0;
  controller_at(p.body()).mode_routine = 0;
  camera_tick(header, p.body(), 30002);
  EXPECT_EQ(controller_at(p.body()).mode_routine, camera_mode_idle_routine_word());
}

// With two players the spawn mark's end takes the mark off the entity's model and leaves its
// other flags as they were.
TEST_F(PlayerModesTest, TheSpawnMarkEndsByClearingOnlyTheMarkFlag) {
  model_test::ModelWorld models;
  models.start(false);
  models.definition("body", {{-1, model_test::identity4()}});
  const uint32_t model = models.model("body");
  const Player& p = p_[0];
  guest_write<uint32_t>(p.entity() + ENTITY_MODEL, model);
  const uint32_t others = scene_instance_get_flags(model) & ~SPAWN_MARK_FLAG;
  instance_modify_flags(model, SPAWN_MARK_FLAG, 0);
  controller_at(p.body()).spawn_mark_end = 20010;
  camera_tick(controller_body(p.handle) - INSTANCE_HEADER_SIZE, p.body(), 20011);
  EXPECT_EQ(controller_at(p.body()).spawn_mark_end, 0u);
  EXPECT_EQ(scene_instance_get_flags(model), others);
  models.stop();
}

TEST_F(PlayerModesTest, TheButtonWordsArePublishedInSlotsSeventyToNinetyOne) {
  slot_table_state() = {};
  ASSERT_NE(slot_table_init(100, 0), 0u);
  for (uint32_t i = 0; i < 22; ++i) guest_write<uint32_t>(pad_record(2) + 0x60 + 4 * i, 100 + i);
  publish_pad_words(2);
  for (int32_t n : {69, 70, 80, 91, 92}) {
    const SlotEntry e = guest_read<SlotEntry>(slot_table_entry(n));
    const bool ours = n >= 70 && n <= 91;
    EXPECT_EQ(e.state, ours ? SLOT_IN_USE : SLOT_FREE) << n;
    EXPECT_EQ(e.count, ours ? 100 + (n - 70) : 0) << n;
    EXPECT_EQ(e.value, 0u) << n;
  }
  slot_table_state() = {};
}

// ---------------------------------------------------------------- respawn

TEST_F(PlayerModesTest, RespawningTenTimesLeavesTheObjectCountsWhereTheyWere) {
  // Player 1's start object and a second start that belongs to no player.
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t stray = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(stray) + 0xD0, p_[1].entity_handle);  // group 2: not a player
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  guest_write<Vec3>(resolve_handle(start) + 0x7C, Vec3{10.0f, 20.0f, 30.0f});
  for (int i = 0; i < 3; ++i) guest_write<float>(resolve_handle(start) + 0x88 + 16 * i, 1.0f);
  EXPECT_EQ(find_player_start(0), start);
  EXPECT_EQ(find_player_start(1), 0u);
  ASSERT_NE(player_spawn_tables(), 0u);

  // Objects of a class that still have their serial (destroyed ones are unlinked later, by the
  // object update).
  const auto live = [](uint32_t group, uint32_t cls) {
    const ClassDescriptor d = guest_read<ClassDescriptor>(class_descriptor_of(group, cls));
    int32_t n = 0;
    for (int32_t i = 0; i < d.used_slots; ++i)
      n += handle_serial(guest_read<InstanceHeader>(instance_record(d, static_cast<uint32_t>(i))).handle) != 0;
    return n;
  };
  const uint32_t p1 = p_[0].handle;
  camera_object_create_views(p1, 0);
  // Each new entity's model fades in over the spawn mark's 4 s.
  model_test::ModelWorld models;
  models.start(false);
  models.definition("body", {{-1, model_test::identity4()}});
  g_spawn_model = models.model("body");
  const int32_t entities = live(ENTITY_GROUP, ENTITY_SLOT), panels = live(ELEMENT_GROUP, PANEL_CLASS);
  const int32_t status = live(SCREEN_GROUP, STATUS_SCREEN_CLASS), mode3 = live(SCREEN_GROUP, MODE3_SCREEN_CLASS);
  for (int i = 0; i < 10; ++i) {
    destroy_object(controller_at(controller_body(p1)).entity);
    game_clock_ms() += 33;
    g_messages.clear();
    player_respawn(controller_body(p1), p1);
    const uint32_t entity = controller_at(controller_body(p1)).entity;
    ASSERT_NE(resolve_handle(entity), 0u) << i;
    EXPECT_EQ(count(MSG_LINK, 0) + count(1006, 0), 2u);
    EXPECT_EQ(g_init.position.y, 20.0f);
    EXPECT_EQ(g_init.owner, p1);
    EXPECT_EQ(g_init.side, 1);
    EXPECT_EQ(g_init.player_flag, 1u);
    EXPECT_EQ(controller_at(controller_body(p1)).spawn_mark_end, static_cast<uint32_t>(game_clock_ms()) + 3000);
    const ModelInstance& m = models.inst(g_spawn_model);
    EXPECT_EQ(m.mode_flags & 0x18, 0x10u);  // fading in, not out
    EXPECT_EQ(m.fade_start, static_cast<uint32_t>(game_clock_ms()));
    EXPECT_EQ(m.fade_duration, 4000u);
    models.inst(g_spawn_model).mode_flags &= ~0x18u;
  }
  g_spawn_model = 0;
  models.stop();
  EXPECT_EQ(live(ENTITY_GROUP, ENTITY_SLOT), entities);
  EXPECT_EQ(live(ELEMENT_GROUP, PANEL_CLASS), panels);
  EXPECT_EQ(live(SCREEN_GROUP, STATUS_SCREEN_CLASS), status);
  EXPECT_EQ(live(SCREEN_GROUP, MODE3_SCREEN_CLASS), mode3);
}

// A respawned entity of a class below 30 takes the family-A class the image's remap table gives
// it, but for class 24; a byte naming no family-A class keeps the class, and from 30 up no byte
// is read. The class remapped is the player's spawn class or its slot's override, or 28 in a
// world backdrop whatever the override.
TEST_F(PlayerModesTest, RespawnMapsClassesBelowThirtyButTwentyFourThroughTheImageTable) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  const std::pair<uint32_t, uint8_t> table[] = {{1, 62}, {7, 59}, {10, 64}, {24, 61}, {29, 60}, {30, 63}};
  for (const auto& [cls, to] : table) guest_write<uint8_t>(SPAWN_CLASS_REMAP_ADDR + cls, to);  // 30: past the table
  for (const uint32_t cls : {1u, 7u, 10u, 24u, 29u, 30u, 59u, 60u, 61u, 62u, 63u})
    camera_test::add_class(ENTITY_GROUP, cls, ENTITY_BODY_SIZE, handler_);
  struct Case {
    uint32_t cls;
    int32_t override_class;
    uint32_t world, want;
  };
  PlayerSpawnTables& tables = guest_ref<PlayerSpawnTables>(player_spawn_tables());
  for (const Case c : {Case{1, -1, 0, 62},
                       {7, -1, 0, 59},
                       {29, -1, 0, 60},
                       {24, -1, 0, 24},
                       {30, -1, 0, 30},
                       {10, -1, 0, 10},
                       {ENTITY_SLOT, -1, 0, ENTITY_SLOT},
                       {30, 7, 0, 59},
                       {30, 7, 1, ENTITY_SLOT}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << " override " << c.override_class << " world " << c.world);
    controller_at(p_[0].body()).spawn_class = c.cls;
    tables.class_override[0] = c.override_class;
    level_set_has_world(c.world);
    destroy_object(controller_at(p_[0].body()).entity);
    player_respawn(p_[0].body(), p_[0].handle);
    const uint32_t e = controller_at(p_[0].body()).entity;
    ASSERT_NE(resolve_handle(e), 0u);
    EXPECT_EQ(handle_class(e), c.want);
  }
  tables.class_override[0] = -1;
  level_set_has_world(0);
}

// A respawned entity takes its player's material variant (here 11, which names none: the variant
// routine says so and loads nothing) when the image's family-A mark table marks its class: here
// 7, which the folder leaves unmarked, and 60, but not 26, which the folder marks, nor 64, past
// the table whatever byte follows it. A player without a variant (-1) takes none.
TEST_F(PlayerModesTest, RespawnGivesTheVariantToClassesTheImageMarksFamilyA) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  std::memset(g2h(SPAWN_FAMILY_A_MARK_ADDR), 0, SPAWN_FAMILY_A_MARK_CLASSES);
  for (const uint32_t cls : {7u, 60u, 64u})
    guest_write<uint8_t>(SPAWN_FAMILY_A_MARK_ADDR + cls, 3);  // 64: past the table
  for (const uint32_t cls : {7u, 26u, 60u, 64u}) camera_test::add_class(ENTITY_GROUP, cls, ENTITY_BODY_SIZE, handler_);
  PlayerSpawnTables& tables = guest_ref<PlayerSpawnTables>(player_spawn_tables());
  struct Case {
    uint32_t cls;
    int32_t variant;
    bool dispatched;
  };
  for (const Case c : {Case{7, 11, true}, {26, 11, false}, {60, 11, true}, {64, 11, false}, {60, -1, false}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << " variant " << c.variant);
    controller_at(p_[0].body()).spawn_class = c.cls;
    tables.family_a_argument[0] = c.variant;
    destroy_object(controller_at(p_[0].body()).entity);
    LogCapture log;
    player_respawn(p_[0].body(), p_[0].handle);
    ASSERT_EQ(handle_class(controller_at(p_[0].body()).entity), c.cls);
    EXPECT_EQ(log.contains("family_a_dispatch_table_routine: class " + std::to_string(c.cls) + " variant 11"),
              c.dispatched);
    EXPECT_EQ(log.contains("no variant 11"), c.dispatched);
  }
  tables.family_a_argument[0] = -1;
}

// Without a terrain object the height is the no-terrain value: the new entity keeps its height,
// however far below that value it lies. The new views' status screen takes the player's
// viewport.
TEST_F(PlayerModesTest, RespawnWithoutTerrainKeepsTheStartHeightAndPlacesTheStatusScreen) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  const uint32_t values = crt_calloc(2, 4);  // hit points 250, ground clearance 3
  guest_write<float>(values, 250.0f);
  guest_write<float>(values + 4, 3.0f);
  guest_write<uint32_t>(g_class_block + 0x00, values);
  guest_write<uint32_t>(g_class_block + 0x30, values + 4);
  destroy_object(p_[0].entity_handle);
  g_status_bars = true;
  player_respawn(p_[0].body(), p_[0].handle);
  g_status_bars = false;
  const uint32_t e = resolve_handle(controller_at(p_[0].body()).entity);
  ASSERT_NE(e, 0u);
  // The stand-in entity class leaves its body's height at 0, 3 below the clearance over the
  // no-terrain value (-1): a lift would put it at 2.
  EXPECT_EQ(guest_read<float>(e + 0x0C), 0.0f);

  const CameraViewRecord& v = controller_at(p_[0].body()).view;
  const Rect vp = guest_read<Rect>(v.view + static_cast<uint32_t>(offsetof(RenderView, viewport)));
  ASSERT_GT(vp.right, vp.left);
  const Rect shown = guest_read<Rect>(resolve_handle(v.draw_object_b));
  EXPECT_EQ(std::tie(shown.left, shown.top, shown.right, shown.bottom), std::tie(vp.left, vp.top, vp.right, vp.bottom));
  // The new status screen's target status bar, made shown, is hidden by the respawn.
  const uint32_t bar = guest_read<PlayerHudBody>(resolve_handle(v.draw_object_b)).elem_c8;
  ASSERT_NE(resolve_handle(bar), 0u);
  EXPECT_EQ(element_is_shown(bar), 0u);
  guest_write<uint32_t>(g_class_block + 0x00, 0);
  guest_write<uint32_t>(g_class_block + 0x30, 0);
  crt_free(values);
}

// An entity standing above the terrain but nearer to it than its class's clearance is lifted too:
// the stand-in entity's height 0 over terrain at -2, with a clearance of 3, ends at 1.
TEST_F(PlayerModesTest, RespawnLiftsAnEntityStandingWithinItsClearanceAboveTheTerrain) {
  ASSERT_NE(make_flat_terrain_object(-2.0f), 0u);
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  class_values(250.0f, 3.0f);
  destroy_object(p_[0].entity_handle);
  player_respawn(p_[0].body(), p_[0].handle);
  const uint32_t e = resolve_handle(controller_at(p_[0].body()).entity);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_read<float>(e + 0x0C), 1.0f);
}

// The second player's respawn (at the second player start) refills and pushes the first player's
// entity standing next to it, not its own new one. The first player stands 5 above and behind
// the start, so the way out (0, 0.6, -0.8) adds to the lift and leads the push back along z.
TEST_F(PlayerModesTest, TheSecondPlayersRespawnPushesTheFirstPlayer) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  for (const Vec3& at : {Vec3{-40.0f, 0.0f, 0.0f}, Vec3{10.0f, 20.0f, 30.0f}}) {
    const uint32_t start = resolve_handle(create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4));
    guest_write<uint32_t>(start + 0xD0, p_[0].handle);  // any player object marks a player start
    guest_write<Vec3>(start + 0x7C, at);
  }
  class_values(250.0f, 3.0f);
  guest_write<Vec3>(p_[0].entity() + 0x08, Vec3{10.0f, 23.0f, 26.0f});
  guest_write<uint32_t>(p_[0].entity() + ENTITY_CLASS, g_class_block);
  p_[0].in(0x174) = 5.0f;
  destroy_object(p_[1].entity_handle);
  player_respawn(p_[1].body(), p_[1].handle);
  EXPECT_EQ(g_init.position.x, 10.0f);
  EXPECT_EQ(p_[0].in(0x174), 250.0f);
  EXPECT_EQ(guest_read<uint32_t>(p_[0].entity() + 0x74), PUSH_STEPS);
  // x = a(1 - r2), y = 1 - a + 0.6, z = a(1 - r3) - 0.8 with a from 0 to 0.5, times the strength.
  const Vec3 push = guest_read<Vec3>(p_[0].entity() + 0x78);
  const float S = PUSH_STRENGTH, slack = 1.0001f;
  EXPECT_GE(push.x, 0.0f);
  EXPECT_LE(push.x, 0.5f * S * slack);
  EXPECT_GE(push.y, 1.1f * S / slack);
  EXPECT_LE(push.y, 1.6f * S * slack);
  EXPECT_GE(push.z, -0.8f * S * slack);
  EXPECT_LE(push.z, -0.3f * S / slack);
  const uint32_t e = resolve_handle(controller_at(p_[1].body()).entity);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_read<uint32_t>(e + 0x74), 0u);
}

TEST_F(PlayerModesTest, RespawnPicksASpawnPointLiftsAboveTerrainAndPushesTheOtherPlayer) {
  camera_test::add_class(WORLD_GROUP, SPAWN_POINT_CLASS, START_BODY_SIZE, handler_);
  ASSERT_NE(make_flat_terrain_object(50.0f), 0u);
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  guest_write<Vec3>(resolve_handle(start) + 0x7C, Vec3{10.0f, 20.0f, 30.0f});
  // Spawn points: one of another mode, a first candidate never drawn (0 %), one always drawn.
  const struct {
    uint32_t mode;
    int32_t percent;
    Vec3 at;
  } points[] = {{3, 100, {1, 1, 1}}, {7, 0, {2, 2, 2}}, {7, 100, {3, 60, 3}}};
  std::vector<uint32_t> handles;
  for (const auto& sp : points) {
    handles.push_back(create_object(WORLD_GROUP, SPAWN_POINT_CLASS, data, 4));
    const uint32_t b = resolve_handle(handles.back());
    guest_write<uint32_t>(b + offsetof(ProxyObject, mode), sp.mode);
    guest_write<int32_t>(b + 0x48, sp.percent);
    guest_write<Vec3>(b + 0x7C, sp.at);
  }
  class_values(250.0f, 3.0f);
  // The other player stands next to the chosen point with few hit points.
  guest_write<Vec3>(p_[1].entity() + 0x08, Vec3{4.0f, 60.0f, 3.0f});
  guest_write<uint32_t>(p_[1].entity() + ENTITY_CLASS, g_class_block);
  p_[1].in(0x174) = 5.0f;
  guest_ref<PlayerSpawnTables>(player_spawn_tables()).start_mode[0] = 2;
  controller_at(p_[0].body()).start_item_value = 7;

  destroy_object(p_[0].entity_handle);
  g_messages.clear();
  controller_at(p_[0].body()).view.mode = 4;
  player_respawn(p_[0].body(), p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body()).view.mode, 0u);  // the new entity's view starts in mode 0
  EXPECT_EQ(g_init.position.x, 3.0f);  // the point drawn, not the first candidate
  EXPECT_EQ(g_init.mode, 2u);
  EXPECT_EQ(count(MSG_MODE_REQUEST, 7), 0u);  // start mode 2 starts with no item, not its item 7
  const uint32_t e = resolve_handle(controller_at(p_[0].body()).entity);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_read<float>(e + 0x0C), 53.0f);  // below the terrain: lifted to it plus the clearance
  EXPECT_EQ(p_[1].in(0x174), 250.0f);
  EXPECT_EQ(guest_read<uint32_t>(p_[1].entity() + 0x74), PUSH_STEPS);
  EXPECT_GT(guest_read<float>(p_[1].entity() + 0x78), 0.0f);  // away from the new entity along +x
  // The push: the way out (1, 0, 0) plus a random scatter a = r1 x 0.5 taken off the lift and
  // spread over x and z as a(1 - r2) and a(1 - r3), all times the push strength.
  const Vec3 push = guest_read<Vec3>(p_[1].entity() + 0x78);
  const float S = PUSH_STRENGTH, slack = 1.0001f;
  EXPECT_GE(push.y, 0.5f * S / slack);
  EXPECT_LE(push.y, S * slack);
  EXPECT_LE(push.x + push.y, 2 * S * slack);  // x = 1 + a(1 - r2), y = 1 - a
  EXPECT_GE(push.z, 0.0f);
  EXPECT_LE(push.y + push.z, S * slack);      // z = a(1 - r3)

  // A candidate is drawn when the draw (0 to 99) is below its percent: a draw equal to it is
  // not enough. The two draws ahead are read and the stream put back, so that the second
  // candidate's percent can be set to its draw exactly (the first one's 0 is never drawn).
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  random_int_b();
  const int32_t second_draw = static_cast<int32_t>(random_int_b() % 100u);
  for (const auto& [percent, chosen] : {std::pair{second_draw, handles[1]}, std::pair{second_draw + 1, handles[2]}}) {
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
    guest_write<int32_t>(resolve_handle(handles[2]) + 0x48, percent);
    EXPECT_EQ(choose_spawn_point(), chosen) << "percent " << percent;
  }
  // Without a candidate drawn the first one is used; a far other player is not pushed.
  guest_write<int32_t>(resolve_handle(handles[2]) + 0x48, 0);
  guest_write<Vec3>(p_[1].entity() + 0x08, Vec3{500.0f, 0.0f, 0.0f});
  guest_write<uint32_t>(p_[1].entity() + 0x74, 0);
  // An other player without a class block keeps its hit points.
  guest_write<uint32_t>(p_[1].entity() + ENTITY_CLASS, 0);
  p_[1].in(0x174) = 5.0f;
  destroy_object(controller_at(p_[0].body()).entity);
  player_respawn(p_[0].body(), p_[0].handle);
  EXPECT_EQ(g_init.position.x, 2.0f);
  EXPECT_EQ(guest_read<uint32_t>(p_[1].entity() + 0x74), 0u);
  EXPECT_EQ(p_[1].in(0x174), 5.0f);
  // Without the controller's body, or without its handle, a respawn makes no entity.
  const uint32_t kept = controller_at(p_[0].body()).entity;
  player_respawn(p_[0].body(), 0);
  player_respawn(0, p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body()).entity, kept);

  // The new entity faces the way the spawn point does: its three angles are the point's.
  {
    const uint32_t b = resolve_handle(handles[1]);
    const float c1 = std::cos(0.4f), s1 = std::sin(0.4f), c2 = std::cos(0.9f), s2 = std::sin(0.9f);
    // A turn about x, then about z: heading, pitch and bank all away from zero.
    guest_write(b + offsetof(WorldObjectHead, orientation),
                Mat3{{{c2, -s2 * c1, s2 * s1}, {s2, c2 * c1, -c2 * s1}, {0, s1, c1}}});
    GuestStackFrame f;
    const uint32_t m = f.alloc<Mat3>(), want = f.alloc(12);
    guest_write(m, guest_read<Mat3>(b + offsetof(WorldObjectHead, orientation)));
    mat3_to_euler(m, want, want + 4, want + 8);
    // The point's word after its angles is not copied: the record's words after them stay 0.
    guest_write<uint32_t>(b + offsetof(WorldObjectHead, angles) + 12, 0xA5A5A5A5u);
    destroy_object(controller_at(p_[0].body()).entity);
    player_respawn(p_[0].body(), p_[0].handle);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g_init.angles[i], guest_read<float>(want + 4 * i)) << i;
      EXPECT_NE(g_init.angles[i], 0.0f) << i;
    }
    EXPECT_EQ(g_init.cleared_18[0], 0u);
  }

  // Another start mode keeps the controller's item, which the new entity is asked for.
  guest_ref<PlayerSpawnTables>(player_spawn_tables()).start_mode[0] = 0;
  destroy_object(controller_at(p_[0].body()).entity);
  g_messages.clear();
  player_respawn(p_[0].body(), p_[0].handle);
  EXPECT_EQ(count(MSG_MODE_REQUEST, 7), 1u);
  // Only an item above 0 (signed) is asked for: 1 is, 0 and a negative word are not.
  for (const auto& [item, asked] : {std::pair{1u, 1u}, std::pair{0u, 0u}, std::pair{0xFFFFFFFFu, 0u}}) {
    SCOPED_TRACE(item);
    controller_at(p_[0].body()).start_item_value = item;
    destroy_object(controller_at(p_[0].body()).entity);
    g_messages.clear();
    player_respawn(p_[0].body(), p_[0].handle);
    ASSERT_NE(resolve_handle(controller_at(p_[0].body()).entity), 0u);
    const size_t requests = static_cast<size_t>(
        std::count_if(g_messages.begin(), g_messages.end(), [](const Message& m) { return m.id == MSG_MODE_REQUEST; }));
    EXPECT_EQ(requests, asked);
    EXPECT_EQ(count(MSG_MODE_REQUEST, item), asked);
  }
}

}  // namespace
