// The resource entries of the graphics runtime that are not wired yet (see d3d_routines.h).
#include "sdk/d3d/d3d.h"

PENDING_ROUTINE(guest_addr::d3d_create_texture, stdcall, uint32_t, d3d_create_texture,
                (uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage, uint32_t format,
                 uint32_t pool),
                width, height, depth, levels, usage, format, pool)
PENDING_ROUTINE(guest_addr::d3d_lock_texture_rect, stdcall, uint32_t, d3d_lock_texture_rect,
                (uint32_t texture, uint32_t level, uint32_t locked, uint32_t rect, uint32_t flags), texture, level,
                locked, rect, flags)
PENDING_ROUTINE(guest_addr::d3d_release_resource, stdcall, uint32_t, d3d_release_resource, (uint32_t resource),
                resource)
PENDING_ROUTINE(guest_addr::d3d_lock_buffer, stdcall, uint32_t, d3d_lock_buffer, (uint32_t buffer, uint32_t flags),
                buffer, flags)
