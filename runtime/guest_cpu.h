// Per-thread guest state: the guest register file of every host thread that runs game code,
// its guest stack and TIB, and the scoped allocator for locals passed by guest address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Guest x87 status-word bits.
constexpr uint16_t X87_C0 = 0x0100;
constexpr uint16_t X87_C1 = 0x0200;
constexpr uint16_t X87_C2 = 0x0400;
constexpr uint16_t X87_C3 = 0x4000;
constexpr uint16_t X87_TOP_MASK = 0x3800;
// Guest x87 control word: precision-control field (bits 8-9); 0 selects single precision.
constexpr uint16_t X87_PC_MASK = 0x0300;
// Guest eflags bits.
constexpr uint32_t EFLAGS_CF = 0x0001;
constexpr uint32_t EFLAGS_PF = 0x0004;
constexpr uint32_t EFLAGS_ZF = 0x0040;
constexpr uint32_t EFLAGS_SF = 0x0080;
constexpr uint32_t EFLAGS_DF = 0x0400;
constexpr uint32_t EFLAGS_OF = 0x0800;

// Template values of a fresh register block (a host thread that has no guest TIB of its own
// keeps fs base 0x4000).
constexpr uint32_t GUEST_FS_TEMPLATE = 0x4000;
constexpr uint16_t GUEST_FPU_CW_TEMPLATE = 0x027F;
constexpr uint32_t GUEST_EFLAGS_TEMPLATE = 0x0202;

enum class GuestReg : uint8_t { eax, ecx, edx, ebx, esp, ebp, esi, edi };

struct GuestRegisters {
  uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
  uint32_t fs_base;  // guest TIB address
  uint32_t frame;    // set to esp when the host calls a guest routine
  uint16_t fpu_sw;   // x87 status word; its TOP field is kept in x87_top
  uint16_t fpu_cw;   // x87 control word
  uint32_t eflags;
  uint8_t df;        // direction flag (1 = decrement)
  uint8_t x87_top;   // x87 stack top index 0..7
  long double st[8];  // physical x87 registers (80-bit values); ST(i) is st[(x87_top + i) & 7]
  alignas(16) uint32_t xmm[8][4];
};

inline uint32_t& guest_reg(GuestRegisters& r, GuestReg which) {
  switch (which) {
    case GuestReg::eax: return r.eax;
    case GuestReg::ecx: return r.ecx;
    case GuestReg::edx: return r.edx;
    case GuestReg::ebx: return r.ebx;
    case GuestReg::esp: return r.esp;
    case GuestReg::ebp: return r.ebp;
    case GuestReg::esi: return r.esi;
    default: return r.edi;
  }
}

// x87 register stack.
inline long double& x87_st(GuestRegisters& r, unsigned i) { return r.st[(r.x87_top + i) & 7]; }
inline void x87_push(GuestRegisters& r, long double v) {
  r.x87_top = static_cast<uint8_t>((r.x87_top - 1) & 7);
  r.st[r.x87_top] = v;
}
inline long double x87_pop(GuestRegisters& r) {
  long double v = r.st[r.x87_top];
  r.x87_top = static_cast<uint8_t>((r.x87_top + 1) & 7);
  return v;
}
// The status word as the guest reads it (fnstsw): TOP folded into bits 11-13.
inline uint16_t x87_status_word(const GuestRegisters& r) {
  return static_cast<uint16_t>((r.fpu_sw & ~X87_TOP_MASK) | ((r.x87_top & 7u) << 11));
}
// Whether the guest control word selects single precision (precision field 0).
inline bool x87_single_precision(const GuestRegisters& r) { return (r.fpu_cw & X87_PC_MASK) == 0; }

// The block every host thread that runs generated code owns.
struct GuestCpuBlock {
  GuestRegisters regs;
  uint32_t stack_base;   // guest stack of this thread (0 when none was allocated)
  uint32_t stack_size;
  uint8_t tib_allocated;  // fs base came from alloc_guest_tib
  uint8_t irql;           // current IRQL of this thread
  // The audio processor's front-end context of this thread: the current and antecedent voice
  // values it last wrote to the method port, and whether it wrote each.
  uint8_t apu_cv_set, apu_av_set;
  uint32_t apu_cv, apu_av;
};

// Resets a block to the template values (registers zero, fs base 0x4000, control word 0x027F).
void guest_cpu_block_init(GuestCpuBlock& block);

