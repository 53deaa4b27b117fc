// The player (camera controller) object loaded from level data with each guest allocation of its
// load (heap blocks and stack frames) refused in turn: the load gives no object or a live one, and
// stores nothing at guest page 0.
#include <gtest/gtest.h>

#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/world_objects/world_fixture.h"

namespace {

class RefusedPlayerLoads : public world_test::WorldTest {};

// Cases: the record of each class version (the start item and spawn class from 1, the second
// record word from 2, the start value from 3), on two ports; the object's set-up reads the level's
// box and margin into stack frames.
TEST_F(RefusedPlayerLoads, APlayerObjectLoadGivesNoObjectOrALiveOneWhicheverAllocationIsRefused) {
  const level::PlayerObject cases[] = {
      {.port = 0, .class_version = 0},
      {.port = 1, .block_fill = 0x5A, .record_word = 7, .class_version = 1, .start_item = 2},
      {.port = 0, .class_version = 2, .record_word_2 = 9},
      {.port = 1, .class_version = 3, .start_value = 0.75f},
  };
  for (const level::PlayerObject& c : cases) {
    SCOPED_TRACE(c.class_version);
    const level::Entry entry = level::player_object(c);
    const refused_loads::Tally t = refused_loads::each_allocation_refused(
        {.run = [&](uint32_t) { return world_test::load_object_entry(entry); },
         .live = [](uint32_t h) { return resolve_handle(h) != 0 && handle_group(h) == PLAYER_GROUP; },
         .clear =
             [this](uint32_t, uint32_t h) {
               if (h) destroy_now(h);
             }});
    EXPECT_GT(t.allocations, 3u);
    EXPECT_GT(t.empty, 0u);
  }
}

}  // namespace
