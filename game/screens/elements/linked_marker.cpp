// Linked-target marker element (class 15)
// Over one player's view, the targets the player's entity is linked to: its primary target in red
// and the further entries of its link list in yellow, each a frame and four turning parts that
// move from a far pose toward a near pose while the target is within the entity's reach (a tag
// and a pip added once fully in). The entries after the primary are revealed one at a time: a
// travel marker flies from the last revealed target to the next entry, 40 pixels a draw, and
// reveals it on arrival; before the first, an undrawn point flies from below the view to the
// primary, 80 pixels a draw. Losing the primary starts the whole sequence again.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t MARKER_RED = 0xFAFF0000u, MARKER_YELLOW = 0xFAF2FE28u;
constexpr float FAR_POSE[4] = {45.0f, 0.0f, -45.0f, -45.0f};
constexpr float FIXED_ANGLE = -45.0f, FLY_START_X = 320.0f, FLY_STEP = 80.0f, TRAVEL_STEP = 40.0f;
constexpr int32_t FLY_START_BELOW = 10;
constexpr uint32_t REACH_VALUE_WORD = 8;  // the reach record's third word points at the reach

ScreenElementsState& st() { return screen_elements_state(); }
LinkedMarkerElement& linked(uint32_t body) { return guest_ref<LinkedMarkerElement>(body); }

// The reach value of one of the entity's two reach records (its weapon supplies' class records);
// false when the entity has none there.
bool reach_of(uint32_t record, F87& out) {
  const uint32_t at = record ? guest_read<uint32_t>(record + REACH_VALUE_WORD) : 0;
  if (!at) return false;
  out = guest_read<float>(at);
  return true;
}

// The slots the entity may fill: its target capacity, never more than the pose table holds.
uint32_t capacity(uint32_t entity) {
  const int32_t c = guest_ref<EntityBase>(entity).secondary_count_max;
  return c < 0 ? 0 : c > static_cast<int32_t>(TARGET_MARKER_SLOTS) ? TARGET_MARKER_SLOTS : static_cast<uint32_t>(c);
}

F87 screen_distance(const Vec3& a, const Vec3& b) {
  const F87 dx = F87(a.x) - F87(b.x), dz = F87(a.z) - F87(b.z);
  const F87 dxf = dx.to_float(), dzf = dz.to_float();
  return sqrt87((dxf * dxf + dzf * dzf).to_float()).to_float();
}

F87 clamp_swept(F87 k, F87 w) {
  F87 v = (k * w).to_float();
  if (v >= k) v = k;
  if (v <= F87(E20_SWEEP_FLOOR())) v = E20_SWEEP_FLOOR();
  return v;
}

// The four angles of slot n for a target at distance d, each moving from the previous pose by at
// most the step toward the near pose and at once toward the far pose.
void update_pose(uint32_t n, uint32_t entity, F87 d) {
  const EntityBase& e = guest_ref<EntityBase>(entity);
  F87 first = E15_REACH_DEFAULT(), second = 0.0f;
  const bool has_first = reach_of(e.primary_supply_word, first);
  F87 reach = first;
  if (reach_of(e.secondary_supply_word, second) && !(second > reach)) reach = second;
  float* pose = st().target_poses[n];
  if (d > reach) {
    for (int i = 0; i < 4; ++i) pose[i] = FAR_POSE[i];
    return;
  }
  const F87 r = has_first ? first : F87(E15_REACH_DEFAULT());  // without a first record, the default
  const F87 inner = (F87(E20_SCALE_FLOOR()) * r).to_float();
  F87 excess = (d - inner).to_float();
  if (excess < F87(E20_SWEEP_FLOOR())) excess = E20_SWEEP_FLOOR();
  F87 w = ((excess / inner).to_float() * F87(E19_ARRIVE())).to_float();
  if (w >= F87(E20_ONE())) w = E20_ONE();
  const F87 offset = E20_SWEEP_OFFSET(), step = E20_STEP();
  const F87 k = (F87(E15_SWEEP_OUTER()) - clamp_swept(E15_SWEEP_OUTER(), w)).to_float();
  const F87 goal[4] = {(clamp_swept(E20_SWEEP(), w) - offset).to_float(),
                       (F87(E13_SWEEP()) - clamp_swept(E13_SWEEP(), w)).to_float(), (k - offset).to_float(),
                       (-k - offset).to_float()};
  for (int i = 0; i < 4; ++i) {
    const bool falls = i == 0 || i == 3;  // angles 1 and 4 fall as the target nears, 2 and 3 rise
    const F87 limit = (falls ? F87(pose[i]) - step : F87(pose[i]) + step).to_float();
    pose[i] = (falls ? (goal[i] > limit ? goal[i] : limit) : (goal[i] < limit ? goal[i] : limit)).to_float();
  }
}

