// A player's camera view: building it (one RenderView, a panel element and two screen objects,
// with the screen split between two players), entering a view mode, the per-step update and the
// two setters the mode routines use.
#include <cstring>
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_cpu.h"

namespace {
// Keeps a CameraViewRecord, reached by guest address, in step with the RenderView and screen
// objects it refers to. Creation fills the record and ends in camera_view_setup, which resets the
// view's state and computes a first pose at once. After that camera_view_update takes each pose
// from an active camera point or from the mode routine. Poses are worked out in guest stack memory
// seeded from the view, then handed on by apply_pose.
constexpr uint32_t VIEW_MODE_NODE_FIRST = 3, VIEW_MODE_NODE_LAST = 5;

Rect full_screen() {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc<Rect>();
  screen_rect_full(r);
  return guest_read<Rect>(r);
}
// The reference points into the RenderView itself, so writing through it changes the live
// viewport.
Rect& viewport_of(uint32_t render_view) {
  return guest_ref<Rect>(render_view + static_cast<uint32_t>(offsetof(RenderView, viewport)));
}
// The test for a zero owner matters: an absent player's handle is also 0 and would otherwise
// match.
bool is_player(uint32_t owner, uint32_t player) { return owner && player_handle(player) == owner; }

// The controller's entity body when the owner and its entity both resolve, else 0.
uint32_t owner_entity(uint32_t owner) {
  const uint32_t body = controller_body(owner);
  return body && controller_at(body).entity ? resolve_handle(controller_at(body).entity) : 0;
}

// Hands the computed pose to the RenderView and the listener.
void apply_pose(uint32_t render_view, uint32_t orientation, uint32_t eye, uint32_t listener) {
  camera_update(render_view, orientation, eye);
  set_listener_view(orientation, eye, listener);
}

// Orientation and eye start as the view's current pose, so a mode that computes nothing keeps
// the previous camera rather than handing stack garbage to the view.
void seed_pose(uint32_t render_view, uint32_t orientation, uint32_t eye) {
  const RenderView& v = guest_ref<RenderView>(render_view);
  guest_write<Mat3>(orientation, v.orientation);
  guest_write<Vec3>(eye, v.eye);
}

// The record goes through guest stack memory because create_object takes a guest address, valid
// here only until the frame ends.
uint32_t create_view_object(uint32_t group, uint32_t cls, const void* record, uint32_t length) {
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(length);
  std::memcpy(g2h(at), record, length);
  return create_object(group, cls, at, length);
}
}  // namespace

void camera_object_create_views(uint32_t handle, uint32_t view_mode) {
  uint32_t body = controller_body(handle);
  if (!body || !owner_entity(handle)) return;
  // A respawn rebuilds the view: what the old one owned goes first, or each respawn would leave
  // a RenderView and three objects behind.
  if (camera_record_at(controller_view(body)).view || camera_record_at(controller_view(body)).linked_view_object ||
      camera_record_at(controller_view(body)).draw_object_a || camera_record_at(controller_view(body)).draw_object_b) {
    camera_destroy_view(controller_view(body));
    // The body is looked up again after calls that destroy or create objects, so that no stale
    // address is written through.
    body = controller_body(handle);
    if (!body) return;
  }
  // This also wipes the handles tested above, so it must come after the destroy or they would be
  // lost.
  std::memset(&camera_record_at(controller_view(body)), 0, sizeof(CameraViewRecord));
  const uint32_t render_view = create_render_view();
  body = controller_body(handle);
  if (!body) return;
  {
    CameraViewRecord& v = camera_record_at(controller_view(body));
    v.view = render_view;
    v.owner = handle;
    v.node = -1;
    v.history_count = 0;
    const uint32_t class_block = guest_read<uint32_t>(owner_entity(handle) + ENTITY_CLASS);
    const uint32_t entries[3] = {CLASS_FOLLOW_OFFSET_A, CLASS_FOLLOW_OFFSET_B, CLASS_FOLLOW_OFFSET_C};
    // Each class entry holds an address, so a value takes two reads. The follow camera uses them
    // as distance behind the anchor, rise of the eye above it, and anchor height.
    for (int i = 0; i < 3; ++i) v.follow[i] = guest_read<float>(guest_read<uint32_t>(class_block + entries[i]));
  }

  const Rect screen = full_screen();
  Rect r = screen;
  // On a screen from 0 to 480, player 0 gets 0 to 240 and player 1 gets 240 to 480. With one
  // player present the view keeps the whole screen.
  if (player_handle(0) && player_handle(1)) {
    if (handle == player_handle(0)) r.bottom = r.bottom / 2;
    else if (handle == player_handle(1)) r.top = r.top + r.bottom / 2;
  }
  {
    GuestStackFrame frame;
    const uint32_t rect = frame.alloc<Rect>();
    guest_write(rect, r);
    render_view_set_perspective(render_view, camera_projection_a(), camera_projection_b(), DEFAULT_FOV_DEGREES, 0, rect);
  }

  // Read back from the RenderView, so the two screen objects get the rectangle the view really
  // holds.
  const Rect vp = viewport_of(render_view);
  const ViewScreenRecord screens{{vp.left, vp.top, vp.right, vp.bottom}, 0, 0, controller_at(body).port, 0, handle};
  const uint32_t mode3_screen = create_view_object(SCREEN_GROUP, MODE3_SCREEN_CLASS, &screens, sizeof screens);
  const uint32_t status = create_view_object(SCREEN_GROUP, STATUS_SCREEN_CLASS, &screens, sizeof screens);
  // Measured from the full screen, not the viewport: the panel sits against the right edge whether
  // or not the screen is split.
  const int32_t panel_left = screen.right - screen.left - PANEL_WIDTH;
  const ViewPanelRecord panel_record{{panel_left, 0, panel_left + PANEL_WIDTH, PANEL_HEIGHT}, PANEL_STYLE, 0, handle};
  const uint32_t panel = create_view_object(ELEMENT_GROUP, PANEL_CLASS, &panel_record, sizeof panel_record);

  body = controller_body(handle);
  if (!body) return;
  CameraViewRecord& v = camera_record_at(controller_view(body));
  // The handles must be stored before camera_view_setup, which passes draw_object_b a new
  // rectangle if it splits the screen.
  v.draw_object_a = mode3_screen;
  v.draw_object_b = status;
  v.linked_view_object = panel;
  camera_view_setup(controller_view(body), view_mode);
}

