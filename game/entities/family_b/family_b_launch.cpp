// Family B launch
//
// At the end of ignition a group lights its motors: its velocity turns onto its forward axis
// with the launch speed added, it enters its target's incoming table, its flight and re-aim clock
// start, every live sub-projectile gets its accompanying effect and shows its second part, a row
// of smoke is left behind it, its scene instance is found by queries again, the launch sound plays
// and it asks for the flight state.
#include <bit>

#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/family_b/guided_projectiles_state.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {
constexpr int16_t FLIGHT = 2;
}

void family_b_launch(uint32_t header, uint32_t handle, uint32_t now) {
  uint32_t body = header + INSTANCE_HEADER_SIZE;
  const V f = load(forward(group(body).head.orientation));
  {
    FamilyBBody& b = group(body);
    const F87 along = dot(f, load(b.head.velocity));
    V v = round(scale(f, single(along)));
    const F87 r = random_float_b();
    const F87 speed = single(single(F87(family_b_param(body, 0)) * F87(family_b_param(body, 7))) +
                             r * F87(family_b_param(body, 8)));
    b.head.velocity = store(add(v, scale(f, speed)));
  }
  if (const uint32_t t = resolve_cached(group(body).target_handle))
    family_b_register_incoming(group(body).target_handle, t, handle);
  group(body).launch_time_ms = now;
  for (uint32_t k = 0; static_cast<int32_t>(k) < group(body).live_sub_projectiles && k < FAMILY_B_SUBS; ++k) {
    const uint32_t e = spawn_with_params(FOLLOW_EFFECT, group(body).subs[k].parts[0], -1, 0, 0, 0, 0);
    group(body).subs[k].effect_object = e;
    instance_modify_flags(group(body).subs[k].parts[1], 0, SCENE_NOT_DRAWN);
  }
  GuestStackFrame frame;
  const uint32_t q = frame.alloc(sizeof(Vec3));
  if (!q) return;
  V Q = round(sub(load(group(body).head.position), scale(f, F87(SMOKE_ROW_START))));
  F87 value = F87(1.0f), spacing = F87(SMOKE_ROW_START);
  for (int32_t i = 0; i < group(body).live_sub_projectiles && i < static_cast<int32_t>(FAMILY_B_SUBS); ++i) {
    const F87 step = single(spacing * F87(SWELL_PERIOD_SCALE));  // the smoke's step factor
    Q = round(add(Q, scale(f, step)));
    guest_write(q, store(Q));
    spawn_with_params(SMOKE_EFFECT, 0, -1, std::bit_cast<uint32_t>(value.to_float()), q,
                      at(body, offsetof(EntityBase, orientation)), 0);
    value = single(value * (F87(TURN_TEST_FACTOR) + F87(SMOKE_GROWTH_SPREAD) * random_float()));  // growth base
    spacing = single(spacing * (F87(K_FLOAT_ONE()) - F87(SMOKE_SPACING_SHRINK) * random_float()));
  }
  group(body).next_reaim_ms = now + static_cast<uint32_t>(family_b_param_int(body, 6));
  instance_modify_flags(group(body).head.model, 0, SCENE_NOT_QUERIED);
  if (const uint32_t block = group(body).class_block)
    play_sound_set(round_robin_pick(at(block, offsetof(FamilyBClassBlock, launch_sounds))),
                   at(body, offsetof(EntityBase, position)));
  // That guided projectiles fly: the first launches of a run, then at the powers of two, with the
  // entity that launched them and the one they home on.
  RateLimit& launches = guided_projectiles_state().launches;
  if (rate_first_then_pow2(launches, 2))
    log_line("[ENTITY] %08X (group 2 class %u) launches %d guided sub-projectiles of %08X at %08X (%llu groups so far)",
             handle, handle_class(handle), group(body).live_sub_projectiles, group(body).head.player_object,
             group(body).target_handle, static_cast<unsigned long long>(launches.count.load(std::memory_order_relaxed)));
  single_class_request_state(header, FLIGHT);
}
