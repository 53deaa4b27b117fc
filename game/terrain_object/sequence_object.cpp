// Timed sequence world object: group 11's slot 17. A level-placed timeline of items (switches of
// other world objects, captions, fades, screen bars and script actions), each active while the
// sequence's clock lies inside its window; the kind's action runs when an item turns active or
// inactive. The running sequence is the game's one active sequence: it silences the pads'
// vibration and the game shell lets the player skip it.
#include <cstring>

#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/vibration.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/script_actions.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/text.h"
#include "game/resources/byte_stream.h"
#include "game/resources/iterator_list.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_state.h"
#include "game/object_framework/world_class.h"
#include "runtime/log.h"
#include "runtime/wrapping_int.h"
#include "sdk/crt/crt_heap.h"

namespace {

// The words the game keeps beside the active sequence: 1 from an automatic start until that run
// reaches its end.
constexpr uint32_t SEQUENCE_AUTORUN_ADDR = 0x001BC75C;
uint32_t& autorun_word() { return guest_ref<uint32_t>(SEQUENCE_AUTORUN_ADDR); }

SequenceObject& sequence(uint32_t body) { return guest_ref<SequenceObject>(body); }
uint32_t items_of(uint32_t body) { return world_body_field(body, offsetof(SequenceObject, items)); }
SequenceItem& item(uint32_t address) { return guest_ref<SequenceItem>(address); }

// Calls f with the address of every item in list order. The walk keeps its own node, so that an
// action that reaches the list's cursor (another walk) cannot derail it.
template <class F>
void for_each_item(uint32_t body, F f) {
  uint32_t node = guest_ref<IteratorList>(items_of(body)).head;
  while (node) {
    const ListNode n = guest_read<ListNode>(node);
    f(n.value);
    node = n.next;
  }
}

void clear_action_done(const SequenceItem& i) {
  if (i.kind == SEQ_ACTION && i.action) group9_clear_word(i.action);
}

// A fade or bar element over the whole screen: the screen's extent, then three zero words.
uint32_t make_screen_element(uint32_t cls) {
  GuestStackFrame frame;
  const uint32_t block = frame.alloc(SEQUENCE_ELEMENT_BLOCK_BYTES);
  if (!block) return 0;
  std::memset(g2h(block), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  copy_rect(block, SCREEN_SAFE_RECT_ADDR);
  return create_object(ELEMENT_GROUP, cls, block, SEQUENCE_ELEMENT_BLOCK_BYTES);
}

void run_item_action(uint32_t handle, uint32_t address, uint32_t now) {
  SequenceItem& i = item(address);
  switch (i.kind) {
    case SEQ_SWITCH:
      if (i.target) send_msg_11002(i.target, now ? 1 : 2);
      break;
    case SEQ_FADE:
    case SEQ_BARS:
      if (now) {
        const uint32_t element = make_screen_element(i.kind == SEQ_FADE ? FADE_CLASS : BAR_ELEMENT_CLASS);
        item(address).payload = element;
        if (element && item(address).kind == SEQ_FADE)
          element24_start_fade(element, i.word20, i.colour, static_cast<uint32_t>(i.end_ms - i.start_ms));
      } else if (i.payload) {
        const uint32_t element = i.payload;
        i.payload = 0;
        destroy_object(element);
      }
      break;
    case SEQ_ACTION:
      if (now && !i.active && !world_pause_word() && i.action)
        send_message(MSG_ACTION_EXECUTE, handle, i.action, 0, 0);
      break;
    default: break;  // captions draw while active; other kinds do nothing
  }
}

// The caption block of a caption item; false when the stream ran out inside it.
void read_caption(uint32_t stream, uint32_t address, uint32_t class_version) {
  const uint32_t block_bytes = (class_version < 3 ? 255u : 0u) + 4 * 4 + 4 * 4;
  const uint32_t caption = crt_malloc(sizeof(CaptionText));
  if (!caption) {
    // No text for this item; its bytes are passed over so that the rest of the record reads.
    stream_skip(stream, static_cast<int32_t>(block_bytes));
    return;
  }
  CaptionText& c = guest_ref<CaptionText>(caption);
  std::memset(&c, 0, sizeof(CaptionText));
  if (class_version < 3) {
    stream_read_bytes(stream, caption, 255);
    c.text[255] = 0;
  } else if (const uint32_t text = ui_text(item(address).word20)) {
    std::strncpy(c.text, reinterpret_cast<const char*>(g2h(text)), 254);
    c.text[254] = 0;
  }
  uint32_t r[4] = {};
  for (uint32_t& w : r) stream_take_u32(stream, w);
  c.rect[0] = static_cast<int32_t>(r[0]);  // stored left, right, top, bottom as the record orders them
  c.rect[2] = static_cast<int32_t>(r[1]);
  c.rect[1] = static_cast<int32_t>(r[2]);
  c.rect[3] = static_cast<int32_t>(r[3]);
  stream_read_u32_array(stream, caption + offsetof(CaptionText, kept110), 4);
  if (class_version <= 3) guest_ref<CaptionText>(caption).colour = 0xFFFFFFFFu;
  item(address).payload = caption;
  item(address).flags |= SEQ_ITEM_HAS_TEXT;
}

bool has_caption_text(const SequenceItem& i) {
  return i.kind == SEQ_CAPTION && (i.flags & SEQ_ITEM_HAS_TEXT) && i.payload;
}

}  // namespace

void world17_register(uint32_t registry) {
  register_world_class(registry, SEQUENCE_CLASS,
                       {.body_size = sizeof(SequenceObject), .handler = guest_addr::world17_handle_message,
                        .stream_load = guest_addr::world17_stream_load, .visit = guest_addr::world17_link,
                        .data_version = 5});
}

void world17_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header, uint32_t, uint32_t) {
  group11_base_init(handle, record);
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  (void)body;  // the handle is resolved again: the base set-up may have moved the pool
  list_init(items_of(b));
  SequenceObject& s = sequence(b);
  s.elapsed_ms = 0;
  s.previous_ms = -1;
  s.end_ms = 0;
  s.running = 0;
  s.flags = 0;
  guest_ref<InstanceHeader>(header).tick = guest_addr::world17_tick;
  s.head.flags |= 0x100;
}

