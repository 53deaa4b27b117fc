// Gamma ramp pass: the device layer's gamma ramp (three tables of 256 16-bit entries), applied
// before each present by a full-screen pass of its own and taken back after it; the pass is
// left out entirely while the ramp is the identity. The ramp's bookkeeping and the pass's
// shader text and constants are pure logic; the pass itself is the Windows build's.
#pragma once
#include <cstdint>

#include "altgfx/d3d8/d3d8_types.h"

struct ID3D11RenderTargetView;

// The shader source of both pass shaders (entry points "vs" and "ps").
extern const char D3D8_GAMMA_SOURCE[];

struct D3d8GammaState {
  D3d8GammaRamp ramp;
  bool ramp_set, non_identity, applied;
  // The pass objects (opaque here): deferred context, shaders, constant buffer, copy texture and
  // its view.
  void* deferred;
  void* vs;
  void* ps;
  void* constants;
  void* copy;
  void* copy_view;
};
D3d8GammaState& d3d8_gamma_state();
void d3d8_gamma_state_reset();  // a fresh state (tests); nothing is released

// Entry i = i x 257 in every channel.
void d3d8_gamma_identity(D3d8GammaRamp& ramp);
void d3d8_gamma_get_ramp(D3d8GammaRamp* out);
void d3d8_gamma_set_ramp(const D3d8GammaRamp* ramp);
// The ramp as the pass's 256 float4 constants: (red / 65535, green / 65535, blue / 65535, 0).
void d3d8_gamma_constants(const D3d8GammaRamp& ramp, float out[256][4]);

// The pass (Windows; elsewhere: nothing to do while the ramp is the identity, else E_NOTIMPL).
D3d8Result d3d8_gamma_apply(ID3D11RenderTargetView* backbuffer);
void d3d8_gamma_restore(ID3D11RenderTargetView* backbuffer);
void d3d8_gamma_reset();
