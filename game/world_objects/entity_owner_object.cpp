// Entity owner object: group 11's slot 1. It owns one object of another group (from level data,
// from a spawn code in its creation record, or spawned from a template's entity when switched on)
// and keeps the two in step: each tick it moves itself after its object, a move of the owner moves
// the object, and damage and two other game-wide messages sent to it go on to the object. It also
// answers the two look-ups the rest of the game makes on world objects and owners.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "game/world_objects/world_upper_calls.h"

using math87::ld;
using math87::st;

namespace {

// Two handles drive this code: owned, the object being kept in step, and templ, another owner
// whose object is the pattern for a spawn. The spawn_ fields cache what was read from the
// template, with spawn_class at -1 until that has worked. Moves travel both ways, so the shared
// owner_push_enabled flag is lowered while the owner follows its object, which stops the move from
// echoing back. Creating, destroying or messaging objects can invalidate a body address, so the
// code resolves the handle again after such calls and gives up when the result is 0.
EntityOwnerObject& owner_at(uint32_t body) { return guest_ref<EntityOwnerObject>(body); }
uint32_t owner_body(uint32_t handle) { return resolve_cached(handle); }
uint32_t head_field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// A group-1 object's controlled entity (0 when the object does not resolve).
uint32_t controlled_entity(uint32_t player) {
  const uint32_t b = resolve_cached(player);
  return b ? guest_read<uint32_t>(b + player_field::TARGET) : 0;
}

// The object a spawn code names (high 16 bits a group, low 16 bits a class), made at the owner's
// placement; 0 when the code names nothing this class makes.
uint32_t spawn_from_code(uint32_t handle, uint32_t code) {
  // A code of 0x00020005 splits into group 2 and class 5.
  const uint32_t group = code >> 16, cls = code & 0xFFFF;
  GuestStackFrame frame;
  const uint32_t body = owner_body(handle);
  if (!body) return 0;
  const uint32_t position = head_field(body, offsetof(WorldObjectHead, position));
  switch (group) {
    case PLAYER_GROUP: {
      // Class 0 is the one player class made here; other classes give 0 and the owner is left with
      // no object.
      if (cls != 0) return 0;
      const uint32_t r = frame.alloc(sizeof(PlayerObjectInitRecord));
      if (!r) return 0;
      guest_write<int32_t>(r, world_upper_calls().nth_connected_pad(1));
      // The first 64 bytes of the owner's body are the block into which MSG_INIT writes the
      // default name, and the new object receives them whole.
      std::memcpy(g2h(r + offsetof(PlayerObjectInitRecord, block)), g2h(body), 64);
      guest_write<uint32_t>(r + offsetof(PlayerObjectInitRecord, record_word), 0);
      return create_object(PLAYER_GROUP, 0, r, sizeof(PlayerObjectInitRecord));
    }
    // A side of 0 leaves the side in the entity's record at its cleared value.
    case ENTITY_GROUP: return owner_spawn_entity(ENTITY_GROUP, cls, handle, 0, 0, 0);
    case GROUP5: {
      // The 56 bytes are 12 of position, 36 of rotation matrix and two floats at 48 and 52.
      const uint32_t r = frame.alloc(56);
      if (!r) return 0;
      std::memcpy(g2h(r), g2h(position), 12);
      std::memcpy(g2h(r + 12), g2h(head_field(body, offsetof(WorldObjectHead, orientation))), 36);
      guest_write<float>(r + 48, OWNER_GROUP5_VALUE);
      guest_write<float>(r + 52, OWNER_GROUP5_VALUE);
      return create_object(group, cls, r, 56);
    }
    case PROP_GROUP: {
      // This record takes the stored angles instead of the matrix: 12 bytes of position, 12 of
      // angles and a zero word at 24.
      const uint32_t r = frame.alloc(28);
      if (!r) return 0;
      std::memcpy(g2h(r), g2h(position), 12);
      std::memcpy(g2h(r + 12), g2h(head_field(body, offsetof(WorldObjectHead, angles))), 12);
      guest_write<uint32_t>(r + 24, 0);
      return create_object(group, cls, r, 28);
    }
    case LEVELSCRIPT_GROUP: {
      // The record starts with the owner's handle, so the script object can refer back to it; the
      // owner's 64-byte block follows, making 68.
      const uint32_t r = frame.alloc(68);
      if (!r) return 0;
      guest_write<uint32_t>(r, handle);
      std::memcpy(g2h(r + 4), g2h(body), 64);
      return create_object(group, cls, r, 68);
    }
    default: return 0;
  }
}

// Reads the spawn data off the template's object; a template that no longer resolves, or whose
// object is neither an entity nor a player's controller object, is dropped.
void owner_derive_spawn(uint32_t handle) {
  uint32_t body = owner_body(handle);
  if (!body || !owner_at(body).templ || world_pause_word()) return;
  const uint32_t tb = resolve_cached(owner_at(body).templ);
  if (!tb) {
    // Clearing the link ends the retries, since both the tick and activate test templ before they
    // come here.
    if ((body = owner_body(handle))) owner_at(body).templ = 0;
    return;
  }
  // The template is read as an owner too; what gets copied is the object it owns, not the template
  // itself.
  const uint32_t p = owner_at(tb).owned;
  const uint32_t group = handle_group(p);
  if (group == ENTITY_GROUP) {
    const int32_t cls = static_cast<int32_t>(handle_class(p));
    const uint32_t pb = resolve_cached(p);
    const int32_t side = pb ? guest_ref<EntityBase>(pb).side : 0;
    const uint32_t mode = pb ? guest_ref<EntityBase>(pb).mode : 0;
    if (!(body = owner_body(handle))) return;
    // The class comes from the handle alone, so it is known even when the template's entity no
    // longer resolves. Side and mode need the live body and otherwise keep their earlier values.
    owner_at(body).spawn_class = cls;
    if (pb) {
      owner_at(body).spawn_side = static_cast<uint32_t>(side);
      owner_at(body).spawn_word = mode;
    }
  } else if (group == PLAYER_GROUP) {
    // Returning here leaves spawn_class at -1, so a later tick or switch tries again.
    if (!resolve_cached(p)) return;
    const uint32_t e = controlled_entity(p);
    const uint32_t eb = resolve_cached(e);
    const uint32_t mode = eb ? guest_ref<EntityBase>(eb).mode : 0;
    if (!(body = owner_body(handle))) return;
    // For a player the pattern is the controlled entity, not the controller object. The side is
    // fixed at 1, and spawn_from_player later adds the aim exclusion flag to the spawned entity.
    owner_at(body).spawn_class = static_cast<int32_t>(handle_class(e));
    owner_at(body).spawn_side = 1;
    owner_at(body).spawn_word = mode;
    owner_at(body).spawn_from_player = 1;
  } else {
    owner_at(body).templ = 0;
  }
}

// Switching on or off (11002): an owned object takes the switch itself (a spawned one is destroyed
// by an off); without one, an on spawns the template's entity and tells the level scripts and the
// camera points that the template's object now stands for it.
void activate(uint32_t handle, uint32_t data) {
  // The shared switch handling runs first, so the switch_state tests below see the state it leaves
  // behind.
  group11_set_200(handle, data);
  uint32_t body = owner_body(handle);
  if (!body) return;
  const uint32_t value = data ? guest_read<uint32_t>(data) : 0;
  EntityOwnerObject& o = owner_at(body);
  if (o.owned) {
    // A set templ marks the owned object as one that can be spawned again, so state 2 destroys it.
    // An owned object without a template is kept and merely told about the switch.
    if (o.templ && o.base.head.switch_state == 2) {
      const uint32_t owned = o.owned;
      // The field is emptied before the destroy, so code that runs during it and looks at this
      // owner no longer finds the object.
      o.owned = 0;
      destroy_object(owned);
      return;
    }
    send_message(MSG_WORLD_SWITCH, 0, o.owned, data, 4);
    return;
  }
  // Spawning needs a running world, state 1 and a template; with any of them missing the switch
  // ends here.
  if (world_pause_word() || o.base.head.switch_state != 1 || !o.templ) return;
  if (o.spawn_class == -1) owner_derive_spawn(handle);
  // A spawn_class still below zero means the template could not be read, so there is nothing to
  // create.
  if (!(body = owner_body(handle)) || owner_at(body).spawn_class < 0) return;
  // The fields are copied by value because creating the entity may invalidate the body, while
  // templ and spawn_from_player are still needed afterwards.
  const EntityOwnerObject spawn = owner_at(body);
  const uint32_t e = owner_spawn_entity(ENTITY_GROUP, static_cast<uint32_t>(spawn.spawn_class), handle,
                                        spawn.spawn_word, 1, spawn.spawn_side);
  if (!(body = owner_body(handle))) return;
  // The handle is stored before any message goes out, so a receiver that calls group_slot_lookup
  // for the new entity already finds this owner.
  owner_at(body).owned = e;
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(4), retarget = frame.alloc(16);
  if (!v || !retarget) return;
  guest_write<uint32_t>(v, value);
  send_message(MSG_WORLD_SWITCH, handle, e, v, 4);
  // The first pair is the old handle, taken from the template, and the new entity that replaces
  // it; the second pair names this owner twice.
  const uint32_t record[4] = {handle_field_d0(spawn.templ), e, handle, handle};
  std::memcpy(g2h(retarget), record, 16);
  auto tell = [&](uint32_t target) { send_message(MSG_REPLACE_HANDLES, handle, target, retarget, 16); };
  for_each_live_instance(LEVELSCRIPT_GROUP, 0, tell);
  for_each_live_instance(WORLD_GROUP, CAMERA_POINT_CLASS, tell);
  if (const uint32_t eb = resolve_cached(e)) {
    guest_ref<EntityBase>(eb).flags |=
        ENTITY_FLAG_OWNER_SPAWNED | (spawn.spawn_from_player ? ENTITY_FLAG_AIM_EXCLUSION : 0);
    owner_bind_unit(e);
  }
}

// The owner's follow step: it moves itself to its object's placement (the rotation as the angle
// difference), without pushing the move back into the object.
void follow_owned(uint32_t handle, uint32_t owned) {
  // A controller object whose entity is gone gives no placement worth following, so the owner
  // stays where it last stood.
  if (handle_group(owned) == PLAYER_GROUP && !resolve_cached(controlled_entity(owned))) return;
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc(48), reply_angles = frame.alloc(12), own_angles = frame.alloc(12),
                 delta = frame.alloc(12);
  if (!placement || !reply_angles || !own_angles || !delta) return;
  std::memset(g2h(placement), 0, 48);
  // A reply of 0 means the object did not supply a placement, and the owner must not jump to the
  // zeroed buffer. The 48 bytes are 36 of rotation followed by 12 of position.
  if (!send_message(MSG_GET_PLACEMENT, handle, owned, placement, 48)) return;
  const uint32_t body = owner_body(handle);
  if (!body) return;
  // While this is 0 the MSG_WORLD_TRANSFORM case returns without sending MSG_SET_PLACEMENT. The
  // flag is shared by all owners, so no path may leave between here and the line that sets it back
  // to 1.
  world_objects_state().owner_push_enabled = 0;
  mat3_to_euler(placement, reply_angles, reply_angles + 4, reply_angles + 8);
  mat3_to_euler(head_field(body, offsetof(WorldObjectHead, orientation)), own_angles, own_angles + 4, own_angles + 8);
  // The rotation is passed as a change and the position as an absolute point. With the object at
  // 90 and the owner at 80 on one axis, the delta is 10.
  for (uint32_t i = 0; i < 3; ++i) st(delta + 4 * i, ld(reply_angles + 4 * i) - ld(own_angles + 4 * i));
  group11_move_to(handle, delta, placement + 36);
  world_objects_state().owner_push_enabled = 1;
}

// Passes a message on to the owned object with the owner as sender (lost when it is gone).
void pass_on(uint32_t handle, uint32_t body, uint32_t id, uint32_t data, uint32_t length) {
  if (const uint32_t owned = owner_at(body).owned) send_message(id, handle, owned, data, length);
}

}  // namespace

