#include "sdk/crt/crt_math.h"

#include <cmath>
#include <limits>

#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/x87.h"

namespace {
constexpr int64_t INTEGER_INDEFINITE = std::numeric_limits<int64_t>::min();

// A result as the guest's control word leaves it in ST(0).
double x87_result(double v) { return x87_round(guest_regs(), v); }

// The stack-register form: ST(0) is replaced by fn(ST(0)); the return address is popped.
void st0_unary(double (*fn)(double)) {
  GuestRegisters& r = guest_regs();
  x87_st(r, 0) = fn(x87_st(r, 0));
  r.esp += 4;
}
}  // namespace

double crt_sqrt(double x) { return x87_fsqrt(guest_regs(), x); }
double crt_sin(double x) { return x87_result(x87_fsin(guest_regs(), x)); }
double crt_cos(double x) { return x87_result(x87_fcos(guest_regs(), x)); }
double crt_atan2(double y, double x) { return x87_result(x87_fpatan(y, x)); }
double crt_asin(double x) { return x87_result(std::asin(x)); }
double crt_acos(double x) { return x87_result(std::acos(x)); }
double crt_pow(double x, double y) { return x87_result(std::pow(x, y)); }
double crt_fmod(double x, double y) { return std::fmod(x, y); }  // exact: no rounding applies

double crt_modf(double x, uint32_t int_out) {
  double whole;
  const double frac = std::modf(x, &whole);
  if (int_out && guest_mapped(int_out, 8)) guest_write<double>(int_out, whole);
  return frac;
}

int64_t crt_truncate(double x) {
  if (std::isnan(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) return INTEGER_INDEFINITE;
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
