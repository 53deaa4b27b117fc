// Screens made in the screens' tests as the game makes them: the class's set-up record on the
// guest stack, handed to the object store.
#pragma once
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/screen_view_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace screen_test {

// A screen of class `cls` over `rect`, listening to `pad` (-1 any), with the class's parameter word
// and the record's flags (bit 0: the whole display); 0 when none is made.
inline uint32_t open_screen(uint32_t cls, Rect rect, int32_t pad, uint32_t class_word = 0, uint8_t flags = 0) {
  static_assert(sizeof(ScreenInitRecord) == SCREEN_RECORD_BYTES);
  ScreenInitRecord init{};
  init.rect = rect;
  init.flags = flags;
  init.pad = static_cast<uint32_t>(pad);
  init.class_word = class_word;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  guest_write<ScreenInitRecord>(record, init);
  return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
}

}  // namespace screen_test
