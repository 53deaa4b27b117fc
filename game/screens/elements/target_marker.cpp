// Target marker element (class 20)
// Over one player's view, a marker on each of up to six marked objects (entities, then the large
// objects of group 5, whose marker word is set) that a ray from the view's eye reaches: a frame,
// a badge, a needle turned by the damage the object has taken and a red dot at low health, all
// shrinking with the distance from the player's entity. The list of objects in sight is shared by
// every class-20 element and rebuilt at most once per scan interval. This file also holds what the
// marker elements share: the followed viewer, projection, the viewport test, the size rule, their
// sprites and the point approach of the flying markers.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/group5_records.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

// ---------------------------------------------------------------- shared by the marker elements
Vec3 element_point_approach(const Vec3& from, const Vec3& to, float max_step) {
  // Moves along the unit direction by the smaller of the distance and max_step, so it never
  // overshoots. From (0,0,0) to (3,4,0) the length is 5: a max_step of 2 gives (1.2, 1.6, 0), and
  // a max_step of 10 lands on the target.
  float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float length = vec3_normalize_host(d);  // the zero vector stays as it is
  const float step = length < max_step ? length : max_step;
  return {from.x + d[0] * step, from.y + d[1] * step, from.z + d[2] * step};
}

// Fills the viewer as far as the links resolve. On false some fields may already be set, so
// callers must test the result before using any of them.
bool marker_viewer(uint32_t player, MarkerViewer& out) {
  out.controller = resolve_handle(player);
  if (!out.controller) return false;
  const CameraController& c = guest_ref<CameraController>(out.controller);
  out.entity_handle = c.entity;
  out.view = c.view.view;
  out.entity = resolve_handle(out.entity_handle);
  return out.entity != 0 && out.view != 0;
}

ScreenPoint marker_project(uint32_t view, const Vec3& point) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>(), x = frame.alloc<int32_t>(), y = frame.alloc<int32_t>();
  // The fallback (-1, -1) fails marker_on_viewport, so a point that could not be projected is not
  // drawn by callers that make that test.
  if (!p || !x || !y) return {-1, -1};
  guest_write(p, point);
  render_view_project_point(view, p, x, y);
  return {guest_read<int32_t>(x), guest_read<int32_t>(y)};
}

bool marker_on_viewport(uint32_t view, int32_t sx, int32_t sy) {
  const RenderView& v = guest_ref<RenderView>(view);
  // Both edges count as inside, so a point exactly at the viewport's width or height still passes.
  return sx >= 0 && sx <= v.viewport[2] && sy >= 0 && sy <= v.viewport[3];
}

// Up to twice the step the result is `near`; beyond that the scale falls linearly and is limited
// at both ends. With illustrative values step 10, fade 0.01, one 1 and floor 0.5, distance 20
// gives `near`, 40 gives 1 - 0.01 * 30 = 0.7, and 100 gives 0.1, which becomes `floor_result`. The
// replacements are separate arguments, so they need not equal the limits that trigger them.
F87 marker_scale_by(const MarkerScaleRule& rule, F87 distance, F87 near, F87 floor_result, F87 top) {
  if (distance - rule.step <= rule.step) return near;
  F87 s = (rule.one - rule.fade * (distance - rule.step)).to_float();
  if (s <= rule.floor) s = floor_result;
  if (s >= rule.one) s = top;
  return s;
}

F87 marker_scale(F87 distance, F87 near, F87 floor_result, F87 top) {
  return marker_scale_by({E20_STEP(), E20_FADE_RATE(), E20_SCALE_FLOOR(), E20_ONE()}, distance, near, floor_result, top);
}

bool marker_scan_begin(MarkerScan& scan, uint32_t player, uint32_t now, float interval, uint32_t& next) {
  // The list is emptied and the next scan time set before anything can fail. A player without a
  // controller or view thus leaves no stale targets and is not retried until the interval has
  // passed.
  for (uint32_t i = 0; i < scan.max; ++i) scan.list[i] = 0;
  next = static_cast<uint32_t>(crt_truncate((F87(static_cast<float>(now)) + F87(interval)).to_float()));
  const uint32_t controller = resolve_handle(player);
  if (!controller) return false;
  const CameraController& c = guest_ref<CameraController>(controller);
  scan.view = c.view.view;
  scan.own = c.entity;
  return scan.view != 0;
}

