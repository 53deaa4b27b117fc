// The input subsystem: the emulated USB host controllers with their gamepads, fed by the host
// pads, the keyboard hook and the pad scripts.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& input_subsystem();
