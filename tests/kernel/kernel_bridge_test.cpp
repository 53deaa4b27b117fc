// The road of one kernel call: import binding, the slot table, the dispatcher's kernel-thunk
// lookup and the bridge routines.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

// Follows kernel calls from the import table to the routine that answers them. `bind` fills a
// thunk table, `slot_word` gives what binding wrote there, and a call to such an address goes
// through the dispatcher to a bridge that reads guest registers and stack. Most tests then compare
// eax, esp and guest memory with what a real call would leave. `g_rec` is the shared record that
// `recording_bridge` fills, so a test clears it before its call. The last test needs no guest call
// and compares the export tables with each other.
struct Recorded {
  uint32_t args[4];
  uint32_t esp_at_entry;
  uint16_t ordinal;
  int calls;
} g_rec;

// Takes the place of a real routine and notes what the dispatcher handed over. The marker in eax
// lets the caller see that the bridge's result reaches the guest.
void recording_bridge(KernelCall& c) {
  // Four words are read whatever the routine takes; for a three-argument call the last one lies
  // above the arguments and is not compared.
  for (int i = 0; i < 4; ++i) g_rec.args[i] = c.arg(i);
  g_rec.esp_at_entry = c.r.esp;
  g_rec.ordinal = c.ordinal;
  ++g_rec.calls;
  c.r.eax = 0xC0FFEE;
}

class KernelBridgeTest : public KernelTest {};

// A routine's slot gets 0xFE000000 plus four times its index. The data export at index 2 still
// uses up its place, so index 3 gets 0xFE00000C.
TEST_F(KernelBridgeTest, BindingWritesSyntheticAddressesAndFillsTheSlotTable) {
  ASSERT_TRUE(bind({KORD_NtClose, KORD_KeSetEvent, KORD_KeTickCount, 300, KORD_KfLowerIrql}));
  const KernelSlotTable& t = kernel_slot_table();
  ASSERT_EQ(t.count, 5u);
  EXPECT_EQ(slot_word(0), 0xFE000000u);
  EXPECT_EQ(slot_word(1), 0xFE000004u);
  // A data export's slot holds its record, which the guest reads through.
  EXPECT_EQ(slot_word(2), kernel_tick_count_address());
  EXPECT_NE(slot_word(2), 0u);
  EXPECT_EQ(slot_word(3), 0xFE00000Cu);
  EXPECT_EQ(slot_word(4), 0xFE000010u);

  EXPECT_EQ(t.slots[0].ordinal, KORD_NtClose);
  EXPECT_EQ(t.slots[0].arg_bytes, 4);
  EXPECT_EQ(t.slots[1].arg_bytes, 12);
  EXPECT_FALSE(t.slots[1].unlisted_size);
  EXPECT_NE(t.slots[1].routine, nullptr);
  EXPECT_TRUE(t.slots[3].unlisted_size);  // an ordinal the table does not list
  EXPECT_EQ(t.slots[4].arg_bytes, 0);     // fastcall: its argument travels in ecx
  // Only bound slots resolve.
  EXPECT_NE(kernel_thunk_lookup(0xFE000004u), nullptr);
  // This would be index 5, one past the five bound slots; the address after it is not a multiple
  // of four and falls between slots 0 and 1.
  EXPECT_EQ(kernel_thunk_lookup(0xFE000014u), nullptr);
  EXPECT_EQ(kernel_thunk_lookup(0xFE000002u), nullptr);
}

