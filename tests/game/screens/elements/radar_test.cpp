// The radar's own routines that do not need its meshes: the class unload's releases, the alert level from the entities
// of an alert class around the player's entity, the billboard basis its markers face the eye with, and the
// guided-projectile entry that decides whether it draws projectile arrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/subsystems.h"
#include "game/drawable_kinds/meshes.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_b/family_b.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/mat3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/system_library/game_clock.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/pushed_draws.h"

namespace {

using namespace entity_test;

constexpr uint32_t CAMERA_GROUP = 1, PLAYER_CLASS = 26, PROJECTILE_CLASS = FAMILY_B_FIRST_SLOT;

class Radar : public EntityTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(EntityTest::subsystems(), {&title_subsystem()}); }
  // Further entity classes of the test class, in slots the test names (installed before anything is made).
  virtual std::vector<uint32_t> entity_classes() const { return {}; }
  void SetUp() override {
    EntityTest::SetUp();
    for (const uint32_t cls : entity_classes()) add_test_class(cls, {});
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    reset_subsystem_set({&title_subsystem()});
    render_globals().d3d_device = make_test_device();
    const int32_t screen[4] = {0, 0, 640, 480};
    std::memcpy(render_globals().viewport_rect, screen, sizeof screen);
    add_class(CAMERA_GROUP, 0, sizeof(CameraController));
    add_class(ENTITY_GROUP, PLAYER_CLASS, sizeof(FamilyABody));
    ClassTraits t;
    t.handler = guest_addr::radar_handle_message;
    add_class(ELEMENT_GROUP, 0, sizeof(RadarElementBody), t);
    own_ = create(ENTITY_GROUP, PLAYER_CLASS);
    body(own_).position = {100.0f, 5.0f, -40.0f};
    camera_ = create(CAMERA_GROUP, 0);
    guest_ref<CameraController>(resolve_handle(camera_)).entity = own_;
    ElementInitRecord r{{340, 0, 640, 230}, 0, 0, camera_};
    guest_write(scratch_, r);
    radar_ = create_object(ELEMENT_GROUP, 0, scratch_, sizeof r);
    guest_write<float>(RADAR_ALERT5_NEAR_ADDR, 10.0f);
    guest_write<float>(RADAR_ALERT5_FAR_ADDR, 50.0f);
  }
  void TearDown() override {
    destroy_object(radar_);
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    EntityTest::TearDown();
  }
  float proximity(float start) { return radar_proximity(radar_, 5, start, 10.0f, 50.0f); }
  uint32_t own_ = 0, camera_ = 0, radar_ = 0;
};

// The class unload drops one reference of each of the ten source meshes, the first and the last
// included, and none of a handle in the word after the table.
TEST_F(Radar, TheClassUnloadReleasesEverySourceMesh) {
  constexpr uint32_t TYPE = 30;
  view_test::plant_resource_type(TYPE, std::vector<view_test::PlantedSlot>(RADAR_MESHES + 1, {2, nullptr, 0}));
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i, TYPE << 16 | i);
  const uint32_t after = RADAR_SOURCE_MESHES_ADDR + 4 * RADAR_MESHES, kept = guest_read<uint32_t>(after);
  guest_write<uint32_t>(after, TYPE << 16 | RADAR_MESHES);
  radar_class_unload();
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) EXPECT_EQ(view_test::refs_of(TYPE, i), 1) << i;
  EXPECT_EQ(view_test::refs_of(TYPE, RADAR_MESHES), 2);
  guest_write<uint32_t>(after, kept);
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i, 0);
}

// The class load fills its ten source-mesh slots and no word past them: a list with more members
// than slots gives only the first ones, stale handles in the slots read 0 when nothing is found for
// them, and the list's reference is given back.
TEST_F(Radar, TheClassLoadFillsItsTenSlotsAndNoWordPastThem) {
  constexpr const char* LIST = "radar_list";
  std::strcpy(reinterpret_cast<char*>(g2h(RADAR_LIST_NAME_ADDR)), LIST);
  const uint32_t group = crt_calloc(1, sizeof(ResourceGroup));
  guest_ref<ResourceGroup>(group).member_count = RADAR_MESHES + 2;
  guest_ref<ResourceGroup>(group).members = crt_calloc(RADAR_MESHES + 2, sizeof(GroupMember));
  view_test::plant_resource_type(VXO_TYPE, {{1, LIST, group}});
  const uint32_t past = RADAR_SOURCE_MESHES_ADDR + 4 * RADAR_MESHES, kept = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, 0x5A5A1234u);
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i, 0x00300000u | i);
  radar_class_load();
  EXPECT_EQ(guest_read<uint32_t>(past), 0x5A5A1234u);
  for (uint32_t i = 0; i < RADAR_MESHES; ++i)
    EXPECT_EQ(guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i), 0u) << i;
  EXPECT_EQ(view_test::refs_of(VXO_TYPE, 0), 1);
  // A list of two members leaves the other slots 0 rather than as they were.
  guest_ref<ResourceGroup>(group).member_count = 2;
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i, 0x00300000u | i);
  radar_class_load();
  for (uint32_t i = 0; i < RADAR_MESHES; ++i)
    EXPECT_EQ(guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i), 0u) << i;
  guest_write<uint32_t>(past, kept);
  std::memset(g2h(RADAR_LIST_NAME_ADDR), 0, std::strlen(LIST));
}

