// Render views: the routines that create, fill, sort and draw RenderView records (the scene
// objects' render_view_record.h), project points with them and run a view's frame sequence.
// All are guest cdecl unless their row in the routine table names a register.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/scene_objects/render_view_record.h"
#include "runtime/guest_memory.h"

inline RenderListRecord& render_record_at(uint32_t record) { return guest_ref<RenderListRecord>(record); }

// ---------------------------------------------------------------- the record
// 0 (with a log line) when the guest heap has no room for a view.
uint32_t create_render_view();
void destroy_render_view(uint32_t view);
void render_view_copy_camera(uint32_t dst, uint32_t src);
void render_view_begin(uint32_t view);

// ---------------------------------------------------------------- render lists
// The new record of list `list` (0 or 1); 0 with a log line, the list unchanged, when the list
// cannot grow or the list number is not 0 or 1.
uint32_t render_list_append(uint32_t view, uint32_t list);
void render_view_sort_lists(uint32_t view);
void render_list_sort_opaque(uint32_t order, int32_t first, int32_t last);
void render_list_sort_blended(uint32_t order, int32_t first, int32_t last);
void render_view_draw_lists(uint32_t view);

// ---------------------------------------------------------------- the frame sequence and lenses
void render_view_set_viewport_clear(uint32_t view, uint32_t colour_flag, uint32_t colour, uint32_t depth_flag,
                                    float depth);
void render_view_apply(uint32_t view);
void render_view_begin_draw(uint32_t view);
void render_view_end_draw(uint32_t view);
void render_view_finish(uint32_t view);
void render_view_noop(uint32_t view);
void render_view_present_viewport(uint32_t view);
void render_view_set_perspective(uint32_t view, float n, float f, float degrees, uint32_t spare, uint32_t rect);
void render_view_set_frustum(uint32_t view, float n, float f, float width, float height, uint32_t spare,
                             uint32_t rect);

// ---------------------------------------------------------------- camera projection and pose
void camera_setup_projection(uint32_t view, float n, float f, float degrees);
// The address of the view's eye plane.
uint32_t camera_update(uint32_t view, uint32_t orientation, uint32_t eye);
void camera_look_from_to(uint32_t view, uint32_t eye, uint32_t target, uint32_t up);
// The rotation camera_look_from_to gives a view (columns: right, up, the direction to the target),
// written to the Mat3 at `out`.
void look_rotation(uint32_t out, uint32_t eye, uint32_t target, uint32_t up);
// Integer screen coordinates of a world point; (-1, -1) behind the viewer.
void render_view_project_point(uint32_t view, uint32_t point, uint32_t x_out, uint32_t y_out);
