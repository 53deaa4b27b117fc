// The entity group's shared routines, regeneration, the start of death and entity records.
#include "generated/object_framework/entities.h"

#include <cstring>

#include "generated/game_shell/frame_loop.h"
#include "generated/math/math_constants.h"
#include "generated/math/math_x87.h"
#include "generated/math/random.h"
#include "generated/models/model_instance.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/group_storage.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/neighbour_routines.h"
#include "generated/object_framework/object_framework_state.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/player_camera/player_camera.h"
#include "generated/render_front_end/view_constants.h"
#include "generated/resources/anim_clip_type.h"
#include "generated/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;
namespace ef = entity_field;

namespace {

// Works on entities through guest memory: a handle is resolved to a body address, and fields are
// read and written at fixed offsets from it. Since calls in between can destroy objects or send
// messages, most routines resolve the handle again afterwards instead of keeping the old address.
// Level loading runs from entity_base_load, which creates the entity, into entity_load_actor_info,
// which fills its unit record. Dying starts in entity_on_state_enter, which sets the dead bit that
// handle_is_valid tests; entity_destroy_members later gives back what is still held. Class values
// such as maxima and rates are reached through pointers in the class block.
uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }
void put(uint32_t addr, uint32_t v) { guest_write<uint32_t>(addr, v); }

// Destroys the two owned objects and clears their words, so that a later destroy or a later
// occupant of those slots never meets the old handles.
void destroy_owned(uint32_t handle) {
  // The handle is resolved on each pass, so the second pass never uses a body address from before
  // the first destroy_object.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t body = resolve_cached(handle);
    if (!body) return;
    const uint32_t owned = word(body + ef::OWNED + 4 * i);
    if (!owned) continue;
    put(body + ef::OWNED + 4 * i, 0);
    destroy_object(owned);
  }
}

// A negative index means no unit record. Writing -1 after the free makes a second call do nothing,
// which lets the start of death and the later tear-down both call this for one entity.
void release_actor_info(uint32_t body) {
  const int32_t index = static_cast<int32_t>(word(body + ef::ACTOR_INFO));
  if (index < 0) return;
  actor_info_free(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(index));
  put(body + ef::ACTOR_INFO, 0xFFFFFFFFu);
}

// The float that class block word `offset` points to.
F87 class_value(uint32_t block, uint32_t offset) { return ld(word(block + offset)); }

// x += factor * rate; then x is clamped to max.
void regenerate(uint32_t x, F87 factor, uint32_t block, uint32_t rate, uint32_t max) {
  // Here rate and max are offsets of block words, not values. The sum is stored first and read
  // back for the comparison. With x 9.5, factor 0.5, rate 2 and max 10, 10.5 is stored and then
  // replaced by 10. There is no lower clamp.
  st(x, ld(x) + factor * class_value(block, rate));
  if (ld(x) > class_value(block, max)) st(x, class_value(block, max));
}