TEST_F(Radar, AlertLevelIsTheClosestEntityOfTheClassBetweenItsDistances) {
  ASSERT_NE(resolve_handle(radar_), 0u);
  EXPECT_EQ(guest_ref<RadarElementBody>(resolve_handle(radar_)).controller, camera_);
  EXPECT_EQ(proximity(0.25f), 0.25f);  // no entity of the class: the start value
  struct Case {
    float dx;
    float level;
  };
  // Beyond and at the far distance: C0 (0); at and inside the near distance: C1 (1); between,
  // falling linearly with the distance.
  for (const Case c : {Case{60.0f, 0.0f}, Case{50.0f, 0.0f}, Case{10.0f, 1.0f}, Case{4.0f, 1.0f},
                       Case{30.0f, 0.5f}, Case{40.0f, 0.25f}}) {
    const uint32_t e = spawn({.position = {100.0f, 5.0f, -40.0f - c.dx}});
    EXPECT_FLOAT_EQ(proximity(0.0f), c.level) << "at " << c.dx;
    destroy_object(e);
  }
  // Where the near and far distances meet, an entity at that distance counts as far, not near.
  const uint32_t at = spawn({.position = {100.0f, 5.0f, -80.0f}});
  EXPECT_FLOAT_EQ(radar_proximity(radar_, 5, 0.0f, 40.0f, 40.0f), 0.0f);
  EXPECT_FLOAT_EQ(radar_proximity(radar_, 5, 0.0f, 40.0f, 45.0f), 1.0f);
  destroy_object(at);
  // The largest closeness of all, and never below the start value.
  const uint32_t a = spawn({.position = {100.0f + 40.0f, 5.0f, -40.0f}});
  const uint32_t b = spawn({.position = {100.0f, 5.0f - 20.0f, -40.0f}});
  EXPECT_FLOAT_EQ(proximity(0.0f), 0.75f);
  EXPECT_FLOAT_EQ(proximity(0.9f), 0.9f);
  // Without the player's entity the level is C0 and the start value is dropped.
  guest_ref<CameraController>(resolve_handle(camera_)).entity = 0;
  EXPECT_EQ(proximity(0.9f), 0.0f);
  destroy_object(a);
  destroy_object(b);
}

TEST_F(Radar, BillboardBasisFacesTheEyeWithItsSideLevel) {
  GuestStackFrame frame;
  const uint32_t out = frame.alloc<Mat3>(), point = frame.alloc<Vec3>(), eye = frame.alloc<Vec3>();
  guest_write(eye, Vec3{1.0f, 1.0f, 1.0f});
  guest_write(point, Vec3{4.0f, 5.0f, 13.0f});  // 13 from the eye along (3, 4, 12)
  billboard_basis(out, point, eye);
  const Mat3 m = guest_read<Mat3>(out);
  const float f[3] = {3.0f / 13, 4.0f / 13, 12.0f / 13};
  const float s_len = std::sqrt(153.0f);
  const float s[3] = {12.0f / s_len, 0.0f, -3.0f / s_len};
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(m.m[r][2], f[r], 1e-6f) << "row " << r;
    EXPECT_NEAR(m.m[r][0], s[r], 1e-6f) << "row " << r;
  }
  // Column 1 is f x s: unit length, square to both and pointing up.
  float dot_f = 0, dot_s = 0, len = 0;
  for (int r = 0; r < 3; ++r) {
    dot_f += m.m[r][1] * f[r];
    dot_s += m.m[r][1] * s[r];
    len += m.m[r][1] * m.m[r][1];
  }
  EXPECT_NEAR(dot_f, 0.0f, 1e-6f);
  EXPECT_NEAR(dot_s, 0.0f, 1e-6f);
  EXPECT_NEAR(len, 1.0f, 1e-6f);
  EXPECT_GT(m.m[1][1], 0.0f);
}

