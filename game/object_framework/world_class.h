// Object framework: what every world-object class (group 11) shares beyond the group base: its
// registration, the shape of its handler (it answers only in DEFAULT_STATE), the creation records
// it makes for its children, and the game-wide pause word under which world objects show their
// items as proxies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"

// While this game-wide word is not 0, world objects show their items as proxies and follow proxy
// moves, point lists and key paths make markers for their points, entity owners and unit
// spawners make nothing, and the level script does not evaluate. Nothing in the game writes it.
// (Also: marker_mode_word, script_suspend_word.)
constexpr uint32_t WORLD_PAUSE_WORD_ADDR = 0x001BC474;
inline uint32_t world_pause_word() { return guest_read<uint32_t>(WORLD_PAUSE_WORD_ADDR); }

// The head's flag bits the classes set.
constexpr uint32_t WORLD_FLAGS_PLACED = 0x142;
constexpr uint32_t WORLD_FLAG_PART = 0x80000;  // a child made for a part or an entry of its parent

// Writes a class's descriptor into the registry's slot: class load and unload default to
// empty_routine, the class flags are 0.
inline void register_world_class(uint32_t registry, uint32_t slot, ClassTraits traits) {
  if (!traits.class_load) traits.class_load = guest_addr::empty_routine;
  if (!traits.class_unload) traits.class_unload = guest_addr::empty_routine;
  register_class(registry, slot, class_descriptor_storage(WORLD_GROUP, slot), traits);
}

// The message id a handler is called with, or 0 (nothing handled) outside DEFAULT_STATE.
inline uint32_t world_message_id(uint32_t state, uint32_t message) {
  return static_cast<int16_t>(state) == DEFAULT_STATE ? guest_read<MessageRecord>(message).id : 0;
}
inline uint32_t message_sender(uint32_t message) { return guest_read<MessageRecord>(message).sender; }
inline uint32_t header_handle(uint32_t header) { return guest_read<InstanceHeader>(header).handle; }
inline uint32_t world_body_field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// A copy of a host text (a name of the game data) in the caller's guest stack frame; 0 when the
// frame cannot hold it.
inline uint32_t guest_name(GuestStackFrame& frame, const char* text) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
  const uint32_t g = frame.alloc(n);
  if (g) std::memcpy(g2h(g), text, n);
  return g;
}

// A creation record in the caller's guest stack frame: the name (a host text, cut at 63
// characters, or a guest text when `guest_name` is set), the parent, the placement (identity
// rotation when `rotation` is 0, the origin when `position` is 0) and the three class words.
uint32_t world_creation_record(GuestStackFrame& frame, const char* name, uint32_t guest_name, uint32_t parent,
                               uint32_t position, uint32_t rotation, int32_t word0 = 0, uint32_t word1 = 0,
                               uint32_t word2 = 0);
// Writes the resource or instance handle a class holds into the data word of a query (11003,
// 0xF006); a query without a data word is answered all the same.
inline void answer_query(uint32_t data, uint32_t value) {
  if (data) guest_write<uint32_t>(data, value);
}
// The first class field of a world object's body (+208), 0 for a dead handle.
inline uint32_t world_first_field(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? guest_read<uint32_t>(body + WORLD_OBJECT_LINK_OFFSET) : 0;
}

// The tail of MSG_DESTROY for a resource a class holds in a body field: the resource released
// and the field cleared, so that the slot's next occupant (made without one) holds none of it.
inline void world_release_field(uint32_t handle, size_t offset) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  release_resource(guest_read<uint32_t>(world_body_field(body, offset)));
  if (const uint32_t b = resolve_cached(handle)) guest_write<uint32_t>(world_body_field(b, offset), 0);
}

// Calls fn(child) for each child of the object's chain in order, reading the next sibling after fn
// ran; stops at a child that no longer resolves and at a chain too long to be sound.
template <class Fn>
void world_for_each_child(uint32_t handle, Fn fn) {
  const uint32_t body = resolve_cached(handle);
  uint32_t child = body ? guest_ref<WorldObjectHead>(body).first_child : 0;
  for (int32_t steps = 0; child && steps < WORLD_CHAIN_MAX; ++steps) {
    if (!resolve_cached(child)) return;
    fn(child);
    const uint32_t cb = resolve_cached(child);
    if (!cb) return;
    child = guest_ref<WorldObjectHead>(cb).next_sibling;
  }
}
