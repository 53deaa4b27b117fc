// OS services behind one small interface. Nothing outside platform/ includes an OS header;
// everything the standard library lacks (address-space reservation and views, page protection,
// fault trapping with the faulting thread's registers, high-resolution waits, message boxes)
// is reached through these functions. One implementation per OS: platform/posix, platform/win32.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include <ctime>

namespace plat {

// ---------------------------------------------------------------- address space
// A large reservation into which fixed views are placed. On POSIX it is one PROT_NONE mapping;
// on Windows it is a placeholder reservation, or (where placeholders are refused) a released
// range into which views are mapped at fixed addresses.
struct AddressWindow;

// Shared memory that can be viewed at several places of an address window (all views share
// their bytes).
struct SharedMemory;

enum class Prot : uint8_t { None, Read, ReadWrite };

size_t page_size();
size_t allocation_granularity();  // alignment of view addresses (64 KB on Windows, a page on POSIX)

// Reserves `size` bytes of address space, preferably at `hint` (may be null). Null on failure.
AddressWindow* window_reserve(uint64_t size, void* hint);
uint8_t* window_base(const AddressWindow* w);
uint64_t window_size(const AddressWindow* w);
// Maps `size` bytes of `mem` starting at `mem_offset` at window offset `offset`.
bool window_map_shared(AddressWindow* w, uint64_t offset, SharedMemory* mem, uint64_t mem_offset,
                       uint64_t size);
// Maps zero-filled private read-write memory at window offset `offset`.
bool window_map_private(AddressWindow* w, uint64_t offset, uint64_t size);
// Removes a view placed by one of the two calls above (the range becomes inaccessible).
bool window_unmap(AddressWindow* w, uint64_t offset, uint64_t size);
// Releases every view and the reservation.
void window_release(AddressWindow* w);
// Whether the window was built with placeholders (Windows) or by the fixed-address fallback.
bool window_uses_placeholders(const AddressWindow* w);
#ifdef _WIN32
// The fixed-address fallback reserves the parts of a window around its views again after each
// change (the pieces of a gap beside a new view, a removed view's range). Every such reservation
// goes through this call, which a test replaces to make one fail; the swap returns the call in
// place before (the system's, at first).
using GapReserve = bool (*)(uint8_t* addr, uint64_t length);
GapReserve window_gap_reserve_swap(GapReserve reserve);
#endif

SharedMemory* shared_memory_create(uint64_t size);
void shared_memory_destroy(SharedMemory* mem);

bool protect(void* addr, size_t size, Prot prot);
// Makes `size` bytes at `addr` (page-aligned) committed read-write memory: a new zero-filled
// mapping there when the range is free, else the pages already reserved there committed as
// they are. False when neither works.
bool commit_at(void* addr, size_t size);

// Last OS error code (errno or GetLastError), for log lines.
unsigned long last_error();

// ---------------------------------------------------------------- fault trap
// The faulting thread's general registers in the x86 encoding order, so that an instruction
// decoder can index them by the register number of a ModRM byte.
enum TrapReg : int {
  REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
  REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15,
  TRAP_GPR_COUNT
};

struct TrapRegisters {
  uint64_t gpr[TRAP_GPR_COUNT];
  uint64_t rip;
  uint64_t eflags;
  alignas(16) uint8_t xmm[16][16];  // low 128 bits of xmm0..xmm15
};

enum class AccessKind : uint8_t { Read, Write, Execute, Unknown };

struct FaultInfo {
  uintptr_t address;   // faulting host address
  AccessKind kind;
  TrapRegisters regs;  // copied from the thread's context; copied back when handled
};

// Returns true when the access was served: the thread resumes with `regs` (RIP advanced by the
// handler). False hands the fault on (to the previously installed handler, else the default
// action: the process crashes as it would have without us).
using FaultHandler = bool (*)(FaultInfo& info);

// Installs the process-wide access-violation handler (one at a time). Returns false on failure.
bool fault_trap_install(FaultHandler handler);
void fault_trap_remove();

// ---------------------------------------------------------------- time and threads
uint64_t clock_ns();                    // monotonic, nanoseconds
std::tm local_time(std::time_t t);     // calendar time in the local time zone
void sleep_ns(uint64_t ns);             // high-resolution wait (at least ns)
void sleep_until_ns(uint64_t deadline);  // waits until clock_ns() >= deadline
// A wait of at least ns that keeps no processor busy: it may end late by the system timer's
// granularity (a millisecond or less where a high-resolution timer is at hand), where sleep_ns
// spins its last stretch to end on time. For polling loops that only need to pause.
void nap_ns(uint64_t ns);
void set_thread_name(const char* name);  // best effort; at most 15 characters are kept on Linux
uint32_t current_thread_id();

// ---------------------------------------------------------------- messages and environment
// Shows a fatal message: a message box where there is a display (and VEXLIN_NO_MSGBOX is not
// set), and always a line on standard error.
void fatal_message(const char* title, const char* text);

// Reads an environment variable into `out` (at most out_size-1 bytes, NUL-terminated).
// Returns false when it is not set.
bool env_get(const char* name, char* out, size_t out_size);
bool env_set(const char* name, const char* value);
bool env_unset(const char* name);

// ---------------------------------------------------------------- the X display
// Where the game's window is on an X display (the window layer loads the X library): the errors of
// its requests and the loss of its connection are told to `fault` (on the thread whose call met
// them) instead of ending the process from that thread, as the library's own handlers do. An
// error about `window` (it no longer exists: another program destroyed it) and the connection's
// loss come with `lost` set, once; other errors without it (the request failed, the connection
// goes on). `display` is the library's connection. False where no X library is loaded (Windows,
// another display system).
using XDisplayFault = void (*)(const char* what, bool lost);
// The bits a pixel of the default screen of the X display `name` (null: $DISPLAY), with a
// connection of its own; -1 when there is no X library or no such display.
int x_display_depth(const char* name);
bool x_display_watch(void* display, unsigned long window, XDisplayFault fault);
void x_display_unwatch();

// ---------------------------------------------------------------- broken pipes
// A write to a pipe or socket whose reader is gone (the X server's connection once the server has
// ended, a standard error whose reader has exited) fails with EPIPE instead of ending the process
// by SIGPIPE, so that the write's caller takes its own error path. Process-wide; called at the
// start of the run, before any thread starts. Nothing to do on Windows, which has no such signal.
void broken_pipes_fail_writes();

// ---------------------------------------------------------------- stop signals
// The requests to stop the program from outside: SIGINT and SIGTERM (POSIX); Ctrl+C, Ctrl+Break
// and the console's close (Windows). Once installed, the first one is handed to stop_signal_wait;
// any further one ends the process at once with one line on standard error and exit code 1 (the
// way out of a shut-down that is stuck). False when they cannot be installed.
bool stop_signals_install();
void stop_signals_remove();
// Waits up to `timeout_ms` for the first stop signal: its name ("SIGTERM", "Ctrl+C", ...), or
// null when none came (or stop_signal_wake woke the wait).
const char* stop_signal_wait(int timeout_ms);
void stop_signal_wake();
// Sends the process itself a stop signal (SIGTERM; Windows: a Ctrl+Break), as from outside (tests).
bool stop_signal_raise();
// Ends the process at once with `code`: no exit handlers, no static destructors, no library
// detach routines (threads may be anywhere).
[[noreturn]] void terminate_process(int code);

}  // namespace plat

