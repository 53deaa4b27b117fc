// Target status element (class 8)
// For one player, the object the player's entity is linked to: a horizontal bar of its hit
// points against its class's full value (a first segment shown by a fill cut to its rows, the
// rest by a stretched fill), and the icon of its entity class on a plate when the class has one.
#include <cstdio>
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Left, top, right and bottom of the full first segment in the gauge sheet, 44 rows high. Partial
// cuts keep the bottom edge at 198 and lower the top, so 10 rows are cut from 188 to 198.
constexpr int32_t FILL_RECT[4] = {13, 154, 29, 198};
// Offsets from the left and top of the element's own rectangle, so the whole display moves with
// it.
constexpr float BAR_X = 107.0f, HEAD_X = 64.0f, BAR_Y = 17.0f, PLATE_Y = 10.0f, ICON_Y = 6.0f;

TargetStatusElement& status(uint32_t body) { return guest_ref<TargetStatusElement>(body); }
uint32_t sprite(ClassSprite s, uint32_t piece = 0) { return class_sprite(s, piece); }
SpriteRecord& sprite_ref(ClassSprite s) { return guest_ref<SpriteRecord>(sprite(s)); }
uint32_t opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

// A colour of 0 means that the sprite keeps the colour the cut gave it. A tint of 0 can therefore
// not be asked for here, which is why the callers pass their tints through opaque().
void cut(ClassSprite s, const char* texture, const int32_t (&rect)[4], uint32_t colour) {
  cut_class_sprite(sprite(s), texture, rect);
  if (colour && sprite(s)) sprite_set_color(sprite(s), colour);
}

// The fill cut to its bottom `rows` rows of the gauge region, its colour set again.
void recut_fill(int32_t rows) {
  GuestStackFrame frame;
  // The rectangle goes through guest memory because the sprite routine takes a guest address. If
  // no room is left, the fill keeps its previous cut.
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  const int32_t rect[4] = {FILL_RECT[0], FILL_RECT[3] - rows, FILL_RECT[2], FILL_RECT[3]};
  std::memcpy(g2h(r), rect, 16);
  sprite_set_texture_rect(sprite(ClassSprite::status_fill), sprite_ref(ClassSprite::status_fill).texture, r, 0, 0);
  sprite_set_color(sprite(ClassSprite::status_fill), opaque(E8_FILL_RGB()));
}

F87 full_hit_points(const EntityBase& e) {
  // hit_points_max holds the guest address of a float, not the value itself. A missing class block
  // or a zero address both come out as 0, which the draw shows as an empty bar.
  const uint32_t at = e.class_block ? guest_ref<EntityClassBlock>(e.class_block).hit_points_max : 0;
  return at ? F87(guest_read<float>(at)) : F87(0.0f);
}

void element8_init(uint32_t body, uint32_t record, uint32_t) {
  TargetStatusElement& s = status(body);
  // The record's class word is the player's handle. It is stored unresolved, and each draw
  // resolves it anew.
  s.player = guest_ref<ElementInitRecord>(record).class_word;
  s.bar_length = 0.0f;
  s.trail_value = 0.0f;
  s.trail_time = 0;
}

