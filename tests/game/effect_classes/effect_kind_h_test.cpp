// The sound emitters (kind H: a voice played once, or continuing and following its parent) and
// the attached part set of slot 84.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"

namespace {

constexpr uint32_t EMITTER = 86;

class EffectKindH : public effect_test::PartListTest {
 protected:
  void SetUp() override {
    PartListTest::SetUp();
    register_sound_set_type();
    register_type_26();
  }
  uint32_t emit(uint32_t parent, int32_t node, float value, Vec3 at = {7, 8, 9}) {
    GuestStackFrame f;
    const uint32_t position = f.alloc(12);
    guest_write(position, at);
    return spawn_with_params(EMITTER, parent, node, std::bit_cast<uint32_t>(value), position, 0, 0);
  }
  KindHBody& h(uint32_t object) { return guest_ref<KindHBody>(resolve_handle(object)); }
  const ResourceHandleList& voices() { return guest_ref<ResourceHandleList>(spawnfx_class_data(EMITTER)); }
  const SoundSet& sound(uint32_t set) { return guest_ref<SoundSet>(resource_record(set)); }
  uint32_t tick_of(uint32_t object) {
    return guest_read<InstanceHeader>(resolve_handle(object) - INSTANCE_HEADER_SIZE).tick;
  }
};

// A value of 0 (the energy floor's) plays the next voice once and the object is gone at once;
// any other value keeps the voice, and without a parent it neither moves nor ticks. The ten
// voices go in turn: the eleventh continuing object has the first one's voice.
TEST_F(EffectKindH, OneShotsEndAtOnceAndContinuingObjectsTakeTheTenVoicesInTurn) {
  const uint32_t once = emit(0, -1, 0.0f);
  EXPECT_EQ(resolve_handle(once), 0u);
  ASSERT_EQ(voices().count, 10);
  EXPECT_EQ(voices().cursor, 1);
  std::vector<uint32_t> held;
  for (int i = 0; i < 11; ++i) {
    const uint32_t o = emit(0, -1, 1.0f, {static_cast<float>(i), 0, 0});
    ASSERT_NE(resolve_handle(o), 0u);
    EXPECT_EQ(tick_of(o), 0u);
    held.push_back(h(o).voice);
    EXPECT_EQ(held.back(), voices().handles[(i + 1) % 10]);
    if (i == 0) {
      EXPECT_EQ(send_message_word(MSG_LINK, 0, o, 1), 0u);  // a message it does not handle
    }
  }
  EXPECT_EQ(held[10], held[0]);
}

// A class whose voice list is empty (its class data never filled) ends every object inside its
// creation, continuing or not, and plays nothing.
TEST_F(EffectKindH, AnEmptyVoiceListEndsTheObjectAtOnce) {
  acquire_class(4, EMITTER);
  ResourceHandleList& list = guest_ref<ResourceHandleList>(spawnfx_class_data(EMITTER));
  const int32_t count = list.count;
  list.count = 0;
  EXPECT_EQ(resolve_handle(emit(0, -1, 1.0f)), 0u);
  EXPECT_EQ(resolve_handle(emit(rig_, 1, 2.0f)), 0u);
  EXPECT_EQ(list.cursor, 0);
  list.count = count;
  const uint32_t o = emit(0, -1, 1.0f);  // the same class with its voices keeps its object
  EXPECT_NE(resolve_handle(o), 0u);
  EXPECT_EQ(list.cursor, 1);
  list.count = 1;  // a list of a single voice is no empty list: its object keeps that voice
  const uint32_t single = emit(0, -1, 1.0f);
  ASSERT_NE(resolve_handle(single), 0u);
  EXPECT_EQ(h(single).voice, list.handles[0]);
  list.count = count;
}

// On a node the anchor takes the node's place and orientation, attached at the node's parent, and
// the voice follows when (and only when) the parent moves; destroyed, the voice stops and the
// anchor lets go.
TEST_F(EffectKindH, AContinuingVoiceFollowsItsParentsNodeUntilDestroyed) {
  acquire_class(4, EMITTER);
  for (int i = 0; i < voices().count; ++i)  // the test's voices have no sound: mark them positional
    guest_ref<SoundSet>(resource_record(voices().handles[i])).flags |= SOUND_SET_POSITIONAL;
  const uint32_t o = emit(rig_, 1, 2.5f);
  const KindHBody b = h(o);
  const SceneInstance& anchor = head(b.anchor);
  EXPECT_EQ(anchor.parent, rig_);
  EXPECT_EQ(anchor.attach_point, 0);  // node 1's parent
  EXPECT_EQ(anchor.position.x, 1.0f);
  for (int r = 0; r < 3; ++r)  // the node's orientation (the rig's is unturned), not its position
    for (int c = 0; c < 3; ++c) EXPECT_EQ(anchor.rotation.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
  EXPECT_EQ(anchor.user_word, o);
  EXPECT_EQ(anchor.category_mask, 8u);
  EXPECT_NE(anchor.flags & 0x4, 0u);
  EXPECT_NE(tick_of(o), 0u);
  guest_ref<SoundSet>(resource_record(b.voice)).position[2] = -3.0f;
  game_clock_ms() = game_clock_ms() + 33;
  update_all_objects();  // the parent stands still: the voice is not moved
  EXPECT_EQ(sound(b.voice).position[2], -3.0f);

  scene_instance_set_transform(b.anchor, anchor.rotation, Vec3{1, 10, 20});  // carried by its parent
  game_clock_ms() = game_clock_ms() + 33;
  update_all_objects();
  EXPECT_EQ(sound(b.voice).position[2], 20.0f);
  EXPECT_EQ(h(o).last_position.z, 20.0f);

  destroy_object(o);
  EXPECT_EQ(resolve_handle(o), 0u);
  EXPECT_EQ(anchor.parent, 0u);

  // On the whole parent (node -1) the anchor takes the parent's placement, attached at 0.
  const uint32_t whole = emit(rig_, -1, 2.5f);
  const SceneInstance& on_whole = head(h(whole).anchor);
  EXPECT_EQ(on_whole.parent, rig_);
  EXPECT_EQ(on_whole.attach_point, 0);
}

TEST_F(EffectKindH, SlotEightyFourKeepsItsPartsOnTheNodeUntilDestroyed) {
  const std::vector<uint32_t> list = part_list("spawnfx84_parts", 2);
  acquire_class(4, 84);
  for (uint32_t t : list) EXPECT_EQ(scene_instance_get_flags(t), 0x10016u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(4, 84)).handler, spawnfx84_handle_message_routine_word());
  GuestStackFrame f;
  const uint32_t fx = spawn_with_params(84, rig_, 1, 0, 0, 0, 0);
  const PartListBody b = guest_ref<PartListBody>(resolve_handle(fx));
  ASSERT_EQ(b.part_count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(b.parts[i], list[static_cast<size_t>(i)]);
    EXPECT_EQ(head(b.parts[i]).parent, rig_);
    EXPECT_EQ(head(b.parts[i]).flags & SCENE_NOT_DRAWN, 0u);
  }
  game_clock_ms() = game_clock_ms() + 60000;
  update_all_objects();
  ASSERT_NE(resolve_handle(fx), 0u);  // no timer of its own
  destroy_object(fx);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(head(b.parts[i]).parent, 0u);
    EXPECT_NE(head(b.parts[i]).flags & SCENE_NOT_DRAWN, 0u);
  }
}

}  // namespace
