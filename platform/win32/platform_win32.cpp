// Windows side of the platform layer (x64, built with mingw-w64): address windows over
// placeholders or fixed-address views, pagefile-backed shared memory, the vectored
// access-violation trap, the performance-counter clock and high-resolution waits.
// This is the only file of the project that includes <windows.h>.
#include "platform/platform.h"
#include "platform/fatal_io.h"
#include "platform/win32/crash_dump.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>

// Placeholder flags of VirtualAlloc2/VirtualFree/MapViewOfFile3; older SDK headers lack them.
#ifndef MEM_COALESCE_PLACEHOLDERS
#define MEM_COALESCE_PLACEHOLDERS 0x00000001
#endif
#ifndef MEM_PRESERVE_PLACEHOLDER
#define MEM_PRESERVE_PLACEHOLDER 0x00000002
#endif
#ifndef MEM_REPLACE_PLACEHOLDER
#define MEM_REPLACE_PLACEHOLDER 0x00004000
#endif
#ifndef MEM_RESERVE_PLACEHOLDER
#define MEM_RESERVE_PLACEHOLDER 0x00040000
#endif
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace plat {

namespace {

// ---------------------------------------------------------------- entry points found by name
// The placeholder calls live in kernelbase.dll (Windows 10 1803 and later) and the thread
// description call in kernel32.dll (1607 and later); older systems and wine lack some of them.
using VirtualAlloc2Fn = void*(WINAPI*)(HANDLE process, void* base, SIZE_T size, ULONG type,
                                       ULONG protect, void* params, ULONG param_count);
using MapViewOfFile3Fn = void*(WINAPI*)(HANDLE mapping, HANDLE process, void* base, ULONG64 offset,
                                        SIZE_T size, ULONG type, ULONG protect, void* params,
                                        ULONG param_count);
using UnmapViewOfFile2Fn = BOOL(WINAPI*)(HANDLE process, void* base, ULONG flags);
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, const wchar_t* description);

struct EntryPoints {
  VirtualAlloc2Fn virtual_alloc2 = nullptr;
  MapViewOfFile3Fn map_view_of_file3 = nullptr;
  UnmapViewOfFile2Fn unmap_view_of_file2 = nullptr;
  SetThreadDescriptionFn set_thread_description = nullptr;
};

template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const EntryPoints& entry_points() {
  static const EntryPoints eps = [] {
    EntryPoints e;
    HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    if (!kernelbase) kernelbase = LoadLibraryW(L"kernelbase.dll");
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    e.virtual_alloc2 = lookup<VirtualAlloc2Fn>(kernelbase, "VirtualAlloc2");
    e.map_view_of_file3 = lookup<MapViewOfFile3Fn>(kernelbase, "MapViewOfFile3");
    e.unmap_view_of_file2 = lookup<UnmapViewOfFile2Fn>(kernelbase, "UnmapViewOfFile2");
    e.set_thread_description = lookup<SetThreadDescriptionFn>(kernel32, "SetThreadDescription");
    if (!e.set_thread_description) {
      e.set_thread_description = lookup<SetThreadDescriptionFn>(kernelbase, "SetThreadDescription");
    }
    return e;
  }();
  return eps;
}

bool aligned(uint64_t v, uint64_t a) { return (v & (a - 1)) == 0; }
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

}  // namespace

// ---------------------------------------------------------------- address space

namespace {

struct View {
  uint64_t extent;  // bytes occupied, a multiple of the allocation granularity
  bool shared;
};

}  // namespace

// The window is always fully covered by views and gaps. A gap is a placeholder (placeholder
// route) or a plain MEM_RESERVE reservation (fallback route); either way, nothing else in the
// process can be placed there and accesses to it fault. Mapping a view first turns the part of
// the gap it needs into a placeholder of exactly its size (split) or into free address space
// (release, re-reserve the rest); unmapping gives the range back to the neighbouring gaps.
struct AddressWindow {
  uint8_t* base = nullptr;
  uint64_t size = 0;
  bool placeholders = false;
  std::mutex lock;
  std::map<uint64_t, View> views;     // by window offset
  std::map<uint64_t, uint64_t> gaps;  // window offset -> length
};

struct SharedMemory {
  HANDLE section = nullptr;
  uint64_t size = 0;
};

namespace {

bool system_reserve_at(uint8_t* addr, uint64_t length) {
  return VirtualAlloc(addr, length, MEM_RESERVE, PAGE_NOACCESS) == addr;
}
// The call every re-reservation of the fixed-view route makes (window_gap_reserve_swap).
struct GapReserveState {
  std::atomic<GapReserve> reserve{&system_reserve_at};
};
GapReserveState g_gap;

bool reserve_at(uint8_t* addr, uint64_t length) { return g_gap.reserve.load()(addr, length); }

// Makes [offset, offset+extent) ready to receive a view: an exact placeholder, or free address
// space between the reservations that remain. The range must lie inside one gap.
bool take_gap(AddressWindow* w, uint64_t offset, uint64_t extent) {
  auto it = w->gaps.upper_bound(offset);
  if (it == w->gaps.begin()) return false;
  --it;
  const uint64_t gap_start = it->first;
  const uint64_t gap_end = gap_start + it->second;
  if (offset + extent > gap_end) return false;
  const uint64_t end = offset + extent;

  if (w->placeholders) {
    constexpr DWORD kSplit = MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER;
    if (gap_start < offset) {
      if (!VirtualFree(w->base + gap_start, offset - gap_start, kSplit)) return false;
      it->second = offset - gap_start;
      w->gaps[offset] = gap_end - offset;
    }
    if (end < gap_end) {
      if (!VirtualFree(w->base + offset, extent, kSplit)) return false;
      w->gaps[offset] = extent;
      w->gaps[end] = gap_end - end;
    }
    w->gaps.erase(offset);
    return true;
  }

  if (!VirtualFree(w->base + gap_start, 0, MEM_RELEASE)) return false;
  w->gaps.erase(it);
  // The pieces beside the view are reserved again. One that cannot be (another thread's
  // allocation took part of it while the gap was free) would leave room for foreign memory
  // inside the window: the view is refused, its own range goes back to the gaps where it still
  // can, and the caller builds its window again elsewhere.
  bool whole = true;
  for (auto [s, e] : {std::pair{gap_start, offset}, std::pair{end, gap_end}}) {
    if (s >= e) continue;
    if (reserve_at(w->base + s, e - s)) w->gaps[s] = e - s;
    else whole = false;
  }
  if (!whole) {
    if (reserve_at(w->base + offset, extent)) w->gaps[offset] = extent;
    SetLastError(ERROR_INVALID_ADDRESS);
    return false;
  }
  return true;
}

// Gives a range whose view is gone (a bare placeholder, or free address space) back to the gaps,
// merged with its neighbours.
void return_gap(AddressWindow* w, uint64_t offset, uint64_t extent) {
  uint64_t start = offset;
  uint64_t end = offset + extent;
  auto right = w->gaps.find(end);
  auto left = w->gaps.end();
  auto after = w->gaps.lower_bound(offset);
  if (after != w->gaps.begin()) {
    auto prev = std::prev(after);
    if (prev->first + prev->second == offset) left = prev;
  }
  const bool has_left = left != w->gaps.end();
  const bool has_right = right != w->gaps.end();
  if (has_left) start = left->first;
  if (has_right) end = right->first + right->second;

  if (w->placeholders) {
    if ((has_left || has_right) &&
        VirtualFree(w->base + start, end - start, MEM_RELEASE | MEM_COALESCE_PLACEHOLDERS)) {
      if (has_left) w->gaps.erase(left);
      if (has_right) w->gaps.erase(right);
      w->gaps[start] = end - start;
    } else {
      w->gaps[offset] = extent;  // stays a placeholder of its own
    }
    return;
  }

  if (has_left) VirtualFree(w->base + left->first, 0, MEM_RELEASE);
  if (has_right) VirtualFree(w->base + right->first, 0, MEM_RELEASE);
  if (has_left) w->gaps.erase(left);
  if (has_right) w->gaps.erase(right);
  if (reserve_at(w->base + start, end - start)) {
    w->gaps[start] = end - start;
    return;
  }
  // Something else took part of the range in between: keep what can still be reserved.
  for (auto [s, e] : {std::pair{start, offset}, std::pair{offset, offset + extent},
                      std::pair{offset + extent, end}}) {
    if (s < e && reserve_at(w->base + s, e - s)) w->gaps[s] = e - s;
  }
}

bool overlaps_view(const AddressWindow* w, uint64_t offset, uint64_t extent) {
  auto next = w->views.lower_bound(offset);
  if (next != w->views.end() && next->first < offset + extent) return true;
  if (next != w->views.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second.extent > offset) return true;
  }
  return false;
}

