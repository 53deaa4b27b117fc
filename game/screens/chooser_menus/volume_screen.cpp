// Volume settings screen
// Screen class 33: the title, an optional player label and the music and sound-effects rows; the
// set-up copies the stored steps into the edit steps, the row steps move the selection and change
// the selected row's edit step (heard at once), and the teardown keeps the edit steps. The class
// holds the step sound and the four bar sprites from its first acquire to its last release.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t ROW_HIGHLIGHT = 2;
constexpr int32_t TITLE_TEXT = 0x6F9;
constexpr int32_t MUSIC_TEXT = 0x3A3, SOUND_TEXT = 0x3A4;
constexpr int32_t ALIGN_LEFT = 1;
constexpr float TEXT_SIZE = 18.0f;
constexpr uint32_t TEXTURE_TYPE = 1;

VolumeScreen& volume(uint32_t body) { return guest_ref<VolumeScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// One row's step: up or down moves the selection to the other row; left lowers a step above 0,
// otherwise right raises one below 14, and the new step is applied at once.
void row_step(uint32_t body, uint32_t handle, int32_t& step, int32_t other_row, void (*apply)(float), uint32_t up,
              uint32_t down, uint32_t right, uint32_t left) {
  // Not exclusive with the part below: a diagonal moves the selection and also changes the step of
  // the row being left, because step is bound to the caller's row.
  if (up || down) {
    // Both labels are cleared before one is highlighted, so the result does not depend on which
    // was lit before.
    const VolumeScreen v = volume(body);
    send_msg_12004(handle, v.sound_row);
    send_msg_12004(handle, v.music_row);
    send_msg_12003(handle, other_row ? v.sound_row : v.music_row);
    // The messages may have moved the body, so the new row goes to a freshly resolved one; the
    // draw reads it to choose the brighter bar.
    if ((body = resolve_cached(handle))) volume(body).selected_row = other_row;
  }
  const float factor = guest_read<float>(LEVEL_SCALE_ADDR);
  // At step 0, left falls through to the right test, so both together raise it to 1. The level
  // sent is step times factor: with a factor of 0.5, going from 7 to 8 sends 4.0.
  if (left && step > 0) {
    step -= 1;
    // A restored step above 14 comes down one at a time, 20 to 19 and so on, while the bar stays
    // full until the step is below 14; right leaves such a step alone.
    apply((F87(step) * F87(factor)).to_float());
  } else if (right && step < VOLUME_STEPS) {
    step += 1;
    apply((F87(step) * F87(factor)).to_float());
  }
}

// These two wrappers give both level setters the one signature that row_step takes as apply.
void apply_music(float level) { level_music_set_level(level); }
void apply_sound(float level) { set_sound_level(level); }

// The order must match RECTS in volume_screen_class_load: plus, minus, frame, fill. k is not
// checked and must be 0 to 3.
uint32_t sprite_addr(int k) {
  static constexpr uint32_t SPRITES[4] = {VOLUME_PLUS_SPRITE_ADDR, VOLUME_MINUS_SPRITE_ADDR, VOLUME_FRAME_SPRITE_ADDR,
                                          VOLUME_FILL_SPRITE_ADDR};
  return SPRITES[k];
}

}  // namespace

// The routines take their arguments in different orders (update has time first and body fourth,
// draw has body first), and as they are all uint32_t a swapped pair would still compile.
uint32_t volume_screen_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time) {
  ScreenMessage m;
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  const uint32_t handle = m.handle;
  switch (m.id) {
    case MSG_INIT: volume_screen_setup(body, header, handle, data, time, m.sender); return 1;
    case MSG_SCREEN_DRAW: volume_screen_draw(body, handle, header, data, time, m.sender); return 1;
    case MSG_SCREEN_UPDATE: volume_screen_update(time, header, handle, body, data, m.sender); return 1;
    case MSG_DESTROY: volume_screen_teardown(body, handle, header, data, time, m.sender); return 1;
    default: return 0;
  }
}

