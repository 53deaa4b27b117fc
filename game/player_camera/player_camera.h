// The player object (the camera controller, one per player) and its view: the controller record,
// the player slots, the accessors other subsystems use, the level-record reader, and the view
// routines that build, set up and update a player's camera view over the render front end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/player_camera/player_camera_routines.h"
#include "game/render_front_end/camera_view_record.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/routine_table.h"

struct CameraController {
  uint8_t record_block[64];
  uint32_t record_word;
  uint32_t entity;     // the controlled entity, 0 = none
  uint32_t mode_code;  // the last link code received
  uint32_t port;       // controller port; levels with a world store it raised by 4
  CameraViewRecord view;
  uint32_t mode_routine;  // run once per update step, 0 = none
  uint32_t stick_repeat_active;
  uint32_t stick_step_time;
  uint32_t stick_repeat_interval;
  uint32_t link_tick_time;
  uint32_t respawn_wait_start;
  uint32_t spawn_mark_end;
  float aim_zoom;
  float aim_pitch;
  float aim_zoom_rate;
  float aim_pitch_rate;
  float aim_yaw_rate;
  float aim_pitch_kick;
  float aim_yaw_kick;
  float aim_kick_decay;
  uint32_t hold_latch;
  uint32_t unused_3e0;
  uint32_t combo_latch;
  uint32_t select_ready_time;
  uint32_t spawn_class;
  uint32_t start_item_value;
  uint32_t record_word_2;
  float start_value;
  uint32_t bounds_zone_flags;
  uint32_t link_sound_time;
  uint32_t held_contact;
  uint32_t hold_end;
};
static_assert(sizeof(CameraController) == 1036);
static_assert(offsetof(CameraController, entity) == 0x44 && offsetof(CameraController, port) == 0x4C);
static_assert(offsetof(CameraController, view) == 0x50 && offsetof(CameraController, mode_routine) == 0x3A0);
static_assert(offsetof(CameraController, aim_pitch) == 0x3C0 && offsetof(CameraController, aim_kick_decay) == 0x3D8);
static_assert(offsetof(CameraController, aim_zoom) == 0x3BC && offsetof(CameraController, hold_latch) == 0x3DC);
static_assert(offsetof(CameraController, spawn_class) == 0x3EC && offsetof(CameraController, start_value) == 0x3F8);
static_assert(offsetof(CameraController, hold_end) == 0x408);

// The creation record of the two screen objects drawn over a view.
struct ViewScreenRecord {
  int32_t rect[4];
  uint32_t zero_10, zero_14;
  uint32_t port;
  uint32_t zero_1c;
  uint32_t controller;
};
static_assert(sizeof(ViewScreenRecord) == 36);
// The creation record of a view's panel element.
struct ViewPanelRecord {
  int32_t rect[4];
  uint32_t style;
  uint32_t zero_14;
  uint32_t controller;
};
static_assert(sizeof(ViewPanelRecord) == 28);

inline uint32_t& player_handle(uint32_t player) {
  return guest_ref<uint32_t>(player ? SECOND_PLAYER_HANDLE_ADDR : PLAYER_OBJECT_HANDLES_ADDR);
}
// The body of a live controller, or 0.
uint32_t controller_body(uint32_t handle);
inline CameraController& controller_at(uint32_t body) { return guest_ref<CameraController>(body); }
// The controller's view record address: the view the controller body holds at +0x50.
inline uint32_t controller_view(uint32_t body) { return body + static_cast<uint32_t>(offsetof(CameraController, view)); }

// The index of the pad and vibration tables for a stored port word: the port itself, or the
// port less 4 for the raised ports of levels with a world; a word past 7 is bad level data and
// gets index 0 with a log line.
uint32_t controller_pad_index(uint32_t port_word);

// ---------------------------------------------------------------- accessors
// A handle that does not resolve to a live controller logs a line and gives port 0, the default
// spawn class with no item value, and a start value of 0.
uint32_t camera_get_port(uint32_t handle);
void camera_get_spawn_params(uint32_t handle, uint32_t class_slot_out, uint32_t item_value_out);
float camera_get_start_value(uint32_t handle);

// ---------------------------------------------------------------- level records
uint32_t camera_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);

// ---------------------------------------------------------------- views
void camera_object_create_views(uint32_t handle, uint32_t view_mode);
void camera_view_setup(uint32_t view, uint32_t view_mode);
void camera_view_update(uint32_t view);
// Draws a player's view once a frame: begins its render view's lists, then runs the draw body
// (camera_draw_view_body, the body's own guest entry) with the view.
void camera_draw_view(uint32_t view);
void camera_set_projection_default(uint32_t view, float degrees);
void camera_set_tilt(uint32_t view, float angle);

// ---------------------------------------------------------------- services of other subsystems
// (The object framework's level-record reader of group 1, camera_load_record, is players.h's.)
// Screens: the status display's rectangle. (The level words and clip distances are the level
// type's, game/level/level.h; the camera points are the world objects', world_objects.h.)
void class10_display_update(uint32_t screen, int32_t left, int32_t top, int32_t right, int32_t bottom);

