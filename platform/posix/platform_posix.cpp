// POSIX side of the platform layer (Linux x86-64): address windows over mmap, memfd shared
// memory, the SIGSEGV/SIGBUS fault trap over ucontext_t, the monotonic clock and waits.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif

#include "platform/platform.h"
#include "platform/fatal_io.h"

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

#include <fcntl.h>
#include <poll.h>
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

bool commit_at(void* addr, size_t size) {
  if (!addr || size == 0 || !aligned(reinterpret_cast<uintptr_t>(addr), page_size())) return false;
  void* p = mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == addr) return true;
  if (p != MAP_FAILED) munmap(p, size);  // an old kernel that took the address as a hint
  return mprotect(addr, size, PROT_READ | PROT_WRITE) == 0;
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

struct TrapState {
  std::mutex lock;  // serialises install/remove
  std::atomic<FaultHandler> handler{nullptr};
  struct sigaction previous[2];  // actions that were installed before ours, per kTrappedSignals
  std::atomic<bool> installed{false};
};
TrapState g_trap;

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
  const struct sigaction& prev = g_trap.previous[signal_slot(sig)];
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
  FaultHandler handler = g_trap.handler.load(std::memory_order_acquire);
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
  std::lock_guard<std::mutex> guard(g_trap.lock);
  if (g_trap.installed.load()) return false;

  ensure_alt_stack();
  g_trap.handler.store(handler, std::memory_order_release);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fault;
  // SA_ONSTACK only takes effect on threads that registered an alternate stack; all others run
  // the handler on their own stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kTrappedSignals); ++i) {
    if (sigaction(kTrappedSignals[i], &action, &g_trap.previous[signal_slot(kTrappedSignals[i])]) != 0) {
      const int err = errno;
      for (size_t j = 0; j < i; ++j) {
        sigaction(kTrappedSignals[j], &g_trap.previous[signal_slot(kTrappedSignals[j])], nullptr);
      }
      g_trap.handler.store(nullptr, std::memory_order_release);
      errno = err;
      return false;
    }
  }
  g_trap.installed.store(true);
  return true;
}

void fault_trap_remove() {
  std::lock_guard<std::mutex> guard(g_trap.lock);
  if (!g_trap.installed.load()) return;
  for (int sig : kTrappedSignals) sigaction(sig, &g_trap.previous[signal_slot(sig)], nullptr);
  g_trap.handler.store(nullptr, std::memory_order_release);
  g_trap.installed.store(false);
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

std::tm local_time(std::time_t t) {
  std::tm out = {};
  localtime_r(&t, &out);
  return out;
}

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

// The kernel's sleep does not spin, so a nap is the ordinary sleep.
void nap_ns(uint64_t ns) { sleep_ns(ns); }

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

// The C library's setenv may move the environment's array while getenv on another thread walks
// it (a read of freed memory): the program's own reads and writes of the environment take one
// lock, and a read copies the value out before letting go.
std::mutex& env_lock() {
  static std::mutex lock;
  return lock;
}

bool env_get(const char* name, char* out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  std::lock_guard<std::mutex> guard(env_lock());
  const char* value = std::getenv(name);
  if (!value) return false;
  const size_t n = std::min(std::strlen(value), out_size - 1);
  std::memcpy(out, value, n);
  out[n] = '\0';
  return true;
}

bool env_set(const char* name, const char* value) {
  if (!name || !*name || !value) return false;
  std::lock_guard<std::mutex> guard(env_lock());
  return setenv(name, value, 1) == 0;
}

bool env_unset(const char* name) {
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> guard(env_lock());
  return unsetenv(name) == 0;
}

// ---------------------------------------------------------------- broken pipes
void broken_pipes_fail_writes() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

// ---------------------------------------------------------------- stop signals
namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
struct StopSignalState {
  struct sigaction previous[std::size(kStopSignals)];
  bool installed = false;
  // The handler writes one byte into the pipe: 1 for the first stop signal, 0 for a wake.
  int pipe[2] = {-1, -1};
  std::atomic<int> count{0};
  std::atomic<int> signal{0};
};
StopSignalState g_stop;

void on_stop_signal(int sig) {
  const int saved = errno;
  if (g_stop.count.fetch_add(1) == 0) {
    g_stop.signal.store(sig);
    const char one = 1;
    if (write(g_stop.pipe[1], &one, 1) < 0) {
    }
  } else {
    static const char msg[] = "[LOG] another stop signal while the run shuts down: the process ends now\n";
    if (write(STDERR_FILENO, msg, sizeof msg - 1) < 0) {
    }
    _exit(1);
  }
  errno = saved;
}
}  // namespace

