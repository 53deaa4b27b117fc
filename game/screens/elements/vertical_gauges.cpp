// Vertical gauge elements
// Three gauges of the entity a player controls, standing on the bottom edge of their rectangles:
// its hit points with a trail that drains down to them 99 ms after a change (class 7, shown only
// while the shield is down), two of its values in one frame (class 6) and one value (class 5).
// Each is a frame of a fixed bottom piece, a stretched middle and a cap, and per value a lower
// segment cut to the value's rows and a stretched upper segment. One implementation serves the
// three classes through their rows.
#include <cmath>
#include <cstring>

#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// The kind decides what the rows cannot express: the shield test and the trail for hit_points, the
// second value for two_values, and which element layout holds the length.
enum class Kind : uint8_t { hit_points, two_values, one_value };
// The values index a row's sprite list, and the first three also its frame_rect, so the order is
// fixed. A row with 5 sprites ends before B_LOWER.
enum Piece : uint32_t { FRAME_BOTTOM, FRAME_MIDDLE, FRAME_TOP, A_LOWER, A_UPPER, B_LOWER, B_UPPER };

// Everything that differs between the classes. The segment, length and colour entries are guest
// addresses, read at each use, so a change to those words takes effect without a reload.
struct GaugeRow {
  Kind kind;
  const uint32_t* sprites;
  uint32_t sprite_count;
  int32_t frame_rect[3][4];
  int32_t lower_rect[4], upper_rect[4];
  float stretched;  // the middle's and the upper segment's height at load
  GaugeColourWords frame, fill_a, fill_b;
  uint32_t segment, length_unit, length_scale, length_min;  // guest floats (length_unit 0: the segment)
  uint32_t full_entry;                                      // the class block's entry of the full value
};

// The lower segment and the frame's bottom piece are both 95 rows high here (154 to 249 and 40 to
// 135). In the two small rows both are 65, so fill and frame line up.
constexpr GaugeRow ROW7{Kind::hit_points, GAUGE7_SPRITES_ADDR, 7,
                        {{8, 40, 26, 135}, {8, 16, 22, 24}, {8, 4, 22, 7}}, {13, 154, 29, 249}, {13, 16, 24, 147},
                        75.0f, GAUGE7_FRAME_COLOUR, GAUGE7_CURRENT_COLOUR, GAUGE7_DISPLAYED_COLOUR,
                        GAUGE7_SEGMENT_ADDR, GAUGE7_LENGTH_UNIT_ADDR, GAUGE7_LENGTH_SCALE_ADDR, GAUGE7_LENGTH_MIN_ADDR, 0};
constexpr GaugeRow ROW6{Kind::two_values, GAUGE6_SPRITES_ADDR, 7,
                        {{30, 40, 46, 105}, {24, 16, 40, 24}, {24, 4, 40, 7}}, {38, 150, 50, 215}, {38, 16, 50, 147},
                        65.0f, GAUGE6_FRAME_COLOUR, GAUGE6_FILL1_COLOUR, GAUGE6_FILL2_COLOUR,
                        GAUGE_SMALL_SEGMENT_ADDR, 0, GAUGE_SMALL_LENGTH_SCALE_ADDR, GAUGE_SMALL_LENGTH_MIN_ADDR, 2};
// The geometry of class 6 with a single fill: 5 sprites and no second colour.
constexpr GaugeRow ROW5{Kind::one_value, GAUGE5_SPRITES_ADDR, 5,
                        {{30, 40, 46, 105}, {24, 16, 40, 24}, {24, 4, 40, 7}}, {38, 150, 50, 215}, {38, 16, 50, 147},
                        65.0f, GAUGE5_FRAME_COLOUR, GAUGE5_FILL_COLOUR, {},
                        GAUGE_SMALL_SEGMENT_ADDR, 0, GAUGE_SMALL_LENGTH_SCALE_ADDR, GAUGE_SMALL_LENGTH_MIN_ADDR, 2};

constexpr uint32_t DRAIN_DELAY_MS = 99;
constexpr float CAP_GAP = 1.0f;

