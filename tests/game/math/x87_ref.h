// The reference of the math library's oracle tests: a value of the host's own x87 register stack
// (an 80-bit long double) whose arithmetic is performed by the real FPU through
// tests/support/x87_oracle.h, each operation under a control word at single precision (set and
// restored around that one instruction, so that nothing else the test runs is affected).
// Reference formulas written over X therefore compute what the guest's x87 code computes.
#pragma once
#include <cmath>
#include <cstdint>

#include "tests/support/x87_oracle.h"

namespace x87_ref {

// The precision every operation of X runs at; tests may switch it to Double.
inline x87_oracle::Precision& precision() {
  static x87_oracle::Precision p = x87_oracle::Precision::Single;
  return p;
}

struct X {
  long double v = 0.0L;

  X() = default;
  X(float f) : v(f) {}  // NOLINT: fld of a float (exact)
  static X raw(long double v) {
    X x;
    x.v = v;
    return x;
  }
  static X fild(int32_t i) { return raw(static_cast<long double>(i)); }  // exact
  // fstp to a float (to nearest; precision control does not apply to stores).
  float f() const { return static_cast<float>(v); }
  // Stored to a 32-bit float and loaded back.
  X single() const { return X(f()); }
};

#define X87_REF_BINARY(OP, FN)                                      \
  inline X operator OP(X a, X b) {                                  \
    x87_oracle::X87ControlScope cw(precision());                    \
    return X::raw(x87_oracle::FN(a.v, b.v).value);                  \
  }
X87_REF_BINARY(+, fadd)
X87_REF_BINARY(-, fsub)
X87_REF_BINARY(*, fmul)
X87_REF_BINARY(/, fdiv)
#undef X87_REF_BINARY

inline X operator-(X a) { return X::raw(-a.v); }  // fchs
inline X fabs(X a) { return X::raw(std::signbit(a.v) ? -a.v : a.v); }
inline bool operator<(X a, X b) { return a.v < b.v; }
inline bool operator>(X a, X b) { return a.v > b.v; }
inline bool operator<=(X a, X b) { return a.v <= b.v; }
inline bool operator>=(X a, X b) { return a.v >= b.v; }
inline bool operator==(X a, X b) { return a.v == b.v; }

inline X sqrt(X a) {
  x87_oracle::X87ControlScope cw(precision());
  return X::raw(x87_oracle::fsqrt(a.v).value);
}
// fsin, fcos (precision control does not apply; out of range they return the operand).
inline X sin(X a) {
  x87_oracle::X87ControlScope cw(precision());
  return X::raw(x87_oracle::fsin(a.v).value);
}
inline X cos(X a) {
  x87_oracle::X87ControlScope cw(precision());
  return X::raw(x87_oracle::fcos(a.v).value);
}
// fpatan with ST(1) = y, ST(0) = x.
inline X atan2(X y, X x) {
  x87_oracle::X87ControlScope cw(precision());
  return X::raw(x87_oracle::fpatan(y.v, x.v).value);
}

}  // namespace x87_ref
