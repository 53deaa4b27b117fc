// Mesh instances: the parts and boxes a mesh gives an instance, the copies instantiate makes and
// the references they hold, the accessors, the key frames each animation mode chooses, and, end
// to end, instances of a two-level mesh submitted by the scene walk and drawn through the frame
// loop (the near one its first level, the far one its second, a fading one blended) and an
// animated mesh drawn lit through its key-frame vertex program, each frame pinned by hash on the
// CPU rasteriser and, on Windows, drawn by the Direct3D 11 back end within a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/byte_stream.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/nv2a_methods.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/scene_objects/scene_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/pushed_draws.h"
#include "tests/support/resource_stand_ins.h"

namespace mesh_instance_test {
namespace {

MeshInstance& mi_(uint32_t h) { return guest_ref<MeshInstance>(resource_record(h)); }

class MeshInstances : public model_test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    register_type_7();
  }
  uint32_t instance_of(uint32_t mesh_handle, const std::vector<uint32_t>& materials) {
    const uint32_t h = alloc_resource_slot(MESH_INSTANCE_TYPE);
    mesh_instance_set_mesh(h, mesh_handle);
    for (size_t i = 0; i < materials.size(); ++i) mesh_instance_set_part_material(h, static_cast<int32_t>(i), materials[i]);
    return h;
  }
  int32_t refs(uint32_t h) { return resource_ref_count(h); }
};

TEST_F(MeshInstances, AMeshGivesAtMostEightPartsAndItsBoxesAndAMissingOneEmptiesThem) {
  const uint32_t big = mesh("big", 12, 24);
  mesh_of(big).bounds = {{-1, -2, -3}, {1, 2, 3}};
  mesh_of(big).second_bounds = {{-4, -5, -6}, {4, 5, 6}};
  const uint32_t a = material("a"), b = material("b");
  const uint32_t h = instance_of(big, {a, b});
  EXPECT_EQ(mi_(h).part_count, 8);
  EXPECT_EQ(mi_(h).head.draw_box.min[1], -2.0f);
  EXPECT_EQ(mi_(h).head.query_box.max[2], 6.0f);
  EXPECT_EQ(refs(a), 2);
  mesh_instance_set_part_material(h, 8, a);  // beyond the parts: nothing
  EXPECT_EQ(refs(a), 2);
  mesh_instance_set_mesh(h, 0);
  EXPECT_EQ(mi_(h).part_count, 0);
  EXPECT_EQ(mi_(h).parts[0].material, 0u);
  EXPECT_EQ(refs(a), 1) << "the part materials are released";
  EXPECT_EQ(refs(b), 1);
  EXPECT_GT(mi_(h).head.draw_box.min[0], mi_(h).head.draw_box.max[0]) << "empty boxes";
  EXPECT_EQ(mesh_instance_memory_size(h, resource_record(h), 1), 0u) << "no mesh: size 0";
  release_resource(h);
}

// A mesh instance record of the version given: placement, the two flag words, the mesh by name
// (none when empty), the part materials by name (none when empty), and the trailing words of the
// older versions.
// `inline_parts` more part records follow in full, each a material record of a name no resource
// has (a few words of payload).
void write_mesh_instance(LevelStreamWriter& w, const std::string& name, uint32_t version, const std::string& mesh,
                         const std::vector<std::string>& materials, uint32_t head_flags = 0, int inline_parts = 0,
                         uint32_t inline_type = MTL_TYPE) {
  const size_t r = w.begin_record(MESH_INSTANCE_TYPE, name, version);
  for (float f : {1.0f, 2.0f, 3.0f}) w.f32(f);
  for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.f32(f);
  w.u32(MESH_FACE_CAMERA);
  w.u32(head_flags);  // the head's flags as the record has them (0: shown)
  if (mesh.empty())
    w.absent();
  else
    w.external(MSH_TYPE, mesh);
  w.u32(static_cast<uint32_t>(materials.size() + inline_parts));
  for (const std::string& m : materials) {
    if (m.empty()) w.absent();
    else w.external(MTL_TYPE, m);
  }
  for (int i = 0; i < inline_parts; ++i) {
    const size_t part = w.begin_record(inline_type, "unseen", 1);
    for (uint32_t word : {7u, 8u, 9u}) w.u32(word);
    w.end_record(part);
  }
  const int trailing = (version < 7) + 4 * (version < 5) + (version < 6) + (version == 8);
  for (int i = 0; i < trailing; ++i) w.u32(0xEEEEEEEEu);
  w.end_record(r);
}

// Two records of one package: a version-9 instance of a two-part mesh with a third, surplus
// material record (read, then let go), and a version-4 instance without a mesh and with the
// older versions' trailing words and its own flag 0x1, which the load keeps.
TEST_F(MeshInstances, PackageRecordsLoadOutOfTheTreesAndDropSurplusPartRecords) {
  register_pak_type();
  mesh("two", 2, 2);
  const uint32_t a = material("a"), b = material("b"), c = material("c");
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "props", 1);
  w.u32(2);
  write_mesh_instance(w, "first", 9, "two", {"a", "b", "c"});
  write_mesh_instance(w, "second", 4, "", {}, 0x1);
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "props", "pak"), w.data());
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("props"));
  ASSERT_NE(package, 0u);
  const Package& p = guest_ref<Package>(resource_payload(package));
  ASSERT_EQ(p.member_count, 2);
  const uint32_t first = guest_read<uint32_t>(p.members), second = guest_read<uint32_t>(p.members + 4);
  ASSERT_EQ(first >> 16, MESH_INSTANCE_TYPE);
  ASSERT_EQ(second >> 16, MESH_INSTANCE_TYPE);
  EXPECT_EQ(mi_(first).part_count, 2);
  EXPECT_EQ(mi_(first).parts[0].material, a);
  EXPECT_EQ(mi_(first).parts[1].material, b);
  EXPECT_EQ(mi_(first).flags, MESH_FACE_CAMERA);
  EXPECT_EQ(mi_(first).head.position.z, 3.0f);
  EXPECT_EQ(mi_(first).head.flags & MESH_SCENE_FLAGS, MESH_SCENE_FLAGS) << "kept out of both trees";
  EXPECT_EQ(mi_(first).head.draw_entry, 0u);
  EXPECT_EQ(refs(c), 1) << "the surplus record is let go";
  EXPECT_EQ(mi_(second).part_count, 0);
  EXPECT_EQ(mi_(second).head.flags & 0x2, 0x2u) << "no parts: no lights";
  EXPECT_EQ(mi_(second).head.flags & 0x1, 0x1u) << "the record's own flags are kept";
  EXPECT_EQ(mi_(first).head.flags & 0x1, 0u);
  release_resource(package);
}

// A record whose part records are of one word each (none), the smallest a part record can be,
// and end the file exactly: the count fits what is left, so the load reads them all and gives the
// instance its mesh and parts without damaging the stream.
TEST_F(MeshInstances, APartCountOfTheSmallestRecordsEndingTheFileIsRead) {
  mesh("two", 2, 2);
  LevelStreamWriter w;
  write_mesh_instance(w, "bare", 9, "two", std::vector<std::string>(40, ""));
  res_test::put_file("D:/bare", w.data());
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(stream, text("D:/bare")), 1u);
  const uint32_t h = load_resource(stream);
  EXPECT_FALSE(package_damaged(stream));
  EXPECT_EQ(stream_remaining(stream), 0u);
  stream_free_object_list(stream);
  stream_close(stream);
  crt_free(stream);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mi_(h).part_count, 2);
  EXPECT_EQ(mi_(h).flags, MESH_FACE_CAMERA);
  release_resource(h);
}

// Reading the record again into a one-part instance: the first part's record is read into the
// part's own material, and a part record past the instance's parts, written in full, is read as
// a new resource of its own type and let go; the re-read reads the whole record, damages nothing
// and leaves the instance and its material as they were.
TEST_F(MeshInstances, ARereadReadsAPartRecordPastTheInstancesPartsAsANewOne) {
  const uint32_t one = mesh("one", 1, 1);
  const uint32_t a = material("a");
  const uint32_t h = instance_of(one, {a});
  ASSERT_EQ(mi_(h).part_count, 1);
  const int32_t a_refs = refs(a), h_refs = refs(h);
  LevelStreamWriter w;
  write_mesh_instance(w, "again", 9, "one", {"a"}, 0, 2);
  EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
  EXPECT_EQ(mi_(h).mesh, one);
  EXPECT_EQ(mi_(h).parts[0].material, a);
  EXPECT_EQ(refs(a), a_refs);
  EXPECT_EQ(refs(h), h_refs);
  // Part records of one word each (none), the smallest a part record can be, end the record
  // exactly: the count fits, and the re-read reads them all.
  LevelStreamWriter bare;
  write_mesh_instance(bare, "again", 9, "one", {"", "", ""});
  EXPECT_EQ(res_test::reread_in_place(h, bare.data()), "");
  EXPECT_EQ(mi_(h).parts[0].material, a);
  release_resource(h);
}

