// Writes movie files the presentation's decoders read (FFmpeg on Linux, Media Foundation on
// Windows): an AVI file of uncompressed I420 frames, with no sound track. Both decoders hand such
// frames on as NV12 by interleaving the chroma planes (no colour conversion on the way), so a
// movie shows the same pixels on every build and machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// `frames` are width x height pixels each (0x00RRGGBB, top row first; width and height even),
// shown `fps` a second. Colours become BT.601 studio-range luma and chroma (chroma of each 2 x 2
// block from its top-left pixel).
std::vector<uint8_t> avi_write(const std::vector<std::vector<uint32_t>>& frames, int width, int height, int fps);
bool avi_write_file(const std::string& path, const std::vector<std::vector<uint32_t>>& frames, int width, int height,
                    int fps);
