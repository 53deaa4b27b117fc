// The level script tests' frame loop: the real loop over a clock that steps 33 ms a read, each
// update step running every object's update, and a script called after each frame with its
// number that ends the loop by answering true.
#pragma once
#include <functional>

// Resets the loop and the system services and stands the stepping clock in.
void scripted_frames_start();
// Takes the stand-in clock out again and clears the system services.
void scripted_frames_stop();
void run_scripted_frames(std::function<bool(int frame)> script);