// A part record of an instance's own part is read into that part's material: one written in full
// as a record of another type (a mesh) is refused as a misread of the part's material, which the
// instance keeps.
TEST_F(MeshInstances, ARereadReadsAnOwnPartsRecordIntoThePartsMaterial) {
  const uint32_t one = mesh("one", 1, 1);
  const uint32_t a = material("a");
  const uint32_t h = instance_of(one, {a});
  ASSERT_EQ(mi_(h).part_count, 1);
  LevelStreamWriter w;
  write_mesh_instance(w, "again", 9, "one", {}, 0, 1, MSH_TYPE);
  LogCapture log;
  res_test::reread_in_place(h, w.data());
  EXPECT_TRUE(log.contains("re-read into a resource of type"));
  EXPECT_EQ(mi_(h).parts[0].material, a);
  release_resource(h);
}

// Every record version from the oldest on, one after another in a package: each reads its own
// trailing words and no more, so every record after it still loads with its mesh and parts.
TEST_F(MeshInstances, EachRecordVersionReadsItsOwnTrailingWords) {
  register_pak_type();
  mesh("two", 2, 2);
  const uint32_t a = material("a"), b = material("b");
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "versions", 1);
  w.u32(MESH_RECORD_VERSION - MESH_RECORD_OLDEST + 1);
  for (uint32_t v = MESH_RECORD_OLDEST; v <= MESH_RECORD_VERSION; ++v)
    write_mesh_instance(w, "v" + std::to_string(v), v, "two", {"a", "b"});
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "versions", "pak"), w.data());
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("versions"));
  ASSERT_NE(package, 0u);
  const Package& p = guest_ref<Package>(resource_payload(package));
  ASSERT_EQ(p.member_count, static_cast<int32_t>(MESH_RECORD_VERSION - MESH_RECORD_OLDEST + 1));
  for (int32_t k = 0; k < p.member_count; ++k) {
    SCOPED_TRACE(MESH_RECORD_OLDEST + k);
    const uint32_t h = guest_read<uint32_t>(p.members + 4 * static_cast<uint32_t>(k));
    ASSERT_EQ(h >> 16, MESH_INSTANCE_TYPE);
    EXPECT_EQ(mi_(h).part_count, 2);
    EXPECT_EQ(mi_(h).parts[0].material, a);
    EXPECT_EQ(mi_(h).parts[1].material, b);
    EXPECT_EQ(mi_(h).flags, MESH_FACE_CAMERA);
  }
  release_resource(package);
}

TEST_F(MeshInstances, ACopyHoldsItsOwnReferencesAndTakesNoLights) {
  const uint32_t m = mesh("m", 2, 2);
  mesh_of(m).mesh_flags = MSH_BUFFERS;
  mesh_of(m).buffer_word = MESH_ANIM_LOOP;
  const uint32_t a = material("a"), b = material("b");
  const uint32_t source = instance_of(m, {a, b});
  EXPECT_EQ(mi_(source).anim_mode, MESH_ANIM_LOOP) << "an animated mesh's default mode";
  mi_(source).flags = MESH_FACE_CAMERA;
  mi_(source).anim_frame_b = 5;
  mi_(source).fade_duration = 300;
  mi_(source).first_lights[0] = add_ref_resource(a);  // any handle stands for a light here
  LogCapture log;
  const uint32_t copy = instantiate_resource(source);
  ASSERT_NE(copy, 0u);
  EXPECT_FALSE(log.contains("names no live slot")) << "the copy starts holding no mesh, so it lets go of none";
  EXPECT_EQ(mi_(copy).flags, MESH_FACE_CAMERA);
  EXPECT_EQ(mi_(copy).anim_frame_b, 5);
  EXPECT_EQ(mi_(copy).fade_duration, 300u);
  EXPECT_EQ(mi_(copy).first_lights[0], 0u);
  EXPECT_EQ(mi_(copy).head.handle, copy);
  EXPECT_EQ(mi_(copy).parts[1].material, b);
  release_resource(source);
  EXPECT_EQ(refs(b), 2) << "the copy still holds b";
  EXPECT_EQ(refs(a), 2) << "the source released its light and its part";
  EXPECT_EQ(mi_(copy).mesh, m);
  release_resource(copy);
  EXPECT_EQ(refs(b), 1);
}

// Released, an instance gives back each light of both of its lists once, full lists included:
// through the scene's release of the lists, or, for an instance that takes no lights from the
// scene (which leaves its lists alone), through its own.
TEST_F(MeshInstances, ReleasingAnInstanceGivesBackEveryLightOfBothFullListsOnce) {
  for (const bool takes_lights : {true, false}) {
    SCOPED_TRACE(takes_lights);
    const uint32_t h = instance_of(mesh("m", 2, 2), {material("a"), material("b")});
    if (!takes_lights) mi_(h).head.flags |= SCENE_NO_LIGHTS;
    std::vector<uint32_t> lights;  // any handle stands for a light here
    for (int32_t k = 0; k < 2 * MESH_LIGHTS; ++k) lights.push_back(material("light" + std::to_string(k)));
    std::vector<int32_t> before;
    for (const uint32_t l : lights) before.push_back(refs(l));
    for (int32_t k = 0; k < MESH_LIGHTS; ++k) {
      mi_(h).second_lights[k] = add_ref_resource(lights[static_cast<size_t>(k)]);
      mi_(h).first_lights[k] = add_ref_resource(lights[static_cast<size_t>(MESH_LIGHTS + k)]);
    }
    release_resource(h);
    for (size_t k = 0; k < lights.size(); ++k) EXPECT_EQ(refs(lights[k]), before[k]) << k;
  }
}

TEST_F(MeshInstances, AccessorsRefuseOtherTypesAndPartsBeyondTheCount) {
  const uint32_t h = instance_of(mesh("m", 2, 2), {material("a"), material("b")});
  set_clock(1234);
  mi_(h).parts[1].flags = 0x3;
  mi_(h).parts[1].frame_select = 7;
  mi_(h).parts[2].flags = 0x3;  // the slot past the count is no part: left as it is
  mi_(h).parts[2].frame_select = 9;
  mesh_instance_restart_part_animation(h, 2);
  EXPECT_EQ(mi_(h).parts[1].frame_select, 7u);
  EXPECT_EQ(mi_(h).parts[2].frame_select, 9u);
  EXPECT_EQ(mi_(h).parts[2].flags, 0x3u);
  mesh_instance_restart_part_animation(h, 1);
  EXPECT_EQ(mi_(h).parts[1].anim_start, 1234u);
  EXPECT_EQ(mi_(h).parts[1].flags, 0x1u);
  EXPECT_EQ(mi_(h).parts[1].frame_select, 0u);
  mi_(h).parts[0].frame_select = 5;
  mesh_instance_restart_part_animation(h, 0);  // the first part is a part too
  EXPECT_EQ(mi_(h).parts[0].anim_start, 1234u);
  EXPECT_EQ(mi_(h).parts[0].frame_select, 0u);
  mesh_instance_start_fade(h, 400);
  EXPECT_EQ(mi_(h).flags & MESH_FADING, MESH_FADING);
  EXPECT_EQ(mi_(h).fade_start, 1234u);
  mesh_instance_stop_fade(h);
  EXPECT_EQ(mi_(h).flags & MESH_FADING, 0u);
  // A material's handle is of another type: its payload is left alone.
  const uint32_t other = material("c");
  const uint32_t before = guest_read<uint32_t>(resource_record(other) + 100);
  mesh_instance_set_anim_mode(other, 0xDEAD);
  EXPECT_EQ(guest_read<uint32_t>(resource_record(other) + 100), before);
  release_resource(h);
}

// A handle that names no instance (0, or one whose instance has gone) makes every setter store
// nothing: no field is written at the low addresses a missing record would place them at.
TEST_F(MeshInstances, SettersGivenAHandleWithoutAnInstanceStoreNothing) {
  const uint32_t gone = instance_of(mesh("m", 1, 1), {material("a")});
  release_resource(gone);
  ASSERT_EQ(resource_record(gone), 0u);
  const uint32_t light = material("l");  // any handle stands for a light here
  for (const uint32_t h : {0u, gone}) {
    SCOPED_TRACE(h);
    fill_low_guest_page();
    mesh_instance_restart_part_animation(h, 0);
    mesh_instance_set_anim_start(h, 500);
    mesh_instance_set_anim_mode(h, 0x10);
    mesh_instance_set_anim_frames(h, 2, 5, 0.5f);
    mesh_instance_start_fade(h, 400);
    mesh_instance_stop_fade(h);
    mesh_instance_add_light(h, 0, 0, light);
    EXPECT_TRUE(low_guest_page_kept());
  }
  release_resource(light);
}

