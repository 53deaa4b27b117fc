// The check of the game folder at start: whether the image is the one the program is written for
// (the image data the program's code reads lies in its sections), whether it is the project's own
// demo, and whether the files the game's flow opens are there and whole. Start-up logs what it
// finds, shows it on screen, and goes on (the program reads the image and the files only through
// the guest window and its file calls, which refuse what is not there).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct XbeImage;

// The demo's list of its own files, written into its game folder by the tool that makes it: one
// line per file, "<size> <SHA-1 in hex> <path relative to the folder, with />".
constexpr const char* DEMO_FILE_LIST = "demo_files.txt";

// What the window's title adds to the demo's name.
constexpr const char16_t* DEMO_WINDOW_TITLE = u" - built-in demo, not the game";

struct GameFileEntry {
  std::string path;  // relative to the game folder, with '/'
  uint64_t size = 0;
  std::string sha1;  // 40 lower-case hex digits
};

// The entry of one file (its size and digest); false when it cannot be read.
bool game_file_entry(const std::filesystem::path& folder, const std::string& relative, GameFileEntry& out);
// Writes the list of every file under `folder` (the list itself left out), sorted by path.
bool write_demo_file_list(const std::filesystem::path& folder);
// Reads a list; false when it is missing or a line is damaged (`error` says which).
bool read_demo_file_list(const std::filesystem::path& folder, std::vector<GameFileEntry>& out, std::string& error);

struct GameFilesCheck {
  bool demo = false;        // the project's demo title (PROJECT_DEMO_TITLE_ID)
  bool image_known = true;  // every piece of image data the program reads is there
  std::vector<std::string> problems;  // one sentence each, for the log and the screen
};

// Checks the loaded `image` and the game folder `game_dir`.
GameFilesCheck check_game_files(const XbeImage& image, const std::filesystem::path& game_dir);

// What the player is told (on screen and in the log) of a check with problems: at most a few of
// them, then how many more the log holds, and what to do.
std::string game_files_notice(const GameFilesCheck& check, const std::filesystem::path& game_dir);

// Start-up's report of the check: "[BOOT]" lines, for the demo a line and a window title that say
// so (and where the game's files go), and for problems a notice on screen. `game_dir` is the
// folder the image came from.
GameFilesCheck report_game_files(const XbeImage& image, const std::filesystem::path& game_dir);