// The result is the fallback unless stream_take_u32 overwrites v. Callers that drop the result do
// so to step over a word of the record.
uint32_t read_u32(uint32_t stream, uint32_t fallback = 0) {
  uint32_t v = fallback;
  stream_take_u32(stream, v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- shared routines
void acquire_entity_base_types() {
  // The same two classes are given back by release_entity_base_types, so both lists have to change
  // together.
  acquire_class(4, 58);
  acquire_class(4, 65);
}

void release_entity_base_types() {
  release_class(4, 58);
  release_class(4, 65);
}

// The part table's address is taken from the body before anything is released, because the calls
// below may leave that body address stale. Everything after the first release goes through a newly
// resolved body.
void entity_destroy_members(uint32_t handle, uint32_t body) {
  if (!body) return;
  const uint32_t block = word(body + ef::CLASS_BLOCK);
  const uint32_t table = block ? word(block + CLASS_BLOCK_PART_TABLE) : 0;
  line_of_sight_cache_release(handle, body);
  if (const uint32_t b = resolve_cached(handle)) release_actor_info(b);
  destroy_owned(handle);
  if (const uint32_t b = resolve_cached(handle)) instance_modify_flags(word(b + ef::MODEL), 0x14, 0);
  if (!table) return;
  const int32_t rows = guest_read<int32_t>(table);
  // The limits of 10 rows and 4 parts match the body's layout: 10 rows of 16 bytes from 0xD0 end
  // at 0x170, before the hit points at 0x174. Larger counts in class data would otherwise reach
  // other fields.
  for (int32_t i = 0; i < rows && i < 10; ++i) {
    const int16_t parts = guest_read<int16_t>(table + offsetof(EntityPartTable, part_rows) + 12 * i + 6);
    for (int16_t k = 0; k < parts && k < 4; ++k) {
      const uint32_t b = resolve_cached(handle);
      if (!b) return;
      // Four handles of 4 bytes fill one row exactly. Row 2, part 3 lies at 0xD0 + 32 + 12 = 0xFC.
      const uint32_t slot = b + ef::PARTS + 16 * static_cast<uint32_t>(i) + 4 * static_cast<uint32_t>(k);
      if (const uint32_t part = word(slot)) {
        // The slot is cleared before the part is destroyed, so code that runs during the destroy
        // finds no handle to it here.
        put(slot, 0);
        destroy_object(part);
      }
    }
  }
}

uint32_t handle_is_valid(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  // The conditional covers the whole conjunction: an entity that has begun to die still resolves
  // but already answers 0.
  return body && !(word(body + ef::FLAGS) & ENTITY_DEAD) ? 1 : 0;
}

bool entity_player_controlled(uint32_t body) { return handle_group(word(body + ef::PLAYER_OBJECT)) == 1; }

void entity_on_1000_link(uint32_t own, uint32_t other, uint32_t value) {
  if (const uint32_t body = resolve_cached(own)) put(body + ef::PLAYER_OBJECT, other);
  // Only a player object holds a view record at +80; any other sender keeps its body.
  constexpr uint32_t VIEW_RECORD = 80, VIEW_RECORD_BYTES = 848;
  const uint32_t descriptor = class_descriptor_of(handle_group(other), handle_class(other));
  const uint32_t ob = resolve_cached(other);
  // The descriptor is read only after the handle has resolved and proved to be of group 1. The
  // body must then hold at least 80 + 848 = 928 bytes, or clearing the view record would run past
  // its end.
  if (ob && handle_group(other) == 1 && guest_ref<ClassDescriptor>(descriptor).body_size >= VIEW_RECORD + VIEW_RECORD_BYTES) {
    std::memset(g2h(ob + VIEW_RECORD), 0, VIEW_RECORD_BYTES);
  } else if (ob && rate_first_then_pow2(object_framework_state().logs.entity, 8)) {
    log_line("[OBJ] entity_on_1000_link: sender %08X is no player object; its body is left alone", other);
  }
  // The message goes out whether or not a view record was cleared, and even if the entity itself
  // no longer resolves.
  send_message_word(MSG_LINK, own, other, value);
}

void entity_set_placement(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !placement) return;
  std::memcpy(g2h(body + ef::POSITION), g2h(placement + offsetof(EntityPlacement, position)), 12);
  std::memcpy(g2h(body + ef::ORIENTATION), g2h(placement), 36);
  // The model takes its transform from the body's fresh copies, so the two agree after each
  // placement. Changing only the body would leave the model where it was.
  scene_instance_set_transform(word(body + ef::MODEL), guest_ref<Mat3>(body + ef::ORIENTATION),
                               guest_ref<Vec3>(body + ef::POSITION));
}

void entity_get_placement(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_cached(handle);
  // When the entity does not resolve, the caller's placement buffer is left untouched.
  if (!body || !placement) return;
  std::memcpy(g2h(placement + offsetof(EntityPlacement, position)), g2h(body + ef::POSITION), 12);
  std::memcpy(g2h(placement), g2h(body + ef::ORIENTATION), 36);
}

uint32_t entity_linked_query(uint32_t handle, uint32_t body, int32_t maximum, uint32_t out) {
  // The first output word is written in every case, even for a maximum of 0 or less, so the buffer
  // needs room for at least one word.
  put(out, linked_object_lookup(handle, body));
  if (maximum < 2) return 1;
  int32_t n = guest_read<int16_t>(body + ef::LINK_COUNT);
  if (maximum < n) n = maximum;
  if (n < 2) return 1;
  // Entry k goes to output word k + 1, since word 0 holds the lookup result. With a maximum of 4
  // and a link count of 3, n is 3, entries 0 and 1 fill words 1 and 2, and 3 is returned.
  for (int32_t k = 0; k <= n - 2; ++k) put(out + 4 * static_cast<uint32_t>(1 + k), link_entry(handle, body, static_cast<uint32_t>(k)));
  reset_link_record(handle, body);
  return static_cast<uint32_t>(n);
}

uint32_t entity_visit(uint32_t handle, uint32_t arg) {
  const uint32_t body = resolve_cached(handle);
  return body ? visit_object(word(body + ef::PLAYER_OBJECT), arg) : 0;
}

uint32_t entity_line_of_sight(uint32_t handle_a, uint32_t body_a, uint32_t handle_b) {
  if (!handle_a || !body_a) return 0;
  // A zero target counts as visible, while a nonzero handle that no longer resolves counts as not
  // visible.
  if (!handle_b) return 1;
  const uint32_t body_b = resolve_cached(handle_b);
  if (!body_b) return 0;
  return line_of_sight_cached(handle_a, body_a, handle_b, body_b, 0, 0);
}

uint32_t entity_anim_start(uint32_t model, uint32_t animation, uint32_t duration) {
  // The current animation is one word for the whole entity group, not one per entity. A call for
  // another model therefore replaces the animation remembered here.
  const uint32_t current_word = group_block(GroupBlock::entity_anim_current);
  if (!current_word) return 0;
  if (const uint32_t current = word(current_word))
    if (const uint32_t channel = model_find_anim_channel(model, current)) {
      // The old channel is given an end time instead of being cut off: at clock 10000 with
      // duration 250, word +44 becomes 10250. The locked OR leaves its other flag bits as they
      // are.
      locked_or32(channel + 56, 0x50);
      put(channel + 40, duration);
      put(channel + 44, static_cast<uint32_t>(game_clock_ms()) + duration);
    }
  put(current_word, animation);
  // Passing animation 0 thus only winds down the current one and forgets it.
  if (!animation) return 0;
  const uint32_t channel = model_play_anim(model, 20);  // the animation is stored below
  if (!channel) {
    // Without a channel nothing is playing, so the word must not go on naming this animation.
    put(current_word, 0);
    return 0;
  }
  put(channel + 36, duration);
  put(channel + 0, animation);
  put(channel + 56, 0x29);
  return channel;
}

// ---------------------------------------------------------------- regeneration and death
void entity_regenerate(uint32_t handle) {
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  const uint32_t c = word(b + ef::CLASS_BLOCK);
  if (!c) return;
  const uint32_t flags = word(b + ef::FLAGS);
  const bool player = entity_player_controlled(b);
  // Hit points grow back only with at most one player. The rate is behind block word +4 and the
  // maximum behind word +0.
  if (player_count() <= 1) regenerate(b + ef::HIT_POINTS, F87(REGEN_FACTOR), c, 4, 0);
  // Bit 0x4 stops this value, and so do bits 0x8 and 0x2 together. Flags of 0x8 alone still let it
  // grow; 0xA does not.
  if (!(flags & 0x4) && (flags & 0xA) != 0xA) {
    regenerate(b + ef::VALUE_A, F87(REGEN_FACTOR), c, 12, 8);
    if (player && game_flag_test(8)) st(b + ef::VALUE_A, class_value(c, 8));
  }
  if (!(flags & 0x8)) {
    const F87 factor = player && game_flag_test(16) ? F87(REGEN_FACTOR_FAST) : F87(REGEN_FACTOR);
    regenerate(b + ef::VALUE_B, factor, c, 20, 16);
  }
  const F87 baseline = F87(K_FLOAT_ZERO());
  // This value recovers only while it is not above zero and the fourth command word is not zero.
  // Once positive, it is left alone here.
  if (ld(b + 0x2C) != baseline && !(ld(b + ef::VALUE_C) > baseline)) {
    const F87 old = ld(b + ef::VALUE_C);
    st(b + ef::VALUE_C, old + F87(REGEN_FACTOR) * class_value(c, 28));
    // Crossing zero from below makes the value jump to a set share of its maximum. From -0.25 with
    // a step of 0.5 it reaches 0.25, and that is replaced by RECHARGE_RESTART_FACTOR times the
    // maximum.
    if (old < baseline && ld(b + ef::VALUE_C) > baseline)
      st(b + ef::VALUE_C, F87(RECHARGE_RESTART_FACTOR) * class_value(c, 24));
    if (ld(b + ef::VALUE_C) > class_value(c, 24)) st(b + ef::VALUE_C, class_value(c, 24));
  }
}

int32_t entity_on_state_enter(uint32_t handle, uint32_t b, uint32_t animation, int32_t repeats) {
  if (!b) return 0;
  // These values are read before the first call that could change or remove the body, and the
  // later steps use them even after it has been resolved again.
  const uint32_t c = word(b + ef::CLASS_BLOCK);
  const uint32_t player = word(b + ef::PLAYER_OBJECT);
  const bool controlled = entity_player_controlled(b);
  if (controlled) vibration_play(camera_get_port(player), 9, 255);
  if (!(b = resolve_cached(handle))) return 0;
  // The dead bit is set before the owned objects are destroyed and the link message is sent, so
  // handle_is_valid already answers 0 to any code those steps run.
  put(b + ef::FLAGS, word(b + ef::FLAGS) | ENTITY_DEAD);
  release_actor_info(b);
  for (uint32_t slot : {0x9Cu, 0x94u, 0x98u}) put(b + slot, 0);
  destroy_owned(handle);
  if (controlled) send_message_word(MSG_LINK, handle, player, 0);
  if (!(b = resolve_cached(handle))) return 0;
  clear_orders(handle, b);
  if (!(b = resolve_cached(handle))) return 0;
  if (c) {
    const F87 top = class_value(c, 104);
    const F87 v = F87(DEATH_VALUE_FACTOR) * class_value(c, 120) / top;
    const F87 baseline = F87(K_FLOAT_ZERO());
    // The value is held between zero and top before it goes into the first command word: with top
    // 8, a result of 12 becomes 8 and -1 becomes 0.
    st(b + ef::ORDERS, v < baseline ? baseline : (v > top ? top : v));
  }
  uint32_t play = animation;
  // A repeat count below 1 is raised to 1 only for an animation the caller names; a count from the
  // class table is used as it stands.
  int32_t times = repeats < 1 ? 1 : repeats;
  if (!animation) {
    const uint32_t table = c ? word(c + CLASS_BLOCK_PART_TABLE) : 0;
    if (!table) return 0;
    const EntityPartTable& t = guest_ref<EntityPartTable>(table);
    uint32_t entry;
    // The second list is used when it has entries and motion bit 0 is clear; otherwise the first
    // list serves. With 3 entries and a random number of 7, 7 % 3 = 1 picks the entry at table +
    // 0x94 + 8.
    if (t.death_b_count > 0 && !(guest_read<uint8_t>(b + ef::MOTION_FLAGS) & 1)) {
      entry = table + offsetof(EntityPartTable, death_b) + 8 * (random_int() % static_cast<uint32_t>(t.death_b_count));
    } else {
      if (t.death_a_count <= 0) return 0;
      // The list holds two entries; a larger count from class data must not read past it.
      const uint32_t count = t.death_a_count > 2 ? 2u : static_cast<uint32_t>(t.death_a_count);
      entry = table + offsetof(EntityPartTable, death_a) + 8 * (random_int() % count);
    }
    play = word(entry);
    times = guest_read<int32_t>(entry + 4);
    if (!play) return 0;
  }
  const uint32_t model = word(b + ef::MODEL);
  model_play_anim_ex(model, play, 0, 250, 33, 50);
  model_set_base_loops(model, static_cast<uint32_t>(times));  // plays `times` times
  // The product is formed in 64 bits so that a long clip with many repeats does not wrap. A
  // duration of 1000 played 3 times gives 2934; a duration of 50 played once gives -16, which is
  // returned as 0.
  const int64_t d = static_cast<int64_t>(vmf_duration(play)) * times - 66;
  return d < 0 ? 0 : static_cast<int32_t>(d);
}

// ---------------------------------------------------------------- level-stream records
uint32_t entity_base_load(uint32_t stream, uint32_t class_slot, uint32_t group_version, uint32_t) {
  // The reads below follow the stream's layout, so neither their order nor the unused reads can
  // change without shifting all that follows.
  const int32_t v = static_cast<int32_t>(group_version);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(EntityInitRecord));
  if (!record) return 0;
  stream_read_u32_array(stream, record, 3);
  read_u32(stream);  // not used: the init record's word +52 stays 0
  put(record + offsetof(EntityInitRecord, word_64), read_u32(stream));
  // The linked object's record is nested inside this one and is loaded first, because its handle
  // belongs in the entity's creation record.
  const uint32_t linked = load_object_record(stream);
  put(record + offsetof(EntityInitRecord, player_object), linked);
  put(record + offsetof(EntityInitRecord, side), v >= 1 ? read_u32(stream) : 0xFFFFFFFFu);
  const uint32_t handle = create_loaded_object(stream, ENTITY_GROUP, class_slot, record, sizeof(EntityInitRecord));
  // No entity (its class's pool is full): the caller steps over the rest of the record.
  if (!handle) return 0;
  // These words are read before the body is resolved, so the stream advances even if the entity is
  // gone. Version 7 has one of them, version 8 two and version 10 three, and they are not in the
  // order of their offsets.
  const uint32_t w240 = v >= 7 ? read_u32(stream) : 0;
  const uint32_t w260 = v >= 8 ? read_u32(stream) : 0;
  const uint32_t w244 = v >= 10 ? read_u32(stream) : 0;
  if (const uint32_t body = resolve_cached(handle)) {
    put(body + ef::LOADED_240, w240);
    put(body + ef::LOADED_260, w260);
    put(body + ef::LOADED_244, w244);
  }
  entity_load_actor_info(stream, handle, group_version);
  if (const uint32_t body = resolve_cached(handle))
    if (const uint32_t block = word(body + ef::CLASS_BLOCK))
      set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, handle, body, word(block + 252));
  return handle;
}

