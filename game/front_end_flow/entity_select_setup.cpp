// Screen class 8: set-up
// What the entity selection screen does when it is made and destroyed: the player's remembered
// choices corrected for the current catalogue entry, the stat values, the showcase pointed at the
// chosen entry, the layout, the picture sub-screen and thirteen elements, the tick callback; and
// the small routines of the class the set-up, the update and the draw share (the availability
// tests, the stat loading with its cross-fade, one stat bar, the tick).
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Builds the selection screen for one player and takes it down again, and supplies the
// availability tests, stat loading, bar drawing and tick. The set-up works in a fixed order:
// choices first, then the showcase, then a layout computed from the screen and safe-area
// rectangles, then the elements placed by it. Each created object's handle is kept in a field of
// the screen, which the destroy routine walks. Stat loading restarts a fade counter that the tick
// raises and the bar drawing turns into transparency.
constexpr uint32_t PICTURE_SCREEN_CLASS = 12, FRAME_PANEL_CLASS = 2, TEXT_CLASS = 1, ARROW_CLASS = 3, HINT_CLASS = 22;
// In this catalogue group only roster entry 0 and appearance 0 can be had, so the set-up forces
// both to 0 and makes no arrows.
constexpr int32_t GROUP_FIRST_ROSTER_ONLY = 5;
constexpr int32_t BONUS_FIRST = CATALOGUE_BONUS_FIRST;
constexpr uint32_t HINT_SCALE = 0xF;
constexpr uint32_t ACCEPT_TEXT = 0x356, ACCEPT_TEXT_TITLED = 0x36A, ROSTER_LABEL_TEXT = 0x357,
                   APPEARANCE_LABEL_TEXT = 0x35F, HINT_TEXT = 0x6EE;
constexpr int32_t NAME_BOX_HEIGHT = 20, ARROW_GAP = 5, APPEARANCE_ROW_DROP = 44;
constexpr float NAME_TEXT_SIZE = 14.0f;
constexpr uint32_t TITLED_MODE = 4;
constexpr int32_t FADE_STEP = 10, FADE_FULL = 255;

EntitySelectScreen& sel(uint32_t body) { return guest_ref<EntitySelectScreen>(body); }
const EntitySelectData& data() { return front_end_flow_state().select; }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }
int32_t catalogue_now() { return current_catalogue_index(); }
bool in_first_roster_group(int32_t cat) { return catalogue_entry_group(cat) == GROUP_FIRST_ROSTER_ONLY; }

