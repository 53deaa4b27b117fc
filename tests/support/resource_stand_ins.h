// Test support for the resource system: stand-ins at the seams it calls by guest address (the
// guest C runtime's vsprintf, tolower and case-blind compare, the console system library's file
// calls over in-memory files, the shared descriptor routines, the graphics runtime's texture
// calls) and the image constants it reads, planted with values of our own.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace res_test {

// Values planted for the image constants.
constexpr uint32_t P_SIGNATURE = 0x4B434150u;      // any word; the writer writes the same one
constexpr uint32_t P_SIGNATURE_NOT = 0x00000000u;
constexpr uint32_t P_NO_BLOCK = 0xFFFFFFFFu;
constexpr uint32_t P_BLOCK = 0x4B434F4Cu;          // a data block's marker (anything but P_NO_BLOCK)
constexpr const char* P_BASE = "D:";
constexpr const char* P_SUB = "data";
constexpr float P_TXR_TIME_SCALE = 0.001f;

// In-memory files behind the file calls, keyed by the path the loader formats.
struct MemoryFiles {
  std::map<std::string, std::vector<uint8_t>> files;
  struct Open {
    std::string path;
    uint32_t position = 0;
  };
  std::map<uint32_t, Open> open;  // by handle
  uint32_t next_handle = 0x100;
  int opens = 0, closes = 0, reads = 0, moves = 0;
  std::vector<std::string> opened_paths;
};
MemoryFiles& memory_files();

// The graphics runtime's texture objects: each created texture is a record of ours.
struct FakeTexture {
  uint32_t width, height, levels, format;
  std::vector<uint32_t> level_memory;  // guest blocks handed out by the lock call
  bool released = false;
};
struct FakeGraphics {
  std::map<uint32_t, FakeTexture> textures;  // by the texture object's guest address
  bool fail_create = false;
  uint32_t next = 0;
};
FakeGraphics& fake_graphics();

// Registers every stand-in and plants the constants (call after the guest window exists).
void install_resource_stand_ins();
// The path under which find_or_load_resource looks for a package of `folder`, `name`, `tag`.
std::string package_path(const std::string& folder, const std::string& name, const std::string& tag);
// Folder texts planted for the types (their image constants).
constexpr const char* P_FOLDER_PAK = "paks";
constexpr const char* P_FOLDER_TXR = "textures";
constexpr const char* P_FOLDER_MTL = "materials";
constexpr const char* P_FOLDER_VXO = "groups";
constexpr const char* P_FOLDER_MUS = "music";
constexpr const char* P_FOLDER_SFB = "sounds";
constexpr const char* P_FOLDER_SKC = "sky";
constexpr const char* P_FOLDER_LNE = "points";

}  // namespace res_test
