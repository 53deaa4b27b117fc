// Set hit points action: writes its word, unchanged, as the hit points of an entity, of a player
// object's entity, of a group-5 object, of every listed unit of a spawner, or of a prop.
#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/prop_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "runtime/guest_cpu.h"

namespace {
// The word is the level data's f32 bits: stored as they are.
void write_word(uint32_t body, size_t offset, uint32_t value) {
  guest_write<uint32_t>(body + static_cast<uint32_t>(offset), value);
}
}  // namespace

void action31_execute(uint32_t handle, uint32_t body) {
  const ParamActionBody a = param_action(body);
  const uint32_t b = a.head.target_b;
  const uint32_t value = a.param;
  // The second target decides alone when it is an entity, a player object or a group-5 object.
  switch (handle_group(b)) {
    case ENTITY_GROUP:
      if (const uint32_t z = resolve_handle(b)) write_word(z, offsetof(EntityBase, hit_points), value);
      break;
    case PLAYER_GROUP:
      if (resolve_handle(b))
        if (const uint32_t z = resolve_handle(action_controlled_entity(b))) write_word(z, offsetof(EntityBase, hit_points), value);
      break;
    case GROUP5:
      if (const uint32_t o = resolve_handle(b)) write_word(o, offsetof(Group5Head, hit_points), value);
      break;
    default:
      if (is_spawner(a.head.target_a)) {
        action_each_spawner_unit(a.head.target_a, [&](uint32_t, uint32_t z) {
          write_word(z, offsetof(EntityBase, hit_points), value);
          return true;
        });
      } else if (handle_group(b) == PROP_GROUP) {
        // The prop's value word is its hit points.
        if (const uint32_t p = resolve_handle(b)) write_word(p, offsetof(PropBody, hit_points), value);
      }
      break;
  }
  // Done whatever was found.
  action_set_done(handle);
}
