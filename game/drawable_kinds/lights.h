// Other drawable kinds: lights (resource type 3) and their light tree, the global light colours
// and directions with the colour-word helpers, the light queries that fill the light lists of
// drawable instances, and software vertex lighting. Lights are addressed by ResourceHandle; every
// routine resolves the handle and does nothing (one log line) for a handle that names no light.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/scene_objects/light_record.h"

// ---------------------------------------------------------------- the type and the light tree
void register_light_type();
// Destroys the light tree (the engine's shut-down list); lights still placed keep stale entries
// that nothing reads until they are placed again in a new tree.
void light_tree_destroy();
// The light tree's SceneQuadtree (guest address), 0 before the registration.
uint32_t light_tree();
uint32_t light_create(uint32_t handle);
void light_destroy(uint32_t handle, uint32_t light);
uint32_t light_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t light);
uint32_t light_instantiate(uint32_t handle, uint32_t source);
uint32_t light_memory_size(uint32_t handle, uint32_t light, uint32_t argument);
// The light record of a handle (guest address), or 0 when the handle names no live light.
uint32_t light_of(uint32_t handle);

// ---------------------------------------------------------------- placing, moving, switching
// Vectors are guest addresses of three floats; 0 is none.
void light_set_position(uint32_t handle, uint32_t position);
void light_set_sphere(uint32_t handle, uint32_t centre, float radius);
void light_set_switch(uint32_t handle, uint32_t on);
void light_announce(uint32_t handle);

// ---------------------------------------------------------------- global colours and directions
// The setters clamp each channel into 0..1 (a NaN stays); the getters copy out and return `out`.
void set_model_light_color(uint32_t rgb);
uint32_t get_model_light_color(uint32_t out);
void set_light_color(uint32_t rgb);
void set_ambient_light_color(uint32_t rgb);
uint32_t get_ambient_light_color(uint32_t out);
// The global light direction (and the second one): the normalised first three floats of `v`; a
// zero vector gives LIGHT_DIRECTION_FALLBACK.
void set_light_direction(uint32_t v);
void set_light_direction_b(uint32_t v);
void get_light_direction(uint32_t out);
// The global light colour packed as 0x00RRGGBB (channels times K_ALPHA, truncated, ORed).
uint32_t color_pack_rgb();
// Each byte of the result is floor(byte of a / 2) + floor(byte of b / 2).
uint32_t color_average(uint32_t a, uint32_t b);
// For a material (resource type 2): base = emissive + diffuse x ambient light, scale = diffuse.
void material_light_terms(uint32_t material, uint32_t base_out, uint32_t scale_out);
// Host forms.
Vec3 light_color_now();
Vec3 ambient_light_color_now();
// Resets the colours and directions to their initial values (a fresh process's).
void light_colours_reset();

// ---------------------------------------------------------------- light queries
// 1 when the spheres (centre, radius) touch: squared distance <= (ra + rb)^2.
int32_t spheres_touch(uint32_t a, uint32_t b);
// Keeps in the list (count handles at `handles`, ended by the first 0) the lights that are on and
// whose sphere overlaps `sphere`, in order, releasing the others and zeroing the places behind the
// kept ones; the number kept.
int32_t light_filter_list(int32_t count, uint32_t handles, uint32_t sphere);
// Appends to the two lists the lights of the light tree that touch the instance (its bounding
// sphere and its local box placed by rotation and origin), skipping the known handles, one new
// reference each; the counts appended go to the two outputs (each may be 0).
void light_query_box(uint32_t rotation, uint32_t origin, uint32_t local_box, uint32_t bound_sphere,
                     int32_t first_capacity, uint32_t first_out, int32_t second_capacity, uint32_t second_out,
                     int32_t first_known_count, uint32_t first_known, int32_t second_known_count,
                     uint32_t second_known, int32_t require_first_flag, uint32_t first_count_out,
                     uint32_t second_count_out);

// The light lists of a drawable head (a SceneInstance at `head`), `capacity` handles each.
// A light offered to the head by the light's tree walk joins the second list when its list flags
// carry LIGHT_FLAG_SECOND_LIST and the head takes lights (flag 0x2 clear): once, at the first free
// place, with one reference; a full list takes nothing.
void light_list_offer(uint32_t head, uint32_t second, int32_t capacity, uint32_t light);
// Keeps both lists current while the head is drawn (it takes lights): drops the lights that are
// off or no longer touch `sphere`, then appends those that touch the head's box placed by its
// rotation and position.
void light_lists_refresh(uint32_t head, uint32_t first, uint32_t second, int32_t capacity, uint32_t local_box,
                         uint32_t sphere);

// ---------------------------------------------------------------- vertex lighting
// The colour word of a vertex at `position` with `normal` (both in the frame of the lights'
// `local_vector`s) lit by `count` light records (guest addresses; 0 entries are passed over):
// base + scale x (sum of the Lambert terms, clamped), clamped, times K_ALPHA, rounded; alpha
// from `alpha`.
uint32_t vertex_run_colors(const Vec3& position, const Vec3& normal, const Vec3& base, const Vec3& scale, float alpha,
                           const uint32_t* lights, uint32_t count);
