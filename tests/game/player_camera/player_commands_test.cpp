// The shared command input: requests by button order and lock word, the request latch of the
// latched modes (per player), command bits, stick target stepping with its repeat delay and the
// automatic target updates (per player).
#include "game/front_end_flow/front_end_flow.h"
#include "game/player_camera/player_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_records.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"

namespace {

constexpr uint32_t ENTITY_GROUP = 2, ENTITY_CLASS_SLOT = 28, ENTITY_BODY = sizeof(EntityBase);
// The aiming mode's charge step as the image holds it (planted).
constexpr float CHARGE_STEP = 0.07f;

std::vector<std::pair<uint32_t, uint32_t>> g_requests;  // (entity handle, value)
std::vector<uint32_t> g_steps;      // game times of the stick target steps
std::vector<uint32_t> g_awareness;  // camera bodies
uint32_t g_locks = 0;

std::vector<float> g_request_slots;  // the entity's first control slot as each request arrives

uint32_t note_request(uint32_t header, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_MODE_REQUEST) {
    g_requests.emplace_back(guest_read<uint32_t>(header), guest_read<uint32_t>(data));
    g_request_slots.push_back(guest_read<float>(body + offsetof(EntityBase, drive_forward)));
  }
  return 1;
}
// A primary lock on an object that is gone: the lock routines (a stick step, a cycle) drop it
// whenever they run, which shows that they ran.
constexpr uint32_t GONE_LOCK = 0x80090001u;

struct Player {
  uint32_t handle, body, entity_handle, entity, pad;
};

class PlayerCommandsTest : public view_test::ViewTest {
 protected:
  // The respawned entity's class has no class block: the view set-up reads its follow values
  // through guest address 0, which must stay readable as zeros here.
  bool pattern_low_page() const override { return false; }
  void SetUp() override {
    ViewTest::SetUp();
    clear_handle_cache();
    g_requests.clear();
    g_request_slots.clear();
    g_steps.clear();
    g_awareness.clear();
    player_commands_reset();
    handler_ = dispatch_register_synthetic(&guest_adapter<&note_request, guest_conv_cdecl>, "note_request");
    camera_test::add_class(1, 0, sizeof(CameraController), handler_);
    camera_test::add_class(ENTITY_GROUP, ENTITY_CLASS_SLOT, ENTITY_BODY, handler_);
    g_locks = player_control_block();
    std::memset(g2h(g_locks), 0, 48);
    std::memset(g2h(PAD_RECORDS_ADDR), 0, 4 * PAD_RECORD_STRIDE);
    player_handle(0) = player_handle(1) = 0;
    // The aiming effect: one long timed step, so the port keeps it and shows its scale.
    reset_vibration_ports();
    plant(VIBRATION_EFFECT_TABLE_ADDR + AIM_VIBRATION_EFFECT * 32 * sizeof(VibrationStep),
          VibrationStep{10, 10, 1000});
    camera_class_statics_reset();
    p_[0] = make_player(0, 0);
    p_[1] = make_player(1, 5);  // a raised port: pad 1
    game_clock_ms() = 10000;
    plant(AIM_CHARGE_STEP_ADDR, CHARGE_STEP);
  }
  static Player make_player(uint32_t index, uint32_t port) {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    Player p{};
    p.handle = create_object(1, 0, data, 4);
    p.entity_handle = create_object(ENTITY_GROUP, ENTITY_CLASS_SLOT, data, 4);
    p.body = controller_body(p.handle);
    p.entity = resolve_handle(p.entity_handle);
    controller_at(p.body).entity = p.entity_handle;
    controller_at(p.body).port = port;
    guest_write<float>(p.entity + 0x174, 100.0f);  // hit points
    guest_write<uint32_t>(p.entity + 0x1A0, 1);    // its link record is active
    p.pad = pad_record(controller_pad_index(port));
    controller_at(p.body).view.view = create_render_view();
    controller_at(p.body).view.owner = p.handle;
    // The entity class's charge normaliser (class block entry +8 points at it) and charge limit.
    const uint32_t block = crt_calloc(1, 0x100), normaliser = crt_calloc(1, 4);
    guest_write<float>(normaliser, 1.0f);
    guest_write<uint32_t>(block + 8, normaliser);
    guest_write<uint32_t>(p.entity, block);
    guest_write<float>(p.entity + 0xA8, 1.0f);
    player_handle(index) = p.handle;
    return p;
  }
  // One step of the player's commands, or of the aiming mode; a lock routine that ran (a stick
  // step or a cycle) is noted with the game time and the camera body.
  void run(const Player& p) {
    arm(p);
    camera_player_commands(controller_body(p.handle), p.handle, resolve_handle(p.entity_handle));
    note(p);
  }
  void aim(const Player& p) {
    arm(p);
    camera_mode_aim(p.handle);
    note(p);
  }
  static EntityLinkRecord& link_of(const Player& p) { return guest_ref<EntityBase>(p.entity).link; }
  static void arm(const Player& p) {
    link_of(p).entries[0] = GONE_LOCK;
    link_of(p).count = 1;
  }
  static void note(const Player& p) {
    if (link_of(p).entries[0] == GONE_LOCK) return;
    g_steps.push_back(static_cast<uint32_t>(game_clock_ms()));
    g_awareness.push_back(p.body);
  }
  static void press(const Player& p, std::initializer_list<uint32_t> buttons, uint32_t value = 1) {
    for (const uint32_t b : buttons) guest_write<uint32_t>(p.pad + b, value);
  }
  static void set_lock(uint32_t word, uint32_t value) { guest_write<uint32_t>(g_locks + 4 * word, value); }
  // The stepped mode's analog input: its gate on the entity (0: shut) and the pad's value.
  static void stepped_analog(const Player& p, float gate, float value) {
    guest_write<float>(p.entity + 0x178, gate);
    guest_write<float>(p.pad + 0x3C, value);
  }

  Player p_[2];
  uint32_t handler_ = 0;
};

TEST_F(PlayerCommandsTest, TheFirstUnlockedRequestButtonSendsItsValue) {
  const struct {
    std::initializer_list<uint32_t> buttons;
    uint32_t lock;  // a lock word set for the case, 0xFF none
    int32_t value;  // -1: nothing sent
  } cases[] = {
      {{pad::REQ_2, pad::REQ_0}, 0xFF, 0},          {{pad::REQ_1_OFF, pad::REQ_2}, 0xFF, 1},
      {{pad::REQ_2}, 0xFF, 2},                      {{pad::REQ_0, pad::REQ_2}, 5, 2},
      {{pad::REQ_1_ON, pad::REQ_1_OFF}, 6, -1},     {{pad::REQ_2}, 7, -1},
  };
  for (const auto& c : cases) {
    std::memset(g2h(p_[0].pad), 0, PAD_RECORD_STRIDE);
    std::memset(g2h(g_locks), 0, 48);
    if (c.lock != 0xFF) set_lock(c.lock, 1);
    press(p_[0], c.buttons);
    g_requests.clear();
    run(p_[0]);
    if (c.value < 0) {
      EXPECT_TRUE(g_requests.empty()) << "lock " << c.lock;
    } else {
      ASSERT_EQ(g_requests.size(), 1u) << "value " << c.value;
      EXPECT_EQ(g_requests[0], std::make_pair(p_[0].entity_handle, uint32_t(c.value)));
    }
  }
}