void sized(ClassSprite c, uint32_t piece, F87 size, uint32_t colour) {
  const uint32_t s = class_sprite(c, piece);
  SpriteRecord& r = guest_ref<SpriteRecord>(s);
  r.width = r.height = size.to_float();
  sprite_center_origin(s);
  sprite_set_color(s, colour);
}

void draw_target_marker(uint32_t n, uint32_t colour, uint32_t view, uint32_t entity, const Vec3& w, const Vec3& q) {
  const F87 d = marker_distance(entity, w);
  const int32_t sx = static_cast<int32_t>(crt_truncate(q.x)), sy = static_cast<int32_t>(crt_truncate(q.z));
  if (!marker_on_viewport(view, sx, sy) || !class_sprite(ClassSprite::link_frame)) return;
  const F87 s = marker_scale(d, 1.0f, 0.5f, 1.0f);
  const F87 half = (s * F87(E20_HALF_SIZE())).to_float();
  const int32_t h = static_cast<int32_t>(crt_truncate(half.to_float()));
  const F87 x0 = static_cast<float>(sx - h), y0 = static_cast<float>(sy - h);
  update_pose(n, entity, d);
  const float* pose = st().target_poses[n];
  const F87 size = s * F87(E20_FRAME_SIZE());
  const float fx = static_cast<float>(sx), fy = static_cast<float>(sy);
  sized(ClassSprite::link_frame, 0, size, colour);
  sprite_draw_rotated(class_sprite(ClassSprite::link_frame), fx, fy, FIXED_ANGLE);
  for (uint32_t i = 0; i < 4; ++i) {
    sized(ClassSprite::link_turn, i, size, colour);
    sprite_draw_rotated(class_sprite(ClassSprite::link_turn, i), fx, fy, pose[i]);
  }
  if (F87(pose[0]) != F87(E13_DETAIL_ANGLE())) return;
  sized(ClassSprite::link_tag, 0, s * F87(E20_DOT_SIZE()), colour);
  sprite_draw(class_sprite(ClassSprite::link_tag), (x0 + half).to_float(), (y0 + F87(E15_TAG_DY()) * s).to_float());
  sized(ClassSprite::link_pip, 0, s * F87(E13_PIP_SIZE()), colour);
  sprite_draw(class_sprite(ClassSprite::link_pip), (x0 + F87(E15_PIP_DX()) * s).to_float(),
              (y0 + F87(E15_PIP_DY()) * s).to_float());
}

void draw_travel_marker(uint32_t colour, uint32_t view, const Vec3& w, uint32_t entity, const Vec3& point) {
  const int32_t sx = static_cast<int32_t>(crt_truncate(point.x)), sy = static_cast<int32_t>(crt_truncate(point.z));
  const uint32_t sprite = class_sprite(ClassSprite::link_travel);
  if (!marker_on_viewport(view, sx, sy) || !sprite) return;
  marker_sprite_ready(sprite, entity, w, colour);
  sprite_draw(sprite, static_cast<float>(sx), static_cast<float>(sy));
}

// The target's placement and its screen point (x, 0, y); false when its placement cannot be read.
bool project_target(uint32_t view, uint32_t handle, Vec3& w, Vec3& q, ScreenPoint& p) {
  GuestStackFrame frame;
  const uint32_t at = frame.alloc<Vec3>();
  if (!at || !object_get_placement(handle, at)) return false;
  w = guest_read<Vec3>(at);
  p = marker_project(view, w);
  q = {static_cast<float>(p.x), 0.0f, static_cast<float>(p.y)};
  return true;
}

void element15_init(uint32_t body, uint32_t record, uint32_t) {
  LinkedMarkerElement& m = linked(body);
  m.player = guest_ref<ElementInitRecord>(record).class_word;
  m.state |= MARKER_STATE_RESTART;
  m.target = 0;
  m.reveal_index = 0;
  MarkerViewer v;
  marker_viewer(m.player, v);
  if (!v.entity) return;  // no entity yet: its poses start as they are
  for (uint32_t n = 0; n < capacity(v.entity); ++n) element15_reset_pose(n);
}

