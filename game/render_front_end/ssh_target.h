// The off-screen target of the projected-shadow drawables (render start-up and shut-down).
#pragma once
#include <cstdint>

struct SshTarget {
  uint32_t texture = 0;           // the runtime's 512 x 512 render target
  uint32_t ready = 0;
  uint32_t material_a = 0, material_b = 0;
  uint32_t texture_resource = 0;  // the txr resource around `texture`; slot 0 of material B
};
const SshTarget& ssh_target();
void ssh_target_create();
void ssh_target_release();