// Both light lists of an instance: the list's address within the record and its length; a handle
// without a record gives no list and a length of 0.
TEST_F(MeshInstances, EachListIsTheRecordsOwnAndAHandleWithoutARecordHasNone) {
  const uint32_t h = instance_of(mesh("m", 1, 1), {material("a")});
  GuestStackFrame f;
  const uint32_t out = f.alloc<uint32_t>();
  using List = uint32_t (*)(uint32_t, uint32_t);
  const std::pair<List, uint32_t> lists[2] = {{mesh_instance_first_light_list, offsetof(MeshInstance, first_lights)},
                                              {mesh_instance_second_light_list, offsetof(MeshInstance, second_lights)}};
  for (const auto& [list, offset] : lists) {
    guest_write<uint32_t>(out, 0xFFFFFFFFu);
    EXPECT_EQ(list(h, out), static_cast<uint32_t>(MESH_LIGHTS)) << offset;
    EXPECT_EQ(guest_read<uint32_t>(out), resource_record(h) + offset);
    guest_write<uint32_t>(out, 0xFFFFFFFFu);
    EXPECT_EQ(list(0, out), 0u) << offset;
    EXPECT_EQ(guest_read<uint32_t>(out), 0u) << offset;
  }
  release_resource(h);
}

// The scene reaches both light lists through the instance interface: releasing an instance's
// lights there empties the first list as well as the second and drops each light's reference.
TEST_F(MeshInstances, TheScenesLightReleaseEmptiesBothListsThroughTheInterface) {
  const uint32_t h = instance_of(mesh("m", 1, 1), {material("a")});
  const uint32_t l1 = material("l1"), l2 = material("l2");
  add_ref_resource(l1);
  add_ref_resource(l2);
  mi_(h).first_lights[0] = l1;
  mi_(h).second_lights[2] = l2;
  scene_instance_release_lights(h);
  EXPECT_EQ(mi_(h).first_lights[0], 0u);
  EXPECT_EQ(mi_(h).second_lights[2], 0u);
  EXPECT_EQ(refs(l1), 1);
  EXPECT_EQ(refs(l2), 1);
  release_resource(h);
}

// The scene offers a light to an instance through the interface's light slot: the light lands
// in the instance's second list.
TEST_F(MeshInstances, TheScenesLightOfferReachesTheSecondListThroughTheInterface) {
  const uint32_t h = instance_of(mesh("m", 1, 1), {material("a")});
  const uint32_t light = material("l");  // any handle stands for a light here, marked for the second list
  static_assert(offsetof(Light, list_flags) + sizeof(uint32_t) <= sizeof(MaterialResource));
  guest_ref<Light>(resource_record(light)).list_flags |= LIGHT_FLAG_SECOND_LIST;
  const InstanceInterface* i = instance_interface(h);
  ASSERT_NE(i, nullptr);
  ASSERT_NE(i->light_touch, 0u);
  guest_call<uint32_t>(i->light_touch, guest_conv_cdecl, h, 1u, 0u, light);
  EXPECT_EQ(mi_(h).second_lights[0], light);
  EXPECT_EQ(mi_(h).first_lights[0], 0u);
  release_resource(h);
  release_resource(light);
}

// A visit and a size of an instance reach its mesh and the materials of its parts, no further.
TEST_F(MeshInstances, VisitsAndSizesReachTheMeshAndEachPartsMaterial) {
  const uint32_t m = mesh("m", 2, 2), a = material("a"), b = material("b");
  const uint32_t h = instance_of(m, {a, b});
  EXPECT_EQ(model_test::visited(h), (std::vector<uint32_t>{m, a, b}));
  const uint32_t own = resource_memory_size(h, 0);
  EXPECT_EQ(own, static_cast<uint32_t>(sizeof(MeshInstance)));
  EXPECT_EQ(resource_memory_size(h, 1),
            own + resource_memory_size(m, 1) + resource_memory_size(a, 1) + resource_memory_size(b, 1));
  mesh_instance_set_mesh(h, 0);
  EXPECT_EQ(resource_memory_size(h, 1), 0u) << "no mesh: no size";
  // A mesh whose slot holds no record (its create found no memory) does not resolve: no size
  // either, with or without what the instance reaches.
  const uint32_t empty = drawable_test::slot_without_record(MSH_TYPE);
  ASSERT_NE(empty, 0u);
  mesh_instance_set_mesh(h, empty);
  EXPECT_EQ(resource_memory_size(h, 0), 0u);
  EXPECT_EQ(resource_memory_size(h, 1), 0u);
  release_resource(h);
  release_resource(empty);
}

// The collision tests through the mesh's pieces: each piece is its node's box placed by its node
// matrix on the instance (here at (10, 0, 0)); piece 0 about (10, 2, 3), piece 1 about (10, 0, 0).
class MeshCollision : public MeshInstances {
 protected:
  void SetUp() override {
    MeshInstances::SetUp();
    const uint32_t m = mesh("m", 1, 1);
    const uint32_t nodes = crt_calloc(2, sizeof(ModelNode));
    const Mat4 placed[2] = {model_test::translation(0, 2, 3), model_test::identity4()};
    for (uint32_t k = 0; k < 2; ++k) {
      ModelNode n{};
      n.node_bounds = {{-1, -1, -1}, {1, 1, 1}};
      std::memcpy(n.node_matrix, &placed[k], sizeof n.node_matrix);
      guest_write(nodes + k * static_cast<uint32_t>(sizeof(ModelNode)), n);
    }
    mesh_of(m).nodes = nodes;
    mesh_of(m).node_count = 2;
    h_ = instance_of(m, {material("a")});
    mi_(h_).head.position = {10, 0, 0};
  }
  void TearDown() override {
    release_resource(h_);
    MeshInstances::TearDown();
  }
  // A sphere of radius 0.5 moving 40 down z from (10, y, 20): the touched handle and the distance.
  std::pair<uint32_t, float> sweep_down(float y) {
    GuestStackFrame f;
    const uint32_t at = f.alloc<SphereSweepQuery>();
    guest_ref<SphereSweepQuery>(at) = model_test::down_z_sweep({10, y, 20}, 0.5f, 40);
    EXPECT_EQ(mesh_instance_sphere_test(h_, at), 0);
    return {guest_ref<SphereSweepQuery>(at).hit_handle, guest_ref<SphereSweepQuery>(at).best_distance};
  }
  // A ray from `origin` along `direction`: the hit's distance, or FAR.
  float cast(const Vec3& origin, const Vec3& direction, uint32_t flags) {
    return model_test::ray_hit_distance(mesh_instance_ray_test, h_, origin, direction, flags);
  }
  static constexpr float FAR = 3.4028235e38f;
  uint32_t h_ = 0;
};

TEST_F(MeshCollision, SpheresSweepEveryPieceOnThePlacedInstance) {
  EXPECT_EQ(sweep_down(2), std::make_pair(h_, 15.5f)) << "piece 0, raised and pushed out by its node";
  EXPECT_EQ(sweep_down(0), std::make_pair(h_, 18.5f)) << "piece 1, tested after piece 0";
  EXPECT_EQ(sweep_down(5).first, 0u) << "above both";
}

// A mesh with collision triangles sweeps spheres and casts rays against them in place of its
// pieces, a single triangle too: one above both pieces, facing up, stops the sphere and the ray
// that pass over the pieces, and what passes through the pieces alone meets nothing.
TEST_F(MeshCollision, SpheresAndRaysMeetTheTrianglesOfAMeshThatHasThem) {
  MeshResource& m = mesh_of(mi_(h_).mesh);
  const uint32_t triangle = crt_calloc(1, sizeof(CollisionTriangle));
  guest_write(triangle, scene_test::make_triangle({-3, 3, 0}, {3, 3, 0}, {0, 8, 0}));
  m.triangles = triangle, m.triangle_count = 1;
  EXPECT_EQ(sweep_down(5), std::make_pair(h_, 19.5f)) << "the triangle, on the instance";
  EXPECT_EQ(sweep_down(0).first, 0u) << "the pieces under no triangle are not swept";
  EXPECT_NEAR(cast({10, 5, 4}, {0, 0, -1}, 0), 4.0f, 1e-4f) << "the ray down z meets the triangle";
  EXPECT_EQ(cast({10, 0, 4}, {0, 0, -1}, 0), FAR) << "the pieces under no triangle are not cast against";
  m.triangles = 0, m.triangle_count = 0;
  crt_free(triangle);
}

