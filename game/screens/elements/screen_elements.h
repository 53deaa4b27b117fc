// Screen elements: the widgets of object group 12 that screens own. Every element body begins
// with the common ScreenElement head (object_framework/screens.h: view, rectangle, anchor word,
// flags, owner, next and previous); the class words follow it. This header holds the element
// init record, the group's class registration (one row per class slot, from whichever subsystem
// the class belongs to), and the records and routines of the menu element classes: the typed text
// label (class 1), the framed panel (class 2), the picture label (class 22), the card (class 18),
// the fading arrow (class 3) and the letterbox bars (class 21).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/screens/elements/screen_elements_routines.h"
#include "runtime/x87.h"
#include "runtime/concat.h"

// The MSG_INIT record of every element is the object framework's ElementInitRecord (screens.h).
constexpr uint32_t ELEMENT_SLOTS = 28;
// The group's one empty slot: no element class of the game lives there, so it reads 0.
constexpr uint32_t ELEMENT_EMPTY_SLOT = 12;

// ---------------------------------------------------------------- the group's class registration
// Each element class registers its register routine (which writes its ClassDescriptor into the
// registry's slot) and, for the classes with class-level resources to drop at tear-down, its
// release routine, with one ELEMENT_CLASS line; the group's registry routine runs the register
// routines in slot order (the empty slot has none) and its teardown the release routines.
struct ElementClassRow {
  uint32_t slot = 0;
  void (*register_class)(uint32_t registry) = nullptr;
  void (*release)() = nullptr;
};
struct ElementClassRegistration {
  explicit ElementClassRegistration(const ElementClassRow& row);
};
#define ELEMENT_CLASS(slot, register_fn, release_fn)                                       \
  static const ElementClassRegistration VEXLIN_CONCAT(element_class_reg_, __COUNTER__)( \
      ElementClassRow{(slot), (register_fn), (release_fn)})
// The group-12 registry routine's body and teardown.
void register_element_class_rows(uint32_t registry);
void release_element_class_rows();
// Requests a state change of an element: the header's next state and its pending bit.
void element_request_state(uint32_t header, int16_t state);
// An element class's descriptor in its slot: its body size and its class load, unload and
// handler words; the classes without class data take the framework's empty class load and unload.
void register_element(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t class_load, uint32_t class_unload,
                      uint32_t handler);
// The same with the descriptor in a place of the class's own (a guest address the game fixes).
void register_element_at(uint32_t registry, uint32_t slot, uint32_t descriptor, uint32_t body_size, uint32_t class_load,
                         uint32_t class_unload, uint32_t handler);
void register_plain_element(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t handler);
// Their message handling, in DEFAULT_STATE only: construct and destruct answered 1; MSG_INIT runs
// element_init, then the class's init on the body (the init record, the message time), turns the
// instance timer off and installs the class's tick callback when it has one; the draw message the
// class's draw (body, time); MSG_DESTROY runs the class's destroy, if any, and drops the element's view; any other message 0.
struct PlainElementRoutines {
  void (*init)(uint32_t body, uint32_t record, uint32_t time);
  void (*draw)(uint32_t body, uint32_t time);
  uint32_t (*tick_word)() = nullptr;
  void (*destroy)(uint32_t body) = nullptr;  // before the view is dropped
};
uint32_t element_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t time,
                         const PlainElementRoutines& routines);
// Cuts the texel rectangle {left, top, right, bottom} of the named texture onto a class sprite
// (0: nothing); the sprite keeps its own reference to the texture.
void cut_class_sprite(uint32_t sprite, const char* name, const int32_t (&rect)[4]);
// The front end's highlight switch: selected elements draw their highlight while it is set.
uint32_t selection_highlight_flag();