// Validates a view request; on success `extent` is the size rounded up to the granularity.
bool view_range_ok(const AddressWindow* w, uint64_t offset, uint64_t size, uint64_t& extent) {
  if (!w || size == 0) return false;
  const uint64_t gran = allocation_granularity();
  if (!aligned(offset, gran) || !aligned(size, page_size())) return false;
  if (offset >= w->size || size > w->size - offset) return false;
  extent = std::min<uint64_t>(align_up(size, gran), w->size - offset);
  return true;
}

uint8_t* reserve_placeholder(uint64_t size, void* hint) {
  const EntryPoints& eps = entry_points();
  if (!eps.virtual_alloc2 || !eps.map_view_of_file3 || !eps.unmap_view_of_file2) return nullptr;
  void* p = nullptr;
  if (hint) {
    p = eps.virtual_alloc2(GetCurrentProcess(), hint, size, MEM_RESERVE | MEM_RESERVE_PLACEHOLDER,
                           PAGE_NOACCESS, nullptr, 0);
  }
  if (!p) {
    p = eps.virtual_alloc2(GetCurrentProcess(), nullptr, size,
                           MEM_RESERVE | MEM_RESERVE_PLACEHOLDER, PAGE_NOACCESS, nullptr, 0);
  }
  return static_cast<uint8_t*>(p);
}

// Runs one split / replace / restore / coalesce cycle on the first granule of a fresh placeholder
// reservation, so that a system which accepts the reservation but not the rest is found out before
// any view depends on it. On failure the reservation is gone.
bool placeholders_work(uint8_t* base, uint64_t size) {
  const uint64_t gran = allocation_granularity();
  if (size < 2 * gran) return true;
  if (!VirtualFree(base, gran, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return false;
  }
  // Two placeholders now: [0, gran) and [gran, size).
  void* p = entry_points().virtual_alloc2(GetCurrentProcess(), base, gran,
                                          MEM_RESERVE | MEM_COMMIT | MEM_REPLACE_PLACEHOLDER,
                                          PAGE_READWRITE, nullptr, 0);
  bool first_is_placeholder = p != base;  // the replacement failed: it still is one
  if (p == base) {
    first_is_placeholder = VirtualFree(base, gran, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER) != 0;
    if (!first_is_placeholder) {
      VirtualFree(base, 0, MEM_RELEASE);  // drop the private allocation itself
    } else if (VirtualFree(base, size, MEM_RELEASE | MEM_COALESCE_PLACEHOLDERS)) {
      return true;
    }
  }
  if (first_is_placeholder) VirtualFree(base, 0, MEM_RELEASE);
  VirtualFree(base + gran, 0, MEM_RELEASE);
  return false;
}

uint8_t* reserve_plain(uint64_t size, void* hint) {
  void* p = nullptr;
  if (hint) p = VirtualAlloc(hint, size, MEM_RESERVE, PAGE_NOACCESS);
  if (!p) p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  return static_cast<uint8_t*>(p);
}

}  // namespace

size_t page_size() {
  static const size_t size = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return static_cast<size_t>(si.dwPageSize);
  }();
  return size;
}

size_t allocation_granularity() {
  static const size_t gran = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return static_cast<size_t>(si.dwAllocationGranularity);
  }();
  return gran;
}

AddressWindow* window_reserve(uint64_t size, void* hint) {
  if (size == 0) return nullptr;
  const uint64_t gran = allocation_granularity();
  if (size > UINT64_MAX - gran) return nullptr;
  size = align_up(size, gran);
  if (hint && !aligned(reinterpret_cast<uintptr_t>(hint), gran)) hint = nullptr;

  bool placeholders = true;
  uint8_t* base = reserve_placeholder(size, hint);
  if (base && !placeholders_work(base, size)) base = nullptr;
  if (!base) {
    // Systems (and wine) that refuse placeholders get plain reservations, released piecewise
    // where views go.
    placeholders = false;
    base = reserve_plain(size, hint);
  }
  if (!base) return nullptr;

  auto* w = new (std::nothrow) AddressWindow;
  if (!w) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  w->base = base;
  w->size = size;
  w->placeholders = placeholders;
  w->gaps[0] = size;
  return w;
}

GapReserve window_gap_reserve_swap(GapReserve reserve) {
  return g_gap.reserve.exchange(reserve ? reserve : &system_reserve_at);
}

uint8_t* window_base(const AddressWindow* w) { return w ? w->base : nullptr; }
uint64_t window_size(const AddressWindow* w) { return w ? w->size : 0; }
bool window_uses_placeholders(const AddressWindow* w) { return w && w->placeholders; }