TEST_F(MeshCollision, RaysStopAtTheFirstPieceThatHitsOnlyWhenAsked) {
  // Up the line through both piece centres: piece 1 is entered first (s = 2/3 of (0, 2, 3)),
  // piece 0, tested first, later (s = 5/3).
  const Vec3 from{10, -2, -3};
  const float k = std::sqrt(13.0f);
  const Vec3 up{0, 2 / k, 3 / k};
  EXPECT_NEAR(cast(from, up, 0), 2.0f / 3.0f * k, 1e-4f) << "every piece tested: piece 1's nearer hit kept";
  EXPECT_NEAR(cast(from, up, RAY_FIRST_HIT), 5.0f / 3.0f * k, 1e-4f) << "stopped at piece 0";
  EXPECT_EQ(cast({20, 0, 0}, {0, 1, 0}, 0), FAR) << "beside both";
}

// The ray query answers whether a piece was hit: a ray through the pieces answers so, one beside
// them does not, and a mesh without pieces (none counted, or a count without the table) answers
// no hit and leaves the hit's distance alone.
TEST_F(MeshCollision, TheRayAnswersAHitOnlyWhereAPieceIsHit) {
  const auto answer = [&](const Vec3& origin) {
    GuestStackFrame f;
    const uint32_t ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
    guest_ref<RayQuery>(ray) = {origin, {0, 0, 1}, 100};
    guest_ref<RayHit>(hit) = {};
    guest_ref<RayHit>(hit).distance = FAR;
    const int32_t r = mesh_instance_ray_test(h_, ray, 0, hit);
    EXPECT_EQ(guest_ref<RayHit>(hit).distance < FAR, r != 0);
    return r;
  };
  EXPECT_NE(answer({10, 0, -5}), 0);
  EXPECT_EQ(answer({20, 0, -5}), 0);
  MeshResource& m = mesh_of(mi_(h_).mesh);
  const uint32_t nodes = m.nodes;
  for (const auto& none : {std::make_pair(nodes, 0), std::make_pair(0u, 2)}) {
    m.nodes = none.first, m.node_count = none.second;
    EXPECT_EQ(answer({10, 0, -5}), 0) << none.first << " " << none.second;
  }
  m.nodes = nodes, m.node_count = 2;
}

// A mesh that counts pieces but has no table of them tests none, even where the low page holds
// the words of pieces the ray and the sphere would meet.
TEST_F(MeshCollision, ACountWithoutATableTestsNoPieceEvenWhereTheLowPageWouldHoldThem) {
  MeshResource& m = mesh_of(mi_(h_).mesh);
  const uint32_t nodes = m.nodes;
  static_assert(2 * sizeof(ModelNode) <= LOW_PAGE_SIZE);
  std::memcpy(g2h(0), g2h(nodes), 2 * sizeof(ModelNode));
  m.nodes = 0;
  EXPECT_EQ(sweep_down(0).first, 0u);
  EXPECT_EQ(cast({10, 0, -5}, {0, 0, 1}, 0), FAR);
  m.nodes = nodes;
  fill_low_guest_page();
}

TEST_F(MeshCollision, AHandleWithoutAnInstanceLeavesTheQueriesAlone) {
  const uint32_t other = material("b");
  GuestStackFrame f;
  const uint32_t at = f.alloc<SphereSweepQuery>(), ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
  guest_ref<SphereSweepQuery>(at) = {};
  guest_ref<RayHit>(hit) = {};
  EXPECT_EQ(mesh_instance_sphere_test(other, at), 0);
  EXPECT_EQ(mesh_instance_ray_test(other, ray, 0, hit), 0);
  EXPECT_EQ(guest_ref<SphereSweepQuery>(at).hit_handle, 0u);
  EXPECT_EQ(guest_ref<RayHit>(hit).hit_handle, 0u);
}

// A handle whose instance has gone names no record: the queries read nothing at the low address
// a missing record would place its fields at, even where those words would make a live instance.
TEST_F(MeshCollision, AGoneInstanceIsNoneEvenWhereTheLowPageWouldMakeOne) {
  const uint32_t gone = instance_of(mesh("g", 1, 1), {material("c")});
  release_resource(gone);
  ASSERT_EQ(resource_record(gone), 0u);
  static_assert(sizeof(MeshInstance) <= LOW_PAGE_SIZE);
  guest_write<MeshInstance>(0, mi_(h_));  // the live instance's words where a null record points
  GuestStackFrame f;
  const uint32_t at = f.alloc<SphereSweepQuery>();
  guest_ref<SphereSweepQuery>(at) = model_test::down_z_sweep({10, 0, 20}, 0.5f, 40);
  EXPECT_EQ(mesh_instance_sphere_test(gone, at), 0);
  EXPECT_EQ(guest_ref<SphereSweepQuery>(at).hit_handle, 0u);
  EXPECT_EQ(model_test::ray_hit_distance(mesh_instance_ray_test, gone, {10, -2, -3}, {0, 0, 1}, 0), FAR);
  fill_low_guest_page();
}

TEST_F(MeshInstances, EachModeChoosesItsKeyFrames) {
  const uint32_t m = mesh("m", 1, 1);
  MeshResource& r = mesh_of(m);
  r.vertex_set_count = 4;
  const float rate = 1000.0f;  // one frame a millisecond at the chosen scale
  std::memcpy(&r.buffer_words[1], &rate, 4);
  MeshInstance mi{};
  mi.anim_start = 100;
  struct Case {
    uint32_t mode;
    int32_t a, b;
    float blend;
    uint32_t time;  // ms after the start
    int32_t current, next;
    float t;
  };
  const Case cases[] = {
      // back and forth over four frames: 0-1, 1-2, 2-3, 3-2, 2-1, 1-0, 0-1
      {MESH_ANIM_BACK_AND_FORTH, 0, 0, 0, 0, 0, 1, 0.0f},
      {MESH_ANIM_BACK_AND_FORTH, 0, 0, 0, 3, 3, 2, 0.0f},
      {MESH_ANIM_BACK_AND_FORTH, 0, 0, 0, 4, 2, 1, 0.0f},
      {MESH_ANIM_BACK_AND_FORTH, 0, 0, 0, 5, 1, 0, 0.0f},
      {MESH_ANIM_BACK_AND_FORTH, 0, 0, 0, 6, 0, 1, 0.0f},
      // once: holds the last frame from p = 3 on, p = 4 included
      {MESH_ANIM_ONCE, 0, 0, 0, 2, 2, 3, 0.0f},
      {MESH_ANIM_ONCE, 0, 0, 0, 3, 3, 3, 0.0f},
      {MESH_ANIM_ONCE, 0, 0, 0, 4, 3, 3, 0.0f},
      // loop: the last frame blends towards the first
      {MESH_ANIM_LOOP, 0, 0, 0, 3, 3, 0, 0.0f},
      {MESH_ANIM_LOOP, 0, 0, 0, 5, 1, 2, 0.0f},
      // at the start both blend from the first frame towards the second
      {MESH_ANIM_LOOP, 0, 0, 0, 0, 0, 1, 0.0f},
      {MESH_ANIM_ONCE, 0, 0, 0, 0, 0, 1, 0.0f},
      // a range 1..3: 1-2, 2-3, 3-1, 1-2
      {MESH_ANIM_RANGE, 1, 3, 0, 0, 1, 2, 0.0f},
      {MESH_ANIM_RANGE, 1, 3, 0, 2, 3, 1, 0.0f},
      {MESH_ANIM_RANGE, 1, 3, 0, 3, 1, 2, 0.0f},
      // fixed frames with their own blend, whatever the time
      {MESH_ANIM_FIXED, 0, 3, 0.25f, 77, 0, 3, 0.25f},
      // no mode: the first frame
      {0, 0, 0, 0, 9, 0, 0, 0.0f},
      // frames outside the mesh draw the first frame; the last frame is inside
      {MESH_ANIM_RANGE, 2, 7, 0, 1, 0, 0, 0.0f},
      {MESH_ANIM_RANGE, 1, 4, 0, 1, 0, 0, 0.0f},
      {MESH_ANIM_RANGE, 0, 3, 0, 5, 1, 2, 0.0f},
      {MESH_ANIM_FIXED, 2, 4, 0.5f, 0, 0, 0, 0.0f},
      {MESH_ANIM_FIXED, 4, 1, 0.5f, 0, 0, 0, 0.0f},
      {MESH_ANIM_FIXED, 3, 1, 0.5f, 0, 3, 1, 0.5f},
  };
  for (const Case& c : cases) {
    mi.anim_mode = c.mode, mi.anim_frame_a = c.a, mi.anim_frame_b = c.b, mi.anim_blend = c.blend;
    const MeshFrames f = mesh_instance_choose_frames(mi, r, 100 + c.time);
    EXPECT_EQ(f.current, c.current) << "mode " << c.mode << " at " << c.time;
    EXPECT_EQ(f.next, c.next) << "mode " << c.mode << " at " << c.time;
    EXPECT_NEAR(f.blend, c.t, 1e-5) << "mode " << c.mode << " at " << c.time;
  }
  // Between frames the fraction is the blend.
  mi.anim_mode = MESH_ANIM_LOOP;
  const float half = 500.0f;
  std::memcpy(&r.buffer_words[1], &half, 4);
  const MeshFrames f = mesh_instance_choose_frames(mi, r, 100 + 5);  // p = 2.5
  EXPECT_EQ(f.current, 2);
  EXPECT_FLOAT_EQ(f.blend, 0.5f);
  // A negative rate in the mesh's data makes p negative: the frame counting modes draw the first
  // frame rather than a frame before it.
  const float backwards = -1000.0f;
  std::memcpy(&r.buffer_words[1], &backwards, 4);
  for (const uint32_t mode : {MESH_ANIM_BACK_AND_FORTH, MESH_ANIM_ONCE, MESH_ANIM_LOOP, MESH_ANIM_RANGE}) {
    mi.anim_mode = mode, mi.anim_frame_a = 1, mi.anim_frame_b = 3;
    const MeshFrames b = mesh_instance_choose_frames(mi, r, 100 + 6);  // p = -6
    EXPECT_EQ(b.current, 0) << mode;
    EXPECT_EQ(b.next, 0) << mode;
    EXPECT_EQ(b.blend, 0.0f) << mode;
  }
}