uint32_t world17_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t body = resolve_cached(handle);
  if (!body) return handle;
  stream_read_u32_array(stream, world_body_field(body, offsetof(SequenceObject, elapsed_ms)), 4);
  stream_read_u32(stream, world_body_field(body, offsetof(SequenceObject, flags)));
  uint32_t count = 0;
  stream_take_u32(stream, count);
  // Every item carries at least its kind, six words and one object entry.
  if (count > SEQUENCE_MAX_ITEMS || count > stream_remaining(stream) / 32) {
    if (rate_first_then_pow2(terrain_object_state().bad_index, 8))
      log_line("[WORLD] sequence %08X: %u items do not fit the record; no items loaded", handle, count);
    return handle;
  }
  for (uint32_t n = 0; n < count && !stream_overrun(stream); ++n) {
    const uint32_t address = crt_malloc(sizeof(SequenceItem));
    if (!address) {
      log_line("[WORLD] sequence %08X: no memory for item %u; the rest of its items are not loaded", handle, n);
      return handle;
    }
    std::memset(g2h(address), 0, sizeof(SequenceItem));
    list_append(items_of(body), address);
    stream_read_u32(stream, address + offsetof(SequenceItem, kind));
    if (class_version >= 4) stream_read_u32(stream, address + offsetof(SequenceItem, flags));
    stream_read_u32_array(stream, address + offsetof(SequenceItem, payload), 6);
    item(address).active = 0;
    item(address).target = load_object_record(stream);
    if (class_version >= 2) item(address).action = load_object_record(stream);
    if (item(address).kind == SEQ_CAPTION) {
      item(address).payload = 0;
      read_caption(stream, address, class_version);
    } else if (item(address).kind == SEQ_FADE && class_version < 5) {
      item(address).word20 = 0;
    }
    // The embedded records may have made objects of this class: the body is found again.
    if (!(body = resolve_cached(handle))) return handle;
  }
  return handle;
}

uint32_t world17_link(uint32_t handle, uint32_t argument) { return group11_visit(handle, argument); }

void world17_start(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  int32_t end = 0;
  for_each_item(body, [&](uint32_t address) {
    const SequenceItem& i = item(address);
    if (i.end_ms > end) end = i.end_ms;
    clear_action_done(i);
  });
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  SequenceObject& s = sequence(b);
  s.end_ms = end;
  s.elapsed_ms = 0;
  s.previous_ms = 0;
  s.cleared_f0 = 0;
  s.running = 1;
  active_sequence() = handle;
  vibration_stop_all();
  set_vibration_enabled(0);
  const uint32_t player = guest_read<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR);
  if (!player) return;
  const uint32_t p = resolve_cached(player);
  if (!p) return;
  const uint32_t mode = guest_read<uint32_t>(p + PLAYER_VIEW_MODE_OFFSET);
  if (mode >= 3 && mode <= 5) camera_view_setup(p + PLAYER_VIEW_RECORD_OFFSET, 0);
}

