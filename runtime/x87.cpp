// Support routines of the generated code for the guest's x87 arithmetic. The guest instructions
// run on the host's own x87 (runtime/x87.h); the double routines below (argument reduction by
// the x87's pi in double arithmetic) serve code that needs a double result.
#include "runtime/x87.h"

#include <bit>
#include <cmath>
#include <cstdint>

constinit thread_local uint32_t t_x87_loaded_cw = X87_HOST_CW_OTHER;
char g_x87_order = 0;

namespace {

constexpr uint64_t SIGN_BIT = 0x8000000000000000ull;
constexpr uint64_t EXP_MASK = 0x7FF0000000000000ull;
// Fraction bits of a double below the 23 that a single-precision significand keeps.
constexpr int DROPPED_BITS = 52 - 23;
constexpr uint32_t EFLAGS_AF = 0x0010;

// Rounds a double that is normal (as a double) to a 24-bit significand, to nearest with ties to
// even. A carry out of the significand moves into the exponent, which is the correct result
// (and gives infinity past the largest double, as the store of such an x87 value would).
double round_normal_to_24_bits(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t lsb = (bits >> DROPPED_BITS) & 1u;
  bits += ((uint64_t{1} << (DROPPED_BITS - 1)) - 1) + lsb;
  bits &= ~((uint64_t{1} << DROPPED_BITS) - 1);
  return std::bit_cast<double>(bits);
}

// ---------------------------------------------------------------- argument reduction by pi66
//
// For an operand beyond pi/4 the x87 reduces by multiples of pi66/2, where pi66 is pi rounded to
// 66 significant bits, and evaluates its polynomial on the exact remainder r = x - q * pi66/2. Its
// result is thus the sine of q * pi/2 + r, which is x * pi / pi66 = x * (1 + K) = x + d with
// d = x * K, up to r * K (a relative 2^-69, below any rounding here).
//
// While the correction is below an eighth of an ulp of the result (d < 2^-56 of it, which needs
// |x| below about 11000), the host's correctly rounded sin(x) and cos(x) plus the first-order terms
// of the addition formula (cos(d) is 1 and sin(d) is d in double) are the closest result. A C
// runtime whose sin and cos are the x87's own instructions already includes d; counted twice, it
// still stays below a quarter ulp.
//
// Elsewhere the remainder by pi66/2 is computed exactly in integers and the host's sin/cos/tan are
// called only on |r| <= pi/4, where every C runtime is accurate; the result is within one ulp
// (tan: two, see tan_reduced). The host's sin(x) is not used there: a correction of a sizeable
// fraction of an ulp added to an already rounded value is off by one ulp as often, and at large x,
// where d reaches 0.012 at 2^63, sin(x) + cos(x) * d cancels next to multiples of pi: the result is
// far smaller than d and the rounding error of sin(x) becomes hundreds of ulps of it.

constexpr double HOST_ARGUMENT_LIMIT = 16384.0;  // no correction is small enough above it
constexpr double SMALL_CORRECTION = 0x1p-56;     // relative to the result: 1/8 to 1/4 of an ulp

bool small_correction(double value, double correction) {
  return std::fabs(correction) <= std::fabs(value) * SMALL_CORRECTION;
}

using u128 = unsigned __int128;
using i128 = __int128;

// pi66 / 2 in units of 2^-65: pi in hexadecimal is 3.243F6A8885A308D3 1319..., and the digit after
// the 66th bit is below one half, so pi66 = 0x3243F6A8885A308D3 * 2^-64.
constexpr u128 PI66_HALF = (u128{0x3} << 64) | 0x243F6A8885A308D3ull;
// The period 2 * pi66 in the same units (below 2^68).
constexpr u128 PI66_TWICE = PI66_HALF * 4;
constexpr double TWO_POW_M65 = 0x1p-65;
constexpr double PI_4 = 0.78539816339744830962;

// x = quadrant * pi66/2 + hi + lo exactly (modulo 2 * pi66), with |hi + lo| <= pi66/4.
struct Reduced {
  int quadrant;
  double hi;
  double lo;
};

// x finite with |x| > pi/4.
Reduced reduce_pi66(double x) {
  // |x| * 2^65 = mant * 2^shift with shift >= 12, reduced modulo 2 * pi66 step by step (t stays
  // below 2^68, so a shift by 60 stays within 128 bits).
  int exp = 0;
  const double frac = std::frexp(std::fabs(x), &exp);  // |x| = frac * 2^exp, frac in [0.5, 1)
  const auto mant = static_cast<uint64_t>(std::ldexp(frac, 53));
  int shift = exp - 53 + 65;
  u128 t = mant;
  while (shift > 0) {
    const int step = shift < 60 ? shift : 60;
    t = (t << step) % PI66_TWICE;
    shift -= step;
  }
  int q = static_cast<int>(t / PI66_HALF);
  i128 rem = static_cast<i128>(t - static_cast<u128>(q) * PI66_HALF);
  if (rem > static_cast<i128>(PI66_HALF / 2)) {
    rem -= static_cast<i128>(PI66_HALF);
    q = (q + 1) & 3;
  }
  // rem has at most 66 significant bits (and is never 0, as pi66/2 is odd in these units and
  // larger than mant): the double nearest to it plus an exact remainder.
  const double hi_units = static_cast<double>(rem);
  const double lo_units = static_cast<double>(rem - static_cast<i128>(hi_units));
  Reduced red{q, hi_units * TWO_POW_M65, lo_units * TWO_POW_M65};
  if (x < 0) {
    red.quadrant = (4 - red.quadrant) & 3;
    red.hi = -red.hi;
    red.lo = -red.lo;
  }
  return red;
}

void sincos_reduced(const Reduced& red, double* s, double* c) {
  const double sh = std::sin(red.hi);
  const double ch = std::cos(red.hi);
  const double s0 = sh + ch * red.lo;
  const double c0 = ch - sh * red.lo;
  switch (red.quadrant) {
    case 0: *s = s0; *c = c0; break;
    case 1: *s = c0; *c = -s0; break;
    case 2: *s = -s0; *c = -c0; break;
    default: *s = -c0; *c = s0; break;
  }
}

// In odd quadrants the result is a reciprocal, which maps the relative error of the host's tan
// onto up to twice as many ulps (where the tangent is just above a power of two).
double tan_reduced(const Reduced& red) {
  // tan(hi + lo) = th + tl with tl = (1 + th^2) * lo.
  const double th = std::tan(red.hi);
  const double tl = (1.0 + th * th) * red.lo;
  if ((red.quadrant & 1) == 0) return th + tl;
  // Odd quadrants: -1 / (th + tl), from q = 1/th and the exact residual 1 - q * th, so that the
  // reciprocal adds no rounding of its own beyond the last one.
  const double q = 1.0 / th;
  double p_hi, p_lo;
  two_product(q, th, &p_hi, &p_lo);
  const double e = ((1.0 - p_hi) - p_lo) - q * tl;  // 1 - q * (th + tl)
  return -(q + q * e);
}

// ---------------------------------------------------------------- the host's trigonometric instructions
//
// For |x| < 2^63 the host's fsin, fcos, fptan and fsincos reduce by the same 66-bit pi and
// return the same 64-bit results as the console's (callers apply the range rule first). The
// precision field does not apply to them; the word is loaded anyway, for the rounding field.

long double host_fsin(long double x, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  long double r;
  asm("fsin" : "=t"(r) : "0"(x), "m"(g_x87_order));
  return r;
}

long double host_fcos(long double x, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  long double r;
  asm("fcos" : "=t"(r) : "0"(x), "m"(g_x87_order));
  return r;
}

// fptan pushes 1.0 above the tangent; it is popped here.
long double host_fptan(long double x, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  long double r;
  asm("fptan\n\tfstp %%st(0)" : "=t"(r) : "0"(x), "m"(g_x87_order));
  return r;
}

}  // namespace

