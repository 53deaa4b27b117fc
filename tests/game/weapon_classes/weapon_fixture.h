// The world of the weapon classes' tests: the entity world with the particle-system and sound-set
// types, group 3 registered from its class rows, recording effect classes in the slots the
// weapons spawn, and an owner entity whose model ("gun") has a root node 0 and two muzzle nodes
// (1 at +x, 2 at -x) ten units up from the owner's own position.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/effect_kinds/effect_records.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"
#include "tests/audio/apu_fixture.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace weapon_test {

constexpr uint32_t KIND_A_SLOT = 15;
constexpr Vec3 OWNER_AT = {0.0f, 0.0f, 0.0f};
constexpr Vec3 NODE_1_AT = {1.0f, 10.0f, 0.0f};
constexpr Vec3 NODE_2_AT = {-1.0f, 10.0f, 0.0f};

class WeaponTest : public entity_test::EntityTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A weapon of `cls` owned by the owner entity, on its model, muzzle node 1, no flash, drawing
  // from the owner's primary supply.
  uint32_t weapon(uint32_t cls = KIND_A_SLOT, int32_t flash_node = -1, uint32_t owner = 0);
  WeaponABody& a_body(uint32_t weapon) { return guest_ref<WeaponABody>(resolve_handle(weapon)); }
  WeaponATuning& a_tuning(uint32_t cls = KIND_A_SLOT) { return guest_ref<WeaponATuning>(weapon_tuning(cls)); }
  float& energy() { return body(owner_).primary_supply; }
  // fire_weapon with one shot, the free-fire word, a cost factor and a target list of `targets`
  // copies of the owner's linked target (or of the owner itself).
  void fire(uint32_t weapon, int32_t targets = 1, uint32_t free_fire = 1, float cost_factor = 1.0f);
  // Message 1000 with a request of its own at message time `now`; the request's result.
  struct Request {
    int32_t shots = 1, targets = 1;
    float cost_factor = 1.0f;
    uint32_t free_fire = 1;
    Vec3 velocity{}, second{};
    float factor = 1.0f;
    uint32_t target = 0;  // the first target of the list (left as the frame holds it when 0)
  };
  int32_t request(uint32_t weapon, uint32_t now, int32_t shots = 1, int32_t targets = 1, float cost_factor = 1.0f,
                  uint32_t free_fire = 1) {
    return request(weapon, now, Request{shots, targets, cost_factor, free_fire});
  }
  int32_t request(uint32_t weapon, uint32_t now, const Request& q);
  // Links the owner to `target` (its current link, which linked_object_lookup answers).
  void link_to(uint32_t target);
  // A particle weapon's particle system (its resource handle) and the particles it has in flight.
  ParticleSystem& particle_system(uint32_t system);
  std::vector<Particle> live_particles(uint32_t system);
  // The model definitions of the mount sets (slots 12 and 13): "mount_owner", with a root one unit
  // up and, one unit apart, the owner nodes of both classes ("mountSS_atII": slot 13's at (i + 1,
  // 2, 0), slot 12's at (0, 3, i + 1)) and slot 12's four launch nodes at (0, -1, k); and every
  // piece, with a root, twelve piece nodes along z and the two effect nodes (13 and 14). With
  // `staggered`, piece p has p spare nodes after its root, so that its piece node j is node p + j + 1
  // and a node looked up on the wrong piece shows.
  void mount_models(bool staggered = false);
  // The effects spawned in class `cls` since the test began (or the last clear).
  std::vector<entity_test::SpawnedEffect> spawned(uint32_t cls) const;

  uint32_t owner_ = 0;
  uint32_t gun_ = 0;  // the owner's model
};

// While it lives, no object of the named classes of `group` can be made: each class's pool is
// held full and fixed. The descriptors are put back as they were when it goes.
class RefusedClasses {
 public:
  RefusedClasses(uint32_t group, std::initializer_list<uint32_t> classes) {
    for (const uint32_t cls : classes) {
      const uint32_t at = class_descriptor_of(group, cls);
      if (!at) continue;
      ClassDescriptor& d = guest_ref<ClassDescriptor>(at);
      kept_.push_back({at, d});
      d.capacity = d.used_slots;
      d.pool_limit = d.used_slots;
      d.free_head = -1;
    }
  }
  ~RefusedClasses() {
    for (const Kept& k : kept_) guest_ref<ClassDescriptor>(k.at) = k.descriptor;
  }
  RefusedClasses(const RefusedClasses&) = delete;
  RefusedClasses& operator=(const RefusedClasses&) = delete;

 private:
  struct Kept {
    uint32_t at;
    ClassDescriptor descriptor;
  };
  std::vector<Kept> kept_;
};

// The weapon world over the sound layer on the emulated audio processor (its registers trapped,
// so the sound library's stores take the guest's road): weapons' shots are heard.
class WeaponSoundTest : public WeaponTest, public ApuRig {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the sound package of weapon class `slot`'s firing sound (mono: played where the shot
  // leaves); call before the class is first acquired.
  void put_weapon_sound(uint32_t slot);
  // Voices of the processor's three lists that are not empty.
  int listed_voices();
  // The sound layer's voices whose buffer plays.
  int playing_voices();
};

}  // namespace weapon_test