void camera_view_setup(uint32_t view, uint32_t view_mode) {
  const uint32_t owner = camera_record_at(view).owner;
  if (!owner || !owner_entity(owner)) return;
  const uint32_t render_view = camera_record_at(view).view;
  if (player_count() >= 2) {
    const Rect screen = full_screen();
    Rect& vp = viewport_of(render_view);
    bool split = false;
    // Comparing with the full screen's edge makes the split happen once: a bottom of 480 becomes
    // 240, and the next setup finds 240 and leaves it. Player 1's top works the same way, from 0
    // to 240.
    if (is_player(owner, 0) && vp.bottom == screen.bottom) {
      vp.bottom = vp.bottom / 2;
      split = true;
    } else if (is_player(owner, 1) && vp.top == screen.top) {
      vp.top = vp.top + vp.bottom / 2;
      split = true;
    }
    if (split) {
      const Rect now = vp;
      class10_display_update(camera_record_at(view).draw_object_b, now.left, now.top, now.right, now.bottom);
    }
  }
  CameraViewRecord& v = camera_record_at(view);
  // Here v.mode is still the mode being left, so this test has to precede the assignment below.
  if (v.mode == VIEW_MODE_NODE_FIRST) v.history_count = 0;
  v.mode = view_mode;
  // The follow camera reads these two floats at 0x300 and 0x304. The separate v.pitch is a tilt
  // that camera_view_update adds after the mode has run.
  std::memset(v.words_768, 0, 8);  // yaw and pitch offsets
  v.base[0] = v.base[1] = v.base[2] = 0.0f;
  v.pitch = 0.0f;
  camera_setup_projection(render_view, camera_projection_a(), camera_projection_b(), DEFAULT_FOV_DEGREES);
  GuestStackFrame frame;
  const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
  seed_pose(render_view, orientation, eye);
  // The follow pose is computed whichever mode is entered; camera_mode_run first acts on the new
  // mode in the next update.
  camera_mode_compute(view, orientation, eye);
  apply_pose(camera_record_at(view).view, orientation, eye, 0);
}

void camera_view_update(uint32_t view) {
  camera_upper_calls().world8_camera_update();
  const uint32_t render_view = camera_record_at(view).view;
  // An active camera point overrides the mode even when the owner is gone, since the owner is
  // checked later. The field of view is put back because a mode may have changed it.
  if (camera_upper_calls().camera_point_active()) {
    camera_record_at(view).history_count = 0;
    camera_setup_projection(render_view, camera_projection_a(), camera_projection_b(), DEFAULT_FOV_DEGREES);
    apply_pose(render_view, camera_upper_calls().camera_point_rotation(), camera_upper_calls().camera_point_eye(), 0);
    return;
  }
  const uint32_t owner = camera_record_at(view).owner;
  if (!owner || !is_object_alive(owner)) return;
  GuestStackFrame frame;
  const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
  seed_pose(render_view, orientation, eye);
  // Read before the run, so the tilt test below judges the mode that produced this pose even if
  // the routine switches modes.
  const uint32_t mode = camera_record_at(view).mode;
  camera_mode_run(mode, view, orientation, eye);
  // Read after the run, so a tilt the routine sets shows in the same step.
  const float tilt = camera_record_at(view).pitch;
  const bool node_mode = mode >= VIEW_MODE_NODE_FIRST && mode <= VIEW_MODE_NODE_LAST;
  if (!node_mode && tilt != K_FLOAT_ZERO()) {
    const uint32_t t = frame.alloc<Mat3>(), copy = frame.alloc<Mat3>();
    mat3_from_euler(t, 0.0f, tilt, 0.0f);
    // The product is written over orientation, so its left operand is read from a copy.
    guest_write(copy, guest_read<Mat3>(orientation));
    mat3_mul(orientation, copy, t);
  }
  // Listener 1 is only for an owner that is player 1 and not also player 0; any other owner uses
  // 0.
  const uint32_t listener = is_player(owner, 1) && !is_player(owner, 0) ? 1 : 0;
  apply_pose(camera_record_at(view).view, orientation, eye, listener);
}

void camera_draw_view(uint32_t view) {
  render_view_begin(camera_record_at(view).view);
  camera_draw_view_body(view);
}

// Only the field of view is the caller's; it lasts until a setup or an active camera point
// restores the default.
void camera_set_projection_default(uint32_t view, float degrees) {
  camera_setup_projection(camera_record_at(view).view, camera_projection_a(), camera_projection_b(), degrees);
}

// The tilt stays until a setup or the follow camera's reset input clears it. Modes 3 to 5 leave it
// unapplied.
void camera_set_tilt(uint32_t view, float angle) { camera_record_at(view).pitch = angle; }
