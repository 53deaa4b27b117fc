// Where mouse-and-keyboard mode gets its raw input and holds the cursor. Windows: a thread with a
// hidden window registered for raw mouse and keyboard input (so input arrives whatever window is
// in front), the foreground test and the cursor clip. Elsewhere the game window's event loop feeds
// the mkb_note_* calls and these do nothing.
#pragma once

// Starts the raw-input thread once (Windows; the input subsystem's start does it in
// mouse-and-keyboard mode); true when raw input is or will be registered.
bool mkb_raw_input_start();
// Ends the thread and releases the cursor.
void mkb_raw_input_stop();
// Whether the foreground window belongs to this process; the noted foreground flag where no
// raw input is registered (elsewhere, and before the thread has registered).
bool mkb_host_foreground(bool noted);
// Confines and hides the cursor (true) or shows and releases it (false); a change of state waits
// 500 ms after the last cursor action. Nothing without registered raw input.
void mkb_host_cursor(bool capture);
