// Support routines of the generated code for the guest's x87 arithmetic: the numeric type that
// game code writes its formulas in, computed on the host's own x87 under the guest control word;
// rounding of double results to single precision; the fsin/fcos/fptan range rule and the
// software argument reduction; compare flags and parity.
#pragma once
#include <cmath>
#include <cstdint>

#include "runtime/guest_cpu.h"

// ---------------------------------------------------------------- the host x87 under the guest control word
//
// Guest x87 arithmetic runs on the host's x87 (x86-64 with GCC or mingw-w64: `long double` is the
// same 80-bit type), whose precision and rounding fields are set from the guest control word of
// the calling thread, so that every result is rounded once, with the x87's exponent range and NaN
// rules, as the console rounds it. Host code is unaffected: x86-64 code computes in SSE, and the
// few host library routines that compute on the x87 run inside X87HostExtended.
//
// Each operation compares the guest control word with the one whose setting this thread last
// loaded (a thread-local copy; reading the x87's own word costs far more) and loads the setting
// when they differ, so no guest thread start, control-word setter or foreign thread can leave a
// stale setting. The compare and the load are inline and free of calls, so that values the
// compiler keeps in x87 registers stay there, and the compiler shares one compare among the
// operations of a formula.

// The guest's precision and rounding fields with every exception masked: the host never traps.
constexpr uint16_t x87_host_control_word(uint16_t guest_cw) {
  return static_cast<uint16_t>((guest_cw & 0x0F00u) | 0x007Fu);
}
// Extended precision, to nearest, exceptions masked: what host library code expects.
constexpr uint16_t X87_HOST_CW_EXTENDED = 0x037F;
// Marks a host word loaded for something other than a guest word in the record below.
constexpr uint32_t X87_HOST_CW_OTHER = 0x10000;

// The guest control word whose setting this thread's x87 holds, or X87_HOST_CW_OTHER with the
// host word loaded for other code (the initial value: the setting is unknown).
extern constinit thread_local uint32_t t_x87_loaded_cw;

// Orders the loads of the control word against the arithmetic: each load writes it and each
// instruction reads it (in the asm operand lists only: no instruction touches it), so the
// compiler moves no arithmetic across a change of precision.
extern char g_x87_order;

inline void x87_host_fldcw(uint16_t host_word) {
  asm volatile("fldcw %1" : "+m"(g_x87_order) : "m"(host_word));
}

// Loads a host control word for code other than guest arithmetic (host library code, a test's
// reference arithmetic); the next guest operation loads the guest's setting again.
inline void x87_host_load_control_word(uint16_t host_word) {
  t_x87_loaded_cw = X87_HOST_CW_OTHER | host_word;
  x87_host_fldcw(host_word);
}

// The calling thread's guest control word, without creating its register block (a thread that
// has none runs under the template word).
inline uint16_t x87_guest_control_word() {
  const GuestCpuBlock* cpu = t_guest_cpu;
  return cpu ? cpu->regs.fpu_cw : GUEST_FPU_CW_TEMPLATE;
}

// Makes the host x87 follow `guest_cw`.
inline void x87_host_sync(uint16_t guest_cw) {
  if (__builtin_expect(guest_cw != t_x87_loaded_cw, 0)) {
    t_x87_loaded_cw = guest_cw;
    x87_host_fldcw(x87_host_control_word(guest_cw));
  }
}
inline void x87_host_sync() { x87_host_sync(x87_guest_control_word()); }

// Runs host library code that computes on the x87 (the mingw-w64 runtime's sin, asin, pow ...)
// at extended precision, as it expects.
class X87HostExtended {
 public:
  X87HostExtended() {
    if (t_x87_loaded_cw != (X87_HOST_CW_OTHER | X87_HOST_CW_EXTENDED)) x87_host_load_control_word(X87_HOST_CW_EXTENDED);
  }
  X87HostExtended(const X87HostExtended&) = delete;
  X87HostExtended& operator=(const X87HostExtended&) = delete;
};

