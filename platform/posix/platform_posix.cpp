// POSIX side of the platform layer (Linux x86-64): address windows over mmap, memfd shared
// memory, the SIGSEGV/SIGBUS fault trap over ucontext_t, the monotonic clock and waits.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace plat {

// ---------------------------------------------------------------- address space

namespace {

struct View {
  uint64_t size;
};

}  // namespace

struct AddressWindow {
  uint8_t* base = nullptr;
  uint64_t size = 0;
  std::mutex lock;
  // Views by window offset. Views may not overlap and are removed whole, so that code written
  // against this side behaves the same on Windows, where views are separate allocations.
  std::map<uint64_t, View> views;
};

struct SharedMemory {
  int fd = -1;
  uint64_t size = 0;
};

namespace {

bool aligned(uint64_t v, uint64_t a) { return (v & (a - 1)) == 0; }

// Checks a view request against the window: non-empty, aligned, inside, and free of views.
bool view_range_ok(const AddressWindow* w, uint64_t offset, uint64_t size) {
  if (!w || size == 0) return false;
  if (!aligned(offset, allocation_granularity()) || !aligned(size, page_size())) return false;
  if (offset >= w->size || size > w->size - offset) return false;
  return true;
}

bool overlaps_view(const AddressWindow* w, uint64_t offset, uint64_t size) {
  auto next = w->views.lower_bound(offset);
  if (next != w->views.end() && next->first < offset + size) return true;
  if (next != w->views.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second.size > offset) return true;
  }
  return false;
}

}  // namespace

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t allocation_granularity() { return page_size(); }

