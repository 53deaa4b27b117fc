// The explosions (kind G): an explosion throws its class's fragments, spawns its blast at its own
// placement with none of its record's other fields, plays one voice of one of its two sound lists
// and is gone before its creation returns.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"

namespace {

class EffectKindG : public entity_test::EntityTest {
 protected:
  // The explosions' orientation: a quarter turn about z.
  static constexpr Mat3 TURNED{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  void SetUp() override {
    EntityTest::SetUp();
    register_effect_type();
    register_sound_set_type();
    register_typelist_classes();
    // The fragments' effect, which every fragment copies.
    const uint32_t effect = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(effect, models_.text("spawnfx06"));
    effect_set_point_count(effect, 8);
    guest_ref<EffectInstance>(effect_of(effect)).emit_duration_ms = 500;
    for (uint32_t blast : {60u, 62u}) add_effect_class(blast);  // the blasts, recorded
  }
  const KindGClassData& data(uint32_t slot) { return guest_ref<KindGClassData>(spawnfx_class_data(slot)); }
  int32_t acquired(uint32_t cls) { return guest_ref<ClassDescriptor>(class_descriptor_of(4, cls)).acquire_count; }
  uint32_t fragments() {
    uint32_t n = 0;
    for_each_live_instance(4, 6, [&](uint32_t) { ++n; });
    return n;
  }
  uint32_t explode(uint32_t slot, Vec3 at) {
    GuestStackFrame f;
    const uint32_t position = f.alloc(12), bounds = f.alloc(24);
    guest_write(position, at);
    guest_write(bounds, Vec3{-1, -1, -1});
    guest_write(bounds + 12, Vec3{1, 1, 1});
    const uint32_t orientation = f.alloc(sizeof(Mat3));
    guest_write(orientation, TURNED);
    return spawn_with_params(slot, 0x00070001, 3, std::bit_cast<uint32_t>(9.0f), position, orientation, bounds);
  }
};

// Slot 3 throws eight fragments and spawns one blast of class 62 at (2, 3, 4), turned as the
// explosion is, with value 0, no parent, node -1 and the empty box, although its own record carried
// a parent, node, value and box; slot 1 throws four and spawns class 60; each explosion plays one
// voice and is gone.
TEST_F(EffectKindG, AnExplosionThrowsItsFragmentsSpawnsItsBlastAndIsGone) {
  struct Case {
    uint32_t slot, blast, fragments;
  };
  for (const Case c : {Case{3, 62, 8}, Case{1, 60, 4}}) {
    SCOPED_TRACE(c.slot);
    acquire_class(4, c.slot);
    entity_test::g_spawned.clear();
    const uint32_t before = fragments();
    const int32_t cursors = data(c.slot).sounds_a.cursor + data(c.slot).sounds_b.cursor;
    EXPECT_EQ(data(c.slot).sounds_a.count, 4);
    EXPECT_EQ(data(c.slot).sounds_b.count, 4);
    const uint32_t fx = explode(c.slot, {2, 3, 4});
    EXPECT_EQ(resolve_handle(fx), 0u);
    EXPECT_EQ(fragments() - before, c.fragments);
    ASSERT_EQ(entity_test::g_spawned.size(), 1u);
    const entity_test::SpawnedEffect& b = entity_test::g_spawned[0];
    EXPECT_EQ(b.cls, c.blast);
    EXPECT_EQ(b.record.position.z, 4.0f);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.record.orientation.m[r][k], TURNED.m[r][k]);  // the explosion's own
    EXPECT_EQ(b.record.magnitude, 0.0f);
    EXPECT_EQ(b.record.parent_model, 0u);
    EXPECT_EQ(b.record.parent_node, -1);
    EXPECT_GT(b.record.box_min.x, b.record.box_max.x);  // the empty box
    EXPECT_EQ(data(c.slot).sounds_a.cursor + data(c.slot).sounds_b.cursor, cursors + 1);
  }
}

// The voice comes from the first list when a draw falls below the choice value, else from the
// second (a draw equal to the value included).
TEST_F(EffectKindG, TheDrawAgainstTheChoiceValuePicksTheSoundList) {
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);  // draws in [0, 1)
  acquire_class(4, 3);
  struct Case {
    float choice;
    int32_t first, second;
  } cases[] = {{1.0f, 1, 0}, {0.0f, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    ScopedChosenValue<float> choice(effect_k::SOUND_CHOICE, c.choice);
    const int32_t a = data(3).sounds_a.cursor, b = data(3).sounds_b.cursor;
    explode(3, {2, 3, 4});
    EXPECT_EQ(data(3).sounds_a.cursor - a, c.first);
    EXPECT_EQ(data(3).sounds_b.cursor - b, c.second);
  }
  // A draw equal to the choice value is not below it: the second list. The explosion's last draw
  // is the choice's; a start is sought whose choice draw a float holds exactly, to serve as the value.
  const uint32_t before = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  explode(3, {2, 3, 4});
  const uint32_t draws = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - before;
  ASSERT_GT(draws, 0u);
  uint32_t start = before + draws;
  float tie = 0.0f;
  for (;; ++start) {
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, start + draws - 1);
    const F87 d = random_float();
    if (F87(d.to_float()) == d && d > F87(0.0f)) {
      tie = d.to_float();
      break;
    }
  }
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, start);
  ScopedChosenValue<float> choice(effect_k::SOUND_CHOICE, tie);
  const int32_t a = data(3).sounds_a.cursor, b = data(3).sounds_b.cursor;
  explode(3, {2, 3, 4});
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), start + draws);
  EXPECT_EQ(data(3).sounds_a.cursor - a, 0);
  EXPECT_EQ(data(3).sounds_b.cursor - b, 1);
}

