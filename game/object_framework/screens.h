// Object framework: screens (group 13) and screen elements (group 12). One screen at a time is
// the current screen; the menu loop runs the fixed-step frame loop with its own update, frame and
// render callbacks until the current screen closes. A screen owns up to 64 child elements and
// forwards the drawing messages to them; elements report back when they become active or inactive.
// The screen body's head is the render front end's ScreenObject (its words 24, 28 and 32 are the
// pad port, the result word and the owner screen).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_group_ids.h"
#include "game/render_front_end/screen_view_records.h"

constexpr uint32_t SCREEN_CLOSING = 0x1;
constexpr uint32_t SCREEN_ACTIVE = 0x2;
constexpr uint32_t SCREEN_ACTIVATABLE = 0x4;
constexpr uint32_t SCREEN_CHILDREN = 64;

struct ScreenLoopState {
  uint32_t current;
  uint32_t world_object;
  uint32_t result;
  uint32_t pause_screen;
  uint32_t overlay;
};
static_assert(sizeof(ScreenLoopState) == 20);
inline ScreenLoopState& screen_loop() { return guest_ref<ScreenLoopState>(SCREEN_LOOP_STATE_ADDR); }

// The 32-byte head of every element body, then the two sibling words a screen writes.
struct ScreenElement {
  uint32_t view;
  int32_t rect[4];
  uint32_t scale_mode;
  uint32_t flags;  // bit 0 active, bit 1 hidden
  uint32_t owner;
  uint32_t next_sibling;
  uint32_t prev_sibling;
};
static_assert(sizeof(ScreenElement) == 40 && offsetof(ScreenElement, flags) == 24);
constexpr uint32_t ELEMENT_ACTIVE = 0x1;
constexpr uint32_t ELEMENT_HIDDEN = 0x2;

struct ElementSetup {
  int32_t rect[4];
  uint32_t scale_mode;
  uint32_t owner;
};
static_assert(sizeof(ElementSetup) == 24);

// The MSG_INIT record of every element (28 bytes): the set-up, then the element's class word.
struct ElementInitRecord {
  int32_t rect[4];
  uint32_t scale;  // anchor bits of the rectangle
  uint32_t owner;  // the owning screen
  uint32_t class_word;
};
static_assert(sizeof(ElementInitRecord) == 28 && offsetof(ElementInitRecord, class_word) == 24);
constexpr uint32_t ELEMENT_RECORD_BYTES = 28;

// ---------------------------------------------------------------- screens
// The message a screen class's handler got. Screens act only in DEFAULT_STATE and answer the
// construct and destruct messages with 1 and nothing more: for those and outside DEFAULT_STATE
// screen_message gives the handler's answer (1, respectively 0); else -1, with the id, the own
// handle and the sender in `out` for the handler's own dispatch.
struct ScreenMessage {
  uint32_t id = 0, handle = 0, sender = 0;
};
int32_t screen_message(uint32_t header, uint32_t state, uint32_t message, ScreenMessage& out);
uint32_t current_screen();
void screen_broadcast_12000(uint32_t screen);
void screen_broadcast_12001(uint32_t screen);
void screen_draw_elements(uint32_t screen);
uint32_t screen_add_element(uint32_t screen, uint32_t element);
void screen_destroy_elements(uint32_t screen);
void screen_activate(uint32_t screen, uint32_t flag);
void screen_close(uint32_t screen);
void screen_set_pad(uint32_t screen, int32_t port);
uint32_t screen_flag2(uint32_t screen);
uint32_t screen_get_28(uint32_t screen);

uint32_t second_mode_start(uint32_t screen);
void second_mode_update();
void second_mode_frame();
void second_mode_render();
void menu_world_start();
void menu_world_end();
// The end of a world's life shared by the menu and the gameplay mode: the level resource released,
// every object destroyed, the message queue and both player handles cleared, the gameplay services
// made afresh.
void release_level_world();

// ---------------------------------------------------------------- elements
void element_init(uint32_t element, uint32_t setup, uint32_t with_view);
void element_destroy_view(uint32_t element);
uint32_t element_send_13004(uint32_t element);
uint32_t element_send_13005(uint32_t element);
void set_instance_flag2(uint32_t element, uint32_t shown);
uint32_t element_is_shown(uint32_t element);
uint32_t element_is_flag1(uint32_t element);
uint32_t send_msg_12003(uint32_t from, uint32_t to);
uint32_t send_msg_12004(uint32_t from, uint32_t to);
uint32_t send_msg_12002(uint32_t element, uint32_t value);
