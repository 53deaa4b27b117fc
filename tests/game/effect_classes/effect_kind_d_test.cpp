// The brief part flashes (kind D): a class takes at most five parts of its list as hidden
// prototypes, and an object shows its own copies attached at the parent of its node for the
// class's display time, then hides and detaches them and is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/resources/group_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint32_t SLOT = 41;

class EffectKindD : public effect_test::PartListTest {
 protected:
  std::vector<uint32_t> part_list(int32_t n, int32_t empty = -1) {
    return PartListTest::part_list("spawnfx41_parts", n, empty);
  }
  const KindDClassData& data() { return guest_ref<KindDClassData>(spawnfx_class_data(SLOT)); }
};

TEST_F(EffectKindD, AFlashShowsItsOwnPartsOnTheNodesParentForItsDisplayTime) {
  const std::vector<uint32_t> list = part_list(7);
  acquire_class(4, SLOT);
  ASSERT_EQ(data().part_count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(data().parts[i], list[static_cast<size_t>(i)]);
    EXPECT_EQ(scene_instance_get_flags(data().parts[i]), 0x16u);
  }
  guest_write<int32_t>(data().lifetime, 150);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  const uint32_t flash = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  const uint32_t body = resolve_handle(flash);
  ASSERT_NE(body, 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, 0, flash, 1), 0u);  // a message it does not handle
  const KindDInstance copies = guest_read<KindDInstance>(body);
  for (int i = 0; i < 5; ++i) {
    const uint32_t part = copies.parts[i];
    ASSERT_NE(part, 0u);
    EXPECT_NE(part, data().parts[i]);  // the object's own copy
    const SceneInstance& s = head(part);
    EXPECT_EQ(s.flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(s.parent, rig_);
    EXPECT_EQ(s.attach_point, 0);  // the parent of node 1
    EXPECT_EQ(s.position.y, 5.0f);
  }
  tick(149);
  EXPECT_NE(resolve_handle(flash), 0u);
  tick(1);
  EXPECT_EQ(resolve_handle(flash), 0u);
  for (int i = 0; i < 5; ++i) {
    const SceneInstance& s = head(copies.parts[i]);
    EXPECT_NE(s.flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(s.parent, 0u);
  }
  // The next flash in the same slot (free after the next update) reuses the copies.
  tick(1);
  const uint32_t again = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  EXPECT_EQ(handle_index(again), handle_index(flash));
  EXPECT_EQ(guest_read<KindDInstance>(resolve_handle(again)).parts[0], copies.parts[0]);
}

// A flash of a full list shows its five parts and nothing past them, also in a slot whose next
// slot holds a live flash (the word after the body is that flash's handle): the flash log line
// of the reused slot counts five parts.
TEST_F(EffectKindD, AFlashShowsNoMoreThanItsFiveParts) {
  part_list(5);
  acquire_class(4, SLOT);
  ASSERT_EQ(data().part_count, 5);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  LogCapture log;
  const uint32_t first = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  const uint32_t second = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  ASSERT_EQ(handle_index(second), handle_index(first) + 1);
  destroy_object(first);
  tick(1);
  // The fourth flash line is written (the first, then every power of two): the reused slot's.
  const uint32_t reused = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  ASSERT_EQ(handle_index(reused), handle_index(first));
  int lines = 0;
  for (const std::string& l : log.lines()) {
    if (l.find("a flash of effect class") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(l.find("shows 5 parts"), std::string::npos) << l;
  }
  EXPECT_EQ(lines, 3);
  // Making the copies took the five prototypes and no word past them for a sixth.
  EXPECT_FALSE(log.contains("instantiate_resource"));
}

// A list entry that names no part leaves its prototype empty and every flash's copy of it too;
// the parts around it are copied.
TEST_F(EffectKindD, AnEntryWithoutAPartHasNoCopy) {
  const std::vector<uint32_t> list = part_list(5, 2);
  acquire_class(4, SLOT);
  ASSERT_EQ(data().part_count, 5);
  EXPECT_EQ(data().parts[2], 0u);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  for (int flash = 0; flash < 2; ++flash) {
    const KindDInstance body = guest_read<KindDInstance>(resolve_handle(spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0)));
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      if (i == 2) {
        EXPECT_EQ(body.parts[i], 0u);
        continue;
      }
      EXPECT_NE(body.parts[i], 0u);
      EXPECT_NE(body.parts[i], list[static_cast<size_t>(i)]);
    }
  }
}

