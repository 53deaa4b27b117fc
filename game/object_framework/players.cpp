// The player object group and the spawning of the players' entities.
#include "game/object_framework/players.h"

#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/upper_calls.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/system_library/game_clock.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;
namespace pf = player_field;

namespace {

// Loads player objects from level streams, ties them to target entities and spawns the entities of
// player slots 0 and 1. A spawn runs from the start object to the player handle it holds, then to
// the class choice, the class's package, the new entity, and the link and activation messages. The
// spawn tables keep per-slot overrides and the package reference, and must exist before a spawn
// does anything. Handles are resolved again after calls that may destroy objects or move their
// arrays.
uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }
void put(uint32_t addr, uint32_t v) { guest_write<uint32_t>(addr, v); }

PlayerSpawnTables& tables() { return guest_ref<PlayerSpawnTables>(player_spawn_tables()); }

// Clears the field after the release, so a second call does nothing. The tables are read without a
// check here; callers test player_spawn_tables() first.
void release_slot_package(uint32_t slot) {
  if (const uint32_t package = tables().package[slot]) {
    release_resource(package);
    tables().package[slot] = 0;
  }
}

}  // namespace

bool family_a_spawn_class(uint32_t cls) {
  return cls < SPAWN_FAMILY_A_MARK_CLASSES && guest_read<uint8_t>(SPAWN_FAMILY_A_MARK_ADDR + cls) != 0;
}

// spawn_player_entity takes -1 in class_override and family_a_argument as unset, and
// release_slot_package takes 0 in package as nothing held.
void init_player_spawn_tables(uint32_t t) {
  guest_write(t, PlayerSpawnTables{{-1, -1}, {-1, -1}, {0, 0}, {0, 0}});
}

uint32_t player_spawn_tables() { return group_block(GroupBlock::player_spawn_tables); }

void register_group1_body(uint32_t registry) {
  upper_calls().camera_class_register(registry);
  player_count() = 0;
  if (!guest_ref<ClassRegistry>(registry).classes[0])
    log_line("[OBJ] group 1 (player): its classes are not built yet; slot 0 stays empty");
}

uint32_t camera_load_record(uint32_t stream, uint32_t class_slot) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(PlayerObjectInitRecord));
  if (!record) return 0;
  // These reads must keep the stream's order: 64 bytes of block, then two words. Each goes to its
  // own field offset, so the order does not depend on the record's layout.
  stream_read_exact(stream, record + offsetof(PlayerObjectInitRecord, block), 64);
  stream_read_u32(stream, record + offsetof(PlayerObjectInitRecord, record_word));
  stream_read_u32(stream, record + offsetof(PlayerObjectInitRecord, port));
  const uint32_t handle =
      create_loaded_object(stream, PLAYER_GROUP, class_slot, record, sizeof(PlayerObjectInitRecord));
  // Counts only objects that were really created; camera_draw_with_target compares this count with
  // 1.
  if (handle) ++player_count();
  return handle;
}

// Target and port are stored before MSG_LINK goes out, so a handler that reads the player sees the
// new values. A stale player handle returns 0 and sends nothing.
uint32_t camera_set_target(uint32_t player, uint32_t entity, uint32_t port) {
  const uint32_t body = resolve_cached(player);
  if (!body) return 0;
  put(body + pf::TARGET, entity);
  put(body + pf::PORT, port);
  return send_message(MSG_LINK, player, entity, 0, 0);
}

uint32_t camera_call_hook(uint32_t player) {
  const uint32_t body = resolve_cached(player);
  if (!body || !word(body + pf::HOOK)) return 0;
  return guest_call<uint32_t>(word(body + pf::HOOK), guest_conv_cdecl, player);
}

void camera_draw_with_target(uint32_t player) {
  const uint32_t body = resolve_cached(player);
  if (!body) return;
  uint32_t model = 0;
  // Only with several players and view mode 3 is the target's model flag changed for the draw. The
  // model is kept in a local, so the change can be undone even if the target no longer resolves
  // after drawing.
  if (player_count() > 1 && word(body + pf::VIEW_MODE) == 3)
    if (const uint32_t tgt = resolve_cached(word(body + pf::TARGET))) {
      model = guest_ref<EntityBase>(tgt).model;
      instance_modify_flags(model, 0x4, 0);
    }
  if (const uint32_t b = resolve_cached(player)) upper_calls().camera_draw_view(b + pf::VIEW);
  if (model) instance_modify_flags(model, 0, 0x4);
}

uint32_t camera_forward_view(uint32_t player) {
  if (const uint32_t body = resolve_cached(player)) upper_calls().camera_view_update(body + pf::VIEW);
  return 0;  // the view update gives no result
}

