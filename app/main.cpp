// The vexlin program: RuntimeMain runs the program's subsystems around the game's entry point.
#include <cstdio>

#include "app/subsystems.h"
#include "platform/platform.h"
#include "runtime/runtime_main.h"

int main(int argc, char** argv) {
  const int code = RuntimeMain(argc, argv, program_subsystems());
#ifdef _WIN32
  // The run has ended in order: every subsystem is stopped and its saves, settings and the run
  // log are written and closed. The process ends here at once, with its code. Through the C
  // runtime's exit the system would still unload every library the run loaded (the graphics
  // driver's among them); under wine that ends in the host's own exit, whose teardown of the host
  // libraries takes seconds on a loaded machine and outlasts the second wine gives a process
  // whose last thread has ended: wine then kills it, and its exit code is lost.
  std::fflush(nullptr);
  plat::terminate_process(code);
#else
  return code;
#endif
}
