// The host's own x87 as the reference for the guest's arithmetic: operands are loaded as 80-bit
// values and the real FPU performs the instruction under the control word in force, so a test can
// compare a routine with what the hardware returns, bit for bit. x86-64 only (GCC inline assembly,
// the same on Linux and mingw-w64).
//
// The x87 rounds each arithmetic result to the precision that the control word selects; select it
// with X87ControlScope around the calls. The compiler also uses the x87 for `long double`
// arithmetic, and the mingw-w64 C runtime for some of its math functions (sin, cos and atan2 are
// the x87 instructions there, others compute on the x87), which the scope's precision affects too:
// inside a scope, only load operands, call the oracle and convert its results (conversions round
// per the rounding field, not the precision), and call the code under test outside it. The scope
// loads its word through the runtime (runtime/x87.h), so guest arithmetic that does run inside
// one still loads the guest's word first.
#pragma once
#include <cstdint>

namespace x87_oracle {

// Precision-control field of the control word (bits 8-9).
enum class Precision : uint16_t { Single = 0, Double = 2, Extended = 3 };

// Control word with all exceptions masked, rounding to nearest and the given precision.
constexpr uint16_t control_word(Precision pc) {
  return static_cast<uint16_t>(0x007F | (static_cast<uint16_t>(pc) << 8));
}

uint16_t read_control_word();   // fnstcw
void write_control_word(uint16_t cw);  // fldcw

// Loads a control word (fldcw) for its lifetime and restores the previous one on destruction.
class X87ControlScope {
 public:
  explicit X87ControlScope(Precision pc) : X87ControlScope(control_word(pc)) {}
  explicit X87ControlScope(uint16_t cw);
  ~X87ControlScope();
  X87ControlScope(const X87ControlScope&) = delete;
  X87ControlScope& operator=(const X87ControlScope&) = delete;

 private:
  uint16_t saved_;
};

// Status-word bits.
constexpr uint16_t SW_IE = 0x0001;  // invalid operation
constexpr uint16_t SW_ZE = 0x0004;  // divide by zero
constexpr uint16_t SW_PE = 0x0020;  // precision (inexact)
constexpr uint16_t SW_C0 = 0x0100;
constexpr uint16_t SW_C1 = 0x0200;
constexpr uint16_t SW_C2 = 0x0400;
constexpr uint16_t SW_C3 = 0x4000;
constexpr uint16_t SW_CONDITION = SW_C0 | SW_C1 | SW_C2 | SW_C3;

// The outcome of one instruction: the 80-bit value it left in ST(0) and the status word read
// right after it (exception flags cleared before the instruction; the TOP field masked out).
struct Result {
  long double value;
  uint16_t sw;

  // The value as a store to a double or a float field rounds it (to nearest).
  double as_double() const { return static_cast<double>(value); }
  float as_float() const { return static_cast<float>(value); }
  uint16_t condition() const { return static_cast<uint16_t>(sw & SW_CONDITION); }
};

// ST(0) = a op b.
Result fadd(long double a, long double b);
Result fsub(long double a, long double b);
Result fmul(long double a, long double b);
Result fdiv(long double a, long double b);
Result fsqrt(long double x);

// For |x| >= 2^63 these set C2 and leave the operand unchanged (value == x).
Result fsin(long double x);
Result fcos(long double x);
// value is the tangent; `one` is what fptan pushed above it (1.0), equal to x when out of range
// (nothing was pushed).
struct TanResult : Result {
  long double one;
};
TanResult fptan(long double x);
// Sine and cosine of fsincos (both x when out of range).
struct SinCosResult {
  long double sin;
  long double cos;
  uint16_t sw;
};
SinCosResult fsincos(long double x);
// atan(y / x) in the quadrant of (x, y): fpatan with ST(1) = y and ST(0) = x.
Result fpatan(long double y, long double x);

// fucom of ST(0) = a with b: the status word's C0, C2, C3 tell less, equal or unordered.
uint16_t fcom_status(long double a, long double b);
// fucomi of ST(0) = a with b: eflags bits CF, PF, AF, ZF, SF and OF afterwards. All six are set
// before the instruction, so the ones it clears show as clear.
uint32_t fcomi_eflags(long double a, long double b);

}  // namespace x87_oracle
