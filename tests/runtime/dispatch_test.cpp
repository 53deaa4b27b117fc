// Dispatch table, host overrides, kernel-thunk hook, the guest calling conventions and the
// reports of failed indirect transfers.
#include <gtest/gtest.h>

#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/ports.h"
#include "runtime/runtime_subsystem.h"
#include "tests/support/guest_fixture.h"

namespace {

int32_t sub3(int32_t a, int32_t b, int32_t c) { return a - b - c; }
uint32_t sum_stdcall(uint32_t a, uint32_t b) { return a + b * 10; }
uint32_t this_plus(uint32_t self, uint32_t x) { return self * 100 + x; }
uint32_t fast3(uint32_t a, uint32_t b, uint32_t c) { return a * 10000 + b * 100 + c; }
uint32_t in_esi(uint32_t handle, uint32_t x) { return handle ^ x; }
float scale(float v, double k) { return static_cast<float>(v * k); }
uint64_t wide(uint64_t v) { return v + 0x100000001ull; }
uint32_t deref(GuestPtr<uint32_t> p) { return *p + 1; }
uint32_t g_void_arg = 0;
void set_value(uint32_t v) { g_void_arg = v; }

// Calls a stdcall routine as cdecl: the callee pops its arguments, the caller's convention
// does not, so the stack is unbalanced.
uint32_t one_arg(uint32_t v) { return v; }

GUEST_ROUTINE(0x00011000, sub3, cdecl);
GUEST_ROUTINE(0x00011010, sum_stdcall, stdcall);
GUEST_ROUTINE(0x00011020, this_plus, thiscall);
GUEST_ROUTINE(0x00011030, fast3, fastcall);
GUEST_ROUTINE(0x00011040, in_esi, esi);
GUEST_ROUTINE(0x00011050, scale, cdecl);
GUEST_ROUTINE(0x00011060, wide, cdecl);
GUEST_ROUTINE(0x00011070, deref, cdecl);
GUEST_ROUTINE(0x00011080, set_value, stdcall);
GUEST_ROUTINE(0x00011090, one_arg, stdcall);

uint32_t synthetic_target(uint32_t v) { return v * 3; }
GUEST_ROUTINE_SYNTHETIC(synthetic_target, cdecl);

// The runtime core's subsystem is named (not started) for its reset in the middle of a test.
class DispatchTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&runtime_subsystem()}; }
  bool start_subsystems() const override { return false; }
};

TEST_F(DispatchTest, EachConventionPassesArgumentsAndResult) {
  const uint32_t esp = guest_regs().esp;
  EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 100, 30, 7), 63);
  EXPECT_EQ(guest_call(0x00011010, guest_conv_stdcall, 3u, 4u), 43u);
  EXPECT_EQ(guest_call(0x00011020, guest_conv_thiscall, 5u, 6u), 506u);
  EXPECT_EQ(guest_call(0x00011030, guest_conv_fastcall, 1u, 2u, 3u), 10203u);
  EXPECT_EQ(guest_call(0x00011040, guest_conv_esi, 0xF0F0u, 0x0FF0u), 0xFF00u);
  EXPECT_FLOAT_EQ(guest_call<float>(0x00011050, guest_conv_cdecl, 1.5f, 4.0), 6.0f);
  EXPECT_EQ(guest_call<uint64_t>(0x00011060, guest_conv_cdecl, uint64_t{0xFFFFFFFF}), 0x200000000ull);
  guest_call<void>(0x00011080, guest_conv_stdcall, 77u);
  EXPECT_EQ(g_void_arg, 77u);
  // Every call leaves the guest stack where it was, and the x87 stack empty again.
  EXPECT_EQ(guest_regs().esp, esp);
  EXPECT_EQ(guest_regs().x87_top, 0);
}

TEST_F(DispatchTest, AdapterReadsRegistersAndStackLikeTheGuest) {
  // Set up the stack by hand, as translated code would: args then the return address.
  GuestRegisters& r = guest_regs();
  const uint32_t esp = r.esp;
  r.esp -= 4;
  guest_write<uint32_t>(r.esp, 2);  // second argument
  r.esp -= 4;
  guest_write<uint32_t>(r.esp, 0xABCD);  // return address
  r.ecx = 9;                             // this
  dispatch_lookup(0x00011020)();
  EXPECT_EQ(r.eax, 902u);
  EXPECT_EQ(r.esp, esp);  // thiscall: callee popped return address and its stack argument
}