// A button its lock word holds back plays the locked-control sound, picked in turn from the
// first of the class's two sound lists; an unlocked press picks nothing.
// Lock word 2 holds the action button's command bit back; lock word 3 (the awareness inputs and
// the target stepping) leaves it.
TEST_F(PlayerCommandsTest, LockWordTwoHoldsTheActionBitBack) {
  press(p_[0], {pad::ACTION});
  for (const auto& [lock, bit] : {std::pair{-1, CMD_BITS_ACTION}, {2, 0u}, {3, CMD_BITS_ACTION}}) {
    SCOPED_TRACE(lock);
    std::memset(g2h(g_locks), 0, 48);
    if (lock >= 0) set_lock(static_cast<uint32_t>(lock), 1);
    guest_write<uint32_t>(p_[0].entity + 4, 0);
    run(p_[0]);
    EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_ACTION, bit);
  }
  std::memset(g2h(g_locks), 0, 48);
}

// The two value-1 buttons set the entity's first control slot before the request goes out: the
// on button to 1, the off button to 0 (the step clears the slots again at its end).
TEST_F(PlayerCommandsTest, TheValueOneButtonsSetTheFirstControlSlotBeforeTheRequest) {
  for (const auto& [button, slot] : {std::pair{pad::REQ_1_ON, 1.0f}, {pad::REQ_1_OFF, 0.0f}}) {
    SCOPED_TRACE(button);
    std::memset(g2h(p_[0].pad), 0, PAD_RECORD_STRIDE);
    guest_write<float>(p_[0].entity + offsetof(EntityBase, drive_forward), 0.5f);
    press(p_[0], {button});
    g_requests.clear();
    g_request_slots.clear();
    run(p_[0]);
    EXPECT_EQ(g_request_slots, std::vector<float>{slot});
  }
}

// Each lock word's own input, used while the word is set, plays the locked-control sound; the
// input alone, or the word alone, plays nothing.
TEST_F(PlayerCommandsTest, EachLockedInputInUsePlaysTheLockedControlSound) {
  const uint32_t lists = crt_calloc(2, sizeof(ResourceHandleList));
  player_camera_state().sounds.lists = lists;
  const auto picks = [lists] { return guest_ref<ResourceHandleList>(lists).cursor; };
  const struct {
    uint32_t lock;
    bool button;  // a button word, else an analog value
    uint32_t at;
  } inputs[] = {{5, true, pad::REQ_0},     {6, true, pad::REQ_1_ON}, {7, true, pad::REQ_2},
                {0, false, pad::CMD_A},    {1, false, pad::CMD_B},   {2, true, pad::ACTION},
                {9, false, pad::LOCKED_9}, {3, false, pad::STICK_X}, {4, false, pad::STICK_Y}};
  for (const auto& c : inputs) {
    for (const bool lock : {false, true}) {
      for (const bool use : {false, true}) {
        SCOPED_TRACE(c.lock);
        SCOPED_TRACE(lock);
        SCOPED_TRACE(use);
        std::memset(g2h(p_[0].pad), 0, PAD_RECORD_STRIDE);
        std::memset(g2h(g_locks), 0, 48);
        if (lock) set_lock(c.lock, 1);
        if (use && c.button) press(p_[0], {c.at});
        if (use && !c.button) guest_write<float>(p_[0].pad + c.at, c.at == pad::STICK_Y ? -0.9f : 0.9f);  // y down
        const int32_t before = picks();
        run(p_[0]);
        EXPECT_EQ(picks() - before, lock && use ? 1 : 0);
      }
    }
  }
  std::memset(g2h(g_locks), 0, 48);
  player_camera_state().sounds.lists = 0;
  crt_free(lists);
}

TEST_F(PlayerCommandsTest, ALockedButtonPicksTheLockedControlSoundFromTheFirstList) {
  const uint32_t lists = crt_calloc(2, sizeof(ResourceHandleList));
  player_camera_state().sounds.lists = lists;
  const auto picks = [lists](uint32_t k) {
    return guest_ref<ResourceHandleList>(lists + k * sizeof(ResourceHandleList)).cursor;
  };
  press(p_[0], {pad::REQ_0});
  run(p_[0]);
  EXPECT_EQ(picks(0), 0);
  set_lock(5, 1);
  run(p_[0]);
  run(p_[0]);
  EXPECT_EQ(picks(0), 2);
  EXPECT_EQ(picks(1), 0);
  player_camera_state().sounds.lists = 0;
  crt_free(lists);
}

TEST_F(PlayerCommandsTest, TheLatchHoldsARequestForTheActionButtonUntilItsDeadline) {
  controller_at(p_[0].body).mode_code = LATCHED_MODE_A;
  press(p_[0], {pad::REQ_2});
  run(p_[0]);  // arms: nothing sent
  EXPECT_TRUE(g_requests.empty());
  press(p_[0], {pad::REQ_2}, 0);
  press(p_[0], {pad::ACTION});
  game_clock_ms() += 499;
  run(p_[0]);
  run(p_[0]);  // sent again while the button stays down
  EXPECT_EQ(g_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{p_[0].entity_handle, 2}, {p_[0].entity_handle, 2}}));
  g_requests.clear();
  press(p_[0], {pad::ACTION}, 0);
  game_clock_ms() += 1;  // the deadline itself disarms and sends nothing
  run(p_[0]);
  EXPECT_TRUE(g_requests.empty());
  press(p_[0], {pad::ACTION});
  run(p_[0]);  // the action button alone now sends 3
  EXPECT_EQ(g_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{p_[0].entity_handle, 3}}));
}

// The pause button pauses the game for the player's pad: the plain pause, not the level's end,
// from the shared command step and from the aiming mode's own handling alike.
TEST_F(PlayerCommandsTest, ThePauseButtonPausesTheGameForThePad) {
  press(p_[0], {pad::PAUSE});
  for (const bool aiming : {false, true}) {
    SCOPED_TRACE(aiming ? "the aiming mode" : "the command step");
    {
      LogCapture log;
      if (aiming) aim(p_[0]);
      else run(p_[0]);
      EXPECT_EQ(log.count("game paused for pad"), 1u);
      EXPECT_EQ(log.count("level's end"), 0u);
    }
    EXPECT_TRUE(is_game_paused());
    set_game_paused(0, 0, 0);
  }
}