TEST_F(KernelBridgeTest, CallThroughASlotReachesTheBridgeWithItsArgumentsAndBalancesTheStack) {
  ASSERT_TRUE(bind({KORD_NtClose, KORD_KeSetEvent}));
  // Replacing after binding still takes effect, because the call through slot 1 below lands in the
  // recorder.
  kernel_bridge_replace(KORD_KeSetEvent, &recording_bridge);
  g_rec = {};
  // Lay the call out as translated code does: arguments pushed right to left, then the return.
  GuestRegisters& r = guest_regs();
  const uint32_t esp0 = r.esp;
  r.esp -= 12;
  guest_write<uint32_t>(r.esp, 0x1111);
  guest_write<uint32_t>(r.esp + 4, 0x2222);
  guest_write<uint32_t>(r.esp + 8, 0x3333);
  r.esp -= 4;
  guest_write<uint32_t>(r.esp, 0x00012345);  // return address
  // The target is read from the second table entry, as guest code would, so the test covers the
  // word that binding wrote.
  const uint32_t target = guest_read<uint32_t>(kThunkTable + 4);
  EXPECT_TRUE(guest_dispatch(target));
  EXPECT_EQ(g_rec.calls, 1);
  EXPECT_EQ(g_rec.ordinal, KORD_KeSetEvent);
  EXPECT_EQ(g_rec.args[0], 0x1111u);
  EXPECT_EQ(g_rec.args[1], 0x2222u);
  EXPECT_EQ(g_rec.args[2], 0x3333u);
  EXPECT_EQ(g_rec.esp_at_entry, esp0 - 12);  // the return address was popped first
  EXPECT_EQ(guest_regs().eax, 0xC0FFEEu);
  EXPECT_EQ(guest_regs().esp, esp0);  // return address and 12 argument bytes removed
  // The slot keeps its own call count, apart from the one in `g_rec`.
  EXPECT_EQ(kernel_slot_table().slots[1].calls.load(), 1u);
}

TEST_F(KernelBridgeTest, RealRoutinesRunThroughTheirSlots) {
  ASSERT_TRUE(bind({KORD_KeInitializeEvent, KORD_KeSetEvent, KORD_KfRaiseIrql, KORD_KfLowerIrql,
                    KORD_KeQueryInterruptTime, KORD_XboxHardwareInfo}));
  const uint32_t ev = guest_alloc(16);
  const uint32_t esp0 = guest_regs().esp;
  guest_call<void>(slot_word(0), guest_conv_stdcall, ev, 1u, 0u);
  EXPECT_EQ(guest_read<uint8_t>(ev), DISPATCH_EVENT_SYNCHRONIZATION);
  // The returned value is the state before the call: 0 the first time, then 1 once the event is
  // set, with the state itself stored at offset 4.
  EXPECT_EQ(guest_call(slot_word(1), guest_conv_stdcall, ev, 0u, 0u), 0u);  // previous state
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  EXPECT_EQ(guest_call(slot_word(1), guest_conv_stdcall, ev, 0u, 0u), 1u);

  // Fastcall IRQL calls: the level in cl, the previous level in al.
  guest_regs().eax = 0xAABBCC00u;
  // Only the low byte is the result, so the mask drops whatever the upper bits of eax still hold.
  EXPECT_EQ(guest_call(slot_word(2), guest_conv_fastcall, 2u) & 0xFFu, 0u);
  EXPECT_EQ(guest_cpu().irql, DISPATCH_LEVEL);
  EXPECT_TRUE(irql_any_raised());
  guest_call<void>(slot_word(3), guest_conv_fastcall, 0u);
  EXPECT_EQ(guest_cpu().irql, PASSIVE_LEVEL);
  EXPECT_FALSE(irql_any_raised());

  const uint64_t t = guest_call<uint64_t>(slot_word(4), guest_conv_stdcall);
  EXPECT_GT(t, 0u);
  // One check covers all the calls above, both stdcall and fastcall: any of them removing too many
  // or too few bytes would show here.
  EXPECT_EQ(guest_regs().esp, esp0);

  // A data export is not called; its slot word is the address of the record itself.
  const uint32_t hw = slot_word(5);
  EXPECT_EQ(guest_read<uint32_t>(hw), 0u);
  EXPECT_EQ(guest_read<uint8_t>(hw + 4), 0xA1);
  EXPECT_EQ(guest_read<uint8_t>(hw + 5), 0xB1);
}

TEST_F(KernelBridgeTest, AMissingBridgeYieldsZeroAndLogs) {
  LogCapture log;
  ASSERT_TRUE(bind({KORD_DbgBreakPoint, 300}));
  for (uint32_t s = 0; s < 2; ++s) {
    // A nonzero value beforehand proves that the zero result is written and not left over.
    guest_regs().eax = 0x1234;
    const uint32_t esp0 = guest_regs().esp;
    EXPECT_EQ(guest_call(slot_word(s), guest_conv_stdcall), 0u);
    EXPECT_EQ(guest_regs().esp, esp0);
  }
  EXPECT_TRUE(log.contains("no bridge for ordinal 300"));
}