// Codes 0 to 3 are passed on to the player's target. A filter of 0 matches every player; any other
// value must equal the player's own FILTER word.
void camera_send_1005(uint32_t player, uint32_t code, uint32_t filter) {
  const uint32_t body = resolve_cached(player);
  if (!body || code > 3) return;
  if (filter && filter != word(body + pf::FILTER)) return;
  send_message_word(MSG_MODE_REQUEST, player, word(body + pf::TARGET), code);
}

void camera_check_target_link(uint32_t player) {
  uint32_t body = resolve_cached(player);
  if (!body) return;
  const uint32_t target = word(body + pf::TARGET);
  uint32_t tgt = resolve_cached(target);
  if (!tgt || !(body = resolve_cached(player))) return;
  put(body + pf::LINK_CHECK_WORD, 0);
  if (!link_active(target, tgt)) return;
  if (!(body = resolve_cached(player))) return;
  // Limits the check to once per 25 ms: after a check at 1000, a call at 1010 returns here and one
  // at 1025 goes through.
  if (static_cast<uint32_t>(game_clock_ms()) < word(body + pf::NEXT_LINK_CHECK)) return;
  target_player_check(target, tgt);
  if (!(tgt = resolve_cached(target))) return;
  const int16_t n = guest_ref<EntityBase>(tgt).link.count;
  const bool flag = guest_ref<EntityBase>(tgt).flags & ENTITY_FLAG_RUN_FLAGGED;
  // A message is sent only when the link count and the run flag disagree: count 0 with the flag
  // set deactivates, a positive count with the flag clear activates. The link is tested again
  // because target_player_check may have changed it.
  if (n == 0 && flag) send_message(MSG_DEACTIVATE, player, target, 0, 0);
  else if (n > 0 && !flag && link_active(target, tgt)) send_message(MSG_ACTIVATE, player, target, 0, 0);
  if ((body = resolve_cached(player))) put(body + pf::NEXT_LINK_CHECK, static_cast<uint32_t>(game_clock_ms()) + 25);
}

// ---------------------------------------------------------------- player entity spawn
uint32_t camera_init_modes() {
  return upper_calls().find_player_start(0) && upper_calls().find_player_start(1) ? 1 : 0;
}

void release_group1_resources() {
  if (!player_spawn_tables()) return;
  release_slot_package(0);
  release_slot_package(1);
}

// A class beyond the table, or a table byte outside the target range, leaves the class as it was.
uint32_t spawn_class_remap(uint32_t cls) {
  if (cls >= SPAWN_REMAP_CLASSES) return cls;
  const uint32_t to = guest_read<uint8_t>(SPAWN_CLASS_REMAP_ADDR + cls);
  return to >= SPAWN_REMAP_TARGET_FIRST && to <= SPAWN_REMAP_TARGET_LAST ? to : cls;
}

// Names lie in fixed-width entries, so index 2 starts two entry widths past the base. A result of
// 0 means the class names no package.
uint32_t spawn_class_package_name(uint32_t cls) {
  if (cls >= SPAWN_PACKAGE_CLASSES) return 0;
  const uint32_t index = guest_read<uint8_t>(SPAWN_CLASS_PACKAGE_ADDR + cls);
  return index < SPAWN_PACKAGE_NAME_COUNT ? SPAWN_PACKAGE_NAMES_ADDR + SPAWN_PACKAGE_NAME_BYTES * index : 0;
}

namespace {

// The package the image names for a new player entity's class, loaded (with one reference), or 0
// when it names none or the package cannot be loaded (which says so: the class then finds none of
// what the package would have held).
uint32_t load_spawn_class_package(uint32_t slot, int32_t cls) {
  const uint32_t name = spawn_class_package_name(static_cast<uint32_t>(cls));
  if (!name || !guest_read<uint8_t>(name)) return 0;
  const uint32_t package = find_or_load_resource(PAK_TYPE, name);
  if (rate_first_then_pow2(object_framework_state().logs.player_package, 8)) {
    // One byte longer than an entry and zero-filled, so a name that fills its whole entry still
    // ends in a null.
    char text[SPAWN_PACKAGE_NAME_BYTES + 1] = {};
    std::memcpy(text, g2h(name), SPAWN_PACKAGE_NAME_BYTES);
    if (package)
      log_line("[OBJ] spawn_player_entity: class %d's package \"%s\" loaded for player slot %u", cls, text, slot);
    else
      log_line("[OBJ] spawn_player_entity: class %d's package \"%s\" cannot be loaded; player slot %u keeps none", cls,
               text, slot);
  }
  return package;
}

}  // namespace