// ---------------------------------------------------------------- the typed text label (class 1)
struct TextElement {
  ScreenElement head;
  int32_t text_index;  // UI text-table index; nothing is drawn while negative
  float text_size;
  int32_t shown_length;
  int32_t fade;
  int32_t bar_kind;  // 0 bar A, 2 bar B, other none
  int32_t style;     // 1 left, 2 centred, 8 and 16 wrapped, other right-aligned
  uint32_t icon;     // SpriteRecord or 0
  uint32_t icon_overlay;
  uint32_t bright;  // 0: the fixed disabled colour
};
static_assert(sizeof(TextElement) == 76 && offsetof(TextElement, text_index) == 40);
static_assert(offsetof(TextElement, style) == 60 && offsetof(TextElement, bright) == 72);

// ---------------------------------------------------------------- the framed panel (class 2)
struct FramePanelElement {
  ScreenElement head;
  int32_t caption_text;
  float caption_size;
  uint32_t caption_colour;
  uint32_t fill_colour;
  uint32_t frame_style;  // 0: a flat fill
  int32_t open_height;
  uint32_t edge_top, edge_bottom, edge_left, edge_right;
  uint32_t open_state;  // 0 opening, 1 open
  uint32_t backdrop;
};
static_assert(sizeof(FramePanelElement) == 88 && offsetof(FramePanelElement, open_height) == 60);
static_assert(offsetof(FramePanelElement, edge_top) == 64 && offsetof(FramePanelElement, open_state) == 80);

// ---------------------------------------------------------------- the picture label (class 22)
struct PictureLabelElement {
  ScreenElement head;
  uint32_t init_value;
  int32_t picture_index;
  uint32_t picture;  // SpriteRecord of the class, 0 none
  int32_t text_a;
  int32_t text_b;  // negative: none
  int32_t layout;
  int32_t text_size;
  uint32_t text_colour;
  float text_dy;
  int32_t caption;  // negative: none
};
static_assert(sizeof(PictureLabelElement) == 80 && offsetof(PictureLabelElement, text_a) == 52);
static_assert(offsetof(PictureLabelElement, caption) == 76);
constexpr uint32_t PICTURE_LABEL_PICTURES = 12;

// ---------------------------------------------------------------- the card (class 18)
struct CardElement {
  ScreenElement head;
  uint32_t class_value;
  uint32_t picture[2];  // SpriteRecords owned by the screen, 0 none
  uint32_t selected_card;
  uint32_t two_cards;
  uint32_t frame_colour[2];
  float offset[2][3];  // x, a middle float that stays 0, y
  uint8_t swap_running;
  uint8_t pad5d[3];
  uint32_t mark[2];
  uint8_t pulse_frame;
  uint8_t pad69[3];
  uint32_t pulse_stamp;
  int32_t shade[2];
  int32_t shade_step[2];
  uint32_t empty_frame;
};
static_assert(sizeof(CardElement) == 132 && offsetof(CardElement, picture) == 44);
static_assert(offsetof(CardElement, two_cards) == 56 && offsetof(CardElement, offset) == 68);
static_assert(offsetof(CardElement, swap_running) == 92 && offsetof(CardElement, mark) == 96);
static_assert(offsetof(CardElement, pulse_frame) == 104 && offsetof(CardElement, shade) == 112);
static_assert(offsetof(CardElement, empty_frame) == 128);

// ---------------------------------------------------------------- the fading arrow (class 3)
constexpr uint32_t FADING_ARROW_CLASS = 3;
constexpr uint32_t ARROW_DIRECTIONS = 4;  // as drawn, mirrored left-right, turned +90, turned -90
struct FadingArrowElement {
  ScreenElement head;
  uint32_t direction;  // 0-3 (element_set_word40); any other draws nothing
  uint32_t unused;
  int32_t alpha;  // 255 as the fade starts, 64 once steady
};
static_assert(sizeof(FadingArrowElement) == 52 && offsetof(FadingArrowElement, alpha) == 48);
void register_element3(uint32_t registry);
void element3_load();
void element3_unload();
void element3_draw(uint32_t body);
uint32_t element3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
// The width and height of the fading arrow's direction-0 sprite (element class 3), as its class
// load cut them or as the game image holds them before.
float arrow_sprite_height();
float arrow_sprite_width();

