// Fixture of the render view and camera tests: the math constants planted, stand-ins for the
// scene's plane-set services (host versions of their documented rules), and a draw routine that
// records each (view, record) call it receives through the dispatcher; the render globals reset
// with a 640x480 display.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/render_front_end/render_view.h"
#include "tests/game/math/math_fixture.h"

namespace view_test {

// The guest address the recording draw routine is registered at.
constexpr uint32_t RECORDING_DRAW = 0x00E00010;

// (view, record) pairs in call order.
std::vector<std::pair<uint32_t, uint32_t>>& drawn();

class ViewTest : public math_test::MathTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A view with the whole 640x480 display as viewport.
  uint32_t full_screen_view();
};

// A resource type planted in the resource tables: slot i holds `refs` references, an optional
// name and a payload; the handle of slot i is (type << 16) | i.
struct PlantedSlot {
  int32_t refs = 1;
  const char* name = nullptr;
  uint32_t payload = 0;
};
void plant_resource_type(uint32_t type, const std::vector<PlantedSlot>& slots);
int32_t refs_of(uint32_t type, uint32_t i);

// `count` objects of class `cls` in group `group` planted in the object tables (serial 1,
// `handler` as their message handler); their handles in slot order.
std::vector<uint32_t> plant_objects(uint32_t group, uint32_t cls, uint32_t count, uint32_t body_size,
                                    uint32_t handler = 0);
// The body address of a live object.
uint32_t body_of(uint32_t handle);

// The UI text table as a planted indexed-table resource whose entry `id` is `text` (the entries
// before it empty), served through the pending text_table_handle.
void serve_ui_text(uint32_t id, const char* text);
// The same with several entries (id, text); the entries without one are empty.
void serve_ui_texts(std::initializer_list<std::pair<uint32_t, const char*>> texts);
void serve_ui_texts(std::vector<std::pair<uint32_t, const char*>> texts);

// Points the camera of `view` from `eye` toward `target` with +y up (camera_look_from_to with its
// three vectors on the guest stack).
void look_from_to(uint32_t view, const Vec3& eye, const Vec3& target);

// Host forms of the plane-set rules the stand-ins follow (for expectations).
Plane normalized_plane(float x, float y, float z);

}  // namespace view_test
