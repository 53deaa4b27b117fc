// Entity owner debug drawing: the owner's answer to the debug pass (message 11000), after the
// pass has gone on to its children. At the root of the pass it outlines its own frame; an owner
// without an object draws a small marker figure of boxes; one that owns a player's controller
// object, or an entity of one of the four large classes, draws a box round it with its lines and
// the owner's name as a label; one that owns another entity with a unit record draws that
// record's three ranges as pairs of cones. Last, the scene instance of the owned object has its
// own box drawn in red where it stands.
#include <iterator>

#include "game/entity_base/entity_services.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/players.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/text.h"
#include "game/scene_objects/scene_instances.h"
#include "game/world_objects/world_objects.h"

namespace {

constexpr uint32_t ORANGE = 0xFFFF8040, PINK = 0xFFFF8080, RED = 0xFFFF0000, LIME = 0xFF00FF40;
constexpr uint32_t GREEN = 0xFF00B400, DARK_BLUE = 0xFF0000B4, BLUE = 0xFF0000FF, BRIGHT_GREEN = 0xFF00FF00;
constexpr uint32_t SHADOW = 0xFF373737, WHITE = 0xFFFFFFFF;
constexpr float FRAME_SCALE = 2.0f, NAME_SIZE = 10.0f;

// The marker figure of an owner without an object: the base box, then (our shapes) a head on top
// of it, a nose on its +z face showing which way it faces, and a mast above the head.
constexpr Box MARKER_BOXES[] = {{{-3.0f, 0.0f, -3.0f}, {3.0f, 6.0f, 3.0f}},
                                {{-1.5f, 6.0f, -1.5f}, {1.5f, 9.0f, 1.5f}},
                                {{-1.0f, 2.0f, 3.0f}, {1.0f, 4.0f, 5.0f}},
                                {{-0.5f, 9.0f, -0.5f}, {0.5f, 12.0f, 0.5f}}};
constexpr uint32_t MARKER_COLOURS[] = {ORANGE, PINK, RED, LIME};
static_assert(std::size(MARKER_BOXES) == std::size(MARKER_COLOURS));

constexpr Box PLAYER_BOX{{-2.5f, 0.0f, -2.5f}, {2.5f, 12.0f, 2.5f}};
struct ClassBox {
  uint32_t cls;
  Box box;
};
constexpr ClassBox LARGE_CLASS_BOXES[] = {{34, {{-80.0f, 0.0f, -80.0f}, {80.0f, 50.0f, 80.0f}}},
                                          {49, {{-15.0f, 0.0f, -10.0f}, {15.0f, 10.0f, 25.0f}}},
                                          {50, {{-20.0f, 0.0f, -50.0f}, {20.0f, 35.0f, 50.0f}}},
                                          {51, {{-65.0f, 0.0f, -120.0f}, {65.0f, 325.0f, 95.0f}}}};

struct Scratch {
  uint32_t box, sx, sy, up, side;
};

uint32_t rotation_of(uint32_t body) { return world_body_field(body, offsetof(WorldObjectHead, orientation)); }
uint32_t position_of(uint32_t body) { return world_body_field(body, offsetof(WorldObjectHead, position)); }

void box_in_frame(uint32_t view, const Scratch& s, const Box& box, uint32_t colour, uint32_t body) {
  guest_write(s.box, box);
  draw_box_3d(view, s.box, colour, rotation_of(body), position_of(body));
}

// The owner's name where its position projects: a grey shadow, then the text in white.
void name_label(uint32_t view, uint32_t body, const Scratch& s) {
  render_view_project_point(view, position_of(body), s.sx, s.sy);
  const float x = static_cast<float>(guest_read<int32_t>(s.sx)), y = static_cast<float>(guest_read<int32_t>(s.sy));
  text_set_font(DEBUG_LABEL_FONT());
  text_set_param(NAME_SIZE);
  text_set_width_factor(1.0f);
  const uint32_t name = world_body_field(body, offsetof(WorldObjectHead, name));
  text_draw_at(x + LABEL_OFFSET_A(), y + LABEL_OFFSET_B(), SHADOW, name);
  text_draw_at(x + LABEL_OFFSET_B(), y + LABEL_OFFSET_C(), WHITE, name);
}

// A box round the owned object with its lines, and the name: the controller object's and the
// large classes' figure.
void boxed_with_name(uint32_t handle, uint32_t context, uint32_t body, const Box& box, uint32_t lines,
                     const Scratch& s) {
  const uint32_t view = guest_read<uint32_t>(context);
  box_in_frame(view, s, box, GREEN, body);
  group11_draw_pyramid_marker(handle, context, s.box, lines);
  if ((body = resolve_cached(handle))) name_label(view, body, s);
}

// An owned entity's figure; false when the drawing ends with it (an entity of another class
// without a unit record).
bool entity_figure(uint32_t handle, uint32_t context, uint32_t body, uint32_t owned, const Scratch& s) {
  const uint32_t cls = handle_class(owned);
  for (const ClassBox& c : LARGE_CLASS_BOXES)
    if (c.cls == cls) {
      boxed_with_name(handle, context, body, c.box, DARK_BLUE, s);
      return true;
    }
  const uint32_t entity = resolve_cached(owned);
  const uint32_t record = entity ? actor_info_record(owned, entity) : 0;
  if (!record) return false;
  const ActorInfoRecord r = guest_read<ActorInfoRecord>(record);
  const struct {
    float range;
    uint32_t colour;
  } cones[] = {{static_cast<float>(r.radius), BLUE}, {r.margin_bound, BRIGHT_GREEN}, {static_cast<float>(r.range), RED}};
  for (const auto& c : cones)
    for (const uint32_t axis : {s.up, s.side}) {
      if (!(body = resolve_cached(handle))) return false;
      group11_draw_ring_marker(handle, context, position_of(body), c.range, c.colour, axis);
    }
  return true;
}

}  // namespace

