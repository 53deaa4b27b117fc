#include "sdk/crt/crt_math.h"

#include <cmath>
#include <limits>

#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/x87.h"

namespace {
constexpr int64_t INTEGER_INDEFINITE = std::numeric_limits<int64_t>::min();

// A result of the host's double library as the guest's control word leaves it in ST(0). The
// library runs at extended precision (the mingw-w64 runtime computes these on the x87).
template <class Fn>
F87 library_result(Fn fn) {
  double v;
  {
    const X87HostExtended host_library;
    v = fn();
  }
  return F87::rounded(v);
}

// The stack-register form: ST(0) is replaced by fn(ST(0)); the return address is popped.
void st0_unary(F87 (*fn)(F87)) {
  GuestRegisters& r = guest_regs();
  x87_st(r, 0) = fn(F87(x87_st(r, 0))).v;
  r.esp += 4;
}

// sqrt((1 - x)(1 + x)), the cosine of asin x (both factors are exact for |x| from 1/2 to 1, so
// the product keeps its precision near the ends of the range).
F87 cosine_factor(F87 x) {
  const F87 one = 1.0L;
  return sqrt87((one - x) * (one + x));
}
}  // namespace

F87 crt_sqrt(double x) { return sqrt87(F87(x)); }
F87 crt_sin(double x) { return F87::rounded(x87_fsin(guest_regs(), x)); }
F87 crt_cos(double x) { return F87::rounded(x87_fcos(guest_regs(), x)); }
F87 crt_atan2(double y, double x) { return F87::rounded(x87_fpatan(y, x)); }
F87 crt_asin(F87 x) { return atan2_87(x, cosine_factor(x)); }
F87 crt_acos(F87 x) { return atan2_87(cosine_factor(x), x); }
F87 crt_pow(double x, double y) { return library_result([x, y] { return std::pow(x, y); }); }
double crt_fmod(double x, double y) {  // exact: no rounding applies
  const X87HostExtended host_library;
  return std::fmod(x, y);
}

double crt_modf(double x, uint32_t int_out) {
  double whole;
  const double frac = std::modf(x, &whole);
  if (int_out && guest_mapped(int_out, 8)) guest_write<double>(int_out, whole);
  return frac;
}

int64_t crt_truncate(long double x) {
  if (std::isnan(x) || x >= 9223372036854775808.0L || x < -9223372036854775808.0L) return INTEGER_INDEFINITE;
  return static_cast<int64_t>(x);
}

void crt_asin_routine() { st0_unary(&crt_asin); }
void crt_acos_routine() { st0_unary(&crt_acos); }

void crt_float_to_int_trunc_routine() {
  GuestRegisters& r = guest_regs();
  const int64_t v = crt_truncate(x87_pop(r));
  r.eax = static_cast<uint32_t>(v);
  r.edx = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  r.esp += 4;
}
