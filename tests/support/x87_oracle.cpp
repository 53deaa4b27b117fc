// Each routine is one asm block from the loads to the stores, so nothing the compiler emits runs
// between the instruction and the fnstsw that reads its status. The blocks leave the register
// stack as they found it; the clobbers keep the compiler from holding values in the registers
// they use.
#include "tests/support/x87_oracle.h"

#include "runtime/x87.h"

namespace x87_oracle {

namespace {

constexpr uint16_t SW_TOP = 0x3800;

uint16_t without_top(uint16_t sw) { return static_cast<uint16_t>(sw & ~SW_TOP); }

}  // namespace

uint16_t read_control_word() {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

// Through the runtime, so that its record of the loaded word stays true.
void write_control_word(uint16_t cw) { x87_host_load_control_word(cw); }

X87ControlScope::X87ControlScope(uint16_t cw) : saved_(read_control_word()) { write_control_word(cw); }

X87ControlScope::~X87ControlScope() { write_control_word(saved_); }

// ST(0) = a, ST(1) = b, then `op %st(1), %st` (destination ST(0), so no operand-order quirk of
// the AT&T forms with an ST(i) destination applies): ST(0) = a op b.
#define X87_ORACLE_BINARY(NAME, INSN)                                       \
  Result NAME(long double a, long double b) {                               \
    Result r;                                                               \
    asm volatile(                                                           \
        "fldt %[b]\n\t"                                                     \
        "fldt %[a]\n\t"                                                     \
        "fnclex\n\t" INSN " %%st(1), %%st\n\t"                              \
        "fnstsw %[sw]\n\t"                                                  \
        "fstpt %[res]\n\t"                                                  \
        "fstp %%st(0)"                                                      \
        : [res] "=m"(r.value), [sw] "=m"(r.sw)                              \
        : [a] "m"(a), [b] "m"(b)                                            \
        : "st", "st(1)");                                                   \
    r.sw = without_top(r.sw);                                               \
    return r;                                                               \
  }

X87_ORACLE_BINARY(fadd, "fadd")
X87_ORACLE_BINARY(fsub, "fsub")
X87_ORACLE_BINARY(fmul, "fmul")
X87_ORACLE_BINARY(fdiv, "fdiv")

#undef X87_ORACLE_BINARY

// One-operand instructions that replace ST(0).
#define X87_ORACLE_UNARY(NAME, INSN)                                        \
  Result NAME(long double x) {                                              \
    Result r;                                                               \
    asm volatile(                                                           \
        "fldt %[x]\n\t"                                                     \
        "fnclex\n\t" INSN "\n\t"                                            \
        "fnstsw %[sw]\n\t"                                                  \
        "fstpt %[res]"                                                      \
        : [res] "=m"(r.value), [sw] "=m"(r.sw)                              \
        : [x] "m"(x)                                                        \
        : "st");                                                            \
    r.sw = without_top(r.sw);                                               \
    return r;                                                               \
  }

X87_ORACLE_UNARY(fsqrt, "fsqrt")
X87_ORACLE_UNARY(fsin, "fsin")
X87_ORACLE_UNARY(fcos, "fcos")

#undef X87_ORACLE_UNARY

// fptan and fsincos push a second value only when the operand was in range (C2 clear); the
// stack is read back per C2.
TanResult fptan(long double x) {
  TanResult r;
  asm volatile(
      "fldt %[x]\n\t"
      "fnclex\n\t"
      "fptan\n\t"
      "fnstsw %[sw]\n\t"
      "testw $0x400, %[sw]\n\t"
      "jnz 1f\n\t"
      "fstpt %[one]\n\t"
      "fstpt %[res]\n\t"
      "jmp 2f\n"
      "1:\n\t"
      "fld %%st(0)\n\t"
      "fstpt %[one]\n\t"
      "fstpt %[res]\n"
      "2:"
      : [res] "=m"(r.value), [one] "=m"(r.one), [sw] "=m"(r.sw)
      : [x] "m"(x)
      : "st", "st(1)", "cc");
  r.sw = without_top(r.sw);
  return r;
}

SinCosResult fsincos(long double x) {
  SinCosResult r;
  asm volatile(
      "fldt %[x]\n\t"
      "fnclex\n\t"
      "fsincos\n\t"
      "fnstsw %[sw]\n\t"
      "testw $0x400, %[sw]\n\t"
      "jnz 1f\n\t"
      "fstpt %[c]\n\t"
      "fstpt %[s]\n\t"
      "jmp 2f\n"
      "1:\n\t"
      "fld %%st(0)\n\t"
      "fstpt %[c]\n\t"
      "fstpt %[s]\n"
      "2:"
      : [s] "=m"(r.sin), [c] "=m"(r.cos), [sw] "=m"(r.sw)
      : [x] "m"(x)
      : "st", "st(1)", "cc");
  r.sw = without_top(r.sw);
  return r;
}

Result fpatan(long double y, long double x) {
  Result r;
  asm volatile(
      "fldt %[y]\n\t"
      "fldt %[x]\n\t"
      "fnclex\n\t"
      "fpatan\n\t"
      "fnstsw %[sw]\n\t"
      "fstpt %[res]"
      : [res] "=m"(r.value), [sw] "=m"(r.sw)
      : [y] "m"(y), [x] "m"(x)
      : "st", "st(1)");
  r.sw = without_top(r.sw);
  return r;
}

uint16_t fcom_status(long double a, long double b) {
  uint16_t sw;
  asm volatile(
      "fldt %[b]\n\t"
      "fldt %[a]\n\t"
      "fnclex\n\t"
      "fucom %%st(1)\n\t"
      "fnstsw %[sw]\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [sw] "=m"(sw)
      : [a] "m"(a), [b] "m"(b)
      : "st", "st(1)");
  return without_top(sw);
}

uint32_t fcomi_eflags(long double a, long double b) {
  uint8_t low;  // SF ZF 0 AF 0 PF 1 CF, as lahf reads them
  uint8_t of;
  asm volatile(
      "fldt %[b]\n\t"
      "fldt %[a]\n\t"
      // OF from a signed overflow of 0x7F + 1, then SF, ZF, AF, PF and CF from sahf.
      "movb $0x7F, %%al\n\t"
      "addb $1, %%al\n\t"
      "movb $0xFF, %%ah\n\t"
      "sahf\n\t"
      "fucomi %%st(1), %%st\n\t"
      "lahf\n\t"
      "seto %[of]\n\t"
      "movb %%ah, %[low]\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [low] "=m"(low), [of] "=m"(of)
      : [a] "m"(a), [b] "m"(b)
      : "st", "st(1)", "rax", "cc");
  constexpr uint32_t lahf_bits = 0xD5;  // SF, ZF, AF, PF, CF
  return (low & lahf_bits) | (of ? 0x0800u : 0u);
}

}  // namespace x87_oracle
