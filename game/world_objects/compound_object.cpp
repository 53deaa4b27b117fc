// Compound object: group 11's slot 6, a world object that places its own copy of a compound
// resource (type 8) and gives each light and each placed part of it a world object of its own
// as a child, so that moving the compound moves its parts.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/terrain/terrain_seams.h"
#include "game/world_objects/world_objects.h"

namespace {

// The class places a named compound resource and turns its parts into child objects. MSG_INIT with
// a name and stream loads of class version 1 and up both end in world6_attach_compound, which
// stores an instantiated copy in the body and lets world6_wrap_parts make the children. The
// collision mask has to be in the body before that call, since the wrapping reads it from there.
// Bodies are looked up again by handle after calls that load or create. Version 0 streams carry
// the resource itself, and their load makes no children here. The body's reference to the copy is
// given back on MSG_DESTROY.
CompoundObject& compound_at(uint32_t body) { return guest_ref<CompoundObject>(body); }

// Up to the terminator or 64 bytes, the rest zero.
void copy_name64(char* dst, const char* src) {
  // strnlen stops at 64, so a source without a terminator is not read past its field; such a
  // source also fills dst completely and leaves no terminator in it.
  const size_t n = strnlen(src, 64);
  std::memset(dst, 0, 64);
  std::memcpy(dst, src, n);
}

// A child of the compound for one part: `cls` its class, `part` its first class word.
uint32_t make_part_child(uint32_t handle, uint32_t cls, uint32_t part, uint32_t position, uint32_t rotation) {
  GuestStackFrame frame;
  const uint32_t record = world_creation_record(frame, nullptr, resource_name(part), handle, position, rotation,
                                                static_cast<int32_t>(part));
  const uint32_t child = record ? create_object(WORLD_GROUP, cls, record, sizeof(WorldObjectInitRecord)) : 0;
  // The flag is added after creation, so code that runs while the child is being made does not yet
  // see it marked as a part.
  group11_change_flags(child, WORLD_FLAG_PART, 0);
  return child;
}

void place_part(uint32_t part, uint32_t mask) {
  // The second argument holds the bits to set and the third the bits to clear, so the part becomes
  // both drawn and visible to queries.
  instance_modify_flags(part, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(part, mask);
}

}  // namespace

void world6_register(uint32_t registry) {
  register_world_class(registry, COMPOUND_CLASS,
                       {.body_size = sizeof(CompoundObject), .handler = world6_handle_message_routine_word(),
                        .stream_load = world6_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = 2});
}

void world6_wrap_parts(uint32_t handle, uint32_t body) {
  if (!body) return;
  const uint32_t group = resource_record(compound_at(body).compound);
  if (!group) return;
  // The mask, count and member address are copied out before the loop, because creating children
  // can make the body address stale.
  const uint32_t mask = compound_at(body).collision_mask;
  const int32_t count = guest_ref<ResourceGroup>(group).member_count;
  const uint32_t members = guest_ref<ResourceGroup>(group).members;
  for (int32_t i = 0; i < count && members; ++i) {
    // The resource handle is the first word of each GroupMember, hence the read at the start of
    // the entry.
    const uint32_t part = guest_read<uint32_t>(members + sizeof(GroupMember) * static_cast<uint32_t>(i));
    // The upper 16 bits of a resource handle are its type: 0x00080003 >> 16 gives 8, a compound.
    const uint32_t type = part >> 16;
    if (type == LIGHT_TYPE) {
      const uint32_t light = resource_record(part);
      if (!light) continue;
      make_part_child(handle, LIGHT_CLASS, part, light + static_cast<uint32_t>(offsetof(Light, position)), 0);
      light_announce(part);
    } else if (type == PLACED_PART_TYPE) {
      // Done before the checks below, so a part that gets no child is still drawn, queried and
      // given the mask.
      place_part(part, mask);
      const uint32_t head = resource_record(part);
      // The word straight after the SceneInstance head is itself a resource handle; a part whose
      // handle there does not resolve gets no child.
      if (!head || !resource_record(guest_read<uint32_t>(head + sizeof(SceneInstance)))) continue;
      const uint32_t child = make_part_child(handle, PLACED_CLASS, part, head + static_cast<uint32_t>(offsetof(SceneInstance, position)),
                                             head + static_cast<uint32_t>(offsetof(SceneInstance, rotation)));
      // Repeated so that the flags and mask end up as set here, whatever creating the child did to
      // the part.
      place_part(part, mask);
      if (const uint32_t cb = resolve_cached(child)) {
        WorldObjectHead& h = guest_ref<WorldObjectHead>(cb);
        // The child's base rotation and anchor offset come from the instance's transform as it
        // stands after creation. A child that could not be made resolves to 0 and is skipped.
        scene_instance_get_transform(part, reinterpret_cast<Mat3&>(h.base_rotation), reinterpret_cast<Vec3&>(h.anchor_offset));
      }
    }
  }
}

void world6_attach_compound(uint32_t handle, uint32_t name) {
  const uint32_t found = find_or_load_resource(COMPOUND_TYPE, name);
  if (found) {
    // The object keeps its own instance, not the shared resource; the reference from the lookup is
    // needed only until the copy exists.
    const uint32_t copy = instantiate_resource(found);
    release_resource(found);
    if (const uint32_t body = resolve_cached(handle)) compound_at(body).compound = copy;
    // The copy must already be stored, because the wrapping finds the compound through the body.
    world6_wrap_parts(handle, resolve_cached(handle));
    if (const uint32_t body = resolve_cached(handle))
      copy_name64(compound_at(body).compound_name, reinterpret_cast<const char*>(g2h(name)));
  }
  // Set even when the name finds nothing; the object then counts as placed but has no compound,
  // children or stored name.
  group11_change_flags(handle, WORLD_FLAGS_PLACED, 0);
}

uint32_t world6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      compound_at(body).collision_mask = COLLISION_DEFAULT_MASK;
      // The record begins with the name, so a zero first byte means no name and the object starts
      // without a compound.
      if (data && guest_read<uint8_t>(data) != 0) {
        GuestStackFrame frame;
        const uint32_t name = frame.alloc(64);
        if (name) {
          std::memcpy(g2h(name), g2h(data), 63);
          world6_attach_compound(handle, name);
        }
      }
      return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY: answer_query(data, compound_at(body).compound); return 1;
    case MSG_WORLD_COPY_INTO: {
      // The first word of the data is the handle of the object that receives the copy.
      const uint32_t target = data ? guest_read<uint32_t>(data) : 0;
      group11_copy_state(handle, target);
      const uint32_t tb = resolve_cached(target);
      const uint32_t sb = resolve_cached(handle);
      if (!tb || !sb) return 1;
      GuestStackFrame frame;
      const uint32_t name = frame.alloc(64);
      if (!name) return 1;
      std::memcpy(g2h(name), compound_at(sb).compound_name, 63);
      // The target gets a new instance made from the name, so the two objects do not share one and
      // can each release their own.
      if (const uint32_t found = find_or_load_resource(COMPOUND_TYPE, name)) {
        const uint32_t copy = instantiate_resource(found);
        release_resource(found);
        if (const uint32_t t = resolve_cached(target)) {
          // A compound the target already holds is released: it keeps one copy, the new one.
          release_resource(compound_at(t).compound);
          compound_at(t).compound = copy;
        }
        // The children belong to the target, and their parts take the mask held in the target's
        // body.
        world6_wrap_parts(target, resolve_cached(target));
        if (const uint32_t t = resolve_cached(target))
          copy_name64(compound_at(t).compound_name, reinterpret_cast<const char*>(g2h(name)));
      }
      group11_change_flags(target, WORLD_FLAGS_PLACED, 0);
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(CompoundObject, compound));
      return 1;
    default: return 0;
  }
}

