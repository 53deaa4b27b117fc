// Resource system: package files and resource loading. A package file holds a signature, a
// reserved word, one root resource record and a trailer; records nest through the type routines,
// refer back to records read earlier from the same stream, or name resources of other packages.
// Every handle a record produces goes into the stream's handle list, which gives back one
// reference per entry when the package closes.
//
// Package files come from the player's disc and may be damaged: every count, length, index and
// end position read from a file is checked before use. The first damage found on a stream logs
// one line and marks the stream (bit 1 of its reserved word); every later record of that stream
// then fails, and the package load as a whole returns 0.
#pragma once
#include <cstdint>

uint32_t find_or_load_resource(uint32_t type, uint32_t name);
uint32_t acquire_named_resource(uint32_t type, uint32_t name);
uint32_t load_resource(uint32_t stream);
uint32_t load_resource_variant(uint32_t stream, uint32_t target);
uint32_t read_resource_data(uint32_t stream, uint32_t handle);
// For a type's re-use routine: re-reads the next record into `target` (0: the resource the record
// names) through load_resource_variant and gives back the reference its result carries.
void reread_record(uint32_t stream, uint32_t target);

// Record flag bit 0: the resource lives in its own package.
constexpr uint32_t RECORD_EXTERNAL = 1;
// Bit of ByteStream.reserved that marks a stream on which damage was found.
constexpr uint32_t STREAM_DAMAGED = 2;

// Marks the stream damaged and logs the reason (only the first damage of a stream is logged).
void package_damage(uint32_t stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool package_damaged(uint32_t stream);
// Checks that `count` elements of `element_bytes` each can still be read from the stream (and
// that the product fits in 32 bits); otherwise marks the stream damaged naming `what`.
bool package_count_fits(uint32_t stream, uint64_t count, uint64_t element_bytes, const char* what);
// Reads a u32 from a package record; a read past the end marks the stream damaged.
bool package_read_u32(uint32_t stream, uint32_t& value);
// Reads `n` u32 of a package record to the guest address `dest`, as package_read_u32 each; false
// at the first read past the end (the words before it are stored).
bool package_read_words(uint32_t stream, uint32_t dest, uint32_t n);

// ---------------------------------------------------------------- timed-update list
void register_timed_resource(uint32_t handle, uint32_t run_now);
void update_timed_resources();
