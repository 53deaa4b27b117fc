/*
 * Decides when the renderer's diagnostics are due, builds their log lines and file paths, and
 * counts pixels for them; no image file is written here. The state sits in small structs that the
 * caller owns and passes in on each call, so limits, counter bases and start times last as long as
 * the struct does. For frame dumps, presdump_configure fills the struct, presdump_due then hands
 * out a number and presdump_path turns it into a name. Texture dumps run through texdump_poll,
 * texdump_take and texdump_path in the same way.
 */
#include "renderer/renderer_dumps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/log.h"

namespace {

// For an unsigned counter that fell from 9 to 5 this gives 5, where plain subtraction would wrap
// to 4294967292.
template <class T>
T rise(T now, T base) {
  return now >= base ? now - base : now;  // a counter that went down shows its raw value
}

#ifdef _WIN32
constexpr char SEP = '\\';
#else
constexpr char SEP = '/';
#endif

}  // namespace

bool hitch_log(HitchLog& h, const char* threshold_text, int64_t now, int64_t gap, int64_t frequency, uint32_t frame,
               const RendererCounters& c, std::string* line_out) {
  // Threshold and time origin are taken on the first call only. Text that is not a number makes
  // atof give 0, which keeps the log off.
  if (!h.read) {
    h.read = true;
    h.threshold_ms = threshold_text ? std::atof(threshold_text) : 0.0;
    h.first_time = now;
  }
  bool printed = false;
  if (h.threshold_ms > 0 && frequency > 0) {
    // Ticks to milliseconds: a gap of 500000 at 10000000 ticks a second is 50.0, which a threshold
    // of 50 does not report, the test being strict.
    const double gap_ms = double(gap) * 1000.0 / double(frequency);
    if (gap_ms > h.threshold_ms) {
      const RendererCounters& b = h.base;
      char line[640];
      std::snprintf(line, sizeof line,
                    "[HITCH] t=%.3f gap_ms=%.1f frame=%u draws=%u texdec=%u dec_us=%u crt_us=%u hash_us=%u shaders=%u "
                    "sh_us=%u rb=%u rb_us=%u draw_us=%u clear_us=%u flip_us=%u scan_ms=%.1f batch_ms=%.1f "
                    "fence_wait_ms=%.1f pace_ms=%.1f",
                    double(now - h.first_time) / double(frequency), gap_ms, frame, rise(c.draws, b.draws),
                    rise(c.texdec, b.texdec), rise(c.dec_us, b.dec_us), rise(c.crt_us, b.crt_us),
                    rise(c.hash_us, b.hash_us), rise(c.shaders, b.shaders), rise(c.sh_us, b.sh_us), rise(c.rb, b.rb),
                    rise(c.rb_us, b.rb_us), rise(c.draw_us, b.draw_us), rise(c.clear_us, b.clear_us),
                    rise(c.flip_us, b.flip_us), rise(c.scan_ms, b.scan_ms), rise(c.batch_ms, b.batch_ms),
                    rise(c.fence_wait_ms, b.fence_wait_ms), rise(c.pace_ms, b.pace_ms));
      log_line("%s", line);
      if (line_out) *line_out = line;
      printed = true;
    }
  }
  // Moved on even when no line was printed, so a line shows the cost since the previous call, not
  // since the previous long gap.
  h.base = c;
  return printed;
}

void presdump_configure(PresDump& d, const char* prefix, const char* by_frame, const char* secs) {
  d = {};
  d.read = true;
  d.every = 30;
  if (prefix && *prefix) {
    d.prefix = prefix;
    // "prefix:N": the last colon separates N only beyond the third character, so a drive path
    // such as "C:\dumps\f" keeps its colon.
    const size_t colon = d.prefix.rfind(':');
    // "out:10" has its colon at index 3 and gives prefix "out" with N 10; "out:x" and "out:0" keep
    // their whole text as the prefix, and N stays 30.
    if (colon != std::string::npos && colon > 2) {
      const long n = std::strtol(d.prefix.c_str() + colon + 1, nullptr, 10);
      if (n > 0) {
        d.every = uint32_t(n);
        d.prefix.resize(colon);
      }
    }
  }
  d.by_flip = by_frame && std::strcmp(by_frame, "1") == 0;
  unsigned a = 0, b = 0;
  if (secs && std::sscanf(secs, "%u-%u", &a, &b) == 2) d.windowed = true, d.from_s = a, d.to_s = b;
}

bool presdump_due(PresDump& d, int64_t now, int64_t frequency, uint32_t flip_counter, uint32_t* number) {
  if (d.prefix.empty()) return false;
  // Zero marks a clock not yet started, so a first reading of 0 is stored as 1; otherwise the next
  // call would start it again.
  if (!d.first_time) d.first_time = now ? now : 1;
  if (d.windowed && frequency > 0) {
    const double s = double(now - d.first_time) / double(frequency);
    // The window is half-open: "10-20" accepts second 10.0 and refuses 20.0. Frames refused here
    // do not advance own_counter, so its numbering starts at 0 inside the window.
    if (s < d.from_s || s >= d.to_s) return false;
  }
  const uint32_t n = d.by_flip ? flip_counter : d.own_counter++;
  if (n % d.every != 0) return false;
  *number = n;
  return true;
}

