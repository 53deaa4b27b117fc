/*
 * Compares a loaded game image and its folder with what the program needs, and puts each
 * difference into a sentence for the log and the screen. report_game_files drives it at start-up:
 * check_game_files probes the image, then tests either the demo's listed files or the files the
 * game's flow opens, and gathers the results in one GameFilesCheck. A problem never ends the run
 * here; it only adds to that record. Writing and checking the demo's list both go through
 * game_file_entry, so sizes and digests are worked out the same way on both sides.
 */
#include "app/game_files_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game/control_pipelines/motion_frame.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/level/level_constants.h"
#include "game/math/float_pool.h"
#include "game/resources/resource_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "platform/platform.h"
#include "platform/platform_storage.h"
#include "runtime/log.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"
#include "runtime/xbe_loader.h"

namespace fs = std::filesystem;

namespace {

// One piece of image data from each part of the program that reads the image: an image without
// them is not the one the program is written for (its pads, its update steps, its packages, its
// menus and its levels would find nothing there).
struct ImageProbe {
  const char* what;
  uint32_t address;
  uint32_t bytes;
};
// A probe asks only whether the image file carries bytes at the address; their values are not
// compared.
constexpr ImageProbe IMAGE_PROBES[] = {
    {"the USB stack's class-driver table", usb::CLASS_DRIVER_TABLE, 16},
    {"the frame loop's step limit", STEP_LIMIT_ADDR, 4},
    {"the math library's constants", FLOAT_ONE_ADDR, 4},
    {"the resource system's package path text", PACKAGE_PATH_FORMAT_ADDR, 4},
    {"the resource system's package signature", PACKAGE_SIGNATURE_ADDR, 4},
    {"the front end's screen kinds", KIND_TABLE_ADDR, 4},
    {"the catalogue's name text", CATALOGUE_NAME_FORMAT_ADDR, 2},
    {"the level type's folder text", LEVEL_FOLDER_TEXT_ADDR, LEVEL_FOLDER_TEXT_BYTES},
    {"the in-game display's picture name", HUD_TEXTURE_NAME_ADDR, 2},
    {"the motion stages' gain", MOTION_GAIN_ADDR, 4},
};

// The image's file bytes at a guest address, when a section carries them there (null otherwise:
// outside every section, or in a section's zero-filled tail).
const uint8_t* image_bytes_at(const XbeImage& image, uint32_t address, uint32_t bytes) {
  for (const XbeSection& s : image.sections) {
    // The range must lie wholly in the section's file-backed part. With va 0x11000 and raw_size
    // 0x100, four bytes at 0x110FC fit and at 0x110FD do not. The 64-bit sums keep an address near
    // 0xFFFFFFFF from wrapping round into a match.
    if (address < s.va || uint64_t{address} + bytes > uint64_t{s.va} + s.raw_size) continue;
    const uint64_t at = uint64_t{s.raw_offset} + (address - s.va);
    // A section header can promise more than a cut-short file holds.
    if (at + bytes > image.file.size()) return nullptr;
    // The pointer leads into image.file, so it lasts only as long as that buffer stays unchanged.
    return image.file.data() + at;
  }
  return nullptr;
}

// A guest path of the game's drive ("d:\media\...") as a path inside the game folder.
std::string drive_relative(std::string guest) {
  // "d:\media\x.pak" becomes "media/x.pak". Without the drive prefix only the slashes change.
  // Dropping the prefix matters because joining an absolute path to the game folder would discard
  // the folder.
  if (guest.size() > 3 && guest[1] == ':' && guest[2] == '\\') guest = guest.substr(3);
  std::replace(guest.begin(), guest.end(), '\\', '/');
  return guest;
}

// The files the game's flow opens by the program's own names, before and after the front end:
// the sound library's effects image, the global and level packages, the front end's and the
// results' levels, and the start-up movies.
std::vector<std::string> flow_files(const XbeImage& image) {
  std::string level_folder;
  // The length is bounded because the text may fill its field without a terminator. If the image
  // lacks the text, the folder stays empty and the level paths are built without it.
  if (const uint8_t* text = image_bytes_at(image, LEVEL_FOLDER_TEXT_ADDR, LEVEL_FOLDER_TEXT_BYTES))
    level_folder.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), LEVEL_FOLDER_TEXT_BYTES));
  const std::string pak = PACKAGE_FOLDER;
  std::vector<std::string> files = {drive_relative(EFFECTS_IMAGE_PATH),
                                    drive_relative(pak + GLOBAL_PACKAGE_NAME + ".pak"),
                                    drive_relative(pak + LEVEL_PACK_NAME + ".pak"),
                                    drive_relative(pak + level_folder + FRONT_END_LEVEL_NAME + ".lvl"),
                                    drive_relative(pak + level_folder + AFTER_LEVEL_NAME + ".lvl"),
                                    drive_relative(pak + "movies\\" + INTRO_MOVIE + MOVIE_FILE_EXTENSION)};
  for (const char* logo : LOGO_MOVIES) files.push_back(drive_relative(pak + "movies\\" + logo + MOVIE_FILE_EXTENSION));
  return files;
}