bool window_map_shared(AddressWindow* w, uint64_t offset, SharedMemory* mem, uint64_t mem_offset,
                       uint64_t size) {
  uint64_t extent = 0;
  if (!view_range_ok(w, offset, size, extent) || !mem) return false;
  if (!aligned(mem_offset, allocation_granularity())) return false;
  if (mem_offset >= mem->size || extent > mem->size - mem_offset) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  if (overlaps_view(w, offset, extent) || !take_gap(w, offset, extent)) return false;

  uint8_t* addr = w->base + offset;
  void* view;
  if (w->placeholders) {
    view = entry_points().map_view_of_file3(mem->section, GetCurrentProcess(), addr, mem_offset,
                                            extent, MEM_REPLACE_PLACEHOLDER, PAGE_READWRITE,
                                            nullptr, 0);
  } else {
    view = MapViewOfFileEx(mem->section, FILE_MAP_ALL_ACCESS, static_cast<DWORD>(mem_offset >> 32),
                           static_cast<DWORD>(mem_offset), extent, addr);
  }
  if (view != addr) {
    const DWORD err = GetLastError();
    if (view) UnmapViewOfFile(view);
    return_gap(w, offset, extent);
    SetLastError(err);
    return false;
  }
  w->views[offset] = View{extent, true};
  return true;
}

