// The trapped-access decoder: every instruction form it performs gives the same registers, flags
// and memory on a trapped register page as the processor gives on plain memory; any other form
// is refused without touching anything.
#include "runtime/x86_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"

// Runs one instruction snippet (ending in ret) with every general register but rsp and the
// arithmetic flags taken from a record, and stores them back afterwards.
struct InsnContext {
  // Indexed by the processor's own register numbers (rax 0, rcx 1, rdx 2, rbx 3, rsp 4, rbp 5, rsi
  // 6, rdi 7, then r8 to r15), so register i sits at byte offset 8 * i. x86dt_run uses those
  // offsets as literals: rbx, for instance, is at [rax+24].
  uint64_t gpr[16];
  // Loaded into the flags register before the snippet and overwritten with the flags it leaves.
  uint64_t flags;
  // Address of the snippet; x86dt_run calls it and does not change this field.
  uint64_t code;
};
// The assembly below addresses these fields by number. Sixteen 8-byte registers end at 128 and the
// flags take 8 more, which gives 136; adding or reordering a field means changing the assembly
// too.
static_assert(offsetof(InsnContext, flags) == 128 && offsetof(InsnContext, code) == 136);
// The record is both input and output. Slot 4 (rsp) is neither loaded nor stored, because the
// stack pointer has to stay the harness's own; a snippet must therefore leave the stack balanced
// before its ret.
extern "C" void x86dt_run(InsnContext* ctx);

#ifdef _WIN32
// The register that carries the first integer argument under the Windows x64 calling convention.
#define X86DT_ARG "rcx"
#else
// The same argument's register under the System V convention.
#define X86DT_ARG "rdi"
#endif
// Runs in three steps. It saves the registers a caller may expect back, then keeps the record's
// address and the snippet's address on the stack, since all the other registers are about to be
// replaced; rax goes last because it is the base pointer for the loads. After popfq only mov and
// call run before the snippet, and after it lea (not add) drops the code address, as these leave
// the flags alone. The xchg then swaps the snippet's rax for the record's address, and the final
// pop into [rax] stores that saved result as register 0.
asm(".text\n.intel_syntax noprefix\n"
    ".globl x86dt_run\n"
    "x86dt_run:\n"
    "  push rbx\n push rbp\n push r12\n push r13\n push r14\n push r15\n push rdi\n push rsi\n"
    "  mov rax, " X86DT_ARG "\n"
    "  push rax\n"
    "  push qword ptr [rax+128]\n popfq\n"
    "  push qword ptr [rax+136]\n"
    "  mov rcx, [rax+8]\n mov rdx, [rax+16]\n mov rbx, [rax+24]\n mov rbp, [rax+40]\n"
    "  mov rsi, [rax+48]\n mov rdi, [rax+56]\n mov r8, [rax+64]\n mov r9, [rax+72]\n"
    "  mov r10, [rax+80]\n mov r11, [rax+88]\n mov r12, [rax+96]\n mov r13, [rax+104]\n"
    "  mov r14, [rax+112]\n mov r15, [rax+120]\n mov rax, [rax]\n"
    "  call qword ptr [rsp]\n"
    "  lea rsp, [rsp+8]\n"
    "  xchg rax, [rsp]\n"
    "  mov [rax+8], rcx\n mov [rax+16], rdx\n mov [rax+24], rbx\n mov [rax+40], rbp\n"
    "  mov [rax+48], rsi\n mov [rax+56], rdi\n mov [rax+64], r8\n mov [rax+72], r9\n"
    "  mov [rax+80], r10\n mov [rax+88], r11\n mov [rax+96], r12\n mov [rax+104], r13\n"
    "  mov [rax+112], r14\n mov [rax+120], r15\n"
    "  pushfq\n pop qword ptr [rax+128]\n"
    "  pop qword ptr [rax]\n"
    "  pop rsi\n pop rdi\n pop r15\n pop r14\n pop r13\n pop r12\n pop rbp\n pop rbx\n"
    "  ret\n"
    ".att_syntax prefix\n");

