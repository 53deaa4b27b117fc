// The presentation subsystem: the frame window, host movies, screenshots, the settings and the
// settings overlay, offered to the kernel, the runtime and the NV2A emulation as the video-out
// port.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& presentation_subsystem();