void world17_stop(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !sequence(body).running) return;
  sequence(body).flags &= ~SEQUENCE_SKIP_MARK;
  sequence(body).elapsed_ms = 0;
  sequence(body).running = 0;
  for_each_item(body, [&](uint32_t address) {
    const SequenceItem& i = item(address);
    if (i.kind == SEQ_SWITCH && i.target) {
      const uint32_t target = i.target;
      if (group11_get_200(target) != 2) send_msg_11002(target, 2);
      switch ((target >> 11) & 0x7F) {
        case POINT_LIST_CLASS: world14_reset_param(target); break;
        case KEY_PATH_CLASS: world9_reset_time(target); break;
        case FOLLOWER_CLASS: world18_reset(target); break;
        default: break;
      }
    }
    clear_action_done(item(address));
    item(address).active = 0;
  });
  active_sequence() = 0;
  set_vibration_enabled(guest_read<uint32_t>(VIBRATION_OPTION_ADDR));
}

void world17_tick(uint32_t header, uint32_t body) {
  const uint32_t handle = header_handle(header);
  if (!world_pause_word() && (sequence(body).flags & SEQUENCE_START_PENDING)) {
    autorun_word() = 1;
    world17_start(handle);
    if (!(body = resolve_cached(handle))) return;
    sequence(body).flags &= ~SEQUENCE_START_PENDING;
  }
  SequenceObject& s = sequence(body);
  s.previous_ms = s.elapsed_ms;
  if (!s.running) return;
  // The end time is level data: a sequence that runs to its end of 0x7FFFFFFF wraps its clock
  // as the guest's does.
  const int32_t t = wrap_add(s.elapsed_ms, SEQUENCE_STEP_MS);
  s.elapsed_ms = t;
  if (t > s.end_ms) {
    world17_stop(handle);
    autorun_word() = 0;
    return;
  }
  for_each_item(body, [&](uint32_t address) {
    const SequenceItem& i = item(address);
    const uint32_t now = (i.start_ms <= t && t <= i.end_ms) ? 1 : 0;
    if (now != i.active) run_item_action(handle, address, now);
    item(address).active = now;
  });
}

void world17_destroy(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  group11_destroy_children(handle);
  const uint32_t body = resolve_cached(handle);
  if (body) {
    const uint32_t list = items_of(body);
    while (const uint32_t address = list_first(list)) {
      if (item(address).kind == SEQ_CAPTION && (item(address).flags & SEQ_ITEM_HAS_TEXT)) crt_free(item(address).payload);
      crt_free(address);
      list_remove_current(list);
    }
    list_clear(list);
  }
  active_sequence() = 0;
}

uint32_t world17_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT: world17_init(handle, data, body, header, time, message_sender(message)); return 1;
    case MSG_DESTROY: world17_destroy(handle, header, body, data, time, message_sender(message)); return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_SWITCH:
      group11_set_200(handle, data);
      if (group11_get_200(handle) == 1)
        world17_start(handle);
      else
        world17_stop(handle);
      return 1;
    default: return 0;
  }
}

void world17_draw_text() {
  for_each_live_instance(WORLD_GROUP, SEQUENCE_CLASS, [](uint32_t handle) {
    const uint32_t body = resolve_cached(handle);
    if (!body || !sequence(body).running) return;
    for_each_item(body, [](uint32_t address) {
      const SequenceItem& i = item(address);
      if (i.active != 1) return;
      if (has_caption_text(i)) {
        const CaptionText& c = guest_ref<CaptionText>(i.payload);
        GuestStackFrame frame;
        const uint32_t rect = frame.alloc(16);
        if (!rect) return;
        copy_rect(rect, SCREEN_SAFE_RECT_ADDR);
        guest_write<int32_t>(rect + 4, guest_read<int32_t>(rect + 12) - SEQUENCE_CAPTION_STRIP);
        text_set_param(static_cast<float>(c.size));
        text_print_wrapped(rect, c.colour, i.payload, SEQUENCE_CAPTION_TEXT_FLAGS, 0.0f);
        text_set_param(-1.0f);
      } else if ((i.kind == SEQ_FADE || i.kind == SEQ_BARS) && i.payload) {
        send_msg_12002(i.payload, 0);
      }
    });
  });
}

uint32_t world17_any_active() {
  uint32_t any = 0;
  for_each_live_instance(WORLD_GROUP, SEQUENCE_CLASS, [&](uint32_t handle) {
    if (const uint32_t body = resolve_cached(handle); body && (sequence(body).flags & SEQUENCE_START_PENDING)) any = 1;
  });
  return any;
}

void world17_set_flag2(uint32_t handle, uint32_t on) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  if (on)
    sequence(body).flags |= SEQUENCE_SKIP_MARK;
  else
    sequence(body).flags &= ~SEQUENCE_SKIP_MARK;
}

uint32_t world17_field_d0_ptr(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? items_of(body) : 0;
}
