// The group bases' rules: regeneration, the start of death and its duration, the owned objects
// an entity gives up, the link reply, progress awards, the projectile budget of fire requests and
// the random draws of aim.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "game/object_framework/progress_awards.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

constexpr uint32_t BODY = 0x300;
// Class block values: hit points, A, B, C maxima and rates; the death value's divisor and numerator.
constexpr float MAX_HP = 100, MAX_A = 50, MAX_B = 50, MAX_C = 40, RATE = 10, DEATH_TOP = 4, DEATH_NUM = 2;

class GroupRules : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    game_flags_clear();
    add_registry(ENTITY_GROUP, 78, 10);
    add_class(ENTITY_GROUP, 3, BODY);
    add_registry(5, 4, 0);
    add_class(5, 0, 16);
    // The class block: each of its words points to a float of the block's value area.
    block_ = crt_calloc(1, 512);
    const float values[] = {MAX_HP, RATE, MAX_A, RATE, MAX_B, RATE, MAX_C, RATE};
    for (uint32_t i = 0; i < 8; ++i) set_value(4 * i, values[i]);
    set_value(104, DEATH_TOP);
    set_value(120, DEATH_NUM);
    entity_ = create(ENTITY_GROUP, 3);
    b().class_block = block_;
    put(offsetof(EntityBase, actor_info_index), 0xFFFFFFFFu);
    player_count() = 1;
  }
  void set_value(uint32_t word, float v) {
    guest_write<float>(block_ + 256 + 4 + word, v);
    guest_write<uint32_t>(block_ + word, block_ + 256 + 4 + word);
  }
  struct Head {
    uint32_t class_block;
  };
  Head& b() { return guest_ref<Head>(resolve_handle(entity_)); }
  void put(uint32_t offset, uint32_t v) { guest_write<uint32_t>(resolve_handle(entity_) + offset, v); }
  void putf(uint32_t offset, float v) { guest_write<float>(resolve_handle(entity_) + offset, v); }
  uint32_t get(uint32_t offset) { return guest_read<uint32_t>(resolve_handle(entity_) + offset); }
  float getf(uint32_t offset) { return guest_read<float>(resolve_handle(entity_) + offset); }
  uint32_t block_ = 0, entity_ = 0;
};

constexpr uint32_t PLAYER = 0x80840000u;  // a group-1 handle (serial 1, class 0, slot 0)
constexpr float STEP = REGEN_FACTOR * RATE;

}  // namespace

TEST_F(GroupRules, RegenerationFollowsThePlayerCountFlagsAndGameFlags) {
  struct Case {
    const char* what;
    int32_t players;
    uint32_t flags;
    bool controlled;
    uint32_t game_flags;
    float hp, a, b, c, c_gate;  // c_gate: the word at +0x2C that enables value C
    float want_hp, want_a, want_b, want_c;
  };
  const Case cases[] = {
      {"all four rise", 1, 0, false, 0, 10, 10, 10, -1, 1, 10 + STEP, 10 + STEP, 10 + STEP, -1 + STEP},
      {"two players: no hit points", 2, 0, false, 0, 10, 10, 10, 5, 1, 10, 10 + STEP, 10 + STEP, 5},
      {"bits 1 and 3 stop A and B", 1, 0xA, false, 0, 10, 10, 10, 5, 1, 10 + STEP, 10, 10, 5},
      {"bit 2 stops A only", 1, 0x4, false, 0, 10, 10, 10, 5, 1, 10 + STEP, 10, 10 + STEP, 5},
      {"clamped to the maxima", 1, 0, false, 0, 99.9f, 49.9f, 49.9f, 5, 1, MAX_HP, MAX_A, MAX_B, 5},
      {"player with game flag 8: A full", 1, 0, true, 8, 10, 10, 10, 5, 1, 10 + STEP, MAX_A, 10 + STEP, 5},
      {"player with game flag 16: B fast", 1, 0, true, 16, 10, 10, 10, 5, 1, 10 + STEP, 10 + STEP,
       10 + REGEN_FACTOR_FAST * RATE, 5},
      {"game flags ignored for others", 1, 0, false, 24, 10, 10, 10, 5, 1, 10 + STEP, 10 + STEP, 10 + STEP, 5},
      {"C at the baseline rises one step", 1, 0, false, 0, 10, 10, 10, 0, 1, 10 + STEP, 10 + STEP, 10 + STEP, STEP},
      {"C crossing the baseline restarts", 1, 0, false, 0, 10, 10, 10, -0.1f, 1, 10 + STEP, 10 + STEP, 10 + STEP,
       RECHARGE_RESTART_FACTOR * MAX_C},
      {"C gate at the baseline: no C", 1, 0, false, 0, 10, 10, 10, -1, 0, 10 + STEP, 10 + STEP, 10 + STEP, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player_count() = c.players;
    put(offsetof(EntityBase, flags), c.flags);
    put(offsetof(EntityBase, player_object), c.controlled ? PLAYER : 0);
    game_flags_clear();
    game_flags_set(c.game_flags);
    putf(offsetof(EntityBase, hit_points), c.hp);
    putf(offsetof(EntityBase, primary_supply), c.a);
    putf(offsetof(EntityBase, secondary_supply), c.b);
    putf(offsetof(EntityBase, full_drive_reserve), c.c);
    putf(0x2C, c.c_gate);
    entity_regenerate(entity_);
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, hit_points)), c.want_hp);
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, primary_supply)), c.want_a);
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, secondary_supply)), c.want_b);
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, full_drive_reserve)), c.want_c);
  }
  // A recharge step larger than value C's maximum stops at the maximum from the baseline; from
  // below it the restart value (a quarter of the maximum) stands.
  set_value(24, 0.5f);
  set_value(28, 100);  // one step of 3.3
  putf(0x2C, 1);
  for (const auto& [from, want] : {std::pair{0.0f, 0.5f}, std::pair{-0.1f, RECHARGE_RESTART_FACTOR * 0.5f}}) {
    SCOPED_TRACE(from);
    putf(offsetof(EntityBase, full_drive_reserve), from);
    entity_regenerate(entity_);
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, full_drive_reserve)), want);
  }
}