bool stop_signals_install() {
  if (g_stop.installed) return true;
  if (pipe(g_stop.pipe) != 0) return false;
  for (int fd : g_stop.pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(g_stop.pipe[1], F_SETFL, O_NONBLOCK);
  g_stop.count.store(0);
  g_stop.signal.store(0);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    ok = sigaction(kStopSignals[i], &action, &g_stop.previous[i]) == 0 && ok;
  g_stop.installed = true;
  return ok;
}

void stop_signals_remove() {
  if (!g_stop.installed) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_stop.previous[i], nullptr);
  g_stop.installed = false;
  for (int& fd : g_stop.pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

const char* stop_signal_wait(int timeout_ms) {
  if (!g_stop.installed) return nullptr;
  pollfd fd{g_stop.pipe[0], POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return nullptr;
  char bytes[16];
  const ssize_t n = read(g_stop.pipe[0], bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i)
    if (bytes[i] == 1) return g_stop.signal.load() == SIGINT ? "SIGINT" : "SIGTERM";
  return nullptr;
}

void stop_signal_wake() {
  const char zero = 0;
  if (g_stop.installed && write(g_stop.pipe[1], &zero, 1) < 0) {
  }
}

bool stop_signal_raise() { return kill(getpid(), SIGTERM) == 0; }

void terminate_process(int code) { _exit(code); }

}  // namespace plat

// ================================================================ run-time reports
// Crash handlers, host stacks (the ELF symbol table of the executable names its routines),
// the standard-error pipe of the run log and the facts of the build line.

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plat {

namespace {

// ---------------------------------------------------------------- symbols of the executable
struct ExeSymbol {
  uintptr_t start;  // address relative to the load base
  uintptr_t size;
  uint32_t name;    // offset into names
};
struct ExeSymbols {
  bool loaded = false;
  unsigned long error = 0;
  uintptr_t load_base = 0;
  // The executable's code, relative to the load base: only addresses inside it are named from
  // the table (its last routine may have no size, and would name every address above it).
  uintptr_t code_lo = 0, code_hi = 0;
  std::vector<ExeSymbol> symbols;
  std::string names;
};
struct SymbolsState {
  ExeSymbols table;
  std::mutex lock;
  // Set once the table is complete: from then on it is read without the lock.
  std::atomic<bool> ready{false};
};
SymbolsState g_symbols;

bool read_at(int fd, uint64_t offset, void* out, size_t size) {
  return pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

void read_exe_symbols();

// Reads the function symbols of /proc/self/exe once (before any crash needs them), with their
// names demangled, so that naming a frame of the executable needs neither the heap nor a lock.
void load_exe_symbols() {
  if (g_symbols.ready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(g_symbols.lock);
  if (g_symbols.table.loaded) return;
  g_symbols.table.loaded = true;
  read_exe_symbols();
  g_symbols.ready.store(true, std::memory_order_release);
}

void read_exe_symbols() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&load_exe_symbols), &info) && info.dli_fbase)
    g_symbols.table.load_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    g_symbols.table.error = static_cast<unsigned long>(errno);
    return;
  }
  Elf64_Ehdr eh;
  if (!read_at(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096) {
    g_symbols.table.error = ENOEXEC;
    close(fd);
    return;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!read_at(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
    g_symbols.table.error = EIO;
    close(fd);
    return;
  }
  // The executable's base: a non-PIE program is linked at its absolute addresses.
  if (eh.e_type == ET_EXEC) g_symbols.table.load_base = 0;
  for (const Elf64_Shdr& sh : sections) {
    if (!(sh.sh_flags & SHF_EXECINSTR) || sh.sh_size == 0) continue;
    ExeSymbols& t = g_symbols.table;
    const uintptr_t lo = static_cast<uintptr_t>(sh.sh_addr), hi = static_cast<uintptr_t>(sh.sh_addr + sh.sh_size);
    t.code_lo = t.code_hi == 0 ? lo : std::min(t.code_lo, lo);
    t.code_hi = std::max(t.code_hi, hi);
  }
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size() || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    if (sh.sh_size > (256u << 20) || strtab.sh_size > (256u << 20)) break;
    std::vector<Elf64_Sym> syms(sh.sh_size / sizeof(Elf64_Sym));
    std::string strings(strtab.sh_size, '\0');
    if (!read_at(fd, sh.sh_offset, syms.data(), syms.size() * sizeof(Elf64_Sym)) ||
        !read_at(fd, strtab.sh_offset, strings.data(), strings.size()))
      break;
    for (const Elf64_Sym& s : syms) {
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= strings.size()) continue;
      const char* name = strings.c_str() + s.st_name;
      g_symbols.table.symbols.push_back({static_cast<uintptr_t>(s.st_value), static_cast<uintptr_t>(s.st_size),
                                       static_cast<uint32_t>(g_symbols.table.names.size())});
      int status = -1;
      char* demangled = name[0] == '_' && name[1] == 'Z' ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
      g_symbols.table.names.append(status == 0 && demangled ? demangled : name);
      g_symbols.table.names.push_back('\0');
      std::free(demangled);
    }
    break;
  }
  close(fd);
  std::sort(g_symbols.table.symbols.begin(), g_symbols.table.symbols.end(),
            [](const ExeSymbol& a, const ExeSymbol& b) { return a.start < b.start; });
  if (g_symbols.table.symbols.empty() && !g_symbols.table.error) g_symbols.table.error = ENOENT;
}

// Reads one section of the open ELF file into `out` (at most 256 MB).
bool read_section(int fd, const Elf64_Shdr& sh, std::vector<uint8_t>& out) {
  if (sh.sh_type == SHT_NOBITS || sh.sh_size > (256u << 20)) return false;
  out.resize(sh.sh_size);
  return read_at(fd, sh.sh_offset, out.data(), out.size());
}

const char* exe_symbol_for(uintptr_t pc, uintptr_t* offset) {
  const uintptr_t rel = pc - g_symbols.table.load_base;
  if (rel < g_symbols.table.code_lo || rel >= g_symbols.table.code_hi) return nullptr;
  const auto& v = g_symbols.table.symbols;
  auto it = std::upper_bound(v.begin(), v.end(), rel, [](uintptr_t a, const ExeSymbol& s) { return a < s.start; });
  if (it == v.begin()) return nullptr;
  --it;
  if (rel - it->start >= std::max<uintptr_t>(it->size, 1) && it->size != 0) return nullptr;
  *offset = rel - it->start;
  return g_symbols.table.names.c_str() + it->name;
}

// ---------------------------------------------------------------- crash handlers
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct CrashState {
  std::atomic<CrashCallback> callback{nullptr};
  std::atomic<bool> running{false};
  struct sigaction previous[std::size(kCrashSignals)];
};
CrashState g_crash;
bool g_crash_installed[std::size(kCrashSignals)] = {};

void on_crash(int sig, siginfo_t* info, void* context) {
  CrashCallback cb = g_crash.callback.load();
  if (cb && !g_crash.running.exchange(true)) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    CrashInfo ci;
    ci.code = static_cast<uint32_t>(sig);
    ci.address = reinterpret_cast<uintptr_t>(info->si_addr);
    ci.pc = uc ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[::REG_RIP]) : 0;
    ci.os_context = context;
    cb(ci);
  }
  // End as the process would have: the default action, delivered again when it was sent.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// ---------------------------------------------------------------- stacks of other threads
