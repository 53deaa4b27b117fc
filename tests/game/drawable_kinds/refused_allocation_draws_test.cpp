// The drawable kinds a level shows, each drawn for one pass of the frame loop with each guest
// allocation of the pass (heap blocks and stack frames) refused in turn: the pass stores nothing
// at guest page 0, whichever allocation finds no room.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/meshes.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_instances.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/refused_allocation_loads.h"

namespace {

using namespace drawable_test;

class RefusedDraws : public DrawableFrame {
 protected:
  void SetUp() override {
    DrawableFrame::SetUp();
    register_type_7();
    register_type_48();
  }
  // Runs one pass (an update step and a draw) with each allocation refused in turn, over what
  // `make` makes (given back by `release`); `draw` is the per-view draw after the camera view's.
  void each_pass_refused(const std::function<uint32_t()>& make, const std::function<void(uint32_t)>& release,
                         const std::function<void(uint32_t, uint32_t)>& draw = {}) {
    const refused_loads::Tally t = refused_loads::each_allocation_refused(
        {.prepare =
             [&] {
               const uint32_t made = make();
               if (draw) after_view = [&draw, made](uint32_t view) { draw(made, view); };
               return made;
             },
         .run =
             [this](uint32_t made) {
               run_passes(++passes_);  // the loop counts its passes from the first run on: one more
               return made;
             },
         .live = [](uint32_t) { return true; },
         .clear =
             [&](uint32_t made, uint32_t) {
               after_view = nullptr;
               release(made);
               update_timed_resources();
             }});
    EXPECT_GT(t.allocations, 0u);
  }
  int passes_ = 0;
};

// Cases: a trail shown at a point ahead of the camera; a material bound for a draw; a near mesh
// instance of two levels; a crowd of two walkers; a lens flare in sight, drawn by its per-view
// draw.
TEST_F(RefusedDraws, APassWithAnAllocationRefusedWritesNothingAtGuestZero) {
  camera_at({0, 2, -6}, {0, 0, 20});
  const uint32_t ribbon = material("ribbon", 1, 20, 0x1), plain = plain_material(*this, "plain");
  {
    SCOPED_TRACE("trail");
    each_pass_refused(
        [&] {
          const uint32_t trail = make_trail(ribbon, 0x00FF6020, 0.6f, 2.0f);
          show_trail(trail, {1, 2, 12});
          return trail;
        },
        release_resource);
  }
  {
    SCOPED_TRACE("material binding");
    each_pass_refused(
        [&] {
          const uint32_t ref = crt_calloc(1, sizeof(MaterialRef));
          guest_ref<MaterialRef>(ref).material = plain;
          return ref;
        },
        crt_free,
        [](uint32_t ref, uint32_t view) {
          render_front_end_state().binding.rebind = 1;  // bound afresh, as after another material
          bind_draw_resource(ref, view);
        });
  }
  {
    SCOPED_TRACE("mesh");
    const uint32_t square = two_level_mesh(*this, 30.0f);
    each_pass_refused([&] { return placed_mesh(square, plain, {2, 1, 10}); }, release_resource);
  }
  {
    SCOPED_TRACE("crowd");
    Crowd crowd;
    each_pass_refused(
        [&] {
          crowd = walking_crowd(*this, {{-2, 0, 8}, {3, 0, 14}});
          return crowd.crowd;
        },
        [&](uint32_t) {
          release_resource(crowd.crowd);
          release_resource(crowd.source);
        });
  }
  {
    SCOPED_TRACE("lens flare");
    each_pass_refused(
        [] {
          const uint32_t h = alloc_resource_slot(LNF_TYPE);
          guest_ref<LensFlare>(resource_record(h)).position = {40, 30, 200};
          return h;
        },
        release_resource, lnf_draw);
  }
}

}  // namespace
