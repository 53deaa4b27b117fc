// Every single class through the frame loop: a level record of the class makes it, and the
// level's frames run its design (start, aim, fire, kill) with the fixture's classes recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/entities/single_classes/single_class_fixture.h"
#include "game/math/float_pool.h"

using namespace single_class_test;

namespace {

uint64_t g_level_reads = 0;
uint64_t level_counter() {
  return g_level_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
std::function<bool(int)> g_level_script;
int g_level_frame_count = 0;
void single_level_update() { update_all_objects(); }
void single_level_frame() {
  if (g_level_script(++g_level_frame_count)) quit_requested() = 1;
}
void single_level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(single_level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(single_level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(single_level_render, cdecl);

namespace {

// What one class's level shows through the frame loop. The level stream holds one entity
// record of the class (the decoy's with its launcher as the nested record) and the target
// stands 40 ahead of it; the frame loop then runs the level's frames:
//   frame 1       the target is linked, the player owns the unit (no launch budget), `start`
//                 is sent (deploy, open, switch on);
//   `fire`        the fire flags are asked once;
//   `kill` - 1    what it did is read: its aim records, the energy its guns drew from each
//                 supply, what its launcher launched, the effect objects it made;
//   `kill`        the killing hit;
//   FRAMES        whether it is still there, and in which state.
enum class Death {
  AT_ONCE,    // the killing hit destroys it
  FADES,      // its wreck (state 1) fades (state 2) and is destroyed
  WRECKED,    // its wreck (state 1) takes the timer damage, which destroys it without a fade
  GOES,       // it dies by its own states (bursts, timers) and is destroyed
  BURNS_OUT,  // it ends by itself before the kill frame
  LIVES,      // no killing hit: it is still there at the end
};
struct ClassCase {
  uint32_t slot;
  uint32_t start = 0, start_word = 0;  // the message of frame 1 (0: none) and its word
  int32_t aims = 0;                    // aim records that point beside the target's reference point
  uint32_t fire = 0;                   // fire flags asked at the fire frame
  uint32_t guns[2] = {};               // gun classes: the first's shot costs 3, the second's 5
  float spent[2] = {};                 // energy drawn from the primary and secondary supply (a
                                       // launcher's launch costs 7)
  bool one_request = true;             // false: it fires by itself, its draw is not one request's
  uint32_t launched = 0;               // the recording class its launcher launches (0: no launcher)
  bool launches = true;                // whether it launches one by the kill frame
  uint32_t effect = 0;                 // an effect class it makes (0: none checked) ...
  size_t effects = 0;                  // ... and how many of them live at the kill frame
  float ahead = 0;                     // how far ahead of its start one of them must be made at
                                       // least (0: not checked)
  Death death = Death::FADES;
  float kill = 110.0f;                 // the killing hit (0: none)
  int fire_frame = 5, kill_frame = 80;
  Vec3 aim_at = {0, 1, 40};            // the target's reference point
  float wreck_chance = -1.0f;          // class data word 60 where the class draws against it (-1: every
                                       // draw misses it, the wreck fades or collapses; 2: every draw
                                       // is below it, the wreck takes the timer damage)
  uint32_t first_state = 0;            // the record's first state
  int16_t state = 0;                   // its state at the kill frame
  uint32_t partner = 0;                // the class of a plain entity standing 10 ahead (its holder or
                                       // partner), made before the level
  const char* variant = "";            // the case's name beside the class's
  bool owned = false;                  // the record nests its launcher's record
};
constexpr uint32_t P = ENTITY_FLAG_FIRE_PRIMARY, S = ENTITY_FLAG_FIRE_SECONDARY;
constexpr uint32_t DEPLOY = MSG_ACTIVATE, SWITCH_EFFECT = 1004, OPEN = 1, JOIN = MSG_MODE_REQUEST;

const ClassCase CLASS_CASES[] = {
    // The single-weapon units: deployed, both aim nodes on the target, one shot of their kind-A
    // gun, a wreck that fades.
    {.slot = 14, .start = DEPLOY, .aims = 2, .fire = P, .guns = {20}, .spent = {3}},
    {.slot = 17, .start = DEPLOY, .aims = 2, .fire = P, .guns = {18}, .spent = {3}},
    {.slot = 16, .start = DEPLOY, .aims = 2, .fire = P, .guns = {17}, .spent = {3}},
    {.slot = 8, .start = DEPLOY, .aims = 2, .fire = P, .guns = {19}, .spent = {3}},
    // The gun-and-launcher units: three aim nodes (one for 22), the gun's shot from the primary
    // supply, the launch from the secondary; 18 and 22 fade, 7's wreck takes the timer damage by
    // its chance, the two on the first control pipeline (21, 20) by their two-state death.
    {.slot = 18, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 75},
    {.slot = 7, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 74,
     .death = Death::WRECKED, .wreck_chance = 2.0f},
    {.slot = 21, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 75,
     .death = Death::WRECKED},
    {.slot = 20, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {15}, .spent = {3, 7}, .launched = 74,
     .death = Death::WRECKED},
    {.slot = 22, .start = DEPLOY, .aims = 1, .fire = P | S, .guns = {28}, .spent = {3, 7}, .launched = 70},
    // The unarmed units: 23 and 5 switch their effect of class 82 on by message 1004, 6 keeps its
    // four effects of class 38 live; 23 and 6 die in two states, 5's wreck fades.
    {.slot = 23, .start = SWITCH_EFFECT, .start_word = 1, .effect = 82, .effects = 1, .death = Death::WRECKED},
    {.slot = 5, .start = SWITCH_EFFECT, .start_word = 1, .effect = 82, .effects = 1},
    {.slot = 6, .effect = 38, .effects = 4, .death = Death::WRECKED},
    // The two-gun units: five aim nodes, each gun on its own flag and supply.
    {.slot = 4, .start = DEPLOY, .aims = 5, .fire = P | S, .guns = {15, 16}, .spent = {3, 5}, .death = Death::WRECKED,
     .wreck_chance = 2.0f},
    {.slot = 9, .start = DEPLOY, .aims = 5, .fire = P | S, .guns = {15, 16}, .spent = {3, 5}, .death = Death::WRECKED},
    // The salvo launcher: one request fires its four launchers in turn (four shots, four bursts of
    // class 6).
    {.slot = 38, .start = DEPLOY, .aims = 2, .fire = P, .guns = {33}, .spent = {12}, .effect = 6, .effects = 4},
    // The docking units. 25 aims its four parts and fires both guns from one supply, and dies by
    // its bursts and their self-damage. Free (state 0), 10 runs no fire routine, so a request
    // launches nothing; left in DEFAULT_STATE by its record it keeps the set-up's fire routine and
    // launches. 13 is unarmed and dies by its death animation and damage stages. Asked to dock
    // (1005 with 1), each takes the holder class's entity and is on its way (state 2) at the
    // kill; the arrival waits for the behaviours' reports, which no behaviour class of this level
    // sends, and a kill on the way still ends it.
    {.slot = 25, .start = DEPLOY, .aims = 4, .fire = P, .guns = {38}, .spent = {6}, .death = Death::GOES},
    {.slot = 13, .death = Death::GOES},
    {.slot = 10, .fire = P, .launched = 70, .launches = false, .death = Death::GOES},
    {.slot = 10, .fire = P, .spent = {7}, .launched = 70, .death = Death::LIVES, .kill = 0,
     .first_state = DEFAULT_STATE, .state = DEFAULT_STATE, .variant = "LeftInDefaultState"},
    {.slot = 25, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 51,
     .variant = "ApproachesItsHolder"},
    {.slot = 13, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 50,
     .variant = "ApproachesItsHolder"},
    {.slot = 10, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 49,
     .variant = "ApproachesItsHolder"},
    // The partner-joining unit: it bursts until its fourth timer finishes it; asked to join, it
    // takes the partner class's entity and approaches (state 2), its arrival waiting as 13's.
    {.slot = 32, .death = Death::GOES},
    {.slot = 32, .start = JOIN, .start_word = 1, .death = Death::GOES, .state = 2, .partner = 34,
     .variant = "ApproachesItsPartner"},
    // The opening units open by themselves (their aim nodes on once open) and fire only then; the
    // killing hit passes both damage stages at once.
    {.slot = 30, .aims = 2, .fire = P, .guns = {45}, .spent = {3}, .death = Death::AT_ONCE, .fire_frame = 45},
    {.slot = 11, .aims = 2, .fire = P, .guns = {36}, .spent = {3}, .death = Death::AT_ONCE, .fire_frame = 45},
    // The hidden object goes at its first hit; the multi-piece object waits out its dying delay
    // and its self-damage finishes it.
    {.slot = 1, .death = Death::AT_ONCE, .kill = 1.0f},
    {.slot = 15, .death = Death::GOES},
    // The stationary launcher, switched active by message 1, launches from its primary supply.
    {.slot = 19, .start = OPEN, .aims = 1, .fire = P, .spent = {7}, .launched = 74, .death = Death::AT_ONCE,
     .fire_frame = 45},
    // The switched gun emplacement is on from its set-up: both aim nodes, one shot.
    {.slot = 44, .aims = 2, .fire = P, .guns = {37}, .spent = {3}, .death = Death::AT_ONCE},
    // The turret launchers, their target straight ahead of the turret: 46 launches by itself
    // (every tick, so its draw is no one request's), 45 on the request.
    {.slot = 46, .one_request = false, .launched = 75, .death = Death::AT_ONCE, .aim_at = {1, 5, 40}},
    {.slot = 45, .fire = P, .spent = {7}, .launched = 74, .death = Death::AT_ONCE, .aim_at = {1, 5, 40}},
    // The three-weapon unit in mode 0: one aim record on the target, the cannon's shot.
    {.slot = 47, .start = DEPLOY, .aims = 1, .fire = P, .guns = {44}, .spent = {3}, .death = Death::WRECKED},
    // The aiming units: three aim records; 40 launches inside its cone, 39 fires its gun; both
    // miss their collapse chance and fade.
    {.slot = 40, .start = DEPLOY, .aims = 3, .fire = P, .spent = {7}, .launched = 70},
    {.slot = 39, .start = DEPLOY, .aims = 3, .fire = P, .guns = {30}, .spent = {3}},
    // The two-weapon walkers: three aim nodes, the particle gun and the ray gun each on its supply;
    // 53 and 52 die in two states, 2 misses its collapse chance and fades.
    {.slot = 53, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 43}, .spent = {3, 5}, .death = Death::WRECKED},
    {.slot = 52, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 43}, .spent = {3, 5}, .death = Death::WRECKED},
    {.slot = 2, .start = DEPLOY, .aims = 3, .fire = P | S, .guns = {31, 40}, .spent = {3, 5}},
    // The drive-effect units: their two drive effects of class 27 live, the bolt gun's shot and
    // the launch in weapon mode 0, a two-state death.
    {.slot = 43, .fire = P | S, .guns = {34}, .spent = {3, 7}, .launched = 71, .effect = 27, .effects = 2,
     .death = Death::WRECKED},
    {.slot = 42, .fire = P | S, .guns = {34}, .spent = {3, 7}, .launched = 71, .effect = 27, .effects = 2,
     .death = Death::WRECKED},
    // The weapon-mode unit in mode 0: its gun's shot and, the target inside its fire cone, the
    // launch; a two-state death.
    {.slot = 3, .fire = P | S, .guns = {21}, .spent = {3, 7}, .launched = 75, .death = Death::WRECKED},
    // One fire flag alone: only its own weapon is asked (39's gun and 40's launcher wait for the
    // primary flag, the drive-effect and weapon-mode launchers for the secondary).
    {.slot = 39, .start = DEPLOY, .aims = 3, .fire = S, .guns = {30}, .spent = {0}, .variant = "OnTheSecondaryFlag"},
    {.slot = 40, .start = DEPLOY, .aims = 3, .fire = S, .spent = {0}, .launched = 70, .launches = false,
     .variant = "OnTheSecondaryFlag"},
    {.slot = 43, .fire = P, .guns = {34}, .spent = {3, 0}, .launched = 71, .launches = false, .effect = 27,
     .effects = 2, .death = Death::WRECKED, .variant = "OnThePrimaryFlag"},
    {.slot = 43, .fire = S, .guns = {34}, .spent = {0, 7}, .launched = 71, .effect = 27, .effects = 2,
     .death = Death::WRECKED, .variant = "OnTheSecondaryFlag"},
    {.slot = 3, .fire = P, .guns = {21}, .spent = {3, 0}, .launched = 75, .launches = false, .death = Death::WRECKED,
     .variant = "OnThePrimaryFlag"},
    // The decoy, launched by the entity its record nests: it flies off ahead, ignites and burns
    // out by itself, leaving its effect of class 6 where it went.
    {.slot = 69, .effect = 6, .effects = 1, .ahead = 5.0f, .death = Death::BURNS_OUT, .kill = 0, .kill_frame = 200, .owned = true},
};

// A failing case names its class, not the bytes of its row.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << "class " << c.slot << ' ' << c.variant; }

class SingleClassLevel : public SingleClasses, public testing::WithParamInterface<ClassCase> {
 protected:
  void SetUp() override {
    SingleClasses::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&level_counter);
    init_system_services();
    g_level_reads = 0;
    g_level_frame_count = 0;
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    SingleClasses::TearDown();
  }
};

TEST_P(SingleClassLevel, ALevelRecordMakesTheClassAndTheFrameLoopRunsItsDesign) {
  const ClassCase& c = GetParam();
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  plant(FLOAT_FOUR_ADDR, 4.0f);
  plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);  // one dose of timer damage finishes a wreck
  add_class(PLAYER_GROUP, 0, 1024);
  for (uint32_t projectile : {70u, 71u, 74u, 75u, 77u}) add_test_class(projectile, {});
  for (uint32_t launcher : {5u, 6u, 7u, 8u, 14u}) {
    guest_ref<WeaponCommonTuning>(weapon_tuning(launcher)).interval = 0;
    guest_ref<WeaponCommonTuning>(weapon_tuning(launcher)).cost = 7.0f;
  }
  const float costs[2] = {3.0f, 5.0f};
  for (size_t k = 0; k < 2; ++k)
    if (c.guns[k]) {
      guest_ref<WeaponCommonTuning>(weapon_tuning(c.guns[k])).cost = costs[k];
      guest_ref<WeaponCommonTuning>(weapon_tuning(c.guns[k])).interval = 0;
    }
  if (single_class_row(c.slot)) guest_write<float>(single_class_data(c.slot) + 4 * 60, c.wreck_chance);
  if (c.partner) {
    add_class(ENTITY_GROUP, c.partner, entity_test::TEST_ENTITY_BODY);
    body(create(ENTITY_GROUP, c.partner)).position = {0, 0, 10};
  }
  entity_test::g_spawned.clear();

  const uint32_t target = spawn({{c.aim_at.x, 0, 40}});
  body(target).reference_point = c.aim_at;
  LevelStreamWriter w;
  level::Entity record{.cls = c.slot, .position = {0, 0, 0}, .initial_state = c.first_state, .side = 1};
  if (c.owned) record.owner = level::entity({.cls = TARGET_CLASS, .position = {0, 0, 0}, .side = 1});
  level::write_entry(w, level::entity(record));
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t u = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(resolve_handle(u), 0u);
  ASSERT_EQ(handle_class(u), c.slot);
  // The children it made at its set-up, which go with it.
  std::vector<uint32_t> children;
  if (const SingleClassRow* row = single_class_row(c.slot))
    for (uint32_t k = 0; k < row->child_count; ++k)
      if (const uint32_t h = guest_read<uint32_t>(resolve_handle(u) + row->destroy_order[k])) children.push_back(h);

  struct Seen {
    std::vector<Vec3> aims;
    Vec3 unaimed{};  // the aim record after its last one
    float spent[2] = {};
    bool launched = false;
    size_t effects = 0;
    float effect_z = -1e9f;  // the furthest ahead its effects were made
    bool alive_at_kill = false, alive_after_kill = false, alive = false;
    uint32_t states = 0;  // the states it was seen in after the kill, a bit each
    int16_t state = -1, state_at_kill = -1;
  } seen;
  constexpr int FRAMES = 240;
  float before[2] = {};
  g_level_script = [&](int frame) {
    const bool live = resolve_handle(u) != 0;
    if (frame == 1 && live) {
      link_set_target(u, resolve_handle(u), target, 0);
      body(u).player_object = create(PLAYER_GROUP, 0);
      if (c.start == DEPLOY) send_message(DEPLOY, 0, u, 0, 0);
      else if (c.start) send_message_word(c.start, 0, u, c.start_word);
    }
    if (frame == c.fire_frame && live) {
      before[0] = body(u).primary_supply;
      before[1] = body(u).secondary_supply;
      body(u).flags |= c.fire;
    }
    if (frame == c.kill_frame - 1 && live) {
      for (int32_t k = 0; k < c.aims; ++k) seen.aims.push_back(model_of(u).aims[k].target);
      if (c.aims > 0 && c.aims < MODEL_AIMS) seen.unaimed = model_of(u).aims[c.aims].target;
      seen.spent[0] = before[0] - body(u).primary_supply;
      seen.spent[1] = before[1] - body(u).secondary_supply;
      seen.state_at_kill = header(u).state;
      body(u).player_object = 0;
    }
    if (frame == c.kill_frame - 1) {
      seen.launched = c.launched && first_of(c.launched) != 0;
      for (const entity_test::SpawnedEffect& e : spawned(c.effect)) {
        seen.effects += resolve_handle(e.handle) != 0;
        seen.effect_z = std::max(seen.effect_z, e.record.position.z);
      }
    }
    if (frame == c.kill_frame) {
      seen.alive_at_kill = live;
      if (live && c.kill > 0) damage(u, c.kill);
      seen.alive_after_kill = resolve_handle(u) != 0;
    }
    if (frame > c.kill_frame && live && header(u).state < 32) seen.states |= 1u << header(u).state;
    if (frame == FRAMES) {
      seen.alive = live;
      seen.state = live ? header(u).state : -1;
    }
    return frame == FRAMES;
  };
  run_frame_loop(single_level_update_routine_word(), single_level_frame_routine_word(),
                 single_level_render_routine_word());
  ASSERT_EQ(g_level_frame_count, FRAMES);

  for (size_t k = 0; k < seen.aims.size(); ++k) {
    const Vec3 d{seen.aims[k].x - c.aim_at.x, seen.aims[k].y - c.aim_at.y, seen.aims[k].z - c.aim_at.z};
    EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 3.5f) << "aim record " << k;
  }
  {  // the record after them is left alone
    const Vec3 d{seen.unaimed.x - c.aim_at.x, seen.unaimed.y - c.aim_at.y, seen.unaimed.z - c.aim_at.z};
    if (c.aims > 0) {
      EXPECT_GE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 3.5f) << "aim record " << c.aims;
    }
  }
  if (c.one_request) {
    EXPECT_EQ(seen.spent[0], c.spent[0]);
    EXPECT_EQ(seen.spent[1], c.spent[1]);
  }
  EXPECT_EQ(seen.launched, c.launched && c.launches);
  if (c.effect) {
    EXPECT_EQ(seen.effects, c.effects);
    if (c.ahead > 0) {
      EXPECT_GT(seen.effect_z, c.ahead);
    }
  }
  if (c.death != Death::BURNS_OUT) {
    EXPECT_EQ(seen.state_at_kill, c.state);
  }
  switch (c.death) {
    case Death::AT_ONCE:
      EXPECT_TRUE(seen.alive_at_kill);
      EXPECT_FALSE(seen.alive_after_kill);
      break;
    case Death::FADES:
    case Death::WRECKED:
      EXPECT_TRUE(seen.alive_after_kill);
      EXPECT_FALSE(seen.alive);
      EXPECT_EQ(seen.states, c.death == Death::FADES ? 0b110u : 0b10u);
      break;
    case Death::GOES:
      EXPECT_TRUE(seen.alive_after_kill);
      EXPECT_FALSE(seen.alive);
      break;
    case Death::BURNS_OUT:
      EXPECT_FALSE(seen.alive_at_kill);
      break;
    case Death::LIVES:
      EXPECT_TRUE(seen.alive);
      EXPECT_EQ(seen.state, c.state);
      break;
  }
  destroy_object(u);
  destroy_object(target);
  tick(33);
  for (uint32_t h : children) EXPECT_EQ(resolve_handle(h), 0u) << "a child of class " << c.slot;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, SingleClassLevel, testing::ValuesIn(CLASS_CASES),
                         [](const testing::TestParamInfo<ClassCase>& i) {
                           return "Class" + std::to_string(i.param.slot) + i.param.variant;
                         });

}  // namespace