uint32_t entity_load_actor_info(uint32_t stream, uint32_t handle, uint32_t group_version) {
  const int32_t v = static_cast<int32_t>(group_version);
  uint32_t body = resolve_cached(handle);
  if (!body) return 1;
  // The first word tells whether a unit record follows; 0 ends the entity's data here.
  if (!read_u32(stream)) return 1;
  const uint32_t definition = read_u32(stream);
  const int32_t index = actor_info_snapshot(body + ef::POSITION, definition);
  if (!(body = resolve_cached(handle))) return 1;
  put(body + ef::ACTOR_INFO, static_cast<uint32_t>(index));
  const uint32_t rec = actor_info_alloc(index);
  if (!rec) {
    if (rate_first_then_pow2(object_framework_state().logs.entity, 8))
      log_line("[OBJ] entity_load_actor_info: no unit record for definition %u of entity %08X", definition, handle);
    return 1;
  }
  auto to = [&](uint32_t offset) { put(rec + offset, read_u32(stream)); };
  put(rec + 68, handle);
  put(rec + 644, 0xFFFFFFFFu);
  put(rec + 60, definition);
  // The offsets are listed in stream order, not in record order.
  for (uint32_t offset : {56u, 52u, 44u, 36u, 48u, 80u}) to(offset);
  stream_read_u32_array(stream, rec + 88, 3);
  stream_read_u32_array(stream, rec + 136, 3);
  for (uint32_t offset : {64u, 164u, 684u, 688u}) to(offset);
  // Version 0 streams carry the side here, and it goes to both the record and the entity. Later
  // versions gave it to the entity at creation, so the record copies it from the body.
  if (v == 0) {
    const uint32_t side = read_u32(stream);
    put(rec + 664, side);
    if ((body = resolve_cached(handle))) put(body + ef::SIDE, side);
  } else if ((body = resolve_cached(handle))) {
    put(rec + 664, word(body + ef::SIDE));
  }
  read_u32(stream);  // not used
  for (uint32_t offset : {668u, 692u, 732u, 736u, 740u}) to(offset);
  // The flag is kept aside until later, because the next line overwrites the record's word 0,
  // where it belongs.
  const uint32_t flag = read_u32(stream);
  for (uint32_t offset : {40u, 8u, 0u}) to(offset);
  put(rec + 112, load_object_record(stream));
  if (v >= 2) {
    put(rec + 200, load_object_record(stream));
    to(4);
  }
  put(rec + 32, v >= 3 ? read_u32(stream) : 1);
  if (v >= 4) {
    uint32_t value = read_u32(stream);
    // Streams older than version 9 have values from 31 up shifted by one: 30 stays 30 and 31
    // becomes 32. The signed comparison keeps 0xFFFFFFFF, which is -1, unchanged.
    if (v < 9 && static_cast<int32_t>(value) >= 31) ++value;
    put(rec + 132, value);
  } else {
    put(rec + 132, 0xFFFFFFFFu);
  }
  put(rec + 672, v >= 6 ? read_u32(stream) : 0);
  put(rec, word(rec) & ~0x2u);
  if (!word(rec + 40)) put(rec + 40, 1000);
  // The template is applied after the stream's fields but before bits 0x4 and 0x200 are settled,
  // so those two bits do not depend on what it writes.
  if (word(rec + 732) != 0xFFFFFFFFu) apply_unit_template(rec, word(rec + 732));
  put(rec, (word(rec) & ~0x4u) | (flag ? 0x4u : 0));
  if (!(body = resolve_cached(handle))) return 1;
  set_link_active(handle, body, 1);
  put(rec, handle_class(handle) == 38 ? word(rec) | 0x200u : word(rec) & ~0x200u);
  // Binding comes last, when the record is complete, and uses a body resolved after
  // set_link_active.
  if ((body = resolve_cached(handle))) entity_bind_actor_info(handle, body, rec);
  return 1;
}

// ---------------------------------------------------------------- registration
namespace {
// The registry routine's own steps: the family-A shared resource tables are cleared before the
// family-A classes register, and family B's counter limits are set before its classes register.
// The class register routines belong to the entity families, which add their calls here.
void register_entity_body(uint32_t registry) {
  family_a_clear_shared_resources();
  init_counter_limits();
  uint32_t filled = 0;
  // The comparison adds 1 for each occupied slot; the total only decides whether the log line is
  // written.
  for (uint32_t slot = 0; slot < 78; ++slot) filled += guest_ref<ClassRegistry>(registry).classes[slot] != 0;
  if (!filled) log_line("[OBJ] group 2 (entity): its classes are not built yet; registry left empty");
}
}  // namespace

GROUP_CLASSES(2, &register_entity_body, nullptr, nullptr, nullptr);
