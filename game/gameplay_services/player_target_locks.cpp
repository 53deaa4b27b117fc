// Player target locks
//
// A player's controlled entity keeps up to four locked targets in its link record: entry 0 is
// the primary lock, the entries after it further locks. The player object chooses or switches
// the primary lock by the direction of a stick push on its screen, cycles it to another enemy on
// request and adds further locks while the entity's lock budget allows; every other entity falls
// back to the automatic choice of the link records. Enemies are read from the other side's
// target list; a candidate's last-chosen word orders the cycling.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

// The record holds eight entry words: a count or capacity beyond them (damaged data) reaches no
// further.
constexpr int32_t LINK_ENTRY_WORDS = 8;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
EntityLinkRecord& link(uint32_t body) { return entity_at(body).link; }
uint32_t now() { return static_cast<uint32_t>(game_clock_ms()); }
uint32_t count_addr(uint32_t body) { return body + static_cast<uint32_t>(offsetof(EntityBase, link.count)); }

void clear_primary(uint32_t entity) {
  link(entity).entries[0] = 0;
  link(entity).count = 0;
}

// Targeting is off with two players while the match word says so.
bool two_player_block() { return player_count() >= 2 && gameplay_upper_calls().match_units_off() != 0; }

// The common gate of the stick choice and the cycle: the primary lock goes and the routine ends
// while a scripted sequence runs or the two-player rule holds (and, for the cycle, while the
// raw-stick word is set).
bool gate_closed(uint32_t entity, bool cycle) {
  if (active_sequence() || two_player_block() || (cycle && guest_read<uint32_t>(PLAYER_LOCK_RAW_STICK_ADDR))) {
    clear_primary(entity);
    return true;
  }
  return false;
}

// A level with a world (or a mode word) does not project its candidates onto the screen.
bool projection_allowed() {
  return !gameplay_upper_calls().level_has_world() && !gameplay_upper_calls().level_mode_word();
}

// The enemies of an entity: the minus list for side 1, else the plus list.
struct Enemies {
  uint32_t list;
  int32_t count;
  uint32_t at(int32_t i) const { return guest_read<uint32_t>(list + 4 * static_cast<uint32_t>(i)); }
  int32_t size() const { return count < static_cast<int32_t>(TARGET_LIST_CAPACITY) ? count : TARGET_LIST_CAPACITY; }
};
Enemies enemies_of(uint32_t entity) {
  if (entity_at(entity).side == 1) return {target_list_minus(), target_count_minus()};
  return {target_list_plus(), target_count_plus()};
}

// The player's screen: its view and the view's width and height.
struct Screen {
  uint32_t view;
  int32_t width, height;
  // The screen point of a body's position; false when it lies off the screen (or behind the eye,
  // or there is no view).
  bool point(uint32_t body, int32_t& x, int32_t& y) const {
    x = y = -1;
    if (!view) return false;
    GuestStackFrame frame;
    const uint32_t out = frame.alloc(8);
    if (!out) return false;
    render_view_project_point(view, body + static_cast<uint32_t>(offsetof(EntityBase, position)), out, out + 4);
    x = guest_read<int32_t>(out);
    y = guest_read<int32_t>(out + 4);
    return on(x, y);
  }
  bool on(int32_t x, int32_t y) const { return x >= 0 && x <= width && y >= 0 && y <= height; }
  F87 diagonal_sq() const { return F87(static_cast<float>(width)) * F87(static_cast<float>(width)) +
                                   F87(static_cast<float>(height)) * F87(static_cast<float>(height)); }
};
Screen screen_of(uint32_t player) {
  const uint32_t view = player ? guest_ref<CameraController>(player).view.view : 0;
  if (!view) return {0, 0, 0};
  const RenderView& v = guest_ref<RenderView>(view);
  return {view, v.viewport[2], v.viewport[3]};
}

F87 offset_sq(int32_t cx, int32_t cy, int32_t ox, int32_t oy) {
  const F87 dx(static_cast<float>(cx - ox)), dy(static_cast<float>(oy - cy));
  return dx * dx + dy * dy;
}

uint32_t controlled_handle(uint32_t player) { return guest_ref<CameraController>(player).entity; }

bool in_sight(uint32_t pe, uint32_t entity, uint32_t c, uint32_t cb) {
  return line_of_sight_cached(pe, entity, c, cb, 0, 0) != 0;
}