constexpr size_t kMaxSampleFrames = 64;
struct StackRequest {
  std::atomic<int> tid{0};
  std::atomic<uint32_t> serial{0};
  uintptr_t pcs[kMaxSampleFrames];
  std::atomic<size_t> count{0};
  sem_t done;
};
struct StackDumpState {
  StackRequest request;
  std::mutex lock;
  std::once_flag signal_once;
  bool signal_ok = false;
};
StackDumpState g_stack;

int stack_signal() { return SIGRTMIN + 4; }

void on_stack_request(int, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (g_stack.request.tid.load() == static_cast<int>(syscall(SYS_gettid))) {
    void* frames[kMaxSampleFrames];
    const int n = backtrace(frames, static_cast<int>(kMaxSampleFrames));
    // Frame 0 is this handler and frame 1 the signal trampoline.
    size_t k = 0;
    for (int i = 2; i < n; ++i) g_stack.request.pcs[k++] = reinterpret_cast<uintptr_t>(frames[i]);
    g_stack.request.count.store(k);
    g_stack.request.tid.store(0);
    sem_post(&g_stack.request.done);
  }
  errno = saved_errno;
}

}  // namespace

bool crash_handler_install(CrashCallback callback) {
  if (!callback) return false;
  load_exe_symbols();
  {
    // Load the unwinder now: its first use allocates, which a crash handler must not need.
    void* warm[4];
    backtrace(warm, 4);
  }
  g_crash.callback.store(callback);
  g_crash.running.store(false);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    const int sig = kCrashSignals[i];
    // Faults on guest pages belong to the fault trap once it is installed: it hands the ones it
    // does not serve on to what was there before it, so the crash handler must come first.
    if ((sig == SIGSEGV || sig == SIGBUS) && g_trap.installed.load()) {
      ok = false;
      continue;
    }
    if (!g_crash_installed[i]) {
      g_crash_installed[i] = sigaction(sig, &action, &g_crash.previous[i]) == 0;
      ok = ok && g_crash_installed[i];
    }
  }
  return ok;
}

