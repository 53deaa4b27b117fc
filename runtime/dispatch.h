// Guest-to-host dispatch: every guest code address that guest data can name (handlers, callbacks,
// jump-table targets, documented entries) maps to a host routine. Indirect transfers resolve
// through one chain: host override, dispatch table, kernel thunks, then the unresolved report.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// A generated routine: no host arguments or result; it works on the calling thread's guest
// registers and the guest stack (its return address on top), pops its return address (and its
// arguments for callee-pop conventions) and leaves its result in eax or ST(0).
using GuestRoutine = void (*)();

// The dispatch table as a flat record: a header and sorted rows.
struct DispatchTableHeader {
  uint64_t count;
  uint32_t code_base;
  uint32_t span;
};
struct DispatchRow {
  uint64_t guest;
  uint64_t host;  // GuestRoutine
};

// Routines without a documented guest address get one from this reserved range, 16 bytes apart,
// so that every routine word stored in guest data is a key of the table.
constexpr uint32_t SYNTHETIC_CODE_BASE = 0xF0000000u;
constexpr uint32_t SYNTHETIC_CODE_STRIDE = 16;
constexpr uint32_t SYNTHETIC_CODE_LIMIT = 0xF8000000u;
// Routines that a title made by the project's tools names in its data (a routine table the
// program reads from the image) need words that every build of the program and of the tools
// gives them alike, and the allocation's words follow the order of registration: such routines
// are rows at fixed words of their own from FIXED_SYNTHETIC_BASE to the end of the range, 16
// bytes apart, and the allocation stops below them.
constexpr uint32_t FIXED_SYNTHETIC_BASE = 0xF7FF0000u;
// The return address that guest_call pushes: guest code never runs there.
constexpr uint32_t GUEST_HOST_RETURN = 0xF8000000u;

// Adds or replaces the row for `guest`. `name` must outlive the table (a string literal).
void dispatch_register(uint32_t guest, GuestRoutine host, const char* name);
// Gives `host` the next synthetic address and registers it there; 0 when the range is full.
uint32_t dispatch_register_synthetic(GuestRoutine host, const char* name);
// The same for rows made at start-up by the registration macros; dispatch_reset keeps them.
void dispatch_register_static(uint32_t guest, GuestRoutine host, const char* name);
uint32_t dispatch_register_synthetic_static(GuestRoutine host, const char* name);
// Sorts the rows and builds the flat array indexed by (address - code base). The flat array
// covers at most DISPATCH_FLAT_SPAN_LIMIT addresses (the stretch holding the most rows); rows
// outside it are found by a search of the sorted rows. Registrations after it are picked up by
// the next lookup; while the published index is current it is kept as it is.
constexpr uint32_t DISPATCH_FLAT_SPAN_LIMIT = 0x00400000u;
void dispatch_build_flat();
// Host bytes held by the lookup indexes: the published one and those it replaced, which stay
// alive until dispatch_release_retired or dispatch_reset (a lookup on another thread may still
// read one).
size_t dispatch_index_bytes();
// Frees the indexes replaced by later builds. Only while no other thread can look up: start-up
// calls it once every subsystem has stopped.
void dispatch_release_retired();
// The host routine of the translated function at `guest`, or null (defined below).
inline GuestRoutine dispatch_lookup(uint32_t guest);
// The registered name of the row at `guest`, or null.
const char* dispatch_name(uint32_t guest);
// The table's header and sorted rows (valid until the next registration or reset). The header's
// code base and span are those of the flat array.
DispatchTableHeader dispatch_table_header();
const DispatchRow* dispatch_table_rows();

// Host overrides looked up before the table: a host routine that runs instead of (or around)
// the translation at `guest`; it behaves as a guest routine.
void host_override_register(uint32_t guest, GuestRoutine host, const char* name);
// Removes the host override at `guest` (nothing when there is none): calls reach the
// translation again.
void host_override_unregister(uint32_t guest);
inline GuestRoutine lookup_host_override(uint32_t guest);

// Kernel import thunks (synthetic addresses 0xFE000000 + 4 * slot) are resolved by the kernel
// bridge through the kernel port; null while no kernel port is published.
GuestRoutine kernel_thunk_lookup(uint32_t guest);

// The chain: host override, dispatch table, kernel thunk; null when none knows the address.
inline GuestRoutine guest_resolve(uint32_t target);
// Transfers control to `target` with the guest stack as it is (its return address on top): the
// resolved routine runs; otherwise the address is reported, the return address popped and eax
// set to 0. Returns whether a routine ran.
inline bool guest_dispatch(uint32_t target);