// One x87 instruction with a as its destination, rounded per the guest control word: a op b.
// Sum and product pop their other operand (ST(1) = a, ST(0) = b; faddp and fmulp write ST(1),
// the same in every assembler syntax); difference and quotient use the forms whose destination
// is ST(0) = a (no operand-order quirk of the assembler's ST(i)-destination forms applies) and
// leave b to the compiler. The statements are not volatile, so the compiler may share or drop
// them like any arithmetic (but never fold them: constant folding would ignore the precision
// field).
#define X87_HOST_BINARY(NAME, ASM_BODY)                                               \
  inline long double NAME(long double a, long double b, uint16_t guest_cw) {         \
    x87_host_sync(guest_cw);                                                         \
    long double r;                                                                   \
    ASM_BODY;                                                                        \
    return r;                                                                        \
  }                                                                                  \
  inline long double NAME(long double a, long double b) { return NAME(a, b, x87_guest_control_word()); }
X87_HOST_BINARY(x87_fadd, asm("faddp" : "=t"(r) : "0"(b), "u"(a), "m"(g_x87_order) : "st(1)"))
X87_HOST_BINARY(x87_fmul, asm("fmulp" : "=t"(r) : "0"(b), "u"(a), "m"(g_x87_order) : "st(1)"))
X87_HOST_BINARY(x87_fsub, asm("fsub %%st(1), %%st" : "=t"(r) : "0"(a), "u"(b), "m"(g_x87_order)))
X87_HOST_BINARY(x87_fdiv, asm("fdiv %%st(1), %%st" : "=t"(r) : "0"(a), "u"(b), "m"(g_x87_order)))
#undef X87_HOST_BINARY

// fsqrt: rounded per the guest control word; a negative operand gives the default NaN.
inline long double x87_fsqrt(long double x, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  long double r;
  asm("fsqrt" : "=t"(r) : "0"(x), "m"(g_x87_order));
  return r;
}

// a * b = hi + lo exactly (Dekker's product; no fused multiply-add: the build forbids contraction).
inline void two_product(double a, double b, double* hi, double* lo) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  const double ca = SPLIT * a;
  const double a1 = ca - (ca - a);
  const double a2 = a - a1;
  const double cb = SPLIT * b;
  const double b1 = cb - (cb - b);
  const double b2 = b - b1;
  *hi = a * b;
  *lo = ((a1 * b1 - *hi) + a1 * b2 + a2 * b1) + a2 * b2;
}

// Rounds a double to a 24-bit significand, to nearest with ties to even. Zeros, infinities and
// NaNs pass through; a finite value outside the float range keeps its exponent (only the
// significand is rounded), as the x87 does with its wider exponent.
double round_to_single(double x);

// Applies round_to_single when the control word selects single precision, else returns x.
inline double x87_round(const GuestRegisters& r, double x) {
  return x87_single_precision(r) ? round_to_single(x) : x;
}

// Range rule of fsin, fcos and fptan: for a finite operand with |x| >= 2^63 sets C2 in the guest
// status word and returns 0 (the instruction leaves its operand unchanged); otherwise clears C2
// and returns 1.
inline int trig_range_check(GuestRegisters& r, long double x) {
  // One compare on the common path: a NaN fails it, and an infinity passes it only to fail the
  // second.
  if (__builtin_expect(std::fabs(x) >= 0x1p63L, 0) && std::isfinite(x)) {
    r.fpu_sw = static_cast<uint16_t>(r.fpu_sw | X87_C2);
    return 0;
  }
  r.fpu_sw = static_cast<uint16_t>(r.fpu_sw & ~X87_C2);
  return 1;
}
int trig_range_check(long double x);  // on the calling thread's registers

