// Weapons end to end: a level stream made by the level builder holds a shooter and a target; loaded
// through the object framework's record reader they are set up from their init records, and the
// real frame loop then ticks them, the weapons and the particle systems. The shooter mounts a
// kind-A weapon (two muzzle nodes, one barrel each) and a kind-E particle gun, both drawing on its
// energy; one fire request each starts a kind-A burst and a kind-E bolt that fly to the target,
// damage it and throw their kind-C impact bursts, with the muzzle flash of the request (kind C),
// the muzzle effects of the shots (kind D) and one voice of each class's sound list per shot in
// turn, which the frame's 3-D sound pass starts on the emulated audio processor. A launcher's salvo creates its projectile entity (a test entity stands in for it), and an
// explosion at the target (where that projectile would end) throws its fragments. A players'
// entity from the level carries the mount set of the mode it is switched to.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "game/effect_classes/effect_classes.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/system_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_instances.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "game/object_framework/entity_class_block.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace weapon_test;
using entity_test::test_body;

constexpr uint32_t SHOOTER = 10, TARGET = 11;  // entity class slots
constexpr uint32_t GUN_A = 15, GUN_E = 0, LAUNCHER = 5;  // weapon class slots
constexpr uint32_t PROJECTILE = 70;  // the class slot 5 launches (a test entity in its place)
constexpr uint32_t EXPLOSION = 3;    // effect slot: eight fragments and a blast of class 62

