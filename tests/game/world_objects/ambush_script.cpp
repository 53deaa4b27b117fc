/*
 * Writes a small level into a memory stream, loads it into the guest's object tables and then
 * drives and checks the one event its script holds. load clears the shared guest state, creates or
 * reads the objects in the order the stream's references expect, and keeps their handles in Run.
 * step then moves the player's entity and lands hits at fixed frames, noting in Run what had
 * happened so far. The expect functions come last and compare those notes and the guest state with
 * the outcome, so they rely on both load and the steps at frames 10, 30 and 60 having run.
 */
#include "tests/game/world_objects/ambush_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/status_notice.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace ambush {

namespace {

// load makes this entry the current one, and expect_sprung looks for the win under the same index.
constexpr uint32_t CATALOGUE_ENTRY = 3;

StatusNotice& notice(uint32_t i) { return guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + i * sizeof(StatusNotice)); }
EventSlot& slot() { return guest_ref<EventSlot>(event_slot_address(SLOT)); }
// The handle is resolved anew on each call and has to be live, which is why load and expect_sprung
// test a spawner's handle before they read through it.
UnitSpawner& sp(uint32_t h) { return guest_ref<UnitSpawner>(resolve_handle(h)); }
EntityBase& ent(uint32_t h) { return guest_ref<EntityBase>(resolve_handle(h)); }

// One kind of unit only: the second and third class slots are -1 with a count of 0. The single
// spawn point is the spawner's own position.
level::Entry spawner(int32_t count, int32_t limit, const Vec3& at) {
  return level::unit_spawner({.position = at, .head_position = at},
                             {.unit_class = {static_cast<int32_t>(UNIT), -1, -1}, .unit_count = {count, 0, 0},
                              .limit = limit, .points = {{at}}});
}

// An action record of class `cls` with its first target and its own fields.
level::Entry action(uint32_t cls, int32_t version, const level::Entry& target,
                    std::function<void(LevelStreamWriter&)> fields) {
  return level::action({.cls = cls, .class_version = version, .name = "act", .targets = {target}, .fields = std::move(fields)});
}

// The name sits in a fixed field of 260 bytes padded with zeros, so it can have at most 259
// characters and still end in a zero. An empty name gives a field of zeros.
void speech(LevelStreamWriter& w, const char* name) {
  std::vector<char> field(260, 0);
  std::memcpy(field.data(), name, std::strlen(name));
  w.bytes(field.data(), field.size());
}

// One hit on an entity, of the damage kind whose flags word is `flags`.
void hit(uint32_t entity, uint32_t flags) {
  // The payload has to lie in guest memory, so it is built here and copied into a guest frame that
  // lasts only for this call.
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc(sizeof(DamagePayload));
  DamagePayload p{};
  p.flags = flags;
  p.amount = 1.0f;
  guest_write(payload, p);
  entity_apply_damage(entity, resolve_handle(entity), payload);
}

// load zeroes the slot, so this stays false until the script's slot action has run.
bool fired() { return slot().running != 0; }

}  // namespace

// The condition and action rows match the classes load writes into the script: conditions 12 and
// 13, actions 3, 4, 7 and 8. A further class used there needs its row here too.
std::vector<std::pair<uint32_t, uint32_t>> class_rows() {
  return {{ENTITY_GROUP, UNIT},     {WORLD_GROUP, UNIT_SPAWNER_CLASS}, {LEVELSCRIPT_GROUP, 0}, {CONDITION_GROUP, 12},
          {CONDITION_GROUP, 13},    {ACTION_GROUP, 3},                 {ACTION_GROUP, 4},      {ACTION_GROUP, 7},
          {ACTION_GROUP, 8}};
}