// A primary lock taken, changed or dropped for none, with the target's class and position: the
// first few of a run, then at the powers of two.
void tell_lock(uint32_t pe, uint32_t old, uint32_t target, uint32_t target_body) {
  if (target == old || !rate_first_then_pow2(gameplay_services_state().logs.lock_choices, 8)) return;
  if (!target) {
    log_line("[LOCK] %08X (group 2 class %u) drops its lock on %08X: no other target", pe, handle_class(pe), old);
    return;
  }
  const Vec3 at = entity_at(target_body).position;
  log_line("[LOCK] %08X (group 2 class %u) locks on %08X (group %u class %u) at (%.1f, %.1f, %.1f), before %08X",
           pe, handle_class(pe), target, handle_group(target),
           handle_class(target), static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z), old);
}

// The lock cue and, for the upkeep's fresh primary lock, a voice cue of the speaker.
void announce_lock(uint32_t player, uint32_t entity) {
  if (!link(entity).entries[0]) return;
  gameplay_upper_calls().class10_play_sound_a();
  sound_cue_trigger_random(controlled_handle(player), entity, PLAYER_LOCK_VOICE_CUE);
}

}  // namespace

void player_lock_choose_by_stick(uint32_t player, uint32_t entity, int32_t left, int32_t right, int32_t up,
                                 int32_t down, uint32_t sound) {
  if (!player || !entity || gate_closed(entity, false)) return;
  const uint32_t old = link(entity).entries[0];
  const F87 zero(K_FLOAT_ZERO()), k1(K_FLOAT_ONE());
  F87 dx(static_cast<float>(right - left)), dy(static_cast<float>(up - down));
  const auto no_push = [&] { return dx == zero && dy == zero; };
  if (!guest_read<uint32_t>(PLAYER_LOCK_RAW_STICK_ADDR)) {
    if (no_push()) {
      clear_primary(entity);
    } else {
      const F87 scale = k1 / sqrt87(dx * dx + dy * dy);
      dx = dx * scale;
      dy = dy * scale;
    }
  }
  rebuild_target_lists();
  const Enemies enemies = enemies_of(entity);
  const Screen screen = screen_of(player);
  const uint32_t pe = controlled_handle(player);
  // The origin: the primary lock's screen point; a lock that is gone, off the screen or in a
  // level that projects nothing is dropped.
  int32_t ox = -1, oy = -1;
  const bool project = projection_allowed();
  if (const uint32_t primary = link(entity).entries[0]) {
    const uint32_t pb = resolve_cached(primary);
    if (!pb || !project || !screen.point(pb, ox, oy)) clear_primary(entity);
  }
  link(entity).count = 0;
  F87 best_offset = screen.diagonal_sq();
  int32_t best_separation = -1;  // none yet
  uint32_t best = 0;
  const uint32_t primary = link(entity).entries[0];
  // The band of squared offsets that counts as none, and the least cosine between the stick and
  // a candidate's direction (the image float the aim scatter also reads).
  const F87 band_hi(K_FLOAT_EPSILON()), band_lo(K_FLOAT_NEG_EPSILON()), min_dot(K_AIM_SCATTER_FACTOR());
  const auto nearer = [&](uint32_t c, int32_t s) {
    if (best_separation < 0 || s < best_separation) best = c, best_separation = s;
  };
  for (int32_t i = 0; i < enemies.size(); ++i) {
    const uint32_t c = enemies.at(i);
    if (c == primary || !is_object_alive(c)) continue;
    const uint32_t cb = resolve_cached(c);
    if (!cb) continue;
    const int32_t s = static_cast<int32_t>(line_of_sight_distance(pe, entity, c, cb, 0));
    if (s >= PLAYER_LOCK_SEPARATION_LIMIT) continue;
    if (!in_sight(pe, entity, c, cb)) {
      entity_at(cb).targeted_time = 0;
      continue;
    }
    if (!project) {
      if (!target_in_fixed_cone(entity, cb)) {
        entity_at(cb).targeted_time = 0;
        continue;
      }
      nearer(c, s);
      continue;
    }
    int32_t cx = 0, cy = 0;
    if (!screen.point(cb, cx, cy)) {
      entity_at(cb).targeted_time = 0;
      continue;
    }
    if (!primary) {
      nearer(c, s);
      continue;
    }
    // From the primary lock, the candidate must lie in the stick's direction on the screen.
    const F87 q = offset_sq(cx, cy, ox, oy);
    if (q > band_lo && q < band_hi) continue;
    const F87 r = k1 / sqrt87(q);
    const F87 ux = F87(static_cast<float>(cx - ox)) * r, uy = F87(static_cast<float>(oy - cy)) * r;
    if (!(dx * ux + dy * uy > min_dot)) continue;
    if (q < best_offset) best = c, best_offset = q;
  }
  if (!best && no_push()) best = select_nearest_target(pe, entity, 1);
  if (best) {
    if (const uint32_t bb = resolve_cached(best)) entity_at(bb).targeted_time = now(), tell_lock(pe, old, best, bb);
    link(entity).count = 1;
    link(entity).entries[0] = best;
    if (sound && best != old) gameplay_upper_calls().class10_play_sound_b();
    return;
  }
  link(entity).count = link(entity).entries[0] ? 1 : 0;
  if (old && !link(entity).entries[0]) tell_lock(pe, old, 0, 0);
}

