// Variable action: sets one entry of the game variable table to given values, adds steps to it,
// or sets it to a random whole number; the index may count from the level's part of the table.
#include "game/game_shell/slot_table.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

#include <bit>

namespace {
VariableActionBody& action(uint32_t body) { return guest_ref<VariableActionBody>(body); }
}  // namespace

void action26_init_fields(uint32_t body) { action(body).level_part = 1; }

void action26_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  // Seven words for every version; the random switch (after the part word) from version 2 on.
  uint32_t w[8] = {};
  const uint32_t words = class_version >= 2 ? 8 : 7;
  for (uint32_t i = 0; i < words; ++i) stream_take_u32(stream, w[i]);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  VariableActionBody& a = action(body);
  a.var_index = static_cast<int32_t>(w[0]);
  a.int_value = static_cast<int32_t>(w[1]);
  a.float_value = std::bit_cast<float>(w[2]);
  a.int_step = static_cast<int32_t>(w[3]);
  a.float_step = std::bit_cast<float>(w[4]);
  a.set_mode = w[5];
  a.level_part = w[6];
  a.randomise = w[7];
}

void action26_execute(uint32_t handle, uint32_t body) {
  const VariableActionBody a = guest_read<VariableActionBody>(body);
  const int32_t n = a.level_part ? slot_table_high_index(a.var_index) : a.var_index;
  // The table leaves an index outside it alone; the action is done all the same.
  if (!a.set_mode) {
    slot_table_add(n, a.float_step, a.int_step);
  } else if (!a.randomise) {
    slot_table_set(n, std::bit_cast<uint32_t>(a.float_value), a.int_value);
  } else {
    const int32_t r = a.int_value > 0 ? static_cast<int32_t>(random_int() % static_cast<uint32_t>(a.int_value)) + 1 : 0;
    slot_table_set(n, std::bit_cast<uint32_t>(static_cast<float>(r)), r);
  }
  action_set_done(handle);
}

void action26_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const VariableActionBody& a = action(body);
  if (a.var_index == -1)
    action_describe_line(buffer, "%.64s", a.head.name);
  else
    action_describe_line(buffer, "%.64s: %s variable %d = %d, step %d", a.head.name, a.level_part ? "level" : "saved",
                         a.var_index, a.int_value, a.int_step);
}