bool load(Run& run) {
  // The checks at the end read these same globals. A value left from an earlier run could make
  // fired() true at once or let a check pass without the event.
  slot() = EventSlot{};
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) notice(i) = StatusNotice{};
  guest_write<uint32_t>(STATUS_STREAM_PENDING_ADDR, 0);
  level_end_state() = LevelEndState{};
  level_result_flag() = 0;
  group3_table_clear();
  set_current_catalogue_index(CATALOGUE_ENTRY);

  LevelStreamWriter w;
  // The stream's list: the player's entity and the region's marker (made below), then the guard
  // and the ambush read from their records.
  level::write_entry(w, spawner(1, 1, {40, 0, 0}));
  level::write_entry(w, spawner(2, 4, {-300, 0, 0}));
  // Entries 0 and 1 are the player's entity at x 0 and the marker at x 20. They start 20 apart,
  // well outside the radius of 5.
  const level::Entry region = level::condition({.cls = 13, .class_version = 0, .name = "inside", .fields = [](LevelStreamWriter& x) {
    x.reference(0);
    x.reference(1);
    x.f32(5.0f);
  }});
  const level::Entry hits = level::condition({.cls = 12, .class_version = 0, .name = "hit three times", .fields = [](LevelStreamWriter& x) {
    x.reference(2);  // the guard's units
    x.u32(1);        // the kind whose hits carry flags word 4
    x.u32(3);
  }});
  const level::Entry hud = action(3, 3, {}, [](LevelStreamWriter& x) {
    x.i32(NOTICE_TEXT);
    speech(x, "ambush_alert");  // a notice is posted with its speech
    x.absent();
    x.u32(3000);
  });
  const level::Entry set_slot = action(8, 1, {}, [](LevelStreamWriter& x) { x.words({SLOT, 77, 0, 0, 1, 0}); });
  // Entry 3 is the ambush spawner, the object this action works on.
  const level::Entry ahead = action(4, 2, level::reference(3), [](LevelStreamWriter& x) {
    x.f32(0.0f);
    x.f32(300.0f);
  });
  const level::Entry win = action(7, 4, {}, [](LevelStreamWriter& x) {
    x.words({0, 0, 1, 1});  // objective 0, no notice, achieved, ends the level
    x.i32(-1);
    x.u32(1);  // wins
    speech(x, "");
    x.absent();
    x.u32(0);
  });
  level::level_script({.name = "ambush", .events = {{.name = "sprung", .conditions = {region, hits},
                                                       .actions = {hud, set_slot, ahead, win}}}})(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  GuestStackFrame frame;
  const uint32_t init = frame.alloc(sizeof(EntityInitRecord));
  const auto made = [&](const Vec3& at) {
    guest_write(init, entity_test::init_record({.position = at}));
    return create_loaded_object(stream, ENTITY_GROUP, UNIT, init, sizeof(EntityInitRecord));
  };
  // The order of these two calls and the three loads below gives the objects their numbers in the
  // stream's list: 0 player, 1 marker, 2 guard, 3 ambush. Swapping any of them would point the
  // script's references at the wrong object.
  run.player = made({0, 0, 0});
  made({20, 0, 0});
  if (const uint32_t p = resolve_handle(player_object_handle(0))) guest_write<uint32_t>(p + player_field::TARGET, run.player);
  run.guard = load_object_record(stream);
  run.spawner = load_object_record(stream);
  run.script = load_object_record(stream);
  free_memory_stream(stream);
  EXPECT_EQ(handle_group(run.script), LEVELSCRIPT_GROUP);
  EXPECT_TRUE(is_spawner(run.spawner));
  if (!run.player || !is_spawner(run.guard) || !is_spawner(run.spawner) || handle_group(run.script) != LEVELSCRIPT_GROUP)
    return false;
  EXPECT_EQ(sp(run.spawner).enabled, 0u);  // held back until the action
  // The guard's unit must exist before the first step, since step hits it by the handle kept here.
  world15_spawn_units(run.guard);
  run.unit = sp(run.guard).units[0];
  return run.unit != 0;
}

void step(Run& run, int frame) {
  switch (frame) {
    case 10:
      // Enough hits of the right kind, but with the player still outside. If they were counted
      // towards the event, it would fire soon after the player walks in and after_two_hits would
      // come out true.
      for (int i = 0; i < 3; ++i) hit(run.unit, 4);
      break;
    case 30:
      run.after_hits_outside = fired();
      // Now 3 along x and 2 along z from the marker, a distance of about 3.6, which is inside the
      // radius of 5.
      ent(run.player).position = {17, 0, 2};
      hit(run.unit, 4);
      // Flags 1 instead of 4: were this hit counted, the total would reach three and the event
      // would fire before frame 60.
      hit(run.unit, 1);  // another kind
      hit(run.unit, 4);
      break;
    case 60:
      run.after_two_hits = fired();
      run.units_before = sp(run.spawner).units_made;
      hit(run.unit, 4);
      break;
    default: break;
  }
}

// Run's starting values fail these checks (both flags true, units_before -1), so a step that was
// skipped shows up as a failure. end_frame is written by neither load nor step; the caller has to
// set it.
void expect_sprung(const Run& run) {
  EXPECT_FALSE(run.after_hits_outside);
  EXPECT_FALSE(run.after_two_hits);
  EXPECT_EQ(run.units_before, 0);  // the ambush did not spawn by itself
  ASSERT_NE(run.end_frame, 0);
  EXPECT_GT(run.end_frame, 60);
  // The slot, the units 300 along the player entity's forward axis, the won level.
  EXPECT_TRUE(fired());
  EXPECT_EQ(slot().value, 77);
  ASSERT_TRUE(resolve_handle(run.spawner));
  EXPECT_EQ(sp(run.spawner).units_made, 2);
  const float* at = guest_ref<WorldObjectHead>(resolve_handle(run.spawner)).position;
  // The player's entity was moved to z 2 at frame 30, and 300 further along z gives 302.
  EXPECT_NEAR(at[2], 302.0f, 1e-3f);
  EXPECT_NEAR(ent(sp(run.spawner).units[0]).position.z, 302.0f, 1e-3f);
  EXPECT_EQ(sp(run.spawner).enabled, 0u);
  EXPECT_EQ(level_result_flag(), 1u);
  EXPECT_NE(catalogue_entry_done(CATALOGUE_ENTRY), 0u);
}

void expect_notice_shown() {
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) EXPECT_NE(notice(i).text, NOTICE_TEXT) << i;
  // The missing text alone would also hold if no notice had ever been posted. This word, zeroed by
  // load, shows that one got as far as its speech.
  EXPECT_EQ(guest_read<uint32_t>(STATUS_STREAM_PENDING_ADDR), 1u);  // its speech was started
}

}  // namespace ambush
