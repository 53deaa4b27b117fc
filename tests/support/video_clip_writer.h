// Test support: short movie clips encoded here with FFmpeg (builds that have it).
#pragma once
#include <string>
#include <vector>

#if defined(VEXLIN_HAVE_FFMPEG)
// Encodes `greys.size()` frames of uniform grey (Y = greys[i], neutral chroma) at 25 frames per
// second as WMV2 in an ASF file.
bool write_grey_clip(const std::string& path, const std::vector<int>& greys, int w, int h);
#endif
