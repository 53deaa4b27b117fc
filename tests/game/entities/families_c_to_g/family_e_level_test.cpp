// The second player-controlled kind in a level: the outer flow loads a level made by the level
// builder whose player start spawns player 0's entity of class 24; through the real frame loop
// the player's pad moves it between its modes (the camera turning the pad's requests into mode
// requests), a sister-class entity of the other side launches guided projectiles at it, and its
// point defence takes a projectile of the salvo homing on it as its aim object while the pad
// fires its guns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/family_b/family_b.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

constexpr uint16_t DPAD_LEFT = 0x4, DPAD_RIGHT = 0x8;  // the pad's mode requests 0 and 2
constexpr uint32_t FIRST_PROJECTILE = 70, LAST_PROJECTILE = 77;

struct MathPool : math_test::MathTest {
  using MathTest::plant_constants;
};

uint32_t first_of(uint32_t group, uint32_t cls) {
  const uint32_t d = class_descriptor_of(group, cls);
  if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
  return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
}

std::vector<uint32_t> live_projectiles() {
  std::vector<uint32_t> out;
  for (uint32_t cls = FIRST_PROJECTILE; cls <= LAST_PROJECTILE; ++cls)
    for_each_live_instance(ENTITY_GROUP, cls, [&](uint32_t h) { out.push_back(h); });
  return out;
}

class PlayerKindLevel : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    MathPool::plant_constants();
    level::prepare_level_type_start_up();
    plug_scripted_pad(0);
  }
};