// With the auto-target inputs released the awareness timer rests at 0: a press cycles the locks at
// the first step more than the interval after that.
TEST_F(PlayerCommandsTest, AReleasedAutoTargetTimerCountsFromZero) {
  run(p_[0]);  // nothing held
  g_awareness.clear();
  press(p_[0], {pad::AUTO_A});
  for (const uint32_t now : {AWARENESS_INTERVAL_MS, AWARENESS_INTERVAL_MS + 1}) {
    game_clock_ms() = static_cast<int32_t>(now);
    run(p_[0]);
  }
  EXPECT_EQ(g_steps, std::vector<uint32_t>{AWARENESS_INTERVAL_MS + 1});
}

TEST_F(PlayerCommandsTest, TwoPlayersNeverShareALatchOrAnAwarenessTimer) {
  for (const Player& p : p_) controller_at(p.body).mode_code = LATCHED_MODE_B;
  press(p_[0], {pad::REQ_0, pad::AUTO_A});
  run(p_[0]);
  press(p_[1], {pad::ACTION, pad::AUTO_A});
  run(p_[1]);
  // Player 2's action button is its own plain action, not player 1's pending request.
  EXPECT_EQ(g_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{p_[1].entity_handle, 3}}));
  // Both held auto-target inputs updated in the same step.
  EXPECT_EQ(g_awareness, (std::vector<uint32_t>{p_[0].body, p_[1].body}));
  g_requests.clear();
  press(p_[0], {pad::REQ_0}, 0);
  press(p_[0], {pad::ACTION});
  run(p_[0]);
  EXPECT_EQ(g_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{p_[0].entity_handle, 0}}));
}

// An action press that the ground test refuses (the entity asks for it and moves too fast) plays
// the refused sound set as a plain one-shot, which keeps the voice the sound layer gives (here 0:
// no sound device); with game sound off it plays nothing.
uint32_t sound_set_payload(uint32_t) { return crt_calloc(1, sizeof(SoundSet)); }

// Starts the resource manager with the sound sets' type planted, so that sound sets can be made
// with alloc_resource_slot.
void start_with_sound_sets(model_test::ModelWorld& resources) {
  resources.start(false);
  ResourceTypeDescriptor d{};
  d.type_index = SOUND_SET_TYPE;
  d.create = dispatch_register_synthetic(&guest_adapter<&sound_set_payload, guest_conv_cdecl>, "sound set payload");
  const uint32_t descriptor = crt_calloc(1, sizeof d);
  guest_write(descriptor, d);
  register_resource_type(descriptor, 4);
}

TEST_F(PlayerCommandsTest, ARefusedActionPlaysTheRefusedSoundDirectly) {
  model_test::ModelWorld resources;
  start_with_sound_sets(resources);
  const uint32_t refused = alloc_resource_slot(SOUND_SET_TYPE);
  SoundSet& set = guest_ref<SoundSet>(resource_record(refused));
  player_camera_state().sounds.action_refused = refused;
  guest_write<uint32_t>(p_[0].entity + 0x190, 1);                           // the action needs the ground test
  guest_write(p_[0].entity + 0x14, Vec3{GROUND_TEST_MAX_SPEED * 2, 0, 0});  // which fails
  for (const uint32_t sound_off : {1u, 0u}) {
    SCOPED_TRACE(sound_off);
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, sound_off);
    set.voice = 0xDEADBEEFu;
    std::memset(g2h(p_[0].pad), 0, PAD_RECORD_STRIDE);
    press(p_[0], {pad::ACTION});
    run(p_[0]);
    EXPECT_EQ(set.voice, sound_off ? 0xDEADBEEFu : 0u);
    EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_ACTION, 0u);
  }
  // The class's unload gives the sound back and forgets it, and gives back every sound of its two
  // lists (the locked-control sounds and the link sounds).
  const uint32_t lists = crt_calloc(2, sizeof(ResourceHandleList));
  player_camera_state().sounds.lists = lists;
  const uint32_t listed[2] = {alloc_resource_slot(SOUND_SET_TYPE), alloc_resource_slot(SOUND_SET_TYPE)};
  for (uint32_t k = 0; k < 2; ++k) {
    ResourceHandleList& l = guest_ref<ResourceHandleList>(lists + k * sizeof(ResourceHandleList));
    l.handles[0] = listed[k];
    l.count = 1;
  }
  camera_class_unload();
  EXPECT_EQ(resource_record(refused), 0u);
  EXPECT_EQ(resource_record(listed[0]), 0u) << "a locked-control sound kept";
  EXPECT_EQ(resource_record(listed[1]), 0u) << "a link sound kept";
  EXPECT_EQ(player_camera_state().sounds.action_refused, 0u);
  EXPECT_EQ(player_camera_state().sounds.sound_a, 0u);
  EXPECT_EQ(player_camera_state().sounds.lists, 0u);
  player_camera_state().sounds = CameraSounds{};
  resources.stop();
}

// A positional sound set in list `k` of fresh class lists, game sound on and the entity standing
// at (12.5, -3, 40); `expect_played_at_the_entity` checks that the sound layer kept that place as
// the set's.
uint32_t listed_positional_sound(uint32_t k, uint32_t entity) {
  const uint32_t sound = alloc_resource_slot(SOUND_SET_TYPE);
  guest_ref<SoundSet>(resource_record(sound)).flags = SOUND_SET_POSITIONAL;
  const uint32_t lists = crt_calloc(2, sizeof(ResourceHandleList));
  ResourceHandleList& list = guest_ref<ResourceHandleList>(lists + k * sizeof(ResourceHandleList));
  list.handles[0] = sound;
  list.count = 1;
  player_camera_state().sounds.lists = lists;
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  guest_ref<EntityBase>(entity).position = {12.5f, -3.0f, 40.0f};
  return sound;
}
void expect_played_at_the_entity(uint32_t sound) {
  const SoundSet& played = guest_ref<SoundSet>(resource_record(sound));
  EXPECT_EQ(played.position[0], 12.5f);
  EXPECT_EQ(played.position[1], -3.0f);
  EXPECT_EQ(played.position[2], 40.0f);
}

// A positional locked-control sound (the first list's) is played where the entity stands.
TEST_F(PlayerCommandsTest, TheLockedControlSoundPlaysAtTheEntitysPosition) {
  model_test::ModelWorld resources;
  start_with_sound_sets(resources);
  const uint32_t sound = listed_positional_sound(0, p_[0].entity);
  sound_layer_state().frame_count = 0;
  set_lock(5, 1);
  press(p_[0], {pad::REQ_0});
  run(p_[0]);
  ASSERT_EQ(sound_layer_state().frame_count, 1u);
  expect_played_at_the_entity(sound);
  std::memset(g2h(g_locks), 0, 48);
  player_camera_state().sounds = CameraSounds{};
  resources.stop();
}

