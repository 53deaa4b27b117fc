// Terrain object and other early classes: the routine table of the terrain world object, the
// line-of-sight cache, the key-path and point-list world objects (group 11, slots 11, 9 and 14)
// with their sampling, placement, markers and drawing, and the screen fade element, with the
// conventions of the routines that take register inputs, and the documented entries nothing calls.
//
// The numbered prefixes name these classes: element24_ the screen fade element, world9_ the key
// path object, world11_ the terrain object, world14_ the point-list object, world17_ the timed
// sequence object, world18_ the follower object.
#pragma once
#include <cstdint>

#include "game/control_pipelines/motion_stage_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// world11_init: own handle in ebx, the creation record in esi, the body in edi.
inline constexpr GuestConv guest_conv_world11_init = guest_conv_regs<GuestReg::ebx, GuestReg::esi, GuestReg::edi>;
// line_of_sight_refresh: the larger index in eax, the smaller in edi, then the two entities.
inline constexpr GuestConv guest_conv_los_refresh = guest_conv_regs<GuestReg::eax, GuestReg::edi>;
// world9_init: own handle in ebx, the creation record in edi, the body in esi, the header on the stack.
inline constexpr GuestConv guest_conv_world9_init = guest_conv_regs<GuestReg::ebx, GuestReg::edi, GuestReg::esi>;
// world9_build_markers: the body in edx, the handle on the stack.
inline constexpr GuestConv guest_conv_world9_markers = guest_conv_edx;
// world9_draw_box: the body in eax, the message data address in ebx, then header, handle, data, sender.
inline constexpr GuestConv guest_conv_world9_draw = guest_conv_regs<GuestReg::eax, GuestReg::ebx>;
// world14_init: the body in eax, own handle in ecx, the creation record in esi, then header, time, sender.
inline constexpr GuestConv guest_conv_world14_init = guest_conv_regs<GuestReg::eax, GuestReg::ecx, GuestReg::esi>;
// world14_build_markers: own handle in ebx, the body in edi.
inline constexpr GuestConv guest_conv_world14_markers = guest_conv_regs<GuestReg::ebx, GuestReg::edi>;
// world14_draw: own handle in eax, the body in esi, the sender in ecx, then header, data, time.
inline constexpr GuestConv guest_conv_world14_draw = guest_conv_regs<GuestReg::eax, GuestReg::esi, GuestReg::ecx>;

// The fade element's set-up takes the own handle in ecx, the init record in eax, the body in esi
// and the instance header in edi.
inline constexpr GuestConv guest_conv_fade_init = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::esi, GuestReg::edi>;
// world17_init: own handle in ecx, the creation record in eax, the body in esi, then header, time,
// sender; world17_destroy: own handle in eax, then header, body, data, time, sender.
inline constexpr GuestConv guest_conv_world17_init = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::esi>;
// world18_step: the body in esi, own handle on the stack; world18_switch: own handle in ecx, the
// data address in eax, the body in esi; world18_init: own handle in eax, the creation record in
// edi, the body in esi, the header on the stack.
inline constexpr GuestConv guest_conv_world18_switch = guest_conv_regs<GuestReg::ecx, GuestReg::eax, GuestReg::esi>;
inline constexpr GuestConv guest_conv_world18_init = guest_conv_regs<GuestReg::eax, GuestReg::edi, GuestReg::esi>;

