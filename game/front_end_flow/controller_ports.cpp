// Controller ports
// The last known connection of each of the four ports, compared every frame with the pad layer's
// device table; the queries screens use to pick a controller (how many are connected, the port of
// the n-th, the port that pressed a confirm button first); and the clearing of the player-control
// block that the camera controller and gameplay read.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/players.h"

namespace {

constexpr uint32_t PORTS = 4;

uint32_t& connection(uint32_t port) { return guest_ref<uint32_t>(PAD_CONNECTION_STATE_ADDR + 4 * port); }

}  // namespace

void init_pad_connections() {
  for (uint32_t k = 0; k < PORTS; ++k) connection(k) = pad_device_connected(k);
  clear_player_block();
}

void watch_pad_connections() {
  // A notice of each change (message 0xF00A) has no receiver in this program: the screens that
  // list it take it without effect, so none is sent.
  for (uint32_t k = 0; k < PORTS; ++k) {
    const uint32_t now = pad_device_connected(k);
    const uint32_t old = connection(k);
    if (now == old) continue;
    connection(k) = old ? 0 : 1;
  }
}

uint32_t count_connected_pads() {
  uint32_t n = 0;
  for (uint32_t k = 0; k < PORTS; ++k)
    if (pad_device_connected(k) == 1) ++n;
  return n;
}

int32_t nth_connected_pad(int32_t n) {
  if (n >= static_cast<int32_t>(PORTS)) return -1;
  for (uint32_t k = 0; k < PORTS; ++k) {
    if (!pad_device_connected(k)) continue;
    if (--n <= 0) return static_cast<int32_t>(k);
  }
  return -1;
}

uint32_t any_pad_button_event(uint32_t port_out) {
  for (uint32_t k = 0; k < PORTS; ++k) {
    const PadRecord& r = pad_record_ref(k);
    if (r.pressed[PAD_A] || r.pressed[PAD_START]) {
      guest_write<uint32_t>(port_out, k);
      return 1;
    }
  }
  return 0;
}

namespace {
void set_player_block(uint32_t value) {
  for (uint32_t i = 0; i < PLAYER_CONTROL_WORDS; ++i) guest_write<uint32_t>(PLAYER_CONTROL_BLOCK_ADDR + 4 * i, value);
}
}  // namespace

void clear_player_block() { set_player_block(0); }
void fill_player_block() { set_player_block(1); }

uint32_t player_control_block() { return PLAYER_CONTROL_BLOCK_ADDR; }

int32_t player_port(uint32_t player) { return player < 2 ? player_port_word(player) : -1; }

void set_player_port(uint32_t player, int32_t port) {
  if (player < 2) player_port_word(player) = port;
}

uint32_t& player_joined(uint32_t player) { return guest_ref<uint32_t>(PLAYER_JOINED_ADDR + 4 * (player & 1)); }
