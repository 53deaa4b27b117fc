// The presentation subsystem: the frame window, host movies, screenshots, the settings and the
// settings overlay, offered in one port per caller: the scan-out port (the kernel's display mode
// and the NV2A emulation), the movie port (the kernel), the window-services port (the runtime)
// and the present port (the renderer).
#pragma once
#include "runtime/subsystem.h"

const Subsystem& presentation_subsystem();
