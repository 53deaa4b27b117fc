// The follow camera: the eye and orientation of a player's view behind the entity the player
// steers. A look direction from the entity's forward axis, turned by the view's angles and a
// half-turn that eases back; an anchor above the entity, shortened under a ceiling; an eye
// behind the anchor, kept clear of the scene by a sphere swept from the anchor.
#include <cmath>
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/player_camera/player_commands.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {
constexpr uint32_t E_UP = 0x34, E_FORWARD = 0x38, E_HALF_TURN = 0x218;
constexpr uint32_t V_YAW = 0x300, V_PITCH = 0x304, V_TURN = 0x338;
const FollowTuning& T = FOLLOW_TUNING;

float& view_float(uint32_t view, uint32_t offset) { return guest_ref<float>(view + offset); }
// Column k of the entity's orientation: the axis in world space.
Vec3 axis(uint32_t entity, uint32_t first) {
  return {guest_read<float>(entity + first), guest_read<float>(entity + first + 12), guest_read<float>(entity + first + 24)};
}
Vec3 add_scaled(const Vec3& a, float s, const Vec3& b) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }

// The anchor's height above the entity along its up axis: the ray from the entity's position
// finds a ceiling below the full height plus the clearance.
float anchor_offset(uint32_t view, uint32_t entity, const Vec3& p0, const Vec3& up) {
  const float height = camera_record_at(view).follow[2];
  GuestStackFrame frame;
  const uint32_t ray = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  guest_write(ray, RayQuery{p0, up, height + T.anchor_clearance});
  RayHit h{};
  h.ignore_handle_a = guest_read<uint32_t>(entity + ENTITY_MODEL);
  h.ignore_categories = FOLLOW_RAY_IGNORE_MASK;
  guest_write(hit, h);
  if (scene_raycast(ray, 0, hit)) return guest_read<RayHit>(hit).distance - T.anchor_clearance;
  return height;
}

