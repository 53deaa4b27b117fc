// Lens-flare resource type
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

LensFlare& flare_at(uint32_t flare) { return guest_ref<LensFlare>(flare); }
uint32_t sprite_slot(uint32_t flare, int32_t i) {
  return flare + offsetof(LensFlare, sprites) + static_cast<uint32_t>(i) * sizeof(SpriteRecord);
}

}  // namespace

// Returns the live table by reference, so a change made through it shows in the next lnf_draw.
LensFlareTable& lens_flare_table() { return drawable_kinds_state().flare_table; }

void register_lnf_type() {
  register_type_from({LNF_TYPE, 0, "lnf", LNF_RECORD_VERSION, 0, TYPE_INSTANCED, lnf_create_routine_word(),
                      lnf_destroy_routine_word(), lnf_forward_op60_routine_word(), lnf_load_record_routine_word(),
                      lnf_reuse_record_routine_word(), 0, guest_addr::return_zero_callback,
                      guest_addr::return_zero_callback, lnf_memory_size_routine_word(), LNF_SLOTS});
}

// The zeroed storage matters: lnf_set_texture releases whatever handles a slot holds before it
// stores new ones, so a new slot must read 0.
uint32_t lnf_create(uint32_t) { return crt_calloc(1, sizeof(LensFlare)); }

void lnf_destroy(uint32_t, uint32_t flare) {
  if (flare == 0) return;
  // Each slot owns two references, one in textures and one in the sprite, and both must go before
  // the record that holds them is freed.
  for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) {
    release_resource(flare_at(flare).textures[i]);
    release_and_clear_handle(sprite_slot(flare, i) + offsetof(SpriteRecord, texture));
  }
  crt_free(flare);
}

uint32_t lnf_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t flare) {
  // The three words land at the start of the record, which is the position.
  if (flare == 0 || !package_read_words(stream, flare, 3)) return 0;
  for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) {
    const uint32_t texture = load_resource(stream);
    lnf_set_texture(handle, texture, i);
    // lnf_set_texture has taken references of its own, so the one from the load is dropped here;
    // kept, it would hold the texture for good.
    release_resource(texture);
  }
  const uint32_t record = resource_record(handle);  // the nested loads may have moved the pool
  // A version 0 record has no mask word, and the mask then keeps the 0 it got from lnf_create.
  if (version != 0 && record != 0) stream_read_u32(stream, record + offsetof(LensFlare, ray_ignore_mask));
  return 1;
}

uint32_t lnf_reuse_record(uint32_t handle, uint32_t stream, uint32_t, uint32_t) {
  // Passes over the three position words, 4 bytes each, so the flare already loaded keeps its
  // position.
  stream_skip(stream, 12);
  for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) {
    const uint32_t flare = resource_record(handle);
    reread_record(stream, flare ? flare_at(flare).textures[i] : 0);
  }
  return 1;
}

uint32_t lnf_forward_op60(uint32_t, uint32_t flare, uint32_t slot_flags, uint32_t argument) {
  if (flare == 0) return slot_flags;
  uint32_t flags = slot_flags;
  // The result gathers the slot's own flags and those of the five textures.
  for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) flags |= visit_resource(flare_at(flare).textures[i], argument);
  return flags;
}

// A shallow request counts the record alone; a deep one adds the textures that are present.
uint32_t lnf_memory_size(uint32_t, uint32_t flare, uint32_t deep) {
  uint32_t size = sizeof(LensFlare);
  if (deep != 0 && flare != 0)
    for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i)
      if (flare_at(flare).textures[i] != 0) size += resource_memory_size(flare_at(flare).textures[i], deep);
  return size;
}

void lnf_set_texture(uint32_t handle, uint32_t texture, int32_t index) {
  const uint32_t flare = resource_record(handle);
  if (flare == 0 || index < 0 || index >= LNF_TEXTURE_COUNT) return;
  // The old handle is released before the new one gains a reference. The caller must hold its own
  // reference to the texture, since the two may be the same.
  release_resource(flare_at(flare).textures[index]);
  flare_at(flare).textures[index] = add_ref_resource(texture);
  release_and_clear_handle(sprite_slot(flare, index) + offsetof(SpriteRecord, texture));
  // A nested record that gave no texture leaves an empty sprite of size 0.
  const uint32_t t = (texture >> 16) == TXR_TYPE ? resource_record(texture) : 0;
  const int32_t width = t ? static_cast<int32_t>(guest_ref<TextureResource>(t).width) : 0;
  const int32_t height = t ? static_cast<int32_t>(guest_ref<TextureResource>(t).height) : 0;
  const uint32_t f = resource_record(handle);
  sprite_init(sprite_slot(f, index), t ? texture : 0, static_cast<float>(width), static_cast<float>(height));
  // Puts the origin at the middle with integer halves: a width of 65 gives -32.
  sprite_set_origin(sprite_slot(f, index), static_cast<float>(-(width / 2)), static_cast<float>(-(height / 2)));
}
