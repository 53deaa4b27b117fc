// Test support: short movie clips encoded here with FFmpeg (builds that have it).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#if defined(VEXLIN_HAVE_FFMPEG)
// Encodes `greys.size()` frames of uniform grey (Y = greys[i], neutral chroma) at 25 frames per
// second as WMV2 in an ASF file.
bool write_grey_clip(const std::string& path, const std::vector<int>& greys, int w, int h);
// The same clip with a sound track: `tone` as mono 16-bit PCM at `rate` samples per second.
bool write_grey_clip_with_sound(const std::string& path, const std::vector<int>& greys, int w, int h,
                                const std::vector<int16_t>& tone, int rate);
// A damaged movie: one uniform grey MJPEG picture per entry of `sizes` (width, height), each
// coded at its own size, one after another as a raw MJPEG stream, so the frame size changes
// after the first frame while the stream was opened with the first one's.
bool write_resizing_clip(const std::string& path, const std::vector<std::pair<int, int>>& sizes, int grey);
#endif
