// The XInput state mapping, and the SDL gamepad source with SDL's virtual gamepads: hot-plug into the lowest free slot, the
// state mapping through the merged read, rumble with its minimum pulse and rumble deferred while a
// rescan runs, and the scan thread's stop. The rumble plan's timing is a table of cases.
#include "present/input/sdl_pads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "present/input/host_pad.h"
#include "present/input/xinput_pads.h"
#include "runtime/env_switches.h"
#include "runtime/owned_thread.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(RumblePlan, MinimumPulseTable) {
  struct Case {
    const char* what;
    uint64_t start, now;
    uint32_t min;
    RumbleRequest request;
    RumblePlan plan;
    uint64_t start_after;
  };
  const Case cases[] = {
      {"a start remembers its time", 0, 5000, 250, {1000, 2000}, {1000, 2000, 65535, false}, 5000},
      {"a start at time 0 remembers 1", 0, 0, 250, {1, 0}, {1, 0, 65535, false}, 1},
      {"a stop 100 ms after the start lasts 150 ms more", 5000, 5100, 250, {0, 0}, {65535, 65535, 150, true}, 0},
      {"a stop 300 ms after stops at once", 5000, 5300, 250, {0, 0}, {0, 0, 65535, false}, 0},
      {"a stop without a start stops at once", 0, 5100, 250, {0, 0}, {0, 0, 65535, false}, 0},
      {"no minimum", 5000, 5000, 0, {0, 0}, {0, 0, 65535, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t start = c.start;
    const RumblePlan p = plan_rumble(start, c.now, c.min, c.request);
    EXPECT_EQ(p.left, c.plan.left);
    EXPECT_EQ(p.right, c.plan.right);
    EXPECT_EQ(p.duration_ms, c.plan.duration_ms);
    EXPECT_EQ(p.stop_deferred, c.plan.stop_deferred);
    EXPECT_EQ(start, c.start_after);
  }
}

TEST(XInputMapping, ButtonsShouldersTriggersAndSticks) {
  HostPadState s;
  // d-pad up, START, right thumb, left shoulder, A and Y.
  pad_state_from_xinput(0x0001 | 0x0010 | 0x0080 | 0x0100 | 0x1000 | 0x8000, 7, 255, -32768, 32767, 5, -5, s);
  EXPECT_EQ(s.buttons, 0x91);
  const uint8_t analog[8] = {255, 0, 0, 255, 255, 0, 7, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.analog[i], analog[i]) << i;
  EXPECT_EQ(s.lx, -32768);
  EXPECT_EQ(s.ly, 32767);  // XInput's y is already up-positive
  EXPECT_EQ(s.rx, 5);
  EXPECT_EQ(s.ry, -5);
}

#ifdef VEXLIN_HAVE_SDL3
}  // namespace
#include <SDL3/SDL.h>
namespace {

// One virtual gamepad: its rumble calls are recorded; an armed request is made while SDL updates
// the pads (which the rescan runs), so it arrives while the rescan is under way. It is made on
// another thread, as the game's USB frame thread makes it: this thread is inside SDL's update and
// holds SDL's joystick lock, and the program never calls the pads from inside SDL (it gives SDL no
// callback), so calling pad_set_rumble here would take the pads' locks under SDL's, an order the
// program never has.
struct VirtualPad {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  std::vector<std::pair<uint16_t, uint16_t>> rumbles;
  int rumble_port_on_update = -1;
  uint32_t rumble_result_on_update = 0xFFFFFFFF;

  explicit VirtualPad(const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
      return true;
    };
    desc.Update = [](void* self) {
      auto* pad = static_cast<VirtualPad*>(self);
      if (pad->rumble_port_on_update < 0) return;
      const int port = pad->rumble_port_on_update;
      pad->rumble_port_on_update = -1;
      std::thread game([pad, port] {
        const RumbleRequest r{300, 400};
        pad->rumble_result_on_update = pad_set_rumble(port, &r);
      });
      game.join();
    };
    id = SDL_AttachVirtualJoystick(&desc);
    joystick = id ? SDL_OpenJoystick(id) : nullptr;
  }
  ~VirtualPad() { unplug(); }
  void unplug() {
    if (joystick) SDL_CloseJoystick(joystick);
    if (id) SDL_DetachVirtualJoystick(id);
    joystick = nullptr;
    id = 0;
  }
  void button(SDL_GamepadButton b, bool down) { SDL_SetJoystickVirtualButton(joystick, b, down); }
  void axis(SDL_GamepadAxis a, int16_t v) { SDL_SetJoystickVirtualAxis(joystick, a, v); }
};

class SdlPadsTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    host_pad_set_source(sdl_pad_source());
    ASSERT_TRUE(sdl_pads_init());
  }
  void TearDown() override {
    sdl_pads_stop();
    HostInputTest::TearDown();
  }
  ScopedEnv no_thread_{"VEXLIN_PAD_SCAN_THREAD", "0"};
  ScopedEnv pad_log_{"VEXLIN_PAD_LOG", "0"};
};

