// The vexlin program: RuntimeMain runs the program's subsystems around the game's entry point.
#include "app/subsystems.h"
#include "runtime/runtime_main.h"

int main(int argc, char** argv) { return RuntimeMain(argc, argv, program_subsystems()); }
