// Save screen message handler, drawing and class resources
// The class frame of the save screen: its handler routes the screen messages, draw rebuilds the
// two information lines every frame and, while browsing, refills the list once per refill period
// and draws the list, the picture panel and the child elements (the name entry alone while a name
// is typed), and the banner last. The class load makes the shared sprites in one guest block: the
// catalogue pictures, the rows' overlay and the banner.
#include <cstdio>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_math.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(SAVE_SCREEN_SYNTHETIC_ROUTINES)

namespace {

// Type number handed to find_or_load_resource, which looks a texture up by type and name.
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr int32_t NEEDED_TEXT = 1215, FREE_TEXT = 1214, NUMBER_TEXT = 1233, MANY_FREE_TEXT = 1229;
constexpr int32_t STYLE_VALUE = 8;
constexpr uint32_t LINE_BYTES = 256;
// Both figures are in 16 KB blocks, not bytes. The first stands in for the free count while the
// device is not ready. It lies below the second, so that case still prints as a number. A count
// above the second is shown as a text without a number.
constexpr uint32_t UNUSABLE_FREE_BLOCKS = 8000, MANY_FREE_BLOCKS = 50000;
constexpr uint32_t SPRITE_BYTES = sizeof(SpriteRecord);
constexpr float ROW_PICTURE_WIDTH = 84.0f, ROW_PICTURE_HEIGHT = 62.0f;

SaveScreen& screen(uint32_t body) { return guest_ref<SaveScreen>(body); }

// Adds `part` to a buffer of LINE_BYTES that must already be zero-terminated. The used length is
// capped at 255, so the room left never drops below zero and strncat's own terminator still fits.
// Text that does not fit is cut, and a null part adds nothing.
void append(char* text, const char* part) {
  const size_t used = strnlen(text, LINE_BYTES - 1);
  std::strncat(text, part ? part : "", LINE_BYTES - 1 - used);
}
// A missing text comes back as an empty string, so callers can append it without a null test.
const char* text_of(int32_t id) {
  const uint32_t t = ui_text(static_cast<uint32_t>(id));
  return t ? reinterpret_cast<const char*>(g2h(t)) : "";
}

// Writes `format` with `number` in place of its first decimal conversion. The format comes from
// the UI text table, so it is never handed to a formatter: "%%" gives one percent sign and any
// other conversion is copied as it stands.
void format_number(char* out, const char* format, int32_t number) {
  // `o` counts the bytes written. Both loops stop while one byte is still free, so the terminator
  // after them always fits. "Free: %d %%" with 42 becomes "Free: 42 %".
  size_t o = 0;
  bool used = false;
  for (const char* p = format; *p && o + 1 < LINE_BYTES; ++p) {
    // Both percent signs are consumed together, so "%%d" comes out as "%d" and does not use up the
    // number.
    if (p[0] == '%' && p[1] == '%') {
      out[o++] = '%';
      ++p;
    } else if (!used && p[0] == '%' && (p[1] == 'd' || p[1] == 'i' || p[1] == 'u')) {
      // Enough for the longest 32-bit value: "-2147483648" takes 11 characters and a terminator.
      char digits[12];
      std::snprintf(digits, sizeof digits, p[1] == 'u' ? "%u" : "%d", number);
      for (const char* d = digits; *d && o + 1 < LINE_BYTES; ++d) out[o++] = *d;
      used = true;
      ++p;
    } else {
      out[o++] = *p;
    }
  }
  out[o] = 0;
}

// The text element takes a guest address, so the host line is first copied into guest stack
// memory. The copy has no bound of its own: `line` must fit LINE_BYTES with its terminator.
// Without an element or stack room the old text stays.
void set_value_line(uint32_t element, const char* line) {
  if (!element) return;
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(LINE_BYTES, 4);
  if (!text) return;
  std::memcpy(g2h(text), line, std::strlen(line) + 1);
  text_element_set_literal(element, text, STYLE_VALUE);
}

uint32_t sprite_at(uint32_t index) { return save_sprite_in(options_save_load_state().save_sprites, index); }

// The texture `name` (a host string) looked up as a txr resource; 0 when it does not load.
uint32_t texture_named(const char* name) {
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(32, 4);
  if (!text) return 0;
  // Names must be shorter than 31 characters; strncpy then writes the terminator itself and
  // zero-fills the rest.
  std::strncpy(reinterpret_cast<char*>(g2h(text)), name, 31);
  return find_or_load_resource(TEXTURE_TYPE, text);
}

// The rectangle goes through guest memory because sprite_set_texture_rect takes its address there.
// When the stack has no room, the sprite is left as it was. A texture that does not load leaves
// handle 0 in the sprite.
void set_sprite(uint32_t sprite, const char* texture_name, const int32_t rect[4]) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  std::memcpy(g2h(r), rect, 16);
  // The texture word takes the handle first, so the sprite keeps exactly this one reference.
  const uint32_t texture = texture_named(texture_name);
  guest_ref<SpriteRecord>(sprite).texture = texture;
  sprite_set_texture_rect(sprite, texture, r, 0, 0);
}

}  // namespace