// Which pass draws a marker (its vertical line shows it; the radar here has no meshes): below the
// player's entity the pass before the centre model, level or above the pass after it; an object
// beyond the range is pulled onto its edge and flattened into the later pass, one exactly on the
// range keeps its height (the range counts across and up alike); the lines go once the alert
// reaches its limit.
TEST_F(Radar, MarkersSplitIntoTwoPassesByTheirHeightAfterTheRange) {
  vertex_streams_init();
  guest_write<float>(RADAR_RANGE_ADDR, 100.0f);
  for (uint32_t a : {RADAR_SCALE_H_ADDR, RADAR_SCALE_V_ADDR, RADAR_DIVISOR_V_ADDR}) guest_write<float>(a, 1.0f);
  guest_write<float>(RADAR_HEIGHT_HIGH_ADDR, 1000.0f);
  guest_write<float>(RADAR_HEIGHT_LOW_ADDR, -1000.0f);
  guest_write<double>(RADAR_LINE_ALERT_MAX_ADDR, 0.5);
  guest_write<double>(RADAR_GROUND_MARK_MIN_ADDR, 1e9);
  auto lines = [&](int32_t pass, float alert) {
    const uint32_t from = d3d_device_record()->put;
    radar_draw_markers(radar_, pass, alert);
    return pushed_draws(from, d3d_device_record()->put).size();
  };
  struct Case {
    Vec3 offset;
    size_t pass0, pass1;
  };
  for (const Case c : {Case{{0, 20, 0}, 0, 1}, Case{{0, -20, 0}, 1, 0}, Case{{30, 0, 0}, 0, 1},
                       Case{{500, -50, 0}, 0, 1}, Case{{0, -100, 0}, 1, 0}, Case{{60, -80, 0}, 1, 0},
                       Case{{70, -80, 0}, 0, 1}, Case{{0, -80, -70}, 0, 1}, Case{{0, -60, 85}, 0, 1}}) {
    const uint32_t e = spawn({.position = {100.0f + c.offset.x, 5.0f + c.offset.y, -40.0f + c.offset.z}, .side = -1});
    EXPECT_EQ(lines(0, 0.0f), c.pass0) << c.offset.x << ", " << c.offset.y;
    EXPECT_EQ(lines(1, 0.0f), c.pass1) << c.offset.x << ", " << c.offset.y;
    EXPECT_EQ(lines(c.pass0 ? 0 : 1, 0.5f), 0u) << "no line at the alert limit";
    destroy_object(e);
  }
}

// The guided-projectile warning (element class 10) follows the incoming table a draw late (a group
// homing on the player's entity), steps its alpha once a draw while shown and starts again from 255
// after it ends; a group that is spent, though it still flies, ends it and leaves the table.
TEST_F(Radar, ProjectileWarningFollowsTheIncomingGroupOneDrawLate) {
  plant_quad_device_and_font();
  add_class(ENTITY_GROUP, PROJECTILE_CLASS, sizeof(FamilyBBody));
  ClassTraits t;
  t.handler = element10_handle_message_routine_word();
  add_class(ELEMENT_GROUP, 10, sizeof(ProjectileWarningElement), t);
  const uint32_t owner = spawn();
  guest_ref<CameraController>(resolve_handle(camera_)).entity = owner;
  message_clock_ms() = 500;
  ElementInitRecord r{{0, 0, 640, 480}, 0, 0, camera_};
  guest_write(scratch_, r);
  const uint32_t e = create_object(ELEMENT_GROUP, 10, scratch_, sizeof r);
  auto w = [&] { return guest_ref<ProjectileWarningElement>(resolve_handle(e)); };
  // The glyph blocks each draw writes.
  auto draw = [&](uint32_t now) {
    message_clock_ms() = now;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, e, 0, 0);
    return glyph_blocks(from, d3d_device_record()->put);
  };
  EXPECT_EQ(w().warning_on, 0u) << "a new element warns of nothing";
  EXPECT_EQ(w().warning_alpha, 255);
  EXPECT_EQ(w().next_blink_ms, 500u);
  EXPECT_TRUE(draw(600).empty()) << "nothing is shown while nothing comes in";
  EXPECT_EQ(w().warning_on, 0u);
  const uint32_t p = create(ENTITY_GROUP, PROJECTILE_CLASS);
  auto group = [&p]() -> FamilyBBody& { return guest_ref<FamilyBBody>(resolve_handle(p)); };
  group().target_handle = owner;
  group().live_sub_projectiles = 2;
  group().subs[1].active = 1;
  body(owner).attacker_handles[2] = p;
  draw(633);  // the entry is found: shown from the next draw
  EXPECT_EQ(w().warning_on, 1u);
  EXPECT_EQ(w().warning_alpha, 255);
  // Shown: the whole of its text, all eight characters, in one block.
  const auto shown = draw(666);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(std::get<3>(shown[0]), 8u);
  EXPECT_EQ(w().warning_alpha, 32);  // (255 + 32) mod 255
  EXPECT_EQ(w().next_blink_ms, 676u);
  draw(670);  // before the next step
  EXPECT_EQ(w().warning_alpha, 32);
  draw(700);
  EXPECT_EQ(w().warning_alpha, 64);
  // Without the player's entity nothing changes.
  guest_ref<CameraController>(resolve_handle(camera_)).entity = 0;
  group().subs[1].active = 0;  // spent: its live records have all gone off
  draw(733);
  EXPECT_EQ(w().warning_on, 1u);
  EXPECT_EQ(w().warning_alpha, 64);
  guest_ref<CameraController>(resolve_handle(camera_)).entity = owner;
  draw(766);  // still shown this draw, then the group is spent
  EXPECT_EQ(w().warning_on, 0u);
  EXPECT_EQ(w().warning_alpha, 255);
  EXPECT_EQ(w().next_blink_ms, 0u);
  EXPECT_EQ(body(owner).attacker_handles[2], 0u) << "the spent group left the table";
  // Live again and back in the table it warns; turned to another entity it does not.
  group().subs[1].active = 1;
  body(owner).attacker_handles[0] = p;
  draw(800);
  EXPECT_EQ(w().warning_on, 1u);
  group().target_handle = spawn();
  draw(833);
  EXPECT_EQ(w().warning_on, 0u);
  destroy_object(p);
  destroy_object(e);
}

}  // namespace

