/*
 * Stands up a small world in which one owner entity carries a model with two muzzles, then makes
 * weapons on it, fires them and reads back what they did. Set-up runs from memory and resource
 * types through classes to the owner and its model, and the firing helpers rely on those last two.
 * A shot goes out as a direct call or as a message whose record also carries the answer back, and
 * its effects are read from the owner's supply, the particle list or the recorded effects. The
 * sound variant puts an audio processor and sound layer on top and takes them down before the
 * world beneath.
 */
#include "tests/game/weapon_classes/weapon_fixture.h"

#include <cstdio>
#include <string>

#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_record.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace weapon_test {
namespace {

// Both formats and arguments must agree on two unsigned numbers; text beyond 39 characters would
// be cut.
std::string name(const char* format, uint32_t a, uint32_t b) {
  char s[40];
  std::snprintf(s, sizeof s, format, a, b);
  return s;
}

// Pairs names with pose nodes by index, so names must be in the order the nodes were defined and
// no longer than that list. Each name is cut to its field and stays terminated.
void named(uint32_t definition, const std::vector<std::string>& names) {
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(definition));
  for (size_t i = 0; i < names.size(); ++i) {
    PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i * sizeof(PoseNode)));
    std::snprintf(n.pose_name, sizeof n.pose_name, "%s", names[i].c_str());
  }
}

}  // namespace

void WeaponTest::SetUp() {
  EntityTest::SetUp();
  // An entity class of a level names its supplies' regeneration rates; the test class's rates are
  // 0, so an owner's energy changes only by what its weapons spend.
  const uint32_t rates = crt_calloc(2, 4);
  guest_ref<EntityClassBlock>(block_).primary_supply_regen = rates;
  guest_ref<EntityClassBlock>(block_).secondary_supply_regen = rates + 4;
  register_bps_type();
  register_sound_set_type();
  for (uint32_t cls : {1u, 39u, 40u, 41u, 43u, 44u, 46u, 50u, 52u, 53u, 54u, 56u, 64u}) add_effect_class(cls);
  register_group3_classes();
  // Spawned after the classes are in place: a test that installs entity classes later finds the
  // pools emptied and has to spawn its owner again.
  owner_ = spawn({OWNER_AT});
  // The muzzles are placed relative to the root, so 10 up and then 1 sideways gives (1, 10, 0) and
  // (-1, 10, 0) with the owner at the origin, matching NODE_1_AT and NODE_2_AT.
  models_.definition("gun", {{-1, model_test::translation(0, 10, 0)},
                             {0, model_test::translation(1, 0, 0)},
                             {0, model_test::translation(-1, 0, 0)}});
  gun_ = models_.model("gun");
  scene_instance_set_transform(gun_, head(gun_).rotation, OWNER_AT);
  body(owner_).model = gun_;
  energy() = 100.0f;
}

void WeaponTest::TearDown() { EntityTest::TearDown(); }

uint32_t WeaponTest::weapon(uint32_t cls, int32_t flash_node, uint32_t owner) {
  if (!owner) owner = owner_;
  // The model is the fixture's gun even when another owner is passed.
  const uint32_t w = spawn_group3_object(cls, owner, gun_, 1, flash_node,
                                         guest_field(resolve_handle(owner), &EntityBase::primary_supply));
  // A refused creation leaves nothing to resolve, so the layout step is skipped and the handle is
  // returned as it came.
  if (const uint32_t b = resolve_handle(w); b && weapon_row(cls)->kind == WeaponKind::A) weapon_a_default_layout(b);
  return w;
}

void WeaponTest::fire(uint32_t weapon, int32_t targets, uint32_t free_fire, float cost_factor) {
  GuestStackFrame f;
  // Room for eight handles, each filled with the owner's own; the count is passed on as given, and
  // 0 leaves the list unwritten.
  const uint32_t list = f.alloc(32);
  for (int32_t i = 0; i < targets && i < 8; ++i) guest_write<uint32_t>(list + 4 * i, owner_);
  weapon_fire_request(weapon, 1, free_fire, cost_factor, 1.0f, targets, list, 0, 0, fbits(1.0f));
}

int32_t WeaponTest::request(uint32_t weapon, uint32_t now, const Request& in) {
  GuestStackFrame f;
  const uint32_t r = f.alloc(sizeof(FireRequestRecord));
  FireRequestRecord& q = guest_ref<FireRequestRecord>(r);
  q.mode = in.free_fire;
  q.quantity = in.shots;
  q.count = in.targets;
  // The velocity travels in the position field and the second vector in the direction field. With
  // the particle gun at speed 40, {2, -1, 3} gives a particle moving at (2, -1, 43).
  q.position[0] = in.velocity.x, q.position[1] = in.velocity.y, q.position[2] = in.velocity.z;
  q.direction[0] = in.second.x, q.direction[1] = in.second.y, q.direction[2] = in.second.z;
  q.extra = fbits(1.0f);
  q.factor_b = in.factor;
  // This factor scales the cost: 3 shots x 1.5 x a cost of 2 takes 9 from the supply, 100 to 91.
  q.factor_a = in.cost_factor;
  if (in.target) q.list[0] = in.target;
  // Set before sending, because pacing is judged by this clock: a gun with interval 300 that fired
  // at 5 refuses at 305 and fires at 306.
  message_clock_ms() = now;
  send_message(MSG_LINK, 0, weapon, r, sizeof(FireRequestRecord));
  // The answer is read from the record, not from send_message's result, and must be taken while
  // the stack frame still holds it.
  return static_cast<int32_t>(guest_read<FireRequestRecord>(r).reply);
}

