/*
 * Maps guest code addresses to host routines. Registrations append rows or set overrides under the
 * table's mutex and clear the published view; the next lookup that finds no view builds a fresh
 * index from the rows and publishes it, so a batch of registrations costs one build. Readers use
 * the published view without the mutex, which is why a published index is not changed and a
 * replaced one is kept until it is explicitly released. A transfer that finds no routine is
 * reported and then treated as a call that returned 0.
 */
#include "runtime/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace {
struct Row {
  uint32_t guest;
  GuestRoutine host;
  const char* name;
};

// The lookup structures readers use. A build publishes a new one; the one it replaces is
// retired, not freed, so a reader on another thread never sees freed memory. Retired indexes
// are freed when no other thread can look up (dispatch_release_retired, dispatch_reset).
struct FlatIndex {
  // Points into the vectors below, so they must not grow or shrink once the view is filled in.
  dispatch_detail::FastView view{};
  DispatchTableHeader header{};
  std::vector<DispatchRow> rows;         // sorted
  std::vector<const char*> names;        // parallel to rows
  std::vector<GuestRoutine> flat;        // (address - code_base) -> routine
  std::vector<GuestRoutine> synthetic;   // (address - SYNTHETIC_CODE_BASE) / stride -> routine
  std::vector<dispatch_detail::AddressRow> overrides;  // sorted by address
  std::vector<dispatch_detail::AddressRow> outliers;   // sorted by address
  std::vector<uint64_t> flat_overridden;               // a bit per flat address with an override
};

template <class T>
size_t vector_bytes(const std::vector<T>& v) {
  // Capacity rather than size, since that is what the vector really holds on the heap.
  return v.capacity() * sizeof(T);
}

size_t index_bytes(const FlatIndex& idx) {
  return sizeof idx + vector_bytes(idx.rows) + vector_bytes(idx.names) + vector_bytes(idx.flat) +
         vector_bytes(idx.synthetic) + vector_bytes(idx.overrides) + vector_bytes(idx.outliers) +
         vector_bytes(idx.flat_overridden);
}

struct Dispatch {
  std::mutex mutex;
  std::vector<Row> rows;         // registration order; later rows for one address win
  std::vector<Row> static_rows;  // rows registered at start-up; a reset keeps them
  std::unordered_map<uint32_t, std::pair<GuestRoutine, const char*>> overrides;
  // A reset does not rewind this, so static synthetic rows keep their addresses and no later
  // registration is given one of them.
  uint32_t next_synthetic = SYNTHETIC_CODE_BASE;
  std::unique_ptr<FlatIndex> index;                 // the last one built (under the mutex)
  std::vector<std::unique_ptr<FlatIndex>> retired;  // replaced, possibly still read
};

Dispatch& table() {
  static Dispatch* d = new Dispatch;  // never destroyed: static registrations may run late
  return *d;
}

struct ReportState {
  std::mutex mutex;
  std::vector<uint32_t> seen;  // addresses already reported (bounded)
  std::atomic<uint64_t> count{0};
  RateLimit untranslated;
};
ReportState g_reports;
constexpr size_t REPORT_ADDRESSES = 64;
constexpr uint64_t UNTRANSLATED_LINES = 50;

// The rows [first, last] of `code` (sorted addresses below the synthetic range) that the flat
// array covers: the first stretch of at most DISPATCH_FLAT_SPAN_LIMIT addresses holding the most
// rows. Empty (first > last) when there are no such rows.
struct FlatStretch {
  // These defaults are the empty stretch: no index is both >= 1 and <= 0.
  size_t first = 1, last = 0;
};
FlatStretch densest_stretch(const std::vector<Row>& code, size_t count) {
  FlatStretch best;
  size_t best_rows = 0;
  // A sliding window: as `first` moves up, `last` never has to move back. With a limit of 0x100
  // and rows at 0x10, 0x200, 0x210 and 0x220, the window from index 0 holds one row and the one
  // from index 1 holds three, so {1, 3} wins.
  for (size_t first = 0, last = 0; first < count; ++first) {
    while (last + 1 < count && code[last + 1].guest - code[first].guest < DISPATCH_FLAT_SPAN_LIMIT) ++last;
    if (last - first + 1 > best_rows) {
      best_rows = last - first + 1;
      best = {first, last};
    }
  }
  return best;
}

bool by_address(const dispatch_detail::AddressRow& a, const dispatch_detail::AddressRow& b) {
  return a.guest < b.guest;
}