namespace {

struct Form {
  const char* name;
  std::vector<uint8_t> bytes;
  int addr_reg = plat::REG_RDX;  // register holding the operand address (minus disp)
  uint32_t disp = 0;
};

// The snippets: each form's bytes followed by ret, assembled into the test's code.
#define X86DT_SNIPPETS(S)                                                   \
  S(0, "01 0A add [rdx],ecx", ".byte 0x01,0x0A")                            \
  S(1, "00 3A add [rdx],bh", ".byte 0x00,0x3A")                             \
  S(2, "40 00 32 add [rdx],sil", ".byte 0x40,0x00,0x32")                    \
  S(3, "66 09 0A or [rdx],cx", ".byte 0x66,0x09,0x0A")                      \
  S(4, "48 21 0A and [rdx],rcx", ".byte 0x48,0x21,0x0A")                    \
  S(5, "29 0A sub [rdx],ecx", ".byte 0x29,0x0A")                            \
  S(6, "31 0A xor [rdx],ecx", ".byte 0x31,0x0A")                            \
  S(7, "39 0A cmp [rdx],ecx", ".byte 0x39,0x0A")                            \
  S(8, "44 01 02 add [rdx],r8d", ".byte 0x44,0x01,0x02")                    \
  S(9, "03 02 add eax,[rdx]", ".byte 0x03,0x02")                            \
  S(10, "02 22 add ah,[rdx]", ".byte 0x02,0x22")                            \
  S(11, "0B 0A or ecx,[rdx]", ".byte 0x0B,0x0A")                            \
  S(12, "48 23 1A and rbx,[rdx]", ".byte 0x48,0x23,0x1A")                   \
  S(13, "2B 02 sub eax,[rdx]", ".byte 0x2B,0x02")                           \
  S(14, "66 33 02 xor ax,[rdx]", ".byte 0x66,0x33,0x02")                    \
  S(15, "3B 02 cmp eax,[rdx]", ".byte 0x3B,0x02")                           \
  S(16, "3A 02 cmp al,[rdx]", ".byte 0x3A,0x02")                            \
  S(17, "4C 2B 0A sub r9,[rdx]", ".byte 0x4C,0x2B,0x0A")                    \
  S(18, "83 0A 04 or dword [rdx],4", ".byte 0x83,0x0A,0x04")                \
  S(19, "80 3A 00 cmp byte [rdx],0", ".byte 0x80,0x3A,0x00")                \
  S(20, "81 02 add dword [rdx],imm32", ".byte 0x81,0x02,0x78,0x56,0x34,0x12") \
  S(21, "66 81 2A sub word [rdx],imm16", ".byte 0x66,0x81,0x2A,0x34,0x12")  \
  S(22, "48 83 22 F0 and qword [rdx],-16", ".byte 0x48,0x83,0x22,0xF0")     \
  S(23, "48 81 32 xor qword [rdx],imm32", ".byte 0x48,0x81,0x32,0,0,0,0x80") \
  S(24, "83 3A FF cmp dword [rdx],-1", ".byte 0x83,0x3A,0xFF")              \
  S(25, "80 02 7F add byte [rdx],0x7F", ".byte 0x80,0x02,0x7F")             \
  S(26, "85 0A test [rdx],ecx", ".byte 0x85,0x0A")                          \
  S(27, "84 22 test [rdx],ah", ".byte 0x84,0x22")                           \
  S(28, "48 85 02 test [rdx],rax", ".byte 0x48,0x85,0x02")                  \
  S(29, "F6 02 80 test byte [rdx],0x80", ".byte 0xF6,0x02,0x80")            \
  S(30, "F7 02 test dword [rdx],imm32", ".byte 0xF7,0x02,0,0,0,0x80")       \
  S(31, "66 F7 02 test word [rdx],1", ".byte 0x66,0xF7,0x02,0x01,0x00")     \
  S(32, "F7 0A test dword [rdx],1 (/1)", ".byte 0xF7,0x0A,1,0,0,0")         \
  S(33, "89 0A mov [rdx],ecx", ".byte 0x89,0x0A")                           \
  S(34, "88 3A mov [rdx],bh", ".byte 0x88,0x3A")                            \
  S(35, "44 88 02 mov [rdx],r8b", ".byte 0x44,0x88,0x02")                   \
  S(36, "66 89 0A mov [rdx],cx", ".byte 0x66,0x89,0x0A")                    \
  S(37, "48 89 0A mov [rdx],rcx", ".byte 0x48,0x89,0x0A")                   \
  S(38, "8B 02 mov eax,[rdx]", ".byte 0x8B,0x02")                           \
  S(39, "8A 22 mov ah,[rdx]", ".byte 0x8A,0x22")                            \
  S(40, "40 8A 32 mov sil,[rdx]", ".byte 0x40,0x8A,0x32")                   \
  S(41, "66 8B 02 mov ax,[rdx]", ".byte 0x66,0x8B,0x02")                    \
  S(42, "48 8B 02 mov rax,[rdx]", ".byte 0x48,0x8B,0x02")                   \
  S(43, "4C 8B 3A mov r15,[rdx]", ".byte 0x4C,0x8B,0x3A")                   \
  S(44, "C6 02 5A mov byte [rdx],0x5A", ".byte 0xC6,0x02,0x5A")             \
  S(45, "C7 02 mov dword [rdx],imm32", ".byte 0xC7,0x02,0xEF,0xBE,0xAD,0xDE") \
  S(46, "66 C7 02 mov word [rdx],imm16", ".byte 0x66,0xC7,0x02,0x34,0x12")  \
  S(47, "48 C7 02 mov qword [rdx],imm32", ".byte 0x48,0xC7,0x02,0,0,0,0x80") \
  S(48, "0F B6 02 movzx eax,byte", ".byte 0x0F,0xB6,0x02")                  \
  S(49, "0F B7 0A movzx ecx,word", ".byte 0x0F,0xB7,0x0A")                  \
  S(50, "66 0F B6 02 movzx ax,byte", ".byte 0x66,0x0F,0xB6,0x02")           \
  S(51, "48 0F B7 02 movzx rax,word", ".byte 0x48,0x0F,0xB7,0x02")          \
  S(52, "44 0F B6 02 movzx r8d,byte", ".byte 0x44,0x0F,0xB6,0x02")          \
  S(53, "F3 89 0A rep mov [rdx],ecx", ".byte 0xF3,0x89,0x0A")               \
  S(54, "8B 04 22 mov eax,[rdx] (SIB)", ".byte 0x8B,0x04,0x22")                \
  S(55, "F0 83 02 01 lock add dword [rdx],1", ".byte 0xF0,0x83,0x02,0x01")     \
  S(56, "F0 01 0A lock add [rdx],ecx", ".byte 0xF0,0x01,0x0A")                 \
  S(57, "F0 80 2A 03 lock sub byte [rdx],3", ".byte 0xF0,0x80,0x2A,0x03")     \
  S(58, "66 F0 29 0A lock sub [rdx],cx", ".byte 0x66,0xF0,0x29,0x0A")         \
  S(59, "F0 81 22 lock and dword [rdx],imm32", ".byte 0xF0,0x81,0x22,0xF0,0xFF,0x00,0x80") \
  S(60, "F0 20 3A lock and [rdx],bh", ".byte 0xF0,0x20,0x3A")                 \
  S(61, "F0 66 83 0A 40 lock or word [rdx],0x40", ".byte 0xF0,0x66,0x83,0x0A,0x40") \
  S(62, "F0 09 0A lock or [rdx],ecx", ".byte 0xF0,0x09,0x0A")                 \
  S(63, "F0 80 32 81 lock xor byte [rdx],0x81", ".byte 0xF0,0x80,0x32,0x81")  \
  S(64, "F0 66 31 0A lock xor [rdx],cx", ".byte 0xF0,0x66,0x31,0x0A")         \
  S(65, "F0 FF 02 lock inc dword [rdx]", ".byte 0xF0,0xFF,0x02")              \
  S(66, "F0 FE 02 lock inc byte [rdx]", ".byte 0xF0,0xFE,0x02")               \
  S(67, "66 F0 FF 0A lock dec word [rdx]", ".byte 0x66,0xF0,0xFF,0x0A")       \
  S(68, "F0 FF 0A lock dec dword [rdx]", ".byte 0xF0,0xFF,0x0A")              \
  S(69, "FE 0A dec byte [rdx]", ".byte 0xFE,0x0A")                            \
  S(70, "87 0A xchg [rdx],ecx", ".byte 0x87,0x0A")                            \
  S(71, "86 22 xchg [rdx],ah", ".byte 0x86,0x22")                             \
  S(72, "66 87 0A xchg [rdx],cx", ".byte 0x66,0x87,0x0A")                     \
  S(73, "F0 0F B1 0A lock cmpxchg [rdx],ecx", ".byte 0xF0,0x0F,0xB1,0x0A")   \
  S(74, "F0 0F B0 3A lock cmpxchg [rdx],bh", ".byte 0xF0,0x0F,0xB0,0x3A")    \
  S(75, "66 F0 0F B1 0A lock cmpxchg [rdx],cx", ".byte 0x66,0xF0,0x0F,0xB1,0x0A") \
  S(76, "F0 0F C1 0A lock xadd [rdx],ecx", ".byte 0xF0,0x0F,0xC1,0x0A")      \
  S(77, "F0 0F C0 22 lock xadd [rdx],ah", ".byte 0xF0,0x0F,0xC0,0x22")       \
  S(78, "66 F0 0F C1 02 lock xadd [rdx],ax", ".byte 0x66,0xF0,0x0F,0xC1,0x02") \
  S(79, "0F BE 02 movsx eax,byte", ".byte 0x0F,0xBE,0x02")                    \
  S(80, "66 0F BF 0A movsx cx,word", ".byte 0x66,0x0F,0xBF,0x0A")             \
  S(81, "48 0F BF 02 movsx rax,word", ".byte 0x48,0x0F,0xBF,0x02")            \
  S(82, "48 63 0A movsxd rcx,dword", ".byte 0x48,0x63,0x0A")

// Turns a table row into a global label, its bytes and a ret. The row number becomes part of the
// symbol, so it must be unique, and the name is used only by X86DT_ROW.
#define X86DT_ASM(n, name, bytes) ".globl x86dt_snip" #n "\nx86dt_snip" #n ":\n" bytes "\nret\n"
// Raw bytes fix the exact encoding, where an assembler given mnemonics would choose one itself:
// row 54 needs a SIB byte that plain [rdx] does not require, and row 32 uses the /1 form of test.
asm(".text\n" X86DT_SNIPPETS(X86DT_ASM)
    // Address forms with a displacement or a SIB without base (the operand address - disp is in
    // the named register).
    ".globl x86dt_disp8\nx86dt_disp8:\n.byte 0x8B,0x42,0x10\nret\n"                  // mov eax,[rdx+0x10]
    ".globl x86dt_disp32\nx86dt_disp32:\n.byte 0x8B,0x82,0x00,0x01,0,0\nret\n"       // mov eax,[rdx+0x100]
    ".globl x86dt_sibdisp\nx86dt_sibdisp:\n.byte 0x01,0x44,0x22,0x08\nret\n"         // add [rdx+8],eax
    ".globl x86dt_nobase\nx86dt_nobase:\n.byte 0x8B,0x04,0x1D,0,0,0,0\nret\n");     // mov eax,[rbx*1+0]

// C linkage keeps the symbol unmangled, so that it matches the label X86DT_ASM emits for the same
// row.
#define X86DT_DECL(n, name, bytes) extern "C" void x86dt_snip##n();
X86DT_SNIPPETS(X86DT_DECL)
extern "C" void x86dt_disp8();
extern "C" void x86dt_disp32();
extern "C" void x86dt_sibdisp();
extern "C" void x86dt_nobase();

// One runnable form. The tests put the operand's address minus disp into addr_reg, so the
// instruction's own address arithmetic has to add disp back.
struct Snippet {
  const char* name;
  void (*code)();
  // This register differs between the two runs and is left out of the comparison, so a new form
  // must not also use it as a data operand.
  int addr_reg;
  uint32_t disp;
};

// Builds the list from the same table that emitted the code, then appends the address forms, whose
// register or displacement differs from the table's fixed rdx and 0.
std::vector<Snippet> snippets() {
  std::vector<Snippet> s = {
#define X86DT_ROW(n, name, bytes) {name, &x86dt_snip##n, plat::REG_RDX, 0},
      X86DT_SNIPPETS(X86DT_ROW)
  };
  s.push_back({"8B 42 10 mov eax,[rdx+0x10]", &x86dt_disp8, plat::REG_RDX, 0x10});
  s.push_back({"8B 82 mov eax,[rdx+0x100]", &x86dt_disp32, plat::REG_RDX, 0x100});
  // The SIB byte 0x22 names rdx as base and no index, so the decoder has to find the 8-bit
  // displacement after it.
  s.push_back({"01 44 22 08 add [rdx+8],eax", &x86dt_sibdisp, plat::REG_RDX, 8});
  // Here the address comes through the index register: SIB byte 0x1D with mod 0 means rbx * 1 plus
  // a 32-bit displacement and no base, hence REG_RBX.
  s.push_back({"8B 04 1D mov eax,[rbx*1+0]", &x86dt_nobase, plat::REG_RBX, 0});
  return s;
}

// Large enough that the biggest displacement still starts inside the page (0x140 - 0x100 = 0x40),
// and a multiple of 8, so no operand is misaligned.
constexpr uint32_t kOperand = 0x140;  // operand offset inside the page
// CF 0x1, PF 0x4, AF 0x10, ZF 0x40, SF 0x80 and OF 0x800. AF is compared as well, although the
// architecture leaves it undefined after and, or, xor and test, so the decoder must give what the
// host processor really leaves.
constexpr uint64_t kArithFlags = 0x8D5;

// Plain memory standing behind the trapped page, with a count of the callbacks that reached it.
struct BackedDevice {
  alignas(8) uint8_t bytes[0x1000];
  int accesses = 0;
};

// Copies size bytes into the low end of a zeroed word, so narrow reads come back zero-extended: a
// byte 0x80 returns 0x00000080. The size may be at most 4, the width of v, so a 64-bit operand
// needs more than one call.
uint32_t dev_read(void* ctx, uint32_t off, int size) {
  auto* d = static_cast<BackedDevice*>(ctx);
  ++d->accesses;
  uint32_t v = 0;
  std::memcpy(&v, d->bytes + off, static_cast<size_t>(size));
  return v;
}
// Stores the low size bytes of v and leaves the neighbouring bytes alone; as with dev_read, size
// may be at most 4.
void dev_write(void* ctx, uint32_t off, uint32_t v, int size) {
  auto* d = static_cast<BackedDevice*>(ctx);
  ++d->accesses;
  std::memcpy(d->bytes + off, &v, static_cast<size_t>(size));
}

// Guest address of the page the fixture claims; device offsets are counted from here.
constexpr uint32_t kPage = OHCI1_BASE;

// The trap's handler for the page. It ignores the host address and the access direction, since the
// decoder works from the registers and the instruction bytes. A fault at kPage + 0x140 reaches the
// device as offset 0x140, and the decoder's refusal is passed on as false.
bool backed_device(plat::TrapRegisters& regs, uintptr_t, uint32_t guest, bool, void* ctx) {
  const TrapAccessOps ops{&dev_read, &dev_write, ctx};
  return decode_trapped_access(regs, guest - kPage, ops);
}

class X86DecodeTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The address of dev is registered as the handler's context, so the member has to stay in
    // place while faults on this page can arrive.
    ASSERT_TRUE(mmio_claim_range(kPage, kPage + 0xFFF, &backed_device, &dev, "decoder test page"));
    // With no access allowed, a load or store on the page faults instead of reaching memory, and
    // that fault is what starts the decoder.
    ASSERT_TRUE(plat::protect(g2h(kPage), 0x1000, plat::Prot::None));
    ASSERT_TRUE(mmio_trap_install());
  }
  // Undoes SetUp in reverse: the trap goes first, then the page becomes ordinary memory again
  // before the base fixture tears down.
  void TearDown() override {
    plat::fault_trap_remove();
    plat::protect(g2h(kPage), 0x1000, plat::Prot::ReadWrite);
    GuestTest::TearDown();
  }
  BackedDevice dev;
};

