/*
 * Lays out a music resource in memory from a plan of part lengths, generating each data byte
 * through a callback.
 */
#include "tests/support/music_writer.h"

#include <cstring>

MusicFiles music_files(const MusicTrackPlan (&tracks)[3], MusicByte transition_byte, MusicByte loop_byte) {
  MusicFiles f;
  f.header.assign(192, 0);
  for (int k = 0; k < 3; ++k) {
    std::memcpy(&f.header[0x0C + 16 * k], tracks[k].transition, 16);
    std::memcpy(&f.header[0x6C + 16 * k], tracks[k].loop, 16);
  }
  // Data starts after the 192-byte header, track by track. Parts of 10, 20, 0 and 5 give 35 bytes,
  // numbered 0 to 34.
  for (int k = 0; k < 3; ++k) {
    uint32_t transition = 0, loop = 0;
    for (uint32_t t : tracks[k].transition) transition += t;
    for (uint32_t l : tracks[k].loop) loop += l;
    for (uint32_t i = 0; i < transition; ++i) f.header.push_back(transition_byte(k, i));
    for (uint32_t i = 0; loop_byte && i < loop; ++i) f.loops[k].push_back(loop_byte(k, i));
  }
  return f;
}
