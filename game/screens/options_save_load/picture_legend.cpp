// Picture legend screen
// A page its owner shows and forwards messages to: a 536 x 326 frame about the screen's centre,
// which opens over a few draws; once it is open, a 256 x 256 picture drawn 350 x 256 at the frame's
// top left and the page's labels (eleven placed texts, four of them pairs side by side), a title
// (UI text 0x389, at the picture's top left) and two button prompts. It has no input and never
// closes itself.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_math.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(LEGEND_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t FRAME_ELEMENT_CLASS = 2, PROMPT_CLASS = 22, TEXTURE_TYPE = 1;
constexpr int32_t STYLE_LEFT = 1, TITLE_TEXT = 0x389;
constexpr float LABEL_SIZE = 16.0f, TITLE_SIZE = 18.0f;

PictureLegendScreen& legend(uint32_t body) { return guest_ref<PictureLegendScreen>(body); }
int32_t trunc32(double v) { return static_cast<int32_t>(crt_truncate(v)); }

// The width of UI text `id` at the current text size (0 for a text the table does not hold).
float width_of_text(int32_t id) {
  const uint32_t t = id < 0 ? 0 : table_resource_entry(options_save_load_state().legend_text_table, static_cast<uint32_t>(id));
  return t ? static_cast<float>(text_width(t).v) : 0.0f;
}

// A label of text `id` at (x, y), sized to its text: added, given its text and size, highlighted.
uint32_t make_label(uint32_t handle, uint32_t record, int32_t x, int32_t y, int32_t id) {
  set_rect(record, x, y, x + trunc32(width_of_text(id)), y + 16);
  const uint32_t label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, record, ELEMENT_RECORD_BYTES);
  if (!label) return 0;
  screen_add_element(handle, label);
  text_element_set_text(label, id, STYLE_LEFT);
  element_set_word44(label, LABEL_SIZE);
  send_msg_12003(handle, label);
  return label;
}

uint32_t make_prompt(uint32_t handle, uint32_t record, int32_t x, int32_t y, uint32_t icon, int32_t layout,
                     const int32_t captions[2]) {
  set_rect(record, x, y, x + 45, y + 30);
  const uint32_t prompt = create_object(ELEMENT_GROUP, PROMPT_CLASS, record, ELEMENT_RECORD_BYTES);
  if (!prompt) return 0;
  screen_add_element(handle, prompt);
  element22_set_picture(prompt, icon);
  element22_set_layout(prompt, layout);
  element_set_word52_56(prompt, static_cast<uint32_t>(captions[0]), static_cast<uint32_t>(captions[1]));
  return prompt;
}

}  // namespace

