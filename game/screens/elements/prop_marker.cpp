// Prop marker element (class 13)
// Over one player's view, a marker on every prop in sight whose own model is not being drawn and
// that lies within range of the eye: a frame and a turning part, shrinking with the distance from
// the player's entity, the turning part swinging from 135 degrees toward -45 as the entity comes
// within reach of the prop; turned far enough, a pip and a tilted sprite show, and a pulse in
// three frames while the entity is in its pulse state. Props of the exploding class are red, the
// others green. The list of props in sight and the slots' animation are shared by every element.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/level_script/prop_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t MARKER_GREEN = 0xFA00FF00u, MARKER_RED = 0xFAFF0000u;
constexpr float FAR_ANGLE = 135.0f, NEAR_ANGLE = -45.0f, FIXED_ANGLE = -45.0f;
constexpr uint32_t PULSE_MS = 330;
constexpr uint32_t DRAWN_INSTANCE_FLAG = 0x4;
constexpr int32_t PULSE_FRAMES = 3;

ScreenElementsState& st() { return screen_elements_state(); }
PropMarkerElement& marker(uint32_t body) { return guest_ref<PropMarkerElement>(body); }
PropBody& prop(uint32_t body) { return guest_ref<PropBody>(body); }

void scan(uint32_t body, uint32_t now) {
  MarkerScan s{st().visible_props, PROP_MARKER_MAX};
  if (!marker_scan_begin(s, marker(body).player, now, E13_SCAN_INTERVAL(), st().next_prop_scan)) return;
  marker_walk_group(PROP_GROUP, [&](uint32_t h, uint32_t b) { return marker_scan_offer(s, h, b + offsetof(PropBody, position)); });
}

// The entity's part of the reach: the reach its current set's parameters point to, less the trim.
// Only the players' family keeps such parameters; any other entity takes the default.
F87 entity_reach(uint32_t handle, uint32_t entity) {
  const uint32_t at = family_a_spawn_class(handle_class(handle)) ? family_a_set_param_word(entity, FAMILY_A_PARAM_CARRY_REACH) : 0;
  return at ? (F87(guest_read<float>(at)) - F87(E13_REACH_TRIM())).to_float() : F87(E13_REACH_DEFAULT());
}

F87 prop_size(uint32_t body) {
  const uint32_t block = prop(body).class_block;
  const uint32_t at = block ? guest_ref<PropClassBlock>(block).reach : 0;
  return at ? F87(guest_read<float>(at)) : F87(E13_PROP_SIZE_DEFAULT());
}

// The instance record's flag word (the fifth word of the object's record): 1 while its state
// change is pending, else 2 or 0 by its no-tick bit.
uint32_t handle_has_instance(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return 0;
  const uint32_t flags = guest_ref<InstanceHeader>(body - INSTANCE_HEADER_SIZE).flags;
  return (flags & 1) ? 1 : (flags & 2);
}

void sized(ClassSprite c, F87 size, uint32_t colour) {
  const uint32_t s = class_sprite(c);
  SpriteRecord& r = guest_ref<SpriteRecord>(s);
  r.width = r.height = size.to_float();
  sprite_center_origin(s);
  sprite_set_color(s, colour);
}

F87 turn_angle(uint32_t n, F87 d, F87 reach) {
  const F87 range = E13_RANGE();
  if (d > range || d <= reach) return d > reach ? FAR_ANGLE : NEAR_ANGLE;
  F87 r = (d / (range - reach)).to_float();
  if (r >= F87(E13_ONE())) r = E13_ONE();
  F87 a = (F87(E13_SWEEP()) * r).to_float();
  if (a >= F87(E13_SWEEP())) a = E13_SWEEP();
  if (a <= F87(E13_SWEEP_FLOOR())) a = E13_SWEEP_FLOOR();
  const F87 target = (a - F87(E13_SWEEP_OFFSET())).to_float();
  const F87 fall = (F87(st().turn_angle[n]) - F87(E13_STEP())).to_float();
  return target > fall ? target : fall;
}

