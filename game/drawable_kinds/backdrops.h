// Other drawable kinds: backdrops (resource type 21, "spc"): a clear colour, a material and a
// vertex buffer of small triangles scattered round its centre that the render front end makes at
// creation and draws centred on a view (sky_draw_background). The payload is the render front
// end's SpcPayload. Not a scene instance.
#pragma once
#include <cstdint>

#include "game/render_front_end/draw_records.h"

inline constexpr uint32_t SPC_TYPE = 21;
inline constexpr int32_t SPC_SLOTS = 2;
inline constexpr uint32_t SPC_RECORD_VERSION = 2;

void register_spc_type();  // resource type 21, 2 slots
uint32_t spc_create(uint32_t handle);
void spc_destroy(uint32_t handle, uint32_t backdrop);
uint32_t spc_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t backdrop);
uint32_t spc_reuse_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t backdrop);
uint32_t spc_memory_size(uint32_t handle, uint32_t backdrop, uint32_t deep);
// Gives the backdrop the material of that name (a guest text), loading it when needed, and
// returns it; the material held before is overwritten unreleased (callers use it on a backdrop
// without one). 0 for a handle that does not resolve.
uint32_t spc_load_material(uint32_t handle, uint32_t name);
