// Sprites: a textured, four-colour screen rectangle drawn as one inline quad of pre-transformed
// vertices written straight into the push buffer (33 words: begin, inline header, four vertices
// of seven words, end).
#include <cmath>

#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Keeps sprite records in guest memory and turns them into screen quads. Set-up fills size,
// origin, scale, texture coordinates and corner colours; a draw copies the record, works out four
// positions, binds the texture and writes the vertices between push_begin and push_end. A record
// counts as one holder of its texture, so replacing or copying the handle adjusts the reference
// count.
constexpr uint32_t PRETRANSFORMED_FORMAT = 0x144;
constexpr uint32_t QUADS = 8, VERTEX_BYTES = 28;

SpriteRecord& sprite_at(uint32_t sprite) { return guest_ref<SpriteRecord>(sprite); }

// One vertex before it is written: corners_of supplies colour and texture coordinates, and the
// draw fills in x and y.
struct Corner {
  float x, y;
  uint32_t colour;
  float u, v;
};

uint32_t put_corner(uint32_t at, const Corner& c) { return put_screen_vertex(at, c.x, c.y, c.colour, c.u, c.v); }

// Binds the sprite's texture to stage 0 (none for a handle of 0) and the pre-transformed format.
void bind_sprite(const SpriteRecord& s) {
  render_state_set_texture_stage(s.texture ? resource_record(s.texture) : 0u, 0);
  set_vertex_shader_cached(PRETRANSFORMED_FORMAT);
}

// The corners in drawing order: top-left, top-right, bottom-right, bottom-left.
void corners_of(const SpriteRecord& s, Corner (&c)[4]) {
  c[0] = {0, 0, s.colour_top_left, s.u_left, s.v_top};
  c[1] = {0, 0, s.colour_top_right, s.u_right, s.v_top};
  c[2] = {0, 0, s.colour_bottom_right, s.u_right, s.v_bottom};
  c[3] = {0, 0, s.colour_bottom_left, s.u_left, s.v_bottom};
}

}  // namespace

void sprite_set_texture(uint32_t sprite, uint32_t texture) {
  SpriteRecord& s = sprite_at(sprite);
  // The new reference is taken before the old one is dropped. Setting the texture a sprite already
  // has would otherwise risk freeing it when the sprite is its last holder.
  add_ref_resource(texture);
  release_resource(s.texture);
  s.texture = texture;
}

void sprite_init(uint32_t sprite, uint32_t texture, float width, float height) {
  SpriteRecord& s = sprite_at(sprite);
  s.width = width;
  s.height = height;
  s.origin_x = s.origin_y = 0.0f;
  s.scale = 1.0f;
  s.u_left = s.v_top = 0.0f;
  s.u_right = s.v_bottom = 1.0f;
  s.colour_top_left = s.colour_top_right = s.colour_bottom_left = s.colour_bottom_right = 0xFFFFFFFFu;
  // This releases whatever handle the record already contains, so a record in fresh memory must
  // not have stray bits in its texture word.
  sprite_set_texture(sprite, texture);
}

void sprite_set_texture_rect(uint32_t sprite, uint32_t texture, uint32_t rect, uint32_t mirror_u, uint32_t mirror_v) {
  if (!texture) return;
  // Both sizes are divisors below, and testing them before sprite_init keeps the sprite unchanged
  // on failure.
  const uint32_t tw = txr_width(texture), th = txr_height(texture);
  if (!tw || !th) {
    log_line("[RENDER] sprite texture %08x has no size; the sprite is left as it was", texture);
    return;
  }
  const int32_t left = guest_read<int32_t>(rect), top = guest_read<int32_t>(rect + 4);
  const int32_t right = guest_read<int32_t>(rect + 8), bottom = guest_read<int32_t>(rect + 12);
  // Origin, scale and colours go back to their defaults here, so custom values have to be set
  // after this call.
  sprite_init(sprite, texture, static_cast<float>(right - left), static_cast<float>(bottom - top));
  SpriteRecord& s = sprite_at(sprite);
  // For a texture 256 texels wide, a rectangle from 64 to 128 gives a sprite 64 wide, with u
  // running from 64/256 to 128/256 of TEXEL_UNIT.
  const double ku = TEXEL_UNIT / tw, kv = TEXEL_UNIT / th;
  s.u_left = static_cast<float>(left * ku);
  s.u_right = static_cast<float>(right * ku);
  s.v_top = static_cast<float>(top * kv);
  s.v_bottom = static_cast<float>(bottom * kv);
  // Mirroring swaps only the texture coordinates; width and height stay as they are, so the quad
  // covers the same place.
  if (mirror_u) std::swap(s.u_left, s.u_right);
  if (mirror_v) std::swap(s.v_top, s.v_bottom);
}

