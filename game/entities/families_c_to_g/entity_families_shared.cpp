// The DEFAULT_STATE cases the entity families' handlers share.
#include "game/entities/families_c_to_g/entity_families_shared.h"

#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"

// Gives the entity families a common way to fill a class block with addresses of its values, and a
// common fallback for messages. The fallback returns 1 for a message it handled and 0 for others,
// so a handler can tell the two apart.
void entity_family_point_block(EntityClassBlock& block, uint32_t values, uint32_t motion_params,
                               uint32_t reference_node, uint32_t anim_set, uint32_t damage_effects) {
  uint32_t* words = reinterpret_cast<uint32_t*>(&block);
  // Word k gets the address of the k-th 32-bit value, up to values + 256. The named fields are
  // written afterwards so that they win over this fill.
  for (uint32_t k = 0; k < 65; ++k) words[k] = values + 4 * k;
  block.motion_params = motion_params;
  block.reference_node = reference_node;
  block.motion_anim_set = anim_set;
  block.actor_info_word = 1;
  block.damage_effects = damage_effects;
}

uint32_t entity_family_default_case(uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  EntityBase& e = guest_ref<EntityBase>(body);
  switch (id) {
    case MSG_DESTRUCT:
      release_resource(e.model);
      guest_ref<EntityBase>(body).model = 0;
      return 1;
    case MSG_SET_PLACEMENT: entity_set_placement(handle, data); return 1;
    case MSG_GET_PLACEMENT: entity_get_placement(handle, data); return 1;
    case MSG_GET_INSTANCE:
      // A null destination skips the write, yet the message still counts as handled.
      if (data) guest_write<uint32_t>(data, e.model);
      return 1;
    default: return 0;
  }
}
