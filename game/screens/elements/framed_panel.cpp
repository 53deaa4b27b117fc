// Framed panel element (class 2)
// The framed panel of the menus: a box drawn from a nine-piece frame cut out of two texture
// atlases (or a flat colour fill), with an optional centred caption, an optional full-screen
// dimming backdrop behind it, and an opening animation in which the box grows downward from its
// top edge while a shared opening sound plays once.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"

namespace {

// Init fills a panel's defaults and chooses between the opening animation and the open state. Each
// draw message then works out the visible box and draws the backdrop, the frame and the caption in
// that order, so later parts lie on top. The opening advances by draw messages, not by time. The
// frame pieces, the fill and the backdrop are sprites shared by all panels, cut at class load, and
// the draw sets piece and fill sizes again each time.
constexpr int16_t OPENING = 0, OPEN = 1;
constexpr uint32_t TEXTURE_TYPE = 1;
// The draw adds the step before it uses the height, so a panel 100 high shows 42, then 74, and
// then 106 is cut to 100 and the open state is requested.
constexpr int32_t OPEN_START = 10, OPEN_STEP = 32;
// The thickness given to the edge sprites; their other dimension is stretched to the box.
constexpr float PIECE = 16.0f;
// Alpha is the top byte: 0x96 is 150 of 255, so the backdrop is black at about 59 percent.
constexpr uint32_t BACKDROP_COLOUR = 0x96000000u, SHADOW = 0xFF000000u;

// The pieces of a frame: corners, the left edge (the right edge is it turned), top and bottom edges.
enum Piece : uint32_t { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, LEFT_EDGE, TOP_EDGE, BOTTOM_EDGE, PIECES };
struct Cut {
  uint32_t atlas;  // 0, 1 or 2
  int32_t rect[4];
};
// Rows stand in the order of Piece, which indexes them at load. Corners are 16 by 16 texels; the
// shorter edge cuts are stretched when drawn.
constexpr Cut FRAME_A[PIECES] = {{0, {0, 82, 16, 98}},   {0, {32, 82, 48, 98}},  {0, {0, 111, 16, 127}},
                                 {0, {32, 111, 48, 127}}, {1, {0, 98, 16, 111}},  {1, {16, 82, 32, 98}},
                                 {1, {16, 111, 32, 127}}};
constexpr Cut FRAME_B[PIECES] = {{0, {51, 82, 67, 98}},   {0, {77, 82, 93, 98}},  {0, {51, 111, 67, 127}},
                                 {0, {77, 111, 93, 127}}, {1, {51, 98, 67, 111}}, {1, {67, 82, 77, 98}},
                                 {1, {67, 111, 77, 127}}};
// The inner area between the corner cuts of each frame, taken from atlas 2 for the fill.
constexpr int32_t CENTRE_A[4] = {16, 98, 32, 111}, CENTRE_B[4] = {67, 98, 77, 111};

FramePanelElement& panel(uint32_t body) { return guest_ref<FramePanelElement>(body); }
uint32_t piece(bool b, uint32_t p) { return class_sprite(b ? ClassSprite::panel_frame_b : ClassSprite::panel_frame_a, p); }

// The caller owns the returned reference and must release it. The result is 0 if the guest stack
// has no room.
uint32_t load_atlas(uint32_t atlas) {
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(32);
  if (!name) return 0;
  // The copy writes at most 31 of the 32 bytes, so this clearing guarantees the terminator.
  std::memset(g2h(name), 0, 32);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), PANEL_ATLAS_NAMES[atlas], 31);
  return find_or_load_resource(TEXTURE_TYPE, name);
}
void cut(uint32_t sprite, uint32_t texture, const int32_t (&rect)[4]) {
  if (!sprite) return;
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  std::memcpy(g2h(r), rect, 16);
  sprite_set_texture_rect(sprite, texture, r, 0, 0);
}
// Word 0 belongs to frame A and word 1 to frame B.
uint32_t& atlas3_ref(uint32_t k) { return guest_ref<uint32_t>(panel_atlas3_refs() + 4 * k); }

void set_size(uint32_t sprite, float w, float h) {
  guest_ref<SpriteRecord>(sprite).width = w;
  guest_ref<SpriteRecord>(sprite).height = h;
}

