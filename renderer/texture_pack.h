// The replacement-texture pack: players drop higher-resolution replacements for the game's
// textures into a folder "texture_pack" (beside the working folder and beside the executable).
// A replacement is found by content: its file name is "<colour hash>_<alpha hash><anything>.png"
// or ".dds" with both hashes as 16 hexadecimal digits, taken over the decoded guest texture
// (32-bit 0xAARRGGBB texels in row order). This file holds the platform-free part: the names,
// the hashes, the folder scan, the index and its lookup, and the checks of a DDS file. Creating
// the GPU texture belongs to the Direct3D 11 back end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TEXTURE_PACK_PATH_CHARS = 264;  // a path of at most 259 characters and its NUL
constexpr int TEXTURE_PACK_MAX_DEPTH = 4;          // folders nested deeper are not scanned
constexpr uint32_t TEXTURE_PACK_MAX_SIDE = 16384;
constexpr uint32_t TEXTURE_PACK_LOG_FIRST = 40;    // lines printed before only every 100th load shows

struct TexturePackEntry {
  uint64_t colour;
  uint64_t alpha;
  char path[TEXTURE_PACK_PATH_CHARS];
};

struct TexturePackIndex {
  std::vector<TexturePackEntry> entries;  // sorted by (colour, alpha), one entry per pair once finished
};

// The two content hashes of a decoded texture.
uint64_t colour_hash(const uint32_t* texels, uint32_t width, uint32_t height);
uint64_t alpha_bits_hash(const uint32_t* texels, uint32_t width, uint32_t height);

// Parses a file name (without folder): true with both hashes when it follows the pack's pattern.
bool pack_name_hashes(const char* name, uint64_t* colour, uint64_t* alpha);
// True when a path ends in ".dds" (any case) and is longer than 4 characters.
bool pack_path_is_dds(const char* path);

// Adds the matching files of `folder` and its sub-folders (down to TEXTURE_PACK_MAX_DEPTH) to the
// index; unreadable folders, other names, names beginning with "." and over-long paths are skipped.
void texture_pack_scan_folder(TexturePackIndex& index, const std::string& folder, int depth = 0);
// Sorts the index and keeps the first entry of each (colour, alpha) pair, DDS files first.
void texture_pack_finish(TexturePackIndex& index);

enum class PackMatch { None, AlphaDiffers, Found };
struct PackLookup {
  PackMatch match;
  const TexturePackEntry* entry;  // Found: the file; AlphaDiffers: the first file of the colour hash
  uint64_t colour;
};
PackLookup texture_pack_find(const TexturePackIndex& index, const uint32_t* texels, uint32_t width, uint32_t height);

// The process's index: built on the first call from "texture_pack" in the working folder and in
// the executable's folder (when that is another folder); prints the count; returns it.
int scan_texture_pack();
const TexturePackIndex& texture_pack_index();
// Forgets the index and the counts, so that the next scan reads the folders again (tests).
void texture_pack_forget();

// A DDS file with the DX10 header holding BC7 (98) or B8G8R8A8 (87) levels, largest first.
constexpr uint32_t DXGI_BC7_UNORM = 98;
constexpr uint32_t DXGI_B8G8R8A8_UNORM = 87;
constexpr uint32_t DDS_DATA_OFFSET = 148;
struct DdsLevel {
  uint32_t offset, width, height, pitch, size;
};
struct DdsImage {
  uint32_t width, height, format, level_count;
  DdsLevel levels[16];
};
// False (with the reason in `why` when given) for a file the loader refuses.
bool dds_parse(const uint8_t* data, size_t size, DdsImage* out, const char** why = nullptr);

// Counts and log lines of the loads, shared by the back end's loader.
struct TexturePackStats {
  uint32_t alpha_differs;
  uint32_t loads;
  uint32_t dds_loads;
};
TexturePackStats& texture_pack_stats();
// True for the loads whose line is printed: the first 40 and every 100th.
inline bool pack_load_logged(uint32_t number) { return number <= TEXTURE_PACK_LOG_FIRST || number % 100 == 0; }
// Logs the first 40 colour matches whose alpha hash differs.
void texture_pack_note_alpha_differs(const TexturePackEntry& first_of_colour);
