// The world of the part-list effects' tests: the entity world with the part-list type and the
// typed class lists registered, a parent model ("rig": a root node 0 at y 10 and its child node 1
// at x 1), and class part lists made of unit boxes.
#pragma once
#include <cstdint>
#include <vector>

#include "game/object_framework/class_registration.h"
#include "game/resources/group_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace effect_test {

class PartListTest : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_vxo_type();
    register_typelist_classes();
    models_.definition("rig", {{-1, model_test::translation(0, 10, 0)}, {0, model_test::translation(1, 0, 0)}});
    rig_ = models_.model("rig");
  }
  // The part list named `name` with `n` parts (unit boxes); the parts, in order. The entry at
  // `empty` names no part (0).
  std::vector<uint32_t> part_list(const char* name, int32_t n, int32_t empty = -1) {
    std::vector<uint32_t> parts;
    for (int32_t i = 0; i < n; ++i) parts.push_back(i == empty ? 0 : box_model({{-1, -1, -1}, {1, 1, 1}}));
    return part_list_of(name, parts);
  }
  // The part list named `name` holding the given parts, in order.
  std::vector<uint32_t> part_list_of(const char* name, const std::vector<uint32_t>& parts) {
    const int32_t n = static_cast<int32_t>(parts.size());
    GuestStackFrame f;
    const uint32_t members = f.alloc(8 * static_cast<uint32_t>(n) + 8);
    for (int32_t i = 0; i < n; ++i)
      guest_write(members + 8 * static_cast<uint32_t>(i), GroupMember{parts[static_cast<size_t>(i)], 0});
    const uint32_t list = alloc_resource_slot(VXO_TYPE);
    set_resource_name(list, models_.text(name));
    vxo_set_members(list, n, members);
    return parts;
  }
  uint32_t rig_ = 0;
};

}  // namespace effect_test