void player_lock_cycle(uint32_t player, uint32_t entity) {
  if (!player || !entity || gate_closed(entity, true)) return;
  rebuild_target_lists();
  const Enemies enemies = enemies_of(entity);
  const uint32_t primary = link(entity).entries[0];
  if (!primary || !resolve_cached(primary)) {
    player_lock_choose_by_stick(player, entity, 0, 0, 0, 0, 1);
    return;
  }
  const Screen screen = screen_of(player);
  const uint32_t pe = controlled_handle(player);
  const bool project = projection_allowed();
  F87 best_score(PLAYER_LOCK_CYCLE_START);
  uint32_t best_time = 0xFFFFFFFFu, best = 0;
  for (int32_t i = 0; i < enemies.size(); ++i) {
    const uint32_t c = enemies.at(i);
    if (c == primary) continue;
    const uint32_t cb = resolve_cached(c);
    if (!cb) continue;
    int32_t x = -1, y = -1;
    if (!(project && screen.point(cb, x, y))) {
      entity_at(cb).targeted_time = 0;
      continue;
    }
    // Never chosen before: the nearest wins; chosen before: the one chosen longest ago.
    const uint32_t t = entity_at(cb).targeted_time;
    if (t) {
      if (t < best_time) {
        if (in_sight(pe, entity, c, cb)) best = c, best_time = t;
        else entity_at(cb).targeted_time = 0;
      }
      continue;
    }
    GuestStackFrame frame;
    const uint32_t d = frame.alloc(sizeof(Vec3));
    if (!d) continue;
    vec3_sub(d, cb + static_cast<uint32_t>(offsetof(EntityBase, position)),
             entity + static_cast<uint32_t>(offsetof(EntityBase, position)));
    const F87 dist(vec3_dot(d, d));
    if (dist < best_score) {
      if (in_sight(pe, entity, c, cb)) best = c, best_score = dist, best_time = 0;
      else entity_at(cb).targeted_time = 0;
    }
  }
  if (!best) {
    player_lock_choose_by_stick(player, entity, 0, 0, 0, 0, 1);
    return;
  }
  link(entity).count = 1;
  link(entity).entries[0] = best;
  entity_at(resolve_cached(best)).targeted_time = now();
  tell_lock(pe, primary, best, resolve_cached(best));
  gameplay_upper_calls().class10_play_sound_b();
}