// The controller's tick plays the link sound (the second list's, positional) where the entity
// stands, not at some other address near its body.
TEST_F(PlayerCommandsTest, TheLinkSoundPlaysWhereTheEntityStands) {
  model_test::ModelWorld resources;
  start_with_sound_sets(resources);
  const uint32_t link_sound = listed_positional_sound(1, p_[0].entity);
  guest_write<uint32_t>(p_[0].entity + ENTITY_FLAGS, ENTITY_LINK_SOUND);
  controller_at(p_[0].body).link_sound_time = 0;
  camera_tick(p_[0].body - INSTANCE_HEADER_SIZE, p_[0].body, 1000);
  EXPECT_EQ(controller_at(p_[0].body).link_sound_time, 1000u);
  expect_played_at_the_entity(link_sound);
  player_camera_state().sounds = CameraSounds{};
  resources.stop();
}

TEST_F(PlayerCommandsTest, EachPlayerHasItsOwnCommandState) {
  ASSERT_EQ(player_handle(1), p_[1].handle);
  EXPECT_EQ(&player_command_state(p_[0].handle), &player_camera_state().players[0]);
  EXPECT_EQ(&player_command_state(p_[1].handle), &player_camera_state().players[1]);
  EXPECT_EQ(&player_command_state(0), &player_camera_state().players[0]);  // no controller
  player_handle(1) = 0;  // one player: no handle is the second's
  EXPECT_EQ(&player_command_state(0), &player_camera_state().players[0]);
  EXPECT_EQ(&player_command_state(p_[1].handle), &player_camera_state().players[0]);
}

TEST_F(PlayerCommandsTest, CommandBitsStickRepeatAndClearedSlots) {
  guest_write<float>(p_[0].pad + pad::CMD_A, 0.7f);
  guest_write<float>(p_[0].pad + pad::STICK_X, -0.9f);
  const uint32_t slots = p_[0].entity + offsetof(EntityBase, drive_forward);
  // Values with every byte set, so that a store of 0 at a wrong offset shows in some slot.
  for (uint32_t i = 0; i < 4; ++i) guest_write<float>(slots + 4 * i, 5.1f + static_cast<float>(i));
  guest_write<float>(slots + 16, 9.3f);
  const float beyond = guest_read<float>(slots + 16);
  press(p_[0], {pad::ACTION});
  run(p_[0]);
  EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4), CMD_BITS_A | CMD_BITS_ACTION);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_read<float>(slots + 4 * i), 0.0f) << i;  // all four drive slots
  EXPECT_EQ(guest_read<float>(slots + 16), beyond);
  EXPECT_EQ(g_steps.size(), 1u);
  for (const uint32_t dt : {400u, 100u, 1u, 500u, 1u}) {
    game_clock_ms() += static_cast<int32_t>(dt);
    run(p_[0]);
  }
  EXPECT_EQ(g_steps, (std::vector<uint32_t>{10000, 10501, 11002}));  // each more than 500 ms after the last
  guest_write<float>(p_[0].pad + pad::STICK_X, 0.1f);  // back inside the dead zone
  run(p_[0]);
  EXPECT_EQ(controller_at(p_[0].body).stick_repeat_active, 0u);
  // Hit points at rest: nothing happens and the slots keep their values.
  guest_write<float>(p_[0].entity + 0x174, 0.0f);
  guest_write<float>(p_[0].entity + 0x20, 5.0f);
  run(p_[0]);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), 5.0f);
}

// Each command value is held off by its own lock word only: with the other command's word set,
// the value still raises its bits.
TEST_F(PlayerCommandsTest, EachCommandValueAnswersItsOwnLockWord) {
  const struct {
    uint32_t at, own_lock, other_lock, bits;
  } commands[] = {{pad::CMD_A, 0, 1, CMD_BITS_A}, {pad::CMD_B, 1, 0, CMD_BITS_B}};
  for (const auto& c : commands) {
    for (const uint32_t lock : {c.own_lock, c.other_lock}) {
      std::memset(g2h(p_[0].pad), 0, PAD_RECORD_STRIDE);
      std::memset(g2h(g_locks), 0, 48);
      set_lock(lock, 1);
      guest_write<float>(p_[0].pad + c.at, 0.8f);
      guest_write<uint32_t>(p_[0].entity + 4, 0);
      run(p_[0]);
      EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & c.bits, lock == c.own_lock ? 0u : c.bits)
          << "input " << c.at << ", lock word " << lock;
    }
  }
  std::memset(g2h(g_locks), 0, 48);
}

// ---------------------------------------------------------------- the aiming mode

TEST_F(PlayerCommandsTest, AimReleaseFiresOnceWithARecoilAndEmptiesTheCharge) {
  const uint32_t charge_at = p_[0].entity + 0x188;
  guest_write<float>(p_[0].pad + pad::CMD_B, 1.0f);
  camera_mode_aim(p_[0].handle);
  camera_mode_aim(p_[0].handle);
  EXPECT_FLOAT_EQ(guest_read<float>(charge_at), 2 * CHARGE_STEP);
  EXPECT_EQ(vibration_current_effect(0), AIM_VIBRATION_EFFECT);
  EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_A, 0u);

  guest_write<float>(p_[0].pad + pad::CMD_B, 0.0f);
  controller_at(p_[0].body).aim_zoom = 0.5f;
  camera_mode_aim(p_[0].handle);
  EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_A, CMD_BITS_A);
  // The recoil: a random sign on its base plus its gain x a random part of the charge's share
  // (0.14 of a normaliser of 1), less at half zoom (x 0.75); its decay grows with the zoom.
  const CameraController& c = controller_at(p_[0].body);
  const AimTuning& k = AIM_TUNING;
  const float share = 2 * CHARGE_STEP * (1.0f - k.kick_falloff * 0.5f);
  EXPECT_GT(std::fabs(c.aim_pitch_kick), k.pitch_kick_base);
  EXPECT_LE(std::fabs(c.aim_pitch_kick), k.pitch_kick_base + k.zoom_gain * share + 1e-6f);
  EXPECT_GT(std::fabs(c.aim_yaw_kick), k.yaw_kick_base);
  EXPECT_LE(std::fabs(c.aim_yaw_kick), k.yaw_kick_base + k.yaw_kick_gain * share + 1e-6f);
  EXPECT_FLOAT_EQ(c.aim_kick_decay, k.kick_decay_base + k.yaw_gain * 0.5f);
  EXPECT_EQ(guest_read<float>(charge_at), 0.0f);
  guest_write<uint32_t>(p_[0].entity + 4, 0);
  camera_mode_aim(p_[0].handle);  // nothing held: no second shot
  EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_A, 0u);
}

