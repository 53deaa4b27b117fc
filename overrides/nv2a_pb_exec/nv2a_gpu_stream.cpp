/*
 * Copies a texture stage's state into the record handed to a back end.
 */
#include "overrides/nv2a_pb_exec/nv2a_gpu_stream.h"

#include "overrides/nv2a_pb_exec/nv2a_texture.h"

// A non-zero pitch forces one level; with pitch 0 the stage's own count stands.
void fill_stage_desc(uint32_t stage, uint32_t use, StageDesc& out) {
  const TextureStage& t = texture_stage(stage);
  out.address = t.address;
  out.width = t.width;
  out.height = t.height;
  out.pitch = t.pitch;
  out.format = t.format;
  out.address_u = t.address_u;
  out.address_v = t.address_v;
  out.levels = t.pitch ? 1u : t.levels;
  out.filter = t.filter;
  out.palette = t.palette;
  out.use = use;
}
