// The draw body of a player's camera view (scene, sort, clear, sky and terrain, lists, lens
// flares, the 2-D screens over the view, present), and the view routines of the camera view
// records: their destruction and the overlay drawing message.
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t MODE_NO_NOTIFY = 3;  // the mode that hands the 2-D drawing to the +840 object
constexpr uint32_t LENS_FLARE_CLASS = 16;  // of WORLD_GROUP
constexpr uint32_t LENS_FLARE_VISIBLE = 2;

void message(uint32_t id, uint32_t target) { send_message(id, 0, target, 0, 0); }

bool is_second_player(const CameraViewRecord& r) { return r.owner == guest_read<uint32_t>(SECOND_PLAYER_HANDLE_ADDR); }
bool has_second_player() { return guest_read<uint32_t>(SECOND_PLAYER_HANDLE_ADDR) != 0; }

// The lens flares of the live instances of their class.
void draw_lens_flares(uint32_t view) {
  const uint32_t registry = guest_read<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * WORLD_GROUP);
  if (!registry) return;
  const uint32_t descriptor = guest_ref<ClassRegistry>(registry).classes[LENS_FLARE_CLASS];
  if (!descriptor) return;
  const ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  for (int32_t i = 0; i < d.used_slots; ++i) {
    const uint32_t handle = guest_read<uint32_t>(instance_record(d, static_cast<uint32_t>(i)));
    if ((handle & HANDLE_SERIAL_MASK) == 0) continue;
    if (render_upper_calls().handle_field_d0_or_minus1(handle) == LENS_FLARE_VISIBLE)
      lnf_draw(render_upper_calls().handle_field_d4(handle), view);
  }
}

}  // namespace

void camera_draw_view_body(uint32_t record) {
  const uint32_t v = camera_record_at(record).view;
  scene_draw_visible(v);
  render_view_sort_lists(v);
  const uint32_t mode = camera_record_at(record).mode;
  if (guest_read<uint32_t>(PLAYER_COUNT_ADDR) == 1) {
    render_view_set_viewport_clear(v, 0, 0xFF000000u, 1, 1.0f);
  } else if (mode == 6 || mode == 7) {
    render_view_set_viewport_clear(v, 1, 0xFF000000u, 1, 1.0f);
  } else if (render_upper_calls().level_end_active() != 0) {
    // The end of a two-player level: the views stop drawing and the second player's view runs
    // the end-of-level check. Outside it the views draw as in the other paths; stopping here at
    // every frame would leave a two-player level without its world and displays.
    render_view_set_viewport_clear(v, 1, 0xFF000000u, 1, 1.0f);
    if (is_second_player(camera_record_at(record))) {
      render_view_present_viewport(v);
      render_upper_calls().level_end_update(record);
    }
    return;
  } else {
    render_view_set_viewport_clear(v, 0, 0xFF000000u, 1, 1.0f);
  }
  render_view_begin_draw(v);
  render_upper_calls().world13_draw(v, 0);
  render_upper_calls().terrain_draw_passes(v, 0, 0);
  render_view_draw_lists(v);
  render_upper_calls().world16_draw(v, 0);
  {
    const CameraViewRecord& r = camera_record_at(record);
    if (r.mode != MODE_NO_NOTIFY && r.linked_view_object != 0 && !has_second_player())
      message(MSG_ELEMENT_SCENE_END, r.linked_view_object);
  }
  render_view_apply(v);
  render_view_end_draw(v);
  draw_lens_flares(v);
  if (const uint32_t screen = current_screen()) message(MSG_SCREEN_DRAW, screen);
  view_object_notify(record);
  element21_send_draw();
  render_upper_calls().world17_draw_text();
  if (const uint32_t b = camera_record_at(record).draw_object_b) message(MSG_SCREEN_DRAW, b);
  const bool mine = !has_second_player() || is_second_player(camera_record_at(record));
  if (const uint32_t overlay = guest_read<uint32_t>(OVERLAY_SCREEN_ADDR)) {
    message(MSG_SCREEN_DRAW, overlay);
    message(MSG_SCREEN_UPDATE, overlay);
  } else if (const uint32_t over = guest_read<uint32_t>(VIEW_SCREEN_ADDR); over && mine) {
    GuestStackFrame frame;
    const uint32_t rect = frame.alloc(16);
    screen_rect_full(rect);
    display_set_viewport(rect);
    message(MSG_SCREEN_DRAW, over);
    render_view_apply(v);
  }
  if (!render_upper_calls().is_game_paused()) screen6_send_draw();
  render_upper_calls().world13_clear_text_slots(v);
  render_view_finish(v);
  render_view_noop(v);
  if (mine) render_view_present_viewport(v);
}

void camera_destroy_view(uint32_t record) {
  if (const uint32_t view = camera_record_at(record).view) destroy_render_view(view);  // the field keeps its value
  for (const size_t field : {offsetof(CameraViewRecord, linked_view_object), offsetof(CameraViewRecord, draw_object_a),
                             offsetof(CameraViewRecord, draw_object_b)}) {
    const uint32_t at = record + static_cast<uint32_t>(field);
    if (const uint32_t handle = guest_read<uint32_t>(at)) {
      destroy_object(handle);
      guest_write<uint32_t>(at, 0);
    }
  }
}

void view_object_notify(uint32_t record) {
  if (!record) return;
  const CameraViewRecord& r = camera_record_at(record);
  if (r.mode != MODE_NO_NOTIFY) {
    guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 1);
    return;
  }
  guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 0);
  if (r.draw_object_a) message(MSG_SCREEN_DRAW, r.draw_object_a);
}
