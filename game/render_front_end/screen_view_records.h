// Screen objects as the render front end sees them: the ScreenObject body fields a screen's
// view set-up writes, the screen creation record it reads, and the text box body; the routines
// that give a screen its view and print a text box's text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/rect.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

struct ScreenObject {
  Rect rect;
  uint32_t view;   // RenderView
  uint32_t flags;  // bit 0 closing, bit 1 active, bit 2: the screen may hand focus over
  uint32_t pad;        // the controlling pad, -1 any
  uint32_t first_pad;  // the pad given at creation (a screen that confirms stores the confirming one)
  uint32_t owner;      // receives 13008 when the screen closes
  uint32_t children[64];  // element handles
};
static_assert(sizeof(ScreenObject) == 292);
static_assert(offsetof(ScreenObject, view) == 16 && offsetof(ScreenObject, children) == 36);

// The MSG_INIT record of every screen (36 bytes).
struct ScreenInitRecord {
  Rect rect;
  uint8_t flags;  // bit 0: the whole display
  uint8_t unused[3];
  uint32_t scale;       // anchor bits for the rectangle
  uint32_t pad;         // the controlling pad, -1 any
  uint32_t owner;       // the creating screen, 0 none
  uint32_t class_word;  // the class's parameter
};
static_assert(sizeof(ScreenInitRecord) == 36 && offsetof(ScreenInitRecord, pad) == 24);
static_assert(offsetof(ScreenInitRecord, scale) == 20 && offsetof(ScreenInitRecord, class_word) == 32);

// The message box screen's body (screen class 16, 368 bytes).
struct MessageBoxScreen {
  ScreenObject screen;
  uint32_t frame;
  Rect box;
  uint32_t buttons[2];
  Rect text_rect;
  uint32_t ready;
  uint32_t text;  // zero-terminated string, 0 = none
  uint32_t timeout_ms, timeout_ref;
  int32_t kind;    // the box kind (its display state) from the init record
  int32_t answer;  // 0 open, 1 first choice, 2 second choice, 3 timed out
  int32_t slot;    // the registration word: 1, 2 or the other
  uint32_t swap;   // the two choices swap their pad words
};
static_assert(sizeof(MessageBoxScreen) == 368);
static_assert(offsetof(MessageBoxScreen, frame) == 292 && offsetof(MessageBoxScreen, text_rect) == 320);
static_assert(offsetof(MessageBoxScreen, text) == 340 && offsetof(MessageBoxScreen, swap) == 364);

constexpr uint8_t SCREEN_WHOLE_DISPLAY = 0x01;
constexpr uint32_t SCREEN_MAY_HAND_FOCUS = 4;

void screen_object_create_view(uint32_t handle, uint32_t record);
// The image's second entry into the same routine, past its first instructions.
void screen_object_create_view_after_prologue(uint32_t handle, uint32_t record);
void hud_print_box_text(uint32_t body);  // body in edi
// Sets up a text box screen: the kind from the creation record, the screen's view, the frame
// element and the buttons of the kind's layout; `header` is the screen's instance header (next
// state and timer), the last two words are not read.
void hud_text_box_init(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t, uint32_t);
inline constexpr GuestConv guest_conv_esi_eax = guest_conv_regs<GuestReg::esi, GuestReg::eax>;


// Object framework and screen services that a screen's view set-up calls.
void screen_activate(uint32_t screen, uint32_t flag);

#define SCREEN_VIEW_ROUTINES(X)                                \
  X(0x00020CD0, screen_object_create_view, cdecl)              \
  X(0x00020CDD, screen_object_create_view_after_prologue, cdecl) \
  X(0x000230B0, hud_print_box_text, edi)                       \
  X(0x00023110, hud_text_box_init, esi_eax)
GUEST_ROUTINE_ADDRESSES(SCREEN_VIEW_ROUTINES)