double round_to_single(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t exp = bits & EXP_MASK;
  if (exp == EXP_MASK || (bits & ~SIGN_BIT) == 0) return x;  // inf, NaN, zeros
  if (exp != 0) return round_normal_to_24_bits(x);
  // A double subnormal is a normal number in the x87's exponent range: its 24 bits count from its
  // leading 1. Scaling by 2^64 is exact, and so is scaling back (the rounded value is a multiple
  // of the last place it kept, which is not below the smallest subnormal).
  return round_normal_to_24_bits(x * 0x1p64) * 0x1p-64;
}

int trig_range_check(long double x) { return trig_range_check(guest_regs(), x); }

int needs_x87_pi_reduction(double x) { return std::isfinite(x) && std::fabs(x) > PI_4 ? 1 : 0; }

void sincos_x87_pi(double x, double* s, double* c) {
  const X87HostExtended host_library;
  if (!std::isfinite(x)) {
    *s = *c = x - x;  // NaN (an operand NaN keeps its payload)
    return;
  }
  bool s_done = false, c_done = false;
  if (std::fabs(x) <= HOST_ARGUMENT_LIMIT) {
    const double d = x * X87_PI66_K;
    const double sx = std::sin(x);
    const double cx = std::cos(x);
    const double s_corr = cx * d;   // sin(x + d) = sin(x) + cos(x) * d
    const double c_corr = -sx * d;  // cos(x + d) = cos(x) - sin(x) * d
    if (small_correction(sx, s_corr)) {
      *s = sx + s_corr;
      s_done = true;
    }
    if (small_correction(cx, c_corr)) {
      *c = cx + c_corr;
      c_done = true;
    }
  }
  if (s_done && c_done) return;
  double rs, rc;
  sincos_reduced(reduce_pi66(x), &rs, &rc);
  if (!s_done) *s = rs;
  if (!c_done) *c = rc;
}

