// A weapon's shot heard: the weapon world over the sound layer on the emulated audio processor
// (its registers trapped, so the sound library's stores take the guest's road). The class load
// makes the firing sound set from the class's sound package; a shot picks a voice of it, the
// frame's 3-D sound pass starts it on a DirectSound buffer whose processor voice is on the
// processor's list, and the frames the processor renders carry the shot.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/game_shell/sound_layer.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace {

using namespace weapon_test;

using WeaponSound = WeaponSoundTest;

TEST_F(WeaponSound, AShotStartsAProcessorVoiceThatIsHeard) {
  put_weapon_sound(KIND_A_SLOT);
  const uint32_t gun = weapon(KIND_A_SLOT);
  ASSERT_NE(gun, 0u);
  EXPECT_EQ(playing_voices(), 0);
  EXPECT_EQ(listed_voices(), 0);
  const std::vector<int16_t> before = run_frames(4);
  for (int16_t v : before) ASSERT_EQ(v, 0) << "silence before the shot";

  fire(gun);
  for (int i = 0; i < 3; ++i) tick(33);  // the burst's shots leave on the update steps
  update_3d_sound();                     // the gameplay frame's 3-D sound pass
  EXPECT_GT(playing_voices(), 0) << "the shot's voice plays";
  EXPECT_GT(listed_voices(), 0) << "on the processor's voice list";
  const std::vector<int16_t> after = run_frames(16);
  int loud = 0;
  for (size_t i = before.size(); i < after.size(); ++i) loud += std::abs(after[i]) > 0;
  EXPECT_GT(loud, 0) << "the processor's output carries the shot";
}

// The particle gun's shot plays a voice of its class's firing sound set at the muzzle.
TEST_F(WeaponSound, TheParticleGunsShotIsHeard) {
  constexpr uint32_t GUN_SLOT = 33;
  put_weapon_sound(GUN_SLOT);
  const uint32_t gun = weapon(GUN_SLOT);
  ASSERT_NE(gun, 0u);
  ASSERT_EQ(request(gun, 5), 1);
  update_3d_sound();
  EXPECT_EQ(playing_voices(), 1) << "one voice of the gun's own set";
}

}  // namespace
