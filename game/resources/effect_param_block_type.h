// Resource system: the terrain decal set's resource type (type 31, "dcm"): its payload, the
// DecalSet of the effect kinds (decal_set.h), is built whole by the type's create routine (nothing
// comes from a file); the effect kinds fill and read it.
#pragma once
#include <cstdint>

#include "game/effect_kinds/decal_set.h"

void register_dcm_type();
uint32_t dcm_create(uint32_t handle);
void dcm_destroy(uint32_t handle, uint32_t set);
uint32_t dcm_visit(uint32_t handle, uint32_t set, uint32_t flags, uint32_t record);
uint32_t dcm_memory_size(uint32_t handle, uint32_t set, uint32_t argument);