TEST_F(PlayerKindLevel, ThePadMovesItBetweenModesAndItsPointDefenceTakesTheIncomingProjectile) {
  level::Level l;
  l.name = "ridge";
  l.class_rows = {{PLAYER_GROUP, 0}, {WORLD_GROUP, ENTITY_OWNER_CLASS}, {ENTITY_GROUP, FAMILY_E_PLAYER_SLOT},
                  {ENTITY_GROUP, FAMILY_E_SISTER_SLOT}};
  l.root = level::world_object({.cls = ENTITY_OWNER_CLASS,
                                .class_version = 1,
                                .position = {0, 0, 0},
                                .name = "p1",
                                .head_position = {0, 0, 0},
                                .tail = [](LevelStreamWriter& w) {
                                  level::write_entry(
                                      w, level::player_object({.port = 0, .spawn_class = FAMILY_E_PLAYER_SLOT}));
                                  w.absent();
                                }});
  res_test::put_file(level::package_path(l.name), level::package(l));

  struct Seen {
    uint32_t entity = 0, shooter = 0, player = 0;
    std::vector<int16_t> states;      // the entity's state after each frame
    std::vector<uint32_t> codes;      // the camera's mode code after each frame
    uint32_t first_incoming = 0;      // the first projectile registered as homing on the entity
    uint32_t aim_object = 0;          // the entity's first aim object
    uint32_t aim_target = 0;          // what that projectile homes on
    uint32_t shots_before = 0, shots_after = 0;
    bool projectile_made = false;
  } seen;
  auto shots_credited = [] { return guest_read<uint32_t>(PLAYER_STATS_ADDR + offsetof(PlayerStats, pair) + 8 * 3); };
  int frame = 0;
  constexpr int TO_MODE2 = 3, TO_MODE0 = 8, LAUNCH = 12, FIRE = 40, FRAMES = 60;
  auto pad = [](uint16_t buttons, uint8_t fire) {
    PadReport r;
    r.buttons = buttons;
    r.analog[2] = fire;  // X: the primary fire
    set_scripted_pad(0, r);
  };
  g_level_frame = [&] {
    ++frame;
    if (frame == 1) {
      seen.entity = first_of(ENTITY_GROUP, FAMILY_E_PLAYER_SLOT);
      seen.player = player_object_handle(0);
      if (const uint32_t b = resolve_handle(seen.entity)) guest_ref<EntityBase>(b).hit_points = 400;
      // The shooter: a sister-class entity of the other side ahead of the player's, facing it.
      GuestStackFrame f;
      const uint32_t r = f.alloc(sizeof(EntityInitRecord));
      EntityInitRecord& rec = guest_ref<EntityInitRecord>(r);
      rec.position = {0, 0, 80};
      rec.angles[1] = 180.0f;
      rec.side = -1;
      rec.initial_state = 2;
      seen.shooter = create_object(ENTITY_GROUP, FAMILY_E_SISTER_SLOT, r, sizeof(EntityInitRecord));
    }
    if (const uint32_t b = resolve_handle(seen.entity)) {
      seen.states.push_back(guest_ref<InstanceHeader>(handle_record(seen.entity)).state);
      if (const uint32_t pb = resolve_handle(seen.player)) seen.codes.push_back(guest_ref<CameraController>(pb).mode_code);
      const EntityBase& e = guest_ref<EntityBase>(b);
      if (!seen.first_incoming)
        for (uint32_t h : e.attacker_handles)
          if (h) seen.first_incoming = h;
      if (!seen.aim_object && (seen.aim_object = guest_ref<FamilyEBody>(b).aim_object))
        if (const uint32_t pb = resolve_handle(seen.aim_object)) seen.aim_target = guest_ref<FamilyBBody>(pb).target_handle;
    }
    // The shooter keeps the player's entity as its target and asks its launcher every frame.
    if (frame >= LAUNCH)
      if (const uint32_t sb = resolve_handle(seen.shooter)) {
        EntityBase& s = guest_ref<EntityBase>(sb);
        s.link.active = 1;
        s.link.count = 1;
        s.link.current = seen.entity;
        s.flags |= ENTITY_FLAG_FIRE_SECONDARY;
        if (!live_projectiles().empty()) seen.projectile_made = true;
      }
    if (frame == TO_MODE2) pad(DPAD_RIGHT, 0);
    if (frame == TO_MODE2 + 1 || frame == TO_MODE0 + 1) pad(0, 0);
    if (frame == TO_MODE0) pad(DPAD_LEFT, 0);
    if (frame == FIRE - 1) seen.shots_before = shots_credited();
    if (frame == FIRE) pad(0, 255);
    if (frame > FRAMES) {
      seen.shots_after = shots_credited();
      set_scripted_pad(0, PadReport{});
      return true;
    }
    return false;
  };
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  EXPECT_EQ(joined(run()), "L56:ridge A56* F10");
  ASSERT_NE(seen.entity, 0u) << "no entity of class 24 was spawned for player 0";
  ASSERT_FALSE(seen.states.empty());
  // Mode 0 from the start (camera code 1), the pad's request for 2 takes it to mode 2 (code 3)
  // and the request for 0 back to mode 0.
  EXPECT_EQ(seen.states.front(), FAMILY_E_MODE0);
  EXPECT_EQ(seen.codes.front(), 1u);
  ASSERT_GT(seen.states.size(), static_cast<size_t>(TO_MODE0 + 1));
  EXPECT_EQ(seen.states[TO_MODE2 + 1], FAMILY_E_MODE2);
  EXPECT_EQ(seen.codes[TO_MODE2 + 1], 3u);
  EXPECT_EQ(seen.states[TO_MODE0 + 1], FAMILY_E_MODE0);
  EXPECT_EQ(seen.codes[TO_MODE0 + 1], 1u);
  // The shooter's salvo homes on the entity, and the entity takes the projectile as its aim.
  EXPECT_TRUE(seen.projectile_made);
  ASSERT_NE(seen.first_incoming, 0u);
  EXPECT_GE(handle_class(seen.first_incoming), FIRST_PROJECTILE);
  EXPECT_LE(handle_class(seen.first_incoming), LAST_PROJECTILE);
  // Its point defence took a projectile of that salvo (found ahead, or the oldest incoming).
  EXPECT_GE(handle_class(seen.aim_object), FIRST_PROJECTILE);
  EXPECT_LE(handle_class(seen.aim_object), LAST_PROJECTILE);
  EXPECT_EQ(seen.aim_target, seen.entity);
  // Held, the fire button made its guns fire: accepted shots credited to the player.
  EXPECT_GT(seen.shots_after, seen.shots_before);
}

}  // namespace