TEST_F(SdlPadsTest, HotPlugTakesTheLowestFreeSlotAndPortsKeepTheirNumbers) {
  LogCapture log;
  HostPadState s;
  EXPECT_FALSE(pad_connected(0));
  EXPECT_EQ(read_merged_pad(1, &s), PAD_NOT_CONNECTED);
  auto first = std::make_unique<VirtualPad>("first pad");
  VirtualPad second("second pad");
  ASSERT_TRUE(first->joystick && second.joystick) << SDL_GetError();
  sdl_pads_rescan();
  EXPECT_TRUE(pad_connected(0));
  EXPECT_TRUE(pad_connected(1));
  EXPECT_FALSE(pad_connected(2));
  EXPECT_EQ(log.count("[PAD] slot 0 (SDL): \"first pad\""), 1u);
  EXPECT_EQ(log.count("[PAD] slot 1 (SDL): \"second pad\""), 1u);
  EXPECT_TRUE(log.contains("rumble yes, mapping found"));

  first->unplug();
  sdl_pads_rescan();
  EXPECT_FALSE(pad_connected(0));
  EXPECT_TRUE(pad_connected(1));  // the second pad stays on port 1
  EXPECT_EQ(log.count("[PAD] slot 0 (SDL): gamepad released"), 1u);
  EXPECT_EQ(read_merged_pad(1, &s), 0u);

  VirtualPad third("third pad");
  sdl_pads_rescan();
  EXPECT_TRUE(pad_connected(0));  // the freed slot takes the next pad
  EXPECT_EQ(log.count("[PAD] slot 0 (SDL): \"third pad\""), 1u);
}

TEST_F(SdlPadsTest, StatesFollowTheMappingAndStartWithBackIsBackOnPortZeroOnly) {
  VirtualPad p0("pad zero"), p1("pad one");
  sdl_pads_rescan();
  for (VirtualPad* p : {&p0, &p1}) {
    p->button(SDL_GAMEPAD_BUTTON_START, true);
    p->button(SDL_GAMEPAD_BUTTON_BACK, true);
    p->button(SDL_GAMEPAD_BUTTON_NORTH, true);
    p->button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    p->axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    p->axis(SDL_GAMEPAD_AXIS_RIGHTY, -32768);
    p->axis(SDL_GAMEPAD_AXIS_LEFTX, -1234);
    p->axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  }
  HostPadState a, b;
  ASSERT_EQ(read_merged_pad(0, &a), 0u);
  ASSERT_EQ(read_merged_pad(1, &b), 0u);
  EXPECT_EQ(a.buttons, 0x24);  // BACK and d-pad left
  EXPECT_EQ(b.buttons, 0x34);  // START passes on port 1
  for (const HostPadState& s : {a, b}) {
    EXPECT_EQ(s.analog[3], 255);  // north is Y
    EXPECT_EQ(s.analog[0], 0);
    EXPECT_EQ(s.analog[7], 255);  // right trigger at full
    EXPECT_EQ(s.ly, -32768);      // full down
    EXPECT_EQ(s.ry, 32767);
    EXPECT_EQ(s.lx, -1234);
  }
  HostPadState again;
  ASSERT_EQ(read_merged_pad(1, &again), 0u);
  EXPECT_EQ(again.packet_number, b.packet_number + 1);
}

TEST_F(SdlPadsTest, RumbleKeepsItsMinimumPulseAndWaitsOutARescan) {
  ScopedEnv rumble_log("VEXLIN_RUMBLE_LOG", "1");
  LogCapture log;
  VirtualPad pad("rumbler");
  sdl_pads_rescan();
  const RumbleRequest on{1000, 2000}, off{0, 0};
  ASSERT_EQ(pad_set_rumble(0, &on), 0u);
  ASSERT_EQ(pad_set_rumble(0, &off), 0u);  // at once: the pulse is held at full for the rest
  ASSERT_EQ(pad.rumbles.size(), 2u);
  EXPECT_EQ(pad.rumbles[0], std::make_pair(uint16_t{1000}, uint16_t{2000}));
  EXPECT_EQ(pad.rumbles[1], std::make_pair(uint16_t{65535}, uint16_t{65535}));
  EXPECT_EQ(log.count("left 0 right 0 (stop deferred) rc 0"), 1u);
  EXPECT_EQ(pad_set_rumble(1, &on), PAD_NOT_CONNECTED);
  EXPECT_EQ(log.count("[RUMBLE] pad 1 1000/2000: no controller open"), 1u);

  // A request made while the rescan runs is taken and delivered when it ends.
  pad.rumble_port_on_update = 0;
  sdl_pads_rescan();
  EXPECT_EQ(pad.rumble_result_on_update, 0u);
  ASSERT_EQ(pad.rumbles.size(), 3u);
  EXPECT_EQ(pad.rumbles[2], std::make_pair(uint16_t{300}, uint16_t{400}));
}

TEST_F(SdlPadsTest, ScanThreadRunsUntilStop) {
  sdl_pads_stop();
  ScopedEnv thread_on("VEXLIN_PAD_SCAN_THREAD", "1");
  ASSERT_TRUE(sdl_pads_init());
  auto scan_threads = [] {
    int n = 0;
    for (const RunningThread& t : running_threads()) n += t.name == "pad scan";
    return n;
  };
  EXPECT_EQ(scan_threads(), 1);
  sdl_pads_stop();
  EXPECT_EQ(scan_threads(), 0);
}
#endif

}  // namespace