// Fills the registers with distinct, repeatable values by wrapping multiplication. Seed 1 gives
// eax 0x7F4A7C15 and ecx 0x804A7DA8, one positive and one negative as signed 32-bit numbers.
InsnContext seeded(uint64_t seed, uint64_t flags) {
  InsnContext c{};
  for (int i = 0; i < 16; ++i) c.gpr[i] = seed * (0x9E3779B97F4A7C15ull + static_cast<uint64_t>(i) * 0x1000193);
  // x86dt_run skips this slot, so it stays 0 in both records and the register comparison holds for
  // it.
  c.gpr[plat::REG_RSP] = 0;
  // Bit 1 of the flags register always reads as 1 and bit 9 is the interrupt flag; the caller's
  // arithmetic flags are added to these.
  c.flags = 0x202 | flags;
  return c;
}

// Runs each snippet twice from the same state, once on an ordinary buffer and once on the trapped
// page, and takes the processor's result as the expected one. No expected values are written down,
// so a new table row is covered without further work.
TEST_F(X86DecodeTest, EveryFormMatchesTheProcessorOnPlainMemory) {
  // Operand values that reach carries, signed overflow, zero and sign results.
  const uint64_t operands[] = {0, 0x000000007FFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x8000000080008080ull,
                               0x0000000100000001ull};
  const uint64_t seeds[] = {1, 0x5A5A5A5A5A5A5A5Aull, 0xFFFFFFFF00000001ull};
  alignas(8) static uint8_t plain[0x1000];
  for (const Snippet& s : snippets()) {
    for (uint64_t operand : operands) {
      for (uint64_t seed : seeds) {
        // Starting with the arithmetic flags all clear and then all set shows whether forms that
        // must keep them do so: mov and xchg keep them all, inc and dec keep CF.
        for (uint64_t flags : {uint64_t{0}, kArithFlags}) {
          SCOPED_TRACE(::testing::Message() << s.name << " operand " << std::hex << operand << " seed " << seed
                                            << " flags " << flags);
          // The fill surrounds the operand with a known pattern, so the page comparison at the end
          // also catches a write that lands beside it or is too wide.
          std::memset(plain, 0xA5, sizeof plain);
          // All 8 bytes are planted whatever the form's width, and narrower forms see the low
          // part: 0x8000000080008080 reads as byte 0x80, word 0x8080 and dword 0x80008080, each
          // with its sign bit set.
          std::memcpy(plain + kOperand, &operand, 8);
          std::memcpy(dev.bytes, plain, sizeof plain);

          InsnContext cpu = seeded(seed, flags);
          cpu.code = reinterpret_cast<uint64_t>(s.code);
          // Copied before the address register is set, so the two runs differ in that one register
          // alone.
          InsnContext trapped = cpu;
          // For disp 0x10 the register holds plain + 0x130, and the instruction adds 0x10 to
          // arrive at plain + 0x140.
          cpu.gpr[s.addr_reg] = reinterpret_cast<uint64_t>(plain + kOperand) - s.disp;
          trapped.gpr[s.addr_reg] = reinterpret_cast<uint64_t>(g2h(kPage + kOperand)) - s.disp;

          x86dt_run(&cpu);
          // Only growth of the count is checked, because the number of callbacks depends on the
          // form: a plain mov needs just a read or a write, while add to memory needs both.
          const int before = dev.accesses;
          x86dt_run(&trapped);
          EXPECT_GT(dev.accesses, before);  // it did go through the trap

          for (int r = 0; r < 16; ++r) {
            if (r == s.addr_reg) continue;
            EXPECT_EQ(trapped.gpr[r], cpu.gpr[r]) << "register " << r;
          }
          // Masked because pushfq also returns bits outside the arithmetic flags.
          EXPECT_EQ(trapped.flags & kArithFlags, cpu.flags & kArithFlags);
          EXPECT_EQ(std::memcmp(dev.bytes, plain, sizeof plain), 0);
        }
      }
    }
  }
}