std::string presdump_path(const PresDump& d, uint32_t number) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "_f%06u.bmp", number);
  return d.prefix + tail;
}

bool texdump_poll(TexDump& d, const char* folder, const char* flag_path) {
  if (!d.read) {
    d.read = true;
    d.folder = folder ? folder : "";
    d.flag_path = flag_path ? flag_path : "";
  }
  if (d.folder.empty() || d.flag_path.empty()) return false;
  bool on = false;
  if (FILE* f = std::fopen(d.flag_path.c_str(), "rb")) {
    on = true;
    std::fclose(f);
  }
  if (on != d.on) log_line("[TEXDUMP] %s flag=%s dir=%s", on ? "on" : "off", d.flag_path.c_str(), d.folder.c_str());
  d.on = on;
  return on;
}

bool texdump_take(TexDump& d, uint32_t address, uint32_t format, uint32_t width, uint64_t hash) {
  if (format == 0x1E && width >= 640) return false;  // linear frame-sized surfaces
  auto it = d.per_address.find(address);
  if (it == d.per_address.end()) {
    // A full table turns away new addresses only; those already in it go on until their own limit
    // of 100.
    if (d.per_address.size() >= 1024) return false;
    it = d.per_address.emplace(address, 0).first;
  }
  if (it->second >= 100) return false;
  // Tested after the address limit, so a texture refused there does not use up its hash. The set
  // spans addresses: the same content at a second address is not taken again.
  if (d.hashes.size() >= 16384 || !d.hashes.insert(hash).second) return false;
  ++it->second;
  return true;
}

std::string texdump_path(const TexDump& d, uint32_t address, uint32_t palette, uint32_t format, uint32_t width,
                         uint32_t height, uint64_t hash) {
  char name[96];
  std::snprintf(name, sizeof name, "t%08X_%08X_%02X_%ux%u_%016llX.bmp", address, palette, format, width, height,
                static_cast<unsigned long long>(hash));
  return d.folder + SEP + name;
}

// Each share is rounded down, so the three may add up to less than 100: one texel of each kind
// gives 33, 33 and 33.
TexelCounts probe_texel_counts(const uint32_t* texels, size_t count) {
  if (!count) return {};
  size_t alpha0 = 0, white = 0;
  for (size_t i = 0; i < count; ++i) {
    if (texels[i] < 0x01000000u) ++alpha0;
    else if (texels[i] == 0xFFFFFFFFu) ++white;
  }
  const size_t shaded = count - alpha0 - white;
  return {uint32_t(alpha0 * 100 / count), uint32_t(white * 100 / count), uint32_t(shaded * 100 / count)};
}

RectCounts probe_rect_counts(const uint32_t* pixels, uint32_t pitch_pixels, uint32_t width, uint32_t height,
                             int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  RectCounts r{};
  // Clipping in 64 bits keeps large unsigned sizes positive; an empty or inverted rectangle runs
  // no iteration and returns zeros.
  const int64_t xa = std::max<int64_t>(0, x0), ya = std::max<int64_t>(0, y0);
  const int64_t xb = std::min<int64_t>(width, x1), yb = std::min<int64_t>(height, y1);
  for (int64_t y = ya; y < yb; ++y)
    for (int64_t x = xa; x < xb; ++x) {
      const uint32_t p = pixels[size_t(y) * pitch_pixels + size_t(x)];
      if (r.pixels < 4) r.first[r.pixels] = p;
      ++r.pixels;
      // White ignores the top byte, while zero needs all 32 bits clear, so 0xFF000000 counts as
      // neither.
      if ((p & 0x00FFFFFFu) == 0x00FFFFFFu) ++r.white;
      else if (p == 0) ++r.zero;
    }
  return r;
}

bool probe_bounds(const float* xy, uint32_t count, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  bool any_x = false, any_y = false;
  int32_t lx = 0, ly = 0, hx = 0, hy = 0;
  // Converting a float outside the int32_t range is undefined, hence the test before each cast;
  // NaN and infinities fail it too.
  auto fits = [](float v) { return std::isfinite(v) && v >= -2147483648.0f && v < 2147483648.0f; };
  for (uint32_t i = 0; i < count && i < 6; ++i) {
    const float x = xy[2 * i], y = xy[2 * i + 1];
    if (fits(x)) {
      const int32_t v = int32_t(x);
      lx = any_x ? std::min(lx, v) : v, hx = any_x ? std::max(hx, v) : v, any_x = true;
    }
    if (fits(y)) {
      const int32_t v = int32_t(y);
      ly = any_y ? std::min(ly, v) : v, hy = any_y ? std::max(hy, v) : v, any_y = true;
    }
  }
  // The outputs stay untouched on failure. Only the lower corner is clamped: x values from -5 to
  // -2 give x0 = 0 and x1 = -2, a rectangle in which probe_rect_counts finds nothing.
  if (!any_x || !any_y) return false;
  *x0 = std::max(0, lx), *y0 = std::max(0, ly), *x1 = hx, *y1 = hy;
  return true;
}

bool trace_first_sight(FirstSight& f, bool unique_mode, uint64_t key) {
  if (!unique_mode) return true;
  if (f.keys.count(key)) return false;
  // Once 512 keys are held, a new key is no longer remembered and passes on every sight.
  if (f.keys.size() < 512) f.keys.insert(key);
  return true;
}
