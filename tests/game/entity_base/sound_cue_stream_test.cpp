// The sound cue over the real sound layer: the entry the cue picks is the stream file opened.
#include <cstdio>
#include <string>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/sound_cue.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/entity_base.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/resource_stand_ins.h"

namespace {

using SoundCueStream = ShellSoundTest;

// A table of four entries whose files differ in size; only the third has plays left, so the cue
// opens its file (the size past the ring shows which one) and counts the play on that entry.
TEST_F(SoundCueStream, TheChosenEntrysFileIsTheStreamOpened) {
  constexpr uint32_t RING = 73728;
  const uint32_t table = crt_calloc(5, sizeof(SoundCueEntry));
  for (uint32_t i = 0; i < 4; ++i) {
    SoundCueEntry& e = guest_ref<SoundCueEntry>(table + i * sizeof(SoundCueEntry));
    std::snprintf(e.name, sizeof e.name, "CUE%u.WAV", i);
    e.occasions = 1, e.limit = i == 2 ? 5 : 0, e.chance = 100;
    res_test::put_file(std::string("D:/media/streams/") + e.name, std::vector<uint8_t>(RING + 100 * (i + 1), 7));
  }
  const uint32_t entity = crt_calloc(1, sizeof(EntityBase));
  guest_ref<EntityBase>(entity).speech_table = table;
  guest_write<int32_t>(SOUND_CUE_STATE_ADDR, SOUND_CUE_IDLE);
  sound_cue_set_enabled(1);
  const uint32_t weapon = 3u << 18 | 0x00800000u;  // a group that counts as alive without a record
  sound_cue_trigger_random(weapon, entity, 1);
  ASSERT_EQ(guest_read<int32_t>(SOUND_CUE_STATE_ADDR), SOUND_CUE_REQUESTED);
  EXPECT_EQ(guest_ref<SoundCueEntry>(table + 2 * sizeof(SoundCueEntry)).count, 1u);
  EXPECT_NE(sound_layer_state().stream.file, INVALID_FILE);
  EXPECT_EQ(sound_layer_state().stream.remaining, 300);
  sound_cue_stop();
  EXPECT_EQ(guest_read<int32_t>(SOUND_CUE_STATE_ADDR), SOUND_CUE_IDLE);
}

}  // namespace