void world1_register(uint32_t registry) {
  // The data version registered here is what lets world1_stream_load tell data with a template
  // record from data without one.
  register_world_class(registry, ENTITY_OWNER_CLASS,
                       {.body_size = sizeof(EntityOwnerObject), .handler = world1_handle_message_routine_word(),
                        .stream_load = world1_stream_load_routine_word(), .visit = world1_link_routine_word(),
                        .data_version = ENTITY_OWNER_DATA_VERSION});
}

// Returns 1 for a message this class deals with, even when there was nothing to do, and 0 for one
// it does not know.
uint32_t world1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      // The resource field of the creation record serves as the spawn code here. Zero, a negative
      // value or no record at all means that nothing is spawned.
      const int32_t code =
          data ? guest_read<int32_t>(data + offsetof(WorldObjectInitRecord, resource)) : 0;
      uint32_t owned = 0;
      if (code > 0) {
        owned = spawn_from_code(handle, static_cast<uint32_t>(code));
      } else if ((body = owner_body(handle))) {
        std::memset(g2h(body), 0, 64);
        // The terminator is not copied; the block cleared just above supplies it, which requires a
        // default name shorter than 64 bytes.
        std::memcpy(g2h(body), OWNER_DEFAULT_NAME, std::strlen(OWNER_DEFAULT_NAME));
      }
      if (!(body = owner_body(handle))) return 1;
      EntityOwnerObject& o = owner_at(body);
      o.owned = owned;
      if (code > 0) o.base.head.flags |= OWNER_FLAG_FROM_CODE;
      o.templ = 0;
      // -1 means not yet read from a template, which is distinct from class 0, a valid class to
      // spawn.
      o.spawn_class = -1;
      o.spawn_side = o.spawn_word = o.spawn_from_player = 0;
      // An owner made while the world is paused gets no tick from this case, so it does not follow
      // or spawn by itself.
      if (!world_pause_word()) guest_ref<InstanceHeader>(header).tick = world1_tick_routine_word();
      return 1;
    }
    case MSG_DESTROY: {
      group11_release_links(handle);
      if (!(body = owner_body(handle))) return 1;
      // The handle is saved and the field emptied before the destroy, so the dying object cannot
      // be reached again through this owner.
      const uint32_t owned = owner_at(body).owned;
      owner_at(body).owned = 0;
      if (owned) destroy_object(owned);
      return 1;
    }
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      entity_owner_debug_draw(handle, data, message_sender(message));
      return 1;
    case MSG_WORLD_TRANSFORM: {
      // The flag is 0 while follow_owned moves the owner, and pushing then would send the object
      // its own placement back.
      if (!world_objects_state().owner_push_enabled || !owner_at(body).owned) return 1;
      GuestStackFrame frame;
      const uint32_t placement = frame.alloc(48);
      if (!placement) return 1;
      // Rotation goes first and position at 36, the same layout that follow_owned reads from
      // MSG_GET_PLACEMENT.
      std::memcpy(g2h(placement), g2h(head_field(body, offsetof(WorldObjectHead, orientation))), 36);
      std::memcpy(g2h(placement + 36), g2h(head_field(body, offsetof(WorldObjectHead, position))), 12);
      send_message(MSG_SET_PLACEMENT, 0, owner_at(body).owned, placement, 48);
      return 1;
    }
    case MSG_WORLD_SWITCH: activate(handle, data); return 1;
    case MSG_WORLD_COPY_INTO: {
      const uint32_t target = data ? guest_read<uint32_t>(data) : 0;
      GuestStackFrame frame;
      const uint32_t r = frame.alloc(8);
      if (!r) return 1;
      guest_write<uint32_t>(r, target);
      // The second word is where the clone's handle comes back; it starts at 0 so that an answer
      // without a handle stores none.
      guest_write<uint32_t>(r + 4, 0);
      // The copy's handle goes only into another owner: any other object named there keeps its
      // own field at that offset.
      const bool into_owner = handle_group(target) == WORLD_GROUP && handle_class(target) == ENTITY_OWNER_CLASS;
      // The owned object is asked to clone whatever the target is; only the storing of the new
      // handle depends on the target being an owner.
      if (send_message(MSG_CLONE, 0, owner_at(body).owned, r, 8) && into_owner)
        if (const uint32_t tb = resolve_cached(target)) owner_at(tb).owned = guest_read<uint32_t>(r + 4);
      group11_copy_state(handle, target);
      return 1;
    }
    case MSG_DAMAGE: pass_on(handle, body, MSG_DAMAGE, data, sizeof(DamagePayload)); return 1;
    case MSG_GET_INSTANCE: pass_on(handle, body, MSG_GET_INSTANCE, data, 4); return 1;
    case MSG_REPLACE_HANDLES: pass_on(handle, body, MSG_REPLACE_HANDLES, data, 16); return 1;
    default: return 0;
  }
}