TEST_F(DispatchTest, GuestPointerArgumentsReadGuestMemory) {
  GuestStackFrame frame;
  const uint32_t cell = frame.alloc<uint32_t>();
  ASSERT_NE(cell, 0u);
  guest_ref<uint32_t>(cell) = 41;
  EXPECT_EQ(guest_call(0x00011070, guest_conv_cdecl, GuestPtr<uint32_t>(cell)), 42u);
}

TEST_F(DispatchTest, UnknownAddressLogsOncePopsReturnAndYieldsZero) {
  LogCapture log;
  const uint32_t esp = guest_regs().esp;
  guest_regs().eax = 0x1234;
  EXPECT_EQ(guest_call(0x00012345, guest_conv_cdecl, 1u, 2u), 0u);
  EXPECT_EQ(guest_call(0x00012345, guest_conv_stdcall, 1u), 0u);
  EXPECT_EQ(guest_regs().esp, esp);
  EXPECT_EQ(log.count("unresolved indirect call to 0x00012345"), 1u);
  EXPECT_EQ(log.count("unbalanced"), 0u);
  EXPECT_EQ(icall_unresolved_count(), 2u);

  // A jump-style transfer (stack as is): the report pops the return address itself.
  GuestRegisters& r = guest_regs();
  r.esp -= 4;
  guest_write<uint32_t>(r.esp, 0x00011111);
  EXPECT_FALSE(guest_dispatch(0x00012345));
  EXPECT_EQ(r.esp, esp);
  EXPECT_EQ(r.eax, 0u);
}

TEST_F(DispatchTest, AddressOutsideCodeIsReportedAsNotCode) {
  LogCapture log;
  EXPECT_EQ(guest_call(0x00900000, guest_conv_cdecl), 0u);  // data, outside the image range
  EXPECT_EQ(guest_call(0x00000000, guest_conv_cdecl), 0u);
  EXPECT_EQ(log.count("non-code address 0x00900000"), 1u);
  EXPECT_EQ(log.count("non-code address 0x00000000"), 1u);
}

TEST_F(DispatchTest, ConventionMismatchIsLoggedAndStackRestored) {
  LogCapture log;
  const uint32_t esp = guest_regs().esp;
  EXPECT_EQ(guest_call(0x00011090, guest_conv_cdecl, 5u), 5u);
  EXPECT_EQ(guest_regs().esp, esp);
  EXPECT_EQ(log.count("guest stack unbalanced after call to 0x00011090"), 1u);
}

uint32_t g_override_calls = 0;
void override_sub3() {
  // Wraps the translation: doubles the first argument, then runs the replaced routine.
  ++g_override_calls;
  GuestRegisters& r = guest_regs();
  guest_ref<int32_t>(r.esp + 4) *= 2;
  dispatch_lookup(0x00011000)();
}

TEST_F(DispatchTest, HostOverrideRunsBeforeTheTableAndMayCallTheReplacedRoutine) {
  g_override_calls = 0;  // another test's calls count there too
  host_override_register(0x00011000, &override_sub3, "override_sub3");
  EXPECT_EQ(lookup_host_override(0x00011000), &override_sub3);
  EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 10, 1, 1), 18);
  EXPECT_EQ(g_override_calls, 1u);
  // A reset drops overrides but keeps the start-up rows.
  reset_subsystem_set();
  EXPECT_EQ(lookup_host_override(0x00011000), nullptr);
  EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 10, 1, 1), 8);
}

// Overrides inside the flat array are marked there per address: an override takes the calls of
// its own address only (not of the rows beside it, whose marks share its word), a row added
// after the override is still overridden, and an unregistered override hands its address back.
TEST_F(DispatchTest, OverridesInsideTheFlatArrayTakeTheirOwnAddressOnly) {
  const uint32_t calls = g_override_calls;
  host_override_register(0x00011010, &override_sub3, "override_sub3");
  host_override_register(0x00011041, &override_sub3, "override_sub3");  // no row there
  EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 10, 1, 1), 8);
  EXPECT_EQ(guest_call(0x00011020, guest_conv_thiscall, 3u, 4u), 304u);
  EXPECT_EQ(guest_call(0x00011040, guest_conv_esi, 0xF0u, 0x0Fu), 0xFFu);
  EXPECT_EQ(guest_call<int32_t>(0x00011010, guest_conv_cdecl, 10, 1, 1), 18);  // doubled, then sub3
  EXPECT_EQ(guest_call<int32_t>(0x00011041, guest_conv_cdecl, 5, 1, 1), 8);
  EXPECT_EQ(g_override_calls - calls, 2u);
  dispatch_register(0x00011011, dispatch_lookup(0x00011000), "late_row");
  host_override_register(0x00011011, &override_sub3, "override_sub3");
  EXPECT_EQ(guest_call<int32_t>(0x00011011, guest_conv_cdecl, 4, 1, 1), 6);
  EXPECT_EQ(g_override_calls - calls, 3u);
  host_override_unregister(0x00011010);
  host_override_unregister(0x00011011);
  EXPECT_EQ(guest_call(0x00011010, guest_conv_stdcall, 3u, 4u), 43u);
  EXPECT_EQ(guest_call<int32_t>(0x00011011, guest_conv_cdecl, 4, 1, 1), 2);
  EXPECT_EQ(g_override_calls - calls, 3u);
}

