// Effect kind G
// The one-shot explosions (slots 0-4): all of an explosion happens inside its creation: it throws
// its class's fragments, spawns its blast, plays one sound of one of its two lists (chosen by a
// random draw) and destroys itself, so its creator gets back a handle that no longer resolves.
#include <cstring>

#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/random.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"

namespace {
KindGInstance& body_at(uint32_t body) { return guest_ref<KindGInstance>(body); }
}  // namespace

void spawnfx_g_bind_class_data(uint32_t handle, uint32_t body) {
  const EffectClassRow* row = effect_row(handle_class(handle));
  if (row && row->kind == EffectKind::G) body_at(body).class_data = spawnfx_class_data(row->slot);
}

void spawnfx_g_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t now) {
  const uint32_t data = body_at(body).class_data;
  if (record && data) {
    std::memcpy(g2h(body), g2h(record), offsetof(EffectHead, bounds_min));  // position, orientation, value
    body_at(body).head.created_ms = now;
    const KindGClassData g = guest_read<KindGClassData>(data);
    const uint32_t position = body + static_cast<uint32_t>(offsetof(EffectHead, position));
    spawnfx6_spawn_fragments(g.fragment_count, position);
    spawn_with_params(g.blast_class, 0, -1, 0, position, body + static_cast<uint32_t>(offsetof(EffectHead, orientation)), 0);
    const bool first = random_float() < F87(effect_k::SOUND_CHOICE());
    const size_t list = first ? offsetof(KindGClassData, sounds_a) : offsetof(KindGClassData, sounds_b);
    // The creation of the fragments and the blast may have run game code: the slot is looked up again.
    if (resolve_cached(handle) == body) play_sound_set(round_robin_pick(data + static_cast<uint32_t>(list)), position);
  }
  destroy_object(handle);
}

uint32_t spawnfx_g_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: spawnfx_g_bind_class_data(handle, body); return 1;
    case MSG_INIT: spawnfx_g_init(handle, body, data, now); return 1;
    case MSG_DESTROY: return 1;  // nothing to release, and the destruction goes on
    default: return 0;
  }
}