// The recoil's signs: a draw of exactly one half counts as the upper half, a positive kick. The
// random stream is planted so that the release's draws are 1/2 (the pitch's sign), 1/3 (its share),
// 1/3 (the yaw's sign): the pitch kicks up and the yaw the other way.
TEST_F(PlayerCommandsTest, AimRecoilTakesADrawOfOneHalfAsAPositiveSign) {
  plant<uint32_t>(RANDOM_A_ADDR, 0);
  plant<uint32_t>(RANDOM_B_ADDR, 0);
  plant<uint32_t>(RANDOM_K_ADDR, 1u << 30);
  plant<float>(RANDOM_SCALE_ADDR, 0x1p-31f);
  guest_write<float>(p_[0].pad + pad::CMD_B, 1.0f);
  camera_mode_aim(p_[0].handle);
  guest_write<float>(p_[0].pad + pad::CMD_B, 0.0f);
  plant<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
  camera_mode_aim(p_[0].handle);
  const CameraController& c = controller_at(p_[0].body);
  EXPECT_GT(c.aim_pitch_kick, AIM_TUNING.pitch_kick_base);
  EXPECT_LT(c.aim_yaw_kick, -AIM_TUNING.yaw_kick_base);
}

TEST_F(PlayerCommandsTest, AimingClearsTheFirstThreeDriveSlotsOnly) {
  const uint32_t slots = p_[0].entity + offsetof(EntityBase, drive_forward);
  // Values with every byte non-zero, so that a store of 0 half over a slot shows.
  const float before[4] = {5.3f, -6.7f, 7.1f, 8.9f};
  for (uint32_t i = 0; i < 4; ++i) guest_write<float>(slots + 4 * i, before[i]);
  camera_mode_aim(p_[0].handle);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(guest_read<float>(slots + 4 * i), 0.0f) << i;
  EXPECT_EQ(guest_read<float>(slots + 12), before[3]);  // the fourth is left as it was
}

TEST_F(PlayerCommandsTest, AimChargeWithAZeroNormaliserVibratesWithParameterZero) {
  guest_write<float>(guest_read<uint32_t>(guest_read<uint32_t>(p_[0].entity) + 8), 0.0f);
  guest_write<float>(p_[0].pad + pad::CMD_A, 1.0f);
  camera_mode_aim(p_[0].handle);
  EXPECT_EQ(vibration_current_effect(0), AIM_VIBRATION_EFFECT);
  EXPECT_EQ(vibration_port(0).scale, 0u);
  guest_write<float>(guest_read<uint32_t>(guest_read<uint32_t>(p_[0].entity) + 8), 0.5f);
  camera_mode_aim(p_[0].handle);  // charge 0.1 of 0.5, scaled by 100
  EXPECT_EQ(vibration_port(0).scale, static_cast<uint32_t>(100.0f * (2 * CHARGE_STEP / 0.5f)));
}

TEST_F(PlayerCommandsTest, AimZoomPinsAtItsLimitsAndADeadTargetLeavesTheViewAlone) {
  // Both triggers held: the zoom input is |in - out| x in - out, here 0.5 x 0.75 - 0.25; from
  // zoom 0 at rest the zoom grows by its gain times that.
  controller_at(p_[0].body).aim_zoom = 0.0f;
  controller_at(p_[0].body).aim_zoom_rate = 0.0f;
  guest_write<float>(p_[0].pad + 0x30, 0.75f);
  guest_write<float>(p_[0].pad + 0x28, 0.25f);
  camera_mode_aim(p_[0].handle);
  EXPECT_FLOAT_EQ(controller_at(p_[0].body).aim_zoom, AIM_TUNING.zoom_gain * 0.125f);
  guest_write<float>(p_[0].pad + 0x28, 0.0f);
  guest_write<float>(p_[0].pad + 0x30, 1.0f);  // zoom in, full
  for (int i = 0; i < 200; ++i) camera_mode_aim(p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body).aim_zoom, 1.0f);
  guest_write<float>(p_[0].pad + 0x30, 0.0f);
  guest_write<float>(p_[0].pad + 0x28, 1.0f);  // zoom out, full
  for (int i = 0; i < 200; ++i) camera_mode_aim(p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body).aim_zoom, 0.0f);
  // A zoom that lands exactly on 0 is no zoom past it: the step's own rate (clamped to its
  // minimum) is kept, damped, not the rate before the step.
  controller_at(p_[0].body).aim_zoom = -AIM_TUNING.zoom_rate_min;
  controller_at(p_[0].body).aim_zoom_rate = -0.09f;
  camera_mode_aim(p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body).aim_zoom, 0.0f);
  EXPECT_FLOAT_EQ(controller_at(p_[0].body).aim_zoom_rate, AIM_TUNING.rate_damping * AIM_TUNING.zoom_rate_min);
  guest_write<float>(p_[0].pad + 0x28, 0.0f);

  guest_write<float>(p_[0].pad + 0x08, 1.0f);  // pitch
  guest_write<float>(p_[0].entity + 0x174, 0.0f);
  const float tilt = controller_at(p_[0].body).view.pitch;
  camera_mode_aim(p_[0].handle);
  EXPECT_EQ(controller_at(p_[0].body).view.pitch, tilt);
  EXPECT_EQ(controller_at(p_[0].body).aim_zoom, 0.0f);
}

// The aiming mode's yaw: the stick's signed square reaches the turn through the yaw rate, and the
// turn is damped each step; a turn resting on the left limit with the stick free leaves the rate
// at rest.
TEST_F(PlayerCommandsTest, AimYawTurnsWithTheStickAndRestsOnTheLimit) {
  CameraController& c = controller_at(p_[0].body);
  const auto step = [&](float stick, float turn) {
    c.aim_yaw_rate = 0.0f;
    c.aim_yaw_kick = 0.0f;
    guest_write<float>(p_[0].pad + 0x00, stick);
    guest_write<float>(p_[0].entity + offsetof(EntityBase, angular_demand), turn);
    aim(p_[0]);
    return guest_read<float>(p_[0].entity + offsetof(EntityBase, angular_demand));
  };
  const float rest = step(0.0f, 0.2f), right = step(0.5f, 0.2f), left = step(-0.5f, 0.2f);
  EXPECT_FLOAT_EQ(rest, AIM_TUNING.yaw_damping * 0.2f);
  EXPECT_GT(right, rest);
  EXPECT_LT(left, rest);
  EXPECT_NEAR(right - rest, rest - left, 1e-6f);
  for (const float limit : {-1.0f, 1.0f}) {
    EXPECT_FLOAT_EQ(step(0.0f, limit), limit * AIM_TUNING.yaw_damping);
    EXPECT_EQ(c.aim_yaw_rate, 0.0f) << limit;
  }
  EXPECT_FLOAT_EQ(step(1.0f, 0.99f), AIM_TUNING.yaw_damping);  // past the right limit: held at 1
  // A kick adds to the turn once, then decays by the kick decay.
  c.aim_yaw_rate = 0.0f;
  c.aim_yaw_kick = 0.125f;
  c.aim_kick_decay = 0.5f;
  guest_write<float>(p_[0].pad + 0x00, 0.0f);
  guest_write<float>(p_[0].entity + offsetof(EntityBase, angular_demand), 0.25f);
  aim(p_[0]);
  EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + offsetof(EntityBase, angular_demand)),
                  AIM_TUNING.yaw_damping * 0.375f);
  EXPECT_FLOAT_EQ(c.aim_yaw_kick, 0.0625f);
  guest_write<float>(p_[0].pad + 0x00, 0.0f);
}

