// Lights, vertex programs and pixel shaders.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_program_words.h"
#include "sdk/d3d/d3d_resource.h"
#include "sdk/d3d/d3d_runtime_state.h"

namespace {

// Keeps the device's lights, and makes, loads and selects vertex programs and pixel shaders, which
// are stored as resources holding copies of the game's data. Light calls only change the device
// record and mark it dirty, while loading or selecting a program and binding a shader also push
// GPU methods at once. Loading puts a program into GPU slots and selecting starts it there, so the
// load has to come first. program_mode records whether the fixed pipeline (0), a game program or
// the screen-space pass-through is active, and decides what must be sent or put back on a change.
constexpr uint32_t E_INVALIDCALL = 0x8876086Cu;
constexpr uint32_t PROGRAM_SLOTS = 136;
constexpr uint32_t MODE_FIXED = 0, MODE_PROGRAM = 2;
constexpr float SCREEN_DEPTH_SCALE = 16777215.0f;  // the 24-bit depth buffer


// The load slot is sent first, then the program from that slot on, at 4 words per slot.
void load_program(const uint32_t* words, uint32_t slots, uint32_t slot) {
  d3d_push_1(nv2a_methods::SET_TRANSFORM_PROGRAM_LOAD, slot);
  d3d_push_method(nv2a_methods::SET_TRANSFORM_PROGRAM, words, slots * 4, true);
}

void start_program(uint32_t slot) {
  d3d_push_1(nv2a_methods::SET_TRANSFORM_PROGRAM_START, slot);
  d3d_push_1(nv2a_methods::SET_TRANSFORM_EXECUTION_MODE, MODE_PROGRAM);
}

// The runtime's default light: white, directional along +z.
void default_light(uint8_t* light) {
  std::memset(light, 0, D3D_LIGHT_BYTES);
  const uint32_t directional = 3;
  const float one = 1.0f;
  std::memcpy(light, &directional, 4);
  for (int i = 0; i < 4; ++i) std::memcpy(light + 4 + 4 * i, &one, 4);  // diffuse
  std::memcpy(light + 4 + 4 * 15, &one, 4);                             // direction z
}

// Reads the declaration at `decl` into arrays of register | type << 8 | byte offset << 16.
// Returns their count (0 for no declaration), or -1 with a log line when the declaration is
// damaged: an unknown type, a register out of range or named twice, or no end within 16 words.
int read_declaration(uint32_t decl, uint32_t (&arrays)[D3D_DECL_MAX]) {
  // Unused entries stay 0, since d3d_create_vertex_shader copies the whole array whatever the
  // count.
  std::memset(arrays, 0, sizeof arrays);
  if (!decl) return 0;
  // Bytes taken by each type, indexed by type number. Entry 0 is not used, as type 0 is refused.
  static constexpr uint32_t BYTES[6] = {0, 4, 8, 12, 16, 4};
  uint32_t used = 0, offset = 0;
  // Runs one step past the last entry so that an end word after a full declaration is still found.
  // Any other word there is refused before it could be stored outside `arrays`.
  for (uint32_t i = 0; i <= D3D_DECL_MAX; ++i) {
    if (!guest_mapped(decl + 4 * i, 4)) break;
    const uint32_t word = guest_read<uint32_t>(decl + 4 * i);
    if (word == D3D_DECL_END) return static_cast<int>(i);
    // The type takes all the bits above the register byte, so stray high bits make it too large
    // and the word is refused.
    const uint32_t reg = word & 0xFF, type = word >> 8;
    if (i == D3D_DECL_MAX || reg >= 16 || type == 0 || type > D3D_DECL_COLOUR || (used >> reg & 1)) {
      log_line("[D3D] vertex declaration at 0x%08X: word %u (0x%08X) is not usable; no program made", decl, i, word);
      return -1;
    }
    used |= 1u << reg;
    // Words 0x300 and 0x201 give 0x300 (register 0, type 3, offset 0) and 0xC0201 (register 1,
    // type 2, offset 12, after the 12 bytes of the first).
    arrays[i] = reg | type << 8 | offset << 16;
    offset += BYTES[type];
  }
  log_line("[D3D] vertex declaration at 0x%08X has no end; no program made", decl);
  return -1;
}

// Outside the game's programs the GPU still adds constant 59 to every transformed position (and
// takes its z as the near plane), while the composite matrix already holds the viewport's offset:
// leaving a game program puts it back to zero.
void clear_program_viewport_offset(D3dDevice& d) {
  // This tests the mode being left, so callers must run it before they change program_mode.
  if (d.program_mode != D3D_PROGRAM_GAME) return;
  static const float ZERO[4] = {};
  d3d_write_vs_constants(d, D3D_VIEWPORT_OFFSET_CONSTANT, ZERO, 1);
}

}  // namespace