double sin_x87_pi(double x) {
  double s, c;
  sincos_x87_pi(x, &s, &c);
  return s;
}

double cos_x87_pi(double x) {
  double s, c;
  sincos_x87_pi(x, &s, &c);
  return c;
}

double tan_x87_pi(double x) {
  const X87HostExtended host_library;
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) <= HOST_ARGUMENT_LIMIT) {
    const double t = std::tan(x);
    const double corr = (1.0 + t * t) * (x * X87_PI66_K);  // tan(x + d) = tan(x) + (1 + tan^2) d
    if (small_correction(t, corr)) return t + corr;
  }
  return tan_reduced(reduce_pi66(x));
}

long double x87_fsin(GuestRegisters& r, long double x) {
  if (!trig_range_check(r, x)) return x;
  return host_fsin(x, r.fpu_cw);
}

long double x87_fcos(GuestRegisters& r, long double x) {
  if (!trig_range_check(r, x)) return x;
  return host_fcos(x, r.fpu_cw);
}

long double x87_fptan(GuestRegisters& r, long double x) {
  if (!trig_range_check(r, x)) return x;
  return host_fptan(x, r.fpu_cw);
}

long double x87_fsqrt(GuestRegisters& r, long double x) { return x87_fsqrt(x, r.fpu_cw); }

long double x87_fpatan(long double st1_y, long double st0_x) {
  x87_host_sync();
  long double r;
  asm("fpatan" : "=t"(r) : "0"(st0_x), "u"(st1_y), "m"(g_x87_order) : "st(1)");
  return r;
}

uint16_t x87_compare_flags(long double a, long double b) {
  if (a < b) return X87_C0;
  if (a == b) return X87_C3;
  if (a > b) return 0;
  return X87_C0 | X87_C2 | X87_C3;
}

void x87_fcom(GuestRegisters& r, long double st0, long double src) {
  constexpr uint16_t mask = X87_C0 | X87_C1 | X87_C2 | X87_C3;
  r.fpu_sw = static_cast<uint16_t>((r.fpu_sw & ~mask) | x87_compare_flags(st0, src));
}

void x87_fcomi(GuestRegisters& r, long double st0, long double src) {
  uint32_t flags = 0;
  if (st0 < src) {
    flags = EFLAGS_CF;
  } else if (st0 == src) {
    flags = EFLAGS_ZF;
  } else if (!(st0 > src)) {
    flags = EFLAGS_ZF | EFLAGS_PF | EFLAGS_CF;
  }
  constexpr uint32_t mask = EFLAGS_ZF | EFLAGS_PF | EFLAGS_CF | EFLAGS_OF | EFLAGS_SF | EFLAGS_AF;
  r.eflags = (r.eflags & ~mask) | flags;
}

F87 sin87(F87 x) { return F87(x87_fsin(guest_regs(), x.v)); }
F87 cos87(F87 x) { return F87(x87_fcos(guest_regs(), x.v)); }
F87 tan87(F87 x) { return F87(x87_fptan(guest_regs(), x.v)); }
F87 atan2_87(F87 y, F87 x) { return F87(x87_fpatan(y.v, x.v)); }
