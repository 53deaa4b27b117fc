// The entity classes' shared kit: damage tables, block pointing, acquired classes, data words and
// the DEFAULT_STATE cases every class answers the same way.
#include "game/entity_base/entity_class_kit.h"

#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// `count` is the table's own counter, taken by reference, so a refused entry leaves both list and
// counter as they were.
void add_to(DeathAnimEntry* list, int32_t& count, uint32_t animation, int32_t repeats, const char* which) {
  // The count is signed, so a negative one is refused too: it would index before the array. With
  // room for two, only counts 0 and 1 accept an entry.
  if (count < 0 || count >= static_cast<int32_t>(DEATH_ANIMS_MAX)) {
    log_line("[ENTITY] %s death list full (%d); animation %08X not added", which, count, animation);
    return;
  }
  list[count++] = {animation, repeats};
}

void log_missing_word(const char* tag, uint32_t id) {
  log_line("[%s] message %u without its data word; ignored", tag, id);
}

void release_list(DeathAnimEntry* list, int32_t count) {
  // The stored count is not trusted beyond the array's room; a zero or negative count releases
  // nothing.
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(DEATH_ANIMS_MAX); ++i) {
    release_resource(list[i].animation);
    // A repeated call then passes 0 instead of a handle that was already given back.
    list[i].animation = 0;
  }
}

}  // namespace

void damage_table_add_death(DamageEffectList& t, uint32_t animation, int32_t repeats) {
  add_to(t.death_anims, t.death_anim_count, animation, repeats, "the");
}

void damage_table_add_alt_death(DamageEffectList& t, uint32_t animation, int32_t repeats) {
  add_to(t.alt_death_anims, t.alt_death_anim_count, animation, repeats, "the airborne");
}

void damage_table_release_deaths(DamageEffectList& t) {
  release_list(t.death_anims, t.death_anim_count);
  release_list(t.alt_death_anims, t.alt_death_anim_count);
}

void entity_class_point_block(EntityClassBlock& block, uint32_t values, uint32_t motion_params,
                              uint32_t reference_node, uint32_t anim_set, uint32_t damage_effects) {
  uint32_t* words = reinterpret_cast<uint32_t*>(&block);
  // Each word receives an address, not a value: word 3 gets `values` + 12. The loop fills the
  // whole block, so it must run before the five assignments below, which would otherwise be
  // overwritten.
  for (uint32_t k = 0; k < sizeof(EntityClassBlock) / 4; ++k) words[k] = values + 4 * k;
  block.motion_params = motion_params;
  block.reference_node = reference_node;
  block.motion_anim_set = anim_set;
  block.actor_info_word = 1;
  block.damage_effects = damage_effects;
}

void acquire_group_classes(uint32_t group, std::span<const uint8_t> classes) {
  for (const uint8_t cls : classes)
    if (cls != NO_ENTITY_CLASS) acquire_class(group, cls);
}

// Takes the same list as the acquire call: a class listed twice is acquired twice and released
// twice.
void release_group_classes(uint32_t group, std::span<const uint8_t> classes) {
  for (const uint8_t cls : classes)
    if (cls != NO_ENTITY_CLASS) release_class(group, cls);
}

// On failure `out` keeps its old value, so the caller must test the result before using it.
bool entity_data_word(const char* tag, uint32_t data, uint32_t id, uint32_t& out) {
  if (!data) {
    log_missing_word(tag, id);
    return false;
  }
  out = guest_read<uint32_t>(data);
  return true;
}

// `body` is dereferenced without a check, so the caller passes an entity that has resolved.
uint32_t entity_default_case(const char* tag, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_DESTRUCT:
      release_resource(guest_ref<EntityBase>(body).model);
      guest_ref<EntityBase>(body).model = 0;
      return 1;
    case MSG_SET_PLACEMENT: entity_set_placement(handle, data); return 1;
    case MSG_GET_PLACEMENT: entity_get_placement(handle, data); return 1;
    case MSG_GET_INSTANCE:
      if (data) guest_write<uint32_t>(data, guest_ref<EntityBase>(body).model);
      else log_missing_word(tag, id);
      // The message counts as answered even when its data word was absent.
      return 1;
    default: return 0;
  }
}