namespace {

// The radar with meshes of its own: the material, mesh, lit mesh and mesh instance types, the
// vertex streams, and one-part meshes of three vertices (normal +y) whose lit copies and material
// each mesh has to itself, so the push buffer's indices tell which mesh drew and the device's
// material the opacity of the last draw.
class RadarMeshes : public Radar {
 protected:
  // The vertex streams take more than the default RAM.
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = Radar::layout();
    c.ram_size = 64u << 20;
    return c;
  }
  void SetUp() override {
    Radar::SetUp();
    vertex_streams_init();
    register_mtl_type();
    register_msh_type();
    register_type_16();
    register_type_7();
    guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1);
    // The marker constants: range 100, across x2 / 100, up x3 / 10, no height limit, lines while
    // the alert is below 0.5, no ground mark.
    guest_write<float>(RADAR_RANGE_ADDR, 100.0f);
    guest_write<float>(RADAR_SCALE_H_ADDR, 2.0f);
    guest_write<float>(RADAR_SCALE_V_ADDR, 3.0f);
    guest_write<float>(RADAR_DIVISOR_V_ADDR, 10.0f);
    guest_write<float>(RADAR_HEIGHT_HIGH_ADDR, 1000.0f);
    guest_write<float>(RADAR_HEIGHT_LOW_ADDR, -1000.0f);
    guest_write<double>(RADAR_LINE_ALERT_MAX_ADDR, 0.5);
    guest_write<double>(RADAR_GROUND_MARK_MIN_ADDR, 1e9);
    body(own_).hit_points = 50.0f;  // the draw needs the controller's player alive
    // A radar whose camera stands off the origin, above and behind it.
    guest_write<float>(RADAR_EYE_HEIGHT_ADDR, 4.0f);
    guest_write<float>(RADAR_EYE_DEPTH_ADDR, -10.0f);
    destroy_object(radar_);
    ElementInitRecord r{{340, 0, 640, 230}, 0, 0, camera_};
    guest_write(scratch_, r);
    radar_ = create_object(ELEMENT_GROUP, 0, scratch_, sizeof r);
  }
  void TearDown() override {
    destroy_object(radar_);  // its lit meshes go before the streams they live in
    radar_ = 0;
    vertex_streams_release();
    Radar::TearDown();
  }
  uint32_t mesh() {
    const uint32_t h = alloc_resource_slot(MSH_TYPE);
    MeshResource& m = guest_ref<MeshResource>(resource_record(h));
    m.mesh_info_a = 1;
    m.mesh_info_b = 1;
    const float far = 1000.0f;
    std::memcpy(&m.mesh_info_words[0], &far, 4);
    m.part_count = 1;
    m.bounds = {{-1, -1, -1}, {1, 1, 1}};
    m.vertex_count = 3;
    m.vertex_stream = LIT_MESH_SOURCE_STREAM;
    GuestStackFrame frame;
    const uint32_t first = frame.alloc(4);
    const uint32_t data = vertex_stream_alloc(LIT_MESH_SOURCE_STREAM, 3, first);
    m.stream_first_vertex = guest_read<int32_t>(first);
    for (uint32_t i = 0; i < 3; ++i)
      guest_write<MeshVertex>(data + i * 32u, {{0.5f * i, -0.25f * i, 0.1f}, {0, 1, 0}, 0, 0});
    m.parts = crt_calloc(1, sizeof(MeshPart));
    const uint32_t indices = crt_calloc(3, 2);
    guest_write<uint16_t>(indices + 2, 1);
    guest_write<uint16_t>(indices + 4, 2);
    guest_ref<MeshPart>(m.parts) = {0, 0, 0, 3, 3, indices};
    return h;
  }
  uint32_t material(float diffuse) {
    const uint32_t h = alloc_resource_slot(MTL_TYPE);
    MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
    m.diffuse[0] = diffuse;
    m.diffuse[1] = 0.5f;
    m.diffuse[2] = 1.0f - diffuse;
    m.opacity = 0.7f;
    return h;
  }
  // A lit mesh with its vertex copy, as the radar's set-up makes them.
  uint32_t lit_mesh(float diffuse = 0.8f) {
    const uint32_t h = alloc_resource_slot(LIT_MESH_TYPE);
    lit_mesh_set_mesh(h, mesh());
    lit_mesh_set_material(h, 0, material(diffuse));
    lit_mesh_prepare_vertices(h);
    return h;
  }
  LitMesh& lit_of(uint32_t h) { return guest_ref<LitMesh>(resource_record(h)); }
  uint32_t material_of(uint32_t lit) { return lit_of(lit).materials[0].material; }
  float opacity_of(uint32_t lit) { return guest_ref<MaterialResource>(resource_record(material_of(lit))).opacity; }
  uint32_t& mesh_slot(int32_t i) { return guest_ref<RadarElementBody>(resolve_handle(radar_)).meshes[i]; }
  // Gives every slot of the radar a lit mesh of its own; the first vertex index of each copy.
  std::vector<uint32_t> plant_all() {
    std::vector<uint32_t> first;
    for (int32_t i = 0; i < RADAR_MESHES; ++i) {
      mesh_slot(i) = lit_mesh(0.05f * static_cast<float>(i));
      first.push_back(lit_of(mesh_slot(i)).vertex_offset);
    }
    return first;
  }
  // Which slots drew since `from`, in order (by the first index of each draw).
  std::vector<int32_t> drawn_since(uint32_t from, const std::vector<uint32_t>& first) {
    std::vector<int32_t> out;
    for (const PushedDraw& d : pushed_draws(from, d3d_device_record()->put)) {
      if (d.indices.empty()) continue;
      int32_t slot = -1;
      for (size_t i = 0; i < first.size(); ++i)
        if (d.indices[0] == first[i]) slot = static_cast<int32_t>(i);
      out.push_back(slot);
    }
    return out;
  }
  uint32_t put() const { return d3d_device_record()->put; }
  const float* world() const { return d3d_device_record()->transforms[6]; }
  float drawn_opacity() const { return d3d_device_record()->material[3]; }
};