// The box comes separately from the panel because during the opening it is shorter than the
// panel's own rectangle.
void draw_frame(const FramePanelElement& p, const Rect& box) {
  const float w = static_cast<float>(box.right - box.left), h = static_cast<float>(box.bottom - box.top);
  const uint32_t fill = class_sprite(ClassSprite::panel_fill);
  if (!fill) return;
  if (p.frame_style == 0) {
    // The framed style leaves its centre cut and size in this same sprite, so the flat style sets
    // it up anew.
    sprite_init(fill, 0, w, h);
    sprite_set_color(fill, p.fill_colour);
    sprite_draw(fill, static_cast<float>(box.left), static_cast<float>(box.top));
    return;
  }
  const float k1 = PANEL_CORNER(), k2 = PANEL_CORNERS(), k3 = PANEL_EDGE_OFFSET();
  const float left = static_cast<float>(box.left), top = static_cast<float>(box.top);
  const float right = static_cast<float>(box.right), bottom = static_cast<float>(box.bottom);
  const bool highlight = (p.head.flags & ELEMENT_ACTIVE) && selection_highlight_flag();
  // The second pass lays frame B over frame A. It needs both the element's active flag and the
  // global highlight flag.
  for (int frame = 0; frame < (highlight ? 2 : 1); ++frame) {
    const bool b = frame == 1;
    sprite_draw(piece(b, TOP_LEFT), left, top);
    sprite_draw(piece(b, TOP_RIGHT), right - k1, top);
    // The bottom corners and the bottom edge are held back until the panel has entered its open
    // state, so a growing box has no lower border.
    if (p.open_state) {
      sprite_draw(piece(b, BOTTOM_RIGHT), right - k1, bottom - k1);
      sprite_draw(piece(b, BOTTOM_LEFT), left, bottom - k1);
    }
    set_size(piece(b, TOP_EDGE), w - k2, PIECE);
    set_size(piece(b, BOTTOM_EDGE), w - k2, PIECE);
    if (p.edge_top) sprite_draw(piece(b, TOP_EDGE), left + k1, top);
    if (p.edge_bottom && p.open_state) sprite_draw(piece(b, BOTTOM_EDGE), left + k1, bottom - k1);
    set_size(piece(b, LEFT_EDGE), PIECE, h - k2);
    // The piece is turned by 180 degrees, so it is placed by the box's right side and lower end,
    // where the left edge below uses the left side and upper end.
    if (p.edge_right) sprite_draw_rotated(piece(b, LEFT_EDGE), b ? right : right + k3, bottom - k1, 180.0f);
    if (p.edge_left) sprite_draw(piece(b, LEFT_EDGE), left, top + k1);
    // One fill sprite serves both frames, so it is cut again in each pass.
    cut(fill, atlas3_ref(b ? 1 : 0), b ? CENTRE_B : CENTRE_A);
    // Frame A's centre is wider by the same offset that moves its right edge out, which keeps the
    // two together.
    set_size(fill, b ? w - k2 : w - k2 + k3, h - k2);
    sprite_draw(fill, left + k1, top + k1);
  }
}

// Placed from the panel's full rectangle, not the growing box, so the caption stands still during
// the opening. Vertically it hangs from the top edge by amounts scaled with the caption size.
void draw_caption(const FramePanelElement& p) {
  if (p.caption_text <= 0) return;
  const uint32_t text = ui_text(static_cast<uint32_t>(p.caption_text));
  if (!text) return;  // an index the table does not hold shows no caption
  // Set before the width and size are read below, as both are used to centre the text.
  text_set_param(p.caption_size);
  const F87 k5 = K_FLOAT_HALF(), size = p.caption_size;
  // The half width is a whole number: from 100 to 401 the middle is 100 + 150 = 250.
  F87 x = F87(p.head.rect[0] + ((p.head.rect[2] - p.head.rect[0]) >> 1));
  F87 y = F87(p.head.rect[1]) + size - F87(PANEL_CAPTION_DROP()) * size;
  x = x - k5 * text_width(text);
  y = y - k5 * text_get_size();
  const F87 k3 = PANEL_EDGE_OFFSET();
  // The shadow is drawn first, offset right and down, so that the coloured text covers it.
  text_draw_at((x + k3).to_float(), (y + k3).to_float(), SHADOW, text);
  text_draw_at(x.to_float(), y.to_float(), p.caption_colour, text);
  text_set_param(-1.0f);
}

void draw_backdrop(const FramePanelElement& p) {
  if (p.backdrop) panel_draw_screen_shade();
}

}  // namespace

void register_element2(uint32_t registry) {
  register_element(registry, 2, sizeof(FramePanelElement), element2_class_load_routine_word(),
                   element2_class_unload_routine_word(), element2_handle_message_routine_word());
}

void element2_class_load() {
  for (bool b : {false, true})
    for (uint32_t p = 0; p < PIECES; ++p) {
      const Cut& c = (b ? FRAME_B : FRAME_A)[p];
      const uint32_t texture = load_atlas(c.atlas);
      cut(piece(b, p), texture, c.rect);
      release_resource(texture);  // each sprite holds its own reference
    }
  if (!panel_atlas3_refs()) return;
  // The same atlas is loaded twice so that each word holds a reference of its own; the unload
  // releases both.
  atlas3_ref(0) = load_atlas(2);
  atlas3_ref(1) = load_atlas(2);
  // The backdrop reuses the centre cut of frame A, tinted and stretched over the full screen
  // rectangle.
  cut(PANEL_SCREEN_SHADE_ADDR, atlas3_ref(0), CENTRE_A);
  sprite_set_color(PANEL_SCREEN_SHADE_ADDR, BACKDROP_COLOUR);
  GuestStackFrame frame;
  if (const uint32_t r = frame.alloc(16, 4)) {
    screen_rect_full(r);
    const Rect full = guest_read<Rect>(r);
    set_size(PANEL_SCREEN_SHADE_ADDR, static_cast<float>(full.right - full.left),
             static_cast<float>(full.bottom - full.top));
  }
  // The size is only a start value, since draw_frame sets it before each use.
  if (const uint32_t fill = class_sprite(ClassSprite::panel_fill)) sprite_init(fill, 0, 10.0f, 10.0f);
}

