/*
 * Turns the packed settings word into renderer state and asks the caller to release only what a
 * change makes stale. At each flip the word's fields are compared with the stored state; the
 * widescreen index passes through an aspect and a factor first, and a factor equal to the stored
 * one, at an unchanged scale, leaves the render targets alone.
 */
#include "renderer/video_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/fps_pacing.h"
#include "runtime/log.h"
#include "runtime/video_settings_word.h"

namespace {

constexpr float kFourThree = 1.3333334f;
// Entry 1 is a placeholder: the automatic index takes its aspect from the window instead.
constexpr float kAspects[5] = {kFourThree, 0.0f, 1.7777778f, 1.6f, 2.3703704f};

}  // namespace

float parse_custom_aspect(const char* text) {
  if (!text || !text[0]) return 0.0f;
  float a = 0.0f, b = 0.0f, aspect = 0.0f;
  if (std::sscanf(text, "%f:%f", &a, &b) == 2 && a > 0.0f && b > 0.0f) aspect = a / b;
  else if (std::sscanf(text, "%f", &a) == 1 && a > 1.34f && a <= 4.0f) aspect = a;
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) return 0.0f;
  // Text such as "21:9" gives 2.3333, inside the band below, and so yields 0 like 16:9 and 16:10.
  if (std::fabs(aspect - 1.7777778f) < 1e-4f || std::fabs(aspect - 1.6f) < 1e-4f ||
      (aspect >= 2.33f && aspect <= 2.34f))
    return 0.0f;
  return aspect;
}

float widescreen_factor_of_aspect(float aspect) {
  const float f = std::min(2.7f, std::max(1.0f, aspect / kFourThree));
  // For 16:9, 1.33333 x 256 is 341.33, which rounds to 341 and gives 1.33203.
  return std::floor(f * 256.0f + 0.5f) / 256.0f;
}

float widescreen_for_index(RendererVideoState& s, const VideoStateOps& ops, uint32_t index) {
  if (!s.custom_read) {
    s.custom_read = true;
    s.custom_aspect = parse_custom_aspect(ops.custom_aspect_text ? ops.custom_aspect_text() : nullptr);
    if (s.custom_aspect > 0.0f)
      log_line("[QVX DX11] widescreen: custom aspect %.4f from VEXLIN_QVX_WIDESCREEN\n", double(s.custom_aspect));
  }
  float aspect;
  if (s.custom_aspect > 0.0f) {
    aspect = s.custom_aspect;
  } else if (index == 1) {
    int32_t w = 0, h = 0;
    if (!ops.client_size || !ops.client_size(&w, &h) || w <= 0 || h <= 0) return s.widescreen;
    aspect = float(w) / float(h);
    const uint32_t now = ops.tick_ms();
    if (std::fabs(aspect - s.seen_aspect) > 0.002f) {
      s.seen_aspect = aspect;
      s.seen_tick = now;
    }
    // The unsigned difference stays right when the tick counter wraps. Returning the stored factor
    // makes the caller see no change, so dragging the window does not rebuild the targets at each
    // step.
    if (now - s.seen_tick < 300) return s.widescreen;  // still being resized
  } else {
    aspect = index < 5 ? kAspects[index] : kFourThree;
  }
  return widescreen_factor_of_aspect(aspect);
}

uint32_t widescreen_extension(float factor, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t aa_y) {
  aa_x = aa_x ? aa_x : 1;
  aa_y = aa_y ? aa_y : 1;
  if (!(factor > 1.001f) || width != 640 * aa_x || height != 480 * aa_y) return 0;
  // A factor of 1.33203 adds 106 pixels a side, or 212 when aa_x is 2.
  return aa_x * uint32_t((factor - 1.0f) * 640.0f * 0.5f + 0.5f);
}

void apply_video_settings(RendererVideoState& s, const VideoStateOps& ops, uint32_t word) {
  using namespace video_word;
  s.fps_cap = fps_cap_for_rate(get(word, RATE));
  s.interp_setting = get(word, INTERP);
  if (ops.set_interp_setting) ops.set_interp_setting(s.interp_setting);

  const uint32_t hires = get(word, HIRES);
  const uint32_t anisotropy = 1u << get(word, ANISOTROPY);
  // Going from 4x to 8x anisotropy only resets the samplers; crossing between off and on, or
  // changing hires, also releases the textures.
  if (hires != s.hires || (anisotropy > 1) != (s.anisotropy > 1)) {
    ops.flush_textures();
    s.hires = hires;
  }
  if (anisotropy != s.anisotropy) {
    ops.reset_samplers();
    s.anisotropy = anisotropy;
  }

  const float factor = widescreen_for_index(s, ops, get(word, WIDESCREEN));

  const uint32_t smaa = get(word, SMAA) != 0;
  if (smaa != s.smaa_on) {
    s.smaa_on = smaa;
    log_line("[QVX DX11] video: anti-aliasing %s\n", smaa ? "SMAA Ultra" : "off");
  }

  // Three bits can say 5 to 7 but the scale table ends at 5x: larger indices mean 5x.
  const uint32_t index = std::min<uint32_t>(get(word, SCALE), 4);
  if (index == s.render_scale - 1 && factor == s.widescreen) return;
  ops.discard_targets();
  ++s.targets_discarded;
  s.widescreen = factor;
  s.render_scale = index + 1;
  log_line("[QVX DX11] video: render scale %dx, widescreen %.3f (aspect %.3f)\n", int(s.render_scale),
           double(factor), double(factor * 4.0f / 3.0f));
}
