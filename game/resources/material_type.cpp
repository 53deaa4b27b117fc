// Resource system: the material resource type across record versions 0 to 10.
#include "game/math/float_pool.h"
#include "game/resources/material_type.h"

#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Reads material records of several versions into one payload layout, supplying what older records
// lack, and manages the four texture handles the payload owns. Loading takes words and textures in
// stream order, then derives missing stage settings and normalises the texture coordinate words.
// Reloading must step over the same leading bytes that loading reads.
MaterialResource& mtl(uint32_t payload) { return guest_ref<MaterialResource>(payload); }
uint32_t field(uint32_t payload, size_t offset) { return payload + static_cast<uint32_t>(offset); }

// Reads `n` words of the record into the payload at `offset`.
bool read_words(uint32_t stream, uint32_t payload, size_t offset, uint32_t n) {
  return package_read_words(stream, field(payload, offset), n);
}

}  // namespace

uint32_t mtl_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(MaterialResource));
  // Each stage starts with its own index, which stands for records before version 9 that store no
  // such words.
  if (p)
    for (uint32_t i = 0; i < 4; ++i) mtl(p).texcoord_words[i] = i;
  return p;
}

void mtl_destroy(uint32_t, uint32_t payload) {
  release_handles(field(payload, offsetof(MaterialResource, stage_textures)), 4);
  crt_free(payload);
}

uint32_t mtl_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  return visit_handles(field(payload, offsetof(MaterialResource, stage_textures)), 4, flags, record);
}

uint32_t mtl_memory_size(uint32_t, uint32_t payload, uint32_t argument) {
  const uint32_t size = sizeof(MaterialResource);
  // A nonzero argument adds the textures' sizes to the material's own.
  return argument ? size + handles_memory_size(field(payload, offsetof(MaterialResource, stage_textures)), 4, argument)
                  : size;
}

uint32_t mtl_load(uint32_t, uint32_t stream, uint32_t v, uint32_t payload) {
  using M = MaterialResource;
  // Older records spend 4 * 16 = 64 bytes here, later ones 13 words = 52 bytes, read in one run
  // from diffuse on.
  if (v < 4) {
    // Four vec4 colours: xyz to the colours, the first w to the opacity.
    const size_t colours[4] = {offsetof(M, diffuse), offsetof(M, colour1), offsetof(M, colour2), offsetof(M, emissive)};
    for (int i = 0; i < 4; ++i) {
      uint32_t w = 0;
      if (!read_words(stream, payload, colours[i], 3) || !package_read_u32(stream, w)) return 0;
      if (i == 0) guest_write<uint32_t>(field(payload, offsetof(M, opacity)), w);
    }
  } else if (!read_words(stream, payload, offsetof(M, diffuse), 13)) {
    return 0;
  }
  uint32_t unused = 0;
  // The order of these reads is the order in the stream; a field a version lacks keeps the zero
  // from mtl_create.
  if (!read_words(stream, payload, offsetof(M, material_flags), 1) ||
      (v >= 8 && !read_words(stream, payload, offsetof(M, material_options), 1)) ||
      !read_words(stream, payload, offsetof(M, extra_a), 1) ||
      (v >= 3 && !read_words(stream, payload, offsetof(M, state_value), 1)) ||
      !read_words(stream, payload, offsetof(M, extra_b), 2) || (v < 4 && !package_read_u32(stream, unused)) ||
      (v < 7 && !read_words(stream, payload, offsetof(M, stage_anim), 2)))
    return 0;
  // Records before version 5 name two textures; the other two handles stay 0.
  const int textures = v < 5 ? 2 : 4;
  for (int i = 0; i < textures; ++i) {
    mtl(payload).stage_textures[i] = load_resource(stream);
    if (package_damaged(stream)) return 0;
  }
  if ((v >= 2 && !read_words(stream, payload, offsetof(M, translucent), 1)) ||
      (v >= 6 && !read_words(stream, payload, offsetof(M, stage_words), 4)) ||
      (v >= 7 && !read_words(stream, payload, offsetof(M, stage_anim), 12)) ||
      (v >= 9 && !read_words(stream, payload, offsetof(M, texcoord_words), 4)))
    return 0;
  MaterialResource& m = mtl(payload);
  if (v < 6) {
    // Needs the texture handles, so it comes after they are loaded.
    m.stage_words[0] = m.stage_textures[0] ? 3 : 1;
    // Bit 0x200 wins when both bits are set.
    if (m.material_flags & 0x200) m.stage_words[1] = 0x80000004u;
    else if (m.material_flags & 0x400) m.stage_words[1] = 0x80000005u;
  }
  if (v < 9) {
    // Whatever colour1 was read from such a record is replaced by the diffuse colour.
    std::memcpy(m.colour1, m.diffuse, sizeof m.colour1);
    for (uint32_t i = 0; i < 4; ++i) {
      // When several bits are set the last matching test wins. A stage 1 word of 0x80000004 gives
      // 0x10000, which the loop below turns into 0x10001.
      const uint32_t w = m.stage_words[i];
      if (w & 0x08000000u) m.texcoord_words[i] = i;
      if (w & 0x80000000u) m.texcoord_words[i] = 0x10000;
      if (w & 0x04000000u) m.texcoord_words[i] = 0;
    }
  }
  // For records of all versions the low half becomes the stage's own index; only the high half of
  // the earlier value survives.
  for (uint32_t i = 0; i < 4; ++i) m.texcoord_words[i] = (m.texcoord_words[i] & 0xFFFF0000u) | i;
  // An x87 compare: a NaN opacity is not below one.
  if ((m.material_flags & 1) && m.opacity < K_FLOAT_ONE()) m.translucent = 1;
  return 1;
}

uint32_t mtl_reload(uint32_t, uint32_t stream, uint32_t v, uint32_t payload) {
  // Must match the words mtl_load reads before the textures: version 10 gives 52 + 16 + 4 + 4 = 76
  // bytes, version 3 gives 64 + 16 + 4 + 4 + 8 = 96.
  const int32_t skip = (v < 4 ? 64 : 52) + 16 + (v > 7 ? 4 : 0) + (v > 2 ? 4 : 0) + (v < 4 ? 4 : 0) + (v < 7 ? 8 : 0);
  stream_skip(stream, skip);
  const int textures = v < 5 ? 2 : 4;
  for (int i = 0; i < textures && !package_damaged(stream); ++i)
    reread_record(stream, mtl(payload).stage_textures[i]);
  return 1;
}

// The copy shares its textures with the source instead of instantiating them. The copied handles
// need references of their own, because both materials release them when destroyed.
uint32_t mtl_instantiate(uint32_t fresh, uint32_t source) {
  const uint32_t target = resource_record(fresh);
  if (target == 0) return 0;
  std::memmove(g2h(target), g2h(source), sizeof(MaterialResource));
  for (uint32_t h : mtl(target).stage_textures) add_ref_resource(h);
  return target;
}

void register_mtl_type() {
  register_type_from({MTL_TYPE, MTL_FOLDER_TEXT_ADDR, "mtl", 10, 0, TYPE_UNIQUE_NAMES, guest_addr::mtl_create,
                      guest_addr::mtl_destroy, guest_addr::mtl_visit, guest_addr::mtl_load, guest_addr::mtl_reload, 0,
                      guest_addr::mtl_instantiate, 0, guest_addr::mtl_memory_size, 256});
}
