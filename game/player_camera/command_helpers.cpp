// Helpers of the player command input: the player's button words published in the slot table,
// and the ground test of the action button (the entity nearly still, above ground of the right
// kind below its ground-test node).
#include <cmath>
#include <cstring>

#include "game/game_shell/slot_table.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr uint32_t E_VELOCITY = 0x14;
}  // namespace

void publish_pad_words(uint32_t port) {
  const uint32_t pad = pad_record(controller_pad_index(port));
  for (int32_t i = 0; i < PAD_WORD_SLOTS; ++i)
    slot_table_set(PAD_WORD_SLOT_FIRST + i, 0, static_cast<int32_t>(guest_read<uint32_t>(pad + PAD_BUTTON_WORDS + 4 * i)));
}

int32_t model_node_named(uint32_t model, const char* name) {
  GuestStackFrame frame;
  const uint32_t size = static_cast<uint32_t>(std::strlen(name)) + 1;
  const uint32_t text = frame.alloc(size);
  if (!text) return -1;
  std::memcpy(g2h(text), name, size);
  return model_find_node(model, text);
}

uint32_t camera_target_ground_test(uint32_t entity) {
  const Vec3 v = guest_read<Vec3>(entity + E_VELOCITY);
  // Strict tests: a speed at its limit passes, and so does a NaN speed.
  if (GROUND_TEST_MAX_SPEED * GROUND_TEST_MAX_SPEED < v.x * v.x + v.z * v.z) return 0;
  if (GROUND_TEST_MAX_VSPEED < std::fabs(v.y)) return 0;
  const uint32_t model = guest_read<uint32_t>(entity + ENTITY_MODEL);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc<Mat3>(), origin = frame.alloc<Vec3>();
  model_get_node_world(model, model_node_named(model, GROUND_TEST_NODE_NAME), rotation, origin);
  Vec3 o = guest_read<Vec3>(origin);
  uint32_t mask = GROUND_TEST_MASK;
  if (catalogue_entry_flags(-1) & GROUND_TEST_CATALOGUE_FLAG) mask = GROUND_TEST_MASK_FLAGGED;
  else if (camera_upper_calls().world16_transform_box(origin)) o.y = o.y + GROUND_TEST_RAISE;
  const uint32_t ray = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  guest_write(ray, RayQuery{o, {0.0f, -1.0f, 0.0f}, GROUND_TEST_RAY_LENGTH});
  RayHit h{};
  h.ignore_handle_a = model;
  h.ignore_categories = mask;
  guest_write(hit, h);
  if (!scene_raycast(ray, 0, hit)) return 0;
  const uint32_t instance = scene_instance_resolve(guest_read<RayHit>(hit).hit_handle);
  return instance && (guest_read<SceneInstance>(instance).category_mask & GROUND_TEST_HIT_CATEGORIES) ? 1 : 0;
}