// Each step the aiming mode's pitch and yaw kicks decay by the kick decay until they are below the
// press threshold, which takes them to 0: a kick exactly at the threshold still decays.
TEST_F(PlayerCommandsTest, AimKicksDecayUntilTheyAreBelowTheThreshold) {
  CameraController& c = controller_at(p_[0].body);
  const float t = AIM_TUNING.press_threshold;
  const struct {
    float kick, after;
  } cases[] = {{0.125f, 0.0625f}, {-0.25f, -0.125f}, {t, t * 0.5f},
               {-t, -t * 0.5f},   {t * 0.75f, 0.0f}, {-t * 0.75f, 0.0f}};
  guest_write<float>(p_[0].pad + 0x00, 0.0f);
  guest_write<float>(p_[0].pad + 0x08, 0.0f);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kick);
    c.aim_kick_decay = 0.5f;
    c.aim_pitch = 0.0f;
    c.aim_pitch_rate = 0.0f;
    c.aim_yaw_rate = 0.0f;
    c.aim_pitch_kick = k.kick;
    c.aim_yaw_kick = -k.kick;  // the other sign on the other axis
    guest_write<float>(p_[0].entity + offsetof(EntityBase, angular_demand), 0.0f);
    aim(p_[0]);
    EXPECT_FLOAT_EQ(c.aim_pitch_kick, k.after);
    EXPECT_FLOAT_EQ(c.aim_yaw_kick, -k.after);
  }
}

// A step that takes the pitch or the turn past its limits (1 and -1) stops it on the limit and keeps
// the rate it had before the step (the pitch's) or takes the turn before the step as the rate (the
// yaw's), each damped; inside the limits the rates are the step's own. Zoom 0: the sticks' full
// gains.
TEST_F(PlayerCommandsTest, AimPitchAndTurnStopOnTheirLimits) {
  CameraController& c = controller_at(p_[0].body);
  const float d = AIM_TUNING.rate_damping, yd = AIM_TUNING.yaw_damping;
  const float pg = AIM_TUNING.pitch_gain, yg = AIM_TUNING.yaw_gain;
  const struct {
    const char* what;
    float sign, pitch, turn;  // the sticks, kicks and rates all take the sign
    float pitch_after, pitch_rate_after, turn_after, yaw_rate_after;
  } cases[] = {
      {"past the upper limits", 1.0f, 0.9f, 0.9f, 1.0f, d * 0.05f, yd * 1.0f, yd * 0.9f},
      {"past the lower limits", -1.0f, -0.9f, -0.9f, -1.0f, -d * 0.05f, -yd * 1.0f, -yd * 0.9f},
      {"inside them", 1.0f, 0.5f, 0.2f, 0.5f - (0.05f + pg) + 0.25f, d * (0.05f + pg), yd * (0.2f + yg + 0.25f),
       yd * yg},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c.aim_zoom = 0.0f;
    c.aim_zoom_rate = 0.0f;
    c.aim_kick_decay = 0.5f;
    c.aim_pitch = k.pitch;
    c.aim_pitch_rate = k.sign * 0.05f;
    c.aim_pitch_kick = k.sign * 0.25f;
    c.aim_yaw_rate = 0.0f;
    c.aim_yaw_kick = k.sign * 0.25f;
    guest_write<float>(p_[0].pad + 0x08, k.sign);  // pitch stick
    guest_write<float>(p_[0].pad + 0x00, k.sign);  // yaw stick
    guest_write<float>(p_[0].entity + offsetof(EntityBase, angular_demand), k.turn);
    aim(p_[0]);
    EXPECT_NEAR(c.aim_pitch, k.pitch_after, 1e-6f);
    EXPECT_NEAR(c.aim_pitch_rate, k.pitch_rate_after, 1e-6f);
    EXPECT_NEAR(guest_read<float>(p_[0].entity + offsetof(EntityBase, angular_demand)), k.turn_after, 1e-6f);
    EXPECT_NEAR(c.aim_yaw_rate, k.yaw_rate_after, 1e-6f);
  }
  // A pitch that lands exactly on the upper limit is no pitch past it: the step's own rate (here
  // clamped to its maximum) is kept, not the rate before the step.
  guest_write<float>(p_[0].pad + 0x00, 0.0f);
  c.aim_pitch_rate = 0.09f;
  c.aim_pitch = AIM_TUNING.pitch_rate_max;  // less the clamped rate: 0
  c.aim_pitch_kick = 1.0f;
  aim(p_[0]);
  EXPECT_EQ(c.aim_pitch, 1.0f);
  EXPECT_NEAR(c.aim_pitch_rate, d * AIM_TUNING.pitch_rate_max, 1e-6f);
  // The same on the lower limit: the stick down, the rate clamped to its minimum.
  guest_write<float>(p_[0].pad + 0x08, -1.0f);
  c.aim_pitch_rate = -0.09f;
  c.aim_pitch = AIM_TUNING.pitch_rate_min;
  c.aim_pitch_kick = -1.0f;
  aim(p_[0]);
  EXPECT_EQ(c.aim_pitch, -1.0f);
  EXPECT_NEAR(c.aim_pitch_rate, d * AIM_TUNING.pitch_rate_min, 1e-6f);
  guest_write<float>(p_[0].pad + 0x08, 0.0f);
}

TEST_F(PlayerCommandsTest, AimAwarenessIsTimedPerPlayer) {
  for (const Player& p : p_) guest_write<float>(p.pad + pad::AUTO_B, 1.0f);
  aim(p_[0]);
  aim(p_[1]);
  EXPECT_EQ(g_awareness, (std::vector<uint32_t>{p_[0].body, p_[1].body}));
  game_clock_ms() += 200;  // not more than 200 ms: neither updates
  aim(p_[0]);
  aim(p_[1]);
  EXPECT_EQ(g_awareness.size(), 2u);
}

