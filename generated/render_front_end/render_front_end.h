// Render front end: the display's start and end (640x480, 32-bit, one back buffer,
// depth/stencil) that the system services run at start-up and shut-down.
#pragma once

void display_init();
void display_shutdown();
