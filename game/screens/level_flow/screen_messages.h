// Screens I: the DEFAULT_STATE message handling that the level's screens share. Each screen answers
// construct and destruct (and, for some, the pad-connection change) with 1, runs its set-up, draw,
// update and teardown on their messages and passes the scene messages on to its elements; any
// other message, and any message in another state, is answered 0.
#pragma once
#include <cstdint>

struct ScreenCall {
  uint32_t header, body, handle, data, time, sender;
};
struct ScreenClassRoutines {
  void (*setup)(const ScreenCall&);
  void (*draw)(const ScreenCall&);
  void (*update)(const ScreenCall&);  // null: the update message is not answered
  void (*teardown)(const ScreenCall&);
  // Null: the broadcast of 12000 / 12001 to the screen's elements.
  void (*scene_begin)(const ScreenCall&) = nullptr;
  void (*scene_end)(const ScreenCall&) = nullptr;
  bool takes_pad_connection = false;
};
uint32_t screen_class_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                              uint32_t time, const ScreenClassRoutines& routines);

// The end of a frame that a screen renders outside the frame loop: its draw and update messages,
// then the view finished and presented.
void screen_draw_update_present(uint32_t screen, uint32_t view);
// A child screen's 36-byte creation record: zeroed, over the usable screen, with the pad and the
// owner given.
void child_screen_record(uint32_t record, uint32_t pad, uint32_t owner);