// ---------------------------------------------------------------- end to end

constexpr int PASSES = 3;

class MeshFrame : public drawable_test::DrawableFrame {
 protected:
  void SetUp() override {
    DrawableFrame::SetUp();
    register_type_7();
  }
  void run_scene(std::vector<uint8_t>& got);
  // Submits the instance once to a fresh view of the camera at the origin looking along z: the view.
  uint32_t submit_once(uint32_t h) {
    camera_at({0, 0, 0}, {0, 0, 30});
    const uint32_t view = camera_view();
    render_view_begin(view);
    mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
    return view;
  }
  // The key-frame square lit by the ambient light and, where `light` names one, a directional light
  // in the instance's first list.
  // `diffuse`, where given, replaces the material's white diffuse colour.
  void run_animated(std::vector<uint8_t>& got, uint32_t& covered, uint32_t light = 0, uint32_t material_flags = 0,
                    uint32_t vertex_flags = 0, const Vec3* diffuse = nullptr);
  // The key-frame square drawn with the material flags (0x40: unlit) and mesh vertex flags given:
  // it covers its 75 x 75 and is white at its centre.
  void expect_white_blend(uint32_t material_flags, uint32_t vertex_flags) {
    std::vector<uint8_t> got;
    uint32_t covered = 0;
    run_animated(got, covered, 0, material_flags, vertex_flags);
    EXPECT_NEAR(static_cast<double>(covered), 75.0 * 75.0, 250.0);
    EXPECT_EQ(got[(240 * 640 + 320) * 4 + 1], 255);
  }
};

void MeshFrame::run_scene(std::vector<uint8_t>& got) {
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  const auto place = [&](const Vec3& at) { return drawable_test::placed_mesh(square, plain, at); };
  const uint32_t near = place({-4, 0, 20}), far = place({14, 3, 60}), fading = place({4, -2, 24});
  set_clock(1000);
  mesh_instance_start_fade(fading, 2000);
  on_update = [&](int) { set_clock(1500); };  // a quarter of the fade gone
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(PASSES);
  ASSERT_EQ(pushed.size(), static_cast<size_t>(PASSES));
  // Each pass draws every square as one indexed triangle list of six indices.
  uint32_t lists = 0;
  for (const PushedDraw& d : pushed.back()) lists += d.primitive == 5;
  EXPECT_EQ(lists, 3u);
  got = last_frame();
  EXPECT_EQ(mi_(fading).parts[0].flags, 1u);
  EXPECT_FLOAT_EQ(mi_(fading).parts[0].fade_alpha, 0.75f);
  uint32_t red = 0, blue = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    red += got[i + 2] > 150 && got[i] < 80;  // bytes blue, green, red
    blue += got[i] > 150 && got[i + 2] < 80;
  }
  EXPECT_GT(red, 1000u) << "the near squares draw their first level";
  EXPECT_GT(blue, 100u) << "the far square draws its second level";
  set_clock(3000);  // the fade has ended: the instance stays but submits nothing
  const uint32_t view = camera_view();
  render_view_begin(view);
  const uint32_t entry = mi_(fading).head.draw_entry;
  mesh_instance_submit(fading, view, 1, entry);
  EXPECT_EQ(render_view_at(view).counts[0] + render_view_at(view).counts[1], 0);
  mesh_instance_stop_fade(fading);
  mesh_instance_submit(fading, view, 1, entry);
  EXPECT_EQ(render_view_at(view).counts[0], 1) << "back at full opacity, in the opaque list";
  for (const uint32_t h : {near, far, fading}) release_resource(h);
}

void MeshFrame::run_animated(std::vector<uint8_t>& got, uint32_t& covered, uint32_t light, uint32_t material_flags,
                             uint32_t vertex_flags, const Vec3* diffuse) {
  const uint32_t morph = drawable_test::key_frame_mesh(*this);
  const uint32_t plain = drawable_test::plain_material(*this, "plain", 0.5f);
  MaterialResource& mat = guest_ref<MaterialResource>(resource_record(plain));
  mat.material_flags |= material_flags;
  if (diffuse) mat.diffuse[0] = diffuse->x, mat.diffuse[1] = diffuse->y, mat.diffuse[2] = diffuse->z;
  mesh_of(morph).vertex_flags |= vertex_flags;
  // Turned a twelfth of a turn about the view axis.
  const float c = 0.8660254f, s = 0.5f;
  const uint32_t h = drawable_test::placed_mesh(morph, plain, {0, 0, 20}, Mat3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}});
  // Fixed frames 0 and 1 a quarter of the way: a square of side 3.
  mesh_instance_set_anim_mode(h, MESH_ANIM_FIXED);
  mesh_instance_set_anim_frames(h, 0, 1, 0.25f);
  if (light != 0) mi_(h).first_lights[0] = add_ref_resource(light);
  camera_at({0, 0, 0}, {0, 0, 20});
  run_passes(PASSES);
  got = last_frame();
  covered = 0;
  for (size_t i = 0; i < got.size(); i += 4) covered += got[i + 1] > 100;
  // Lit: the ambient light (0.25) plus the material's emissive colour (0.5), at the centre.
  const size_t centre = (240 * 640 + 320) * 4;
  if (light == 0 && material_flags == 0 && vertex_flags == 0) {
    EXPECT_NEAR(got[centre + 1], 191, 2);
  }
  release_resource(h);
}

