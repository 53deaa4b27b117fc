// Guest entry adapters: a routine whose inputs travel in named registers, registered with its
// convention and called through guest_call, receives its registers and stack arguments, and the
// callee-saved registers it was given come back; a documented entry that nothing calls is a row
// that logs once and returns 0 with the stack balanced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/player_camera/player_camera.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "tests/support/guest_fixture.h"

namespace {

// What the register-input routine received.
std::vector<uint32_t> g_seen;
float g_seen_mass = 0;

// Shaped as a turning-torque stage: body in esi, class block in edi, output in ebx, then the
// handle, the start axes and the mass on the stack. It writes its output through the guest
// address it was given.
void stage_like(uint32_t body, uint32_t class_block, uint32_t out, uint32_t handle, uint32_t axes, float mass) {
  g_seen = {body, class_block, out, handle, axes};
  g_seen_mass = mass;
  guest_write<uint32_t>(out, body + class_block);
}
GUEST_ROUTINE_SYNTHETIC(stage_like, motion_pre);

// Four registers: a pipeline pre stage's three and the body the driver keeps in esi.
inline constexpr GuestConv guest_conv_four =
    guest_conv_regs<GuestReg::ecx, GuestReg::edx, GuestReg::edi, GuestReg::esi>;
uint32_t four_regs(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t on_stack) {
  return a * 10000 + b * 1000 + c * 100 + d * 10 + on_stack;
}
GUEST_ROUTINE_SYNTHETIC(four_regs, four);

class GuestEntries : public GuestTest {};

TEST_F(GuestEntries, ARegisterInputRoutineReceivesItsRegistersAndTheCallerKeepsItsOwn) {
  GuestRegisters& r = guest_regs();
  r.ebx = 0x0BB0, r.esi = 0x0551, r.edi = 0x0D11;
  GuestStackFrame frame;
  const uint32_t torque = frame.alloc(4);
  const uint32_t esp = r.esp;
  guest_call<void>(stage_like_routine_word(), guest_conv_motion_pre, 0x1200u, 0x0034u, torque, 0x80001234u, 0x5678u,
                   2.5f);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x1200, 0x0034, torque, 0x80001234u, 0x5678}));
  EXPECT_EQ(g_seen_mass, 2.5f);
  EXPECT_EQ(guest_read<uint32_t>(torque), 0x1234u);
  // ebx, esi and edi are as the caller had them, and the stack is balanced.
  EXPECT_EQ(guest_regs().ebx, 0x0BB0u);
  EXPECT_EQ(guest_regs().esi, 0x0551u);
  EXPECT_EQ(guest_regs().edi, 0x0D11u);
  EXPECT_EQ(guest_regs().esp, esp);
  EXPECT_EQ(guest_call<uint32_t>(four_regs_routine_word(), guest_conv_four, 1u, 2u, 3u, 4u, 5u), 12345u);
}

TEST_F(GuestEntries, AnEntryNothingCallsLogsOnceAndReturnsZero) {
  const uint32_t rows[] = {camera_player_commands_b_entry_word(), camera_mode_basic_bound_b_entry_word(),
                           camera_mode_basic_b_entry_word(), motion_pre_stage_small_entry2_entry_word(),
                           control_pipeline_3_entry2_entry_word()};
  // The documented address keeps its row; the others have synthetic ones.
  EXPECT_EQ(rows[4], 0x000F2E58u);
  const char* names[] = {"camera_player_commands_b", "camera_mode_basic_bound_b", "camera_mode_basic_b",
                         "motion_pre_stage_small_entry2", "control_pipeline_3_entry2"};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(dispatch_name(rows[i]), names[i]);
    LogCapture log;
    const uint32_t esp = guest_regs().esp;
    guest_regs().eax = 0xFFFF;
    EXPECT_EQ(guest_call<uint32_t>(rows[i], guest_conv_cdecl, 7u, 8u), 0u);
    EXPECT_EQ(guest_call<uint32_t>(rows[i], guest_conv_cdecl, 7u, 8u), 0u);
    EXPECT_EQ(guest_regs().esp, esp);
    EXPECT_EQ(log.count(std::string("[GUEST] ") + names[i] + " is an entry nothing calls"), 1u);
  }
}

// A pending routine forwards to the stand-in a test registers under its name, else gives 0 and
// logs once; a stand-in under a name no pending routine has (its routine written since) is
// refused, so it cannot go on standing in for nothing.
PENDING_ROUTINE(0, cdecl, uint32_t, entries_test_pending_difference, (uint32_t a, uint32_t b), a, b)
uint32_t difference(uint32_t a, uint32_t b) { return a - b; }
std::vector<std::string> g_refused;

TEST_F(GuestEntries, PendingRoutinesForwardToStandInsOfTheirOwnNameOnly) {
  LogCapture log;
  EXPECT_EQ(entries_test_pending_difference(9, 2), 0u);
  EXPECT_EQ(entries_test_pending_difference(9, 2), 0u);
  EXPECT_EQ(log.count("[PENDING] entries_test_pending_difference (0x00000000) is not written yet"), 1u);
  EXPECT_TRUE(pending_stand_in("entries_test_pending_difference", &guest_adapter<&difference, guest_conv_cdecl>));
  EXPECT_EQ(entries_test_pending_difference(9, 2), 7u);  // 9 - 2: the arguments in their order

  g_refused.clear();
  const PendingRefusedHook before =
      pending_stand_in_refused_hook([](const char* name) { g_refused.emplace_back(name); });
  EXPECT_FALSE(pending_stand_in("entries_test_written_difference", &guest_adapter<&difference, guest_conv_cdecl>));
  pending_stand_in_refused_hook(before);
  EXPECT_EQ(g_refused, std::vector<std::string>{"entries_test_written_difference"});
  EXPECT_TRUE(log.contains("[PENDING] a stand-in for entries_test_written_difference is refused"));

  EXPECT_TRUE(pending_stand_in("entries_test_pending_difference", nullptr));
  EXPECT_EQ(entries_test_pending_difference(9, 2), 0u);
  pending_routines_reset();
}

}  // namespace