void spawn_player_entity(uint32_t i, uint32_t remap) {
  if (i > 1 || !player_spawn_tables()) return;
  // The old package goes first, so the slot ends up empty if no start object is found.
  release_slot_package(i);
  const uint32_t start = upper_calls().find_player_start(i);
  if (!start) return;
  const uint32_t player = handle_field_d0(start);
  player_object_handle(i) = player;
  int32_t cls = PLAYER_START_CLASS_DEFAULT;
  uint32_t item = 0;
  if (const uint32_t pb = resolve_cached(player)) {
    // The player's own class counts only when the level has no world; otherwise the default
    // stands. A class_override replaces either one, and the remap is applied last, to whichever
    // class won.
    if (!upper_calls().level_has_world()) cls = static_cast<int32_t>(word(pb + pf::ENTITY_CLASS));
    item = word(pb + pf::ITEM);
  }
  if (tables().class_override[i] != -1) cls = tables().class_override[i];
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(EntityInitRecord));
  const uint32_t sb = resolve_cached(start);
  if (!record || !sb) return;
  const uint32_t angles = sb + offsetof(WorldObjectHead, angles);
  // The angles are written into the start object itself and then copied from there into the init
  // record.
  mat3_to_euler(sb + offsetof(WorldObjectHead, orientation), angles, angles + 4, angles + 8);
  std::memcpy(g2h(record), g2h(sb + offsetof(WorldObjectHead, position)), 12);
  std::memcpy(g2h(record + offsetof(EntityInitRecord, angles)), g2h(angles), 12);
  EntityInitRecord& r = guest_ref<EntityInitRecord>(record);
  r.owner = player;
  r.side = i == 0 ? 1 : -1;
  r.mode = static_cast<uint32_t>(tables().start_mode[i]);
  r.player_flag = 1;
  // Start mode 2 drops the item, so no item message is sent further down.
  if (tables().start_mode[i] == 2) item = 0;
  if (remap) cls = static_cast<int32_t>(spawn_class_remap(static_cast<uint32_t>(cls)));
  // Loaded before create_object so that the new entity's class can find the package's contents
  // while it is being set up.
  const uint32_t package = load_spawn_class_package(i, cls);
  const uint32_t e = create_object(ENTITY_GROUP, static_cast<uint32_t>(cls) & 0x7F, record, sizeof(EntityInitRecord));
  uint32_t body = resolve_cached(e);
  // The loaded package is still recorded when no entity results, so its reference is released by
  // the next spawn in this slot or by release_group1_resources.
  if (!body) {
    if (rate_first_then_pow2(object_framework_state().logs.player, 8))
      log_line("[OBJ] spawn_player_entity: no entity of class %d for player slot %u", cls, i);
    tables().package[i] = package;  // kept as the slot's package, as a spawn that succeeds keeps it
    return;
  }
  if (const uint32_t pb = resolve_cached(player)) {
    const float f = guest_read<float>(pb + pf::ENTITY_FLOAT);
    if ((body = resolve_cached(e))) guest_ref<EntityBase>(body).launch_request = f;
  }
  if ((body = resolve_cached(e))) {
    const float h = upper_calls().terrain_height_or_default(guest_field(body, &EntityBase::position));
    // A height of minus one counts as no terrain and leaves the entity where it is. Otherwise it
    // is only ever lifted: with y 10, height 9.5 and radius 1, the bottom at 9 is below the
    // ground, so y becomes 10.5.
    if ((body = resolve_cached(e)) && h != K_FLOAT_MINUS_ONE()) {
      const uint32_t block = guest_ref<EntityBase>(body).class_block;
      const F87 clearance = block ? ld(guest_ref<EntityClassBlock>(block).collision_radius) : F87(K_FLOAT_ZERO());
      const uint32_t y = body + offsetof(EntityBase, position.y);
      if (ld(y) - clearance < F87(h)) st(y, F87(h) + clearance);
    }
  }
  // A level with a world shifts the port by 4, so port word 1 is stored as 5.
  const uint32_t port = static_cast<uint32_t>(player_port_word(i)) + (upper_calls().level_has_world() ? 4 : 0);
  camera_set_target(player, e, port);
  // The signed test skips zero and negative items alike.
  if (static_cast<int32_t>(item) > 0) send_self_1005(e, item);
  if (tables().family_a_argument[i] != -1 && family_a_spawn_class(handle_class(e)))
    family_a_table_dispatch(e, static_cast<uint32_t>(tables().family_a_argument[i]));
  // The link is made active before MSG_ACTIVATE is sent, so the handler already finds it that way.
  if ((body = resolve_cached(e))) set_link_active(e, body, 1);
  send_message(MSG_ACTIVATE, player, e, 0, 0);
  rebuild_target_lists();
  // The field was emptied at the start of the spawn, so a class without a package needs no write
  // here.
  if (package) tables().package[i] = package;
  upper_calls().camera_object_create_views(player, 0);
  if (const uint32_t pb = resolve_cached(player)) element_notify_child(word(pb + pf::ELEMENT), 1);
}

GROUP_CLASSES(PLAYER_GROUP, &register_group1_body, nullptr, nullptr, nullptr);