void world1_tick(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = header_handle(header);
  // Zeroing the header's tick field takes this instance off ticking, but the pass in progress
  // carries on unless the caller returns.
  auto stop = [&] { guest_ref<InstanceHeader>(header).tick = 0; };
  EntityOwnerObject& o = owner_at(body);
  // With neither a child nor a template the owner stops ticking, and so stops following its object
  // too.
  if (!o.base.head.first_child && !o.templ) return stop();
  if (handle_group(o.owned) == LEVELSCRIPT_GROUP) return stop();
  if (o.templ && !world_pause_word()) {
    if (o.spawn_class == -1) owner_derive_spawn(handle);
    if (!(body = owner_body(handle))) return;
    // There is no return here: an owner with a template but no children still gets the rest of
    // this pass, including the switch below, as its last tick.
    if (!owner_at(body).base.head.first_child) stop();
    // An owner that already stands switched on sends itself the switch message, and activate then
    // spawns the template's entity if none is owned yet.
    if (owner_at(body).base.head.switch_state == 1) send_msg_11002(handle, 1);
  }
  // The switch may have created or destroyed objects, so body and owned are read afresh. An entity
  // spawned just above is therefore followed in this same tick.
  if (!(body = owner_body(handle))) return;
  const uint32_t owned = owner_at(body).owned;
  if (owned && resolve_cached(owned)) follow_owned(handle, owned);
}