// There is no bounds check, so the caller must keep the piece below the row's sprite_count.
uint32_t sprite(const GaugeRow& r, Piece p) { return r.sprites[p]; }
SpriteRecord& sprite_ref(const GaugeRow& r, Piece p) { return guest_ref<SpriteRecord>(sprite(r, p)); }
F87 gfloat(uint32_t at) { return guest_read<float>(at); }
F87 segment(const GaugeRow& r) { return gfloat(r.segment); }
F87 length_unit(const GaugeRow& r) { return r.length_unit ? gfloat(r.length_unit) : segment(r); }
F87 fill_x(const GaugeRow& r) { return r.kind == Kind::hit_points ? F87(K_FLOAT_ONE()) : gfloat(GAUGE_SMALL_FILL_X_ADDR); }
uint32_t byte_of(uint32_t at) { return guest_read<uint32_t>(at) & 0xFFu; }

uint32_t colour(const GaugeColourWords& c) {
  // A colour without an alpha word of its own borrows the displayed alpha of class 7. The bytes
  // are packed as alpha, red, green, blue: 255, 16, 32, 48 gives 0xFF102030.
  const uint32_t alpha = c.alpha ? guest_read<uint32_t>(c.alpha) & 0xFFu : byte_of(GAUGE7_DISPLAYED_ALPHA_ADDR);
  return alpha << 24 | byte_of(c.red) << 16 | byte_of(c.green) << 8 | byte_of(c.blue);
}

// Cuts a sprite from a sheet named in guest memory, keeps its fresh alpha in the colour's alpha
// word and gives it the colour.
void cut(const GaugeRow& r, Piece p, uint32_t sheet_name, const int32_t (&rect)[4], const GaugeColourWords& c) {
  cut_class_sprite(sprite(r, p), reinterpret_cast<const char*>(g2h(sheet_name)), rect);
  // The alpha has to be stored before the next line, because colour() reads it back from that
  // word.
  if (c.alpha) guest_write<uint32_t>(c.alpha, sprite_ref(r, p).colour_top_left >> 24);
  sprite_set_color(sprite(r, p), colour(c));
}

// The second fill cut from the first fill's texture (class 6), with its own colour.
void retexture(const GaugeRow& r, Piece to, Piece from, const int32_t (&rect)[4], const GaugeColourWords& c) {
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(16, 4);
  if (!at) return;
  std::memcpy(g2h(at), rect, 16);
  // Source and target may be the same piece; crop() uses this to change the rectangle of a sprite
  // and keep its texture.
  sprite_set_texture_rect(sprite(r, to), sprite_ref(r, from).texture, at, 0, 0);
  sprite_set_color(sprite(r, to), colour(c));
}

void load(const GaugeRow& r) {
  for (Piece p : {FRAME_BOTTOM, FRAME_MIDDLE, FRAME_TOP}) {
    cut(r, p, HUD_TEXTURE_NAME_ADDR, r.frame_rect[p], r.frame);
    // The height is set after the cut, since the stretched height is not that of the cut
    // rectangle.
    if (p == FRAME_MIDDLE) sprite_ref(r, p).height = r.stretched;
  }
  cut(r, A_LOWER, GAUGE_FILL_SHEET_NAME_ADDR, r.lower_rect, r.fill_a);
  cut(r, A_UPPER, GAUGE_FILL_SHEET_NAME_ADDR, r.upper_rect, r.fill_a);
  sprite_ref(r, A_UPPER).height = r.stretched;
  if (r.kind == Kind::hit_points) {
    // The first fill must be complete by now: the copy takes over its texture and its stretched
    // height, and the second colour is set after the copy so that it is not overwritten.
    sprite_copy(sprite(r, B_LOWER), sprite(r, A_LOWER));
    sprite_set_color(sprite(r, B_LOWER), colour(r.fill_b));
    sprite_copy(sprite(r, B_UPPER), sprite(r, A_UPPER));
    sprite_set_color(sprite(r, B_UPPER), colour(r.fill_b));
  } else if (r.kind == Kind::two_values) {
    retexture(r, B_LOWER, A_LOWER, r.lower_rect, r.fill_b);
    retexture(r, B_UPPER, A_UPPER, r.upper_rect, r.fill_b);
    // A piece cut anew does not take over the stretched height of the first fill, so it is set
    // here.
    sprite_ref(r, B_UPPER).height = r.stretched;
  }
}