bool window_map_private(AddressWindow* w, uint64_t offset, uint64_t size) {
  uint64_t extent = 0;
  if (!view_range_ok(w, offset, size, extent)) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  if (overlaps_view(w, offset, extent) || !take_gap(w, offset, extent)) return false;

  uint8_t* addr = w->base + offset;
  void* p;
  if (w->placeholders) {
    p = entry_points().virtual_alloc2(GetCurrentProcess(), addr, extent,
                                      MEM_RESERVE | MEM_COMMIT | MEM_REPLACE_PLACEHOLDER,
                                      PAGE_READWRITE, nullptr, 0);
  } else {
    p = VirtualAlloc(addr, extent, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  if (p != addr) {
    const DWORD err = GetLastError();
    if (p) VirtualFree(p, 0, MEM_RELEASE);
    return_gap(w, offset, extent);
    SetLastError(err);
    return false;
  }
  w->views[offset] = View{extent, false};
  return true;
}

bool window_unmap(AddressWindow* w, uint64_t offset, uint64_t size) {
  uint64_t extent = 0;
  if (!view_range_ok(w, offset, size, extent)) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  // Every view touched by the range must lie wholly inside it: views are removed whole.
  const uint64_t end = offset + extent;
  auto first = w->views.lower_bound(offset);
  if (first != w->views.begin()) {
    auto prev = std::prev(first);
    if (prev->first + prev->second.extent > offset) return false;
  }
  auto last = first;
  while (last != w->views.end() && last->first < end) {
    if (last->first + last->second.extent > end) return false;
    ++last;
  }

  bool ok = true;
  for (auto it = first; it != last;) {
    uint8_t* addr = w->base + it->first;
    BOOL done;
    if (w->placeholders) {
      done = it->second.shared
                 ? entry_points().unmap_view_of_file2(GetCurrentProcess(), addr,
                                                      MEM_PRESERVE_PLACEHOLDER)
                 : VirtualFree(addr, it->second.extent, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER);
    } else {
      done = it->second.shared ? UnmapViewOfFile(addr) : VirtualFree(addr, 0, MEM_RELEASE);
    }
    if (!done) {
      ok = false;
      ++it;
      continue;
    }
    const uint64_t view_offset = it->first;
    const uint64_t view_extent = it->second.extent;
    it = w->views.erase(it);
    return_gap(w, view_offset, view_extent);
  }
  return ok;
}

void window_release(AddressWindow* w) {
  if (!w) return;
  for (const auto& [offset, view] : w->views) {
    if (view.shared) {
      UnmapViewOfFile(w->base + offset);
    } else {
      VirtualFree(w->base + offset, 0, MEM_RELEASE);
    }
  }
  for (const auto& [offset, length] : w->gaps) {
    (void)length;
    VirtualFree(w->base + offset, 0, MEM_RELEASE);
  }
  delete w;
}

SharedMemory* shared_memory_create(uint64_t size) {
  if (size == 0) return nullptr;
  const uint64_t gran = allocation_granularity();
  if (size > UINT64_MAX - gran) return nullptr;
  // Whole granules, so that every view (which occupies whole granules) is fully backed.
  size = align_up(size, gran);
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                      nullptr);
  if (!section) return nullptr;
  auto* mem = new (std::nothrow) SharedMemory;
  if (!mem) {
    CloseHandle(section);
    return nullptr;
  }
  mem->section = section;
  mem->size = size;
  return mem;
}

void shared_memory_destroy(SharedMemory* mem) {
  if (!mem) return;
  // Views that are still mapped keep the section alive; the handle is no longer needed.
  CloseHandle(mem->section);
  delete mem;
}

bool protect(void* addr, size_t size, Prot prot) {
  if (!addr || size == 0 || !aligned(reinterpret_cast<uintptr_t>(addr), page_size())) return false;
  DWORD flags;
  switch (prot) {
    case Prot::None: flags = PAGE_NOACCESS; break;
    case Prot::Read: flags = PAGE_READONLY; break;
    case Prot::ReadWrite: flags = PAGE_READWRITE; break;
    default: return false;
  }
  DWORD old = 0;
  return VirtualProtect(addr, size, flags, &old) != 0;
}

bool commit_at(void* addr, size_t size) {
  if (!addr || size == 0 || !aligned(reinterpret_cast<uintptr_t>(addr), page_size())) return false;
  if (VirtualAlloc(addr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == addr) return true;
  return VirtualAlloc(addr, size, MEM_COMMIT, PAGE_READWRITE) == addr;
}

unsigned long last_error() { return GetLastError(); }

// ---------------------------------------------------------------- fault trap

namespace {

// CONTEXT general registers in x86 encoding order, so FaultInfo::regs.gpr can be indexed by
// ModRM register numbers.
constexpr DWORD64 CONTEXT::*kContextGpr[TRAP_GPR_COUNT] = {
    &CONTEXT::Rax, &CONTEXT::Rcx, &CONTEXT::Rdx, &CONTEXT::Rbx,
    &CONTEXT::Rsp, &CONTEXT::Rbp, &CONTEXT::Rsi, &CONTEXT::Rdi,
    &CONTEXT::R8,  &CONTEXT::R9,  &CONTEXT::R10, &CONTEXT::R11,
    &CONTEXT::R12, &CONTEXT::R13, &CONTEXT::R14, &CONTEXT::R15,
};

struct TrapState {
  std::mutex lock;  // serialises install/remove
  std::atomic<FaultHandler> handler{nullptr};
  void* veh = nullptr;
};
TrapState g_trap;

bool has_xmm(const CONTEXT* ctx) {
  return (ctx->ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT;
}

AccessKind access_kind(ULONG_PTR code) {
  switch (code) {
    case 0: return AccessKind::Read;
    case 1: return AccessKind::Write;
    case 8: return AccessKind::Execute;
    default: return AccessKind::Unknown;
  }
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* ep) {
  const EXCEPTION_RECORD* rec = ep->ExceptionRecord;
  if (rec->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || rec->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  FaultHandler handler = g_trap.handler.load(std::memory_order_acquire);
  if (!handler) return EXCEPTION_CONTINUE_SEARCH;

  CONTEXT* ctx = ep->ContextRecord;
  FaultInfo fault;
  fault.address = static_cast<uintptr_t>(rec->ExceptionInformation[1]);
  fault.kind = access_kind(rec->ExceptionInformation[0]);
  for (int i = 0; i < TRAP_GPR_COUNT; ++i) fault.regs.gpr[i] = ctx->*kContextGpr[i];
  fault.regs.rip = ctx->Rip;
  fault.regs.eflags = ctx->EFlags;
  if (has_xmm(ctx)) {
    for (int i = 0; i < 16; ++i) std::memcpy(fault.regs.xmm[i], &ctx->FltSave.XmmRegisters[i], 16);
  } else {
    std::memset(fault.regs.xmm, 0, sizeof fault.regs.xmm);
  }

  if (!handler(fault)) return EXCEPTION_CONTINUE_SEARCH;

  for (int i = 0; i < TRAP_GPR_COUNT; ++i) ctx->*kContextGpr[i] = fault.regs.gpr[i];
  ctx->Rip = fault.regs.rip;
  ctx->EFlags = static_cast<DWORD>(fault.regs.eflags);
  if (has_xmm(ctx)) {
    for (int i = 0; i < 16; ++i) std::memcpy(&ctx->FltSave.XmmRegisters[i], fault.regs.xmm[i], 16);
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool fault_trap_install(FaultHandler handler) {
  if (!handler) return false;
  std::lock_guard<std::mutex> guard(g_trap.lock);
  if (g_trap.veh) return false;
  g_trap.handler.store(handler, std::memory_order_release);
  // First in the chain: faults on guest pages are ours before any other handler sees them.
  g_trap.veh = AddVectoredExceptionHandler(1, on_exception);
  if (!g_trap.veh) {
    g_trap.handler.store(nullptr, std::memory_order_release);
    return false;
  }
  return true;
}

void fault_trap_remove() {
  std::lock_guard<std::mutex> guard(g_trap.lock);
  if (!g_trap.veh) return;
  RemoveVectoredExceptionHandler(g_trap.veh);
  g_trap.veh = nullptr;
  g_trap.handler.store(nullptr, std::memory_order_release);
}

// ---------------------------------------------------------------- time and threads

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

uint64_t qpc_frequency() {
  static const uint64_t freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  return freq;
}

// One waitable timer per thread (a timer must not be shared by concurrent waits), closed when
// the thread ends.
struct ThreadTimer {
  HANDLE handle = nullptr;
  bool high_resolution = false;
  ThreadTimer() {
    handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    high_resolution = handle != nullptr;
    if (!handle) handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  ~ThreadTimer() {
    if (handle) CloseHandle(handle);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;
};

// How early the timer wakes us before the deadline; the rest is spun. A high-resolution timer
// is accurate to well under a millisecond, a plain one only to the system tick.
constexpr uint64_t kSpinHighResolutionNs = 1000000;
constexpr uint64_t kSpinPlainNs = 2000000;

// An exact wait spins its last stretch; a nap leaves all of it to the timer (and may end late by
// the timer's granularity).
void wait_until(uint64_t deadline, bool exact) {
  thread_local ThreadTimer timer;
  const uint64_t spin = !exact ? 0 : timer.high_resolution ? kSpinHighResolutionNs : kSpinPlainNs;
  for (;;) {
    const uint64_t now = clock_ns();
    if (now >= deadline) return;
    const uint64_t remaining = deadline - now;
    if (remaining <= spin) {
      YieldProcessor();
      continue;
    }
    const uint64_t wait_ns = remaining - spin;
    if (timer.handle) {
      LARGE_INTEGER due;
      due.QuadPart = -static_cast<LONGLONG>(std::max<uint64_t>(wait_ns / 100, 1));  // relative
      if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer.handle, INFINITE);
        continue;
      }
    }
    Sleep(static_cast<DWORD>(std::min<uint64_t>(wait_ns / 1000000, 0xFFFFFFFEu)));
  }
}

}  // namespace

std::tm local_time(std::time_t t) {
  std::tm out = {};
  localtime_s(&out, &t);
  return out;
}

uint64_t clock_ns() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const uint64_t ticks = static_cast<uint64_t>(c.QuadPart);
  const uint64_t freq = qpc_frequency();
  return (ticks / freq) * kNsPerSecond + (ticks % freq) * kNsPerSecond / freq;
}

void sleep_ns(uint64_t ns) {
  if (ns == 0) return;
  const uint64_t now = clock_ns();
  wait_until(ns > UINT64_MAX - now ? UINT64_MAX : now + ns, true);
}

void sleep_until_ns(uint64_t deadline) { wait_until(deadline, true); }

void nap_ns(uint64_t ns) {
  if (ns == 0) return;
  const uint64_t now = clock_ns();
  wait_until(ns > UINT64_MAX - now ? UINT64_MAX : now + ns, false);
}

void set_thread_name(const char* name) {
  if (!name) return;
  SetThreadDescriptionFn set_description = entry_points().set_thread_description;
  if (!set_description) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
  set_description(GetCurrentThread(), wide.c_str());
}

uint32_t current_thread_id() { return static_cast<uint32_t>(GetCurrentThreadId()); }

// ---------------------------------------------------------------- messages and environment

void fatal_message(const char* title, const char* text) {
  title = title ? title : "";
  text = text ? text : "";
  std::fprintf(stderr, "[FATAL] %s: %s\n", title, text);
  std::fflush(stderr);
  char unused[2];
  if (!env_get("VEXLIN_NO_MSGBOX", unused, sizeof unused)) {
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
}

// The process environment block is the reference; env_set also updates the C runtime's copy so
// that getenv() elsewhere sees the same values.
bool env_get(const char* name, char* out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableA(name, out, static_cast<DWORD>(std::min<size_t>(out_size, MAXDWORD)));
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    out[0] = '\0';
    return true;  // set, and empty
  }
  if (n < out_size) return true;
  // Too small: `n` is the size needed including the terminator. Read all, keep the head.
  std::string value(n, '\0');
  DWORD got = GetEnvironmentVariableA(name, value.data(), n);
  if (got == 0 || got >= n) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    got = std::min<DWORD>(got, n - 1);
  }
  const size_t keep = std::min<size_t>(got, out_size - 1);
  std::memcpy(out, value.data(), keep);
  out[keep] = '\0';
  return true;
}

bool env_set(const char* name, const char* value) {
  if (!name || !*name || !value || std::strchr(name, '=')) return false;
  // The C runtime cannot hold an empty value: assigning "" removes the variable from both
  // copies, so the process environment is written last.
  _putenv_s(name, value);
  return SetEnvironmentVariableA(name, value) != 0;
}

bool env_unset(const char* name) {
  if (!name || !*name || std::strchr(name, '=')) return false;
  _putenv_s(name, "");
  if (!SetEnvironmentVariableA(name, nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- stop signals
namespace {
struct StopSignalState {
  HANDLE event = nullptr;  // auto-reset: set by the first console event or a wake
  std::atomic<int> count{0};
  std::atomic<const char*> name{nullptr};
  bool installed = false;
};
StopSignalState g_stop;

// Runs on a thread of its own, as the system starts one for each console event.
BOOL WINAPI on_console_event(DWORD type) {
  const char* name = type == CTRL_C_EVENT         ? "Ctrl+C"
                     : type == CTRL_BREAK_EVENT   ? "Ctrl+Break"
                     : type == CTRL_CLOSE_EVENT   ? "console close"
                     : type == CTRL_LOGOFF_EVENT  ? "log-off"
                     : type == CTRL_SHUTDOWN_EVENT ? "system shut-down"
                                                  : nullptr;
  if (!name) return FALSE;
  if (g_stop.count.fetch_add(1) == 0) {
    g_stop.name.store(name);
    if (g_stop.event) SetEvent(g_stop.event);
    // The console's close, a log-off and the system's shut-down end the process as soon as this
    // returns: the orderly shut-down gets the time the system allows (about 5 s) first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(4500);
    return TRUE;
  }
  static const char msg[] = "[LOG] another stop signal while the run shuts down: the process ends now\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, sizeof msg - 1, &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return TRUE;
}

DWORD WINAPI raise_thread(LPVOID) { return on_console_event(CTRL_BREAK_EVENT) ? 0 : 1; }
}  // namespace

// No X display under Windows (a window under wine is the wine server's).
int x_display_depth(const char*) { return -1; }
bool x_display_watch(void*, unsigned long, XDisplayFault) { return false; }
void x_display_unwatch() {}

void broken_pipes_fail_writes() {}

bool stop_signals_install() {
  if (g_stop.installed) return true;
  g_stop.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!g_stop.event) return false;
  g_stop.count.store(0);
  g_stop.name.store(nullptr);
  g_stop.installed = SetConsoleCtrlHandler(&on_console_event, TRUE) != 0;
  if (!g_stop.installed) {
    CloseHandle(g_stop.event);
    g_stop.event = nullptr;
  }
  return g_stop.installed;
}

void stop_signals_remove() {
  if (!g_stop.installed) return;
  SetConsoleCtrlHandler(&on_console_event, FALSE);
  g_stop.installed = false;
  CloseHandle(g_stop.event);
  g_stop.event = nullptr;
}

const char* stop_signal_wait(int timeout_ms) {
  if (!g_stop.installed) return nullptr;
  if (WaitForSingleObject(g_stop.event, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
    return nullptr;
  return g_stop.name.exchange(nullptr);
}

void stop_signal_wake() {
  if (g_stop.installed) SetEvent(g_stop.event);
}

void terminate_process(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);  // not reached: the call ends this thread with the process
}

bool stop_signal_raise() {
  HANDLE t = CreateThread(nullptr, 0, &raise_thread, nullptr, 0, nullptr);
  if (!t) return false;
  CloseHandle(t);
  return true;
}

}  // namespace plat

// ================================================================ run-time reports
// Crash dumps through DbgHelp (loaded by name), host stacks by unwinding suspended threads, the
// standard-error pipe of the run log and the facts of the build line.

#include <cpuid.h>
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <csignal>

namespace plat {

namespace {

// ---------------------------------------------------------------- DbgHelp, loaded by name
// The declarations of the few DbgHelp entries used here, written out so that no import library
// is needed.
struct DumpExceptionInfo {  // MINIDUMP_EXCEPTION_INFORMATION
  DWORD thread_id;
  EXCEPTION_POINTERS* exception_pointers;
  BOOL client_pointers;
};
struct SymbolRecord {  // SYMBOL_INFO with room for a name
  ULONG size_of_struct;
  ULONG type_index;
  ULONG64 reserved[2];
  ULONG index;
  ULONG size;
  ULONG64 mod_base;
  ULONG flags;
  ULONG64 value;
  ULONG64 address;
  ULONG register_;
  ULONG scope;
  ULONG tag;
  ULONG name_len;
  ULONG max_name_len;
  CHAR name[256];
};
constexpr DWORD kMiniDumpNormal = 0x00000000;  // stacks and thread records: small and quick
constexpr DWORD kSymOptUndname = 0x00000002;
constexpr DWORD kSymOptDeferredLoads = 0x00000004;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, DWORD, const DumpExceptionInfo*, const void*,
                                          const void*);
using SymInitializeFn = BOOL(WINAPI*)(HANDLE, const char*, BOOL);
using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, DWORD64*, SymbolRecord*);

struct DbgHelp {
  bool tried = false;
  bool sym_tried = false;
  bool sym_ready = false;
  SymInitializeFn sym_initialize = nullptr;
  SymSetOptionsFn sym_set_options = nullptr;
  DWORD sym_error = 0;
  MiniDumpWriteDumpFn write_dump = nullptr;
  SymFromAddrFn sym_from_addr = nullptr;
};
struct DbgHelpState {
  DbgHelp api;
  std::mutex lock;  // DbgHelp is single-threaded
};
DbgHelpState g_dbghelp;

void dbghelp_load_locked() {
  if (g_dbghelp.api.tried) return;
  g_dbghelp.api.tried = true;
  HMODULE dll = LoadLibraryW(L"dbghelp.dll");
  if (!dll) {
    g_dbghelp.api.sym_error = GetLastError();
    return;
  }
  g_dbghelp.api.write_dump = lookup<MiniDumpWriteDumpFn>(dll, "MiniDumpWriteDump");
  g_dbghelp.api.sym_initialize = lookup<SymInitializeFn>(dll, "SymInitialize");
  g_dbghelp.api.sym_set_options = lookup<SymSetOptionsFn>(dll, "SymSetOptions");
  g_dbghelp.api.sym_from_addr = lookup<SymFromAddrFn>(dll, "SymFromAddr");
}

// Symbol loading is slow (every module is read): done when a name is first asked for.
void dbghelp_symbols_locked() {
  dbghelp_load_locked();
  if (g_dbghelp.api.sym_tried) return;
  g_dbghelp.api.sym_tried = true;
  if (g_dbghelp.api.sym_initialize && g_dbghelp.api.sym_set_options && g_dbghelp.api.sym_from_addr) {
    g_dbghelp.api.sym_set_options(kSymOptUndname | kSymOptDeferredLoads);
    g_dbghelp.api.sym_ready = g_dbghelp.api.sym_initialize(GetCurrentProcess(), nullptr, TRUE) != 0;
    if (!g_dbghelp.api.sym_ready) g_dbghelp.api.sym_error = GetLastError();
  } else if (!g_dbghelp.api.sym_error) {
    g_dbghelp.api.sym_error = ERROR_PROC_NOT_FOUND;
  }
}

// ---------------------------------------------------------------- crash handlers
struct CrashState {
  std::atomic<CrashCallback> callback{nullptr};
  std::atomic<bool> running{false};
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
  bool filter_installed = false;
  void (*previous_abort)(int) = SIG_DFL;
};
CrashState g_crash;

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* ep) {
  CrashCallback cb = g_crash.callback.load();
  if (cb && !g_crash.running.exchange(true)) {
    CrashInfo ci;
    ci.code = ep->ExceptionRecord->ExceptionCode;
    ci.address = ep->ExceptionRecord->NumberParameters >= 2
                     ? static_cast<uintptr_t>(ep->ExceptionRecord->ExceptionInformation[1])
                     : 0;
    ci.pc = reinterpret_cast<uintptr_t>(ep->ExceptionRecord->ExceptionAddress);
    ci.os_context = ep;
    cb(ci);
    // The report and dump are written: end with the fault's code rather than wait in the
    // system's crash dialog or debugger (which never returns under wine's test runs).
    TerminateProcess(GetCurrentProcess(), ci.code);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int sig) {
  CrashCallback cb = g_crash.callback.load();
  if (cb && !g_crash.running.exchange(true)) {
    CrashInfo ci = {static_cast<uint32_t>(sig), 0, 0, nullptr};
    cb(ci);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// Walks a stack from a context with the x64 unwind tables.
size_t walk_context(CONTEXT ctx, uintptr_t* pcs, size_t max) {
  size_t n = 0;
  while (n < max && ctx.Rip) {
    pcs[n++] = static_cast<uintptr_t>(ctx.Rip);
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &image_base, nullptr);
    if (!fn) {
      // A leaf routine: the return address is on top of the stack.
      if (!ctx.Rsp) break;
      ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
      ctx.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ctx.Rip, fn, &ctx, &handler_data, &establisher, nullptr);
  }
  return n;
}

// The file name of the module holding `pc` into `out` ("?" when none); no allocation.
void module_name_of(uintptr_t pc, uintptr_t* base, char* out, size_t size) {
  HMODULE module = nullptr;
  *base = 0;
  std::snprintf(out, size, "?");
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const char*>(pc), &module))
    return;
  *base = reinterpret_cast<uintptr_t>(module);
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '\\');
  std::snprintf(out, size, "%s", slash ? slash + 1 : path);
}

// A UTF-8 path as the wide text the file functions take, in a caller's buffer.
bool wide_path(const char* path, WCHAR* out, int count) {
  return path && MultiByteToWideChar(CP_UTF8, 0, path, -1, out, count) > 0;
}

struct StderrState {
  int saved_fd = -1;
  HANDLE saved_handle = nullptr;
  HANDLE write_end = nullptr;
};
StderrState g_stderr;

}  // namespace

bool crash_handler_install(CrashCallback callback) {
  if (!callback) return false;
  {
    std::lock_guard<std::mutex> guard(g_dbghelp.lock);
    dbghelp_load_locked();
  }
  g_crash.callback.store(callback);
  g_crash.running.store(false);
  if (!g_crash.filter_installed) {
    g_crash.previous_filter = SetUnhandledExceptionFilter(on_unhandled);
    g_crash.previous_abort = std::signal(SIGABRT, on_abort);
    g_crash.filter_installed = true;
  }
  return true;
}

void crash_handler_remove() {
  if (g_crash.filter_installed) {
    SetUnhandledExceptionFilter(g_crash.previous_filter);
    std::signal(SIGABRT, g_crash.previous_abort == SIG_ERR ? SIG_DFL : g_crash.previous_abort);
    g_crash.filter_installed = false;
  }
  g_crash.callback.store(nullptr);
}

namespace {
// The one dump in progress. It lives in static storage because a writer that outlasts its call's
// wait goes on using it, and the file, after that call has returned.
enum DumpStage : int { kDumpIdle, kDumpWriting, kDumpWritten, kDumpAbandoned };
struct DumpJob {
  DumpTarget target;
  DumpWriterFn writer;
  WCHAR path[1024];  // a fixed buffer: the crash path writes the dump without the heap
  WCHAR part[1040];  // written here first, renamed to `path` once whole
  bool ok;
  std::atomic<int> stage{kDumpIdle};
  // The fault's record and context, copied: the writer never reads the caller's frames, which
  // may be gone when it outlasts the wait.
  EXCEPTION_RECORD record;
  alignas(16) CONTEXT context;
  EXCEPTION_POINTERS pointers;
};
struct DumpState {
  DumpJob job;
  std::mutex call_lock;  // one call at a time waits for its writer
};
DumpState g_dump;

// Closes the dump file, deletes it when the writer failed and frees the job for the next dump.
// Returns the writer's result.
bool dump_job_finish(DumpJob& job) {
  bool ok = job.ok;
  CloseHandle(static_cast<HANDLE>(job.target.file));
  // Only a whole dump takes the report's name: a writer that failed, or one cut short when the
  // process ended, leaves no empty or partial .dmp behind.
  if (ok) ok = MoveFileExW(job.part, job.path, MOVEFILE_REPLACE_EXISTING) != 0;
  if (!ok) DeleteFileW(job.part);
  job.stage.store(kDumpIdle, std::memory_order_release);
  return ok;
}

// The dump is written from a helper thread: the faulting thread then is one of the threads the
// writer suspends and reads, as it expects, instead of the one running it. When the writer
// returns, the job (and its file) belongs to whichever side moves its stage first: this thread
// to written (the caller, still waiting, finishes it) or the caller to abandoned when its wait
// has run out (this thread finishes it).
DWORD WINAPI dump_thread(void* arg) {
  auto* job = static_cast<DumpJob*>(arg);
  job->ok = job->writer(job->target);
  int writing = kDumpWriting;
  if (!job->stage.compare_exchange_strong(writing, kDumpWritten, std::memory_order_acq_rel)) dump_job_finish(*job);
  return 0;
}

// DbgHelp's writer, under DbgHelp's lock: a writer whose call has given up on it keeps the lock
// until it ends, so nothing else calls DbgHelp meanwhile.
bool dbghelp_dump_writer(const DumpTarget& target) {
  std::lock_guard<std::mutex> guard(g_dbghelp.lock);
  dbghelp_load_locked();
  if (!g_dbghelp.api.write_dump) return false;
  DumpExceptionInfo exinfo = {target.thread_id, static_cast<EXCEPTION_POINTERS*>(target.exception_pointers), FALSE};
  return g_dbghelp.api.write_dump(GetCurrentProcess(), GetCurrentProcessId(), static_cast<HANDLE>(target.file),
                              kMiniDumpNormal, target.exception_pointers ? &exinfo : nullptr, nullptr,
                              nullptr) != 0;
}

// wine's ntdll exports its version; its dump writer faults on a process that is inside an
// unhandled exception, and that second fault would hang the process in wine's debugger.
bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

bool write_crash_dump_with(const char* path, const CrashInfo* info, uint32_t wait_ms, DumpWriterFn writer) {
  if (!path || !writer) return false;
  std::lock_guard<std::mutex> guard(g_dump.call_lock);
  DumpJob& job = g_dump.job;
  if (job.stage.load(std::memory_order_acquire) != kDumpIdle) {
    static const char kBusy[] = "[CRASH] no dump written: the writer of an earlier dump is still running\n";
    handle_write(stderr_handle(), kBusy, sizeof kBusy - 1);
    return false;
  }
  if (!wide_path(path, job.path, static_cast<int>(std::size(job.path)))) return false;
  const size_t len = wcslen(job.path);
  if (len + 6 > std::size(job.part)) return false;
  std::memcpy(job.part, job.path, len * sizeof(WCHAR));
  std::memcpy(job.part + len, L".part", 6 * sizeof(WCHAR));
  HANDLE file = CreateFileW(job.part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool with_exception = info && info->os_context && info->code != static_cast<uint32_t>(SIGABRT);
  if (with_exception) {
    const auto* ep = static_cast<const EXCEPTION_POINTERS*>(info->os_context);
    job.record = *ep->ExceptionRecord;
    job.record.ExceptionRecord = nullptr;
    job.context = *ep->ContextRecord;
    job.pointers = {&job.record, &job.context};
  }
  job.target = {file, static_cast<uint32_t>(GetCurrentThreadId()), with_exception ? &job.pointers : nullptr};
  job.writer = writer;
  job.ok = false;
  job.stage.store(kDumpWriting, std::memory_order_release);
  HANDLE worker = CreateThread(nullptr, 0, dump_thread, &job, 0, nullptr);
  if (worker) {
    WaitForSingleObject(worker, wait_ms);
    CloseHandle(worker);
    int writing = kDumpWriting;
    if (job.stage.compare_exchange_strong(writing, kDumpAbandoned, std::memory_order_acq_rel)) {
      char line[160];
      const int n = std::snprintf(line, sizeof line,
                                  "[CRASH] no dump written: the writer has not finished in %u ms (it closes the "
                                  "file when it ends)\n",
                                  static_cast<unsigned>(wait_ms));
      if (n > 0) handle_write(stderr_handle(), line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
      return false;
    }
  }
  return dump_job_finish(job);
}

bool crash_dump_writer_running() {
  return g_dump.job.stage.load(std::memory_order_acquire) == kDumpAbandoned;
}

bool write_crash_dump(const char* path, const CrashInfo* info) {
  if (info && info->os_context && running_under_wine()) return false;
  return write_crash_dump_with(path, info, kDumpWaitMs, dbghelp_dump_writer);
}

size_t capture_stack(uintptr_t* pcs, size_t max, size_t skip) {
  void* frames[128];
  const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), 128, frames, nullptr);
  size_t k = 0;
  for (USHORT i = 0; i < n && k < max; ++i) pcs[k++] = reinterpret_cast<uintptr_t>(frames[i]);
  return k;
}

namespace {
// "name+0xoff (module)", else "module+0xoff". In a crash the DbgHelp lock is only tried: the
// faulting thread may be the one holding it.
bool symbolize_with(uintptr_t pc, char* out, size_t size, bool in_crash) {
  if (!out || size == 0) return false;
  uintptr_t base = 0;
  char module[MAX_PATH];
  module_name_of(pc, &base, module, sizeof module);
  std::unique_lock<std::mutex> guard(g_dbghelp.lock, std::defer_lock);
  if (in_crash) guard.try_lock();
  else guard.lock();
  if (guard.owns_lock()) {
    dbghelp_symbols_locked();
    if (g_dbghelp.api.sym_ready) {
      SymbolRecord sym = {};
      sym.size_of_struct = offsetof(SymbolRecord, name) + 1;
      sym.max_name_len = sizeof sym.name - 1;
      DWORD64 disp = 0;
      if (g_dbghelp.api.sym_from_addr(GetCurrentProcess(), pc, &disp, &sym)) {
        std::snprintf(out, size, "%s+0x%llx (%s)", sym.name, static_cast<unsigned long long>(disp), module);
        return true;
      }
    }
  }
  std::snprintf(out, size, "%s+0x%llx", module, static_cast<unsigned long long>(pc - base));
  return false;
}
}  // namespace

bool symbolize(uintptr_t pc, char* out, size_t size) { return symbolize_with(pc, out, size, false); }

bool symbolize_in_crash(uintptr_t pc, char* out, size_t size) { return symbolize_with(pc, out, size, true); }

bool symbols_available(unsigned long* error) {
  std::lock_guard<std::mutex> guard(g_dbghelp.lock);
  dbghelp_symbols_locked();
  if (error) *error = g_dbghelp.api.sym_error;
  return g_dbghelp.api.sym_ready;
}

uintptr_t exe_base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }

// The PE file's sections by name: long names ("/123") are offsets into the COFF string table,
// where the toolchain keeps the DWARF sections' names.
bool read_exe_debug_sections(ExeDebugSections& out) {
  out = ExeDebugSections{};
  WCHAR path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  auto read_at = [&](uint64_t offset, void* buf, size_t bytes) {
    if (offset + bytes > static_cast<uint64_t>(size.QuadPart)) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buf, static_cast<DWORD>(bytes), &got, nullptr) &&
           got == bytes;
  };
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  bool ok = GetFileSizeEx(file, &size) && read_at(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
            read_at(static_cast<uint64_t>(dos.e_lfanew), &nt, sizeof nt) && nt.Signature == IMAGE_NT_SIGNATURE &&
            nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC && nt.FileHeader.NumberOfSections <= 256;
  std::vector<IMAGE_SECTION_HEADER> sections;
  if (ok) {
    sections.resize(nt.FileHeader.NumberOfSections);
    const uint64_t at = static_cast<uint64_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                        nt.FileHeader.SizeOfOptionalHeader;
    ok = read_at(at, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER));
  }
  const uint64_t strings = uint64_t{nt.FileHeader.PointerToSymbolTable} + uint64_t{nt.FileHeader.NumberOfSymbols} * 18;
  for (const IMAGE_SECTION_HEADER& sh : sections) {
    if (!ok) break;
    char name[64] = {};
    std::memcpy(name, sh.Name, 8);
    if (name[0] == '/' && nt.FileHeader.PointerToSymbolTable) {
      const uint64_t offset = std::strtoull(name + 1, nullptr, 10);
      if (!read_at(strings + offset, name, sizeof name - 1)) std::memset(name, 0, sizeof name);
      name[sizeof name - 1] = '\0';
    }
    std::vector<uint8_t>* target = std::strcmp(name, ".debug_line") == 0       ? &out.line
                                   : std::strcmp(name, ".debug_line_str") == 0 ? &out.line_str
                                   : std::strcmp(name, ".debug_str") == 0      ? &out.str
                                                                               : nullptr;
    if (!target) continue;
    const uint32_t bytes = std::min(sh.SizeOfRawData, sh.Misc.VirtualSize ? sh.Misc.VirtualSize : sh.SizeOfRawData);
    if (bytes > (256u << 20)) {
      ok = false;
      break;
    }
    target->resize(bytes);
    ok = read_at(sh.PointerToRawData, target->data(), bytes);
  }
  CloseHandle(file);
  // The tables speak of addresses at the image base the file was linked for.
  out.bias = exe_base() - static_cast<uintptr_t>(nt.OptionalHeader.ImageBase);
  return ok && !out.line.empty();
}

size_t list_threads(uint32_t* tids, size_t max) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  size_t n = 0;
  const DWORD pid = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &te); ok && n < max; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid) tids[n++] = te.th32ThreadID;
  CloseHandle(snap);
  return n;
}

