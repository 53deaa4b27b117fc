// The drawable kinds' scene pieces, shared by each kind's own frame test and the frame that shows
// them all on a level: trails and the paths they follow, meshes with two levels of detail or two
// key frames, a crowd of skinned squares and the package of two path instances.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "game/math/mat3.h"
#include "tests/game/models/model_fixture.h"

namespace drawable_test {

// A slot of `type` made while the guest heap refuses every block: a handle whose create found no
// memory, so it has no record (0 when the type gave no slot at all).
uint32_t slot_without_record(uint32_t type);

// A white opaque material (double-sided) with the given emissive level.
uint32_t plain_material(model_test::ModelWorld& w, const std::string& name, float emissive = 0.0f);

// A trail as a weapon makes it: given `material`, its parameters written (500 ms points fading over
// the last 250), hidden and with room for 24 points.
uint32_t make_trail(uint32_t material, uint32_t colour, float half_width, float growth);
// Where the trails are at an update step: round a circle, and up a helix turning the other way.
Vec3 on_circle(int step, const Vec3& centre, float radius);
Vec3 on_helix(int step, const Vec3& base, float radius, float rise);

// Moves a trail to `at`, shows it and restarts it there.
void show_trail(uint32_t trail, const Vec3& at);

// A mesh instance of `mesh` whose first mesh part wears `material`, placed at `at` (turned by `rotation`)
// in the draw tree, out of the query tree and without lights.
uint32_t placed_mesh(uint32_t mesh, uint32_t material, const Vec3& at,
                     const Mat3& rotation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});

// A pre-coloured mesh in vertex stream 3 with two levels of one part (the second level beyond
// `near_end`): a square of side 4 in the x/y plane, red near and blue far.
uint32_t two_level_mesh(model_test::ModelWorld& w, float near_end);
// A mesh of two key frames of one square (side 2 at frame 0, side 6 at frame 1) centred on the
// origin, its four shared vertices' texture coordinates at 0.
uint32_t key_frame_mesh(model_test::ModelWorld& w);
// A square of side 4 in the x/y plane, its four corners carried by bone 0.
uint32_t skinned_square(model_test::ModelWorld& w);

// A crowd of skinned squares (one node a metre up, walking), faded from 30 to 60 away, one item at
// each of `at`; and its source, which the test releases after it.
struct Crowd {
  uint32_t source = 0, crowd = 0;
};
Crowd walking_crowd(model_test::ModelWorld& w, const std::vector<Vec3>& at);

// A package "rails" of two path instances, each with its definition nested: a closed loop of cubic
// segments centred on `loop_at` and an open zigzag of straight ones centred on `zig_at` turned a
// quarter about y, both shown, their points `size` times those of a loop of radius 10.
void put_rails(const Vec3& loop_at, const Vec3& zig_at, float size);

}  // namespace drawable_test