uint32_t world1_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  // The record is read before the body is looked up, so the stream moves on correctly even if the
  // owner has gone, and a body address is not held across the load.
  const uint32_t owned = load_object_record(stream);
  if (uint32_t body = owner_body(handle)) owner_at(body).owned = owned;
  // Version 0 data holds no template record; reading one there would consume bytes that belong to
  // whatever follows.
  if (static_cast<int32_t>(class_version) >= 1) {
    const uint32_t templ = load_object_record(stream);
    if (uint32_t body = owner_body(handle)) owner_at(body).templ = templ;
  }
  return handle;
}

uint32_t world1_link(uint32_t handle, uint32_t argument) {
  const uint32_t body = owner_body(handle);
  const uint32_t owned = body ? owner_at(body).owned : 0;
  // The single | makes both visits run; with || a non-zero first result would skip the owned
  // object.
  return group11_visit(handle, argument) | visit_object(owned, argument);
}

// Creates the entity at the owner's placement, then lifts it clear of the ground if it stands too
// low and brings the owner up to the same height. It returns the handle on every path after
// creation, even if the owner has vanished.
uint32_t owner_spawn_entity(uint32_t, uint32_t cls, uint32_t owner, uint32_t word, uint32_t flag, uint32_t side) {
  uint32_t body = owner_body(owner);
  if (!body) return 0;
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(EntityInitRecord));
  if (!r) return 0;
  std::memset(g2h(r), 0, sizeof(EntityInitRecord));
  std::memcpy(g2h(r), g2h(head_field(body, offsetof(WorldObjectHead, position))), 12);
  const uint32_t angles = r + offsetof(EntityInitRecord, angles);
  mat3_to_euler(head_field(body, offsetof(WorldObjectHead, orientation)), angles, angles + 4, angles + 8);
  EntityInitRecord& rec = guest_ref<EntityInitRecord>(r);
  if (side) rec.side = static_cast<int32_t>(side);
  rec.mode = word;
  rec.family_flag = flag;
  const uint32_t e = create_object(ENTITY_GROUP, cls, r, sizeof(EntityInitRecord));
  if (!(body = owner_body(owner))) return e;
  const float h = terrain_height_or_default(head_field(body, offsetof(WorldObjectHead, position)));
  const uint32_t eb = resolve_cached(e);
  // A height of -1 stands for no terrain at this point, so the entity stays where it was created.
  if (h == K_FLOAT_MINUS_ONE() || !eb) return e;
  const uint32_t block = guest_ref<EntityBase>(eb).class_block;
  const F87 clearance = block ? ld(guest_ref<EntityClassBlock>(block).collision_radius) : F87(K_FLOAT_ZERO());
  const uint32_t y = eb + offsetof(EntityBase, position.y);
  // With ground at 10 and a radius of 1, an entity at 10.5 has its underside at 9.5 and is raised
  // to 11; one at 11.5 is left alone.
  if (!(ld(y) - clearance < F87(h))) return e;
  st(y, F87(h) + clearance);
  if (!(body = owner_body(owner))) return e;
  const uint32_t lifted = frame.alloc(12);
  if (!lifted) return e;
  std::memcpy(g2h(lifted), g2h(head_field(body, offsetof(WorldObjectHead, position))), 12);
  guest_write<float>(lifted + 4, guest_read<float>(y));
  // When activate is the caller, owned is still 0 at this point, so a transform message caused by
  // this move is not pushed on to the entity.
  group11_move_to_position(owner, lifted);
  return e;
}