// An instance that faces the camera is turned to the eye before it is filed: its forward column
// points from the eye to it, its right column is level (up x forward); it is filed at the depth
// of its box's corner nearest the near plane.
TEST_F(MeshFrame, AFaceCameraInstanceTurnsToTheEyeAndIsFiledAtItsNearestDepth) {
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  const Vec3 at{6, 3, 25}, eye{1, -1, 4};  // the eye off the origin on every axis
  const uint32_t h = drawable_test::placed_mesh(square, plain, at);
  mi_(h).flags |= MESH_FACE_CAMERA;
  camera_at(eye, {0, 0, 30});
  const uint32_t view = camera_view();
  render_view_begin(view);
  mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
  const auto unit = [](double x, double y, double z, double* o) {
    const double l = std::sqrt(x * x + y * y + z * z);
    o[0] = x / l, o[1] = y / l, o[2] = z / l;
  };
  double f[3], r[3], u[3];
  unit(at.x - eye.x, at.y - eye.y, at.z - eye.z, f);
  unit(f[2], 0, -f[0], r);  // (0, 1, 0) x f
  u[0] = f[1] * r[2] - f[2] * r[1], u[1] = f[2] * r[0] - f[0] * r[2], u[2] = f[0] * r[1] - f[1] * r[0];
  const Mat3& m = mi_(h).head.rotation;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.m[i][0], r[i], 1e-5) << i;
    EXPECT_NEAR(m.m[i][1], u[i], 1e-5) << i;
    EXPECT_NEAR(m.m[i][2], f[i], 1e-5) << i;
  }
  ASSERT_EQ(render_view_at(view).counts[RENDER_LIST_OPAQUE], 1);
  const RenderListRecord& rec = render_record_at(render_view_at(view).records[RENDER_LIST_OPAQUE]);
  const Plane& near = render_view_at(view).world_planes.planes[0];
  const Box& b = mi_(h).head.draw_box;  // local: each corner is taken to the world by the turned axes
  double nearest = 1e30;
  for (int c = 0; c < 8; ++c) {
    const double l[3] = {(c & 1) ? b.max[0] : b.min[0], (c & 2) ? b.max[1] : b.min[1], (c & 4) ? b.max[2] : b.min[2]};
    double w[3];
    for (int i = 0; i < 3; ++i) w[i] = m.m[i][0] * l[0] + m.m[i][1] * l[1] + m.m[i][2] * l[2];
    nearest = std::min(nearest, near.nx * (w[0] + at.x) + near.ny * (w[1] + at.y) + near.nz * (w[2] + at.z) - near.d);
  }
  EXPECT_NEAR(rec.depth, nearest, 1e-3);
  EXPECT_GT(std::fabs(near.d), 0.1f) << "a plane off the origin, so that its offset shows";
  // The record's world matrix is the turned instance's: its axes as rows, its position last.
  const float to[3] = {at.x, at.y, at.z};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.world.m[i][k], m.m[k][i]) << i << k;
    EXPECT_EQ(rec.world.m[3][i], to[i]) << i;
  }
  release_resource(h);
}

// The submit gathers the instance's lights by its own box: a light that touches the box's edge
// far from its centre is listed, one inside the bounding sphere but clear of the thin box is not.
TEST_F(MeshFrame, TheSubmitGathersTheLightsTouchingTheInstancesBox) {
  register_light_type();
  const auto light = [](const Vec3& at) {
    const uint32_t h = alloc_resource_slot(3);
    Light& l = guest_ref<Light>(resource_record(h));
    l.kind = LIGHT_KIND_LOCAL, l.position = at, l.radius = 1.0f, l.list_flags = LIGHT_FLAG_FIRST_LIST;
    light_announce(h);
    return h;
  };
  const Vec3 at{3, -2, 25};
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  const uint32_t h = drawable_test::placed_mesh(square, drawable_test::plain_material(*this, "plain"), at);
  instance_modify_flags(h, 0, SCENE_NO_LIGHTS);  // lit, and lit first by the submit (no light yet)
  const uint32_t edge = light({at.x + 2.6f, at.y + 0.5f, at.z}), clear = light({at.x, at.y, at.z + 2.0f});
  camera_at({0, 0, 0}, {0, 0, 30});
  const uint32_t view = camera_view();
  render_view_begin(view);
  mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
  EXPECT_EQ(mi_(h).first_lights[0], edge);
  EXPECT_EQ(mi_(h).first_lights[1], 0u) << "the light clear of the box is left out";
  release_resource(h);
  for (const uint32_t l : {edge, clear}) release_resource(l);
  light_tree_destroy();
}

// A full opaque list that cannot grow (the heap refuses) takes no part: the submit fills in no
// record anywhere, guest 0's page included, and the list keeps its records.
TEST_F(MeshFrame, ASubmitToAListThatCannotGrowFilesNothing) {
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  const uint32_t h = drawable_test::placed_mesh(square, drawable_test::plain_material(*this, "plain"), {3, -2, 25});
  camera_at({0, 0, 0}, {0, 0, 30});
  const uint32_t view = camera_view();
  render_view_begin(view);
  const RenderView& v = render_view_at(view);
  while (v.counts[RENDER_LIST_OPAQUE] < v.capacities[RENDER_LIST_OPAQUE] || v.counts[RENDER_LIST_OPAQUE] == 0)
    mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
  const int32_t filed = v.counts[RENDER_LIST_OPAQUE];
  fill_low_guest_page();
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(v.counts[RENDER_LIST_OPAQUE], filed);
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(h);
}

// Each part of the level chosen is filed with its own batch index (the level's first batch plus the
// part's number) and its own material: two parts a level, the second level beyond 40.
TEST_F(MeshFrame, EachPartIsFiledWithItsBatchOfTheLevel) {
  const uint32_t pair = mesh("pair", 2, 4, {40.0f});
  const uint32_t a = drawable_test::plain_material(*this, "a"), b = drawable_test::plain_material(*this, "b");
  for (const auto& [z, first] : {std::pair{25.0f, 0u}, std::pair{60.0f, 2u}}) {
    SCOPED_TRACE(z);
    const uint32_t h = drawable_test::placed_mesh(pair, a, {3, -2, z});
    mesh_instance_set_part_material(h, 1, b);
    const uint32_t view = submit_once(h);
    ASSERT_EQ(render_view_at(view).counts[RENDER_LIST_OPAQUE], 2);
    const uint32_t records = render_view_at(view).records[RENDER_LIST_OPAQUE];
    for (uint32_t k = 0; k < 2; ++k) {
      const RenderListRecord& rec = render_record_at(records + k * static_cast<uint32_t>(sizeof(RenderListRecord)));
      EXPECT_EQ(rec.sub_index, first + k) << k;
      EXPECT_EQ(rec.definition, k ? b : a) << k;
    }
    release_resource(h);
  }
}

// An instance whose create found no memory has no record: its submit files nothing and reads
// nothing of the low page as an instance (the page's pattern would ask to face the camera).
TEST_F(MeshFrame, AnInstanceWithoutARecordSubmitsNothing) {
  const uint32_t gone = drawable_test::slot_without_record(MESH_INSTANCE_TYPE);
  ASSERT_NE(gone, 0u);
  ASSERT_EQ(resource_record(gone), 0u);
  const uint32_t centre = crt_calloc(1, sizeof(Vec3));
  guest_write(centre, Vec3{1, -2, 25});
  camera_at({0, 0, 0}, {0, 0, 30});
  const uint32_t view = camera_view();
  render_view_begin(view);
  fill_low_guest_page();
  mesh_instance_submit(gone, view, 1, centre);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(render_view_at(view).counts[RENDER_LIST_OPAQUE] + render_view_at(view).counts[RENDER_LIST_BLENDED], 0);
  crt_free(centre);
  release_resource(gone);
}

// A record filed before its instance was given a mesh without a record (one whose create found no
// memory) draws nothing and reads nothing of the low page as a mesh.
TEST_F(MeshFrame, ARecordOfAnInstanceWhoseMeshHasNoRecordDrawsNothing) {
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  const uint32_t h = drawable_test::placed_mesh(mesh("lone", 1, 1, {}), plain, {2, -1, 25});
  const uint32_t empty = drawable_test::slot_without_record(MSH_TYPE);
  ASSERT_NE(empty, 0u);
  ASSERT_EQ(resource_record(empty), 0u);
  mesh_instance_set_mesh(h, empty);
  const uint32_t record = crt_calloc(1, sizeof(RenderListRecord));
  RenderListRecord& r = render_record_at(record);
  r.world = model_test::translation(2, -1, 25);
  r.instance = h;
  r.definition = plain;
  camera_at({0, 0, 0}, {0, 0, 30});
  const uint32_t view = camera_view(), from = d3d_device_record()->put;
  fill_low_guest_page();
  mesh_instance_draw(view, record);
  EXPECT_EQ(d3d_device_record()->put, from);
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(h);
  release_resource(empty);
  crt_free(record);
}