// The entity's model plays the death animation as its base channel, as many times as asked (or as
// the death list entry says); the duration is the clip's length times the repeats, less two ticks.
TEST_F(GroupRules, DeathDurationComesFromTheAnimationOrARandomDeathListEntry) {
  model_test::ModelWorld models;
  models.start();
  models.definition("body", {{-1, model_test::identity4()}});
  const uint32_t model = models.model("body");
  put(offsetof(EntityBase, model), model);
  // Clips of the given length in ms (the game-data time scale makes frames / rate seconds).
  uint32_t n = 0;
  auto clip = [&](int32_t ms) {
    return models.clip("death" + std::to_string(n++), ms / 10, 100.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  };
  // The damage table: both death lists full (two entries each), and a third entry after the
  // alternative list (class data beyond the table) that no count may reach.
  const uint32_t table = crt_calloc(1, sizeof(DamageEffectList) + 16);
  guest_ref<EntityClassBlock>(block_).damage_effects = table;
  DamageEffectList& t = guest_ref<DamageEffectList>(table);
  const uint32_t b_list = table + offsetof(DamageEffectList, alt_death_anims);
  const std::array<uint32_t, 3> b_anims = {clip(500), clip(700), clip(900)};
  for (uint32_t i = 0; i < 3; ++i) {
    guest_write<uint32_t>(b_list + 8 * i, b_anims[i]);
    guest_write<int32_t>(b_list + 8 * i + 4, 2);
  }
  t.death_anims[0] = {clip(300), 0};
  t.death_anims[1] = {clip(400), 3};
  const uint32_t long_clip = clip(1000), short_clip = clip(50);
  std::map<uint32_t, int32_t> length = {{long_clip, 1000},
                                        {short_clip, 50},
                                        {b_anims[0], 500},
                                        {b_anims[1], 700},
                                        {b_anims[2], 900},
                                        {t.death_anims[0].animation, 300},
                                        {t.death_anims[1].animation, 400}};
  struct Case {
    const char* what;
    uint32_t animation;
    int32_t repeats;
    int32_t a_count, b_count;
    uint32_t motion;
    bool table;
  };
  const Case cases[] = {
      {"argument, repeat 0 plays once", long_clip, 0, 2, 3, 0, true},
      {"argument, three repeats", long_clip, 3, 2, 3, 0, true},
      {"argument shorter than two ticks", short_clip, 1, 2, 3, 0, true},
      {"no argument, no table", 0, 0, 2, 3, 0, false},
      {"list B", 0, 0, 2, 2, 0, true},
      {"list B with a count beyond its two entries", 0, 0, 2, 3, 0, true},
      {"list B with one entry", 0, 0, 2, 1, 0, true},
      {"list A with one entry", 0, 0, 1, 2, 1, true},
      {"motion bit 0 takes list A", 0, 0, 2, 3, 1, true},
      {"empty lists", 0, 0, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_reset_anims(model);
    put(offsetof(EntityBase, flags), 0);
    put(offsetof(EntityBase, motion_flags), c.motion);
    // The routine words a dead entity must no longer run (never called here).
    const uint32_t routines[] = {offsetof(EntityBase, phase_routine), offsetof(EntityBase, flagged_routine),
                                 offsetof(EntityBase, fire_routine)};
    for (uint32_t r : routines) put(r, 0x1000u + r);
    guest_ref<EntityClassBlock>(block_).damage_effects = c.table ? table : 0;
    t.death_anim_count = c.a_count;
    t.alt_death_anim_count = c.b_count;
    // The draw the routine will make, taken ahead on the same stream and then given back.
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const uint32_t draw = random_int();
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    uint32_t anim = c.animation;
    int32_t times = c.repeats < 1 ? 1 : c.repeats;
    if (!anim && c.table && c.b_count > 0 && !(c.motion & 1)) {
      anim = b_anims[draw % static_cast<uint32_t>(std::min(c.b_count, 2))], times = 2;
    } else if (!anim && c.table && c.a_count > 0) {
      const uint32_t i = draw % static_cast<uint32_t>(std::min(c.a_count, 2));
      anim = t.death_anims[i].animation, times = t.death_anims[i].repeats;
    }
    const int32_t want = anim ? std::max(0, length[anim] * times - 66) : 0;
    EXPECT_EQ(entity_on_state_enter(entity_, resolve_handle(entity_), c.animation, c.repeats), want);
    const uint32_t channel = model_get_base_channel(model);
    EXPECT_EQ(channel ? guest_ref<AnimChannel>(channel).animation : 0u, anim);
    if (anim) {
      const AnimChannel& ch = guest_ref<AnimChannel>(channel);
      const uint32_t loops = CHANNEL_LOOPING | CHANNEL_COUNTED;
      EXPECT_EQ(ch.flags & loops, times > 1 ? loops : 0u);  // once, or counted loops
      EXPECT_EQ(ch.blend_in, 250u);                         // blended in over a quarter second
      if (times > 1) {
        EXPECT_EQ(ch.loop_count, static_cast<uint32_t>(times - 1));
      }
    }
    EXPECT_EQ(get(offsetof(EntityBase, flags)) & ENTITY_FLAG_DEAD, ENTITY_FLAG_DEAD);
    for (uint32_t r : routines) EXPECT_EQ(get(r), 0u) << "routine word at +" << r;
    EXPECT_FLOAT_EQ(getf(offsetof(EntityBase, drive_forward)), DEATH_NUM / DEATH_TOP);
  }
  // A drawn list entry without an animation plays nothing and gives no duration.
  t.death_anims[0].animation = t.death_anims[1].animation = 0;
  t.death_anims[0].repeats = t.death_anims[1].repeats = 2;
  t.death_anim_count = 2, t.alt_death_anim_count = 0;
  guest_ref<EntityClassBlock>(block_).damage_effects = table;
  model_reset_anims(model);
  EXPECT_EQ(entity_on_state_enter(entity_, resolve_handle(entity_), 0, 0), 0);
  EXPECT_EQ(model_get_base_channel(model), 0u);
  // A handle of another serial than the body's marks nothing dead and plays nothing.
  put(offsetof(EntityBase, flags), 0);
  EXPECT_EQ(entity_on_state_enter(entity_ ^ (1u << 23), resolve_handle(entity_), long_clip, 2), 0);
  EXPECT_EQ(get(offsetof(EntityBase, flags)) & ENTITY_FLAG_DEAD, 0u);
  EXPECT_EQ(model_get_base_channel(model), 0u);
  models.stop();
}

// The special animation: a new one plays with its blend-in and flag word; with no new one the
// remembered one fades out over the duration from the game clock on.
TEST_F(GroupRules, TheSpecialAnimationFadesTheOldOneOutOverTheDuration) {
  model_test::ModelWorld models;
  models.start();
  models.definition("body", {{-1, model_test::identity4()}});
  const uint32_t model = models.model("body");
  const uint32_t a = models.clip("wave", 30, 100.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  const uint32_t b = models.clip("bow", 40, 100.0f, {-1}, {{{0, 0, 0, 1}, {0, 0, 0}}});
  const uint32_t current = group_block(GroupBlock::entity_anim_current);
  ASSERT_NE(current, 0u);
  // Each start plays its animation with the duration as its blend-in and the flag word 0x29.
  const auto start = [&](uint32_t animation, uint32_t duration) -> const AnimChannel& {
    const uint32_t channel = entity_anim_start(model, animation, duration);
    EXPECT_NE(channel, 0u);
    EXPECT_EQ(guest_read<uint32_t>(current), animation);
    const AnimChannel& c = guest_ref<AnimChannel>(channel);
    EXPECT_EQ(c.animation, animation);
    EXPECT_EQ(c.blend_in, duration);
    EXPECT_EQ(c.flags, 0x29u);
    return c;
  };
  game_clock_ms() = 5000;
  start(a, 300);
  game_clock_ms() = 6000;
  const AnimChannel& two = start(b, 200);
  game_clock_ms() = 7000;
  EXPECT_EQ(entity_anim_start(model, 0, 150), 0u);
  EXPECT_EQ(guest_read<uint32_t>(current), 0u);
  EXPECT_EQ(two.flags & 0x50, 0x50u);
  EXPECT_EQ(two.blend_out, 150u);
  EXPECT_EQ(two.end_time, 7150u);
  // No model to play on: nothing plays and nothing is remembered.
  start(a, 100);
  EXPECT_EQ(entity_anim_start(0, b, 100), 0u);
  EXPECT_EQ(guest_read<uint32_t>(current), 0u);
  models.stop();
}

TEST_F(GroupRules, APlayersEntityDyingStartsVibrationOnThatPlayersPort) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  guest_write<uint32_t>(resolve_handle(player) + 0x4C, 2);  // the controller port
  guest_write(VIBRATION_EFFECT_TABLE_ADDR + 9 * VIBRATION_STEPS_PER_EFFECT * sizeof(VibrationStep),
              VibrationStep{100, 100, VIBRATION_HOLD});
  vibration_enabled_flag() = 1;
  for (uint32_t port = 0; port < PAD_PORTS; ++port) vibration_port(port).effect = 0;
  put(offsetof(EntityBase, player_object), player);
  // The player object hears of the death: a link message from the entity whose word is 0.
  static std::vector<std::pair<uint32_t, uint32_t>> s_links;  // sender, word
  s_links.clear();
  g_handler_behaviour = [player](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK && guest_read<uint32_t>(record) == player && m.length == 4)
      s_links.emplace_back(m.sender, guest_read<uint32_t>(data));
    return 1;
  };
  entity_on_state_enter(entity_, resolve_handle(entity_), 0, 0);
  for (uint32_t port = 0; port < PAD_PORTS; ++port) EXPECT_EQ(vibration_port(port).effect, port == 2 ? 9u : 0u) << port;
  EXPECT_EQ(s_links, (std::vector<std::pair<uint32_t, uint32_t>>{{entity_, 0u}}));
}

TEST_F(GroupRules, OwnedObjectsAreDestroyedAndTheirWordsCleared) {
  // Both routines that give up an entity's owned objects: the members' tear-down and death.
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const uint32_t first = create(5, 0), second = create(5, 0);
    put(offsetof(EntityBase, behaviour_handles), first);
    put(offsetof(EntityBase, behaviour_handles) + 4, second);
    if (which == 0) entity_destroy_members(entity_, resolve_handle(entity_));
    else entity_on_state_enter(entity_, resolve_handle(entity_), 0, 0);
    EXPECT_EQ(resolve_handle(first), 0u);
    EXPECT_EQ(resolve_handle(second), 0u);
    EXPECT_EQ(get(offsetof(EntityBase, behaviour_handles)), 0u);
    EXPECT_EQ(get(offsetof(EntityBase, behaviour_handles) + 4), 0u);
    // The slots are recycled; a later tear-down must not reach their new occupants.
    update_all_objects();
    const uint32_t next = create(5, 0);
    if (which == 0) {
      entity_destroy_members(entity_, resolve_handle(entity_));
    } else {
      entity_on_state_enter(entity_, resolve_handle(entity_), 0, 0);
    }
    EXPECT_NE(resolve_handle(next), 0u);
    destroy_object(next);
    update_all_objects();
  }
}

