// Sound cue
//
// One short streamed sound file at a time for the whole game: an occasion picks, among the
// entries of the entity's cue table meant for it that have plays left, one of the least played
// at random and starts it with its percentage chance; a small state machine stepped by the
// gameplay update waits for the stream, starts it and notices its end.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/entity_base/sound_cue.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/random.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "runtime/log.h"

namespace {

// A cue table is class data ended by an empty name; a walk stops after this many entries, so that
// a table without its end entry is not read past the data it belongs to.
constexpr uint32_t SOUND_CUE_TABLE_MAX = 256;

int32_t& cue_state() { return guest_ref<int32_t>(SOUND_CUE_STATE_ADDR); }
uint32_t& cue_enabled() { return guest_ref<uint32_t>(SOUND_CUE_ENABLED_ADDR); }
SoundCueEntry& entry(uint32_t table, uint32_t i) { return guest_ref<SoundCueEntry>(table + i * sizeof(SoundCueEntry)); }

bool too_long(uint32_t table, uint32_t i) {
  if (i < SOUND_CUE_TABLE_MAX) return false;
  if (rate_first_then_pow2(entity_base_state().logs.cue_table, 4))
    log_line("[ENTITY] sound cue table at %08X has no end entry within %u entries; the rest is not read", table,
             SOUND_CUE_TABLE_MAX);
  return true;
}

}  // namespace

void sound_cue_trigger_random(uint32_t handle, uint32_t entity, uint32_t mask) {
  const uint32_t pct = random_int() % 100;
  if (!cue_enabled() || !is_object_alive(handle)) return;
  if (!entity) return;
  const uint32_t table = guest_ref<EntityBase>(entity).speech_table;
  if (!table || cue_state() != SOUND_CUE_IDLE || active_sequence()) return;
  if (const uint32_t player = player_object_handle(0))
    if (const uint32_t pb = resolve_cached(player))
      if (entity_upper_calls().class10_message_showing(guest_read<uint32_t>(pb + player_field::ELEMENT))) return;
  const uint8_t want = static_cast<uint8_t>(mask);
  uint32_t available[SOUND_CUE_CANDIDATES], n = 0;
  uint32_t least = 10000;
  for (uint32_t i = 0; entry(table, i).name[0] && !too_long(table, i); ++i) {
    const SoundCueEntry& e = entry(table, i);
    if ((e.occasions & want) != want || !(e.limit > e.count)) continue;
    if (n < SOUND_CUE_CANDIDATES) available[n++] = i;
  }
  for (uint32_t k = 0; k < n; ++k)
    if (entry(table, available[k]).count < least) least = entry(table, available[k]).count;
  uint32_t fewest[SOUND_CUE_CANDIDATES], m = 0;
  for (uint32_t k = 0; k < n; ++k)
    if (entry(table, available[k]).count <= least) fewest[m++] = available[k];
  if (!m) return;
  const uint32_t chosen = fewest[random_int() % m];
  if (pct > entry(table, chosen).chance) return;
  guarded_sound_op_a(table + chosen * sizeof(SoundCueEntry));
  entry(table, chosen).count = static_cast<uint8_t>(entry(table, chosen).count + 1);
  cue_state() = SOUND_CUE_REQUESTED;
}

void sound_cue_update() {
  if (cue_state() == SOUND_CUE_REQUESTED) {
    if (guarded_sound_op_b()) {
      guarded_sound_op_c();
      cue_state() = SOUND_CUE_PLAYING;
    }
  } else if (cue_state() == SOUND_CUE_PLAYING) {
    if (!guarded_sound_op_d()) cue_state() = SOUND_CUE_IDLE;
  }
}

void sound_cue_stop() {
  if (cue_state() == SOUND_CUE_IDLE) return;
  stop_stream_sound();
  cue_state() = SOUND_CUE_IDLE;
}

uint32_t sound_cue_set_enabled(uint32_t flag) { return cue_enabled() = flag; }

uint32_t sound_cue_table_reset(uint32_t table) {
  if (!table) return 0;
  uint32_t i = 0;
  if (!entry(table, 0).name[0]) return table;
  for (;;) {
    entry(table, i).count = 0;
    ++i;
    if (!entry(table, i).name[0] || too_long(table, i)) return table + i * sizeof(SoundCueEntry);
  }
}
