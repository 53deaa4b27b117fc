// The game C runtime's math entry points with the console's x87 results: the argument of the
// stack-register forms is ST(0) and the result is left in ST(0); the others take doubles on the
// guest stack (cdecl) and return in ST(0).
#pragma once
#include <cstdint>

#include "runtime/guest_cpu.h"
#include "runtime/x87.h"

F87 crt_sqrt(double x);
F87 crt_sin(double x);
F87 crt_cos(double x);
F87 crt_atan2(double y, double x);
// Arc sine and arc cosine as the console's x87 routines compute them: the cosine factor
// sqrt((1 - x)(1 + x)) in the x87's arithmetic under the guest control word, then fpatan, whose
// result keeps all 64 bits whatever the precision field. An argument outside [-1, 1] makes the
// factor the square root of a negative number: the result is the x87's default NaN.
F87 crt_asin(F87 x);
F87 crt_acos(F87 x);
F87 crt_pow(double x, double y);
double crt_fmod(double x, double y);
// Splits x into integral part (stored as a double at guest address `int_out`) and fraction,
// both with the sign of x.
double crt_modf(double x, uint32_t int_out);
// Truncation toward zero of an x87 value to a 64-bit integer; NaN and values out of range give
// the x87's integer indefinite (0x8000000000000000).
int64_t crt_truncate(long double x);

// Generated routines of the stack-register forms: asin and acos (ST(0) in, ST(0) out) and the
// truncating conversion (ST(0) popped, the integer in edx:eax).
void crt_asin_routine();
void crt_acos_routine();
void crt_float_to_int_trunc_routine();

