// Terrain and environment: the values of the game's data that the terrain routines share. The
// game image is not at hand here, so each value is ours, chosen to fit its role; all routines use
// these same values.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"
#include "runtime/chosen_value.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/texture_type.h"
#include "runtime/chosen_value.h"

namespace terrain_k {

// The reference values of the sign tests and the unit step between grid points.
inline constexpr float ZERO_REF = 0.0f;
inline constexpr float ONE_REF = 1.0f;
// The shortest length still normalised, and the margin of the height rejects.
inline constexpr float SAMPLE_EPSILON = 1.0e-5f;
// The back-face bound of the triangle ray test (a determinant below it is a back face).
inline constexpr float SAMPLE_EPSILON_LOW = -1.0e-5f;
// Box diagonal to bounding-sphere radius (half the diagonal).
inline constexpr float SIZE_FACTOR = 0.5f;
// A colour channel of 0..1 to its byte.
inline constexpr float COLOR_SCALE = 255.0f;
// The height the samplers give off the grid: far below any ground.
inline constexpr float TERRAIN_NO_HEIGHT = -1.0e6f;
// The crossing step of the ray walk for a direction component that counts as zero.
inline constexpr float RAY_FAR = 1.0e30f;
// Height-map units taken off the sweep box's floor before the per-cell reject of the sphere test.
inline constexpr float SWEEP_HEIGHT_MARGIN = 1.0f;
// One grid step is two world units across and a height unit a quarter of a world unit; the two
// scales are exact reciprocals so that a world-grid-world round trip gives the position back.
inline constexpr Vec3 GRID_TO_WORLD_SCALE{2.0f, 0.25f, 2.0f};
inline constexpr Vec3 WORLD_TO_GRID_SCALE{0.5f, 4.0f, 0.5f};
// Game time in milliseconds to seconds, and to the phase of the terrain's scrolling second layer.
inline constexpr float SECONDS_PER_MS = 0.001f;
inline constexpr float SCROLL_TIME_SCALE = 0.001f;
// How far above the water's waves a splash of the surface's first effect is emitted.
inline constexpr ChosenValue<float> SPLASH_LIFT{0.1f};
// The names of the three ground-mark textures the terrain's decal set draws its kinds with (game
// files of those names; a missing one leaves its marks untextured).
inline constexpr const char* MARK_TEXTURE_NAMES[3] = {"ground_mark_a", "ground_mark_b", "ground_mark_c"};

}  // namespace terrain_k

// Capacities of the terrain record.
inline constexpr int32_t TERRAIN_MAX_SIDE = 257;
inline constexpr int32_t TERRAIN_MAX_PATCH_SIDE = 64;
inline constexpr int32_t TERRAIN_MAX_PATCHES = TERRAIN_MAX_PATCH_SIDE * TERRAIN_MAX_PATCH_SIDE;
inline constexpr int32_t TERRAIN_MAX_NODES = 5461;  // (4^7 - 1) / 3
inline constexpr int32_t TERRAIN_MAX_TEXTURES = 64;
inline constexpr int32_t TERRAIN_MAX_FEATURE_KINDS = 64;
// Feature indices are kept in 16-bit lists and runs: more features than this cannot be named.
inline constexpr int32_t TERRAIN_MAX_FEATURES = 65535;
// The collision-triangle scratch of the sphere test (two triangles a kept cell).
inline constexpr int32_t TERRAIN_SCRATCH_TRIANGLES = 64;

// Resource types of the folder.
inline constexpr uint32_t VHM_TYPE = 14;
inline constexpr uint32_t LIT_MESH_TYPE = 16;
static_assert(TERRAIN_MAX_TEXTURES == TERRAIN_MAX_FEATURE_KINDS);  // one count limit serves both handle arrays