// The result tells the walk whether to go on, not whether the object was seen: false means the
// list is full or the guest stack has no room. Callers must stop on false, because the store below
// does not check for a free entry first.
bool marker_scan_offer(MarkerScan& scan, uint32_t handle, uint32_t position) {
  constexpr float SIGHT_RANGE = 5000.0f;
  constexpr uint32_t SIGHT_MASK = 0x1FFFD;
  GuestStackFrame frame;
  const uint32_t from = frame.alloc<Vec3>(), eye = frame.alloc<Vec3>();
  if (!from || !eye) return false;
  guest_write(from, guest_read<Vec3>(position));
  guest_write(eye, guest_ref<RenderView>(scan.view).eye);
  if (object_sight_test(from, eye, handle, scan.own, SIGHT_RANGE, SIGHT_MASK)) scan.list[scan.count++] = handle;
  return scan.count < scan.max;
}

// Unused entries are 0, so a handle of 0 would match any list that is not full; pass only real
// handles.
bool marker_listed(const uint32_t* list, uint32_t max, uint32_t handle) {
  for (uint32_t i = 0; i < max; ++i)
    if (list[i] == handle) return true;
  return false;
}

F87 marker_distance(uint32_t entity, const Vec3& point) {
  const Vec3 e = guest_ref<EntityBase>(entity).position;
  const F87 dx = F87(e.x) - F87(point.x), dy = F87(e.y) - F87(point.y), dz = F87(e.z) - F87(point.z);
  // The differences are rounded to float before squaring, and the root again afterwards. Dropping
  // a rounding step can change the low bits of the distance and of the scales made from it.
  const F87 dxf = dx.to_float(), dyf = dy.to_float(), dzf = dz.to_float();
  return sqrt87(dxf * dxf + dyf * dyf + dzf * dzf).to_float();
}

Vec3 marker_object_point(uint32_t (*query)(uint32_t handle, uint32_t out), uint32_t handle) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>();
  if (!p) return {};
  // The point starts at zero and the query's result is ignored, so a query that writes nothing
  // yields the origin.
  guest_write(p, Vec3{});
  query(handle, p);
  return guest_read<Vec3>(p);
}

void marker_sprite_ready(uint32_t sprite, uint32_t entity, const Vec3& point, uint32_t colour) {
  const F87 s = marker_scale(marker_distance(entity, point), E20_ONE(), E20_SCALE_FLOOR(), E20_ONE());
  SpriteRecord& r = guest_ref<SpriteRecord>(sprite);
  // The size is set before the origin is centred, so that the centre matches the new size.
  r.width = r.height = (s * F87(E20_HALF_SIZE())).to_float();
  sprite_center_origin(sprite);
  sprite_set_color(sprite, colour);
}

void marker_sprite_load(uint32_t sprite, const char* texture, const int32_t (&rect)[4], bool centred) {
  // Accepting 0 here lets class load routines pass class_sprite results on without checking
  // whether the block exists.
  if (!sprite) return;
  cut_class_sprite(sprite, texture, rect);
  if (centred) sprite_center_origin(sprite);
}

void marker_sprite_release(uint32_t sprite) {
  if (sprite) release_and_clear_handle(sprite);
}

