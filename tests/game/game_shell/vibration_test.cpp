// Vibration effects: step programs, scaling, motor floors, loops and the enable switch, on a port
// that reports both motors (no pad is open, so speeds are stored but not sent, unless a test opens one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/vibration.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/scripted_pad.h"

namespace {

class Vibration : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    reset_vibration_ports();
    vibration_state() = VibrationState{};
    for (uint32_t p = 0; p < 4; ++p) {
      pad_device_table(p) = 0;
      vibration_port(p).rumble_supported = 1;
    }
  }
  static void effect(uint32_t e, std::vector<VibrationStep> steps) {
    for (uint32_t s = 0; s < steps.size(); ++s)
      plant(VIBRATION_EFFECT_TABLE_ADDR + (e * 32 + s) * sizeof(VibrationStep), steps[s]);
  }
  static std::pair<uint16_t, uint16_t> motors(uint32_t port) {
    return {vibration_port(port).left_motor, vibration_port(port).right_motor};
  }
};

TEST_F(Vibration, ScaleClampAndMotorFloors) {
  struct Case {
    int32_t setting, scale;
    uint16_t left, right;
    uint32_t stored_scale;
  };
  const Case cases[] = {
      {10, 255, 17000, 13500, 255},   // 2550 raised to each motor's floor
      {0, 255, 0, 0, 255},            // zero stays zero
      {200, 300, 51000, 51000, 255},  // 300 is used as 255
      {200, -5, 0, 0, 0},             // a negative scale sends zero speeds
      {100, 150, 17000, 15000, 150},  // 15000: above the right floor, below the left
  };
  effect(3, {{0, 0, 10}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting * 1000 + c.scale);
    effect(3, {{c.setting, c.setting, 10}});
    vibration_stop(1);
    vibration_play(1, 3, c.scale);
    EXPECT_EQ(motors(1), (std::pair<uint16_t, uint16_t>{c.left, c.right}));
    EXPECT_EQ(vibration_port(1).scale, c.stored_scale);
  }
}

// A negative setting draws each time from [min, max) (here [70, 200): 70 in its low byte, 200 in
// the next), and over many draws reaches both ends of that range and nothing past them. (A row
// holds the right motor's setting first.)
TEST_F(Vibration, RandomSpecsCoverTheirRange) {
  // Step 0 redrawn at every update: a loop back to it with a huge repeat count.
  effect(4, {{-0xC846, -0xC846, 0}, {0, 1000000, VIBRATION_LOOP}});
  // At scale 255 the values stay above the motor floors and show as speed / 255.
  // The draws' constants and the streams' seeds, which a fresh guest window leaves at 0.
  plant<uint32_t>(RANDOM_A_ADDR, 15731);
  plant<uint32_t>(RANDOM_B_ADDR, 789221);
  plant<uint32_t>(RANDOM_K_ADDR, 1376312589);
  random_reset();
  vibration_play(0, 4, 255);
  uint32_t lowest = 1000, highest = 0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(vibration_port(0).left_motor % 255u, 0u);
    const uint32_t v = vibration_port(0).left_motor / 255u;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
    vibration_update_all();
  }
  EXPECT_EQ(vibration_current_effect(0), 4u);
  EXPECT_EQ(lowest, 70u);
  EXPECT_EQ(highest, 199u);
  // An empty range (max = min, here 90) gives its minimum.
  effect(4, {{-0x5A5A, -0x5A5A, 0}, {0, 1000000, VIBRATION_LOOP}});
  for (int i = 0; i < 3; ++i) {
    vibration_update_all();
    EXPECT_EQ(vibration_port(0).left_motor, 90u * 255u);
  }
}

// Fixed settings, zero among them, take no draw: the second random stream's seed and counter stay
// as they were over many steps of them (a negative setting moves them).
TEST_F(Vibration, OnlyRandomSettingsDrawFromTheRandomStream) {
  plant<uint32_t>(RANDOM_A_ADDR, 15731);
  plant<uint32_t>(RANDOM_B_ADDR, 789221);
  plant<uint32_t>(RANDOM_K_ADDR, 1376312589);
  random_reset();
  auto stream = [] {
    return std::pair<uint32_t, uint32_t>{guest_read<uint32_t>(RANDOM_SEED_2_ADDR),
                                         guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR)};
  };
  const auto before = stream();
  effect(6, {{0, 40, 0}, {0, 0, 0}, {25, 0, 0}, {0, 1000000, VIBRATION_LOOP}});
  vibration_play(3, 6, 255);
  for (int i = 0; i < 20; ++i) vibration_update_all();
  EXPECT_EQ(vibration_current_effect(3), 6u);
  EXPECT_EQ(stream(), before);
  effect(6, {{0, -0x5020, 0}, {0, 1000000, VIBRATION_LOOP}});
  vibration_update_all();
  EXPECT_NE(stream(), before);
}

