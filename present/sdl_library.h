// SDL's process-wide records that it makes at their first use without a lock (its copy of the
// environment, its table of hints): the window's thread and the USB controllers' thread (for the
// host's gamepads) each call into SDL first, and at the same moment one of two copies made at once
// is lost, with what was set into it. sdl_library_prepare makes them on the calling thread; the
// subsystems that start those threads call it first.
#pragma once

// Makes SDL's lazily made records and leaves SIGINT and SIGTERM to the program's stop watch.
// Nothing without SDL3 in the build.
void sdl_library_prepare();
