// Gamma ramp pass.
#include "altgfx/d3d8/d3d8_gamma.h"

#include <cstring>

namespace {
// Keeps the gamma ramp in one state object, created on first use, and supplies the shader text and
// constants that apply it. Setting a ramp also records whether it differs from the identity.
D3d8GammaState* g_gamma = nullptr;
}

// Vertices 0, 1 and 2 land at (-1,-1), (-1,3) and (3,-1), one triangle covering the whole target
// without a vertex buffer.
const char D3D8_GAMMA_SOURCE[] =
    "Texture2D pixels : register(t0);\n"
    "cbuffer Gamma : register(b0) { float4 ramp[256]; };\n"
    "float4 vs(uint id : SV_VertexID) : SV_Position {\n"
    " return float4(id==2?3:-1,id==1?3:-1,0,1); }\n"
    "float4 ps(float4 p : SV_Position) : SV_Target {\n"
    " float4 c = pixels.Load(int3(p.xy,0));\n"
    " uint3 i = (uint3)(saturate(c.rgb)*255+0.5);\n"
    " return float4(ramp[i.r].r,ramp[i.g].g,ramp[i.b].b,c.a); }\n";

D3d8GammaState& d3d8_gamma_state() {
  // The braces zero the state, so no ramp is set and the pass pointers are null.
  if (!g_gamma) g_gamma = new D3d8GammaState{};
  return *g_gamma;
}

void d3d8_gamma_state_reset() {
  delete g_gamma;
  // References obtained earlier are invalid from here on.
  g_gamma = nullptr;
}

void d3d8_gamma_identity(D3d8GammaRamp& ramp) {
  // Since 255 x 257 = 65535, entry i divided by 65535 is exactly i / 255.
  for (uint32_t i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
}

void d3d8_gamma_get_ramp(D3d8GammaRamp* out) {
  D3d8GammaState& g = d3d8_gamma_state();
  if (!g.ramp_set) {
    d3d8_gamma_identity(g.ramp);
    g.ramp_set = true;
  }
  if (out) *out = g.ramp;
}

void d3d8_gamma_set_ramp(const D3d8GammaRamp* ramp) {
  if (!ramp) return;
  D3d8GammaState& g = d3d8_gamma_state();
  g.ramp = *ramp;
  g.ramp_set = true;
  D3d8GammaRamp identity;
  d3d8_gamma_identity(identity);
  g.non_identity = std::memcmp(&identity, ramp, sizeof identity) != 0;
}

void d3d8_gamma_constants(const D3d8GammaRamp& ramp, float out[256][4]) {
  for (uint32_t i = 0; i < 256; ++i) {
    out[i][0] = static_cast<float>(ramp.red[i]) / 65535.0f;
    out[i][1] = static_cast<float>(ramp.green[i]) / 65535.0f;
    out[i][2] = static_cast<float>(ramp.blue[i]) / 65535.0f;
    out[i][3] = 0.0f;
  }
}