uint64_t g_reads = 0;
uint64_t stepping_counter() {
  return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
std::function<bool(int)> g_script;
int g_frame = 0;
// The gameplay step: the objects' update, then the timed resources (the particle systems fly).
void weapons_level_update() {
  update_all_objects();
  update_timed_resources();
}
void weapons_level_frame() {
  update_3d_sound();  // as the gameplay frame does: the positional sounds played since start
  if (g_script(++g_frame)) quit_requested() = 1;
}
void weapons_level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(weapons_level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(weapons_level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(weapons_level_render, cdecl);

namespace {

class WeaponLevel : public WeaponSoundTest {
 protected:
  void SetUp() override {
    WeaponSoundTest::SetUp();
    for (uint32_t slot : {GUN_A, GUN_E}) put_weapon_sound(slot);
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&stepping_counter);
    init_system_services();
    g_reads = 0;
    g_frame = 0;
    register_effect_type();
    register_vxo_type();
    register_typelist_classes();  // the real effect classes in place of the recording ones
    for (uint32_t cls : {52u, 53u, 54u, 56u, 62u, 64u}) effect_for(cls);
    // The fragments' effect: each fragment lays its points for 300 ms, which live 300 ms.
    EffectInstance& fragments = guest_ref<EffectInstance>(effect_of(effect_for(6)));
    fragments.emit_duration_ms = 300;
    fragments.life_base_ms = 300;
    add_test_class(SHOOTER, {.make_model = [this] { return models_.model("gun"); }});
    add_test_class(PROJECTILE, {});
    add_class(PLAYER_GROUP, 0, 1024);
    add_test_class(TARGET, {.make_model = [this] {
                      const Box box{{-2, -2, -2}, {2, 2, 2}};
                      const uint32_t m = box_model(box);
                      head(m).query_box = head(m).draw_box = box;
                      instance_modify_flags(m, 0, 0x14);
                      scene_instance_set_category_mask(m, 0x8);
                      return m;
                    }});
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    WeaponSoundTest::TearDown();
  }
  // The effect a burst class loads: five points a burst, thrown straight ahead.
  uint32_t effect_for(uint32_t slot) {
    char name[32];
    std::snprintf(name, sizeof name, "spawnfx%02u", slot);
    const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(h, models_.text(name));
    effect_set_point_count(h, 64);
    EffectInstance& e = guest_ref<EffectInstance>(effect_of(h));
    e.emit_rate = 5.0f;
    e.speed_base = 2.0f;
    e.life_base_ms = 2000;
    return h;
  }
  static uint32_t live_points(uint32_t cls) {
    const uint32_t effect = guest_ref<KindCClassData>(spawnfx_class_data(cls)).effect;
    const uint32_t rec = effect_of(effect);
    return rec ? static_cast<uint32_t>(guest_ref<EffectInstance>(rec).live_count) : 0;
  }
  static uint32_t first_of(uint32_t cls) {
    const uint32_t d = class_descriptor_of(ENTITY_GROUP, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
  static int32_t cursor_of(uint32_t list) { return guest_read<ResourceHandleList>(list).cursor; }
  // The snd resource of a weapon class's shot sound (0 before the class loaded it).
  uint32_t shot_sound(uint32_t slot) {
    char name[32];
    std::snprintf(name, sizeof name, weapon_k::SOUND_NAME, slot);
    return find_resource_by_name(SOUND_PART_TYPE, models_.text(name), 0);
  }
};

TEST_F(WeaponLevel, AShooterFiresABurstAndABoltThatHitTheirTarget) {
  // The level: the shooter at the origin (side 1) whose record holds the target, 30 ahead at the
  // height of the shooter's muzzles.
  const level::Entry target = level::entity({.cls = TARGET, .position = {0, 10, 30}, .side = -1});
  const level::Entry shooter = level::entity({.cls = SHOOTER, .position = {0, 0, 0}, .owner = target, .side = 1});
  LevelStreamWriter w;
  level::write_entry(w, shooter);
  const uint32_t stream = make_memory_stream(w.bytes());
  load_object_record(stream);
  free_memory_stream(stream);
  const uint32_t s = first_of(SHOOTER), t = first_of(TARGET);
  ASSERT_NE(s, 0u);
  ASSERT_NE(t, 0u);
  const uint32_t gun = body(s).model;
  WeaponATuning& a = a_tuning(GUN_A);
  a.common.cost = 4.0f;
  a.common.damage = 6.0f;
  a.burst_count = 3, a.burst_jitter = 0, a.shot_interval_ms = 100, a.shot_jitter_ms = 0;
  WeaponETuning& e = guest_ref<WeaponETuning>(weapon_tuning(GUN_E));
  e.common.cost = 3.0f;
  e.common.damage = 9.0f;
  e.common.interval = 0;  // the level's clock starts at 0, as the bolt's last shot
  guest_ref<WeaponCommonTuning>(weapon_tuning(LAUNCHER)).interval = 0;

  struct Seen {
    uint32_t gun_a = 0, gun_e = 0;
    float primary_before = 0, secondary_before = 0, primary_after = 0, secondary_after = 0;
    uint32_t muzzle_d_live = 0;
    uint32_t explosion = 0, fragments_thrown = 0, fragments_laying = 0;
    int32_t voices_before = 0, voices_after = 0;
    std::set<std::pair<int, uint32_t>> plays_a, plays_e;  // (sound layer voice, its play serial)
    int most_listed = 0;
  } seen;
  constexpr int FRAMES = 45;
  g_script = [&](int frame) {
    // The voices the frame's 3-D sound pass started for each gun's shot sound.
    for (const uint32_t slot : {GUN_A, GUN_E}) {
      const uint32_t snd = shot_sound(slot);
      for (int i = 0; i < static_cast<int>(VOICE_COUNT); ++i) {
        const SoundVoice& v = sound_layer_state().voices[i];
        if (snd && v.sound == snd) (slot == GUN_A ? seen.plays_a : seen.plays_e).insert({i, v.serial});
      }
    }
    seen.most_listed = std::max(seen.most_listed, listed_voices());
    if (frame == 1) {
      const uint32_t sb = resolve_handle(s);
      seen.gun_a = spawn_group3_object(GUN_A, s, gun, 1, 2, guest_field(sb, &EntityBase::primary_supply));
      seen.gun_e = spawn_group3_object(GUN_E, s, gun, 2, -1, guest_field(sb, &EntityBase::secondary_supply));
      WeaponABody& b = a_body(seen.gun_a);
      weapon_a_default_layout(resolve_handle(seen.gun_a));
      b.fire_pattern = 1;  // a volley of the current node, the nodes in turn
      b.muzzle_count = 2;
      b.muzzle_nodes[0] = 1, b.muzzle_nodes[1] = 2;
      link_set_target(s, resolve_handle(s), t, 0);
      GuestStackFrame f;
      const uint32_t list = f.alloc(4);
      guest_write(list, t);
      seen.primary_before = body(s).primary_supply;
      seen.secondary_before = body(s).secondary_supply;
      weapon_fire_request(seen.gun_a, 1, 0, 1.0f, 1.0f, 1, list, 0, 0, fbits(1.0f));
      weapon_fire_request(seen.gun_e, 1, 0, 1.0f, 1.0f, 1, list, 0, 0, fbits(1.0f));
      // The shooter is a player's: its launcher's salvo is not held to the projectile budget.
      body(s).player_object = create(PLAYER_GROUP, 0);
      const uint32_t launcher =
          spawn_group3_object(LAUNCHER, s, gun, -1, -1, guest_field(resolve_handle(s), &EntityBase::full_drive_reserve));
      weapon_fire_request_limited(launcher, 2, 1, 0, 1.0f, 1.0f, 1, list);
      seen.primary_after = body(s).primary_supply;
      seen.secondary_after = body(s).secondary_supply;
    }
    if (frame == 4) seen.muzzle_d_live = guest_ref<ClassDescriptor>(class_descriptor_of(4, 41)).live_count;
    if (frame == 5) {
      acquire_class(4, EXPLOSION);
      const KindGClassData& g = guest_ref<KindGClassData>(spawnfx_class_data(EXPLOSION));
      seen.voices_before = g.sounds_a.cursor + g.sounds_b.cursor;
      GuestStackFrame f;
      const uint32_t at = f.alloc(12);
      guest_write(at, body(t).position);
      seen.explosion = spawn_with_params(EXPLOSION, 0, -1, 0, at, 0, 0);
      seen.voices_after = g.sounds_a.cursor + g.sounds_b.cursor;
      for_each_live_instance(4, 6, [&](uint32_t) { ++seen.fragments_thrown; });
    }
    if (frame == 12)
      for_each_live_instance(4, 6, [&](uint32_t fragment) {
        const uint32_t copy = effect_of(guest_ref<FragmentInstance>(resolve_handle(fragment)).effect_instance);
        if (copy && guest_ref<EffectInstance>(copy).live_count > 0) ++seen.fragments_laying;
      });
    return frame == FRAMES;
  };
  run_frame_loop(weapons_level_update_routine_word(), weapons_level_frame_routine_word(),
                 weapons_level_render_routine_word());
  ASSERT_EQ(g_frame, FRAMES);

  // The launcher's salvo made one projectile (one target, one launcher).
  EXPECT_NE(first_of(PROJECTILE), 0u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, PROJECTILE)).live_count, 1);
  // Each request cost its class's energy once.
  EXPECT_EQ(seen.primary_before - seen.primary_after, 4.0f);
  EXPECT_EQ(seen.secondary_before - seen.secondary_after, 3.0f);
  // The kind-A request's muzzle flash (class 64 at its flash node) burst; the three shots' muzzle
  // effects (kind D, class 41) showed and had ended by the end of the run.
  EXPECT_EQ(live_points(64), 5u);
  EXPECT_GT(seen.muzzle_d_live, 0u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(4, 41)).live_count, 0);
  // Three kind-A projectiles and the kind-E bolt (the faster, first to arrive) hit the target:
  // four damage messages from the shooter, the last one a kind-A hit with its class's damage.
  const entity_test::TestEntityBody& tb = test_body(t);
  EXPECT_EQ(tb.damage_messages, 4u);
  EXPECT_EQ(tb.last_payload.attacker, s);
  EXPECT_EQ(tb.last_payload.flags, 0u);
  EXPECT_EQ(tb.last_payload.amount, 6.0f);
  // Each hit threw its class's impact burst: kind A's class 53 three, kind E's class 52 one.
  EXPECT_EQ(live_points(53), 15u);
  EXPECT_EQ(live_points(52), 5u);
  // Each shot was heard: the 3-D sound pass started a voice of the processor for each of the
  // burst's three shots and for the bolt.
  EXPECT_EQ(seen.plays_a.size(), 3u);
  EXPECT_EQ(seen.plays_e.size(), 1u);
  EXPECT_GT(seen.most_listed, 0);
  // One voice of each weapon class per shot, and of each impact class per burst, in turn.
  EXPECT_EQ(cursor_of(weapon_class_data(GUN_A) + offsetof(WeaponAClassData, sounds)), 3);
  EXPECT_EQ(cursor_of(weapon_class_data(GUN_E) + offsetof(WeaponEClassData, sounds)), 1);
  EXPECT_EQ(cursor_of(spawnfx_class_data(53) + offsetof(KindCClassData, sounds)), 3);
  // The explosion was gone as its creation returned, having thrown its eight fragments, burst its
  // blast (class 62) and played one voice; the fragments laid their points into their copies while
  // they flew and were gone once those points' life was over.
  EXPECT_EQ(resolve_handle(seen.explosion), 0u);
  EXPECT_EQ(seen.fragments_thrown, 8u);
  EXPECT_EQ(seen.fragments_laying, 8u);
  EXPECT_EQ(live_points(62), 5u);
  EXPECT_EQ(seen.voices_after, seen.voices_before + 1);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(4, 6)).live_count, 0);
}