// ---------------------------------------------------------------- the target marker
namespace {

constexpr uint32_t MARKER_COLOUR = 0xFA0000FFu, DOT_COLOUR = 0xFFFF0000u;
constexpr float FIXED_ANGLE = -45.0f;
constexpr uint32_t HIDDEN_INSTANCE_FLAG = 0x4;

ScreenElementsState& st() { return screen_elements_state(); }
TargetMarkerElement& marker(uint32_t body) { return guest_ref<TargetMarkerElement>(body); }

// The two groups keep their marker word in different records; in both, 0 means the object carries
// no marker.
uint32_t entity_marker_word(uint32_t body) { return guest_ref<EntityBase>(body).level_extra_a; }
uint32_t large_marker_word(uint32_t body) { return guest_ref<Group5Head>(body).record_word; }

bool listed(uint32_t handle) { return marker_listed(st().target_list, E20_MARKER_MAX, handle); }

// Refills the shared list as seen from this element's player. Unmarked objects return true to keep
// the walk going. Entities are offered first, so the large objects get only the entries left over,
// and the second walk is skipped once the first was stopped. A group 5 body is passed as its own
// position, since its coordinates stand at its start.
void rebuild_targets(uint32_t body, uint32_t now) {
  MarkerScan scan{st().target_list, E20_MARKER_MAX};
  if (!marker_scan_begin(scan, marker(body).player, now, E20_SCAN_INTERVAL(), st().target_next_refresh)) return;
  if (!marker_walk_group(ENTITY_GROUP, [&](uint32_t h, uint32_t b) {
        return entity_marker_word(b) == 0 || marker_scan_offer(scan, h, b + offsetof(EntityBase, position));
      }))
    return;
  marker_walk_group(GROUP5, [&](uint32_t h, uint32_t b) { return large_marker_word(b) == 0 || marker_scan_offer(scan, h, b); });
}

// Turns the damage fraction into an angle: with 75 of 100 left, f is 0.25 and the needle aims at a
// quarter of the sweep, less the offset. An undamaged object, or a value that is not a number (it
// differs from itself), gets the rest angle at once.
F87 needle_angle(uint32_t n, F87 current, F87 full) {
  if (current >= full || current != current || full != full) return FIXED_ANGLE;
  const F87 one = E20_ONE();
  F87 f = ((full - current) / full).to_float();
  if (f >= one) f = one;
  F87 a = (F87(E20_SWEEP()) * f).to_float();
  if (a <= F87(E20_SWEEP_FLOOR())) a = E20_SWEEP_FLOOR();
  if (a >= F87(E20_SWEEP())) a = E20_SWEEP();
  const F87 target = (a - F87(E20_SWEEP_OFFSET())).to_float();
  // The needle may climb at most one step per drawn marker but drops to a lower target
  // immediately. E20_STEP is also the distance step in marker_scale, so changing it alters both.
  const F87 rise = (F87(st().target_needle[n]) + F87(E20_STEP())).to_float();
  return target < rise ? target : rise;
}

// Needs an existing sprite block; draw_marker checks for it before the first call.
void sized(ClassSprite s, F87 size) {
  SpriteRecord& r = guest_ref<SpriteRecord>(class_sprite(s));
  r.width = r.height = size.to_float();
  sprite_center_origin(class_sprite(s));
}

void draw_marker(uint32_t view, const Vec3& p, uint32_t n, F87 current, F87 full, uint32_t entity, ScreenPoint at,
                 uint32_t colour) {
  // One sprite stands for the whole block, as all class sprites are made together. Returning here
  // also leaves the slot's needle angle alone, so it does not advance while the object is off
  // screen.
  if (!marker_on_viewport(view, at.x, at.y) || !class_sprite(ClassSprite::target_dot)) return;
  const F87 s = marker_scale(marker_distance(entity, p), 1.0f, 0.5f, 1.0f);
  const int32_t h = static_cast<int32_t>(crt_truncate((s * F87(E20_HALF_SIZE())).to_float()));
  // The top-left corner of the marker's box, from which the dot is offset. The badge, frame and
  // needle are placed from the projected centre instead.
  const F87 x0 = static_cast<float>(at.x - h), y0 = static_cast<float>(at.y - h);
  const float sx = static_cast<float>(at.x), sy = static_cast<float>(at.y);
  const F87 angle = needle_angle(n, current, full);
  st().target_needle[n] = angle.to_float();
  sized(ClassSprite::target_badge, s * F87(E20_BADGE_SIZE()));
  sprite_draw_rotated(class_sprite(ClassSprite::target_badge), sx, (F87(sy) + F87(E20_BADGE_DY()) * s).to_float(),
                      FIXED_ANGLE);
  if ((current / full).to_float() <= F87(E20_LOW_HEALTH())) {
    sized(ClassSprite::target_dot, s * F87(E20_DOT_SIZE()));
    sprite_draw(class_sprite(ClassSprite::target_dot), (x0 + F87(E20_DOT_DX()) * s).to_float(),
                (y0 + F87(E20_DOT_DY()) * s).to_float());
  }
  const F87 frame_size = s * F87(E20_FRAME_SIZE());
  // The needle is drawn second so that it lies over the frame. Both get their colour here on each
  // draw, because class load gives them none.
  for (ClassSprite c : {ClassSprite::target_frame, ClassSprite::target_needle}) {
    sized(c, frame_size);
    sprite_set_color(class_sprite(c), colour);
    sprite_draw_rotated(class_sprite(c), sx, sy, c == ClassSprite::target_frame ? FIXED_ANGLE : angle.to_float());
  }
}

void draw_slot(uint32_t body, uint32_t n, uint32_t handle) {
  MarkerViewer v;
  if (!marker_viewer(marker(body).player, v)) return;
  // Slots are numbered in drawing order, so an object can move to another slot when one before it
  // disappears. Resetting on a change of handle keeps it from inheriting the other object's needle
  // angle.
  if (marker(body).slots[n].target != handle) element20_reset_needle(n);
  marker(body).slots[n].target = handle;
  if (!is_object_alive(handle)) return;
  const Vec3 placement = marker_object_point(&object_get_placement, handle);
  const ScreenPoint at = marker_project(v.view, placement);
  // Value a is the full amount and value b the current one; swapping them would make damaged
  // objects look undamaged.
  const F87 full = object_group_value_a(handle), current = object_group_value_b(handle);
  draw_marker(v.view, placement, n, current, full, v.entity, at, MARKER_COLOUR);
}

void element20_init(uint32_t body, uint32_t record, uint32_t) {
  TargetMarkerElement& m = marker(body);
  m.player = guest_ref<ElementInitRecord>(record).class_word;
  for (uint32_t n = 0; n < E20_MARKER_MAX; ++n) {
    m.slots[n] = MarkerSlot{};
    element20_reset_needle(n);
  }
  // Forced, so the list exists before the first draw, and it must follow the player assignment
  // that the scan reads. With a time of 0 the next rebuild falls due at the interval itself,
  // counted from clock zero.
  element20_refresh_targets(body, 1, 0);
}

// Walks the live groups and checks each object against the list, instead of resolving the list's
// handles. The marker word is tested again because it may have been cleared since the last scan.
void element20_draw(uint32_t body, uint32_t now) {
  if (st().target_next_refresh <= now) rebuild_targets(body, now);
  uint32_t n = 0;
  const bool more = marker_walk_group(ENTITY_GROUP, [&](uint32_t h, uint32_t b) {
    if (!entity_marker_word(b) || !listed(h)) return true;
    // A hidden entity returns before the counter moves, so it takes no slot and the next object
    // gets that number.
    if (scene_instance_get_flags(guest_ref<EntityBase>(b).model) & HIDDEN_INSTANCE_FLAG) return true;
    draw_slot(body, n, h);
    return ++n < E20_MARKER_MAX;
  });
  // The counter carries on into the second walk, so this stop keeps the large objects from using a
  // slot index past the last.
  if (!more) return;
  marker_walk_group(GROUP5, [&](uint32_t h, uint32_t b) {
    if (!large_marker_word(b) || !listed(h)) return true;
    draw_slot(body, n, h);
    return ++n < E20_MARKER_MAX;
  });
}

}  // namespace

