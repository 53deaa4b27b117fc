// The frame limit at the flips a back end does not pace itself (every flip of the CPU back end):
// after the flip the push-buffer thread, and so the game, waits until its next frame is due by
// the video settings' FPS limit (lowered by the results screen's cap) and, with VSync on, no
// sooner than one refresh of the display the window is on. A run without a window (or whose
// window's display gives no refresh rate) is held to the FPS limit alone. The waits are timed:
// no vertical blank is waited for here.
#pragma once

// The presentation's pace_flip (ScanoutPort).
void fb_pace_flip();
void flip_pacing_reset();
