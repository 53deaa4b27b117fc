// Mode selection: a link code from the controlled entity installs the mode routine that maps the
// pad onto it, enters the view mode it needs and prepares the node-mounted views.
#include <array>

#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "runtime/log.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(PLAYER_CAMERA_ROUTINE_WORDS)
GUEST_UNCALLED_ENTRY_ROWS(PLAYER_CAMERA_UNCALLED_ENTRIES)

namespace {
// The pairing of link codes 0..10 with the blocks. The game image keeps it as a jump table not
// read yet; this pairing follows what the code around it gives: every code an entity sends drives
// a block, so the one code that reaches nothing is 2, which no entity sends (the players' family
// sends 6 and 8 in its mode 2, where the command input latches its requests); the stepped mode's
// fall request filters on code 3 and the bound modes' on code 1.
constexpr std::array<LinkBlock, 11> LINK_BLOCKS = {
    LinkBlock::idle,   LinkBlock::basic_bound, LinkBlock::none,  LinkBlock::stepped,
    LinkBlock::hold_bound, LinkBlock::hold,    LinkBlock::combo, LinkBlock::aim,
    LinkBlock::basic,  LinkBlock::node_a,      LinkBlock::node_b,
};
// The four drive inputs and the three turn demands.
constexpr uint32_t ENTITY_INPUTS[] = {offsetof(EntityBase, drive_forward),    offsetof(EntityBase, drive_lateral),
                                      offsetof(EntityBase, drive_vertical),   offsetof(EntityBase, full_drive),
                                      offsetof(EntityBase, angular_demand.x), offsetof(EntityBase, angular_demand.y),
                                      offsetof(EntityBase, angular_demand.z)};
constexpr uint32_t VIEW_MODE_FOLLOW = 0, VIEW_MODE_AIM = 3, VIEW_MODE_NODE_A = 4, VIEW_MODE_NODE_B = 5;

// What each block leaves the player, for the log line of a change: the held blocks map no pad
// input onto the entity and read no START (an entity in its transition between states, or seen from
// one of its nodes), so a press made then does nothing.
const char* block_controls(LinkBlock block) {
  switch (block) {
    case LinkBlock::idle: return "held (the pad moves nothing, START does not pause)";
    case LinkBlock::node_a:
    case LinkBlock::node_b: return "held in a node view (the pad moves nothing, START does not pause)";
    case LinkBlock::none: return "unchanged (no block for the code)";
    default: return "the pad drives the entity";
  }
}

uint32_t entity_of(uint32_t camera) {
  const uint32_t handle = controller_at(camera).entity;
  return handle ? resolve_handle(handle) : 0;
}
void zero_inputs(uint32_t entity) {
  for (const uint32_t offset : ENTITY_INPUTS) guest_write<float>(entity + offset, 0.0f);
}
void install(uint32_t camera, uint32_t word) { controller_at(camera).mode_routine = word; }
void follow_mode(uint32_t camera, uint32_t word) {
  install(camera, word);
  camera_view_setup(controller_view(camera), VIEW_MODE_FOLLOW);
}
void node_mode(uint32_t camera, uint32_t view_mode) {
  install(camera, camera_mode_idle_routine_word());
  if (const uint32_t entity = entity_of(camera)) {
    zero_inputs(entity);
    camera_view_setup(controller_view(camera), view_mode);
    camera_node_view_prepare(camera);
  }
}
}  // namespace

LinkBlock camera_link_block(uint32_t code) { return code < LINK_BLOCKS.size() ? LINK_BLOCKS[code] : LinkBlock::none; }

void attach_camera_modes(uint32_t camera, uint32_t, uint32_t data) {
  const uint32_t code = guest_read<uint32_t>(data);
  const LinkBlock block = camera_link_block(code);
  if (code != controller_at(camera).mode_code)
    log_line("[CAMERA] player %u's controls: link code %u, %s", controller_pad_index(controller_at(camera).port), code,
             block_controls(block));
  switch (block) {
    case LinkBlock::idle:
      install(camera, camera_mode_idle_routine_word());
      if (const uint32_t entity = entity_of(camera)) zero_inputs(entity);
      break;
    case LinkBlock::basic_bound: follow_mode(camera, camera_mode_basic_bound_routine_word()); break;
    case LinkBlock::basic: follow_mode(camera, camera_mode_basic_routine_word()); break;
    case LinkBlock::hold_bound: follow_mode(camera, camera_mode_hold_bound_routine_word()); break;
    case LinkBlock::hold: follow_mode(camera, camera_mode_hold_routine_word()); break;
    case LinkBlock::stepped: follow_mode(camera, camera_mode_stepped_bound_routine_word()); break;
    case LinkBlock::combo: follow_mode(camera, camera_mode_combo_routine_word()); break;
    case LinkBlock::aim:
      install(camera, camera_mode_aim_routine_word());
      camera_view_setup(controller_view(camera), VIEW_MODE_AIM);
      camera_node_view_enter(camera);
      break;
    case LinkBlock::node_a: node_mode(camera, VIEW_MODE_NODE_A); break;
    case LinkBlock::node_b: node_mode(camera, VIEW_MODE_NODE_B); break;
    case LinkBlock::none: break;
  }
  controller_at(camera).mode_code = code;
}
