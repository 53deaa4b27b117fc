// Screen element frame
// What every element class shares beyond the element base of the object framework (element_init,
// the selection answers, the visibility switch): the group's registry of 28 class slots, filled
// by the register routine of each class in slot order and emptied by their release routines at
// tear-down, and the request of an element's first state.
#include <cstring>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

// Class rows gathered at construction time become the group's live classes in one walk. Each
// ElementClassRegistration stores its row in a table indexed by slot; register_element_class_rows
// then calls the stored routines, which come back through register_element or register_element_at
// to register_class. release_element_class_rows walks the same table at the end. Classes with no
// states of their own pass their messages to element_message, which does the common work and calls
// their init, draw and destroy routines.
GUEST_SYNTHETIC_ROUTINE_ROWS(SCREEN_ELEMENTS_WORDS)

namespace {

constexpr uint32_t TEXTURE_RESOURCE_TYPE = 1;

ElementClassRow& row_at(uint32_t slot) { return element_class_row(slot); }

}  // namespace

// The range test comes first because the slot indexes the table in the lines after it. A rejected
// row is only logged, so a stored row has a register routine, while its release routine may be
// null.
ElementClassRegistration::ElementClassRegistration(const ElementClassRow& row) {
  if (row.slot >= ELEMENT_SLOTS || row.slot == ELEMENT_EMPTY_SLOT || !row.register_class) {
    log_line("[ELEMENT] ELEMENT_CLASS: slot %u is no element class slot, or has no register routine", row.slot);
    return;
  }
  if (row_at(row.slot).register_class)
    log_line("[ELEMENT] ELEMENT_CLASS: slot %u is registered twice; the later line is kept", row.slot);
  row_at(row.slot) = row;
}

void register_element_class_rows(uint32_t registry) {
  uint32_t missing = 0;
  for (uint32_t slot = 0; slot < ELEMENT_SLOTS; ++slot) {
    // The constructor refuses this slot, so without the skip it would be counted as missing on
    // each run.
    if (slot == ELEMENT_EMPTY_SLOT) continue;
    if (row_at(slot).register_class) row_at(slot).register_class(registry);
    else ++missing;
  }
  if (missing) log_line("[OBJ] group 12 (element): %u of its classes are not built yet; their slots stay empty", missing);
}

void release_element_class_rows() {
  for (uint32_t slot = 0; slot < ELEMENT_SLOTS; ++slot)
    if (row_at(slot).release) row_at(slot).release();
}

// Only records the wish: the current state is untouched here, and a second request made before the
// first is served replaces it. The flag is or-ed in so the other instance flags survive.
void element_request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}

// Takes the descriptor from the storage kept per group and slot. A class whose descriptor has an
// address of its own, such as the fading arrow, calls register_element_at directly.
void register_element(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t class_load, uint32_t class_unload,
                      uint32_t handler) {
  register_element_at(registry, slot, class_descriptor_storage(ELEMENT_GROUP, slot), body_size, class_load, class_unload,
                      handler);
}

void register_element_at(uint32_t registry, uint32_t slot, uint32_t descriptor, uint32_t body_size, uint32_t class_load,
                         uint32_t class_unload, uint32_t handler) {
  ClassTraits t;
  t.body_size = body_size;
  t.class_load = class_load;
  t.class_unload = class_unload;
  t.handler = handler;
  register_class(registry, slot, descriptor, t);
}

void register_plain_element(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t handler) {
  register_element(registry, slot, body_size, guest_addr::empty_routine, guest_addr::empty_routine, handler);
}

// Returns 1 for a message it handled and 0 otherwise. It answers in the default state only, so a
// class with further states needs its own handler.
uint32_t element_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t time,
                         const PlainElementRoutines& routines) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      element_init(handle, data, 0);
      // The body is looked up from the handle after element_init, and the class routine gets that
      // address, not the parameter. If the lookup gives 0, the class setup is skipped but the
      // message still counts as handled.
      if (const uint32_t b = resolve_cached(handle)) {
        routines.init(b, data, time);
        // Written after the class's init, so a timer value set there does not survive.
        guest_ref<InstanceHeader>(header).timer_ms = -1;
        if (routines.tick_word) guest_ref<InstanceHeader>(header).tick = routines.tick_word();
      }
      return 1;
    case MSG_ELEMENT_DRAW: routines.draw(body, time); return 1;
    case MSG_DESTROY:
      // The class's own clean-up runs first, while the element's view still exists.
      if (routines.destroy) routines.destroy(body);
      element_destroy_view(handle);
      return 1;
    default: return 0;
  }
}

// The rectangle and name are copied to the guest stack because the resource and sprite routines
// take guest addresses. A zero sprite or a failed allocation leaves everything as it was.
void cut_class_sprite(uint32_t sprite, const char* texture_name, const int32_t (&rect)[4]) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4), name = frame.alloc(32);
  if (!r || !name || !sprite) return;
  std::memcpy(g2h(r), rect, 16);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), texture_name, 31);
  const uint32_t texture = find_or_load_resource(TEXTURE_RESOURCE_TYPE, name);
  sprite_set_texture_rect(sprite, texture, r, 0, 0);
  // Gives back the reference from the load above; the sprite keeps its own.
  release_resource(texture);
}

uint32_t selection_highlight_flag() { return guest_read<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR); }

GROUP_CLASSES(ELEMENT_GROUP, &register_element_class_rows, &release_element_class_rows, nullptr, nullptr);
