// Connects the subsystems this build contains at the seams where they meet: start-up's steps
// of the NV2A executor, the executor's calls into the kernel and the runtime, and the kernel's
// calls into the executor and the runtime. Entries a subsystem (or a test) has already set are
// kept. Start-up calls it first; a subsystem that joins the build adds its lines here.
#pragma once

void startup_wire_subsystems();
// Takes out what startup_wire_subsystems filled (entries changed since are left alone), so that
// a start-up run inside a test leaves no wiring behind.
void startup_unwire_subsystems();
