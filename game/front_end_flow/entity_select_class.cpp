// Screen class 8: record, registration and messages
// The entity selection screen, on which a player chooses before a level the roster entry (the kind
// of entity to control) and its appearance: its class load and unload (the banner sprite of the
// class texture), its message handler, and the per-player class tables the choice is kept in (the
// remembered choices, and the entity class, appearance and row code that the player's spawn
// reads).
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// Routes the selection screen's messages to its set-up, update, draw and destroy routines, and
// holds what outlives a single screen: two sprite records and the choices of both players. Class
// load gives the banner record its texture and class unload releases it. The set-up starts from
// the remembered choices and writes the player's column of the spawn tables, so the reset has to
// write the choices and the tables together to keep them in step.
GUEST_SYNTHETIC_ROUTINE_ROWS(ENTITY_SELECT_WORDS)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr int32_t BANNER_RECT[4] = {1, 220, 255, 255};
constexpr int32_t DEFAULT_ROSTER = 1, DEFAULT_APPEARANCE = 2;

}  // namespace

// Null when there are no spawn tables. Callers ask again for each use and skip their writes on
// null, so the remembered choices still change without them.
PlayerSpawnTables* select_spawn_tables() {
  const uint32_t t = player_spawn_tables();
  return t ? &guest_ref<PlayerSpawnTables>(t) : nullptr;
}

// Allocates both sprite records, zero-filled, on first use: the banner at offset 0 and the stat
// bar one record later. If the allocation fails the field stays 0, the callers get 0, and the next
// call tries again.
uint32_t select_class_data() {
  FrontEndFlowState& s = front_end_flow_state();
  if (!s.select_sprites) s.select_sprites = crt_calloc(2, sizeof(SpriteRecord));
  return s.select_sprites;
}
uint32_t select_banner_sprite() { return select_class_data(); }
uint32_t select_stat_bar_sprite() {
  const uint32_t d = select_class_data();
  return d ? d + static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}

int32_t& roster_choice(uint32_t player) { return guest_ref<int32_t>(ROSTER_CHOICE_ADDR + 4 * (player & 1)); }
int32_t& appearance_choice(uint32_t player) { return guest_ref<int32_t>(APPEARANCE_CHOICE_ADDR + 4 * (player & 1)); }

// The name and the rectangle are copied into a guest stack frame because the resource and sprite
// calls take guest addresses, not host pointers. The texture handle is stored in the record as
// well as passed on, so that the unload can find it.
void manager13k_class_load() {
  const uint32_t banner = select_banner_sprite();
  if (!banner) return;
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(sizeof EntitySelectData::texture_name), rect = frame.alloc(16, 4);
  if (!name || !rect) return;
  std::memcpy(g2h(name), front_end_flow_state().select.texture_name, sizeof EntitySelectData::texture_name);
  std::memcpy(g2h(rect), BANNER_RECT, sizeof BANNER_RECT);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  guest_ref<SpriteRecord>(banner).texture = texture;
  sprite_set_texture_rect(banner, texture, rect, 0, 0);
}

// Releases the texture only. The two records stay allocated and are used again by the next class
// load.
void manager13k_class_unload() {
  if (const uint32_t banner = select_banner_sprite()) release_and_clear_handle(banner);
}

// Answers 1 for a message it handles and 0 for others, or for a state other than the default one,
// of which only the low 16 bits are compared. Construct and destruct are accepted with no work,
// since the set-up waits for MSG_INIT and its record.
uint32_t manager13k_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: manager13k_init(body, handle, data); return 1;
    case MSG_DESTROY: manager13k_destroy(body, handle); return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(handle); return 1;
    case MSG_SCREEN_SCENE_END: screen_broadcast_12001(handle); return 1;
    case MSG_SCREEN_DRAW: manager13k_draw(body, handle); return 1;
    case MSG_SCREEN_UPDATE: manager13k_process_pads(body, handle); return 1;
    default: return 0;
  }
}

// The test for 1 matters because roster_choice keeps only the low bit: index 3 would reach the
// second player there, but answers the first player's entry here.
uint32_t manager13k_table_value(uint32_t player) {
  // Any index but 1 (compared unsigned) answers the first player's entry.
  return static_cast<uint32_t>(roster_choice(player == 1 ? 1 : 0));
}

uint32_t manager13k_table_value_b(uint32_t player) {
  return static_cast<uint32_t>(appearance_choice(player == 1 ? 1 : 0));
}

// Puts both players back to roster entry 1 and appearance 2, then makes the showcase agree.
// Without spawn tables the choices and the showcase are still reset.
void manager13k_reset_tables() {
  const EntitySelectData& data = front_end_flow_state().select;
  roster_choice(0) = roster_choice(1) = DEFAULT_ROSTER;
  if (PlayerSpawnTables* t = select_spawn_tables()) {
    t->class_override[0] = t->class_override[1] = data.entity_class[DEFAULT_ROSTER];
    t->start_mode[0] = t->start_mode[1] = 0;
  }
  appearance_choice(0) = appearance_choice(1) = DEFAULT_APPEARANCE;
  if (PlayerSpawnTables* t = select_spawn_tables()) t->family_a_argument[0] = t->family_a_argument[1] = DEFAULT_APPEARANCE;
  // Code 0 matches no case of screen0_apply_mode_code, so the display changes while the entities
  // keep their modes.
  screen0_select_display(static_cast<uint32_t>(roster_entry(DEFAULT_ROSTER).showcase), 0);
  const PlayerSpawnTables* t = select_spawn_tables();
  class0_entity_dispatch(static_cast<uint32_t>(t ? t->family_a_argument[0] : DEFAULT_APPEARANCE));
}

namespace {
uint32_t select_load_word() { return manager13k_class_load_routine_word(); }
uint32_t select_unload_word() { return manager13k_class_unload_routine_word(); }
uint32_t select_handler_word() { return manager13k_handle_message_routine_word(); }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, ENTITY_SELECT_CLASS, &select_handler_word, &select_load_word, &select_unload_word);
