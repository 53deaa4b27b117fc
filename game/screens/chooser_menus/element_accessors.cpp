// Screen element accessors
// The shared setters and getters through which screens configure the elements they own (one to
// four words of an element body), and the frame panels' shared services: the switch that lets new
// panels play their opening, the sound a panel plays when it starts opening, and the full-screen
// shade. A handle that no longer resolves changes nothing and reads 0.
#include <cstring>

#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

// Gives screens access to their elements by handle, resolving the handle on each call so that no
// body address is kept between calls. The one-word setters go through set and word, which add a
// raw byte offset, while the rectangle routines work on the ScreenElement at the start of the
// body. The panel's sound handle and opening switch are guest globals shared by the panels. For
// building pages, owned_element_record supplies one zeroed record that screen_make_label can
// refill for label after label.
GUEST_ROUTINE_ROWS(CHOOSER_MENUS_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(CHOOSER_MENUS_UNCALLED)

namespace {

// The offset counts bytes and is not checked against the element's class, so a caller must know
// that the class has a word there.
uint32_t* word(uint32_t element, uint32_t offset) {
  const uint32_t body = resolve_cached(element);
  return body ? &guest_ref<uint32_t>(body + offset) : nullptr;
}
void set(uint32_t element, uint32_t offset, uint32_t value) {
  if (uint32_t* w = word(element, offset)) *w = value;
}
int32_t trunc32(float v) { return static_cast<int32_t>(crt_truncate(F87(v).v)); }
ScreenElement* head(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body ? &guest_ref<ScreenElement>(body) : nullptr;
}

}  // namespace

void element_set_word40(uint32_t element, uint32_t value) { set(element, 40, value); }
void element_set_word44_b(uint32_t element, uint32_t value) { set(element, 44, value); }

void element_set_word52_56(uint32_t element, uint32_t first, uint32_t second) {
  set(element, 52, first);
  set(element, 56, second);
}

void panel_set_edges(uint32_t element, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  // Taken in rectangle order; the body keeps them top, bottom, left, right.
  set(element, 72, left);
  set(element, 64, top);
  set(element, 76, right);
  set(element, 68, bottom);
}

// rect is the guest address of four 32-bit integers in the order left, top, right, bottom.
uint32_t element_set_rect(uint32_t element, uint32_t rect) {
  const uint32_t body = resolve_cached(element);
  if (!body) return 0;
  const int32_t* r = reinterpret_cast<const int32_t*>(g2h(rect));
  return set_rect(body + static_cast<uint32_t>(offsetof(ScreenElement, rect)), r[0], r[1], r[2], r[3]);
}

// The top edge stays put: top 100 with height 26.9 truncates to 26 and puts the bottom at 126.
void element_set_height(uint32_t element, float height) {
  if (ScreenElement* e = head(element)) e->rect[3] = e->rect[1] + trunc32(height);
}

void element_set_width(uint32_t element, float width) {
  if (ScreenElement* e = head(element)) e->rect[2] = e->rect[0] + trunc32(width);
}

// match_options_draw polls this word to learn whether its panel has opened, so the 0 from a lost
// element reads as not open yet.
uint32_t element_word_80(uint32_t element) {
  const uint32_t* w = word(element, 80);
  return w ? *w : 0;
}

void element_move_to(uint32_t element, uint32_t position) {
  ScreenElement* e = head(element);
  if (!e) return;
  // The vector is x, an unread middle float, y.
  const int32_t left = trunc32(guest_read<float>(position));
  const int32_t top = trunc32(guest_read<float>(position + 8));
  // The shift is taken before the corner is overwritten, which keeps the size. Moving (10, 20,
  // 110, 60) to x 30.7, y 15.2 gives a shift of 20 and -5 and the rectangle (30, 15, 130, 55).
  const int32_t dx = left - e->rect[0], dy = top - e->rect[1];
  e->rect[0] = left;
  e->rect[1] = top;
  e->rect[2] += dx;
  e->rect[3] += dy;
}

void element_word_84_set(uint32_t element, uint32_t value) { set(element, 84, value); }

// Returned by reference so that a caller can both test and set the guest word.
uint32_t& panel_open_sound_played() { return guest_ref<uint32_t>(PANEL_OPEN_SOUND_PLAYED_ADDR); }
uint32_t panel_open_sound() { return guest_read<uint32_t>(PANEL_OPEN_SOUND_ADDR); }
uint32_t panel_opening_enabled() { return guest_read<uint32_t>(PANEL_OPENING_ENABLED_ADDR); }

// An existing handle is kept, so repeated calls load once. No count is held: a single release
// drops the sound however often this was called.
void panel_load_open_sound() {
  if (!panel_open_sound()) guest_write<uint32_t>(PANEL_OPEN_SOUND_ADDR, make_sound_set(PANEL_OPEN_SOUND_NAME_ADDR));
}

void panel_release_open_sound() {
  if (const uint32_t sound = panel_open_sound()) release_resource(sound);
  // Clearing the handle makes a second release do nothing and lets a later load create the sound
  // again.
  guest_write<uint32_t>(PANEL_OPEN_SOUND_ADDR, 0);
}

void panel_open_at_once(uint32_t element) {
  // One beyond the height: the next draw ends the opening.
  if (ScreenElement* e = head(element)) set(element, 60, static_cast<uint32_t>(e->rect[3] - e->rect[1] + 1));
}

void panel_draw_screen_shade() { sprite_draw(PANEL_SCREEN_SHADE_ADDR, 0.0f, 0.0f); }

void set_panel_opening_enabled(uint32_t value) { guest_write<uint32_t>(PANEL_OPENING_ENABLED_ADDR, value); }

uint32_t screen_make_label(uint32_t screen, uint32_t record, const int32_t rect[4], int32_t dx, int32_t dy,
                           uint32_t kind, int32_t text, int32_t align, float size) {
  // Only the rectangle and class_word are rewritten here, so the record must already carry its
  // owner. The caller may reuse it for the next label, as the rectangle is computed afresh from
  // rect and the offsets.
  set_rect(record, rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy);
  guest_ref<ElementInitRecord>(record).class_word = kind;
  const uint32_t label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, record, ELEMENT_RECORD_BYTES);
  // Text and size are set on the finished object. If creation fails, nothing is attached to the
  // screen and the caller gets 0.
  if (label) {
    screen_add_element(screen, label);
    text_element_set_text(label, text, align);
    element_set_word44(label, size);
  }
  return label;
}