void player_lock_add(uint32_t player, uint32_t entity) {
  if (!player || !entity) return;
  // The budget: count x cost against the amount (an unordered comparison proceeds); no cost
  // record costs nothing.
  const EntityBase& e = entity_at(entity);
  const uint32_t cost_record = e.secondary_supply_word;
  const uint32_t cost_at = cost_record ? guest_read<uint32_t>(cost_record) : 0;
  const F87 cost = cost_at ? F87(guest_read<float>(cost_at)) : F87(0.0f);
  if (F87(static_cast<float>(e.link.count)) * cost > F87(e.secondary_supply) || two_player_block()) return;
  const Enemies enemies = enemies_of(entity);
  const uint32_t primary = link(entity).entries[0];
  const uint32_t pb = primary ? resolve_cached(primary) : 0;
  if (!pb) return;
  const Screen screen = screen_of(player);
  const uint32_t pe = controlled_handle(player);
  const bool project = projection_allowed();
  int32_t ox = -1, oy = -1;
  if (!(project && screen.point(pb, ox, oy))) ox = screen.width / 2, oy = screen.height / 2;
  const F87 range(K_FURTHER_LOCK_RANGE_SQ()), near(K_FURTHER_LOCK_NEAR_SQ());
  F87 best_offset = screen.diagonal_sq();
  uint32_t best = 0;
  const uint32_t own_position = entity + static_cast<uint32_t>(offsetof(EntityBase, position));
  for (int32_t i = 0; i < enemies.size(); ++i) {
    const uint32_t c = enemies.at(i);
    if (c == primary) continue;
    const uint32_t cb = resolve_cached(c);
    if (!cb) continue;
    const uint32_t position = cb + static_cast<uint32_t>(offsetof(EntityBase, position));
    GuestStackFrame frame;
    const uint32_t d = frame.alloc(sizeof(Vec3));
    if (!d) continue;
    vec3_sub(d, position, own_position);
    const F87 dist(vec3_dot(d, d));
    if (!(dist < range)) {
      entity_at(cb).targeted_time = 0;
      continue;
    }
    if (!(dist < near) && !in_sight(pe, entity, c, cb)) continue;
    F87 value;
    if (!project) {
      if (!target_in_fixed_cone(entity, cb)) {
        entity_at(cb).targeted_time = 0;
        continue;
      }
      value = F87(vec3_dot(own_position, position));
      if (!(value < range)) continue;
    } else {
      int32_t cx = 0, cy = 0;
      if (!screen.point(cb, cx, cy)) {
        entity_at(cb).targeted_time = 0;
        continue;
      }
      value = offset_sq(cx, cy, ox, oy);
      if (!(value < best_offset)) continue;
    }
    if (link_contains(pe, entity, c)) continue;
    best = c;
    best_offset = value;
  }
  if (!best) return;
  const F87 capacity(static_cast<float>(entity_at(entity).secondary_count_max));
  const F87 left = F87(entity_at(entity).secondary_supply) - F87(K_FLOAT_ONE());
  const F87 limit = capacity < left ? capacity : left;
  const int16_t count = link(entity).count;
  if (!(F87(static_cast<float>(count)) < limit)) return;
  if (count < 0 || count >= LINK_ENTRY_WORDS) {
    if (rate_first(gameplay_services_state().logs.lock_capacity, 8))
      log_line("[GAMEPLAY] further lock of 0x%08X: capacity %d past the link record's %d entries; not added", pe,
               entity_at(entity).secondary_count_max, LINK_ENTRY_WORDS);
    return;
  }
  link(entity).entries[count] = best;
  locked_inc16(count_addr(entity));
  gameplay_upper_calls().class10_play_sound_a();
}

void player_lock_upkeep(uint32_t player, uint32_t, uint32_t entity) {
  if (!player || !entity) return;
  if (link(entity).count == 0) {
    player_lock_choose_by_stick(player, entity, 0, 0, 0, 0, 0);
    announce_lock(player, entity);
    return;
  }
  for (int32_t i = 0; i < link(entity).count && i < LINK_ENTRY_WORDS; ++i) {
    const uint32_t lock = link(entity).entries[i];
    if (lock && is_valid_target(lock)) continue;
    if (i == 0) {
      player_lock_choose_by_stick(player, entity, 0, 0, 0, 0, 0);
      announce_lock(player, entity);
      continue;
    }
    const int32_t last = link(entity).count - 1;
    link(entity).entries[i] = last < LINK_ENTRY_WORDS ? link(entity).entries[last] : 0;
    locked_dec16(count_addr(entity));
    player_lock_add(player, entity);
  }
}

void target_player_check(uint32_t handle, uint32_t body) {
  if (!body || !link(body).active) return;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const uint32_t player = resolve_cached(player_object_handle(slot));
    if (player && handle == controlled_handle(player)) {
      player_lock_upkeep(player, handle, body);
      return;
    }
  }
  link_retarget(handle, body);
}

void player_focus_update() {
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const uint32_t handle = player_object_handle(slot);
    if (!is_object_alive(handle)) continue;
    const uint32_t player = resolve_cached(handle);
    if (!player) continue;
    const uint32_t pe = controlled_handle(player);
    if (const uint32_t body = resolve_cached(pe)) target_player_check(pe, body);
  }
}