uint32_t world6_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  // Version 0 has no name field of its own, so the compound name is taken from the object's name
  // in the head.
  if (class_version == 0) {
    const uint32_t loaded = load_resource(stream);
    if (const uint32_t body = resolve_cached(handle)) {
      CompoundObject& c = compound_at(body);
      c.compound = loaded;
      char name[64];
      std::memcpy(name, c.base.head.name, 64);
      // A head name that fills all 64 bytes is cut to 63 characters to leave room for the
      // terminator.
      name[63] = 0;
      copy_name64(c.compound_name, name);
      c.collision_mask = COLLISION_DEFAULT_MASK;
    }
    return handle;
  }
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(64);
  if (!name) return handle;
  stream_read_exact(stream, name, 64);
  guest_write<uint8_t>(name + 63, 0);  // a name filling its field is cut, not read on
  // Version 1 data has no mask and keeps the default; from version 2 a stored zero means the
  // default as well.
  uint32_t mask = COLLISION_DEFAULT_MASK;
  if (class_version >= 2) {
    stream_take_u32(stream, mask);
    if (mask == 0) mask = COLLISION_DEFAULT_MASK;
  }
  // Must come before the attach below, which applies this mask to the parts.
  if (const uint32_t body = resolve_cached(handle)) compound_at(body).collision_mask = mask;
  world6_attach_compound(handle, name);
  return handle;
}