// Compares the two runs as the table test does, but prepares rax so that the exchange succeeds.
TEST_F(X86DecodeTest, CmpxchgStoresWhenTheAccumulatorMatchesTheRegister) {
  // The table's registers never equal the operand, so there every CMPXCHG fails; here the
  // accumulator holds the operand's value and the source register goes to memory.
  alignas(8) static uint8_t plain[0x1000];
  // Picked by row number, so renumbering the table means changing these symbols as well.
  const std::pair<void (*)(), const char*> forms[] = {
      {&x86dt_snip73, "dword"}, {&x86dt_snip74, "byte"}, {&x86dt_snip75, "word"}};
  for (const auto& [code, name] : forms) {
    for (uint64_t operand : {0x12345678ull, 0xFFFF8081ull}) {
      SCOPED_TRACE(::testing::Message() << name << " operand " << std::hex << operand);
      std::memset(plain, 0xA5, sizeof plain);
      std::memcpy(plain + kOperand, &operand, 8);
      std::memcpy(dev.bytes, plain, sizeof plain);
      // Seed 7 makes the source registers differ from both operands: ecx is 0x82096F98, cx 0x6F98
      // and bh 0x85. Were one equal, the check that memory changed would fail.
      InsnContext cpu = seeded(7, 0);
      // The low 32 bits equal the operand, so al, ax and eax all match at their own width. The
      // upper bits are not zero, so a needless write to eax, which clears the upper half of rax,
      // would show in the comparison.
      cpu.gpr[plat::REG_RAX] = 0xABCDEF0000000000ull | operand;
      cpu.code = reinterpret_cast<uint64_t>(code);
      InsnContext trapped = cpu;
      cpu.gpr[plat::REG_RDX] = reinterpret_cast<uint64_t>(plain + kOperand);
      trapped.gpr[plat::REG_RDX] = reinterpret_cast<uint64_t>(g2h(kPage + kOperand));
      x86dt_run(&cpu);
      x86dt_run(&trapped);
      EXPECT_TRUE(cpu.flags & 0x40);  // ZF: it matched
      EXPECT_NE(std::memcmp(plain + kOperand, &operand, 8), 0);  // and stored the register
      for (int r = 0; r < 16; ++r)
        if (r != plat::REG_RDX) EXPECT_EQ(trapped.gpr[r], cpu.gpr[r]) << "register " << r;
      EXPECT_EQ(trapped.flags & kArithFlags, cpu.flags & kArithFlags);
      EXPECT_EQ(std::memcmp(dev.bytes, plain, sizeof plain), 0);
    }
  }
}