void unload(const GaugeRow& r) {
  for (Piece p : {A_LOWER, A_UPPER, FRAME_BOTTOM, FRAME_MIDDLE, FRAME_TOP, B_LOWER, B_UPPER})
    if (p < r.sprite_count) release_and_clear_handle(sprite(r, p));
}

float& length_of(const GaugeRow& r, uint32_t body) {
  return r.kind == Kind::hit_points ? guest_ref<HitPointGaugeElement>(body).length
                                    : guest_ref<SmallGaugeElement>(body).length;
}
// Used for all three classes, so the player field must sit at the same offset in
// HitPointGaugeElement as in SmallGaugeElement. setup() writes it through the same type.
uint32_t player_of(uint32_t body) { return guest_ref<SmallGaugeElement>(body).player; }

uint32_t gauge_entity(uint32_t body) {
  const uint32_t controller = resolve_handle(player_of(body));
  return controller ? resolve_handle(guest_ref<CameraController>(controller).entity) : 0;
}

// The float the entity's class-block entry points to; false when there is none.
bool full_value(const GaugeRow& r, uint32_t entity, F87& out) {
  const uint32_t block = guest_ref<EntityBase>(entity).class_block;
  // The entry is a word index: 2 reads the word at byte 8 of the block. That word is the address
  // of the float, and on failure the output is left as the caller set it.
  const uint32_t at = block ? guest_read<uint32_t>(block + 4 * r.full_entry) : 0;
  if (!at) return false;
  out = guest_read<float>(at);
  return true;
}

void setup(const GaugeRow& r, uint32_t body, uint32_t record) {
  guest_ref<SmallGaugeElement>(body).player = guest_ref<ElementInitRecord>(record).class_word;
  if (r.kind == Kind::hit_points) {
    guest_ref<HitPointGaugeElement>(body).displayed = 0.0f;
    guest_ref<HitPointGaugeElement>(body).drain_time = 0;
  }
  const F87 h = sprite_ref(r, FRAME_BOTTOM).height;
  // The default length is the bottom piece plus one unit. It stays when the entity cannot be found
  // yet or its full value is not above the minimum.
  length_of(r, body) = (h + length_unit(r)).to_float();
  F87 full = 0.0f;
  // A larger full value makes a longer gauge. With a bottom piece of 95, a full value of 100, a
  // scale of 0.02 and a unit of 75, the length is 95 + 2 * 75 = 245.
  if (const uint32_t e = gauge_entity(body); e && full_value(r, e, full) && full > gfloat(r.length_min))
    length_of(r, body) = (h + (full * gfloat(r.length_scale)).to_float() * length_unit(r)).to_float();
}

struct Split {
  F87 lower, upper;
};
// With a segment of 65 and a length of 130, a fill of 40 splits into 40 and 0, 100 into 65 and
// about 35, and 200 into 65 and 65. The middle case needs segment <= fill < length, so its divisor
// cannot be zero.
Split split(F87 fill, F87 length, F87 seg) {
  if (fill < seg) return {fill, 0.0f};
  if (fill < length) return {seg, (((fill - seg) / (length - seg)).to_float() * (length - seg)).to_float()};
  return {seg, (length - seg).to_float()};
}

// A fill's length; a value or full scale that gives no finite length (a full value of 0) shows
// an empty fill rather than converting a non-finite value to rows.
F87 fill_length(F87 length, F87 value, F87 full, bool by_inverse) {
  // The two-value gauge multiplies by a rounded reciprocal while the others divide. The last bits
  // can differ, so the two forms are not interchangeable where exact results matter.
  const F87 f = by_inverse ? (length * (value * (F87(1.0f) / full).to_float()).to_float()).to_float()
                           : (length * (value / full).to_float()).to_float();
  return std::isfinite(static_cast<double>(f.v)) ? f : F87(0.0f);
}