// Builds a complete index from the rows and overrides, then publishes it. The caller must hold
// d.mutex.
const FlatIndex* build_locked(Dispatch& d) {
  auto idx = std::make_unique<FlatIndex>();
  std::vector<Row> rows = d.rows;
  // The sort must be stable: rows for one address stay in registration order, so the last of them
  // is the one the loop below keeps.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.guest < b.guest; });
  // Later registrations for the same address replace earlier ones.
  std::vector<Row> unique;
  for (const Row& r : rows) {
    if (!unique.empty() && unique.back().guest == r.guest) unique.back() = r;
    else unique.push_back(r);
  }
  size_t code_rows = 0;  // the sorted rows below the synthetic range come first
  for (const Row& r : unique) {
    idx->rows.push_back({r.guest, reinterpret_cast<uint64_t>(r.host)});
    idx->names.push_back(r.name);
    code_rows += r.guest < SYNTHETIC_CODE_BASE;
  }
  const FlatStretch stretch = densest_stretch(unique, code_rows);
  if (stretch.first <= stretch.last) {
    idx->header.code_base = unique[stretch.first].guest;
    // Both ends count: rows at 0x1000 and 0x1010 give a span of 0x11. Addresses between rows stay
    // null in the flat array.
    idx->header.span = unique[stretch.last].guest - idx->header.code_base + 1;
    idx->flat.assign(idx->header.span, nullptr);
  }
  idx->synthetic.assign((d.next_synthetic - SYNTHETIC_CODE_BASE) / SYNTHETIC_CODE_STRIDE, nullptr);
  for (size_t i = 0; i < unique.size(); ++i) {
    const Row& r = unique[i];
    if (i >= stretch.first && i <= stretch.last) {
      idx->flat[r.guest - idx->header.code_base] = r.host;
    } else if (r.guest >= SYNTHETIC_CODE_BASE && r.guest < d.next_synthetic &&
               (r.guest - SYNTHETIC_CODE_BASE) % SYNTHETIC_CODE_STRIDE == 0) {
      idx->synthetic[(r.guest - SYNTHETIC_CODE_BASE) / SYNTHETIC_CODE_STRIDE] = r.host;
    } else {
      // Rows are visited in address order, so the outliers come out sorted, as find_row's binary
      // search needs.
      idx->outliers.push_back({r.guest, r.host});
    }
  }
  for (const auto& [guest, routine] : d.overrides) idx->overrides.push_back({guest, routine.first});
  // The overrides come out of an unordered map, so unlike the outliers they have to be sorted
  // here.
  std::sort(idx->overrides.begin(), idx->overrides.end(), by_address);
  // At least one word, so that the lookup's bit read never needs a test of its own.
  idx->flat_overridden.assign(idx->header.span / 64 + 1, 0);
  for (const dispatch_detail::AddressRow& o : idx->overrides) {
    // An override below code_base wraps to a huge offset, so the one comparison rejects both
    // sides. An offset of 70 sets bit 6 of word 1.
    const uint32_t off = o.guest - idx->header.code_base;
    if (off < idx->header.span) idx->flat_overridden[off / 64] |= uint64_t{1} << (off % 64);
  }
  idx->header.count = idx->rows.size();
  dispatch_detail::FastView& v = idx->view;
  v.code_base = idx->header.code_base;
  v.span = idx->header.span;
  v.flat = idx->flat.data();
  v.synthetic_count = static_cast<uint32_t>(idx->synthetic.size());
  v.synthetic = idx->synthetic.data();
  v.override_count = static_cast<uint32_t>(idx->overrides.size());
  v.overrides = idx->overrides.data();
  v.override_lo = idx->overrides.empty() ? 0 : idx->overrides.front().guest;
  // The distance to the last override, not a count as `span` is: the last address lies at exactly
  // this offset. One override and none both give 0, and only override_count tells them apart.
  v.override_span = idx->overrides.empty() ? 0 : idx->overrides.back().guest - v.override_lo;
  v.flat_overridden = idx->flat_overridden.data();
  v.outlier_count = static_cast<uint32_t>(idx->outliers.size());
  v.outliers = idx->outliers.data();
  // Other threads may still be reading through the old view, so its index is moved to the retired
  // list instead of being destroyed by the assignment.
  if (d.index) d.retired.push_back(std::move(d.index));
  d.index = std::move(idx);
  // The release store comes last, so a reader that loads this pointer with acquire sees the
  // finished index. The view lives in the heap object, which moving the unique_ptr did not
  // relocate.
  dispatch_detail::g_view.current.store(&d.index->view, std::memory_order_release);
  return d.index.get();
}

// Marks the index stale: the next lookup rebuilds it.
void invalidate() { dispatch_detail::g_view.current.store(nullptr, std::memory_order_release); }

// The refresh has to come before the lock, because a rebuild takes the same non-recursive mutex.
// The returned pointer stays good until its index is freed by a release or a reset.
const FlatIndex* current_index() {
  dispatch_detail::view();  // rebuilds when stale
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.index.get();
}