// ---------------------------------------------------------------- the letterbox bars (class 21)
constexpr uint32_t LETTERBOX_CLASS = 21;
struct LetterboxElement {
  ScreenElement head;
  int32_t bar_alpha;  // 0-255, the bars' alpha (element_set_word40)
};
static_assert(sizeof(LetterboxElement) == 44 && offsetof(LetterboxElement, bar_alpha) == 40);
void register_element21(uint32_t registry);
// The class's release at the group's tear-down: its sprite's texture reference.
void element21_release();
uint32_t element21_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
// The shared instance that an active camera point shows: made over the screen extents when there
// is none (a second call keeps the first), destroyed when there is one. (Its draw,
// element21_send_draw, is declared with the camera view drawing that sends it.)
void element21_create_shared();
void element21_destroy_shared();

// ---------------------------------------------------------------- routines
void register_element1(uint32_t registry);
void element1_class_load();
void element1_class_unload();
uint32_t element1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void element1_draw(uint32_t handle, uint32_t header, uint32_t body);

void register_element2(uint32_t registry);
void element2_class_load();
void element2_class_unload();
uint32_t element2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);

void register_element22(uint32_t registry);
void element22_class_load();
void element22_class_unload();
uint32_t element22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element22_set_picture(uint32_t element, uint32_t n);
void element22_set_layout(uint32_t element, int32_t value);
// The guest address of class picture n (0..11).
uint32_t element22_picture_sprite(uint32_t n);

void register_element18(uint32_t registry);
void element18_class_load();
void element18_class_unload();
uint32_t element18_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                           uint32_t time);
void element18_set_shade_steps(uint32_t body);
void element18_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed);
void element18_set_pictures(uint32_t element, uint32_t first, uint32_t second);
void element18_swap(uint32_t element);
void element18_reset(uint32_t element);
uint32_t element18_second_in_front(uint32_t element);
void element18_set_frame_colour(uint32_t element, uint32_t first, uint32_t colour);
void element18_set_mark(uint32_t element, uint32_t second, uint32_t value);
void element18_restart_pulse(uint32_t element);
void element18_set_empty_frame(uint32_t element, uint32_t value);

// ---------------------------------------------------------------- the picture panel (class 23)
struct PicturePanelElement {
  ScreenElement head;
  uint32_t init_value;
  SpriteRecord picture;  // its texture is the element's reference to the picture, 0 = none
  uint32_t picture_end;  // non-zero: a picture is in use
  int32_t reveal;        // 0..113: texture columns shown reveal + 15, drawn width reveal - 13
  int32_t slider_offset;  // 0..85, the slider's and the lamp's
  uint32_t lamp_on;
  uint32_t panel_open;
  int32_t arm_dx;  // 0..52
  int32_t arm_dy;  // 0..85, upward
  int32_t blink_count;
  uint32_t next_blink;  // ms, 0 = toggle at once
  int32_t base_rect[4], slider_rect[4], arm_rect[4], lamp_rect[4];
  uint32_t stream_ready;
  uint32_t open_time;  // ms; the panel opens once the tick's time has passed it
  uint32_t fixed_layout;
};
static_assert(sizeof(PicturePanelElement) == 0xD8 && offsetof(PicturePanelElement, picture) == 0x2C);
static_assert(offsetof(PicturePanelElement, picture_end) == 0x68 && offsetof(PicturePanelElement, next_blink) == 0x88);
static_assert(offsetof(PicturePanelElement, base_rect) == 0x8C && offsetof(PicturePanelElement, stream_ready) == 0xCC);
void register_element23(uint32_t registry);
void element23_class_load();
void element23_class_unload();
uint32_t element23_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element23_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed);
// A picture texture (0: none) shown with the streamed sound that goes with it; the duration in ms
// only marks the picture in use until the stream's first answer. The pieces' rectangles afresh
// from the element rectangle.
void element23_set_picture(uint32_t element, uint32_t texture, int32_t duration);
void element23_layout(uint32_t element);
// The level's text-display object while it shows its text, 0 otherwise: the picture panel and the
// subtitle strip then take a fixed layout at the bottom of the screen.
uint32_t& active_text_display();