void crash_handler_remove() {
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (g_crash_installed[i]) sigaction(kCrashSignals[i], &g_crash.previous[i], nullptr);
    g_crash_installed[i] = false;
  }
  g_crash.callback.store(nullptr);
}

bool write_crash_dump(const char*, const CrashInfo*) { return false; }

size_t capture_stack(uintptr_t* pcs, size_t max, size_t skip) {
  void* frames[128];
  const int n = backtrace(frames, 128);
  size_t k = 0;
  for (int i = static_cast<int>(skip) + 1; i < n && k < max; ++i) pcs[k++] = reinterpret_cast<uintptr_t>(frames[i]);
  return k;
}

namespace {
// Text into a caller's buffer, cut at its end; no allocation, so crash reports can use it.
struct TextOut {
  char* out;
  size_t size;
  size_t len;
};
void text_put(TextOut& t, const char* s) {
  while (*s && t.len + 1 < t.size) t.out[t.len++] = *s++;
  t.out[t.len] = '\0';
}
void text_hex(TextOut& t, uint64_t v) {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  char text[17];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  text_put(t, text);
}

// "name+0xoff (module)", else "module+0xoff". Names of the executable come from its demangled
// table; other names are demangled only when the heap may be used.
bool symbolize_with(uintptr_t pc, char* out, size_t size, bool may_allocate) {
  if (!out || size == 0) return false;
  if (may_allocate) load_exe_symbols();
  uintptr_t off = 0;
  const char* name = g_symbols.ready.load(std::memory_order_acquire) ? exe_symbol_for(pc, &off) : nullptr;
  Dl_info info;
  const bool have_dl = dladdr(reinterpret_cast<void*>(pc), &info) != 0;
  const char* module = have_dl && info.dli_fname ? info.dli_fname : "?";
  if (const char* slash = std::strrchr(module, '/')) module = slash + 1;
  char* demangled = nullptr;
  if (!name && have_dl && info.dli_sname) {
    name = info.dli_sname;
    off = pc - reinterpret_cast<uintptr_t>(info.dli_saddr);
    int status = -1;
    if (may_allocate) demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) name = demangled;
  }
  TextOut t{out, size, 0};
  if (!name) {
    const uintptr_t base = have_dl ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
    text_put(t, module);
    text_put(t, "+0x");
    text_hex(t, pc - base);
    return false;
  }
  text_put(t, name);
  text_put(t, "+0x");
  text_hex(t, off);
  text_put(t, " (");
  text_put(t, module);
  text_put(t, ")");
  std::free(demangled);
  return true;
}
}  // namespace

