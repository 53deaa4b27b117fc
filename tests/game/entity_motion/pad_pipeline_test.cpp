// The controller-reading pipeline driven from a pad end to end: a pad script holds the left stick
// to the left and up, the right trigger and A on an emulated pad; the USB host controller reports
// it to the USB stack (enumeration on the kernel's timer thread, transfers on the controller's
// frame thread), the game's per-frame input service reads it into the pad records, the player's
// pad-mapping mode turns the records into the entity's demands, and control pipeline 2 steers,
// turns, banks and rolls the entity through the real frame loop while the boost overlay rumbles
// the pad: the motor speeds go out as an output report and reach the emulated pad's rumble.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/usb_stack/usb_stack.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "present/input/host_pad.h"
#include "present/input/keyboard.h"
#include "present/input/pad_synthesis.h"
#include "present/input_subsystem.h"
#include "present/usb/ohci.h"
#include "runtime/guest_abi.h"
#include "runtime/mmio_trap.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/support/fast_kernel_clock.h"
#include "tools/title_image.h"

namespace {

using namespace motion_test;

constexpr uint32_t PILOT = 30;  // the entity's class slot
constexpr uint32_t BOOST_LEFT = 200, BOOST_RIGHT = 150;  // the boost effect's motor settings (above the floors)
constexpr uint32_t ANIMS[7] = {0x401, 0x402, 0x403, 0x404, 0, 0, 0x407};

// The host's pad: pad 0 alone plugged in, nothing pressed (the pad script presses); the rumble
// requests it receives.
std::atomic<uint32_t> g_rumbles{0}, g_rumble_left{0}, g_rumble_right{0};
bool pad_read(int port, HostPadState& out) {
  out = HostPadState{};
  return port == 0;
}
bool pad_present(int port) { return port == 0; }
int pad_rumble(int port, RumbleRequest r) {
  if (port != 0) return -1;
  g_rumble_left.store(r.left);
  g_rumble_right.store(r.right);
  g_rumbles.fetch_add(1);
  return 0;
}
const HostPadSource kSource{&pad_read, &pad_present, &pad_rumble};

uint32_t quiet_handler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

// The loop's clock: each read is one update step later.
uint64_t g_reads = 0;
uint64_t stepping_counter() {
  return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
std::function<bool(int)> g_script;  // one call per frame; true ends the run
int g_frame = 0;
uint32_t g_controller = 0;
void pad_level_update() { update_all_objects(); }
// The game's frame: the input service reads the pads and runs the vibration, then the player's
// controller maps its pad onto the entity's demands for the next update.
void pad_level_frame() {
  frame_service();
  camera_mode_basic_bound(g_controller);
  if (g_script(++g_frame)) quit_requested() = 1;
}
void pad_level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(pad_level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(pad_level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(pad_level_render, cdecl);

namespace {

class PadPipeline : public MotionTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &input_subsystem()}; }
  bool start_subsystems() const override { return false; }

  void SetUp() override {
    MotionTest::SetUp();
    usb_stack_reset();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&stepping_counter);
    init_system_services();
    g_reads = 0;
    g_frame = 0;
    g_rumbles = g_rumble_left = g_rumble_right = 0;
    // The pipeline's image constants: the turn factors, the pitch limits, no gravity of its own.
    plant(TURN_WITH_ADDR, 1.5f);
    plant(TURN_AGAINST_ADDR, 0.5f);
    plant(PITCH_INVERT_SCALE_ADDR, -1.0f);
    plant(PITCH_LIMITS_B_ADDR, -60.0f);
    plant(PITCH_LIMITS_B_ADDR + 4, 60.0f);
    plant(RAD_TO_DEG_ADDR, 57.29578f);
    plant(PIPELINE_2_GRAVITY_ADDR, Vec3{0, 0, 0});
    // The boost effect: one held step of two motor settings.
    for (uint32_t s = 0; s < VIBRATION_STEPS_PER_EFFECT; ++s)
      plant(VIBRATION_EFFECT_TABLE_ADDR + (VIBRATION_EFFECT_FULL_DRIVE * VIBRATION_STEPS_PER_EFFECT + s) * 12,
            VibrationStep{0, 0, VIBRATION_STOP});
    plant(VIBRATION_EFFECT_TABLE_ADDR + VIBRATION_EFFECT_FULL_DRIVE * VIBRATION_STEPS_PER_EFFECT * 12,
          VibrationStep{static_cast<int32_t>(BOOST_RIGHT), static_cast<int32_t>(BOOST_LEFT), VIBRATION_HOLD});
    vibration_enabled_flag() = 1;

    // The player's entity on control pipeline 2, with its boost overlay's table, and the player's
    // camera controller (group 1) on port 0 that controls it.
    const uint32_t table = crt_calloc(1, sizeof ANIMS);
    for (uint32_t i = 0; i < 7; ++i) guest_write(table + 4 * i, ANIMS[i]);
    guest_ref<EntityClassBlock>(block()).motion_anim_set = table;
    add_test_class(PILOT, {.block = block(),
                           .motion = guest_addr::control_pipeline_2,
                           .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
    entity_ = spawn({.position = {0, 20, 0}, .hit_points = 1000}, PILOT);
    camera_test::add_class(PLAYER_GROUP, 0, sizeof(CameraController),
                           dispatch_register_synthetic(&guest_adapter<&quiet_handler, guest_conv_cdecl>, "quiet"));
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    g_controller = create_object(PLAYER_GROUP, 0, data, 4);
    ASSERT_NE(g_controller, 0u);
    CameraController& c = guest_ref<CameraController>(resolve_handle(g_controller));
    c.entity = entity_;
    c.port = 0;
    player_object_handle(0) = g_controller;
    body(entity_).player_object = g_controller;
    body(entity_).full_drive_reserve = 1.0f;  // the analog input's gate

    // The USB side: the title's image records, the host pad, the pad script, the controller and
    // the stack's threads; the game opens the pad when the stack has enumerated it.
    const XbeWriterSection usb_records = usb_image_records_section();
    plant_bytes(usb_records.va, usb_records.data.data(), static_cast<uint32_t>(usb_records.data.size()));
    reset_subsystem_set({&input_subsystem()});
    host_pad_set_source(&kSource);
    clock_.emplace(4);
    ASSERT_TRUE(ohci_init());
    ASSERT_TRUE(mmio_trap_install());
    pad_layer_reset();
    reset_vibration_ports();
    init_pad_records();
    ASSERT_TRUE(kernel_timer_thread_start());
    ohci_start_thread();
    for (int waited = 0; waited < 5000 && !pad_device_table(0); waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame_service();
    }
    ASSERT_NE(pad_device_table(0), 0u) << "the game never opened the pad";
  }
  void TearDown() override {
    close_pad_devices();
    ohci_stop_thread();
    kernel_timer_thread_stop();
    plat::fault_trap_remove();
    ohci_shutdown();
    reset_subsystem_set({&input_subsystem()});
    clock_.reset();
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    g_controller = 0;
    MotionTest::TearDown();
  }
  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  ScopedEnv usb_{"VEXLIN_USB", "1"};
  // Held from the start for ten minutes: full left on the left stick and full up, the right
  // trigger (side demand) and A (the boost).
  ScopedEnv script_{"VEXLIN_PAD_SCRIPT", "0:lleft+lup+rt+a:600000"};
  std::optional<ScopedFastKernelClock> clock_;
  uint32_t entity_ = 0;
};

TEST_F(PadPipeline, AScriptedPadSteersBanksAndRollsTheEntityAndTheBoostRumblesThePad) {
  struct Seen {
    float turn = 0, forward = 0, side = 0, boost = 0;
    float yaw_rate = 0, bank = 0, bank_target = 0;
    Vec3 start{}, end{};
    Mat3 start_axes{}, end_axes{};
  } seen;
  seen.start = body(entity_).position;
  seen.start_axes = body(entity_).orientation;
  constexpr int FRAMES = 40;
  g_script = [&](int frame) {
    const EntityBase& e = body(entity_);
    if (frame == 2) {
      seen.turn = e.angular_demand.x;
      seen.forward = e.drive_forward;
      seen.side = e.drive_lateral;
      seen.boost = e.full_drive;
    }
    if (frame < FRAMES) return false;
    seen.yaw_rate = e.angular_velocity.y;
    seen.bank = e.bank;
    seen.bank_target = e.bank_target;
    seen.end = e.position;
    seen.end_axes = e.orientation;
    return true;
  };
  run_frame_loop(pad_level_update_routine_word(), pad_level_frame_routine_word(), pad_level_render_routine_word());
  ASSERT_EQ(g_frame, FRAMES);

  // The pad records carried the script's input to the entity's demands: the left stick's full
  // left and full up, the right trigger's full side demand, A's full boost.
  EXPECT_EQ(seen.turn, -1.0f);
  EXPECT_EQ(seen.forward, 1.0f);
  EXPECT_EQ(seen.side, 1.0f);
  EXPECT_EQ(seen.boost, 1.0f);
  // Steering: it moved forward (z) and to the side (x), level (the pipeline's own gravity is
  // zero here); it turned to the left stick's side and banked into the turn.
  EXPECT_GT(seen.end.z - seen.start.z, 1.0f);
  EXPECT_GT(seen.end.x - seen.start.x, 1.0f);
  EXPECT_EQ(seen.end.y, seen.start.y);
  EXPECT_LT(seen.yaw_rate, 0.0f);
  EXPECT_LT(seen.end_axes.m[0][2], -0.01f);
  EXPECT_LT(seen.bank_target, 0.0f);
  EXPECT_LT(seen.bank, -1.0f);
  // The boost overlay rumbled the pad: the held step's motors, scaled by the boost, reached the
  // emulated pad as an output report.
  EXPECT_EQ(vibration_current_effect(0), VIBRATION_EFFECT_FULL_DRIVE);
  for (int waited = 0; waited < 2000 && g_rumbles.load() == 0; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(g_rumbles.load(), 0u);
  EXPECT_EQ(g_rumble_left.load(), vibration_port(0).left_motor);
  EXPECT_EQ(g_rumble_right.load(), vibration_port(0).right_motor);
  EXPECT_EQ(vibration_port(0).left_motor, BOOST_LEFT * 100u);
  EXPECT_EQ(vibration_port(0).right_motor, BOOST_RIGHT * 100u);
}

// The keyboard on the same pipeline, with no pad script: a key pressed and let go between two of
// the game's reads of its pads, however far apart they come, reaches pad record 0 as one press:
// down at the game's next read, up again a read or two later.
class PadPipelineKeyTap : public PadPipeline {
 protected:
  ScopedEnv no_script_{"VEXLIN_PAD_SCRIPT", ""};
  ScopedEnv keyboard_{"VEXLIN_KEYBOARD", "1"};  // the fixed layout: Z is A
  // The fixed layout's backup on Windows reads the desktop's own keys: under wine every process's.
  ScopedEnv focus_{"VEXLIN_KEYBOARD_FOCUS", "1"};
};

TEST_F(PadPipelineKeyTap, APressAndReleaseBetweenTwoReadsReachesThePadRecordAsOnePress) {
  constexpr uint32_t Z = 0x5A;
  // Long enough for the controller's frame thread to poll the pad and report it to the stack.
  const auto reports = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  reports();
  frame_service();
  reports();
  frame_service();
  ASSERT_EQ(pad_record_ref(0).raw.b[PAD_A], 0);
  for (int tap = 0; tap < 2; ++tap) {
    SCOPED_TRACE(tap);
    key_state_set(Z, true);
    key_state_set(Z, false);
    // The game's next read comes well after the tap's own hold: the reports poll the keyboard
    // many times meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * KEY_TAP_HOLD_MS));
    int presses = 0, reads_down = 0;
    for (int read = 0; read < 6; ++read) {
      frame_service();
      presses += pad_record_ref(0).pressed[PAD_A];
      reads_down += pad_record_ref(0).raw.b[PAD_A] != 0;
      if (read == 0) {
        EXPECT_EQ(pad_record_ref(0).pressed[PAD_A], 1u) << "the game's next read has the press";
      }
      reports();
    }
    EXPECT_EQ(presses, 1);
    EXPECT_LE(reads_down, 3);
    EXPECT_EQ(pad_record_ref(0).raw.b[PAD_A], 0) << "let go after the game read it";
  }
}

}  // namespace
