// The VEXLIN_ environment switches: each is read once, then served from a cache.
// Two kinds: default-on switches ("0" turns them off) and presence switches (set turns them on),
// plus numbers that fall back to their default when missing, malformed or out of range.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The raw value, or nothing when the variable is not set.
std::optional<std::string> env_value(const char* name);
// Default-on switch: on unless the value begins with "0".
bool env_default_on(const char* name);
// Presence switch: on when the variable is set at all (any value, even empty).
bool env_present(const char* name);
// On when set to a value that does not begin with "0" (the empty value included).
bool env_set_not_zero(const char* name);
// A decimal (or 0x-prefixed hexadecimal) integer in [lo, hi]; `fallback` otherwise.
int64_t env_int(const char* name, int64_t fallback, int64_t lo, int64_t hi);
// A decimal number in [lo, hi]; `fallback` otherwise.
double env_double(const char* name, double fallback, double lo, double hi);

// Sets a variable in the process environment where it is unset (start-up defaults), and drops
// a cached read of it.
void env_set_default(const char* name, const char* value);
// Forgets every cached value, so that tests can change the environment between cases.
void env_switches_reset();