// ---------------------------------------------------------------- the subtitle strip (class 25)
struct SubtitleStripElement {
  ScreenElement head;
  uint32_t init_value;
  int32_t text_index;  // UI text of the running text, 0 = none
  uint32_t open_time;  // ms; the strip opens once the tick's time has reached it
  uint32_t reserved;   // written with open_time, read by nothing
  int32_t strip_width;  // 0..330
  int32_t line_count;
  int32_t first_line;  // the first of the two lines shown
  uint32_t next_page_time;  // game clock ms after which the next page shows
  uint32_t duration;        // ms over which the pages are spread
  uint32_t stream_ready;    // the streamed sound's last ready answer
  uint32_t fixed_layout;    // 1: the text at the bottom of the screen, no strip
  uint32_t force_shown;     // drawn whatever the subtitle option
};
static_assert(sizeof(SubtitleStripElement) == 0x58 && offsetof(SubtitleStripElement, text_index) == 0x2C);
static_assert(offsetof(SubtitleStripElement, strip_width) == 0x38 && offsetof(SubtitleStripElement, duration) == 0x48);
static_assert(offsetof(SubtitleStripElement, force_shown) == 0x54);
void register_element25(uint32_t registry);
void element25_class_load();
void element25_class_unload();
uint32_t element25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element25_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed);
// Starts UI text `text` (negative: nothing) for `duration` ms; force: drawn whatever the subtitle
// option. 1 while the strip holds a text.
void element25_text_update(uint32_t element, int32_t text, int32_t duration, int32_t force);
uint32_t element25_is_active(uint32_t element);
// The wrapped lines of a text in the rectangle's width {left, top, right, bottom} at text size 16
// (a null text has none); and lines first..last drawn from the rectangle's corner or centre
// (flags 1 and 2), the line count returned.
int32_t element25_count_lines(uint32_t rect, uint32_t text);
int32_t element25_draw_lines(uint32_t rect, uint32_t colour, uint32_t text, int32_t first, int32_t last, uint32_t flags);

// ---------------------------------------------------------------- the top caption (class 11)
constexpr uint32_t CAPTION_TEXT_BYTES = 80;
struct CaptionElement {
  ScreenElement head;
  uint32_t init_value;
  char text[CAPTION_TEXT_BYTES];  // at most 78 characters and the terminator
  uint32_t colour;
  float size;
  uint32_t shown;
};
static_assert(sizeof(CaptionElement) == 0x88 && offsetof(CaptionElement, text) == 0x2C);
static_assert(offsetof(CaptionElement, colour) == 0x7C && offsetof(CaptionElement, shown) == 0x84);
void register_element11(uint32_t registry);
uint32_t element11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
// A text of fewer than 80 bytes with its colour, size and shown word (a longer one changes
// nothing); the shown word alone.
void element11_set_caption(uint32_t element, uint32_t text, int32_t colour, float size, int32_t shown);
void element11_set_shown(uint32_t element, int32_t value);

// ---------------------------------------------------------------- the flashing warning line (class 27)
constexpr uint32_t WARNING_LINE_TEXT_BYTES = 52;
struct WarningLineElement {
  ScreenElement head;
  uint32_t init_value;
  char text[WARNING_LINE_TEXT_BYTES];  // the line, copied once at MSG_INIT
  int32_t flash_alpha;                 // 0..254
  uint32_t next_flash_time;            // ms
  uint32_t show[2];                    // either non-zero: the line is drawn (the display writes them)
};
static_assert(sizeof(WarningLineElement) == 0x70 && offsetof(WarningLineElement, text) == 0x2C);
static_assert(offsetof(WarningLineElement, flash_alpha) == 0x60 && offsetof(WarningLineElement, show) == 0x68);
void register_element27(uint32_t registry);
// The flashing warning of classes 27 and 10: `text` (a guest string) at size 14 in red, its right
// end a margin in from the element's right edge and a margin below its top, with the alpha word at
// `alpha`; once `next_step` (ms) is passed the alpha steps by 32 modulo 255, 10 ms later again.
// The text may be the scratch string: it is left as it is.
void draw_flashing_warning(uint32_t element, uint32_t text, uint32_t alpha, uint32_t next_step, uint32_t now);
uint32_t element27_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);

