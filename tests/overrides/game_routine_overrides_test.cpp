// The host overrides of game routines around stand-ins for the translations they wrap: the
// widened frustum, the frame pause's results cap and menu pace, the flag test's pass-through.
#include <gtest/gtest.h>

#include "overrides/game_routines/game_routine_overrides.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/runtime_services.h"
#include "runtime/runtime_subsystem.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"

namespace {

// The runtime core's subsystem is named (not started): its reset forgets the overrides.
class GameRoutineOverridesTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&runtime_subsystem()}; }
  bool start_subsystems() const override { return false; }
};

// Stand-ins for the translations the overrides wrap (their guest routines).
struct Seen {
  int frustum_calls = 0;
  float left = 0, right = 0;
  int frame_calls = 0;
  int paced = 0;
} g_seen;

void fake_setup_view_frustum(uint32_t, float, float, float left, float right, float, float) {
  ++g_seen.frustum_calls;
  g_seen.left = left;
  g_seen.right = right;
}
void fake_frame_services() { ++g_seen.frame_calls; }
uint32_t fake_game_flag_test(uint32_t bits) { return (bits & 0x80) == bits ? 1u : 0u; }

// The overrides know no game addresses: they wrap and read those they are given.
constexpr WrappedGameRoutines kWrapped{0x00120010u, 0x00121020u, 0x00122030u, 0x00011460u, 0x001E7040u};

float g_factor = 1.0f;
bool g_results = false;
bool g_pace_on = true;

}  // namespace

TEST_F(GameRoutineOverridesTest, WideCullWidensOnlyDuringTheCallAndOnlyWhenWide) {
  dispatch_register(kWrapped.setup_view_frustum, &guest_adapter<&fake_setup_view_frustum, guest_conv_cdecl>,
                    "setup_view_frustum");
  register_game_routine_overrides(kWrapped);
  PresentationFakes video = quiet_presentation();
  video.window.widescreen_factor = [] { return g_factor; };
  use_presentation(video);
  struct Case {
    float factor;
    const char* env;  // VEXLIN_QVX_WIDE_CULL
    float expect_left;
  };
  const Case cases[] = {
      {1.0f, nullptr, -2.0f},                    // 4:3: unchanged
      {16.0f / 12.0f, nullptr, -2.0f * (16.0f / 12.0f * 1.02f)},
      {16.0f / 12.0f, "0", -2.0f},               // switched off
      {1.001f, nullptr, -2.0f},                  // not above the threshold
  };
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_QVX_WIDE_CULL", c.env);
    g_factor = c.factor;
    g_seen = Seen{};
    GuestStackFrame frame;
    const uint32_t esp_before = guest_regs().esp;
    guest_call<uint32_t>(kWrapped.setup_view_frustum, guest_conv_cdecl, 0x1000u, 1.0f, 100.0f, -2.0f, 2.0f, 1.5f, -1.5f);
    EXPECT_EQ(g_seen.frustum_calls, 1);
    EXPECT_FLOAT_EQ(g_seen.left, c.expect_left) << c.factor;
    EXPECT_FLOAT_EQ(g_seen.right, -c.expect_left) << c.factor;
    EXPECT_EQ(guest_regs().esp, esp_before);
    // The caller's argument area holds its own values again.
    const uint32_t args = esp_before - 28;
    EXPECT_EQ(guest_read<float>(args + 12), -2.0f);
    EXPECT_EQ(guest_read<float>(args + 16), 2.0f);
  }
}

TEST_F(GameRoutineOverridesTest, FramePauseRunsTheFrameServicesAndSetsTheResultsCap) {
  dispatch_register(kWrapped.frame_service, &guest_adapter<&fake_frame_services, guest_conv_cdecl>, "frame_services");
  register_game_routine_overrides(kWrapped);
  PresentationFakes video = quiet_presentation();
  video.window.results_screen_active = [] { return g_results; };
  video.window.menu_pace_enabled = [] { return g_pace_on; };
  video.window.menu_pace = [] { ++g_seen.paced; };
  use_presentation(video);
  g_seen = Seen{};

  struct Case {
    const char* env;  // VEXLIN_QVX_RESULTS_FPS
    bool results;
    uint32_t cap;
  };
  const Case cases[] = {{nullptr, true, 60}, {"30", true, 30}, {"-5", true, 0}, {"30", false, 0}};
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_QVX_RESULTS_FPS", c.env);
    g_results = c.results;
    set_results_fps_cap(99);
    guest_call<uint32_t>(kWrapped.frame_service, guest_conv_cdecl);
    EXPECT_EQ(results_fps_cap(), c.cap) << (c.env ? c.env : "default");
  }
  EXPECT_EQ(g_seen.frame_calls, 4);
  EXPECT_EQ(g_seen.paced, 0);  // not called from the paused modal loop

  // From the modal loop's call site, while paused and with the setting on: paced.
  auto call_from_modal_loop = [] {
    GuestRegisters& r = guest_regs();
    r.esp -= 4;
    guest_write<uint32_t>(r.esp, kWrapped.modal_loop_call_return);
    const uint32_t esp = r.esp;
    guest_dispatch(kWrapped.frame_service);
    EXPECT_EQ(guest_regs().esp, esp + 4);  // the return address was popped
  };
  plant<uint32_t>(kWrapped.game_paused_flag, 0);
  call_from_modal_loop();
  EXPECT_EQ(g_seen.paced, 0);
  plant<uint32_t>(kWrapped.game_paused_flag, 1);
  call_from_modal_loop();
  EXPECT_EQ(g_seen.paced, 1);
  g_pace_on = false;
  call_from_modal_loop();
  g_pace_on = true;
  EXPECT_EQ(g_seen.paced, 1);
  EXPECT_EQ(g_seen.frame_calls, 7);
}

TEST_F(GameRoutineOverridesTest, GameFlagTestPassesStraightThrough) {
  dispatch_register(kWrapped.game_flag_test, &guest_adapter<&fake_game_flag_test, guest_conv_cdecl>, "game_flag_test");
  register_game_routine_overrides(kWrapped);
  EXPECT_NE(lookup_host_override(kWrapped.game_flag_test), nullptr);
  const uint32_t esp = guest_regs().esp;
  EXPECT_EQ(guest_call<uint32_t>(kWrapped.game_flag_test, guest_conv_cdecl, 0x80u), 1u);
  EXPECT_EQ(guest_call<uint32_t>(kWrapped.game_flag_test, guest_conv_cdecl, 0x81u), 0u);
  EXPECT_EQ(guest_regs().esp, esp);
}