TEST_F(KernelBridgeTest, BadImportTablesAreRefusedAndLeftUntouched) {
  const GuestRange img = title_image_range();
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t table;
    const char* log;
  };
  // One entry more than the limit, with a proper terminator, so the count alone is the reason for
  // refusal.
  std::vector<uint32_t> too_many(KERNEL_SLOT_MAX + 1, 0x80000000u | KORD_NtClose);
  too_many.push_back(0);
  // Bit 31 marks an import by ordinal and the low bits hold the number, so 0x00012345 fails for
  // lack of the bit and 0x80000000 for naming ordinal zero. In the last case two entries fill the
  // final 8 bytes of the image, leaving no room for a zero word.
  const Case cases[] = {
      {"not an ordinal", {0x80000000u | KORD_NtClose, 0x00012345u, 0}, kThunkTable, "not a kernel ordinal"},
      {"ordinal zero", {0x80000000u, 0}, kThunkTable, "not a kernel ordinal"},
      {"ordinal too large", {0x80000000u | 4000u, 0}, kThunkTable, "not a kernel ordinal"},
      {"too many slots", too_many, kThunkTable, "more than 378 slots"},
      {"outside the image", {0x80000000u | KORD_NtClose, 0}, img.hi + 0x1000, "outside the image"},
      {"no terminator", {0x80000000u | KORD_NtClose, 0x80000000u | KORD_NtClose}, img.hi - 8, "runs past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    for (size_t i = 0; i < c.words.size(); ++i) plant<uint32_t>(c.table + 4 * static_cast<uint32_t>(i), c.words[i]);
    EXPECT_FALSE(kernel_bind_imports(c.table, img.lo, img.hi));
    EXPECT_EQ(log.count(c.log), 1u);
    // In the first case the good entry comes before the bad one, so an unchanged first word shows
    // that the table is checked through before anything is written.
    EXPECT_EQ(guest_read<uint32_t>(c.table), c.words[0]);  // nothing rewritten
    EXPECT_EQ(kernel_slot_table().count, 0u);
  }
}

// The services the USB stack reaches through its import slots answer as it relies on, and every
// call leaves the guest stack as it found it.
uint64_t g_fixed_ms = 0;
TEST_F(KernelBridgeTest, UsbStackServicesAnswerThroughTheirSlots) {
  ASSERT_TRUE(bind({KORD_HalIsResetOrShutdownPending, KORD_HalRegisterShutdownNotification, KORD_IoStartPacket,
                    KORD_IoDismountVolumeByName, KORD_MmGetPhysicalAddress, KORD_MmQueryAddressProtect,
                    KORD_IoDeleteSymbolicLink, KORD_RtlNtStatusToDosError, KORD_KeDelayExecutionThread,
                    KORD_MmLockUnlockBufferPages, KORD_MmLockUnlockPhysicalPage, KORD_IoStartNextPacket,
                    KORD_IoMarkIrpMustComplete}));
  const uint32_t rec = guest_alloc(16), irp = guest_alloc(64), name = object_attributes("\\Device\\Harddisk0");
  struct Case {
    uint32_t slot;
    std::vector<uint32_t> args;
    uint32_t eax;
  };
  // The address rows for slot 4 test both sides of a limit: 0x83FFFFFF loses its top bit and
  // becomes 0x03FFFFFF, while 0x84000000, one byte further, comes back unchanged.
  const Case cases[] = {
      {0, {}, 0},
      {1, {rec, 1}, 0},
      {2, {0x1000, irp, 0, 0}, 0},
      {3, {guest_read<uint32_t>(name + 4)}, 0},
      {4, {0x80001234u}, 0x1234},
      {4, {0x83FFFFFFu}, 0x03FFFFFF},
      {4, {0x84000000u}, 0x84000000u},
      {4, {0x00401000u}, 0x00401000u},
      {5, {0}, 0},
      {5, {0x00401000u}, 4},
      {6, {0}, 0xC000000D},
      {7, {0xC000009D}, 317},
      {7, {0x103}, 997},
      {8, {0, 0, 0}, 0xC000000D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " arg " << (c.args.empty() ? 0 : c.args[0]));
    GuestRegisters& r = guest_regs();
    const uint32_t esp0 = r.esp;
    // Counting down pushes the last argument first, leaving argument 0 nearest the return address.
    // Testing before the decrement keeps the unsigned index from being used below zero and skips
    // the loop for an empty list.
    for (size_t i = c.args.size(); i-- > 0;) {
      r.esp -= 4;
      guest_write<uint32_t>(r.esp, c.args[i]);
    }
    r.esp -= 4;
    guest_write<uint32_t>(r.esp, 0x00012345);
    // Many rows expect 0, so eax starts with another value to show that the service set it.
    r.eax = 0xBADBAD;
    ASSERT_TRUE(guest_dispatch(slot_word(c.slot)));
    EXPECT_EQ(r.eax, c.eax);
    EXPECT_EQ(r.esp, esp0);
  }
  // The stubs leave the request as the driver set it.
  plant<uint32_t>(irp + 0x18, 0x103);
  const uint32_t esp0 = guest_regs().esp;
  guest_call<void>(slot_word(9), guest_conv_stdcall, irp, 64u, 0u);
  guest_call<void>(slot_word(10), guest_conv_stdcall, 0x1000u, 1u);
  guest_call<void>(slot_word(11), guest_conv_stdcall, 0x1000u);
  guest_call<void>(slot_word(12), guest_conv_stdcall, irp);
  EXPECT_EQ(guest_read<uint32_t>(irp + 0x18), 0x103u);
  EXPECT_EQ(guest_regs().esp, esp0);
}