// The calling thread's block, created with template values on first use. Read on every guest
// register access, so the fast path is one thread-local load: on ELF builds at a fixed offset
// from the thread pointer (every program links the runtime statically), with no table entry to
// read first.
#if defined(__ELF__)
#define VEXLIN_TLS_FIXED [[gnu::tls_model("local-exec")]]
#else
#define VEXLIN_TLS_FIXED
#endif
VEXLIN_TLS_FIXED extern constinit thread_local GuestCpuBlock* t_guest_cpu;
GuestCpuBlock& guest_cpu_create();
inline GuestCpuBlock& guest_cpu() {
  GuestCpuBlock* cpu = t_guest_cpu;
  return cpu ? *cpu : guest_cpu_create();
}
inline GuestRegisters& guest_regs() { return guest_cpu().regs; }

// Default guest stack size of a thread that runs game code.
constexpr uint32_t GUEST_THREAD_STACK_SIZE = 256 * 1024;
// Lowest guest address a stack frame may reach on a thread without a stack of its own.
constexpr uint32_t GUEST_PAGE_FLOOR = 0x1000;

// Whether `bytes` more fit below `esp` on the thread of `cpu`: nothing is placed below the
// thread's guest stack (or below GUEST_PAGE_FLOOR on a thread without a stack of its own).
inline bool guest_stack_fits(const GuestCpuBlock& cpu, uint32_t esp, uint64_t bytes) {
  const uint32_t floor = cpu.stack_base ? cpu.stack_base : GUEST_PAGE_FLOOR;
  return esp >= bytes && esp - bytes >= floor;
}

// Gives the calling thread a guest stack (from the guest heap) and a fresh guest TIB, and points
// esp at the stack top. Returns false (with one log line) when the heap cannot serve either.
bool guest_thread_attach(uint32_t stack_size = GUEST_THREAD_STACK_SIZE);
// Frees what guest_thread_attach allocated and resets the block to the template values.
void guest_thread_detach();

// Size of the guest TIB block handed out by alloc_guest_tib (TIB plus its TLS area).
constexpr uint32_t GUEST_TIB_SIZE = 0x1000;
// Guest address of a fresh zeroed guest TIB with its TLS area (from the guest heap); 0 on failure.
// The TIB's self pointer and SEH chain end are set; while a game image is mapped the image
// loader fills in its thread-record links and TLS copy (xbe_tls_init). When that copy cannot be
// made the TIB is freed again and the result is 0.
uint32_t alloc_guest_tib();
void free_guest_tib(uint32_t tib);
// The stack range [limit, base) recorded in a TIB.
void guest_tib_set_stack(uint32_t tib, uint32_t limit, uint32_t base);
// Makes a TIB its own processor control region, with the processor block at its current-thread
// word (runtime/guest_thread_block.h), so that guest code finds its current thread through fs.
void guest_tib_link_pcr(uint32_t tib);

// Scoped allocator on the calling thread's guest stack for locals that a callee needs by guest
// address. Allocations lower esp; the destructor restores it.
// A seam for tests of writes and reads that stray outside a frame's allocations. While a watch is
// set, every allocation asks it for a red zone (0: none, as without a watch): the allocation then
// keeps that many free bytes above and below its block, and tells the watch the block and the
// range [lo, hi) around it; a frame's release tells it the esp the frame goes back to. Nothing in
// the program sets one: an allocation and a release then cost one relaxed load and an untaken
// branch.
struct GuestStackWatch {
  uint32_t (*red_zone)();
  void (*allocated)(uint32_t addr, uint32_t size, uint32_t lo, uint32_t hi);
  void (*released)(uint32_t saved_esp);
};
// Sets the watch (nullptr: none) and gives the one it replaces.
const GuestStackWatch* set_guest_stack_watch(const GuestStackWatch* watch);

class GuestStackFrame {
 public:
  GuestStackFrame();
  ~GuestStackFrame();
  GuestStackFrame(const GuestStackFrame&) = delete;
  GuestStackFrame& operator=(const GuestStackFrame&) = delete;
  // Guest address of `size` zeroed bytes aligned to `align` (a power of two), or 0 (with a log
  // line) when the request would run below the thread's guest stack.
  uint32_t alloc(uint32_t size, uint32_t align = 4);
  template <class T>
  uint32_t alloc() { return alloc(static_cast<uint32_t>(sizeof(T)), alignof(T) < 4 ? 4 : alignof(T)); }
  // True once any `alloc` of this frame gave 0 (each refusal is already logged): a routine that
  // writes through several blocks checks this once instead of every address, since an earlier
  // large block can be refused while a later small one still fits.
  bool refused() const { return refused_; }

 private:
  uint32_t saved_esp_;
  bool refused_ = false;
};

// `text` and its terminator in `frame`: the text's guest address, or 0 when the frame cannot hold it.
uint32_t stack_text(GuestStackFrame& frame, std::string_view text);
