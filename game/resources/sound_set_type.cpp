// Resource system: sound sets.
#include "game/math/float_pool.h"
#include "game/resources/sound_set_type.h"

#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_upper_calls.h"
#include "game/resources/scratch_string.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/stream_readers.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t SOUND_TREE_DEPTH = 5;
constexpr uint32_t SOUND_TREE_ENTRIES = 256;
constexpr float SOUND_TREE_SIZE = 16000.0f;

SoundSet& snd(uint32_t payload) { return guest_ref<SoundSet>(payload); }
uint32_t sound_tree() { return guest_read<uint32_t>(SOUND_TREE_ADDR); }
bool sound_off() { return guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR) != 0; }
bool positional(uint32_t payload) { return (snd(payload).flags & SOUND_SET_POSITIONAL) != 0; }

// The payload of a live sound set; other handles (a caller's 0 included) do nothing.
uint32_t set_of(uint32_t handle) { return (handle >> 16) == SOUND_SET_TYPE ? resource_record(handle) : 0; }

void tree_remove(uint32_t entry) { resource_upper_calls().quadtree_remove(sound_tree(), entry); }

void tree_update(uint32_t payload) {
  const SoundSet& s = snd(payload);
  resource_upper_calls().quadtree_update(sound_tree(), s.tree_entry, payload + offsetof(SoundSet, position),
                                         s.far_distance);
}

// Starts the part through one of the sound layer's play entries and keeps the voice it gives.
void start_voice(uint32_t set, uint32_t payload, uint32_t (*entry)(uint32_t, uint32_t)) {
  snd(payload).voice = entry(set, payload);
}

}  // namespace

uint32_t sound_set_create(uint32_t) { return crt_calloc(1, sizeof(SoundSet)); }

void sound_set_destroy(uint32_t, uint32_t payload) {
  release_resource(snd(payload).part);
  tree_remove(snd(payload).tree_entry);
  crt_free(payload);
}

uint32_t sound_set_memory_size(uint32_t, uint32_t payload, uint32_t argument) {
  return sizeof(SoundSet) + (argument ? resource_memory_size(snd(payload).part, argument) : 0);
}

uint32_t sound_set_timed_update(uint32_t, uint32_t payload, uint32_t now) {
  SoundSet& s = snd(payload);
  if (!positional(payload)) return 0;
  if (now <= s.end_ms || s.end_ms == 0xFFFFFFFFu || s.tree_entry == 0) return 1;
  tree_remove(s.tree_entry);
  s.tree_entry = 0;
  return 0;
}

void sound_set_add_part(uint32_t set, uint32_t part) {
  const uint32_t payload = set_of(set);
  if (payload == 0) return;
  release_resource(snd(payload).part);
  snd(payload).part = add_ref_resource(part);
  register_timed_resource(part, 0);
  // Only a sound part's payload has the positional bit; a handle of another type (damaged data)
  // is kept but not read through.
  const uint32_t part_payload = (part >> 16) == SOUND_PART_TYPE ? resource_record(part) : 0;
  if (part_payload)
    snd(payload).flags = (snd(payload).flags & ~SOUND_SET_POSITIONAL) | (guest_read<uint8_t>(part_payload) & 1u);
  // A set without a part has no name to give to the sound table.
  const uint32_t table = guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
  snd(payload).bank_value = part ? static_cast<uint32_t>(sfb_add_resource_name(table, part)) : 0;
}

uint32_t make_sound_set(uint32_t name) {
  const uint32_t set = alloc_resource_slot(SOUND_SET_TYPE);
  const uint32_t part = find_or_load_resource(SOUND_PART_TYPE, name);
  sound_set_add_part(set, part);
  release_resource(part);
  return set;
}

// Counts outside 1..16 would write past the list's 16 handles: they are logged and clamped.
void load_sound_set(uint32_t list, int32_t count, uint32_t name, float near_distance, float far_distance) {
  if (count < 0 || count > RESOURCE_LIST_CAPACITY) {
    log_line("[RES] load_sound_set: count %d outside 0..%d (clamped)", count, RESOURCE_LIST_CAPACITY);
    count = count < 0 ? 0 : RESOURCE_LIST_CAPACITY;
  }
  const uint32_t templ = alloc_resource_slot(SOUND_SET_TYPE);
  const uint32_t part = find_or_load_resource(SOUND_PART_TYPE, name);
  sound_set_add_part(templ, part);
  sound_set_set_range(templ, near_distance, far_distance);
  release_resource(part);
  ResourceHandleList& l = guest_ref<ResourceHandleList>(list);
  std::memset(l.handles, 0, sizeof(l.handles));
  l.count = count;
  for (int32_t i = 0; i < count; ++i) l.handles[i] = instantiate_resource(templ);
  l.cursor = 0;
  release_resource(templ);
}

uint32_t sound_set_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t payload = set_of(handle);
  if (payload == 0) return 0;
  // A template whose payload found no room has nothing to copy: the copy stays as made.
  if (source == 0) return payload;
  std::memcpy(g2h(payload), g2h(source), sizeof(SoundSet));
  snd(payload).part = 0;
  sound_set_add_part(handle, snd(source).part);
  return payload;
}

void sound_set_set_range(uint32_t set, float near_distance, float far_distance) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || !positional(payload)) return;
  SoundSet& s = snd(payload);
  s.far_distance = far_distance;
  const F87 x = F87(far_distance) - F87(near_distance);
  s.near_distance = near_distance;
  s.falloff = (F87(K_FLOAT_ONE()) / x).to_float();
  if (s.tree_entry) tree_update(payload);
}