// The set-up bakes a lit copy of each source mesh (the first slot's as well as the centre's), gives
// a slot with no source mesh no copy, and points its camera from the eye constants at the origin.
TEST_F(RadarMeshes, TheSetUpMakesLitCopiesAndLooksAtTheOrigin) {
  const uint32_t source = alloc_resource_slot(MESH_INSTANCE_TYPE);
  ASSERT_NE(source, 0u);
  const uint32_t shape = mesh(), skin = material(0.3f);
  MeshInstance& mi = guest_ref<MeshInstance>(resource_record(source));
  mi.mesh = shape;
  mi.parts[0].material = skin;
  mi.part_count = 1;
  guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * RADAR_CENTRE, source);
  guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR, source);
  guest_write<float>(RADAR_EYE_HEIGHT_ADDR, 30.0f);
  guest_write<float>(RADAR_EYE_DEPTH_ADDR, -40.0f);
  ElementInitRecord r{{340, 0, 640, 230}, 0, 0, camera_};
  guest_write(scratch_, r);
  const uint32_t second = create_object(ELEMENT_GROUP, 0, scratch_, sizeof r);
  const RadarElementBody& b = guest_ref<RadarElementBody>(resolve_handle(second));
  for (int32_t i = 0; i < RADAR_MESHES; ++i) {
    if (i == RADAR_CENTRE || i == 0) continue;
    EXPECT_EQ(b.meshes[i], 0u) << i;
  }
  ASSERT_NE(lit_mesh_of(b.meshes[0]), 0u);
  EXPECT_NE(b.meshes[0], b.meshes[RADAR_CENTRE]);
  EXPECT_EQ(lit_of(b.meshes[0]).mesh, shape);
  const uint32_t copy = b.meshes[RADAR_CENTRE];
  ASSERT_NE(lit_mesh_of(copy), 0u);
  EXPECT_EQ(lit_of(copy).mesh, shape);
  EXPECT_EQ(lit_of(copy).materials[0].material, skin);
  // The copy's colours are baked (the light record, a directional light with no direction in
  // the bake's frame, adds nothing to the material's own colour).
  const uint32_t reference = lit_mesh_from_instance(source);
  lit_mesh_build_geometry(reference, nullptr, 0);
  auto colours = [&](uint32_t h) {
    const LitMesh& m = lit_of(h);
    const uint32_t data = vertex_stream_lock_range(static_cast<uint32_t>(m.vertex_stream), 3, m.vertex_offset);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 3; ++i) out.push_back(guest_read<LitVertex>(data + i * sizeof(LitVertex)).colour);
    return out;
  };
  EXPECT_EQ(colours(copy), colours(reference));
  EXPECT_NE(colours(copy)[0], 0u);
  const RenderView& v = render_view_at(b.head.view);
  EXPECT_EQ(v.eye.x, 0.0f);
  EXPECT_EQ(v.eye.y, 30.0f);
  EXPECT_EQ(v.eye.z, -40.0f);
  EXPECT_NEAR(v.orientation.m[0][2], 0.0f, 1e-6f);  // forward: toward the origin
  EXPECT_NEAR(v.orientation.m[1][2], -0.6f, 1e-6f);
  EXPECT_NEAR(v.orientation.m[2][2], 0.8f, 1e-6f);
  EXPECT_NEAR(v.orientation.m[1][1], 0.8f, 1e-6f);  // up: the world's up tilted toward the eye
  destroy_object(second);
  release_resource(reference);
  guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * RADAR_CENTRE, 0);
  guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR, 0);
}