TEST_F(Vibration, AStopStepEndsTheEffectInTheCallThatEndsTheStepBeforeIt) {
  effect(5, {{50, 60, 1}, {0, 0, VIBRATION_STOP}});
  vibration_play(2, 5, 255);
  EXPECT_EQ(vibration_port(2).countdown, 2);
  vibration_update_all();
  EXPECT_EQ(vibration_current_effect(2), 5u);
  vibration_update_all();  // step 0 ends here, and the stop step runs at once
  EXPECT_EQ(vibration_current_effect(2), 0u);
  EXPECT_EQ(vibration_port(2).countdown, VIBRATION_HOLD);
}

// Without an open pad a stop clears the port's effect state only: nothing is sent, so the stored
// speeds stay as they were and no stop waits to be sent.
TEST_F(Vibration, AStopWithoutAnOpenPadClearsTheEffectOnly) {
  effect(8, {{100, 60, VIBRATION_HOLD}});
  vibration_play(2, 8, 255);
  const auto playing = motors(2);
  ASSERT_NE(playing.first, 0u);
  vibration_stop(2);
  EXPECT_EQ(vibration_current_effect(2), 0u);
  EXPECT_EQ(vibration_port(2).countdown, VIBRATION_HOLD);
  EXPECT_EQ(motors(2), playing);
  EXPECT_EQ(vibration_state().stop_pending[2], 0u);
}

// With the pad open, a stop sends both motors at rest at once, unless an earlier request is still
// in flight: then the stop waits, and the first update after that request ends sends it.
TEST_F(Vibration, AStopOnAnOpenPadSendsRestNowOrOnceTheRequestInFlightEnds) {
  const uint32_t handle = scripted_pad::make_handle();
  ASSERT_NE(handle, 0u);
  pad_device_table(1) = handle;
  effect(5, {{180, 90, VIBRATION_HOLD}});
  for (const bool in_flight : {false, true}) {
    SCOPED_TRACE(in_flight ? "a request in flight" : "no request in flight");
    vibration_play(1, 5, 255);
    const auto playing = motors(1);
    ASSERT_NE(playing.first, 0u);
    ASSERT_NE(playing.second, 0u);
    if (in_flight) vibration_port(1).feedback_status = USB_STATUS_PENDING;
    vibration_stop(1);
    EXPECT_EQ(vibration_current_effect(1), 0u);
    if (in_flight) {
      EXPECT_EQ(motors(1), playing) << "nothing sent while the request is in flight";
      EXPECT_EQ(vibration_state().stop_pending[1], 1u);
      vibration_update_all();
      EXPECT_EQ(motors(1), playing) << "still in flight";
      vibration_port(1).feedback_status = 0;  // the request ended
      vibration_update_all();
    }
    EXPECT_EQ(motors(1), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_NE(vibration_port(1).feedback_status, USB_STATUS_PENDING) << "the rest was sent";
    EXPECT_EQ(vibration_state().stop_pending[1], 0u);
    // A later update with no effect sends nothing more.
    vibration_port(1).left_motor = 7;
    vibration_update_all();
    EXPECT_EQ(vibration_port(1).left_motor, 7u);
    vibration_port(1).left_motor = 0;
  }
  pad_device_table(1) = 0;
}

TEST_F(Vibration, ALoopStepRepeatsItsStepsThenGoesOn) {
  // Steps 0 and 1 (one call each), a loop to 0 repeated 3 times, then step 3 held.
  effect(6, {{11, 11, 0}, {22, 22, 0}, {0, 3, VIBRATION_LOOP}, {100, 100, 0}, {0, 0, VIBRATION_HOLD}});
  vibration_play(3, 6, 255);
  std::vector<uint32_t> steps{vibration_port(3).step};
  for (int i = 0; i < 10; ++i) {
    vibration_update_all();
    steps.push_back(vibration_port(3).step);
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 3, 4, 4}));
  EXPECT_EQ(vibration_port(3).right_motor, 100u * 255u);  // the hold keeps the last speeds
}

