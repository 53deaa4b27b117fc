/*
 * Turns guest paths into host paths under a small set of folders fixed at start-up. Initialisation
 * fills one shared record under a mutex, makes the save folders and creates absent partition
 * images; translation copies that record under the same mutex and works on the copy. A guest path
 * first has its drive link replaced, then is resolved relative to an open directory, by drive
 * letter or by device name. Paths that name something inside a folder end in one shared walk over
 * their components. Initialisation has to come first, because a drive letter whose folder is unset
 * counts as unmapped.
 */
#include "kernel/kernel_paths.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "kernel/kernel_log.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace fs = std::filesystem;

namespace {
struct PathState {
  std::mutex mutex;
  KernelPaths paths;
  // Indexed by letter, 0 for A: up to 25 for Z:; an empty string marks a letter without a link.
  std::array<std::string, 26> links;  // guest drive links beyond the fixed letters
};
PathState g_paths;

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters match only in the same case.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool starts_with_i(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

// Both separators end a component and empty components are dropped: "\a\\b/" gives "a" and "b",
// and a lone "\" gives an empty list. The partition branch of kernel_translate_path relies on the
// empty list to recognise the bare device.
std::vector<std::string> split(const std::string& rest) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The folder a fixed drive letter maps onto; empty when the letter is not served.
fs::path drive_folder(const KernelPaths& p, char letter) {
  switch (upper(letter)) {
    case 'D': return p.game_dir;
    case 'T': return p.title_data;
    case 'U': return p.user_data;
    case 'Z': return p.cache;
    case 'C': return p.system_data;
    case 'E': return p.save_root;
    default: return {};
  }
}

// Folder of a hard-disk partition: 1 is the save root (E:), 2 the system data (C:), 3-5 the
// cache partitions.
fs::path partition_folder(const KernelPaths& p, int n) {
  switch (n) {
    case 1: return p.save_root;
    case 2: return p.system_data;
    case 3: case 4: case 5: return p.cache;
    default: return {};
  }
}

// Whether `c` is UTF-8 text (no stray continuation byte, no cut or overlong sequence, no
// surrogate, nothing past U+10FFFF). A name that is not cannot become a Windows host path at all
// (the conversion throws), so it is refused on every host alike.
bool utf8_text(const std::string& c) {
  for (size_t i = 0; i < c.size();) {
    const unsigned char b = static_cast<unsigned char>(c[i]);
    // The lead byte fixes the sequence length; 0 marks a byte that cannot start a sequence, such
    // as 0x80 or 0xF8.
    const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > c.size()) return false;
    // The mask keeps the payload bits of the lead byte. For C3 A9, n is 2, the mask is 0x1F and cp
    // starts as 3; the next byte adds 0x29, giving 0xE9.
    uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(c[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3Fu);
    }
    // Smallest code point that needs a sequence of each length. C0 80 decodes to 0, which is below
    // 0x80, so it is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Appends guest components under `base`, matching existing host names case-insensitively.
PathResult append_components(fs::path base, const std::vector<std::string>& parts, TranslatedPath& out) {
  fs::path cur = base;
  for (const std::string& c : parts) {
    if (c == ".") continue;
    // Refusal comes before the component is joined or looked up, so ".." never becomes part of a
    // host path.
    if (path_component_refused(c)) return PathResult::Escape;
    if (!utf8_text(c)) return PathResult::BadName;
    fs::path next = cur / path_from_text(c);
    std::error_code ec;
    // An exact name wins; the folder is scanned only when there is none. Without a match, or when
    // the parent does not exist, the guest's own spelling stays, which lets a caller create a new
    // file from an Ok result.
    if (!fs::exists(next, ec) && fs::is_directory(cur, ec)) {
      for (const auto& entry : fs::directory_iterator(cur, ec)) {
        if (iequal(path_text(entry.path().filename()), c)) {
          next = entry.path();
          break;
        }
      }
    }
    cur = next;
  }
  // Written only on success, so a refused component leaves out as the caller set it.
  out.host = cur;
  out.base = base;
  return PathResult::Ok;
}
}  // namespace

bool path_component_refused(const std::string& c) {
  if (c.empty() || c == "..") return true;
  for (unsigned char ch : c)
    if (ch < 0x20 || ch == ':' || ch == '<' || ch == '>' || ch == '"' || ch == '|' || ch == '?' || ch == '*')
      return true;
  // Reserved device names, with or without an extension.
  std::string stem = c.substr(0, c.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // The stem ends at the first dot and has lost its trailing spaces, so "con .txt" is compared as
  // "con" and refused.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (iequal(stem, d)) return true;
  // Exactly four characters with a final digit: "com7.log" is refused, while the stem "COM10" has
  // five and passes.
  if (stem.size() == 4 && (starts_with_i(stem, "COM") || starts_with_i(stem, "LPT")) && stem[3] >= '0' &&
      stem[3] <= '9')
    return true;
  return false;
}

// The number is turned into one character, so it must be 0 to 9. Partition 3 under the root
// SaveData gives a file named Partition3.img in that folder.
fs::path partition_image_path(int partition) {
  char name[1024];
  std::snprintf(name, sizeof name, PARTITION_IMAGE_FORMAT, path_text(g_paths.paths.save_root).c_str(),
                static_cast<char>('0' + partition));
  return path_from_text(name);
}

bool kernel_paths_init(const std::string& game_dir, const std::string& save_root, std::string* why) {
  std::string root = save_root;
  if (root.empty()) {
    auto env = env_value("VEXLIN_SAVE_DIR");
    root = env && !env->empty() ? *env : "SaveData";
  }
  {
    std::lock_guard<std::mutex> lock(g_paths.mutex);
    KernelPaths& p = g_paths.paths;
    p.game_dir = path_from_text(game_dir.empty() ? "game_files" : game_dir);
    p.save_root = path_from_text(root);
    p.title_data = p.save_root / "TitleData";
    p.user_data = p.save_root / "UserData";
    p.cache = p.save_root / "Cache";
    p.system_data = p.save_root / "SystemData";
    for (auto& l : g_paths.links) l.clear();
    std::error_code ec;
    // The save root comes first because the other folders lie under it.
    for (const fs::path& d : {p.save_root, p.title_data, p.user_data, p.cache, p.system_data}) {
      fs::create_directories(d, ec);
      std::error_code is_dir_ec;
      // This test decides success, not the result of create_directories, which also returns false
      // for a folder that already exists.
      if (!fs::is_directory(d, is_dir_ec)) {
        const std::string reason = ec ? ec.message() : "a file of that name is in the way";
        log_line("  [FILE] cannot create the save folder %s: %s", path_text(d).c_str(), reason.c_str());
        if (why) *why = "the save folder " + path_text(d) + " cannot be created (" + reason + ")";
        return false;
      }
    }
  }
  for (int i = 0; i < KERNEL_PARTITION_COUNT; ++i) {
    const fs::path img = partition_image_path(i);
    std::error_code ec;
    // An existing image must not be opened here: opening it for output would truncate the saved
    // contents.
    if (!fs::exists(img, ec)) {
      std::ofstream f(img, std::ios::binary);
      if (!f) {
        // errno is read straight after the failed open, before logging can change it.
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        log_line("  [FILE] cannot create the partition image %s: %s", path_text(img).c_str(), reason.c_str());
        if (why) *why = "the save file " + path_text(img) + " cannot be created (" + reason + ")";
        return false;
      }
    }
  }
  klog(KLogLevel::Info, KLogCat::PATH, "D: -> %s, saves -> %s", path_text(g_paths.paths.game_dir).c_str(),
       path_text(g_paths.paths.save_root).c_str());
  return true;
}

// Returns the live record, not a copy, so a later init or reset shows through the reference.
const KernelPaths& kernel_paths() { return g_paths.paths; }

void kernel_paths_reset() {
  std::lock_guard<std::mutex> lock(g_paths.mutex);
  g_paths.paths = KernelPaths{};
  for (auto& l : g_paths.links) l.clear();
}

// Replaces any earlier link of the letter. A link on a letter that has a fixed folder is stored,
// but translation prefers the folder.
bool kernel_link_create(char letter, const std::string& target) {
  const char u = upper(letter);
  if (u < 'A' || u > 'Z') return false;
  std::lock_guard<std::mutex> lock(g_paths.mutex);
  g_paths.links[u - 'A'] = target;
  return true;
}

bool kernel_link_delete(char letter) {
  const char u = upper(letter);
  if (u < 'A' || u > 'Z') return false;
  std::lock_guard<std::mutex> lock(g_paths.mutex);
  const bool had = !g_paths.links[u - 'A'].empty();
  g_paths.links[u - 'A'].clear();
  return had;
}

// out is cleared before root is read, so the two must not be the same object. On failure out stays
// empty.
PathResult kernel_translate_path(const std::string& guest_in, TranslatedPath& out, const TranslatedPath* root) {
  out = TranslatedPath{};
  KernelPaths p;
  std::string link;
  std::string guest = guest_in;
  {
    std::lock_guard<std::mutex> lock(g_paths.mutex);
    p = g_paths.paths;
    // A drive letter that the guest linked (and that is not one of the fixed letters) is
    // replaced by its target once.
    std::string g = guest;
    if (starts_with_i(g, "\\??\\")) g = g.substr(4);
    if (g.size() >= 2 && g[1] == ':' && drive_folder(p, g[0]).empty()) {
      const char u = upper(g[0]);
      if (u >= 'A' && u <= 'Z' && !g_paths.links[u - 'A'].empty()) guest = g_paths.links[u - 'A'] + g.substr(2);
    }
  }
  // The backslash test separates absolute paths from relative ones. A drive path such as "D:\a"
  // also enters here when root is given, and its ':' makes it an Escape.
  if (root && !guest.empty() && guest[0] != '\\') {
    // Relative to an open directory: stays inside the directory's own folder.
    std::vector<std::string> parts = split(guest);
    TranslatedPath rel;
    for (const std::string& c : parts)
      if (c != "." && path_component_refused(c)) return PathResult::Escape;
    PathResult r = append_components(root->host, parts, rel);
    if (r != PathResult::Ok) return r;
    out.host = rel.host;
    // Keeps the base of the opened directory, not the directory itself, so the limit stays the
    // same through nested opens.
    out.base = root->base;
    return PathResult::Ok;
  }
  std::string g = guest;
  if (starts_with_i(g, "\\??\\")) g = g.substr(4);
  if (g.size() >= 2 && g[1] == ':') {
    const fs::path base = drive_folder(p, g[0]);
    if (base.empty()) return PathResult::NoMapping;
    // The walk starts at the drive's folder with or without a separator, so "D:a" and "D:\a" name
    // the same file.
    return append_components(base, split(g.substr(2)), out);
  }
  if (starts_with_i(g, "\\Device\\CdRom0")) {
    const std::string rest = g.substr(14);
    // The prefix is 14 characters long; what follows must be a separator or nothing, so
    // "\Device\CdRom01" is not taken for the disc.
    if (!rest.empty() && rest[0] != '\\') return PathResult::NoMapping;
    return append_components(p.game_dir, split(rest), out);
  }
  // The prefix fills positions 0 to 26, which puts the partition digit at 27 and the rest of the
  // path at 28.
  if (starts_with_i(g, "\\Device\\Harddisk0\\Partition") && g.size() > 27 && g[27] >= '0' && g[27] <= '9') {
    const int n = g[27] - '0';
    const std::string rest = g.substr(28);
    if (!rest.empty() && rest[0] != '\\') return PathResult::NoMapping;
    if (n >= KERNEL_PARTITION_COUNT) return PathResult::NoMapping;
    // "Partition1" and "Partition1\" both mean the device itself and yield its image file. This
    // comes before the folder lookup because partition 0 has an image but no folder.
    if (split(rest).empty()) {
      out.host = partition_image_path(n);
      out.base = p.save_root;
      out.raw_partition = true;
      return PathResult::Ok;
    }
    const fs::path base = partition_folder(p, n);
    if (base.empty()) return PathResult::NoMapping;
    return append_components(base, split(rest), out);
  }
  return PathResult::NoMapping;
}