uint32_t g_thunk_slot = 0xFFFFFFFF;
void thunk_routine() {
  GuestRegisters& r = guest_regs();
  r.eax = guest_read<uint32_t>(r.esp + 4) + 1000;
  r.esp += 8;  // stdcall with one argument
}
GuestRoutine thunk_lookup(uint32_t guest) {
  if (guest < KERNEL_THUNK_BASE || guest >= KERNEL_THUNK_BASE + 4 * 378) return nullptr;
  g_thunk_slot = (guest - KERNEL_THUNK_BASE) / 4;
  return &thunk_routine;
}

TEST_F(DispatchTest, KernelThunksResolveThroughTheKernelPort) {
  EXPECT_EQ(guest_call(KERNEL_THUNK_BASE + 4 * 7, guest_conv_stdcall, 5u), 0u);  // no kernel port yet
  static const KernelPort kernel{&thunk_lookup};
  Ports fakes;
  fakes.kernel = &kernel;
  use_ports(fakes);
  EXPECT_EQ(guest_call(KERNEL_THUNK_BASE + 4 * 7, guest_conv_stdcall, 5u), 1005u);
  EXPECT_EQ(g_thunk_slot, 7u);
}

TEST_F(DispatchTest, FlatTableAndSyntheticRange) {
  const uint32_t word = synthetic_target_routine_word();
  EXPECT_GE(word, SYNTHETIC_CODE_BASE);
  EXPECT_LT(word, SYNTHETIC_CODE_LIMIT);
  EXPECT_EQ(guest_call(word, guest_conv_cdecl, 14u), 42u);

  // Rows added later and replacements are seen by the next lookup.
  dispatch_register(0x00100000, dispatch_lookup(0x00011000), "late_row");
  dispatch_build_flat();
  DispatchTableHeader h = dispatch_table_header();
  // The flat span runs from the lowest row to the highest below the synthetic range, whatever other
  // rows the linked-in code registered statically.
  const DispatchRow* rows = dispatch_table_rows();
  ASSERT_GT(h.count, 1u);
  for (uint64_t i = 1; i < h.count; ++i) EXPECT_LT(rows[i - 1].guest, rows[i].guest);
  EXPECT_EQ(h.code_base, rows[0].guest);
  EXPECT_LE(h.code_base, 0x00011000u);
  uint32_t highest = 0;  // synthetic rows sit above the flat span
  for (uint64_t i = 0; i < h.count; ++i)
    if (rows[i].guest < SYNTHETIC_CODE_BASE) highest = rows[i].guest;
  EXPECT_EQ(h.span, highest - h.code_base + 1);
  EXPECT_GE(h.code_base + h.span - 1, 0x00100000u);
  EXPECT_STREQ(dispatch_name(0x00100000), "late_row");
  EXPECT_EQ(dispatch_lookup(0x00011001), nullptr);  // inside the span, no routine
  EXPECT_EQ(dispatch_lookup(word + 4), nullptr);     // inside the synthetic range, not a row
  EXPECT_EQ(guest_call<int32_t>(0x00100000, guest_conv_cdecl, 9, 1, 1), 7);
}

TEST_F(DispatchTest, UntranslatedInstructionLogsTheFirstFifty) {
  LogCapture log;
  for (int i = 0; i < 60; ++i) report_untranslated("cli", 0x00012000);
  EXPECT_EQ(log.count("[UNIMPL] untranslated instruction REACHED: `cli` at 0x00012000 (a no-op; set "
                      "VEXLIN_UNIMPL_TRAP=1 to stop here)"),
            50u);
}

}  // namespace