bool symbolize(uintptr_t pc, char* out, size_t size) { return symbolize_with(pc, out, size, true); }

bool symbolize_in_crash(uintptr_t pc, char* out, size_t size) { return symbolize_with(pc, out, size, false); }

bool symbols_available(unsigned long* error) {
  load_exe_symbols();
  if (error) *error = g_symbols.table.error;
  return !g_symbols.table.symbols.empty();
}

uintptr_t exe_base() {
  load_exe_symbols();
  return g_symbols.table.load_base;
}

bool read_exe_debug_sections(ExeDebugSections& out) {
  out = ExeDebugSections{};
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Elf64_Ehdr eh;
  std::vector<Elf64_Shdr> sections;
  std::vector<uint8_t> names;
  bool ok = read_at(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
            eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 && eh.e_shnum <= 4096 && eh.e_shstrndx < eh.e_shnum;
  if (ok) {
    sections.resize(eh.e_shnum);
    ok = read_at(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)) &&
         read_section(fd, sections[eh.e_shstrndx], names);
  }
  for (size_t i = 0; ok && i < sections.size(); ++i) {
    const Elf64_Shdr& sh = sections[i];
    if (sh.sh_name >= names.size()) continue;
    const char* name = reinterpret_cast<const char*>(names.data()) + sh.sh_name;
    if (strnlen(name, names.size() - sh.sh_name) == names.size() - sh.sh_name) continue;
    if (std::strcmp(name, ".debug_line") == 0) ok = read_section(fd, sh, out.line);
    else if (std::strcmp(name, ".debug_line_str") == 0) ok = read_section(fd, sh, out.line_str);
    else if (std::strcmp(name, ".debug_str") == 0) ok = read_section(fd, sh, out.str);
  }
  close(fd);
  // A position-independent program's tables speak of addresses from its load base.
  out.bias = ok && eh.e_type == ET_DYN ? exe_base() : 0;
  return ok && !out.line.empty();
}

size_t list_threads(uint32_t* tids, size_t max) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  size_t n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (n < max) tids[n] = static_cast<uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    ++n;
  }
  closedir(dir);
  return std::min(n, max);
}

