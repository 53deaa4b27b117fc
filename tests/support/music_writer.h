// Test support: the files of a music resource as the game shell streams them: the header file
// (192 bytes: each track's four transition lengths at 0x0C and four loop lengths at 0x6C, 16 bytes
// a track, then the three tracks' transition data one after another) and one loop file a track.
#pragma once
#include <cstdint>
#include <vector>

struct MusicTrackPlan {
  uint32_t transition[4];  // the lengths of the four transition parts
  uint32_t loop[4];        // the lengths of the four parts of the loop
};
struct MusicFiles {
  std::vector<uint8_t> header;
  std::vector<uint8_t> loops[3];
};
// The data bytes: transition byte i of a track and loop byte i of a track (no loop files when
// `loop_byte` is null).
using MusicByte = uint8_t (*)(int track, uint32_t i);
MusicFiles music_files(const MusicTrackPlan (&tracks)[3], MusicByte transition_byte, MusicByte loop_byte);
