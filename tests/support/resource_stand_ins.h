// Test support for the resource system: a game folder on the host that the console system
// library's file calls reach as the D: drive (through the kernel), stand-ins at the rows of the
// pending routines it calls (the shared descriptor routines; textures are the graphics
// runtime's own) and the image constants it reads, planted with values of our own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace res_test {

// Values planted for the image constants.
constexpr uint32_t P_SIGNATURE = 0x4B434150u;      // any word; the writer writes the same one
constexpr uint32_t P_SIGNATURE_NOT = 0x00000000u;
constexpr uint32_t P_NO_BLOCK = 0xFFFFFFFFu;
constexpr uint32_t P_BLOCK = 0x4B434F4Cu;          // a data block's marker (anything but P_NO_BLOCK)
constexpr const char* P_BASE = "D:";
constexpr const char* P_SUB = "data";
constexpr float P_TXR_TIME_SCALE = 0.001f;

// The host folders behind the file calls: the game folder (the D: drive) and the save root, in a
// fresh temporary folder for each install, and the kernel log that records every file opened.
struct GameFiles {
  std::unique_ptr<ScopedTempFolder> folder;  // root, removed when the install is
  std::filesystem::path root, game, save, log;
};
GameFiles& game_files();
// The host file of a guest path: its drive's folder, then the rest with either separator.
std::filesystem::path host_path(const std::string& guest);
// Stores `bytes` as the file the guest path `guest` ("D:/a/b" or "D:a") names.
void put_file(const std::string& guest, const std::vector<uint8_t>& bytes);
void remove_file(const std::string& guest);
// Reads the record `record` holds again into the loaded resource `handle` (load_resource_variant
// with it as the target), checks the stream ended at the record's end, then gives back the
// references the stream's object list and the result carry. Empty when the stream ended there and
// the result was `handle`; otherwise what went wrong. `listed`, when given, gets the stream's list
// as it stood before its references went back. (No test framework here: the folder tool links
// this file too.)
std::string reread_in_place(uint32_t handle, const std::vector<uint8_t>& record,
                            std::vector<uint32_t>* listed = nullptr);
// Gives back the reference of every entry of an open stream's object list (as the package loader
// does when a package closes), frees the list and closes the stream.
void release_list_and_close(uint32_t stream);
// The guest paths the file calls opened since the install, in order (the failed opens are not
// listed).
std::vector<std::string> opened_paths();
// File handles open now.
uint32_t open_files();
// The position of the file under a stream's handle (the file calls' own; the window is apart).
uint32_t file_position(uint32_t stream);


// Resets the kernel over a fresh game folder, registers every stand-in and plants the constants
// (call after the guest window exists); remove_resource_stand_ins closes what is open and deletes
// the folder. Without `record_opens` the kernel log stays closed and opened_paths lists nothing.
void install_resource_stand_ins(bool record_opens = true);
void remove_resource_stand_ins();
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