void element8_draw(uint32_t body, uint32_t) {
  MarkerViewer v;
  // The chain runs from player handle to controller, to the controller's entity, to the object
  // linked to that entity. A link that does not resolve ends the draw with nothing shown, so an
  // element may outlive its player or target.
  v.controller = resolve_handle(status(body).player);
  if (!v.controller) return;
  v.entity_handle = guest_ref<CameraController>(v.controller).entity;
  v.entity = resolve_handle(v.entity_handle);
  if (!v.entity || !sprite(ClassSprite::status_head)) return;
  const uint32_t linked = linked_object_lookup(v.entity_handle, v.entity);
  const uint32_t target = linked ? resolve_handle(linked) : 0;
  if (!target) return;
  TargetStatusElement& s = status(body);
  const F87 head_width = sprite_ref(ClassSprite::status_head).width;
  // The length follows the width of the head sprite, so it is worked out again at each draw. The
  // to_float() calls here and below round intermediate results to single precision; moving one can
  // shift a piece slightly.
  s.bar_length = (head_width + F87(E8_BAR_EXTRA())).to_float();
  const F87 length = s.bar_length, segment = E8_SEGMENT();
  // A linked object that is no entity has no hit points here, and its class no full value: the bar
  // shows empty rather than a quotient of nothing.
  const bool entity = handle_group(linked) == ENTITY_GROUP;
  const F87 full = entity ? full_hit_points(guest_ref<EntityBase>(target)) : F87(0.0f);
  const F87 hit_points = entity ? F87(guest_ref<EntityBase>(target).hit_points) : F87(0.0f);
  // The share of the bar that is filled: with a length of 200, 50 hit points of 100 fill 100. The
  // test on the full value keeps the division from running on zero.
  const F87 fill = full > F87(0.0f) ? ((length * hit_points).to_float() / full).to_float() : F87(0.0f);
  // The fill is split between the two pieces. With a length of 200 and a segment of 44, a fill of
  // 30 gives part 30 and extra 0, a fill of 100 gives 44 and about 56, and a fill of 200 or more
  // gives 44 and 156.
  const F87 part = fill < segment ? fill : segment;
  F87 extra = 0.0f;
  if (!(fill < segment))
    extra = fill >= length ? (length - segment).to_float()
                           : ((length - segment) * ((fill - segment) / (length - segment)).to_float()).to_float();
  const int32_t f = static_cast<int32_t>(crt_truncate(part.to_float()));
  // The cut is renewed while the segment is partial, and once more when it is full again but the
  // sprite still has the shorter height of an earlier draw. A segment that stays full skips the
  // work.
  if (F87(static_cast<float>(f)) < segment || F87(sprite_ref(ClassSprite::status_fill).height) < segment) recut_fill(f);

  const F87 left = static_cast<float>(s.head.rect[0]), top = static_cast<float>(s.head.rect[1]);
  const int32_t icon = entity_class_icon(linked);
  // A class without an icon gives -1, and then the plate, frame and icon are all left out while
  // the bar is still drawn.
  if (icon >= 0) {
    sprite_draw(sprite(ClassSprite::status_plate), (left + F87(E8_PLATE_DX())).to_float(), (top + F87(PLATE_Y)).to_float());
    sprite_draw(sprite(ClassSprite::status_icon_frame), (left + F87(E8_FRAME_DX())).to_float(),
                (top + F87(ICON_Y)).to_float());
    sprite_draw(sprite(ClassSprite::status_icons, static_cast<uint32_t>(icon)),
                (left + F87(E8_ICON_DX()) - F87(E8_ICON_TRIM())).to_float(), (top + F87(ICON_Y)).to_float());
  }
  const F87 row = (top + F87(BAR_Y)).to_float(), bar_x = (left + F87(BAR_X)).to_float();
  sprite_draw(sprite(ClassSprite::status_head), (left + F87(HEAD_X) - F87(E8_HEAD_DX())).to_float(), row.to_float());
  const F87 body_length = (length - segment).to_float();
  // The body is stretched along its height and then turned by 90 degrees, so this height becomes
  // the horizontal extent of the bar. It must be set before the draw call.
  sprite_ref(ClassSprite::status_body).height = body_length.to_float();
  sprite_draw_rotated(sprite(ClassSprite::status_body), (bar_x + head_width).to_float(), row.to_float(), 90.0f);
  // The end piece is placed from the body's start plus its length, so it follows any change of the
  // bar's length.
  const F87 end_x = ((((bar_x + head_width).to_float() + body_length).to_float() - segment - F87(E8_END_TRIM())).to_float() +
                     F87(static_cast<long double>(E8_END_DX())));
  sprite_draw_rotated(sprite(ClassSprite::status_end), end_x.to_float(), row.to_float(), 90.0f);
  const F87 fill_row = (row + F87(E8_ROW_STEP())).to_float();
  // The x moves left by the rows missing from the segment: a cut of 30 rows in a segment of 44
  // moves it by 14.
  sprite_draw_rotated(sprite(ClassSprite::status_fill),
                      (bar_x - (segment - F87(sprite_ref(ClassSprite::status_fill).height))).to_float(),
                      fill_row.to_float(), 90.0f);
  // The height is 0 while the fill is still within the first segment.
  sprite_ref(ClassSprite::status_fill_extra).height = extra.to_float();
  const F87 extra_x = (((bar_x + F87(static_cast<float>(f))).to_float() - segment - F87(E8_END_TRIM())).to_float() +
                       F87(static_cast<long double>(E8_EXTRA_DX())));
  // This piece turns by -90 degrees, opposite to the others, and its row is moved down by its
  // width to match.
  const F87 extra_y = ((fill_row + F87(sprite_ref(ClassSprite::status_fill_extra).width)).to_float() + F87(E8_ROW_STEP()));
  sprite_draw_rotated(sprite(ClassSprite::status_fill_extra), extra_x.to_float(), extra_y.to_float(), -90.0f);
}

}  // namespace