// Creates an element with the rectangle and class word, owned by the screen; 0 when not made.
uint32_t make_element(uint32_t handle, uint32_t cls, const Rect& r, uint32_t class_word, uint32_t scale = 0) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!record) return 0;
  guest_write(record, ElementInitRecord{{r.left, r.top, r.right, r.bottom}, scale, handle, class_word});
  return create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
}
// Makes a text element and puts it on the screen's element list. On failure it returns 0, which
// the caller stores as the mark of an absent element.
uint32_t make_text(uint32_t handle, const Rect& r, uint32_t class_word, float size, int32_t text) {
  const uint32_t element = make_element(handle, TEXT_CLASS, r, class_word);
  if (element) {
    screen_calls().element_set_word44(element, size);
    screen_calls().text_element_set_text(element, text, 2);
    screen_add_element(handle, element);
  }
  return element;
}
Rect moved(const Rect& r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Stores the element's handle in the screen's field (found again by the handle: a creation can
// move the screen's pool).
void store(uint32_t handle, uint32_t EntitySelectScreen::*field, uint32_t value) {
  if (const uint32_t body = resolve_cached(handle)) sel(body).*field = value;
}

}  // namespace

// Creating objects can move the screen's body, so body is resolved from the handle again after
// such calls, and the reference s must not be used past the first of them.
void manager13k_init(uint32_t body, uint32_t handle, uint32_t record) {
  // A pooled body keeps what its previous occupant left: every field is made 0 first, so that the
  // handles the set-up leaves unwritten (the arrows of catalogue group 5) hold no stale object.
  std::memset(g2h(body + sizeof(ScreenObject)), 0, sizeof(EntitySelectScreen) - sizeof(ScreenObject));
  const int32_t cat = catalogue_now();
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  // The class word picks the player: 1 is the second, any other value the first. The flow screen's
  // two cases for this class pass 0 and 1.
  const uint32_t player = guest_ref<ScreenInitRecord>(record).class_word == 1 ? 1 : 0;
  EntitySelectScreen& s = sel(body);
  s.player = static_cast<int32_t>(player);
  s.roster_index = roster_choice(player);
  s.appearance_index = appearance_choice(player);
  // The unsigned comparison also catches negative indexes: -1 becomes 0xFFFFFFFF and is replaced
  // by 0, before the index is used on the data tables.
  if (static_cast<uint32_t>(s.roster_index) >= ROSTER_ENTRIES) s.roster_index = 0;
  if (static_cast<uint32_t>(s.appearance_index) >= APPEARANCES) s.appearance_index = 0;
  if (in_first_roster_group(cat)) s.roster_index = s.appearance_index = 0;
  if (PlayerSpawnTables* t = select_spawn_tables()) {
    t->class_override[player] = data().entity_class[s.roster_index];
    t->family_a_argument[player] = s.appearance_index;
  }
  // The stats were cleared above, so the previous values become 0 and the first bars fade in from
  // nothing.
  manager13k_load_stats(body, s.roster_index);
  if (PlayerSpawnTables* t = select_spawn_tables()) t->start_mode[player] = roster_row_code(s.roster_index);
  // Steps forward, wrapping at the end, to the first selectable entry. The count of tries bounds
  // the loop: if no entry is selectable, the index comes back to where it began.
  for (uint32_t tries = 0; tries < ROSTER_ENTRIES && !manager13k_roster_selectable(sel(body).roster_index); ++tries)
    sel(body).roster_index = (sel(body).roster_index + 1) % static_cast<int32_t>(ROSTER_ENTRIES);
  const RosterEntry entry = roster_entry(static_cast<uint32_t>(sel(body).roster_index));
  // The entry's second requirement also serves as the mode code: -1 sets mode 0, 35 mode 1 and -4
  // mode 2, and other values leave the modes alone. It is applied only if a display was already
  // active.
  screen0_select_display(static_cast<uint32_t>(entry.showcase), entry.requirement_b);
  if (!(body = resolve_cached(handle))) return;
  // For the special entry no appearance is sent to the display entities.
  if (sel(body).roster_index != ROSTER_SPECIAL) class0_entity_dispatch(static_cast<uint32_t>(sel(body).appearance_index));
  if (!(body = resolve_cached(handle))) return;

  const Rect rect = sel(body).head.rect;
  const Rect extents = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const F87 cf = K_FLOAT_HALF();
  const uint32_t banner = select_banner_sprite();
  const float banner_w = banner ? guest_ref<SpriteRecord>(banner).width : 0.0f;
  const float banner_h = banner ? guest_ref<SpriteRecord>(banner).height : 0.0f;
  // Centres the banner in the screen: a rectangle from 0 to 640 and a banner 240 wide give 320 -
  // 120 = 200.
  sel(body).banner_x = (F87(rect.left) + cf * F87(rect.right - rect.left) - cf * F87(banner_w)).to_float();
  sel(body).banner_y = (F87(rect.top) + F87(data().banner_offset_y)).to_float();
  sel(body).row = sel(body).accepted = sel(body).cancelled = 0;
  const F87 mx = data().panel_margin_x, my = data().panel_margin_y;
  const F87 ax = mx + F87(extents.left), bx = mx + F87(rect.left);
  // The panel column takes the smaller of the two left edges but the larger of the two tops, then
  // goes below the banner by its height. The picture is placed at y0, the frames and texts a
  // further gap down, at Y.
  const F87 x0 = ax < bx ? ax : bx;
  const F87 ay = my + F87(rect.top), by = my + F87(extents.top);
  const F87 y0 = (ay > by ? ay : by) + F87(banner_h);
  const F87 y1 = y0 + F87(data().panel_gap_y);
  const int32_t X = trunc32(x0), Y = trunc32(y1);

  {
    GuestStackFrame frame;
    const uint32_t screen_record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    if (screen_record) {
      // Cleared first because only the rectangle, the pad and the owner are filled in here.
      std::memset(g2h(screen_record), 0, SCREEN_RECORD_BYTES);
      ScreenInitRecord& r = guest_ref<ScreenInitRecord>(screen_record);
      r.rect = rect;
      r.pad = sel(body).head.pad;
      r.owner = handle;
      const uint32_t picture = create_object(SCREEN_GROUP, PICTURE_SCREEN_CLASS, screen_record, SCREEN_RECORD_BYTES);
      store(handle, &EntitySelectScreen::picture_screen, picture);
      if (picture) {
        screen_calls().element_set_flag_360(picture, 1);
        screen_calls().catalogue_picture_setup(picture, static_cast<uint32_t>(current_catalogue_index()));
        // The position is three floats, with the horizontal value in the first and the vertical
        // one in the third.
        if (const uint32_t position = frame.alloc(12, 4)) {
          guest_write<float>(position, x0.to_float());
          guest_write<float>(position + 8, y0.to_float());
          screen_calls().catalogue_panel_place(picture, position);
        }
      }
    }
  }

  if (const uint32_t e = make_element(handle, FRAME_PANEL_CLASS, {X, Y + 16, X + 190, Y + 131}, 0)) {
    store(handle, &EntitySelectScreen::panel_frame, e);
    screen_add_element(handle, e);
  }
  // Starts with the panel frame's rectangle and is then given its own. It is kept off the element
  // list because the draw shows it only on rows other than 0.
  if (const uint32_t e = make_element(handle, FRAME_PANEL_CLASS, {X, Y + 16, X + 190, Y + 131}, 0)) {
    store(handle, &EntitySelectScreen::stats_frame, e);
    GuestStackFrame frame;
    if (const uint32_t r = frame.alloc(16, 4)) {
      set_rect(r, 100, 100, 370, 258);
      screen_calls().element_set_rect(e, r);
    }
  }
  if (const uint32_t e = make_element(handle, FRAME_PANEL_CLASS, {X, Y + 141, X + 190, Y + 256}, 0)) {
    store(handle, &EntitySelectScreen::accept_frame, e);
    screen_add_element(handle, e);
    screen_calls().element_set_height(e, 40.0f);
    send_msg_12003(handle, e);
  }
  // Only the first player's screen in mode 4 gets the other accept text.
  const bool titled = sel(resolve_cached(handle)).player == 0 && screen_calls().screen2_word() == TITLED_MODE;
  store(handle, &EntitySelectScreen::accept_text,
        make_text(handle, {X, Y + 144, X + 190, Y + 178}, 1, 20.0f,
                  static_cast<int32_t>(titled ? ACCEPT_TEXT_TITLED : ACCEPT_TEXT)));
  store(handle, &EntitySelectScreen::roster_label,
        make_text(handle, {X, Y + 26, X + 190, Y + 46}, 1, 16.0f, static_cast<int32_t>(ROSTER_LABEL_TEXT)));

  // The sample text is measured at 14, the size both name texts are made with, so the size has to
  // be set before text_width is called.
  text_set_param(NAME_TEXT_SIZE);
  F87 w;
  {
    GuestStackFrame frame;
    const uint32_t text = frame.alloc(sizeof EntitySelectData::name_measure_text);
    if (text) std::memcpy(g2h(text), data().name_measure_text, sizeof EntitySelectData::name_measure_text);
    w = F87(data().menu_unit) + (text ? text_width(text) : F87(0.0f));
  }
  const int32_t W = trunc32(w);
  // Centres the name box on X plus the centre offset: with X = 50, w = 160 and an offset of 95, nx
  // = 50 - (80 - 95) = 65, and the box's middle is 65 + 80 = 145.
  const int32_t nx = X - trunc32(cf * w - F87(data().name_box_centre_x));
  const Rect N{nx, Y + 45, nx + W, Y + 65};
  const Rect M = moved(N, 0, APPEARANCE_ROW_DROP);
  // Centres an arrow on the box's height: for an arrow 16 high, 10 - 8 = 2 down from the box's
  // top.
  const int32_t dy = trunc32(cf * F87(NAME_BOX_HEIGHT) - cf * screen_calls().arrow_sprite_height());
  const int32_t arrow_w = trunc32(screen_calls().arrow_sprite_width());
  const bool arrows = !in_first_roster_group(cat);
  if (!(body = resolve_cached(handle))) return;
  // Both indexes are copied out now, since making the name text can move the body before the
  // appearance is needed.
  const int32_t roster = sel(body).roster_index, appearance = sel(body).appearance_index;
  store(handle, &EntitySelectScreen::roster_name_text, make_text(handle, N, 2, 14.0f, roster_entry(roster).name));
  auto arrow = [&](const Rect& box, bool right, uint32_t EntitySelectScreen::*field) {
    // The right arrow starts 5 past the box's right edge, and the left one lies its own width plus
    // 5 before the left edge. For a box from 65 to 225 and an arrow 12 wide, that is 230 and 48.
    const Rect r = right ? moved(box, box.right - box.left + ARROW_GAP, dy) : moved(box, -ARROW_GAP - arrow_w, dy);
    const uint32_t e = make_element(handle, ARROW_CLASS, r, 2);
    store(handle, field, e);
    if (!e) return;
    screen_add_element(handle, e);
    if (right) screen_calls().element_set_word40(e, 1);
  };
  // Without arrows their four fields stay 0 from the clearing at the top, and the destroy routine
  // passes over them.
  if (arrows) {
    arrow(N, false, &EntitySelectScreen::roster_arrow_left);
    arrow(N, true, &EntitySelectScreen::roster_arrow_right);
  }
  store(handle, &EntitySelectScreen::appearance_label,
        make_text(handle, {X, Y + 67, X + 190, Y + 87}, 2, 16.0f, static_cast<int32_t>(APPEARANCE_LABEL_TEXT)));
  store(handle, &EntitySelectScreen::appearance_name_text,
        make_text(handle, M, 2, 14.0f, data().appearance_text[static_cast<uint32_t>(appearance) % APPEARANCES]));
  if (arrows) {
    arrow(M, false, &EntitySelectScreen::appearance_arrow_left);
    arrow(M, true, &EntitySelectScreen::appearance_arrow_right);
  }
  if (const uint32_t e = make_element(handle, HINT_CLASS, {290, 340, 370, 380}, 0, HINT_SCALE)) {
    store(handle, &EntitySelectScreen::hint_element, e);
    screen_add_element(handle, e);
    screen_calls().element22_set_picture(e, 0);
    screen_calls().element_set_word52_56(e, HINT_TEXT, 0xFFFFFFFFu);
    // The hint is on the element list from the start, but its flag is cleared, as set_prompts does
    // for a prompt that a kind does not want.
    set_instance_flag2(e, 0);
  }
  // Installed last, when the player and fade fields that the tick reads are already set.
  if (const uint32_t header = handle_record(handle)) guest_ref<InstanceHeader>(header).tick = guest_addr::manager13k_tick;
}

void manager13k_destroy(uint32_t body, uint32_t handle) {
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // The handles are copied first, so the loop does not depend on the body while objects are being
  // destroyed. The list names the picture screen and the stats frame too, which were never added
  // to the element list.
  const EntitySelectScreen s = sel(body);
  for (uint32_t h : {s.picture_screen, s.accept_frame, s.stats_frame, s.accept_text, s.panel_frame, s.roster_label,
                     s.roster_name_text, s.roster_arrow_left, s.roster_arrow_right, s.appearance_label,
                     s.appearance_name_text, s.appearance_arrow_left, s.appearance_arrow_right, s.hint_element})
    if (h) destroy_object(h);
}

// Tells whether the set-up may settle on entry n. The special entry has its own rule, a rank above
// 0 and a catalogue index in the bonus range. A second requirement of -1 means that only the first
// counts, and -4 limits the entry to the bonus range.
uint32_t manager13k_roster_selectable(int32_t n) {
  const int32_t cat = catalogue_now();
  if (n == ROSTER_SPECIAL) return static_cast<int16_t>(progress_rank_get(16)) > 0 && cat >= BONUS_FIRST ? 1 : 0;
  if (static_cast<uint32_t>(n) >= ROSTER_ENTRIES) return 0;
  const RosterEntry e = roster_entry(static_cast<uint32_t>(n));
  if (e.requirement_b == -1) return catalogue_requirement_met(e.requirement_a);
  if (e.requirement_b == -4 && cat < BONUS_FIRST) return 0;
  return catalogue_requirement_met(e.requirement_b) && catalogue_requirement_met(e.requirement_a) ? 1 : 0;
}

// A separate test from selectability, used by the draw for its notice. Once the requirements are
// met, entries up to 4 and the special one pass, while others also need the wide-roster flag or a
// bonus catalogue index. An entry can therefore be selectable and still bring up the notice.
uint32_t manager13k_roster_usable(int32_t n) {
  if (static_cast<uint32_t>(n) >= ROSTER_ENTRIES) return 0;
  const int32_t cat = catalogue_now();
  const RosterEntry e = roster_entry(static_cast<uint32_t>(n));
  const bool met = e.requirement_b == -1
                       ? catalogue_requirement_met(e.requirement_a) != 0
                       : catalogue_requirement_met(e.requirement_b) && catalogue_requirement_met(e.requirement_a);
  if (!met) return 0;
  if (n <= 4 || n == ROSTER_SPECIAL) return 1;
  return (catalogue_entry_flags(cat) & CATALOGUE_WIDE_ROSTER) || cat >= BONUS_FIRST ? 1 : 0;
}

// The group rule comes first, so the game flag that opens the other appearances has no effect in
// group 5. That flag answers before n is looked at, so the caller must keep n in range.
uint32_t manager13k_appearance_available(int32_t n) {
  if (in_first_roster_group(catalogue_now())) return n == 0 ? 1 : 0;
  if (game_flag_test(0x80)) return 1;
  return progress_flag_get(n) != 0 ? 1 : 0;
}

// Must run once per change of entry: it moves the shown values to the previous ones, so a second
// call for the same entry would make both sets equal and leave nothing to fade.
void manager13k_load_stats(uint32_t body, int32_t n) {
  EntitySelectScreen& s = sel(body);
  for (uint32_t k = 0; k < STATS; ++k) {
    s.previous_stats[k] = s.stats[k];
    s.stats[k] = data().stats[k][static_cast<uint32_t>(n) % ROSTER_ENTRIES];
  }
  s.fade = 0;
}

// Draws the length common to both values solid and the difference with a changing alpha. With a =
// 120, b = 80 and fade = 50, 80 units are solid and the next 40 have alpha 50, rising. With a = 80
// and b = 120, those 40 have alpha 205, falling to 0.
void manager13k_draw_stat_bar(float x, float y, float a, float b, int32_t fade, uint32_t colour) {
  const uint32_t sprite = select_stat_bar_sprite();
  if (!sprite) return;
  // One sprite record serves every segment, so it is set up again with its width and colour before
  // each draw.
  auto segment = [&](F87 left, F87 width, uint32_t c) {
    sprite_init(sprite, 0, width.to_float(), 5.0f);
    sprite_set_color(sprite, c);
    sprite_draw(sprite, left.to_float(), y);
  };
  const uint32_t rgb = colour & 0x00FFFFFFu;
  if (F87(a) <= F87(b)) {
    segment(x, a, colour);
    segment(F87(x) + F87(a), F87(b) - F87(a), rgb | static_cast<uint32_t>((FADE_FULL - fade) & 0xFF) << 24);
  } else {
    segment(x, b, colour);
    segment(F87(x) + F87(b), F87(a) - F87(b), rgb | static_cast<uint32_t>(fade & 0xFF) << 24);
  }
}

void manager13k_tick(uint32_t, uint32_t body) {
  EntitySelectScreen& s = sel(body);
  // Adds 10 a tick and stops at 255: 25 ticks reach 250 and the 26th is clamped, so a cross-fade
  // lasts 26 ticks.
  if (s.fade < FADE_FULL) s.fade = s.fade + FADE_STEP > FADE_FULL ? FADE_FULL : s.fade + FADE_STEP;
  // On the second player's screen, a lone remaining pad that is the first player's brings up the
  // second-controller message. If the first player's own pad is gone, control falls through to the
  // general prompt.
  if (s.player == 1 && count_connected_pads() < 2 && pad_device_connected(static_cast<uint32_t>(player_port(0)))) {
    run_message_box(0, ui_text(SECOND_CONTROLLER_TEXT), 3, 0, 1, -1);
    return;
  }
  controller_lost_prompt();
}
