// The single classes' fixture: the recording group-4 classes and their routine words, and the
// set-up that registers every row and makes each class's data.
#include "tests/game/entities/single_classes/single_class_fixture.h"

namespace single_class_test {

std::vector<std::string> g_class_log;

}  // namespace single_class_test

namespace {

using single_class_test::g_class_log;

// Recording class loads and unloads of the group-4 classes the single classes and their weapons
// acquire.
#define SINGLE_TEST_EFFECT_SLOTS(X) \
  X(58) X(65) X(53) X(54) X(56) X(41) X(48) X(1) X(11) X(66) X(68) X(0) X(13) X(86) X(87) X(32) X(31) X(26) X(52) X(40) X(16) X(82) X(10) X(38) X(19) X(69) X(6) X(17) X(57) X(43) X(44) X(34) X(84) X(70) X(2) X(3) X(22) X(49) X(33) X(42) X(18) X(51) X(27) X(24) X(39) X(47) X(71) X(45) X(50) X(72) X(67)
#define SINGLE_TEST_RECORDER(s)                                                     \
  void effect##s##_load() { g_class_log.push_back("load 4/" #s); }                  \
  void effect##s##_unload() { g_class_log.push_back("unload 4/" #s); }
SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_RECORDER)
#undef SINGLE_TEST_RECORDER

}  // namespace

#define SINGLE_TEST_WORDS(s)                        \
  GUEST_ROUTINE_SYNTHETIC(effect##s##_load, cdecl); \
  GUEST_ROUTINE_SYNTHETIC(effect##s##_unload, cdecl);
SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_WORDS)
#undef SINGLE_TEST_WORDS

namespace single_class_test {

void SingleClasses::SetUp() {
  WeaponTest::SetUp();
  g_class_log.clear();
#define SINGLE_TEST_ADD(s)                                                              \
{                                                                                       \
  ClassTraits t;                                                                        \
  t.handler = desc(EFFECT_GROUP_ID, s).handler;                                         \
  t.class_load = effect##s##_load_routine_word();                                       \
  t.class_unload = effect##s##_unload_routine_word();                                   \
  add_class(EFFECT_GROUP_ID, s, desc(EFFECT_GROUP_ID, s).body_size, t);                 \
}
  for (uint32_t cls : {58u, 65u, 48u, 11u, 66u, 68u, 0u, 13u, 86u, 87u, 32u, 31u, 26u, 52u, 40u, 16u, 82u, 10u, 38u, 19u, 69u, 6u, 17u, 57u, 34u, 84u, 70u, 2u, 3u, 22u, 33u, 18u, 51u, 27u, 24u, 39u, 47u, 71u, 45u}) add_effect_class(cls);
  SINGLE_TEST_EFFECT_SLOTS(SINGLE_TEST_ADD)
#undef SINGLE_TEST_ADD
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  register_single_classes(registry);
  install_class_registry(ENTITY_GROUP, registry);
  for (const SingleClassRow* s = single_class_rows_begin(); s != single_class_rows_end(); ++s) make_class_data(*s);
  // The targets are test entities of a slot no single class takes (the entity tests' own slot
  // is class 5's).
  add_test_class(TARGET_CLASS, {});
}

SoundSet& SingleClasses::expect_sound_follows(uint32_t sound, uint32_t u, Vec3 to) {
  EXPECT_EQ(sound >> 16, SOUND_SET_TYPE);
  SoundSet& set = guest_ref<SoundSet>(resource_record(sound));
  set.flags |= SOUND_SET_POSITIONAL;
  body(u).position = to;
  tick(33);
  const Vec3 at = body(u).position;
  EXPECT_EQ(set.position[0], at.x);
  EXPECT_EQ(set.position[1], at.y);
  EXPECT_EQ(set.position[2], at.z);
  EXPECT_EQ(at.x, to.x);
  return set;
}

}  // namespace single_class_test