// Every part-flash class (slots 39-51) loads its own list's parts.
TEST_F(EffectKindD, EveryFlashClassLoadsItsOwnParts) {
  for (uint32_t slot = 39; slot <= 51; ++slot) {
    SCOPED_TRACE(slot);
    char name[32];
    std::snprintf(name, sizeof name, "spawnfx%02u_parts", slot);
    const std::vector<uint32_t> parts = PartListTest::part_list(name, 2);
    acquire_class(4, slot);
    const KindDClassData& d = guest_ref<KindDClassData>(spawnfx_class_data(slot));
    ASSERT_EQ(d.part_count, 2);
    EXPECT_EQ(d.parts[0], parts[0]);
    EXPECT_EQ(d.parts[1], parts[1]);
  }
}

// A flash class whose part list is missing loads no parts (a stale count would have its flashes
// read part words that were never written), and a flash of it shows nothing and still ends.
TEST_F(EffectKindD, AClassWithoutItsPartListLoadsNoParts) {
  acquire_class(4, SLOT);
  EXPECT_EQ(data().part_count, 0);
  guest_write<int32_t>(data().lifetime, 20);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  const uint32_t flash = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  ASSERT_NE(resolve_handle(flash), 0u);
  EXPECT_EQ(guest_read<KindDInstance>(resolve_handle(flash)).parts[0], 0u);
  tick(20);
  EXPECT_EQ(resolve_handle(flash), 0u);
}

// A flash's mesh part starts its animation anew when shown: its first material's animation
// restarts at the show's clock (frame choice 0, the held bit cleared); the second material's
// animation runs on as the prototype left it.
TEST_F(EffectKindD, AFlashRestartsItsMeshPartsFirstMaterialAnimation) {
  register_type_7();
  const uint32_t mesh = alloc_resource_slot(MESH_INSTANCE_TYPE);
  mesh_instance_set_mesh(mesh, models_.mesh("flash_mesh", 2, 2));
  mesh_instance_set_part_material(mesh, 0, models_.material("flash_a"));
  mesh_instance_set_part_material(mesh, 1, models_.material("flash_b"));
  for (MaterialRef& m : guest_ref<MeshInstance>(resource_record(mesh)).parts) m.flags = 0x3, m.frame_select = 6;
  part_list_of("spawnfx41_parts", {mesh, box_model({{-1, -1, -1}, {1, 1, 1}})});
  acquire_class(4, SLOT);
  ASSERT_EQ(data().parts[0], mesh);
  game_clock_ms() = 4321;
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  const uint32_t flash = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
  const uint32_t copy = guest_read<KindDInstance>(resolve_handle(flash)).parts[0];
  ASSERT_EQ(copy >> 16, MESH_INSTANCE_TYPE);
  const MeshInstance& m = guest_ref<MeshInstance>(resource_record(copy));
  EXPECT_EQ(m.parts[0].anim_start, 4321u);
  EXPECT_EQ(m.parts[0].flags, 0x1u);
  EXPECT_EQ(m.parts[0].frame_select, 0u);
  EXPECT_EQ(m.parts[1].flags, 0x3u);
  EXPECT_EQ(m.parts[1].frame_select, 6u);
}

// A flash whose class data could not be allocated (the memory ran out) shows nothing and ends at
// the next update: its display time is none, not a word read from the low page, and the class's
// load, with no data to fill, stores nothing there either.
TEST_F(EffectKindD, AFlashWithoutClassDataShowsNothingAndEndsAtTheNextUpdate) {
  part_list(2);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{4, 5, 6});
  fill_low_guest_page();
  uint32_t flash = 0;
  {
    LogCapture log;
    // The spawn's second heap allocation is the class data the class's load asks for, its third
    // the retry the slot's construct makes: both fail.
    FailingGuestAllocation no_memory(2, FailingGuestAllocation::Kind::Heap, 2);
    flash = spawn_with_params(SLOT, rig_, 1, 0, at, 0, 0);
    EXPECT_TRUE(log.contains("no memory for the class data of effect class 41"));
    EXPECT_EQ(no_memory.failed(), 2u);
  }
  EXPECT_TRUE(low_guest_page_kept());
  const uint32_t body = resolve_handle(flash);
  ASSERT_NE(body, 0u);
  EXPECT_EQ(guest_read<KindDInstance>(body).class_data, 0u);
  EXPECT_EQ(guest_read<KindDInstance>(body).parts[0], 0u);
  EXPECT_EQ(guest_read<InstanceHeader>(body - INSTANCE_HEADER_SIZE).timer_ms, 0);
  tick(1);
  EXPECT_EQ(resolve_handle(flash), 0u);
}

}  // namespace