// The members' tear-down destroys the effects of the damage stages over the table's rows and each
// row's effect count only (at most ten rows of four): places past them are left alone.
TEST_F(GroupRules, TheTearDownDestroysTheStageEffectsWithinTheTable) {
  const uint32_t table = crt_calloc(1, sizeof(DamageEffectList));
  guest_ref<EntityClassBlock>(block_).damage_effects = table;
  struct Case {
    const char* what;
    int32_t rows;
    int16_t counts[10];
    std::vector<std::pair<int, int>> destroyed, kept;
  } cases[] = {
      {"two rows of 2 and 1", 2, {2, 1, 4}, {{0, 0}, {0, 1}, {1, 0}}, {{0, 2}, {1, 1}, {2, 0}}},
      {"a count over four", 1, {7}, {{0, 0}, {0, 3}}, {{1, 0}}},
      {"every row full, a count over ten rows", 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {{0, 3}, {9, 0}, {9, 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamageEffectList& t = guest_ref<DamageEffectList>(table);
    t.entry_count = c.rows;
    for (int i = 0; i < 10; ++i) t.entries[i].effect_count = c.counts[i];
    std::vector<std::pair<uint32_t, bool>> made;  // handle, destroyed
    for (const bool destroyed : {true, false})
      for (auto [i, k] : destroyed ? c.destroyed : c.kept) {
        const uint32_t h = create(5, 0);
        put(offsetof(EntityBase, damage_effect_handles) + 16 * i + 4 * k, h);
        made.emplace_back(h, destroyed);
      }
    entity_destroy_members(entity_, resolve_handle(entity_));
    for (auto [h, destroyed] : made) EXPECT_EQ(resolve_handle(h) == 0, destroyed) << h;
    for (auto [i, k] : c.destroyed) EXPECT_EQ(get(offsetof(EntityBase, damage_effect_handles) + 16 * i + 4 * k), 0u);
    for (int i = 0; i < 10; ++i)
      for (int k = 0; k < 4; ++k) put(offsetof(EntityBase, damage_effect_handles) + 16 * i + 4 * k, 0);
    for (auto [h, destroyed] : made)
      if (!destroyed) destroy_object(h);
    update_all_objects();
  }
  // A list claiming eleven rows: what follows the tenth row (read as a row, a count of 1) and the
  // word after the ten rows of handles (a live object) are not taken for an eleventh row.
  DamageEffectList& t = guest_ref<DamageEffectList>(table);
  t.entry_count = 11;
  for (int i = 0; i < 10; ++i) t.entries[i].effect_count = 0;
  guest_write<int16_t>(table + offsetof(DamageEffectList, entries) + 10 * sizeof(DamageEffectEntry) +
                           offsetof(DamageEffectEntry, effect_count),
                       1);
  const uint32_t past = create(5, 0);
  put(offsetof(EntityBase, unused_170), past);
  entity_destroy_members(entity_, resolve_handle(entity_));
  EXPECT_NE(resolve_handle(past), 0u);
  EXPECT_EQ(get(offsetof(EntityBase, unused_170)), past);
  destroy_object(past);
  update_all_objects();
  // An entity without a class block has no table, whatever the low guest words hold (here a row
  // of one effect): its stage effects are left alone.
  for (int i = 0; i < 10; ++i) t.entries[i].effect_count = 1;
  const auto low = guest_read<std::array<uint8_t, 32>>(0);
  guest_write<int32_t>(1, 1);
  guest_write<int16_t>(1 + offsetof(DamageEffectList, entries) + offsetof(DamageEffectEntry, effect_count), 1);
  const uint32_t kept = create(5, 0);
  put(offsetof(EntityBase, damage_effect_handles), kept);
  put(offsetof(EntityBase, class_block), 0);
  entity_destroy_members(entity_, resolve_handle(entity_));
  EXPECT_NE(resolve_handle(kept), 0u);
  EXPECT_EQ(get(offsetof(EntityBase, damage_effect_handles)), kept);
  guest_write(0, low);
  put(offsetof(EntityBase, class_block), block_);
  put(offsetof(EntityBase, damage_effect_handles), 0);
  destroy_object(kept);
  update_all_objects();
}

// A handle replacement moves an action's first target when it is the old one, and its second
// target only after that and when it too is the old one named for it.
TEST_F(GroupRules, AHandleReplacementMovesTheSecondTargetOnlyAfterTheFirst) {
  add_registry(ACTION_GROUP, 8);
  add_class(ACTION_GROUP, 1, sizeof(ScriptActionHead));
  const uint32_t action = create(ACTION_GROUP, 1);
  GuestStackFrame f;
  const uint32_t record = f.alloc<ActionRebindRecord>();
  struct Case {
    const char* what;
    ActionRebindRecord r;  // old b, new b, old a, new a
    uint32_t a, b;
  } cases[] = {
      {"both", {6, 16, 5, 15}, 15, 16},
      {"the first only", {7, 17, 5, 15}, 15, 6},
      {"the first not the old one: neither", {6, 16, 4, 14}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptActionHead& h = guest_ref<ScriptActionHead>(resolve_handle(action));
    h.target_a = 5, h.target_b = 6;
    guest_write(record, c.r);
    group9_copy_fields(action, record);
    EXPECT_EQ(h.target_a, c.a);
    EXPECT_EQ(h.target_b, c.b);
  }
  // No record, or an action that has gone: nothing moves, whatever the low guest words hold.
  ScriptActionHead& h = guest_ref<ScriptActionHead>(resolve_handle(action));
  h.target_a = 5, h.target_b = 6;
  const ActionRebindRecord low = guest_read<ActionRebindRecord>(0);
  guest_write(0, ActionRebindRecord{6, 16, 5, 15});
  group9_copy_fields(action, 0);
  guest_write(0, low);
  EXPECT_EQ(h.target_a, 5u);
  EXPECT_EQ(h.target_b, 6u);
  // The action word alone is cleared by its own routine; the targets stay.
  h.action_word = 9;
  group9_clear_word(action);
  EXPECT_EQ(h.action_word, 0u);
  EXPECT_EQ(h.target_a, 5u);
  EXPECT_EQ(h.target_b, 6u);
}

TEST_F(GroupRules, TheLinkReplyClearsOnlyAPlayerObjectsViewRecord) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  add_class(5, 1, 1024);  // as large as a player object, but of another group
  const uint32_t player = create(PLAYER_GROUP, 0);
  const uint32_t other = create(5, 1);
  for (uint32_t sender : {player, other}) {
    std::memset(g2h(resolve_handle(sender) + 80), 0x5A, 848);
    g_deliveries.clear();
    entity_on_1000_link(entity_, sender, 4);
    EXPECT_EQ(get(offsetof(EntityBase, player_object)), sender);
    const uint8_t* p = static_cast<const uint8_t*>(g2h(resolve_handle(sender) + 80));
    const uint8_t want = sender == player ? 0 : 0x5A;
    EXPECT_EQ(p[0], want);
    EXPECT_EQ(p[847], want);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].id, MSG_LINK);
    EXPECT_EQ(guest_read<uint32_t>(g_deliveries[0].data), 4u);
  }
}

// The linked query puts the current link first and then link entries 1 .. n-1, n being the
// smaller of the maximum and the link count; a list of two or more resets the link record to its
// first entry. A maximum or a count below 2 gives the current link alone and keeps the record.
TEST_F(GroupRules, TheLinkedQueryListsTheCurrentLinkThenTheFurtherEntries) {
  const uint32_t current = create(ENTITY_GROUP, 3);  // a live entity: the link stays on it
  guest_ref<EntityBase>(resolve_handle(current)).hit_points = 5.0f;
  constexpr uint32_t kEntries[4] = {0xE0u, 0xE1u, 0xE2u, 0xE3u};
  const struct {
    int32_t maximum;
    int16_t count;
    uint32_t listed;  // the result: words written from out[0]
  } cases[] = {{1, 3, 1}, {5, 3, 3}, {2, 4, 2}, {3, 4, 3}, {6, 4, 4}, {5, 1, 1}, {0, 4, 1}};
  GuestStackFrame f;
  const uint32_t out = f.alloc(4 * 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum << ", count " << c.count);
    const uint32_t body = resolve_handle(entity_);
    EntityLinkRecord& l = guest_ref<EntityBase>(body).link;
    l.active = 1;
    l.current = current;
    l.count = c.count;
    std::copy(std::begin(kEntries), std::end(kEntries), l.entries);
    for (uint32_t i = 0; i < 8; ++i) guest_write<uint32_t>(out + 4 * i, 0x5A5A0000u + i);
    EXPECT_EQ(entity_linked_query(entity_, body, c.maximum, out), c.listed);
    EXPECT_EQ(guest_read<uint32_t>(out), current);
    for (uint32_t i = 1; i < 8; ++i)
      EXPECT_EQ(guest_read<uint32_t>(out + 4 * i), i < c.listed ? kEntries[i] : 0x5A5A0000u + i) << i;
    const bool reset = c.listed >= 2;
    EXPECT_EQ(l.count, reset ? 1 : c.count);
    EXPECT_EQ(l.entries[0], kEntries[0]);
    EXPECT_EQ(l.entries[1], reset ? 0u : kEntries[1]);
  }
}