// A loop whose target is past the effect's last step (31) stops the effect rather than running
// the next effect's first step, which lies right behind it in the table; the last step itself runs.
TEST_F(Vibration, ALoopToAStepPastTheEffectsTableStopsTheEffect) {
  for (const int32_t target : {31, 32}) {
    SCOPED_TRACE(target);
    reset_vibration_ports();
    vibration_port(2).rumble_supported = 1;
    effect(6, {{11, 11, 0}, {target, 1, VIBRATION_LOOP}});
    plant(VIBRATION_EFFECT_TABLE_ADDR + (6 * 32 + 31) * sizeof(VibrationStep), VibrationStep{55, 55, VIBRATION_HOLD});
    effect(7, {{77, 77, VIBRATION_HOLD}});
    vibration_play(2, 6, 255);
    for (int i = 0; i < 4; ++i) vibration_update_all();
    if (target == 31) {
      EXPECT_EQ(vibration_port(2).effect, 6u);
      EXPECT_EQ(vibration_port(2).step, 31u);  // held there
    } else {
      EXPECT_EQ(vibration_port(2).effect, 0u);
    }
  }
}

TEST_F(Vibration, PlayingTheSameEffectRescalesWithoutRestartingTheStep) {
  effect(7, {{100, 100, 5}, {0, 0, VIBRATION_STOP}});
  vibration_play(0, 7, 200);
  vibration_update_all();
  vibration_update_all();
  EXPECT_EQ(vibration_port(0).countdown, 4);
  vibration_play(0, 7, 100);
  EXPECT_EQ(vibration_port(0).countdown, 4);
  EXPECT_EQ(vibration_port(0).left_motor, 10000u < LEFT_MOTOR_FLOOR ? LEFT_MOTOR_FLOOR : 10000u);
  EXPECT_EQ(vibration_port(0).right_motor, 10000u < RIGHT_MOTOR_FLOOR ? RIGHT_MOTOR_FLOOR : 10000u);
  vibration_play(0, 0, 100);  // effect 0 stops
  EXPECT_EQ(vibration_current_effect(0), 0u);
}

// A rescale changes the speeds of a port's playing effect from its current step, and touches a
// port playing nothing, or any port while vibration is off, not at all (the table's first row
// here holds a step, so a rescale that read it would show).
TEST_F(Vibration, ARescaleMovesOnlyAPlayingEffectWhileVibrationIsOn) {
  effect(0, {{100, 100, VIBRATION_HOLD}});
  effect(7, {{50, 100, VIBRATION_HOLD}});
  set_vibration_enabled(1);
  vibration_play(0, 7, 100);
  const auto at_100 = motors(0);
  vibration_rescale(0, 200);
  EXPECT_GT(motors(0).first, at_100.first);  // (the right motor stays at its floor)
  EXPECT_EQ(vibration_port(0).scale, 200u);
  vibration_rescale(2, 200);  // nothing plays there
  EXPECT_EQ(motors(2), (std::pair<uint16_t, uint16_t>{0, 0}));
  const auto at_200 = motors(0);
  vibration_enabled_flag() = 0;  // off without the stop that switching it off makes
  vibration_rescale(0, 100);
  EXPECT_EQ(motors(0), at_200);
}

TEST_F(Vibration, DisablingStopsEveryPortAndQueriesAnswerZero) {
  effect(8, {{100, 100, VIBRATION_HOLD}});
  for (uint32_t p = 0; p < 4; ++p) vibration_play(p, 8, 255);
  EXPECT_EQ(vibration_is_playing(3), 1u);
  LogCapture log;
  EXPECT_EQ(set_vibration_enabled(0), 0u);
  set_vibration_enabled(0);
  EXPECT_EQ(log.count("[PAD] vibration off"), 1u);  // said once, when it switches
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(vibration_port(p).effect, 0u);
    EXPECT_EQ(vibration_port(p).countdown, VIBRATION_HOLD);
  }
  vibration_play(1, 8, 255);
  EXPECT_EQ(vibration_port(1).effect, 0u);
  EXPECT_EQ(vibration_current_effect(1), 0u);
  set_vibration_enabled(1);
  EXPECT_EQ(log.count("[PAD] vibration on"), 1u);
  vibration_play(1, 8, 255);
  EXPECT_EQ(vibration_current_effect(1), 8u);
  EXPECT_EQ(vibration_effect_marked(3), 1u);
  EXPECT_EQ(vibration_effect_marked(12), 0u);
}

