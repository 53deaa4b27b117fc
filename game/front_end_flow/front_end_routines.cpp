// Front-end routines: pad sequence, code names, new game, lost controller
// The hidden seven-input sequence entered while two analog inputs are held, the twelve code names
// that change the game flag word, the reset to a new game, and the modal prompt that names the
// player and the port of a joined player's missing controller.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_text.h"

namespace {

constexpr uint32_t SEQUENCE_LENGTH = 7;
constexpr uint32_t SEQUENCE_ORDER[SEQUENCE_LENGTH] = {6, 1, 4, 0, 5, 3, 2};
// The stream's first read is waited for at most this long (read_timer seconds): a read that never
// completes must not hold the front end for ever.
constexpr double STREAM_WAIT_SECONDS = 5.0;

struct CodeName {
  uint32_t name;
  uint32_t set_first, set_second;  // bits set in this order (0: none); clear_all clears the word
  bool clear_all;
  uint32_t message;
};
constexpr CodeName CODE_NAMES[CODE_NAME_COUNT] = {
    {0x0018FDF0, 0x2, 0, false, 0x796},    {0x0018FDE4, 0x4, 0x2000, false, 0x78E},
    {0x0018FDD8, 0x1, 0, false, 0x78F},    {0x0018FDCC, 0x8, 0, false, 0x790},
    {0x0018FDC0, 0x10, 0, false, 0x791},   {0x0018FDB8, 0x8, 0x10, false, 0x792},
    {0x0018FDAC, 0x80, 0, false, 0x793},   {0x0018FDA0, 0x400, 0, false, 0x794},
    {0x0018FD98, 0x800, 0, false, 0x795},  {0x0018FD8C, 0x100, 0, false, 0x797},
    {0x0018FD80, 0x4000, 0, false, 0x7B6}, {0x0018FD78, 0, 0, true, 0x798}};
constexpr uint32_t CODE_NAME_STREAM_NAMES[CODE_NAME_STREAMS] = {0x0018FCB8, 0x0018FCF8, 0x0018FD38};

// The pad fields of the sequence (offsets in a PadRecord).
bool any_pad(bool (*test)(const PadRecord&)) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k)
    if (test(pad_record_ref(k))) return true;
  return false;
}
double k_value() { return K_FLOAT_ZERO(); }
// Comparisons of single-precision values as doubles: a NaN fails < and >, and passes !=.
bool below(float v) { return static_cast<double>(v) < k_value(); }
bool above(float v) { return static_cast<double>(v) > k_value(); }
bool differs(float v) { return !(static_cast<double>(v) == k_value()); }

uint32_t& progress_word() { return guest_ref<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR); }

}  // namespace

uint32_t screen0_pad_sequence_step() {
  using T = bool (*)(const PadRecord&);
  static constexpr T kInputs[SEQUENCE_LENGTH] = {
      [](const PadRecord& r) { return r.pressed[PAD_DPAD_LEFT] || (r.pressed[PAD_LEFT_X] && below(r.value[PAD_LEFT_X])); },
      [](const PadRecord& r) { return r.pressed[PAD_DPAD_RIGHT] || (r.pressed[PAD_LEFT_X] && above(r.value[PAD_LEFT_X])); },
      [](const PadRecord& r) { return r.pressed[PAD_DPAD_UP] || (r.pressed[PAD_LEFT_Y] && above(r.value[PAD_LEFT_Y])); },
      [](const PadRecord& r) { return r.pressed[PAD_DPAD_DOWN] || (r.pressed[PAD_LEFT_Y] && below(r.value[PAD_LEFT_Y])); },
      [](const PadRecord& r) { return r.pressed[PAD_A] != 0; },
      [](const PadRecord& r) { return r.pressed[PAD_B] != 0; },
      [](const PadRecord& r) { return r.pressed[PAD_START] != 0; }};
  bool inputs[SEQUENCE_LENGTH];
  for (uint32_t i = 0; i < SEQUENCE_LENGTH; ++i) inputs[i] = any_pad(kInputs[i]);
  const float a = any_pad([](const PadRecord& r) { return differs(r.value[PAD_LEFT_TRIGGER]); }) ? 1.0f : 0.0f;
  const float b = any_pad([](const PadRecord& r) { return differs(r.value[PAD_RIGHT_TRIGGER]); }) ? 1.0f : 0.0f;
  if (!differs(a) || !differs(b)) {
    progress_word() = 0;
    return 0;
  }
  uint32_t n = 0, which = 0;
  for (uint32_t i = 0; i < SEQUENCE_LENGTH; ++i)
    if (inputs[i]) {
      ++n;
      which = i;
    }
  if (n == 0) return 0;
  const uint32_t step = progress_word();
  if (n > 1 || step >= SEQUENCE_LENGTH || SEQUENCE_ORDER[step] != which) {
    progress_word() = 0;
    return 0;
  }
  if (step + 1 == SEQUENCE_LENGTH) {
    progress_word() = 0;
    return 1;
  }
  progress_word() = step + 1;
  return 0;
}

void screen0_check_code_name(uint32_t, uint32_t, uint32_t text) {
  guest_write<uint32_t>(CODE_NAME_MESSAGE_ADDR, 0);
  const CodeName* match = nullptr;
  for (const CodeName& c : CODE_NAMES)
    if (str_compare_nocase(text, c.name) == 0) {
      match = &c;
      break;
    }
  if (!match) return;
  if (match->clear_all) {
    game_flags_clear();
  } else {
    game_flags_set(match->set_first);
    if (match->set_second) game_flags_set(match->set_second);
  }
  guest_write<uint32_t>(CODE_NAME_MESSAGE_ADDR, match->message);
  guarded_sound_op_a(CODE_NAME_STREAM_NAMES[random_int_b() % CODE_NAME_STREAMS]);
  const double started = read_timer();
  while (!guarded_sound_op_b()) {
    if (read_timer() - started > STREAM_WAIT_SECONDS) {
      log_line("[FRONT] the code name's sound stream did not start within %.0f s; it is not waited for",
               STREAM_WAIT_SECONDS);
      break;
    }
  }
  guarded_sound_op_c();
  run_message_box(0, ui_text(guest_read<uint32_t>(CODE_NAME_MESSAGE_ADDR)), 0, 0, 0, -1);
}

void screen0_new_game_reset() {
  progress_reset();
  catalogue_reset_progress();
  slot_table_clear();
  sync_settings_objects(1);
  set_current_catalogue_index(0);
  set_progress_name(DEFAULT_PROGRESS_NAME_ADDR);
  manager13k_reset_tables();
}

void controller_lost_prompt() {
  uint32_t player = 0;
  int32_t port = -1;
  for (uint32_t p = 0; p < 2 && !player; ++p) {
    const int32_t q = player_port(p);
    if (player_joined(p) && !pad_device_connected(static_cast<uint32_t>(q))) {
      player = p + 1;
      port = q;
    }
  }
  if (!player) return;
  GuestStackFrame frame;
  const uint32_t args = frame.alloc(8);
  if (!args) return;
  guest_write<uint32_t>(args, player);
  guest_write<int32_t>(args + 4, port + 1);
  guest_write<uint8_t>(FRONT_END_TEXT_BUFFER_ADDR, 0);
  if (const uint32_t format = ui_text(CONTROLLER_LOST_PROMPT_TEXT))
    crt_format_bounded(FRONT_END_TEXT_BUFFER_ADDR, FRONT_END_TEXT_BUFFER_BYTES, format, args);
  run_message_box(0, FRONT_END_TEXT_BUFFER_ADDR, 3, 0, 1, port);
}
