// World switch actions: show or hide a world object and its children, or take them in or out of
// the scene queries; the undo switches back and lets the action act again.
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"

namespace {
// On shows the object (or takes it into the queries); 0 hides it (or leaves it out).
using WorldSwitch = void (*)(uint32_t handle, uint32_t on);

void switch_execute(uint32_t handle, uint32_t body, WorldSwitch world_switch) {
  const ParamActionBody a = param_action(body);
  if (!a.head.target_a) return;  // not done: a later execution may have a target
  world_switch(a.head.target_a, a.param);
  action_set_done(handle);
}
void switch_undo(uint32_t handle, uint32_t body, WorldSwitch world_switch) {
  const ParamActionBody a = param_action(body);
  if (!a.head.target_a) return;
  world_switch(a.head.target_a, a.param ? 0 : 1);
  if (const uint32_t b = resolve_handle(handle)) param_action(b).head.action_word = 0;
}
}  // namespace

void action20_execute(uint32_t handle, uint32_t body) { switch_execute(handle, body, &group11_set_hidden); }
void action20_undo(uint32_t handle, uint32_t body) { switch_undo(handle, body, &group11_set_hidden); }
void action21_execute(uint32_t handle, uint32_t body) { switch_execute(handle, body, &group11_set_no_collide); }
void action21_undo(uint32_t handle, uint32_t body) { switch_undo(handle, body, &group11_set_no_collide); }