// Any entry outside the picture range gives 0, including the -1 that marks a row without a
// picture.
uint32_t save_screen_picture_sprite(int32_t entry) {
  return entry >= 0 && entry < SAVE_PICTURE_SPRITES ? sprite_at(static_cast<uint32_t>(entry)) : 0;
}
// The block holds the catalogue pictures first, then the overlay, then the banner. These two
// indices must agree with save_sprites_make and save_sprites_release.
uint32_t save_screen_overlay_sprite() { return sprite_at(SAVE_PICTURE_SPRITES); }
uint32_t save_screen_banner_sprite() { return sprite_at(SAVE_PICTURE_SPRITES + 1); }

// The label, the separator and the number text are joined before the number goes in, so it lands
// in the first decimal conversion of the whole line. `out` must hold LINE_BYTES.
void save_needed_text(char* out) {
  char format[LINE_BYTES] = {};
  append(format, text_of(NEEDED_TEXT));
  append(format, NOTICE_SEPARATOR);
  append(format, text_of(NUMBER_TEXT));
  format_number(out, format, save_blocks_needed());
}

void save_free_text(char* out, int32_t device) {
  // The shift divides by 16384 and drops a part block, since only whole blocks can be used: 40000
  // free bytes count as 2.
  const uint32_t blocks = save_device_field_3704(device) == SAVE_DEVICE_NOT_READY
                              ? UNUSABLE_FREE_BLOCKS
                              : save_device_field_3708(device) >> 14;
  char format[LINE_BYTES] = {};
  append(format, text_of(FREE_TEXT));
  append(format, NOTICE_SEPARATOR);
  if (blocks > MANY_FREE_BLOCKS) {
    append(format, text_of(MANY_FREE_TEXT));
    // Copies the full buffer length, terminator included, so `out` must be LINE_BYTES long on this
    // path too.
    std::memcpy(out, format, LINE_BYTES);
    return;
  }
  append(format, text_of(NUMBER_TEXT));
  format_number(out, format, static_cast<int32_t>(blocks));
}