size_t capture_thread_stack(uint32_t tid, uintptr_t* pcs, size_t max) {
  if (tid == GetCurrentThreadId()) return capture_stack(pcs, max, 1);
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid);
  if (!thread) return 0;
  size_t n = 0;
  if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
    CONTEXT ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(thread, &ctx)) n = walk_context(ctx, pcs, max);
    ResumeThread(thread);
  }
  CloseHandle(thread);
  return n;
}

bool stderr_to_pipe(intptr_t* read_end, intptr_t* saved) {
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) return false;
  std::fflush(stderr);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(w), _O_BINARY);
  if (fd < 0) {
    CloseHandle(r);
    CloseHandle(w);
    return false;
  }
  g_stderr.saved_fd = _dup(2);
  g_stderr.saved_handle = GetStdHandle(STD_ERROR_HANDLE);
  if (_dup2(fd, 2) != 0) {
    _close(fd);
    CloseHandle(r);
    if (g_stderr.saved_fd >= 0) _close(g_stderr.saved_fd);
    g_stderr = StderrState{};
    return false;
  }
  _close(fd);
  g_stderr.write_end = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  SetStdHandle(STD_ERROR_HANDLE, g_stderr.write_end);
  *read_end = reinterpret_cast<intptr_t>(r);
  *saved = g_stderr.saved_fd >= 0 ? _get_osfhandle(g_stderr.saved_fd) : -1;
  return true;
}