// The lower segment cut to its bottom rows when partial, or when it must grow back to full.
int32_t crop(const GaugeRow& r, Piece p, F87 lower, const GaugeColourWords& c) {
  // Rows are whole, so 40.8 shows 40. With the small rectangle the cut then runs from 175 to 215,
  // keeping the bottom edge. The row count is returned because the upper segment is stacked on it.
  const int32_t rows = static_cast<int32_t>(crt_truncate(lower.to_float()));
  const F87 seg = segment(r);
  if (F87(static_cast<float>(rows)) < seg || F87(sprite_ref(r, p).height) < seg) {
    const int32_t rect[4] = {r.lower_rect[0], r.lower_rect[3] - rows, r.lower_rect[2], r.lower_rect[3]};
    retexture(r, p, p, rect, c);
  }
  return rows;
}

void draw_fill(const GaugeRow& r, Piece lower, Piece upper, F87 left, F87 bottom, int32_t rows, F87 up) {
  // Both parts are stacked upwards from the bottom edge. With a bottom of 400, 65 rows and an
  // upper part of 35, the lower one is drawn at 335 and the upper one at 300.
  const F87 x = left + fill_x(r), top_of_lower = bottom - F87(static_cast<float>(rows));
  sprite_draw(sprite(r, lower), x.to_float(), top_of_lower.to_float());
  sprite_ref(r, upper).height = up.to_float();
  sprite_draw(sprite(r, upper), x.to_float(), (top_of_lower - up).to_float());
}

void draw(const GaugeRow& r, uint32_t body, uint32_t now) {
  const uint32_t e = gauge_entity(body);
  if (!e) return;
  const EntityBase& ent = guest_ref<EntityBase>(e);
  // This return comes before the trail is updated, so the trail stands still while the shield is
  // up.
  if (r.kind == Kind::hit_points && F87(ent.shield) > F87(K_FLOAT_ZERO())) return;
  const F87 seg = segment(r);
  // When there is an object for player 1, the hit-point gauge is held to the default length
  // whatever the full value. The stored length is overwritten, and setup() is the one place that
  // works out the longer one.
  if (r.kind == Kind::hit_points && player_object_handle(1))
    length_of(r, body) = (F87(sprite_ref(r, FRAME_BOTTOM).height) + length_unit(r)).to_float();
  const F87 length = length_of(r, body);
  F87 full = 0.0f;
  // The result can be ignored: without a full value it stays 0, the division is not finite, and
  // fill_length() returns an empty fill.
  full_value(r, e, full);
  Split a{0.0f, 0.0f}, b{0.0f, 0.0f};
  if (r.kind == Kind::hit_points) {
    F87 h = ent.hit_points;
    if (h < F87(0.0f)) h = 0.0f;
    a = split(fill_length(length, h, full, false), length, seg);
    HitPointGaugeElement& g = guest_ref<HitPointGaugeElement>(body);
    // A drain_time of 0 means that no change is pending. A change seen at 1000 sets it to 1099,
    // and from then on each draw lowers the trail by one step. Further hits during the drain do
    // not start the delay again.
    if (F87(g.displayed) != h) {
      if (g.drain_time == 0) {
        g.drain_time = now + DRAIN_DELAY_MS;
      } else if (g.drain_time <= now) {
        g.displayed = (F87(g.displayed) - gfloat(GAUGE_DRAIN_STEP_ADDR)).to_float();
        // Once the trail reaches or passes the current value it snaps to it and the timer is
        // cleared. A rise takes the same path: after the delay, the first step finds the trail
        // below the value and lifts it in one go.
        if (!(h < F87(g.displayed))) {
          g.displayed = h.to_float();
          g.drain_time = 0;
        }
      }
    }
    b = split(fill_length(length, g.displayed, full, false), length, seg);
  } else {
    const bool two = r.kind == Kind::two_values;
    a = split(fill_length(length, ent.primary_supply, full, two), length, seg);
    // Both values are measured against the same full value. A charge of zero or less leaves the
    // second fill empty.
    if (two && F87(ent.charge) > F87(0.0f)) b = split(fill_length(length, ent.charge, full, true), length, seg);
  }
  const int32_t rows_a = crop(r, A_LOWER, a.lower, r.fill_a);
  // For the row with 5 sprites the test 5 > 5 fails, so the missing second fill is not touched.
  const int32_t rows_b = r.sprite_count > B_LOWER ? crop(r, B_LOWER, b.lower, r.fill_b) : 0;

  const ScreenElement& head = guest_ref<ScreenElement>(body);
  const F87 left = static_cast<float>(head.rect[0]), bottom = static_cast<float>(head.rect[3]);
  // With a bottom of 400, a segment of 65 and a length of 130, the bottom piece is drawn at 335,
  // the middle is 65 high and starts at 270, and the cap sits one pixel above it at 269.
  const F87 base = (bottom - seg).to_float(), middle = (length - seg).to_float();
  sprite_draw(sprite(r, FRAME_BOTTOM), left.to_float(), base.to_float());
  sprite_ref(r, FRAME_MIDDLE).height = middle.to_float();
  sprite_draw(sprite(r, FRAME_MIDDLE), left.to_float(), (base - middle).to_float());
  sprite_draw(sprite(r, FRAME_TOP), left.to_float(), ((base - middle).to_float() - F87(CAP_GAP)).to_float());
  // The hit-point gauge draws its trail first, under the current value; the two-value gauge its
  // first value first.
  if (r.kind == Kind::hit_points) {
    draw_fill(r, B_LOWER, B_UPPER, left, bottom, rows_b, b.upper);
    draw_fill(r, A_LOWER, A_UPPER, left, bottom, rows_a, a.upper);
  } else {
    draw_fill(r, A_LOWER, A_UPPER, left, bottom, rows_a, a.upper);
    if (r.kind == Kind::two_values) draw_fill(r, B_LOWER, B_UPPER, left, bottom, rows_b, b.upper);
  }
}

