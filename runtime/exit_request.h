// The run's exit request as a state others can see. runtime_request_exit (runtime_services.h) sets
// it before it ends the process; where requested exits only log (test programs), the game's outer
// flow sees it and ends the run through its own tear-down.
#pragma once

bool runtime_exit_requested();
void runtime_forget_exit_request();  // tests: a request does not outlive the test that made it