// ================================================================ run-time reports
// Crash reports, stacks of host threads, the standard-error pipe of the run log and the system
// description of the build line.
namespace plat {

// An unhandled fault or abort.
struct CrashInfo {
  uint32_t code;           // signal number (POSIX) or exception code (Windows)
  uintptr_t address;       // faulting data address, when the fault has one
  uintptr_t pc;            // faulting instruction
  const void* os_context;  // the OS's record of the fault (for the dump writer)
};
// Runs once on the faulting thread; afterwards the process ends (Windows: with the fault's code
// as its exit code; POSIX: by the signal, as it would have without the handler).
using CrashCallback = void (*)(const CrashInfo& info);
// Installs the handlers of unhandled faults (POSIX: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT;
// Windows: the unhandled-exception filter). False when they cannot be installed.
bool crash_handler_install(CrashCallback callback);
void crash_handler_remove();
// Writes a minidump of the process for `info` (null: the calling thread now). Windows only,
// through DbgHelp loaded by name; false elsewhere or on failure.
bool write_crash_dump(const char* path, const CrashInfo* info);

// Return addresses of the calling thread's host stack, innermost first, after `skip` frames.
size_t capture_stack(uintptr_t* pcs, size_t max, size_t skip);
// "routine+0xoff (module)" for a code address; false with "module+0xoff" (or the bare address)
// when no symbol is known.
bool symbolize(uintptr_t pc, char* out, size_t size);
// The same for a crash report: allocates nothing and waits for no lock of this program (POSIX:
// names outside the executable stay as their module has them). Needs crash_handler_install first.
bool symbolize_in_crash(uintptr_t pc, char* out, size_t size);
// The executable's DWARF line tables and their strings (.debug_line, .debug_line_str,
// .debug_str), read from its file, and `bias`: what to subtract from a code address of the
// running program to get the address the tables speak of. False when the file cannot be read or
// has no line table.
struct ExeDebugSections {
  std::vector<uint8_t> line, line_str, str;
  uintptr_t bias = 0;
};
bool read_exe_debug_sections(ExeDebugSections& out);
// Whether symbol names can be looked up at all, and the OS error of the last failed attempt.
bool symbols_available(unsigned long* error);
uintptr_t exe_base();
// Host thread ids of the process (at most `max`).
size_t list_threads(uint32_t* tids, size_t max);
// Stack of another host thread of this process, which is interrupted for the moment it takes;
// 0 when it cannot be read. The calling thread's own id gives capture_stack.
size_t capture_thread_stack(uint32_t tid, uintptr_t* pcs, size_t max);

// Standard error (the C runtime's and the OS's) into a pipe. On success `read_end` is the pipe's
// read side and `saved` the original standard error (for echoing); both are OS handles.
bool stderr_to_pipe(intptr_t* read_end, intptr_t* saved);
// Puts the original standard error back and closes the pipe's write side (the reader then sees
// the end of the pipe). `saved` stays valid until stderr_saved_close.
void stderr_restore(intptr_t saved);
void stderr_saved_close(intptr_t saved);
// Reads from a pipe: bytes read, 0 at its end, negative on error.
long handle_read(intptr_t handle, void* buf, size_t size);
// Writes to a handle (the saved standard error); bytes written or negative.
long handle_write(intptr_t handle, const void* buf, size_t size);
void handle_close(intptr_t handle);
// For crash reports, which must not use the heap: a new (or emptied) file for handle_write,
// -1 on failure; the folders of a path, each made when missing (true when the last one exists);
// the process's standard error as a handle.
intptr_t file_create(const char* path);
bool make_dirs(const char* path);
intptr_t stderr_handle();

// The build line's facts: OS name and version, processor name, physical memory.
void os_description(char* out, size_t size);
void cpu_description(char* out, size_t size);
uint64_t physical_memory_bytes();
// Full path of the running executable (UTF-8); false when unknown.
bool executable_path(char* out, size_t size);

}  // namespace plat