size_t capture_thread_stack(uint32_t tid, uintptr_t* pcs, size_t max) {
  if (tid == current_thread_id()) return capture_stack(pcs, max, 1);
  std::call_once(g_stack.signal_once, [] {
    sem_init(&g_stack.request.done, 0, 0);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_stack_request;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    g_stack.signal_ok = sigaction(stack_signal(), &action, nullptr) == 0;
  });
  if (!g_stack.signal_ok) return 0;
  std::lock_guard<std::mutex> guard(g_stack.lock);
  while (sem_trywait(&g_stack.request.done) == 0) {
  }
  g_stack.request.count.store(0);
  g_stack.request.tid.store(static_cast<int>(tid));
  if (syscall(SYS_tgkill, getpid(), static_cast<int>(tid), stack_signal()) != 0) {
    g_stack.request.tid.store(0);
    return 0;
  }
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += 200 * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_timedwait(&g_stack.request.done, &deadline) != 0) {
    if (errno != EINTR) {
      // The thread did not answer (blocked signals, or it ended): give up on it.
      int expected = static_cast<int>(tid);
      if (g_stack.request.tid.compare_exchange_strong(expected, 0)) return 0;
      sem_wait(&g_stack.request.done);  // it is answering right now
      break;
    }
  }
  const size_t n = std::min(g_stack.request.count.load(), max);
  for (size_t i = 0; i < n; ++i) pcs[i] = g_stack.request.pcs[i];
  return n;
}

bool stderr_to_pipe(intptr_t* read_end, intptr_t* saved) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::fflush(stderr);
  const int old = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (dup2(fds[1], 2) < 0) {
    close(fds[0]);
    close(fds[1]);
    if (old >= 0) close(old);
    return false;
  }
  close(fds[1]);
  *read_end = fds[0];
  *saved = old;
  return true;
}

void stderr_restore(intptr_t saved) {
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(static_cast<int>(saved), 2);
  } else {
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
      dup2(devnull, 2);
      close(devnull);
    }
  }
}

void stderr_saved_close(intptr_t saved) {
  if (saved >= 0) close(static_cast<int>(saved));
}

void stderr_into_file(std::FILE* file) {
  if (file) dup2(fileno(file), 2);
}

long handle_read_ready(intptr_t handle, void* buf, size_t size) {
  struct pollfd p = {static_cast<int>(handle), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return 0;
  const ssize_t n = read(static_cast<int>(handle), buf, size);
  return n < 0 ? -1 : static_cast<long>(n);
}

intptr_t file_handle(std::FILE* file) { return file ? fileno(file) : -1; }

intptr_t file_create(const char* path) {
  if (!path) return -1;
  for (;;) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EINTR) continue;
    return fd;
  }
}

bool make_dirs(const char* path) {
  if (!path || !*path) return false;
  char part[4096];
  const size_t n = std::strlen(path);
  if (n >= sizeof part) return false;
  std::memcpy(part, path, n + 1);
  // Each folder of the path in turn, the last one included.
  for (size_t i = 1; i <= n; ++i) {
    if (part[i] != '/' && part[i] != '\0') continue;
    const char keep = part[i];
    part[i] = '\0';
    if (mkdir(part, 0755) != 0 && errno != EEXIST) return false;
    part[i] = keep;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

intptr_t stderr_handle() { return STDERR_FILENO; }

long handle_read(intptr_t handle, void* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle), buf, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long handle_write(intptr_t handle, const void* buf, size_t size) {
  if (handle < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(static_cast<int>(handle), static_cast<const char*>(buf) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<long>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

void handle_close(intptr_t handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

void os_description(char* out, size_t size) {
  utsname u;
  if (uname(&u) == 0) std::snprintf(out, size, "%s %s %s", u.sysname, u.release, u.machine);
  else std::snprintf(out, size, "unknown OS");
}

void cpu_description(char* out, size_t size) {
  std::snprintf(out, size, "unknown processor");
  FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (!colon) break;
    ++colon;
    while (*colon == ' ' || *colon == '\t') ++colon;
    std::snprintf(out, size, "%s", colon);
    const size_t len = std::strlen(out);
    if (len && out[len - 1] == '\n') out[len - 1] = '\0';
    break;
  }
  std::fclose(f);
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (cores > 0) {
    const size_t len = std::strlen(out);
    std::snprintf(out + len, size - len, ", %ld threads", cores);
  }
}

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}

bool executable_path(char* out, size_t size) {
  if (!out || size < 2) return false;
  const ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

}  // namespace plat