float across(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The heading of a forward axis across the ground: degrees from +z towards +x, 0 up to 360.
float heading_of(const Vec3& forward) {
  const float deg = std::atan2(forward.x, forward.z) * (180.0f / 3.14159265f);
  return deg < 0.0f ? deg + 360.0f : deg;
}

// `to` less `from` in degrees, taken the short way round (-180 up to 180).
float heading_change(float from, float to) {
  float d = std::fmod(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

// Watches the heading of the entity of pad `pad`'s view: a line once it has turned and turns no
// more, with how far it turned and the heading it faces (a turn's end is not otherwise seen).
void watch_heading(uint32_t pad, FollowWatch& w, const Vec3& at, float heading) {
  const float step = std::fabs(heading_change(w.heading_last, heading));
  w.heading_last = heading;
  if (!w.turning) {
    if (std::fabs(heading_change(w.heading_rest, heading)) < FOLLOW_TURN_START_DEG) return;
    w.turning = true;
    w.turn_still = 0;
    return;
  }
  if (step >= FOLLOW_STILL_TURN_DEG) {
    w.turn_still = 0;
    return;
  }
  if (++w.turn_still < FOLLOW_STILL_COUNT) return;
  log_line("[CAMERA] player %u's entity at (%.1f, %.1f) turns %.1f degrees and faces heading %.1f", pad, at.x, at.z,
           heading_change(w.heading_rest, heading), heading);
  w.turning = false;
  w.heading_rest = heading;
}

bool same_vec3(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Watches the pose of pad `pad`'s view from the first computation for its entity: a line once,
// when the eye and the look direction have kept exactly the same for the still count of
// computations in a row. A level's first steps move the view (the entity settles onto the ground
// and the follow values ease to the class's); from the line on the view draws the same picture
// for as long as nothing moves.
void watch_view(uint32_t pad, FollowWatch& w, const Vec3& at, const Vec3& eye, const Vec3& look) {
  const bool same = same_vec3(eye, w.eye_last) && same_vec3(look, w.look_last);
  w.eye_last = eye;
  w.look_last = look;
  if (w.view_at_rest) return;
  w.view_still = same ? w.view_still + 1 : 0;
  if (w.view_still < FOLLOW_STILL_COUNT) return;
  log_line("[CAMERA] player %u's view comes to rest: its eye at (%.1f, %.1f, %.1f), its entity at (%.1f, %.1f, %.1f)",
           pad, eye.x, eye.y, eye.z, at.x, at.y, at.z);
  w.view_at_rest = true;
}

// Watches the entity of the view of pad `pad` (logs a line as it sets off and as it comes to rest
// again, with the eye the view now has: the view follows it; a line as it ends a turn; and one
// as its view first comes to rest).
void watch_entity(uint32_t pad, uint32_t handle, const Vec3& at, const Vec3& forward, const Vec3& eye,
                  const Vec3& look) {
  if (pad >= CONTROLLER_PORTS) return;
  FollowWatch& w = player_camera_state().follow[pad];
  const float heading = heading_of(forward);
  if (w.entity != handle) {
    w = FollowWatch{handle, at, at, 0, false, heading, heading, 0, false};
    w.eye_last = eye;
    w.look_last = look;
    return;
  }
  watch_view(pad, w, at, eye, look);
  watch_heading(pad, w, at, heading);
  const float step = std::hypot(at.x - w.last.x, at.y - w.last.y, at.z - w.last.z);
  w.last = at;
  if (!w.moving) {
    if (across(at, w.rest) < FOLLOW_SET_OFF_DISTANCE) return;
    w.moving = true;
    w.still = 0;
    log_line("[CAMERA] player %u's entity sets off from (%.1f, %.1f); its view follows", pad, w.rest.x, w.rest.z);
    return;
  }
  if (step >= FOLLOW_STILL_STEP) {
    w.still = 0;
    return;
  }
  if (++w.still < FOLLOW_STILL_COUNT) return;
  log_line("[CAMERA] player %u's entity comes to rest at (%.1f, %.1f), %.1f from where it set off; its view's eye is "
           "at (%.1f, %.1f, %.1f), %.1f behind it",
           pad, at.x, at.z, across(at, w.rest), eye.x, eye.y, eye.z, across(eye, at));
  w.moving = false;
  w.rest = at;
}
}  // namespace

void camera_mode_compute(uint32_t view, uint32_t orientation_out, uint32_t eye_out) {
  const uint32_t camera = controller_body(camera_record_at(view).owner);
  const uint32_t entity = camera && controller_at(camera).entity ? resolve_handle(controller_at(camera).entity) : 0;
  if (!entity) return;
  CameraViewRecord& v = camera_record_at(view);
  if (guest_read<uint32_t>(pad_record(controller_pad_index(controller_at(camera).port)) + PAD_CAMERA_RESET)) {
    view_float(view, V_YAW) = view_float(view, V_PITCH) = 0.0f;
    v.base[0] = v.base[1] = v.base[2] = 0.0f;
    v.pitch = 0.0f;
  }
  const Vec3 up = axis(entity, E_UP), forward = axis(entity, E_FORWARD);
  const Vec3 p0 = guest_read<Vec3>(entity + ENTITY_POSITION);
  const float s = forward.y > neutral() ? 1.0f : -1.0f;
  float& turn = view_float(view, V_TURN);
  if (guest_read<uint32_t>(entity + E_HALF_TURN)) {
    v.history_count = 0;
    turn = turn + K_HALF_TURN() * s;
    while (turn > K_HALF_TURN()) turn = turn - T.full_turn;
    while (turn < T.turn_min) turn = turn + T.full_turn;
    guest_write<uint32_t>(entity + E_HALF_TURN, 0);
  }

  Vec3 anchor;
  if (turn == neutral()) {
    anchor = add_scaled(p0, anchor_offset(view, entity, p0, up), up);
  } else {
    anchor = add_scaled(p0, v.follow[2] * std::cos(K_DEG_TO_RAD() * turn), up);
    if (std::fabs(turn) > T.backoff_limit) v.follow[0] = v.follow[0] + (T.backoff_base - s);
  }

  GuestStackFrame frame;
  const uint32_t dir = frame.alloc<Vec3>(), local = frame.alloc<Vec3>(), tmp = frame.alloc<Vec3>();
  const uint32_t ry = frame.alloc<Mat3>(), rx = frame.alloc<Mat3>();
  guest_write(dir, forward);
  camera_steer_to_linked(view, dir);
  mat3_identity(ry);
  mat3_rotate_y(ry, K_DEG_TO_RAD() * view_float(view, V_YAW));
  mat3_identity(rx);
  mat3_rotate_x(rx, K_DEG_TO_RAD() * view_float(view, V_PITCH));
  mat3_transform_vec3_t(local, entity + ENTITY_ORIENTATION, dir);
  mat3_transform_vec3(tmp, rx, local);
  mat3_transform_vec3(local, ry, tmp);
  mat3_transform_vec3(dir, entity + ENTITY_ORIENTATION, local);
  if (turn != neutral()) {
    turn = turn - T.ease_rate * std::sin(T.ease_freq * std::fabs(turn)) * (s - T.ease_bias);
    if (turn * s < T.snap) turn = 0.0f;
    const uint32_t rt = frame.alloc<Mat3>();
    mat3_identity(rt);
    mat3_rotate_y(rt, K_DEG_TO_RAD() * turn);
    guest_write(tmp, guest_read<Vec3>(dir));
    mat3_transform_vec3(dir, rt, tmp);
  }
  camera_follow_update(view, dir);

  const Vec3 look = guest_read<Vec3>(dir);
  const CameraViewRecord& after = camera_record_at(view);
  const Vec3 eye = add_scaled(add_scaled(anchor, -after.follow[0], look), after.follow[1], up);
  guest_write(eye_out, eye);

  const uint32_t sweep = frame.alloc<SphereSweepQuery>();
  SphereSweepQuery q{};
  q.start = anchor;
  q.radius = FOLLOW_SWEEP_RADIUS;
  q.motion = {eye.x - anchor.x, eye.y - anchor.y, eye.z - anchor.z};
  q.ignore_handle = guest_read<uint32_t>(entity + ENTITY_MODEL);
  q.ignore_categories = FOLLOW_SWEEP_IGNORE_MASK;
  q.excluded_surface = -1;
  q.excluded_handle = 0;
  guest_write(sweep, q);
  // The eye without a contact stays the computed one: the sweep only moves it when something is
  // in the way.
  if (scene_sweep_sphere(sweep, 1)) guest_write(eye_out, guest_read<SphereSweepQuery>(sweep).start);
  mat3_from_direction(orientation_out, dir);
  watch_entity(controller_pad_index(controller_at(camera).port), controller_at(camera).entity, p0, forward,
               guest_read<Vec3>(eye_out), look);
}