// 1 when x is finite and |x| > pi/4: the x87's own argument reduction then differs from a
// reduction by the true pi, and a double computation needs the *_x87_pi routines.
int needs_x87_pi_reduction(double x);

// K = (pi - pi66) / pi66, where pi66 is the x87's internal 66-bit pi.
constexpr double X87_PI66_K = 1.2874146789751208e-21;

// Sine, cosine and tangent of x * (1 + K) in double arithmetic: what the x87 returns for large
// angles, to within an ulp of a double. A non-finite operand gives NaN.
double sin_x87_pi(double x);
double cos_x87_pi(double x);
void sincos_x87_pi(double x, double* s, double* c);
double tan_x87_pi(double x);

// The guest instructions on ST(0), performed by the host's same instructions: the guest status
// word's C2 follows the range rule (out of range, the operand comes back unchanged), a NaN
// operand passes through (quietened), an infinity gives the default NaN. fsin, fcos, fptan and
// fpatan ignore the precision field. x87_fptan returns the tangent; the caller then pushes 1.0,
// except when the operand was out of range (C2 set): the x87 pushes nothing then.
long double x87_fsin(GuestRegisters& r, long double x);
long double x87_fcos(GuestRegisters& r, long double x);
long double x87_fptan(GuestRegisters& r, long double x);
// fsincos: *s and *c receive sine and cosine (both x when out of range). Inline, so that both
// results stay in x87 registers. The range rule is applied to the operand before the instruction
// (the host's fsincos follows the same rule, so its C2 would say the same): reading the host's
// status word after it would wait for the instruction to finish, which costs more than the
// compare that runs beside it.
inline void x87_fsincos(GuestRegisters& r, long double x, long double* s, long double* c) {
  x87_host_sync(r.fpu_cw);  // the precision field does not apply; the rounding field does
  if (__builtin_expect(!trig_range_check(r, x), 0)) {
    *s = *c = x;
    return;
  }
  long double sv, cv;
  asm("fsincos" : "=t"(cv), "=u"(sv) : "0"(x), "m"(g_x87_order));
  *s = sv;
  *c = cv;
}
// fsqrt under the control word of r.
long double x87_fsqrt(GuestRegisters& r, long double x);
// fpatan: atan(y / x) in the quadrant of (x, y), with ST(1) as y and ST(0) as x.
long double x87_fpatan(long double st1_y, long double st0_x);

// Condition bits of an x87 compare of a with b: C0 for less, C3 for equal, C0|C2|C3 unordered.
uint16_t x87_compare_flags(long double a, long double b);
// fcom/fucom: replaces C0, C1 (cleared), C2, C3 of the guest status word.
void x87_fcom(GuestRegisters& r, long double st0, long double src);
// fcomi/fucomi: sets ZF, PF, CF in guest eflags (CF less, ZF equal, all three unordered) and
// clears OF, SF, AF.
void x87_fcomi(GuestRegisters& r, long double st0, long double src);

// Parity flag of the low byte of v: 1 when it has an even number of set bits.
inline uint32_t parity8(uint32_t v) {
  v &= 0xFF;
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return (~v) & 1u;
}

// The numeric type game code writes its formulas in: an x87 register value (80 bits) whose
// arithmetic is the host's x87 under the calling thread's guest control word, so each result is
// rounded once, as the console's x87 rounds each intermediate. Loads from float and double are
// exact (a signalling NaN comes back quiet, as from fld); converting to float rounds as a store
// to a float field.
struct F87 {
  long double v = 0.0L;

  constexpr F87() = default;
  constexpr F87(long double d) : v(d) {}  // NOLINT: implicit, like an x87 load
  constexpr F87(double d) : v(d) {}       // NOLINT
  constexpr F87(float f) : v(f) {}        // NOLINT
  constexpr F87(int i) : v(i) {}          // NOLINT
  explicit operator float() const { return static_cast<float>(v); }
  explicit operator double() const { return static_cast<double>(v); }
  float to_float() const { return static_cast<float>(v); }