// The class load keeps the source meshes out of the world: the list's copies leave the draw tree,
// the single meshes the draw and query trees, and each keeps the flags it had.
TEST_F(RadarMeshes, TheClassLoadTakesItsSourceMeshesOutOfTheWorld) {
  auto instance = [&](uint32_t flags) {
    const uint32_t h = alloc_resource_slot(MESH_INSTANCE_TYPE);
    scene_instance_set_flags(h, flags);
    return h;
  };
  auto group_of = [](std::vector<uint32_t> members) {
    const uint32_t g = crt_calloc(1, sizeof(ResourceGroup));
    guest_ref<ResourceGroup>(g).member_count = static_cast<int32_t>(members.size());
    guest_ref<ResourceGroup>(g).members = crt_calloc(static_cast<uint32_t>(members.size()), sizeof(GroupMember));
    for (size_t i = 0; i < members.size(); ++i)
      guest_write<uint32_t>(guest_ref<ResourceGroup>(g).members + 8 * static_cast<uint32_t>(i), members[i]);
    return g;
  };
  const uint32_t first = instance(0x3), second = instance(0x21), ground = instance(0x3);
  std::strcpy(reinterpret_cast<char*>(g2h(RADAR_LIST_NAME_ADDR)), "radar_list");
  std::strcpy(reinterpret_cast<char*>(g2h(RADAR_MESH_NAME_ADDR[3])), "radar_ground");
  view_test::plant_resource_type(
      VXO_TYPE, {{1, "radar_list", group_of({first, second})}, {1, "radar_ground", group_of({ground})}});
  radar_class_load();
  const uint32_t copy0 = guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR),
                 copy1 = guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4);
  ASSERT_NE(copy0, 0u);
  ASSERT_NE(copy1, 0u);
  EXPECT_NE(copy0, first) << "a copy of its own";
  EXPECT_EQ(scene_instance_get_flags(copy0), 0x3u | SCENE_NOT_DRAWN);
  EXPECT_EQ(scene_instance_get_flags(copy1), 0x21u | SCENE_NOT_DRAWN);
  EXPECT_EQ(scene_instance_get_flags(first), 0x3u) << "the list's own member is left as it was";
  EXPECT_EQ(guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * 7), ground);
  EXPECT_EQ(scene_instance_get_flags(ground), 0x3u | SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  for (int32_t i : {2, 3, 4, 5, 6, 8, 9}) EXPECT_EQ(guest_read<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i), 0u) << i;
  for (uint32_t i = 0; i < RADAR_MESHES; ++i) guest_write<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4 * i, 0);
}

// The draw's order: the markers below the player, the centre model, the markers level or above;
// every mesh at full opacity while nothing comes close, its material's own value put back.
TEST_F(RadarMeshes, TheDrawPutsTheCentreModelBetweenTheTwoMarkerPasses) {
  const std::vector<uint32_t> first = plant_all();
  // Beyond the alert's far distance (50), inside the radar's range.
  const uint32_t below = spawn({.position = {100.0f, 5.0f - 20.0f, -40.0f + 60.0f}, .side = -1});
  const uint32_t above = spawn({.position = {100.0f + 70.0f, 5.0f + 20.0f, -40.0f}, .side = 1});
  ASSERT_TRUE(below && above);
  uint32_t from = put();
  send_message(MSG_ELEMENT_SCENE_END, 0, radar_, 0, 0);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{4, 3, 5}));
  EXPECT_EQ(drawn_opacity(), 1.0f);
  for (int32_t i = 0; i < RADAR_MESHES; ++i) EXPECT_EQ(opacity_of(mesh_slot(i)), 0.7f) << i;
  // The other element messages draw nothing: the scene's start and the 2-D pass are answered,
  // a select or deselect is not.
  for (const auto& [message, answer] : {std::pair{MSG_ELEMENT_SCENE_BEGIN, 1u}, std::pair{MSG_ELEMENT_DRAW, 1u},
                                        std::pair{MSG_ELEMENT_SELECT, 0u}, std::pair{MSG_ELEMENT_DESELECT, 0u}}) {
    from = put();
    EXPECT_EQ(send_message(message, 0, radar_, 0, 0), answer) << message;
    EXPECT_TRUE(drawn_since(from, first).empty()) << message;
  }
  // With no stack room for a rotation the centre model is passed over, the lowest guest bytes
  // untouched.
  {
    const std::vector<uint8_t> low(g2h(0), g2h(sizeof(Mat3)));
    const GuestAllocRefusal before = set_guest_alloc_refusal(
        [](GuestAllocKind kind, uint32_t size) { return kind == GuestAllocKind::StackFrame && size == sizeof(Mat3); });
    from = put();
    send_message(MSG_ELEMENT_SCENE_END, 0, radar_, 0, 0);
    set_guest_alloc_refusal(before);
    const std::vector<int32_t> drawn = drawn_since(from, first);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 3), 0);
    EXPECT_TRUE(std::equal(low.begin(), low.end(), g2h(0)));
  }
  // Without the display word nothing is drawn.
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 0);
  from = put();
  EXPECT_EQ(send_message(MSG_ELEMENT_SCENE_END, 0, radar_, 0, 0), 1u);
  EXPECT_TRUE(drawn_since(from, first).empty());
}

