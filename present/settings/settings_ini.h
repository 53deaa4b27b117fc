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
//    The file is written whole through a temporary file that is then moved over it, so a kill
//    mid-write leaves the old file or the new one (write_file_durably, runtime/file_write.h).
//  - A file whose bytes cannot be its text (ini_damage) is not read: it is moved aside under a
//    name of its own (ini_set_aside) with a log line, and reads as empty.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct IniFile {
  std::vector<std::string> lines;  // the file as read, without line ends
};

IniFile ini_parse(const std::string& text);
std::string ini_text(const IniFile& ini);

enum class IniRead { Ok, Missing, Unreadable, Damaged };
// Reads and parses a file. A damaged one (ini_damage) is moved aside with a log line that says
// what is done `instead` of reading it, and reads as Damaged; a file that exists but cannot be
// read (or moved aside) is left alone and reads as Unreadable. `out` is empty unless the result
// is Ok.
IniRead ini_read(const std::string& path, IniFile& out, const char* instead);
// Reads a file; a missing, unreadable or damaged file gives an empty one.
IniFile ini_load(const std::string& path);
// Writes the whole file through a temporary one; false when it cannot be written (the file then
// keeps what it held).
bool ini_save(const IniFile& ini, const std::string& path);
// Why the bytes of a file cannot be a settings file's text, or null when they can: nothing but
// blanks (what a rewrite in place that was cut short leaves) or bytes no text holds (NUL and
// the other control codes besides tab, carriage return and line feed).
const char* ini_damage(const std::string& bytes);
// Moves a damaged file out of the way: to "<path>.damaged", or "<path>.damaged-2" and so on
// when that is taken. The name it now has, or empty when it could not be moved.
std::string ini_set_aside(const std::string& path);

// Whether two names are equal ignoring ASCII case.
bool ini_same_name(const std::string& a, const char* b);
// The value of `key` in `section`, or nothing.
std::optional<std::string> ini_get(const IniFile& ini, const char* section, const char* key);
// The integer reading of a value (see above); `fallback` when missing or empty.
int64_t ini_get_int(const IniFile& ini, const char* section, const char* key, int64_t fallback);
void ini_set(IniFile& ini, const char* section, const char* key, const std::string& value);

// Reads the file at `path`, lets `change` alter it and writes it back (what every write of the
// settings does). False when the file exists but cannot be read (it is never replaced unread)
// or cannot be written.
bool ini_update(const std::string& path, const std::function<void(IniFile&)>& change);
// ini_update for one value.
bool ini_write_value(const std::string& path, const char* section, const char* key, const std::string& value);