// In the aiming mode lock word 3 holds the automatic target updates (their timer starts again)
// and lock word 2 the action button's bit; each leaves the other working.
TEST_F(PlayerCommandsTest, AimLockWordThreeHoldsTheAutoTargetAndWordTwoTheActionBit) {
  camera_class_statics().bounds_box[1] = -100.0f;
  guest_write<float>(p_[0].entity + 0x0C, 0.0f);  // well above the level box's floor
  guest_write<float>(p_[0].pad + pad::AUTO_B, 1.0f);
  press(p_[0], {pad::ACTION});
  struct Case {
    int lock;  // the lock word set, -1 none
    bool updated, action;
  };
  for (const Case c : {Case{3, false, true}, {2, true, false}, {-1, true, true}}) {
    SCOPED_TRACE(c.lock);
    std::memset(g2h(g_locks), 0, 48);
    if (c.lock >= 0) set_lock(static_cast<uint32_t>(c.lock), 1);
    guest_write<uint32_t>(p_[0].entity + 4, 0);
    g_awareness.clear();
    game_clock_ms() += 1000;
    aim(p_[0]);
    EXPECT_EQ(g_awareness.size(), c.updated ? 1u : 0u);
    EXPECT_EQ(player_command_state(p_[0].handle).aim_awareness_last_ms,
              c.updated ? static_cast<uint32_t>(game_clock_ms()) : 0u);
    EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_ACTION, c.action ? CMD_BITS_ACTION : 0u);
  }
  std::memset(g2h(g_locks), 0, 48);
}

TEST_F(PlayerCommandsTest, AimFallBelowTheLevelBoxSetsTheActionBit) {
  camera_class_statics().bounds_box[1] = -100.0f;
  for (const float y : {-100.0f + AIM_TUNING.fall_margin, -100.0f + AIM_TUNING.fall_margin + 1.0f}) {
    guest_write<uint32_t>(p_[0].entity + 4, 0);
    guest_write<float>(p_[0].entity + 0x0C, y);
    camera_mode_aim(p_[0].handle);
    EXPECT_EQ(guest_read<uint32_t>(p_[0].entity + 4) & CMD_BITS_ACTION,
              y <= -100.0f + AIM_TUNING.fall_margin ? CMD_BITS_ACTION : 0u)
        << y;
  }
}

// ---------------------------------------------------------------- the stepped drive mode

TEST_F(PlayerCommandsTest, SteppedDriveStepsAtThePressAndAfterEachFullSecondHeld) {
  guest_write<float>(p_[0].entity + 0x20, -1.0f);
  press(p_[0], {pad::REQ_1_ON});                  // the press flag of the up button
  guest_write<float>(p_[0].pad + 0x18, 1.0f);     // its analog value while held
  std::vector<float> drive;
  for (int t = 0; t <= 2500; t += 33) {
    camera_mode_stepped_bound(p_[0].handle);
    press(p_[0], {pad::REQ_1_ON}, 0);
    drive.push_back(guest_read<float>(p_[0].entity + 0x20));
    game_clock_ms() += 33;
  }
  EXPECT_EQ(drive.front(), -1.0f + STEP_SIZE);
  EXPECT_EQ(drive.back(), -1.0f + 3 * STEP_SIZE);  // the press, then after 1000 ms twice
  EXPECT_EQ(drive[30], -1.0f + STEP_SIZE);          // 990 ms: no repeat yet
  EXPECT_EQ(drive[31], -1.0f + 2 * STEP_SIZE);      // 1023 ms

  // Release, then both buttons in one step: up first, then down; the value stays in range.
  guest_write<float>(p_[0].pad + 0x18, 0.0f);
  camera_mode_stepped_bound(p_[0].handle);
  press(p_[0], {pad::REQ_1_ON, pad::REQ_1_OFF});
  guest_write<float>(p_[0].entity + 0x20, STEP_MAX);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), STEP_MAX - STEP_SIZE);
}

TEST_F(PlayerCommandsTest, SteppedDriveRepeatsOnlyAfterMoreThanTheFullSpan) {
  guest_write<float>(p_[0].entity + 0x20, -1.0f);
  press(p_[0], {pad::REQ_1_ON});
  guest_write<float>(p_[0].pad + 0x18, 1.0f);
  camera_mode_stepped_bound(p_[0].handle);
  press(p_[0], {pad::REQ_1_ON}, 0);
  for (const auto& [dt, steps] : {std::pair{STEP_REPEAT_MS, 1}, {1u, 2}, {STEP_REPEAT_MS, 2}, {1u, 3}}) {
    game_clock_ms() += static_cast<int32_t>(dt);
    camera_mode_stepped_bound(p_[0].handle);
    EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), -1.0f + static_cast<float>(steps) * STEP_SIZE) << dt;
  }
}

// One repeat state serves both players: player 1's held button steps in the step of player 0's
// press, and player 1's release ends player 0's repeat.
TEST_F(PlayerCommandsTest, SteppedDriveRepeatStateIsSharedByBothPlayers) {
  for (const Player& p : p_) guest_write<float>(p.entity + 0x20, 0.0f);
  press(p_[0], {pad::REQ_1_ON});
  guest_write<float>(p_[0].pad + 0x18, 1.0f);
  guest_write<float>(p_[1].pad + 0x18, 1.0f);  // held, without a press of its own
  camera_mode_stepped_bound(p_[0].handle);
  camera_mode_stepped_bound(p_[1].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), STEP_SIZE);
  EXPECT_EQ(guest_read<float>(p_[1].entity + 0x20), STEP_SIZE);
  press(p_[0], {pad::REQ_1_ON}, 0);
  guest_write<float>(p_[1].pad + 0x18, 0.0f);  // player 1 lets go
  for (int t = 33; t <= 1500; t += 33) {
    game_clock_ms() += 33;
    camera_mode_stepped_bound(p_[0].handle);
    camera_mode_stepped_bound(p_[1].handle);
  }
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), STEP_SIZE) << "player 1's release ended the repeat";
  EXPECT_EQ(guest_read<float>(p_[1].entity + 0x20), STEP_SIZE);
  EXPECT_EQ(stepped_drive_state().step_up.active, 0u);
}

