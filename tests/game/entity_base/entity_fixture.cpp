/*
 * Builds a fresh object world for each entity test and offers helpers that fill it and act on it.
 * Set-up runs the base world and the models first, then empties the recorders, then makes the
 * entity registry, which the test classes need before they can register. Tests spawn entities,
 * bind unit records and send damage through the ordinary message path. Effect objects report back
 * through g_spawned, a global list that holds one test's spawns at a time.
 */
#include "tests/game/entity_base/entity_fixture.h"

#include <algorithm>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/game_shell/slot_table.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/weapons.h"
#include "game/system_library/game_clock.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"

namespace entity_test {

std::vector<SpawnedEffect> g_spawned;

namespace {
// Sums the live counts over the filled class slots; without a weapon registry the answer is 0.
int32_t live_weapons() {
  const uint32_t registry = group_table_entry(WEAPON_GROUP);
  if (!registry) return 0;
  int32_t n = 0;
  const ClassRegistry& r = guest_ref<ClassRegistry>(registry);
  for (int32_t c = 0; c < r.slot_count && c < 127; ++c)
    if (r.classes[c]) n += guest_ref<ClassDescriptor>(r.classes[c]).live_count;
  return n;
}
uint32_t effect_handler(uint32_t record, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_read<uint32_t>(record);
  // Only an init message with data of exactly a creation record's size is noted; other messages
  // are still answered with 1. The weapon count is taken at this moment, so a test can tell what
  // was alive when the effect was made.
  if (m.id == MSG_INIT && data && m.length == sizeof(CreationRecord))
    g_spawned.push_back({handle_class(handle), handle, guest_read<CreationRecord>(data), live_weapons()});
  return 1;
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(effect_handler, cdecl);

void EntityTest::SetUp() {
  GroupBaseTest::SetUp();
  models_.start();
  using namespace math_test;
  plant(RAD_TO_DEG_ADDR, P_RAD_TO_DEG);
  plant(LERP_CORR_B_ADDR, P_LERP_CORR_B);
  reset_roles();
  g_unit_events.clear();
  g_slot_calls.clear();
  g_reports.clear();
  g_on_report = nullptr;
  g_spawned.clear();
  add_registry(ENTITY_GROUP, 78, 10);
  actor_info_table_init(ACTOR_INFO_TABLE_ADDR);
  timed_lists_init();
  slot_table_init(100, 0);
  player_object_handle(0) = player_object_handle(1) = 0;
  player_count() = 1;
  // Must precede add_test_class, which gives block_ to a role that names no block.
  block_ = make_class_block({});
  add_test_class(TEST_CLASS, {});
}

void EntityTest::TearDown() {
  reset_roles();
  models_.stop();
  GroupBaseTest::TearDown();
}

void EntityTest::add_test_class(uint32_t slot, ClassRole role) {
  if (!role.block) role.block = block_;
  set_role(slot, std::move(role));
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  register_test_entity_class(registry, slot);
  install_class_registry(ENTITY_GROUP, registry);
}

uint32_t EntityTest::unit(uint32_t entity) {
  const int32_t index = actor_info_create(0, 0);
  // A failed creation shows up here as address 0, which is passed on to the caller.
  const uint32_t rec = actor_info_at_index(static_cast<uint32_t>(index));
  if (!rec) return 0;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
  r.owner = entity;
  r.message_callback = unit_event_routine_word();
  // The side is copied once; a later change to the body's side does not reach the record through
  // this helper.
  r.side = body(entity).side;
  entity_bind_actor_info(entity, resolve_handle(entity), rec);
  return rec;
}

void EntityTest::add_effect_class(uint32_t slot) {
  // The registry is made on the first call only, so a test can add several effect classes, such as
  // 30 and 31.
  if (!group_table_entry(EFFECT_GROUP)) add_registry(EFFECT_GROUP, 88, 0);
  ClassTraits traits;
  traits.handler = effect_handler_routine_word();
  add_class(EFFECT_GROUP, slot, sizeof(CreationRecord) + 8, traits);
}

}  // namespace entity_test

namespace entity_test {
uint32_t EntityTest::box_model(const Box& box, const Vec3& position) {
  // Counts on across tests, so no two boxes share a resource name.
  static int n = 0;
  const std::string name = "box" + std::to_string(++n);
  // A mesh part as large as the box: a model's query box is its parts' draw box, so without one the
  // model's query-tree sphere shrinks to its origin and only rays through that point reach the box.
  const uint32_t shell = models_.mesh(name + "_shell", 1, 1);
  models_.mesh_of(shell).bounds = box;
  models_.definition(name, {{-1, model_test::identity4()}}, {{shell, 0, {}}}, {{0, box, model_test::identity4()}});
  const uint32_t m = models_.model(name);
  scene_instance_set_transform(m, head(m).rotation, position);
  return m;
}

void EntityTest::damage(uint32_t target, float amount) {
  GuestStackFrame f;
  const uint32_t p = f.alloc(sizeof(DamagePayload));
  guest_write(p, DamagePayload{0, 0, amount, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, target, p, sizeof(DamagePayload));
}
// The pair's order does not matter: for rows 9 and 10 the expiry goes to word (9, 10) and the
// distance to (10, 9). The two entities must differ, since a row's diagonal word holds its owner.
void EntityTest::cache_blocked(uint32_t a, uint32_t b, uint32_t distance) {
  const int32_t ia = body(a).los_cache_index, ib = body(b).los_cache_index;
  const int32_t larger = std::max(ia, ib), smaller = std::min(ia, ib);
  guest_write<uint32_t>(los_word_address(smaller, larger), game_clock_ms() + LOS_EXPIRY_MS);
  guest_write<uint32_t>(los_word_address(larger, smaller), distance);  // the clear bit off
}

}  // namespace entity_test
