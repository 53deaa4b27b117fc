/*
 * Turns text into timed key steps and plays them onto a key table. The parser takes each entry's
 * start from next_script_entry and its key code from the name lookup. The player keeps its
 * progress in each step's started flag, so successive calls need the same vector.
 */
#include "present/input/key_script.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "present/input/script_text.h"
#include "runtime/log.h"

namespace {

struct NamedKey {
  const char* name;
  uint32_t vk;
};
const NamedKey kKeys[] = {{"return", 13}, {"enter", 13}, {"esc", 27},  {"escape", 27}, {"space", 32},
                          {"back", 8},    {"backspace", 8}, {"up", 38}, {"down", 40},   {"left", 37},
                          {"right", 39},  {"tab", 9},    {"shift", 16}, {"ctrl", 17}};

}  // namespace

uint32_t key_name_to_vk(const char* name, size_t len) {
  if (len == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
  for (const NamedKey& k : kKeys) {
    // The name points into the script text with no terminator of its own, so lengths must match
    // before characters are compared.
    if (std::strlen(k.name) != len) continue;
    size_t i = 0;
    while (i < len && std::tolower(static_cast<unsigned char>(name[i])) == k.name[i]) ++i;
    if (i == len) return k.vk;
  }
  return 0;
}

int parse_key_script(const char* text, std::vector<KeyStep>& steps) {
  int added = 0;
  const char* p = text;
  uint32_t start = 0;
  // The limit counts steps already in the vector, not just those added here.
  while (steps.size() < KEY_SCRIPT_MAX_STEPS && (p = next_script_entry(p, start, "KEY"))) {
    char* end = nullptr;
    const char* name = p;
    while (*p && *p != ':' && !script_separator(*p)) ++p;
    const size_t len = static_cast<size_t>(p - name);
    uint32_t hold = 150;
    if (*p == ':') {
      const unsigned long h = std::strtoul(p + 1, &end, 0);
      // Without digits after the colon the hold stays 150 ms; base 0 also takes hex, so 0x64 holds
      // 100 ms.
      if (end != p + 1) hold = static_cast<uint32_t>(h);
      p = end;
    }
    const uint32_t vk = key_name_to_vk(name, len);
    if (!vk) {
      log_line("  KEY: unknown key \"%.*s\"\n", static_cast<int>(len), name);
      continue;
    }
    steps.push_back({start, hold, vk, false});
    ++added;
  }
  return added;
}

void key_script_step(std::vector<KeyStep>& steps, uint32_t t_ms, uint8_t* key_state) {
  for (KeyStep& s : steps) {
    // Subtracting after the start check avoids overflow in start + hold: start 1000, hold 150 is
    // active from 1000 to 1149.
    const bool active = t_ms >= s.start_ms && t_ms - s.start_ms < s.hold_ms;
    if (active) {
      if (!s.started)
        log_line("  KEY: t=%lu ms vk=0x%02X hold=%lu\n", static_cast<unsigned long>(t_ms), s.vk,
                 static_cast<unsigned long>(s.hold_ms));
      s.started = true;
      key_state[s.vk & 0xFF] = 1;
    } else if (s.started) {
      s.started = false;
      key_state[s.vk & 0xFF] = 0;
    }
  }
}