// ---------------------------------------------------------------- the shield gauge (class 26)
struct ShieldGaugeElement {
  ScreenElement head;
  uint32_t player_object;  // the player's camera controller, whose entity the gauge shows
  float trail_value;       // the shield value the trail shows
  uint32_t drain_time;     // ms after which the trail moves; 0 = not started
  float gauge_length;      // the gauge's full length in pixels
};
static_assert(sizeof(ShieldGaugeElement) == 0x38 && offsetof(ShieldGaugeElement, player_object) == 0x28);
static_assert(offsetof(ShieldGaugeElement, drain_time) == 0x30 && offsetof(ShieldGaugeElement, gauge_length) == 0x34);
void register_element26(uint32_t registry);
void element26_class_load();
void element26_class_unload();
uint32_t element26_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);

// ---------------------------------------------------------------- the radar (class 0)
// A small 3-D view in the top-right corner of the screen, made by each player's camera controller
// and drawn by it (message 12001) after the world: its own RenderView looks at the origin, which
// stands for the player's entity; around it the centre model, markers and arrows are drawn from
// ten lit meshes of the element's own, copied from the class's source meshes.
constexpr int32_t RADAR_MESHES = 10;
struct RadarElementBody {
  ScreenElement head;
  uint32_t controller;  // the CameraController whose player the radar serves
  uint32_t meshes[RADAR_MESHES];  // lit mesh instances (0: none for that index)
  uint32_t unused;
};
static_assert(sizeof(RadarElementBody) == 0x58 && offsetof(RadarElementBody, controller) == 0x28);
static_assert(offsetof(RadarElementBody, meshes) == 0x2C && offsetof(RadarElementBody, unused) == 0x54);
// The radar's 64-byte light record, handed to the lit meshes' colour bake.
struct RadarLightRecord {
  Vec3 direction;
  Vec3 direction_b;
  uint32_t words_18[3];
  uint32_t kind, enabled, mode;
  uint32_t words_30[4];
};
static_assert(sizeof(RadarLightRecord) == 64 && offsetof(RadarLightRecord, kind) == 0x24);
// The mesh indices: arrows toward the linked object, the guide point and the guided projectiles,
// the centre model, the three marker shapes, the ground mark, the alert overlay and the halo.
enum RadarMesh : int32_t {
  RADAR_TARGET_ARROW,
  RADAR_GUIDE_ARROW,
  RADAR_PROJECTILE_ARROW,
  RADAR_CENTRE,
  RADAR_GROUND_MARK = 7,
  RADAR_ALERT = 8,
};
void register_element0(uint32_t registry);
void radar_class_load();
void radar_class_unload();
uint32_t radar_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                              uint32_t time);
void radar_setup(uint32_t header, uint32_t handle, uint32_t record, uint32_t body);
void radar_draw(uint32_t handle, uint32_t body);
// The alert level: the largest of `start` and the closeness of every entity of class `slot` to the
// player's entity (C1 inside `near`, C0 at or beyond `far`, falling linearly between); C0 when the
// player's entity does not resolve.
float radar_proximity(uint32_t handle, int32_t slot, float start, float near, float far);
// Draws one of the radar's meshes at once with that world transform and opacity (the shared
// material's opacity is put back afterwards).
void radar_draw_mesh(uint32_t handle, uint32_t mesh, uint32_t rotation, uint32_t position, float opacity);
void radar_draw_guide_arrow(uint32_t handle, float alert);
void radar_draw_target_arrow(uint32_t handle, float alert);
void radar_draw_projectile_arrows(uint32_t handle, float alert);
void radar_draw_alert(uint32_t handle, float alert);
// The markers below the player's entity (pass 0) or level with it and above (any other pass).
void radar_draw_markers(uint32_t handle, int32_t pass, float alert);
void radar_draw_marker(uint32_t position, uint32_t handle, int32_t mesh, int32_t halo, uint32_t colour, int32_t pass,
                       float alert);
