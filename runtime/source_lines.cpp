#include "runtime/source_lines.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace {

// DWARF constants of the line-number program.
enum : uint8_t {
  LNS_COPY = 1, LNS_ADVANCE_PC = 2, LNS_ADVANCE_LINE = 3, LNS_SET_FILE = 4, LNS_CONST_ADD_PC = 8,
  LNS_FIXED_ADVANCE_PC = 9,
};
enum : uint8_t { LNE_END_SEQUENCE = 1, LNE_SET_ADDRESS = 2 };
enum : uint64_t { LNCT_PATH = 1, LNCT_DIRECTORY_INDEX = 2 };
enum : uint64_t {
  FORM_BLOCK = 0x09, FORM_DATA1 = 0x0b, FORM_DATA2 = 0x05, FORM_DATA4 = 0x06, FORM_DATA8 = 0x07, FORM_DATA16 = 0x1e,
  FORM_STRING = 0x08, FORM_STRP = 0x0e, FORM_LINE_STRP = 0x1f, FORM_UDATA = 0x0f, FORM_UDATA_ALT = 0x0d,
};

struct SourceLinesState {
  LineTable table;
  std::atomic<bool> ready{false};
};
SourceLinesState g_lines;

// A bounds-checked reader: any read past the end sets `bad` and yields 0.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;

  bool has(uint64_t n) {
    if (bad || static_cast<uint64_t>(end - p) < n) {
      bad = true;
      return false;
    }
    return true;
  }
  uint64_t fixed(unsigned n) {
    if (!has(n)) return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
    p += n;
    return v;
  }
  uint64_t uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0; has(1); shift += 7) {
      const uint8_t b = *p++;
      if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return v;
    }
    return 0;
  }
  int64_t sleb() {
    int64_t v = 0;
    unsigned shift = 0;
    for (; has(1);) {
      const uint8_t b = *p++;
      if (shift < 64) v |= static_cast<int64_t>(uint64_t{b & 0x7Fu} << shift);
      shift += 7;
      if (!(b & 0x80)) {
        if (shift < 64 && (b & 0x40)) v |= -(int64_t{1} << shift);
        return v;
      }
    }
    return 0;
  }
  const char* cstring() {
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, bad ? 0 : static_cast<size_t>(end - p)));
    if (!z) {
      bad = true;
      return "";
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = z + 1;
    return s;
  }
  void skip(uint64_t n) {
    if (has(n)) p += n;
  }
};

// A zero-terminated string at `offset` of a string section, "" when out of range.
const char* section_string(const std::vector<uint8_t>& sec, uint64_t offset) {
  if (offset >= sec.size()) return "";
  const void* z = std::memchr(sec.data() + offset, 0, sec.size() - offset);
  return z ? reinterpret_cast<const char*>(sec.data() + offset) : "";
}

// One unit's header, as far as the program and the names need it.
struct Header {
  uint16_t version = 0;
  bool dwarf64 = false;
  uint8_t min_inst = 1, line_base = 0, line_range = 1, opcode_base = 1;
  const uint8_t* opcode_lengths = nullptr;
  const uint8_t* names = nullptr;  // the directory and file tables
  const uint8_t* program = nullptr;
  const uint8_t* end = nullptr;  // the unit's end
};

// Reads the header of the unit at `offset`; false for a damaged one.
bool read_header(const LineTable& t, uint64_t offset, Header& h) {
  if (offset >= t.line.size()) return false;
  Reader r{t.line.data() + offset, t.line.data() + t.line.size()};
  uint64_t length = r.fixed(4);
  if (length == 0xFFFFFFFFu) {
    h.dwarf64 = true;
    length = r.fixed(8);
  }
  if (r.bad || length > static_cast<uint64_t>(r.end - r.p)) return false;
  h.end = r.p + length;
  r.end = h.end;
  h.version = static_cast<uint16_t>(r.fixed(2));
  if (h.version < 2 || h.version > 5) return false;
  if (h.version >= 5) {
    if (r.fixed(1) != 8) return false;  // address size: this program's code is 64-bit
    r.fixed(1);
  }
  const uint64_t header_length = r.fixed(h.dwarf64 ? 8 : 4);
  if (r.bad || header_length > static_cast<uint64_t>(r.end - r.p)) return false;
  h.program = r.p + header_length;
  h.min_inst = static_cast<uint8_t>(r.fixed(1));
  if (h.version >= 4) r.fixed(1);  // operations per instruction
  r.fixed(1);                      // default is_stmt
  h.line_base = static_cast<uint8_t>(r.fixed(1));
  h.line_range = static_cast<uint8_t>(r.fixed(1));
  h.opcode_base = static_cast<uint8_t>(r.fixed(1));
  if (h.line_range == 0 || h.opcode_base == 0) return false;
  h.opcode_lengths = r.p;
  r.skip(h.opcode_base - 1u);
  h.names = r.p;
  return !r.bad;
}