// The digits must be lower case: read_demo_file_list refuses others, and digests are compared as
// text.
std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// The demo's files against its own list: each there, of its size and with its digest.
void check_demo_files(const fs::path& game_dir, GameFilesCheck& out) {
  std::vector<GameFileEntry> list;
  std::string error;
  // Without a usable list there is nothing to compare with, so its error is the one problem
  // reported.
  if (!read_demo_file_list(game_dir, list, error)) {
    out.problems.push_back(error);
    return;
  }
  for (const GameFileEntry& want : list) {
    GameFileEntry have;
    std::error_code ec;
    // The error-code form does not throw; a file whose status cannot be read counts as missing.
    // The chain gives at most one problem per file, and files that are not in the list go
    // unnoticed.
    if (!fs::is_regular_file(game_dir / want.path, ec)) {
      out.problems.push_back("The file " + want.path + " is missing.");
    } else if (!game_file_entry(game_dir, want.path, have)) {
      out.problems.push_back("The file " + want.path + " cannot be read.");
    } else if (have.size != want.size || have.sha1 != want.sha1) {
      out.problems.push_back("The file " + want.path + " is damaged (its size or contents differ from the demo's).");
    }
  }
}

}  // namespace

// Reads the file in 64 KB pieces, so its size does not matter to memory. `out` is written only
// after the digest is complete, so a failure leaves it as it was.
bool game_file_entry(const fs::path& folder, const std::string& relative, GameFileEntry& out) {
  std::ifstream in(folder / relative, std::ios::binary);
  if (!in) return false;
  plat::Sha1Hash* h = plat::sha1_begin(nullptr, 0);
  if (!h) return false;
  char buf[1 << 16];
  uint64_t size = 0;
  while (in) {
    in.read(buf, sizeof buf);
    // The last, short read sets the stream's fail state but still delivers bytes, so the count
    // decides and not the stream. A file of 70000 bytes arrives as 65536 and then 4464.
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    plat::sha1_update(h, buf, static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  // End of file also sets the fail bit, so only bad() tells a real read error apart. The hash has
  // to be given up by hand on this path.
  if (in.bad()) {
    plat::sha1_discard(h);
    return false;
  }
  uint8_t digest[plat::SHA1_BYTES];
  if (!plat::sha1_end(h, digest)) return false;
  out.path = relative;
  out.size = size;
  out.sha1 = hex(digest, sizeof digest);
  return true;
}

bool write_demo_file_list(const fs::path& folder) {
  std::vector<GameFileEntry> entries;
  std::error_code ec;
  // The list is opened only after every file has been hashed, so a failure on the way leaves an
  // existing list untouched.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string relative = fs::relative(it->path(), folder, ec).generic_string();
    // The list cannot contain its own digest. The whole relative path is compared, so a file of
    // the same name in a subfolder is still listed.
    if (relative == DEMO_FILE_LIST) continue;
    GameFileEntry e;
    if (!game_file_entry(folder, relative, e)) return false;
    entries.push_back(e);
  }
  if (ec) return false;
  // Directory order is unspecified; sorting gives the same folder the same list each time.
  std::sort(entries.begin(), entries.end(), [](const GameFileEntry& a, const GameFileEntry& b) { return a.path < b.path; });
  // Binary mode keeps the line ends as a bare '\n' on Windows too.
  std::ofstream out(folder / DEMO_FILE_LIST, std::ios::binary | std::ios::trunc);
  for (const GameFileEntry& e : entries) out << e.size << ' ' << e.sha1 << ' ' << e.path << '\n';
  // Closing first flushes the buffer, so a full disk shows in the result.
  out.close();
  return static_cast<bool>(out);
}

bool read_demo_file_list(const fs::path& folder, std::vector<GameFileEntry>& out, std::string& error) {
  out.clear();
  std::ifstream in(folder / DEMO_FILE_LIST, std::ios::binary);
  if (!in) {
    error = std::string("The demo's list of its files (") + DEMO_FILE_LIST + ") is missing.";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    GameFileEntry e;
    std::string rest;
    // The path is the rest of the line, so it may contain spaces: after the size and digest, "
    // media/a b.pak" remains and loses its one leading space. Requiring more than one character
    // keeps the path from being empty.
    const bool ok = static_cast<bool>(fields >> e.size >> e.sha1) && std::getline(fields, rest) && rest.size() > 1 &&
                    rest[0] == ' ' && e.sha1.size() == 2 * plat::SHA1_BYTES &&
                    e.sha1.find_first_not_of("0123456789abcdef") == std::string::npos;
    e.path = ok ? rest.substr(1) : std::string();
    // A path that leaves the folder is as damaged as a line that does not parse.
    if (!ok || e.path.find("..") != std::string::npos || e.path[0] == '/') {
      error = std::string("The demo's list of its files (") + DEMO_FILE_LIST + ") is damaged at line " +
              std::to_string(number) + ".";
      out.clear();
      return false;
    }
    out.push_back(e);
  }
  // An empty list would otherwise let the check pass without comparing a single file.
  if (out.empty()) {
    error = std::string("The demo's list of its files (") + DEMO_FILE_LIST + ") is empty.";
    return false;
  }
  return true;
}

// Image problems are added before file problems, and the notice shows the first few only, so this
// order decides what the player sees. The checks go on after a failure to collect everything in
// one run.
GameFilesCheck check_game_files(const XbeImage& image, const fs::path& game_dir) {
  GameFilesCheck out;
  out.demo = image.title_id == PROJECT_DEMO_TITLE_ID;
  if (image.base != XBE_BASE_DEFAULT) {
    out.image_known = false;
    char text[160];
    std::snprintf(text, sizeof text, "The game image loads at 0x%08X, not at 0x%08X where the program reads its header.",
                  image.base, XBE_BASE_DEFAULT);
    out.problems.push_back(text);
  }
  for (const ImageProbe& p : IMAGE_PROBES) {
    if (image_bytes_at(image, p.address, p.bytes)) continue;
    out.image_known = false;
    char text[200];
    std::snprintf(text, sizeof text, "The game image holds no %s (at 0x%08X).", p.what, p.address);
    out.problems.push_back(text);
  }
  // The title id alone selects the branch: the demo's files are hashed, the game's are only tested
  // for presence.
  if (out.demo) {
    check_demo_files(game_dir, out);
  } else {
    for (const std::string& f : flow_files(image)) {
      std::error_code ec;
      if (!fs::is_regular_file(game_dir / f, ec)) out.problems.push_back("The file " + f + " is missing.");
    }
  }
  return out;
}

std::string game_files_notice(const GameFilesCheck& check, const fs::path& game_dir) {
  constexpr size_t SHOWN = 4;
  // An unknown image decides the heading even when files are missing too.
  std::string text = check.image_known ? "The game folder " + game_dir.string() + " is not complete:"
                                       : "The game image in " + game_dir.string() +
                                             " is not the one this program is written for:";
  // Six problems show as four lines and "... and 2 more".
  for (size_t i = 0; i < check.problems.size() && i < SHOWN; ++i) text += "\n" + check.problems[i];
  if (check.problems.size() > SHOWN)
    text += "\n... and " + std::to_string(check.problems.size() - SHOWN) + " more (the log lists them all).";
  if (check.demo)
    text += "\nThe demo is written by the project's own tool: delete its folder and start the run command again.";
  else
    text += "\nCopy the game's own files into game_files (so that game_files/default.xbe is the game's).";
  text += "\nThe game goes on where it can; what is missing will not show.";
  return text;
}

GameFilesCheck report_game_files(const XbeImage& image, const fs::path& game_dir) {
  const GameFilesCheck check = check_game_files(image, game_dir);
  if (check.demo) {
    char exe[4096];
    // When the program's own path cannot be had, the log names the bare relative folder instead.
    const fs::path beside =
        plat::executable_path(exe, sizeof exe) ? fs::path(exe).parent_path() / "game_files" : fs::path("game_files");
    log_line("[BOOT] this is the built-in demo made by the vexlin project ('%s'), not the game: to play the game, "
             "copy its files into a folder named game_files beside the program (%s) or in the folder you start it "
             "from, so that game_files/default.xbe is the game's",
             xbe_title_utf8(image).c_str(), beside.string().c_str());
    // The window port may be absent, and then the title is left alone.
    if (const WindowServicesPort* window = ports().window) window->set_title(image.title_name + DEMO_WINDOW_TITLE);
  }
  // All problems are logged before the notice appears, because the notice sends the player to the
  // log for those it leaves out.
  for (const std::string& p : check.problems) log_line("[BOOT] game files: %s", p.c_str());
  if (!check.problems.empty()) {
    runtime_notice(game_files_notice(check, game_dir));
  } else if (check.demo) {
    log_line("[BOOT] game files: the demo's files are all there and whole");
  } else {
    log_line("[BOOT] game files: the image holds the data the program reads, and the files the game opens first are there");
  }
  return check;
}