// Each part goes to the list its material selects (1 the blended one, any other value the opaque
// one); a part without a material gets no record while the parts after it still do.
TEST_F(MeshFrame, EachPartIsFiledInItsMaterialsListAndOneWithoutAMaterialIsLeftOut) {
  const uint32_t four = mesh("four", 4, 4, {});
  const uint32_t glass = drawable_test::plain_material(*this, "glass"),
                 plain = drawable_test::plain_material(*this, "plain"),
                 odd = drawable_test::plain_material(*this, "odd");
  guest_ref<MaterialResource>(resource_record(glass)).translucent = 1;
  guest_ref<MaterialResource>(resource_record(odd)).translucent = 2;
  const uint32_t h = drawable_test::placed_mesh(four, glass, {-3, 2, 25});
  mesh_instance_set_part_material(h, 2, plain);  // part 1 keeps no material
  mesh_instance_set_part_material(h, 3, odd);
  camera_at({0, 0, 0}, {0, 0, 30});
  const uint32_t view = camera_view();
  render_view_begin(view);
  mesh_instance_submit(h, view, 1, mi_(h).head.draw_entry);
  const RenderView& v = render_view_at(view);
  ASSERT_EQ(v.counts[RENDER_LIST_BLENDED], 1);
  EXPECT_EQ(render_record_at(v.records[RENDER_LIST_BLENDED]).sub_index, 0u);
  EXPECT_EQ(render_record_at(v.records[RENDER_LIST_BLENDED]).definition, glass);
  ASSERT_EQ(v.counts[RENDER_LIST_OPAQUE], 2);
  const uint32_t opaque = v.records[RENDER_LIST_OPAQUE];
  for (uint32_t k = 0; k < 2; ++k) {
    const RenderListRecord& rec = render_record_at(opaque + k * static_cast<uint32_t>(sizeof(RenderListRecord)));
    EXPECT_EQ(rec.sub_index, 2u + k) << k;
    EXPECT_EQ(rec.definition, k ? odd : plain) << k;
  }
  release_resource(h);
}

// A mesh of nine parts a level has a ninth part that no part material of the instance's eight
// stands for: its record draws nothing, while the eighth part's draws its square through the eighth
// part material.
TEST_F(MeshFrame, ARecordOfAPartPastTheEightPartMaterialsDrawsNothing) {
  const uint32_t nine = mesh("nine", 9, 9, {}, 4);
  mesh_of(nine).bounds = mesh_of(nine).second_bounds = {{-2, -2, -0.1f}, {2, 2, 0.1f}};
  ASSERT_TRUE(put_stream_vertices(
      nine, {{-2, -2, 0, 0xFFE02010u}, {2, -2, 0, 0xFFE02010u}, {2, 2, 0, 0xFFE02010u}, {-2, 2, 0, 0xFFE02010u}},
      {0, 1, 2, 0, 2, 3}));
  for (int32_t k = 0; k < 9; ++k) {
    MeshPart& p = batch_of(nine, k);
    p.first_vertex = 0;
    p.part_vertex_count = 4;
    p.part_index_count = 6;
    p.part_indices = mesh_of(nine).indices;
  }
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  // Behind the eye: the frame loop files none of its parts, only the records drawn here draw.
  const uint32_t h = drawable_test::placed_mesh(nine, plain, {0, 0, -50});
  for (int32_t k = 1; k < MESH_PARTS - 1; ++k) mesh_instance_set_part_material(h, k, plain);
  // The eighth part's own material, which its draw binds (not another part's reference).
  const uint32_t eighth = drawable_test::plain_material(*this, "eighth");
  mesh_instance_set_part_material(h, MESH_PARTS - 1, eighth);
  const uint32_t record = crt_calloc(1, sizeof(RenderListRecord));
  ASSERT_NE(record, 0u);
  const uint32_t parts[] = {7, 8};
  uint32_t bound_for_eighth = 0;
  int pass = 0;
  after_view = [&](uint32_t view) {
    if (pass >= 2) return;
    RenderListRecord& r = render_record_at(record);
    r.world = model_test::translation(0, 0, 20);
    r.instance = h;
    r.definition = eighth;
    r.sub_index = parts[pass];
    mesh_instance_draw(view, record);
    if (pass++ == 0) bound_for_eighth = bound_material();
  };
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(2);
  EXPECT_EQ(bound_for_eighth, eighth);
  ASSERT_EQ(pushed.size(), 2u);
  uint32_t lists[2] = {};
  for (int i = 0; i < 2; ++i)
    for (const PushedDraw& d : pushed[static_cast<size_t>(i)]) lists[i] += d.primitive == 5;
  EXPECT_EQ(lists[0], 1u) << "part 7";
  EXPECT_EQ(lists[1], 0u) << "part 8";
  crt_free(record);
  release_resource(h);
}

// A part of a mesh without key frames draws from the shared vertex stream its mesh names, stream 0
// as well as any other: the draw selects that stream's buffer and sends the part's six indices.
// A mesh whose vertices are in no stream (-1) draws nothing.
TEST_F(MeshFrame, APartDrawsFromItsMeshsVertexStreamAndOneInNoStreamDrawsNothing) {
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  // Behind the eye: the frame loop files none of its parts, only the record drawn here draws.
  const uint32_t h = drawable_test::placed_mesh(square, plain, {0, 0, -50});
  const int32_t streams[] = {0, 3, -1, 5};
  constexpr int N = static_cast<int>(std::size(streams));
  ASSERT_NE(vertex_stream_buffer(0), vertex_stream_buffer(3));
  ASSERT_NE(vertex_stream_buffer(5), vertex_stream_buffer(3));
  const uint32_t record = crt_calloc(1, sizeof(RenderListRecord));
  ASSERT_NE(record, 0u);
  uint32_t selected[N] = {};
  int pass = 0;
  after_view = [&](uint32_t view) {
    if (pass >= N) return;
    RenderListRecord& r = render_record_at(record);
    r.world = model_test::translation(0, 0, 20);
    r.instance = h;
    r.definition = plain;
    r.sub_index = 0;
    mesh_of(square).vertex_stream = streams[pass];
    render_globals().stream_source_cache = 0;
    mesh_instance_draw(view, record);
    selected[pass++] = render_globals().stream_source_cache;
  };
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(N);
  ASSERT_EQ(pushed.size(), static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    uint32_t lists = 0, indices = 0;
    for (const PushedDraw& d : pushed[static_cast<size_t>(i)])
      if (d.primitive == 5) ++lists, indices += static_cast<uint32_t>(d.indices.size());
    const bool drawn = streams[i] >= 0;
    EXPECT_EQ(lists, drawn ? 1u : 0u) << "stream " << streams[i];
    EXPECT_EQ(indices, drawn ? 6u : 0u) << "stream " << streams[i];
    EXPECT_EQ(selected[i], drawn ? vertex_stream_buffer(static_cast<uint32_t>(streams[i])) : 0u)
        << "stream " << streams[i];
  }
  crt_free(record);
  release_resource(h);
}

TEST_F(MeshFrame, AnAnimatedMeshDrawsTheBlendOfItsKeyFramesThroughItsVertexProgram) {
  std::vector<uint8_t> got;
  uint32_t covered = 0;
  run_animated(got, covered);
  // A side of 3 at distance 20 through this lens spans 75 pixels: about 75 x 75 covered, where
  // frame 0 alone would cover 50 x 50, frame 1 alone 150 x 150 and the weights swapped 125 x 125.
  EXPECT_NEAR(static_cast<double>(covered), 75.0 * 75.0, 250.0);
  EXPECT_EQ(frame_hash(got), 13446839032767399123ull) << frame_hash(got);
}

// A directional light first in the instance's list adds its colour times the material's diffuse
// (white here) to the ambient and emissive sum, channel by channel: a colour whose channels differ
// shows each at its own place, and the blend of the key frames still reads every vertex's
// shared words.
TEST_F(MeshFrame, ADirectionalLightAddsItsColourTimesTheDiffuseToTheKeyFrameBlend) {
  static_assert(sizeof(Light) <= sizeof(MaterialResource));
  const uint32_t light = material("sun");  // a material's record holds the light's words here
  Light& l = guest_ref<Light>(resource_record(light));
  l = {};
  l.color = {0.05f, 0.1f, 0.2f};
  l.position = {0.48f, -0.64f, 0.6f};  // a component on every axis, each its own size and sign
  l.kind = LIGHT_KIND_DIRECTIONAL;
  std::vector<uint8_t> got;
  uint32_t covered = 0;
  run_animated(got, covered, light);
  EXPECT_NEAR(static_cast<double>(covered), 75.0 * 75.0, 250.0);
  const size_t centre = (240 * 640 + 320) * 4;  // bytes blue, green, red
  EXPECT_NEAR(got[centre], 242, 3) << "0.75 + 0.2";
  EXPECT_NEAR(got[centre + 1], 217, 3) << "0.75 + 0.1";
  EXPECT_NEAR(got[centre + 2], 204, 3) << "0.75 + 0.05";
  // The program is handed the light's direction, each component in its place, with 1 after it.
  const float* direction = d3d_device_record()->vs_constants[116];
  EXPECT_EQ(std::vector<float>(direction, direction + 4), (std::vector<float>{0.48f, -0.64f, 0.6f, 1}));
  release_resource(light);
}

