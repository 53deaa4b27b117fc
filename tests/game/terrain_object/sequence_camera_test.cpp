// A sequence's start and the first player's camera: a view in modes 3 to 5 is set back to its
// first mode (its pitch cleared with it); a view in another mode is left as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_routines.h"
#include "runtime/guest_abi.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/level_builder.h"

namespace {

constexpr uint32_t ENTITY_SLOT = 45;  // the entity class the test stands up in group 2

uint32_t answering_handler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

}  // namespace
GUEST_ROUTINE_SYNTHETIC(answering_handler, cdecl);

namespace {

using world_test::WorldTest;

class SequenceCamera : public WorldTest {};

TEST_F(SequenceCamera, ASequenceStartResetsThePlayersViewOfModesThreeToFive) {
  camera_test::add_class(ENTITY_GROUP, ENTITY_SLOT, sizeof(EntityBase), answering_handler_routine_word());
  camera_test::add_class(PLAYER_GROUP, 0, sizeof(CameraController), answering_handler_routine_word());
  const uint32_t e = create_object(ENTITY_GROUP, ENTITY_SLOT, 0, 0);
  const uint32_t player = create_object(PLAYER_GROUP, 0, 0, 0);
  ASSERT_NE(resolve_handle(e), 0u);
  ASSERT_NE(resolve_handle(player), 0u);
  // A class block of zeros: the view's first mode reads its values as zeros.
  std::memset(g2h(scratch_), 0, 512);
  guest_ref<EntityBase>(resolve_handle(e)).class_block = scratch_;
  player_object_handle(0) = player;
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  const uint32_t h = load_object(level::sequence_object({}, level::Sequence{}));
  ASSERT_NE(resolve_handle(h), 0u);
  for (const auto& [mode, after] : {std::pair{2u, 2u}, {3u, 0u}, {4u, 0u}, {5u, 0u}, {6u, 6u}}) {
    SCOPED_TRACE(mode);
    camera_test::set_player_view(player, e, view, mode, 12.0f);
    world17_start(h);
    const CameraController& now = guest_ref<CameraController>(resolve_handle(player));
    EXPECT_EQ(now.view.mode, after);
    EXPECT_EQ(now.view.pitch, after == mode ? 12.0f : 0.0f);
    world17_stop(h);
  }
}

}  // namespace