// A placement is nine orientation words and then a position: setting one takes exactly those into
// the entity (its velocity and turn rates beside them stay), getting one writes exactly 48 bytes.
TEST_F(GroupRules, APlacementCarriesTheOrientationAndPositionOnly) {
  GuestStackFrame f;
  constexpr uint32_t kSpan = sizeof(EntityPlacement) + 8;
  const uint32_t in = f.alloc(kSpan), out = f.alloc(kSpan);
  std::memset(g2h(in), 0xEE, kSpan);  // past the record: bytes that must not be taken
  EntityPlacement p{};
  for (int i = 0; i < 9; ++i) p.orientation[i] = 0.25f * static_cast<float>(i + 1);
  p.position[0] = 3.1f, p.position[1] = -4.3f, p.position[2] = 5.7f;  // low bytes unlike their neighbours'
  guest_write(in, p);
  EntityBase& e = guest_ref<EntityBase>(resolve_handle(entity_));
  e.velocity = Vec3{7.1f, 8, 9};
  e.angular_velocity = Vec3{-1.7f, -2, -3};
  entity_set_placement(entity_, in);
  EXPECT_EQ((std::array<float, 3>{e.position.x, e.position.y, e.position.z}),
            (std::array<float, 3>{3.1f, -4.3f, 5.7f}));
  EXPECT_EQ(std::memcmp(&e.orientation, p.orientation, 36), 0);
  EXPECT_EQ((std::array<float, 3>{e.velocity.x, e.velocity.y, e.velocity.z}), (std::array<float, 3>{7.1f, 8, 9}));
  EXPECT_EQ((std::array<float, 3>{e.angular_velocity.x, e.angular_velocity.y, e.angular_velocity.z}),
            (std::array<float, 3>{-1.7f, -2, -3}));
  std::memset(g2h(out), 0x11, kSpan);
  entity_get_placement(entity_, out);
  EXPECT_EQ(std::memcmp(g2h(out), &p, sizeof p), 0);
  for (uint32_t i = sizeof(EntityPlacement); i < kSpan; ++i) EXPECT_EQ(guest_read<uint8_t>(out + i), 0x11) << i;
}

namespace {
std::vector<std::array<uint32_t, 4>> g_sight_asks;  // handle A, body A, handle B, body B
uint32_t noting_sight(uint32_t ha, uint32_t ba, uint32_t hb, uint32_t bb, uint32_t, uint32_t) {
  g_sight_asks.push_back({ha, ba, hb, bb});
  return 7;
}
}  // namespace

// Line of sight between entities: none without the first entity's handle or body, always with
// no second entity, none to a second entity that has gone; otherwise the cached test answers.
TEST_F(GroupRules, LineOfSightAsksTheCacheOnlyWithBothEntitiesPresent) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.line_of_sight_cached;
  calls.line_of_sight_cached = noting_sight;
  g_sight_asks.clear();
  const uint32_t body = resolve_handle(entity_);
  const uint32_t other = create(ENTITY_GROUP, 3), gone = create(ENTITY_GROUP, 3);
  destroy_object(gone);
  EXPECT_EQ(entity_line_of_sight(entity_, 0, 0), 0u);
  EXPECT_EQ(entity_line_of_sight(0, body, 0), 0u);
  EXPECT_EQ(entity_line_of_sight(entity_, body, 0), 1u);
  EXPECT_EQ(entity_line_of_sight(entity_, body, gone), 0u);
  EXPECT_TRUE(g_sight_asks.empty());
  EXPECT_EQ(entity_line_of_sight(entity_, body, other), 7u);
  EXPECT_EQ(g_sight_asks, (std::vector<std::array<uint32_t, 4>>{{entity_, body, other, resolve_handle(other)}}));
  calls.line_of_sight_cached = saved;
}

// ---------------------------------------------------------------- progress awards
namespace {
// The awards run over the real progress record and catalogue: the bonus entries the rules name are
// lockable bonus entries, the level's entry counts its plays in the record's first item slot, and
// a second counted item holds the least count rule R2 reads.
constexpr int32_t COUNTED_ITEM_ENTRY = 40;
constexpr int32_t BONUS_ENTRIES[] = {61, 63, 65, 67, 69, 71, 73};

// An entity's placement is read out as its orientation then its position; a gone entity or a null
// record writes nothing (not even into the low guest words).
TEST_F(GroupRules, AnEntitysPlacementIsReadOnlyIntoARecordOfALiveEntity) {
  EntityBase& e = guest_ref<EntityBase>(resolve_handle(entity_));
  e.position = {3, -4, 5};
  for (int i = 0; i < 9; ++i) reinterpret_cast<float*>(&e.orientation)[i] = 0.5f * static_cast<float>(i + 1);
  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(EntityPlacement));
  entity_get_placement(entity_, out);
  const EntityPlacement p = guest_read<EntityPlacement>(out);
  EXPECT_EQ(p.position[0], 3.0f);
  EXPECT_EQ(p.position[1], -4.0f);
  EXPECT_EQ(p.position[2], 5.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(p.orientation[i], 0.5f * static_cast<float>(i + 1)) << i;
  std::array<uint8_t, sizeof(EntityPlacement)> low{};
  std::memcpy(low.data(), g2h(0), low.size());
  entity_get_placement(entity_, 0);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
  std::memset(g2h(out), 0x5A, sizeof(EntityPlacement));
  const uint32_t gone = create(ENTITY_GROUP, 3);
  destroy_object(gone);
  entity_get_placement(gone, out);
  for (uint32_t i = 0; i < sizeof(EntityPlacement); ++i) ASSERT_EQ(guest_read<uint8_t>(out + i), 0x5Au) << i;
}

class Awards : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    for (int32_t e : BONUS_ENTRIES) guest_ref<CatalogueEntry>(catalogue_entry_addr(e)).flags = CATALOGUE_BONUS;
    guest_ref<CatalogueEntry>(catalogue_entry_addr(COUNTED_ITEM_ENTRY)).flags = CATALOGUE_COUNTED;
    set_catalogue_all_available(1);
    set_level(1);
    slot_table_init(128, 0);
    roster_choice(0) = 0;  // the first player's roster choice picks the item rule L9 reads
  }
  void TearDown() override {
    slot_table_free();
    GroupBaseTest::TearDown();
  }
  // The level being finished: its entry is the catalogue's current one and the first item slot.
  void set_level(int32_t entry) {
    set_current_catalogue_index(entry);
    for (uint32_t k = 0; k < ITEM_IDS; ++k)
      guest_write<int32_t>(ITEM_ID_TABLE_ADDR + 4 * k, k == 1 ? COUNTED_ITEM_ENTRY : entry);
  }
  GameProgressRecord& record() { return progress_record(); }
  std::set<int32_t> flags() {
    std::set<int32_t> out;
    for (int32_t n = 0; n < static_cast<int32_t>(PROGRESS_FLAGS); ++n)
      if (progress_flag_get(n)) out.insert(n);
    return out;
  }
  std::set<int32_t> bonuses() {
    std::set<int32_t> out;
    for (int32_t e : BONUS_ENTRIES)
      if (catalogue_bonus_unlocked(e)) out.insert(e);
    return out;
  }
  uint32_t plays() { return progress_item_count(current_catalogue_index()); }
  std::vector<uint16_t> ranks() { return {std::begin(record().ranks), std::end(record().ranks)}; }
  std::vector<std::array<int32_t, 3>> awards() {
    const AwardList& l = guest_ref<AwardList>(award_list());
    std::vector<std::array<int32_t, 3>> out;
    for (int32_t i = 0; i < l.count; ++i) out.push_back({l.awards[i].rank, l.awards[i].flag, l.awards[i].bonus});
    return out;
  }
  // Ranks and numbered values with which every rule R1-R6 raises its rank.
  void every_rule_fires() {
    record().ranks[2] = 2;  // R1 then also awards rank 3
    record().ranks[6] = record().ranks[7] = 3;
    record().ranks[8] = 2;  // R3 works on rank 8 (m 100, base 300); R4 follows once it is 3
    record().item_counts[1] = 2;  // R2: the least count of the counted items
    slot_table_set(13, 0, 300);
    slot_table_set(14, 0, 600);
    slot_table_set(44, 0, 50);
    slot_table_set(15, 0, 50);
  }
};
}  // namespace

