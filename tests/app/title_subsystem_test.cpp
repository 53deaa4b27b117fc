// The title subsystem: its start puts the system library's process start-up at the image's entry
// point, unless a translation is registered there already.
#include <gtest/gtest.h>

#include <cstring>

#include "app/subsystem_set.h"
#include "app/subsystems.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_flow_routines.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/scene_objects/scene_objects_routines.h"
#include "overrides/game_routines/game_routine_overrides.h"
#include "runtime/dispatch.h"
#include "runtime/ports.h"
#include "tests/support/guest_fixture.h"

namespace {

void existing_entry() {}

// The dispatch rows the test registers go with the runtime core's reset at its end.
using TitleSubsystem = GuestTest;

TEST_F(TitleSubsystem, RegistersTheProcessStartUpAtAFreeEntryAndKeepsATranslatedOne) {
  constexpr uint32_t kFree = 0x00012340u, kTaken = 0x00012380u;
  dispatch_register(kTaken, &existing_entry, "existing_entry");
  const Subsystem& title = title_subsystem();

  BootInfo boot;
  boot.image_entry = kFree;
  ASSERT_TRUE(title.start(boot, ports()));
  ASSERT_NE(dispatch_name(kFree), nullptr);
  EXPECT_STREQ(dispatch_name(kFree), "title_entry_point");

  boot.image_entry = kTaken;
  ASSERT_TRUE(title.start(boot, ports()));
  EXPECT_EQ(dispatch_lookup(kTaken), &existing_entry);
  EXPECT_STREQ(dispatch_name(kTaken), "existing_entry");
}

// The title's start installs the host overrides over the game folders' routines, with the
// addresses they read; its reset forgets those and takes the overrides out with them (an
// override left behind would run the translation at guest 0).
TEST_F(TitleSubsystem, InstallsTheOverridesOverTheGameRoutines) {
  ASSERT_TRUE(title_subsystem().start(BootInfo{}, ports()));
  EXPECT_EQ(lookup_host_override(guest_addr::setup_view_frustum), &override_wide_cull);
  EXPECT_EQ(lookup_host_override(guest_addr::frame_service), &override_frame_pause);
  EXPECT_EQ(lookup_host_override(guest_addr::game_flag_test), &override_game_flag_test);
  const WrappedGameRoutines& wrapped = wrapped_game_routines();
  EXPECT_EQ(wrapped.modal_loop_call_return, MODAL_LOOP_CALL_RETURN_ADDR);
  EXPECT_EQ(wrapped.game_paused_flag, GAME_PAUSED_FLAG_ADDR);
  title_subsystem().reset();
  EXPECT_EQ(wrapped_game_routines().frame_service, 0u);
  for (uint32_t guest : {guest_addr::setup_view_frustum, guest_addr::frame_service, guest_addr::game_flag_test})
    EXPECT_EQ(lookup_host_override(guest), nullptr) << std::hex << guest;
}

// The title's reset returns the console libraries to their first state in a set that builds no
// guest window too (there is no graphics device then, and nothing of the window is read).
TEST(TitleSubsystemReset, ResetsWithoutAGuestWindow) {
  SubsystemSetOptions no_window;
  no_window.window = false;
  SubsystemSet set({&title_subsystem()}, no_window);
  EXPECT_TRUE(set.reset());
}

}  // namespace
