/*
 * Walks a timed script's text entry by entry, the caller passing its position back in once it has
 * consumed an entry's body, and loads that text from a variable or a file.
 */
#include "present/input/script_text.h"

#include <cstdlib>
#include <fstream>

#include "runtime/log.h"

const char* next_script_entry(const char* p, uint32_t& start_ms, const char* tag) {
  while (p && *p) {
    if (script_separator(*p)) {
      ++p;
    } else if (*p == '#') {
      while (*p && *p != '\n') ++p;
    } else {
      char* end = nullptr;
      // Base 0 also accepts hex and octal, so "0x10:" starts at 16 ms.
      const unsigned long start = std::strtoul(p, &end, 0);
      if (end == p || *end != ':') {
        log_line("  %s: script entry without <ms>: at \"%.20s\"\n", tag, p);
        return nullptr;
      }
      start_ms = static_cast<uint32_t>(start);
      return end + 1;
    }
  }
  return nullptr;
}

std::string script_source(const std::string& value, size_t max_bytes, const char* tag) {
  if (value.empty() || value[0] != '@') return value;
  std::ifstream f(value.substr(1), std::ios::binary);
  if (!f) {
    log_line("  %s: cannot open script %s\n", tag, value.c_str() + 1);
    return {};
  }
  std::string text(max_bytes, '\0');
  f.read(text.data(), static_cast<std::streamsize>(max_bytes));
  // A file shorter than max_bytes would otherwise leave trailing zero bytes.
  text.resize(static_cast<size_t>(f.gcount()));
  return text;
}