uint32_t legend_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time) {
  static constexpr ScreenClassRoutines ROUTINES{[](const ScreenCall& c) { legend_setup(c.handle, c.body, c.data); },
                                                [](const ScreenCall& c) { legend_draw(c.handle, c.body); },
                                                [](const ScreenCall&) {},
                                                [](const ScreenCall& c) { legend_teardown(c.handle, c.body); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

void legend_setup(uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  OptionsSaveLoadState& st = options_save_load_state();
  if (!st.legend_picture) st.legend_picture = crt_calloc(1, sizeof(SpriteRecord));
  if (const uint32_t sprite = st.legend_picture) {
    GuestStackFrame frame;
    const uint32_t name = frame.alloc(32, 4), rect = frame.alloc(16, 4);
    if (name && rect) {
      std::strncpy(reinterpret_cast<char*>(g2h(name)), LEGEND_PICTURE_TEXTURE, 31);
      static constexpr int32_t PICTURE_RECT[4] = {0, 0, 256, 256};
      std::memcpy(g2h(rect), PICTURE_RECT, sizeof PICTURE_RECT);
      const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
      guest_ref<SpriteRecord>(sprite).texture = texture;
      sprite_set_texture_rect(sprite, texture, rect, 0, 0);
      guest_ref<SpriteRecord>(sprite).width = 350.0f;
      guest_ref<SpriteRecord>(sprite).height = 256.0f;
    }
  }
  if (!(body = resolve_cached(handle))) return;
  const Rect S = legend(body).head.rect;
  st.legend_centre_x = trunc32(S.left + (S.right - S.left) * 0.5);
  st.legend_centre_y = trunc32(S.top + (S.bottom - S.top) * 0.5);
  legend(body).frame_open = 0;
  text_set_param(LABEL_SIZE);
  st.legend_text_table = text_table_handle();

  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  const int32_t fl = trunc32(static_cast<double>(st.legend_centre_x) - LEGEND_FRAME_X);
  const int32_t ft = trunc32(static_cast<double>(st.legend_centre_y) - LEGEND_FRAME_Y + LEGEND_FRAME_SHIFT);
  const int32_t fr = fl + 536, fb = ft + 326;
  set_rect(element, fl, ft, fr, fb);
  guest_ref<ElementInitRecord>(element).class_word = 0;
  const uint32_t frame_element = create_object(ELEMENT_GROUP, FRAME_ELEMENT_CLASS, element, ELEMENT_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  {
    PictureLegendScreen& l = legend(body);
    l.frame_rect[0] = fl, l.frame_rect[1] = ft, l.frame_rect[2] = fr, l.frame_rect[3] = fb;
    l.frame = frame_element;
  }
  guest_ref<ElementInitRecord>(element).class_word = 1;

  // The labels in build order: a single label takes an entry only when it was made, the data line
  // and each pair always take theirs.
  struct Single {
    int32_t text, x, y;
    bool always;
  };
  static constexpr Single FIRST[] = {{0x390, 40, 246, false}, {0x393, 350, 148, false}, {0x392, 350, 162, false},
                                     {0x391, 350, 178, false}, {LEGEND_DATA_TEXT, 350, 196, true},
                                     {0x3A1, 350, 86, false}};
  static constexpr int32_t PAIR_TOPS[4] = {28, 113, 58, 238};
  uint32_t labels[LEGEND_LABELS] = {};
  uint32_t next = 0;
  for (const Single& s : FIRST) {
    const uint32_t label = make_label(handle, element, fl + s.x, ft + s.y, s.text);
    if (label || s.always) labels[next++] = label;
  }
  const float separator = [&] {
    GuestStackFrame f;
    const uint32_t text = f.alloc(8, 4);
    if (!text) return 0.0f;
    std::strncpy(reinterpret_cast<char*>(g2h(text)), LEGEND_SEPARATOR, 7);
    return static_cast<float>(text_width(text).v);
  }();
  for (int32_t p = 0; p < 4; ++p) {
    float d = 0.0f;
    for (int32_t j = 0; j < 2; ++j) {
      const int32_t id = LEGEND_PAIR_TEXTS[p][j];
      labels[next++] = make_label(handle, element, fl + 350 + trunc32(d), ft + PAIR_TOPS[p], id);
      d = d + width_of_text(id) + separator;
    }
  }
  if (const uint32_t label = make_label(handle, element, fl + 195, ft + 238, 0x395)) labels[next++] = label;

  set_rect(element, fl + 16, ft + 16, fl + 16 + trunc32(width_of_text(TITLE_TEXT)), ft + 34);
  const uint32_t title = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (title) {
    screen_add_element(handle, title);
    // The title shows the text it is sized for (a label given no text would show text 0).
    text_element_set_text(title, TITLE_TEXT, STYLE_LEFT);
    element_set_word44(title, TITLE_SIZE);
    send_msg_12003(handle, title);
  }
  const uint32_t left = make_prompt(handle, element, fl + 16, fb - 46, 8, 0, LEGEND_PROMPT_LEFT_TEXTS);
  const uint32_t right = make_prompt(handle, element, fr - 61, fb - 46, 9, 2, LEGEND_PROMPT_RIGHT_TEXTS);
  if (!(body = resolve_cached(handle))) return;
  PictureLegendScreen& l = legend(body);
  std::memcpy(l.labels, labels, sizeof labels);
  l.title_label = title;
  l.prompt_left = left;
  l.prompt_right = right;
}

void legend_draw(uint32_t handle, uint32_t body) {
  const uint32_t frame = legend(body).frame;
  if (!legend(body).frame_open) legend(body).frame_open = static_cast<int32_t>(element_word_80(frame));
  send_msg_12002(frame, handle);
  if (!(body = resolve_cached(handle))) return;
  if (!legend(body).frame_open) return;
  if (const uint32_t sprite = options_save_load_state().legend_picture)
    sprite_draw(sprite, static_cast<float>(legend(body).frame_rect[0] + 16),
                static_cast<float>(legend(body).frame_rect[1] + 16));
  screen_draw_elements(handle);
}

void legend_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if ((body = resolve_cached(handle)))
    if (const uint32_t frame = legend(body).frame) destroy_object(frame);
  if (const uint32_t sprite = options_save_load_state().legend_picture) release_and_clear_handle(sprite);
}

TABLE_CLASS(SCREEN_GROUP, PICTURE_LEGEND_CLASS, &legend_handle_message_routine_word, nullptr, nullptr);