// What the radar's routines resolve first: its body, its controller and the player's entity.
struct RadarViewer {
  uint32_t body = 0, controller = 0, entity_handle = 0, entity = 0;
};
bool radar_viewer(uint32_t handle, RadarViewer& out);

// ---------------------------------------------------------------- the radar's markers
// The marker the radar gives an object: its mesh (-1: the object gets none), its line colour and
// its halo (RADAR_HALO_MESH around the player's linked object, -1 for none).
constexpr int32_t RADAR_HALO_MESH = 9;
struct RadarMarker {
  int32_t mesh = -1;
  uint32_t colour = 0;
  int32_t halo = -1;
};
// An entity's marker, for the radar of the player whose entity is `player_entity` and whose linked
// object is `linked`. The radar never marks the player's own entity, entities of class slots 34,
// 49, 50, 51 and 70..77, entities whose level word (level_extra_b) is set, nor those that may not
// be shown as targets; the mesh and colour follow the entity's side.
RadarMarker radar_entity_marker(uint32_t handle, uint32_t player_entity, uint32_t linked);
// A prop's marker by its class slot (a prop left out of the draw tree is skipped by the caller).
RadarMarker radar_prop_marker(uint32_t handle);

// ---------------------------------------------------------------- the markers' point approach
// `from` moved toward `to` by at most `max_step` along the line between them (onto `to` when it is
// nearer; by `max_step` also when the distance is not a number).
Vec3 element_point_approach(const Vec3& from, const Vec3& to, float max_step);

// ---------------------------------------------------------------- the marker elements
// What the marker elements share: the followed player object (a CameraController), its
// controlled entity and the RenderView it projects through; a world point projected into that
// view; the on-screen test of a truncated screen point (edges included); and the size of a
// marker by the distance between the entity and the marked object.
struct MarkerViewer {
  uint32_t controller = 0;  // body
  uint32_t entity_handle = 0;
  uint32_t entity = 0;  // body
  uint32_t view = 0;    // RenderView
};
// False when the player object or its entity does not resolve.
bool marker_viewer(uint32_t player, MarkerViewer& out);
struct ScreenPoint {
  int32_t x, y;
};
ScreenPoint marker_project(uint32_t view, const Vec3& point);
bool marker_on_viewport(uint32_t view, int32_t sx, int32_t sy);
// The scale: `near` within twice the near threshold, else falling with the distance, `floor_result`
// at or below the floor and `top` at or above the one value; by the target markers' constants, or
// by a class's own.
struct MarkerScaleRule {
  F87 step, fade, floor, one;
};
F87 marker_scale(F87 distance, F87 near, F87 floor_result, F87 top);
F87 marker_scale_by(const MarkerScaleRule& rule, F87 distance, F87 near, F87 floor_result, F87 top);
// The scan that lists the objects a ray from the viewer's eye reaches (the controlled entity and
// the object itself do not block it): begun with the list cleared and the next scan set `interval`
// ms after `now` (false when the player object does not resolve), then each candidate offered with
// the guest address of its position (false once the list is full).
struct MarkerScan {
  uint32_t* list;
  uint32_t max;
  uint32_t count = 0;
  uint32_t view = 0, own = 0;
};
bool marker_scan_begin(MarkerScan& scan, uint32_t player, uint32_t now, float interval, uint32_t& next);
bool marker_scan_offer(MarkerScan& scan, uint32_t handle, uint32_t position);
bool marker_listed(const uint32_t* list, uint32_t max, uint32_t handle);
// Calls f(handle, body) for every live object of a group, class slots ascending and pool entries
// ascending, until f returns false (the result then false).
template <class F>
bool marker_walk_group(uint32_t group, F f) {
  const uint32_t registry = group_table_entry(group);
  if (!registry) return true;
  const int32_t slots = guest_ref<ClassRegistry>(registry).slot_count;
  for (int32_t c = 0; c < slots && c < 127; ++c) {
    bool go_on = true;
    for_each_live_instance(group, static_cast<uint32_t>(c), [&](uint32_t h) {
      if (!go_on) return;
      if (const uint32_t body = resolve_handle(h)) go_on = f(h, body);
    });
    if (!go_on) return false;
  }
  return true;
}
F87 marker_distance(uint32_t entity, const Vec3& point);
// The point an object query (object_get_position, object_get_placement) writes; zeros when it
// writes none.
Vec3 marker_object_point(uint32_t (*query)(uint32_t handle, uint32_t out), uint32_t handle);
// The lock and lead markers' sprite made ready to draw: sized by the scale rule of the distance
// between the entity and `point` (scale 1: the target marker's half size), centred, coloured.
void marker_sprite_ready(uint32_t sprite, uint32_t entity, const Vec3& point, uint32_t colour);
// Cuts a class sprite (0: none) from a named texture (its colour white), its origin centred when
// asked; and gives its texture reference back.
void marker_sprite_load(uint32_t sprite, const char* texture, const int32_t (&rect)[4], bool centred);
void marker_sprite_release(uint32_t sprite);

