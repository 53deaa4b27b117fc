// Resource system: the sky layer resource type (type 23, "skc"): a material, two drawing
// parameters, a flag word and a vertex buffer of the fixed dome (made by the render front end).
#pragma once
#include <cstdint>

struct SkyLayer {
  uint32_t material;  // mtl handle, one reference held; 0 = none
  int32_t int_param;
  float float_param;
  uint32_t flags;
  uint32_t vertex_buffer;
};
static_assert(sizeof(SkyLayer) == 20);

constexpr uint32_t SKC_TYPE = 23;

void register_skc_type();
uint32_t skc_create(uint32_t handle);
void skc_destroy(uint32_t handle, uint32_t payload);
uint32_t visit_payload_handle(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t skc_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t skc_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t skc_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
void skc_set_material(uint32_t handle, uint32_t material);
void skc_set_int_param(uint32_t handle, uint32_t value);
void skc_set_float_param(uint32_t handle, uint32_t value);
