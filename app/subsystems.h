// The composition root: the one list of the program's subsystems, in start-up order.
#pragma once
#include <span>

#include "runtime/subsystem.h"

// runtime, kernel, cpu_backend (the last of the back ends, before the executor that draws with
// them), nv2a, title.
std::span<const Subsystem* const> program_subsystems();

// The title: its start puts the console system library's process start-up at the image's entry
// point unless translated code (or a test's stand-in) is registered there already. Its reset
// returns the console libraries inside the image (graphics runtime, movie library) to a fresh
// process's state.
const Subsystem& title_subsystem();