void WeaponTest::link_to(uint32_t target) {
  EntityLinkRecord& l = body(owner_).link;
  l.active = 1;
  l.count = 1;
  l.current = target;
}

ParticleSystem& WeaponTest::particle_system(uint32_t system) { return guest_ref<ParticleSystem>(bps_of(system)); }

std::vector<Particle> WeaponTest::live_particles(uint32_t system) {
  std::vector<Particle> out;
  // The system points at a head record that is not itself a live particle, so the walk starts at
  // its next; a next of 0 ends it, and an idle system gives an empty vector. Particles are copied,
  // so later updates don't change the result.
  for (uint32_t p = guest_read<Particle>(particle_system(system).particles).next; p; p = guest_read<Particle>(p).next)
    out.push_back(guest_read<Particle>(p));
  return out;
}

void WeaponTest::mount_models(bool staggered) {
  // Nodes and names must grow in step. The order gives root 0, slot 13's nodes 1 to 15, slot 12's
  // 16 to 20 and its launch nodes 21 to 24.
  std::vector<model_test::NodeShape> nodes{{-1, model_test::translation(0, 1, 0)}};
  std::vector<std::string> names{"root"};
  for (uint32_t i = 0; i < 15; ++i) {
    nodes.push_back({0, model_test::translation(static_cast<float>(i + 1), 2, 0)});
    names.push_back(name("mount%02u_at%02u", 13, i));
  }
  for (uint32_t i = 0; i < 5; ++i) {
    nodes.push_back({0, model_test::translation(0, 3, static_cast<float>(i + 1))});
    names.push_back(name("mount%02u_at%02u", 12, i));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    nodes.push_back({0, model_test::translation(0, -1, static_cast<float>(i))});
    names.push_back(name("mount%02u_launch%02u", 12, i));
  }
  named(models_.definition("mount_owner", nodes), names);
  for (uint32_t slot : {12u, 13u})
    for (uint32_t p = 0; p < 15; ++p) {
      std::vector<model_test::NodeShape> pn{{-1, model_test::identity4()}};
      std::vector<std::string> nn{"root"};
      // Piece 3, staggered, has spares at 1 to 3, piece nodes at 4 to 15 and effect nodes at 16
      // and 17; unstaggered, every piece has them at 1 to 12, 13 and 14.
      for (uint32_t k = 0; staggered && k < p; ++k) {
        pn.push_back({0, model_test::identity4()});
        nn.push_back(name("spare%02u_%02u", p, k));
      }
      for (uint32_t j = 0; j < 12; ++j) {
        pn.push_back({0, model_test::translation(0, 0, static_cast<float>(j))});
        nn.push_back(name("mount%02u_node%02u", slot, j));
      }
      for (uint32_t e = 0; e < 2; ++e) {
        pn.push_back({0, model_test::identity4()});
        nn.push_back(name("mount%02u_effect%02u", slot, e));
      }
      named(models_.definition(name("mount%02u_piece%02u", slot, p), pn), nn);
    }
}

std::vector<entity_test::SpawnedEffect> WeaponTest::spawned(uint32_t cls) const {
  std::vector<entity_test::SpawnedEffect> out;
  for (const auto& s : entity_test::g_spawned)
    if (s.cls == cls) out.push_back(s);
  return out;
}

void WeaponSoundTest::SetUp() {
  WeaponTest::SetUp();
  start(threadless());
  // Trapping comes before the sound layer starts, so that its first register stores are caught
  // too.
  trap_registers();
  res_test::install_resource_type_extras();
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
  sound_layer_init();
  // A fatal failure here keeps the test body from running, though TearDown still runs.
  ASSERT_NE(sound_layer_state().device, 0u);
}

void WeaponSoundTest::TearDown() {
  // The layer shuts down while the registers are still trapped and the processor is still up.
  sound_layer_shutdown();
  untrap_registers();
  stop();
  WeaponTest::TearDown();
}

void WeaponSoundTest::put_weapon_sound(uint32_t slot) {
  char name[32];
  std::snprintf(name, sizeof name, weapon_k::SOUND_NAME, slot);
  put_sound_package(name, true, 36 * 200);
}

int WeaponSoundTest::listed_voices() {
  int n = 0;
  // A head of 0xFFFF marks an empty list. The count is of lists, from 0 to 3, so two voices
  // sharing one list add only 1.
  for (uint32_t l = 0; l < 3; ++l)
    if (read(apureg::LIST0HEAD + apureg::LIST_STRIDE * l) != 0xFFFF) ++n;
  return n;
}

int WeaponSoundTest::playing_voices() {
  int n = 0;
  const uint32_t out = crt_malloc(4);
  for (const SoundVoice& v : sound_layer_state().voices) {
    if (v.free || !v.buffer) continue;
    // Cleared on each pass so that a status call that writes nothing can't leave the previous
    // voice's answer to be counted.
    guest_write<uint32_t>(out, 0);
    dsound_buffer_get_status(v.buffer, out);
    n += (guest_read<uint32_t>(out) & DSOUND_STATUS_PLAYING) != 0;
  }
  crt_free(out);
  return n;
}

}  // namespace weapon_test
