// Direct3D 8-style device state and accessors.
#include "altgfx/d3d8/d3d8_device.h"

#include <new>

#include "altgfx/d3d8/d3d8_resources.h"

namespace {

// The layer, made on first use and freed whole by its reset.
struct D3d8LayerState {
  D3d8Layer* layer = nullptr;
};
D3d8LayerState g_layer;

void fill_palettes(D3d8Layer& l) {
  // The flag stops later accessor calls from overwriting entries written through d3d8_palette_mut.
  // Ramp entry 0x80 is 0xFF808080.
  if (l.palettes_filled) return;
  for (auto& palette : l.palettes)
    for (uint32_t i = 0; i < D3D8_PALETTE_ENTRIES; ++i) palette[i] = d3d8_grey_ramp(i);
  l.palettes_filled = true;
}

// The acquire load pairs with the release store in d3d8_device_publish: a thread that reads 1 here
// also sees the ops pointer.
bool created(const D3d8Layer& l) { return l.created.load(std::memory_order_acquire) != 0; }

}  // namespace

// The new layer is value-initialised, so pointers start null and numbers 0, which lets the
// accessors answer before a device exists.
D3d8Layer& d3d8_layer() {
  if (!g_layer.layer) g_layer.layer = new D3d8Layer{};
  return *g_layer.layer;
}

ID3D11Device* d3d8_device() { return d3d8_layer().state.device; }
ID3D11DeviceContext* d3d8_context() { return d3d8_layer().state.context; }
IDXGISwapChain* d3d8_swap_chain() { return d3d8_layer().state.swap_chain; }
ID3D11RenderTargetView* d3d8_backbuffer_rtv() { return d3d8_layer().state.backbuffer_rtv; }
void* d3d8_window() { return d3d8_layer().state.window; }
uint32_t d3d8_device_width() { return d3d8_layer().state.width; }
uint32_t d3d8_device_height() { return d3d8_layer().state.height; }
D3d8Device* d3d8_device_object() { return &d3d8_layer().device; }

D3d8Device* d3d8_active_device() {
  D3d8Layer& l = d3d8_layer();
  return created(l) ? &l.device : nullptr;
}

const uint32_t* d3d8_render_states() { return d3d8_layer().state.render_states; }

// The range test guards the array read, so callers must check for null before indexing the result.
const uint32_t* d3d8_stage_states(uint32_t stage) {
  return stage < D3D8_STAGES ? d3d8_layer().state.stage_states[stage] : nullptr;
}

const D3d8Matrix* d3d8_transform(uint32_t index) {
  return index < d3d8ts::COUNT ? &d3d8_layer().state.transforms[index] : nullptr;
}

const D3d8Light* d3d8_light(uint32_t index) {
  return index < D3D8_MAX_LIGHTS ? &d3d8_layer().state.lights[index] : nullptr;
}

uint32_t d3d8_light_enabled(uint32_t index) {
  return index < D3D8_MAX_LIGHTS ? d3d8_layer().state.light_enabled[index] : 0;
}

uint32_t d3d8_max_lights() { return D3D8_MAX_LIGHTS; }
const D3d8Material* d3d8_material() { return &d3d8_layer().state.material; }

D3d8Resource* d3d8_stage_texture(uint32_t stage) {
  return stage < D3D8_STAGES ? d3d8_layer().stage_textures[stage] : nullptr;
}

// The layer keeps no reference on the stream buffer, so the buffer must still be alive when its
// fvf is read here.
uint32_t d3d8_stream_fvf() {
  const D3d8VertexBuffer* vb = d3d8_layer().stream_buffer;
  return vb ? vb->fvf : 0;
}

// Goes through the writable accessor so that a read also triggers the first fill.
const uint32_t* d3d8_palette(uint32_t index) { return d3d8_palette_mut(index); }

uint32_t* d3d8_palette_mut(uint32_t index) {
  D3d8Layer& l = d3d8_layer();
  fill_palettes(l);
  // An index past the last stage falls back to palette 0, so writing through that result changes
  // palette 0.
  return l.palettes[index < D3D8_STAGES ? index : 0];
}

uint32_t d3d8_default_stage_state(uint32_t stage, uint32_t state) {
  switch (state) {
    case d3d8tss::COLOROP: return stage == 0 ? d3d8tss::OP_MODULATE : d3d8tss::OP_DISABLE;
    case d3d8tss::ALPHAOP: return stage == 0 ? d3d8tss::OP_SELECTARG1 : d3d8tss::OP_DISABLE;
    case d3d8tss::COLORARG1: case d3d8tss::ALPHAARG1: return d3d8tss::ARG_TEXTURE;
    case d3d8tss::COLORARG2: case d3d8tss::ALPHAARG2: return d3d8tss::ARG_CURRENT;
    default: return 0;
  }
}

void d3d8_device_publish(const D3d8DeviceOps* ops) {
  D3d8Layer& l = d3d8_layer();
  // The ops pointer is stored before the flag; in the other order another thread could get the
  // active device with ops still null.
  l.device.ops = ops;
  l.created.store(1, std::memory_order_release);
}

void d3d8_device_unpublish() { d3d8_layer().created.store(0, std::memory_order_release); }

// Pointers into the layer, such as the one from d3d8_render_states, are dead after this. The next
// accessor call makes a zeroed layer, whose palettes are filled again on first use.
void d3d8_layer_reset() {
  delete g_layer.layer;
  g_layer.layer = nullptr;
}
