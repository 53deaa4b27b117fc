// The vexlin program: everything happens in RuntimeMain.
#include "runtime/runtime_main.h"

int main(int argc, char** argv) { return RuntimeMain(argc, argv); }
