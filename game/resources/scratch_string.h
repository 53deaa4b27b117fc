// Resource system: the two scratch text buffers in which paths and names are formatted, and the
// in-place lower-casing of resource names. Formatting goes through the guest C runtime's vsprintf.
#pragma once
#include <cstdint>
#include <initializer_list>

// Flips to the other buffer, empties it and formats `format` (0 = nothing) with the values whose
// first one lies at guest address `values` (the guest's variable argument list). Returns the buffer.
uint32_t format_scratch_string_va(uint32_t format, uint32_t values);
// Appends to the current buffer; returns it (the index does not change).
uint32_t format_scratch_string_append_va(uint32_t format, uint32_t values);
// The same for host callers: the 32-bit values are laid out on the guest stack first (without
// room for them there, nothing is formatted: an empty text, or the current one left as it is).
uint32_t format_scratch_string(uint32_t format, std::initializer_list<uint32_t> values);
uint32_t format_scratch_string_append(uint32_t format, std::initializer_list<uint32_t> values);
// The guest entries of the two (cdecl: format, then the values on the guest stack); they read
// their arguments from the calling thread's guest stack themselves.
void format_scratch_string_entry();
void format_scratch_string_append_entry();
uint32_t current_scratch_string();
uint32_t clear_scratch_string();
void name_to_lower(uint32_t text);

// Guest text helpers shared by the resource routines: the length of a NUL-terminated guest text
// (at most `limit` bytes are examined), and a bounded copy that always terminates the target.
uint32_t guest_text_length(uint32_t text, uint32_t limit);
void guest_text_copy(uint32_t dest, uint32_t src, uint32_t capacity);
