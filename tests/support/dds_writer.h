// Test support: files of the replacement-texture pack: DDS files as the pack reads them (the
// DX10 header's fields at their fixed offsets) and the pack's file names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file of w x h texels in DXGI `format` with `mips` levels (0 reads as one), the four-character
// code `fourcc` where the DX10 header is named, and `data` bytes after the 148 bytes of headers
// (level i's byte is i + 1).
std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, uint32_t mips, uint32_t format, const char* fourcc, size_t data);
// The level bytes a whole file of that size, level count and format (BC7 or B8G8R8A8) holds.
size_t dds_level_bytes(uint32_t w, uint32_t h, uint32_t mips, uint32_t format);
// "<colour>_<alpha><suffix>": both hashes as 16 upper-case hexadecimal digits.
std::string pack_file_name(uint64_t colour, uint64_t alpha, const std::string& suffix);
