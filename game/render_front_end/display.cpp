// The display: device start-up and shut-down, gamma ramp, screen extents, viewport, clears and
// present.
#include <cmath>

#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_constants.h"
#include "game/render_front_end/render_globals.h"
#include "game/system_library/memory_units.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"

namespace {

// Length in words of the parameter block that display_init builds; the guest allocation, the value
// table and the copy loop all take their size from it.
constexpr uint32_t PRESENT_WORDS = 17;
constexpr uint32_t SCREEN_W = 640, SCREEN_H = 480, SCREEN_BITS = 32;
// CLEAR_ALL is the other three together: 0xF0 | 0x01 | 0x02 = 0xF3.
constexpr uint32_t CLEAR_ALL = 0xF3, CLEAR_COLOUR = 0xF0, CLEAR_DEPTH = 0x01, CLEAR_STENCIL = 0x02;

// Writes a rectangle (four words) to guest memory.
void put_rect(uint32_t at, int32_t l, int32_t t, int32_t r, int32_t b) {
  guest_write<int32_t>(at, l);
  guest_write<int32_t>(at + 4, t);
  guest_write<int32_t>(at + 8, r);
  guest_write<int32_t>(at + 12, b);
}

// One cleared rectangle (or the whole target for rect 0).
void clear_one(uint32_t rect, uint32_t flags, uint32_t colour, float z) {
  // The first argument is the rectangle count, so a null rect goes out as zero rectangles.
  // Stencil, where the flags ask for it, is cleared to 0.
  d3d_clear(rect ? 1u : 0u, rect, flags, colour, z, 0);
}

}  // namespace

// Brings the device up first and fills in the screen extents last, so a failed start returns with
// the extents and viewport in the globals as they were.
void display_init() {
  RenderGlobals& g = render_globals();
  // A stored handle counts as started only if it equals the device's address; another nonzero
  // value does not stop the start.
  if (g.d3d_device && g.d3d_device == d3d_device_address()) {
    log_line("[DISPLAY] the display is started already");
    return;
  }
  sysapi_get_video_flags();  // the mode is 640x480 whatever the flags hold
  g.d3d_object = d3d_create(0);
  if (!g.d3d_object) return;
  {
    GuestStackFrame frame;
    const uint32_t params = frame.alloc(PRESENT_WORDS * 4);
    const uint32_t device_out = frame.alloc(4);
    if (!params || !device_out) return;
    const uint32_t words[PRESENT_WORDS] = {SCREEN_W, SCREEN_H, 7, 2, 0x1121, 1, 0, 0, 1, 0x2A, 0x100, 0, 1, 0, 0, 0, 0};
    for (uint32_t i = 0; i < PRESENT_WORDS; ++i) guest_write<uint32_t>(params + 4 * i, words[i]);
    const uint32_t result = d3d_create_device(g.d3d_object, 0, 1, 0, 0x10, params, device_out);
    g.d3d_device = guest_read<uint32_t>(device_out);
    // Nothing below may run on a device that was not made.
    if (result != 0 || g.d3d_device == 0) {
      log_line("[DISPLAY] the graphics device could not be created (0x%08X); the display does not start", result);
      // Zeroing the handle leaves display_shutdown nothing to release and lets a later
      // display_init try again.
      g.d3d_device = 0;
      return;
    }
  }
  display_gamma_init();
  for (int i = 0; i < 2; ++i) {
    // Depth 1.0 is the far end of the range that display_set_viewport gives the device.
    clear_one(0, CLEAR_ALL, 0, 1.0f);
    d3d_present(0);
  }
  g.screen_width = SCREEN_W;
  g.screen_height = SCREEN_H;
  g.screen_bits = SCREEN_BITS;
  // display_clear and display_clear_rect read this to decide whether a depth clear takes the
  // stencil with it.
  g.display_has_stencil = 1;
  display_safe_area_init();
  g.viewport_rect[0] = g.viewport_rect[1] = 0;
  g.viewport_rect[2] = SCREEN_W;
  g.viewport_rect[3] = SCREEN_H;
}

// Both handles end at 0, so a second call skips the release and display_init can run again.
void display_shutdown() {
  RenderGlobals& g = render_globals();
  if (g.d3d_device) {
    d3d_release_device(g.d3d_device);
    g.d3d_device = 0;
  }
  g.d3d_object = 0;
}

