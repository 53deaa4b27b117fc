// The video options as the renderer applies them at each flip: the packed settings word turned
// into the FPS cap, the interpolation switch, texture-pack and filtering changes (which release
// textures or samplers), SMAA, the render scale and the widescreen factor (which release the
// render targets). Device work is asked of the caller through `VideoStateOps`.
#pragma once
#include <cstdint>

struct RendererVideoState {
  uint32_t fps_cap = 0;  // 0 = no limit
  uint32_t interp_setting = 0;
  uint32_t hires = 0;
  uint32_t anisotropy = 1;  // 1, 2, 4, 8 or 16 (1 = off)
  uint32_t smaa_on = 0;
  uint32_t render_scale = 1;  // 1 to 5
  float widescreen = 1.0f;    // 1.0 for 4:3
  uint32_t targets_discarded = 0;
  float custom_aspect = 0.0f;  // from VEXLIN_QVX_WIDESCREEN, 0 when none
  bool custom_read = false;
  float seen_aspect = 0.0f;  // automatic mode: last client aspect and when it changed
  uint32_t seen_tick = 0;
};

struct VideoStateOps {
  // The game window's client size; false without a window or when it cannot be read.
  bool (*client_size)(int32_t* width, int32_t* height);
  uint32_t (*tick_ms)();
  // The text of VEXLIN_QVX_WIDESCREEN (null when unset), asked once.
  const char* (*custom_aspect_text)();
  void (*flush_textures)();   // release every cached texture (rebuilt on use)
  void (*reset_samplers)();
  void (*discard_targets)();  // unbind and release every render-target and depth slot
  void (*set_interp_setting)(uint32_t on);
};

// A custom aspect from its text ("w:h" or a number above 1.34 up to 4); 0 when there is none
// or when it equals one of the settings' own aspects (the settings then apply).
float parse_custom_aspect(const char* text);
// The aspect over 4:3, between 1 and 2.7, rounded to a multiple of 1/256.
float widescreen_factor_of_aspect(float aspect);
// The factor of a widescreen index (0 4:3, 1 automatic, 2 16:9, 3 16:10, 4 21:9); automatic
// follows the window once its aspect has held for 300 ms.
float widescreen_for_index(RendererVideoState& s, const VideoStateOps& ops, uint32_t index);
// Pixels added on each side of a 640 x 480 (times the anti-aliasing factors) surface.
uint32_t widescreen_extension(float factor, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t aa_y);
// Applies a settings word (once per flip).
void apply_video_settings(RendererVideoState& s, const VideoStateOps& ops, uint32_t word);
