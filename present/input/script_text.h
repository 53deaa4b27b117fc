// The entry scanner shared by the timed pad and key scripts: entries separated by commas or white
// space, '#' comments to the end of the line, each starting with "<ms>:" in C notation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

inline bool script_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Moves past separators and comments to the next entry and reads its start time. Returns the text
// after its colon, or null at the end of the text or for an entry without its number and colon
// (which prints "  <tag>: script entry without <ms>: at ..." once).
const char* next_script_entry(const char* p, uint32_t& start_ms, const char* tag);

// The text of a script variable: the value itself, or for "@<path>" the file's first `max_bytes`
// bytes. An unreadable file prints "  <tag>: cannot open script <path>" and gives no text.
std::string script_source(const std::string& value, size_t max_bytes, const char* tag);