void element20_refresh_targets(uint32_t body, uint32_t force, uint32_t now) {
  // Without force this applies the same due test as element20_draw, so elements sharing the list
  // do not scan again within one interval.
  if (st().target_next_refresh > now && !force) return;
  rebuild_targets(body, now);
}

void element20_reset_needle(uint32_t n) {
  if (n < E20_MARKER_MAX) st().target_needle[n] = 0.0f;
}

void register_element20(uint32_t registry) {
  register_element(registry, 20, sizeof(TargetMarkerElement), element20_class_load_routine_word(),
                   element20_class_unload_routine_word(), element20_handle_message_routine_word());
}

void element20_class_load() {
  marker_sprite_load(class_sprite(ClassSprite::target_dot), TARGET_DOT_TEXTURE, {1, 1, 13, 13}, true);
  // The dot's colour is set once here, as drawing only resizes it.
  if (const uint32_t dot = class_sprite(ClassSprite::target_dot)) sprite_set_color(dot, DOT_COLOUR);
  // The frame is loaded uncentred, but `sized` centres it before each draw.
  marker_sprite_load(class_sprite(ClassSprite::target_frame), TARGET_FRAME_TEXTURE, {1, 1, 128, 128}, false);
  marker_sprite_load(class_sprite(ClassSprite::target_badge), TARGET_BADGE_TEXTURE, {1, 1, 61, 61}, true);
  marker_sprite_load(class_sprite(ClassSprite::target_needle), TARGET_NEEDLE_TEXTURE, {1, 1, 128, 128}, true);
}

void element20_class_unload() {
  for (ClassSprite s : {ClassSprite::target_dot, ClassSprite::target_frame, ClassSprite::target_badge,
                        ClassSprite::target_needle})
    marker_sprite_release(class_sprite(s));
}

uint32_t element20_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element20_init, &element20_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(20, &register_element20, nullptr);