PageHeading page_heading(uint32_t screen, uint32_t record, int32_t width, int32_t title_x, int32_t player_x, int32_t y,
                         int32_t port, int32_t title_text) {
  constexpr uint32_t NO_HIGHLIGHT = 1;
  constexpr int32_t ALIGN_CENTRE = 2, ALIGN_RIGHT = 4, PLAYER_TEXT = 0x6EB, SECOND_PLAYER_TEXT = 0x6EC;
  constexpr float SIZE = 18.0f;
  const int32_t line[4] = {0, 0, width, 20};
  PageHeading h;
  h.title = screen_make_label(screen, record, line, title_x, y, NO_HIGHLIGHT, title_text, ALIGN_CENTRE, SIZE);
  const uint32_t second_player = guest_read<uint32_t>(SECOND_PLAYER_HANDLE_ADDR);
  // The player label needs a port of 0 or more and a second player's handle; otherwise h.player
  // stays as PageHeading initialises it. The second player's port then decides which of the two
  // texts is shown.
  if (port >= 0 && second_player) {
    const bool second = static_cast<int32_t>(camera_get_port(second_player)) == port;
    h.player = screen_make_label(screen, record, line, player_x, y, NO_HIGHLIGHT,
                                 second ? SECOND_PLAYER_TEXT : PLAYER_TEXT, ALIGN_RIGHT, SIZE);
  }
  return h;
}

uint32_t owned_element_record(GuestStackFrame& frame, uint32_t owner) {
  const uint32_t record = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!record) return 0;
  // Zeroing leaves the fields a caller does not set at 0. The record belongs to the caller's frame
  // and must not be used after that frame ends.
  std::memset(g2h(record), 0, ELEMENT_RECORD_BYTES);
  guest_ref<ElementInitRecord>(record).owner = owner;
  return record;
}