// Reports of failed indirect transfers: one line per address (the first 64 addresses) and a
// count at every power of two; each pops the guest return address and sets eax to 0.
void report_icall_unresolved(uint32_t target);
void report_icall_not_code(uint32_t target);
uint64_t icall_unresolved_count();
// A guest instruction that has no translation was reached (it has no effect). Logs the first 50
// events; with VEXLIN_UNIMPL_TRAP set to anything but "0" the first event ends the process.
void report_untranslated(const char* text, uint32_t guest_addr);

// Forgets every row made after start-up, every override, hook and report count, and frees every
// index (the next lookup builds one). Only while no other thread can look up.
void dispatch_reset();

// ---------------------------------------------------------------- lookup fast path
// Every indirect call of game code takes this path, so the published index is one atomic
// pointer (null while a rebuild is due) and the flat array is read inline.
namespace dispatch_detail {
// A routine keyed by its guest address; arrays of them are sorted by address.
struct AddressRow {
  uint32_t guest;
  GuestRoutine host;
};
struct FastView {
  uint32_t code_base;
  uint32_t span;
  const GuestRoutine* flat;       // span entries
  uint32_t synthetic_count;
  const GuestRoutine* synthetic;  // (address - SYNTHETIC_CODE_BASE) / stride
  uint32_t override_count;
  const AddressRow* overrides;
  // The lowest override address and the span up to the highest: most calls lie outside it and
  // skip the search.
  uint32_t override_lo, override_span;
  // One bit per address of the flat array, set where an override is registered: a call into the
  // flat array whose bit is clear takes the table's routine without the override search.
  const uint64_t* flat_overridden;  // (span + 63) / 64 words
  uint32_t outlier_count;
  const AddressRow* outliers;     // rows neither the flat array nor the synthetic range holds
};
// The index's current view (null: none built, the next lookup builds one); a reset empties it.
struct FastViewState {
  std::atomic<const FastView*> current{nullptr};
};
extern FastViewState g_view;
const FastView* rebuild_view();
GuestRoutine find_row(const AddressRow* rows, uint32_t count, uint32_t guest);
bool dispatch_failed(uint32_t target);

inline const FastView* view() {
  const FastView* v = g_view.current.load(std::memory_order_acquire);
  return v ? v : rebuild_view();
}

inline GuestRoutine table_lookup(const FastView* v, uint32_t guest) {
  const uint32_t off = guest - v->code_base;
  if (off < v->span) return v->flat[off];
  const uint32_t soff = guest - SYNTHETIC_CODE_BASE;
  if (soff % SYNTHETIC_CODE_STRIDE == 0 && soff / SYNTHETIC_CODE_STRIDE < v->synthetic_count)
    return v->synthetic[soff / SYNTHETIC_CODE_STRIDE];
  if (v->outlier_count) [[unlikely]]
    return find_row(v->outliers, v->outlier_count, guest);
  return nullptr;
}
}  // namespace dispatch_detail

inline GuestRoutine dispatch_lookup(uint32_t guest) {
  return dispatch_detail::table_lookup(dispatch_detail::view(), guest);
}

namespace dispatch_detail {
inline GuestRoutine override_lookup(const FastView* v, uint32_t guest) {
  if (guest - v->override_lo > v->override_span || v->override_count == 0) return nullptr;
  return find_row(v->overrides, v->override_count, guest);
}
}  // namespace dispatch_detail

inline GuestRoutine lookup_host_override(uint32_t guest) {
  return dispatch_detail::override_lookup(dispatch_detail::view(), guest);
}

inline GuestRoutine guest_resolve(uint32_t target) {
  const dispatch_detail::FastView* v = dispatch_detail::view();
  const uint32_t off = target - v->code_base;
  if (off < v->span && !((v->flat_overridden[off / 64] >> (off % 64)) & 1)) [[likely]] {
    if (GuestRoutine r = v->flat[off]) return r;
    return kernel_thunk_lookup(target);
  }
  if (GuestRoutine r = dispatch_detail::override_lookup(v, target)) return r;
  if (GuestRoutine r = dispatch_detail::table_lookup(v, target)) return r;
  return kernel_thunk_lookup(target);
}

inline bool guest_dispatch(uint32_t target) {
  if (GuestRoutine r = guest_resolve(target)) {
    r();
    return true;
  }
  return dispatch_detail::dispatch_failed(target);
}
