/*
 * Replaces a file in two steps: the bytes go to a temporary file beside the target, which is then
 * moved over it, so a failed write never touches the target.
 */
#include "runtime/file_write.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform_storage.h"

namespace fs = std::filesystem;

namespace {
std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
}  // namespace

fs::path file_write_temp_path(const fs::path& path) {
  fs::path temp = path;
  temp += ".~new";
  return temp;
}

bool write_file_durably(const fs::path& target, const void* data, size_t size, std::string* why) {
  const fs::path temp = file_write_temp_path(target);
  std::error_code ec;
  auto fail = [&](const std::string& what) {
    if (why) *why = what;
    fs::remove(temp, ec);
    return false;
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + utf8(temp));
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the test pushes out buffered bytes, so a late write error still shows in the
    // stream state.
    out.close();
    if (!out) return fail("cannot write " + utf8(temp));
  }
  // The message is built from ec before fail runs, whose remove overwrites ec.
  if (!plat::replace_file_durably(temp, target, ec)) return fail("cannot move it into place (" + ec.message() + ")");
  return true;
}
