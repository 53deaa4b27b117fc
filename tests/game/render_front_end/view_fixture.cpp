/*
 * Builds guest-memory state for the render view tests, so that routines under test find resources,
 * objects and texts without loading any. The planting helpers allocate zeroed guest blocks, fill
 * them in and publish their addresses in the global tables those routines read. Set-up then routes
 * two guest addresses to host functions, one of which appends to the list behind drawn(). That
 * list outlives a single test, so set-up empties it, after the base fixture has prepared the
 * environment.
 */
#include "tests/game/render_front_end/view_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects_routines.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"

namespace view_test {

std::vector<std::pair<uint32_t, uint32_t>>& drawn() {
  static std::vector<std::pair<uint32_t, uint32_t>> calls;
  return calls;
}

// Replaces the whole table of the type instead of adding to it, so a second call for the same type
// drops the slots planted before.
void plant_resource_type(uint32_t type, const std::vector<PlantedSlot>& slots) {
  const uint32_t n = static_cast<uint32_t>(slots.size());
  const uint32_t entry = crt_calloc(1, sizeof(ResourceTypeEntry));
  const uint32_t array = crt_calloc(n, sizeof(ResourceSlot));
  ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(entry);
  e.capacity = static_cast<int32_t>(n);
  e.slots = array;
  for (uint32_t i = 0; i < n; ++i) {
    ResourceSlot& s = guest_ref<ResourceSlot>(array + sizeof(ResourceSlot) * i);
    s.payload = slots[i].payload;
    s.ref_count = slots[i].refs;
    if (slots[i].name) {
      // Copying one byte less than the field leaves the zero from the allocation as terminator,
      // even when the name is cut.
      std::strncpy(s.name, slots[i].name, sizeof s.name - 1);
      s.slot_flags = SLOT_NAMED;
    }
    // Counts slots in use, not references: slots with 2, 0 and 1 references give a live count of
    // 2.
    if (s.ref_count > 0) ++e.live_count;
  }
  guest_write<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type, entry);
  // A replanted type hands out the same handle values as before, so a remembered lookup could
  // still lead to the old payload.
  guest_write<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR, 0);
  guest_write<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR, 0);
}

std::vector<uint32_t> plant_objects(uint32_t group, uint32_t cls, uint32_t count, uint32_t body_size,
                                    uint32_t handler) {
  uint32_t registry = guest_read<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * group);
  // A group's registry is shared by its classes, so it is created once and reused; the class
  // descriptor below is new on every call.
  if (!registry) {
    registry = crt_calloc(1, sizeof(ClassRegistry));
    guest_write<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * group, registry);
  }
  const uint32_t descriptor = crt_calloc(1, sizeof(ClassDescriptor));
  guest_ref<ClassRegistry>(registry).classes[cls] = descriptor;
  ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  d.body_size = body_size;
  d.instances = crt_calloc(count, INSTANCE_HEADER_SIZE + body_size);
  d.capacity = static_cast<int32_t>(count);
  d.used_slots = static_cast<int32_t>(count);
  d.handler = handler;
  std::vector<uint32_t> handles;
  // The descriptor must be complete by now, because instance_record finds each record through it.
  for (uint32_t i = 0; i < count; ++i) {
    InstanceHeader& h = guest_ref<InstanceHeader>(instance_record(d, i));
    h.handle = make_handle(1, group, cls, i);
    h.handler = handler;
    h.next_state = -1;
    h.timer_ms = -1;
    handles.push_back(h.handle);
  }
  clear_handle_cache();
  return handles;
}

void serve_ui_text(uint32_t id, const char* text) { serve_ui_texts({{id, text}}); }

void serve_ui_texts(std::initializer_list<std::pair<uint32_t, const char*>> list) {
  // The explicit vector selects the other overload; passing the list itself would call this
  // function again without end.
  serve_ui_texts(std::vector<std::pair<uint32_t, const char*>>(list));
}