void element2_class_unload() {
  if (panel_atlas3_refs()) {
    release_resource(atlas3_ref(0));
    release_resource(atlas3_ref(1));
    // Cleared so that no released handle stays behind in the shared words.
    atlas3_ref(0) = atlas3_ref(1) = 0;
  }
  for (bool b : {false, true})
    for (uint32_t p = 0; p < PIECES; ++p)
      if (const uint32_t s = piece(b, p)) release_and_clear_handle(s);
  release_and_clear_handle(PANEL_SCREEN_SHADE_ADDR);
  if (const uint32_t fill = class_sprite(ClassSprite::panel_fill)) release_and_clear_handle(fill);
}

// Init and selection are answered in the default state, but drawing only in the opening and open
// states, because the box depends on which of them is current.
uint32_t element2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const uint32_t id = guest_read<uint32_t>(message);
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) {
    switch (id) {
      case MSG_CONSTRUCT:
      case MSG_DESTRUCT: return 1;
      case MSG_INIT: {
        element_init(handle, data, 0);
        FramePanelElement& p = panel(resolve_cached(handle));
        // Defaults for a framed, closed panel with all four edges, no caption and no backdrop.
        // They overwrite whatever the body held, so a caller's own values must be written after
        // init.
        p.caption_text = 0;
        p.caption_size = 18.0f;
        p.caption_colour = 0xFFC4CAD0u;
        p.fill_colour = 0xFF103458u;
        p.frame_style = 1;
        p.open_height = 0;
        p.edge_top = p.edge_bottom = p.edge_left = p.edge_right = 1;
        p.open_state = 0;
        p.backdrop = 0;
        // The animation is skipped if the creation record's class word is 1, if openings are
        // switched off, or if the game is paused.
        if (guest_ref<ElementInitRecord>(data).class_word == 1 || !panel_opening_enabled() || is_game_paused()) {
          element_request_state(header, OPEN);
        } else {
          element_request_state(header, OPENING);
          // The flag is shared by all panels, so several that start opening together play the
          // sound once.
          if (const uint32_t sound = panel_open_sound(); sound && !panel_open_sound_played()) {
            sound_set_play_plain(sound);
            panel_open_sound_played() = 1;
          }
        }
        return 1;
      }
      case MSG_ELEMENT_SELECT: element_send_13004(handle); return 1;
      case MSG_ELEMENT_DESELECT: element_send_13005(handle); return 1;
      default: return 0;
    }
  }
  if (s != OPENING && s != OPEN) return 0;
  switch (id) {
    case MSG_STATE_ENTER:
      if (s == OPENING) panel(body).open_height = OPEN_START;
      // This is what lets draw_frame add the lower border, so it appears only after the open state
      // is entered.
      panel(body).open_state = s == OPEN ? 1 : 0;
      return 1;
    case MSG_ELEMENT_SCENE_BEGIN:
    case MSG_ELEMENT_SCENE_END: return 1;
    case MSG_ELEMENT_DRAW: {
      FramePanelElement& p = panel(body);
      draw_backdrop(p);
      Rect box{p.head.rect[0], p.head.rect[1], p.head.rect[2], p.head.rect[3]};
      if (s == OPENING) {
        p.open_height += OPEN_STEP;
        box.bottom = box.top + p.open_height;
        const int32_t height = p.head.rect[3] - p.head.rect[1];
        // The test is strict: a panel exactly 42 high is drawn in full on the first draw but
        // requests the open state on the second.
        if (p.open_height > height) {
          p.open_height = height;
          // The bottom is set to the panel's own edge for this draw, since the state changes only
          // later.
          element_request_state(header, OPEN);
          box.bottom = p.head.rect[3];
        }
      } else {
        // Drawing any open panel arms the sound again for the next opening.
        panel_open_sound_played() = 0;
      }
      // Copied after the height update, so the frame and caption are drawn from the same settled
      // values.
      const FramePanelElement now = panel(body);
      draw_frame(now, box);
      draw_caption(now);
      return 1;
    }
    case MSG_DESTROY:
      if (s == OPENING) element_destroy_view(handle);
      return s == OPENING ? 1 : 0;
    default: return 0;
  }
}

ELEMENT_CLASS(2, &register_element2, nullptr);
