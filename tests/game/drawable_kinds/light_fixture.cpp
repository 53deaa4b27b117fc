/*
 * Builds a guest-side world of lights for tests, either by writing a package in memory and loading
 * it through the resource system or by filling a fresh slot directly. Setup and teardown mirror
 * each other around the light tree. The loaded package's handle is the state that loading,
 * releasing and teardown share.
 */
#include "tests/game/drawable_kinds/light_fixture.h"

#include "game/math/float_pool.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/scene_objects/scene_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tools/package_writer.h"

namespace light_test {

void LightTest::SetUp() {
  ResourceTest::SetUp();
  plant(FLOAT_ZERO_ADDR, 0.0f);
  plant(FLOAT_ONE_ADDR, 1.0f);
  init_scene_objects();
  register_pak_type();
  register_light_type();
  ASSERT_NE(light_tree(), 0u);
}

void LightTest::TearDown() {
  // The package goes while the light tree and the scene still stand, since releasing it can
  // release its lights.
  release_package();
  light_tree_destroy();
  shutdown_scene_objects();
  ResourceTest::TearDown();
}

std::vector<uint32_t> LightTest::load(const std::vector<LightData>& lights, uint32_t version) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "lights", 1);
  w.u32(static_cast<uint32_t>(lights.size()));
  for (size_t i = 0; i < lights.size(); ++i) {
    // The version goes into both the record header and the body writer, so the two agree.
    const size_t r = w.begin_record(3, "light" + std::to_string(i), version);
    write_light_body(w, version, lights[i]);
    w.end_record(r);
  }
  w.end_record(root);
  w.trailer();
  put_package(res_test::P_FOLDER_PAK, "lights", "pak", w);
  package_ = find_or_load_resource(PAK_TYPE, text("lights"));
  std::vector<uint32_t> out;
  if (package_ == 0) return out;
  const Package& p = guest_ref<Package>(resource_payload(package_));
  // Handles are 4 bytes apart, so the third is read at members + 8; no reference is added.
  for (int32_t i = 0; i < p.member_count; ++i) out.push_back(guest_read<uint32_t>(p.members + 4u * i));
  return out;
}

void LightTest::release_package() {
  release_resource(package_);
  // Cleared so that teardown after a test's own release does not release the handle twice.
  package_ = 0;
}

uint32_t LightTest::make(uint32_t kind, const Vec3& position, float radius, uint32_t list_flags) {
  const uint32_t h = alloc_resource_slot(3);
  Light& l = light(h);
  l.kind = kind;
  l.position = position;
  l.radius = radius;
  l.list_flags = list_flags;
  return h;
}

uint32_t LightTest::tree_count() const {
  // Reads the count of the first node alone, without walking the tree.
  return static_cast<uint32_t>(guest_read<QuadtreeNode>(guest_read<SceneQuadtree>(light_tree()).nodes).count);
}

uint32_t LightTest::vec(const Vec3& v) {
  const uint32_t g = crt_calloc(1, sizeof(Vec3));
  guest_write<Vec3>(g, v);
  return g;
}

uint32_t LightTest::sphere(const BoundSphere& s) {
  const uint32_t g = crt_calloc(1, sizeof(BoundSphere));
  guest_write<BoundSphere>(g, s);
  return g;
}

}  // namespace light_test