// Each step's speeds go to an open pad at once, unless an earlier request is still in flight: then
// they wait, and the first update after that request ends sends them.
TEST_F(Vibration, AStepIsSentAtOnceOrOnceTheRequestInFlightEnds) {
  const uint32_t handle = scripted_pad::make_handle();
  ASSERT_NE(handle, 0u);
  pad_device_table(2) = handle;
  constexpr uint32_t UNSENT = 0x55;  // a finished request's status that no send leaves
  effect(5, {{180, 90, 0}, {120, 80, 0}, {0, 0, VIBRATION_HOLD}});
  vibration_port(2).feedback_status = UNSENT;
  vibration_play(2, 5, 255);
  EXPECT_NE(vibration_port(2).feedback_status, UNSENT);
  EXPECT_EQ(vibration_port(2).send_pending, 0u);
  vibration_port(2).feedback_status = USB_STATUS_PENDING;
  vibration_update_all();  // step 1 starts while the request is in flight
  EXPECT_EQ(motors(2), std::make_pair(uint16_t{80 * 255}, uint16_t{120 * 255}));  // left, right
  EXPECT_EQ(vibration_port(2).send_pending, 1u);
  EXPECT_EQ(vibration_port(2).feedback_status, USB_STATUS_PENDING);
  vibration_port(2).feedback_status = UNSENT;  // the request ended
  vibration_update_all();
  EXPECT_NE(vibration_port(2).feedback_status, UNSENT);
  EXPECT_EQ(vibration_port(2).send_pending, 0u);
  pad_device_table(2) = 0;
}

// The request handed to the pad is the port's own output block: its report header (id 0, then
// the length, the pad's output template plus the two header bytes) sits right before the motor
// speeds it carries, its result lands in the port's status word, and the port before it keeps
// every byte.
TEST_F(Vibration, TheSentRequestIsThePortsOwnBlockWithItsHeaderBeforeTheSpeeds) {
  const uint32_t handle = scripted_pad::make_handle();
  ASSERT_NE(handle, 0u);
  pad_device_table(2) = handle;
  effect(5, {{180, 90, 0}, {0, 0, VIBRATION_HOLD}});
  vibration_port(1).left_motor = 0x1234, vibration_port(1).right_motor = 0x5678;
  VibrationPort before{};
  std::memcpy(&before, &vibration_port(1), sizeof before);
  vibration_port(2).feedback_status = 0x55;
  auto* header = reinterpret_cast<uint8_t*>(&vibration_port(2)) + offsetof(VibrationPort, left_motor) - 2;
  header[0] = header[1] = 0xAA;
  vibration_play(2, 5, 255);
  EXPECT_EQ(vibration_port(2).effect, 5u);
  EXPECT_EQ(header[0], 0u);
  EXPECT_EQ(header[1], 2u);  // the scripted pad's output template holds no bytes
  EXPECT_EQ(motors(2), std::make_pair(uint16_t{90 * 255}, uint16_t{180 * 255}));
  // The scripted pad has no output endpoint: the services refuse the request.
  EXPECT_EQ(vibration_port(2).feedback_status, usb::ERR_NOT_SUPPORTED);
  EXPECT_EQ(std::memcmp(&before, &vibration_port(1), sizeof before), 0);
  pad_device_table(2) = 0;
}

// The table's first and last effects play like any other; only ids 1 to 11 can be marked.
TEST_F(Vibration, TheTablesFirstAndLastEffectsPlayAndOnlyIds1To11AreMarked) {
  for (const uint32_t e : {1u, VIBRATION_EFFECT_COUNT - 1}) {
    SCOPED_TRACE(e);
    effect(e, {{100, 100, VIBRATION_HOLD}});
    vibration_play(1, e, 255);
    EXPECT_EQ(vibration_current_effect(1), e);
    EXPECT_EQ(motors(1), std::make_pair(uint16_t{100 * 255}, uint16_t{100 * 255}));
    vibration_stop(1);
    vibration_port(1).left_motor = vibration_port(1).right_motor = 0;
  }
  std::vector<uint32_t> marked;
  for (uint32_t e = 0; e <= 12; ++e) marked.push_back(vibration_effect_marked(e));
  std::vector<uint32_t> expected{0};
  expected.insert(expected.end(), std::begin(VIBRATION_MARKED_EFFECTS), std::end(VIBRATION_MARKED_EFFECTS));
  expected.push_back(0);
  EXPECT_EQ(marked, expected);
}