// Skips (or reads, into `text` and `index`) one attribute of a DWARF 5 entry.
void read_form(Reader& r, const LineTable& t, bool dwarf64, uint64_t form, const char** text, uint64_t* index) {
  switch (form) {
    case FORM_STRING: *text = r.cstring(); break;
    case FORM_LINE_STRP: *text = section_string(t.line_str, r.fixed(dwarf64 ? 8 : 4)); break;
    case FORM_STRP: *text = section_string(t.str, r.fixed(dwarf64 ? 8 : 4)); break;
    case FORM_UDATA:
    case FORM_UDATA_ALT: *index = r.uleb(); break;
    case FORM_DATA1: *index = r.fixed(1); break;
    case FORM_DATA2: *index = r.fixed(2); break;
    case FORM_DATA4: *index = r.fixed(4); break;
    case FORM_DATA8: *index = r.fixed(8); break;
    case FORM_DATA16: r.skip(16); break;
    case FORM_BLOCK: r.skip(r.uleb()); break;
    default: r.bad = true; break;
  }
}

// Entry `want` of a DWARF 5 directory or file table at the reader (which is left after the table).
// `path` and `dir` receive the entry's path and directory index.
bool v5_entry(Reader& r, const LineTable& t, bool dwarf64, uint64_t want, const char** path, uint64_t* dir) {
  uint64_t types[8], forms[8];
  const uint64_t kinds = r.fixed(1);
  if (kinds > 8) return false;
  for (uint64_t k = 0; k < kinds; ++k) {
    types[k] = r.uleb();
    forms[k] = r.uleb();
  }
  const uint64_t count = r.uleb();
  bool found = false;
  for (uint64_t e = 0; e < count && !r.bad; ++e) {
    for (uint64_t k = 0; k < kinds; ++k) {
      const char* text = nullptr;
      uint64_t index = 0;
      read_form(r, t, dwarf64, forms[k], &text, &index);
      if (e != want) continue;
      if (types[k] == LNCT_PATH && text) *path = text;
      if (types[k] == LNCT_DIRECTORY_INDEX) *dir = index;
      found = true;
    }
  }
  return found && !r.bad;
}

// The directory and name of file `file` of a unit.
bool file_name(const LineTable& t, const Header& h, uint64_t file, const char** dir_out, const char** name_out) {
  Reader r{h.names, h.program};
  const char* name = "";
  const char* dir = "";
  uint64_t dir_index = 0;
  if (h.version >= 5) {
    Reader dirs = r;
    // Skip the directory table to reach the files, then come back for the file's directory.
    const char* unused = nullptr;
    uint64_t unused_index = 0;
    v5_entry(r, t, h.dwarf64, UINT64_MAX, &unused, &unused_index);
    if (r.bad || !v5_entry(r, t, h.dwarf64, file, &name, &dir_index)) return false;
    if (!v5_entry(dirs, t, h.dwarf64, dir_index, &dir, &unused_index)) dir = "";
  } else {
    // Directories 1.. and files 1.. (0 names the unit's own folder, which these tables keep
    // elsewhere).
    Reader dirs = r;
    while (!r.bad && *r.cstring()) {
    }
    for (uint64_t n = 1;; ++n) {
      const char* f = r.cstring();
      if (r.bad || !*f) return false;
      const uint64_t di = r.uleb();
      r.uleb();
      r.uleb();
      if (n == file) {
        name = f;
        dir_index = di;
        break;
      }
    }
    for (uint64_t k = 1; dir_index && !dirs.bad; ++k) {
      const char* s = dirs.cstring();
      if (!*s) break;
      if (k == dir_index) {
        dir = s;
        break;
      }
    }
  }
  *dir_out = dir;
  *name_out = name;
  return *name != '\0';
}

