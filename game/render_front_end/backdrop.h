// The menu backdrop: one model instance, turned a little on every draw, drawn with the game's
// pixel shader over two textures while its first constant fades up and down.
#pragma once
#include <cstdint>

void backdrop_model_create();
// Draws nothing unless the model and both textures exist.
void backdrop_model_draw();
void backdrop_model_release();

// The backdrop's state, for tests. Both textures carry one reference of the backdrop's own.
struct BackdropState {
  uint32_t model = 0;
  uint32_t texture_a = 0;  // slot 0 of the model's material
  uint32_t texture_b = 0;  // loaded by name
  float fade = 1.0f;
  float constant = 0.1f;
  float fade_step = -1.0f;
};
BackdropState& backdrop_state();
