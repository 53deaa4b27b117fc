/*
 * Holds an INI file as its plain list of lines and answers lookups by scanning them, so comments,
 * blank lines and unknown entries survive a rewrite. A lookup finds the section's line range, then
 * the key inside it, and only then takes the value apart. Changes to a file go through ini_update,
 * which reads it afresh, edits the lines and saves them all. The outcome of ini_read decides
 * whether that write may happen.
 */
#include "present/settings/settings_ini.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "runtime/file_write.h"
#include "runtime/log.h"

namespace {

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The section name of a "[name]" line.
std::optional<std::string> section_of(const std::string& line) {
  const std::string t = trim(line);
  // The length test also covers a blank line, where front() would have nothing to read. Text after
  // the closing bracket is ignored: "[ video ] x" names the section "video".
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t end = t.find(']');
  if (end == std::string::npos) return std::nullopt;
  return trim(t.substr(1, end - 1));
}

// The key and the raw value of a "key=value" line.
bool entry_of(const std::string& line, std::string& key, std::string& value) {
  const std::string t = trim(line);
  if (t.empty() || t[0] == ';') return false;
  // The first '=' splits the line, so "a=b=c" has the value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  return true;
}

// The line range of the first section named `section`: [first entry line, end); false when absent.
bool section_range(const IniFile& ini, const char* section, size_t& begin, size_t& end) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    const auto name = section_of(ini.lines[i]);
    if (!name || !ini_same_name(*name, section)) continue;
    // begin and end are line indices, equal when no line follows the header inside the section;
    // end is the next header or the end of the file.
    begin = i + 1;
    end = begin;
    while (end < ini.lines.size() && !section_of(ini.lines[end])) ++end;
    return true;
  }
  return false;
}

// The line of `key` inside the section's range, or npos.
size_t key_line(const IniFile& ini, size_t begin, size_t end, const char* key) {
  std::string k, v;
  for (size_t i = begin; i < end; ++i)
    if (entry_of(ini.lines[i], k, v) && ini_same_name(k, key)) return i;
  return std::string::npos;
}

}  // namespace

bool ini_same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Both must run out together, or "scale" would match "scales".
  return i == a.size() && b[i] == '\0';
}

IniFile ini_parse(const std::string& text) {
  IniFile ini;
  std::istringstream in(text);
  std::string line;
  // A line break at the end of the text adds no empty line, so parsing and writing again does not
  // make the file grow. Files with bare line feeds come back from ini_text with CRLF.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini.lines.push_back(line);
  }
  return ini;
}

std::string ini_text(const IniFile& ini) {
  std::string out;
  for (const std::string& l : ini.lines) out += l + "\r\n";
  return out;
}

const char* ini_damage(const std::string& bytes) {
  bool blank = true;
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass, so UTF-8 text does not count as damage. An empty string leaves
    // blank true and is reported as empty.
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return "it holds bytes that are not text";
    blank = blank && std::isspace(c);
  }
  return blank ? "it is empty" : nullptr;
}

std::string ini_set_aside(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    // rename can replace an existing file, so taken names are skipped, and so is a name whose
    // state cannot be determined.
    if (fs::exists(aside, ec) || ec) continue;
    fs::rename(path, aside, ec);
    return ec ? std::string() : aside;
  }
  return {};
}

IniRead ini_read(const std::string& path, IniFile& out, const char* instead) {
  out = IniFile{};
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file can set ec as well.
  if (status.type() == std::filesystem::file_type::not_found) return IniRead::Missing;
  std::string bytes;
  {
    // Closed before the file may be moved aside (Windows moves no file that is open).
    std::ifstream in;
    if (!ec && std::filesystem::is_regular_file(status)) in.open(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open must leave here. Its bytes are empty, and ini_damage would call
    // that damage and have the file moved aside.
    if (!in.is_open() || in.bad()) {
      log_line("[SETTINGS] %s cannot be read; it is left as it is", path.c_str());
      return IniRead::Unreadable;
    }
  }
  if (const char* why = ini_damage(bytes)) {
    const std::string aside = ini_set_aside(path);
    if (aside.empty()) {
      log_line("[SETTINGS] %s is damaged (%s) and cannot be moved aside; it is left as it is", path.c_str(), why);
      // Not Damaged, because the file is still in place and ini_update would take Damaged as leave
      // to write over it.
      return IniRead::Unreadable;
    }
    log_line("[SETTINGS] %s is damaged (%s) and is not read: %s; the damaged file is kept as %s", path.c_str(), why,
             instead, aside.c_str());
    return IniRead::Damaged;
  }
  out = ini_parse(bytes);
  return IniRead::Ok;
}

IniFile ini_load(const std::string& path) {
  IniFile ini;
  ini_read(path, ini, "it reads as empty");
  return ini;
}

bool ini_save(const IniFile& ini, const std::string& path) {
  const std::string text = ini_text(ini);
  std::string why;
  if (write_file_durably(path, text.data(), text.size(), &why)) return true;
  log_line("[SETTINGS] could not write %s (%s); the file keeps what it held", path.c_str(), why.c_str());
  return false;
}

std::optional<std::string> ini_get(const IniFile& ini, const char* section, const char* key) {
  size_t begin, end;
  if (!section_range(ini, section, begin, end)) return std::nullopt;
  const size_t at = key_line(ini, begin, end, key);
  if (at == std::string::npos) return std::nullopt;
  std::string k, v;
  entry_of(ini.lines[at], k, v);
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes are
  // kept.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

int64_t ini_get_int(const IniFile& ini, const char* section, const char* key, int64_t fallback) {
  const auto v = ini_get(ini, section, key);
  if (!v || v->empty()) return fallback;
  const char* p = v->c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // Hexadecimal needs a digit after the prefix: "0x1F" reads 31, but "0xZ" is read as decimal and
  // gives 0, stopping at the x. Each test runs only if the one before held, so nothing past the
  // terminator is read.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
    base = 16;
    p += 2;
  }
  int64_t value = 0;
  for (;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    int digit;
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    else break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFll) value = 0xFFFFFFFFll;  // saturate rather than overflow
  }
  return negative ? -value : value;
}

void ini_set(IniFile& ini, const char* section, const char* key, const std::string& value) {
  const std::string entry = std::string(key) + "=" + value;
  size_t begin, end;
  if (!section_range(ini, section, begin, end)) {
    // A new section is set off by a blank line unless the file has no lines or already ends in a
    // blank one.
    if (!ini.lines.empty() && !trim(ini.lines.back()).empty()) ini.lines.push_back("");
    ini.lines.push_back(std::string("[") + section + "]");
    ini.lines.push_back(entry);
    return;
  }
  const size_t at = key_line(ini, begin, end, key);
  if (at != std::string::npos) {
    ini.lines[at] = entry;
    return;
  }
  // After the section's last non-blank line, so a blank separator stays before the next section.
  size_t insert = end;
  while (insert > begin && trim(ini.lines[insert - 1]).empty()) --insert;
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
}

bool ini_update(const std::string& path, const std::function<void(IniFile&)>& change) {
  IniFile ini;
  // A missing or damaged file continues as an empty one, so the write creates the file anew. Only
  // Unreadable stops here, since writing then would replace content that was not read.
  if (ini_read(path, ini, "the settings in use go to a new file") == IniRead::Unreadable) return false;
  change(ini);
  return ini_save(ini, path);
}

bool ini_write_value(const std::string& path, const char* section, const char* key, const std::string& value) {
  return ini_update(path, [&](IniFile& ini) { ini_set(ini, section, key, value); });
}