// The target marker (class 20): up to six marked objects in line of sight, each with a needle
// that turns with the damage taken and a red dot at low health.
constexpr uint32_t E20_MARKER_MAX = 6;
struct MarkerSlot {
  uint32_t state;
  Vec3 point;  // screen point x, 0, y while flying
  uint32_t target;
};
static_assert(sizeof(MarkerSlot) == 20);
struct TargetMarkerElement {
  ScreenElement head;
  uint32_t player;
  MarkerSlot slots[E20_MARKER_MAX];
};
static_assert(sizeof(TargetMarkerElement) == 0x28 + 4 + 120 && offsetof(TargetMarkerElement, slots) == 0x2C);
void register_element20(uint32_t registry);
void element20_class_load();
void element20_class_unload();
uint32_t element20_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element20_refresh_targets(uint32_t body, uint32_t force, uint32_t now);
void element20_reset_needle(uint32_t n);

// The lock marker (class 19): one marker on the controlled entity's linked object, flying in from
// below the view when the link changes.
constexpr uint32_t MARKER_STATE_RESTART = 1, MARKER_STATE_FLYING = 2;
struct LockMarkerElement {
  ScreenElement head;
  uint32_t player;
  MarkerSlot slot;
};
static_assert(sizeof(LockMarkerElement) == 0x28 + 24 && offsetof(LockMarkerElement, slot) == 0x2C);
void register_element19(uint32_t registry);
void element19_class_load();
void element19_class_unload();
uint32_t element19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);

// The lead marker (class 17): the aim point on the entity's target, smoothed over 30 draws.
constexpr int32_t E17_HISTORY = 30;
struct LeadMarkerElement {
  ScreenElement head;
  uint32_t player;
  Vec3 aim_history[E17_HISTORY];  // oldest first
  int32_t aim_count;
};
static_assert(sizeof(LeadMarkerElement) == 0x28 + 4 + 360 + 4 && offsetof(LeadMarkerElement, aim_count) == 0x194);
void register_element17(uint32_t registry);
void element17_class_load();
void element17_class_unload();
uint32_t element17_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
// Appends the point to the history and replaces it by the history's mean.
void element17_smooth_aim(uint32_t body, Vec3& aim);

// The aim marker (class 14): the point 1500 units ahead along the camera node of the followed
// camera's target.
struct AimMarkerElement {
  ScreenElement head;
  uint32_t class_value;  // the camera object
};
static_assert(sizeof(AimMarkerElement) == 0x2C);
constexpr uint32_t AIM_MARKER_HIDDEN_MODE = 5;
void register_element14(uint32_t registry);
void element14_class_load();
void element14_class_unload();
uint32_t element14_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                           uint32_t time);

// The prop marker (class 13): a marker on each prop in sight whose own model is not drawn, its
// turning part swinging toward -45 degrees as the entity comes within reach.
constexpr uint32_t PROP_MARKER_MAX = 40;
struct PropMarkerElement {
  ScreenElement head;
  uint32_t player;
};
static_assert(sizeof(PropMarkerElement) == 0x2C);
void register_element13(uint32_t registry);
void element13_class_load();
void element13_class_unload();
uint32_t element13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element13_scan_props(uint32_t body, uint32_t force, uint32_t now);

