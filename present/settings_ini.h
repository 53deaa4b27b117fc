// A small INI reader and writer with the rules of the Windows private-profile calls that the
// settings file has always been read and written with, so files written by either stay readable:
//  - "[section]" lines open a section; "key=value" lines belong to the last one. Section and key
//    names compare case-insensitively; blanks around names and values are dropped.
//  - Lines that start with ';' and lines without '=' are not entries (they are kept on writes).
//  - The first of several equal sections or keys wins.
//  - A value wrapped in one pair of matching quotes ('"' or '\'') reads without them.
//  - A number reads like the Windows integer reader: optional blanks, optional sign, then a
//    decimal number ("0x" hexadecimal); text without digits reads 0; an empty or missing value
//    gives the caller's default.
//  - A write replaces the value of an existing key in place, adds a new key at the end of its
//    section, and adds a new section at the end of the file; the file is created when missing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct IniFile {
  std::vector<std::string> lines;  // the file as read, without line ends
};

IniFile ini_parse(const std::string& text);
std::string ini_text(const IniFile& ini);
// Reads a file; a missing or unreadable file gives an empty one.
IniFile ini_load(const std::string& path);
bool ini_save(const IniFile& ini, const std::string& path);

// Whether two names are equal ignoring ASCII case.
bool ini_same_name(const std::string& a, const char* b);
// The value of `key` in `section`, or nothing.
std::optional<std::string> ini_get(const IniFile& ini, const char* section, const char* key);
// The integer reading of a value (see above); `fallback` when missing or empty.
int64_t ini_get_int(const IniFile& ini, const char* section, const char* key, int64_t fallback);
void ini_set(IniFile& ini, const char* section, const char* key, const std::string& value);

// Reads, changes and writes back one value of the file at `path` (what each single write of the
// settings does). False when the file cannot be written.
bool ini_write_value(const std::string& path, const char* section, const char* key, const std::string& value);