AddressWindow* window_reserve(uint64_t size, void* hint) {
  if (size == 0) return nullptr;
  const uint64_t page = page_size();
  if (size > UINT64_MAX - page) return nullptr;
  size = (size + page - 1) & ~(page - 1);

  void* p = MAP_FAILED;
  if (hint && aligned(reinterpret_cast<uintptr_t>(hint), page)) {
    p = mmap(hint, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
             -1, 0);
    // Kernels without MAP_FIXED_NOREPLACE take the flag as a plain hint; keep what they gave.
  }
  if (p == MAP_FAILED) {
    p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  if (p == MAP_FAILED) return nullptr;

  auto* w = new (std::nothrow) AddressWindow;
  if (!w) {
    munmap(p, size);
    return nullptr;
  }
  w->base = static_cast<uint8_t*>(p);
  w->size = size;
  return w;
}

uint8_t* window_base(const AddressWindow* w) { return w ? w->base : nullptr; }
uint64_t window_size(const AddressWindow* w) { return w ? w->size : 0; }
bool window_uses_placeholders(const AddressWindow*) { return false; }

bool window_map_shared(AddressWindow* w, uint64_t offset, SharedMemory* mem, uint64_t mem_offset,
                       uint64_t size) {
  if (!view_range_ok(w, offset, size) || !mem) return false;
  if (!aligned(mem_offset, allocation_granularity())) return false;
  if (mem_offset >= mem->size || size > mem->size - mem_offset) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  if (overlaps_view(w, offset, size)) return false;
  void* p = mmap(w->base + offset, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, mem->fd,
                 static_cast<off_t>(mem_offset));
  if (p == MAP_FAILED) return false;
  w->views.emplace(offset, View{size});
  return true;
}

bool window_map_private(AddressWindow* w, uint64_t offset, uint64_t size) {
  if (!view_range_ok(w, offset, size)) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  if (overlaps_view(w, offset, size)) return false;
  void* p = mmap(w->base + offset, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  w->views.emplace(offset, View{size});
  return true;
}

bool window_unmap(AddressWindow* w, uint64_t offset, uint64_t size) {
  if (!view_range_ok(w, offset, size)) return false;
  std::lock_guard<std::mutex> guard(w->lock);
  // Every view touched by the range must lie wholly inside it.
  const uint64_t end = offset + size;
  auto first = w->views.lower_bound(offset);
  if (first != w->views.begin()) {
    auto prev = std::prev(first);
    if (prev->first + prev->second.size > offset) return false;
  }
  auto last = first;
  while (last != w->views.end() && last->first < end) {
    if (last->first + last->second.size > end) return false;
    ++last;
  }
  // Put the reservation back over the range: the pages become inaccessible again.
  void* p = mmap(w->base + offset, size, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  w->views.erase(first, last);
  return true;
}

void window_release(AddressWindow* w) {
  if (!w) return;
  munmap(w->base, w->size);
  delete w;
}

SharedMemory* shared_memory_create(uint64_t size) {
  if (size == 0) return nullptr;
  const uint64_t page = page_size();
  if (size > UINT64_MAX - page) return nullptr;
  size = (size + page - 1) & ~(page - 1);
  int fd = memfd_create("vexlin-shared", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  auto* mem = new (std::nothrow) SharedMemory;
  if (!mem) {
    close(fd);
    return nullptr;
  }
  mem->fd = fd;
  mem->size = size;
  return mem;
}

void shared_memory_destroy(SharedMemory* mem) {
  if (!mem) return;
  // Views that are still mapped keep the memory alive; the descriptor is no longer needed.
  close(mem->fd);
  delete mem;
}

bool protect(void* addr, size_t size, Prot prot) {
  if (!addr || size == 0 || !aligned(reinterpret_cast<uintptr_t>(addr), page_size())) return false;
  int flags = PROT_NONE;
  switch (prot) {
    case Prot::None: flags = PROT_NONE; break;
    case Prot::Read: flags = PROT_READ; break;
    case Prot::ReadWrite: flags = PROT_READ | PROT_WRITE; break;
    default: return false;
  }
  return mprotect(addr, size, flags) == 0;
}

unsigned long last_error() { return static_cast<unsigned long>(errno); }

// ---------------------------------------------------------------- fault trap

namespace {

// ucontext general-register slots in x86 encoding order (RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI,
// R8..R15), so FaultInfo::regs.gpr can be indexed by ModRM register numbers.
constexpr int kGregSlot[TRAP_GPR_COUNT] = {
    ::REG_RAX, ::REG_RCX, ::REG_RDX, ::REG_RBX, ::REG_RSP, ::REG_RBP, ::REG_RSI, ::REG_RDI,
    ::REG_R8,  ::REG_R9,  ::REG_R10, ::REG_R11, ::REG_R12, ::REG_R13, ::REG_R14, ::REG_R15,
};

constexpr int kTrappedSignals[] = {SIGSEGV, SIGBUS};
constexpr uint64_t kPageFaultTrap = 14;
constexpr size_t kAltStackSize = 64 * 1024;

std::mutex g_trap_lock;  // serialises install/remove
std::atomic<FaultHandler> g_handler{nullptr};
struct sigaction g_previous[2];  // actions that were installed before ours, per kTrappedSignals
std::atomic<bool> g_installed{false};

int signal_slot(int sig) { return sig == SIGSEGV ? 0 : 1; }

AccessKind access_kind(const ucontext_t* uc) {
  if (static_cast<uint64_t>(uc->uc_mcontext.gregs[::REG_TRAPNO]) != kPageFaultTrap) {
    return AccessKind::Unknown;
  }
  const uint64_t err = static_cast<uint64_t>(uc->uc_mcontext.gregs[::REG_ERR]);
  if (err & 0x10) return AccessKind::Execute;
  if (err & 0x2) return AccessKind::Write;
  return AccessKind::Read;
}

void context_to_regs(const ucontext_t* uc, TrapRegisters& regs) {
  for (int i = 0; i < TRAP_GPR_COUNT; ++i) {
    regs.gpr[i] = static_cast<uint64_t>(uc->uc_mcontext.gregs[kGregSlot[i]]);
  }
  regs.rip = static_cast<uint64_t>(uc->uc_mcontext.gregs[::REG_RIP]);
  regs.eflags = static_cast<uint64_t>(uc->uc_mcontext.gregs[::REG_EFL]);
  if (uc->uc_mcontext.fpregs) {
    std::memcpy(regs.xmm, uc->uc_mcontext.fpregs->_xmm, sizeof regs.xmm);
  } else {
    std::memset(regs.xmm, 0, sizeof regs.xmm);
  }
}

void regs_to_context(const TrapRegisters& regs, ucontext_t* uc) {
  for (int i = 0; i < TRAP_GPR_COUNT; ++i) {
    uc->uc_mcontext.gregs[kGregSlot[i]] = static_cast<greg_t>(regs.gpr[i]);
  }
  uc->uc_mcontext.gregs[::REG_RIP] = static_cast<greg_t>(regs.rip);
  uc->uc_mcontext.gregs[::REG_EFL] = static_cast<greg_t>(regs.eflags);
  if (uc->uc_mcontext.fpregs) {
    std::memcpy(uc->uc_mcontext.fpregs->_xmm, regs.xmm, sizeof regs.xmm);
  }
}

// Hands a fault we did not serve to whatever was installed before us. When that was the default
// action (or ignoring, which the kernel does not honour for faults), the default is restored and
// the handler returns: the faulting instruction runs again and the process ends as it would have
// without us.
void hand_on(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = g_previous[signal_slot(sig)];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // A signal sent by kill() or raise() does not repeat on return: deliver it again.
  if (info->si_code <= 0) raise(sig);
}

void on_fault(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(context);
  FaultHandler handler = g_handler.load(std::memory_order_acquire);
  // Only faults raised by the processor are ours to serve; signals sent by other processes go on.
  if (handler && info->si_code > 0) {
    FaultInfo fault;
    fault.address = reinterpret_cast<uintptr_t>(info->si_addr);
    fault.kind = access_kind(uc);
    context_to_regs(uc, fault.regs);
    if (handler(fault)) {
      regs_to_context(fault.regs, uc);
      errno = saved_errno;
      return;
    }
  }
  hand_on(sig, info, context);
  errno = saved_errno;
}

// Gives the calling thread an alternate signal stack when it has none, so a fault caused by a
// stack overflow can still reach the handler. The stack is mapped once per thread and kept for
// the thread's life (a stack still registered must not be freed).
void ensure_alt_stack() {
  thread_local bool done = false;
  if (done) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
    done = true;  // someone (a sanitizer runtime, the embedding program) already set one
    return;
  }
  size_t size = kAltStackSize;
  const long minimum = sysconf(_SC_SIGSTKSZ);
  if (minimum > 0 && static_cast<size_t>(minimum) * 4 > size) size = static_cast<size_t>(minimum) * 4;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, size);
    return;
  }
  done = true;
}

}  // namespace

bool fault_trap_install(FaultHandler handler) {
  if (!handler) return false;
  std::lock_guard<std::mutex> guard(g_trap_lock);
  if (g_installed.load()) return false;

  ensure_alt_stack();
  g_handler.store(handler, std::memory_order_release);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fault;
  // SA_ONSTACK only takes effect on threads that registered an alternate stack; all others run
  // the handler on their own stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kTrappedSignals); ++i) {
    if (sigaction(kTrappedSignals[i], &action, &g_previous[signal_slot(kTrappedSignals[i])]) != 0) {
      const int err = errno;
      for (size_t j = 0; j < i; ++j) {
        sigaction(kTrappedSignals[j], &g_previous[signal_slot(kTrappedSignals[j])], nullptr);
      }
      g_handler.store(nullptr, std::memory_order_release);
      errno = err;
      return false;
    }
  }
  g_installed.store(true);
  return true;
}

