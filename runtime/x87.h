// Support routines of the generated code for the guest's x87 arithmetic: rounding of results to
// single precision, the fsin/fcos/fptan range rule and argument reduction, compare flags, parity,
// and the numeric type that game code writes its formulas in.
#pragma once
#include <cmath>
#include <cstdint>

#include "runtime/guest_cpu.h"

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

// Rounds an x87 result held as a double to a 24-bit significand, to nearest with ties to even.
// Zeros, infinities and NaNs pass through; a finite value outside the float range keeps its
// exponent (only the significand is rounded), as the x87 does with its wider exponent.
double round_to_single(double x);

// Applies round_to_single when the control word selects single precision, else returns x.
inline double x87_round(const GuestRegisters& r, double x) {
  return x87_single_precision(r) ? round_to_single(x) : x;
}

// Range rule of fsin, fcos and fptan: for a finite operand with |x| >= 2^63 sets C2 in the guest
// status word and returns 0 (the instruction leaves its operand unchanged); otherwise clears C2
// and returns 1.
int trig_range_check(GuestRegisters& r, double x);
int trig_range_check(double x);  // on the calling thread's registers

// 1 when x is finite and |x| > pi/4: the x87's own argument reduction then differs from the
// host's, and the *_x87_pi routines must be used.
int needs_x87_pi_reduction(double x);

// K = (pi - pi66) / pi66, where pi66 is the x87's internal 66-bit pi.
constexpr double X87_PI66_K = 1.2874146789751208e-21;

// Sine, cosine and tangent of x * (1 + K): what the x87 returns for large angles. A non-finite
// operand gives NaN.
double sin_x87_pi(double x);
double cos_x87_pi(double x);
void sincos_x87_pi(double x, double* s, double* c);
double tan_x87_pi(double x);

// The guest instructions as the generated code performs them on ST(0): the range rule first
// (out of range: the operand comes back unchanged), then the host routine for |x| <= pi/4 and
// the *_x87_pi routine above it. x87_fptan returns the tangent; the caller then pushes 1.0, except
// when the operand was out of range (C2 set): the x87 pushes nothing then.
double x87_fsin(GuestRegisters& r, double x);
double x87_fcos(GuestRegisters& r, double x);
double x87_fptan(GuestRegisters& r, double x);
// fsincos: *s and *c receive sine and cosine (both x when out of range).
void x87_fsincos(GuestRegisters& r, double x, double* s, double* c);
// fsqrt: the IEEE square root (a negative operand gives NaN); rounded per the control word.
double x87_fsqrt(GuestRegisters& r, double x);
// fpatan: atan2(y, x) with ST(1) as y and ST(0) as x.
double x87_fpatan(double st1_y, double st0_x);

// Condition bits of an x87 compare of a with b: C0 for less, C3 for equal, C0|C2|C3 unordered.
uint16_t x87_compare_flags(double a, double b);
// fcom/fucom: replaces C0, C1 (cleared), C2, C3 of the guest status word.
void x87_fcom(GuestRegisters& r, double st0, double src);
// fcomi/fucomi: sets ZF, PF, CF in guest eflags (CF less, ZF equal, all three unordered) and
// clears OF, SF, AF.
void x87_fcomi(GuestRegisters& r, double st0, double src);

// Parity flag of the low byte of v: 1 when it has an even number of set bits.
inline uint32_t parity8(uint32_t v) {
  v &= 0xFF;
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return (~v) & 1u;
}

// The numeric type game code writes its formulas in: a double whose arithmetic rounds every
// result per the calling thread's guest control word (round_to_single under single precision),
// as the x87 rounds each intermediate. Converting to float rounds as a store to a float field.
struct F87 {
  double v = 0.0;

  constexpr F87() = default;
  constexpr F87(double d) : v(d) {}  // NOLINT: implicit, like an x87 load
  constexpr F87(float f) : v(f) {}   // NOLINT
  constexpr F87(int i) : v(i) {}     // NOLINT
  explicit operator float() const { return static_cast<float>(v); }
  explicit operator double() const { return v; }
  float to_float() const { return static_cast<float>(v); }

  static F87 rounded(double d) { return F87(x87_round(guest_regs(), d)); }

  friend F87 operator+(F87 a, F87 b) { return rounded(a.v + b.v); }
  friend F87 operator-(F87 a, F87 b) { return rounded(a.v - b.v); }
  friend F87 operator*(F87 a, F87 b) { return rounded(a.v * b.v); }
  friend F87 operator/(F87 a, F87 b) { return rounded(a.v / b.v); }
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

// Guest fsqrt, fsin, fcos, fptan, fpatan and fabs on the numeric type (calling thread's registers).
F87 sqrt87(F87 x);
F87 sin87(F87 x);
F87 cos87(F87 x);
F87 tan87(F87 x);
F87 atan2_87(F87 y, F87 x);
inline F87 abs87(F87 x) { return F87(std::fabs(x.v)); }  // clears the sign bit, of -0 and NaN too
