// Fixture of the effect-kind tests: the resource system with the scene started, the package,
// material, effect and bps types registered, the math library's constants planted (the random
// streams reset), and helpers that load effects and particle systems from package records, walk
// their live points and step them on the timed-update list.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_records.h"
#include "game/game_shell/game_shell_constants.h"
#include "tests/game/resources/resource_fixture.h"
#include "tools/package_writer.h"

namespace effect_test {

class EffectTest : public res_test::ResourceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads a package whose members are written by the functions, one each; their handles (0 for a
  // refused member). The package keeps one reference to each until release_package.
  std::vector<uint32_t> load(const std::vector<std::function<void(PackageWriter&)>>& members);
  void release_package();
  // One effect (type 11) or particle system (type 30) from a record with the given data, its
  // material record absent.
  uint32_t effect(const EmitterData& d, uint32_t version = 7);
  uint32_t bps(const EmitterData& d);
  static void effect_record(PackageWriter& w, const EmitterData& d, uint32_t version);
  static void bps_record(PackageWriter& w, const EmitterData& d);
  EffectInstance& fx(uint32_t h) { return guest_ref<EffectInstance>(effect_of(h)); }
  ParticleSystem& ps(uint32_t h) { return guest_ref<ParticleSystem>(bps_of(h)); }
  // The live points of an effect and particles of a system, newest first.
  std::vector<EffectPoint> points(uint32_t h);
  std::vector<Particle> particles(uint32_t h);
  // A material (type 2) with the sort key.
  uint32_t material(uint32_t sort_key);
  void set_clock(uint32_t ms) { guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, ms); }
  uint32_t clock() const { return guest_read<uint32_t>(GAME_CLOCK_MS_ADDR); }
  // One update step: the clock advances by 33 and the timed-update list runs.
  void step();
  bool listed(uint32_t h) const;
  uint32_t vec(const Vec3& v);
  uint32_t package_ = 0;
};

}  // namespace effect_test