// The level rules run by catalogue entry from the first (L1) to the 49th (none of its own, L11);
// an entry outside the catalogue has no rule.
TEST_F(Awards, TheLevelRuleTableCoversTheCatalogueFromItsFirstEntry) {
  for (const auto& [k, rule] : {std::pair{0, 1}, {2, 11}, {12, 8}, {48, 11}, {49, 0}, {-1, 0}})
    EXPECT_EQ(level_award_rule(k), rule) << k;
}

TEST_F(Awards, RulesR1ToR6FillTheListInOrder) {
  set_level(2);  // level rule L2: award(0, 3, -1)
  ASSERT_EQ(level_award_rule(1), 2);
  every_rule_fires();
  level_result_flag() = 1;
  apply_mode_progress();
  using A = std::array<int32_t, 3>;
  EXPECT_EQ(awards(), (std::vector<A>{{0, 3, -1}, {2, -1, -1}, {3, 5, 71}, {4, -1, 61}, {8, -1, -1}, {9, -1, 69},
                                      {14, 8, -1}, {16, -1, -1}}));
  EXPECT_EQ(flags(), (std::set<int32_t>{3, 5, 8}));
  EXPECT_EQ(bonuses(), (std::set<int32_t>{61, 69, 71}));
  EXPECT_EQ(plays(), 1u);
}

// The level rules' own awards, with no rule R1-R6 firing: L4 and L5 raise the level word (L4
// only while entry 30 is available) and L4 then awards rank 1, L6 counts the level's plays against
// its rank and gives a second award from rank 2 on, L7 one award, L8 the level word and rank 15, L9
// one award for the second roster choice only, L10 one award once the level's play count reaches
// three times one above its rank.
TEST_F(Awards, TheLevelRulesGiveTheirOwnAwards) {
  using A = std::array<int32_t, 3>;
  struct Case {
    const char* what;
    int32_t entry, rule;
    int32_t rank_index;
    uint16_t rank;
    uint32_t plays_before;
    int16_t max_level;
    int32_t roster;
    bool entry30_never;
    std::vector<A> want;
  } cases[] = {
      {"L4 with entry 30 available", 7, 4, 1, 0, 0, 2, 0, false, {{18, -1, -1}, {1, 4, -1}}},
      {"L4 with entry 30 never available", 7, 4, 1, 0, 0, 2, 0, true, {{1, 4, -1}}},
      {"L4 at level word 3", 7, 4, 1, 2, 0, 3, 0, false, {{1, 4, -1}}},
      {"L5 below level word 4", 10, 5, 18, 1, 0, 3, 0, false, {{18, -1, -1}}},
      {"L5 at level word 4", 10, 5, 18, 1, 0, 4, 0, false, {}},
      {"L6 at rank 2 with nine plays", 8, 6, 12, 2, 8, 0, 0, false, {{12, -1, -1}, {13, 7, 73}}},
      {"L6 at rank 1 with nine plays", 8, 6, 12, 1, 8, 0, 0, false, {{12, -1, -1}}},
      {"L6 at rank 2 with eight plays", 8, 6, 12, 2, 7, 0, 0, false, {}},
      {"L7", 5, 7, 12, 0, 0, 0, 0, false, {{11, -1, 67}}},
      {"L8", 13, 8, 12, 0, 0, 0, 0, false, {{18, -1, -1}, {15, 9, -1}}},
      {"L9 for the second roster choice", 11, 9, 10, 1, 0, 0, 1, false, {{10, 6, 65}}},
      {"L9 for the first roster choice", 11, 9, 10, 1, 0, 0, 0, false, {}},
      {"L9 for the third roster choice", 11, 9, 10, 1, 0, 0, 2, false, {}},
      {"L10 at rank 1 with six plays", 14, 10, 17, 1, 5, 0, 0, false, {{17, 10, 63}}},
      {"L10 at rank 1 with five plays", 14, 10, 17, 1, 4, 0, 0, false, {}},
      {"L10 at rank 3 with twelve plays", 14, 10, 17, 3, 11, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record() = GameProgressRecord{};
    set_level(c.entry);
    ASSERT_EQ(level_award_rule(c.entry - 1), c.rule);
    record().ranks[c.rank_index] = c.rank;
    record().item_counts[0] = static_cast<int16_t>(c.plays_before);
    record().max_level = c.max_level;
    roster_choice(0) = c.roster;
    guest_ref<CatalogueEntry>(catalogue_entry_addr(30)).flags = c.entry30_never ? CATALOGUE_NEVER : 0;
    level_result_flag() = 1;
    apply_mode_progress();
    EXPECT_EQ(awards(), c.want);
    // An award raised its rank by one; a rule that gave none left the rank as it was.
    const bool listed = std::any_of(c.want.begin(), c.want.end(), [&](const A& a) { return a[0] == c.rank_index; });
    EXPECT_EQ(record().ranks[c.rank_index], c.rank + (listed ? 1 : 0));
  }
}

// Each story rule (L1, L3, L4, L5, L8, at entries 1, 4, 7, 10, 13) raises the level word to its
// own story level, 1 to 5, and lists award 18 for it; a level word already there stays and lists
// none.
TEST_F(Awards, EachStoryRuleRaisesTheLevelWordToItsOwnLevel) {
  for (int16_t level = 1; level <= 5; ++level) {
    for (const int16_t before : {static_cast<int16_t>(level - 1), level}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " from " << before);
      record() = GameProgressRecord{};
      set_level(3 * level - 2);
      guest_ref<CatalogueEntry>(catalogue_entry_addr(30)).flags = 0;
      record().max_level = before;
      level_result_flag() = 1;
      apply_mode_progress();
      EXPECT_EQ(record().max_level, level);
      const auto listed = awards();
      EXPECT_EQ(!listed.empty() && listed[0] == (std::array<int32_t, 3>{18, -1, -1}), before < level);
    }
  }
}

// R3 works on the first of ranks 6, 7, 8 that is below 3, with its own step and base: rank 6 at
// 1 needs a numbered value 14 of 100, rank 7 at 0 (rank 6 done) 150 + 75.
TEST_F(Awards, RuleR3RaisesTheFirstUnfinishedOfItsThreeRanks) {
  using A = std::array<int32_t, 3>;
  const struct {
    uint16_t rank6, rank7;
    int32_t value14;
    std::vector<A> want;
  } cases[] = {
      {1, 0, 100, {{6, -1, -1}}},
      {1, 0, 99, {}},
      {3, 0, 225, {{7, -1, -1}}},
      {3, 0, 224, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rank6 << " " << c.rank7 << " " << c.value14);
    record() = GameProgressRecord{};
    set_level(0);  // no level rule
    record().ranks[6] = c.rank6, record().ranks[7] = c.rank7;
    slot_table_set(14, 0, c.value14);
    level_result_flag() = 1;
    apply_mode_progress();
    EXPECT_EQ(awards(), c.want);
  }
}