void element15_draw(uint32_t body, uint32_t) {
  MarkerViewer v;
  if (!marker_viewer(linked(body).player, v)) return;
  LinkedMarkerElement& m = linked(body);
  const uint32_t primary = linked_object_lookup(v.entity_handle, v.entity);
  if (!primary) {
    m.reveal_index = 0;
    m.state |= MARKER_STATE_RESTART;
    return;
  }
  if (primary != m.target) element15_reset_pose(0);
  m.target = primary;
  const RenderView& view = guest_ref<RenderView>(v.view);
  if (m.state & MARKER_STATE_RESTART) {
    m.state = (m.state & ~MARKER_STATE_RESTART) | MARKER_STATE_FLYING;
    m.point = {FLY_START_X, 0.0f, static_cast<float>(view.viewport[3] + FLY_START_BELOW)};
  }
  Vec3 w{}, q{};
  ScreenPoint p{-1, -1};
  project_target(v.view, primary, w, q, p);
  float lx = q.x, ly = q.z;
  if (m.state & MARKER_STATE_FLYING) {
    if (marker_on_viewport(v.view, p.x, p.y) && screen_distance(q, m.point) > F87(E19_ARRIVE())) {
      m.point = element_point_approach(m.point, q, FLY_STEP);
    } else {
      m.state &= ~MARKER_STATE_FLYING;
      element15_reset_pose(0);
      m.reveal_index = 1;
    }
  }
  draw_target_marker(0, MARKER_RED, v.view, v.entity, w, q);
  const int32_t count = guest_ref<EntityBase>(v.entity).link.count;
  if (m.reveal_index > count) m.reveal_index = count;
  if (count <= 1) return;
  const uint32_t slots = capacity(v.entity);
  for (int32_t i = 1; i < count; ++i) {
    if (static_cast<uint32_t>(i) >= slots || i > m.reveal_index) break;
    const uint32_t entry = link_entry(v.entity_handle, v.entity, static_cast<uint32_t>(i - 1));
    if (!entry || !project_target(v.view, entry, w, q, p)) continue;
    const uint32_t n = static_cast<uint32_t>(i);
    if (i != m.reveal_index) {
      draw_target_marker(n, MARKER_YELLOW, v.view, v.entity, w, q);
      lx = q.x, ly = q.z;
    } else if (m.state & MARKER_STATE_ARRIVED) {
      m.state &= ~MARKER_STATE_ARRIVED;
      element15_reset_pose(n);
      ++m.reveal_index;
      draw_target_marker(n, MARKER_YELLOW, v.view, v.entity, w, q);
      lx = q.x, ly = q.z;
    } else if (!(m.state & MARKER_STATE_TRAVEL)) {
      m.state |= MARKER_STATE_TRAVEL;
      m.point = {lx, 0.0f, ly};
      draw_travel_marker(MARKER_YELLOW, v.view, w, v.entity, m.point);
    } else if (!marker_on_viewport(v.view, p.x, p.y) || !(screen_distance(q, m.point) > F87(E19_ARRIVE()))) {
      m.state = (m.state & ~MARKER_STATE_TRAVEL) | MARKER_STATE_ARRIVED;
    } else {
      m.point = element_point_approach(m.point, q, TRAVEL_STEP);
      draw_travel_marker(MARKER_YELLOW, v.view, w, v.entity, m.point);
    }
  }
}

}  // namespace

void element15_reset_pose(uint32_t n) {
  if (n >= TARGET_MARKER_SLOTS) return;
  for (int i = 0; i < 4; ++i) st().target_poses[n][i] = FAR_POSE[i];
}

void register_element15(uint32_t registry) {
  register_element(registry, 15, sizeof(LinkedMarkerElement), element15_class_load_routine_word(),
                   element15_class_unload_routine_word(), element15_handle_message_routine_word());
}

void element15_class_load() {
  marker_sprite_load(class_sprite(ClassSprite::link_tag), LINKED_TAG_TEXTURE, {1, 1, 13, 13}, true);
  marker_sprite_load(class_sprite(ClassSprite::link_pip), LINKED_PIP_TEXTURE, {1, 1, 16, 16}, true);
  marker_sprite_load(class_sprite(ClassSprite::link_frame), LINKED_FRAME_TEXTURE, {1, 1, 128, 128}, false);
  for (uint32_t i = 0; i < 4; ++i)
    marker_sprite_load(class_sprite(ClassSprite::link_turn, i), LINKED_TURN_TEXTURES[i], {1, 1, 128, 128}, i < 2);
  marker_sprite_load(class_sprite(ClassSprite::link_travel), LINKED_TRAVEL_TEXTURE, {1, 1, 64, 64}, true);
}

void element15_class_unload() {
  marker_sprite_release(class_sprite(ClassSprite::link_tag));
  marker_sprite_release(class_sprite(ClassSprite::link_frame));
  for (uint32_t i = 0; i < 4; ++i) marker_sprite_release(class_sprite(ClassSprite::link_turn, i));
  marker_sprite_release(class_sprite(ClassSprite::link_travel));
  marker_sprite_release(class_sprite(ClassSprite::link_pip));
}

uint32_t element15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element15_init, &element15_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(15, &register_element15, nullptr);