// ---------------------------------------------------------------- class statics
struct CameraClassStatics {
  // minimum x, y, z, maximum x, y, z
  float bounds_box[6] = {-CAMERA_BOUNDS_EXTENT, -CAMERA_BOUNDS_EXTENT, -CAMERA_BOUNDS_EXTENT,
                         CAMERA_BOUNDS_EXTENT,  CAMERA_BOUNDS_EXTENT,  CAMERA_BOUNDS_EXTENT};
  float bounds_margin = 0;
};
CameraClassStatics& camera_class_statics();
// The class-load state: the box spans +-50000 on each axis, no margin.
void camera_class_statics_reset();
// Forgets the follow camera's watch over every pad's view (a level starts: its views come to rest
// anew, whatever handles their entities have).
void follow_watch_reset();

// ---------------------------------------------------------------- aiming mode
void camera_mode_aim(uint32_t handle);

// ---------------------------------------------------------------- stepped drive mode
void camera_mode_stepped_bound(uint32_t handle);
// Target selection, the two level-bounds limiters and the request with a mode filter.
void target_select_input(uint32_t handle, uint32_t camera, uint32_t port, uint32_t entity);
void bounds_limit_pitch(uint32_t entity);
void bounds_limit_inputs(uint32_t handle, uint32_t camera, uint32_t entity);
// Screens: sets entry `index` of a status display's table (0 horizontal, 1 vertical bounds warning).
void class10_set_entry(uint32_t display, uint32_t index, uint32_t value);

// ---------------------------------------------------------------- node-mounted views
// Both take the controller body; a target that does not resolve leaves the controller and the
// view as they were (with a line), where its model word would be read from nothing.
void camera_node_view_enter(uint32_t camera);
void camera_node_view_prepare(uint32_t camera);
// The sound played on entering view mode 3.
uint32_t camera_sound_a();

// ---------------------------------------------------------------- mode selection
// The mode routines a link code can install (each takes the controller handle).
void camera_mode_idle(uint32_t handle);
void camera_mode_basic_bound(uint32_t handle);
void camera_mode_basic(uint32_t handle);
void camera_mode_hold_bound(uint32_t handle);
void camera_mode_hold(uint32_t handle);
void camera_mode_combo(uint32_t handle);
#define PLAYER_CAMERA_ROUTINE_WORDS(X) \
  X(camera_mode_idle, cdecl)           \
  X(camera_mode_basic_bound, cdecl)    \
  X(camera_mode_basic, cdecl)          \
  X(camera_mode_hold_bound, cdecl)     \
  X(camera_mode_hold, cdecl)           \
  X(camera_mode_stepped_bound, cdecl)  \
  X(camera_mode_combo, cdecl)          \
  X(camera_mode_aim, cdecl)
GUEST_ROUTINE_WORDS(PLAYER_CAMERA_ROUTINE_WORDS)
// Documented second entries nothing calls: the command input's second entry (at its command-bit
// step) and the second entries of the first two pad-mapping modes.
#define PLAYER_CAMERA_UNCALLED_ENTRIES(X) \
  X(0, camera_player_commands_b)          \
  X(0, camera_mode_basic_bound_b)         \
  X(0, camera_mode_basic_b)
GUEST_UNCALLED_ENTRY_WORDS(PLAYER_CAMERA_UNCALLED_ENTRIES)

// What a link code selects: the mode routine's word (0 = keep the current one), the view mode
// to enter (-1 = none) and the preparation that follows.
enum class LinkBlock : uint8_t { idle, basic_bound, basic, hold_bound, hold, stepped, combo, aim, node_a, node_b, none };
// The block a link code selects; codes past the table select none.
LinkBlock camera_link_block(uint32_t code);
void attach_camera_modes(uint32_t camera, uint32_t handle, uint32_t data);

// ---------------------------------------------------------------- the controller object
uint32_t camera_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
void camera_on_init(uint32_t header, uint32_t body, uint32_t data, uint32_t time);
// Runs the controller's mode routine, when it has one.
void camera_run_mode(uint32_t handle);
// The per-update tick of a controller and the target-list rebuild a destroyed player asks for.
void camera_tick(uint32_t header, uint32_t body, uint32_t time);
#define PLAYER_CAMERA_OBJECT_WORDS(X) \
  X(camera_handle_message, cdecl)     \
  X(camera_tick, cdecl)
GUEST_ROUTINE_WORDS(PLAYER_CAMERA_OBJECT_WORDS)

// ---------------------------------------------------------------- the class
void camera_class_register(uint32_t registry);
void camera_class_load();
void camera_class_unload();

// ---------------------------------------------------------------- idle and respawn
// Creates and links a new entity for the player at a spawn point or the player's start.
void player_respawn(uint32_t body, uint32_t handle);
// The start object (world-object class 1) of player `index`, 0 when there are fewer.
uint32_t find_player_start(uint32_t index);
// The start point (a proxy of mode 7) a respawn places the entity at: the first one found whose
// random draw modulo 100 falls below its percentage (head param_b), else the first one; 0 when the
// level has none.
uint32_t choose_spawn_point();
// (The respawn's fade-in mark on the entity's weapon mount is weapon_mount_set_model_mode,
// weapon_classes.h; a spawn point's mode is world10_get_mode, world_objects.h; the match's health
// option is match_option_health, chooser_menus.h.)