// A lit part of a mesh without key frames binds the lights of both of its instance's lists: one in
// each list, both end up in the device's light cache and enabled.
TEST_F(MeshFrame, AStaticLitPartBindsTheLightsOfBothItsLists) {
  const uint32_t square = drawable_test::two_level_mesh(*this, 40.0f);
  mesh_of(square).vertex_flags &= ~MSH_VERTEX_COLOURS;  // coloured vertices would draw unlit
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  const uint32_t h = drawable_test::placed_mesh(square, plain, {-4, 0, 20});
  uint32_t lights[2] = {};
  for (int i = 0; i < 2; ++i) {
    lights[i] = material(i ? "moon" : "sun");  // a material's record holds the light's words here
    Light& l = guest_ref<Light>(resource_record(lights[i]));
    l = {};
    l.color = {0.1f, 0.2f, 0.3f};
    l.position = {0, i ? 1.0f : -1.0f, 0};
    l.kind = LIGHT_KIND_DIRECTIONAL;
  }
  mi_(h).first_lights[0] = add_ref_resource(lights[0]);
  mi_(h).second_lights[0] = add_ref_resource(lights[1]);
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(PASSES);
  const RenderGlobals& g = render_globals();
  uint32_t enabled = 0;
  for (const uint32_t light : lights) {
    const uint32_t* at = std::find(std::begin(g.light_cache), std::end(g.light_cache), light);
    ASSERT_NE(at, std::end(g.light_cache)) << light;
    const uint32_t j = static_cast<uint32_t>(at - std::begin(g.light_cache));
    EXPECT_EQ(g.light_enabled[j], 1u) << j;
    enabled |= 1u << j;
  }
  EXPECT_EQ(d3d_device_record()->light_enable & enabled, enabled);
  release_resource(h);
  for (const uint32_t light : lights) release_resource(light);
}

// The light's colour the lit program is handed is the light's times the material's diffuse colour,
// channel by channel: a diffuse and a light colour whose channels all differ show each product in
// its place.
TEST_F(MeshFrame, TheDirectionalLightsColourIsScaledByTheDiffuseChannelByChannel) {
  const uint32_t light = material("sun");  // a material's record holds the light's words here
  Light& l = guest_ref<Light>(resource_record(light));
  l = {};
  l.color = {0.5f, 0.25f, 1.0f};
  l.position = {0.48f, -0.64f, 0.6f};
  l.kind = LIGHT_KIND_DIRECTIONAL;
  const Vec3 diffuse{0.8f, 0.4f, 0.2f};
  std::vector<uint8_t> got;
  uint32_t covered = 0;
  run_animated(got, covered, light, 0, 0, &diffuse);
  const float* colour = d3d_device_record()->vs_constants[117];
  EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.4f, 0.1f, 0.2f, 1}));
  release_resource(light);
}

// An animated part draws from three vertex arrays, in this order: the current key frame's vertices
// and the next one's in the frame buffer (24 bytes each, the frame's run of vertices offset by the
// part's first vertex), and the shared vertices (12 bytes each) from the part's first vertex.
// Frames 2 and 1 of three, drawn from a part that starts at vertex 1, tell every offset apart.
TEST_F(MeshFrame, AnAnimatedPartReadsBothKeyFramesAndTheSharedVerticesFromItsFirstVertex) {
  const uint32_t morph = drawable_test::key_frame_mesh(*this);
  MeshResource& m = mesh_of(morph);
  m.vertex_set_count = 3;
  m.buffer_words[0] = 5;  // five vertices a frame: the part's four from vertex 1
  const uint32_t frames = d3d_buffer_alloc(15, 24, 18, 1), shared = d3d_buffer_alloc(5, 12, 0x140, 1);
  ASSERT_NE(frames, 0u);
  ASSERT_NE(shared, 0u);
  const uint32_t old_frames = m.set_buffer, old_shared = m.shared_buffer;
  m.set_buffer = frames, m.shared_buffer = shared;
  batch_of(morph, 0).first_vertex = 1;
  const uint32_t plain = drawable_test::plain_material(*this, "plain", 0.5f);
  // Behind the eye: only the record drawn here draws.
  const uint32_t h = drawable_test::placed_mesh(morph, plain, {0, 0, -50});
  mesh_instance_set_anim_mode(h, MESH_ANIM_FIXED);
  mesh_instance_set_anim_frames(h, 2, 1, 0.25f);
  const uint32_t record = crt_calloc(1, sizeof(RenderListRecord));
  ASSERT_NE(record, 0u);
  std::vector<std::pair<uint32_t, uint32_t>> methods;
  uint32_t fog_after = 0;
  after_view = [&](uint32_t view) {
    if (!methods.empty()) return;
    RenderListRecord& r = render_record_at(record);
    r.world = model_test::translation(0, 0, 20);
    r.instance = h;
    r.definition = plain;
    r.sub_index = 0;
    const uint32_t from = d3d_device_record()->put;
    mesh_instance_draw(view, record);
    methods = pushed_methods(from, d3d_device_record()->put);
    fog_after = render_globals().render_states[93];
  };
  camera_at({0, 0, 0}, {0, 0, 30});
  run_passes(1);
  // The first arrays the draw sends (after it, the arrays are dropped).
  uint32_t offsets[3] = {}, formats[3] = {};
  bool seen[2][3] = {};
  for (const auto& [method, value] : methods)
    for (uint32_t i = 0; i < 3; ++i) {
      if (method == nv2a_methods::SET_VERTEX_DATA_ARRAY_OFFSET + 4 * i && !seen[0][i])
        offsets[i] = value, seen[0][i] = true;
      if (method == nv2a_methods::SET_VERTEX_DATA_ARRAY_FORMAT + 4 * i && !seen[1][i])
        formats[i] = value, seen[1][i] = true;
    }
  const auto physical = [](uint32_t buffer) {
    return guest_read<uint32_t>(buffer + offsetof(D3dResource, data)) - GUEST_CONTIG_BASE;
  };
  EXPECT_EQ(offsets[0], physical(frames) + (1 + 5 * 2) * 24) << "frame 2";
  EXPECT_EQ(offsets[1], physical(frames) + (1 + 5 * 1) * 24) << "frame 1";
  EXPECT_EQ(offsets[2], physical(shared) + 1 * 12);
  const uint32_t strides[3] = {24, 24, 12};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(formats[i] >> 8 & 0xFF, strides[i]) << i;
  EXPECT_EQ(fog_after, 3u) << "the part draws without fog and turns it back on after";
  release_resource(h);
  crt_free(record);
  m.set_buffer = old_frames, m.shared_buffer = old_shared;
  d3d_buffer_release(frames);
  d3d_buffer_release(shared);
}

// An unlit material, or a mesh with its own vertex colours, draws the key-frame blend through the
// unlit program: white at full strength, where the lit program gives the ambient and emissive 191.
TEST_F(MeshFrame, AnUnlitMaterialDrawsTheKeyFrameBlendWhite) { expect_white_blend(0x40, 0); }

TEST_F(MeshFrame, APreColouredMeshDrawsTheKeyFrameBlendWhite) { expect_white_blend(0, MSH_VERTEX_COLOURS); }

TEST_F(MeshFrame, InstancesDrawTheirLevelOfDetailThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_scene(got);
  EXPECT_EQ(frame_hash(got), 7356959265612323715ull) << frame_hash(got);
}

// A mesh whose last threshold is passed has no level left: two parts a level and two in all, so
// beyond 40 the first batch equals the part count and the submit files nothing, while nearer the
// instance files its two parts.
TEST_F(MeshFrame, AnInstanceBeyondItsMeshsLastLevelFilesNothing) {
  const uint32_t pair = mesh("pair", 2, 2, {40.0f});
  const uint32_t plain = drawable_test::plain_material(*this, "plain");
  for (const auto& [z, filed] : {std::pair{25.0f, 2}, std::pair{60.0f, 0}}) {
    SCOPED_TRACE(z);
    const uint32_t h = drawable_test::placed_mesh(pair, plain, {3, -2, z});
    mesh_instance_set_part_material(h, 1, plain);
    const uint32_t view = submit_once(h);
    EXPECT_EQ(render_view_at(view).counts[RENDER_LIST_OPAQUE], filed);
    EXPECT_EQ(render_view_at(view).counts[RENDER_LIST_BLENDED], 0);
    release_resource(h);
  }
}

#ifdef _WIN32
TEST_F(MeshFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_scene(frame); });
}

TEST_F(MeshFrame, TheDirect3D11BackEndDrawsTheKeyFrameBlendOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) {
    uint32_t covered = 0;
    run_animated(frame, covered);
  });
}
#endif

}  // namespace
}  // namespace mesh_instance_test
