// Material binding (a MaterialRef of draw_records.h, or 0, for a view or 0) and the material
// resource's texture-slot and alpha accessors.
#pragma once
#include <cstdint>

void bind_draw_resource(uint32_t reference, uint32_t view);
// Source factor 0x302; destination 1 when additive, else 0x303.
void set_blend_func(uint32_t additive);
uint32_t bound_material();
uint32_t material_rebind_pending();
void material_binding_reset();

void material_set_texture(uint32_t material, uint32_t slot, uint32_t texture);
uint32_t material_get_texture(uint32_t material, uint32_t slot);
void material_set_alpha(uint32_t material, uint32_t value);
