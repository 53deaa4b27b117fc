// Decal set record and requests
#include "game/effect_kinds/decal_set.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {

// Holds the calls that set up a decal set and ask it for decals. A request passes through
// decal_queue_request, which checks for room and a valid kind, then through the spacing test,
// which refuses one too close to a recent request of the same kind and otherwise records it. Only
// then is it appended to the queue. Handles of another resource type resolve to 0 and the call
// does nothing.
uint32_t set_of(uint32_t handle) { return (handle >> 16) == DCM_TYPE ? resource_record(handle) : 0; }

// The kind of a set the game names by index, or null (with one log line) for an index the set
// does not hold: the callers name kinds 0 to 2, and another index would reach past the kinds.
DecalKind* kind_or_report(const DecalSet& s, int32_t kind, const char* who) {
  if (kind >= 0 && kind < s.kind_count && s.kinds != 0) return &decal_kind(s, kind);
  if (rate_first_then_pow2(effect_kinds_state().logs.bad_kind, 4))
    log_line("[DECAL] %s: kind %d of a set of %d kinds; ignored", who, kind, s.kind_count);
  return nullptr;
}

RecentDecalRequest& recent_at(const DecalSet& s, int32_t i) {
  return guest_ref<RecentDecalRequest>(s.recent + static_cast<uint32_t>(i) * sizeof(RecentDecalRequest));
}

}  // namespace

void decal_set_attach_terrain(uint32_t set, uint32_t terrain) {
  if (const uint32_t p = set_of(set)) guest_ref<DecalSet>(p).terrain = terrain;
}

void decal_kind_set(uint32_t set, int32_t kind, uint32_t colour, int32_t fade_out, int32_t fade_in, int32_t lifetime,
                    float half_size) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  DecalKind* k = kind_or_report(guest_ref<DecalSet>(p), kind, "decal_kind_set");
  if (k == nullptr) return;
  // Keeps the low 24 bits: 0xFF102030 is stored as 0x00102030.
  k->colour = colour & 0x00FFFFFF;
  k->fade_out = fade_out;
  k->fade_in = fade_in;
  k->lifetime = lifetime;
  k->half_size = half_size;
}

void decal_kind_set_texture(uint32_t set, int32_t kind, uint32_t texture) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  DecalKind* k = kind_or_report(guest_ref<DecalSet>(p), kind, "decal_kind_set_texture");
  if (k == nullptr) return;
  add_ref_resource(texture);
  k->texture = texture;  // a texture already held is overwritten, not released
}

// Empties the set for a terrain without allocating: the blocks are kept and cleared, and the kinds
// keep their texture, colour, times and size.
void decal_set_reset(uint32_t set, uint32_t terrain) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  DecalSet& s = guest_ref<DecalSet>(p);
  s.terrain = terrain;
  for (int32_t i = 0; i < s.recent_capacity && s.recent != 0; ++i) recent_at(s, i) = {};
  // The capacity is set before the clearing loop below, which uses it as its limit; ring_capacity
  // is handled the same way for each kind.
  s.request_capacity = DECAL_REQUESTS;
  s.triangle_start = s.triangle_count = s.request_count = 0;
  for (int32_t i = 0; i < s.triangle_capacity && s.triangles != 0; ++i)
    guest_write<DecalTriangle>(s.triangles + static_cast<uint32_t>(i) * sizeof(DecalTriangle), {});
  for (int32_t i = 0; i < s.request_capacity && s.requests != 0; ++i)
    guest_write<DecalRequest>(s.requests + static_cast<uint32_t>(i) * sizeof(DecalRequest), {});
  for (int32_t i = 0; i < s.kind_count && s.kinds != 0; ++i) {
    DecalKind& k = decal_kind(s, i);
    k.visible_count = DECAL_RING;
    k.ring_start = k.ring_count = 0;
    k.ring_capacity = DECAL_RING;
    for (int32_t j = 0; j < k.ring_capacity && k.ring != 0; ++j)
      guest_write<DecalEntry>(k.ring + static_cast<uint32_t>(j) * sizeof(DecalEntry), {});
  }
}

void decal_queue_request(uint32_t set, uint32_t position, int32_t kind) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  const DecalSet& s = guest_ref<DecalSet>(p);
  // Room must be checked before the spacing test. That test records what it accepts, so a request
  // then dropped for lack of room would still block its surroundings.
  if (s.request_count >= s.request_capacity || s.requests == 0) return;
  if (kind_or_report(s, kind, "decal_queue_request") == nullptr) return;
  const Vec3 at = guest_read<Vec3>(position);
  if (decal_spacing_test(set, at, kind) == 0) return;
  DecalSet& w = guest_ref<DecalSet>(p);
  guest_write<DecalRequest>(w.requests + static_cast<uint32_t>(w.request_count) * sizeof(DecalRequest), {at, kind, 0});
  w.request_count += 1;
}

// More than a test: a request that passes is entered in the recent list, so asking again at once
// for the same place and kind normally gives 0.
uint32_t decal_spacing_test(uint32_t set, const Vec3& position, int32_t kind) {
  const uint32_t p = set_of(set);
  if (p == 0) return 0;
  const DecalKind* k = kind_or_report(guest_ref<DecalSet>(p), kind, "decal_spacing_test");
  if (k == nullptr) return 0;
  const uint32_t now = guest_read<uint32_t>(GAME_CLOCK_MS_ADDR);
  const F87 r = F87(K_BOX_SCALE()) * F87(k->half_size);
  // Squared once here, so that the distances can be compared without square roots: a radius of 4
  // gives a limit of 16.
  const float limit = (r * r).to_float();
  if (decal_recent_is_clear(p, position, kind, now, limit) == 0) return 0;
  return decal_recent_add(p, position, kind, now);
}

// Also frees the expired entries it meets, but only those of the kind asked for; entries of other
// kinds keep their slots until their own kind is tested.
uint32_t decal_recent_is_clear(uint32_t set_record, const Vec3& position, int32_t kind, uint32_t now, float limit) {
  const DecalSet& s = guest_ref<DecalSet>(set_record);
  for (int32_t i = 0; i < s.recent_capacity && s.recent != 0; ++i) {
    RecentDecalRequest& e = recent_at(s, i);
    if (e.stamp == 0 || e.kind != kind) continue;
    // The unsigned subtraction survives a wrap of the clock: stamp 0xFFFFFFF0 and now 100 give 116
    // ms. An entry exactly 250 ms old has expired.
    if (static_cast<int32_t>(now - e.stamp) >= DECAL_SPACING_MS) {
      e.stamp = 0;
      continue;
    }
    const F87 dx = F87(position.x) - F87(e.position.x), dy = F87(position.y) - F87(e.position.y),
              dz = F87(position.z) - F87(e.position.z);
    // A distance exactly at the limit counts as clear.
    if (dx * dx + dy * dy + dz * dz < F87(limit)) return 0;
  }
  return 1;
}

// Takes the first free slot. With no free slot, or no list at all, it returns 0, and the request
// is refused even though its surroundings are clear.
uint32_t decal_recent_add(uint32_t set_record, const Vec3& position, int32_t kind, uint32_t now) {
  const DecalSet& s = guest_ref<DecalSet>(set_record);
  for (int32_t i = 0; i < s.recent_capacity && s.recent != 0; ++i) {
    RecentDecalRequest& e = recent_at(s, i);
    if (e.stamp != 0) continue;
    e = {position, kind, now};
    return 1;
  }
  return 0;
}
