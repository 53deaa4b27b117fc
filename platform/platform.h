// OS services behind one small interface. Nothing outside platform/ includes an OS header;
// everything the standard library lacks (address-space reservation and views, page protection,
// fault trapping with the faulting thread's registers, high-resolution waits, message boxes)
// is reached through these functions. One implementation per OS: platform/posix, platform/win32.
#pragma once
#include <cstddef>
#include <cstdint>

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

SharedMemory* shared_memory_create(uint64_t size);
void shared_memory_destroy(SharedMemory* mem);

bool protect(void* addr, size_t size, Prot prot);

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
void sleep_ns(uint64_t ns);             // high-resolution wait (at least ns)
void sleep_until_ns(uint64_t deadline);  // waits until clock_ns() >= deadline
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

}  // namespace plat