void draw_marker(uint32_t view, const Vec3& p, ScreenPoint at, uint32_t n, uint32_t now, F87 reach, bool pulse,
                 uint32_t entity, uint32_t colour) {
  if (!marker_on_viewport(view, at.x, at.y) || !class_sprite(ClassSprite::prop_frame)) return;
  const F87 d = marker_distance(entity, p);
  const F87 s = marker_scale_by({E13_STEP(), E13_FADE_RATE(), E13_LIFT(), E13_ONE()}, d, 1.0f, 0.5f, 1.0f);
  const F87 half = (s * F87(E13_HALF_SIZE())).to_float();
  const int32_t h = static_cast<int32_t>(crt_truncate(half.to_float()));
  const F87 x0 = static_cast<float>(at.x - h), y0 = static_cast<float>(at.y - h);
  const float sx = static_cast<float>(at.x), sy = static_cast<float>(at.y);
  const F87 angle = turn_angle(n, d, reach);
  st().turn_angle[n] = angle.to_float();
  const F87 frame = s * F87(E13_FRAME_SIZE());
  sized(ClassSprite::prop_frame, frame, colour);
  sprite_draw_rotated(class_sprite(ClassSprite::prop_frame), sx, sy, FIXED_ANGLE);
  sized(ClassSprite::prop_turn, frame, colour);
  sprite_draw_rotated(class_sprite(ClassSprite::prop_turn), sx, sy, angle.to_float());
  if (angle > F87(E13_DETAIL_ANGLE())) return;
  sized(ClassSprite::prop_pip, s * F87(E13_PIP_SIZE()), colour);
  sprite_draw(class_sprite(ClassSprite::prop_pip), (x0 + F87(E13_PIP_DX()) * s).to_float(),
              (y0 + F87(E13_PIP_DY()) * s).to_float());
  sized(ClassSprite::prop_tilt, s * F87(E13_TILT_SIZE()), colour);
  sprite_draw_rotated(class_sprite(ClassSprite::prop_tilt), (x0 + half).to_float(),
                      (y0 + F87(E13_TILT_DY()) * s).to_float(), FIXED_ANGLE);
  if (!pulse) return;
  if (st().pulse_time[n] < now) {
    st().pulse_time[n] = now + PULSE_MS;
    if (++st().pulse_frame[n] >= PULSE_FRAMES) st().pulse_frame[n] = 0;
  }
  // A frame number out of range (none of this code writes one) is taken as frame 0.
  const int32_t f = st().pulse_frame[n] >= 0 && st().pulse_frame[n] < PULSE_FRAMES ? st().pulse_frame[n] : 0;
  sized(ClassSprite::prop_pulse, F87(E13_PULSE_SCALE().v[f]) * F87(E13_TILT_SIZE()) * s, colour);
  sprite_draw(class_sprite(ClassSprite::prop_pulse), (x0 + F87(E13_PULSE_X().v[f]) * s).to_float(),
              (y0 + F87(E13_PULSE_Y().v[f]) * s).to_float());
}

void element13_init(uint32_t body, uint32_t record, uint32_t) {
  marker(body).player = guest_ref<ElementInitRecord>(record).class_word;
  for (uint32_t n = 0; n < PROP_MARKER_MAX; ++n) {
    st().pulse_time[n] = 0;
    st().pulse_frame[n] = 0;
    st().turn_angle[n] = FAR_ANGLE;
  }
  element13_scan_props(body, 1, 0);
}

void element13_draw(uint32_t body, uint32_t now) {
  MarkerViewer v;
  if (!is_object_alive(marker(body).player) || !marker_viewer(marker(body).player, v)) return;
  if (st().next_prop_scan <= now) scan(body, now);
  const RenderView& view = guest_ref<RenderView>(v.view);
  const Vec3 eye = view.eye;
  const bool pulse = handle_has_instance(v.entity_handle) == 1;
  uint32_t n = 0;
  marker_walk_group(PROP_GROUP, [&](uint32_t h, uint32_t b) {
    const uint32_t colour = handle_class(h) == PROP_EXPLODING_CLASS ? MARKER_RED : MARKER_GREEN;
    if ((scene_instance_get_flags(prop(b).scene) & DRAWN_INSTANCE_FLAG) ||
        !marker_listed(st().visible_props, PROP_MARKER_MAX, h))
      return true;
    const Vec3 at = prop(b).position;
    const F87 dx = F87(at.x) - F87(eye.x), dy = F87(at.y) - F87(eye.y), dz = F87(at.z) - F87(eye.z);
    const F87 dxf = dx.to_float(), dyf = dy.to_float(), dzf = dz.to_float();
    if (sqrt87((dxf * dxf + dyf * dyf + dzf * dzf).to_float()) > F87(E13_RANGE())) return true;
    if (prop(b).flags & PROP_CARRIED) return true;
    const Vec3 p{at.x, (F87(at.y) + F87(E13_LIFT())).to_float(), at.z};
    const ScreenPoint sp = marker_project(v.view, p);
    if (sp.x < 0 || sp.x >= view.viewport[2] || sp.y < 0 || sp.y >= view.viewport[3]) return true;
    const F87 reach = (entity_reach(v.entity_handle, v.entity) + prop_size(b)).to_float();
    draw_marker(v.view, p, sp, n, now, reach, pulse, v.entity, colour);
    return ++n < PROP_MARKER_MAX;
  });
}

}  // namespace

void element13_scan_props(uint32_t body, uint32_t force, uint32_t now) {
  if (st().next_prop_scan > now && !force) return;
  scan(body, now);
}

void register_element13(uint32_t registry) {
  register_element(registry, 13, sizeof(PropMarkerElement), element13_class_load_routine_word(),
                   element13_class_unload_routine_word(), element13_handle_message_routine_word());
}

void element13_class_load() {
  marker_sprite_load(class_sprite(ClassSprite::prop_pip), PROP_PIP_TEXTURE, {1, 1, 16, 16}, true);
  marker_sprite_load(class_sprite(ClassSprite::prop_tilt), PROP_TILT_TEXTURE, {1, 1, 32, 32}, true);
  marker_sprite_load(class_sprite(ClassSprite::prop_frame), PROP_FRAME_TEXTURE, {1, 1, 128, 128}, false);
  marker_sprite_load(class_sprite(ClassSprite::prop_turn), PROP_TURN_TEXTURE, {1, 1, 128, 128}, true);
  marker_sprite_load(class_sprite(ClassSprite::prop_pulse), PROP_PULSE_TEXTURE, {1, 1, 32, 32}, true);
}

void element13_class_unload() {
  for (ClassSprite s : {ClassSprite::prop_pip, ClassSprite::prop_frame, ClassSprite::prop_turn, ClassSprite::prop_tilt,
                        ClassSprite::prop_pulse})
    marker_sprite_release(class_sprite(s));
}

uint32_t element13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element13_init, &element13_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(13, &register_element13, nullptr);
