/*
 * Steps through timed script text, giving an entry's start time and the place where its body
 * begins.
 */
#include "present/script_text.h"

#include <cstdlib>

#include "runtime/log.h"

// Null means the end or a malformed entry; start_ms is then unchanged.
const char* next_script_entry(const char* p, uint32_t& start_ms, const char* tag) {
  while (p && *p) {
    if (script_separator(*p)) {
      ++p;
    } else if (*p == '#') {
      while (*p && *p != '\n') ++p;
    } else {
      char* end = nullptr;
      // Base 0 reads 0x1F4 as 500 and 010 as 8.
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