void sound_set_get_range(uint32_t set, uint32_t near_out, uint32_t far_out) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || !positional(payload)) return;
  if (near_out) guest_write<float>(near_out, snd(payload).near_distance);
  if (far_out) guest_write<float>(far_out, snd(payload).far_distance);
}

void sound_set_play_plain(uint32_t set) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || sound_off() || positional(payload)) return;
  start_voice(set, payload, resource_upper_calls().sound_play_resource);
}

void sound_set_play_direct(uint32_t set) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || sound_off()) return;
  start_voice(set, payload, resource_upper_calls().sound_play_resource_b);
}

void sound_set_play_loop(uint32_t set) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || positional(payload)) return;
  start_voice(set, payload, resource_upper_calls().sound_play_resource_c);
}

void sound_set_stop_plain(uint32_t set) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || positional(payload)) return;
  resource_upper_calls().sound_rewind_stop(payload);
}

void play_sound_set(uint32_t set, uint32_t position) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || sound_off()) return;
  if (!positional(payload)) {
    sound_set_play_plain(set);
    return;
  }
  resource_upper_calls().sound_set_play_positional(set, payload, position, 0);
}

void update_sound_set(uint32_t set, uint32_t position) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || !positional(payload)) return;
  resource_upper_calls().sound_set_play_positional(set, payload, position, 1);
}

void sound_set_move(uint32_t set, uint32_t position) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || !positional(payload)) return;
  std::memcpy(snd(payload).position, g2h(position), 12);
  if (snd(payload).tree_entry) tree_update(payload);
}

void sound_set_stop_positional(uint32_t set) {
  const uint32_t payload = set_of(set);
  if (payload == 0 || !positional(payload)) return;
  SoundSet& s = snd(payload);
  if (s.tree_entry) {
    tree_remove(s.tree_entry);
    s.tree_entry = 0;
  }
  s.tracked = 0;
  s.start_ms = 0;
  s.end_ms = 0;
}

// The record body: the sound part's record, the flags and, for a positional set, the position,
// near, far and falloff as raw words. A body cut short fails the load.
uint32_t sound_set_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  const uint32_t part = load_resource(stream);
  sound_set_add_part(handle, part);
  release_resource(part);
  uint32_t flags = 0;
  if (!package_read_u32(stream, flags)) return 0;
  snd(payload).flags = flags;
  if ((flags & SOUND_SET_POSITIONAL) == 0) return 1;
  if (!package_count_fits(stream, 6, 4, "sound set position and range")) return 0;
  stream_read_vec3_array(stream, payload + offsetof(SoundSet, position), 1);
  stream_read_u32_array(stream, payload + offsetof(SoundSet, near_distance), 3);
  return 1;
}

void sound_set_module_shutdown() {
  resource_upper_calls().quadtree_destroy(sound_tree());
  guest_write<uint32_t>(SOUND_TREE_ADDR, 0);
  release_resource(guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR));
  guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
}

// The level's sound table is named after the level, cut at the marker text; a missing table is
// replaced by an empty one that carries the whole level name. Names longer than the 128-byte
// buffer are cut there.
void load_level_sfb(uint32_t name) {
  const uint32_t old = guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
  if (old) {
    release_resource(old);
    guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
  }
  if (name == 0 || guest_read<uint8_t>(name) == 0) return;
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LEVEL_NAME_BUFFER_BYTES);
  if (buffer == 0) return;  // no room to cut the name (logged): the level has no sound table
  guest_text_copy(buffer, name, LEVEL_NAME_BUFFER_BYTES);
  char* text = reinterpret_cast<char*>(g2h(buffer));
  const char* marker = reinterpret_cast<const char*>(g2h(SFB_NAME_MARKER_ADDR));
  if (*marker)
    if (char* cut = std::strstr(text, marker)) *cut = 0;
  uint32_t table = find_or_load_resource(SFB_TYPE, buffer);
  if (table == 0) {
    table = alloc_resource_slot(SFB_TYPE);
    if (table) set_resource_name(table, name);
  }
  guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, table);
}

void register_sound_set_type() {
  resource_upper_calls().register_sound_type();
  {
    // Without room for the tree's bounds on the guest stack there is no tree (area sounds are then
    // never heard), rather than one whose bounds are read from guest address 0.
    GuestStackFrame frame;
    const uint32_t bounds = frame.alloc(16);
    if (bounds) guest_write<float>(bounds + 12, SOUND_TREE_SIZE);
    guest_write<uint32_t>(
        SOUND_TREE_ADDR,
        bounds ? resource_upper_calls().quadtree_create(SOUND_TREE_DEPTH, bounds, SOUND_TREE_ENTRIES) : 0);
  }
  resource_upper_calls().reset_listener_views_b();
  register_type_from({SOUND_SET_TYPE, SOUND_SET_FOLDER_TEXT_ADDR, "", 0, 0, 0, guest_addr::sound_set_create,
                      guest_addr::sound_set_destroy, guest_addr::visit_payload_handle, guest_addr::sound_set_load, 0, 0,
                      guest_addr::sound_set_instantiate, guest_addr::sound_set_timed_update,
                      guest_addr::sound_set_memory_size, 512});
}
