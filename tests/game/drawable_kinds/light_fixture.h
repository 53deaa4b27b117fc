// Fixture of the light tests: the resource system with the scene started (its trees), the package
// and light types registered (the light tree made), the math library's zero and one planted, and
// helpers that load lights from package records or make them in place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/drawable_kinds/lights.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_records.h"
#include "tests/game/resources/resource_fixture.h"

namespace light_test {

class LightTest : public res_test::ResourceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads a package of light records (one per entry, at the given record version) and returns the
  // lights' handles; the package holds one reference to each until release_package.
  std::vector<uint32_t> load(const std::vector<LightData>& lights, uint32_t version = 3);
  void release_package();
  // A light made in place (no package): created by the type, switched on, not yet placed.
  uint32_t make(uint32_t kind, const Vec3& position, float radius, uint32_t list_flags = 0);
  Light& light(uint32_t handle) { return guest_ref<Light>(light_of(handle)); }
  // The entries of the light tree that hold a light, and their spheres.
  uint32_t tree_count() const;
  BoundSphere entry_sphere(uint32_t handle) { return guest_read<QuadtreeEntry>(light(handle).tree_entry).sphere; }
  // A guest Vec3 or BoundSphere for the routines that take addresses (the heap frees them with the
  // test's window).
  uint32_t vec(const Vec3& v);
  uint32_t sphere(const BoundSphere& s);
  uint32_t package_ = 0;
};

}  // namespace light_test
