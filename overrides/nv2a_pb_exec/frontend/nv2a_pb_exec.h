// Start-up entry points of the push-buffer executor, and its reset for tests.
#pragma once

// Sets the guest window's push-buffer thread hooks (start, stop, extra window size) and
// registers the KickOff, busy-test, write-cache flush and BlockOnFence host routines. Start-up
// calls it before xbox_MemoryLayoutInit.
void nv2a_register_hooks();
// Registers the runtime device's fence mirror (device pointer 0x166B48, counter +0x30,
// location +0x34). Start-up calls it after the guest base is published.
void nv2a_fence_mirror_startup();
// Returns every executor module to its start-of-process state (the thread must be stopped).
void nv2a_exec_reset();