TEST_F(KernelBridgeTest, TimeAndStallServices) {
  ASSERT_TRUE(bind({KORD_KeQueryInterruptTime, KORD_KeStallExecutionProcessor, KORD_ObfDereferenceObject,
                    KORD_IofCompleteRequest}));
  g_fixed_ms = 123456789;
  kernel_set_clock([] { return g_fixed_ms; });
  guest_call<void>(slot_word(0), guest_conv_stdcall);
  // The result needs both registers: 1,234,567,890,000 does not fit in 32 bits, and edx holds 287
  // of it.
  const uint64_t t = (uint64_t{guest_regs().edx} << 32) | guest_regs().eax;
  EXPECT_EQ(t, 123456789ull * 10000);  // 100 ns units of the kernel clock
  kernel_set_clock(nullptr);

  const uint64_t t0 = plat::clock_ns();
  guest_call<void>(slot_word(1), guest_conv_stdcall, 3000u);
  // The argument is in microseconds, so 3000 means at least 3,000,000 ns. There is no upper bound,
  // since the host may run the thread later.
  EXPECT_GE(plat::clock_ns() - t0, 3'000'000u);

  // Fastcall: the object in ecx, result 0.
  guest_regs().eax = 0xFFFF;
  guest_call<void>(slot_word(2), guest_conv_fastcall, 0u);
  EXPECT_EQ(guest_regs().eax, 0u);
  const uint32_t irp = guest_alloc(64);
  plant<uint32_t>(irp + 0x18, 0xC0000001u);
  guest_call<void>(slot_word(3), guest_conv_fastcall, irp, 1u);
  // Completing the request leaves the status already stored at offset 0x18 as it was.
  EXPECT_EQ(guest_read<uint32_t>(irp + 0x18), 0xC0000001u);
}

// A bridge and the ordinal table each state how many stack bytes a call takes. If they differed,
// esp would be off after the call, so each ordinal with a routine is compared.
TEST(KernelExports, EveryBridgeReadsTheStackBytesItsOrdinalRemoves) {
  int bridges = 0;
  for (uint16_t o = 1; o < KERNEL_ORDINAL_LIMIT; ++o) {
    const KernelBridgeInfo b = kernel_bridge_info(o);
    if (!b.routine) continue;
    ++bridges;
    bool listed = false;
    const uint32_t bytes = stdcall_args_for_ordinal(o, &listed);
    EXPECT_TRUE(listed) << b.name;
    EXPECT_EQ(static_cast<uint32_t>(b.stack_bytes), bytes) << b.name << " (ordinal " << o << ")";
    const KernelExportInfo* info = kernel_export_info(o);
    // Stops the test here on null, because the next lines read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, b.name);
    // A data export's slot holds an address to read, so it must not have a routine.
    EXPECT_NE(info->kind, KernelCallKind::Data) << b.name;
  }
  // Without this, a table with no routines would pass with nothing compared.
  EXPECT_GT(bridges, 0);
}

}  // namespace