#define TERRAIN_OBJECT_ROUTINES(X)                      \
  X(0x00016B80, world17_destroy, eax)                   \
  X(0x00016BF0, world17_stream_load, cdecl)             \
  X(0x00016E80, world17_link, cdecl)                    \
  X(0x00016EB0, world17_set_flag2, cdecl)               \
  X(0x00016EF0, world17_start, cdecl)                   \
  X(0x00017000, world17_stop, cdecl)                    \
  X(0x00017110, world17_field_d0_ptr, cdecl)            \
  X(0x00017140, world17_draw_text, cdecl)               \
  X(0x00017260, world17_any_active, cdecl)              \
  X(0x000172C0, world17_tick, cdecl)                    \
  X(0x00017540, world17_init, world17_init)             \
  X(0x000175A0, world17_handle_message, cdecl)          \
  X(0x000176A0, world17_register, cdecl)                \
  X(0x0002D4B0, line_of_sight_cache_clear, cdecl)       \
  X(0x0002D500, line_of_sight_cache_assign, cdecl)      \
  X(0x0002D5D0, line_of_sight_cache_release, cdecl)     \
  X(0x0002D610, line_of_sight_cached_distance, cdecl)   \
  X(0x0002D650, entity_update_facing, cdecl)            \
  X(0x0002D700, entity_facing_direction, cdecl)         \
  X(0x0002D960, line_of_sight_ray_test, cdecl)          \
  X(0x0002DBA0, line_of_sight_refresh, los_refresh)     \
  X(0x0002DC30, line_of_sight_distance, cdecl)          \
  X(0x0002DD30, line_of_sight_cached, cdecl)            \
  X(0x0002DDD0, world11_init, world11_init)             \
  X(0x0002DE20, world11_handle_message, cdecl)          \
  X(0x0002DF50, world11_stream_load, cdecl)             \
  X(0x0002DFE0, world_link_resource, cdecl)             \
  X(0x0002E030, world11_register, cdecl)                \
  X(0x0002E090, terrain_draw_passes, cdecl)             \
  X(0x0002E0F0, terrain_height_or_default, cdecl)       \
  X(0x0002E140, terrain_resource, cdecl)                \
  X(0x00039D00, world18_step, esi)                      \
  X(0x00039E60, world18_tick, cdecl)                    \
  X(0x00039E90, world18_init, world18_init)             \
  X(0x00039EF0, world18_switch, world18_switch)         \
  X(0x00039F50, world18_handle_message, cdecl)          \
  X(0x0003A020, world18_link, cdecl)                    \
  X(0x0003A070, world18_reset, cdecl)                   \
  X(0x0003A1E0, world18_stream_load, cdecl)             \
  X(0x0003A290, world18_register, cdecl)                \
  X(0x0003A2F0, world9_tick, cdecl)                     \
  X(0x0003A350, world9_link, cdecl)                     \
  X(0x0003A3B0, handle_field_d0_b, cdecl)               \
  X(0x0003A3E0, keypath_field_d8_ptr, cdecl)            \
  X(0x0003A410, world9_reset_time, cdecl)               \
  X(0x0003A450, keypath_next_time, cdecl)               \
  X(0x0003A4A0, world9_build_markers, world9_markers)   \
  X(0x0003A8E0, world9_init, world9_init)               \
  X(0x0003A9E0, world9_draw_box, world9_draw)           \
  X(0x0003AAE0, world9_handle_message, cdecl)           \
  X(0x0003AC40, world9_stream_load, cdecl)              \
  X(0x0003ADF0, world9_register, cdecl)                 \
  X(0x0003AE50, keypath_key_from_marker, cdecl)         \
  X(0x0003B0E0, keypath_key_point_from_marker, cdecl)   \
  X(0x0003B290, keypath_place_object, cdecl)            \
  X(0x0003B5E0, world14_tick, cdecl)                    \
  X(0x0003B650, handle_field_d0_ptr, cdecl)             \
  X(0x0003B680, world14_point_from_marker, cdecl)       \
  X(0x0003B700, world14_reset_param, cdecl)             \
  X(0x0003B740, pointlist_next_param, cdecl)            \
  X(0x0003B790, world14_name_marker, cdecl)             \
  X(0x0003B800, pointlist_point_at, eax)                \
  X(0x0003BA10, pointlist_direction_at, eax)            \
  X(0x0003BBD0, world14_make_marker, cdecl)             \
  X(0x0003BCE0, world14_build_markers, world14_markers) \
  X(0x0003BD40, world14_init, world14_init)             \
  X(0x0003BE40, world14_draw, world14_draw)             \
  X(0x0003C160, world14_handle_message, cdecl)          \
  X(0x0003C240, world14_stream_load, cdecl)             \
  X(0x0003C490, world14_register, eax)                  \
  X(0x0003C4F0, world14_add_point, cdecl)               \
  X(0x0003C620, pointlist_place_object, cdecl)          \
  X(0x0003CD40, mat3_look_at, cdecl)                    \
  X(0x0003CEB0, element24_tick, cdecl)                  \
  X(0x0003CF50, element24_init, fade_init)              \
  X(0x0003CF90, element24_draw, eax)                    \
  X(0x0003D010, element24_handle_message, cdecl)        \
  X(0x0003D0B0, element24_register, cdecl)              \
  X(0x0003D120, element24_release_shared, cdecl)        \
  X(0x0003D130, element24_start_fade, cdecl)
GUEST_ROUTINE_ADDRESSES(TERRAIN_OBJECT_ROUTINES)

// Documented entries nothing calls: points inside the handlers, stream loads and the register and
// name routines (each would need the frame its routine builds first), and the fade element's
// second entries (the end-of-fade-out path of its tick, and the MSG_DESTROY case of its handler,
// message id in eax).
#define TERRAIN_OBJECT_UNCALLED_ENTRIES(X)      \
  X(0x00016CA8, world17_stream_load_items)      \
  X(0x00016D74, world17_stream_load_item_tail)  \
  X(0x00016E8E, world17_link_entry2)            \
  X(0x00016EF6, world17_start_entry2)           \
  X(0x00017360, world17_tick_items)             \
  X(0x00017414, world17_tick_fade)              \
  X(0x00017462, world17_tick_action)            \
  X(0x00017487, world17_tick_bars)              \
  X(0x00039FE0, world18_handle_message_return)  \
  X(0x0003A1F4, world18_stream_load_entry2)     \
  X(0x0002DEC6, world11_handle_message_11001)   \
  X(0x0003AB73, world9_handle_message_11001)    \
  X(0x0003ABC4, world9_handle_message_query)    \
  X(0x0003ABD8, world9_handle_message_instance) \
  X(0x0003ABEC, world9_handle_message_destroy)  \
  X(0x0003AC7C, world9_stream_load_entry2)      \
  X(0x0003B7FC, world14_name_marker_return)     \
  X(0x0003C1A1, world14_handle_message_init)    \
  X(0x0003C1F1, world14_handle_message_switch)  \
  X(0x0003C235, world14_handle_message_return)  \
  X(0x0003C399, world14_stream_load_entry2)     \
  X(0x0003C49E, world14_register_entry2)        \
  X(0x0003CF3F, element24_tick_fade_out_end)    \
  X(0x0003D086, element24_handler_destroy)
GUEST_UNCALLED_ENTRY_WORDS(TERRAIN_OBJECT_UNCALLED_ENTRIES)

// ---------------------------------------------------------------- guest data
constexpr uint32_t FADE_SPRITE_ADDR = 0x001EB2AC;  // the SpriteRecord all fade elements share
constexpr uint32_t FADE_STEP_FACTOR_A_ADDR = RUMBLE_SCALE_ADDR;  // one float of the image serving both
constexpr uint32_t FADE_STEP_FACTOR_B_ADDR = 0x0018FED8;