// Class load acquires the fragment and the blast class and unload releases both with the two
// sound lists.
// Each of the five explosion classes has its own row: four voices a list, heard between the near
// and far distances of the game's data.
TEST_F(EffectKindG, EachExplosionClassHasItsOwnSoundDistances) {
  const struct {
    uint32_t slot;
    float near, far;
  } rows[] = {{0, 300, 2000}, {1, 400, 2500}, {2, 500, 3000}, {3, 600, 3500}, {4, 300, 2000}};
  for (const auto& w : rows) {
    SCOPED_TRACE(w.slot);
    const EffectClassRow* r = effect_row(w.slot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->slot, w.slot);
    EXPECT_EQ(r->kind, EffectKind::G);
    EXPECT_EQ(r->voices, 4);
    EXPECT_EQ(r->sound_near, w.near);
    EXPECT_EQ(r->sound_far, w.far);
  }
}

TEST_F(EffectKindG, TheClassHoldsItsFragmentAndBlastClassesAndItsVoices) {
  acquire_class(4, 0);
  EXPECT_EQ(data(0).blast_class, 59u);
  EXPECT_EQ(data(0).fragment_count, 2);
  EXPECT_EQ(acquired(6), 1);
  EXPECT_EQ(acquired(59), 1);
  const uint32_t voice = data(0).sounds_b.handles[3];
  EXPECT_NE(voice, 0u);
  release_class(4, 0);
  EXPECT_EQ(acquired(6), 0);
  EXPECT_EQ(acquired(59), 0);
  EXPECT_EQ(resource_record(voice), 0u);
}

// An explosion told to start without its creation record (MSG_INIT with no data, to an object
// made without one and bound to its class) has nothing to place itself by: it throws no fragment,
// spawns no blast, plays no voice and is gone all the same.
TEST_F(EffectKindG, AnExplosionStartedWithoutItsRecordDoesNothingAndIsGone) {
  acquire_class(4, 3);
  entity_test::g_spawned.clear();
  const uint32_t before = fragments();
  const int32_t cursors = data(3).sounds_a.cursor + data(3).sounds_b.cursor;
  const uint32_t fx = create_object(4, 3, 0, 0);  // no data: no message yet
  ASSERT_NE(resolve_handle(fx), 0u);
  send_message(MSG_CONSTRUCT, 0, fx, 0, 0);
  ASSERT_NE(guest_read<KindGInstance>(resolve_handle(fx)).class_data, 0u);
  send_message(MSG_INIT, 0, fx, 0, 0);
  EXPECT_EQ(resolve_handle(fx), 0u);
  EXPECT_EQ(fragments(), before);
  EXPECT_TRUE(entity_test::g_spawned.empty());
  EXPECT_EQ(data(3).sounds_a.cursor + data(3).sounds_b.cursor, cursors);
}

}  // namespace