// The table gives each rule that raises the level word (L1, L3, L4, L5, L8) to one story level, the
// first five in step with them, and shares the rest out: three L2, four each of L6, L7, L9, L10, and
// L11 for every other entry, the last fifteen among them.
TEST_F(Awards, TheLevelRuleTableGivesEachRuleItsShareOfEntries) {
  std::map<int32_t, int32_t> count;
  for (int32_t k = 0; k < 49; ++k) ++count[level_award_rule(k)];
  EXPECT_EQ(count, (std::map<int32_t, int32_t>{
                       {1, 1}, {2, 3}, {3, 1}, {4, 1}, {5, 1}, {6, 4}, {7, 4}, {8, 1}, {9, 4}, {10, 4}, {11, 25}}));
  const int32_t story[] = {1, 3, 4, 5, 8};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(level_award_rule(3 * i), story[i]) << i;
  for (int32_t k = 34; k < 49; ++k) EXPECT_EQ(level_award_rule(k), 11) << k;
}

// R2 weighs the least count of the counted items against rank 4 alone (two per step, from 2):
// rank 5 beside it changes nothing. Its bonus (61) is listed only when this award unlocks it: one
// unlocked before lists none, and stays unlocked.
TEST_F(Awards, RuleR2WeighsTheCountedItemsAgainstRankFour) {
  using A = std::array<int32_t, 3>;
  const struct {
    uint16_t rank4, rank5;
    int16_t least;
    bool unlocked;
    std::vector<A> want;
  } cases[] = {
      {1, 0, 4, false, {{4, -1, 61}}}, {1, 0, 3, false, {}},           {0, 3, 2, false, {{4, -1, 61}}},
      {2, 0, 6, false, {{4, -1, 61}}}, {1, 0, 4, true, {{4, -1, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rank4 << " " << c.rank5 << " " << c.least << " " << c.unlocked);
    record() = GameProgressRecord{};
    guest_ref<CatalogueEntry>(catalogue_entry_addr(61)).flags =
        CATALOGUE_BONUS | (c.unlocked ? CATALOGUE_BONUS_UNLOCKED : 0u);
    set_level(0);  // no level rule
    record().ranks[4] = c.rank4, record().ranks[5] = c.rank5;
    record().item_counts[1] = c.least;
    level_result_flag() = 1;
    apply_mode_progress();
    EXPECT_EQ(awards(), c.want);
    EXPECT_EQ(record().ranks[4], c.rank4 + (c.want.empty() ? 0 : 1));
    EXPECT_EQ(record().ranks[5], c.rank5);
    EXPECT_EQ(catalogue_bonus_unlocked(61), c.unlocked || !c.want.empty() ? 1u : 0u);
  }
}

TEST_F(Awards, AFullListStillRaisesRanksButListsSetsAndUnlocksNothing) {
  set_level(4);  // level rule L3: two awards (18 for the level word, then 5) push R6 out
  ASSERT_EQ(level_award_rule(3), 3);
  every_rule_fires();
  level_result_flag() = 1;
  apply_mode_progress();
  ASSERT_EQ(awards().size(), 8u);
  EXPECT_EQ(awards()[0], (std::array<int32_t, 3>{18, -1, -1}));
  EXPECT_EQ(awards()[1], (std::array<int32_t, 3>{5, -1, -1}));
  EXPECT_EQ(awards()[7], (std::array<int32_t, 3>{14, 8, -1}));
  EXPECT_EQ(record().ranks[16], 1u);  // raised, not listed
  // A ninth award: the rank rises, no flag and no bonus.
  EXPECT_EQ(record_progress_award(12, 7, 73), 0u);
  EXPECT_EQ(record().ranks[12], 1u);
  EXPECT_EQ(progress_flag_get(7), 0u);
  EXPECT_EQ(catalogue_bonus_unlocked(73), 0u);
}

TEST_F(Awards, AnUnfinishedLevelEmptiesTheListAndChangesNothing) {
  every_rule_fires();
  level_result_flag() = 1;
  apply_mode_progress();
  const auto before = ranks();
  level_result_flag() = 0;
  apply_mode_progress();
  EXPECT_TRUE(awards().empty());
  EXPECT_EQ(ranks(), before);
  EXPECT_EQ(plays(), 1u);
}

// ---------------------------------------------------------------- weapons
namespace {
class Weapons : public GroupRules {
 protected:
  void SetUp() override {
    GroupRules::SetUp();
    init_counter_limits();
    add_registry(WEAPON_GROUP, 46, 0);
    add_class(WEAPON_GROUP, 0, 32);
    weapon_ = create(WEAPON_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::OWNER, entity_);
    guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::CLASS_DATA, block_);
    set_value(20, 100.0f);  // projectile speed
    // The weapon accepts every request: it sets the reply word.
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_SALVO_REQUEST) guest_write<uint32_t>(data + offsetof(LimitedFireRequestRecord, reply), 1);
      return 1;
    };
    player_object_handle(0) = PLAYER;
    player_object_handle(1) = 0;
    group3_counters_reset();
  }
  uint32_t weapon_ = 0;
};
}  // namespace

// A weapon is ready once more than its class's interval has passed since its last shot (the
// difference taken unsigned) and its supply covers the cost; short of supply it flags its owner,
// and a stale owner only goes unflagged.
TEST_F(Weapons, TheReadyCheckWaitsOutTheIntervalAndFlagsAnOwnerShortOfSupply) {
  set_value(12, 0);
  guest_write<uint32_t>(block_ + 256 + 4 + 12, 100);  // the minimum interval, a word
  struct Case {
    const char* what;
    uint32_t now, last;
    float supply, cost;
    uint32_t ready;
    bool flagged;
  } cases[] = {
      {"exactly the interval", 1000, 900, 5, 1, 0, false},
      {"one past the interval", 1001, 900, 5, 1, 1, false},
      {"supply exactly the cost", 1001, 900, 1, 1, 1, false},
      {"supply short of the cost", 1001, 900, 0.5f, 1, 0, true},
      {"short of supply within the interval", 950, 900, 0.5f, 1, 0, false},
      {"a clock behind the last shot", 50, 900, 5, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(offsetof(EntityBase, flags), 0x1);
    guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::LAST_SHOT, c.last);
    EXPECT_EQ(weapon_ready_check(resolve_handle(weapon_), c.now, c.supply, c.cost), c.ready);
    EXPECT_EQ(get(offsetof(EntityBase, flags)), c.flagged ? 0x1u | ENTITY_FLAG_FIRE_ACCEPTED : 0x1u);
  }
  guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::OWNER, entity_ ^ (1u << 23));
  EXPECT_EQ(weapon_ready_check(resolve_handle(weapon_), 1001, 0.5f, 1), 0u);
  EXPECT_EQ(get(offsetof(EntityBase, flags)), 0x1u);
}

// A computer-steered request is tested with its full shots x targets (3 x 12 = 36) and counted
// with the targets cut to eight (24); a player's is never tested and may take the count past 130.
TEST_F(Weapons, LimitedRequestsRespectTheBudgetUnlessAPlayerShoots) {
  struct Case {
    bool controlled;
    uint32_t live_before;
    bool sent;
    uint32_t live_after;
  };
  GuestStackFrame f;
  const uint32_t list = f.alloc(48);
  for (const Case c : {Case{false, 94, true, 118}, Case{false, 95, false, 95}, Case{true, 129, true, 153}}) {
    SCOPED_TRACE(c.live_before);
    projectile_budget().live = c.live_before;
    g_deliveries.clear();
    group3_counters_reset();
    put(offsetof(EntityBase, player_object), c.controlled ? PLAYER : 0);
    // Count 12 is cut to 8; the answer is the weapon's reply, 0 for a request refused unsent.
    EXPECT_EQ(weapon_fire_request_limited(weapon_, 3, 0, 0, 1.0f, 1.0f, 12, list), c.sent ? 1u : 0u);
    EXPECT_EQ(ids_for(weapon_).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(projectile_budget().live, c.live_after);
    EXPECT_EQ(player_stats().pair[1][0], c.sent && c.controlled ? 24 : 0);
  }
  // Over the limit after a player's salvo, the next computer-steered request of one is dropped.
  put(offsetof(EntityBase, player_object), 0);
  g_deliveries.clear();
  EXPECT_EQ(weapon_fire_request_limited(weapon_, 1, 0, 0, 1.0f, 1.0f, 1, list), 0u);
  EXPECT_TRUE(ids_for(weapon_).empty());
  EXPECT_EQ(projectile_budget().live, 153u);
  // A weapon that has gone asks for nothing and is refused.
  EXPECT_EQ(weapon_fire_request_limited(0, 1, 0, 0, 1.0f, 1.0f, 1, list), 0u);
  EXPECT_EQ(projectile_budget().live, 153u);
  // The request comes from no object and carries at most eight targets, none for a negative count.
  for (const auto& [count, stored] : {std::pair{-3, 0}, {5, 5}, {9, 8}}) {
    int32_t seen_count = -1;
    uint32_t seen_sender = 1;
    g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id != MSG_SALVO_REQUEST) return 1;
      seen_count = guest_read<LimitedFireRequestRecord>(data).count;
      seen_sender = m.sender;
      return 1;
    };
    put(offsetof(EntityBase, player_object), PLAYER);
    weapon_fire_request_limited(weapon_, 1, 0, 0, 1.0f, 1.0f, count, list);
    EXPECT_EQ(seen_count, stored) << count;
    EXPECT_EQ(seen_sender, 0u);
  }
}