void entity_owner_debug_draw(uint32_t handle, uint32_t context, uint32_t sender) {
  uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  GuestStackFrame frame;
  const Scratch s{frame.alloc(sizeof(Box), 4), frame.alloc(4), frame.alloc(4), frame.alloc(sizeof(Vec3), 4),
                  frame.alloc(sizeof(Vec3), 4)};
  if (!s.box || !s.sx || !s.sy || !s.up || !s.side) return;
  guest_write(s.up, Vec3{0.0f, 1.0f, 0.0f});
  guest_write(s.side, Vec3{1.0f, 0.0f, 0.0f});
  const uint32_t view = guest_read<uint32_t>(context);
  if (sender == 0) group11_draw_cube_marker(context, rotation_of(body), position_of(body), FRAME_SCALE);
  if (!(body = resolve_cached(handle))) return;
  const uint32_t owned = guest_ref<EntityOwnerObject>(body).owned;
  if (!owned) {
    for (size_t i = 0; i < std::size(MARKER_BOXES); ++i) box_in_frame(view, s, MARKER_BOXES[i], MARKER_COLOURS[i], body);
    return;
  }
  const uint32_t group = handle_group(owned);
  if (group == PLAYER_GROUP && handle_class(owned) == 0) {
    boxed_with_name(handle, context, body, PLAYER_BOX, GREEN, s);
  } else if (group == ENTITY_GROUP && !entity_figure(handle, context, body, owned, s)) {
    return;
  }
  const uint32_t instance = send_f006_query(handle);
  const uint32_t head = instance ? scene_instance_resolve(instance) : 0;
  if (!head) return;
  draw_box_3d(view, head + offsetof(SceneInstance, draw_box), RED, head + offsetof(SceneInstance, rotation),
              head + offsetof(SceneInstance, position));
}
