// 3-D placement of a buffer relative to the listener. Distance rolls off between the buffer's
// minimum and maximum distance. Without full head-related processing the voice is panned across
// the listener's right axis through its two sends; with it the voice also runs through the
// processor's HRTF filter with the entry of its direction, so that the far ear hears the sound
// later and duller, and the sends carry the level difference between the ears.
//
// The HRIR table the library loads into the processor is its own spherical-head model: 128
// directions around the listener in the horizontal plane (entry 0 ahead, 32 to the right, 64
// behind, 96 to the left). A source off that plane takes the entry of the same lateral angle on
// its side (front or back), which gives the same interaural delay.
#include <algorithm>
#include <cmath>

#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_state.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t ENTRIES = 128, TAPS = 31;
constexpr double HEAD_RADIUS_M = 0.0875, SOUND_SPEED_M_S = 343.0, RATE = 48000.0;
// Level of the far ear for a source straight to the side, in hundredths of a decibel.
constexpr double FAR_EAR_SHADOW = -1000.0;

double db_of_gain(double g) { return 2000.0 * std::log10(std::max(g, 1e-5)); }

// The direction's azimuth in radians (0 ahead, positive to the right) of table entry `k`.
double entry_azimuth(uint32_t k) { return 2.0 * PI * k / ENTRIES; }

int8_t tap_byte(double t) { return static_cast<int8_t>(std::clamp(std::lround(t * 128.0), -128L, 127L)); }

struct Ears {
  double tap[2][TAPS];  // left, right
  double delay;         // samples; positive delays the left ear
};

// Interaural delay (a sound reaches the far side of a sphere later by r/c (a + sin a)), a far
// ear dulled by a two-tap low-pass growing with the lateral angle, and both ears dulled a little
// more for sources behind.
Ears ears_of(double azimuth) {
  Ears e{};
  const double side = std::sin(azimuth);  // sine of the lateral angle: +1 right, -1 left
  const double lateral = std::asin(std::clamp(side, -1.0, 1.0));
  const double a = std::fabs(lateral);
  e.delay = (side >= 0 ? 1.0 : -1.0) * HEAD_RADIUS_M / SOUND_SPEED_M_S * (a + std::sin(a)) * RATE;
  const double shade = 0.5 * std::fabs(side);
  const bool behind = std::cos(azimuth) < -1e-9;
  for (int ear = 0; ear < 2; ++ear) {
    const bool far = ear == 0 ? side > 0 : side < 0;
    double t0 = 1.0, t1 = 0.0;
    if (far) t0 = 1.0 - shade, t1 = shade;
    if (behind) {
      // Convolved with {0.75, 0.25}.
      e.tap[ear][2] = t1 * 0.25;
      e.tap[ear][1] = t0 * 0.25 + t1 * 0.75;
      e.tap[ear][0] = t0 * 0.75;
    } else {
      e.tap[ear][0] = t0;
      e.tap[ear][1] = t1;
    }
  }
  return e;
}

// The listener's axes: right = top x front and front, both of unit length (false when the
// orientation is degenerate).
bool listener_axes(const DsDeviceRecord& d, double right[3], double front[3]) {
  const DsVec3 &f = d.listener_front, &t = d.listener_top;
  right[0] = t.y * f.z - t.z * f.y, right[1] = t.z * f.x - t.x * f.z, right[2] = t.x * f.y - t.y * f.x;
  const double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  const double fl = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z);
  if (!(rl > 1e-9) || !(fl > 1e-9)) return false;
  for (int i = 0; i < 3; ++i) right[i] /= rl;
  front[0] = f.x / fl, front[1] = f.y / fl, front[2] = f.z / fl;
  return true;
}

}  // namespace

uint32_t hrir_entry_for(double side, double ahead) {
  if (!std::isfinite(side) || !std::isfinite(ahead)) return 0;
  const double lateral = std::asin(std::clamp(side, -1.0, 1.0));
  const double azimuth = ahead >= 0 ? lateral : PI - lateral;
  const long k = std::lround(azimuth / (2.0 * PI) * ENTRIES);
  return static_cast<uint32_t>(((k % long{ENTRIES}) + long{ENTRIES}) % long{ENTRIES});
}

DsPlacement buffer_placement(const DsBufferRecord& r, const DsDeviceRecord& d) {
  DsPlacement p{};
  const double rel[3] = {double(r.position.x) - d.listener_position.x, double(r.position.y) - d.listener_position.y,
                         double(r.position.z) - d.listener_position.z};
  const double dist = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
  const double lo = std::max<double>(r.min_distance, 1e-6), hi = std::max<double>(r.max_distance, lo);
  const double roll = -2000.0 * std::log10(std::clamp(dist, lo, hi) / lo);
  double right[3], front[3], side = 0, ahead = 1;
  if (dist > 1e-6 && listener_axes(d, right, front)) {
    side = std::clamp((rel[0] * right[0] + rel[1] * right[1] + rel[2] * right[2]) / dist, -1.0, 1.0);
    ahead = (rel[0] * front[0] + rel[1] * front[1] + rel[2] * front[2]) / dist;
  }
  if (d.full_hrtf) {
    p.left = roll + (side > 0 ? FAR_EAR_SHADOW * side : 0.0);
    p.right = roll + (side < 0 ? -FAR_EAR_SHADOW * side : 0.0);
    p.hrir = hrir_entry_for(side, ahead);
  } else {
    // Constant-power pan.
    const double theta = (side + 1.0) * PI / 4.0;
    p.left = roll + db_of_gain(std::cos(theta));
    p.right = roll + db_of_gain(std::sin(theta));
    p.hrir = DS_NO_HRIR;
  }
  if (!std::isfinite(dist)) p.left = p.right = std::nan("");  // no usable position: silence
  return p;
}

void hrir_table_program() {
  for (uint32_t k = 0; k < ENTRIES; ++k) {
    const Ears e = ears_of(entry_azimuth(k));
    auto b = [&](int ear, uint32_t t) { return static_cast<uint32_t>(static_cast<uint8_t>(tap_byte(e.tap[ear][t]))); };
    apu_method(apumethod::HRIR_INDEX, k);
    for (uint32_t j = 0; j < 15; ++j) {
      const uint32_t t = 2 * j;
      apu_method(apumethod::HRIR_TAPS + 4 * j, b(0, t) | b(1, t) << 8 | b(0, t + 1) << 16 | b(1, t + 1) << 24);
    }
    const auto delay = static_cast<int16_t>(std::clamp(std::lround(e.delay * 512.0), -32768L, 32767L));
    apu_method(apumethod::HRIR_LAST, b(0, 30) | b(1, 30) << 8 | static_cast<uint32_t>(static_cast<uint16_t>(delay)) << 16);
  }
}
