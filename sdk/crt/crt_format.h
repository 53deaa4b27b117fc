// The game C runtime's formatting (vsprintf, sprintf) and the system library's wide form, read
// from guest memory: the format text, the values on the guest stack, and a destination that is
// never written past its capacity (the text is cut and always terminated).
#pragma once
#include <cstdint>

// Formats the values at guest address `args` (laid out as the guest passes them: 4 bytes per
// integer or pointer, 8 per double and 64-bit integer) by the format at `format` into `dest`,
// writing at most `capacity` characters including the terminator. Returns the number of
// characters stored before the terminator. A capacity of 0 writes nothing.
uint32_t crt_format_bounded(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args);
// The same with 16-bit characters (capacity in characters): %s takes a 16-bit string, %S an
// 8-bit one.
uint32_t crt_wformat_bounded(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args);

// How many characters of `char_size` bytes the guest may write at `dest` when the caller does
// not say: up to the top of the calling thread's guest stack for a stack buffer, the block size
// for a block of the guest heap, else to the end of mapped memory but at most
// CRT_FORMAT_DEFAULT_CAPACITY characters.
uint32_t crt_destination_capacity(uint32_t dest, uint32_t char_size);
constexpr uint32_t CRT_FORMAT_DEFAULT_CAPACITY = 1024;

// Body of a cdecl guest routine (dest, format, values...): reads its arguments from the calling
// thread's guest stack, formats with `fmt` bounded by crt_destination_capacity, leaves the count
// in eax and pops the return address.
using CrtFormatFn = uint32_t (*)(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args);
void crt_run_varargs_format(CrtFormatFn fmt, uint32_t char_size);

// The guest's entries: vsprintf (dest, format, value list) cdecl, and sprintf (dest, format,
// values...) cdecl with the values on the guest stack after the format.
uint32_t crt_vsprintf(uint32_t dest, uint32_t format, uint32_t args);
void crt_sprintf_routine();  // reads its variable arguments from the stack
