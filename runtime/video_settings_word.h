// The packed video settings word: presentation packs the video options into it
// (pack_video_settings) and publishes it through PresentPort::video_settings_word; the renderer
// reads it at each flip. Its fields, in one place for both sides.
#pragma once
#include <cstdint>

struct VideoWordField {
  uint32_t shift, mask;
};

namespace video_word {
constexpr VideoWordField SCALE{0, 7};       // render scale index
constexpr VideoWordField SMAA{3, 3};        // anti-aliasing (0 off)
constexpr VideoWordField ANISOTROPY{5, 7};  // log2 of the anisotropy
constexpr VideoWordField HIRES{8, 1};       // replacement textures from the texture pack
constexpr VideoWordField RATE{9, 7};        // frame-rate cap index
constexpr VideoWordField WIDESCREEN{12, 7};  // widescreen index
constexpr VideoWordField INTERP{15, 1};     // frame interpolation
constexpr VideoWordField VSYNC{16, 1};      // pacing to the display's vertical blank

constexpr uint32_t get(uint32_t word, VideoWordField f) { return (word >> f.shift) & f.mask; }
constexpr uint32_t put(uint32_t value, VideoWordField f) { return (value & f.mask) << f.shift; }
}  // namespace video_word
