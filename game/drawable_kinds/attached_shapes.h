// Other drawable kinds: attached shapes (resource type 20, "ssh"), the drop shadows that hang
// under an entity's model instance. A shape stays level over the terrain below its parent, its
// box grows with its height above the ground and is given up above its range; its projector
// looks straight down on it from a set distance. Shapes are made only at run time, by
// ssh_spawn_attached. Routines take the shape's handle; a handle that does not resolve does
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat4.h"
#include "game/scene_objects/scene_records.h"

struct AttachedShape {
  SceneInstance head;
  float size;          // half extent along x and z
  float lift;          // height_above x SHAPE_LIFT_SCALE, from the last transform within range
  float height_above;  // y of the position less the terrain height under it, at the last transform
  float range;         // the box is kept while height_above <= range
  uint32_t terrain;    // ResourceHandle of the terrain (type 14); the shape holds one reference
  uint32_t parent;     // ResourceHandle of the model instance it hangs under; no reference
  Mat4 projection;          // the projector's perspective
  Mat4 texture_projection;  // projection x SHAPE_TEXTURE_BIAS
  Mat3 projector_axes;      // built from the direction (0, -1, 0)
  Vec3 projector_offset;    // that direction times the projector distance
  uint32_t flag;            // 1 after spawning; set by the owners, read by no shape routine
};
static_assert(offsetof(AttachedShape, size) == 188 && offsetof(AttachedShape, terrain) == 204);
static_assert(offsetof(AttachedShape, projection) == 212 && offsetof(AttachedShape, projector_axes) == 340);
static_assert(offsetof(AttachedShape, flag) == 388 && sizeof(AttachedShape) == 392);

inline constexpr uint32_t SSH_TYPE = 20;
inline constexpr int32_t SSH_SLOTS = 128;
// The flag word at creation: out of the draw and query trees, keeping its own query-tree bit when
// attached (so that it stays out of the query tree while it follows its parent into the draw tree).
inline constexpr uint32_t SSH_SCENE_FLAGS = 0x1014;

void register_ssh_type();  // resource type 20, 128 slots
uint32_t ssh_create(uint32_t handle);
void ssh_destroy(uint32_t handle, uint32_t shape);
uint32_t ssh_memory_size(uint32_t handle, uint32_t shape, uint32_t deep);
// Gives the shape its terrain (one reference, the old one released), size and range and the flat
// box (-size, 0, -size)-(size, 0, size), and files it again in the scene's trees.
void ssh_setup(uint32_t handle, uint32_t terrain, float size, float range);
// The scene's transform hook: levels the shape (identity rotation) and fits its box to its height
// above the terrain while within range; above it the box is empty and the rotation untouched.
void ssh_transform_hook(uint32_t handle, uint32_t rotation, uint32_t position);
// A new shape under `parent` at `position` (a guest Vec3), its projector `distance` above it with
// the field angle `angle`; the parent's child link holds its only reference. 0 when terrain is 0.
uint32_t ssh_spawn_attached(uint32_t terrain, uint32_t parent, float size, float range, uint32_t position, float angle,
                            float distance);
// The draw-submit's record: one record of the view's blended list when the shape's box (grown by
// its lift and size) covers terrain marked for drawing and its local box is not outside the view
// (`inside` non-zero: not tested); the record's draw routine is `draw`, its definition the
// silhouette target's shape material. Its address, or 0 when nothing was queued.
uint32_t ssh_submit_record(uint32_t handle, uint32_t view, uint32_t inside, uint32_t draw);
// The alpha a shape is drawn with in `view`: it fades with the eye distance of the ground under
// it and follows its parent model's timed fade-in. False (alpha untouched) beyond its range.
bool ssh_shadow_alpha(uint32_t handle, uint32_t view, float& alpha);
// The type's draw-submit: the record above, drawn by ssh_draw.
void ssh_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry);
// The record's draw routine: the parent's silhouette into the shared silhouette texture, then the
// terrain cells under the shape drawn again with that texture projected onto them from the
// projector, blended with the shape's alpha. Stage 0's texture transform, its flags and its
// coordinate source are left as the pass set them. Nothing is drawn beyond the shape's range.
void ssh_draw(uint32_t view, uint32_t record);
// The parent model (a model instance; any other parent leaves the texture cleared) drawn black
// into the silhouette texture through the projector's view and projection matrices (guest Mat4s),
// inside a viewport one texel short of each edge; the view's target, depth surface, matrices and
// viewport are restored. Nothing while the silhouette texture is not ready.
void ssh_draw_silhouette(uint32_t view, uint32_t handle, uint32_t projector_view, uint32_t projection);
void ssh_set_flag(uint32_t handle, uint32_t value);
// The box of a triangle list (count, three words, box minimum and maximum, the records: three
// corners then two words, 44 bytes apart) made again from every corner; empty for no triangles.
void triangle_list_rebuild_bounds(uint32_t handle);