// Runs a unit's line program. For each row, `row(address, file, line, end_of_sequence)`; a true
// result stops the walk. Sequences of code the linker dropped (set to address 0) give no rows.
template <class Row>
void run_program(const Header& h, Row row) {
  Reader r{h.program, h.end};
  uint64_t address = 0, file = 1;
  int64_t line = 1;
  bool live = false;  // the sequence's code is in the program
  while (!r.bad && r.p < r.end) {
    const uint8_t op = static_cast<uint8_t>(r.fixed(1));
    if (op >= h.opcode_base) {
      const uint8_t adj = static_cast<uint8_t>(op - h.opcode_base);
      address += static_cast<uint64_t>(adj / h.line_range) * h.min_inst;
      line += static_cast<int8_t>(h.line_base) + adj % h.line_range;
      if (live && row(address, file, line, false)) return;
      continue;
    }
    switch (op) {
      case 0: {
        const uint64_t len = r.uleb();
        if (!r.has(len) || len == 0) return;
        const uint8_t* next = r.p + len;
        const uint8_t sub = static_cast<uint8_t>(r.fixed(1));
        if (sub == LNE_END_SEQUENCE) {
          if (live && row(address, file, line, true)) return;
          address = 0;
          file = 1;
          line = 1;
          live = false;
        } else if (sub == LNE_SET_ADDRESS && len == 9) {
          address = r.fixed(8);
          live = address != 0;
        }
        r.p = next;
        break;
      }
      case LNS_COPY:
        if (live && row(address, file, line, false)) return;
        break;
      case LNS_ADVANCE_PC: address += r.uleb() * h.min_inst; break;
      case LNS_ADVANCE_LINE: line += r.sleb(); break;
      case LNS_SET_FILE: file = r.uleb(); break;
      case LNS_CONST_ADD_PC: address += uint64_t{(255u - h.opcode_base) / h.line_range} * h.min_inst; break;
      case LNS_FIXED_ADVANCE_PC: address += r.fixed(2); break;
      default:  // a standard opcode this walk does not need: its operands are skipped
        for (uint8_t i = 0; i < h.opcode_lengths[op - 1] && !r.bad; ++i) r.uleb();
        break;
    }
  }
}

// The unit offsets and address ranges of a table.
void index_units(LineTable& t) {
  t.units.clear();
  for (uint64_t offset = 0; offset < t.line.size();) {
    Header h;
    if (!read_header(t, offset, h)) break;
    uint64_t lo = UINT64_MAX, hi = 0;
    run_program(h, [&](uint64_t a, uint64_t, int64_t, bool) {
      if (a) {
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
      }
      return false;
    });
    if (lo <= hi) t.units.push_back({offset, lo, hi});
    offset = static_cast<uint64_t>(h.end - t.line.data());
  }
}

// Appends `s` to out (cut at its end).
void append(char* out, size_t size, size_t& len, const char* s) {
  while (*s && len + 1 < size) out[len++] = *s++;
  out[len] = '\0';
}

}  // namespace

bool source_lines_load() {
  plat::ExeDebugSections sections;
  if (!plat::read_exe_debug_sections(sections)) return false;
  source_lines_use(std::move(sections.line), std::move(sections.line_str), std::move(sections.str), sections.bias);
  return !g_lines.table.units.empty();
}

void source_lines_use(std::vector<uint8_t> line, std::vector<uint8_t> line_str, std::vector<uint8_t> str,
                      uintptr_t bias) {
  g_lines.ready.store(false);
  g_lines.table.line = std::move(line);
  g_lines.table.line_str = std::move(line_str);
  g_lines.table.str = std::move(str);
  g_lines.table.bias = bias;
  index_units(g_lines.table);
  g_lines.ready.store(true);
}

bool source_lines_loaded() { return g_lines.ready.load() && !g_lines.table.units.empty(); }

void source_lines_forget() {
  g_lines.ready.store(false);
  g_lines.table = LineTable{};
}

bool source_line_of(uintptr_t pc, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!g_lines.ready.load()) return false;
  const LineTable& t = g_lines.table;
  const uint64_t address = static_cast<uint64_t>(pc - t.bias);
  for (const LineTable::Unit& u : t.units) {
    if (address < u.lo || address > u.hi) continue;
    Header h;
    if (!read_header(t, u.offset, h)) continue;
    // The row in force at `address`: the last one at or below it, before the next row's address.
    bool have = false, found = false;
    uint64_t prev_address = 0, prev_file = 0;
    int64_t prev_line = 0;
    uint64_t file = 0;
    int64_t line = 0;
    run_program(h, [&](uint64_t a, uint64_t f, int64_t l, bool end) {
      if (have && prev_address <= address && address < a) {
        file = prev_file;
        line = prev_line;
        found = true;
        return true;
      }
      have = !end;
      prev_address = a;
      prev_file = f;
      prev_line = l;
      return false;
    });
    if (!found) continue;
    const char* dir = "";
    const char* name = "";
    if (!file_name(t, h, file, &dir, &name)) continue;
    size_t len = 0;
    if (name[0] != '/' && dir[0] && dir[0] != '/') {
      while (std::strncmp(dir, "../", 3) == 0) dir += 3;
      if (std::strcmp(dir, "..") != 0 && dir[0]) {
        append(out, size, len, dir);
        append(out, size, len, "/");
      }
    } else if (name[0] != '/' && dir[0] == '/') {
      append(out, size, len, dir);
      append(out, size, len, "/");
    }
    append(out, size, len, name);
    char digits[24];
    int n = 0;
    for (uint64_t v = line > 0 ? static_cast<uint64_t>(line) : 0; n == 0 || v; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    append(out, size, len, ":");
    while (n) {
      const char one[2] = {digits[--n], '\0'};
      append(out, size, len, one);
    }
    return true;
  }
  return false;
}