// The element routines receive no row, so the row is a template argument and each class gets
// functions of its own to point at.
template <const GaugeRow& R>
void init_of(uint32_t body, uint32_t record, uint32_t) {
  setup(R, body, record);
}
template <const GaugeRow& R>
void draw_of(uint32_t body, uint32_t now) {
  draw(R, body, now);
}
template <const GaugeRow& R>
uint32_t handle(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t time) {
  static constexpr PlainElementRoutines routines{&init_of<R>, &draw_of<R>};
  return element_message(header, body, state, message, data, time, routines);
}

}  // namespace

void register_element7(uint32_t registry) {
  // The size must belong to the layout that length_of() uses for the class: the hit-point element
  // here, the small one for classes 6 and 5.
  register_element(registry, 7, sizeof(HitPointGaugeElement), guest_addr::element7_load, guest_addr::element7_unload,
                   guest_addr::element7_handle_message);
}
void register_element6(uint32_t registry) {
  register_element(registry, 6, sizeof(SmallGaugeElement), guest_addr::element6_load, guest_addr::element6_unload,
                   guest_addr::element6_handle_message);
}
void register_element5(uint32_t registry) {
  register_element(registry, 5, sizeof(SmallGaugeElement), guest_addr::element5_load, guest_addr::element5_unload,
                   guest_addr::element5_handle_message);
}
void element7_load() { load(ROW7); }
void element7_unload() { unload(ROW7); }
void element6_load() { load(ROW6); }
void element6_unload() { unload(ROW6); }
void element5_load() { load(ROW5); }
void element5_unload() { unload(ROW5); }
uint32_t element7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  return handle<ROW7>(header, body, state, message, data, time);
}
uint32_t element6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  return handle<ROW6>(header, body, state, message, data, time);
}
uint32_t element5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  return handle<ROW5>(header, body, state, message, data, time);
}

ELEMENT_CLASS(7, &register_element7, nullptr);
ELEMENT_CLASS(6, &register_element6, nullptr);
ELEMENT_CLASS(5, &register_element5, nullptr);