uint32_t handle_field_d0(uint32_t handle) { return world_first_field(handle); }

// Finds the owner of an object by scanning the live owners. The scan cannot be cut short, so found
// keeps the first match. Passing 0 would match the first owner that has no object.
uint32_t group_slot_lookup(uint32_t object) {
  uint32_t found = 0;
  for_each_live_instance(WORLD_GROUP, ENTITY_OWNER_CLASS, [&](uint32_t h) {
    if (found) return;
    if (const uint32_t b = resolve_cached(h); b && owner_at(b).owned == object) found = h;
  });
  return found;
}

void owner_bind_unit(uint32_t entity) {
  const uint32_t eb = resolve_cached(entity);
  if (!eb) return;
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(12);
  if (at) guest_write(at, guest_ref<EntityBase>(eb).position);
  const int32_t index = actor_info_create(at, 0);
  // The index is stored even when it is negative, which records on the entity that it has no unit
  // record.
  guest_ref<EntityBase>(eb).actor_info_index = index;
  const uint32_t record = index >= 0 ? actor_info_at_index(static_cast<uint32_t>(index)) : 0;
  if (!record) return;  // all unit records in use (the table says so once)
  const Vec3 position = guest_ref<EntityBase>(eb).position;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  r.command_set = 1;
  r.radius = OWNER_UNIT_FIRST_RANGE;
  r.range = OWNER_UNIT_SECOND_RANGE;
  r.goal = position;  // the home point
  r.placement_point = position;  // the current point
  r.kind = 3;
  // These two calls receive nothing but the record, so the fields they may depend on have to be
  // filled in above.
  unit_behaviour_preset(record);
  unit_set_kind_index(record);
  ActorInfoRecord& q = guest_ref<ActorInfoRecord>(record);
  // Set after the preset calls, so these values stand whatever the presets wrote.
  q.margin_bound = OWNER_UNIT_FLOAT_RANGE;
  q.side = guest_ref<EntityBase>(eb).side;
  q.owner = entity;
  if (const uint32_t b = resolve_cached(entity)) install_unit_routines(record, b);
}