void stderr_restore(intptr_t) {
  std::fflush(stderr);
  if (g_stderr.saved_fd >= 0) {
    _dup2(g_stderr.saved_fd, 2);
  } else {
    _close(2);  // no standard error before: closing it ends the pipe
  }
  SetStdHandle(STD_ERROR_HANDLE, g_stderr.saved_handle);
  g_stderr.write_end = nullptr;
}

void stderr_saved_close(intptr_t) {
  if (g_stderr.saved_fd >= 0) _close(g_stderr.saved_fd);
  g_stderr = StderrState{};
}

void stderr_into_file(std::FILE* file) {
  if (!file) return;
  const int fd = _fileno(file);
  if (fd < 0 || _dup2(fd, 2) != 0) return;  // closes the pipe's write side that fd 2 held
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  g_stderr.write_end = nullptr;
}

long handle_read_ready(intptr_t handle, void* buf, size_t size) {
  DWORD ready = 0;
  if (!PeekNamedPipe(reinterpret_cast<HANDLE>(handle), nullptr, 0, nullptr, &ready, nullptr))
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  if (ready == 0) return 0;
  return handle_read(handle, buf, std::min<size_t>(size, ready));
}

intptr_t file_handle(std::FILE* file) { return file ? _get_osfhandle(_fileno(file)) : -1; }