  // d rounded per the guest control word (fmul by 1: exact but for the rounding; -0 and NaNs
  // keep their sign).
  static F87 rounded(long double d) { return F87(x87_fmul(d, 1.0L)); }

  friend F87 operator+(F87 a, F87 b) { return F87(x87_fadd(a.v, b.v)); }
  friend F87 operator-(F87 a, F87 b) { return F87(x87_fsub(a.v, b.v)); }
  friend F87 operator*(F87 a, F87 b) { return F87(x87_fmul(a.v, b.v)); }
  friend F87 operator/(F87 a, F87 b) { return F87(x87_fdiv(a.v, b.v)); }
  F87 operator-() const { return F87(-v); }  // fchs is exact
  F87& operator+=(F87 b) { return *this = *this + b; }
  F87& operator-=(F87 b) { return *this = *this - b; }
  F87& operator*=(F87 b) { return *this = *this * b; }
  F87& operator/=(F87 b) { return *this = *this / b; }

  friend bool operator<(F87 a, F87 b) { return a.v < b.v; }
  friend bool operator>(F87 a, F87 b) { return a.v > b.v; }
  friend bool operator<=(F87 a, F87 b) { return a.v <= b.v; }
  friend bool operator>=(F87 a, F87 b) { return a.v >= b.v; }
  friend bool operator==(F87 a, F87 b) { return a.v == b.v; }
  friend bool operator!=(F87 a, F87 b) { return a.v != b.v; }
};

// The numeric type with the guest control word that its formula runs under, read once: for the
// formulas of a routine in which nothing changes the word, so that one read of the guest registers
// serves every operation (F87's operators read them for each operation, and the compiler cannot
// share those reads across the code that loads a new setting). The same rounding as F87; a result
// carries its left operand's word. Best as temporaries within one expression: GCC keeps named
// records holding a long double in memory.
struct F87Cw {
  long double v;
  uint16_t cw;

  F87Cw(F87 x, uint16_t guest_cw) : v(x.v), cw(guest_cw) {}
  float to_float() const { return static_cast<float>(v); }
  F87 f87() const { return F87(v); }

  friend F87Cw operator+(F87Cw a, F87Cw b) { return F87Cw(x87_fadd(a.v, b.v, a.cw), a.cw); }
  friend F87Cw operator-(F87Cw a, F87Cw b) { return F87Cw(x87_fsub(a.v, b.v, a.cw), a.cw); }
  friend F87Cw operator*(F87Cw a, F87Cw b) { return F87Cw(x87_fmul(a.v, b.v, a.cw), a.cw); }
  friend F87Cw operator/(F87Cw a, F87Cw b) { return F87Cw(x87_fdiv(a.v, b.v, a.cw), a.cw); }
  F87Cw operator-() const { return F87Cw(-v, cw); }  // fchs is exact
};

// Guest fsqrt, fsin, fcos, fptan, fpatan and fabs on the numeric type (calling thread's registers).
inline F87 sqrt87(F87 x) { return F87(x87_fsqrt(x.v, x87_guest_control_word())); }
inline F87Cw sqrt87(F87Cw x) { return F87Cw(x87_fsqrt(x.v, x.cw), x.cw); }
F87 sin87(F87 x);
F87 cos87(F87 x);
// Sine and cosine by one fsincos: the same bits and the same C2 as sin87 and cos87 of x (the
// host's fsincos reduces and evaluates as its fsin and fcos do), at about the cost of one of them.
inline void sincos87(F87 x, F87* s, F87* c) { x87_fsincos(guest_regs(), x.v, &s->v, &c->v); }
F87 tan87(F87 x);
F87 atan2_87(F87 y, F87 x);
inline F87 abs87(F87 x) { return F87(std::fabs(x.v)); }  // clears the sign bit, of -0 and NaN too