void serve_ui_texts(std::vector<std::pair<uint32_t, const char*>> texts) {
  // The table keeps its texts in index order.
  std::sort(texts.begin(), texts.end());
  uint32_t n = 0, bytes = 0;
  for (const auto& [id, text] : texts) {
    // The highest id sets the entry count: ids 0 "c" and 2 "ab" give n = 3, 5 bytes of text and
    // offsets 0, -1 and 2.
    n = std::max(n, id + 1);
    bytes += static_cast<uint32_t>(std::strlen(text)) + 1;
  }
  const uint32_t table = crt_calloc(1, sizeof(IndexedTable)), entries = crt_calloc(n, sizeof(IndexedTableEntry));
  const uint32_t chars = crt_calloc(1, bytes);
  // Offset 0 is a real text position, so the zeroed entries need -1 to count as empty.
  for (uint32_t i = 0; i < n; ++i) guest_ref<IndexedTableEntry>(entries + sizeof(IndexedTableEntry) * i).text_offset = -1;
  uint32_t used = 0;
  for (const auto& [id, text] : texts) {
    const uint32_t len = static_cast<uint32_t>(std::strlen(text)) + 1;
    std::memcpy(g2h(chars + used), text, len);
    guest_ref<IndexedTableEntry>(entries + sizeof(IndexedTableEntry) * id).text_offset = static_cast<int32_t>(used);
    used += len;
  }
  guest_ref<IndexedTable>(table) = {bytes, chars, bytes, entries, n, n};
  plant_resource_type(TABLE_TYPE, {{1, "text", table}});
  guest_write<uint32_t>(TEXT_TABLE_HANDLE_ADDR, TABLE_TYPE << 16);  // the UI text table's handle
}

uint32_t body_of(uint32_t handle) { return handle_record(handle) + INSTANCE_HEADER_SIZE; }

int32_t refs_of(uint32_t type, uint32_t i) {
  const uint32_t entry = guest_read<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type);
  return guest_ref<ResourceSlot>(guest_ref<ResourceTypeEntry>(entry).slots + sizeof(ResourceSlot) * i).ref_count;
}

void look_from_to(uint32_t view, const Vec3& eye, const Vec3& target) {
  // The camera routine takes guest addresses, so the vectors are copied into this frame, which has
  // to last until the call returns.
  GuestStackFrame f;
  const uint32_t e = f.alloc<Vec3>(), t = f.alloc<Vec3>(), up = f.alloc<Vec3>();
  guest_write<Vec3>(e, eye);
  guest_write<Vec3>(t, target);
  guest_write<Vec3>(up, {0, 1, 0});
  camera_look_from_to(view, e, t, up);
}

// The plane passes through the origin, and at least one component must be nonzero: (3, 0, 4) has
// length 5 and gives (0.6, 0, 0.8, 0).
Plane normalized_plane(float x, float y, float z) {
  const double l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  return {float(x / l), float(y / l), float(z / l), 0.0f};
}

namespace {

void record_draw(uint32_t view, uint32_t record) { drawn().emplace_back(view, record); }

// Normals point inward, and a point p is inside when normal · p >= d. The near plane thus keeps z
// >= n and the far plane z <= f. The side planes run through the eye and the window edges at z =
// n: with n = 1 and r = 2 the right normal is along (-1, 0, 2), which gives 0 at x = 2, z = 1 and
// turns negative beyond it.
void frustum(uint32_t out, float n, float f, float l, float r, float t, float b) {
  PlaneSet& s = guest_ref<PlaneSet>(out);
  s.planes[0] = {0, 0, 1, n};
  s.planes[1] = {0, 0, -1, -f};
  s.planes[2] = normalized_plane(n, 0, -l);
  s.planes[3] = normalized_plane(-n, 0, r);
  s.planes[4] = normalized_plane(0, -n, t);
  s.planes[5] = normalized_plane(0, n, -b);
}


}  // namespace

void ViewTest::SetUp() {
  MathTest::SetUp();
  render_globals_reset();
  render_globals().screen_width = 640;
  render_globals().screen_height = 480;
  drawn().clear();
  dispatch_register(RECORDING_DRAW, &guest_adapter<&record_draw, guest_conv_cdecl>, "record_draw");
  dispatch_register(guest_addr::setup_view_frustum, &guest_adapter<&frustum, guest_conv_cdecl>, "setup_view_frustum");
}

void ViewTest::TearDown() {
  // The fixture's own state is reset first, while the environment set up by the base class still
  // exists.
  pending_routines_reset();
  render_globals_reset();
  MathTest::TearDown();
}

uint32_t ViewTest::full_screen_view() {
  const uint32_t view = create_render_view();
  RenderView& v = render_view_at(view);
  // Only width and height are written; the first two viewport values stay as create_render_view
  // left them.
  v.viewport[2] = 640;
  v.viewport[3] = 480;
  return view;
}

}  // namespace view_test