int32_t entity_class_icon(uint32_t handle) {
  if (!handle || handle_group(handle) != ENTITY_GROUP) return -1;
  const uint32_t c = handle_class(handle);
  // The lower bound is tested before the subtraction, which is unsigned and would wrap for a
  // smaller class. If the first icon class were 2, class 5 would give icon 3.
  if (c >= STATUS_ICON_CLASSES || c < STATUS_ICON_FIRST_CLASS || c - STATUS_ICON_FIRST_CLASS >= STATUS_ICONS) return -1;
  return static_cast<int32_t>(c - STATUS_ICON_FIRST_CLASS);
}

void register_element8(uint32_t registry) {
  register_element(registry, 8, sizeof(TargetStatusElement), element8_class_load_routine_word(),
                   element8_class_unload_routine_word(), element8_handle_message_routine_word());
}

void element8_class_load() {
  if (!sprite(ClassSprite::status_head)) return;
  const uint32_t bar = opaque(E8_BAR_RGB()), fill = opaque(E8_FILL_RGB());
  cut(ClassSprite::status_head, DISPLAY_FRAME_TEXTURE, {139, 125, 183, 143}, bar);
  cut(ClassSprite::status_body, DISPLAY_FRAME_TEXTURE, {8, 16, 22, 24}, bar);
  cut(ClassSprite::status_end, DISPLAY_FRAME_TEXTURE, {8, 4, 22, 7}, bar);
  // The fill starts as the full segment; the draw shortens it from there through recut_fill().
  cut(ClassSprite::status_fill, GAUGE_FILL_TEXTURE, FILL_RECT, fill);
  cut(ClassSprite::status_fill_extra, GAUGE_FILL_TEXTURE, {13, 16, 24, 147}, fill);
  cut(ClassSprite::status_plate, STATUS_PLATE_TEXTURE, {157, 145, 254, 193}, 0);
  cut(ClassSprite::status_icon_frame, STATUS_PLATE_TEXTURE, {207, 196, 253, 254}, 0);
  // The same index names the texture and picks the sprite slot, so the number from
  // entity_class_icon() selects the matching picture.
  for (uint32_t i = 0; i < STATUS_ICONS; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, STATUS_ICON_TEXTURE_FORMAT, i);
    cut_class_sprite(sprite(ClassSprite::status_icons, i), name, {0, 0, 63, 63});
  }
}

void element8_class_unload() {
  // These are the single sprites that the load routine cuts; the icon slots follow in their own
  // loop. A sprite added to the load needs its release here.
  for (ClassSprite s : {ClassSprite::status_fill, ClassSprite::status_fill_extra, ClassSprite::status_head,
                        ClassSprite::status_body, ClassSprite::status_end, ClassSprite::status_plate,
                        ClassSprite::status_icon_frame})
    marker_sprite_release(sprite(s));
  for (uint32_t i = 0; i < STATUS_ICONS; ++i) marker_sprite_release(sprite(ClassSprite::status_icons, i));
}

uint32_t element8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr PlainElementRoutines routines{&element8_init, &element8_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(8, &register_element8, nullptr);
