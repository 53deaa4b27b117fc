// Front-end display objects and their entities
// The six named display objects of the front end's 3-D backdrop, each holding an entity of the
// players' family: one of them active, the mode and the variant of the entities standing on them,
// table-driven requests forwarded to those entities, and the children of two named backdrop
// objects hidden or shown. The objects are found by name on every use.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/level_script/level_script.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/weapon_classes/weapon_classes.h"

namespace {

constexpr uint32_t VARIANTS = 3;
// The players' entities keep their weapon mount set's handle at this offset of their body (past
// the common entity head).
constexpr uint32_t WEAPON_MOUNT_OFFSET = 0x2A4;

uint32_t display_object(uint32_t i) {
  return i < DISPLAY_OBJECTS ? group11_find_by_name(DISPLAY_NAMES_ADDR + DISPLAY_NAME_SLOT_BYTES * i) : 0;
}
// The classes of the players' family that the showcase treats.
bool treated_class(uint32_t cls) { return cls == 0 || (cls >= 26 && cls <= 29); }
uint32_t display_entity(uint32_t i) {
  const uint32_t object = display_object(i);
  const uint32_t entity = object ? handle_field_d0(object) : 0;
  return entity && treated_class(handle_class(entity)) ? entity : 0;
}
uint32_t weapon_mount(uint32_t entity) {
  const uint32_t body = resolve_cached(entity);
  return body ? guest_read<uint32_t>(body + WEAPON_MOUNT_OFFSET) : 0;
}
uint32_t& active() { return guest_ref<uint32_t>(ACTIVE_DISPLAY_ADDR); }
uint32_t& variant() { return guest_ref<uint32_t>(DISPLAY_VARIANT_ADDR); }

}  // namespace

void screen0_mark_display(uint32_t index, uint32_t flag) {
  const uint32_t object = display_object(index);
  if (!object) return;
  group11_set_hidden(object, flag);
  group11_set_no_collide(object, flag);
  if (index == DISPLAY_OBJECTS - 1) return;
  const uint32_t entity = display_entity(index);
  if (!entity) return;
  // The selected entity's mount is drawn, the others' hidden.
  if (const uint32_t mount = weapon_mount(entity)) weapon_mount_set_visible(mount, flag);
}

void screen0_select_display(uint32_t index, int32_t code) {
  if (index >= DISPLAY_OBJECTS) return;
  if (active() < DISPLAY_OBJECTS) {
    screen0_mark_display(active(), 0);
    screen0_apply_mode_code(code);
  }
  active() = index;
  screen0_mark_display(index, 1);
}

void screen0_apply_mode_code(int32_t code) {
  switch (code) {
    case -1: screen0_set_entity_modes(0); break;
    case 35: screen0_set_entity_modes(1); break;
    case -4: screen0_set_entity_modes(2); break;
    default: break;
  }
}

void screen0_set_entity_modes(uint32_t mode) {
  for (uint32_t i = 0; i < DISPLAY_ENTITIES; ++i) {
    const uint32_t entity = display_entity(i);
    if (!entity) continue;
    family_a_set_mode(entity, mode);
    family_a_reset_attachments(entity, 0);
    // The new mount stays hidden until its entity is selected.
    if (const uint32_t mount = weapon_mount(entity)) weapon_mount_set_visible(mount, 0);
  }
}

void screen0_set_display_variant(int32_t v) {
  if (v == -1) {
    v = static_cast<int32_t>(variant()) + 1;
    if (v >= static_cast<int32_t>(VARIANTS)) v = 0;
  }
  variant() = static_cast<uint32_t>(v);
  for (uint32_t i = 0; i < DISPLAY_ENTITIES; ++i) {
    const uint32_t entity = display_entity(i);
    if (!entity) continue;
    family_a_set_model_value(entity, static_cast<uint32_t>(v));
    family_a_reset_attachments(entity, static_cast<uint32_t>(v));
  }
}

void class0_entity_dispatch(uint32_t argument) {
  for (uint32_t i = 0; i < DISPLAY_ENTITIES; ++i)
    if (const uint32_t entity = display_entity(i)) family_a_table_dispatch(entity, argument);
}

uint32_t entity_class_of_handle(uint32_t handle, uint32_t argument) {
  const uint32_t cls = handle_class(handle);
  return treated_class(cls) ? family_a_table_dispatch(handle, argument) : cls;
}

uint32_t screen0_display_entity() {
  // With no display object active (an index above 5) no object is named: no entity.
  const uint32_t object = display_object(active());
  return object ? handle_field_d0(object) : 0;
}

void screen0_set_backdrop_hidden(uint32_t flag) {
  for (uint32_t name : {BACKDROP_NAME_A_ADDR, BACKDROP_NAME_B_ADDR})
    if (const uint32_t object = group11_find_by_name(name)) world_set_child_visibility(object, flag);
}