namespace {

using DispatchIndexTest = DispatchTest;

// Rows far from the image's code (an entry point near the top of RAM, addresses above the
// synthetic range) leave the flat array its usual size and are still found.
TEST_F(DispatchIndexTest, FarRowsKeepTheFlatArrayBoundedAndResolve) {
  const uint32_t far_rows[] = {0x03F00000u, 0x00000400u, 0xF9000000u, 0xFFFFFFF0u};
  GuestRoutine sub = dispatch_lookup(0x00011000);
  ASSERT_NE(sub, nullptr);
  for (uint32_t addr : far_rows) dispatch_register(addr, sub, "far_row");
  dispatch_build_flat();
  const DispatchTableHeader h = dispatch_table_header();
  EXPECT_LE(h.span, DISPATCH_FLAT_SPAN_LIMIT);
  EXPECT_LE(h.code_base, 0x00011000u);
  EXPECT_LT(dispatch_index_bytes(), size_t{DISPATCH_FLAT_SPAN_LIMIT} * sizeof(GuestRoutine) + (1u << 20));
  for (uint32_t addr : far_rows) {
    EXPECT_EQ(dispatch_lookup(addr), sub) << std::hex << addr;
    EXPECT_EQ(dispatch_lookup(addr + 1), nullptr) << std::hex << addr;
    EXPECT_STREQ(dispatch_name(addr), "far_row");
  }
  EXPECT_EQ(guest_call<int32_t>(0x03F00000u, guest_conv_cdecl, 9, 1, 1), 7);
  EXPECT_EQ(guest_call(0x00011010, guest_conv_stdcall, 3u, 4u), 43u);  // inside the flat array
}

// Indexes replaced by later builds are kept until no other thread can read them, then freed;
// a reset frees every index and the next lookup builds a fresh one.
TEST_F(DispatchIndexTest, ReplacedIndexesAreFreedAtReleaseAndReset) {
  dispatch_build_flat();
  dispatch_release_retired();  // those the start-up replaced
  const size_t one = dispatch_index_bytes();
  ASSERT_GT(one, 0u);
  dispatch_build_flat();  // already current: nothing new is built
  EXPECT_EQ(dispatch_index_bytes(), one);
  dispatch_register(0x00011004, dispatch_lookup(0x00011000), "late_row");
  ASSERT_NE(dispatch_lookup(0x00011004), nullptr);  // a rebuild: the old index is retired
  const size_t with_retired = dispatch_index_bytes();
  EXPECT_GT(with_retired, one);
  dispatch_release_retired();
  EXPECT_LT(dispatch_index_bytes(), with_retired);
  EXPECT_GE(dispatch_index_bytes(), one);
  reset_subsystem_set();
  EXPECT_EQ(dispatch_index_bytes(), 0u);
  EXPECT_EQ(dispatch_lookup(0x00011004), nullptr);  // the late row went with the reset
  EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 9, 1, 1), 7);
  EXPECT_GT(dispatch_index_bytes(), 0u);
}

// A call whose arguments and return address would reach below the thread's guest stack writes
// nothing and runs nothing; one that fits exactly runs. A stack frame is refused likewise.
TEST_F(DispatchIndexTest, CallsAndFramesAtTheStackFloorWriteNothingBelowIt) {
  GuestCpuBlock& cpu = guest_cpu();
  ASSERT_NE(cpu.stack_base, 0u);
  const uint32_t floor = cpu.stack_base;
  ASSERT_TRUE(guest_mapped(floor - 16, 32));
  GuestRegisters& r = cpu.regs;
  const uint32_t saved = r.esp;
  struct Case {
    uint32_t room;  // bytes between esp and the floor
    bool runs;      // three cdecl arguments and the return address take 16
  };
  for (const Case c : {Case{16, true}, Case{15, false}, Case{12, false}, Case{0, false}}) {
    for (uint32_t a = floor - 16; a < floor; a += 4) guest_write<uint32_t>(a, 0xA5A5A5A5u);
    LogCapture log;
    r.esp = floor + c.room;
    EXPECT_EQ(guest_call<int32_t>(0x00011000, guest_conv_cdecl, 100, 30, 7), c.runs ? 63 : 0) << c.room;
    EXPECT_EQ(r.esp, floor + c.room) << c.room;
    EXPECT_EQ(log.count("stack floor"), c.runs ? 0u : 1u) << c.room;
    for (uint32_t a = floor - 16; a < floor; a += 4) EXPECT_EQ(guest_read<uint32_t>(a), 0xA5A5A5A5u) << c.room;
    {
      GuestStackFrame frame;
      EXPECT_EQ(frame.alloc(c.room + 4), 0u) << c.room;
      EXPECT_EQ(frame.alloc(c.room, 1), floor) << c.room;  // what fits is served
    }
    for (uint32_t a = floor - 16; a < floor; a += 4) EXPECT_EQ(guest_read<uint32_t>(a), 0xA5A5A5A5u) << c.room;
  }
  r.esp = saved;
}

}  // namespace
