// Scene objects and visibility: the constants of the scene code. Their guest addresses in the
// game's data are not known to this build, so each value here is ours, chosen for its role.
#pragma once
#include <cstdint>

// The zero of the sign tests and sums.
constexpr float ZERO_BOUND = 0.0f;
// The numerator of the reciprocals.
constexpr float RECIPROCAL_ONE = 1.0f;
// A direction component or determinant at or below it counts as zero.
constexpr float PARALLEL_EPSILON = 1e-6f;
// A back face's determinant must lie below it.
constexpr float BACKFACE_EPSILON = -1e-6f;
// The entry distance a ray-against-box test starts from: the most negative float.
constexpr float RAY_BOX_START = -3.4028235e38f;

// Quadtree. Children have half their parent's radius and sit half the parent's square apart, so
// the four children's circles cover the parent's square exactly: offset = r / sqrt(2).
constexpr float QUADTREE_FLOOR = 0.0f;  // negative radii (empty boxes) are refused
constexpr float DIFF_FLOOR = 0.0f;
constexpr float CHILD_RADIUS_SCALE = 0.5f;
constexpr float CHILD_OFFSET_SCALE = 0.70710677f;
// Deepest tree whose node count (4^depth / 3) fits 32 bits with its byte size: beyond it the
// count overflows.
constexpr uint32_t QUADTREE_MAX_DEPTH = 15;

// Tree spheres: half the box diagonal encloses the box; an empty box (radius -1) is never kept.
constexpr float TREE_RADIUS_FACTOR = 0.5f;
constexpr float TREE_MIN_RADIUS = 0.0f;
constexpr float SPHERE_RADIUS_FLOOR = 0.0f;

// The two scene trees.
constexpr int32_t DRAW_TREE_DEPTH = 6;
constexpr int32_t QUERY_TREE_DEPTH = 7;
constexpr int32_t SCENE_TREE_ENTRIES = 2048;
constexpr float SCENE_TREE_EXTENT = 16000.0f;

// Sphere sweeps: a skin of one hundredth of a unit, the same margin off a surface, slides stop
// when the motion runs within about 18 degrees of straight into the surface.
constexpr float SWEEP_SKIN = 0.01f;
constexpr float SWEEP_MARGIN = 0.01f;
constexpr float SLIDE_MIN_DOT = -0.95f;
constexpr float SWEEP_AHEAD_MIN = -0.0001f;
constexpr float SWEEP_NO_HIT = -1.0e30f;  // below every distance a caller accepts
constexpr float SWEEP_BACK_OFF = -0.002f;
constexpr float BOX_MISS_DISTANCE = 1000000.0f;
constexpr float TRIANGLE_MISS_DISTANCE = 1000000.0f;
constexpr float ENCLOSE_HALF = 0.5f;
constexpr float ENCLOSE_BAND_LOW = -1e-6f;
constexpr float ENCLOSE_BAND_HIGH = 1e-6f;
constexpr float SWEEP_QUAD_FACTOR = 4.0f;
constexpr float SWEEP_ROOT_SCALE = 1.0f;
constexpr float SWEEP_EXCLUDED_ROOT = 0.0f;