// First report of an address? Remembers up to REPORT_ADDRESSES of them.
bool first_report_of(uint32_t target) {
  std::lock_guard<std::mutex> lock(g_reports.mutex);
  if (std::find(g_reports.seen.begin(), g_reports.seen.end(), target) != g_reports.seen.end()) return false;
  // With the list full, new addresses are counted but get no line of their own, which bounds the
  // log.
  if (g_reports.seen.size() >= REPORT_ADDRESSES) return false;
  g_reports.seen.push_back(target);
  return true;
}

// Stands in for the routine that was not found: after reporting, it pops the return address (esp +
// 4) and sets eax to 0, so the guest caller goes on as after a call that returned 0. Arguments on
// the guest stack are not popped.
void report_failed_transfer(uint32_t target, const char* what) {
  GuestRegisters& r = guest_regs();
  const uint64_t n = g_reports.count.fetch_add(1, std::memory_order_relaxed) + 1;
  // The stack pointer may itself be bad, so the return address is read only when those 4 bytes are
  // mapped; otherwise 0 is logged.
  const uint32_t ret = (g_guest_base && guest_mapped(r.esp, 4)) ? guest_read<uint32_t>(r.esp) : 0;
  if (first_report_of(target))
    log_line("[ICALL] %s 0x%08X (return address 0x%08X): skipped, result 0", what, target, ret);
  // True for powers of two only: 8 & 7 is 0, 6 & 5 is 4. The total is therefore logged at 2, 4, 8
  // and so on.
  if ((n & (n - 1)) == 0 && n > 1)
    log_line("[ICALL] %llu failed indirect transfers so far", static_cast<unsigned long long>(n));
  r.esp += 4;
  r.eax = 0;
}

// Tells whether an address lies where code is expected: the title image, the synthetic range or
// the kernel thunks. An empty image range matches nothing.
bool in_code_ranges(uint32_t target) {
  const GuestRange image = title_image_range();
  if (image.hi > image.lo && target >= image.lo && target < image.hi) return true;
  if (target >= SYNTHETIC_CODE_BASE && target < SYNTHETIC_CODE_LIMIT) return true;
  return target >= KERNEL_THUNK_BASE && target < MCPX_APERTURE_BASE;
}
}  // namespace

// Keeps the `name` pointer, not a copy, so the text must outlive the table. A second row for one
// address replaces the first at the next build.
void dispatch_register(uint32_t guest, GuestRoutine host, const char* name) {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.rows.push_back({guest, host, name});
  invalidate();
}

// The row goes into both lists: `rows` makes it work now, `static_rows` brings it back after a
// reset.
void dispatch_register_static(uint32_t guest, GuestRoutine host, const char* name) {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.rows.push_back({guest, host, name});
  d.static_rows.push_back({guest, host, name});
  invalidate();
}

uint32_t dispatch_register_synthetic_static(GuestRoutine host, const char* name) {
  // Takes and releases the mutex itself, so the lock below must not be held yet. A result of 0
  // means the range is full, and no static row is recorded.
  const uint32_t addr = dispatch_register_synthetic(host, name);
  if (addr) {
    Dispatch& d = table();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.static_rows.push_back({addr, host, name});
  }
  return addr;
}

uint32_t dispatch_register_synthetic(GuestRoutine host, const char* name) {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Addresses handed out here stop below FIXED_SYNTHETIC_BASE, so they cannot run into the range
  // that starts there.
  if (d.next_synthetic >= FIXED_SYNTHETIC_BASE) {
    log_line("[ICALL] synthetic code range full: %s not registered", name ? name : "?");
    return 0;
  }
  const uint32_t addr = d.next_synthetic;
  d.next_synthetic += SYNTHETIC_CODE_STRIDE;
  d.rows.push_back({addr, host, name});
  invalidate();
  return addr;
}

// Lets a caller pay for the build at a moment of its choosing instead of at the first lookup. Does
// nothing when a view is already published.
void dispatch_build_flat() {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!dispatch_detail::g_view.current.load(std::memory_order_acquire)) build_locked(d);
}

size_t dispatch_index_bytes() {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  size_t bytes = d.index ? index_bytes(*d.index) : 0;
  for (const auto& idx : d.retired) bytes += index_bytes(*idx);
  return bytes;
}

// Frees only the replaced indexes; the one last built stays. The caller must be sure that no
// thread still uses an older view.
void dispatch_release_retired() {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.retired.clear();
  d.retired.shrink_to_fit();
}