// With an entity of an alert class near, the alert overlay takes the centre model's place and the
// centre model blinks with the game clock: 3 steps of 33 ms off, 3 on. The overlay draws at the
// alert's opacity, everything else at 1 - alert.
TEST_F(RadarMeshes, TheAlertOverlayReplacesTheSteadyCentreModelWhichBlinks) {
  const std::vector<uint32_t> first = plant_all();
  const uint32_t near = spawn({.position = {100.0f + 30.0f, 5.0f, -40.0f}, .side = 1});  // alert 0.5
  ASSERT_NE(near, 0u);
  struct Case {
    uint32_t clock;
    std::vector<int32_t> drawn;
  };
  for (const Case& c : {Case{0, {8, 5}}, Case{98, {8, 5}}, Case{99, {3, 8, 5}}, Case{197, {3, 8, 5}}, Case{198, {8, 5}},
                        Case{300, {3, 8, 5}}}) {
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, c.clock);
    const uint32_t from = put();
    send_message(MSG_ELEMENT_SCENE_END, 0, radar_, 0, 0);
    EXPECT_EQ(drawn_since(from, first), c.drawn) << "clock " << c.clock;
  }
  // The opacities, one draw at a time.
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 99);
  uint32_t from = put();
  radar_draw_alert(radar_, 0.25f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{3, 8}));
  EXPECT_EQ(drawn_opacity(), 0.25f);
  const uint32_t overlay = mesh_slot(RADAR_ALERT);
  mesh_slot(RADAR_ALERT) = 0;
  radar_draw_alert(radar_, 0.25f);
  EXPECT_EQ(drawn_opacity(), 0.75f);
  EXPECT_EQ(opacity_of(mesh_slot(RADAR_CENTRE)), 0.7f);
  EXPECT_EQ(opacity_of(overlay), 0.7f);
  // At or below C0 there is no alert display.
  from = put();
  radar_draw_alert(radar_, 0.0f);
  EXPECT_TRUE(drawn_since(from, first).empty());
  mesh_slot(RADAR_ALERT) = overlay;
}

class RadarAlertClasses : public RadarMeshes {
 protected:
  std::vector<uint32_t> entity_classes() const override { return {23, 24}; }
};

// The draw's alert takes the entities of class 23 too, by their own distances: one of class 23
// between them raises it as one of class 5 does, and one of the class after it does not.
TEST_F(RadarAlertClasses, TheDrawsAlertAlsoTakesClass23ByItsOwnDistances) {
  const std::vector<uint32_t> first = plant_all();
  guest_write<float>(RADAR_ALERT23_NEAR_ADDR, 20.0f);
  guest_write<float>(RADAR_ALERT23_FAR_ADDR, 60.0f);
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 99);  // the blink's lit half: an alert shows its overlay
  const auto drawn = [&] {
    const uint32_t from = put();
    send_message(MSG_ELEMENT_SCENE_END, 0, radar_, 0, 0);
    return drawn_since(from, first);
  };
  EXPECT_EQ(drawn(), (std::vector<int32_t>{3})) << "no entity: the steady centre model";
  // At 45 it is far by the class 5 distances (10 to 50) and close by class 23's: the blinking
  // centre and the alert overlay (slot 8) draw before the entity's friendly marker; one of
  // class 24 leaves the centre steady.
  for (const auto& [cls, shown] :
       {std::pair{23u, std::vector<int32_t>{3, 8, 5}}, std::pair{24u, std::vector<int32_t>{3, 5}}}) {
    const uint32_t e = spawn({.position = {100.0f + 45.0f, 5.0f, -40.0f}, .side = 1}, cls);
    ASSERT_NE(e, 0u) << cls;
    EXPECT_EQ(drawn(), shown) << "class " << cls;
    destroy_object(e);
  }
  guest_write<float>(RADAR_ALERT23_NEAR_ADDR, 0.0f);
  guest_write<float>(RADAR_ALERT23_FAR_ADDR, 0.0f);
}

// A marker's mesh stands at its object's offset scaled into the radar, with the halo drawn first
// at the halo scale and the marker itself then at both factors; the ground mark under a marker far
// enough above or below the plane stands on the plane beneath it.
TEST_F(RadarMeshes, AMarkerWithItsHaloAndItsGroundMark) {
  const std::vector<uint32_t> first = plant_all();
  guest_write<float>(RADAR_HALO_SCALE_ADDR, 2.0f);
  guest_write<float>(RADAR_HALO_RESCALE_ADDR, 0.25f);
  GuestStackFrame frame;
  const uint32_t at = frame.alloc<Vec3>();
  guest_write(at, Vec3{100.0f + 30.0f, 5.0f - 4.0f, -40.0f + 40.0f});  // offset (30, -4, 40)
  uint32_t from = put();
  radar_draw_marker(at, radar_, 4, -1, 0xFFFF0000u, 0, 0.2f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{4}));
  EXPECT_FLOAT_EQ(drawn_opacity(), 0.8f);
  float plain[16];
  std::memcpy(plain, world(), sizeof plain);
  EXPECT_FLOAT_EQ(plain[12], 0.6f);
  EXPECT_FLOAT_EQ(plain[13], -1.2f);
  EXPECT_FLOAT_EQ(plain[14], 0.8f);
  from = put();
  radar_draw_marker(at, radar_, 4, RADAR_HALO_MESH, 0xFFFF0000u, 0, 0.2f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{9, 4}));
  for (int i : {0, 5, 10}) EXPECT_FLOAT_EQ(world()[i], plain[i] * 0.5f) << i;
  for (int i : {1, 2, 4, 6, 8, 9, 12, 13, 14}) EXPECT_FLOAT_EQ(world()[i], plain[i]) << i;
  // Below the lower height limit the marker stands at -10, its basis as it was before the move.
  guest_write<float>(RADAR_HEIGHT_LOW_ADDR, -1.0f);
  radar_draw_marker(at, radar_, 4, -1, 0xFFFF0000u, 0, 0.2f);
  EXPECT_EQ(world()[13], -10.0f);
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 14}) EXPECT_EQ(world()[i], plain[i]) << i;
  guest_write<float>(RADAR_HEIGHT_LOW_ADDR, plain[13]);  // at the limit it stays
  radar_draw_marker(at, radar_, 4, -1, 0xFFFF0000u, 0, 0.2f);
  EXPECT_EQ(world()[13], plain[13]);
  guest_write<float>(RADAR_HEIGHT_LOW_ADDR, -1000.0f);
  // Any of the radar's meshes may be a marker, the first one too.
  from = put();
  radar_draw_marker(at, radar_, 0, -1, 0xFFFF0000u, 0, 0.2f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{0}));
  // In the other pass it is not drawn; with a ground mark it is followed by the mark on the plane.
  from = put();
  radar_draw_marker(at, radar_, 4, -1, 0xFFFF0000u, 1, 0.2f);
  EXPECT_TRUE(drawn_since(from, first).empty());
  guest_write<double>(RADAR_GROUND_MARK_MIN_ADDR, 1.0);
  from = put();
  radar_draw_marker(at, radar_, 6, -1, 0xFF00FF00u, 0, 0.2f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{6, 7}));
  EXPECT_FLOAT_EQ(world()[12], 0.6f);
  EXPECT_FLOAT_EQ(world()[13], 0.0f);
  EXPECT_FLOAT_EQ(world()[14], 0.8f);
  guest_write<double>(RADAR_GROUND_MARK_MIN_ADDR, 1.5);  // |-1.2| does not exceed it
  from = put();
  radar_draw_marker(at, radar_, 6, -1, 0xFF00FF00u, 0, 0.2f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{6}));
}