// Tests the handle silently first, so a handle that is no program gives a count of 0 and null
// without a log line. A program made without a declaration gives the same result.
const uint32_t* d3d_program_declaration(uint32_t handle, uint32_t* count) {
  const D3dResource* r = d3d_resource_is(handle, D3D_RES_VERTEX_PROGRAM) ? d3d_resource(handle, D3D_RES_VERTEX_PROGRAM)
                                                                          : nullptr;
  *count = r ? r->height : 0;
  if (!*count) return nullptr;
  // The arrays follow the program's 16-byte slots: with 10 slots they start at byte 160. The
  // pointer leads into the resource's own data and is good only while the program lives.
  return static_cast<const uint32_t*>(static_cast<const void*>(g2h(r->data + r->width * 16)));
}

void d3d_set_light(uint32_t index, uint32_t light) {
  D3dDevice* d = d3d_device_record();
  if (!d || index >= D3D_LIGHTS || !light) return;
  std::memcpy(d->lights[index], g2h(light), D3D_LIGHT_BYTES);
  // The low bits of light_enable say which lights are on, and the bits from 8 up which have been
  // filled in: light 2 uses bits 2 and 10.
  d->light_enable |= 0x100u << index;  // set at least once
  d->dirty |= D3D_DIRTY_LIGHTING;
}

void d3d_light_enable(uint32_t index, uint32_t on) {
  D3dDevice* d = d3d_device_record();
  if (!d || index >= D3D_LIGHTS) return;
  // A light the game never set gets the default values once, even when it is being switched off.
  // The mark then keeps later calls from overwriting what d3d_set_light stored.
  if (!(d->light_enable & (0x100u << index))) {
    default_light(d->lights[index]);
    d->light_enable |= 0x100u << index;
  }
  if (on) d->light_enable |= 1u << index;
  else d->light_enable &= ~(1u << index);
  d->dirty |= D3D_DIRTY_LIGHTING;
}

uint32_t d3d_create_vertex_shader(uint32_t declaration, uint32_t code, uint32_t handle_out, uint32_t) {
  // Cleared before any check, so a failed call leaves the caller a zero handle.
  if (handle_out) guest_write<uint32_t>(handle_out, 0);
  // The first word at `code` is the slot count; the program itself starts 4 bytes further on.
  const uint32_t slots = code && guest_mapped(code, 4) ? guest_read<uint32_t>(code) : 0;
  // The slot limit is tested before the size is multiplied out, so slots * 16 cannot wrap.
  if (!handle_out || slots == 0 || slots > PROGRAM_SLOTS || !guest_mapped(code + 4, slots * 16)) {
    log_line("[D3D] vertex program of %u slots cannot be made", slots);
    return E_INVALIDCALL;
  }
  uint32_t arrays[D3D_DECL_MAX];
  // The declaration is checked before anything is allocated, so a damaged one leaves nothing to
  // free.
  const int count = read_declaration(declaration, arrays);
  if (count < 0) return E_INVALIDCALL;
  // Room is kept for a full declaration, however few arrays are used.
  const uint32_t p = d3d_resource_create(D3D_RES_VERTEX_PROGRAM, slots * 16 + D3D_DECL_MAX * 4, 16);
  if (!p) return E_INVALIDCALL;
  D3dResource& r = guest_ref<D3dResource>(p);
  r.width = slots;
  r.height = static_cast<uint32_t>(count);
  std::memcpy(g2h(r.data), g2h(code + 4), slots * 16);
  std::memcpy(g2h(r.data + slots * 16), arrays, sizeof arrays);
  guest_write<uint32_t>(handle_out, p);
  return 0;
}

uint32_t d3d_get_vertex_shader_size(uint32_t handle, uint32_t size_out) {
  const D3dResource* r = d3d_resource(handle, D3D_RES_VERTEX_PROGRAM);
  if (!r || !size_out) return E_INVALIDCALL;
  // The size is given in slots, not bytes.
  guest_write<uint32_t>(size_out, r->width);
  return 0;
}

