// A plain IMA ADPCM decoder for checking the processor's: the standard step and index tables,
// one 4-byte header per channel, then 4-byte groups per channel, low nibble first.
#pragma once
#include <cstdint>
#include <vector>

// Decodes one block into interleaved 16-bit samples, one channel at a time, so that a test can
// compare another decoder's output with it. The header's predictor is the first output sample, and
// each nibble then changes a running predictor and step index. Both carry over from nibble to
// nibble, so one wrong sample shifts those after it.
inline std::vector<int16_t> ima_reference(const std::vector<uint8_t>& block, int channels) {
  static const int steps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,
                                23,    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,
                                73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
                                230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
                                724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
                                2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
                                7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
                                22385, 24623, 27086, 29794, 32767};
  static const int index_step[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
  // Counts whole groups only; leftover bytes are ignored. A 72-byte stereo block gives (72 - 8) /
  // 8 = 8 groups, so 65 samples per channel.
  const size_t groups = (block.size() - 4 * static_cast<size_t>(channels)) / (4 * static_cast<size_t>(channels));
  std::vector<int16_t> out((groups * 8 + 1) * static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    int pred = static_cast<int16_t>(block[4 * c] | block[4 * c + 1] << 8);
    int index = block[4 * c + 2] > 88 ? 88 : block[4 * c + 2];
    out[static_cast<size_t>(c)] = static_cast<int16_t>(pred);
    for (size_t n = 0; n < groups * 8; ++n) {
      // With two channels, c = 1 and n = 11 this is 8 + 8 + 4 + 1 = 21, and the odd n takes the
      // high nibble.
      const size_t byte = 4 * static_cast<size_t>(channels) + (n / 8) * 4 * static_cast<size_t>(channels) +
                          4 * static_cast<size_t>(c) + (n % 8) / 2;
      const int nib = (n % 2) ? block[byte] >> 4 : block[byte] & 15;
      const int step = steps[index];
      // Each term is truncated separately: step 7 with nibble 5 gives 0 + 1 + 7 = 8, where a
      // single (2 * 5 + 1) * 7 / 8 would give 9.
      int diff = step / 8 + ((nib & 1) ? step / 4 : 0) + ((nib & 2) ? step / 2 : 0) + ((nib & 4) ? step : 0);
      pred += (nib & 8) ? -diff : diff;
      pred = pred < -32768 ? -32768 : pred > 32767 ? 32767 : pred;
      index += index_step[nib];
      index = index < 0 ? 0 : index > 88 ? 88 : index;
      out[(n + 1) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(pred);
    }
  }
  return out;
}
