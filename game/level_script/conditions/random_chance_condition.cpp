// Random-chance condition (class 14): each evaluation answers the state it had, then draws from
// the game's integer stream; the draw passes when its remainder modulo 100 is below the record's
// percentage. The draw is taken unsigned, as every other remainder of the game's draws is: a
// percentage of 0 never passes and one of 100 always does (a signed remainder would let half the
// draws through at 0).
#include "game/level_script/conditions/script_condition_records.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

void condition14_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  if (const uint32_t body = resolve_handle(handle)) stream_read_u32(stream, body + offsetof(Condition14Body, chance_percent));
}

void condition14_evaluate(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const int32_t q = static_cast<int32_t>(random_int() % 100u);
  if (q < guest_ref<Condition14Body>(body).chance_percent) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
}