// The linked-target marker (class 15): the entity's primary target in red and its further link
// entries, revealed one at a time by a travel marker flying from the last revealed target.
constexpr uint32_t MARKER_STATE_ARRIVED = 4, MARKER_STATE_TRAVEL = 8;
constexpr uint32_t TARGET_MARKER_SLOTS = 8;
struct LinkedMarkerElement {
  ScreenElement head;
  uint32_t player;
  uint32_t state;
  int32_t reveal_index;
  Vec3 point;  // screen x, 0, y
  uint32_t target;
};
static_assert(sizeof(LinkedMarkerElement) == 0x28 + 28 && offsetof(LinkedMarkerElement, target) == 0x40);
void register_element15(uint32_t registry);
void element15_class_load();
void element15_class_unload();
uint32_t element15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element15_reset_pose(uint32_t n);

// The target status bar (class 8): the hit points of the object the player's entity is linked
// to, with the icon of its entity class on a plate.
struct TargetStatusElement {
  ScreenElement head;
  uint32_t player;
  float bar_length;
  float trail_value;   // a trailing hit-point value the game prepares but never shows; 0
  uint32_t trail_time;
};
static_assert(sizeof(TargetStatusElement) == 0x38 && offsetof(TargetStatusElement, bar_length) == 0x2C);
void register_element8(uint32_t registry);
void element8_class_load();
void element8_class_unload();
uint32_t element8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
// The icon (0..26) of an entity's class, -1 for none (not an entity, or a class without one).
int32_t entity_class_icon(uint32_t handle);

// The player counter label (class 16): the player's value of the game-value table as a number.
struct CounterLabelElement {
  ScreenElement head;
  uint32_t player;
};
static_assert(sizeof(CounterLabelElement) == 0x2C);
void register_element16(uint32_t registry);
uint32_t element16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);

// The vertical gauges of the player's entity: its hit points with a trail that drains down to
// them (class 7, shown only while its shield is down), two values in one frame (class 6) and one
// value (class 5).
struct HitPointGaugeElement {
  ScreenElement head;
  uint32_t player;
  float displayed;      // the trail's value
  uint32_t drain_time;  // ms after which the trail may step; 0 = none pending
  float length;
};
static_assert(sizeof(HitPointGaugeElement) == 0x38 && offsetof(HitPointGaugeElement, length) == 0x34);
struct SmallGaugeElement {
  ScreenElement head;
  uint32_t player;
  float length;
};
static_assert(sizeof(SmallGaugeElement) == 0x30 && offsetof(SmallGaugeElement, length) == 0x2C);
void register_element7(uint32_t registry);
void register_element6(uint32_t registry);
void register_element5(uint32_t registry);
void element7_load();
void element7_unload();
void element6_load();
void element6_unload();
void element5_load();
void element5_unload();
uint32_t element7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t element6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t element5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);

// The counter column (class 4): the entity's count as a column of items rising from the
// element's bottom edge, its last items highlighted while the player's pad asks for them.
struct CounterColumnElement {
  ScreenElement head;
  uint32_t player;
};
static_assert(sizeof(CounterColumnElement) == 0x2C);
void register_element4(uint32_t registry);
void element4_load();
void element4_unload();
uint32_t element4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);

// The player status indicator (class 9): an icon while the entity's status word is set.
struct StatusIconElement {
  ScreenElement head;
  uint32_t player;
};
static_assert(sizeof(StatusIconElement) == 0x2C);
// The guided-projectile warning (class 10): shown from the draw after a guided projectile names
// the player's entity until the draw after none does.
struct ProjectileWarningElement {
  ScreenElement head;
  uint32_t player;  // the watched camera controller
  uint32_t warning_on;
  int32_t warning_alpha;  // 0..254; 255 until the first step
  uint32_t next_blink_ms;
};
static_assert(sizeof(ProjectileWarningElement) == 0x38 && offsetof(ProjectileWarningElement, warning_alpha) == 0x30);
void register_element10(uint32_t registry);
uint32_t element10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void register_element9(uint32_t registry);
void element9_class_load();
void element9_class_unload();
uint32_t element9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);

