// Other drawable kinds: mesh instances (resource type 7), placed scene instances of a mesh (type 6,
// resources/mesh_type.h) with one material reference per mesh part, two short light lists, the
// playback state of the mesh's key-frame vertex animation and an optional fade-out. They draw one
// level of detail chosen by distance, a static mesh from its shared vertex stream with device
// lights, an animated one through the key-frame vertex programs. Routines take the instance's
// handle; one that does not resolve does nothing.
//
// The mesh fields read here, by their names in MeshResource: `mesh_flags` bit MSH_BUFFERS (the
// mesh carries key frames), `mesh_info_a` the parts per level, `mesh_info_b` the number of level
// distances and `mesh_info_words` the distances (f32), `part_count` the parts over all levels,
// `node_count`/`nodes` the collision pieces (a node's box placed by its matrix), `triangle_count`/
// `triangles` the collision sets (prepared triangles), `vertex_stream`/`stream_first_vertex` the
// static vertices, `vertex_flags` bit MSH_VERTEX_COLOURS (pre-coloured vertices: drawn unlit), and
// the animation record `buffer_word` (default mode), `vertex_set_count` (key frames),
// `buffer_words[0]` (vertices a frame), `buffer_words[1]` (rate, f32), `set_buffer` (the frames'
// 24-byte vertices) and `shared_buffer` (the 12-byte vertices every frame shares).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/models/model_instance.h"  // MaterialRef
#include "game/resources/mesh_type.h"
#include "game/scene_objects/scene_records.h"

inline constexpr int32_t MESH_PARTS = 8;
inline constexpr int32_t MESH_LIGHTS = 3;

struct MeshInstance {
  SceneInstance head;
  uint32_t mesh;                     // ResourceHandle of the type-6 mesh; one reference held
  MaterialRef parts[MESH_PARTS];     // one material (one reference each) per part in use
  uint32_t flags;                    // MESH_FACE_CAMERA, MESH_KEEP_UPRIGHT, MESH_FADING
  int32_t part_count;                // min(the mesh's parts per level, 8); 0 without a mesh
  uint32_t second_lights[MESH_LIGHTS];  // lights whose list flags carry the second-list bit
  uint32_t first_lights[MESH_LIGHTS];
  uint32_t anim_mode;   // MESH_ANIM_*
  int32_t anim_frame_a;  // first frame (range) or current frame (fixed)
  int32_t anim_frame_b;  // last frame (range) or next frame (fixed)
  float anim_blend;      // the blend of the fixed frames
  uint32_t anim_start;   // game ms
  uint32_t fade_start;   // game ms
  uint32_t fade_duration;
};
static_assert(offsetof(MeshInstance, mesh) == 188 && offsetof(MeshInstance, parts) == 192);
static_assert(offsetof(MeshInstance, flags) == 480 && offsetof(MeshInstance, part_count) == 484);
static_assert(offsetof(MeshInstance, second_lights) == 488 && offsetof(MeshInstance, first_lights) == 500);
static_assert(offsetof(MeshInstance, anim_mode) == 512 && offsetof(MeshInstance, anim_start) == 528);
static_assert(offsetof(MeshInstance, fade_duration) == 536 && sizeof(MeshInstance) == 540);

inline constexpr uint32_t MESH_INSTANCE_TYPE = 7;
inline constexpr int32_t MESH_INSTANCE_SLOTS = 1024;
inline constexpr uint32_t MESH_RECORD_VERSION = 9;
inline constexpr uint32_t MESH_RECORD_OLDEST = 3;
// The bytes of a record body before its nested mesh record: position, rotation and two flag words.
inline constexpr int32_t MESH_RECORD_FIXED_BYTES = 56;
// The flag word at creation and after loading: out of both trees.
inline constexpr uint32_t MESH_SCENE_FLAGS = 0x14;

inline constexpr uint32_t MESH_FACE_CAMERA = 0x4, MESH_KEEP_UPRIGHT = 0x8, MESH_FADING = 0x10;
inline constexpr uint32_t MESH_ANIM_LOOP = 0x1, MESH_ANIM_BACK_AND_FORTH = 0x2, MESH_ANIM_ONCE = 0x4,
                          MESH_ANIM_FIXED = 0x8, MESH_ANIM_RANGE = 0x10;
// The vertex-program streams of animated meshes: unlit and lit.
inline constexpr uint32_t MESH_UNLIT_PROGRAM_STREAM = 3, MESH_LIT_PROGRAM_STREAM = 4;

void register_type_7();  // resource type 7, 1024 slots
uint32_t mesh_instance_create(uint32_t handle);
void mesh_instance_destroy(uint32_t handle, uint32_t instance);
uint32_t mesh_instance_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t mesh_instance_reuse_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t mesh_instance_instantiate(uint32_t handle, uint32_t source);
uint32_t mesh_instance_collect_flags(uint32_t handle, uint32_t instance, uint32_t slot_flags, uint32_t argument);
uint32_t mesh_instance_memory_size(uint32_t handle, uint32_t instance, uint32_t argument);
// Replaces the mesh and fits the parts (their materials released) and the boxes to it.
void mesh_instance_set_mesh(uint32_t handle, uint32_t mesh);
// The material of part i (a reference taken) when i < part count; else nothing.
void mesh_instance_set_part_material(uint32_t handle, int32_t i, uint32_t material);

// ---------------------------------------------------------------- accessors
void mesh_instance_restart_part_animation(uint32_t handle, int32_t i);
void mesh_instance_set_anim_start(uint32_t handle, uint32_t time_ms);
void mesh_instance_set_anim_mode(uint32_t handle, uint32_t mode);
void mesh_instance_set_anim_frames(uint32_t handle, int32_t a, int32_t b, float blend);
void mesh_instance_start_fade(uint32_t handle, uint32_t duration_ms);
void mesh_instance_stop_fade(uint32_t handle);

// ---------------------------------------------------------------- instance interface
uint32_t mesh_instance_first_light_list(uint32_t handle, uint32_t out);
uint32_t mesh_instance_second_light_list(uint32_t handle, uint32_t out);
void mesh_instance_add_light(uint32_t handle, uint32_t inside, uint32_t sphere, uint32_t light);
void mesh_instance_refresh_lights(uint32_t instance, uint32_t local_box, uint32_t sphere);
int32_t mesh_instance_ray_test(uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit);
int32_t mesh_instance_sphere_test(uint32_t handle, uint32_t query);
void mesh_instance_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry);
// Turns the head to face the view's eye (its third axis from the eye to the instance).
void mesh_instance_face_camera(uint32_t instance, uint32_t view);

// ---------------------------------------------------------------- drawing
void mesh_instance_draw(uint32_t view, uint32_t record);
// The key frames of the instance's animation at the view's time: current, next and blend.
struct MeshFrames {
  int32_t current, next;
  float blend;
};
MeshFrames mesh_instance_choose_frames(const MeshInstance& m, const MeshResource& mesh, uint32_t time_stamp);