// A players' entity (family A, class 28) read from the level switches modes while the frame loop
// runs: mode 1 fixes slot 12's five pieces on its named nodes, drawn and hit as the entity; mode 2
// throws them off as debris, gone 2000 ms on, and fixes slot 13's fifteen; mode 0 leaves it without
// a mount, its last pieces thrown off the same way.
TEST_F(WeaponLevel, ThePlayersEntityCarriesEachModesMountPieces) {
  constexpr uint32_t PLAYERS = 28;
  mount_models();
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  entity_slot28_register(registry);
  install_class_registry(ENTITY_GROUP, registry);
  const Vec3 at{5, 0, -3};
  LevelStreamWriter w;
  level::write_entry(w, level::entity({.cls = PLAYERS, .position = at, .side = 1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  load_object_record(stream);
  free_memory_stream(stream);
  const uint32_t e = first_of(PLAYERS);
  ASSERT_NE(e, 0u);
  // The class's model names nothing in this package: the entity wears the mounts' owner model. Its
  // blocks' motion records (zero here) get a mass, so that it stands still instead of turning by 0/0.
  const uint32_t model = models_.model("mount_owner");
  scene_instance_set_transform(model, head(model).rotation, at);
  body(e).model = model;
  const uint32_t record = family_a_body(resolve_handle(e)).record;
  for (uint32_t mode = 0; mode < 3; ++mode)
    for (uint32_t set = 0; set < 4; ++set)
      if (const uint32_t params = guest_ref<EntityClassBlock>(record + family_a_block_offset(mode, set)).motion_params)
        guest_write<float>(params, 1.0f);

  auto mount_of = [&] { return family_a_body(resolve_handle(e)).weapon_mount; };
  auto set_of = [](uint32_t mount) -> WeaponMountBody& { return guest_ref<WeaponMountBody>(resolve_handle(mount)); };
  // Piece i of a set sits on its owner node: slot 12's at (0, 3, i + 1), slot 13's at (i + 1, 2, 0)
  // from the model's root, one unit up from the entity.
  auto piece_at = [&](uint32_t slot, int32_t i) {
    const float k = static_cast<float>(i + 1);
    return slot == 12 ? Vec3{at.x, at.y + 4, at.z + k} : Vec3{at.x + k, at.y + 3, at.z};
  };
  auto expect_worn = [&](uint32_t mount, uint32_t slot) {
    SCOPED_TRACE(slot);
    ASSERT_NE(mount, 0u);
    EXPECT_EQ(handle_class(mount), slot);
    const int32_t n = weapon_mount_piece_count(resolve_handle(mount));
    ASSERT_EQ(n, slot == 12 ? 5 : 15);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const SceneInstance& p = head(set_of(mount).pieces[i]);
      const Vec3 want = piece_at(slot, i);
      EXPECT_NEAR(p.position.x, want.x, 1e-4f);
      EXPECT_NEAR(p.position.y, want.y, 1e-4f);
      EXPECT_NEAR(p.position.z, want.z, 1e-4f);
      EXPECT_EQ(p.parent, model);
      EXPECT_EQ(p.user_word, e);
      EXPECT_EQ(p.flags & 0x14, 0u);  // drawn and hit
    }
  };
  // A thrown-off set: alive, its last piece detached, no longer the entity's and away from its node.
  auto expect_thrown = [&](uint32_t mount, uint32_t slot) {
    SCOPED_TRACE(slot);
    ASSERT_NE(resolve_handle(mount), 0u);
    const int32_t last = weapon_mount_piece_count(resolve_handle(mount)) - 1;
    const SceneInstance& p = head(set_of(mount).pieces[last]);
    EXPECT_EQ(p.parent, 0u);
    EXPECT_EQ(p.user_word, 0u);
    const Vec3 node = piece_at(slot, last);
    const float dx = p.position.x - node.x, dy = p.position.y - node.y, dz = p.position.z - node.z;
    EXPECT_GT(dx * dx + dy * dy + dz * dz, 1.0f);
  };
  uint32_t first = 0, second = 0;
  bool first_gone_before_third = false;
  // Frames are 33 ms: the second switch at 330 ms, the third at 3300 ms, the run ends at 6600 ms.
  constexpr int SECOND = 10, THIRD = 100, FRAMES = 200;
  g_script = [&](int frame) {
    if (frame == 1) family_a_set_mode(e, 1);
    if (frame == SECOND) {
      first = mount_of();
      expect_worn(first, 12);
      family_a_set_mode(e, 2);
      second = mount_of();
      expect_worn(second, 13);
    }
    if (frame == SECOND + 20) expect_thrown(first, 12);
    if (frame == THIRD) {
      first_gone_before_third = resolve_handle(first) == 0;
      expect_worn(mount_of(), 13);
      family_a_set_mode(e, 0);
      EXPECT_EQ(mount_of(), 0u);
    }
    if (frame == THIRD + 20) expect_thrown(second, 13);
    return frame == FRAMES;
  };
  run_frame_loop(weapons_level_update_routine_word(), weapons_level_frame_routine_word(),
                 weapons_level_render_routine_word());
  ASSERT_EQ(g_frame, FRAMES);
  EXPECT_TRUE(first_gone_before_third);
  EXPECT_EQ(resolve_handle(second), 0u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(WEAPON_GROUP, 12)).live_count, 0);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(WEAPON_GROUP, 13)).live_count, 0);
  EXPECT_EQ(family_a_body(resolve_handle(e)).base.mode, 0u);
}

}  // namespace