// An accepted fire request shows the muzzle effect (class 64) at the world position of the weapon's
// node on its model, attached to no model and node; a weapon without a node (-1) shows none.
std::vector<CreationRecord> g_muzzles;

TEST_F(Weapons, AnAcceptedFireRequestShowsItsMuzzleEffectAtTheWeaponsNode) {
  model_test::ModelWorld models;
  models.start();
  models.definition("gun", {{-1, model_test::translation(0, 1, 0)}, {0, model_test::translation(0, 0, 2)}});
  const uint32_t model = models.model("gun");
  models.inst(model).head.position = {10, 0, 0};
  guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::MODEL, model);
  // The muzzle effect class: its objects note the position of their creation record.
  constexpr uint32_t MUZZLE_CLASS = 64;
  add_registry(4, 88);
  add_class(4, MUZZLE_CLASS, sizeof(CreationRecord));
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK) guest_write<uint32_t>(data + offsetof(FireRequestRecord, reply), 1);
    if (m.id == MSG_INIT && handle_group(guest_read<uint32_t>(record)) == 4 && m.length == sizeof(CreationRecord))
      g_muzzles.push_back(guest_read<CreationRecord>(data));
    return 1;
  };
  g_muzzles.clear();
  for (const int32_t node : {1, -1}) {
    guest_write<int32_t>(resolve_handle(weapon_) + weapon_field::NODE, node);
    weapon_fire_request(weapon_, 1, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0);
  }
  ASSERT_EQ(g_muzzles.size(), 1u);
  EXPECT_EQ(g_muzzles[0].position.x, 10.0f);
  EXPECT_EQ(g_muzzles[0].position.y, 1.0f);
  EXPECT_EQ(g_muzzles[0].position.z, 2.0f);
  EXPECT_EQ(g_muzzles[0].parent_model, 0u);
  EXPECT_EQ(g_muzzles[0].parent_node, -1);
  EXPECT_EQ(g_muzzles[0].magnitude, 0.0f);
  // And it is given no box: each bound keeps its empty value.
  const Vec3 lo = g_muzzles[0].box_min, hi = g_muzzles[0].box_max;
  for (const float f : {lo.x, lo.y, lo.z}) EXPECT_EQ(std::bit_cast<uint32_t>(f), 0x7F7FFFFFu);
  for (const float f : {hi.x, hi.y, hi.z}) EXPECT_EQ(std::bit_cast<uint32_t>(f), 0xFF7FFFFFu);
  models.stop();
}

// A player's shot counter takes the shots the weapon accepted (its answer), not those asked for;
// a refused request counts nothing.
uint32_t g_accepted = 0;

TEST_F(Weapons, AFireRequestCreditsThePlayerWithTheAcceptedShots) {
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK) guest_write<uint32_t>(data + offsetof(FireRequestRecord, reply), g_accepted);
    return 1;
  };
  guest_write<int32_t>(resolve_handle(weapon_) + weapon_field::NODE, -1);
  put(offsetof(EntityBase, player_object), PLAYER);
  struct Case {
    int32_t asked;
    uint32_t accepted;
    int32_t counted;
  };
  for (const Case c : {Case{5, 2, 2}, Case{1, 0, 0}, Case{3, 3, 3}}) {
    SCOPED_TRACE(c.asked);
    group3_counters_reset();
    g_accepted = c.accepted;
    weapon_fire_request(weapon_, c.asked, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0);
    EXPECT_EQ(player_stats().pair[3][0], c.counted);
    EXPECT_EQ(player_stats().pair[3][1], 0);
  }
  // Without stack room for any of the request's three records nothing is sent or counted, and
  // nothing is written through address 0.
  g_accepted = 4;
  fill_low_guest_page();
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    group3_counters_reset();
    g_deliveries.clear();
    EXPECT_EQ(weapon_fire_request(weapon_, 4, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0), nth ? 0u : 4u);
    EXPECT_EQ(ids_for(weapon_).size(), nth ? 0u : 1u);
    EXPECT_EQ(player_stats().pair[3][0], nth ? 0 : 4);
    EXPECT_TRUE(low_guest_page_kept());
  });
}

// The fire request the weapon hears carries the caller's mode, shots, place, direction, factors,
// extra word and at most eight targets, from no object.
FireRequestRecord g_request{};

TEST_F(Weapons, AFireRequestCarriesItsFieldsAndAtMostEightTargets) {
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK && m.sender == 0 && m.length == sizeof(FireRequestRecord))
      g_request = guest_read<FireRequestRecord>(data);
    return 1;
  };
  GuestStackFrame f;
  const uint32_t list = f.alloc(48), position = f.alloc(12), direction = f.alloc(12);
  for (uint32_t i = 0; i < 12; ++i) guest_write<uint32_t>(list + 4 * i, 0x100 + i);
  guest_write(position, Vec3{3, -4, 5});
  guest_write(direction, Vec3{0.6f, 0, -0.8f});
  for (const auto& [count, stored] : {std::pair{3, 3}, {11, 8}, {-2, 0}}) {
    SCOPED_TRACE(count);
    g_request = FireRequestRecord{};
    weapon_fire_request(weapon_, 7, 2, 1.5f, -0.25f, count, list, position, direction, 0xE1);
    EXPECT_EQ(g_request.mode, 2u);
    EXPECT_EQ(g_request.quantity, 7);
    EXPECT_EQ(std::vector<float>(g_request.position, g_request.position + 3), (std::vector<float>{3, -4, 5}));
    EXPECT_EQ(std::vector<float>(g_request.direction, g_request.direction + 3), (std::vector<float>{0.6f, 0, -0.8f}));
    EXPECT_EQ(g_request.factor_a, 1.5f);
    EXPECT_EQ(g_request.factor_b, -0.25f);
    EXPECT_EQ(g_request.extra, 0xE1u);
    ASSERT_EQ(g_request.count, stored);
    for (int32_t i = 0; i < stored; ++i) EXPECT_EQ(g_request.list[i], 0x100u + i) << i;
  }
}

