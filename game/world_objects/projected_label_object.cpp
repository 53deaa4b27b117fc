// Projected label object: group 11's slot 0, a marker that carries one value from level data and,
// in the debug pass, draws its name as a small screen label where its position projects.
#include <cstring>

#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/byte_stream.h"
#include "game/resources/scratch_string.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "runtime/x87.h"

namespace {

// Added to the head's flags at MSG_INIT; world0_stream_load does not set them itself.
constexpr uint32_t LABEL_FLAGS = 0x20010;
constexpr uint32_t LABEL_SPRITE_COLOUR = 0x80282850;
constexpr uint32_t LABEL_SHADOW = 0xFF373737, LABEL_TEXT = 0xFFFFFFFF;
constexpr float LABEL_HEIGHT = 11.0f;

// Guest address of the one sprite in the class data that every label shares. Its size therefore
// belongs to whichever label drew last, and draw_label sets it anew before each use.
uint32_t label_sprite() { return class_data_field(offsetof(WorldClassData, label_sprite)); }

// Projects the object's position to the screen, formats the text, sizes the shared sprite to fit
// it, then draws backing, shadow and text. Without a body, a context or the class data it draws
// nothing.
void draw_label(uint32_t handle, uint32_t context) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !context || !world_class_data()) return;
  GuestStackFrame frame;
  // The format buffer holds 16 bytes, so LABEL_FORMAT may have at most 15 characters and its
  // terminator.
  const uint32_t sx = frame.alloc(4), sy = frame.alloc(4), format = frame.alloc(16);
  if (!format) return;
  render_view_project_point(guest_read<uint32_t>(context), world_body_field(body, offsetof(WorldObjectHead, position)),
                            sx, sy);
  // The label starts 4 left of and 8 above the projected point: a point at (100, 60) puts the text
  // at (96, 52).
  const float x = static_cast<float>(guest_read<int32_t>(sx) - 4);
  const float y = static_cast<float>(guest_read<int32_t>(sy) - 8);
  std::strcpy(reinterpret_cast<char*>(g2h(format)), LABEL_FORMAT);
  // The format's single argument is the address of the object's body, not the value field read
  // from level data.
  const uint32_t text = format_scratch_string(format, {body});
  if (!text) return;
  text_set_font(DEBUG_LABEL_FONT());
  text_set_param(LABEL_TEXT_SIZE);
  text_set_width_factor(1.0f);
  const uint32_t chars = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(g2h(text))));
  SpriteRecord& sprite = guest_ref<SpriteRecord>(label_sprite());
  sprite.height = LABEL_HEIGHT;
  // The width grows with the text: 5 characters give 5 * LABEL_CHAR_WIDTH() + LABEL_MARGIN(). The
  // sum stays in F87 and is rounded to float once, at the end.
  sprite.width = (F87(static_cast<double>(chars)) * F87(LABEL_CHAR_WIDTH()) + F87(LABEL_MARGIN())).to_float();
  // Order matters: the backing comes first, then the shadow shifted by the margin on both axes,
  // then the white text, so that each covers the one before.
  sprite_draw(label_sprite(), x, y);
  text_draw_at(x + LABEL_MARGIN(), y + LABEL_MARGIN(), LABEL_SHADOW, text);
  text_draw_at(x, y, LABEL_TEXT, text);
}

}  // namespace

void world0_register(uint32_t registry) {
  register_world_class(registry, LABEL_CLASS,
                       {.body_size = sizeof(LabelObject), .class_load = world0_load_routine_word(),
                        .handler = world0_handle_message_routine_word(),
                        .stream_load = world0_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

// Class-wide setup of the shared sprite, run through the class_load entry given at registration
// and not once per label.
void world0_load() {
  if (!world_class_data()) return;
  // The width of 10 is just a starting value, since draw_label overwrites it before drawing; the
  // colour set below is not touched again here.
  sprite_init(label_sprite(), 0, 10.0f, LABEL_HEIGHT);
  sprite_set_color(label_sprite(), LABEL_SPRITE_COLOUR);
}

uint32_t world0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      // A label made by message starts with value 0; one from level data gets its value in
      // world0_stream_load.
      guest_ref<LabelObject>(body).value = 0;
      guest_ref<LabelObject>(body).base.head.flags |= LABEL_FLAGS;
      guest_ref<InstanceHeader>(header).timer_ms = -1;
      return 1;
    case MSG_DESTROY: group11_release_links(handle); return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      // Labels take no MSG_WORLD_TRANSFORM, because draw_label reads the current position from the
      // body on each pass and keeps no placed copy.
      draw_label(handle, data);
      return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    default: return 0;
  }
}

uint32_t world0_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  // The base part comes first in the stream and the label's single value word follows it, so this
  // call must precede the read below.
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle)) stream_read_u32(stream, world_body_field(body, offsetof(LabelObject, value)));
  return handle;
}
