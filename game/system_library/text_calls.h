// Console system library: 8-bit string copies and the wide formatting call.
#pragma once
#include <cstdint>

// Copy a zero-terminated string (the bounded form stores at most n - 1 characters and a
// terminator; n = 0 stores nothing) or append one; each returns the destination.
uint32_t sysapi_string_copy(uint32_t dest, uint32_t src);
uint32_t sysapi_string_copy_bounded(uint32_t dest, uint32_t src, uint32_t n);
uint32_t sysapi_string_append(uint32_t dest, uint32_t src);

// (dest of 16-bit characters, format of 16-bit characters, values...) cdecl: formats like a
// wide printf, bounded by the destination (crt_destination_capacity). A generated routine: it
// reads its variable arguments from the guest stack.
void sysapi_format_string_routine();
// Host form with the capacity (in characters) given.
uint32_t sysapi_format_string(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args);
uint32_t sysapi_format_string_routine_word();

