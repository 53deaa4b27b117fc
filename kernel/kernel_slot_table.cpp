/*
 * Connects the game's kernel imports to host routines. Routines are registered by ordinal; binding
 * walks the image's import table, fills one slot per entry and overwrites the entry with a
 * synthetic address, or with a record's address for data. When the guest calls a synthetic
 * address, it resolves to a small function that knows its slot number and enters the shared
 * dispatcher. The dispatcher adjusts the guest stack, runs the slot's routine and restores the
 * per-thread call information. Registration has to precede binding, because slots copy the routine
 * pointer.
 */
#include "kernel/kernel_slot_table.h"

#include <array>
#include <mutex>
#include <utility>

#include "kernel/kernel.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_log.h"
#include "runtime/log.h"

namespace {
struct SlotTableState {
  KernelSlotTable table{};
  std::mutex bind_mutex;
  RateLimit missing_log;
};
SlotTableState g_slots;

// rows holds the routines in use, which can be replaced; registered keeps the first-hand set so
// that replacements can be undone.
struct BridgeRegistry {
  std::array<KernelBridgeInfo, KERNEL_ORDINAL_LIMIT> rows{};
  std::array<KernelBridgeRoutine, KERNEL_ORDINAL_LIMIT> registered{};  // as registered at start-up
};
// A local static is built on first use, so registrations made during static initialisation work in
// whatever order the source files are initialised.
BridgeRegistry& registry() {
  static BridgeRegistry r;
  return r;
}

// Kept per thread, so calls made at the same time by different guest threads do not see each
// other's slot or return address.
thread_local uint32_t t_call_slot = 0;
thread_local uint32_t t_call_return = 0;


// One entry per slot: the synthetic address of slot s resolves to slot_entry<s>.
template <uint32_t S>
void slot_entry() {
  kernel_bridge_enter(S);
}
template <uint32_t... S>
constexpr std::array<GuestRoutine, sizeof...(S)> make_entries(std::integer_sequence<uint32_t, S...>) {
  // The entry functions take no argument, so the slot number has to be part of the function
  // itself; this builds one instance per slot, in slot order.
  return {&slot_entry<S>...};
}
constexpr auto kEntries = make_entries(std::make_integer_sequence<uint32_t, KERNEL_SLOT_MAX>{});
}  // namespace

KernelSlotTable& kernel_slot_table() { return g_slots.table; }

// Clears the bindings but not the registry, so replaced routines stay until
// kernel_bridge_restore_all.
void kernel_slot_table_reset() {
  std::lock_guard<std::mutex> lock(g_slots.bind_mutex);
  g_slots.table.count = 0;
  g_slots.table.thunk_table = 0;
  g_slots.missing_log.reset();
  // Fields are reset one by one because the atomic call counter rules out assigning a fresh slot.
  for (KernelSlot& s : g_slots.table.slots) {
    s.ordinal = 0;
    s.arg_bytes = 0;
    s.unlisted_size = false;
    s.routine = nullptr;
    s.import_addr = 0;
    s.calls.store(0, std::memory_order_relaxed);
  }
}

void kernel_bridge_register(uint16_t ordinal, KernelBridgeRoutine routine, const char* name, int stack_bytes) {
  if (ordinal >= KERNEL_ORDINAL_LIMIT) return;
  registry().rows[ordinal] = {routine, name, stack_bytes};
  registry().registered[ordinal] = routine;
}

// Changes the registry only. Bound slots keep their own copy of the pointer until the next
// binding.
void kernel_bridge_restore_all() {
  BridgeRegistry& r = registry();
  for (uint32_t o = 0; o < KERNEL_ORDINAL_LIMIT; ++o) r.rows[o].routine = r.registered[o];
}

KernelBridgeInfo kernel_bridge_info(uint16_t ordinal) {
  return ordinal < KERNEL_ORDINAL_LIMIT ? registry().rows[ordinal] : KernelBridgeInfo{nullptr, nullptr, 0};
}

// Returns the previous routine so the caller can put it back. Passing null makes the ordinal
// behave as one without a bridge.
KernelBridgeRoutine kernel_bridge_replace(uint16_t ordinal, KernelBridgeRoutine routine) {
  if (ordinal >= KERNEL_ORDINAL_LIMIT) return nullptr;
  KernelBridgeRoutine old = registry().rows[ordinal].routine;
  registry().rows[ordinal].routine = routine;
  // Slots already bound to the ordinal follow the replacement.
  for (uint32_t s = 0; s < g_slots.table.count; ++s)
    if (g_slots.table.slots[s].ordinal == ordinal) g_slots.table.slots[s].routine = routine;
  return old;
}

GuestRoutine kernel_thunk_resolve(uint32_t guest) {
  // An address below the base wraps to a huge offset and fails the count test, so no separate
  // lower bound is needed. Offset 8 is slot 2.
  const uint32_t off = guest - KERNEL_SLOT_BASE;
  if (off % 4 != 0) return nullptr;
  const uint32_t slot = off / 4;
  // Pairs with the release store in kernel_bind_imports: a thread that sees the new count also
  // sees the filled slots.
  if (slot >= __atomic_load_n(&g_slots.table.count, __ATOMIC_ACQUIRE)) return nullptr;
  return kEntries[slot];
}

uint32_t kernel_current_call_slot() { return t_call_slot; }
uint32_t kernel_current_call_return() { return t_call_return; }