void d3d_load_vertex_program(uint32_t handle, uint32_t slot) {
  const D3dResource* r = d3d_resource(handle, D3D_RES_VERTEX_PROGRAM);
  if (!r || !d3d_device_record()) return;
  // Subtracting from the limit avoids a sum that could wrap, and the slot test before it keeps the
  // difference positive. From slot 130, at most 6 slots fit.
  if (slot >= PROGRAM_SLOTS || r->width > PROGRAM_SLOTS - slot) {
    if (rate_first(d3d_rt().log_bad_arg, 8))
      log_line("[D3D] vertex program of %u slots does not fit at slot %u; not loaded", r->width, slot);
    return;
  }
  load_program(static_cast<const uint32_t*>(static_cast<const void*>(g2h(r->data))), r->width, slot);
  // The pass-through program may have been overwritten: it is loaded again when next needed. Its
  // constants held the screen-space scale and a zero offset, so the game's viewport goes back in
  // as selecting a program sends it.
  D3dDevice& d = *d3d_device_record();
  if (d.program_mode == D3D_PROGRAM_SCREEN_SPACE) {
    // Leaving screen-space mode also makes the next d3d_enter_screen_space_program load its
    // program again instead of returning early.
    d.program_mode = D3D_PROGRAM_GAME;
    d3d_send_program_viewport(d);
  }
}

// Loads nothing: execution starts at `slot` with whatever program was put there before. The
// viewport constants are sent ahead of the start.
void d3d_select_vertex_program(uint32_t handle, uint32_t slot) {
  D3dDevice* d = d3d_device_record();
  if (!d || !d3d_resource(handle, D3D_RES_VERTEX_PROGRAM) || slot >= PROGRAM_SLOTS) return;
  d->vertex_shader = handle;
  d->program_mode = D3D_PROGRAM_GAME;
  d->dirty |= D3D_DIRTY_VERTEX_ARRAYS;  // the arrays follow the program's declaration
  d3d_send_program_viewport(*d);
  start_program(slot);
}

void d3d_send_program_viewport(D3dDevice& d) {
  const D3dViewportMap m = d3d_viewport_map(d.viewport);
  // Scale and offset go out in one write of two constants, which works only while the offset
  // directly follows the scale.
  static_assert(D3D_VIEWPORT_OFFSET_CONSTANT == D3D_VIEWPORT_SCALE_CONSTANT + 1);
  float rows[8];
  std::memcpy(rows, m.scale, 16);
  std::memcpy(rows + 4, m.offset, 16);
  d3d_write_vs_constants(d, D3D_VIEWPORT_SCALE_CONSTANT, rows, 2);
}

void d3d_enter_screen_space_program(D3dDevice& d) {
  // The program and its constants are already in place, so repeated draws in this mode send
  // nothing here.
  if (d.program_mode == D3D_PROGRAM_SCREEN_SPACE) return;
  clear_program_viewport_offset(d);
  load_program(&SCREEN_SPACE_PROGRAM[0][0], program_words(SCREEN_SPACE_PROGRAM).count, D3D_SCREEN_SPACE_SLOT);
  // x, y and 1 / rhw as given; z from the unit range to the 24-bit depth buffer.
  const float scale_offset[8] = {1.0f, 1.0f, SCREEN_DEPTH_SCALE, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The first four values are the scale and the last four the offset: a z of 0.5 becomes
  // 8388607.5.
  d3d_write_vs_constants(d, 0, scale_offset, 2);
  d.program_mode = D3D_PROGRAM_SCREEN_SPACE;
  start_program(D3D_SCREEN_SPACE_SLOT);
}

void d3d_delete_vertex_shader(uint32_t handle) {
  // The type test keeps this call from releasing a buffer or texture passed by mistake.
  if (d3d_resource(handle, D3D_RES_VERTEX_PROGRAM)) d3d_release_resource(handle);
}

uint32_t d3d_create_pixel_shader(uint32_t definition, uint32_t handle_out) {
  if (!handle_out) return E_INVALIDCALL;
  guest_write<uint32_t>(handle_out, 0);
  if (!definition || !guest_mapped(definition, sizeof(D3dPixelShaderDef))) {
    if (rate_first(d3d_rt().log_bad_arg, 8)) log_line("[D3D] pixel-shader definition 0x%08X not in memory; none made", definition);
    return E_INVALIDCALL;
  }
  // Taken by value, so the definition does not depend on a host reference across the allocation
  // below.
  const D3dPixelShaderDef def = guest_read<D3dPixelShaderDef>(definition);
  // The low byte of the control word is the number of combiner stages in use.
  const uint32_t stages = def.control & 0xFF;
  if (stages == 0 || stages > D3D_GENERAL_COMBINERS) {
    if (rate_first(d3d_rt().log_bad_arg, 8))
      log_line("[D3D] pixel-shader definition 0x%08X has %u combiner stages; none made", definition, stages);
    return E_INVALIDCALL;
  }
  const uint32_t p = d3d_resource_create(D3D_RES_PIXEL_SHADER, sizeof(D3dPixelShaderDef), 16);
  if (!p) return E_INVALIDCALL;
  guest_write<D3dPixelShaderDef>(guest_read<uint32_t>(p + offsetof(D3dResource, data)), def);
  guest_write<uint32_t>(handle_out, p);
  return 0;
}

void d3d_set_pixel_shader(uint32_t handle) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  if (handle && !d3d_resource(handle, D3D_RES_PIXEL_SHADER)) {
    if (rate_first(d3d_rt().log_bad_arg, 8)) log_line("[D3D] 0x%08X is not a pixel shader; none set", handle);
    // A bad handle counts as none, so the fixed stages take over rather than the old shader
    // staying bound.
    handle = 0;
  }
  if (handle == d->pixel_shader) return;
  d->pixel_shader = handle;
  d->dirty |= D3D_DIRTY_COMBINER_INPUTS;
  if (const D3dPixelShaderDef* def = d3d_bound_pixel_shader(*d)) {
    // These replace the factors of all stages, including values sent earlier by
    // d3d_set_pixel_shader_constant.
    d3d_push_method(nv2a_methods::SET_COMBINER_FACTOR0, def->constants0, D3D_GENERAL_COMBINERS);
    d3d_push_method(nv2a_methods::SET_COMBINER_FACTOR1, def->constants1, D3D_GENERAL_COMBINERS);
    d3d_push_method(nv2a_methods::SET_COMBINER_SPECULAR_FOG_FACTOR0, def->final_constants, 2);
  } else {
    d3d_set_texture_factor(d->render_states[D3D_RS_TEXTURE_FACTOR]);  // the fixed stages' factor again
  }
}

