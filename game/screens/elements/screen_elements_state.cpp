// The screen elements' host-side state, and what the guest window's release forgets of it.
#include "game/screens/elements/screen_elements_state.h"

#include "game/render_front_end/draw_records.h"
#include "game/screens/elements/screen_elements.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

// The elements' shared state lives in one object built on first use; the sprite accessors below
// return addresses inside a single block whose address it keeps.
ScreenElementsState& screen_elements_state() {
  static ScreenElementsState s;
  return s;
}

ElementClassRow& element_class_row(uint32_t slot) {
  static ElementClassRow rows[ELEMENT_SLOTS];
  return rows[slot];
}

namespace {
constexpr uint32_t SPRITES = static_cast<uint32_t>(ClassSprite::count);
uint32_t block() {
  ScreenElementsState& s = screen_elements_state();
  if (!s.class_sprites) {
    // Zeroed sprite records, then 8 bytes that panel_atlas3_refs points at; a failed allocation
    // leaves 0, so the next call tries again.
    s.class_sprites = crt_calloc(1, SPRITES * sizeof(SpriteRecord) + 8);
    if (!s.class_sprites) log_line("[ELEMENT] no memory for the element classes' sprites");
  }
  return s.class_sprites;
}
// Drops the block's address without freeing it, so the next block() allocates afresh; the class
// rows keep their contents.
void screen_elements_forget_guest_window() { screen_elements_state() = ScreenElementsState{}; }
FORGET_WITH_GUEST_WINDOW(screen_elements_forget_guest_window);
}  // namespace

uint32_t& active_text_display() { return screen_elements_state().active_text_display; }

// With 60-byte records, a sprite value of 2 and piece 1 give b + 180; 0 means no memory.
uint32_t class_sprite(ClassSprite s, uint32_t piece) {
  const uint32_t b = block();
  return b ? b + (static_cast<uint32_t>(s) + piece) * static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}

uint32_t panel_atlas3_refs() {
  const uint32_t b = block();
  return b ? b + SPRITES * static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}
