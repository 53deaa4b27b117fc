// The channel the action message leaves on a model: the class's action animation played once over
// the others, as a partial timed channel blended in over 250 ms at priority 5.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "game/models/anim_channel.h"
#include "runtime/guest_cpu.h"

namespace families_test {

inline void expect_action_channel(uint32_t model, uint32_t animation) {
  const uint32_t ch = model_find_anim_channel(model, animation);
  ASSERT_NE(ch, 0u);
  const AnimChannel c = guest_read<AnimChannel>(ch);
  EXPECT_EQ(c.priority, 5u);
  EXPECT_EQ(c.blend_in, 250u);
  EXPECT_EQ(c.flags & (CHANNEL_PARTIAL | CHANNEL_TIMED | CHANNEL_LOOPING), CHANNEL_PARTIAL | CHANNEL_TIMED);
}

}  // namespace families_test