void display_safe_area_init() {
  RenderGlobals& g = render_globals();
  // Left, top, right, bottom, then width and height: 592 - 48 = 544 and 444 - 36 = 408. The
  // margins are equal on opposite sides, 48 across and 36 down, so the six numbers must be changed
  // together.
  const int32_t area[6] = {48, 36, 592, 444, 544, 408};
  for (int i = 0; i < 6; ++i) g.safe_area[i] = area[i];
  for (int i = 0; i < 4; ++i) g.screen_layout_rect[i] = area[i];
}

// Builds three 256-byte tables, one after the other, and hands them to the device. Without room
// for the 768 bytes the device keeps the ramp it has.
void display_gamma_init() {
  GuestStackFrame frame;
  const uint32_t ramp = frame.alloc(768);
  if (!ramp) return;
  const double exponent = RECIPROCAL_ONE / DISPLAY_GAMMA;
  for (uint32_t i = 0; i < 256; ++i) {
    const double v = BYTE_SCALE * std::pow(static_cast<double>(i) * GAMMA_LEVEL_SCALE, exponent);
    // The conversion drops the fraction instead of rounding, so 127.9 becomes 127.
    const uint8_t level = static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
    // Level i goes to offsets i, 256 + i and 512 + i, which keeps the three curves identical.
    for (uint32_t table = 0; table < 3; ++table) guest_write<uint8_t>(ramp + 256 * table + i, level);
  }
  d3d_set_gamma_ramp(2, ramp);
}

// Relies on display_init having filled in the extents; after a start the rectangle is 0, 0, 640,
// 480.
void screen_rect_full(uint32_t rect) {
  const RenderGlobals& g = render_globals();
  put_rect(rect, 0, 0, static_cast<int32_t>(g.screen_width), static_cast<int32_t>(g.screen_height));
}

// The rectangle holds edges while the device takes an origin and a size, so 48, 36, 592, 444 is
// sent as 48, 36, 544, 408. The globals keep the edges.
void display_set_viewport(uint32_t rect) {
  RenderGlobals& g = render_globals();
  int32_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = guest_read<int32_t>(rect + 4 * i);
  {
    GuestStackFrame frame;
    const uint32_t vp = frame.alloc(24);
    if (vp) {
      const float z[2] = {0.0f, 1.0f};
      guest_write<uint32_t>(vp, static_cast<uint32_t>(r[0]));
      guest_write<uint32_t>(vp + 4, static_cast<uint32_t>(r[1]));
      guest_write<uint32_t>(vp + 8, static_cast<uint32_t>(r[2] - r[0]));
      guest_write<uint32_t>(vp + 12, static_cast<uint32_t>(r[3] - r[1]));
      guest_write<float>(vp + 16, z[0]);
      guest_write<float>(vp + 20, z[1]);
      d3d_set_viewport(vp);
    }
  }
  for (int i = 0; i < 4; ++i) g.viewport_rect[i] = r[i];
}

// Stencil is cleared only along with depth, and only if the display has one. Asking for colour and
// depth then gives 0xF3; asking for neither still makes the call, with flags 0.
void display_clear(uint32_t rect, uint32_t clear_colour, uint32_t colour, uint32_t clear_depth, float z) {
  uint32_t flags = clear_colour ? CLEAR_COLOUR : 0u;
  if (clear_depth) flags |= CLEAR_DEPTH | (render_globals().display_has_stencil ? CLEAR_STENCIL : 0u);
  clear_one(rect, flags, colour, z);
}

// Leaves the colour untouched, so the 0 passed as colour has no effect.
void display_clear_rect(uint32_t rect, float z) {
  clear_one(rect, CLEAR_DEPTH | (render_globals().display_has_stencil ? CLEAR_STENCIL : 0u), 0, z);
}

void display_present() { d3d_present(0); }

void display_set_mode_word(uint32_t value) {
  RenderGlobals& g = render_globals();
  // Repeating the current value returns early, so the log gets a line only when the word changes.
  if (g.display_mode_word == value) return;
  g.display_mode_word = value;
  // The word is only stored: the display's size and format stay as the display's start made them.
  log_line("[DISPLAY] display mode word %u (%s)", value, value == 0 ? "the first mode" : value <= 3 ? "the second mode" : "no mode");
}
