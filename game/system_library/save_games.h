// Console system library: save games on a device root ("U:\" or a memory unit's letter). Each
// save is a folder named from its display name holding a metadata file with that name; the
// library creates, lists and deletes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The 836-byte find record: a directory-entry record, the save's folder path at 0x140 (260
// 8-bit characters) and its display name at 0x244 (128 16-bit characters).
#pragma pack(push, 4)
struct SaveGameFindData {
  uint32_t attributes;
  uint32_t creation_time[2];
  uint32_t last_access_time[2];
  uint32_t last_write_time[2];
  uint32_t size_high, size_low;
  uint32_t reserved0, reserved1;
  char file_name[260];
  char alternate_name[14];
  uint8_t pad[2];
  char save_directory[260];
  char16_t save_name[128];
};
#pragma pack(pop)
static_assert(sizeof(SaveGameFindData) == 836);
static_assert(offsetof(SaveGameFindData, file_name) == 0x2C);
static_assert(offsetof(SaveGameFindData, save_directory) == 0x140);
static_assert(offsetof(SaveGameFindData, save_name) == 0x244);

constexpr uint32_t SAVE_NAME_CHARS = 128;
// The metadata file inside each save folder (16-bit text "Name=<display name>").
constexpr const char* SAVE_META_FILE = "SaveInfo.bin";

// Guest routines (stdcall). create/delete return 0 or an error word (also set as last error).
// Writing a save's own files: a replacing write (CREATE_ALWAYS, TRUNCATE_EXISTING) goes to a
// temporary file and is committed only when its handle closes; sysapi_close_handle returns 0 when
// that move fails, and the previous file is kept. The game shell's save writers (none written yet;
// they come with the save layer started by init_save_games) must treat that 0 as a failed save.
uint32_t sysapi_create_save_game(uint32_t root, uint32_t name, uint32_t disposition, uint32_t flags,
                                 uint32_t path_out, uint32_t capacity);
uint32_t sysapi_delete_save_game(uint32_t root, uint32_t name);
uint32_t sysapi_find_first_save_game(uint32_t root, uint32_t find_out);
uint32_t sysapi_find_next_save_game(uint32_t find, uint32_t find_out);
uint32_t sysapi_find_close(uint32_t find);

// Writes 16-bit text (little-endian) to a temporary file beside `file` and moves it into place
// durably, so neither a process that dies mid-write nor a power loss leaves a damaged file. False
// when it cannot.
bool write_wide_text_file(const std::filesystem::path& file, const std::u16string& text);

// The folder name of a save: 12 hexadecimal digits of the SHA-1 of its 16-bit name.
std::string save_folder_name(const std::u16string& name);
// Ends every listing (tests).
void save_games_reset();