void fault_trap_remove() {
  std::lock_guard<std::mutex> guard(g_trap_lock);
  if (!g_installed.load()) return;
  for (int sig : kTrappedSignals) sigaction(sig, &g_previous[signal_slot(sig)], nullptr);
  g_handler.store(nullptr, std::memory_order_release);
  g_installed.store(false);
}

// ---------------------------------------------------------------- time and threads

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

timespec to_timespec(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}

}  // namespace

uint64_t clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_ns(uint64_t ns) {
  if (ns == 0) return;
  // An absolute deadline keeps the total wait exact when a signal interrupts the sleep.
  const uint64_t now = clock_ns();
  sleep_until_ns(ns > UINT64_MAX - now ? UINT64_MAX : now + ns);
}

void sleep_until_ns(uint64_t deadline) {
  const timespec ts = to_timespec(deadline);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void set_thread_name(const char* name) {
  if (!name) return;
  char truncated[16];
  std::strncpy(truncated, name, sizeof truncated - 1);
  truncated[sizeof truncated - 1] = '\0';
  pthread_setname_np(pthread_self(), truncated);
}

uint32_t current_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------- messages and environment

void fatal_message(const char* title, const char* text) {
  std::fprintf(stderr, "[FATAL] %s: %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
}

bool env_get(const char* name, char* out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  const char* value = std::getenv(name);
  if (!value) return false;
  const size_t n = std::min(std::strlen(value), out_size - 1);
  std::memcpy(out, value, n);
  out[n] = '\0';
  return true;
}

bool env_set(const char* name, const char* value) {
  if (!name || !*name || !value) return false;
  return setenv(name, value, 1) == 0;
}

bool env_unset(const char* name) {
  if (!name || !*name) return false;
  return unsetenv(name) == 0;
}

}  // namespace plat