// Calls the decoder directly, without a fault, so the instruction bytes are only read as data and
// need not be executable.
TEST_F(X86DecodeTest, UnknownFormsChangeNothing) {
  // adc [rdx],ecx; sbb eax,[rdx]; 83 /2 (adc imm); call [rdx] (FF /2); C7 /1; F7 /2 (not);
  // mov with a register operand (mod 3); lock cmpxchg8b [rdx]; a run of prefixes with no opcode.
  const std::vector<std::vector<uint8_t>> forms = {
      {0x11, 0x0A}, {0x1B, 0x02}, {0x83, 0x12, 0x01}, {0xFF, 0x12}, {0xC7, 0x0A, 1, 0, 0, 0}, {0xF7, 0x12},
      {0x8B, 0xC2}, {0xF0, 0x0F, 0xC7, 0x0A}, std::vector<uint8_t>(16, 0x66)};
  for (const auto& bytes : forms) {
    std::vector<uint8_t> code = bytes;
    // Pads with nops so that reading on past a short form stays inside the buffer. The run of
    // sixteen prefixes is already longer than the 15 bytes an x86 instruction may have.
    code.resize(32, 0x90);
    plat::TrapRegisters regs{};
    // Gives each register its own repeated digit (register 2 holds 0x2222222222222222), so a
    // changed or swapped register is noticed.
    for (int i = 0; i < 16; ++i) regs.gpr[i] = 0x1111111111111111ull * static_cast<uint64_t>(i);
    regs.rip = reinterpret_cast<uint64_t>(code.data());
    regs.eflags = 0x246;
    const plat::TrapRegisters before = regs;
    dev.accesses = 0;
    const TrapAccessOps ops{&dev_read, &dev_write, &dev};
    EXPECT_FALSE(decode_trapped_access(regs, kOperand, ops)) << std::hex << int(bytes[0]);
    // The whole record is compared, rip included: a refused instruction must not be stepped over.
    EXPECT_EQ(std::memcmp(&regs, &before, sizeof regs), 0);
    EXPECT_EQ(dev.accesses, 0);
  }
  char text[64];
  const uint8_t adc[] = {0x11, 0x0A, 0x90};
  // Three bytes need 8 characters and the terminator: two upper-case hex digits each, a single
  // space between them and none at the end.
  format_code_bytes(adc, 3, text, sizeof text);
  EXPECT_STREQ(text, "11 0A 90");
}

}  // namespace