// The sticks and the analog pair: the turn is the signed square of the x axis, the vertical input
// the negated signed square of the y axis (negated once more under the invert option), the pair
// input the high value less the low.
TEST_F(PlayerCommandsTest, SteppedDriveMapsTheSticksThePairAndTheInvertOption) {
  guest_write<float>(p_[0].pad + 0x00, -0.5f);
  guest_write<float>(p_[0].pad + 0x08, 0.4f);
  guest_write<float>(p_[0].pad + 0x30, 0.75f);
  guest_write<float>(p_[0].pad + 0x28, 0.25f);
  for (const int32_t invert : {0, 1}) {
    SCOPED_TRACE(invert);
    invert_a_option() = invert;
    camera_mode_stepped_bound(p_[0].handle);
    EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x60), -0.25f);
    EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x28), invert ? 0.16f : -0.16f);
    EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x24), 0.5f);
  }
  invert_a_option() = 0;
  // Each lock word rests its own input only: 8 the pair, 9 the analog value, 10 the turn, 11 the
  // vertical input.
  stepped_analog(p_[0], 1.0f, 0.4f);  // the analog value is taken
  struct Locked {
    uint32_t word, input;
  };
  for (const Locked l : {Locked{8, 0x24}, {9, 0x2C}, {10, 0x60}, {11, 0x28}}) {
    SCOPED_TRACE(l.word);
    std::memset(g2h(g_locks), 0, 48);
    set_lock(l.word, 1);
    camera_mode_stepped_bound(p_[0].handle);
    for (const uint32_t input : {0x24u, 0x2Cu, 0x60u, 0x28u})
      EXPECT_EQ(guest_read<float>(p_[0].entity + input) == 0.0f, input == l.input) << std::hex << input;
  }
  std::memset(g2h(g_locks), 0, 48);
}

TEST_F(PlayerCommandsTest, SteppedDriveFloorValueFollowsTheAnalogInput) {
  stepped_analog(p_[0], 1.0f, 0.4f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), 0.1f);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x2C), 0.4f);
  guest_write<float>(p_[0].pad + 0x3C, 0.0f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), 0.0f);
  // The gate shut: the analog input is held at 0 whatever the pad says.
  stepped_analog(p_[0], 0.0f, 0.4f);
  guest_write<float>(p_[0].entity + 0x2C, 0.4f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x2C), 0.0f);
}

// The down button repeats while its analog value is held and its repeat ends when the value
// comes back to rest; the floor value of the drive is dropped when the analog input is shut off,
// and a drive that is already moving is kept when the analog input is taken.
TEST_F(PlayerCommandsTest, SteppedDriveDownRepeatsWhileHeldAndTheFloorValueKeepsAMovingDrive) {
  // The entity's instance header before its body is never written by the mode.
  const std::vector<uint8_t> header(g2h(p_[0].entity - 0x40), g2h(p_[0].entity));
  guest_write<float>(p_[0].entity + 0x20, STEP_MAX);
  press(p_[0], {pad::REQ_1_OFF});
  guest_write<float>(p_[0].pad + 0x1C, 1.0f);  // the down button's analog value while held
  camera_mode_stepped_bound(p_[0].handle);
  press(p_[0], {pad::REQ_1_OFF}, 0);
  EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x20), STEP_MAX - STEP_SIZE);
  game_clock_ms() += static_cast<int32_t>(STEP_REPEAT_MS) + 1;
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x20), STEP_MAX - 2 * STEP_SIZE);
  EXPECT_EQ(stepped_drive_state().step_down.active, 1u);
  guest_write<float>(p_[0].pad + 0x1C, 0.0f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(stepped_drive_state().step_down.active, 0u);

  // The analog input shut off (its gate at rest): a drive at the floor value goes to 0.
  guest_write<float>(p_[0].entity + 0x178, 0.0f);
  guest_write<float>(p_[0].entity + 0x20, 0.1f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), 0.0f);
  // The analog input taken with the drive already moving: the drive is kept.
  stepped_analog(p_[0], 1.0f, 0.4f);
  guest_write<float>(p_[0].entity + 0x20, 0.7f);
  camera_mode_stepped_bound(p_[0].handle);
  EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x20), 0.7f);
  EXPECT_EQ(std::memcmp(g2h(p_[0].entity - 0x40), header.data(), header.size()), 0);
}

// The stepped mode's turn and vertical inputs follow the stick squared, each unless its own lock
// word is set.
TEST_F(PlayerCommandsTest, SteppedDriveSticksObeyTheirOwnLockWords) {
  guest_write<float>(p_[0].pad + 0x00, 0.5f);  // stick X
  guest_write<float>(p_[0].pad + 0x08, 0.6f);  // stick Y
  struct Case {
    int lock;  // the lock word set, -1 none
    float turn, vertical;
  };
  const Case cases[] = {{-1, 0.25f, -0.36f}, {10, 0.0f, -0.36f}, {11, 0.25f, 0.0f}, {9, 0.25f, -0.36f}};
  for (const Case& c : cases) {
    std::memset(g2h(g_locks), 0, 48);
    if (c.lock >= 0) guest_write<uint32_t>(g_locks + 4 * static_cast<uint32_t>(c.lock), 1);
    camera_mode_stepped_bound(p_[0].handle);
    EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x60), c.turn) << c.lock;
    EXPECT_FLOAT_EQ(guest_read<float>(p_[0].entity + 0x28), c.vertical) << c.lock;
  }
}

// ---------------------------------------------------------------- the idle mode

TEST_F(PlayerCommandsTest, IdleHoldsTheEntityStillAndRespawnsAfterMoreThanThreeSeconds) {
  guest_write<float>(p_[0].entity + 0x60, 0.5f);
  guest_write<float>(p_[0].entity + 0x20, 0.5f);
  camera_mode_idle(p_[0].handle);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x60), 0.0f);
  EXPECT_EQ(guest_read<float>(p_[0].entity + 0x20), 0.5f);  // the drive slot is not held

  // The player's start object, through which the respawn finds where to create the entity.
  camera_test::add_class(WORLD_GROUP, WORLD_START_CLASS, 0x100, handler_);
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  const uint32_t start = create_object(WORLD_GROUP, WORLD_START_CLASS, data, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, p_[0].handle);
  controller_at(controller_body(p_[0].handle)).spawn_class = ENTITY_CLASS_SLOT;
  destroy_object(p_[0].entity_handle);
  std::vector<uint32_t> respawned;  // game times at which the controller had an entity again
  for (const int32_t dt : {0, 3000, 1}) {  // the wait starts, exactly 3000 ms, then past it
    game_clock_ms() += dt;
    camera_mode_idle(p_[0].handle);
    if (resolve_handle(controller_at(controller_body(p_[0].handle)).entity))
      respawned.push_back(static_cast<uint32_t>(game_clock_ms()));
  }
  EXPECT_EQ(respawned, std::vector<uint32_t>{13001});
  EXPECT_EQ(controller_at(controller_body(p_[0].handle)).respawn_wait_start, 10000u);
}

TEST_F(PlayerCommandsTest, IdleWithoutAnyEntityStartsTheRespawnWait) {
  CameraController& c = controller_at(controller_body(p_[0].handle));
  c.entity = 0;
  c.respawn_wait_start = 0;
  game_clock_ms() = 4242;
  camera_mode_idle(p_[0].handle);
  EXPECT_EQ(c.respawn_wait_start, 4242u);
}

}  // namespace