// The copy becomes a further holder of the texture. The destination's former handle is overwritten
// without a release, so it must not still own one.
void sprite_copy(uint32_t destination, uint32_t source) {
  sprite_at(destination) = sprite_at(source);
  add_ref_resource(sprite_at(destination).texture);
}

void sprite_set_origin(uint32_t sprite, float x, float y) {
  sprite_at(sprite).origin_x = x;
  sprite_at(sprite).origin_y = y;
}

// Uses the current size, so it has to follow any change of width or height. The origin is kept
// unscaled; the draws multiply it by the scale.
void sprite_center_origin(uint32_t sprite) {
  SpriteRecord& s = sprite_at(sprite);
  s.origin_x = static_cast<float>(s.width * SPRITE_CENTRE_FACTOR);
  s.origin_y = static_cast<float>(s.height * SPRITE_CENTRE_FACTOR);
}

void sprite_set_color(uint32_t sprite, uint32_t colour) {
  SpriteRecord& s = sprite_at(sprite);
  s.colour_top_left = s.colour_top_right = s.colour_bottom_left = s.colour_bottom_right = colour;
}

void sprite_draw(uint32_t sprite, float x, float y) {
  const SpriteRecord s = sprite_at(sprite);
  const float x0 = x + s.origin_x * s.scale, y0 = y + s.origin_y * s.scale;
  const float w = s.width * s.scale, h = s.height * s.scale;
  const int32_t* e = render_globals().viewport_rect;  // the screen extents
  // Rejects quads wholly outside before anything is bound or pushed; touching an edge still counts
  // as inside. With extents 0 to 640 and a width of 32, x0 = -32 and x0 = 640 are drawn, while -33
  // is not.
  if (x0 > static_cast<float>(e[2]) || static_cast<float>(e[0]) - w > x0 || y0 > static_cast<float>(e[3]) ||
      static_cast<float>(e[1]) - h > y0)
    return;
  bind_sprite(s);
  const uint32_t p = push_begin(4, VERTEX_BYTES, QUADS);
  if (!p) return;
  Corner c[4];
  corners_of(s, c);
  const float xs[4] = {x0, x0 + w, x0 + w, x0}, ys[4] = {y0, y0, y0 + h, y0 + h};
  uint32_t at = p;
  for (int i = 0; i < 4; ++i) {
    c[i].x = xs[i];
    c[i].y = ys[i];
    at = put_corner(at, c[i]);
  }
  push_end(at);
}

void sprite_draw_rotated(uint32_t sprite, float x, float y, float angle) {
  const SpriteRecord s = sprite_at(sprite);
  // The corners are taken relative to the point (x, y) and turned about it, so the origin decides
  // the pivot. At 90 degrees a corner at (10, 0) lands at (x, y + 10), a clockwise turn on a
  // screen whose y grows downwards. No test against the screen extents is made here.
  const double t = angle * SPRITE_ANGLE_SCALE, cs = std::cos(t), sn = std::sin(t);
  const float l = s.origin_x * s.scale, top = s.origin_y * s.scale;
  const float r = s.width * s.scale + l, b = s.height * s.scale + top;
  bind_sprite(s);
  const uint32_t p = push_begin(4, VERTEX_BYTES, QUADS);
  if (!p) return;
  Corner c[4];
  corners_of(s, c);
  const float as[4] = {l, r, r, l}, bs[4] = {top, top, b, b};
  uint32_t at = p;
  for (int i = 0; i < 4; ++i) {
    c[i].x = static_cast<float>(x + as[i] * cs - bs[i] * sn);
    c[i].y = static_cast<float>(y + as[i] * sn + bs[i] * cs);
    at = put_corner(at, c[i]);
  }
  push_end(at);
}

// Takes the address of a variable holding a handle, not the handle itself, and zeroes it so that
// the released handle is not used again.
void release_and_clear_handle(uint32_t handle_variable) {
  release_resource(guest_read<uint32_t>(handle_variable));
  guest_write<uint32_t>(handle_variable, 0);
}
