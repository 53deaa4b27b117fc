// The kernel bridge: the game calls kernel exports through its import slots; each slot holds
// the synthetic address 0xFE000000 + 4 * slot, which the dispatcher's kernel-thunk lookup maps
// to the slot's entry. The entry counts and traces the call, pops the guest return address,
// runs the ordinal's bridge routine (which reads its arguments from the guest stack and leaves
// the result in eax) and removes the ordinal's stdcall argument bytes.
#pragma once
#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "kernel/kernel_exports.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

constexpr uint32_t KERNEL_SLOT_MAX = 378;
constexpr uint32_t KERNEL_SLOT_BASE = KERNEL_THUNK_BASE;

// One kernel call as a bridge routine sees it: the calling thread's registers and the guest
// address of the first stack argument (the return address is already popped).
struct KernelCall {
  GuestRegisters& r;
  uint32_t args;
  uint16_t ordinal;
  uint16_t slot;
  uint32_t arg(unsigned i) const { return guest_read<uint32_t>(args + 4 * i); }
};
using KernelBridgeRoutine = void (*)(KernelCall& call);

struct KernelSlot {
  uint16_t ordinal;
  uint16_t arg_bytes;        // stdcall bytes removed after the routine
  bool unlisted_size;        // the ordinal's size is not known (0 bytes removed)
  KernelBridgeRoutine routine;  // null: the call yields 0
  uint32_t import_addr;      // guest address of the import slot word
  std::atomic<uint64_t> calls;
};

struct KernelSlotTable {
  uint32_t count;
  uint32_t thunk_table;  // guest address of the bound import table
  KernelSlot slots[KERNEL_SLOT_MAX];
};

KernelSlotTable& kernel_slot_table();
// Forgets the bound table (the routine registry stays).
void kernel_slot_table_reset();

// The dispatcher's kernel-thunk lookup: the entry of the slot at `guest`, or null.
GuestRoutine kernel_thunk_resolve(uint32_t guest);
// Runs the kernel call of `slot` on the calling thread (what a slot's entry does).
void kernel_bridge_enter(uint32_t slot);
// Slot and return address of the calling thread's current kernel call (0 when none).
uint32_t kernel_current_call_slot();
uint32_t kernel_current_call_return();

// ---------------------------------------------------------------- bridge routines per ordinal
struct KernelBridgeInfo {
  KernelBridgeRoutine routine;
  const char* name;
  int stack_bytes;  // bytes the routine's own signature reads from the stack
};
void kernel_bridge_register(uint16_t ordinal, KernelBridgeRoutine routine, const char* name, int stack_bytes);
KernelBridgeInfo kernel_bridge_info(uint16_t ordinal);
// Tests may replace a routine; returns the previous one.
KernelBridgeRoutine kernel_bridge_replace(uint16_t ordinal, KernelBridgeRoutine routine);
// Puts every replaced routine back.
void kernel_bridge_restore_all();

namespace kernel_bridge_detail {
// The signature, slot sizes and result registers are the guest ABI's (runtime/guest_abi.h):
// a kernel routine is stdcall with integer arguments only.
using guest_abi_detail::fn_traits;
using guest_abi_detail::slot_bytes;
template <class T>
T read_arg(uint32_t& sp) {
  static_assert(std::is_integral_v<T>, "kernel routine arguments are integers");
  const uint32_t lo = guest_read<uint32_t>(sp);
  const uint64_t hi = sizeof(T) == 8 ? guest_read<uint32_t>(sp + 4) : 0;
  sp += slot_bytes<T>();
  return static_cast<T>(sizeof(T) == 8 ? hi << 32 | lo : lo);
}
template <class... A>
constexpr int stack_bytes_of(std::tuple<A...>*) {
  return static_cast<int>((0u + ... + slot_bytes<A>()));
}
template <auto Fn, class... A>
void call_typed(KernelCall& c, std::tuple<A...>*) {
  [[maybe_unused]] uint32_t sp = c.args;
  std::tuple<A...> args{read_arg<A>(sp)...};
  using R = typename fn_traits<decltype(Fn)>::result;
  if constexpr (std::is_void_v<R>) {
    std::apply(Fn, args);
  } else {
    const R v = std::apply(Fn, args);
    guest_abi_detail::store_result(guest_regs(), v);
  }
}
}  // namespace kernel_bridge_detail

// The bridge routine of a typed stdcall kernel-library routine: arguments from the guest stack
// (64-bit values take two words), result in eax (edx:eax for 64-bit results).
template <auto Fn>
void kernel_adapter(KernelCall& c) {
  using Args = typename kernel_bridge_detail::fn_traits<decltype(Fn)>::args;
  kernel_bridge_detail::call_typed<Fn>(c, static_cast<Args*>(nullptr));
}
template <auto Fn>
constexpr int kernel_adapter_stack_bytes() {
  using Args = typename kernel_bridge_detail::fn_traits<decltype(Fn)>::args;
  return kernel_bridge_detail::stack_bytes_of(static_cast<Args*>(nullptr));
}

struct KernelBridgeRegistration {
  KernelBridgeRegistration(uint16_t ordinal, KernelBridgeRoutine routine, const char* name, int stack_bytes) {
    kernel_bridge_register(ordinal, routine, name, stack_bytes);
  }
};
#define VEXLIN_KCONCAT_INNER(a, b) a##b
#define VEXLIN_KCONCAT(a, b) VEXLIN_KCONCAT_INNER(a, b)
// Registers the typed kernel-library routine `name` (a stdcall export) as its ordinal's bridge.
#define KERNEL_EXPORT(name)                                                                  \
  static const KernelBridgeRegistration VEXLIN_KCONCAT(kernel_export_reg_, __COUNTER__)(    \
      KORD_##name, &kernel_adapter<&name>, #name, kernel_adapter_stack_bytes<&name>())
// Registers a hand-written bridge routine that reads `stack_bytes` of stack arguments itself.
#define KERNEL_BRIDGE(name, routine, stack_bytes)                                            \
  static const KernelBridgeRegistration VEXLIN_KCONCAT(kernel_bridge_reg_, __COUNTER__)(    \
      KORD_##name, &routine, #name, stack_bytes)