// The arrows toward the player's guided projectiles: one for each of the four handles that
// resolves, its direction the flattened offset to the projectile turned by the player's heading
// plus the controller's angle; nothing at all while no group homes on the player.
TEST_F(RadarMeshes, ProjectileArrowsPointAtEachGuidedProjectile) {
  const std::vector<uint32_t> first = plant_all();
  add_class(ENTITY_GROUP, PROJECTILE_CLASS, sizeof(FamilyBBody));  // a new class table: a new player entity
  own_ = spawn({.position = {100.0f, 5.0f, -40.0f}});
  guest_ref<CameraController>(resolve_handle(camera_)).entity = own_;
  const uint32_t p = create(ENTITY_GROUP, PROJECTILE_CLASS), q = create(ENTITY_GROUP, PROJECTILE_CLASS);
  FamilyBBody& g = guest_ref<FamilyBBody>(resolve_handle(p));
  g.target_handle = own_;
  g.live_sub_projectiles = 1;
  g.subs[0].active = 1;
  guest_ref<EntityBase>(resolve_handle(p)).position = {100.0f + 30.0f, 5.0f + 9.0f, -40.0f + 40.0f};
  guest_ref<EntityBase>(resolve_handle(q)).position = {100.0f - 12.0f, 5.0f, -40.0f - 5.0f};
  FamilyBBody& h = guest_ref<FamilyBBody>(resolve_handle(q));
  h.target_handle = own_;
  h.live_sub_projectiles = 1;
  h.subs[0].active = 1;
  body(own_).attacker_handles[0] = p;  // the table with the two groups' times
  body(own_).attacker_handles[3] = q;
  body(own_).attacker_values[0] = 70;
  body(own_).attacker_values[3] = 40;
  uint32_t from = put();
  radar_draw_projectile_arrows(radar_, 0.25f);
  EXPECT_EQ(drawn_since(from, first), (std::vector<int32_t>{2, 2}));
  EXPECT_FLOAT_EQ(drawn_opacity(), 0.75f);
  auto expect_direction = [&](float x, float z, const char* what) {
    EXPECT_NEAR(world()[8], x, 1e-6f) << what;
    EXPECT_EQ(world()[9], 0.0f) << what;
    EXPECT_NEAR(world()[10], z, 1e-6f) << what;
  };
  expect_direction(-12.0f / 13, -5.0f / 13, "the last, toward q");
  body(own_).attacker_handles[3] = 0;
  radar_draw_projectile_arrows(radar_, 0.25f);
  expect_direction(0.6f, 0.8f, "toward p, flattened");
  // The controller's angle turns the arrows (a quarter turn: x from -z, z from x).
  guest_write<float>(resolve_handle(camera_) + 0x388, 90.0f);
  radar_draw_projectile_arrows(radar_, 0.25f);
  expect_direction(-0.8f, 0.6f, "turned");
  // The player's heading adds to it: a quarter turn the other way leaves the offset as it is.
  body(own_).orientation = Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};  // heading -90
  radar_draw_projectile_arrows(radar_, 0.25f);
  expect_direction(0.6f, 0.8f, "turned and back");
  g.target_handle = h.target_handle = q;  // homing on another: no arrows
  from = put();
  radar_draw_projectile_arrows(radar_, 0.25f);
  EXPECT_TRUE(drawn_since(from, first).empty());
}

}  // namespace