TEST_F(Weapons, ScatterDrawsThreeRandomNumbersInOrder) {
  GuestStackFrame f;
  const uint32_t rotation = f.alloc(36), origin = f.alloc(12), out = f.alloc(12);
  for (int i = 0; i < 3; ++i) guest_write<float>(rotation + 16 * i, 1.0f);
  const uint32_t target = create(ENTITY_GROUP, 3);
  struct Case {
    float accuracy;
    uint32_t draws;
    float side, up;  // where the target stands off the axis
  };
  for (const Case c : {Case{1.0f, 0, 0, 0}, Case{0.0f, 3, 0, 0}, Case{0.0f, 3, 1.0f, 2.0f}}) {
    SCOPED_TRACE(c.accuracy);
    SCOPED_TRACE(c.up);
    // The target at rest ten units ahead, its reference node where it stands: the lead is that point.
    for (const uint32_t at : {offsetof(EntityBase, position), offsetof(EntityBase, reference_point)})
      guest_write(resolve_handle(target) + at, Vec3{c.side, c.up, 10.0f});
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    // The draws the routine makes, in the order it must make them, taken ahead and given back.
    const float r = random_float().to_float();
    const float bx = random_float_b().to_float();
    const float by = random_float_b().to_float();
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    // A wide cone (80 degrees): no clamping; the target straight ahead.
    EXPECT_EQ(weapon_aim_direction(resolve_handle(weapon_), target, rotation, origin, 80.0f, c.accuracy, out), 1u);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - counter, c.draws);
    // The scatter on each side axis, at the target's depth of 10, with the target's offset taken off.
    const float z = guest_read<float>(out + 8);
    const float x = 10.0f * guest_read<float>(out) / z - c.side, y = 10.0f * guest_read<float>(out + 4) / z - c.up;
    if (c.draws == 0) {
      EXPECT_EQ(x, 0.0f);
      EXPECT_EQ(y, 0.0f);
      continue;
    }
    ASSERT_GT(r, c.accuracy);
    // x took the first scatter draw and y the second, each added to the aim: their ratio is the
    // draws' ratio.
    EXPECT_NEAR(x / y, bx / by, 1e-3f);
  }
}

// The first draw must exceed the accuracy for a scatter: a draw equal to it is the last draw made,
// and the aim stays on the target.
TEST_F(Weapons, AFirstDrawEqualToTheAccuracyScattersNothing) {
  GuestStackFrame f;
  const uint32_t rotation = f.alloc(36), origin = f.alloc(12), out = f.alloc(12);
  for (int i = 0; i < 3; ++i) guest_write<float>(rotation + 16 * i, 1.0f);
  const uint32_t target = create(ENTITY_GROUP, 3);
  for (const uint32_t at : {offsetof(EntityBase, position), offsetof(EntityBase, reference_point)})
    guest_write(resolve_handle(target) + at, Vec3{1.0f, 2.0f, 10.0f});
  // A place in the stream whose first draw a single float holds exactly, below full accuracy.
  uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  float accuracy = 0;
  for (;; ++counter) {
    ASSERT_LT(counter, 1u << 20);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    const F87 r = random_float();
    accuracy = r.to_float();
    if (F87(accuracy) == r && accuracy > 0.0f && F87(accuracy) < F87(K_FLOAT_ONE())) break;
  }
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  EXPECT_EQ(weapon_aim_direction(resolve_handle(weapon_), target, rotation, origin, 80.0f, accuracy, out), 1u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - counter, 1u);
  const float z = guest_read<float>(out + 8);
  EXPECT_NEAR(10.0f * guest_read<float>(out) / z, 1.0f, 1e-5f);
  EXPECT_NEAR(10.0f * guest_read<float>(out + 4) / z, 2.0f, 1e-5f);
}

// Within a narrow cone the aim is held to the cone's edge on each side axis (both signs), its depth
// kept; an aim inside the cone is left as it is.
TEST_F(Weapons, ANarrowConeHoldsTheAimToItsEdge) {
  guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);
  GuestStackFrame f;
  const uint32_t rotation = f.alloc(36), origin = f.alloc(12), out = f.alloc(12);
  for (int i = 0; i < 3; ++i) guest_write<float>(rotation + 16 * i, 1.0f);
  const uint32_t target = create(ENTITY_GROUP, 3);
  const float half = 10.0f * std::tan(10.0f * 3.14159265f / 180.0f);
  struct Case {
    Vec3 at, aim;
  } cases[] = {
      {{5, -3, 10}, {half, -half, 10}},
      {{-4, 6, 10}, {-half, half, 10}},
      {{0.5f, -0.25f, 10}, {0.5f, -0.25f, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.x);
    guest_write(resolve_handle(target) + offsetof(EntityBase, position), c.at);
    guest_write(resolve_handle(target) + offsetof(EntityBase, reference_point), c.at);
    EXPECT_EQ(weapon_aim_direction(resolve_handle(weapon_), target, rotation, origin, 10.0f, 1.0f, out), 1u);
    const float n = std::sqrt(c.aim.x * c.aim.x + c.aim.y * c.aim.y + c.aim.z * c.aim.z);
    const Vec3 got = guest_read<Vec3>(out);
    EXPECT_NEAR(got.x, c.aim.x / n, 1e-4f);
    EXPECT_NEAR(got.y, c.aim.y / n, 1e-4f);
    EXPECT_NEAR(got.z, c.aim.z / n, 1e-4f);
  }
}

// Past 25 units of sight the owner leads the target from its own position (its aim point); nearer,
// the lead is taken from the muzzle. Both take the owner's velocity.
namespace {
uint32_t g_sight = 0;
uint32_t sight_distance(uint32_t, uint32_t, uint32_t, uint32_t) { return g_sight; }
}  // namespace

TEST_F(Weapons, AFarTargetIsLedFromTheOwnerANearOneFromTheMuzzle) {
  guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);  // the lead solve's constant, which the fixture leaves out
  GuestStackFrame f;
  const uint32_t rotation = f.alloc(36), origin = f.alloc(12), out = f.alloc(12), want = f.alloc(12);
  for (int i = 0; i < 3; ++i) guest_write<float>(rotation + 16 * i, 1.0f);
  guest_write(origin, Vec3{1.5f, 2, -0.5f});  // the muzzle, off the owner and the origin on every axis
  const uint32_t owner = resolve_handle(entity_);
  guest_write(owner + offsetof(EntityBase, position), Vec3{4, 0, -6});
  guest_write(owner + offsetof(EntityBase, velocity), Vec3{0, 0, 3});
  guest_ref<EntityBase>(owner).flags |= ENTITY_FLAG_PLAYER;  // a player's aim point has no scatter
  const uint32_t target = create(ENTITY_GROUP, 3);
  const uint32_t tb = resolve_handle(target);
  guest_write(tb + offsetof(EntityBase, position), Vec3{2, 1, 40});
  guest_write(tb + offsetof(EntityBase, reference_point), Vec3{2, 1, 40});
  guest_write(tb + offsetof(EntityBase, velocity), Vec3{30, 0, 0});
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.line_of_sight_cached_distance;
  calls.line_of_sight_cached_distance = &sight_distance;
  std::vector<float> seen_x;
  for (const auto& [sight, from_owner] : {std::pair{0u, false}, {25u, false}, {26u, true}}) {
    SCOPED_TRACE(sight);
    g_sight = sight;
    intercept_point(from_owner ? owner + offsetof(EntityBase, position) : origin,
                    owner + offsetof(EntityBase, velocity), tb, 100.0f, want);
    Vec3 d = guest_read<Vec3>(want);
    d.x -= 1.5f, d.y -= 2, d.z += 0.5f;
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_EQ(weapon_aim_direction(resolve_handle(weapon_), target, rotation, origin, 80.0f, 1.0f, out), 1u);
    const Vec3 got = guest_read<Vec3>(out);
    EXPECT_NEAR(got.x, d.x / n, 1e-5f);
    EXPECT_NEAR(got.y, d.y / n, 1e-5f);
    EXPECT_NEAR(got.z, d.z / n, 1e-5f);
    seen_x.push_back(got.x);
  }
  EXPECT_GT(std::abs(seen_x[2] - seen_x[1]), 1e-3f);  // the two leads differ
  calls.line_of_sight_cached_distance = saved;
  // A weapon whose owner has gone leads from the muzzle at rest, whatever the low guest words hold.
  std::array<uint8_t, 16> low{};
  std::memcpy(low.data(), g2h(0), low.size());
  std::memset(g2h(0), 0x41, low.size());
  guest_write<uint32_t>(resolve_handle(weapon_) + weapon_field::OWNER, 0);
  intercept_point(origin, 0, tb, 100.0f, want);
  Vec3 d = guest_read<Vec3>(want);
  d.x -= 1.5f, d.y -= 2, d.z += 0.5f;
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  EXPECT_EQ(weapon_aim_direction(resolve_handle(weapon_), target, rotation, origin, 80.0f, 1.0f, out), 1u);
  const Vec3 got = guest_read<Vec3>(out);
  std::memcpy(g2h(0), low.data(), low.size());
  EXPECT_NEAR(got.x, d.x / n, 1e-5f);
  EXPECT_NEAR(got.y, d.y / n, 1e-5f);
  EXPECT_NEAR(got.z, d.z / n, 1e-5f);
}