// Looks at registered rows only, so an overridden address still gives the name of its row, or null
// when it has none.
const char* dispatch_name(uint32_t guest) {
  const FlatIndex* idx = current_index();
  auto it = std::lower_bound(idx->rows.begin(), idx->rows.end(), guest,
                             [](const DispatchRow& r, uint32_t g) { return r.guest < g; });
  if (it == idx->rows.end() || it->guest != guest) return nullptr;
  return idx->names[static_cast<size_t>(it - idx->rows.begin())];
}

// The header and the rows match only if no registration falls between the two calls, since each
// fetches the current index for itself.
DispatchTableHeader dispatch_table_header() { return current_index()->header; }
const DispatchRow* dispatch_table_rows() { return current_index()->rows.data(); }

void host_override_register(uint32_t guest, GuestRoutine host, const char* name) {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Overrides are kept apart from the rows, one per address with the latest winning, so removing
  // one brings the registered routine back.
  d.overrides[guest] = {host, name};
  invalidate();
}

void host_override_unregister(uint32_t guest) {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.overrides.erase(guest)) invalidate();
}

namespace dispatch_detail {
// Constant initialisation has this ready before any dynamic initialiser runs, so registrations
// made at start-up in other source files can already store to it.
constinit FastViewState g_view;

const FastView* rebuild_view() {
  Dispatch& d = table();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Looked at again under the mutex: of several threads that found no view, the first builds it
  // and the others take its result.
  const FastView* v = g_view.current.load(std::memory_order_acquire);
  return v ? v : &build_locked(d)->view;
}

// `rows` must be sorted by address. A count of 0 gives null.
GuestRoutine find_row(const AddressRow* rows, uint32_t count, uint32_t guest) {
  const AddressRow* end = rows + count;
  const AddressRow* it =
      std::lower_bound(rows, end, guest, [](const AddressRow& o, uint32_t g) { return o.guest < g; });
  return it != end && it->guest == guest ? it->host : nullptr;
}

bool dispatch_failed(uint32_t target) {
  // The choice affects only the wording of the report. While the image range is unset (hi is 0),
  // there is nothing to judge the address by, so it counts as unresolved.
  if (in_code_ranges(target) || title_image_range().hi == 0) report_icall_unresolved(target);
  else report_icall_not_code(target);
  return false;
}
}  // namespace dispatch_detail

GuestRoutine kernel_thunk_lookup(uint32_t guest) {
  const KernelPort* k = ports().kernel;
  return k ? k->thunk_lookup(guest) : nullptr;
}

void report_icall_unresolved(uint32_t target) { report_failed_transfer(target, "unresolved indirect call to"); }

void report_icall_not_code(uint32_t target) { report_failed_transfer(target, "indirect call to non-code address"); }

uint64_t icall_unresolved_count() { return g_reports.count.load(std::memory_order_relaxed); }

void report_untranslated(const char* text, uint32_t guest_addr) {
  const bool trap = env_set_not_zero("VEXLIN_UNIMPL_TRAP");
  // The limit applies to the log line alone; with the switch set, the abort below happens even
  // when the line was suppressed.
  if (rate_first(g_reports.untranslated, UNTRANSLATED_LINES))
    log_line("[UNIMPL] untranslated instruction REACHED: `%s` at 0x%08X (a no-op; set VEXLIN_UNIMPL_TRAP=1 to stop here)",
             text ? text : "?", guest_addr);
  if (trap) std::abort();
}

void dispatch_reset() {
  Dispatch& d = table();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.rows = d.static_rows;
    d.overrides.clear();
    // No other thread looks up during a reset: every index goes, the next lookup builds one.
    invalidate();
    // The published pointer was cleared just before, so it never refers to a freed index.
    d.index.reset();
    d.retired.clear();
    d.retired.shrink_to_fit();
  }
  // The reports have their own mutex, taken only after the table's is released, so the two are not
  // held together here.
  std::lock_guard<std::mutex> lock(g_reports.mutex);
  g_reports.seen.clear();
  g_reports.count.store(0);
  g_reports.untranslated.reset();
}

// Only logs; the "restored" in the text is the caller's work. The rate limit is shared by all
// targets, so one noisy routine can use up the lines of the others.
void guest_call_report_imbalance(uint32_t target, uint32_t esp, uint32_t expected) {
  static RateLimit rl;
  if (rate_first_then_pow2(rl, 8))
    log_line("[ICALL] guest stack unbalanced after call to 0x%08X: esp 0x%08X, expected 0x%08X (restored)",
             target, esp, expected);
}

void guest_call_report_no_stack(uint32_t target, uint32_t esp, uint32_t bytes) {
  static RateLimit rl;
  if (rate_first_then_pow2(rl, 8))
    log_line("[ICALL] call to 0x%08X refused: its 0x%X stack bytes do not fit below esp 0x%08X (guest stack floor)",
             target, bytes, esp);
}