// Port numbers from 4 on name no port: the queries answer 0 whatever the memory after the fourth
// port's record holds, and a play or a stop there changes nothing.
TEST_F(Vibration, PortsPastTheFourthAreRefused) {
  effect(8, {{100, 100, VIBRATION_HOLD}});
  const uint32_t past = VIBRATION_PORTS_ADDR + PAD_PORTS * sizeof(VibrationPort);
  std::vector<uint8_t> bytes(sizeof(VibrationPort), 0);
  bytes[0] = 8;  // reads as a port playing effect 8
  std::memcpy(g2h(past), bytes.data(), bytes.size());
  for (const uint32_t port : {PAD_PORTS, PAD_PORTS + 1}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(vibration_current_effect(port), 0u);
    EXPECT_EQ(vibration_is_playing(port), 0u);
    vibration_play(port, 8, 255);
    vibration_stop(port);
  }
  EXPECT_EQ(std::vector<uint8_t>(g2h(past), g2h(past) + sizeof(VibrationPort)), bytes);
}

// Each refusal's log line names the effect and the step that fell outside the table.
TEST_F(Vibration, EffectsOutsideTheTableAreRefused) {
  game_shell_state().vibration_step_log.reset();  // its first two lines are logged
  LogCapture log;
  vibration_play(0, VIBRATION_EFFECT_COUNT, 255);
  EXPECT_EQ(vibration_port(0).effect, 0u);
  EXPECT_EQ(log.count("effect " + std::to_string(VIBRATION_EFFECT_COUNT) + " step 0 is outside"), 1u);
  effect(9, {{10, 10, 0}, {40, 0, VIBRATION_LOOP}});  // a loop target beyond step 31
  vibration_play(0, 9, 255);
  vibration_update_all();
  EXPECT_EQ(vibration_port(0).effect, 0u);
  EXPECT_EQ(log.count("effect 9 step 40 is outside"), 1u);
}

// The ports' reset clears the four ports and turns vibration on, and writes nothing past the
// four ports but the enable switch (the quit flag lies just after it).
// The update walks the four ports only: the words after them (the enabled flag, then a record
// that would read as a timed step) are left as they are while port 3 plays.
TEST_F(Vibration, TheUpdateTouchesTheFourPortsAndNothingAfterThem) {
  set_vibration_enabled(1);
  effect(2, {{30, 60, 5}});
  vibration_play(3, 2, 200);
  const uint32_t after = vibration_port_addr(4);
  ASSERT_EQ(after, VIBRATION_ENABLED_ADDR);
  std::vector<uint8_t> saved(g2h(after + 4), g2h(after + 128));
  plant<int32_t>(after + offsetof(VibrationPort, countdown), 6);
  plant<uint32_t>(after + offsetof(VibrationPort, scale), 100);
  const std::vector<uint8_t> planted(g2h(after), g2h(after + 128));
  for (int i = 0; i < 3; ++i) vibration_update_all();
  EXPECT_EQ(vibration_port(3).countdown, 3);
  EXPECT_EQ(std::vector<uint8_t>(g2h(after), g2h(after + 128)), planted);
  std::memcpy(g2h(after + 4), saved.data(), saved.size());
}

TEST_F(Vibration, AResetClearsTheFourPortsAndNothingAfterThem) {
  for (uint32_t p = 0; p < 4; ++p) std::memset(g2h(vibration_port_addr(p)), 0x5A, sizeof(VibrationPort));
  set_vibration_enabled(0);
  const uint32_t after = VIBRATION_ENABLED_ADDR + 4;
  std::vector<uint8_t> kept(124);
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<uint8_t>(0x80 + i);
  const std::vector<uint8_t> before(g2h(after), g2h(after) + kept.size());
  std::memcpy(g2h(after), kept.data(), kept.size());
  reset_vibration_ports();
  EXPECT_EQ(vibration_enabled(), 1u);
  const std::vector<uint8_t> zero(sizeof(VibrationPort), 0);
  for (uint32_t p = 0; p < 4; ++p)
    EXPECT_EQ(std::memcmp(g2h(vibration_port_addr(p)), zero.data(), zero.size()), 0) << p;
  EXPECT_EQ(std::memcmp(g2h(after), kept.data(), kept.size()), 0);
  std::memcpy(g2h(after), before.data(), before.size());
}

}  // namespace