const D3dPixelShaderDef* d3d_bound_pixel_shader(const D3dDevice& d) {
  // The type is tested on each call, so a handle whose record no longer reads as a pixel shader
  // counts as none bound.
  if (!d.pixel_shader || !d3d_resource_is(d.pixel_shader, D3D_RES_PIXEL_SHADER)) return nullptr;
  return &guest_ref<const D3dPixelShaderDef>(guest_read<uint32_t>(d.pixel_shader + offsetof(D3dResource, data)));
}

void d3d_set_pixel_shader_constant(uint32_t reg, uint32_t data, uint32_t count) {
  D3dDevice* d = d3d_device_record();
  if (!d || !data) return;
  // The distance between the two factor methods lets the register number pick the method: register
  // 0 goes to FACTOR0, register 1 to FACTOR1.
  constexpr uint32_t REGISTERS = 2, STAGES = D3D_GENERAL_COMBINERS, FACTOR1_OFFSET = nv2a_methods::SET_COMBINER_FACTOR1 - nv2a_methods::SET_COMBINER_FACTOR0;
  // Written as a subtraction so that a huge count cannot wrap past the test. A count of 0 passes
  // and sends nothing.
  if (reg >= REGISTERS || count > REGISTERS - reg) {
    if (rate_first(d3d_rt().log_bad_arg, 8))
      log_line("[D3D] pixel-shader constants %u..%u do not exist; not set", reg, reg + count - 1);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t channel[4];
    for (uint32_t c = 0; c < 4; ++c) {
      const float v = std::clamp(guest_read<float>(data + 16 * i + 4 * c), 0.0f, 1.0f);
      channel[c] = static_cast<uint32_t>(std::lround(v * 255.0f));
    }
    // The input order is red, green, blue, alpha, packed with alpha on top: (1, 0.5, 0, 1) becomes
    // 0xFFFF8000, as 127.5 rounds to 128.
    const uint32_t packed = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
    d->ps_constants[reg + i] = packed;
    // Each stage has its own copy of the factor, so the value is sent once per stage. The list
    // must have as many entries as there are stages, since missing ones would be sent as 0.
    const uint32_t words[STAGES] = {packed, packed, packed, packed, packed, packed, packed, packed};
    d3d_push_method(nv2a_methods::SET_COMBINER_FACTOR0 + FACTOR1_OFFSET * (reg + i), words, STAGES);
  }
}

// Leaves program mode when a vertex format is selected.
void d3d_leave_program_mode(D3dDevice& d) {
  if (!d.program_mode) return;
  // Has to come before program_mode is cleared, or it would no longer see that a game program was
  // active.
  clear_program_viewport_offset(d);
  d.program_mode = 0;
  d3d_push_1(nv2a_methods::SET_TRANSFORM_EXECUTION_MODE, MODE_FIXED);
}
