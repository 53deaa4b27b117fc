// Source files and lines of the program's own code, for crash reports: the executable's DWARF
// line tables (versions 2 to 5), read once when the crash handlers are installed, and searched at
// a crash without the heap or a lock. Every read of the tables is bounds-checked: a damaged or
// missing table gives "no line", never a fault.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A line table in memory: the sections' bytes and, per compilation unit, its line program's
// offset and the code addresses it covers (found when the table is loaded).
struct LineTable {
  std::vector<uint8_t> line, line_str, str;
  struct Unit {
    uint64_t offset;
    uint64_t lo, hi;
  };
  std::vector<Unit> units;
  uintptr_t bias = 0;  // subtracted from a code address of the process
};

// Reads the running executable's tables (false when it has none). Allocates; call at start-up.
bool source_lines_load();
// Takes tables given as bytes (tests); `bias` as LineTable's.
void source_lines_use(std::vector<uint8_t> line, std::vector<uint8_t> line_str, std::vector<uint8_t> str,
                      uintptr_t bias);
bool source_lines_loaded();
void source_lines_forget();

// "file:line" of the code address `pc` of this process into `out` (relative source folders
// without their leading "../"); false, with `out` empty, when no table row covers it. Allocates
// nothing and takes no lock.
bool source_line_of(uintptr_t pc, char* out, size_t size);
