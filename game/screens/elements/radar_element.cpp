// Radar element
// Element class 0: the per-player 3-D radar. The class load fills the class-wide source meshes
// (the four of a vxo list and six single vxo meshes, all kept out of the scene's trees); each radar
// makes its own lit copies of them, baked under one light, a RenderView whose camera looks at the
// origin from a fixed eye, and takes its range from the played level. The camera controller that
// made it sends it the draw message; it is the child of no screen.
#include "game/level/level_record.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

uint32_t& source_mesh(int32_t i) { return guest_ref<uint32_t>(RADAR_SOURCE_MESHES_ADDR + 4u * static_cast<uint32_t>(i)); }

void radar_destroy(uint32_t handle, uint32_t body) {
  element_destroy_view(handle);
  RadarElementBody& b = guest_ref<RadarElementBody>(body);
  for (uint32_t& mesh : b.meshes) {
    release_resource(mesh);
    mesh = 0;
  }
}

}  // namespace

void register_element0(uint32_t registry) {
  register_element(registry, 0, sizeof(RadarElementBody),
                   guest_addr::radar_class_load, guest_addr::radar_class_unload, guest_addr::radar_handle_message);
}

void radar_class_load() {
  // A slot the load does not fill holds 0, never a handle an earlier unload released.
  for (int32_t i = 0; i < RADAR_MESHES; ++i) source_mesh(i) = 0;
  if (const uint32_t list = find_or_load_resource(VXO_TYPE, RADAR_LIST_NAME_ADDR)) {
    const ResourceGroup& g = guest_ref<ResourceGroup>(resource_record(list));
    const int32_t count = resource_record(list) ? g.member_count : 0;
    for (int32_t i = 0; i < count && i < RADAR_MESHES && g.members; ++i) {
      const uint32_t copy = instantiate_resource(guest_read<uint32_t>(g.members + 8u * static_cast<uint32_t>(i)));
      source_mesh(i) = copy;
      if (copy) instance_modify_flags(copy, SCENE_NOT_DRAWN, 0);
    }
    release_resource(list);
  }
  for (int32_t k = 0; k < 6; ++k) {
    const uint32_t mesh = vxo_load_first_member(RADAR_MESH_NAME_ADDR[k]);
    source_mesh(4 + k) = mesh;
    if (mesh) instance_modify_flags(mesh, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED, 0);
  }
}

void radar_class_unload() {
  for (int32_t i = 0; i < RADAR_MESHES; ++i) release_resource(source_mesh(i));
}

void radar_setup(uint32_t header, uint32_t handle, uint32_t record, uint32_t body) {
  GuestStackFrame frame;
  const uint32_t light = frame.alloc<RadarLightRecord>();
  const uint32_t points = frame.alloc(3 * sizeof(Vec3));
  RadarLightRecord l{};
  l.direction = l.direction_b = Vec3{0.0f, -1.0f, 0.0f};
  l.kind = 8;
  l.enabled = 1;
  l.mode = 2;
  guest_write(light, l);
  element_init(handle, record, 1);
  RadarElementBody& b = guest_ref<RadarElementBody>(body);
  b.controller = guest_ref<ElementInitRecord>(record).class_word;
  b.unused = 0;
  const uint32_t lights[1] = {light};
  for (int32_t i = 0; i < RADAR_MESHES; ++i) {
    const uint32_t mesh = source_mesh(i) ? lit_mesh_from_instance(source_mesh(i)) : 0;
    guest_ref<RadarElementBody>(body).meshes[i] = mesh;
    if (mesh) lit_mesh_build_geometry(mesh, lights, 1);
  }
  guest_write(points, Vec3{0.0f, guest_read<float>(RADAR_EYE_HEIGHT_ADDR), guest_read<float>(RADAR_EYE_DEPTH_ADDR)});
  guest_write(points + sizeof(Vec3), Vec3{0.0f, 0.0f, 0.0f});
  guest_write(points + 2 * sizeof(Vec3), Vec3{0.0f, 1.0f, 0.0f});
  if (const uint32_t view = guest_ref<RadarElementBody>(body).head.view)
    camera_look_from_to(view, points, points + sizeof(Vec3), points + 2 * sizeof(Vec3));
  if (const uint32_t level = guest_read<uint32_t>(PLAYED_LEVEL_ADDR))
    if ((level >> 16) == LEVEL_TYPE)
      if (const uint32_t r = resource_record(level))
        guest_write<float>(RADAR_RANGE_ADDR, guest_ref<LevelRecord>(r).element_value);
  guest_ref<InstanceHeader>(header).timer_ms = -1;
}

uint32_t radar_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                              uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: radar_setup(header, handle, data, body); return 1;
    case MSG_DESTROY: radar_destroy(handle, body); return 1;
    case MSG_ELEMENT_SCENE_END: radar_draw(handle, body); return 1;
    case MSG_ELEMENT_SCENE_BEGIN:
    case MSG_ELEMENT_DRAW: return 1;
    default: return 0;
  }
}

ELEMENT_CLASS(0, &register_element0, nullptr);
