// World objects loaded from level data, and stepped once, with each guest allocation of the load
// or the step (heap blocks and stack frames) refused in turn: the load gives no object or a live
// one of the class, and neither stores anything at guest page 0. The classes and records the
// whole-record refusal test of the world classes leaves out.
#include <gtest/gtest.h>

#include <vector>

#include "game/drawable_kinds/lens_flares.h"
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_update.h"
#include "game/resources/point_set_type.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_set_type.h"
#include "game/world_objects/world_objects.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/world_objects/world_fixture.h"

namespace {

class RefusedWorldLoads : public world_test::WorldTest {
 protected:
  struct Case {
    const char* what;
    uint32_t cls;
    level::Entry entry;
  };
  static std::vector<Case> cases() {
    auto sky_record = [](const char* name) {
      return [name](LevelStreamWriter& w) {
        const size_t r = w.begin_record(SKC_TYPE, name, 1);
        w.words({0, 0, 0, 0});
        w.end_record(r);
      };
    };
    const level::Entry tag = level::label_object({.name = "tag", .head_position = {5, 0, 5}}, 3);
    return {
        {"compound", COMPOUND_CLASS,
         level::compound_object({.name = "tower", .head_position = {40, 0, -8}}, "tower", 6)},
        {"particle field", SCENE_EFFECT_CLASS,
         level::scene_effect({.name = "dust"}, 1,
                             [](LevelStreamWriter& w) {
                               const size_t r = w.begin_record(LNE_TYPE, "dust", 0);
                               w.absent();  // no material
                               w.u32(0);
                               w.floats({1.0f, 0.5f, 0.0f, 50.0f});
                               w.i32(3);
                               w.floats({0, 0, 1});
                               w.end_record(r);
                             })},
        {"lens flare", SCENE_EFFECT_CLASS,
         level::scene_effect({.name = "glint"}, 2,
                             [](LevelStreamWriter& w) {
                               const size_t r = w.begin_record(LNF_TYPE, "glint", 1);
                               w.floats({0, 0, 0});
                               for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) w.absent();
                               w.u32(0);
                               w.end_record(r);
                             })},
        {"sky with its extra", SKY_CLASS,
         level::sky_layer({.name = "dome"},
                          {.mode = 0, .record = sky_record("dome"), .extra = sky_record("haze"), .height = 90})},
        {"spawner with order and route", UNIT_SPAWNER_CLASS,
         level::unit_spawner(
             {.name = "gate", .head_position = {-20, 0, 30}},
             {.limit = 2,
              .points = {{{-20, 0, 30}}, {{-24, 0, 34}}},
              .order_object = tag,
              .route_object = level::point_list({.name = "road"}, {.points = {{0, 0, 0}, {50, 0, 0}}})})},
        {"owner holding a player", ENTITY_OWNER_CLASS, level::held("start", {8, 30, 2}, level::player_object({}))},
        {"wander volume with boxes", WANDER_CLASS,
         level::wander_volume({.name = "crowd", .head_position = {12, 0, -40}},
                              {.target = tag,
                               .boxes = {{.min = {-30, 0, -60}, .max = {10, 4, -20}, .capacity = 3},
                                         {.min = {14, 0, -44}, .max = {20, 4, -10}, .capacity = 2}}})},
        {"camera point with a target", CAMERA_POINT_CLASS,
         level::camera_point({.name = "eye", .head_position = {0, 12, -30}},
                             {.look_offset = {0, 1, 0}, .target = tag})},
        {"sound emitter with a set", SOUND_EMITTER_CLASS,
         level::sound_emitter({.name = "wind", .head_position = {4, 5, 6}}, 1, 0, 40, 400,
                              [](LevelStreamWriter& w) {
                                // A plain set naming a part that no package holds.
                                const size_t r = w.begin_record(SOUND_SET_RESOURCE_TYPE, "gust", 0);
                                w.external(SOUND_PART_TYPE, "gust");
                                w.u32(0);
                                w.floats({1, 2, 0, 0.5f, 0, 1});
                                w.end_record(r);
                              })},
        {"data block with a chain", DATA_BLOCK_CLASS,
         level::data_block({.name = "notes",
                            .children = {tag, level::frame_object({.name = "gate"}, {7, 8, 9}, 0x44, 60),
                                         level::data_block({.name = "inner"}, {4, 5})}},
                           {1, 2, 3})},
    };
  }
  void destroy(uint32_t h) { destroy_now(h); }
  void step() {
    game_clock_ms() += 33;
    update_all_objects();
  }
};

// Each case loads its record with every allocation refused in turn.
TEST_F(RefusedWorldLoads, EachLoadGivesNoObjectOrALiveOneWhicheverAllocationIsRefused) {
  refused_loads::expect_each_object_load_refused(cases(), WORLD_GROUP, world_test::load_object_entry,
                                                 [this](uint32_t h) { destroy(h); });
}

// Each case's object, loaded whole, then takes one update step (33 ms) with every allocation of
// the step refused in turn.
TEST_F(RefusedWorldLoads, AnUpdateStepWithAnAllocationRefusedWritesNothingAtGuestZero) {
  refused_loads::expect_each_step_refused(
      cases(), WORLD_GROUP, world_test::load_object_entry, [this] { step(); }, [this](uint32_t h) { destroy(h); });
}

}  // namespace
