// Resource system: the material resource type (type 2, "mtl"): colours, opacity, render-state
// words and four texture stages, each holding one reference on its txr resource.
#pragma once
#include <cstddef>
#include <cstdint>

struct MaterialResource {
  float diffuse[3];
  float colour1[3];
  float colour2[3];
  float emissive[3];
  float opacity;
  uint32_t material_flags;
  uint32_t material_options;
  uint32_t translucent;
  uint32_t extra_a;
  uint32_t state_value;
  uint32_t extra_b;
  uint32_t extra_c;
  uint32_t stage_textures[4];
  uint32_t stage_words[4];
  float stage_anim[4][3];
  uint32_t texcoord_words[4];
};
static_assert(sizeof(MaterialResource) == 176);
static_assert(offsetof(MaterialResource, stage_textures) == 80 && offsetof(MaterialResource, texcoord_words) == 160);

constexpr uint32_t MTL_TYPE = 2;

void register_mtl_type();
uint32_t mtl_create(uint32_t handle);
void mtl_destroy(uint32_t handle, uint32_t payload);
uint32_t mtl_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t mtl_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t mtl_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t mtl_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t mtl_instantiate(uint32_t fresh, uint32_t source);