uint32_t save_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time) {
  // The entries stand for set-up, draw, update and teardown, in that order. Each lambda picks from
  // the shared call record the arguments its routine takes.
  static constexpr ScreenClassRoutines ROUTINES{
      [](const ScreenCall& c) { save_screen_setup(c.header, c.handle, c.body, c.data); },
      [](const ScreenCall& c) { save_screen_draw(c.handle, c.body, c.time); },
      [](const ScreenCall& c) { save_screen_update(c.body, c.header, c.handle, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { save_screen_teardown(c.handle, c.body); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

void save_screen_draw(uint32_t handle, uint32_t body, uint32_t now) {
  char line[LINE_BYTES] = {};
  save_needed_text(line);
  set_value_line(screen(body).value_a, line);
  save_free_text(line, screen(body).device);
  set_value_line(screen(body).value_b, line);
  // The body address is looked up again after calls that reach other objects; 0 means the screen
  // is gone and the draw ends.
  if (!(body = resolve_cached(handle))) return;
  if (screen(body).name_entry_active) {
    if (const uint32_t entry = screen(body).name_entry) send_message(MSG_SCREEN_DRAW, handle, entry, 0, 0);
  } else {
    if (screen(body).next_refresh_ms < now) {
      save_screen_fill_list(body);
      if (!(body = resolve_cached(handle))) return;
      // The next refill is counted from this frame's `now` and stored only after the fill, in the
      // body as resolved again.
      screen(body).next_refresh_ms =
          static_cast<uint32_t>(crt_truncate(static_cast<double>(now) + static_cast<double>(LIST_REFILL_INTERVAL_MS)));
    }
    // A copy, so the tests below do not read the body again after a child's draw message has run.
    const SaveScreen s = screen(body);
    if (s.list) send_message(MSG_SCREEN_DRAW, handle, s.list, 0, 0);
    // Any non-zero picture word counts as shown, so the "unchanged" value -1 draws the panel as
    // well.
    if (s.picture_panel && s.picture_shown) send_message(MSG_SCREEN_DRAW, handle, s.picture_panel, 0, 0);
    screen_draw_elements(handle);
  }
  if (const uint32_t banner = save_screen_banner_sprite()) {
    const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    const float w = guest_ref<SpriteRecord>(banner).width;
    const float k = BANNER_CENTRE_FACTOR;
    // Taking the same factor of the sprite's width keeps the banner centred when the factor is one
    // half: a safe area from 0 to 640 and a width of 256 give 320 - 128 = 192.
    sprite_draw(banner, static_cast<float>(e.left) + k * static_cast<float>(e.right - e.left) - k * w,
                static_cast<float>(e.top) + BANNER_TOP_OFFSET);
  }
}

// A block of 0 gives sprite 0, which callers test for. The index itself is not checked.
uint32_t save_sprite_in(uint32_t block, uint32_t index) { return block ? block + index * SPRITE_BYTES : 0; }

void save_sprites_make(uint32_t& block, const char* banner_texture, const int32_t banner_rect[4], const char* who) {
  // An existing block is reused. The two extra records are the overlay and the banner, and calloc
  // leaves unfilled records zero.
  if (!block) block = crt_calloc(SAVE_PICTURE_SPRITES + 2, SPRITE_BYTES);
  if (!block) {
    log_line("[SAVE] the %s's sprites cannot be allocated; it shows no pictures", who);
    return;
  }
  catalogue_picture_sprites_load(block);
  for (int32_t i = 0; i < SAVE_PICTURE_SPRITES && i < catalogue_count(); ++i) {
    if (!catalogue_entry(i)) continue;
    SpriteRecord& s = guest_ref<SpriteRecord>(save_sprite_in(block, static_cast<uint32_t>(i)));
    // Set after the pictures are loaded, so that each one has the list-row size.
    s.width = ROW_PICTURE_WIDTH;
    s.height = ROW_PICTURE_HEIGHT;
  }
  static constexpr int32_t OVERLAY_RECT[4] = {167, 60, 255, 126};
  // The overlay's source area is 88 by 66 (255 - 167 and 126 - 60). It is given the same size as
  // the row pictures so that it covers them exactly.
  const uint32_t overlay_sprite = save_sprite_in(block, SAVE_PICTURE_SPRITES);
  set_sprite(overlay_sprite, SAVE_OVERLAY_TEXTURE, OVERLAY_RECT);
  SpriteRecord& overlay = guest_ref<SpriteRecord>(overlay_sprite);
  overlay.width = ROW_PICTURE_WIDTH;
  overlay.height = ROW_PICTURE_HEIGHT;
  set_sprite(save_sprite_in(block, SAVE_PICTURE_SPRITES + 1), banner_texture, banner_rect);
}

// The textures are released while the records still exist, and only then is the block freed.
// Zeroing the caller's word makes a second call do nothing and lets the sprite lookups return 0.
void save_sprites_release(uint32_t& block) {
  if (!block) return;
  for (uint32_t i = 0; i < SAVE_PICTURE_SPRITES; ++i) release_and_clear_handle(save_sprite_in(block, i));
  release_and_clear_handle(save_sprite_in(block, SAVE_PICTURE_SPRITES + 1));
  release_and_clear_handle(save_sprite_in(block, SAVE_PICTURE_SPRITES));
  crt_free(block);
  block = 0;
}

void save_screen_class_load() {
  static constexpr int32_t BANNER_RECT[4] = {0, 87, 255, 121};
  save_sprites_make(options_save_load_state().save_sprites, SAVE_BANNER_TEXTURE, BANNER_RECT, "save screen");
}

void save_screen_class_unload() { save_sprites_release(options_save_load_state().save_sprites); }

TABLE_CLASS(SCREEN_GROUP, SAVE_SCREEN_CLASS, &save_screen_handle_message_routine_word,
            &save_screen_class_load_routine_word, &save_screen_class_unload_routine_word);