// Loads the edit steps from the stored levels, then makes the heading and the two row labels,
// resolving the body again after each creation and stopping if the screen has gone.
void volume_screen_setup(uint32_t body, uint32_t, uint32_t handle, uint32_t record, uint32_t, uint32_t) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  const Rect r = volume(body).head.rect;
  const int32_t port = static_cast<int32_t>(volume(body).head.pad);
  const int32_t width = r.right - r.left;
  const F87 c = K_FLOAT_HALF();
  const int32_t cx = trunc32(F87(r.left) + c * F87(width));
  // The update and the draw work on these edit steps; the stored ones are not written again until
  // the teardown.
  sound_level_edit() = sound_effects_level_get();
  music_level_edit() = music_level_get();
  {
    VolumeScreen& v = volume(body);
    // Done before any label exists, so a teardown after an early return finds 0 for whatever was
    // not made.
    v.selected_row = 0;
    v.reserved[0] = v.reserved[1] = 0;
    v.cancelled = v.accepted = 0;
    v.repeat_time = v.input_gate = 0;
    v.player_label = v.title = v.music_row = v.sound_row = 0;
  }
  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;

  const PageHeading h = page_heading(handle, element, width, cx - trunc32(c * F87(width)), r.left + 16, r.top + 30, port,
                                     TITLE_TEXT);
  if (!(body = resolve_cached(handle))) return;
  volume(body).title = h.title;
  volume(body).player_label = h.player;

  // Shared by both rows, 159 wide and 32 high. The tops of 60 and 102 are also the bar offsets in
  // volume_screen_draw, so a label moved here leaves its bar behind unless that changes too.
  const int32_t row[4] = {16, 0, 175, 32};
  const uint32_t music = screen_make_label(handle, element, row, r.left + 10, r.top + 60, ROW_HIGHLIGHT, MUSIC_TEXT, ALIGN_LEFT, TEXT_SIZE);
  if (!(body = resolve_cached(handle))) return;
  // Stored before the sound label is made, so the teardown can find it even if the set-up ends at
  // the next check.
  volume(body).music_row = music;
  const uint32_t sound = screen_make_label(handle, element, row, r.left + 10, r.top + 102, ROW_HIGHLIGHT, SOUND_TEXT, ALIGN_LEFT, TEXT_SIZE);
  if (!(body = resolve_cached(handle))) return;
  volume(body).sound_row = sound;

  text_set_param(TEXT_SIZE);
  // Leaves exactly the music label highlighted, in agreement with selected_row 0 below; the draw
  // goes by selected_row and not by the labels.
  send_msg_12004(handle, sound);
  send_msg_12004(handle, music);
  send_msg_12003(handle, music);
  if ((body = resolve_cached(handle))) volume(body).selected_row = 0;
}

// Writes both edit steps back whatever accepted or cancelled say, so this routine does not itself
// undo a change on cancel.
void volume_screen_teardown(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  guest_write<int32_t>(MUSIC_LEVEL_ADDR, music_level_edit());
  guest_write<int32_t>(SOUND_LEVEL_ADDR, sound_level_edit());
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // The children are gone already; these catch a label that could not be added.
  const VolumeScreen v = volume(body);
  for (const uint32_t h : {v.title, v.player_label, v.music_row, v.sound_row})
    if (h) destroy_object(h);
}

// Handles input while the music row (0) is selected. With two rows, up and down both lead to the
// other one, so a single target of 1 is enough.
void volume_screen_step_music(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right,
                              uint32_t left) {
  row_step(body, handle, music_level_edit(), 1, &apply_music, up, down, right, left);
}

// The sound row's counterpart, whose other row is 0. The argument order of up, body, handle, down,
// right, left is shared with the music step.
void volume_screen_step_sound(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right,
                              uint32_t left) {
  row_step(body, handle, sound_level_edit(), 0, &apply_sound, up, down, right, left);
}

// Makes the step sound, then gives the four bar sprites their parts of one shared texture. If the
// guest stack has no room for the rectangle, the sprites are left as they were.
void volume_screen_class_load() {
  guest_write<uint32_t>(VOLUME_SOUND_ADDR, make_sound_set(LIST_BOX_SOUND_NAME_ADDR));
  // Edges as left, top, right, bottom. Frame and fill are both 11 by 31, so a fill covers its slot
  // when drawn at the same place. The markers are 23 by 23 and 23 by 5; drawn at their texture
  // size, draw_row's offsets of 4 and 13 centre both at 15.5, the middle of a slot.
  static constexpr int32_t RECTS[4][4] = {{230, 78, 253, 101}, {200, 87, 223, 92}, {229, 1, 240, 32}, {244, 1, 255, 32}};
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  for (int k = 0; k < 4; ++k) {
    // The texture word takes the handle first, so the sprite keeps exactly this one reference.
    const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, LIST_MENU_STRIP_TEXTURE_ADDR);
    guest_ref<SpriteRecord>(sprite_addr(k)).texture = texture;
    set_rect(rect, RECTS[k][0], RECTS[k][1], RECTS[k][2], RECTS[k][3]);
    sprite_set_texture_rect(sprite_addr(k), texture, rect, 0, 0);
  }
}

void volume_screen_class_unload() {
  // Passes the sprite's own address as that of the texture handle, which relies on texture being
  // the first word of SpriteRecord.
  for (int k = 0; k < 4; ++k) release_and_clear_handle(sprite_addr(k));
  release_resource(guest_read<uint32_t>(VOLUME_SOUND_ADDR));
}

// Gives 0 both when the screen has gone and when the word itself is 0, so a caller cannot tell the
// two apart.
uint32_t screen_word_328(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_read<uint32_t>(body + 328) : 0;
}

// 324 and 328 are raw byte offsets into the body, with no check of the screen's class, so they
// must follow any change of layout. A screen that has gone is left alone.
void screen_clear_324_328(uint32_t screen) {
  if (const uint32_t body = resolve_cached(screen)) {
    guest_write<uint32_t>(body + 324, 0);
    guest_write<uint32_t>(body + 328, 0);
  }
}

namespace {
uint32_t volume_handler_word() { return guest_addr::volume_screen_handler; }
uint32_t volume_load_word() { return guest_addr::volume_screen_class_load; }
uint32_t volume_unload_word() { return guest_addr::volume_screen_class_unload; }
}  // namespace
// The load routine stands before the unload; swapping them would compile, as both are given as
// plain address getters.
TABLE_CLASS(SCREEN_GROUP, 33, &volume_handler_word, &volume_load_word, &volume_unload_word);