intptr_t file_create(const char* path) {
  WCHAR wide[1024];
  if (!wide_path(path, wide, 1024)) return -1;
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

bool make_dirs(const char* path) {
  WCHAR wide[1024];
  if (!wide_path(path, wide, 1024) || !wide[0]) return false;
  // Each folder of the path in turn, the last one included.
  for (size_t i = 1;; ++i) {
    const WCHAR c = wide[i];
    if (c != L'\\' && c != L'/' && c != L'\0') continue;
    if (wide[i - 1] != L':') {
      wide[i] = L'\0';
      CreateDirectoryW(wide, nullptr);
      wide[i] = c;
    }
    if (c == L'\0') break;
  }
  const DWORD attr = GetFileAttributesW(wide);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

intptr_t stderr_handle() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h == nullptr || h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

long handle_read(intptr_t handle, void* buf, size_t size) {
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buf, static_cast<DWORD>(std::min<size_t>(size, 1u << 20)), &got,
                nullptr))
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return static_cast<long>(got);
}

long handle_write(intptr_t handle, const void* buf, size_t size) {
  if (handle == -1 || handle == 0) return -1;
  DWORD done = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), buf, static_cast<DWORD>(size), &done, nullptr)) return -1;
  return static_cast<long>(done);
}

void handle_close(intptr_t handle) {
  if (handle != -1 && handle != 0) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void os_description(char* out, size_t size) {
  struct VersionInfo {  // RTL_OSVERSIONINFOW
    ULONG size, major, minor, build, platform;
    WCHAR csd[128];
  };
  using RtlGetVersionFn = LONG(WINAPI*)(VersionInfo*);
  using WineVersionFn = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  VersionInfo v = {};
  v.size = sizeof v;
  auto get_version = lookup<RtlGetVersionFn>(ntdll, "RtlGetVersion");
  if (get_version && get_version(&v) == 0)
    std::snprintf(out, size, "Windows %lu.%lu.%lu", v.major, v.minor, v.build);
  else
    std::snprintf(out, size, "Windows (unknown version)");
  if (auto wine = lookup<WineVersionFn>(ntdll, "wine_get_version")) {
    const size_t len = std::strlen(out);
    std::snprintf(out + len, size - len, " (wine %s)", wine());
  }
}

void cpu_description(char* out, size_t size) {
  unsigned regs[12] = {};
  unsigned max_ext = __get_cpuid_max(0x80000000u, nullptr);
  if (max_ext >= 0x80000004u) {
    for (unsigned i = 0; i < 3; ++i)
      __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
    char brand[49] = {};
    std::memcpy(brand, regs, 48);
    const char* b = brand;
    while (*b == ' ') ++b;
    std::snprintf(out, size, "%s", b);
  } else {
    std::snprintf(out, size, "unknown processor");
  }
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t len = std::strlen(out);
  std::snprintf(out + len, size - len, ", %lu threads", static_cast<unsigned long>(si.dwNumberOfProcessors));
}

uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof ms;
  return GlobalMemoryStatusEx(&ms) ? ms.ullTotalPhys : 0;
}

bool executable_path(char* out, size_t size) {
  if (!out || size < 2) return false;
  wchar_t wide[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, wide, static_cast<DWORD>(std::size(wide)));
  if (n == 0 || n >= std::size(wide)) return false;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), out, static_cast<int>(size - 1),
                                        nullptr, nullptr);
  if (bytes <= 0) return false;
  out[bytes] = '\0';
  return true;
}

}  // namespace plat