void kernel_bridge_enter(uint32_t slot) {
  KernelSlot& s = g_slots.table.slots[slot];
  s.calls.fetch_add(1, std::memory_order_relaxed);
  GuestRegisters& r = guest_regs();
  const uint32_t ret = guest_read<uint32_t>(r.esp);
  // Steps over the return address so that esp points at the first argument, which is what the
  // routine receives.
  r.esp += 4;
  // A routine may lead to another kernel call on the same thread; saving the outer values lets
  // them be restored afterwards.
  const uint32_t saved_slot = t_call_slot, saved_ret = t_call_return;
  t_call_slot = slot;
  t_call_return = ret;
  if (klog_enabled(KLogLevel::Trace)) {
    const char* name = kernel_export_name(s.ordinal);
    klog(KLogLevel::Trace, KLogCat::THUNK, "slot %u ordinal %u %s from 0x%08X", slot, s.ordinal, name ? name : "?",
         ret);
  }
  if (s.routine) {
    KernelCall call{r, r.esp, s.ordinal, static_cast<uint16_t>(slot)};
    s.routine(call);
  } else {
    if (rate_first(g_slots.missing_log, 32))
      log_line("  [KERNEL] no bridge for ordinal %u (%s): returns 0", s.ordinal,
               kernel_export_name(s.ordinal) ? kernel_export_name(s.ordinal) : "unlisted");
    r.eax = 0;
  }
  // The callee removes its arguments, as stdcall requires. With 8 argument bytes, esp ends 12
  // above its value on entry. This also runs without a routine, so the caller's stack stays
  // balanced.
  guest_regs().esp += s.arg_bytes;
  t_call_slot = saved_slot;
  t_call_return = saved_ret;
}

bool kernel_bind_imports(uint32_t thunk_table, uint32_t image_lo, uint32_t image_hi) {
  std::lock_guard<std::mutex> lock(g_slots.bind_mutex);
  // Check the whole table before writing any of it.
  if (thunk_table < image_lo || thunk_table >= image_hi || thunk_table % 4 != 0 || !g_guest_base) {
    log_line("  [KERNEL] import table 0x%08X lies outside the image 0x%08X..0x%08X", thunk_table, image_lo,
             image_hi);
    return false;
  }
  uint32_t count = 0;
  for (;; ++count) {
    const uint32_t at = thunk_table + 4 * count;
    // Added in 64 bits, because a 32-bit sum could wrap near the top of the address space and pass
    // the test.
    if (uint64_t{at} + 4 > image_hi) {
      log_line("  [KERNEL] import table 0x%08X runs past the image end 0x%08X", thunk_table, image_hi);
      return false;
    }
    const uint32_t word = guest_read<uint32_t>(at);
    if (word == 0) break;
    const uint32_t ordinal = word & 0x7FFFFFFFu;
    // The top bit marks an import by ordinal and the lower 31 bits hold the number: 0x80000012 is
    // ordinal 18.
    if (!(word & 0x80000000u) || ordinal == 0 || ordinal >= KERNEL_ORDINAL_LIMIT) {
      log_line("  [KERNEL] import slot %u of table 0x%08X holds 0x%08X, not a kernel ordinal", count, thunk_table,
               word);
      return false;
    }
    // Tested after the terminator, so a table of exactly KERNEL_SLOT_MAX entries is accepted.
    if (count >= KERNEL_SLOT_MAX) {
      log_line("  [KERNEL] import table 0x%08X has more than %u slots", thunk_table, KERNEL_SLOT_MAX);
      return false;
    }
  }
  uint32_t unlisted = 0, missing = 0, data = 0;
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t at = thunk_table + 4 * s;
    // Read before the entry is overwritten below; from then on the ordinal survives only in the
    // slot.
    const uint16_t ordinal = static_cast<uint16_t>(guest_read<uint32_t>(at) & 0x7FFFFFFFu);
    KernelSlot& slot = g_slots.table.slots[s];
    bool listed = false;
    slot.ordinal = ordinal;
    slot.arg_bytes = static_cast<uint16_t>(stdcall_args_for_ordinal(ordinal, &listed));
    slot.unlisted_size = !listed;
    slot.routine = registry().rows[ordinal].routine;
    slot.import_addr = at;
    slot.calls.store(0, std::memory_order_relaxed);
    const KernelExportInfo* info = kernel_export_info(ordinal);
    // The inverse of kernel_thunk_resolve: slot 2 gets the base plus 8.
    uint32_t value = KERNEL_SLOT_BASE + 4 * s;
    if (info && info->kind == KernelCallKind::Data) {
      // A data export's slot holds the address of its record, which the game reads through.
      value = kernel_data_export_address(ordinal);
      ++data;
      if (!value) log_line("  [KERNEL] data export %s has no record; its slot holds 0", info->name);
    } else {
      unlisted += !listed;
      missing += slot.routine == nullptr;
    }
    guest_write<uint32_t>(at, value);
  }
  g_slots.table.thunk_table = thunk_table;
  // Stored last, since kernel_thunk_resolve refuses slots at or beyond the count; earlier
  // publication would expose half-filled slots.
  __atomic_store_n(&g_slots.table.count, count, __ATOMIC_RELEASE);
  log_line("  [KERNEL] bound %u kernel imports at 0x%08X (%u data exports, %u without a bridge, %u of unlisted size)",
           count, thunk_table, data, missing, unlisted);
  klog(KLogLevel::Info, KLogCat::THUNK, "bound %u imports at 0x%08X", count, thunk_table);
  return true;
}
